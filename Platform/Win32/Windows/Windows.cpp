/*
 * Implements a set of Win32 window calls over a process-wide table of windows, where each window
 * keeps its client pixels in a PixelStore and may also have an X11 window that mirrors them.
 * Table() holds the windows keyed by handle value, along with the registered classes, the active
 * and foreground handles, the shared display and the count of live X windows; its lock guards
 * lookups and edits of the maps. UseHeadlessWindows or UseX11Windows picks the back end that later
 * creations use. Under X11, a window gets its thread's display connection and an X window, and
 * pixel changes reach the server through WindowPixelsChanged. Creation sends WM_NCCREATE,
 * WM_CREATE, WM_SIZE and WM_MOVE in that order; destruction first removes child and owned windows,
 * then sends WM_DESTROY and WM_NCDESTROY before the entry and its X window are removed.
 */
#include "Platform/Win32/Windows/Windows.h"

#include "Platform/Base/Fail.h"
#include "Platform/Base/Utf.h"
#include "Platform/Win32/Objects/Synchronization.h"
#include "Platform/Win32/Windows/ResourceImages.h"
#include "Platform/Win32/Windows/Screens.h"
#include "Platform/Win32/Windows/WindowTable.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace Platform::Win32 {

// Every pixel starts as 0xFF000000, the same top byte that ReadX11WindowPixels sets on what it
// reads back. The count is multiplied in size_t, so 8192 × 8192 gives 67,108,864 pixels without
// LONG arithmetic.
PixelStore::PixelStore(LONG width, LONG height)
    : width_(width), height_(height),
      pixels_(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFF000000u) {}

