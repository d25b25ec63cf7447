/*
 * Builds and reads the application's class list and the registration header generated from it.
 * WriteClassList reads the previous list, takes every control class name the descriptors know, and
 * moves the names listed before to the front in their old order. It skips "Framework." names and
 * keeps each earlier entry's C++ classes; a new name gets generated ones. ReadClassList parses the
 * JSON text back with a bounded depth. WriteControlClassRegistrations turns each entry whose C++
 * class is an identifier into a factory registration line, with the name escaped for a C++
 * literal.
 */
#include "Device/QvFramework/Controls/ControlClassList.h"

#include "Device/QvFramework/ControlBase/Skin/ControlDescriptor.h"
#include "Device/QvFramework/ControlBase/Storage/JsonSkinWriter.h"
#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"
#include "Device/QvFramework/Controls/GeneratorFiles.h"
#include "Device/QvFramework/System/DebugStream.h"
#include "Device/QvFramework/Utilities/Storage/ProgramNames.h"
#include "Device/QvFramework/Utilities/Storage/QvFile.h"
#include "Platform/Base/Utf.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace Qv::SkinUtils {
namespace {

using Json = nlohmann::json;
using Narrow = StringT<char, WCHAR>;
using String = StringT<WCHAR, char>;

// Deeper documents are no class list; refusing them keeps the parser's and destructor's recursion
// bounded.
constexpr int MaxClassListDepth = 8;

// Copies exactly GetLength() bytes, so an embedded zero byte stays in the result.
std::string Bytes(const Narrow& text) { return std::string(text.GetCString(), text.GetLength()); }
Narrow ToNarrow(const std::string& text) { return Narrow(text.c_str()); }
std::string Utf8(const String& text) { return Platform::ToUtf8(std::u16string_view(text.GetCString(), text.GetLength())); }

// The text as a JSON string literal, quotes included; invalid UTF-8 becomes U+FFFD.
std::string JsonLiteral(const Narrow& text) { return Json(Bytes(text)).dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

// Walks the UTF-8 bytes one by one, so multi-byte characters pass through unchanged. For example,
// a"b becomes a\"b, and a tab becomes \x09 followed by "".
std::string MakeCppLiteralText(const Narrow& text) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const unsigned char byte : Bytes(text)) {
    if (byte == '"' || byte == '\\') {
      escaped += '\\';
      escaped += static_cast<char>(byte);
    } else if (byte < 0x20 || byte == 0x7F || byte == '?') {
      // "?" too: "??" followed by another character was a trigraph in older dialects.
      escaped += "\\x";
      escaped += Hex[byte >> 4];
      escaped += Hex[byte & 0xF];
      // The closing and reopening quotes end the hex escape: without them, a following hex digit
      // such as the "F" in "\x09F" would join the escape.
      escaped += "\"\"";
    } else {
      escaped += static_cast<char>(byte);
    }
  }
  return escaped;
}

void ReportGeneratorProblem(const std::string& line) { GetDebugOutput().NarrowStream() << line << std::endl; }

namespace {

void Report(const std::string& what) { ReportGeneratorProblem("Application.classes: " + what); }

String ClassListPath() { return File::JoinPath(GetAppSkinsFolder(), ApplicationClassesFile); }

}  // namespace

// Works on single bytes, so each byte of a multi-byte UTF-8 character becomes its own "_". For
// example, "Control.Main" becomes "Control_Main".
Narrow MakeIdentifier(const Narrow& text) {
  std::string identifier = Bytes(text);
  for (char& byte : identifier) {
    const bool allowed = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                         byte == '_';
    if (!allowed) byte = '_';
  }
  // After the loop every byte is a letter, a digit or "_", and of these only digits sort below
  // ':'. So "2Panel" becomes "_2Panel", and an empty text becomes "_".
  if (identifier.empty() || identifier[0] < ':') identifier.insert(identifier.begin(), '_');
  return ToNarrow(identifier);
}

