// The text box's editing model: text changes and their notifications, caret and selection, the
// hit test and character boxes, keys, typing and the mouse.
#include "Device/QvFramework/Controls/Text/TextBox.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/ConditionBits.h"
#include "Device/QvFramework/Controls/Text/FontText.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Platform/Base/WideString.h"
#include "Platform/Win32/Objects/Time.h"
#include "Platform/Win32/Windows/Input.h"

#include <algorithm>
#include <cmath>

namespace Qv {

namespace {

// Sizes of the content extent are compared within this, after clamping to ±2^52.
constexpr double ExtentTolerance = 2.22e-15;
constexpr double ExtentLimit = 4503599627370496.0;

// Both the new extent and the stored one are clamped before they are compared, so a stored value
// beyond the limit compares as the limit itself.
double ClampExtent(double value) { return std::clamp(value, -ExtentLimit, ExtentLimit); }

constexpr ULONG Down = KeyCode::DownBit;
constexpr ULONG Ctrl = KeyCode::CtrlBit;
constexpr ULONG Shift = KeyCode::ShiftBit;
constexpr ULONG Alt = KeyCode::AltBit;
constexpr ULONG Win = KeyCode::WinBit;
// Builds the exact code of a pressed key: the down bit, the modifier bits, and the virtual key
// shifted into bits 16 and up. For example, Key(VK_LEFT, Shift) is Down | Shift | (VK_LEFT << 16).
// OnKey's switch matches whole codes, so a key with any extra modifier misses every case.
constexpr ULONG Key(ULONG virtualKey, ULONG modifiers = 0) { return Down | modifiers | (virtualKey << 16); }

// Up or Down with Ctrl or Shift still counts, but Alt or Win rules it out.
bool IsUpOrDown(ULONG code) {
  const ULONG key = (code & KeyCode::VirtualKeyMask) >> 16;
  const ULONG modifiers = code & (Ctrl | Shift | Alt | Win);
  return (key == VK_UP || key == VK_DOWN) && (modifiers & (Alt | Win)) == 0;
}

// A key whose character follows as character input.
bool TypesCharacter(ULONG code) {
  // Shift is allowed because it only changes the letter typed. The ranges '0' to '9' and 'A' to
  // 'Z' are the Win32 virtual-key codes of the digit and letter keys.
  const ULONG key = (code & KeyCode::VirtualKeyMask) >> 16;
  if ((code & (Ctrl | Alt | Win)) != 0) return false;
  return key == VK_SPACE || (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z');
}

}  // namespace

// Null when look 0 is missing or has no text object. The callers below then fall back to the
// parsed text, return an empty rect or index 0, or do nothing.
LFontText* LTextBox::GetLayout() const {
  if (!HasLook(0)) return nullptr;
  LFontText* layout = GetLook(0)->GetTextObject().Get();
  // Lines are built once per change of text or layout; every query below reads them.
  if (layout != nullptr && layout->GetLineCount() == 0) layout->BuildLines();
  return layout;
}

// Both paths give the text without its style markup: the layout's whole line, or the raw text
// parsed with its styles discarded.
LTextBox::String LTextBox::GetPlainText() const {
  if (const LFontText* layout = GetLayout()) return layout->GetWholeTextLine().text;
  Array<FontStyleChange> styles;
  return ParseStyledText(GetText(), styles, 0, 0, 0, 0);
}

// The plain-text length bounds every caret index (0 to this value) and every selected character (0
// to this value less one).
LONG LTextBox::GetLaidOutLength() const {
  if (const LFontText* layout = GetLayout()) return static_cast<LONG>(layout->GetWholeTextLine().GetLength());
  return static_cast<LONG>(GetPlainText().GetLength());
}

// An index outside the text never counts as a space, so the word scans stop at either end.
bool LTextBox::IsSpaceAt(const String& text, LONG index) {
  return index >= 0 && static_cast<ULONG>(index) < text.GetLength() && iswspace(text.GetCString()[index]) != 0;
}

// Blink times are kept in seconds, taken from the application when there is one and from the tick
// count otherwise.
double LTextBox::Now() const {
  if (LFrameworkApp* app = GetFrameworkApp()) return app->GetTimeSeconds();
  return GetTickCount() / 1000.0;
}

// The new text is recorded as committed, and the caret keeps its distance from the end.
QVRESULT LTextBox::SetText(const String& text) {
  m_committedText = text;
  return ReplaceText(text, true);
}

QVRESULT LTextBox::ReplaceText(const String& text, bool keepCaretFromEnd) {
  // Handlers reached through Emit could drop the last outside reference, so one is held until the
  // method returns.
  const RCPtr<LControl> keepAlive(this);
  const LONG oldLength = GetLaidOutLength();
  const LONG caret = m_caretIndex;
  // When the update fails, the method returns 1 and leaves the extent, selection and caret as they
  // were.
  if (!UpdateText(text, true)) return 1;
  UpdateContentExtent();
  // Selection indexes refer to the old text, so any selection is dropped.
  ClearSelection();
  const LONG newLength = GetLaidOutLength();
  if (keepCaretFromEnd) {
    // The caret keeps its distance from the end. For example, with "hello" (5) and the caret at 3,
    // the new text "oh hello" (8) gives 8 + 3 - 5 = 6. A shrink to "hi" gives 2 + 3 - 5 = 0, and
    // the clamp keeps the result within 0 and the new length.
    SetCaretIndex(std::clamp(newLength + caret - oldLength, LONG{0}, newLength), true);
  } else if (m_caretIndex > newLength) {
    // A shorter text (a validation's correction, a cut of the maximum) leaves no caret past its end.
    SetCaretIndex(newLength, true);
  }
  RefreshCueText();
  Emit(NID_TEXTBOX_TEXT_CHANGE, ConstRCPtr<LRefCountedObject>(static_cast<LTaggableObject*>(this)));
  return 0;
}

// The client extent follows the laid-out text size. It is written only when either axis differs by
// more than the tolerance, which avoids redundant extent updates.
void LTextBox::UpdateContentExtent() {
  LFontText* layout = GetLayout();
  if (layout == nullptr) return;
  const Pair<LONG, LONG> size = layout->GetTextSize();
  const PointT<double> extent{ClampExtent(size.first), ClampExtent(size.second)};
  const PointT<double> stored = GetClientExtent();
  if (std::fabs(extent.x - ClampExtent(stored.x)) <= ExtentTolerance &&
      std::fabs(extent.y - ClampExtent(stored.y)) <= ExtentTolerance) {
    return;
  }
  SetClientExtent(extent);
}

// With allowList true, only listed characters can be typed; with false, listed characters are
// blocked. TypeCharacter drops a blocked character but still reports it as taken.
void LTextBox::SetCharacterFilter(const String& filter, bool allowList) {
  m_characterFilter = filter;
  m_filterIsAllowList = allowList;
}

// Zero or less means no limit, as TypeCharacter reads it. A longer text is cut to its first
// `length` characters and the caret goes to the end: a limit of 3 on "abcdef" leaves "abc" with
// the caret at 3.
void LTextBox::SetMaxLength(LONG length) {
  m_maxLength = length;
  if (length <= 0 || GetLaidOutLength() <= length) return;
  if (ReplaceText(GetText().Substring(0, static_cast<ULONG>(length)), false) == 0) SetCaretIndex(GetLaidOutLength(), true);
}

// Read in this file only by OnKey, where it decides how Up and Down are answered.
QVRESULT LTextBox::SetMultiLine(bool multiLine) {
  m_multiLine = multiLine;
  return 0;
}

// Blocks DeleteRange and TypeCharacter. SetText and ReplaceText still change the text.
QVRESULT LTextBox::SetReadOnly(bool readOnly) {
  m_readOnly = readOnly;
  return 0;
}

// Returns E_INVALIDARG outside 0 to the length, 1 when the index is unchanged and 0 when the caret
// moved. `force` redoes the caret rect, blink and redraw at the same index, which callers use
// after the text under the caret changed.
QVRESULT LTextBox::SetCaretIndex(LONG index, bool force) {
  if (index < 0 || index > GetLaidOutLength()) return E_INVALIDARG;
  const bool unchanged = index == m_caretIndex;
  if (unchanged && !force) {
    if (m_selectionLength == 0) m_anchor = m_caretIndex;
    return 1;
  }
  m_caretIndex = index;
  // The anchor follows the caret only while nothing is selected, so an existing selection keeps
  // its pivot.
  if (m_selectionLength == 0) m_anchor = index;
  UpdateCaretRect();
  RestartBlink();
  InvalidateAll();
  return unchanged ? 1 : 0;
}

// The caret shows steadily right after each move and toggles again half a second later.
void LTextBox::RestartBlink() {
  m_caretShown = true;
  m_nextBlinkTime = Now() + 0.5;
}

// The looks are updated only when the start or length actually changes.
void LTextBox::StoreSelection(LONG start, LONG length) {
  if (start == m_selectionStart && length == m_selectionLength) return;
  m_selectionStart = start;
  m_selectionLength = length;
  UpdateLooks();
}

// -1 clears the selection and (0, -1) selects everything. Otherwise both arguments are inclusive
// character indexes in either order: (4, 1) gives start 1 and length 4.
void LTextBox::SetSelection(LONG first, LONG last) {
  if (first == -1) {
    m_anchor = 0;
    StoreSelection(0, 0);
    return;
  }
  const LONG length = GetLaidOutLength();
  if (first == 0 && last == -1) {
    m_anchor = 0;
    StoreSelection(0, length);
    return;
  }
  // An index out of range, including any index in an empty text, leaves the selection unchanged.
  if (first < 0 || first >= length || last < 0 || last >= length) return;
  m_anchor = std::min(first, last);
  StoreSelection(std::min(first, last), std::abs(last - first) + 1);
}

// Selects between the anchor and a caret position. Caret positions become an inclusive last
// character by subtracting one: anchor 2 and index 5 give SetSelection(2, 4), that is start 2 and
// length 3.
void LTextBox::ExtendSelectionTo(LONG index) {
  const LONG anchor = m_anchor;
  if (index != anchor) {
    SetSelection(std::min(anchor, index), std::max(anchor, index) - 1);
  } else {
    StoreSelection(index, 0);
  }
  // SetSelection moved the anchor to the lower end. Restoring it lets a later extension cross back
  // over the pivot.
  m_anchor = anchor;
  SetCaretIndex(index, false);
}

// The anchor is reset too; a following SetCaretIndex re-anchors it at the caret because the
// selection is then empty.
void LTextBox::ClearSelection() {
  m_anchor = 0;
  StoreSelection(0, 0);
}

// The caret goes to the start of the removed range only if the replacement succeeded.
void LTextBox::DeleteSelection() {
  if (m_selectionLength <= 0) return;
  const LONG start = m_selectionStart;
  if (ReplaceText(WithoutRange(start, m_selectionLength), false) == 0) SetCaretIndex(start, true);
}

QVRESULT LTextBox::DeleteRange(LONG start, LONG count) {
  if (m_readOnly) return 1;
  if (ReplaceText(WithoutRange(start, count), false) != 0) return 1;
  SetCaretIndex(start, true);
  return 0;
}

// A negative start or a count of zero or less returns the text unchanged. The sum is widened so
// that a huge count cannot overflow LONG.
LTextBox::String LTextBox::WithoutRange(LONG start, LONG count) const {
  const String& text = GetText();
  if (start < 0 || count <= 0) return text;
  // The substrings clip the range to the text.
  return text.Substring(0, static_cast<ULONG>(start)) + text.SubstringFrom(static_cast<int>(std::min<LONGLONG>(
                                                            LONGLONG{start} + count, text.GetLength())));
}

// Skips spaces left of the caret, then walks back to the word's first character. In "ab  cd" with
// the caret at 4, index 3 goes down to 1 and then to 0.
LONG LTextBox::GetWordLeft() const {
  if (m_caretIndex <= 0) return 0;
  const String text = GetPlainText();
  LONG index = m_caretIndex - 1;
  while (index > 0 && IsSpaceAt(text, index)) --index;
  while (index > 0 && !IsSpaceAt(text, index - 1)) --index;
  return index;
}

// Passes any spaces, the word and its trailing spaces, ending at the next word or at the end. In
// "ab  cd" from 0 this gives 4.
LONG LTextBox::GetWordRight() const {
  const String text = GetPlainText();
  const LONG length = GetLaidOutLength();
  LONG index = m_caretIndex;
  while (index < length && IsSpaceAt(text, index)) ++index;
  while (index < length && !IsSpaceAt(text, index)) ++index;
  while (index < length && IsSpaceAt(text, index)) ++index;
  return index;
}

// The size is rounded into the LONG range. Look 0 may inset the text area; without it, the area is
// the whole box.
RectT<float> LTextBox::GetTextRect() const {
  const PointT<double> size = GetSize();
  const LONG width = static_cast<LONG>(std::lround(std::clamp(size.x, 0.0, 2147483647.0)));
  const LONG height = static_cast<LONG>(std::lround(std::clamp(size.y, 0.0, 2147483647.0)));
  if (!HasLook(0)) return {0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)};
  return GetLook(0)->GetTextRect(width, height);
}

// An index equal to the length is allowed (the caret after the last character). The x comes from
// measuring the one character at its offset in its line, added to the line's own x.
RectT<float> LTextBox::GetCharRect(LONG index) const {
  if (index < 0 || index > GetLaidOutLength()) return {};
  const LFontText* layout = GetLayout();
  LFrameworkApp* app = GetFrameworkApp();
  if (layout == nullptr || app == nullptr) return {};
  const LONG line = layout->GetLineOfCharacter(index);
  const LONG start = layout->GetLineStart(line);
  const RCPtr<LMeasurementRenderer> measurer = app->GetMeasurementRenderer();
  if (line < 0 || start < 0 || !measurer) return {};
  const LFontText::ParsedLine& parsed = layout->GetLine(line);
  const RectT<float> measured = measurer->MeasureText(parsed.text, GetFont(), static_cast<ULONG>(index - start), 1);
  return {parsed.rect.x + measured.x, parsed.rect.y, measured.width, parsed.rect.height};
}

LONG LTextBox::HitTest(PointT<LONG> point) const {
  LFontText* layout = GetLayout();
  if (layout == nullptr) return 0;
  const RectT<float> area = GetTextRect();
  const PointT<double> offset = GetScrollOffset();
  // Into the text area, then into the text's own coordinates.
  const double x = std::clamp<double>(point.x, area.x, area.x + std::max(area.width, 0.0f)) + offset.x - area.x;
  const double y = std::clamp<double>(point.y, area.y, area.y + std::max(area.height, 0.0f)) + offset.y;
  const LONG lines = static_cast<LONG>(layout->GetLineCount());
  // This caret line is used only when the layout has no lines.
  LONG line = layout->GetLineOfCharacter(m_caretIndex);
  if (lines > 0) {
    const double firstHeight = layout->GetLine(0).rect.height;
    const LONG fontHeight = GetFont() ? GetFont()->MeasureMetrics() : 0;
    line = 0;
    if (y > area.y + firstHeight && fontHeight > 0) {
      const double below = (y - area.y - firstHeight) / fontHeight + 1.0;
      line = static_cast<LONG>(std::min<double>(below, lines - 1));
    }
  }
  const LONG start = std::max(layout->GetLineStart(line), LONG{0});
  const LONG lineLength = static_cast<LONG>(layout->GetLine(line).GetLength());
  LONG low = 0;
  LONG high = lineLength - 1;
  // Binary search over the line's character boxes. A hit in a box's right half returns the index
  // after that character: a box at x 10 with width 8 and x = 15 gives start + middle + 1.
  while (low <= high) {
    const LONG middle = low + (high - low) / 2;
    const RectT<float> box = GetCharRect(start + middle);
    if (x >= box.x + box.width) {
      low = middle + 1;
    } else if (x < box.x) {
      high = middle - 1;
    } else {
      return std::min(start + middle + (x >= box.x + box.width / 2.0 ? 1 : 0), GetLaidOutLength());
    }
  }
  // Right of the last box: the line's end; left of the first: its start.
  return std::min(start + low, GetLaidOutLength());
}

// Key-ups and no-key codes return 0, and character input goes to TypeCharacter. Unmatched Up and
// Down return 0 only in multi-line mode; other unmatched keys return 0 only when they type a
// character.
QVRESULT LTextBox::OnKey(const RCPtr<LKeyParam>& key) {
  if (!key) return 1;
  const RCPtr<LControl> keepAlive(this);
  const ULONG code = key->Key.code;
  if ((code & KeyCode::NoKeyBit) != 0) return 0;
  if ((code & KeyCode::VirtualKeyMask) == 0) return TypeCharacter(key->Key.GetChar());
  if ((code & Down) == 0) return 0;
  const LONG length = GetLaidOutLength();
  switch (code) {
    case Key('A', Ctrl):
      m_anchor = 0;
      StoreSelection(0, length);
      return 0;
    case Key(VK_LEFT): {
      const LONG caret = m_caretIndex;
      ClearSelection();
      if (caret > 0) SetCaretIndex(caret - 1, false);
      return 0;
    }
    case Key(VK_RIGHT): {
      const LONG caret = m_caretIndex;
      ClearSelection();
      if (caret < length) SetCaretIndex(caret + 1, false);
      return 0;
    }
    case Key(VK_LEFT, Shift): ShiftLeft(); return 0;
    case Key(VK_RIGHT, Shift): ShiftRight(); return 0;
    case Key(VK_LEFT, Ctrl): {
      const LONG word = GetWordLeft();
      ClearSelection();
      SetCaretIndex(word, false);
      return 0;
    }
    case Key(VK_RIGHT, Ctrl): {
      const LONG word = GetWordRight();
      ClearSelection();
      SetCaretIndex(word, false);
      return 0;
    }
    case Key(VK_LEFT, Ctrl | Shift): ExtendSelectionTo(GetWordLeft()); return 0;
    case Key(VK_RIGHT, Ctrl | Shift): ExtendSelectionTo(GetWordRight()); return 0;
    case Key(VK_HOME):
      ClearSelection();
      SetCaretIndex(0, false);
      return 0;
    case Key(VK_END):
      ClearSelection();
      SetCaretIndex(length, false);
      return 0;
    case Key(VK_HOME, Shift): ShiftHome(); return 0;
    case Key(VK_END, Shift): ShiftEnd(); return 0;
    case Key(VK_BACK):
    case Key(VK_DELETE, Shift):
      // Backspace and Shift+Delete remove the selection, or the character before the caret. At
      // index 0 the count is 0 and nothing happens.
      DeleteSelectionOr(m_caretIndex - 1, m_caretIndex > 0 ? 1 : 0);
      return 0;
    case Key(VK_DELETE): DeleteSelectionOr(m_caretIndex, m_caretIndex < length ? 1 : 0); return 0;
    // Ctrl+Delete removes everything from the caret to the end when nothing is selected.
    case Key(VK_DELETE, Ctrl): DeleteSelectionOr(m_caretIndex, length - m_caretIndex); return 0;
    case Key(VK_RETURN): return Validate()->Accept ? 1 : 0;
    default: break;
  }
  if (IsUpOrDown(code)) return m_multiLine ? 0 : 1;
  return TypesCharacter(code) ? 0 : 1;
}

// A selection always wins over the given range.
void LTextBox::DeleteSelectionOr(LONG start, LONG count) {
  if (m_selectionLength > 0) {
    DeleteRange(m_selectionStart, m_selectionLength);
    return;
  }
  if (count > 0) DeleteRange(start, count);
}

// Grows the selection by one character on the left, or shrinks it from the right when the anchor
// is left of the caret. With the caret at 3 and nothing selected, character 2 is selected, the
// anchor becomes 3 and the caret 2. A second press gives start 1, length 2 and caret 1.
void LTextBox::ShiftLeft() {
  const LONG caret = m_caretIndex;
  if (caret < 1) return;
  const LONG anchor = m_anchor;
  const LONG start = m_selectionStart;
  const LONG length = m_selectionLength;
  if (length == 0) {
    SetSelection(caret - 1, caret - 1);
    m_anchor = caret;
  } else if (anchor < caret) {
    StoreSelection(start, length - 1);
  } else if (start == 0) {
    ClearSelection();
  } else {
    StoreSelection(start - 1, length + 1);
  }
  // SetCaretIndex re-anchors at the caret whenever the selection is empty, so the pivot is put
  // back afterward.
  const LONG kept = m_anchor;
  SetCaretIndex(caret - 1, false);
  m_anchor = kept;
}

// The mirror of ShiftLeft. With the caret at 2 and nothing selected, character 2 is selected and
// the caret moves to 3. The selection never grows past the last character.
void LTextBox::ShiftRight() {
  const LONG caret = m_caretIndex;
  const LONG length = GetLaidOutLength();
  if (caret >= length) return;
  const LONG anchor = m_anchor;
  const LONG start = m_selectionStart;
  const LONG selected = m_selectionLength;
  if (selected == 0) {
    SetSelection(caret, caret);
    m_anchor = caret;
  } else if (caret < anchor) {
    StoreSelection(start + 1, selected - 1);
  } else if (start + selected < length) {
    StoreSelection(start, selected + 1);
  }
  const LONG kept = m_anchor;
  SetCaretIndex(caret + 1, false);
  m_anchor = kept;
}

// Selects everything before the anchor and puts the caret at 0: anchor 4 gives SetSelection(0, 3),
// four characters.
void LTextBox::ShiftHome() {
  if (m_caretIndex < 1) return;
  const LONG anchor = m_anchor;
  if (anchor > 0) {
    SetSelection(0, anchor - 1);
    m_anchor = anchor;
  } else {
    ClearSelection();
  }
  SetCaretIndex(0, false);
  if (m_selectionLength > 0) m_anchor = anchor;
}

// Selects from the anchor to the end: anchor 2 in a six-character text gives start 2, length 4,
// with the caret at 6.
void LTextBox::ShiftEnd() {
  const LONG length = GetLaidOutLength();
  if (m_caretIndex >= length) return;
  const LONG anchor = m_anchor;
  if (anchor < length) {
    SetSelection(anchor, length - 1);
  } else {
    StoreSelection(anchor, 0);
  }
  m_anchor = anchor;
  SetCaretIndex(length, false);
  if (m_selectionLength > 0) m_anchor = anchor;
}

QVRESULT LTextBox::TypeCharacter(WCHAR character) {
  // Hex digits pass even when not printable. The backspace character is answered with 0, since the
  // VK_BACK key does the deleting.
  if (iswprint(character) == 0 && iswxdigit(character) == 0) return character == VK_BACK ? 0 : 1;
  if (character == u'\t') return 1;
  if (!m_characterFilter.IsEmpty()) {
    const bool listed = m_characterFilter.FindFrom(character, 0) >= 0;
    if (listed != m_filterIsAllowList) return 0;
  }
  if (m_readOnly) return 0;
  String copy = GetText();
  if (m_selectionLength > 0) {
    const LONG start = m_selectionStart;
    copy = WithoutRange(start, m_selectionLength);
    SetCaretIndex(start, false);
    ClearSelection();
  }
  const LONG caret = m_caretIndex;
  // At the maximum, the character is dropped but a replaced selection is still removed: with a
  // maximum of 5, five characters and two selected, three remain and the new one makes four.
  const bool inserted = m_maxLength <= 0 || copy.GetLength() < static_cast<ULONG>(m_maxLength);
  if (inserted) copy.Insert(std::min<ULONG>(static_cast<ULONG>(caret), copy.GetLength()), String(character));
  if (ReplaceText(copy, false) == 0 && inserted) SetCaretIndex(caret + 1, true);
  return 0;
}

// Shift extends from the existing anchor. A plain press collapses the selection and anchors at the
// hit point for a later drag.
void LTextBox::OnLeftDown(const ConstRCPtr<LMouseButtonParam>& param) {
  if (!param) return;
  const LONG index = HitTest(param->Point);
  if ((param->Modifiers & KeyModifierShift) != 0) {
    ExtendSelectionTo(index);
    return;
  }
  ClearSelection();
  SetCaretIndex(index, false);
  m_anchor = index;
}

// Only a drag with the left button extends, always from the anchor set at the press.
void LTextBox::OnMouseMoveHook(const ConstRCPtr<LPointWithModifiersParam>& param) {
  if (!param || (GetConditions() & Conditions::LeftDragging) == 0) return;
  ExtendSelectionTo(HitTest(param->Point));
}

// A double click or Ctrl+click selects the word at the caret without its trailing spaces. In "ab
// cd" with the caret at 1, the caret goes to 0 and the word's right edge at 4 is trimmed to 2,
// selecting "ab".
void LTextBox::LeftClickAction(const ConstRCPtr<LMouseButtonParam>& param) {
  if (!param || (param->DoubleClick == 0 && (param->Modifiers & KeyModifierCtrl) == 0)) return;
  ClearSelection();
  SetCaretIndex(GetWordLeft(), false);
  const String text = GetPlainText();
  LONG end = GetWordRight();
  while (end > m_caretIndex && IsSpaceAt(text, end - 1)) --end;
  ExtendSelectionTo(end);
}

QVRESULT LTextBox::Initialize() {
  const QVRESULT result = LScrollView::Initialize();
  // A failing base result is returned before any text-box setup.
  if (result < 0) return result;
  SetTextScrolls(true);
  UpdateCaretRect();
  // A box made inside a tree that has its window already hears of no window change.
  if (GetRootWindow()) BuildContextMenu();
  return result;
}

}  // namespace Qv
