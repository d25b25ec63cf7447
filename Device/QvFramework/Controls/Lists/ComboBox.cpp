/*
 * A combo box on the drop-down control. Its child list "listBox", which Initialize requires, holds
 * the items; an optional child "textBox" is used only when it is a list-item editor committing by
 * NID_TEXTBOX_VALIDATED. SetSelectedIndex moves m_selectedIndex with the list's selection, copies
 * the item's text to the combo box and the text box, and emits NID_SELECTION_CHANGE on a change.
 * Opening places and sizes the list to the room in the window, selects the shown text in it and
 * hands it the current press. Text-box notifications are passed on under their own names, a
 * validated text first selecting its item.
 */
#include "Device/QvFramework/Controls/Lists/ComboBox.h"

#include "Device/QvFramework/ControlBase/ConditionBits.h"
#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Platform/Base/WideString.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>

namespace Qv {

namespace {

constexpr WCHAR ListBoxName[] = u"listBox";
constexpr WCHAR TextBoxName[] = u"textBox";
constexpr WCHAR InitialSelectedIndexId[] = u"INITIAL_SELECTED_INDEX";
// Look names for indexes 0 to 6 in this order; GetLookIndexName falls back to the drop-down
// control for any other index.
constexpr const WCHAR* LookNames[] = {u"COMBO_CLOSED",       u"COMBO_CLOSED_FOCUSED",      u"COMBO_CLOSED_HOVER",
                                      u"COMBO_CLOSED_HOVER_FOCUSED", u"COMBO_OPEN_FOCUSED", u"COMBO_OPEN_HOVER_FOCUSED",
                                      u"COMBO_DISABLED"};

// A null item reads as empty text, so it matches an empty shown text in the comparisons below.
LComboBox::String ItemText(const ConstRCPtr<LTaggableObject>& item) {
  return item ? item->ToString() : LComboBox::String::GetEmpty();
}

}  // namespace

LComboBox::LComboBox(const RCPtr<LControl>& parent, const String& name) : LDropDownControl(parent, name) {}

LComboBox::~LComboBox() = default;

// --- Creation ---

void LComboBox::ApplyCreateParams() {
  LDropDownControl::ApplyCreateParams();
  // Reset on each call, so without the parameter the first item is the initial one. A value _wtoi
  // cannot read also gives 0, and a negative one leaves the list unselected.
  m_initialSelectedIndex = 0;
  const ConstRCPtr<LControlDescriptor>& descriptor = GetDescriptor();
  String value;
  if (descriptor && descriptor->GetCreateParams() &&
      descriptor->GetCreateParams()->Contains(InitialSelectedIndexId, value)) {
    m_initialSelectedIndex = _wtoi(value.GetCString());
  }
}

QVRESULT LComboBox::Initialize() {
  const RCPtr<LControl> keepAlive(this);
  // Any negative base result is reported as E_FAIL.
  if (LDropDownControl::Initialize() < 0) return E_FAIL;
  m_listBox = RCPtr<LListBox>(dynamic_cast<LListBox*>(GetChild(ListBoxName).Get()));
  if (!m_listBox) return E_FAIL;
  // The text box lives above the lists: it is known by the notification it commits by.
  const RCPtr<LControl>& textBox = GetChild(TextBoxName);
  const auto* editor = dynamic_cast<const IListItemEditor*>(textBox.Get());
  // A child of another kind, or one committing by another notification, leaves m_textBox null, and
  // no text-box registration below is made.
  if (editor != nullptr && String(editor->GetEditCommitNotification()) == String(NID_TEXTBOX_VALIDATED)) {
    m_textBox = textBox;
  }
  m_comboHandlers = RCPtr<ComboHandlers>(new ComboHandlers(this));
  m_comboHandlers->RegisterForNotification(&LComboBox::OnListVisibilityChanged, m_listBox,
                                           NID_VISIBLITY_CONDITION_CHANGE);
  m_comboHandlers->RegisterForNotification(&LComboBox::OnItemActivated, m_listBox, NID_ITEM_ACTIVATED);
  if (m_textBox) {
    m_comboHandlers->RegisterForNotification(&LComboBox::PassOn, m_textBox, NID_TEXTBOX_VALIDATING);
    m_comboHandlers->RegisterForNotification(&LComboBox::PassOn, m_textBox, NID_TEXTBOX_TEXT_CHANGE);
    m_comboHandlers->RegisterForNotification(&LComboBox::OnTextValidated, m_textBox, NID_TEXTBOX_VALIDATED);
    m_comboHandlers->RegisterForNotification(&LComboBox::OnTextBoxFocusChanged, m_textBox,
                                             NID_HAS_FOCUS_CONDITION_CHANGE);
  }
  m_listBox->SetDropDownMode(true);
  ShowDropDown(false);
  const ConstRCPtr<LStringTable>& table = GetStringTable();
  // Without a string table no items are loaded and no initial selection is made.
  if (!table) return 0;
  m_listBox->LoadItemsFromStringTable(table);
  const LONG initial = m_initialSelectedIndex;
  // Set up silently: the panel reads the selection after creation, nobody listens yet.
  if (initial >= 0 && initial < static_cast<LONG>(m_listBox->GetItemCount()) &&
      m_listBox->SelectRange(initial, -1, true) >= 0) {
    LControl::SetText(ItemText(m_listBox->GetItemAt(static_cast<ULONG>(initial))));
    m_selectedIndex = initial;
  }
  return 0;
}

QVRESULT LComboBox::BindChildren() {
  const RCPtr<LControl> keepAlive(this);
  ShowDropDown(false);
  if (!m_listBox) return E_FAIL;
  const ConstRCPtr<LControlDescriptor>& descriptor = m_listBox->GetDescriptor();
  const ConstRCPtr<LLayoutDescriptor> layout = descriptor ? descriptor->GetLayoutDescriptor() : nullptr;
  LayoutSizeLimit minimum;
  LayoutSizeLimit maximum;
  // Only an axis whose skin layout leaves its minimum or maximum at zero gets defaults. The width
  // minimum becomes the combo box's width, truncated (120.7 gives 120).
  if (layout && (layout->XMinimum.AbsoluteOffset == 0.0 || layout->XMaximum.AbsoluteOffset == 0.0) &&
      m_listBox->GetSizeLimits(0, minimum, maximum) >= 0) {
    if (minimum.AbsoluteOffset == 0.0) minimum.AbsoluteOffset = std::trunc(GetSize().x);
    m_listBox->SetSizeLimits(0, minimum, maximum);
  }
  if (layout && (layout->YMinimum.AbsoluteOffset == 0.0 || layout->YMaximum.AbsoluteOffset == 0.0) &&
      m_listBox->GetSizeLimits(1, minimum, maximum) >= 0) {
    // A height minimum defaults to one row, with no relative part.
    if (minimum.AbsoluteOffset == 0.0) {
      minimum.AbsoluteOffset = m_listBox->GetRowHeight();
      minimum.RelativeOffset = 0.0f;
    }
    m_listBox->SetSizeLimits(1, minimum, maximum);
  }
  if (m_listBox->GetSizeLimits(1, minimum, maximum) >= 0 && maximum.AbsoluteOffset > 0.0) {
    m_listBox->SnapHeightToRows();
  }
  return 0;
}

// --- Notifications ---

void LComboBox::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                    const ConstNotificationRCPtr& notification) {
  if (IsInitialized() && m_comboHandlers) {
    // Local references keep the table and the combo box alive while handlers run; unhandled
    // notifications go to the drop-down control.
    const RCPtr<ComboHandlers> table = m_comboHandlers;
    const RCPtr<LControl> keepAlive(this);
    if (table->Dispatch(distributor, notification)) return;
  }
  LDropDownControl::ReceiveNotification(distributor, notification);
}

