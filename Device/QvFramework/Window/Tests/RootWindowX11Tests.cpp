// A control tree in a real X window on the fixture's own server, driven by xdotool as a user would:
// what the controls are told, and which pixels a focus move changes.
#include "Device/QvFramework/Window/OSWindow.h"

#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/ControlBase/Testing/DescribedControls.h"
#include "Device/QvFramework/Window/Tests/XdotoolWindowTest.h"
#include "Platform/Win32/Windows/Testing/MessagePump.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace QvRootWindowX11Tests {
namespace {

using ::testing::ElementsAre;
using Platform::Win32::Testing::PumpUntil;
using ControlPtr = Qv::RCPtr<Qv::LControl>;
using Log = std::vector<std::string>;

// The looks' colours, compared directly with the pixels read back from the server.
constexpr ULONG Background = 0xFF303030;
constexpr ULONG Plain = 0xFF808080;
constexpr ULONG Focused = 0xFF2040C0;
constexpr LONG WindowWidth = 200;
constexpr LONG WindowHeight = 100;

// Shows the focus by its second look, and logs the presses, releases and key-downs it is given
// before the control base acts on them.
class FocusShowingControl : public Qv::LControl {
 public:
  // The log is held by reference, so it must outlive the control; here it is the fixture's own
  // member, which lives until after TearDown.
  FocusShowingControl(const ControlPtr& parent, const char16_t* name, Log& log) : LControl(parent, name), log_(log) {}

  // Logs the point as the parameter carries it, before the control base handles the press. The
  // test shows it relative to the control: a click at 30,40 in the window logs a as "20,30".
  QVRESULT OnMouseDown(const Qv::ConstRCPtr<Qv::LMouseButtonParam>& param) override {
    Add(":down " + Text(param->Point));
    return LControl::OnMouseDown(param);
  }
  QVRESULT OnMouseUp(const Qv::ConstRCPtr<Qv::LMouseButtonParam>& param) override {
    Add(":up " + Text(param->Point));
    return LControl::OnMouseUp(param);
  }
  QVRESULT OnKey(const Qv::RCPtr<Qv::LKeyParam>& key) override {
    // Only key events with DownBit set are logged, so one Tab press and release gives one entry.
    // It answers 1 without calling the base's OnKey.
    if ((key->Key.code & Qv::KeyCode::DownBit) != 0) Add(":key " + std::string(key->Key.ToString().ToNarrow().GetCString()));
    return 1;
  }
  void OnConditionsChanged(const Qv::ConstRCPtr<Qv::LConditionsParam>&) override {
    // Only controls with a second look blend: look 1 (Focused) while focused, look 0 (Plain)
    // otherwise. The top control has one look, so it never changes.
    if (GetLookCount() > 1) SetLookBlend(HasFocus() ? 1 : 0, 1.0f, true);
  }

 private:
  static std::string Text(Qv::PointT<LONG> point) { return std::to_string(point.x) + "," + std::to_string(point.y); }
  // Entries read "<name>:<what>", for example "a:key VKEY_TAB".
  void Add(const std::string& what) { log_.push_back(std::string(GetName().ToNarrow().GetCString()) + what); }
  Log& log_;
};

// A half-open rectangle: square a, at 10 with width 40, holds the columns 10 through 49.
struct Area {
  const char* name;
  LONG x;
  LONG y;
  LONG width;
  LONG height;
  bool Contains(LONG px, LONG py) const { return x <= px && px < x + width && y <= py && py < y + height; }
};

// Three focusable squares in a row on a background that fills the window.
constexpr Area Squares[] = {{"a", 10, 10, 40, 40}, {"b", 60, 10, 40, 40}, {"c", 110, 10, 40, 40}};

class RootWindowX11Test : public QvWindowTesting::XdotoolWindowTest {
 protected:
  void SetUp() override {
    XdotoolWindowTest::SetUp();
    if (IsSkipped()) return;
    window_ = new Qv::OSWindow;
    ASSERT_TRUE(window_->CreateEx(0, Qv::MainWindowClassName, u"routing", WS_VISIBLE, 0, 0, WindowWidth, WindowHeight,
                                  nullptr, nullptr));
    handle_ = window_->GetSafeHwnd();
    // The renderer is created for this window's handle, and an attach that succeeds answers 0.
    ASSERT_EQ(window_->AttachRootWindow(Qv::LRenderer::Create(1, handle_)), 0);
    const Qv::RCPtr<Qv::LRootWindow>& root = window_->GetRootWindow();
    // The top control has no parent and becomes the root control. It is then placed over the whole
    // window with one look, the background.
    const Qv::RCPtr<FocusShowingControl> top(new FocusShowingControl(nullptr, u"top", log_));
    root->SetRootControl(top);
    Qv::Testing::DescribeWithLooks(top, Qv::Testing::At(0, 0, WindowWidth, WindowHeight), {Background});
    top->SetNotFocusable(false);
    for (const Area& square : Squares) {
      // Each square is a child of the top control, with the plain look first and the focused look
      // second.
      const Qv::RCPtr<FocusShowingControl> control(
          new FocusShowingControl(top, Qv::LControl::String(square.name).GetCString(), log_));
      Qv::Testing::DescribeWithLooks(control, Qv::Testing::At(square.x, square.y, square.width, square.height),
                                     {Plain, Focused});
      control->SetNotFocusable(false);
    }
    // Waits until the window is active, so the input xdotool sends next reaches it.
    ASSERT_TRUE(PumpUntil([&] { return window_->IsActive(); })) << "the layer activates a mapped window";
  }

