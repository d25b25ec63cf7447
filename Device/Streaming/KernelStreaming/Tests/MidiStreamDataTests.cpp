/*
 * Unit tests for the helpers that convert between MIDI bytes and kernel-streaming frames, in both
 * the MIDI format (KSMUSICFORMAT headers) and the DirectMusic format (DMUS_EVENTHEADER headers).
 * The render tests build frames byte by byte and walk them with ParseMidiRenderEvent through the
 * Events helper. That helper also checks that every event lies inside the frame, that the offset
 * always advances, and that the walk ends exactly at the frame's end. The capture tests write
 * single messages with WriteMidiCaptureEvent and check the result against MidiCaptureEventSize,
 * LongestMidiCaptureMessage and StampMidiCaptureFrame.
 */
#include "Device/Streaming/KernelStreaming/MidiStreamData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<UCHAR>;

// Copies raw bytes (headers included) onto the end of a frame so tests can lay out exact wire
// images.
void Append(Bytes& frame, const void* data, size_t size) {
  const auto* bytes = static_cast<const UCHAR*>(data);
  frame.insert(frame.end(), bytes, bytes + size);
}

// Builds one MIDI-format event: an 8-byte header of delta milliseconds and byte count, then the
// data. The count is passed separately so tests can make it disagree with the data actually
// appended.
Bytes MidiFrame(ULONG deltaMs, ULONG byteCount, const Bytes& data) {
  Bytes frame;
  const KSMUSICFORMAT header{deltaMs, byteCount};
  Append(frame, &header, sizeof(header));
  Append(frame, data.data(), data.size());
  return frame;
}

// Appends one DirectMusic event: the header (channel group 1, flags 0), then the data, then
// padding with 0xEE up to the next multiple of 8. This works because every event starts on an
// 8-byte boundary. The non-zero filler shows that the parser skips padding whatever its content.
void AppendDirectMusic(Bytes& frame, ULONG size, LONGLONG delta, const Bytes& data) {
  const DMUS_EVENTHEADER header{size, 1, delta, 0};
  Append(frame, &header, sizeof(header));
  Append(frame, data.data(), data.size());
  while (frame.size() % 8 != 0) frame.push_back(0xEE);
}

// One event as the parser reports it; the defaulted == lets whole event lists be compared in one
// expectation.
struct Sent {
  LONGLONG time;
  Bytes data;
  bool operator==(const Sent&) const = default;
};

// Every event of a frame, as a render pin sends them.
std::vector<Sent> Events(MidiStreamFormat format, const Bytes& frame, bool timeValid, LONGLONG frameTime,
                         LONGLONG now) {
  std::vector<Sent> sent;
  ULONG offset = 0;
  // Parsing is stateless: each call gets only the offset, and the walk stops at the first result
  // with Found false, taking its NextOffset as the final position.
  for (;;) {
    const MidiRenderEvent event = ParseMidiRenderEvent(format, frame.data(), static_cast<ULONG>(frame.size()), offset,
                                                       timeValid, frameTime, now);
    if (!event.Found) {
      offset = event.NextOffset;
      break;
    }
    EXPECT_LE(static_cast<size_t>(event.DataOffset) + event.Length, frame.size());
    sent.push_back({event.Time, Bytes(frame.begin() + event.DataOffset, frame.begin() + event.DataOffset + event.Length)});
    EXPECT_GT(event.NextOffset, offset) << "every event moves on";
    offset = event.NextOffset;
  }
  // After the last event, or after a tail too short to parse, NextOffset must land exactly on the
  // frame size, never short of it or past it.
  EXPECT_EQ(offset, frame.size()) << "the frame completes";
  return sent;
}

