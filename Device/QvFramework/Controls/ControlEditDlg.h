// The designer's control editor dialog. Least form: a dialog made by its create function. The skin
// switch recognises its windows by this class.
#pragma once

#include "Device/QvFramework/Controls/Layout/Dialog.h"

namespace Qv {

class LControlEditDlg : public LDialog {
 public:
  using LDialog::LDialog;
};

}  // namespace Qv
