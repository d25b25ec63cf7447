/*
 * Shows a bounded first-in-first-out log of text items in a scrolling panel. Items go into a
 * fixed-size ring, m_items: m_head is the next slot to write and m_tail the oldest live slot, and
 * once the ring is full each new line drops the oldest. A set of read-only text-box rows, the
 * first taken from the child TextBox0000 and the rest cloned from it, covers the panel's height.
 * OnTimer refills these rows from the ring once appends go quiet or a longest delay passes,
 * tagging each row with the ring slot it shows. The selection is an ascending array of slots,
 * changed by clicks, drags with auto-scroll and the context menu, drawn behind the rows and copied
 * oldest first. Initialize builds the handlers and the menu; the rows appear on idle once a root
 * window exists.
 */
#include "Device/QvFramework/Controls/Text/FiFoTextPanel.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/Clipboard.h"
#include "Device/QvFramework/ControlBase/ConditionBits.h"
#include "Device/QvFramework/Controls/Text/FontText.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Device/QvFramework/Controls/Text/TextBox.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/ObjectBase/Holder.h"
#include "Device/QvFramework/Renderer/PixelConversion.h"
#include "Device/QvFramework/Window/KeyCode.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

namespace Qv {

namespace {

// Further rows are cloned from this child's descriptor under the names TextBox1, TextBox2, and so
// on, by index.
constexpr WCHAR RowTemplateName[] = u"TextBox0000";
// While a drag is outside the rows, auto-scroll moves one step per 100 ms.
constexpr LONGLONG AutoScrollStepMicroseconds = 100000;
// Where GetRowAtMouse looks across the rows.
constexpr LONG RowProbeX = 5;

struct MenuEntry {
  const WCHAR* label;
  const WCHAR* notification;  // null: a separator
};

// Each entry with a notification becomes a menu item whose notification is routed back to
// OnMenuItem; an entry without one becomes a separator.
const MenuEntry ContextMenuEntries[] = {
    {u"Clear", NID_CLEAR_FIFO_PANEL_REQ},
    {u"-", nullptr},
    {u"Select All", NID_SELECT_ALL_FIFO_PANEL_REQ},
    {u"Clear Selection", NID_CLEAR_SELECTION_FIFO_PANEL_REQ},
    {u"Copy Selection", NID_COPY_SELECTION_FIFO_PANEL_REQ},
};

// One refresh at a time in the process: filling a row can lay the panel out, which must not refill.
bool s_refreshing = false;

// The place of the slot in the ascending selection: where it is, or where it would go.
ULONG FindSlot(const Array<ULONG>& selection, ULONG slot, bool& found) {
  // A lower-bound binary search that needs the selection ascending, which SelectLine keeps by
  // inserting at the returned place. Example: with {2, 5, 9}, slot 5 returns 1 with found true,
  // and slot 6 returns 2 with found false.
  ULONG low = 0;
  ULONG high = selection.GetCount();
  while (low < high) {
    // Computed this way so that low plus high cannot overflow ULONG.
    const ULONG middle = low + (high - low) / 2;
    if (selection.GetAt(middle) < slot) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  found = low < selection.GetCount() && selection.GetAt(low) == slot;
  return low;
}

LONG Wrap(LONG slot, LONG capacity) {
  // C++ % keeps the dividend's sign, so -1 % 8 is -1, and adding the capacity gives 7. The
  // capacity must be positive.
  const LONG wrapped = slot % capacity;
  return wrapped < 0 ? wrapped + capacity : wrapped;
}

}  // namespace

LFiFoTextPanel::LFiFoTextPanel(const RCPtr<LControl>& parent, const String& name)
    : LPanel(parent, name), m_items(std::make_unique<Slots>(DefaultCapacity)) {}

LFiFoTextPanel::~LFiFoTextPanel() {
  if (m_fifoHandlers) m_fifoHandlers->DetachOwner();
}

// --- Lines ---

QVRESULT LFiFoTextPanel::AppendLine(const ConstRCPtr<LTaggableObject>& item) {
  if (!item) return E_INVALIDARG;
  const LONG capacity = GetCapacity();
  // With capacity 4, four appends leave head 0 and tail 1, so at most capacity minus one lines
  // stay live and the slot at head holds the line that was dropped.
  m_items->GetData()[m_head] = item;
  m_head = Wrap(m_head + 1, capacity);
  if (m_head == m_tail) m_tail = Wrap(m_tail + 1, capacity);
  // Only the time and the dirty flag are recorded; OnTimer refreshes later, so a burst of appends
  // costs one refill.
  m_lastChange = Now();
  m_dirty = true;
  return 0;
}

QVRESULT LFiFoTextPanel::AppendText(const String& text) { return AppendLine(MakeTextItem(text)); }

QVRESULT LFiFoTextPanel::SetCapacity(LONG capacity) {
  // The new storage is built before the old is released, so a failure leaves the current ring as
  // it was. On success the lines are discarded, not copied.
  if (capacity < DefaultCapacity) return E_INVALIDARG;
  std::unique_ptr<Slots> slots;
  try {
    slots = std::make_unique<Slots>();
    // A short SetCount is treated like bad_alloc: the call returns E_OUTOFMEMORY and nothing
    // changes.
    if (slots->SetCount(static_cast<ULONG>(capacity)) != capacity) return E_OUTOFMEMORY;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  m_items = std::move(slots);
  m_head = 0;
  m_tail = 0;
  m_dirty = true;
  ClearSelection();
  return 0;
}

// With capacity 8, head 2 and tail 6, Wrap(-4) gives 4 live lines.
LONG LFiFoTextPanel::GetCount() const { return Wrap(m_head - m_tail, GetCapacity()); }

// Indexed by ring slot, not by age. A slot inside the ring may still hold a dropped line, or null
// after Clear.
ConstRCPtr<LTaggableObject> LFiFoTextPanel::GetItem(LONG slot) const {
  if (slot < 0 || slot >= GetCapacity()) return nullptr;
  return m_items->GetAt(static_cast<ULONG>(slot));
}

// Empty callbacks are ignored. Queued ones run once, after the next refresh in OnTimer.
void LFiFoTextPanel::QueueAfterRefresh(Callback callback) {
  if (callback) m_afterRefresh.AddItem(std::move(callback));
}

void LFiFoTextPanel::Clear() {
  // Holds a reference so the panel lives through the receivers of NID_ITEMS_CLEARED.
  const RCPtr<LControl> keepAlive(this);
  m_tail = 0;
  m_head = 0;
  // Released, not just hidden: a later select-all or copy must not find the cleared lines.
  for (ULONG slot = 0; slot < m_items->GetCount(); ++slot) m_items->GetData()[slot] = nullptr;
  m_dirty = true;
  Emit(NID_ITEMS_CLEARED);
  ClearSelection();
}

// --- Selection ---

QVRESULT LFiFoTextPanel::ClearSelection() {
  m_selection.RemoveAll();
  InvalidateAll();
  return 0;
}

QVRESULT LFiFoTextPanel::SelectAll() {
  m_selection.RemoveAll();
  // The live lines only: the slot at head may still hold the line that gave way.
  for (LONG slot = m_tail; slot != m_head; slot = Wrap(slot + 1, GetCapacity())) SelectLine(slot);
  InvalidateAll();
  return 0;
}

QVRESULT LFiFoTextPanel::SelectLine(LONG slot) {
  // Out-of-ring slots are refused, and a slot already present is not inserted twice.
  if (slot < 0 || slot >= GetCapacity()) return E_INVALIDARG;
  bool found = false;
  const ULONG place = FindSlot(m_selection, static_cast<ULONG>(slot), found);
  if (!found) m_selection.InsertItem(place, static_cast<ULONG>(slot));
  return 0;
}

QVRESULT LFiFoTextPanel::DeselectLine(LONG slot) {
  bool found = false;
  // A negative slot turns into a huge unsigned value and is not found. The E_INVALIDARG return for
  // an unselected slot is what ToggleLineSelection tests to decide whether to select it.
  const ULONG place = FindSlot(m_selection, static_cast<ULONG>(slot), found);
  if (!found) return E_INVALIDARG;
  m_selection.RemoveItems(place, 1);
  return 0;
}

QVRESULT LFiFoTextPanel::SelectRange(LONG first, LONG last) {
  // Kept to the ring, so that any pair of indices costs at most one pass over it.
  const LONG low = std::max<LONG>(std::min(first, last), 0);
  const LONG high = std::min<LONG>(std::max(first, last), GetCapacity() - 1);
  for (LONG slot = low; slot <= high; ++slot) SelectLine(slot);
  return 0;
}

QVRESULT LFiFoTextPanel::ToggleLineSelection(LONG slot) {
  return DeselectLine(slot) == 0 ? 0 : SelectLine(slot);
}

LFiFoTextPanel::String LFiFoTextPanel::GetSelectionText() const {
  String text;
  // In time order, oldest first, whatever slots the ring has wrapped the lines into.
  for (LONG slot = m_tail; slot != m_head; slot = Wrap(slot + 1, GetCapacity())) {
    bool selected = false;
    FindSlot(m_selection, static_cast<ULONG>(slot), selected);
    const ConstRCPtr<LTaggableObject>& item = m_items->GetAt(static_cast<ULONG>(slot));
    if (!selected || !item) continue;
    // The layout's lines are joined with no separator, so each item contributes one line of text
    // ending in a newline.
    LFontText layout(item->ToString(), GetFont(), 0xFFFFFFFF);
    layout.BuildLines();
    for (ULONG line = 0; line < layout.GetLineCount(); ++line) text += layout.GetLine(line).text;
    text += u"\n";
  }
  return text;
}

QVRESULT LFiFoTextPanel::CopySelection() {
  LClipboard* clipboard = GetApplicationClipboard();
  // With no application clipboard the copy fails and nothing is written.
  if (clipboard == nullptr) return E_FAIL;
  clipboard->SetText(MakeStringable(GetSelectionText()));
  return 0;
}

// --- Rows and scrolling ---

bool LFiFoTextPanel::IsScrolledToEnd() const {
  // Example: extent 500, offset 300 and visible height 200 count as scrolled to the end.
  return GetSize().y >= GetClientExtent().y - GetScrollOffset().y;
}

LayoutPosition LFiFoTextPanel::RowPosition(LONG index, LONG count, double height) {
  LayoutPosition position;
  position.ReferenceKind = LayoutPosition::Client;
  position.Anchor = 0.0f;
  position.RelativeOffset = 0.0f;
  // Index 0 sits lowest. With count 4 and height 20, index 0 is placed at 60 and index 3 at 0, so
  // m_rows[0] is the bottom row.
  position.AbsoluteOffset = static_cast<double>(count - 1 - index) * height;
  position.Docked = true;
  return position;
}

void LFiFoTextPanel::LayoutRows() {
  if (m_rows.GetCount() == 0) return;
  const RCPtr<LControl> keepAlive(this);
  const RCPtr<LTextBox> first = m_rows.GetAt(0);
  const double height = first->GetSize().y;
  // Enough rows to cover the panel, partial rows included: a height of 95 with 20-pixel rows needs
  // 5. A zero row height gives a single row.
  LONG count = height > 0.0 ? static_cast<LONG>(std::ceil(GetSize().y / height)) : 1;
  if (count <= 0) count = 1;
  LayoutPosition position;
  LayoutSize size;
  // The first row's placement starts from the last row's, with its position replaced by the bottom
  // slot and its height set to the measured row height.
  m_rows.GetAt(m_rows.GetCount() - 1)->GetPlacement(1, position, size);
  const LayoutPosition bottom = RowPosition(0, count, height);
  position.ReferenceKind = bottom.ReferenceKind;
  position.Anchor = bottom.Anchor;
  position.RelativeOffset = bottom.RelativeOffset;
  position.AbsoluteOffset = bottom.AbsoluteOffset;
  position.Docked = true;
  size.AbsoluteOffset = height;
  first->SetPlacement(1, position, size);
  for (ULONG index = 1; index < m_rows.GetCount(); ++index) {
    const RCPtr<LTextBox> row = m_rows.GetAt(index);
    // Rows whose placement cannot be read keep their current position.
    if (row->GetPlacement(1, position, size) < 0) continue;
    position.AbsoluteOffset = RowPosition(static_cast<LONG>(index), count, height).AbsoluteOffset;
    row->SetPlacement(1, position, size);
  }
  const ConstRCPtr<LControlDescriptor>& template_ = first->GetDescriptor();
  // Clones are described in unscaled units, so heights are divided by the scale factor, kept at
  // least 1e-6 so the division cannot be by zero.
  const double scale = std::max(GetScaleFactor(), 1e-6f);
  // Grows until the count is reached, stopping early if there is no template descriptor or a row
  // cannot be created; surplus rows are then dropped.
  while (template_ && static_cast<LONG>(m_rows.GetCount()) < count) {
    const LONG index = static_cast<LONG>(m_rows.GetCount());
    const RCPtr<LControlDescriptor> descriptor = template_->Clone(String::Format(u"TextBox%d", index));
    const RCPtr<LLayoutDescriptor> layout(template_->GetLayoutDescriptor()
                                              ? new LLayoutDescriptor(*template_->GetLayoutDescriptor())
                                              : new LLayoutDescriptor());
    layout->YPosition = RowPosition(index, count, height / scale);
    layout->YSize.Kind = LayoutSize::Self;
    layout->YSize.AbsoluteOffset = height / scale;
    descriptor->SetLayoutDescriptor(layout);
    RCPtr<LControl> made;
    LControl::Create<LTextBox>(made, RCPtr<LControl>(this), descriptor, GetRootWindow());
    const RCPtr<LTextBox> row(made);
    if (!row) break;
    AdoptRow(row);
  }
  while (static_cast<LONG>(m_rows.GetCount()) > count) DropLastRow();
  // Marks the rows for a refill on the next timer.
  m_dirty = true;
}

void LFiFoTextPanel::AdoptRow(const RCPtr<LTextBox>& row) {
  // Each row shares the panel's menu and sends menu picks to the panel. Rows are left out of hit
  // testing, so the panel gets the mouse and finds the row itself in GetRowAtMouse.
  row->SetReadOnly(true);
  row->SetContextMenuDescriptor(GetContextMenuDescriptor());
  row->SetMenuNotificationReceiver(RCPtr<LNotificationReceiver>(this));
  // Balanced by RemoveInternalRefs in DropLastRow and in CheckUnique.
  AddInternalRefs();
  row->SetExcludedFromHitTest(true);
  m_rows.AddItem(row);
}

void LFiFoTextPanel::DropLastRow() {
  RCPtr<LTextBox> row;
  m_rows.RemoveLastItem(row);
  RemoveInternalRefs();
  // The receiver is cleared before Destroy so the dying row sends nothing more to the panel.
  row->SetMenuNotificationReceiver(nullptr);
  row->Destroy();
}

void LFiFoTextPanel::RefreshRows() {
  if (s_refreshing) return;
  s_refreshing = true;
  struct Guard {
    // Resets the flag on every return, including the early return when there are no rows.
    ~Guard() { s_refreshing = false; }
  } guard;
  const RCPtr<LControl> keepAlive(this);
  const LONG count = GetCount();
  const LONG rows = static_cast<LONG>(m_rows.GetCount());
  if (rows == 0) return;
  const RCPtr<LTextBox> first = m_rows.GetAt(0);
  const double oldExtent = GetClientExtent().y;
  LONG toFill = rows;
  // With fewer lines than rows, every row is emptied, the extent shrinks to the visible height,
  // and only count rows are filled.
  if (count < rows) {
    for (LONG index = 0; index < rows; ++index) EmptyRow(*m_rows.GetAt(static_cast<ULONG>(index)));
    SetClientExtent({GetClientExtent().x, GetClientSize().height});
    toFill = count;
  } else {
    const bool barShown = IsScrollBarShown(1);
    SetClientExtent({first->GetSize().x, count * first->GetSize().y});
    // Set a second time when the first call made the vertical bar appear.
    if (!barShown && IsScrollBarShown(1)) SetClientExtent({first->GetSize().x, count * first->GetSize().y});
  }
  const double height = first->GetSize().y;
  const RCPtr<LScrollbar>& bar = GetScrollBar(1);
  const bool barAtEnd = bar && bar->GetNormalizedValue() >= 1.0;
  if (GetClientExtent().y != oldExtent && (m_followNewest || barAtEnd)) {
    // Keeps the newest line in view after growth when following new lines or already at the end.
    // Example: 50 lines, 10 rows and a height of 20 give an offset of 820.
    SetScrollOffset({GetScrollOffset().x, height * std::max<LONG>(0, count - rows + 1)});
  }
  const LONG firstVisible = height > 0.0 ? static_cast<LONG>(std::lround(GetScrollOffset().y / height)) : 0;
  // The lines newer than those shown. Example: 50 lines, 10 rows and 20 rows scrolled give a skip
  // of 20, so filling starts 21 slots back from head.
  const LONG skip = std::max<LONG>(0, count - rows - firstVisible);
  LONG slot = Wrap(m_head - skip - 1, GetCapacity());
  // Filling starts at the lowest filled row with the newest line. With 3 lines and 10 rows, rows
  // 7, 8 and 9 get the newest to the oldest, so the lines sit at the top, oldest first.
  LONG row = rows - toFill;
  // At the end of the scroll the bottom row stays blank and filling starts one row up, which is
  // why OnLeftDown ignores clicks on that row.
  if (IsScrolledToEnd() && count > toFill) {
    EmptyRow(*first);
    row = 1;
    --toFill;
  }
  for (LONG filled = 0; filled < toFill && row < rows; ++filled, ++row) {
    FillRow(*m_rows.GetAt(static_cast<ULONG>(row)), slot);
    slot = Wrap(slot - 1, GetCapacity());
  }
}

void LFiFoTextPanel::FillRow(LTextBox& row, LONG slot) {
  const ConstRCPtr<LTaggableObject>& item = m_items->GetAt(static_cast<ULONG>(slot));
  row.SetText(item ? item->ToString() : String());
  const RCPtr<LHolder<LONG>> tag(new LHolder<LONG>());
  tag->GetValue() = slot;
  // The tag carries the slot even when the slot is empty, so clicks and highlights map back to the
  // ring.
  row.SetTag(ConstRCPtr<LRefCountedObject>(tag));
}

void LFiFoTextPanel::EmptyRow(LTextBox& row) {
  row.SetText(String());
  row.SetTag(nullptr);
}

LONG LFiFoTextPanel::GetRowSlot(const LTextBox& row) {
  const auto* holder = dynamic_cast<const LHolder<LONG>*>(row.GetTag().Get());
  // Returns -1 for emptied rows, whose tag is null.
  return holder != nullptr ? holder->GetValue() : -1;
}

LONG LFiFoTextPanel::GetRowHeight() const {
  return m_rows.GetCount() > 0 ? static_cast<LONG>(m_rows.GetAt(0)->GetSize().y) : 0;
}

void LFiFoTextPanel::ScrollToRow(LONG index, bool vertical) {
  const PointT<double> offset = GetScrollOffset();
  if (vertical) {
    // Vertical steps are whole rows. Horizontal steps use the scroll bar thickness as the unit.
    SetScrollOffset({offset.x, static_cast<double>(index) * GetRowHeight()});
    return;
  }
  SetScrollOffset({static_cast<double>(index) * GetScrollBarThickness().x, offset.y});
}

RCPtr<LTextBox> LFiFoTextPanel::GetRowAtMouse(PointT<LONG> point) {
  // The point is in the visible area, the rows' positions in the scrolled content.
  const PointT<double> probe{static_cast<double>(RowProbeX), static_cast<double>(point.y)};
  for (ULONG index = 0; index < m_rows.GetCount(); ++index) {
    const RCPtr<LTextBox>& row = m_rows.GetAt(index);
    const PointT<double> at{row->GetPosition().x - GetScrollOffset().x, row->GetPosition().y - GetScrollOffset().y};
    const PointT<double> size = row->GetSize();
    if (probe.x >= at.x && probe.x < at.x + size.x && probe.y >= at.y && probe.y < at.y + size.y) return row;
  }
  return nullptr;
}

// --- The control ---

void LFiFoTextPanel::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                         const ConstNotificationRCPtr& notification) {
  // Handlers run through the table built in Initialize.
  ReceiveThroughClassTable(m_fifoHandlers, IsInitialized(), distributor, notification);
}

QVRESULT LFiFoTextPanel::UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) {
  // Removes the name from the handler table as well as from the base.
  if (m_fifoHandlers) m_fifoHandlers->UnregisterForNotification(distributor.Get(), name);
  return LPanel::UnregisterForNotification(distributor, name);
}

QVRESULT LFiFoTextPanel::Initialize() {
  const QVRESULT result = LPanel::Initialize();
  if (result < 0) return result;
  // An allocation failure raises a runtime error instead of leaving the panel without handlers.
  m_fifoHandlers = RCPtr<FiFoHandlers>(new (std::nothrow) FiFoHandlers(this));
  if (!m_fifoHandlers) {
    ThrowRuntimeError(QV_FAILURE_TEXT(
        "Runtime Error : Null Pointer : Failed to create notification handler : Qv::LFiFoTextPanel::Initialize"));
  }
  const RCPtr<LMenuDescriptor> menu(new LMenuDescriptor());
  for (const MenuEntry& entry : ContextMenuEntries) {
    if (entry.notification == nullptr) {
      menu->InsertSeparator(menu->GetItemCount());
      continue;
    }
    menu->InsertItem(menu->GetItemCount(), entry.label, entry.notification, true, false);
    QV_THROW_IF_FAILED(m_fifoHandlers->RegisterForNotificationByName(&LFiFoTextPanel::OnMenuItem, entry.notification),
                       "Qv::LFiFoTextPanel::Initialize");
  }
  SetContextMenuDescriptor(menu);
  // The step size is 0 until InitTextControls sets it to the row height.
  SetVerticalStepMode(1, 0);
  m_followNewest = true;
  m_dirty = false;
  // In milliseconds. Refresh after 100 ms without appends, or 250 ms after the last refresh; with
  // a line every 50 ms, the rows still refresh every 250 ms.
  m_quietDelay = 100;
  m_longestDelay = 250;
  EnableIdle();
  return result;
}

void LFiFoTextPanel::InitTextControls() {
  // Idle calls this again and again; once rows exist, it only shares the panel's menu with them
  // again.
  if (m_rows.GetCount() > 0) {
    // The rows rebuilt their own edit menus on the new window.
    for (ULONG index = 0; index < m_rows.GetCount(); ++index) {
      m_rows.GetAt(index)->SetContextMenuDescriptor(GetContextMenuDescriptor());
    }
    return;
  }
  const RCPtr<LTextBox> row(GetChild(RowTemplateName));
  if (!row) {
    ThrowRuntimeError(QV_FAILURE_TEXT(
        "Runtime Error : Null Pointer : Can not find child textBox : Qv::LFiFoTextPanel::InitTextControls"));
  }
  SetVerticalStepMode(1, static_cast<LONG>(row->GetSize().y));
  AdoptRow(row);
  UpdateScrollBars();
  LayoutRows();
}

NHRESULT LFiFoTextPanel::OnMenuItem(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr& notification) {
  const String name = LNotification::GetName(notification);
  if (name == NID_CLEAR_FIFO_PANEL_REQ) {
    Clear();
  } else if (name == NID_CLEAR_SELECTION_FIFO_PANEL_REQ) {
    ClearSelection();
  } else if (name == NID_SELECT_ALL_FIFO_PANEL_REQ) {
    SelectAll();
  } else if (name == NID_COPY_SELECTION_FIFO_PANEL_REQ) {
    CopySelection();
  }
  // Returns 1 for every name, whether or not it matched.
  return 1;
}

void LFiFoTextPanel::CheckClientAreaChanged() {
  LPanel::CheckClientAreaChanged();
  // The number of rows depends on the client area, so the rows are laid out again whenever it
  // changes.
  LayoutRows();
}

void LFiFoTextPanel::ScrollContents(PointT<double> oldOffset, PointT<double> newOffset) {
  LPanel::ScrollContents(oldOffset, newOffset);
  m_dirty = true;
  // The rows show different lines after a scroll, so they are marked for a refill and redrawn.
  InvalidateAll();
}

bool LFiFoTextPanel::CanPerformEdit(LONG kind) const { return kind == LClipboard::EditCopy; }

QVRESULT LFiFoTextPanel::PerformEdit(LONG kind) {
  // Only copy is handled; other kinds return 1 and do nothing.
  if (kind != LClipboard::EditCopy) return 1;
  return CopySelection();
}

void LFiFoTextPanel::OnConditionsChanged(const ConstRCPtr<LConditionsParam>&) {}

void LFiFoTextPanel::OnIdle() {
  const RCPtr<LControl> keepAlive(this);
  LPanel::OnIdle();
  if (GetRootWindow()) InitTextControls();
}

void LFiFoTextPanel::OnLeftDown(const ConstRCPtr<LMouseButtonParam>& param) {
  if (!param) return;
  const RCPtr<LControl> keepAlive(this);
  // A plain click clears the selection; a click with modifiers keeps it until the check below.
  if (param->Modifiers == 0) ClearSelection();
  const RCPtr<LTextBox> row = GetRowAtMouse(param->Point);
  if (!row) return;
  // At the end of the scroll the bottom row is blank padding, not a line.
  if (row.Get() == m_rows.GetAt(0).Get() && IsScrolledToEnd()) return;
  const LONG slot = GetRowSlot(*row);
  if (slot < 0) return;
  m_anchorLine = slot;
  // Ctrl-click adds to the selection; any other modifier replaces it.
  if (param->Modifiers != KeyModifierCtrl) m_selection.RemoveAll();
  SelectLine(slot);
  InvalidateAll();
}

void LFiFoTextPanel::OnLeftUp(const ConstRCPtr<LMouseButtonParam>&) {
  // Releasing the button ends the drag and auto-scroll, and marks the rows for a refill.
  m_anchorLine = -1;
  m_autoScrollDirection = ScrollNone;
  m_autoScrollStopwatch.Stop();
  m_dirty = true;
}

void LFiFoTextPanel::OnMouseMoveHook(const ConstRCPtr<LPointWithModifiersParam>& param) {
  if (!param || (GetConditions() & Conditions::LeftDragging) == 0) return;
  // Only plain or shift left-drags extend the selection.
  if (param->Modifiers != 0 && param->Modifiers != KeyModifierShift) return;
  const RCPtr<LControl> keepAlive(this);
  const RCPtr<LTextBox> row = GetRowAtMouse(param->Point);
  if (!row) {
    // Outside the rows, scrolls toward where the drag has moved from the anchor: down if the
    // current line is past it.
    m_autoScrollDirection = m_anchorLine < m_currentLine ? ScrollDown : ScrollUp;
    m_autoScrollStopwatch.Start();
    return;
  }
  m_autoScrollDirection = ScrollNone;
  const LONG slot = GetRowSlot(*row);
  if (slot >= 0) {
    if (param->Modifiers == 0) m_selection.RemoveAll();
    // The range runs over slot numbers, from the anchor to the slot under the mouse.
    if (m_anchorLine >= 0) SelectRange(m_anchorLine, slot);
    m_currentLine = slot;
  }
  InvalidateAll();
}

void LFiFoTextPanel::OnTimer() {
  const RCPtr<LControl> keepAlive(this);
  const DWORD now = Now();
  bool refreshed = false;
  // DWORD subtraction wraps, so the differences stay correct when the millisecond count wraps.
  if (m_dirty && (now - m_lastChange >= m_quietDelay || now - m_lastRefresh >= m_longestDelay)) {
    m_dirty = false;
    m_lastRefresh = now;
    RefreshRows();
    refreshed = true;
  }
  if (m_autoScrollDirection != ScrollNone && m_rows.GetCount() > 0 &&
      m_autoScrollStopwatch.GetElapsedMicroseconds() > AutoScrollStepMicroseconds) {
    // Steps from the slot in the top row, the last in m_rows. A negative target is skipped, but
    // the stopwatch still restarts.
    const LONG top = GetRowSlot(*m_rows.GetAt(m_rows.GetCount() - 1));
    if (top >= 0) {
      const LONG target = top + (m_autoScrollDirection == ScrollDown ? 1 : -1);
      if (target >= 0) ScrollToRow(target, true);
      m_autoScrollStopwatch.Start();
    }
  }
  if (!refreshed) return;
  Array<Callback> callbacks;
  // Swapped out first, so callbacks that queue more wait for the next refresh instead of running
  // in this loop.
  std::swap(callbacks, m_afterRefresh);
  for (ULONG index = 0; index < callbacks.GetCount(); ++index) callbacks.GetAt(index)();
}

QVRESULT LFiFoTextPanel::DrawContents(const RCPtr<LRenderer>& renderer) {
  if (!renderer) return 0;
  // Row positions are in content space; subtracting the scroll places each highlight where the row
  // shows.
  const double scroll = GetScrollOffset().y;
  for (ULONG index = 0; index < m_rows.GetCount(); ++index) {
    const LTextBox& row = *m_rows.GetAt(index);
    const LONG slot = GetRowSlot(row);
    bool selected = false;
    if (slot >= 0) FindSlot(m_selection, static_cast<ULONG>(slot), selected);
    if (!selected) continue;
    const RectT<LONG> rect{RoundToInt32(row.GetPosition().x), RoundToInt32(row.GetPosition().y - scroll),
                           RoundToInt32(row.GetSize().x), RoundToInt32(row.GetSize().y)};
    renderer->FillRect(rect, RGBAColor(SelectionColor), true);
  }
  return 0;
}

QVRESULT LFiFoTextPanel::CheckUnique() {
  // Releases the rows and the references AdoptRow took before the base check, without destroying
  // the rows.
  while (m_rows.GetCount() > 0) {
    RCPtr<LTextBox> row;
    m_rows.RemoveLastItem(row);
    row->SetMenuNotificationReceiver(nullptr);
    RemoveInternalRefs();
  }
  return LPanel::CheckUnique();
}

DWORD LFiFoTextPanel::Now() const {
  const LFrameworkApp* app = GetFrameworkApp();
  // Falls back to 0 when there is no framework app.
  return app != nullptr ? app->GetTimeMilliseconds() : 0;
}

}  // namespace Qv
