/*
 * Looks up the framework skin through the control factory's application descriptor, opens a named
 * template of it as a root window with the given flags and hands back its top control.
 * DestroyDesignerWindow takes that control's native window down again.
 */
#include "Device/QvFramework/Controls/DesignerWindows.h"

#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/ControlBase/Skin/ApplicationDescriptor.h"
#include "Device/QvFramework/Utilities/Storage/ProgramNames.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Win32/Windows/Windows.h"

namespace Qv {

// Each step may come back null (no factory, no descriptor, no such skin), and any null ends the
// lookup with null.
RCPtr<LAppSkin> GetFrameworkSkinningSkin() {
  const RCPtr<LControlFactory> factory = GetControlFactory();
  const RCPtr<LApplicationDescriptor> application = factory ? factory->GetApplicationDescriptor() : nullptr;
  return application ? application->FindAppSkin(AppSkinName(FrameworkSkinName)) : nullptr;
}

RCPtr<LControl> CreateDesignerWindow(const StringT<WCHAR, char>& name, const RootWindowParams& params) {
  LFrameworkApp* app = GetFrameworkApp();
  if (app == nullptr) return nullptr;
  RCPtr<IApplicationWindow> window;
  // A null framework skin is passed through as is; a failed result and a success with no window
  // are both answered with null.
  if (FAILED(app->CreateRootWindow(name, ConstRCPtr<LAppSkin>(GetFrameworkSkinningSkin()), params, &window)) ||
      !window) {
    return nullptr;
  }
  return LRootWindow::From(window.Get())->GetRootControl();
}

// Does nothing for a null control, a control without a root window, or a root window without a
// native handle. DestroyWindow removes the native window at once, not at a later message pass.
void DestroyDesignerWindow(const RCPtr<LControl>& control) {
  const RCPtr<LRootWindow> window = control ? control->GetRootWindow() : nullptr;
  if (window && window->GetWindow() != nullptr) DestroyWindow(window->GetWindow());
}

}  // namespace Qv
