/*
 * Converts the string tables of an application descriptor to and from a tab-separated spreadsheet.
 * Export collects the tables, finds their locales and hands a writer the header and one escaped
 * row per entry; ExportToFile writes those pieces to a temporary file that is renamed over the
 * chosen one only when every write succeeded. Import decodes UTF-16LE bytes, reads locale numbers
 * from the header, matches each row to an owner by class, skin and name and to an existing entry
 * by id, and edits a clone of that owner's table. The clones reach their owners only after the
 * last row is read.
 */
#include "Device/QvFramework/Controls/LocalizationSpreadsheet.h"

#include "Device/QvFramework/Application/BusyMessage.h"
#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/Application/ProgramFolders.h"
#include "Device/QvFramework/ControlBase/Skin/DescriptorWalk.h"
#include "Device/QvFramework/Controls/FileDialog.h"
#include "Device/QvFramework/Utilities/Storage/ProgramNames.h"
#include "Device/QvFramework/Utilities/Storage/QvFile.h"
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"
#include "Platform/Win32/Files/Files.h"
#include "Platform/Win32/Windows/MessageBoxes.h"

#include <climits>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace Qv {
namespace {

using String = LLocalizationSpreadsheet::String;
using NarrowString = LLocalizationSpreadsheet::NarrowString;
using StringTableMap = LApplicationDescriptor::StringTableMap;

const String AppClass(u"-App-");
const String Tab(u"\t");
const String Quote(u"\"");
const String LocaleHeading(u"LOCALE ");
// Locale 9 is always the first locale column of an export, even when no entry has a text for it.
constexpr ULONG FirstLocale = 9;
// APP, CONTROL, SKIN, STRING_ID, HINT: the fields before the locale columns.
constexpr ULONG LeadingFields = 5;

// The text quoted, with backslash, line feed and tab escaped and quotes doubled.
String Escaped(const String& text) {
  String escaped = text;
  // Backslashes are doubled before the line feed and tab escapes are added; otherwise the escapes'
  // own backslashes would be doubled too, and a line feed would come back as a backslash and an n.
  escaped.Replace(String(u"\\"), String(u"\\\\"), -1);
  escaped.Replace(String(u"\n"), String(u"\\n"), -1);
  escaped.Replace(String(u"\t"), String(u"\\t"), -1);
  // Quotes are doubled last, so that the enclosing quotes added next are the only single ones: say
  // "hi" becomes "say ""hi""" with its outer quotes.
  escaped.Replace(Quote, String(u"\"\""), -1);
  return Quote + escaped + Quote;
}

// A cell back to its text in one pass: enclosing quotes stripped with the doubled quotes inside
// halved, and backslash-backslash, -n and -t unescaped; any other backslash stays.
String Unescaped(const String& cell) {
  const WCHAR* units = cell.GetCString();
  ULONG begin = 0;
  ULONG end = cell.GetLength();
  // A lone quote is not a quoted cell, while a cell of just two quotes is one and gives empty
  // text; doubled quotes inside are halved only in a quoted cell.
  const bool quoted = end >= 2 && units[0] == u'"' && units[end - 1] == u'"';
  if (quoted) {
    ++begin;
    --end;
  }
  std::u16string text;
  text.reserve(end - begin);
  for (ULONG at = begin; at < end; ++at) {
    const WCHAR unit = units[at];
    const WCHAR next = at + 1 < end ? units[at + 1] : WCHAR{0};
    if (quoted && unit == u'"' && next == u'"') {
      text += u'"';
      ++at;
    } else if (unit == u'\\' && (next == u'\\' || next == u'n' || next == u't')) {
      text += next == u'n' ? u'\n' : next == u't' ? u'\t' : u'\\';
      ++at;
    } else {
      text += unit;
    }
  }
  String result;
  result.Assign(text.data(), static_cast<ULONG>(text.size()));
  return result;
}

String OwnerField(const LControlIdentifier& identifier) {
  const String& className = identifier.GetSkin()->GetClassName();
  return (className.IsEmpty() ? AppClass : className) + String(u":") + identifier.GetName();
}

// Every locale with a text in any collected entry, in the order met, 9 first.
std::vector<ULONG> LocaleList(const StringTableMap& tables) {
  std::vector<ULONG> locales{FirstLocale};
  std::set<ULONG> seen{FirstLocale};
  for (const auto& [identifier, table] : tables) {
    for (const auto& [id, entry] : table->GetEntries()) {
      for (const auto& [locale, text] : entry.texts) {
        if (seen.insert(static_cast<ULONG>(locale)).second) locales.push_back(static_cast<ULONG>(locale));
      }
    }
  }
  return locales;
}

String TextOf(const LStringTable::Entry& entry, ULONG locale, bool& present) {
  const auto found = entry.texts.find(static_cast<LONG>(locale));
  present = found != entry.texts.end();
  return present ? found->second : String();
}

// Owners by their identifier's fields: class ("-App-" kept as the empty class), skin, name.
using OwnerKey = std::tuple<std::u16string, std::u16string, std::u16string>;

std::u16string Units(const String& text) { return std::u16string(text.GetCString(), text.GetLength()); }

// The class name is kept as it is, so Import must turn -App- back into an empty class before it
// looks a row up.
OwnerKey KeyOf(const LControlIdentifier& identifier) {
  return {Units(identifier.GetSkin()->GetClassName()), Units(identifier.GetSkin()->GetSkinName()),
          Units(identifier.GetName())};
}

// The text before the first delimiter after any leading ones, and what follows that delimiter.
String FirstToken(const String& text, WCHAR delimiter, String* rest) {
  const WCHAR* units = text.GetCString();
  const ULONG length = text.GetLength();
  ULONG start = 0;
  while (start < length && units[start] == delimiter) ++start;
  const LONG end = text.FindFrom(delimiter, static_cast<int>(start));
  if (rest != nullptr) *rest = end < 0 ? String() : text.SubstringFrom(end + 1);
  // Example: FirstToken("::a:b", ':') skips both leading colons, returns a and sets rest to b;
  // without a later delimiter the rest of the text is returned and rest is empty.
  return text.Substring(static_cast<int>(start), end < 0 ? length - start : static_cast<ULONG>(end) - start);
}

// The bytes as UTF-16LE text up to the first NUL.
String DecodeUtf16(const void* bytes, size_t size) {
  const size_t count = size / 2;
  std::u16string units(count, u'\0');
  if (count > 0) std::memcpy(units.data(), bytes, count * 2);
  String text;
  text.Assign(units.data(), static_cast<ULONG>(std::min<size_t>(count, String::WholeText)));
  return text;
}

// The line without one CR at its end.
String WithoutCr(const String& line) {
  // The lines are split at LF only, so a CR-LF file leaves one CR at the end of each line; it is
  // dropped here.
  return line.EndsWith(String(u"\r")) ? line.Substring(0, line.GetLength() - 1) : line;
}

// Gives the identifier's table to every owner that has that identifier and a table.
void HandOver(LApplicationDescriptor& application, const ConstRCPtr<LControlIdentifier>& identifier,
              const ConstRCPtr<LStringTable>& table) {
  LApplicationDescriptor::Skins& skins = application.GetSkins();
  for (ULONG index = 0; index < skins.GetCount(); ++index) {
    LAppSkin* skin = skins.GetAt(index).Get();
    // Null skins and the framework skin are passed over. The copy goes only to owners that already
    // have a table and hold the same identifier: the skin itself and every descriptor under its
    // roots.
    if (skin == nullptr || skin->GetName().Name == FrameworkSkinName) continue;
    if (skin->GetStringTable() && skin->GetRootIdentifier() == identifier) skin->SetStringTable(table);
    const LAppSkin::Roots& roots = skin->GetRoots();
    for (ULONG root = 0; root < roots.GetCount(); ++root) {
      DescriptorWalk::ForEach(roots.GetAt(root).Get(), [&](LControlDescriptor& descriptor) {
        if (descriptor.GetStringTable() && descriptor.GetIdentifier() == identifier) descriptor.SetStringTable(table);
      });
    }
  }
}

LONG ShowMessage(const String& text, const String& caption) {
  LFrameworkApp* app = GetFrameworkApp();
  if (app != nullptr) return app->ShowMessageBox(text, caption, MB_ICONERROR);
  return MessageBoxW(nullptr, text.GetCString(), caption.GetCString(), MB_ICONERROR);
}

String DocumentsFolderPath() {
  LFrameworkApp* app = GetFrameworkApp();
  return app != nullptr ? app->GetFolder(DocumentsFolder) : String();
}

const String SaveCaption(u"Save Localization Spreadsheet");
const String LoadCaption(u"Load Localization Spreadsheet");

// Writes the export into the temporary file; false on a short write.
bool WriteExport(LApplicationDescriptor& application, File& file) {
  bool whole = true;
  LLocalizationSpreadsheet::Export(application, [&](const NarrowString& piece) {
    const char* bytes = piece.GetCString();
    ULONG written = 0;
    while (whole && written < piece.GetLength()) {
      // A write may take fewer bytes than asked, so the loop goes on from where it stopped; a
      // count of 0 or less ends it as a short write, and once whole is false later pieces write
      // nothing.
      const int count = file.Write(bytes + written, static_cast<int>(piece.GetLength() - written), -1);
      whole = count > 0;
      if (whole) written += static_cast<ULONG>(count);
    }
  });
  return whole;
}

}  // namespace

