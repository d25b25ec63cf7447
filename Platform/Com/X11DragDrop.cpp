#include "Platform/Com/X11DragDrop.h"

#include "Platform/Com/FileDropData.h"
#include "Platform/Com/XdndMessages.h"
#include "Platform/Win32/Windows/Input.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"
#include "Platform/Win32/Windows/X11Peers.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <string>

namespace Platform::Com {
namespace {

constexpr std::chrono::milliseconds kSelectionWait{2000};
// The longest dropped list read, in 32-bit units (1 MiB). A longer one is refused, not cut: a cut
// entry would name another file.
constexpr long kLongestListUnits = 1L << 18;
// The most types read from a source's XdndTypeList.
constexpr long kMostListedTypes = 1024;

XdndAtoms AtomsOf(Display* display) {
  auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
  return XdndAtoms{atom("XdndEnter"),     atom("XdndPosition"),    atom("XdndStatus"),
                   atom("XdndLeave"),     atom("XdndDrop"),        atom("XdndFinished"),
                   atom("text/uri-list"), atom("XdndActionCopy"), atom("XdndActionMove"),
                   atom("XdndActionLink")};
}

// The drag in progress: one at a time, from the source that entered it.
struct Drag {
  ::Window source = 0;
  HWND topLevel = nullptr;
  // Whether it offers text/uri-list, until the list turns out to hold no local file.
  bool offersFiles = false;
  // The list is asked for once a drag: not again after no answer or no file.
  bool asked = false;
  // The registered window the pointer is over; null for none.
  HWND target = nullptr;
  // The dropped files once fetched, else null. Owned: one reference, released when the drag ends.
  FileDropData* data = nullptr;
  DWORD offered = DROPEFFECT_NONE;
  // What the target's last DragOver answered, within the offer.
  DWORD effect = DROPEFFECT_NONE;
  POINTL point{};
};

std::optional<Drag>& CurrentDrag() {
  static std::optional<Drag> drag;
  return drag;
}

// The display and X window of a window's top level; false when it has none (headless or gone).
bool TopLevelX(HWND window, Display*& display, ::Window& xWindow) {
  _XDisplay* xDisplay = nullptr;
  unsigned long x = 0;
  if (!Platform::Win32::X11WindowOf(GetAncestor(window, GA_ROOT), &xDisplay, &x)) return false;
  display = xDisplay;
  xWindow = x;
  return true;
}

// The top-level window behind an X window that carries a registered target; null for none.
HWND RegisteredTopLevelOf(::Window xWindow) {
  for (const HWND window : RegisteredWindows()) {
    Display* display = nullptr;
    ::Window x = 0;
    if (TopLevelX(window, display, x) && x == xWindow) return GetAncestor(window, GA_ROOT);
  }
  return nullptr;
}

// The registered window under the screen point, looked for from the window there up to the top
// level; null for none.
HWND TargetWindowAt(HWND topLevel, POINTL point) {
  HWND under = WindowFromPoint(POINT{point.x, point.y});
  if (under == nullptr || GetAncestor(under, GA_ROOT) != topLevel) under = topLevel;
  for (HWND window = under; window != nullptr; window = GetAncestor(window, GA_PARENT)) {
    if (RegisteredDropTarget(window) != nullptr) return window;
  }
  return nullptr;
}

// Calls the window's registered target, held for the call; nothing when it has none (any more).
template <class Call>
void CallTarget(HWND window, const Call& call) {
  IDropTarget* target = window != nullptr ? RegisteredDropTarget(window) : nullptr;
  if (target == nullptr) return;
  target->AddRef();
  call(*target);
  target->Release();
}

// One reference to the files, held for a scope: a target's call keeps what it was handed even when
// the drag ends under it (a message loop in DragEnter) and releases its own.
class HeldData {
 public:
  explicit HeldData(FileDropData* data) : data_(data) {
    if (data_ != nullptr) data_->AddRef();
  }
  HeldData(const HeldData&) = delete;
  HeldData& operator=(const HeldData&) = delete;
  ~HeldData() {
    if (data_ != nullptr) data_->Release();
  }

