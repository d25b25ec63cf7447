// The application's control classes and the code that registers them: the class list
// "Application.classes" below the app skins folder ties each control class the application uses
// (its name in the descriptors, "ControlPanel.MainControl") to the C++ class that implements it and
// that class's base; "ControlClassRegistrations.h" below the generated-code folder registers them
// all with the control factory. An export keeps the entries listed before, in their order, and
// appends new classes sorted; framework classes ("Framework.") are never listed.
//
// Both files are outside input the next export reads back, and the header is compiled into the
// application: texts are JSON-escaped in the list and escaped as C++ literals in the header, and
// an entry whose classes are no C++ identifiers is left out of the header. Files are replaced
// whole, never left half written.
//
// UI thread.
#pragma once

#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/Utilities/Storage/Array.h"
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

#include <string>

namespace Qv::SkinUtils {

// One entry of the class list, UTF-8.
struct ControlClassInfo {
  StringT<char, WCHAR> Name;
  StringT<char, WCHAR> CppClass;
  StringT<char, WCHAR> CppBaseClass;
};
using ControlClassList = Array<ControlClassInfo>;

// Empties the list and fills it from "Application.classes": E_FAIL when the file cannot be opened
// or is no class list (not JSON, too large or deep, an element without one of the three string
// members: named in the debug output); the list stays empty then. 0.
QVRESULT ReadClassList(ControlClassList& list);
// Writes the class list of the control classes the loaded application uses: the read result of
// the previous list does not matter (an unreadable one counts as empty). E_FAIL when the file
// cannot be written, else 0.
QVRESULT WriteClassList();
// Writes the registration header from the class list: the list's failure when it cannot be read;
// 1 when the header holds the text already (left untouched); E_FAIL when it cannot be written;
// else 0.
QVRESULT WriteControlClassRegistrations();

// The entry for the control class: its C++ classes from the first previous entry of that name
// (byte for byte) that has an implementing class, else "L" + the name made an identifier, based
// on LDialog, LPanel, LScrollView, LTabControl or LControl by the first word the name contains.
void GetControlClassInfo(const StringT<WCHAR, char>& name, const ControlClassList& previous, ControlClassInfo& entry);
// Each byte outside letters, digits and "_" becomes "_"; "_" goes in front of an empty text or one
// starting with a digit.
StringT<char, WCHAR> MakeIdentifier(const StringT<char, WCHAR>& text);
// Moves the names the previous list holds to the front, in its order; the others keep theirs.
void OrderByClassList(const ControlClassList& previous, StringArrayT<WCHAR, char>& names);

// The file texts, byte for byte.
std::string MakeClassListText(const ControlClassList& list);
std::string MakeRegistrationsText(const ControlClassList& list);
// The list read from a file's text: false (the list empty) for text that is no class list.
bool ParseClassList(const std::string& text, ControlClassList& list);

// Whether the text may stand as a C++ identifier: [A-Za-z_][A-Za-z0-9_]*.
bool IsCppIdentifier(const StringT<char, WCHAR>& text);
// The text as the inside of a C++ narrow string literal: quotes, backslashes, "?" and control bytes
// escaped, so that no name can end the literal it stands in.
std::string MakeCppLiteralText(const StringT<char, WCHAR>& text);
// Writes the line to the debug output, after "Application.classes: " or what the generator says.
void ReportGeneratorProblem(const std::string& line);

}  // namespace Qv::SkinUtils
