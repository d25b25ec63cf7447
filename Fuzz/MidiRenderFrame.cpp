// Frames a client writes to a MIDI render pin, in either format, parsed event by event as the pin
// sends them: every event lies inside the frame, each parse moves on, and the frame completes. The
// same bytes, as a captured message, are written into a capture frame of a size the input gives:
// the write stays inside the frame and takes exactly what it reports.
//
// Input: a byte whose bit 0 picks the format (0 MIDI, 1 DirectMusic) and bit 1 whether the frame
// has a presentation time; a byte giving the capture frame's size (0 to 255); the frame's
// presentation time and the time now, 8 bytes each, little-endian; then the frame.
#include "Device/Streaming/KernelStreaming/MidiStreamData.h"
#include "Fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr size_t TimesAt = 2;
constexpr size_t FrameAt = TimesAt + 2 * sizeof(LONGLONG);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < FrameAt) return 0;
  const auto format = (data[0] & 1) != 0 ? MidiStreamFormat::DirectMusic : MidiStreamFormat::Midi;
  const bool timeValid = (data[0] & 2) != 0;
  const ULONG captureSize = data[1];
  LONGLONG times[2];
  std::memcpy(times, data + TimesAt, sizeof(times));
  const LONGLONG frameTime = times[0];
  const LONGLONG now = times[1];
  // Exactly the frame's bytes, so a read beyond them is caught.
  const std::vector<UCHAR> frame(data + FrameAt, data + size);
  const ULONG frameSize = static_cast<ULONG>(frame.size());
  ULONG offset = 0;
  ULONG events = 0;
  for (;;) {
    const MidiRenderEvent event = ParseMidiRenderEvent(format, frame.empty() ? nullptr : frame.data(), frameSize, offset,
                                                       timeValid, frameTime, now);
    if (!event.Found) {
      FUZZ_CHECK(event.NextOffset == frameSize, "a finished frame ends at %u, not %u", event.NextOffset, frameSize);
      break;
    }
    FUZZ_CHECK(static_cast<uint64_t>(event.DataOffset) + event.Length <= frameSize,
               "event of %u bytes at %u in a frame of %u", event.Length, event.DataOffset, frameSize);
    FUZZ_CHECK(event.NextOffset > offset && event.NextOffset <= frameSize, "next offset %u after %u in %u",
               event.NextOffset, offset, frameSize);
    FUZZ_CHECK(format == MidiStreamFormat::DirectMusic || event.NextOffset == frameSize,
               "a MIDI frame carries one event");
    FUZZ_CHECK(format == MidiStreamFormat::DirectMusic || event.Time >= (timeValid ? frameTime : now),
               "a MIDI event at %lld before its frame", static_cast<long long>(event.Time));
    volatile UCHAR sink = 0;
    for (ULONG i = 0; i < event.Length; ++i) sink = sink ^ frame[event.DataOffset + i];
    offset = event.NextOffset;
    ++events;
  }
  FUZZ_CHECK(events <= frameSize / 8 + 1, "%u events from %u bytes", events, frameSize);

  std::vector<UCHAR> capture(captureSize);
  ULONG used = 0;
  const HRESULT written = WriteMidiCaptureEvent(format, capture.empty() ? nullptr : capture.data(), captureSize, 5'000,
                                                1'000, frame.empty() ? nullptr : frame.data(), frameSize,
                                                (data[0] & 4) == 0, &used);
  FUZZ_CHECK(written != S_OK || (used == MidiCaptureEventSize(format, frameSize) && used <= captureSize),
             "capture wrote %u bytes into %u", used, captureSize);
  FUZZ_CHECK(written == S_OK || used == 0, "a refused capture reports %u bytes", used);
  return 0;
}
