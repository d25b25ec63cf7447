// The typed create parameters of a control descriptor, read by the control when it is created.
// Values are kept as text whatever their type. Every id that enters a table through Create or
// SetParam is also kept in one program-wide sorted list, the choices the designer offers.
#pragma once

#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

#include <map>
#include <utility>
#include <vector>

namespace Qv {

class LCreateParamTable : public LRefCountedObject {
 public:
  using String = StringT<WCHAR, char>;
  struct IdLess {
    bool operator()(const String& a, const String& b) const { return a.Less(b); }
  };
  // Id to (value text, type name), in code-unit order of the ids.
  using ParamMap = std::map<String, std::pair<String, String>, IdLess>;

  // Type codes.
  static constexpr int TypeBoolean = 0;
  static constexpr int TypeInteger = 1;
  static constexpr int TypeReal = 2;
  static constexpr int TypeString = 3;

  LCreateParamTable(const LCreateParamTable& other);

  // A table holding a copy of params; every id of it joins the known ids.
  static RCPtr<LCreateParamTable> Create(const ParamMap& params);
  // A new table holding a copy of the entries, for an editor's private copy of a descriptor.
  RCPtr<LCreateParamTable> Clone() const;

  // E_INVALIDARG for an empty id; 1 when the id was present (its value and type replaced), 0 when
  // it was added.
  QVRESULT SetParam(const String& id, int type, const String& value);
  // E_INVALIDARG for an empty or missing id. Otherwise the value and type code are read out and
  // the entry removed; a stored type name that is no type leaves type unchanged.
  QVRESULT RemoveParam(const String& id, String& value, int& type);
  // The value of id; false and value unchanged when id is not in the table.
  bool Contains(const String& id, String& value) const;
  const ParamMap& GetParams() const { return m_params; }

  // The code of a type name, matched exactly; E_INVALIDARG and type unchanged for any other name.
  static QVRESULT ParseType(const String& name, int& type);
  // The name of a type code; E_FAIL and name unchanged for a code outside 0 to 3.
  static QVRESULT GetTypeName(int type, String& name);
  // Every id met so far, sorted by code units, each once.
  static const std::vector<String>& GetKnownIds();

 private:
  explicit LCreateParamTable(const ParamMap& params);

  static void AddKnownId(const String& id);

  ParamMap m_params;
};

}  // namespace Qv
