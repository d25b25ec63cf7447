/*
 * Tests resource lookup through FindResourceW, SizeofResource, LoadResource and LockResource. The
 * lookups run over the table the build step compiles into the program and over tables registered
 * at run time. Each lookup is made with both a null module and the program's own handle. A failure
 * is reported as text carrying GetLastError's number, so each case compares a single string.
 */
#include "Platform/Win32/Modules/Resources.h"

#include "Platform/Base/Utf.h"
#include "Platform/Win32/Modules/Testing/OtherModule.h"
#include "Platform/Win32/Objects/Handles.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

// What a lookup finds: the data as text, or "<error n>".
std::string Load(HMODULE module, LPCWSTR name, LPCWSTR type) {
  HRSRC resource = FindResourceW(module, name, type);
  // The error number tells the kinds of failure apart: an unknown name, an unknown type, or a
  // module with no table.
  if (resource == nullptr) return "<error " + std::to_string(GetLastError()) + ">";
  const DWORD size = SizeofResource(module, resource);
  const auto* data = static_cast<const char*>(LockResource(LoadResource(module, resource)));
  if (data == nullptr) return "<no data>";
  // Built from the size rather than read up to a zero byte, because the data may hold zero bytes.
  return std::string(data, size);
}

// Holds every byte value from 0 to 255 once, so a lookup that drops, cuts at or alters any byte
// fails the comparison.
std::string AllBytes() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  return bytes;
}

TEST(Resources, TheBuildStepCompilesFilesIntoTheProgram) {
  // Names and types match regardless of case. "#7" and "#10" are the text forms of integer ids and
  // reach the same entry as id 7 of RT_RCDATA. "7" without the sign is a plain name and finds
  // nothing, as does an id above 65535.
  const struct {
    LPCWSTR name;
    LPCWSTR type;
    std::string expected;
  } cases[] = {
      {u"APPLICATION_DSC", u"QvJSON", "Kestrel resource\n"},
      {u"application_dsc", u"QVJSON", "Kestrel resource\n"},
      {u"Lower_Name.PNG", u"GDIPLUS", AllBytes()},
      {MAKEINTRESOURCEW(7), RT_RCDATA, AllBytes()},
      {u"#7", u"#10", AllBytes()},
      {u"EMPTY", u"QvJSON", ""},
      {u"MISSING", u"QvJSON", "<error 1814>"},
      {u"7", RT_RCDATA, "<error 1814>"},
      {MAKEINTRESOURCEW(8), RT_RCDATA, "<error 1814>"},
      {u"APPLICATION_DSC", u"QvXML", "<error 1813>"},
      {u"#70000", RT_RCDATA, "<error 1814>"},
  };
  // A null module and the program's handle must find the same entries.
  for (HMODULE module : {static_cast<HMODULE>(nullptr), GetModuleHandleW(nullptr)}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(IS_INTRESOURCE(c.name) ? std::to_string(reinterpret_cast<ULONG_PTR>(c.name))
                                          : Platform::ToUtf8(c.name));
      EXPECT_EQ(Load(module, c.name, c.type), c.expected);
    }
  }
}

TEST(Resources, TheProgramHandleIsTheBaseOfTheProgram) {
  Dl_info info;
  // dladdr yields the load base of the image holding AllBytes, which is the test program itself.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&AllBytes), &info), 0);
  EXPECT_EQ(GetModuleHandleW(nullptr), static_cast<HMODULE>(info.dli_fbase));
  EXPECT_EQ(GetModuleHandleW(u"Other.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(Resources, AModuleWithoutATableHasNoResources) {
  HMODULE other = Platform::Win32::Testing::OtherModule();
  ASSERT_NE(other, nullptr);
  ASSERT_NE(other, GetModuleHandleW(nullptr));
  EXPECT_EQ(Load(other, u"APPLICATION_DSC", u"QvJSON"), "<error 1812>");
}

TEST(Resources, NullResourcesHaveNoSizeAndNoData) {
  EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
  EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
  EXPECT_EQ(LockResource(nullptr), nullptr);
}

TEST(Resources, ATableIsFoundFromRegistrationToUnregistration) {
  static const WCHAR type[] = u"EXTRA";
  static const WCHAR name[] = u"ONE";
  static const BYTE data[] = {'x', 'y'};
  static const Platform::Win32::ResourceEntry entries[] = {{type, 0, name, 0, data, sizeof data}};
  Platform::Win32::RegisterResources(entries, entries, 1);
  // Lookups of the registered entry also ignore case.
  EXPECT_EQ(Load(nullptr, u"one", u"extra"), "xy");
  EXPECT_EQ(Load(nullptr, u"APPLICATION_DSC", u"QvJSON"), "Kestrel resource\n") << "the generated table stays";
  Platform::Win32::UnregisterResources(entries);
  // After unregistration the type itself is unknown, so the error is the one for a missing type.
  EXPECT_EQ(Load(nullptr, u"ONE", u"EXTRA"), "<error 1813>");
  EXPECT_EQ(Load(nullptr, u"APPLICATION_DSC", u"QvJSON"), "Kestrel resource\n");
}

}  // namespace
