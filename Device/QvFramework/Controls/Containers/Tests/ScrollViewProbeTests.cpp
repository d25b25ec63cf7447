/*
 * Checks the scroll view probe: DrawAndCheck draws it, scrolls it with the wheel, and compares
 * sampled pixels with the colour each row should show at the returned offset. It runs once
 * headless and once under the X11 window fixture. A further test keeps the pointer still and
 * checks that the hover moves to whichever row scrolls under it.
 */
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/Controls/Containers/Testing/ScrollViewProbe.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Platform/Win32/Windows/Testing/X11WindowTest.h"

#include <gtest/gtest.h>

#include <vector>

namespace QvContainerTests {
namespace {

using namespace Qv::Testing;

// Pixels are stored row by row, ScrollViewProbeWidth to a row. at() throws on an index outside the
// buffer.
uint32_t At(const std::vector<uint32_t>& shown, LONG x, LONG y) {
  return shown.at(static_cast<size_t>(y) * ScrollViewProbeWidth + static_cast<size_t>(x));
}

// The colour of the row that shows at window row y when the view is scrolled by offset.
uint32_t RowColorAt(LONG y, double offset) {
  // Subtracting the inset gives the position inside the view, and adding the offset gives the
  // position in the content. Whole-row division then picks the row, whose parity chooses the
  // colour.
  const LONG row = (y - ScrollViewProbeInset + static_cast<LONG>(offset)) / ScrollViewProbeRowHeight;
  // The mask drops the top byte, so drawn pixels are compared only on their lower 24 bits.
  return (row % 2 == 0 ? ScrollViewProbeEvenRow : ScrollViewProbeOddRow) & 0xFFFFFFu;
}

void DrawAndCheck() {
  // Keeps a test application alive while the probe draws.
  const Qv::RCPtr<Qv::LFrameworkApp> app = new Qv::LTestApplication();
  std::vector<uint32_t> shown;
  std::vector<uint32_t> scrolled;
  double offset = 0;
  ASSERT_TRUE(DrawScrollViewProbe(shown, scrolled, offset));
  ASSERT_EQ(shown.size(), size_t(ScrollViewProbeWidth) * ScrollViewProbeHeight);
  ASSERT_EQ(scrolled.size(), shown.size());
  EXPECT_GT(offset, 0) << "the wheel over a row reached the view";
  EXPECT_EQ(offset, static_cast<LONG>(offset)) << "whole pixels";
  // The middle of the vertical bar, measured in from the right edge of the window.
  const LONG barX = ScrollViewProbeWidth - ScrollViewProbeInset - ScrollViewProbeBarWidth / 2;
  for (LONG y : {15, 40, 77, 140}) {
    SCOPED_TRACE(y);
    EXPECT_EQ(At(shown, 50, y), RowColorAt(y, 0));
    EXPECT_EQ(At(scrolled, 50, y), RowColorAt(y, offset));
  }
  EXPECT_EQ(At(shown, barX, 20), ScrollViewProbeBar & 0xFFFFFFu) << "the vertical bar beside the rows";
  EXPECT_EQ(At(shown, 50, 5), ScrollViewProbeBackground & 0xFFFFFFu) << "outside the view";
}

TEST(ScrollViewProbeTest, HeadlessWindowScrollsTheRowsWithTheWheel) { DrawAndCheck(); }

TEST(ScrollViewProbeTest, TheHoverFollowsTheRowsThatScrollUnderThePointer) {
  const Qv::RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr));
  window->SetWindowRect({0, 0, ScrollViewProbeWidth, ScrollViewProbeHeight});
  const Qv::RCPtr<Qv::LScrollView> view = BuildScrollViewProbe(window);
  // Content row 3 lies under the pointer at window y 80 (content y 70).
  window->OnMouseMove({100, 80}, 0, 0);
  ASSERT_TRUE(window->GetHoverControl());
  EXPECT_EQ(window->GetHoverControl()->GetName(), u"row03");
  // Only the offset changes: the hover moves from row03 to row07 with no further mouse move.
  view->SetScrollOffset({0, 70});
  ASSERT_TRUE(window->GetHoverControl());
  EXPECT_EQ(window->GetHoverControl()->GetName(), u"row07") << "content y 140 now lies under the pointer";
  EXPECT_TRUE(view->GetChild(u"row07")->IsPointerInside());
  EXPECT_FALSE(view->GetChild(u"row03")->IsPointerInside());
  window->SetRootControl(nullptr);
}

// Runs the same check through the X11 window fixture's setup.
class ScrollViewProbeX11Test : public Platform::Win32::Testing::X11WindowTest {};

TEST_F(ScrollViewProbeX11Test, X11WindowScrollsTheRowsWithTheWheel) { DrawAndCheck(); }

}  // namespace
}  // namespace QvContainerTests
