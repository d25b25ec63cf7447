/*
 * Makes the two native GL context kinds behind GlContext and moves finished frames into a window's
 * pixel store. Headless windows share one process-wide surfaceless EGL display, which gives each
 * window a pbuffer on first MakeCurrent and drops the pbuffers of windows that no longer exist.
 * X11 windows get a GLX context for a framebuffer configuration that matches the window's visual.
 * Both presentation paths read the frame of the context current on the calling thread with
 * glReadPixels into the pixel store, and the X11 path does so from the back buffer just before
 * glXSwapBuffers. A context must therefore be current before a frame is presented.
 */
#include "Platform/Wgl/GlBackEnds.h"

#include "Platform/Wgl/GlLibraries.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace Platform::Wgl::Detail {

namespace {

// The one surfaceless EGL display of the process with its configuration, and the pbuffer that is
// each headless window's drawable. Made on first use, kept until the process ends.
struct EglDisplay {
  // width and height are the pixel store's size when the pbuffer was made, taken before the clamp
  // to at least 1.
  struct Drawable {
    EGLSurface surface;
    LONG width;
    LONG height;
  };

  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  std::map<HWND, Drawable> drawables;

  static EglDisplay* Get() {
    // The static is initialised once, on the first call. If Open fails it stays null, and later
    // calls get null without another attempt.
    static EglDisplay* instance = Open();
    return instance;
  }

  static EglDisplay* Open() {
    // The platform-display call is an extension entry point, so it is looked up at run time;
    // without it there is no display.
    const auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) return nullptr;
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return nullptr;
    const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                 EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                 EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // Takes only the first matching configuration; a count of 0 means none fits.
    if (!eglChooseConfig(display, attributes, &config, 1, &count) || count < 1) return nullptr;
    return new EglDisplay{display, config, {}};
  }

  // The window's pbuffer, made at the window's size on first use. Pbuffers of destroyed windows
  // are let go on the way.
  EGLSurface SurfaceOf(HWND window) {
    // Each lookup sweeps the whole map. erase returns the next entry, so the walk stays valid
    // while it removes windows that IsWindow no longer knows.
    for (auto at = drawables.begin(); at != drawables.end();) {
      if (IsWindow(at->first)) {
        ++at;
        continue;
      }
      eglDestroySurface(display, at->second.surface);
      at = drawables.erase(at);
    }
    const auto found = drawables.find(window);
    if (found != drawables.end()) return found->second.surface;
    const Win32::PixelStore* pixels = Win32::WindowPixels(window);
    if (pixels == nullptr) return EGL_NO_SURFACE;
    // A window of no pixels still gets a drawable; nothing of it is ever shown.
    const EGLint size[] = {EGL_WIDTH, std::max<EGLint>(pixels->Width(), 1), EGL_HEIGHT,
                           std::max<EGLint>(pixels->Height(), 1), EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, size);
    if (surface == EGL_NO_SURFACE) return EGL_NO_SURFACE;
    drawables[window] = {surface, pixels->Width(), pixels->Height()};
    return surface;
  }
};

class EglContext : public GlContext {
 public:
  EglContext(EglDisplay& egl, EGLContext context) : egl_(egl), context_(context) {}
  ~EglContext() override { eglDestroyContext(egl_.display, context_); }

  Win32::WindowBackEnd BackEnd() const override { return Win32::WindowBackEnd::Headless; }

  bool MakeCurrent(HWND window) override {
    EGLSurface surface = egl_.SurfaceOf(window);
    if (surface == EGL_NO_SURFACE) return false;
    // EGL's bound API is per thread, so OpenGL is bound on the calling thread before its context
    // is made current.
    eglBindAPI(EGL_OPENGL_API);
    // Draw and read are the same pbuffer, so glReadPixels in CopyFrameToPixelStore reads what was
    // drawn.
    return eglMakeCurrent(egl_.display, surface, surface, context_) == EGL_TRUE;
  }

  void Release() override { eglMakeCurrent(egl_.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }

 private:
  EglDisplay& egl_;
  EGLContext context_;
};

class GlxContext : public GlContext {
 public:
  GlxContext(Display* display, GLXContext context) : display_(display), context_(context) {}
  ~GlxContext() override { glXDestroyContext(display_, context_); }

  Win32::WindowBackEnd BackEnd() const override { return Win32::WindowBackEnd::X11; }

  bool MakeCurrent(HWND window) override {
    Display* display = nullptr;
    unsigned long xWindow = 0;
    // A window on a different X display from the context's is refused, since the context belongs
    // to its own display.
    if (!Win32::X11WindowOf(window, &display, &xWindow) || display != display_) return false;
    return glXMakeCurrent(display_, xWindow, context_) == True;
  }

  void Release() override { glXMakeCurrent(display_, None, nullptr); }

 private:
  Display* display_;
  GLXContext context_;
};

}  // namespace

