#include "Demo/Programs/ControlGallery/NotificationLog.h"
#include "Demo/Programs/ControlGallery/Tests/LogFile.h"
#include "Device/QvFramework/Controls/Lists/MultiColumnListBox.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"

#include <gtest/gtest.h>

#include <string>

namespace DemoTests {
namespace {

// A tree of three controls, one unnamed, watched by a notification log that writes to a file.
class NotificationLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(file_.IsOpen());
    // A skin's own notification: interned when the skin is loaded, before the gallery watches.
    Qv::LNotification::InternName(u"NID_SKIN_OWN_REQ");
    watcher_ = new Demo::LNotificationLog(file_.Log());
    watcher_->Watch(top_);
  }
  void TearDown() override {
    watcher_->UnregisterForAllNotifications();
  }

  LogFile file_;
  const Qv::RCPtr<Qv::LControl> top_{new Qv::LControl(nullptr, u"top")};
  const Qv::RCPtr<Qv::LControl> child_{new Qv::LControl(top_, u"child")};
  const Qv::RCPtr<Qv::LControl> unnamed_{new Qv::LControl(child_, u"")};
  Qv::RCPtr<Demo::LNotificationLog> watcher_;
};

TEST_F(NotificationLogTest, LogsEveryNotificationOfEveryControlWithItsSender) {
  child_->Emit(Qv::NID_LEFT_CLICK);
  unnamed_->Emit(Qv::NID_VALUE_CHANGE);
  top_->Emit(u"NID_SKIN_OWN_REQ");
  EXPECT_EQ(file_.Logged(),
            "notification NID_LEFT_CLICK from child\n"
            "notification NID_VALUE_CHANGE from (unnamed)\n"
            "notification NID_SKIN_OWN_REQ from top\n");
}

// A table sends its columns' item notifications again with the (column, item) pair.
TEST_F(NotificationLogTest, LogsTheColumnAndItemATableSendsWithItsItemNotifications) {
  child_->Emit(Qv::NID_ITEM_ACTIVATED, Qv::ConstRCPtr<Qv::LRefCountedObject>(new Qv::LMultiColumnListBox::ItemPair(1, 2)));
  EXPECT_EQ(file_.Logged(), "notification NID_ITEM_ACTIVATED from child with column 1 item 2\n");
}

// A control offers its keys to the clients registered for its sibling keys: a watcher there would
// take part in the key routing.
TEST_F(NotificationLogTest, TakesNoPartInTheSiblingKeyRouting) {
  for (const Qv::RCPtr<Qv::LControl>& control : {top_, child_, unnamed_}) {
    const auto pool = control->FindClientPool(Qv::LNotification::InternName(Qv::NID_SIBLING_KEY));
    EXPECT_TRUE(!pool || pool->GetClientCount() == 0) << control->GetName().ToNarrow().GetCString();
    EXPECT_TRUE(control->FindClientPool(Qv::LNotification::InternName(Qv::NID_LEFT_CLICK)));
  }
}

}  // namespace
}  // namespace DemoTests
