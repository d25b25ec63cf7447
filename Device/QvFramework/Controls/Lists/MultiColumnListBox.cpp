/*
 * A panel that shows a table as side-by-side list boxes, one per column, named
 * "listboxNoScroll<n>", with header buttons named "buttonColumnHeader<n>", both numbered from 1.
 * Initialize collects them and registers the box's handlers for their notifications in a handler
 * table, which dispatches the notifications to member functions. The first column stands for the
 * whole table: item count, current item, selection, row height and vertical scrolling are read
 * from it. The handlers keep the columns in step, copying selection, hover and vertical offset
 * from one column to the others. Row edits go through ForEachColumn to every column. A header
 * click sorts every column by that column's texts. BindChildren relies on the lists Initialize has
 * filled.
 */
#include "Device/QvFramework/Controls/Lists/MultiColumnListBox.h"

#include "Device/QvFramework/ControlBase/ConditionBits.h"
#include "Device/QvFramework/Controls/Lists/ComboBox.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Notification/NotificationParams.h"
#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/ObjectBase/Holder.h"
#include "Platform/Base/WideString.h"
#include "Platform/Win32/Windows/Input.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Qv {

namespace {

// Names of the column list boxes and header buttons, formatted with a number from 1; Initialize
// stops at the first number whose child is missing or of the wrong type.
constexpr WCHAR ColumnFormat[] = u"listboxNoScroll%d";
constexpr WCHAR HeaderFormat[] = u"buttonColumnHeader%d";
// Extents closer than this count as unchanged.
constexpr double ExtentTolerance = 2.220446049250313e-15;

// The notifications of a column that the box sends again with the (column, item) pair.
constexpr const WCHAR* const ResentNames[] = {NID_ITEM_ACTIVATED, NID_ITEM_DOUBLE_CLICKED, NID_ITEM_RIGHT_CLICK,
                                              NID_ITEM_EDITED};

}  // namespace

LMultiColumnListBox::~LMultiColumnListBox() {
  // The handler table is reference-counted and can still be held elsewhere (ReceiveNotification
  // holds its own copy while dispatching), so it is detached and cannot call back into a destroyed
  // box.
  if (m_tableHandlers) m_tableHandlers->DetachOwner();
}

// Decimal text of the index, e.g. 7 gives "7".
LMultiColumnListBox::String LMultiColumnListBox::SIndexToString(const int& index) { return String::Format(u"%d", index); }

void LMultiColumnListBox::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                              const ConstNotificationRCPtr& notification) {
  // Before Initialize, or without a table, every notification goes straight to the panel.
  if (IsInitialized() && m_tableHandlers) {
    // The local copy keeps the table alive even if a handler replaces m_tableHandlers during
    // dispatch, as Initialize does.
    const RCPtr<TableHandlers> table = m_tableHandlers;
    const RCPtr<LControl> keepAlive(this);
    // A notification the table handled does not reach the panel.
    if (table->Dispatch(distributor, notification)) return;
  }
  LPanel::ReceiveNotification(distributor, notification);
}

QVRESULT LMultiColumnListBox::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                        const WCHAR* name) {
  // The registration is dropped from both the table and the panel, so the box stops receiving the
  // name from that sender.
  if (m_tableHandlers) m_tableHandlers->UnregisterForNotification(distributor.Get(), name);
  return LPanel::UnregisterForNotification(distributor, name);
}

// --- Creation ---

void LMultiColumnListBox::DockVertically(LControl& control) {
  LayoutPosition position;
  LayoutSize size;
  // Placement index 1 is the vertical one, as in FitColumnHeights; on a negative answer the
  // control is left undocked.
  if (control.GetPlacement(1, position, size) < 0) return;
  position.Docked = true;
  control.SetPlacement(1, position, size);
}

