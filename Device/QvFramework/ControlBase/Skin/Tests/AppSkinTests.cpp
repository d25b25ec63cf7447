/*
 * Tests of AppSkinName, LAppSkin creation and font making, and LApplicationDescriptor's skin
 * lookup, language choice and teardown. SkinWithRoots builds skins whose roots were made for
 * another skin name, so the tests can check that Create re-identifies them. SystemFontApp serves
 * as the test application and counts its system-font requests, which lets the font test tell when
 * that lookup is made. The last test builds a whole application, installs it with
 * SetApplicationDescriptor and drops it, then expects every descriptor list and identifier
 * registry to be empty.
 */
#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"

#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/Skin/ApplicationDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/Tests/SkinTreeTesting.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace QvTests {
namespace {

using Qv::AppSkinName;
using Qv::ConstRCPtr;
using Qv::LAppSkin;
using Qv::LApplicationDescriptor;
using Qv::LControlDescriptor;
using Qv::LFontDescriptor;
using Qv::RCPtr;

// Test application whose system font is fixed at "System Face", 11 points, italic; every request
// is counted in asked.
class SystemFontApp : public Qv::LTestApplication {
 public:
  SystemFont GetSystemFont() const override {
    ++asked;
    return {u"System Face", 11.0f, LFontDescriptor::Italic};
  }

  // Mutable so the const override can count; each font case resets it to 0.
  mutable int asked = 0;
};

using AppSkinTest = SkinTreeTest;

// Builds a skin of the given name and font with no string table; each root is a "Panel" made for
// the skin "Elsewhere".
RCPtr<LAppSkin> SkinWithRoots(const AppSkinName& name, std::initializer_list<const char16_t*> roots,
                              const ConstRCPtr<LFontDescriptor>& font = nullptr) {
  Qv::RCPtrArray<LControlDescriptor, 1, 0> descriptors;
  // Made for another skin: Create re-identifies them.
  for (const char16_t* root : roots) {
    descriptors.AddItem(Descriptor(new LControlDescriptor(u"Panel", root, AppSkinName(u"Elsewhere"))));
  }
  return LAppSkin::Create(name, font, nullptr, descriptors);
}

TEST(AppSkinNameTest, PrintsTheNameAndTheSuffixesJoined) {
  EXPECT_EQ(Text(AppSkinName(u"N").ToString()), u"N");
  // Suffixes follow the name after "--" and are joined with "_"; without suffixes the name prints
  // alone.
  EXPECT_EQ(Text(AppSkinName(u"N", Strings({u"A", u"B"})).ToString()), u"N--A_B");
  EXPECT_EQ(Text(AppSkinName(u"N", Strings({u"A"})).ToString()), u"N--A");
  EXPECT_EQ(Text(AppSkinName(u"Main", Strings({u"Large", u"Dark"})).ToString()), u"Main--Large_Dark");
}

TEST(AppSkinNameTest, NamesMatchIgnoringCaseButSuffixesOnlyInTheirOrder) {
  const struct {
    const char* name;
    AppSkinName other;
    bool matches;
  } cases[] = {
      {"the same", AppSkinName(u"Main", Strings({u"Large", u"Dark"})), true},
      {"the name in another case", AppSkinName(u"MAIN", Strings({u"Large", u"Dark"})), true},
      {"a suffix in another case", AppSkinName(u"Main", Strings({u"large", u"DARK"})), true},
      {"the suffixes in another order", AppSkinName(u"Main", Strings({u"Dark", u"Large"})), false},
      {"one suffix less", AppSkinName(u"Main", Strings({u"Large"})), false},
      {"another name", AppSkinName(u"Mains", Strings({u"Large", u"Dark"})), false},
      {"no suffixes", AppSkinName(u"Main"), false},
  };
  const AppSkinName name(u"Main", Strings({u"Large", u"Dark"}));
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    // Checked in both directions, so the match must be symmetric.
    EXPECT_EQ(name.MatchesIgnoringCase(each.other), each.matches);
    EXPECT_EQ(each.other.MatchesIgnoringCase(name), each.matches);
  }
  const AppSkinName copy = name;
  EXPECT_TRUE(copy.MatchesIgnoringCase(name));
  EXPECT_EQ(copy.Suffixes.GetCount(), 2u);
  EXPECT_TRUE(AppSkinName().Name.IsEmpty());
  EXPECT_EQ(AppSkinName().Suffixes.GetCount(), 0u);
}

