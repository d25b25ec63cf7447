/*
 * Checks the shared table of framework strings: that it holds exactly the listed ids, that each id
 * has a text in each of nine languages and no language-free text, and that translations keep the
 * English text's printf conversions and function names. It also checks how the table picks a
 * language. GetFrameworkStringTable hands out reference-counted holders of one table that keeps a
 * reference of its own, so holders can come and go without freeing it. A test that needs another
 * language changes a copy, so the shared table's language stays 0 for the others. The id registry
 * filled when the table is built is checked for order and duplicates.
 */
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"

#include "Device/QvFramework/Utilities/Storage/Testing/StringTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace QvTests {
namespace {

using Qv::LStringTable;

// The nine language codes every entry must answer in; the test sorts them and compares them with
// the order in which an entry's texts iterate, which must therefore ascend.
const LONG AllLanguages[] = {
    Qv::LanguageChineseSimplified, Qv::LanguageGerman,  Qv::LanguageEnglish,
    Qv::LanguageSpanish,           Qv::LanguageFrench,  Qv::LanguageItalian,
    Qv::LanguageJapanese,          Qv::LanguageKorean,  Qv::LanguageChineseTraditional,
};

// One row per id: the id as it is looked up and the exact English text the table must give for it.
struct EnglishText {
  const char* id;
  const char* text;
};

// Every id of the built-in table with its English text.
const EnglishText EnglishTexts[] = {
    {"UNDO_IN_PROGRESS", "Undo in progress..."},
    {"REDO_IN_PROGRESS", "Redo in progress..."},
    {"EXCEPTION_ID", "The application has encountered Error ID %d.  Please contact Veloxa Technical Support."},
    {"EDIT_CUT", "Cut"},
    {"EDIT_COPY", "Copy"},
    {"EDIT_PASTE", "Paste"},
    {"EDIT_DELETE", "Delete"},
    {"STARTUP_ERROR", "The application encountered problems during startup and will now close."},
    {"STARTUP_ERROR_CAPTION", "Error"},
    {"ERRORPNG_OPEN", "[read_png_file] File %s could not be opened for reading"},
    {"ERRORPNG_NOT_PNG", "[read_png_file] File %s is not recognized as a PNG file"},
    {"ERRORPNG_READ_STRUCT", "[read_png_file] png_create_read_struct failed"},
    {"ERRORPNG_INFO_STRUCT_READ", "[read_png_file] png_create_info_struct failed"},
    {"ERRORPNG_INIT_IO", "[read_png_file] Error during init_io"},
    {"ERRORPNG_READ_IMAGE", "[read_png_file] Error during read_image"},
    {"ERRORPNG_OPEN_FOR_WRITING", "[write_png_file] File %s could not be opened for writing"},
    {"ERRORPNG_WRITE_STRUCT", "[write_png_file] png_create_write_struct failed"},
    {"ERRORPNG_INFO_STRUCT_WRITE", "[write_png_file] png_create_info_struct failed"},
    {"ERRORPNG_WRITE_HEADER", "[write_png_file] Error during writing header"},
    {"ERRORPNG_WRITE_BYTES", "[write_png_file] Error during writing bytes"},
    {"ERRORPNG_END_OF_WRITE", "[write_png_file] Error during end of write"},
    {"GL_ERROR_CAPTION", "OpenGL Error"},
    {"GL_ERROR_MESSAGE_GET_PROC_ADDRESS",
     "wglGetProcAddress(\"wglGetExtensionsStringARB\") failed with error %d: %s."},
    {"GL_ERROR_MESSAGE_MAKE_CONTEXT_CURRENT", "wglMakeCurrent failed with error %d: %s."},
    {"GL_ERROR_MESSAGE_SET_PIXEL_FORMAT", "SetPixelFormat failed."},
    {"GL_ERROR_MESSAGE_CREATE_CONTEXT", "wglCreateContext failed."},
    {"GL_ERROR_MESSAGE_CHOOSE_PIXEL_FORMAT", "ChoosePixelFormat failed."},
    {"GL_ERROR_UPDATE_DRIVER",
     "Updating your video card driver, with the latest driver from the manufacturer of your video card, may solve "
     "this issue."},
    {"HOURS_SINGULAR", "Hour"},
    {"HOURS_PLURAL", "Hours"},
    {"MINUTES_SINGULAR", "Minute"},
    {"MINUTES_PLURAL", "Minutes"},
    {"SECONDS_SINGULAR", "Second"},
    {"SECONDS_PLURAL", "Seconds"},
    {"REMAINING", "Remaining"},
};

// Narrows a wide string so messages and comparisons work with the char expectations.
std::string Narrow(const WideString& text) { return text.ToNarrow().GetCString(); }

// A missing id records a failure naming it, and the test goes on with a default-constructed entry.
LStringTable::Entry EntryOf(const char* id) {
  LStringTable::Entry entry;
  EXPECT_TRUE(Qv::GetFrameworkStringTable()->GetEntry(WideString(id).GetCString(), &entry)) << id;
  return entry;
}

// The printf conversions of a text in order ("%d", "%s", "%5.2f"...); "%%" is no conversion.
std::vector<std::string> Placeholders(const std::string& text) {
  std::vector<std::string> found;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '%') continue;
    // A doubled percent is a literal: both characters are skipped so the second is not read as the
    // start of a conversion.
    if (at + 1 < text.size() && text[at + 1] == '%') {
      ++at;
      continue;
    }
    // A conversion runs from the percent to the first conversion letter after it, taking in flags,
    // width and precision; e.g. "%5.2f rest" gives "%5.2f".
    const size_t end = text.find_first_of("diouxXcsSpfeEgGaAn", at + 1);
    // With no conversion letter left, the rest of the text from the percent is kept as one
    // unfinished conversion and the scan stops.
    found.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at + 1));
    if (end == std::string::npos) break;
    // Jumps to the conversion letter; the loop's increment then steps past it.
    at = end;
  }
  return found;
}

