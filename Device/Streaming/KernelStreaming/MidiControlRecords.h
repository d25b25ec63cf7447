// The records of the control filter's MIDI property set and its extension property set, as they
// cross from user mode, and what decodes the caller's buffer addresses. Little-endian packed
// records; user-mode clients compile this header too, so it needs no kernel header.
//
// Buffer addresses come from the caller: a 64-bit caller sends 8 bytes, a 32-bit caller 4 bytes in
// the same slot, which are zero-extended (a large-address-aware program's buffers lie above 2 GB,
// where sign extension would name kernel addresses). What the address names is the locking's to
// judge: it is probed as the caller's memory.
#pragma once

#include "Platform/Base/Guid.h"
#include "Platform/Base/Types.h"

#include <cstddef>

enum MidiPropertyId : ULONG {
  MidiPropertyRenderPortCount = 0,
  MidiPropertyCapturePortCount = 1,
  MidiPropertyRegisterEvent = 2,
  MidiPropertyReleaseEvent = 3,
  MidiPropertyOpenRenderPort = 4,
  MidiPropertyOpenCapturePort = 5,
  MidiPropertyCloseRenderPort = 6,
  MidiPropertyCloseCapturePort = 7,
  MidiPropertyCloseAllPorts = 8,
  MidiPropertyOpenRenderMask = 9,
  MidiPropertyOpenCaptureMask = 10,
  MidiPropertyCaptureDataMask = 11,
  MidiPropertyRead = 12,
  MidiPropertyWrite = 13,
  MidiPropertyRenderPortName = 14,
  MidiPropertyCapturePortName = 15,
};

inline constexpr ULONG MidiPropertyItemCount = 16;
inline constexpr ULONG ExtensionPropertyBlock = 0;

// Client ports per direction, write buffers queued per render port, and the caller's buffer sizes.
inline constexpr ULONG MidiClientPorts = 32;
inline constexpr ULONG MidiWriteSlots = 16;
inline constexpr ULONG MidiMaxReadBytes = 4096;
inline constexpr ULONG MidiMaxWriteBytes = 64 * 1024;

// The extension block: the request (the property and 72 bytes of parameters: a kind word at 24,
// the setup record from 28) and the data block the request moves its bytes through.
inline constexpr ULONG ExtensionRequestBytes = 96;
inline constexpr ULONG ExtensionDataBytes = 128;
inline constexpr ULONG ExtensionKindSetup = 0x1000;

#pragma pack(push, 1)

// id 12 request.
struct MidiReadRequest {
  GUID Set;
  ULONG Id;
  ULONG Flags;
  ULONG Port;
  ULONG Padding;
  ULONGLONG Buffer;  // a 32-bit caller fills the first 4 bytes only
  ULONG Length;
  ULONG Padding2;
};

// id 12 answer: the time stamp, the bytes placed and the reader's short-message flag.
struct MidiReadResult {
  LONGLONG Time;
  ULONG ByteCount;
  ULONG ShortMessage;
};

// id 13 data.
struct MidiWriteRecord {
  ULONG Port;
  ULONG Padding;
  ULONGLONG Buffer;  // a 32-bit caller fills the first 4 bytes only
  ULONG Length;
  ULONG Padding2;
};

// The request of ids 14 and 15: the property, then the client port index.
struct MidiPortRequest {
  GUID Set;
  ULONG Id;
  ULONG Flags;
  ULONG Index;
  ULONG Padding;
};

// ids 14 and 15 answer.
struct MidiPortName {
  WCHAR Name[64];  // UTF-16, zero-filled; at most 32 units are copied
  LONG GroupID;
};

// ExtensionPropertySet id 0 request.
struct ExtensionRequest {
  GUID Set;
  ULONG Id;
  ULONG Flags;
  ULONG Kind;
  UCHAR Setup[12];  // bRequest, reserved, wValue, wIndex, reserved, wLength (u32)
  UCHAR Parameters[56];
};

#pragma pack(pop)

static_assert(sizeof(MidiReadRequest) == 48);
static_assert(offsetof(MidiReadRequest, Port) == 24);
static_assert(offsetof(MidiReadRequest, Buffer) == 32);
static_assert(offsetof(MidiReadRequest, Length) == 40);
static_assert(sizeof(MidiReadResult) == 16);
static_assert(offsetof(MidiReadResult, ShortMessage) == 12);
static_assert(sizeof(MidiWriteRecord) == 24);
static_assert(offsetof(MidiWriteRecord, Buffer) == 8);
static_assert(offsetof(MidiWriteRecord, Length) == 16);
static_assert(sizeof(MidiPortRequest) == 32);
static_assert(offsetof(MidiPortRequest, Index) == 24);
static_assert(sizeof(MidiPortName) == 132);
static_assert(offsetof(MidiPortName, GroupID) == 128);
static_assert(sizeof(ExtensionRequest) == ExtensionRequestBytes);
static_assert(offsetof(ExtensionRequest, Kind) == 24);
static_assert(offsetof(ExtensionRequest, Setup) == 28);

// A caller's buffer as a request names it.
struct MidiCallerBuffer {
  ULONG Port;
  PVOID Address;
  ULONG Length;
};

// The buffer of an id 12 request (48 bytes) or an id 13 record (24 bytes).
MidiCallerBuffer ReadMidiReadRequest(const void* request, bool is32Bit);
MidiCallerBuffer ReadMidiWriteRecord(const void* record, bool is32Bit);
