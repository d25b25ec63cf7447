/*
 * Keeps the list's items as records (item object, value and the alternate, separator and hidden
 * flags) in one array, and after each change rebinds the row controls that show them and refits
 * the client extent, the widest item's width and, in drop-down mode, the height. Selection lives
 * in the values: SetItemValue counts an item as selected when its value is at least 0.5 and keeps
 * m_selectedCount in step. m_current and m_anchor index items and are shifted, moved or reset
 * whenever items are removed, deselected or sorted. Keys, pointer moves and the rows'
 * notifications (registered by ConnectRow and dispatched through m_listHandlers) become selection
 * changes and emitted notifications that carry the item's index in a holder. In drop-down mode
 * NID_SELECTION_CHANGE is not emitted, hovering a row selects it, and activating or releasing
 * outside the combo box hides the list.
 */
#include "Device/QvFramework/Controls/Lists/ListBox.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/ConditionBits.h"
#include "Device/QvFramework/Controls/Lists/ChoiceItem.h"
#include "Device/QvFramework/Controls/Lists/ComboBox.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/ObjectBase/Holder.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Device/QvFramework/Window/WindowOSServices.h"
#include "Platform/Base/WideString.h"
#include "Platform/Win32/Windows/Input.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace Qv {

namespace {

// String-table ids made of this prefix and a number name the list's items; the length is the
// prefix's code units without the terminator.
constexpr WCHAR ItemPrefix[] = u"ITEM.";
constexpr ULONG ItemPrefixLength = 5;

// The item's text; empty without object.
LListBox::String ItemText(const ConstRCPtr<LTaggableObject>& item) {
  return item ? item->ToString() : LListBox::String();
}

// Equal as the lists compare texts: the same buffer, else equal code units, else (case-blind)
// equal lower-case forms.
bool TextsMatch(const LListBox::String& left, const LListBox::String& right, bool caseSensitive) {
  // Two strings sharing one buffer match without comparing their characters.
  if (left.GetBuffer().Get() == right.GetBuffer().Get()) return true;
  if (left == right) return true;
  return !caseSensitive && _wcsicmp(left.GetCString(), right.GetCString()) == 0;
}

// Wraps an index in a reference-counted int holder so that it can travel as a notification's
// parameter.
ConstRCPtr<LRefCountedObject> MakeIndexHolder(LONG index) {
  const RCPtr<LHolder<int>> holder(new LHolder<int>());
  holder->GetValue() = index;
  return holder;
}

}  // namespace

LListBox::~LListBox() {
  // Detaches the list from its handler table before the list goes away.
  if (m_listHandlers) m_listHandlers->DetachOwner();
}

void LListBox::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                   const ConstNotificationRCPtr& notification) {
  if (IsInitialized() && m_listHandlers) {
    // The table and the list are held for the whole dispatch, so a handler that releases either
    // does not destroy it mid-call; unhandled notifications, and all of them before
    // initialization, go to the scroll view.
    const RCPtr<ListHandlers> table = m_listHandlers;
    const RCPtr<LControl> keepAlive(this);
    if (table->Dispatch(distributor, notification)) return;
  }
  LScrollView::ReceiveNotification(distributor, notification);
}

QVRESULT LListBox::UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) {
  // Both the table's registrations and the base's are dropped.
  if (m_listHandlers) m_listHandlers->UnregisterForNotification(distributor.Get(), name);
  return LScrollView::UnregisterForNotification(distributor, name);
}

// --- Records ---

ListItemRecord& LListBox::GetItemRecord(ULONG index) { return m_records.GetAtUnchecked(index); }

const ListItemRecord& LListBox::GetItemRecord(ULONG index) const { return m_records.GetAtUnchecked(index); }

QVRESULT LListBox::InsertItemRecord(ULONG index) { return m_records.InsertItem(index, ListItemRecord()) < 0 ? E_FAIL : 0; }

QVRESULT LListBox::EraseItemRecord(ULONG index) {
  ListItemRecord removed;
  return m_records.RemoveItem(index, removed) < 0 ? E_FAIL : 0;
}

ULONG LListBox::GetItemCount() const { return m_records.GetCount(); }

// Whole records trade places, values and hidden flags included, so the selected and hidden counts
// stay right; rows are not rebound here, callers do it.
QVRESULT LListBox::SwapItems(ULONG first, ULONG second) {
  std::swap(GetItemRecord(first), GetItemRecord(second));
  return 0;
}

// --- Items ---

const ConstRCPtr<LTaggableObject>& LListBox::GetItemAt(ULONG index) const {
  // A static empty pointer gives an out-of-range index a reference that stays valid after the
  // call.
  static const ConstRCPtr<LTaggableObject> Empty;
  return index < GetItemCount() ? GetItemRecord(index).item : Empty;
}

