// The X11 back end's side of messages: X events become the input of Input.h, window closing and
// repainting; the message wait polls the display.
#include "Platform/Base/Utf.h"
#include "Platform/Win32/Objects/Synchronization.h"
#include "Platform/Win32/Windows/Input.h"
#include "Platform/Win32/Windows/KeySyms.h"
#include "Platform/Win32/Windows/Screens.h"
#include "Platform/Win32/Windows/WindowTable.h"
#include "Platform/Win32/Windows/X11Clipboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <string>

namespace Platform::Win32 {
namespace {

X11EventHandler eventHandler = nullptr;

HWND WindowOfX(::Window xWindow) {
  std::lock_guard guard(Table().lock);
  for (const auto& [value, window] : Table().windows) {
    if (window->xWindow == xWindow) return reinterpret_cast<HWND>(value);
  }
  return nullptr;
}

POINT ScreenPoint(HWND window, int x, int y) {
  const POINT origin = ScreenOrigin(*FindWindowData(window));
  return POINT{origin.x + x, origin.y + y};
}

void TranslateButton(HWND window, const XButtonEvent& event, bool down) {
  const POINT screen = ScreenPoint(window, event.x, event.y);
  switch (event.button) {
    case Button1:
      InjectMouseButton(MouseButton::Left, down, screen);
      return;
    case Button2:
      InjectMouseButton(MouseButton::Middle, down, screen);
      return;
    case Button3:
      InjectMouseButton(MouseButton::Right, down, screen);
      return;
    default:
      break;
  }
  // Wheel buttons come as a press and a release a notch; the press is the notch.
  if (!down) return;
  if (event.button == Button4 || event.button == Button5) {
    InjectMouseWheel(event.button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA, false, screen);
  } else if (event.button == 6 || event.button == 7) {
    InjectMouseWheel(event.button == 7 ? WHEEL_DELTA : -WHEEL_DELTA, true, screen);
  }
}

// A top-level window moved by another client (a window manager, the user dragging its frame,
// xdotool) takes the place the server gives it, and is told as Windows tells a moved window: its
// placement, saved at the end, is where the user left it. The place is asked of the server, so a
// frame around the window and an older event than the last own move count for nothing.
void NoteXWindowPlace(HWND window, Display* display, ::Window xWindow) {
  Window* data = FindWindowData(window);
  if (data == nullptr || (data->style & WS_CHILD) != 0) return;
  int x = 0;
  int y = 0;
  ::Window child = 0;
  if (!XTranslateCoordinates(display, xWindow, DefaultRootWindow(display), 0, 0, &x, &y, &child)) return;
  if (x == data->x && y == data->y) return;
  data->x = x;
  data->y = y;
  SendMessageW(window, WM_MOVE, 0, MAKELPARAM(x, y));
}

// A top-level window sized by another client (a window manager, the user dragging its frame,
// xdotool) takes the size as a drag of its bottom-right corner on Windows: through WM_SIZING, which
// may limit it. Sized otherwise, the window takes the answer (the whole of it painted again) and
// the server's window is held to it. The size is asked of the server, as the place is.
void NoteXWindowSize(HWND window, Display* display, ::Window xWindow) {
  Window* data = FindWindowData(window);
  if (data == nullptr || (data->style & WS_CHILD) != 0) return;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, xWindow, &attributes)) return;
  // An X window is never smaller than 1 x 1, a window may be.
  const auto shownSide = [](LONG side) { return std::max<LONG>(side, 1); };
  if (attributes.width == shownSide(data->pixels.Width()) && attributes.height == shownSide(data->pixels.Height())) {
    return;
  }
  RECT rect{data->x, data->y, data->x + attributes.width, data->y + attributes.height};
  SendMessageW(window, WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&rect));
  data = FindWindowData(window);
  if (data == nullptr) return;
  const LONG width = std::max<LONG>(rect.right - rect.left, 0);
  const LONG height = std::max<LONG>(rect.bottom - rect.top, 0);
  if (width != data->pixels.Width() || height != data->pixels.Height()) {
    ::MoveWindow(window, data->x, data->y, width, height, TRUE);
    return;
  }
  XResizeWindow(display, xWindow, static_cast<unsigned>(shownSide(width)), static_cast<unsigned>(shownSide(height)));
  XSync(display, False);
  WindowPixelsChanged(window, RECT{0, 0, width, height});
}

