// The text box's edits through the application's clipboard, its validation pass and its scrolling.
#include "Device/QvFramework/Controls/Text/TextBox.h"

#include "Device/QvFramework/ControlBase/Clipboard.h"
#include "Device/QvFramework/ControlBase/ConditionBits.h"
#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Device/QvFramework/Controls/Text/StyledText.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Renderer/PixelConversion.h"
#include "Device/QvFramework/Window/RootWindow.h"

#include <algorithm>

namespace Qv {

namespace {

// Counts the text the way the layout would show it: ParseStyledText strips the style markup, and
// the style changes it collects are thrown away. Caret, selection and maximum length are all
// measured in these units.
LONG PlainLength(const StringT<WCHAR, char>& text) {
  Array<FontStyleChange> styles;
  return static_cast<LONG>(ParseStyledText(text, styles, 0, 0, 0, 0).GetLength());
}

}  // namespace

LTextBox::String LTextBox::GetSelectedText() const {
  const String text = GetPlainText();
  // A negative selection length is clamped to 0, so no selection gives an empty string.
  return text.Substring(m_selectionStart, static_cast<ULONG>(std::max(m_selectionLength, LONG{0})));
}

// Returns false when there is no clipboard or ReadTextItem finds no text on it. In a single-line
// box CR and LF are removed separately, so "a\r\nb" pastes as "ab".
bool LTextBox::ReadPaste(String& pasted) const {
  LClipboard* clipboard = GetApplicationClipboard();
  if (clipboard == nullptr || !ReadTextItem(clipboard->GetText(), pasted)) return false;
  if (!m_multiLine) {
    pasted.RemoveAll(u"\r");
    pasted.RemoveAll(u"\n");
  }
  return true;
}

// A selection is replaced by the pasted text; without one, the text goes in at the caret. std::min
// clamps the insert position, so an index past the end appends. Example: "abc" with selection
// start 1, length 1 gives "ac", and pasting "XY" gives "aXYc"; with a maximum length of 3, its
// plain length 4 is refused.
bool LTextBox::MakePastedText(const String& pasted, String& result) const {
  const String& text = GetText();
  if (m_selectionLength > 0) {
    result = WithoutRange(m_selectionStart, m_selectionLength);
    result.Insert(std::min<ULONG>(static_cast<ULONG>(m_selectionStart), result.GetLength()), pasted);
  } else {
    result = text;
    result.Insert(std::min<ULONG>(static_cast<ULONG>(m_caretIndex), result.GetLength()), pasted);
  }
  // Counted on what the box would show, so that style markup in either text cannot slip past it.
  return m_maxLength <= 0 || PlainLength(result) <= m_maxLength;
}

bool LTextBox::CanPerformEdit(LONG kind) const {
  switch (kind) {
    case LClipboard::EditCopy: return m_selectionLength > 0;
    case LClipboard::EditCut:
    case LClipboard::EditDelete: return m_selectionLength > 0 && !m_readOnly;
    case LClipboard::EditPaste: {
      String pasted;
      String result;
      // Does the same reading and building as PerformEdit, so the paste is offered exactly when
      // PerformEdit would carry it out.
      return !m_readOnly && ReadPaste(pasted) && MakePastedText(pasted, result);
    }
    default: return false;
  }
}

QVRESULT LTextBox::PerformEdit(LONG kind) {
  // ReplaceText and DeleteSelection send change notifications whose handlers may release the box;
  // this reference keeps it alive until the edit returns.
  const RCPtr<LControl> keepAlive(this);
  switch (kind) {
    case LClipboard::EditCopy:
    case LClipboard::EditCut: {
      LClipboard* clipboard = GetApplicationClipboard();
      // Copy and cut share this path; only cut is also refused in a read-only box. The clipboard
      // is written before the cut deletes the selection.
      if (m_selectionLength <= 0 || clipboard == nullptr || (kind == LClipboard::EditCut && m_readOnly)) return E_FAIL;
      clipboard->SetText(MakeStringable(GetSelectedText()));
      if (kind == LClipboard::EditCut) DeleteSelection();
      return 0;
    }
    case LClipboard::EditDelete:
      if (m_selectionLength <= 0 || m_readOnly) return E_FAIL;
      DeleteSelection();
      return 0;
    case LClipboard::EditPaste: {
      String pasted;
      String result;
      if (m_readOnly || !ReadPaste(pasted) || !MakePastedText(pasted, result)) return E_FAIL;
      // Measured in plain units so that the caret lands after the pasted characters the box shows.
      const LONG pastedLength = PlainLength(pasted);
      if (m_selectionLength <= 0) {
        const LONG caret = m_caretIndex;
        // ReplaceText returns 1 when the text does not change (for example, an empty paste), and
        // that becomes E_FAIL. Example: caret 2, paste "XY", caret moves to 4, clamped to the
        // laid-out length.
        if (ReplaceText(result, false) != 0) return E_FAIL;
        SetCaretIndex(std::min(caret + pastedLength, GetLaidOutLength()), true);
        return 0;
      }
      const LONG start = m_selectionStart;
      // With a selection, ReplaceText's result is passed through unchanged, so 1 can come back
      // here. The caret moves to the old selection start plus the pasted length.
      const QVRESULT replaced = ReplaceText(result, false);
      SetCaretIndex(std::min(start + pastedLength, GetLaidOutLength()), true);
      ClearSelection();
      return replaced;
    }
    default: return E_FAIL;
  }
}

// The parameter carries the current text and the last committed text. Receivers may clear Accept
// or change ProposedText. On refusal, neither the text nor the committed text changes and
// "NID_TEXTBOX_VALIDATED" is not sent. ReplaceText runs only when the proposal differs, so an
// unchanged text sends no change notification.
RCPtr<LTextValidationParams> LTextBox::Validate() {
  const RCPtr<LControl> keepAlive(this);
  const RCPtr<LTextValidationParams> params(new LTextValidationParams(GetText(), m_committedText));
  Emit(NID_TEXTBOX_VALIDATING, params);
  if (!params->Accept) return params;
  if (!(params->ProposedText == GetText())) ReplaceText(params->ProposedText, false);
  m_committedText = params->ProposedText;
  Emit(NID_TEXTBOX_VALIDATED, params);
  return params;
}

QVRESULT LTextBox::TakeFocus(bool forward) {
  const RCPtr<LControl> keepAlive(this);
  // The pass's outcome is ignored here; the base's focus move runs either way.
  if (HasFocus()) Validate();
  return LScrollView::TakeFocus(forward);
}

bool LTextBox::CanLoseFocus() { return Validate()->Accept; }

const WCHAR* LTextBox::GetEditCommitNotification() const { return NID_TEXTBOX_VALIDATED; }

QVRESULT LTextBox::SetEditText(const String& text) {
  // The result of SetText is dropped; the editor always reports 0.
  SetText(text);
  return 0;
}

// Compares the content extent with the text area along one axis and adds a margin of 3
// horizontally or 1 vertically. Example: content 120 and visible 100 on axis 0 give 23. The
// negated comparison also returns 0 when either value is NaN.
double LTextBox::GetScrollLimit(LONG axis) const {
  const PointT<double> extent = GetClientExtent();
  const RectT<float> area = GetTextRect();
  const double content = axis == 0 ? extent.x : extent.y;
  const double visible = axis == 0 ? area.width : area.height;
  if (!(content > visible)) return 0.0;
  return content - visible + (axis == 0 ? 3.0 : 1.0);
}

PointT<double> LTextBox::SetScrollOffset(PointT<double> offset) {
  // A nested call (ExtendSelectionTo can scroll again) returns the present offset without moving.
  // Guard's destructor clears the flag on every exit.
  if (m_scrollGuard) return GetScrollOffset();
  const RCPtr<LControl> keepAlive(this);
  struct Guard {
    bool& flag;
    explicit Guard(bool& guarded) : flag(guarded) { flag = true; }
    ~Guard() { flag = false; }
  } guard(m_scrollGuard);
  const PointT<double> result = LScrollView::SetScrollOffset(offset);
  if (IsAutoScrolling(0) || IsAutoScrolling(1)) {
    const double x = GetScrollOffset().x;
    // Auto-scrolling stops on both axes once the horizontal offset reaches either end.
    if (x <= 0.0 || x >= GetScrollLimit(0)) {
      StopAutoScroll(0);
      StopAutoScroll(1);
    }
  }
  const RCPtr<LRootWindow> rootWindow = GetRootWindow();
  if ((GetConditions() & Conditions::LeftDragging) != 0 && rootWindow) {
    const PointT<LONG> pointer = rootWindow->GetCursorPosition();
    const PointT<double> origin = GetPositionInRoot();
    // The cursor position in the root minus the box's position in the root gives control
    // coordinates, which is what HitTest expects.
    ExtendSelectionTo(HitTest(PointT<LONG>{RoundToInt32(pointer.x - origin.x), RoundToInt32(pointer.y - origin.y)}));
  } else {
    UpdateLooks();
  }
  return result;
}

}  // namespace Qv
