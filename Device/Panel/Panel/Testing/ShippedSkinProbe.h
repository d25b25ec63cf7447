// The panel's shipped skin on screen before the panel's controls exist: the application descriptor
// loaded from the program's resources ("::"), a plain control for every class it names, and the
// main control's tree laid out and drawn by the GDI+ renderer in a root window of the main
// control's size. Tests check chosen pixels of it; the demo's skin probe writes it as PNG. The
// program embeds the panel's resources (KESTREL_PANEL_RESOURCES) and holds a framework application.
#pragma once

#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Platform/Base/Types.h"

#include <cstdint>
#include <vector>

namespace Qv::Testing {

inline constexpr LONG ShippedSkinWidth = 324;
inline constexpr LONG ShippedSkinHeight = 200;

// Loads "::" into the factory and registers the plain control for every class of the main
// control's tree. The main control's descriptor; null when the descriptor does not load.
RCPtr<LControlDescriptor> LoadShippedSkin(LControlFactory& factory);

// Loads "::", builds the tree in a new root window of the current back end, runs its idle step, paints
// it and reads what the window shows, 0x00RRGGBB per pixel, row by row. The loaded application stays the
// process's; the application's control factory is put back as it was. False when the descriptor
// does not load or no window or picture could be had.
bool DrawShippedSkin(std::vector<uint32_t>& shown);

}  // namespace Qv::Testing