QVRESULT LMultiColumnListBox::Initialize() {
  // The panel's result is what Initialize returns, whatever the later steps do.
  const QVRESULT result = LPanel::Initialize();
  const RCPtr<LControl> keepAlive(this);
  // The old table is detached before it is replaced, so its registrations no longer reach the box.
  if (m_tableHandlers) m_tableHandlers->DetachOwner();
  m_tableHandlers = RCPtr<TableHandlers>(new TableHandlers(this));
  for (LONG number = 1;; ++number) {
    // Column 0 is "listboxNoScroll1"; a gap in the numbering ends the columns there.
    const RCPtr<LListBox> column(dynamic_cast<LListBox*>(GetChild(String::Format(ColumnFormat, number)).Get()));
    if (!column) break;
    m_columns.AddItem(column);
    m_tableHandlers->RegisterForNotification(&LMultiColumnListBox::OnColumnItemHoverChange, column,
                                             NID_ITEM_HOVER_CONDITION_CHANGE);
    RegisterSelectionHandler(*column);
    for (const WCHAR* name : ResentNames) {
      m_tableHandlers->RegisterForNotification(&LMultiColumnListBox::OnColumnItemNotification, column, name);
    }
    m_tableHandlers->RegisterForNotification(&LMultiColumnListBox::OnColumnRowCreated, column,
                                             NID_ITEM_CONTROL_CREATED);
    // Rows that already exist are registered here; rows created later are registered by
    // OnColumnRowCreated.
    for (ULONG row = 0; row < column->GetRowCount(); ++row) {
      const RCPtr<LListBoxItem> control = column->GetRow(row);
      if (control) m_tableHandlers->RegisterForNotification(&LMultiColumnListBox::OnRowMouseDown, control, NID_MOUSE_DOWN);
    }
    // Only the first column's offset and extent are watched: its vertical position and height
    // stand for all columns.
    if (number == 1) {
      m_tableHandlers->RegisterForNotification(&LMultiColumnListBox::OnColumnScrollOffsetChange, column,
                                               NID_SCROLL_OFFSET_CHANGE);
      m_tableHandlers->RegisterForNotification(&LMultiColumnListBox::OnColumnClientExtentChange, column,
                                               NID_CLIENT_EXTENT_CHANGE);
    }
    DockVertically(*column);
  }
  // Headers are collected the same way; their count need not equal the column count.
  for (LONG number = 1;; ++number) {
    const RCPtr<LButton> header(dynamic_cast<LButton*>(GetChild(String::Format(HeaderFormat, number)).Get()));
    if (!header) break;
    m_headers.AddItem(header);
    m_tableHandlers->RegisterForNotification(&LMultiColumnListBox::OnHeaderClick, header, NID_LEFT_CLICK);
    DockVertically(*header);
  }
  // Every column starts as 1 (ascending); PerformSort reads this flag and flips it.
  m_sortAscending.SetCount(m_columns.GetCount());
  for (ULONG column = 0; column < m_sortAscending.GetCount(); ++column) m_sortAscending.GetAt(column) = 1;
  // The vertical step is 0 until BindChildren sets it to the first column's row height.
  SetAutoClientExtent(0, 0, 0);
  SetVerticalStepMode(1, 0);
  return result;
}

QVRESULT LMultiColumnListBox::BindChildren() {
  // With no columns there is nothing to bind, and the answer is still 0.
  if (m_columns.GetCount() == 0) return 0;
  const RCPtr<LControl> keepAlive(this);
  bool anyEditable = false;
  // Columns from the last down to index 1 are focusable only when they hold editable items; column
  // 0 is skipped here.
  for (ULONG column = m_columns.GetCount(); column-- > 1;) {
    const RCPtr<LListBox>& list = m_columns.GetAt(column);
    list->SetNotFocusable(!list->HasEditableItems());
    anyEditable = anyEditable || list->HasEditableItems();
  }
  // Column 0 is made focusable when any other column is editable; otherwise its focusability is
  // left as the skin set it.
  if (anyEditable) m_columns.GetAt(0)->SetNotFocusable(false);
  // Scrolling steps one row of the first column at a time, e.g. 18 units for 18-unit rows.
  SetVerticalStepMode(1, m_columns.GetAt(0)->GetRowHeight());
  UpdateScrollBars();
  FitColumnHeights();
  UpdateClientExtent();
  return 0;
}