QVRESULT LComboBox::UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) {
  if (m_comboHandlers) m_comboHandlers->UnregisterForNotification(distributor.Get(), name);
  return LDropDownControl::UnregisterForNotification(distributor, name);
}

NHRESULT LComboBox::OnListVisibilityChanged(const NotificationDistributorRCPtr& /*distributor*/,
                                            const ConstNotificationRCPtr& /*notification*/) {
  // The look is chosen again whenever the list is shown or hidden.
  UpdateLook();
  return 0;
}

NHRESULT LComboBox::OnItemActivated(const NotificationDistributorRCPtr& /*distributor*/,
                                    const ConstNotificationRCPtr& /*notification*/) {
  if (!m_listBox) return 1;
  const LONG current = m_listBox->GetCurrentItem();
  // A current item at or past the item count clears the selection instead of selecting.
  SetSelectedIndex(current < static_cast<LONG>(m_listBox->GetItemCount()) ? current : -1);
  return 1;
}

NHRESULT LComboBox::PassOn(const NotificationDistributorRCPtr& /*distributor*/,
                           const ConstNotificationRCPtr& notification) {
  // The text box's notification is emitted again from the combo box with the same name and
  // parameter.
  if (notification) Emit(notification->GetInternedName(), notification->GetParameter());
  return 0;
}

