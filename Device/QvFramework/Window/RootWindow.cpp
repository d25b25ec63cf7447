#include "Device/QvFramework/Window/RootWindow.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/Control.h"

namespace Qv {

LRootWindow::LRootWindow(const RCPtr<LRenderer>& renderer, IWindowOSServices* osWindow)
    : m_renderer(renderer), m_osWindow(osWindow) {
  AttachToSelf(this);
  m_hotKeys = RCPtr<LGlobalHotKeyManager>(new LGlobalHotKeyManager(RCPtr<LNotificationReceiver>(GetPostingReceiver())));
  if (LFrameworkApp* app = GetFrameworkApp()) app->AddRootWindow(this);
}

LRootWindow::~LRootWindow() {
  // Unlisted first, so that no walk over the application's windows holds it while it goes.
  if (LFrameworkApp* app = GetFrameworkApp()) app->RemoveRootWindow(this);
  ForgetDeferredControl(nullptr);
  // The context reaches the window; it goes first.
  m_context = nullptr;
  if (m_window != nullptr) DestroyWindow(m_window);
}

}  // namespace Qv
