#include "Device/QvFramework/Controls/Layout/Dialog.h"

#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Window/RootWindow.h"

namespace Qv {

bool LDialog::EndDialog(LONG result) {
  const RCPtr<LControl> keepAlive(this);
  m_dialogResult = result;
  const RCPtr<LCancelArgs> closing(new LCancelArgs());
  Emit(NID_DIALOG_CLOSING, closing);
  if (closing->Cancel) return false;
  // The window goes at its next idle step; the result stays with the dialog.
  if (const RCPtr<LRootWindow> rootWindow = GetRootWindow()) rootWindow->Close();
  Emit(NID_DIALOG_CLOSED);
  return true;
}

}  // namespace Qv
