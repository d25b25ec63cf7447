// The designer's dialog renaming a skin. Least form: a dialog made by its create function.
#pragma once

#include "Device/QvFramework/Controls/Layout/Dialog.h"

namespace Qv {

class LRenameSkinDlg : public LDialog {
 public:
  using LDialog::LDialog;
};

}  // namespace Qv
