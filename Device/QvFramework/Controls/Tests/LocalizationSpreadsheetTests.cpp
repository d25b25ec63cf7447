/*
 * Tests the localization spreadsheet over in-memory applications built by the spreadsheet fixture.
 * Export output is compared byte for byte with golden text: a mark, a heading line, then one
 * tab-separated row per owner and id, with quoted and escaped hint and locale cells. Import gets
 * UTF-16 bytes and is judged by the entry tables it leaves. A round trip and a python3 csv read
 * check that both sides agree, and the file tests drive save and load through scripted dialogs and
 * message boxes.
 */
#include "Device/QvFramework/Controls/LocalizationSpreadsheet.h"

#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/Controls/Testing/SpreadsheetFixture.h"
#include "Platform/Base/Utf.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"
#include "Platform/Win32/Windows/CommonDialogs.h"
#include "Platform/Win32/Windows/MessageBoxes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Qv::LLocalizationSpreadsheet;
using Qv::LStringTable;
using namespace Qv::Testing::Spreadsheet;

// Collects the pieces that Export hands to the callback into one byte string, in order, without
// touching any file.
std::string Exported(Qv::LApplicationDescriptor& app) {
  std::string bytes;
  LLocalizationSpreadsheet::Export(app, [&](const Qv::StringT<char, WCHAR>& piece) {
    bytes.append(piece.GetCString(), piece.GetLength());
  });
  return bytes;
}

// Every export begins with these three bytes, and the round-trip test strips them before
// importing.
const std::string Bom = "\xEF\xBB\xBF";

