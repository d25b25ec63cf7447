/*
 * Covers the font side of the application: RGBAColor packing with rounding and clamping, and the
 * process-wide font registry that hands out one LFont per face, size and style, with ids counting
 * its entries. It also covers font metrics measured through the application's measurement
 * renderer, the lookup of font families in an overridden fonts folder, and the test application's
 * system font, renderer type and millisecond clock. FontTest installs a recording renderer as the
 * measurement renderer, so metrics come from its fixed ascent and descent, and its call count
 * shows how often measurement ran.
 */
#include "Device/QvFramework/Application/Color.h"
#include "Device/QvFramework/Application/Font.h"
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/Renderer/RecordingRenderer.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Platform/Base/Clock.h"
#include "Platform/Win32/Windows/Gdi.h"
#include "Platform/Win32/Windows/Testing/FontFixture.h"
#include "Platform/Win32/Objects/Time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <thread>
#include <vector>

namespace QvTests {
namespace {

TEST(RGBAColor, UnpacksArgbAndPacksBackWithRoundingAndClamping) {
  const Qv::RGBAColor color(0x80FF4001u);
  EXPECT_FLOAT_EQ(color.alpha, 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(color.red, 1.0f);
  EXPECT_FLOAT_EQ(color.green, 64.0f / 255.0f);
  EXPECT_FLOAT_EQ(color.blue, 1.0f / 255.0f);
  for (ULONG v = 0; v < 256; ++v) {
    SCOPED_TRACE(v);
    // Each channel is a different function of v, so every byte value goes through every channel.
    const ULONG argb = v << 24 | (255 - v) << 16 | v << 8 | (v ^ 0x5A);
    EXPECT_EQ(Qv::RGBAColor(argb).Pack(), argb);
  }
  const float NaN = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float channel;
    ULONG packed;
  } cases[] = {{1.5f, 255}, {-0.2f, 0}, {NaN, 0}, {0.5f, 128}, {0.499f / 255.0f, 0}, {INFINITY, 255}};
  // Red and alpha both take the channel, so the packed byte shows in bits 24 and 16. Values clamp
  // to 0 to 255 and NaN packs to 0, while rounding sends 0.5 (127.5) up to 128 but 0.499/255 down
  // to 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel);
    EXPECT_EQ(Qv::RGBAColor(c.channel, 0, 0, c.channel).Pack(), c.packed << 24 | c.packed << 16);
  }
}

class FontTest : public testing::Test {
 protected:
  // The fixture keeps its own reference to the renderer it installs, so it can read back call
  // counts and set results.
  FontTest() : renderer(new Qv::LRecordingRenderer()) { app.SetMeasurementRenderer(Qv::RCPtr<Qv::LMeasurementRenderer>(renderer.Get())); }

