#include "Device/Streaming/Audio/SampleConverter.h"

#include <smmintrin.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

namespace {

// Where the value of one sample lies in memory.
struct SampleLayout {
  UCHAR Offset;    // first byte of the value
  UCHAR Bytes;     // bytes of the value: 2, 3 or 4
  bool BigEndian;  // high byte first
  bool Quadlet;    // byte 0 is a label; the value follows in bytes 1 to 3

  constexpr bool operator==(const SampleLayout&) const = default;
};

constexpr SampleLayout kLittleEndian16{0, 2, false, false};
constexpr SampleLayout kLittleEndian24{0, 3, false, false};
constexpr SampleLayout kLittleEndian32{0, 4, false, false};
constexpr SampleLayout kBigEndian16{0, 2, true, false};
constexpr SampleLayout kBigEndian24{0, 3, true, false};
constexpr SampleLayout kQuadlet{1, 3, true, true};

// Table order of the layouts; both quadlet formats share the last entry.
constexpr std::array<SampleLayout, 6> kLayouts{kLittleEndian16, kLittleEndian24, kLittleEndian32,
                                               kBigEndian16,    kBigEndian24,    kQuadlet};
constexpr size_t kLayoutCount = kLayouts.size();

constexpr size_t kNoLayout = kLayoutCount;

size_t LayoutIndex(SampleFormat format) {
  switch (format) {
    case SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN: return 0;
    case SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN: return 1;
    case SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN: return 2;
    case SAMPLE_FORMAT_16BIT_BIG_ENDIAN: return 3;
    case SAMPLE_FORMAT_24BIT_BIG_ENDIAN: return 4;
    case SAMPLE_FORMAT_32BIT_BIG_ENDIAN:
    case SAMPLE_FORMAT_AM824: return 5;
    case SAMPLE_FORMAT_INVALID:
    case SAMPLE_FORMAT_FLOAT: return kNoLayout;
  }
  return kNoLayout;
}

constexpr ULONG Footprint(SampleLayout layout) { return layout.Quadlet ? 4 : layout.Bytes; }

// The value as a signed integer of its width.
template <SampleLayout L>
inline LONG Load(const UCHAR* sample) {
  const UCHAR* p = sample + L.Offset;
  if constexpr (L.Bytes == 2) {
    USHORT value;
    memcpy(&value, p, sizeof value);
    if constexpr (L.BigEndian) value = __builtin_bswap16(value);
    return static_cast<SHORT>(value);
  } else if constexpr (L.Bytes == 3) {
    // One 16-bit and one 8-bit access rather than three byte accesses.
    USHORT pair;
    memcpy(&pair, p, sizeof pair);
    if constexpr (L.BigEndian) return static_cast<LONG>(static_cast<SHORT>(__builtin_bswap16(pair))) * 256 | p[2];
    return static_cast<LONG>(static_cast<signed char>(p[2])) * 65536 | pair;
  } else {
    ULONG value;
    memcpy(&value, p, sizeof value);
    if constexpr (L.BigEndian) value = __builtin_bswap32(value);
    return static_cast<LONG>(value);
  }
}

// Stores the low bytes of the value: a value past the width wraps.
template <SampleLayout L>
inline void Store(UCHAR* sample, LONG value) {
  UCHAR* p = sample + L.Offset;
  const auto bits = static_cast<ULONG>(value);
  if constexpr (L.Bytes == 2) {
    USHORT low = static_cast<USHORT>(bits);
    if constexpr (L.BigEndian) low = __builtin_bswap16(low);
    memcpy(p, &low, sizeof low);
  } else if constexpr (L.Bytes == 3) {
    if constexpr (L.BigEndian) {
      const USHORT pair = __builtin_bswap16(static_cast<USHORT>(bits >> 8));
      memcpy(p, &pair, sizeof pair);
      p[2] = static_cast<UCHAR>(bits);
    } else {
      const USHORT pair = static_cast<USHORT>(bits);
      memcpy(p, &pair, sizeof pair);
      p[2] = static_cast<UCHAR>(bits >> 16);
    }
  } else {
    ULONG word = bits;
    if constexpr (L.BigEndian) word = __builtin_bswap32(word);
    memcpy(p, &word, sizeof word);
  }
}

// Left-justifies a value of FromBytes and takes ToBytes from the top: truncates or zero-fills.
template <ULONG FromBytes, ULONG ToBytes>
inline LONG Rescale(LONG value) {
  if constexpr (FromBytes >= ToBytes) {
    return value >> (8 * (FromBytes - ToBytes));
  } else {
    return static_cast<LONG>(static_cast<ULONG>(value) << (8 * (ToBytes - FromBytes)));
  }
}

template <ULONG Bytes>
inline LONGLONG Saturate(LONGLONG value) {
  constexpr LONGLONG high = (1LL << (8 * Bytes - 1)) - 1;
  constexpr LONGLONG low = -high - 1;
  return value > high ? high : value < low ? low : value;
}

// The sum of two values of the width, limited to it, in 32-bit arithmetic: for full 32-bit values an
// overflow shows as a sum whose sign differs from both operands'.
template <ULONG Bytes>
inline LONG SaturatingAdd(LONG a, LONG b) {
  if constexpr (Bytes == 4) {
    const ULONG sum = static_cast<ULONG>(a) + static_cast<ULONG>(b);
    const bool overflow = static_cast<LONG>((static_cast<ULONG>(a) ^ sum) & (static_cast<ULONG>(b) ^ sum)) < 0;
    return overflow ? static_cast<LONG>(static_cast<ULONG>(a >> 31) ^ 0x7FFFFFFFu) : static_cast<LONG>(sum);
  } else {
    constexpr LONG high = (1 << (8 * Bytes - 1)) - 1;
    const LONG sum = a + b;
    return sum > high ? high : sum < -high - 1 ? -high - 1 : sum;
  }
}

// Runs `convert(in, out)` once per frame. Four frames per turn keep the loads and stores of
// neighbouring frames independent, so the core overlaps them; this is the hot loop of every period.
template <typename Convert>
inline void ForEachFrame(const void* source, ULONG sourceStride, void* destination, ULONG destinationStride,
                         SIZE_T frames, Convert convert) {
  auto* in = static_cast<const UCHAR*>(source);
  auto* out = static_cast<UCHAR*>(destination);
  const SIZE_T inStep = sourceStride;
  const SIZE_T outStep = destinationStride;
  for (; frames >= 4; frames -= 4, in += 4 * inStep, out += 4 * outStep) {
    convert(in, out);
    convert(in + inStep, out + outStep);
    convert(in + 2 * inStep, out + 2 * outStep);
    convert(in + 3 * inStep, out + 3 * outStep);
  }
  for (; frames != 0; --frames, in += inStep, out += outStep) convert(in, out);
}

// What a plain converter does to the bytes. Pairs whose operations coincide share one converter:
// only the source bytes that reach the destination are named, and an overwrite that merely
// permutes bytes into a big-endian destination is the mirrored little-endian one.
struct PlainOperation {
  SampleLayout Source;
  SampleLayout Destination;
  bool Mix;
  bool Wrap;       // plain mixing among the big-endian formats wraps
  bool KeepLabel;  // plain mixing of a 16- or 24-bit big-endian source into a quadlet

