// The X connections of the UI threads: the main thread's is the display UseX11Windows opened; any
// other thread that makes a window gets a connection of its own to the same server, so that it
// reads its windows' events itself and Xlib is never entered from two threads on one connection.
// A thread's own connection closes with the last window made on it.
#include "Platform/Win32/Objects/Synchronization.h"
#include "Platform/Win32/Windows/WindowTable.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <map>
#include <mutex>

namespace Platform::Win32 {
namespace {

struct ThreadConnections {
  std::mutex lock;
  std::map<DWORD, Display*> byThread;
};

ThreadConnections& Connections() {
  static ThreadConnections connections;
  return connections;
}

}  // namespace

Display* FindThreadXDisplay() {
  if (OnMainThread()) return Table().display;
  ThreadConnections& connections = Connections();
  std::lock_guard guard(connections.lock);
  const auto found = connections.byThread.find(GetCurrentThreadId());
  return found == connections.byThread.end() ? nullptr : found->second;
}

Display* OpenThreadXDisplay() {
  Display* main = Table().display;
  if (OnMainThread() || main == nullptr) return main;
  if (Display* open = FindThreadXDisplay()) return open;
  Display* display = XOpenDisplay(DisplayString(main));
  if (display == nullptr) return nullptr;
  XkbSetDetectableAutoRepeat(display, True, nullptr);
  ThreadConnections& connections = Connections();
  std::lock_guard guard(connections.lock);
  connections.byThread[GetCurrentThreadId()] = display;
  return display;
}

void ReleaseThreadXDisplay(Display* display) {
  if (display == nullptr || display == Table().display) return;
  {
    std::lock_guard guard(Table().lock);
    for (const auto& [value, window] : Table().windows) {
      if (window->xDisplay == display) return;
    }
  }
  ThreadConnections& connections = Connections();
  std::lock_guard guard(connections.lock);
  for (auto it = connections.byThread.begin(); it != connections.byThread.end(); ++it) {
    if (it->second != display) continue;
    XCloseDisplay(display);
    connections.byThread.erase(it);
    return;
  }
}

}  // namespace Platform::Win32
