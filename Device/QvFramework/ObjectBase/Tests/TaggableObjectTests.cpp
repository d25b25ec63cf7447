/*
 * Checks that a taggable object starts with a null tag, holds a counted reference to its tag while
 * it lives and drops it when it goes, and releases its old tag when a new one is set. Each test
 * tag sets a flag owned by the test when it is destroyed, so the tests can see exactly when the
 * last reference goes.
 */
#include "Device/QvFramework/ObjectBase/TaggableObject.h"

#include <gtest/gtest.h>

namespace {

// A counted object that writes true through the given pointer in its destructor; the flag must
// outlive the tag.
class Tag : public Qv::LRefCountedObject {
 public:
  explicit Tag(bool* destroyed) : m_destroyed(destroyed) {}
  ~Tag() override { *m_destroyed = true; }

 private:
  bool* m_destroyed;
};

TEST(TaggableObject, TagIsNullByDefault) {
  Qv::ConstRCPtr<Qv::LTaggableObject> item(new Qv::LTaggableObject);
  EXPECT_TRUE(item->GetTag() == nullptr);
}

TEST(TaggableObject, ItemHoldsItsTagUntilItGoes) {
  bool tagGone = false;
  Qv::ConstRCPtr<Qv::LRefCountedObject> tag(new Tag(&tagGone));
  {
    Qv::RCPtr<Qv::LTaggableObject> item(new Qv::LTaggableObject);
    item->SetTag(tag);
    EXPECT_EQ(item->GetTag().Get(), tag.Get());
    // Two references: the test's own pointer and the one the item took in SetTag.
    EXPECT_EQ(tag->GetRefCount(), 2);
  }
  // The item went at the end of the block and gave back its reference, so only the test's pointer
  // is left.
  EXPECT_EQ(tag->GetRefCount(), 1);
  tag = nullptr;
  EXPECT_TRUE(tagGone);
}

TEST(TaggableObject, ReplacingTheTagReleasesTheOldOne) {
  bool firstGone = false;
  bool secondGone = false;
  Qv::RCPtr<Qv::LTaggableObject> item(new Qv::LTaggableObject);
  // Each tag is created straight into SetTag, so the item holds its only reference and replacing
  // it destroys the first tag at once.
  item->SetTag(new Tag(&firstGone));
  item->SetTag(new Tag(&secondGone));
  EXPECT_TRUE(firstGone);
  EXPECT_FALSE(secondGone);
  item = nullptr;
  EXPECT_TRUE(secondGone);
}

}  // namespace
