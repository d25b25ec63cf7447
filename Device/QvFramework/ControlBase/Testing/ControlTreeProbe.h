// The control-tree probe: a small tree of controls described in code (a background, a title bar
// across the top, two buttons placed one after the other by name, a list filling the rest, and a
// popup that sticks out of the list and draws over everything) shown in a root window of 324 x 200
// and, laid out again, after the window was resized. Tests check chosen pixels of it; the demo's
// skin probe writes it as PNG.
#pragma once

#include "Device/QvFramework/Renderer/Renderer.h"
#include "Device/QvFramework/Window/RootWindow.h"

#include <cstdint>
#include <vector>

namespace Qv::Testing {

inline constexpr LONG ControlTreeProbeWidth = 324;
inline constexpr LONG ControlTreeProbeHeight = 200;

// The looks' colours (0xAARRGGBB).
inline constexpr uint32_t ControlTreeBackground = 0xFFE8ECF0;
inline constexpr uint32_t ControlTreeTitle = 0xFF2A4A7A;
inline constexpr uint32_t ControlTreeButton = 0xFFF0B030;
inline constexpr uint32_t ControlTreeList = 0xFFFFFFFF;
inline constexpr uint32_t ControlTreePopup = 0xFF40A060;

// Makes the tree the window's top-level one: "probe" holding "panelTitle" (with "buttonFirst" and
// "buttonSecond") and "listItems" (with the unclipped "popupMenu").
void BuildControlTreeProbe(const RCPtr<LRootWindow>& window);

// Builds the tree in a new root window of the current back end (GDI+ renderer), runs its idle
// step, paints it and reads what the window shows (from the X server for an X11 window), 0x00RRGGBB
// per pixel, row by row; then, when a second size is given, resizes the window, runs the idle step
// and the paint again and reads it into `resized`. False when no window or picture could be had.
bool DrawControlTreeProbe(std::vector<uint32_t>& shown, LONG resizedWidth = 0, LONG resizedHeight = 0,
                          std::vector<uint32_t>* resized = nullptr);

}  // namespace Qv::Testing
