#include "Device/QvFramework/Controls/Layout/Dialog.h"

#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Renderer/PixelConversion.h"
#include "Device/QvFramework/Window/RootWindow.h"

#include <algorithm>

namespace Qv {

namespace {

// The standard buttons and their results, in the order a click's sender is matched.
struct StandardButton {
  const WCHAR* name;
  LONG result;
};
constexpr StandardButton StandardButtons[] = {
    {u"buttonOK", 1},    {u"buttonClose", 1},  {u"buttonCancel", 2}, {u"buttonAbort", 3},
    {u"buttonRetry", 4}, {u"buttonIgnore", 5}, {u"buttonYes", 6},    {u"buttonNo", 7},
};
// OK and Close validate: they end only when the focus may move to them.
constexpr LONG ValidatingResult = 1;

// The rectangle moved into the area: left and top edges first, then right and bottom, so a
// rectangle larger than the area ends on its right and bottom edges.
RectT<LONG> KeepInside(RectT<LONG> rect, const RectT<LONG>& area) {
  rect.x = std::max(rect.x, area.x);
  rect.y = std::max(rect.y, area.y);
  const LONGLONG right = static_cast<LONGLONG>(area.x) + area.width;
  const LONGLONG bottom = static_cast<LONGLONG>(area.y) + area.height;
  if (static_cast<LONGLONG>(rect.x) + rect.width > right) rect.x = SaturateToInt32(right - rect.width);
  if (static_cast<LONGLONG>(rect.y) + rect.height > bottom) rect.y = SaturateToInt32(bottom - rect.height);
  return rect;
}

}  // namespace

LDialog::~LDialog() {
  if (m_dialogHandlers) m_dialogHandlers->DetachOwner();
}

void LDialog::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                  const ConstNotificationRCPtr& notification) {
  if (DispatchThroughClassTable(*this, m_dialogHandlers, IsInitialized(), distributor, notification)) return;
  LScrollView::ReceiveNotification(distributor, notification);
}

QVRESULT LDialog::UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) {
  if (m_dialogHandlers) m_dialogHandlers->UnregisterForNotification(distributor.Get(), name);
  return LScrollView::UnregisterForNotification(distributor, name);
}

QVRESULT LDialog::Initialize() {
  const QVRESULT result = LScrollView::Initialize();
  m_dialogHandlers = RCPtr<DialogHandlers>(new DialogHandlers(this));
  for (auto button = std::rbegin(StandardButtons); button != std::rend(StandardButtons); ++button) {
    const RCPtr<LControl>& child = GetChild(button->name);
    if (child) m_dialogHandlers->RegisterForNotification(&LDialog::OnButtonClick, child, NID_LEFT_CLICK);
  }
  return result;
}

NHRESULT LDialog::OnButtonClick(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr&) {
  const RCPtr<LControl> button(dynamic_cast<LControl*>(distributor.Get()));
  if (!button) return 1;
  const RCPtr<LControl> keepAlive(this);
  for (const StandardButton& standard : StandardButtons) {
    if (!(button->GetName() == standard.name)) continue;
    if (standard.result == ValidatingResult && button->TakeFocus(true) < 0) return 1;
    EndDialog(standard.result);
    return 1;
  }
  return 1;
}

bool LDialog::EndDialog(LONG result) {
  const RCPtr<LControl> keepAlive(this);
  m_dialogResult = result;
  const RCPtr<LCancelArgs> closing(new LCancelArgs());
  Emit(NID_DIALOG_CLOSING, closing);
  if (closing->Cancel) return false;
  // The window goes at its next idle step.
  if (const RCPtr<LRootWindow> rootWindow = GetRootWindow()) rootWindow->RequestClose(result);
  Emit(NID_DIALOG_CLOSED);
  OnDialogClosed();
  return true;
}

LONG LDialog::DoModal() {
  const RCPtr<LControl> keepAlive(this);
  const RCPtr<LRootWindow> rootWindow = GetRootWindow();
  if (!rootWindow || rootWindow->GetRootControl().Get() != this) return E_FAIL;
  IWindowOSServices* osWindow = rootWindow->GetOSWindow();
  if (osWindow == nullptr) return E_FAIL;
  // Without owner window there is no work area to keep to and nobody to run above.
  const RCPtr<LRootWindow> owner = rootWindow->GetParentRootWindow();
  if (owner) {
    rootWindow->SetWindowRect(KeepInside(rootWindow->GetClientRectOnScreen(), owner->GetWorkArea()));
    owner->SetModalChild(rootWindow);
  }
  const LONG result = osWindow->RunModalLoop();
  if (owner) owner->SetModalChild(nullptr);
  return result;
}

}  // namespace Qv
