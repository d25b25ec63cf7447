// The designer's dialog editing a look list. Least form: a dialog made by its create function.
#pragma once

#include "Device/QvFramework/Controls/Layout/Dialog.h"

namespace Qv {

class LEditLookListDlg : public LDialog {
 public:
  using LDialog::LDialog;
};

}  // namespace Qv
