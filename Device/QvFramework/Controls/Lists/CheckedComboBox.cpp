/*
 * Implements LCheckedComboBox, which keeps its "checkBox" child, a three-state summary and its
 * signaled look in step with the checked list named "listBox". Initialize finds that list and
 * registers a handler for the list's item-check-change notification. It creates the handler table
 * only when it succeeds, so check changes reach this class only after a successful Initialize.
 * SetSelectedIndex and BindChildren copy the selected item's flag and check bitmap onto the check
 * box. SetItemChecked and OnItemCheckChanged recompute the summary and refresh the look only when
 * the checked count crosses a boundary that matters.
 */
#include "Device/QvFramework/Controls/Lists/CheckedComboBox.h"

#include "Device/QvFramework/Controls/Buttons/MultiStateButton.h"
#include "Device/QvFramework/Controls/Lists/CheckedListBox.h"
#include "Device/QvFramework/Controls/Lists/CheckedListBoxItem.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"

#include <iterator>

namespace Qv {

namespace {

constexpr WCHAR CheckBoxName[] = u"checkBox";
constexpr WCHAR ListBoxName[] = u"listBox";
// Indices 0 to 6 are the plain looks; 7 to 13 are their signaled counterparts, so adding
// SignaledLookOffset 7 to 0 gives "CHECKED_COMBO_SIGNALED_CLOSED".
constexpr const WCHAR* LookNames[] = {u"CHECKED_COMBO_CLOSED",
                                      u"CHECKED_COMBO_CLOSED_FOCUSED",
                                      u"CHECKED_COMBO_CLOSED_HOVER",
                                      u"CHECKED_COMBO_CLOSED_HOVER_FOCUSED",
                                      u"CHECKED_COMBO_OPEN_FOCUSED",
                                      u"CHECKED_COMBO_OPEN_HOVER_FOCUSED",
                                      u"CHECKED_COMBO_DISABLED",
                                      u"CHECKED_COMBO_SIGNALED_CLOSED",
                                      u"CHECKED_COMBO_SIGNALED_CLOSED_FOCUSED",
                                      u"CHECKED_COMBO_SIGNALED_CLOSED_HOVER",
                                      u"CHECKED_COMBO_SIGNALED_CLOSED_HOVER_FOCUSED",
                                      u"CHECKED_COMBO_SIGNALED_OPEN_FOCUSED",
                                      u"CHECKED_COMBO_SIGNALED_OPEN_HOVER_FOCUSED",
                                      u"CHECKED_COMBO_SIGNALED_DISABLED"};

// A multi-state button of exactly three states sums the list up.
LMultiStateButton* AsThreeStateBox(LButton* checkBox) {
  auto* multiState = dynamic_cast<LMultiStateButton*>(checkBox);
  // The range must be exactly 0 to 2; any other range yields null and UpdateSummary then leaves
  // the box alone.
  if (multiState == nullptr || multiState->GetMinimum() != 0.0 || multiState->GetMaximum() != 2.0) return nullptr;
  return multiState;
}

}  // namespace

LCheckedComboBox::LCheckedComboBox(const RCPtr<LControl>& parent, const String& name) : LComboBox(parent, name) {}

LCheckedComboBox::~LCheckedComboBox() {
  // The table is reference-counted and ReceiveNotification holds its own reference while
  // dispatching, so the owner link is cut here.
  if (m_checkedComboHandlers) m_checkedComboHandlers->DetachOwner();
}

RCPtr<LButton> LCheckedComboBox::GetCheckBox() const {
  // Null both when no such child exists and when it is not an LButton.
  return RCPtr<LButton>(dynamic_cast<LButton*>(GetChild(CheckBoxName).Get()));
}

bool LCheckedComboBox::IsCheckBoxMultiState() const {
  return dynamic_cast<const LMultiStateButton*>(GetChild(CheckBoxName).Get()) != nullptr;
}

QVRESULT LCheckedComboBox::GetCheckBoxSize(LONG& width, LONG& height) const {
  // m_checkedList is set only in Initialize, so this fails before it.
  return m_checkedList ? m_checkedList->GetCheckBoxSize(width, height) : E_FAIL;
}

void LCheckedComboBox::SetCheckBoxDisplayOnly(bool displayOnly) {
  m_checkBoxDisplayOnly = displayOnly;
  // The flag is stored even without a check box.
  if (const RCPtr<LButton> checkBox = GetCheckBox()) checkBox->SetDisplayOnly(displayOnly);
}

bool LCheckedComboBox::IsSignaled() const { return m_checkedList && m_checkedList->GetCheckedCount() > 0; }

// --- Creation ---

QVRESULT LCheckedComboBox::Initialize() {
  // Holds a reference to this control for the rest of the call; the other methods here do the
  // same.
  const RCPtr<LControl> keepAlive(this);
  // Read before the base Initialize; a "listBox" that is not an LCheckedListBox leaves null and
  // the call returns E_FAIL.
  m_checkedList = RCPtr<LCheckedListBox>(dynamic_cast<LCheckedListBox*>(GetChild(ListBoxName).Get()));
  if (LComboBox::Initialize() < 0 || !m_checkedList) return E_FAIL;
  const RCPtr<LButton> checkBox = GetCheckBox();
  if (checkBox) checkBox->SetUseParentToolTip(true);
  m_checkedList->SetDropDownMode(true);
  // Collected check bitmaps make the combo's own check box display-only as well.
  if (m_checkedList->GetCheckBitmaps().GetCount() > 0) {
    m_checkBoxDisplayOnly = true;
    if (checkBox) checkBox->SetDisplayOnly(true);
  }
  m_checkedComboHandlers = RCPtr<CheckedComboHandlers>(new CheckedComboHandlers(this));
  m_checkedComboHandlers->RegisterForNotification(&LCheckedComboBox::OnItemCheckChanged, m_checkedList,
                                                  NID_ITEM_CHECK_CHANGE);
  return 0;
}

QVRESULT LCheckedComboBox::BindChildren() {
  const RCPtr<LControl> keepAlive(this);
  const LONG selected = GetSelectedIndex();
  // With no selection (index -1) or no list, the check box shows no bitmap.
  ShowCheckBitmap(m_checkedList && selected >= 0 ? m_checkedList->GetItemCheckBitmap(static_cast<ULONG>(selected))
                                                 : nullptr);
  return LComboBox::BindChildren();
}

// --- Notifications ---

void LCheckedComboBox::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                           const ConstNotificationRCPtr& notification) {
  if (IsInitialized() && m_checkedComboHandlers) {
    // Local references keep the table and this control alive even if a handler releases them
    // during dispatch.
    const RCPtr<CheckedComboHandlers> table = m_checkedComboHandlers;
    const RCPtr<LControl> keepAlive(this);
    // A handled notification stops here; everything else goes to LComboBox.
    if (table->Dispatch(distributor, notification)) return;
  }
  LComboBox::ReceiveNotification(distributor, notification);
}

