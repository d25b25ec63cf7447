// The property in which another program on the X server hands over a WM_COPYDATA block: whatever
// its bytes, the block decoded is exactly what follows the header, and it encodes back to the input.
#include "Fuzz/FuzzCheck.h"
#include "Platform/Win32/Windows/CopyDataWire.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the property's size, so that reading past it is caught.
  const auto property = std::make_unique<unsigned char[]>(size);
  std::copy_n(data, size, property.get());
  const auto transfer = Platform::Win32::DecodeCopyData(property.get(), size);
  FUZZ_CHECK(transfer.has_value() == (size >= Platform::Win32::kCopyDataHeaderSize),
             "a property of %zu bytes was %s", size, transfer.has_value() ? "decoded" : "refused");
  if (!transfer.has_value()) return 0;
  FUZZ_CHECK(transfer->block.size() == size - Platform::Win32::kCopyDataHeaderSize, "block of %zu bytes from %zu",
             transfer->block.size(), size);
  const auto again = Platform::Win32::EncodeCopyData(transfer->identifier, transfer->wParam, transfer->block.data(),
                                                     static_cast<DWORD>(transfer->block.size()));
  FUZZ_CHECK(again.size() == size && std::equal(again.begin(), again.end(), data), "%zu bytes encode back differently",
             size);
  return 0;
}
