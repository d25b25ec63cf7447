// The value rules of the JSON skin documents (application descriptors, skin files, control-skin
// files and single items): how a document's bytes are accepted, how integers, floats, booleans,
// strings, pairs and colour texts are read, and the error the format's own checks raise. The
// reader and the item loads of the JSON storage read every value through these.
//
// Skin folders are outside input, so a document is refused before parsing when it is larger than
// MaxDocumentBytes or nests deeper than MaxNestingDepth, and a number that does not fit the field
// it is read into fails the document rather than wrapping. Errors of the JSON library itself
// (missing keys, wrong types) pass through as its own exceptions.
#pragma once

#include "Device/QvFramework/Application/Color.h"
#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Base/Types.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Qv {

// A document that breaks a rule of the skin format, with the format's error id (see JsonSkinFormat
// for the ids) and its message as what().
class SkinFormatError : public Exception<std::runtime_error> {
 public:
  SkinFormatError(int id, const char* message);
  int GetId() const { return m_id; }

 private:
  int m_id;
};

namespace JsonSkinFormat {

using Json = nlohmann::json;
using String = StringT<WCHAR, char>;

// Ids of the format's own errors: every check of the format, and the length of a colour text.
constexpr int CheckFailedId = 1000;
constexpr int ColorLengthId = 399;

// Limits on outside documents.
constexpr size_t MaxDocumentBytes = size_t{16} << 20;
constexpr int MaxNestingDepth = 64;
// The largest width or height of a visual part, and the farthest corner of its area in an image
// (no image is wider or higher).
constexpr LONG MaxPartSize = 16384;

[[noreturn]] void Fail(const char* message);

// The document of those bytes: strict RFC 8259 text, no comments, nothing after the value.
// SkinFormatError for a document over the size or nesting limit; the library's parse error for
// text that is no JSON.
Json Parse(const unsigned char* bytes, size_t size);
Json Parse(const std::vector<unsigned char>& bytes);

// The value of a required key: the library's "key 'K' not found" (403) when it is missing, its
// "cannot use at() with T" (304) when value is no object.
const Json& Required(const Json& value, const std::string& key);
// The value of an optional key: null when value is no object or lacks the key.
const Json* Optional(const Json& value, const std::string& key);

// A number or boolean as a 32-bit signed integer, fractions cut toward zero; the library's type
// error 302 for other types, SkinFormatError "number out of range" for one that does not fit.
LONG ReadInteger(const Json& value);
// The same as an unsigned 32-bit value (locale ids): 0 to 4294967295.
ULONG ReadUnsigned(const Json& value);
// A number or boolean as a single-precision float; out of range beyond the largest finite float.
float ReadFloat(const Json& value);
// Only true or false; the library's type error 302 otherwise.
bool ReadBoolean(const Json& value);
// A JSON string as a wide string; the library's type error 303 for other types. The text ends at
// an escaped zero character, as every framework string does.
String ReadString(const Json& value);
const std::string& ReadNarrowString(const Json& value);
// The value itself when it is an array; SkinFormatError "array expected" otherwise.
const Json& ReadArray(const Json& value);
// The first two elements of an array: the library's type error 302 for a non-array, SkinFormatError
// "pair needs two elements" for a shorter one.
std::pair<float, float> ReadFloatPair(const Json& value);
std::pair<LONG, LONG> ReadIntegerPair(const Json& value);
// "#AA", "#RRGGBB" (alpha 0) or "#RRGGBBAA": "color must start with '#'" for an empty text or one
// without "#", "color holds a character that is not ASCII", "unexpected color length" (id 399)
// for any other length. The digits are read as one hexadecimal number up to the first character
// that is none.
RGBAColor ReadColor(const Json& value);

}  // namespace JsonSkinFormat
}  // namespace Qv
