// The main window's placement across runs: the saved "WP" value of the user's profile and the
// rules that keep a restored window on the screen area it belongs to.
#pragma once

#include "Device/QvFramework/Renderer/Renderer.h"
#include "Platform/Win32/Windows/Windows.h"

#include <optional>

namespace Qv {

// "WP" is read from a file the user owns: only a whole placement record whose length field
// says so is taken; anything else counts as no saved placement.
std::optional<WINDOWPLACEMENT> CheckSavedWindowPlacement(const BYTE* data, UINT bytes);

// A window wider than the area ends at the area's right edge, one taller at its bottom edge; the
// left and top edges stay.
RECT CutWindowToArea(const RECT& window, const RectT<LONG>& area);

// Moves the window onto the area without sizing it: an edge left of or above the area moves it
// right or down; one past the right or bottom moves it back so that it ends there when it fits,
// else so that it starts at the area's left or top edge.
RECT KeepWindowOnArea(const RECT& window, const RectT<LONG>& area);

}  // namespace Qv
