// The application editor's dialog adding or editing a create parameter. Least form: a dialog made
// by its create function.
#pragma once

#include "Device/QvFramework/Controls/Layout/Dialog.h"

namespace Qv {

class LAddEditCreateParamEntryDlg : public LDialog {
 public:
  using LDialog::LDialog;
};

}  // namespace Qv
