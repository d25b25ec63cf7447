// The text box: one line of editable text, or several with the multi-line flag, laid out by the
// text object of its look 0. Caret, selection and anchor are indices into the laid-out (plain)
// text in UTF-16 units; keys, typing through a character filter and a maximum length, the mouse
// (caret, drag and word selection), the four edits through the application's clipboard, a
// validation pass through which the owner corrects or refuses the text and which commits it,
// fourteen looks with the selection highlight and the cue text drawn through look regions, a
// blinking caret and an edit context menu.
//
// TextBox.cpp holds the editing model, TextBoxEdits.cpp the edits, validation and scrolling,
// TextBoxLooks.cpp the looks, caret, context menu and tooltip.
//
// Text-change and validation handlers run inside the call that caused them and may call back
// (SetText, ReplaceText); every such entry keeps the box alive for its call. UI thread only.
#pragma once

#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/Controls/Containers/ScrollView.h"
#include "Device/QvFramework/Controls/Lists/ListItemEditor.h"

namespace Qv {

class LFontText;

class LTextBox : public LScrollView, public IListItemEditor {
 public:
  // Look indices the box chooses.
  static constexpr LONG LookNormal = 0;
  static constexpr LONG LookHover = 1;
  static constexpr LONG LookCueText = 2;
  static constexpr LONG LookFocused = 3;
  static constexpr LONG LookFocusedHover = 4;
  static constexpr LONG LookDisabled = 6;
  static constexpr LONG LookCueTextText = 9;
  static constexpr LONG LookSelectedFocused = 10;
  static constexpr LONG LookSelectedFocusedHover = 11;
  static constexpr LONG LookNameCount = 14;

  LTextBox(const RCPtr<LControl>& parent, const String& name) : LScrollView(parent, name) {}

  // --- Text (TextBox.cpp) ---
  // The committed text becomes the text, then ReplaceText(text, true): 0 changed, 1 the same.
  QVRESULT SetText(const String& text) override;
  // The core of every change: 1, nothing else, for the text shown already. Otherwise the content
  // extent follows the layout, the selection is cleared, the caret keeps its distance from the end
  // (keepCaretFromEnd) or stays where it was within the new text, the cue text is put back, and
  // "NID_TEXTBOX_TEXT_CHANGE" goes out with the box: 0.
  QVRESULT ReplaceText(const String& text, bool keepCaretFromEnd);
  // Characters typed from now on must occur in the filter (allow list) or must not (deny list);
  // an empty filter lets everything through. The present text is kept.
  void SetCharacterFilter(const String& filter, bool allowList);
  // 0 unlimited. A longer text is cut to the first length units, the caret then at its end.
  void SetMaxLength(LONG length);
  QVRESULT SetMultiLine(bool multiLine);
  // Refuses typing, the deleting keys, and cut, paste and delete. 0.
  QVRESULT SetReadOnly(bool readOnly);
  bool IsReadOnly() const { return m_readOnly; }
  bool IsMultiLine() const { return m_multiLine; }
  LONG GetMaxLength() const { return m_maxLength; }
  const String& GetCommittedText() const { return m_committedText; }
  const String& GetCueText() const { return m_cueText; }
  // Characters in look 0's layout: the plain text without style markup.
  LONG GetLaidOutLength() const;

  // --- Caret and selection (TextBox.cpp) ---
  // E_INVALIDARG outside 0 ... laid-out length. The same index without force: 1, the anchor
  // following a caret without selection. Otherwise moves the caret and shows it: 0 (1 when forced
  // to the same index).
  QVRESULT SetCaretIndex(LONG index, bool force);
  // first -1 clears; (0, -1) selects everything; otherwise first ... last (either order) when
  // both lie inside the text, else nothing happens.
  void SetSelection(LONG first, LONG last);
  // Selects between the anchor and index and moves the caret to index; the anchor stays.
  void ExtendSelectionTo(LONG index);
  void ClearSelection();
  void DeleteSelection();
  // 1 when read-only or nothing changed; else removes the range, the caret at start: 0.
  QVRESULT DeleteRange(LONG start, LONG count);
  LONG GetCaretIndex() const { return m_caretIndex; }
  LONG GetSelectionStart() const { return m_selectionStart; }
  LONG GetSelectionLength() const { return m_selectionLength; }
  LONG GetAnchor() const { return m_anchor; }
  // The start of the word left of the caret, and the start of the word after the caret's.
  LONG GetWordLeft() const;
  LONG GetWordRight() const;

  // --- Geometry (TextBox.cpp) ---
  using LScrollView::HitTest;
  // The character index at a point in control coordinates, clamped into the text area.
  LONG HitTest(PointT<LONG> point) const;
  // The box of one character in the text area; empty outside 0 ... laid-out length.
  RectT<float> GetCharRect(LONG index) const;
  // Look 0's text area for the box's current size; the whole box without look.
  RectT<float> GetTextRect() const;

  // --- Input (TextBox.cpp) ---
  // The key table; typing. 0 handled, 1 for the parent.
  QVRESULT OnKey(const RCPtr<LKeyParam>& key) override;
  void OnLeftDown(const ConstRCPtr<LMouseButtonParam>& param) override;
  void OnMouseMoveHook(const ConstRCPtr<LPointWithModifiersParam>& param) override;
  // A double click or a Ctrl+click selects the word under the caret without its trailing spaces.
  void LeftClickAction(const ConstRCPtr<LMouseButtonParam>& param) override;
  // The scroll view's; then the looks' text scrolls with the offset and the caret is placed.
  QVRESULT Initialize() override;

