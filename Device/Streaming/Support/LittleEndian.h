// Multi-byte fields of USB descriptors, class-request answers and registry data are little-endian
// and may sit at any alignment: they are read a byte at a time.
#pragma once

#include "Platform/Base/Types.h"

inline USHORT ReadLittleEndian16(const UCHAR* bytes) { return static_cast<USHORT>(bytes[0] | bytes[1] << 8); }

inline ULONG ReadLittleEndian24(const UCHAR* bytes) {
  return static_cast<ULONG>(bytes[0]) | static_cast<ULONG>(bytes[1]) << 8 | static_cast<ULONG>(bytes[2]) << 16;
}

inline ULONG ReadLittleEndian32(const UCHAR* bytes) {
  return ReadLittleEndian24(bytes) | static_cast<ULONG>(bytes[3]) << 24;
}