namespace {

// The frame is read through the current context, rows bottom up as GL counts them, into the
// window's rows top down; the pixel store keeps its pixels opaque.
bool CopyFrameToPixelStore(HWND window) {
  Win32::PixelStore* pixels = Win32::WindowPixels(window);
  if (pixels == nullptr) return false;
  const LONG width = pixels->Width();
  const LONG height = pixels->Height();
  if (width == 0 || height == 0) return true;
  // The size is width times height, computed in size_t: 640 by 480 gives 307200 four-byte pixels.
  std::vector<uint32_t> frame(static_cast<size_t>(width) * static_cast<size_t>(height));
  // The pack state is saved and set so that rows come tightly packed at 4 bytes per pixel, then
  // restored for the caller's GL code.
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  // BGRA bytes read into a uint32 put alpha in the top byte on a little-endian host, and the OR
  // below forces that byte to 0xFF.
  glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, frame.data());
  glPopClientAttrib();
  for (LONG y = 0; y < height; ++y) {
    // GL row 0 is the bottom: with height 480, window row 0 takes GL row 479 and window row 479
    // takes GL row 0.
    const uint32_t* source = frame.data() + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width);
    uint32_t* row = pixels->Row(y);
    for (LONG x = 0; x < width; ++x) row[x] = source[x] | 0xFF000000u;
  }
  return true;
}

}  // namespace

bool PresentHeadlessFrame(HWND window) {
  // pixels is fetched first but only read after CopyFrameToPixelStore succeeded, and that call
  // fails for a null store.
  const Win32::PixelStore* pixels = Win32::WindowPixels(window);
  if (!CopyFrameToPixelStore(window)) return false;
  // An empty window is done once copied; otherwise the whole window rectangle is reported as
  // changed.
  return pixels->Width() == 0 || pixels->Height() == 0 ||
         Win32::WindowPixelsChanged(window, RECT{0, 0, pixels->Width(), pixels->Height()});
}

bool SwapX11Buffers(HWND window, bool drawnHere) {
  Display* display = nullptr;
  unsigned long xWindow = 0;
  if (!Win32::X11WindowOf(window, &display, &xWindow)) return false;
  // A window may be swapped before any context was made, which loads GLX.
  std::string missing;
  if (!LoadGlLibraries(GetGlLibraryNames(), missing)) return false;
  // The server asks the window for exposed parts from its pixel store, which must hold the frame
  // shown, or an exposure would put an old picture over it.
  if (drawnHere) {
    // The frame is read from the back buffer before the swap, because the back buffer's contents
    // are undefined after glXSwapBuffers. The push keeps the caller's read buffer.
    glPushAttrib(GL_PIXEL_MODE_BIT);
    glReadBuffer(GL_BACK);
    CopyFrameToPixelStore(window);
    glPopAttrib();
  }
  glXSwapBuffers(display, xWindow);
  // Waits until the server has handled every request sent so far, the swap included.
  XSync(display, False);
  return true;
}

bool IsX11Window(HWND window) {
  Display* display = nullptr;
  unsigned long xWindow = 0;
  return Win32::X11WindowOf(window, &display, &xWindow);
}

std::unique_ptr<GlContext> CreateEglContext() {
  EglDisplay* egl = EglDisplay::Get();
  if (egl == nullptr) return nullptr;
  // Binding OpenGL on this thread makes eglCreateContext create a desktop GL context.
  eglBindAPI(EGL_OPENGL_API);
  EGLContext context = eglCreateContext(egl->display, egl->config, EGL_NO_CONTEXT, nullptr);
  if (context == EGL_NO_CONTEXT) return nullptr;
  return std::make_unique<EglContext>(*egl, context);
}

std::unique_ptr<GlContext> CreateGlxContext(HWND window) {
  Display* display = nullptr;
  unsigned long xWindow = 0;
  if (!Win32::X11WindowOf(window, &display, &xWindow)) return nullptr;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, xWindow, &attributes)) return nullptr;
  const VisualID visual = XVisualIDFromVisual(attributes.visual);
  const int wanted[] = {GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DOUBLEBUFFER, True,
                        GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_DEPTH_SIZE, 24,
                        GLX_STENCIL_SIZE, 8, None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(display, XScreenNumberOfScreen(attributes.screen), wanted, &count);
  GLXFBConfig chosen = nullptr;
  // Takes the first configuration whose visual is the window's own, so the context can draw into
  // that window.
  for (int i = 0; i < count && chosen == nullptr; ++i) {
    int id = 0;
    if (glXGetFBConfigAttrib(display, configs[i], GLX_VISUAL_ID, &id) == Success && static_cast<VisualID>(id) == visual) {
      chosen = configs[i];
    }
  }
  // The array is freed whether or not a match was found; chosen is a config handle copied out of
  // it.
  if (configs != nullptr) XFree(configs);
  if (chosen == nullptr) return nullptr;
  GLXContext context = glXCreateNewContext(display, chosen, GLX_RGBA_TYPE, nullptr, True);
  if (context == nullptr) return nullptr;
  return std::make_unique<GlxContext>(display, context);
}

}  // namespace Platform::Wgl::Detail
