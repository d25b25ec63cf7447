/*
 * Tests LGLRenderer against test doubles of the Win32, WGL and GDI+ layers, checking what it
 * draws, presents, caches and reports. GLRendererTest makes one window per test, runs it on a
 * virtual clock, clears the reported pixel formats and pending message boxes, and records the open
 * GDI handle and rendering-context counts so TearDown can check that the test released everything
 * it made. Tests build the renderer with Make, bracket drawing with StartFrame and FinishFrame,
 * and check pixels read back by ReadFrame against the opaque white background. Platform::Wgl
 * setters choose the pixel formats and extensions the GL layer reports, and TakeMessageBoxes
 * collects the error boxes the renderer showed. GLRendererX11Test runs a few cases against an X11
 * display, with an answerer that closes the boxes.
 */
#include "Device/QvFramework/Renderer/OpenGL/GLRenderer.h"

#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/Renderer/FontRenderer/FreetypeFontRenderer.h"
#include "Device/QvFramework/Renderer/OpenGL/GLDeferredDeletion.h"
#include "Device/QvFramework/Renderer/OpenGL/GLGlyphRenderer.h"
#include "Device/QvFramework/Renderer/Testing/TextStrokeCheck.h"
#include "Device/QvFramework/Utilities/Graphics/Bitmap.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Platform/Base/Clock.h"
#include "Platform/GdiPlus/GdiPlusFlat.h"
#include "Platform/Wgl/Testing/GlTestWindow.h"
#include "Platform/Win32/Windows/MessageBoxes.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"
#include "Platform/Win32/Windows/Testing/X11MessageBoxAnswerer.h"
#include "Platform/Win32/Windows/Testing/X11WindowTest.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QvTests {
namespace {

using Qv::ConstRCPtr;
using Qv::LBitmap;
using Qv::LGLRenderer;
using Qv::LRenderContextInfo;
using Qv::RCPtr;
using Qv::RectT;
using Qv::RGBAColor;
using Platform::Win32::MessageBoxRecord;

// The size of every fixture window and of the frame ReadFrame reads back: 64 x 48 is 3072 pixels.
constexpr LONG kWidth = 64;
constexpr LONG kHeight = 48;
// The expected error-box texts end with this advice, appended straight after the failing step's
// sentence.
const std::u16string DriverAdvice =
    u"Updating your video card driver, with the latest driver from the manufacturer of your video card, may solve "
    u"this issue.";

// Copies the first default descriptor and replaces only its flags, so the cases of a test differ
// in dwFlags alone.
PIXELFORMATDESCRIPTOR Format(DWORD flags) {
  PIXELFORMATDESCRIPTOR format = Platform::Wgl::DefaultPixelFormats()[0];
  format.dwFlags = flags;
  return format;
}

// A bitmap over a new GDI+ image whose pixel (x, y) is Pattern(x, y), opaque.
ConstRCPtr<LBitmap> MakeBitmap(LONG width, LONG height) {
  // Each pixel is opaque, with red x * 20, green y * 20 and blue 0x40; for example (9, 9) gives
  // 0xFFB4B440. Each channel stays within its byte only for coordinates up to 12, and the bitmaps
  // made here are at most 10 wide and high.
  const RCPtr<Qv::LGdiPlusImage> image = Qv::LGdiPlusImage::Create(width, height);
  for (LONG y = 0; y < height; ++y) {
    for (LONG x = 0; x < width; ++x) GdipBitmapSetPixel(image->GetBitmap(), x, y, 0xFF000000u | (x * 20) << 16 | (y * 20) << 8 | 0x40);
  }
  // The caller shares ownership of the bitmap, which holds the GDI+ image.
  return ConstRCPtr<LBitmap>(new LBitmap(image));
}
// The same formula as MakeBitmap with explicit unsigned casts, so an unscaled draw can be checked
// pixel for pixel; Pattern(5, 0) is 0xFF640040.
uint32_t Pattern(LONG x, LONG y) { return 0xFF000000u | static_cast<uint32_t>(x * 20) << 16 | static_cast<uint32_t>(y * 20) << 8 | 0x40; }

// Each TEST_F gets a new fixture, so the window, renderer and counts never carry over between
// tests.
class GLRendererTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  // The clock starts at 0 so purge times are whole milliseconds since the start of the test.
  // Draining the message boxes here makes each test see only the boxes it caused. The counts are
  // taken before the window exists, so TearDown compares against the state before the test.
  void SetUp() override {
    FileSystemTest::SetUp();
    Platform::Clock::UseVirtualTime(0);
    Platform::Wgl::ResetReportedFormats();
    Platform::Win32::TakeMessageBoxes();
    gdiHandlesBefore_ = Platform::Win32::OpenGdiHandleCount();
    contextsBefore_ = Platform::Wgl::OpenContextCount();
    // Each window is made from the "QvTest" class with the frame's size; ASSERT_NE ends SetUp on
    // failure, and the test body is then skipped.
    window_ = CreateWindowExW(0, u"QvTest", u"gl", 0, 0, 0, kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
  }

  // The context is released before the renderer, and both before the window is destroyed. Only
  // then do the handle and context counts show what the test left behind. The formats and real
  // time are restored last, for the next test.
  void TearDown() override {
    context_ = nullptr;
    renderer_ = nullptr;
    DestroyWindow(window_);
    EXPECT_EQ(Platform::Win32::OpenGdiHandleCount(), gdiHandlesBefore_) << "device contexts left open";
    EXPECT_EQ(Platform::Wgl::OpenContextCount(), contextsBefore_) << "rendering contexts left";
    Platform::Wgl::ResetReportedFormats();
    Platform::Clock::UseRealTime();
    FileSystemTest::TearDown();
  }

  // With fonts, glyphs go through a FreeType font renderer into a GL glyph renderer; without, the
  // font renderer is null, and WithoutAFontRendererTextIsAnsweredNotCrashed shows how text calls
  // answer then. renderer_ keeps the renderer alive until TearDown.
  LGLRenderer& Make(bool withFonts = false) {
    RCPtr<Qv::LFontRenderer> fonts;
    if (withFonts) fonts = new Qv::LFreetypeFontRenderer(RCPtr<Qv::LGlyphProcessor>(new Qv::LGLGlyphRenderer()));
    renderer_ = new LGLRenderer(fonts, window_);
    return *renderer_.Get();
  }

  // A window context binds window_, while an offscreen one passes no window. A result other than 0
  // fails the test but still returns the context, which then stays null.
  RCPtr<LRenderContextInfo> MakeContext(const RectT<LONG>& viewport, bool offscreen = false) {
    RCPtr<LRenderContextInfo> context;
    EXPECT_EQ(renderer_->InitRenderContextInfo(viewport, offscreen ? nullptr : window_, offscreen, context), 0);
    return context;
  }

  // A window frame started over the whole window, cleared to opaque white.
  void StartFrame() {
    // The unblended fill first clears the whole window to transparent black (see
    // UnblendedFillLeavesTransparentBlackWithinTheClip), and the blended fill then makes every
    // pixel 0xFFFFFFFF. That is the background the pixel checks compare with.
    context_ = MakeContext({0, 0, kWidth, kHeight});
    renderer_->RenderStart(context_);
    renderer_->FillRect({0, 0, kWidth, kHeight}, RGBAColor(1, 1, 1, 1), false);
    renderer_->FillRect({0, 0, kWidth, kHeight}, RGBAColor(1, 1, 1, 1), true);
  }
  // Ends the frame StartFrame began on context_; for a window context this presents it and
  // releases the context.
  void FinishFrame() { renderer_->RenderFinish(context_); }

  // The frame being drawn as 0xAARRGGBB, row 0 at the top.
  static std::vector<uint32_t> ReadFrame() {
    // glReadPixels returns rows from the bottom of the frame upwards. A pack alignment of 4
    // matches the 4-byte pixels, so rows come with no padding between them.
    std::vector<uint32_t> bottomUp(kWidth * kHeight);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, bottomUp.data());
    std::vector<uint32_t> topDown(bottomUp.size());
    for (LONG y = 0; y < kHeight; ++y) {
      // Row y of the result is GL row kHeight - 1 - y; for example row 0 takes GL row 47.
      for (LONG x = 0; x < kWidth; ++x) topDown[y * kWidth + x] = bottomUp[(kHeight - 1 - y) * kWidth + x];
    }
    return topDown;
  }
  // Indexes row by row with no bounds check, so callers keep x below kWidth and y below kHeight.
  static uint32_t At(const std::vector<uint32_t>& frame, LONG x, LONG y) { return frame[y * kWidth + x]; }

