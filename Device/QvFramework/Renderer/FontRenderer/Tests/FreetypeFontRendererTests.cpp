/*
 * Checks the FreeType-backed font renderer against FreeType's own rendering of the same host font
 * files. Each test starts a renderer bound to a glyph processor: RecordingProcessor keeps the
 * glyphs of the latest run, while CountingProcessor forwards to a GL glyph renderer and counts
 * rasterised glyphs. Reference opens the file directly so boxes, advances, pixels and metrics can
 * be compared exactly. Start must run before Renderer(), and TearDown drops the renderer before
 * the file system test is torn down. Further tests cover unusable fonts and sizes, collections,
 * the renderers' shared state and the row order of copied bitmaps.
 */
#include "Device/QvFramework/Renderer/FontRenderer/FreetypeFontRenderer.h"

#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/Renderer/FontRenderer/FontFileInfo.h"
#include "Device/QvFramework/Renderer/FontRenderer/Tests/SfntBuilder.h"
#include "Device/QvFramework/Renderer/OpenGL/GLGlyphRenderer.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Platform/Wgl/Testing/GlTestWindow.h"
#include "Platform/Win32/Files/ShellFolders.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QvTests {
namespace {

using Qv::ConstRCPtr;
using Qv::LFont;
using Qv::LFreetypeFontRenderer;
using Qv::LGlyphProcessor;
using Qv::RCPtr;
using Qv::RectT;

// Host paths that Reference and ReadHost open directly, bypassing the renderer's own font lookup;
// Liberation is a directory prefix that file names are appended to.
const std::string DejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const Liberation = "/usr/share/fonts/truetype/liberation2/";

// Records what a run hands over. It never caches: every lookup asks for everything.
class RecordingProcessor : public LGlyphProcessor {
 public:
  struct Call {
    LGlyphProcessor::SGlyphInfo glyph;
  };

  // Clearing here means glyphs holds only the run of the most recent RenderText, so each test
  // reads exactly what its last call produced.
  void BeginText(const ConstRCPtr<LFont>&, LONG flags) override {
    ++begins;
    lastFlags = flags;
    glyphs.clear();
  }
  void EndText() override { ++ends; }
  // The same answer for every glyph, whatever was seen before, is what keeps this processor from
  // caching anything.
  LONG LookupGlyph(SGlyphInfo&) override { return NeedAll; }
  void ProcessGlyph(SGlyphInfo& glyph) override { glyphs.push_back(glyph); }
  Bounds GetBounds() const override { return {}; }

  int begins = 0;
  int ends = 0;
  LONG lastFlags = 0;
  std::vector<SGlyphInfo> glyphs;
};

// Forwards to a GL glyph renderer and counts the glyphs handed over rasterised.
class CountingProcessor : public LGlyphProcessor {
 public:
  void BeginText(const ConstRCPtr<LFont>& font, LONG flags) override { inner->BeginText(font, flags); }
  void EndText() override { inner->EndText(); }
  LONG LookupGlyph(SGlyphInfo& glyph) override { return inner->LookupGlyph(glyph); }
  // Only glyphs that arrive with a bitmap count, which lets a test tell fresh rasterisation apart
  // from glyphs served from the inner renderer's cache.
  void ProcessGlyph(SGlyphInfo& glyph) override {
    if (glyph.bitmap != nullptr) ++rasterised;
    inner->ProcessGlyph(glyph);
  }
  Bounds GetBounds() const override { return inner->GetBounds(); }

  // The tests that use this processor create a GlTestWindow before constructing it.
  RCPtr<Qv::LGLGlyphRenderer> inner{new Qv::LGLGlyphRenderer()};
  int rasterised = 0;
};

// FreeType's own rendering of one character, straight from the file.
struct Reference {
  // Owned for the object's lifetime; the destructor frees the face before the library that created
  // it.
  FT_Library library = nullptr;
  FT_Face face = nullptr;

