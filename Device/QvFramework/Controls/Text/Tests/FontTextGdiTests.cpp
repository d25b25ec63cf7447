// The layout measured with a real font: DejaVu Sans through the GDI+ renderer as the application's
// measurement renderer.
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/Controls/Text/FontText.h"
#include "Device/QvFramework/Renderer/Gdi/GDIRenderer.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace QvTests {
namespace {

using Qv::ConstRCPtr;
using Qv::LFont;
using Qv::LFontText;
using Qv::RectT;

class FontTextGdiTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    renderer_ = new Qv::LGDIRenderer();
    app_.SetMeasurementRenderer(Qv::RCPtr<Qv::LMeasurementRenderer>(renderer_.Get()));
  }

  void TearDown() override {
    app_.SetMeasurementRenderer(nullptr);
    renderer_ = nullptr;
    FileSystemTest::TearDown();
  }

  // The renderer's own rectangles of the ranges between the runs' starts, in a font.
  Qv::Array<RectT<float>> Ranges(const LFontText::ParsedLine& line, const ConstRCPtr<LFont>& font) {
    Qv::Array<ULONG> starts;
    for (ULONG i = 0; i < line.runs.GetCount(); ++i) starts.AddItem(line.runs.GetAt(i).start);
    Qv::Array<RectT<float>> rects;
    EXPECT_EQ(renderer_->MeasureCharacterRanges(line.text, font, starts, rects), static_cast<LONG>(starts.GetCount()));
    return rects;
  }

  Qv::LTestApplication app_;
  Qv::RCPtr<Qv::LGDIRenderer> renderer_;
  ConstRCPtr<LFont> regular_ = LFont::FindOrCreate(u"DejaVu Sans", 12.0f, 0);
  ConstRCPtr<LFont> bold_ = LFont::FindOrCreate(u"DejaVu Sans", 12.0f, LFont::Bold);
};

TEST_F(FontTextGdiTest, RunRectanglesAreTheRenderersOwnRangeMeasures) {
  LFontText text(u"Hello, \x1b[31mwide \x1b[1mworld\x1b[0m!", regular_, 0xFF000000);
  ASSERT_EQ(text.BuildLines(), 1);
  const LFontText::ParsedLine& line = text.GetLine(0);
  ASSERT_EQ(line.runs.GetCount(), 4u);
  ASSERT_EQ(line.runs.GetAt(2).font, bold_);
  const Qv::Array<RectT<float>> regular = Ranges(line, regular_);
  const Qv::Array<RectT<float>> bold = Ranges(line, bold_);
  float x = 0;
  float height = static_cast<float>(regular_->MeasureMetrics());
  for (ULONG i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const RectT<float>& measured = (i == 2 ? bold : regular).GetAt(i);
    // The first run starts at the line's left edge; every run is as wide as its own font makes it.
    const float width = i == 0 ? measured.x + measured.width : measured.width;
    const RectT<float>& run = line.runs.GetAt(i).rect;
    EXPECT_GT(measured.width, 0);
    EXPECT_EQ(run.x, x);
    EXPECT_EQ(run.width, std::ceil(width));
    EXPECT_EQ(run.height, measured.height);
    // Every run's y comes from the measure in the first run's font.
    EXPECT_EQ(run.y, regular.GetAt(i).y);
    x += run.width;
    if (i == 2) height = std::max(height, measured.height);
  }
  EXPECT_EQ(line.rect.width, x);
  EXPECT_EQ(line.rect.height, std::ceil(height));
}

TEST_F(FontTextGdiTest, TextWithoutABaseFontMeasuresAsTheSystemFont) {
  const Qv::LFrameworkApp::SystemFont system = app_.GetSystemFont();
  LFontText unset(u"Sample text", nullptr, 0xFF000000);
  LFontText set(u"Sample text", LFont::FindOrCreate(system.faceName, system.pointSize, system.style), 0xFF000000);
  const Qv::Pair<LONG, LONG> unsetSize = unset.GetTextSize();
  const Qv::Pair<LONG, LONG> setSize = set.GetTextSize();
  EXPECT_GT(setSize.first, 0);
  EXPECT_EQ(unsetSize.first, setSize.first);
  EXPECT_EQ(unsetSize.second, setSize.second);
}

}  // namespace
}  // namespace QvTests
