/*
 * Tests the WGL layer: pixel-format choice and description against a configurable reported table,
 * setting a window's single pixel format, and creating, making current and deleting contexts. It
 * also covers swapping a headless frame into a window's pixel store, extension lookups through
 * wglGetProcAddress, and the on-demand loading of the GL libraries, including concurrent loads and
 * a missing library. The WglTest fixture records the counts of open GDI handles and rendering
 * contexts in SetUp, and TearDown expects both counts back, so each test must delete every context
 * it makes. GlLibrariesTest cases run without the fixture.
 */
#include "Platform/Wgl/Wgl.h"

#include "Platform/Wgl/GlLibraries.h"
#include "Platform/Wgl/Testing/GlTestWindow.h"
#include "Platform/Win32/Modules/Resources.h"
#include "Platform/Win32/Process/Error.h"
#include "Platform/Win32/Process/Testing/DebugOutputCapture.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

using Platform::Wgl::Testing::GlTestWindow;

// A 32-bit colour request with the given flags and pixel type, as ChoosePixelFormat and
// SetPixelFormat take it.
PIXELFORMATDESCRIPTOR Request(DWORD flags, BYTE pixelType = PFD_TYPE_RGBA) {
  PIXELFORMATDESCRIPTOR request{};
  request.nSize = sizeof request;
  request.nVersion = 1;
  request.dwFlags = flags;
  request.iPixelType = pixelType;
  request.cColorBits = 32;
  return request;
}

// Copies the first default format and replaces only its flags and pixel type, so the entries of a
// table differ only in what a case tests.
PIXELFORMATDESCRIPTOR Format(DWORD flags, BYTE pixelType = PFD_TYPE_RGBA) {
  PIXELFORMATDESCRIPTOR format = Platform::Wgl::DefaultPixelFormats()[0];
  format.dwFlags = flags;
  format.iPixelType = pixelType;
  return format;
}

constexpr DWORD WindowGl = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;

class WglTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gdiBefore_ = Platform::Win32::OpenGdiHandleCount();
    contextsBefore_ = Platform::Wgl::OpenContextCount();
  }
  void TearDown() override {
    // Resetting first keeps a table set by one test from reaching the next; device contexts are
    // released before their windows are destroyed, because ReleaseDC finds the window through
    // WindowFromDC.
    Platform::Wgl::ResetReportedFormats();
    for (HDC dc : dcs_) ReleaseDC(WindowFromDC(dc), dc);
    for (HWND window : windows_) DestroyWindow(window);
    EXPECT_EQ(Platform::Win32::OpenGdiHandleCount(), gdiBefore_) << "device contexts left open";
    EXPECT_EQ(Platform::Wgl::OpenContextCount(), contextsBefore_) << "rendering contexts left";
  }

  // An invisible window of the given size, whose window and device context TearDown releases.
  HDC WindowDc(int width = 8, int height = 8) {
    windows_.push_back(CreateWindowExW(0, u"KestrelTest", u"wgl", 0, 0, 0, width, height, nullptr, nullptr, nullptr,
                                       nullptr));
    dcs_.push_back(GetDC(windows_.back()));
    return dcs_.back();
  }

 private:
  std::vector<HWND> windows_;
  std::vector<HDC> dcs_;
  size_t gdiBefore_ = 0;
  size_t contextsBefore_ = 0;
};

