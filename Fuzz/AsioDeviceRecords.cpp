// The device records of a device-control library search as KestrelAsio walks them: the input is
// the block of the array value the library hands back. Nothing may crash or read past the block;
// the walk ends, each record it gives lies inside the block, and every device id found came from a
// record at least a value header long.
#include "Device/ASIO/Common/Discovery.h"
#include "Fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  const ULONG blockSize = static_cast<ULONG>(size);
  KestrelAsio::RecordWalk walk(data, blockSize);
  const BYTE* record = nullptr;
  ULONG length = 0;
  ULONG records = 0;
  ULONG longRecords = 0;
  while (walk.Next(record, length)) {
    FUZZ_CHECK(record >= data && length >= 4 && record + length <= data + size,
               "record %u at offset %ld, %u bytes, outside the block of %u", records,
               static_cast<long>(record - data), length, blockSize);
    ++records;
    if (length >= QDCI::VariantBase::RecordHeaderSize) ++longRecords;
  }
  FUZZ_CHECK(records <= blockSize / 4, "%u records in %u bytes", records, blockSize);

  // The same block as the library's array value.
  std::vector<uint8_t> value(QDCI::VariantBase::RecordHeaderSize + size);
  const ULONG header[3] = {static_cast<ULONG>(value.size()), 1, static_cast<ULONG>(QDCI::VariantBase::TypeArray)};
  std::memcpy(value.data(), header, sizeof header);
  if (size != 0) std::memcpy(value.data() + sizeof header, data, size);
  QDCI::VariantBase result;
  if (result.Deserialize(value.data(), static_cast<ULONG>(value.size())) != 0) return 0;
  const std::vector<QDCI::VariantBase> ids = KestrelAsio::DeviceIdsOf(result);
  FUZZ_CHECK(ids.size() <= longRecords, "%zu device ids from %u records long enough", ids.size(), longRecords);
  return 0;
}
