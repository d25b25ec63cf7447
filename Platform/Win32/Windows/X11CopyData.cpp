// Windows of other programs on the same X server: found by their WM_CLASS (and title), raised or
// brought to the foreground, and handed WM_COPYDATA blocks. The sender writes the block as a
// property of a window of its own and names that window in a client message to the receiver; the
// receiver reads and deletes the property, calls its window procedure and answers with a client
// message (the answer travels as 32 bits). The sender waits at most 2 s for it and answers 0
// without. Every request may name a window that is already gone, so the X calls on another
// program's windows run under an error trap.
#include "Platform/Win32/Windows/CopyDataWire.h"
#include "Platform/Win32/Windows/WindowTable.h"
#include "Platform/Win32/Windows/X11Peers.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Platform::Win32 {
namespace {

constexpr std::chrono::milliseconds kAnswerWait{2000};

Atom CopyDataAtom(Display* display) { return XInternAtom(display, "_KESTREL_COPYDATA", False); }
Atom CopyDataAnswerAtom(Display* display) { return XInternAtom(display, "_KESTREL_COPYDATA_ANSWER", False); }

// The most a property may hold: one request's worth, less room for the request's own fields.
size_t LargestProperty(Display* display) {
  long units = XExtendedMaxRequestSize(display);
  if (units == 0) units = XMaxRequestSize(display);
  return static_cast<size_t>(units) * 4 - 64;
}

bool IsOurXWindow(::Window xWindow) {
  std::lock_guard guard(Table().lock);
  for (const auto& [value, window] : Table().windows) {
    if (window->xWindow == xWindow) return true;
  }
  return false;
}

std::string XTitle(Display* display, ::Window xWindow) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string title;
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  if (XGetWindowProperty(display, xWindow, XInternAtom(display, "_NET_WM_NAME", False), 0, 4096, False, utf8, &type,
                         &format, &items, &after, &data) == Success &&
      type == utf8 && format == 8) {
    title.assign(reinterpret_cast<const char*>(data), items);
  } else {
    char* name = nullptr;
    if (XFetchName(display, xWindow, &name) != 0 && name != nullptr) title = name;
    if (name != nullptr) XFree(name);
  }
  if (data != nullptr) XFree(data);
  return title;
}

// Whether the window carries a WM_CLASS, and if so whether it and the title match.
bool ClassMatches(Display* display, ::Window xWindow, const OtherWindowMatch& matches, bool& hasClass) {
  XClassHint hint{};
  hasClass = XGetClassHint(display, xWindow, &hint) != 0;
  if (!hasClass) return false;
  const std::string className = hint.res_class != nullptr ? hint.res_class : "";
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return matches(className, XTitle(display, xWindow));
}

// A top-level window is a child of the root, or, under a window manager that frames windows, a
// child of such a frame.
::Window FindXWindow(Display* display, const OtherWindowMatch& matches) {
  ::Window rootOut = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &rootOut, &parent, &children, &count) == 0) return 0;
  ::Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    if (IsOurXWindow(children[i])) continue;
    bool hasClass = false;
    if (ClassMatches(display, children[i], matches, hasClass)) found = children[i];
    if (hasClass || found != 0) continue;
    ::Window* framed = nullptr;
    unsigned int framedCount = 0;
    if (XQueryTree(display, children[i], &rootOut, &parent, &framed, &framedCount) == 0) continue;
    for (unsigned int j = 0; j < framedCount && found == 0; ++j) {
      if (!IsOurXWindow(framed[j]) && ClassMatches(display, framed[j], matches, hasClass)) found = framed[j];
    }
    if (framed != nullptr) XFree(framed);
  }
  if (children != nullptr) XFree(children);
  return found;
}

::Window OtherProgramXWindow(HWND window) {
  std::lock_guard guard(Table().lock);
  const auto& others = Table().otherProgramWindows;
  const auto found = others.find(reinterpret_cast<uintptr_t>(window));
  return found == others.end() ? 0 : found->second;
}

void SendClientMessage(Display* display, ::Window to, Atom type, long first, long second) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = to;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = first;
  event.xclient.data.l[1] = second;
  // No event mask: the event goes to the program that made the window.
  XSendEvent(display, to, False, NoEventMask, &event);
}

struct AnswerFor {
  ::Window replyWindow;
  Atom answer;
};

// Waits for the answer to arrive at the reply window.
bool WaitForAnswer(Display* display, const AnswerFor& wanted, LRESULT& result) {
  auto isAnswer = [&wanted](const XEvent& event) {
    return event.type == ClientMessage && event.xclient.window == wanted.replyWindow &&
           event.xclient.message_type == wanted.answer;
  };
  XEvent event;
  if (!WaitForXEvent(display, kAnswerWait, isAnswer, event)) return false;
  result = static_cast<LRESULT>(static_cast<int32_t>(event.xclient.data.l[0]));
  return true;
}

