// Inline style markup of framework texts: a small subset of the ECMA-48 select-graphic-rendition
// sequences (ESC "[" parameters "m") that switches bold, italic, underline or the text colour from
// its position on. Labels, text boxes, the lines of the FIFO text panel and the texts of looks may
// all carry it; LFontText lays the result out.
//
// Texts come from skins, string tables and logs, so any UTF-16 is accepted: the parser never reads
// past the text, an unknown code leaves the style as it was, a malformed colour resets it, and an
// introducer with no later "m" ends the plain text there.
#pragma once

#include "Device/QvFramework/Utilities/Storage/Array.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

namespace Qv {

// One style change, from its position in the plain text on. Records are kept in position order;
// two may share a position, the first then covering no characters.
struct FontStyleChange {
  LONG position = 0;  // UTF-16 units into the plain text
  ULONG color = 0;    // ARGB, alpha in the top byte
  BYTE bold = 0;
  BYTE italic = 0;
  BYTE underline = 0;

  friend bool operator==(const FontStyleChange&, const FontStyleChange&) = default;
};

// The control sequence introducer, ESC "[", one constant string for the process.
const StringT<WCHAR, char>& GetStyleSequenceIntroducer();

// The plain text of source, with its style changes in out (emptied first). The last four arguments
// make the default style. A text without introducer comes back whole with one default record; an
// introducer without a later "m" ends the plain text (with one default record when it stands at
// 0, with none otherwise); a sequence runs from its introducer to the first "m" after it, whatever
// lies between.
StringT<WCHAR, char> ParseStyledText(const StringT<WCHAR, char>& source, Array<FontStyleChange>& out, ULONG color,
                                     BYTE bold, BYTE italic, BYTE underline);

// Interprets one sequence of length units (introducer and final "m" included) starting at sequence
// into current, whose position it leaves alone. At most StyleParameterUnits units of the parameter
// area are examined and StyleParameterCount parameters collected. 0 when understood, 1 for a length
// of 0 (nothing done), E_FAIL for a code it does not know (style unchanged) or a malformed colour
// (style reset to defaultStyle).
LONG ApplyStyleSequence(const WCHAR* sequence, ULONG length, const FontStyleChange& defaultStyle,
                        FontStyleChange& current);

inline constexpr ULONG StyleParameterUnits = 17;
inline constexpr ULONG StyleParameterCount = 5;

}  // namespace Qv
