#include "Device/QvFramework/ControlBase/Skin/ControlIdentifier.h"
#include "Device/QvFramework/ControlBase/Skin/SkinIdentifier.h"

#include "Device/QvFramework/ControlBase/Skin/Tests/SkinTreeTesting.h"

#include <gtest/gtest.h>

namespace QvTests {
namespace {

using Qv::ConstRCPtr;
using Qv::LControlIdentifier;
using Qv::LSkinIdentifier;

using IdentifierTest = SkinTreeTest;

TEST_F(IdentifierTest, EqualTextFormsAreOneObjectAndCaseDistinctOnesTwo) {
  const auto first = LSkinIdentifier::GetOrCreate(u"Framework.Button", u"Large");
  const auto again = LSkinIdentifier::GetOrCreate(u"Framework.Button", u"Large");
  const auto otherCase = LSkinIdentifier::GetOrCreate(u"Framework.Button", u"large");
  EXPECT_EQ(first.Get(), again.Get());
  EXPECT_NE(first.Get(), otherCase.Get());
  EXPECT_EQ(LSkinIdentifier::GetRegistry().GetCount(), 2u);
}

TEST_F(IdentifierTest, TheAppClassNameAndTheEmptyOneGiveOneObjectThatReadsEmpty) {
  struct Case {
    const char16_t* firstClass;
    const char16_t* secondClass;
  };
  for (const Case& c : {Case{u"", u"-App-"}, Case{u"-App-", u""}}) {
    SCOPED_TRACE(Utf8(c.firstClass));
    const auto first = LSkinIdentifier::GetOrCreate(c.firstClass, u"Default");
    const auto second = LSkinIdentifier::GetOrCreate(c.secondClass, u"Default");
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(Text(first->ToString()), u"-App-:Default");
    // Roots are told by an empty owner class, whichever spelling made the identifier.
    EXPECT_EQ(Text(first->GetClassName()), u"");
  }
}

TEST_F(IdentifierTest, ControlIdentifiersPrintTheirSkinAndNameAndNeedAName) {
  const auto listBox = LControlIdentifier::GetOrCreate(u"Framework.ComboBox", u"ComboBox.Transparent", u"listBox");
  EXPECT_EQ(Text(listBox->ToString()), u"Framework.ComboBox:ComboBox.Transparent:listBox");
  EXPECT_EQ(listBox.Get(), LControlIdentifier::GetOrCreate(u"Framework.ComboBox", u"ComboBox.Transparent", u"listBox").Get());
  EXPECT_EQ(Text(LControlIdentifier::GetOrCreate(u"-App-", u"N--A_B", u"-Root-")->ToString()), u"-App-:N--A_B:-Root-");

  const ULONG skins = LSkinIdentifier::GetRegistry().GetCount();
  const ULONG controls = LControlIdentifier::GetRegistry().GetCount();
  EXPECT_FALSE(LControlIdentifier::GetOrCreate(u"Framework.Button", u"Unseen", u""));
  EXPECT_EQ(LControlIdentifier::GetRegistry().GetCount(), controls);
  EXPECT_EQ(LSkinIdentifier::GetRegistry().GetCount(), skins) << "no skin identifier is made for nothing";
}

TEST_F(IdentifierTest, EqualsComparesTextFormsAndIsFalseForNull) {
  const auto a = LSkinIdentifier::GetOrCreate(u"C", u"S");
  EXPECT_TRUE(a->Equals(a));
  EXPECT_TRUE(a->Equals(LSkinIdentifier::GetOrCreate(u"C", u"S")));
  EXPECT_FALSE(a->Equals(LSkinIdentifier::GetOrCreate(u"C", u"s")));
  EXPECT_FALSE(a->Equals(nullptr));
}

TEST_F(IdentifierTest, LessOrEqualOrdersByUnsignedCodeUnits) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    bool expected;
  };
  const Case cases[] = {
      {u"a", u"a", true},
      {u"B", u"a", true},
      {u"a", u"B", false},
      {u"a", u"ab", true},
      {u"ab", u"a", false},
      // Above 0x7FFF: a signed comparison would put it first.
      {u"a", u"\uE000", true},
      {u"\uE000", u"a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.a) + " <= " + Utf8(c.b));
    const auto a = LSkinIdentifier::GetOrCreate(u"C", c.a);
    const auto b = LSkinIdentifier::GetOrCreate(u"C", c.b);
    EXPECT_EQ(Qv::IdentifierLessOrEqual(a, b), c.expected);
  }
}

TEST_F(IdentifierTest, RegistriesStaySortedAndForgetReleasedIdentifiers) {
  std::vector<ConstRCPtr<LControlIdentifier>> held;
  for (const char16_t* name : {u"z", u"\uE000", u"A", u"m", u"a"}) {
    held.push_back(LControlIdentifier::GetOrCreate(u"Class", u"Skin", name));
  }
  const auto& registry = LControlIdentifier::GetRegistry();
  ASSERT_EQ(registry.GetCount(), 5u);
  for (ULONG i = 1; i < registry.GetCount(); ++i) {
    EXPECT_TRUE(registry.GetAt(i - 1)->ToString().Less(registry.GetAt(i)->ToString())) << i;
  }
  held.erase(held.begin() + 2);
  EXPECT_EQ(registry.GetCount(), 4u);
  held.clear();
  EXPECT_EQ(registry.GetCount(), 0u);
  EXPECT_EQ(LSkinIdentifier::GetRegistry().GetCount(), 0u) << "the skin goes with its last control";
}

}  // namespace
}  // namespace QvTests
