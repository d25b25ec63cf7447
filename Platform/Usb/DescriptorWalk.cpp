/*
 * Implements the bounded cursor and the configuration check: a walk steps by each descriptor's own
 * length and, on a bad one, jumps past the limit so Valid stays false.
 */
#include "Platform/Usb/DescriptorWalk.h"

#include "Platform/Usb/Descriptors.h"

#include <algorithm>

namespace Platform::Usb {

DescriptorCursor::DescriptorCursor(const UCHAR* base, size_t limit, size_t offset)
    : base_(base), limit_(base == nullptr ? 0 : limit), offset_(offset) {}

bool DescriptorCursor::Valid() const {
  if (offset_ + 2 > limit_) return false;
  UCHAR length = base_[offset_];
  return length >= 2 && offset_ + length <= limit_;
}

void DescriptorCursor::Next() {
  if (Valid()) {
    offset_ += Length();
  } else {
    // Jumping past the limit makes every later Valid fail, so a loop that calls Next without
    // checking stays stopped.
    offset_ = limit_ + 1;
  }
}

size_t ConfigurationLimit(const UCHAR* configuration, size_t available) {
  if (configuration == nullptr || available < sizeof(USB_CONFIGURATION_DESCRIPTOR)) return 0;
  size_t total = configuration[2] | static_cast<size_t>(configuration[3]) << 8;
  return std::min(total, available);
}

bool IsWellFormedConfiguration(const UCHAR* configuration, size_t available) {
  if (configuration == nullptr || available < sizeof(USB_CONFIGURATION_DESCRIPTOR)) return false;
  size_t total = configuration[2] | static_cast<size_t>(configuration[3]) << 8;
  if (configuration[0] < sizeof(USB_CONFIGURATION_DESCRIPTOR) ||
      configuration[1] != USB_CONFIGURATION_DESCRIPTOR_TYPE || total > available) {
    return false;
  }
  DescriptorCursor cursor(configuration, total);
  while (cursor.Valid()) cursor.Next();
  // Stopping short of total, as after one stray trailing byte or a length below 2, fails the
  // check.
  return cursor.Offset() == total;
}

}  // namespace Platform::Usb
