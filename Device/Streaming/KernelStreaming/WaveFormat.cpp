/*
 * Reads the wave format inside a KS connection format and decides whether a wave pin takes it.
 * CopyWaveFormat finds the WAVEFORMATEX, either right after the KSDATAFORMAT or inside a
 * DirectSound buffer description. It checks the format tag and that FormatSize covers the bytes
 * that tag needs, then copies 18 or 40 bytes. CheckWaveFormat runs its checks in a fixed order,
 * and the first one that fails answers STATUS_NO_MATCH: range size, subformat kind and specifier,
 * capture limits, whether the device is busy for digital, the copy itself, bit and rate bounds,
 * block-align arithmetic, PCM or digital shape, and last the device's rate support.
 */
#include "Device/Streaming/KernelStreaming/WaveFormat.h"

#include <cstring>

namespace {

enum class FormatKind { Pcm, Digital, None };

// The cbSize an extensible format must declare: the bytes WAVEFORMATEXTENSIBLE adds beyond
// WAVEFORMATEX.
constexpr USHORT ExtensibleExtraBytes = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
constexpr USHORT DigitalBlockAlign = 4;
constexpr USHORT DigitalBits = 16;
constexpr USHORT StereoChannels = 2;
constexpr USHORT LeastRenderBits = 16;

// Where the wave format starts; 0 for a specifier that carries none.
ULONG WaveFormatOffset(const KSDATAFORMAT& format) {
  if (format.Specifier == KSDATAFORMAT_SPECIFIER_WAVEFORMATEX) return sizeof(KSDATAFORMAT);
  if (format.Specifier == KSDATAFORMAT_SPECIFIER_DSOUND) return sizeof(KSDATAFORMAT) + offsetof(KSDSOUND_BUFFERDESC, WaveFormatEx);
  return 0;
}

FormatKind KindOf(const KSDATAFORMAT& format) {
  if (format.SubFormat == KSDATAFORMAT_SUBTYPE_PCM) return FormatKind::Pcm;
  if (format.SubFormat == KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL ||
      format.SubFormat == KSDATAFORMAT_SUBTYPE_IEC61937_WMA_PRO) {
    return FormatKind::Digital;
  }
  return FormatKind::None;
}

// Block align is channels x whole container bytes, the byte rate block align x rate.
bool BlockAlignFits(const WAVEFORMATEX& wave) {
  // Bits are rounded up to whole bytes (24 or 20 give 3). For stereo 16-bit at 48000 Hz the
  // container is 2 bytes, so block align must be 4 and the byte rate 192000; the rate product is
  // widened to ULONGLONG so it cannot wrap.
  const ULONG containerBytes = (wave.wBitsPerSample + 7u) / 8u;
  return wave.nChannels != 0 && containerBytes != 0 &&
         static_cast<ULONG>(wave.nBlockAlign) == static_cast<ULONG>(wave.nChannels) * containerBytes &&
         static_cast<ULONGLONG>(wave.nBlockAlign) * wave.nSamplesPerSec == wave.nAvgBytesPerSec;
}

bool PcmShapeFits(const WAVEFORMATEX& wave, const KSDATARANGE_AUDIO& range, bool capture) {
  // 3-byte containers are refused: the converters take 2 or 4 bytes per sample from a client.
  if ((wave.nBlockAlign / wave.nChannels) % 3 == 0) return false;
  if (wave.nChannels != StereoChannels && wave.nChannels != range.MaximumChannels) return false;
  // Render also needs at least 16 bits; capture takes any depth within the range.
  return capture || wave.wBitsPerSample >= LeastRenderBits;
}

bool DigitalShapeFits(const WAVEFORMATEX& wave) {
  return wave.nBlockAlign == DigitalBlockAlign && wave.wBitsPerSample == DigitalBits && wave.nChannels == StereoChannels;
}

}  // namespace