bool IsCppIdentifier(const Narrow& text) {
  const std::string bytes = Bytes(text);
  // An identifier with a leading digit is refused here, because MakeIdentifier would add "_" and
  // the comparison below would then fail anyway.
  if (bytes.empty() || (bytes[0] >= '0' && bytes[0] <= '9')) return false;
  // With the first-byte cases excluded, MakeIdentifier leaves the text unchanged only when every
  // byte is already allowed.
  return MakeIdentifier(text).Equals(text);
}

// Example: "ControlPanel.MainDialog" with no previous entry becomes CppClass
// "LControlPanel_MainDialog". Its base is LDialog, because "Dialog" is checked before "Panel" in
// the table below.
void GetControlClassInfo(const String& name, const ControlClassList& previous, ControlClassInfo& entry) {
  entry.Name = ToNarrow(Utf8(name));
  entry.CppClass = Narrow();
  entry.CppBaseClass = Narrow();
  for (ULONG index = 0; index < previous.GetCount(); ++index) {
    const ControlClassInfo& listed = previous.GetAt(index);
    if (!listed.Name.Equals(entry.Name)) continue;
    entry.CppClass = listed.CppClass;
    entry.CppBaseClass = listed.CppBaseClass;
    // The search stops at the first entry with the same name. If that entry has an empty CppClass,
    // the name falls through to a generated class and base, even when a later entry with that name
    // has classes.
    break;
  }
  if (!entry.CppClass.IsEmpty()) return;
  entry.CppClass = MakeIdentifier(ToNarrow("L" + Bytes(entry.Name)));
  static const std::pair<std::u16string_view, const char*> Bases[] = {
      {u"Dialog", "LDialog"}, {u"Panel", "LPanel"}, {u"View", "LScrollView"}, {u"TabControl", "LTabControl"}};
  const std::u16string_view units(name.GetCString(), name.GetLength());
  entry.CppBaseClass = ToNarrow("LControl");
  // The first word of the table that the name contains picks the base. A name containing none of
  // them is based on LControl.
  for (const auto& [word, base] : Bases) {
    if (units.find(word) == std::u16string_view::npos) continue;
    entry.CppBaseClass = ToNarrow(base);
    break;
  }
}

// position marks the end of the already ordered front, and each search starts there. Example:
// previous [B, A] and names [A, B, C]: B moves to the front, giving [B, A, C]; A is then found
// where it already stands, so the result is [B, A, C]. A previous name missing from names is
// skipped, and position does not advance for it.
void OrderByClassList(const ControlClassList& previous, StringArrayT<WCHAR, char>& names) {
  ULONG position = 0;
  for (ULONG index = 0; index < previous.GetCount(); ++index) {
    const String name(Platform::ToUtf16(Bytes(previous.GetAt(index).Name)).c_str());
    for (ULONG at = position; at < names.GetCount(); ++at) {
      if (!(names.GetAt(at) == name)) continue;
      if (at != position) {
        String moved;
        names.RemoveItem(at, moved);
        names.InsertItem(position, moved);
      }
      ++position;
      break;
    }
  }
}

// Writes the JSON by hand with a fixed indentation and key order, so the same list always gives
// the same bytes. JsonLiteral adds the quotes and escapes each value.
std::string MakeClassListText(const ControlClassList& list) {
  std::string text = "{\n \"version\": 1,\n \"classes\":\n [\n";
  for (ULONG index = 0; index < list.GetCount(); ++index) {
    const ControlClassInfo& entry = list.GetAt(index);
    if (index > 0) text += ",\n";
    text += "  {\n   \"Name\": " + JsonLiteral(entry.Name) + ",\n   \"C++ Class\": " + JsonLiteral(entry.CppClass) +
            ",\n   \"C++ Base Class\": " + JsonLiteral(entry.CppBaseClass) + "\n  }";
  }
  return text + "\n ]\n}";
}

