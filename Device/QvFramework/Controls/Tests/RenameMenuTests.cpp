// The rename entry of the designer panels' name boxes: only the activation of the panel's own
// entry counts, whoever posts a notification of that name.
#include "Device/QvFramework/Controls/RenameMenu.h"

#include "Device/QvFramework/Controls/Tests/EditPanelFixture.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Notification/NotificationParams.h"

#include <gtest/gtest.h>

namespace {

using MenuPtr = Qv::ConstRCPtr<Qv::LMenuDescriptor>;

// A plain panel of the designer skin as the owner and one of its children as the box.
class RenameMenuTest : public Qv::Testing::EditPanelFixture {
 protected:
  // Opens the skin's plain colorizer panel as the owner and takes its "panelHeader" child as the
  // box; the asserts end the test early when the template lacks either control.
  void SetUp() override {
    EditPanelFixture::SetUp();
    owner_ = Open<Qv::LControl>(u"templateColorizorPanel");
    ASSERT_TRUE(owner_);
    box_ = Find(owner_, {u"panelHeader"});
    ASSERT_TRUE(box_);
  }
  // Releases both controls before the fixture's own teardown.
  void TearDown() override {
    owner_ = box_ = nullptr;
    EditPanelFixture::TearDown();
  }

  Qv::RCPtr<Qv::LControl> owner_;
  Qv::RCPtr<Qv::LControl> box_;
};

// Builds a rename notification whose parameter is a menu activation of the given menu and index,
// as a popup would post it; the cases below pass indexes past the end and -1 to test the bounds.
Qv::ConstNotificationRCPtr Activation(const MenuPtr& menu, LONG index) {
  return Qv::LNotification::Create(Qv::NID_RENAME_COMPONENT,
                                   Qv::ConstRCPtr<Qv::LRefCountedObject>(new Qv::LMenuActivationParam(menu, index)));
}

TEST_F(RenameMenuTest, OnlyTheEntryOfThePanelsOwnMenuCounts) {
  const Qv::RCPtr<Qv::LControl>& owner = owner_;
  const Qv::RCPtr<Qv::LControl>& box = box_;
  // Read before Attach so the later checks can show that Attach adds exactly one internal
  // reference and Detach removes it.
  const LONG internalBefore = owner->GetInternalRefCount();
  Qv::RenameMenu menu;
  menu.Attach(box, *owner, u"Rename Part...");
  const MenuPtr own = box->GetContextMenuDescriptor();
  ASSERT_TRUE(own);
  ASSERT_EQ(own->GetItemCount(), 1u);
  EXPECT_EQ(own->GetItems().GetAt(0)->GetLabel(), u"Rename Part...");
  EXPECT_EQ(owner->GetInternalRefCount(), internalBefore + 1) << "the box holds the owner as its receiver";

  const Qv::RCPtr<Qv::LMenuDescriptor> other(new Qv::LMenuDescriptor());
  other->InsertItem(0, u"Rename", Qv::NID_RENAME_COMPONENT, true, false);
  // A clone and a relabelled clone of the box's menu both count below, while another menu with an
  // item of the same notification is refused, so matching follows neither the descriptor's
  // identity nor the label nor the notification alone.
  const Qv::RCPtr<Qv::LMenuDescriptor> copy = own->Clone();
  const Qv::RCPtr<Qv::LMenuDescriptor> renamedEntry = own->Clone();
  renamedEntry->GetItems().GetAt(0)->SetLabel(u"changed");
  const struct {
    const char* what;
    Qv::ConstNotificationRCPtr notification;
    bool expected;
  } cases[] = {
      {"the entry of the menu", Activation(own, 0), true},
      {"the entry of the copy a popup shows", Activation(copy, 0), true},
      {"a copy with another label", Activation(renamedEntry, 0), true},
      {"an index past the entries", Activation(own, 1), false},
      {"no current entry", Activation(own, -1), false},
      {"another menu's entry of the same name", Activation(other, 0), false},
      {"no parameter", Qv::LNotification::Create(Qv::NID_RENAME_COMPONENT), false},
      {"a parameter of another class",
       Qv::LNotification::Create(Qv::NID_RENAME_COMPONENT, Qv::ConstRCPtr<Qv::LRefCountedObject>(own)), false},
      {"no notification", nullptr, false},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    EXPECT_EQ(menu.IsActivation(each.notification), each.expected);
  }
  menu.Detach(*owner);
  EXPECT_EQ(owner->GetInternalRefCount(), internalBefore);
  // A second Detach must not release the owner again: the count stays where the first Detach left
  // it.
  menu.Detach(*owner);
  EXPECT_EQ(owner->GetInternalRefCount(), internalBefore) << "detached once";
}

TEST_F(RenameMenuTest, ANullBoxGetsNoMenu) {
  const Qv::RCPtr<Qv::LControl>& owner = owner_;
  const LONG internalBefore = owner->GetInternalRefCount();
  Qv::RenameMenu menu;
  // With no box there is nothing to hold the owner, so its count is unchanged and no notification
  // is taken as an activation.
  menu.Attach(nullptr, *owner, u"Rename Part...");
  EXPECT_EQ(owner->GetInternalRefCount(), internalBefore);
  EXPECT_FALSE(menu.IsActivation(Qv::LNotification::Create(Qv::NID_RENAME_COMPONENT)));
}

}  // namespace