namespace {

// These sizes are used for a side passed as CW_USEDEFAULT. kLargestSide caps every other requested
// side, in both creation and moves.
constexpr LONG kDefaultWidth = 640;
constexpr LONG kDefaultHeight = 480;
constexpr LONG kLargestSide = 8192;

Window* Find(HWND handle) { return FindWindowData(handle); }

// A null text becomes an empty string without calling ToUtf8.
std::string NarrowText(LPCWSTR text) { return text == nullptr ? std::string() : Platform::ToUtf8(text); }

// Window class names and titles compare without regard to the case of ASCII letters.
bool SameText(const std::string& a, const char* b) {
  // Lengths are compared first, so "Edit" matches "EDIT" but not "Edit1". The unsigned char casts
  // keep tolower defined for UTF-8 bytes above 0x7F.
  const size_t length = std::strlen(b);
  if (a.size() != length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// For example, CW_USEDEFAULT gives byDefault (640 or 480), -5 gives 0, 10000 gives 8192, and 300
// stays 300.
LONG ClientSide(int requested, LONG byDefault) {
  if (requested == CW_USEDEFAULT) return byDefault;
  return std::clamp<LONG>(requested, 0, kLargestSide);
}

void CloseDisplayWhenUnused() {
  WindowTable& table = Table();
  // The display is closed only when no X windows remain and the back end is no longer X11. After a
  // switch to headless with windows still open, the close waits until RemoveWindow takes out the
  // last of them.
  if (table.display == nullptr || table.xWindows != 0 || table.backEnd == WindowBackEnd::X11) return;
  XCloseDisplay(table.display);
  table.display = nullptr;
  // Their X ids mean nothing on the next connection.
  table.otherProgramWindows.clear();
}

// The title as window managers read it today (_NET_WM_NAME, UTF-8) and as older ones do (WM_NAME).
void SetXTitle(Display* display, ::Window xWindow, const std::string& title) {
  XStoreName(display, xWindow, title.c_str());
  const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  // Format 8 with title.size() stores the UTF-8 bytes as they are, so the count is in bytes, not
  // characters.
  XChangeProperty(display, xWindow, name, utf8, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
}

// The class's icon as window managers show it (_NET_WM_ICON: width, height, then the pixels as
// 0xAARRGGBB, each item a long as Xlib hands 32-bit items); nothing for a class without one from
// resources.
void SetXIcon(Display* display, ::Window xWindow, const Window& window) {
  // A window with no registered class, such as one of a system class, gets no icon property.
  if (window.windowClass == nullptr) return;
  const HICON icon = window.windowClass->registration.hIcon;
  // hIcon is preferred, and hIconSm is used only when hIcon is null.
  const ResourceImage* image = ImageOfIcon(icon != nullptr ? icon : window.windowClass->registration.hIconSm);
  if (image == nullptr) return;
  // A 16 × 16 icon gives 2 + 256 = 258 items.
  std::vector<long> items{image->width, image->height};
  for (const uint32_t pixel : image->pixels) items.push_back(static_cast<long>(pixel));
  XChangeProperty(display, xWindow, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(items.size()));
}

// Where the window is, and for a window without a sizing frame the one size it may have.
void SetXSizeHints(Display* display, ::Window xWindow, const Window& window) {
  XSizeHints sizeHints{};
  // PPosition marks x and y as the program's own choice of place.
  sizeHints.flags = PPosition;
  sizeHints.x = window.x;
  sizeHints.y = window.y;
  // Setting the minimum and maximum to the current size keeps a window manager from letting the
  // user resize it. A zero side is raised to 1, as MakeXWindow does for the window itself.
  if ((window.style & WS_THICKFRAME) == 0) {
    sizeHints.flags |= PMinSize | PMaxSize;
    sizeHints.min_width = sizeHints.max_width = std::max<int>(window.pixels.Width(), 1);
    sizeHints.min_height = sizeHints.max_height = std::max<int>(window.pixels.Height(), 1);
  }
  XSetWMNormalHints(display, xWindow, &sizeHints);
}

// StructureNotifyMask must stay in this set, because ShowXWindow waits for the MapNotify it
// selects.
constexpr long kXEvents = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                          PointerMotionMask | FocusChangeMask | StructureNotifyMask;

// A new X window, unmapped until the window is shown, as a hidden window is not on the screen. Its
// WM_CLASS is the window's class name (others find it by that); a window without WS_THICKFRAME
// keeps its size. A top-level layered window (a splash screen) is override-redirect: no window
// manager frames or moves it.
::Window MakeXWindow(Display* display, const Window& window) {
  const int screen = DefaultScreen(display);
  const unsigned width = static_cast<unsigned>(std::max<LONG>(window.pixels.Width(), 1));
  const unsigned height = static_cast<unsigned>(std::max<LONG>(window.pixels.Height(), 1));
  XSetWindowAttributes attributes{};
  // Backing store asks the server to keep the contents of obscured parts, so they need not be put
  // again on exposure.
  attributes.backing_store = Always;
  attributes.background_pixel = BlackPixel(display, screen);
  attributes.event_mask = kXEvents;
  // Only a layered window that is not a child is made override-redirect.
  attributes.override_redirect = (window.exStyle & WS_EX_LAYERED) != 0 && (window.style & WS_CHILD) == 0;
  ::Window xWindow = XCreateWindow(display, RootWindow(display, screen), window.x, window.y, width, height, 0,
                                   CopyFromParent, InputOutput, CopyFromParent,
                                   CWBackingStore | CWBackPixel | CWEventMask | CWOverrideRedirect, &attributes);
  // CreateWindowExW treats a zero id as failure and releases the thread's display.
  if (xWindow == 0) return 0;
  // These are copies, because XClassHint takes non-const char pointers.
  std::string className = window.className;
  std::string instanceName = window.className;
  XClassHint classHint{instanceName.data(), className.data()};
  XSetClassHint(display, xWindow, &classHint);
  SetXTitle(display, xWindow, window.title);
  SetXSizeHints(display, xWindow, window);
  SetXIcon(display, xWindow, window);
  // The atom is copied to a local because XSetWMProtocols takes a non-const pointer. Listing
  // WM_DELETE_WINDOW makes a window manager send a close request as a ClientMessage instead of
  // ending the connection.
  Atom deleteWindow = Table().wmDeleteWindow;
  XSetWMProtocols(display, xWindow, &deleteWindow, 1);
  return xWindow;
}

// Maps the window's X window and waits until the server has mapped it, so that its pixels can be
// put and read back and the keyboard given at once; or unmaps it.
void ShowXWindow(HWND handle, const Window& window, bool show) {
  Display* display = window.xDisplay;
  if (!show) {
    XUnmapWindow(display, window.xWindow);
    // XSync makes the unmap reach the server before the caller goes on.
    XSync(display, False);
    return;
  }
  XMapWindow(display, window.xWindow);
  XEvent event;
  do {
    // XWindowEvent blocks until a structure event for this window arrives. Other structure events
    // that come before MapNotify are taken off the queue and dropped.
    XWindowEvent(display, window.xWindow, StructureNotifyMask, &event);
  } while (event.type != MapNotify);
  // The whole store is put after the map, because what was put while the window was unmapped need
  // not have been kept by the server.
  WindowPixelsChanged(handle, RECT{0, 0, window.pixels.Width(), window.pixels.Height()});
  // Activated while hidden: the keyboard comes with the showing.
  if (Table().active == handle) FocusXWindow(handle);
}

// The rectangle must lie inside the store; WindowPixelsChanged cuts it to the store before
// calling.
void PutOnXWindow(const Window& window, const RECT& rect) {
  Display* display = window.xDisplay;
  const int screen = DefaultScreen(display);
  const LONG width = rect.right - rect.left;
  const LONG height = rect.bottom - rect.top;
  // The rows of the rectangle are copied into one block, since the XImage below reads rows back to
  // back at width × 4 bytes each.
  std::vector<uint32_t> block(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (LONG y = 0; y < height; ++y) {
    const uint32_t* row = window.pixels.Row(rect.top + y) + rect.left;
    std::copy(row, row + width, block.begin() + static_cast<ptrdiff_t>(y) * width);
  }
  // The image is described as 32 bits per pixel, with the default visual and depth, laid over the
  // block.
  XImage* image = XCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                               ZPixmap, 0, reinterpret_cast<char*>(block.data()), static_cast<unsigned>(width),
                               static_cast<unsigned>(height), 32, static_cast<int>(width * 4));
  if (image == nullptr) return;
  XPutImage(display, window.xWindow, DefaultGC(display, screen), image, 0, 0, rect.left, rect.top,
            static_cast<unsigned>(width), static_cast<unsigned>(height));
  // The block is ours, not the image's.
  image->data = nullptr;
  XDestroyImage(image);
  // XSync waits until the server has handled the put, so a read that follows sees the new pixels.
  XSync(display, False);
}

}  // namespace

WindowTable& Table() {
  // A function-local static, built on first use and shared by every thread.
  static WindowTable table;
  return table;
}

Window* FindWindowData(HWND handle) {
  // The lock is held for the lookup alone. The returned pointer stays usable until RemoveWindow
  // erases the entry, which destroys the Window.
  std::lock_guard guard(Table().lock);
  auto& windows = Table().windows;
  auto found = windows.find(reinterpret_cast<uintptr_t>(handle));
  return found == windows.end() ? nullptr : found->second.get();
}

POINT ScreenOrigin(const Window& window) {
  POINT origin{window.x, window.y};
  // The offsets of each parent are added up for as long as the current window is a child. For
  // example, a child at (10, 20) in a top-level window at (100, 50) gives (110, 70). The climb
  // stops at a parent that is not in the table.
  for (const Window* child = &window; (child->style & WS_CHILD) != 0;) {
    const Window* parent = Find(child->parent);
    if (parent == nullptr) break;
    origin.x += parent->x;
    origin.y += parent->y;
    child = parent;
  }
  return origin;
}

// There is no frame, so the client area is the whole store, starting at 0, 0.
RECT ClientArea(const Window& window) { return RECT{0, 0, window.pixels.Width(), window.pixels.Height()}; }

void UseHeadlessWindows() {
  Table().backEnd = WindowBackEnd::Headless;
  // The shared display is closed here if no X windows remain; otherwise it closes when the last
  // one is removed.
  CloseDisplayWhenUnused();
}

bool UseX11Windows(const std::string& displayName) {
  WindowTable& table = Table();
  // The display is opened once. Later calls only switch the back end back to X11. An empty name
  // passes null, so Xlib uses the DISPLAY environment variable.
  if (table.display == nullptr) {
    table.display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    // On failure the back end is left as it was.
    if (table.display == nullptr) return false;
    table.wmProtocols = XInternAtom(table.display, "WM_PROTOCOLS", False);
    // MakeXWindow reads this atom for every X window it creates.
    table.wmDeleteWindow = XInternAtom(table.display, "WM_DELETE_WINDOW", False);
    // A held key then repeats as presses alone, which carry KF_REPEAT.
    XkbSetDetectableAutoRepeat(table.display, True, nullptr);
    // The root window's size changes with the screen's (XRandR).
    XSelectInput(table.display, DefaultRootWindow(table.display), StructureNotifyMask);
    NoteX11ScreenSize(DisplayWidth(table.display, DefaultScreen(table.display)),
                      DisplayHeight(table.display, DefaultScreen(table.display)));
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
  // A headless window has nothing to send, and the call still counts as success.
  if (window->xWindow == 0) return true;
  // For example, {-10, 5, 700, 500} on a 640 × 480 store is cut to {0, 5, 640, 480}. An empty cut
  // sends nothing but still returns true.
  RECT cut{std::max<LONG>(rect.left, 0), std::max<LONG>(rect.top, 0), std::min(rect.right, window->pixels.Width()),
           std::min(rect.bottom, window->pixels.Height())};
  if (cut.left < cut.right && cut.top < cut.bottom) PutOnXWindow(*window, cut);
  return true;
}

bool X11WindowOf(HWND handle, _XDisplay** display, unsigned long* xWindow) {
  Window* window = Find(handle);
  // For a headless window, false is returned and the out parameters are left untouched.
  if (window == nullptr || window->xWindow == 0) return false;
  *display = window->xDisplay;
  *xWindow = window->xWindow;
  return true;
}

bool ReadX11WindowPixels(HWND handle, std::vector<uint32_t>& pixels) {
  Window* window = Find(handle);
  // A hidden window's X window is unmapped: the server has nothing of it to read.
  if (window == nullptr || window->xWindow == 0 || !window->visible) return false;
  const LONG width = window->pixels.Width();
  const LONG height = window->pixels.Height();
  // The vector is sized and zeroed first, so a window with a zero side returns true with an empty
  // vector.
  pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  if (width == 0 || height == 0) return true;
  XImage* image = XGetImage(window->xDisplay, window->xWindow, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  for (LONG y = 0; y < height; ++y) {
    for (LONG x = 0; x < width; ++x) {
      // Only the low 24 bits of each server pixel are kept, and the top byte is forced to 0xFF, as
      // in the store's starting value.
      pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          0xFF000000u | static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFFu);
    }
  }
  // Unlike in PutOnXWindow, the data here was allocated by XGetImage, so XDestroyImage frees it.
  XDestroyImage(image);
  return true;
}

}  // namespace Platform::Win32


using Platform::Win32::Find;
using Platform::Win32::Table;

namespace {

HWND HandleOf(uintptr_t value) { return reinterpret_cast<HWND>(value); }

// A value below 0x10000 is a class atom passed in place of a string pointer, following the Win32
// MAKEINTATOM convention.
bool IsAtom(LPCWSTR className) { return reinterpret_cast<ULONG_PTR>(className) < 0x10000; }

std::shared_ptr<Platform::Win32::WindowClass> RegisteredClass(LPCWSTR className) {
  std::lock_guard guard(Table().lock);
  auto& classes = Table().classes;
  if (className == nullptr) return nullptr;
  // Atoms are found by a linear scan over all registered classes.
  if (IsAtom(className)) {
    const auto atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(className));
    for (const auto& [name, registered] : classes) {
      if (registered->atom == atom) return registered;
    }
    return nullptr;
  }
  std::string name = Platform::Win32::NarrowText(className);
  // The key is lowercased, so "MyClass" and "MYCLASS" both look up "myclass".
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  auto found = classes.find(name);
  return found == classes.end() ? nullptr : found->second;
}

// Takes the window out of the table; its children and messages are dealt with by the caller.
void RemoveWindow(HWND handle) {
  auto& table = Table();
  std::unique_lock guard(table.lock);
  auto found = table.windows.find(reinterpret_cast<uintptr_t>(handle));
  if (found == table.windows.end()) return;
  // The display is read before the erase, because erasing destroys the Window that holds it.
  _XDisplay* display = found->second->xDisplay;
  if (found->second->xWindow != 0) {
    XDestroyWindow(display, found->second->xWindow);
    XSync(display, False);
    // The count of X windows is lowered under the lock, before CloseDisplayWhenUnused checks
    // whether it has reached zero.
    --table.xWindows;
  }
  table.windows.erase(found);
  guard.unlock();
  Platform::Win32::ReleaseThreadXDisplay(display);
  Platform::Win32::CloseDisplayWhenUnused();
}

void SendSizeAndPlace(HWND handle) {
  const Platform::Win32::Window* window = Find(handle);
  if (window == nullptr) return;
  // MAKELPARAM puts the first value in the low word. For example, 640 × 480 packs to 0x01E00280.
  const LPARAM size = MAKELPARAM(window->pixels.Width(), window->pixels.Height());
  const LPARAM place = MAKELPARAM(window->x, window->y);
  SendMessageW(handle, WM_SIZE, SIZE_RESTORED, size);
  SendMessageW(handle, WM_MOVE, 0, place);
}

bool IsTopLevel(const Platform::Win32::Window& window) { return (window.style & WS_CHILD) == 0; }

}  // namespace

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter) {
  // A parent or owner handle that is not null must be a window in the table.
  if (parent != nullptr && Find(parent) == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // The store is sized from the requested client size, so CW_USEDEFAULT for both gives 640 × 480.
  auto window = std::make_unique<Platform::Win32::Window>(
      Platform::Win32::ClientSide(width, Platform::Win32::kDefaultWidth),
      Platform::Win32::ClientSide(height, Platform::Win32::kDefaultHeight));
  window->x = x == CW_USEDEFAULT ? 0 : x;
  window->y = y == CW_USEDEFAULT ? 0 : y;
  // A registered class supplies the name and procedure. An unregistered name string goes to
  // SystemClassProcedure. An atom that matches no class leaves both at the Window's defaults.
  window->windowClass = RegisteredClass(className);
  if (window->windowClass != nullptr) {
    window->className = window->windowClass->name;
    window->procedure = window->windowClass->registration.lpfnWndProc;
  } else if (!IsAtom(className)) {
    window->className = Platform::Win32::NarrowText(className);
    window->procedure = Platform::Win32::SystemClassProcedure(window->className);
  }
  window->title = Platform::Win32::NarrowText(windowName);
  // WS_VISIBLE is taken off so that the window starts hidden. The ShowWindow call at the end then
  // shows it, after WM_CREATE, with WM_SHOWWINDOW and activation.
  window->style = style & ~WS_VISIBLE;
  window->exStyle = exStyle;
  // For a child, the parent argument is its parent and the menu argument is its id. For a
  // top-level window, the parent argument becomes its owner.
  if ((style & WS_CHILD) != 0) {
    window->parent = parent;
    window->id = reinterpret_cast<LONG_PTR>(menu);
  } else {
    window->owner = parent;
  }
  window->threadId = GetCurrentThreadId();
  auto& table = Table();
  // Each UI thread on its own connection, whose events it reads.
  if (table.backEnd == Platform::Win32::WindowBackEnd::X11) {
    window->xDisplay = Platform::Win32::OpenThreadXDisplay();
    window->xWindow = window->xDisplay != nullptr ? Platform::Win32::MakeXWindow(window->xDisplay, *window) : 0;
    if (window->xWindow == 0) {
      Platform::Win32::ReleaseThreadXDisplay(window->xDisplay);
      SetLastError(ERROR_GEN_FAILURE);
      return nullptr;
    }
    ++table.xWindows;
  }
  std::unique_lock guard(table.lock);
  const uintptr_t value = table.nextHandle;
  // Handle values step by 4 from nextHandle, so each one is new. The table is ordered by value, so
  // later windows come later in iteration; WindowFromPoint and FindWindowA depend on this.
  table.nextHandle += 4;
  table.windows.emplace(value, std::move(window));
  guard.unlock();
  HWND result = HandleOf(value);
  Platform::Win32::RegisterWindowThread(result, GetCurrentThreadId());

  // The fields follow CREATESTRUCTW's layout, with height before width and y before x. The
  // caller's style is kept, WS_VISIBLE included, and so are the raw sizes, which may be
  // CW_USEDEFAULT.
  CREATESTRUCTW create{parameter, instance, menu,  parent, height,          width,
                       y,         x,        static_cast<LONG>(style), windowName, className, exStyle};
  const auto createParameter = reinterpret_cast<LPARAM>(&create);
  // A nonzero hook result, FALSE from WM_NCCREATE or -1 from WM_CREATE undoes the creation.
  // DestroyWindow then still sends WM_DESTROY and WM_NCDESTROY.
  if (Platform::Win32::CallCreationHooks(result, create) != 0 || SendMessageW(result, WM_NCCREATE, 0, createParameter) == FALSE ||
      SendMessageW(result, WM_CREATE, 0, createParameter) == -1) {
    DestroyWindow(result);
    SetLastError(ERROR_GEN_FAILURE);
    return nullptr;
  }
  SendSizeAndPlace(result);
  // IsWindow is checked again because a handler of WM_CREATE, WM_SIZE or WM_MOVE may already have
  // destroyed the window.
  if ((style & WS_VISIBLE) != 0 && IsWindow(result)) ShowWindow(result, SW_SHOW);
  return result;
}

BOOL DestroyWindow(HWND handle) {
  if (Find(handle) == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::vector<HWND> children;
  {
    std::lock_guard guard(Table().lock);
    // Children and owned windows are gathered under the lock but destroyed after it is released,
    // since each DestroyWindow call looks up and erases entries itself.
    for (const auto& [value, window] : Table().windows) {
      if (window->parent == handle || window->owner == handle) children.push_back(HandleOf(value));
    }
  }
  for (HWND child : children) {
    // IsWindow is checked because destroying one entry may already have taken out a later one in
    // the list.
    if (IsWindow(child)) DestroyWindow(child);
  }
  Platform::Win32::ForgetWindowInput(handle);
  SendMessageW(handle, WM_DESTROY, 0, 0);
  SendMessageW(handle, WM_NCDESTROY, 0, 0);
  // The window's thread is forgotten only after the last two messages have been sent to it.
  Platform::Win32::ForgetWindowThread(handle);
  RemoveWindow(handle);
  return TRUE;
}

BOOL GetClientRect(HWND handle, LPRECT rect) {
  PLATFORM_CHECK(rect != nullptr, "GetClientRect: null rectangle");
  const Platform::Win32::Window* window = Find(handle);
  if (window == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = Platform::Win32::ClientArea(*window);
  return TRUE;
}

BOOL IsWindow(HWND handle) { return Find(handle) != nullptr ? TRUE : FALSE; }

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
  {
    std::lock_guard guard(Table().lock);
    // The program's own windows are searched first, oldest handle first, and then other programs'
    // windows. A null class or title matches any window, and the first match is returned.
    for (const auto& [value, window] : Table().windows) {
      if (className != nullptr && !Platform::Win32::SameText(window->className, className)) continue;
      if (windowName != nullptr && !Platform::Win32::SameText(window->title, windowName)) continue;
      return HandleOf(value);
    }
  }
  const HWND other = Platform::Win32::FindOtherProgramWindow([&](const std::string& otherClass, const std::string& title) {
    return (className == nullptr || Platform::Win32::SameText(otherClass, className)) &&
           (windowName == nullptr || Platform::Win32::SameText(title, windowName));
  });
  if (other != nullptr) return other;
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

BOOL ShowWindow(HWND handle, int command) {
  Platform::Win32::Window* window = Find(handle);
  if (window == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The return value is the visibility before the call. Any command other than SW_HIDE shows the
  // window, the minimizing commands included.
  const bool wasVisible = window->visible;
  const bool show = command != SW_HIDE;
  const bool wasMinimized = window->minimized;
  if (command == SW_SHOWMINIMIZED || command == SW_MINIMIZE || command == SW_SHOWMINNOACTIVE) {
    window->minimized = true;
    // Minimizing the active window leaves no window active.
    if (Table().active == handle) Platform::Win32::ActivateWindow(nullptr);
  } else if (command == SW_SHOWNORMAL || command == SW_SHOWNOACTIVATE || command == SW_RESTORE) {
    window->minimized = false;
  }
  // When visibility does not change, nothing is sent to X and no WM_SHOWWINDOW is sent. For
  // example, SW_RESTORE on a visible minimized top-level window only activates it.
  if (show == wasVisible) {
    // A visible window restored by the user's commands comes back active.
    if (wasMinimized && !window->minimized && command != SW_SHOWNOACTIVATE && IsTopLevel(*window))
      Platform::Win32::ActivateWindow(handle);
    return wasVisible ? TRUE : FALSE;
  }
  window->visible = show;
  // The X window is mapped and put on screen before WM_SHOWWINDOW is sent.
  if (window->xWindow != 0) Platform::Win32::ShowXWindow(handle, *window, show);
  // Only SW_SHOW and SW_SHOWNORMAL activate, so SW_SHOWNA and SW_SHOWNOACTIVATE show the window
  // without taking the active window.
  const bool activates =
      show && !window->minimized && IsTopLevel(*window) && (command == SW_SHOW || command == SW_SHOWNORMAL);
  SendMessageW(handle, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  // The whole client area is invalidated, so the window paints its contents once it is shown.
  if (show) Platform::Win32::InvalidateWhole(handle);
  if (activates) {
    Platform::Win32::ActivateWindow(handle);
  } else if (!show && Table().active == handle) {
    Platform::Win32::ActivateWindow(nullptr);
  }
  return wasVisible ? TRUE : FALSE;
}

BOOL IsIconic(HWND handle) {
  const Platform::Win32::Window* window = Find(handle);
  return window != nullptr && window->minimized ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND handle) {
  const Platform::Win32::Window* window = Find(handle);
  return window != nullptr && window->visible ? TRUE : FALSE;
}

BOOL SetForegroundWindow(HWND handle) {
  if (Platform::Win32::IsOtherProgramWindow(handle)) return Platform::Win32::ActivateOtherProgramWindow(handle);
  if (Find(handle) == nullptr) return FALSE;
  // Activation goes to the root ancestor, so passing a child's handle activates its top-level
  // window.
  Platform::Win32::ActivateWindow(GetAncestor(handle, GA_ROOT));
  return TRUE;
}

HWND GetForegroundWindow() {
  const HWND foreground = Table().foreground;
  // A foreground handle whose window is gone gives null.
  return Find(foreground) != nullptr ? foreground : nullptr;
}

BOOL MoveWindow(HWND handle, int x, int y, int width, int height, BOOL repaint) {
  UNREFERENCED_PARAMETER(repaint);
  Platform::Win32::Window* window = Find(handle);
  if (window == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The move is judged before x and y are overwritten, so WM_MOVE is sent only when the place
  // changes.
  const bool moved = window->x != x || window->y != y;
  window->x = x;
  window->y = y;
  const LONG newWidth = Platform::Win32::ClientSide(width, Platform::Win32::kDefaultWidth);
  const LONG newHeight = Platform::Win32::ClientSide(height, Platform::Win32::kDefaultHeight);
  Platform::Win32::PixelStore& old = window->pixels;
  const bool resized = newWidth != old.Width() || newHeight != old.Height();
  // Only the X windows of top-level windows are moved.
  if (window->xWindow != 0 && moved && IsTopLevel(*window)) {
    XMoveWindow(window->xDisplay, window->xWindow, x, y);
    XSync(window->xDisplay, False);
  }
  // The new store keeps the overlapping top-left part of the old one. For example, going from 640
  // × 480 to 800 × 400 copies rows 0–399, columns 0–639; the rest starts as 0xFF000000.
  if (resized) {
    Platform::Win32::PixelStore larger(newWidth, newHeight);
    const LONG keptWidth = std::min(newWidth, old.Width());
    for (LONG row = 0; row < std::min(newHeight, old.Height()); ++row) {
      std::copy(old.Row(row), old.Row(row) + keptWidth, larger.Row(row));
    }
    window->pixels = std::move(larger);
    // The pending update area is cut with the new client rectangle.
    window->update.Cut(RECT{0, 0, newWidth, newHeight});
    if (window->xWindow != 0) {
      // The size hints are set before the resize, so that a window fixed by its minimum and
      // maximum size may take the new size.
      Platform::Win32::SetXSizeHints(window->xDisplay, window->xWindow, *window);
      XResizeWindow(window->xDisplay, window->xWindow, static_cast<unsigned>(std::max<LONG>(newWidth, 1)),
                    static_cast<unsigned>(std::max<LONG>(newHeight, 1)));
      XSync(window->xDisplay, False);
      Platform::Win32::WindowPixelsChanged(handle, RECT{0, 0, newWidth, newHeight});
    }
    Platform::Win32::InvalidateWhole(handle);
    SendMessageW(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(newWidth, newHeight));
  }
  // IsWindow is checked because a WM_SIZE handler may have destroyed the window.
  if (moved && IsWindow(handle)) SendMessageW(handle, WM_MOVE, 0, MAKELPARAM(x, y));
  return TRUE;
}

BOOL SetWindowPos(HWND handle, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  UNREFERENCED_PARAMETER(insertAfter);
  const Platform::Win32::Window* window = Find(handle);
  if (window == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The flags keep the current values, so MoveWindow sees no change there and sends no WM_SIZE or
  // WM_MOVE for them.
  if ((flags & SWP_NOMOVE) != 0) {
    x = window->x;
    y = window->y;
  }
  if ((flags & SWP_NOSIZE) != 0) {
    width = window->pixels.Width();
    height = window->pixels.Height();
  }
  if (!MoveWindow(handle, x, y, width, height, TRUE)) return FALSE;
  // With SWP_NOACTIVATE, SW_SHOWNA is used, which ShowWindow does not activate.
  if ((flags & SWP_SHOWWINDOW) != 0) ShowWindow(handle, (flags & SWP_NOACTIVATE) != 0 ? SW_SHOWNA : SW_SHOW);
  if ((flags & SWP_HIDEWINDOW) != 0) ShowWindow(handle, SW_HIDE);
  return TRUE;
}

BOOL GetWindowRect(HWND handle, LPRECT rect) {
  PLATFORM_CHECK(rect != nullptr, "GetWindowRect: null rectangle");
  const Platform::Win32::Window* window = Find(handle);
  if (window == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const POINT origin = Platform::Win32::ScreenOrigin(*window);
  *rect = RECT{origin.x, origin.y, origin.x + window->pixels.Width(), origin.y + window->pixels.Height()};
  return TRUE;
}

HWND GetParent(HWND handle) {
  const Platform::Win32::Window* window = Find(handle);
  if (window == nullptr) return nullptr;
  // A child reports its parent, and a top-level window reports its owner.
  return window->parent != nullptr ? window->parent : window->owner;
}

HWND GetAncestor(HWND handle, UINT flags) {
  const Platform::Win32::Window* window = Find(handle);
  if (window == nullptr) return nullptr;
  // GA_PARENT gives null for a top-level window. Any flag other than GA_PARENT or GA_ROOT gives
  // null.
  if (flags == GA_PARENT) return window->parent;
  if (flags != GA_ROOT) return nullptr;
  // The climb stops at the first top-level window, or at a parent that is not in the table.
  while (!IsTopLevel(*window) && Find(window->parent) != nullptr) {
    handle = window->parent;
    window = Find(handle);
  }
  return handle;
}

BOOL IsChild(HWND parent, HWND child) {
  // The walk checks every ancestor up to the first top-level window, so a grandchild counts as a
  // child. A top-level window is never the child of anything.
  for (const Platform::Win32::Window* window = Find(child); window != nullptr && !IsTopLevel(*window);
       window = Find(window->parent)) {
    if (window->parent == parent) return TRUE;
  }
  return FALSE;
}

BOOL ScreenToClient(HWND handle, LPPOINT point) {
  const Platform::Win32::Window* window = Find(handle);
  if (window == nullptr || point == nullptr) return FALSE;
  const POINT origin = Platform::Win32::ScreenOrigin(*window);
  // For example, the point (150, 80) in a window whose origin is (110, 70) becomes (40, 10).
  point->x -= origin.x;
  point->y -= origin.y;
  return TRUE;
}

BOOL ClientToScreen(HWND handle, LPPOINT point) {
  const Platform::Win32::Window* window = Find(handle);
  if (window == nullptr || point == nullptr) return FALSE;
  const POINT origin = Platform::Win32::ScreenOrigin(*window);
  point->x += origin.x;
  point->y += origin.y;
  return TRUE;
}

HWND WindowFromPoint(POINT point) {
  // The right and bottom edges are excluded, so a 640-wide window at x = 0 holds x = 639 but not x
  // = 640.
  auto holds = [&](const Platform::Win32::Window& window) {
    const POINT origin = Platform::Win32::ScreenOrigin(window);
    return point.x >= origin.x && point.x < origin.x + window.pixels.Width() && point.y >= origin.y &&
           point.y < origin.y + window.pixels.Height();
  };
  // A child counts as shown only when it and every ancestor that can be found are visible.
  auto shown = [](const Platform::Win32::Window& window) {
    for (const Platform::Win32::Window* step = &window; step != nullptr; step = Find(step->parent)) {
      if (!step->visible) return false;
    }
    return true;
  };
  std::lock_guard guard(Table().lock);
  const auto& windows = Table().windows;
  HWND found = nullptr;
  // Handles are walked from the newest down, so a later top-level window counts as lying above an
  // earlier one.
  for (auto it = windows.rbegin(); it != windows.rend() && found == nullptr; ++it) {
    if (IsTopLevel(*it->second) && it->second->visible && holds(*it->second)) found = HandleOf(it->first);
  }
  // Down through the children, the youngest first, as long as one holds the point.
  for (bool deeper = found != nullptr; deeper;) {
    deeper = false;
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
      if (it->second->parent == found && !IsTopLevel(*it->second) && shown(*it->second) && holds(*it->second)) {
        found = HandleOf(it->first);
        deeper = true;
        break;
      }
    }
  }
  return found;
}

BOOL SetWindowTextW(HWND handle, LPCWSTR text) {
  Platform::Win32::Window* window = Find(handle);
  if (window == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  window->title = Platform::Win32::NarrowText(text);
  if (window->xWindow != 0) {
    Platform::Win32::SetXTitle(window->xDisplay, window->xWindow, window->title);
    // XFlush sends the title without waiting for the server, unlike the XSync used for pixels.
    XFlush(window->xDisplay);
  }
  return TRUE;
}

int GetWindowTextW(HWND handle, LPWSTR text, int capacity) {
  const Platform::Win32::Window* window = Find(handle);
  if (window == nullptr || text == nullptr || capacity <= 0) return 0;
  const std::u16string title = Platform::ToUtf16(window->title);
  // At most capacity - 1 UTF-16 units are copied, followed by a terminating zero. For example,
  // "Hello" with a capacity of 3 gives "He" and returns 2.
  const size_t length = std::min(title.size(), static_cast<size_t>(capacity - 1));
  std::copy_n(title.begin(), length, text);
  text[length] = 0;
  return static_cast<int>(length);
}

DWORD GetWindowThreadProcessId(HWND handle, LPDWORD processId) {
  const Platform::Win32::Window* window = Find(handle);
  if (window == nullptr) return 0;
  // Every window in the table belongs to this process, so its process id is getpid().
  if (processId != nullptr) *processId = static_cast<DWORD>(getpid());
  return window->threadId;
}

BOOL GetWindowPlacement(HWND handle, WINDOWPLACEMENT* placement) {
  RECT rect{};
  if (placement == nullptr || !GetWindowRect(handle, &rect)) return FALSE;
  const UINT showCommand = IsIconic(handle) ? SW_SHOWMINIMIZED : SW_SHOWNORMAL;
  *placement = WINDOWPLACEMENT{sizeof(WINDOWPLACEMENT), 0, showCommand, {-1, -1}, {-1, -1}, rect};
  return TRUE;
}

BOOL SetWindowPlacement(HWND handle, const WINDOWPLACEMENT* placement) {
  if (placement == nullptr || placement->length != sizeof(WINDOWPLACEMENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const RECT& normal = placement->rcNormalPosition;
  // Widths of a stored placement are the caller's: worked out in 64 bits, so that no edge pair
  // overflows, and then clamped as any size is.
  const auto side = [](LONG from, LONG to) {
    // For example, a left of 100 and a right of 50 give 0. A left of -2,000,000,000 and a right of
    // 2,000,000,000 give 4,000,000,000 in 64 bits, which is clamped to 8192.
    return static_cast<int>(std::clamp<int64_t>(int64_t{to} - from, 0, Platform::Win32::kLargestSide));
  };
  if (!MoveWindow(handle, normal.left, normal.top, side(normal.left, normal.right), side(normal.top, normal.bottom),
                  TRUE)) {
    return FALSE;
  }
  // The stored show command goes to ShowWindow as it is, so SW_HIDE hides the window and the
  // minimizing commands minimize it.
  ShowWindow(handle, static_cast<int>(placement->showCmd));
  return TRUE;
}

BOOL BringWindowToTop(HWND handle) {
  if (Platform::Win32::IsOtherProgramWindow(handle)) return Platform::Win32::RaiseOtherProgramWindow(handle);
  const Platform::Win32::Window* window = Find(handle);
  if (window == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Only the X window of a top-level window is raised; the activation below still goes to the root
  // ancestor.
  if (window->xWindow != 0 && IsTopLevel(*window)) {
    XRaiseWindow(window->xDisplay, window->xWindow);
    XFlush(window->xDisplay);
  }
  Platform::Win32::ActivateWindow(GetAncestor(handle, GA_ROOT));
  return TRUE;
}

HWND GetLastActivePopup(HWND owner) {
  // Another program's popups are its own business: its window stands for them.
  if (Platform::Win32::IsOtherProgramWindow(owner)) return owner;
  if (Find(owner) == nullptr) return nullptr;
  const HWND active = Table().active;
  const Platform::Win32::Window* activeWindow = Find(active);
  // Only a window that is active and owned directly by owner is returned; otherwise the owner
  // itself is returned.
  return activeWindow != nullptr && activeWindow->owner == owner ? active : owner;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  const std::string narrowClass = Platform::Win32::NarrowText(className);
  const std::string narrowTitle = Platform::Win32::NarrowText(windowName);
  // Null arguments stay null rather than becoming empty strings, because an empty string would
  // match only an empty class name or title.
  return FindWindowA(className != nullptr ? narrowClass.c_str() : nullptr,
                     windowName != nullptr ? narrowTitle.c_str() : nullptr);
}
