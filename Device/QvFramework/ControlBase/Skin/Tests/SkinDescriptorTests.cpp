/*
 * Tests LSkinDescriptor: how Create builds the identifier and optional owner, and how Clone and
 * CopyOf copy look lists. It also covers listing skin names, taking the maximum orders over child
 * layouts, taking look overrides from another list, and the setters' checks. SetUp registers four
 * named looks on one client part. Looks builds a fresh LookList of entries over the first count of
 * them and overrides the client part at the chosen indices. TearDown drops these holds before
 * SkinTreeTest::TearDown.
 */
#include "Device/QvFramework/ControlBase/Skin/SkinDescriptor.h"

#include "Device/QvFramework/ControlBase/Skin/Tests/SkinTreeTesting.h"

#include <gtest/gtest.h>

#include <climits>

namespace QvTests {
namespace {

using Qv::ConstRCPtr;
using Qv::LDockedPart;
using Qv::LLookDescriptor;
using Qv::LLookDescriptorBase;
using Qv::LookList;
using Qv::LSkinDescriptor;
using Qv::RCPtr;

class SkinDescriptorTest : public SkinTreeTest {
 protected:
  void SetUp() override {
    client_ = LDockedPart::Create(ColorPart(u"Client", 1), Docking(15, 0, 0, 0, 0));
    // A distinct part with distinct offsets, so an override is always told apart from the base
    // client.
    otherClient_ = LDockedPart::Create(ColorPart(u"Other", 0.5f), Docking(15, 1, 1, 1, 1));
    for (const char16_t* name : {u"Normal", u"Hover", u"Pressed", u"Disabled"}) {
      looks_.push_back(LLookDescriptorBase::GetOrCreateNamed(name, client_, nullptr, nullptr));
    }
  }
  void TearDown() override {
    looks_.clear();
    client_ = otherClient_ = nullptr;
    SkinTreeTest::TearDown();
  }

  // A look list over the first count looks; entries whose index is in overridden take the other
  // client part.
  RCPtr<LookList> Looks(ULONG count, std::initializer_list<ULONG> overridden = {}) {
    const RCPtr<LookList> list(new LookList());
    for (ULONG i = 0; i < count; ++i) list->AddItem(LLookDescriptor::Create(looks_[i]));
    for (ULONG i : overridden) list->GetAt(i)->SetOverrides(otherClient_, nullptr, nullptr);
    return list;
  }

