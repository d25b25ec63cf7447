/*
 * Tests the window painting layer in two parts. UpdateRegion is tested as plain region arithmetic.
 * Real windows are then driven through the Win32 paint, invalidate and redraw calls and the
 * message pump. Each window is a RecordingWindow whose handler lambda may answer its messages.
 * ColourPainter installs such a handler, which fills the paint rectangle straight into the
 * window's pixel store, so a test can check both the rectangles that were repainted and the pixels
 * that changed. RunUntilIdle dispatches queued messages, and the tests read a return of 0 as
 * nothing left to paint.
 */
#include "Platform/Win32/Windows/Painting.h"

#include "Platform/Win32/Objects/Testing/Win32Test.h"
#include "Platform/Win32/Windows/Testing/MessagePump.h"
#include "Platform/Win32/Windows/Testing/RecordingWindow.h"
#include "Platform/Win32/Windows/UpdateRegion.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

// Found by argument lookup: RECT is in the global namespace.
static bool operator==(const RECT& a, const RECT& b) {
  // Compares all four edges, so that EXPECT_EQ can check RECTs; the tests expect an empty region's
  // bounds to be exactly {0, 0, 0, 0}.
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Lets gtest print a failing RECT as (left, top, right, bottom).
static std::ostream& operator<<(std::ostream& out, const RECT& r) {
  return out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace {

using Platform::Win32::Testing::RecordingWindow;
using Platform::Win32::Testing::RunUntilIdle;
using Platform::Win32::UpdateRegion;

// Rectangles hold their left and top edges but not their right and bottom ones, so {2, 3, 6, 8}
// contains (5, 7) but not (6, 3) or (2, 8). In "overlapping", (5, 0) lies within the bounds {0, 0,
// 6, 6} yet outside both rectangles, so Contains must not just test the bounds. A zero-width added
// rectangle and a region that is wholly subtracted both leave an empty region.
TEST(UpdateRegionTest, KeepsExactlyWhatWasAddedAndNotTakenAway) {
  const struct {
    const char* name;
    std::vector<RECT> added, subtracted;
    RECT bounds;
    std::vector<POINT> inside, outside;
  } cases[] = {
      {"one rectangle", {{2, 3, 6, 8}}, {}, {2, 3, 6, 8}, {{2, 3}, {5, 7}}, {{6, 3}, {2, 8}, {1, 3}}},
      {"overlapping", {{0, 0, 4, 4}, {2, 2, 6, 6}}, {}, {0, 0, 6, 6}, {{3, 3}, {5, 5}, {0, 0}}, {{5, 0}, {0, 5}}},
      {"hole", {{0, 0, 9, 9}}, {{3, 3, 6, 6}}, {0, 0, 9, 9}, {{2, 4}, {6, 4}, {4, 2}, {4, 6}}, {{3, 3}, {5, 5}}},
      {"all taken", {{0, 0, 4, 4}}, {{-1, -1, 5, 5}}, {0, 0, 0, 0}, {}, {{0, 0}}},
      {"empty added", {{3, 3, 3, 9}}, {}, {0, 0, 0, 0}, {}, {{3, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh region for each case, so that no case sees another's rectangles.
    UpdateRegion region;
    for (const RECT& r : c.added) region.Add(r);
    for (const RECT& r : c.subtracted) region.Subtract(r);
    EXPECT_EQ(region.Bounds(), c.bounds);
    for (const POINT& p : c.inside) EXPECT_TRUE(region.Contains(p.x, p.y)) << p.x << ", " << p.y;
    for (const POINT& p : c.outside) EXPECT_FALSE(region.Contains(p.x, p.y)) << p.x << ", " << p.y;
  }
}

class PaintingTest : public Platform::Win32::Testing::Win32Test {};

// Paints the update region's bounds in one colour and counts the paints.
struct ColourPainter {
  explicit ColourPainter(RecordingWindow& window) : window(window) {
    window.handler = [this](UINT message, WPARAM, LPARAM, LRESULT& result) {
      // Every other message is left to the window's own handling.
      if (message != WM_PAINT) return false;
      PAINTSTRUCT paint{};
      // BeginPaint fills rcPaint with the update bounds; rows top to bottom-1 and columns left to
      // right-1 are written.
      BeginPaint(this->window.Handle(), &paint);
      painted.push_back(paint.rcPaint);
      Platform::Win32::PixelStore* pixels = Platform::Win32::WindowPixels(this->window.Handle());
      for (LONG y = paint.rcPaint.top; y < paint.rcPaint.bottom; ++y) {
        for (LONG x = paint.rcPaint.left; x < paint.rcPaint.right; ++x) pixels->Row(y)[x] = colour;
      }
      EndPaint(this->window.Handle(), &paint);
      result = 0;
      return true;
    };
  }
  RecordingWindow& window;
  // Tests change the colour between paints to tell a newer paint from an older one.
  uint32_t colour = 0xFF00FF00u;
  std::vector<RECT> painted;
};

// The first paint turns the whole 16 by 12 client area green. The red repaint of {3, 2, 7, 9} may
// then touch only columns 3 to 6 and rows 2 to 8, and every other pixel must stay green.
TEST_F(PaintingTest, AnInvalidatedRectangleIsRepaintedExactly) {
  RecordingWindow window(0, 0, 16, 12);
  ColourPainter painter(window);
  RunUntilIdle();
  ASSERT_EQ(painter.painted, std::vector<RECT>{RECT({0, 0, 16, 12})}) << "a new visible window is wholly invalid";
  painter.colour = 0xFFFF0000u;
  const RECT changed{3, 2, 7, 9};
  ASSERT_TRUE(InvalidateRect(window.Handle(), &changed, FALSE));
  RunUntilIdle();
  ASSERT_EQ(painter.painted.back(), changed);
  const Platform::Win32::PixelStore& pixels = *Platform::Win32::WindowPixels(window.Handle());
  for (LONG y = 0; y < 12; ++y) {
    for (LONG x = 0; x < 16; ++x) {
      const bool inside = x >= 3 && x < 7 && y >= 2 && y < 9;
      EXPECT_EQ(pixels.Pixel(x, y), inside ? 0xFFFF0000u : 0xFF00FF00u) << x << ", " << y;
    }
  }
  // A second pump that dispatches nothing shows that EndPaint left no update region.
  EXPECT_EQ(RunUntilIdle(), 0) << "painting validated the window";
}

// MoveWindow with repaint TRUE must repaint the whole new 14 by 6 client area, and WM_SIZE packs
// the width into the low word and the height into the high word.
TEST_F(PaintingTest, ASizeChangeRepaintsTheWholeWindow) {
  RecordingWindow window(0, 0, 10, 10);
  ColourPainter painter(window);
  RunUntilIdle();
  ASSERT_TRUE(MoveWindow(window.Handle(), 0, 0, 14, 6, TRUE));
  RunUntilIdle();
  EXPECT_EQ(painter.painted.back(), (RECT{0, 0, 14, 6}));
  EXPECT_EQ(window.Received(WM_SIZE).back().lParam, MAKELPARAM(14, 6));
}

// The last argument 0 creates the window without showing it. Invalidating it queues no paint, and
// showing it then brings exactly one WM_PAINT and one WM_ERASEBKGND.
TEST_F(PaintingTest, HiddenWindowsAreNotPaintedUntilShown) {
  RecordingWindow window(0, 0, 8, 8, 0);
  InvalidateRect(window.Handle(), nullptr, TRUE);
  EXPECT_EQ(RunUntilIdle(), 0);
  ShowWindow(window.Handle(), SW_SHOW);
  RunUntilIdle();
  EXPECT_EQ(window.Received(WM_PAINT).size(), 1u);
  EXPECT_EQ(window.Received(WM_ERASEBKGND).size(), 1u);
}

TEST_F(PaintingTest, ValidatingPartLeavesTheRest) {
  RecordingWindow window(0, 0, 20, 20, 0);
  const RECT left{0, 0, 10, 20};
  // Starts from an empty update region.
  ValidateRect(window.Handle(), nullptr);
  InvalidateRect(window.Handle(), nullptr, FALSE);
  ValidateRect(window.Handle(), &left);
  RECT bounds{};
  EXPECT_TRUE(GetUpdateRect(window.Handle(), &bounds, FALSE));
  EXPECT_EQ(bounds, (RECT{10, 0, 20, 20}));
  const RECT outside{-50, -50, -10, -10};
  // This rectangle lies wholly outside the client area, so it adds nothing.
  InvalidateRect(window.Handle(), &outside, FALSE);
  EXPECT_TRUE(GetUpdateRect(window.Handle(), &bounds, FALSE));
  EXPECT_EQ(bounds, (RECT{10, 0, 20, 20})) << "cut to the client area";
  ValidateRect(window.Handle(), nullptr);
  // Once the region is empty, GetUpdateRect returns FALSE and zeroes the rectangle it was given.
  EXPECT_FALSE(GetUpdateRect(window.Handle(), &bounds, FALSE));
  EXPECT_EQ(bounds, (RECT{0, 0, 0, 0}));
}

TEST_F(PaintingTest, RedrawWithUpdateNowPaintsBeforeItReturns) {
  RecordingWindow window(0, 0, 8, 8);
  ColourPainter painter(window);
  RunUntilIdle();
  const RECT part{1, 1, 3, 3};
  // RDW_UPDATENOW paints inside the call, so the count is the first full paint plus this one,
  // which makes 2.
  ASSERT_TRUE(RedrawWindow(window.Handle(), &part, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW));
  EXPECT_EQ(painter.painted.size(), 2u);
  EXPECT_EQ(painter.painted.back(), part);
  ASSERT_TRUE(RedrawWindow(window.Handle(), &part, nullptr, RDW_INVALIDATE));
  EXPECT_EQ(painter.painted.size(), 2u) << "without RDW_UPDATENOW the paint waits for the queue";
  RunUntilIdle();
  EXPECT_EQ(painter.painted.size(), 3u);
  // 8 names no region that was ever made, so RedrawWindow refuses it.
  EXPECT_FALSE(RedrawWindow(window.Handle(), nullptr, reinterpret_cast<HRGN>(8), RDW_INVALIDATE));
}

// Each case gives the erase flag passed to InvalidateRect, whether the handler claims the erasing,
// the number of WM_ERASEBKGND that BeginPaint must send, and the fErase it must report. fErase is
// TRUE only when an erase was asked for and the handler did not do it.
TEST_F(PaintingTest, BeginPaintAsksForErasingOnlyWhenAsked) {
  RecordingWindow window(0, 0, 8, 8, 0);
  // Empty before the first case; after that, each case's BeginPaint and EndPaint validate what its
  // own InvalidateRect added.
  ValidateRect(window.Handle(), nullptr);
  const struct {
    BOOL erase;
    bool handlerErases;
    size_t erases;
    BOOL fErase;
  } cases[] = {{FALSE, false, 0, FALSE}, {TRUE, false, 1, TRUE}, {TRUE, true, 1, FALSE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.erase << " " << c.handlerErases);
    // Drops the recorded messages so that Received counts only this case's.
    window.Clear();
    window.handler = [erases = c.handlerErases](UINT message, WPARAM, LPARAM, LRESULT& result) {
      // A nonzero result tells BeginPaint that the background was erased; only WM_ERASEBKGND is
      // claimed as handled.
      result = erases ? 1 : 0;
      return message == WM_ERASEBKGND;
    };
    InvalidateRect(window.Handle(), nullptr, c.erase);
    PAINTSTRUCT paint{};
    ASSERT_NE(BeginPaint(window.Handle(), &paint), nullptr);
    EndPaint(window.Handle(), &paint);
    EXPECT_EQ(window.Received(WM_ERASEBKGND).size(), c.erases);
    EXPECT_EQ(paint.fErase, c.fErase);
  }
}

}  // namespace
