#include "Device/QvFramework/Renderer/OpenGL/GLRenderer.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/Renderer/OpenGL/GLDeferredDeletion.h"
#include "Device/QvFramework/Renderer/OpenGL/GLErrors.h"
#include "Device/QvFramework/Renderer/OpenGL/GLPolygon.h"
#include "Device/QvFramework/Renderer/OpenGL/GLTextureImage.h"
#include "Device/QvFramework/Renderer/PixelConversion.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Platform/Win32/Windows/MessageBoxes.h"
#include "Platform/Win32/Process/SystemMessages.h"
#include "Platform/Win32/Objects/Time.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace Qv {

namespace {

using String = LGLRenderer::String;

// Uses the application's string table when there is an application that has one, and the
// framework's own table otherwise; an id the table lacks gives an empty string.
String LookupText(const WCHAR* id) {
  const LFrameworkApp* application = GetFrameworkApp();
  const ConstRCPtr<LStringTable> table =
      application != nullptr && application->GetStringTable() != nullptr ? application->GetStringTable()
                                                                          : GetFrameworkStringTable();
  String text;
  if (!table->GetString(id, &text)) return String();
  return text;
}

// The box of a formatted message: the format of the id with the driver advice appended, filled with
// the error code and the system's text of it.
void ShowFormattedErrorBox(const WCHAR* id, DWORD code) {
  LPWSTR system = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and writes its pointer into
  // system, hence the cast of its address; if the call fails, system stays null and %s is filled
  // with an empty string.
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code, 0x400,
                 reinterpret_cast<LPWSTR>(&system), 0, nullptr);
  String format = LookupText(id);
  format += LookupText(u"GL_ERROR_UPDATE_DRIVER");
  const String text =
      LGLRenderer::FormatErrorText(format, static_cast<LONG>(code), system != nullptr ? String(system) : String());
  const String caption = LookupText(u"GL_ERROR_CAPTION");
  // The box is modal and has no owner, so the calling thread waits here until it is dismissed.
  MessageBoxW(nullptr, text.GetCString(), caption.GetCString(), MB_OK);
  // A buffer allocated by FormatMessageW is freed with LocalFree, and only after the box no longer
  // needs it.
  if (system != nullptr) LocalFree(system);
}

// A WGL extension function by name; null when the GL does not have it.
template <class Function>
Function GetProcedure(const char* name) {
  // wglGetProcAddress only answers while a context is current, which is why the constructor makes
  // the probe context current before it asks for extensions.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(wglGetProcAddress(name)));
}

// The four corners clockwise from the top left, in double: the sums may pass 32 bits.
void RectCorners(const RectT<LONG>& rect) {
  const double x = rect.x;
  const double y = rect.y;
  const double right = x + rect.width;
  const double bottom = y + rect.height;
  // Clockwise on screen, because the projection set in SetViewport puts y downwards; the order
  // suits both a quad and a line strip.
  glVertex2d(x, y);
  glVertex2d(right, y);
  glVertex2d(right, bottom);
  glVertex2d(x, bottom);
}

// Room for the formats wglChoosePixelFormatARB may list; only the first is ever used.
constexpr int MaxChosenFormats = 64;

}  // namespace

// presentDC always comes from drawWindow, which InitRenderContextInfo sets to the window or, when
// there is none, to the renderer's window; deviceContext is set only when a window is given.
LGLRenderContextInfo::LGLRenderContextInfo(const RectT<LONG>& viewport, HWND window, bool offscreen, HWND drawWindow)
    : LRenderContextInfo(viewport, window, offscreen), m_drawWindow(drawWindow) {
  if (window != nullptr) {
    m_baseDC = GetDC(window);
    deviceContext = m_baseDC;
  }
  presentDC = GetDC(drawWindow);
}

LGLRenderContextInfo::~LGLRenderContextInfo() {
  if (m_texture != 0 || m_framebuffer != 0) {
    // The objects belong to the rendering context that made them; another may be current here.
    const HDC previousDC = wglGetCurrentDC();
    const HGLRC previous = wglGetCurrentContext();
    // When the making context is already current, the objects are deleted at once; otherwise that
    // context is made current on presentDC first, and if this fails, nothing is deleted.
    if (previous == m_textureContext || wglMakeCurrent(presentDC, m_textureContext)) {
      if (m_texture != 0) glDeleteTextures(1, &m_texture);
      if (m_framebuffer != 0) glDeleteFramebuffers(1, &m_framebuffer);
      if (m_colorBuffer != 0) glDeleteRenderbuffers(1, &m_colorBuffer);
    }
    // Gives the thread back whatever was current before, including no context at all.
    if (previous != m_textureContext) wglMakeCurrent(previousDC, previous);
  }
  // Each DC is released against the window it was taken from, the present DC against drawWindow.
  if (presentDC != nullptr) ReleaseDC(m_drawWindow, presentDC);
  if (m_baseDC != nullptr) ReleaseDC(window, m_baseDC);
}

// The limits come from GL_MAX_VIEWPORT_DIMS in InitRenderContextInfo and keep their initial values
// when the context could not be made current there.
void LGLRenderContextInfo::GetMaxViewportSize(LONG& width, LONG& height) const {
  width = maxViewportWidth;
  height = maxViewportHeight;
}

bool LGLRenderContextInfo::MakeCurrent(HGLRC context) {
  if (wglMakeCurrent(presentDC, context)) return true;
  // Read before the message box is shown, since the box's own calls may change the last error.
  const DWORD code = GetLastError();
  // One box per context: a window that cannot be drawn into fails every frame.
  if (!m_makeCurrentReported) ShowFormattedErrorBox(u"GL_ERROR_MESSAGE_MAKE_CONTEXT_CURRENT", code);
  // Set after every failure, so only the first failure of this info shows a box and later frames
  // fail without one.
  m_makeCurrentReported = true;
  return false;
}

void LGLRenderContextInfo::CaptureFrame(HGLRC context) {
  // The texture is made on the first capture, and its context is remembered so the destructor can
  // delete it in the same context.
  if (m_texture == 0) {
    glGenTextures(1, &m_texture);
    m_textureContext = context;
  }
  glBindTexture(GL_TEXTURE_2D, m_texture);
  // Nearest filtering and edge clamping let DrawRenderContext and ScrollRenderContext sample the
  // pixels one to one, with no blur or wrap at the edges.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Copies the viewport's pixels from the bound framebuffer into the texture, which therefore
  // always has the viewport's size; a zero width or height becomes 1 so the copy stays a valid
  // texture.
  glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, viewport.x, viewport.y, std::max<LONG>(viewport.width, 1),
                   std::max<LONG>(viewport.height, 1), 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  ReadAwayGLErrors();
}

