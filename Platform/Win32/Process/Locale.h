// The user's and the system's language, read from the POSIX locale of the process environment:
// the first set and non-empty of LC_ALL, LC_MESSAGES and LANG, as the C library chooses the
// language of its messages. "de_DE.UTF-8" is German (Germany), 0x0407; "de_CH" German
// (Switzerland), 0x0807; a known language with an unknown or no territory takes that language's
// default form ("de" 0x0407); "C", "POSIX", an unknown language or nothing set is English (United
// States), 0x0409. The system language is read the same way: there is one environment. Left out:
// sort orders (every id has the default sort), the other locale categories and code pages.
#pragma once

#include <string_view>

#include "Platform/Base/Types.h"

using LCID = DWORD;

#define MAKELANGID(primary, sub) (static_cast<LANGID>((static_cast<WORD>(sub) << 10) | static_cast<WORD>(primary)))
#define PRIMARYLANGID(language) (static_cast<WORD>(static_cast<WORD>(language) & 0x3FF))
#define SUBLANGID(language) (static_cast<WORD>(language) >> 10)

LCID GetUserDefaultLCID();
LANGID GetUserDefaultLangID();
LANGID GetSystemDefaultLangID();

namespace Platform::Win32 {

// The language id of a POSIX locale name ("de_CH.UTF-8@euro"); 0x0409 when it is not known.
LANGID LanguageIdOfLocaleName(std::string_view name);

}  // namespace Platform::Win32
