// The list's rows: made from the template or taken from numbered children, bound to records from
// the top item down, stepped by whole rows when the view scrolls, and the sizes that follow the
// items (content extent, widest item, drop-down height).
#include "Device/QvFramework/Controls/Lists/ListBox.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Base/WideString.h"

#include <algorithm>
#include <cmath>

namespace Qv {

namespace {

// Name of the template child; Initialize and CreateChild both match it, and its descriptor is all
// that remains of it once the rows are measured.
constexpr WCHAR TemplateName[] = u"templateItem";
// "item" of the numbered rows' names "item1", "item2" ...
constexpr ULONG NumberedRowPrefixLength = 4;
// Extents closer than this count as unchanged.
constexpr double ExtentTolerance = 0x5p-51;

// Converts one coordinate to whole pixels through ToIntPoint, keeping only x; SetClientWidth and
// FitHeightToContent give placements whole sizes through it.
LONG RoundHalfAway(double value) { return ToIntPoint({value, 0}).x; }

}  // namespace

// --- Creation ---

QVRESULT LListBox::Initialize() {
  // The list handlers are made before the result is checked, so they exist even when base
  // initialization fails.
  const QVRESULT result = LScrollView::Initialize();
  if (!m_listHandlers) m_listHandlers = RCPtr<ListHandlers>(new ListHandlers(this));
  if (result < 0) return result;
  // Keeps this list referenced until the method returns, whatever the calls below do to its other
  // owners.
  const RCPtr<LControl> keepAlive(this);
  SetAutoClientExtent(0, 0, 0);
  // With a template child, the child is only measured and then destroyed; later rows come from
  // m_templateDescriptor through AddRow.
  const RCPtr<LControl> templateRow = GetChild(TemplateName);
  if (templateRow) {
    m_templateDescriptor = templateRow->GetDescriptor();
    // Known before the first row is made: a table puts its editable columns into focus navigation.
    const auto* item = dynamic_cast<const LListBoxItem*>(templateRow.Get());
    m_editableRows = item != nullptr && item->HasEditor();
    ApplyItemTemplate(templateRow);
    templateRow->Destroy();
    // Mode 1 scrolls by whole rows of m_rowHeight; mode 0 is chosen when the measured row gives no
    // step.
    SetVerticalStepMode(HasRowStep() ? 1 : 0, m_rowHeight);
    UpdateScrollBars();
    if (GetStringTable()) LoadItemsFromStringTable(GetStringTable());
    return result;
  }
  // Without a template, children "item1", "item2" ... become fixed rows, each with a text record
  // of its own. The loop stops at the first missing number or non-row child, so "item1" and
  // "item3" give one row. Only "item1" is measured.
  for (LONG number = 1;; ++number) {
    const RCPtr<LControl>& child = GetChild(String::Format(u"item%d", number));
    const RCPtr<LListBoxItem> row(dynamic_cast<LListBoxItem*>(child.Get()));
    if (!row) break;
    if (number == 1) ApplyItemTemplate(row);
    // m_rowTable maps a row number to the row's child index in insertion order.
    m_rowTable.AddItem(static_cast<ULONG>(GetChildren().IndexOf(row.Get(), InsertionOrder)));
    const ULONG index = GetItemCount();
    // The record is appended at index GetItemCount(), so record n sits at row n while the top item
    // is 0.
    if (InsertItemRecord(index) < 0) break;
    GetItemRecord(index).item = MakeTextItem(row->GetText());
    row->SetDropDownMode(m_dropDown);
    ConnectRow(row);
  }
  // Records are bound from item 0, and a drop-down list then takes the height of all its items.
  if (GetRowCount() > 0) {
    RebindRows(0);
    if (m_dropDown) FitHeightToContent(GetContentHeight());
    UpdateClientExtent();
  }
  return result;
}

// Lifts the horizontal minimum limit, measures the row's base width and row height, restores the
// limit, then puts back the described width. A drop-down list is then sized to its items: with
// rows of 20, no items gives 20 and 5 items give 100.
QVRESULT LListBox::ApplyItemTemplate(const RCPtr<LControl>& row) {
  if (!row) return E_INVALIDARG;
  const RCPtr<LControl> keepAlive(this);
  const double width = GetSize().x;
  LayoutSizeLimit minimum;
  LayoutSizeLimit maximum;
  const bool hasLimits = GetSizeLimits(0, minimum, maximum) >= 0;
  const double notedMinimum = minimum.AbsoluteOffset;
  if (hasLimits) {
    minimum.AbsoluteOffset = 0.0;
    SetSizeLimits(0, minimum, maximum);
  }
  SetClientWidth(width - GetClientRect(-1).width);
  auto* item = dynamic_cast<LListBoxItem*>(row.Get());
  // MeasureRow is given m_baseWidth and m_rowHeight, which GetItemWidth, GetContentHeight and the
  // scrolling code read later.
  if (item != nullptr) item->MeasureRow(m_baseWidth, m_rowHeight);
  if (hasLimits) {
    // A minimum of 0 means the skin set none; an expanding template then keeps at least the width
    // the list had before measuring.
    if (TemplateExpands() && notedMinimum == 0.0) minimum.AbsoluteOffset = width;
    SetSizeLimits(0, minimum, maximum);
  }
  const ConstRCPtr<LControlDescriptor>& own = GetDescriptor();
  LayoutPosition position;
  LayoutSize size;
  // The X size from the list's own descriptor replaces the width set above, its absolute part
  // scaled: 100 at a scale factor of 1.5 gives 150.
  if (own && own->GetLayoutDescriptor() && GetPlacement(0, position, size) >= 0) {
    const LayoutSize& described = own->GetLayoutDescriptor()->XSize;
    size.Kind = described.Kind;
    size.ReferenceName = described.ReferenceName;
    size.RelativeOffset = described.RelativeOffset;
    size.AbsoluteOffset = described.AbsoluteOffset * GetScaleFactor();
    SetPlacement(0, position, size);
  }
  if (m_dropDown) FitHeightToContent(static_cast<double>(m_rowHeight) * std::max<ULONG>(1, GetItemCount()));
  // FillVisibleArea and Rescale both wait for this flag.
  m_templateApplied = true;
  return 0;
}

// With a control, registers a numbered row in m_rowTable; without one, takes the descriptor as the
// row template.
QVRESULT LListBox::CreateChild(const RCPtr<LControl>& control, const ConstRCPtr<LControlDescriptor>& descriptor) {
  const RCPtr<LControl> keepAlive(this);
  if (control) {
    // A control without descriptor is accepted without base creation.
    if (!descriptor) return 0;
    const QVRESULT result = LScrollView::CreateChild(control, descriptor);
    if (dynamic_cast<LListBoxItem*>(control.Get()) == nullptr || result < 0) return result;
    // The number follows the first four characters, and _wtoi gives 0 for none: "item3" gives 3,
    // while "ItemControl2" reads "Control2", gives 0 and is not registered.
    const LONG number = _wtoi(control->GetName().SubstringFrom(NumberedRowPrefixLength).GetCString());
    const LONG index = GetChildren().IndexOf(control.Get(), InsertionOrder);
    // A skin's row name is only trusted within the table: "item0", a name without number or one
    // past a gap has no place in it.
    if (index < 0 || number < 1 || number > static_cast<LONG>(m_rowTable.GetCount()) + 1) return result;
    // The next number appends; a number already in the table points that row at the new child.
    // With two rows, "item2" replaces slot 1 and "item4" is ignored.
    if (number == static_cast<LONG>(m_rowTable.GetCount()) + 1) {
      m_rowTable.AddItem(static_cast<ULONG>(index));
    } else {
      m_rowTable.GetAt(static_cast<ULONG>(number - 1)) = static_cast<ULONG>(index);
    }
    return result;
  }
  // Only a descriptor named as the template is accepted; its row is made only to be measured and
  // is destroyed again.
  if (!descriptor || !(descriptor->GetName() == TemplateName)) return E_FAIL;
  m_templateDescriptor = descriptor;
  const RCPtr<LControlFactory> factory = GetControlFactory();
  const RCPtr<LControl> row = factory ? factory->CreateControl(descriptor, RCPtr<LControl>(this)) : nullptr;
  if (!row) return E_FAIL;
  const auto* item = dynamic_cast<const LListBoxItem*>(row.Get());
  m_editableRows = item != nullptr && item->HasEditor();
  ApplyItemTemplate(row);
  row->Destroy();
  return 0;
}

// m_applyingDescriptor holds FillVisibleArea off while the base applies the descriptor; the
// template is cleared so it counts only if the new descriptor supplies it again. Rows are then
// filled once and rebound.
QVRESULT LListBox::ApplyDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor) {
  const RCPtr<LControl> keepAlive(this);
  m_applyingDescriptor = true;
  m_templateDescriptor = nullptr;
  const QVRESULT result = LScrollView::ApplyDescriptor(descriptor);
  m_applyingDescriptor = false;
  if (!m_addingRows && m_templateApplied && m_templateDescriptor) FillVisibleArea();
  RebindRows(m_topItem);
  if (IsInitialized()) RecomputeWidestItem();
  return result;
}

