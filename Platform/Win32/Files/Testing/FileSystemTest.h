// Test fixture for code that touches files through the Win32 stand-in: a fresh root folder per
// test (so "C:\..." starts empty), removed at the end, and a check that every descriptor the test
// opened was closed.
#pragma once

#include "Platform/Base/Utf.h"
#include "Platform/Win32/Files/Files.h"
#include "Platform/Win32/Files/Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace Platform::Win32::Testing {

class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-root-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "cannot make a temporary root";
    root_ = pattern;
    SetFileSystemRoot(root_);
    descriptorsBefore_ = OpenDescriptorCount();
  }

  void TearDown() override {
    EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore_) << "descriptors left open";
    std::error_code ignored;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ignored);
    RemoveAll(root_);
  }

  // The host path of a Windows path; fails the test when the path cannot be mapped.
  std::string Host(std::u16string_view windowsPath) const {
    std::string host;
    EXPECT_TRUE(ToHostPath(windowsPath, host)) << Platform::ToUtf8(windowsPath);
    return host;
  }

  const std::string& Root() const { return root_; }

  // Writes a file by its Windows path straight on the host, creating its folders.
  void WriteHostFile(std::u16string_view windowsPath, std::string_view content) const {
    std::filesystem::path host = Host(windowsPath);
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << content;
  }

  std::string ReadHostFile(std::u16string_view windowsPath) const {
    std::ifstream in(Host(windowsPath), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  // Read-only files and folders made by a test must not stop the clean-up.
  static void RemoveAll(const std::filesystem::path& folder) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ignored);
    }
    std::filesystem::remove_all(folder, ignored);
  }

  std::string root_;
  size_t descriptorsBefore_ = 0;
};

}  // namespace Platform::Win32::Testing
