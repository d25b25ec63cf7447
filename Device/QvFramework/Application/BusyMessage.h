// A scope for an operation that holds the UI thread for a noticeable time (loading a skin, opening
// a designer dialog, writing skin files): while it lives, the window the user works in shows the
// wait cursor and the status bar, when there is one, a text such as "Loading Skin...". Scopes nest;
// each gives back the cursor it found, so they restore in reverse order. UI thread only.
//
// The constructor runs one idle pass so that cursor and text show before the operation starts;
// pending notifications are delivered then, so their handlers run first.
#pragma once

#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Win32/Windows/Cursors.h"

namespace Qv {

class LRootWindow;

// What a busy scope asks of the window layer and the application, in one replaceable place. The
// default gives the cursor to the window's OS window (nothing without one), and shows the texts
// through the application's SetStatusText and ResetStatusText (E_FAIL without application).
class IBusyMessageServices {
 public:
  virtual ~IBusyMessageServices() = default;
  // Shows the cursor in the window (null: the arrow); the cursor it had before.
  virtual HCURSOR SetCursor(LRootWindow& window, HCURSOR cursor) = 0;
  // The status bar shows the text at once, or at its next idle pass; E_FAIL without status bar.
  virtual QVRESULT SetStatusText(const StringT<WCHAR, char>& text, bool immediately) = 0;
  // The status bar's idle text again, as SetStatusText.
  virtual QVRESULT ResetStatusText(bool immediately) = 0;
};

// Borrows the services for every busy scope made from now on; null brings the default back.
void SetBusyMessageServices(IBusyMessageServices* services);

class LBusyMessage {
 public:
  // The active root window, else the first one, gets the wait cursor; without root window only the
  // text is shown. Then one idle pass.
  explicit LBusyMessage(const WCHAR* text);
  // The window gets its cursor back; the status bar's idle text returns at the next idle pass, so
  // after a nested scope ends the inner text stays until then.
  ~LBusyMessage();
  LBusyMessage(const LBusyMessage&) = delete;
  LBusyMessage& operator=(const LBusyMessage&) = delete;

 private:
  HCURSOR m_previousCursor = nullptr;
  RCPtr<LRootWindow> m_rootWindow;
  // The services the scope began with, so that it ends with the same.
  IBusyMessageServices& m_services;
};

}  // namespace Qv