// An onscreen info draws to the window's default framebuffer; an offscreen one draws to its own
// framebuffer, made with its colour renderbuffer on first use.
void LGLRenderContextInfo::BindDrawable(HGLRC context) {
  if (!offscreen) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return;
  }
  // The renderbuffer must reach the viewport's far corner, not just hold its size: a viewport {10,
  // 20, 300, 200} needs at least 310 × 220.
  const LONG width = std::max<LONG>(1, viewport.x + viewport.width);
  const LONG height = std::max<LONG>(1, viewport.y + viewport.height);
  if (m_framebuffer == 0) {
    m_textureContext = context;
    glGenFramebuffers(1, &m_framebuffer);
    glGenRenderbuffers(1, &m_colorBuffer);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
  // Storage only grows, in each dimension on its own: after 310 × 220, a need of 400 × 100
  // reallocates to 400 × 220, and a smaller need reuses the current buffer.
  if (width > m_drawableWidth || height > m_drawableHeight) {
    m_drawableWidth = std::max(width, m_drawableWidth);
    m_drawableHeight = std::max(height, m_drawableHeight);
    glBindRenderbuffer(GL_RENDERBUFFER, m_colorBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, m_drawableWidth, m_drawableHeight);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // New storage has undefined contents, hence the clear that follows; pushing the scissor and
    // colour-buffer bits gives the frame back its scissor test and clear colour.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colorBuffer);
    // A new surface starts transparent, as the GDI+ renderer's do.
    glPushAttrib(GL_SCISSOR_BIT | GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glPopAttrib();
  }
  ReadAwayGLErrors();
}

// Holds the renderer window's DC for the renderer's whole life; the constructor chooses pixel
// formats against it.
LGLRenderer::WindowDC::WindowDC(HWND window) : window(window), dc(GetDC(window)) {}

LGLRenderer::WindowDC::~WindowDC() {
  if (dc != nullptr) ReleaseDC(window, dc);
}

void LGLRenderer::RenderingContext::Reset(HGLRC replacement) {
  if (handle != nullptr) {
    // Made not current first, so the thread is not left holding a deleted context.
    if (wglGetCurrentContext() == handle) wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(handle);
    // The deferred-deletion queue is told of the handle only after the context is gone.
    GLDeferredDeletion::Forget(handle);
  }
  handle = replacement;
}

DWORD LGLRenderer::Now() {
  const LFrameworkApp* application = GetFrameworkApp();
  // The application's clock when there is an application, otherwise the system's; either counts
  // milliseconds in a DWORD that wraps.
  return application != nullptr ? application->GetTimeMilliseconds() : timeGetTime();
}

// Fills the first %d with the decimal code and the first %s with the message; later ones and any
// other % are copied as they are. Substituted text is not scanned again, so a %d inside the
// message stays literal. Example: "Error %d: %s (%d)" with code -5 and message "x" gives "Error
// -5: x (%d)".
String LGLRenderer::FormatErrorText(const String& format, LONG code, const String& message) {
  std::u16string text;
  const WCHAR* units = format.GetCString();
  const ULONG n = format.GetLength();
  bool codeDone = false;
  bool messageDone = false;
  for (ULONG i = 0; i < n; ++i) {
    if (units[i] == u'%' && i + 1 < n && units[i + 1] == u'd' && !codeDone) {
      for (const char digit : std::to_string(code)) text.push_back(static_cast<char16_t>(digit));
      codeDone = true;
      ++i;
    } else if (units[i] == u'%' && i + 1 < n && units[i + 1] == u's' && !messageDone) {
      text.append(message.GetCString(), message.GetLength());
      messageDone = true;
      ++i;
    } else {
      text.push_back(units[i]);
    }
  }
  // Keeps at most ErrorTextBuffer - 1 units, leaving room for a terminator.
  if (text.size() >= ErrorTextBuffer) {
    text.resize(ErrorTextBuffer - 1);
    // Half of a surrogate pair is no character.
    if (text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
  }
  return String(text.c_str());
}

bool LGLRenderer::IsExtensionSupported(HDC dc, const char* name) {
  const std::string wanted = name != nullptr ? name : "";
  // The extension list is separated by spaces, so an empty name or one with a space could match
  // across two names; both are refused.
  if (wanted.empty() || wanted.find(' ') != std::string::npos) return false;
  const auto getExtensions = GetProcedure<PFNWGLGETEXTENSIONSSTRINGARBPROC>("wglGetExtensionsStringARB");
  if (getExtensions == nullptr) {
    ShowFormattedErrorBox(u"GL_ERROR_MESSAGE_GET_PROC_ADDRESS", GetLastError());
    return false;
  }
  const char* reported = getExtensions(dc);
  const std::string extensions = reported != nullptr ? reported : "";
  // Every occurrence is tried until one stands as a whole word: looking for WGL_ARB_pixel_format
  // in "WGL_ARB_pixel_format_float WGL_ARB_pixel_format", the first match is followed by "_" and
  // is skipped, and the second follows a space and ends the string, so it counts.
  for (size_t at = extensions.find(wanted); at != std::string::npos; at = extensions.find(wanted, at + 1)) {
    const size_t end = at + wanted.size();
    if ((at == 0 || extensions[at - 1] == ' ') && (end == extensions.size() || extensions[end] == ' ')) return true;
  }
  return false;
}

LGLRenderer::LGLRenderer(const RCPtr<LFontRenderer>& fontRenderer, HWND window)
    : m_fontRenderer(fontRenderer), m_window(window), m_lastPurge(Now()), m_windowDC(window) {
  // Looked up once and kept for the error boxes of this constructor and of InitRenderContextInfo.
  m_caption = LookupText(u"GL_ERROR_CAPTION");
  m_driverAdvice = LookupText(u"GL_ERROR_UPDATE_DRIVER");
  const auto errorBox = [this](const WCHAR* id) {
    String text = LookupText(id);
    text += m_driverAdvice;
    MessageBoxW(nullptr, text.GetCString(), m_caption.GetCString(), MB_ICONWARNING);
  };

  PIXELFORMATDESCRIPTOR request{};
  request.nSize = sizeof request;
  request.nVersion = 1;
  // Double buffering is asked for only if m_doubleBuffered is already set when the constructor
  // runs; what the format really has is read back below.
  request.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SWAP_COPY | (m_doubleBuffered ? PFD_DOUBLEBUFFER : 0);
  request.iPixelType = PFD_TYPE_RGBA;
  request.cColorBits = 32;
  m_pixelFormat = ChoosePixelFormat(m_windowDC.dc, &request);
  if (m_pixelFormat == 0) {
    errorBox(u"GL_ERROR_MESSAGE_CHOOSE_PIXEL_FORMAT");
    ThrowRuntimeError(QV_FAILURE_TEXT("Runtime Error : Qv::LGLRenderer::LGLRenderer"));
  }

  // A window's pixel format can be set only once, so the first format goes on this 1×1 popup,
  // which is never shown, and the renderer's window stays free for the format chosen through the
  // ARB extension. Its destructor runs on every way out of the constructor, including the throws.
  struct ProbeWindow {
    ProbeWindow()
        : window(CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_BORDER | WS_SYSMENU, 0, 0, 1, 1, nullptr, nullptr,
                                 nullptr, nullptr)) {}
    ~ProbeWindow() {
      // The context is released before the probe's DC and window go; it stays valid and is later
      // used on DCs with the same format.
      wglMakeCurrent(nullptr, nullptr);
      if (dc != nullptr) ReleaseDC(window, dc);
      if (window != nullptr) DestroyWindow(window);
    }
    HWND window;
    HDC dc = nullptr;
  } probe;
  if (probe.window == nullptr) ThrowRuntimeError(QV_FAILURE_TEXT("Runtime Error : Qv::LGLRenderer::LGLRenderer"));
  probe.dc = GetDC(probe.window);
  if (!SetPixelFormat(probe.dc, m_pixelFormat, &request)) {
    errorBox(u"GL_ERROR_MESSAGE_SET_PIXEL_FORMAT");
    ThrowRuntimeError(QV_FAILURE_TEXT("Runtime Error : Qv::LGLRenderer::LGLRenderer"));
  }
  m_context.Reset(wglCreateContext(probe.dc));
  if (m_context.handle == nullptr) {
    errorBox(u"GL_ERROR_MESSAGE_CREATE_CONTEXT");
    ThrowRuntimeError(QV_FAILURE_TEXT("Runtime Error : Qv::LGLRenderer::LGLRenderer"));
  }
  // The flags are taken from the format as described, not from the request, because
  // ChoosePixelFormat returns only the closest match.
  DescribePixelFormat(probe.dc, m_pixelFormat, sizeof m_descriptor, &m_descriptor);
  m_doubleBuffered = (m_descriptor.dwFlags & PFD_DOUBLEBUFFER) != 0;
  // A format that supports composition is not counted as swap copy, so Present copies the back
  // buffer itself rather than rely on the swap.
  m_swapCopy = (m_descriptor.dwFlags & PFD_SWAP_COPY) != 0 && (m_descriptor.dwFlags & PFD_SUPPORT_COMPOSITION) == 0;
  // Made current so the extension queries below can reach wglGetProcAddress.
  wglMakeCurrent(probe.dc, m_context.handle);

  // The ARB search runs only when the first format lacks double buffering or swap copy.
  if ((!m_doubleBuffered || !m_swapCopy) && IsExtensionSupported(probe.dc, "WGL_ARB_pixel_format")) {
    const auto choose = GetProcedure<PFNWGLCHOOSEPIXELFORMATARBPROC>("wglChoosePixelFormatARB");
    if (choose != nullptr) {
      // Pairs of attribute and value, ended by a zero pair: a window-capable RGBA format with
      // double buffering that swaps by copying.
      const int attributes[] = {WGL_DRAW_TO_WINDOW_ARB, 1, WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_ARB,
                                WGL_DOUBLE_BUFFER_ARB,  1, WGL_SWAP_METHOD_ARB, WGL_SWAP_COPY_ARB,
                                0,                      0};
      int formats[MaxChosenFormats] = {};
      UINT count = 0;
      if (choose(m_windowDC.dc, attributes, nullptr, MaxChosenFormats, formats, &count) && count > 0) {
        PIXELFORMATDESCRIPTOR chosen{};
        DescribePixelFormat(m_windowDC.dc, formats[0], sizeof chosen, &chosen);
        DWORD flags = chosen.dwFlags;
        // Format 14 with exactly these flags is a hardware format that calls itself generic.
        if (flags == 0x8465 && formats[0] == 14) flags = 0x8425;
        // A generic format is refused, and the probe's context and format are kept.
        if ((flags & PFD_GENERIC_FORMAT) == 0) {
          if (!SetPixelFormat(m_windowDC.dc, formats[0], &chosen)) {
            errorBox(u"GL_ERROR_MESSAGE_SET_PIXEL_FORMAT");
            ThrowRuntimeError(QV_FAILURE_TEXT("Runtime Error : Qv::LGLRenderer::LGLRenderer"));
          }
          // A new context is made on the real window's DC; if that fails, the earlier context,
          // format and flags stay in use.
          const HGLRC context = wglCreateContext(m_windowDC.dc);
          if (context != nullptr) {
            m_context.Reset(context);
            m_descriptor = chosen;
            m_pixelFormat = formats[0];
            m_doubleBuffered = (flags & PFD_DOUBLEBUFFER) != 0;
            m_swapCopy = (flags & PFD_SWAP_COPY) != 0;
          }
        }
      }
    }
  }
  // Left with no context current; each frame makes the shared context current again in
  // RenderStart.
  wglMakeCurrent(nullptr, nullptr);
}

LGLRenderer::~LGLRenderer() { wglMakeCurrent(nullptr, nullptr); }

LONG LGLRenderer::GetFontMetrics(const ConstRCPtr<LFont>& font, LONG& lineHeight, LONG& ascent, LONG& descent) {
  // Without a font renderer there are no metrics: E_FAIL, and the outputs are left as they were.
  if (m_fontRenderer == nullptr) return E_FAIL;
  return m_fontRenderer->GetFontMetrics(font, lineHeight, ascent, descent);
}

RectT<float> LGLRenderer::MeasureText(const Text& text, const ConstRCPtr<LFont>& font, ULONG start, ULONG length) {
  if (m_fontRenderer == nullptr) return {};
  return m_fontRenderer->MeasureText(text, font, start, length);
}

// The static cast holds because RenderStart refuses infos of any other type; callers that may run
// outside a frame check for null.
LGLRenderContextInfo* LGLRenderer::Current() const { return static_cast<LGLRenderContextInfo*>(GetCurrentContext()); }

HRESULT LGLRenderer::InitRenderContextInfo(const RectT<LONG>& viewport, HWND window, bool offscreen,
                                           RCPtr<LRenderContextInfo>& out) {
  RCPtr<LGLRenderContextInfo> context(
      new LGLRenderContextInfo(viewport, window, offscreen, window != nullptr ? window : m_window));
  // Only the format number m_pixelFormat decides the format applied here, so the descriptor is
  // left almost empty.
  PIXELFORMATDESCRIPTOR minimal{};
  minimal.nSize = sizeof minimal;
  minimal.nVersion = 1;
  if (!SetPixelFormat(context->presentDC, m_pixelFormat, &minimal)) {
    String text = LookupText(u"GL_ERROR_MESSAGE_SET_PIXEL_FORMAT");
    text += m_driverAdvice;
    MessageBoxW(nullptr, text.GetCString(), m_caption.GetCString(), MB_ICONWARNING);
    ThrowRuntimeError(QV_FAILURE_TEXT("Runtime Error : Qv::LGLRenderer::InitRenderContextInfo"));
  }
  // The state belongs to the rendering context: set it with the context current here, then give
  // the thread back whatever was current (a frame may be running).
  const HDC previousDC = wglGetCurrentDC();
  const HGLRC previous = wglGetCurrentContext();
  // If the context cannot be made current, the viewport limits and initial state are not set, and
  // the first-failure box comes from MakeCurrent.
  if (context->MakeCurrent(m_context.handle)) {
    GLint dimensions[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dimensions);
    context->maxViewportWidth = dimensions[0];
    context->maxViewportHeight = dimensions[1];
    SetInitialState();
  }
  // Restores the previous binding even after a failed MakeCurrent.
  wglMakeCurrent(previousDC, previous);
  out = context.Get();
  return 0;
}

// Sets up 2D drawing: no depth, lighting or culling, and blending with source alpha. Texturing is
// always on in modulate mode, so untextured shapes bind the white texture and keep their colour.
// The alpha test drops fragments whose alpha is at most 1/255, so transparent pixels write
// nothing. Unpack alignment 1 lets rows of any byte width upload as packed, such as the 1-byte
// white texel. The scissor test is always on, because clipping is done through it.
void LGLRenderer::SetInitialState() {
  glClearColor(0, 0, 0, 0);
  SetColor({1, 1, 1, 1});
  glDisable(GL_LIGHTING);
  glDisable(GL_DITHER);
  glDisable(GL_DEPTH_TEST);
  glShadeModel(GL_SMOOTH);
  glDisable(GL_CULL_FACE);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 1.0f / 255.0f);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_POINT_SMOOTH);
  glEnable(GL_LINE_SMOOTH);
  glDisable(GL_POLYGON_SMOOTH);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_SCISSOR_TEST);
  ReadAwayGLErrors();
}

