// The string-table header: its text for sets of ids, the ids it refuses, and the file below the
// skin root's generated code folder, rewritten only when its text changes and never left partly
// written.
#include "Device/QvFramework/ControlBase/Storage/StringTablesHeader.h"

#include "Device/QvFramework/ControlBase/Storage/JsonSkinStorageBackend.h"
#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"
#include "Device/QvFramework/ControlBase/Storage/Tests/FileSizeLimit.h"
#include "Device/QvFramework/ControlBase/Storage/Tests/SkinTreeTest.h"
#include "Platform/Base/Utf.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace QvTests {
namespace {

using Qv::RCPtr;
using Ids = Qv::LApplicationDescriptor::StringIds;

// Head is the fixed opening every generated header must begin with, byte for byte: a banner
// between two rows of 90 slashes, the include guard and the StringID alias. It ends in "\n\n", so
// the id lines start after one empty line.
const std::string Head = std::string(90, '/') +
                         "\n"
                         "// This file is created by Vostrel as part of the build of an QvFramework Application.\n"
                         "// Don't modify this file. All modifications will be lost during the build process.\n" +
                         std::string(90, '/') +
                         "\n\n"
                         "#ifndef APPLICATION_STRINGTABLES_H\n"
                         "#define APPLICATION_STRINGTABLES_H\n\n"
                         "using StringID = const _TCHAR * const;\n\n";
// Tail closes the include guard. Its leading "\n" follows the "\n\n" that ends Head, so an empty
// set gives two empty lines between the alias and the #endif.
const std::string Tail = "\n#endif //!APPLICATION_STRINGTABLES_H\n";

// Builds the Ids set that MakeText takes from UTF-16 literals. Each literal goes through a
// std::u16string so that WideString is handed a zero-terminated pointer.
Ids IdSet(std::initializer_list<std::u16string_view> ids) {
  Ids set;
  for (std::u16string_view id : ids) set.insert(WideString(std::u16string(id).c_str()));
  return set;
}

// With no ids, MakeText writes the frame alone: Head followed directly by Tail.
TEST(StringTablesHeader, NoIdsGiveTheFrameWithTwoEmptyLinesBetweenItsHalves) {
  EXPECT_EQ(Qv::StringTablesHeader::MakeText({}), Head + Tail);
}

// Ids are sorted by UTF-16 code unit, so uppercase comes before lowercase: in the third case "a"
// (0x61) follows "CD" (0x43). In the symbol after SID_, both "." and "-" become "_", while the
// quoted text keeps the id as it is.
TEST(StringTablesHeader, IdsStandInCodeUnitOrderWithTheirSymbolsPaddedToTheLongestId) {
  // The symbol is padded with spaces up to the longest id, then one more space goes before "=". In
  // the first case the longest id is three units, so SID_A gets two pad spaces plus the separator.
  // In the non-ASCII case the width is 5 units ("Größe"), but the pad is counted in UTF-8 bytes.
  // So "A" (1 byte) gets 4+1 spaces, U+1D400 (4 bytes) gets 1+1, and "Größe" (7 bytes) gets only
  // the separator.
  const struct {
    Ids ids;
    std::string lines;
  } cases[] = {
      {IdSet({u"B.X", u"A-Y", u"A"}),
       "StringID SID_A   = _T(\"A\");\n"
       "StringID SID_A_Y = _T(\"A-Y\");\n"
       "StringID SID_B_X = _T(\"B.X\");\n"},
      {IdSet({u"STARTUP_ERROR", u"LABEL"}),
       "StringID SID_LABEL         = _T(\"LABEL\");\n"
       "StringID SID_STARTUP_ERROR = _T(\"STARTUP_ERROR\");\n"},
      {IdSet({u"CD", u"AB", u"a"}),
       "StringID SID_AB = _T(\"AB\");\n"
       "StringID SID_CD = _T(\"CD\");\n"
       "StringID SID_a  = _T(\"a\");\n"},
      {IdSet({u"APP.TITLE-2"}), "StringID SID_APP_TITLE_2 = _T(\"APP.TITLE-2\");\n"},
      // The width counts UTF-16 units, the padding bytes: non-ASCII ids leave the column.
      {IdSet({u"Gr\u00f6\u00dfe", u"A", u"\U0001D400"}),
       "StringID SID_A     = _T(\"A\");\n"
       "StringID SID_Gr\u00f6\u00dfe = _T(\"Gr\u00f6\u00dfe\");\n"
       "StringID SID_\U0001D400  = _T(\"\U0001D400\");\n"},
  };
  // Each case compares the whole text, so framing, order and padding are checked together.
  // SCOPED_TRACE labels a failure with the lines that were expected.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    EXPECT_EQ(Qv::StringTablesHeader::MakeText(c.ids), Head + c.lines + Tail);
  }
}

