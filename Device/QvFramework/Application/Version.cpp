/*
 * Loads a module's version resource into an owned buffer once, picks one entry of its translation
 * table, and answers string lookups by building the sub-block path from that entry's language and
 * code page. The constructor either completes or throws. Afterwards m_translation points into
 * m_versionData, so the two must live and die together, which is why copying is deleted.
 * ChooseTranslation works only on the raw table bytes and the two language ids it is given.
 */
#include "Device/QvFramework/Application/Version.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "Device/QvFramework/Application/FormatExceptionMessage.h"
#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Platform/Base/WideString.h"
#include "Platform/Win32/Files/Folders.h"
#include "Platform/Win32/Modules/Modules.h"
#include "Platform/Win32/Modules/VersionInfo.h"
#include "Platform/Win32/Process/Locale.h"

namespace Qv {

namespace {

constexpr UINT TranslationBytes = 4;
constexpr WORD English = 9;

// An entry of the translation table, which need not be aligned in the block.
struct Translation {
  WORD language;
  WORD codePage;
};
static_assert(sizeof(Translation) == TranslationBytes);

// memcpy reads the two words from any byte address, since entries need not sit at aligned offsets
// in the block.
Translation ReadTranslation(const BYTE* entry) {
  Translation translation;
  std::memcpy(&translation, entry, sizeof translation);
  return translation;
}

// `location` is the throw site's QV_FAILURE_TEXT(" : Qv::Version::Version").
[[noreturn]] void ThrowVersionError(LONG errorCode, const char* location) {
  ThrowRuntimeError("Runtime Error : " + std::string(FormatExceptionMessage(errorCode).ToNarrow().GetCString()) +
                    location);
}

}  // namespace

Version::Version(HMODULE module) {
  WCHAR path[MAX_PATH];
  if (GetModuleFileNameW(module, path, MAX_PATH) == 0) {
    ThrowVersionError(903, QV_FAILURE_TEXT(" : Qv::Version::Version"));
  }
  // Only the part after the last backslash is passed to the version calls; name points into path,
  // so path must stay in scope for them.
  const WCHAR* const separator = wcsrchr(path, u'\\');
  const WCHAR* const name = separator == nullptr ? path : separator + 1;

  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(name, &handle);
  if (size == 0) ThrowVersionError(902, QV_FAILURE_TEXT(" : Qv::Version::Version"));
  // The nothrow new lets a failed allocation be raised as the framework's own "Bad Alloc" error
  // instead of std::bad_alloc.
  m_versionData.reset(new (std::nothrow) BYTE[size]);
  if (!m_versionData) ThrowBadAlloc(QV_FAILURE_TEXT("Bad Alloc : Qv::Version::Version"));
  if (!GetFileVersionInfoW(name, handle, size, m_versionData.get())) {
    ThrowVersionError(901, QV_FAILURE_TEXT(" : Qv::Version::Version"));
  }

  void* table = nullptr;
  UINT tableBytes = 0;
  if (!VerQueryValueW(m_versionData.get(), u"\\VarFileInfo\\Translation", &table, &tableBytes)) {
    ThrowVersionError(900, QV_FAILURE_TEXT(" : Qv::Version::Version"));
  }
  // A table without entries chooses none, and every value reads empty.
  if (const std::optional<UINT> chosen =
          ChooseTranslation(table, tableBytes, GetUserDefaultLangID(), GetSystemDefaultLangID())) {
    // The pointer stays inside the owned block, where VerQueryValueW found the table, so it is
    // valid exactly as long as m_versionData.
    m_translation = static_cast<const BYTE*>(table) + *chosen * TranslationBytes;
  }
}

Version::~Version() = default;

Version::String Version::GetStringValue(const char* key) const {
  if (!m_versionData || m_translation == nullptr) return String();
  char subBlock[32];
  const Translation translation = ReadTranslation(m_translation);
  // With 4 hex digits per WORD the path is 16 + 8 + 1 = 25 characters plus the terminator, within
  // the 32-byte buffer; the digits are lower-case, so language 0x0409 with code page 1200 gives
  // "040904b0".
  std::snprintf(subBlock, sizeof subBlock, "\\StringFileInfo\\%04x%04x\\", translation.language, translation.codePage);
  const String path = String(subBlock) + String(key);
  void* value = nullptr;
  UINT length = 0;
  // A key that is found but has zero length reads as empty, the same as a missing key.
  if (!VerQueryValueW(m_versionData.get(), path.GetCString(), &value, &length) || length == 0) return String();
  String text;
  text.Assign(static_cast<const WCHAR*>(value), length);
  return text;
}

std::optional<UINT> Version::ChooseTranslation(const void* table, UINT tableBytes, LANGID userLanguage,
                                               LANGID systemLanguage) {
  // Bytes past the last whole 4-byte entry are ignored: 10 bytes give 2 entries.
  const UINT count = tableBytes / TranslationBytes;
  if (count == 0) return std::nullopt;
  const BYTE* const entries = static_cast<const BYTE*>(table);
  const auto firstOf = [&](WORD primaryLanguage) -> std::optional<UINT> {
    for (UINT index = 0; index < count; ++index) {
      if (PRIMARYLANGID(ReadTranslation(entries + index * TranslationBytes).language) == primaryLanguage) return index;
    }
    return std::nullopt;
  };
  // Example: the entries' primary languages are, in order, the system's and English, and the
  // user's language matches neither. The user pass finds nothing, and the system pass returns 0.
  // English is tried only after both passes fail.
  for (const WORD language : {PRIMARYLANGID(userLanguage), PRIMARYLANGID(systemLanguage), English}) {
    if (const std::optional<UINT> index = firstOf(language)) return index;
  }
  // No primary language matched, so the first entry is chosen rather than none.
  return 0;
}

}  // namespace Qv
