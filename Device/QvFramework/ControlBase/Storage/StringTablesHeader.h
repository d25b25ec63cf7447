// The string-table header: the generated source "StringTables.h" that gives every string id of
// the application's string tables a named constant, SID_ followed by the id with "." and "-" made
// "_". Ids come from skin files, and the header is compiled, so it takes only ids made of letters
// and digits of any script, "_", "." and "-"; anything else (a quote, a backslash, a space, a
// control character) would reach the source unescaped. Nor does it take two ids that differ only in
// ".", "-" and "_" (APP.TITLE, APP_TITLE), whose one symbol would be declared twice.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/ApplicationDescriptor.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

#include <string>

namespace Qv::StringTablesHeader {

// Whether the id may stand in the header: not empty, and only letters, digits, "_", "." and "-".
bool IsHeaderId(const StringT<WCHAR, char>& id);

// The header's text for the ids, in their order: LF line ends, ids in UTF-8, the " = " of all
// lines in one column for ASCII ids (the width is the longest id's length in UTF-16 units).
// Raises std::invalid_argument naming the first id IsHeaderId refuses, or the first two ids of one
// symbol.
std::string MakeText(const LApplicationDescriptor::StringIds& ids);

}  // namespace Qv::StringTablesHeader
