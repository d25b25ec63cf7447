/*
 * Checks ToIntPoint against a table of inputs: halves rounded away from zero, values just short of
 * a half truncated, values past the 32-bit range or infinite saturated, and NaN sent to the lower
 * limit while the other coordinate still converts.
 */
#include "Device/QvFramework/Utilities/Geometry/PointT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace QvTests {

TEST(Point, ToIntPointRoundsHalfAwayFromZeroAndClampsToThirtyTwoBits) {
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double x;
    double y;
    LONG expectedX;
    LONG expectedY;
  } cases[] = {
      {2.5, -2.5, 3, -3},
      {0.49, -0.49, 0, 0},
      {1.5, -1.4999, 2, -1},
      {3.0e9, -3.0e9, 2147483647, -2147483647 - 1},
      {2147483647.0, -2147483648.0, 2147483647, -2147483647 - 1},
      {2147483647.4, -2147483648.4, 2147483647, -2147483647 - 1},
      {NaN, 7.0, -2147483647 - 1, 7},
      {INFINITY, -INFINITY, 2147483647, -2147483647 - 1},
  };
  for (const Case& c : cases) {
    // All cases share one loop, so the trace names the inputs of whichever case fails.
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    const Qv::PointT<LONG> point = Qv::ToIntPoint({c.x, c.y});
    EXPECT_EQ(point.x, c.expectedX);
    EXPECT_EQ(point.y, c.expectedY);
  }
}

}  // namespace QvTests
