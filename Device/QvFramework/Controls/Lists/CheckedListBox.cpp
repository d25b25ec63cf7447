/*
 * Implements LCheckedListBox, a list box whose item records also carry a checked flag and a
 * bitmap, with m_checkedCount kept in step with the flags. AddRow prepares each new row's check
 * box and connects it to this class's handler table. The connection is for value changes when the
 * boxes set their own value, and for left clicks otherwise. BindItemToRow writes an item's flag
 * and bitmap onto its row, holding back this class's own value-change handler while doing so. A
 * check-box notification is mapped back to its item, updates that record and the count, selects
 * the item and is emitted as an item-level notification.
 */
#include "Device/QvFramework/Controls/Lists/CheckedListBox.h"

#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Notification/NotificationParams.h"

#include <cstring>
#include <typeinfo>
#include <utility>

namespace Qv {

namespace {

// Rounds a single coordinate through ToIntPoint, using only its x.
LONG RoundHalfAway(double value) { return ToIntPoint({value, 0}).x; }

// A bitmap without an image counts as none.
bool HasImage(const ConstRCPtr<LBitmap>& bitmap) { return bitmap && bitmap->GetImage() != nullptr; }

}  // namespace

LCheckedListBox::~LCheckedListBox() {
  // Same reason as in LCheckedComboBox: the reference-counted table may outlive this list, so its
  // owner link is cut.
  if (m_checkedHandlers) m_checkedHandlers->DetachOwner();
}

void LCheckedListBox::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                          const ConstNotificationRCPtr& notification) {
  if (IsInitialized() && m_checkedHandlers) {
    const RCPtr<CheckedListHandlers> table = m_checkedHandlers;
    const RCPtr<LControl> keepAlive(this);
    if (table->Dispatch(distributor, notification)) return;
  }
  LListBox::ReceiveNotification(distributor, notification);
}

QVRESULT LCheckedListBox::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                    const WCHAR* name) {
  if (m_checkedHandlers) m_checkedHandlers->UnregisterForNotification(distributor.Get(), name);
  return LListBox::UnregisterForNotification(distributor, name);
}

const RCPtr<LCheckedListBox::CheckedListHandlers>& LCheckedListBox::GetCheckedHandlers() {
  // Created on first use, so ConnectCheckBox from AddRow works whether or not Initialize has run.
  if (!m_checkedHandlers) m_checkedHandlers = RCPtr<CheckedListHandlers>(new CheckedListHandlers(this));
  return m_checkedHandlers;
}

QVRESULT LCheckedListBox::Initialize() {
  // The base result is returned, but the setup below runs even when it failed.
  const QVRESULT result = LListBox::Initialize();
  const RCPtr<LControl> keepAlive(this);
  GetCheckedHandlers();
  // Only the class itself: the tree and the menus use their fourth look otherwise.
  const bool ownClass = std::strstr(typeid(*this).name(), "LCheckedListBox") != nullptr;
  // The look count must exceed CheckBitmapLook and that look must exist.
  if (ownClass && GetLookCount() > static_cast<ULONG>(CheckBitmapLook) && GetLook(CheckBitmapLook)) {
    CollectCheckBitmaps();
    SetCheckBoxesDisplayOnly(true);
    // Rebinding from the top item puts the collected bitmaps and display-only state on rows
    // already built.
    RebindRows(GetTopItem());
  }
  return result;
}

void LCheckedListBox::CollectCheckBitmaps() {
  const RCPtr<LLook>& look = GetLook(CheckBitmapLook);
  const RCPtr<LVisualPart>& client = look->GetClientPart();
  // The client part's bitmap comes first, then the docked parts' in order; parts without an image
  // are skipped.
  if (client && HasImage(client->GetBitmap())) m_checkBitmaps.AddItem(client->GetBitmap());
  const RCPtrArray<LVisualPart, 1, 0>& docked = look->GetDockedParts();
  for (ULONG index = 0; index < docked.GetCount(); ++index) {
    const RCPtr<LVisualPart>& part = docked.GetAt(index);
    if (part && HasImage(part->GetBitmap())) m_checkBitmaps.AddItem(part->GetBitmap());
  }
}

// --- Records ---

ULONG LCheckedListBox::GetItemCount() const { return m_checkedRecords.GetCount(); }

