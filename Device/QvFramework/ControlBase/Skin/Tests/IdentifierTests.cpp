/*
 * Checks that skin identifiers (a class name and a skin name) and control identifiers (a skin plus
 * a control name) are interned. Equal fields answer one object from the registry, a case
 * difference makes distinct objects, and the class names '-App-' and '' share one identifier. The
 * colon-joined text form is used for printing and for registry order but not for identity. A
 * control identifier needs a name, and releasing the last holder removes an identifier and then
 * its skin.
 */
#include "Device/QvFramework/ControlBase/Skin/ControlIdentifier.h"
#include "Device/QvFramework/ControlBase/Skin/SkinIdentifier.h"

#include "Device/QvFramework/ControlBase/Skin/Tests/SkinTreeTesting.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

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
  // Two requests with the same fields share an object; the case difference in the skin name makes
  // a second registry entry.
  EXPECT_EQ(first.Get(), again.Get());
  EXPECT_NE(first.Get(), otherCase.Get());
  EXPECT_EQ(LSkinIdentifier::GetRegistry().GetCount(), 2u);
}

TEST_F(IdentifierTest, TheAppClassNameAndTheEmptyOneGiveOneObjectThatReadsEmpty) {
  struct Case {
    const char16_t* firstClass;
    const char16_t* secondClass;
  };
  // Both creation orders are tried, so the identifier is shared whichever spelling comes first.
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

// Names from skin files and the designer may hold ":", so one text form may stand for several
// field sets; each is an identifier of its own and keeps its own fields.
TEST_F(IdentifierTest, FieldsNotTextFormsMakeTheIdentity) {
  struct Case {
    const char16_t* className;
    const char16_t* skinName;
  };
  // Both pairs print as 'Framework.Button:Big:Main' but keep their own fields and their own
  // objects.
  const Case skins[] = {{u"Framework.Button:Big", u"Main"}, {u"Framework.Button", u"Big:Main"}};
  std::vector<ConstRCPtr<LSkinIdentifier>> made;
  for (const Case& c : skins) made.push_back(LSkinIdentifier::GetOrCreate(c.className, c.skinName));
  for (size_t i = 0; i < std::size(skins); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Text(made[i]->GetClassName()), skins[i].className);
    EXPECT_EQ(Text(made[i]->GetSkinName()), skins[i].skinName);
    EXPECT_EQ(Text(made[i]->ToString()), u"Framework.Button:Big:Main") << "the text form stays for printing";
    EXPECT_EQ(LSkinIdentifier::GetOrCreate(skins[i].className, skins[i].skinName).Get(), made[i].Get());
  }
  EXPECT_NE(made[0].Get(), made[1].Get());
  EXPECT_FALSE(made[0]->Equals(made[1]));
  EXPECT_EQ(LSkinIdentifier::GetRegistry().GetCount(), 2u);

  struct ControlCase {
    const char16_t* className;
    const char16_t* skinName;
    const char16_t* name;
  };
  // Three ways of splitting 'C:S:x:n' into class, skin and name, each of which gives its own
  // control identifier with its own skin.
  const ControlCase controls[] = {{u"C", u"S", u"x:n"}, {u"C", u"S:x", u"n"}, {u"C:S", u"x", u"n"}};
  std::vector<ConstRCPtr<LControlIdentifier>> ids;
  for (const ControlCase& c : controls) ids.push_back(LControlIdentifier::GetOrCreate(c.className, c.skinName, c.name));
  for (size_t i = 0; i < std::size(controls); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Text(ids[i]->ToString()), u"C:S:x:n");
    EXPECT_EQ(Text(ids[i]->GetName()), controls[i].name);
    EXPECT_EQ(Text(ids[i]->GetSkin()->GetClassName()), controls[i].className);
    EXPECT_EQ(LControlIdentifier::GetOrCreate(controls[i].className, controls[i].skinName, controls[i].name).Get(),
              ids[i].Get());
    for (size_t j = 0; j < i; ++j) EXPECT_NE(ids[i].Get(), ids[j].Get()) << j;
  }
  const auto& registry = LControlIdentifier::GetRegistry();
  ASSERT_EQ(registry.GetCount(), 3u);
  // All three texts are equal, so this check allows ties and only forbids a later entry whose text
  // is less than the one before it.
  for (ULONG i = 1; i < registry.GetCount(); ++i) {
    EXPECT_FALSE(registry.GetAt(i)->ToString().Less(registry.GetAt(i - 1)->ToString())) << "still by text form " << i;
  }
}

TEST_F(IdentifierTest, ControlIdentifiersPrintTheirSkinAndNameAndNeedAName) {
  const auto listBox = LControlIdentifier::GetOrCreate(u"Framework.ComboBox", u"ComboBox.Transparent", u"listBox");
  EXPECT_EQ(Text(listBox->ToString()), u"Framework.ComboBox:ComboBox.Transparent:listBox");
  EXPECT_EQ(listBox.Get(), LControlIdentifier::GetOrCreate(u"Framework.ComboBox", u"ComboBox.Transparent", u"listBox").Get());
  EXPECT_EQ(Text(LControlIdentifier::GetOrCreate(u"-App-", u"N--A_B", u"-Root-")->ToString()), u"-App-:N--A_B:-Root-");

  const ULONG skins = LSkinIdentifier::GetRegistry().GetCount();
  const ULONG controls = LControlIdentifier::GetRegistry().GetCount();
  // An empty control name answers null and leaves both registries unchanged, so no skin identifier
  // for 'Unseen' is kept either.
  EXPECT_FALSE(LControlIdentifier::GetOrCreate(u"Framework.Button", u"Unseen", u""));
  EXPECT_EQ(LControlIdentifier::GetRegistry().GetCount(), controls);
  EXPECT_EQ(LSkinIdentifier::GetRegistry().GetCount(), skins) << "no skin identifier is made for nothing";
}

TEST_F(IdentifierTest, EqualsComparesTextFormsAndIsFalseForNull) {
  const auto a = LSkinIdentifier::GetOrCreate(u"C", u"S");
  // Equals holds for the same object and for an identifier answered for the same fields. It fails
  // for a case difference or null.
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
  // 'B' (0x42) comes before 'a' (0x61), a prefix comes before its longer form, and U+E000 comes
  // after 'a'.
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
  // Inserted out of order, including one code unit above 0x7FFF, the five entries must come out
  // strictly ascending by text form.
  for (const char16_t* name : {u"z", u"\uE000", u"A", u"m", u"a"}) {
    held.push_back(LControlIdentifier::GetOrCreate(u"Class", u"Skin", name));
  }
  const auto& registry = LControlIdentifier::GetRegistry();
  ASSERT_EQ(registry.GetCount(), 5u);
  for (ULONG i = 1; i < registry.GetCount(); ++i) {
    EXPECT_TRUE(registry.GetAt(i - 1)->ToString().Less(registry.GetAt(i)->ToString())) << i;
  }
  // Dropping the holder of 'A' leaves four entries. Clearing the rest empties the control
  // registry, and the shared skin identifier goes with them.
  held.erase(held.begin() + 2);
  EXPECT_EQ(registry.GetCount(), 4u);
  held.clear();
  EXPECT_EQ(registry.GetCount(), 0u);
  EXPECT_EQ(LSkinIdentifier::GetRegistry().GetCount(), 0u) << "the skin goes with its last control";
}

}  // namespace
}  // namespace QvTests