  constexpr bool operator==(const PlainOperation&) const = default;
};

constexpr PlainOperation PlainOperationOf(SampleLayout source, SampleLayout destination, bool mix) {
  if (!mix && source.Quadlet && destination.Quadlet) return {kLittleEndian32, kLittleEndian32, false, false, false};
  const bool wrap = mix && source.BigEndian && destination.BigEndian;
  const bool keepLabel = mix && destination.Quadlet && source.BigEndian && !source.Quadlet;
  SampleLayout reach = source;
  reach.Quadlet = false;
  if (source.Bytes > destination.Bytes) {
    if (!source.BigEndian) reach.Offset = static_cast<UCHAR>(source.Offset + source.Bytes - destination.Bytes);
    reach.Bytes = destination.Bytes;
  }
  if (!mix && reach.Bytes == destination.Bytes && !destination.Quadlet && destination.BigEndian) {
    reach.BigEndian = !reach.BigEndian;
    destination.BigEndian = false;
  }
  return {reach, destination, mix, wrap, keepLabel};
}

// One sample of a plain converter.
template <PlainOperation Op>
struct PlainSample {
  static constexpr SampleLayout S = Op.Source;
  static constexpr SampleLayout D = Op.Destination;

  void operator()(const UCHAR* in, UCHAR* out) const {
    const LONG value = Rescale<S.Bytes, D.Bytes>(Load<S>(in));
    if constexpr (Op.Mix) {
      const LONGLONG sum = static_cast<LONGLONG>(value) + Load<D>(out);
      Store<D>(out, static_cast<LONG>(Op.Wrap ? sum : Saturate<D.Bytes>(sum)));
    } else {
      Store<D>(out, value);
    }
    if constexpr (D.Quadlet && !Op.KeepLabel) out[0] = AM824_AUDIO_LABEL;
  }
};

// One sample of a gain converter. Gains below unity, the usual fader and mixer settings, need one
// product that always fits 64 bits. From unity on the product is taken in two halves: a single
// signed 64-bit product would wrap for loud samples (0x7FFF at 1.5 would mix in as -16386 instead
// of clipping).
template <SampleLayout S, SampleLayout D, bool Mix, bool FromUnity>
struct ScaledSample {
  LONGLONG GainHigh;
  LONGLONG GainLow;

