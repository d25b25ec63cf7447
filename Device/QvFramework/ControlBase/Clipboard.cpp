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

LClipboard* g_applicationClipboard = nullptr;

}  // namespace

LClipboard* GetApplicationClipboard() { return g_applicationClipboard; }

LClipboard::~LClipboard() {
  if (g_applicationClipboard == this) g_applicationClipboard = nullptr;
}

QVRESULT LClipboard::Initialize() {
  const RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter();
  if (!center || !RegisterEditRequests(center)) return E_FAIL;
  g_applicationClipboard = this;
  return 0;
}

QVRESULT LClipboard::SetText(const ConstRCPtr<LTaggableObject>& content) {
  m_content = content;
  return 0;
}

LONG LClipboard::FindEditKind(const StringT<WCHAR, char>& name) {
  for (const EditRequest& request : EditRequests) {
    if (name == request.name) return request.kind;
  }
  return -1;
}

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

RCPtr<LControl> LClipboard::FindEditTarget(LONG kind) {
  const LFrameworkApp* app = GetFrameworkApp();
  LRootWindow* rootWindow = app ? LRootWindow::From(app->GetActiveRootWindow()) : nullptr;
  const RCPtr<LControl> focused = rootWindow ? rootWindow->GetFocusedControl() : nullptr;
  const RCPtr<LControl> target = focused ? focused->GetEditTarget() : nullptr;
  if (!target || !target->IsEditTarget() || !target->CanPerformEdit(kind)) return nullptr;
  return target;
}

bool LClipboard::PerformEditOnFocus(LONG kind) {
  const RCPtr<LControl> target = FindEditTarget(kind);
  if (!target) return false;
  target->PerformEdit(kind);
  return true;
}

bool LClipboard::CanPerformEditOnFocus(LONG kind) { return static_cast<bool>(FindEditTarget(kind)); }

}  // namespace Qv
