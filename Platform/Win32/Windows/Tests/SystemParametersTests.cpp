/*
 * Tests SystemParametersInfoW for the icon title font and work area actions, and for calls it must
 * refuse. The font must be a nine-point face that font enumeration can find, and the work area
 * must follow the headless screen. The tests run under FileSystemTest.
 */
#include "Platform/Win32/Windows/SystemParameters.h"

#include "Platform/Base/Utf.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"
#include "Platform/Win32/Windows/Screens.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace SystemParametersTests {
namespace {

// Counts each face reported into the int passed through LPARAM; returning 1 continues the
// enumeration.
int CountFace(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM data) {
  ++*reinterpret_cast<int*>(data);
  return 1;
}

class SystemParametersTest : public Platform::Win32::Testing::FileSystemTest {};

TEST_F(SystemParametersTest, TheIconTitleFontIsFontconfigsSansAtNinePoints) {
  LOGFONTW font{};
  // Set beforehand so that a field left unwritten would show.
  font.lfItalic = 1;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof font, &font, 0));
  // lfHeight is in pixels at 96 DPI and may be negative; for example, 12 pixels times 72 / 96
  // gives 9 points.
  EXPECT_EQ(std::abs(font.lfHeight) * 72 / 96, 9) << font.lfHeight;
  EXPECT_EQ(font.lfWeight, FW_NORMAL);
  EXPECT_EQ(font.lfItalic, 0) << "the whole record is written";
  const std::u16string face = font.lfFaceName;
  ASSERT_FALSE(face.empty());
  EXPECT_LT(face.size(), static_cast<size_t>(LF_FACESIZE));
  // A face the fonts folder holds, so that the programs draw in it and not in a stand-in.
  const HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  int faces = 0;
  // Enumerating with the returned record finds at least one face only if that face is installed.
  EnumFontFamiliesExW(dc, &font, CountFace, reinterpret_cast<LPARAM>(&faces), 0);
  DeleteDC(dc);
  EXPECT_GT(faces, 0) << Platform::ToUtf8(face);
}

TEST_F(SystemParametersTest, OtherActionsAndNoRecordAreRefused) {
  LOGFONTW font{};
  // A null record is refused even for an action that is otherwise answered.
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof font, nullptr, 0));
  EXPECT_FALSE(SystemParametersInfoW(0x002F, 0, &font, 0)) << "parameters are not set";
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETWORKAREA, 0, nullptr, 0));
}

TEST_F(SystemParametersTest, TheWorkAreaIsThePrimaryMonitors) {
  Platform::Win32::SetHeadlessScreen(1600, 900, RECT{0, 30, 1600, 860}, 96);
  RECT work{};
  // The work area is read before the reset restores the default screen.
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  Platform::Win32::ResetHeadlessScreen();
  EXPECT_EQ(work.left, 0);
  EXPECT_EQ(work.top, 30);
  EXPECT_EQ(work.right, 1600);
  EXPECT_EQ(work.bottom, 860);
}

}  // namespace
}  // namespace SystemParametersTests