double LListBox::GetItemValue(ULONG index) const { return index < GetItemCount() ? GetItemRecord(index).value : 0.0; }

bool LListBox::IsItemAlternate(ULONG index) const { return index < GetItemCount() && GetItemRecord(index).alternate; }

bool LListBox::IsItemHidden(ULONG index) const { return index < GetItemCount() && GetItemRecord(index).hidden; }

LONG LListBox::InsertItem(ULONG index, const ConstRCPtr<LTaggableObject>& item) {
  const RCPtr<LControl> keepAlive(this);
  // An index past the end appends: 100 with 3 items inserts at 3, which is returned.
  index = std::min(index, GetItemCount());
  if (InsertItemRecord(index) < 0) return E_FAIL;
  GetItemRecord(index).item = item;
  FillVisibleArea();
  // Rows from the new index on now show different items, so they are rebound.
  RebindRows(static_cast<LONG>(index));
  UpdateClientExtent();
  const LONG width = GetItemWidth(index);
  if (width > m_widestItem) UpdateWidestItem(width);
  if (m_dropDown) FitHeightToContent(GetContentHeight());
  return static_cast<LONG>(index);
}

QVRESULT LListBox::SetItemAt(ULONG index, const ConstRCPtr<LTaggableObject>& item) {
  // Out-of-range indices are ignored and still answer 0.
  if (index >= GetItemCount()) return 0;
  const RCPtr<LControl> keepAlive(this);
  const LONG oldWidth = GetItemWidth(index);
  GetItemRecord(index).item = item;
  LONG row = -1;
  BindItemToRow(static_cast<LONG>(index), row);
  const LONG width = GetItemWidth(index);
  // If the item was the widest and shrank, another item may now be widest, so all are measured
  // again; a growing item only raises the width, e.g. widest 120 and an item going from 50 to 150
  // gives 150.
  if (oldWidth == m_widestItem && width < oldWidth) {
    RecomputeWidestItem();
  } else if (width > m_widestItem) {
    UpdateWidestItem(width);
  }
  FollowItemsInDropDown();
  return 0;
}

QVRESULT LListBox::SetItemWithFlags(ULONG index, const ConstRCPtr<LTaggableObject>& item, double value,
                                    bool alternate, bool separator) {
  // All four fields are written at once and the row rebound; the widest width is left as it is.
  if (index >= GetItemCount()) return 0;
  const RCPtr<LControl> keepAlive(this);
  ListItemRecord& record = GetItemRecord(index);
  record.item = item;
  record.value = value;
  record.alternate = alternate;
  record.separator = separator;
  LONG row = -1;
  BindItemToRow(static_cast<LONG>(index), row);
  FollowItemsInDropDown();
  return 0;
}

void LListBox::SetItemValue(ULONG index, double value) {
  if (index >= GetItemCount()) return;
  ListItemRecord& record = GetItemRecord(index);
  const bool was = record.value >= 0.5;
  const bool is = value >= 0.5;
  record.value = value;
  // The count moves only when the value crosses 0.5: 0.3 to 0.7 adds one, 0.7 to 0.9 changes
  // nothing.
  if (was != is) m_selectedCount += is ? 1 : -1;
  LONG row = -1;
  BindItemToRow(static_cast<LONG>(index), row);
}

// The member pointer picks which flag is set; 1 when set, 0 for an out-of-range index.
QVRESULT LListBox::SetItemFlag(ULONG index, bool ListItemRecord::*flag, bool on) {
  if (index >= GetItemCount()) return 0;
  GetItemRecord(index).*flag = on;
  LONG row = -1;
  BindItemToRow(static_cast<LONG>(index), row);
  return 1;
}

QVRESULT LListBox::SetItemAlternate(ULONG index, bool alternate) {
  return SetItemFlag(index, &ListItemRecord::alternate, alternate);
}

QVRESULT LListBox::SetItemSeparator(ULONG index, bool separator) {
  return SetItemFlag(index, &ListItemRecord::separator, separator);
}

QVRESULT LListBox::SetItemHidden(ULONG index, bool hidden) {
  // E_INVALIDARG out of range, 1 when the flag already has that value, else 0; only hiding does
  // more than count.
  if (index >= GetItemCount()) return E_INVALIDARG;
  if (GetItemRecord(index).hidden == hidden) return 1;
  const RCPtr<LControl> keepAlive(this);
  GetItemRecord(index).hidden = hidden;
  m_hiddenCount += hidden ? 1 : -1;
  if (!hidden) return 0;
  DeselectItem(index);
  // When the hidden item was at the top, m_topItem is moved off it before EnsureItemVisible picks
  // the top again.
  if (static_cast<LONG>(index) == m_topItem) {
    m_topItem = static_cast<LONG>(GetItemCount());
    EnsureItemVisible(static_cast<LONG>(index));
  }
  return 0;
}

