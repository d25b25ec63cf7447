// The popup menu's menu, rows, measures, hot-key texts and item states.
#include "Device/QvFramework/Controls/Lists/PopupMenu.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Text/Label.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Window/RootWindow.h"

#include <algorithm>
#include <cmath>

namespace Qv {

namespace {

// OnRowHoverChange tests this bit in both the current and the previous conditions of a row's
// notification, so the status text changes only when the bit flips, not on every conditions
// change.
constexpr ULONG HoverBit = 0x1000;
// Check-box looks of an unchecked entry, a checked one, and a checked one under the pointer.
constexpr LONG UncheckedLook = 0;
constexpr LONG CheckedLook = 7;
constexpr LONG CheckedHoverLook = 8;

// The text's width in the font by the application's measuring renderer; 0 without either.
double MeasureWidth(const LControl::String& text, const ConstRCPtr<LFont>& font) {
  LFrameworkApp* app = GetFrameworkApp();
  const RCPtr<LMeasurementRenderer> renderer = app ? app->GetMeasurementRenderer() : nullptr;
  if (!renderer || !font || text.IsEmpty()) return 0.0;
  // The whole text, from 0 to its length, is measured in one call, and only the width of the
  // result is kept.
  return renderer->MeasureText(text, font, 0, text.GetLength()).width;
}

// The first key a table binds to the name; the no-key value when it binds none.
KeyCode FirstHotKey(const LGlobalHotKeyManager* table, const WCHAR* name) {
  if (table == nullptr || !table->HasHotKey(name)) return KeyCode();
  const Array<KeyCode> keys = table->GetHotKeys(name);
  // A name the table reports as bound but with an empty key list also yields the no-key value, so
  // callers need only test the result with IsKey.
  return keys.GetCount() == 0 ? KeyCode() : keys.GetAt(0);
}

// Every lookup below treats a code with NoKeyBit set as no key and moves on to the next table.
bool IsKey(const KeyCode& key) { return (key.code & KeyCode::NoKeyBit) == 0; }

// Where AssignHotKeyTexts looks for keys, in order: a control's own table, a window's, the
// application's.
struct HotKeySources {
  RCPtr<LControl> control;
  RCPtr<LGlobalHotKeyManager> window;
  RCPtr<LGlobalHotKeyManager> application;

  // The control's table is asked first, but a no-key answer from it still falls through to the
  // window's table; the application's answer is returned as it is, so the result can be the no-key
  // value.
  KeyCode Find(const WCHAR* name) const {
    if (control && control->HasHotKey(name)) {
      const KeyCode key = control->FindHotKey(name);
      if (IsKey(key)) return key;
    }
    const KeyCode fromWindow = FirstHotKey(window.Get(), name);
    if (IsKey(fromWindow)) return fromWindow;
    return FirstHotKey(application.Get(), name);
  }
};

// Walks the descriptor tree depth first: an entry with items only passes the sources down and
// never gets a text of its own. A leaf keeps a hot-key text it already has, and a leaf without a
// notification is skipped, because the notification name is the key looked up in the tables.
void AssignTexts(const LMenuDescriptor& menu, const HotKeySources& sources) {
  for (ULONG index = 0; index < menu.GetItemCount(); ++index) {
    // Entries are written in place through the const descriptor, so callers pass the popup's own
    // menu (a clone for a root popup, the parent's shared entry for a submenu), never the caller's
    // original.
    LMenuItemDescriptor& entry = const_cast<LMenuItemDescriptor&>(*menu.GetItems().GetAt(index));
    if (entry.GetItemCount() > 0) {
      AssignTexts(entry, sources);
      continue;
    }
    if (!entry.GetHotKeyText().IsEmpty() || entry.GetNotification().IsEmpty()) continue;
    const KeyCode key = sources.Find(entry.GetNotification().GetCString());
    if (IsKey(key)) entry.SetHotKeyText(key.ToDisplayString());
  }
}

}  // namespace

LPopupMenu::~LPopupMenu() {
  // The handler table is reference counted and can outlive the popup, so it is detached from its
  // owner here rather than left pointing at it.
  if (m_menuHandlers) m_menuHandlers->DetachOwner();
}

void LPopupMenu::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                     const ConstNotificationRCPtr& notification) {
  // Handlers run only after Initialize. Local references to the table and to this popup keep both
  // alive if a handler releases the popup or replaces the table during dispatch.
  if (IsInitialized() && m_menuHandlers) {
    const RCPtr<MenuHandlers> table = m_menuHandlers;
    const RCPtr<LControl> keepAlive(this);
    table->Dispatch(distributor, notification);
  }
  // The list box's own row handling runs after the popup's.
  LCheckedListBox::ReceiveNotification(distributor, notification);
}