void LMultiColumnListBox::RegisterSelectionHandler(LListBox& column) {
  // Throws when the registration fails.
  QV_THROW_IF_FAILED(m_tableHandlers->RegisterForNotification(&LMultiColumnListBox::OnColumnSelectionChange,
                                                              RCPtr<LListBox>(&column), NID_SELECTION_CHANGE),
                     "Qv::LMultiColumnListBox::PerformSort");
}

// --- Sizes and scrolling ---

QVRESULT LMultiColumnListBox::FitColumnHeights() {
  const RCPtr<LControl> keepAlive(this);
  // Only limits whose layout offset is zero are replaced; limits the skin sets to a nonzero offset
  // are kept.
  for (ULONG column = m_columns.GetCount(); column-- > 0;) {
    const RCPtr<LListBox> list = m_columns.GetAt(column);
    const ConstRCPtr<LControlDescriptor>& descriptor = list->GetDescriptor();
    const LLayoutDescriptor* layout = descriptor ? descriptor->GetLayoutDescriptor().Get() : nullptr;
    if (layout == nullptr) continue;
    LayoutSizeLimit minimum;
    LayoutSizeLimit maximum;
    // Index 0 is horizontal: a column without a fixed maximum width gets a zero horizontal
    // maximum.
    if (layout->XMaximum.AbsoluteOffset == 0.0 && list->GetSizeLimits(0, minimum, maximum) >= 0) {
      maximum.RelativeOffset = 0.0f;
      maximum.AbsoluteOffset = 0.0;
      list->SetSizeLimits(0, minimum, maximum);
    }
    const bool freeMinimum = layout->YMinimum.AbsoluteOffset == 0.0;
    const bool freeMaximum = layout->YMaximum.AbsoluteOffset == 0.0;
    if ((freeMinimum || freeMaximum) && list->GetSizeLimits(1, minimum, maximum) >= 0) {
      if (freeMinimum) {
        minimum.RelativeOffset = 0.0f;
        // A free minimum height becomes exactly one row, e.g. 18 for 18-unit rows.
        minimum.AbsoluteOffset = list->GetRowHeight();
      }
      if (freeMaximum) {
        maximum.RelativeOffset = 0.0f;
        maximum.AbsoluteOffset = 0.0;
      }
      list->SetSizeLimits(1, minimum, maximum);
    }
  }
  return 0;
}

QVRESULT LMultiColumnListBox::UpdateClientExtent() {
  // 1 means nothing was changed: no columns, or the extent is already right.
  if (m_columns.GetCount() == 0) return 1;
  const RCPtr<LListBox>& last = m_columns.GetAt(m_columns.GetCount() - 1);
  // Width reaches the last column's right edge, e.g. x 200 plus width 80 gives 280; height is the
  // first column's content height.
  const PointT<double> wanted{last->GetPosition().x + last->GetSize().x, m_columns.GetAt(0)->GetClientExtent().y};
  const PointT<double> old = GetClientExtent();
  // Both axes within the tolerance leave the extent as it is, so no change notification follows.
  if (std::fabs(wanted.x - old.x) < ExtentTolerance && std::fabs(wanted.y - old.y) < ExtentTolerance) return 1;
  const RCPtr<LControl> keepAlive(this);
  SetClientExtent(wanted);
  return 0;
}

QVRESULT LMultiColumnListBox::OnChildPlacementChanged(LControl* child) {
  // Only the last column's placement moves the right edge: with 3 columns the name compared is
  // "listboxNoScroll3".
  if (child != nullptr && m_columns.GetCount() > 0 &&
      child->GetName() == String::Format(ColumnFormat, static_cast<int>(m_columns.GetCount()))) {
    UpdateClientExtent();
  }
  return 0;
}

