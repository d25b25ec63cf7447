#include "Platform/Wgl/Wgl.h"

#include "Platform/Wgl/Testing/GlTestWindow.h"
#include "Platform/Win32/Windows/Testing/MessagePump.h"
#include "Platform/Win32/Windows/Testing/X11WindowTest.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <GL/gl.h>
#include <X11/Xlib.h>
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

// Clears only: drawing primitives into a GLX window makes Mesa's GLX side keep a few bytes that
// the leak checker reports at exit (headless drawing is checked in full by the EGL tests).
TEST_F(WglX11Test, FrameIsReadBackAndShownInTheWindowBySwapping) {
  constexpr LONG Width = 16;
  constexpr LONG Height = 8;
  const GlTestWindow window(Width, Height);
  ASSERT_TRUE(window.IsCurrent());
  glClearColor(1, 0.5f, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  const std::vector<uint32_t> frame = window.ReadFrame();
  EXPECT_EQ(window.Pixel(frame, 0, 0) & 0xFFFFFF, 0xFF8000u);
  EXPECT_EQ(window.Pixel(frame, 15, 7) & 0xFFFFFF, 0xFF8000u);

  EXPECT_EQ(Shown(window.Window())[0] & 0xFFFFFF, 0x000000u) << "nothing shown before the swap";
  ASSERT_TRUE(wglSwapLayerBuffers(window.Dc(), WGL_SWAP_MAIN_PLANE));
  const std::vector<uint32_t> shown = Shown(window.Window());
  ASSERT_EQ(shown.size(), static_cast<size_t>(Width * Height));
  for (const size_t at : {size_t{0}, size_t{Width - 1}, size_t{Width * Height - 1}}) {
    SCOPED_TRACE(at);
    EXPECT_EQ(shown[at] & 0xFFFFFF, 0xFF8000u);
  }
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

// The server has the window show its pixel store where it exposes it (a window that covered it
// went away): after a swap that is the frame shown, not the picture from before the first frame.
TEST_F(WglX11Test, AnExposedPartShowsTheFrameShown) {
  const GlTestWindow window(8, 8);
  ASSERT_TRUE(window.IsCurrent());
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(wglSwapLayerBuffers(window.Dc(), WGL_SWAP_MAIN_PLANE));
  ASSERT_EQ(Shown(window.Window())[9] & 0xFFFFFF, 0x0000FFu);
  _XDisplay* display = nullptr;
  unsigned long xWindow = 0;
  ASSERT_TRUE(Platform::Win32::X11WindowOf(window.Window(), &display, &xWindow));
  // Clears the window to its background and has the server report it exposed.
  XClearArea(display, xWindow, 0, 0, 0, 0, True);
  XSync(display, False);
  EXPECT_TRUE(Platform::Win32::Testing::PumpUntil([&] { return (Shown(window.Window())[9] & 0xFFFFFF) == 0x0000FFu; }));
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