// Every listed id must fail IsHeaderId: a quote, backslash, space, tab, newline, plus sign, a lone
// surrogate and the empty id. All but the empty one must also make MakeText throw
// std::invalid_argument.
TEST(StringTablesHeader, IdsThatWouldReachTheSourceUnescapedAreRefusedByName) {
  // "A" followed by an unpaired low surrogate and a terminating zero. The view built from this
  // array stops at that zero.
  const char16_t loneSurrogate[] = {u'A', 0xDC00, 0};
  for (std::u16string_view id :
       {std::u16string_view(u"SAY\"HI"), std::u16string_view(u"BACK\\SLASH"), std::u16string_view(u"TWO WORDS"),
        std::u16string_view(u"TAB\tBED"), std::u16string_view(u"LINE\nBREAK"), std::u16string_view(u"PLUS+"),
        std::u16string_view(loneSurrogate), std::u16string_view(u"")}) {
    SCOPED_TRACE(Platform::ToUtf8(id));
    EXPECT_FALSE(Qv::StringTablesHeader::IsHeaderId(WideString(std::u16string(id).c_str())));
    // The empty id is checked only through IsHeaderId; MakeText is never given it.
    if (id.empty()) continue;
    try {
      // The valid "FINE" goes along with the bad id, so the refusal has to single out the bad one
      // even in a mixed set.
      Qv::StringTablesHeader::MakeText(IdSet({u"FINE", id}));
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& error) {
      // The message must hold the UTF-8 form of the refused id, so whoever reads it can find the
      // entry.
      EXPECT_NE(std::string(error.what()).find(Platform::ToUtf8(id)), std::string::npos) << error.what();
    }
  }
  // Ids that must pass: underscore, digits, "." and "-", and non-ASCII letters and a non-ASCII
  // digit.
  for (std::u16string_view id : {u"A_1", u"x.y-z", u"\u540d\u524d", u"\u0418\u043c\u044f", u"\u0663"}) {
    SCOPED_TRACE(Platform::ToUtf8(id));
    EXPECT_TRUE(Qv::StringTablesHeader::IsHeaderId(WideString(std::u16string(id).c_str())));
  }
}

// The symbol drops the difference between ".", "-" and "_", so such ids would declare one name twice.
TEST(StringTablesHeader, IdsThatGiveOneSymbolAreRefusedNamingBoth) {
  // Each pair maps to one symbol. "APP.TITLE" and "APP_TITLE" both give SID_APP_TITLE, and "A-B.C"
  // and "A_B-C" both give SID_A_B_C.
  const struct {
    std::u16string_view first;
    std::u16string_view second;
  } cases[] = {
      {u"APP.TITLE", u"APP_TITLE"},
      {u"APP-TITLE", u"APP.TITLE"},
      {u"A-B.C", u"A_B-C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.first) + " " + Platform::ToUtf8(c.second));
    // "FINE" is in the set too, so the message has to name exactly the two colliding ids, and both
    // must appear in it.
    try {
      Qv::StringTablesHeader::MakeText(IdSet({u"FINE", c.first, c.second}));
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(Platform::ToUtf8(c.first)), std::string::npos) << message;
      EXPECT_NE(message.find(Platform::ToUtf8(c.second)), std::string::npos) << message;
    }
  }
}

