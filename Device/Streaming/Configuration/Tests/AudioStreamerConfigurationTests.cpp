/*
 * Unit tests of AudioStreamerConfiguration under the kernel test harness, which tracks pool blocks
 * by tag. Each test works on record_ or its own records, checks both directions through
 * DirectionView, and mostly drives the setters from case tables. They cover the empty values, the
 * copying of names, pins and segments, the statuses of rejected input, the per-rate tables,
 * Equals, and the copy-on-publish rule: arrays a handed-out copy points to stay readable, changed
 * content gets a new ConfigurationID, and failed allocations or destruction leave no blocks
 * behind.
 */
#include "Device/Streaming/Configuration/AudioStreamerConfiguration.h"

#include "Device/Streaming/Configuration/Tests/FailedAllocationSweep.h"
#include "Platform/Kernel/Testing/KernelTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using Platform::Kernel::FailPoolAllocations;
using Platform::Kernel::PoolUsageOf;

// Blocks under this tag are the arrays records own; a record that holds nothing shows zero.
constexpr ULONG kArrayTag = AudioStreamerConfiguration::ArrayTag;
constexpr StreamDirection kDirections[] = {StreamDirection::Render, StreamDirection::Capture};

// A null name prints as "(null)", so a failure tells a missing pointer from an empty string.
std::u16string Text(PCWSTR text) { return text == nullptr ? u"(null)" : std::u16string(text); }

const char* NameOf(StreamDirection direction) { return direction == StreamDirection::Render ? "render" : "capture"; }

// One direction's fields of a block, for checks that hold for both.
struct DirectionView {
  ULONGLONG inUse;
  ULONGLONG channels;
  const LONG* codes;
  PWSTR* names;
  ULONGLONG pins;
  const PinLayout* layout;
  PWSTR* pinNames;
  const GUID** guids;
  ULONGLONG segmentCount;
  const StreamSegment* segments;
};

// The initialiser order must follow DirectionView's members, or render and capture fields land in
// the wrong slots.
DirectionView View(const StreamConfigurationBlock& b, StreamDirection direction) {
  if (direction == StreamDirection::Render) {
    return {b.NumHardwareRenderChannels, b.RenderChannelCount, b.RenderGroupCodes, b.RenderChannelNames,
            b.RenderPinCount,            b.RenderPinLayout,    b.RenderPinNames,   b.RenderPinNameGuids,
            b.RenderSegmentCount,        b.RenderSegments};
  }
  return {b.NumHardwareCaptureChannels, b.CaptureChannelCount, b.CaptureGroupCodes, b.CaptureChannelNames,
          b.CapturePinCount,            b.CapturePinLayout,    b.CapturePinNames,   b.CapturePinNameGuids,
          b.CaptureSegmentCount,        b.CaptureSegments};
}

// Value-initialised first, so the reserved words are zero unless a case sets them.
StreamSegment Segment(SampleFormat format, ULONGLONG channels, ULONGLONG masked = 0, ULONG mask = 0) {
  StreamSegment segment{};
  segment.Format = format;
  segment.ChannelCount = channels;
  segment.MaskedChannelCount = masked;
  segment.ChannelMask = mask;
  return segment;
}

class AudioStreamerConfigurationTest : public Platform::Kernel::Testing::KernelTest {
 protected:
  // The record goes before the pool is checked for leaks.
  void TearDown() override {
    // Destroying the record first returns its arrays, retired ones included, before
    // KernelTest::TearDown looks for leaks; otherwise they would still be held at that check.
    holder_.reset();
    KernelTest::TearDown();
  }

  const std::vector<PCWSTR> eightNames_{u"In 1", u"In 2", u"In 3", u"In 4", u"In 5", u"In 6", u"In 7", u"In 8"};
  // holder_ is declared before record_ so it is built first; record_ refers into it and must not
  // be used after TearDown resets it.
  std::optional<AudioStreamerConfiguration> holder_{std::in_place};
  AudioStreamerConfiguration& record_ = *holder_;

  void SetEightChannels(StreamDirection direction) {
    ASSERT_EQ(record_.SetChannelNames(direction, 8, eightNames_.data()), STATUS_SUCCESS);
  }
};