NHRESULT LComboBox::OnTextValidated(const NotificationDistributorRCPtr& distributor,
                                    const ConstNotificationRCPtr& notification) {
  const auto* params = notification ? notification->GetParameterAs<LTextValidationParams>() : nullptr;
  // The selection, and any NID_SELECTION_CHANGE it causes, comes before the validated notification
  // is passed on, so its listeners see the updated selection.
  if (params != nullptr) SelectTypedText(params->ProposedText);
  return PassOn(distributor, notification);
}

NHRESULT LComboBox::OnTextBoxFocusChanged(const NotificationDistributorRCPtr& /*distributor*/,
                                          const ConstNotificationRCPtr& notification) {
  const auto* conditions = notification ? notification->GetParameterAs<LConditionsParam>() : nullptr;
  if (conditions != nullptr &&
      Conditions::BecameSet(conditions->PreviousConditions, conditions->Conditions, Conditions::HasFocus)) {
    ShowDropDown(false);
  }
  return 0;
}

// --- The drop-down ---

bool LComboBox::IsShowingDropDown() const {
  return IsViewShowing(m_listBox.Get());
}

RCPtr<LControl> LComboBox::GetDropDownView() const { return m_listBox; }

LONG LComboBox::GetDropDownExtent(float room) {
  if (!m_listBox) return 0;
  // Clamped to 0..LONG_MAX before the cast, so the cast always gets a value a LONG can hold.
  return static_cast<LONG>(std::clamp(m_listBox->GetFittingHeight(room), 0.0, static_cast<double>(LONG_MAX)));
}

QVRESULT LComboBox::ShowDropDown(bool open) {
  if (!m_listBox) return E_FAIL;
  const RCPtr<LControl> keepAlive(this);
  const RCPtr<LListBox> list = m_listBox;
  if (!open) {
    // Closing only hides the list: no notification, and no change to placement or selection.
    list->SetVisible(false);
    return 0;
  }
  // Without a parent the list is shown where it was last placed, with no NID_DROPDOWN_OPENING.
  if (GetParent()) {
    Emit(NID_DROPDOWN_OPENING);
    PlaceDropDown();
    SizeListToRoom();
    SelectShownTextInList();
  }
  list->SetVisible(true);
  // The press point is the one OnConditionsChanged stored relative to the list.
  if (list->IsDropDownMode() && (GetConditions() & Conditions::LeftPressed) != 0) {
    // A press on the combo box, a drag into the list and a release there choose an item.
    const PointT<LONG> press = ToIntPoint(m_pressPoint);
    list->LControl::BeginCapture(LeftButton, press.x, press.y);
  }
  list->TakeFocus(true);
  return 0;
}

void LComboBox::SizeListToRoom() {
  const double top = GetTopInRoot();
  const double roomAbove = top - WindowMargin;
  const double roomBelow = GetRootHeight() - (top + GetSize().y) - WindowMargin;
  LayoutPosition position;
  LayoutSize size;
  if (m_listBox->GetPlacement(1, position, size) < 0) return;
  // A non-zero anchor places the list above the combo box. Example: top 100, height 30, root
  // height 400 and a margin of 8 give 92 above and 262 below; a negative room becomes 0.
  const double room = std::max(0.0, position.Anchor != 0.0f ? roomAbove : roomBelow);
  const double content = static_cast<double>(m_listBox->GetItemCount()) * m_listBox->GetRowHeight();
  const ConstRCPtr<LControlDescriptor>& descriptor = m_listBox->GetDescriptor();
  const double skinMaximum = descriptor && descriptor->GetLayoutDescriptor()
                                 ? descriptor->GetLayoutDescriptor()->YMaximum.AbsoluteOffset * m_listBox->GetScaleFactor()
                                 : 0.0;
  LayoutSizeLimit minimum;
  LayoutSizeLimit maximum;
  if (m_listBox->GetSizeLimits(1, minimum, maximum) >= 0) {
    if (skinMaximum == 0.0) {
      // Without a skin maximum, the cap is the room only when the items overflow it, and 0
      // otherwise. With a skin maximum, the cap is the smaller of the scaled skin value and the
      // room.
      maximum.AbsoluteOffset = content > room ? room : 0.0;
    } else {
      maximum.AbsoluteOffset = std::min(skinMaximum, room);
    }
    m_listBox->SetSizeLimits(1, minimum, maximum);
  }
  size.Kind = LayoutSize::Self;
  size.RelativeOffset = 0.0f;
  // Example, with 262 below: ten rows of 24 need 240 and get it; twenty rows need 480 and get 262,
  // which then goes to SnapHeightToRows.
  size.AbsoluteOffset = content <= room ? content : room;
  m_listBox->SetPlacement(1, position, size);
  m_listBox->SnapHeightToRows();
}

