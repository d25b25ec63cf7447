/*
 * Tests that the combo slider keeps its value, its text and its drop-down slider in step, places
 * its drop-down panel inside the top-level control, and shares keys between itself, its open
 * panel, the panel above it and the window's hot keys. Each test calls Make to build a
 * key-catching panel, the combo slider and, as the Shape asks, its panel and slider. It then
 * drives them through the ControlWindow fixture's pointer and key input or by direct calls. The
 * fixture installs a factory on the test application for the whole test, and its destructor
 * unregisters every recorder made by Listen. Tests that build more than once destroy the catcher
 * between builds.
 */
#include "Device/QvFramework/Controls/Values/ComboSlider.h"

#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Buttons/Testing/BuiltControls.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Controls/Values/Slider.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Platform/Win32/Windows/Input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QvComboSliderTests {
namespace {

using namespace Qv::Testing;
using Point = Qv::PointT<LONG>;

constexpr ULONG Opaque = 0xFF404040;

// A panel that notes the keys its children passed on to it.
class KeyCatcher : public Qv::LPanel {
 public:
  using Qv::LPanel::LPanel;
  // Records every key handed up to the panel. The tests compare the count before and after a key
  // to tell whether the combo slider passed it on.
  QVRESULT ProcessKey(const Qv::RCPtr<Qv::LKeyParam>& key) override {
    keys.push_back(key->Key.code);
    return 0;
  }
  std::vector<ULONG> keys;
};

// Which parts Make builds, and where. The defaults give a 220-wide panel at x 0 holding a slider.
struct Shape {
  // The panel's x in the skin and its width; the panel is 40 high.
  double panelX = 0;
  double panelWidth = 220;
  // Without the panel, no slider is built either, whatever withSlider says.
  bool withPanel = true;
  bool withSlider = true;
};

class ComboSliderTest : public ::testing::Test {
 protected:
  ComboSliderTest() {
    // The factory makes an LButton for the class name "TestControl", and the application uses this
    // factory until the destructor takes it away.
    factory_->RegisterControlClass(u"TestControl", &Qv::LControl::Create<Qv::LButton>);
    app_->SetControlFactory(factory_);
  }
  ~ComboSliderTest() override {
    // Unregistering here stops notifications from reaching recorders that outlive the controls
    // they listened to.
    for (const Qv::RCPtr<Recorder>& recorder : recorders_) recorder->UnregisterForAllNotifications();
    app_->SetControlFactory(nullptr);
  }

