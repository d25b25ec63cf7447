// The width of handles on the wire to KestrelUsb, fixed by the build: the 64-bit driver sends 8-byte
// handles, the 32-bit one 4-byte handles in the first half of the same 8-byte slot.
#pragma once

#include <cstring>

#include "Platform/Base/Types.h"

namespace KestrelAsio {

inline constexpr size_t WireHandleBytes = KESTREL_ASIO_WIRE_BITS / 8;
static_assert(WireHandleBytes == 4 || WireHandleBytes == 8);

// An 8-byte slot holding a handle as this build sends it.
inline void WriteWireHandle(BYTE (&slot)[8], HANDLE handle) {
  const ULONGLONG value = reinterpret_cast<ULONG_PTR>(handle);
  std::memset(slot, 0, sizeof(slot));
  std::memcpy(slot, &value, WireHandleBytes);
}

}  // namespace KestrelAsio
