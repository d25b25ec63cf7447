/*
 * Packs a WM_COPYDATA payload into the bytes of an X window property and unpacks them on the
 * receiving side: EncodeCopyData writes the 16-byte header and then the block, and DecodeCopyData
 * reads the same layout back.
 */
#include "Platform/Win32/Windows/CopyDataWire.h"

#include <cstdint>
#include <limits>

namespace Platform::Win32 {
namespace {

void PutLittleEndian64(std::vector<unsigned char>& out, uint64_t value) {
  // Low byte first: 0x0102 writes 02, 01 and six zero bytes.
  for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

uint64_t LittleEndian64(const unsigned char* bytes) {
  uint64_t value = 0;
  // Reads from byte 7 down to byte 0, so byte 0 ends in the lowest position, undoing
  // PutLittleEndian64.
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

std::vector<unsigned char> EncodeCopyData(ULONG_PTR identifier, WPARAM wParam, const void* block, DWORD size) {
  std::vector<unsigned char> out;
  out.reserve(kCopyDataHeaderSize + size);
  PutLittleEndian64(out, identifier);
  PutLittleEndian64(out, wParam);
  const auto* bytes = static_cast<const unsigned char*>(block);
  // A null block writes only the header.
  if (bytes != nullptr) out.insert(out.end(), bytes, bytes + size);
  return out;
}

std::optional<CopyDataTransfer> DecodeCopyData(const unsigned char* bytes, size_t size) {
  if (bytes == nullptr || size < kCopyDataHeaderSize) return std::nullopt;
  // Refused when the block's length would not fit cbData, a DWORD.
  if (size - kCopyDataHeaderSize > std::numeric_limits<DWORD>::max()) return std::nullopt;
  CopyDataTransfer transfer;
  transfer.identifier = static_cast<ULONG_PTR>(LittleEndian64(bytes));
  transfer.wParam = static_cast<WPARAM>(LittleEndian64(bytes + 8));
  transfer.block.assign(bytes + kCopyDataHeaderSize, bytes + size);
  return transfer;
}

}  // namespace Platform::Win32
