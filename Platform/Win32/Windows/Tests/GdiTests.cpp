/*
 * Tests the GDI layer that copies pixels between window surfaces and 32-bit DIB sections through
 * device contexts. MakeSource builds a top-down bitmap filled with PixelAt values and selects it
 * into a memory context. Free undoes this in reverse order. The fixture compares
 * OpenGdiHandleCount before and after each test, so every context and bitmap a test opens must be
 * closed by its end. The checks cover DPI and context ownership, clipping in BitBlt, row order and
 * alpha, selection ownership, accepted bitmap formats, stock objects, and use from several threads
 * at once.
 */
#include "Platform/Win32/Windows/Gdi.h"

#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using Platform::Win32::PixelStore;

// A positive height makes a bottom-up DIB and a negative height a top-down one.
BITMAPINFO Header(LONG width, LONG height, WORD bits = 32) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = bits;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

class GdiTest : public ::testing::Test {
 protected:
  void SetUp() override { handlesBefore_ = Platform::Win32::OpenGdiHandleCount(); }
  void TearDown() override {
    // Any context or bitmap a test leaves open raises the count and fails the test here.
    EXPECT_EQ(Platform::Win32::OpenGdiHandleCount(), handlesBefore_) << "device contexts or bitmaps left open";
  }

  static HWND MakeWindow(int width, int height) {
    return CreateWindowExW(0, u"KestrelTest", u"test", 0, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
  }

  // A top-down DIB whose pixel (x, y) is PixelAt(x, y), selected into a new memory device context.
  struct Source {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    uint32_t* bits = nullptr;
  };
  // The high byte is alpha 0x80, y is in bits 8–15 and x in the low byte; for example (2, 3) gives
  // 0x80000302. The values stay distinct while x and y are below 256.
  static uint32_t PixelAt(LONG x, LONG y) { return 0x80000000u | static_cast<uint32_t>(y) << 8 | static_cast<uint32_t>(x); }
  // The negative height makes the rows top-down, so pixel (x, y) sits at bits[y * width + x].
  static Source MakeSource(LONG width, LONG height) {
    Source source;
    BITMAPINFO info = Header(width, -height);
    void* bits = nullptr;
    source.bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    source.bits = static_cast<uint32_t*>(bits);
    for (LONG y = 0; y < height; ++y) {
      for (LONG x = 0; x < width; ++x) source.bits[y * width + x] = PixelAt(x, y);
    }
    source.dc = CreateCompatibleDC(nullptr);
    source.old = SelectObject(source.dc, source.bitmap);
    return source;
  }
  // Selecting the old object back comes first because a bitmap still selected into a context
  // cannot be deleted.
  static void Free(const Source& source) {
    SelectObject(source.dc, source.old);
    DeleteDC(source.dc);
    DeleteObject(source.bitmap);
  }

 private:
  size_t handlesBefore_ = 0;
};

TEST_F(GdiTest, EveryDeviceHas96PixelsPerInch) {
  HWND window = MakeWindow(4, 4);
  HDC screen = GetDC(nullptr);
  HDC client = GetDC(window);
  HDC memory = CreateCompatibleDC(screen);
  for (HDC dc : {screen, client, memory}) {
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
  }
  EXPECT_EQ(WindowFromDC(client), window);
  EXPECT_EQ(WindowFromDC(screen), nullptr);
  // The screen context belongs to no window, so releasing it against a window fails; only a null
  // window releases it.
  EXPECT_EQ(ReleaseDC(window, screen), 0) << "not that window's";
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  EXPECT_EQ(ReleaseDC(window, client), 1);
  EXPECT_EQ(ReleaseDC(window, client), 0) << "released already";
  EXPECT_EQ(ReleaseDC(nullptr, memory), 0) << "memory contexts are deleted, not released";
  EXPECT_TRUE(DeleteDC(memory));
  // After deletion, the memory context's handle no longer answers queries and returns 0.
  EXPECT_EQ(GetDeviceCaps(memory, LOGPIXELSX), 0);
  DestroyWindow(window);
}

// The window starts black at 0xFF000000, and every copied pixel takes alpha 0xFF. For the second
// case, the window is 8 × 6 and the copy starts at (6, 4). Only columns 6–7 and rows 4–5 change,
// and window (7, 5) receives source (1, 1).
TEST_F(GdiTest, BitBltCopiesOnlyThePartInsideBothSurfaces) {
  constexpr LONG kWindowWidth = 8;
  constexpr LONG kWindowHeight = 6;
  constexpr LONG kSourceSide = 4;
  const struct {
    int x, y, width, height, sourceX, sourceY;
  } cases[] = {
      {1, 1, 3, 2, 0, 0},       // inside both
      {6, 4, 4, 4, 0, 0},       // off the window's right and bottom
      {-2, -1, 4, 4, 0, 0},     // off the window's left and top
      {0, 0, 4, 4, 2, 3},       // off the source's right and bottom
      {3, 2, 4, 4, -1, -2},     // off the source's left and top
      {0, 0, 100, 100, -50, 0}, // larger than both
      {2, 2, 0, 3, 0, 0},       // empty
      {2, 2, -3, 3, 0, 0},      // negative
      {2147483600, 0, 100, 4, 0, 0},
      {-2147483647, 0, 2147483647, 4, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ") " << c.width << " x " << c.height << " from ("
                                    << c.sourceX << ", " << c.sourceY << ")");
    HWND window = MakeWindow(kWindowWidth, kWindowHeight);
    HDC client = GetDC(window);
    Source source = MakeSource(kSourceSide, kSourceSide);
    EXPECT_TRUE(BitBlt(client, c.x, c.y, c.width, c.height, source.dc, c.sourceX, c.sourceY, SRCCOPY));
    const PixelStore* pixels = Platform::Win32::WindowPixels(window);
    for (LONG y = 0; y < kWindowHeight; ++y) {
      for (LONG x = 0; x < kWindowWidth; ++x) {
        // Using 64-bit arithmetic keeps the expected values exact for the cases near the int
        // limits, where x + width would overflow an int.
        const int64_t fromX = int64_t{x} - c.x + c.sourceX;
        const int64_t fromY = int64_t{y} - c.y + c.sourceY;
        const bool copied = x >= int64_t{c.x} && x < int64_t{c.x} + c.width && y >= c.y && y < c.y + c.height &&
                            fromX >= 0 && fromX < kSourceSide && fromY >= 0 && fromY < kSourceSide;
        const uint32_t expected =
            copied ? 0xFF000000u | PixelAt(static_cast<LONG>(fromX), static_cast<LONG>(fromY)) : 0xFF000000u;
        EXPECT_EQ(pixels->Pixel(x, y), expected) << "at " << x << ", " << y;
      }
    }
    Free(source);
    ReleaseDC(window, client);
    DestroyWindow(window);
  }
}

// Image row 1 comes first in memory, and alpha stays 0x80 instead of the 0xFF a window surface
// gets.
TEST_F(GdiTest, MemoryBitmapsKeepAlphaAndRowOrder) {
  // A bottom-up DIB keeps its first image row last in memory.
  BITMAPINFO info = Header(2, 2);
  void* bits = nullptr;
  HBITMAP bottomUp = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bottomUp, nullptr);
  HDC target = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(target, bottomUp);
  Source source = MakeSource(2, 2);
  EXPECT_TRUE(BitBlt(target, 0, 0, 2, 2, source.dc, 0, 0, SRCCOPY));
  const uint32_t* memory = static_cast<const uint32_t*>(bits);
  EXPECT_EQ(memory[0], PixelAt(0, 1));
  EXPECT_EQ(memory[1], PixelAt(1, 1));
  EXPECT_EQ(memory[2], PixelAt(0, 0));
  EXPECT_EQ(memory[3], PixelAt(1, 0)) << "alpha 0x80 kept in a bitmap";
  Free(source);
  SelectObject(target, old);
  DeleteDC(target);
  DeleteObject(bottomUp);
}

