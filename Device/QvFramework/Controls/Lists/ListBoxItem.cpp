/*
 * The row control of a list box: it shows a copy of an item record and manages an optional
 * in-place editor child. The list hands records in through SetRecord, which stores the record and
 * the value, refreshes the enabled state and look when a flag or the object's presence changes,
 * gives the editor the new text when the object changed, and updates the shown text. BindChildren
 * must run first: it creates the handler table that ReceiveNotification dispatches to and finds
 * the editor. Focus changes drive the editor: the row gaining the focus shows it, and Escape,
 * Return or Tab hand the focus back. Commits go out as NID_ITEM_EDITED.
 */
#include "Device/QvFramework/Controls/Lists/ListBoxItem.h"

#include "Device/QvFramework/ControlBase/ConditionBits.h"
#include "Device/QvFramework/Controls/Lists/ChoiceItem.h"
#include "Device/QvFramework/Controls/Lists/ListItemEditor.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Win32/Windows/Input.h"

#include <cmath>

namespace Qv {

namespace {

// Ordered by look index, so that GetLookIndex's sum of half, offset and alternate offset names the
// matching entry; the count has to stay equal to the header's 0 to 13.
constexpr const WCHAR* LookNames[] = {
    u"LB_ITEM_UNSELECTED",          u"LB_ITEM_UNSELECTED_HOVER",         u"LB_ITEM_UNSELECTED_PRESSED",
    u"LB_ITEM_UNSELECTED_ALT",      u"LB_ITEM_UNSELECTED_ALT_HOVER",     u"LB_ITEM_UNSELECTED_ALT_PRESSED",
    u"LB_ITEM_UNSELECTED_DISABLED", u"LB_ITEM_SELECTED",                 u"LB_ITEM_SELECTED_HOVER",
    u"LB_ITEM_SELECTED_PRESSED",    u"LB_ITEM_SELECTED_ALT",             u"LB_ITEM_SELECTED_ALT_HOVER",
    u"LB_ITEM_SELECTED_ALT_PRESSED", u"LB_ITEM_SELECTED_DISABLED",
};

// The name of the editor child, looked up by both BindChildren and ApplyCreateParams.
constexpr WCHAR EditorName[] = u"editable";
// Stripped from the list's create parameters before the editor sees them.
constexpr WCHAR ListItemPrefix[] = u"LIST_ITEM_";
// Tall and deep letters: the height a row needs for any text.
constexpr WCHAR SampleText[] = u"{WXyg|}";

// Within each half of the looks: plain, hover and pressed, each with an alternate look 3 further.
constexpr LONG HoverOffset = 1;
// Example: a selected, alternate, pressed row is 7 + 2 + 3 = 12, "LB_ITEM_SELECTED_ALT_PRESSED".
constexpr LONG PressedOffset = 2;
constexpr LONG AlternateOffset = 3;

// The framework's point rounding, applied to the x coordinate alone.
LONG RoundHalfAway(double value) { return ToIntPoint({value, 0}).x; }

}  // namespace

// The handler table is reference counted and may still be held elsewhere, so it is detached from
// the row before the row goes.
LListBoxItem::~LListBoxItem() {
  if (m_itemHandlers) m_itemHandlers->DetachOwner();
}

void LListBoxItem::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                       const ConstNotificationRCPtr& notification) {
  if (IsInitialized() && m_itemHandlers) {
    // Local references keep the table and the row alive while a handler runs, since a handler may
    // release either; a notification the table handled stops here.
    const RCPtr<ItemHandlers> table = m_itemHandlers;
    const RCPtr<LControl> keepAlive(this);
    if (table->Dispatch(distributor, notification)) return;
  }
  LControl::ReceiveNotification(distributor, notification);
}

QVRESULT LListBoxItem::UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) {
  // The handler table drops its registration as well, so that neither side keeps dispatching the
  // name.
  if (m_itemHandlers) m_itemHandlers->UnregisterForNotification(distributor.Get(), name);
  return LControl::UnregisterForNotification(distributor, name);
}

QVRESULT LListBoxItem::SetText(const String& /*text*/) { return E_FAIL; }

