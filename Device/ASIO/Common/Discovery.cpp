/*
 * Parses length-prefixed record blocks carried in library variants and checks counts and paths
 * read from the device or the registry before they are used. RecordWalk steps through a block one
 * record at a time. DeviceIdsOf and ReadParamEntry run it over the block of an array value.
 */
#include "Device/ASIO/Common/Discovery.h"

#include <algorithm>
#include <cstring>

#include "Device/ASIO/Common/DriverKey.h"

namespace KestrelAsio {

namespace {

constexpr ULONG LengthBytes = 4;
constexpr ULONG EntryValueCount = 3;

ULONG ReadLength(const BYTE* bytes) {
  // Little-endian: the bytes 10 00 00 00 give 16.
  return static_cast<ULONG>(bytes[0]) | static_cast<ULONG>(bytes[1]) << 8 | static_cast<ULONG>(bytes[2]) << 16 |
         static_cast<ULONG>(bytes[3]) << 24;
}

// The block of an array value longer than 4 bytes; null for anything else.
const void* ArrayBlock(const QDCI::VariantBase& value, ULONG& size) {
  size = 0;
  if (value.GetType() != QDCI::VariantBase::TypeArray) return nullptr;
  const void* block = value.GetData(size);
  return size > LengthBytes ? block : nullptr;
}

bool IsInteger(LONG type) {
  return (type >= QDCI::VariantBase::TypeInt8 && type <= QDCI::VariantBase::TypeUInt32) ||
         type == QDCI::VariantBase::TypeInt64 || type == QDCI::VariantBase::TypeUInt64;
}

}  // namespace

bool RecordWalk::Next(const BYTE*& record, ULONG& length) {
  if (size_ - offset_ < LengthBytes) return false;
  const ULONG total = ReadLength(block_ + offset_);
  if (total < LengthBytes || total > size_ - offset_) {
    // Jumping to the end makes every later call return false as well.
    offset_ = size_;
    return false;
  }
  record = block_ + offset_;
  length = total;
  // For a 20-byte block holding records of 8 and 12 bytes, offset_ goes 0, 8, 20.
  offset_ += total;
  return true;
}

std::vector<QDCI::VariantBase> DeviceIdsOf(const QDCI::VariantBase& result) {
  std::vector<QDCI::VariantBase> ids;
  ULONG size = 0;
  const void* block = ArrayBlock(result, size);
  if (block == nullptr) return ids;
  RecordWalk walk(block, size);
  const BYTE* record = nullptr;
  ULONG length = 0;
  while (walk.Next(record, length)) {
    // A record too short for a variant header is passed over without being deserialised, and the
    // walk goes on.
    if (length < QDCI::VariantBase::RecordHeaderSize) continue;
    QDCI::VariantBase id;
    if (id.Deserialize(record, length) == S_OK) ids.push_back(id);
  }
  return ids;
}

LONG ReadParamEntry(const QDCI::VariantBase& list, ULONG index, QDCI::VariantBase& value, LONG& id,
                    QDCI::VariantBase& extra) {
  // Running past the list gets its own code, so callers can tell the end of the list from a bad
  // entry.
  if (index >= list.GetArrayCount()) return EntryMissing;
  QDCI::VariantBase entry;
  if (list.GetArrayElement(index, entry) != 0) return EntryMalformed;
  ULONG size = 0;
  const void* block = ArrayBlock(entry, size);
  if (block == nullptr) return EntryMalformed;
  RecordWalk walk(block, size);
  QDCI::VariantBase parts[EntryValueCount];
  const BYTE* record = nullptr;
  ULONG length = 0;
  for (QDCI::VariantBase& part : parts) {
    if (!walk.Next(record, length) || part.Deserialize(record, length) != S_OK) return EntryMalformed;
  }
  // An offset equal to size means no bytes follow the third record. The id must have an integer
  // type before GetInt32 reads it.
  if (walk.Offset() != size || !IsInteger(parts[1].GetType())) return EntryMalformed;
  value = parts[0];
  id = parts[1].GetInt32();
  extra = parts[2];
  return EntryRead;
}

bool IsUsableDescriptor(const DeviceDescriptor& descriptor) {
  if (descriptor.InputCount == 0 && descriptor.OutputCount == 0) return false;
  return descriptor.InputCount <= MaxDeviceChannels && descriptor.OutputCount <= MaxDeviceChannels;
}

LONG ClockSourceCount(const AsioClockSourceList& list) {
  constexpr LONG Capacity = static_cast<LONG>(AsioMaxClockSources);
  const LONG count = static_cast<LONG>(list.Count);
  // The count is cast to signed first, so 0xFFFFFFFF reads as -1 and gives 0. A larger positive
  // count is cut to the capacity.
  return count < 0 ? 0 : std::min(count, Capacity);
}

bool IsControlFilterPath(std::string_view path) {
  constexpr std::string_view Prefix = "\\\\?\\";
  constexpr std::string_view Reference = "\\{56741447-a527-415f-bdb6-8538c7e05d71}";
  // The path must fit PathCapacity with its terminator and must hold at least one character
  // between the prefix and the reference.
  if (path.size() >= PathCapacity || path.size() <= Prefix.size() + Reference.size()) return false;
  if (path.substr(0, Prefix.size()) != Prefix || path.find('\0') != std::string_view::npos) return false;
  const std::string_view tail = path.substr(path.size() - Reference.size());
  for (size_t i = 0; i < Reference.size(); ++i) {
    // Only the tail is case-folded: setting bit 0x20 lowers an ASCII capital, so the reference
    // matches in either case.
    const char c = tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] | 0x20) : tail[i];
    if (c != Reference[i]) return false;
  }
  return true;
}

}  // namespace KestrelAsio
