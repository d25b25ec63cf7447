// The program's own version resource, made by kestrel_version_block from
// Resources/TwoTranslations.version and compiled in by kestrel_add_resources.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Platform/Win32/Modules/Modules.h"
#include "Platform/Win32/Modules/VersionInfo.h"

namespace {

// Works like a lookup that returns text, but a failed query gives the marker "<absent>", so
// expected absences fit in the same table as values.
std::u16string Value(const std::vector<BYTE>& block, const char16_t* path) {
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), path, &value, &length)) return u"<absent>";
  std::u16string text(length, u'\0');
  std::memcpy(text.data(), value, length * sizeof(char16_t));
  return text.substr(0, text.find(u'\0'));
}

TEST(VersionResource, TheBuildStepCompilesTheDescriptionIntoTheProgram) {
  WCHAR path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
  // The size is asked first and exactly that many bytes are then copied.
  const DWORD size = GetFileVersionInfoSizeW(path, nullptr);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block.data()));

  void* translations = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &translations, &length));
  // The translation list is compared as raw bytes, four per translation, in the order of the
  // description.
  const std::vector<BYTE> expected = {0x07, 0x04, 0xB0, 0x04, 0x09, 0x04, 0xB0, 0x04};
  EXPECT_EQ(std::vector<BYTE>(static_cast<BYTE*>(translations), static_cast<BYTE*>(translations) + length), expected);

  // Each translation answers only its own keys, so a key set under one translation is absent under
  // the other.
  const struct {
    const char16_t* path;
    std::u16string expected;
  } cases[] = {
      {u"\\StringFileInfo\\040704b0\\CompanyName", u"Orvanta"},
      {u"\\StringFileInfo\\040704b0\\ProductName", u"Kestrel Kontrollfeld"},
      {u"\\StringFileInfo\\040704b0\\ProductVersion", u"1.2.3"},
      {u"\\StringFileInfo\\040904b0\\ProductName", u"Kestrel Control Panel"},
      {u"\\StringFileInfo\\040904b0\\ProductVersion", u"<absent>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Value(block, c.path), c.expected);
  }
}

}  // namespace
