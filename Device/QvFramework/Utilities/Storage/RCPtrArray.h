// Arrays of counted references to framework objects:
//   ConstRCPtrArray  an IArray of ConstRCPtr<T>: read-only items;
//   RCPtrArray       an IArray of RCPtr<T> that is also a ConstRCPtrArray, so every pointer array
//                    can be handed out read-only;
//   LRCPtrArray      an RCPtrArray that is itself reference-counted and taggable, so a whole array
//                    can be shared through a holder;
//   LConstRCPtrArray the same over a ConstRCPtrArray, for arrays whose items are only read.
//
// Storage is a BufferT of raw object pointers, one per item; Granule and Slack count items. Each
// non-null slot owns one reference, exactly as a holder member would: the slots are the holders
// (a holder is one pointer wide), so storing an item is a holder assignment, with its
// copy-on-write for unshareable objects, and overwriting or removing an item releases it. New
// slots are null. The arrays do not lock; their owners guard shared ones.
//
// The two views differ where noted: on the read-only view InsertItem answers the new count and
// Swap does not test its indexes; on the writable view InsertItem answers the index and Swap
// answers E_INVALIDARG for an index past the end. An RCPtrArray seen through its read-only view
// keeps the checked Swap: both views share one storage and one swap.
#pragma once

#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/ObjectBase/TaggableObject.h"
#include "Device/QvFramework/Utilities/Storage/BufferT.h"
#include "Device/QvFramework/Utilities/Storage/IArray.h"

#include <cstring>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace Qv {

namespace Detail {

// The pointer inside a holder, for moving a reference between a holder and a slot without
// touching the count.
template <class T, class Holder>
T*& HeldPointer(Holder& holder) {
  static_assert(sizeof(Holder) == sizeof(T*) && std::is_standard_layout_v<Holder>,
                "a holder is one plain pointer");
  return *reinterpret_cast<T**>(&holder);
}

}  // namespace Detail

// Each view hides on purpose what it does not offer: the typed GetData the buffer's untyped one,
// and the writable view the read-only view's operations on ConstRCPtr items.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"