QVRESULT LPopupMenu::UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) {
  // A registration can live in the popup's table as well as in the list box's, so both are asked
  // to drop it.
  if (m_menuHandlers) m_menuHandlers->UnregisterForNotification(distributor.Get(), name);
  return LCheckedListBox::UnregisterForNotification(distributor, name);
}

QVRESULT LPopupMenu::Initialize() {
  // The handler table is created before the menu is loaded, so rows built by RebuildRows can
  // register their hover handlers. Initialize then answers with LoadMenuFromStringTable's result,
  // 1 when there is no string table.
  if (LCheckedListBox::Initialize() < 0) return E_FAIL;
  GetMenuHandlers();
  AdjustDefaultSize();
  SetFocusBoundary(true);
  SetDropDownMode(true);
  SetCheckBoxesDisplayOnly(true);
  return LoadMenuFromStringTable();
}

QVRESULT LPopupMenu::BindChildren() {
  SetClipToParent(false);
  // Hidden until opened; BindChildren also re-derives the size limits and marks the base width for
  // recomputation.
  SetVisible(false);
  AdjustDefaultSize();
  return 0;
}

QVRESULT LPopupMenu::AdjustDefaultSize() {
  const ConstRCPtr<LControlDescriptor>& descriptor = GetDescriptor();
  const ConstRCPtr<LLayoutDescriptor> layout = descriptor ? descriptor->GetLayoutDescriptor() : nullptr;
  // Axis 0 is the horizontal limit, axis 1 the vertical one. An axis is left alone when the layout
  // gives both a minimum and a maximum.
  for (LONG axis = 0; layout && axis < 2; ++axis) {
    const LayoutSizeLimit& described = axis == 0 ? layout->XMinimum : layout->YMinimum;
    const LayoutSizeLimit& describedMaximum = axis == 0 ? layout->XMaximum : layout->YMaximum;
    if (described.AbsoluteOffset != 0 && describedMaximum.AbsoluteOffset != 0) continue;
    LayoutSizeLimit minimum;
    LayoutSizeLimit maximum;
    if (GetSizeLimits(axis, minimum, maximum) < 0) continue;
    if (minimum.AbsoluteOffset == 0) {
      // A minimum of 0 becomes the current width, truncated (143.7 gives 143), or one row's height
      // for the vertical axis.
      minimum.AbsoluteOffset = axis == 0 ? std::trunc(GetSize().x) : GetRowHeight();
    }
    SetSizeLimits(axis, minimum, maximum);
  }
  // A negative base width makes the next RebuildRows measure it again from the last row's check
  // box and hot-key label.
  SetBaseWidth(-1);
  return 0;
}

void LPopupMenu::Rescale(float oldFactor, float newFactor) {
  LCheckedListBox::Rescale(oldFactor, newFactor);
  // OnTimer re-measures at the next idle step, after the new scale has reached the rows.
  EnableIdle();
  m_remeasurePending = true;
}

QVRESULT LPopupMenu::ApplyDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor) {
  const QVRESULT result = LCheckedListBox::ApplyDescriptor(descriptor);
  // Rows are rebuilt with the new skin only when the base accepted the descriptor and a menu
  // exists.
  if (result >= 0 && m_menu) {
    DeselectAll();
    RebuildRows();
  }
  return result;
}

// --- The menu ---

