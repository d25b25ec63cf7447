/*
 * Tests for LBitmap against the test module's resources and a test file system. They cover the
 * cache of pictures by location: one object per picture whatever the spelling, kept while any
 * holder remains, and nothing kept for pictures that fail to load. They also cover sub-bitmaps
 * that add their offsets and share the root, reads outside the picture that come back transparent,
 * locking pixel data, filled bitmaps, and colorizer tints and fills. Every test must release all
 * its bitmaps, because TearDown checks that the cache is empty.
 */
#include "Device/QvFramework/Utilities/Graphics/Bitmap.h"

#include "Device/QvFramework/Application/InstanceHandle.h"
#include "Platform/GdiPlus/GdiPlusFlat.h"
#include "Platform/GdiPlus/Testing/PngWriter.h"
#include "Platform/Win32/Modules/Modules.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace QvTests {
namespace {

using Qv::ConstRCPtr;
using Qv::LBitmap;
using Qv::RCPtr;
using Qv::RGBAColor;
using String = Qv::StringT<WCHAR, char>;

// The resource DRIVERCOMBOBOX_PNG: 40 × 30, every fifth column half transparent.
constexpr LONG kSheetWidth = 40;
constexpr LONG kSheetHeight = 30;
// The expected packed ARGB of the resource at (x, y). Alpha is 0x80 on columns 4, 9, 14 and so on,
// and 0xFF elsewhere. Red is x × 6, green is y × 8 and blue is always 0x20. For example, (7, 3)
// gives 0xFF2A1820.
ULONG Sheet(LONG x, LONG y) {
  return ((x % 5 == 4 ? 0x80u : 0xFFu) << 24) | static_cast<ULONG>(x * 6) << 16 | static_cast<ULONG>(y * 8) << 8 | 0x20;
}

class TestColorizer : public Qv::IColorizer {
 public:
  explicit TestColorizer(const Qv::ColorFill& fill) : m_fill(fill) {}
  Qv::ColorFill GetFill() const override { return m_fill; }
  String GetFillName() const override { return u"test fill"; }

 private:
  Qv::ColorFill m_fill;
};

// Builds a colorizer from the separate fill fields; the end colour and the points keep their
// defaults unless they are given.
ConstRCPtr<Qv::IColorizer> Colorizer(LONG type, const RGBAColor& color, const RGBAColor& end = {}, float startX = 0,
                                     float startY = 0, float endX = 0, float endY = 0) {
  Qv::ColorFill fill;
  fill.colorType = type;
  fill.color = color;
  fill.endColor = end;
  fill.startX = startX;
  fill.startY = startY;
  fill.endX = endX;
  fill.endY = endY;
  return ConstRCPtr<Qv::IColorizer>(new TestColorizer(fill));
}

// Packs the read colour so it can be compared with Sheet values and GDI+ ARGB values.
ULONG Pixel(const ConstRCPtr<LBitmap>& bitmap, LONG x, LONG y) { return bitmap->GetPixel(x, y).Pack(); }

// The text of what the call raised; empty when it raised nothing.
std::string Raised(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return std::string();
}

class BitmapTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  // Gives the test executable's module as the instance handle, so "::" locations load from its
  // resources.
  void SetUp() override {
    FileSystemTest::SetUp();
    Qv::SetInstanceHandle(GetModuleHandleW(nullptr));
  }
  void TearDown() override {
    // The test body's locals are gone by now, so any count left over is a picture that the cache
    // keeps although nobody references it.
    EXPECT_EQ(LBitmap::GetCachedBitmapCount(), 0u) << "the cache keeps nothing nobody holds";
    Qv::SetInstanceHandle(nullptr);
    FileSystemTest::TearDown();
  }

  // Encodes a PNG of one colour and writes it to the test file system at the path.
  void WritePicture(std::u16string_view path, LONG width, LONG height, ULONG argb) {
    WriteHostFile(path,
                  Platform::GdiPlus::Testing::EncodeArgb(width, height, std::vector<uint32_t>(width * height, argb)));
  }
};