  Reference(const std::string& file, float points) {
    FT_Init_FreeType(&library);
    FT_New_Face(library, file.c_str(), 0, &face);
    // The char size is in 26.6 fixed point at 96 dpi on both axes, so 12 points passes 768 and
    // gives a 16-pixel em.
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(points * 64), 96, 96);
  }
  ~Reference() {
    FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
  // Loads and renders into the face's single glyph slot, so the returned slot is overwritten by
  // the next Render and must be read first.
  FT_GlyphSlot Render(char16_t code, FT_Render_Mode mode = FT_RENDER_MODE_NORMAL) {
    EXPECT_EQ(FT_Load_Char(face, code, FT_LOAD_DEFAULT), 0);
    EXPECT_EQ(FT_Render_Glyph(face->glyph, mode), 0);
    return face->glyph;
  }
};

class FreetypeFontRendererTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  // Resolves the default Fonts folder; WriteFont places test fonts under Host(fonts) so the
  // renderer's scan finds them.
  void SetUp() override {
    FileSystemTest::SetUp();
    WCHAR folder[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_FONTS, reinterpret_cast<HANDLE>(-1), SHGFP_TYPE_DEFAULT, folder), S_OK);
    fonts = folder;
  }
  // The renderer goes first so nothing it holds outlives the file system state set up by the base
  // fixture.
  void TearDown() override {
    renderer.reset();
    FileSystemTest::TearDown();
  }

  // Renderer() dereferences the optional, so every test must call Start before using it.
  void Start(const RCPtr<LGlyphProcessor>& processor) { renderer.emplace(new LFreetypeFontRenderer(processor)); }
  LFreetypeFontRenderer& Renderer() { return *renderer->Get(); }

  void WriteFont(const std::string& name, const std::string& bytes) {
    std::ofstream(std::filesystem::path(Host(fonts)) / name, std::ios::binary) << bytes;
  }
  static std::string ReadHost(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::u16string fonts;
  // Created for each test; FamilyWithoutAnyFileIsAnsweredNotThrown resets it to run without an
  // application.
  std::unique_ptr<Qv::LFrameworkApp> app{new Qv::LTestApplication()};
  std::optional<RCPtr<LFreetypeFontRenderer>> renderer;
};

// The GL glyph renderer's atlas must hold FreeType's own bytes for each glyph. Boxes use y
// downward, so top is -bitmap_top and bottom is top plus rows; the advance stays in 26.6 units.
TEST_F(FreetypeFontRendererTest, AtlasCellIsFreeTypesOwnRenderingWithItsBoxAndAdvance) {
  Platform::Wgl::Testing::GlTestWindow window(32, 32);
  ASSERT_TRUE(window.IsCurrent());
  const RCPtr<Qv::LGLGlyphRenderer> glyphs(new Qv::LGLGlyphRenderer());
  Start(glyphs);
  const ConstRCPtr<LFont> font = LFont::FindOrCreate(u"DejaVu Sans", 12, 0);
  // The return value counts the characters handled, here both of "gQ".
  EXPECT_EQ(Renderer().RenderText(u"gQ", font, glyphs, 0, 0, LGlyphProcessor::FlagsMeasure), 2);
  const auto cached = glyphs->FindCachedFont(font);
  ASSERT_NE(cached, nullptr);
  Reference reference(DejaVuSans, 12);
  for (const char16_t code : {u'g', u'Q'}) {
    SCOPED_TRACE(static_cast<char>(code));
    const LGlyphProcessor::SCachedGlyph* glyph = cached->FindGlyph(code);
    ASSERT_NE(glyph, nullptr);
    const FT_GlyphSlot slot = reference.Render(code);
    const LONG width = static_cast<LONG>(slot->bitmap.width);
    const LONG rows = static_cast<LONG>(slot->bitmap.rows);
    EXPECT_EQ(glyph->box, (LGlyphProcessor::GlyphBox{slot->bitmap_left, -slot->bitmap_top, slot->bitmap_left + width,
                                                      -slot->bitmap_top + rows}));
    EXPECT_EQ(glyph->advance, (LGlyphProcessor::Advance{static_cast<LONG>(slot->advance.x), 0}));
    for (LONG y = 0; y < rows; ++y) {
      for (LONG x = 0; x < width; ++x) {
        // Each atlas byte is compared with the reference row y, stepped by the bitmap's pitch,
        // offset by the cell's position in the atlas.
        ASSERT_EQ(*cached->GetAtlas()->GetPixelPointer(glyph->atlasX + x, glyph->atlasY + y),
                  slot->bitmap.buffer[y * slot->bitmap.pitch + x])
            << x << "," << y;
      }
    }
  }
}

