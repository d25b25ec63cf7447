/*
 * Draws a fixed test scene and reads back what the window shows. MakeSheet paints a 24 x 24 bitmap
 * of three by three cells. MakeLooks cuts those cells and plain colorizers into five look
 * descriptors. GetSkinProbeCells places each look at four sizes and scales. DrawSkinProbeScene
 * creates, sizes and draws a look per cell inside one render pass. DrawSkinProbe wraps that pass
 * in a window and a temporary measurement renderer.
 */
#include "Device/QvFramework/ControlBase/Skin/Testing/SkinProbeScene.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/Application/Font.h"
#include "Device/QvFramework/ControlBase/Skin/Look.h"
#include "Device/QvFramework/Renderer/Testing/RenderProbeScene.h"
#include "Device/QvFramework/Utilities/Graphics/Bitmap.h"
#include "Platform/GdiPlus/GdiPlusFlat.h"

#include <initializer_list>
#include <map>

namespace Qv::Testing {
namespace {

constexpr LONG kSheetSide = 24;
constexpr LONG kCell = 8;
constexpr LONG kSides = DockingSpec::Left | DockingSpec::Top | DockingSpec::Right | DockingSpec::Bottom;

// The outer ring lies where x or y is below 8 or from 16 on. When both are in the ring the pixel
// belongs to a corner cell, and when only one is it belongs to an edge cell. The middle cell is a
// checkerboard of 4-pixel squares: (9, 9) gives 2 + 2 = 4, even, light; (12, 9) gives 3 + 2 = 5,
// odd, dark.
ULONG SheetPixel(LONG x, LONG y) {
  const bool edgeX = x < kCell || x >= 2 * kCell;
  const bool edgeY = y < kCell || y >= 2 * kCell;
  if (edgeX && edgeY) return SkinProbeCorner;
  if (edgeX || edgeY) return SkinProbeEdge;
  return ((x / 4) + (y / 4)) % 2 == 0 ? SkinProbeTileLight : SkinProbeTileDark;
}

// Sets every pixel one call at a time, then wraps the image in a bitmap so that Cut can take cells
// out of it with GetSubBitmap.
ConstRCPtr<LBitmap> MakeSheet() {
  const RCPtr<LGdiPlusImage> image = LGdiPlusImage::Create(kSheetSide, kSheetSide);
  for (LONG y = 0; y < kSheetSide; ++y) {
    for (LONG x = 0; x < kSheetSide; ++x) GdipBitmapSetPixel(image->GetBitmap(), x, y, SheetPixel(x, y));
  }
  return ConstRCPtr<LBitmap>(new LBitmap(image));
}

RCPtr<LColorizer> Solid(ULONG argb) {
  return LColorizer::Create(RGBAColor(argb), LColorizer::Color, RGBAColor(), 0, 0, 0, 0);
}

RCPtr<LColorizer> Gradient(ULONG from, ULONG to) {
  return LColorizer::Create(RGBAColor(from), LColorizer::LinearGradient, RGBAColor(to), 0, 0, 1, 0);
}

// Cell (column, row) of the sheet as a kCell-square visual part. For example, column 2, row 1
// starts at pixel (16, 8).
RCPtr<LVisualPartDescriptor> Cut(const ConstRCPtr<LBitmap>& sheet, LONG column, LONG row, LONG resizeType) {
  return LVisualPartDescriptor::GetOrCreate(sheet->GetSubBitmap(column * kCell, row * kCell, kCell, kCell), resizeType,
                                            1.0f, {});
}

RCPtr<LVisualPartDescriptor> Plain(const RCPtr<LColorizer>& colorizer, LONG width, LONG height) {
  return LVisualPartDescriptor::GetOrCreate(colorizer, width, height, Stretch, 1.0f, {});
}

// The size flags are set only for a positive width or height, so the default 0 leaves the size
// unset.
DockingSpec Docked(LONG sides, LONG left, LONG top, LONG right, LONG bottom, LONG width = 0, LONG height = 0) {
  return DockingSpec{sides, left, top, right, bottom, width > 0, width, height > 0, height};
}

using Parts = RCPtrArray<LDockedPart, 1, 0>;

// Appends in the listed order and answers the same array, so the call can be passed straight to
// Entry.
Parts& Add(Parts& parts, std::initializer_list<RCPtr<LDockedPart>> docked) {
  for (const RCPtr<LDockedPart>& part : docked) parts.AddItem(part);
  return parts;
}

ConstRCPtr<LLookDescriptor> Entry(const RCPtr<LDockedPart>& client, const Parts& docked,
                                  const ConstRCPtr<LLookTextDescriptor>& text) {
  // A look without docked parts gets no non-client list rather than an empty one.
  const RCPtr<LNonClientList> list = docked.GetCount() == 0 ? nullptr : LNonClientList::GetOrCreate(docked);
  return LLookDescriptor::Create(LLookDescriptorBase::GetOrCreate(client, list, text));
}

// The three label looks share this placement and differ only by the alignment value and the ink
// part.
ConstRCPtr<LLookTextDescriptor> Label(float alignment, const RCPtr<LVisualPartDescriptor>& ink) {
  return new LLookTextDescriptor(LookTextPlacement{0, 8, 1, -8, alignment, 0, 0, 1, 0, 0.5f}, ink, nullptr);
}

// The five looks, their parts interned while the scene draws.
std::map<SkinProbeLook, ConstRCPtr<LLookDescriptor>> MakeLooks() {
  const ConstRCPtr<LBitmap> sheet = MakeSheet();
  const auto edge = [&](LONG column, LONG row) { return Cut(sheet, column, row, Stretch); };
  const RCPtr<LVisualPartDescriptor> ink = Plain(Solid(0xFF102040), 1, 1);
  std::map<SkinProbeLook, ConstRCPtr<LLookDescriptor>> looks;
  Parts frame;
  Parts icon;
  const Parts none;
  // The tiled middle cell is inset by kCell on every side. The four corner cells sit in their
  // corners, and each edge cell is docked to three sides, inset kCell along its edge between the
  // corners.
  looks[SkinProbeLook::Framed] =
      Entry(LDockedPart::Create(Cut(sheet, 1, 1, Tile), Docked(kSides, kCell, kCell, -kCell, -kCell)),
            Add(frame, {LDockedPart::Create(edge(0, 0), Docked(DockingSpec::Left | DockingSpec::Top, 0, 0, 0, 0)),
                        LDockedPart::Create(edge(2, 0), Docked(DockingSpec::Right | DockingSpec::Top, 0, 0, 0, 0)),
                        LDockedPart::Create(edge(0, 2), Docked(DockingSpec::Left | DockingSpec::Bottom, 0, 0, 0, 0)),
                        LDockedPart::Create(edge(2, 2), Docked(DockingSpec::Right | DockingSpec::Bottom, 0, 0, 0, 0)),
                        LDockedPart::Create(edge(1, 0), Docked(kSides & ~DockingSpec::Bottom, kCell, 0, -kCell, 0)),
                        LDockedPart::Create(edge(1, 2), Docked(kSides & ~DockingSpec::Top, kCell, 0, -kCell, 0)),
                        LDockedPart::Create(edge(0, 1), Docked(kSides & ~DockingSpec::Right, 0, kCell, 0, -kCell)),
                        LDockedPart::Create(edge(2, 1), Docked(kSides & ~DockingSpec::Left, 0, kCell, 0, -kCell))}),
            Label(0.5f, ink));
  // A corner of the sheet tinted green, centred at its own size in a fixed 24 x 24 place.
  const ConstRCPtr<LBitmap> tinted =
      LBitmap::ApplyColorizer(Solid(0xFF30C040), 1.0f, kCell, kCell, sheet->GetSubBitmap(0, 0, kCell, kCell), nullptr);
  // The client is a stretched gradient, and the tinted corner is its one docked part. There is no
  // text descriptor, which matches its empty caption.
  looks[SkinProbeLook::Gradient] =
      Entry(LDockedPart::Create(Plain(Gradient(0xFFE02020, 0xFFF0E020), 16, 16), Docked(kSides, 0, 0, 0, 0)),
            Add(icon, {LDockedPart::Create(LVisualPartDescriptor::GetOrCreate(tinted, Center, 1.0f, {}),
                                           Docked(0, 0, 0, 0, 0, 24, 24))}),
            nullptr);
  // One client part serves all three label looks. Passing none gives them no non-client list.
  const RCPtr<LDockedPart> paper = LDockedPart::Create(Plain(Solid(0xFFFFF4D0), 4, 4), Docked(kSides, 0, 0, 0, 0));
  looks[SkinProbeLook::LabelLeft] = Entry(paper, none, Label(0.0f, ink));
  looks[SkinProbeLook::LabelCentre] = Entry(paper, none, Label(0.5f, Plain(Gradient(0xFF2040C0, 0xFFC02040), 8, 8)));
  // The right label inks with the sheet's corner cell instead of a plain part.
  looks[SkinProbeLook::LabelRight] = Entry(paper, none, Label(1.0f, edge(0, 0)));
  return looks;
}

const char16_t* Caption(SkinProbeLook look) {
  switch (look) {
    case SkinProbeLook::Framed:
      return u"Framed";
    case SkinProbeLook::Gradient:
      return u"";
    case SkinProbeLook::LabelLeft:
      return u"Left";
    case SkinProbeLook::LabelCentre:
      return u"Centre";
    case SkinProbeLook::LabelRight:
      return u"Right";
  }
  return u"";
}

}  // namespace

// Built once, on the first call: five rows, one look each, with the four sizes placed left to
// right. Rows are 80 pixels apart, the tallest cell's 72 plus the gap of 8. x grows by width plus
// gap: 8, 112, 260, 460.
const std::vector<SkinProbeCell>& GetSkinProbeCells() {
  static const std::vector<SkinProbeCell> cells = [] {
    std::vector<SkinProbeCell> made;
    constexpr LONG kGap = 8;
    constexpr LONG kRow = 72 + kGap;
    const SkinProbeLook looks[] = {SkinProbeLook::Framed, SkinProbeLook::Gradient, SkinProbeLook::LabelLeft,
                                   SkinProbeLook::LabelCentre, SkinProbeLook::LabelRight};
    const struct {
      float scale;
      LONG width;
      LONG height;
    } sizes[] = {{1, 96, 28}, {1, 140, 36}, {2, 192, 56}, {2, 280, 72}};
    for (LONG row = 0; row < 5; ++row) {
      LONG x = kGap;
      for (const auto& size : sizes) {
        made.push_back({looks[row], size.scale, {x, kGap + row * kRow, size.width, size.height}});
        x += size.width + kGap;
      }
    }
    return made;
  }();
  return cells;
}

void DrawSkinProbeScene(const RCPtr<LRenderer>& renderer, HWND window) {
  LRenderer& r = *renderer.Get();
  RCPtr<LRenderContextInfo> context;
  // Nothing is drawn when the render context cannot be set up. The update region is the whole
  // window, so the paper fill reaches every pixel.
  if (r.InitRenderContextInfo({0, 0, SkinProbeWidth, SkinProbeHeight}, window, false, context) != 0) return;
  context->updateRegion.AddRect(0, 0, SkinProbeWidth, SkinProbeHeight);
  r.RenderStart(context);
  r.FillRect({0, 0, SkinProbeWidth, SkinProbeHeight}, RGBAColor(SkinProbePaper), false);
  // Made for each scene, so the interned parts stay held only while the scene draws.
  const std::map<SkinProbeLook, ConstRCPtr<LLookDescriptor>> looks = MakeLooks();
  for (const SkinProbeCell& cell : GetSkinProbeCells()) {
    // Each cell gets its own look. The font size follows the scale, 9 at scale 1 and 18 at scale
    // 2.
    const RCPtr<LLook> look = LLook::Create(looks.at(cell.look), false);
    look->SetScale(cell.scale);
    look->SetSize(cell.area.width, cell.area.height);
    look->SetFont(LFont::FindOrCreate(u"DejaVu Sans", 9 * cell.scale, LFont::Bold));
    look->SetText(Caption(cell.look));
    // The cell in window pixels: each pass draws within it, moved back into the look's pixels.
    RectListRegion dirty;
    dirty.AddRect(cell.area.x, cell.area.y, cell.area.x + cell.area.width, cell.area.y + cell.area.height);
    const RectT<double> area{double(cell.area.x), double(cell.area.y), double(cell.area.width),
                             double(cell.area.height)};
    // The clip keeps all three passes inside the cell and is popped once they are done. Client,
    // non-client parts and label text are drawn in that order.
    r.PushClip(area, area, nullptr, true);
    look->DrawClient(renderer, dirty);
    look->DrawNonClient(renderer, dirty);
    look->DrawLabelText(renderer, dirty, 0, 0);
    r.PopClip();
  }
  r.RenderFinish(context);
}

// Answers false when the window cannot be created; otherwise it answers what reading the shown
// pixels answers. The window is destroyed after the read.
bool DrawSkinProbe(std::vector<uint32_t>& shown) {
  HWND window = CreateWindowExW(0, u"SkinProbe", u"Skin probe", WS_VISIBLE, 0, 0, SkinProbeWidth, SkinProbeHeight,
                                nullptr, nullptr, nullptr, nullptr);
  if (window == nullptr) return false;
  {
    const RCPtr<LRenderer> renderer = LRenderer::Create(1, window);
    LFrameworkApp* app = GetFrameworkApp();
    const RCPtr<LMeasurementRenderer> measuring = app != nullptr ? app->GetMeasurementRenderer() : nullptr;
    if (app != nullptr) app->SetMeasurementRenderer(RCPtr<LMeasurementRenderer>(renderer.Get()));
    DrawSkinProbeScene(renderer, window);
    if (app != nullptr) app->SetMeasurementRenderer(measuring);
  }
  const bool read = ReadShownPixels(window, shown);
  DestroyWindow(window);
  return read;
}

}  // namespace Qv::Testing
