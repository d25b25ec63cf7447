// A per-sample reference of the sample converters, written straight from their rules with wide
// integers, for the tests that compare the real converters and routing against it byte for byte.
#pragma once

#include "Device/Streaming/Configuration/SampleFormat.h"

#include <array>
#include <cstdint>
#include <vector>

namespace SampleReference {

using Bytes = std::vector<uint8_t>;
using Wide = __int128;

// How each format sits in memory, as the reference below reads and writes it.
struct FormatInfo {
  SampleFormat format;
  int footprint;  // bytes the sample occupies
  int bits;       // bits of the value
  bool bigEndian;
  bool quadlet;  // byte 0 is a label
};

inline constexpr std::array<FormatInfo, 7> kFormats{{
    {SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 2, 16, false, false},
    {SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 3, 24, false, false},
    {SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, 4, 32, false, false},
    {SAMPLE_FORMAT_16BIT_BIG_ENDIAN, 2, 16, true, false},
    {SAMPLE_FORMAT_24BIT_BIG_ENDIAN, 3, 24, true, false},
    {SAMPLE_FORMAT_32BIT_BIG_ENDIAN, 4, 24, true, true},
    {SAMPLE_FORMAT_AM824, 4, 24, true, true},
}};

inline Wide Power2(int bits) { return static_cast<Wide>(1) << bits; }

inline Wide FloorDivide(Wide value, int shift) {
  const Wide divisor = Power2(shift);
  Wide quotient = value / divisor;
  if (value % divisor != 0 && value < 0) --quotient;
  return quotient;
}

// The value modulo 2^bits, as a signed number of that width.
inline Wide Wrap(Wide value, int bits) {
  Wide low = value % Power2(bits);
  if (low < 0) low += Power2(bits);
  return low >= Power2(bits - 1) ? low - Power2(bits) : low;
}

inline Wide Clamp(Wide value, int bits) {
  const Wide high = Power2(bits - 1) - 1;
  const Wide low = -Power2(bits - 1);
  return value > high ? high : value < low ? low : value;
}

// The value bytes, most significant first.
inline std::vector<int> ValueBytes(const FormatInfo& f) {
  std::vector<int> order;
  const int first = f.quadlet ? 1 : 0;
  const int count = f.bits / 8;
  for (int i = 0; i < count; ++i) order.push_back(f.bigEndian ? first + i : first + count - 1 - i);
  return order;
}

inline Wide ReadValue(const uint8_t* sample, const FormatInfo& f) {
  Wide value = 0;
  for (int index : ValueBytes(f)) value = value * 256 + sample[index];
  return Wrap(value, f.bits);
}

inline void WriteValue(uint8_t* sample, const FormatInfo& f, Wide value) {
  Wide bits = Wrap(value, f.bits);
  if (bits < 0) bits += Power2(f.bits);
  const auto order = ValueBytes(f);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    sample[*it] = static_cast<uint8_t>(bits % 256);
    bits /= 256;
  }
}

inline bool IsBigEndianFamily(const FormatInfo& f) { return f.bigEndian; }

// Plain conversion of one sample, straight from the rules.
inline void ReferencePlain(const uint8_t* in, const FormatInfo& s, uint8_t* out, const FormatInfo& d, bool mix) {
  const Wide justified = ReadValue(in, s) * Power2(32 - s.bits);
  const Wide value = FloorDivide(justified, 32 - d.bits);
  if (!mix) {
    if (s.quadlet && d.quadlet) {
      for (int i = 0; i < 4; ++i) out[i] = in[i];
      return;
    }
    WriteValue(out, d, value);
    if (d.quadlet) out[0] = 0x40;
    return;
  }
  const Wide sum = value + ReadValue(out, d);
  const bool wraps = IsBigEndianFamily(s) && IsBigEndianFamily(d);
  WriteValue(out, d, wraps ? sum : Clamp(sum, d.bits));
  const bool keepsLabel = IsBigEndianFamily(s) && !s.quadlet;
  if (d.quadlet && !keepsLabel) out[0] = 0x40;
}

inline void ReferenceGain(const uint8_t* in, const FormatInfo& s, uint8_t* out, const FormatInfo& d, bool mix,
                          uint64_t gain) {
  if (gain == 0) {
    if (!mix) {
      for (int i = 0; i < d.footprint; ++i) out[i] = 0;
    }
    return;
  }
  const Wide justified = ReadValue(in, s) * Power2(32 - s.bits);
  const Wide rounded = FloorDivide(justified * static_cast<Wide>(gain) + Power2(31), 32);
  const Wide value = FloorDivide(rounded, 32 - d.bits);
  WriteValue(out, d, mix ? Clamp(value + ReadValue(out, d), d.bits) : value);
  if (d.quadlet) out[0] = 0x40;
}

// The reference's description of a format.
inline const FormatInfo& InfoOf(SampleFormat format) {
  for (const auto& f : kFormats) {
    if (f.format == format) return f;
  }
  return kFormats[0];
}

}  // namespace SampleReference
