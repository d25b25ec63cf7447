// Opening a small designer dialog: the window of a template of the designer skin
// "Framework.Skinning" (the current skin's when there is none), owned by the main window, with a
// system menu only. UI thread.
#pragma once

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/Utilities/Storage/ProgramNames.h"
#include "Device/QvFramework/Window/RootWindow.h"

namespace Qv {

// The dialog at the top of the new window as T; null when no window was made or its top control
// is another class.
template <class T>
RCPtr<T> OpenDesignerDialog(const WCHAR* templateName) {
  LFrameworkApp* application = GetFrameworkApp();
  const RCPtr<LControlFactory> factory = GetControlFactory();
  if (application == nullptr || !factory || !factory->GetApplicationDescriptor()) return nullptr;
  const RCPtr<LAppSkin> skin = factory->GetApplicationDescriptor()->FindAppSkin(AppSkinName(FrameworkSkinName));
  RCPtr<IApplicationWindow> window;
  if (FAILED(application->CreateRootWindow(templateName, skin, RootWindowParams{false, true, false, false}, &window)) ||
      !window) {
    return nullptr;
  }
  return dynamic_cast<T*>(LRootWindow::From(window.Get())->GetRootControl().Get());
}

}  // namespace Qv
