/*
 * Answers the Windows screen and monitor queries for a single monitor from a Screen value: the
 * headless one that tests set, or one read from the X display on every call. SetHeadlessScreen and
 * NoteX11ScreenSize both end in AnnounceDisplayChange, which sends WM_DISPLAYCHANGE to the calling
 * thread's top-level windows. The monitor calls recognise only the one kMonitor handle.
 */
#include "Platform/Win32/Windows/Screens.h"

#include "Platform/Base/Status.h"
#include "Platform/Win32/Objects/Synchronization.h"
#include "Platform/Win32/Windows/WindowTable.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <charconv>
#include <cstring>
#include <vector>

namespace Platform::Win32 {
namespace {

constexpr UINT kDefaultDpi = 96;

// These defaults are the headless screen until a test sets another; ResetHeadlessScreen returns to
// them.
struct Screen {
  LONG width = 1920;
  LONG height = 1080;
  RECT workArea{0, 0, 1920, 1080};
  UINT dpi = kDefaultDpi;
};

Screen& HeadlessScreen() {
  static Screen screen;
  return screen;
}

// The one monitor's handle.
const HMONITOR kMonitor = reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x10001));

// The work area a window manager publishes for the first desktop; the screen without one.
RECT X11WorkArea(Display* display, LONG width, LONG height) {
  RECT area{0, 0, width, height};
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // With only_if_exists set, an atom no client has created gives None, and the whole screen is
  // used.
  const Atom workArea = XInternAtom(display, "_NET_WORKAREA", True);
  if (workArea == None || XGetWindowProperty(display, DefaultRootWindow(display), workArea, 0, 4, False, XA_CARDINAL,
                                             &type, &format, &count, &after, &data) != Success) {
    return area;
  }
  if (type == XA_CARDINAL && format == 32 && count >= 4) {
    // Xlib hands 32-bit properties back as longs; an x, y, width and height of 0, 32, 1920, 1048
    // become RECT{0, 32, 1920, 1080}.
    const auto* values = reinterpret_cast<const long*>(data);
    area = RECT{static_cast<LONG>(values[0]), static_cast<LONG>(values[1]), static_cast<LONG>(values[0] + values[2]),
                static_cast<LONG>(values[1] + values[3])};
  }
  XFree(data);
  return area;
}

// Xft.dpi of the server's resources, as desktops set it for scaled screens; 96 without it or for a
// value outside 48..960.
UINT X11Dpi(Display* display) {
  const char* resources = XResourceManagerString(display);
  if (resources == nullptr) return kDefaultDpi;
  XrmInitialize();
  XrmDatabase database = XrmGetStringDatabase(resources);
  if (database == nullptr) return kDefaultDpi;
  char* type = nullptr;
  XrmValue value{};
  UINT dpi = kDefaultDpi;
  if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
    double read = 0;
    const char* text = value.addr;
    const auto [end, error] = std::from_chars(text, text + std::strlen(text), read);
    // Rounded to the nearest whole dot: 143.6 gives 144, while 1000 or unparsable text keeps 96.
    if (error == std::errc() && read >= 48 && read <= 960) dpi = static_cast<UINT>(read + 0.5);
  }
  XrmDestroyDatabase(database);
  return dpi;
}

Screen CurrentScreen() {
  const WindowTable& table = Table();
  // The X11 values are queried on each call rather than cached, so they follow the server's
  // current state.
  if (table.backEnd != WindowBackEnd::X11 || table.display == nullptr) return HeadlessScreen();
  Display* display = table.display;
  const int number = DefaultScreen(display);
  Screen screen;
  screen.width = DisplayWidth(display, number);
  screen.height = DisplayHeight(display, number);
  screen.workArea = X11WorkArea(display, screen.width, screen.height);
  screen.dpi = X11Dpi(display);
  return screen;
}

void AnnounceDisplayChange(LONG width, LONG height) {
  std::vector<HWND> topLevel;
  std::unique_lock guard(Table().lock);
  for (const auto& [value, window] : Table().windows) {
    if ((window->style & WS_CHILD) == 0 && window->threadId == GetCurrentThreadId()) {
      topLevel.push_back(reinterpret_cast<HWND>(value));
    }
  }
  // The handles are copied out and the lock released before any message is sent, so no window
  // procedure runs while the table lock is held.
  guard.unlock();
  for (HWND window : topLevel) SendMessageW(window, WM_DISPLAYCHANGE, 32, MAKELPARAM(width, height));
}

}  // namespace

void SetHeadlessScreen(LONG width, LONG height, const RECT& workArea, UINT dpi) {
  HeadlessScreen() = Screen{width, height, workArea, dpi};
  AnnounceDisplayChange(width, height);
}

void ResetHeadlessScreen() { HeadlessScreen() = Screen{}; }

void NoteX11ScreenSize(LONG width, LONG height) {
  static LONG lastWidth = 0;
  static LONG lastHeight = 0;
  // The first size seen is only recorded: 1920 x 1080 first sends nothing, a later 2560 x 1440 is
  // announced, and the same size again is not.
  const bool first = lastWidth == 0 && lastHeight == 0;
  const bool changed = width != lastWidth || height != lastHeight;
  lastWidth = width;
  lastHeight = height;
  if (changed && !first) AnnounceDisplayChange(width, height);
}

}  // namespace Platform::Win32

using Platform::Win32::CurrentScreen;
using Platform::Win32::kMonitor;

int GetSystemMetrics(int index) {
  const Platform::Win32::Screen screen = CurrentScreen();
  switch (index) {
    case SM_CXSCREEN:
    // The virtual screen is the single screen, so its size is the screen's; any other index,
    // including the virtual screen's origin, answers 0.
    case SM_CXVIRTUALSCREEN:
      return screen.width;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN:
      return screen.height;
    default:
      return 0;
  }
}

HMONITOR MonitorFromWindow(HWND window, DWORD flags) {
  // Any live window gets the single monitor, and so does a dead one with any flag but
  // MONITOR_DEFAULTTONULL.
  if (!IsWindow(window) && flags == MONITOR_DEFAULTTONULL) return nullptr;
  return kMonitor;
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
  const Platform::Win32::Screen screen = CurrentScreen();
  // On a 1920-wide screen the point (1920, 0) is off the screen and gets null only with
  // MONITOR_DEFAULTTONULL.
  const bool onScreen = point.x >= 0 && point.y >= 0 && point.x < screen.width && point.y < screen.height;
  return onScreen || flags != MONITOR_DEFAULTTONULL ? kMonitor : nullptr;
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info) {
  if (monitor != kMonitor || info == nullptr || info->cbSize != sizeof(MONITORINFO)) return FALSE;
  const Platform::Win32::Screen screen = CurrentScreen();
  info->rcMonitor = RECT{0, 0, screen.width, screen.height};
  info->rcWork = screen.workArea;
  info->dwFlags = MONITORINFOF_PRIMARY;
  return TRUE;
}

HRESULT GetDpiForMonitor(HMONITOR monitor, MONITOR_DPI_TYPE type, UINT* dpiX, UINT* dpiY) {
  // Every DPI type gets the same value.
  UNREFERENCED_PARAMETER(type);
  if (monitor != kMonitor || dpiX == nullptr || dpiY == nullptr) return E_INVALIDARG;
  *dpiX = *dpiY = CurrentScreen().dpi;
  return S_OK;
}

// 0 for a handle that is no window.
UINT GetDpiForWindow(HWND window) { return IsWindow(window) ? CurrentScreen().dpi : 0; }