std::string MakeRegistrationsText(const ControlClassList& list) {
  std::string text = "static void RegisterControlClasses(const ControlFactoryRCPtr & controlFactoryRCPtr)\n{\n";
  for (ULONG index = 0; index < list.GetCount(); ++index) {
    const ControlClassInfo& entry = list.GetAt(index);
    // The C++ class is pasted into the header unescaped, so only an identifier may stand there.
    // Other entries are named in the debug output and left out.
    if (!IsCppIdentifier(entry.CppClass)) {
      Report("\"" + Bytes(entry.CppClass) + "\" is no C++ class name: " + Bytes(entry.Name) + " left out");
      continue;
    }
    text += "\tcontrolFactoryRCPtr->RegisterControlClass(_T(\"" + MakeCppLiteralText(entry.Name) + "\"), LControl::Create<" +
            Bytes(entry.CppClass) + ">);\n";
  }
  return text + "}\n";
}

// The list is emptied first and emptied again on failure, so a caller never sees part of a list.
bool ParseClassList(const std::string& text, ControlClassList& list) {
  list.SetCount(0);
  try {
    const Json document = Json::parse(text, [](int depth, Json::parse_event_t, Json&) {
      // Depth is counted by the parser's callback. Throwing here aborts the parse, and the catch
      // below turns the exception into a false result.
      if (depth > MaxClassListDepth) throw std::length_error("nested too deeply");
      return true;
    });
    // A JSON document that is not an object, or that has no "classes" member, counts as a valid
    // empty list rather than a failure.
    if (!document.is_object() || !document.contains("classes")) return true;
    const Json& classes = document.at("classes");
    if (!classes.is_array()) throw std::invalid_argument("\"classes\" is no array");
    for (const Json& element : classes) {
      ControlClassInfo entry;
      // at() throws when a member is missing or the element is not an object, and
      // get<std::string>() throws when a member is not a string. Either case rejects the whole
      // list.
      entry.Name = ToNarrow(element.at("Name").get<std::string>());
      entry.CppClass = ToNarrow(element.at("C++ Class").get<std::string>());
      entry.CppBaseClass = ToNarrow(element.at("C++ Base Class").get<std::string>());
      list.AddItem(entry);
    }
    return true;
  } catch (const std::exception& error) {
    Report(error.what());
    list.SetCount(0);
    return false;
  }
}

QVRESULT ReadClassList(ControlClassList& list) {
  list.SetCount(0);
  std::string text;
  // A file that cannot be read fails before any parsing. The list has already been emptied in that
  // case.
  if (!ReadGeneratorFile(ClassListPath(), text)) return E_FAIL;
  return ParseClassList(text, list) ? 0 : E_FAIL;
}

QVRESULT WriteClassList() {
  ControlClassList previous;
  // The result is ignored on purpose: ReadClassList leaves the list empty on failure, so every
  // class then gets generated names.
  ReadClassList(previous);
  StringArrayT<WCHAR, char> names;
  LControlDescriptor::GetAllClassNames(names);
  OrderByClassList(previous, names);
  static const String FrameworkPrefix(u"Framework.");
  ControlClassList list;
  for (ULONG index = 0; index < names.GetCount(); ++index) {
    // Framework classes are filtered after ordering. They therefore never enter the new list, even
    // if the previous file listed them.
    if (names.GetAt(index).StartsWith(FrameworkPrefix)) continue;
    ControlClassInfo entry;
    GetControlClassInfo(names.GetAt(index), previous, entry);
    list.AddItem(entry);
  }
  // Only a negative result counts as failure. Any other result from ReplaceGeneratorFile, such as
  // text already being in place, is reported as 0.
  return ReplaceGeneratorFile(GetAppSkinsFolder(), ApplicationClassesFile, MakeClassListText(list)) < 0 ? E_FAIL : 0;
}

QVRESULT WriteControlClassRegistrations() {
  ControlClassList list;
  const QVRESULT read = ReadClassList(list);
  if (read < 0) return read;
  // The replace result is passed through unchanged, unlike in WriteClassList, so callers also see
  // its non-negative codes.
  return ReplaceGeneratorFile(GetGeneratedCodeFolder(), ControlClassRegistrationsFile, MakeRegistrationsText(list));
}

}  // namespace Qv::SkinUtils
