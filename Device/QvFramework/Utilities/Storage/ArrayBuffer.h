// An array of plain items (numbers, flags, raw pointers) over a BufferT whose granule and slack
// are counted in items. New items are zero-filled; items move by memmove. The count is the buffer
// size divided by the item size. One and Align are carried in the type only.
#pragma once

#include "Device/QvFramework/Utilities/Storage/BufferT.h"
#include "Device/QvFramework/Utilities/Storage/IArray.h"

#include <cstring>
#include <type_traits>

namespace Qv {

// The array's typed GetData hides the buffer's untyped one on purpose: items are reached as T.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"

template <class T, ULONG GranuleItems, ULONG SlackItems, ULONG One = 1, ULONG Align = 8,
          IAllocator& (*Allocator)() = &GetSystemAllocator>
class ArrayBuffer : public IArray<T>,
                    public BufferT<GranuleItems * sizeof(T), SlackItems * sizeof(T), Align, T*, Allocator> {
  static_assert(std::is_trivially_copyable_v<T>, "items are moved and zero-filled as bytes");
  using Buffer = BufferT<GranuleItems * sizeof(T), SlackItems * sizeof(T), Align, T*, Allocator>;

 public:
  using IArray<T>::GetData;

  ULONG GetCount() const override { return this->GetSize() / sizeof(T); }

  LONG Swap(ULONG a, ULONG b) override {
    const ULONG count = GetCount();
    if (a >= count || b >= count) return E_INVALIDARG;
    const T held = this->m_data[a];
    this->m_data[a] = this->m_data[b];
    this->m_data[b] = held;
    return 0;
  }

  // The new count, or E_INVALIDARG for an index past the end.
  LONG InsertItem(ULONG index, const T& item) override {
    const T held = item;  // the item may live in this array, whose storage may move
    const LONG result = InsertEmptyItems(index, 1);
    if (result >= 0) this->m_data[index] = held;
    return result;
  }

  // E_INVALIDARG, out untouched, for an index past the end.
  LONG RemoveItem(ULONG index, T& out) override {
    if (index >= GetCount()) return E_INVALIDARG;
    out = this->m_data[index];
    return RemoveItems(index, 1);
  }

  LONG SetCount(ULONG count) override {
    const ULONG old = GetCount();
    const LONG result = ResizeStorage(count);
    if (result >= 0 && count > old) ZeroFrom(old);
    return result;
  }

  LONG InsertEmptyItems(ULONG index, ULONG count) override {
    const ULONG old = GetCount();
    if (count == 0) return static_cast<LONG>(old);
    if (index > old) return E_INVALIDARG;
    if (!this->CanGrowBy(count)) return E_INVALIDARG;
    if (index == old) return SetCount(old + count);
    const LONG result = ResizeStorage(static_cast<ULONGLONG>(old) + count);
    if (result < 0) return result;
    std::memmove(this->m_data + index + count, this->m_data + index, (old - index) * sizeof(T));
    std::memset(static_cast<void*>(this->m_data + index), 0, count * sizeof(T));
    return result;
  }

  LONG RemoveItems(ULONG index, ULONG count) override {
    const ULONG old = GetCount();
    if (count == 0) return static_cast<LONG>(old);
    if (!this->IsRunInside(index, count, old)) return E_INVALIDARG;
    std::memmove(this->m_data + index, this->m_data + index + count, (old - index - count) * sizeof(T));
    return ResizeStorage(old - count);
  }

  T* GetData() override { return this->m_data; }

  // Sizes the buffer for count items without initialising new ones; the count it then holds, or
  // E_INVALIDARG for a count whose bytes do not fit the buffer's 32-bit size.
  virtual LONG ResizeStorage(ULONGLONG count) {
    if (count > this->GetMaxCount() || count * sizeof(T) > UINT32_MAX) return E_INVALIDARG;
    return static_cast<LONG>(this->SetSize(static_cast<ULONG>(count * sizeof(T))) / sizeof(T));
  }

 private:
  // Byte-wise from the item's byte offset, so items of any size (3-byte ones included) are
  // zeroed exactly from index on.
  void ZeroFrom(ULONG index) { this->Fill(0, index * sizeof(T), -1); }
};

#pragma GCC diagnostic pop

}  // namespace Qv
