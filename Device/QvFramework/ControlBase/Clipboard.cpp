#include "Device/QvFramework/ControlBase/Clipboard.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Window/RootWindow.h"

namespace Qv {

namespace {

struct EditRequest {
  const WCHAR* name;
  LONG kind;
};
constexpr EditRequest EditRequests[] = {
    {NID_EDIT_CUT_REQ, LClipboard::EditCut},
    {NID_EDIT_COPY_REQ, LClipboard::EditCopy},
    {NID_EDIT_PASTE_REQ, LClipboard::EditPaste},
    {NID_EDIT_DELETE_REQ, LClipboard::EditDelete},
};

}  // namespace

bool LClipboard::RegisterEditRequests(const NotificationDistributorRCPtr& distributor) {
  bool registered = true;
  for (const EditRequest& request : EditRequests) {
    registered = RegisterForNotification(distributor, request.name) != nullptr && registered;
  }
  return registered;
}

void LClipboard::ReceiveNotification(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr& notification) {
  if (!notification) return;
  for (const EditRequest& request : EditRequests) {
    if (notification->GetInternedName() == LNotification::InternName(request.name)) {
      PerformEditOnFocus(request.kind);
      return;
    }
  }
}

bool LClipboard::PerformEditOnFocus(LONG kind) {
  const LFrameworkApp* app = GetFrameworkApp();
  LRootWindow* rootWindow = app ? LRootWindow::From(app->GetActiveRootWindow()) : nullptr;
  const RCPtr<LControl> focused = rootWindow ? rootWindow->GetFocusedControl() : nullptr;
  const RCPtr<LControl> target = focused ? focused->GetEditTarget() : nullptr;
  if (!target || !target->IsEditTarget() || !target->CanPerformEdit(kind)) return false;
  target->PerformEdit(kind);
  return true;
}

}  // namespace Qv
