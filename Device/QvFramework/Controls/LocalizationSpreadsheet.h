// Localisation spreadsheets: every string table of an application descriptor written as one
// tab-separated UTF-8 file for translators, and a UTF-16 file saved back by a spreadsheet program
// read into the tables again. One row per entry: application, owner (class or "-App-", ":", control
// name), skin, string id, hint, then one column per locale, 9 first, headed "LOCALE " and the number
// in decimal. Hints and texts are quoted (inner quotes doubled) with backslash, line feed and tab
// escaped, so that an export imported unchanged gives the same tables.
//
// The import replaces only the locales the file has (an empty cell removes that locale's text)
// and the hint, of entries that exist; it changes copies of the tables (LStringTable::Clone),
// handed to the owners of the identifier, never a table another owner or the running program
// shares. UI thread.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/ApplicationDescriptor.h"
#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Base/Types.h"

#include <cstddef>
#include <functional>

namespace Qv {

class LLocalizationSpreadsheet {
 public:
  using String = StringT<WCHAR, char>;
  using NarrowString = StringT<char, WCHAR>;

  // A file larger than this is refused unread.
  static constexpr size_t MaxImportBytes = 32u << 20;

  struct ImportResult {
    // Rows that reached an entry.
    ULONG applied = 0;
    // Empty when the file was read; else why nothing changed (shown to the user).
    String failure;
  };

  // The export's bytes in order, each piece handed to write: the byte-order mark with the header
  // line, then one row (ending in LF) at a time.
  static void Export(LApplicationDescriptor& application, const std::function<void(const NarrowString&)>& write);

  // Reads the UTF-16LE bytes (up to the first NUL; an odd last byte ignored) into the descriptor's
  // tables. A collection with conflicting tables or a header of five fields or fewer changes
  // nothing silently, a locale heading other than "LOCALE " and a number with a failure text.
  static ImportResult Import(LApplicationDescriptor& application, const void* bytes, size_t size);

  // The menu's export: asks for a ".ts8" file in the documents folder and writes it through a
  // temporary file that replaces it only when complete. S_FALSE when cancelled, E_FAIL (after a
  // message) when the file could not be written.
  static QVRESULT ExportToFile(LApplicationDescriptor& application);

  // The menu's import: asks for a ".txt" file in the documents folder and reads it. The rows
  // applied; 0 also when cancelled or refused (a message tells why).
  static ULONG ImportFromFile(LApplicationDescriptor& application);

  // The locale number a column heading names: "LOCALE " and 1 to 10 decimal digits up to
  // 4294967295. False for any other heading.
  static bool ParseLocaleHeading(const String& heading, ULONG& locale);
};

}  // namespace Qv
