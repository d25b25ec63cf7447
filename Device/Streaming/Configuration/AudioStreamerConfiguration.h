// What the device streams as audio: channels with names and group codes, pins, the segments of
// sample data per direction, and the supported rates. The descriptor side fills a record through
// the setters; its first 232 bytes, the stream configuration block, travel by value from the
// device model to the stream buffer, the engine, the client registry and every client, which
// recognise a new configuration by its ConfigurationID.
//
// Copy-on-publish rule: a component that keeps the block takes it with CopyBlock. From then on the
// arrays the copy points to stay valid and unchanged while the record lives (setters retire them
// instead of freeing, and write fresh arrays instead of editing), and any content that differs
// from the last copy handed out carries a new ConfigurationID. Setters run at passive level during
// bring-up; the device model's lock serialises them with CopyBlock.
#pragma once

#include "Device/Streaming/Configuration/RecordArrays.h"
#include "Device/Streaming/Configuration/StreamSegment.h"
#include "Device/Streaming/Support/PoolObject.h"
#include "Platform/Base/Guid.h"
#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"

#include <cstddef>

// Four-character code read from the most significant byte: "line" is 0x6C696E65.
constexpr LONG FourCharacterCode(const char (&text)[5]) {
  return static_cast<LONG>(static_cast<ULONG>(static_cast<UCHAR>(text[0])) << 24 |
                           static_cast<ULONG>(static_cast<UCHAR>(text[1])) << 16 |
                           static_cast<ULONG>(static_cast<UCHAR>(text[2])) << 8 |
                           static_cast<ULONG>(static_cast<UCHAR>(text[3])));
}

// Channel group codes.
inline constexpr LONG GROUP_CODE_LINE = FourCharacterCode("line");
inline constexpr LONG GROUP_CODE_SPDF = FourCharacterCode("spdf");  // S/PDIF
inline constexpr LONG GROUP_CODE_SPDO = FourCharacterCode("spdo");  // S/PDIF, second form

// Where a pin's channels lie in its direction.
struct PinLayout {
  ULONG FirstChannel;
  ULONG ChannelCount;

  bool operator==(const PinLayout&) const = default;
};
static_assert(sizeof(PinLayout) == 8);

// The stream configuration block. Pointers point into the record that handed the block out.
struct StreamConfigurationBlock {
  ULONG ConfigurationID;                // 0xFFFFFFFF when empty
  ULONG Reserved1;
  ULONGLONG NumHardwareRenderChannels;  // render channels in use
  ULONGLONG RenderChannelCount;         // entries of the next two arrays
  LONG* RenderGroupCodes;               // one four-character code per channel
  PWSTR* RenderChannelNames;
  ULONGLONG RenderPinCount;
  PinLayout* RenderPinLayout;
  PWSTR* RenderPinNames;
  const GUID** RenderPinNameGuids;      // compare by value
  ULONGLONG RenderSegmentCount;
  StreamSegment* RenderSegments;        // the direction's format is its first segment's
  ULONG FormatWord;                     // 0xFFFF when empty
  ULONG Reserved2;
  ULONG Reserved3;                      // 0 when empty
  ULONG Reserved4;
  ULONGLONG NumHardwareCaptureChannels;
  ULONGLONG CaptureChannelCount;
  LONG* CaptureGroupCodes;
  PWSTR* CaptureChannelNames;
  ULONGLONG CapturePinCount;
  PinLayout* CapturePinLayout;
  PWSTR* CapturePinNames;
  const GUID** CapturePinNameGuids;
  ULONGLONG CaptureSegmentCount;
  StreamSegment* CaptureSegments;
  ULONG RateCount;
  ULONG Reserved5;
  ULONG* Rates;                    // Hz, ascending as supplied
  LONG* MaxFramesPerPacket;        // per rate: rate / 1000 + 2
  LONG* BufferGranularity;         // per rate; also the smallest client buffer
  LONG* SecondBufferGranularity;   // per rate
  ULONG MaxBufferFrames;           // no client buffer may be longer; 2048 when empty
  ULONG MinBufferFrames;           // 512 when empty
};
static_assert(sizeof(StreamConfigurationBlock) == 232);
static_assert(offsetof(StreamConfigurationBlock, NumHardwareRenderChannels) == 8);
static_assert(offsetof(StreamConfigurationBlock, RenderSegments) == 80);
static_assert(offsetof(StreamConfigurationBlock, FormatWord) == 88);
static_assert(offsetof(StreamConfigurationBlock, Reserved3) == 96);
static_assert(offsetof(StreamConfigurationBlock, NumHardwareCaptureChannels) == 104);
static_assert(offsetof(StreamConfigurationBlock, CaptureSegments) == 176);
static_assert(offsetof(StreamConfigurationBlock, RateCount) == 184);
static_assert(offsetof(StreamConfigurationBlock, Rates) == 192);
static_assert(offsetof(StreamConfigurationBlock, SecondBufferGranularity) == 216);
static_assert(offsetof(StreamConfigurationBlock, MaxBufferFrames) == 224);
static_assert(offsetof(StreamConfigurationBlock, MinBufferFrames) == 228);