  ConstRCPtr<LDockedPart> client_, otherClient_;
  std::vector<RCPtr<LLookDescriptorBase>> looks_;
};

TEST_F(SkinDescriptorTest, CreateNamesTheOwnerOnlyWithAnOwnerSkin) {
  // The last three arguments form the owner "Panel:Main:ok". The class and skin name form the
  // identifier "Framework.Button:Large".
  const Skin owned = LSkinDescriptor::Create(u"Large", u"Framework.Button", u"Panel", u"Main", u"ok");
  ASSERT_TRUE(owned->GetOwner());
  EXPECT_EQ(Text(owned->GetOwner()->ToString()), u"Panel:Main:ok");
  EXPECT_EQ(Text(owned->GetIdentifier()->ToString()), u"Framework.Button:Large");
  // An empty middle owner argument leaves the skin with no owner.
  EXPECT_FALSE(LSkinDescriptor::Create(u"Large", u"Framework.Button", u"Panel", u"", u"ok")->GetOwner());
  EXPECT_EQ(owned->GetSubControls()->GetCount(), 0u);
  EXPECT_FALSE(owned->IsStoredSeparately());
}

TEST_F(SkinDescriptorTest, AnEmptySkinNamePrintsTheClassAndAColon) {
  const Skin skin = LSkinDescriptor::Create(u"", u"Framework.Button", u"", u"", u"");
  ASSERT_TRUE(skin);
  EXPECT_EQ(Text(skin->GetIdentifier()->ToString()), u"Framework.Button:");
}

TEST_F(SkinDescriptorTest, CloneKeepsTheNameCopiesEntriesOnTheSameLooksAndSharesChildren) {
  const Skin source = LSkinDescriptor::Create(u"Large", u"Framework.Button", u"", u"", u"");
  source->SetLookList(Looks(3, {1}));
  source->SetStoredSeparately(true);
  source->GetTextList().Add(u"text");

  struct Case {
    const char16_t* newName;
    bool dropOverrides;
    const char16_t* expectedName;
  };
  // An empty new name keeps the source's name. The second case also drops the overrides.
  for (const Case& c : {Case{u"", false, u"Large"}, Case{u"Small", true, u"Small"}}) {
    SCOPED_TRACE(Utf8(c.newName));
    const Skin copy = source->Clone(c.newName, c.dropOverrides);
    EXPECT_EQ(Text(copy->GetSkinName()), c.expectedName);
    // The clone shares the source's sub-control array instead of copying it.
    EXPECT_EQ(copy->GetSubControls().Get(), source->GetSubControls().Get());
    ASSERT_EQ(copy->GetLookList()->GetCount(), 3u);
    for (ULONG i = 0; i < 3; ++i) {
      const LLookDescriptor* entry = copy->GetLookList()->GetAt(i).Get();
      // Each entry is new but stands on the same base look.
      EXPECT_NE(entry, source->GetLookList()->GetAt(i).Get()) << i;
      EXPECT_EQ(entry->GetBaseLook().Get(), looks_[i].Get()) << i;
    }
    EXPECT_EQ(copy->GetLookList()->GetAt(1)->GetClientPartOverride().Get(),
              c.dropOverrides ? nullptr : otherClient_.Get());
    // Neither the stored-separately flag nor the text list goes into the clone.
    EXPECT_FALSE(copy->IsStoredSeparately());
    EXPECT_EQ(copy->GetTextList().GetCount(), 0u);
  }
}

TEST_F(SkinDescriptorTest, FindAndCopyOfGoByTheIdentifierObject) {
  const Skin source = LSkinDescriptor::Create(u"Large", u"Framework.Button", u"", u"", u"");
  source->SetLookList(Looks(2, {0}));
  EXPECT_EQ(LSkinDescriptor::Find(source->GetIdentifier()).Get(), source.Get());

  const Skin copy = LSkinDescriptor::CopyOf(u"Framework.Button", u"Large");
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.Get(), source.Get());
  EXPECT_EQ(Text(copy->GetSkinName()), u"Large");
  EXPECT_FALSE(copy->GetLookList()->GetAt(0)->GetClientPartOverride()) << "CopyOf drops the overrides";