// At 7.5 points every pixel must be 0 or 255; at 8 points at least one grey value must appear, so
// 8 is the first size that is antialiased.
TEST_F(FreetypeFontRendererTest, BelowEightPointsGlyphsAreMonochrome) {
  const RCPtr<RecordingProcessor> recorder(new RecordingProcessor());
  Start(recorder);
  const struct {
    float points;
    bool monochrome;
  } cases[] = {{7.5f, true}, {8.0f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.points);
    Renderer().RenderText(u"Ag", LFont::FindOrCreate(u"DejaVu Sans", c.points, 0), recorder, 0, 0, 15);
    ASSERT_EQ(recorder->glyphs.size(), 2u);
    bool between = false;
    for (const auto& glyph : recorder->glyphs) {
      ASSERT_NE(glyph.bitmap, nullptr);
      for (LONG y = 0; y < glyph.bitmap->GetHeight(); ++y) {
        for (LONG x = 0; x < glyph.bitmap->GetWidth(); ++x) {
          const unsigned char value = *glyph.bitmap->GetPixelPointer(x, y);
          between = between || (value != 0 && value != 255);
        }
      }
    }
    EXPECT_EQ(between, !c.monochrome);
  }
}

// At 7 points each of the 94 printable ASCII glyphs must have the box that FreeType's monochrome
// rendering gives it.
TEST_F(FreetypeFontRendererTest, MonochromeGlyphsArePlacedByTheirBitmapsOffsets) {
  const RCPtr<RecordingProcessor> recorder(new RecordingProcessor());
  Start(recorder);
  std::u16string printable;
  for (char16_t code = u'!'; code <= u'~'; ++code) printable.push_back(code);
  Renderer().RenderText(printable.c_str(), LFont::FindOrCreate(u"DejaVu Sans", 7, 0), recorder, 0, 0,
                        LGlyphProcessor::FlagsDraw);
  ASSERT_EQ(recorder->glyphs.size(), printable.size());
  Reference reference(DejaVuSans, 7);
  for (const auto& glyph : recorder->glyphs) {
    SCOPED_TRACE(static_cast<char>(glyph.characterCode));
    const FT_GlyphSlot slot = reference.Render(static_cast<char16_t>(glyph.characterCode), FT_RENDER_MODE_MONO);
    const LONG left = slot->bitmap_left;
    const LONG top = -slot->bitmap_top;
    EXPECT_EQ(glyph.box, (LGlyphProcessor::GlyphBox{left, top, left + static_cast<LONG>(slot->bitmap.width),
                                                     top + static_cast<LONG>(slot->bitmap.rows)}));
  }
}

// A 'j' reaches left of its origin, so box.left is negative; its pen is expected at 1 for DejaVu
// Sans and at 0 for the bold italic mono face.
TEST_F(FreetypeFontRendererTest, KerningFaceShiftsTheFirstGlyphToTheOriginAndKernsPairs) {
  const RCPtr<RecordingProcessor> recorder(new RecordingProcessor());
  Start(recorder);
  const struct {
    const char16_t* family;
    LONG style;
    float firstPen;
  } cases[] = {{u"DejaVu Sans", 0, 1.0f}, {u"DejaVu Sans Mono", LFont::Bold | LFont::Italic, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.family));
    Renderer().RenderText(u"j", LFont::FindOrCreate(c.family, 12, c.style), recorder, 0, 0, 3);
    ASSERT_EQ(recorder->glyphs.size(), 1u);
    EXPECT_LT(recorder->glyphs[0].box.left, 0);
    EXPECT_EQ(recorder->glyphs[0].penX, c.firstPen);
  }
  Renderer().RenderText(u"AV", LFont::FindOrCreate(u"DejaVu Sans", 12, 0), recorder, 0, 0, 3);
  ASSERT_EQ(recorder->glyphs.size(), 2u);
  // The pen of V is expected at A's advance converted from 26.6 to pixels, less one.
  EXPECT_EQ(recorder->glyphs[1].penX, static_cast<float>(recorder->glyphs[0].advance.x) / 64.0f - 1.0f);
}

// The surrogate pair and U+FFFF yield no glyph, so only a and b arrive and b sits where it did
// without the gaps.
TEST_F(FreetypeFontRendererTest, CharactersWithoutGlyphsTakeNoSpace) {
  const RCPtr<RecordingProcessor> recorder(new RecordingProcessor());
  Start(recorder);
  const ConstRCPtr<LFont> font = LFont::FindOrCreate(u"DejaVu Sans", 10, 0);
  EXPECT_EQ(Renderer().RenderText(u"ab", font, recorder, 0, 0, 3), 2);
  const std::vector<LGlyphProcessor::SGlyphInfo> plain = recorder->glyphs;
  const char16_t withGaps[] = {u'a', 0xD800, 0xDC00, 0xFFFF, u'b', 0};
  // All five code units count as handled, although only two glyphs come out.
  EXPECT_EQ(Renderer().RenderText(withGaps, font, recorder, 0, 0, 3), 5);
  ASSERT_EQ(recorder->glyphs.size(), 2u);
  EXPECT_EQ(recorder->glyphs[1].penX, plain[1].penX);
  EXPECT_EQ(recorder->glyphs[1].position, 1) << "the position follows the last glyph done";
}

