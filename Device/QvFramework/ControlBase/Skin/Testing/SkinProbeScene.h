// The skin probe's scene: looks built in code and drawn by the GDI+ renderer (type 1) at two sizes
// and at scales 1 and 2. A frame cut from one picture sheet (corners, stretched edges, a tiled
// client), a gradient client with a tinted picture centred on it, and labels aligned left, centred
// and right (their ink a colour, a gradient and a picture). Tests check chosen pixels of it; the
// demo's probe writes it as PNG.
#pragma once

#include "Device/QvFramework/Renderer/Renderer.h"

#include <cstdint>
#include <vector>

namespace Qv::Testing {

inline constexpr LONG SkinProbeWidth = 760;
inline constexpr LONG SkinProbeHeight = 410;

// The picture sheet's colours (0xAARRGGBB): 8 x 8 corners, edges and a client cell in 4 x 4
// blocks of two colours.
inline constexpr uint32_t SkinProbeCorner = 0xFF203060;
inline constexpr uint32_t SkinProbeEdge = 0xFF4070B0;
inline constexpr uint32_t SkinProbeTileLight = 0xFFE8F0F8;
inline constexpr uint32_t SkinProbeTileDark = 0xFFC0D0E0;
inline constexpr uint32_t SkinProbePaper = 0xFFF0F0F0;

enum class SkinProbeLook { Framed, Gradient, LabelLeft, LabelCentre, LabelRight };

// Where one look is drawn: its area in the window and the scale it is laid out at.
struct SkinProbeCell {
  SkinProbeLook look;
  float scale;
  RectT<LONG> area;
};
const std::vector<SkinProbeCell>& GetSkinProbeCells();

// Draws every cell's look in three passes over a new context of the window and presents it.
void DrawSkinProbeScene(const RCPtr<LRenderer>& renderer, HWND window);

// Draws the scene with a new GDI+ renderer into a new window of the current back end and reads what
// the window shows (from the X server for an X11 window), 0x00RRGGBB per pixel, row by row. The
// framework application, when there is one, measures text with that renderer meanwhile. False
// when no window or picture could be had.
bool DrawSkinProbe(std::vector<uint32_t>& shown);

}  // namespace Qv::Testing