// Makes one row from the template, docked under the last row (relative 1.0 of the named row puts
// its top at that row's bottom) or at the client top. It is named by its number from 1 and bound
// to the item that falls on it.
QVRESULT LListBox::AddRow() {
  if (!m_templateDescriptor) return E_FAIL;
  const RCPtr<LControl> keepAlive(this);
  const RCPtr<LLayoutDescriptor> layout(new LLayoutDescriptor(
      m_templateDescriptor->GetLayoutDescriptor() ? *m_templateDescriptor->GetLayoutDescriptor() : LLayoutDescriptor()));
  LayoutPosition& y = layout->YPosition;
  const RCPtr<LListBoxItem> last = GetRowCount() > 0 ? GetRow(GetRowCount() - 1) : nullptr;
  if (last) {
    y.ReferenceKind = LayoutPosition::Named;
    y.ReferenceName = last->GetName();
    y.RelativeOffset = 1.0f;
  } else {
    y.ReferenceKind = LayoutPosition::Client;
    y.RelativeOffset = 0.0f;
  }
  y.Anchor = 0.0f;
  y.AbsoluteOffset = 0.0;
  // Rows stay where they are while the view scrolls: scrolling rebinds records instead.
  y.Docked = true;
  const String name = String::Format(u"ItemControl%d", static_cast<int>(GetRowCount() + 1));
  const RCPtr<LControlFactory> factory = GetControlFactory();
  if (!factory) return E_FAIL;
  const RCPtr<LControl> control =
      factory->CreateControl(LControlFactory::CreateDescriptorFromTemplate(m_templateDescriptor, layout, name),
                             RCPtr<LControl>(this));
  const RCPtr<LListBoxItem> row(dynamic_cast<LListBoxItem*>(control.Get()));
  const LONG index = row ? GetChildren().IndexOf(row.Get(), InsertionOrder) : -1;
  if (index < 0) return E_FAIL;
  // m_editableRows follows the latest row made.
  m_editableRows = row->HasEditor();
  ConnectRow(row);
  row->SetDropDownMode(m_dropDown);
  row->SetUseParentToolTip(true);
  m_rowTable.AddItem(static_cast<ULONG>(index));
  LONG shown = -1;
  // GetRowCount already counts the new row, so m_topItem + count - 1 is the item the new row shows
  // when no items are hidden.
  BindItemToRow(m_topItem + static_cast<LONG>(GetRowCount()) - 1, shown);
  // Sent after binding, so listeners get a row that already shows its record.
  Emit(NID_ITEM_CONTROL_CREATED, row);
  return 0;
}

