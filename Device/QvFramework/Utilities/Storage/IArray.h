// The interface family of every indexed framework collection, each deriving from the one before:
//   IConstIterable       count, read-only iteration and item access
//   IIterable            the same with writable access
//   IIterableModifiable  inserting, removing, appending
//   IArray               contiguous storage: count changes, runs of items, direct data access
// Code that receives a collection works through these operations only, so vector-backed,
// buffer-backed and pointer arrays are interchangeable. IArray supplies the default behaviour of
// every operation it can express through the others.
//
// Positions are item addresses. Two sentinels lie outside the items: the end position (one past
// the last item) and the before-first position (one before the first); all positions are null in
// an empty collection. Iterators do not own anything and go stale when the storage changes.
//
// Counts and indexes are unsigned 32-bit; operations that can fail answer a count or index (0 or
// more) or E_INVALIDARG / E_FAIL. None of these classes locks.
#pragma once

#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Platform/Base/Types.h"

#include <cstdint>

namespace Qv {

template <class T>
class IConstIterable {
 public:
  struct Iterator {
    const IConstIterable<T>* container;
    T* position;
    LONG step;  // +1 forward, -1 reverse

    const T& operator*() const { return container->Dereference(position); }
    Iterator& operator++() {
      position = container->Advance(position, step);
      return *this;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.position == b.position; }
  };

  virtual ULONG GetCount() const = 0;
  virtual ULONG GetMaxCount() const = 0;
  virtual Iterator GetBegin() const = 0;
  virtual Iterator GetEnd() const = 0;
  virtual Iterator GetReverseBegin() const = 0;
  virtual Iterator GetReverseEnd() const = 0;
  virtual const T& Dereference(T* position) const = 0;
  virtual const T& GetAt(ULONG index) const = 0;
  virtual const T& GetAtUnchecked(ULONG index) const = 0;
  // Moves a position by steps items, stopping at either sentinel.
  virtual T* Advance(T* position, LONG steps) const = 0;
  virtual T* GetFirstPosition() const = 0;
  virtual T* GetEndPosition() const = 0;
  virtual T* GetLastPosition() const = 0;
  virtual T* GetBeforeFirstPosition() const = 0;

 protected:
  ~IConstIterable() = default;
};

template <class T>
class IIterable : public IConstIterable<T> {
 public:
  using typename IConstIterable<T>::Iterator;
  using IConstIterable<T>::GetBegin;
  using IConstIterable<T>::GetEnd;
  using IConstIterable<T>::GetReverseBegin;
  using IConstIterable<T>::GetReverseEnd;
  using IConstIterable<T>::Dereference;
  using IConstIterable<T>::GetAt;
  using IConstIterable<T>::GetAtUnchecked;

  virtual Iterator GetBegin() = 0;
  virtual Iterator GetEnd() = 0;
  virtual Iterator GetReverseBegin() = 0;
  virtual Iterator GetReverseEnd() = 0;
  virtual T& Dereference(T* position) = 0;
  virtual T& GetAt(ULONG index) = 0;
  virtual T& GetAtUnchecked(ULONG index) = 0;

 protected:
  ~IIterable() = default;
};

template <class T>
class IIterableModifiable : public IIterable<T> {
 public:
  // E_INVALIDARG when either index is past the end.
  virtual LONG Swap(ULONG a, ULONG b) = 0;
  virtual LONG RemoveAll() = 0;
  virtual LONG InsertItem(ULONG index, const T& item) = 0;
  virtual LONG RemoveItem(ULONG index, T& out) = 0;
  virtual LONG AppendItems(const IConstIterable<T>& other) = 0;
  // The index of the new item, or the failure code.
  virtual LONG AddItem(const T& item) = 0;
  virtual LONG RemoveLastItem(T& out) = 0;
  // Makes this collection a copy of other's items.
  virtual LONG AssignItems(const IConstIterable<T>& other) = 0;

 protected:
  ~IIterableModifiable() = default;
};

template <class T>
class IArray : public IIterableModifiable<T> {
 public:
  using Iterator = typename IConstIterable<T>::Iterator;

  virtual LONG SetCount(ULONG count) = 0;
  virtual LONG InsertEmptyItems(ULONG index, ULONG count) = 0;
  virtual LONG RemoveItems(ULONG index, ULONG count) = 0;
  virtual const T* GetData() const { return const_cast<IArray*>(this)->GetData(); }
  // The first item, null when empty.
  virtual T* GetData() = 0;
  // As AppendItems, writing straight into the storage after one SetCount.
  virtual LONG AppendItemsDirect(const IConstIterable<T>& other) {
    ULONG old = 0;
    ULONG added = 0;
    const LONG grown = GrowForAppend(other, old, added);
    if (grown < 0 || added == 0) return grown;
    Iterator source = other.GetBegin();
    T* target = GetData() + old;
    for (ULONG i = 0; i < added; ++i, ++target) {
      const T& item = other.Dereference(source.position);
      source.position = other.Advance(source.position, source.step);
      *target = item;
    }
    return grown;
  }

  ULONG GetMaxCount() const override { return MaxCount; }
  Iterator GetBegin() const override { return {this, GetFirstPosition(), 1}; }
  Iterator GetEnd() const override { return {this, GetEndPosition(), 1}; }
  Iterator GetReverseBegin() const override { return {this, GetLastPosition(), -1}; }
  Iterator GetReverseEnd() const override { return {this, GetBeforeFirstPosition(), -1}; }
  const T& Dereference(T* position) const override { return const_cast<IArray*>(this)->Dereference(position); }
  const T& GetAt(ULONG index) const override { return GetData()[index]; }
  const T& GetAtUnchecked(ULONG index) const override { return GetData()[index]; }