  // --- Edits, validation and scrolling (TextBoxEdits.cpp) ---
  bool IsEditTarget() const override { return true; }
  // Delete, cut, copy: a selection (cut and delete also not read-only); paste: text on the
  // clipboard that fits the maximum length, not read-only.
  bool CanPerformEdit(LONG kind) const override;
  // The edit on the selection; a paste refused whole beyond the maximum length, CR and LF left out
  // in a single-line box. 0 done, E_FAIL refused.
  QVRESULT PerformEdit(LONG kind) override;
  // "NID_TEXTBOX_VALIDATING", whose receivers may correct the text or refuse it; accepted: the
  // text becomes the corrected one and is committed, then "NID_TEXTBOX_VALIDATED". The parameter.
  RCPtr<LTextValidationParams> Validate();
  // A focused box validates first.
  QVRESULT TakeFocus(bool forward) override;
  // Validates: whether the pass was accepted.
  bool CanLoseFocus() override;
  // Not re-entered; while a left drag runs the selection follows the pointer, otherwise the
  // highlight follows the text.
  PointT<double> SetScrollOffset(PointT<double> offset) override;
  // How far the text scrolls along the axis (0 x, 1 y) beyond the text area; 0 when it fits.
  double GetScrollLimit(LONG axis) const;

  // --- As a list row's editor: commits what it validated ---
  const WCHAR* GetEditCommitNotification() const override;
  String GetEditText() const override { return GetText(); }
  QVRESULT SetEditText(const String& text) override;
  QVRESULT SetEditReadOnly(bool readOnly) override { return SetReadOnly(readOnly); }

  // --- Looks, caret, context menu (TextBoxLooks.cpp) ---
  // Chooses the base look and the overlay of the selection or the cue text with their regions.
  void UpdateLooks();
  // Gives look 9 the cue text again: 0; 1 without cue text or look 9.
  QVRESULT RefreshCueText();
  void UpdateCaretRect();
  const RectT<float>& GetCaretRect() const { return m_caretRect; }
  bool IsCaretShown() const { return m_caretShown; }
  // Focus, cursor, end of a drag, looks.
  void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) override;
  // The scroll view's; then the cue text from the string table's "LABEL".
  QVRESULT ApplyDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor) override;
  // The box got or lost its root window: the edit context menu, then the base's idle requests.
  void OnIdle() override;
  // The caret blinks.
  void OnTimer() override;
  // The caret in a colour that contrasts with the look under it.
  QVRESULT DrawContents(const RCPtr<LRenderer>& renderer) override;
  // The availability of the four edit items; 1 for other names.
  QVRESULT HandleMenuNotification(const ConstRCPtr<LMenuDescriptor>& menu, LONG index, const String& name,
                                  MenuItemState& state) override;
  String GetLookIndexName(LONG index) const override;
  // The text while it is clipped in a single-line box, else the tooltip text.
  String GetToolTipText() const override;

 private:
  // Look 0's text layout with its lines built; null without look or text.
  LFontText* GetLayout() const;
  // The laid-out text: the text without style markup.
  String GetPlainText() const;
  static bool IsSpaceAt(const String& text, LONG index);
  // Stores the selection; the looks follow a change.
  void StoreSelection(LONG start, LONG length);
  // The text without the range (in its units, clipped to it).
  String WithoutRange(LONG start, LONG count) const;
  // Stores the laid-out text's size as the content extent when it changed.
  void UpdateContentExtent();
  // Shows the caret for a fresh blink period.
  void RestartBlink();
  double Now() const;
  // Typing one character: 1 for one that is not typed.
  QVRESULT TypeCharacter(WCHAR character);
  void ShiftLeft();
  void ShiftRight();
  void ShiftHome();
  void ShiftEnd();
  // The selection, else the range the key names; DeleteRange of it.
  void DeleteSelectionOr(LONG start, LONG count);
  // The selection clipped into the text, in units of the text.
  String GetSelectedText() const;
  // The clipboard's text prepared for this box (CR and LF left out when single-line); false
  // without text there.
  bool ReadPaste(String& pasted) const;
  // The text a paste of that text would leave; false when it would exceed the maximum length.
  bool MakePastedText(const String& pasted, String& result) const;
  // Builds the edit menu from the application's string table.
  void BuildContextMenu();
  // The selection's rectangle in control coordinates.
  RectT<float> GetSelectionRect() const;
  // The look exists.
  bool HasLook(LONG index) const { return index >= 0 && static_cast<ULONG>(index) < GetLookCount(); }

  String m_characterFilter;
  bool m_filterIsAllowList = true;
  String m_cueText;
  LONG m_caretIndex = 0;
  LONG m_selectionStart = 0;
  LONG m_selectionLength = 0;
  LONG m_anchor = 0;
  LONG m_maxLength = 0;
  bool m_readOnly = false;
  bool m_multiLine = false;
  RectT<float> m_caretRect;
  bool m_scrollGuard = false;
  bool m_caretShown = true;
  double m_nextBlinkTime = 0.0;
  String m_committedText;
};

}  // namespace Qv