// In the second case, locale 9 heads the columns although 7 is met first, followed by 7 and 1031
// in the order met, in decimal. Row A has no text for 9, so its cell is two quotes, and none for
// 1031, so the row ends in a bare tab. In the third case, a backslash becomes two, a quote is
// doubled, and a line feed and a tab become \n and \t.
TEST(LocalizationSpreadsheetExport, WritesGoldenBytes) {
  const struct {
    const char* name;
    std::vector<OwnerTexts> owners;
    std::string bytes;
  } cases[] = {
      {"only locale 9: one heading and six fields a row",
       {{u"", u"Default", u"-Root-", {{u"TITLE", u"h", {{9, u"Kestrel"}}}}},
        {u"Panel", u"Default", u"main", {{u"OK", u"", {{9, u"OK"}}}}}},
       Bom + "APP\tCONTROL\tSKIN\tSTRING_ID\tHINT\tLOCALE 0009\n"
             "Demo\t-App-:-Root-\tDefault\tTITLE\t\"h\"\t\"Kestrel\"\n"
             "Demo\t-App-:main\tDefault\tOK\t\"\"\t\"OK\"\n"},
      {"7 met before 9: 0009 first, decimal 1031, a missing 9 two quotes, a missing further locale a bare TAB",
       {{u"", u"Default", u"-Root-", {{u"A", u"", {{7, u"Ja"}}}, {u"B", u"", {{9, u"Yes"}, {1031, u"Jawohl"}}}}}},
       Bom + "APP\tCONTROL\tSKIN\tSTRING_ID\tHINT\tLOCALE 0009\tLOCALE 0007\tLOCALE 1031\n"
             "Demo\t-App-:-Root-\tDefault\tA\t\"\"\t\"\"\t\"Ja\"\t\n"
             "Demo\t-App-:-Root-\tDefault\tB\t\"\"\t\"Yes\"\t\t\"Jawohl\"\n"},
      {"backslash, quote, line feed and tab escaped in hint and text",
       {{u"", u"Default", u"-Root-", {{u"E", u"a\\b\"c\nd\te", {{9, u"x\\n\"y\"\nz\tw"}}}}}},
       Bom + "APP\tCONTROL\tSKIN\tSTRING_ID\tHINT\tLOCALE 0009\n"
             "Demo\t-App-:-Root-\tDefault\tE\t\"a\\\\b\"\"c\\nd\\te\"\t\"x\\\\n\"\"y\"\"\\nz\\tw\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto app = MakeApplication(u"Demo", c.owners);
    EXPECT_EQ(Exported(*app), c.bytes);
  }
}

TEST(LocalizationSpreadsheetExport, LeavesOutTheDesignerSkin) {
  const auto app = MakeApplication(u"Demo", {{u"", u"Framework.Skinning", u"-Root-", {{u"D", u"", {{9, u"d"}}}}},
                                             {u"", u"Default", u"-Root-", {{u"T", u"", {{9, u"t"}}}}}});
  EXPECT_EQ(Exported(*app), Bom + "APP\tCONTROL\tSKIN\tSTRING_ID\tHINT\tLOCALE 0009\n"
                                  "Demo\t-App-:-Root-\tDefault\tT\t\"\"\t\"t\"\n");
}

// Every import runs against one application: the skin's TITLE with a hint and locales 9 and 7, and
// main's OK with locale 9 only. header_ names locales 9 and 7, so a row needs seven fields.
class LocalizationSpreadsheetImport : public ::testing::Test {
 protected:
  // The skin's table: TITLE with hint, English and German; the root "main": OK in English.
  const Qv::RCPtr<Qv::LApplicationDescriptor> app_ =
      MakeApplication(u"Demo", {{u"", u"Default", u"-Root-", {{u"TITLE", u"hint", {{9, u"Kestrel"}, {7, u"Turmfalke"}}}}},
                                {u"Panel", u"Default", u"main", {{u"OK", u"", {{9, u"OK"}}}}}});
  const std::string header_ = "APP\tCONTROL\tSKIN\tSTRING_ID\tHINT\tLOCALE 0009\tLOCALE 0007\n";

  LLocalizationSpreadsheet::ImportResult Import(const std::string& utf8) {
    // Utf16Bytes turns the UTF-8 test text into the UTF-16 bytes that Import reads.
    const std::vector<char> bytes = Utf16Bytes(utf8);
    return LLocalizationSpreadsheet::Import(*app_, bytes.data(), bytes.size());
  }
  // Owner keys read application, skin and control, so a row with CONTROL -App-:-Root- and SKIN
  // Default reaches -App-:Default:-Root-.
  LStringTable::Entry Entry(const char16_t* owner, const char16_t* id) { return EntryOf(*app_, owner, id); }
};

// A skipped row is no error: nothing is applied, no failure is reported, and TITLE keeps its hint
// and texts.
TEST_F(LocalizationSpreadsheetImport, RowsThatDoNotFitAreSkipped) {
  const LStringTable::Entry before = Entry(u"-App-:Default:-Root-", u"TITLE");
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"the header is never a row", "Demo\t-App-:-Root-\tDefault\tTITLE\t\"new\"\tLOCALE 0009\n"},
      {"five header fields", "APP\tCONTROL\tSKIN\tSTRING_ID\tHINT\nDemo\t-App-:-Root-\tDefault\tTITLE\t\"new\"\n"},
      {"application name in another case", header_ + "demo\t-App-:-Root-\tDefault\tTITLE\t\"new\"\t\"A\"\t\"B\"\n"},
      {"a field too many", header_ + "Demo\t-App-:-Root-\tDefault\tTITLE\t\"new\"\t\"A\"\t\"B\"\t\n"},
      {"a field too few", header_ + "Demo\t-App-:-Root-\tDefault\tTITLE\t\"new\"\t\"A\"\n"},
      {"an unknown id", header_ + "Demo\t-App-:-Root-\tDefault\tNEW_ID\t\"new\"\t\"A\"\t\"B\"\n"},
      {"an unknown owner", header_ + "Demo\t-App-:-Root-\tOther\tTITLE\t\"new\"\t\"A\"\t\"B\"\n"},
      {"leading colons skipped, no control name", header_ + "Demo\t:-Root-\tDefault\tTITLE\t\"new\"\t\"A\"\t\"B\"\n"},
      {"no control name", header_ + "Demo\t-App-\tDefault\tTITLE\t\"new\"\t\"A\"\t\"B\"\n"},
      {"no skin", header_ + "Demo\t-App-:-Root-\t\tTITLE\t\"new\"\t\"A\"\t\"B\"\n"},
      {"after a NUL", header_ + std::string("\0", 1) + "Demo\t-App-:-Root-\tDefault\tTITLE\t\"new\"\t\"A\"\t\"B\"\n"},
  };
  // The lone line of the first case is taken as the heading line, so no row remains. Five headings
  // give no locale column, and a trailing tab makes an eighth, empty field. An empty SKIN, or a
  // CONTROL with no name after the colon, is skipped. The application name is compared with its
  // case, and the row after a NUL is not applied.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = Import(c.text);
    EXPECT_EQ(result.applied, 0u);
    EXPECT_TRUE(result.failure.IsEmpty());
    EXPECT_EQ(Entry(u"-App-:Default:-Root-", u"TITLE"), before);
  }
}