bool LLocalizationSpreadsheet::ParseLocaleHeading(const String& heading, ULONG& locale) {
  // Example: LOCALE 1033 gives 1033; LOCALE 12a and LOCALE 4294967296 give false.
  if (!heading.StartsWith(LocaleHeading)) return false;
  const ULONG digits = heading.GetLength() - LocaleHeading.GetLength();
  if (digits == 0 || digits > 10) return false;
  // Ten digits can reach 9999999999, past 32 bits, so the value is built in 64 bits and
  // range-checked after the loop.
  unsigned long long value = 0;
  for (const WCHAR* unit = heading.GetCString() + LocaleHeading.GetLength(); *unit != 0; ++unit) {
    if (*unit < u'0' || *unit > u'9') return false;
    value = value * 10 + static_cast<unsigned>(*unit - u'0');
  }
  if (value > 0xFFFFFFFFull) return false;
  locale = static_cast<ULONG>(value);
  return true;
}

void LLocalizationSpreadsheet::Export(LApplicationDescriptor& application,
                                      const std::function<void(const NarrowString&)>& write) {
  StringTableMap tables;
  application.CollectStringTables(tables, false);
  const std::vector<ULONG> locales = LocaleList(tables);
  String header(u"APP\tCONTROL\tSKIN\tSTRING_ID\tHINT");
  for (const ULONG locale : locales) header += Tab + LocaleHeading + String(static_cast<unsigned>(locale), 4);
  write(NarrowString("\xEF\xBB\xBF") + NarrowString(header + String(u"\n")));
  const NarrowString narrowTab("\t");
  const NarrowString lineEnd("\n");
  for (const auto& [identifier, table] : tables) {
    const String owner = OwnerField(*identifier);
    const String& skin = identifier->GetSkin()->GetSkinName();
    for (const auto& [id, entry] : table->GetEntries()) {
      bool present = false;
      // Locale 9 fills the first locale column, which locales[0] also names, so the loop below
      // starts at column 1.
      const String first = TextOf(entry, FirstLocale, present);
      // A missing locale-9 text is written as an empty quoted cell, which the import reads back as
      // no text.
      NarrowString row(application.GetName() + Tab + owner + Tab + skin + Tab + id + Tab + Escaped(entry.text) + Tab +
                       (present ? Escaped(first) : Quote + Quote));
      for (size_t column = 1; column < locales.size(); ++column) {
        const String text = TextOf(entry, locales[column], present);
        // The tab goes out for every locale, present or not, so each row has one field per
        // heading.
        row += narrowTab;
        if (present) row += NarrowString(Escaped(text));
      }
      write(row + lineEnd);
    }
  }
}