  // Under the virtual clock this is the only thing that moves time; AdvanceMilliseconds(300001)
  // puts the clock just past five minutes.
  static void AdvanceMilliseconds(LONGLONG milliseconds) {
    Platform::Clock::AdvanceBy(milliseconds * Platform::Clock::TicksPerMillisecond);
  }

  // Made along with the fixture, before SetUp, and kept for the whole test;
  // TextHangsFromItsPointByItsOwnFontsAscent checks that it has no measurement renderer.
  std::unique_ptr<Qv::LFrameworkApp> app_{new Qv::LTestApplication()};
  HWND window_ = nullptr;
  RCPtr<LGLRenderer> renderer_;
  RCPtr<LRenderContextInfo> context_;

 private:
  // Taken in SetUp and compared in TearDown; any rise means the test left a device context or
  // rendering context open.
  size_t gdiHandlesBefore_ = 0;
  size_t contextsBefore_ = 0;
};

// ---- construction: pixel formats, the extension path, error boxes

TEST_F(GLRendererTest, EachPixelFormatPathEndsWithItsFormat) {
  // The flag values come in pairs that differ in one bit each, so each case tells which flag moves
  // the choice.
  const DWORD copy = 0x425;        // double-buffered, swap copy
  const DWORD composed = 0x8425;   // the same with composition
  const DWORD exchange = 0x225;    // double-buffered by exchange
  const DWORD generic = 0x465;     // swap copy, generic (the software implementation)
  // Thirteen exchange formats followed by one with 0x8465, so that format sits at 1-based index 14
  // and the renderer has to pass over thirteen others to reach it.
  std::vector<PIXELFORMATDESCRIPTOR> fourteen(13, Format(exchange));
  fourteen.push_back(Format(0x8465));
  const struct {
    const char* name;
    std::vector<PIXELFORMATDESCRIPTOR> formats;
    int format;
    bool doubleBuffered;
    bool swapCopy;
  } cases[] = {
      {"the chosen format swaps by copy: final", {Format(copy), Format(exchange)}, 1, true, true},
      {"composition: the extension path takes a copy format anyway", {Format(composed)}, 1, true, true},
      {"the extension offers a copy format", {Format(exchange), Format(copy)}, 2, true, true},
      {"a generic copy format is refused", {Format(exchange), Format(generic)}, 1, true, false},
      {"format 14 with 0x8465 is taken as 0x8425", fourteen, 14, true, true},
  };
  // Each case sets its formats before making a new 8 x 8 window. The renderer lives in an inner
  // block, so it is destroyed before its window, and no case may leave a message box.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Platform::Wgl::SetReportedPixelFormats(c.formats);
    HWND window = CreateWindowExW(0, u"QvTest", u"gl", 0, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
    {
      const RCPtr<LGLRenderer> renderer(new LGLRenderer(nullptr, window));
      // The expected values are 1-based indexes into the reported list: "the extension offers a
      // copy format" expects 2, its second entry.
      EXPECT_EQ(renderer->GetPixelFormat(), c.format);
      EXPECT_EQ(renderer->IsDoubleBuffered(), c.doubleBuffered);
      EXPECT_EQ(renderer->IsSwapCopy(), c.swapCopy);
      EXPECT_NE(renderer->GetRenderingContext(), nullptr);
      // Construction must release its context, so a frame can later make it current on the window
      // it is meant for.
      EXPECT_EQ(wglGetCurrentContext(), nullptr) << "construction leaves nothing current";
    }
    DestroyWindow(window);
    EXPECT_TRUE(Platform::Win32::TakeMessageBoxes().empty());
  }
}

// The only reported format lacks PFD_DOUBLEBUFFER, and construction stops at the format choice.
TEST_F(GLRendererTest, NoFormatShowsTheBoxOfItsStepAndRaises) {
  Platform::Wgl::SetReportedPixelFormats({Format(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL)});
  try {
    Make();
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    // rfind with position 0 only matches at the start, so this checks that the message begins with
    // the class and method prefix.
    EXPECT_EQ(std::string(error.what()).rfind("Runtime Error : Qv::LGLRenderer::LGLRenderer : ", 0), 0u) << error.what();
  }
  const std::vector<MessageBoxRecord> boxes = Platform::Win32::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The constructor's box has no owner window and uses a warning icon, unlike the MB_OK box of the
  // extension lookup below.
  EXPECT_EQ(boxes[0].owner, nullptr);
  EXPECT_EQ(boxes[0].text, u"ChoosePixelFormat failed." + DriverAdvice) << "no space or break before the advice";
  EXPECT_EQ(boxes[0].caption, u"OpenGL Error");
  EXPECT_EQ(boxes[0].type, MB_ICONWARNING);
}

// With no extension string reported, looking up wglGetExtensionsStringARB fails and the box text
// says so. Construction still goes on with the first format, the exchange one, which is why
// IsSwapCopy is false.
TEST_F(GLRendererTest, MissingExtensionFunctionIsToldInAFormattedBoxAndConstructionGoesOn) {
  Platform::Wgl::SetReportedPixelFormats({Format(0x225)});
  Platform::Wgl::SetReportedExtensions(std::nullopt);
  const LGLRenderer& renderer = Make();
  EXPECT_FALSE(renderer.IsSwapCopy()) << "the first format stays";
  const std::vector<MessageBoxRecord> boxes = Platform::Win32::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The full text, with the system error line and its line break, is longer than ErrorTextBuffer.
  const std::u16string whole = u"wglGetProcAddress(\"wglGetExtensionsStringARB\") failed with error 127: The specified "
                               u"procedure could not be found.\r\n." +
                               DriverAdvice;
  ASSERT_GT(whole.size(), LGLRenderer::ErrorTextBuffer);
  // The box holds the first ErrorTextBuffer - 1 code units, the rest of the buffer kept for the
  // terminator.
  EXPECT_EQ(boxes[0].text, whole.substr(0, LGLRenderer::ErrorTextBuffer - 1)) << "cut to the buffer";
  EXPECT_EQ(boxes[0].type, MB_OK);
}

// Win32 lets a window take a pixel format only once. Setting format 2 first makes the renderer's
// own SetPixelFormat fail for this window.
TEST_F(GLRendererTest, WindowWithAnotherFormatRefusesItsContextWithABox) {
  Make();
  HWND other = CreateWindowExW(0, u"QvTest", u"gl", 0, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
  HDC dc = GetDC(other);
  PIXELFORMATDESCRIPTOR descriptor{};
  ASSERT_TRUE(SetPixelFormat(dc, 2, &descriptor)) << "the window takes another format first";
  ReleaseDC(other, dc);
  RCPtr<LRenderContextInfo> context;
  try {
    renderer_->InitRenderContextInfo({0, 0, 8, 8}, other, false, context);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()).rfind("Runtime Error : Qv::LGLRenderer::InitRenderContextInfo : ", 0), 0u)
        << error.what();
  }
  // On failure the out parameter stays null, so the caller never holds a half-made context.
  EXPECT_EQ(context, nullptr) << "nothing handed out";
  const std::vector<MessageBoxRecord> boxes = Platform::Win32::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"SetPixelFormat failed." + DriverAdvice);
  EXPECT_EQ(boxes[0].type, MB_ICONWARNING);
  DestroyWindow(other);
}