// A row number past the table, a stale child index or a child that is no row all give null.
RCPtr<LListBoxItem> LListBox::GetRow(ULONG row) const {
  if (row >= m_rowTable.GetCount()) return nullptr;
  const ULONG index = m_rowTable.GetAt(row);
  if (index >= GetChildren().Count()) return nullptr;
  return RCPtr<LListBoxItem>(dynamic_cast<LListBoxItem*>(GetChildren().GetAt(index, InsertionOrder).Get()));
}

// When a row child goes, table entries above its index move down one and the table loses its last
// entry.
void LListBox::OnChildRemoved(LControl* child, LONG index) {
  if (dynamic_cast<LListBoxItem*>(child) != nullptr && m_rowTable.GetCount() > 0) {
    for (ULONG row = 0; row < m_rowTable.GetCount(); ++row) {
      if (static_cast<LONG>(m_rowTable.GetAt(row)) > index) --m_rowTable.GetAt(row);
    }
    m_rowTable.SetCount(m_rowTable.GetCount() - 1);
  }
  LScrollView::OnChildRemoved(child, index);
}

// --- Rows and records ---

LListBox::RectD LListBox::GetListClientArea() const {
  // Without a look, the whole control is the client area.
  const ConstRCPtr<LLook>& look = GetLook(-1);
  return look ? GetClientRect(-1) : RectD{0, 0, GetSize().x, GetSize().y};
}

// The bottom in the rows' own coordinates; 0 when the row is missing.
double LListBox::GetRowBottom(ULONG row) const {
  const RCPtr<LListBoxItem> control = GetRow(row);
  return control ? control->GetPosition().y + control->GetSize().y : 0.0;
}

