/*
 * These tests check that Qv::Version reads string values from a version resource, which
 * ProgramVersionResource installs for the scope of each test while LocaleEnvironment sets the
 * user's locale. Constructing a Version reads the block and settles on one translation, whose
 * values the getters then return; an empty table leaves every value empty. Construction failures
 * throw a runtime_error that is also an ExceptionBase, carrying a numbered startup message.
 * ChooseTranslation is also tested directly on raw tables, covering its order of preference and
 * its handling of partial entries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/Application/Version.h"
#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Platform/Win32/Modules/Testing/ProgramVersionResource.h"
#include "Platform/Win32/Modules/VersionBlock.h"
#include "Platform/Win32/Process/Testing/LocaleEnvironment.h"

namespace {

using Platform::Win32::BuildVersionBlock;
using Platform::Win32::VersionTranslation;
using Platform::Win32::Testing::LocaleEnvironment;
using Platform::Win32::Testing::ProgramVersionResource;

// Values are narrowed to std::string so that expectations can compare them with plain literals.
std::string ValueText(const Qv::Version::String& text) { return text.ToNarrow().GetCString(); }

// Both entries share their keys and their code-page field but differ in product name, so the
// product name shows which translation was chosen.
const std::vector<VersionTranslation> GermanAndEnglish = {
    {0x0407, 1200, {{u"ProductName", u"Kestrel Kontrollfeld"}, {u"CompanyName", u"Orvanta"}}},
    {0x0409, 1200, {{u"ProductName", u"Kestrel Control Panel"}, {u"CompanyName", u"Orvanta"}}},
};

TEST(Version, AUserOfAnotherFormOfTheLanguageReadsItsTranslation) {
  LocaleEnvironment environment;
  // The locale's sub-language matches neither entry, yet the entry sharing its primary language is
  // read.
  environment.SetAll("de_CH.UTF-8");
  const ProgramVersionResource resource(GermanAndEnglish);
  const Qv::Version version(nullptr);
  EXPECT_EQ(ValueText(version.GetProductName()), "Kestrel Kontrollfeld");
  EXPECT_EQ(ValueText(version.GetStringValue("CompanyName")), "Orvanta");
}

TEST(Version, ALoneTranslationIsReadWhateverTheLanguage) {
  LocaleEnvironment environment;
  environment.SetAll("en_US.UTF-8");
  const ProgramVersionResource resource(
      std::vector<VersionTranslation>{{0x040C, 1252, {{u"ProductName", u"Kestrel panneau"}}}});
  // A null module and the program's own handle both read the resource installed here.
  const Qv::Version version(GetModuleHandleW(nullptr));
  EXPECT_EQ(ValueText(version.GetProductName()), "Kestrel panneau");
}

TEST(Version, AnAbsentOrEmptyKeyIsEmpty) {
  const ProgramVersionResource resource(
      std::vector<VersionTranslation>{{0x0409, 1200, {{u"ProductName", u"Kestrel"}, {u"Comments", u""}}}});
  const Qv::Version version(nullptr);
  EXPECT_EQ(ValueText(version.GetStringValue("ProductVersion")), "");
  EXPECT_EQ(ValueText(version.GetStringValue("Comments")), "");
  // A missing key and an empty value both read as empty, and keys match regardless of case.
  EXPECT_EQ(ValueText(version.GetStringValue("productname")), "Kestrel");
}

// An empty table has no first entry to fall back on.
TEST(Version, ATranslationTableWithoutEntriesLeavesEveryValueEmpty) {
  const ProgramVersionResource resource(std::vector<VersionTranslation>{});
  const Qv::Version version(nullptr);
  EXPECT_EQ(ValueText(version.GetProductName()), "");
  EXPECT_EQ(ValueText(version.GetStringValue("CompanyName")), "");
}

TEST(Version, FailuresRaiseTheirCodeWithTheBuiltInText) {
  // A valid block is built, and then the first character of "VarFileInfo" is overwritten. The
  // translation table can no longer be found, while the rest of the block stays intact.
  std::vector<BYTE> withoutTranslations = BuildVersionBlock(GermanAndEnglish);
  const std::u16string varFileInfo = u"VarFileInfo";
  auto* units = reinterpret_cast<char16_t*>(withoutTranslations.data());
  // The byte count is halved because the search runs over 16-bit units.
  const auto found = std::search(units, units + withoutTranslations.size() / 2, varFileInfo.begin(), varFileInfo.end());
  ASSERT_NE(found, units + withoutTranslations.size() / 2);
  *found = u'W';

  const struct {
    const char* name;
    std::optional<std::vector<BYTE>> block;
    HMODULE module;
    int code;
  } cases[] = {
      {"no version information", std::nullopt, nullptr, 902},
      {"a block too short to copy", std::vector<BYTE>{0}, nullptr, 901},
      {"no translation table", withoutTranslations, nullptr, 900},
      {"a module of no file", std::nullopt, reinterpret_cast<HMODULE>(0x1000), 903},
  };
  ASSERT_EQ(Qv::GetFrameworkApp(), nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ProgramVersionResource> resource;
    // A resource is installed only for cases with a block; the others run with no version
    // information at all.
    if (c.block) resource.emplace(*c.block);
    try {
      Qv::Version version(c.module);
      ADD_FAILURE() << "no error raised";
    } catch (const std::runtime_error& error) {
      // Only the prefix, which carries the case's code, is compared exactly; the rest must name
      // the source file and a line.
      const std::string expected =
          "Runtime Error : The application encountered problems during startup and will now "
          "close.  (Error code = " +
          std::to_string(c.code) + ") : Qv::Version::Version : ";
      const std::string text = error.what();
      EXPECT_EQ(text.substr(0, expected.size()), expected);
      EXPECT_NE(text.find("\\Device\\QvFramework\\Application\\Version.cpp : Line "), std::string::npos) << text;
      EXPECT_NE(dynamic_cast<const Qv::ExceptionBase*>(&error), nullptr);
    }
  }
}

TEST(Version, TheTranslationIsChosenByPrimaryLanguage) {
  using Pairs = std::vector<WORD>;
  const struct {
    const char* name;
    Pairs languages;
    LANGID user;
    LANGID system;
    std::optional<UINT> expected;
  } cases[] = {
      {"the user's, another sub-language", {0x0407, 0x0409}, 0x0807, 0x0409, 0},
      {"the first of the user's", {0x0409, 0x0807, 0x0407}, 0x0407, 0x0409, 1},
      {"else the system's", {0x0409, 0x040C}, 0x0411, 0x080C, 1},
      {"else English", {0x0407, 0x0809, 0x0409}, 0x0411, 0x0412, 1},
      {"else the first", {0x040C}, 0x0409, 0x0409, 0},
      {"none in an empty table", {}, 0x0409, 0x0409, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> table;
    for (WORD language : c.languages)
      table.insert(table.end(), {BYTE(language & 0xFF), BYTE(language >> 8), 0xB0, 0x04});
    // The order of preference is: the first entry matching the user's primary language (the low
    // ten bits), then the system's, then English, then entry 0. For example, user 0x0411 matches
    // nothing in {0x0409, 0x040C}, and system 0x080C shares its low ten bits with 0x040C, so the
    // choice is 1.
    EXPECT_EQ(Qv::Version::ChooseTranslation(table.data(), static_cast<UINT>(table.size()), c.user, c.system),
              c.expected);
  }
  // A table whose size is not a multiple of 4 has only its whole entries.
  const BYTE partial[] = {0x07, 0x04, 0xB0, 0x04, 0x09, 0x04};
  // Six bytes hold one whole entry, which matches neither language and is chosen as the first.
  // Three bytes hold none, so there is no choice.
  EXPECT_EQ(Qv::Version::ChooseTranslation(partial, sizeof partial, 0x0409, 0x0409), 0u);
  EXPECT_EQ(Qv::Version::ChooseTranslation(partial, 3, 0x0409, 0x0409), std::nullopt);
}

}  // namespace