  void TearDown() override {
    // handle_ stays null when SetUp was skipped or stopped before creating the window, and
    // IsWindow passes over a window already destroyed.
    if (handle_ != nullptr && IsWindow(handle_)) ::DestroyWindow(handle_);
    XdotoolWindowTest::TearDown();
  }

  // The window painted whole, then read back from the server.
  std::vector<uint32_t> PaintedPixels() {
    // Invalidating everything before the redraw makes every pixel freshly painted, not left over
    // from an earlier paint.
    window_->GetRootWindow()->InvalidateAll();
    window_->Redraw();
    std::vector<uint32_t> pixels;
    // EXPECT rather than ASSERT, because this helper returns a value. A failed read leaves the
    // vector short, and the caller's size check catches that.
    EXPECT_TRUE(Platform::Win32::ReadX11WindowPixels(handle_, pixels));
    return pixels;
  }

  Log log_;
  Qv::OSWindow* window_ = nullptr;
  HWND handle_ = nullptr;
};

TEST_F(RootWindowX11Test, ClicksAndTabReachTheControlsAndTabRepaintsOnlyTheTwoFocusHolders) {
  // The point 30,40 lies inside square a, which covers 10..49 on both axes.
  Xdotool({"mousemove", "30", "40", "click", "1"});
  // Waits for two entries: a's press and its release.
  ASSERT_TRUE(PumpUntil([&] { return log_.size() >= 2; }));
  const std::vector<uint32_t> before = PaintedPixels();
  ASSERT_EQ(before.size(), static_cast<size_t>(WindowWidth * WindowHeight));
  // Pixels are row-major, so 30,40 is at index 30 + 40 * 200 = 8030.
  EXPECT_EQ(before[30 + 40 * WindowWidth], Focused) << "the click gave a the focus";

  Xdotool({"key", "Tab"});
  // The third entry is the Tab key-down, logged by the control that holds the focus.
  ASSERT_TRUE(PumpUntil([&] { return log_.size() >= 3; })) << ::testing::PrintToString(log_);
  EXPECT_THAT(log_, ElementsAre("a:down 20,30", "a:up 20,30", "a:key VKEY_TAB"));
  const std::vector<uint32_t> after = PaintedPixels();
  ASSERT_EQ(after.size(), before.size());

  int changedInA = 0;
  int changedInB = 0;
  int changedElsewhere = 0;
  for (LONG y = 0; y < WindowHeight; ++y) {
    for (LONG x = 0; x < WindowWidth; ++x) {
      // Each pixel that differs between the two paints is sorted by the square that contains it.
      if (before[x + y * WindowWidth] == after[x + y * WindowWidth]) continue;
      if (Squares[0].Contains(x, y)) {
        ++changedInA;
      } else if (Squares[1].Contains(x, y)) {
        ++changedInB;
      } else {
        ++changedElsewhere;
      }
    }
  }
  // Every one of the 1600 pixels of a turns from Focused to Plain, and every one of b's turns from
  // Plain to Focused.
  EXPECT_EQ(changedInA, 40 * 40);
  EXPECT_EQ(changedInB, 40 * 40);
  EXPECT_EQ(changedElsewhere, 0);
  EXPECT_EQ(after[30 + 40 * WindowWidth], Plain);
  // The point 80,40 lies in b, which covers columns 60..99.
  EXPECT_EQ(after[80 + 40 * WindowWidth], Focused);
}

}  // namespace
}  // namespace QvRootWindowX11Tests