// Adds template rows until the last row's bottom reaches the bottom of the scrolled client area;
// rows are never removed here. The flags stop re-entry, as AddRow moves children. Client height
// 100 at offset 0 with rows of 30 gives bottoms 30, 60, 90, 120: four rows.
QVRESULT LListBox::FillVisibleArea() {
  if (m_addingRows || m_applyingDescriptor) return 0;
  if (!m_templateApplied || !m_templateDescriptor) return 1;
  const RCPtr<LControl> keepAlive(this);
  m_addingRows = true;
  const RectD client = GetListClientArea();
  const double needed = client.y + client.height + GetScrollOffset().y;
  double bottom = GetRowCount() > 0 ? GetRowBottom(GetRowCount() - 1) : 0.0;
  while (needed > bottom) {
    if (AddRow() < 0) break;
    const double newBottom = GetRowBottom(GetRowCount() - 1);
    // Rows of no height never cover the area.
    if (!(newBottom > bottom)) break;
    bottom = newBottom;
  }
  m_addingRows = false;
  return 0;
}


// The first item at or after index (before it when backward) that isn't hidden; -1 when the walk
// leaves the list.
LONG LListBox::FindShownItem(LONG index, bool backward) const {
  const LONG count = static_cast<LONG>(GetItemCount());
  for (LONG at = index; at >= 0 && at < count; at += backward ? -1 : 1) {
    if (!GetItemRecord(static_cast<ULONG>(at)).hidden) return at;
  }
  return -1;
}

// Counts shown items below index. Items 0 to 4 with item 1 hidden give 2 for index 3.
LONG LListBox::CountShownBefore(LONG index) const {
  if (!HasHiddenItems()) return std::clamp<LONG>(index, 0, static_cast<LONG>(GetItemCount()));
  LONG shown = 0;
  for (LONG at = 0; at < index && at < static_cast<LONG>(GetItemCount()); ++at) {
    if (!GetItemRecord(static_cast<ULONG>(at)).hidden) ++shown;
  }
  return shown;
}

// Moves count shown items from `from`, which itself isn't counted; -1 when either end is passed.
// With item 2 hidden, from 1 by 2 gives 4. The fast path adds in 64 bits so the sum can't
// overflow.
LONG LListBox::StepShownItems(LONG from, LONG count) const {
  if (!HasHiddenItems()) {
    const LONGLONG at = static_cast<LONGLONG>(from) + count;
    return at < 0 || at >= static_cast<LONGLONG>(GetItemCount()) ? -1 : static_cast<LONG>(at);
  }
  LONG at = from;
  const LONG step = count < 0 ? -1 : 1;
  for (LONG left = std::abs(count); left > 0;) {
    at += step;
    if (at < 0 || at >= static_cast<LONG>(GetItemCount())) return -1;
    if (!GetItemRecord(static_cast<ULONG>(at)).hidden) --left;
  }
  return at;
}

// Rows past the last shown item get an empty record, then the items from max(from, top) down to
// the item on the last row in use are bound. With 10 items, top 7 and 5 rows: rows 3 and 4 are
// cleared and items 7 to 9 bound.
QVRESULT LListBox::RebindRows(LONG from) {
  const ULONG rows = GetRowCount();
  if (rows == 0) return 1;
  const RCPtr<LControl> keepAlive(this);
  const LONG count = static_cast<LONG>(GetItemCount());
  LONG lastInUse = -1;
  if (m_topItem < count) {
    LONG shownFromTop = count - m_topItem;
    if (HasHiddenItems()) shownFromTop = CountShownBefore(count) - CountShownBefore(m_topItem);
    lastInUse = std::min<LONG>(shownFromTop - 1, static_cast<LONG>(rows) - 1);
  }
  for (LONG row = lastInUse + 1; row < static_cast<LONG>(rows); ++row) {
    const RCPtr<LListBoxItem> control = GetRow(static_cast<ULONG>(row));
    if (control) control->SetRecord(ListItemRecord(), true);
  }
  if (lastInUse < 0) return 0;
  const LONG last = GetItemOfRow(GetRow(static_cast<ULONG>(lastInUse)).Get());
  QVRESULT result = 0;
  for (LONG index = std::max(from, m_topItem); index <= last; ++index) {
    LONG row = -1;
    result = BindItemToRow(index, row);
    // Hidden items return 1 and are passed over; only a failure stops the loop.
    if (result < 0) break;
  }
  return result;
}

