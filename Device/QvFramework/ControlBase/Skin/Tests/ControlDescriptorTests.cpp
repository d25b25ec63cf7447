/*
 * Tests of LControlDescriptor: identifiers, cloning, skin setting, edits of the child list,
 * searches and string-table locales. The fixture's BuildApplication installs an application "Test"
 * whose skin "Default" holds the root "main" with a small tree below it; TearDown drops the
 * fixture's references before SkinTreeTest's own teardown. Children live in the sub-control array
 * of the parent's skin, so most edits need a skin, and the tests check which arrays are shared and
 * which are copied. Some tests build cycles, either refused by the edits or written straight into
 * an array, to check that the walks still end.
 */
#include "Device/QvFramework/ControlBase/Skin/ControlDescriptor.h"

#include "Device/QvFramework/ControlBase/Skin/Tests/SkinTreeTesting.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace QvTests {
namespace {

using Qv::AppSkinName;
using Qv::ConstRCPtr;
using Qv::LAppSkin;
using Qv::LControlDescriptor;
using Qv::LControlIdentifier;
using Qv::LSkinDescriptor;
using Qv::RCPtr;

// A create function that does nothing and answers S_OK; only its address is compared after Clone.
QVRESULT CreateNothing(RCPtr<Qv::LControl>&, const RCPtr<Qv::LControl>&, const ConstRCPtr<LControlDescriptor>&,
                       const RCPtr<Qv::LRootWindow>&) {
  return S_OK;
}

class ControlDescriptorTest : public SkinTreeTest {
 protected:
  // The application "Test" with the skin "Default" whose root "main" (a "Panel" of skin "Main")
  // holds "ok" and "list" (a "ListBox" of skin "Plain" holding "row").
  void BuildApplication() {
    main_ = Child(u"Panel", u"main", u"", u"Default", u"Main");
    ok_ = Child(u"Button", u"ok", u"Panel", u"Main");
    list_ = Child(u"ListBox", u"list", u"Panel", u"Main", u"Plain");
    row_ = Child(u"Row", u"row", u"ListBox", u"Plain");
    ASSERT_GE(main_->InsertChild(ok_), 0);
    ASSERT_GE(main_->InsertChild(list_), 0);
    ASSERT_GE(list_->InsertChild(row_), 0);
    Qv::RCPtrArray<LControlDescriptor, 1, 0> roots;
    roots.AddItem(main_);
    skin_ = LAppSkin::Create(AppSkinName(u"Default"), nullptr, nullptr, roots);
    Qv::LApplicationDescriptor::Skins skins;
    skins.AddItem(skin_);
    Qv::SetApplicationDescriptor(Qv::LApplicationDescriptor::Create(u"Test", skins));
  }
  void TearDown() override {
    // The fixture's references are released before the base TearDown runs.
    main_ = ok_ = list_ = row_ = nullptr;
    skin_ = nullptr;
    SkinTreeTest::TearDown();
  }

