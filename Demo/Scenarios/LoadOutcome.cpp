#include "Demo/Scenarios/LoadOutcome.h"

#include "Demo/Scenarios/LoadHost.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Load {

namespace {

// The ramp the device sends, as a 16-bit client receives it: the top 16 of 24 bits.
USHORT RampSample(ULONGLONG frame, ULONG channel) {
  return static_cast<USHORT>(((16 * frame + channel) & 0xFFFFFF) >> 8);
}

USHORT Sample16(const std::vector<unsigned char>& bytes, size_t index) {
  USHORT value = 0;
  std::memcpy(&value, &bytes[index * 2], 2);
  return value;
}

// How many sample frames of the recording, from `from` on, follow the ramp taken as its frame
// `rampFrame` there.
size_t RampRun(const std::vector<unsigned char>& recording, size_t from, ULONG channels, ULONGLONG rampFrame) {
  const size_t frames = recording.size() / (channels * 2);
  for (size_t f = from; f < frames; ++f, ++rampFrame) {
    for (ULONG c = 0; c < channels; ++c) {
      if (Sample16(recording, f * channels + c) != RampSample(rampFrame, c)) return f - from;
    }
  }
  return frames - from;
}

}  // namespace

std::vector<UCHAR> PacketBytes(const std::vector<UCHAR>& packets) {
  // Bytes per code index 0-F (0 and 1 carry nothing here).
  static constexpr UCHAR sizes[16] = {0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1};
  std::vector<UCHAR> bytes;
  for (size_t at = 0; at + 4 <= packets.size(); at += 4) {
    const UCHAR size = sizes[packets[at] & 0x0F];
    bytes.insert(bytes.end(), packets.begin() + static_cast<std::ptrdiff_t>(at + 1),
                 packets.begin() + static_cast<std::ptrdiff_t>(at + 1 + size));
  }
  return bytes;
}

ULONGLONG CountMessages(const std::vector<UCHAR>& bytes) {
  ULONGLONG count = 0;
  for (UCHAR byte : bytes) count += byte >= 0x80 && byte != 0xF7;
  return count;
}

std::string Outcome::Text() const {
  char text[1024];
  std::snprintf(text, sizeof text,
                "  ASIO host: %llu switches, %llu out of step; inputs: %llu frames of the device's ramp, %llu breaking it\n"
                "  wave recorder: %llu frames, %llu failed, %llu sample frames, %s (%llu stretches of it)\n"
                "  wave player: %llu frames, %llu failed; of %llu sample frames at the device %llu as played, %llu the host's; %s, %llu gaps of %llu frames\n"
                "  MIDI program: %llu messages sent, %llu at the device (%s), %llu read back from the spy port (%s);\n"
                "                %llu sent by the device, %llu captured (%s); %llu requests failed\n",
                static_cast<unsigned long long>(Switches), static_cast<unsigned long long>(SwitchesOutOfStep),
                static_cast<unsigned long long>(HostInputFrames), static_cast<unsigned long long>(HostInputBreaks),
                static_cast<unsigned long long>(CaptureFrames),
                static_cast<unsigned long long>(CaptureFailed), static_cast<unsigned long long>(CapturedSampleFrames),
                CaptureExact ? "the device's ramp bit for bit" : "NOT the device's ramp",
                static_cast<unsigned long long>(CaptureRampStretches),
                static_cast<unsigned long long>(RenderFrames), static_cast<unsigned long long>(RenderFailed),
                static_cast<unsigned long long>(RenderSpanFrames), static_cast<unsigned long long>(RenderedSampleFrames),
                static_cast<unsigned long long>(RenderOverwrittenFrames),
                RenderExact ? "every sample bit for bit" : "NOT as played", static_cast<unsigned long long>(RenderGaps),
                static_cast<unsigned long long>(RenderGapFrames), static_cast<unsigned long long>(MidiSent),
                static_cast<unsigned long long>(MidiAtDevice), MidiRenderExact ? "once, in order" : "NOT as sent",
                static_cast<unsigned long long>(MidiSpied), MidiSpyExact ? "once, in order" : "NOT as sent",
                static_cast<unsigned long long>(MidiFromDevice), static_cast<unsigned long long>(MidiCaptured),
                MidiCaptureExact ? "once, in order" : "NOT as sent", static_cast<unsigned long long>(MidiFailedRequests));
  if (Stretches.size() < 2) return text;
  // With replugs: what each stretch saw, and the lines above are the last one's.
  std::string stretches = "  " + std::to_string(ResetRequests) + " reset requests to the host; per stretch from an opening:\n";
  for (size_t i = 0; i < Stretches.size(); ++i) {
    const Stretch& s = Stretches[i];
    char line[256];
    std::snprintf(line, sizeof line,
                  "    %zu: %llu switches (%llu out of step, %llu input frames breaking the ramp), %llu capture frames "
                  "(%llu stretches of the ramp) and %llu render frames, MIDI %llu sent, %llu captured, %llu spied\n",
                  i, static_cast<unsigned long long>(s.Switches), static_cast<unsigned long long>(s.SwitchesOutOfStep),
                  static_cast<unsigned long long>(s.HostInputBreaks), static_cast<unsigned long long>(s.CaptureFrames),
                  static_cast<unsigned long long>(s.CaptureRampStretches),
                  static_cast<unsigned long long>(s.RenderFrames), static_cast<unsigned long long>(s.MidiSent),
                  static_cast<unsigned long long>(s.MidiCaptured), static_cast<unsigned long long>(s.MidiSpied));
    stretches += line;
  }
  return stretches + "  the last stretch:\n" + text;
}