  void operator()(const UCHAR* in, UCHAR* out) const {
    const LONGLONG justified = Rescale<S.Bytes, 4>(Load<S>(in));
    if constexpr (!FromUnity) {
      // Below unity the rounded product fits 32 bits. It is taken from the unsigned product of the
      // sample's bits, less the gain for a negative sample (two's complement), in arithmetic that
      // vectorises: an unsigned widening multiply, and 32-bit steps after it.
      const auto bits = static_cast<ULONG>(justified);
      const auto gain = static_cast<ULONG>(GainLow);
      const auto high = static_cast<ULONG>((static_cast<ULONGLONG>(bits) * gain + 0x80000000ULL) >> 32);
      const auto scaled = static_cast<LONG>(high - (justified < 0 ? gain : 0));
      const LONG value = scaled >> (8 * (4 - D.Bytes));
      if constexpr (Mix) {
        Store<D>(out, SaturatingAdd<D.Bytes>(value, Load<D>(out)));
      } else {
        Store<D>(out, value);
      }
      if constexpr (D.Quadlet) out[0] = AM824_AUDIO_LABEL;
      return;
    }
    // Rounded half up at 32-bit precision.
    LONGLONG scaled = (justified * GainLow + 0x80000000LL) >> 32;
    if constexpr (FromUnity) scaled += justified * GainHigh;
    const LONGLONG value = scaled >> (8 * (4 - D.Bytes));
    if constexpr (Mix && FromUnity) {
      // Limiting the value first keeps the sum in range without changing its saturated result.
      Store<D>(out, static_cast<LONG>(Saturate<D.Bytes>(Saturate<5>(value) + Load<D>(out))));
    } else if constexpr (Mix) {
      Store<D>(out, static_cast<LONG>(Saturate<D.Bytes>(value + Load<D>(out))));
    } else {
      Store<D>(out, static_cast<LONG>(value));  // wraps at the destination width
    }
    if constexpr (D.Quadlet) out[0] = AM824_AUDIO_LABEL;
  }
};

// Runs `convert` over `channels` adjacent samples (InStep and OutStep bytes apart) of every frame.
// When the run is the whole frame on both sides, the frames are one contiguous span of samples,
// walked by a single loop with constant steps that the compiler vectorises; otherwise each frame's
// span is such a loop. Packed 24-bit samples do not vectorise: their spans take ForEachFrame's
// unrolled walk instead.
template <ULONG InStep, ULONG OutStep, typename Convert>
inline void ForEachSpan(const void* source, ULONG sourceStride, void* destination, ULONG destinationStride,
                        ULONG frames, ULONG channels, Convert convert) {
  constexpr bool kPacked = InStep == 3 || OutStep == 3;
  if (channels == 1) return ForEachFrame(source, sourceStride, destination, destinationStride, frames, convert);
  auto* in = static_cast<const UCHAR*>(source);
  auto* out = static_cast<UCHAR*>(destination);
  const SIZE_T samples = static_cast<SIZE_T>(frames) * channels;
  if (sourceStride == channels * InStep && destinationStride == channels * OutStep) {
    if constexpr (kPacked) return ForEachFrame(in, InStep, out, OutStep, samples, convert);
    for (SIZE_T k = 0; k < samples; ++k) convert(in + k * InStep, out + k * OutStep);
    return;
  }
  if constexpr (kPacked) {
    for (ULONG c = 0; c < channels; ++c) {
      ForEachFrame(in + c * InStep, sourceStride, out + c * OutStep, destinationStride, frames, convert);
    }
    return;
  }
  for (; frames != 0; --frames, in += sourceStride, out += destinationStride) {
    for (ULONG c = 0; c < channels; ++c) convert(in + c * InStep, out + c * OutStep);
  }
}

template <PlainOperation Op>
LONG ConvertPlain(const void* source, ULONG sourceStride, void* destination, ULONG destinationStride, ULONG frames) {
  ForEachFrame(source, sourceStride, destination, destinationStride, frames, PlainSample<Op>{});
  return 0;
}

// The whole-frame kernels take 16 samples a step: the loop's own work and the stores' address
// arithmetic then weigh little against the stores, which bound them as they bound a copy. Where the
// two widths allow it (16 and 32 bits), one index counts up to zero and addresses both sides, scaled
// for the wider one: a step then costs one add and one branch besides its loads and stores, which
// keeps the front end ahead of them (three pointer and counter updates cost a quarter of the speed).

inline __m128i Load128(const UCHAR* in) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)); }
inline void Store128(UCHAR* out, __m128i value) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), value); }

// Whole frames of 16-bit samples widened to 32 bits (SSE2): each sample becomes the high half of its
// 32-bit word, as PlainSample's rescale does.
void Widen16To32(const UCHAR* in, UCHAR* out, SIZE_T samples) {
  const __m128i zero = _mm_setzero_si128();
  const SIZE_T steps = samples / 16;
  in += steps * 32;
  out += steps * 64;
  for (auto i = -static_cast<ptrdiff_t>(steps * 32); i != 0; i += 32) {
    const __m128i first = Load128(in + i);
    const __m128i second = Load128(in + i + 16);
    Store128(out + 2 * i, _mm_unpacklo_epi16(zero, first));
    Store128(out + 2 * i + 16, _mm_unpackhi_epi16(zero, first));
    Store128(out + 2 * i + 32, _mm_unpacklo_epi16(zero, second));
    Store128(out + 2 * i + 48, _mm_unpackhi_epi16(zero, second));
  }
  constexpr PlainSample<PlainOperationOf(kLittleEndian16, kLittleEndian32, false)> widen{};
  for (samples %= 16; samples != 0; --samples, in += 2, out += 4) widen(in, out);
}

