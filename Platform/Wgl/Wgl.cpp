/*
 * Implements WGL pixel formats and rendering contexts over one process-wide State plus a
 * per-thread current context. SetPixelFormat records a 1-based index into the reported format
 * table for a window. wglCreateContext needs that index, loads the GL libraries, builds a GLX or
 * EGL context to match the window's back end, and files it under a counter-made handle.
 * wglMakeCurrent checks that the window's format and back end match the context before recording
 * it as this thread's current one, and wglSwapLayerBuffers presents according to that record. The
 * reported extension string decides what wglGetProcAddress hands out.
 */
#include "Platform/Wgl/Wgl.h"

#include "Platform/Wgl/GlBackEnds.h"
#include "Platform/Wgl/GlLibraries.h"
#include "Platform/Win32/Modules/Resources.h"
#include "Platform/Win32/Process/DebugOutput.h"
#include "Platform/Win32/Process/Error.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace Platform::Wgl {

namespace {

// The format index of the window the context was created on; wglMakeCurrent refuses any window
// whose format differs. Erasing the map entry destroys the native context through the unique_ptr.
struct Context {
  int pixelFormat;
  std::unique_ptr<Detail::GlContext> native;
};

// All null when this thread has no current context; wglSwapLayerBuffers compares `window` against
// the window it is asked to present.
struct Current {
  HGLRC context = nullptr;
  HDC dc = nullptr;
  HWND window = nullptr;
};

// Shared by every thread without a lock; an empty `extensions` means wglGetExtensionsStringARB is
// not offered at all.
struct State {
  std::vector<PIXELFORMATDESCRIPTOR> formats = DefaultPixelFormats();
  std::optional<std::string> extensions = std::string("WGL_ARB_extensions_string WGL_ARB_pixel_format");
  std::map<HWND, int> windowFormats;
  std::map<HGLRC, Context> contexts;
  // Only ever incremented, so handles run 1, 2, 3… and are never reused; the pre-increment keeps
  // the first handle from being null.
  uintptr_t lastContext = 0;
};

State& GetState() {
  static State state;
  return state;
}

// Per thread, as a WGL current context is.
thread_local Current current;

// Every reported default shares this layout: shifts of 16, 8, 0 and 24 put a pixel at 0xAARRGGBB.
// Only the flags differ between formats.
PIXELFORMATDESCRIPTOR Describe(DWORD flags) {
  PIXELFORMATDESCRIPTOR format{};
  format.nSize = sizeof(PIXELFORMATDESCRIPTOR);
  format.nVersion = 1;
  format.dwFlags = flags;
  format.iPixelType = PFD_TYPE_RGBA;
  format.cColorBits = 32;
  format.cRedBits = 8;
  format.cRedShift = 16;
  format.cGreenBits = 8;
  format.cGreenShift = 8;
  format.cBlueBits = 8;
  format.cBlueShift = 0;
  format.cAlphaBits = 8;
  format.cAlphaShift = 24;
  format.cDepthBits = 24;
  format.cStencilBits = 8;
  format.iLayerType = PFD_MAIN_PLANE;
  return format;
}

// Indexes are 1-based: with three formats, 1 to 3 pass and 0 and 4 fail.
bool IsFormatIndex(int format) { return format >= 1 && static_cast<size_t>(format) <= GetState().formats.size(); }

// The window a device context draws into; null (and ERROR_INVALID_HANDLE set) for one of no window.
HWND WindowOf(HDC dc) {
  HWND window = WindowFromDC(dc);
  // Sets the error before returning, so callers can just return FALSE or 0 without setting one of
  // their own.
  if (window == nullptr || !IsWindow(window)) ::SetLastError(ERROR_INVALID_HANDLE);
  return window != nullptr && IsWindow(window) ? window : nullptr;
}

// 0 means "no format set", which no valid index can be.
int FormatOf(HWND window) {
  const auto found = GetState().windowFormats.find(window);
  return found == GetState().windowFormats.end() ? 0 : found->second;
}

Context* Find(HGLRC handle) {
  const auto found = GetState().contexts.find(handle);
  return found == GetState().contexts.end() ? nullptr : &found->second;
}

void ReleaseCurrent() {
  // A null handle or one deleted in the meantime has nothing to release; `current` is cleared
  // either way.
  if (Context* context = Find(current.context)) context->native->Release();
  current = {};
}

// The device context is ignored. The returned pointer stays valid until SetReportedExtensions
// assigns a new string.
const char* GetExtensionsString(HDC) {
  const std::optional<std::string>& extensions = GetState().extensions;
  return extensions ? extensions->c_str() : nullptr;
}

bool HasExtension(const std::string& name) {
  const std::optional<std::string>& extensions = GetState().extensions;
  if (!extensions) return false;
  // Whole-word match only: a hit must start the string or follow a space, and must end it or
  // precede a space. "WGL_ARB_pixel" inside "WGL_ARB_pixel_format" fails because '_' follows it,
  // so the search resumes at at + 1.
  for (size_t at = extensions->find(name); at != std::string::npos; at = extensions->find(name, at + 1)) {
    const size_t end = at + name.size();
    if ((at == 0 || (*extensions)[at - 1] == ' ') && (end == extensions->size() || (*extensions)[end] == ' ')) {
      return true;
    }
  }
  return false;
}

// Whether a format has the value an attribute of wglChoosePixelFormatARB asks for; false for an
// attribute it does not know.
bool Matches(const PIXELFORMATDESCRIPTOR& format, int attribute, int value, bool& known) {
  known = true;
  // Boolean attributes compare the bit's presence with value != 0, so value 0 demands the bit be
  // absent: WGL_DOUBLE_BUFFER_ARB 0 rejects format 1 (0x425).
  const auto flag = [&](DWORD bit) { return ((format.dwFlags & bit) != 0) == (value != 0); };
  switch (attribute) {
    case WGL_DRAW_TO_WINDOW_ARB:
      return flag(PFD_DRAW_TO_WINDOW);
    case WGL_SUPPORT_OPENGL_ARB:
      return flag(PFD_SUPPORT_OPENGL);
    case WGL_DOUBLE_BUFFER_ARB:
      return flag(PFD_DOUBLEBUFFER);
    case WGL_PIXEL_TYPE_ARB:
      return value == (format.iPixelType == PFD_TYPE_RGBA ? WGL_TYPE_RGBA_ARB : WGL_TYPE_COLORINDEX_ARB);
    case WGL_SWAP_METHOD_ARB: {
      // Copy wins when both swap bits are set; with neither, the method is undefined.
      const int method = (format.dwFlags & PFD_SWAP_COPY) != 0       ? WGL_SWAP_COPY_ARB
                         : (format.dwFlags & PFD_SWAP_EXCHANGE) != 0 ? WGL_SWAP_EXCHANGE_ARB
                                                                     : WGL_SWAP_UNDEFINED_ARB;
      return value == method;
    }
    case WGL_ACCELERATION_ARB: {
      const bool generic = (format.dwFlags & PFD_GENERIC_FORMAT) != 0;
      const bool accelerated = (format.dwFlags & PFD_GENERIC_ACCELERATED) != 0;
      // A format without PFD_GENERIC_FORMAT counts as fully accelerated, so all three defaults
      // report WGL_FULL_ACCELERATION_ARB.
      const int acceleration = !generic ? WGL_FULL_ACCELERATION_ARB
                               : accelerated ? WGL_GENERIC_ACCELERATION_ARB
                                             : WGL_NO_ACCELERATION_ARB;
      return value == acceleration;
    }
    case WGL_COLOR_BITS_ARB:
      // Bit counts are minimums: asking for 24 colour bits matches a format with 32.
      return format.cColorBits >= value;
    case WGL_ALPHA_BITS_ARB:
      return format.cAlphaBits >= value;
    case WGL_DEPTH_BITS_ARB:
      return format.cDepthBits >= value;
    case WGL_STENCIL_BITS_ARB:
      return format.cStencilBits >= value;
    default:
      known = false;
      return false;
  }
}

// Writes the 1-based indexes of the matching formats in table order, at most maxFormats of them.
// If nothing matches it returns TRUE with a count of 0, and maxFormats 0 skips the scan entirely.
BOOL ChoosePixelFormatARB(HDC dc, const int* integerAttributes, const FLOAT* floatAttributes, UINT maxFormats,
                          int* formats, UINT* formatCount) {
  if (WindowOf(dc) == nullptr) return FALSE;
  // The float list is accepted only when it is null or empty, meaning its first element is the 0
  // terminator.
  if (formatCount == nullptr || (maxFormats > 0 && formats == nullptr) ||
      (floatAttributes != nullptr && floatAttributes[0] != 0)) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::vector<PIXELFORMATDESCRIPTOR>& table = GetState().formats;
  UINT found = 0;
  for (size_t index = 0; index < table.size() && found < maxFormats; ++index) {
    bool fits = true;
    // Integer attributes are (attribute, value) pairs ended by a 0; a null list constrains
    // nothing, so every format fits.
    for (const int* at = integerAttributes; at != nullptr && at[0] != 0; at += 2) {
      bool known = true;
      // Once `fits` is false, Matches is no longer called for this format. An unknown attribute is
      // therefore noticed only when some format reaches it after passing the pairs before it.
      fits = fits && Matches(table[index], at[0], at[1], known);
      if (!known) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        // Returns without writing *formatCount.
        return FALSE;
      }
    }
    if (fits) formats[found++] = static_cast<int>(index + 1);
  }
  *formatCount = found;
  return TRUE;
}

}  // namespace