QVRESULT LCheckedComboBox::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                     const WCHAR* name) {
  // Both this table and the base class drop the registration, so neither keeps it.
  if (m_checkedComboHandlers) m_checkedComboHandlers->UnregisterForNotification(distributor.Get(), name);
  return LComboBox::UnregisterForNotification(distributor, name);
}

NHRESULT LCheckedComboBox::OnItemCheckChanged(const NotificationDistributorRCPtr& /*distributor*/,
                                              const ConstNotificationRCPtr& notification) {
  const RCPtr<LControl> keepAlive(this);
  if (m_checkedList) {
    UpdateSummary();
    const LONG checked = m_checkedList->GetCheckedCount();
    // The look is refreshed when the count reaches 0 or 1, covering both 0 to 1 and 1 to 0 after a
    // single check change, and always with a multi-state box.
    if (checked == 0 || checked == 1 || IsCheckBoxMultiState()) UpdateLook();
  }
  // Re-emitted under the same name and parameter, so listeners of the combo box hear the list's
  // check changes.
  if (notification) Emit(notification->GetInternedName(), notification->GetParameter());
  return 1;
}

// --- Checks and selection ---

void LCheckedComboBox::UpdateSummary() {
  const RCPtr<LButton> checkBox = GetCheckBox();
  LMultiStateButton* summary = AsThreeStateBox(checkBox.Get());
  if (summary == nullptr) return;
  const LONG checked = m_checkedList->GetCheckedCount();
  const LONG count = static_cast<LONG>(m_checkedList->GetItemCount());
  // For example, 2 of 3 checked gives 0.5, 3 of 3 gives 1.0, and 0 of 0 gives 0.0.
  summary->SetNormalizedValue(checked == 0 ? 0.0 : checked != count ? 0.5 : 1.0);
}

