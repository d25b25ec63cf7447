/*
 * Tests the display device context and EnumFontFamiliesExW over a fonts folder that
 * SetFontsFolderOverride can redirect to a fixture directory. Enumerate passes a Walk through the
 * LPARAM, and the Record callback appends each reported face to it or ends the walk early. SetUp
 * opens a display context and creates the fixture folder. TearDown clears the override before
 * deleting the context, so later tests see the installed fonts again.
 */
#include "Platform/Win32/Windows/Gdi.h"

#include "Platform/Win32/Files/Testing/FileSystemTest.h"
#include "Platform/Win32/Process/Error.h"
#include "Platform/Win32/Windows/Testing/FontFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using Platform::Win32::Testing::FileSystemTest;

// The three vectors grow together, one entry per reported face. A stopAfter of -1 never ends the
// walk, because the count after a push is at least 1.
struct Walk {
  std::vector<std::u16string> fullNames;
  std::vector<std::u16string> families;
  std::vector<LONG> weights;
  int stopAfter = -1;
};

// The LOGFONTW is read as an ENUMLOGFONTEXW to reach elfFullName. Returning 0 once stopAfter faces
// are recorded ends the enumeration, and EnumFontFamiliesExW then returns 0.
int Record(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD type, LPARAM data) {
  EXPECT_NE(metrics, nullptr);
  EXPECT_EQ(type, TRUETYPE_FONTTYPE);
  Walk& walk = *reinterpret_cast<Walk*>(data);
  const auto* record = reinterpret_cast<const ENUMLOGFONTEXW*>(font);
  walk.fullNames.push_back(record->elfFullName);
  walk.families.push_back(font->lfFaceName);
  walk.weights.push_back(font->lfWeight);
  return static_cast<int>(walk.fullNames.size()) == walk.stopAfter ? 0 : 1;
}

class GdiFontsTest : public FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    dc_ = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(dc_, nullptr);
    fixture_ = Root() + "/fixture-fonts";
    std::filesystem::create_directories(fixture_);
  }

  void TearDown() override {
    Platform::Win32::SetFontsFolderOverride({});
    EXPECT_TRUE(DeleteDC(dc_));
    FileSystemTest::TearDown();
  }

  int Enumerate(Walk& walk, const char16_t* face = u"") {
    LOGFONTW font = {};
    // The copy includes the terminator, so an empty face asks for every family. The face must fit
    // lfFaceName's 32 units.
    std::char_traits<char16_t>::copy(font.lfFaceName, face, std::char_traits<char16_t>::length(face) + 1);
    return EnumFontFamiliesExW(dc_, &font, Record, reinterpret_cast<LPARAM>(&walk), 0);
  }

  HDC dc_ = nullptr;
  std::string fixture_;
};

// The display context is not released by ReleaseDC and is matched without regard to case. It can
// be deleted once only. Other driver names and a null driver are refused. The screen context from
// GetDC works the other way round: DeleteDC refuses it and ReleaseDC frees it.
TEST_F(GdiFontsTest, TheDisplayContextIsClosedByDeleteDCOnly) {
  EXPECT_EQ(GetDeviceCaps(dc_, LOGPIXELSY), 96);
  EXPECT_EQ(ReleaseDC(nullptr, dc_), 0);
  const HDC other = CreateDCW(u"display", nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(DeleteDC(other));
  EXPECT_FALSE(DeleteDC(other));
  EXPECT_EQ(CreateDCW(u"WINSPOOL", nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(CreateDCW(nullptr, nullptr, nullptr, nullptr), nullptr);
  const HDC screen = GetDC(nullptr);
  EXPECT_FALSE(DeleteDC(screen));
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
}

TEST_F(GdiFontsTest, EachReadableFaceOfTheFolderIsReportedWithItsFullName) {
  using namespace Platform::Win32::Testing;
  // The broken font and the directory named like a font are skipped without failing the walk. The
  // expected order follows the file names. The Nunito file keeps Liberation Sans as its family but
  // reports the full name written into it.
  ASSERT_TRUE(WriteFontWithFullName(kLiberationSansRegular, fixture_ + "/b-nunito.ttf", "Nunito Regular"));
  WriteBrokenFont(fixture_ + "/a-broken.ttf");
  std::filesystem::copy_file(kDejaVuSans, fixture_ + "/c-dejavu.ttf");
  std::filesystem::create_directories(fixture_ + "/d-folder.ttf");
  Platform::Win32::SetFontsFolderOverride(fixture_);
  Walk walk;
  EXPECT_EQ(Enumerate(walk), 1);
  EXPECT_EQ(walk.fullNames, (std::vector<std::u16string>{u"Nunito Regular", u"DejaVu Sans"}));
  EXPECT_EQ(walk.families, (std::vector<std::u16string>{u"Liberation Sans", u"DejaVu Sans"}));
  EXPECT_EQ(walk.weights, (std::vector<LONG>{FW_NORMAL, FW_NORMAL}));

  Walk filtered;
  // Filtering is case-insensitive: lowercase "dejavu sans" still matches DejaVu Sans.
  EXPECT_EQ(Enumerate(filtered, u"dejavu sans"), 1);
  EXPECT_EQ(filtered.fullNames, (std::vector<std::u16string>{u"DejaVu Sans"}));

  Walk stopped;
  stopped.stopAfter = 1;
  // After one face the callback returns 0, so the walk stops and its result is 0.
  EXPECT_EQ(Enumerate(stopped), 0);
  EXPECT_EQ(stopped.fullNames.size(), 1u);
}

TEST_F(GdiFontsTest, AnEmptyFolderReportsNothing) {
  Platform::Win32::SetFontsFolderOverride(fixture_);
  Walk walk;
  EXPECT_EQ(Enumerate(walk), 1);
  EXPECT_TRUE(walk.fullNames.empty());
  // An unknown context handle returns 0 without reaching the callback.
  EXPECT_EQ(EnumFontFamiliesExW(reinterpret_cast<HDC>(0x5), nullptr, Record, 0, 0), 0);
}

// Without an override, the installed folder is read, and a family's bold face is reported under
// its own full name and weight.
TEST_F(GdiFontsTest, TheFontsFolderHoldsTheInstalledFaces) {
  Walk walk;
  EXPECT_EQ(Enumerate(walk, u"DejaVu Sans"), 1);
  EXPECT_NE(std::find(walk.fullNames.begin(), walk.fullNames.end(), u"DejaVu Sans Bold"), walk.fullNames.end());
  EXPECT_NE(std::find(walk.weights.begin(), walk.weights.end(), FW_BOLD), walk.weights.end());
}

}  // namespace