  // Under a key catcher filling the window: the combo slider, 100 x 20 at (10, 10), range 0 .. 100,
  // with its panel (not clipped to it) holding a slider whose 200-pixel track starts at (4, 10) in
  // the panel.
  void Make(const Shape& shape = {}) {
    catcher_ = Build<KeyCatcher>(window_.top, u"catcher", {At(0, 0, 300, 300), {Opaque}, {}, {}, {}});
    // The combo slider is made focusable so that the key tests can give it the focus.
    combo_ = Build<Qv::LComboSlider>(catcher_, u"combo", {At(10, 10, 100, 20), {Opaque}, {{u"NOT_FOCUSABLE", u"false"}}, {}, {}});
    if (shape.withPanel) {
      const auto panelLayout = [shape](Qv::LLayoutDescriptor& l) {
        At(shape.panelX, 20, shape.panelWidth, 40)(l);
        // With clipping off, the panel can lie below the 20-high combo slider, starting at y 20,
        // outside its bounds.
        l.Clip = false;
      };
      const auto panel = Build<Qv::LPanel>(combo_, u"dropDownPanel", {panelLayout, {Opaque}, {}, {}, {}});
      if (shape.withSlider) MakeSlider(panel);
      panel->Finish();
    }
    // A failed ASSERT only returns from Make, so the test body still runs on the half-built
    // controls.
    ASSERT_EQ(combo_->Finish(), 0);
    // With the range 0 .. 100, a normalized 0.25 reads as 25 in both the text and the
    // notifications.
    combo_->SetValueRange(0.0, 100.0, 0);
    catcher_->Finish();
    // Focusable down to the slider, as a dialog's controls are.
    catcher_->SetNotFocusable(false);
    // The drop-down panel is null when the Shape leaves it out.
    if (combo_->GetDropDownPanel()) combo_->GetDropDownPanel()->SetNotFocusable(false);
  }
  void MakeSlider(const Qv::RCPtr<Qv::LControl>& panel) {
    const auto slider =
        Build<Qv::LSlider>(panel, u"slider", {At(4, 10, 212, 20), {Opaque}, {{u"NOT_FOCUSABLE", u"false"}}, {}, {}});
    // Two states' worth of grey looks for each thumb.
    const std::vector<ULONG> thumbLooks(Qv::LButton::LooksPerState * 2, 0xFF808080);
    Build<Qv::LButton>(slider, u"thumbStart", {At(0, 4, 12, 12), thumbLooks, {}, {}, {}})->Finish();
    // The end thumb at x 200 in the 212-wide slider leaves a 200-pixel track for the 12-pixel
    // thumbs.
    Build<Qv::LButton>(slider, u"thumbEnd", {At(200, 4, 12, 12), thumbLooks, {}, {}, {}})->Finish();
    ASSERT_EQ(slider->Finish(), 0);
  }
  Qv::RCPtr<Recorder> Listen(const Qv::RCPtr<Qv::LControl>& control, std::vector<const WCHAR*> names) {
    const Qv::RCPtr<Recorder> recorder(new Recorder);
    for (const WCHAR* name : names) recorder->RegisterForNotification(control, name);
    recorders_.push_back(recorder);
    return recorder;
  }
  // The middle of the slider's thumb in the window.
  Point ThumbMiddle() const {
    const Qv::PointT<double> at = combo_->GetSlider()->GetThumb()->GetPositionInRoot();
    // Adding 6, half the 12-pixel thumb, after truncating the root position gives the pixel to
    // press.
    return {static_cast<LONG>(at.x) + 6, static_cast<LONG>(at.y) + 6};
  }