LONG LGLRenderer::RenderStart(const RCPtr<LRenderContextInfo>& context) {
  // Only infos this class made may start a frame, which is what makes the static cast in Current
  // hold.
  if (context != nullptr && dynamic_cast<LGLRenderContextInfo*>(context.Get()) == nullptr) {
    ThrowRuntimeError(
        QV_FAILURE_TEXT("Runtime Error : Render context was made by another renderer : Qv::LGLRenderer::RenderStart"));
  }
  LRenderer::RenderStart(context);
  LGLRenderContextInfo& started = *Current();
  // Pending deletions run only with the context current on this info's DC, so they reach the GL
  // objects of this context.
  if (started.MakeCurrent(m_context.handle)) {
    GLDeferredDeletion::RunPending();
    started.BindDrawable(m_context.handle);
  }
  const RectT<LONG>& viewport = started.viewport;
  SetViewport(viewport.x, viewport.y, viewport.width, viewport.height);
  SetScissor(started.deviceClip);
  // Matches the glPopMatrix in RenderFinish, so translations made during the frame go no further
  // than the frame.
  glPushMatrix();
  return 0;
}

LONG LGLRenderer::SetViewport(LONG x, LONG y, LONG width, LONG height) {
  // The base class validates first; a nonzero result leaves the GL viewport untouched.
  const LONG result = LRenderer::SetViewport(x, y, width, height);
  if (result != 0) return result;
  glViewport(x, y, width, height);
  GLint viewport[4] = {0, 0, 0, 0};
  // Read back because the GL may clamp the size, and the projection must match what it really
  // uses.
  glGetIntegerv(GL_VIEWPORT, viewport);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Puts the origin at the top left with y downwards in pixel units: with an 800 × 600 viewport,
  // (0, 0) is the top-left corner and (800, 600) the bottom-right.
  glOrtho(0, viewport[2], viewport[3], 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  return 0;
}

// A single-buffered format only needs a flush. A swap-copy format keeps the back buffer through
// the swap, so a plain swap is enough.
void LGLRenderer::Present(LGLRenderContextInfo& context) {
  if (!m_doubleBuffered) {
    glFlush();
    return;
  }
  if (m_swapCopy) {
    wglSwapLayerBuffers(context.presentDC, WGL_SWAP_MAIN_PLANE);
    return;
  }
  // The format exchanges buffers on a swap: copy the back buffer to the front one instead, so the
  // next frame still finds this one to draw over.
  glFlush();
  GLint readBuffer = GL_BACK;
  GLint drawBuffer = GL_BACK;
  glGetIntegerv(GL_READ_BUFFER, &readBuffer);
  glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
  glReadBuffer(GL_BACK);
  glDrawBuffer(GL_FRONT);
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // A bottom-up projection, so raster position (0, 0) falls on the bottom-left pixel where
  // glCopyPixels starts.
  gluOrtho2D(0, viewport[2], 0, viewport[3]);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  GLfloat raster[4] = {0, 0, 0, 1};
  // The raster position, logic op and read and draw buffers are saved here and restored after the
  // copy, so the frame's state is as it was.
  glGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
  glRasterPos4f(0, 0, 0, 1);
  GLint logicOp = GL_COPY;
  glGetIntegerv(GL_LOGIC_OP_MODE, &logicOp);
  glLogicOp(GL_COPY);
  // The copy takes the pixels as they are: blending, the alpha test and the scissor would keep
  // part of the previous frame on the front buffer.
  glPushAttrib(GL_ENABLE_BIT);
  glDisable(GL_BLEND);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_TEXTURE_2D);
  // Copies a region of the viewport's size from the bottom-left pixel, using the read and draw
  // buffers chosen above.
  glCopyPixels(0, 0, viewport[2], viewport[3], GL_COLOR);
  glPopAttrib();
  glFlush();
  ReadAwayGLErrors();
  // Undone in the reverse order of the changes above: logic op, raster position, then both
  // matrices and the buffers.
  glLogicOp(static_cast<GLenum>(logicOp));
  glRasterPos4fv(raster);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glReadBuffer(static_cast<GLenum>(readBuffer));
  glDrawBuffer(static_cast<GLenum>(drawBuffer));
}

