/*
 * Draws one fixed scene through any renderer, reads back what the window shows, and compares two
 * such pictures region by region. DrawRenderProbe makes a window and a renderer of the asked type,
 * then hands both to DrawRenderProbeScene. That function first draws an offscreen context, then
 * the window's context, and finally lays the offscreen picture into the window. ReadShownPixels
 * then turns the window into 0x00RRGGBB rows. CompareRegion measures two such vectors over the
 * areas listed by GetRenderProbeRegions. The renderer must be released before the window is read
 * and destroyed.
 */
#include "Device/QvFramework/Renderer/Testing/RenderProbeScene.h"

#include "Device/QvFramework/Application/Font.h"
#include "Device/QvFramework/Renderer/Polyline.h"
#include "Device/QvFramework/Utilities/Graphics/Bitmap.h"
#include "Platform/GdiPlus/GdiPlusFlat.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <algorithm>
#include <cstdlib>

namespace Qv::Testing {
namespace {

// A 16 x 16 picture with a frame, a diagonal and a half-transparent quarter, so stretching,
// tiling, centring and fitting each show.
ConstRCPtr<LBitmap> MakeProbeBitmap() {
  // Later tests override earlier ones. (0, 0) is first framed, then turned yellow by the diagonal.
  // (15, 10) is framed and then made half-transparent red by the quarter. (12, 12) stays yellow,
  // because the quarter skips the diagonal.
  constexpr LONG kSide = 16;
  const RCPtr<LGdiPlusImage> image = LGdiPlusImage::Create(kSide, kSide);
  for (LONG y = 0; y < kSide; ++y) {
    for (LONG x = 0; x < kSide; ++x) {
      Gdiplus::ARGB color = 0xFF3060C0;
      if (x == 0 || y == 0 || x == kSide - 1 || y == kSide - 1) color = 0xFF202020;
      if (x == y) color = 0xFFFFD000;
      if (x >= kSide / 2 && y >= kSide / 2 && x != y) color = 0x80E03030;
      GdipBitmapSetPixel(image->GetBitmap(), x, y, color);
    }
  }
  // The LBitmap wraps the whole 16 x 16 image, so its tiles and stretches all start from this
  // grid.
  return ConstRCPtr<LBitmap>(new LBitmap(image));
}

// Points are copied in the given order. The width is the only other field set, so the rest of the
// polyline keeps its defaults.
PolylineT<float> Points(std::initializer_list<PointT<float>> points, float lineWidth) {
  PolylineT<float> polyline;
  for (const PointT<float>& point : points) polyline.points.AddItem(point);
  polyline.lineWidth = lineWidth;
  return polyline;
}

// Uses the same clear-then-paint pair as the window's background over the whole 100 x 60 viewport.
// This makes the offscreen picture start alike on every back end.
void DrawOffscreen(LRenderer& renderer, const RCPtr<LRenderContextInfo>& offscreen) {
  renderer.RenderStart(offscreen);
  renderer.FillRect({0, 0, 100, 60}, RGBAColor(0.1f, 0.1f, 0.2f, 1), false);
  renderer.FillRect({0, 0, 100, 60}, RGBAColor(0.1f, 0.1f, 0.2f, 1), true);
  for (LONG i = 0; i < 5; ++i) {
    // Five 20-pixel stripes span the 100-pixel width. Blue fades out as red grows: stripe 0 is (0,
    // 0.5, 1), stripe 4 is (1, 0.5, 0), and each has alpha 0.8.
    renderer.FillRect({i * 20, 0, 20, 60}, RGBAColor(i / 4.0f, 0.5f, 1 - i / 4.0f, 0.8f), true);
  }
  renderer.DrawText(u"offscreen", LFont::FindOrCreate(u"DejaVu Sans", 9, 0), {6, 22}, RGBAColor(1, 1, 1, 1));
  renderer.RenderFinish(offscreen);
}

}  // namespace

// The offscreen context is optional. If its set-up fails, offscreen stays null, and the final
// DrawRenderContext is skipped.
void DrawRenderProbeScene(const RCPtr<LRenderer>& renderer, HWND window) {
  LRenderer& r = *renderer.Get();
  RCPtr<LRenderContextInfo> offscreen;
  if (r.InitRenderContextInfo({0, 0, 100, 60}, nullptr, true, offscreen) == 0) DrawOffscreen(r, offscreen);

  RCPtr<LRenderContextInfo> context;
  // Without a window context nothing is drawn at all, not even the offscreen part.
  if (r.InitRenderContextInfo({0, 0, RenderProbeWidth, RenderProbeHeight}, window, false, context) != 0) return;
  // The update region covers the whole window, so RenderFinish presents every pixel rather than
  // only a part.
  context->updateRegion.AddRect(0, 0, RenderProbeWidth, RenderProbeHeight);
  r.RenderStart(context);
  // An unblended fill clears (GDI+ to the colour, OpenGL to transparent black): each background is
  // painted over its clear so that every back end shows the same.
  const RGBAColor paper(0.95f, 0.95f, 0.92f, 1);
  r.FillRect({0, 0, RenderProbeWidth, RenderProbeHeight}, paper, false);
  r.FillRect({0, 0, RenderProbeWidth, RenderProbeHeight}, paper, true);

  // Fills and outlines with alpha. GetRenderProbeRegions names where each kind of element lies.
  r.FillRect({10, 10, 80, 50}, RGBAColor(0.9f, 0.1f, 0.1f, 1), true);
  // The half-transparent blue overlaps the opaque red over x 50 to 90 and y 30 to 60, so the blend
  // shows there.
  r.FillRect({50, 30, 80, 50}, RGBAColor(0.1f, 0.2f, 0.9f, 0.5f), true);
  r.DrawRectOutline({10, 90, 120, 30}, RGBAColor(0, 0.6f, 0, 1), 2);
  r.DrawRect({140, 90, 40, 30}, RGBAColor(1, 0.85f, 0, 0.6f), RGBAColor(0, 0, 0, 1), 1);

  // A colour-rectangle list, scaled and offset.
  ColorRectListT<float> list;
  // The three squares span 40 x 30 list units. At scale 1.5 and offset (150, 10) they cover x 150
  // to 210 and y 10 to 55, inside the 148..212 x 8..57 region.
  list.items.AddItem({{0, 0, 20, 20}, 0xFFE04040});
  list.items.AddItem({{10, 10, 20, 20}, 0xC040E040});
  list.items.AddItem({{20, 0, 20, 20}, 0x804040E0});
  list.scaleX = 1.5f;
  list.scaleY = 1.5f;
  r.DrawColorRectList(list, 150, 10, false);

  // Lines of widths 1 and 3.
  r.DrawLine({10, 130}, {180, 130}, RGBAColor(0, 0, 0, 1), 1);
  // Both lines lie inside the "lines" region, y 126 to 159; the 3-pixel line ends at y 155.
  r.DrawLine({10, 140}, {180, 155}, RGBAColor(0.5f, 0, 0.5f, 1), 3);

  // Polylines, segments, a polygon outline and a concave filled polygon.
  const PolylineT<float> zigzag = Points({{0, 20}, {15, 0}, {30, 20}, {45, 0}, {60, 20}}, 2);
  // At scale 1 and offset (230, 10), the zigzag spans x 230 to 290 and y 10 to 30.
  r.DrawPolyline(zigzag, RGBAColor(0.1f, 0.4f, 0.8f, 1), {230, 10}, {1, 1}, false);
  const PolylineT<float> segments = Points({{0, 0}, {20, 20}, {30, 0}, {50, 20}}, 1);
  // Points are taken in pairs, giving two separate strokes: (0, 0)-(20, 20) and (30, 0)-(50, 20).
  r.DrawLineSegments(segments, RGBAColor(0.8f, 0.3f, 0, 1), {230, 40}, {1, 1}, false);
  const PolylineT<float> triangle = Points({{0, 30}, {25, 0}, {50, 30}}, 2);
  // At offset (380, 30) the triangle spans 380..430 x 30..60, within the polygon-outline region
  // 376..432 x 26..64.
  r.DrawPolygon(triangle, RGBAColor(0, 0.5f, 0.5f, 1), {380, 30}, {1, 1}, false);
  // The ten points alternate between the star's outer and inner corners, so the polygon is
  // concave.
  const PolylineT<float> star = Points({{20, 0}, {25, 15}, {40, 15}, {28, 24}, {33, 40}, {20, 30}, {7, 40}, {12, 24},
                                        {0, 15}, {15, 15}},
                                       1);
  // Scaled by 1.5, the 40-unit star becomes 60 pixels wide and lands on 300..360 x 10..70, inside
  // its 298..362 x 8..72 region.
  r.FillPolygon(star, RGBAColor(0.95f, 0.6f, 0.1f, 1), {300, 10}, {1.5f, 1.5f}, false);

  // One bitmap stretched, tiled, centred and fitted.
  const ConstRCPtr<LBitmap> bitmap = MakeProbeBitmap();
  // The resize types follow the comment's order, 0 to 3. Type 1 repeats the 16-pixel picture four
  // times across and three times down the 64 x 48 box. Type 3 keeps the square ratio: 48 x 48 with
  // 8-pixel margins left and right.
  r.DrawBitmap(bitmap, {10, 170, 64, 48}, 0);
  r.DrawBitmap(bitmap, {84, 170, 64, 48}, 1);
  r.DrawBitmap(bitmap, {158, 170, 64, 48}, 2);
  r.DrawBitmap(bitmap, {232, 170, 64, 48}, 3);

  // Text in two families, several sizes and styles.
  const RGBAColor ink(0.1f, 0.1f, 0.1f, 1);
  r.DrawText(u"DejaVu Sans 9", LFont::FindOrCreate(u"DejaVu Sans", 9, 0), {10, 235}, ink);
  r.DrawText(u"DejaVu Sans 12 bold", LFont::FindOrCreate(u"DejaVu Sans", 12, LFont::Bold), {10, 252}, ink);
  r.DrawText(u"DejaVu Sans 16 italic", LFont::FindOrCreate(u"DejaVu Sans", 16, LFont::Italic), {10, 272}, ink);
  r.DrawText(u"Liberation Sans 10", LFont::FindOrCreate(u"Liberation Sans", 10, 0), {250, 235}, ink);
  r.DrawText(u"Liberation 14 bold italic",
             LFont::FindOrCreate(u"Liberation Sans", 14, LFont::Bold | LFont::Italic), {250, 252},
             RGBAColor(0.6f, 0, 0, 1));
  // Alpha 0.7 lets the paper show through this line of text.
  r.DrawText(u"Liberation Sans 20", LFont::FindOrCreate(u"Liberation Sans", 20, 0), {250, 276},
             RGBAColor(0, 0, 0.6f, 0.7f));

  // A group translated to (310, 120) and clipped to 150 x 100: what lies beyond is cut.
  r.PushClip({310, 120, 150, 100}, {310, 120, 150, 100}, nullptr, false);
  // The fill starts 20 units before the group's origin and runs 40 beyond its size, so only the
  // clip bounds it.
  r.FillRect({-20, -20, 190, 140}, RGBAColor(0.85f, 0.9f, 1, 1), false);
  r.FillRect({-20, -20, 190, 140}, RGBAColor(0.85f, 0.9f, 1, 1), true);
  // The square sits at (410, 180) in the window. It spills past the clip's right and bottom edges,
  // so only its top-left 50 x 40 shows.
  r.FillRect({100, 60, 100, 100}, RGBAColor(0.2f, 0.6f, 0.2f, 0.7f), true);
  r.DrawText(u"clipped group", LFont::FindOrCreate(u"DejaVu Sans", 11, 0), {10, 10}, ink);
  // The line enters from left of the clip and leaves past its right edge, so both ends are cut.
  r.DrawLine({-50, 90}, {200, 40}, RGBAColor(0.8f, 0, 0, 1), 3);
  // Pops the group's clip and translation before the offscreen picture is laid in.
  r.PopClip();

  // The offscreen context, shown in the window.
  if (offscreen != nullptr) r.DrawRenderContext(offscreen, {190, 100}, {0, 0, 100, 60});
  r.RenderFinish(context);
}

bool DrawRenderProbe(LONG type, std::vector<uint32_t>& shown) {
  HWND window = CreateWindowExW(0, u"RenderProbe", u"Render probe", WS_VISIBLE, 0, 0, RenderProbeWidth,
                                RenderProbeHeight, nullptr, nullptr, nullptr, nullptr);
  if (window == nullptr) return false;
  {
    // An X11 window's GL contexts go before the window.
    const RCPtr<LRenderer> renderer = LRenderer::Create(type, window);
    DrawRenderProbeScene(renderer, window);
  }
  const bool read = ReadShownPixels(window, shown);
  DestroyWindow(window);
  return read;
}

bool ReadShownPixels(HWND window, std::vector<uint32_t>& shown) {
  std::vector<uint32_t> pixels;
  // The X server is tried first. If that fails, the headless window's store is copied row by row
  // from the top.
  bool read = Platform::Win32::ReadX11WindowPixels(window, pixels);
  if (!read) {
    if (const Platform::Win32::PixelStore* store = Platform::Win32::WindowPixels(window)) {
      for (LONG y = 0; y < store->Height(); ++y) pixels.insert(pixels.end(), store->Row(y), store->Row(y) + store->Width());
      read = true;
    }
  }
  // shown is cleared even when nothing could be read, so the caller gets an empty vector with
  // false.
  shown.clear();
  // The top byte is dropped: 0xFFFF0000 becomes 0x00FF0000.
  for (const uint32_t pixel : pixels) shown.push_back(pixel & 0xFFFFFFu);
  return read;
}

const std::vector<RenderProbeRegion>& GetRenderProbeRegions() {
  // Built once. Each area is x, y, width, height and sits a little outside what it boxes. For
  // example, the fills region 8..132 x 8..82 holds the red square (10..90 x 10..60) and the blue
  // one (50..130 x 30..80).
  static const std::vector<RenderProbeRegion> regions = {
      {"fills", {8, 8, 124, 74}},
      {"outlines", {6, 86, 178, 38}},
      {"colour-rectangle list", {148, 8, 64, 49}},
      {"lines", {6, 126, 178, 33}},
      {"polylines and segments", {226, 6, 68, 58}},
      {"filled star", {298, 8, 64, 64}},
      {"polygon outline", {376, 26, 56, 38}},
      {"bitmaps", {8, 168, 290, 52}},
      {"DejaVu text", {8, 226, 236, 66}},
      {"Liberation text", {248, 226, 228, 74}},
      {"clipped group", {310, 120, 150, 100}},
      {"offscreen context", {190, 100, 100, 60}},
  };
  return regions;
}

RegionComparison CompareRegion(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                               const RectT<LONG>& area) {
  RegionComparison comparison;
  const size_t width = static_cast<size_t>(RenderProbeWidth);
  // Either picture smaller than 480 x 320 gives a zero comparison. The area itself must lie within
  // the 480 x 320 picture.
  if (a.size() < width * RenderProbeHeight || b.size() < width * RenderProbeHeight) return comparison;
  // The paper is the picture's own top-left pixel.
  const auto inked = [](uint32_t pixel, uint32_t paper) {
    for (const int shift : {16, 8, 0}) {
      // A pixel counts as ink when any channel differs from the paper by more than 32 steps.
      // Against paper 0xF0F0F0, 0xC8C8C8 (40 away) is ink, but 0xE0E0E0 (16 away) is not.
      if (std::abs(static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((paper >> shift) & 0xFF)) > 32) {
        return true;
      }
    }
    return false;
  };
  double sum = 0;
  for (LONG y = area.y; y < area.y + area.height; ++y) {
    for (LONG x = area.x; x < area.x + area.width; ++x) {
      const size_t at = static_cast<size_t>(y) * width + static_cast<size_t>(x);
      for (const int shift : {16, 8, 0}) {
        sum += std::abs(static_cast<int>((a[at] >> shift) & 0xFF) - static_cast<int>((b[at] >> shift) & 0xFF));
      }
      comparison.inkA += inked(a[at], a[0]) ? 1 : 0;
      comparison.inkB += inked(b[at], b[0]) ? 1 : 0;
    }
  }
  // The sum is averaged over three channels per pixel. For a 2 x 1 area with one pixel 30 steps
  // off in red only, the difference is 30 / 6 = 5.
  comparison.difference = sum / (3.0 * static_cast<double>(area.width) * static_cast<double>(area.height));
  return comparison;
}

}  // namespace Qv::Testing
