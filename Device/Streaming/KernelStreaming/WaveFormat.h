// The connection formats of the wave pins, read from what user mode handed in: where the wave
// format starts (after the KSDATAFORMAT, or after a DirectSound buffer description), the bytes a
// pin copies of it, and whether a pin takes it. Nothing here reads past the format's FormatSize.
#pragma once

#include "Platform/Base/Status.h"
#include "Platform/Ks/KsFilter.h"
#include "Platform/Ks/KsMedia.h"

// The format tags a pin copies: 18 bytes of WAVEFORMATEX, or 40 of WAVEFORMATEXTENSIBLE.
inline constexpr USHORT WAVE_FORMAT_DOLBY_AC3_SPDIF = 0x0092;
inline constexpr USHORT WAVE_FORMAT_WMA_SPDIF = 0x0164;
inline constexpr ULONG WaveFormatCopyBytes = sizeof(WAVEFORMATEXTENSIBLE);

// What a format check asks of the device.
class WaveFormatDevice {
 public:
  virtual bool IsSampleRateSupported(ULONG rate) = 0;
  // An ASIO client runs or an audio filter streams: the digital formats need the device alone.
  virtual bool IsStreamingElsewhere() = 0;

 protected:
  ~WaveFormatDevice() = default;
};

// The copy of a connection format's wave format: 18 or 40 bytes in `copy` (the rest zeroed).
// Answers the bytes copied; 0, with `copy` all zero, for a specifier without a wave format, a tag
// the pins do not take, or a format too short for what its tag names (an extensible format needs
// 22 extra bytes and all 40 within FormatSize).
ULONG CopyWaveFormat(const KSDATAFORMAT& format, WAVEFORMATEXTENSIBLE* copy);

// Whether a pin takes `format` (its FormatSize bytes readable) for `range` (a KSDATARANGE_AUDIO,
// FormatSize checked): STATUS_SUCCESS or STATUS_NO_MATCH. Block align must be channels x whole
// container bytes and the byte rate block align x rate, so whoever walks frames by block align
// stays inside them; 3-byte containers and formats the pin cannot copy are refused.
NTSTATUS CheckWaveFormat(const KSDATAFORMAT& format, const KSDATARANGE& range, bool capture, WaveFormatDevice& device);