std::vector<PIXELFORMATDESCRIPTOR> DefaultPixelFormats() {
  // Order matters because ChoosePixelFormat returns the first fit: a double-buffered request gets
  // 1 (copy) ahead of 3 (exchange).
  return {Describe(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_SWAP_COPY),
          Describe(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL),
          Describe(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_SWAP_EXCHANGE)};
}

// Leaves windowFormats and contexts untouched, so a window keeps its old index even if the new
// table is shorter.
void SetReportedPixelFormats(const std::vector<PIXELFORMATDESCRIPTOR>& formats) { GetState().formats = formats; }

void SetReportedExtensions(const std::optional<std::string>& extensions) { GetState().extensions = extensions; }

void ResetReportedFormats() {
  SetReportedPixelFormats(DefaultPixelFormats());
  SetReportedExtensions(std::string("WGL_ARB_extensions_string WGL_ARB_pixel_format"));
}

size_t OpenContextCount() { return GetState().contexts.size(); }

}  // namespace Platform::Wgl

using namespace Platform::Wgl;

// A flag the request lacks is not a demand for its absence. A request of 0x24 (single-buffered)
// returns format 1, not 2, because 1 also has both of those bits. PFD_STEREO in a request matches
// none of the defaults.
int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* request) {
  if (WindowOf(dc) == nullptr) return 0;
  constexpr DWORD deciding = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_STEREO;
  const std::vector<PIXELFORMATDESCRIPTOR>& table = GetState().formats;
  for (size_t index = 0; index < table.size(); ++index) {
    const PIXELFORMATDESCRIPTOR& format = table[index];
    if ((format.dwFlags & request->dwFlags & deciding) != (request->dwFlags & deciding)) continue;
    if (format.iPixelType != request->iPixelType) continue;
    if (format.cColorBits < request->cColorBits || format.cAlphaBits < request->cAlphaBits ||
        format.cDepthBits < request->cDepthBits || format.cStencilBits < request->cStencilBits) {
      continue;
    }
    return static_cast<int>(index + 1);
  }
  ::SetLastError(ERROR_INVALID_PIXEL_FORMAT);
  return 0;
}

BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR*) {
  HWND window = WindowOf(dc);
  if (window == nullptr) return FALSE;
  const int set = FormatOf(window);
  if (!IsFormatIndex(format) || (set != 0 && set != format)) {
    ::SetLastError(ERROR_INVALID_PIXEL_FORMAT);
    return FALSE;
  }
  // Keyed by window, not device context, so every DC of the window sees the format.
  GetState().windowFormats[window] = format;
  return TRUE;
}

int DescribePixelFormat(HDC dc, int format, UINT size, LPPIXELFORMATDESCRIPTOR descriptor) {
  if (WindowOf(dc) == nullptr) return 0;
  const std::vector<PIXELFORMATDESCRIPTOR>& table = GetState().formats;
  // With a null descriptor the call only returns the count, and `format` is not checked.
  if (descriptor != nullptr) {
    if (!IsFormatIndex(format)) {
      ::SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // Copies min(size, 40) bytes, so a smaller size receives a prefix of the descriptor.
    std::memcpy(descriptor, &table[static_cast<size_t>(format - 1)],
                std::min<size_t>(size, sizeof(PIXELFORMATDESCRIPTOR)));
  }
  // The table size, which is also the highest valid index; it is not the format asked about.
  return static_cast<int>(table.size());
}

int GetPixelFormat(HDC dc) {
  HWND window = WindowOf(dc);
  return window == nullptr ? 0 : FormatOf(window);
}

HGLRC wglCreateContext(HDC dc) {
  HWND window = WindowOf(dc);
  if (window == nullptr) return nullptr;
  const int format = FormatOf(window);
  if (format == 0) {
    ::SetLastError(ERROR_INVALID_PIXEL_FORMAT);
    return nullptr;
  }
  std::string missing;
  // `missing` receives the names that failed and goes to the debug output; nothing is recorded and
  // the counter does not advance on this or any other failure.
  if (!Detail::LoadGlLibraries(Detail::GetGlLibraryNames(), missing)) {
    OutputDebugStringA(("OpenGL is not available: " + missing + "\n").c_str());
    ::SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::unique_ptr<Detail::GlContext> native =
      Detail::IsX11Window(window) ? Detail::CreateGlxContext(window) : Detail::CreateEglContext();
  if (native == nullptr) {
    ::SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  State& state = GetState();
  // The handle is the counter's value cast to a pointer, not an address.
  HGLRC handle = reinterpret_cast<HGLRC>(++state.lastContext);
  state.contexts[handle] = Context{format, std::move(native)};
  return handle;
}

BOOL wglMakeCurrent(HDC dc, HGLRC handle) {
  // A null handle releases the current context whatever `dc` is.
  if (handle == nullptr) {
    ReleaseCurrent();
    return TRUE;
  }
  Context* context = Find(handle);
  // WindowOf runs only for a known context; both failures give ERROR_INVALID_HANDLE.
  HWND window = context != nullptr ? WindowOf(dc) : nullptr;
  if (context == nullptr || window == nullptr) {
    ReleaseCurrent();
    ::SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Making the same handle current again, even on another window, skips the release and calls
  // MakeCurrent directly.
  if (current.context != handle) ReleaseCurrent();
  // True when the context and the window are both X11 or both not X11; a GLX context on a headless
  // window fails here.
  const bool sameBackEnd =
      (context->native->BackEnd() == Platform::Win32::WindowBackEnd::X11) == Detail::IsX11Window(window);
  // MakeCurrent runs only when the format and back-end checks pass. All three failures report
  // ERROR_INVALID_PIXEL_FORMAT and leave nothing current.
  if (FormatOf(window) != context->pixelFormat || !sameBackEnd || !context->native->MakeCurrent(window)) {
    ReleaseCurrent();
    ::SetLastError(ERROR_INVALID_PIXEL_FORMAT);
    return FALSE;
  }
  // Recorded only after success, so `current` always names a context the native side made current.
  current = {handle, dc, window};
  return TRUE;
}

BOOL wglDeleteContext(HGLRC handle) {
  if (Find(handle) == nullptr) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Only this thread's current context is released before the map entry, and with it the native
  // context, is destroyed.
  if (current.context == handle) ReleaseCurrent();
  GetState().contexts.erase(handle);
  return TRUE;
}

HGLRC wglGetCurrentContext() { return current.context; }

HDC wglGetCurrentDC() { return current.dc; }

// Needs a current context on this thread. The casts go through void (*)() because a function
// pointer converts to FARPROC only by reinterpret_cast.
FARPROC wglGetProcAddress(LPCSTR name) {
  if (current.context != nullptr && name != nullptr) {
    if (std::strcmp(name, "wglGetExtensionsStringARB") == 0 && GetState().extensions) {
      return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&GetExtensionsString));
    }
    // Requires "WGL_ARB_pixel_format" as a whole word of the extension string.
    if (std::strcmp(name, "wglChoosePixelFormatARB") == 0 && HasExtension("WGL_ARB_pixel_format")) {
      return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&ChoosePixelFormatARB));
    }
  }
  ::SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

BOOL wglSwapLayerBuffers(HDC dc, UINT planes) {
  // Plane bits other than the main plane are ignored.
  if ((planes & WGL_SWAP_MAIN_PLANE) == 0) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HWND window = WindowOf(dc);
  if (window == nullptr) return FALSE;
  if (FormatOf(window) == 0) {
    ::SetLastError(ERROR_INVALID_PIXEL_FORMAT);
    return FALSE;
  }
  // True only when this thread's live current context was made current on this very window. X11
  // swaps regardless and is told this flag; headless presents only when it holds.
  const bool drawnHere = Find(current.context) != nullptr && current.window == window;
  const bool shown = Detail::IsX11Window(window) ? Detail::SwapX11Buffers(window, drawnHere)
                                                 : drawnHere && Detail::PresentHeadlessFrame(window);
  if (!shown) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