  // Lookup by name is case-sensitive and limited to the given class.
  EXPECT_FALSE(LSkinDescriptor::CopyOf(u"Framework.Button", u"large"));
  EXPECT_FALSE(LSkinDescriptor::CopyOf(u"Framework.Knob", u"Large"));
}

TEST_F(SkinDescriptorTest, GetSkinNamesListsEachNameOfTheClassOnceInCodeUnitOrder) {
  std::vector<Skin> skins;
  // Duplicates and a case variant are included. U+E000 comes after all ASCII code units.
  for (const char16_t* name : {u"b", u"B", u"a", u"b", u"\uE000", u"a"}) {
    skins.push_back(LSkinDescriptor::Create(name, u"Framework.Button", u"", u"", u""));
  }
  skins.push_back(LSkinDescriptor::Create(u"c", u"Framework.Knob", u"", u"", u""));
  Qv::StringArrayT<WCHAR, char> names;
  names.Add(u"stale");
  // The stale entry is discarded, and only the four distinct names of the class are returned and
  // counted.
  EXPECT_EQ(LSkinDescriptor::GetSkinNames(u"Framework.Button", names), 4u);
  EXPECT_EQ(Texts(names), (std::vector<std::u16string>{u"B", u"a", u"b", u"\uE000"}));
}

TEST_F(SkinDescriptorTest, GetMaxOrdersReportsZeroWithoutChildrenAndTheMaximaWithThem) {
  const Descriptor parent = Child(u"Panel", u"main", u"-App-", u"Default");
  LONG order = -1, tab = -1, z = -1;
  // With no children, all three outputs are set to 0, overwriting the -1 they held before.
  parent->GetSkin()->GetMaxOrders(order, tab, z);
  EXPECT_EQ(order, 0);
  EXPECT_EQ(tab, 0);
  EXPECT_EQ(z, 0);

  struct Orders {
    LONG order, tab, z;
  };
  for (const Orders& o : {Orders{-5, -3, -7}, Orders{-2, -9, -1}}) {
    const Descriptor child = Child(u"Button", u"b", u"Panel", u"Default");
    const RCPtr<Qv::LLayoutDescriptor> layout(new Qv::LLayoutDescriptor());
    layout->LayoutOrder = o.order;
    layout->TabStop = o.tab;
    layout->ZOrder = o.z;
    child->SetLayoutDescriptor(layout);
    ASSERT_GE(parent->InsertChild(child), 0);
  }
  parent->GetSkin()->GetMaxOrders(order, tab, z);
  // Children's orders -5 and -2 give -2, tab stops -3 and -9 give 0, and z orders -7 and -1 give
  // -1.
  EXPECT_EQ(order, -2) << "negative orders are reported as they are";
  EXPECT_EQ(tab, 0) << "a tab-stop maximum below 0 is 0";
  EXPECT_EQ(z, -1);
}

// The designer takes the overrides of another skin into a copy; every entry must take them, odd
// indices included.
TEST_F(SkinDescriptorTest, TakeLookOverridesUpdatesEveryEntry) {
  const Skin skin = LSkinDescriptor::Create(u"Large", u"Framework.Button", u"", u"", u"");
  skin->SetLookList(Looks(4, {2}));
  // A null list is refused.
  EXPECT_EQ(skin->TakeLookOverrides(nullptr), E_INVALIDARG);
  const RCPtr<LookList> other = Looks(3, {0, 1});
  // other has three entries with overrides at 0 and 1, and the skin has four entries with an
  // override only at 2.
  EXPECT_EQ(skin->TakeLookOverrides(other), S_OK);
  const LookList& looks = *skin->GetLookList();
  EXPECT_EQ(looks.GetAt(0)->GetClientPartOverride().Get(), otherClient_.Get());
  EXPECT_EQ(looks.GetAt(1)->GetClientPartOverride().Get(), otherClient_.Get());
  EXPECT_FALSE(looks.GetAt(2)->GetClientPartOverride()) << "cleared as the other entry has none";
  EXPECT_FALSE(looks.GetAt(3)->GetClientPartOverride()) << "cleared beyond the other list";
}

TEST_F(SkinDescriptorTest, SettersRefuseNullAndSetSubControlsChangesEverySharer) {
  const Skin skin = LSkinDescriptor::Create(u"Large", u"Panel", u"", u"", u"");
  EXPECT_EQ(skin->SetLookList(nullptr), E_INVALIDARG);
  EXPECT_EQ(skin->SetOwner(nullptr), E_INVALIDARG);
  EXPECT_EQ(skin->SetOwner(Qv::LControlIdentifier::GetOrCreate(u"A", u"B", u"c")), S_OK);

  // The clone shares the sub-control array, so setting children on skin also shows through sharer.
  const Skin sharer = skin->Clone(u"", false);
  const Descriptor a = Child(u"Button", u"a", u"Panel", u"Large");
  const Descriptor b = Child(u"Button", u"b", u"Panel", u"Large");
  Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0> children;
  children.AddItem(b);
  children.AddItem(a);
  EXPECT_EQ(skin->SetSubControls(children), S_OK);
  EXPECT_EQ(sharer->GetSubControls()->GetCount(), 2u);
  // Children keep the order given, so "a", added second, is at index 1. The lookup is
  // case-sensitive, and an empty name finds nothing.
  EXPECT_EQ(skin->FindChildIndex(u"a"), 1);
  EXPECT_EQ(skin->FindChildIndex(u"A"), -1);
  EXPECT_EQ(skin->FindChildIndex(u""), -1);
}

TEST_F(SkinDescriptorTest, SetSubControlsRefusesAChildThatHoldsTheArrayItself) {
  const Descriptor parent = Child(u"Panel", u"main", u"-App-", u"Default");
  // A child that uses the parent's own skin holds the parent's array as its children.
  const Descriptor self(new Qv::LControlDescriptor(u"Panel", u"inner", u"Panel", u"Default"));
  self->SetSkin(parent->GetSkin());
  ASSERT_EQ(self->GetSkin()->GetSubControls().Get(), parent->GetSkin()->GetSubControls().Get());
  Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0> children;
  children.AddItem(Child(u"Button", u"ok", u"Panel", u"Default"));
  children.AddItem(self);
  // The whole call is refused because a child holds the very array it would be stored in, and the
  // array keeps its old contents.
  EXPECT_EQ(parent->GetSkin()->SetSubControls(children), E_INVALIDARG);
  EXPECT_EQ(parent->GetSkin()->GetSubControls()->GetCount(), 0u) << "nothing changed";
}

}  // namespace
}  // namespace QvTests
