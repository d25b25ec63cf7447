// The root control of a dialog window. Least form: the end of a dialog, which its listeners may
// refuse; result buttons and the modal run come with the layout controls.
#pragma once

#include "Device/QvFramework/Controls/Containers/ScrollView.h"

namespace Qv {

class LDialog : public LScrollView {
 public:
  using LScrollView::LScrollView;

  // Stores the result and sends "NID_DIALOG_CLOSING" with an LCancelArgs: false when a listener
  // cancelled. Otherwise asks the tree's root window (when there is one) to close, sends
  // "NID_DIALOG_CLOSED" and answers true.
  virtual bool EndDialog(LONG result);
  // The result of the last EndDialog, refused or not; 0 before.
  LONG GetDialogResult() const { return m_dialogResult; }

 private:
  LONG m_dialogResult = 0;
};

}  // namespace Qv
