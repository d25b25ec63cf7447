/*
 * Checks the window placement rules against fixed cases. A saved record is taken only when both
 * its byte count and its length field match. An oversized window is cut at its right and bottom
 * edges, and a window is shifted onto the area. Edges at the ends of the 32-bit range come out
 * clamped rather than wrapped. Each table row runs under SCOPED_TRACE, so a failure names its
 * case.
 */
#include "Device/QvFramework/Application/WindowPlacement.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// RECT lives in the global namespace, where the comparisons must be for GoogleTest to find them.
static bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

static std::ostream& operator<<(std::ostream& out, const RECT& r) {
  return out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace Qv {
namespace {

// Copies the placement's first bytes into a buffer of the given size; a larger size leaves the
// tail zero, so the "long value" row gets 48 bytes whose last 4 are zero.
std::vector<BYTE> Bytes(const WINDOWPLACEMENT& placement, size_t size) {
  std::vector<BYTE> bytes(size);
  if (size > 0) std::memcpy(bytes.data(), &placement, std::min(size, sizeof placement));
  return bytes;
}

TEST(WindowPlacementTest, OnlyAWholeRecordWithItsLengthIsTaken) {
  WINDOWPLACEMENT saved{};
  saved.length = sizeof saved;
  saved.rcNormalPosition = {-1500, 20, -1176, 220};
  struct Case {
    const char* name;
    UINT length;
    size_t bytes;
    bool taken;
  };
  // The "whole record" row passes only because 44 equals sizeof(WINDOWPLACEMENT); each other row
  // breaks exactly one of the two checks, the length field or the byte count.
  const Case cases[] = {
      {"whole record", 44, 44, true},
      {"length field 0", 0, 44, false},
      {"length field 40", 40, 44, false},
      {"short value", 44, 40, false},
      {"long value", 44, 48, false},
      {"empty value", 44, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    saved.length = c.length;
    const std::vector<BYTE> bytes = Bytes(saved, c.bytes);
    const auto placement = CheckSavedWindowPlacement(bytes.data(), static_cast<UINT>(bytes.size()));
    ASSERT_EQ(placement.has_value(), c.taken);
    if (c.taken) {
      EXPECT_EQ(placement->rcNormalPosition, saved.rcNormalPosition);
    }
  }
  // A null pointer is refused even with the correct byte count.
  EXPECT_FALSE(CheckSavedWindowPlacement(nullptr, 44).has_value());
}

TEST(WindowPlacementTest, AWindowLargerThanTheAreaIsCutAtItsFarEdges) {
  const RectT<LONG> area{0, 0, 1024, 738};
  EXPECT_EQ(CutWindowToArea({100, 50, 1300, 300}, area), (RECT{100, 50, 1024, 300}));
  EXPECT_EQ(CutWindowToArea({100, 50, 400, 900}, area), (RECT{100, 50, 400, 738}));
  EXPECT_EQ(CutWindowToArea({100, 50, 400, 300}, area), (RECT{100, 50, 400, 300}));
}

TEST(WindowPlacementTest, AWindowIsMovedOntoTheArea) {
  const RectT<LONG> workArea{0, 0, 1024, 738};
  // A monitor left of the primary one: the virtual screen starts at -1280.
  const RectT<LONG> virtualScreen{-1280, 0, 2304, 768};
  struct Case {
    const char* name;
    RECT window;
    RectT<LONG> area;
    RECT kept;
  };
  // Traced for "past the right edge": the width is 324 and the right edge 1224 passes 1024, so the
  // window moves to start at 1024 - 324 = 700. In the two widest rows the width 1100 exceeds 1024,
  // so the left edge goes to 0 instead.
  const Case cases[] = {
      {"inside stays", {10, 10, 334, 210}, workArea, {10, 10, 334, 210}},
      {"left of the work area", {-500, 10, -176, 210}, workArea, {0, 10, 324, 210}},
      {"left monitor on the virtual screen", {-500, 10, -176, 210}, virtualScreen, {-500, 10, -176, 210}},
      {"above", {10, -40, 334, 160}, workArea, {10, 0, 334, 200}},
      {"past the right edge", {900, 10, 1224, 210}, workArea, {700, 10, 1024, 210}},
      {"past the bottom edge", {10, 700, 334, 900}, workArea, {10, 538, 334, 738}},
      {"wider than the area keeps the left edge", {0, 10, 1100, 210}, workArea, {0, 10, 1100, 210}},
      {"wider and right of the area starts at its left", {50, 10, 1150, 210}, workArea, {0, 10, 1100, 210}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KeepWindowOnArea(c.window, c.area), c.kept);
  }
}

TEST(WindowPlacementTest, ExtremeSavedEdgesStayInRange) {
  const RectT<LONG> area{0, 0, 1024, 738};
  const RECT window{-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647};
  // CutWindowToArea sets right to 1024 and bottom to 738, leaving spans near 2^31 + 1024.
  // KeepOnSpan then moves each start to 0, and the far edge clamps to LONG's maximum, so only left
  // and top are checked.
  const RECT kept = KeepWindowOnArea(CutWindowToArea(window, area), area);
  EXPECT_EQ(kept.left, 0);
  EXPECT_EQ(kept.top, 0);
}

}  // namespace
}  // namespace Qv
