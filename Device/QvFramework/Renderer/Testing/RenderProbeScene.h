// The render probe's scene: one fixed picture that exercises every drawing operation of a renderer
// (fills and outlines with alpha, a colour-rectangle list, lines of widths 1 and 3, polylines, a
// concave filled polygon, a bitmap stretched, tiled, centred and fitted, text in DejaVu Sans and
// Liberation Sans in several sizes and styles, a clipped and translated group, and an offscreen
// context drawn into the window). Every back end draws this same scene, so their pictures can be
// set side by side.
//
// Edges and text differ between back ends (each rasterises its own way); flat fills away from
// edges come out the same.
#pragma once

#include "Device/QvFramework/Renderer/Renderer.h"

#include <cstdint>
#include <vector>

namespace Qv::Testing {

inline constexpr LONG RenderProbeWidth = 480;
inline constexpr LONG RenderProbeHeight = 320;

// Draws the scene in one pass over a new context of the window (RenderProbeWidth x
// RenderProbeHeight) and presents the whole window.
void DrawRenderProbeScene(const RCPtr<LRenderer>& renderer, HWND window);

// Draws the scene with a new renderer of the type into a new window of the current back end and
// reads what the window shows (from the X server for an X11 window), 0x00RRGGBB per pixel, row by
// row from the top. The renderer goes before the window. False when no window, renderer or
// picture could be had.
bool DrawRenderProbe(LONG type, std::vector<uint32_t>& shown);

// What the window shows, 0x00RRGGBB per pixel, row by row from the top: read from the X server for
// an X11 window, else the headless window's pixels. False when neither can be had.
bool ReadShownPixels(HWND window, std::vector<uint32_t>& shown);

// An area of the scene that holds whole elements of one kind and nothing else.
struct RenderProbeRegion {
  const char* what;
  RectT<LONG> area;
};
const std::vector<RenderProbeRegion>& GetRenderProbeRegions();

// Two pictures compared over a region: the mean absolute difference over its pixels and three
// channels, in 8-bit steps, and how many of its pixels each picture inks (sets more than 32 steps
// away from the paper in some channel).
struct RegionComparison {
  double difference = 0;
  LONG inkA = 0;
  LONG inkB = 0;
};
RegionComparison CompareRegion(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                               const RectT<LONG>& area);

}  // namespace Qv::Testing