LONG LGLRenderer::RenderFinish(const RCPtr<LRenderContextInfo>& context) {
  // A context that is not the current one is refused before anything of the frame is touched.
  if (context == nullptr || GetCurrentContext() != context.Get()) return LRenderer::RenderFinish(context);
  LGLRenderContextInfo& finishing = *Current();
  ReadAwayGLErrors();
  glPopMatrix();
  // Taken before the base class finishes the frame, while the count still includes this frame.
  const bool outermost = GetStartedCount() == 1;
  if (finishing.offscreen) {
    // The frame is flushed and then copied into the info's texture for DrawRenderContext and
    // ScrollRenderContext.
    glFlush();
    finishing.CaptureFrame(m_context.handle);
  } else {
    Present(finishing);
    ReadAwayGLErrors();
  }
  // Purged while the context is still current: the lists and textures go from the GL too.
  if (outermost && Now() - m_lastPurge > PurgePeriod) {
    m_lastPurge = Now();
    PurgeCaches();
  }
  // An onscreen frame gives up the context; an offscreen one keeps it, so the framebuffer can be
  // unbound after the base class finishes.
  if (!finishing.offscreen) wglMakeCurrent(nullptr, nullptr);
  LRenderer::RenderFinish(context);
  if (finishing.offscreen) glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // When frames nest, the outer info is made current again, its drawable bound and its viewport
  // and projection rebuilt; its pushed matrix is still on the stack.
  if (GetStartedCount() != 0) {
    LGLRenderContextInfo& outer = *Current();
    if (outer.MakeCurrent(m_context.handle)) outer.BindDrawable(m_context.handle);
    const RectT<LONG> viewport = outer.viewport;
    SetViewport(viewport.x, viewport.y, viewport.width, viewport.height);
    // The outer frame goes on with its own clip, not the one the nested frame left.
    SetScissor(outer.deviceClip);
  }
  return 0;
}

// Empties all six caches; RenderFinish calls it only while the context is current.
void LGLRenderer::PurgeCaches() {
  m_textureCache.Purge();
  m_fillPolygonCache.Purge();
  m_polygonOutlineCache.Purge();
  m_lineSegmentsCache.Purge();
  m_polylineCache.Purge();
  m_colorRectCache.Purge();
}

