/*
 * Exercises edits over the skin descriptor tree: collecting string tables across an application's
 * skins, renaming classes and skins, pushing one descriptor's settings or one skin's children to
 * every instance that shares an identifier, and comparing control and application descriptors.
 * Small builders make Panel roots with a "Main" skin, application skins holding such roots, and an
 * application holding those skins. Each edit takes a list of descriptors to leave out. Identifiers
 * are told apart as objects, not by their printed text, because two names split differently can
 * print alike.
 */
#include "Device/QvFramework/ControlBase/Skin/ApplicationDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/ControlDescriptor.h"

#include "Device/QvFramework/ControlBase/Skin/Tests/SkinTreeTesting.h"

#include <gtest/gtest.h>

namespace QvTests {
namespace {

using Qv::AppSkinName;
using Qv::ConstRCPtr;
using Qv::LAppSkin;
using Qv::LApplicationDescriptor;
using Qv::LControlDescriptor;
using Qv::LStringTable;
using Qv::RCPtr;
using TableRef = ConstRCPtr<LStringTable>;
using Roots = Qv::RCPtrArray<LControlDescriptor, 1, 0>;

// Builds a Panel root with its own "Main" skin of class Panel, tagged with the given skin and root
// name; a null table leaves the root without texts.
Descriptor Root(const char16_t* skinName, const char16_t* name, const TableRef& table = nullptr) {
  const Descriptor root(new LControlDescriptor(u"Panel", name, AppSkinName(skinName)));
  root->SetSkin(Qv::LSkinDescriptor::Create(u"Main", u"Panel", u"", skinName, name));
  root->SetStringTable(table);
  return root;
}

// Wraps the given roots and an optional table into an application skin of the given name.
RCPtr<LAppSkin> AppSkin(const char16_t* name, std::initializer_list<Descriptor> roots, const TableRef& table = nullptr) {
  Roots array;
  for (const Descriptor& root : roots) array.AddItem(root);
  return LAppSkin::Create(AppSkinName(name), nullptr, table, array);
}

// Gathers the application skins into an application named "App".
RCPtr<LApplicationDescriptor> App(std::initializer_list<RCPtr<LAppSkin>> appSkins) {
  LApplicationDescriptor::Skins skins;
  for (const auto& skin : appSkins) skins.AddItem(skin);
  return LApplicationDescriptor::Create(u"App", skins);
}

class DescriptorTreeEditsTest : public SkinTreeTest {
 protected:
  // An empty skip list, for edits meant to reach every descriptor.
  const Roots noSkip_;
};

TEST_F(DescriptorTreeEditsTest, CollectSharesEqualTablesOfOneIdentifierAndCountsEveryConflict) {
  struct Case {
    const char16_t* label;
    const char16_t* secondText;
    bool share;
    bool expectShared;
  };
  const Case cases[] = {
      {u"equal, shared", u"same", true, true},
      {u"equal, not shared", u"same", false, false},
      {u"different", u"other", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.label));
    const Descriptor main = Root(u"Default", u"main", MakeTable({{u"ID", u"same"}}));
    // A clone with an empty name has the same identifier as the original, so both roots compete
    // for one map entry.
    const Descriptor again = main->Clone(u"");
    again->SetStringTable(MakeTable({{u"ID", c.secondText}}));
    const TableRef secondTable = again->GetStringTable();
    const auto app = App({AppSkin(u"Default", {main, again})});
    LApplicationDescriptor::StringTableMap map;
    // One conflict is counted in each case, equal tables included, and the map keeps one entry per
    // identifier.
    EXPECT_EQ(app->CollectStringTables(map, c.share), 1u);
    EXPECT_EQ(map.size(), 1u);
    // Only with sharing on and equal texts does the second root end up on the first root's table
    // object.
    EXPECT_EQ(again->GetStringTable().Get() == main->GetStringTable().Get(), c.expectShared);
    if (!c.expectShared) {
      EXPECT_EQ(again->GetStringTable().Get(), secondTable.Get()) << "keeps its texts";
    }
  }
}

// Two application skins of one name have one root identifier; a different table of the second
// must keep its texts.
TEST_F(DescriptorTreeEditsTest, CollectReplacesAnApplicationSkinsTableOnlyByAnEqualOne) {
  const TableRef first = MakeTable({{u"TITLE", u"Kestrel"}});
  const TableRef different = MakeTable({{u"TITLE", u"Other"}});
  const TableRef equal = MakeTable({{u"TITLE", u"Kestrel"}});
  // Three application skins named "Default" share one root identifier, so the second and third
  // each conflict with the first.
  const auto app = App({AppSkin(u"Default", {}, first), AppSkin(u"Default", {}, different), AppSkin(u"Default", {}, equal)});
  LApplicationDescriptor::StringTableMap map;
  // Two conflicts: the different table stays where it is, and the equal one is swapped for the
  // first table.
  EXPECT_EQ(app->CollectStringTables(map, true), 2u);
  EXPECT_EQ(app->GetSkins().GetAt(1)->GetStringTable().Get(), different.Get());
  EXPECT_EQ(app->GetSkins().GetAt(2)->GetStringTable().Get(), first.Get());
}

// "-App-:Default:a:b" names the root "a:b" of the skin "Default" and the root "b" of "Default:a".
TEST_F(DescriptorTreeEditsTest, CollectKeepsTheTablesOfIdentifiersThatOnlyPrintAlike) {
  const Descriptor first = Root(u"Default", u"a:b", MakeTable({{u"ID", u"first"}}));
  const Descriptor second = Root(u"Default:a", u"b", MakeTable({{u"ID", u"second"}}));
  const auto app = App({AppSkin(u"Default", {first}), AppSkin(u"Default:a", {second})});
  // Printed alike, yet separate identifiers, so each keeps its own map entry and no conflict
  // arises.
  EXPECT_EQ(Utf8(first->GetIdentifier()->ToString()), Utf8(second->GetIdentifier()->ToString()));
  EXPECT_EQ(Text(first->GetName()), u"a:b");
  EXPECT_EQ(Text(second->GetName()), u"b");
  LApplicationDescriptor::StringTableMap map;
  EXPECT_EQ(app->CollectStringTables(map, true), 0u);
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.count(first->GetIdentifier()), 1u);
  EXPECT_EQ(map.count(second->GetIdentifier()), 1u);
  EXPECT_EQ(app->FindStringTable(second->GetIdentifier()).Get(), second->GetStringTable().Get());
}

