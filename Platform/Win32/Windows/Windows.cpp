#include "Platform/Win32/Windows/Windows.h"

#include "Platform/Base/Fail.h"
#include "Platform/Base/Utf.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace Platform::Win32 {

PixelStore::PixelStore(LONG width, LONG height)
    : width_(width), height_(height),
      pixels_(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFF000000u) {}

namespace {

constexpr LONG kDefaultWidth = 640;
constexpr LONG kDefaultHeight = 480;
constexpr LONG kLargestSide = 8192;

constexpr LONG kHeadlessScreenWidth = 1920;
constexpr LONG kHeadlessScreenHeight = 1080;

struct Window {
  Window(LONG width, LONG height) : pixels(width, height) {}
  PixelStore pixels;
  LONG x = 0;
  LONG y = 0;
  ::Window xWindow = 0;
  std::string className;
  std::string title;
  bool visible = false;
};

struct WindowTable {
  std::map<uintptr_t, std::unique_ptr<Window>> windows;
  // Handle values are multiples of 4 and never reused.
  uintptr_t nextHandle = 0x10004;
  WindowBackEnd backEnd = WindowBackEnd::Headless;
  Display* display = nullptr;
  size_t xWindows = 0;
  uintptr_t foreground = 0;
};

WindowTable& Table() {
  static WindowTable table;
  return table;
}

Window* Find(HWND handle) {
  auto& windows = Table().windows;
  auto found = windows.find(reinterpret_cast<uintptr_t>(handle));
  return found == windows.end() ? nullptr : found->second.get();
}

std::string NarrowText(LPCWSTR text) { return text == nullptr ? std::string() : Platform::ToUtf8(text); }

// Window class names and titles compare without regard to the case of ASCII letters.
bool SameText(const std::string& a, const char* b) {
  const size_t length = std::strlen(b);
  if (a.size() != length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

LONG ClientSide(int requested, LONG byDefault) {
  if (requested == CW_USEDEFAULT) return byDefault;
  return std::clamp<LONG>(requested, 0, kLargestSide);
}

void CloseDisplayWhenUnused() {
  WindowTable& table = Table();
  if (table.display == nullptr || table.xWindows != 0 || table.backEnd == WindowBackEnd::X11) return;
  XCloseDisplay(table.display);
  table.display = nullptr;
}

// Maps a new X window and waits until the server has mapped it, so that its pixels can be put and
// read back at once.
::Window MakeXWindow(Display* display, LONG width, LONG height) {
  const int screen = DefaultScreen(display);
  XSetWindowAttributes attributes{};
  attributes.backing_store = Always;
  attributes.background_pixel = BlackPixel(display, screen);
  attributes.event_mask = StructureNotifyMask;
  ::Window xWindow = XCreateWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(std::max<LONG>(width, 1)),
                                   static_cast<unsigned>(std::max<LONG>(height, 1)), 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWBackingStore | CWBackPixel | CWEventMask, &attributes);
  if (xWindow == 0) return 0;
  XMapWindow(display, xWindow);
  XEvent event;
  do {
    XWindowEvent(display, xWindow, StructureNotifyMask, &event);
  } while (event.type != MapNotify);
  return xWindow;
}

void PutOnXWindow(const Window& window, const RECT& rect) {
  Display* display = Table().display;
  const int screen = DefaultScreen(display);
  const LONG width = rect.right - rect.left;
  const LONG height = rect.bottom - rect.top;
  std::vector<uint32_t> block(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (LONG y = 0; y < height; ++y) {
    const uint32_t* row = window.pixels.Row(rect.top + y) + rect.left;
    std::copy(row, row + width, block.begin() + static_cast<ptrdiff_t>(y) * width);
  }
  XImage* image = XCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                               ZPixmap, 0, reinterpret_cast<char*>(block.data()), static_cast<unsigned>(width),
                               static_cast<unsigned>(height), 32, static_cast<int>(width * 4));
  if (image == nullptr) return;
  XPutImage(display, window.xWindow, DefaultGC(display, screen), image, 0, 0, rect.left, rect.top,
            static_cast<unsigned>(width), static_cast<unsigned>(height));
  // The block is ours, not the image's.
  image->data = nullptr;
  XDestroyImage(image);
  XSync(display, False);
}

}  // namespace

void UseHeadlessWindows() {
  Table().backEnd = WindowBackEnd::Headless;
  CloseDisplayWhenUnused();
}

bool UseX11Windows(const std::string& displayName) {
  WindowTable& table = Table();
  if (table.display == nullptr) {
    table.display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (table.display == nullptr) return false;
  }
  table.backEnd = WindowBackEnd::X11;
  return true;
}

WindowBackEnd CurrentWindowBackEnd() { return Table().backEnd; }

PixelStore* WindowPixels(HWND handle) {
  Window* window = Find(handle);
  return window == nullptr ? nullptr : &window->pixels;
}

bool WindowPixelsChanged(HWND handle, const RECT& rect) {
  Window* window = Find(handle);
  if (window == nullptr) return false;
  if (window->xWindow == 0) return true;
  RECT cut{std::max<LONG>(rect.left, 0), std::max<LONG>(rect.top, 0), std::min(rect.right, window->pixels.Width()),
           std::min(rect.bottom, window->pixels.Height())};
  if (cut.left < cut.right && cut.top < cut.bottom) PutOnXWindow(*window, cut);
  return true;
}

bool X11WindowOf(HWND handle, _XDisplay** display, unsigned long* xWindow) {
  Window* window = Find(handle);
  if (window == nullptr || window->xWindow == 0) return false;
  *display = Table().display;
  *xWindow = window->xWindow;
  return true;
}

bool ReadX11WindowPixels(HWND handle, std::vector<uint32_t>& pixels) {
  Window* window = Find(handle);
  if (window == nullptr || window->xWindow == 0) return false;
  const LONG width = window->pixels.Width();
  const LONG height = window->pixels.Height();
  pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  if (width == 0 || height == 0) return true;
  XImage* image = XGetImage(Table().display, window->xWindow, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  for (LONG y = 0; y < height; ++y) {
    for (LONG x = 0; x < width; ++x) {
      pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          0xFF000000u | static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFFu);
    }
  }
  XDestroyImage(image);
  return true;
}

}  // namespace Platform::Win32

