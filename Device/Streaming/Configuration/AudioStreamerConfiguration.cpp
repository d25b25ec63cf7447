/*
 * Implements the audio streamer record: setters change its stream configuration block through
 * data_, and the helpers in the anonymous namespaces compare blocks, derive per-rate defaults and
 * print the record. Array setters build every new array first and touch the block only after all
 * allocations succeed, so a failing call returns with the block as it was. Each setter that
 * changes the block ends with data_.Revise(), and several return early without revising when the
 * new values equal the stored ones. Per-direction setters share one body by picking the render or
 * capture member pointers through FieldsOf.
 */
#include "Device/Streaming/Configuration/AudioStreamerConfiguration.h"

#include "Platform/Kernel/Debug.h"

#include <cstring>
#include <iterator>

namespace {

// Values an empty block carries besides the zero fill; EmptyBlock writes them.
constexpr ULONG kEmptyFormatWord = 0xFFFF;
constexpr ULONG kEmptyMaxBufferFrames = 2048;
constexpr ULONG kEmptyMinBufferFrames = 512;

using ConfigurationBlock = StreamConfigurationBlock;

// The fields of one direction, so that each setter is written once for both.
struct DirectionFields {
  ULONGLONG ConfigurationBlock::*ChannelsInUse;
  // ChannelCount sizes GroupCodes and ChannelNames; ChannelsInUse may be smaller, since
  // SetChannelsInUse caps it at ChannelCount.
  ULONGLONG ConfigurationBlock::*ChannelCount;
  LONG* ConfigurationBlock::*GroupCodes;
  PWSTR* ConfigurationBlock::*ChannelNames;
  // PinCount sizes PinLayout, PinNames and PinNameGuids.
  ULONGLONG ConfigurationBlock::*PinCount;
  ::PinLayout* ConfigurationBlock::*PinLayout;
  PWSTR* ConfigurationBlock::*PinNames;
  const GUID** ConfigurationBlock::*PinNameGuids;
  // SegmentCount sizes Segments.
  ULONGLONG ConfigurationBlock::*SegmentCount;
  StreamSegment* ConfigurationBlock::*Segments;
};

constexpr DirectionFields kRenderFields{
    &ConfigurationBlock::NumHardwareRenderChannels,
    &ConfigurationBlock::RenderChannelCount,
    &ConfigurationBlock::RenderGroupCodes,
    &ConfigurationBlock::RenderChannelNames,
    &ConfigurationBlock::RenderPinCount,
    &ConfigurationBlock::RenderPinLayout,
    &ConfigurationBlock::RenderPinNames,
    &ConfigurationBlock::RenderPinNameGuids,
    &ConfigurationBlock::RenderSegmentCount,
    &ConfigurationBlock::RenderSegments,
};

constexpr DirectionFields kCaptureFields{
    &ConfigurationBlock::NumHardwareCaptureChannels,
    &ConfigurationBlock::CaptureChannelCount,
    &ConfigurationBlock::CaptureGroupCodes,
    &ConfigurationBlock::CaptureChannelNames,
    &ConfigurationBlock::CapturePinCount,
    &ConfigurationBlock::CapturePinLayout,
    &ConfigurationBlock::CapturePinNames,
    &ConfigurationBlock::CapturePinNameGuids,
    &ConfigurationBlock::CaptureSegmentCount,
    &ConfigurationBlock::CaptureSegments,
};

// Any direction other than Render selects the capture fields.
const DirectionFields& FieldsOf(StreamDirection direction) {
  return direction == StreamDirection::Render ? kRenderFields : kCaptureFields;
}

// The rate list and the three tables derived from it.
constexpr ULONG* ConfigurationBlock::*kRates = &ConfigurationBlock::Rates;
// Each table holds one entry per rate, sized by RateCount. SetRates fills newTables by index in
// this order (frames per packet, then the two granularities), so the order here must match.
constexpr LONG* ConfigurationBlock::*kPerRateTables[] = {&ConfigurationBlock::MaxFramesPerPacket,
                                                         &ConfigurationBlock::BufferGranularity,
                                                         &ConfigurationBlock::SecondBufferGranularity};

// The zero fill comes first, so every pointer is null and every count zero before the non-zero
// empty values are set; Reserved3 stays 0.
ConfigurationBlock EmptyBlock() {
  ConfigurationBlock block;
  memset(&block, 0, sizeof block);
  block.ConfigurationID = EMPTY_CONFIGURATION_ID;
  block.FormatWord = kEmptyFormatWord;
  block.MaxBufferFrames = kEmptyMaxBufferFrames;
  block.MinBufferFrames = kEmptyMinBufferFrames;
  return block;
}

// Integer rate in kHz plus 2: 44100 gives 44 + 2 = 46, 48000 gives 50, 192000 gives 194.
LONG FramesPerPacketAt(ULONG rate) { return static_cast<LONG>(rate / 1000 + 2); }

// By rate band: 44100 and 48000 give 16, 88200 and 96000 give 32, 176400 and 192000 give 64.
LONG GranularityAt(ULONG rate) {
  if (rate <= 48000) return 16;
  if (rate <= 96000) return 32;
  return 64;
}

// Two null or identical pointers match and a null against a non-null does not; otherwise the
// pointed-to GUIDs are compared by value.
bool SameGuidValues(const GUID* const* a, const GUID* const* b, ULONGLONG count) {
  return SameElements(a, b, count, [](const GUID* x, const GUID* y) {
    return x == y || (x != nullptr && y != nullptr && *x == *y);
  });
}

// Each count is compared before the arrays it sizes, and && stops at the first difference, so the
// element comparisons use a's count only once both counts are known to be equal.
bool SameDirection(const ConfigurationBlock& a, const ConfigurationBlock& b, const DirectionFields& f) {
  return a.*f.ChannelsInUse == b.*f.ChannelsInUse && a.*f.ChannelCount == b.*f.ChannelCount &&
         SameElements(a.*f.GroupCodes, b.*f.GroupCodes, a.*f.ChannelCount) &&
         SameStrings(a.*f.ChannelNames, b.*f.ChannelNames, a.*f.ChannelCount) && a.*f.PinCount == b.*f.PinCount &&
         SameElements(a.*f.PinLayout, b.*f.PinLayout, a.*f.PinCount) &&
         SameStrings(a.*f.PinNames, b.*f.PinNames, a.*f.PinCount) &&
         SameGuidValues(a.*f.PinNameGuids, b.*f.PinNameGuids, a.*f.PinCount) &&
         a.*f.SegmentCount == b.*f.SegmentCount && SameElements(a.*f.Segments, b.*f.Segments, a.*f.SegmentCount);
}

// Equal segment lists by the records' own rule: format, channel count, masked count and mask.
bool SameSegmentList(const StreamSegment* a, ULONGLONG countA, const StreamSegment* b, ULONGLONG countB) {
  // Unequal counts fail before any element is read.
  return countA == countB && SameElements(a, b, countA, SameSegment);
}

}  // namespace