TEST_F(BitmapTest, OneObjectPerPictureWhateverItsSpellingWhileHeld) {
  WritePicture(u"C:\\Skins\\Panel.png", 3, 2, 0xFF102030);
  const struct {
    const char16_t* first;
    const char16_t* second;
    LONG width;
  } cases[] = {
      {u"::driverComboBox.png", u"::DRIVERCOMBOBOX.PNG", kSheetWidth},
      {u"::driverComboBox.png", u"::driver combobox.png", kSheetWidth},
      {u"C:\\Skins\\Panel.png", u"c:\\skins\\PANEL.PNG", 3},
  };
  // Both pointers die at the end of each pass, so every case starts with an empty cache and loads
  // again.
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.second).ToNarrow().GetCString());
    ConstRCPtr<LBitmap> first = LBitmap::GetCachedBitmap(c.first);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetWidth(), c.width);
    const ConstRCPtr<LBitmap> second = LBitmap::GetCachedBitmap(c.second);
    if (String(c.second) == u"::driver combobox.png") {
      EXPECT_NE(second, first) << "a space becomes '_', which names another resource";
      continue;
    }
    EXPECT_EQ(second, first);
    EXPECT_EQ(LBitmap::GetCachedBitmapCount(), 1u);
    // The second pointer still holds the picture, so releasing the first must not evict it.
    first = nullptr;
    EXPECT_EQ(LBitmap::GetCachedBitmapCount(), 1u) << "still held";
  }
}