LLocalizationSpreadsheet::ImportResult LLocalizationSpreadsheet::Import(LApplicationDescriptor& application,
                                                                          const void* bytes, size_t size) {
  ImportResult result;
  // The size is checked before any work, so an oversized buffer changes nothing and is reported.
  if (size > MaxImportBytes) {
    result.failure = String::Format(u"The spreadsheet is larger than %u MB.", static_cast<unsigned>(MaxImportBytes >> 20));
    return result;
  }
  StringTableMap tables;
  // A non-zero collection result ends the import with nothing applied and no failure text.
  if (application.CollectStringTables(tables, true) != 0) return result;
  const StringArrayT<WCHAR, char> lines = DecodeUtf16(bytes, size).SplitToArray(String(u"\n"), -1, false);
  if (lines.GetCount() == 0) return result;
  const StringArrayT<WCHAR, char> headings =
      WithoutCr(lines.GetAt(0)).SplitToArray(Tab, -1, true);
  // Five leading fields and at least one locale column are needed.
  if (headings.GetCount() <= LeadingFields) return result;
  std::vector<ULONG> locales;
  for (ULONG column = LeadingFields; column < headings.GetCount(); ++column) {
    ULONG locale = 0;
    // One bad heading refuses the whole file before any row is read; the heading is shown cut to
    // 64 units.
    if (!ParseLocaleHeading(headings.GetAt(column), locale)) {
      result.failure = String::Format(u"The column heading \"%s\" is not \"LOCALE \" and a number: nothing was imported.",
                                      headings.GetAt(column).Substring(0, 64).GetCString());
      return result;
    }
    locales.push_back(locale);
  }
  std::map<OwnerKey, ConstRCPtr<LControlIdentifier>> owners;
  // Owners are indexed by class, skin and name; emplace keeps the first identifier when two share
  // a key.
  for (const auto& [identifier, table] : tables) owners.emplace(KeyOf(*identifier), identifier);
  // At most one clone per identifier, made when its first row applies; later rows for that owner
  // read and change the clone, so they build on earlier rows.
  std::map<ConstRCPtr<LControlIdentifier>, RCPtr<LStringTable>, LApplicationDescriptor::IdentifierOrder> copies;
  for (ULONG index = 1; index < lines.GetCount(); ++index) {
    const String line = WithoutCr(lines.GetAt(index));
    if (line.IsEmpty() || !(FirstToken(line, u'\t', nullptr) == application.GetName())) continue;
    const StringArrayT<WCHAR, char> fields = line.SplitToArray(Tab, -1, true);
    // A row whose field count differs from the header's is skipped whole rather than read with
    // shifted columns.
    if (fields.GetCount() != LeadingFields + locales.size()) continue;
    String name;
    // The owner field splits at its first colon after any leading ones: -App-:name gives class
    // -App- and name name, and a name containing colons keeps them.
    String className = FirstToken(fields.GetAt(1), u':', &name);
    const String& skin = fields.GetAt(2);
    if (name.IsEmpty() || skin.IsEmpty()) continue;
    if (className == AppClass) className = String();
    const auto owner = owners.find(OwnerKey{Units(className), Units(skin), Units(name)});
    if (owner == owners.end()) continue;
    const String& id = fields.GetAt(3);
    auto copy = copies.find(owner->second);
    LStringTable::Entry entry;
    // An id the table has no entry for is skipped: the import edits entries but never adds them.
    const LStringTable& current = copy != copies.end() ? *copy->second : *tables.at(owner->second);
    if (!current.GetEntry(id.GetCString(), &entry)) continue;
    entry.text = Unescaped(fields.GetAt(4));
    std::set<ULONG> taken;
    for (size_t column = 0; column < locales.size(); ++column) {
      // A locale headed twice counts only in its first column.
      if (!taken.insert(locales[column]).second) continue;
      const String text = Unescaped(fields.GetAt(static_cast<ULONG>(LeadingFields + column)));
      // An empty cell, or the empty quoted cell of an export, removes that locale's text.
      if (text.IsEmpty()) {
        entry.texts.erase(static_cast<LONG>(locales[column]));
      } else {
        entry.texts[static_cast<LONG>(locales[column])] = text;
      }
    }
    // The clone is made only now, after an entry was found, so an owner none of whose rows apply
    // keeps its table and is handed no copy.
    if (copy == copies.end()) copy = copies.emplace(owner->second, tables.at(owner->second)->Clone()).first;
    copy->second->SetEntry(id.GetCString(), entry);
    ++result.applied;
  }
  for (const auto& [identifier, table] : copies) HandOver(application, identifier, table);
  return result;
}

