/*
 * Builds the text of the generated string-table header from an application's string ids. MakeText
 * makes two passes over the ids. The first pass checks each id with IsHeaderId, turns it into its
 * symbol with SymbolOf, keeps every symbol in a map to catch ids that collide, and finds the
 * padding width. The second pass writes one StringID line per id, in input order, after a fixed
 * banner and include guard. A bad or colliding id therefore throws before any header text is
 * built. IsHeaderId walks the UTF-16 units, joins surrogate pairs into code points and asks
 * IsLetterOrDigit about each one.
 */
#include "Device/QvFramework/ControlBase/Storage/StringTablesHeader.h"

#include "Platform/Base/Utf.h"

#include <locale.h>
#include <map>
#include <stdexcept>
#include <string_view>
#include <wctype.h>

namespace Qv::StringTablesHeader {
namespace {

// The range covers both halves of a pair, D800–DBFF and DC00–DFFF. IsHeaderId calls this only
// after it has tried to join a pair, so any surrogate that reaches it here stands alone.
bool IsSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// Letters and digits of every script, as the C library's Unicode character classes know them.
bool IsLetterOrDigit(char32_t codePoint) {
  if (codePoint < 0x80) {
    // Setting bit 0x20 folds ASCII capitals onto small letters, so 'A' (0x41) becomes 'a' (0x61).
    // Other characters stay outside a–z after the fold; '[' (0x5B), for one, becomes '{' (0x7B)
    // and still fails.
    const char32_t lower = codePoint | 0x20;
    return (codePoint >= u'0' && codePoint <= u'9') || (lower >= u'a' && lower <= u'z');
  }
  // The function-local static makes newlocale run once, on the first non-ASCII code point. Later
  // calls reuse the result, including a null one, and the locale is never freed.
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  // Without the Unicode classes only ASCII ids pass.
  if (unicode == static_cast<locale_t>(nullptr)) return false;
  // Only code points at or above 0x80 reach this line, so the answer for them rests wholly on how
  // the C library classes them in C.UTF-8.
  return iswalnum_l(static_cast<wint_t>(codePoint), unicode) != 0;
}

// Only the bytes '.' and '-' become '_', so "app.title-x" becomes "app_title_x". UTF-8 sequences
// of non-ASCII letters never hold those bytes and pass through unchanged.
std::string SymbolOf(const std::string& id) {
  std::string symbol = id;
  for (char& unit : symbol) {
    if (unit == '.' || unit == '-') unit = '_';
  }
  return symbol;
}

}  // namespace

bool IsHeaderId(const StringT<WCHAR, char>& id) {
  const std::u16string_view units(id.GetCString(), id.GetLength());
  if (units.empty()) return false;
  for (size_t index = 0; index < units.size(); ++index) {
    char32_t codePoint = units[index];
    if (codePoint == u'_' || codePoint == u'.' || codePoint == u'-') continue;
    // A high half followed by a low half is one code point above the BMP. For example, D835 DC00
    // gives 0x10000 + (0x35 << 10) + 0 = 0x1D400, which is then judged as a letter or digit.
    if (codePoint >= 0xD800 && codePoint <= 0xDBFF && index + 1 < units.size() && units[index + 1] >= 0xDC00 &&
        units[index + 1] <= 0xDFFF) {
      codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (units[index + 1] - 0xDC00);
      // Steps past the low half just joined, so the loop's own increment lands on the next unit.
      ++index;
    } else if (IsSurrogate(codePoint)) {
      return false;
    }
    // The separators '_', '.' and '-' never reach this test, because they skip ahead at the top of
    // the loop.
    if (!IsLetterOrDigit(codePoint)) return false;
  }
  return true;
}

std::string MakeText(const LApplicationDescriptor::StringIds& ids) {
  // A rule of 90 slashes, written above and below the two banner lines.
  static const std::string Slashes(90, '/');
  ULONG width = 0;
  // Each symbol's id: ids that differ only in ".", "-" and "_" would declare one name twice.
  std::map<std::string, std::string> symbols;
  for (const StringT<WCHAR, char>& id : ids) {
    const std::string utf8 = Platform::ToUtf8(std::u16string_view(id.GetCString(), id.GetLength()));
    if (!IsHeaderId(id)) throw std::invalid_argument("string id cannot stand in the header: " + utf8);
    // emplace keeps the first id stored under a symbol. When the symbol is already taken,
    // symbol->second is that earlier id, so the message names the earlier id before the later one,
    // as in APP.TITLE and then APP_TITLE.
    const auto [symbol, added] = symbols.emplace(SymbolOf(utf8), utf8);
    if (!added) {
      throw std::invalid_argument("string ids " + symbol->second + " and " + utf8 + " give one symbol SID_" +
                                  symbol->first);
    }
    if (id.GetLength() > width) width = id.GetLength();
  }
  std::string text = Slashes + "\n" +
                     "// This file is created by Vostrel as part of the build of an QvFramework Application.\n"
                     "// Don't modify this file. All modifications will be lost during the build process.\n" +
                     Slashes + "\n\n" +
                     "#ifndef APPLICATION_STRINGTABLES_H\n"
                     "#define APPLICATION_STRINGTABLES_H\n\n"
                     "using StringID = const _TCHAR * const;\n\n";
  // Every id here has already passed the first loop, so this pass cannot throw on an id. It works
  // out the UTF-8 text and the symbol again instead of keeping them from the first pass.
  for (const StringT<WCHAR, char>& id : ids) {
    const std::string utf8 = Platform::ToUtf8(std::u16string_view(id.GetCString(), id.GetLength()));
    std::string symbol = SymbolOf(utf8);
    // "%-*s": filled with blanks on the right to the width in bytes, never cut.
    if (symbol.size() < width) symbol.append(width - symbol.size(), ' ');
    // The id is put between the quotes of _T("...") with no escaping. This works because
    // IsHeaderId lets no quote, backslash or control character through.
    text += "StringID SID_" + symbol + " = _T(\"" + utf8 + "\");\n";
  }
  text += "\n#endif //!APPLICATION_STRINGTABLES_H\n";
  return text;
}

}  // namespace Qv::StringTablesHeader
