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
#include <string>
#include <vector>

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

// Lines of a proportional font differ in length from one to the next, so a search that starts from
// the previous line's length overshoots and falls short: each piece must still be the one a scan
// of every prefix gives, the longest that fits cut after its last space (the whole rest when it
// fits).
TEST_F(FontTextGdiTest, EveryWrappedPieceIsWhereAScanOfEveryPrefixBreaks) {
  const LFontText::String paragraph(
      u"iii mmmmmm a WWWWWWWW il lll mw supercalifragilisticexpialidocious x iiiiiiiiiiii MMMM "
      u"ab cd ef gh WWW iiiiiiii mmm j k l mmmmmmmmmmmmmm ii WW abcdefghijklmnopqrstuvwxyz end");
  const auto scanned = [&](LONG width) {
    std::vector<std::u16string> pieces;
    const std::u16string text(paragraph.GetCString());
    size_t start = 0;
    while (true) {
      size_t fit = 0;
      while (start + fit < text.size()) {
        const LFontText::String prefix(text.substr(start, fit + 1).c_str());
        const RectT<float> rect = renderer_->MeasureText(prefix, regular_, 0, static_cast<ULONG>(fit + 1));
        if (!(rect.x + rect.width < static_cast<float>(width))) break;
        ++fit;
      }
      size_t cut = fit;
      if (start + fit < text.size()) {
        const size_t space = text.rfind(u' ', start + fit - 1);
        if (fit > 0 && space != std::u16string::npos && space >= start) cut = space - start + 1;
      }
      cut = std::max<size_t>(cut, 1);
      pieces.push_back(text.substr(start, cut));
      start += cut;
      if (start >= text.size()) return pieces;
      while (start < text.size() && text[start] == u' ') ++start;
    }
  };
  LFontText text(paragraph, regular_, 0xFF000000);
  for (const LONG width : {30, 55, 90, 140, 260}) {
    SCOPED_TRACE(width);
    Qv::StringArrayT<WCHAR, char> wrapped;
    text.WrapLine(paragraph, width, wrapped);
    std::vector<std::u16string> pieces;
    for (ULONG i = 0; i < wrapped.GetCount(); ++i) pieces.emplace_back(wrapped.GetAt(i).GetCString());
    EXPECT_EQ(pieces, scanned(width));
  }
}

}  // namespace
}  // namespace QvTests