// The cases show that a name matches only as a whole space-separated token. Prefixes and names
// inside longer tokens don't count, an empty name is never supported, and a name with a space in
// it is never found.
TEST_F(GLRendererTest, ExtensionCountsOnlyAsAWholeName) {
  const struct {
    const char* extensions;
    const char* name;
    bool supported;
  } cases[] = {{"WGL_ARB_pixel_format", "WGL_ARB_pixel_format", true},
               {"WGL_ARB_extensions_string WGL_ARB_pixel_format", "WGL_ARB_pixel_format", true},
               {"WGL_ARB_pixel_format WGL_ARB_extensions_string", "WGL_ARB_pixel_format", true},
               {"WGL_ARB_pixel_format_float", "WGL_ARB_pixel_format", false},
               {"XWGL_ARB_pixel_format", "WGL_ARB_pixel_format", false},
               {"XWGL_ARB_pixel_format WGL_ARB_pixel_format_float WGL_ARB_pixel_format", "WGL_ARB_pixel_format", true},
               {"WGL_ARB_pixel_format", "", false},
               {"WGL_ARB_pixel_format WGL_ARB_extensions_string", "WGL_ARB_pixel_format WGL_ARB", false}};
  // A current context on a real device context is needed before the extension string can be asked
  // for.
  Platform::Wgl::Testing::GlTestWindow window(8, 8);
  ASSERT_TRUE(window.IsCurrent());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.extensions) + " / " + c.name);
    Platform::Wgl::SetReportedExtensions(std::string(c.extensions));
    EXPECT_EQ(LGLRenderer::IsExtensionSupported(window.Dc(), c.name), c.supported);
  }
  EXPECT_TRUE(Platform::Win32::TakeMessageBoxes().empty());
}

// The first %d takes the code and the first %s the message. Later %d and %s, and any other %
// sequence, stay as they are; for example "%d %d %s %s" gives "6 %d gone %s".
TEST_F(GLRendererTest, ErrorTextFillsOneCodeAndOneMessageAndKeepsEveryOtherPercent) {
  const struct {
    std::u16string format;
    std::u16string text;
  } cases[] = {{u"error %d: %s.", u"error 6: gone."},
               {u"%s then %d", u"gone then 6"},
               {u"%d %d %s %s", u"6 %d gone %s"},
               {u"100% sure %x %n %", u"100% sure %x %n %"},
               {u"no fields", u"no fields"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.format));
    EXPECT_EQ(std::u16string(LGLRenderer::FormatErrorText(c.format.c_str(), 6, u"gone").GetCString()), c.text);
  }
  // Any longer text is cut to 179 UTF-16 code units.
  const std::u16string longText(400, u'x');
  EXPECT_EQ(std::u16string(LGLRenderer::FormatErrorText(longText.c_str(), 0, u"").GetCString()).size(), 179u);
  // The emoji is a surrogate pair at units 179 and 180. Cutting at 179 would keep its high half
  // alone, so the whole pair goes and 178 units remain.
  const std::u16string pairAtTheCut = std::u16string(178, u'x') + u"\U0001F600";
  EXPECT_EQ(std::u16string(LGLRenderer::FormatErrorText(pairAtTheCut.c_str(), 0, u"").GetCString()),
            std::u16string(178, u'x'))
      << "half a pair is dropped";
}

// ---- frames, the scissor and presenting

TEST_F(GLRendererTest, ScissorBoxOfRectanglesOutsideOrEmptyIsOnePixelRightOfTheViewport) {
  const struct {
    RectT<double> rect;
    RectT<LONG> box;
  } cases[] = {
      {{0, 0, 64, 48}, {0, 0, 64, 48}},
      {{10, 5, 20, 10}, {10, 33, 20, 10}},
      {{2.5, 0, 3.5, 48}, {3, 0, 4, 48}},
      {{-10, -10, 30, 20}, {0, 38, 20, 10}},
      {{-100, 0, 50, 48}, {64, 0, 1, 1}},     // wholly left
      {{0, -100, 64, 50}, {64, 0, 1, 1}},     // wholly above
      {{5, 5, 0.4, 10}, {64, 0, 1, 1}},       // no width after rounding
      {{5, 5, 10, 0}, {64, 0, 1, 1}},
      // The default clip: beyond 32 bits, cut to the viewport in double.
      {{-5.0e15, -5.0e15, 1.0e16, 1.0e16}, {0, 0, 64, 48}},
      {{0, 0, 1.0e16, 1.0e16}, {0, 0, 64, 48}},
  };
  // SCOPED_TRACE adds the rectangle to any failure message, so a failed case can be told apart.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rect.x) + "," + std::to_string(c.rect.y) + " " + std::to_string(c.rect.width) +
                 "x" + std::to_string(c.rect.height));
    EXPECT_EQ(LGLRenderer::ScissorBox(c.rect, kWidth, kHeight), c.box);
  }
}

// The default clip is far larger than 32 bits allow, yet the fill still reaches both opposite
// corners of the viewport.
TEST_F(GLRendererTest, DefaultClipDrawsTheWholeViewport) {
  Make();
  StartFrame();
  renderer_->SetClipRect({Qv::RenderState::DefaultClipOrigin, Qv::RenderState::DefaultClipOrigin,
                          Qv::RenderState::DefaultClipSize, Qv::RenderState::DefaultClipSize});
  renderer_->FillRect({0, 0, kWidth, kHeight}, RGBAColor(1, 0, 0, 1), true);
  const std::vector<uint32_t> frame = ReadFrame();
  EXPECT_EQ(At(frame, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(At(frame, kWidth - 1, kHeight - 1), 0xFFFF0000u);
  FinishFrame();
}

// FinishFrame swaps the buffers into the window and releases the context. The window's own pixels
// show the blue square and white outside it.
TEST_F(GLRendererTest, FrameIsPresentedIntoTheWindowBySwapping) {
  Make();
  StartFrame();
  renderer_->FillRect({8, 8, 16, 16}, RGBAColor(0, 0, 1, 1), true);
  FinishFrame();
  EXPECT_EQ(wglGetCurrentContext(), nullptr) << "released after the frame";
  const Platform::Win32::PixelStore& pixels = *Platform::Win32::WindowPixels(window_);
  EXPECT_EQ(pixels.Pixel(10, 10) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(pixels.Pixel(30, 30) & 0xFFFFFF, 0xFFFFFFu);
}

// The offscreen frame starts inside an open window frame. Its RenderFinish must restore the outer
// viewport, clip and projection and keep the context current. The clock passes five minutes during
// the nested frame, but only the outer FinishFrame purges, stamping 300001.
TEST_F(GLRendererTest, NestedFrameReturnsToTheOuterViewportAndClip) {
  Make();
  const RCPtr<LRenderContextInfo> offscreen = MakeContext({0, 0, 20, 10}, true);
  StartFrame();
  renderer_->SetClipRect({0, 0, 32, 48});
  renderer_->RenderStart(offscreen);
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 20);
  renderer_->SetClipRect({0, 0, 5, 5});
  AdvanceMilliseconds(300001);
  renderer_->RenderFinish(offscreen);
  EXPECT_EQ(renderer_->GetLastPurge(), 0u) << "no purge at the end of a nested frame";
  EXPECT_NE(wglGetCurrentContext(), nullptr);
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], kWidth);
  EXPECT_EQ(viewport[3], kHeight);
  GLint scissor[4] = {};
  glGetIntegerv(GL_SCISSOR_BOX, scissor);
  // The scissor width 32 is the outer SetClipRect({0, 0, 32, 48}), not the nested 5 x 5 clip.
  EXPECT_EQ(scissor[2], 32) << "the outer clip again";
  EXPECT_EQ(scissor[3], kHeight);
  renderer_->FillRect({0, 0, kWidth, kHeight}, RGBAColor(0, 1, 0, 1), true);
  const std::vector<uint32_t> frame = ReadFrame();
  // (20, 40) lies inside the 32-wide clip. Green there, read top-down, means the outer y-downward
  // projection came back.
  EXPECT_EQ(At(frame, 20, 40), 0xFF00FF00u) << "the outer projection: y downwards over the whole window";
  FinishFrame();
  EXPECT_EQ(renderer_->GetLastPurge(), 300001u);
}

