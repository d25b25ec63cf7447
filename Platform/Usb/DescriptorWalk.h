// Bounded walks over a configuration descriptor for the USB stand-ins (bus functions, host
// controller, simulated devices, descriptor files). Descriptors come from devices and files and
// may be malformed: a walk only ever yields descriptors that lie whole inside the limit, and stops
// at a length below 2 or one that runs past the limit.
#pragma once

#include "Platform/Base/Types.h"

#include <cstddef>

namespace Platform::Usb {

class DescriptorCursor {
 public:
  // Walks [base, base + limit) from `offset`.
  DescriptorCursor(const UCHAR* base, size_t limit, size_t offset = 0);

  // The current descriptor lies whole inside the limit.
  bool Valid() const;
  void Next();

  const UCHAR* Bytes() const { return base_ + offset_; }
  UCHAR Length() const { return base_[offset_]; }
  UCHAR Type() const { return base_[offset_ + 1]; }
  size_t Offset() const { return offset_; }
  // Byte `index` of the current descriptor, 0 when the descriptor is shorter.
  UCHAR Byte(size_t index) const { return index < Length() ? base_[offset_ + index] : 0; }
  USHORT Word(size_t index) const {
    return static_cast<USHORT>(Byte(index) | Byte(index + 1) << 8);
  }

 private:
  const UCHAR* base_;
  size_t limit_;
  size_t offset_;
};

// The bytes of a configuration descriptor that walks may use: wTotalLength, cut to what is there.
// 0 when not even the 9-byte head is there.
size_t ConfigurationLimit(const UCHAR* configuration, size_t available);

// The configuration is well formed: a configuration head of at least 9 bytes, wTotalLength within
// `available`, and descriptors of length 2 or more that end exactly at wTotalLength.
bool IsWellFormedConfiguration(const UCHAR* configuration, size_t available);

}  // namespace Platform::Usb
