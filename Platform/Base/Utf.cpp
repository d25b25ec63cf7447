/*
 * Converts text between UTF-8 and UTF-16 one code point at a time, putting U+FFFD in place of
 * anything that cannot convert. ToUtf16 runs DecodeUtf8 along the text and hands each result to
 * AppendUtf16. ToUtf8 joins surrogate pairs before EncodeUtf8 writes the bytes.
 */
#include "Platform/Base/Utf.h"

namespace Platform {
namespace {

constexpr char32_t Replacement = 0xFFFD;

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
    return;
  }
  // Above U+FFFF the value is cut into its top and bottom 10 bits: U+1F600 leaves 0xF600, giving
  // 0xD83D and 0xDE00.
  c -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

// The number of continuation bytes a lead byte announces, or -1 for a byte that cannot lead.
int ContinuationCount(unsigned char lead) {
  if (lead < 0x80) return 0;
  if ((lead & 0xE0) == 0xC0) return 1;
  if ((lead & 0xF0) == 0xE0) return 2;
  if ((lead & 0xF8) == 0xF0) return 3;
  return -1;
}

}  // namespace

Utf8Sequence DecodeUtf8(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const int extra = ContinuationCount(lead);
  if (extra < 0) return {0, 1, false};
  // The lead keeps only its payload bits: 0x1F, 0x0F or 0x07 for one, two or three continuation
  // bytes.
  char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
  size_t length = 1;
  // Stops at the announced count, at the end of the text or at the first byte that does not
  // continue; E2 82 AC builds 0x2, 0x82, then 0x20AC.
  for (; length <= static_cast<size_t>(extra) && length < text.size(); ++length) {
    const auto next = static_cast<unsigned char>(text[length]);
    if ((next & 0xC0) != 0x80) break;
    c = (c << 6) | (next & 0x3F);
  }
  static constexpr char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
  const bool complete = length == static_cast<size_t>(extra) + 1;
  // The overlong C0 80 gives 0 in two bytes, below minimum[1], so it is refused.
  const bool wellFormed = complete && c >= minimum[extra] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
  return {wellFormed ? c : 0, length, wellFormed};
}

size_t EncodeUtf8(char32_t c, char* target) {
  if (c < 0x80) {
    target[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    target[0] = static_cast<char>(0xC0 | (c >> 6));
    target[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    target[0] = static_cast<char>(0xE0 | (c >> 12));
    target[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    target[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  target[0] = static_cast<char>(0xF0 | (c >> 18));
  target[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  target[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  target[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

std::u16string ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const Utf8Sequence sequence = DecodeUtf8(utf8);
    AppendUtf16(out, sequence.wellFormed ? sequence.value : Replacement);
    // length is never zero, so the loop always advances, one U+FFFD per bad sequence.
    utf8.remove_prefix(sequence.length);
  }
  return out;
}

std::string ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    // D83D DE00 joins to 0x10000 + 0xF400 + 0x200 = 0x1F600; any other surrogate becomes U+FFFD,
    // so EncodeUtf8 never gets one from here.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = Replacement;
    }
    char bytes[MaxUtf8SequenceLength];
    out.append(bytes, EncodeUtf8(c, bytes));
  }
  return out;
}

}  // namespace Platform
