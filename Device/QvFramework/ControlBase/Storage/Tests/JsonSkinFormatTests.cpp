// The value rules of the JSON skin documents: colour texts, numbers, booleans, strings, pairs, and
// the limits a document from a skin folder is held to before it is parsed.
#include "Device/QvFramework/ControlBase/Storage/JsonSkinFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QvTests {
namespace {

namespace Format = Qv::JsonSkinFormat;
using Json = Format::Json;
using Qv::RGBAColor;

// The id and message of what reading raises; id -1 for a library error, "" when nothing is raised.
struct Raised {
  // Stays 0 when nothing is raised; RaisedBy sets it to -1 for an error from the JSON library.
  int id = 0;
  std::string message;
};

// Catches the format's own error before the library's, keeping each one's id and text. Any other
// exception goes on up and fails the test, and a read that raises nothing gives the default
// Raised, with id 0 and an empty message.
template <class Read>
Raised RaisedBy(Read read) {
  try {
    read();
  } catch (const Qv::SkinFormatError& error) {
    return {error.GetId(), error.what()};
  } catch (const Json::exception& error) {
    return {-1, error.what()};
  }
  return {};
}

TEST(JsonSkinFormat, ColourTextsGiveTheirChannelsAndHashSixDigitsIsTransparent) {
  // Factor turns a channel byte from 0 to 255 into the float scale that RGBAColor holds.
  const float f = RGBAColor::Factor;
  const struct {
    const char* text;
    RGBAColor expected;
  } cases[] = {
      {R"("#FF0000")", RGBAColor(255 * f, 0, 0, 0)},
      {R"("#80")", RGBAColor(0, 0, 0, 128 * f)},
      {R"("#0000FFFF")", RGBAColor(0, 0, 255 * f, 255 * f)},
      {R"("#102030C0")", RGBAColor(16 * f, 32 * f, 48 * f, 192 * f)},
      {R"("#a0b0c0")", RGBAColor(160 * f, 176 * f, 192 * f, 0)},
      // Digits end at the first character that is none: "#FFzz00" reads as 0xFF.
      {R"("#FFzz00")", RGBAColor(0, 0, 255 * f, 0)},
      {R"("#zz")", RGBAColor(0, 0, 0, 0)},
  };
  // The expected values show each layout. Six digits give red, green and blue with alpha 0, two
  // digits give alpha alone, and eight give all four channels. In "#FFzz00" the length still picks
  // the six-digit layout, so the 0xFF that is read fills its lowest channel, blue.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Format::ReadColor(Json::parse(c.text)), c.expected);
  }
}

TEST(JsonSkinFormat, BadColourTextsFailWithTheirIdsAndMessages) {
  const struct {
    const char* text;
    int id;
    const char* message;
  } cases[] = {
      {R"("red")", 1000, "color must start with '#'"},
      {R"("")", 1000, "color must start with '#'"},
      {R"("#12345")", 399, "unexpected color length"},
      {R"("#")", 399, "unexpected color length"},
      {R"("#1234567890")", 399, "unexpected color length"},
      // Full-width digits: three characters, seven bytes.
      {"\"#\uFF26\uFF26\"", 1000, "color holds a character that is not ASCII"},
      {"\"#FF00\u00E90\"", 1000, "color holds a character that is not ASCII"},
      {"12", -1, "[json.exception.type_error.303] incompatible ReferenceType for get_ref, actual type is number"},
  };
  // Lengths of 0, 5 and 10 digits are refused with 399, and so is "#" with none. A missing '#' and
  // non-ASCII characters are refused with 1000, and a JSON number gets the library's own get_ref
  // error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Raised raised = RaisedBy([&] { Format::ReadColor(Json::parse(c.text)); });
    EXPECT_EQ(raised.id, c.id);
    EXPECT_EQ(raised.message, c.message);
  }
}

TEST(JsonSkinFormat, IntegersTakeNumbersAndBooleansCutTowardZero) {
  const struct {
    const char* text;
    LONG expected;
  } cases[] = {
      {"12", 12},
      {"12.9", 12},
      {"-12.9", -12},
      {"true", 1},
      {"false", 0},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483647.5", 2147483647},
  };
  // Fractions are cut toward zero, true and false read as 1 and 0, and both ends of the 32-bit
  // LONG range are taken. 2147483647.5 is cut to the maximum rather than refused, because the
  // check looks at the value after cutting.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Format::ReadInteger(Json::parse(c.text)), c.expected);
  }
}

TEST(JsonSkinFormat, NumbersThatDoNotFitTheirFieldFailTheDocument) {
  const struct {
    const char* text;
    Raised (*read)(const Json&);
  } cases[] = {
      {"2147483648", [](const Json& v) { return RaisedBy([&] { Format::ReadInteger(v); }); }},
      {"-2147483649", [](const Json& v) { return RaisedBy([&] { Format::ReadInteger(v); }); }},
      {"1e300", [](const Json& v) { return RaisedBy([&] { Format::ReadInteger(v); }); }},
      {"18446744073709551615", [](const Json& v) { return RaisedBy([&] { Format::ReadInteger(v); }); }},
      {"-1", [](const Json& v) { return RaisedBy([&] { Format::ReadUnsigned(v); }); }},
      {"4294967296", [](const Json& v) { return RaisedBy([&] { Format::ReadUnsigned(v); }); }},
      {"1e39", [](const Json& v) { return RaisedBy([&] { Format::ReadFloat(v); }); }},
      {"-1e300", [](const Json& v) { return RaisedBy([&] { Format::ReadFloat(v); }); }},
  };
  // Each case pairs a text with the reader it goes to. The lambdas capture nothing, so they
  // convert to the plain function pointers the case table holds.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Raised raised = c.read(Json::parse(c.text));
    EXPECT_EQ(raised.id, 1000);
    EXPECT_EQ(raised.message, "number out of range");
  }
  // The largest values that do fit: 4294967295 for ReadUnsigned, and 3.4e38 for ReadFloat, which
  // lies just under the float maximum.
  EXPECT_EQ(Format::ReadUnsigned(Json::parse("4294967295")), 4294967295u);
  EXPECT_FLOAT_EQ(Format::ReadFloat(Json::parse("3.4e38")), 3.4e38f);
}

TEST(JsonSkinFormat, WrongTypesRaiseTheLibrarysTypeErrors) {
  const struct {
    const char* text;
    Raised (*read)(const Json&);
    const char* message;
  } cases[] = {
      {R"("1")", [](const Json& v) { return RaisedBy([&] { Format::ReadInteger(v); }); },
       "[json.exception.type_error.302] type must be number, but is string"},
      {"null", [](const Json& v) { return RaisedBy([&] { Format::ReadFloat(v); }); },
       "[json.exception.type_error.302] type must be number, but is null"},
      {"1", [](const Json& v) { return RaisedBy([&] { Format::ReadBoolean(v); }); },
       "[json.exception.type_error.302] type must be boolean, but is number"},
      {"1", [](const Json& v) { return RaisedBy([&] { Format::ReadString(v); }); },
       "[json.exception.type_error.303] incompatible ReferenceType for get_ref, actual type is number"},
      {"1", [](const Json& v) { return RaisedBy([&] { Format::ReadFloatPair(v); }); },
       "[json.exception.type_error.302] type must be array, but is number"},
      {"[1]", [](const Json& v) { return RaisedBy([&] { Format::Required(v, "name"); }); },
       "[json.exception.type_error.304] cannot use at() with array"},
      {"{}", [](const Json& v) { return RaisedBy([&] { Format::Required(v, "name"); }); },
       "[json.exception.out_of_range.403] key 'name' not found"},
  };
  // Errors from the library pass through with id -1 and the library's own wording. These texts
  // therefore change whenever the JSON library words its type_error and out_of_range messages
  // differently.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Raised raised = c.read(Json::parse(c.text));
    EXPECT_EQ(raised.id, -1);
    EXPECT_EQ(raised.message, c.message);
  }
}

TEST(JsonSkinFormat, PairsNeedTwoElementsAndArraysAreChecked) {
  // Elements past the second are ignored: [7, -16, 99] reads as (7, -16).
  EXPECT_EQ(Format::ReadIntegerPair(Json::parse("[7, -16, 99]")), std::make_pair(LONG{7}, LONG{-16}));
  EXPECT_EQ(Format::ReadFloatPair(Json::parse("[0.0, 1.0]")), std::make_pair(0.0f, 1.0f));
  for (const char* text : {"[]", "[1]"}) {
    SCOPED_TRACE(text);
    const Raised raised = RaisedBy([&] { Format::ReadIntegerPair(Json::parse(text)); });
    EXPECT_EQ(raised.id, 1000);
    EXPECT_EQ(raised.message, "pair needs two elements");
  }
  // Given an object, ReadArray raises the format's error 1000, not a library type error.
  const Raised raised = RaisedBy([] { Format::ReadArray(Json::parse("{}")); });
  EXPECT_EQ(raised.id, 1000);
  EXPECT_EQ(raised.message, "array expected");
}

TEST(JsonSkinFormat, StringsEndAtAnEscapedZero) {
  EXPECT_EQ(Format::ReadString(Json::parse(R"("Gr\u00fc\u00dfe")")), Format::String(u"Grüße"));
  // The zero unit ends the string, so "cd" is dropped and only "ab" remains.
  EXPECT_EQ(Format::ReadString(Json::parse(R"("ab\u0000cd")")), Format::String(u"ab"));
}

TEST(JsonSkinFormat, OptionalKeysAreLookedForOnlyInObjects) {
  const Json object = Json::parse(R"({"a": 1})");
  // Optional answers a pointer, null when the key is missing. For an array or a string it gives
  // null too, where Required raises the library's error.
  EXPECT_NE(Format::Optional(object, "a"), nullptr);
  EXPECT_EQ(Format::Optional(object, "b"), nullptr);
  EXPECT_EQ(Format::Optional(Json::parse("[1]"), "a"), nullptr);
  EXPECT_EQ(Format::Optional(Json::parse(R"("a")"), "a"), nullptr);
}

// Parse takes raw bytes, so the text's chars are copied into unsigned chars one by one.
std::vector<unsigned char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Nested(3) is "[[[]]]", three arrays each inside the one before.
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonSkinFormat, DocumentsBeyondTheLimitsAreRefusedBeforeParsing) {
  // Exactly MaxNestingDepth levels pass; the first case in the table below shows that one more
  // level is refused.
  EXPECT_NO_THROW(Format::Parse(Bytes(Nested(Format::MaxNestingDepth))));
  // Brackets inside strings do not nest, escaped quotes do not end a string.
  EXPECT_NO_THROW(Format::Parse(Bytes(R"([")" + std::string(100, '[') + R"(\"[[[", {"a": "]]]"}])")));
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {Nested(Format::MaxNestingDepth + 1), "document nested too deeply"},
      {"[" + Nested(Format::MaxNestingDepth) + "]", "document nested too deeply"},
      {std::string(Format::MaxDocumentBytes + 1, ' '), "document too large"},
      {std::string("{}\0", 3), "zero byte in document"},
  };
  // Each limit raises error 1000 before parsing begins. One more array around a full-depth nest
  // counts as too deep, the size is counted in bytes, and a zero byte is refused even after a
  // complete document.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Raised raised = RaisedBy([&] { Format::Parse(Bytes(c.text)); });
    EXPECT_EQ(raised.id, 1000);
    EXPECT_EQ(raised.message, c.message);
  }
  // The largest document allowed parses.
  std::string largest = "[" + std::string(Format::MaxDocumentBytes - 2, ' ') + "]";
  // One '[', MaxDocumentBytes - 2 blanks and one ']' add up to exactly MaxDocumentBytes bytes.
  EXPECT_NO_THROW(Format::Parse(Bytes(largest)));
}

TEST(JsonSkinFormat, ParsingIsStrict) {
  for (const char* text : {"{} x", "// c\n{}", "{\"a\": 1,}", "", "{\"a\": 1} /* c */"}) {
    SCOPED_TRACE(text);
    // Trailing text, comments, a trailing comma and empty input each raise the library's
    // parse_error, not the format's error 1000, so the parse takes no comments or trailing commas.
    EXPECT_THROW(Format::Parse(Bytes(text)), Json::parse_error);
  }
}

}  // namespace
}  // namespace QvTests
