// Records and array blocks reach Panel from the device-control library and the registry. These
// tests feed damaged copies of valid records through every reader of the byte form, in the
// sanitizer build: no crash, no read outside the bytes, no endless walk.
#include "Device/QvFramework/Utilities/Storage/Testing/VariantBytesExercise.h"
#include "Device/QvFramework/Utilities/Storage/Testing/VariantTestSupport.h"
#include "Device/QvFramework/Utilities/Storage/VariantBase.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Qv::IVariant;
using Qv::VariantBase;
using QvTests::Bytes;
using QvTests::Record;

std::vector<Bytes> SeedRecords() {
  std::vector<Bytes> seeds = {
      Record(0, 2, {5, 0, 0, 0}),
      Record(0, 10, Record(0, 9, {'a', 0})),
      Record(1, 15, {'a', 'b', 'c'}),
  };
  QvTests::VariantGenerator generator(99);
  for (int i = 0; i < 60; ++i) {
    VariantBase value;
    generator.Make(i % 3 == 0 ? IVariant::TypeArray : static_cast<LONG>(generator.Pick(17)), value, 3);
    const Bytes record = QvTests::RecordOf(value);
    if (!record.empty()) seeds.push_back(record);
  }
  return seeds;
}

// A copy of seed with one to four damages: a byte changed, a length-like number written at a
// record boundary or anywhere, the end cut off or extended, a part repeated.
Bytes Mutate(const Bytes& seed, std::mt19937& random) {
  const auto pick = [&](size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(random); };
  static constexpr ULONG lengths[] = {0, 1, 4, 11, 12, 13, 16, 0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFF4};
  Bytes bytes = seed;
  for (size_t n = 1 + pick(4); n > 0; --n) {
    switch (pick(5)) {
      case 0:
        if (!bytes.empty()) bytes[pick(bytes.size())] = static_cast<uint8_t>(pick(256));
        break;
      case 1:
        if (bytes.size() >= 4) {
          const size_t at = pick(2) == 0 ? pick(bytes.size() / 4) * 4 : pick(bytes.size() - 3);
          const ULONG value = pick(3) == 0 ? static_cast<ULONG>(random()) : lengths[pick(std::size(lengths))];
          for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
        }
        break;
      case 2:
        bytes.resize(pick(bytes.size() + 1));
        break;
      case 3:
        for (size_t i = pick(8); i > 0; --i) bytes.push_back(static_cast<uint8_t>(pick(256)));
        break;
      default:
        if (!bytes.empty()) {
          const size_t from = pick(bytes.size());
          const Bytes part(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
          bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(pick(bytes.size() + 1)), part.begin(), part.end());
        }
        break;
    }
  }
  return bytes;
}

TEST(VariantBadInput, MutatedRecordsAreReadSafely) {
  const std::vector<Bytes> seeds = SeedRecords();
  std::mt19937 random(424242);
  int read = 0;
  for (int i = 0; i < 20000; ++i) {
    const Bytes input = Mutate(seeds[static_cast<size_t>(random() % seeds.size())], random);
    // An exact-size heap copy, so that a read one byte past the input is caught.
    const std::vector<uint8_t> exact(input.begin(), input.end());
    ASSERT_TRUE(QvTests::ExerciseVariantBytes(exact.data(), exact.size())) << "input " << i;
    VariantBase value;
    if (value.Deserialize(exact.data(), static_cast<ULONG>(exact.size())) == S_OK) ++read;
  }
  EXPECT_GT(read, 1000) << "enough damaged records still read to reach the walks behind them";
}

TEST(VariantBadInput, ThousandfoldNestingIsReadWithoutExhaustingTheStack) {
  const Bytes deep = QvTests::Nested(1000, Record(1, IVariant::TypeInt32, {1, 0, 0, 0}));
  EXPECT_TRUE(QvTests::ExerciseVariantBytes(deep.data(), deep.size()));
  VariantBase level = QvTests::Read(deep);
  for (int depth = 0; depth < 1000; ++depth) {
    ASSERT_EQ(level.GetArrayCount(), 1u) << "depth " << depth;
    ASSERT_EQ(level.GetArrayElement(0, level), 0) << "depth " << depth;
  }
  EXPECT_EQ(level.GetInt32(), 1);
  const VariantBase a = QvTests::Read(deep);
  const VariantBase b = QvTests::Read(QvTests::Nested(1000, Record(1, IVariant::TypeInt32, {2, 0, 0, 0})));
  EXPECT_EQ(a.Compare(b), 0);
  EXPECT_FALSE(a.IsLess(b));
  EXPECT_FALSE(a.IsEqual(b));
}

}  // namespace
