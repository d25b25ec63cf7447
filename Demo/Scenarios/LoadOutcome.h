// What the load's clients did, compared with what the other side saw, and the comparisons.
#pragma once

#include "Platform/Base/Types.h"

#include <string>
#include <vector>

namespace Load {

// The wave clients' channels (16-bit samples) and the device's render channels (32-bit at the device).
inline constexpr ULONG WaveChannels = 2;
inline constexpr ULONG DeviceRenderChannels = 4;

// What each client did in one stretch, from its opening until the device went or the clients stopped.
struct Stretch {
  ULONGLONG Switches = 0;
  ULONGLONG CaptureFrames = 0;
  ULONGLONG RenderFrames = 0;
  ULONGLONG MidiSent = 0;
  ULONGLONG MidiCaptured = 0;
  ULONGLONG MidiSpied = 0;
  // The host's switches whose half or position was not the next one; its input frames from the
  // first of the device's ramp on, and of them those that did not continue it bit for bit.
  ULONGLONG SwitchesOutOfStep = 0;
  ULONGLONG HostInputFrames = 0;
  ULONGLONG HostInputBreaks = 0;
  // Stretches of the ramp the recorder's recording is made of (1 when unbroken; 0 when a sample is
  // not the ramp's).
  ULONGLONG CaptureRampStretches = 0;
};

struct Outcome {
  ULONG Rate = 0;
  // The reset requests the host got, and every stretch in order (one more than the replugs served).
  ULONGLONG ResetRequests = 0;
  std::vector<Stretch> Stretches;
  // The rest is the last stretch's.
  // The ASIO host: switches served, and those whose half or position was not the next one; its
  // inputs against the device's ramp (8 channels at 24 bits), exact when every frame from the ramp's
  // first on continues it.
  ULONGLONG Switches = 0;
  ULONGLONG SwitchesOutOfStep = 0;
  ULONGLONG HostInputFrames = 0;
  ULONGLONG HostInputBreaks = 0;
  bool HostInputExact = false;
  // The wave recorder: frames completed, failed, and whether the recording is the device's ramp.
  ULONGLONG CaptureFrames = 0;
  ULONGLONG CaptureFailed = 0;
  ULONGLONG CapturedSampleFrames = 0;
  bool CaptureExact = false;
  // Stretches of the ramp the recording is made of, each bit for bit from where it began (1 for an
  // unbroken recording; a pause of the device starts another); 0 when a sample is not the ramp's.
  ULONGLONG CaptureRampStretches = 0;
  // The wave player: frames completed, failed. The host plays the same outputs, and the ring keeps
  // whichever client wrote a frame last: of the sample frames from the first the player wrote to
  // its last at the device, those as played and those the host's; exact when each is one or the
  // other, bit for bit.
  ULONGLONG RenderFrames = 0;
  ULONGLONG RenderFailed = 0;
  ULONGLONG RenderSpanFrames = 0;
  ULONGLONG RenderedSampleFrames = 0;
  ULONGLONG RenderOverwrittenFrames = 0;
  ULONGLONG RenderFirstWrongFrame = 0;
  bool RenderExact = false;
  // Where the pattern went on at another place than the frame before (frames the device never got,
  // or got twice), and the frames it jumped by in all; exact counts the frames around the gaps.
  ULONGLONG RenderGaps = 0;
  ULONGLONG RenderGapFrames = 0;
  // MIDI: messages sent by the program, received by the device, read back from the spy port, sent
  // by the device and captured by the program; "exact" when each side has the other's in order.
  ULONGLONG MidiSent = 0;
  ULONGLONG MidiAtDevice = 0;
  ULONGLONG MidiSpied = 0;
  ULONGLONG MidiFromDevice = 0;
  ULONGLONG MidiCaptured = 0;
  bool MidiRenderExact = false;
  bool MidiSpyExact = false;
  bool MidiCaptureExact = false;
  ULONGLONG MidiFailedRequests = 0;

  std::string Text() const;
};

// The bytes of USB-MIDI packets, by their code index.
std::vector<UCHAR> PacketBytes(const std::vector<UCHAR>& packets);
// Messages in a byte stream: each status byte but a SysEx end starts one.
ULONGLONG CountMessages(const std::vector<UCHAR>& bytes);

// The player's pattern: no two neighbours alike, never 0.
USHORT PatternSample(ULONGLONG frame, ULONG channel);
// How many stretches of the device's ramp a 16-bit recording of `channels` is made of; 0 when a
// sample frame is not the ramp's.
ULONGLONG RampStretches(const std::vector<unsigned char>& recording, ULONG channels);
// What the device's render channels received (`deviceAudio`) against the player's pattern of
// `played` frames and the host's marks: the render fields of `outcome` past its frame counts.
void CompareRendered(const std::vector<UCHAR>& deviceAudio, size_t played, Outcome& outcome);

}  // namespace Load