// No bounds check: every caller must pass an index below GetItemCount.
CheckedItemRecord& LCheckedListBox::GetCheckedRecord(ULONG index) { return m_checkedRecords.GetAtUnchecked(index); }

ListItemRecord& LCheckedListBox::GetItemRecord(ULONG index) { return GetCheckedRecord(index); }

const ListItemRecord& LCheckedListBox::GetItemRecord(ULONG index) const { return GetCheckedRecord(index); }

QVRESULT LCheckedListBox::InsertItemRecord(ULONG index) {
  // A negative result from InsertItem becomes E_FAIL.
  return m_checkedRecords.InsertItem(index, CheckedItemRecord()) < 0 ? E_FAIL : 0;
}

QVRESULT LCheckedListBox::EraseItemRecord(ULONG index) {
  if (index >= m_checkedRecords.GetCount()) return E_FAIL;
  // The checked combo box's look and three-state value follow the count.
  if (m_checkedRecords.GetAtUnchecked(index).checked) OnCheckedRecordErased();
  // The erase hook runs before removal, while the record still exists.
  m_checkedRecords.RemoveItems(index, 1);
  return 0;
}

QVRESULT LCheckedListBox::SwapItems(ULONG first, ULONG second) {
  // Indices are unchecked; the flag and bitmap move together, so m_checkedCount stays right.
  std::swap(GetCheckedRecord(first), GetCheckedRecord(second));
  return 0;
}

LONG LCheckedListBox::SetItemCount(ULONG count) {
  const LONG result = LListBox::SetItemCount(count);
  // The base call adds or drops records without adjusting the count, so it is recounted
  // afterwards.
  RecountChecked();
  return result;
}

void LCheckedListBox::RecountChecked() {
  LONG checked = 0;
  for (ULONG index = 0; index < GetItemCount(); ++index) checked += GetCheckedRecord(index).checked ? 1 : 0;
  m_checkedCount = checked;
}

// --- Checks and bitmaps ---

bool LCheckedListBox::IsItemChecked(ULONG index) const { return index < GetItemCount() && GetCheckedRecord(index).checked; }

void LCheckedListBox::SetItemChecked(ULONG index, bool checked) {
  // An index out of range or an unchanged flag does nothing, so the count moves by exactly one per
  // real change.
  if (index >= GetItemCount() || GetCheckedRecord(index).checked == checked) return;
  const RCPtr<LControl> keepAlive(this);
  GetCheckedRecord(index).checked = checked;
  m_checkedCount += checked ? 1 : -1;
  LONG row = -1;
  // Row -1 is passed in; BindItemToRow stops when no row results, for an item outside the built
  // rows.
  BindItemToRow(static_cast<LONG>(index), row);
}

ConstRCPtr<LBitmap> LCheckedListBox::GetItemCheckBitmap(ULONG index) const {
  if (index >= GetItemCount()) return nullptr;
  // Collected bitmaps override each record's own and repeat by index: with 3 bitmaps, item 4 gets
  // bitmap 1.
  if (m_checkBitmaps.GetCount() > 0) return m_checkBitmaps.GetAt(index % m_checkBitmaps.GetCount());
  return GetCheckedRecord(index).bitmap;
}

QVRESULT LCheckedListBox::SetItemCheckBitmap(ULONG index, const ConstRCPtr<LBitmap>& bitmap) {
  if (index >= GetItemCount()) return E_FAIL;
  if (GetRowCount() == 0) return 0;
  const RCPtr<LControl> keepAlive(this);
  GetCheckedRecord(index).bitmap = bitmap;
  LONG row = -1;
  BindItemToRow(static_cast<LONG>(index), row);
  return 0;
}

QVRESULT LCheckedListBox::GetCheckBoxSize(LONG& width, LONG& height) const {
  // The defaults are written first, so the outputs hold DefaultCheckBoxSide even when E_FAIL is
  // returned.
  width = DefaultCheckBoxSide;
  height = DefaultCheckBoxSide;
  const RCPtr<LListBoxItem> first = GetRowCount() > 0 ? GetRow(0) : nullptr;
  // Without a first row, the null row pointer is returned, so checkBox is null.
  const RCPtr<LControl>& checkBox = first ? first->GetChild(LCheckedListBoxItem::CheckBoxName) : first;
  if (!checkBox) return E_FAIL;
  width = RoundHalfAway(checkBox->GetSize().x);
  height = RoundHalfAway(checkBox->GetSize().y);
  return 0;
}

