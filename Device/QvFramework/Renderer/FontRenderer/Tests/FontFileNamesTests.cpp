/*
 * Tests ReadFontFileNames, which reads the family and style pairs of every font in an sfnt file or
 * collection held in memory. Fonts are built byte by byte with the SfntBuilder helpers and then
 * damaged at known offsets. The tests check which name records are taken, the face index within
 * collections, the size and work limits, and that any inconsistency yields no names at all. Every
 * prefix of a real font is read. Finally, the result is compared with fontconfig for every
 * installed face.
 */
#include "Device/QvFramework/Renderer/FontRenderer/FontFileNames.h"

#include "Device/QvFramework/Renderer/FontRenderer/Tests/SfntBuilder.h"

#include <fontconfig/fontconfig.h>
#include <fontconfig/fcfreetype.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace QvTests {
namespace {

// The reader's return value, true when the file is consistent, is passed out through the optional
// flag.
std::vector<Qv::FontFaceName> Names(const std::string& file, bool* consistent = nullptr) {
  Qv::FontFileMemory bytes(file.data(), file.size());
  Qv::Array<Qv::FontFaceName> names;
  const bool read = Qv::ReadFontFileNames(bytes, names);
  if (consistent != nullptr) *consistent = read;
  std::vector<Qv::FontFaceName> out;
  for (ULONG i = 0; i < names.GetCount(); ++i) out.push_back(names.GetAt(i));
  return out;
}

std::string Text(const Qv::StringT<WCHAR, char>& text) { return text.ToNarrow().GetCString(); }

std::string ReadHost(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const char* const LiberationSansRegular = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

// A family record followed by a subfamily record forms a pair. Records are platform, encoding,
// language, name id and text. Styles come back lower-cased.
TEST(FontFileNames, PairsOfMacintoshAndWindowsRecordsRegisterInRecordOrder) {
  const std::string font = FontWithNames({
      {1, 0, 0, 1, u"Mac Family"},
      {1, 0, 0, 2, u"Bold"},
      {3, 1, 0x409, 1, u"Win Family"},
      {3, 1, 0x409, 2, u"Italic"},
  });
  const std::vector<Qv::FontFaceName> names = Names(font);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(Text(names[0].family), "Mac Family");
  EXPECT_EQ(Text(names[0].style), "bold") << "styles are lower-cased";
  EXPECT_EQ(Text(names[1].family), "Win Family");
  EXPECT_EQ(Text(names[1].style), "italic");
  EXPECT_EQ(names[1].faceIndex, 0);
}

// Each case puts one record that must be ignored ahead of a valid pair. Only language 0x409 on
// Windows and 0 on Mac, with name id 1 or 2 and non-empty text, are taken. Encoding 10 passes.
TEST(FontFileNames, TakesOnlyEnglishFamilyAndSubfamilyOfPlatformsOneAndThree) {
  const struct {
    const char* what;
    NameRecord record;
  } cases[] = {
      {"windows german", {3, 1, 0x407, 1, u"Other"}},
      {"mac french", {1, 0, 2, 1, u"Other"}},
      {"unicode platform", {0, 3, 0, 1, u"Other"}},
      {"full name", {3, 1, 0x409, 4, u"Other"}},
      {"empty text", {3, 1, 0x409, 1, u""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Qv::FontFaceName> names =
        Names(FontWithNames({c.record, {3, 10, 0x409, 1, u"Family"}, {3, 1, 0x409, 2, u"Regular"}}));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(Text(names[0].family), "Family") << "the encoding id is not looked at";
  }
}

TEST(FontFileNames, FontWithoutNamingTableOrPairGivesNothingButIsConsistent) {
  const struct {
    const char* what;
    std::string font;
  } cases[] = {
      {"other table", FontWithTable(NameTable({{3, 1, 0x409, 1, u"F"}, {3, 1, 0x409, 2, u"S"}}), "glyf")},
      {"empty tag ends the search", FontWithTable(NameTable({{3, 1, 0x409, 1, u"F"}, {3, 1, 0x409, 2, u"S"}}), "\0ame")},
      {"family only", FontWithNames({{3, 1, 0x409, 1, u"F"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool consistent = false;
    EXPECT_TRUE(Names(c.font, &consistent).empty());
    EXPECT_TRUE(consistent);
  }
  // An upper-case tag still finds the naming table.
  EXPECT_EQ(Names(FontWithTable(NameTable({{3, 1, 0x409, 1, u"F"}, {3, 1, 0x409, 2, u"S"}}), "NAME")).size(), 1u)
      << "tags compare lower-cased";
}

TEST(FontFileNames, CollectionGivesEachFontItsFaceIndex) {
  const std::string file = Collection({WindowsFont(u"First", u"Regular"), WindowsFont(u"Second", u"Bold")});
  const std::vector<Qv::FontFaceName> names = Names(file);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(Text(names[0].family), "First");
  EXPECT_EQ(names[0].faceIndex, 0);
  EXPECT_EQ(Text(names[1].family), "Second");
  EXPECT_EQ(names[1].faceIndex, 1);
}

TEST(FontFileNames, OverlongNameIsPassedOverAndTheNextOneTaken) {
  // MaxNameBytes UTF-16 units take twice that many bytes, which is beyond the limit.
  const std::u16string longName(Qv::MaxNameBytes, u'x');
  const std::vector<Qv::FontFaceName> names = Names(FontWithNames(
      {{3, 1, 0x409, 1, longName}, {3, 1, 0x409, 1, u"Short"}, {3, 1, 0x409, 2, u"Regular"}}));
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(Text(names[0].family), "Short");
}

// Each damage makes the whole file inconsistent: no names at all.
TEST(FontFileNames, InconsistentFileGivesNoNames) {
  const std::string good = WindowsFont(u"Family", u"Regular");
  // Standard sfnt layout with one table: the 12-byte header is followed by a 16-byte table record
  // (tag, checksum, offset at +8, length at +12), after which comes the naming table. The naming
  // table has a count at +2 and a storage offset at +4, and its 12-byte records start at +6, each
  // with its own offset at +10.
  const size_t nameRecord = 12;
  const size_t nameTable = 12 + 16;
  const auto damaged = [&](const std::function<void(std::string&)>& change) {
    std::string font = good;
    change(font);
    return font;
  };
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"shorter than a header", good.substr(0, 11)},
      {"table directory past the end", damaged([](std::string& f) { PutBe16(f, 4, 40); })},
      {"too many tables", damaged([](std::string& f) { PutBe16(f, 4, Qv::MaxTables + 1); })},
      {"name table past the end", damaged([&](std::string& f) { PutBe32(f, nameRecord + 12, 0x10000); })},
      {"name table offset wraps", damaged([&](std::string& f) { PutBe32(f, nameRecord + 8, 0xFFFFFFF0u); })},
      {"too many name records", damaged([&](std::string& f) { PutBe16(f, nameTable + 2, Qv::MaxNameRecords + 1); })},
      {"name records past the table", damaged([&](std::string& f) { PutBe16(f, nameTable + 2, 10); })},
      {"string past the table", damaged([&](std::string& f) { PutBe16(f, nameTable + 6 + 10, 0x100); })},
      {"string storage past the table", damaged([&](std::string& f) { PutBe16(f, nameTable + 4, 0xFFFF); })},
      {"truncated string", good.substr(0, good.size() - 1)},
      {"too many fonts", [] {
         std::string ttc = Collection({WindowsFont(u"A", u"Regular")});
         // The font count of a collection sits at byte 8, and its offsets start at byte 12.
         PutBe32(ttc, 8, Qv::MaxFontsPerCollection + 1);
         return ttc;
       }()},
      {"font offsets past the end", [] {
         std::string ttc = Collection({WindowsFont(u"A", u"Regular")});
         PutBe32(ttc, 8, 100);
         return ttc;
       }()},
      {"font offset past the end", [] {
         std::string ttc = Collection({WindowsFont(u"A", u"Regular"), WindowsFont(u"B", u"Regular")});
         PutBe32(ttc, 16, 0x7FFFFFF0);
         return ttc;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool consistent = true;
    EXPECT_TRUE(Names(c.file, &consistent).empty());
    EXPECT_FALSE(consistent);
  }
  bool consistent = false;
  EXPECT_EQ(Names(good, &consistent).size(), 1u) << "the undamaged font reads";
  EXPECT_TRUE(consistent);
}

// n fonts in a collection, all at one font whose naming table holds the most records allowed.
std::string CollectionSharingOneLargeTable(uint32_t fonts) {
  const std::string font =
      FontWithNames(std::vector<NameRecord>(Qv::MaxNameRecords, NameRecord{3, 1, 0x409, 4, u"x"}));
  const uint32_t base = 12 + 4 * fonts;
  std::string file = "ttcf";
  AppendBe32(file, 0x00010000);
  AppendBe32(file, fonts);
  for (uint32_t i = 0; i < fonts; ++i) AppendBe32(file, base);
  std::string moved = font;
  PutBe32(moved, 12 + 8, GetBe32(moved, 12 + 8) + base);
  return file + moved;
}

TEST(FontFileNames, FontsSharingOneLargeTableStopAtTheWorkBudgetOfTheFile) {
  // withinBudget fonts of MaxNameRecords records each stay within the per-file limit; one font
  // more exceeds it and makes the file inconsistent.
  const uint32_t withinBudget = Qv::MaxNameRecordsPerFile / Qv::MaxNameRecords;
  bool consistent = false;
  Names(CollectionSharingOneLargeTable(withinBudget), &consistent);
  EXPECT_TRUE(consistent);
  Names(CollectionSharingOneLargeTable(withinBudget + 1), &consistent);
  EXPECT_FALSE(consistent);
}

TEST(FontFileNames, EveryPrefixOfARealFontIsReadWithoutFault) {
  const std::string font = ReadHost(LiberationSansRegular);
  ASSERT_GT(font.size(), 1000u);
  size_t named = 0;
  // Every length up to 2048 is tried, then every 4093rd byte. Each prefix must be read without
  // fault, and at least one long enough must give names.
  for (size_t length = 0; length <= font.size(); length += length < 2048 ? 1 : 4093) {
    if (!Names(font.substr(0, length)).empty()) ++named;
  }
  EXPECT_GE(named, 1u) << "a prefix holding the whole naming table reads";
}

// The pairs the scan registers, compared with fontconfig's own reading of every installed face:
// the family and style must be among the names fontconfig reports for that file and face.
TEST(FontFileNames, AgreesWithFontconfigOnEveryInstalledFace) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator("/usr/share/fonts")) {
    const std::string extension = entry.path().extension().string();
    if (entry.is_regular_file() && (extension == ".ttf" || extension == ".ttc")) files.push_back(entry.path());
  }
  ASSERT_GE(files.size(), 30u) << "fonts-dejavu-core and fonts-liberation2 are installed";
  size_t compared = 0;
  for (const std::filesystem::path& path : files) {
    SCOPED_TRACE(path.string());
    bool consistent = false;
    const std::vector<Qv::FontFaceName> names = Names(ReadHost(path), &consistent);
    EXPECT_TRUE(consistent);
    EXPECT_FALSE(names.empty());
    for (const Qv::FontFaceName& name : names) {
      int count = 0;
      // fontconfig reads the same file at the face index that the reader reported.
      FcPattern* pattern = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(path.c_str()), name.faceIndex, nullptr, &count);
      ASSERT_NE(pattern, nullptr);
      std::set<std::string> families;
      std::set<std::string> styles;
      FcChar8* value = nullptr;
      for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
        families.insert(reinterpret_cast<const char*>(value));
      }
      for (int i = 0; FcPatternGetString(pattern, FC_STYLE, i, &value) == FcResultMatch; ++i) {
        // Lower-cased to match the reader's styles.
        FcChar8* lower = FcStrDowncase(value);
        styles.insert(reinterpret_cast<const char*>(lower));
        FcStrFree(lower);
      }
      FcPatternDestroy(pattern);
      EXPECT_TRUE(families.count(Text(name.family))) << Text(name.family);
      EXPECT_TRUE(styles.count(Text(name.style))) << Text(name.style);
      ++compared;
    }
  }
  // Each file gave at least one name, so the comparisons are at least as many as the files.
  EXPECT_GE(compared, files.size());
}

}  // namespace
}  // namespace QvTests