TEST(MidiRenderFrames, MidiFormatCarriesOneEventAtThePresentationTimePlusItsDelta) {
  const Bytes chord = {0x90, 0x3C, 0x64, 0x40, 0x64, 0x43, 0x64};
  const Bytes frame = MidiFrame(3, 7, chord);
  // A 3 ms delta becomes 30'000 in 100 ns units, added to the frame time: 1'000'000 + 30'000 =
  // 1'030'000.
  EXPECT_EQ(Events(MidiStreamFormat::Midi, frame, true, 1'000'000, 5), (std::vector<Sent>{{1'030'000, chord}}));
  // Without a valid frame time, the delta is added to now instead: 5 + 30'000 = 30'005.
  EXPECT_EQ(Events(MidiStreamFormat::Midi, frame, false, 1'000'000, 5), (std::vector<Sent>{{30'005, chord}}))
      << "now stands in for a frame without time";
}

// Sums of a base time and a delta saturate rather than wrap. For example, Max plus -2 would wrap
// but stays at Max, and Min plus -2 stays at Min. The last case shows an in-range sum (Max + Min =
// -1) passes through unchanged.
TEST(MidiRenderFrames, TimesBeyondThe64BitRangeStopAtItsEnds) {
  constexpr LONGLONG Max = std::numeric_limits<LONGLONG>::max();
  constexpr LONGLONG Min = std::numeric_limits<LONGLONG>::min();
  const Bytes note = {0x90, 0x3C, 0x64};
  Bytes late;
  AppendDirectMusic(late, 3, Max, note);
  Bytes early;
  AppendDirectMusic(early, 3, Min, note);
  const struct {
    const char* what;
    MidiStreamFormat format;
    Bytes frame;
    bool timeValid;
    LONGLONG frameTime;
    LONGLONG now;
    LONGLONG expected;
  } cases[] = {
      {"MIDI delta after the last time", MidiStreamFormat::Midi, MidiFrame(0xFFFFFFFF, 3, note), true, Max - 5, 0, Max},
      {"DirectMusic delta after a late frame", MidiStreamFormat::DirectMusic, late, true, 2, 0, Max},
      {"DirectMusic delta after now", MidiStreamFormat::DirectMusic, late, false, Min, 1'000, Max},
      {"DirectMusic delta before an early frame", MidiStreamFormat::DirectMusic, early, true, -2, 0, Min},
      {"DirectMusic delta in range", MidiStreamFormat::DirectMusic, early, true, Max, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Events(c.format, c.frame, c.timeValid, c.frameTime, c.now), (std::vector<Sent>{{c.expected, note}}));
  }
}

// A MIDI-format frame holds one event, so the three bytes after it are neither sent nor parsed as
// a second header.
TEST(MidiRenderFrames, MidiFormatIgnoresBytesAfterItsEvent) {
  Bytes frame = MidiFrame(0, 2, {0xC0, 0x05});
  Append(frame, "\x90\x3C\x64", 3);
  EXPECT_EQ(Events(MidiStreamFormat::Midi, frame, true, 0, 0), (std::vector<Sent>{{0, {0xC0, 0x05}}}));
}

// A byte count or cbEvent that runs past the frame still yields one event, with no data, and ends
// the walk at the frame's end.
TEST(MidiRenderFrames, ByteCountsAndEventSizesBeyondTheFrameSendNothingAndFinishIt) {
  struct Case {
    const char* name;
    MidiStreamFormat format;
    Bytes frame;
  };
  Bytes directMusic;
  AppendDirectMusic(directMusic, 1, 0, {0xF8});
  AppendDirectMusic(directMusic, 0xFFFFFFFF, 20, {0x90, 0x3C, 0x64});
  const Case cases[] = {
      {"MIDI one past", MidiStreamFormat::Midi, MidiFrame(0, 4, {1, 2, 3})},
      {"MIDI huge", MidiStreamFormat::Midi, MidiFrame(0, 0xFFFFFFFF, {1, 2, 3})},
      {"DirectMusic", MidiStreamFormat::DirectMusic, directMusic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Sent> sent = Events(c.format, c.frame, true, 0, 0);
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(sent.back().data.empty());
  }
  // The oversized second event keeps its time, 100 + 20 = 120, even though it carries no bytes.
  EXPECT_EQ(Events(MidiStreamFormat::DirectMusic, directMusic, true, 100, 0),
            (std::vector<Sent>{{100, {0xF8}}, {120, {}}}));
}

// Each DirectMusic delta is taken from the frame time, not from the previous event, so the third
// event is at 7'010'000 rather than 7'015'000.
TEST(MidiRenderFrames, DirectMusicEventsFollowEachOtherPadded) {
  Bytes frame;
  const Bytes noteOn = {0x90, 0x3C, 0x64};
  Bytes sysEx(13, 0x11);
  sysEx.front() = 0xF0;
  sysEx.back() = 0xF7;
  AppendDirectMusic(frame, 3, 0, noteOn);
  AppendDirectMusic(frame, 13, 5'000, sysEx);
  AppendDirectMusic(frame, 1, 10'000, {0xFE});
  // Padded sizes: 20 + 3 = 23 rounds to 24, 20 + 13 = 33 rounds to 40, and 20 + 1 = 21 rounds to
  // 24; the tests rely on a 20-byte header.
  ASSERT_EQ(frame.size(), 24u + 40u + 24u);
  EXPECT_EQ(Events(MidiStreamFormat::DirectMusic, frame, true, 7'000'000, 0),
            (std::vector<Sent>{{7'000'000, noteOn}, {7'005'000, sysEx}, {7'010'000, {0xFE}}}));
}

// Fewer bytes than a header (8 for MIDI, 20 for DirectMusic) give no event and finish the frame.
TEST(MidiRenderFrames, TailsShorterThanAHeaderCompleteTheFrameWithoutAnEvent) {
  struct Case {
    MidiStreamFormat format;
    size_t size;
  };
  for (const Case& c : {Case{MidiStreamFormat::Midi, 0}, Case{MidiStreamFormat::Midi, 7},
                        Case{MidiStreamFormat::DirectMusic, 0}, Case{MidiStreamFormat::DirectMusic, 19}}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.format)) + " " + std::to_string(c.size));
    const Bytes frame(c.size, 0x08);
    EXPECT_TRUE(Events(c.format, frame, true, 0, 0).empty());
  }
  Bytes frame;
  AppendDirectMusic(frame, 2, 0, {0xC0, 0x01});
  frame.resize(frame.size() + 12, 0x00);  // less than a header left after the event
  EXPECT_EQ(Events(MidiStreamFormat::DirectMusic, frame, true, 0, 0), (std::vector<Sent>{{0, {0xC0, 0x01}}}));
}

// Parsing the same offset twice gives the same answer. The second event starts at 24, its data at
// 24 + 20 = 44, and 44 + 3 = 47 rounds up to the next offset, 48.
TEST(MidiRenderFrames, AnEventIsParsedAgainFromItsHeader) {
  Bytes frame;
  AppendDirectMusic(frame, 3, 0, {0x90, 0x3C, 0x64});
  AppendDirectMusic(frame, 3, 0, {0x80, 0x3C, 0x00});
  const MidiRenderEvent second = ParseMidiRenderEvent(MidiStreamFormat::DirectMusic, frame.data(),
                                                      static_cast<ULONG>(frame.size()), 24, true, 0, 0);
  const MidiRenderEvent again = ParseMidiRenderEvent(MidiStreamFormat::DirectMusic, frame.data(),
                                                     static_cast<ULONG>(frame.size()), 24, true, 0, 0);
  EXPECT_EQ(second.DataOffset, 44u);
  EXPECT_EQ(again.DataOffset, second.DataOffset);
  EXPECT_EQ(again.Length, 3u);
  EXPECT_EQ(again.NextOffset, 48u);
}

// A MIDI event is an 8-byte header plus 3 data bytes. Its delta is 25'000 in 100 ns units, which
// truncates to 2 ms. The DirectMusic event is a 20-byte header plus 3 data bytes plus 1 pad byte,
// and its expected header has a zero rtDelta and zero flags.
TEST(MidiCaptureFrames, AThreeByteMessageTakesElevenBytesInMidiAndTwentyFourInDirectMusic) {
  const UCHAR message[] = {0x90, 0x3C, 0x64};
  const LONGLONG start = 50'000'000;
  struct Case {
    MidiStreamFormat format;
    Bytes expected;
  };
  const Case cases[] = {
      {MidiStreamFormat::Midi, {2, 0, 0, 0, 3, 0, 0, 0, 0x90, 0x3C, 0x64}},
      {MidiStreamFormat::DirectMusic, {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x90, 0x3C, 0x64, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    Bytes frame(4096, 0xA5);
    ULONG used = 0;
    ASSERT_EQ(WriteMidiCaptureEvent(c.format, frame.data(), 4096, start + 25'000, start, message, 3, true, &used), S_OK);
    EXPECT_EQ(used, c.expected.size());
    EXPECT_EQ(MidiCaptureEventSize(c.format, 3), c.expected.size());
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + used), c.expected);
    // The 0xA5 fill would survive if only the event bytes were written; a zero just past the event
    // shows the buffer is cleared first.
    EXPECT_EQ(frame[used], 0) << "the frame is zeroed first";
  }
}

// Passing false for the last argument marks the bytes as a piece of a longer message, which sets
// DMUS_EVENT_STRUCTURED in the header.
TEST(MidiCaptureFrames, PiecesOfALongMessageAreFlaggedInDirectMusic) {
  const UCHAR piece[] = {0xF0, 0x7E, 0x7F, 0x06};
  Bytes frame(64);
  ULONG used = 0;
  ASSERT_EQ(WriteMidiCaptureEvent(MidiStreamFormat::DirectMusic, frame.data(), 64, 0, 0, piece, 4, false, &used), S_OK);
  DMUS_EVENTHEADER header;
  std::memcpy(&header, frame.data(), sizeof(header));
  EXPECT_EQ(header.dwFlags, DMUS_EVENT_STRUCTURED);
  EXPECT_EQ(header.cbEvent, 4u);
  EXPECT_EQ(header.rtDelta, 0);
  EXPECT_EQ(used, 24u);
}

// A frame one byte too small (10 for MIDI, 23 for DirectMusic) fails with E_FAIL, leaves every
// byte as it was, and sets used to 0.
TEST(MidiCaptureFrames, AFrameWithoutRoomIsLeftUntouched) {
  const UCHAR message[] = {0x90, 0x3C, 0x64};
  struct Case {
    MidiStreamFormat format;
    ULONG size;
    HRESULT result;
  };
  for (const Case& c : {Case{MidiStreamFormat::Midi, 10, E_FAIL}, Case{MidiStreamFormat::Midi, 11, S_OK},
                        Case{MidiStreamFormat::DirectMusic, 23, E_FAIL}, Case{MidiStreamFormat::DirectMusic, 24, S_OK},
                        Case{MidiStreamFormat::Midi, 0, E_FAIL}}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.format)) + " " + std::to_string(c.size));
    // One extra sentinel byte past the stated size catches any write beyond the frame, including
    // on success.
    Bytes frame(c.size + 1, 0xA5);
    ULONG used = 99;
    EXPECT_EQ(WriteMidiCaptureEvent(c.format, frame.data(), c.size, 0, 0, message, 3, true, &used), c.result);
    if (c.result == E_FAIL) {
      EXPECT_EQ(frame, Bytes(c.size + 1, 0xA5));
      EXPECT_EQ(used, 0u);
    }
    EXPECT_EQ(frame.back(), 0xA5) << "nothing beyond the frame";
  }
  Bytes frame(16);
  ULONG used = 0;
  // Zero-length messages and null frame or message pointers are rejected as E_INVALIDARG before
  // any size check.
  EXPECT_EQ(WriteMidiCaptureEvent(MidiStreamFormat::Midi, frame.data(), 16, 0, 0, message, 0, true, &used), E_INVALIDARG);
  EXPECT_EQ(WriteMidiCaptureEvent(MidiStreamFormat::Midi, nullptr, 16, 0, 0, message, 3, true, &used), E_INVALIDARG);
  EXPECT_EQ(WriteMidiCaptureEvent(MidiStreamFormat::Midi, frame.data(), 16, 0, 0, nullptr, 3, true, &used), E_INVALIDARG);
}

// The longest message is room minus 8 for MIDI. For DirectMusic it is room rounded down to a
// multiple of 8, minus 20. For example, 31 rounds to 24, leaving 4 bytes, and 32 leaves 12. A
// result of 0 means nothing fits.
TEST(MidiCaptureFrames, TheLongestMessageForARoomIsTheLongestThatFits) {
  struct Case {
    MidiStreamFormat format;
    ULONG room;
    ULONG longest;
  };
  const Case cases[] = {{MidiStreamFormat::Midi, 0, 0},          {MidiStreamFormat::Midi, 8, 0},
                        {MidiStreamFormat::Midi, 11, 3},         {MidiStreamFormat::Midi, 4096, 4088},
                        {MidiStreamFormat::DirectMusic, 0, 0},   {MidiStreamFormat::DirectMusic, 23, 0},
                        {MidiStreamFormat::DirectMusic, 24, 4},  {MidiStreamFormat::DirectMusic, 31, 4},
                        {MidiStreamFormat::DirectMusic, 32, 12}, {MidiStreamFormat::DirectMusic, 4096, 4076}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.format)) + " room " + std::to_string(c.room));
    EXPECT_EQ(LongestMidiCaptureMessage(c.format, c.room), c.longest);
  }
  // Against the event sizes: the longest fits, one byte more does not.
  for (MidiStreamFormat format : {MidiStreamFormat::Midi, MidiStreamFormat::DirectMusic}) {
    for (ULONG room = 0; room < 80; ++room) {
      SCOPED_TRACE(std::to_string(static_cast<int>(format)) + " room " + std::to_string(room));
      const ULONG longest = LongestMidiCaptureMessage(format, room);
      if (longest != 0) {
        EXPECT_LE(MidiCaptureEventSize(format, longest), room);
      }
      // Checks every room up to 79 against MidiCaptureEventSize; the fit check is skipped for 0
      // because zero-length messages are invalid.
      EXPECT_GT(MidiCaptureEventSize(format, longest + 1), room);
    }
  }
}

// A message time before the start time, here 1'000 before 90'000, clamps the MIDI delta to 0
// instead of wrapping the unsigned field.
TEST(MidiCaptureFrames, AMessageStampedBeforeRunHasNoDelta) {
  const UCHAR message[] = {0xF8};
  Bytes frame(16);
  ULONG used = 0;
  ASSERT_EQ(WriteMidiCaptureEvent(MidiStreamFormat::Midi, frame.data(), 16, 1'000, 90'000, message, 1, true, &used), S_OK);
  KSMUSICFORMAT header;
  std::memcpy(&header, frame.data(), sizeof(header));
  EXPECT_EQ(header.TimeDeltaMs, 0u);
}

TEST(MidiCaptureFrames, TheStampIsTheClocksElseTheMessagesInDirectMusic) {
  struct Case {
    MidiStreamFormat format;
    bool clock;
    MidiCaptureStamp stamp;
  };
  const Case cases[] = {
      {MidiStreamFormat::Midi, true, {777, KSSTREAM_HEADER_OPTIONSF_TIMEVALID}},
      {MidiStreamFormat::DirectMusic, true, {777, KSSTREAM_HEADER_OPTIONSF_TIMEVALID}},
      {MidiStreamFormat::Midi, false, {0, 0}},
      {MidiStreamFormat::DirectMusic, false, {555, KSSTREAM_HEADER_OPTIONSF_TIMEVALID}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.format)) + (c.clock ? " clock" : " no clock"));
    // With a clock, both formats take the first time, 777, marked valid. Without a clock, MIDI
    // frames carry no time and no options, while DirectMusic frames take the second time, 555,
    // marked valid.
    const MidiCaptureStamp stamp = StampMidiCaptureFrame(c.format, c.clock, 777, 555);
    EXPECT_EQ(stamp.Time, c.stamp.Time);
    EXPECT_EQ(stamp.Options, c.stamp.Options);
  }
}

}  // namespace
