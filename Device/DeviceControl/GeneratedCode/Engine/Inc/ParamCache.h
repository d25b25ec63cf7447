// The current values of the device parameters of the model: one slot per parameter id relative to
// the root module's first id (twelve slots). A slot holds one plain value or, for a parameter whose
// values are told apart by descriptors, a list of value records [value, relative id, descriptor] in
// ascending key order (id unsigned, then the descriptor's order). A descriptor may be a path: an
// array of elements, each selecting a record whose value is the list of the next level.
//
// Values are shared, not copied: a slot and the caller's variant hold the same contents until one
// changes. Every read and write takes the cache lock, which is not re-entrant: OnValueChanged runs
// with it held and must not call back into the cache.
//
// Descriptors come from the device library. A path with no element, an empty element, an element
// of external bytes (tags 12, 13) or more than MaxPathLength elements is refused and changes
// nothing; the last keeps a slot's nesting within what the variants' walks follow.
#pragma once

#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/ParamLists.h"
#include "Device/QvFramework/Utilities/Storage/VariantBase.h"
#include "Device/QvFramework/Utilities/Threading/FastMutex.h"

class LParamCache : public virtual Qv::LRefCountedObject {
 public:
  static constexpr ULONG SlotCount = 12;
  // Each level of a path nests a slot two arrays deeper.
  static constexpr ULONG MaxPathLength = Qv::VariantBase::MaxNestingDepth / 4;

  // A key is a descriptor pair [relative id, descriptor]; the id is read unsigned, so a negative
  // one is out of range. Answers 0 written, 1 unchanged, -1 refused. An empty descriptor replaces
  // the whole slot; with a descriptor, an empty value removes the record.
  virtual LONG SetValue(const Qv::ParamDescriptorEx& key, const Qv::VariantFast& value, bool notify);
  // 0 found, 1 not found (value empty), -1 refused (value empty). An empty descriptor reads the
  // whole slot.
  virtual LONG GetValue(const Qv::ParamDescriptorEx& key, Qv::VariantFast& value);
  // GetValue into a temporary, then Set of the output from it (also when not found); GetValue's
  // answer.
  virtual LONG CopyValue(const Qv::ParamDescriptorEx& key, Qv::IVariant& value);
  // No effect.
  virtual void NoOp(bool flag);
  // The change hook, called with the cache lock held after a write with notify set. This class
  // answers E_NOTIMPL and does nothing.
  virtual LONG OnValueChanged(ULONG relativeId, const Qv::VariantFast& value);

 private:
  Qv::VariantFast m_slots[SlotCount];
  Qv::FastMutex m_lock;
};