QVRESULT LPopupMenu::SetMenuDescriptor(const ConstRCPtr<LMenuDescriptor>& menu) {
  if (!menu) return E_INVALIDARG;
  const RCPtr<LControl> keepAlive(this);
  DeselectAll();
  CloseSubmenu();
  // The clone keeps the caller's descriptor untouched by the hot-key texts and item states written
  // later.
  m_menu = menu->Clone();
  AssignHotKeyTexts(m_menu);
  return RebuildRows();
}

QVRESULT LPopupMenu::SetMenuFromParentItem(ULONG index) {
  LPopupMenu* parent = GetParentPopup();
  // The parent's bounds check also guarantees a non-null entry below.
  if (parent == nullptr || !parent->m_menu || index >= parent->m_menu->GetItemCount()) return E_INVALIDARG;
  const RCPtr<LMenuItemDescriptor> entry = parent->GetEntry(index);
  if (entry->GetItemCount() == 0) return E_INVALIDARG;
  CloseSubmenu();
  // Shared, not cloned: states written by this submenu show in the parent's entry too.
  m_menu = entry;
  AssignHotKeyTexts(m_menu);
  return RebuildRows();
}

QVRESULT LPopupMenu::LoadMenuFromStringTable() {
  const ConstRCPtr<LStringTable>& table = GetStringTable();
  // Without a string table the current menu stays as it is.
  if (!table) return 1;
  LStringTable::StringPairs pairs;
  table->GetAllStrings(pairs);
  const RCPtr<LMenuDescriptor> built = LMenuDescriptor::CreateFromStringPairs(pairs);
  if (!built) return E_INVALIDARG;
  DeselectAll();
  CloseSubmenu();
  m_menu = built->Clone();
  AssignHotKeyTexts(m_menu);
  return RebuildRows();
}

RCPtr<LNotificationReceiver> LPopupMenu::GetMenuReceiver() const {
  if (m_receiver) return m_receiver;
  for (RCPtr<LControl> ancestor = GetParent(); ancestor; ancestor = ancestor->GetParent()) {
    // Popup ancestors are skipped, so a submenu without an explicit receiver reaches the same
    // non-popup control as its root.
    if (dynamic_cast<LPopupMenu*>(ancestor.Get()) == nullptr) return ancestor;
  }
  return nullptr;
}

QVRESULT LPopupMenu::SetReceiverIfNone(const RCPtr<LRootWindow>& rootWindow) {
  if (!rootWindow) return E_INVALIDARG;
  // An existing receiver is kept. Otherwise the hot-key texts are assigned again, because a
  // receiver that is the window's posting queue changes which tables are searched.
  if (m_receiver) return E_FAIL;
  m_receiver = rootWindow->GetPostingReceiver();
  if (m_menu) {
    AssignHotKeyTexts(m_menu);
    RebuildRows();
  }
  return 0;
}

const RCPtr<LPopupMenu::MenuHandlers>& LPopupMenu::GetMenuHandlers() {
  // Created on first use; AddRow can call this before Initialize has run.
  if (!m_menuHandlers) m_menuHandlers = new MenuHandlers(this);
  return m_menuHandlers;
}

RCPtr<LMenuItemDescriptor> LPopupMenu::GetEntry(ULONG index) const {
  if (!m_menu || index >= m_menu->GetItemCount()) return nullptr;
  return m_menu->GetItems().GetAt(index);
}

LPopupMenu* LPopupMenu::GetParentPopup() const { return dynamic_cast<LPopupMenu*>(GetParent().Get()); }

bool LPopupMenu::IsSubmenu() const { return GetParentPopup() != nullptr; }

// --- Rows and measures ---

RCPtr<LMenuListBoxItem> LPopupMenu::GetMenuRow(ULONG row) const {
  const RCPtr<LListBoxItem> control = GetRow(row);
  // Null for a row of another class, which RebuildRows reports as E_FAIL.
  return RCPtr<LMenuListBoxItem>(dynamic_cast<LMenuListBoxItem*>(control.Get()));
}

