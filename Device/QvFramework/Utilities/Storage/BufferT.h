// The framework's growable byte block and its reference-counted form.
//
// Capacity moves in steps so that small size changes do not reallocate: it is always a multiple
// of Granule bytes, and it is given back (the block reallocated to the rounded size) only when the
// size outgrows it or it exceeds the size by more than max(Granule - 1, Slack) bytes. Align is
// carried in the type only. An allocator that fails raises the framework's bad-allocation error
// and leaves the buffer as it was.
#pragma once

#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/Utilities/Storage/IBuffer.h"
#include "Device/QvFramework/Utilities/Storage/SystemAllocator.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Qv {

template <ULONG Granule, ULONG Slack, ULONG Align, class ItemPointer, IAllocator& (*Allocator)() = &GetSystemAllocator>
class BufferT : public virtual IBuffer {
  static_assert(Granule > 0, "capacities are multiples of the granule");
  static_assert(std::is_pointer_v<ItemPointer>, "the data member is an item pointer");

 public:
  static constexpr ULONG ShrinkThreshold = std::max(Granule - 1, Slack);

  BufferT() noexcept = default;
  BufferT(const BufferT&) = delete;
  BufferT& operator=(const BufferT&) = delete;
  virtual ~BufferT() { FreeBlock(); }

  ULONG GetSize() const override { return m_size; }

  ULONG Allocate(ULONG size) override {
    if (size == 0) {
      FreeBlock();
      return m_size;
    }
    const ULONG capacity = RoundedCapacity(size);
    if (capacity != m_capacity) {
      void* block = Allocator().Alloc(capacity);
      if (block == nullptr) ThrowBadAlloc(QV_FAILURE_TEXT("Bad Alloc : Qv::BufferT::Allocate"));
      FreeBlock();
      UseBlock(block, capacity);
    }
    m_size = size;
    return size;
  }

  ULONG SetSize(ULONG size) override {
    if (m_capacity == 0) return Allocate(size);
    if (m_capacity < size || m_capacity - size > ShrinkThreshold) {
      if (size == 0) {
        FreeBlock();
        return m_size;
      }
      const ULONG capacity = RoundedCapacity(size);
      void* block = Allocator().Realloc(m_block, capacity);
      if (block == nullptr) ThrowBadAlloc(QV_FAILURE_TEXT("Bad Alloc : Qv::BufferT::SetSize"));
      UseBlock(block, capacity);
    }
    m_size = size;
    return size;
  }

  QVRESULT Fill(INT value, ULONG offset, LONG count) override {
    ULONGLONG bytes = 0;
    if (!FillRange(offset, count, 1, bytes)) return E_INVALIDARG;
    if (bytes > 0) std::memset(static_cast<char*>(m_block) + offset, value & 0xFF, bytes);
    return S_OK;
  }

  QVRESULT Fill16(INT value, ULONG offset, LONG count) override {
    ULONGLONG units = 0;
    if (!FillRange(offset, count, 2, units)) return E_INVALIDARG;
    const auto unit = static_cast<uint16_t>(value);
    char* at = static_cast<char*>(m_block) + offset;
    for (ULONGLONG i = 0; i < units; ++i, at += sizeof(unit)) std::memcpy(at, &unit, sizeof(unit));
    return S_OK;
  }

  ULONG GetCapacity() const override { return m_capacity; }
  void* GetData() const override { return m_block; }

 protected:
  // Takes a block of exactly capacity bytes for an empty buffer, so that a later SetSize keeps it
  // while the size stays within the shrink threshold.
  void Reserve(ULONG capacity) {
    if (m_capacity != 0 || capacity == 0) return;
    void* block = Allocator().Alloc(capacity);
    if (block == nullptr) ThrowBadAlloc(QV_FAILURE_TEXT("Bad Alloc : Qv::BufferT::Reserve"));
    UseBlock(block, capacity);
  }

  ItemPointer m_data = nullptr;

 private:
  // Smallest multiple of Granule not below size; a capacity beyond 32 bits cannot be had.
  static ULONG RoundedCapacity(ULONG size) {
    const ULONGLONG rounded = (static_cast<ULONGLONG>(size) + Granule - 1) / Granule * Granule;
    if (rounded > UINT32_MAX) ThrowBadAlloc(QV_FAILURE_TEXT("Bad Alloc : Qv::BufferT::RoundedCapacity"));
    return static_cast<ULONG>(rounded);
  }

  // The number of unitSize units that Fill and Fill16 write, or false for a range outside the size.
  bool FillRange(ULONG offset, LONG count, ULONG unitSize, ULONGLONG& units) const {
    if (count < 0) {
      if (offset > m_size) return false;
      units = (m_size - offset) / unitSize;
      return true;
    }
    if (offset + static_cast<ULONGLONG>(count) * unitSize > m_size) return false;
    units = static_cast<ULONGLONG>(count);
    return true;
  }

  void UseBlock(void* block, ULONG capacity) {
    m_block = block;
    m_data = static_cast<ItemPointer>(block);
    m_capacity = capacity;
  }

  void FreeBlock() {
    if (m_block != nullptr) Allocator().Free(m_block);
    m_data = nullptr;
    m_size = 0;
    m_block = nullptr;
    m_capacity = 0;
  }

  ULONG m_size = 0;
  void* m_block = nullptr;
  ULONG m_capacity = 0;
};

template <ULONG Granule, ULONG Slack, ULONG Align, class ItemPointer, IAllocator& (*Allocator)() = &GetSystemAllocator>
class LBufferT : public BufferT<Granule, Slack, Align, ItemPointer, Allocator>, public LIBuffer {
  using Buffer = BufferT<Granule, Slack, Align, ItemPointer, Allocator>;

 public:
  // Reserves capacity bytes when that is more than size, then sizes the buffer by the SetSize rule
  // (so a reservation beyond the shrink threshold is given back at once); zero clears the bytes.
  LBufferT(ULONG size, ULONG capacity, bool zero) {
    if (size < capacity) Buffer::Reserve(capacity);
    Buffer::SetSize(size);
    if (zero && Buffer::GetSize() != 0) std::memset(Buffer::GetData(), 0, Buffer::GetSize());
  }

  // A new buffer built as by the constructor, held once by the result.
  static ConstRCPtr<LIBuffer> Create(ULONG size, ULONG capacity, bool zero) {
    return ConstRCPtr<LIBuffer>(new LBufferT(size, capacity, zero));
  }

  // A buffer of the same size, without spare capacity, holding the same bytes.
  ConstRCPtr<LRefCountedObject> CreateCopy() const override {
    auto* copy = new LBufferT(this->GetSize(), 0, false);
    ConstRCPtr<LRefCountedObject> held(copy);
    CopyBytes(*copy, 0, this->GetSize());
    return held;
  }

  void CreateResizedCopy(ConstRCPtr<LIBuffer>& out, ULONG size, ULONG offset) const override {
    auto* copy = new LBufferT(size, 0, true);
    ConstRCPtr<LIBuffer> held(copy);
    if (offset < this->GetSize()) CopyBytes(*copy, offset, std::min(size, this->GetSize() - offset));
    out = held;
  }

 private:
  void CopyBytes(LBufferT& target, ULONG offset, ULONG bytes) const {
    if (bytes > 0) std::memcpy(target.GetData(), static_cast<const char*>(this->GetData()) + offset, bytes);
  }
};

}  // namespace Qv
