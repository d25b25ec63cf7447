// The application's root windows other than the main window, each in an OS window of its own: the
// window for a control descriptor, placed by its layout relative to the window the user works in;
// the window for a control made already (modal runs, top-level windows) or, inside a host program,
// for the main control under the host's window; and the modal run of a control.
//
// An owned window's owner is the OS window of the active root window, or of root window 0 when none
// is active. Every new window is held on the virtual screen: its left, top, right and bottom edges
// are tested in that order and each one outside moves the window back by that much, so for a
// window larger than the screen the later move wins.
//
// The operations that need the application class (its icon) take what they need as arguments, so
// that LApplicationBase<Application> stays a thin template. UI thread.
#pragma once

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/Skin/ControlDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/LayoutDescriptor.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Win32/Windows/Messages.h"

namespace Qv {

class LControl;

namespace ApplicationBase {

// The class name of the other root windows; the OS window gives them the class library's class.
inline constexpr const WCHAR* RootWindowClassName = u"QvFrameworkWindow";

// The icon as the window's small and big icon; nothing for null.
void SetWindowIcon(HWND window, HICON icon);

// The window rectangle (screen coordinates) of a new root window for the layout, computed in the
// client area of the owner, whose client rectangle is refreshed from its OS window: the screen of
// the virtual screen's size at minus the client origin, the client size as the parent, the pointer
// relative to the client origin and the owner's scale. Rounded half away from zero and clamped to
// 32 bits.
RectT<LONG> ComputeRootWindowRect(const LLayoutDescriptor& layout, LRootWindow& owner, const RectT<LONG>& virtualScreen,
                                  PointT<LONG> cursorOnScreen);

// The window rectangle held on the screen, edge by edge (left, top, right, bottom); its size kept.
RectT<LONG> HoldOnScreen(const RectT<LONG>& window, const RectT<LONG>& screen);

// Whether any of the four "to control" flags of the size limits is set: the window then takes the
// size of its control once laid out.
bool SizesToControl(const LLayoutDescriptor& layout);

// A root window showing the descriptor's control in a new OS window (RootWindowStyle), owned unless
// top-level, drawing with the owner's renderer, titled with the descriptor's "LABEL", the icon set
// when there is one. Null without an owner, when the window cannot be made, or when the control
// cannot be made (the window is then asked to close). Raises "Control descriptor is null" for a null
// descriptor.
RCPtr<LRootWindow> CreateRootWindow(LFrameworkApp& app, const ConstRCPtr<LControlDescriptor>& descriptor,
                                    const RootWindowParams& params, HICON icon);

// A root window for the control, or with a host window handle for the root descriptor of that name:
// its index among the application's root windows, or E_FAIL.
// - With a host window: the window lies under it where the layout's absolute parts say, titled with
//   the descriptor's "LABEL", draws with its own renderer of the application's type, becomes the
//   class library's main window, makes its top control from the descriptor and is shown. Raises
//   "Invalid Control Name" when no root descriptor has the name.
// - Otherwise: the window covers the control's rectangle taken from the client area of the active
//   root window (else root window 0) to the screen, titled with the control's text, owned by that
//   window unless top-level and drawing with its renderer; the control becomes its top control.
//   E_FAIL without such a window or without a control.
// A top-level window or one under a host needs a descriptor (the control's, else the named one):
// without one "Control descriptor is null" is raised; its layout says whether it is resizable.
LONG CreateRootWindowFromName(LFrameworkApp& app, const RCPtr<LControl>& control, const RootWindowParams& params,
                              HWND hostWindow, const StringT<WCHAR, char>& name, HICON icon);

// The control in a new owned root window, run modally: the active root window's modal child while
// the run lasts. The run's result; E_FAIL when no window could be made.
LONG RunModal(LFrameworkApp& app, const RCPtr<LControl>& control, bool systemMenu, HICON icon);

// The OS window of the active root window, else of root window 0: the owner of the application's
// message boxes. Null with neither or without an OS window.
HWND ReferenceWindowHandle(const LFrameworkApp& app);

}  // namespace ApplicationBase
}  // namespace Qv
