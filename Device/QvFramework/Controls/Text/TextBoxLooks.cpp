// The text box's looks (base, selection overlay, cue text), its caret, its edit context menu, its
// tooltip and its cursor.
#include "Device/QvFramework/Controls/Text/TextBox.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/Clipboard.h"
#include "Device/QvFramework/ControlBase/ConditionBits.h"
#include "Device/QvFramework/Controls/Text/FontText.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Renderer/PixelConversion.h"
#include "Device/QvFramework/Utilities/Storage/CursorNames.h"

#include <cmath>

namespace Qv {

namespace {

// The look names of the designer and the skins, by index.
const WCHAR* const LookNames[LTextBox::LookNameCount] = {
    u"TEXTBOX_LOOK_NORMAL",
    u"TEXTBOX_LOOK_HOVER",
    u"TEXTBOX_LOOK_CUE_TEXT",
    u"TEXTBOX_LOOK_FOCUSED",
    u"TEXTBOX_LOOK_FOCUSED_HOVER",
    u"TEXTBOX_LOOK_UNDEFINED1",
    u"TEXTBOX_LOOK_DISABLED",
    u"TEXTBOX_LOOK_SELECTED",
    u"TEXTBOX_LOOK_SELECTED_HOVER",
    u"TEXTBOX_LOOK_CUE_TEXT_TEXT",
    u"TEXTBOX_LOOK_SELECTED_FOCUSED",
    u"TEXTBOX_LOOK_SELECTED_FOCUSED_HOVER",
    u"TEXTBOX_LOOK_UNDEFINED2",
    u"TEXTBOX_LOOK_SELECTED_DISABLED",
};

// The edit menu: the label's id in the application's string table and the request it posts.
struct EditMenuItem {
  const WCHAR* label;
  const WCHAR* notification;
};
// BuildContextMenu appends the items in this order.
const EditMenuItem EditMenuItems[] = {
    {u"EDIT_CUT", NID_EDIT_CUT_REQ},
    {u"EDIT_COPY", NID_EDIT_COPY_REQ},
    {u"EDIT_PASTE", NID_EDIT_PASTE_REQ},
    {u"EDIT_DELETE", NID_EDIT_DELETE_REQ},
};

// The renderer type whose text the caret sits one pixel further right in.
constexpr LONG GdiPlusRenderer = 1;
// Seconds the caret shows after a move or a blink, and hides at a blink.
constexpr double CaretShownTime = 0.5;
constexpr double CaretHiddenTime = 0.3;
// A look brighter than this under the caret takes a black caret, else a white one.
constexpr ULONG CaretBrightnessLimit = 128;

// Look index's region becomes the rectangle (whole pixels, coalesced).
void SetLookRegionTo(LControl& control, LONG index, const RectT<float>& rect) {
  RectListRegion region;
  region.AddRectFloat(rect.x, rect.y, rect.width, rect.height);
  region.Coalesce();
  control.InvalidateLookRegion(index, region);
}

}  // namespace

// There are three cases. A disabled box clears all look regions and shows look 6. An unfocused,
// empty box with cue text shows the cue overlay. Otherwise a base look is chosen from focus and
// hover, with the selection overlay when focused. Left dragging counts as hover.
void LTextBox::UpdateLooks() {
  const RCPtr<LControl> keepAlive(this);
  if (!IsEnabled(true)) {
    ClearAllLookRegions();
    SelectLook(LookDisabled);
    return;
  }
  const ULONG conditions = GetConditions();
  const bool hover = (conditions & (Conditions::Hover | Conditions::LeftDragging)) != 0;
  const bool focus = HasFocus();
  if (!focus && GetText().IsEmpty() && !m_cueText.IsEmpty()) {
    // Without look 9, or with an empty cue text in it, the looks are left exactly as they were.
    if (!HasLook(LookCueTextText)) return;
    LFontText* cue = GetLook(LookCueTextText)->GetTextObject().Get();
    if (cue == nullptr || cue->GetWholeTextLine().GetLength() == 0) return;
    if (cue->GetLineCount() == 0) cue->BuildLines();
    RectT<float> area = GetTextRect();
    // The region covers only the width of the cue text's first line, not the whole text area.
    area.width = cue->GetLine(0).rect.width;
    SetLookRegionTo(*this, LookCueTextText, area);
    if (HasLook(LookCueText)) MoveLookRegion(LookCueText, LookCueTextText);
    SelectLook(LookCueText);
    SetLookBlend(LookCueTextText, 1.0f, false);
    return;
  }
  // Example: focused without hover gives 3; neither focused nor hovered gives 0.
  const LONG base = focus ? (hover ? LookFocusedHover : LookFocused) : (hover ? LookHover : LookNormal);
  if (focus && m_selectionLength > 0) {
    const LONG overlay = hover ? LookSelectedFocusedHover : LookSelectedFocused;
    // The overlay's region is set only when that look exists, but the blend is requested either
    // way.
    if (HasLook(overlay)) {
      SetLookRegionTo(*this, overlay, GetSelectionRect());
      if (HasLook(base)) MoveLookRegion(base, overlay);
    }
    SelectLook(base);
    SetLookBlend(overlay, 1.0f, false);
    return;
  }
  ClearAllLookRegions();
  SelectLook(base);
}

RectT<float> LTextBox::GetSelectionRect() const {
  const LONG first = m_selectionStart;
  // Example: start 2, length 3 spans characters 2 to 4, from the left edge of 2 to the right edge
  // of 4. The height is the first character's box, so the rectangle is a single line. Length 0
  // makes last = start - 1.
  const LONG last = m_selectionStart + m_selectionLength - 1;
  const LONG length = GetLaidOutLength();
  RectT<float> rect;
  if (first >= 0 && first <= length && last >= 0 && last <= length) {
    const RectT<float> left = GetCharRect(std::min(first, last));
    const RectT<float> right = first == last ? left : GetCharRect(std::max(first, last));
    rect = {left.x, left.y, right.x + right.width - left.x, left.height};
  }
  // The rectangle is moved into control coordinates even when the range check above left it at its
  // default.
  const RectT<float> area = GetTextRect();
  const PointT<float> offset = GetScrollOffset().ToFloatPoint();
  rect.x += area.x - offset.x;
  rect.y += area.y - offset.y;
  return rect;
}

QVRESULT LTextBox::RefreshCueText() {
  // Returns 1 and leaves the looks unchanged.
  if (m_cueText.IsEmpty() || !HasLook(LookCueTextText)) return 1;
  GetLook(LookCueTextText)->SetText(m_cueText);
  UpdateLooks();
  return 0;
}

void LTextBox::UpdateCaretRect() {
  const LFontText* layout = GetLayout();
  // Without a layout, the previous caret rectangle stays.
  if (layout == nullptr) return;
  const LONG line = layout->GetLineOfCharacter(m_caretIndex);
  const LONG start = std::max(layout->GetLineStart(line), LONG{0});
  const LFontText::ParsedLine& parsed = layout->GetLine(line);
  const RectT<float> area = GetTextRect();
  const float left = area.x + parsed.rect.x;
  const float top = area.y + parsed.rect.y;
  // The offset within the line is the caret minus the line's start, which is clamped at 0.
  const float offset = layout->GetCaretPosition(line, m_caretIndex - start).first;
  LFrameworkApp* app = GetFrameworkApp();
  const float adjustment = app != nullptr && app->GetRendererType() == GdiPlusRenderer ? 1.0f : 0.0f;
  const ConstRCPtr<LFont>& font = GetFont();
  // The width is the scale factor rounded half away from zero. The height is the font's measured
  // metrics, or 0 without a font.
  m_caretRect = {std::ceil(adjustment + offset) + left, top, static_cast<float>(RoundHalfAway(GetScaleFactor())),
                 font ? static_cast<float>(font->MeasureMetrics()) : 0.0f};
}

// Gaining focus shows the caret for a first period and enables idle. Losing focus disables idle,
// hides the caret and scrolls back to 0, 0. The branches are exclusive, so focus changing together
// with hover does not set the cursor. The final UpdateLooks can run a second time after a focus
// change.
void LTextBox::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) {
  if (!conditions) return;
  const RCPtr<LControl> keepAlive(this);
  const ULONG before = conditions->PreviousConditions;
  const ULONG now = conditions->Conditions;
  const ULONG changed = before ^ now;
  const bool dragEnded = Conditions::BecameClear(before, now, Conditions::LeftDragging);
  if ((changed & Conditions::HasFocus) != 0) {
    if ((now & Conditions::HasFocus) != 0) {
      UpdateLooks();
      m_nextBlinkTime = Now() + CaretShownTime;
      InvalidateAll();
      EnableIdle();
    } else {
      DisableIdle();
      m_caretShown = false;
      SetScrollOffset({0.0, 0.0});
      UpdateLooks();
      InvalidateAll();
    }
  } else if (Conditions::BecameSet(before, now, Conditions::Hover)) {
    if (LFrameworkApp* app = GetFrameworkApp()) SetCursor(app->GetCursor(CursorIBeam));
  } else if (dragEnded) {
    StopAutoScroll(0);
    StopAutoScroll(1);
  }
  if ((changed & (Conditions::HasFocus | Conditions::Enabled | Conditions::Hover)) != 0 || dragEnded) UpdateLooks();
}