ULONG CopyWaveFormat(const KSDATAFORMAT& format, WAVEFORMATEXTENSIBLE* copy) {
  std::memset(copy, 0, sizeof(*copy));
  const ULONG offset = WaveFormatOffset(format);
  // The whole header must lie inside FormatSize before any byte is read; the answer is 0 with
  // `copy` already zeroed.
  if (offset == 0 || format.FormatSize < offset + sizeof(WAVEFORMATEX)) return 0;
  const auto* wave = reinterpret_cast<const unsigned char*>(&format) + offset;
  WAVEFORMATEX head;
  // Read through a local copy, since the wave format sits at a byte offset into the caller's
  // buffer.
  std::memcpy(&head, wave, sizeof(head));
  ULONG bytes = 0;
  switch (head.wFormatTag) {
    case WAVE_FORMAT_PCM:
    case WAVE_FORMAT_DOLBY_AC3_SPDIF:
    case WAVE_FORMAT_WMA_SPDIF:
      bytes = sizeof(WAVEFORMATEX);
      break;
    case WAVE_FORMAT_EXTENSIBLE:
      // Extensible needs cbSize of at least 22 and all 40 bytes inside FormatSize; failing either
      // answers 0.
      if (head.cbSize < ExtensibleExtraBytes || format.FormatSize < offset + sizeof(WAVEFORMATEXTENSIBLE)) return 0;
      bytes = sizeof(WAVEFORMATEXTENSIBLE);
      break;
    default:
      return 0;
  }
  // Only the bytes the tag names are copied; the rest of `copy` stays zero from the memset.
  std::memcpy(copy, wave, bytes);
  return bytes;
}

NTSTATUS CheckWaveFormat(const KSDATAFORMAT& format, const KSDATARANGE& range, bool capture, WaveFormatDevice& device) {
  // The range must be large enough to be read as KSDATARANGE_AUDIO before the cast below.
  if (range.FormatSize < sizeof(KSDATARANGE_AUDIO)) return STATUS_NO_MATCH;
  const auto& audioRange = reinterpret_cast<const KSDATARANGE_AUDIO&>(range);
  const FormatKind kind = KindOf(format);
  if (kind == FormatKind::None || WaveFormatOffset(format) == 0) return STATUS_NO_MATCH;
  // A capture pin takes PCM after a plain KSDATAFORMAT only.
  if (capture && (kind != FormatKind::Pcm || format.Specifier != KSDATAFORMAT_SPECIFIER_WAVEFORMATEX)) {
    return STATUS_NO_MATCH;
  }
  // Digital formats need the device alone, so they are refused while it streams elsewhere.
  if (kind == FormatKind::Digital && device.IsStreamingElsewhere()) return STATUS_NO_MATCH;
  WAVEFORMATEXTENSIBLE copy;
  // The copy also validates the tag and FormatSize; every later check reads only the copy.
  if (CopyWaveFormat(format, &copy) == 0) return STATUS_NO_MATCH;
  const WAVEFORMATEX& wave = copy.Format;
  if (wave.wBitsPerSample < audioRange.MinimumBitsPerSample || wave.wBitsPerSample > audioRange.MaximumBitsPerSample) {
    return STATUS_NO_MATCH;
  }
  if (wave.nSamplesPerSec < audioRange.MinimumSampleFrequency ||
      wave.nSamplesPerSec > audioRange.MaximumSampleFrequency) {
    return STATUS_NO_MATCH;
  }
  // Runs before the shape check, which divides by the channel count.
  if (!BlockAlignFits(wave)) return STATUS_NO_MATCH;
  const bool shapeFits = kind == FormatKind::Pcm ? PcmShapeFits(wave, audioRange, capture) : DigitalShapeFits(wave);
  if (!shapeFits) return STATUS_NO_MATCH;
  return device.IsSampleRateSupported(wave.nSamplesPerSec) ? STATUS_SUCCESS : STATUS_NO_MATCH;
}