// Checks both directions, then the scalar fields, then the rate list and the three per-rate
// tables. All of these are sized by RateCount, which has already been found equal.
bool SameStreamConfiguration(const StreamConfigurationBlock& a, const StreamConfigurationBlock& b) {
  if (!SameDirection(a, b, kRenderFields) || !SameDirection(a, b, kCaptureFields)) return false;
  if (a.Reserved1 != b.Reserved1 || a.FormatWord != b.FormatWord || a.Reserved2 != b.Reserved2 ||
      a.Reserved3 != b.Reserved3 || a.Reserved4 != b.Reserved4 || a.Reserved5 != b.Reserved5) {
    return false;
  }
  if (a.MaxBufferFrames != b.MaxBufferFrames || a.MinBufferFrames != b.MinBufferFrames) return false;
  if (a.RateCount != b.RateCount || !SameElements(a.*kRates, b.*kRates, a.RateCount)) return false;
  for (auto table : kPerRateTables) {
    if (!SameElements(a.*table, b.*table, a.RateCount)) return false;
  }
  return true;
}

// Starts from EmptyBlock; the array tag and SameStreamConfiguration go to data_ along with it.
AudioStreamerConfiguration::AudioStreamerConfiguration() : data_(ArrayTag, EmptyBlock(), SameStreamConfiguration) {}

// Hands back every array the block points to without calling Revise.
AudioStreamerConfiguration::~AudioStreamerConfiguration() { ReleaseAll(); }

void AudioStreamerConfiguration::CopyBlock(StreamConfigurationBlock* copy) { data_.CopyOut(copy); }