// Empty text still opens and closes one run, and measuring it gives a 1-pixel-wide rectangle from
// the metrics' top down to their bottom.
TEST_F(FreetypeFontRendererTest, EmptyTextRunsAndMeasuresOnePixelWideAcrossTheMetrics) {
  const RCPtr<RecordingProcessor> recorder(new RecordingProcessor());
  Start(recorder);
  const ConstRCPtr<LFont> font = LFont::FindOrCreate(u"DejaVu Sans", 10, 0);
  EXPECT_EQ(Renderer().RenderText(u"", font, recorder, 0, 0, 15), 0);
  EXPECT_EQ(recorder->begins, 1);
  EXPECT_EQ(recorder->ends, 1);
  LONG lineHeight = 0;
  LONG top = 0;
  LONG bottom = 0;
  ASSERT_EQ(Renderer().GetFontMetrics(font, lineHeight, top, bottom), S_OK);
  EXPECT_LT(top, 0);
  EXPECT_GT(bottom, 0);
  EXPECT_GE(lineHeight, bottom - top);
  EXPECT_EQ(Renderer().MeasureText(u"", font, 0, 0),
            (RectT<float>{0, static_cast<float>(top), 1, static_cast<float>(bottom - top)}));
}

// The expected metrics are FreeType's 26.6 values shifted down to whole pixels, with signs flipped
// for y downward; the line height is the largest of three candidates.
TEST_F(FreetypeFontRendererTest, MetricsFollowTheSizeAt96Dpi) {
  Start(RCPtr<LGlyphProcessor>(new RecordingProcessor()));
  Reference reference(DejaVuSans, 20);
  LONG lineHeight = 0;
  LONG top = 0;
  LONG bottom = 0;
  ASSERT_EQ(Renderer().GetFontMetrics(LFont::FindOrCreate(u"DejaVu Sans", 20, 0), lineHeight, top, bottom), S_OK);
  EXPECT_EQ(top, -(reference.face->size->metrics.ascender >> 6));
  EXPECT_EQ(bottom, -(reference.face->size->metrics.descender >> 6));
  EXPECT_EQ(lineHeight, std::max<LONG>({static_cast<LONG>(reference.face->size->metrics.height >> 6), 26, bottom - top}));
}

// "Hello" needs only 4 rasterisations, because the second 'l' reuses the first; measuring again
// rasterises nothing and returns an identical rectangle.
TEST_F(FreetypeFontRendererTest, MeasuringTwiceGivesOneResultAndRasterisesOnce) {
  Platform::Wgl::Testing::GlTestWindow window(32, 32);
  const RCPtr<CountingProcessor> counter(new CountingProcessor());
  Start(counter);
  const ConstRCPtr<LFont> font = LFont::FindOrCreate(u"DejaVu Sans", 11, 0);
  const RectT<float> first = Renderer().MeasureText(u"Hello", font, 0, 5);
  EXPECT_EQ(counter->rasterised, 4);
  EXPECT_EQ(Renderer().MeasureText(u"Hello", font, 0, 5), first);
  EXPECT_EQ(counter->rasterised, 4);
  EXPECT_GT(first.width, 20.0f);
}

// MeasureText takes a start and a count: a range begins at the pen left after the characters
// before it, a zero count gives a caret, and a start past the end gives the caret after the text.
TEST_F(FreetypeFontRendererTest, MeasuringARangeTakesItsCharactersOnly) {
  Platform::Wgl::Testing::GlTestWindow window(32, 32);
  const RCPtr<CountingProcessor> counter(new CountingProcessor());
  Start(counter);
  const ConstRCPtr<LFont> font = LFont::FindOrCreate(u"DejaVu Sans", 11, 0);
  const RectT<float> whole = Renderer().MeasureText(u"abcdef", font, 0, 6);
  const RectT<float> ab = Renderer().MeasureText(u"abcdef", font, 0, 2);
  const RectT<float> cd = Renderer().MeasureText(u"abcdef", font, 2, 2);
  const RectT<float> caret = Renderer().MeasureText(u"abcdef", font, 3, 0);
  const RectT<float> beyond = Renderer().MeasureText(u"abcdef", font, 10, 2);
  EXPECT_LT(ab.width, whole.width);
  EXPECT_EQ(cd.x, ab.x + ab.width - 1) << "starts at the pen after \"ab\"";
  EXPECT_LT(cd.width, whole.width / 2);
  EXPECT_EQ(caret.width, 0.0f);
  const RectT<float> abc = Renderer().MeasureText(u"abcdef", font, 0, 3);
  EXPECT_EQ(caret.x, abc.x + abc.width - 1) << "the pen after \"abc\"";
  EXPECT_EQ(beyond.width, 0.0f);
  EXPECT_EQ(beyond.x, whole.x + whole.width - 1) << "the caret after the text";
}

