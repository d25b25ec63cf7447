/*
 * Checks the probe scene as the fixture's renderer draws it into a window's pixel store: sampled
 * colours, the group's clip edges and an ink count for the text. Under Xvfb it then checks that
 * the X window shows the store pixel for pixel, and it runs the shared two-renderer comparison
 * headless. Each test makes its window, draws into it, reads the result and destroys the window.
 * The X11 test switches the window back end and switches it back to headless at its end.
 */
#include "Device/QvFramework/Renderer/Testing/RenderProbeScene.h"

#include "Device/QvFramework/Renderer/Testing/GDIRendererTest.h"
#include "Device/QvFramework/Renderer/Tests/RenderProbeComparison.h"
#include "Platform/Win32/Windows/Testing/XvfbServer.h"

#include <gtest/gtest.h>

#include <vector>

namespace QvTests {
namespace {

using Qv::RGBAColor;
using Qv::Testing::RenderProbeHeight;
using Qv::Testing::RenderProbeWidth;

// Adds a window of the probe's size on top of the fixture's renderer_, plus a helper that turns a
// colour into the form the pixel store holds.
class RenderProbeScene : public Qv::Testing::GDIRendererTest {
 protected:
  // The window is visible, has no parent and has exactly the probe's width and height, so probe
  // coordinates and window pixels line up one to one. The caller owns the handle and destroys it.
  HWND MakeProbeWindow() {
    return CreateWindowExW(0, u"QvTest", u"probe", WS_VISIBLE, 0, 0, RenderProbeWidth, RenderProbeHeight, nullptr,
                           nullptr, nullptr, nullptr);
  }
  // Forces the top byte to 0xFF whatever Pack puts there, so an opaque colour compares equal to
  // the store's pixel with one exact check.
  static uint32_t Opaque(const RGBAColor& color) { return 0xFF000000u | color.Pack(); }
};

TEST_F(RenderProbeScene, GdiPlusDrawsTheWholeSceneIntoTheWindow) {
  HWND window = MakeProbeWindow();
  Qv::Testing::DrawRenderProbeScene(renderer_, window);
  const Platform::Win32::PixelStore& pixels = *Platform::Win32::WindowPixels(window);
  const uint32_t background = Opaque(RGBAColor(0.95f, 0.95f, 0.92f, 1));
  const uint32_t groupBackground = Opaque(RGBAColor(0.85f, 0.9f, 1, 1));
  EXPECT_EQ(pixels.Pixel(5, 5), background);
  EXPECT_EQ(pixels.Pixel(15, 15), Opaque(RGBAColor(0.9f, 0.1f, 0.1f, 1))) << "opaque fill";
  // A blend is proved only by difference: the pixel must match neither the paper under it nor the
  // fill's own colour drawn opaque.
  const uint32_t blended = pixels.Pixel(100, 70);
  EXPECT_NE(blended, background) << "half-transparent fill over the background";
  EXPECT_NE(blended, Opaque(RGBAColor(0.1f, 0.2f, 0.9f, 1)));
  // These four points bracket the group's clip: one just inside it, and one to the left, to the
  // right and above it, which must still show the paper.
  EXPECT_EQ(pixels.Pixel(312, 125), groupBackground) << "inside the clipped group";
  EXPECT_EQ(pixels.Pixel(305, 125), background) << "left of the group's clip";
  EXPECT_EQ(pixels.Pixel(463, 125), background) << "right of the group's clip";
  EXPECT_EQ(pixels.Pixel(312, 117), background) << "above the group's clip";
  EXPECT_NE(pixels.Pixel(192, 102), background) << "the offscreen context";
  // Counts the pixels whose low byte is under 0x80 in the 180 × 55 box at (10, 235), 9900 pixels
  // in all. More than 300 of them must be dark, which glyphs are and the paper is not.
  int ink = 0;
  for (LONG y = 235; y < 290; ++y) {
    for (LONG x = 10; x < 190; ++x) ink += (pixels.Pixel(x, y) & 0xFF) < 0x80 ? 1 : 0;
  }
  EXPECT_GT(ink, 300) << "text";
  DestroyWindow(window);
}

TEST_F(RenderProbeScene, XWindowShowsWhatThePixelStoreHolds) {
  Platform::Win32::Testing::XvfbServer server;
  // Without a display the test is skipped, not failed. The back end is switched only after the
  // server is up.
  if (!server.Start()) GTEST_SKIP() << "Xvfb is not installed or did not start: the X11 probe is skipped";
  ASSERT_TRUE(Platform::Win32::UseX11Windows(server.DisplayName()));
  HWND window = MakeProbeWindow();
  Qv::Testing::DrawRenderProbeScene(renderer_, window);
  std::vector<uint32_t> shown;
  ASSERT_TRUE(Platform::Win32::ReadX11WindowPixels(window, shown));
  const Platform::Win32::PixelStore& pixels = *Platform::Win32::WindowPixels(window);
  for (LONG y = 0; y < RenderProbeHeight; ++y) {
    for (LONG x = 0; x < RenderProbeWidth; ++x) {
      // Every pixel must match; the first difference stops the test and reports its coordinates.
      // The shown buffer is read row by row, RenderProbeWidth pixels to a row.
      ASSERT_EQ(shown[static_cast<size_t>(y * RenderProbeWidth + x)], pixels.Pixel(x, y)) << x << ", " << y;
    }
  }
  DestroyWindow(window);
  // Puts the headless back end back, so the tests after this one in the program do not draw on the
  // X display.
  Platform::Win32::UseHeadlessWindows();
}

TEST_F(RenderProbeScene, BothRenderersDrawTheSameSceneHeadless) { QvTests::ExpectSameSceneFromBothRenderers(); }

}  // namespace
}  // namespace QvTests