// Roots of an application skin are owned by it: their class reads "-App-" too.
TEST_F(LocalizationSpreadsheetImport, AppRowsReachTheSkinsTable) {
  // The row ends in CR LF and still applies; the hint and both of the file's locales are replaced.
  const auto result = Import(header_ + "Demo\t-App-:-Root-\tDefault\tTITLE\t\"new hint\"\t\"Falcon\"\t\"Falke\"\r\n");
  EXPECT_EQ(result.applied, 1u);
  EXPECT_EQ(Entry(u"-App-:Default:-Root-", u"TITLE"), (Text(u"new hint", {{9, u"Falcon"}, {7, u"Falke"}})));
}

// Fault mended: headings were read as hexadecimal, so 1031 came back as 4145.
TEST_F(LocalizationSpreadsheetImport, LocaleHeadingsAreDecimalAndAnyOtherHeadingStopsTheImport) {
  const auto result = Import("APP\tCONTROL\tSKIN\tSTRING_ID\tHINT\tLOCALE 0009\tLOCALE 1031\n"
                             "Demo\t-App-:main\tDefault\tOK\t\"\"\t\"OK\"\t\"Gut\"\n");
  EXPECT_EQ(result.applied, 1u);
  EXPECT_EQ(Entry(u"-App-:Default:main", u"OK"), (Text(u"", {{9, u"OK"}, {1031, u"Gut"}})));

  const LStringTable::Entry before = Entry(u"-App-:Default:main", u"OK");
  // Each heading here is refused: a non-digit, no number, another word, a number past 32 bits, or
  // the word in lower case. The whole file is then refused with a failure message, even its valid
  // locale 9 cell.
  for (const char* heading : {"LOCALE x9", "LOCALE ", "LANG 0007", "LOCALE 4294967296", "locale 7"}) {
    SCOPED_TRACE(heading);
    const auto refused = Import(std::string("APP\tCONTROL\tSKIN\tSTRING_ID\tHINT\tLOCALE 0009\t") + heading +
                                "\nDemo\t-App-:main\tDefault\tOK\t\"\"\t\"changed\"\t\"x\"\n");
    EXPECT_EQ(refused.applied, 0u);
    EXPECT_FALSE(refused.failure.IsEmpty());
    EXPECT_EQ(Entry(u"-App-:Default:main", u"OK"), before) << "nothing changed";
  }
}