// An unknown family yields zero characters, E_FAIL, an empty rectangle and no run at all.
TEST_F(FreetypeFontRendererTest, FamilyWithoutAnyFileIsAnsweredNotThrown) {
  app.reset();
  const RCPtr<RecordingProcessor> recorder(new RecordingProcessor());
  Start(recorder);
  const ConstRCPtr<LFont> font = LFont::FindOrCreate(u"No Such Family", 12, 0);
  LONG lineHeight = 7;
  LONG top = 7;
  LONG bottom = 7;
  EXPECT_EQ(Renderer().RenderText(u"abc", font, recorder, 0, 0, 15), 0);
  EXPECT_EQ(Renderer().GetFontMetrics(font, lineHeight, top, bottom), E_FAIL);
  EXPECT_EQ(Renderer().MeasureText(u"abc", font, 0, 3), RectT<float>{});
  EXPECT_EQ(recorder->begins, 0);
  EXPECT_EQ(lineHeight + top + bottom, 21) << "outputs untouched";
}

// broken.ttf holds only a naming table, so the family is listed but FreeType cannot open it;
// negative, zero and NaN sizes fail in the same way without starting a run.
TEST_F(FreetypeFontRendererTest, FontsFreeTypeCannotUseAreAnswered) {
  WriteFont("broken.ttf", WindowsFont(u"Broken Face", u"Regular"));
  const RCPtr<RecordingProcessor> recorder(new RecordingProcessor());
  Start(recorder);
  const struct {
    const char16_t* family;
    float points;
  } cases[] = {{u"Broken Face", 12}, {u"DejaVu Sans", -4}, {u"DejaVu Sans", 0},
               {u"DejaVu Sans", std::numeric_limits<float>::quiet_NaN()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.points);
    const ConstRCPtr<LFont> font = LFont::FindOrCreate(c.family, c.points, 0);
    LONG lineHeight = 0;
    LONG top = 0;
    LONG bottom = 0;
    EXPECT_EQ(Renderer().RenderText(u"abc", font, recorder, 0, 0, 15), 0);
    EXPECT_EQ(Renderer().GetFontMetrics(font, lineHeight, top, bottom), E_FAIL);
  }
  EXPECT_EQ(recorder->begins, 0);
}

// 600 points at 96 dpi is an 800-pixel em; the W's bitmap must be as wide as its box, with no
// clipping, while a size of 3e9 points is rejected.
TEST_F(FreetypeFontRendererTest, HugeSizesRenderWithTheirFullBoxAndAdvance) {
  const RCPtr<RecordingProcessor> recorder(new RecordingProcessor());
  Start(recorder);
  EXPECT_EQ(Renderer().RenderText(u"W", LFont::FindOrCreate(u"DejaVu Sans", 600, 0), recorder, 0, 0, 15), 1);
  ASSERT_EQ(recorder->glyphs.size(), 1u);
  const LGlyphProcessor::SGlyphInfo& w = recorder->glyphs[0];
  EXPECT_GT(w.box.right - w.box.left, 700);
  EXPECT_LT(w.box.top, -500);
  EXPECT_EQ(w.bitmap->GetWidth(), w.box.right - w.box.left);
  EXPECT_GT(w.advance.x, 700 * 64);
  LONG lineHeight = 0;
  LONG top = 0;
  LONG bottom = 0;
  EXPECT_EQ(Renderer().GetFontMetrics(LFont::FindOrCreate(u"DejaVu Sans", 3.0e9f, 0), lineHeight, top, bottom), E_FAIL);
}

