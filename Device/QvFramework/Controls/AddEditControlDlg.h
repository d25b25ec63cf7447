// The application editor's dialog adding or editing a child control. Least form: a dialog made by
// its create function.
#pragma once

#include "Device/QvFramework/Controls/Layout/Dialog.h"

namespace Qv {

class LAddEditControlDlg : public LDialog {
 public:
  using LDialog::LDialog;
};

}  // namespace Qv
