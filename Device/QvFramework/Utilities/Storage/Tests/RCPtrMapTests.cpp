/*
 * Tests the reference-counted map keyed by object identity. Insert answers whether the key was
 * new; Find and Remove match key addresses, not contents; null keys are refused. Keys and values
 * are held by counted references until they are removed or replaced. Bucket placement is checked
 * through the static BucketIndex, and a thousand keys check that keys sharing buckets stay
 * separate.
 */
#include "Device/QvFramework/Utilities/Storage/RCPtrMap.h"

#include <gtest/gtest.h>

#include <vector>

namespace QvTests {
namespace {

// The destructor increments *m_destroyed when it is given, so tests count releases; id tells
// values apart.
class Counted : public Qv::LRefCountedObject {
 public:
  explicit Counted(int id = 0, int* destroyed = nullptr) : id(id), m_destroyed(destroyed) {}
  ~Counted() override {
    if (m_destroyed != nullptr) ++*m_destroyed;
  }
  const int id;

 private:
  int* m_destroyed;
};

using Map = Qv::RCPtrMap<Counted, Counted, 8>;

TEST(RCPtrMap, InsertAnswersTrueForNewKeyAndFalseWhenReplacing) {
  Map map;
  const Qv::ConstRCPtr<Counted> key(new Counted(1));
  EXPECT_TRUE(map.Insert(key, new Counted(10)));
  EXPECT_FALSE(map.Insert(key, new Counted(20)));
  EXPECT_EQ(map.GetCount(), 1u);
  ASSERT_TRUE(map.Find(key));
  EXPECT_EQ(map.Find(key)->id, 20);
}

TEST(RCPtrMap, FindsByIdentityNotByEquality) {
  Map map;
  const Qv::ConstRCPtr<Counted> key(new Counted(1));
  const Qv::ConstRCPtr<Counted> twin(new Counted(1));
  map.Insert(key, new Counted(10));
  EXPECT_FALSE(map.Find(twin));
  EXPECT_FALSE(map.Find(nullptr));
  EXPECT_FALSE(map.Insert(nullptr, new Counted(5))) << "a null key is refused";
  EXPECT_EQ(map.GetCount(), 1u);
}

// The bucket is the address shifted right by 4 and masked to 8 bits. For example, 0x12345 shifts
// to 0x1234 and masks to 0x34, while 0x1000 has those bits clear and lands in bucket 0.
TEST(RCPtrMap, BucketIsBitsFourToElevenOfTheKeyAddress) {
  const struct {
    uintptr_t address;
    ULONG bucket;
  } cases[] = {{0x0, 0}, {0xF, 0}, {0x10, 1}, {0xFF0, 0xFF}, {0x1000, 0}, {0x12345, 0x34}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(Map::BucketIndex(reinterpret_cast<const Counted*>(c.address)), c.bucket);
  }
}

// Every other key is removed to check that removal leaves bucket neighbours findable, and a second
// removal answers false.
TEST(RCPtrMap, ManyKeysSharingBucketsStayApart) {
  Map map;
  std::vector<Qv::ConstRCPtr<Counted>> keys;
  for (int i = 0; i < 1000; ++i) {
    keys.emplace_back(new Counted(i));
    ASSERT_TRUE(map.Insert(keys.back(), new Counted(i + 5000)));
  }
  EXPECT_EQ(map.GetCount(), 1000u);
  for (int i = 0; i < 1000; ++i) {
    const Qv::RCPtr<Counted> value = map.Find(keys[i]);
    ASSERT_TRUE(value) << i;
    EXPECT_EQ(value->id, i + 5000);
  }
  for (int i = 0; i < 1000; i += 2) EXPECT_TRUE(map.Remove(keys[i]));
  EXPECT_EQ(map.GetCount(), 500u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(static_cast<bool>(map.Find(keys[i])), i % 2 == 1) << i;
  EXPECT_FALSE(map.Remove(keys[0])) << "removed already";
}

// The key has two references, the test's and the map's. After the scope ends, only the map keeps
// both objects alive, and RemoveAll releases them.
TEST(RCPtrMap, HoldsCountedReferencesToKeyAndValueUntilRemoved) {
  int destroyed = 0;
  Map map;
  {
    const Qv::ConstRCPtr<Counted> key(new Counted(1, &destroyed));
    map.Insert(key, new Counted(2, &destroyed));
    EXPECT_EQ(key->GetRefCount(), 2);
  }
  EXPECT_EQ(destroyed, 0) << "the map keeps both alive";
  map.RemoveAll();
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(map.GetCount(), 0u);
}

// Replacing a key's value releases the old value (2). The new value has no counter, so the total
// stays 1.
TEST(RCPtrMap, ReplacingReleasesTheOldValue) {
  int destroyed = 0;
  Map map;
  const Qv::ConstRCPtr<Counted> key(new Counted(1));
  map.Insert(key, new Counted(2, &destroyed));
  map.Insert(key, new Counted(3));
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace QvTests
