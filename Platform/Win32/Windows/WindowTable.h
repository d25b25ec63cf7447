// What this folder keeps of each window and of the state the windows share, for the files that
// implement its calls (windows, messages, painting, input). Not for use outside the folder. A
// window's own data belongs to its UI thread; the maps of windows and classes are shared by every
// UI thread (a splash screen runs on one of its own) and change or are walked only under the
// table's lock, which is never held while a procedure runs. The message queues keep their own
// lock, taken before this one where both are held.
#pragma once

#include "Platform/Win32/Windows/LayeredWindows.h"
#include "Platform/Win32/Windows/Messages.h"
#include "Platform/Win32/Windows/UpdateRegion.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Platform::Win32 {

struct WindowClass {
  std::string name;
  ATOM atom = 0;
  // As registered, without the name and menu pointers, which are the caller's.
  WNDCLASSEXW registration{};
};

struct Window {
  Window(LONG width, LONG height) : pixels(width, height) {}
  PixelStore pixels;
  // On the screen for a top-level window, in the parent's client area for a child.
  LONG x = 0;
  LONG y = 0;
  unsigned long xWindow = 0;
  // The connection of the thread that made the X window (X11Connections.cpp).
  _XDisplay* xDisplay = nullptr;
  std::string className;
  // Null for a class nobody registered.
  std::shared_ptr<WindowClass> windowClass;
  // Null: DefWindowProcW.
  WNDPROC procedure = nullptr;
  std::string title;
  DWORD style = 0;
  DWORD exStyle = 0;
  bool visible = false;
  bool minimized = false;
  // The parent of a WS_CHILD window; the owner of any other.
  HWND parent = nullptr;
  HWND owner = nullptr;
  LONG_PTR id = 0;
  LONG_PTR userData = 0;
  DWORD threadId = 0;
  UpdateRegion update;
  bool erasePending = false;
  // A WS_EX_LAYERED window's picture, once UpdateLayeredWindow gave one.
  std::unique_ptr<LayeredPicture> layered;
  // The cursor the window shows (Cursors.h).
  HCURSOR cursor = nullptr;
};

struct WindowTable {
  // Guards `windows`, `classes`, `creationHooks` and the handle counters.
  std::recursive_mutex lock;
  std::map<uintptr_t, std::unique_ptr<Window>> windows;
  // Handle values are multiples of 4 and never reused.
  uintptr_t nextHandle = 0x10004;
  WindowBackEnd backEnd = WindowBackEnd::Headless;
  _XDisplay* display = nullptr;
  size_t xWindows = 0;
  // The atoms by which a window manager or a bare server asks a window to close.
  unsigned long wmProtocols = 0;
  unsigned long wmDeleteWindow = 0;
  HWND foreground = nullptr;
  HWND active = nullptr;
  HWND focus = nullptr;
  HWND capture = nullptr;
  struct CreationHook {
    HHOOK handle;
    HOOKPROC procedure;
    DWORD threadId;
  };
  std::vector<CreationHook> creationHooks;
  uintptr_t nextHook = 0x20004;
  // By lower-case name.
  std::map<std::string, std::shared_ptr<WindowClass>> classes;
  ATOM nextAtom = 0xC000;
  // Top-level X windows of other programs that FindWindowA found, by the handle it gave them.
  std::map<uintptr_t, unsigned long> otherProgramWindows;
};

WindowTable& Table();
// The window a handle names; null for none.
Window* FindWindowData(HWND window);
// The window's procedure (DefWindowProcW when it has none) with the message; 0 for no window.
LRESULT CallProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Where the window's client origin is on the screen.
POINT ScreenOrigin(const Window& window);
// The client rectangle, (0, 0, width, height).
RECT ClientArea(const Window& window);

// The procedure of a class the system provides (the common controls' progress bar), for a window
// whose class the program did not register; null for a name the system does not know.
WNDPROC SystemClassProcedure(const std::string& className);

// Messages: the window's thread for posting, and its timers, which end with it.
void RegisterWindowThread(HWND window, DWORD threadId);
void ForgetWindowThread(HWND window);

