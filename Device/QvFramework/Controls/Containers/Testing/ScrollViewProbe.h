// The scroll-view probe: a scroll view of 40 striped rows with its corner and bars, inside a root
// window of 200 x 160, turned by the wheel through the window's own entry point. Tests check
// chosen pixels of it at both offsets; the demo's skin probe writes both pictures.
#pragma once

#include "Device/QvFramework/Controls/Containers/ScrollView.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Base/Types.h"

#include <cstdint>
#include <vector>

namespace Qv::Testing {

inline constexpr LONG ScrollViewProbeWidth = 200;
inline constexpr LONG ScrollViewProbeHeight = 160;
// The view's place in the window, its rows and its bar.
inline constexpr LONG ScrollViewProbeInset = 10;
inline constexpr LONG ScrollViewProbeRows = 40;
inline constexpr LONG ScrollViewProbeRowHeight = 20;
inline constexpr LONG ScrollViewProbeBarWidth = 12;
inline constexpr LONG ScrollViewProbeWheelSteps = 5;

// The looks' colours (0xAARRGGBB).
inline constexpr uint32_t ScrollViewProbeBackground = 0xFFE8ECF0;
inline constexpr uint32_t ScrollViewProbeEvenRow = 0xFFFFFFFF;
inline constexpr uint32_t ScrollViewProbeOddRow = 0xFF9CC0E8;
inline constexpr uint32_t ScrollViewProbeBar = 0xFF707070;

// Makes the view the window's top-level control's child: "scrollProbe" holding "rows" with its
// parts and "row00" to "row39". Answers the view.
RCPtr<LScrollView> BuildScrollViewProbe(const RCPtr<LRootWindow>& window);

// Builds the view in a new root window of the current back end, runs its idle step, paints it and
// reads what the window shows into `shown` (0x00RRGGBB per pixel, row by row); then turns the wheel
// ScrollViewProbeWheelSteps steps towards the user over the rows, runs the idle step and the paint
// again, reads the window into `scrolled` and the view's vertical offset into `offset`. False when
// no window or picture could be had.
bool DrawScrollViewProbe(std::vector<uint32_t>& shown, std::vector<uint32_t>& scrolled, double& offset);

}  // namespace Qv::Testing
