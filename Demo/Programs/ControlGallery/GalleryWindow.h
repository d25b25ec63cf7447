// The gallery's window: an OS window of its own class whose root window logs the input it routes
// to the control tree, before the tree acts on it, and every change of the focus that follows.
//
// Lines: "mouse press|release|double-click <button> at <x>,<y> -> <control>" (the control the
// window hands the event to: the capture holder, else for a press the one under the pointer),
// "wheel <direction> at <x>,<y>", "key down|up|char <key>", "focus <control>" ("focus none" when
// no control holds it). Mouse moves are not logged: they would drown the rest.
#pragma once

#include "Demo/Programs/ControlGallery/GalleryLog.h"
#include "Device/QvFramework/Window/OSWindow.h"
#include "Device/QvFramework/Window/RootWindow.h"

#include <string>

namespace Demo {

// The X window class the gallery's window carries, which finds it (xdotool, WindowScreenshot).
inline constexpr const WCHAR* GalleryWindowClassName = u"KestrelControlGallery";

class InputLoggingRootWindow : public Qv::LRootWindow {
 public:
  // The log is borrowed for the window's life.
  InputLoggingRootWindow(const Qv::RCPtr<Qv::LRenderer>& renderer, Qv::IWindowOSServices* osWindow, GalleryLog& log);

  void OnMouseButton(LONG kind, LONG button, ULONG modifiers, Qv::PointT<LONG> position, LONG pointerIndex) override;
  void OnMouseWheel(Qv::PointT<LONG> position, ULONG modifiers, LONG direction) override;
  void OnKeyEvent(const Qv::RCPtr<Qv::LKeyParam>& key) override;
  void RestoreFocus() override;
  void OnLoseFocus() override;

  // Logs the focused control when it is not the one logged last.
  void LogFocusChange();

 private:
  // Whether the window passes mouse input on: only while its OS window is active.
  bool TakesMouse();

  GalleryLog& m_log;
  // What the last focus line said; empty before the first.
  std::string m_loggedFocus;
};

class GalleryWindow : public Qv::OSWindow {
 public:
  // The log is borrowed for the window's life.
  explicit GalleryWindow(GalleryLog& log) : m_log(log) {}

  // The gallery's class instead of the class library's.
  BOOL PreCreateWindow(CREATESTRUCTW& create) override;
  // The root window, as InputLoggingRootWindow.
  InputLoggingRootWindow* GetLoggingRootWindow() const;

 protected:
  Qv::RCPtr<Qv::LRootWindow> MakeRootWindow(const Qv::RCPtr<Qv::LRenderer>& renderer) override;
  // The gallery ends with its window, however it went.
  void PostNcDestroy() override;

 private:
  GalleryLog& m_log;
};

}  // namespace Demo