QVRESULT LPopupMenu::RebuildRows() {
  if (!m_menu) return 0;
  const RCPtr<LControl> keepAlive(this);
  const RCPtr<LMenuDescriptor> menu = m_menu;
  const ULONG count = menu->GetItemCount();
  // The item count is set first, so that rows exist to measure; the last row serves as the model
  // for every measure.
  SetItemCount(count);
  if (count == 0 || GetRowCount() == 0) return 1;
  const RCPtr<LMenuListBoxItem> last = GetMenuRow(GetRowCount() - 1);
  if (!last) return E_FAIL;
  if (GetBaseWidth() < 0) {
    // A row without check box or hot-key label has no room for it either.
    const RCPtr<LButton> checkBox = last->GetCheckBox();
    const RCPtr<LLabel> hotKeyLabel = last->GetHotKeyLabel();
    // Example: a check box at x 4 and 16 wide gives before 20; a row 200 wide whose hot-key label
    // ends at 190 gives after 10; the base width becomes 20 + 20 + 10 = 50.
    const double before = checkBox ? std::trunc(checkBox->GetPosition().x + checkBox->GetSize().x) : 0.0;
    const double after =
        hotKeyLabel ? std::trunc(last->GetSize().x - (hotKeyLabel->GetPosition().x + hotKeyLabel->GetSize().x)) : 0.0;
    SetBaseWidth(static_cast<LONG>(before + LabelGap + after));
  }
  m_separatorHeight = last->GetSeparatorHeight();
  m_separatorCount = 0;
  // The widest item is reset before the loop measures every entry again.
  UpdateWidestItem(0);
  DeselectAll();
  LONG widest = 0;
  for (ULONG index = 0; index < count; ++index) {
    const RCPtr<LMenuItemDescriptor> entry = menu->GetItems().GetAt(index);
    SetItemWithFlags(index, entry, 0.0, entry->GetItemCount() > 0, entry->IsSeparator());
    SetItemChecked(index, entry->IsChecked());
    SetItemSeparator(index, entry->IsSeparator());
    if (entry->IsSeparator()) ++m_separatorCount;
    // Entries without a row control are skipped when measuring, so the widest width covers the
    // existing rows only.
    const RCPtr<LListBoxItem> row = index < GetRowCount() ? GetRow(index) : nullptr;
    if (!row) continue;
    row->Layout();
    widest = std::max(widest, MeasureItemWidth(index));
  }
  UpdateWidestItem(widest);
  // The non-client part (size less client width, truncated) plus the widest item: a popup 220 wide
  // with a 200-wide client area gets 20 + widest.
  SetClientWidth(std::trunc(GetSize().x - GetClientRect(-1).width) + widest);
  // Every row is bound again, which applies the hot-key texts, enabled states and check looks from
  // the entries.
  RebindRows(0);
  return 0;
}

LONG LPopupMenu::MeasureItemWidth(ULONG index) const {
  const RCPtr<LMenuItemDescriptor> entry = GetEntry(index);
  if (!entry || GetRowCount() == 0) return 0;
  const RCPtr<LMenuListBoxItem> last = GetMenuRow(GetRowCount() - 1);
  if (!last) return 0;
  const ConstRCPtr<LTaggableObject>& item = GetItemAt(index);
  // Fonts come from the last row, as in RebuildRows. Example: label 61.4 and hot key 30.3 sum to
  // 91.7, rounded to 92, plus a base width of 50 gives 142.
  const double label = MeasureWidth(item ? item->ToString() : String(), last->GetFont());
  const RCPtr<LLabel> hotKeyLabel = last->GetHotKeyLabel();
  const double hotKey = hotKeyLabel ? MeasureWidth(entry->GetHotKeyText(), hotKeyLabel->GetFont()) : 0.0;
  return static_cast<LONG>(std::round(static_cast<float>(label) + static_cast<float>(hotKey))) + GetBaseWidth();
}

LONG LPopupMenu::GetItemWidth(ULONG index) const { return MeasureItemWidth(index); }