LONG LListBox::SetItemCount(ULONG count) {
  const RCPtr<LControl> keepAlive(this);
  if (count != GetItemCount()) {
    // During the loop the bulk flag is set, and extent, widest width and height are refitted once
    // afterwards.
    m_bulkUpdate = true;
    while (GetItemCount() < count) {
      if (InsertItem(GetItemCount(), nullptr) < 0) break;
    }
    while (GetItemCount() > count) {
      if (RemoveItem(GetItemCount() - 1) < 0) break;
    }
    m_bulkUpdate = false;
    UpdateClientExtent();
    RecomputeWidestItem();
    if (m_dropDown) FitHeightToContent(GetContentHeight());
  }
  const LONG reached = static_cast<LONG>(GetItemCount());
  // The count reached, negated when it stopped short: asking for 10 and getting stuck at 7 answers
  // -7.
  return GetItemCount() == count ? reached : -reached;
}

QVRESULT LListBox::SetItems(const ConstRCPtr<Items>& items) {
  if (!items) return E_INVALIDARG;
  const RCPtr<LControl> keepAlive(this);
  SetItemCount(items->GetCount());
  // Rows are not redrawn one by one while the list is not showing.
  m_rowRedrawSuppressed = !IsShowing(true);
  QVRESULT result = 0;
  // The first failing item stops the loop and its result is returned.
  for (ULONG index = items->GetCount(); index-- > 0;) {
    result = SetItemAt(index, items->GetAt(index));
    if (result < 0) break;
  }
  m_rowRedrawSuppressed = false;
  return result;
}

QVRESULT LListBox::SetItemTexts(const StringArrayT<WCHAR, char>& strings) {
  return SetItems(MakeStringableArray(strings));
}

LONG LListBox::RemoveItem(ULONG index) {
  if (index >= GetItemCount()) return E_INVALIDARG;
  const RCPtr<LControl> keepAlive(this);
  // The width is read before the record is erased.
  const LONG width = GetItemWidth(index);
  // Deselecting first lets DeselectItem update the selected count and move current and anchor
  // while the item still exists.
  DeselectItem(index);
  const bool hidden = GetItemRecord(index).hidden;
  if (EraseItemRecord(index) < 0) return E_FAIL;
  if (hidden) --m_hiddenCount;
  const LONG removed = static_cast<LONG>(index);
  // Removing an item before both shifts them onto the same items; before only one, they are both
  // reset: current 5 and anchor 3, removing 2 gives 4 and 2, removing 4 gives -1 and -1.
  if (removed < m_current && removed < m_anchor) {
    --m_current;
    --m_anchor;
  } else if (removed < m_current || removed < m_anchor) {
    m_current = -1;
    m_anchor = -1;
  }
  FillVisibleArea();
  RebindRows(removed);
  if (width == m_widestItem) RecomputeWidestItem();
  if (m_dropDown) FitHeightToContent(GetContentHeight());
  // The top is clamped to the last item, as the old top may now be past the end.
  if (GetItemCount() > 0) EnsureItemVisible(std::min(m_topItem, static_cast<LONG>(GetItemCount()) - 1));
  return static_cast<LONG>(GetItemCount());
}

QVRESULT LListBox::RemoveAllItems() {
  // 1 for an empty list, else 0, or E_FAIL when an erase fails; the list is refitted either way.
  if (GetItemCount() == 0) return 1;
  const RCPtr<LControl> keepAlive(this);
  // Scrolled to the start and deselected while the items still exist, which also resets current
  // and anchor.
  EnsureItemVisible(0);
  DeselectAll();
  QVRESULT result = 0;
  for (ULONG index = GetItemCount(); index-- > 0;) {
    const bool hidden = GetItemRecord(index).hidden;
    if (EraseItemRecord(index) < 0) {
      result = E_FAIL;
      break;
    }
    if (hidden) --m_hiddenCount;
  }
  FillVisibleArea();
  RebindRows(0);
  RecomputeWidestItem();
  if (m_dropDown) FitHeightToContent(GetContentHeight());
  return result;
}

QVRESULT LListBox::LoadItemsFromStringTable(const ConstRCPtr<LStringTable>& table) {
  if (!table) return E_INVALIDARG;
  const RCPtr<LControl> keepAlive(this);
  RemoveAllItems();
  LStringTable::StringPairs entries;
  table->GetStringsWithPrefix(ItemPrefix, entries);
  Array<String> texts;
  for (ULONG entry = 0; entry < entries.GetCount(); ++entry) {
    const String& id = entries.GetAt(entry).first;
    if (!id.StartsWith(ItemPrefix)) continue;
    // _wtoi gives 0 for text that is not a number, so such an id lands in slot 0.
    const LONG number = _wtoi(id.SubstringFrom(ItemPrefixLength).GetCString());
    // A skin's number decides how many slots the list makes: beyond the cap it would be gigabytes.
    if (number < 0 || number > MaxStringTableItem) continue;
    const ULONG slot = static_cast<ULONG>(number);
    // Slots grow to the largest number seen: ITEM.3 alone makes four slots, the first three empty;
    // a repeated number keeps the later text.
    if (texts.GetCount() <= slot) texts.SetCount(slot + 1);
    texts.GetAt(slot) = entries.GetAt(entry).second;
  }
  m_bulkUpdate = true;
  // Items are sized and filled under one bulk update, and the list is refitted once afterwards.
  SetItemCount(texts.GetCount());
  for (ULONG index = 0; index < texts.GetCount(); ++index) SetItemAt(index, MakeTextItem(texts.GetAt(index)));
  m_bulkUpdate = false;
  UpdateClientExtent();
  RecomputeWidestItem();
  if (m_dropDown) FitHeightToContent(GetContentHeight());
  return 0;
}