// The first case expects format 1 from the defaults although that request asks for PFD_SWAP_COPY,
// which the third case shows is only a hint.
TEST_F(WglTest, ChoosePixelFormatTakesTheFirstFormatWithTheDecidingFlags) {
  const struct {
    const char* what;
    std::vector<PIXELFORMATDESCRIPTOR> table;
    PIXELFORMATDESCRIPTOR request;
    int expected;
  } cases[] = {
      {"renderer's request on the defaults", Platform::Wgl::DefaultPixelFormats(),
       Request(WindowGl | PFD_DOUBLEBUFFER | PFD_SWAP_COPY), 1},
      {"double buffer decides", {Format(WindowGl), Format(WindowGl | PFD_DOUBLEBUFFER)},
       Request(WindowGl | PFD_DOUBLEBUFFER), 2},
      {"swap copy is a hint", {Format(WindowGl | PFD_DOUBLEBUFFER | PFD_SWAP_EXCHANGE)},
       Request(WindowGl | PFD_DOUBLEBUFFER | PFD_SWAP_COPY), 1},
      {"generic and composition are hints",
       {Format(WindowGl | PFD_DOUBLEBUFFER | PFD_GENERIC_FORMAT | PFD_SUPPORT_COMPOSITION)},
       Request(WindowGl | PFD_DOUBLEBUFFER), 1},
      {"pixel type decides", {Format(WindowGl), Format(WindowGl, PFD_TYPE_COLORINDEX)},
       Request(WindowGl, PFD_TYPE_COLORINDEX), 2},
      {"no format fits", {Format(WindowGl)}, Request(WindowGl | PFD_DOUBLEBUFFER), 0},
  };
  HDC dc = WindowDc();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Platform::Wgl::SetReportedPixelFormats(c.table);
    EXPECT_EQ(ChoosePixelFormat(dc, &c.request), c.expected);
    if (c.expected == 0) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PIXEL_FORMAT));
    }
  }
  // After the reset the defaults apply again, and none of them reaches 32 depth bits.
  PIXELFORMATDESCRIPTOR deep = Request(WindowGl);
  deep.cDepthBits = 32;
  Platform::Wgl::ResetReportedFormats();
  EXPECT_EQ(ChoosePixelFormat(dc, &deep), 0) << "more depth bits than any format has";
}

TEST_F(WglTest, DescribePixelFormatReportsTheConfiguredTable) {
  HDC dc = WindowDc();
  const std::vector<PIXELFORMATDESCRIPTOR> table = {Format(WindowGl), Format(WindowGl | PFD_SUPPORT_COMPOSITION),
                                                    Format(WindowGl | PFD_GENERIC_FORMAT, PFD_TYPE_COLORINDEX)};
  Platform::Wgl::SetReportedPixelFormats(table);
  // A zero size with a null descriptor still returns the number of formats in the table.
  EXPECT_EQ(DescribePixelFormat(dc, 1, 0, nullptr), 3) << "the count without a descriptor";
  for (int index = 1; index <= 3; ++index) {
    SCOPED_TRACE(index);
    PIXELFORMATDESCRIPTOR described{};
    EXPECT_EQ(DescribePixelFormat(dc, index, sizeof described, &described), 3);
    // 40 is the size of PIXELFORMATDESCRIPTOR, which the call fills in whatever the table held.
    EXPECT_EQ(described.nSize, 40);
    EXPECT_EQ(described.dwFlags, table[index - 1].dwFlags);
    EXPECT_EQ(described.iPixelType, table[index - 1].iPixelType);
  }
  PIXELFORMATDESCRIPTOR described{};
  // Format numbers are 1-based, so 0 fails like 4, which lies past this table of three; an HDC
  // that was never made fails as well.
  EXPECT_EQ(DescribePixelFormat(dc, 4, sizeof described, &described), 0);
  EXPECT_EQ(DescribePixelFormat(dc, 0, sizeof described, &described), 0);
  EXPECT_EQ(DescribePixelFormat(reinterpret_cast<HDC>(0x1234), 1, sizeof described, &described), 0);
}