// row gets the item's row number, or -1 when the item lies above the top, is hidden or falls below
// the last row (result 1). An index past the end maps to index - top, and such a row is disabled
// and keeps its record.
QVRESULT LListBox::BindItemToRow(LONG index, LONG& row) {
  row = -1;
  const LONG count = static_cast<LONG>(GetItemCount());
  if (index < m_topItem) return 1;
  if (index < count && GetItemRecord(static_cast<ULONG>(index)).hidden) return 1;
  const LONG rowNumber = index < count ? CountShownBefore(index) - CountShownBefore(m_topItem) : index - m_topItem;
  if (rowNumber >= static_cast<LONG>(GetRowCount())) return 1;
  row = rowNumber;
  const RCPtr<LListBoxItem> control = GetRow(static_cast<ULONG>(rowNumber));
  if (!control) return 0;
  if (index < count) control->SetRecord(GetItemRecord(static_cast<ULONG>(index)), !m_rowRedrawSuppressed);
  if (index >= count) control->SetEnabled(false);
  return 0;
}

// -1 for an item above the top, past the end, hidden, or below the last row.
LONG LListBox::GetRowOfItem(LONG index) const {
  if (index < m_topItem || index >= static_cast<LONG>(GetItemCount())) return -1;
  if (GetItemRecord(static_cast<ULONG>(index)).hidden) return -1;
  const LONG row = CountShownBefore(index) - CountShownBefore(m_topItem);
  return row < static_cast<LONG>(GetRowCount()) ? row : -1;
}

// Finds the row by a linear search. Without hidden items it shows top + number; otherwise the
// number of shown items stepped from the first shown item at the top.
LONG LListBox::GetItemOfRow(const LControl* row) const {
  if (row == nullptr) return -1;
  for (ULONG number = 0; number < GetRowCount(); ++number) {
    if (GetRow(number).Get() != row) continue;
    if (!HasHiddenItems()) return m_topItem + static_cast<LONG>(number);
    const LONG first = FindShownItem(m_topItem, false);
    if (first < 0) return m_topItem + static_cast<LONG>(number);
    const LONG item = StepShownItems(first, static_cast<LONG>(number));
    // Past the last shown item the rows count on beyond the end.
    return item >= 0 ? item : static_cast<LONG>(GetItemCount()) + static_cast<LONG>(number);
  }
  return -1;
}

// --- Measures ---

LONG LListBox::GetItemWidth(ULONG index) const {
  if (index >= GetItemCount() || GetRowCount() == 0) return 0;
  const RCPtr<LListBoxItem> first = GetRow(0);
  LFrameworkApp* app = GetFrameworkApp();
  const RCPtr<LMeasurementRenderer> renderer = app ? app->GetMeasurementRenderer() : nullptr;
  const String text = GetItemRecord(index).item ? GetItemRecord(index).item->ToString() : String();
  double textWidth = 0.0;
  if (renderer && first && first->GetFont() && !text.IsEmpty()) {
    textWidth = renderer->MeasureText(text, first->GetFont(), 0, text.GetLength()).width;
  }
  return m_baseWidth + static_cast<LONG>(std::floor(textWidth + 0.5));
}

// Shown items times row height: 8 items with 2 hidden and rows of 20 give 120.
double LListBox::GetContentHeight() const {
  return static_cast<double>(CountShownBefore(static_cast<LONG>(GetItemCount()))) * m_rowHeight;
}

// Counts rows from the first whose bottom lies within the scrolled client bottom; the first row
// that crosses it ends the count.
LONG LListBox::GetFullyVisibleRowCount() const {
  const RectD client = GetListClientArea();
  const double visibleBottom = client.y + client.height + GetScrollOffset().y;
  LONG rows = 0;
  while (rows < static_cast<LONG>(GetRowCount()) && GetRowBottom(static_cast<ULONG>(rows)) <= visibleBottom) ++rows;
  return rows;
}

// Non-client height plus as many whole rows as both fit into maximumHeight and are fully visible:
// rows of 20, a maximum of 130 and 4 visible rows give non-client + 80.
double LListBox::GetFittingHeight(double maximumHeight) const {
  const double nonClient = GetLook(-1) ? GetSize().y - GetClientRect(-1).height : 0.0;
  if (!HasRowStep()) return nonClient;
  const double fitting = std::floor(maximumHeight / m_rowHeight);
  return nonClient + m_rowHeight * std::min<double>(GetFullyVisibleRowCount(), fitting);
}

