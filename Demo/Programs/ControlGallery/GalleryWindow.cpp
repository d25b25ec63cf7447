/*
 * Logs the gallery window's input and focus around the framework's own handling. GalleryWindow
 * registers its own window class, creates an InputLoggingRootWindow as its root window, and quits
 * the message loop once it is destroyed. The root window writes a line for each mouse button,
 * wheel or key event, passes the event on to LRootWindow, then logs the focus if it changed. Both
 * objects write to a log the caller owns.
 */
#include "Demo/Programs/ControlGallery/GalleryWindow.h"

#include "Demo/Programs/ControlGallery/ControlTreeLog.h"
#include "Device/QvFramework/ControlBase/Control.h"

namespace Demo {
namespace {

std::string Point(Qv::PointT<LONG> point) { return std::to_string(point.x) + "," + std::to_string(point.y); }

// Kind 0 is a press and 1 a release; any other value is logged as a double click.
const char* ButtonEventName(LONG kind) {
  if (kind == 0) return "press";
  if (kind == 1) return "release";
  return "double-click";
}

// Presses (down), releases (up) and character input, which never carries the down bit.
const char* KeyEventName(const Qv::KeyCode& key) {
  // The down bit is tested first, so an event with both bits reads as down; an event with neither
  // is character input.
  if ((key.code & Qv::KeyCode::DownBit) != 0) return "down";
  if ((key.code & Qv::KeyCode::VirtualKeyMask) != 0) return "up";
  return "char";
}

// The class of the gallery's windows as the framework's windows have theirs: double clicks, a
// full repaint on resizing, the arrow.
bool RegisterGalleryClass() {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  // Registered once per process: a later window finds the class already there and uses it.
  if (GetClassInfoExW(nullptr, GalleryWindowClassName, &existing)) return true;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = GalleryWindowClassName;
  return RegisterClassExW(&windowClass) != 0;
}

}  // namespace

InputLoggingRootWindow::InputLoggingRootWindow(const Qv::RCPtr<Qv::LRenderer>& renderer,
                                               Qv::IWindowOSServices* osWindow, GalleryLog& log)
    : LRootWindow(renderer, osWindow), m_log(log) {}

// Without an OS window, mouse input is always logged; with one, only while it is active.
bool InputLoggingRootWindow::TakesMouse() { return GetOSWindow() == nullptr || GetOSWindow()->IsActive(); }

void InputLoggingRootWindow::OnMouseButton(LONG kind, LONG button, ULONG modifiers, Qv::PointT<LONG> position,
                                           LONG pointerIndex) {
  // Holds a reference until the handler returns, so the base handler and the focus check run on a
  // live object even if the event drops the window's other references.
  const Qv::RCPtr<Qv::LRootWindow> keepAlive(this);
  if (TakesMouse()) {
    Qv::RCPtr<Qv::LControl> target = GetCaptureControl();
    Qv::PointT<LONG> local;
    // Without a capture, a release is logged with target none, while a press or double click goes
    // to the control under the pointer.
    if (!target && kind != 1) target = GetControlAtPoint(position, local, false);
    m_log.Line(std::string("mouse ") + ButtonEventName(kind) + " " + std::to_string(button) + " at " +
               Point(position) + " -> " + ControlLabel(target.Get()));
  }
  LRootWindow::OnMouseButton(kind, button, modifiers, position, pointerIndex);
  // Runs after the base handler, so the line shows the focus that the event left.
  LogFocusChange();
}

void InputLoggingRootWindow::OnMouseWheel(Qv::PointT<LONG> position, ULONG modifiers, LONG direction) {
  const Qv::RCPtr<Qv::LRootWindow> keepAlive(this);
  if (TakesMouse()) m_log.Line("wheel " + std::to_string(direction) + " at " + Point(position));
  LRootWindow::OnMouseWheel(position, modifiers, direction);
  LogFocusChange();
}

void InputLoggingRootWindow::OnKeyEvent(const Qv::RCPtr<Qv::LKeyParam>& key) {
  const Qv::RCPtr<Qv::LRootWindow> keepAlive(this);
  if (key) m_log.Line(std::string("key ") + KeyEventName(key->Key) + " " + key->Key.ToString().ToNarrow().GetCString());
  LRootWindow::OnKeyEvent(key);
  LogFocusChange();
}

void InputLoggingRootWindow::RestoreFocus() {
  const Qv::RCPtr<Qv::LRootWindow> keepAlive(this);
  LRootWindow::RestoreFocus();
  LogFocusChange();
}

void InputLoggingRootWindow::OnLoseFocus() {
  const Qv::RCPtr<Qv::LRootWindow> keepAlive(this);
  LRootWindow::OnLoseFocus();
  LogFocusChange();
}

void InputLoggingRootWindow::LogFocusChange() {
  const std::string focus = "focus " + ControlLabel(GetFocusedControl().Get());
  // Repeated focus on the same control writes nothing. The first call always writes, because the
  // stored text starts empty and a focus line never is.
  if (focus == m_loggedFocus) return;
  m_loggedFocus = focus;
  m_log.Line(focus);
}

BOOL GalleryWindow::PreCreateWindow(CREATESTRUCTW& create) {
  if (!OSWindow::PreCreateWindow(create)) return FALSE;
  create.lpszClass = GalleryWindowClassName;
  return RegisterGalleryClass() ? TRUE : FALSE;
}

InputLoggingRootWindow* GalleryWindow::GetLoggingRootWindow() const {
  // The cast relies on MakeRootWindow, which creates an InputLoggingRootWindow.
  return static_cast<InputLoggingRootWindow*>(GetRootWindow().Get());
}

Qv::RCPtr<Qv::LRootWindow> GalleryWindow::MakeRootWindow(const Qv::RCPtr<Qv::LRenderer>& renderer) {
  return Qv::RCPtr<Qv::LRootWindow>(new InputLoggingRootWindow(renderer, this, m_log));
}

void GalleryWindow::PostNcDestroy() {
  // Quits the thread's loop with code 0, which RunMessageLoop stores as the exit code.
  PostQuitMessage(0);
  OSWindow::PostNcDestroy();
}

}  // namespace Demo