LMultiColumnListBox::RectD LMultiColumnListBox::GetClientSize() const {
  if (m_columns.GetCount() == 0) return {};
  const RCPtr<LListBox>& first = m_columns.GetAt(0);
  const RCPtr<LControl>& corner = GetCorner();
  const RCPtr<LScrollbar>& bar = GetScrollBar(1);
  // The corner's width is preferred over the vertical bar's when both exist, e.g. a client width
  // of 300 with a 16-wide bar leaves 284.
  const double barWidth = corner ? corner->GetSize().x : bar ? bar->GetSize().x : 0.0;
  // The visible area starts at the first column and is as tall as that column's client area.
  return {first->GetPosition().x, first->GetPosition().y, GetClientRect(-1).width - barWidth,
          first->GetClientRect(-1).height};
}

void LMultiColumnListBox::ScrollContents(PointT<double> oldOffset, PointT<double> newOffset) {
  const RCPtr<LControl> keepAlive(this);
  if (m_columns.GetCount() > 0 && m_tableHandlers) {
    // The first column's scroll notification is suspended while the columns move, so
    // OnColumnScrollOffsetChange does not feed the offset back into the box mid-scroll.
    const CAutoNotificationDisabler<LMultiColumnListBox> suspended(m_tableHandlers, m_columns.GetAt(0),
                                                                   NID_SCROLL_OFFSET_CHANGE);
    for (ULONG column = 0; column < m_columns.GetCount(); ++column) {
      const RCPtr<LListBox> list = m_columns.GetAt(column);
      // Each column keeps its own horizontal offset and takes only the new vertical one.
      list->SetScrollOffset({list->GetScrollOffset().x, newOffset.y});
    }
  }
  LPanel::ScrollContents(oldOffset, newOffset);
}

NHRESULT LMultiColumnListBox::OnColumnScrollOffsetChange(const NotificationDistributorRCPtr& /*distributor*/,
                                                         const ConstNotificationRCPtr& /*notification*/) {
  if (m_columns.GetCount() == 0) return 1;
  const RCPtr<LControl> keepAlive(this);
  // The box's own horizontal offset stays: the columns scroll only vertically.
  SetScrollOffset({GetScrollOffset().x, m_columns.GetAt(0)->GetScrollOffset().y});
  return 1;
}

NHRESULT LMultiColumnListBox::OnColumnClientExtentChange(const NotificationDistributorRCPtr& /*distributor*/,
                                                         const ConstNotificationRCPtr& /*notification*/) {
  if (m_columns.GetCount() == 0) return 1;
  const RCPtr<LControl> keepAlive(this);
  // A changed row height or row count changes the step, the scroll bars and the box's extent.
  SetVerticalStepMode(1, m_columns.GetAt(0)->GetRowHeight());
  UpdateScrollBars();
  UpdateClientExtent();
  return 1;
}

// --- Rows ---

RCPtr<LListBox> LMultiColumnListBox::GetColumnListBox(ULONG column) const {
  // Null for an index past the last column.
  return column < m_columns.GetCount() ? m_columns.GetAt(column) : nullptr;
}

// Row and item mapping come from column 0; the row operations keep every column the same length.
LONG LMultiColumnListBox::GetRowOfItem(LONG item) const {
  return m_columns.GetCount() > 0 ? m_columns.GetAt(0)->GetRowOfItem(item) : -1;
}

ULONG LMultiColumnListBox::GetItemCount() const {
  return m_columns.GetCount() > 0 ? m_columns.GetAt(0)->GetItemCount() : 0;
}

const ConstRCPtr<LTaggableObject>& LMultiColumnListBox::GetItemAt(ULONG column, ULONG row) const {
  // The answer is a reference, so out-of-range cells get a static empty pointer rather than a
  // local that would dangle.
  static const ConstRCPtr<LTaggableObject> Empty;
  if (column >= m_columns.GetCount() || row >= GetItemCount()) return Empty;
  return m_columns.GetAt(column)->GetItemAt(row);
}

LMultiColumnListBox::String LMultiColumnListBox::GetItemText(ULONG column, ULONG row) const {
  const ConstRCPtr<LTaggableObject>& item = GetItemAt(column, row);
  return item ? item->ToString() : String();
}

LONG LMultiColumnListBox::FindItemByText(const String& text, ULONG column, bool caseSensitive) const {
  return column < m_columns.GetCount() ? m_columns.GetAt(column)->FindItemByText(text, caseSensitive) : -1;
}