template <class T, ULONG Granule, ULONG Slack>
class ConstRCPtrArray : public IArray<ConstRCPtr<T>>,
                        public BufferT<Granule * sizeof(T*), Slack * sizeof(T*), 8, T**> {
  using Buffer = BufferT<Granule * sizeof(T*), Slack * sizeof(T*), 8, T**>;

 public:
  using IArray<ConstRCPtr<T>>::GetData;

  // count null items; a reserve above the count is taken as the first block, and given back at
  // once when it exceeds the count by more than the buffer's shrink threshold.
  explicit ConstRCPtrArray(ULONG count = 0, ULONG reserve = 0) {
    if (count < reserve) this->Reserve(SlotBytes(reserve));
    Buffer::SetSize(SlotBytes(count));
    NullSlots(0, count);
  }

  ConstRCPtrArray(const ConstRCPtrArray&) = delete;
  ConstRCPtrArray& operator=(const ConstRCPtrArray&) = delete;

  // Releases every item before the buffer frees its block.
  ~ConstRCPtrArray() override { RemoveItems(0, GetCount()); }

  ULONG GetCount() const override { return this->GetSize() / sizeof(T*); }

  ConstRCPtr<T>* GetData() override { return reinterpret_cast<ConstRCPtr<T>*>(this->m_data); }

  // Exchanges the two pointers; both indexes must be below the count.
  LONG Swap(ULONG a, ULONG b) override {
    std::swap(this->m_data[a], this->m_data[b]);
    return 0;
  }

  // The new count, or E_INVALIDARG for an index past the end.
  LONG InsertItem(ULONG index, const ConstRCPtr<T>& item) override {
    const ConstRCPtr<T> held = item;  // the item may live in this array, whose storage may move
    const LONG result = InsertEmptyItems(index, 1);
    if (result >= 0) GetSlots()[index] = held;
    return result;
  }

  // Moves the item's reference into out (releasing what out held) and removes the slot; the new
  // count. An index past the end raises the framework's out-of-range error, nothing changed.
  LONG RemoveItem(ULONG index, ConstRCPtr<T>& out) override {
    if (index >= GetCount()) ThrowRemoveOutOfRange("Qv::ConstRCPtrArray", QV_FAILURE_TEXT(""));
    return TakeAndRemove(index, out);
  }

  // Out ends null (what it held is released); E_FAIL when the array is empty, else the last
  // item's reference moves into out and the new count is answered.
  LONG RemoveLastItem(ConstRCPtr<T>& out) override { return TakeLast(out); }

  LONG SetCount(ULONG count) override {
    const ULONG old = GetCount();
    if (count < old) return RemoveItems(count, old - count);
    if (count == old) return static_cast<LONG>(count);
    const LONG resized = ResizeSlots(count);
    if (resized >= 0) NullSlots(old, count - old);
    return resized;
  }

  // The new count; E_INVALIDARG for an index past the end.
  LONG InsertEmptyItems(ULONG index, ULONG count) override {
    const ULONG old = GetCount();
    if (count == 0) return static_cast<LONG>(old);
    if (index > old) return E_INVALIDARG;
    if (!this->CanGrowBy(count)) return E_INVALIDARG;
    if (index == old) return SetCount(old + count);
    const LONG resized = ResizeSlots(static_cast<ULONGLONG>(old) + count);
    if (resized < 0) return resized;
    std::memmove(this->m_data + index + count, this->m_data + index, (old - index) * sizeof(T*));
    NullSlots(index, count);
    return resized;
  }

  // Removes the slots of the run and then releases their items, first to last; the new count. A run
  // reaching past the end raises the out-of-range error of RemoveItem, nothing changed.
  LONG RemoveItems(ULONG index, ULONG count) override {
    const ULONG old = GetCount();
    if (count == 0) return static_cast<LONG>(old);
    if (!this->IsRunInside(index, count, old)) ThrowRemoveOutOfRange("Qv::ConstRCPtrArray", QV_FAILURE_TEXT(""));
    // The array is settled before any item goes, so a destructor that reaches it sees it whole.
    const std::vector<T*> released(this->m_data + index, this->m_data + index + count);
    const LONG result = RemoveSlots(index, count);
    for (T* object : released) ReleasePointer(object);
    return result;
  }

 protected:
  ConstRCPtr<T>* GetSlots() { return reinterpret_cast<ConstRCPtr<T>*>(this->m_data); }

  // A function of this instance's read-only ("Qv::ConstRCPtrArray") or writable
  // ("Qv::RCPtrArray") view as failure texts name it.
  static std::string FunctionName(const char* templateName, const char* function) {
    return InstanceName(templateName, typeid(T), Granule, Slack) + "::" + function;
  }

  // The out-of-range error of RemoveItem on the view templateName names, thrown from location.
  [[noreturn]] static void ThrowRemoveOutOfRange(const char* templateName, const char* location) {
    ThrowOutOfRange(("Out of Range : " + FunctionName(templateName, "RemoveItem") + location).c_str());
  }

  template <class Holder>
  LONG TakeAndRemove(ULONG index, Holder& out) {
    T* previous = std::exchange(Detail::HeldPointer<T>(out), std::exchange(this->m_data[index], nullptr));
    const LONG result = RemoveSlots(index, 1);
    ReleasePointer(previous);
    return result;
  }

  template <class Holder>
  LONG TakeLast(Holder& out) {
    out = nullptr;
    const ULONG count = GetCount();
    if (count == 0) return E_FAIL;
    std::swap(Detail::HeldPointer<T>(out), this->m_data[count - 1]);
    return SetCount(count - 1);
  }

 private:
  static_assert(sizeof(ConstRCPtr<T>) == sizeof(T*) && sizeof(RCPtr<T>) == sizeof(T*),
                "the slots are holders");

  static ULONG SlotBytes(ULONGLONG count) {
    if (count * sizeof(T*) > UINT32_MAX) {
      ThrowBadAlloc(("Bad Alloc : " + FunctionName("Qv::ConstRCPtrArray", "SlotBytes") + QV_FAILURE_TEXT("")).c_str());
    }
    return static_cast<ULONG>(count * sizeof(T*));
  }

  static void ReleasePointer(T* object) {
    if (object != nullptr) static_cast<LRefCountedObject*>(object)->Release();
  }

  LONG ResizeSlots(ULONGLONG count) {
    if (count > this->GetMaxCount()) return E_INVALIDARG;
    return static_cast<LONG>(Buffer::SetSize(SlotBytes(count)) / sizeof(T*));
  }

  // Removes slots that hold no reference any more; the ones after them move down.
  LONG RemoveSlots(ULONG index, ULONG count) {
    const ULONG old = GetCount();
    if (count == 0) return static_cast<LONG>(old);
    if (!this->IsRunInside(index, count, old)) return E_INVALIDARG;
    std::memmove(this->m_data + index, this->m_data + index + count, (old - index - count) * sizeof(T*));
    return ResizeSlots(old - count);
  }

  void NullSlots(ULONG index, ULONG count) {
    if (count > 0) std::memset(static_cast<void*>(this->m_data + index), 0, count * sizeof(T*));
  }

};

