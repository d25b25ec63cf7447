// The native GL contexts behind WGL's rendering contexts: EGL on the surfaceless platform for
// headless windows, GLX for X11 windows. Internal to Platform/Wgl.
#pragma once

#include "Platform/Win32/Windows/WindowBackEnd.h"
#include "Platform/Win32/Windows/Windows.h"

#include <memory>

namespace Platform::Wgl::Detail {

class GlContext {
 public:
  virtual ~GlContext() = default;
  virtual Win32::WindowBackEnd BackEnd() const = 0;
  // Current on this thread, drawing into the window. False when the window cannot be drawn into.
  virtual bool MakeCurrent(HWND window) = 0;
  // No context current on this thread.
  virtual void Release() = 0;
};

// Copies the frame that the EGL context current on this thread drew into the headless window
// into the window's pixel store.
bool PresentHeadlessFrame(HWND window);
// Swaps the buffers of the X11 window. When the context current on this thread draws it
// (drawnHere), the frame also goes into the window's pixel store, from which the window shows
// the parts the server exposes.
bool SwapX11Buffers(HWND window, bool drawnHere);
// Whether the window is an X11 window.
bool IsX11Window(HWND window);

// Null when the surfaceless EGL display or a context cannot be had.
std::unique_ptr<GlContext> CreateEglContext();
// A context for the display of the X11 window with a double-buffered configuration of the window's
// visual; null when there is none.
std::unique_ptr<GlContext> CreateGlxContext(HWND window);

}  // namespace Platform::Wgl::Detail