TEST_F(DescriptorTreeEditsTest, TheSkinningSkinCountsOnlyForTheStringIds) {
  // Tables under the "Framework.Skinning" skin stay out of the map and out of FindStringTable, but
  // their ids are still listed.
  const Descriptor designer = Root(u"Framework.Skinning", u"editor", MakeTable({{u"DESIGNER", u"d"}}));
  const Descriptor main = Root(u"Default", u"main", MakeTable({{u"MAIN", u"m"}}));
  const auto app = App({AppSkin(u"Framework.Skinning", {designer}, MakeTable({{u"SKINNING", u"s"}})),
                        AppSkin(u"Default", {main}, MakeTable({{u"APP", u"a"}}))});
  LApplicationDescriptor::StringTableMap map;
  app->CollectStringTables(map, true);
  // The two entries are the Default root's table and the Default application skin's table under
  // its root identifier.
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.count(designer->GetIdentifier()), 0u);
  EXPECT_FALSE(app->FindStringTable(designer->GetIdentifier()));
  EXPECT_EQ(app->FindStringTable(main->GetIdentifier()).Get(), main->GetStringTable().Get());
  EXPECT_EQ(app->FindStringTable(app->GetSkins().GetAt(1)->GetRootIdentifier()).Get(),
            app->GetSkins().GetAt(1)->GetStringTable().Get());
  const auto ids = app->GetAllStringIds();
  std::vector<std::u16string> listed;
  for (const auto& id : ids) listed.push_back(Text(id));
  // The expected ids are in alphabetical order, so the comparison also checks the order
  // GetAllStringIds returns.
  EXPECT_EQ(listed, (std::vector<std::u16string>{u"APP", u"DESIGNER", u"MAIN", u"SKINNING"}));
}

