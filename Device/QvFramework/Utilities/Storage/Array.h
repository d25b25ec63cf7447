// The vector-backed array: items in a standard vector, growth and value-initialisation as the
// vector does them. GetAt is bounds-tested like vector::at ("invalid vector subscript").
#pragma once

#include "Device/QvFramework/Utilities/Storage/IArray.h"
#include "Platform/Win32/Process/CppRuntime.h"

#include <concepts>
#include <type_traits>
#include <vector>

namespace Qv {

template <class T>
class Array : public IArray<T> {
  static_assert(!std::is_same_v<T, bool>, "the packed vector of bool has no item addresses");

 public:
  using IArray<T>::GetData;

  Array() = default;
  Array(const Array&) = default;
  Array& operator=(const Array&) = default;
  virtual ~Array() = default;

  ULONG GetCount() const override { return static_cast<ULONG>(m_items.size()); }

  const T& GetAt(ULONG index) const override { return m_items[CheckedIndex(index)]; }
  T& GetAt(ULONG index) override { return m_items[CheckedIndex(index)]; }
  const T& GetAtUnchecked(ULONG index) const override { return m_items[index]; }
  T& GetAtUnchecked(ULONG index) override { return m_items[index]; }

  // Inserts a copy before index (index = count appends); the new count, or E_INVALIDARG.
  LONG InsertItem(ULONG index, const T& item) override {
    if (index > GetCount()) return E_INVALIDARG;
    if (GetCount() >= this->GetMaxCount()) return E_INVALIDARG;
    m_items.insert(m_items.begin() + index, item);
    return static_cast<LONG>(GetCount());
  }

  // An index past the end raises the out-of-range error of GetAt.
  LONG RemoveItem(ULONG index, T& out) override {
    out = GetAt(index);
    return RemoveItems(index, 1);
  }

  LONG SetCount(ULONG count) override {
    if (count > this->GetMaxCount()) return E_INVALIDARG;
    m_items.resize(count);
    return static_cast<LONG>(count);
  }

  LONG InsertEmptyItems(ULONG index, ULONG count) override {
    if (index > GetCount()) return E_INVALIDARG;
    if (!this->CanGrowBy(count)) return E_INVALIDARG;
    m_items.insert(m_items.begin() + index, count, T{});
    return static_cast<LONG>(GetCount());
  }

  // The index is tested before the run, so RemoveItems(count, 0) is E_INVALIDARG.
  LONG RemoveItems(ULONG index, ULONG count) override {
    if (index >= GetCount() || !this->IsRunInside(index, count, GetCount())) return E_INVALIDARG;
    m_items.erase(m_items.begin() + index, m_items.begin() + index + count);
    return static_cast<LONG>(GetCount());
  }

  T* GetData() override { return m_items.empty() ? nullptr : m_items.data(); }

  // The index of the first item equal to value, 0xFFFFFFFF when there is none.
  ULONG Find(const T& value) const
    requires std::equality_comparable<T>
  {
    ULONG index = 0;
    const auto end = this->GetEnd().position;
    for (auto at = this->GetBegin(); at.position != end; ++at, ++index) {
      if (*at == value) return index;
    }
    return 0xFFFFFFFF;
  }

 private:
  ULONG CheckedIndex(ULONG index) const {
    if (index >= GetCount()) Platform::ThrowInvalidVectorSubscript();
    return index;
  }

  std::vector<T> m_items;
};

}  // namespace Qv