RectT<LONG> LGLRenderer::ScissorBox(const RectT<double>& rect, LONG viewportWidth, LONG viewportHeight) {
  // In double throughout: the default clip spans ±5·10^15, beyond any 32-bit value.
  double left = RoundHalfAway(rect.x);
  double width = RoundHalfAway(rect.width);
  double height = RoundHalfAway(rect.height);
  // Turns the top-down rectangle into GL's bottom-left origin, rounding each value on its own.
  double bottom = RoundHalfAway(static_cast<double>(viewportHeight) - (rect.y + rect.height));
  // Parts left of or below the viewport are cut away, and the size shrinks with them; then width
  // and height are capped at what fits.
  if (left < 0) {
    width += left;
    left = 0;
  }
  if (bottom < 0) {
    height += bottom;
    bottom = 0;
  }
  width = std::min(width, static_cast<double>(viewportWidth) - left);
  height = std::min(height, static_cast<double>(viewportHeight) - bottom);
  // The negated tests also catch NaN. An empty box becomes 1×1 at the first column right of the
  // viewport, where primitives, which the viewport limits, never land. Example: viewport 800 × 600
  // and rect {-10, 50, 100, 40} give left 0, width 90, bottom 600 - 90 = 510, so the box is {0,
  // 510, 90, 40}.
  if (!(width > 0) || !(height > 0)) return {viewportWidth, 0, 1, 1};
  return {static_cast<LONG>(left), static_cast<LONG>(bottom), static_cast<LONG>(width), static_cast<LONG>(height)};
}

void LGLRenderer::SetScissor(const RectT<double>& rect) {
  const LGLRenderContextInfo* context = Current();
  if (context == nullptr) return;
  // The rectangle is in device coordinates, with translation already applied, and the box is sized
  // by the viewport's width and height.
  const RectT<LONG> box = ScissorBox(rect, context->viewport.width, context->viewport.height);
  glScissor(box.x, box.y, box.width, box.height);
}

void LGLRenderer::SetClipRect(const RectT<double>& clip) {
  LRenderer::SetClipRect(clip);
  LGLRenderContextInfo* context = Current();
  if (context == nullptr) return;
  const RenderState& state = context->state;
  // Kept shifted by the current translation, so it can be set again after a nested frame and used
  // by FillRect; width and height stay the same.
  context->deviceClip = {clip.x + state.translationX, clip.y + state.translationY, clip.width, clip.height};
  SetScissor(context->deviceClip);
}

void LGLRenderer::Translate(double dx, double dy) {
  LRenderer::Translate(dx, dy);
  // The base class records the offset in the state; the modelview matrix follows it only during a
  // frame and for a nonzero offset.
  if (Current() == nullptr || (dx == 0 && dy == 0)) return;
  glTranslatef(static_cast<float>(dx), static_cast<float>(dy), 0);
}

void LGLRenderer::DrawText(const Text& text, const ConstRCPtr<LFont>& font, const PointT<LONG>& at,
                           const RGBAColor& color) {
  // Empty text, text whose first unit is a terminator, or a missing font renderer draw nothing,
  // and so do metrics that fail to load.
  if (m_fontRenderer == nullptr || text.GetLength() == 0 || text.GetCString()[0] == 0) return;
  LONG lineHeight = 0;
  LONG top = 0;
  LONG bottom = 0;
  if (m_fontRenderer->GetFontMetrics(font, lineHeight, top, bottom) != S_OK) return;
  // The text hangs from the point, as the GDI+ renderer's does: the baseline lies one ascent (of
  // this renderer's own fonts) below it.
  const double x = at.x;
  const double y = static_cast<double>(at.y) - top;
  SetColor(color);
  // Glyphs are drawn at (0, 0) of the translated space, and the strokes in the same space, before
  // the translation is undone.
  Translate(x, y);
  m_fontRenderer->RenderText(text, font, m_fontRenderer->GetGlyphProcessor(), 0, 0.0f, LGlyphProcessor::FlagsDraw);
  DrawStrokes(font, color);
  Translate(-x, -y);
}

// Uses the text bounds of the last RenderText, so it must follow a RenderText of the same text.
void LGLRenderer::DrawStrokes(const ConstRCPtr<LFont>& font, const RGBAColor& color) {
  const LONG style = font->GetStyle();
  if ((style & (LFont::Underline | LFont::Strikeout)) == 0) return;
  LFontRenderer::Stroke underline;
  LFontRenderer::Stroke strikeout;
  if (m_fontRenderer->GetStrokes(font, underline, strikeout) != S_OK) return;
  const LGlyphProcessor::Bounds bounds = m_fontRenderer->GetTextBounds();
  const LONG left = std::lround(bounds.left);
  // Rounds both ends, the right one a pixel further out: left 2.4 and right 50.6 give left 2 and
  // width 52 - 2 = 50.
  const LONG width = std::lround(bounds.right + 1.0f) - left;
  if ((style & LFont::Underline) != 0) LGLRenderer::FillRect({left, underline.top, width, underline.thickness}, color, true);
  if ((style & LFont::Strikeout) != 0) LGLRenderer::FillRect({left, strikeout.top, width, strikeout.thickness}, color, true);
}

void LGLRenderer::DrawRectOutline(const RectT<LONG>& rect, const RGBAColor& color, float penWidth) {
  glLineWidth(penWidth);
  SetColor(color);
  BindWhiteTexture();
  // Five vertices, the last one the first again, close the outline.
  Begin(GL_LINE_STRIP);
  RectCorners(rect);
  glVertex2d(rect.x, rect.y);
  glEnd();
}

void LGLRenderer::SetColor(const RGBAColor& color) {
  // Kept for Begin and for the per-vertex colour arrays; set on the GL as well for primitives
  // drawn without Begin, such as compiled lists.
  m_color = color;
  glColor4f(color.red, color.green, color.blue, color.alpha);
}

void LGLRenderer::Begin(GLenum mode) {
  glBegin(mode);
  // Each primitive carries its own colour and texture coordinate (0, 0), the white texel, so it
  // draws in exactly m_color whatever was current before.
  glColor4f(m_color.red, m_color.green, m_color.blue, m_color.alpha);
  glTexCoord2f(0, 0);
}

void LGLRenderer::BindWhiteTexture() {
  // A texture made while no context was current has no name yet.
  if (m_whiteTexture == nullptr || m_whiteTexture->GetName() <= 0) {
    BYTE white = 0xFF;
    GLTextureImage image;
    // One alpha texel of 0xFF: in modulate mode an alpha texture keeps the colour's red, green and
    // blue and multiplies its alpha by 1.
    image.Attach(&white, 1, 1, 1, 1, GL_ALPHA, GL_UNSIGNED_BYTE);
    m_whiteTexture = new LGLTexture();
    m_whiteTexture->Create(image, GL_ALPHA, LGLTexture::FlagNearest, 1.0f);
  }
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(m_whiteTexture->GetName()));
}

