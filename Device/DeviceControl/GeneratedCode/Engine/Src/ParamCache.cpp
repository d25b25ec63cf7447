/*
 * Keeps parameter values in a fixed array of slots indexed by relative id, locked by m_lock for
 * each read and write. A key whose descriptor is empty addresses the whole slot. A non-empty
 * descriptor is a path of up to MaxPathLength elements that reaches into nested lists, where each
 * level is an array of [value, relative id, element] records. Reads walk the path one level at a
 * time. Writes rebuild the levels from the innermost outward and store the result back into the
 * slot, then report the changed slot through OnValueChanged when asked.
 */
#include "Device/DeviceControl/GeneratedCode/Engine/Inc/ParamCache.h"

#include <vector>

namespace {

using Qv::IVariant;
using Qv::VariantFast;

// External data and pointer values are refused both as whole descriptors and as path elements.
bool IsExternal(const VariantFast& value) {
  const LONG type = value.GetType();
  return type == IVariant::TypeExternalData || type == IVariant::TypeExternalPointer;
}

// Empty, or an array of value records that all carry the slot's relative id.
bool IsListForm(const VariantFast& slot, ULONG relativeId) {
  // A slot holding a plain value is not in list form: GetValue with a path then returns -1, and
  // SetValue with a path replaces it with a new list.
  if (slot.IsEmpty()) return true;
  if (!slot.IsArray()) return false;
  for (ULONG i = 0; i < slot.GetArrayCount(); ++i) {
    const VariantFast record = slot.GetAt(i);
    if (!record.IsArray() || record.GetArrayCount() != 3) return false;
    const VariantFast id = record.GetAt(1);
    // The record's id must be an Int32 equal to the slot's relative id; records of a three-element
    // shape carrying any other id disqualify the whole slot.
    if (id.GetType() != IVariant::TypeInt32 || static_cast<ULONG>(id.GetInt32()) != relativeId) return false;
  }
  return true;
}

// The path of a non-empty descriptor; false when it is refused.
bool TakePath(const VariantFast& descriptor, std::vector<VariantFast>& path) {
  if (IsExternal(descriptor)) return false;
  // An array descriptor gives one path element per array element; any other descriptor is a
  // one-level path. An empty array therefore yields an empty path, which is refused.
  if (descriptor.IsArray()) {
    for (ULONG i = 0; i < descriptor.GetArrayCount(); ++i) path.push_back(descriptor.GetAt(i));
  } else {
    path.push_back(descriptor);
  }
  if (path.empty() || path.size() > LParamCache::MaxPathLength) return false;
  for (const VariantFast& element : path) {
    if (element.IsEmpty() || IsExternal(element)) return false;
  }
  return true;
}

// The records of one level; a level that is not an array (a plain value where a list was expected)
// has none.
std::vector<VariantFast> RecordsOf(const VariantFast& level) {
  std::vector<VariantFast> records;
  if (!level.IsArray()) return records;
  for (ULONG i = 0; i < level.GetArrayCount(); ++i) records.push_back(level.GetAt(i));
  return records;
}

bool HasKey(const VariantFast& record, ULONG relativeId, const VariantFast& element) {
  return record.IsArray() && record.GetArrayCount() == 3 && record.GetAt(1).GetUInt32() == relativeId &&
         record.GetAt(2).IsEqual(element);
}

// Whether the record's key orders before [relativeId, element].
bool KeyIsLess(const VariantFast& record, ULONG relativeId, const VariantFast& element) {
  // Records order by id first and by element second, which is the order Store inserts in.
  const ULONG id = record.GetAt(1).GetUInt32();
  if (id != relativeId) return id < relativeId;
  return record.GetAt(2).IsLess(element);
}

// Linear scan; returns 0 with the record's value, or 1 with value cleared. A level that is not an
// array always gives 1.
LONG Find(const VariantFast& level, ULONG relativeId, const VariantFast& element, VariantFast& value) {
  for (const VariantFast& record : RecordsOf(level)) {
    if (HasKey(record, relativeId, element)) {
      value = record.GetAt(0);
      return 0;
    }
  }
  value.Clear();
  return 1;
}

void SetRecords(VariantFast& level, const std::vector<VariantFast>& records) {
  level.SetArray(records.data(), static_cast<ULONG>(records.size()));
}

// Returns 1 when the key already holds an equal value, leaving the level as it was. Otherwise it
// returns 0 after replacing the value or inserting a new record.
LONG Store(VariantFast& level, ULONG relativeId, const VariantFast& element, const VariantFast& value) {
  std::vector<VariantFast> records = RecordsOf(level);
  for (VariantFast& record : records) {
    if (!HasKey(record, relativeId, element)) continue;
    if (record.GetAt(0).IsEqual(value)) return 1;
    const VariantFast updated[] = {value, record.GetAt(1), record.GetAt(2)};
    record.SetArray(updated, 3);
    SetRecords(level, records);
    return 0;
  }
  auto at = records.begin();
  while (at != records.end() && KeyIsLess(*at, relativeId, element)) ++at;
  const VariantFast fields[] = {value, VariantFast(static_cast<int>(relativeId)), element};
  VariantFast record;
  record.SetArray(fields, 3);
  records.insert(at, record);
  SetRecords(level, records);
  return 0;
}

// Returns 0 after erasing the matching record, or 1 when there is none.
LONG Remove(VariantFast& level, ULONG relativeId, const VariantFast& element) {
  std::vector<VariantFast> records = RecordsOf(level);
  for (auto at = records.begin(); at != records.end(); ++at) {
    if (!HasKey(*at, relativeId, element)) continue;
    records.erase(at);
    SetRecords(level, records);
    return 0;
  }
  return 1;
}

}  // namespace