ULONGLONG RampStretches(const std::vector<unsigned char>& recording, ULONG channels) {
  const size_t frames = recording.size() / (channels * 2);
  ULONGLONG stretches = 0;
  for (size_t f = 0; f < frames; ++stretches) {
    // The 16 ramp frames that share a first sample differ only in where the next one rises: the
    // stretch is the longest any of them follows.
    const ULONGLONG first = static_cast<ULONGLONG>(Sample16(recording, f * channels)) * 16;
    size_t longest = 0;
    for (ULONGLONG k = 0; k < 16; ++k) longest = std::max(longest, RampRun(recording, f, channels, first + k));
    if (longest == 0) return 0;
    f += longest;
  }
  return stretches;
}

USHORT PatternSample(ULONGLONG frame, ULONG channel) {
  return static_cast<USHORT>((((frame * 8 + channel + 1) * 0x101) & 0xFFFFFF) >> 8);
}

void CompareRendered(const std::vector<UCHAR>& deviceAudio, size_t played, Outcome& outcome) {
  const size_t deviceFrames = deviceAudio.size() / (4 * DeviceRenderChannels);
  const auto deviceSample = [&deviceAudio](size_t frame, ULONG channel) {
    ULONG value = 0;
    std::memcpy(&value, &deviceAudio[(frame * DeviceRenderChannels + channel) * 4], 4);
    return value;
  };
  size_t start = 0;
  while (start < deviceFrames && deviceSample(start, 0) != static_cast<ULONG>(PatternSample(0, 0)) << 16) ++start;
  // From there on each frame holds the player's samples at their place, or the host's marks where
  // the host wrote the same outputs later (the ring takes each client's frames as they stand); the
  // host's own outputs hold its marks. Anything else was lost or changed on the way.
  const auto hostFrame = [&](size_t f, ULONG from) {
    for (ULONG c = from; c < DeviceRenderChannels; ++c) {
      if (deviceSample(f, c) != static_cast<ULONG>(HostMark(c))) return false;
    }
    return true;
  };
  // The host's own outputs: its marks, or silence before it starts and after it stops.
  const auto hostOwn = [&](size_t f) {
    for (ULONG c = WaveChannels; c < DeviceRenderChannels; ++c) {
      if (deviceSample(f, c) != static_cast<ULONG>(HostMark(c)) && deviceSample(f, c) != 0) return false;
    }
    return true;
  };
  const auto patternFrame = [&](size_t f, size_t at) {
    return at < played && deviceSample(f, 0) == static_cast<ULONG>(PatternSample(at, 0)) << 16 &&
           deviceSample(f, 1) == static_cast<ULONG>(PatternSample(at, 1)) << 16 && hostOwn(f);
  };
  size_t last = start;
  ULONGLONG hostSince = 0;
  // The pattern's frame at device frame start + at is at + shift: a gap (frames the device never
  // got, or got twice) moves it.
  LONGLONG shift = 0;
  outcome.RenderExact = start < deviceFrames;
  for (size_t f = start; f < deviceFrames && outcome.RenderExact; ++f) {
    const auto at = static_cast<size_t>(static_cast<LONGLONG>(f - start) + shift);
    if (!patternFrame(f, at) && !hostFrame(f, 0) && (deviceSample(f, 0) != 0 || deviceSample(f, 1) != 0 || !hostOwn(f))) {
      for (size_t k = 0; k < played; ++k) {
        if (!patternFrame(f, k)) continue;
        ++outcome.RenderGaps;
        outcome.RenderGapFrames += k > at ? k - at : at - k;
        shift += static_cast<LONGLONG>(k) - static_cast<LONGLONG>(at);
        break;
      }
    }
    const auto place = static_cast<size_t>(static_cast<LONGLONG>(f - start) + shift);
    if (patternFrame(f, place)) {
      ++outcome.RenderedSampleFrames;
      outcome.RenderOverwrittenFrames += hostSince;
      hostSince = 0;
      last = f;
    } else if (hostFrame(f, 0)) {
      ++hostSince;
    } else if (deviceSample(f, 0) != 0 || deviceSample(f, 1) != 0 || !hostOwn(f)) {
      // Silence only once the clients stopped; anything else was lost or changed on the way.
      outcome.RenderExact = false;
      outcome.RenderFirstWrongFrame = f - start;
    }
  }
  outcome.RenderSpanFrames = last - start + 1;
}

}  // namespace Load