void LComboBox::SelectShownTextInList() {
  const String& shown = GetText();
  bool matched = false;
  // From the last down, so that the earliest match ends selected and in view.
  for (ULONG index = m_listBox->GetItemCount(); index-- > 0;) {
    if (!(ItemText(m_listBox->GetItemAt(index)) == shown)) continue;
    m_listBox->SelectRange(static_cast<LONG>(index), -1, true);
    m_listBox->EnsureItemVisible(static_cast<LONG>(index));
    matched = true;
  }
  // No match selects the first item; an empty list is left as it is.
  if (matched || m_listBox->GetItemCount() == 0) return;
  m_listBox->SelectRange(0, -1, true);
  m_listBox->EnsureItemVisible(0);
}

// --- Items and selection ---

LONG LComboBox::InsertItem(ULONG index, const ConstRCPtr<LTaggableObject>& item) {
  if (!item) return E_INVALIDARG;
  if (!m_listBox) return E_FAIL;
  const RCPtr<LControl> keepAlive(this);
  const LONG inserted = m_listBox->InsertItem(index, item);
  if (inserted < 0) return inserted;
  // The selected item stays selected: selected 3 with an insert at 1 becomes 4, without
  // NID_SELECTION_CHANGE; selected 1 with an insert at 3 stays 1.
  if (m_selectedIndex >= inserted) {
    ++m_selectedIndex;
  } else if (m_selectedIndex < 0 && GetText() == item->ToString()) {
    SetSelectedIndex(inserted);
  }
  return inserted;
}

LONG LComboBox::AddTextItem(const String& text) {
  return InsertItem(m_listBox ? m_listBox->GetItemCount() : 0, MakeTextItem(text));
}

QVRESULT LComboBox::SetItems(const ConstRCPtr<LListBox::Items>& items) {
  if (!items) return E_INVALIDARG;
  const RCPtr<LControl> keepAlive(this);
  if (m_listBox) m_listBox->SetItems(items);
  // The old index is not carried over: the selection is whatever SelectItemByText finds for the
  // new items' string form, or -1 without a list.
  SetSelectedIndex(m_listBox ? m_listBox->SelectItemByText(items->ToString(), -1, true) : -1);
  return 0;
}

QVRESULT LComboBox::SetItemTexts(const StringArrayT<WCHAR, char>& strings) {
  return SetItems(MakeStringableArray(strings));
}

QVRESULT LComboBox::SetItemText(ULONG index, const String& text) {
  const ConstRCPtr<LTaggableObject> item = MakeTextItem(text);
  // The item is made before the range check. The combo box's text changes only when the edited
  // item is the selected one.
  if (!m_listBox || index >= m_listBox->GetItemCount() || !item) return E_INVALIDARG;
  const RCPtr<LControl> keepAlive(this);
  const QVRESULT result = m_listBox->SetItemAt(index, item);
  if (static_cast<LONG>(index) == m_selectedIndex) SetText(text);
  return result;
}

const ConstRCPtr<LTaggableObject>& LComboBox::GetItemAt(ULONG index) const {
  // A static empty pointer gives the returned reference something to refer to when there is no
  // list.
  static const ConstRCPtr<LTaggableObject> Empty;
  return m_listBox ? m_listBox->GetItemAt(index) : Empty;
}

LONG LComboBox::SetItemCount(ULONG count) {
  if (!m_listBox) return E_FAIL;
  const RCPtr<LControl> keepAlive(this);
  const LONG result = m_listBox->SetItemCount(count);
  // A selection past the new count is cleared; a count of 0 clears any selection.
  if (m_selectedIndex >= 0 && static_cast<ULONG>(m_selectedIndex) >= count) SetSelectedIndex(-1);
  // An open list is placed and sized again for the new count.
  if (IsShowingDropDown()) ShowDropDown(true);
  return result;
}

