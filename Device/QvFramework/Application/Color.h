// A colour as four floats 0 to 1 (red, green, blue, alpha), packed to 32-bit ARGB by the back ends.
#pragma once

#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Base/Types.h"

namespace Qv {

struct RGBAColor {
  // The single-precision value nearest 1/255: byte x Factor x 255 truncates back to the byte for
  // every byte, which exact 1/255 in double precision does not.
  static constexpr float Factor = 1.0f / 255.0f;

  RGBAColor() = default;
  RGBAColor(float red, float green, float blue, float alpha) : red(red), green(green), blue(blue), alpha(alpha) {}
  // Each channel of the packed ARGB value times Factor.
  explicit RGBAColor(ULONG argb);

  // Hexadecimal text after an optional "0x": 2 digits set alpha, 6 red, green and blue, 8 all four;
  // any other length or null text changes nothing. Reading stops at the first character that is
  // not a hexadecimal digit, what came before counts.
  void Parse(const char* text);

  // Rounded and clamped to 0..255 per channel; NaN gives 0.
  ULONG Pack() const;
  // "0x" and alpha, red, green, blue as "%02x" of channel x 255 truncated toward zero, neither
  // rounded nor clamped: 0.5 gives "7f", a channel above 1 more digits, a negative one a large
  // unsigned number (saturated to 32 bits; NaN gives 0).
  StringT<WCHAR, char> Format() const;

  friend bool operator==(const RGBAColor&, const RGBAColor&) = default;

  float red = 0.0f;
  float green = 0.0f;
  float blue = 0.0f;
  float alpha = 0.0f;
};

}  // namespace Qv
