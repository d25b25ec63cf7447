/*
 * Converts RGBAColor between float channels, packed ARGB and hexadecimal text. Unpacking and
 * parsing turn each byte into a float through Channel (byte times Factor). Pack rounds and clamps
 * each channel back to a byte, while Format truncates without clamping. Parse reads the digits
 * with ReadHexDigits and assigns only the channels that the text's length selects.
 */
#include "Device/QvFramework/Application/Color.h"

#include "Device/QvFramework/Renderer/PixelConversion.h"

#include <cmath>
#include <cstring>

namespace Qv {
namespace {

ULONG PackChannel(float value) {
  const float scaled = value * 255.0f;
  // The negated comparison sends NaN as well as zero and negative values to 0.
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  // Halves round away from zero: 0.5 scales to 127.5, which gives 128.
  return static_cast<ULONG>(std::lround(scaled));
}

// What a colour text's digits read as: at most eight, up to the first character that is not one.
ULONG ReadHexDigits(const char* text) {
  ULONG value = 0;
  for (int i = 0; i < 8; ++i) {
    const char c = text[i];
    ULONG digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<ULONG>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<ULONG>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<ULONG>(c - 'A' + 10);
    } else {
      break;
    }
    // Each digit shifts in four bits, and eight digits fill the 32 bits exactly. For example,
    // "ff0080" reads as 0xFF0080.
    value = value << 4 | digit;
  }
  return value;
}

// Example: alpha byte 0x80 is shifted down by 24, masked to 128, and gives about 0.502.
float Channel(ULONG value, int shift) { return static_cast<float>((value >> shift) & 0xFF) * RGBAColor::Factor; }

// Truncation, not rounding: 0.5 times 255 is 127.5, which gives 127, printed as "7f".
ULONG FormatChannel(float value) { return static_cast<ULONG>(TruncateToInt32(value * 255.0f)); }

}  // namespace

RGBAColor::RGBAColor(ULONG argb)
    : red(Channel(argb, 16)), green(Channel(argb, 8)), blue(Channel(argb, 0)), alpha(Channel(argb, 24)) {}

void RGBAColor::Parse(const char* text) {
  if (text == nullptr) return;
  // The prefix is dropped before the length is measured, so "0x80" counts as two digits and sets
  // only alpha.
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  const size_t length = std::strlen(text);
  if (length != 2 && length != 6 && length != 8) return;
  const ULONG value = ReadHexDigits(text);
  if (length == 2) {
    alpha = Channel(value, 0);
    return;
  }
  red = Channel(value, 16);
  green = Channel(value, 8);
  blue = Channel(value, 0);
  if (length == 8) alpha = Channel(value, 24);
}

ULONG RGBAColor::Pack() const {
  return PackChannel(alpha) << 24 | PackChannel(red) << 16 | PackChannel(green) << 8 | PackChannel(blue);
}

StringT<WCHAR, char> RGBAColor::Format() const {
  return StringT<WCHAR, char>::Format(u"0x%02x%02x%02x%02x", FormatChannel(alpha), FormatChannel(red),
                                      FormatChannel(green), FormatChannel(blue));
}

}  // namespace Qv