LONG LMultiColumnListBox::GetSelectedIndex() const {
  if (m_columns.GetCount() == 0) return -1;
  const LONG current = m_columns.GetAt(0)->GetCurrentItem();
  // A current item at or past the item count gives -1; -1 itself passes through unchanged.
  return current < static_cast<LONG>(GetItemCount()) ? current : -1;
}

const Array<ULONG>& LMultiColumnListBox::GetSelectedIndices() {
  // Static for the same reason as in GetItemAt: the answer is a reference.
  static const Array<ULONG> None;
  return m_columns.GetCount() > 0 ? m_columns.GetAt(0)->GetSelectedIndices() : None;
}

// E_FAIL without columns. Columns run from the last to the first, and the first negative answer
// stops the walk; columns already done keep their change.
LONG LMultiColumnListBox::ForEachColumn(const std::function<LONG(LListBox&, ULONG)>& operation) {
  if (m_columns.GetCount() == 0) return E_FAIL;
  const RCPtr<LControl> keepAlive(this);
  LONG result = 0;
  for (ULONG column = m_columns.GetCount(); column-- > 0;) {
    const RCPtr<LListBox> list = m_columns.GetAt(column);
    result = operation(*list, column);
    if (result < 0) break;
  }
  // On success this is column 0's answer.
  return result;
}

bool LMultiColumnListBox::MatchesColumns(const ConstRCPtr<Items>& items) const {
  // One item per column, e.g. 3 columns need exactly 3 items.
  return m_columns.GetCount() > 0 && items && items->GetCount() == m_columns.GetCount();
}

QVRESULT LMultiColumnListBox::InsertRow(ULONG row, const ConstRCPtr<Items>& items) {
  if (m_columns.GetCount() == 0) return E_FAIL;
  // A row equal to the item count appends.
  if (!MatchesColumns(items) || row > GetItemCount()) return E_INVALIDARG;
  const LONG result =
      ForEachColumn([&](LListBox& list, ULONG column) { return list.InsertItem(row, items->GetAt(column)); });
  // The extent is recomputed even when a column failed.
  UpdateClientExtent();
  return result;
}

QVRESULT LMultiColumnListBox::SetRow(ULONG row, const ConstRCPtr<Items>& items) {
  if (m_columns.GetCount() == 0) return E_FAIL;
  if (!MatchesColumns(items) || row >= GetItemCount()) return E_INVALIDARG;
  return ForEachColumn([&](LListBox& list, ULONG column) { return list.SetItemAt(row, items->GetAt(column)); });
}

LONG LMultiColumnListBox::RemoveRow(ULONG row) {
  if (m_columns.GetCount() == 0) return E_FAIL;
  if (row >= GetItemCount()) return E_INVALIDARG;
  const LONG result = ForEachColumn([&](LListBox& list, ULONG) { return list.RemoveItem(row); });
  UpdateClientExtent();
  // On success the answer is the new item count, e.g. 4 after removing one of 5 rows.
  return result < 0 ? result : static_cast<LONG>(GetItemCount());
}

bool LMultiColumnListBox::RemoveAllItems() {
  // False when any column fails, and also without columns (E_FAIL).
  return ForEachColumn([](LListBox& list, ULONG) { return list.RemoveAllItems(); }) >= 0;
}

LONG LMultiColumnListBox::SetRowCount(ULONG count) {
  // No range check here: every column takes the count, and without columns the result is E_FAIL.
  const LONG result = ForEachColumn([&](LListBox& list, ULONG) { return list.SetItemCount(count); });
  UpdateClientExtent();
  return result;
}

LONG LMultiColumnListBox::SelectRange(LONG anchor, LONG current, bool exclusive) {
  return ForEachColumn([&](LListBox& list, ULONG) { return list.SelectRange(anchor, current, exclusive); });
}

QVRESULT LMultiColumnListBox::SetItemAlternate(ULONG row, bool alternate) {
  return ForEachColumn([&](LListBox& list, ULONG) { return list.SetItemAlternate(row, alternate); });
}