using Platform::Win32::Table;

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter) {
  UNREFERENCED_PARAMETER(exStyle);
  UNREFERENCED_PARAMETER(menu);
  UNREFERENCED_PARAMETER(instance);
  UNREFERENCED_PARAMETER(parameter);
  if (parent != nullptr && Platform::Win32::Find(parent) == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  auto window = std::make_unique<Platform::Win32::Window>(
      Platform::Win32::ClientSide(width, Platform::Win32::kDefaultWidth),
      Platform::Win32::ClientSide(height, Platform::Win32::kDefaultHeight));
  window->x = x == CW_USEDEFAULT ? 0 : x;
  window->y = y == CW_USEDEFAULT ? 0 : y;
  window->className = Platform::Win32::NarrowText(className);
  window->title = Platform::Win32::NarrowText(windowName);
  window->visible = (style & WS_VISIBLE) != 0;
  auto& table = Table();
  if (table.backEnd == Platform::Win32::WindowBackEnd::X11) {
    window->xWindow = Platform::Win32::MakeXWindow(table.display, window->pixels.Width(), window->pixels.Height());
    if (window->xWindow == 0) {
      SetLastError(ERROR_GEN_FAILURE);
      return nullptr;
    }
    ++table.xWindows;
  }
  const uintptr_t handle = table.nextHandle;
  table.nextHandle += 4;
  const LONG clientWidth = window->pixels.Width();
  const LONG clientHeight = window->pixels.Height();
  table.windows.emplace(handle, std::move(window));
  HWND result = reinterpret_cast<HWND>(handle);
  Platform::Win32::WindowPixelsChanged(result, RECT{0, 0, clientWidth, clientHeight});
  return result;
}

BOOL DestroyWindow(HWND handle) {
  auto& table = Table();
  auto found = table.windows.find(reinterpret_cast<uintptr_t>(handle));
  if (found == table.windows.end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (found->second->xWindow != 0) {
    XDestroyWindow(table.display, found->second->xWindow);
    XSync(table.display, False);
    --table.xWindows;
  }
  table.windows.erase(found);
  Platform::Win32::CloseDisplayWhenUnused();
  return TRUE;
}

BOOL GetClientRect(HWND handle, LPRECT rect) {
  PLATFORM_CHECK(rect != nullptr, "GetClientRect: null rectangle");
  const Platform::Win32::PixelStore* pixels = Platform::Win32::WindowPixels(handle);
  if (pixels == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = RECT{0, 0, pixels->Width(), pixels->Height()};
  return TRUE;
}

BOOL IsWindow(HWND handle) { return Platform::Win32::Find(handle) != nullptr ? TRUE : FALSE; }

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
  for (const auto& [handle, window] : Table().windows) {
    if (className != nullptr && !Platform::Win32::SameText(window->className, className)) continue;
    if (windowName != nullptr && !Platform::Win32::SameText(window->title, windowName)) continue;
    return reinterpret_cast<HWND>(handle);
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

BOOL ShowWindow(HWND handle, int command) {
  Platform::Win32::Window* window = Platform::Win32::Find(handle);
  if (window == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const bool wasVisible = window->visible;
  window->visible = command != SW_HIDE;
  return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND handle) {
  const Platform::Win32::Window* window = Platform::Win32::Find(handle);
  return window != nullptr && window->visible ? TRUE : FALSE;
}

BOOL SetForegroundWindow(HWND handle) {
  if (Platform::Win32::Find(handle) == nullptr) return FALSE;
  Table().foreground = reinterpret_cast<uintptr_t>(handle);
  return TRUE;
}

HWND GetForegroundWindow() {
  const auto foreground = reinterpret_cast<HWND>(Table().foreground);
  return Platform::Win32::Find(foreground) != nullptr ? foreground : nullptr;
}

BOOL MoveWindow(HWND handle, int x, int y, int width, int height, BOOL repaint) {
  UNREFERENCED_PARAMETER(repaint);
  Platform::Win32::Window* window = Platform::Win32::Find(handle);
  if (window == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  window->x = x;
  window->y = y;
  const LONG newWidth = Platform::Win32::ClientSide(width, Platform::Win32::kDefaultWidth);
  const LONG newHeight = Platform::Win32::ClientSide(height, Platform::Win32::kDefaultHeight);
  Platform::Win32::PixelStore& old = window->pixels;
  if (newWidth == old.Width() && newHeight == old.Height()) return TRUE;
  Platform::Win32::PixelStore resized(newWidth, newHeight);
  const LONG keptWidth = std::min(newWidth, old.Width());
  for (LONG row = 0; row < std::min(newHeight, old.Height()); ++row) {
    std::copy(old.Row(row), old.Row(row) + keptWidth, resized.Row(row));
  }
  window->pixels = std::move(resized);
  if (window->xWindow != 0) {
    XResizeWindow(Table().display, window->xWindow, static_cast<unsigned>(std::max<LONG>(newWidth, 1)),
                  static_cast<unsigned>(std::max<LONG>(newHeight, 1)));
    XSync(Table().display, False);
    Platform::Win32::WindowPixelsChanged(handle, RECT{0, 0, newWidth, newHeight});
  }
  return TRUE;
}

BOOL GetWindowRect(HWND handle, LPRECT rect) {
  PLATFORM_CHECK(rect != nullptr, "GetWindowRect: null rectangle");
  const Platform::Win32::Window* window = Platform::Win32::Find(handle);
  if (window == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = RECT{window->x, window->y, window->x + window->pixels.Width(), window->y + window->pixels.Height()};
  return TRUE;
}

int GetSystemMetrics(int index) {
  const auto& table = Table();
  if (index != SM_CXSCREEN && index != SM_CYSCREEN) return 0;
  if (table.backEnd == Platform::Win32::WindowBackEnd::X11 && table.display != nullptr) {
    const int screen = DefaultScreen(table.display);
    return index == SM_CXSCREEN ? DisplayWidth(table.display, screen) : DisplayHeight(table.display, screen);
  }
  return index == SM_CXSCREEN ? Platform::Win32::kHeadlessScreenWidth : Platform::Win32::kHeadlessScreenHeight;
}