// Whole frames of 32-bit samples truncated to their high 16 bits (SSE2). The arithmetic shift leaves
// values in 16-bit range, so the saturating pack only packs. The loads bound this kernel: it reads
// twice the bytes it writes.
void Narrow32To16(const UCHAR* in, UCHAR* out, SIZE_T samples) {
  const SIZE_T steps = samples / 16;
  in += steps * 64;
  out += steps * 32;
  for (auto i = -static_cast<ptrdiff_t>(steps * 32); i != 0; i += 32) {
    const __m128i a = _mm_srai_epi32(Load128(in + 2 * i), 16);
    const __m128i b = _mm_srai_epi32(Load128(in + 2 * i + 16), 16);
    const __m128i c = _mm_srai_epi32(Load128(in + 2 * i + 32), 16);
    const __m128i d = _mm_srai_epi32(Load128(in + 2 * i + 48), 16);
    Store128(out + i, _mm_packs_epi32(a, b));
    Store128(out + i + 16, _mm_packs_epi32(c, d));
  }
  constexpr PlainSample<PlainOperationOf(kLittleEndian32, kLittleEndian16, false)> narrow{};
  for (samples %= 16; samples != 0; --samples, in += 4, out += 2) narrow(in, out);
}

// Whole frames of packed 24-bit samples widened to 32 bits (SSSE3), four per shuffle. Each load takes
// 16 bytes for its 12 (shuffle units, not loads, bound these kernels, so overlapping loads beat
// realigning one vector into the next); the last reads 4 bytes past the 16 samples, so a step runs
// while 18 remain and the loads stay inside the source. The loop ends on the source pointer: no
// counter of its own.
void Widen24To32(const UCHAR* in, UCHAR* out, SIZE_T samples) {
  const __m128i spread = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
  const SIZE_T steps = samples >= 18 ? (samples - 2) / 16 : 0;
  for (const UCHAR* end = in + steps * 48; in != end; in += 48, out += 64) {
    Store128(out, _mm_shuffle_epi8(Load128(in), spread));
    Store128(out + 16, _mm_shuffle_epi8(Load128(in + 12), spread));
    Store128(out + 32, _mm_shuffle_epi8(Load128(in + 24), spread));
    Store128(out + 48, _mm_shuffle_epi8(Load128(in + 36), spread));
  }
  constexpr PlainSample<PlainOperationOf(kLittleEndian24, kLittleEndian32, false)> widen{};
  for (samples -= steps * 16; samples != 0; --samples, in += 3, out += 4) widen(in, out);
}

// Whole frames of 32-bit samples truncated to packed 24 bits (SSSE3), four per shuffle. Each store
// writes 16 bytes for its 12; the 4 extra belong to the next samples, which the next store (or the
// tail) writes, so a step runs while 18 remain and the stores stay inside the destination.
void Narrow32To24(const UCHAR* in, UCHAR* out, SIZE_T samples) {
  const __m128i gather = _mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1);
  const SIZE_T steps = samples >= 18 ? (samples - 2) / 16 : 0;
  for (const UCHAR* end = in + steps * 64; in != end; in += 64, out += 48) {
    Store128(out, _mm_shuffle_epi8(Load128(in), gather));
    Store128(out + 12, _mm_shuffle_epi8(Load128(in + 16), gather));
    Store128(out + 24, _mm_shuffle_epi8(Load128(in + 32), gather));
    Store128(out + 36, _mm_shuffle_epi8(Load128(in + 48), gather));
  }
  constexpr PlainSample<PlainOperationOf(kLittleEndian32, kLittleEndian24, false)> narrow{};
  for (samples -= steps * 16; samples != 0; --samples, in += 4, out += 3) narrow(in, out);
}

// One channel of packed 24-bit samples copied between a device segment and a client's mono buffer:
// a four-byte load per sample, and where the destination is packed a four-byte store, whose extra
// byte belongs to the next sample and is written with it. The last frame moves exactly, so nothing
// past the run is read or written.
void Copy24(const UCHAR* in, ULONG sourceStride, UCHAR* out, ULONG destinationStride, ULONG frames) {
  if (destinationStride == 3) {
    for (; frames > 1; --frames, in += sourceStride, out += 3) memcpy(out, in, 4);
  } else {
    for (; frames > 1; --frames, in += sourceStride, out += destinationStride) {
      ULONG word;
      memcpy(&word, in, sizeof word);
      const auto low = static_cast<USHORT>(word);
      memcpy(out, &low, sizeof low);
      out[2] = static_cast<UCHAR>(word >> 16);
    }
  }
  memcpy(out, in, 3);
}

