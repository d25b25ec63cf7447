// The clipboard as the X server's CLIPBOARD selection. The owner window's X window owns the
// selection while the program holds what it put; requests of other clients are answered from the
// store in the event loop. Another client's selection is converted on demand into a window of its
// own, waiting a bounded time and taking a bounded size, INCR transfers chunk by chunk. XFixes tells
// of every change of the selection's owner, which the sequence number counts.
#include "Platform/Win32/Windows/X11Clipboard.h"

#include "Platform/Base/Utf.h"
#include "Platform/Win32/Windows/Clipboard.h"
#include "Platform/Win32/Windows/WindowTable.h"
#include "Platform/Win32/Windows/X11Peers.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace Platform::Win32 {
namespace {

// The longest wait for each answer of the other client, and for the whole transfer.
constexpr std::chrono::milliseconds kAnswerWait{2000};
constexpr std::chrono::milliseconds kTransferWait{10000};
constexpr size_t kLargestTransfer = size_t{16} << 20;

Atom Intern(Display* display, const char* name) { return XInternAtom(display, name, False); }

// The display's XFixes event base, -1 without the extension. Selecting the CLIPBOARD's owner
// changes again is harmless, and a closed display's successor may have the same address.
int WatchOwnerChanges(Display* display) {
  int eventBase = -1;
  int errorBase = 0;
  if (!XFixesQueryExtension(display, &eventBase, &errorBase)) return -1;
  XFixesSelectSelectionInput(display, DefaultRootWindow(display), Intern(display, "CLIPBOARD"),
                             XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  return eventBase;
}

int OwnerChangeEvent(Display* display) {
  int eventBase = -1;
  int errorBase = 0;
  return XFixesQueryExtension(display, &eventBase, &errorBase) ? eventBase + XFixesSelectionNotify : -1;
}

bool IsOurXWindow(::Window xWindow) {
  std::lock_guard guard(Table().lock);
  for (const auto& [value, window] : Table().windows) {
    if (window->xWindow == xWindow) return true;
  }
  return false;
}

// The target of another program of ours for a format that is no text.
std::string FormatTarget(UINT format) { return "_KESTREL_CF_" + std::to_string(format); }

// The format a target of ours names; 0 for another target.
UINT FormatOfTarget(const std::string& name) {
  unsigned format = 0;
  int used = 0;
  if (std::sscanf(name.c_str(), "_KESTREL_CF_%u%n", &format, &used) != 1 || static_cast<size_t>(used) != name.size()) {
    return 0;
  }
  return format;
}

std::string AtomName(Display* display, Atom atom) {
  char* name = XGetAtomName(display, atom);
  if (name == nullptr) return {};
  std::string text(name);
  XFree(name);
  return text;
}

// Text bytes up to their first zero.
std::string UpToZero(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

// The held text as UTF-8: CF_TEXT's, else CF_UNICODETEXT's; none without text.
std::optional<std::string> HeldText() {
  if (const auto narrow = HeldClipboardBytes(CF_TEXT)) return Platform::ToUtf8(Platform::ToUtf16(UpToZero(*narrow)));
  const auto wide = HeldClipboardBytes(CF_UNICODETEXT);
  if (!wide) return std::nullopt;
  std::u16string units(wide->size() / 2, u'\0');
  std::memcpy(units.data(), wide->data(), units.size() * 2);
  return Platform::ToUtf8(units.substr(0, units.find(u'\0')));
}

std::string Latin1FromUtf8(const std::string& utf8) {
  std::string latin1;
  for (const char16_t unit : Platform::ToUtf16(utf8)) latin1 += unit < 0x100 ? static_cast<char>(unit) : '?';
  return latin1;
}

std::string Utf8FromLatin1(const std::string& latin1) {
  std::u16string units;
  for (const char byte : latin1) units += static_cast<char16_t>(static_cast<unsigned char>(byte));
  return Platform::ToUtf8(units);
}

// The most a property may hold: one request's worth, less room for the request's own fields.
size_t LargestProperty(Display* display) {
  long units = XExtendedMaxRequestSize(display);
  if (units == 0) units = XMaxRequestSize(display);
  return static_cast<size_t>(units) * 4 - 64;
}

// What a target gives, as the property's type and bytes (format 8) or atoms (format 32); false for
// a target the program cannot give.
struct Answer {
  Atom type = None;
  int format = 8;
  std::string bytes;
  std::vector<long> atoms;
};

bool AnswerFor(Display* display, Atom target, Answer& answer) {
  const std::vector<UINT> held = HeldClipboardFormats();
  const bool text = std::find(held.begin(), held.end(), CF_TEXT) != held.end() ||
                    std::find(held.begin(), held.end(), CF_UNICODETEXT) != held.end();
  const Atom utf8 = Intern(display, "UTF8_STRING");
  if (target == Intern(display, "TARGETS")) {
    answer.type = XA_ATOM;
    answer.format = 32;
    answer.atoms.push_back(static_cast<long>(target));
    if (text) {
      for (const Atom each : {utf8, XA_STRING, Intern(display, "TEXT")}) answer.atoms.push_back(static_cast<long>(each));
    }
    for (const UINT format : held) {
      if (format != CF_TEXT && format != CF_UNICODETEXT) {
        answer.atoms.push_back(static_cast<long>(Intern(display, FormatTarget(format).c_str())));
      }
    }
    return true;
  }
  if (target == utf8 || target == Intern(display, "TEXT") || target == XA_STRING) {
    const std::optional<std::string> held8 = HeldText();
    if (!held8) return false;
    answer.type = target == XA_STRING ? XA_STRING : utf8;
    answer.bytes = target == XA_STRING ? Latin1FromUtf8(*held8) : *held8;
    return true;
  }
  const UINT format = FormatOfTarget(AtomName(display, target));
  const std::optional<std::string> bytes = format != 0 ? HeldClipboardBytes(format) : std::nullopt;
  if (!bytes) return false;
  answer.type = target;
  answer.bytes = *bytes;
  return true;
}

void AnswerRequest(const XSelectionRequestEvent& request) {
  Display* display = request.display;
  // Clients of before ICCCM name no property: the target stands for it.
  const Atom property = request.property != None ? request.property : request.target;
  Answer answer;
  bool given = request.selection == Intern(display, "CLIPBOARD") && AnswerFor(display, request.target, answer) &&
               answer.bytes.size() + answer.atoms.size() * 4 <= LargestProperty(display);
  XErrorTrap trap(display);
  if (given) {
    const auto* data = answer.format == 32 ? reinterpret_cast<const unsigned char*>(answer.atoms.data())
                                           : reinterpret_cast<const unsigned char*>(answer.bytes.data());
    const int items = static_cast<int>(answer.format == 32 ? answer.atoms.size() : answer.bytes.size());
    XChangeProperty(display, request.requestor, property, answer.type, answer.format, PropModeReplace, data, items);
    given = trap.Passed();
  }
  XEvent notify{};
  notify.xselection.type = SelectionNotify;
  notify.xselection.requestor = request.requestor;
  notify.xselection.selection = request.selection;
  notify.xselection.target = request.target;
  notify.xselection.property = given ? property : None;
  notify.xselection.time = request.time;
  XSendEvent(display, request.requestor, False, NoEventMask, &notify);
}

// A window of its own for one conversion, so that its property events reach the waits only.
class Requestor {
 public:
  explicit Requestor(Display* display) : display_(display) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    window_ = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                            CopyFromParent, CWEventMask, &attributes);
  }
  ~Requestor() {
    XDestroyWindow(display_, window_);
    XFlush(display_);
  }
  Requestor(const Requestor&) = delete;
  Requestor& operator=(const Requestor&) = delete;
  ::Window Window() const { return window_; }

 private:
  Display* display_;
  ::Window window_;
};

struct Property {
  Atom type = None;
  int format = 0;
  std::string bytes;
  std::vector<long> items;
};

// Reads and deletes the property; false when it is larger than the largest transfer.
bool TakeProperty(Display* display, ::Window window, Atom name, Property& property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const long longs = static_cast<long>(kLargestTransfer / 4);
  if (XGetWindowProperty(display, window, name, 0, longs, True, AnyPropertyType, &type, &format, &count, &after,
                         &data) != Success) {
    return false;
  }
  property.type = type;
  property.format = format;
  if (format == 8) property.bytes.assign(reinterpret_cast<const char*>(data), count);
  if (format == 32) property.items.assign(reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + count);
  if (data != nullptr) XFree(data);
  return after == 0;
}

// The other owner's conversion of the selection to the target; none when it refuses, is late or
// sends too much.
std::optional<Property> Convert(Display* display, Atom target) {
  const Requestor requestor(display);
  const Atom property = Intern(display, "_KESTREL_CLIPBOARD");
  XConvertSelection(display, Intern(display, "CLIPBOARD"), target, property, requestor.Window(), CurrentTime);
  const auto deadline = std::chrono::steady_clock::now() + kTransferWait;
  const auto left = [&] {
    const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return std::min(whole, kAnswerWait);
  };
  const ::Window window = requestor.Window();
  XEvent event;
  auto converted = [window](const XEvent& candidate) {
    return candidate.type == SelectionNotify && candidate.xselection.requestor == window;
  };
  if (!WaitForXEvent(display, left(), converted, event) || event.xselection.property == None) return std::nullopt;
  Property taken;
  if (!TakeProperty(display, window, property, taken)) return std::nullopt;
  if (taken.type != Intern(display, "INCR")) return taken;
  // The deletion asked for the first chunk; each chunk comes as a new value, the empty one ends.
  auto chunk = [window, property](const XEvent& candidate) {
    return candidate.type == PropertyNotify && candidate.xproperty.window == window &&
           candidate.xproperty.atom == property && candidate.xproperty.state == PropertyNewValue;
  };
  Property whole;
  for (;;) {
    if (!WaitForXEvent(display, left(), chunk, event)) return std::nullopt;
    Property part;
    if (!TakeProperty(display, window, property, part)) return std::nullopt;
    // The INCR announcement's own event, or one whose value was taken already.
    if (part.type == None) continue;
    if (part.format != 8) return std::nullopt;
    if (part.bytes.empty()) return whole;
    whole.type = part.type;
    whole.format = 8;
    if (whole.bytes.size() + part.bytes.size() > kLargestTransfer) return std::nullopt;
    whole.bytes += part.bytes;
  }
}

// The selection's text as UTF-8 (ill-formed sequences replaced), from the best text target.
std::optional<std::string> ForeignText(Display* display) {
  const Atom utf8 = Intern(display, "UTF8_STRING");
  for (const Atom target : {utf8, XA_STRING, Intern(display, "TEXT")}) {
    const std::optional<Property> got = Convert(display, target);
    if (!got || got->format != 8) continue;
    if (got->type == utf8) return Platform::ToUtf8(Platform::ToUtf16(got->bytes));
    if (got->type == XA_STRING) return Utf8FromLatin1(got->bytes);
  }
  return std::nullopt;
}

Display* ClipboardDisplay() { return Table().display; }

void TakeOwnerChange(Display* display) {
  // The program's own claims are counted as its writes, and a change that one has overtaken since
  // is old news.
  if (IsOurXWindow(XGetSelectionOwner(display, Intern(display, "CLIPBOARD")))) return;
  ClipboardChangedElsewhere();
}

}  // namespace