RCPtr<LCheckedListBoxItem> LCheckedListBox::GetRowControl(ULONG row) const {
  return RCPtr<LCheckedListBoxItem>(dynamic_cast<LCheckedListBoxItem*>(GetRow(row).Get()));
}

void LCheckedListBox::SetCheckBoxesDisplayOnly(bool displayOnly) {
  m_checkBoxesDisplayOnly = displayOnly;
  // Counts down from the last row; with no rows the loop body never runs.
  for (ULONG row = GetRowCount(); row-- > 0;) {
    const RCPtr<LCheckedListBoxItem> control = GetRowControl(row);
    const RCPtr<LButton> checkBox = control ? control->GetCheckBox() : nullptr;
    if (checkBox) checkBox->SetDisplayOnly(displayOnly);
  }
}

void LCheckedListBox::SetCheckBoxesAutoValueSet(bool autoValueSet) {
  if (autoValueSet == m_checkBoxesAutoValueSet) return;
  const RCPtr<LControl> keepAlive(this);
  m_checkBoxesAutoValueSet = autoValueSet;
  for (ULONG row = GetRowCount(); row-- > 0;) {
    const RCPtr<LCheckedListBoxItem> control = GetRowControl(row);
    const RCPtr<LButton> checkBox = control ? control->GetCheckBox() : nullptr;
    if (!checkBox) continue;
    checkBox->SetAutoValueSet(autoValueSet);
    // Reconnecting switches the registration between value change and left click, to match the new
    // mode.
    DisconnectCheckBox(checkBox);
    ConnectCheckBox(checkBox);
  }
}

// --- Rows ---

void LCheckedListBox::ConnectCheckBox(const RCPtr<LButton>& checkBox) {
  // Boxes that set their own value report through value changes; otherwise the left click is the
  // signal.
  if (m_checkBoxesAutoValueSet) {
    GetCheckedHandlers()->RegisterForNotification(&LCheckedListBox::OnCheckBoxValueChange, checkBox, NID_VALUE_CHANGE);
  } else {
    GetCheckedHandlers()->RegisterForNotification(&LCheckedListBox::OnCheckBoxLeftClick, checkBox, NID_LEFT_CLICK);
  }
}

void LCheckedListBox::DisconnectCheckBox(const RCPtr<LButton>& checkBox) {
  // Both names are dropped, since it is unknown which mode the box was connected in.
  UnregisterForNotification(checkBox, NID_VALUE_CHANGE);
  UnregisterForNotification(checkBox, NID_LEFT_CLICK);
}

RCPtr<LButton> LCheckedListBox::PrepareNewRowCheckBox() {
  // The row just added is taken to be the last one; a row of another class gives null.
  const RCPtr<LCheckedListBoxItem> row = GetRowCount() > 0 ? GetRowControl(GetRowCount() - 1) : nullptr;
  if (!row) return nullptr;
  row->SetMirrorLooks(m_mirrorLooks);
  const RCPtr<LButton> checkBox = row->GetCheckBox();
  if (!checkBox) return nullptr;
  checkBox->SetDisplayOnly(m_checkBoxesDisplayOnly);
  checkBox->SetAutoValueSet(m_checkBoxesAutoValueSet);
  return checkBox;
}

QVRESULT LCheckedListBox::AddRow() {
  const QVRESULT result = LListBox::AddRow();
  // A failing base AddRow is returned before any check-box setup.
  if (result < 0) return result;
  const RCPtr<LControl> keepAlive(this);
  const RCPtr<LButton> checkBox = PrepareNewRowCheckBox();
  if (checkBox) ConnectCheckBox(checkBox);
  return result;
}

void LCheckedListBox::SetCheckBoxValue(LButton& checkBox, double value) {
  const NotificationDistributorRCPtr distributor(&checkBox);
  // Only when this list's value-change handler is registered is it held back while the value is
  // set, so binding does not count as a user check.
  if (m_checkBoxesAutoValueSet && m_checkedHandlers && m_checkedHandlers->FindHandler(&checkBox, NID_VALUE_CHANGE)) {
    const CAutoNotificationDisabler<LCheckedListBox> suspended(m_checkedHandlers, distributor, NID_VALUE_CHANGE);
    checkBox.SetNormalizedValue(value);
    return;
  }
  checkBox.SetNormalizedValue(value);
}

