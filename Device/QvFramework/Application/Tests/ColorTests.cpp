/*
 * Checks RGBAColor's conversions between packed ARGB, float channels and hex text. Packing and
 * formatting must round-trip every byte value, and parsing picks channels by the digit count after
 * an optional 0x. Formatting truncates each channel without clamping, while packing clamps.
 */
#include "Device/QvFramework/Application/Color.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>

namespace QvTests {
namespace {

std::u16string Text(const Qv::StringT<WCHAR, char>& text) { return text.GetCString(); }

TEST(RGBAColor, EveryByteSurvivesPackFormatAndParse) {
  for (ULONG b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    // Each channel takes a different function of b, so all 256 values pass through every channel
    // and no two channels share a byte.
    const ULONG argb = b << 24 | (255 - b) << 16 | (b ^ 0x5A) << 8 | ((b + 77) & 0xFF);
    const Qv::RGBAColor color(argb);
    EXPECT_EQ(color.Pack(), argb);
    char digits[16];
    std::snprintf(digits, sizeof digits, "0x%08x", static_cast<unsigned>(argb));
    EXPECT_EQ(Text(color.Format()), std::u16string(digits, digits + 10));
    Qv::RGBAColor parsed;
    parsed.Parse(digits);
    EXPECT_EQ(parsed, color);
    EXPECT_EQ(parsed.Pack(), argb);
  }
  // In 0x80FF4000, alpha is 0x80, red 0xFF, green 0x40 and blue 0, so red is exactly 1 and blue 0.
  const Qv::RGBAColor color(0x80FF4000u);
  EXPECT_EQ(color.alpha, 128.0f * Qv::RGBAColor::Factor);
  EXPECT_EQ(color.red, 1.0f);
  EXPECT_EQ(color.green, 64.0f * Qv::RGBAColor::Factor);
  EXPECT_EQ(color.blue, 0.0f);
  EXPECT_EQ(Text(color.Format()), u"0x80ff4000");
}

TEST(RGBAColor, ParseSetsTheChannelsItsLengthNames) {
  const Qv::RGBAColor start(0.25f, 0.5f, 0.75f, 0.125f);
  const float F = Qv::RGBAColor::Factor;
  const struct {
    const char* text;
    Qv::RGBAColor expected;
  } cases[] = {
      {"FF", {0.25f, 0.5f, 0.75f, 1.0f}},
      {"0x00ff00", {0.0f, 1.0f, 0.0f, 0.125f}},
      {"0X010203", {F, 2 * F, 3 * F, 0.125f}},
      {"12345", start},
      {"#00ff00", start},
      {"0x", start},
      {"", start},
      {"0x123456789", start},
      {nullptr, start},
      // Reading stops at the first non-digit: no digit at all gives 0.
      {"zz", {0.25f, 0.5f, 0.75f, 0.0f}},
      {"12zz5678", {0.0f, 0.0f, 0x12 * F, 0.0f}},
      {"0x-1ff00", {0.0f, 0.0f, 0.0f, 0.125f}},
  };
  // Digit counts after 0x or 0X decide the channels: two set alpha only, six set red, green and
  // blue, and eight set all four. Any other length, a # prefix, empty or null leaves the colour
  // unchanged. In 12zz5678 the eight characters are read as 0x12, so only blue gets 0x12 × Factor.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text == nullptr ? "null" : c.text);
    Qv::RGBAColor color = start;
    color.Parse(c.text);
    EXPECT_EQ(color, c.expected);
  }
}

TEST(RGBAColor, FormatTruncatesWithoutClampingAndSaturates) {
  const float NaN = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float channel;
    const char16_t* text;
  } cases[] = {
      {0.5f, u"0x7f000000"},
      {1.5f, u"0x17e000000"},
      {-0.2f, u"0xffffffcd000000"},
      {NaN, u"0x00000000"},
      {1e30f, u"0x7fffffff000000"},
      {-1e30f, u"0x80000000000000"},
  };
  // Only alpha varies, so its text shows in the top byte. 0.5 truncates to 0x7f, 1.5 to 0x17e,
  // spilling past the byte, and -0.2 to -51 in two's complement. NaN gives 0, and ±1e30 saturate
  // to the 32-bit integer limits.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel);
    EXPECT_EQ(Text(Qv::RGBAColor(0.0f, 0.0f, 0.0f, c.channel).Format()), c.text);
  }
  // Packing clamps and rounds: 1.5 gives 0xFF, -0.2 gives 0, and 0.5 rounds 127.5 up to 0x80, so
  // alpha, red, green and blue give 0xFFFF0080.
  const Qv::RGBAColor packed(1.5f, -0.2f, 0.5f, 1.0f);
  EXPECT_EQ(packed.Pack(), 0xFFFF0080u);
}

}  // namespace
}  // namespace QvTests