  Qv::LTestApplication app;
  Qv::RCPtr<Qv::LRecordingRenderer> renderer;
};

TEST_F(FontTest, FindOrCreateRegistersOneFontPerFaceSizeAndStyle) {
  const Qv::ConstRCPtr<Qv::LFont> a = Qv::LFont::FindOrCreate(u"Registered A", 9.0f, 0);
  const Qv::ConstRCPtr<Qv::LFont> b = Qv::LFont::FindOrCreate(u"Registered A", 9.0f, Qv::LFont::Bold);
  const Qv::ConstRCPtr<Qv::LFont> c = Qv::LFont::FindOrCreate(u"Registered A", 10.0f, 0);
  EXPECT_GE(a->GetUniqueID(), 1);
  // Fonts made one after another get consecutive ids, and the Bold variant is a separate font from
  // the plain one.
  EXPECT_EQ(b->GetUniqueID(), a->GetUniqueID() + 1);
  EXPECT_EQ(c->GetUniqueID(), a->GetUniqueID() + 2);
  // Asking again for the same face, size and style returns the existing font.
  EXPECT_EQ(Qv::LFont::FindOrCreate(u"Registered A", 9.0f, 0), a);
  EXPECT_EQ(b->GetStyle(), 1);
}

TEST_F(FontTest, MetricsAreMeasuredOnceAndAgainAfterAFailure) {
  const Qv::ConstRCPtr<Qv::LFont> font = Qv::LFont::FindOrCreate(u"Measured", 12.0f, 0);
  app.SetMeasurementRenderer(nullptr);
  // With no measurement renderer, measuring fails with -1 and the cached metric stays 0.
  EXPECT_EQ(font->MeasureMetrics(), -1);
  EXPECT_EQ(font->GetCachedMetric(), 0);
  app.SetMeasurementRenderer(Qv::RCPtr<Qv::LMeasurementRenderer>(renderer.Get()));
  renderer->SetFontMetricsResult(E_FAIL);
  // A failing renderer call also gives -1 and is counted; nothing is cached, so a later read
  // measures again.
  EXPECT_EQ(font->MeasureMetrics(), -1);
  EXPECT_EQ(renderer->GetFontMetricsCount(), 1u);
  renderer->SetFontMetricsResult(0);
  // A successful measurement stores the top as minus the ascent and the bottom as the descent, and
  // the line height is their sum.
  EXPECT_EQ(font->GetCachedMetric(), -Qv::LRecordingRenderer::Ascent);
  EXPECT_EQ(font->GetCachedBottomMetric(), Qv::LRecordingRenderer::Descent);
  EXPECT_EQ(font->MeasureMetrics(), Qv::LRecordingRenderer::Ascent + Qv::LRecordingRenderer::Descent);
  EXPECT_EQ(font->GetCachedLineHeight(), Qv::LRecordingRenderer::Ascent + Qv::LRecordingRenderer::Descent);
  // Only one renderer call follows the failure, so the later reads use the cached values.
  EXPECT_EQ(renderer->GetFontMetricsCount(), 2u);
}

TEST_F(FontTest, OneFontPerFaceInAnyCaseSizeAndStyleWithIdsCountingTheRegistry) {
  const Qv::ConstRCPtr<Qv::LFont> font = Qv::LFont::FindOrCreate(u"DejaVu Sans", 12.0f, 0);
  const Qv::LFont::Registry& registry = Qv::LFont::GetRegistry();
  // Face names match in any letter case.
  for (const char16_t* face : {u"DejaVu Sans", u"dejavu sans", u"DEJAVU SANS"}) {
    EXPECT_EQ(Qv::LFont::FindOrCreate(face, 12.0f, 0), font);
  }
  const ULONG count = registry.GetCount();
  const Qv::ConstRCPtr<Qv::LFont> larger = Qv::LFont::FindOrCreate(u"dejavu sans", 12.5f, 0);
  EXPECT_NE(larger, font);
  // Fonts never leave the registry, so a new font's id is the registry's count: the first is 1.
  EXPECT_EQ(registry.GetCount(), count + 1);
  EXPECT_EQ(larger->GetUniqueID(), static_cast<LONG>(registry.GetCount()));
  // Find gives the registry index, one less than the id, so the new font's index is the count
  // before it was added.
  EXPECT_EQ(Qv::LFont::Find(u"DejaVu Sans", 12.5f, 0), static_cast<LONG>(count));
  // Sizes must match exactly, so 12.25 finds nothing; neither does a style that was never
  // registered.
  EXPECT_EQ(Qv::LFont::Find(u"DejaVu Sans", 12.25f, 0), -1);
  EXPECT_EQ(Qv::LFont::Find(u"DejaVu Sans", 12.0f, Qv::LFont::Italic), -1);
  // The new font keeps the face name as it was asked for, not the spelling of the earlier font.
  EXPECT_TRUE(larger->GetFaceName() == u"dejavu sans");
}

TEST(FontRegistry, ThreadsAskingFirstShareOneRegistry) {
  std::atomic<int> ready{0};
  const Qv::LFont::Registry* seen[4] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // Each thread waits until all four have started, so their first calls to GetRegistry land
    // together, and all must see one address.
    threads.emplace_back([&ready, &seen, i] {
      ++ready;
      while (ready.load() < 4) std::this_thread::yield();
      seen[i] = &Qv::LFont::GetRegistry();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const Qv::LFont::Registry* registry : seen) EXPECT_EQ(registry, &Qv::LFont::GetRegistry());
}

// The family list is filled once per process, so one test walks it from empty to filled.
TEST(FontFamilies, FoundByRegularFullNameAndEnumeratedAgainWhileNoneWasFound) {
  std::string folder = (std::filesystem::temp_directory_path() / "kestrel-fonts-XXXXXX").string();
  // mkdtemp replaces the XXXXXX with a unique suffix and creates the folder, so each run gets its
  // own fonts folder.
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  Platform::Win32::SetFontsFolderOverride(folder);
  // This query runs while the folder is empty, so the family list starts with nothing found.
  EXPECT_FALSE(Qv::IsFontFamilyAvailable(u"DejaVu Sans"));
  using namespace Platform::Win32::Testing;
  // The family is taken from the written full name with its Regular suffix dropped. So nunito is
  // found, while the full name itself and the source file's own family are not. Empty and null
  // names are never found.
  ASSERT_TRUE(WriteFontWithFullName(kLiberationSansRegular, folder + "/nunito.ttf", "Nunito Regular"));
  std::filesystem::copy_file(kDejaVuSans, folder + "/dejavu.ttf");
  const struct {
    const char16_t* family;
    bool available;
  } cases[] = {
      {u"nunito", true},      {u"DEJAVU SANS", true}, {u"Nunito Regular", false},
      {u"Liberation Sans", false}, {u"", false},      {nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family == nullptr ? std::string("null") : std::string(c.family, c.family + std::char_traits<char16_t>::length(c.family)));
    EXPECT_EQ(Qv::IsFontFamilyAvailable(c.family), c.available);
  }
  // Clears the override before the folder is removed.
  Platform::Win32::SetFontsFolderOverride({});
  std::filesystem::remove_all(folder);
}

TEST_F(FontTest, ApplicationAnswersSystemFontRendererTypeAndClock) {
  const Qv::LFrameworkApp::SystemFont font = app.GetSystemFont();
  EXPECT_TRUE(font.faceName == u"DejaVu Sans");
  EXPECT_EQ(font.pointSize, 9.0f);
  EXPECT_EQ(font.style, 0);
  EXPECT_EQ(app.GetRendererType(), 1);
  // The virtual clock starts at 5000 ms; the application's milliseconds must equal timeGetTime and
  // follow a 250 ms step exactly.
  Platform::Clock::UseVirtualTime(5000 * Platform::Clock::TicksPerMillisecond);
  const DWORD start = app.GetTimeMilliseconds();
  EXPECT_EQ(start, timeGetTime());
  Platform::Clock::AdvanceBy(250 * Platform::Clock::TicksPerMillisecond);
  EXPECT_EQ(app.GetTimeMilliseconds() - start, 250u);
  Platform::Clock::UseRealTime();
}

}  // namespace
}  // namespace QvTests
