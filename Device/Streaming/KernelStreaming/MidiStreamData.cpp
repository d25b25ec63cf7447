/*
 * Reads and writes the bytes of MIDI pin frames in the MIDI and DirectMusic formats. The render
 * parser returns one event per call together with the offset of the next, so a caller advances
 * through a frame by calling it again. The capture helpers size, write and time-stamp a single
 * message per frame, and LongestMidiCaptureMessage keeps what a reader is asked for within what
 * WriteMidiCaptureEvent accepts.
 */
#include "Device/Streaming/KernelStreaming/MidiStreamData.h"

#include "Device/Streaming/Support/KernelTime.h"

#include <cstring>
#include <limits>

namespace {

constexpr ULONG DirectMusicAlignment = 8;

// The header and data of a DirectMusic event padded to the alignment, in 64 bits so no event size
// from user mode can wrap.
ULONGLONG PaddedEventSize(ULONG length) {
  // Rounds up to the alignment: a length of 3 gives 3 + 20 + 7 = 30, less 30 % 8 = 6, which is 24.
  const ULONGLONG total = static_cast<ULONGLONG>(length) + sizeof(DMUS_EVENTHEADER) + DirectMusicAlignment - 1;
  return total - total % DirectMusicAlignment;
}

// A time plus a delta, both from user mode: a sum beyond the 64-bit range stops at its end.
LONGLONG AddTimes(LONGLONG time, LONGLONG delta) {
  LONGLONG sum = 0;
  if (!__builtin_add_overflow(time, delta, &sum)) return sum;
  // Overflow is only possible in the direction of the delta's sign, so that sign picks the end of
  // the range.
  return delta > 0 ? std::numeric_limits<LONGLONG>::max() : std::numeric_limits<LONGLONG>::min();
}

// No event: Length 0, and both DataOffset and NextOffset sit at the frame's end.
MidiRenderEvent FrameDone(ULONG size) { return MidiRenderEvent{false, 0, size, 0, size}; }

}  // namespace

MidiRenderEvent ParseMidiRenderEvent(MidiStreamFormat format, const UCHAR* frame, ULONG size, ULONG offset,
                                     bool timeValid, LONGLONG frameTime, LONGLONG now) {
  // An offset at or past the end covers a zero-length frame and a caller that has already consumed
  // every event.
  if (frame == nullptr || offset >= size) return FrameDone(size);
  const ULONG left = size - offset;
  const LONGLONG base = timeValid ? frameTime : now;
  if (format == MidiStreamFormat::Midi) {
    if (left < sizeof(KSMUSICFORMAT)) return FrameDone(size);
    KSMUSICFORMAT header;
    std::memcpy(&header, frame + offset, sizeof(header));
    const ULONG dataOffset = offset + sizeof(header);
    const ULONG dataLeft = left - sizeof(header);
    // One event per frame: whatever follows its bytes is not read.
    const ULONG length = header.ByteCount <= dataLeft ? header.ByteCount : 0;
    // TimeDeltaMs is widened to 64 bits before scaling, so the product cannot wrap; NextOffset is
    // the size because a MIDI frame carries a single event.
    return MidiRenderEvent{true, AddTimes(base, static_cast<LONGLONG>(header.TimeDeltaMs) * TicksPerMs), dataOffset,
                           length, size};
  }
  if (left < sizeof(DMUS_EVENTHEADER)) return FrameDone(size);
  DMUS_EVENTHEADER header;
  std::memcpy(&header, frame + offset, sizeof(header));
  const ULONG dataOffset = offset + sizeof(header);
  const ULONG dataLeft = left - sizeof(header);
  const LONGLONG time = AddTimes(base, header.rtDelta);
  // An oversized cbEvent still yields an event with its time, but with 0 bytes, and it ends the
  // frame.
  if (header.cbEvent > dataLeft) return MidiRenderEvent{true, time, dataOffset, 0, size};
  // Computed in 64 bits: offset 0 and cbEvent 3 give 24, and any result at or past the size
  // becomes the size.
  const ULONGLONG next = offset + PaddedEventSize(header.cbEvent);
  return MidiRenderEvent{true, time, dataOffset, header.cbEvent, next < size ? static_cast<ULONG>(next) : size};
}

ULONG MidiCaptureEventSize(MidiStreamFormat format, ULONG length) {
  if (format == MidiStreamFormat::Midi) return length + sizeof(KSMUSICFORMAT);
  return static_cast<ULONG>(PaddedEventSize(length));
}

ULONG LongestMidiCaptureMessage(MidiStreamFormat format, ULONG room) {
  // A room of 8 or less holds no message.
  if (format == MidiStreamFormat::Midi) return room > sizeof(KSMUSICFORMAT) ? room - sizeof(KSMUSICFORMAT) : 0;
  // The event is padded to a multiple of 8: the whole multiples of 8 in the room, less the header.
  const ULONG whole = room - room % DirectMusicAlignment;
  return whole > sizeof(DMUS_EVENTHEADER) ? whole - sizeof(DMUS_EVENTHEADER) : 0;
}

HRESULT WriteMidiCaptureEvent(MidiStreamFormat format, UCHAR* frame, ULONG size, LONGLONG messageTime,
                              LONGLONG startTime, const UCHAR* data, ULONG length, bool complete, ULONG* used) {
  *used = 0;
  // used was cleared first, so every failure reports 0 bytes.
  if (frame == nullptr || data == nullptr || length == 0) return E_INVALIDARG;
  const ULONGLONG needed = format == MidiStreamFormat::Midi ? static_cast<ULONGLONG>(length) + sizeof(KSMUSICFORMAT)
                                                            : PaddedEventSize(length);
  if (size == 0 || needed > size) return E_FAIL;
  // Zeroing the whole frame also leaves the DirectMusic padding bytes and everything after the
  // event zero.
  std::memset(frame, 0, size);
  if (format == MidiStreamFormat::Midi) {
    // A message stamped before startTime gets delta 0 instead of a negative value, which the ULONG
    // field could not hold.
    const LONGLONG since = messageTime > startTime ? messageTime - startTime : 0;
    const KSMUSICFORMAT header{static_cast<ULONG>(since / TicksPerMs), length};
    std::memcpy(frame, &header, sizeof(header));
    std::memcpy(frame + sizeof(header), data, length);
  } else {
    // Channel group and rtDelta are 0; only the flags distinguish part of a long message.
    const DMUS_EVENTHEADER header{length, 0, 0, complete ? 0u : DMUS_EVENT_STRUCTURED};
    std::memcpy(frame, &header, sizeof(header));
    std::memcpy(frame + sizeof(header), data, length);
  }
  *used = static_cast<ULONG>(needed);
  return S_OK;
}

MidiCaptureStamp StampMidiCaptureFrame(MidiStreamFormat format, bool hasClock, LONGLONG clockTime,
                                       LONGLONG messageTime) {
  if (hasClock) return MidiCaptureStamp{clockTime, KSSTREAM_HEADER_OPTIONSF_TIMEVALID};
  if (format == MidiStreamFormat::Midi) return MidiCaptureStamp{0, 0};
  return MidiCaptureStamp{messageTime, KSSTREAM_HEADER_OPTIONSF_TIMEVALID};
}