QVRESULT LCheckedListBox::BindItemToRow(LONG index, LONG& row) {
  const QVRESULT result = LListBox::BindItemToRow(index, row);
  if (result < 0 || row < 0) return result;
  const RCPtr<LControl> keepAlive(this);
  const RCPtr<LCheckedListBoxItem> control = GetRowControl(static_cast<ULONG>(row));
  const RCPtr<LButton> checkBox = control ? control->GetCheckBox() : nullptr;
  if (!checkBox) return result;
  // Rows past the items get value 0 and no bitmap, and are hidden; item is read only when isItem
  // holds.
  const bool isItem = index < static_cast<LONG>(GetItemCount());
  const ULONG item = static_cast<ULONG>(index);
  SetCheckBoxValue(*checkBox, isItem && GetCheckedRecord(item).checked ? 1.0 : 0.0);
  LCheckedListBoxItem::SetCheckBoxBitmap(*checkBox, isItem ? GetItemCheckBitmap(item) : nullptr);
  checkBox->SetVisible(isItem);
  return result;
}

// --- Check-box notifications ---

LONG LCheckedListBox::ItemOfCheckBox(const NotificationDistributorRCPtr& distributor, RCPtr<LControl>& checkBox) const {
  // A distributor that is not an LControl yields -1.
  checkBox = RCPtr<LControl>(dynamic_cast<LControl*>(distributor.Get()));
  if (!checkBox) return -1;
  // The check box's parent is its row.
  const LONG item = GetItemOfRow(checkBox->GetParent().Get());
  // Rows past the items count on beyond the end: they show no item.
  return item < static_cast<LONG>(GetItemCount()) ? item : -1;
}

RCPtr<LIndexedDataWithValueParam> LCheckedListBox::TakeCheckBoxValue(LONG item, const LControl& checkBox) {
  const RCPtr<LIndexedDataWithValueParam> param(
      new LIndexedDataWithValueParam(nullptr, item, checkBox.GetNormalizedValue()));
  CheckedItemRecord& record = GetCheckedRecord(static_cast<ULONG>(item));
  // Values of 0.5 and above count as checked, for example 0.5 checked and 0.49 not.
  const bool checked = param->Value >= 0.5;
  // The count changes only when the flag actually flips.
  if (record.checked != checked) m_checkedCount += checked ? 1 : -1;
  record.checked = checked;
  return param;
}

NHRESULT LCheckedListBox::ReportCheckBox(LONG item, const WCHAR* name, const RCPtr<LIndexedDataWithValueParam>& param) {
  // The item whose box changed becomes selected before the notification goes out.
  SelectRange(item, item, true);
  Emit(name, param);
  return 1;
}

NHRESULT LCheckedListBox::OnCheckBoxValueChange(const NotificationDistributorRCPtr& distributor,
                                                const ConstNotificationRCPtr& /*notification*/) {
  const RCPtr<LControl> keepAlive(this);
  RCPtr<LControl> checkBox;
  const LONG item = ItemOfCheckBox(distributor, checkBox);
  // A box in a row past the items is ignored.
  if (item < 0) return 1;
  return ReportCheckBox(item, NID_ITEM_CHECK_CHANGE, TakeCheckBoxValue(item, *checkBox));
}

NHRESULT LCheckedListBox::OnCheckBoxLeftClick(const NotificationDistributorRCPtr& distributor,
                                              const ConstNotificationRCPtr& /*notification*/) {
  const RCPtr<LControl> keepAlive(this);
  RCPtr<LControl> checkBox;
  const LONG item = ItemOfCheckBox(distributor, checkBox);
  if (item < 0) return 1;
  // Same path as a value change, but emitted as NID_ITEM_CHECKBOX_CLICKED, which LCheckedComboBox
  // does not register for.
  return ReportCheckBox(item, NID_ITEM_CHECKBOX_CLICKED, TakeCheckBoxValue(item, *checkBox));
}

}  // namespace Qv