double LPopupMenu::GetContentHeight() const {
  // Uses the separator count of the last RebuildRows. Example: 5 items, 1 separator, rows 24 high
  // and separators 8 high give 4 × 24 + 8 = 104.
  return static_cast<double>(static_cast<LONG>(GetItemCount()) - m_separatorCount) * GetRowHeight() +
         static_cast<double>(m_separatorCount) * m_separatorHeight;
}

bool LPopupMenu::CanSelectItem(ULONG index) const {
  const RCPtr<LMenuItemDescriptor> entry = GetEntry(index);
  return index < GetItemCount() && entry && entry->IsEnabled() && !entry->IsSeparator();
}

QVRESULT LPopupMenu::SwapItems(ULONG, ULONG) { return E_NOTIMPL; }

QVRESULT LPopupMenu::AddRow() {
  const QVRESULT result = LCheckedListBox::AddRow();
  const RCPtr<LMenuListBoxItem> row = GetRowCount() > 0 ? GetMenuRow(GetRowCount() - 1) : nullptr;
  // The base has just appended the row, so the last row is the new one; its hover changes reach
  // OnRowHoverChange through the popup's table.
  if (row) GetMenuHandlers()->RegisterForNotification(&LPopupMenu::OnRowHoverChange, row, NID_HOVER_CONDITION_CHANGE);
  return result;
}

QVRESULT LPopupMenu::BindItemToRow(LONG index, LONG& row) {
  const QVRESULT result = LCheckedListBox::BindItemToRow(index, row);
  if (result < 0 || row < 0) return result;
  const RCPtr<LMenuListBoxItem> control = GetMenuRow(static_cast<ULONG>(row));
  if (!control) return result;
  const RCPtr<LMenuItemDescriptor> entry = index >= 0 ? GetEntry(static_cast<ULONG>(index)) : nullptr;
  // A row bound to no entry is cleared and disabled, so it shows no stale text or check mark.
  if (!entry) {
    control->SetHotKeyText(String());
    control->SetEnabled(false);
    control->SelectRowLook(0);
    control->SelectCheckBoxLook(UncheckedLook);
  } else {
    control->SetHotKeyText(entry->GetHotKeyText());
    control->SetSeparatorState(entry->IsSeparator());
    control->SetEnabled(entry->IsEnabled());
    LONG look = UncheckedLook;
    // The checked look depends on whether the pointer is inside the row; an unchecked entry shows
    // the same look either way.
    if (entry->IsChecked()) look = control->IsPointerInside() ? CheckedHoverLook : CheckedLook;
    control->SelectCheckBoxLook(look);
  }
  // The hot-key label shows the row's background, whichever look the row shows now.
  const RCPtr<LLabel> hotKeyLabel = control->GetHotKeyLabel();
  const RCPtr<LLook>& rowLook = control->GetLook(-1);
  if (hotKeyLabel && rowLook) hotKeyLabel->SetLookVisualPart(rowLook->GetClientPart(), -1);
  return result;
}

// --- Hot keys, item states, status texts ---

QVRESULT LPopupMenu::AssignHotKeyTexts(const ConstRCPtr<LMenuDescriptor>& menu) {
  const RCPtr<LNotificationReceiver> receiver = GetMenuReceiver();
  // A receiver is required even when it is not the source of any table.
  if (!menu || !receiver) return E_FAIL;
  const RCPtr<LRootWindow> rootWindow = GetRootWindow();
  if (m_receiver && !rootWindow) return E_FAIL;
  HotKeySources sources;
  sources.application = GetGlobalHotKeyManager();
  const RCPtr<LNotificationReceiver> windowQueue = rootWindow ? rootWindow->GetPostingReceiver() : nullptr;
  // When the receiver is the window's posting queue, only the window's table and the application's
  // are searched.
  if (m_receiver && m_receiver == windowQueue) {
    sources.window = rootWindow->GetHotKeys();
  } else {
    // A receiver that is not a control adds no table of its own.
    sources.control = RCPtr<LControl>(dynamic_cast<LControl*>(receiver.Get()));
    // Only the receiver found among the ancestors brings its window's table.
    if (!m_receiver && sources.control && sources.control->GetRootWindow()) {
      sources.window = sources.control->GetRootWindow()->GetHotKeys();
    }
  }
  AssignTexts(*menu, sources);
  return 0;
}

