/*
 * Checks UpdateLayeredWindow: the picture it keeps for a window, where it places the window, the
 * pixels the window shows, and the arguments it refuses. The fixture makes a 4 by 3 top-down
 * 32-bit DIB section, selects it into a memory DC as the source, and makes a 10 by 10 layered
 * popup. Tests read the results back through LayeredPictureOf and WindowPixels.
 */
#include "Platform/Win32/Windows/LayeredWindows.h"

#include "Platform/Win32/Objects/Testing/Win32Test.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <gtest/gtest.h>

namespace {

using Platform::Win32::LayeredPicture;

class LayeredWindowsTest : public Platform::Win32::Testing::Win32Test {
 protected:
  void SetUp() override {
    Win32Test::SetUp();
    BITMAPINFO info{};
    // The negative height -3 makes the DIB top-down, so pixels[i] is row i/4, column i%4, starting
    // at the top left.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, -3, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    m_bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* pixels = static_cast<uint32_t*>(bits);
    // Premultiplied: a half-transparent red in column 1, opaque green elsewhere.
    for (int i = 0; i < 12; ++i) pixels[i] = i % 4 == 1 ? 0x80800000u : 0xFF00FF00u;
    m_source = CreateCompatibleDC(nullptr);
    // The DC's previous object is kept so TearDown can select it back before deleting the DC and
    // the bitmap.
    m_previous = SelectObject(m_source, m_bitmap);
    m_window = CreateWindowExW(WS_EX_LAYERED, u"Layered", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
  }
  void TearDown() override {
    // Undone in reverse order: the window, then the bitmap's selection, the DC and the bitmap.
    DestroyWindow(m_window);
    SelectObject(m_source, m_previous);
    DeleteDC(m_source);
    DeleteObject(m_bitmap);
    Win32Test::TearDown();
  }

  HBITMAP m_bitmap = nullptr;
  HDC m_source = nullptr;
  HGDIOBJ m_previous = nullptr;
  HWND m_window = nullptr;
};

TEST_F(LayeredWindowsTest, ThePictureIsKeptAndTheWindowTakesItsPlaceAndSize) {
  POINT position{300, 200};
  SIZE size{3, 2};
  POINT from{1, 1};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  // position and size move the window to (300,200) and make it 3 by 2. from (1,1) takes columns
  // 1..3 of rows 1..2 of the source.
  ASSERT_TRUE(UpdateLayeredWindow(m_window, nullptr, &position, &size, m_source, &from, 0, &blend, ULW_ALPHA));
  RECT placed{};
  GetWindowRect(m_window, &placed);
  EXPECT_EQ(placed.left, 300);
  EXPECT_EQ(placed.top, 200);
  EXPECT_EQ(placed.right, 303);
  EXPECT_EQ(placed.bottom, 202);
  LayeredPicture picture;
  ASSERT_TRUE(Platform::Win32::LayeredPictureOf(m_window, picture));
  EXPECT_EQ(picture.width, 3);
  EXPECT_EQ(picture.height, 2);
  EXPECT_EQ(picture.flags, ULW_ALPHA);
  // Each kept row starts at column 1, the half red, followed by two greens.
  EXPECT_EQ(picture.pixels, (std::vector<uint32_t>{0x80800000u, 0xFF00FF00u, 0xFF00FF00u, 0x80800000u,
                                                   0xFF00FF00u, 0xFF00FF00u}));
  // The window's own pixels: the picture over black.
  const Platform::Win32::PixelStore* shown = Platform::Win32::WindowPixels(m_window);
  // The half red 0x80800000 over black: premultiplied, so red stays 0x80, since black adds
  // nothing, and the result is opaque.
  EXPECT_EQ(shown->Pixel(0, 0), 0xFF800000u);
  EXPECT_EQ(shown->Pixel(1, 0), 0xFF00FF00u);
}

TEST_F(LayeredWindowsTest, TheConstantAlphaDimsTheShownPixels) {
  SIZE size{4, 3};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 51, AC_SRC_ALPHA};
  // With no position and no source point, the source origin (0,0), a green, is shown. Constant
  // alpha 51 scales 0xFF by 51/255 to 0x33 over black: 0xFF003300.
  ASSERT_TRUE(UpdateLayeredWindow(m_window, nullptr, nullptr, &size, m_source, nullptr, 0, &blend, ULW_ALPHA));
  EXPECT_EQ(Platform::Win32::WindowPixels(m_window)->Pixel(0, 0), 0xFF003300u);
}

struct Refusal {
  const char* what;
  bool layered;
  SIZE size;
  POINT from;
  DWORD flags;
  bool blend;
};

TEST_F(LayeredWindowsTest, RefusesWhatItCannotShow) {
  // Each case breaks one condition: no WS_EX_LAYERED, a colour key, ULW_ALPHA with no blend, from
  // (1,0) with width 4 reaching column 4 of a source 4 wide, and a zero width.
  const Refusal cases[] = {
      {"a window without WS_EX_LAYERED", false, {4, 3}, {0, 0}, ULW_ALPHA, true},
      {"a colour key", true, {4, 3}, {0, 0}, ULW_COLORKEY, true},
      {"alpha without a blend", true, {4, 3}, {0, 0}, ULW_ALPHA, false},
      {"a rectangle past the source", true, {4, 3}, {1, 0}, ULW_ALPHA, true},
      {"an empty size", true, {0, 3}, {0, 0}, ULW_ALPHA, true},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    const HWND window = c.layered ? m_window
                                  : CreateWindowExW(0, u"Plain", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                                    nullptr, nullptr);
    SIZE size = c.size;
    POINT from = c.from;
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // Cleared first, so the error checked next comes from this call.
    SetLastError(0);
    EXPECT_FALSE(UpdateLayeredWindow(window, nullptr, nullptr, &size, m_source, &from, 0, c.blend ? &blend : nullptr,
                                     c.flags));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    LayeredPicture picture;
    // A refused call leaves the window with no picture.
    EXPECT_FALSE(Platform::Win32::LayeredPictureOf(window, picture));
    if (window != m_window) DestroyWindow(window);
  }
  SIZE size{4, 3};
  // A null window is reported as an invalid handle, not as a parameter error.
  EXPECT_FALSE(UpdateLayeredWindow(nullptr, nullptr, nullptr, &size, m_source, nullptr, 0, nullptr, ULW_OPAQUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

}  // namespace
