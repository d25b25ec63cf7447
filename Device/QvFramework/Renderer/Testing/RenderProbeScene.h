// The render probe's scene: one fixed picture that exercises every drawing operation of a renderer
// (fills and outlines with alpha, a colour-rectangle list, lines of widths 1 and 3, polylines, a
// concave filled polygon, a bitmap stretched, tiled, centred and fitted, text in DejaVu Sans and
// Liberation Sans in several sizes and styles, a clipped and translated group, and an offscreen
// context drawn into the window). Every back end draws this same scene, so their pictures can be
// set side by side.
#pragma once

#include "Device/QvFramework/Renderer/Renderer.h"

namespace Qv::Testing {

inline constexpr LONG RenderProbeWidth = 480;
inline constexpr LONG RenderProbeHeight = 320;

// Draws the scene in one pass over a new context of the window (RenderProbeWidth x
// RenderProbeHeight) and presents the whole window.
void DrawRenderProbeScene(const RCPtr<LRenderer>& renderer, HWND window);

}  // namespace Qv::Testing
