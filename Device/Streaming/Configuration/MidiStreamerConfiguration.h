// The MIDI ports the device offers: capture ports (real ones, then spy ports that mirror the render
// ports) and render ports, each with a name and a group id, render ports also with a byte-rate
// limit. Ports with a negative group id are hidden from the MIDI filters and serve the control
// clients only. The 56-byte data block travels by value to the engine, the port manager and the
// MIDI client registry, under the same copy-on-publish rule as the audio record.
#pragma once

#include "Device/Streaming/Configuration/RecordArrays.h"
#include "Device/Streaming/Support/PoolObject.h"
#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"

#include <cstddef>

struct MidiConfigurationBlock {
  ULONG ConfigurationID;  // 0xFFFFFFFF when empty
  ULONG NumCapturePorts;
  PWSTR* CapturePortNames;
  LONG* CapturePortGroupIDs;
  ULONG HasSpyPorts;  // 0 or 1; spy ports are the last NumRenderPorts capture ports
  ULONG NumRenderPorts;
  PWSTR* RenderPortNames;
  LONG* RenderPortGroupIDs;
  ULONG* RenderPortMaxBytesPerSec;  // 0: unlimited
};
static_assert(sizeof(MidiConfigurationBlock) == 56);
static_assert(offsetof(MidiConfigurationBlock, CapturePortNames) == 8);
static_assert(offsetof(MidiConfigurationBlock, HasSpyPorts) == 24);
static_assert(offsetof(MidiConfigurationBlock, RenderPortNames) == 32);
static_assert(offsetof(MidiConfigurationBlock, RenderPortMaxBytesPerSec) == 48);

class MidiStreamerConfiguration : public PoolObject {
 public:
  // Arrays are non-paged pool with this tag.
  static constexpr ULONG ArrayTag = ConfigurationArrayTag;

  MidiStreamerConfiguration();
  virtual ~MidiStreamerConfiguration();
  MidiStreamerConfiguration(const MidiStreamerConfiguration&) = delete;
  MidiStreamerConfiguration& operator=(const MidiStreamerConfiguration&) = delete;

  // The block, to read in place. A component that keeps a copy takes it with CopyBlock.
  const MidiConfigurationBlock& Block() const { return data_.Current(); }
  // Hands out a copy of the block; its arrays stay valid and unchanged while this record lives.
  void CopyBlock(MidiConfigurationBlock* copy);

  // Copies the names; render port i gets group id i + 1 and no byte-rate limit.
  NTSTATUS SetRenderPorts(ULONG count, const PCWSTR* names);
  // Each copies min(count, ports) values and answers how many.
  ULONG SetRenderGroupIds(ULONG count, const LONG* values);
  ULONG SetRenderMaxBytesPerSec(ULONG count, const ULONG* values);
  ULONG SetCaptureGroupIds(ULONG count, const LONG* values);
  // realCount named ports, then spyCount spy ports. Spy names are spyNames when spyCount equals
  // the render port count, else the render port names (a spy port past them gets an empty name) and
  // the answer is STATUS_INVALID_PARAMETER. Group ids: real port j 100 + j, spy port k
  // -(200 + realCount + k); a real port named like the render port of its index takes that port's.
  NTSTATUS SetCapturePorts(ULONG realCount, const PCWSTR* names, ULONG spyCount, const PCWSTR* spyNames);
  // Negates each listed port's positive group id; an index past the ports makes the answer
  // STATUS_INVALID_PARAMETER while the others are still hidden.
  NTSTATUS HideRenderPorts(ULONG count, const ULONG* indexes);
  NTSTATUS HideCapturePorts(ULONG count, const ULONG* indexes);

  void SetConfigurationId(ULONG id);
  // Back to the empty values; arrays a copy may point to are retired, not freed.
  void Clear();

  // Debug output of the record as MIDI configuration `index`.
  void Dump(ULONG index) const;

 private:
  template <typename T>
  ULONG CopyPortValues(T* MidiConfigurationBlock::*field, ULONG ports, ULONG count, const T* values);
  NTSTATUS HidePorts(LONG* MidiConfigurationBlock::*field, ULONG ports, ULONG count, const ULONG* indexes);
  void ReleaseAll();

  PublishedBlock<MidiConfigurationBlock> data_;
};

// The content of two blocks, arrays compared by value; the ConfigurationIDs do not count.
bool SameMidiConfiguration(const MidiConfigurationBlock& a, const MidiConfigurationBlock& b);