TEST_F(DescriptorTreeEditsTest, RenameClassRenamesTheClassItsSkinsAndWhatItOwns) {
  const Descriptor dialog = Root(u"Default", u"dialog");
  // The child is identified through its owner's class and skin, which is why renaming the class or
  // skin changes its identifier.
  const Descriptor child = Child(u"Button", u"ok", u"Panel", u"Main");
  ASSERT_GE(dialog->InsertChild(child), 0);
  const Descriptor skipped = Root(u"Default", u"skipped");
  Roots skip;
  skip.AddItem(skipped);

  // An empty new name still counts the matching class but renames nothing.
  EXPECT_EQ(LControlDescriptor::RenameClass(u"Panel", u"", skip), 1u) << "counted, not renamed";
  EXPECT_EQ(Text(dialog->GetClassName()), u"Panel");
  EXPECT_EQ(Text(child->GetIdentifier()->ToString()), u"Panel:Main:ok");

  // The dialog is the only counted match; the skipped Panel root keeps its class, and the dialog's
  // skin and child identifiers follow the new class name.
  EXPECT_EQ(LControlDescriptor::RenameClass(u"Panel", u"Dialog", skip), 1u);
  EXPECT_EQ(Text(dialog->GetClassName()), u"Dialog");
  EXPECT_EQ(Text(dialog->GetSkin()->GetIdentifier()->ToString()), u"Dialog:Main");
  EXPECT_EQ(Text(child->GetIdentifier()->ToString()), u"Dialog:Main:ok");
  EXPECT_EQ(Text(skipped->GetClassName()), u"Panel");
  // An empty old name matches nothing.
  EXPECT_EQ(LControlDescriptor::RenameClass(u"", u"Dialog", skip), 0u);
}

TEST_F(DescriptorTreeEditsTest, RenameSkinReIdentifiesSkinsAndChildrenButNotTheSkipped) {
  const Descriptor dialog = Root(u"Default", u"dialog");
  const Descriptor sharer(new LControlDescriptor(u"Panel", u"sharer", AppSkinName(u"Default")));
  // The sharer ends up with its own copy of the dialog's skin, which the rename counts apart from
  // the original.
  sharer->SetSkin(dialog->GetSkin());
  const Descriptor child = Child(u"Button", u"ok", u"Panel", u"Main");
  ASSERT_GE(dialog->InsertChild(child), 0);
  const Descriptor skipped = Root(u"Default", u"skipped");
  Roots skip;
  skip.AddItem(skipped);

  EXPECT_EQ(LControlDescriptor::RenameSkin(dialog->GetSkin()->GetIdentifier(), u"Large", skip), 2u)
      << "the dialog's skin and the copy the sharer took";
  EXPECT_EQ(Text(sharer->GetSkin()->GetSkinName()), u"Large");
  EXPECT_EQ(Text(dialog->GetSkin()->GetSkinName()), u"Large");
  EXPECT_EQ(Text(child->GetIdentifier()->ToString()), u"Panel:Large:ok");
  // After re-identifying, the child's skin must point back to the child's new identifier object.
  EXPECT_EQ(child->GetSkin()->GetOwner().Get(), child->GetIdentifier().Get());
  EXPECT_EQ(Text(skipped->GetSkin()->GetSkinName()), u"Main");
}

TEST_F(DescriptorTreeEditsTest, ApplyToAllInstancesGivesEveryInstanceTheSameNewTable) {
  const Descriptor source = Root(u"Default", u"main", MakeTable({{u"ID", u"text"}}));
  // A language set on the source's table must carry over to the tables the instances receive.
  const_cast<LStringTable&>(*source->GetStringTable()).language = 7;
  source->SetLayoutDescriptor(Order(4));
  source->SetCreateParams(Qv::LCreateParamTable::Create({{u"rows", {u"3", u"Integer"}}}));
  source->SetFontInheritsFromParent(false);
  const Descriptor first = source->Clone(u"");
  const Descriptor second = source->Clone(u"");
  // A null table on one instance still gets filled by the edit.
  first->SetStringTable(nullptr);
  const Descriptor other = Root(u"Default", u"other");
  Roots skip;
  skip.AddItem(source);

  // The source itself is skipped, so only its two clones count.
  EXPECT_EQ(LControlDescriptor::ApplyToAllInstances(source->GetIdentifier(), source, skip), 2u);
  ASSERT_TRUE(first->GetStringTable());
  // Both instances receive one new table object and one new create-parameter table, neither of
  // them the source's, while each gets its own font.
  EXPECT_EQ(first->GetStringTable().Get(), second->GetStringTable().Get());
  EXPECT_NE(first->GetStringTable().Get(), source->GetStringTable().Get());
  EXPECT_EQ(first->GetStringTable()->language, 7);
  EXPECT_EQ(first->GetStringTable()->fallbackLanguage, 9);
  EXPECT_EQ(first->GetCreateParams().Get(), second->GetCreateParams().Get());
  EXPECT_NE(first->GetCreateParams().Get(), source->GetCreateParams().Get());
  EXPECT_NE(first->GetFont().Get(), second->GetFont().Get());
  EXPECT_FALSE(first->GetFontInheritsFromParent());
  // After the edit the instance compares equal to the source.
  EXPECT_TRUE(first->Equals(source.Get()));
  // A root under a different identifier is left without a table.
  EXPECT_FALSE(other->GetStringTable());
}