template <SampleLayout S, SampleLayout D, bool Mix>
LONG ConvertPlainFrames(const void* source, ULONG sourceStride, void* destination, ULONG destinationStride,
                        ULONG frames, ULONG channels) {
  constexpr bool kWiden = !Mix && S == kLittleEndian16 && D == kLittleEndian32;
  constexpr bool kNarrow = !Mix && S == kLittleEndian32 && D == kLittleEndian16;
  constexpr bool kUnpack = !Mix && S == kLittleEndian24 && D == kLittleEndian32;
  constexpr bool kPack = !Mix && S == kLittleEndian32 && D == kLittleEndian24;
  if constexpr (PlainOperationOf(S, D, Mix) == PlainOperationOf(kLittleEndian24, kLittleEndian24, false)) {
    if (channels == 1) {
      Copy24(static_cast<const UCHAR*>(source), sourceStride, static_cast<UCHAR*>(destination), destinationStride,
             frames);
      return 0;
    }
  }
  if constexpr (kWiden || kNarrow || kUnpack || kPack) {
    if (sourceStride == channels * S.Bytes && destinationStride == channels * D.Bytes) {
      const SIZE_T samples = static_cast<SIZE_T>(frames) * channels;
      const auto* in = static_cast<const UCHAR*>(source);
      auto* out = static_cast<UCHAR*>(destination);
      if constexpr (kWiden) {
        Widen16To32(in, out, samples);
      } else if constexpr (kNarrow) {
        Narrow32To16(in, out, samples);
      } else if constexpr (kUnpack) {
        Widen24To32(in, out, samples);
      } else {
        Narrow32To24(in, out, samples);
      }
      return 0;
    }
  }
  ForEachSpan<Footprint(S), Footprint(D)>(source, sourceStride, destination, destinationStride, frames, channels,
                                          PlainSample<PlainOperationOf(S, D, Mix)>{});
  return 0;
}

// Clears `channels` adjacent samples of Width bytes in every frame.
template <ULONG Width>
void ClearSpans(void* destination, ULONG stride, ULONG frames, ULONG channels) {
  auto* out = static_cast<UCHAR*>(destination);
  if (stride == channels * Width) {
    memset(out, 0, static_cast<SIZE_T>(frames) * stride);
    return;
  }
  for (; frames != 0; --frames, out += stride) memset(out, 0, static_cast<SIZE_T>(channels) * Width);
}

// The gain converter over `channels` adjacent channels: one for a single channel.
template <SampleLayout S, SampleLayout D, bool Mix>
LONG ConvertGainFrames(const void* source, ULONG sourceStride, void* destination, ULONG destinationStride,
                       ULONG frames, ULONG channels, SampleGain gain) {
  if (gain == SAMPLE_GAIN_SILENCE) {
    if constexpr (!Mix) ClearSpans<Footprint(D)>(destination, destinationStride, frames, channels);
    return 0;
  }
  const auto high = static_cast<LONGLONG>(gain >> 32);
  const auto low = static_cast<LONGLONG>(gain & 0xFFFFFFFF);
  if (gain < SAMPLE_GAIN_UNITY) {
    ForEachSpan<Footprint(S), Footprint(D)>(source, sourceStride, destination, destinationStride, frames, channels,
                                            ScaledSample<S, D, Mix, false>{high, low});
  } else {
    ForEachSpan<Footprint(S), Footprint(D)>(source, sourceStride, destination, destinationStride, frames, channels,
                                            ScaledSample<S, D, Mix, true>{high, low});
  }
  return 0;
}

template <SampleLayout S, SampleLayout D, bool Mix>
LONG ConvertWithGain(const void* source, ULONG sourceStride, void* destination, ULONG destinationStride, ULONG frames,
                     SampleGain gain) {
  return ConvertGainFrames<S, D, Mix>(source, sourceStride, destination, destinationStride, frames, 1, gain);
}

// The low Bytes bytes of a value, sign-extended: what a store at that width and a load give back.
template <ULONG Bytes>
inline LONG Wrapped(LONGLONG value) {
  constexpr int kShift = 32 - 8 * static_cast<int>(Bytes);
  return static_cast<LONG>(static_cast<ULONG>(value) << kShift) >> kShift;
}

// One destination channel's cells (at least two), frame by frame: the sample is loaded once, each
// cell's mix applied in turn at the destination width, and stored once. Saturated values lie inside
// the width and wrapped ones are sign-extended, so keeping the sum between cells equals storing and
// reloading it as one converter call per cell does.
template <SampleLayout S, SampleLayout D>
void MixColumn(const UCHAR* in, ULONG sourceStride, UCHAR* out, ULONG destinationStride, ULONG frames,
               const MixCell* cells, ULONG count) {
  constexpr PlainOperation kPlain = PlainOperationOf(S, D, true);
  constexpr int kShift = 8 * (4 - static_cast<int>(D.Bytes));
  bool label = false;
  for (ULONG k = 0; k < count; ++k) label = label || cells[k].Gain != SAMPLE_GAIN_UNITY || !kPlain.KeepLabel;
  for (; frames != 0; --frames, in += sourceStride, out += destinationStride) {
    LONG value = Load<D>(out);
    for (ULONG k = 0; k < count; ++k) {
      const LONGLONG justified = Rescale<S.Bytes, 4>(Load<S>(in + cells[k].SourceOffset));
      const SampleGain gain = cells[k].Gain;
      if (gain == SAMPLE_GAIN_UNITY) {
        const LONGLONG sum = (justified >> kShift) + value;
        value = kPlain.Wrap ? Wrapped<D.Bytes>(sum) : static_cast<LONG>(Saturate<D.Bytes>(sum));
      } else {
        // ScaledSample's product in one form for every gain: below unity its high half is 0.
        const auto high = static_cast<LONGLONG>(gain >> 32);
        const auto low = static_cast<LONGLONG>(gain & 0xFFFFFFFF);
        const LONGLONG scaled = ((justified * low + 0x80000000LL) >> 32) + justified * high;
        value = static_cast<LONG>(Saturate<D.Bytes>(Saturate<5>(scaled >> kShift) + value));
      }
    }
    Store<D>(out, value);
    if constexpr (D.Quadlet) {
      if (label) out[0] = AM824_AUDIO_LABEL;
    }
  }
}

