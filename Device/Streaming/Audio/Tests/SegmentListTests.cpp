/*
 * Tests SegmentList and StreamSegment: how masked channels split each segment into runs of audio
 * channels, and how a list numbers its channels flatly across segments. WalkSegment repeatedly
 * asks FindRun for the next run and resumes just past it. The list tests cover channel counts,
 * lookups by flat channel index, and the NextRun, FirstAudioChannel and NextRunPair walks. In
 * every walk the caller advances the position itself by the consumed length, and each call skips
 * ahead to the next audio channel. Segments and lists come from the Segment and ListOf helpers.
 */
#include "Device/Streaming/Audio/SegmentList.h"
#include "Device/Streaming/Audio/Tests/RoutingTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Runs = std::vector<std::pair<ULONG, ULONG>>;  // first channel, length

// Collects every run as (first, length); an unmasked 8-channel segment gives {{0, 8}}, and with
// channel 2 masked it gives {{0, 2}, {3, 5}}.
Runs WalkSegment(const StreamSegment& segment) {
  Runs runs;
  ULONG first = 0;
  ULONG length = 0;
  // Resuming at first + length means the channel that ended the run, for example masked channel 2,
  // is where the next search starts.
  for (ULONG from = 0; segment.FindRun(from, first, length); from = first + length) runs.emplace_back(first, length);
  return runs;
}

// A set mask bit marks that channel as masked, and only the lowest 32 channels are reachable, so a
// 40-channel segment yields the single run {0, 32}.
TEST(SegmentListTest, MaskedChannelsSplitASegmentIntoRuns) {
  const struct {
    const char* rule;
    StreamSegment segment;
    Runs runs;
  } cases[] = {
      {"no mask: one run", Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 8), {{0, 8}}},
      {"channel 2 masked", Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 8, 0b00000100), {{0, 2}, {3, 5}}},
      {"all 32 channels are one run", Segment(SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 32), {{0, 32}}},
      {"channel 31 of 32 masked", Segment(SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 32, 0x80000000), {{0, 31}}},
      {"fully masked: no run", Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 3, 0b111), {}},
      {"first and last masked", Segment(SAMPLE_FORMAT_AM824, 6, 0b100001), {{1, 4}}},
      {"alternate channels", Segment(SAMPLE_FORMAT_AM824, 5, 0b01010), {{0, 1}, {2, 1}, {4, 1}}},
      {"mask bits past the channel count do not matter", Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 4, 0xF0), {{0, 4}}},
      {"channels past 32 are not addressable", Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 40), {{0, 32}}},
      {"no channels", Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 0), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(WalkSegment(c.segment), c.runs);
  }
}

// When no run remains, FindRun still writes first, clamped to min(ChannelCount, 32): a 40-channel
// segment searched from 33 reports 32.
TEST(SegmentListTest, FindRunWithoutARunReportsTheChannelCount) {
  const struct {
    StreamSegment segment;
    ULONG from;
    ULONG first;
  } cases[] = {
      {Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 3, 0b111), 0, 3},
      {Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 8, 0b11000000), 6, 8},
      {Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 8), 8, 8},
      {Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 32), 32, 32},
      {Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 40), 33, 32},
      {Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 8), 0xFFFFFFFF, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("from " + std::to_string(c.from) + " of " + std::to_string(c.segment.ChannelCount));
    // The 1234 sentinels show that first was overwritten rather than left alone; length is not
    // checked after a failed search.
    ULONG first = 1234;
    ULONG length = 1234;
    EXPECT_FALSE(c.segment.FindRun(c.from, first, length));
    EXPECT_EQ(first, c.first);
  }
}

