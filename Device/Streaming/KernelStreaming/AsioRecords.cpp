/*
 * Decodes and checks the ASIO records that arrive from user mode, and holds the arithmetic the
 * buffer client needs. The table and event readers copy the caller's bytes into locals first and
 * widen a 32-bit caller's values. Only that copy is checked, and the table reaches the out
 * parameter only after its size passes. The remaining functions are pure helpers: sub-buffer
 * counts, fitting a request to a candidate range, group ordinals and counter-to-nanosecond
 * conversion.
 */
#include "Device/Streaming/KernelStreaming/AsioRecords.h"

#include <cstring>

namespace {

bool IsBytesPerHalfValid(ULONG bytes, ULONG maxBufferFrames) {
  // The limit is computed in 64 bits so a large maxBufferFrames cannot wrap. With 1024 frames,
  // 4096 bytes passes; 4100 fails, and so does 4098, which is not a multiple of 4.
  return bytes != 0 && bytes % AsioBytesPerSample == 0 &&
         static_cast<ULONGLONG>(bytes) <= static_cast<ULONGLONG>(maxBufferFrames) * AsioBytesPerSample;
}

}  // namespace

NTSTATUS ReadAsioBufferTable(const void* data, ULONG dataSize, bool is32Bit, ULONG maxBufferFrames,
                             AsioBufferTable* table) {
  if (data == nullptr) return STATUS_BUFFER_TOO_SMALL;
  AsioBufferTable read{};
  if (is32Bit) {
    if (dataSize < sizeof(AsioBufferTable32)) return STATUS_BUFFER_TOO_SMALL;
    AsioBufferTable32 narrow;
    std::memcpy(&narrow, data, sizeof(narrow));
    for (ULONG channel = 0; channel < AsioMaxChannels; ++channel) {
      for (int half = 0; half < 2; ++half) {
        // Going through ULONG_PTR, an unsigned type, zero-extends the value, so 0x80000000 stays
        // 0x0000000080000000.
        read.Channels[channel].Half[half] =
            reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(narrow.Channels[channel].Half[half]));
      }
    }
    read.BytesPerHalf = narrow.BytesPerHalf;
  } else {
    if (dataSize < sizeof(AsioBufferTable)) return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(&read, data, sizeof(read));
  }
  // The check runs on the local copy, so the caller cannot change the size after it has passed.
  if (!IsBytesPerHalfValid(read.BytesPerHalf, maxBufferFrames)) return STATUS_INVALID_PARAMETER;
  *table = read;
  return STATUS_SUCCESS;
}

NTSTATUS ReadAsioSwitchEvents(const void* data, ULONG dataSize, bool is32Bit, HANDLE events[2]) {
  if (data == nullptr) return STATUS_BUFFER_TOO_SMALL;
  if (is32Bit) {
    if (dataSize < 2 * sizeof(LONG)) return STATUS_BUFFER_TOO_SMALL;
    LONG narrow[2];
    std::memcpy(narrow, data, sizeof(narrow));
    // Going through LONG_PTR sign-extends each handle; for example, -1 stays -1.
    for (int k = 0; k < 2; ++k) events[k] = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(narrow[k]));
    return STATUS_SUCCESS;
  }
  if (dataSize < sizeof(AsioSwitchEvents)) return STATUS_BUFFER_TOO_SMALL;
  AsioSwitchEvents wide;
  std::memcpy(&wide, data, sizeof(wide));
  for (int k = 0; k < 2; ++k) events[k] = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(wide.Event[k]));
  return STATUS_SUCCESS;
}

ULONG AsioSubBufferCount(ULONG bufferFrames, ULONG minimumFrames) {
  ULONG count = 1;
  if (minimumFrames == 0 || minimumFrames >= bufferFrames) return count;
  // With 1024 frames and a minimum of 256, 1024 gives 2 and 512 gives 4; 256 is not above the
  // minimum, so 4 sub-buffers are returned.
  for (ULONG working = bufferFrames; working > minimumFrames; working /= 2) count *= 2;
  return count;
}

ULONG FitToBufferSizeRange(const AsioBufferSizeRange& range, ULONG requested) {
  if (requested <= range.Minimum) return range.Minimum;
  if (requested >= range.Maximum) return range.Maximum;
  ULONG lower = range.Minimum;
  // 64 bits, so a step past the top of the range ends the walk instead of wrapping.
  for (ULONGLONG candidate = range.Minimum; candidate <= range.Maximum;) {
    if (candidate == requested) return requested;
    if (candidate > requested) {
      // With minimum 64 and step 0 the candidates are 64, 128, 256. A request of 200 stops at 256
      // with lower 128; 72 is not less than 56, so 256 is returned. A tie also returns the larger
      // candidate.
      return requested - lower < candidate - requested ? lower : static_cast<ULONG>(candidate);
    }
    lower = static_cast<ULONG>(candidate);
    const ULONGLONG next = range.Step != 0 ? candidate + range.Step : candidate * 2;
    // Doubling from 0 never moves: the request cannot be reached.
    if (next == candidate) return 0;
    candidate = next;
  }
  return 0;
}

ULONG AsioGroupOrdinal(const LONG* groupCodes, ULONG index) {
  ULONG ordinal = 0;
  for (ULONG channel = 1; channel <= index; ++channel) {
    // With codes {5,5,7,7,9} and index 3, the only change is at channel 2, so the ordinal is 1.
    if (groupCodes[channel] != groupCodes[channel - 1]) ++ordinal;
  }
  return ordinal;
}

ULONGLONG CounterToNanoseconds(ULONGLONG counter, ULONGLONG frequency) {
  if (frequency == 0) return 0;
  constexpr ULONGLONG NanosecondsPerSecond = 1000000000;
  const ULONGLONG high = (counter >> 32) * NanosecondsPerSecond;
  const ULONGLONG low = (counter & 0xFFFFFFFF) * NanosecondsPerSecond;
  // Splitting at 32 bits keeps each product by 10^9 within 64 bits. The high part's remainder,
  // shifted back, joins the low part before the last division. For example, counter 10^7 at 10 MHz
  // gives high 0 and low 10^16, and 10^16 / 10^7 is 10^9 ns.
  return ((high / frequency) << 32) + (((high % frequency) << 32) + low) / frequency;
}