// Column by column: a column of one cell (identity rows, a single send) takes the pair's mix
// converter itself; a column of several takes them all in one pass.
template <SampleLayout S, SampleLayout D>
LONG MixCells(const void* source, ULONG sourceStride, void* destination, ULONG destinationStride, ULONG frames,
              const MixCell* cells, ULONG count) {
  const auto* in = static_cast<const UCHAR*>(source);
  auto* out = static_cast<UCHAR*>(destination);
  for (ULONG k = 0; k < count;) {
    ULONG end = k + 1;
    while (end < count && cells[end].DestinationOffset == cells[k].DestinationOffset) ++end;
    const UCHAR* from = in + cells[k].SourceOffset;
    UCHAR* to = out + cells[k].DestinationOffset;
    if (end - k > 1) {
      MixColumn<S, D>(in, sourceStride, to, destinationStride, frames, cells + k, end - k);
    } else if (cells[k].Gain == SAMPLE_GAIN_UNITY) {
      ConvertPlain<PlainOperationOf(S, D, true)>(from, sourceStride, to, destinationStride, frames);
    } else {
      ConvertWithGain<S, D, true>(from, sourceStride, to, destinationStride, frames, cells[k].Gain);
    }
    k = end;
  }
  return 0;
}

// Four adjacent little-endian samples of Bytes bytes each, left-justified in 32-bit lanes; reads
// only their bytes, so the last samples of a buffer need no slack behind them.
template <ULONG Bytes>
inline __m128i LoadFourJustified(const UCHAR* in) {
  const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
  if constexpr (Bytes == 2) {
    return _mm_unpacklo_epi16(_mm_setzero_si128(), low);
  } else if constexpr (Bytes == 3) {
    int tail;
    memcpy(&tail, in + 8, sizeof tail);
    const __m128i spread = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    return _mm_shuffle_epi8(_mm_insert_epi32(low, tail, 2), spread);
  } else {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  }
}

// The magnitude of a left-justified sample: s XOR (s >> 31).
inline ULONG Magnitude(LONG justified) { return static_cast<ULONG>(justified ^ (justified >> 31)); }

// Little-endian channels go four to a vector of running maxima (SSE4.1's unsigned max), the channels
// left over and the other layouts one at a time. Each vector or channel walks the frames with its
// maximum in a register, so the maxima of successive frames form no chain through memory.
template <SampleLayout L>
void MeasureRunPeaks(const void* samples, ULONG stride, ULONG frames, ULONG channels, ULONG* peaks) {
  constexpr ULONG kWidth = Footprint(L);
  const ULONG vectors = L.BigEndian ? 0 : channels / 4;
  const auto* base = static_cast<const UCHAR*>(samples);
  for (ULONG v = 0; v < vectors; ++v) {
    auto* peak = reinterpret_cast<__m128i*>(peaks + 4 * v);
    __m128i highest = _mm_loadu_si128(peak);
    const UCHAR* in = base + static_cast<SIZE_T>(4 * v) * kWidth;
    for (ULONG f = frames; f != 0; --f, in += stride) {
      const __m128i justified = LoadFourJustified<L.Bytes>(in);
      highest = _mm_max_epu32(highest, _mm_xor_si128(justified, _mm_srai_epi32(justified, 31)));
    }
    _mm_storeu_si128(peak, highest);
  }
  for (ULONG k = 4 * vectors; k < channels; ++k) {
    ULONG highest = peaks[k];
    const UCHAR* in = base + static_cast<SIZE_T>(k) * kWidth;
    for (ULONG f = frames; f != 0; --f, in += stride) {
      const ULONG magnitude = Magnitude(Rescale<L.Bytes, 4>(Load<L>(in)));
      highest = magnitude > highest ? magnitude : highest;
    }
    peaks[k] = highest;
  }
}

constexpr std::array<PeakMeter, kLayoutCount> kPeakMeters{
    &MeasureRunPeaks<kLittleEndian16>, &MeasureRunPeaks<kLittleEndian24>, &MeasureRunPeaks<kLittleEndian32>,
    &MeasureRunPeaks<kBigEndian16>,    &MeasureRunPeaks<kBigEndian24>,    &MeasureRunPeaks<kQuadlet>};

// Tables indexed by (source layout x 6 + destination layout) x 2 + mix.
constexpr size_t kPairCount = kLayoutCount * kLayoutCount * 2;

constexpr size_t TableIndex(size_t source, size_t destination, bool mix) {
  return (source * kLayoutCount + destination) * 2 + (mix ? 1 : 0);
}