TEST(SegmentListTest, ListCountsRunsAndAudioChannelsOverAllSegments) {
  const std::vector<StreamSegment> segments{Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 8, 0b00000100),
                                            Segment(SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 3, 0b111),
                                            Segment(SAMPLE_FORMAT_AM824, 4, 0b0110)};
  const SegmentList list = ListOf(segments);
  // Segment 0 splits around masked channel 2, segment 1 adds nothing, and mask 0b0110 leaves
  // channels 0 and 3 of segment 2 as two one-channel runs.
  EXPECT_EQ(list.CountRuns(), 4u);  // 0-1, 3-7, then 8+3+0 and 8+3+3
  EXPECT_EQ(list.GetAudioChannelCount(), 7u + 0u + 2u);
  // The total counts masked channels too, 8 + 3 + 4, while the audio count above leaves them out.
  EXPECT_EQ(list.GetChannelCount(), 15u);

  // Flat index 11 is channel 0 of segment 2, because segment 0 has 8 channels and segment 1 has 3.
  const bool audio[] = {true,  true,  false, true, true, true, true, true,  // segment 0
                        false, false, false,                                // segment 1, fully masked
                        true,  false, false, true};                         // segment 2
  for (ULONG channel = 0; channel < 15; ++channel) {
    SCOPED_TRACE(channel);
    EXPECT_EQ(list.IsAudioChannel(channel), audio[channel]);
  }
  EXPECT_FALSE(list.IsAudioChannel(15));
  // The index is 64-bit, and a value far past the 15 channels must report false.
  EXPECT_FALSE(list.IsAudioChannel(0xFFFFFFFFFFFFFFFFULL));
}

// Pipes of four channels start at channels 0 and 4; a channel inside a segment starts none.
TEST(SegmentListTest, ASegmentIsFoundByItsFirstChannelOnly) {
  const std::vector<StreamSegment> segments{Segment(SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 4),
                                            Segment(SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 4),
                                            Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 2)};
  const SegmentList list = ListOf(segments);
  const struct {
    ULONGLONG channel;
    bool found;
    ULONG segment;
  } cases[] = {{0, true, 0}, {2, false, 0}, {4, true, 1}, {6, false, 0}, {8, true, 2}, {10, false, 0}, {0x1'0000'0004ULL, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel);
    ULONG segment = 99;
    EXPECT_EQ(list.SegmentStartingAt(c.channel, segment), c.found);
    if (c.found) {
      EXPECT_EQ(segment, c.segment);
    }
  }
}

// The odd segment claims 5 masked channels out of 2, yet the total is exactly the 4 of the second
// segment, so it adds zero rather than a negative or wrapped count.
TEST(SegmentListTest, AudioChannelCountSurvivesAMaskedCountAboveTheChannelCount) {
  StreamSegment odd = Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 2);
  odd.MaskedChannelCount = 5;
  const std::vector<StreamSegment> segments{odd, Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 4)};
  EXPECT_EQ(ListOf(segments).GetAudioChannelCount(), 4u);
}

TEST(SegmentListTest, NextRunMovesOnPastFullyMaskedSegments) {
  const std::vector<StreamSegment> segments{Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 2, 0b11),
                                            Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 3, 0b001)};
  const SegmentList list = ListOf(segments);
  SegmentPosition at{0, 0};
  ULONG length = 0;
  // Segment 0 is fully masked, so NextRun moves to segment 1 and skips its masked channel 0,
  // landing at channel 1 with a run of 2.
  ASSERT_TRUE(list.NextRun(at, length));
  EXPECT_EQ(at.Segment, 1u);
  EXPECT_EQ(at.Channel, 1u);
  EXPECT_EQ(length, 2u);
  at.Channel += length;
  // After the last run the position ends one past the final segment, at segment 2 of 2.
  EXPECT_FALSE(list.NextRun(at, length));
  EXPECT_EQ(at.Segment, 2u);

  ULONG segment = 9;
  ULONG channel = 9;
  // Returns 0 on success and gives a channel within the segment, not a flat index.
  EXPECT_EQ(list.FirstAudioChannel(segment, channel), 0);
  EXPECT_EQ(segment, 1u);
  EXPECT_EQ(channel, 1u);
}