// Sets a value of every kind, clears the record and compares it with a record that was never set.
TEST_F(AudioStreamerConfigurationTest, NewAndClearedRecordsHoldTheEmptyValues) {
  const ULONG rates[] = {44100, 48000};
  const StreamSegment segment = Segment(SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 8);
  SetEightChannels(StreamDirection::Capture);
  ASSERT_EQ(record_.SetSegments(StreamDirection::Capture, 1, &segment), STATUS_SUCCESS);
  ASSERT_EQ(record_.SetRates(2, rates), STATUS_SUCCESS);
  record_.SetConfigurationId(7);
  record_.SetFormatWord(3);
  record_.SetMaxBufferFrames(4096);
  record_.SetMinBufferFrames(64);

  AudioStreamerConfiguration fresh;
  record_.Clear();
  for (const AudioStreamerConfiguration* r : {&fresh, &record_}) {
    SCOPED_TRACE(r == &fresh ? "new" : "cleared");
    const StreamConfigurationBlock& b = r->Block();
    EXPECT_EQ(b.ConfigurationID, 0xFFFFFFFFu);
    // 0xFFFF, 2048 and 512 are the empty format word and buffer frame bounds both records must
    // show.
    EXPECT_EQ(b.FormatWord, 0xFFFFu);
    EXPECT_EQ(b.MaxBufferFrames, 2048u);
    EXPECT_EQ(b.MinBufferFrames, 512u);
    EXPECT_EQ(b.RateCount, 0u);
    EXPECT_EQ(b.Rates, nullptr);
    for (StreamDirection direction : kDirections) {
      const DirectionView v = View(b, direction);
      EXPECT_EQ(v.channels + v.inUse + v.pins + v.segmentCount, 0u);
      EXPECT_EQ(v.names, nullptr);
      EXPECT_EQ(v.segments, nullptr);
    }
  }
  // Nothing was handed out, so Clear freed every array at once and no block remains.
  EXPECT_EQ(PoolUsageOf(kArrayTag).blocks, 0u);
}

TEST_F(AudioStreamerConfigurationTest, ChannelNamesAreCopiedAndEveryChannelIsALineChannel) {
  for (StreamDirection direction : kDirections) {
    SCOPED_TRACE(NameOf(direction));
    std::vector<std::u16string> source{u"Out L", u"", u"Out R"};
    const PCWSTR names[] = {source[0].c_str(), nullptr, source[2].c_str()};
    ASSERT_EQ(record_.SetChannelNames(direction, 3, names), STATUS_SUCCESS);
    // The record must hold its own copy, so changing the source afterwards leaves "Out L" stored.
    source[0][0] = u'X';  // the record keeps its own copy

    const DirectionView v = View(record_.Block(), direction);
    EXPECT_EQ(v.channels, 3u);
    EXPECT_EQ(v.inUse, 3u);
    EXPECT_EQ(Text(v.names[0]), u"Out L");
    // A null name is stored as an empty string, not a null pointer.
    EXPECT_EQ(Text(v.names[1]), u"");
    EXPECT_EQ(Text(v.names[2]), u"Out R");
    // SetChannelNames gives every channel the same default code; the group-code cases expect
    // GROUP_CODE_LINE on eight channels set this way.
    for (ULONG i = 0; i < 3; ++i) EXPECT_EQ(v.codes[i], 0x6C696E65) << "channel " << i;
  }
  // A nonzero count with no names is rejected.
  EXPECT_EQ(record_.SetChannelNames(StreamDirection::Render, 2, nullptr), STATUS_INVALID_PARAMETER);
}

TEST_F(AudioStreamerConfigurationTest, GroupCodesTakeOneValueForAllOrOnePerChannel) {
  const LONG spdif = FourCharacterCode("spdf");
  const LONG perChannel[] = {GROUP_CODE_LINE, GROUP_CODE_LINE, GROUP_CODE_SPDF, GROUP_CODE_SPDF,
                             GROUP_CODE_LINE, GROUP_CODE_LINE, GROUP_CODE_SPDO, GROUP_CODE_SPDO};
  const struct {
    const char* rule;
    bool withChannels;
    ULONG count;
    const LONG* values;
    NTSTATUS status;
    std::vector<LONG> codes;  // expected afterwards
  } cases[] = {
      {"one value for all", true, 1, &spdif, STATUS_SUCCESS, std::vector<LONG>(8, spdif)},
      {"one per channel", true, 8, perChannel, STATUS_SUCCESS, std::vector<LONG>(perChannel, perChannel + 8)},
      {"neither one nor all", true, 3, perChannel, STATUS_INVALID_PARAMETER, std::vector<LONG>(8, GROUP_CODE_LINE)},
      {"no values", true, 8, nullptr, STATUS_INVALID_PARAMETER, std::vector<LONG>(8, GROUP_CODE_LINE)},
      {"no channels", false, 1, &spdif, STATUS_UNSUCCESSFUL, {}},
      {"nothing for nothing", false, 0, nullptr, STATUS_SUCCESS, {}},
  };
  for (StreamDirection direction : kDirections) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(NameOf(direction)) + ": " + c.rule);
      // Clearing between cases makes each start from either nothing or eight default channels.
      record_.Clear();
      if (c.withChannels) SetEightChannels(direction);
      EXPECT_EQ(record_.SetGroupCodes(direction, c.count, c.values), c.status);
      const DirectionView v = View(record_.Block(), direction);
      // Asserting the count first keeps the vector built from codes within the channels; with none
      // it is empty.
      ASSERT_EQ(v.channels, c.codes.size());
      EXPECT_EQ(std::vector<LONG>(v.codes, v.codes + v.channels), c.codes);
    }
  }
}