template <size_t... I>
constexpr std::array<SampleConverter, kPairCount> MakePlainTable(std::index_sequence<I...>) {
  return {{&ConvertPlain<PlainOperationOf(kLayouts[I / (2 * kLayoutCount)], kLayouts[I / 2 % kLayoutCount],
                                          I % 2 != 0)>...}};
}

template <size_t... I>
constexpr std::array<GainSampleConverter, kPairCount> MakeGainTable(std::index_sequence<I...>) {
  return {{&ConvertWithGain<kLayouts[I / (2 * kLayoutCount)], kLayouts[I / 2 % kLayoutCount], I % 2 != 0>...}};
}

template <size_t... I>
constexpr std::array<FrameConverter, kPairCount> MakeFrameTable(std::index_sequence<I...>) {
  return {{&ConvertPlainFrames<kLayouts[I / (2 * kLayoutCount)], kLayouts[I / 2 % kLayoutCount], I % 2 != 0>...}};
}

template <size_t... I>
constexpr std::array<GainFrameConverter, kPairCount> MakeGainFrameTable(std::index_sequence<I...>) {
  return {{&ConvertGainFrames<kLayouts[I / (2 * kLayoutCount)], kLayouts[I / 2 % kLayoutCount], I % 2 != 0>...}};
}

template <size_t... I>
constexpr std::array<MatrixMixer, kLayoutCount * kLayoutCount> MakeMixerTable(std::index_sequence<I...>) {
  return {{&MixCells<kLayouts[I / kLayoutCount], kLayouts[I % kLayoutCount]>...}};
}

constexpr auto kPlainConverters = MakePlainTable(std::make_index_sequence<kPairCount>());
constexpr auto kGainConverters = MakeGainTable(std::make_index_sequence<kPairCount>());
constexpr auto kFrameConverters = MakeFrameTable(std::make_index_sequence<kPairCount>());
constexpr auto kGainFrameConverters = MakeGainFrameTable(std::make_index_sequence<kPairCount>());
constexpr auto kMatrixMixers = MakeMixerTable(std::make_index_sequence<kLayoutCount * kLayoutCount>());

template <typename Converter>
Converter Select(const std::array<Converter, kPairCount>& table, SampleFormat source, SampleFormat destination,
                 ULONG mix) {
  const size_t from = LayoutIndex(source);
  const size_t to = LayoutIndex(destination);
  if (from == kNoLayout || to == kNoLayout) return nullptr;
  return table[TableIndex(from, to, (mix & 0xFF) != 0)];
}

}  // namespace

