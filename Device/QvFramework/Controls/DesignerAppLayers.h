// The framework application's layers with the designer: a window whose top control is a control
// editor or an application editor is a designer window, which keeps the skin it was built with;
// the application editor is asked before the program exits and opened on request. UI thread.
#pragma once

#include "Device/QvFramework/Application/FrameworkAppLayers.h"

namespace Qv {

class LDesignerAppLayers : public LFrameworkAppLayers {
 public:
  bool IsDesignerWindow(IApplicationWindow& window) const override;
  bool IsApplicationEditor(IApplicationWindow& window) const override;
  // The application editor's Close: false when it refused.
  bool CloseEditorForExit(IApplicationWindow& window) override;
  // The application editor's Open.
  void OpenApplicationEditor() override;
};

}  // namespace Qv