void LGLRenderer::FillRect(const RectT<LONG>& rect, const RGBAColor& color, bool blend) {
  // A blended fill is a quad in the given colour. Without blending, the part of the rectangle
  // inside the clip is set to transparent black by either path below.
  if (blend) {
    SetColor(color);
    BindWhiteTexture();
    Begin(GL_QUADS);
    RectCorners(rect);
    glEnd();
    return;
  }
  const LGLRenderContextInfo* context = Current();
  if (context == nullptr) return;
  const RenderState& state = context->state;
  const RectT<double>& clip = context->deviceClip;
  // The clear is cut by the clip as every drawing is.
  const double x = rect.x + state.translationX;
  const double y = rect.y + state.translationY;
  const double left = std::max(x, clip.x);
  const double top = std::max(y, clip.y);
  const double right = std::min(x + rect.width, clip.x + clip.width);
  const double bottom = std::min(y + rect.height, clip.y + clip.height);
  const RectT<double> cleared{left, top, std::max(0.0, right - left), std::max(0.0, bottom - top)};
  SetScissor(cleared);
  const RectT<LONG> box = ScissorBox(cleared, context->viewport.width, context->viewport.height);
  // When the cut box covers the whole viewport, a clear does the work; otherwise a quad is drawn
  // under the cut scissor.
  if (box.x == 0 && box.y == 0 && box.width == context->viewport.width && box.height == context->viewport.height) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  } else {
    ReplaceScissorBox(*context);
  }
  // Restores the clip's scissor, which the cut box replaced.
  SetScissor(clip);
}

void LGLRenderer::ReplaceScissorBox(const LGLRenderContextInfo& context) {
  // A quad over the whole framebuffer, cut by the scissor alone as a clear is.
  glViewport(0, 0, context.maxViewportWidth, context.maxViewportHeight);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  // The alpha test would drop these alpha-0 fragments, and blending would leave the old pixels, so
  // both are turned off while the quad writes zero to every channel.
  glDisable(GL_ALPHA_TEST);
  glBlendFunc(GL_ONE, GL_ZERO);
  BindWhiteTexture();
  glBegin(GL_QUADS);
  glColor4f(0, 0, 0, 0);
  glTexCoord2f(0, 0);
  glVertex2f(-1, -1);
  glVertex2f(1, -1);
  glVertex2f(1, 1);
  glVertex2f(-1, 1);
  glEnd();
  // The colour, blend function, alpha test, matrices and viewport are put back in the reverse
  // order of the changes.
  glColor4f(m_color.red, m_color.green, m_color.blue, m_color.alpha);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_ALPHA_TEST);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  const RectT<LONG>& viewport = context.viewport;
  glViewport(viewport.x, viewport.y, viewport.width, viewport.height);
}

void LGLRenderer::DrawRect(const RectT<LONG>& rect, const RGBAColor& fill, const RGBAColor& outline, float penWidth) {
  // The fill goes first, so the outline lies on top of it.
  FillRect(rect, fill, true);
  DrawRectOutline(rect, outline, penWidth);
}

// Expects the caller to have pushed the modelview matrix; every path here pops it. Fill and
// outline caches are keyed by the same source, so a changed source drops its entry in the other
// cache too.
template <class Cache, class Source, class Geometry>
void LGLRenderer::DrawCached(Cache& own, Cache* other, const Source& source, bool keepCached, const RGBAColor* recolor,
                             Geometry&& geometry) {
  ConstRCPtr<LGLDisplayList> compiling;
  if (keepCached) {
    const bool changed = source.changed;
    // The flag is cleared as it is read, so only the first draw after a change sees it; it is
    // passed on to the own cache's lookup.
    source.changed = false;
    if (changed && other != nullptr) other->ReleaseEntry(&source);
    ConstRCPtr<LGLDisplayList>& slot = own.GetEntry(&source, changed);
    if (slot != nullptr) {
      // A compiled outline has no colour of its own, so the colour to show is set before the list
      // is called.
      if (recolor != nullptr) SetColor(*recolor);
      slot->Call(0, 1);
      glPopMatrix();
      return;
    }
    LGLDisplayList::Create(slot, 1);
    compiling = slot;
    // Geometry is compiled without being drawn and drawn after by calling the list; if no list
    // could be made, it is drawn directly.
    if (compiling != nullptr) compiling->BeginCompile(0);
  } else {
    // A draw that is not to be cached drops any list either cache still holds for this source.
    own.ReleaseEntry(&source);
    if (other != nullptr) other->ReleaseEntry(&source);
  }
  geometry(compiling != nullptr);
  if (compiling != nullptr) {
    compiling->EndCompile();
    compiling->Call(0, 1);
  }
  glPopMatrix();
}

void LGLRenderer::DrawColorRectList(const ColorRectListT<float>& list, double offsetX, double offsetY,
                                    bool cacheable) {
  // The fills' white texture is made here, not while a list compiles: a list would keep its
  // upload instead of making it.
  BindWhiteTexture();
  glPushMatrix();
  glTranslatef(static_cast<float>(offsetX), static_cast<float>(offsetY), 0);
  // Each rectangle's colour goes inside its own primitive through FillRect and Begin, so the list
  // keeps its colours and needs no recolour; the offset is applied outside the list.
  DrawCached(m_colorRectCache, static_cast<ColorRectCache*>(nullptr), list, cacheable, nullptr, [&](bool) {
    // Last first, so the first rectangle of the list ends on top.
    for (ULONG i = list.items.GetCount(); i-- > 0;) {
      const auto& item = list.items.GetAt(i);
      FillRect(list.ScaledRect(item), RGBAColor(item.color), true);
    }
  });
}

void LGLRenderer::DrawLine(const PointT<float>& from, const PointT<float>& to, const RGBAColor& color,
                           float penWidth) {
  glLineWidth(penWidth);
  SetColor(color);
  BindWhiteTexture();
  // Colour and texture coordinate go inside the primitive through Begin.
  Begin(GL_LINES);
  glVertex2f(from.x, from.y);
  glVertex2f(to.x, to.y);
  glEnd();
}

void LGLRenderer::DrawPolylineCached(const PolylineT<float>& points, const PointT<float>& offset,
                                     const PointT<float>& scale, bool keepCached, PolylineCache& own,
                                     PolylineCache* other, const RGBAColor* recolor, GLenum mode, bool vertexArray) {
  // Offset and scale are applied outside any list, so a cached list can be reused at other
  // positions and sizes.
  glPushMatrix();
  glTranslatef(offset.x, offset.y, 0);
  glScalef(scale.x, scale.y, 1);
  DrawCached(own, other, points, keepCached, recolor, [&](bool compiling) {
    const ULONG count = points.points.GetCount();
    if (count == 0) return;
    // Reads the points as packed pairs of floats; both strides used below step 8 bytes per point.
    const auto* vertices = reinterpret_cast<const GLfloat*>(&points.points.GetAt(0));
    if (vertexArray) {
      glLineWidth(points.lineWidth);
      glEnableClientState(GL_VERTEX_ARRAY);
      glVertexPointer(2, GL_FLOAT, mode == GL_LINE_STRIP ? 8 : 0, vertices);
      // The colour per vertex, as every other primitive has it; a compiled list takes the colour
      // set before it is called.
      std::vector<GLfloat> colors;
      std::vector<GLfloat> coordinates;
      // Client-side state is not compiled into a list, while the vertex data is copied in at
      // compile time; colour and texture coordinate arrays are therefore only set when drawing
      // directly.
      if (!compiling) {
        colors.reserve(4 * static_cast<size_t>(count));
        // The colour is repeated for every vertex, and every texture coordinate is (0, 0), the
        // white texel.
        for (ULONG i = 0; i < count; ++i) colors.insert(colors.end(), {m_color.red, m_color.green, m_color.blue, m_color.alpha});
        coordinates.assign(2 * static_cast<size_t>(count), 0.0f);
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_FLOAT, 0, colors.data());
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, coordinates.data());
      }
      glDrawArrays(mode, 0, static_cast<GLsizei>(count));
      if (!compiling) {
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
      }
      glDisableClientState(GL_VERTEX_ARRAY);
      return;
    }
    // A compiled outline takes the colour set before it is called.
    if (compiling) {
      glBegin(mode);
    } else {
      Begin(mode);
    }
    for (ULONG i = 0; i < count; ++i) glVertex2f(points.points.GetAt(i).x, points.points.GetAt(i).y);
    glEnd();
  });
}

