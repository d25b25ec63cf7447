// The conversions from the text layout's float geometry to integer pixels, and the string
// wrapper test of the clipboard's text.
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Device/QvFramework/Renderer/RectListRegion.h"
#include "Device/QvFramework/Renderer/Renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace QvLabelTests {
namespace {

// Halves move away from zero (-0.5 to -1, 2.5 to 3), 1.49 and -1.49 drop to 1 and -1, and values
// beyond the LONG range saturate instead of wrapping.
TEST(GeometryConversionTest, FloatRectanglesRoundHalfAwayFromZeroAndSaturate) {
  struct Case {
    Qv::RectT<float> in;
    Qv::RectT<LONG> out;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 2147483648.0f is one past the largest LONG, so it saturates to 2147483647, while
  // -2147483648.0f is exactly the smallest LONG. A NaN coordinate becomes 0.
  const Case cases[] = {
      {{-0.5f, 0.5f, 2.5f, -2.5f}, {-1, 1, 3, -3}},
      {{3.0e9f, -3.0e9f, 2147483648.0f, -2147483648.0f}, {2147483647, -2147483647 - 1, 2147483647, -2147483647 - 1}},
      {{1.49f, -1.49f, 0.0f, nan}, {1, -1, 0, 0}},
  };
  for (const Case& test : cases) {
    // A failing case prints the input's x, which tells the rows apart.
    SCOPED_TRACE(test.in.x);
    EXPECT_EQ(test.in.ToIntRect(), test.out);
  }
}

TEST(GeometryConversionTest, DoublePointsClampToTheFloatIntegerRange) {
  // 8388608 is 2 to the 23rd. -3.0e9 and 9.0e15 clamp to it, keeping their signs, while 1.25
  // passes through unchanged.
  EXPECT_EQ((Qv::PointT<double>{1.25, -3.0e9}.ToFloatPoint()), (Qv::PointT<float>{1.25f, -8388608.0f}));
  EXPECT_EQ((Qv::PointT<double>{9.0e15, 0.0}.ToFloatPoint()), (Qv::PointT<float>{8388608.0f, 0.0f}));
}

TEST(GeometryConversionTest, AFloatRectangleEntersARegionTruncatedAfterAddingAHalf) {
  Qv::RectListRegion region;
  // Each edge gains 0.5 and is then truncated toward zero: -0.7 gives -0.2 and then 0, 0.2 gives
  // 0, 1.4 gives 1.9 and then 1, and 1.6 gives 2.1 and then 2.
  region.AddRectFloat(-0.7f, 0.2f, 1.4f, 1.6f);
  ASSERT_NE(region.GetFirst(), nullptr);
  const Qv::RectListRegion::Node& node = *region.GetFirst();
  EXPECT_EQ(node.left, 0);
  EXPECT_EQ(node.top, 0);
  EXPECT_EQ(node.right, 1);
  EXPECT_EQ(node.bottom, 2);
  // The one rectangle makes exactly one node.
  EXPECT_EQ(node.next, nullptr);
}

TEST(GeometryConversionTest, OnlyAStringWrapperCountsAsText) {
  // The wrapper is held through its base class, so AsStringWrapper has to recover the derived
  // type.
  const Qv::ConstRCPtr<Qv::LRefCountedObject> text(new Qv::LStringWrapper(u"copied"));
  const Qv::ConstRCPtr<Qv::LStringWrapper> found = Qv::AsStringWrapper(text);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, u"copied");
  // A plain LWrapper around the same string type is not an LStringWrapper, and a null pointer also
  // gives an empty result.
  EXPECT_FALSE(Qv::AsStringWrapper(Qv::ConstRCPtr<Qv::LRefCountedObject>(new Qv::LWrapper<Qv::StringT<WCHAR, char>>(u"plain"))));
  EXPECT_FALSE(Qv::AsStringWrapper(nullptr));
}

// The clipboard, the text box, the status bar and the lists hand text around as one class: what
// one side makes, every other recognises.
TEST(GeometryConversionTest, EveryMadeTextIsOneStringWrapper) {
  // Both factories hand back an LStringWrapper, so AsStringWrapper finds each one and its text
  // reads back unchanged.
  const Qv::ConstRCPtr<Qv::LRefCountedObject> made[] = {Qv::MakeTextItem(u"made"), Qv::MakeStringable(u"made")};
  for (const auto& text : made) {
    const Qv::ConstRCPtr<Qv::LStringWrapper> found = Qv::AsStringWrapper(text);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, u"made");
    EXPECT_EQ(found->ToString(), u"made");
  }
  Qv::StringT<WCHAR, char> read;
  // ReadTextItem returns true for a wrapper and writes the wrapper's text into read.
  ASSERT_TRUE(Qv::ReadTextItem(Qv::ConstRCPtr<Qv::LRefCountedObject>(new Qv::LStringWrapper(u"wrapped")), read));
  EXPECT_EQ(read, u"wrapped");
}

}  // namespace
}  // namespace QvLabelTests
