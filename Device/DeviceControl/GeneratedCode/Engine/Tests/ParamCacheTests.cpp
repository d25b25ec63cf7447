/*
 * Tests LParamCache, which stores values by id in twelve slots. An empty descriptor stores a plain
 * value. A descriptor turns the slot into a list of [value, id, descriptor] records kept in
 * descriptor order, and an array descriptor nests one list per element. SetValue returns 0 for a
 * change, 1 when nothing changed and -1 for a refused key, and calls OnValueChanged on a change
 * only when asked to notify. RecordingCache counts those calls. The fixture's Get checks each
 * read's return code.
 */
#include "Device/DeviceControl/GeneratedCode/Engine/Inc/ParamCache.h"
#include "Device/DeviceControl/GeneratedCode/Engine/Tests/ModelTestSupport.h"
#include "Device/QvFramework/Utilities/Storage/Testing/VariantTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using namespace EngineTests;
using Qv::ParamDescriptorEx;
using Qv::VariantFast;

// With the default empty descriptor the key addresses the slot as a whole rather than one record
// in it.
ParamDescriptorEx Key(LONG id, const VariantFast& descriptor = VariantFast()) { return ParamDescriptorEx({id, descriptor}); }

// Mirrors the three-element record the cache stores per descriptor: value first, then id, then
// descriptor, which is the order the expected lists below are compared in.
VariantFast Record(const VariantFast& value, LONG id, const VariantFast& descriptor) {
  return ArrayOf({value, Int(id), descriptor});
}

// Counts the change hook's calls and keeps the last value.
class RecordingCache : public LParamCache {
 public:
  // Returns 0 and keeps the slot id and value given, so tests can check that the hook receives the
  // whole new slot content and not only the record written.
  LONG OnValueChanged(ULONG relativeId, const VariantFast& value) override {
    ++changes;
    lastId = relativeId;
    lastValue = value;
    return 0;
  }
  int changes = 0;
  ULONG lastId = 0;
  VariantFast lastValue;
};

class ParamCacheTest : public testing::Test {
 protected:
  // The output starts as Int(99), so an IsEmpty check after a miss or refusal shows that the cache
  // cleared it rather than leaving it untouched.
  VariantFast Get(const ParamDescriptorEx& key, LONG expected) {
    VariantFast value = Int(99);
    EXPECT_EQ(cache->GetValue(key, value), expected);
    return value;
  }
  Qv::RCPtr<RecordingCache> cache = new RecordingCache;
};

// Trace: the first set returns 0 and calls the hook, the same value again returns 1 with no call,
// and a new value with notify false returns 0 yet leaves the count at 1.
TEST_F(ParamCacheTest, APlainValueIsWrittenOnceAndReadBack) {
  EXPECT_EQ(cache->SetValue(Key(3), Int(5), true), 0);
  EXPECT_EQ(cache->changes, 1);
  EXPECT_EQ(cache->SetValue(Key(3), Int(5), true), 1);
  EXPECT_EQ(cache->changes, 1) << "an unchanged value is no change";
  EXPECT_EQ(Get(Key(3), 0).GetInt32(), 5);
  EXPECT_EQ(cache->SetValue(Key(3), Int(6), false), 0);
  EXPECT_EQ(cache->changes, 1) << "notify off";
}

TEST_F(ParamCacheTest, IdsOutsideTheTwelveSlotsAreRefused) {
  // LONG(0x80000000) is the most negative 32-bit value; together with -1, 12 and 1000 it brackets
  // the valid range from both sides.
  for (LONG id : {12, -1, 1000, LONG(0x80000000)}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(cache->SetValue(Key(id), Int(1), true), -1);
    EXPECT_TRUE(Get(Key(id), -1).IsEmpty());
  }
  EXPECT_EQ(cache->changes, 0);
}

TEST_F(ParamCacheTest, DescriptorsKeepAListInKeyOrder) {
  // Descriptor 20 is written before 10, yet the expected list holds 10 first, so records are
  // ordered by descriptor and not by arrival.
  EXPECT_EQ(cache->SetValue(Key(4, Int(20)), Int(2), true), 0);
  EXPECT_EQ(cache->SetValue(Key(4, Int(10)), Int(1), true), 0);
  const VariantFast expected = ArrayOf({Record(Int(1), 4, Int(10)), Record(Int(2), 4, Int(20))});
  EXPECT_TRUE(Get(Key(4), 0).IsEqual(expected)) << Text(Get(Key(4), 0));
  EXPECT_TRUE(cache->lastValue.IsEqual(expected)) << "the hook is given the new slot";
  EXPECT_EQ(cache->lastId, 4u);
  EXPECT_EQ(Get(Key(4, Int(10)), 0).GetInt32(), 1);
  // An unknown descriptor in an existing list is a miss (1), not a refusal (-1).
  EXPECT_TRUE(Get(Key(4, Int(30)), 1).IsEmpty());
}

TEST_F(ParamCacheTest, AnEmptyValueRemovesItsRecordOnce) {
  cache->SetValue(Key(4, Int(20)), Int(2), false);
  cache->SetValue(Key(4, Int(10)), Int(1), false);
  // Both records were written with notify off, so the removal's hook call is the only one counted
  // below, and removing the same record again returns 1.
  EXPECT_EQ(cache->SetValue(Key(4, Int(10)), VariantFast(), true), 0);
  EXPECT_TRUE(Get(Key(4), 0).IsEqual(ArrayOf({Record(Int(2), 4, Int(20))})));
  EXPECT_EQ(cache->SetValue(Key(4, Int(10)), VariantFast(), true), 1);
  EXPECT_EQ(cache->changes, 1);
}