 private:
  FileDropData* data_;
};

void SendToSource(Display* display, ::Window source, ::Window from, unsigned long type, long first, long second) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = source;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(from);
  event.xclient.data.l[1] = first;
  event.xclient.data.l[2] = second;
  Platform::Win32::XErrorTrap trap(display);
  // No event mask: the event goes to the program that made the window.
  XSendEvent(display, source, False, NoEventMask, &event);
}

// XdndStatus: accepted or not; positions are wanted all the time (no quiet rectangle).
void SendStatus(Display* display, const XdndAtoms& atoms, const Drag& drag, ::Window from) {
  constexpr long kAccept = 1;
  constexpr long kSendPositions = 2;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = drag.source;
  event.xclient.message_type = atoms.status;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(from);
  event.xclient.data.l[1] = (drag.effect != DROPEFFECT_NONE ? kAccept : 0) | kSendPositions;
  event.xclient.data.l[4] = static_cast<long>(ActionOfEffect(atoms, drag.effect));
  Platform::Win32::XErrorTrap trap(display);
  XSendEvent(display, drag.source, False, NoEventMask, &event);
}

void SendFinished(Display* display, const XdndAtoms& atoms, ::Window source, ::Window from, DWORD effect) {
  SendToSource(display, source, from, atoms.finished, effect != DROPEFFECT_NONE ? 1 : 0,
               static_cast<long>(ActionOfEffect(atoms, effect)));
}

// The types beyond three that the source lists on its window.
std::vector<unsigned long> ListedTypes(Display* display, ::Window source) {
  std::vector<unsigned long> types;
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* bytes = nullptr;
  const int status = XGetWindowProperty(display, source, XInternAtom(display, "XdndTypeList", False), 0,
                                        kMostListedTypes, False, XA_ATOM, &type, &format, &items, &after, &bytes);
  if (status == Success && type == XA_ATOM && format == 32 && bytes != nullptr) {
    // Xlib hands 32-bit items as longs.
    const auto* atoms = reinterpret_cast<const unsigned long*>(bytes);
    types.assign(atoms, atoms + items);
  }
  if (bytes != nullptr) XFree(bytes);
  return types;
}

// Stops reading the source's structure events; it may be gone already.
void StopWatching(Display* display, ::Window source) {
  Platform::Win32::XErrorTrap trap(display);
  XSelectInput(display, source, NoEventMask);
}

// Ends the drag in progress; its target gets DragLeave when `leave` and it was entered.
void EndDrag(bool leave) {
  std::optional<Drag>& current = CurrentDrag();
  if (!current) return;
  const Drag drag = *current;
  current.reset();
  Display* display = nullptr;
  ::Window ours = 0;
  if (TopLevelX(drag.topLevel, display, ours)) StopWatching(display, drag.source);
  if (leave) CallTarget(drag.target, [](IDropTarget& target) { target.DragLeave(); });
  if (drag.data != nullptr) drag.data->Release();
}

void OnEnter(Display* display, HWND topLevel, const XdndAtoms& atoms, const XdndMessage& message) {
  // A new drag replaces an older one, whose source may have gone without a word.
  EndDrag(true);
  std::vector<unsigned long> types = message.types;
  {
    Platform::Win32::XErrorTrap trap(display);
    // Its end ends the drag: a source that goes mid-drag sends no XdndLeave.
    XSelectInput(display, message.source, StructureNotifyMask);
    if (message.moreTypes) types = ListedTypes(display, message.source);
    if (!trap.Passed()) return;
  }
  Drag drag;
  drag.source = message.source;
  drag.topLevel = topLevel;
  drag.offersFiles = OffersUriList(atoms, types);
  CurrentDrag() = drag;
}

// The Windows paths of the dropped text/uri-list, asked of the selection's owner; nothing when it
// does not answer in time or answers with anything else.
std::vector<std::u16string> FetchDroppedPaths(Display* display, const XdndAtoms& atoms, ::Window requestor,
                                              unsigned long time) {
  const Atom selection = XInternAtom(display, "XdndSelection", False);
  const Atom property = XInternAtom(display, "_KESTREL_XDND_DROP", False);
  XConvertSelection(display, selection, atoms.uriList, property, requestor, time != 0 ? time : CurrentTime);
  XFlush(display);
  auto isReply = [&](const XEvent& event) {
    return event.type == SelectionNotify && event.xselection.requestor == requestor &&
           event.xselection.selection == selection;
  };
  XEvent reply;
  if (!Platform::Win32::WaitForXEvent(display, kSelectionWait, isReply, reply)) return {};
  if (reply.xselection.property != property) return {};
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* bytes = nullptr;
  std::vector<std::u16string> paths;
  const int status = XGetWindowProperty(display, requestor, property, 0, kLongestListUnits, False, AnyPropertyType,
                                        &type, &format, &items, &after, &bytes);
  if (status == Success && after == 0) paths = DroppedWindowsPaths(atoms, type, format, bytes, items);
  if (bytes != nullptr) XFree(bytes);
  XDeleteProperty(display, requestor, property);
  return paths;
}

// Asks for the list the first time the pointer is over a registered window, so that the target
// sees the files from DragEnter on. No answer in time, or no local file in it, and the drag offers
// no files from then on.
void FetchFilesOnce(Display* display, ::Window ours, const XdndAtoms& atoms, Drag& drag, unsigned long time) {
  if (!drag.offersFiles || drag.asked || TargetWindowAt(drag.topLevel, drag.point) == nullptr) return;
  drag.asked = true;
  std::vector<std::u16string> paths = FetchDroppedPaths(display, atoms, ours, time);
  if (paths.empty()) {
    drag.offersFiles = false;
    return;
  }
  drag.data = new FileDropData(std::move(paths));
}

void OnPosition(Display* display, ::Window ours, const XdndAtoms& atoms, const XdndMessage& message) {
  Drag* drag = &*CurrentDrag();
  drag->point = POINTL{message.point.x, message.point.y};
  drag->offered = EffectOfAction(atoms, message.action);
  FetchFilesOnce(display, ours, atoms, *drag, message.time);
  const Drag moved = *drag;
  const HeldData held(moved.data);
  // A target that runs a message loop may see the drag end under its call.
  auto stillGoing = [&moved] { return CurrentDrag() && CurrentDrag()->source == moved.source; };
  const HWND under = moved.offersFiles ? TargetWindowAt(moved.topLevel, moved.point) : nullptr;
  if (under != moved.target) {
    drag->target = under;
    CallTarget(moved.target, [](IDropTarget& target) { target.DragLeave(); });
    DWORD effect = moved.offered;
    CallTarget(under, [&](IDropTarget& target) { target.DragEnter(moved.data, MK_LBUTTON, moved.point, &effect); });
    if (!stillGoing()) return;
  }
  DWORD effect = moved.offered;
  CallTarget(under, [&](IDropTarget& target) { target.DragOver(MK_LBUTTON, moved.point, &effect); });
  if (!stillGoing()) return;
  drag = &*CurrentDrag();
  drag->effect = under != nullptr ? effect & moved.offered : DROPEFFECT_NONE;
  SendStatus(display, atoms, *drag, ours);
}

void OnDrop(Display* display, ::Window ours, const XdndAtoms& atoms) {
  // Taken out first: the target's Drop may run a message loop that sees the next drag.
  const Drag drag = *CurrentDrag();
  CurrentDrag().reset();
  StopWatching(display, drag.source);
  DWORD result = DROPEFFECT_NONE;
  // An accepted drag has its files: a target is entered only with them.
  if (RegisteredDropTarget(drag.target) != nullptr && drag.effect != DROPEFFECT_NONE) {
    DWORD effect = drag.effect;
    CallTarget(drag.target, [&](IDropTarget& target) { target.Drop(drag.data, 0, drag.point, &effect); });
    result = effect & drag.offered;
  } else {
    CallTarget(drag.target, [](IDropTarget& target) { target.DragLeave(); });
  }
  SendFinished(display, atoms, drag.source, ours, result);
  if (drag.data != nullptr) drag.data->Release();
}

bool IsXdndType(const XdndAtoms& atoms, unsigned long type) {
  return type == atoms.enter || type == atoms.position || type == atoms.status || type == atoms.leave ||
         type == atoms.drop || type == atoms.finished;
}

bool HandleXdndEvent(XEvent& event) {
  std::optional<Drag>& drag = CurrentDrag();
  if (event.type == DestroyNotify) {
    if (!drag || event.xdestroywindow.window != drag->source) return false;
    EndDrag(true);
    return true;
  }
  if (event.type != ClientMessage) return false;
  const HWND topLevel = RegisteredTopLevelOf(event.xclient.window);
  if (topLevel == nullptr) return false;
  Display* display = event.xclient.display;
  const XdndAtoms atoms = AtomsOf(display);
  XdndClientMessage received{event.xclient.message_type, event.xclient.format, {}};
  for (int index = 0; index < 5; ++index) received.data[index] = event.xclient.data.l[index];
  const std::optional<XdndMessage> message = ParseXdndMessage(atoms, received);
  if (!message) return IsXdndType(atoms, received.type);
  if (message->kind == XdndKind::Enter) {
    OnEnter(display, topLevel, atoms, *message);
    return true;
  }
  // The rest belongs to the drag in progress: from its source, to the window it entered.
  if (!drag || message->source != drag->source || topLevel != drag->topLevel) return true;
  const ::Window ours = event.xclient.window;
  switch (message->kind) {
    case XdndKind::Enter:
      return true;
    case XdndKind::Position:
      OnPosition(display, ours, atoms, *message);
      return true;
    case XdndKind::Leave:
      EndDrag(true);
      return true;
    case XdndKind::Drop:
      OnDrop(display, ours, atoms);
      return true;
  }
  return true;
}

}  // namespace

void AnnounceXdndTarget(HWND window) {
  Display* display = nullptr;
  ::Window xWindow = 0;
  if (!TopLevelX(window, display, xWindow)) return;
  const long version = kXdndVersion;
  XChangeProperty(display, xWindow, XInternAtom(display, "XdndAware", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&version), 1);
  XFlush(display);
  Platform::Win32::SetX11EventHandler(&HandleXdndEvent);
}

void WithdrawXdndTarget(HWND window) {
  Display* display = nullptr;
  ::Window xWindow = 0;
  if (!TopLevelX(window, display, xWindow)) return;
  const HWND topLevel = GetAncestor(window, GA_ROOT);
  for (const HWND other : RegisteredWindows()) {
    if (GetAncestor(other, GA_ROOT) == topLevel) return;
  }
  XDeleteProperty(display, xWindow, XInternAtom(display, "XdndAware", False));
  XFlush(display);
}

}  // namespace Platform::Com