QVRESULT LMultiColumnListBox::SetColumnTitle(ULONG column, const String& text) {
  // Titles go by header index, independent of the column count.
  if (column >= m_headers.GetCount()) return E_INVALIDARG;
  m_headers.GetAt(column)->SetText(text);
  return 0;
}

// --- Column notifications ---

LONG LMultiColumnListBox::FindColumn(const LNotificationDistributor* sender) const {
  // The sender is compared as a pointer against each column; -1 for anything that is not a column.
  for (ULONG column = m_columns.GetCount(); column-- > 0;) {
    if (static_cast<const LNotificationDistributor*>(m_columns.GetAt(column).Get()) == sender) {
      return static_cast<LONG>(column);
    }
  }
  return -1;
}

NHRESULT LMultiColumnListBox::OnColumnSelectionChange(const NotificationDistributorRCPtr& distributor,
                                                      const ConstNotificationRCPtr& /*notification*/) {
  // A sender that is not a column is ignored.
  const LONG source = FindColumn(distributor.Get());
  if (source < 0) return 1;
  const RCPtr<LControl> keepAlive(this);
  const RCPtr<LListBox> from = m_columns.GetAt(static_cast<ULONG>(source));
  // Every other column is made to match the source column row by row.
  for (ULONG item = GetItemCount(); item-- > 0;) {
    const bool selected = from->IsItemSelected(item);
    for (ULONG column = m_columns.GetCount(); column-- > 0;) {
      if (static_cast<LONG>(column) == source) continue;
      const RCPtr<LListBox> other = m_columns.GetAt(column);
      if (other->IsItemSelected(item) == selected) continue;
      // The target's own selection notification is suspended while it changes, so this handler is
      // not re-entered and the change does not echo back to the source.
      const CAutoNotificationDisabler<LMultiColumnListBox> suspended(m_tableHandlers, other, NID_SELECTION_CHANGE);
      // Added to the selection, not alone: every row is walked, so a selection of several rows
      // comes over whole.
      if (selected) {
        other->SelectRange(static_cast<LONG>(item), -1, false);
      } else {
        other->DeselectItem(item);
      }
    }
  }
  // The box sends one selection change after all columns agree.
  Emit(NID_SELECTION_CHANGE);
  return 1;
}

NHRESULT LMultiColumnListBox::OnColumnItemHoverChange(const NotificationDistributorRCPtr& distributor,
                                                      const ConstNotificationRCPtr& notification) {
  // Notifications without an item index, or from senders that are not columns, are ignored.
  const LONG source = FindColumn(distributor.Get());
  const auto* param = notification ? notification->GetParameterAs<LItemConditionsParam>() : nullptr;
  if (source < 0 || param == nullptr || param->ItemIndex < 0) return 1;
  const RCPtr<LControl> keepAlive(this);
  // The held reference keeps the parameter alive while the other columns are changed.
  const ConstRCPtr<LItemConditionsParam> held(param);
  const ULONG item = static_cast<ULONG>(held->ItemIndex);
  const bool gained = Conditions::BecameSet(held->PreviousConditions, held->Conditions, Conditions::Hover);
  const bool lost = Conditions::BecameClear(held->PreviousConditions, held->Conditions, Conditions::Hover);
  // Hover gained while PointerInside is 0 is not copied to the other columns.
  if (gained && held->PointerInside == 0) return 1;
  for (ULONG column = m_columns.GetCount(); column-- > 0;) {
    if (static_cast<LONG>(column) == source) continue;
    const RCPtr<LListBox> other = m_columns.GetAt(column);
    // A hover change sets or clears hover in every other column; any other condition change copies
    // only the row look.
    if (gained || lost) {
      other->SetItemHoverState(item, gained);
    } else {
      other->SetItemRowLook(item, held->LookIndex);
    }
  }
  return 1;
}

