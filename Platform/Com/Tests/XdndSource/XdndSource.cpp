// The source side of an X11 drag for the drop tests: another client of the test's server that drags
// a text/uri-list onto a window and prints what the target answers, one line each:
//   status <accepted 0|1> <action or none>
//   finished <accepted 0|1> <action or none>
// Arguments: display, target X window, x, y (on the screen), the uri-list, and a mode:
//   drop       enter, move, drop, hand over the list when asked, wait for XdndFinished
//   listed     the same with text/uri-list only in XdndTypeList (more than three types)
//   silent     the same as drop, but never answers the request for the list
//   vanish     enter and move, then end at once without XdndLeave (its window goes with it)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr long kVersion = 5;
// Guards against a hung run only.
constexpr auto kGiveUp = std::chrono::seconds(10);

struct Session {
  Display* display;
  Window source;
  Window target;
};

Atom AtomOf(Display* display, const char* name) { return XInternAtom(display, name, False); }

void Send(const Session& session, const char* type, long first, long second, long third, long fourth) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = session.target;
  event.xclient.message_type = AtomOf(session.display, type);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(session.source);
  event.xclient.data.l[1] = first;
  event.xclient.data.l[2] = second;
  event.xclient.data.l[3] = third;
  event.xclient.data.l[4] = fourth;
  XSendEvent(session.display, session.target, False, NoEventMask, &event);
  XFlush(session.display);
}

bool NextEvent(Display* display, XEvent& event) {
  const auto deadline = std::chrono::steady_clock::now() + kGiveUp;
  while (XPending(display) == 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    poll(&connection, 1, static_cast<int>(left));
  }
  XNextEvent(display, &event);
  return true;
}

void Print(Display* display, const char* what, const XEvent& event, int actionIndex) {
  const Atom action = static_cast<Atom>(event.xclient.data.l[actionIndex]);
  char* name = action != None ? XGetAtomName(display, action) : nullptr;
  std::printf("%s %ld %s\n", what, event.xclient.data.l[1] & 1, name != nullptr ? name : "none");
  std::fflush(stdout);
  if (name != nullptr) XFree(name);
}

void HandOver(Display* display, const XSelectionRequestEvent& request, const std::string& list) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.time = request.time;
  reply.xselection.property = None;
  if (request.target == AtomOf(display, "text/uri-list") && request.property != None) {
    XChangeProperty(display, request.requestor, request.property, request.target, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
    reply.xselection.property = request.property;
  }
  XSendEvent(display, request.requestor, False, NoEventMask, &reply);
  XFlush(display);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s display window x y uri-list drop|listed|silent|vanish\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(argv[1]);
  if (display == nullptr) return 2;
  const Session session{display, XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0),
                        static_cast<Window>(std::strtoul(argv[2], nullptr, 10))};
  const long x = std::strtol(argv[3], nullptr, 10);
  const long y = std::strtol(argv[4], nullptr, 10);
  const std::string list = argv[5];
  const std::string mode = argv[6];
  XSetSelectionOwner(display, AtomOf(display, "XdndSelection"), session.source, CurrentTime);

  const Atom uriList = AtomOf(display, "text/uri-list");
  if (mode == "listed") {
    const Atom types[] = {AtomOf(display, "text/plain"), AtomOf(display, "UTF8_STRING"), AtomOf(display, "STRING"),
                          uriList};
    XChangeProperty(display, session.source, AtomOf(display, "XdndTypeList"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(types), 4);
    Send(session, "XdndEnter", kVersion << 24 | 1, static_cast<long>(types[0]), static_cast<long>(types[1]),
         static_cast<long>(types[2]));
  } else {
    Send(session, "XdndEnter", kVersion << 24, static_cast<long>(uriList), 0, 0);
  }
  Send(session, "XdndPosition", 0, x << 16 | y, CurrentTime, static_cast<long>(AtomOf(display, "XdndActionCopy")));

  XEvent event;
  const Atom status = AtomOf(display, "XdndStatus");
  const Atom finished = AtomOf(display, "XdndFinished");
  do {
    if (!NextEvent(display, event)) return 1;
  } while (event.type != ClientMessage || event.xclient.message_type != status);
  Print(display, "status", event, 4);
  if (mode == "vanish") return 0;

  Send(session, "XdndDrop", 0, CurrentTime, 0, 0);
  for (;;) {
    if (!NextEvent(display, event)) return 1;
    if (event.type == SelectionRequest && mode != "silent") HandOver(display, event.xselectionrequest, list);
    if (event.type == ClientMessage && event.xclient.message_type == finished) break;
  }
  Print(display, "finished", event, 2);
  XCloseDisplay(display);
  return 0;
}
