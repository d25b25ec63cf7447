/*
 * Tests of LAppSkin::CopyFrom and CastToAppSkin on the SkinTreeTest fixture. FullSkin builds a
 * skin named with a suffix, holding a font, a string table of language 7 and two roots that each
 * have their own skin; EmptySkin has none of these. The tests copy one into the other and expect
 * the copy to get its own font, string table, roots and root skins with equal contents and the
 * same identifiers. Renaming the copy afterwards must re-identify only the copy's roots, copying
 * an empty skin must empty the target, and copying a skin onto itself must keep its root objects.
 */
#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"

#include "Device/QvFramework/ControlBase/Skin/Tests/SkinTreeTesting.h"

#include <gtest/gtest.h>

namespace QvTests {
namespace {

using Qv::AppSkinName;
using Qv::ConstRCPtr;
using Qv::LAppSkin;
using Qv::LControlDescriptor;
using Qv::LFontDescriptor;
using Qv::RCPtr;

using AppSkinCopyTest = SkinTreeTest;

// A skin "Default--Large" with a font, a string table and two roots with skins of their own.
RCPtr<LAppSkin> FullSkin() {
  // Family and size are set so that the copy's font, compared with Equals at 92, must carry these
  // values.
  const RCPtr<LFontDescriptor> font(new LFontDescriptor());
  font->Family = u"Skin Face";
  font->Size = 12.0f;
  Qv::RCPtrArray<LControlDescriptor, 1, 0> roots;
  for (const char16_t* name : {u"mainControl", u"contextMenu"}) {
    // Each root is made for "Default--Large", the name the skin is given at 79, so its identifier
    // reads "-App-:Default--Large:<name>" as checked at 107.
    const Descriptor root(new LControlDescriptor(u"Panel", name, AppSkinName(u"Default", Strings({u"Large"}))));
    root->SetSkin(Qv::LSkinDescriptor::Create(u"Default", u"Panel", u"", u"", u""));
    roots.AddItem(root);
  }
  const ConstRCPtr<Qv::LStringTable> table = MakeTable({{u"TITLE", u"Title"}});
  // MakeTable hands out a const table, so the language is written through const_cast; the value 7
  // is checked on the copy's own table at 119.
  const_cast<Qv::LStringTable&>(*table).language = 7;
  return LAppSkin::Create(AppSkinName(u"Default", Strings({u"Large"})), font, table, roots);
}

// An unnamed skin with no font, table or roots: the target of copies, and at 131 a source whose
// emptiness must be carried over.
RCPtr<LAppSkin> EmptySkin() { return LAppSkin::Create(AppSkinName(), nullptr, nullptr, LAppSkin::Roots()); }

TEST_F(AppSkinCopyTest, CopyFromCopiesNameFontTableAndRootsIdentifiedInTheCopy) {
  const RCPtr<LAppSkin> source = FullSkin();
  const RCPtr<LAppSkin> copy = EmptySkin();
  copy->CopyFrom(*source);

  EXPECT_TRUE(copy->GetName().MatchesIgnoringCase(source->GetName()));
  ASSERT_TRUE(copy->GetFont());
  EXPECT_NE(copy->GetFont().Get(), source->GetFont().Get());
  EXPECT_TRUE(copy->GetFont()->Equals(source->GetFont().Get()));
  ASSERT_EQ(copy->GetRoots().GetCount(), 2u);
  for (ULONG index = 0; index < 2; ++index) {
    const LControlDescriptor& root = *copy->GetRoots().GetAt(index);
    const LControlDescriptor& original = *source->GetRoots().GetAt(index);
    EXPECT_NE(&root, &original);
    EXPECT_EQ(Text(root.GetName()), Text(original.GetName()));
    // Identifiers are compared by address: equal text yields the same identifier object, so copied
    // roots share identifiers while their descriptors and skins differ.
    EXPECT_EQ(root.GetIdentifier().Get(), original.GetIdentifier().Get()) << "same skin text form, same identifier";
    EXPECT_NE(root.GetSkin().Get(), original.GetSkin().Get());
  }

  // Renaming the copy re-identifies its roots only.
  copy->SetAppSkinName(AppSkinName(u"Copy", Strings({u"Dark"})));
  // After the rename the copy's first root reads "Copy--Dark" and its skin's owner is that new
  // identifier, while the source root keeps "Default--Large".
  EXPECT_EQ(Text(copy->GetRoots().GetAt(0)->GetIdentifier()->ToString()), u"-App-:Copy--Dark:mainControl");
  EXPECT_EQ(copy->GetRoots().GetAt(0)->GetSkin()->GetOwner().Get(), copy->GetRoots().GetAt(0)->GetIdentifier().Get());
  EXPECT_EQ(Text(source->GetRoots().GetAt(0)->GetIdentifier()->ToString()), u"-App-:Default--Large:mainControl");
}

// The string-table editors change a table in place: a shared table would carry an edit of the copy
// into the source skin.
TEST_F(AppSkinCopyTest, CopyFromGivesTheCopyAPrivateStringTableWithTheSameEntriesAndLanguage) {
  const RCPtr<LAppSkin> source = FullSkin();
  const RCPtr<LAppSkin> copy = EmptySkin();
  copy->CopyFrom(*source);
  ASSERT_TRUE(copy->GetStringTable());
  EXPECT_NE(copy->GetStringTable().Get(), source->GetStringTable().Get());
  EXPECT_TRUE(copy->GetStringTable()->HasEqualEntries(*source->GetStringTable()));
  EXPECT_EQ(copy->GetStringTable()->language, 7);

  Qv::LStringTable::Entry entry;
  // Text for language 9 replaces the entry; the edit goes through const_cast in place, as the
  // table editors do.
  entry.texts[9] = u"Changed";
  const_cast<Qv::LStringTable&>(*copy->GetStringTable()).SetEntry(u"TITLE", entry);
  String title;
  ASSERT_TRUE(source->GetStringTable()->GetString(u"TITLE", &title));
  EXPECT_EQ(Text(title), u"Title");
}

TEST_F(AppSkinCopyTest, CopyFromAnEmptySkinEmptiesFontTableAndRoots) {
  const RCPtr<LAppSkin> copy = FullSkin();
  // The empty source is a temporary that lives until the end of this statement, long enough for
  // CopyFrom to read it.
  copy->CopyFrom(*EmptySkin());
  EXPECT_FALSE(copy->GetFont());
  EXPECT_FALSE(copy->GetStringTable());
  EXPECT_EQ(copy->GetRoots().GetCount(), 0u);
  EXPECT_EQ(Text(copy->GetName().ToString()), u"");
}

TEST_F(AppSkinCopyTest, CopyFromItselfChangesNothing) {
  const RCPtr<LAppSkin> skin = FullSkin();
  const LControlDescriptor* first = skin->GetRoots().GetAt(0).Get();
  // The count and the first root's address are checked afterwards, so a copy that cleared the
  // target before reading the source would fail here.
  skin->CopyFrom(*skin);
  ASSERT_EQ(skin->GetRoots().GetCount(), 2u);
  EXPECT_EQ(skin->GetRoots().GetAt(0).Get(), first);
}

TEST_F(AppSkinCopyTest, CastToAppSkinAnswersOnlyForApplicationSkins) {
  const RCPtr<LAppSkin> skin = FullSkin();
  // The same object comes back for a skin, and null for a plain LTaggableObject and for nullptr.
  EXPECT_EQ(Qv::CastToAppSkin(skin.Get()).Get(), skin.Get());
  const RCPtr<Qv::LTaggableObject> other(new Qv::LTaggableObject());
  EXPECT_FALSE(Qv::CastToAppSkin(other.Get()));
  EXPECT_FALSE(Qv::CastToAppSkin(nullptr));
}

}  // namespace
}  // namespace QvTests