NHRESULT LMultiColumnListBox::OnColumnItemNotification(const NotificationDistributorRCPtr& distributor,
                                                       const ConstNotificationRCPtr& notification) {
  if (!notification) return 1;
  const RCPtr<LControl> keepAlive(this);
  // The item index comes from an int holder parameter, or is -1 without one; the column is -1 for
  // a sender that is not a column.
  const auto* holder = notification->GetParameterAs<LHolder<int>>();
  LONG column = -1;
  for (ULONG index = 0; index < m_columns.GetCount(); ++index) {
    if (static_cast<const LNotificationDistributor*>(m_columns.GetAt(index).Get()) != distributor.Get()) continue;
    column = static_cast<LONG>(index);
    break;
  }
  // The same notification name is sent again from the box, now carrying the (column, item) pair.
  const RCPtr<ItemPair> pair(new ItemPair(column, holder != nullptr ? holder->GetValue() : -1));
  Emit(notification->GetInternedName(), pair);
  return 1;
}

NHRESULT LMultiColumnListBox::OnColumnRowCreated(const NotificationDistributorRCPtr& /*distributor*/,
                                                 const ConstNotificationRCPtr& notification) {
  const auto* row = notification ? notification->GetParameterAs<LListBoxItem>() : nullptr;
  if (row == nullptr) return 1;
  // Rows created after Initialize are registered here; the parameter is const, so the pointer is
  // cast for the registration.
  m_tableHandlers->RegisterForNotification(&LMultiColumnListBox::OnRowMouseDown,
                                           RCPtr<LListBoxItem>(const_cast<LListBoxItem*>(row)), NID_MOUSE_DOWN);
  return 1;
}

NHRESULT LMultiColumnListBox::OnRowMouseDown(const NotificationDistributorRCPtr& distributor,
                                             const ConstNotificationRCPtr& /*notification*/) {
  // Only rows whose parent is a list box are handled.
  const RCPtr<LListBoxItem> row(dynamic_cast<LListBoxItem*>(distributor.Get()));
  const RCPtr<LListBox> list(row ? dynamic_cast<LListBox*>(row->GetParent().Get()) : nullptr);
  if (!list) return 1;
  const RCPtr<LControl> keepAlive(this);
  const LONG item = list->GetItemOfRow(row.Get());
  const RCPtr<LControl> editor = row->GetEditorControl();
  // A clicked row with an editor handles the click itself: a combo box gets Enter, any other
  // editor's row takes the focus.
  if (editor) {
    if (dynamic_cast<LComboBox*>(editor.Get()) != nullptr) {
      // As if Enter were typed in it: the combo box drops its list down.
      editor->OnKeyInput(RCPtr<LKeyParam>(new LKeyParam(KeyCode::FromVirtualKey(VK_RETURN, 0), 1)));
    } else {
      row->TakeFocus(true);
    }
    return 1;
  }
  // The row number comes from column 0's mapping, which the row operations keep equal across
  // columns.
  const LONG rowNumber = GetRowOfItem(item);
  if (rowNumber < 0) return 1;
  // Otherwise the focus goes to the leftmost cell of the same row that has an editor; a row
  // without one keeps the focus where it was.
  for (ULONG column = 0; column < m_columns.GetCount(); ++column) {
    const RCPtr<LListBoxItem> cell = m_columns.GetAt(column)->GetRow(static_cast<ULONG>(rowNumber));
    if (!cell || !cell->GetEditorControl()) continue;
    cell->TakeFocus(true);
    break;
  }
  return 1;
}

// --- Sorting ---

NHRESULT LMultiColumnListBox::OnHeaderClick(const NotificationDistributorRCPtr& distributor,
                                            const ConstNotificationRCPtr& /*notification*/) {
  const RCPtr<LControl> keepAlive(this);
  // A header past the last column sorts nothing.
  for (ULONG column = std::min(m_columns.GetCount(), m_headers.GetCount()); column-- > 0;) {
    if (static_cast<const LNotificationDistributor*>(m_headers.GetAt(column).Get()) != distributor.Get()) continue;
    PerformSort(column);
    break;
  }
  return 1;
}

bool LMultiColumnListBox::GetSortAscending(ULONG column) const {
  // False for a column past the last.
  return column < m_sortAscending.GetCount() && m_sortAscending.GetAt(column) != 0;
}

