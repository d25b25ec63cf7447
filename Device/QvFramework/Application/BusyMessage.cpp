/*
 * Runs busy scopes. The constructor picks the window the user works in, swaps in the wait cursor,
 * shows the text at once through the services current at that moment, and then runs one
 * application idle pass. The destructor puts back the saved cursor and queues the idle text
 * through the same services. The services come from a file-level pointer that starts at an
 * internal default, which forwards to the window's OS window and to the application;
 * SetBusyMessageServices swaps it for scopes made afterwards.
 */
#include "Device/QvFramework/Application/BusyMessage.h"

#include "Device/QvFramework/Application/Cursors.h"
#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/Utilities/Storage/CursorNames.h"
#include "Device/QvFramework/Window/RootWindow.h"

namespace Qv {
namespace {

class DefaultBusyMessageServices final : public IBusyMessageServices {
 public:
  // The window's own cursor, which it shows whenever the pointer is in it; none without OS window.
  HCURSOR SetCursor(LRootWindow& window, HCURSOR cursor) override {
    IWindowOSServices* osWindow = window.GetOSWindow();
    if (osWindow == nullptr) return nullptr;
    // A null cursor is turned into the arrow, so restoring a window whose previous cursor was null
    // still leaves a cursor showing.
    return osWindow->SetCursor(cursor != nullptr ? cursor : GetCursor(CursorArrow));
  }
  QVRESULT SetStatusText(const StringT<WCHAR, char>& text, bool immediately) override {
    LFrameworkApp* app = GetFrameworkApp();
    // Without an application the text cannot be shown, and the call reports E_FAIL instead of
    // touching a null pointer.
    return app != nullptr ? app->SetStatusText(text, immediately) : E_FAIL;
  }
  QVRESULT ResetStatusText(bool immediately) override {
    LFrameworkApp* app = GetFrameworkApp();
    return app != nullptr ? app->ResetStatusText(immediately) : E_FAIL;
  }
};

DefaultBusyMessageServices defaultServices;
IBusyMessageServices* currentServices = &defaultServices;

RCPtr<LRootWindow> WindowUserWorksIn(const LFrameworkApp& app) {
  // The active root window wins. Otherwise the first listed one is used. With no root window the
  // result is null, and the scope shows only the text.
  if (LRootWindow* active = LRootWindow::From(app.GetActiveRootWindow())) return RCPtr<LRootWindow>(active);
  const Array<IApplicationWindow*>& windows = app.GetRootWindows();
  if (windows.GetCount() == 0) return nullptr;
  return RCPtr<LRootWindow>(LRootWindow::From(windows.GetAt(0)));
}

}  // namespace

void SetBusyMessageServices(IBusyMessageServices* services) {
  // Null restores the default, so currentServices is never null when a scope binds its reference
  // to it.
  currentServices = services != nullptr ? services : &defaultServices;
}

LBusyMessage::LBusyMessage(const WCHAR* text) : m_services(*currentServices) {
  LFrameworkApp* app = GetFrameworkApp();
  if (app != nullptr) m_rootWindow = WindowUserWorksIn(*app);
  // The cursor handed back is saved so that the destructor can restore exactly what this scope
  // found, which keeps nested scopes unwinding in reverse order.
  if (m_rootWindow) m_previousCursor = m_services.SetCursor(*m_rootWindow, GetCursor(CursorWait));
  m_services.SetStatusText(StringT<WCHAR, char>(text), true);
  if (app != nullptr) app->OnIdle(true);
}

LBusyMessage::~LBusyMessage() {
  if (m_rootWindow) m_services.SetCursor(*m_rootWindow, m_previousCursor);
  m_services.ResetStatusText(false);
}

}  // namespace Qv