// Vertices are taken in pairs, each pair a separate line.
void LGLRenderer::DrawLineSegments(const PolylineT<float>& points, const RGBAColor& color,
                                   const PointT<float>& offset, const PointT<float>& scale, bool keepCached) {
  SetColor(color);
  BindWhiteTexture();
  DrawPolylineCached(points, offset, scale, keepCached, m_lineSegmentsCache, nullptr, nullptr, GL_LINES, true);
}

void LGLRenderer::DrawPolyline(const PolylineT<float>& points, const RGBAColor& color, const PointT<float>& offset,
                               const PointT<float>& scale, bool keepCached) {
  SetColor(color);
  BindWhiteTexture();
  // Vertices are joined in order into one strip.
  DrawPolylineCached(points, offset, scale, keepCached, m_polylineCache, nullptr, nullptr, GL_LINE_STRIP, true);
}

void LGLRenderer::DrawPolygon(const PolylineT<float>& points, const RGBAColor& color, const PointT<float>& offset,
                              const PointT<float>& scale, bool keepCached) {
  SetColor(color);
  // Set here because the immediate-mode path does not set the width; a cached outline uses the
  // width current when it is called.
  glLineWidth(points.lineWidth);
  BindWhiteTexture();
  // The outline colour is given as the recolour so a compiled outline shows it, and the fill cache
  // is the other cache so a changed polygon drops its fill list.
  DrawPolylineCached(points, offset, scale, keepCached, m_polygonOutlineCache, &m_fillPolygonCache, &color,
                     GL_LINE_STRIP, false);
}

void LGLRenderer::FillPolygon(const PolylineT<float>& points, const RGBAColor& color, const PointT<float>& offset,
                              const PointT<float>& scale, bool keepCached) {
  SetColor(color);
  BindWhiteTexture();
  glPushMatrix();
  glTranslatef(offset.x, offset.y, 0);
  glScalef(scale.x, scale.y, 1);
  DrawCached(m_fillPolygonCache, &m_polygonOutlineCache, points, keepCached, nullptr, [&](bool compiling) {
    // A CGLPolygon is cheap to make on each draw: the tessellator it uses is shared across the
    // process.
    CGLPolygon polygon;
    // A compiled fill takes the colour set before it is called.
    const GLfloat color[] = {m_color.red, m_color.green, m_color.blue, m_color.alpha};
    polygon.Tessellate(points, compiling ? nullptr : color);
  });
}

void LGLRenderer::DrawBitmap(const ConstRCPtr<LBitmap>& bitmap, const RectT<LONG>& destination, LONG resizeType) {
  // A null bitmap throws with E_INVALIDARG.
  if (bitmap == nullptr) {
    ThrowFailedResult("Failed Result : " + FormatResult(E_INVALIDARG) +
                      QV_FAILURE_TEXT(" : Qv::LGLRenderer::DrawBitmap"));
  }
  const float sx = static_cast<float>(bitmap->GetX());
  const float sy = static_cast<float>(bitmap->GetY());
  const LONG sourceWidth = bitmap->GetWidth();
  const LONG sourceHeight = bitmap->GetHeight();
  const float sw = static_cast<float>(sourceWidth);
  const float sh = static_cast<float>(sourceHeight);
  ConstRCPtr<LGLTexture>& slot = m_textureCache.GetEntry(bitmap, false);
  // The texture is reloaded when none is cached, when its name is -1, or when the GL no longer
  // knows the name.
  if (slot == nullptr || slot->GetName() == -1 || !glIsTexture(static_cast<GLuint>(slot->GetName()))) {
    RCPtr<LGLTexture> texture(new LGLTexture());
    texture->Load(bitmap);
    slot = texture.Get();
  }
  const LGLTexture& texture = *slot.Get();
  SetColor({1, 1, 1, 1});
  static constexpr GLfloat White[] = {1, 1, 1, 1};
  const LONGLONG x = destination.x;
  const LONGLONG y = destination.y;
  const LONGLONG w = destination.width;
  const LONGLONG h = destination.height;
  // A destination of the bitmap's own size draws the same under every mode, so it is drawn
  // stretched, even when the given type is invalid.
  if (w == sourceWidth && h == sourceHeight) resizeType = Stretch;
  if (resizeType < Stretch || resizeType > Fit) {
    ThrowLogicError(QV_FAILURE_TEXT(
        "Logic Error : Invalid ResizeType passed to DrawBitmap! : Qv::LGLRenderer::DrawBitmap"));
  }
  // No pixels to show: an empty bitmap would step tiles by zero and divide by its size.
  if (texture.GetName() == -1 || sourceWidth <= 0 || sourceHeight <= 0) return;
  const auto quad = [&](double left, double top, double right, double bottom) {
    texture.DrawQuad(sx, sy, sx + sw, sy + sh, static_cast<float>(left), static_cast<float>(top),
                     static_cast<float>(right), static_cast<float>(bottom), White);
  };
  // Each mode maps the whole bitmap onto one quad or, for Tile, onto a quad per tile.
  switch (resizeType) {
    case Stretch:
      quad(static_cast<double>(x), static_cast<double>(y), static_cast<double>(x + w), static_cast<double>(y + h));
      return;
    case Tile: {
      // Tiles wholly outside the viewport show nothing: a destination of millions of pixels costs
      // only the visible tiles.
      const LGLRenderContextInfo* context = Current();
      const double shiftX = context != nullptr ? context->state.translationX : 0;
      const double shiftY = context != nullptr ? context->state.translationY : 0;
      // The visible area's far edges, in the same untranslated coordinates as x and y: viewport
      // width 800 with translation -1000 gives 1800.
      const double visibleRight = context != nullptr ? context->viewport.width - shiftX : static_cast<double>(x + w);
      const double visibleBottom = context != nullptr ? context->viewport.height - shiftY : static_cast<double>(y + h);
      // The first tile that can still be seen: x 0, translation -1000 and width 64 give floor(1000
      // / 64) = 15, so tiles start at 960, whose right edge 1024 lies past the visible left edge.
      const LONGLONG firstColumn = std::max<LONGLONG>(0, static_cast<LONGLONG>(std::floor((-shiftX - x) / sw)));
      const LONGLONG firstRow = std::max<LONGLONG>(0, static_cast<LONGLONG>(std::floor((-shiftY - y) / sh)));
      for (LONGLONG c = x + firstColumn * sourceWidth; c < x + w && c < visibleRight; c += sourceWidth) {
        for (LONGLONG r = y + firstRow * sourceHeight; r < y + h && r < visibleBottom; r += sourceHeight) {
          quad(static_cast<double>(c), static_cast<double>(r), static_cast<double>(c + sourceWidth),
               static_cast<double>(r + sourceHeight));
        }
      }
      return;
    }
    case Center: {
      // Integer halves of the difference; a destination smaller than the bitmap gives a negative
      // difference, and the bitmap overlaps it on both sides. Width 100 and bitmap 30 give x + 35.
      const LONGLONG cx = x + (w - sourceWidth) / 2;
      const LONGLONG cy = y + (h - sourceHeight) / 2;
      quad(static_cast<double>(cx), static_cast<double>(cy), static_cast<double>(cx + sourceWidth),
           static_cast<double>(cy + sourceHeight));
      return;
    }
    case Fit: {
      const double dw = static_cast<double>(w);
      const double dh = static_cast<double>(h);
      const double rx = dw / sw;
      const double ry = dh / sh;
      // The smaller ratio scales both axes, and the image is centred along the other: destination
      // 200 × 100 and bitmap 100 × 100 give rx 2 and ry 1, so the quad is 100 wide, starts at x +
      // 50 and takes the full height.
      if (ry > rx) {
        const double top = static_cast<double>(y) + (dh - sh * rx) * 0.5;
        quad(static_cast<double>(x), top, static_cast<double>(x) + dw, top + sh * rx);
      } else {
        const double left = static_cast<double>(x) + (dw - sw * ry) * 0.5;
        quad(left, static_cast<double>(y), left + sw * ry, static_cast<double>(y) + dh);
      }
      return;
    }
    default:
      return;
  }
}