TEST(FrameworkStringTable, HoldsExactlyTheFrameworkIds) {
  const auto table = Qv::GetFrameworkStringTable();
  std::vector<std::string> expected;
  for (const EnglishText& row : EnglishTexts) expected.push_back(row.id);
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> ids;
  // The ids are compared unsorted against the sorted expectation, so GetEntries must yield them
  // ascending; any extra, missing or duplicate id fails.
  for (const auto& [id, entry] : table->GetEntries()) ids.push_back(Narrow(id));
  EXPECT_EQ(ids, expected);
  // Pins the count at 35, the number of EnglishTexts rows.
  EXPECT_EQ(ids.size(), 35u);
}

TEST(FrameworkStringTable, EveryIdAnswersInAllNineLanguagesWithNoBaseText) {
  for (const EnglishText& row : EnglishTexts) {
    SCOPED_TRACE(row.id);
    const LStringTable::Entry entry = EntryOf(row.id);
    // The language-free text must be empty, so every answer has to come from a per-language text.
    EXPECT_TRUE(entry.text.IsEmpty());
    std::vector<LONG> languages;
    for (const auto& [language, text] : entry.texts) {
      languages.push_back(language);
      EXPECT_FALSE(text.IsEmpty()) << "language " << language;
    }
    std::vector<LONG> expected(std::begin(AllLanguages), std::end(AllLanguages));
    std::sort(expected.begin(), expected.end());
    // Language keys must come out ascending and match the nine codes exactly.
    EXPECT_EQ(languages, expected);
    // at throws if English is missing, which gtest reports as a failure of this test.
    EXPECT_EQ(Narrow(entry.texts.at(Qv::LanguageEnglish)), row.text);
  }
}

TEST(FrameworkStringTable, TranslationsKeepThePlaceholdersOfTheEnglishTextInOrder) {
  for (const EnglishText& row : EnglishTexts) {
    const LStringTable::Entry entry = EntryOf(row.id);
    const std::vector<std::string> english = Placeholders(row.text);
    for (const auto& [language, text] : entry.texts) {
      SCOPED_TRACE(std::string(row.id) + " in language " + std::to_string(language) + ": " + Narrow(text));
      // Each translation must have the same conversions in the same order as the English text;
      // e.g. GL_ERROR_MESSAGE_GET_PROC_ADDRESS must give "%d" then "%s" in every language, since
      // one argument list serves all of them.
      EXPECT_EQ(Placeholders(Narrow(text)), english);
    }
  }
}

