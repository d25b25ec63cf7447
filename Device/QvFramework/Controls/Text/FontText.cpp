#include "Device/QvFramework/Controls/Text/FontText.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/Utilities/Geometry/PointT.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace Qv {
namespace {

using String = LFontText::String;

LMeasurementRenderer* GetRenderer() {
  LFrameworkApp* app = GetFrameworkApp();
  return app == nullptr ? nullptr : app->GetMeasurementRenderer().Get();
}

RectT<float> MeasureText(const String& text, const ConstRCPtr<LFont>& font, ULONG start, ULONG length) {
  LMeasurementRenderer* renderer = GetRenderer();
  return renderer == nullptr ? RectT<float>{} : renderer->MeasureText(text, font, start, length);
}

// One rectangle per range between successive positions, as many as the renderer gave.
void MeasureRanges(const String& text, const ConstRCPtr<LFont>& font, const Array<ULONG>& positions,
                   Array<RectT<float>>& rects) {
  rects.RemoveAll();
  LMeasurementRenderer* renderer = GetRenderer();
  if (renderer != nullptr) renderer->MeasureCharacterRanges(text, font, positions, rects);
}

float RightEdge(const RectT<float>& rect) { return rect.x + rect.width; }

// Rounded half away from zero, saturating as ToIntPoint does (NaN gives the lower edge).
LONG ToInt(double value) { return ToIntPoint({value, 0.0}).x; }

// Clamped to the layout range first; NaN gives its lower edge.
LONG ToSizeInt(float value) {
  if (!(value >= -LFontText::SizeLimit)) return ToInt(-LFontText::SizeLimit);
  return ToInt(std::min(value, LFontText::SizeLimit));
}

float ClampSize(LONG value) {
  return std::clamp(static_cast<float>(value), -LFontText::SizeLimit, LFontText::SizeLimit);
}

bool IsOpeningBracket(WCHAR unit) { return unit == u'\uFF08' || unit == u'[' || unit == u'(' || unit == u'{'; }

bool IsBreakCharacter(WCHAR unit) {
  const Array<WCHAR>& table = LFontText::GetBreakCharacters();
  for (ULONG i = 0; i < table.GetCount(); ++i) {
    if (table.GetAtUnchecked(i) == unit) return true;
  }
  return false;
}

// The cut of the text from start, or when nothing fits the first character: one unit, or a whole
// surrogate pair.
ULONG AtLeastOneCharacter(const String& text, ULONG start, ULONG cut) {
  const ULONG length = text.GetLength() - start;
  if (cut > 0 || length == 0) return cut;
  const WCHAR* units = text.GetCString() + start;
  const bool pair = length > 1 && (units[0] & 0xFC00) == 0xD800 && (units[1] & 0xFC00) == 0xDC00;
  return pair ? 2 : 1;
}

bool IsBlank(WCHAR unit) { return unit == u' ' || unit == u'\t' || unit == u'\r' || unit == u'\n'; }

// Whether the count units from start, measured alone, end left of the limit.
bool PrefixFits(const String& text, ULONG start, ULONG count, const ConstRCPtr<LFont>& font, float limit) {
  const String window = start == 0 && count == text.GetLength() ? text : text.Substring(static_cast<int>(start), count);
  return RightEdge(MeasureText(window, font, 0, count)) < limit;
}

// How many units of the text from start fit the width, cut after the last break character that
// fits; the largest fitting prefix goes to fitted. Prefix widths grow with the prefix, so the
// search gallops from the hint (the previous line's fitting prefix: lines of a paragraph are alike)
// to a prefix on the other side and bisects back: a line costs a few measurements of its own size,
// never of the whole rest of the text (a pasted megabyte wraps in time linear in its size).
ULONG FindBreakFrom(const String& text, ULONG start, const ConstRCPtr<LFont>& font, LONG width, ULONG hint,
                    ULONG& fitted) {
  const ULONG length = text.GetLength() - start;
  const float limit = static_cast<float>(width);
  fitted = 0;
  if (length == 0) return 0;
  const auto fits = [&](ULONGLONG count) { return PrefixFits(text, start, static_cast<ULONG>(count), font, limit); };
  // The prefix of fit units fits (0 trivially); that of tooLong does not (length + 1: all fits).
  ULONGLONG fit = 0;
  ULONGLONG tooLong = ULONGLONG{length} + 1;
  ULONGLONG probe = std::clamp<ULONGLONG>(hint, 1, length);
  ULONGLONG step = 1;
  if (fits(probe)) {
    fit = probe;
    while (fit < length) {
      probe = std::min<ULONGLONG>(fit + step, length);
      if (!fits(probe)) {
        tooLong = probe;
        break;
      }
      fit = probe;
      step *= 2;
    }
  } else {
    tooLong = probe;
    while (tooLong > 1) {
      probe = tooLong > step + 1 ? tooLong - step : 1;
      if (fits(probe)) {
        fit = probe;
        break;
      }
      tooLong = probe;
      step *= 2;
    }
  }
  while (tooLong - fit > 1) {
    const ULONGLONG middle = fit + (tooLong - fit) / 2;
    if (fits(middle)) {
      fit = middle;
    } else {
      tooLong = middle;
    }
  }
  if (fit == 0) return 0;
  fitted = static_cast<ULONG>(fit);
  // The whole rest fits: no break to look for.
  if (fit == length) return length;
  const LONG lastFit = static_cast<LONG>(fit) - 1;
  const WCHAR* units = text.GetCString() + start;
  LONG breakIndex = lastFit;
  while (breakIndex >= 0 && !IsBreakCharacter(units[breakIndex])) --breakIndex;
  if (breakIndex < 0) breakIndex = lastFit;
  // The break character stays at the end of the line; an opening bracket that would end it moves
  // to the next one.
  const bool bracketMoves = breakIndex == lastFit && IsOpeningBracket(units[lastFit]);
  return static_cast<ULONG>(breakIndex) + (bracketMoves ? 0 : 1);
}

}  // namespace