// The header file below the skin root C:\Skins.
class StringTablesHeaderFileTest : public SkinTreeTest {
 protected:
  // The place where WriteStringTablesHeader is expected to write, given the skin root set in
  // SetUp: the GeneratedCode folder below C:\Skins.
  static constexpr const char16_t* HeaderPath = u"C:\\Skins\\GeneratedCode\\StringTables.h";

  // The base SetUp runs first. ASSERT stops the test if the skin root cannot be set, because every
  // path below depends on it.
  void SetUp() override {
    SkinTreeTest::SetUp();
    ASSERT_EQ(Qv::SkinUtils::SetSkinRootFolder(u"C:\\Skins"), S_OK);
  }

  // Each id gets one entry with a text under locale 9. Only the ids matter to the header, not the
  // texts.
  static Qv::ConstRCPtr<Qv::LStringTable> Table(std::initializer_list<const char16_t*> ids) {
    Qv::LStringTable::EntryMap entries;
    for (const char16_t* id : ids) entries[id].texts[9] = u"text";
    return Qv::LStringTable::Create(entries);
  }

  // A skin with the given name and ids, a null second argument and an empty control list.
  static RCPtr<Qv::LAppSkin> Skin(const char16_t* name, std::initializer_list<const char16_t*> ids) {
    return Qv::LAppSkin::Create(Qv::AppSkinName(name), nullptr, Table(ids),
                                Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0>());
  }

  // Two skins sharing the id TITLE, and the designer's own skin.
  static RCPtr<Qv::LApplicationDescriptor> Application(std::initializer_list<const char16_t*> defaultIds = {
                                                           u"TITLE", u"STARTUP_ERROR"}) {
    // TITLE is in two skins but must appear once in the header. DESIGNER_TITLE comes from the
    // "Framework.Skinning" skin and must be included as well.
    Qv::RCPtrArray<Qv::LAppSkin, 1, 0> skins;
    skins.AddItem(Skin(u"Default", defaultIds));
    skins.AddItem(Skin(u"Night", {u"TITLE"}));
    skins.AddItem(Skin(u"Framework.Skinning", {u"DESIGNER_TITLE"}));
    return Qv::LApplicationDescriptor::Create(u"Header Test", skins);
  }

  // The header for the default Application(): the union of its ids, built by MakeText itself. The
  // file tests therefore check the file handling, not the text format.
  static std::string Expected() {
    return Qv::StringTablesHeader::MakeText(IdSet({u"DESIGNER_TITLE", u"STARTUP_ERROR", u"TITLE"}));
  }
};

TEST_F(StringTablesHeaderFileTest, EveryIdOfTheSkinsStandsOnceTheDesignersOwnIncluded) {
  ASSERT_EQ(Qv::JsonSkinStorageBackend::WriteStringTablesHeader(Application()), S_OK);
  EXPECT_EQ(ReadHostFile(HeaderPath), Expected());
  // Confirms that the designer skin's id really is part of the expected text, so the equality
  // above covers it.
  EXPECT_NE(Expected().find("SID_DESIGNER_TITLE"), std::string::npos);
}

// After the first write, the file's time is moved back an hour. A rewrite would then show up as a
// changed time even within the clock's resolution.
TEST_F(StringTablesHeaderFileTest, AnUnchangedHeaderAnswersOneAndKeepsItsTime) {
  ASSERT_EQ(Qv::JsonSkinStorageBackend::WriteStringTablesHeader(Application()), S_OK);
  const std::filesystem::path host = Host(HeaderPath);
  const auto earlier = std::filesystem::last_write_time(host) - std::chrono::hours(1);
  std::filesystem::last_write_time(host, earlier);

  // The same ids must give S_FALSE and leave the file untouched, so its time stays at the moved
  // value.
  EXPECT_EQ(Qv::JsonSkinStorageBackend::WriteStringTablesHeader(Application()), S_FALSE);
  EXPECT_EQ(std::filesystem::last_write_time(host), earlier);
}

