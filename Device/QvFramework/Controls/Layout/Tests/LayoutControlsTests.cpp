#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/ControlBase/Testing/FactoryFixture.h"
#include "Device/QvFramework/Controls/Layout/Dialog.h"
#include "Device/QvFramework/Controls/Layout/Splitter.h"
#include "Device/QvFramework/Controls/Layout/StatusBar.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Device/QvFramework/Window/Testing/FakeWindowOSServices.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;

// Records the dialog's notifications by name and cancels the closing while told to.
class DialogListener : public Qv::LNotificationClient {
 public:
  explicit DialogListener(const Qv::RCPtr<Qv::LControl>& dialog) {
    RegisterForNotification(dialog, Qv::NID_DIALOG_CLOSING);
    RegisterForNotification(dialog, Qv::NID_DIALOG_CLOSED);
  }
  ~DialogListener() override { UnregisterForAllNotifications(); }
  void ReceiveNotification(const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr& note) override {
    entries.push_back(Qv::LNotification::GetName(note).ToNarrow().GetCString());
    if (auto* args = const_cast<Qv::LCancelArgs*>(note->GetParameterAs<Qv::LCancelArgs>())) args->Cancel = cancel;
  }
  bool cancel = false;
  std::vector<std::string> entries;
};

class LayoutControlsTest : public Qv::Testing::FactoryFixture {};

TEST_F(LayoutControlsTest, EndDialogEndsTheModalRunWithItsResultUnlessAListenerRefuses) {
  Qv::Testing::FakeWindowOSServices osWindow;
  const Qv::RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr, &osWindow));
  const Qv::RCPtr<Qv::LDialog> dialog = Make<Qv::LDialog>(u"dialog");
  ASSERT_EQ(window->SetRootControl(dialog), 0);
  const Qv::RCPtr<DialogListener> listener(new DialogListener(dialog));

  listener->cancel = true;
  EXPECT_FALSE(dialog->EndDialog(2));
  EXPECT_EQ(dialog->GetDialogResult(), 2) << "kept though refused";
  EXPECT_FALSE(window->IsCloseRequested());
  EXPECT_THAT(listener->entries, ElementsAre("NID_DIALOG_CLOSING"));

  listener->cancel = false;
  listener->entries.clear();
  EXPECT_TRUE(dialog->EndDialog(1));
  EXPECT_EQ(dialog->GetDialogResult(), 1);
  EXPECT_THAT(listener->entries, ElementsAre("NID_DIALOG_CLOSING", "NID_DIALOG_CLOSED"));
  EXPECT_TRUE(osWindow.modalEnds.empty()) << "the run ends at the idle step";
  window->OnIdle(false);
  EXPECT_THAT(osWindow.modalEnds, ElementsAre(1));

  // Closed by the system (close box, exit), the dialog ends itself with Cancel.
  listener->entries.clear();
  window->Close();
  EXPECT_THAT(listener->entries, ElementsAre("NID_DIALOG_CLOSING", "NID_DIALOG_CLOSED"));
  window->OnIdle(false);
  EXPECT_THAT(osWindow.modalEnds, ElementsAre(1, 2));
  window->SetRootControl(nullptr);
}

TEST_F(LayoutControlsTest, EndDialogWithoutWindowStillEnds) {
  const Qv::RCPtr<Qv::LDialog> dialog = Make<Qv::LDialog>(u"dialog");
  EXPECT_TRUE(dialog->EndDialog(0));
}

TEST_F(LayoutControlsTest, ADialogInAWindowWithoutOSWindowClosesAtTheIdleStep) {
  const Qv::RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr));
  const Qv::RCPtr<Qv::LDialog> dialog = Make<Qv::LDialog>(u"dialog");
  ASSERT_EQ(window->SetRootControl(dialog), 0);
  window->Close();
  EXPECT_EQ(dialog->GetDialogResult(), Qv::DialogCancelResult);
  EXPECT_TRUE(window->IsCloseRequested());
  window->OnIdle(false);
  EXPECT_EQ(window->GetRootControl(), nullptr);
}

// A status bar that counts the live ones.
class CountedStatusBar : public Qv::LStatusBar {
 public:
  CountedStatusBar(const Qv::RCPtr<Qv::LControl>& parent, const String& name) : LStatusBar(parent, name) { ++live; }
  ~CountedStatusBar() override { --live; }
  static inline int live = 0;
};

TEST_F(LayoutControlsTest, StatusBarWithQueuedTextIsFreedWithItsLastHolder) {
  Make<CountedStatusBar>(u"alone")->QueueText(u"pending");
  EXPECT_EQ(CountedStatusBar::live, 0) << "its queue's hold on it is internal";

  Qv::RCPtr<Qv::LControl> parent = Make<Qv::LControl>(u"parent");
  Make<CountedStatusBar>(u"child", parent)->QueueText(u"pending");
  EXPECT_EQ(CountedStatusBar::live, 1);
  parent = nullptr;
  EXPECT_EQ(CountedStatusBar::live, 0);
}

TEST_F(LayoutControlsTest, SplittersTakeTheirOrientation) {
  EXPECT_EQ(Make<Qv::LSplitterH>(u"h")->GetOrientation(), Qv::LSplitterBase::Horizontal);
  EXPECT_EQ(Make<Qv::LSplitterV>(u"v")->GetOrientation(), Qv::LSplitterBase::Vertical);
  EXPECT_EQ(Qv::LSplitterBase::Horizontal, 0);
  EXPECT_EQ(Qv::LSplitterBase::Vertical, 1);
}

}  // namespace
