#include "Platform/Wgl/Wgl.h"

#include "Platform/Wgl/Testing/GlTestWindow.h"
#include "Platform/Win32/Testing/X11WindowTest.h"
#include "Platform/Win32/WindowBackEnd.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using Platform::Wgl::Testing::GlTestWindow;

class WglX11Test : public Platform::Win32::Testing::X11WindowTest {
 protected:
  static std::vector<uint32_t> Shown(HWND window) {
    std::vector<uint32_t> pixels;
    EXPECT_TRUE(Platform::Win32::ReadX11WindowPixels(window, pixels));
    return pixels;
  }
};

TEST_F(WglX11Test, FrameIsReadBackAndShownInTheWindowBySwapping) {
  constexpr LONG Width = 16;
  constexpr LONG Height = 8;
  const GlTestWindow window(Width, Height);
  ASSERT_TRUE(window.IsCurrent());
  window.DrawQuarterPattern();
  const std::vector<uint32_t> frame = window.ReadFrame();
  EXPECT_EQ(window.Pixel(frame, 0, 0) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(window.Pixel(frame, 15, 7) & 0xFFFFFF, 0x0000FFu);

  ASSERT_TRUE(wglSwapLayerBuffers(window.Dc(), WGL_SWAP_MAIN_PLANE));
  const std::vector<uint32_t> shown = Shown(window.Window());
  ASSERT_EQ(shown.size(), static_cast<size_t>(Width * Height));
  EXPECT_EQ(shown[0] & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(shown[3 * Width + 7] & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(shown[4 * Width + 7] & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(shown[Height * Width - 1] & 0xFFFFFF, 0x0000FFu);
}

TEST_F(WglX11Test, BackBufferIsDrawnWhileTheFrontStaysShown) {
  const GlTestWindow window(8, 8);
  ASSERT_TRUE(window.IsCurrent());
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(wglSwapLayerBuffers(window.Dc(), WGL_SWAP_MAIN_PLANE));
  glClearColor(1, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glFinish();
  EXPECT_EQ(Shown(window.Window())[9] & 0xFFFFFF, 0x00FF00u) << "the window shows the front buffer";
  EXPECT_EQ(window.Pixel(window.ReadFrame(), 1, 1) & 0xFFFFFF, 0xFF00FFu);
  ASSERT_TRUE(wglSwapLayerBuffers(window.Dc(), WGL_SWAP_MAIN_PLANE));
  EXPECT_EQ(Shown(window.Window())[9] & 0xFFFFFF, 0xFF00FFu);
}

TEST_F(WglX11Test, ContextOfAnX11WindowDoesNotDrawIntoAHeadlessOne) {
  const GlTestWindow window(4, 4);
  ASSERT_TRUE(window.IsCurrent());
  Platform::Win32::UseHeadlessWindows();
  HWND headless = CreateWindowExW(0, u"KestrelTest", u"h", 0, 0, 0, 4, 4, nullptr, nullptr, nullptr, nullptr);
  HDC dc = GetDC(headless);
  PIXELFORMATDESCRIPTOR request{};
  request.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
  ASSERT_TRUE(SetPixelFormat(dc, 1, &request));
  EXPECT_FALSE(wglMakeCurrent(dc, window.Context()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PIXEL_FORMAT));
  ReleaseDC(headless, dc);
  DestroyWindow(headless);
}

}  // namespace