void LCheckedComboBox::SetItemChecked(ULONG index, bool checked) {
  if (!m_checkedList) return;
  const RCPtr<LControl> keepAlive(this);
  const LONG before = m_checkedList->GetCheckedCount();
  m_checkedList->SetItemChecked(index, checked);
  const LONG after = m_checkedList->GetCheckedCount();
  // An index out of range or an unchanged flag leaves the count as it was and does nothing more.
  if (before == after) return;
  UpdateSummary();
  const LONG count = static_cast<LONG>(m_checkedList->GetItemCount());
  // The signaled state changes when either count is 0; a multi-state box also changes look on
  // reaching or leaving "all", for example 2 to 3 of 3.
  if (after == 0 || before == 0 || (IsCheckBoxMultiState() && (before == count || after == count))) UpdateLook();
}

void LCheckedComboBox::ShowCheckBitmap(const ConstRCPtr<LBitmap>& bitmap) {
  const RCPtr<LButton> checkBox = GetCheckBox();
  if (checkBox) LCheckedListBoxItem::SetCheckBoxBitmap(*checkBox, bitmap);
}

LONG LCheckedComboBox::SetSelectedIndex(LONG index) {
  const RCPtr<LControl> keepAlive(this);
  const RCPtr<LButton> checkBox = GetCheckBox();
  if (checkBox && m_checkedList) {
    // For -1 or an index past the items, the value is left as it is and only the bitmap is
    // cleared.
    const bool isItem = index >= 0 && static_cast<ULONG>(index) < m_checkedList->GetItemCount();
    if (isItem) checkBox->SetNormalizedValue(m_checkedList->IsItemChecked(static_cast<ULONG>(index)) ? 1.0 : 0.0);
    ShowCheckBitmap(isItem ? m_checkedList->GetItemCheckBitmap(static_cast<ULONG>(index)) : nullptr);
  }
  return LComboBox::SetSelectedIndex(index);
}

LONG LCheckedComboBox::SetItemCount(ULONG count) {
  const RCPtr<LControl> keepAlive(this);
  const LONG result = LComboBox::SetItemCount(count);
  // The look is refreshed after every count change, whatever the base returned.
  UpdateLook();
  return result;
}

// --- Looks ---

LCheckedComboBox::String LCheckedComboBox::GetLookIndexName(LONG index) const {
  // Indices 0 to 13 use this class's names; any other index goes to LDropDownControl.
  if (index >= 0 && index < static_cast<LONG>(std::size(LookNames))) return String(LookNames[index]);
  return LDropDownControl::GetLookIndexName(index);
}

// For example, a base look of 2 while an item is checked selects look 9.
void LCheckedComboBox::UpdateLook() { SelectLook(ChooseDropDownLook() + (IsSignaled() ? SignaledLookOffset : 0)); }

}  // namespace Qv