  T* Advance(T* position, LONG steps) const override {
    // Address arithmetic, compared unsigned: moving past either end stops at its sentinel, and in
    // an empty collection every answer is null.
    const intptr_t offset = static_cast<intptr_t>(steps) * static_cast<intptr_t>(sizeof(T));
    const uintptr_t moved = reinterpret_cast<uintptr_t>(position) + offset;
    T* const beforeFirst = GetBeforeFirstPosition();
    if (moved <= reinterpret_cast<uintptr_t>(beforeFirst)) return beforeFirst;
    T* const end = GetEndPosition();
    if (moved >= reinterpret_cast<uintptr_t>(end)) return end;
    return reinterpret_cast<T*>(moved);
  }

  T* GetFirstPosition() const override { return PositionAt(0); }
  T* GetEndPosition() const override { return PositionAt(static_cast<LONGLONG>(this->GetCount())); }
  T* GetLastPosition() const override { return PositionAt(static_cast<LONGLONG>(this->GetCount()) - 1); }
  T* GetBeforeFirstPosition() const override { return PositionAt(-1); }

  Iterator GetBegin() override { return {this, GetFirstPosition(), 1}; }
  Iterator GetEnd() override { return {this, GetEndPosition(), 1}; }
  Iterator GetReverseBegin() override { return {this, GetLastPosition(), -1}; }
  Iterator GetReverseEnd() override { return {this, GetBeforeFirstPosition(), -1}; }
  T& Dereference(T* position) override { return *position; }
  T& GetAt(ULONG index) override { return GetData()[index]; }
  T& GetAtUnchecked(ULONG index) override { return GetData()[index]; }

  LONG Swap(ULONG a, ULONG b) override {
    const ULONG count = this->GetCount();
    if (a >= count || b >= count) return E_INVALIDARG;
    T held = GetAt(a);
    GetAt(a) = GetAt(b);
    GetAt(b) = held;
    return 0;
  }

  LONG RemoveAll() override { return SetCount(0) != 0 ? E_FAIL : 0; }

  LONG InsertItem(ULONG index, const T& item) override {
    // The item may live in this array, whose storage the insertion can move.
    const T held = item;
    const LONG result = InsertEmptyItems(index, 1);
    if (result >= 0) GetAt(index) = held;
    return result;
  }

  LONG RemoveItem(ULONG index, T& out) override {
    if (index >= this->GetCount()) return E_INVALIDARG;
    out = GetAt(index);
    return RemoveItems(index, 1);
  }

  LONG AppendItems(const IConstIterable<T>& other) override {
    ULONG old = 0;
    ULONG added = 0;
    const LONG grown = GrowForAppend(other, old, added);
    if (grown < 0 || added == 0) return grown;
    Iterator source = other.GetBegin();
    Iterator target = GetBegin();
    target.position = Advance(target.position, static_cast<LONG>(old) * target.step);
    for (ULONG i = 0; i < added; ++i) {
      const T& item = other.Dereference(source.position);
      source.position = other.Advance(source.position, source.step);
      Dereference(target.position) = item;
      target.position = Advance(target.position, target.step);
    }
    return grown;
  }

  // A failure code passes through unchanged (a full fixed-size array answers E_INVALIDARG).
  LONG AddItem(const T& item) override {
    const LONG result = InsertItem(this->GetCount(), item);
    return result < 0 ? result : result - 1;
  }

  LONG RemoveLastItem(T& out) override { return RemoveItem(this->GetCount() - 1, out); }

  LONG AssignItems(const IConstIterable<T>& other) override {
    // Emptying first would also empty the source.
    if (&other == this) return static_cast<LONG>(this->GetCount());
    SetCount(0);
    return AppendItems(other);
  }

 protected:
  static constexpr ULONG MaxCount = 0x7FFFFFFF;

  ~IArray() = default;

  // Index arithmetic done in 64 bits, so a huge count cannot wrap into a small one.
  static bool IsRunInside(ULONG index, ULONG count, ULONG size) {
    return static_cast<ULONGLONG>(index) + count <= size;
  }

  // Whether count more items keep the array within GetMaxCount, tested in 64 bits: a sum that
  // wrapped past 32 bits would turn a growth into a shrink.
  bool CanGrowBy(ULONG count) const {
    return static_cast<ULONGLONG>(this->GetCount()) + count <= this->GetMaxCount();
  }

 private:
  // The growth both appends share: sets old and added; answers the new count, or E_FAIL when the
  // storage cannot take it. An empty source changes nothing.
  LONG GrowForAppend(const IConstIterable<T>& other, ULONG& old, ULONG& added) {
    old = this->GetCount();
    added = other.GetCount();
    const ULONGLONG total = static_cast<ULONGLONG>(old) + added;
    if (added == 0) return static_cast<LONG>(total);
    if (total > this->GetMaxCount()) return E_FAIL;
    if (SetCount(static_cast<ULONG>(total)) != static_cast<LONG>(total)) return E_FAIL;
    return static_cast<LONG>(total);
  }

  T* PositionAt(LONGLONG index) const {
    if (this->GetCount() == 0) return nullptr;
    const uintptr_t first = reinterpret_cast<uintptr_t>(GetData());
    return reinterpret_cast<T*>(first + static_cast<intptr_t>(index) * static_cast<intptr_t>(sizeof(T)));
  }
};

}  // namespace Qv