bool X11ClipboardInUse() {
  return Table().backEnd == WindowBackEnd::X11 && Table().display != nullptr && OnMainThread();
}

bool ClaimX11Clipboard(HWND owner) {
  const Window* window = FindWindowData(owner);
  Display* display = ClipboardDisplay();
  if (window == nullptr || window->xWindow == 0 || display == nullptr) return false;
  WatchOwnerChanges(display);
  XSetSelectionOwner(display, Intern(display, "CLIPBOARD"), window->xWindow, CurrentTime);
  XFlush(display);
  return XGetSelectionOwner(display, Intern(display, "CLIPBOARD")) == window->xWindow;
}

bool X11ClipboardIsForeign() {
  Display* display = ClipboardDisplay();
  WatchOwnerChanges(display);
  const ::Window owner = XGetSelectionOwner(display, Intern(display, "CLIPBOARD"));
  return owner != None && !IsOurXWindow(owner);
}

std::vector<UINT> ForeignClipboardFormats() {
  Display* display = ClipboardDisplay();
  std::vector<UINT> formats;
  const std::optional<Property> targets = Convert(display, Intern(display, "TARGETS"));
  if (!targets || targets->format != 32) return formats;
  const Atom utf8 = Intern(display, "UTF8_STRING");
  const Atom text = Intern(display, "TEXT");
  for (const long item : targets->items) {
    const auto atom = static_cast<Atom>(item);
    if (atom == utf8 || atom == XA_STRING || atom == text) {
      if (std::find(formats.begin(), formats.end(), CF_TEXT) == formats.end()) {
        formats.push_back(CF_UNICODETEXT);
        formats.push_back(CF_TEXT);
      }
    } else if (const UINT format = FormatOfTarget(AtomName(display, atom)); format != 0) {
      formats.push_back(format);
    }
  }
  return formats;
}