LONG LListBox::FindItemByText(const String& text, bool caseSensitive) const {
  // Searching from the end, the last of several matching items is the one found; items without an
  // object never match.
  for (ULONG index = GetItemCount(); index-- > 0;) {
    const ConstRCPtr<LTaggableObject>& item = GetItemRecord(index).item;
    if (item && TextsMatch(item->ToString(), text, caseSensitive)) return static_cast<LONG>(index);
  }
  return -1;
}

// True unless the range is invalid; an empty list sorts as true.
bool LListBox::Sort() { return SortRange(0, GetItemCount()) >= 0; }

QVRESULT LListBox::SortRange(ULONG start, ULONG count) {
  if (count == 0) return 1;
  // Summed in 64 bits so that start plus count cannot wrap past the check.
  if (static_cast<ULONGLONG>(start) + count > GetItemCount()) return E_INVALIDARG;
  const RCPtr<LControl> keepAlive(this);
  struct Entry {
    ULONG index;
    String text;
  };
  std::vector<Entry> entries;
  entries.reserve(count);
  for (ULONG index = start; index < start + count; ++index) entries.push_back({index, ItemText(GetItemRecord(index).item)});
  // Texts order case-blind; std::sort is not stable, so items of equal text may change order.
  std::sort(entries.begin(), entries.end(), [](const Entry& left, const Entry& right) {
    if (left.text.GetBuffer().Get() == right.text.GetBuffer().Get()) return false;
    return _wcsicmp(left.text.GetCString(), right.text.GetCString()) < 0;
  });
  // Where each old position went, so that current and anchor stay on their items.
  std::vector<ULONG> newPosition(count);
  // E.g. start 0 with sorted old indices 2, 0, 1: old 2 goes to 0, old 0 to 1, old 1 to 2, so a
  // current of 2 becomes 0.
  for (ULONG position = 0; position < count; ++position) newPosition[entries[position].index - start] = start + position;
  const auto follow = [&](LONG& member) {
    if (member >= static_cast<LONG>(start) && member < static_cast<LONG>(start + count)) {
      member = static_cast<LONG>(newPosition[static_cast<ULONG>(member) - start]);
    }
  };
  follow(m_current);
  follow(m_anchor);
  // The record now at each position: swapping moves the record that was at p to where p's
  // sorted record came from.
  std::vector<ULONG> holder(count);
  // whereIs is the inverse of holder: the position now of the record that started at each
  // position. With sorted old indices 2, 0, 1 the first swap gives 2, 1, 0, the second 2, 0, 1,
  // and the third has nothing to move.
  std::vector<ULONG> whereIs(count);
  for (ULONG position = 0; position < count; ++position) holder[position] = whereIs[position] = start + position;
  for (ULONG position = 0; position < count; ++position) {
    const ULONG wanted = entries[position].index - start;
    const ULONG from = whereIs[wanted];
    const ULONG to = start + position;
    if (from == to) continue;
    SwapItems(to, from);
    const ULONG displaced = holder[to - start];
    holder[from - start] = displaced;
    whereIs[displaced - start] = from;
    holder[to - start] = start + wanted;
    whereIs[wanted] = to;
  }
  // Every row from the top may show a moved item, so all are rebound.
  RebindRows(m_topItem);
  if (m_current >= 0 && m_current < static_cast<LONG>(GetItemCount())) EnsureItemVisible(m_current);
  return 0;
}

// --- Selection ---

void LListBox::EmitSelectionChange() {
  const RCPtr<LControl> keepAlive(this);
  // The hook always runs; the notification goes out only outside drop-down mode.
  OnSelectionChanged();
  if (!m_dropDown) Emit(NID_SELECTION_CHANGE);
}

