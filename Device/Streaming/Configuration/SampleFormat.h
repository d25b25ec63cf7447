// The sample formats every part of KestrelUsb speaks, and the fixed-point gain the converters take.
#pragma once

#include "Platform/Base/Types.h"

// Bytes per sample are always the low two bits plus one; the routing layer counts bytes with that.
enum SampleFormat : ULONG {
  SAMPLE_FORMAT_INVALID = 0x00000000,
  SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN = 0x80000001,
  SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN = 0x80000002,
  SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN = 0x80000003,
  SAMPLE_FORMAT_FLOAT = 0x82000003,  // reported for IEEE-float interfaces; no converter takes it
  SAMPLE_FORMAT_16BIT_BIG_ENDIAN = 0xC0000001,
  SAMPLE_FORMAT_24BIT_BIG_ENDIAN = 0xC0000002,
  // The two quadlet formats: byte 0 is a label, bytes 1 to 3 a 24-bit sample, high byte first.
  SAMPLE_FORMAT_32BIT_BIG_ENDIAN = 0xC0000003,
  SAMPLE_FORMAT_AM824 = 0xC1000003,
};

constexpr ULONG BytesPerSample(SampleFormat format) { return (static_cast<ULONG>(format) & 3) + 1; }

// The enumerator's name; any other value is "UNKNOWN_SAMPLE_FORMAT".
constexpr const char* SampleFormatName(SampleFormat format) {
  switch (format) {
    case SAMPLE_FORMAT_INVALID: return "SAMPLE_FORMAT_INVALID";
    case SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN: return "SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN";
    case SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN: return "SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN";
    case SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN: return "SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN";
    case SAMPLE_FORMAT_FLOAT: return "SAMPLE_FORMAT_FLOAT";
    case SAMPLE_FORMAT_16BIT_BIG_ENDIAN: return "SAMPLE_FORMAT_16BIT_BIG_ENDIAN";
    case SAMPLE_FORMAT_24BIT_BIG_ENDIAN: return "SAMPLE_FORMAT_24BIT_BIG_ENDIAN";
    case SAMPLE_FORMAT_32BIT_BIG_ENDIAN: return "SAMPLE_FORMAT_32BIT_BIG_ENDIAN";
    case SAMPLE_FORMAT_AM824: return "SAMPLE_FORMAT_AM824";
  }
  return "UNKNOWN_SAMPLE_FORMAT";
}

// Unsigned fixed point with 32 fraction bits. Values above unity are legal and not limited.
using SampleGain = ULONGLONG;
inline constexpr SampleGain SAMPLE_GAIN_UNITY = 0x100000000ULL;
inline constexpr SampleGain SAMPLE_GAIN_SILENCE = 0;

// The label a converter writes into byte 0 of a quadlet: AM824's label for a plain audio sample.
inline constexpr UCHAR AM824_AUDIO_LABEL = 0x40;
