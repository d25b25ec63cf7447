/*
 * Checks that DrawSkinProbe paints its scene with the expected pixels, once headless and once
 * under the X11 window fixture. Each test keeps an LTestApplication alive and fills a buffer of
 * SkinProbeWidth by SkinProbeHeight pixels. SkinProbe then wraps that buffer and reads it in
 * cell-relative coordinates. ExpectChosenPixels walks every cell from GetSkinProbeCells and
 * applies the checks for that cell's look: frame pieces, gradient and centred picture, or where a
 * label's ink falls.
 */
#include "Device/QvFramework/ControlBase/Skin/Testing/SkinProbeScene.h"

#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/Skin/Look.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Platform/Win32/Windows/Testing/X11WindowTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace QvTests {
namespace {

using Qv::Testing::SkinProbeCell;
using Qv::Testing::SkinProbeLook;

// Clears the top byte so that expected ARGB constants can be compared with the shown pixels, which
// the checks expect to carry no alpha; for example 0xFFFFF4D0 becomes 0xFFF4D0.
uint32_t Rgb(uint32_t argb) { return argb & 0xFFFFFFu; }

// Shift 16 gives red, 8 green and 0 blue of a 0xRRGGBB value; Channel(0xFFF4D0, 8) is 0xF4.
int Channel(uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFF); }

// Pixels that differ from the colour by more than 64 steps in some channel.
bool Differs(uint32_t a, uint32_t b) {
  // Only the three colour channels are compared, so alpha never makes pixels differ.
  for (const int shift : {0, 8, 16}) {
    // The test is strict, so a gap of exactly 64 still counts as the same colour.
    if (std::abs(Channel(a, shift) - Channel(b, shift)) > 64) return true;
  }
  return false;
}

class SkinProbe {
 public:
  explicit SkinProbe(std::vector<uint32_t> shown) : shown_(std::move(shown)) {}

  uint32_t At(const SkinProbeCell& cell, LONG x, LONG y) const {
    // The buffer is row-major over the whole scene, so the cell's origin is added before indexing;
    // x and y are relative to the cell.
    return shown_[static_cast<size_t>(cell.area.y + y) * Qv::Testing::SkinProbeWidth + cell.area.x + x];
  }
  // The pixels of a band of the cell (from x0 to x1, every row) that differ from the background.
  LONG Ink(const SkinProbeCell& cell, LONG x0, LONG x1, uint32_t background) const {
    LONG count = 0;
    // The band is half-open: it covers columns x0 up to but not including x1, over every row of
    // the cell.
    for (LONG y = 0; y < cell.area.height; ++y) {
      for (LONG x = x0; x < x1; ++x) count += Differs(At(cell, x, y), background) ? 1 : 0;
    }
    return count;
  }

 private:
  std::vector<uint32_t> shown_;
};

