// The window styles of the application's windows, taken from the layout of the control each shows.
// A fixed layout gives a window the user cannot size; the main window of the shipped panel is one.
#pragma once

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/Skin/LayoutDescriptor.h"
#include "Platform/Win32/Windows/Windows.h"

namespace Qv {

// Fixed: a minimum that is not zero and equals the maximum on both axes, or all four "to control"
// flags of the limits set.
bool IsLayoutFixed(const LLayoutDescriptor& layout);

// The main window: caption, system menu and minimise box; a resizable layout adds the sizing frame,
// and the maximise box as well when neither axis has a maximum (absolute 0, no "to control").
DWORD MainWindowStyle(const LLayoutDescriptor& layout);

// Another root window: a pop-up with caption, the buttons asked for (any of them brings the system
// menu) and the sizing frame when it is resizable, which only a top-level window can be.
DWORD RootWindowStyle(const RootWindowParams& params, bool resizable);
// An owned window has the modal dialogue frame; a top-level one none.
DWORD RootWindowExStyle(const RootWindowParams& params);

}  // namespace Qv
