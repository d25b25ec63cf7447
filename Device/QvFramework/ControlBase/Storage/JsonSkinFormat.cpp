#include "Device/QvFramework/ControlBase/Storage/JsonSkinFormat.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Qv {

SkinFormatError::SkinFormatError(int id, const char* message) : Exception<std::runtime_error>(message), m_id(id) {}

namespace JsonSkinFormat {
namespace {

[[noreturn]] void FailOutOfRange() { Fail("number out of range"); }

// The deepest nesting of arrays and objects in text that the parser will accept; what it refuses
// anyway may be miscounted. Counting first keeps a deep document from reaching the parser and
// the reader, which both recurse with the nesting.
int NestingDepth(const unsigned char* bytes, size_t size) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  for (size_t index = 0; index < size; ++index) {
    const unsigned char byte = bytes[index];
    if (inString) {
      if (byte == '\\') {
        ++index;
      } else if (byte == '"') {
        inString = false;
      }
      continue;
    }
    if (byte == '"') {
      inString = true;
    } else if (byte == '[' || byte == '{') {
      if (++depth > deepest) deepest = depth;
    } else if (byte == ']' || byte == '}') {
      --depth;
    }
  }
  return deepest;
}

// A number as a double; booleans count 1 and 0. Other types raise the library's type error.
double ReadNumber(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  return value.get<double>();
}

// The value cut toward zero, when it lies within [lowest, highest]; out of range otherwise.
LONGLONG ReadWhole(const Json& value, LONGLONG lowest, LONGLONG highest) {
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    const int64_t number = value.get<int64_t>();
    if (number < lowest || number > highest) FailOutOfRange();
    return number;
  }
  if (value.is_number_unsigned()) {
    const uint64_t number = value.get<uint64_t>();
    if (number > static_cast<uint64_t>(highest)) FailOutOfRange();
    return static_cast<LONGLONG>(number);
  }
  const double number = std::trunc(ReadNumber(value));
  // Both bounds are exact doubles, so a number between them converts without overflow.
  if (!(number >= static_cast<double>(lowest) && number <= static_cast<double>(highest))) FailOutOfRange();
  return static_cast<LONGLONG>(number);
}

template <class Number, Number (*Read)(const Json&)>
std::pair<Number, Number> ReadPair(const Json& value) {
  if (!value.is_array()) {
    throw Json::type_error::create(302, "type must be array, but is " + std::string(value.type_name()), &value);
  }
  if (value.size() < 2) Fail("pair needs two elements");
  return {Read(value[0]), Read(value[1])};
}

ULONG HexadecimalPrefix(const std::string& digits) {
  ULONG number = 0;
  for (const char digit : digits) {
    int nibble;
    if (digit >= '0' && digit <= '9') {
      nibble = digit - '0';
    } else if (digit >= 'a' && digit <= 'f') {
      nibble = digit - 'a' + 10;
    } else if (digit >= 'A' && digit <= 'F') {
      nibble = digit - 'A' + 10;
    } else {
      break;
    }
    number = number << 4 | static_cast<ULONG>(nibble);
  }
  return number;
}

float Channel(ULONG number, int shift) { return static_cast<float>((number >> shift) & 0xFF) * RGBAColor::Factor; }

}  // namespace

void Fail(const char* message) { throw SkinFormatError(CheckFailedId, message); }

Json Parse(const unsigned char* bytes, size_t size) {
  if (size > MaxDocumentBytes) Fail("document too large");
  // JSON text holds no zero byte, but the parser takes one as the end of its input and would
  // accept whatever came before it.
  if (std::find(bytes, bytes + size, 0) != bytes + size) Fail("zero byte in document");
  if (NestingDepth(bytes, size) > MaxNestingDepth) Fail("document nested too deeply");
  return Json::parse(bytes, bytes + size, nullptr, true, false);
}

Json Parse(const std::vector<unsigned char>& bytes) { return Parse(bytes.data(), bytes.size()); }

const Json& Required(const Json& value, const std::string& key) { return value.at(key); }

const Json* Optional(const Json& value, const std::string& key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

LONG ReadInteger(const Json& value) {
  return static_cast<LONG>(ReadWhole(value, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

ULONG ReadUnsigned(const Json& value) {
  return static_cast<ULONG>(ReadWhole(value, 0, std::numeric_limits<ULONG>::max()));
}

float ReadFloat(const Json& value) {
  const double number = ReadNumber(value);
  if (!(std::fabs(number) <= FLT_MAX)) FailOutOfRange();
  return static_cast<float>(number);
}

bool ReadBoolean(const Json& value) { return value.get<bool>(); }

const std::string& ReadNarrowString(const Json& value) { return value.get_ref<const std::string&>(); }

String ReadString(const Json& value) { return String(ReadNarrowString(value).c_str()); }

const Json& ReadArray(const Json& value) {
  if (!value.is_array()) Fail("array expected");
  return value;
}

std::pair<float, float> ReadFloatPair(const Json& value) { return ReadPair<float, ReadFloat>(value); }

std::pair<LONG, LONG> ReadIntegerPair(const Json& value) { return ReadPair<LONG, ReadInteger>(value); }

RGBAColor ReadColor(const Json& value) {
  const std::string& text = ReadNarrowString(value);
  if (text.empty() || text[0] != '#') Fail("color must start with '#'");
  // The length is counted in bytes, so a character of several would pass for that many digits.
  const auto notAscii = [](char byte) { return static_cast<unsigned char>(byte) >= 0x80; };
  if (std::any_of(text.begin(), text.end(), notAscii)) Fail("color holds a character that is not ASCII");
  const ULONG number = HexadecimalPrefix(text.substr(1));
  switch (text.size()) {
    case 3:
      return RGBAColor(0.0f, 0.0f, 0.0f, Channel(number, 0));
    case 7:
      return RGBAColor(Channel(number, 16), Channel(number, 8), Channel(number, 0), 0.0f);
    case 9:
      return RGBAColor(Channel(number, 24), Channel(number, 16), Channel(number, 8), Channel(number, 0));
    default:
      throw SkinFormatError(ColorLengthId, "unexpected color length");
  }
}

}  // namespace JsonSkinFormat
}  // namespace Qv
