// The records of the ASIO property set as a caller sends them: buffer tables of either width,
// switch-event handles, and the buffer sizes and limits the fitting and sub-buffer cuts take.
// A table is taken only with a valid size, a 32-bit caller's pointers never gain high bits, a fit
// answers a size inside the range (or 0) and always ends, and sub-buffers are never smaller than
// one frame.
//
// Input: a flags byte (bit 0: 32-bit caller), five little-endian words (maximum buffer frames, a
// range's minimum, maximum and step, a requested size), then the record's bytes.
#include "Device/Streaming/KernelStreaming/AsioRecords.h"
#include "Fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

ULONG TakeLong(const uint8_t*& data, size_t& size) {
  ULONG value = 0;
  for (int i = 0; i < 4 && size != 0; ++i, ++data, --size) value |= static_cast<ULONG>(*data) << (8 * i);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool is32Bit = (data[0] & 1) != 0;
  ++data;
  --size;
  const ULONG maxFrames = TakeLong(data, size);
  // The range comes from the device's configuration (at most a few thousand frames); its maximum is
  // cut to 17 bits so that a walk in steps of 1 stays short. The request is the caller's, unbounded.
  const ULONG minimum = TakeLong(data, size);
  const ULONG maximum = TakeLong(data, size) & 0x1FFFF;
  const AsioBufferSizeRange range{minimum, maximum, TakeLong(data, size)};
  const ULONG requested = TakeLong(data, size);
  // The record in memory of its own, exactly as long as sent.
  const std::vector<uint8_t> record(data, data + size);
  const auto recordSize = static_cast<ULONG>(record.size());

  AsioBufferTable table{};
  if (NT_SUCCESS(ReadAsioBufferTable(record.data(), recordSize, is32Bit, maxFrames, &table))) {
    FUZZ_CHECK(table.BytesPerHalf != 0 && table.BytesPerHalf % 4 == 0 &&
                   table.BytesPerHalf / 4 <= maxFrames,
               "table taken with %u bytes per half for at most %u frames", table.BytesPerHalf, maxFrames);
    if (is32Bit) {
      for (const AsioBufferEntry& entry : table.Channels) {
        for (PVOID half : entry.Half) {
          FUZZ_CHECK(reinterpret_cast<ULONG_PTR>(half) <= 0xFFFFFFFFu, "32-bit pointer widened to %p", half);
        }
      }
    }
  }

  HANDLE events[2] = {};
  if (NT_SUCCESS(ReadAsioSwitchEvents(record.data(), recordSize, is32Bit, events)) && is32Bit) {
    for (int k = 0; k < 2; ++k) {
      LONG narrow;
      std::memcpy(&narrow, record.data() + 4 * k, sizeof(narrow));
      FUZZ_CHECK(reinterpret_cast<LONG_PTR>(events[k]) == narrow, "handle %d not sign-extended", k);
    }
  }

  const ULONG fit = FitToBufferSizeRange(range, requested);
  if (requested > range.Minimum && requested < range.Maximum) {
    FUZZ_CHECK(fit == 0 || (fit >= range.Minimum && fit <= range.Maximum), "fit %u outside %u..%u", fit,
               range.Minimum, range.Maximum);
  }

  const ULONG count = AsioSubBufferCount(requested, range.Minimum);
  FUZZ_CHECK(count >= 1 && (count & (count - 1)) == 0, "sub-buffer count %u is not a power of two", count);
  FUZZ_CHECK(count == 1 || requested / count >= 1, "%u frames cut into %u sub-buffers", requested, count);
  return 0;
}