// The skin registries are static too and may hold pictures when the program ends. A fresh process
// (the threadsafe style runs the test again in one), so that the holder below exists before the
// cache and goes after it.
TEST(BitmapCacheExitTest, APictureHeldBeyondTheCacheLetsTheProgramEndCleanly) {
  // The flag is global, so it is saved here and restored below to leave other tests on their usual
  // style.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with code 0 only if loading worked and std::exit's static destruction finished
  // normally. Code 2 marks a failed load.
  EXPECT_EXIT(
      {
        static ConstRCPtr<LBitmap> heldBeyondTheCache;
        Qv::SetInstanceHandle(GetModuleHandleW(nullptr));
        heldBeyondTheCache = LBitmap::GetCachedBitmap(u"::driverComboBox.png");
        std::exit(heldBeyondTheCache ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

// A sub-bitmap keeps its root cached. Once the last holder goes, a lookup in a different spelling
// loads a fresh picture with the same pixels.
TEST_F(BitmapTest, LeavesTheCacheWithItsLastHolderAndLoadsAnew) {
  ConstRCPtr<LBitmap> bitmap = LBitmap::GetCachedBitmap(u"::driverComboBox.png");
  ConstRCPtr<LBitmap> part = bitmap->GetSubBitmap(1, 1, 2, 2);
  bitmap = nullptr;
  EXPECT_EQ(LBitmap::GetCachedBitmapCount(), 1u) << "a sub-bitmap holds its root";
  part = nullptr;
  EXPECT_EQ(LBitmap::GetCachedBitmapCount(), 0u);
  bitmap = LBitmap::GetCachedBitmap(u"::DriverComboBox.png");
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(Pixel(bitmap, 7, 3), Sheet(7, 3));
  EXPECT_EQ(LBitmap::GetCachedBitmapCount(), 1u);
}

// Missing resources, missing files, a file that is not a picture, an empty location and a bare
// "::" must each give a null pointer and leave no cache entry.
TEST_F(BitmapTest, PicturesThatCannotBeLoadedGiveNothingAndCacheNothing) {
  WriteHostFile(u"C:\\Skins\\Text.png", "not a picture");
  const char16_t* locations[] = {
      u"::missing.png", u"::broken.png", u"C:\\Skins\\Missing.png", u"C:\\Skins\\Text.png", u"", u"::"};
  for (const char16_t* location : locations) {
    SCOPED_TRACE(String(location).ToNarrow().GetCString());
    EXPECT_FALSE(LBitmap::GetCachedBitmap(location));
    EXPECT_EQ(LBitmap::GetCachedBitmapCount(), 0u);
  }
}

TEST_F(BitmapTest, ReleasingAnotherBitmapOfTheKeyLeavesTheCachedOneCached) {
  const ConstRCPtr<LBitmap> cached = LBitmap::GetCachedBitmap(u"::driverComboBox.png");
  // A bitmap made directly under the same key that holds a reference on itself, as a registry's
  // entry would: its last outside release asks it to leave the cache.
  ConstRCPtr<LBitmap> other(new LBitmap(u"::driverComboBox.png", cached->GetKey()));
  // This second pointer keeps the object alive after other is cleared, and the const_cast is
  // needed because ConstRCPtr gives only const access.
  ConstRCPtr<LBitmap> self = other;
  const_cast<LBitmap&>(*other).AddInternalRefs(1);
  other = nullptr;
  EXPECT_EQ(LBitmap::GetCachedBitmapCount(), 1u);
  EXPECT_EQ(LBitmap::GetCachedBitmap(u"::DRIVERCOMBOBOX.PNG"), cached);
  // Drops the internal reference again, so that releasing self at scope end frees the object and
  // TearDown finds the cache empty.
  const_cast<LBitmap&>(*self).RemoveInternalRefs(1);
}

// Offsets add to the part's origin (30, 5): (2, 3) gives (32, 8). A zero or negative width or
// height gives the whole part, with its offsets ignored. Negative offsets are kept: (-40, -9)
// gives (-10, -4). The parent is always the root, never the intermediate part.
TEST_F(BitmapTest, SubBitmapsAddTheirAreasAndShareTheRootAndItsHandle) {
  const ConstRCPtr<LBitmap> root = LBitmap::GetCachedBitmap(u"::driverComboBox.png");
  const ConstRCPtr<LBitmap> part = root->GetSubBitmap(30, 5, 6, 20);
  const struct {
    LONG x, y, width, height;
    LONG areaX, areaY, areaWidth, areaHeight;
  } cases[] = {
      {0, 0, 0, 0, 30, 5, 6, 20},     {2, 3, 4, 4, 32, 8, 4, 4},   {2, 3, 0, 4, 30, 5, 6, 20},
      {-40, -9, 1, 1, -10, -4, 1, 1}, {5, 0, -1, 7, 30, 5, 6, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.width << ", " << c.height);
    const ConstRCPtr<LBitmap> cut = part->GetSubBitmap(c.x, c.y, c.width, c.height);
    EXPECT_EQ(cut->GetX(), c.areaX);
    EXPECT_EQ(cut->GetY(), c.areaY);
    EXPECT_EQ(cut->GetWidth(), c.areaWidth);
    EXPECT_EQ(cut->GetHeight(), c.areaHeight);
    EXPECT_EQ(cut->GetParent(), root);
    EXPECT_EQ(LBitmap::GetHandle(cut), LBitmap::GetHandle(root));
    EXPECT_EQ(cut->GetRootLocation(), u"::driverComboBox.png");
  }
  EXPECT_NE(LBitmap::GetHandle(root), 0);
  // A null pointer is expected to give handle 0 rather than fail.
  EXPECT_EQ(LBitmap::GetHandle(ConstRCPtr<LBitmap>()), 0);
  // Pixel (1, 2) of the cut at (2, 3) in the part at (30, 5) is sheet pixel (33, 10).
  EXPECT_EQ(Pixel(part->GetSubBitmap(2, 3, 4, 4), 1, 2), Sheet(33, 10));
  EXPECT_EQ(root->ToString(), u"::driverComboBox.png");
  EXPECT_EQ(part->GetSize().first, 6);
  EXPECT_EQ(part->GetSize().second, 20);
}

TEST_F(BitmapTest, PixelsOutsideThePictureAreTransparentAndNoReadLeavesIt) {
  const ConstRCPtr<LBitmap> root = LBitmap::GetCachedBitmap(u"::driverComboBox.png");
  // The area runs 2 pixels past the 40 × 30 picture on each axis; column 40 and row 30 onward read
  // as 0.
  const ConstRCPtr<LBitmap> corner = root->GetSubBitmap(38, 28, 4, 4);
  EXPECT_EQ(Pixel(corner, 1, 1), Sheet(39, 29));
  EXPECT_EQ(Pixel(corner, 2, 1), 0u);
  EXPECT_EQ(Pixel(root, -1, 0), 0u);
  // 2147483000 + 0x7FFFFFFF would overflow LONG; the sum must stay far outside the picture instead
  // of wrapping back into it.
  EXPECT_EQ(Pixel(root->GetSubBitmap(2147483000, 0, 9, 9), 0x7FFFFFFF, 5), 0u) << "coordinates saturate";
  const ConstRCPtr<LBitmap> copy = corner->GetWriteable();
  ASSERT_EQ(copy->GetWidth(), 4);
  for (LONG y = 0; y < 4; ++y) {
    for (LONG x = 0; x < 4; ++x) {
      EXPECT_EQ(Pixel(copy, x, y), x < 2 && y < 2 ? Sheet(38 + x, 28 + y) : 0u) << x << ", " << y;
    }
  }
  EXPECT_FALSE(copy->GetParent());
  EXPECT_TRUE(copy->GetLocation().IsEmpty());
  const ConstRCPtr<LBitmap> beyond = root->GetSubBitmap(-10, -10, 5, 5)->GetWriteable();
  EXPECT_EQ(Pixel(beyond, 4, 4), 0u) << "an area beside the picture copies as transparent";
  // The part of an area inside the picture is what its data locks.
  const RCPtr<Qv::LBitmapData> data(new Qv::LBitmapData(corner, Gdiplus::ImageLockModeRead, {}));
  EXPECT_EQ(data->GetWidth(), 2);
  EXPECT_EQ(static_cast<ULONG>(*data->GetPixelPointer(1, 1)), Sheet(39, 29));
  EXPECT_EQ(data->GetPixelPointer(2, 0), nullptr);
  EXPECT_EQ(data->GetPixelPointer(0, -1), nullptr);
}

TEST_F(BitmapTest, BitmapDataLocksTheRootsWholePictureAndAFailedLockReportsNothing) {
  // GetBitmapData on a sub-bitmap locks the root's whole 40 × 30 picture, with rows of 40 × 4 =
  // 160 bytes and no padding.
  const ConstRCPtr<LBitmap> part = LBitmap::GetCachedBitmap(u"::driverComboBox.png")->GetSubBitmap(30, 5, 6, 20);
  const RCPtr<Qv::LBitmapData> data = part->GetBitmapData();
  EXPECT_EQ(data->GetWidth(), kSheetWidth);
  EXPECT_EQ(data->GetHeight(), kSheetHeight);
  EXPECT_EQ(data->GetStride(), kSheetWidth * 4);
  EXPECT_EQ(static_cast<ULONG>(*data->GetPixelPointer(39, 29)), Sheet(39, 29));
  EXPECT_EQ(data->GetPixelPointer(40, 0), nullptr);
  // The first lock is still held by data, so this one fails. It must give an empty lock, and the
  // failure is recorded as WrongState on the shared image.
  const RCPtr<Qv::LBitmapData> again = part->GetBitmapData();
  EXPECT_EQ(again->GetWidth(), 0) << "the picture is locked already";
  EXPECT_EQ(again->GetHeight(), 0);
  EXPECT_EQ(again->GetStride(), 0);
  EXPECT_EQ(again->GetPixelPointer(0, 0), nullptr);
  EXPECT_EQ(part->GetImage()->GetLastStatus(), Gdiplus::WrongState);
  // Giving a caller's 1 × 1 buffer is expected to raise a domain error instead of giving an empty
  // lock like the call above.
  const RCPtr<Qv::LPixelBuffer<LONG>> buffer(new Qv::LPixelBuffer<LONG>(1, 1, 0, nullptr));
  EXPECT_EQ(Raised([&] {
              Qv::LBitmapData(part, Gdiplus::ImageLockModeRead, buffer);
            }).rfind("Domain Error : Qv::LBitmapData::LBitmapData : ", 0),
            0u);
}

TEST_F(BitmapTest, FilledBitmapsHaveAlignedRowsOfTheColourAndRefuseUnusableSizes) {
  const RGBAColor colour(1.0f, 0.5f, 0.25f, 0.75f);
  const ConstRCPtr<LBitmap> filled = LBitmap::CreateFilledBitmap(3, 2, colour);
  const RCPtr<Qv::LBitmapData> data = filled->GetBitmapData();
  // Three pixels of 4 bytes make 12 bytes, rounded up to a 16-byte row.
  EXPECT_EQ(data->GetStride(), 16);
  for (LONG y = 0; y < 2; ++y) {
    for (LONG x = 0; x < 3; ++x) EXPECT_EQ(static_cast<ULONG>(*data->GetPixelPointer(x, y)), colour.Pack());
  }
  const struct {
    LONG width, height;
  } refused[] = {{0, 5}, {5, 0}, {-1, 2}, {16385, 1}, {1, 16385}, {16384, 16385}, {16384, 16384 + 1}};
  for (const auto& r : refused) {
    SCOPED_TRACE(testing::Message() << r.width << " x " << r.height);
    EXPECT_EQ(Raised([&] {
                LBitmap::CreateFilledBitmap(r.width, r.height, colour);
              }).rfind("Runtime Error : Qv::LBitmap::CreateFilledBitmap : ", 0),
              0u);
  }
}

// With an image given, the fill's size arguments are ignored. Each colour byte moves toward the
// tint channel by alphaFactor, and alpha is copied unchanged.
TEST_F(BitmapTest, SolidTintMixesEachColourByteAndKeepsEachAlpha) {
  const ConstRCPtr<LBitmap> image = LBitmap::GetCachedBitmap(u"::driverComboBox.png")->GetSubBitmap(3, 2, 5, 4);
  const RGBAColor blue(0.0f, 0.0f, 1.0f, 1.0f);
  const struct {
    float alphaFactor;
    std::function<ULONG(ULONG)> expected;
  } cases[] = {
      {1.0f, [](ULONG original) { return (original & 0xFF000000) | 0x0000FF; }},
      {0.0f, [](ULONG original) { return original; }},
      // Half: each byte halfway to the channel, rounded.
      {0.5f,
       [](ULONG original) {
         // Worked for pixel (3, 2): red 18 gives 9.5 and is truncated to 9, green 16 gives 8.5 and
         // becomes 8, and blue moves halfway toward 255.
         const auto half = [](ULONG byte, ULONG to) {
           return static_cast<ULONG>((byte / 255.0f * 0.5f + 0.5f * to / 255.0f) * 255.0f + 0.5f);
         };
         return (original & 0xFF000000) | half((original >> 16) & 0xFF, 0) << 16 |
                half((original >> 8) & 0xFF, 0) << 8 | half(original & 0xFF, 255);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alphaFactor);
    const ConstRCPtr<Qv::IColorizer> colorizer = Colorizer(Qv::ColorFill::Color, blue);
    const ConstRCPtr<LBitmap> tinted = LBitmap::ApplyColorizer(colorizer, c.alphaFactor, 99, 99, image, {});
    ASSERT_EQ(tinted->GetWidth(), 5) << "the image's size, not the one given";
    EXPECT_EQ(tinted->GetColorizer(), colorizer);
    for (LONG y = 0; y < 4; ++y) {
      for (LONG x = 0; x < 5; ++x) EXPECT_EQ(Pixel(tinted, x, y), c.expected(Sheet(3 + x, 2 + y))) << x << ", " << y;
    }
  }
  // Tinting makes a new bitmap; the cached source pixels are not changed.
  EXPECT_EQ(Pixel(image, 0, 0), Sheet(3, 2)) << "the image itself stays";
}

// Each call must raise with a message that starts with its type and function. A gradient that is
// not uniform goes through CreateGradientFilledBitmap, which refuses radial gradients.
TEST_F(BitmapTest, ColorizerOperationsRaiseAsTheirTableSays) {
  const ConstRCPtr<LBitmap> image = LBitmap::GetCachedBitmap(u"::driverComboBox.png");
  const RGBAColor red(1, 0, 0, 1);
  const RGBAColor green(0, 1, 0, 1);
  const ConstRCPtr<Qv::IColorizer> solid = Colorizer(Qv::ColorFill::Color, red);
  const ConstRCPtr<Qv::IColorizer> radial = Colorizer(Qv::ColorFill::RadialGradient, red, green, 0, 0, 1, 1);
  // A bitmap built around a null image, so it has no picture to copy.
  const ConstRCPtr<LBitmap> withoutPicture(new LBitmap(RCPtr<Qv::LGdiPlusImage>()));
  const struct {
    const char* what;
    std::function<void()> call;
    const char* raised;
  } cases[] = {
      {"image and mask", [&] { LBitmap::ApplyColorizer(solid, 1, 4, 4, image, image); },
       "Domain Error : Qv::LBitmap::ApplyColorizer : "},
      {"no colorizer for an image", [&] { LBitmap::ApplyColorizer({}, 1, 4, 4, image, {}); },
       "Runtime Error : Qv::LBitmap::ApplyColorizer : "},
      {"a copy of nothing", [&] { LBitmap::ApplyColorizer(solid, 1, 4, 4, withoutPicture, {}); },
       "Runtime Error : Qv::LBitmap::ApplyColorizer : "},
      {"no colorizer to fill with", [&] { LBitmap::CreateColorizedBitmap({}, 1, 4, 4); },
       "Runtime Error : Qv::LBitmap::CreateColorizedBitmap : "},
      {"no size", [&] { LBitmap::CreateColorizedBitmap(solid, 1, 0, 4); },
       "Runtime Error : Qv::LBitmap::CreateColorizedBitmap : "},
      {"a radial gradient", [&] { LBitmap::CreateColorizedBitmap(radial, 1, 4, 4); },
       "Domain Error : Qv::LBitmap::CreateGradientFilledBitmap : "},
      {"a copy of no picture", [&] { withoutPicture->GetWriteable(); }, "Runtime Error : Qv::LBitmap::GetWriteable : "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string raised = Raised(c.call);
    EXPECT_EQ(raised.rfind(c.raised, 0), 0u) << raised;
  }
}

// With neither image nor mask, ApplyColorizer fills a new 6 × 4 bitmap by the colorizer and names
// it after the fill. A gradient between equal colours, even a radial one, must fill like a solid
// colour. Half alpha rounds up: 0.5 × 255 = 127.5 gives 0x80.
TEST_F(BitmapTest, FillsFollowTheColorizer) {
  const RGBAColor red(1, 0, 0, 1);
  const RGBAColor blue(0, 0, 1, 0.5f);
  const struct {
    const char* what;
    ConstRCPtr<Qv::IColorizer> colorizer;
    float alphaFactor;
    ULONG corner;
  } cases[] = {
      {"solid", Colorizer(Qv::ColorFill::Color, red), 1, 0xFFFF0000},
      {"solid at half alpha", Colorizer(Qv::ColorFill::Color, red), 0.5f, 0x80FF0000},
      {"radial of one colour", Colorizer(Qv::ColorFill::RadialGradient, red, red, 0, 0, 1, 1), 1, 0xFFFF0000},
      {"linear of one colour", Colorizer(Qv::ColorFill::LinearGradient, blue, blue, 0, 0, 1, 1), 1, 0x800000FF},
      {"points beyond any size", Colorizer(Qv::ColorFill::LinearGradient, red, blue, -1e30f, 0, 3e38f, 1), 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ConstRCPtr<LBitmap> filled = LBitmap::ApplyColorizer(c.colorizer, c.alphaFactor, 6, 4, {}, {});
    ASSERT_EQ(filled->GetWidth(), 6);
    EXPECT_EQ(filled->GetColorizer(), c.colorizer);
    EXPECT_EQ(filled->ToString(), u"test fill");
    // The last case only checks that extreme points still give a bitmap of the right size; its
    // pixels are not checked.
    if (c.corner != 0) {
      EXPECT_EQ(Pixel(filled, 0, 0), c.corner);
      EXPECT_EQ(Pixel(filled, 5, 3), c.corner);
    }
  }
}

// The fill's points are fractions of the size: (1, 0.5) on 100 × 10 gives the pixel point (100,
// 5). Every pixel must match a brush drawn directly with tile wrapping over a clear in the start
// colour.
TEST_F(BitmapTest, LinearGradientFillsWithThePointsTimesTheSize) {
  const RGBAColor start(1, 0, 0, 1);
  const RGBAColor end(0, 0, 1, 1);
  const ConstRCPtr<LBitmap> filled = LBitmap::CreateColorizedBitmap(
      Colorizer(Qv::ColorFill::LinearGradient, start, end, 0, 0, 1, 0.5f), 1.0f, 100, 10);
  // The same brush from (0, 0) to (100, 5) over the start colour, drawn directly.
  GpBitmap* expected = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromScan0(100, 10, 0, Gdiplus::PixelFormat32bppARGB, nullptr, &expected), Gdiplus::Ok);
  GpGraphics* graphics = nullptr;
  GdipGetImageGraphicsContext(reinterpret_cast<GpImage*>(expected), &graphics);
  GdipGraphicsClear(graphics, start.Pack());
  const GpPoint from{0, 0};
  const GpPoint to{100, 5};
  GpLineGradient* brush = nullptr;
  GdipCreateLineBrushI(&from, &to, start.Pack(), end.Pack(), Gdiplus::WrapModeTile, &brush);
  GdipFillRectangleI(graphics, reinterpret_cast<GpBrush*>(brush), 0, 0, 100, 10);
  GdipDeleteBrush(reinterpret_cast<GpBrush*>(brush));
  GdipDeleteGraphics(graphics);
  for (LONG y = 0; y < 10; ++y) {
    for (LONG x = 0; x < 100; ++x) {
      Gdiplus::ARGB want = 0;
      GdipBitmapGetPixel(expected, x, y, &want);
      ASSERT_EQ(Pixel(filled, x, y), want) << x << ", " << y;
    }
  }
  GdipDisposeImage(reinterpret_cast<GpImage*>(expected));
  EXPECT_EQ(Pixel(filled, 0, 0), 0xFFFF0000u);
}

// Where the gradient is transparent the image shows through, and toward the end it covers the
// image almost fully in blue.
TEST_F(BitmapTest, GradientTintDrawsOverTheImageWhereTheGradientShows) {
  // From transparent green to opaque blue: the left edge keeps the red image, the right turns blue.
  const ConstRCPtr<LBitmap> image = LBitmap::CreateFilledBitmap(20, 2, RGBAColor(1, 0, 0, 1));
  const ConstRCPtr<LBitmap> tinted = LBitmap::ApplyColorizer(
      Colorizer(Qv::ColorFill::LinearGradient, RGBAColor(0, 1, 0, 0), RGBAColor(0, 0, 1, 1), 0, 0, 1, 0), 1.0f, 0, 0,
      image, {});
  EXPECT_EQ(Pixel(tinted, 0, 0), 0xFFFF0000u);
  const ULONG right = Pixel(tinted, 19, 1);
  EXPECT_GT(right & 0xFF, 0xE0u) << std::hex << right;
  EXPECT_LT((right >> 16) & 0xFF, 0x20u) << std::hex << right;
  EXPECT_EQ(right >> 24, 0xFFu);
}

}  // namespace
}  // namespace QvTests
