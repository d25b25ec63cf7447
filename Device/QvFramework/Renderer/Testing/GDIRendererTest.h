// Test fixture for code drawn by the GDI+ renderer: a root of its own (so the fonts folder holds
// the installed fonts), virtual time from zero, a headless window, the renderer of type 1 and
// readers of the pixels of a context's current surface and of the window. At the end it checks that
// every device context and GDI bitmap the test made was released.
#pragma once

#include "Device/QvFramework/Renderer/Gdi/GDIRenderer.h"
#include "Device/QvFramework/Utilities/Graphics/Bitmap.h"
#include "Platform/Base/Clock.h"
#include "Platform/GdiPlus/GdiPlusFlat.h"
#include "Platform/Win32/Gdi.h"
#include "Platform/Win32/Testing/FileSystemTest.h"
#include "Platform/Win32/WindowBackEnd.h"

#include <gtest/gtest.h>

namespace Qv::Testing {

class GDIRendererTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  static constexpr LONG kWidth = 64;
  static constexpr LONG kHeight = 48;

  void SetUp() override {
    FileSystemTest::SetUp();
    Platform::Clock::UseVirtualTime(0);
    gdiHandlesBefore_ = Platform::Win32::OpenGdiHandleCount();
    window_ = CreateWindowExW(0, u"QvTest", u"renderer", 0, 0, 0, kWidth, kHeight, nullptr, nullptr, nullptr,
                              nullptr);
    ASSERT_NE(window_, nullptr);
    renderer_ = LRenderer::Create(1, window_);
    gdi_ = dynamic_cast<LGDIRenderer*>(renderer_.Get());
    ASSERT_NE(gdi_, nullptr);
  }

  void TearDown() override {
    gdi_ = nullptr;
    renderer_ = nullptr;
    DestroyWindow(window_);
    EXPECT_EQ(Platform::Win32::OpenGdiHandleCount(), gdiHandlesBefore_) << "device contexts or bitmaps left open";
    Platform::Clock::UseRealTime();
    FileSystemTest::TearDown();
  }

  // A context of the window (or offscreen) over the viewport.
  RCPtr<LRenderContextInfo> MakeContext(const RectT<LONG>& viewport, bool offscreen = false) {
    RCPtr<LRenderContextInfo> context;
    EXPECT_EQ(renderer_->InitRenderContextInfo(viewport, offscreen ? nullptr : window_, offscreen, context), 0);
    return context;
  }

  static LGDIRenderContextInfo& Gdi(const RCPtr<LRenderContextInfo>& context) {
    return dynamic_cast<LGDIRenderContextInfo&>(*context.Get());
  }

  // The straight ARGB pixel of the context's current surface; 0xDEADBEEF outside it.
  static Gdiplus::ARGB SurfacePixel(const RCPtr<LRenderContextInfo>& context, INT x, INT y) {
    Gdiplus::ARGB color = 0xDEADBEEF;
    GdipBitmapGetPixel(Gdi(context).GetCurrentSurface()->GetBitmap(), x, y, &color);
    return color;
  }

  uint32_t WindowPixel(LONG x, LONG y) const { return Platform::Win32::WindowPixels(window_)->Pixel(x, y); }

  // A bitmap over a new GDI+ image whose pixel (x, y) is Pattern(x, y).
  static ConstRCPtr<LBitmap> MakeBitmap(LONG width, LONG height) {
    const RCPtr<LGdiPlusImage> image = LGdiPlusImage::Create(width, height);
    for (LONG y = 0; y < height; ++y) {
      for (LONG x = 0; x < width; ++x) GdipBitmapSetPixel(image->GetBitmap(), x, y, Pattern(x, y));
    }
    return ConstRCPtr<LBitmap>(new LBitmap(image));
  }
  static Gdiplus::ARGB Pattern(LONG x, LONG y) {
    return 0xFF000000u | static_cast<Gdiplus::ARGB>(x * 20) << 16 | static_cast<Gdiplus::ARGB>(y * 20) << 8 | 0x40;
  }

  static void AdvanceMilliseconds(LONGLONG milliseconds) {
    Platform::Clock::AdvanceBy(milliseconds * Platform::Clock::TicksPerMillisecond);
  }

  HWND window_ = nullptr;
  RCPtr<LRenderer> renderer_;
  LGDIRenderer* gdi_ = nullptr;

 private:
  size_t gdiHandlesBefore_ = 0;
};

}  // namespace Qv::Testing
