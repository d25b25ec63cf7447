/*
 * Runs the framework's start-up steps on the application inside a single try block: notification
 * pooling, template registration with the control factory, hot keys, clipboard, and the initial
 * skin. The first std::exception ends start-up with E_FAIL, and the steps after it are not done.
 * Shut-down clears the application's factory and hot-key manager.
 */
#include "Device/QvFramework/Startup/FrameworkStartup.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/Clipboard.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Startup/FrameworkTemplates.h"
#include "Device/QvFramework/Startup/InitialSkin.h"
#include "Device/QvFramework/Window/GlobalHotKeyManager.h"

#include <exception>

namespace Qv {

namespace {

// The prefix of the string-table entries that LoadHotKeys reads.
constexpr WCHAR GlobalHotKeyPrefix[] = u"GHK";

}  // namespace

QVRESULT RunFrameworkStartup(LFrameworkApp& app) {
  try {
    LNotification::EnablePooling(true);
    // A factory of any other type casts to null. Then no templates are registered and the skin
    // count used below is 0.
    const RCPtr<LControlFactory> factory(dynamic_cast<LControlFactory*>(app.GetControlFactory().Get()));
    if (factory) RegisterFrameworkTemplates(*factory, app.GetRegisteredClassNames());
    // Neither result is tested: start-up goes on without hot keys or clipboard.
    if (auto* hotKeys = dynamic_cast<LGlobalHotKeyManager*>(app.GetGlobalHotKeys().Get())) {
      hotKeys->LoadHotKeys(app.GetSkinStringTable(), GlobalHotKeyPrefix);
    }
    if (auto* clipboard = dynamic_cast<LClipboard*>(app.GetClipboard().Get())) clipboard->Initialize();
    // With no factory, ChooseInitialSkin is given a count of 0 and picks the skin from that.
    const ULONG skinCount = factory ? factory->GetSkinCount() : 0;
    app.SetSkin(ChooseInitialSkin(app.GetCurrentSkinIndex(), skinCount));
    return 0;
  } catch (const std::exception&) {
    return E_FAIL;
  }
}

QVRESULT ShutdownFramework(LFrameworkApp& app) {
  app.SetControlFactory(nullptr);
  app.SetGlobalHotKeys(nullptr);
  return 0;
}

}  // namespace Qv