enum class StreamDirection { Render, Capture };

class AudioStreamerConfiguration : public PoolObject {
 public:
  // Arrays are non-paged pool with this tag.
  static constexpr ULONG ArrayTag = ConfigurationArrayTag;

  AudioStreamerConfiguration();
  virtual ~AudioStreamerConfiguration();
  AudioStreamerConfiguration(const AudioStreamerConfiguration&) = delete;
  AudioStreamerConfiguration& operator=(const AudioStreamerConfiguration&) = delete;

  // The block, to read in place. A component that keeps a copy takes it with CopyBlock.
  const StreamConfigurationBlock& Block() const { return data_.Current(); }
  // Hands out a copy of the block; its arrays stay valid and unchanged while this record lives.
  void CopyBlock(StreamConfigurationBlock* copy);

  // Copies the names (null names count as empty); channel count = channels in use = count, every
  // group code "line". Null names with a count: STATUS_INVALID_PARAMETER.
  NTSTATUS SetChannelNames(StreamDirection direction, ULONG count, const PCWSTR* names);
  // count codes for the channels, or one for all. No channels: STATUS_UNSUCCESSFUL.
  NTSTATUS SetGroupCodes(StreamDirection direction, ULONG count, const LONG* codes);
  // At most the channel count. Render also checks count + capture channels = render segment
  // channels + capture channels in use, and answers STATUS_INVALID_PARAMETER (keeping count) when not.
  NTSTATUS SetChannelsInUse(StreamDirection direction, ULONGLONG count);
  // Replaces the pin table; GUIDs are copied by value.
  NTSTATUS SetPins(StreamDirection direction, ULONG count, const PinLayout* layout, const PCWSTR* names,
                   const GUID* const* nameGuids);
  NTSTATUS SetSegments(StreamDirection direction, ULONG count, const StreamSegment* segments);

  // Replaces the rate list and derives the per-rate tables; 0 empties them. A list that starts
  // with the given rates only has its count changed.
  NTSTATUS SetRates(ULONG count, const ULONG* rates);
  // Per-rate tables: count must equal the rate count; the granularities also take one for all.
  NTSTATUS SetFramesPerPacket(ULONG count, const LONG* values);
  NTSTATUS SetBufferGranularity(ULONG count, const LONG* values);
  NTSTATUS SetSecondBufferGranularity(ULONG count, const LONG* values);

  void SetConfigurationId(ULONG id);
  void SetFormatWord(ULONG value);
  void SetMaxBufferFrames(ULONG frames);
  void SetMinBufferFrames(ULONG frames);

  // Back to the empty values; arrays a copy may point to are retired, not freed.
  void Clear();

  // Same channels in use and segments in both directions, and the same rates when both have any.
  bool Equals(const AudioStreamerConfiguration& other) const;

  // Debug output of the record as configuration `index` of the audio control interface given.
  void Dump(ULONG index, LONG audioControlInterface) const;

 private:
  NTSTATUS SetPerRateTable(LONG* StreamConfigurationBlock::*field, ULONG count, const LONG* values,
                           bool oneForAll);
  void ReleaseAll();

  PublishedBlock<StreamConfigurationBlock> data_;
};

// The content of two blocks, arrays compared by value; the ConfigurationIDs do not count.
bool SameStreamConfiguration(const StreamConfigurationBlock& a, const StreamConfigurationBlock& b);
