// The framework's combo box: a drop-down control showing the text of its selected item, whose
// "listBox" child drops down to choose from. An optional "textBox" child (a text box, reached
// through the editor interface the list rows use, since the text controls sit above the lists)
// makes it editable: a typed text selects the item it matches.
//
// As a list row's editor (its child "editable") it commits by "NID_SELECTION_CHANGE" and edits
// the text of its selected item.
//
// The selection is committed only by SetSelectedIndex (an item activated in the open list, a
// programmatic choice, a matched text), which sends "NID_SELECTION_CHANGE" when the index
// changes; moving the highlight inside the open list commits nothing.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/Controls/Lists/DropDownControl.h"
#include "Device/QvFramework/Controls/Lists/ListBox.h"
#include "Device/QvFramework/Controls/Lists/ListItemEditor.h"
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"

namespace Qv {

class LComboBox : public LDropDownControl, public IListItemEditor {
 public:
  using ComboHandlers = LNotificationHandler<LComboBox>;

  LComboBox(const RCPtr<LControl>& parent, const String& name);
  ~LComboBox() override;

  // --- The drop-down ---
  // The list exists, is visible and has a size.
  bool IsShowingDropDown() const override;
  // Closing hides the list: 0. Opening sends "NID_DROPDOWN_OPENING", places and sizes the list
  // within the window, selects the first item of the shown text (item 0 when none has it), shows
  // it, hands it a held left button and the focus: 0. E_FAIL without list.
  QVRESULT ShowDropDown(bool open) override;
  RCPtr<LControl> GetDropDownView() const override;
  // The list's fitting height for the room.
  LONG GetDropDownExtent(float room) override;

  // --- Items ---
  // The list's SetItemCount (E_FAIL without list); a selection at or past the count is cleared
  // and an open list resized.
  virtual LONG SetItemCount(ULONG count);
  // SetItems with a text item per string, in order.
  virtual QVRESULT SetItemTexts(const StringArrayT<WCHAR, char>& strings);
  // Replaces the list's items (E_INVALIDARG for null) and selects the item whose text equals the
  // array's own text form, or none: 0.
  virtual QVRESULT SetItems(const ConstRCPtr<LListBox::Items>& items);
  // The new selected index (-1 for none; without list always -1). A negative index clears the
  // list's selection and keeps the shown text. Otherwise the item alone is selected, its text
  // shown, and a changed index sends "NID_SELECTION_CHANGE".
  virtual LONG SetSelectedIndex(LONG index);
  // Look 6 disabled; open: 5 hovered, else 4; closed: 2 hovered, else 0, plus 1 with the focus.
  virtual void UpdateLook();

  // The inserted index: E_INVALIDARG for null, E_FAIL without list, else the list's answer. An
  // insertion at or before the selection moves it along; without selection, an item of exactly
  // the shown text is selected.
  LONG InsertItem(ULONG index, const ConstRCPtr<LTaggableObject>& item);
  // InsertItem of a text item after the last.
  LONG AddTextItem(const String& text);
  // Replaces the item by a text item: E_INVALIDARG without list or past the items; else the list's
  // answer. On the selected index the shown text follows.
  QVRESULT SetItemText(ULONG index, const String& text);
  // The item at the index; the shared null holder without list or past the items.
  const ConstRCPtr<LTaggableObject>& GetItemAt(ULONG index) const;
  LONG GetSelectedIndex() const { return m_selectedIndex; }

  // --- Text ---
  // 0 when the text changed, else non-zero. With a text box: it shows the text, the item of that
  // text is selected (or, with add typed text, a new one added). The item matching the new text
  // last is selected; none: the selection is cleared.
  QVRESULT SetText(const String& text) override;
  // The shown text when it is clipped, else the tooltip text.
  String GetToolTipText() const override;

  // --- As a list row's editor ---
  const WCHAR* GetEditCommitNotification() const override;
  // The selected item's text; empty without selection.
  String GetEditText() const override;
  // Selects the first item of exactly the text (none when no item has it). 0.
  QVRESULT SetEditText(const String& text) override;
  // The choices become the items (SetItems): its answer.
  QVRESULT SetEditChoices(const ConstRCPtr<LListBox::Items>& choices) override;

  // --- Children ---
  // The "listBox" child when it is a list box; null otherwise.
  const RCPtr<LListBox>& GetListBox() const { return m_listBox; }
  // The "textBox" child when it is an editor that commits as the text box does; null otherwise.
  const RCPtr<LControl>& GetTextBox() const { return m_textBox; }
  bool HasTextBox() const { return static_cast<bool>(m_textBox); }
  // The text box refuses (or allows again) typing: its answer; E_FAIL without text box.
  QVRESULT SetTextBoxReadOnly(bool readOnly);

  // A typed or assigned text matching no item is appended and selected (the designer's combos).
  void SetAddTypedText(bool add) { m_addTypedText = add; }
  bool GetAddTypedText() const { return m_addTypedText; }
  void SetCaseSensitive(bool caseSensitive) { m_caseSensitive = caseSensitive; }
  bool IsCaseSensitive() const { return m_caseSensitive; }
  LONG GetInitialSelectedIndex() const { return m_initialSelectedIndex; }

  // --- Overrides ---
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // Notes a left press (relative to the list) for the opening, runs the drop-down's handling, then
  // UpdateLook.
  void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) override;
  String GetLookIndexName(LONG index) const override;
  // Closed: Down and Enter open. Open: Escape closes. 0 handled, 1 not.
  QVRESULT OnKey(const RCPtr<LKeyParam>& key) override;
  // Escape closes; no key goes on to the siblings' hot keys.
  QVRESULT ProcessKey(const RCPtr<LKeyParam>& key) override;
  // E_FAIL without "listBox". The list in drop-down mode, closed, filled from the string table,
  // with "INITIAL_SELECTED_INDEX" selected silently.
  QVRESULT Initialize() override;
  // "INITIAL_SELECTED_INDEX", a decimal integer (saturating); 0 without.
  void ApplyCreateParams() override;
  // The list's size limits follow the combo box's width and the row height: E_FAIL without list.
  QVRESULT BindChildren() override;

 private:
  NHRESULT OnListVisibilityChanged(const NotificationDistributorRCPtr& distributor,
                                   const ConstNotificationRCPtr& notification);
  NHRESULT OnItemActivated(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // The text box's validating and text-change notifications, passed on unchanged.
  NHRESULT PassOn(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  NHRESULT OnTextValidated(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  NHRESULT OnTextBoxFocusChanged(const NotificationDistributorRCPtr& distributor,
                                 const ConstNotificationRCPtr& notification);
  // Selects the first item of the text; none matching, with add typed text and a text, a new item.
  void SelectTypedText(const String& text);
  // Sizes the list within the room on its side of the combo box, in whole rows.
  void SizeListToRoom();
  // Selects the first item of exactly the shown text (item 0 when none has it) and scrolls to it.
  void SelectShownTextInList();

  RCPtr<ComboHandlers> m_comboHandlers;
  RCPtr<LListBox> m_listBox;
  RCPtr<LControl> m_textBox;
  LONG m_selectedIndex = -1;
  LONG m_initialSelectedIndex = 0;
  PointT<double> m_pressPoint;
  bool m_addTypedText = false;
  bool m_caseSensitive = false;
};

}  // namespace Qv
