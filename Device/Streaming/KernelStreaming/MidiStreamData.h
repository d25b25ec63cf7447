// The bytes of MIDI pins' frames, apart from the frames themselves. A render frame comes from user
// mode and is read only within its size: in the MIDI format it holds one KSMUSICFORMAT header and
// its bytes, in the DirectMusic format a run of events, each a 20-byte header and its data padded
// to a multiple of 8. A capture frame receives one message, time-stamped, in either format.
//
// The render rules: a tail shorter than a header (8 bytes MIDI, 20 DirectMusic), a zero-length
// frame included, completes the frame without an event; a header whose byte count or event size
// is beyond the bytes left sends 0 bytes and finishes the frame; the next event's offset is only
// an answer, so a caller whose writer refused the event parses it again from its header.
#pragma once

#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"
#include "Platform/Ks/KsStreaming.h"

enum class MidiStreamFormat : ULONG { Midi = 0, DirectMusic = 1 };

#pragma pack(push, 1)
struct KSMUSICFORMAT {
  ULONG TimeDeltaMs;
  ULONG ByteCount;
};
struct DMUS_EVENTHEADER {
  ULONG cbEvent;
  ULONG dwChannelGroup;
  LONGLONG rtDelta;
  ULONG dwFlags;
};
#pragma pack(pop)
static_assert(sizeof(KSMUSICFORMAT) == 8);
static_assert(sizeof(DMUS_EVENTHEADER) == 20);

// A DirectMusic event carrying bytes of a long message (SysEx) rather than a whole short one.
inline constexpr ULONG DMUS_EVENT_STRUCTURED = 0x1;

// One event of a render frame.
struct MidiRenderEvent {
  bool Found;           // false: the frame holds no further event and is complete
  LONGLONG Time;        // 100-ns performance-counter time
  ULONG DataOffset;     // within the frame
  ULONG Length;         // bytes to send; 0 for a header claiming more than the frame holds
  ULONG NextOffset;     // where the next event starts; the frame's size once no event follows
};

// The event at `offset` of a render frame of `size` bytes. `frameTime` is the frame's presentation
// time when `timeValid`, else `now` stands in; the event's time is that plus its delta, held at the
// ends of the 64-bit range.
MidiRenderEvent ParseMidiRenderEvent(MidiStreamFormat format, const UCHAR* frame, ULONG size, ULONG offset,
                                     bool timeValid, LONGLONG frameTime, LONGLONG now);

// The bytes a captured message of `length` takes in a frame: the header and the data, padded to
// a multiple of 8 in the DirectMusic format.
ULONG MidiCaptureEventSize(MidiStreamFormat format, ULONG length);
// The longest message a capture frame with `room` bytes can hold (0: none), so that a reader is
// never asked for more than the frame takes.
ULONG LongestMidiCaptureMessage(MidiStreamFormat format, ULONG room);

// Writes a captured message into a capture frame of `size` bytes, zeroed first. In the MIDI format
// the time delta is the milliseconds from `startTime` (none for a message stamped before it); in
// the DirectMusic format it is 0 and `complete` false marks bytes of a long message.
// E_INVALIDARG for no frame, no data or length 0; E_FAIL when the frame cannot hold the event
// (nothing written). `used` receives the bytes the event takes.
HRESULT WriteMidiCaptureEvent(MidiStreamFormat format, UCHAR* frame, ULONG size, LONGLONG messageTime,
                              LONGLONG startTime, const UCHAR* data, ULONG length, bool complete, ULONG* used);

// The presentation time and options of a capture frame: the reference clock's time when there is
// one; without one, none in the MIDI format and the message's time in the DirectMusic format.
struct MidiCaptureStamp {
  LONGLONG Time;
  ULONG Options;  // KSSTREAM_HEADER_OPTIONSF_TIMEVALID or 0
};
MidiCaptureStamp StampMidiCaptureFrame(MidiStreamFormat format, bool hasClock, LONGLONG clockTime,
                                       LONGLONG messageTime);
