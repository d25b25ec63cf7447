/*
 * Decodes the port, buffer address and length from MIDI read requests and write records, narrowing
 * the address for 32-bit callers.
 */
#include "Device/Streaming/KernelStreaming/MidiControlRecords.h"

#include <cstring>

namespace {

// Example: a 32-bit caller's slot holding 0xFFFFFFFF80001000 yields 0x80001000, because the upper
// half is dropped.
PVOID CallerAddress(ULONGLONG value, bool is32Bit) {
  return reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(is32Bit ? value & 0xFFFFFFFFull : value));
}

}  // namespace

MidiCallerBuffer ReadMidiReadRequest(const void* request, bool is32Bit) {
  MidiReadRequest read;
  // The records are packed and may be unaligned, so they are copied out rather than read in place.
  std::memcpy(&read, request, sizeof(read));
  return MidiCallerBuffer{read.Port, CallerAddress(read.Buffer, is32Bit), read.Length};
}

MidiCallerBuffer ReadMidiWriteRecord(const void* record, bool is32Bit) {
  MidiWriteRecord write;
  std::memcpy(&write, record, sizeof(write));
  return MidiCallerBuffer{write.Port, CallerAddress(write.Buffer, is32Bit), write.Length};
}
