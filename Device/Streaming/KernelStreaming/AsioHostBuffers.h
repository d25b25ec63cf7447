// One side (input or output) of an ASIO client's host buffers: the halves a table names, each
// locked and mapped into system space, and let go together. The table's pointers are the caller's:
// each half is probed in the request's mode for its whole size and for write, so anything that is
// not the caller's own writable memory (null, unmapped, partly unmapped, read-only, kernel) is left
// unmapped.
#pragma once

#include "Device/Streaming/KernelStreaming/AsioRecords.h"
#include "Platform/Kernel/Mdl.h"

class AsioHostBuffers {
 public:
  AsioHostBuffers() = default;
  ~AsioHostBuffers() { Release(); }
  AsioHostBuffers(const AsioHostBuffers&) = delete;
  AsioHostBuffers& operator=(const AsioHostBuffers&) = delete;

  // Locks and maps every half of `table` that can be had; the others stay null. Passive level.
  // Requires nothing mapped (IsMapped false).
  void Map(const AsioBufferTable& table, KPROCESSOR_MODE mode);
  // Unmaps, unlocks and frees every half. Up to DISPATCH_LEVEL.
  void Release();

  // Some half is mapped.
  bool IsMapped() const;
  // The system address of `channel`'s `half`, null when it has no buffer.
  PVOID Address(ULONG half, ULONG channel) const { return addresses_[half][channel]; }

 private:
  PMDL mdls_[2][AsioMaxChannels] = {};
  PVOID addresses_[2][AsioMaxChannels] = {};
};