TEST_F(StringTablesHeaderFileTest, AHeaderThatDiffersInAnyByteIsRewritten) {
  std::string crlf;
  // The expected text with every "\n" replaced by "\r\n": the same lines in different bytes.
  for (char unit : Expected()) crlf += unit == '\n' ? std::string("\r\n") : std::string(1, unit);
  // "A zero byte inside" keeps the length but replaces byte 20, which falls in the first row of 90
  // slashes. Only a full byte comparison sees the difference.
  const struct {
    const char* what;
    std::string present;
  } cases[] = {
      {"CR LF line ends", crlf},
      // Compared as zero-terminated texts, these would pass for the new one.
      {"a zero byte and more after the text", Expected() + std::string(1, '\0') + "#define STALE 1\n"},
      {"a zero byte inside", Expected().substr(0, 20) + std::string(1, '\0') + Expected().substr(21)},
      {"another id", Qv::StringTablesHeader::MakeText(IdSet({u"OLD"}))},
  };
  // Each case first seeds the file with its present text. The write must then answer S_OK and
  // leave exactly the expected bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteHostFile(HeaderPath, c.present);
    EXPECT_EQ(Qv::JsonSkinStorageBackend::WriteStringTablesHeader(Application()), S_OK);
    EXPECT_EQ(ReadHostFile(HeaderPath), Expected());
  }
}

TEST_F(StringTablesHeaderFileTest, FailuresAnswerEFailAndLeaveTheOldHeader) {
  // A quote in an id makes the header refused. No header existed before, and none may be created.
  const char16_t* quoted = u"SAY\"HI";
  EXPECT_EQ(Qv::JsonSkinStorageBackend::WriteStringTablesHeader(Application({quoted})), E_FAIL);
  EXPECT_FALSE(std::filesystem::exists(Host(HeaderPath)));

  WriteHostFile(HeaderPath, "old header");
  {
    // The limit lives only in this scope, so it has ended before the old file is read back. The
    // failed write must not have replaced or cut the old text.
    FileSizeLimit limit(64);
    EXPECT_EQ(Qv::JsonSkinStorageBackend::WriteStringTablesHeader(Application()), E_FAIL);
  }
  EXPECT_EQ(ReadHostFile(HeaderPath), "old header");

  // Removing owner write makes the existing header read-only. The rewrite must fail and the old
  // text must stay.
  std::filesystem::permissions(Host(HeaderPath), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  EXPECT_EQ(Qv::JsonSkinStorageBackend::WriteStringTablesHeader(Application()), E_FAIL);
  EXPECT_EQ(ReadHostFile(HeaderPath), "old header");

  // A plain file now stands where the GeneratedCode folder belongs, so the folder cannot be made
  // and the write fails. A null application fails too.
  std::filesystem::remove_all(Host(u"C:\\Skins\\GeneratedCode"));
  WriteHostFile(u"C:\\Skins\\GeneratedCode", "a file where the folder belongs");
  EXPECT_EQ(Qv::JsonSkinStorageBackend::WriteStringTablesHeader(Application()), E_FAIL);
  EXPECT_EQ(Qv::JsonSkinStorageBackend::WriteStringTablesHeader(nullptr), E_FAIL);
}

// An id the header refuses is found before the first file of the save is written.
TEST_F(StringTablesHeaderFileTest, ASaveWhoseIdsTheHeaderRefusesWritesNothing) {
  // One case is a collision with "APP.TITLE" and the other an unescaped quote. Either must stop
  // SaveApplication before anything is written.
  for (const char16_t* second : {u"APP_TITLE", u"SAY\"HI"}) {
    SCOPED_TRACE(Platform::ToUtf8(second));
    // Each case gets a fresh backend rooted at C:\Store, so the first case leaves nothing behind
    // for the second.
    Qv::JsonSkinStorageBackend backend;
    backend.SetRootFolder(u"C:\\Store");
    EXPECT_EQ(backend.SaveApplication(Application({u"APP.TITLE", second}), u"Application.dsc"), E_FAIL);
    // C:\Store must not even exist, which shows no save file was started before the ids were
    // checked.
    EXPECT_FALSE(std::filesystem::exists(Host(u"C:\\Store")));
    EXPECT_FALSE(std::filesystem::exists(Host(HeaderPath)));
  }
}

}  // namespace
}  // namespace QvTests