void TranslateKey(XKeyEvent& event, bool down) {
  const BYTE virtualKey = VirtualKeyFromKeysym(XLookupKeysym(&event, 0));
  if (virtualKey == 0) return;
  std::string text;
  if (down) {
    KeySym typed = 0;
    char ignored[8];
    XLookupString(&event, ignored, sizeof ignored, &typed, nullptr);
    char32_t character = CharacterFromKeysym(typed);
    // As on Windows, Ctrl with a letter types its control character.
    if ((event.state & ControlMask) != 0 && virtualKey >= 'A' && virtualKey <= 'Z') character = virtualKey - 'A' + 1;
    if (character != 0) {
      char utf8[MaxUtf8SequenceLength];
      text.assign(utf8, EncodeUtf8(character, utf8));
    }
  }
  InjectKey(virtualKey, down, text);
}

void Translate(XEvent& event) {
  if (eventHandler != nullptr && eventHandler(event)) return;
  if (TranslateClipboardEvent(event)) return;
  if (event.type == ConfigureNotify && event.xconfigure.window == DefaultRootWindow(event.xany.display)) {
    NoteX11ScreenSize(event.xconfigure.width, event.xconfigure.height);
    return;
  }
  const HWND window = WindowOfX(event.xany.window);
  if (window == nullptr) return;
  WindowTable& table = Table();
  switch (event.type) {
    case ButtonPress:
    case ButtonRelease:
      TranslateButton(window, event.xbutton, event.type == ButtonPress);
      return;
    case MotionNotify:
      InjectMouseMove(ScreenPoint(window, event.xmotion.x, event.xmotion.y));
      return;
    case KeyPress:
    case KeyRelease:
      TranslateKey(event.xkey, event.type == KeyPress);
      return;
    case Expose:
      WindowPixelsChanged(window, RECT{event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                                       event.xexpose.y + event.xexpose.height});
      return;
    case ConfigureNotify:
      NoteXWindowPlace(window, event.xany.display, event.xconfigure.window);
      NoteXWindowSize(window, event.xany.display, event.xconfigure.window);
      return;
    case UnmapNotify:
      // The server ends the grab of a window that is no longer viewable.
      if (table.capture == window) ReleaseCapture();
      return;
    case FocusIn:
      if (Table().active != window) ActivateWindow(window);
      return;
    case ClientMessage:
      if (event.xclient.format == 32 &&
          ReceiveCopyData(window, event.xclient.message_type, static_cast<unsigned long>(event.xclient.data.l[0]))) {
        return;
      }
      if (event.xclient.message_type == table.wmProtocols &&
          static_cast<unsigned long>(event.xclient.data.l[0]) == table.wmDeleteWindow) {
        PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return;
    default:
      return;
  }
}

}  // namespace

void SetX11EventHandler(X11EventHandler handler) { eventHandler = handler; }

bool ThreadHasXWindows() {
  const DWORD self = GetCurrentThreadId();
  std::lock_guard guard(Table().lock);
  for (const auto& [value, window] : Table().windows) {
    if (window->xWindow != 0 && window->threadId == self) return true;
  }
  return false;
}

void TranslateX11Events() {
  Display* display = FindThreadXDisplay();
  if (display == nullptr) return;
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    Translate(event);
  }
}

int X11ConnectionNumber() {
  Display* display = FindThreadXDisplay();
  return display != nullptr ? ConnectionNumber(display) : -1;
}

void GrabXPointer(HWND window) {
  const Window* data = FindWindowData(window);
  if (data == nullptr || data->xWindow == 0) return;
  constexpr unsigned int kPointerEvents = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
  XGrabPointer(data->xDisplay, data->xWindow, False, kPointerEvents, GrabModeAsync, GrabModeAsync, None, None,
               CurrentTime);
  XFlush(data->xDisplay);
}

void UngrabXPointer() {
  if (Table().display == nullptr) return;
  XUngrabPointer(Table().display, CurrentTime);
  XFlush(Table().display);
}

void FocusXWindow(HWND window) {
  const Window* data = FindWindowData(window);
  // An unmapped X window cannot take the keyboard: a hidden window gets it once shown.
  if (data == nullptr || data->xWindow == 0 || !data->visible) return;
  // Without a window manager nobody else gives a window the keyboard.
  XSetInputFocus(data->xDisplay, data->xWindow, RevertToParent, CurrentTime);
  XFlush(data->xDisplay);
}

}  // namespace Platform::Win32