TEST_F(AppSkinTest, CreateIdentifiesEveryRootInTheSkinAndFindsRootsFromTheLast) {
  // Two roots are named "main" and one is unnamed; the lookup at 243 answers index 2, the later
  // "main", so the search runs from the end.
  const RCPtr<LAppSkin> skin = SkinWithRoots(AppSkinName(u"N", Strings({u"A", u"B"})), {u"main", u"menu", u"main", u""});
  const auto& roots = skin->GetRoots();
  ASSERT_EQ(roots.GetCount(), 4u);
  EXPECT_EQ(Text(roots.GetAt(0)->GetIdentifier()->ToString()), u"-App-:N--A_B:main");
  EXPECT_TRUE(roots.GetAt(1)->IsRootDescriptor());
  EXPECT_FALSE(roots.GetAt(3)->GetIdentifier()) << "an unnamed root stays without identifier";
  EXPECT_EQ(skin->FindRootControlIndex(u"main"), 2);
  EXPECT_EQ(skin->FindRootControlIndex(u"menu"), 1);
  EXPECT_EQ(skin->FindRootControlIndex(u""), 3);
  // "Main" differs from "main" only in case and is not found: root lookup is case-sensitive,
  // unlike skin-name matching.
  EXPECT_EQ(skin->FindRootControlIndex(u"Main"), -1);
  // The skin's own root identifier uses "-Root-" in place of a control name.
  EXPECT_EQ(Text(skin->GetRootIdentifier()->ToString()), u"-App-:N--A_B:-Root-");
  EXPECT_EQ(Text(skin->ToString()), u"N--A_B");
}

// The system font's lookup goes through the system's font configuration: it is made only when the
// skin font leaves the family or the style open.
TEST_F(AppSkinTest, CreateFontStartsFromTheSystemFontAtNinePoints) {
  SystemFontApp application;
  struct Case {
    const char16_t* label;
    const char16_t* family;
    float size;
    bool relative;
    LONG style;
    std::optional<float> scale;
    const char16_t* expectedFamily;
    float expectedSize;
    LONG expectedStyle;
    bool asksSystemFont;
  };
  // A relative size multiplies the nine-point base, so 1.5 at scale 2 gives 1.5 x 9 x 2 = 27. An
  // absolute 12 at scale 2 gives 24, and sizes below one point (0.5, and 0 in the last case)
  // become 9. The system font's 11 points never appears: only its family and style are used. A
  // style of -1 leaves the style open, and the system font is asked for only when the family or
  // the style is left open.
  const Case cases[] = {
      {u"below one point", u"", 0.5f, false, -1, std::nullopt, u"System Face", 9.0f, LFontDescriptor::Italic, true},
      {u"points", u"", 12.0f, false, -1, std::nullopt, u"System Face", 12.0f, LFontDescriptor::Italic, true},
      {u"points scaled", u"", 12.0f, false, -1, 2.0f, u"System Face", 24.0f, LFontDescriptor::Italic, true},
      {u"relative scaled", u"", 1.5f, true, -1, 2.0f, u"System Face", 27.0f, LFontDescriptor::Italic, true},
      {u"family only", u"Skin Face", 12.0f, false, -1, std::nullopt, u"Skin Face", 12.0f, LFontDescriptor::Italic,
       true},
      {u"style only", u"", 12.0f, false, LFontDescriptor::Bold, std::nullopt, u"System Face", 12.0f,
       LFontDescriptor::Bold, true},
      {u"family and style", u"Skin Face", 0.0f, false, LFontDescriptor::Bold, std::nullopt, u"Skin Face", 9.0f,
       LFontDescriptor::Bold, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.label));
    const RCPtr<LFontDescriptor> font(new LFontDescriptor());
    font->Family = c.family;
    font->Size = c.size;
    font->SizeIsRelative = c.relative;
    font->Style = c.style;
    // Reset so that each case counts only its own lookup.
    application.asked = 0;
    const ConstRCPtr<Qv::LFont> made = SkinWithRoots(AppSkinName(u"N"), {}, font)->CreateFont(c.scale);
    EXPECT_EQ(Text(made->GetFaceName()), c.expectedFamily);
    EXPECT_EQ(made->GetPointSize(), c.expectedSize);
    EXPECT_EQ(made->GetStyle(), c.expectedStyle);
    EXPECT_EQ(application.asked, c.asksSystemFont ? 1 : 0);
  }
  // A skin with no font descriptor at all also yields nine points.
  EXPECT_EQ(SkinWithRoots(AppSkinName(u"N"), {})->CreateFont(std::nullopt)->GetPointSize(), 9.0f)
      << "a skin without font";
}

