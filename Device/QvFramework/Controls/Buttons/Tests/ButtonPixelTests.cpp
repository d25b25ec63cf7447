// The fourteen looks of a button as the GDI+ renderer puts them on a headless window: each look
// has its own colour, and the pixel read back in the button's middle names the look the button's
// state and conditions chose.
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Buttons/Testing/BuiltControls.h"
#include "Device/QvFramework/Renderer/Testing/RenderProbeScene.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace QvButtonTests {
namespace {

using namespace Qv::Testing;

constexpr LONG Width = 120;
constexpr LONG Height = 60;
// Middle (40, 20) lies inside the button, which is 40 x 20 at (20, 10). Away (100, 50) lies
// outside the button but inside the 120 x 60 window.
constexpr Qv::PointT<LONG> Middle{40, 20};
constexpr Qv::PointT<LONG> Away{100, 50};

TEST(ButtonPixelTest, EachOfTheFourteenLooksShowsItsOwnColour) {
  const Qv::RCPtr<Qv::LFrameworkApp> app = new Qv::LTestApplication();
  const Qv::RCPtr<Qv::LRootWindow> window = Qv::LRootWindow::Create({0, 0, Width, Height}, u"Button looks");
  ASSERT_TRUE(window);
  const Qv::RCPtr<Qv::LControl> top(new Qv::LControl(nullptr, u"top"));
  window->SetRootControl(top);
  DescribeWithLooks(top, At(0, 0, Width, Height), {0xFF000000});
  top->SetNotFocusable(false);
  // NOT_FOCUSABLE keeps the first steps unfocused. The focus lambda clears it when a step needs
  // focus.
  const auto button = Build<Qv::LButton>(top, u"b", {At(20, 10, 40, 20), LookColors(14), {{u"NOT_FOCUSABLE", u"true"}}, {}, {}});
  button->Finish();

  const auto move = [&](Qv::PointT<LONG> at) { window->OnMouseMove(at, 0, 0); };
  const auto press = [&] { window->OnMouseButton(0, Qv::LControl::LeftButton, 0, Middle, 0); };
  const auto release = [&] {
    window->OnMouseButton(1, Qv::LControl::LeftButton, 0, Middle, 0);
    move(Away);
  };
  const auto focus = [&](bool focused) {
    button->SetNotFocusable(!focused);
    if (focused) button->TakeFocus(true);
  };
  struct Step {
    std::function<void()> action;
    LONG look;
  };
  std::vector<Step> steps;
  // Each pass walks one value's seven looks in this order: normal, hover, pressed, focused,
  // focused hover, focused pressed, disabled. Off uses looks 0 to 6 and on uses 7 to 13.
  for (LONG state = 0; state < 2; ++state) {
    const LONG base = 7 * state;
    const std::vector<Step> one = {
        {[&, state] { button->SetOn(state == 1); focus(false); move(Away); }, base + 0},
        {[&] { move(Middle); }, base + 1},
        {[&] { press(); }, base + 2},
        {[&] { release(); focus(true); }, base + 3},
        {[&] { move(Middle); }, base + 4},
        {[&] { press(); }, base + 5},
        {[&] { release(); focus(false); button->SetEnabled(false); }, base + 6},
        {[&] { button->SetEnabled(true); }, base + 0},
    };
    // The last step of each pass re-enables the button and expects base + 0 again, so the next
    // pass starts from a plain look.
    steps.insert(steps.end(), one.begin(), one.end());
  }
  for (const Step& step : steps) {
    step.action();
    window->OnIdle(true);
    // Idle work runs first, then a full redraw puts the chosen look on screen before the pixels
    // are read.
    window->RedrawAll();
    std::vector<uint32_t> shown;
    ASSERT_TRUE(ReadShownPixels(window->GetWindow(), shown));
    ASSERT_EQ(shown.size(), size_t(Width) * Height);
    // The mask drops the alpha byte from the look colour before comparing it with the pixel read
    // back.
    EXPECT_EQ(shown[size_t(Middle.y) * Width + Middle.x], LookColor(step.look) & 0xFFFFFFu) << "look " << step.look;
  }
  window->SetRootControl(nullptr);
}

}  // namespace
}  // namespace QvButtonTests