QVRESULT LLocalizationSpreadsheet::ExportToFile(LApplicationDescriptor& application) {
  const RCPtr<LFileDialog> dialog(new LFileDialog(DocumentsFolderPath()));
  if (FAILED(dialog->Save(String(u"Tab Separated Values UTF-8 (*.ts8)|*.ts8|All Files (*.*)|*.*"), String(u".ts8"),
                          SaveCaption, -1))) {
    return S_FALSE;
  }
  const String path = dialog->GetPath();
  // The export goes to path.tmp first, so an existing file at path is replaced only by a complete
  // export.
  const String temporary = path + String(u".tmp");
  bool whole = false;
  try {
    File file(temporary, String(), File::FlagCreate | File::FlagReadWrite);
    if (file.IsOpen()) {
      // A temporary file an earlier export left behind.
      file.Trunc(0);
      whole = WriteExport(application, file);
    }
    file.Close();
  } catch (const std::exception&) {
    whole = false;
  }
  // The rename replaces an existing target; when writing or renaming fails the temporary file is
  // deleted and the user is told.
  if (whole && MoveFileExW(temporary.GetCString(), path.GetCString(), MOVEFILE_REPLACE_EXISTING)) return S_OK;
  _wunlink(temporary.GetCString());
  ShowMessage(String(u"The spreadsheet could not be written to ") + path + String(u"."), SaveCaption);
  return E_FAIL;
}

