#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/Testing/ControlTreeProbe.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Platform/Win32/Windows/Testing/X11WindowTest.h"

#include <gtest/gtest.h>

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
  const Qv::RCPtr<Qv::LFrameworkApp> app = new Qv::LFrameworkApp(Qv::GetFrameworkStringTable());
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

}  // namespace
}  // namespace QvControlTests