// Snaps the vertical size limits and height down to whole rows, never below one row; only limits
// above the non-client height are snapped. Non-client 4, rows of 20 and a limit of 90 give 4 + 20
// * 4 = 84.
QVRESULT LListBox::SnapHeightToRows() {
  // Rows of no height have no whole number to snap to.
  if (!HasRowStep()) return 1;
  const RCPtr<LControl> keepAlive(this);
  const double nonClient = GetLook(-1) ? GetSize().y - GetClientRect(-1).height : 0.0;
  const double row = m_rowHeight;
  const auto snap = [&](double height) { return std::max(nonClient + row, nonClient + row * std::floor((height - nonClient) / row)); };
  LayoutSizeLimit minimum;
  LayoutSizeLimit maximum;
  if (GetSizeLimits(1, minimum, maximum) >= 0) {
    if (minimum.AbsoluteOffset > nonClient) minimum.AbsoluteOffset = snap(minimum.AbsoluteOffset);
    if (maximum.AbsoluteOffset > nonClient) maximum.AbsoluteOffset = snap(maximum.AbsoluteOffset);
    if (minimum.AbsoluteOffset > 0 || maximum.AbsoluteOffset > 0) SetSizeLimits(1, minimum, maximum);
  }
  LayoutPosition position;
  LayoutSize size;
  const double height = GetSize().y;
  if (height > 0 && GetPlacement(1, position, size) >= 0) {
    size.Kind = LayoutSize::Self;
    size.RelativeOffset = 0.0f;
    size.AbsoluteOffset = std::max(nonClient + row, nonClient + row * std::floor(height / row));
    SetPlacement(1, position, size);
  }
  return 0;
}

// --- Scrolling ---

QVRESULT LListBox::EnsureItemVisible(LONG index) {
  const LONG count = static_cast<LONG>(GetItemCount());
  if (index < 0 || index >= count) return E_INVALIDARG;
  LONG shown = FindShownItem(index, true);
  if (shown < 0) shown = FindShownItem(index, false);
  if (shown < 0 || GetRowCount() == 0 || !HasRowStep()) return 1;
  const RCPtr<LControl> keepAlive(this);
  const LONG rows = std::max<LONG>(1, GetFullyVisibleRowCount());
  const LONG lastShownItem = FindShownItem(count - 1, true);
  const LONG lastTop = lastShownItem < 0 ? -1 : StepShownItems(lastShownItem, -(rows - 1));
  const LONG lastVisible = m_topItem < count ? StepShownItems(std::max<LONG>(0, FindShownItem(m_topItem, false)), rows - 1) : -1;
  if (m_topItem <= shown && (lastVisible < 0 || shown <= lastVisible) && lastTop >= m_topItem) return 0;
  LONG newTop = lastTop;
  if (lastTop < 0 || shown <= lastTop) {
    // An item above the view goes to the top row; one below it goes to the bottom row.
    if (shown < m_topItem) {
      newTop = shown;
    } else {
      newTop = StepShownItems(shown, -(rows - 1));
      if (newTop < 0) newTop = FindShownItem(0, false);
    }
  }
  if (newTop == m_topItem || newTop < 0) return 0;
  const bool dropDown = m_dropDown;
  m_dropDown = false;
  SetScrollOffset({GetScrollOffset().x, static_cast<double>(CountShownBefore(newTop)) * m_rowHeight});
  m_dropDown = dropDown;
  return 0;
}

void LListBox::ScrollContents(PointT<double> oldOffset, PointT<double> newOffset) {
  if (oldOffset.y != newOffset.y) {
    const RCPtr<LControl> keepAlive(this);
    LONG newTop = 0;
    // Rows of no height give no row to step to: the top item stays the first.
    if (GetItemCount() > 0 && HasRowStep()) {
      // Whole rows scrolled, cut down: offset 45 with rows of 20 gives 2, so the third shown item
      // becomes the top. Past the end, the last shown item is the top.
      const LONG rows = static_cast<LONG>(std::trunc(std::max(0.0, newOffset.y) / m_rowHeight));
      const LONG first = FindShownItem(0, false);
      newTop = first < 0 ? 0 : StepShownItems(first, rows);
      if (newTop < 0) newTop = std::max<LONG>(0, FindShownItem(static_cast<LONG>(GetItemCount()) - 1, true));
    }
    if (newTop != m_topItem) {
      m_topItem = newTop;
      RebindRows(newTop);
      const RCPtr<LRootWindow> rootWindow = GetRootWindow();
      const RCPtr<LControl> hovered = rootWindow ? rootWindow->GetHoverControl() : nullptr;
      // A hovered row of this list that now shows another item is hidden and shown again.
      if (hovered && hovered->GetParent().Get() == this && GetItemOfRow(hovered.Get()) >= 0) {
        hovered->SetVisible(false);
        hovered->SetVisible(true);
      }
    }
  }
  LScrollView::ScrollContents(oldOffset, newOffset);
}

