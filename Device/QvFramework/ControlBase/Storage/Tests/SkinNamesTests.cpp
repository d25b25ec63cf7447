// The skin names of a control class, and the identifier comparisons the registries order by.
#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"

#include "Device/QvFramework/ControlBase/Skin/SkinDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/SkinIdentifier.h"
#include "Device/QvFramework/ControlBase/Storage/Tests/SkinTreeTest.h"
#include "Platform/Base/Utf.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace QvTests {
namespace {

using Qv::LSkinDescriptor;
using Qv::LSkinIdentifier;

class SkinNamesTest : public testing::Test {
 protected:
  // skins_ is cleared before the counts are checked, so the expected zeros mean that once the test
  // drops its descriptors, no descriptor stays listed and no identifier stays registered for the
  // next test to see.
  void TearDown() override {
    skins_.clear();
    EXPECT_EQ(LSkinDescriptor::GetList().GetCount(), 0u) << "skin descriptors left listed";
    EXPECT_EQ(LSkinIdentifier::GetRegistry().GetCount(), 0u) << "skin identifiers left registered";
  }

  // The three trailing strings are left empty because only the skin and class names matter here.
  // skins_ keeps each descriptor alive until TearDown clears it.
  void AddSkin(const char16_t* className, const char16_t* skinName) {
    skins_.push_back(LSkinDescriptor::Create(skinName, className, u"", u"", u""));
  }

 private:
  std::vector<Qv::RCPtr<LSkinDescriptor>> skins_;
};

TEST_F(SkinNamesTest, SkinNamesOfAClassAreSortedByCodeUnitsEachOnce) {
  // "Large" is added twice, but the expected list below holds it once.
  for (const char16_t* name : {u"Large", u"\uff21", u"Dark", u"Large", u"z", u"\xd800"}) {
    AddSkin(u"Framework.Button", name);
  }
  AddSkin(u"Framework.Knob", u"Small");
  AddSkin(u"framework.button", u"Other");
  AddSkin(u"", u"Main");
  // The Button row is in unsigned code-unit order: "Dark" (0x44) < "Large" (0x4C) < "z" (0x7A) <
  // 0xD800 < 0xFF21. Class names must match exactly, so the other casing, the bare prefix
  // "Framework" and a trailing space each get only their own names or none.
  const struct {
    const char16_t* className;
    std::vector<std::u16string> names;
  } cases[] = {
      {u"Framework.Button", {u"Dark", u"Large", u"z", u"\xd800", u"\uff21"}},
      {u"Framework.Knob", {u"Small"}},
      {u"framework.button", {u"Other"}},
      {u"", {u"Main"}},
      {u"Framework", {}},
      {u"Framework.Button ", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.className));
    // The list starts with "stale", so the checks show that the call replaces its content rather
    // than appending to it, and that the returned count is the new size.
    WideStringArray names = Words({u"stale"});
    EXPECT_EQ(Qv::SkinUtils::GetSkinNamesForClass(c.className, names), c.names.size());
    EXPECT_EQ(Units(names), c.names);
  }
}

TEST_F(SkinNamesTest, IdentifiersCompareByTextFormAndUnsignedCodeUnits) {
  const auto z = LSkinIdentifier::GetOrCreate(u"C", u"z");
  // Comparing with a null identifier gives false.
  EXPECT_FALSE(z->Equals(nullptr));
  EXPECT_TRUE(z->Equals(LSkinIdentifier::GetOrCreate(u"C", u"z")));
  // As unsigned units "z" (0x7A) comes before a surrogate and a full-width letter; as signed ones after.
  const Qv::ConstRCPtr<LSkinIdentifier> ordered[] = {z, LSkinIdentifier::GetOrCreate(u"C", u"\xd800"),
                                                     LSkinIdentifier::GetOrCreate(u"C", u"\uff21")};
  // Every pair is checked, each entry with itself included, so the relation must give true for
  // equal identifiers and hold in exactly one direction between distinct ones.
  for (size_t first = 0; first < std::size(ordered); ++first) {
    for (size_t second = 0; second < std::size(ordered); ++second) {
      EXPECT_EQ(Qv::IdentifierLessOrEqual(ordered[first], ordered[second]), first <= second) << first << " " << second;
    }
  }
}

}  // namespace
}  // namespace QvTests