LControl::String LListBoxItem::GetLookIndexName(LONG index) const {
  if (index >= 0 && index < static_cast<LONG>(sizeof(LookNames) / sizeof(LookNames[0]))) return LookNames[index];
  return LControl::GetLookIndexName(index);
}

LControl::String LListBoxItem::GetDisplayText() const {
  if (m_record.separator || !m_record.item) return String();
  return m_record.item->ToString();
}

// Separators always take look 13. Offset 2 needs a captured left press with the pointer over the
// row. Offset 1 covers a hovered row without a captured press, and a captured press whose pointer
// has left the row. Example: an unselected, hovered row without capture gives 0 + 1 = 1. A
// captured row that is hovered but not pressed gives 0.
LONG LListBoxItem::GetLookIndex() const {
  if (m_record.separator) return SelectedDisabledLook;
  const bool selected = GetNormalizedValue() >= 0.5;
  if (!IsEnabled(true)) return selected ? SelectedDisabledLook : UnselectedDisabledLook;
  const ULONG conditions = GetConditions();
  const bool hovered = (conditions & Conditions::Hover) != 0;
  const bool captured = (conditions & Conditions::Capture) != 0;
  // A press shows at once, before the pointer moved far enough to be a drag.
  const bool leftDown = (conditions & (Conditions::LeftPressed | Conditions::LeftDragging)) != 0;
  LONG offset = HoverOffset;
  if (captured && leftDown && hovered) {
    offset = PressedOffset;
  } else if (!(captured && leftDown) && (!hovered || captured)) {
    offset = 0;
  }
  const LONG half = selected ? SelectedLook : UnselectedLook;
  return half + offset + (m_record.alternate ? AlternateOffset : 0);
}

void LListBoxItem::RefreshState() {
  // Enabling and look changes may send notifications whose handlers release the row.
  const RCPtr<LControl> keepAlive(this);
  SetEnabled(m_record.item && !m_record.separator);
  SelectLook(GetLookIndex());
  InvalidateAll();
}

QVRESULT LListBoxItem::SetRecord(const ListItemRecord& record, bool redraw) {
  const RCPtr<LControl> keepAlive(this);
  const bool flagChanged = record.separator != m_record.separator || record.alternate != m_record.alternate;
  const bool objectChanged = record.item.Get() != m_record.item.Get();
  // Whether the row is enabled follows whether it shows an object.
  const bool presenceChanged = !record.item != !m_record.item;
  // Read before m_record is replaced, because GetDisplayText reads the stored record.
  const String oldText = GetDisplayText();
  m_record = record;
  SetNormalizedValue(record.value);
  const String text = GetDisplayText();
  if (flagChanged || presenceChanged) RefreshState();
  // With the text unchanged, a flag change is laid out here; a changed text is left to UpdateText.
  if (flagChanged && text == oldText && redraw) Layout();
  // A rebind of the same object, for example only its value changed, leaves the editor's text as
  // it is.
  if (objectChanged && m_editor != nullptr) SetEditorText(text);
  UpdateText(text, redraw);
  return 0;
}

// With an empty text the size is the row without text, which is the base width; the sample gives
// the height. Example: 120.4 by 17.5 measures width 120 and height 18. The row's own text is put
// back afterwards.
QVRESULT LListBoxItem::MeasureRow(LONG& baseWidth, LONG& rowHeight) {
  const RCPtr<LControl> keepAlive(this);
  const String kept = GetText();
  UpdateText(String(), true);
  baseWidth = RoundHalfAway(GetSize().x);
  UpdateText(SampleText, true);
  rowHeight = RoundHalfAway(GetSize().y);
  QVRESULT result = 0;
  if (rowHeight <= 0) {
    rowHeight = DefaultRowHeight;
    result = E_FAIL;
  }
  UpdateText(kept, true);
  return result;
}

QVRESULT LListBoxItem::SetSeparatorState(bool separator) {
  if (m_record.separator == separator) return 1;
  ListItemRecord record = m_record;
  record.separator = separator;
  return SetRecord(record, true);
}

