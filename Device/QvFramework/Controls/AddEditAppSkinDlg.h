// The application editor's dialog adding or editing a skin. Least form: a dialog made by its create
// function.
#pragma once

#include "Device/QvFramework/Controls/Layout/Dialog.h"

namespace Qv {

class LAddEditAppSkinDlg : public LDialog {
 public:
  using LDialog::LDialog;
};

}  // namespace Qv