TEST_F(AppSkinTest, FindAppSkinMatchesNamesAndSuffixesIgnoringCaseFromTheLast) {
  Qv::LApplicationDescriptor::Skins skins;
  skins.AddItem(SkinWithRoots(AppSkinName(u"Default", Strings({u"large"})), {}));
  skins.AddItem(SkinWithRoots(AppSkinName(u"DEFAULT"), {}));
  skins.AddItem(SkinWithRoots(AppSkinName(u"default"), {}));
  // Create gives the application a single locale, 9, and makes it the current language.
  const RCPtr<LApplicationDescriptor> application = LApplicationDescriptor::Create(u"App", skins);
  EXPECT_EQ(application->GetLocales().GetCount(), 1u);
  EXPECT_EQ(application->GetLocales().GetAt(0), 9u);
  EXPECT_EQ(application->GetLanguage(), 9u);

  // "DEFAULT" and "default" both match the suffix-free request, and the later one, index 2, is
  // answered; the suffix "LARGE" matches "large" at index 0.
  EXPECT_EQ(application->FindAppSkin(AppSkinName(u"Default")).Get(), skins.GetAt(2).Get());
  EXPECT_EQ(application->FindAppSkin(AppSkinName(u"default", Strings({u"LARGE"}))).Get(), skins.GetAt(0).Get());
  // A different suffix, or one suffix more, finds nothing.
  EXPECT_FALSE(application->FindAppSkin(AppSkinName(u"Default", Strings({u"small"}))));
  EXPECT_FALSE(application->FindAppSkin(AppSkinName(u"Default", Strings({u"large", u"dark"}))));
  EXPECT_FALSE(application->FindAppSkin(AppSkinName(u"Other")));
}