TEST_F(GdiTest, WindowPixelsCopyBackIntoABitmap) {
  HWND window = MakeWindow(3, 3);
  // Window pixel (2, 1) is copied from origin (1, 1), so it lands at target (1, 0), which is
  // bits[1].
  Platform::Win32::WindowPixels(window)->Row(1)[2] = 0xFF123456u;
  HDC client = GetDC(window);
  Source target = MakeSource(2, 2);
  EXPECT_TRUE(BitBlt(target.dc, 0, 0, 2, 2, client, 1, 1, SRCCOPY));
  EXPECT_EQ(target.bits[1], 0xFF123456u);
  EXPECT_EQ(target.bits[0], 0xFF000000u);
  Free(target);
  ReleaseDC(window, client);
  DestroyWindow(window);
}

// The screen context has no pixels, so it can be neither a source nor a destination. An unknown
// handle is refused the same way. A raster operation other than SRCCOPY is refused as a parameter
// error.
TEST_F(GdiTest, BitBltFailsWithoutPixelsOnBothSides) {
  HWND window = MakeWindow(4, 4);
  HDC client = GetDC(window);
  HDC screen = GetDC(nullptr);
  Source source = MakeSource(2, 2);
  const struct {
    const char* what;
    HDC destination;
    HDC source;
    DWORD operation;
    DWORD error;
  } cases[] = {
      {"the screen", screen, source.dc, SRCCOPY, ERROR_INVALID_HANDLE},
      {"from the screen", client, screen, SRCCOPY, ERROR_INVALID_HANDLE},
      {"no context", reinterpret_cast<HDC>(static_cast<uintptr_t>(0x44)), source.dc, SRCCOPY, ERROR_INVALID_HANDLE},
      {"another operation", client, source.dc, 0x00EE0086, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    EXPECT_FALSE(BitBlt(c.destination, 0, 0, 2, 2, c.source, 0, 0, c.operation));
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(Platform::Win32::WindowPixels(window)->Pixel(0, 0), 0xFF000000u) << "nothing copied";
  DestroyWindow(window);
  SetLastError(0);
  // Destroying the window leaves the client context without pixels, so the same copy that worked
  // earlier now fails.
  EXPECT_FALSE(BitBlt(client, 0, 0, 2, 2, source.dc, 0, 0, SRCCOPY)) << "its window is gone";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  Free(source);
  ReleaseDC(window, client);
  ReleaseDC(nullptr, screen);
}

// A bitmap can be selected into only one context at a time, and it cannot be deleted while
// selected. Deleting the context frees the bitmap for deletion. A stock object survives
// DeleteObject, which still reports success.
TEST_F(GdiTest, BitmapSelectedIntoOneContextIsHeldByIt) {
  BITMAPINFO info = Header(2, -2);
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
  HDC first = CreateCompatibleDC(nullptr);
  HDC second = CreateCompatibleDC(nullptr);
  HGDIOBJ stock = SelectObject(first, bitmap);
  ASSERT_NE(stock, nullptr) << "a new context holds the stock bitmap";
  EXPECT_EQ(SelectObject(second, bitmap), nullptr) << "held by the first";
  EXPECT_FALSE(DeleteObject(bitmap)) << "selected";
  EXPECT_EQ(SelectObject(first, stock), bitmap);
  EXPECT_NE(SelectObject(second, bitmap), nullptr) << "free again";
  EXPECT_TRUE(DeleteDC(second)) << "deleting the context frees its bitmap";
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_FALSE(DeleteObject(bitmap)) << "deleted already";
  EXPECT_TRUE(DeleteObject(stock)) << "stock objects stay";
  HDC third = CreateCompatibleDC(first);
  EXPECT_EQ(SelectObject(third, bitmap), nullptr) << "a deleted bitmap cannot be selected";
  DeleteDC(third);
  DeleteDC(first);
}

// Only 32-bit BI_RGB bitmaps with one plane, a full header, and a size inside the limits are
// accepted. The most negative height has no positive counterpart.
TEST_F(GdiTest, RefusesBitmapsOtherThan32BitBiRgb) {
  struct Case {
    const char* what;
    BITMAPINFO info;
  };
  BITMAPINFO compressed = Header(4, 4);
  compressed.bmiHeader.biCompression = 3;
  BITMAPINFO planes = Header(4, 4);
  planes.bmiHeader.biPlanes = 2;
  BITMAPINFO shortHeader = Header(4, 4);
  shortHeader.bmiHeader.biSize = 12;
  const Case cases[] = {
      {"zero width", Header(0, 4)},          {"zero height", Header(4, 0)},
      {"negative width", Header(-4, 4)},     {"24 bits", Header(4, 4, 24)},
      {"too wide", Header(40000, 1)},        {"too tall", Header(1, -40000)},
      {"most negative height", Header(1, static_cast<LONG>(0x80000000u))},
      {"compressed", compressed},            {"two planes", planes},
      {"short header", shortHeader},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting bits at a non-null value proves that a refusal writes null to it.
    void* bits = reinterpret_cast<void*>(1);
    SetLastError(0);
    EXPECT_EQ(CreateDIBSection(nullptr, &c.info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

TEST_F(GdiTest, GetObjectDescribesABitmap) {
  BITMAPINFO info = Header(5, 3);
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // A null buffer asks only for the size needed; a buffer one byte short gets 0.
  EXPECT_EQ(GetObjectW(bitmap, 0, nullptr), static_cast<int>(sizeof(BITMAP)));
  BITMAP described{};
  EXPECT_EQ(GetObjectW(bitmap, sizeof described - 1, &described), 0) << "too small";
  ASSERT_EQ(GetObjectW(bitmap, sizeof described, &described), static_cast<int>(sizeof(BITMAP)));
  EXPECT_EQ(described.bmWidth, 5);
  EXPECT_EQ(described.bmHeight, 3);
  // Each row is 5 pixels of 4 bytes, so a row spans 20 bytes.
  EXPECT_EQ(described.bmWidthBytes, 20);
  EXPECT_EQ(described.bmBitsPixel, 32);
  EXPECT_EQ(described.bmBits, bits);
  DeleteObject(bitmap);
  EXPECT_EQ(GetObjectW(bitmap, sizeof described, &described), 0) << "deleted";
}

TEST_F(GdiTest, StockBrushesAreNeverDeleted) {
  const HGDIOBJ black = GetStockObject(BLACK_BRUSH);
  ASSERT_NE(black, nullptr);
  EXPECT_EQ(GetStockObject(BLACK_BRUSH), black);
  EXPECT_NE(GetStockObject(WHITE_BRUSH), black);
  // An index with no stock object yields null.
  EXPECT_EQ(GetStockObject(17), nullptr);
  EXPECT_TRUE(DeleteObject(black));
  EXPECT_EQ(GetStockObject(BLACK_BRUSH), black);
}

// Device contexts and bitmaps of every UI thread live in one table (a splash screen draws on a
// thread of its own): made, copied between and deleted on several threads at once, each thread's
// keep their own handles and pixels.
TEST_F(GdiTest, SeveralThreadsDrawThroughTheirOwnContextsAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  // Worker threads cannot use EXPECT safely, so they count failures here for the main thread to
  // check after joining.
  std::atomic<int> failures = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&failures] {
      for (int i = 0; i < kRounds; ++i) {
        const Source source = MakeSource(3, 2);
        BITMAPINFO info = Header(3, -2);
        void* bits = nullptr;
        const HBITMAP target = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        const HDC dc = CreateCompatibleDC(nullptr);
        const HGDIOBJ old = SelectObject(dc, target);
        BITMAP described{};
        if (old == nullptr || !BitBlt(dc, 0, 0, 3, 2, source.dc, 0, 0, SRCCOPY) ||
            GetObjectW(target, sizeof described, &described) != static_cast<int>(sizeof described) ||
            described.bmBits != bits) {
          ++failures;
        }
        const auto* copied = static_cast<const uint32_t*>(bits);
        // The 3 × 2 target is top-down, so index at holds pixel (at % 3, at / 3).
        for (LONG at = 0; at < 6; ++at) {
          if (copied[at] != PixelAt(at % 3, at / 3)) ++failures;
        }
        if (SelectObject(dc, old) != target || !DeleteDC(dc) || !DeleteObject(target)) ++failures;
        Free(source);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
