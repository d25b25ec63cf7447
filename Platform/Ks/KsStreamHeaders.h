// How KS takes in the KSSTREAM_HEADERs of a stream request before any of it reaches a pin: the
// header array is checked as a whole, then every frame's buffer is probed and locked in the
// request's mode and mapped at a system address. A request refused here touches nothing: no page
// stays locked and nothing is written to the caller.
//
// Refused with STATUS_INVALID_PARAMETER: no headers, a size that is not a whole number of headers,
// a header whose Size is not sizeof(KSSTREAM_HEADER), a write whose DataUsed exceeds FrameExtent,
// a buffer with a FrameExtent but no Data, a buffer that wraps the address space. Refused with
// STATUS_NOT_SUPPORTED: a 32-bit caller (its headers are not thunked). Refused with
// STATUS_ACCESS_VIOLATION: a buffer the probe does not accept (unmapped, kernel memory for a user
// request, read-only for a read). A frame with FrameExtent 0 has no buffer (Data null for the pin).
#pragma once

#include "Platform/Kernel/Mdl.h"
#include "Platform/Ks/KsStreaming.h"

#include <vector>

namespace Platform::Ks {

struct LockedFrame {
  KSSTREAM_HEADER Header;  // the kernel copy; Data is the system address, or null without a buffer
  PMDL Mdl;                // null without a buffer
};

// Checks `size` bytes of headers at `headers` (already readable by the caller) and locks their
// buffers for `read` (the pin writes into them) or a write. On success `frames` holds one locked
// frame per header; on failure it is empty. Passive level.
NTSTATUS LockStreamFrames(const void* headers, ULONG size, bool read, KPROCESSOR_MODE mode, bool caller32Bit,
                          std::vector<LockedFrame>* frames);
// Unlocks and frees the MDLs of `frames` and empties it. Up to DISPATCH_LEVEL.
void ReleaseStreamFrames(std::vector<LockedFrame>* frames);

}  // namespace Platform::Ks