  const Qv::RCPtr<Qv::LTestApplication> app_{new Qv::LTestApplication()};
  const Qv::RCPtr<Qv::LControlFactory> factory_{Qv::LControlFactory::Create(u"Test")};
  ControlWindow window_;
  Qv::RCPtr<Built<KeyCatcher>> catcher_;
  Qv::RCPtr<Built<Qv::LComboSlider>> combo_;
  std::vector<Qv::RCPtr<Recorder>> recorders_;
};

// A value set while the panel is hidden still reaches the slider. It is announced once, in the
// combo slider's range.
TEST_F(ComboSliderTest, AValueSetWhileClosedMovesTheSliderAndReadsAsText) {
  Make();
  EXPECT_FALSE(combo_->IsShowingDropDown());
  EXPECT_FALSE(combo_->GetDropDownPanel()->IsVisible());
  const Qv::RCPtr<Recorder> values = Listen(combo_, {Qv::NID_VALUE_CHANGE});
  combo_->SetNormalizedValue(0.25);
  EXPECT_EQ(combo_->GetSlider()->GetNormalizedValue(), 0.25);
  EXPECT_EQ(combo_->GetText(), u"25");
  EXPECT_EQ(values->values, std::vector<double>{25.0});
}

TEST_F(ComboSliderTest, TheSlidersValueComesBackToTheComboSlider) {
  Make();
  const Qv::RCPtr<Recorder> values = Listen(combo_, {Qv::NID_VALUE_CHANGE});
  combo_->GetSlider()->SetNormalizedValue(0.5);
  EXPECT_EQ(combo_->GetNormalizedValue(), 0.5);
  EXPECT_EQ(combo_->GetText(), u"50");
  EXPECT_EQ(values->values, std::vector<double>{50.0});
}

// Worked cases with the combo slider at x 10 in a 300-wide top level. At 0 and 220 wide, the panel
// spans 10 .. 230 and stays put. At 70, it ends at exactly 300 and stays. At 250 and 150 wide, it
// would end at 410, so it moves 110 left to 140. At 400 wide, it cannot fit, so its left edge is
// pinned to the root's 0, which is x -10 under the combo slider.
TEST_F(ComboSliderTest, APanelPastTheRightEdgeShiftsLeftButNotPastTheLeftEdge) {
  struct Case {
    double panelX;
    double panelWidth;
    double x;
  };
  // The combo slider stands at x 10 in a top-level control 300 wide.
  for (const Case& test : {Case{0, 220, 0}, Case{70, 220, 70}, Case{250, 150, 140}, Case{0, 400, -10}}) {
    SCOPED_TRACE(test.panelX);
    Make({test.panelX, test.panelWidth});
    ASSERT_EQ(combo_->ShowDropDown(true), 0);
    EXPECT_TRUE(combo_->IsShowingDropDown());
    EXPECT_EQ(combo_->GetDropDownPanel()->GetPosition().x, test.x);
    EXPECT_EQ(combo_->GetDropDownPanel()->GetPosition().y, 20) << "below the control";
    combo_->ShowDropDown(false);
    // Destroying the catcher removes the whole tree, so the next Make starts fresh.
    catcher_->Destroy();
  }
}

// Each step names a key, whether the panel is open afterwards, and whether the catcher's key count
// grew by one. Once the panel is closed, a further Escape and F1 both travel up to the catcher.
TEST_F(ComboSliderTest, DownOrEnterOpensAndEscapeCloses) {
  Make();
  combo_->TakeFocus(true);
  ASSERT_TRUE(combo_->HasFocus());
  struct Step {
    BYTE key;
    bool open;
    bool passedOn;
  };
  // The open panel takes the focus from the combo slider; Escape reaches it from there.
  const Step steps[] = {{VK_DOWN, true, false},    {VK_ESCAPE, false, false}, {VK_RETURN, true, false},
                        {VK_ESCAPE, false, false}, {VK_ESCAPE, false, true},  {VK_F1, false, true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(static_cast<int>(step.key));
    const size_t passed = catcher_->keys.size();
    window_.Key(step.key);
    EXPECT_EQ(combo_->IsShowingDropDown(), step.open);
    EXPECT_EQ(catcher_->keys.size(), passed + (step.passedOn ? 1 : 0));
  }
}

TEST_F(ComboSliderTest, TheOpenControlLeavesDownAndEnterToOthers) {
  Make();
  ASSERT_EQ(combo_->ShowDropDown(true), 0);
  for (BYTE key : {VK_DOWN, VK_RETURN}) {
    // A result of 1 means the open combo slider did not take Down or Enter, and neither key closes
    // the panel.
    EXPECT_EQ(combo_->OnKey(Qv::RCPtr<Qv::LKeyParam>(new Qv::LKeyParam(Qv::KeyCode::FromVirtualKey(key, 0), 0))), 1);
    EXPECT_TRUE(combo_->IsShowingDropDown());
  }
}

TEST_F(ComboSliderTest, EscapeInsideClosesAndOtherKeysGoNoFurther) {
  Make();
  ASSERT_EQ(combo_->ShowDropDown(true), 0);
  combo_->GetSlider()->TakeFocus(true);
  // Either the slider or one of its thumbs may end up holding the focus.
  ASSERT_TRUE(combo_->GetSlider()->ContainsFocus() || combo_->GetSlider()->HasFocus());
  // With the focus inside the open panel, these keys reach neither the panel's owner nor the
  // catcher.
  for (BYTE key : {VK_F1, VK_HOME, VK_SPACE}) window_.Key(key);
  EXPECT_TRUE(combo_->IsShowingDropDown());
  EXPECT_TRUE(catcher_->keys.empty());
  window_.Key(VK_ESCAPE);
  EXPECT_FALSE(combo_->IsShowingDropDown());
  EXPECT_TRUE(catcher_->keys.empty());
}

// The keys skip the panel above but not the window: Alt+F4 from inside the open panel reaches the
// exit request, as from any other control.
TEST_F(ComboSliderTest, AKeyLeftInsideTheOpenPanelReachesTheWindowsHotKeys) {
  Make();
  const Qv::RCPtr<Recorder> exits(new Recorder());
  const Qv::RCPtr<Qv::LGlobalHotKeyManager> hotKeys(new Qv::LGlobalHotKeyManager(exits));
  // The hot key manager sends Alt+F4 to the exits recorder as NID_APP_EXIT_REQ.
  ASSERT_EQ(hotKeys->AddHotKey(Qv::KeyCode::FromVirtualKey(VK_F4, Qv::KeyModifierAlt), Qv::NID_APP_EXIT_REQ), 0);
  window_.window->SetHotKeys(hotKeys);
  ASSERT_EQ(combo_->ShowDropDown(true), 0);
  combo_->GetSlider()->TakeFocus(true);
  window_.Key(VK_F4, Qv::KeyModifierAlt);
  EXPECT_EQ(exits->Count("NID_APP_EXIT_REQ"), 1);
  EXPECT_TRUE(catcher_->keys.empty());
  // Clearing the hot keys keeps the window from holding the manager after the test.
  window_.window->SetHotKeys(nullptr);
}

TEST_F(ComboSliderTest, TheEndOfASliderDragAnnouncesTheFinalValueOnceMore) {
  Make();
  ASSERT_EQ(combo_->ShowDropDown(true), 0);
  const Qv::RCPtr<Recorder> values = Listen(combo_, {Qv::NID_VALUE_CHANGE});
  const Point grab = ThumbMiddle();
  window_.Press(grab);
  window_.Move({grab.x + 50, grab.y});
  window_.Move({grab.x + 100, grab.y});
  ASSERT_EQ(values->values, (std::vector<double>{25.0, 50.0})) << "each move, in the combo slider's range";
  EXPECT_EQ(combo_->GetText(), u"50");
  window_.Release({grab.x + 100, grab.y});
  EXPECT_EQ(values->values, (std::vector<double>{25.0, 50.0, 50.0}));
  EXPECT_EQ(combo_->GetSlider()->GetNormalizedValue(), 0.5);
}

// Without a slider, the value and the text still follow SetNormalizedValue. Without a panel,
// ShowDropDown fails with E_FAIL and the extent is 0. With a panel, the extent is the panel's
// height of 40 when the limit is larger, and the limit cut to a whole 12 when it is 12.9.
TEST_F(ComboSliderTest, WithoutSliderOrPanelTheValueAndTextStay) {
  struct Case {
    bool withPanel;
    QVRESULT open;
  };
  for (const Case& test : {Case{true, 0}, Case{false, E_FAIL}}) {
    SCOPED_TRACE(test.withPanel);
    Shape shape;
    shape.withPanel = test.withPanel;
    shape.withSlider = false;
    Make(shape);
    EXPECT_EQ(combo_->GetSlider(), nullptr);
    EXPECT_EQ(combo_->SetNormalizedValue(0.5), 0.5);
    EXPECT_EQ(combo_->GetText(), u"50");
    EXPECT_EQ(combo_->ShowDropDown(true), test.open);
    EXPECT_EQ(combo_->IsShowingDropDown(), test.withPanel);
    EXPECT_EQ(combo_->GetDropDownExtent(1000.0f), test.withPanel ? 40 : 0);
    EXPECT_EQ(combo_->GetDropDownExtent(12.9f), test.withPanel ? 12 : 0);
    catcher_->Destroy();
  }
}

}  // namespace
}  // namespace QvComboSliderTests
