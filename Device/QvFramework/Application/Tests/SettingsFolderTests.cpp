/*
 * These tests check the settings folder in two ways. For each of the two known ids, it lies under
 * its system folder, ends in a company folder with slashes and colons made into underscores and a
 * fixed final folder, exists as a directory, and is the same on repeated calls. Any other id gives
 * an empty path.
 */
#include "Device/QvFramework/Application/SettingsFolder.h"

#include "Platform/Base/Utf.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using String = Qv::StringT<WCHAR, char>;

class SettingsFolderTest : public Platform::Win32::Testing::FileSystemTest {};

TEST_F(SettingsFolderTest, EachIdGetsItsKnownFolderCompanyAndDriverFolder) {
  const struct {
    int id;
    std::string prefix;
  } cases[] = {
      {Qv::ApplicationSettingsFolder, "C:\\ProgramData\\"},
      {Qv::UserSettingsFolder, "C:\\Users\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The expected suffix shows the slash and colon of the name argument replaced by underscores,
    // and the spaces kept.
    const String folder = Qv::GetSettingsFolder(c.id, u"Orvanta Audio/Labs: Inc.");
    const std::string text = Platform::ToUtf8(folder.GetCString());
    EXPECT_EQ(text.rfind(c.prefix, 0), 0u) << text;
    EXPECT_TRUE(text.ends_with("\\Orvanta Audio_Labs_ Inc.\\{56741447-a527-415f-bdb6-8538c7e05d71}")) << text;
    EXPECT_TRUE(std::filesystem::is_directory(Host(folder.GetCString()))) << "created on the way";
    // The second call must return the folder that the first call created and returned.
    EXPECT_EQ(Qv::GetSettingsFolder(c.id, u"Orvanta Audio/Labs: Inc."), folder) << "the same on every call";
  }
}

TEST_F(SettingsFolderTest, OtherIdsHaveNoSettingsFolder) {
  // Zero, one, four and a negative id all fall outside the two known ids.
  for (int id : {0, 1, 4, -1}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(Qv::GetSettingsFolder(id, u"Orvanta").IsEmpty());
  }
}

}  // namespace
