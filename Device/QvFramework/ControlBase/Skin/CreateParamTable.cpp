/*
 * Keeps a control's create parameters as an id-to-(value text, type name) map and records every id
 * that enters through Create or SetParam in one program-wide sorted list. Type codes and names
 * convert through one fixed table, where a code is the index of its name. SetParam stores the type
 * as a name, and RemoveParam turns it back into a code with ParseType.
 */
#include "Device/QvFramework/ControlBase/Skin/CreateParamTable.h"

#include <algorithm>
#include <iterator>

namespace Qv {
namespace {

const char16_t* const TypeNames[] = {u"Boolean", u"Integer", u"Real", u"String"};

std::vector<LCreateParamTable::String>& KnownIds() {
  static std::vector<LCreateParamTable::String> ids;
  return ids;
}

}  // namespace

LCreateParamTable::LCreateParamTable(const ParamMap& params) : m_params(params) {}

LCreateParamTable::LCreateParamTable(const LCreateParamTable& other)
    : LRefCountedObject(other), m_params(other.m_params) {}

RCPtr<LCreateParamTable> LCreateParamTable::Create(const ParamMap& params) {
  // Every id of the map joins the known ids before the table is built, so the designer's choices
  // include them.
  for (const auto& entry : params) AddKnownId(entry.first);
  return new LCreateParamTable(params);
}

RCPtr<LCreateParamTable> LCreateParamTable::Clone() const { return new LCreateParamTable(*this); }

QVRESULT LCreateParamTable::SetParam(const String& id, int type, const String& value) {
  if (id.IsEmpty()) return E_INVALIDARG;
  // A code that is no type stores an empty type name, which RemoveParam reads back as no type.
  String typeName;
  // The result is ignored: an out-of-range code leaves typeName empty and the empty name is
  // stored.
  GetTypeName(type, typeName);
  const auto found = m_params.find(id);
  if (found != m_params.end()) {
    // Replacing keeps the id's map position and returns 1, not S_OK. AddKnownId is only called for
    // ids added to the map here or by Create.
    found->second = {value, typeName};
    return 1;
  }
  m_params.emplace(id, std::pair<String, String>(value, typeName));
  AddKnownId(id);
  return S_OK;
}

QVRESULT LCreateParamTable::RemoveParam(const String& id, String& value, int& type) {
  if (id.IsEmpty()) return E_INVALIDARG;
  const auto found = m_params.find(id);
  if (found == m_params.end()) return E_INVALIDARG;
  value = found->second.first;
  // The result is ignored, so an empty or unknown stored type name leaves the caller's type
  // untouched while the entry is still removed.
  ParseType(found->second.second, type);
  m_params.erase(found);
  return S_OK;
}

bool LCreateParamTable::Contains(const String& id, String& value) const {
  const auto found = m_params.find(id);
  if (found == m_params.end()) return false;
  value = found->second.first;
  return true;
}

QVRESULT LCreateParamTable::ParseType(const String& name, int& type) {
  // A linear match against the four names, where the matching index is the code: "Real" gives 2.
  for (int code = 0; code < static_cast<int>(std::size(TypeNames)); ++code) {
    if (name == TypeNames[code]) {
      type = code;
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

QVRESULT LCreateParamTable::GetTypeName(int type, String& name) {
  // Rejecting codes outside 0 to 3 keeps the array index in range.
  if (type < 0 || type >= static_cast<int>(std::size(TypeNames))) return E_FAIL;
  name = TypeNames[type];
  return S_OK;
}

const std::vector<LCreateParamTable::String>& LCreateParamTable::GetKnownIds() { return KnownIds(); }

void LCreateParamTable::AddKnownId(const String& id) {
  auto& ids = KnownIds();
  // The list stays sorted, so binary search finds the insertion point: adding "b" to {"a", "c"}
  // lands before "c", which is not equal, so "b" is inserted. Adding "c" again finds the equal
  // entry and changes nothing.
  const auto place = std::lower_bound(ids.begin(), ids.end(), id, IdLess());
  if (place == ids.end() || !(*place == id)) ids.insert(place, id);
}

}  // namespace Qv
