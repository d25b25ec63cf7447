// The shipped main control created whole, as the program creates it: the framework's start-up and
// the panel's classes registered, the descriptor embedded. A program of its own: the loaded
// application is the process's.
#include "Device/Panel/Panel/Application.h"
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/Controls/Lists/ComboBox.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Notification/Testing/NotificationTestSupport.h"
#include "Device/QvFramework/Startup/FrameworkStartup.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Base/Utf.h"
#include "Platform/Win32/Process/Locale.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace PanelTests {
namespace {

void CollectComboBoxes(const Qv::LControl& control, std::vector<std::string>& names) {
  if (dynamic_cast<const Qv::LComboBox*>(&control) != nullptr) names.push_back(Platform::ToUtf8(control.GetName().GetCString()));
  const auto& children = control.GetChildren();
  for (ULONG index = 0; index < children.Count(); ++index) {
    CollectComboBoxes(*children.GetAt(index, Qv::LControl::InsertionOrder), names);
  }
}

// The shipped main control in a root window of its size, laid out; the framework, the factory and
// the loaded application go with the fixture.
class MainControlTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    before_ = Qv::LControl::GetLiveCount();
    app_ = new Qv::LTestApplication();
    factory_ = Qv::LControlFactory::Create(u"Panel");
    ASSERT_EQ(factory_->LoadApplication(u"::", GetUserDefaultLangID()), S_OK);
    app_->SetControlFactory(factory_);
    ASSERT_EQ(Qv::RunFrameworkStartup(*app_), 0);
    LApplication::RegisterPanelClasses(*factory_);

    const Qv::RCPtr<Qv::LControlDescriptor> main = factory_->FindRootDescriptor(LApplication::MainControlName);
    ASSERT_TRUE(main);
    window_ = Qv::LRootWindow::Create({0, 0, 324, 200}, u"Panel");
    ASSERT_TRUE(window_);
    try {
      top_ = factory_->CreateControl(main, window_);
    } catch (const std::exception& error) {
      FAIL() << error.what();
    }
    ASSERT_TRUE(top_);
    window_->SetRootControl(top_);
    window_->OnIdle(true);
  }

  void TearDown() override {
    ReleaseTree();
    Qv::ShutdownFramework(*app_);
    app_->SetControlFactory(nullptr);
    Qv::SetApplicationDescriptor(nullptr);
  }

  void ReleaseTree() {
    top_ = nullptr;
    if (window_) window_->SetRootControl(nullptr);
    window_ = nullptr;
  }

  // The name of the control with the keyboard focus; "none".
  std::string Focused() const {
    const Qv::RCPtr<Qv::LControl> control = window_->GetFocusedControl();
    return control ? Platform::ToUtf8(control->GetName().GetCString()) : std::string("none");
  }
  // The key ("Shift+VKEY_TAB") as the keyboard gives it, confined to its group.
  void Press(const char16_t* key) {
    window_->OnKeyEvent(Qv::RCPtr<Qv::LKeyParam>(new Qv::LKeyParam(Qv::KeyCode::Parse(key), 1)));
  }

  LONG before_ = 0;
  Qv::RCPtr<Qv::LFrameworkApp> app_;
  Qv::RCPtr<Qv::LControlFactory> factory_;
  Qv::RCPtr<Qv::LRootWindow> window_;
  Qv::RCPtr<Qv::LControl> top_;
};

TEST_F(MainControlTreeTest, TheShippedMainControlIsCreatedWholeAndItsReleaseFreesIt) {
  EXPECT_TRUE(top_->IsInitialized());
  // The window's keyboard focus reaches the first control in tab order: keys, Alt+F4 among them,
  // go through the focused control.
  window_->RestoreFocus();
  if (const Qv::RCPtr<Qv::LControl> focused = window_->GetFocusedControl()) {
    EXPECT_EQ(Platform::ToUtf8(focused->GetName().GetCString()), "comboBoxSampleRate");
  } else {
    ADD_FAILURE() << "no control took the focus";
  }
  std::vector<std::string> combos;
  CollectComboBoxes(*top_, combos);
  EXPECT_THAT(combos, ::testing::UnorderedElementsAre("comboBoxClockSource", "comboBoxSampleRate", "comboBoxBuffer"));
  EXPECT_GT(Qv::LControl::GetLiveCount() - before_, 20);

  ReleaseTree();
  EXPECT_EQ(Qv::LControl::GetLiveCount(), before_);
}