// A changed client area may open room for rows or leave the top past lastTop; EnsureItemVisible on
// the top item pulls it back.
void LListBox::CheckClientAreaChanged() {
  LScrollView::CheckClientAreaChanged();
  const RCPtr<LControl> keepAlive(this);
  FillVisibleArea();
  if (m_topItem < static_cast<LONG>(GetItemCount())) EnsureItemVisible(m_topItem);
}

// A moved or resized row can open room below the last row.
QVRESULT LListBox::OnChildPlacementChanged(LControl* child) {
  const QVRESULT result = LScrollView::OnChildPlacementChanged(child);
  FillVisibleArea();
  return result;
}

// Turns a point in control coordinates into content coordinates by adding the scroll offset. Rows
// are searched last to first, so the later row wins where rows overlap; a row past the items gives
// -1.
LONG LListBox::HitTestItem(PointT<LONG> point) const {
  const RectD client = GetListClientArea();
  const double x = point.x - client.x;
  const double y = point.y - client.y;
  if (x < 0 || y < 0 || x >= client.width || y >= client.height) return -1;
  const double contentX = x + GetScrollOffset().x;
  const double contentY = y + GetScrollOffset().y;
  for (ULONG row = GetRowCount(); row-- > 0;) {
    const RCPtr<LListBoxItem> control = GetRow(row);
    if (!control) continue;
    const PointT<double> at = control->GetPosition();
    const PointT<double> size = control->GetSize();
    if (contentX < at.x || contentY < at.y || contentX >= at.x + size.x || contentY >= at.y + size.y) continue;
    const LONG item = GetItemOfRow(control.Get());
    return item < static_cast<LONG>(GetItemCount()) ? item : -1;
  }
  return -1;
}

// An empty rectangle for an item on no row.
LListBox::RectD LListBox::GetItemRect(ULONG index) const {
  const LONG row = GetRowOfItem(static_cast<LONG>(index));
  const RCPtr<LListBoxItem> control = row >= 0 ? GetRow(static_cast<ULONG>(row)) : nullptr;
  if (!control) return {};
  return {control->GetPosition().x, control->GetPosition().y, control->GetSize().x, control->GetSize().y};
}

// Forces the hover look on the item's row and updates its conditions at once; 1 when the item is
// on no row.
QVRESULT LListBox::SetItemHoverState(ULONG index, bool hovered) {
  const LONG row = GetRowOfItem(static_cast<LONG>(index));
  const RCPtr<LListBoxItem> control = row >= 0 ? GetRow(static_cast<ULONG>(row)) : nullptr;
  if (!control) return 1;
  control->SetHoverForced(hovered);
  control->UpdateConditions();
  return 0;
}

// 1 when the item is on no row or the look number is outside the row's looks.
QVRESULT LListBox::SetItemRowLook(ULONG index, LONG look) {
  const LONG row = GetRowOfItem(static_cast<LONG>(index));
  const RCPtr<LListBoxItem> control = row >= 0 ? GetRow(static_cast<ULONG>(row)) : nullptr;
  if (!control || look < 0 || look >= static_cast<LONG>(control->GetLookCount())) return 1;
  control->SelectLook(look);
  return 0;
}

// --- Extent and sizes ---

bool LListBox::TemplateExpands() const {
  return m_templateDescriptor && m_templateDescriptor->GetFont() &&
         m_templateDescriptor->GetFont()->XOverflow == LFontDescriptor::OverflowExpand;
}