TEST_F(ParamCacheTest, APathNestsOneListPerElement) {
  // The path [10, 20] builds an outer record with descriptor 10 whose value is an inner list
  // holding the record (7, 5, 20); reading with [10] alone returns that inner list.
  EXPECT_EQ(cache->SetValue(Key(5, ArrayOf({Int(10), Int(20)})), Int(7), true), 0);
  const VariantFast inner = ArrayOf({Record(Int(7), 5, Int(20))});
  EXPECT_TRUE(Get(Key(5), 0).IsEqual(ArrayOf({Record(inner, 5, Int(10))}))) << Text(Get(Key(5), 0));
  EXPECT_EQ(Get(Key(5, ArrayOf({Int(10), Int(20)})), 0).GetInt32(), 7);
  EXPECT_TRUE(Get(Key(5, Int(10)), 0).IsEqual(inner));
  EXPECT_EQ(cache->SetValue(Key(5, ArrayOf({Int(10), Int(30)})), Int(8), true), 0);
  EXPECT_EQ(Get(Key(5, ArrayOf({Int(10), Int(20)})), 0).GetInt32(), 7) << "a sibling at the second level stays";
  EXPECT_EQ(Get(Key(5, ArrayOf({Int(10), Int(30)})), 0).GetInt32(), 8);
}

TEST_F(ParamCacheTest, APlainValueIsReadWithADescriptorAsRefusedAndReplacedByAList) {
  cache->SetValue(Key(6), Int(9), false);
  // A descriptor on a slot holding a plain value reads as refused (-1), while a descriptor-based
  // write replaces the plain value with a one-record list.
  EXPECT_TRUE(Get(Key(6, Int(10)), -1).IsEmpty());
  EXPECT_EQ(cache->SetValue(Key(6, Int(10)), Int(1), false), 0);
  EXPECT_TRUE(Get(Key(6), 0).IsEqual(ArrayOf({Record(Int(1), 6, Int(10))})));
}

TEST_F(ParamCacheTest, RefusedPathsChangeNothing) {
  cache->SetValue(Key(6), Int(9), false);
  cache->SetValue(Key(4, Int(10)), Int(1), false);
  static const BYTE bytes[4] = {1, 2, 3, 4};
  VariantFast external;
  // The type is asserted so that the two external cases really pass a variant of external data.
  external.Set(QvTests::ExternalVariant(Qv::IVariant::TypeExternalData, bytes, 4));
  ASSERT_EQ(external.GetType(), Qv::IVariant::TypeExternalData);
  std::vector<VariantFast> longPath;
  // Counting from 0 to MaxPathLength inclusive gives one element more than the limit.
  for (ULONG i = 0; i <= LParamCache::MaxPathLength; ++i) longPath.push_back(Int(static_cast<LONG>(i)));
  VariantFast tooLong;
  tooLong.SetArray(longPath.data(), static_cast<ULONG>(longPath.size()));
  const struct {
    const char* name;
    VariantFast descriptor;
  } cases[] = {{"an empty element", ArrayOf({Int(10), VariantFast()})},
               {"an array without elements", ArrayOf({})},
               {"a path longer than the limit", tooLong},
               {"external bytes", external},
               {"external bytes inside a path", ArrayOf({Int(10), external})}};
  // Each bad descriptor is tried on slot 4, which holds a list, and on slot 6, which holds a plain
  // value; GetContents before and after shows that neither slot changed even with notify on.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (LONG id : {4, 6}) {
      const VariantFast before = Get(Key(id), 0);
      EXPECT_EQ(cache->SetValue(Key(id, c.descriptor), Int(3), true), -1);
      EXPECT_TRUE(Get(Key(id, c.descriptor), -1).IsEmpty());
      EXPECT_EQ(Get(Key(id), 0).GetContents(), before.GetContents()) << "slot " << id << " changed";
    }
  }
  EXPECT_EQ(cache->changes, 0);
}

TEST_F(ParamCacheTest, CopyValueSetsAnyVariantAlsoWhenNothingIsFound) {
  cache->SetValue(Key(2), Int(512), false);
  Qv::VariantBase out;
  // CopyValue fills any VariantBase; a miss returns 1 and empties the output even though it held
  // 512.
  EXPECT_EQ(cache->CopyValue(Key(2), out), 0);
  EXPECT_EQ(out.GetInt32(), 512);
  EXPECT_EQ(cache->CopyValue(Key(4, Int(1)), out), 1);
  EXPECT_TRUE(out.IsEmpty());
}

TEST(ParamCache, TheBaseHookIsNotImplemented) {
  LParamCache cache;
  // Only subclasses give the hook a result; the base reports E_NOTIMPL.
  EXPECT_EQ(cache.OnValueChanged(0, VariantFast()), E_NOTIMPL);
}

// The cache lock: writers of records in one slot and readers on other threads lose no record.
TEST(ParamCache, ConcurrentWritersOfOneSlotLoseNoRecord) {
  // Descriptors w * 200 + i are distinct across the four writers, so 800 records must remain while
  // a fifth thread keeps reading the slot.
  const Qv::RCPtr<LParamCache> cache = new LParamCache;
  constexpr int Writers = 4;
  constexpr int PerWriter = 200;
  std::vector<std::thread> threads;
  for (int w = 0; w < Writers; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < PerWriter; ++i) cache->SetValue(Key(4, Int(w * PerWriter + i)), Int(i), false);
    });
  }
  threads.emplace_back([&] {
    VariantFast value;
    for (int i = 0; i < 500; ++i) cache->GetValue(Key(4), value);
  });
  for (std::thread& thread : threads) thread.join();
  VariantFast slot;
  ASSERT_EQ(cache->GetValue(Key(4), slot), 0);
  EXPECT_EQ(slot.GetArrayCount(), static_cast<ULONG>(Writers * PerWriter));
}

}  // namespace
