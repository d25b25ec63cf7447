/*
 * Implements the MIDI streamer record, whose block lists capture and render ports with names and
 * group ids, plus a byte-rate limit for each render port. The port-list setters stage new arrays
 * and change the block only when every allocation succeeds, then set the count and call Revise.
 * SetCapturePorts reads the current render names and ids, so render ports set after it are not
 * reflected in the capture list. Group-id, limit and hide calls write into existing arrays through
 * Writable and leave port counts alone.
 */
#include "Device/Streaming/Configuration/MidiStreamerConfiguration.h"

#include "Platform/Kernel/Debug.h"

#include <cstring>

namespace {

// Real capture ports count their group ids from here; spy ports count down from the negative of
// the second base plus the real port count.
constexpr LONG kCaptureGroupBase = 100;
constexpr LONGLONG kSpyGroupBase = 200;

// Zero fill gives no ports, null arrays and no spy ports; only the ID gets a non-zero empty value.
MidiConfigurationBlock EmptyBlock() {
  MidiConfigurationBlock block;
  memset(&block, 0, sizeof block);
  block.ConfigurationID = EMPTY_CONFIGURATION_ID;
  return block;
}

}  // namespace

// Counts are compared before the arrays they size, and && stops early; ConfigurationID is not
// compared.
bool SameMidiConfiguration(const MidiConfigurationBlock& a, const MidiConfigurationBlock& b) {
  return a.NumCapturePorts == b.NumCapturePorts &&
         SameStrings(a.CapturePortNames, b.CapturePortNames, a.NumCapturePorts) &&
         SameElements(a.CapturePortGroupIDs, b.CapturePortGroupIDs, a.NumCapturePorts) &&
         a.HasSpyPorts == b.HasSpyPorts && a.NumRenderPorts == b.NumRenderPorts &&
         SameStrings(a.RenderPortNames, b.RenderPortNames, a.NumRenderPorts) &&
         SameElements(a.RenderPortGroupIDs, b.RenderPortGroupIDs, a.NumRenderPorts) &&
         SameElements(a.RenderPortMaxBytesPerSec, b.RenderPortMaxBytesPerSec, a.NumRenderPorts);
}

MidiStreamerConfiguration::MidiStreamerConfiguration() : data_(ArrayTag, EmptyBlock(), SameMidiConfiguration) {}

MidiStreamerConfiguration::~MidiStreamerConfiguration() { ReleaseAll(); }

void MidiStreamerConfiguration::CopyBlock(MidiConfigurationBlock* copy) { data_.CopyOut(copy); }