LFontText::ParsedLine::ParsedLine() { runs.AddItem(FontAtIndex()); }

void LFontText::ParsedLine::Reset() { *this = ParsedLine(); }

ULONG LFontText::ParsedLine::GetLength() const {
  const ULONG count = runs.GetCount();
  if (count == 0) return 0;
  const FontAtIndex& last = runs.GetAt(count - 1);
  return last.start + last.length;
}

LFontText::LFontText(const String& text, const ConstRCPtr<LFont>& font, ULONG color) : m_color(color) {
  SetFont(font);
  SetText(text);
}

const Array<WCHAR>& LFontText::GetBreakCharacters() {
  static const Array<WCHAR> table = [] {
    Array<WCHAR> characters;
    for (const WCHAR unit : {u' ', u'\u2012', u'\u2013', u'\u2014', u'\u2E3A', u'\u2E3B', u'-', u'\u2010', u'\uFE63'}) {
      characters.AddItem(unit);
    }
    // The fullwidth punctuation of the three blocks between the fullwidth letters and digits.
    for (const auto& [first, last] :
         {Pair<WCHAR, WCHAR>{u'\uFF01', u'\uFF20'}, Pair<WCHAR, WCHAR>{u'\uFF3B', u'\uFF40'},
          Pair<WCHAR, WCHAR>{u'\uFF5B', u'\uFF60'}}) {
      for (WCHAR unit = first; unit <= last; ++unit) characters.AddItem(unit);
    }
    return characters;
  }();
  return table;
}

const LFontText::ParsedLine& LFontText::GetEmptyLine() {
  static const ParsedLine empty;
  return empty;
}

bool LFontText::SetText(const String& text) {
  if (text == m_source) return false;
  m_whole.Reset();
  m_lines.RemoveAll();
  m_source = text;
  const LONG style = m_font != nullptr ? m_font->GetStyle() : 0;
  Array<FontStyleChange> changes;
  m_whole.text = ParseStyledText(text, changes, m_color, style & LFont::Bold ? 1 : 0, style & LFont::Italic ? 1 : 0,
                                 style & LFont::Underline ? 1 : 0);
  BuildWholeTextRuns(changes);
  MeasureLine(m_whole);
  return true;
}

bool LFontText::SetFont(const ConstRCPtr<LFont>& font) {
  const bool changed = font.Get() != m_font.Get();
  m_font = font;
  RebuildRuns(changed);
  return changed;
}

bool LFontText::SetColor(ULONG color) {
  if (color == m_color) return false;
  m_color = color;
  RebuildRuns(true);
  return true;
}

void LFontText::RebuildRuns(bool parseAgain) {
  if (parseAgain) {
    m_lines.RemoveAll();
    // Set again from empty, so the runs take the font, its variants and the colour.
    if (!m_source.IsEmpty()) SetText(std::exchange(m_source, String()));
  }
  if (m_source.IsEmpty() || m_whole.text.IsEmpty()) {
    m_whole.Reset();
    FontAtIndex& run = m_whole.runs.GetAt(0);
    run.color = m_color;
    run.font = m_font;
  }
}