// Fault mended: quotes were kept (each round trip added a pair) and backslashes never reduced.
TEST_F(LocalizationSpreadsheetImport, CellsLoseTheirQuotesAndEscapesInOnePass) {
  const struct {
    const char* cell;
    const char16_t* text;
  } cases[] = {
      {"\"plain\"", u"plain"},
      {"plain", u"plain"},
      {"\"say \"\"hi\"\"\"", u"say \"hi\""},
      {"a\\nb\\tc", u"a\nb\tc"},
      {"\"lit\\\\n\"", u"lit\\n"},
      {"back\\slash\\", u"back\\slash\\"},
      {"\"", u"\""},
      {"x\"\"y", u"x\"\"y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    ASSERT_EQ(Import(header_ + "Demo\t-App-:main\tDefault\tOK\t" + c.cell + "\t" + c.cell + "\t\n").applied, 1u);
    EXPECT_EQ(Entry(u"-App-:Default:main", u"OK"), (Text(c.text, {{9, c.text}})));
  }
}

// Fault mended: every locale of an entry was replaced, so locales the file lacks were deleted.
TEST_F(LocalizationSpreadsheetImport, OnlyTheFilesLocalesChangeAndAnEmptyCellRemovesOne) {
  // The file's columns are 9 and 12: 9 is replaced, 12 is added, and 7, absent from the file,
  // keeps Turmfalke.
  ASSERT_EQ(Import("APP\tCONTROL\tSKIN\tSTRING_ID\tHINT\tLOCALE 0009\tLOCALE 0012\n"
                   "Demo\t-App-:-Root-\tDefault\tTITLE\t\"hint\"\t\"Hawk\"\t\"Faucon\"\n")
                .applied,
            1u);
  EXPECT_EQ(Entry(u"-App-:Default:-Root-", u"TITLE"), (Text(u"hint", {{9, u"Hawk"}, {7, u"Turmfalke"}, {12, u"Faucon"}})));
  // With header_, the 7 cell is empty, so 7 is removed, while 12, absent from this file, stays.
  ASSERT_EQ(Import(header_ + "Demo\t-App-:-Root-\tDefault\tTITLE\t\"hint\"\t\"Hawk\"\t\"\"\n").applied, 1u);
  EXPECT_EQ(Entry(u"-App-:Default:-Root-", u"TITLE"), (Text(u"hint", {{9, u"Hawk"}, {12, u"Faucon"}})));
}

// Fault mended: tables were changed in place, reaching every other holder of the same table.
TEST_F(LocalizationSpreadsheetImport, ChangesACopyNeverTheTableOthersHold) {
  // running holds the skin's table from before the import; afterwards its entries are unchanged,
  // the skin holds another table object, and that table keeps the old one's language.
  const Qv::ConstRCPtr<LStringTable> running = app_->GetSkins().GetAt(0)->GetStringTable();
  const LStringTable::EntryMap before = running->GetEntries();
  ASSERT_EQ(Import(header_ + "Demo\t-App-:-Root-\tDefault\tTITLE\t\"\"\t\"New\"\t\"Neu\"\n").applied, 1u);
  EXPECT_EQ(running->GetEntries(), before);
  EXPECT_NE(app_->GetSkins().GetAt(0)->GetStringTable().Get(), running.Get());
  EXPECT_EQ(app_->GetSkins().GetAt(0)->GetStringTable()->language, running->language);
}

TEST_F(LocalizationSpreadsheetImport, OutsideBytesAreReadSafely) {
  const std::string row = "Demo\t-App-:main\tDefault\tOK\t\"\"\t\"Fine\"\t\"Gut\"\n";
  // The leading mark is skipped, and the trailing odd byte, half a UTF-16 unit, does not stop the
  // row from applying.
  std::vector<char> withMark = Utf16Bytes("\xEF\xBB\xBF" + header_ + row);
  withMark.push_back('x');
  EXPECT_EQ(LLocalizationSpreadsheet::Import(*app_, withMark.data(), withMark.size()).applied, 1u)
      << "a byte-order mark and an odd last byte";
  // Both columns are locale 7, and only the first is used; 9, absent from the file, keeps Fine
  // from the import above.
  EXPECT_EQ(Import("APP\tCONTROL\tSKIN\tSTRING_ID\tHINT\tLOCALE 0007\tLOCALE 0007\n"
                   "Demo\t-App-:main\tDefault\tOK\t\"\"\t\"first\"\t\"second\"\n")
                .applied,
            1u);
  EXPECT_EQ(Entry(u"-App-:Default:main", u"OK"), (Text(u"", {{9, u"Fine"}, {7, u"first"}}))) << "the first heading wins";
  // Two bytes past MaxImportBytes puts the size over the limit, so the import reports a failure
  // and applies nothing.
  const std::vector<char> huge(LLocalizationSpreadsheet::MaxImportBytes + 2, 'a');
  const auto refused = LLocalizationSpreadsheet::Import(*app_, huge.data(), huge.size());
  EXPECT_EQ(refused.applied, 0u);
  EXPECT_FALSE(refused.failure.IsEmpty());
  // Unpaired surrogates go in as UTF-16 directly; sizeof lone less 2 drops the terminating NUL
  // unit, and both surrogates come back unchanged.
  const char16_t lone[] = u"APP\tCONTROL\tSKIN\tSTRING_ID\tHINT\tLOCALE 0009\tLOCALE 0007\n"
                          u"Demo\t-App-:main\tDefault\tOK\t\"\"\t\"\xD800x\"\t\"\xDC00\"\n";
  EXPECT_EQ(LLocalizationSpreadsheet::Import(*app_, lone, sizeof lone - 2).applied, 1u);
  EXPECT_EQ(Entry(u"-App-:Default:main", u"OK"), (Text(u"", {{9, u"\xD800x"}, {7, u"\xDC00"}}))) << "lone surrogates kept";
}

TEST(LocalizationSpreadsheetRoundTrip, AnExportImportedUnchangedLeavesEveryTableAndPythonReadsIt) {
  // Seven rows result: four ids of the Default skin's root, OK and ONLY7 of main, and QUOTES of
  // the Large skin, with quotes, backslashes, tabs, LF and CR in hints and texts.
  const auto app = MakeApplication(
      u"Demo",
      {{u"", u"Default", u"-Root-",
        {{u"QUOTES", u"a \"hint\"", {{9, u"\"quoted\""}, {7, u"\"\"doubled\"\""}, {1031, u"x\"y"}}},
         {u"SLASHES", u"C:\\dir\\n", {{9, u"one \\ two \\\\ lit\\n"}, {7, u"\\t\\"}}},
         {u"BREAKS", u"line\nnext\ttab", {{9, u"a\nb\tc"}, {1031, u"cr\rinside\r\nend\r"}}},
         {u"UNICODE", u"\u00e9t\u00e9", {{9, u"Stra\u00dfe \u20ac \U0001F600"}, {7, u"\u65e5\u672c"}}}}},
       {u"Panel", u"Default", u"main", {{u"OK", u"", {{9, u"OK"}, {7, u"Gut"}}}, {u"ONLY7", u"h", {{7, u"nur"}}}}},
       {u"", u"Large", u"-Root-", {{u"QUOTES", u"", {{1031, u"\t"}}}}}});
  const std::map<std::u16string, LStringTable::EntryMap> before = TablesOf(*app);
  const std::string exported = Exported(*app);
  ASSERT_TRUE(exported.starts_with(Bom));
  // The mark is dropped and the text turned into UTF-16 bytes; every row applies, and every table
  // matches its earlier state.
  const std::vector<char> bytes = Utf16Bytes(exported.substr(Bom.size()));
  const auto result = LLocalizationSpreadsheet::Import(*app, bytes.data(), bytes.size());
  EXPECT_TRUE(result.failure.IsEmpty());
  EXPECT_EQ(result.applied, 7u);
  EXPECT_EQ(TablesOf(*app), before);

  const std::filesystem::path file = std::filesystem::temp_directory_path() / "kestrel-spreadsheet-roundtrip.ts8";
  std::ofstream(file, std::ios::binary) << exported;
  // Python's csv reader, with a tab delimiter and utf-8-sig to drop the mark, prints the row count
  // and each row's field count; nine eights mean no cell split or joined a row.
  const std::string command =
      "python3 -c \"import csv,sys\n"
      "rows=list(csv.reader(open(sys.argv[1],encoding='utf-8-sig',newline=''),delimiter='\\t'))\n"
      "print(len(rows),' '.join(str(len(r)) for r in rows))\" " + file.string();
  FILE* python = popen(command.c_str(), "r");
  ASSERT_NE(python, nullptr);
  char line[256] = {};
  const bool read = fgets(line, sizeof line, python) != nullptr;
  const int status = pclose(python);
  // The file is removed right after python3 exits, before its output is checked.
  std::filesystem::remove(file);
  ASSERT_TRUE(read) << "python3 printed nothing";
  ASSERT_EQ(status, 0);
  EXPECT_EQ(std::string(line), "8 8 8 8 8 8 8 8 8\n") << "header and seven rows of 5 + 3 fields";
}

// The menu's two operations over files chosen in scripted file dialogs.
class LocalizationSpreadsheetFiles : public Platform::Win32::Testing::FileSystemTest {
 protected:
  // The two Take calls only empty what earlier tests left; TearDown clears the scripted dialog
  // answers.
  void SetUp() override {
    FileSystemTest::SetUp();
    Platform::Win32::TakeFileDialogRequests();
    Platform::Win32::TakeMessageBoxes();
  }
  void TearDown() override {
    Platform::Win32::ScriptFileDialogAnswers({});
    FileSystemTest::TearDown();
  }

  Qv::LTestApplication testApp_;
  const Qv::RCPtr<Qv::LApplicationDescriptor> app_ =
      MakeApplication(u"Demo", {{u"", u"Default", u"-Root-", {{u"TITLE", u"", {{9, u"Kestrel"}}}}}});
};

TEST_F(LocalizationSpreadsheetFiles, ExportAsksForATs8FileAndWritesItWhole) {
  // The longer old file must be replaced whole, leaving no tail, and no .tmp file may remain
  // beside it.
  WriteHostFile(u"C:\\Docs\\sheet.ts8", "older and longer content than the export");
  Platform::Win32::ScriptMessageBoxAnswers({IDYES});
  // The dialog's answer lacks an extension, and the file lands at sheet.ts8; IDYES is queued for
  // any message box the export shows.
  Platform::Win32::ScriptFileDialogAnswers({Platform::Win32::FileDialogAnswer::Path(u"C:\\Docs\\sheet")});
  EXPECT_EQ(LLocalizationSpreadsheet::ExportToFile(*app_), S_OK);
  EXPECT_EQ(ReadHostFile(u"C:\\Docs\\sheet.ts8"), Exported(*app_));
  EXPECT_FALSE(std::filesystem::exists(Host(u"C:\\Docs\\sheet.ts8.tmp")));
  const auto requests = Platform::Win32::TakeFileDialogRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].title, u"Save Localization Spreadsheet");
  EXPECT_EQ(requests[0].filter, (std::vector<std::u16string>{u"Tab Separated Values UTF-8 (*.ts8)", u"*.ts8",
                                                              u"All Files (*.*)", u"*.*"}));
  EXPECT_EQ(requests[0].defaultExtension, u".ts8");

  Platform::Win32::ScriptFileDialogAnswers({Platform::Win32::FileDialogAnswer::Cancel()});
  EXPECT_EQ(LLocalizationSpreadsheet::ExportToFile(*app_), S_FALSE);
}

