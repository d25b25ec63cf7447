/*
 * Locks and maps the caller's ASIO buffer halves into system space, and lets them go again. Map
 * walks both halves of every channel slot. For each slot, LockHalf builds an MDL, probes it for
 * write in the request's mode and maps it cached. A failure at any step undoes only the steps
 * already taken, so that slot ends null with nothing held. Release unlocks and frees each held MDL
 * and clears every address; IsMapped reports whether any MDL is still held.
 */
#include "Device/Streaming/KernelStreaming/AsioHostBuffers.h"

namespace {

// The half locked and mapped, or null with nothing held.
PMDL LockHalf(PVOID pointer, ULONG bytes, KPROCESSOR_MODE mode, PVOID* address) {
  *address = nullptr;
  if (pointer == nullptr) return nullptr;
  PMDL mdl = IoAllocateMdl(pointer, bytes, FALSE, FALSE, nullptr);
  if (mdl == nullptr) return nullptr;
  if (!NT_SUCCESS(MmProbeAndLockPages(mdl, mode, IoWriteAccess))) {
    IoFreeMdl(mdl);
    return nullptr;
  }
  // The pages are mapped in kernel mode whatever the request's mode, so the address returned is a
  // system address.
  PVOID mapped = MmMapLockedPagesSpecifyCache(mdl, KernelMode, MmCached, nullptr, FALSE, NormalPagePriority);
  if (mapped == nullptr) {
    MmUnlockPages(mdl);
    IoFreeMdl(mdl);
    return nullptr;
  }
  *address = mapped;
  return mdl;
}

}  // namespace

void AsioHostBuffers::Map(const AsioBufferTable& table, KPROCESSOR_MODE mode) {
  for (ULONG half = 0; half < 2; ++half) {
    for (ULONG channel = 0; channel < AsioMaxChannels; ++channel) {
      mdls_[half][channel] =
          LockHalf(table.Channels[channel].Half[half], table.BytesPerHalf, mode, &addresses_[half][channel]);
    }
  }
}

void AsioHostBuffers::Release() {
  for (ULONG half = 0; half < 2; ++half) {
    for (ULONG channel = 0; channel < AsioMaxChannels; ++channel) {
      addresses_[half][channel] = nullptr;
      PMDL mdl = mdls_[half][channel];
      if (mdl == nullptr) continue;
      mdls_[half][channel] = nullptr;
      MmUnlockPages(mdl);
      IoFreeMdl(mdl);
    }
  }
}

bool AsioHostBuffers::IsMapped() const {
  for (const auto& side : mdls_) {
    for (PMDL mdl : side) {
      if (mdl != nullptr) return true;
    }
  }
  return false;
}