// The panel's three combo boxes drop down a list of the shipped list skins, below the box; the
// focused box shows its focus look.
TEST_F(MainControlTreeTest, TheCombosDropDownTheShippedListBelowThemselves) {
  for (const char16_t* name : {u"comboBoxClockSource", u"comboBoxSampleRate", u"comboBoxBuffer"}) {
    SCOPED_TRACE(Platform::ToUtf8(name));
    Qv::RCPtrArray<Qv::LControl, 1, 0> found;
    ASSERT_EQ(top_->FindDescendantsByName(name, found), 1u);
    const auto* combo = dynamic_cast<const Qv::LComboBox*>(found.GetAt(0).Get());
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetLookCount(), 7u);
    const Qv::RCPtr<Qv::LListBox>& list = combo->GetListBox();
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->IsDropDownMode());
    EXPECT_FALSE(combo->IsShowingDropDown());
    EXPECT_TRUE(list->GetTemplateDescriptor());
    EXPECT_TRUE(list->GetScrollBar(1));
  }
  Qv::RCPtrArray<Qv::LControl, 1, 0> found;
  ASSERT_EQ(top_->FindDescendantsByName(u"comboBoxSampleRate", found), 1u);
  const Qv::RCPtr<Qv::LComboBox> combo(dynamic_cast<Qv::LComboBox*>(found.GetAt(0).Get()));
  window_->RestoreFocus();
  EXPECT_EQ(combo->GetFirstVisibleLookIndex(), Qv::LComboBox::ClosedFocusedLook);
  const Qv::PointT<double> origin = combo->GetPositionInRoot();
  const Qv::PointT<LONG> inside{static_cast<LONG>(origin.x + 20), static_cast<LONG>(origin.y + 10)};
  window_->OnMouseButton(0, Qv::LControl::LeftButton, 0, inside, 0);
  window_->OnMouseButton(1, Qv::LControl::LeftButton, 0, inside, 0);
  ASSERT_TRUE(combo->IsShowingDropDown());
  EXPECT_GE(combo->GetFirstVisibleLookIndex(), Qv::LComboBox::OpenFocusedLook);
  const Qv::PointT<double> listOrigin = combo->GetListBox()->GetPositionInRoot();
  EXPECT_EQ(listOrigin.x, origin.x);
  EXPECT_EQ(listOrigin.y, origin.y + combo->GetSize().y);
  EXPECT_EQ(combo->GetListBox()->GetSize().x, combo->GetSize().x);
  ASSERT_GT(combo->GetListBox()->GetRowCount(), 0u);
  EXPECT_EQ(combo->GetListBox()->GetRow(0)->GetLookCount(), 14u);
  window_->OnMouseButton(0, Qv::LControl::LeftButton, 0, inside, 0);
  window_->OnMouseButton(1, Qv::LControl::LeftButton, 0, inside, 0);
  EXPECT_FALSE(combo->IsShowingDropDown());
}