TEST_F(WglTest, WindowTakesOnePixelFormat) {
  HDC dc = WindowDc();
  const PIXELFORMATDESCRIPTOR request = Request(WindowGl);
  EXPECT_EQ(GetPixelFormat(dc), 0);
  // Format 0 is never valid; format 4 lies past the default table.
  EXPECT_FALSE(SetPixelFormat(dc, 0, &request));
  EXPECT_FALSE(SetPixelFormat(dc, 4, &request));
  EXPECT_TRUE(SetPixelFormat(dc, 2, &request));
  // Setting the format a window already has succeeds; a different one fails and leaves format 2.
  EXPECT_TRUE(SetPixelFormat(dc, 2, &request)) << "the same format again";
  EXPECT_FALSE(SetPixelFormat(dc, 1, &request));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PIXEL_FORMAT));
  EXPECT_EQ(GetPixelFormat(dc), 2);
  HDC memory = CreateCompatibleDC(nullptr);
  EXPECT_FALSE(SetPixelFormat(memory, 1, &request)) << "no window behind a memory device context";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  DeleteDC(memory);
}

TEST_F(WglTest, ContextNeedsThePixelFormatOfItsWindow) {
  HDC first = WindowDc();
  HDC second = WindowDc();
  // No context can be made before the window has a pixel format.
  EXPECT_EQ(wglCreateContext(first), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PIXEL_FORMAT));
  const PIXELFORMATDESCRIPTOR request = Request(WindowGl);
  ASSERT_TRUE(SetPixelFormat(first, 1, &request));
  ASSERT_TRUE(SetPixelFormat(second, 2, &request));
  HGLRC context = wglCreateContext(first);
  ASSERT_NE(context, nullptr);
  // `second` has format 2 and the context was made for format 1, so the switch fails and nothing
  // becomes current.
  EXPECT_FALSE(wglMakeCurrent(second, context)) << "another format";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PIXEL_FORMAT));
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  EXPECT_TRUE(wglMakeCurrent(first, context));
  EXPECT_EQ(wglGetCurrentContext(), context);
  EXPECT_EQ(wglGetCurrentDC(), first);
  EXPECT_TRUE(wglDeleteContext(context)) << "deleting the current context releases it";
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  EXPECT_FALSE(wglDeleteContext(context));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(wglMakeCurrent(first, context)) << "a stale handle";
}

