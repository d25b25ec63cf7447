/*
 * Decides which windows are the designer's by the class of their top control: a control editor or
 * an application editor counts. Only an application editor can hold up exit, through its Close,
 * and the editor is opened through its own Open.
 */
#include "Device/QvFramework/Controls/DesignerAppLayers.h"

#include "Device/QvFramework/Controls/AppEditDlg.h"
#include "Device/QvFramework/Controls/ControlEditDlg.h"
#include "Device/QvFramework/Window/RootWindow.h"

namespace Qv {

namespace {

// True only when the root window's top control is a T or derives from it; any other class or a
// null top control gives false.
template <class T>
bool ShowsTopControlOf(IApplicationWindow& window) {
  return dynamic_cast<T*>(LRootWindow::From(&window)->GetRootControl().Get()) != nullptr;
}

}  // namespace

bool LDesignerAppLayers::IsDesignerWindow(IApplicationWindow& window) const {
  return ShowsTopControlOf<LControlEditDlg>(window) || ShowsTopControlOf<LAppEditDlg>(window);
}

bool LDesignerAppLayers::IsApplicationEditor(IApplicationWindow& window) const {
  return ShowsTopControlOf<LAppEditDlg>(window);
}

// Windows whose top control is no application editor never block exit; an editor's Close answer
// decides alone.
bool LDesignerAppLayers::CloseEditorForExit(IApplicationWindow& window) {
  auto* editor = dynamic_cast<LAppEditDlg*>(LRootWindow::From(&window)->GetRootControl().Get());
  return editor == nullptr || editor->Close();
}

void LDesignerAppLayers::OpenApplicationEditor() { LAppEditDlg::Open(); }

}  // namespace Qv