// An offscreen frame with no window frame around it only flushes: the context stays current and
// nothing is presented.
TEST_F(GLRendererTest, OffscreenFrameOnlyFlushesAndKeepsTheContextCurrent) {
  Make();
  const RCPtr<LRenderContextInfo> offscreen = MakeContext({0, 0, 20, 10}, true);
  renderer_->RenderStart(offscreen);
  renderer_->FillRect({0, 0, 20, 10}, RGBAColor(1, 0, 0, 1), true);
  renderer_->RenderFinish(offscreen);
  EXPECT_EQ(wglGetCurrentContext(), renderer_->GetRenderingContext());
  // The bottom left of the window is where the offscreen viewport lies in GL's coordinates; black
  // there means no swap reached the window.
  EXPECT_EQ(Platform::Win32::WindowPixels(window_)->Pixel(1, kHeight - 2) & 0xFFFFFF, 0u) << "nothing presented";
  // The renderer left its context current, so the test releases it itself before TearDown checks
  // the counts.
  wglMakeCurrent(nullptr, nullptr);
}

// The purge comes only once more than 300000 ms have passed since the previous one. At 300000
// nothing happens; at 300001 it runs and stamps that time. At 600001 it again waits, and at 600002
// it drops the first bitmap, drawn last before 300001.
TEST_F(GLRendererTest, PurgeComesOnlyAfterMoreThanFiveMinutes) {
  Make();
  const ConstRCPtr<LBitmap> bitmap = MakeBitmap(4, 4);
  const ConstRCPtr<LBitmap> other = MakeBitmap(4, 4);
  // A purge releases what was not looked up since the previous one: the other bitmap keeps the
  // cache's lookups going.
  const struct {
    LONGLONG advance;
    const ConstRCPtr<LBitmap>* draw;
    DWORD lastPurge;
    bool cached;
  } steps[] = {{0, &bitmap, 0, true},
               {300000, nullptr, 0, true},
               {1, &other, 300001, true},  // drawn since the start: survives
               {300000, nullptr, 300001, true},
               {1, nullptr, 600002, false}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.lastPurge);
    AdvanceMilliseconds(step.advance);
    StartFrame();
    if (step.draw != nullptr) renderer_->DrawBitmap(*step.draw, {0, 0, 4, 4}, 0);
    const Qv::LGLTexture* texture = renderer_->FindTexture(bitmap);
    // The GL name is taken while the texture is still found, because after the purge FindTexture
    // has nothing to give; -1 stands for no texture.
    const GLint name = texture != nullptr ? texture->GetName() : -1;
    FinishFrame();
    EXPECT_EQ(renderer_->GetLastPurge(), step.lastPurge);
    EXPECT_EQ(renderer_->FindTexture(bitmap) != nullptr, step.cached);
    if (!step.cached) {
      // glIsTexture needs a current context, so a new frame is opened just to ask.
      StartFrame();
      EXPECT_FALSE(glIsTexture(static_cast<GLuint>(name))) << "the purge deleted the texture from the GL";
      FinishFrame();
    }
  }
}

// Both contexts release their device contexts when they go, leaving one more handle than before:
// the renderer's own. Releasing the renderer frees that one as well.
TEST_F(GLRendererTest, DeviceContextsAreReleasedWithTheirOwners) {
  const size_t before = Platform::Win32::OpenGdiHandleCount();
  {
    Make();
    { const RCPtr<LRenderContextInfo> context = MakeContext({0, 0, kWidth, kHeight}); }
    { const RCPtr<LRenderContextInfo> context = MakeContext({0, 0, 8, 8}, true); }
    EXPECT_EQ(Platform::Win32::OpenGdiHandleCount(), before + 1) << "the renderer's own";
    renderer_ = nullptr;
  }
  EXPECT_EQ(Platform::Win32::OpenGdiHandleCount(), before);
}

// The arguments after the font pick a range of the text. A range from index 2 must start to the
// right of the whole text and be narrower than it.
TEST_F(GLRendererTest, MeasuringARangeMeasuresThatRangeNotTheWholeText) {
  Make(true);
  const ConstRCPtr<Qv::LFont> font = Qv::LFont::FindOrCreate(u"DejaVu Sans", 12, 0);
  StartFrame();
  const RectT<float> whole = renderer_->MeasureText(u"Wide text", font, 0, 9);
  const RectT<float> part = renderer_->MeasureText(u"Wide text", font, 2, 3);
  FinishFrame();
  EXPECT_GT(whole.width, 0.0f);
  EXPECT_GT(part.x, whole.x) << "starts after \"Wi\"";
  EXPECT_LT(part.width, whole.width);
}