TEST_F(DescriptorTreeEditsTest, ApplySkinToAllUsersSharesTheChildrenAndKeepsEachUsersOverrides) {
  const auto client = Qv::LDockedPart::Create(ColorPart(u"Client", 1), Docking(15, 0, 0, 0, 0));
  const auto otherClient = Qv::LDockedPart::Create(ColorPart(u"Other", 0.5f), Docking(15, 1, 1, 1, 1));
  const auto normal = Qv::LLookDescriptorBase::GetOrCreateNamed(u"Normal", client, nullptr, nullptr);
  const auto hover = Qv::LLookDescriptorBase::GetOrCreateNamed(u"Hover", client, nullptr, nullptr);
  const auto looks = [&](std::initializer_list<RCPtr<Qv::LLookDescriptorBase>> bases) {
    const RCPtr<Qv::LookList> list(new Qv::LookList());
    for (const auto& base : bases) list->AddItem(Qv::LLookDescriptor::Create(base));
    return list;
  };

  const Descriptor user = Root(u"Default", u"user");
  user->GetSkin()->SetLookList(looks({normal}));
  // The user's override on its only look must survive taking the source's looks.
  user->GetSkin()->GetLookList()->GetAt(0)->SetOverrides(otherClient, nullptr, nullptr);
  const Skin source = Qv::LSkinDescriptor::Create(u"Source", u"Panel", u"", u"", u"");
  source->SetLookList(looks({hover, hover}));
  const Descriptor holder = Root(u"Default", u"holder");
  ASSERT_GE(holder->InsertChild(Child(u"Button", u"ok", u"Panel", u"Main")), 0);

  // The holder has its own "Main" skin of class Panel, so it shares the user's skin identifier and
  // receives the source too.
  EXPECT_EQ(LControlDescriptor::ApplySkinToAllUsers(user->GetSkin()->GetIdentifier(), source, noSkip_), 2u)
      << "user and holder share the skin identifier";
  // Users hold the source's child list object itself, not a copy, and the holder's former child is
  // gone.
  EXPECT_EQ(user->GetSkin()->GetSubControls().Get(), source->GetSubControls().Get());
  EXPECT_EQ(holder->GetSkin()->GetSubControls()->GetCount(), 0u) << "the holder's old child is let go";
  const Qv::LookList& taken = *user->GetSkin()->GetLookList();
  ASSERT_EQ(taken.GetCount(), 2u);
  EXPECT_EQ(taken.GetAt(0)->GetBaseLook().Get(), hover.Get());
  // The source's two looks replace the user's one; the override carries over at index 0 only, so
  // index 1 has none.
  EXPECT_EQ(taken.GetAt(0)->GetClientPartOverride().Get(), otherClient.Get()) << "the user's override stays";
  EXPECT_FALSE(taken.GetAt(1)->GetClientPartOverride());
}

