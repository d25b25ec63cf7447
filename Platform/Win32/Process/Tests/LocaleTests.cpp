/*
 * Checks the language id chosen from LC_ALL, LC_MESSAGES and LANG, the mapping of single locale
 * names, and the ten-bit split of a LANGID. LocaleEnvironment puts the variables back when the
 * first test ends.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/Win32/Process/Locale.h"
#include "Platform/Win32/Process/Testing/LocaleEnvironment.h"

namespace {

using Platform::Win32::Testing::LocaleEnvironment;

TEST(Locale, TheFirstSetVariableOfLcAllLcMessagesAndLangNamesTheLanguage) {
  struct Case {
    const char* all;
    const char* messages;
    const char* lang;
    LANGID expected;
  };
  const Case cases[] = {
      {"de_DE.UTF-8", "fr_FR", "it_IT", 0x0407},
      {nullptr, "de_CH.UTF-8", "it_IT", 0x0807},
      {nullptr, nullptr, "fr_FR.UTF-8", 0x040C},
      // An empty variable counts as unset, as for the C library.
      {"", "", "de_CH", 0x0807},
      {nullptr, nullptr, nullptr, 0x0409},
  };
  // One guard serves all cases: each Set overwrites or unsets all three variables, so no case sees
  // the one before it.
  LocaleEnvironment environment;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.all ? c.all : "-") + " " + (c.messages ? c.messages : "-") + " " +
                 (c.lang ? c.lang : "-"));
    environment.Set(c.all, c.messages, c.lang);
    EXPECT_EQ(GetUserDefaultLangID(), c.expected);
    EXPECT_EQ(GetUserDefaultLCID(), LCID{c.expected});
    EXPECT_EQ(GetSystemDefaultLangID(), c.expected);
  }
}

TEST(Locale, LocaleNamesMapToWindowsLanguageIds) {
  struct Case {
    const char* name;
    LANGID expected;
  };
  const Case cases[] = {
      {"de_DE", 0x0407},       {"de_CH", 0x0807}, {"de_CH.UTF-8", 0x0807}, {"de_AT.ISO-8859-1@euro", 0x0C07},
      {"de", 0x0407},          {"de_XX", 0x0407}, {"en_GB", 0x0809},       {"fr_CH", 0x100C},
      {"ja_JP.UTF-8", 0x0411}, {"C", 0x0409},     {"POSIX", 0x0409},       {"C.UTF-8", 0x0409},
      {"xx_YY", 0x0409},       {"", 0x0409},      {"_DE", 0x0409},         {"de_", 0x0407},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // C.UTF-8 is cut to C before lookup, and de_ has an empty territory, so it finds the default
    // German form.
    EXPECT_EQ(Platform::Win32::LanguageIdOfLocaleName(c.name), c.expected);
  }
}

TEST(Locale, PrimaryAndSubLanguageSplitAtTenBits) {
  // 0x0807 is 1000 0000 0111 in binary: the low ten bits give 7 and the bits above give 2.
  EXPECT_EQ(PRIMARYLANGID(0x0807), 7);
  EXPECT_EQ(SUBLANGID(0x0807), 2);
  EXPECT_EQ(MAKELANGID(7, 2), 0x0807);
}

}  // namespace
