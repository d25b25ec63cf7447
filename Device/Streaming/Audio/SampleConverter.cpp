#include "Device/Streaming/Audio/SampleConverter.h"

#include <array>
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

// Runs `convert(in, out)` once per frame. Four frames per turn keep the loads and stores of
// neighbouring frames independent, so the core overlaps them; this is the hot loop of every period.
template <typename Convert>
inline void ForEachFrame(const void* source, ULONG sourceStride, void* destination, ULONG destinationStride,
                         ULONG frames, Convert convert) {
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

template <PlainOperation Op>
LONG ConvertPlain(const void* source, ULONG sourceStride, void* destination, ULONG destinationStride, ULONG frames) {
  static constexpr SampleLayout S = Op.Source;
  static constexpr SampleLayout D = Op.Destination;
  ForEachFrame(source, sourceStride, destination, destinationStride, frames, [](const UCHAR* in, UCHAR* out) {
    const LONG value = Rescale<S.Bytes, D.Bytes>(Load<S>(in));
    if constexpr (Op.Mix) {
      const LONGLONG sum = static_cast<LONGLONG>(value) + Load<D>(out);
      Store<D>(out, static_cast<LONG>(Op.Wrap ? sum : Saturate<D.Bytes>(sum)));
    } else {
      Store<D>(out, value);
    }
    if constexpr (D.Quadlet && !Op.KeepLabel) out[0] = AM824_AUDIO_LABEL;
  });
  return 0;
}

// Gains below unity, the usual fader and mixer settings, need one product that always fits 64
// bits. From unity on the product is taken in two halves: a single signed 64-bit product would wrap
// for loud samples (0x7FFF at 1.5 would mix in as -16386 instead of clipping).
template <SampleLayout S, SampleLayout D, bool Mix, bool FromUnity>
inline void ScaleFrames(const void* source, ULONG sourceStride, void* destination, ULONG destinationStride,
                        ULONG frames, SampleGain gain) {
  const auto gainHigh = static_cast<LONGLONG>(gain >> 32);
  const auto gainLow = static_cast<LONGLONG>(gain & 0xFFFFFFFF);
  ForEachFrame(source, sourceStride, destination, destinationStride, frames, [=](const UCHAR* in, UCHAR* out) {
    const LONGLONG justified = Rescale<S.Bytes, 4>(Load<S>(in));
    // Rounded half up at 32-bit precision.
    LONGLONG scaled = (justified * gainLow + 0x80000000LL) >> 32;
    if constexpr (FromUnity) scaled += justified * gainHigh;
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
  });
}

template <SampleLayout S, SampleLayout D, bool Mix>
LONG ConvertWithGain(const void* source, ULONG sourceStride, void* destination, ULONG destinationStride, ULONG frames,
                     SampleGain gain) {
  if (gain == SAMPLE_GAIN_SILENCE) {
    if constexpr (Mix) return 0;
    return ClearSamples<Footprint(D)>(destination, destinationStride, frames);
  }
  if (gain < SAMPLE_GAIN_UNITY) {
    ScaleFrames<S, D, Mix, false>(source, sourceStride, destination, destinationStride, frames, gain);
  } else {
    ScaleFrames<S, D, Mix, true>(source, sourceStride, destination, destinationStride, frames, gain);
  }
  return 0;
}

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

constexpr auto kPlainConverters = MakePlainTable(std::make_index_sequence<kPairCount>());
constexpr auto kGainConverters = MakeGainTable(std::make_index_sequence<kPairCount>());

template <typename Converter>
Converter Select(const std::array<Converter, kPairCount>& table, SampleFormat source, SampleFormat destination,
                 ULONG mix) {
  const size_t from = LayoutIndex(source);
  const size_t to = LayoutIndex(destination);
  if (from == kNoLayout || to == kNoLayout) return nullptr;
  return table[TableIndex(from, to, (mix & 0xFF) != 0)];
}

}  // namespace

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
