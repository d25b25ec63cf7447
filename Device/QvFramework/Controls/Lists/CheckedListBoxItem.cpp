/*
 * Implements the checked list's row. It finds its child button by name and follows that button's
 * hover changes through a reference-counted handler table created in Initialize. It hides and
 * clears the check box when bound to a blank record. Notifications reach the table only on an
 * initialised row; whatever the table does not handle goes to the list row base. SelectRowLook
 * changes the row's look and, when mirroring is on, the check box's too, while SelectCheckBoxLook
 * changes the check box alone.
 */
#include "Device/QvFramework/Controls/Lists/CheckedListBoxItem.h"

#include "Device/QvFramework/ControlBase/ConditionBits.h"
#include "Device/QvFramework/ControlBase/Skin/ResizeType.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"

namespace Qv {

namespace {

// Create parameter read in Initialize; only a non-empty value changes the text mirroring flag.
constexpr WCHAR MirrorTextId[] = u"SET_CHECKBOX_CONTROL_TEXT";

}  // namespace

bool LCheckedListBoxItem::IsBlank(const ListItemRecord& record) {
  // A zero value with a separator or hidden flag is not blank, so such a row's check box is not
  // hidden by SetRecord.
  return !record.item && record.value == 0.0 && !record.alternate && !record.separator && !record.hidden;
}

LCheckedListBoxItem::~LCheckedListBoxItem() {
  // The table is reference-counted, and ReceiveNotification holds its own reference while
  // dispatching, so the table can outlive the row; it is detached from the row here.
  if (m_checkedItemHandlers) m_checkedItemHandlers->DetachOwner();
}

void LCheckedListBoxItem::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                              const ConstNotificationRCPtr& notification) {
  if (IsInitialized() && m_checkedItemHandlers) {
    // Local references keep the table and the row alive if a handler releases either during
    // dispatch. A handled notification stops here; the rest go to the base.
    const RCPtr<CheckedItemHandlers> table = m_checkedItemHandlers;
    const RCPtr<LControl> keepAlive(this);
    if (table->Dispatch(distributor, notification)) return;
  }
  LListBoxItem::ReceiveNotification(distributor, notification);
}

QVRESULT LCheckedListBoxItem::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                        const WCHAR* name) {
  if (m_checkedItemHandlers) m_checkedItemHandlers->UnregisterForNotification(distributor.Get(), name);
  return LListBoxItem::UnregisterForNotification(distributor, name);
}

RCPtr<LButton> LCheckedListBoxItem::GetCheckBox() const {
  return RCPtr<LButton>(dynamic_cast<LButton*>(GetChild(CheckBoxName).Get()));
}

QVRESULT LCheckedListBoxItem::Initialize() {
  const QVRESULT result = LListBoxItem::Initialize();
  const RCPtr<LControl> keepAlive(this);
  // The table is created after the base's Initialize, so notifications that arrive during it go
  // straight to the base. A second Initialize replaces the table.
  m_checkedItemHandlers = RCPtr<CheckedItemHandlers>(new CheckedItemHandlers(this));
  const RCPtr<LButton> checkBox = GetCheckBox();
  if (checkBox) {
    m_checkedItemHandlers->RegisterForNotification(&LCheckedListBoxItem::OnCheckBoxHoverChange, checkBox,
                                                   NID_HOVER_CONDITION_CHANGE);
  }
  String mirror;
  const ConstRCPtr<LControlDescriptor>& descriptor = GetDescriptor();
  if (descriptor && descriptor->GetCreateParams() && descriptor->GetCreateParams()->Contains(MirrorTextId, mirror) &&
      !mirror.IsEmpty()) {
    // Case-sensitive, unlike the other boolean parameters: "TRUE" leaves the text alone.
    m_checkBoxMirrorsText = mirror == u"true";
  }
  if (checkBox) {
    checkBox->SetNotFocusable(true);
    checkBox->SetUseParentToolTip(true);
  }
  // The base's result is returned even when negative; the steps above run either way.
  return result;
}

NHRESULT LCheckedListBoxItem::OnCheckBoxHoverChange(const NotificationDistributorRCPtr& /*distributor*/,
                                                    const ConstNotificationRCPtr& notification) {
  const auto* param = notification ? notification->GetParameterAs<LConditionsParam>() : nullptr;
  if (param == nullptr) return 0;
  const RCPtr<LControl> keepAlive(this);
  // Forced hover is on only for the change in which the pointer entered the check box; any other
  // hover change, leaving included, turns it off.
  SetHoverForced(Conditions::BecameSet(param->PreviousConditions, param->Conditions, Conditions::PointerInside));
  return 0;
}

void LCheckedListBoxItem::SetCheckBoxBitmap(LControl& checkBox, const ConstRCPtr<LBitmap>& bitmap) {
  checkBox.SetAllLooksOverlayBitmap(bitmap, Fit, false);
}

QVRESULT LCheckedListBoxItem::SetRecord(const ListItemRecord& record, bool redraw) {
  const RCPtr<LControl> keepAlive(this);
  const RCPtr<LButton> checkBox = GetCheckBox();
  // Only blank records are handled here; a record with content does not show the check box, which
  // the list does when it binds the item.
  if (checkBox && IsBlank(record)) {
    SetCheckBoxBitmap(*checkBox, nullptr);
    checkBox->SetVisible(false);
  }
  const QVRESULT result = LListBoxItem::SetRecord(record, redraw);
  // Runs after the base, so GetText already holds the new record's text.
  if (m_checkBoxMirrorsText && checkBox) checkBox->SetText(GetText());
  return result;
}

void LCheckedListBoxItem::SelectLook(LONG index) { SelectRowLook(index); }

bool LCheckedListBoxItem::SelectRowLook(LONG index) {
  if (index < 0 || index >= static_cast<LONG>(GetLookCount())) return false;
  const RCPtr<LControl> keepAlive(this);
  LListBoxItem::SelectLook(index);
  const RCPtr<LButton> checkBox = m_mirrorLooks && IsInitialized() ? GetCheckBox() : nullptr;
  // The check box keeps its look when it has too few looks, e.g. look 4 on a check box with 3
  // looks.
  if (checkBox && index < static_cast<LONG>(checkBox->GetLookCount())) checkBox->SelectLook(index);
  return true;
}

QVRESULT LCheckedListBoxItem::SelectCheckBoxLook(LONG index) {
  if (!IsInitialized()) return 1;
  const RCPtr<LButton> checkBox = GetCheckBox();
  if (!checkBox) return 1;
  if (index < 0 || index >= static_cast<LONG>(checkBox->GetLookCount())) return E_INVALIDARG;
  checkBox->SelectLook(index);
  return 0;
}

}  // namespace Qv