LONG LListBoxItem::GetSeparatorHeight() {
  const bool wasSeparator = m_record.separator;
  SetSeparatorState(true);
  // Truncated, not rounded like MeasureRow. The separator state is toggled through SetRecord with
  // redraw and then restored.
  const LONG height = static_cast<LONG>(GetSize().y);
  SetSeparatorState(wasSeparator);
  return height;
}

QVRESULT LListBoxItem::BindChildren() {
  const RCPtr<LControl> keepAlive(this);
  // Created once; later calls reuse the table and its registrations.
  if (!m_itemHandlers) m_itemHandlers = RCPtr<ItemHandlers>(new ItemHandlers(this));
  m_editorControl = GetChild(EditorName);
  // Null for an editor child of another class: it is still hidden, but nothing is registered for
  // commits.
  m_editor = dynamic_cast<IListItemEditor*>(m_editorControl.Get());
  for (ULONG index = 0; index < GetChildren().Count(); ++index) {
    const RCPtr<LControl> child = GetChildren().GetAt(index, InsertionOrder);
    if (child.Get() != m_editorControl.Get()) child->SetNotFocusable(true);
  }
  if (m_editorControl) {
    if (m_editor != nullptr) {
      m_itemHandlers->RegisterForNotification(&LListBoxItem::OnEditorCommit, m_editorControl,
                                              m_editor->GetEditCommitNotification());
    }
    m_editorControl->SetNotFocusable(true);
    m_editorControl->SetVisible(false);
  }
  // Only a row with an editor child takes part in focus navigation.
  SetNotFocusable(!m_editorControl);
  return 0;
}

void LListBoxItem::ApplyCreateParams() {
  const RCPtr<LControl>& list = GetParent();
  const ConstRCPtr<LControlDescriptor> descriptor = list ? list->GetDescriptor() : nullptr;
  if (!descriptor || !descriptor->GetCreateParams()) return;
  const String prefix(ListItemPrefix);
  LCreateParamTable::ParamMap params;
  // Example: "LIST_ITEM_X" reaches the editor as "X"; other parameters are left out and the row
  // applies none of them to itself.
  for (const auto& [id, entry] : descriptor->GetCreateParams()->GetParams()) {
    if (!id.StartsWith(prefix)) continue;
    params[id.SubstringFrom(static_cast<int>(prefix.GetLength()))] = entry;
  }
  auto* editor = dynamic_cast<IListItemEditor*>(GetChild(EditorName).Get());
  if (editor != nullptr) editor->ApplyListItemParams(*LCreateParamTable::Create(params));
}

void LListBoxItem::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) {
  const RCPtr<LControl> keepAlive(this);
  RefreshState();
  if (!m_editorControl || !conditions) return;
  const ULONG before = conditions->PreviousConditions;
  const ULONG now = conditions->Conditions;
  constexpr ULONG ContainsFocus = 1u << 1;
  // Only changes to HasFocus or ContainsFocus matter for the editor.
  if (((before ^ now) & (Conditions::HasFocus | ContainsFocus)) == 0) return;
  const RCPtr<LControl> editor = m_editorControl;
  if (Conditions::BecameSet(before, now, Conditions::HasFocus) && !editor->IsShowing()) {
    BeginEditing();
    return;
  }
  // This path also runs when the row takes the focus back from a shown editor (EndEditing), and
  // the editor is hidden.
  if (!Conditions::BecameSet(before, now, ContainsFocus)) editor->SetVisible(false);
}

void LListBoxItem::BeginEditing() {
  const RCPtr<LControl> editor = m_editorControl;
  // Shown first, so that coming back into focus navigation hands it the focus.
  editor->SetVisible(true);
  editor->SetNotFocusable(false);
}

void LListBoxItem::EndEditing() {
  const RCPtr<LControl> keepAlive(this);
  if (m_editorControl) m_editorControl->SetNotFocusable(true);
  TakeFocus(true);
}