LONG LListBox::SelectRange(LONG anchor, LONG current, bool exclusive) {
  const LONG count = static_cast<LONG>(GetItemCount());
  // Answers the anchor, or E_INVALIDARG for an anchor out of range; a negative current means the
  // anchor alone, and a current past the end is clamped to the last item.
  if (anchor < 0 || anchor >= count) return E_INVALIDARG;
  const RCPtr<LControl> keepAlive(this);
  if (current < 0) current = anchor;
  current = std::min(current, count - 1);
  // Re-selecting the lone selected item only scrolls to it, with no notification.
  if (anchor == current && IsItemSelected(static_cast<ULONG>(anchor)) && (!exclusive || m_selectedCount == 1)) {
    EnsureItemVisible(anchor);
    return anchor;
  }
  m_anchor = anchor;
  m_current = current;
  bool changed = false;
  const LONG low = std::min(anchor, current);
  const LONG high = std::max(anchor, current);
  // Exclusive: exactly low through high end up selected, e.g. anchor 2, current 4 with item 7
  // selected sets 2 to 4 and clears 7.
  if (exclusive) {
    for (LONG index = count; index-- > 0;) {
      const bool inside = index >= low && index <= high;
      const bool selected = IsItemSelected(static_cast<ULONG>(index));
      if (inside == selected) continue;
      SetItemValue(static_cast<ULONG>(index), inside ? 1.0 : 0.0);
      changed = true;
    }
  } else {
    // Non-exclusive: walks from anchor towards current in either direction, adding items and
    // keeping every other selection.
    const LONG step = current >= anchor ? 1 : -1;
    for (LONG index = anchor; index != current; index += step) {
      m_current = index;
      if (IsItemSelected(static_cast<ULONG>(index))) continue;
      SetItemValue(static_cast<ULONG>(index), 1.0);
      changed = true;
    }
    m_current = current;
    // A newly selected current item always means a change, so the notification goes out at once.
    if (!IsItemSelected(static_cast<ULONG>(current))) {
      SetItemValue(static_cast<ULONG>(current), 1.0);
      EnsureItemVisible(current);
      EmitSelectionChange();
      return anchor;
    }
  }
  EnsureItemVisible(current);
  if (changed) EmitSelectionChange();
  return anchor;
}

QVRESULT LListBox::DeselectItem(ULONG index) {
  // 1 when the index is out of range or the item is not selected.
  if (index >= GetItemCount() || !IsItemSelected(index)) return 1;
  const RCPtr<LControl> keepAlive(this);
  SetItemValue(index, 0.0);
  const LONG item = static_cast<LONG>(index);
  const LONG count = static_cast<LONG>(GetItemCount());
  const auto selectedAt = [&](LONG at) { return at >= 0 && at < count && IsItemSelected(static_cast<ULONG>(at)); };
  // Current and anchor move onto a selected neighbour, the next one first: with 3, 4, 5 selected,
  // current 4 and anchor 3, deselecting 4 makes current 5 and leaves the anchor at 3.
  if (m_selectedCount == 0) {
    m_current = -1;
    m_anchor = -1;
  } else if (item != m_current) {
    if (item == m_anchor) m_anchor = selectedAt(item + 1) ? item + 1 : selectedAt(item - 1) ? item - 1 : -1;
  } else if (selectedAt(item + 1) || selectedAt(item - 1)) {
    const LONG next = selectedAt(item + 1) ? item + 1 : item - 1;
    if (m_anchor == m_current) m_anchor = next;
    m_current = next;
  } else if (m_anchor < count && m_anchor != item) {
    m_current = m_anchor;
  } else {
    LONG last = -1;
    for (LONG at = count; at-- > 0;) {
      if (selectedAt(at)) {
        last = at;
        break;
      }
    }
    m_current = m_anchor = last;
  }
  EmitSelectionChange();
  return 0;
}

void LListBox::DeselectAll() {
  const RCPtr<LControl> keepAlive(this);
  bool any = false;
  for (ULONG index = GetItemCount(); index-- > 0;) {
    if (!IsItemSelected(index)) continue;
    SetItemValue(index, 0.0);
    any = true;
  }
  m_current = -1;
  m_anchor = -1;
  // Notifies only when something was selected.
  if (any) EmitSelectionChange();
}

LONG LListBox::SelectItemByText(const String& text, LONG start, bool caseSensitive) {
  const LONG count = static_cast<LONG>(GetItemCount());
  // An out-of-range start searches from the first item.
  if (start >= count || start < -1) start = -1;
  for (LONG step = 1; step <= count; ++step) {
    // The search begins after start and wraps: with 5 items and start 3 it checks 4, 0, 1, 2, 3;
    // an empty list runs no step, so no modulo by zero happens.
    const LONG index = (start + step) % count;
    const ConstRCPtr<LTaggableObject>& item = GetItemRecord(static_cast<ULONG>(index)).item;
    if (!item || !TextsMatch(item->ToString(), text, caseSensitive)) continue;
    SelectRange(index, -1, true);
    return index;
  }
  return -1;
}

