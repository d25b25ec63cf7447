// Conversion between UTF-8 (narrow text, also the "ANSI" code page of the stand-ins) and UTF-16
// (wide text). ToUtf16 and ToUtf8 never fail: each ill-formed sequence and each unpaired surrogate
// becomes U+FFFD. The one-sequence steps below serve converters with other rules for bad input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Platform {

std::u16string ToUtf16(std::string_view utf8);
std::string ToUtf8(std::u16string_view utf16);

// The longest UTF-8 sequence.
inline constexpr size_t MaxUtf8SequenceLength = 4;

// One UTF-8 sequence read from the start of a text.
struct Utf8Sequence {
  char32_t value;   // the code point; 0 when not well-formed
  size_t length;    // bytes taken: the whole sequence, or for a bad one its lead byte and the
                    // continuation bytes that follow it
  bool wellFormed;  // false for overlong forms, surrogate code points, values above U+10FFFF,
                    // stray continuation bytes, invalid lead bytes and truncated sequences
};

// Reads the sequence at the start of text, which must not be empty.
Utf8Sequence DecodeUtf8(std::string_view text);

// Writes the UTF-8 form of value (at most U+10FFFF; a surrogate value gets the 3-byte form that
// lenient converters give an unpaired surrogate) to target, which has room for
// MaxUtf8SequenceLength bytes. Answers the number of bytes written.
size_t EncodeUtf8(char32_t value, char* target);

}  // namespace Platform