// Fault mended: a file that could not be opened raised "invalid pathname" out of the handler, and
// the writes went unchecked.
TEST_F(LocalizationSpreadsheetFiles, AnExportThatCannotBeWrittenSaysSoAndLeavesTheOldFile) {
  // A folder named taken.ts8 sits where the file would go.
  std::filesystem::create_directories(Host(u"C:\\Docs\\taken.ts8"));
  const struct {
    const char* name;
    std::u16string path;
  } cases[] = {
      {"a name Windows refuses", u"C:\\Docs\\bad|name.ts8"},
      {"a folder in the way", u"C:\\Docs\\taken.ts8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Platform::Win32::ScriptFileDialogAnswers({Platform::Win32::FileDialogAnswer::Path(c.path)});
    // Each refused path gives E_FAIL and exactly one error box with the dialog's caption; the
    // folder and the absence of a .tmp file are checked afterwards.
    EXPECT_EQ(LLocalizationSpreadsheet::ExportToFile(*app_), E_FAIL);
    const auto boxes = Platform::Win32::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"Save Localization Spreadsheet");
    EXPECT_EQ(boxes[0].type, MB_ICONERROR);
  }
  EXPECT_TRUE(std::filesystem::is_directory(Host(u"C:\\Docs\\taken.ts8")));
  EXPECT_FALSE(std::filesystem::exists(Host(u"C:\\Docs\\taken.ts8.tmp")));
}