const Array<ULONG>& LListBox::GetSelectedIndices() {
  // Rebuilt on every call into a member, so the returned reference reflects the selection only
  // until the next call.
  m_selectedIndices.SetCount(0);
  for (ULONG index = 0; index < GetItemCount(); ++index) {
    if (IsItemSelected(index)) m_selectedIndices.AddItem(index);
  }
  return m_selectedIndices;
}

void LListBox::ActivateItem(LONG index) {
  // Out-of-range and unselectable items are ignored.
  if (index < 0 || index >= static_cast<LONG>(GetItemCount()) || !CanSelectItem(static_cast<ULONG>(index))) return;
  const RCPtr<LControl> keepAlive(this);
  const bool activate = CanActivateItems();
  // Activation hides a drop-down list, and the notification goes out only when there is a parent
  // to hear it.
  if (activate && m_dropDown) SetVisible(false);
  // The index, so that a table can say which row of a column was activated.
  if (activate && GetParent()) Emit(NID_ITEM_ACTIVATED, MakeIndexHolder(index));
}

void LListBox::SetDropDownMode(bool dropDown) {
  m_dropDown = dropDown;
  // Only rows that exist now are switched.
  for (ULONG row = 0; row < GetRowCount(); ++row) {
    const RCPtr<LListBoxItem> control = GetRow(row);
    if (control) control->SetDropDownMode(dropDown);
  }
}

// --- Keys and pointer ---

QVRESULT LListBox::OnKey(const RCPtr<LKeyParam>& key) {
  // 0 when the key is handled, 1 otherwise; Shift+Up and Shift+Down move the selection like the
  // plain keys and do not extend it.
  if (!key) return 1;
  const RCPtr<LControl> keepAlive(this);
  const KeyCode& code = key->Key;
  const auto is = [&code](BYTE virtualKey) { return code == KeyCode::FromVirtualKey(virtualKey, 0); };
  const auto isPlainOrShifted = [&](BYTE virtualKey) {
    return is(virtualKey) || code == KeyCode::FromVirtualKey(virtualKey, KeyModifierShift);
  };
  const auto toBar = [&](LONG axis) {
    const RCPtr<LScrollbar> bar = GetScrollBar(axis);
    if (bar) bar->OnKey(key);
  };
  const LONG count = static_cast<LONG>(GetItemCount());
  if (isPlainOrShifted(VK_UP)) {
    // Up selects the nearest selectable item above, alone; at the first item or with no current
    // one it does nothing but still answers 0.
    for (LONG index = m_current - 1; m_current > 0 && index >= 0; --index) {
      if (!CanSelectItem(static_cast<ULONG>(index))) continue;
      SelectRange(index, -1, true);
      break;
    }
    return 0;
  }
  if (isPlainOrShifted(VK_DOWN)) {
    // Down starts from the first item when there is no current one.
    for (LONG index = m_current < 0 ? 0 : m_current + 1; index < count; ++index) {
      if (!CanSelectItem(static_cast<ULONG>(index))) continue;
      SelectRange(index, -1, true);
      break;
    }
    return 0;
  }
  // Left and Right go to the bar of axis 0, Page Up and Page Down to axis 1, Home and End to both.
  if (is(VK_LEFT) || is(VK_RIGHT)) {
    toBar(0);
    return 0;
  }
  if (is(VK_PRIOR) || is(VK_NEXT)) {
    toBar(1);
    return 0;
  }
  if (is(VK_HOME) || is(VK_END)) {
    toBar(0);
    toBar(1);
    return 0;
  }
  if (is(VK_RETURN) && m_current >= 0) {
    ActivateItem(m_current);
    return 0;
  }
  return 1;
}

void LListBox::OnLeftUp(const ConstRCPtr<LMouseButtonParam>& param) {
  // Only a drop-down list acts on the release.
  if (!m_dropDown || !param) return;
  const RCPtr<LControl> keepAlive(this);
  const LONG item = HitTestItem(param->Point);
  const RCPtr<LControl> parent = GetParent();
  // A release on an item activates it.
  if (item >= 0 && parent) {
    ActivateItem(item);
    return;
  }
  // Away from the items, only a combo box parent's list reacts.
  if (!parent || dynamic_cast<LComboBox*>(parent.Get()) == nullptr) return;
  // The release point in the parent's coordinates.
  const PointT<double> inParent{GetPosition().x - parent->GetScrollOffset().x + param->Point.x,
                                GetPosition().y - parent->GetScrollOffset().y + param->Point.y};
  const PointT<double> size = parent->GetSize();
  // E.g. list at y 30, no scroll, release at y 10 gives 40; in a parent 24 high that is outside,
  // so the list hides.
  const bool inside = inParent.x >= 0 && inParent.y >= 0 && inParent.x < size.x && inParent.y < size.y;
  if (!inside) SetVisible(false);
}