// Raises another program's window, and gives it the keyboard when asked; false when it is gone
// (or, for the keyboard, not shown).
bool RaiseOtherXWindow(HWND window, bool takeKeyboard) {
  const ::Window xWindow = OtherProgramXWindow(window);
  Display* display = Table().display;
  if (xWindow == 0 || display == nullptr) return false;
  XErrorTrap trap(display);
  XRaiseWindow(display, xWindow);
  // Without a window manager nobody else hands the keyboard over.
  if (takeKeyboard) XSetInputFocus(display, xWindow, RevertToParent, CurrentTime);
  return trap.Passed();
}

}  // namespace

HWND FindOtherProgramWindow(const OtherWindowMatch& matches) {
  WindowTable& table = Table();
  if (table.backEnd != WindowBackEnd::X11 || table.display == nullptr) return nullptr;
  ::Window found = 0;
  {
    XErrorTrap trap(table.display);
    found = FindXWindow(table.display, matches);
  }
  if (found == 0) return nullptr;
  std::lock_guard guard(table.lock);
  for (const auto& [value, xWindow] : table.otherProgramWindows) {
    if (xWindow == found) return reinterpret_cast<HWND>(value);
  }
  const uintptr_t value = table.nextHandle;
  table.nextHandle += 4;
  table.otherProgramWindows[value] = found;
  return reinterpret_cast<HWND>(value);
}

bool IsOtherProgramWindow(HWND window) { return OtherProgramXWindow(window) != 0; }

bool RaiseOtherProgramWindow(HWND window) { return RaiseOtherXWindow(window, false); }

bool ActivateOtherProgramWindow(HWND window) { return RaiseOtherXWindow(window, true); }

LRESULT SendCopyDataToOtherProgram(HWND window, WPARAM wParam, const COPYDATASTRUCT* data) {
  const ::Window target = OtherProgramXWindow(window);
  Display* display = Table().display;
  if (target == 0 || display == nullptr || data == nullptr) return 0;
  if (data->cbData != 0 && data->lpData == nullptr) return 0;
  const std::vector<unsigned char> property = EncodeCopyData(data->dwData, wParam, data->lpData, data->cbData);
  if (property.size() > LargestProperty(display)) return 0;
  const Atom copyData = CopyDataAtom(display);
  const AnswerFor wanted{XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0),
                         CopyDataAnswerAtom(display)};
  bool sent = false;
  {
    XErrorTrap trap(display);
    XChangeProperty(display, wanted.replyWindow, copyData, copyData, 8, PropModeReplace, property.data(),
                    static_cast<int>(property.size()));
    SendClientMessage(display, target, copyData, static_cast<long>(wanted.replyWindow), 0);
    sent = trap.Passed();
  }
  LRESULT result = 0;
  if (sent && !WaitForAnswer(display, wanted, result)) result = 0;
  XDestroyWindow(display, wanted.replyWindow);
  XFlush(display);
  return result;
}

bool ReceiveCopyData(HWND window, unsigned long messageType, unsigned long replyWindow) {
  Display* display = Table().display;
  const Atom copyData = CopyDataAtom(display);
  if (messageType != copyData) return false;
  std::optional<CopyDataTransfer> transfer;
  {
    XErrorTrap trap(display);
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* bytes = nullptr;
    const long longs = static_cast<long>((LargestProperty(display) + 3) / 4);
    const int status = XGetWindowProperty(display, replyWindow, copyData, 0, longs, True, copyData, &type, &format,
                                          &items, &after, &bytes);
    if (trap.Passed() && status == Success && type == copyData && format == 8 && after == 0) {
      transfer = DecodeCopyData(bytes, items);
    }
    if (bytes != nullptr) XFree(bytes);
  }
  LRESULT result = 0;
  if (transfer.has_value()) {
    COPYDATASTRUCT block{transfer->identifier, static_cast<DWORD>(transfer->block.size()),
                         transfer->block.empty() ? nullptr : transfer->block.data()};
    result = SendMessageW(window, WM_COPYDATA, transfer->wParam, reinterpret_cast<LPARAM>(&block));
  }
  // Answered also when the block was unreadable, so that the sender need not wait it out.
  XErrorTrap trap(display);
  SendClientMessage(display, replyWindow, CopyDataAnswerAtom(display), static_cast<long>(result), 0);
  return true;
}

}  // namespace Platform::Win32
