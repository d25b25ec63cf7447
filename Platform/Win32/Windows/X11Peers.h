// X calls that involve another program on the server, whose windows may be gone at any moment and
// whose answers may never come: an error trap and a bounded wait for an event. UI threads only,
// like the windows.
#pragma once

#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>

namespace Platform::Win32 {

// Catches the X errors of the requests made while it lives, instead of Xlib's default handler,
// which ends the process.

class XErrorTrap {
 public:
  explicit XErrorTrap(Display* display) : display_(display) {
    XSync(display_, False);
    failed_ = false;
    previous_ = XSetErrorHandler(&XErrorTrap::Record);
  }
  ~XErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;

  // Whether every request so far went through.
  bool Passed() {
    XSync(display_, False);
    return !failed_;
  }

 private:
  static int Record(Display*, XErrorEvent*) {
    failed_ = true;
    return 0;
  }
  static inline bool failed_ = false;
  Display* display_;
  int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

// Waits at most `wait` for an event that `matches` (a bool(const XEvent&)) picks out and takes it
// into `event`; other events stay queued for the message loop. False when none came in time.
template <class Matches>
bool WaitForXEvent(Display* display, std::chrono::milliseconds wait, const Matches& matches, XEvent& event) {
  auto predicate = [](Display*, XEvent* candidate, XPointer argument) -> Bool {
    return (*reinterpret_cast<const Matches*>(argument))(*candidate) ? True : False;
  };
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (XCheckIfEvent(display, &event, predicate, reinterpret_cast<XPointer>(const_cast<Matches*>(&matches)))) {
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    poll(&connection, 1, static_cast<int>(left.count()));
  }
}

}  // namespace Platform::Win32