// The scene's chosen pixels: the frame's corners, edges and tiles at both scales, the gradient
// and the tinted picture centred on it, and where each label's ink falls.
void ExpectChosenPixels(const SkinProbe& probe) {
  using Qv::Testing::SkinProbeCorner;
  using Qv::Testing::SkinProbeEdge;
  using Qv::Testing::SkinProbeTileDark;
  using Qv::Testing::SkinProbeTileLight;
  for (const SkinProbeCell& cell : Qv::Testing::GetSkinProbeCells()) {
    std::ostringstream where;
    where << "look " << static_cast<int>(cell.look) << " at " << cell.area.x << "," << cell.area.y;
    // The trace names the look's number and the cell's origin, so a failed expectation shows which
    // cell it came from.
    SCOPED_TRACE(where.str());
    const LONG w = cell.area.width;
    const LONG h = cell.area.height;
    // Corners are 8 * s pixels square, so positions inside the frame are written as offsets from 8
    // * s.
    const LONG s = static_cast<LONG>(cell.scale);
    switch (cell.look) {
      case SkinProbeLook::Framed:
        EXPECT_EQ(probe.At(cell, 1, 1), Rgb(SkinProbeCorner));
        EXPECT_EQ(probe.At(cell, w - 2, h - 2), Rgb(SkinProbeCorner));
        // One pixel past the corner's end; at scale 2 this is x = 18, beyond the 16-pixel corner.
        EXPECT_EQ(probe.At(cell, 8 * s + 2, 1), Rgb(SkinProbeEdge)) << "the top edge, after the corner";
        EXPECT_EQ(probe.At(cell, 1, 8 * s + 2), Rgb(SkinProbeEdge)) << "the left edge";
        EXPECT_EQ(probe.At(cell, 10, 10), Rgb(s == 1 ? SkinProbeTileLight : SkinProbeCorner))
            << "corners scale, so (10, 10) is in the client only at scale 1";
        // The offsets 1, 5 and 9 past the corner do not grow with s, so the tile is expected at
        // its own pixel size at every scale, alternating light and dark in 4-pixel steps.
        EXPECT_EQ(probe.At(cell, 8 * s + 1, 8 * s + 1), Rgb(SkinProbeTileLight)) << "the tile's first block";
        EXPECT_EQ(probe.At(cell, 8 * s + 5, 8 * s + 1), Rgb(SkinProbeTileDark)) << "its second block";
        EXPECT_EQ(probe.At(cell, 8 * s + 9, 8 * s + 1), Rgb(SkinProbeTileLight)) << "the tile repeated";
        break;
      case SkinProbeLook::Gradient: {
        const uint32_t left = probe.At(cell, 1, 1);
        const uint32_t right = probe.At(cell, w - 2, 1);
        // A high red channel on the left.
        EXPECT_GT(Channel(left, 16), 0xC0);
        EXPECT_LT(Channel(left, 8), 0x60) << "red on the left";
        EXPECT_GT(Channel(right, 8), 0xC0) << "yellow on the right";
        const uint32_t icon = probe.At(cell, w / 2, h / 2);
        EXPECT_GT(Channel(icon, 8), Channel(icon, 16)) << "the green picture in the middle";
        // The point 6 * s left of centre must match the gradient in row 1 of the same column, so
        // the picture must reach less than 6 * s beside the centre at that scale.
        EXPECT_FALSE(Differs(probe.At(cell, w / 2 - 6 * s, h / 2), probe.At(cell, w / 2 - 6 * s, 1)))
            << "centred at its own size, gradient beside it";
        break;
      }
      case SkinProbeLook::LabelLeft:
      case SkinProbeLook::LabelCentre:
      case SkinProbeLook::LabelRight: {
        // The labels' paper colour without alpha; ink is any pixel that differs from it by more
        // than 64 in a channel.
        const uint32_t paper = Rgb(0xFFFFF4D0);
        // Three bands are used: the left quarter, the middle quarter and the right quarter. For w
        // = 80 they are columns 0–19, 30–49 and 60–79.
        const LONG leftInk = probe.Ink(cell, 0, w / 4, paper);
        const LONG middleInk = probe.Ink(cell, w * 3 / 8, w * 5 / 8, paper);
        const LONG rightInk = probe.Ink(cell, w * 3 / 4, w, paper);
        const bool left = cell.look == SkinProbeLook::LabelLeft;
        const bool right = cell.look == SkinProbeLook::LabelRight;
        // Only a left-aligned label may put ink in the left quarter, and only a right-aligned one
        // in the right quarter, so a centred label must leave both empty.
        EXPECT_EQ(leftInk > 0, left);
        EXPECT_EQ(rightInk > 0, right);
        // Only the centred label is required to reach the middle band.
        if (!left && !right) EXPECT_GT(middleInk, 0);
        break;
      }
    }
  }
}

class SkinProbeSceneTest : public testing::Test {
 protected:
  // The application object exists for the whole test, before DrawSkinProbe is called.
  Qv::RCPtr<Qv::LFrameworkApp> app_{new Qv::LTestApplication()};
};

TEST_F(SkinProbeSceneTest, HeadlessWindowShowsTheChosenPixels) {
  std::vector<uint32_t> shown;
  ASSERT_TRUE(Qv::Testing::DrawSkinProbe(shown));
  // The size is checked before any At call, because At indexes the buffer without checking it.
  ASSERT_EQ(shown.size(), static_cast<size_t>(Qv::Testing::SkinProbeWidth) * Qv::Testing::SkinProbeHeight);
  ExpectChosenPixels(SkinProbe(shown));
}

class SkinProbeX11Test : public Platform::Win32::Testing::X11WindowTest {
 protected:
  Qv::RCPtr<Qv::LFrameworkApp> app_{new Qv::LTestApplication()};
};

// The same checks as the headless test, run inside the X11 window fixture.
TEST_F(SkinProbeX11Test, X11WindowShowsTheChosenPixels) {
  std::vector<uint32_t> shown;
  ASSERT_TRUE(Qv::Testing::DrawSkinProbe(shown));
  ASSERT_EQ(shown.size(), static_cast<size_t>(Qv::Testing::SkinProbeWidth) * Qv::Testing::SkinProbeHeight);
  ExpectChosenPixels(SkinProbe(shown));
}

}  // namespace
}  // namespace QvTests
