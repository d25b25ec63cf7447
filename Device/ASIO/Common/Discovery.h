// What the driver reads from the device-control library and the registry, all outside input: the
// device records of a search, the entries of a value list, and the control-filter paths stored as
// "LastPath". Pure functions, so tests and fuzz targets call them directly.
#pragma once

#include <string_view>
#include <vector>

#include "Device/ASIO/Common/Qdci.h"
#include "Device/Streaming/KernelStreaming/AsioRecords.h"
#include "Device/Streaming/KernelStreaming/ControlProperties.h"
#include "Platform/Asio/Asio.h"

namespace KestrelAsio {

// Walks records laid end to end in a block, each starting with its u32 total length (little-endian).
// Stops at a length below 4 (which would not advance) and at a record that runs past the block.
class RecordWalk {
 public:
  RecordWalk(const void* block, ULONG size) : block_(static_cast<const BYTE*>(block)), size_(size) {}
  // The next record; false at the end.
  bool Next(const BYTE*& record, ULONG& length);
  // The offset after the last record read.
  ULONG Offset() const { return offset_; }

 private:
  const BYTE* block_;
  ULONG size_;
  ULONG offset_ = 0;
};

// The device ids of a search result: an array value longer than 4 bytes whose block holds
// serialised device records; a record shorter than a variant header gives no id and is passed
// over. Empty for anything else.
std::vector<QDCI::VariantBase> DeviceIdsOf(const QDCI::VariantBase& result);

// Answers of ReadParamEntry.
inline constexpr LONG EntryRead = 0;
inline constexpr LONG EntryMissing = -4;
inline constexpr LONG EntryMalformed = -7;

// Entry `index` of a value list: an array value longer than 4 bytes holding exactly three records
// end to end: the value, the parameter id (an integer) and the extra value. EntryMissing past the
// list, EntryMalformed for any other entry (the outputs are then not to be used).
LONG ReadParamEntry(const QDCI::VariantBase& list, ULONG index, QDCI::VariantBase& value, LONG& id,
                    QDCI::VariantBase& extra);

// The device table's slots; devices found beyond them are ignored.
inline constexpr ULONG MaxDevices = 4;
// Host channels per direction (channel maps and buffer lists).
inline constexpr ULONG MaxHostChannels = 128;
// Channels per direction one device may bring.
inline constexpr ULONG MaxDeviceChannels = 32;
static_assert(MaxDevices * MaxDeviceChannels <= MaxHostChannels);

// Whether a device's descriptor can be served: at least one channel, and no direction beyond
// MaxDeviceChannels (the counts come from the device).
bool IsUsableDescriptor(const DeviceDescriptor& descriptor);

// The entries a device's clock-source list really holds: its count, which comes from the device,
// cut to the list's 12 entries (0 for a count that reads as negative).
LONG ClockSourceCount(const AsioClockSourceList& list);

// Whether a "LastPath" names the control filter's interface: an interface path ("\\?\...") whose
// last component is the control filter's reference GUID in braces, shorter than PathCapacity.
bool IsControlFilterPath(std::string_view path);

}  // namespace KestrelAsio