bool LFontText::SetLayoutSize(LONG width, LONG height) {
  if (ToInt(m_layoutWidth) == width && ToInt(m_layoutHeight) == height) return false;
  m_layoutWidth = ClampSize(width);
  m_layoutHeight = ClampSize(height);
  m_lines.RemoveAll();
  return true;
}

bool LFontText::SetHorizontalAlignment(float factor) { return Replace(m_horizontalAlignment, factor); }

bool LFontText::SetVerticalAlignment(float factor) { return Replace(m_verticalAlignment, factor); }

bool LFontText::SetWrap(bool wrap) { return Replace(m_wrap, wrap); }

LONG LFontText::BuildLines() {
  if (m_lines.GetCount() == 0) {
    StringArrayT<WCHAR, char> texts;
    texts.Split(m_whole.text, String(u"\n"), false, false);
    // Within the layout range, so the truncation cannot overflow.
    const LONG width = static_cast<LONG>(m_layoutWidth);
    ULONG running = 0;
    for (ULONG i = 0; i < texts.GetCount(); ++i) {
      ParsedLine line;
      line.text = texts.GetAt(i);
      const ULONG length = line.text.GetLength();
      ExtractRuns(m_whole.runs, running, length, line.runs);
      running += length + 1;
      const Array<Piece> pieces = m_wrap ? WrapPieces(line.text, width) : Array<Piece>();
      if (pieces.GetCount() < 2) {
        m_lines.AddItem(line);
        continue;
      }
      for (ULONG p = 0; p < pieces.GetCount(); ++p) {
        const Piece& piece = pieces.GetAt(p);
        ParsedLine wrapped;
        wrapped.text = line.text.Substring(static_cast<int>(piece.start), piece.length);
        ExtractRuns(line.runs, piece.start, piece.length, wrapped.runs);
        m_lines.AddItem(wrapped);
      }
    }
  }
  PositionLines();
  return static_cast<LONG>(m_lines.GetCount());
}

ULONG LFontText::FindLineBreak(const String& text, LONG width) const {
  ULONG fitted = 0;
  return FindBreakFrom(text, 0, MeasuringFont(m_font), width, 1, fitted);
}

Array<LFontText::Piece> LFontText::WrapPieces(const String& text, LONG width) const {
  Array<Piece> pieces;
  const ULONG total = text.GetLength();
  const ConstRCPtr<LFont> font = MeasuringFont(m_font);
  const WCHAR* units = text.GetCString();
  // Positions in the text, never copies of its rest: each piece costs its own size.
  ULONG start = 0;
  // A cut of 0 would leave the rest as it was for ever: every piece takes a character at least.
  ULONG fitted = 0;
  ULONG cut = AtLeastOneCharacter(text, start, FindBreakFrom(text, start, font, width, 1, fitted));
  Piece piece{0, std::min(cut, total)};
  while (start + cut < total) {
    // The rest after the cut loses its leading blanks, unless it is blanks only.
    const ULONG next = start + cut;
    ULONG first = next;
    while (first < total && IsBlank(units[first])) ++first;
    start = first < total ? first : next;
    pieces.AddItem(piece);
    cut = AtLeastOneCharacter(text, start, FindBreakFrom(text, start, font, width, fitted, fitted));
    piece = {start, std::min(cut, total - start)};
  }
  pieces.AddItem(piece);
  return pieces;
}

void LFontText::WrapLine(const String& text, LONG width, StringArrayT<WCHAR, char>& pieces) const {
  pieces.RemoveAll();
  const Array<Piece> found = WrapPieces(text, width);
  for (ULONG i = 0; i < found.GetCount(); ++i) {
    pieces.Add(text.Substring(static_cast<int>(found.GetAt(i).start), found.GetAt(i).length));
  }
}

void LFontText::ExtractRuns(const Array<FontAtIndex>& source, ULONG start, ULONG length, Array<FontAtIndex>& target) {
  target.RemoveAll();
  const ULONG end = start + length;
  for (ULONG i = 0; i < source.GetCount(); ++i) {
    const FontAtIndex& run = source.GetAt(i);
    if (run.start > end) break;
    const ULONG runEnd = run.start + run.length;
    if (runEnd < start || (runEnd == start && length != 0)) continue;
    FontAtIndex copy = run;
    if (target.GetCount() == 0) {
      copy.start = 0;
      copy.length = std::min(runEnd - start, length);
    } else {
      copy.start = run.start - start;
      if (runEnd > end) copy.length = end - run.start;
    }
    target.AddItem(copy);
  }
}