TEST_F(AppSkinTest, SetLanguageChoosesAmongTheLocalesAndReachesEveryStringTable) {
  // Each call makes a new empty table, so every holder below gets a table object of its own.
  const auto table = [] { return ConstRCPtr<Qv::LStringTable>(new Qv::LStringTable({})); };
  Qv::LApplicationDescriptor::Skins skins;
  std::vector<ConstRCPtr<Qv::LStringTable>> tables;
  for (const char16_t* skinName : {u"Default", u"Dark"}) {
    const Descriptor root(new LControlDescriptor(u"Panel", u"main", AppSkinName(skinName)));
    root->SetSkin(Qv::LSkinDescriptor::Create(u"Default", u"Panel", u"", u"", u""));
    const Descriptor child = Child(u"Button", u"ok", u"Panel", u"Default");
    child->SetStringTable(table());
    ASSERT_GE(root->AddChildCopy(child), 0);
    root->SetStringTable(table());
    Qv::RCPtrArray<LControlDescriptor, 1, 0> roots;
    roots.AddItem(root);
    const RCPtr<LAppSkin> skin = LAppSkin::Create(AppSkinName(skinName), nullptr, table(), roots);
    tables.push_back(skin->GetStringTable());
    tables.push_back(skin->GetRoots().GetAt(0)->GetStringTable());
    // The third table belongs to the child inside the root skin's sub-control list, so SetLanguage
    // must reach tables nested below the roots.
    tables.push_back(skin->GetRoots().GetAt(0)->GetSkin()->GetSubControls()->GetAt(0)->GetStringTable());
    skins.AddItem(skin);
  }
  // "Bare" has no tables at all, so SetLanguage must also pass a skin without any.
  skins.AddItem(SkinWithRoots(AppSkinName(u"Bare"), {u"main"}));
  const RCPtr<LApplicationDescriptor> application = LApplicationDescriptor::Create(u"App", skins);
  ASSERT_EQ(tables.size(), 6u);

  // The expected values are traced from the ids. 0x0407 is not listed, but its primary part 7 (the
  // low ten bits) is, so 7 is chosen. 0x0807 is chosen when it is listed itself. Against a list
  // that holds 0x0407, 0x0807 shares only the primary part 7, which is not listed, so the language
  // falls to 9. An unlisted fallback 0x040C is stored as its primary part 12.
  const struct {
    const char* name;
    std::vector<ULONG> locales;
    ULONG language;
    ULONG fallback;
    ULONG expected;
    LONG expectedFallback;
  } cases[] = {
      {"only English", {9}, 0x0407, 9, 9, 9},
      {"the primary language listed", {9, 7}, 0x0407, 9, 7, 9},
      {"the whole id listed", {9, 0x0807}, 0x0807, 9, 0x0807, 9},
      {"the other sub-language", {9, 0x0407}, 0x0807, 9, 9, 9},
      {"a fallback not listed", {9, 7}, 0x0807, 0x040C, 7, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The locales are replaced for each case because SetLanguage chooses among them.
    application->GetLocales().RemoveAll();
    for (ULONG locale : c.locales) application->GetLocales().AddItem(locale);
    application->SetLanguage(c.language, c.fallback);
    EXPECT_EQ(application->GetLanguage(), c.expected);
    for (const ConstRCPtr<Qv::LStringTable>& stringTable : tables) {
      // Every table, the nested child's included, takes the chosen language and fallback.
      EXPECT_EQ(stringTable->language, static_cast<LONG>(c.expected));
      EXPECT_EQ(stringTable->fallbackLanguage, c.expectedFallback);
    }
  }
}

// An application of two skins that share control skins, three levels deep, with looks and string
// tables: once the holder and the builders let go, nothing of it is left.
TEST_F(AppSkinTest, DroppingAnApplicationLeavesEveryRegistryAndListEmpty) {
  {
    // A named look goes into LLookDescriptorBase's registry; the "Shared" skin carries it into
    // both application skins, so the check at 399 needs every holder gone.
    const auto look = Qv::LLookDescriptorBase::GetOrCreateNamed(
        u"Normal", Qv::LDockedPart::Create(ColorPart(u"Client", 1), Docking(15, 0, 0, 0, 0)), nullptr, nullptr);
    // One skin descriptor serves as the root skin in both application skins.
    const Skin shared = Qv::LSkinDescriptor::Create(u"Shared", u"Panel", u"", u"", u"");
    const RCPtr<Qv::LookList> looks(new Qv::LookList());
    looks->AddItem(Qv::LLookDescriptor::Create(look));
    shared->SetLookList(looks);

    Qv::LApplicationDescriptor::Skins skins;
    for (const char16_t* skinName : {u"Default", u"Dark"}) {
      const Descriptor root(new LControlDescriptor(u"Panel", u"main", AppSkinName(skinName)));
      root->SetSkin(shared);
      const Descriptor middle = Child(u"Group", u"group", u"Panel", u"Shared", u"Boxed");
      middle->AddChildCopy(Child(u"Button", u"ok", u"Group", u"Boxed"));
      root->AddChildCopy(middle);
      Qv::RCPtrArray<LControlDescriptor, 1, 0> roots;
      roots.AddItem(root);
      // The clone is a second root per skin that shares the children, so the child arrays are held
      // from several places.
      roots.AddItem(root->Clone(u"copy"));
      Qv::LStringTable::EntryMap entries;
      entries[u"TITLE"].texts[9] = skinName;
      skins.AddItem(LAppSkin::Create(AppSkinName(skinName, Strings({u"x"})), nullptr,
                                     ConstRCPtr<Qv::LStringTable>(new Qv::LStringTable(entries)), roots));
    }
    // Once this block ends, the application descriptor is the only holder left; the counts above 6
    // and 4 show that the tree is registered while it is held.
    Qv::SetApplicationDescriptor(LApplicationDescriptor::Create(u"App", skins));
    EXPECT_GT(LControlDescriptor::GetList().GetCount(), 6u);
    EXPECT_GT(Qv::LControlIdentifier::GetRegistry().GetCount(), 4u);
  }
  // Releasing the application must empty all five lists; any descriptor, skin, identifier or look
  // still held would show in these counts.
  Qv::SetApplicationDescriptor(nullptr);
  EXPECT_EQ(LControlDescriptor::GetList().GetCount(), 0u);
  EXPECT_EQ(Qv::LSkinDescriptor::GetList().GetCount(), 0u);
  EXPECT_EQ(Qv::LControlIdentifier::GetRegistry().GetCount(), 0u);
  EXPECT_EQ(Qv::LSkinIdentifier::GetRegistry().GetCount(), 0u);
  EXPECT_EQ(Qv::LLookDescriptorBase::GetRegistry().GetCount(), 0u);
}

}  // namespace
}  // namespace QvTests