// Draws part of an offscreen info's captured frame at a point, in the current blend mode; any
// other info gives E_INVALIDARG.
HRESULT LGLRenderer::DrawRenderContext(const ConstRCPtr<LRenderContextInfo>& offscreen,
                                       const PointT<LONG>& destination, const RectT<LONG>& source) {
  const auto* context = dynamic_cast<const LGLRenderContextInfo*>(offscreen.Get());
  if (context == nullptr || !context->offscreen) return E_INVALIDARG;
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, context->GetTexture());
  SetColor({1, 1, 1, 1});
  const double W = context->viewport.width;
  const double H = context->viewport.height;
  const double s0 = source.x / W;
  const double s1 = (static_cast<double>(source.x) + source.width) / W;
  // The captured texture's rows start at the bottom, so t is flipped: with H 200, source.y 50 and
  // height 100, t0 is 0.75 and t1 is 0.25.
  const double t0 = (H - source.y) / H;
  const double t1 = (H - source.y - source.height) / H;
  const double dx = destination.x;
  const double dy = destination.y;
  Begin(GL_QUADS);
  // Coordinates set after Begin replace its (0, 0) for each vertex.
  glTexCoord2d(s0, t0);
  glVertex2d(dx, dy);
  glTexCoord2d(s0, t1);
  glVertex2d(dx, dy + source.height);
  glTexCoord2d(s1, t1);
  glVertex2d(dx + source.width, dy + source.height);
  glTexCoord2d(s1, t0);
  glVertex2d(dx + source.width, dy);
  glEnd();
  return 0;
}

// Moves an offscreen info's contents by an offset: a nested frame on the info itself draws its
// last capture shifted, and RenderFinish captures the result again.
HRESULT LGLRenderer::ScrollRenderContext(const ConstRCPtr<LRenderContextInfo>& offscreen,
                                         const PointT<LONG>& offset) {
  const auto* context = dynamic_cast<const LGLRenderContextInfo*>(offscreen.Get());
  if (context == nullptr || !context->offscreen) return E_INVALIDARG;
  const RCPtr<LRenderContextInfo> started(const_cast<LGLRenderContextInfo*>(context));
  RenderStart(started);
  const RectT<LONG> viewport = context->viewport;
  const RectT<double> area{static_cast<double>(viewport.x), static_cast<double>(viewport.y),
                           static_cast<double>(viewport.width), static_cast<double>(viewport.height)};
  // Clipped to the info's own viewport; pixels the shifted quad leaves uncovered keep what they
  // had.
  PushClip(area, area, nullptr, false);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, context->GetTexture());
  SetColor({1, 1, 1, 1});
  const double W = viewport.width;
  const double s0 = viewport.x / W;
  const double s1 = (static_cast<double>(viewport.x) + viewport.width) / W;
  const double dx = offset.x;
  const double dy = offset.y;
  // Pixels are replaced, not blended, so transparent parts of the frame move too; the usual blend
  // is set again right after the quad.
  glBlendFunc(GL_ONE, GL_ZERO);
  Begin(GL_QUADS);
  // The capture is a separate texture, not the renderbuffer being drawn, so it can be sampled
  // here; t runs from 1 to 0 because its rows are bottom-up.
  glTexCoord2d(s0, 1);
  glVertex2d(dx, dy);
  glTexCoord2d(s0, 0);
  glVertex2d(dx, dy + viewport.height);
  glTexCoord2d(s1, 0);
  glVertex2d(dx + viewport.width, dy + viewport.height);
  glTexCoord2d(s1, 1);
  glVertex2d(dx + viewport.width, dy);
  glEnd();
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  PopClip();
  RenderFinish(started);
  return 0;
}

// Searches every slot of the chosen cache for an entry keyed by the source's address that still
// holds a list; null when there is none.
const LGLDisplayList* LGLRenderer::FindDisplayList(GeometryCache cache, const void* source) const {
  const auto find = [source](const auto& entries) -> const LGLDisplayList* {
    for (LONG i = 0; i < entries.GetCapacity(); ++i) {
      const auto& entry = entries.GetEntryAt(i);
      if (entry.handle == reinterpret_cast<intptr_t>(source) && entry.object != nullptr) return entry.object.Get();
    }
    return nullptr;
  };
  switch (cache) {
    case GeometryCache::FillPolygon:
      return find(m_fillPolygonCache);
    case GeometryCache::PolygonOutline:
      return find(m_polygonOutlineCache);
    case GeometryCache::LineSegments:
      return find(m_lineSegmentsCache);
    case GeometryCache::Polyline:
      return find(m_polylineCache);
    case GeometryCache::ColorRectList:
      return find(m_colorRectCache);
  }
  return nullptr;
}

// The same search over the texture cache, keyed by the bitmap's handle.
const LGLTexture* LGLRenderer::FindTexture(const ConstRCPtr<LBitmap>& bitmap) const {
  for (LONG i = 0; i < m_textureCache.GetCapacity(); ++i) {
    const auto& entry = m_textureCache.GetEntryAt(i);
    if (entry.handle == BitmapHandle(bitmap) && entry.object != nullptr) return entry.object.Get();
  }
  return nullptr;
}

}  // namespace Qv