// The fill functions give port k group id k + 1 (ports 0, 1, 2 get 1, 2, 3) and limit 0, which
// Dump prints as Unlimited. All three arrays are staged before any is installed.
NTSTATUS MidiStreamerConfiguration::SetRenderPorts(ULONG count, const PCWSTR* names) {
  if (count != 0 && names == nullptr) return STATUS_INVALID_PARAMETER;
  const MidiConfigurationBlock& block = Block();
  RecordArrays& arrays = data_.Arrays();
  bool failed = false;
  PWSTR* newNames = arrays.StageStrings(
      block.RenderPortNames, block.NumRenderPorts, count, [&](ULONGLONG k) { return names[k]; }, failed);
  LONG* newGroups = arrays.Stage(
      block.RenderPortGroupIDs, block.NumRenderPorts, count, [](ULONGLONG k) { return static_cast<LONG>(k + 1); },
      failed);
  ULONG* newLimits = arrays.Stage(
      block.RenderPortMaxBytesPerSec, block.NumRenderPorts, count, [](ULONGLONG) { return ULONG{0}; }, failed);
  // Every staged array is handed back, and the block is left unchanged.
  if (failed) {
    arrays.Unstage(newNames, block.RenderPortNames);
    arrays.Unstage(newGroups, block.RenderPortGroupIDs);
    arrays.Unstage(newLimits, block.RenderPortMaxBytesPerSec);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  data_.Replace(&MidiConfigurationBlock::RenderPortNames, newNames);
  data_.Replace(&MidiConfigurationBlock::RenderPortGroupIDs, newGroups);
  data_.Replace(&MidiConfigurationBlock::RenderPortMaxBytesPerSec, newLimits);
  data_.Edit().NumRenderPorts = count;
  data_.Revise();
  return STATUS_SUCCESS;
}

// Copies min(count, ports) values and returns that number; values past ports are ignored. Four
// ports and six values copy 4. No ports, null values or a failed Writable return 0.
template <typename T>
ULONG MidiStreamerConfiguration::CopyPortValues(T* MidiConfigurationBlock::*field, ULONG ports, ULONG count,
                                                const T* values) {
  const ULONG copied = count < ports ? count : ports;
  if (copied == 0 || values == nullptr) return 0;
  // Equal values report the count without writing or revising.
  if (SameElements(Block().*field, values, copied)) return copied;
  T* stored = data_.Writable(field, ports);
  if (stored == nullptr) return 0;
  for (ULONG i = 0; i < copied; ++i) stored[i] = values[i];
  data_.Revise();
  return copied;
}

ULONG MidiStreamerConfiguration::SetRenderGroupIds(ULONG count, const LONG* values) {
  return CopyPortValues(&MidiConfigurationBlock::RenderPortGroupIDs, Block().NumRenderPorts, count, values);
}

ULONG MidiStreamerConfiguration::SetRenderMaxBytesPerSec(ULONG count, const ULONG* values) {
  return CopyPortValues(&MidiConfigurationBlock::RenderPortMaxBytesPerSec, Block().NumRenderPorts, count, values);
}

ULONG MidiStreamerConfiguration::SetCaptureGroupIds(ULONG count, const LONG* values) {
  return CopyPortValues(&MidiConfigurationBlock::CapturePortGroupIDs, Block().NumCapturePorts, count, values);
}

NTSTATUS MidiStreamerConfiguration::SetCapturePorts(ULONG realCount, const PCWSTR* names, ULONG spyCount,
                                                    const PCWSTR* spyNames) {
  if (realCount != 0 && names == nullptr) return STATUS_INVALID_PARAMETER;
  const ULONGLONG total = ULONGLONG{realCount} + spyCount;
  // The sum is taken in 64 bits so that a total above 32 bits is refused instead of wrapping.
  if (total > 0xFFFFFFFF) return STATUS_INVALID_PARAMETER;
  const MidiConfigurationBlock& block = Block();
  const ULONG renderPorts = block.NumRenderPorts;
  // The caller's spy names are used only when there is exactly one per render port; otherwise spy
  // port k takes render port k's name.
  const bool ownSpyNames = spyCount == renderPorts && spyNames != nullptr;

  auto nameAt = [&](ULONGLONG k) -> PCWSTR {
    if (k < realCount) return names[k];
    const ULONGLONG spy = k - realCount;
    if (ownSpyNames) return spyNames[spy];
    // A spy port past the render ports has nothing to mirror.
    return spy < renderPorts ? block.RenderPortNames[spy] : nullptr;
  };
  auto groupAt = [&](ULONGLONG k) -> LONG {
    // With 2 real ports, spy ports 0, 1 and 2 get -202, -203 and -204. A real port named like the
    // render port at its index reuses that render id; otherwise it gets 100 + index, for example
    // 101 for port 1.
    if (k >= realCount) return static_cast<LONG>(-(kSpyGroupBase + realCount + (k - realCount)));
    if (k < renderPorts && SameString(names[k], block.RenderPortNames[k])) return block.RenderPortGroupIDs[k];
    return static_cast<LONG>(kCaptureGroupBase + k);
  };

  RecordArrays& arrays = data_.Arrays();
  bool failed = false;
  PWSTR* newNames = arrays.StageStrings(block.CapturePortNames, block.NumCapturePorts, total, nameAt, failed);
  LONG* newGroups = arrays.Stage(block.CapturePortGroupIDs, block.NumCapturePorts, total, groupAt, failed);
  if (failed) {
    arrays.Unstage(newNames, block.CapturePortNames);
    arrays.Unstage(newGroups, block.CapturePortGroupIDs);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  data_.Replace(&MidiConfigurationBlock::CapturePortNames, newNames);
  data_.Replace(&MidiConfigurationBlock::CapturePortGroupIDs, newGroups);
  data_.Edit().NumCapturePorts = static_cast<ULONG>(total);
  data_.Edit().HasSpyPorts = spyCount > 0 ? 1 : 0;
  data_.Revise();
  // The ports are stored before this check, so a spy count that differs from the render port count
  // is kept but reported as STATUS_INVALID_PARAMETER.
  return spyCount > 0 && spyCount != renderPorts ? STATUS_INVALID_PARAMETER : STATUS_SUCCESS;
}

// A port is hidden by negating its positive group id, so 5 becomes -5. Ids of zero or below are
// skipped, so a repeated index does not flip back. Out-of-range indexes are skipped and reported
// once the rest are done.
NTSTATUS MidiStreamerConfiguration::HidePorts(LONG* MidiConfigurationBlock::*field, ULONG ports, ULONG count,
                                              const ULONG* indexes) {
  if (count != 0 && indexes == nullptr) return STATUS_INVALID_PARAMETER;
  NTSTATUS status = STATUS_SUCCESS;
  for (ULONG i = 0; i < count; ++i) {
    const ULONG port = indexes[i];
    if (port >= ports) {
      status = STATUS_INVALID_PARAMETER;
      continue;
    }
    if ((Block().*field)[port] <= 0) continue;
    LONG* groups = data_.Writable(field, ports);
    // A null result returns at once, before Revise.
    if (groups == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    groups[port] = -groups[port];
  }
  // Revise runs even when no id changed.
  data_.Revise();
  return status;
}

NTSTATUS MidiStreamerConfiguration::HideRenderPorts(ULONG count, const ULONG* indexes) {
  return HidePorts(&MidiConfigurationBlock::RenderPortGroupIDs, Block().NumRenderPorts, count, indexes);
}

NTSTATUS MidiStreamerConfiguration::HideCapturePorts(ULONG count, const ULONG* indexes) {
  return HidePorts(&MidiConfigurationBlock::CapturePortGroupIDs, Block().NumCapturePorts, count, indexes);
}

void MidiStreamerConfiguration::SetConfigurationId(ULONG id) {
  data_.Edit().ConfigurationID = id;
  data_.Revise();
}

// Counts and HasSpyPorts stay as they are until Clear assigns EmptyBlock.
void MidiStreamerConfiguration::ReleaseAll() {
  data_.Replace(&MidiConfigurationBlock::CapturePortNames, static_cast<PWSTR*>(nullptr));
  data_.Replace(&MidiConfigurationBlock::CapturePortGroupIDs, static_cast<LONG*>(nullptr));
  data_.Replace(&MidiConfigurationBlock::RenderPortNames, static_cast<PWSTR*>(nullptr));
  data_.Replace(&MidiConfigurationBlock::RenderPortGroupIDs, static_cast<LONG*>(nullptr));
  data_.Replace(&MidiConfigurationBlock::RenderPortMaxBytesPerSec, static_cast<ULONG*>(nullptr));
}

void MidiStreamerConfiguration::Clear() {
  ReleaseAll();
  data_.Edit() = EmptyBlock();
  data_.Revise();
}

void MidiStreamerConfiguration::Dump(ULONG index) const {
  const MidiConfigurationBlock& b = Block();
  DbgPrint("\n\nMidiStreamerConfiguration: %u\n", index);
  DbgPrint("ConfigurationID: %u\n", b.ConfigurationID);
  DbgPrint("HasSpyPorts: %s\n", b.HasSpyPorts != 0 ? "True" : "False");
  DbgPrint("NumCapturePorts: %u\n", b.NumCapturePorts);
  for (ULONG port = 0; port < b.NumCapturePorts; ++port) {
    DbgPrint("CapturePort %d FriendlyName: %ws\n", static_cast<int>(port), b.CapturePortNames[port]);
    DbgPrint("CapturePort %d GroupID: %d\n", static_cast<int>(port), b.CapturePortGroupIDs[port]);
  }
  DbgPrint("NumRenderPorts: %u\n", b.NumRenderPorts);
  for (ULONG port = 0; port < b.NumRenderPorts; ++port) {
    DbgPrint("RenderPort %d FriendlyName: %ws\n", static_cast<int>(port), b.RenderPortNames[port]);
    DbgPrint("RenderPort %d GroupID: %d\n", static_cast<int>(port), b.RenderPortGroupIDs[port]);
    // A limit of 0 is printed as Unlimited.
    if (b.RenderPortMaxBytesPerSec[port] == 0) {
      DbgPrint("RenderPort %d MaxBytesPerSec: Unlimited\n", static_cast<int>(port));
    } else {
      DbgPrint("RenderPort %d MaxBytesPerSec: %u\n", static_cast<int>(port), b.RenderPortMaxBytesPerSec[port]);
    }
  }
}