LONG LComboBox::SetSelectedIndex(LONG index) {
  if (!m_listBox) {
    m_selectedIndex = -1;
    return -1;
  }
  const RCPtr<LControl> keepAlive(this);
  // A negative index clears the selection in the list and here, without NID_SELECTION_CHANGE.
  if (index < 0) {
    m_selectedIndex = -1;
    m_listBox->DeselectAll();
    return -1;
  }
  // The list's answer, not the requested index, becomes the selection; a failure clears it without
  // emitting.
  const LONG selected = m_listBox->SelectRange(index, index, true);
  const LONG previous = m_selectedIndex;
  if (selected < 0) {
    m_selectedIndex = -1;
    return -1;
  }
  m_selectedIndex = selected;
  const String text = ItemText(m_listBox->GetItemAt(static_cast<ULONG>(selected)));
  LControl::SetText(text);
  if (m_textBox) m_textBox->SetText(text);
  // Selecting the already selected item rewrites both texts but emits nothing.
  if (selected != previous) Emit(NID_SELECTION_CHANGE);
  return selected;
}

void LComboBox::SelectTypedText(const String& text) {
  const RCPtr<LControl> keepAlive(this);
  SetSelectedIndex(m_listBox ? m_listBox->SelectItemByText(text, -1, m_caseSensitive) : -1);
  // An item is added only when nothing matched, adding is on and the text is non-empty. A new name
  // is then appended and selected, which emits NID_SELECTION_CHANGE; an empty text leaves the
  // selection cleared.
  if (m_selectedIndex >= 0 || !m_addTypedText || text.IsEmpty()) return;
  const LONG added = AddTextItem(text);
  if (added >= 0) SetSelectedIndex(added);
}

// --- As a list row's editor ---

const WCHAR* LComboBox::GetEditCommitNotification() const { return NID_SELECTION_CHANGE; }

LComboBox::String LComboBox::GetEditText() const {
  // The selected item's text, not what was typed; empty when nothing is selected.
  return m_selectedIndex >= 0 ? ItemText(GetItemAt(static_cast<ULONG>(m_selectedIndex))) : String::GetEmpty();
}

QVRESULT LComboBox::SetEditText(const String& text) {
  // Matched case-sensitively, whatever m_caseSensitive holds. No match clears the selection, and
  // nothing is added.
  SetSelectedIndex(m_listBox ? m_listBox->SelectItemByText(text, -1, true) : -1);
  return 0;
}

QVRESULT LComboBox::SetEditChoices(const ConstRCPtr<LListBox::Items>& choices) { return SetItems(choices); }

// --- Text ---

QVRESULT LComboBox::SetTextBoxReadOnly(bool readOnly) {
  auto* editor = dynamic_cast<IListItemEditor*>(m_textBox.Get());
  return editor != nullptr ? editor->SetEditReadOnly(readOnly) : E_FAIL;
}

QVRESULT LComboBox::SetText(const String& text) {
  const RCPtr<LControl> keepAlive(this);
  if (m_textBox) {
    m_textBox->SetText(text);
    // With a text box, the text is selected as if typed, which may add it as an item.
    SelectTypedText(text);
  }
  // A non-zero result from the control's SetText returns 1 before the list is searched again.
  if (LControl::SetText(text) != 0) return 1;
  SetSelectedIndex(m_listBox ? m_listBox->FindItemByText(text, m_caseSensitive) : -1);
  return 0;
}

LComboBox::String LComboBox::GetToolTipText() const {
  // The tooltip gives the full text when it is clipped in the box.
  return IsTextClipped() ? GetText() : LDropDownControl::GetToolTipText();
}

// --- Looks, pointer and keys ---

LComboBox::String LComboBox::GetLookIndexName(LONG index) const {
  if (index >= 0 && index < static_cast<LONG>(std::size(LookNames))) return String(LookNames[index]);
  return LDropDownControl::GetLookIndexName(index);
}

void LComboBox::UpdateLook() { SelectLook(ChooseDropDownLook()); }

void LComboBox::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) {
  const RCPtr<LControl> keepAlive(this);
  // Noted before the drop-down's handling, which opens the list and hands it this press.
  if (conditions && m_listBox &&
      Conditions::BecameSet(conditions->PreviousConditions, conditions->Conditions, Conditions::LeftPressed)) {
    // Stored relative to the list's position: a press at (50, 10) with the list at (0, 30) gives
    // (50, -20), which ShowDropDown hands to the list's capture.
    m_pressPoint = {conditions->Point.x - m_listBox->GetPosition().x, conditions->Point.y - m_listBox->GetPosition().y};
  }
  LDropDownControl::OnConditionsChanged(conditions);
  UpdateLook();
}

QVRESULT LComboBox::OnKey(const RCPtr<LKeyParam>& key) { return OpenOrCloseByKey(key); }

// 0 when Escape closed the list, else 1.
QVRESULT LComboBox::ProcessKey(const RCPtr<LKeyParam>& key) { return CloseOnEscape(key) ? 0 : 1; }

}  // namespace Qv
