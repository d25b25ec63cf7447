// The application's clipboard service in the form the edit commands need: it takes the requests
// "NID_EDIT_CUT_REQ", "NID_EDIT_COPY_REQ", "NID_EDIT_PASTE_REQ" and "NID_EDIT_DELETE_REQ" and hands
// the edit to the edit target of the focused control of the application's active root window.
// UI thread only.
#pragma once

#include "Device/QvFramework/Notification/NotificationClient.h"
#include "Device/QvFramework/Notification/NotificationDistributor.h"

namespace Qv {

class LClipboard : public LNotificationClient {
 public:
  // Edit kinds.
  static constexpr LONG EditDelete = 0;
  static constexpr LONG EditCut = 1;
  static constexpr LONG EditCopy = 2;
  static constexpr LONG EditPaste = 3;

  // Registers for the four requests at the distributor; false when one registration failed.
  bool RegisterEditRequests(const NotificationDistributorRCPtr& distributor);
  // An edit request: PerformEditOnFocus with its kind; other notifications are ignored.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  // The edit done by the edit target of the active root window's focused control when the target
  // can do it now; false when nothing took it.
  static bool PerformEditOnFocus(LONG kind);
};

}  // namespace Qv