TEST_F(LocalizationSpreadsheetFiles, ImportReadsTheChosenUnicodeFileOrSaysWhyNot) {
  const std::vector<char> good = Utf16Bytes("APP\tCONTROL\tSKIN\tSTRING_ID\tHINT\tLOCALE 0009\n"
                                            "Demo\t-App-:-Root-\tDefault\tTITLE\t\"\"\t\"Falcon\"\n");
  WriteHostFile(u"C:\\Docs\\good.txt", std::string(good.begin(), good.end()));
  const std::vector<char> bad = Utf16Bytes("APP\tCONTROL\tSKIN\tSTRING_ID\tHINT\tLANGUAGE 9\n");
  WriteHostFile(u"C:\\Docs\\bad.txt", std::string(bad.begin(), bad.end()));
  // Three answers serve three calls: good without an extension reaches good.txt, bad.txt holds a
  // refused heading, and the third answer is a cancel.
  Platform::Win32::ScriptFileDialogAnswers({Platform::Win32::FileDialogAnswer::Path(u"C:\\Docs\\good"),
                                            Platform::Win32::FileDialogAnswer::Path(u"C:\\Docs\\bad.txt"),
                                            Platform::Win32::FileDialogAnswer::Cancel()});
  // ImportFromFile returns the number of rows applied and shows no message box on success.
  EXPECT_EQ(LLocalizationSpreadsheet::ImportFromFile(*app_), 1u);
  EXPECT_EQ(EntryOf(*app_, u"-App-:Default:-Root-", u"TITLE"), (Text(u"", {{9, u"Falcon"}})));
  EXPECT_TRUE(Platform::Win32::TakeMessageBoxes().empty());
  EXPECT_EQ(LLocalizationSpreadsheet::ImportFromFile(*app_), 0u);
  const auto boxes = Platform::Win32::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"The column heading \"LANGUAGE 9\" is not \"LOCALE \" and a number: nothing was imported.");
  EXPECT_EQ(LLocalizationSpreadsheet::ImportFromFile(*app_), 0u);
  const auto requests = Platform::Win32::TakeFileDialogRequests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].title, u"Load Localization Spreadsheet");
  EXPECT_EQ(requests[0].defaultExtension, u".txt");
  EXPECT_EQ(requests[0].filter, (std::vector<std::u16string>{u"Tab Separated Values Unicode (*.txt)", u"*.txt",
                                                              u"All Files (*.*)", u"*.*"}));
}

}  // namespace