TEST(FrameworkStringTable, TranslationsKeepFunctionAndCallNamesUntranslated) {
  struct Case {
    const char* id;
    // The text begins with the first name; each name occurs in it.
    std::vector<const char*> names;
    // When set, every translation must start with the first name, as the bracketed function tags
    // do; otherwise the names need only occur somewhere in the text.
    bool leading;
  } cases[] = {
      {"ERRORPNG_OPEN", {"[read_png_file] "}, true},
      {"ERRORPNG_NOT_PNG", {"[read_png_file] ", "PNG"}, true},
      {"ERRORPNG_READ_STRUCT", {"[read_png_file] ", "png_create_read_struct"}, true},
      {"ERRORPNG_INFO_STRUCT_READ", {"[read_png_file] ", "png_create_info_struct"}, true},
      {"ERRORPNG_INIT_IO", {"[read_png_file] ", "init_io"}, true},
      {"ERRORPNG_READ_IMAGE", {"[read_png_file] ", "read_image"}, true},
      {"ERRORPNG_OPEN_FOR_WRITING", {"[write_png_file] "}, true},
      {"ERRORPNG_WRITE_STRUCT", {"[write_png_file] ", "png_create_write_struct"}, true},
      {"ERRORPNG_INFO_STRUCT_WRITE", {"[write_png_file] ", "png_create_info_struct"}, true},
      {"ERRORPNG_WRITE_HEADER", {"[write_png_file] "}, true},
      {"ERRORPNG_WRITE_BYTES", {"[write_png_file] "}, true},
      {"ERRORPNG_END_OF_WRITE", {"[write_png_file] "}, true},
      {"GL_ERROR_CAPTION", {"OpenGL"}, false},
      {"GL_ERROR_MESSAGE_GET_PROC_ADDRESS", {"wglGetProcAddress(\"wglGetExtensionsStringARB\")"}, false},
      {"GL_ERROR_MESSAGE_MAKE_CONTEXT_CURRENT", {"wglMakeCurrent"}, false},
      {"GL_ERROR_MESSAGE_SET_PIXEL_FORMAT", {"SetPixelFormat"}, false},
      {"GL_ERROR_MESSAGE_CREATE_CONTEXT", {"wglCreateContext"}, false},
      {"GL_ERROR_MESSAGE_CHOOSE_PIXEL_FORMAT", {"ChoosePixelFormat"}, false},
      {"EXCEPTION_ID", {"Veloxa"}, false},
  };
  for (const Case& c : cases) {
    const LStringTable::Entry entry = EntryOf(c.id);
    for (const auto& [language, wide] : entry.texts) {
      const std::string text = Narrow(wide);
      SCOPED_TRACE(std::string(c.id) + " in language " + std::to_string(language) + ": " + text);
      if (c.leading) {
        // rfind from position 0 can only match at the start, so this checks for a prefix.
        EXPECT_EQ(text.rfind(c.names.front(), 0), 0u);
      }
      for (const char* name : c.names) EXPECT_NE(text.find(name), std::string::npos) << name;
    }
  }
}

TEST(FrameworkStringTable, AnswersEnglishWhileItsLanguageIsUnset) {
  const auto table = Qv::GetFrameworkStringTable();
  // The shared table starts with language 0 and English as its fallback, so GetString answers each
  // id with its English text.
  EXPECT_EQ(table->language, 0);
  EXPECT_EQ(table->fallbackLanguage, Qv::LanguageEnglish);
  for (const EnglishText& row : EnglishTexts) {
    SCOPED_TRACE(row.id);
    WideString text;
    EXPECT_TRUE(table->GetString(WideString(row.id).GetCString(), &text));
    EXPECT_EQ(Narrow(text), row.text);
  }
}