QVRESULT LMultiColumnListBox::SortByColumn(ULONG column, bool ascending) {
  if (column >= m_columns.GetCount()) return E_INVALIDARG;
  // The stored direction is the one this sort uses; PerformSort then flips it.
  m_sortAscending.GetAt(column) = ascending ? 1 : 0;
  return PerformSort(column);
}

// Sorts by the column's texts. While items move, selection handlers are unregistered, so no
// selection is copied between columns or sent; every column is then reordered the same way,
// alternate flags and selection follow their rows, and the handlers are registered again. Throws
// when unregistering or registering fails.
QVRESULT LMultiColumnListBox::PerformSort(ULONG sortColumn) {
  if (sortColumn >= m_columns.GetCount()) return E_INVALIDARG;
  const RCPtr<LControl> keepAlive(this);
  struct SortRecord {
    ULONG row;
    String key;
  };
  // Keys and alternate flags are taken by original row; alternates come from column 0.
  const ULONG count = GetItemCount();
  std::vector<SortRecord> records;
  std::vector<bool> alternates;
  records.reserve(count);
  for (ULONG row = 0; row < count; ++row) {
    records.push_back({row, GetItemText(sortColumn, row)});
    alternates.push_back(m_columns.GetAt(0)->IsItemAlternate(row));
  }
  // The selection to restore is read from the sorted column only and is applied to every column
  // afterwards.
  const Array<ULONG> selected = m_columns.GetAt(sortColumn)->GetSelectedIndices();
  for (ULONG column = m_columns.GetCount(); column-- > 0;) {
    QV_THROW_IF_FAILED(UnregisterForNotification(m_columns.GetAt(column), NID_SELECTION_CHANGE),
                       "Qv::LMultiColumnListBox::PerformSort");
  }
  // All columns are cleared, so the restore below can add rows to an empty selection.
  for (ULONG column = m_columns.GetCount(); column-- > 0;) m_columns.GetAt(column)->DeselectAll();
  const bool ascending = GetSortAscending(sortColumn);
  std::sort(records.begin(), records.end(), [ascending](const SortRecord& left, const SortRecord& right) {
    // Strings sharing one buffer are equal. Keys compare without regard to case, and std::sort is
    // not stable, so rows whose keys differ only in case may change their relative order.
    if (left.key.GetBuffer().Get() == right.key.GetBuffer().Get()) return false;
    const int order = _wcsicmp(left.key.GetCString(), right.key.GetCString());
    return ascending ? order < 0 : order > 0;
  });
  // Each sort stores the opposite direction: the first click sorts ascending, the next descending.
  m_sortAscending.GetAt(sortColumn) = ascending ? 0 : 1;
  for (ULONG column = m_columns.GetCount(); column-- > 0;) {
    const RCPtr<LListBox> list = m_columns.GetAt(column);
    std::vector<ConstRCPtr<LTaggableObject>> items;
    for (ULONG row = 0; row < count; ++row) items.push_back(list->GetItemAt(row));
    // Items are copied out before any are overwritten; e.g. a sorted order of old rows [2, 0, 1]
    // puts old row 2 at row 0.
    for (ULONG row = count; row-- > 0;) list->SetItemAt(row, items[records[row].row]);
  }
  for (ULONG row = count; row-- > 0;) {
    const ULONG from = records[row].row;
    // Find answers 0xFFFFFFFF for a row that was not selected.
    const bool wasSelected = selected.Find(from) != 0xFFFFFFFFu;
    for (ULONG column = m_columns.GetCount(); column-- > 0;) {
      const RCPtr<LListBox> list = m_columns.GetAt(column);
      list->SetItemAlternate(row, alternates[from]);
      if (wasSelected) list->SelectRange(static_cast<LONG>(row), -1, false);
    }
  }
  // Handlers come back only after the selection is restored, so the restore sends no selection
  // changes.
  for (ULONG column = m_columns.GetCount(); column-- > 0;) RegisterSelectionHandler(*m_columns.GetAt(column));
  // The column last sorted by is kept for the box.
  m_lastSortedColumn = static_cast<LONG>(sortColumn);
  return 0;
}

}  // namespace Qv