void LFontText::MeasureLine(ParsedLine& line) const {
  line.rect.x = 0;
  line.rect.y = 0;
  if (line.runs.GetCount() == 0) line.runs.AddItem({0, line.text.GetLength(), m_color, m_font, {}});
  const ULONG count = line.runs.GetCount();
  const ConstRCPtr<LFont> firstFont = line.runs.GetAt(0).font;
  const ConstRCPtr<LFont> measuring = MeasuringFont(firstFont);
  float height = measuring != nullptr ? static_cast<float>(measuring->GetCachedLineHeight()) : 0.0f;

  Array<ULONG> starts;
  for (ULONG i = 0; i < count; ++i) starts.AddItem(line.runs.GetAt(i).start);
  Array<RectT<float>> rects;
  MeasureRanges(line.text, measuring, starts, rects);
  for (ULONG i = 0; i < count; ++i) line.runs.GetAt(i).rect = i < rects.GetCount() ? rects.GetAt(i) : RectT<float>{};
  FontAtIndex& first = line.runs.GetAt(0);
  if (first.rect.x != 0) {
    first.rect.width += first.rect.x;
    first.rect.x = 0;
  }

  // A run in another font (a bold run in a regular text) takes its size from that font and may
  // make the line taller; runs sharing a font are measured once.
  const LFont* measuredFont = firstFont.Get();
  for (ULONG i = 0; i < count; ++i) {
    FontAtIndex& run = line.runs.GetAt(i);
    if (run.font.Get() == firstFont.Get()) continue;
    if (run.font.Get() != measuredFont) {
      measuredFont = run.font.Get();
      MeasureRanges(line.text, MeasuringFont(run.font), starts, rects);
    }
    if (i >= rects.GetCount()) continue;
    run.rect.width = rects.GetAt(i).width;
    run.rect.height = rects.GetAt(i).height;
    height = std::max(height, run.rect.height);
  }

  float x = 0;
  for (ULONG i = 0; i < count; ++i) {
    RectT<float>& rect = line.runs.GetAt(i).rect;
    rect.x = x;
    rect.width = std::ceil(rect.width);
    x += rect.width;
  }
  line.rect.width = x;
  line.rect.height = std::ceil(height);
}

void LFontText::PositionLines() {
  const ULONG count = m_lines.GetCount();
  if (count == 0) return;
  float total = 0;
  for (ULONG i = 0; i < count; ++i) {
    ParsedLine& line = m_lines.GetAt(i);
    MeasureLine(line);
    total += line.rect.height;
  }
  float y = (m_layoutHeight - total) * m_verticalAlignment;
  float left = std::numeric_limits<float>::infinity();
  float top = left;
  float right = -left;
  float bottom = -left;
  for (ULONG i = 0; i < count; ++i) {
    RectT<float>& rect = m_lines.GetAt(i).rect;
    rect.y = y;
    y += rect.height;
    rect.x = (m_layoutWidth - rect.width) * m_horizontalAlignment;
    left = std::min(left, rect.x);
    top = std::min(top, rect.y);
    right = std::max(right, rect.x + rect.width);
    bottom = std::max(bottom, rect.y + rect.height);
  }
  m_whole.rect = {left, top, right - left, bottom - top};
}

Pair<LONG, LONG> LFontText::GetTextSize() {
  BuildLines();
  return {ToSizeInt(m_whole.rect.width), ToSizeInt(m_whole.rect.height)};
}

LONG LFontText::GetHeightForWidth(LONG width) {
  if (!m_wrap || static_cast<float>(width) == m_layoutWidth) {
    BuildLines();
    return ToInt(std::ceil(m_whole.rect.height));
  }
  const float factor = m_verticalAlignment;
  const LONG keptWidth = ToInt(m_layoutWidth);
  const LONG keptHeight = ToInt(m_layoutHeight);
  m_verticalAlignment = 0;
  SetLayoutSize(width, static_cast<LONG>(SizeLimit));
  BuildLines();
  const float height = m_whole.rect.height;
  m_verticalAlignment = factor;
  SetLayoutSize(keptWidth, keptHeight);
  return ToInt(std::ceil(height));
}