  Descriptor main_, ok_, list_, row_;
  RCPtr<LAppSkin> skin_;
};

TEST_F(ControlDescriptorTest, ADescriptorWithoutOwnerSkinHasNoIdentifierAlsoAfterClone) {
  // An empty owner skin gives no identifier; the list count of 2 at 720 is this descriptor and its
  // clone.
  const Descriptor plain(new LControlDescriptor(u"Framework.Button", u"ok", u"Panel", u""));
  EXPECT_FALSE(plain->GetIdentifier());
  EXPECT_EQ(Text(plain->GetName()), u"");
  EXPECT_EQ(Text(plain->GetOwnerClassName()), u"");
  const Descriptor copy = plain->Clone(u"other");
  EXPECT_FALSE(copy->GetIdentifier());
  EXPECT_EQ(Text(copy->GetClassName()), u"Framework.Button");
  EXPECT_FALSE(copy->GetSkin()) << "no skin to copy";

  // The default font clips in both directions, has style -1 and size 0, and inherits from the
  // parent.
  const Qv::LFontDescriptor& font = *plain->GetFont();
  EXPECT_EQ(font.XOverflow, Qv::LFontDescriptor::OverflowClip);
  EXPECT_EQ(font.YOverflow, Qv::LFontDescriptor::OverflowClip);
  EXPECT_EQ(font.Style, -1);
  EXPECT_EQ(font.Size, 0.0f);
  EXPECT_TRUE(plain->GetFontInheritsFromParent());
  EXPECT_EQ(LControlDescriptor::GetList().GetCount(), 2u);
}

TEST_F(ControlDescriptorTest, CloneOfARootStaysARootOfTheSameApplicationSkinWithSharedChildren) {
  BuildApplication();
  main_->SetLayoutDescriptor(Order(3));
  main_->SetStringTable(MakeTable({{u"ID", u"text"}}));
  main_->SetCreateFunction(&CreateNothing);
  main_->SetFontInheritsFromParent(false);

  // The clone of a root gets its own skin descriptor and the identifier "-App-:Default:copy", but
  // shares the child array, layout, table, font and create function.
  const Descriptor copy = main_->Clone(u"copy");
  EXPECT_EQ(Text(copy->GetIdentifier()->ToString()), u"-App-:Default:copy");
  EXPECT_TRUE(copy->IsRootDescriptor());
  EXPECT_EQ(copy->FindOwnerAppSkin().Get(), skin_.Get());
  ASSERT_TRUE(copy->GetSkin());
  EXPECT_NE(copy->GetSkin().Get(), main_->GetSkin().Get());
  EXPECT_EQ(copy->GetSkin()->GetSubControls().Get(), main_->GetSkin()->GetSubControls().Get());
  EXPECT_EQ(copy->GetSkin()->GetOwner().Get(), copy->GetIdentifier().Get());
  EXPECT_EQ(copy->GetLayoutDescriptor().Get(), main_->GetLayoutDescriptor().Get());
  EXPECT_EQ(copy->GetStringTable().Get(), main_->GetStringTable().Get());
  EXPECT_EQ(copy->GetFont().Get(), main_->GetFont().Get());
  EXPECT_EQ(copy->GetCreateFunction(), &CreateNothing);
  EXPECT_FALSE(copy->GetFontInheritsFromParent());
  // An empty clone name keeps the source's name.
  EXPECT_EQ(Text(main_->Clone(u"")->GetName()), u"main");
}

// The clone of the new skin shares the source's array: emptying that for the re-made children
// would strip the source skin of its children and leave nothing to copy.
TEST_F(ControlDescriptorTest, SetSkinReMakesChildrenMadeForAnotherSkinAndKeepsTheSourceWhole) {
  const Descriptor target = Child(u"Panel", u"target", u"", u"Default", u"Mine");
  const Skin source = LSkinDescriptor::Create(u"Other", u"Dialog", u"", u"", u"");
  const Descriptor a = Child(u"Button", u"a", u"Old", u"Skin");
  const Descriptor b = Child(u"Button", u"b", u"Old", u"Skin");
  Qv::RCPtrArray<LControlDescriptor, 1, 0> children;
  children.AddItem(a);
  children.AddItem(b);
  ASSERT_EQ(source->SetSubControls(children), S_OK);

  // The class becomes the source's "Dialog"; children made for "Old:Skin" are re-made as children
  // of "Dialog:Other" in a new array.
  EXPECT_EQ(target->SetSkin(source), S_OK);
  EXPECT_EQ(Text(target->GetClassName()), u"Dialog");
  EXPECT_EQ(source->GetSubControls()->GetCount(), 2u) << "the source keeps its children";
  EXPECT_EQ(source->GetSubControls()->GetAt(0).Get(), a.Get());
  const auto& made = *target->GetSkin()->GetSubControls();
  ASSERT_EQ(made.GetCount(), 2u);
  EXPECT_NE(&made, source->GetSubControls().Get());
  for (ULONG i = 0; i < 2; ++i) {
    EXPECT_NE(made.GetAt(i).Get(), children.GetAt(i).Get()) << i;
    EXPECT_EQ(Text(made.GetAt(i)->GetIdentifier()->GetSkin()->ToString()), u"Dialog:Other") << i;
  }
  EXPECT_EQ(target->GetSkin()->GetOwner().Get(), target->GetIdentifier().Get());
}

TEST_F(ControlDescriptorTest, SetSkinUsesASkinTiedToItAndCopiesOneTiedElsewhere) {
  const Descriptor target = Child(u"Panel", u"target", u"", u"Default", u"Mine");
  // Owned by "Default"/"target", which is the target itself, so it is used as is; a skin owned by
  // "someone" is copied and the copy takes the target as owner.
  const Skin tied = LSkinDescriptor::Create(u"Tied", u"Panel", u"", u"Default", u"target");
  EXPECT_EQ(target->SetSkin(tied), S_OK);
  EXPECT_EQ(target->GetSkin().Get(), tied.Get());

  const Skin foreign = LSkinDescriptor::Create(u"Foreign", u"Panel", u"", u"Default", u"someone");
  EXPECT_EQ(target->SetSkin(foreign), S_OK);
  EXPECT_NE(target->GetSkin().Get(), foreign.Get());
  EXPECT_EQ(Text(target->GetSkin()->GetSkinName()), u"Foreign");
  EXPECT_EQ(target->GetSkin()->GetOwner().Get(), target->GetIdentifier().Get());
  EXPECT_EQ(Text(foreign->GetOwner()->GetName()), u"someone") << "the source stays tied to its owner";
  // A null skin is refused.
  EXPECT_EQ(target->SetSkin(nullptr), E_INVALIDARG);
}

TEST_F(ControlDescriptorTest, AddChildCopyKeepsTheChildOrderAndIdentifiesCopiesInTheSkin) {
  const Descriptor parent = Child(u"Panel", u"main", u"", u"Default", u"Main");
  struct Case {
    const char16_t* name;
    LONG order;  // -1: no layout
  };
  // Children with a layout order come first, sorted by that order, and for the equal order 1, "a",
  // added after "c", still lands before it; children without a layout keep the order they were
  // added in, after those.
  for (const Case& c : {Case{u"none", -1}, Case{u"b", 2}, Case{u"c", 1}, Case{u"a", 1}, Case{u"last", -1}}) {
    const Descriptor child = Child(u"Button", c.name, u"Elsewhere", u"Skin");
    if (c.order >= 0) child->SetLayoutDescriptor(Order(c.order));
    EXPECT_GE(parent->AddChildCopy(child), 0) << Utf8(c.name);
  }
  EXPECT_EQ(ChildNames(*parent), (std::vector<std::u16string>{u"a", u"c", u"b", u"none", u"last"}));
  const auto& children = *parent->GetSkin()->GetSubControls();
  // The copy is identified under the parent's class and skin, "Panel:Main", not under the
  // "Elsewhere:Skin" it was made for.
  EXPECT_EQ(Text(children.GetAt(0)->GetIdentifier()->ToString()), u"Panel:Main:a");
  EXPECT_EQ(parent->AddChildCopy(nullptr), E_INVALIDARG);
}

TEST_F(ControlDescriptorTest, SetChildOrderReSortsAndAnswersFailForAStranger) {
  const Descriptor parent = Child(u"Panel", u"main", u"", u"Default", u"Main");
  // One layout object is shared by all three children.
  const ConstRCPtr<Qv::LLayoutDescriptor> shared = Order(1);
  for (const char16_t* name : {u"a", u"b", u"c"}) {
    const Descriptor child = Child(u"Button", name, u"Panel", u"Main");
    child->SetLayoutDescriptor(shared);
    parent->InsertChild(child);
  }
  EXPECT_EQ(parent->SetChildOrder(u"stranger", 0, 0, 0), E_FAIL);
  EXPECT_EQ(ChildNames(*parent), (std::vector<std::u16string>{u"a", u"b", u"c"}));

  // "c" moves to order 0 with tab stop 4 and z-order 5, taking a layout of its own so that the
  // shared one keeps order 1.
  EXPECT_EQ(parent->SetChildOrder(u"c", 0, 4, 5), S_OK);
  EXPECT_EQ(ChildNames(*parent), (std::vector<std::u16string>{u"c", u"a", u"b"}));
  const Qv::LLayoutDescriptor& layout = *parent->GetSkin()->GetSubControls()->GetAt(0)->GetLayoutDescriptor();
  EXPECT_EQ(layout.TabStop, 4);
  EXPECT_EQ(layout.ZOrder, 5);
  EXPECT_EQ(shared->LayoutOrder, 1) << "a layout shared with other children is copied, not written";
}

// Every edit of the child list needs the skin that holds it.
TEST_F(ControlDescriptorTest, ChildEditsWithoutSkinFail) {
  // No skin name is given, so there is no skin to hold children.
  const Descriptor bare(new LControlDescriptor(u"Panel", u"bare", u"", u"Default"));
  const Descriptor child = Child(u"Button", u"ok", u"Panel", u"Main");
  EXPECT_EQ(bare->AddChildCopy(child), E_FAIL);
  EXPECT_EQ(bare->InsertChild(child), E_FAIL);
  EXPECT_EQ(bare->SetChildOrder(u"ok", 1, 1, 1), E_FAIL);
  RCPtr<LControlDescriptor> out;
  // Removing from the missing list raises out_of_range with a message that begins "Out of Range :
  // ".
  try {
    bare->RemoveChild(0, out);
    ADD_FAILURE() << "no error raised";
  } catch (const std::out_of_range& error) {
    EXPECT_EQ(std::string(error.what()).rfind("Out of Range : ", 0), 0u) << error.what();
  }
}

TEST_F(ControlDescriptorTest, RemoveChildHandsTheChildOutAndRaisesBeyondTheCount) {
  BuildApplication();
  RCPtr<LControlDescriptor> out;
  // The answer 1 matches the one child left, and index 1 is then beyond the count.
  EXPECT_EQ(main_->RemoveChild(0, out), 1);
  EXPECT_EQ(out.Get(), ok_.Get());
  EXPECT_THROW(main_->RemoveChild(1, out), std::out_of_range);
}

// A copy of a child that uses the parent's own skin would list itself among its own children.
TEST_F(ControlDescriptorTest, EditsThatWouldPutAnArrayInsideItselfAreRefused) {
  BuildApplication();
  // "inner" uses main's skin, so its child array is main's own.
  const Descriptor sameSkin(new LControlDescriptor(u"Panel", u"inner", u"Panel", u"Main"));
  ASSERT_EQ(sameSkin->SetSkin(main_->GetSkin()), S_OK);
  EXPECT_EQ(main_->AddChildCopy(sameSkin), E_INVALIDARG);
  EXPECT_EQ(main_->InsertChild(sameSkin), E_INVALIDARG);
  EXPECT_EQ(list_->InsertChild(main_), E_INVALIDARG) << "a grandparent below its grandchild";
  EXPECT_EQ(ok_->SetSkin(main_->GetSkin()), E_INVALIDARG) << "a child taking its parent's children";
  EXPECT_EQ(ChildNames(*main_), (std::vector<std::u16string>{u"ok", u"list"}));
}

// Arrays filled past the checks (a reader writing the array directly) must not hang the walks.
TEST_F(ControlDescriptorTest, WalksEndOnATreeThatHoldsItsOwnArray) {
  BuildApplication();
  // A direct AddItem bypasses the checks and puts main inside its own subtree; the RemoveAll at
  // 869 breaks that cycle again so the tree can be released.
  list_->GetSkin()->GetSubControls()->AddItem(main_);
  main_->SetStringTable(MakeTable({{u"ID", u"main"}}));
  EXPECT_FALSE(main_->FindById(LControlIdentifier::GetOrCreate(u"No", u"Such", u"control")));
  EXPECT_FALSE(main_->FindBySkin(u"No", u"Such"));
  EXPECT_EQ(main_->FindById(row_->GetIdentifier()).Get(), row_.Get());
  EXPECT_EQ(main_->SetStringTableLocales(7, 9), S_OK);
  EXPECT_EQ(main_->GetStringTable()->language, 7);
  list_->GetSkin()->GetSubControls()->RemoveAll();
}

TEST_F(ControlDescriptorTest, SearchesByIdentifierReachNoControlThatOnlyPrintsAlike) {
  BuildApplication();
  const Descriptor colon = Child(u"Row", u"row:2", u"ListBox", u"Plain");
  ASSERT_GE(list_->InsertChild(colon), 0);
  // The control "2" of the skin "Plain:row" prints as the identifier of "row:2" in "Plain".
  const auto stranger = LControlIdentifier::GetOrCreate(u"ListBox", u"Plain:row", u"2");
  EXPECT_EQ(Text(stranger->ToString()), Text(colon->GetIdentifier()->ToString()));
  // The search must not match by printed form: only the colon-named row's own identifier finds it.
  EXPECT_FALSE(main_->FindById(stranger));
  EXPECT_EQ(main_->FindById(colon->GetIdentifier()).Get(), colon.Get());
}

TEST_F(ControlDescriptorTest, SearchesFindDescriptorsByIdentifierSkinAndOwner) {
  BuildApplication();
  EXPECT_EQ(main_->FindById(row_->GetIdentifier()).Get(), row_.Get());
  EXPECT_EQ(main_->FindById(main_->GetIdentifier()).Get(), main_.Get());
  EXPECT_FALSE(main_->FindById(nullptr));
  EXPECT_EQ(main_->FindBySkin(u"ListBox", u"Plain").Get(), list_.Get());
  // The skin search is case-sensitive.
  EXPECT_FALSE(main_->FindBySkin(u"ListBox", u"plain"));

  EXPECT_EQ(row_->FindOwnerDescriptor().Get(), list_.Get());
  EXPECT_EQ(row_->FindInOwner().Get(), row_.Get());
  EXPECT_FALSE(main_->FindOwnerDescriptor()) << "a root has no owner descriptor";
  EXPECT_EQ(main_->FindOwnerAppSkin().Get(), skin_.Get());
  EXPECT_EQ(main_->FindInOwner().Get(), main_.Get());
  // Row is not a root, so it has no owning application skin.
  EXPECT_FALSE(row_->FindOwnerAppSkin());
}

TEST_F(ControlDescriptorTest, SetStringTableLocalesReachesEveryTableOfTheSubtree) {
  BuildApplication();
  const auto shared = MakeTable({{u"ID", u"shared"}});
  main_->SetStringTable(MakeTable({{u"ID", u"main"}}));
  ok_->SetStringTable(shared);
  row_->SetStringTable(shared);
  // Language 7 and fallback 12 reach main's table and the table shared by ok and row; list has no
  // table and gets none.
  EXPECT_EQ(main_->SetStringTableLocales(7, 12), S_OK);
  for (const auto* table : {main_->GetStringTable().Get(), shared.Get()}) {
    EXPECT_EQ(table->language, 7);
    EXPECT_EQ(table->fallbackLanguage, 12);
  }
  EXPECT_FALSE(list_->GetStringTable());
}

TEST_F(ControlDescriptorTest, GetAllClassNamesListsEachClassOnceInCodeUnitOrder) {
  BuildApplication();
  // The empty class is left out and the second "Button" counts once, giving four names in
  // code-unit order.
  const Descriptor unnamed(new LControlDescriptor(u"", u"x", u"", u""));
  const Descriptor second(new LControlDescriptor(u"Button", u"y", u"", u""));
  Qv::StringArrayT<WCHAR, char> names;
  EXPECT_EQ(LControlDescriptor::GetAllClassNames(names), 4u);
  EXPECT_EQ(Texts(names), (std::vector<std::u16string>{u"Button", u"ListBox", u"Panel", u"Row"}));
}

TEST_F(ControlDescriptorTest, ResolvePathFollowsNamesAndKeepsWhatItFound) {
  BuildApplication();
  struct Case {
    std::initializer_list<const char16_t*> names;
    QVRESULT expected;
    ULONG found;
  };
  // A path is the application skin name, the root name and then child names. The skin name alone
  // is refused. A full path finds main, list and row. A wrong last name fails with the two found
  // so far kept, and a skin name in the wrong case finds nothing. The starting ok_ is never
  // counted.
  const Case cases[] = {
      {{u"Default"}, E_INVALIDARG, 0},
      {{u"Default", u"main", u"list", u"row"}, S_OK, 3},
      {{u"Default", u"main", u"list", u"none"}, E_FAIL, 2},
      {{u"default", u"main"}, E_FAIL, 0},
  };
  for (const Case& c : cases) {
    Qv::RCPtrArray<LControlDescriptor, 1, 0> out;
    out.AddItem(ok_);
    EXPECT_EQ(LControlDescriptor::ResolvePath(Strings(c.names), out), c.expected);
    EXPECT_EQ(out.GetCount(), c.found);
  }
  Qv::RCPtrArray<LControlDescriptor, 1, 0> out;
  LControlDescriptor::ResolvePath(Strings({u"Default", u"main", u"list", u"row"}), out);
  // The last step of the path is at index 2.
  EXPECT_EQ(out.GetAt(2).Get(), row_.Get());
}

TEST_F(ControlDescriptorTest, SettersAnswerInvalidUnchangedOrDone) {
  BuildApplication();
  // Each setter answers E_INVALIDARG for empty input, 1 when nothing changes and 0 after a change;
  // the class rename re-identifies the skin as "Toggle:Default".
  EXPECT_EQ(ok_->SetClassName(u""), E_INVALIDARG);
  EXPECT_EQ(ok_->SetClassName(u"Button"), 1);
  EXPECT_EQ(ok_->SetClassName(u"Toggle"), 0);
  EXPECT_EQ(Text(ok_->GetSkin()->GetIdentifier()->ToString()), u"Toggle:Default");

  EXPECT_EQ(ok_->SetName(u""), E_INVALIDARG);
  EXPECT_EQ(ok_->SetName(u"ok"), 1);
  EXPECT_EQ(ok_->SetName(u"cancel"), 0);
  EXPECT_EQ(Text(ok_->GetIdentifier()->ToString()), u"Panel:Main:cancel");
  EXPECT_EQ(ok_->GetSkin()->GetOwner().Get(), ok_->GetIdentifier().Get());
  const Descriptor anonymous(new LControlDescriptor(u"Panel", u"", u"", u""));
  // Without an owner skin there is nothing to name the control in, so it answers E_FAIL.
  EXPECT_EQ(anonymous->SetName(u"named"), E_FAIL) << "no skin to name it in";

  EXPECT_EQ(ok_->SetLayoutDescriptor(nullptr), E_INVALIDARG);
  EXPECT_EQ(ok_->SetLayoutDescriptor(Order(2)), 0);
  // A new layout object with the same order counts as unchanged.
  EXPECT_EQ(ok_->SetLayoutDescriptor(Order(2)), 1);
  EXPECT_EQ(ok_->SetIdentifier(nullptr), E_INVALIDARG);
}

}  // namespace
}  // namespace QvTests