// Liberation Mono is the second font in the collection, so it must be opened at face index 1;
// equal advances for i and W show that the monospaced face was used and not the serif at index 0.
TEST_F(FreetypeFontRendererTest, CollectionFaceIsOpenedAtItsOwnIndex) {
  WriteFont("pair.ttc", Collection({ReadHost(std::string(Liberation) + "LiberationSerif-Bold.ttf"),
                                    ReadHost(std::string(Liberation) + "LiberationMono-Regular.ttf")}));
  const RCPtr<RecordingProcessor> recorder(new RecordingProcessor());
  Start(recorder);
  const ConstRCPtr<LFont> font = LFont::FindOrCreate(u"Liberation Mono", 12, 0);
  ASSERT_EQ(Qv::LFontFileInfo::GetFaceIndex(Qv::LFontFileInfo::GetFileID(font)), 1);
  Renderer().RenderText(u"iW", font, recorder, 0, 0, 3);
  ASSERT_EQ(recorder->glyphs.size(), 2u);
  EXPECT_EQ(recorder->glyphs[0].advance, recorder->glyphs[1].advance) << "monospaced";
}

// Renderers share state counted by GetUserCount: a second renderer reuses the existing family
// list, and the list is emptied once the last renderer is gone.
TEST_F(FreetypeFontRendererTest, SharedStateLivesUntilTheLastRendererGoes) {
  const RCPtr<RecordingProcessor> recorder(new RecordingProcessor());
  Start(recorder);
  const ConstRCPtr<LFont> font = LFont::FindOrCreate(u"DejaVu Sans", 12, 0);
  Renderer().RenderText(u"x", font, recorder, 0, 0, 15);
  const ULONG families = Qv::LFontFileInfo::GetCount();
  {
    const RCPtr<LFreetypeFontRenderer> second(new LFreetypeFontRenderer(recorder));
    EXPECT_EQ(LFreetypeFontRenderer::GetUserCount(), 2);
    EXPECT_EQ(Qv::LFontFileInfo::GetCount(), families) << "no second scan";
    EXPECT_EQ(second->RenderText(u"y", font, recorder, 0, 0, 15), 1);
  }
  EXPECT_EQ(LFreetypeFontRenderer::GetUserCount(), 1);
  EXPECT_EQ(Renderer().RenderText(u"zz", font, recorder, 0, 0, 15), 2);
  EXPECT_EQ(recorder->glyphs.size(), 2u);
  renderer.reset();
  EXPECT_EQ(LFreetypeFontRenderer::GetUserCount(), 0);
  EXPECT_EQ(Qv::LFontFileInfo::GetCount(), 0u);
}

// CopyBitmap must return rows top-down. A negative pitch means the top row is stored last, so the
// gray case reads 10 to 13 first. Mono bits are taken high bit first and set bits become 255, so
// the last stored row 0xA0 gives 255,0,255,0 and the row 0x50 gives 0,255,0,255.
TEST(FreetypeBitmapCopy, RowsComeTopDownWhicheverWayTheyFlow) {
  // Three rows of four gray bytes, and the same as monochrome, stored bottom row first.
  unsigned char gray[] = {30, 31, 32, 33, 20, 21, 22, 23, 10, 11, 12, 13};
  unsigned char mono[] = {0x00, 0x00, 0x50, 0x00, 0xA0, 0x00};
  const struct {
    unsigned char* buffer;
    int pitch;
    unsigned char mode;
    unsigned char expected[3][4];
  } cases[] = {
      {gray, -4, FT_PIXEL_MODE_GRAY, {{10, 11, 12, 13}, {20, 21, 22, 23}, {30, 31, 32, 33}}},
      {gray + 8, 4, FT_PIXEL_MODE_GRAY, {{10, 11, 12, 13}, {}, {}}},
      {mono, -2, FT_PIXEL_MODE_MONO, {{255, 0, 255, 0}, {0, 255, 0, 255}, {0, 0, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pitch);
    FT_Bitmap bitmap{};
    bitmap.width = 4;
    bitmap.rows = c.pitch > 0 ? 1 : 3;
    bitmap.pitch = c.pitch;
    bitmap.buffer = c.buffer;
    bitmap.pixel_mode = c.mode;
    const auto pixels = LFreetypeFontRenderer::CopyBitmap(bitmap);
    ASSERT_EQ(pixels->GetHeight(), static_cast<LONG>(bitmap.rows));
    for (LONG y = 0; y < pixels->GetHeight(); ++y) {
      for (LONG x = 0; x < 4; ++x) EXPECT_EQ(*pixels->GetPixelPointer(x, y), c.expected[y][x]) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace QvTests
