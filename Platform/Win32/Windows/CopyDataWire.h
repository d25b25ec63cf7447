// How a WM_COPYDATA block travels between programs on X11: as the bytes of a window property,
// dwData and wParam first (8 bytes each, little-endian), then the block. The receiving side reads a
// property another program wrote, so the decoding trusts nothing but the property's length.
#pragma once

#include "Platform/Win32/Windows/Messages.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace Platform::Win32 {

struct CopyDataTransfer {
  ULONG_PTR identifier = 0;
  WPARAM wParam = 0;
  // Exactly cbData bytes.
  std::vector<unsigned char> block;
};

inline constexpr size_t kCopyDataHeaderSize = 16;

std::vector<unsigned char> EncodeCopyData(ULONG_PTR identifier, WPARAM wParam, const void* block, DWORD size);
// Nothing for a property shorter than the header or one whose block would not fit a DWORD size.
std::optional<CopyDataTransfer> DecodeCopyData(const unsigned char* bytes, size_t size);

}  // namespace Platform::Win32
