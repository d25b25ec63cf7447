// An array of exactly n inline items (a pair of values, say): the count never changes, so the
// operations that would change it leave the items alone and answer n, and removing or appending
// anything answers E_FAIL. Indexes at or past n are refused with E_INVALIDARG where an operation
// takes one to write or read; GetAt and GetAtUnchecked do no test.
#pragma once

#include "Device/QvFramework/Utilities/Storage/IArray.h"

namespace Qv {

template <class T, ULONG n>
class FixedCountArray : public IArray<T> {
  static_assert(n > 0 && n <= 0x7FFFFFFF, "a fixed array holds between 1 and 2147483647 items");

 public:
  using IArray<T>::GetData;

  ULONG GetCount() const override { return n; }

  // Replaces the item at index (nothing moves); returns n.
  LONG InsertItem(ULONG index, const T& item) override {
    if (index >= n) return E_INVALIDARG;
    m_items[index] = item;
    return static_cast<LONG>(n);
  }

  // Copies the item at index into out; the item stays. Returns n.
  LONG RemoveItem(ULONG index, T& out) override {
    if (index >= n) return E_INVALIDARG;
    out = m_items[index];
    return static_cast<LONG>(n);
  }

  LONG SetCount(ULONG) override { return static_cast<LONG>(n); }
  LONG InsertEmptyItems(ULONG, ULONG) override { return static_cast<LONG>(n); }
  LONG RemoveItems(ULONG, ULONG) override { return static_cast<LONG>(n); }
  T* GetData() override { return m_items; }

 private:
  T m_items[n]{};
};

}  // namespace Qv
