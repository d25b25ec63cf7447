/*
 * Checks a caller's array of KSSTREAM_HEADERs and pins each frame's buffer in memory.
 * LockStreamFrames copies the headers once and runs CheckHeader on every copy before any page is
 * locked. It then builds one LockedFrame per header through LockFrame. If a lock fails partway,
 * ReleaseStreamFrames undoes the frames already taken, so the output ends empty.
 */
#include "Platform/Ks/KsStreamHeaders.h"

#include "Platform/Kernel/Irql.h"

#include <cstdint>
#include <cstring>

namespace Platform::Ks {

namespace {

NTSTATUS CheckHeader(const KSSTREAM_HEADER& header, bool read) {
  if (header.Size != sizeof(KSSTREAM_HEADER)) return STATUS_INVALID_PARAMETER;
  // A read's DataUsed is not checked because LockFrame sets it to 0; only a write brings data that
  // must fit in FrameExtent.
  if (!read && header.DataUsed > header.FrameExtent) return STATUS_INVALID_PARAMETER;
  if (header.FrameExtent == 0) return STATUS_SUCCESS;
  const auto start = reinterpret_cast<uintptr_t>(header.Data);
  if (start == 0) return STATUS_INVALID_PARAMETER;
  // Rejects a buffer whose end would pass the top of the address space, for example Data near
  // UINTPTR_MAX with a FrameExtent of 0x2000.
  if (start > UINTPTR_MAX - header.FrameExtent) return STATUS_INVALID_PARAMETER;
  return STATUS_SUCCESS;
}

NTSTATUS LockFrame(KSSTREAM_HEADER header, bool read, KPROCESSOR_MODE mode, LockedFrame* frame) {
  *frame = LockedFrame{header, nullptr};
  // A read frame starts with no data; the pin sets DataUsed as it fills the frame.
  if (read) frame->Header.DataUsed = 0;
  if (header.FrameExtent == 0) {
    frame->Header.Data = nullptr;
    return STATUS_SUCCESS;
  }
  PMDL mdl = IoAllocateMdl(header.Data, header.FrameExtent, FALSE, FALSE, nullptr);
  if (mdl == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  // A read means the pin writes into the caller's pages, so they are probed for write access. The
  // probe runs in the request's mode, so a user request cannot name kernel memory.
  NTSTATUS status = MmProbeAndLockPages(mdl, mode, read ? IoWriteAccess : IoReadAccess);
  if (!NT_SUCCESS(status)) {
    IoFreeMdl(mdl);
    return status;
  }
  // The kernel-mode mapping gives the pin an address for the buffer that does not depend on the
  // caller's process.
  PVOID system = MmMapLockedPagesSpecifyCache(mdl, KernelMode, MmCached, nullptr, FALSE, NormalPagePriority);
  if (system == nullptr) {
    MmUnlockPages(mdl);
    IoFreeMdl(mdl);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  frame->Header.Data = system;
  frame->Mdl = mdl;
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS LockStreamFrames(const void* headers, ULONG size, bool read, KPROCESSOR_MODE mode, bool caller32Bit,
                          std::vector<LockedFrame>* frames) {
  Platform::Kernel::RequireIrqlAtMost(PASSIVE_LEVEL, "LockStreamFrames");
  frames->clear();
  if (caller32Bit) return STATUS_NOT_SUPPORTED;
  if (headers == nullptr || size == 0 || size % sizeof(KSSTREAM_HEADER) != 0) return STATUS_INVALID_PARAMETER;
  const ULONG count = size / sizeof(KSSTREAM_HEADER);
  // Checks and locks both work on this one copy, never on the caller's memory again.
  std::vector<KSSTREAM_HEADER> copies(count);
  std::memcpy(copies.data(), headers, size);
  for (const KSSTREAM_HEADER& header : copies) {
    NTSTATUS status = CheckHeader(header, read);
    if (!NT_SUCCESS(status)) return status;
  }
  frames->reserve(count);
  for (const KSSTREAM_HEADER& header : copies) {
    LockedFrame frame;
    NTSTATUS status = LockFrame(header, read, mode, &frame);
    if (!NT_SUCCESS(status)) {
      // Undoes the frames pushed so far, so a failed call leaves nothing locked.
      ReleaseStreamFrames(frames);
      return status;
    }
    frames->push_back(frame);
  }
  return STATUS_SUCCESS;
}

void ReleaseStreamFrames(std::vector<LockedFrame>* frames) {
  for (LockedFrame& frame : *frames) {
    if (frame.Mdl == nullptr) continue;
    MmUnlockPages(frame.Mdl);
    IoFreeMdl(frame.Mdl);
  }
  frames->clear();
}

}  // namespace Platform::Ks
