/*
 * Checks the three whole-pixel functions against tables of inputs with exact expected doubles.
 * Each row is checked with EXPECT_EQ under a SCOPED_TRACE that names its input or case, so a
 * failing row inside a loop can be told apart from the others.
 */
#include "Device/QvFramework/ControlBase/Layout/PixelRounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace QvTests {
namespace {

constexpr double NaNInput = std::numeric_limits<double>::quiet_NaN();
constexpr double InfiniteInput = std::numeric_limits<double>::infinity();
// These copy the bounds used in PixelRounding.cpp, whose own constants sit in an anonymous
// namespace that these tests cannot reach.
constexpr double TwoTo52 = 4503599627370496.0;
constexpr double Int64Highest = 9223372036854774784.0;
constexpr double Int64Lowest = -9223372036854775808.0;

TEST(PixelRoundingTest, RoundsHalvesAwayFromZeroAndKeepsEveryInputDefined) {
  struct Case {
    double value;
    double expected;
  };
  // TwoTo52 - 0.5 still takes the integer path: 4503599627370495.5 + 0.5 is exactly 2^52, and
  // truncation keeps it.
  const Case cases[] = {
      {10.5, 11.0},
      {-10.5, -11.0},
      {2.5, 3.0},
      {-2.5, -3.0},
      {0.49, 0.0},
      {-0.49, 0.0},
      {7.0, 7.0},
      {NaNInput, 0.0},
      {InfiniteInput, Int64Highest},
      {-InfiniteInput, Int64Lowest},
      {1e300, Int64Highest},
      {-1e300, Int64Lowest},
      // Whole already: adding the half step would round to the next even double.
      {TwoTo52 + 1.0, TwoTo52 + 1.0},
      {-(TwoTo52 + 1.0), -(TwoTo52 + 1.0)},
      {TwoTo52 - 0.5, TwoTo52},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Qv::RoundToPixel(c.value), c.expected);
  }
}

TEST(PixelRoundingTest, LayoutValuesAreTheSameWithinTheEpsilon) {
  // 1e-15 is under LayoutEpsilon and 3e-15 is above it. NaN minus NaN is NaN, and NaN < epsilon is
  // false, so NaN never equals itself here.
  EXPECT_TRUE(Qv::IsSameLayoutValue(1.0, 1.0 + 1e-15));
  EXPECT_FALSE(Qv::IsSameLayoutValue(1.0, 1.0 + 3e-15));
  EXPECT_FALSE(Qv::IsSameLayoutValue(NaNInput, NaNInput));
}

TEST(PixelRoundingTest, SnapsEdgesDownAndNormalisesNegativeSizes) {
  struct Case {
    const char* name;
    Qv::RectT<double> rect;
    Qv::RectT<double> expected;
  };
  const Case cases[] = {
      {"fractions floor each edge", {1.5, 2.5, 3.0, 4.0}, {1, 2, 3, 4}},
      {"a last-bit error below a whole edge", {2.9999999999999996, 0, 10, 10}, {3, 0, 10, 10}},
      {"negative edges floor away from zero", {-2.5, -3.0, 1.0, 1.0}, {-3, -3, 1, 1}},
      {"negative width moves the near edge", {10, 20, -4, -5}, {6, 15, 4, 5}},
      {"NaNInput edges are 0", {NaNInput, 5, NaNInput, 5}, {0, 5, 0, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Qv::RectT<double> snapped = Qv::SnapToPixels(c.rect);
    EXPECT_EQ(snapped.x, c.expected.x);
    EXPECT_EQ(snapped.y, c.expected.y);
    EXPECT_EQ(snapped.width, c.expected.width);
    EXPECT_EQ(snapped.height, c.expected.height);
  }
}

TEST(PixelRoundingTest, SnappedEdgesStayFinite) {
  // The height's far edge is infinite and is held within the 64-bit range before snapping, so the
  // bound of 9.2e18 sits just under Int64Highest.
  const Qv::RectT<double> snapped = Qv::SnapToPixels({-InfiniteInput, 0, InfiniteInput, InfiniteInput});
  EXPECT_LE(snapped.x, -9.2e18);
  EXPECT_TRUE(std::isfinite(snapped.x));
  EXPECT_TRUE(std::isfinite(snapped.width));
  EXPECT_TRUE(std::isfinite(snapped.height));
  EXPECT_GE(snapped.height, 9.2e18);
}

}  // namespace
}  // namespace QvTests
