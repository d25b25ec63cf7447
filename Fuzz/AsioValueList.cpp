// The value lists the device-control library sends KestrelAsio's device callback: the input is a
// list in the variant byte form, each entry read as KestrelAsio reads it. Nothing may crash; every
// index of the list answers read or malformed, the index after it missing, and a read entry's id
// is an integer.
#include "Device/ASIO/Common/Discovery.h"
#include "Fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QDCI::VariantBase list;
  if (list.Deserialize(data, static_cast<ULONG>(size)) != 0) return 0;
  const ULONG count = list.GetArrayCount();
  for (ULONG i = 0; i <= count; ++i) {
    QDCI::VariantBase value;
    QDCI::VariantBase extra;
    LONG id = 0;
    const LONG answer = KestrelAsio::ReadParamEntry(list, i, value, id, extra);
    if (i == count) {
      FUZZ_CHECK(answer == KestrelAsio::EntryMissing, "index %u past %u entries answers %d", i, count,
                 static_cast<int>(answer));
      continue;
    }
    FUZZ_CHECK(answer == KestrelAsio::EntryRead || answer == KestrelAsio::EntryMalformed,
               "entry %u of %u answers %d", i, count, static_cast<int>(answer));
  }
  return 0;
}
