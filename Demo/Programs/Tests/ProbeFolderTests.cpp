/*
 * Tests MakeProbeFolder inside a fresh mkdtemp folder for each test, removed afterwards. No
 * argument or an empty one gives an empty prefix, a given folder is made with its parents and gets
 * a trailing slash, and a file in the way makes it fail.
 */
#include "Demo/Programs/ProbeFolder.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

class ProbeFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ProbeFolderTest.XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the made folder's name.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(scratch_); }

  static bool MakeFolder(const std::filesystem::path& folder, std::string& prefix) {
    std::string program = "SkinProbe";
    std::string argument = folder.string();
    // argv is built from writable strings because MakeProbeFolder takes char**.
    char* argv[] = {program.data(), argument.data(), nullptr};
    return Demo::MakeProbeFolder(2, argv, prefix);
  }

  std::filesystem::path scratch_;
};

TEST_F(ProbeFolderTest, WithoutAFolderThePicturesGoToTheCurrentOne) {
  std::string program = "SkinProbe";
  std::string empty;
  char* argv[] = {program.data(), empty.data(), nullptr};
  std::string prefix = "stale";
  EXPECT_TRUE(Demo::MakeProbeFolder(1, argv, prefix));
  EXPECT_EQ(prefix, "");
  // Not the file system's root.
  EXPECT_TRUE(Demo::MakeProbeFolder(2, argv, prefix));
  EXPECT_EQ(prefix, "");
}

TEST_F(ProbeFolderTest, AFolderGivenIsMadeWithItsParentsWhenMissing) {
  for (const char* folder : {"present", "missing", "missing/deeper/still"}) {
    SCOPED_TRACE(folder);
    // This runs on each pass, so "present" exists before it is asked for; on the last pass
    // "missing" exists but its deeper parts do not.
    std::filesystem::create_directories(scratch_ / "present");
    std::string prefix;
    EXPECT_TRUE(MakeFolder(scratch_ / folder, prefix));
    EXPECT_EQ(prefix, (scratch_ / folder).string() + "/");
    EXPECT_TRUE(std::filesystem::is_directory(scratch_ / folder));
  }
}

TEST_F(ProbeFolderTest, AFileInTheFoldersPlaceFailsTheProbe) {
  std::ofstream(scratch_ / "taken") << "a file";
  std::string prefix;
  // Creation fails because "taken" is a regular file and cannot hold a folder.
  EXPECT_FALSE(MakeFolder(scratch_ / "taken" / "pictures", prefix));
}

}  // namespace