TEST(FrameworkStringTable, ASetLanguagePicksThatLanguagesText) {
  struct Case {
    LONG language;
    const WCHAR* paste;
    const WCHAR* startupError;
  } cases[] = {
      {Qv::LanguageEnglish, u"Paste", u"The application encountered problems during startup and will now close."},
      {Qv::LanguageSpanish, u"Pegar", u"La aplicación ha detectado un problema al iniciarse y se cerrará."},
      {Qv::LanguageGerman, u"Einfügen",
       u"Es traten Probleme während des Startens auf. Die Anwendung wird jetzt geschlossen."},
      {Qv::LanguageJapanese, u"貼り付け", u"起動中にアプリケーションに問題が発生したため、終了します。"},
      {Qv::LanguageFrench, u"Coller", u"L'application a rencontré des problèmes lors du démarrage et va se fermer."},
      {Qv::LanguageItalian, u"Incolla",
       u"Si sono verificati errori durante l'avvio dell'applicazione e questa verrà chiusa."},
      {Qv::LanguageKorean, u"붙여넣기", u"어플리케이션 시작 도중에 오류가 발생하여 종료됩니다. "},
      {Qv::LanguageChineseTraditional, u"貼上", u"應用程式在啟動時發生問題且現在將關閉。"},
      {Qv::LanguageChineseSimplified, u"粘贴", u"该应用程序在启动中遇到问题，将会立即关闭。"},
  };
  // A copy, as a holder that wants another language makes one: the shared table stays unchanged.
  LStringTable table(*Qv::GetFrameworkStringTable());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    // Changing only the copy's language switches which text GetString returns for the same id.
    table.language = c.language;
    WideString text;
    EXPECT_TRUE(table.GetString(u"EDIT_PASTE", &text));
    EXPECT_EQ(text, WideString(c.paste));
    EXPECT_TRUE(table.GetString(u"STARTUP_ERROR", &text));
    EXPECT_EQ(text, WideString(c.startupError));
  }
  // Confirms the changes stayed in the copy.
  EXPECT_EQ(Qv::GetFrameworkStringTable()->language, 0);
}

TEST(FrameworkStringTable, EveryCallHoldsTheOneTableAndItOutlivesItsHolders) {
  const LStringTable* table = nullptr;
  LONG heldBefore = 0;
  {
    const auto first = Qv::GetFrameworkStringTable();
    // The count is read rather than assumed, since the table's own reference and other holders may
    // already exist.
    heldBefore = first->GetRefCount();
    const auto second = Qv::GetFrameworkStringTable();
    EXPECT_EQ(first.Get(), second.Get());
    // Both calls give the same object, and the second adds exactly one reference.
    EXPECT_EQ(second->GetRefCount(), heldBefore + 1);
    table = first.Get();
  }
  const auto again = Qv::GetFrameworkStringTable();
  EXPECT_EQ(again.Get(), table);
  // After both holders leave scope the count is back where it began and the object is the same, so
  // losing its last outside holder does not free the table.
  EXPECT_EQ(again->GetRefCount(), heldBefore) << "the table keeps its own reference after both holders went";
}

TEST(FrameworkStringTable, ConcurrentFirstCallsShareOneTable) {
  constexpr int ThreadCount = 8;
  std::vector<const LStringTable*> seen(ThreadCount);
  std::vector<std::thread> threads;
  for (int i = 0; i < ThreadCount; ++i) {
    // The holder is a temporary released at once; the stored pointer stays valid because the table
    // keeps its own reference.
    threads.emplace_back([&seen, i] { seen[i] = Qv::GetFrameworkStringTable().Get(); });
  }
  for (std::thread& thread : threads) thread.join();
  // Whichever thread made the first call, every thread must have got the same table that a later
  // call returns.
  for (const LStringTable* table : seen) EXPECT_EQ(table, Qv::GetFrameworkStringTable().Get());
}

TEST(FrameworkStringTable, TheIdRegistryHoldsEveryFrameworkIdInCodeUnitOrder) {
  // Called for its effect: building the table fills the registry before it is read.
  Qv::GetFrameworkStringTable();
  const auto& registry = LStringTable::GetAllStringIds();
  std::vector<std::string> ids;
  for (ULONG i = 0; i < registry.GetCount(); ++i) ids.push_back(Narrow(registry.GetAt(i)));
  for (const EnglishText& row : EnglishTexts) {
    EXPECT_NE(std::find(ids.begin(), ids.end(), row.id), ids.end()) << row.id;
  }
  // Ids must ascend in byte order, which for these ASCII ids is code unit order; the registry may
  // also hold ids beyond the framework's.
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  // On a sorted list adjacent_find finds any equal neighbours, so this rules out duplicate ids.
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

}  // namespace
}  // namespace QvTests