// A system without one of the GL libraries, or with a library lacking an entry point: the load
// names what is missing and keeps nothing.
TEST(GlLibrariesTest, ALoadNamesTheMissingLibraryOrEntryPoint) {
  using Platform::Wgl::Detail::GlLibraryNames;
  // The system's names, read before any case can change them.
  const GlLibraryNames system = Platform::Wgl::Detail::GetGlLibraryNames();
  const struct {
    const char* label;
    GlLibraryNames names;
    bool loads;
    std::string errorStart;
  } cases[] = {
      {"the system's", system, true, ""},
      {"no GLU", {system.gl, "libKestrelNoSuchGLU.so.1", system.egl, system.glx}, false, "libKestrelNoSuchGLU.so.1: "},
      {"GL's library for EGL's", {system.gl, system.glu, system.gl, system.glx}, false, system.gl + ": no egl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string error;
    EXPECT_EQ(Platform::Wgl::Detail::LoadGlLibraries(c.names, error), c.loads);
    // rfind with position 0 tests for a prefix; the empty prefix of the first case always matches.
    EXPECT_EQ(error.rfind(c.errorStart, 0), 0u) << error;
    EXPECT_EQ(error.empty(), c.loads) << error;
  }
}

// Loads from several threads at once, of the system's libraries and of a set lacking GLU, are
// taken one at a time under the load's lock: each answers as it would alone.
TEST(GlLibrariesTest, LoadsFromSeveralThreadsAtOnceEachAnswerAsAlone) {
  using Platform::Wgl::Detail::GlLibraryNames;
  const GlLibraryNames system = Platform::Wgl::Detail::GetGlLibraryNames();
  const GlLibraryNames missing{system.gl, "libKestrelNoSuchGLU.so.1", system.egl, system.glx};
  constexpr int Threads = 8;
  constexpr int Loads = 20;
  std::latch start(Threads);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < Threads; ++thread) {
    threads.emplace_back([&, thread] {
      // The latch holds every thread until all eight arrive, so their loads overlap.
      start.arrive_and_wait();
      for (int load = 0; load < Loads; ++load) {
        // The parity of thread plus load alternates the two sets, so loads of both kinds run at
        // the same time on different threads.
        const bool useSystem = (thread + load) % 2 == 0;
        std::string error;
        const bool loaded = Platform::Wgl::Detail::LoadGlLibraries(useSystem ? system : missing, error);
        // A load of the system's names must succeed with an empty error; a load of the missing set
        // must fail with an error naming the missing GLU file.
        const bool expected = loaded == useSystem && error.empty() == useSystem &&
                              (useSystem || error.rfind("libKestrelNoSuchGLU.so.1: ", 0) == 0);
        if (!expected) wrong.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  std::string error;
  // The concurrent failures left the kept entry points alone, so the system's names still load.
  EXPECT_TRUE(Platform::Wgl::Detail::LoadGlLibraries(system, error)) << error;
}

// The libraries load with the first context: without one of them no context is made, and the
// debugger hears which; with them back a context is made.
TEST_F(WglTest, WithoutAGlLibraryNoContextIsMadeAndTheDebuggerHearsWhich) {
  using Platform::Wgl::Detail::GlLibraryNames;
  HDC dc = WindowDc();
  const PIXELFORMATDESCRIPTOR request = Request(WindowGl);
  ASSERT_TRUE(SetPixelFormat(dc, 1, &request));
  const GlLibraryNames system = Platform::Wgl::Detail::GetGlLibraryNames();
  // Restores the system's names when the test ends, even when an ASSERT returns early.
  struct Restore {
    const GlLibraryNames& names;
    ~Restore() { Platform::Wgl::Detail::SetGlLibraryNames(names); }
  } restore{system};
  Platform::Wgl::Detail::SetGlLibraryNames({system.gl, "libKestrelNoSuchGLU.so.1", system.egl, system.glx});
  {
    Platform::Win32::Testing::DebugOutputCapture debugger;
    EXPECT_EQ(wglCreateContext(dc), nullptr);
    // The failed load surfaces as ERROR_MOD_NOT_FOUND, with a single debug message that carries
    // the load's error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    const std::vector<std::string> texts = debugger.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("OpenGL is not available: libKestrelNoSuchGLU.so.1: ", 0), 0u) << texts[0];
  }
  Platform::Wgl::Detail::SetGlLibraryNames(system);
  // With the names restored, the libraries load and a context is made on the same window.
  HGLRC context = wglCreateContext(dc);
  ASSERT_NE(context, nullptr);
  EXPECT_TRUE(wglDeleteContext(context));
}

TEST_F(WglTest, MakeCurrentWithNullsReleasesTheContext) {
  GlTestWindow window(4, 4);
  ASSERT_TRUE(window.IsCurrent());
  EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  EXPECT_EQ(wglGetCurrentDC(), nullptr);
  // Releasing when nothing is current still succeeds.
  EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr)) << "nothing current: still success";
  EXPECT_TRUE(wglMakeCurrent(window.Dc(), window.Context()));
  EXPECT_TRUE(wglMakeCurrent(window.Dc(), nullptr)) << "a null context alone releases too";
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
}

// On a 16 by 8 window the pattern is red over x 0 to 7 and y 0 to 3, with blue elsewhere.
TEST_F(WglTest, HeadlessFrameIsDrawnReadBackAndSwappedIntoThePixelStore) {
  GlTestWindow window(16, 8);
  ASSERT_TRUE(window.IsCurrent());
  window.DrawQuarterPattern();
  const std::vector<uint32_t> frame = window.ReadFrame();
  // ReadFrame returns rows top down, so (0, 0) is the top-left pixel, in the red quarter.
  EXPECT_EQ(window.Pixel(frame, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(window.Pixel(frame, 15, 7), 0xFF0000FFu);

  const Platform::Win32::PixelStore* pixels = Platform::Win32::WindowPixels(window.Window());
  ASSERT_NE(pixels, nullptr);
  // The window's pixel store shows nothing of the frame until the swap.
  EXPECT_EQ(pixels->Pixel(0, 0), 0xFF000000u) << "nothing shown before the swap";
  ASSERT_TRUE(wglSwapLayerBuffers(window.Dc(), WGL_SWAP_MAIN_PLANE));
  const struct {
    LONG x, y;
    uint32_t colour;
  } cases[] = {{0, 0, 0xFFFF0000u}, {7, 3, 0xFFFF0000u}, {8, 3, 0xFF0000FFu}, {7, 4, 0xFF0000FFu}, {15, 7, 0xFF0000FFu}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(pixels->Pixel(c.x, c.y), c.colour);
  }
}

TEST_F(WglTest, SwapCopiesOpaquePixelsAndKeepsTheFrame) {
  GlTestWindow window(4, 4);
  ASSERT_TRUE(window.IsCurrent());
  // Clearing with alpha 0 shows what the swap does with alpha.
  glClearColor(0, 1, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(wglSwapLayerBuffers(window.Dc(), WGL_SWAP_MAIN_PLANE));
  // The pixel store gets the colour with alpha forced to 0xFF, while the frame read back after the
  // swap still holds alpha 0.
  EXPECT_EQ(Platform::Win32::WindowPixels(window.Window())->Pixel(2, 2), 0xFF00FF00u);
  EXPECT_EQ(window.Pixel(window.ReadFrame(), 2, 2), 0x0000FF00u) << "the frame keeps its content after a swap";
}

TEST_F(WglTest, SwapRefusesOtherPlanesAndWindowsNotDrawnByThisThread) {
  GlTestWindow window(4, 4);
  HDC other = WindowDc();
  const PIXELFORMATDESCRIPTOR request = Request(WindowGl);
  ASSERT_TRUE(SetPixelFormat(other, 1, &request));
  // Plane 0 is not the main plane, so the swap is refused as an invalid parameter.
  EXPECT_FALSE(wglSwapLayerBuffers(window.Dc(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // `other` has a pixel format, but the current context draws to `window`.
  EXPECT_FALSE(wglSwapLayerBuffers(other, WGL_SWAP_MAIN_PLANE)) << "the current context draws elsewhere";
  wglMakeCurrent(nullptr, nullptr);
  EXPECT_FALSE(wglSwapLayerBuffers(window.Dc(), WGL_SWAP_MAIN_PLANE)) << "no current context";
  HDC noFormat = WindowDc();
  // A window without a pixel format fails with ERROR_INVALID_PIXEL_FORMAT.
  EXPECT_FALSE(wglSwapLayerBuffers(noFormat, WGL_SWAP_MAIN_PLANE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PIXEL_FORMAT));
}

TEST_F(WglTest, ProcAddressesFollowTheConfiguredExtensions) {
  // Without a current context no extension function is given out.
  EXPECT_EQ(wglGetProcAddress("wglGetExtensionsStringARB"), nullptr) << "no current context";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  GlTestWindow window(4, 4);
  ASSERT_TRUE(window.IsCurrent());
  const struct {
    const char* what;
    std::optional<std::string> extensions;
    bool hasString;
    bool hasChoose;
  } cases[] = {
      {"defaults", std::string("WGL_ARB_extensions_string WGL_ARB_pixel_format"), true, true},
      {"first name", std::string("WGL_ARB_pixel_format WGL_EXT_swap_control"), true, true},
      {"only name", std::string("WGL_ARB_pixel_format"), true, true},
      {"tail of a longer name", std::string("WGL_ARB_extensions_string XWGL_ARB_pixel_format"), true, false},
      {"head of a longer name", std::string("WGL_ARB_pixel_format_float WGL_EXT_x"), true, false},
      {"empty", std::string(), true, false},
      {"no extension string", std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Platform::Wgl::SetReportedExtensions(c.extensions);
    const auto getString = reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGARBPROC>(
        reinterpret_cast<void (*)()>(wglGetProcAddress("wglGetExtensionsStringARB")));
    EXPECT_EQ(getString != nullptr, c.hasString);
    if (getString != nullptr) {
      // The string function returns exactly the configured extensions.
      EXPECT_EQ(std::string(getString(window.Dc())), *c.extensions);
    }
    EXPECT_EQ(wglGetProcAddress("wglChoosePixelFormatARB") != nullptr, c.hasChoose);
  }
  EXPECT_EQ(wglGetProcAddress("glClear"), nullptr) << "GL is linked, not looked up";
}

TEST_F(WglTest, ChoosePixelFormatARBMatchesTheRenderersAttributes) {
  GlTestWindow window(4, 4);
  ASSERT_TRUE(window.IsCurrent());
  const auto choose = reinterpret_cast<PFNWGLCHOOSEPIXELFORMATARBPROC>(
      reinterpret_cast<void (*)()>(wglGetProcAddress("wglChoosePixelFormatARB")));
  ASSERT_NE(choose, nullptr);
  // Fourteen single-buffered window formats; only the entries replaced below are double-buffered,
  // so formats 3, 6, 10 and 14 are the candidates.
  std::vector<PIXELFORMATDESCRIPTOR> table(14, Format(WindowGl));
  table[2] = Format(WindowGl | PFD_DOUBLEBUFFER | PFD_SWAP_EXCHANGE);
  table[5] = Format(WindowGl | PFD_DOUBLEBUFFER | PFD_SWAP_COPY | PFD_SUPPORT_COMPOSITION);
  table[13] = Format(0x8465);
  table[9] = Format(WindowGl | PFD_DOUBLEBUFFER | PFD_SWAP_COPY, PFD_TYPE_COLORINDEX);
  Platform::Wgl::SetReportedPixelFormats(table);
  const int attributes[] = {WGL_DRAW_TO_WINDOW_ARB, 1, WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_ARB, WGL_DOUBLE_BUFFER_ARB, 1,
                            WGL_SWAP_METHOD_ARB, WGL_SWAP_COPY_ARB, 0, 0};
  const FLOAT none[] = {0, 0};
  int formats[64] = {};
  UINT count = 0;
  ASSERT_TRUE(choose(window.Dc(), attributes, none, 64, formats, &count));
  // Format 3 swaps by exchange and format 10 is colour-index, so only 6 and 14 match the copy swap
  // and RGBA type asked for.
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(formats[0], 6);
  EXPECT_EQ(formats[1], 14);
  // With room for one format the count is cut to one.
  ASSERT_TRUE(choose(window.Dc(), attributes, nullptr, 1, formats, &count));
  EXPECT_EQ(count, 1u) << "no more than room for";
  const int accelerated[] = {WGL_ACCELERATION_ARB, WGL_FULL_ACCELERATION_ARB, WGL_DOUBLE_BUFFER_ARB, 1, 0, 0};
  ASSERT_TRUE(choose(window.Dc(), accelerated, nullptr, 64, formats, &count));
  EXPECT_EQ(count, 3u) << "formats 3, 6 and 10; 14 is generic";
  const int unknown[] = {0x7777, 1, 0, 0};
  // An attribute the function does not know makes the whole call fail with
  // ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(choose(window.Dc(), unknown, nullptr, 64, formats, &count));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(WglTest, ContextSwitchesBetweenWindowsOfItsFormat) {
  GlTestWindow window(4, 4);
  HDC other = WindowDc(2, 2);
  const PIXELFORMATDESCRIPTOR request = Request(WindowGl);
  ASSERT_TRUE(SetPixelFormat(other, 1, &request));
  // The context was made for `window`; it may be made current on `other` because both windows have
  // the same pixel format.
  ASSERT_TRUE(wglMakeCurrent(other, window.Context()));
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(wglSwapLayerBuffers(other, WGL_SWAP_MAIN_PLANE));
  // The white clear reached `other`'s own pixel store, so the context now draws there.
  EXPECT_EQ(Platform::Win32::WindowPixels(WindowFromDC(other))->Pixel(1, 1), 0xFFFFFFFFu);
}

}  // namespace