// The support link shows only its text, yet the pointer finds it anywhere in its box, as a link's
// whole line takes clicks: a click there sends "NID_LEFT_CLICK".
TEST_F(MainControlTreeTest, TheSupportLinkTakesAClickAnywhereInItsBox) {
  Qv::RCPtrArray<Qv::LControl, 1, 0> found;
  ASSERT_EQ(top_->FindDescendantsByName(u"buttonSupport", found), 1u);
  const Qv::RCPtr<Qv::LControl> link = found.GetAt(0);
  const Qv::RCPtr<QvTests::Recorder> clicks(new QvTests::Recorder("link", nullptr));
  ASSERT_TRUE(clicks->RegisterForNotification(link, Qv::NID_LEFT_CLICK));
  const Qv::PointT<double> origin = link->GetPositionInRoot();
  const Qv::PointT<double> size = link->GetSize();
  const Qv::PointT<LONG> points[] = {
      {static_cast<LONG>(origin.x + size.x / 2), static_cast<LONG>(origin.y + size.y / 2)},
      {static_cast<LONG>(origin.x + 1), static_cast<LONG>(origin.y + 1)},
      {static_cast<LONG>(origin.x + size.x - 1), static_cast<LONG>(origin.y + size.y - 1)},
  };
  for (const Qv::PointT<LONG>& point : points) {
    SCOPED_TRACE(std::to_string(point.x) + "," + std::to_string(point.y));
    Qv::PointT<LONG> local;
    const Qv::RCPtr<Qv::LControl> hit = window_->GetControlAtPoint(point, local, false);
    EXPECT_EQ(hit ? Platform::ToUtf8(hit->GetName().GetCString()) : "none", "buttonSupport");
    const size_t before = clicks->received.size();
    window_->OnMouseButton(0, Qv::LControl::LeftButton, 0, point, 0);
    window_->OnMouseButton(1, Qv::LControl::LeftButton, 0, point, 0);
    EXPECT_EQ(clicks->received.size(), before + 1);
  }
  clicks->UnregisterForAllNotifications();
}

// Tab goes round the tab stops of the whole tree and, past the last, wraps to the first inside the
// window; Shift+Tab goes back the same way. Without device the buffer-size panel doubles from its
// one size 0: its combo box shows, not its slider and buttons.
TEST_F(MainControlTreeTest, TabGoesRoundTheTabStopsAndShiftTabBack) {
  const std::vector<std::string> stops = {"comboBoxSampleRate", "comboBoxBuffer", "comboBoxClockSource",
                                          "buttonSupport"};
  window_->RestoreFocus();
  ASSERT_EQ(Focused(), stops[0]);
  for (size_t step = 1; step <= stops.size(); ++step) {
    Press(u"VKEY_TAB");
    EXPECT_EQ(Focused(), stops[step % stops.size()]) << "Tab " << step;
  }
  for (size_t step = 1; step <= stops.size(); ++step) {
    Press(u"Shift+VKEY_TAB");
    EXPECT_EQ(Focused(), stops[(stops.size() - step) % stops.size()]) << "Shift+Tab " << step;
  }
}

// The open sample-rate list keeps no Tab: Tab goes on to the buffer size, Shift+Tab back round to
// the support link, each closing the list.
TEST_F(MainControlTreeTest, TabFromTheOpenSampleRateListGoesOnToTheNextOrPreviousStop) {
  Qv::RCPtrArray<Qv::LControl, 1, 0> found;
  ASSERT_EQ(top_->FindDescendantsByName(u"comboBoxSampleRate", found), 1u);
  const Qv::RCPtr<Qv::LComboBox> combo(dynamic_cast<Qv::LComboBox*>(found.GetAt(0).Get()));
  ASSERT_TRUE(combo);
  struct Case {
    const char16_t* key;
    const char* stop;
  };
  for (const Case& each : {Case{u"VKEY_TAB", "comboBoxBuffer"}, Case{u"Shift+VKEY_TAB", "buttonSupport"}}) {
    SCOPED_TRACE(each.stop);
    ASSERT_GE(combo->TakeFocus(true), 0);
    Press(u"VKEY_DOWN");
    ASSERT_TRUE(combo->IsShowingDropDown());
    ASSERT_TRUE(combo->GetListBox()->HasFocus());
    Press(each.key);
    EXPECT_EQ(Focused(), each.stop);
    EXPECT_FALSE(combo->IsShowingDropDown());
  }
}

}  // namespace
}  // namespace PanelTests