std::optional<std::string> ReadForeignClipboard(UINT format) {
  Display* display = ClipboardDisplay();
  if (format == CF_TEXT || format == CF_UNICODETEXT) {
    const std::optional<std::string> text = ForeignText(display);
    if (!text) return std::nullopt;
    if (format == CF_TEXT) return *text + '\0';
    const std::u16string units = Platform::ToUtf16(*text) + u'\0';
    return std::string(reinterpret_cast<const char*>(units.data()), units.size() * 2);
  }
  const Atom target = Intern(display, FormatTarget(format).c_str());
  const std::optional<Property> got = Convert(display, target);
  if (!got || got->format != 8 || got->type != target) return std::nullopt;
  return got->bytes;
}

void TakeX11ClipboardEvents() {
  Display* display = ClipboardDisplay();
  if (WatchOwnerChanges(display) < 0) return;
  XSync(display, False);
  XEvent event;
  // Xlib calls this with the display locked: it may make no X call of its own.
  auto isChange = [](Display*, XEvent* candidate, XPointer type) -> Bool {
    return candidate->type == *reinterpret_cast<const int*>(type) ? True : False;
  };
  int changeType = OwnerChangeEvent(display);
  bool changed = false;
  while (XCheckIfEvent(display, &event, isChange, reinterpret_cast<XPointer>(&changeType))) changed = true;
  if (changed) TakeOwnerChange(display);
}

bool TranslateClipboardEvent(XEvent& event) {
  Display* display = event.xany.display;
  switch (event.type) {
    case SelectionRequest:
      AnswerRequest(event.xselectionrequest);
      return true;
    case SelectionClear:
      // A clear that an own claim has overtaken since is old news.
      if (event.xselectionclear.selection == Intern(display, "CLIPBOARD") &&
          !IsOurXWindow(XGetSelectionOwner(display, event.xselectionclear.selection))) {
        ClipboardTakenByOtherClient();
      }
      return true;
    default:
      break;
  }
  if (event.type != OwnerChangeEvent(display)) return false;
  TakeOwnerChange(display);
  return true;
}

}  // namespace Platform::Win32
