#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/ControlBase/Testing/ControlTreeProbe.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Platform/Win32/Windows/Testing/X11WindowTest.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace QvControlTests {
namespace {

using namespace Qv::Testing;

constexpr LONG ResizedWidth = 420;
constexpr LONG ResizedHeight = 260;

struct Expected {
  const char* what;
  LONG x;
  LONG y;
  uint32_t color;
};

// Chosen pixels of the tree at 324 x 200: the title bar across the top, the second button after
// the first, the list inset by 12 below the bar, the popup over the list's corner and beyond it.
const Expected kFirst[] = {
    {"title bar", 200, 2, ControlTreeTitle},      {"first button", 10, 6, ControlTreeButton},
    {"gap", 70, 10, ControlTreeTitle},            {"second button", 80, 10, ControlTreeButton},
    {"after the buttons", 141, 10, ControlTreeTitle}, {"list", 20, 50, ControlTreeList},
    {"margin", 6, 100, ControlTreeBackground},    {"popup inside the list", 250, 150, ControlTreePopup},
    {"popup beyond the list", 318, 190, ControlTreePopup}, {"margin past the popup", 318, 196, ControlTreeBackground},
};
// The same tree laid out again at 420 x 260.
const Expected kResized[] = {
    {"title bar", 400, 2, ControlTreeTitle},   {"list", 380, 200, ControlTreeList},
    {"popup", 390, 225, ControlTreePopup},     {"old popup place", 250, 150, ControlTreeList},
    {"margin", 416, 100, ControlTreeBackground},
};

void Check(const std::vector<uint32_t>& shown, LONG width, const Expected* begin, const Expected* end) {
  for (const Expected* e = begin; e != end; ++e) {
    SCOPED_TRACE(e->what);
    const size_t at = static_cast<size_t>(e->y) * static_cast<size_t>(width) + static_cast<size_t>(e->x);
    ASSERT_LT(at, shown.size());
    EXPECT_EQ(shown[at], e->color & 0xFFFFFFu);
  }
}

void DrawAndCheck() {
  const Qv::RCPtr<Qv::LFrameworkApp> app = new Qv::LTestApplication();
  std::vector<uint32_t> shown;
  std::vector<uint32_t> resized;
  ASSERT_TRUE(DrawControlTreeProbe(shown, ResizedWidth, ResizedHeight, &resized));
  ASSERT_EQ(shown.size(), size_t(ControlTreeProbeWidth) * ControlTreeProbeHeight);
  ASSERT_EQ(resized.size(), size_t(ResizedWidth) * ResizedHeight);
  Check(shown, ControlTreeProbeWidth, std::begin(kFirst), std::end(kFirst));
  Check(resized, ResizedWidth, std::begin(kResized), std::end(kResized));
}

TEST(ControlTreeProbeTest, HeadlessWindowShowsTheTreeAndItsNewLayout) { DrawAndCheck(); }

class ControlTreeProbeX11Test : public Platform::Win32::Testing::X11WindowTest {};

TEST_F(ControlTreeProbeX11Test, X11WindowShowsTheTreeAndItsNewLayout) { DrawAndCheck(); }

// Logs "control:notification" for the pointer, click, focus, hover and drag notifications of every
// control of a tree.
class ScriptLog : public Qv::LNotificationClient {
 public:
  explicit ScriptLog(const Qv::RCPtr<Qv::LControl>& top) {
    Qv::RCPtrArray<Qv::LControl, 1, 0> controls;
    controls.AddItem(top);
    top->GetAllDescendants(controls);
    for (ULONG index = 0; index < controls.GetCount(); ++index) {
      for (const WCHAR* name : {Qv::NID_MOUSE_DOWN, Qv::NID_MOUSE_UP, Qv::NID_LEFT_CLICK, Qv::NID_RIGHT_CLICK,
                                Qv::NID_HAS_FOCUS_CONDITION_CHANGE, Qv::NID_HOVER_CONDITION_CHANGE,
                                Qv::NID_LEFT_DRAG_CONDITION_CHANGE}) {
        RegisterForNotification(controls.GetAt(index), name);
      }
    }
  }
  ~ScriptLog() override { UnregisterForAllNotifications(); }
  void ReceiveNotification(const Qv::NotificationDistributorRCPtr& distributor,
                           const Qv::ConstNotificationRCPtr& notification) override {
    const auto* control = dynamic_cast<const Qv::LControl*>(distributor.Get());
    std::string name = Qv::LNotification::GetName(notification).ToNarrow().GetCString();
    // The name without its "NID_" and "_CONDITION_CHANGE".
    name = name.substr(4);
    if (const size_t condition = name.find("_CONDITION_CHANGE"); condition != std::string::npos) name.resize(condition);
    entries.push_back(std::string(control->GetName().ToNarrow().GetCString()) + ":" + name);
  }
  std::vector<std::string> entries;
};

// Input as the window layer reports it, against the probe's tree: a click on each button, a drag
// out of the window, wheel turns over the popup that sticks out of the list, and keyboard Tabs,
// which the key event's flag keeps inside the title bar.
TEST(ControlTreeScript, ScriptedInputGivesAFixedNotificationLog) {
  const Qv::RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr));
  window->SetWindowRect({0, 0, ControlTreeProbeWidth, ControlTreeProbeHeight});
  BuildControlTreeProbe(window);
  const Qv::RCPtr<Qv::LControl> top = window->GetRootControl();
  const Qv::RCPtr<Qv::LControl> title = top->GetChild(u"panelTitle");
  for (const Qv::RCPtr<Qv::LControl>& control :
       {top, title, title->GetChild(u"buttonFirst"), title->GetChild(u"buttonSecond")}) {
    control->SetNotFocusable(false);
  }
  const Qv::RCPtr<ScriptLog> log(new ScriptLog(top));
  const auto click = [&](LONG x, LONG y) {
    window->OnMouseMove({x, y}, 0, 0);
    window->OnMouseButton(0, Qv::LControl::LeftButton, 0, {x, y}, 0);
    window->OnMouseButton(1, Qv::LControl::LeftButton, 0, {x, y}, 0);
  };
  const auto tab = [&](const char16_t* key) {
    window->OnKeyEvent(Qv::RCPtr<Qv::LKeyParam>(new Qv::LKeyParam(Qv::KeyCode::Parse(key), 1)));
  };
  click(30, 14);
  click(100, 14);
  window->OnMouseMove({40, 80}, 0, 0);
  window->OnMouseButton(0, Qv::LControl::LeftButton, 0, {40, 80}, 0);
  window->OnMouseMove({45, 80}, 0, 0);
  window->OnMouseMove({400, 300}, 0, 0);
  window->OnMouseButton(1, Qv::LControl::LeftButton, 0, {400, 300}, 0);
  window->OnMouseWheel({300, 170}, 0, 1);
  window->OnMouseWheel({300, 170}, 0, 3);
  tab(u"VKEY_TAB");
  tab(u"VKEY_TAB");
  tab(u"Shift+VKEY_TAB");
  const std::vector<std::string> expected = {
      // A click on the first button, which takes the focus.
      "buttonFirst:HOVER", "buttonFirst:HAS_FOCUS", "buttonFirst:MOUSE_DOWN", "buttonFirst:LEFT_DRAG",
      "buttonFirst:MOUSE_UP", "buttonFirst:LEFT_DRAG", "buttonFirst:LEFT_CLICK",
      // The same on the second.
      "buttonFirst:HOVER", "buttonSecond:HOVER", "buttonFirst:HAS_FOCUS", "buttonSecond:HAS_FOCUS",
      "buttonSecond:MOUSE_DOWN", "buttonSecond:LEFT_DRAG", "buttonSecond:MOUSE_UP", "buttonSecond:LEFT_DRAG",
      "buttonSecond:LEFT_CLICK",
      // The drag: pressed, dragging, the pointer leaves, released outside: no click.
      "buttonSecond:HOVER", "listItems:HOVER", "listItems:MOUSE_DOWN", "listItems:LEFT_DRAG",
      "listItems:LEFT_DRAG", "listItems:HOVER", "listItems:MOUSE_UP", "listItems:LEFT_DRAG",
      // The wheel finds the popup under the pointer.
      "popupMenu:HOVER",
      // Tab, Tab, Shift+Tab.
      "buttonSecond:HAS_FOCUS", "buttonFirst:HAS_FOCUS", "buttonFirst:HAS_FOCUS", "buttonSecond:HAS_FOCUS",
      "buttonSecond:HAS_FOCUS", "buttonFirst:HAS_FOCUS"};
  EXPECT_EQ(log->entries, expected);
  window->SetRootControl(nullptr);
}

}  // namespace
}  // namespace QvControlTests
