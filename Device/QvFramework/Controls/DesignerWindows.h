// The designer's windows: the framework skin "Framework.Skinning" whose templates they are made
// from, the window flags of its two kinds of window, and the opening of a template as a root window
// whose top control is of the class the opener expects. UI thread.
#pragma once

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"

namespace Qv {

// The application and control editors: top level (no owner, sizing frame when the template's layout
// allows it), system menu and minimise box.
inline constexpr RootWindowParams EditorWindowFlags{true, true, true, false};
// The look list, rename and add-and-edit dialogs: owned by the main window, with a system menu.
inline constexpr RootWindowParams DialogWindowFlags{false, true, false, false};

// The application skin "Framework.Skinning" without suffixes in the control factory's application
// descriptor; null without factory or without such a skin.
RCPtr<LAppSkin> GetFrameworkSkinningSkin();

// Makes a root window from the template of the name in the framework skin (in the application's
// current skin when there is no framework skin) with the flags, and answers its top control; null,
// and no window, when there is no such template or no window could be made.
RCPtr<LControl> CreateDesignerWindow(const StringT<WCHAR, char>& name, const RootWindowParams& params);
// Takes the window of a top control made by CreateDesignerWindow down at once.
void DestroyDesignerWindow(const RCPtr<LControl>& control);

// CreateDesignerWindow with the top control taken as T: a top control of another class counts as no
// window, which is taken down again, and the answer is null.
template <class T>
RCPtr<T> OpenDesignerWindow(const StringT<WCHAR, char>& name, const RootWindowParams& params) {
  const RCPtr<LControl> control = CreateDesignerWindow(name, params);
  RCPtr<T> typed(dynamic_cast<T*>(control.Get()));
  if (control && !typed) DestroyDesignerWindow(control);
  return typed;
}

}  // namespace Qv