// Skipped in bulk updates. Width comes from the widest item when the template has no layout or a
// Self width, else 0. The extent is set only when it moved past the tolerance, then each row is
// centred on the client at the extent's width.
QVRESULT LListBox::UpdateClientExtent() {
  if (m_bulkUpdate) return 1;
  const RCPtr<LControl> keepAlive(this);
  const bool widthFromItems = !m_templateDescriptor || !m_templateDescriptor->GetLayoutDescriptor() ||
                              m_templateDescriptor->GetLayoutDescriptor()->XSize.Kind == LayoutSize::Self;
  const PointT<double> extent{widthFromItems ? static_cast<double>(m_widestItem) : 0.0, GetContentHeight()};
  const PointT<double> old = GetClientExtent();
  if (std::fabs(extent.x - old.x) > ExtentTolerance || std::fabs(extent.y - old.y) > ExtentTolerance) {
    SetClientExtent(extent);
  }
  if (!widthFromItems) return 0;
  for (ULONG row = 0; row < GetRowCount(); ++row) {
    const RCPtr<LListBoxItem> control = GetRow(row);
    LayoutPosition position;
    LayoutSize size;
    if (!control || control->GetPlacement(0, position, size) < 0) continue;
    position.Anchor = 0.5f;
    position.ReferenceKind = LayoutPosition::Client;
    position.RelativeOffset = 0.5f;
    position.AbsoluteOffset = 0.0;
    size.Kind = LayoutSize::Self;
    size.RelativeOffset = 0.0f;
    size.AbsoluteOffset = extent.x;
    control->SetPlacement(0, position, size);
  }
  return 0;
}

// Measures every item, so its cost grows with the item count.
void LListBox::RecomputeWidestItem() {
  LONG widest = 0;
  for (ULONG index = 0; index < GetItemCount(); ++index) widest = std::max(widest, GetItemWidth(index));
  UpdateWidestItem(widest);
}

// 1 for an unchanged width or a bulk update; a new width refreshes the extent and, for expanding
// templates, the list's width.
QVRESULT LListBox::UpdateWidestItem(LONG width) {
  if (m_bulkUpdate || width == m_widestItem) return 1;
  m_widestItem = width;
  UpdateClientExtent();
  if (TemplateExpands()) ExpandToWidestItem();
  return 0;
}

// Client width is the widest item plus the corner's width, else the vertical bar's, else nothing:
// 150 and a bar of 16 give 166.
void LListBox::ExpandToWidestItem() {
  const RCPtr<LControl>& corner = GetCorner();
  const RCPtr<LScrollbar>& bar = GetScrollBar(1);
  const double barWidth = corner ? corner->GetSize().x : bar ? bar->GetSize().x : 0.0;
  SetClientWidth(barWidth + m_widestItem);
}

// The vertical bar showing or hiding changes the width an expanding template needs.
void LListBox::OnScrollBarVisibilityChanged(LONG axis) {
  if (axis == 1 && TemplateExpands()) ExpandToWidestItem();
}

// Outer width is the current non-client width plus the given client width: size 210, client 200
// and width 150 give 160.
void LListBox::SetClientWidth(double width) {
  LayoutPosition position;
  LayoutSize size;
  if (GetPlacement(0, position, size) < 0) return;
  size.Kind = LayoutSize::Self;
  size.RelativeOffset = 0.0f;
  size.AbsoluteOffset = RoundHalfAway(GetSize().x - GetClientRect(-1).width + width);
  SetPlacement(0, position, size);
}

// Client height is capped by the top-level control's height, but never below one row, and the
// non-client height is added back: content 500, top level 300 and non-client 4 give 304.
QVRESULT LListBox::FitHeightToContent(double height) {
  if (m_bulkUpdate) return 1;
  LayoutPosition position;
  LayoutSize size;
  if (GetPlacement(1, position, size) < 0) return E_FAIL;
  const RCPtr<LControl> top = GetTopLevelControl();
  const double limit = std::max(top ? top->GetSize().y : 0.0, static_cast<double>(m_rowHeight));
  size.Kind = LayoutSize::Self;
  size.RelativeOffset = 0.0f;
  size.AbsoluteOffset = RoundHalfAway(std::min(height, limit) + GetSize().y - GetClientRect(-1).height);
  SetPlacement(1, position, size);
  return 0;
}

// Row height and base width scale rounding up: 15 from 1 to 1.25 gives 19. A factor of 0 or less
// leaves them, and the step mode waits for the template.
void LListBox::Rescale(float oldFactor, float newFactor) {
  if (oldFactor > 0) {
    m_rowHeight = static_cast<LONG>(std::ceil(m_rowHeight * newFactor / oldFactor));
    m_baseWidth = static_cast<LONG>(std::ceil(m_baseWidth * newFactor / oldFactor));
    if (m_templateApplied) SetVerticalStepMode(HasRowStep() ? 1 : 0, m_rowHeight);
  }
  LScrollView::Rescale(oldFactor, newFactor);
}

}  // namespace Qv