QVRESULT LPopupMenu::UpdateItemStates() {
  const RCPtr<LControl> keepAlive(this);
  // The updater is looked up once, through the receiver control, and kept after that.
  if (!m_itemUpdater) {
    const RCPtr<LNotificationReceiver> receiver = GetMenuReceiver();
    auto* control = dynamic_cast<LControl*>(receiver.Get());
    if (control != nullptr) m_itemUpdater = control->GetMenuItemUpdater();
  }
  if (!m_itemUpdater || !m_menu) return 0;
  DeselectAll();
  const RCPtr<LMenuDescriptor> menu = m_menu;
  for (ULONG index = menu->GetItemCount(); index-- > 0;) {
    // The count is checked again on each pass, because the control's handler and ApplyItemState
    // run between steps and may change the menu.
    if (index >= menu->GetItemCount()) continue;
    const RCPtr<LMenuItemDescriptor> entry = menu->GetItems().GetAt(index);
    // Submenu entries and separators have no state for the control to decide.
    if (entry->GetItemCount() > 0 || entry->IsSeparator()) continue;
    MenuItemState state;
    menu->GetItemState(index, state);
    // A handler may let the control go: it is asked through a reference of its own.
    const RCPtr<LControl> control = m_itemUpdater ? m_itemUpdater->GetControl() : nullptr;
    if (control) control->HandleMenuNotification(menu, static_cast<LONG>(index), entry->GetNotification(), state);
    // A changed label makes ApplyItemState rebuild every row, so later passes work on fresh rows.
    ApplyItemState(index, state);
  }
  return 0;
}

QVRESULT LPopupMenu::ApplyItemState(ULONG index, const MenuItemState& state) {
  const RCPtr<LMenuItemDescriptor> entry = GetEntry(index);
  if (!entry) return E_INVALIDARG;
  // An unchanged entry costs no rebinding.
  if (state.enabled == entry->IsEnabled() && state.checked == entry->IsChecked() && state.label == entry->GetLabel()) {
    return 1;
  }
  // Separators never change their enabled state, and entries with items never take a check mark.
  if (!entry->IsSeparator()) entry->SetEnabled(state.enabled);
  if (!entry->IsSeparator() && entry->GetItemCount() == 0) entry->SetChecked(state.checked);
  if (!(state.label == entry->GetLabel())) {
    entry->SetLabel(state.label);
    RebuildRows();
  }
  LONG row = -1;
  // The row found is not needed here; binding only refreshes the row control that shows the entry.
  BindItemToRow(static_cast<LONG>(index), row);
  return 0;
}

NHRESULT LPopupMenu::OnRowHoverChange(const NotificationDistributorRCPtr& distributor,
                                      const ConstNotificationRCPtr& notification) {
  const auto* conditions = notification ? notification->GetParameterAs<LConditionsParam>() : nullptr;
  LFrameworkApp* app = GetFrameworkApp();
  if (conditions == nullptr || app == nullptr) return 0;
  const bool now = (conditions->Conditions & HoverBit) != 0;
  const bool before = (conditions->PreviousConditions & HoverBit) != 0;
  if (now && !before) {
    // The row that sent the notification is mapped back to the item it shows; a row showing no
    // item sets no status text.
    const LONG item = GetItemOfRow(dynamic_cast<const LControl*>(distributor.Get()));
    const RCPtr<LMenuItemDescriptor> entry = item >= 0 ? GetEntry(static_cast<ULONG>(item)) : nullptr;
    if (entry && !entry->GetStatusText().IsEmpty()) app->SetStatusText(entry->GetStatusText(), false);
  }
  // Leaving a row always resets the status text, even when entering it set none.
  if (!now && before) app->ResetStatusText(false);
  return 0;
}

}  // namespace Qv