template <class T, ULONG Granule, ULONG Slack>
class RCPtrArray : public IArray<RCPtr<T>>, public ConstRCPtrArray<T, Granule, Slack> {
  using Writable = IArray<RCPtr<T>>;
  using ReadOnly = ConstRCPtrArray<T, Granule, Slack>;

 public:
  using Iterator = typename Writable::Iterator;
  // Every operation this class does not declare is the writable view's.
  using Writable::Advance;
  using Writable::AppendItems;
  using Writable::AppendItemsDirect;
  using Writable::AssignItems;
  using Writable::Dereference;
  using Writable::GetAt;
  using Writable::GetAtUnchecked;
  using Writable::GetBeforeFirstPosition;
  using Writable::GetBegin;
  using Writable::GetData;
  using Writable::GetEnd;
  using Writable::GetEndPosition;
  using Writable::GetFirstPosition;
  using Writable::GetLastPosition;
  using Writable::GetMaxCount;
  using Writable::GetReverseBegin;
  using Writable::GetReverseEnd;
  using Writable::RemoveAll;

  explicit RCPtrArray(ULONG count = 0, ULONG reserve = 0) : ReadOnly(count, reserve) {}

  // Shared by both views.
  ULONG GetCount() const override { return ReadOnly::GetCount(); }
  RCPtr<T>* GetData() override { return reinterpret_cast<RCPtr<T>*>(ReadOnly::GetData()); }
  LONG SetCount(ULONG count) override { return ReadOnly::SetCount(count); }
  LONG InsertEmptyItems(ULONG index, ULONG count) override { return ReadOnly::InsertEmptyItems(index, count); }
  LONG RemoveItems(ULONG index, ULONG count) override { return ReadOnly::RemoveItems(index, count); }

  // E_INVALIDARG for an index past the end; otherwise the items change places through a counted
  // reference, each slot being assigned as a holder.
  LONG Swap(ULONG a, ULONG b) override {
    const ULONG count = GetCount();
    if (a >= count || b >= count) return E_INVALIDARG;
    RCPtr<T>* slots = GetData();
    const RCPtr<T> held = slots[a];
    slots[a] = slots[b];
    slots[b] = held;
    return 0;
  }

  // The index of the new item, or E_INVALIDARG for an index past the end.
  LONG InsertItem(ULONG index, const RCPtr<T>& item) override {
    const RCPtr<T> held = item;  // the item may live in this array, whose storage may move
    const LONG result = InsertEmptyItems(index, 1);
    if (result < 0) return result;
    GetData()[index] = held;
    return static_cast<LONG>(index);
  }

  // As on the read-only view.
  LONG RemoveItem(ULONG index, RCPtr<T>& out) override {
    if (index >= GetCount()) this->ThrowRemoveOutOfRange("Qv::RCPtrArray", QV_FAILURE_TEXT(""));
    return this->TakeAndRemove(index, out);
  }

  LONG AddItem(const RCPtr<T>& item) override { return InsertItem(GetCount(), item); }

  LONG RemoveLastItem(RCPtr<T>& out) override { return this->TakeLast(out); }
};

#pragma GCC diagnostic pop

template <class T, ULONG Granule, ULONG Slack>
class LRCPtrArray : public RCPtrArray<T, Granule, Slack>, public LTaggableObject {
 public:
  explicit LRCPtrArray(ULONG count = 0, ULONG reserve = 0) : RCPtrArray<T, Granule, Slack>(count, reserve) {}
};

template <class T, ULONG Granule, ULONG Slack>
class LConstRCPtrArray : public ConstRCPtrArray<T, Granule, Slack>, public LTaggableObject {
 public:
  explicit LConstRCPtrArray(ULONG count = 0, ULONG reserve = 0) : ConstRCPtrArray<T, Granule, Slack>(count, reserve) {}
};

}  // namespace Qv