// New names and group codes, both sized count, are staged against the current arrays and installed
// only if both staging calls succeed. count 0 accepts null names.
NTSTATUS AudioStreamerConfiguration::SetChannelNames(StreamDirection direction, ULONG count, const PCWSTR* names) {
  const DirectionFields& f = FieldsOf(direction);
  if (count != 0 && names == nullptr) return STATUS_INVALID_PARAMETER;
  const ConfigurationBlock& block = Block();
  RecordArrays& arrays = data_.Arrays();
  bool failed = false;
  PWSTR* newNames = arrays.StageStrings(
      block.*f.ChannelNames, block.*f.ChannelCount, count, [&](ULONGLONG k) { return names[k]; }, failed);
  LONG* newCodes = arrays.Stage(
      block.*f.GroupCodes, block.*f.ChannelCount, count, [](ULONGLONG) { return GROUP_CODE_LINE; }, failed);
  // One failed flag serves both Stage calls. On failure each staged array is handed back with
  // Unstage against the array it would have replaced, and the block is untouched.
  if (failed) {
    arrays.Unstage(newNames, block.*f.ChannelNames);
    arrays.Unstage(newCodes, block.*f.GroupCodes);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  // Only now is the block changed. Both counts are set to count, so an earlier SetChannelsInUse or
  // SetGroupCodes result for this direction is overwritten.
  data_.Replace(f.ChannelNames, newNames);
  data_.Replace(f.GroupCodes, newCodes);
  data_.Edit().*f.ChannelCount = count;
  data_.Edit().*f.ChannelsInUse = count;
  data_.Revise();
  return STATUS_SUCCESS;
}

// count must equal the channel count, or be 1 to give every channel the same code: with 4
// channels, count 1 and codes {x} stores x four times. With channels present, count 0 is refused.
NTSTATUS AudioStreamerConfiguration::SetGroupCodes(StreamDirection direction, ULONG count, const LONG* codes) {
  const DirectionFields& f = FieldsOf(direction);
  const ULONGLONG channels = Block().*f.ChannelCount;
  // The only case where count 0 passes is channel count 0, and there it is a no-op success.
  if (channels == 0 && count > 0) return STATUS_UNSUCCESSFUL;
  if (count != channels && count != 1) return STATUS_INVALID_PARAMETER;
  if (count > 0 && codes == nullptr) return STATUS_INVALID_PARAMETER;
  if (count == 0) return STATUS_SUCCESS;

  auto codeOf = [&](ULONGLONG channel) { return codes[count == 1 ? 0 : channel]; };
  bool same = true;
  // Compares before writing: if every channel already has its code, the method returns before
  // Writable, so no array is swapped and Revise is not called.
  for (ULONGLONG i = 0; same && i < channels; ++i) same = (Block().*f.GroupCodes)[i] == codeOf(i);
  if (same) return STATUS_SUCCESS;

  // Writable yields channels entries to fill; a null result is reported as
  // STATUS_INSUFFICIENT_RESOURCES before anything is written.
  LONG* stored = data_.Writable(f.GroupCodes, channels);
  if (stored == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  for (ULONGLONG i = 0; i < channels; ++i) stored[i] = codeOf(i);
  data_.Revise();
  return STATUS_SUCCESS;
}

NTSTATUS AudioStreamerConfiguration::SetChannelsInUse(StreamDirection direction, ULONGLONG count) {
  const DirectionFields& f = FieldsOf(direction);
  // count may be zero or equal to ChannelCount.
  if (count > Block().*f.ChannelCount) return STATUS_INVALID_PARAMETER;
  // The count is stored and revised before the render check below, so a render call that fails
  // that check still keeps it. Capture calls end here with success.
  data_.Edit().*f.ChannelsInUse = count;
  data_.Revise();
  if (direction == StreamDirection::Capture) return STATUS_SUCCESS;

  // Example: render segments of 8 and 2 channels sum to 10. With a capture channel count of 4 and
  // 2 capture channels in use, the check needs count + 4 = 10 + 2, so count must be 8.
  ULONGLONG segmentChannels = 0;
  for (ULONGLONG i = 0; i < Block().RenderSegmentCount; ++i) segmentChannels += Block().RenderSegments[i].ChannelCount;
  if (count + Block().CaptureChannelCount != segmentChannels + Block().NumHardwareCaptureChannels) {
    return STATUS_INVALID_PARAMETER;
  }
  return STATUS_SUCCESS;
}

// All three input arrays are needed when count is non-zero. A table with the same count, layout,
// names and GUID values returns at once without revising.
NTSTATUS AudioStreamerConfiguration::SetPins(StreamDirection direction, ULONG count, const PinLayout* layout,
                                             const PCWSTR* names, const GUID* const* nameGuids) {
  const DirectionFields& f = FieldsOf(direction);
  if (count != 0 && (layout == nullptr || names == nullptr || nameGuids == nullptr)) return STATUS_INVALID_PARAMETER;
  if (Block().*f.PinCount == count && SameElements(Block().*f.PinLayout, layout, count) &&
      SameStrings(Block().*f.PinNames, names, count) && SameGuidValues(Block().*f.PinNameGuids, nameGuids, count)) {
    return STATUS_SUCCESS;
  }

  PinLayout* newLayout = nullptr;
  PWSTR* newNames = nullptr;
  const GUID** newGuids = nullptr;
  // count 0 leaves all three new pointers null, so the Replace calls below empty the pin table.
  if (count != 0) {
    newLayout = data_.Arrays().Duplicate(layout, count);
    newNames = data_.Arrays().AllocateStrings(count, [&](ULONGLONG k) { return names[k]; });
    // One block: the pointers, then the GUIDs they point to.
    auto* guidBlock = data_.Arrays().Allocate<UCHAR>(count * (sizeof(GUID*) + sizeof(GUID)));
    // If any allocation fails, all three results are passed to Release, including any that are
    // null.
    if (newLayout == nullptr || newNames == nullptr || guidBlock == nullptr) {
      data_.Arrays().Release(newLayout, false);
      data_.Arrays().Release(newNames, false);
      data_.Arrays().Release(guidBlock, false);
      return STATUS_INSUFFICIENT_RESOURCES;
    }
    // The pointers occupy the first count * sizeof(GUID*) bytes and the GUIDs follow. With 8-byte
    // pointers and count 3, the GUIDs start at byte 24 and the block is 3 * (8 + 16) = 72 bytes.
    newGuids = reinterpret_cast<const GUID**>(guidBlock);
    auto* values = reinterpret_cast<GUID*>(guidBlock + count * sizeof(GUID*));
    for (ULONG k = 0; k < count; ++k) {
      // For a null source GUID, neither newGuids[k] nor values[k] is written.
      if (nameGuids[k] == nullptr) continue;
      values[k] = *nameGuids[k];
      newGuids[k] = &values[k];
    }
  }

  // Layout, names, GUIDs and count are installed together, only after every copy exists.
  data_.Replace(f.PinLayout, newLayout);
  data_.Replace(f.PinNames, newNames);
  data_.Replace(f.PinNameGuids, newGuids);
  data_.Edit().*f.PinCount = count;
  data_.Revise();
  return STATUS_SUCCESS;
}

NTSTATUS AudioStreamerConfiguration::SetSegments(StreamDirection direction, ULONG count,
                                                 const StreamSegment* segments) {
  const DirectionFields& f = FieldsOf(direction);
  // An equal list returns without copying. Otherwise the list is duplicated and installed, and
  // count 0 installs null.
  if (count != 0 && segments == nullptr) return STATUS_INVALID_PARAMETER;
  if (Block().*f.SegmentCount == count && SameElements(Block().*f.Segments, segments, count)) return STATUS_SUCCESS;

  StreamSegment* copy = nullptr;
  if (count != 0) {
    copy = data_.Arrays().Duplicate(segments, count);
    if (copy == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  }
  data_.Replace(f.Segments, copy);
  data_.Edit().*f.SegmentCount = count;
  data_.Revise();
  return STATUS_SUCCESS;
}

NTSTATUS AudioStreamerConfiguration::SetRates(ULONG count, const ULONG* rates) {
  if (count != 0 && rates == nullptr) return STATUS_INVALID_PARAMETER;
  // count 0 empties the rate list and all three per-rate tables.
  if (count == 0) {
    data_.Replace(kRates, static_cast<ULONG*>(nullptr));
    for (auto table : kPerRateTables) data_.Replace(table, static_cast<LONG*>(nullptr));
    data_.Edit().RateCount = 0;
    data_.Revise();
    return STATUS_SUCCESS;
  }
  // A power-up of a USB Audio Class 2.0 device sets the same list again: keep the arrays.
  if (Block().RateCount >= count && SameElements(Block().Rates, rates, count)) {
    // The stored list starts with the given rates, so only RateCount changes and the per-rate
    // tables keep their current values, including values set by SetPerRateTable. Stored 44100,
    // 48000, 88200, 96000 and given 44100, 48000 leaves RateCount 2.
    data_.Edit().RateCount = count;
    data_.Revise();
    return STATUS_SUCCESS;
  }

  ULONG* newRates = data_.Arrays().Duplicate(rates, count);
  LONG* newTables[std::size(kPerRateTables)];
  // All four arrays are allocated before anything is checked; complete becomes false at the first
  // null and stays false.
  bool complete = newRates != nullptr;
  for (auto& table : newTables) {
    table = data_.Arrays().Allocate<LONG>(count);
    complete = complete && table != nullptr;
  }
  // All four results are released, including null ones, and the block is unchanged.
  if (!complete) {
    data_.Arrays().Release(newRates, false);
    for (auto table : newTables) data_.Arrays().Release(table, false);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  // 96000 gives 98 frames per packet and 32 for both granularities.
  for (ULONG i = 0; i < count; ++i) {
    newTables[0][i] = FramesPerPacketAt(rates[i]);
    newTables[1][i] = GranularityAt(rates[i]);
    newTables[2][i] = GranularityAt(rates[i]);
  }

  data_.Replace(kRates, newRates);
  for (size_t t = 0; t < std::size(kPerRateTables); ++t) data_.Replace(kPerRateTables[t], newTables[t]);
  data_.Edit().RateCount = count;
  data_.Revise();
  return STATUS_SUCCESS;
}

// Shared body of the three per-rate setters. count must equal RateCount, or be 1 when oneForAll is
// set. With rates present, count 0 is refused; with no rates, count 0 is a no-op success and any
// other count fails with STATUS_UNSUCCESSFUL.
NTSTATUS AudioStreamerConfiguration::SetPerRateTable(LONG* ConfigurationBlock::*field, ULONG count, const LONG* values,
                                                     bool oneForAll) {
  const ULONG rates = Block().RateCount;
  if (rates == 0 && count > 0) return STATUS_UNSUCCESSFUL;
  if (count != rates && !(oneForAll && count == 1)) return STATUS_INVALID_PARAMETER;
  if (count > 0 && values == nullptr) return STATUS_INVALID_PARAMETER;
  if (count == 0) return STATUS_SUCCESS;

  // With count 1, the single value serves every rate: 3 rates and values {32} give 32, 32, 32.
  auto valueOf = [&](ULONG rate) { return values[count == 1 ? 0 : rate]; };
  bool same = true;
  // As in SetGroupCodes, an unchanged table returns before Writable and Revise.
  for (ULONG i = 0; same && i < rates; ++i) same = (Block().*field)[i] == valueOf(i);
  if (same) return STATUS_SUCCESS;

  LONG* table = data_.Writable(field, rates);
  if (table == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  for (ULONG i = 0; i < rates; ++i) table[i] = valueOf(i);
  data_.Revise();
  return STATUS_SUCCESS;
}

NTSTATUS AudioStreamerConfiguration::SetFramesPerPacket(ULONG count, const LONG* values) {
  // Frames per packet need one value per rate, so oneForAll is false.
  return SetPerRateTable(&ConfigurationBlock::MaxFramesPerPacket, count, values, false);
}

NTSTATUS AudioStreamerConfiguration::SetBufferGranularity(ULONG count, const LONG* values) {
  return SetPerRateTable(&ConfigurationBlock::BufferGranularity, count, values, true);
}

NTSTATUS AudioStreamerConfiguration::SetSecondBufferGranularity(ULONG count, const LONG* values) {
  return SetPerRateTable(&ConfigurationBlock::SecondBufferGranularity, count, values, true);
}

// Scalar setters do not compare first, so storing the same value still calls Revise.
void AudioStreamerConfiguration::SetConfigurationId(ULONG id) {
  data_.Edit().ConfigurationID = id;
  data_.Revise();
}

void AudioStreamerConfiguration::SetFormatWord(ULONG value) {
  data_.Edit().FormatWord = value;
  data_.Revise();
}

void AudioStreamerConfiguration::SetMaxBufferFrames(ULONG frames) {
  data_.Edit().MaxBufferFrames = frames;
  data_.Revise();
}

void AudioStreamerConfiguration::SetMinBufferFrames(ULONG frames) {
  data_.Edit().MinBufferFrames = frames;
  data_.Revise();
}

// Passes null to data_.Replace for every array of both directions and for all four rate arrays.
// Counts and scalars stay as they are until Clear resets them.
void AudioStreamerConfiguration::ReleaseAll() {
  for (const DirectionFields* f : {&kRenderFields, &kCaptureFields}) {
    data_.Replace(f->GroupCodes, static_cast<LONG*>(nullptr));
    data_.Replace(f->ChannelNames, static_cast<PWSTR*>(nullptr));
    data_.Replace(f->PinLayout, static_cast<PinLayout*>(nullptr));
    data_.Replace(f->PinNames, static_cast<PWSTR*>(nullptr));
    data_.Replace(f->PinNameGuids, static_cast<const GUID**>(nullptr));
    data_.Replace(f->Segments, static_cast<StreamSegment*>(nullptr));
  }
  data_.Replace(kRates, static_cast<ULONG*>(nullptr));
  for (auto table : kPerRateTables) data_.Replace(table, static_cast<LONG*>(nullptr));
}

// ReleaseAll must run first: assigning EmptyBlock nulls every pointer, so arrays not yet handed to
// Replace would no longer be reachable from the block.
void AudioStreamerConfiguration::Clear() {
  ReleaseAll();
  data_.Edit() = EmptyBlock();
  data_.Revise();
}

// Names, pins, group codes, per-rate tables, buffer limits and ConfigurationID are not compared. A
// record with rates and one without rates compare equal when their channels and segments match.
bool AudioStreamerConfiguration::Equals(const AudioStreamerConfiguration& other) const {
  const ConfigurationBlock& a = Block();
  const ConfigurationBlock& b = other.Block();
  if (a.NumHardwareRenderChannels != b.NumHardwareRenderChannels ||
      !SameSegmentList(a.RenderSegments, a.RenderSegmentCount, b.RenderSegments, b.RenderSegmentCount)) {
    return false;
  }
  if (a.NumHardwareCaptureChannels != b.NumHardwareCaptureChannels ||
      !SameSegmentList(a.CaptureSegments, a.CaptureSegmentCount, b.CaptureSegments, b.CaptureSegmentCount)) {
    return false;
  }
  if (a.RateCount == 0 || b.RateCount == 0) return true;
  return a.RateCount == b.RateCount && SameElements(a.Rates, b.Rates, a.RateCount);
}

namespace {

// The direction's format is that of its first segment.
const char* FormatName(const StreamSegment* segments, ULONGLONG count) {
  // With no segments, the name of SAMPLE_FORMAT_INVALID is printed.
  return SampleFormatName(count == 0 ? SAMPLE_FORMAT_INVALID : segments[0].Format);
}

void DumpChannels(const char* direction, ULONGLONG inUse, PWSTR* names, const StreamSegment* segments,
                  ULONGLONG segmentCount) {
  DbgPrint("NumHardware%sChannels: %u\n", direction, static_cast<ULONG>(inUse));
  // Only the channels in use are printed, so names must hold at least inUse entries;
  // SetChannelsInUse keeps inUse within ChannelCount.
  if (inUse == 0) return;
  DbgPrint("%s Sample Format: %s\n", direction, FormatName(segments, segmentCount));
  for (ULONG channel = 0; channel < inUse; ++channel) {
    DbgPrint("%s Channel %d FriendlyName: %ws\n", direction, static_cast<int>(channel), names[channel]);
  }
}

}  // namespace

// Prints the ID, then capture before render, then the interface number.
void AudioStreamerConfiguration::Dump(ULONG index, LONG audioControlInterface) const {
  const ConfigurationBlock& b = Block();
  DbgPrint("\n\nAudioStreamerConfiguration: %u\n", index);
  DbgPrint("ConfigurationID: %u\n", b.ConfigurationID);
  DumpChannels("Capture", b.NumHardwareCaptureChannels, b.CaptureChannelNames, b.CaptureSegments,
               b.CaptureSegmentCount);
  DumpChannels("Render", b.NumHardwareRenderChannels, b.RenderChannelNames, b.RenderSegments, b.RenderSegmentCount);
  DbgPrint("The Audio Control Interface number for this Configuration is: %d\n", audioControlInterface);
}
