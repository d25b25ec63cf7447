// The framework's laid-out text: a source text with inline style markup (StyledText.h), a base
// font and colour, two alignment factors, a wrap flag and a layout box. It turns the text into
// lines, each with its font runs and their rectangles, so that owners (the text of looks, the text
// box, control layout, the FIFO text panel) can draw it run by run, size controls to it and place
// a caret in it.
//
// Indices count UTF-16 units of the plain text. All measuring goes through the application's
// measurement renderer; with none, everything measures as empty. Text without a base font is
// measured in the application's system font.
//
// The lines are a cache: emptied by a change of text, font, layout size, alignment or wrap, split
// and wrapped again by the next BuildLines, and measured and placed again on every BuildLines.
// Until the first BuildLines the whole-text line holds the text measured as one line, after it the
// bounding box of the lines.
//
// Any text at any width is laid out and every piece of a wrapped line holds at least one
// character (a whole surrogate pair when it starts with one), so wrapping always ends. Sizes are
// clamped to ±SizeLimit and every conversion to an int saturates.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/Application/Font.h"
#include "Device/QvFramework/Controls/Text/StyledText.h"
#include "Device/QvFramework/ObjectBase/Pair.h"
#include "Device/QvFramework/Renderer/Renderer.h"
#include "Device/QvFramework/Utilities/Storage/Array.h"
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"

namespace Qv {

class LFontText : public virtual LRefCountedObject {
 public:
  using String = StringT<WCHAR, char>;

  // The largest layout width or height, and the largest text size answered.
  static constexpr float SizeLimit = 8388608.0f;

  // One font run: characters of a line in one font and colour, and where they were measured,
  // relative to the line.
  struct FontAtIndex {
    ULONG start = 0;
    ULONG length = 0;
    ULONG color = 0xFF000000;
    ConstRCPtr<LFont> font;
    RectT<float> rect;
  };

  struct ParsedLine {
    // An empty text with one default run.
    ParsedLine();
    void Reset();
    // The characters the line shows: the end of its last run, 0 without runs.
    ULONG GetLength() const;

    String text;  // without line feed
    Array<FontAtIndex> runs;
    RectT<float> rect;  // in the layout box
  };

  // Colour, factors 0, wrap off, layout 0 by 0; then SetFont, then SetText.
  LFontText(const String& text, const ConstRCPtr<LFont>& font, ULONG color);

  // False when the text equals the current source text; otherwise parses it, builds its runs,
  // measures it as one line and empties the lines.
  bool SetText(const String& text);
  // False for the font already set; otherwise rebuilds the runs in the new font and its variants.
  bool SetFont(const ConstRCPtr<LFont>& font);
  // False for the colour already set; otherwise rebuilds the runs, those without a colour of their
  // own in the new one.
  bool SetColor(ULONG color);
  // False when the size equals the current one read as ints; otherwise stores it clamped to
  // ±SizeLimit and empties the lines.
  bool SetLayoutSize(LONG width, LONG height);
  // Each false when the value was already set; otherwise the lines are emptied.
  bool SetHorizontalAlignment(float factor);
  bool SetVerticalAlignment(float factor);
  bool SetWrap(bool wrap);

  // Splits (and with wrap, wraps) the lines when they are empty, then measures and places them;
  // the number of lines.
  LONG BuildLines();

  // Queries. Those that build the lines say so.
  // Width and height of the laid-out text (builds).
  Pair<LONG, LONG> GetTextSize();
  // The height for a layout width (builds); with wrap off the width is ignored. Leaves the layout
  // size and the vertical factor as they were.
  LONG GetHeightForWidth(LONG width);
  // The widest line (builds); 0 without lines.
  LONG GetMaxLineWidth();
  // The line holding a position of the plain text, the last line for its end; -1 past the end.
  LONG GetLineOfCharacter(LONG position) const;
  // The position of a line's first character; -1 for an index outside the lines.
  LONG GetLineStart(LONG line) const;
  // The x offset of a position in a line and the line's height; (0, 0) for a line that does not
  // exist.
  Pair<float, float> GetCaretPosition(LONG line, LONG position) const;
  Pair<float, float> GetCaretOffsetInLine(const ParsedLine& line, LONG position) const;

  // The steps of the layout, open for tests and owners that lay out a piece themselves.
  // How many leading characters of text fit width in the base font, cut after the last break
  // character that fits; 0 when not even the first character fits.
  ULONG FindLineBreak(const String& text, LONG width) const;
  // The pieces of text wrapped at width; white space that would begin a piece is dropped.
  void WrapLine(const String& text, LONG width, StringArrayT<WCHAR, char>& pieces) const;
  // The runs of the window [start, start + length) of source, with starts relative to the window.
  static void ExtractRuns(const Array<FontAtIndex>& source, ULONG start, ULONG length, Array<FontAtIndex>& target);
  // Measures the runs of a line (a default run for the whole line when it has none) and lays them
  // end to end; sets the line's size and puts it at (0, 0).
  void MeasureLine(ParsedLine& line) const;
  // Measures every line and places it by the alignment factors.
  void PositionLines();

  const String& GetSourceText() const { return m_source; }
  // The plain text with its runs and, after BuildLines, the bounding box of the lines.
  const ParsedLine& GetWholeTextLine() const { return m_whole; }
  ULONG GetLineCount() const { return m_lines.GetCount(); }
  // The line, or the process-wide empty line past the end.
  const ParsedLine& GetLine(LONG index) const;
  const ConstRCPtr<LFont>& GetFont() const { return m_font; }
  ULONG GetColor() const { return m_color; }
  float GetHorizontalAlignment() const { return m_horizontalAlignment; }
  float GetVerticalAlignment() const { return m_verticalAlignment; }
  bool GetWrap() const { return m_wrap; }
  float GetLayoutWidth() const { return m_layoutWidth; }
  float GetLayoutHeight() const { return m_layoutHeight; }

  // The characters after which a line may be broken: 53 units, shared by every instance.
  static const Array<WCHAR>& GetBreakCharacters();
  static const ParsedLine& GetEmptyLine();

 private:
  struct Piece {
    ULONG start;
    ULONG length;
  };

  // With parseAgain, empties the lines and parses the source again, so that its runs take the
  // current font and colour; a whole line without text keeps one run of them.
  void RebuildRuns(bool parseAgain);
  // Stores a value that changes how lines are built; empties the lines when it changed.
  template <class T>
  bool Replace(T& field, T value) {
    if (value == field) return false;
    field = value;
    m_lines.RemoveAll();
    return true;
  }
  // The pieces of WrapLine as positions in text.
  Array<Piece> WrapPieces(const String& text, LONG width) const;
  // The runs of the whole text from the parser's style changes.
  void BuildWholeTextRuns(const Array<FontStyleChange>& changes);
  // The font a run of this style number takes: the base font for its own style, else its variant.
  ConstRCPtr<LFont> FontForStyle(LONG style) const;
  // The font text is measured in: the given one, or the system font when there is none.
  static ConstRCPtr<LFont> MeasuringFont(const ConstRCPtr<LFont>& font);

  String m_source;
  ParsedLine m_whole;
  ConstRCPtr<LFont> m_font;
  ULONG m_color;
  float m_horizontalAlignment = 0.0f;
  float m_verticalAlignment = 0.0f;
  bool m_wrap = false;
  float m_layoutWidth = 0.0f;
  float m_layoutHeight = 0.0f;
  Array<ParsedLine> m_lines;
};

}  // namespace Qv
