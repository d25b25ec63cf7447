#include "Device/QvFramework/Controls/Menus/MenuDescriptor.h"

#include <gtest/gtest.h>

namespace QvTests {
namespace {

using Qv::LMenuDescriptor;
using Qv::LMenuItemDescriptor;
using Qv::RCPtr;

// A tag that counts the objects it is attached to while they live: a tag goes with its object.
class LiveTag : public Qv::LRefCountedObject {
 public:
  explicit LiveTag(int& live) : live_(live) { ++live_; }
  ~LiveTag() override { --live_; }

 private:
  int& live_;
};

class MenuDescriptorTest : public testing::Test {
 protected:
  template <class T>
  T* Counted(T* object) {
    object->SetTag(new LiveTag(live_));
    return object;
  }
  // Appends an item and tags it; the item as the menu holds it.
  LMenuItemDescriptor& Append(LMenuDescriptor& menu, const char16_t* label) {
    const LONG index = menu.InsertItem(menu.GetItemCount(), label, u"NID_TEST", true, false);
    EXPECT_GE(index, 0);
    LMenuItemDescriptor& item = *menu.GetItems().GetAt(static_cast<ULONG>(index));
    Counted(&item);
    return item;
  }

  int live_ = 0;
};

TEST_F(MenuDescriptorTest, ReleasingTheMenuFreesItAndItsTwoItems) {
  RCPtr<LMenuDescriptor> menu(Counted(new LMenuDescriptor()));
  Append(*menu, u"One");
  Append(*menu, u"Two");
  ASSERT_EQ(live_, 3);
  // One outside holder and the two items' parent links, which count as inside references.
  EXPECT_EQ(menu->GetRefCount(), 3);
  EXPECT_EQ(menu->GetInternalRefCount(), 2);
  EXPECT_EQ(menu->GetItems().GetAt(0)->GetParent().Get(), menu.Get());
  menu = nullptr;
  EXPECT_EQ(live_, 0);
}

TEST_F(MenuDescriptorTest, AnItemHeldFromOutsideLosesItsParentWithTheMenu) {
  RCPtr<LMenuDescriptor> menu(Counted(new LMenuDescriptor()));
  Append(*menu, u"One");
  const RCPtr<LMenuItemDescriptor> kept(&Append(*menu, u"Two"));
  menu = nullptr;
  EXPECT_EQ(live_, 1);
  EXPECT_EQ(kept->GetParent(), nullptr);
  EXPECT_EQ(kept->GetRefCount(), 1);
}

TEST_F(MenuDescriptorTest, AThreeLevelSubmenuIsFreedByOneRelease) {
  RCPtr<LMenuDescriptor> menu(Counted(new LMenuDescriptor()));
  LMenuItemDescriptor& first = Append(*menu, u"File");
  ASSERT_GE(menu->InsertSeparator(1), 0);
  LMenuItemDescriptor& second = Append(first, u"Recent");
  Append(first, u"Open");
  Append(second, u"a.skin");
  Append(second, u"b.skin");
  ASSERT_EQ(live_, 6);
  menu = nullptr;
  EXPECT_EQ(live_, 0);
}

TEST_F(MenuDescriptorTest, ItemsAndSeparatorsCarryTheirTexts) {
  const RCPtr<LMenuDescriptor> menu(new LMenuDescriptor());
  ASSERT_EQ(menu->InsertItem(0, u"Cut", u"NID_EDIT_CUT_REQ", false, true), 0);
  ASSERT_EQ(menu->InsertSeparator(0), 0);
  const LMenuItemDescriptor& separator = *menu->GetItems().GetAt(0);
  LMenuItemDescriptor& item = *menu->GetItems().GetAt(1);
  EXPECT_TRUE(separator.IsSeparator());
  EXPECT_TRUE(separator.IsEnabled());
  EXPECT_FALSE(separator.IsChecked());
  EXPECT_EQ(separator.ToString(), u"");
  EXPECT_EQ(separator.GetNotification(), u"");
  EXPECT_FALSE(item.IsSeparator());
  EXPECT_FALSE(item.IsEnabled());
  EXPECT_TRUE(item.IsChecked());
  EXPECT_EQ(item.ToString(), u"Cut");
  EXPECT_EQ(item.GetNotification(), u"NID_EDIT_CUT_REQ");
  EXPECT_EQ(item.GetHotKeyText(), u"");
  EXPECT_EQ(item.GetStatusText(), u"");
  item.SetHotKeyText(u"Ctrl+X");
  item.SetStatusText(u"Cuts the selection");
  item.SetChecked(false);
  EXPECT_EQ(item.GetHotKeyText(), u"Ctrl+X");
  EXPECT_EQ(item.GetStatusText(), u"Cuts the selection");
  EXPECT_FALSE(item.IsChecked());
  EXPECT_EQ(item.GetParent().Get(), menu.Get());
}

TEST_F(MenuDescriptorTest, InsertingPastTheEndLeavesNothingBehind) {
  const RCPtr<LMenuDescriptor> menu(new LMenuDescriptor());
  ASSERT_EQ(menu->InsertItem(0, u"One", u"NID_ONE", true, false), 0);
  const RCPtr<LMenuItemDescriptor> loose(Counted(new LMenuItemDescriptor(u"Loose", u"NID_LOOSE", true, false, false)));
  const struct {
    const char* name;
    LONG (*insert)(LMenuDescriptor&, const RCPtr<LMenuItemDescriptor>&);
  } cases[] = {
      {"item", [](LMenuDescriptor& m,
                  const RCPtr<LMenuItemDescriptor>&) { return m.InsertItem(2, u"X", u"NID_X", true, false); }},
      {"separator", [](LMenuDescriptor& m, const RCPtr<LMenuItemDescriptor>&) { return m.InsertSeparator(2); }},
      {"descriptor",
       [](LMenuDescriptor& m, const RCPtr<LMenuItemDescriptor>& i) { return m.InsertItemDescriptor(2, i); }},
      {"null descriptor",
       [](LMenuDescriptor& m, const RCPtr<LMenuItemDescriptor>&) { return m.InsertItemDescriptor(0, nullptr); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.insert(*menu, loose), E_INVALIDARG);
    EXPECT_EQ(menu->GetItemCount(), 1u);
    // Only the one item's link holds the menu: no new item lingers with a link to it.
    EXPECT_EQ(menu->GetRefCount(), 2);
    EXPECT_EQ(menu->GetInternalRefCount(), 1);
  }
  EXPECT_EQ(loose->GetParent(), nullptr);
  EXPECT_EQ(loose->GetRefCount(), 1);
}

TEST_F(MenuDescriptorTest, SetParentMovesTheInsideReference) {
  const RCPtr<LMenuDescriptor> a(new LMenuDescriptor());
  const RCPtr<LMenuDescriptor> b(new LMenuDescriptor());
  const RCPtr<LMenuItemDescriptor> item(new LMenuItemDescriptor(u"I", u"NID_I", true, false, false));
  item->SetParent(a.Get());
  EXPECT_EQ(a->GetInternalRefCount(), 1);
  item->SetParent(b.Get());
  EXPECT_EQ(a->GetRefCount(), 1);
  EXPECT_EQ(a->GetInternalRefCount(), 0);
  EXPECT_EQ(b->GetRefCount(), 2);
  EXPECT_EQ(b->GetInternalRefCount(), 1);
  item->SetParent(nullptr);
  EXPECT_EQ(b->GetRefCount(), 1);
  EXPECT_EQ(b->GetInternalRefCount(), 0);
}

TEST_F(MenuDescriptorTest, ClearEmptiesAMenuThatStaysHeld) {
  const RCPtr<LMenuDescriptor> menu(Counted(new LMenuDescriptor()));
  Append(*menu, u"One");
  Append(Append(*menu, u"Two"), u"Two.One");
  menu->Clear();
  EXPECT_EQ(live_, 1);
  EXPECT_EQ(menu->GetItemCount(), 0u);
  EXPECT_EQ(menu->GetRefCount(), 1);
  EXPECT_EQ(menu->GetInternalRefCount(), 0);
}

TEST_F(MenuDescriptorTest, AMenuNotYetHeldKeepsWhatIsInsertedIntoIt) {
  // A menu filled before its owner takes hold of it, as a derived menu's constructor would.
  LMenuDescriptor* raw = Counted(new LMenuDescriptor());
  Append(*raw, u"One");
  Append(*raw, u"Two");
  RCPtr<LMenuDescriptor> menu(raw);
  EXPECT_EQ(menu->GetItemCount(), 2u);
  EXPECT_EQ(live_, 3);
  // A holder taken and dropped again is not the last outside one.
  RCPtr<LMenuDescriptor>(menu.Get()) = nullptr;
  EXPECT_EQ(menu->GetItemCount(), 2u);
  menu = nullptr;
  EXPECT_EQ(live_, 0);
}

}  // namespace
}  // namespace QvTests