QVRESULT LListBoxItem::ProcessKey(const RCPtr<LKeyParam>& key) {
  if (key && m_editorControl &&
      (key->Key == KeyCode::FromVirtualKey(VK_ESCAPE, 0) || key->Key == KeyCode::FromVirtualKey(VK_RETURN, 0))) {
    EndEditing();
    return 0;
  }
  return LControl::ProcessKey(key);
}

QVRESULT LListBoxItem::MoveFocusByTab(const RCPtr<LKeyParam>& key) {
  if (!key) return E_INVALIDARG;
  const RCPtr<LControl> keepAlive(this);
  EndEditing();
  // A copy, so the caller's key keeps its bits.
  const RCPtr<LKeyParam> moved(new LKeyParam(key->Key, key->Flag));
  const bool backward = (key->Key.code & KeyCode::ShiftBit) != 0;
  const RCPtr<LControl> list = GetParent();
  if ((key->Key.code & KeyCode::CtrlBit) == 0 && list) {
    const RCPtr<LControl> next = list->GetNextTabSibling(this, backward);
    const LONG here = list->GetChildren().IndexOf(this, TabOrder);
    const LONG there = next ? list->GetChildren().IndexOf(next.Get(), TabOrder) : -1;
    // The next tab sibling may wrap around: forward from the last row it is the first row, whose
    // lower index adds Ctrl, so the key leaves the list.
    const bool onward = next && next.Get() != this && (backward ? there < here : there > here);
    // No row follows in that direction: Ctrl+Tab leaves the list.
    if (!onward) moved->Key.code |= KeyCode::CtrlBit;
  }
  // EndEditing may have left the focus elsewhere; the key is then not sent on.
  if (!HasFocus()) return 1;
  return OnKeyInput(moved);
}

QVRESULT LListBoxItem::BeginCapture(LONG button, LONG x, LONG y) {
  const RCPtr<LControl> keepAlive(this);
  const RCPtr<LControl> list = GetParent();
  if (m_dropDown && list) {
    // Row coordinates move to the list's: a row at (0, 36) pressed at (5, 4) gives (5, 40).
    const PointT<LONG> moved = ToIntPoint({GetPosition().x + x, GetPosition().y + y});
    return list->BeginCapture(button, moved.x, moved.y);
  }
  // The list moved this press to the row that now shows the pressed item.
  const RCPtr<LRootWindow> rootWindow = GetRootWindow();
  if (rootWindow && rootWindow->GetCaptureControl() && rootWindow->GetCaptureControl().Get() != this &&
      rootWindow->GetCaptureControl()->GetParent().Get() == list.Get()) {
    // A sibling row holds the capture, so this row starts none.
    return 1;
  }
  // A row whose editing ended with Escape or Return edits again. The editor is shown directly: a
  // detour of the focus through the list would lead it into the list's first editable row, whose
  // editor would commit on losing it again.
  if (m_editorControl && HasFocus() && !m_editorControl->IsShowing()) BeginEditing();
  return LControl::BeginCapture(button, x, y);
}

NHRESULT LListBoxItem::OnEditorCommit(const NotificationDistributorRCPtr& /*distributor*/,
                                      const ConstNotificationRCPtr& /*notification*/) {
  CommitEdit();
  return 1;
}

QVRESULT LListBoxItem::CommitEdit() {
  if (m_editor == nullptr) return 1;
  Emit(NID_ITEM_EDITED, MakeStringable(m_editor->GetEditText()));
  return 1;
}

QVRESULT LListBoxItem::SetEditorText(const String& text) {
  if (m_editor == nullptr || !m_itemHandlers) return E_FAIL;
  // The commit notification is suspended while the text is set, so that setting the editor's text
  // sends no NID_ITEM_EDITED.
  const CAutoNotificationDisabler<LListBoxItem> suspended(m_itemHandlers, m_editorControl,
                                                          m_editor->GetEditCommitNotification());
  if (const auto* choice = dynamic_cast<const LChoiceItem*>(m_record.item.Get())) {
    // The choices are set before the text, so that the text is set against this record's choices.
    m_editor->SetEditChoices(choice->GetChoices());
  }
  return m_editor->SetEditText(text);
}

}  // namespace Qv