ULONG LLocalizationSpreadsheet::ImportFromFile(LApplicationDescriptor& application) {
  const LBusyMessage busy(u"Importing String Tables...");
  StringTableMap tables;
  // Tables are collected before the dialog, so a non-zero result returns 0 without asking for a
  // file or showing a message.
  if (application.CollectStringTables(tables, true) != 0) return 0;
  const RCPtr<LFileDialog> dialog(new LFileDialog(DocumentsFolderPath()));
  if (FAILED(dialog->Open(String(u"Tab Separated Values Unicode (*.txt)|*.txt|All Files (*.*)|*.*"), String(u".txt"),
                          LoadCaption, false))) {
    return 0;
  }
  const String path = dialog->GetPath();
  std::vector<char> bytes;
  String failure;
  try {
    File file(path, String(), File::FlagRead);
    const LONG length = file.IsOpen() ? file.GetLength() : -1;
    if (length < 0) {
      failure = String(u"The spreadsheet ") + path + String(u" could not be opened.");
    } else if (static_cast<size_t>(length) > MaxImportBytes) {
      failure = String::Format(u"The spreadsheet is larger than %u MB.", static_cast<unsigned>(MaxImportBytes >> 20));
    } else {
      bytes.resize(static_cast<size_t>(length));
      // An empty file is not read; a short or failed read keeps only the bytes read, none for a
      // negative count.
      const int read = length > 0 ? file.Read(bytes.data(), static_cast<int>(length), 0) : 0;
      bytes.resize(static_cast<size_t>(std::max(read, 0)));
    }
    file.Close();
  } catch (const std::exception&) {
    failure = String(u"The spreadsheet ") + path + String(u" could not be read.");
  }
  // Import's own failure text is shown like a read failure; a successful import returns the
  // applied rows without a message, 0 rows included.
  if (failure.IsEmpty()) {
    const ImportResult result = Import(application, bytes.data(), bytes.size());
    if (result.failure.IsEmpty()) return result.applied;
    failure = result.failure;
  }
  ShowMessage(failure, LoadCaption);
  return 0;
}

}  // namespace Qv