QVRESULT LTextBox::ApplyDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor) {
  const RCPtr<LControl> keepAlive(this);
  // Saved before the base applies the descriptor, and restored only when a "LABEL" exists; the
  // base's result is returned in every case.
  const String text = GetText();
  const QVRESULT result = LScrollView::ApplyDescriptor(descriptor);
  const ConstRCPtr<LStringTable>& table = GetStringTable();
  String label;
  if (!table || !table->GetString(u"LABEL", &label)) return result;
  // "LABEL" is the cue text, never the box's text.
  SetText(text);
  m_cueText = label;
  if (!m_cueText.IsEmpty() && HasLook(LookCueTextText)) {
    GetLook(LookCueTextText)->SetText(m_cueText);
    UpdateLooks();
  }
  return result;
}

void LTextBox::OnIdle() {
  // Builds the context menu first.
  BuildContextMenu();
  // The idle requests of the caret and the scroll bars register at the new window.
  LScrollView::OnIdle();
}

// Each call makes a new descriptor and replaces the previous one. Without an application or its
// string table, the menu is left unchanged.
void LTextBox::BuildContextMenu() {
  LFrameworkApp* app = GetFrameworkApp();
  if (app == nullptr || !app->GetStringTable()) return;
  const RCPtr<LMenuDescriptor> menu(new LMenuDescriptor());
  for (const EditMenuItem& item : EditMenuItems) {
    // A label of its own for each item: a missing id shows empty, not the previous item's label.
    String label;
    app->GetStringTable()->GetString(item.label, &label);
    menu->InsertItem(menu->GetItemCount(), label, item.notification, true, false);
  }
  SetContextMenuDescriptor(menu);
}

