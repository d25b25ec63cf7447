// The string values of a module's version information ("ProductName", "CompanyName",
// "ProductVersion"), in the translation that suits the user. Made on the stack for one query.
#pragma once

#include <memory>
#include <optional>

#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Base/Types.h"
#include "Platform/Win32/Modules/Resources.h"

namespace Qv {

class Version {
 public:
  using String = StringT<WCHAR, char>;

  // Copies the version information of the module's file and chooses its translation. Raises
  // "Runtime Error" with FormatExceptionMessage of the code: 903 when the module's file name is
  // not known, 902 when the file has no version information, 901 when it cannot be read, 900 when
  // it has no translation table; "Bad Alloc" when the copy cannot be allocated.
  explicit Version(HMODULE module);
  Version(const Version&) = delete;
  Version& operator=(const Version&) = delete;
  ~Version();

  // The key's value in the chosen translation; empty when the key is absent or empty, and for
  // every key when the translation table has no entries.
  String GetStringValue(const char* key) const;
  String GetProductName() const { return GetStringValue("ProductName"); }

  // The entry (language id, code page: 4 bytes each) to read among the tableBytes / 4 of a
  // translation table, comparing primary languages: the first of the user's language, else the
  // first of the system's, else the first English one, else the first; none for an empty table.
  static std::optional<UINT> ChooseTranslation(const void* table, UINT tableBytes, LANGID userLanguage,
                                               LANGID systemLanguage);

 private:
  std::unique_ptr<BYTE[]> m_versionData;
  // The chosen entry inside the version data; null when the table has none.
  const BYTE* m_translation = nullptr;
};

}  // namespace Qv
