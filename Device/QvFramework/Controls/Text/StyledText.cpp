#include "Device/QvFramework/Controls/Text/StyledText.h"

#include <algorithm>

namespace Qv {
namespace {

using String = StringT<WCHAR, char>;

// Colours of codes 30 to 37 and 90 to 97: black, red, green, yellow, blue, magenta, cyan, white,
// then grey and the light colours in the same order.
constexpr ULONG NormalColors[8] = {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00,
                                   0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};
constexpr ULONG BrightColors[8] = {0xFF808080, 0xFFFF8080, 0xFF80FF80, 0xFFFFFF80,
                                   0xFF8080FF, 0xFFFF80FF, 0xFF80FFFF, 0xFFFFFFFF};

// A parameter of more digits than this reads as 0, so values stay within 0 .. 999.
constexpr ULONG MaxParameterDigits = 3;

struct Parameters {
  ULONG values[StyleParameterCount] = {};
  ULONG count = 0;
};

// The parameters of the area: every unit whose low byte is not a digit ends one (the separator and
// the final "m" alike); one still open when the examined units run out is not counted.
Parameters ReadParameters(const WCHAR* area, ULONG length) {
  Parameters parameters;
  ULONG value = 0;
  ULONG digits = 0;
  for (ULONG i = 0; i < std::min(length, StyleParameterUnits) && parameters.count < StyleParameterCount; ++i) {
    const ULONG low = area[i] & 0xFF;
    if (low >= '0' && low <= '9') {
      value = value * 10 + (low - '0');
      // Kept below 1000 while counting on, so a long run of digits cannot overflow.
      value %= 1000;
      ++digits;
      continue;
    }
    parameters.values[parameters.count++] = digits > MaxParameterDigits ? 0 : value;
    value = 0;
    digits = 0;
  }
  return parameters;
}

}  // namespace

const String& GetStyleSequenceIntroducer() {
  static const String introducer(u"\x1b[");
  return introducer;
}

LONG ApplyStyleSequence(const WCHAR* sequence, ULONG length, const FontStyleChange& defaultStyle,
                        FontStyleChange& current) {
  if (length == 0) return 1;
  const ULONG introducerLength = GetStyleSequenceIntroducer().GetLength();
  const Parameters parameters =
      length > introducerLength ? ReadParameters(sequence + introducerLength, length - introducerLength) : Parameters{};
  const ULONG code = parameters.count == 0 ? 0 : parameters.values[0];
  if (code == 0 || code == 39) {
    current = defaultStyle;
    return 0;
  }
  if (code == 1) {
    current.bold = 1;
    return 0;
  }
  if (code == 3) {
    current.italic = 1;
    return 0;
  }
  if (code == 4) {
    current.underline = 1;
    return 0;
  }
  if (code >= 30 && code <= 37) {
    current.color = NormalColors[code - 30];
    return 0;
  }
  if (code >= 90 && code <= 97) {
    current.color = BrightColors[code - 90];
    return 0;
  }
  if (code == 38) {
    if (parameters.count < StyleParameterCount || parameters.values[1] != 2) {
      current = defaultStyle;
      return E_FAIL;
    }
    current.color = 0xFF000000 | (parameters.values[2] % 256) << 16 | (parameters.values[3] % 256) << 8 |
                    parameters.values[4] % 256;
    return 0;
  }
  return E_FAIL;
}

String ParseStyledText(const String& source, Array<FontStyleChange>& out, ULONG color, BYTE bold, BYTE italic,
                       BYTE underline) {
  out.RemoveAll();
  const FontStyleChange defaultStyle{0, color, bold, italic, underline};
  const String& introducer = GetStyleSequenceIntroducer();
  const LONG length = static_cast<LONG>(source.GetLength());
  const LONG first = source.FindFrom(introducer, 0);
  if (first < 0) {
    out.AddItem(defaultStyle);
    return source;
  }
  LONG end = source.FindFrom(u'm', first);
  if (end < 0) {
    if (first == 0) out.AddItem(defaultStyle);
    return source.Substring(0, static_cast<ULONG>(first));
  }

  // Each step takes one sequence and the text up to the next introducer. A text that does not open
  // with a sequence makes an empty first one, so its first record is the default style.
  const WCHAR* const units = source.GetCString();
  LONG sequenceStart = 0;
  LONG sequenceLength = first == 0 ? end + 1 : 0;
  LONG textStart = first == 0 ? end + 1 : 0;
  LONG textEnd = first == 0 ? source.FindFrom(introducer, textStart) : first;
  if (textEnd < 0) textEnd = length;

  String plain;
  WCHAR* const written = plain.Lock(static_cast<ULONG>(length) + 1);
  LONG produced = 0;
  FontStyleChange current = defaultStyle;
  current.position = -1;
  for (;;) {
    ApplyStyleSequence(units + sequenceStart, static_cast<ULONG>(sequenceLength), defaultStyle, current);
    // Sequences with no text between them merge into one record; a reset, which brings position
    // 0 with the default style, appends a second record at a later position.
    if (out.GetCount() > 0 && current.position == produced) {
      out.GetAt(out.GetCount() - 1) = current;
    } else {
      current.position = produced;
      out.AddItem(current);
    }
    std::copy(units + textStart, units + textEnd, written + produced);
    produced += textEnd - textStart;
    if (textEnd == length) break;
    end = source.FindFrom(u'm', textEnd);
    if (end < 0) break;
    sequenceStart = textEnd;
    sequenceLength = end - textEnd + 1;
    textStart = end + 1;
    textEnd = source.FindFrom(introducer, textStart);
    if (textEnd < 0) textEnd = length;
  }
  written[produced] = 0;
  plain.Unlock();
  return plain;
}

}  // namespace Qv