LONG LParamCache::GetValue(const Qv::ParamDescriptorEx& key, VariantFast& value) {
  // Cleared first, so an out-of-range id or a refused path leaves value empty.
  value.Clear();
  const ULONG relativeId = key.GetAt(0).GetUInt32();
  if (relativeId >= SlotCount) return -1;
  const VariantFast descriptor = key.GetAt(1);
  Qv::FastMutexLock lock(m_lock);
  const VariantFast& slot = m_slots[relativeId];
  if (descriptor.IsEmpty()) {
    value = slot;
    return 0;
  }
  std::vector<VariantFast> path;
  if (!IsListForm(slot, relativeId) || !TakePath(descriptor, path)) return -1;
  VariantFast level = slot;
  // A missing intermediate level reads as empty, so the final Find returns 1 and value ends up
  // empty.
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    VariantFast next;
    Find(level, relativeId, path[i], next);
    level = next;
  }
  return Find(level, relativeId, path.back(), value);
}

// Returns 0 when the slot changed, 1 when nothing changed, and -1 for an out-of-range id or a
// refused path.
LONG LParamCache::SetValue(const Qv::ParamDescriptorEx& key, const VariantFast& value, bool notify) {
  const ULONG relativeId = key.GetAt(0).GetUInt32();
  if (relativeId >= SlotCount) return -1;
  const VariantFast descriptor = key.GetAt(1);
  Qv::FastMutexLock lock(m_lock);
  VariantFast& slot = m_slots[relativeId];
  if (descriptor.IsEmpty()) {
    if (slot.IsEqual(value)) return 1;
    slot = value;
    if (notify) OnValueChanged(relativeId, value);
    return 0;
  }
  // The path is checked before a plain value gives way to a list, so a refused write changes nothing.
  std::vector<VariantFast> path;
  if (!TakePath(descriptor, path)) return -1;
  // levels[0] is the slot, or an empty list when the slot held a plain value; levels[i + 1] is the
  // list found under path[i].
  std::vector<VariantFast> levels{IsListForm(slot, relativeId) ? slot : VariantFast()};
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    VariantFast next;
    Find(levels.back(), relativeId, path[i], next);
    levels.push_back(next);
  }
  // An empty value removes the innermost record instead of storing it.
  const LONG answer = value.IsEmpty() ? Remove(levels.back(), relativeId, path.back())
                                      : Store(levels.back(), relativeId, path.back(), value);
  if (answer == 1) return 1;
  if (answer != 0) return -1;
  // Walks back toward the slot, storing each rebuilt level into its parent under its path element.
  // For path [a, b], b is first written into levels[1], then levels[1] is stored into levels[0]
  // under a, and levels[0] becomes the slot.
  for (size_t i = levels.size() - 1; i-- > 0;) Store(levels[i], relativeId, path[i], levels[i + 1]);
  slot = levels.front();
  // Reports the whole rebuilt slot, not only the value written at the end of the path.
  if (notify) OnValueChanged(relativeId, slot);
  return 0;
}

LONG LParamCache::CopyValue(const Qv::ParamDescriptorEx& key, IVariant& value) {
  VariantFast read;
  const LONG answer = GetValue(key, read);
  // The read value is copied out even when GetValue failed, in which case it is empty; the code is
  // returned either way.
  value.Set(static_cast<const IVariant&>(read));
  return answer;
}

void LParamCache::NoOp(bool) {}

// The base reports E_NOTIMPL; SetValue ignores what this returns.
LONG LParamCache::OnValueChanged(ULONG, const VariantFast&) { return E_NOTIMPL; }
