/*
 * Tests the version information functions. ParseVersionDescription turns description text into
 * translations, BuildVersionBlock serializes them into a block, and VerQueryValueW answers paths
 * into that block. The block tests include corrupted length fields and null pointers.
 * GetFileVersionInfoSizeW and GetFileVersionInfoW are checked on the program's own version
 * resource, which a ProgramVersionResource supplies in the tests that create one. Helpers copy
 * each answer out with memcpy and read no further than the length the query reports.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Base/Utf.h"
#include "Platform/Base/WideString.h"
#include "Platform/Win32/Files/Folders.h"
#include "Platform/Win32/Modules/Modules.h"
#include "Platform/Win32/Modules/Testing/ProgramVersionResource.h"
#include "Platform/Win32/Modules/VersionBlock.h"
#include "Platform/Win32/Modules/VersionInfo.h"

namespace {

using Platform::Win32::BuildVersionBlock;
using Platform::Win32::VersionTranslation;
using Platform::Win32::Testing::ProgramVersionResource;

using Translations = std::vector<VersionTranslation>;
using Pairs = std::vector<std::pair<WORD, WORD>>;

// The two translations hold different keys, so a key present in one table must not be found
// through the other; code page 1200 appears as 04b0 in query paths.
const Translations TwoTranslations = {
    {0x0407, 1200, {{u"ProductName", u"Kestrel Kontrollfeld"}, {u"ProductVersion", u"1.2.3"}}},
    {0x0409, 1200, {{u"ProductName", u"Kestrel Control Panel"}, {u"CompanyName", u"Orvanta"}}},
};
// Uses code page 1252, written 04e4 in paths, and an empty value that must still be found.
const Translations OneTranslation = {{0x040C, 1252, {{u"ProductName", u"Kestrel panneau"}, {u"Comments", u""}}}};
// Builds a block whose string tables and translation list are both empty.
const Translations NoTranslation = {};

std::u16string ProgramPath() {
  WCHAR path[MAX_PATH];
  // The returned count cuts the path to the characters the call wrote.
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::u16string(path, length);
}

std::u16string ProgramFileName() {
  const std::u16string path = ProgramPath();
  // Takes the part after the last backslash; with no backslash, rfind gives npos, npos + 1 wraps
  // to 0, and the whole path is returned.
  return path.substr(path.rfind(u'\\') + 1);
}

// The text at a path, or nothing when the query fails; read no further than the answered length.
std::optional<std::u16string> Text(const void* block, const char16_t* path) {
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block, path, &value, &length)) return std::nullopt;
  std::u16string text(length, u'\0');
  // Copies length UTF-16 units; a terminator counted in that length is cut off by the find below.
  std::memcpy(text.data(), value, length * sizeof(char16_t));
  return text.substr(0, text.find(u'\0'));
}

Pairs TranslationPairs(const void* block) {
  void* value = nullptr;
  UINT length = 0;
  // A failed query gives the pair 0xFFFF, 0xFFFF, which no fixture uses, so a failure differs from
  // an empty translation list.
  if (!VerQueryValueW(block, u"\\VarFileInfo\\Translation", &value, &length)) return {{0xFFFF, 0xFFFF}};
  // Each entry is four bytes, language then code page; memcpy reads them without assuming
  // alignment.
  Pairs pairs(length / 4);
  for (size_t i = 0; i < pairs.size(); ++i) {
    std::memcpy(&pairs[i].first, static_cast<BYTE*>(value) + 4 * i, 2);
    std::memcpy(&pairs[i].second, static_cast<BYTE*>(value) + 4 * i + 2, 2);
  }
  return pairs;
}

// The program's version resource as GetFileVersionInfoW copies it into a buffer of exactly size
// bytes, so that any read past the copy is a sanitizer finding.
std::unique_ptr<BYTE[]> CopyOfProgramVersion(DWORD size) {
  auto buffer = std::make_unique<BYTE[]>(size);
  // A null result on failure lets callers assert on it.
  if (!GetFileVersionInfoW(ProgramFileName().c_str(), 0, size, buffer.get())) return nullptr;
  return buffer;
}

TEST(VersionDescription, TranslationsTakeTheirValuesInOrderTrimmed) {
  // Comments, blank lines and the carriage return are skipped, and spaces around keys and values
  // are trimmed. Hexadecimal digits may be in either case, and a value splits at its first equals
  // sign only.
  const char* description =
      "# comment\n"
      "\n"
      "[040704B0]\r\n"
      "  ProductName = Kestrel Kontrollfeld \n"
      "Empty=\n"
      "[040c04e4]\n"
      "Note=a=b\n";
  Translations translations;
  std::string error;
  ASSERT_TRUE(Platform::Win32::ParseVersionDescription(description, translations, error)) << error;
  ASSERT_EQ(translations.size(), 2u);
  EXPECT_EQ(translations[0].language, 0x0407);
  EXPECT_EQ(translations[0].codePage, 0x04B0);
  const std::vector<std::pair<std::u16string, std::u16string>> german = {{u"ProductName", u"Kestrel Kontrollfeld"},
                                                                         {u"Empty", u""}};
  EXPECT_EQ(translations[0].values, german);
  EXPECT_EQ(translations[1].language, 0x040C);
  EXPECT_EQ(translations[1].codePage, 0x04E4);
  const std::vector<std::pair<std::u16string, std::u16string>> french = {{u"Note", u"a=b"}};
  EXPECT_EQ(translations[1].values, french);
}

TEST(VersionDescription, BadLinesAreRefusedWithTheirNumber) {
  const struct {
    const char* description;
    const char* error;
  } cases[] = {
      {"Key=Value\n", "line 1: a value before any translation"},
      {"[040904b0]\nno equals sign\n", "line 2: expected key=value"},
      {"[040904b0]\n=value\n", "line 2: expected key=value"},
      {"[0409]\n", "line 1: a translation is eight hexadecimal digits in brackets"},
      {"[040904bx]\n", "line 1: a translation is eight hexadecimal digits in brackets"},
      {"[040904b0\n", "line 1: a translation is eight hexadecimal digits in brackets"},
      {"[040904b0]\n[040904B0]\n", "line 2: translation given twice"},
      {"[040904b0]\nA=1\n# again\nA=2\n", "line 4: key given twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    Translations translations;
    std::string error;
    EXPECT_FALSE(Platform::Win32::ParseVersionDescription(c.description, translations, error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(VersionBlock, ANodeLongerThanItsLengthFieldIsRefused) {
  // 40000 units plus the terminator are 80002 bytes of value alone, beyond the 65535 a 16-bit
  // length field can hold.
  const Translations huge = {{0x0409, 1200, {{u"Comments", std::u16string(40000, u'x')}}}};
  EXPECT_THROW(BuildVersionBlock(huge), std::length_error);
}

TEST(VerQueryValue, EachFixtureBlockAnswersItsTranslationsAndValues) {
  // Queries ignore case in keys and translation digits and accept a doubled or missing leading
  // backslash. They fail for an absent key, an absent translation, or a path that continues past a
  // value.
  const struct {
    const char* name;
    const Translations& translations;
    Pairs pairs;
    std::vector<std::pair<const char16_t*, std::optional<std::u16string>>> queries;
  } cases[] = {
      {"two translations",
       TwoTranslations,
       {{0x0407, 1200}, {0x0409, 1200}},
       {{u"\\StringFileInfo\\040704b0\\ProductName", u"Kestrel Kontrollfeld"},
        {u"\\StringFileInfo\\040904b0\\ProductName", u"Kestrel Control Panel"},
        {u"\\stringfileinfo\\040904B0\\COMPANYNAME", u"Orvanta"},
        {u"StringFileInfo\\\\040704b0\\ProductVersion", u"1.2.3"},
        {u"\\StringFileInfo\\040704b0\\CompanyName", std::nullopt},
        {u"\\StringFileInfo\\040c04b0\\ProductName", std::nullopt},
        {u"\\StringFileInfo\\040704b0\\ProductName\\More", std::nullopt}}},
      {"one translation",
       OneTranslation,
       {{0x040C, 1252}},
       {{u"\\StringFileInfo\\040c04e4\\ProductName", u"Kestrel panneau"},
        {u"\\StringFileInfo\\040c04e4\\Comments", u""},
        {u"\\StringFileInfo\\040904b0\\ProductName", std::nullopt}}},
      {"no translation", NoTranslation, {}, {{u"\\StringFileInfo\\040904b0\\ProductName", std::nullopt}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<BYTE> block = BuildVersionBlock(c.translations);
    // The empty case expects an empty list, not the failure pair, because the Translation node
    // exists with an empty value.
    EXPECT_EQ(TranslationPairs(block.data()), c.pairs);
    for (const auto& [path, expected] : c.queries) {
      SCOPED_TRACE(Platform::ToUtf8(path));
      EXPECT_EQ(Text(block.data(), path), expected);
    }
  }
}

TEST(VerQueryValue, TheRootAnswersTheFixedFileInformation) {
  const std::vector<BYTE> block = BuildVersionBlock(OneTranslation);
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
  // Thirteen 32-bit fields make 13 × 4 = 52 bytes.
  ASSERT_EQ(length, 52u);
  DWORD signature = 0;
  std::memcpy(&signature, value, sizeof signature);
  EXPECT_EQ(signature, 0xFEEF04BDu);
}

TEST(VerQueryValue, LengthsLeavingTheirNodeAreRefused) {
  // The block of one translation with one value, "A" = "b", and offsets of its nodes' fields.
  const std::vector<BYTE> good = BuildVersionBlock({{0x0409, 1200, {{u"A", u"b"}}}});
  // Returns the offset of the first occurrence of a key's UTF-16 bytes in the good block. A node
  // header's three 16-bit fields sit just before its key, so the node starts 6 bytes earlier.
  const auto findKey = [&](std::u16string_view key) {
    const std::vector<BYTE> bytes(reinterpret_cast<const BYTE*>(key.data()),
                                  reinterpret_cast<const BYTE*>(key.data() + key.size()));
    return static_cast<size_t>(std::search(good.begin(), good.end(), bytes.begin(), bytes.end()) - good.begin());
  };
  const size_t stringNode = findKey(u"A\0b") - 6;
  const size_t tableNode = findKey(u"040904b0") - 6;
  // Each case overwrites one 16-bit field. A root length of 5 is under the 6-byte header. A value
  // length of 3 asks for three units where the string node holds "b" and its terminator. A node
  // length of 8 covers the header and "A" but not the key's terminator, and 4 is under the header.
  const struct {
    const char* name;
    size_t offset;
    WORD value;
  } cases[] = {
      {"root shorter than a header", 0, 5},
      {"table longer than its parent", tableNode, 0xFFF0},
      {"value longer than its node", stringNode + 2, 3},
      {"key without terminator", stringNode, 8},
      {"node shorter than a header", stringNode, 4},
  };
  // The unmodified block answers, so each failure below comes from the one changed field.
  ASSERT_EQ(Text(good.data(), u"\\StringFileInfo\\040904b0\\A"), u"b");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh copy, so only one field is wrong at a time.
    std::vector<BYTE> bad = good;
    std::memcpy(bad.data() + c.offset, &c.value, sizeof c.value);
    EXPECT_EQ(Text(bad.data(), u"\\StringFileInfo\\040904b0\\A"), std::nullopt);
  }
}

TEST(VerQueryValue, NullPointersAreRefused) {
  const std::vector<BYTE> block = BuildVersionBlock(OneTranslation);
  void* value = nullptr;
  UINT length = 0;
  // Each of the four pointers is null in turn while the others are valid.
  EXPECT_FALSE(VerQueryValueW(nullptr, u"\\", &value, &length));
  EXPECT_FALSE(VerQueryValueW(block.data(), nullptr, &value, &length));
  EXPECT_FALSE(VerQueryValueW(block.data(), u"\\", nullptr, &length));
  EXPECT_FALSE(VerQueryValueW(block.data(), u"\\", &value, nullptr));
}

TEST(FileVersionInfo, TheProgramIsNamedByItsPathOrItsFileName) {
  const ProgramVersionResource resource(TwoTranslations);
  // The size answered is that of the block built from the same translations.
  const DWORD size = static_cast<DWORD>(BuildVersionBlock(TwoTranslations).size());
  const std::u16string upper = Platform::UpperCased(ProgramFileName());
  std::u16string slashes = ProgramPath();
  std::replace(slashes.begin(), slashes.end(), u'\\', u'/');
  const struct {
    std::u16string name;
    DWORD size;
    DWORD error;
  } cases[] = {
      {ProgramPath(), size, 0},
      {ProgramFileName(), size, 0},
      {upper, size, 0},
      {slashes, size, 0},
      {u"Other.exe", 0, ERROR_FILE_NOT_FOUND},
      {u"C:\\Elsewhere\\" + ProgramFileName(), 0, ERROR_FILE_NOT_FOUND},
      {u"", 0, ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.name));
    SetLastError(0);
    // Preset to a nonzero value so the check below shows the call writes 0 to it.
    DWORD handle = 7;
    EXPECT_EQ(GetFileVersionInfoSizeW(c.name.c_str(), &handle), c.size);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(GetLastError(), c.error);
  }
  SetLastError(0);
  // With no name at all the call reports a parameter error, not a missing file.
  EXPECT_EQ(GetFileVersionInfoSizeW(nullptr, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(FileVersionInfo, AProgramWithoutVersionResourceHasNone) {
  BYTE buffer[64];
  // No ProgramVersionResource exists in this test, so the lookup fails on the resource type.
  EXPECT_EQ(GetFileVersionInfoSizeW(ProgramFileName().c_str(), nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
  EXPECT_FALSE(GetFileVersionInfoW(ProgramFileName().c_str(), 0, sizeof buffer, buffer));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
}

TEST(FileVersionInfo, TheCopyHoldsTheWholeBlock) {
  const std::vector<BYTE> block = BuildVersionBlock(TwoTranslations);
  const ProgramVersionResource resource(block);
  const std::unique_ptr<BYTE[]> copy = CopyOfProgramVersion(static_cast<DWORD>(block.size()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::vector<BYTE>(copy.get(), copy.get() + block.size()), block);
  EXPECT_EQ(Text(copy.get(), u"\\StringFileInfo\\040904b0\\CompanyName"), u"Orvanta");
}

TEST(FileVersionInfo, BadBuffersAreRefused) {
  const ProgramVersionResource resource(TwoTranslations);
  BYTE one = 0;
  // A single byte cannot hold even the block's 16-bit length field; from 2 bytes up, a short
  // buffer receives a cut copy instead.
  EXPECT_FALSE(GetFileVersionInfoW(ProgramFileName().c_str(), 0, 1, &one));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_FALSE(GetFileVersionInfoW(ProgramFileName().c_str(), 0, 64, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// A buffer smaller than the block gets what fits; every query of the cut copy stays inside it and
// answers either the whole value or nothing.
TEST(FileVersionInfo, ACutCopyIsReadNoFurtherThanItsEnd) {
  const std::vector<BYTE> block = BuildVersionBlock(TwoTranslations);
  const ProgramVersionResource resource(block);
  const char16_t* const paths[] = {u"\\",
                                   u"\\VarFileInfo\\Translation",
                                   u"\\StringFileInfo\\040704b0\\ProductName",
                                   u"\\StringFileInfo\\040704b0\\ProductVersion",
                                   u"\\StringFileInfo\\040904b0\\ProductName",
                                   u"\\StringFileInfo\\040904b0\\CompanyName"};
  size_t answeredBeforeTheEnd = 0;
  // Tries every size from 2 up to one byte short of the whole block.
  for (DWORD size = 2; size < block.size(); ++size) {
    SCOPED_TRACE(size);
    const std::unique_ptr<BYTE[]> copy = CopyOfProgramVersion(size);
    ASSERT_NE(copy, nullptr);
    for (const char16_t* path : paths) {
      void* value = nullptr;
      UINT length = 0;
      // A query may fail on a cut copy; only the answers that are given are checked.
      if (!VerQueryValueW(copy.get(), path, &value, &length)) continue;
      ++answeredBeforeTheEnd;
      void* whole = nullptr;
      UINT wholeLength = 0;
      ASSERT_TRUE(VerQueryValueW(block.data(), path, &whole, &wholeLength));
      const size_t offset = static_cast<BYTE*>(value) - copy.get();
      // An answer must point at the same offset as in the whole block and report the full length,
      // so a value is never shortened to fit the cut.
      EXPECT_EQ(offset, static_cast<size_t>(static_cast<BYTE*>(whole) - block.data()));
      EXPECT_EQ(length, wholeLength);
    }
  }
  // The values early in the block are found in copies that end before the last value.
  EXPECT_GT(answeredBeforeTheEnd, 0u);
}

}  // namespace
