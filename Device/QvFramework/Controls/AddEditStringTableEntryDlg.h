// The application editor's dialog adding or editing a string-table entry. Least form: a dialog made
// by its create function.
#pragma once

#include "Device/QvFramework/Controls/Layout/Dialog.h"

namespace Qv {

class LAddEditStringTableEntryDlg : public LDialog {
 public:
  using LDialog::LDialog;
};

}  // namespace Qv