TEST(SegmentListTest, FirstAudioChannelFailsWithoutAudio) {
  const std::vector<StreamSegment> masked{Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 2, 0b11)};
  const std::vector<StreamSegment> none;
  const std::vector<StreamSegment> thirtyTwo{Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 32)};
  ULONG segment = 0;
  ULONG channel = 0;
  EXPECT_EQ(ListOf(masked).FirstAudioChannel(segment, channel), E_FAIL);
  EXPECT_EQ(ListOf(none).FirstAudioChannel(segment, channel), E_FAIL);
  // A full 32-channel segment counts as having audio, starting at channel 0.
  EXPECT_EQ(ListOf(thirtyTwo).FirstAudioChannel(segment, channel), 0);
  EXPECT_EQ(channel, 0u);
}

TEST(SegmentListTest, NextRunPairYieldsBothRunsOfMismatchedLayouts) {
  // 3 + 5 channels against 2 + 2 (channel 1 of the second masked) + 4.
  const std::vector<StreamSegment> first{Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 3),
                                         Segment(SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 5)};
  const std::vector<StreamSegment> second{Segment(SAMPLE_FORMAT_AM824, 2), Segment(SAMPLE_FORMAT_AM824, 2, 0b10),
                                          Segment(SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, 4)};
  struct Piece {
    SegmentPosition first;
    SegmentPosition second;
    ULONG firstLength;
    ULONG secondLength;
  };
  // Piece two starts at b = {1, 0} because b reached the end of its segment 0 after 2 channels;
  // piece three jumps b to {2, 0} past masked channel 1, without using up any channel of a.
  const Piece expected[] = {{{0, 0}, {0, 0}, 3, 2}, {{0, 2}, {1, 0}, 1, 1}, {{1, 0}, {2, 0}, 5, 4}};
  SegmentPosition a{0, 0};
  SegmentPosition b{0, 0};
  ULONG firstLength = 0;
  ULONG secondLength = 0;
  for (const auto& piece : expected) {
    SCOPED_TRACE(piece.first.Channel);
    ASSERT_TRUE(NextRunPair(ListOf(first), a, ListOf(second), b, firstLength, secondLength));
    EXPECT_EQ(a.Segment, piece.first.Segment);
    EXPECT_EQ(a.Channel, piece.first.Channel);
    EXPECT_EQ(b.Segment, piece.second.Segment);
    EXPECT_EQ(b.Channel, piece.second.Channel);
    EXPECT_EQ(firstLength, piece.firstLength);
    EXPECT_EQ(secondLength, piece.secondLength);
    // NextRunPair reports both remaining run lengths but moves neither position by them; the
    // caller consumes only the shorter run on both sides.
    const ULONG common = firstLength < secondLength ? firstLength : secondLength;
    a.Channel += common;
    b.Channel += common;
  }
  // a still has channel 4 of its segment 1 left, but b has used all 7 of its audio channels.
  EXPECT_FALSE(NextRunPair(ListOf(first), a, ListOf(second), b, firstLength, secondLength))
      << "the second list is exhausted";
}

// Reserved1 is ignored, while a differing sample format or a differing segment count makes the
// lists different.
TEST(SegmentListTest, ListsAreTheSameWhenTheFourFieldsAgree) {
  StreamSegment reserved = Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 2);
  reserved.Reserved1 = 7;
  const std::vector<StreamSegment> a{Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 2)};
  const std::vector<StreamSegment> b{reserved};
  const std::vector<StreamSegment> c{Segment(SAMPLE_FORMAT_16BIT_BIG_ENDIAN, 2)};
  const std::vector<StreamSegment> d{Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 2),
                                     Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 2)};
  EXPECT_TRUE(ListOf(a).IsSameList(ListOf(b)));
  EXPECT_FALSE(ListOf(a).IsSameList(ListOf(c)));
  EXPECT_FALSE(ListOf(a).IsSameList(ListOf(d)));
}

}  // namespace
