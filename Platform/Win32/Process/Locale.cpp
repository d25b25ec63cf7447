/*
 * Maps POSIX locale names to Windows language ids by a linear search of a fixed table. It tries
 * the exact language and territory first, then the language's default form with an empty
 * territory. All three Get functions read the same environment variables on every call, so a
 * change to the environment shows at the next call.
 */
#include "Platform/Win32/Process/Locale.h"

#include <cstdlib>

namespace {

struct LocaleId {
  std::string_view language;
  // Empty for the language's default form.
  std::string_view territory;
  LANGID id;
};

// The languages of the framework's string tables and their neighbours, each with its default form.
constexpr LocaleId LocaleIds[] = {
    {"en", "", 0x0409},   {"en", "US", 0x0409}, {"en", "GB", 0x0809}, {"en", "AU", 0x0C09}, {"en", "CA", 0x1009},
    {"en", "NZ", 0x1409}, {"en", "IE", 0x1809}, {"de", "", 0x0407},   {"de", "DE", 0x0407}, {"de", "CH", 0x0807},
    {"de", "AT", 0x0C07}, {"de", "LU", 0x1007}, {"de", "LI", 0x1407}, {"fr", "", 0x040C},   {"fr", "FR", 0x040C},
    {"fr", "BE", 0x080C}, {"fr", "CA", 0x0C0C}, {"fr", "CH", 0x100C}, {"fr", "LU", 0x140C}, {"it", "", 0x0410},
    {"it", "IT", 0x0410}, {"it", "CH", 0x0810}, {"es", "", 0x0C0A},   {"es", "ES", 0x0C0A}, {"es", "MX", 0x080A},
    {"nl", "", 0x0413},   {"nl", "NL", 0x0413}, {"nl", "BE", 0x0813}, {"pt", "", 0x0416},   {"pt", "BR", 0x0416},
    {"pt", "PT", 0x0816}, {"ja", "", 0x0411},   {"ko", "", 0x0412},   {"zh", "", 0x0804},   {"zh", "CN", 0x0804},
    {"zh", "TW", 0x0404}, {"zh", "HK", 0x0C04}, {"sv", "", 0x041D},   {"da", "", 0x0406},   {"nb", "", 0x0414},
    {"fi", "", 0x040B},   {"pl", "", 0x0415},   {"ru", "", 0x0419},   {"cs", "", 0x0405},
};

constexpr LANGID EnglishUnitedStates = 0x0409;

const LocaleId* Find(std::string_view language, std::string_view territory) {
  for (const LocaleId& locale : LocaleIds) {
    if (locale.language == language && locale.territory == territory) return &locale;
  }
  return nullptr;
}

// The first variable that is set and non-empty decides, even when it names no known locale:
// LC_ALL=xx_YY gives 0x0409 without LANG ever being read.
LANGID EnvironmentLanguageId() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return Platform::Win32::LanguageIdOfLocaleName(value);
  }
  return EnglishUnitedStates;
}

}  // namespace

// The LANGID widens into the LCID's low word, leaving the sort bits zero.
LCID GetUserDefaultLCID() { return EnvironmentLanguageId(); }

LANGID GetUserDefaultLangID() { return EnvironmentLanguageId(); }

LANGID GetSystemDefaultLangID() { return EnvironmentLanguageId(); }

namespace Platform::Win32 {

LANGID LanguageIdOfLocaleName(std::string_view name) {
  // Cuts off the codeset and the modifier, so de_AT.ISO-8859-1@euro becomes de_AT and is found as
  // 0x0C07.
  name = name.substr(0, name.find_first_of(".@"));
  const size_t separator = name.find('_');
  const std::string_view language = name.substr(0, separator);
  const std::string_view territory = separator == std::string_view::npos ? "" : name.substr(separator + 1);
  if (const LocaleId* exact = Find(language, territory)) return exact->id;
  // An unknown territory falls back to the default form, so de_XX and de_ both give 0x0407; _DE
  // has an empty language and ends at 0x0409.
  if (const LocaleId* fallback = Find(language, "")) return fallback->id;
  return EnglishUnitedStates;
}

}  // namespace Platform::Win32
