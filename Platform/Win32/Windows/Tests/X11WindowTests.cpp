/*
 * Checks the X11 window back end against each window's pixel store, using the X11WindowTest
 * fixture. A half-transparent DIB is blitted into a visible window. The pixels read back from the
 * X server must then match the store at every position, with alpha forced to 0xFF. Reading a
 * zero-sized window must succeed and give no pixels.
 */
#include "Platform/Win32/Windows/Gdi.h"
#include "Platform/Win32/Windows/Testing/X11WindowTest.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"
#include "Platform/Win32/Windows/Windows.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Platform::Win32::Testing::X11WindowTest;

TEST_F(X11WindowTest, BlitsReachTheXWindow) {
  constexpr LONG kWidth = 16;
  constexpr LONG kHeight = 8;
  HWND window = CreateWindowExW(0, u"KestrelTest", u"x11", WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  _XDisplay* display = nullptr;
  unsigned long xWindow = 0;
  ASSERT_TRUE(Platform::Win32::X11WindowOf(window, &display, &xWindow));
  EXPECT_NE(display, nullptr);
  EXPECT_NE(xWindow, 0u);

  // A half-transparent pattern: the window keeps the colours and makes them opaque.
  BITMAPINFO info{};
  // The negative height makes the 4×4 DIB top-down, so bits[i] is source pixel (i % 4, i / 4).
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, -4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // Each pixel gets alpha 0x80 and colour i * 0x0F1F2F. Even i = 15 gives 0xE2D3C1, below
  // 0x1000000, so the alpha byte stays 0x80.
  for (uint32_t i = 0; i < 16; ++i) static_cast<uint32_t*>(bits)[i] = 0x80000000u | (i * 0x0F1F2Fu);
  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(memory, bitmap);
  HDC client = GetDC(window);
  // The 4×4 source overhangs the 16×8 window, so only source columns and rows 0..2 land, at
  // columns 13..15 and rows 5..7.
  ASSERT_TRUE(BitBlt(client, 13, 5, 4, 4, memory, 0, 0, SRCCOPY));

  std::vector<uint32_t> shown;
  ASSERT_TRUE(Platform::Win32::ReadX11WindowPixels(window, shown));
  const Platform::Win32::PixelStore* pixels = Platform::Win32::WindowPixels(window);
  ASSERT_EQ(shown.size(), static_cast<size_t>(kWidth * kHeight));
  for (LONG y = 0; y < kHeight; ++y) {
    for (LONG x = 0; x < kWidth; ++x) {
      // Every pixel is compared, not only the blitted ones, so the untouched area must match too.
      EXPECT_EQ(shown[static_cast<size_t>(y * kWidth + x)], pixels->Pixel(x, y)) << "at " << x << ", " << y;
    }
  }
  // Source (0, 0) has colour 0, so the destination is black with its alpha 0x80 replaced by 0xFF.
  EXPECT_EQ(pixels->Pixel(13, 5), 0xFF000000u | 0u);
  // (15, 7) is two right and two down from (13, 5): source index 2 * 4 + 2 = 10, colour 0x9737D6.
  EXPECT_EQ(pixels->Pixel(15, 7), 0xFF000000u | (10 * 0x0F1F2Fu)) << "source (2, 2)";

  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(bitmap);
  ReleaseDC(window, client);
  EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(X11WindowTest, ZeroSizedWindowStillHasAnXWindow) {
  HWND window = CreateWindowExW(0, u"c", u"w", WS_VISIBLE, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // The vector starts non-empty so the test shows that the read replaces its contents rather than
  // appending.
  std::vector<uint32_t> shown{1, 2};
  EXPECT_TRUE(Platform::Win32::ReadX11WindowPixels(window, shown));
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(DestroyWindow(window));
}

}  // namespace
