// The allocation-failure sweep both configuration records' setters go through: the first, or the
// first few, of a setter's allocations of the record's array tag fail; the setter answers
// STATUS_INSUFFICIENT_RESOURCES and leaves the record's block and the pool as they were.
#pragma once

#include "Platform/Base/Status.h"
#include "Platform/Kernel/Pool.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>

namespace ConfigurationTesting {

template <typename Record>
struct SetterCase {
  const char* setter;
  NTSTATUS (*call)(Record&);
};

template <typename Record, size_t Count>
void ExpectFailedAllocationsLeaveTheRecord(Record& record, ULONG arrayTag, const SetterCase<Record> (&cases)[Count]) {
  std::remove_cvref_t<decltype(record.Block())> before;
  record.CopyBlock(&before);
  for (const auto& c : cases) {
    for (ULONG failing = 1; failing <= 3; ++failing) {
      SCOPED_TRACE(std::string(c.setter) + ", " + std::to_string(failing) + " allocations fail");
      const auto held = Platform::Kernel::PoolUsageOf(arrayTag).blocks;
      Platform::Kernel::FailPoolAllocations(arrayTag, failing);
      EXPECT_EQ(c.call(record), STATUS_INSUFFICIENT_RESOURCES);
      Platform::Kernel::FailPoolAllocations(0, 0);
      EXPECT_EQ(std::memcmp(&before, &record.Block(), sizeof before), 0);
      EXPECT_EQ(Platform::Kernel::PoolUsageOf(arrayTag).blocks, held);
    }
  }
}

}  // namespace ConfigurationTesting