TEST_F(AudioStreamerConfigurationTest, ChannelsInUseStayWithinTheChannelsAndRenderMatchesItsSegments) {
  const StreamSegment sixRender = Segment(SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 6);
  const struct {
    const char* rule;
    StreamDirection direction;
    ULONGLONG inUse;
    NTSTATUS status;
    ULONGLONG stored;
  } cases[] = {
      {"capture below its channels", StreamDirection::Capture, 5, STATUS_SUCCESS, 5},
      {"capture above its channels", StreamDirection::Capture, 9, STATUS_INVALID_PARAMETER, 8},
      // 6 + 8 capture channels = 6 render segment channels + 8 capture channels in use
      {"render that matches its segments", StreamDirection::Render, 6, STATUS_SUCCESS, 6},
      {"render that does not match, kept all the same", StreamDirection::Render, 4, STATUS_INVALID_PARAMETER, 4},
      {"render above its channels", StreamDirection::Render, 9, STATUS_INVALID_PARAMETER, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    record_.Clear();
    SetEightChannels(StreamDirection::Render);
    SetEightChannels(StreamDirection::Capture);
    // One 6-channel render segment sets what render channels in use must match.
    ASSERT_EQ(record_.SetSegments(StreamDirection::Render, 1, &sixRender), STATUS_SUCCESS);
    EXPECT_EQ(record_.SetChannelsInUse(c.direction, c.inUse), c.status);
    EXPECT_EQ(View(record_.Block(), c.direction).inUse, c.stored);
  }
}

TEST_F(AudioStreamerConfigurationTest, PinsAreCopiedWithTheirGuidValues) {
  const GUID multichannel = Platform::GuidLiteral("185fedf7-9905-11d1-95a9-00c04fb925d3");
  const GUID line = Platform::GuidLiteral("456dc892-44b5-4220-9c43-87697c5a097c");
  // Each layout entry is an unnamed pair; the three pins cover eight channels and two pairs of
  // two.
  const PinLayout layout[] = {{0, 8}, {0, 2}, {2, 2}};
  const PCWSTR names[] = {u"Multichannel", u"Line 1/2", u"Line 3/4"};
  const GUID* guids[] = {&multichannel, &line, nullptr};
  for (StreamDirection direction : kDirections) {
    SCOPED_TRACE(NameOf(direction));
    ASSERT_EQ(record_.SetPins(direction, 3, layout, names, guids), STATUS_SUCCESS);
    DirectionView v = View(record_.Block(), direction);
    ASSERT_EQ(v.pins, 3u);
    EXPECT_EQ(std::vector<PinLayout>(v.layout, v.layout + 3), std::vector<PinLayout>(layout, layout + 3));
    EXPECT_EQ(Text(v.pinNames[1]), u"Line 1/2");
    // The record copies GUID values, so its pointers differ from the caller's.
    EXPECT_NE(v.guids[0], &multichannel) << "the record keeps its own GUIDs";
    EXPECT_TRUE(*v.guids[0] == multichannel);
    EXPECT_TRUE(*v.guids[1] == line);
    // A null GUID pointer stays null rather than becoming a zero GUID.
    EXPECT_EQ(v.guids[2], nullptr);

    // A pin count with no layout is rejected and the three stored pins remain.
    EXPECT_EQ(record_.SetPins(direction, 2, nullptr, names, guids), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(View(record_.Block(), direction).pins, 3u);
    // Zero pins leaves all three pin arrays null.
    EXPECT_EQ(record_.SetPins(direction, 0, nullptr, nullptr, nullptr), STATUS_SUCCESS);
    v = View(record_.Block(), direction);
    EXPECT_EQ(v.pins, 0u);
    EXPECT_EQ(v.layout, nullptr);
    EXPECT_EQ(v.pinNames, nullptr);
    EXPECT_EQ(v.guids, nullptr);
  }
}

TEST_F(AudioStreamerConfigurationTest, SegmentsAreReplacedByACopy) {
  StreamSegment segments[] = {Segment(SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 8),
                              Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 4, 1, 0b1000)};
  for (StreamDirection direction : kDirections) {
    SCOPED_TRACE(NameOf(direction));
    ASSERT_EQ(record_.SetSegments(direction, 2, segments), STATUS_SUCCESS);
    // The record copied the segments, so this change to the source must not show.
    segments[0].ChannelCount = 99;
    const DirectionView v = View(record_.Block(), direction);
    ASSERT_EQ(v.segmentCount, 2u);
    EXPECT_EQ(v.segments[0].ChannelCount, 8u);
    EXPECT_EQ(v.segments[1].ChannelMask, 0b1000u);
    // Restored so the next direction starts from the same segments.
    segments[0].ChannelCount = 8;
    // A count with no segments is rejected and the two stored segments remain.
    EXPECT_EQ(record_.SetSegments(direction, 1, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(View(record_.Block(), direction).segmentCount, 2u);
  }
}

TEST_F(AudioStreamerConfigurationTest, EachRateGetsItsPacketSizeAndGranularity) {
  const struct {
    ULONG rate;
    LONG framesPerPacket;
    LONG granularity;
  } cases[] = {{8000, 10, 16},   {44100, 46, 16},  {48000, 50, 16},   {48001, 50, 32},
               {96000, 98, 32},  {96001, 98, 64},  {192000, 194, 64}, {384000, 386, 64}};
  std::vector<ULONG> rates;
  for (const auto& c : cases) rates.push_back(c.rate);
  ASSERT_EQ(record_.SetRates(static_cast<ULONG>(rates.size()), rates.data()), STATUS_SUCCESS);
  const StreamConfigurationBlock& b = record_.Block();
  ASSERT_EQ(b.RateCount, rates.size());
  for (ULONG i = 0; i < b.RateCount; ++i) {
    SCOPED_TRACE(cases[i].rate);
    EXPECT_EQ(b.Rates[i], cases[i].rate);
    EXPECT_EQ(b.MaxFramesPerPacket[i], cases[i].framesPerPacket);
    EXPECT_EQ(b.BufferGranularity[i], cases[i].granularity);
    // Both granularity tables get the same derived value.
    EXPECT_EQ(b.SecondBufferGranularity[i], cases[i].granularity);
  }
}

TEST_F(AudioStreamerConfigurationTest, RatesThatStartTheStoredListOnlyChangeTheCount) {
  const ULONG rates[] = {44100, 48000, 88200, 96000};
  const ULONG other[] = {44100, 96000};
  ASSERT_EQ(record_.SetRates(4, rates), STATUS_SUCCESS);
  const ULONG* stored = record_.Block().Rates;
  const LONG* packets = record_.Block().MaxFramesPerPacket;

  // Two rates that begin the stored list of four keep the same arrays; only RateCount drops.
  ASSERT_EQ(record_.SetRates(2, rates), STATUS_SUCCESS);
  EXPECT_EQ(record_.Block().RateCount, 2u);
  EXPECT_EQ(record_.Block().Rates, stored);
  EXPECT_EQ(record_.Block().MaxFramesPerPacket, packets);

  // A list that is not such a prefix is written anew; 96000 gets 96 + 2 = 98 frames per packet.
  ASSERT_EQ(record_.SetRates(2, other), STATUS_SUCCESS);
  EXPECT_EQ(record_.Block().Rates[1], 96000u);
  EXPECT_EQ(record_.Block().MaxFramesPerPacket[1], 98);

  // A count with no rates is rejected; zero rates empties the rate and per-rate arrays to null.
  EXPECT_EQ(record_.SetRates(2, nullptr), STATUS_INVALID_PARAMETER);
  ASSERT_EQ(record_.SetRates(0, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(record_.Block().RateCount, 0u);
  EXPECT_EQ(record_.Block().Rates, nullptr);
  EXPECT_EQ(record_.Block().BufferGranularity, nullptr);
}

TEST_F(AudioStreamerConfigurationTest, PerRateTablesFollowTheRateCount) {
  using Setter = NTSTATUS (AudioStreamerConfiguration::*)(ULONG, const LONG*);
  const LONG values[] = {7, 8, 9};
  const struct {
    const char* table;
    Setter set;
    LONG* StreamConfigurationBlock::*field;
    bool oneForAll;
  } tables[] = {
      {"frames per packet", &AudioStreamerConfiguration::SetFramesPerPacket,
       &StreamConfigurationBlock::MaxFramesPerPacket, false},
      {"buffer granularity", &AudioStreamerConfiguration::SetBufferGranularity,
       &StreamConfigurationBlock::BufferGranularity, true},
      {"second buffer granularity", &AudioStreamerConfiguration::SetSecondBufferGranularity,
       &StreamConfigurationBlock::SecondBufferGranularity, true},
  };
  const ULONG rates[] = {44100, 48000, 96000};
  for (const auto& t : tables) {
    SCOPED_TRACE(t.table);
    record_.Clear();
    // With no rates stored, none of the three setters takes values.
    EXPECT_EQ((record_.*t.set)(1, values), STATUS_UNSUCCESSFUL) << "no rates";
    ASSERT_EQ(record_.SetRates(3, rates), STATUS_SUCCESS);
    // The count must equal the rate count and the values must be present.
    EXPECT_EQ((record_.*t.set)(2, values), STATUS_INVALID_PARAMETER);
    EXPECT_EQ((record_.*t.set)(3, nullptr), STATUS_INVALID_PARAMETER);
    ASSERT_EQ((record_.*t.set)(3, values), STATUS_SUCCESS);
    const LONG* table = record_.Block().*t.field;
    EXPECT_EQ(std::vector<LONG>(table, table + 3), std::vector<LONG>({7, 8, 9}));
    // One value spreads over every rate for the two granularity tables; frames per packet rejects
    // it and keeps 7, 8, 9.
    EXPECT_EQ((record_.*t.set)(1, values), t.oneForAll ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER);
    table = record_.Block().*t.field;
    const std::vector<LONG> expected = t.oneForAll ? std::vector<LONG>(3, 7) : std::vector<LONG>({7, 8, 9});
    EXPECT_EQ(std::vector<LONG>(table, table + 3), expected);
  }
}

TEST_F(AudioStreamerConfigurationTest, EqualsComparesChannelsInUseSegmentsAndRatesWhenBothHaveThem) {
  const StreamSegment eight = Segment(SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 8);
  const ULONG twoRates[] = {44100, 48000};
  const struct {
    const char* change;
    void (*apply)(AudioStreamerConfiguration&);
    bool equal;
  } cases[] = {
      {"nothing", [](AudioStreamerConfiguration&) {}, true},
      {"names only", [](AudioStreamerConfiguration& r) {
         const PCWSTR names[] = {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h"};
         r.SetChannelNames(StreamDirection::Capture, 8, names);
       }, true},
      {"reserved segment words", [](AudioStreamerConfiguration& r) {
         StreamSegment s = Segment(SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 8);
         s.Reserved1 = 5;
         r.SetSegments(StreamDirection::Render, 1, &s);
       }, true},
      {"no rates on one side", [](AudioStreamerConfiguration& r) { r.SetRates(0, nullptr); }, true},
      {"render channels in use", [](AudioStreamerConfiguration& r) {
         r.SetChannelsInUse(StreamDirection::Render, 6);
       }, false},
      {"capture channels in use", [](AudioStreamerConfiguration& r) {
         r.SetChannelsInUse(StreamDirection::Capture, 2);
       }, false},
      {"a segment's mask", [](AudioStreamerConfiguration& r) {
         const StreamSegment s = Segment(SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 8, 1, 0x80);
         r.SetSegments(StreamDirection::Capture, 1, &s);
       }, false},
      {"a second segment", [](AudioStreamerConfiguration& r) {
         const StreamSegment s[] = {Segment(SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 8),
                                    Segment(SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 8)};
         r.SetSegments(StreamDirection::Render, 2, s);
       }, false},
      {"a rate", [](AudioStreamerConfiguration& r) {
         const ULONG rates[] = {44100, 96000};
         r.SetRates(2, rates);
       }, false},
      {"the rate count", [](AudioStreamerConfiguration& r) {
         const ULONG rates[] = {44100};
         r.SetRates(1, rates);
       }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    AudioStreamerConfiguration a;
    AudioStreamerConfiguration b;
    // Both records get the same setup before one is changed, so any difference comes from the case
    // alone.
    for (AudioStreamerConfiguration* r : {&a, &b}) {
      r->SetChannelNames(StreamDirection::Render, 8, eightNames_.data());
      r->SetChannelNames(StreamDirection::Capture, 8, eightNames_.data());
      r->SetSegments(StreamDirection::Render, 1, &eight);
      r->SetSegments(StreamDirection::Capture, 1, &eight);
      r->SetRates(2, twoRates);
    }
    c.apply(b);
    EXPECT_EQ(a.Equals(b), c.equal);
    // Checked both ways so Equals must agree with itself when the sides swap.
    EXPECT_EQ(b.Equals(a), c.equal);
  }
}

TEST_F(AudioStreamerConfigurationTest, TheBlockIsCopiedByValueWithTheIdFirst) {
  const ULONG rates[] = {44100, 48000};
  SetEightChannels(StreamDirection::Capture);
  ASSERT_EQ(record_.SetRates(2, rates), STATUS_SUCCESS);
  record_.SetConfigurationId(0x11223344);
  record_.SetMinBufferFrames(256);

  StreamConfigurationBlock copy;
  record_.CopyBlock(&copy);
  // The copy matches the block byte for byte, pointers included.
  EXPECT_EQ(memcmp(&copy, &record_.Block(), sizeof copy), 0);
  ULONG first;
  memcpy(&first, &copy, sizeof first);
  // The ConfigurationID must be the block's first four bytes.
  EXPECT_EQ(first, 0x11223344u);
  ULONG last;
  // The test expects MinBufferFrames in the four bytes at offset 228.
  memcpy(&last, reinterpret_cast<const UCHAR*>(&copy) + 228, sizeof last);
  EXPECT_EQ(last, 256u);
}

// The arrays a handed-out copy points to must outlive every later change of the record, and the
// changed record must not look like the copy: a UAC2 device sets its rates at every power-up.
TEST_F(AudioStreamerConfigurationTest, CopiesKeepTheirArraysAndChangedContentGetsANewId) {
  const ULONG rates[] = {44100, 48000};
  const ULONG newRates[] = {48000, 96000, 192000};
  const LONG spdif = GROUP_CODE_SPDF;
  const StreamSegment four = Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 4);
  const struct {
    const char* change;
    void (*apply)(AudioStreamerConfiguration&, const void*);
    const void* argument;
  } cases[] = {
      {"new rates", [](AudioStreamerConfiguration& r, const void* a) { r.SetRates(3, static_cast<const ULONG*>(a)); },
       newRates},
      {"no rates", [](AudioStreamerConfiguration& r, const void*) { r.SetRates(0, nullptr); }, nullptr},
      {"a group code", [](AudioStreamerConfiguration& r, const void* a) {
         r.SetGroupCodes(StreamDirection::Capture, 1, static_cast<const LONG*>(a));
       }, &spdif},
      {"a granularity", [](AudioStreamerConfiguration& r, const void* a) {
         r.SetBufferGranularity(1, static_cast<const LONG*>(a));
       }, &spdif},
      {"new segments", [](AudioStreamerConfiguration& r, const void* a) {
         r.SetSegments(StreamDirection::Capture, 1, static_cast<const StreamSegment*>(a));
       }, &four},
      {"other names", [](AudioStreamerConfiguration& r, const void*) {
         const PCWSTR names[] = {u"A", u"B"};
         r.SetChannelNames(StreamDirection::Capture, 2, names);
       }, nullptr},
      {"fewer buffer frames", [](AudioStreamerConfiguration& r, const void*) { r.SetMaxBufferFrames(1024); }, nullptr},
      {"an explicit id equal to the old one",
       [](AudioStreamerConfiguration& r, const void*) {
         // Changing content and then setting the published id again still needs a new id: Revise
         // sees different content under the published id and draws a revised one.
         const ULONG id = r.Block().ConfigurationID;
         r.SetMinBufferFrames(128);
         r.SetConfigurationId(id);
       },
       nullptr},
      {"everything cleared", [](AudioStreamerConfiguration& r, const void*) { r.Clear(); }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    {
      AudioStreamerConfiguration record;
      record.SetConfigurationId(3);
      ASSERT_EQ(record.SetChannelNames(StreamDirection::Capture, 8, eightNames_.data()), STATUS_SUCCESS);
      const StreamSegment eight = Segment(SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 8);
      ASSERT_EQ(record.SetSegments(StreamDirection::Capture, 1, &eight), STATUS_SUCCESS);
      ASSERT_EQ(record.SetRates(2, rates), STATUS_SUCCESS);
      StreamConfigurationBlock copy;
      record.CopyBlock(&copy);

      c.apply(record, c.argument);

      // Everything the copy points to still reads as it did (a freed array would trip the sanitizer).
      EXPECT_EQ(copy.Rates[0], 44100u);
      EXPECT_EQ(copy.Rates[1], 48000u);
      // 46 and 16 are the values derived for 44100 and 48000.
      EXPECT_EQ(copy.MaxFramesPerPacket[0], 46);
      EXPECT_EQ(copy.BufferGranularity[1], 16);
      EXPECT_EQ(copy.CaptureGroupCodes[7], GROUP_CODE_LINE);
      EXPECT_EQ(Text(copy.CaptureChannelNames[7]), u"In 8");
      EXPECT_EQ(copy.CaptureSegments[0].ChannelCount, 8u);
      // Each change leaves the record with an id other than the copy's, so the copy is never
      // mistaken for it.
      EXPECT_NE(record.Block().ConfigurationID, copy.ConfigurationID);
    }
    // With the record gone, every retired array must have been freed.
    ExpectPoolAsBefore();
  }
}

TEST_F(AudioStreamerConfigurationTest, SettingTheSameContentAgainKeepsTheIdAndTheArrays) {
  const ULONG rates[] = {44100, 48000, 96000};
  record_.SetConfigurationId(5);
  SetEightChannels(StreamDirection::Capture);
  ASSERT_EQ(record_.SetRates(3, rates), STATUS_SUCCESS);
  StreamConfigurationBlock copy;
  record_.CopyBlock(&copy);
  const auto heldBefore = PoolUsageOf(kArrayTag);

  // Power-up after power-up, the device model sets the same tables again.
  for (int powerUp = 0; powerUp < 3; ++powerUp) {
    SCOPED_TRACE(powerUp);
    // The same names and rates again: Stage keeps the current arrays, nothing is allocated and
    // Revise finds the content unchanged, so the id stays 5.
    SetEightChannels(StreamDirection::Capture);
    ASSERT_EQ(record_.SetRates(3, rates), STATUS_SUCCESS);
    // 2048 is the value the record already holds.
    record_.SetMaxBufferFrames(2048);
    EXPECT_EQ(record_.Block().ConfigurationID, 5u);
    // Identical bytes mean the same array pointers, not merely equal contents.
    EXPECT_EQ(memcmp(&copy, &record_.Block(), sizeof copy), 0);
    EXPECT_EQ(PoolUsageOf(kArrayTag).blocks, heldBefore.blocks);
    // Handing out again each round makes the next round compare against this copy.
    record_.CopyBlock(&copy);
  }
}

TEST_F(AudioStreamerConfigurationTest, ContentChangedBackBeforeTheNextCopyKeepsItsId) {
  const ULONG rates[] = {44100, 48000};
  const ULONG other[] = {96000};
  record_.SetConfigurationId(5);
  ASSERT_EQ(record_.SetRates(2, rates), STATUS_SUCCESS);
  StreamConfigurationBlock copy;
  record_.CopyBlock(&copy);

  // The first change after the hand-out draws a new id.
  ASSERT_EQ(record_.SetRates(1, other), STATUS_SUCCESS);
  const ULONG revised = record_.Block().ConfigurationID;
  EXPECT_NE(revised, 5u);
  // Further changes before the next hand-out reuse the cached revised id instead of drawing
  // another.
  record_.SetMinBufferFrames(64);
  EXPECT_EQ(record_.Block().ConfigurationID, revised) << "one new id per round of changes";
  // 512 and the two rates restore the handed-out content, so Revise restores id 5.
  record_.SetMinBufferFrames(512);
  ASSERT_EQ(record_.SetRates(2, rates), STATUS_SUCCESS);
  EXPECT_EQ(record_.Block().ConfigurationID, 5u);

  ASSERT_EQ(record_.SetRates(1, other), STATUS_SUCCESS);
  // This hand-out publishes the 96000 content under the revised id and drops the cached one.
  record_.CopyBlock(&copy);
  // Going back to the first rates now differs from what was last handed out, so a third id is
  // drawn, equal to neither earlier one.
  ASSERT_EQ(record_.SetRates(2, rates), STATUS_SUCCESS);
  EXPECT_NE(record_.Block().ConfigurationID, copy.ConfigurationID);
  EXPECT_NE(record_.Block().ConfigurationID, revised) << "every handed-out content keeps its own id";
}

TEST_F(AudioStreamerConfigurationTest, ArraysNeverHandedOutAreFreedAtOnce) {
  const ULONG rates[] = {44100, 48000};
  const ULONG other[] = {96000, 192000};
  ASSERT_EQ(record_.SetRates(2, rates), STATUS_SUCCESS);
  // Nothing has been handed out, so each replaced array is freed at once and the block count stays
  // level.
  const auto held = PoolUsageOf(kArrayTag).blocks;
  for (int round = 0; round < 4; ++round) {
    ASSERT_EQ(record_.SetRates(2, round % 2 == 0 ? other : rates), STATUS_SUCCESS);
    EXPECT_EQ(PoolUsageOf(kArrayTag).blocks, held);
  }
  const ULONG id = record_.Block().ConfigurationID;
  // Revise does nothing before the first hand-out, so the id keeps its empty value.
  EXPECT_EQ(id, EMPTY_CONFIGURATION_ID) << "ids change only for content that was handed out";
}

TEST_F(AudioStreamerConfigurationTest, FailedAllocationsLeaveTheRecordAsItWas) {
  const ULONG rates[] = {44100, 48000};
  // Channels and rates give the setters stored arrays to replace.
  SetEightChannels(StreamDirection::Render);
  ASSERT_EQ(record_.SetRates(2, rates), STATUS_SUCCESS);

  // Static so the capture-free lambdas below can use them.
  static const ULONG newRates[] = {96000};
  static const PCWSTR names[] = {u"x"};
  static const LONG codes[] = {GROUP_CODE_SPDF};
  static const StreamSegment segment = Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 1);
  static const PinLayout layout[] = {{0, 1}};
  static const GUID* const guids[] = {nullptr};
  // Each setter needs at least one new array, so a pool failure can reach every case.
  const ConfigurationTesting::SetterCase<AudioStreamerConfiguration> cases[] = {
      {"SetRates", [](AudioStreamerConfiguration& r) { return r.SetRates(1, newRates); }},
      {"SetChannelNames",
       [](AudioStreamerConfiguration& r) { return r.SetChannelNames(StreamDirection::Render, 1, names); }},
      {"SetGroupCodes (a fresh copy of a handed-out array)",
       [](AudioStreamerConfiguration& r) { return r.SetGroupCodes(StreamDirection::Render, 1, codes); }},
      {"SetSegments",
       [](AudioStreamerConfiguration& r) { return r.SetSegments(StreamDirection::Render, 1, &segment); }},
      {"SetPins",
       [](AudioStreamerConfiguration& r) { return r.SetPins(StreamDirection::Render, 1, layout, names, guids); }},
  };
  ConfigurationTesting::ExpectFailedAllocationsLeaveTheRecord(record_, kArrayTag, cases);
}

TEST_F(AudioStreamerConfigurationTest, RecordsLiveInTaggedPoolAndGiveEverythingBack) {
  const ULONG recordTag = PoolTag("PcNw");
  const auto before = PoolUsageOf(recordTag).blocks;
  // The record itself is allocated under recordTag, apart from the arrays it owns under kArrayTag.
  AudioStreamerConfiguration* record = new (NonPagedPoolNx, recordTag) AudioStreamerConfiguration;
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(PoolUsageOf(recordTag).blocks, before + 1);
  EXPECT_EQ(record->Block().ConfigurationID, EMPTY_CONFIGURATION_ID);
  const ULONG rates[] = {44100};
  ASSERT_EQ(record->SetRates(1, rates), STATUS_SUCCESS);
  StreamConfigurationBlock copy;
  record->CopyBlock(&copy);
  ASSERT_EQ(record->SetRates(0, nullptr), STATUS_SUCCESS);  // retires the published arrays
  // Deleting the record must free its own block and the arrays retired by the SetRates above.
  delete record;
  EXPECT_EQ(PoolUsageOf(recordTag).blocks, before);
  EXPECT_EQ(PoolUsageOf(kArrayTag).blocks, 0u);

  // With allocation failing for recordTag, new must give null rather than a record.
  FailPoolAllocations(recordTag, 1);
  EXPECT_EQ(new (NonPagedPoolNx, recordTag) AudioStreamerConfiguration, nullptr);
}

}  // namespace