namespace {

// Four adjacent samples of Width bytes (4, or packed 3) as four 32-bit lanes; a 24-bit load takes 16
// bytes for its 12 and spreads them with one shuffle.
template <ULONG Width>
inline __m128i LoadFourSamples(const UCHAR* in) {
  const __m128i loaded = Load128(in);
  if constexpr (Width == 4) return loaded;
  return _mm_shuffle_epi8(loaded, _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
}

inline __m128i PackFour24(__m128i lanes) {
  return _mm_shuffle_epi8(lanes, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
}

// Stores four lanes as four adjacent samples; a 24-bit store writes 16 bytes for its 12, the last 4
// for whatever comes next to write over.
template <ULONG Width>
inline void StoreFourSamplesOver(UCHAR* out, __m128i lanes) {
  if constexpr (Width == 4) {
    Store128(out, lanes);
  } else {
    Store128(out, PackFour24(lanes));
  }
}

// The same, writing exactly the samples' bytes (8 and 4 for 24-bit ones).
template <ULONG Width>
inline void StoreFourSamples(UCHAR* out, __m128i lanes) {
  if constexpr (Width == 4) {
    Store128(out, lanes);
  } else {
    const __m128i packed = PackFour24(lanes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
    const int last = _mm_extract_epi32(packed, 2);
    memcpy(out + 8, &last, sizeof last);
  }
}

// The four rows' lane k become row k.
inline void Transpose(__m128i rows[4]) {
  const __m128i low01 = _mm_unpacklo_epi32(rows[0], rows[1]);
  const __m128i low23 = _mm_unpacklo_epi32(rows[2], rows[3]);
  const __m128i high01 = _mm_unpackhi_epi32(rows[0], rows[1]);
  const __m128i high23 = _mm_unpackhi_epi32(rows[2], rows[3]);
  rows[0] = _mm_unpacklo_epi64(low01, low23);
  rows[1] = _mm_unpackhi_epi64(low01, low23);
  rows[2] = _mm_unpacklo_epi64(high01, high23);
  rows[3] = _mm_unpackhi_epi64(high01, high23);
}

// Frames a four-frame step needs: 24-bit loads and stores of 16 bytes for 12 reach into the samples
// of the next frame (of the interleaved buffer) and the next two (of a mono one), which must exist.
template <ULONG Width>
constexpr ULONG kFramesPerStep = Width == 4 ? 4 : 6;

// Four frames per transpose; each frame's four samples load (and each channel's four store) as a
// vector. The frames left take one copy per sample.
template <ULONG Width>
void ScatterFour(const void* interleaved, ULONG stride, void* const* monos, ULONG frames) {
  const auto* in = static_cast<const UCHAR*>(interleaved);
  UCHAR* out[4] = {static_cast<UCHAR*>(monos[0]), static_cast<UCHAR*>(monos[1]), static_cast<UCHAR*>(monos[2]),
                   static_cast<UCHAR*>(monos[3])};
  const SIZE_T step = stride;
  SIZE_T at = 0;
  for (; frames >= kFramesPerStep<Width>; frames -= 4, in += 4 * step, at += 4 * Width) {
    __m128i rows[4] = {LoadFourSamples<Width>(in), LoadFourSamples<Width>(in + step),
                       LoadFourSamples<Width>(in + 2 * step), LoadFourSamples<Width>(in + 3 * step)};
    Transpose(rows);
    StoreFourSamplesOver<Width>(out[0] + at, rows[0]);
    StoreFourSamplesOver<Width>(out[1] + at, rows[1]);
    StoreFourSamplesOver<Width>(out[2] + at, rows[2]);
    StoreFourSamplesOver<Width>(out[3] + at, rows[3]);
  }
  for (; frames != 0; --frames, in += step, at += Width) {
    for (ULONG k = 0; k < 4; ++k) memcpy(out[k] + at, in + Width * k, Width);
  }
}

template <ULONG Width>
void GatherFour(const void* const* monos, void* interleaved, ULONG stride, ULONG frames) {
  const UCHAR* in[4] = {static_cast<const UCHAR*>(monos[0]), static_cast<const UCHAR*>(monos[1]),
                        static_cast<const UCHAR*>(monos[2]), static_cast<const UCHAR*>(monos[3])};
  auto* out = static_cast<UCHAR*>(interleaved);
  const SIZE_T step = stride;
  SIZE_T at = 0;
  for (; frames >= kFramesPerStep<Width>; frames -= 4, out += 4 * step, at += 4 * Width) {
    __m128i rows[4] = {LoadFourSamples<Width>(in[0] + at), LoadFourSamples<Width>(in[1] + at),
                       LoadFourSamples<Width>(in[2] + at), LoadFourSamples<Width>(in[3] + at)};
    Transpose(rows);
    StoreFourSamples<Width>(out, rows[0]);
    StoreFourSamples<Width>(out + step, rows[1]);
    StoreFourSamples<Width>(out + 2 * step, rows[2]);
    StoreFourSamples<Width>(out + 3 * step, rows[3]);
  }
  for (; frames != 0; --frames, out += step, at += Width) {
    for (ULONG k = 0; k < 4; ++k) memcpy(out + Width * k, in[k] + at, Width);
  }
}

}  // namespace

void ScatterFour32(const void* interleaved, ULONG stride, void* const* monos, ULONG frames) {
  ScatterFour<4>(interleaved, stride, monos, frames);
}

void GatherFour32(const void* const* monos, void* interleaved, ULONG stride, ULONG frames) {
  GatherFour<4>(monos, interleaved, stride, frames);
}

void ScatterFour24(const void* interleaved, ULONG stride, void* const* monos, ULONG frames) {
  ScatterFour<3>(interleaved, stride, monos, frames);
}

void GatherFour24(const void* const* monos, void* interleaved, ULONG stride, ULONG frames) {
  GatherFour<3>(monos, interleaved, stride, frames);
}

template <ULONG Width>
LONG ClearSamples(void* destination, ULONG stride, ULONG frames) {
  auto* out = static_cast<UCHAR*>(destination);
  if (stride == Width) {
    memset(out, 0, static_cast<SIZE_T>(frames) * Width);
    return 0;
  }
  for (; frames != 0; --frames, out += stride) memset(out, 0, Width);
  return 0;
}

template LONG ClearSamples<2>(void*, ULONG, ULONG);
template LONG ClearSamples<3>(void*, ULONG, ULONG);
template LONG ClearSamples<4>(void*, ULONG, ULONG);

SampleConverter SelectSampleConverter(SampleFormat source, SampleFormat destination, ULONG mix) {
  return Select(kPlainConverters, source, destination, mix);
}

GainSampleConverter SelectGainSampleConverter(SampleFormat source, SampleFormat destination, ULONG mix) {
  return Select(kGainConverters, source, destination, mix);
}

FrameConverter SelectFrameConverter(SampleFormat source, SampleFormat destination, ULONG mix) {
  return Select(kFrameConverters, source, destination, mix);
}

GainFrameConverter SelectGainFrameConverter(SampleFormat source, SampleFormat destination, ULONG mix) {
  return Select(kGainFrameConverters, source, destination, mix);
}

MatrixMixer SelectMatrixMixer(SampleFormat source, SampleFormat destination) {
  const size_t from = LayoutIndex(source);
  const size_t to = LayoutIndex(destination);
  if (from == kNoLayout || to == kNoLayout) return nullptr;
  return kMatrixMixers[from * kLayoutCount + to];
}

PeakMeter SelectPeakMeter(SampleFormat format) {
  const size_t layout = LayoutIndex(format);
  return layout == kNoLayout ? nullptr : kPeakMeters[layout];
}