LONG LFontText::GetMaxLineWidth() {
  BuildLines();
  float widest = 0;
  for (ULONG i = 0; i < m_lines.GetCount(); ++i) widest = std::max(widest, m_lines.GetAt(i).rect.width);
  return ToInt(std::ceil(widest));
}

LONG LFontText::GetLineOfCharacter(LONG position) const {
  const LONGLONG total = m_whole.GetLength();
  const LONG last = static_cast<LONG>(m_lines.GetCount()) - 1;
  if (position > total) return -1;
  if (position == total) return last;
  // Line lengths leave out line feeds and the white space wrapping dropped; the total does not.
  LONGLONG sum = 0;
  for (LONG i = 0; i <= last; ++i) {
    sum += m_lines.GetAt(static_cast<ULONG>(i)).GetLength();
    if (sum > position) return i;
  }
  return last;
}

LONG LFontText::GetLineStart(LONG line) const {
  if (line < 0 || line >= static_cast<LONG>(m_lines.GetCount())) return -1;
  LONG start = 0;
  for (LONG i = 0; i < line; ++i) start += static_cast<LONG>(m_lines.GetAt(static_cast<ULONG>(i)).GetLength());
  return start;
}

Pair<float, float> LFontText::GetCaretPosition(LONG line, LONG position) const {
  if (line < 0 || line >= static_cast<LONG>(m_lines.GetCount())) return {0, 0};
  return GetCaretOffsetInLine(m_lines.GetAt(static_cast<ULONG>(line)), position);
}

Pair<float, float> LFontText::GetCaretOffsetInLine(const ParsedLine& line, LONG position) const {
  const float height = line.rect.height;
  const ULONG count = line.runs.GetCount();
  if (count == 0 || position <= 0) return {0, height};
  const float end = RightEdge(line.runs.GetAt(count - 1).rect);
  if (position >= static_cast<LONG>(line.text.GetLength())) return {end, height};
  const ULONG p = static_cast<ULONG>(position);
  ULONG runEnd = 0;
  for (ULONG k = 0; k < count; ++k) {
    const FontAtIndex& run = line.runs.GetAt(k);
    runEnd += run.length;
    if (p == runEnd) return {RightEdge(run.rect), height};
    if (p > runEnd) continue;
    Array<ULONG> positions;
    for (ULONG i = 0; i <= k; ++i) positions.AddItem(line.runs.GetAt(i).start);
    positions.AddItem(p);
    Array<RectT<float>> rects;
    MeasureRanges(line.text, MeasuringFont(run.font), positions, rects);
    const float before = k == 0 ? 0.0f : RightEdge(line.runs.GetAt(k - 1).rect);
    return {before + (k < rects.GetCount() ? rects.GetAt(k).width : 0.0f), height};
  }
  return {end, height};
}

const LFontText::ParsedLine& LFontText::GetLine(LONG index) const {
  if (index < 0 || index >= static_cast<LONG>(m_lines.GetCount())) return GetEmptyLine();
  return m_lines.GetAt(static_cast<ULONG>(index));
}

void LFontText::BuildWholeTextRuns(const Array<FontStyleChange>& changes) {
  m_whole.runs.RemoveAll();
  const ULONG count = changes.GetCount();
  for (ULONG i = 0; i < count; ++i) {
    const FontStyleChange& change = changes.GetAt(i);
    const ULONG start = static_cast<ULONG>(change.position);
    const ULONG next = i + 1 < count ? static_cast<ULONG>(changes.GetAt(i + 1).position) : m_whole.text.GetLength();
    const LONG style = change.bold | change.italic << 1 | change.underline << 2;
    m_whole.runs.AddItem({start, next - start, change.color, FontForStyle(style), {}});
  }
}

ConstRCPtr<LFont> LFontText::FontForStyle(LONG style) const {
  const LONG baseStyle = m_font != nullptr ? m_font->GetStyle() : 0;
  if (style == baseStyle) return m_font;
  const ConstRCPtr<LFont> base = MeasuringFont(m_font);
  if (base == nullptr) return m_font;
  return LFont::FindOrCreate(base->GetFaceName(), base->GetPointSize(), style);
}

ConstRCPtr<LFont> LFontText::MeasuringFont(const ConstRCPtr<LFont>& font) {
  if (font != nullptr) return font;
  LFrameworkApp* app = GetFrameworkApp();
  if (app == nullptr) return nullptr;
  const LFrameworkApp::SystemFont system = app->GetSystemFont();
  return LFont::FindOrCreate(system.faceName, system.pointSize, system.style);
}

}  // namespace Qv