// Input (Input.cpp): a keyboard and mouse-button state. High bit (negative) while the key is down,
// low bit toggled by each press; VK_SHIFT, VK_CONTROL and VK_MENU are down while either side is.
struct KeyState {
  std::array<bool, 256> down{};
  std::array<bool, 256> toggled{};
  // The key (a side key for the modifiers) goes down or up.
  void Set(BYTE key, bool isDown);
  SHORT Get(int virtualKey) const;
};
// Messages: posts a message of the user's input as PostMessageW does. Windows keeps a key state per
// message queue, which follows the input as the thread takes it: the key (a side key for the
// modifiers, VK_xBUTTON for a button; 0 for none) goes down or up in the thread's state when the
// thread removes the message from its queue, or when the message is dropped with its window.
BOOL PostInputMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, BYTE key, bool down);
// The thread's key state as of the input messages it took (all up for a thread without queue).
SHORT GetThreadKeyState(DWORD threadId, int virtualKey);
// The key goes down or up in the thread's state at once: input that no window takes.
void SetThreadKey(DWORD threadId, BYTE key, bool down);
// Every thread's keys and buttons up.
void ResetThreadKeyStates();
// Hooks: the answer of the thread's creation hooks (non-zero: refuse the window).
LRESULT CallCreationHooks(HWND window, CREATESTRUCTW& create);
// Painting: the whole client area becomes invalid (and to be erased).
void InvalidateWhole(HWND window);
// Input: the window leaves focus, capture, activation and the foreground.
void ForgetWindowInput(HWND window);
// The window the pointer is in: the capture window, else the one under the pointer; null for none.
HWND WindowUnderPointer();
// Cursors: the window shows the cursor (on X11 its X window, or its top-level window's, shows it).
void ShowCursorIn(HWND window, HCURSOR cursor);
// Activation of a top-level window as a shown window gets it; null deactivates.
void ActivateWindow(HWND window);
// Whether the caller is the process's main thread, whose windows alone take the input.
bool OnMainThread();

// X11: each UI thread's own connection to the display (the main thread's is the display
// UseX11Windows opened): the calling thread's, null before it made an X window; opened for it at
// its first; closed once no window uses it.
_XDisplay* FindThreadXDisplay();
_XDisplay* OpenThreadXDisplay();
void ReleaseThreadXDisplay(_XDisplay* display);
// X11: whether the calling thread has X windows, whose events then come through
// TranslateX11Events from its connection as input; that connection for the message wait; the
// keyboard focus of the server for an activated window.
bool ThreadHasXWindows();
void TranslateX11Events();
int X11ConnectionNumber();
void FocusXWindow(HWND window);
// The capture as a pointer grab of the server, so that an X11 window sees the pointer outside it;
// the server ends the grab when the window is unmapped, which loses the capture.
void GrabXPointer(HWND window);
void UngrabXPointer();

// Other programs on the X server (X11CopyData.cpp). Headless windows stay in their program: these
// find nothing without the X11 back end.
// Whether a window with this WM_CLASS class and title is the one sought.
using OtherWindowMatch = std::function<bool(const std::string& className, const std::string& title)>;
// A handle for the first top-level window of another program that matches; null for none.
HWND FindOtherProgramWindow(const OtherWindowMatch& matches);
bool IsOtherProgramWindow(HWND window);
// False when the handle names no such window or the window is gone.
bool RaiseOtherProgramWindow(HWND window);
// Raises the window and gives it the keyboard focus, as the foreground window has it; false when
// the handle names no such window or the window is gone or not shown.
bool ActivateOtherProgramWindow(HWND window);
// Hands the block to the window's program and gives its answer; 0 when the window is gone, the
// block is too large for a property, or no answer comes within 2 s.
LRESULT SendCopyDataToOtherProgram(HWND window, WPARAM wParam, const COPYDATASTRUCT* data);
// Delivers a block that another program announced to `window` in a 32-bit client message of this
// type, naming its reply window, and answers it; false when the message is not such an announcement.
bool ReceiveCopyData(HWND window, unsigned long messageType, unsigned long replyWindow);

}  // namespace Platform::Win32
