// The application editor's dialog. Least form: a dialog made by its create function, which the
// skin switch recognises by this class; no editor can be opened yet.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/ApplicationDescriptor.h"
#include "Device/QvFramework/Controls/Layout/Dialog.h"

namespace Qv {

// A deep copy of the descriptor: its name, locales and font, and a copy of each skin
// (LAppSkin::CopyFrom) in order. Null for null.
RCPtr<LApplicationDescriptor> CloneApplicationDescriptor(const RCPtr<LApplicationDescriptor>& source);

class LAppEditDlg : public LDialog {
 public:
  using LDialog::LDialog;

  // The open editor, brought forward, or a new one; null when none can be made, as yet always.
  static RCPtr<LAppEditDlg> Open();
  // Ends the open editor before the program exits: false when it refused. True while no editor
  // is open.
  static bool CloseForExit();
};

}  // namespace Qv