void LListBox::OnMouseMoveHook(const ConstRCPtr<LPointWithModifiersParam>& param) {
  if (!m_dropDown || !param) return;
  const ULONG conditions = GetConditions();
  // Acts only while a captured left drag is under way.
  if ((conditions & Conditions::Capture) == 0 || (conditions & Conditions::LeftDragging) == 0) return;
  const RCPtr<LControl> keepAlive(this);
  const LONG item = HitTestItem(param->Point);
  // Dragging off the items clears the selection; over a selectable item that item alone is
  // selected.
  if (item < 0) {
    DeselectAll();
  } else if (CanSelectItem(static_cast<ULONG>(item))) {
    SelectRange(item, -1, true);
  }
}

void LListBox::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) {
  LScrollView::OnConditionsChanged(conditions);
  if (!conditions) return;
  constexpr ULONG EnabledBit = 1u << 10;
  // The look is chosen again only when the enabled or focus bit changed.
  if (((conditions->PreviousConditions ^ conditions->Conditions) & (EnabledBit | Conditions::HasFocus)) == 0) return;
  LONG look = NormalLook;
  if (!IsEnabled(true)) {
    look = DisabledLook;
  } else if (HasFocus()) {
    look = FocusedLook;
  }
  // A look index the skin does not have falls back to the normal look.
  if (look >= static_cast<LONG>(GetLookCount())) look = NormalLook;
  SelectLook(look);
}

// --- Row notifications ---

void LListBox::ConnectRow(const RCPtr<LListBoxItem>& row) {
  if (!m_listHandlers || !row) return;
  // Nothing is registered without a table or row; edits are listened to only on rows with an
  // editor.
  if (row->HasEditor()) m_listHandlers->RegisterForNotification(&LListBox::OnRowEdited, row, NID_ITEM_EDITED);
  m_listHandlers->RegisterForNotification(&LListBox::OnRowMouseDown, row, NID_MOUSE_DOWN);
  m_listHandlers->RegisterForNotification(&LListBox::OnRowMouseUp, row, NID_MOUSE_UP);
  m_listHandlers->RegisterForNotification(&LListBox::OnRowLeftDragChanged, row, NID_LEFT_DRAG_CONDITION_CHANGE);
  m_listHandlers->RegisterForNotification(&LListBox::OnRowHoverChanged, row, NID_HOVER_CONDITION_CHANGE);
}

NHRESULT LListBox::OnRowMouseDown(const NotificationDistributorRCPtr& distributor,
                                  const ConstNotificationRCPtr& notification) {
  auto* row = dynamic_cast<LListBoxItem*>(distributor.Get());
  const auto* press = notification ? notification->GetParameterAs<LMouseButtonParam>() : nullptr;
  // Drop-down lists, other buttons and rows showing no item are ignored; the handler always
  // answers 1.
  if (row == nullptr || press == nullptr || m_dropDown) return 1;
  if (press->Button != LeftButton && press->Button != RightButton) return 1;
  const RCPtr<LControl> keepAlive(this);
  const RCPtr<LControl> keepRow(row);
  const LONG item = GetItemOfRow(row);
  if (item < 0) return 1;
  if (press->Button == LeftButton) {
    // Selecting may scroll the item onto another row; MovePressToRow then hands the press to that
    // row.
    SelectRange(item, item, true);
    MovePressToRow(*row, item, LeftButton, press->Point);
    if (press->DoubleClick != 0) Emit(NID_ITEM_DOUBLE_CLICKED, MakeIndexHolder(item));
    return 1;
  }
  // A right press emits only on its first click, but its capture moves either way.
  if (press->DoubleClick == 0) Emit(NID_ITEM_RIGHT_CLICK, MakeIndexHolder(item));
  MovePressToRow(*row, item, RightButton, press->Point);
  return 1;
}

void LListBox::MovePressToRow(LListBoxItem& pressed, LONG item, LONG button, PointT<LONG> point) {
  // Returns at once when the item shows on no row or on the pressed row itself.
  const LONG rowNumber = GetRowOfItem(item);
  const RCPtr<LListBoxItem> target = rowNumber >= 0 ? GetRow(static_cast<ULONG>(rowNumber)) : nullptr;
  if (!target || target.Get() == &pressed) return;
  target->LControl::BeginCapture(button, point.x, point.y);
  const RCPtr<LRootWindow> rootWindow = GetRootWindow();
  if (!rootWindow) return;
  const PointT<double> inRoot = target->GetPositionInRoot();
  // The cursor keeps its offset within the row: the target row's position in the root plus the
  // press point.
  const PointT<LONG> windowPoint = ToIntPoint({inRoot.x + point.x, inRoot.y + point.y});
  IWindowOSServices* osWindow = rootWindow->GetOSWindow();
  LFrameworkApp* app = GetFrameworkApp();
  // With an OS window and an application the point goes to screen coordinates and the application
  // moves the cursor; otherwise the root window does.
  if (osWindow != nullptr && app != nullptr) {
    POINT screen{windowPoint.x, windowPoint.y};
    osWindow->ClientToScreen(screen);
    app->SetCursorPosition(screen.x, screen.y);
  } else {
    rootWindow->SetCursorPosition(windowPoint);
  }
  rootWindow->SetHoverControl(target);
}

