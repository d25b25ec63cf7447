// The records of the ASIO property set as they cross from user mode, and what decodes them. The
// tables and handles come from the caller: every size, pointer and value is checked or widened
// here before the buffer client sees it.
#pragma once

#include "Platform/Base/Guid.h"
#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"

#include <cstddef>

// Ids of the ASIO property set.
enum AsioPropertyId : ULONG {
  AsioPropertyClockSources = 0,
  AsioPropertyRunning = 1,
  AsioPropertyRefused = 2,
  AsioPropertyMapInputBuffers = 3,
  AsioPropertyMapOutputBuffers = 4,
  AsioPropertySetSwitchEvents = 5,
  AsioPropertyReleaseSwitchEvents = 6,
  AsioPropertyReleaseInputBuffers = 7,
  AsioPropertyReleaseOutputBuffers = 8,
  AsioPropertyBufferDone = 9,
  AsioPropertyStart = 10,
  AsioPropertyStop = 11,
  AsioPropertyStatusFlags = 12,
  AsioPropertyPendNotification = 13,
  AsioPropertyCompleteNotification = 14,
  AsioPropertyPosition = 15,
  AsioPropertyInputChannel = 16,
  AsioPropertyOutputChannel = 17,
  AsioPropertyCanSampleRate = 18,
  AsioPropertyLatencies = 19,
  AsioPropertyBufferSizeLimits = 20,
};

inline constexpr ULONG AsioMaxChannels = 32;
inline constexpr ULONG AsioBytesPerSample = 4;

#pragma pack(push, 1)

struct AsioBufferEntry {
  PVOID Half[2];  // null: that half of the channel has no buffer
};

struct AsioBufferTable {
  AsioBufferEntry Channels[AsioMaxChannels];
  ULONG BytesPerHalf;
  ULONG Padding;
};
static_assert(sizeof(AsioBufferTable) == 520);
static_assert(offsetof(AsioBufferTable, BytesPerHalf) == 512);

// A 32-bit caller's table.
struct AsioBufferEntry32 {
  ULONG Half[2];
};

struct AsioBufferTable32 {
  AsioBufferEntry32 Channels[AsioMaxChannels];
  ULONG BytesPerHalf;
};
static_assert(sizeof(AsioBufferTable32) == 260);
static_assert(offsetof(AsioBufferTable32, BytesPerHalf) == 256);

struct AsioSwitchEvents {
  ULONGLONG Event[2];  // handle values; a 32-bit caller puts two 4-byte handles at 0 and 4
};
static_assert(sizeof(AsioSwitchEvents) == 16);

struct AsioPosition {
  ULONGLONG SamplePosition;  // frames
  ULONGLONG TimeNanoseconds;
};
static_assert(sizeof(AsioPosition) == 16);

struct AsioChannelInformation {
  WCHAR Name[64];  // UTF-16, zero-filled; at most 32 characters are copied
  ULONG GroupOrdinal;
};
static_assert(sizeof(AsioChannelInformation) == 132);
static_assert(offsetof(AsioChannelInformation, GroupOrdinal) == 128);

// The request of ids 16 and 17: the property, then the channel index.
struct AsioChannelRequest {
  GUID Set;
  ULONG Id;
  ULONG Flags;
  ULONG Index;
  ULONG Padding;
};
static_assert(sizeof(AsioChannelRequest) == 32);
static_assert(offsetof(AsioChannelRequest, Index) == 24);

struct AsioLatencies {
  ULONG Input;  // frames
  ULONG Output;
};
static_assert(sizeof(AsioLatencies) == 8);

struct AsioBufferSizeLimits {
  ULONG Minimum;  // frames
  ULONG Maximum;
  ULONG Preferred;
  ULONG Granularity;
};
static_assert(sizeof(AsioBufferSizeLimits) == 16);

struct AsioClockSource {
  LONG Index;
  LONG AssociatedChannel;
  LONG AssociatedGroup;
  LONG IsCurrent;  // 0 or 1
  char Name[32];
};
static_assert(sizeof(AsioClockSource) == 48);

inline constexpr ULONG AsioMaxClockSources = 12;

struct AsioClockSourceList {
  ULONG Count;
  AsioClockSource Entries[AsioMaxClockSources];
};
static_assert(sizeof(AsioClockSourceList) == 580);
static_assert(offsetof(AsioClockSourceList, Entries) == 4);

#pragma pack(pop)

// The table of ids 3 and 4 from the caller's data: 520 bytes, or 260 from a 32-bit caller, whose
// pointers are zero-extended (a large-address-aware host's buffers lie above 2 GB). Bytes per half
// must be a non-zero multiple of 4 and at most 4 x `maxBufferFrames`.
// STATUS_BUFFER_TOO_SMALL for data shorter than the caller's record, else STATUS_INVALID_PARAMETER
// for a bad size. The pointers are not looked at: mapping probes each as the caller's memory.
NTSTATUS ReadAsioBufferTable(const void* data, ULONG dataSize, bool is32Bit, ULONG maxBufferFrames,
                             AsioBufferTable* table);

// The two handles of id 5. A 32-bit caller's 4-byte handles are sign-extended, as handle values
// are. STATUS_BUFFER_TOO_SMALL for data shorter than 16 bytes (8 from a 32-bit caller).
NTSTATUS ReadAsioSwitchEvents(const void* data, ULONG dataSize, bool is32Bit, HANDLE events[2]);

// The sub-buffers a host half is cut into: 1, doubled while the halved size is still above
// `minimumFrames` (0: no limit).
ULONG AsioSubBufferCount(ULONG bufferFrames, ULONG minimumFrames);

// The candidate sizes from `minimum` to `maximum`: minimum, then + step, or doubling when step is
// 0.
struct AsioBufferSizeRange {
  ULONG Minimum;
  ULONG Maximum;
  ULONG Step;
};

// The candidate nearest `requested` (a tie goes to the larger); `minimum` at or below it,
// `maximum` at or above it; 0 when the walk passes the maximum, or cannot move, before reaching
// the request.
ULONG FitToBufferSizeRange(const AsioBufferSizeRange& range, ULONG requested);

// The ordinal of channel `index`'s group among `groupCodes` (one per channel, `index` below their
// count): how many times the code changes from channel 0 up to it.
ULONG AsioGroupOrdinal(const LONG* groupCodes, ULONG index);

// A performance-counter reading in nanoseconds, without an intermediate product beyond 64 bits
// for frequencies below 2^31 Hz; 0 for a frequency of 0.
ULONGLONG CounterToNanoseconds(ULONGLONG counter, ULONGLONG frequency);
