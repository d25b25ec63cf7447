// A fresh Windows root per test in which the skin tree's files are placed, and word lists built
// from literals.
#pragma once

#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"
#include "Device/QvFramework/Utilities/Storage/Testing/StringTestSupport.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace QvTests {

using WideStringArray = Qv::StringArrayT<WCHAR, char>;

inline WideStringArray Words(std::initializer_list<std::u16string_view> words) {
  WideStringArray array;
  for (std::u16string_view word : words) array.Add(WideString(std::u16string(word).c_str()));
  return array;
}

inline std::vector<std::u16string> Units(const WideStringArray& array) {
  std::vector<std::u16string> units;
  for (ULONG index = 0; index < array.GetCount(); ++index) units.emplace_back(array.GetAt(index).GetCString());
  return units;
}

class SkinTreeTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  // An empty file at the Windows path, its folders made.
  void Place(std::u16string_view windowsPath) const { WriteHostFile(windowsPath, ""); }
  void MakeFolder(std::u16string_view windowsPath) const { std::filesystem::create_directories(Host(windowsPath)); }
};

}  // namespace QvTests