NHRESULT LListBox::OnRowMouseUp(const NotificationDistributorRCPtr& /*distributor*/,
                                const ConstNotificationRCPtr& /*notification*/) {
  // Releases on rows cause nothing.
  return 1;
}

void LListBox::EmitItemConditions(const WCHAR* name, LListBoxItem& row, const ConstRCPtr<LConditionsParam>& conditions) {
  // The row's conditions are re-sent with the item index, the row's first visible look and 1 when
  // the pointer is inside, else 0.
  const ConstRCPtr<LRefCountedObject> param(new LItemConditionsParam(
      conditions->PreviousConditions, conditions->Conditions, conditions->Point, GetItemOfRow(&row),
      row.GetFirstVisibleLookIndex(), row.IsPointerInside() ? 1 : 0));
  Emit(name, param);
}

NHRESULT LListBox::OnRowHoverChanged(const NotificationDistributorRCPtr& distributor,
                                     const ConstNotificationRCPtr& notification) {
  auto* row = dynamic_cast<LListBoxItem*>(distributor.Get());
  const auto* param = notification ? notification->GetParameterAs<LConditionsParam>() : nullptr;
  // Disabled rows are ignored.
  if (row == nullptr || param == nullptr || !row->IsEnabled(true)) return 1;
  const RCPtr<LControl> keepAlive(this);
  const RCPtr<LControl> keepRow(row);
  const ConstRCPtr<LConditionsParam> conditions(param);
  const LONG item = GetItemOfRow(row);
  // In a drop-down, the pointer entering a row selects its item alone, so the highlight follows
  // the pointer.
  if (m_dropDown && item >= 0 && item < static_cast<LONG>(GetItemCount()) &&
      Conditions::BecameSet(conditions->PreviousConditions, conditions->Conditions, Conditions::Hover)) {
    SelectRange(item, -1, true);
  }
  EmitItemConditions(NID_ITEM_HOVER_CONDITION_CHANGE, *row, conditions);
  return 1;
}

NHRESULT LListBox::OnRowLeftDragChanged(const NotificationDistributorRCPtr& distributor,
                                        const ConstNotificationRCPtr& notification) {
  auto* row = dynamic_cast<LListBoxItem*>(distributor.Get());
  const auto* param = notification ? notification->GetParameterAs<LConditionsParam>() : nullptr;
  if (row == nullptr || param == nullptr || !row->IsEnabled(true)) return 1;
  const RCPtr<LControl> keepAlive(this);
  const RCPtr<LControl> keepRow(row);
  EmitItemConditions(NID_ITEM_LEFT_DRAG_CONDITION_CHANGE, *row, ConstRCPtr<LConditionsParam>(param));
  return 1;
}

NHRESULT LListBox::OnRowEdited(const NotificationDistributorRCPtr& distributor,
                               const ConstNotificationRCPtr& notification) {
  auto* row = dynamic_cast<LListBoxItem*>(distributor.Get());
  if (row == nullptr || !notification) return 1;
  const LONG item = GetItemOfRow(row);
  if (item < 0 || item >= static_cast<LONG>(GetItemCount())) return 1;
  const RCPtr<LControl> keepAlive(this);
  const RCPtr<LControl> keepRow(row);
  // A copy of the record takes the edited object; a parameter that is not a taggable object leaves
  // it empty.
  ListItemRecord record = GetItemRecord(static_cast<ULONG>(item));
  record.item = ConstRCPtr<LTaggableObject>(dynamic_cast<const LTaggableObject*>(notification->GetParameter().Get()));
  // A cell offering a choice keeps its choices with the text chosen.
  if (const auto* choice = dynamic_cast<const LChoiceItem*>(GetItemRecord(static_cast<ULONG>(item)).item.Get())) {
    record.item = ConstRCPtr<LTaggableObject>(new LChoiceItem(choice->GetChoices(), ItemText(record.item)));
  }
  // The row gets the record before it is stored, and the row is then bound again.
  row->SetRecord(record, true);
  GetItemRecord(static_cast<ULONG>(item)).item = record.item;
  LONG shown = -1;
  BindItemToRow(item, shown);
  FollowItemsInDropDown();
  Emit(NID_ITEM_EDITED, MakeIndexHolder(item));
  return 1;
}

void LListBox::FollowItemsInDropDown() {
  // Only a drop-down list refits its extent and height after its items change.
  if (!m_dropDown) return;
  UpdateClientExtent();
  FitHeightToContent(GetContentHeight());
}

}  // namespace Qv
