// Fixture for the tests of visual parts and their descriptors: a root of its own holding a picture
// sheet and a mask, and checks that every descriptor left the registry and every picture the
// named-bitmap cache.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/VisualPartDescriptor.h"
#include "Platform/GdiPlus/Testing/PngWriter.h"
#include "Platform/Win32/Testing/FileSystemTest.h"

#include <gtest/gtest.h>

#include <vector>

namespace QvTests {

class VisualPartTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  static constexpr LONG kSheetWidth = 40;
  static constexpr LONG kSheetHeight = 30;
  static constexpr const char16_t* kSheet = u"C:\\Skins\\Sheet.png";
  // 4 × 4: the left half opaque black, the right half transparent.
  static constexpr const char16_t* kMask = u"C:\\Skins\\Mask.png";

  // Opaque, but every fifth column (4, 9, ...) fully transparent.
  static ULONG Sheet(LONG x, LONG y) {
    return (x % 5 == 4 ? 0u : 0xFF000000u) | static_cast<ULONG>(x * 6) << 16 | static_cast<ULONG>(y * 8) << 8 | 0x20;
  }

  void SetUp() override {
    FileSystemTest::SetUp();
    std::vector<uint32_t> sheet;
    for (LONG y = 0; y < kSheetHeight; ++y) {
      for (LONG x = 0; x < kSheetWidth; ++x) sheet.push_back(Sheet(x, y));
    }
    WriteHostFile(kSheet, Platform::GdiPlus::Testing::EncodeArgb(kSheetWidth, kSheetHeight, sheet));
    std::vector<uint32_t> mask;
    for (LONG i = 0; i < 16; ++i) mask.push_back(i % 4 < 2 ? 0xFF000000u : 0u);
    WriteHostFile(kMask, Platform::GdiPlus::Testing::EncodeArgb(4, 4, mask));
  }

  void TearDown() override {
    EXPECT_EQ(Qv::LVisualPartDescriptor::GetRegistry().GetCount(), 0u) << "descriptors left registered";
    EXPECT_EQ(Qv::LColorizer::GetRegistry().GetCount(), 0u) << "colorizers left registered";
    EXPECT_EQ(Qv::LBitmap::GetCachedBitmapCount(), 0u) << "pictures left cached";
    FileSystemTest::TearDown();
  }

  static Qv::ImageFileSpec Image(const char16_t* file, LONG x, LONG y, LONG width, LONG height) {
    return Qv::ImageFileSpec{file, x, y, width, height};
  }
};

}  // namespace QvTests