// Both renderers give out texture names counted alike, so a texture deleted while the other
// window's context is current would hit the other's texture with the same name. The evicted atlas
// must therefore wait until its own context is current.
TEST_F(GLRendererTest, AtlasEvictedDuringAnotherWindowsFrameIsDeletedInItsOwnContext) {
  // Two windows, each with its renderer and rendering context, whose texture names count alike.
  Make(true);
  HWND second = CreateWindowExW(0, u"QvTest", u"gl", 0, 0, 0, kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(second, nullptr);
  {
    const RCPtr<LGLRenderer> other(new LGLRenderer(
        new Qv::LFreetypeFontRenderer(RCPtr<Qv::LGlyphProcessor>(new Qv::LGLGlyphRenderer())), second));
    RCPtr<LRenderContextInfo> otherContext;
    ASSERT_EQ(other->InitRenderContextInfo({0, 0, kWidth, kHeight}, second, false, otherContext), 0);
    // This renderer's font cache full, every font with its atlas texture.
    StartFrame();
    // One text per font size from 10 upwards, FontCacheSize of them, fills this renderer's font
    // cache with atlas textures.
    for (LONG i = 0; i < Qv::LGLGlyphRenderer::FontCacheSize; ++i) {
      renderer_->DrawText(u"x", Qv::LFont::FindOrCreate(u"DejaVu Sans", 10.0f + i, 0), {0, 20}, RGBAColor(0, 0, 0, 1));
    }
    FinishFrame();
    const ConstRCPtr<Qv::LFont> font = Qv::LFont::FindOrCreate(u"DejaVu Sans", 14, 0);
    other->RenderStart(otherContext);
    other->FillRect({0, 0, kWidth, kHeight}, RGBAColor(1, 1, 1, 1), true);
    other->DrawText(u"H", font, {2, 2}, RGBAColor(0, 0, 0, 1));
    // Measuring a seventeenth font evicts this renderer's oldest atlas during the other's frame.
    renderer_->MeasureText(u"x", Qv::LFont::FindOrCreate(u"DejaVu Sans", 40, 0), 0, 1);
    // The eviction happened while the other context was current, so the atlas is queued for
    // deletion rather than deleted.
    EXPECT_EQ(Qv::GLDeferredDeletion::GetPendingCount(renderer_->GetRenderingContext()), 1u);
    // The second "H" is drawn 30 pixels to the right of the first. If the atlas had been deleted
    // in the wrong context, it would not match the first.
    other->DrawText(u"H", font, {32, 2}, RGBAColor(0, 0, 0, 1));
    const std::vector<uint32_t> frame = ReadFrame();
    int ink = 0;
    for (LONG y = 0; y < kHeight; ++y) {
      for (LONG x = 0; x < 30; ++x) {
        // Columns 0 to 29 are compared with columns 30 to 59; with no ink the comparison would
        // pass on white alone, hence the ink count.
        ASSERT_EQ(At(frame, x + 30, y), At(frame, x, y)) << "the other window's text at " << x << ", " << y;
        if (At(frame, x, y) != 0xFFFFFFFFu) ++ink;
      }
    }
    EXPECT_GT(ink, 10);
    other->RenderFinish(otherContext);
    // StartFrame makes this renderer's context current, which is when its queued deletions run.
    StartFrame();
    EXPECT_EQ(Qv::GLDeferredDeletion::GetPendingCount(renderer_->GetRenderingContext()), 0u)
        << "deleted once its own context is current";
    FinishFrame();
  }
  DestroyWindow(second);
}

TEST_F(GLRendererTest, TextHangsFromItsPointByItsOwnFontsAscent) {
  // No measurement renderer in the application: the ascent is the renderer's own.
  ASSERT_EQ(app_->GetMeasurementRenderer(), nullptr);
  Make(true);
  const ConstRCPtr<Qv::LFont> font = Qv::LFont::FindOrCreate(u"DejaVu Sans", 12, 0);
  // top comes back negative: the ascent as an offset upwards from the baseline.
  LONG line = 0, top = 0, bottom = 0;
  ASSERT_EQ(renderer_->GetFontMetrics(font, line, top, bottom), 0);
  ASSERT_LT(top, 0);
  StartFrame();
  renderer_->DrawText(u"H", font, {4, 6}, RGBAColor(0, 0, 0, 1));
  const std::vector<uint32_t> frame = ReadFrame();
  FinishFrame();
  LONG highest = kHeight;
  LONG lowest = -1;
  for (LONG y = 0; y < kHeight; ++y) {
    for (LONG x = 0; x < kWidth; ++x) {
      if (At(frame, x, y) == 0xFFFFFFFFu) continue;
      highest = std::min(highest, y);
      lowest = std::max(lowest, y);
    }
  }
  EXPECT_GE(highest, 6) << "nothing above the point";
  // The point is the top of the text: the baseline lies -top below it. With top = -11, for
  // example, the lowest inked row is 6 + 11 - 1 = 16.
  EXPECT_EQ(lowest, 6 - top - 1) << "the H ends on its baseline, one ascent below the point";
}

TEST_F(GLRendererTest, UnderlineAndStrikeoutCrossTheSpacesBelowAndAboveTheBaseline) {
  Make(true);
  for (const Qv::Testing::TextStrokeCase& c : Qv::Testing::TextStrokeCases) {
    SCOPED_TRACE(testing::Message() << "style " << c.style);
    const ConstRCPtr<Qv::LFont> font = Qv::LFont::FindOrCreate(u"DejaVu Sans", 12, c.style);
    LONG line = 0, top = 0, bottom = 0;
    ASSERT_EQ(renderer_->GetFontMetrics(font, line, top, bottom), 0);
    // Text is drawn with its top at row 4, so the baseline passed to the helper is kTop - top.
    constexpr LONG kTop = 4;
    StartFrame();
    renderer_->DrawText(Qv::Testing::StrokedText, font, {2, kTop}, RGBAColor(0, 0, 0, 1));
    const std::vector<uint32_t> frame = ReadFrame();
    FinishFrame();
    Qv::Testing::ExpectStrokesAcrossTheSpaces(*renderer_, font, c, 2, kTop - top, bottom, kHeight,
                                              [&](LONG x, LONG y) { return At(frame, x, y) != 0xFFFFFFFFu; });
  }
}

TEST_F(GLRendererTest, WithoutAFontRendererTextIsAnsweredNotCrashed) {
  Make();
  // The out values start at 7 so the test can see that a failed call leaves them untouched.
  LONG height = 7;
  LONG ascent = 7;
  LONG descent = 7;
  const ConstRCPtr<Qv::LFont> font = Qv::LFont::FindOrCreate(u"DejaVu Sans", 12, 0);
  EXPECT_EQ(renderer_->GetFontMetrics(font, height, ascent, descent), E_FAIL);
  EXPECT_EQ(height, 7);
  // Without a font renderer the measurement is an empty rectangle and drawing puts nothing on the
  // frame.
  EXPECT_EQ(renderer_->MeasureText(u"text", font, 0, 4), (RectT<float>{}));
  StartFrame();
  renderer_->DrawText(u"text", font, {4, 20}, RGBAColor(0, 0, 0, 1));
  EXPECT_EQ(At(ReadFrame(), 6, 16), 0xFFFFFFFFu);
  FinishFrame();
}

// ---- drawing

TEST_F(GLRendererTest, UnblendedFillLeavesTransparentBlackWithinTheClip) {
  Make();
  StartFrame();
  renderer_->PushClip({10, 10, 20, 20}, {10, 10, 20, 20}, nullptr, false);
  renderer_->FillRect({-10, -10, 100, 100}, RGBAColor(1, 0, 0, 1), false);
  renderer_->PopClip();
  const std::vector<uint32_t> frame = ReadFrame();
  EXPECT_EQ(At(frame, 15, 15), 0x00000000u) << "transparent black, not the colour";
  EXPECT_EQ(At(frame, 5, 5), 0xFFFFFFFFu) << "outside the clip the clear does not reach";
  EXPECT_EQ(At(frame, 35, 35), 0xFFFFFFFFu);
  FinishFrame();
}

// The unblended fill does not leave its own colour or a changed blend state behind it: the GL
// colour is still the green of the previous blended fill, and later fills still blend.
TEST_F(GLRendererTest, UnblendedFillLeavesTheColourAndBlendingToWhatFollows) {
  Make();
  StartFrame();
  renderer_->FillRect({0, 0, 1, 1}, RGBAColor(0, 1, 0, 1), true);
  renderer_->PushClip({10, 10, 20, 20}, {10, 10, 20, 20}, nullptr, false);
  renderer_->FillRect({-10, -10, 100, 100}, RGBAColor(1, 0, 0, 1), false);
  renderer_->PopClip();
  GLfloat current[4] = {};
  glGetFloatv(GL_CURRENT_COLOR, current);
  EXPECT_EQ(std::vector<GLfloat>(current, current + 4), (std::vector<GLfloat>{0, 1, 0, 1}))
      << "the colour is the last one an operation set";
  renderer_->FillRect({40, 40, 10, 10}, RGBAColor(0, 0, 0, 0.5f), true);
  const uint32_t blended = At(ReadFrame(), 45, 45);
  // Black at half alpha over white gives 255 * 0.5 = 127.5 in each colour channel, so either 0x7F
  // or 0x80 passes.
  EXPECT_NEAR(static_cast<int>(blended & 0xFF), 0x80, 1) << "half black blended over white, not replacing it";
  FinishFrame();
}

// Cached draws compile the polyline into a display list once and clear the changed flag. Later
// cached draws call the same list, moved by their offset. Setting the flag forces a new list, and
// an uncached draw drops the list altogether.
TEST_F(GLRendererTest, PolylineIsCompiledOnceAndRecompiledWhenChangedOrDrawnUncached) {
  Make();
  Qv::PolylineT<float> line;
  line.points.AddItem({0, 0});
  line.points.AddItem({20, 20});
  StartFrame();
  using Cache = LGLRenderer::GeometryCache;
  renderer_->DrawPolyline(line, RGBAColor(0, 0, 0, 1), {0, 0}, {1, 1}, true);
  const Qv::LGLDisplayList* first = renderer_->FindDisplayList(Cache::Polyline, &line);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(line.changed) << "the flag is consumed";
  renderer_->DrawPolyline(line, RGBAColor(0, 0, 0, 1), {5, 0}, {1, 1}, true);
  EXPECT_EQ(renderer_->FindDisplayList(Cache::Polyline, &line), first) << "called, not compiled again";
  const std::vector<uint32_t> frame = ReadFrame();
  // (10, 10) lies on the diagonal from (0, 0) to (20, 20), and (15, 10) on the same diagonal moved
  // 5 to the right.
  EXPECT_NE(At(frame, 10, 10) & 0xFFFFFF, 0xFFFFFFu) << "drawn when compiled";
  EXPECT_NE(At(frame, 15, 10) & 0xFFFFFF, 0xFFFFFFu) << "drawn when called, moved by the offset";
  line.changed = true;
  renderer_->DrawPolyline(line, RGBAColor(0, 0, 0, 1), {0, 0}, {1, 1}, true);
  const Qv::LGLDisplayList* second = renderer_->FindDisplayList(Cache::Polyline, &line);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  renderer_->DrawPolyline(line, RGBAColor(0, 0, 0, 1), {0, 0}, {1, 1}, false);
  EXPECT_EQ(renderer_->FindDisplayList(Cache::Polyline, &line), nullptr) << "an uncached draw drops the list";
  renderer_->DrawPolyline(line, RGBAColor(0, 0, 0, 1), {0, 0}, {1, 1}, true);
  EXPECT_NE(renderer_->FindDisplayList(Cache::Polyline, &line), nullptr);
  FinishFrame();
}

// One shape can be cached both filled and outlined. Drawing it changed in one form compiles that
// form again and drops the other form's list, which would otherwise keep the old points.
TEST_F(GLRendererTest, ChangedPolygonDropsTheOtherPolygonCachesForm) {
  Make();
  Qv::PolylineT<float> shape;
  for (const Qv::PointT<float>& point : {Qv::PointT<float>{0, 0}, {20, 0}, {20, 20}, {0, 20}}) shape.points.AddItem(point);
  using Cache = LGLRenderer::GeometryCache;
  StartFrame();
  renderer_->FillPolygon(shape, RGBAColor(0, 0, 1, 1), {0, 0}, {1, 1}, true);
  EXPECT_NE(renderer_->FindDisplayList(Cache::FillPolygon, &shape), nullptr);
  shape.changed = true;
  renderer_->DrawPolygon(shape, RGBAColor(1, 0, 0, 1), {0, 0}, {1, 1}, true);
  EXPECT_EQ(renderer_->FindDisplayList(Cache::FillPolygon, &shape), nullptr);
  EXPECT_NE(renderer_->FindDisplayList(Cache::PolygonOutline, &shape), nullptr);
  shape.changed = true;
  renderer_->FillPolygon(shape, RGBAColor(0, 0, 1, 1), {0, 0}, {1, 1}, true);
  EXPECT_EQ(renderer_->FindDisplayList(Cache::PolygonOutline, &shape), nullptr);
  EXPECT_NE(renderer_->FindDisplayList(Cache::FillPolygon, &shape), nullptr);
  EXPECT_EQ(At(ReadFrame(), 10, 10), 0xFF0000FFu);
  FinishFrame();
}

// Records the rectangles DrawColorRectList hands to FillRect, and fills them.
class RecordingGLRenderer : public LGLRenderer {
 public:
  using LGLRenderer::LGLRenderer;
  // Each rectangle is recorded before the base class fills it, so fills keeps the order of the
  // calls.
  void FillRect(const RectT<LONG>& rect, const RGBAColor& color, bool blend) override {
    fills.push_back(rect);
    LGLRenderer::FillRect(rect, color, blend);
  }
  std::vector<RectT<LONG>> fills;
};

TEST_F(GLRendererTest, ColorRectListDrawsLastFirstWithScaledValuesSaturated) {
  // Putting the recording renderer into renderer_ lets the fixture's frame helpers and TearDown
  // use it.
  const RCPtr<RecordingGLRenderer> recording(new RecordingGLRenderer(nullptr, window_));
  renderer_ = recording.Get();
  Qv::ColorRectListT<float> list;
  list.items.AddItem({{0, 0, 20, 20}, 0xFFFF0000});
  list.items.AddItem({{10, 10, 20, 20}, 0xFF0000FF});
  list.items.AddItem({{3.0e9f, -3.0e9f, 2.5f, -2.5f}, 0xFF00FF00});
  StartFrame();
  // StartFrame's own two fills went through FillRect too, so they are cleared before the list is
  // drawn.
  recording->fills.clear();
  renderer_->DrawColorRectList(list, 0, 0, false);
  // Items come last first, so the first item is filled last and ends on top. The third item's
  // 3.0e9 and -3.0e9 saturate to the LONG limits, and 2.5 and -2.5 round away from zero to 3 and
  // -3.
  const std::vector<RectT<LONG>> expected = {{2147483647, -2147483647 - 1, 3, -3}, {10, 10, 20, 20}, {0, 0, 20, 20}};
  EXPECT_EQ(recording->fills, expected);
  EXPECT_EQ(At(ReadFrame(), 15, 15), 0xFFFF0000u) << "the first rectangle on top";
  FinishFrame();
}

TEST_F(GLRendererTest, BitmapTilesCentresAndFits) {
  Make();
  const ConstRCPtr<LBitmap> bitmap = MakeBitmap(10, 10);
  const uint32_t white = 0xFFFFFFFFu;
  // 0 marks pixels checked only as not white, because a scaled bitmap is filtered and its exact
  // colours are not fixed.
  const uint32_t drawn = 0;  // anything but the background (scaled pixels are filtered)
  const struct {
    const char* name;
    RectT<LONG> destination;
    LONG type;
    std::vector<std::pair<Qv::PointT<LONG>, uint32_t>> pixels;
  } cases[] = {
      {"six tiles, the last reaching 30 and 20", {0, 0, 25, 15}, LGLRenderer::Tile,
       {{{0, 0}, Pattern(0, 0)}, {{29, 19}, Pattern(9, 9)}, {{20, 10}, Pattern(0, 0)}, {{30, 5}, white},
        {{5, 20}, white}}},
      {"centre into 9: (9 - 10) / 2 truncates to 0", {0, 0, 9, 9}, LGLRenderer::Center,
       {{{0, 0}, Pattern(0, 0)}, {{9, 9}, Pattern(9, 9)}}},
      {"centre into 14 at (2, 2)", {0, 0, 14, 14}, LGLRenderer::Center,
       {{{1, 1}, white}, {{2, 2}, Pattern(0, 0)}, {{11, 11}, Pattern(9, 9)}, {{12, 12}, white}}},
      {"fit into 40 x 20: 20 x 20 in the middle", {0, 0, 40, 20}, LGLRenderer::Fit,
       {{{9, 10}, white}, {{30, 10}, white}, {{10, 0}, drawn}, {{29, 19}, drawn}}},
      {"the source's size is a stretch whatever the type", {5, 5, 10, 10}, 77,
       {{{5, 5}, Pattern(0, 0)}, {{14, 14}, Pattern(9, 9)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartFrame();
    renderer_->DrawBitmap(bitmap, c.destination, c.type);
    const std::vector<uint32_t> frame = ReadFrame();
    for (const auto& [at, color] : c.pixels) {
      if (color == drawn) {
        EXPECT_NE(At(frame, at.x, at.y), white) << at.x << ", " << at.y;
      } else {
        EXPECT_EQ(At(frame, at.x, at.y), color) << at.x << ", " << at.y;
      }
    }
    FinishFrame();
  }
}

// Both halves are cut from one image, so they find the same texture; the right half's first pixel
// is image pixel (5, 0).
TEST_F(GLRendererTest, BitmapsCutFromOneImageShareOneTexture) {
  Make();
  const ConstRCPtr<LBitmap> image = MakeBitmap(10, 10);
  const ConstRCPtr<LBitmap> left(new LBitmap(image, 0, 0, 5, 10));
  const ConstRCPtr<LBitmap> right(new LBitmap(image, 5, 0, 5, 10));
  StartFrame();
  renderer_->DrawBitmap(left, {0, 0, 5, 10}, 0);
  renderer_->DrawBitmap(right, {20, 0, 5, 10}, 0);
  EXPECT_EQ(renderer_->FindTexture(left), renderer_->FindTexture(right));
  EXPECT_EQ(At(ReadFrame(), 20, 0), Pattern(5, 0));
  FinishFrame();
}

// A 0 x 0 cut must be drawn by every type without raising, and the frame stays white.
TEST_F(GLRendererTest, EmptyBitmapTiledOrCentredDrawsNothing) {
  Make();
  const ConstRCPtr<LBitmap> image = MakeBitmap(10, 10);
  const ConstRCPtr<LBitmap> empty(new LBitmap(image, 2, 2, 0, 0));
  StartFrame();
  for (const LONG type : {LGLRenderer::Stretch, LGLRenderer::Tile, LGLRenderer::Center, LGLRenderer::Fit}) {
    SCOPED_TRACE(type);
    renderer_->DrawBitmap(empty, {0, 0, 30, 30}, type);
  }
  EXPECT_EQ(At(ReadFrame(), 15, 15), 0xFFFFFFFFu);
  FinishFrame();
}

TEST_F(GLRendererTest, BitmapFaultsRaiseTheirErrors) {
  Make();
  StartFrame();
  try {
    renderer_->DrawBitmap(nullptr, {0, 0, 4, 4}, 0);
    ADD_FAILURE() << "no exception for a null bitmap";
  } catch (const Qv::FailedResultException& error) {
    // 80070057 is E_INVALIDARG, the result for a null bitmap.
    EXPECT_EQ(std::string(error.what()).rfind("Failed Result : QVRESULT = 80070057 : Qv::LGLRenderer::DrawBitmap", 0),
              0u)
        << error.what();
  }
  const ConstRCPtr<LBitmap> bitmap = MakeBitmap(4, 4);
  try {
    renderer_->DrawBitmap(bitmap, {0, 0, 8, 8}, 4);
    ADD_FAILURE() << "no exception for type 4";
  } catch (const std::logic_error& error) {
    EXPECT_EQ(std::string(error.what()).rfind("Logic Error : Invalid ResizeType passed to DrawBitmap! : ", 0), 0u)
        << error.what();
  }
  // The texture is made before the type is checked, and the error leaves it in the cache.
  EXPECT_NE(renderer_->FindTexture(bitmap), nullptr) << "the texture made before stays cached";
  FinishFrame();
}

// Drawing or scrolling a window context is refused with E_INVALIDARG, while an offscreen context
// is accepted; neither call starts a frame of its own, so the count stays at the window frame's
// one.
TEST_F(GLRendererTest, OnlyOffscreenOpenGLContextsAreDrawn) {
  Make();
  const RCPtr<LRenderContextInfo> offscreen = MakeContext({0, 0, 20, 10}, true);
  StartFrame();
  EXPECT_EQ(renderer_->DrawRenderContext(context_, {0, 0}, {0, 0, 4, 4}), E_INVALIDARG);
  EXPECT_EQ(renderer_->ScrollRenderContext(context_, {1, 1}), E_INVALIDARG);
  EXPECT_EQ(renderer_->DrawRenderContext(offscreen, {0, 0}, {0, 0, 4, 4}), 0);
  EXPECT_EQ(renderer_->ScrollRenderContext(offscreen, {1, 1}), 0);
  EXPECT_EQ(renderer_->GetStartedCount(), 1u);
  FinishFrame();
}

TEST_F(GLRendererTest, OffscreenDrawingLeavesTheWindowsPixels) {
  Make();
  const RCPtr<LRenderContextInfo> offscreen = MakeContext({0, 0, 20, 10}, true);
  const RGBAColor red(1, 0, 0, 1);
  const auto drawOffscreen = [&] {
    renderer_->RenderStart(offscreen);
    renderer_->FillRect({0, 0, 20, 10}, red, true);
    renderer_->FillRect({0, 0, 10, 10}, RGBAColor(0, 0, 1, 1), true);
    renderer_->RenderFinish(offscreen);
  };
  const auto windowPixel = [&](LONG x, LONG y) {
    return Platform::Win32::WindowPixels(window_)->Pixel(x, y) & 0xFFFFFF;
  };
  // The offscreen viewport lies where GL's window origin is, at the bottom left. Between frames:
  // the window's kept back buffer is what the next frame draws over.
  StartFrame();
  FinishFrame();
  drawOffscreen();
  // An offscreen frame leaves the context current, so it is released before the window frame makes
  // it current again.
  wglMakeCurrent(nullptr, nullptr);
  renderer_->RenderStart(context_);
  renderer_->FillRect({40, 30, 4, 4}, RGBAColor(0, 0, 1, 1), true);
  FinishFrame();
  EXPECT_EQ(windowPixel(5, kHeight - 5), 0xFFFFFFu) << "between frames";
  EXPECT_EQ(windowPixel(41, 31), 0x0000FFu);
  // Nested in a window frame, and scrolled during it.
  StartFrame();
  drawOffscreen();
  // Even nested in a window frame, the offscreen drawing leaves the window's bottom-left pixels
  // white.
  EXPECT_EQ(At(ReadFrame(), 5, kHeight - 5), 0xFFFFFFFFu) << "nested";
  EXPECT_EQ(renderer_->ScrollRenderContext(offscreen, {3, 2}), 0);
  EXPECT_EQ(At(ReadFrame(), 5, kHeight - 5), 0xFFFFFFFFu) << "scrolled";
  // Scrolled by (3, 2), the blue columns 0 to 9 move to 3 to 12 and red starts at 13. Drawn at x
  // 30, column 12 lands on 42 and column 13 on 43.
  EXPECT_EQ(renderer_->DrawRenderContext(offscreen, {30, 30}, {0, 0, 20, 10}), 0);
  const std::vector<uint32_t> frame = ReadFrame();
  // Moved by (3, 2): blue up to column 12, red from 13.
  EXPECT_EQ(At(frame, 42, 35), 0xFF0000FFu) << "the offscreen picture, moved by the scroll";
  EXPECT_EQ(At(frame, 43, 35), 0xFFFF0000u);
  FinishFrame();
  EXPECT_EQ(windowPixel(5, kHeight - 5), 0xFFFFFFu);
  EXPECT_EQ(windowPixel(43, 35), 0xFF0000u);
}

// The offscreen picture is kept after its frame, with y running downwards. Drawn at (30, 30), rows
// 31 and 38 show its blue top half and red bottom half, and the pixel left of it stays white.
TEST_F(GLRendererTest, OffscreenFrameIsKeptAndDrawnIntoTheWindow) {
  Make();
  const RCPtr<LRenderContextInfo> offscreen = MakeContext({0, 0, 20, 10}, true);
  renderer_->RenderStart(offscreen);
  renderer_->FillRect({0, 0, 20, 10}, RGBAColor(1, 0, 0, 1), true);
  renderer_->FillRect({0, 0, 20, 5}, RGBAColor(0, 0, 1, 1), true);
  renderer_->RenderFinish(offscreen);
  wglMakeCurrent(nullptr, nullptr);
  StartFrame();
  EXPECT_EQ(renderer_->DrawRenderContext(offscreen, {30, 30}, {0, 0, 20, 10}), 0);
  const std::vector<uint32_t> frame = ReadFrame();
  EXPECT_EQ(At(frame, 35, 31), 0xFF0000FFu) << "the top half, blue";
  EXPECT_EQ(At(frame, 35, 38), 0xFFFF0000u) << "the bottom half, red";
  EXPECT_EQ(At(frame, 28, 31), 0xFFFFFFFFu);
  FinishFrame();
}

TEST_F(GLRendererTest, LinesAfterAnOffscreenContextKeepTheirOwnColour) {
  Make();
  const RCPtr<LRenderContextInfo> offscreen = MakeContext({0, 0, 20, 10}, true);
  renderer_->RenderStart(offscreen);
  renderer_->FillRect({0, 0, 20, 10}, RGBAColor(0, 0, 1, 1), true);
  renderer_->RenderFinish(offscreen);
  wglMakeCurrent(nullptr, nullptr);
  StartFrame();
  // Drawing the context leaves its texture bound and texturing on.
  renderer_->DrawRenderContext(offscreen, {40, 30}, {0, 0, 20, 10});
  renderer_->DrawLine({10.5f, 5}, {10.5f, 40}, RGBAColor(1, 0, 0, 1), 3);
  renderer_->DrawRectOutline({20, 5, 15, 20}, RGBAColor(1, 0, 0, 1), 3);
  const std::vector<uint32_t> frame = ReadFrame();
  EXPECT_EQ(At(frame, 10, 20) & 0xFFFFFFu, 0xFF0000u) << "the line";
  EXPECT_EQ(At(frame, 27, 5) & 0xFFFFFFu, 0xFF0000u) << "the outline";
  FinishFrame();
}

// glGetError returns and clears the oldest error flag, so each check sees only what the operation
// before it raised.
TEST_F(GLRendererTest, NoOperationLeavesAGLError) {
  Make(true);
  const ConstRCPtr<Qv::LFont> font = Qv::LFont::FindOrCreate(u"DejaVu Sans", 12, 0);
  const ConstRCPtr<LBitmap> bitmap = MakeBitmap(8, 8);
  const RCPtr<LRenderContextInfo> offscreen = MakeContext({0, 0, 20, 10}, true);
  Qv::PolylineT<float> points;
  for (auto point : {Qv::PointT<float>{1, 1}, {30, 4}, {12, 30}}) points.points.AddItem(point);
  Qv::ColorRectListT<float> list;
  list.items.AddItem({{1, 1, 5, 5}, 0xFFFF0000});
  const RGBAColor black(0, 0, 0, 1);
  const struct {
    const char* what;
    std::function<void()> run;
  } operations[] = {
      {"SetClipRect", [&] { renderer_->SetClipRect({2, 2, 40, 40}); }},
      {"Translate", [&] { renderer_->Translate(1, 2); }},
      {"PushClip", [&] { renderer_->PushClip({4, 4, 30, 30}, {0, 0, 30, 30}, nullptr, true); }},
      {"PopClip", [&] { renderer_->PopClip(); }},
      {"SetViewport", [&] { renderer_->SetViewport(0, 0, kWidth, kHeight); }},
      {"DrawText", [&] { renderer_->DrawText(u"Ag", font, {2, 4}, black); }},
      {"MeasureText", [&] { renderer_->MeasureText(u"Ag", font, 0, 2); }},
      {"DrawRectOutline", [&] { renderer_->DrawRectOutline({2, 2, 10, 10}, black, 2); }},
      {"FillRect blended", [&] { renderer_->FillRect({2, 2, 10, 10}, black, true); }},
      {"FillRect unblended", [&] { renderer_->FillRect({2, 2, 10, 10}, black, false); }},
      {"DrawRect", [&] { renderer_->DrawRect({2, 2, 10, 10}, black, black, 1); }},
      {"DrawColorRectList", [&] { renderer_->DrawColorRectList(list, 1, 1, true); }},
      {"DrawLine", [&] { renderer_->DrawLine({0, 0}, {20, 20}, black, 1); }},
      {"DrawLineSegments", [&] { renderer_->DrawLineSegments(points, black, {0, 0}, {1, 1}, true); }},
      {"DrawPolyline", [&] { renderer_->DrawPolyline(points, black, {0, 0}, {1, 1}, true); }},
      {"DrawPolygon", [&] { renderer_->DrawPolygon(points, black, {0, 0}, {2, 1}, false); }},
      {"FillPolygon", [&] { renderer_->FillPolygon(points, black, {0, 0}, {1, 1}, true); }},
      {"DrawBitmap stretched", [&] { renderer_->DrawBitmap(bitmap, {0, 0, 20, 12}, LGLRenderer::Stretch); }},
      {"DrawBitmap tiled", [&] { renderer_->DrawBitmap(bitmap, {0, 0, 30, 30}, LGLRenderer::Tile); }},
      {"DrawBitmap fitted", [&] { renderer_->DrawBitmap(bitmap, {0, 0, 30, 10}, LGLRenderer::Fit); }},
      {"nested offscreen frame",
       [&] {
         renderer_->RenderStart(offscreen);
         renderer_->FillRect({0, 0, 20, 10}, black, true);
         renderer_->RenderFinish(offscreen);
       }},
      {"DrawRenderContext", [&] { renderer_->DrawRenderContext(offscreen, {3, 3}, {0, 0, 20, 10}); }},
      {"ScrollRenderContext", [&] { renderer_->ScrollRenderContext(offscreen, {2, 1}); }},
  };
  // A frame is open for every operation; errors left by StartFrame itself are caught first, so
  // they are not blamed on the first operation.
  StartFrame();
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "RenderStart";
  for (const auto& operation : operations) {
    operation.run();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << operation.what;
  }
  // Ends the window frame, then runs an offscreen frame on its own, which leaves the context
  // current until the test releases it.
  renderer_->RenderFinish(context_);
  renderer_->RenderStart(offscreen);
  renderer_->RenderFinish(offscreen);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "an offscreen frame";
  wglMakeCurrent(nullptr, nullptr);
}

// ---- the X11 back end

class GLRendererX11Test : public Platform::Win32::Testing::X11WindowTest {
 protected:
  // The answerer is made only when the X11 fixture runs at all, and it connects to that fixture's
  // display.
  void SetUp() override {
    X11WindowTest::SetUp();
    if (!IsSkipped()) answerer_.emplace(DisplayName());
  }
  // The answerer goes first, before the fixture's own teardown and while the display is still
  // there.
  void TearDown() override {
    answerer_.reset();
    Platform::Wgl::ResetReportedFormats();
    X11WindowTest::TearDown();
  }

 private:
  // A renderer that fails shows an error box: answered, the test fails instead of waiting.
  std::optional<Platform::Win32::Testing::X11MessageBoxAnswerer> answerer_;
};

// The box is shown in the X server and answered with IDOK; only after that does the constructor
// raise.
TEST_F(GLRendererX11Test, NoFormatShowsItsBoxInTheServerAndRaisesOnceItIsAnswered) {
  Platform::Wgl::SetReportedPixelFormats({Format(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL)});
  Platform::Win32::TakeMessageBoxes();
  HWND window = CreateWindowExW(0, u"QvTest", u"gl", WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr, nullptr, nullptr,
                                nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_THROW(LGLRenderer(nullptr, window), std::runtime_error);
  const std::vector<MessageBoxRecord> boxes = Platform::Win32::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"OpenGL Error");
  EXPECT_EQ(boxes[0].answer, IDOK);
  DestroyWindow(window);
}

TEST_F(GLRendererX11Test, FormatWithoutCopySwapsIsPresentedByCopyingToTheFrontBuffer) {
  // A double-buffered exchange format and an extension list naming only WGL_ARB_extensions_string
  // leave the renderer without a copy swap, as the asserts below require.
  Platform::Wgl::SetReportedPixelFormats({Format(0x225)});
  Platform::Wgl::SetReportedExtensions(std::string("WGL_ARB_extensions_string"));
  HWND window = CreateWindowExW(0, u"QvTest", u"gl", WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr, nullptr, nullptr,
                                nullptr);
  ASSERT_NE(window, nullptr);
  {
    const RCPtr<LGLRenderer> renderer(new LGLRenderer(nullptr, window));
    ASSERT_TRUE(renderer->IsDoubleBuffered());
    ASSERT_FALSE(renderer->IsSwapCopy());
    RCPtr<LRenderContextInfo> context;
    ASSERT_EQ(renderer->InitRenderContextInfo({0, 0, kWidth, kHeight}, window, false, context), 0);
    // The last frame is transparent black: the copy takes it as it is, not blended or alpha-tested
    // away over the frame before.
    for (const uint32_t color : {0xFF0000u, 0x00FF00u, 0u}) {
      SCOPED_TRACE(color);
      // Clears only: primitives drawn into a GLX window leave Mesa allocations the leak checker
      // reports at exit.
      renderer->RenderStart(context);
      if (color == 0) {
        renderer->FillRect({0, 0, kWidth, kHeight}, RGBAColor(1, 1, 1, 1), false);
      } else {
        // Clears the frame to the case's colour straight through GL, each channel taken from its
        // byte of the value.
        glClearColor(((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, (color & 0xFF) / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // The clear colour goes back to transparent black, which the renderer's unblended fills
        // rely on.
        glClearColor(0, 0, 0, 0);  // the renderer's, for its unblended fills
      }
      renderer->RenderFinish(context);
      // Mesa's software GLX shows its front buffer in the X window only on a swap, so the copy is
      // read back from the front buffer itself; the back buffer keeps the frame for the next one.
      HDC dc = GetDC(window);
      // RenderFinish released the context, so it is made current again on the window's device
      // context to read both buffers.
      ASSERT_TRUE(wglMakeCurrent(dc, renderer->GetRenderingContext()));
      // One 3072-pixel frame on the stack; only its first and last pixels are checked.
      uint32_t front[kWidth * kHeight] = {};
      uint32_t back = 0;
      glReadBuffer(GL_FRONT);
      glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, front);
      glReadBuffer(GL_BACK);
      glReadPixels(0, 0, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &back);
      wglMakeCurrent(nullptr, nullptr);
      ReleaseDC(window, dc);
      EXPECT_EQ(front[0] & 0xFFFFFF, color);
      EXPECT_EQ(front[kWidth * kHeight - 1] & 0xFFFFFF, color);
      EXPECT_EQ(back & 0xFFFFFF, color);
    }
  }
  DestroyWindow(window);
}

}  // namespace
}  // namespace QvTests
