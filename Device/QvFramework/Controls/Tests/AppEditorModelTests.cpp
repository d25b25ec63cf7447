// The application editor's model side: the deep copy of a descriptor and the suffix text.
#include "Device/QvFramework/ControlBase/Skin/ApplicationDescriptor.h"
#include "Device/QvFramework/Controls/AddEditAppSkinDlg.h"
#include "Device/QvFramework/Controls/AppEditDlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Qv::AppSkinName;
using Qv::LAppSkin;
using Qv::LApplicationDescriptor;
using Qv::LControlDescriptor;
using Qv::RCPtr;
using String = Qv::StringT<WCHAR, char>;
using Strings = Qv::StringArrayT<WCHAR, char>;

// Gives the array's strings in order as std::u16string, so one EXPECT_EQ compares a whole result
// with an expected vector and gtest prints both texts on a failure.
std::vector<std::u16string> Texts(const Strings& strings) {
  std::vector<std::u16string> texts;
  for (ULONG index = 0; index < strings.GetCount(); ++index) texts.emplace_back(strings.GetAt(index).GetCString());
  return texts;
}

// Each split starts from an array already holding "stale", so the expected lists also show that
// splitting replaces what the array held. For example, "Large..Dark." gives "Large", "", "Dark":
// the empty piece between the two full stops stays, and the empty piece after the trailing full
// stop goes.
TEST(SkinSuffixesTest, SplitKeepsInnerAndLeadingEmptyPiecesAndDropsAnEmptyLastOne) {
  const struct {
    const char16_t* text;
    std::vector<std::u16string> suffixes;
  } cases[] = {
      {u"Large..Dark.", {u"Large", u"", u"Dark"}},
      {u".Large", {u"", u"Large"}},
      {u"", {}},
      {u".", {u""}},
      {u"Large.Dark", {u"Large", u"Dark"}},
      {u"Large", {u"Large"}},
  };
  for (const auto& c : cases) {
    // Puts the input text in the trace, so a failed expectation names the case it came from.
    SCOPED_TRACE(String(c.text).ToNarrow().GetCString());
    Strings suffixes;
    suffixes.Add(u"stale");
    EXPECT_EQ(Qv::SplitSkinSuffixes(c.text, suffixes), 0);
    EXPECT_EQ(Texts(suffixes), c.suffixes);
  }
}

// These cases mirror the split cases: {"", "Large"} gives ".Large", so a leading empty suffix
// comes back as a leading full stop, and an empty array gives empty text.
TEST(SkinSuffixesTest, JoinPutsAFullStopBetweenTheSuffixes) {
  const struct {
    std::vector<const char16_t*> suffixes;
    const char16_t* text;
  } cases[] = {
      {{u"Large", u"Dark"}, u"Large.Dark"},
      {{}, u""},
      {{u"Large"}, u"Large"},
      {{u"", u"Large"}, u".Large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.text).ToNarrow().GetCString());
    Strings suffixes;
    for (const char16_t* suffix : c.suffixes) suffixes.Add(suffix);
    EXPECT_EQ(std::u16string(Qv::JoinSkinSuffixes(suffixes).GetCString()), c.text);
  }
}

// Two skins, "Default" and "Dark", each with one root "mainControl" of class Panel, plus a locale,
// a language setting and a font. The clone tests can then check that each of these reaches the
// copy.
RCPtr<LApplicationDescriptor> TwoSkinApplication() {
  LApplicationDescriptor::Skins skins;
  for (const char16_t* name : {u"Default", u"Dark"}) {
    LAppSkin::Roots roots;
    roots.AddItem(RCPtr<LControlDescriptor>(new LControlDescriptor(u"Panel", u"mainControl", AppSkinName(name))));
    skins.AddItem(LAppSkin::Create(AppSkinName(name), nullptr, nullptr, roots));
  }
  const RCPtr<LApplicationDescriptor> application = LApplicationDescriptor::Create(u"App", skins);
  application->GetLocales().AddItem(7);
  application->SetLanguage(7, 9);
  const RCPtr<Qv::LFontDescriptor> font(new Qv::LFontDescriptor());
  font->Family = u"Application Face";
  application->SetFont(font);
  return application;
}

// A clone must equal its source while holding its own skin and root objects. Renaming the copy
// afterwards must leave the source's name "App", and cloning null gives null.
TEST(CloneApplicationDescriptorTest, TheCopyIsEqualAndSharesNoSkinOrRoot) {
  const RCPtr<LApplicationDescriptor> source = TwoSkinApplication();
  const RCPtr<LApplicationDescriptor> copy = Qv::CloneApplicationDescriptor(source);
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->Equals(source.Get()));
  EXPECT_EQ(copy->GetLanguage(), 7u);
  ASSERT_EQ(copy->GetSkins().GetCount(), 2u);
  for (ULONG index = 0; index < 2; ++index) {
    // Each skin and its first root are compared by pointer, which shows the copy was made below
    // the descriptor level and not only at the top.
    EXPECT_NE(copy->GetSkins().GetAt(index).Get(), source->GetSkins().GetAt(index).Get());
    EXPECT_NE(copy->GetSkins().GetAt(index)->GetRoots().GetAt(0).Get(),
              source->GetSkins().GetAt(index)->GetRoots().GetAt(0).Get());
  }
  copy->SetName(u"Renamed");
  EXPECT_FALSE(copy->Equals(source.Get()));
  EXPECT_EQ(std::u16string(source->GetName().GetCString()), u"App");
  EXPECT_FALSE(Qv::CloneApplicationDescriptor(nullptr));
}

// The font is saved with the descriptor, so a copy that dropped it would lose it at the next
// export.
TEST(CloneApplicationDescriptorTest, TheCopyKeepsACopyOfTheApplicationFont) {
  // The font must be present, a different object from the source's, and equal to it by Equals.
  const RCPtr<LApplicationDescriptor> source = TwoSkinApplication();
  const RCPtr<LApplicationDescriptor> copy = Qv::CloneApplicationDescriptor(source);
  ASSERT_TRUE(copy->GetFont());
  EXPECT_NE(copy->GetFont().Get(), source->GetFont().Get());
  EXPECT_TRUE(copy->GetFont()->Equals(source->GetFont().Get()));
}

}  // namespace