TEST_F(DescriptorTreeEditsTest, DescriptorsDifferingOnlyInOverridesAreEqual) {
  const auto client = Qv::LDockedPart::Create(ColorPart(u"Client", 1), Docking(15, 0, 0, 0, 0));
  const auto otherClient = Qv::LDockedPart::Create(ColorPart(u"Other", 0.5f), Docking(15, 1, 1, 1, 1));
  const auto normal = Qv::LLookDescriptorBase::GetOrCreateNamed(u"Normal", client, nullptr, nullptr);
  const Descriptor a = Root(u"Default", u"main");
  const RCPtr<Qv::LookList> list(new Qv::LookList());
  list->AddItem(Qv::LLookDescriptor::Create(normal));
  a->GetSkin()->SetLookList(list);
  const Descriptor b = a->Clone(u"");
  // Overrides on looks are left out of the comparison, so this clone still equals the original.
  b->GetSkin()->GetLookList()->GetAt(0)->SetOverrides(otherClient, nullptr, nullptr);
  EXPECT_TRUE(a->Equals(b.Get()));
  EXPECT_FALSE(a->Equals(nullptr));

  struct Case {
    const char16_t* label;
    void (*change)(LControlDescriptor&);
  };
  const Case cases[] = {
      {u"layout", [](LControlDescriptor& d) { d.SetLayoutDescriptor(Order(2)); }},
      {u"name", [](LControlDescriptor& d) { d.SetName(u"renamed"); }},
      {u"string table", [](LControlDescriptor& d) { d.SetStringTable(MakeTable({{u"ID", u"x"}})); }},
      {u"font flag", [](LControlDescriptor& d) { d.SetFontInheritsFromParent(false); }},
      {u"create parameters", [](LControlDescriptor& d) { d.SetCreateParams(Qv::LCreateParamTable::Create({})); }},
      {u"children", [](LControlDescriptor& d) { d.GetSkin()->ShareSubControls(new Qv::LSkinDescriptor::SubControls()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.label));
    const Descriptor changed = a->Clone(u"");
    // A null child is added before each change; for every case but children it is removed again
    // afterwards, so the change is what makes the descriptors differ, while in the children case
    // ShareSubControls has already put a new empty list in place.
    changed->GetSkin()->GetSubControls()->AddItem(nullptr);
    c.change(*changed);
    if (Text(c.label) != u"children") changed->GetSkin()->GetSubControls()->RemoveAll();
    EXPECT_FALSE(a->Equals(changed.Get()));
  }
}

// Equality goes by identifier, not by printed text; a clone under the same identifier stays equal.
TEST_F(DescriptorTreeEditsTest, DescriptorsWhoseIdentifiersOnlyPrintAlikeDiffer) {
  const Descriptor a = Root(u"Default", u"a:b");
  const Descriptor b = Root(u"Default:a", u"b");
  ASSERT_EQ(Utf8(a->GetIdentifier()->ToString()), Utf8(b->GetIdentifier()->ToString()));
  EXPECT_FALSE(a->Equals(b.Get()));
  EXPECT_TRUE(a->Equals(a->Clone(u"").Get()));
}

// Application descriptors match only when skin names, roots, tables and locales all match.
TEST_F(DescriptorTreeEditsTest, ApplicationDescriptorsCompareSkinBySkin) {
  const auto build = [](const char16_t* skinName, const char16_t* rootName, const char16_t* title) {
    const Descriptor root = Root(u"Default", rootName);
    return App({AppSkin(skinName, {root}, MakeTable({{u"TITLE", title}}))});
  };
  const auto app = build(u"Default", u"main", u"Kestrel");
  EXPECT_TRUE(app->Equals(app.Get()));
  EXPECT_FALSE(app->Equals(nullptr));
  // Separately built: equal descriptors, equal tables, and both skins without children.
  EXPECT_TRUE(app->Equals(build(u"Default", u"main", u"Kestrel").Get()));
  // The roots' identifiers carry the skin name as written.
  EXPECT_FALSE(app->Equals(build(u"DEFAULT", u"main", u"Kestrel").Get()));
  EXPECT_FALSE(app->Equals(build(u"Default", u"main", u"Other").Get()));
  EXPECT_FALSE(app->Equals(build(u"Default", u"other", u"Kestrel").Get()));
  const auto moreLocales = build(u"Default", u"main", u"Kestrel");
  // One extra locale is enough to make two otherwise equal applications differ.
  moreLocales->GetLocales().AddItem(7);
  EXPECT_FALSE(app->Equals(moreLocales.Get()));
}

}  // namespace
}  // namespace QvTests