void LTextBox::OnTimer() {
  const double now = Now();
  // Toggles only once the deadline has passed. Example: a shown caret at t = 10 hides, and the
  // next toggle is due at 10.3.
  if (now < m_nextBlinkTime) return;
  m_caretShown = !m_caretShown;
  m_nextBlinkTime = now + (m_caretShown ? CaretShownTime : CaretHiddenTime);
  InvalidateAll();
}

QVRESULT LTextBox::DrawContents(const RCPtr<LRenderer>& renderer) {
  // Draws only when focused and the caret is in its shown phase; the rectangle is stored in
  // content coordinates, so the scroll offset is subtracted.
  if (!renderer || !HasFocus() || !m_caretShown) return 0;
  const PointT<float> offset = GetScrollOffset().ToFloatPoint();
  const RectT<float> caret{m_caretRect.x - offset.x, m_caretRect.y - offset.y, m_caretRect.width, m_caretRect.height};
  const LONG look = GetFirstVisibleLookIndex();
  // The colour is sampled at the caret's top-left pixel. Without a visible look it is white, which
  // gives brightness 255 and a black caret.
  const ULONG colour = look >= 0 ? GetLookPixelAt({RoundToInt32(caret.x), RoundToInt32(caret.y)}, look) : 0x00FFFFFF;
  // The average of the three colour bytes. Example: 0x808080 gives 128, which is not above the
  // limit, so the caret is drawn white.
  const ULONG brightness = (((colour >> 16) & 0xFF) + ((colour >> 8) & 0xFF) + (colour & 0xFF)) / 3;
  const RectT<LONG> rect = caret.ToIntRect();
  if (brightness > CaretBrightnessLimit) {
    renderer->DrawRect(rect, RGBAColor(0.0f, 0.0f, 0.0f, 0.8f), RGBAColor(0xFF000000), 1.0f);
  } else {
    renderer->DrawRect(rect, RGBAColor(1.0f, 1.0f, 1.0f, 0.8f), RGBAColor(0xFFFFFFFF), 1.0f);
  }
  return 0;
}

// Names that are not edit kinds return 1. Copy stays available in a read-only box; every item also
// needs LClipboard::CanPerformEditOnFocus.
QVRESULT LTextBox::HandleMenuNotification(const RCPtr<LRefCountedObject>&, LONG, const String& name, bool& available) {
  const LONG kind = LClipboard::FindEditKind(name);
  if (kind < 0) return 1;
  available = (kind == LClipboard::EditCopy || !m_readOnly) && LClipboard::CanPerformEditOnFocus(kind);
  return 0;
}

LTextBox::String LTextBox::GetLookIndexName(LONG index) const {
  // Indices 0 to 13 come from the table; any other index goes to the scroll view.
  if (index >= 0 && index < LookNameCount) return LookNames[index];
  return LScrollView::GetLookIndexName(index);
}

LTextBox::String LTextBox::GetToolTipText() const {
  // Only in a single-line box whose text is clipped.
  if (!m_multiLine && IsTextClipped()) return GetText();
  return LScrollView::GetToolTipText();
}

}  // namespace Qv
