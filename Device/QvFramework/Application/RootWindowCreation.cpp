/*
 * Builds root windows other than the main one, each in its own OS window. Every path finds a
 * descriptor or control, computes a screen rectangle, creates the platform window and attaches a
 * root window through the OS window. It then checks that the application's root-window list grew
 * by exactly one before installing the control and holding the window on the virtual screen. The
 * reference window (the active root window, else root window 0) supplies the owner, the renderer
 * and the client origin. Once CreateEx succeeds the unique_ptr lets go, so later failures tear
 * down through DestroyWindow or RequestClose instead of deletion.
 */
#include "Device/QvFramework/Application/RootWindowCreation.h"

#include "Device/QvFramework/Application/WindowStyles.h"
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/ControlBase/Layout/Placement.h"
#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/Renderer/PixelConversion.h"
#include "Device/QvFramework/Window/OSWindow.h"
#include "Platform/Mfc/WinApp.h"

#include <memory>

namespace Qv::ApplicationBase {
namespace {

using String = StringT<WCHAR, char>;

[[noreturn]] void ThrowNullDescriptor() {
  ThrowRuntimeError(QV_FAILURE_TEXT(
      "Runtime Error : Null Pointer : Control descriptor is null : Qv::LApplicationBase<class LApplication>::CreateRootWindow"));
}

// The layout of a descriptor that carries none: the default record.
const LLayoutDescriptor& LayoutOf(const LControlDescriptor& descriptor) {
  // Built once on first use and shared by every descriptor without a layout; being static, the
  // reference returned stays valid after the call.
  static const RCPtr<LLayoutDescriptor> defaultLayout(new LLayoutDescriptor());
  const ConstRCPtr<LLayoutDescriptor>& layout = descriptor.GetLayoutDescriptor();
  return layout ? *layout : *defaultLayout;
}

String LabelOf(const LControlDescriptor& descriptor) {
  String label;
  // Without a string table nothing is looked up, and the label returned is the empty default.
  if (const ConstRCPtr<LStringTable>& table = descriptor.GetStringTable()) table->GetString(u"LABEL", &label);
  return label;
}

// The active root window, else root window 0; null with neither.
LRootWindow* ReferenceWindow(const LFrameworkApp& app) {
  // The active window wins; the first listed window is only a fallback.
  if (IApplicationWindow* active = app.GetActiveRootWindow()) return LRootWindow::From(active);
  const Array<IApplicationWindow*>& windows = app.GetRootWindows();
  return windows.GetCount() > 0 ? LRootWindow::From(windows.GetAt(0)) : nullptr;
}

HWND OSWindowHandle(const LRootWindow& window) {
  // Null when the root window has no OS window, so a window created with it as parent has no
  // owner.
  return window.GetOSWindow() != nullptr ? window.GetOSWindow()->GetWindowHandle() : nullptr;
}

// A client rectangle of the window moved to the screen; the sum saturates, as the rectangle comes
// from a skin's layout.
RectT<LONG> ClientToScreen(const RectT<LONG>& rect, PointT<LONG> clientOrigin) {
  // Only the origin moves and the size is kept. For example, x = 10 with a client origin of 200
  // gives 210.
  return {AddSaturated(rect.x, clientOrigin.x), AddSaturated(rect.y, clientOrigin.y), rect.width, rect.height};
}

// Makes the platform window of the OS window; false when the platform refuses it.
bool CreateWindowOf(OSWindow& window, const RootWindowParams& params, bool resizable, const String& title,
                    const RectT<LONG>& rect, HWND parent) {
  // CreateEx reports success as a BOOL; anything but FALSE counts as made.
  return window.CreateEx(RootWindowExStyle(params), RootWindowClassName, title.GetCString(),
                         RootWindowStyle(params, resizable), rect.x, rect.y, rect.width, rect.height, parent,
                         nullptr) != FALSE;
}

void MoveOnScreen(const LFrameworkApp& app, HWND window) {
  RECT bounds{};
  // Reads the created window's actual rectangle and turns the RECT edges into x, y, width and
  // height for HoldOnScreen.
  GetWindowRect(window, &bounds);
  const RectT<LONG> held = HoldOnScreen({bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top},
                                        app.GetVirtualScreenRect());
  MoveWindow(window, held.x, held.y, held.width, held.height, TRUE);
}

}  // namespace

void SetWindowIcon(HWND window, HICON icon) {
  if (icon == nullptr) return;
  SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
}

RectT<LONG> ComputeRootWindowRect(const LLayoutDescriptor& layout, LRootWindow& owner, const RectT<LONG>& virtualScreen,
                                  PointT<LONG> cursorOnScreen) {
  const RectT<LONG> client = owner.GetClientRectOnScreen();
  // The layout works in client coordinates: the screen starts at minus the client origin and the
  // pointer is made client-relative. For example, with the client at (100, 50) and the cursor at
  // (300, 200), the pointer is (200, 150).
  const WindowLayoutFrame frame(
      {-double(client.x), -double(client.y), double(virtualScreen.width), double(virtualScreen.height)},
      {double(client.width), double(client.height)},
      {double(cursorOnScreen.x) - client.x, double(cursorOnScreen.y) - client.y});
  const RectT<double> bounds = ComputeLayout(layout, frame, owner.GetScaleFactor());
  const RectT<LONG> rounded{RoundToInt32(bounds.x), RoundToInt32(bounds.y), RoundToInt32(bounds.width),
                            RoundToInt32(bounds.height)};
  // The rounded rectangle is still client-relative and is moved back to screen coordinates.
  return ClientToScreen(rounded, {client.x, client.y});
}

RectT<LONG> HoldOnScreen(const RectT<LONG>& window, const RectT<LONG>& screen) {
  // In 64 bits: the window's edges may lie at the ends of the 32-bit range.
  LONGLONG left = window.x;
  LONGLONG top = window.y;
  const LONGLONG screenRight = LONGLONG{screen.x} + screen.width;
  const LONGLONG screenBottom = LONGLONG{screen.y} + screen.height;
  // For a screen of 0,0,1920×1080: x = -50 gives 0; x = 1800 with width 300 overshoots to 2100, so
  // left becomes 1620; a width of 2000 ends at left = -80, because the right-edge test comes last.
  if (left < screen.x) left = screen.x;
  if (top < screen.y) top = screen.y;
  if (left + window.width > screenRight) left = screenRight - window.width;
  if (top + window.height > screenBottom) top = screenBottom - window.height;
  // The 64-bit sums stay in range here and are clamped back to 32 bits only on return.
  return {SaturateToInt32(left), SaturateToInt32(top), window.width, window.height};
}

bool SizesToControl(const LLayoutDescriptor& layout) {
  return layout.XMinimum.Referenced || layout.YMinimum.Referenced || layout.XMaximum.Referenced ||
         layout.YMaximum.Referenced;
}

RCPtr<LRootWindow> CreateRootWindow(LFrameworkApp& app, const ConstRCPtr<LControlDescriptor>& descriptor,
                                    const RootWindowParams& params, HICON icon) {
  // Checked before anything else, so a null descriptor raises before any window exists.
  if (!descriptor) ThrowNullDescriptor();
  const LLayoutDescriptor& layout = LayoutOf(*descriptor);
  // Only a top-level window whose layout is not fixed can be resized.
  const bool resizable = params.topLevel && !IsLayoutFixed(layout);
  const RCPtr<LRootWindow> owner(ReferenceWindow(app));
  // Without any root window there is no owner, renderer or origin to place against, so nothing is
  // created.
  if (!owner) return nullptr;
  const RectT<LONG> rect =
      ComputeRootWindowRect(layout, *owner, app.GetVirtualScreenRect(), app.GetCursorScreenPosition());
  auto window = std::make_unique<OSWindow>();
  // A top-level window gets a null parent; any other window is owned by the reference window's OS
  // window.
  if (!CreateWindowOf(*window, params, resizable, LabelOf(*descriptor), rect,
                      params.topLevel ? nullptr : OSWindowHandle(*owner))) {
    return nullptr;
  }
  // From here the window owns itself and goes with its platform window.
  OSWindow& osWindow = *window.release();
  const HWND handle = osWindow.GetSafeHwnd();
  SetWindowIcon(handle, icon);
  // The count before attaching, so the check below can tell whether AttachRootWindow added exactly
  // one root window.
  const ULONG listed = app.GetRootWindows().GetCount();
  osWindow.AttachRootWindow(owner->GetRenderer());
  if (app.GetRootWindows().GetCount() != listed + 1) {
    // The platform window is destroyed directly because no root window was registered for it.
    osWindow.DestroyWindow();
    return nullptr;
  }
  const RCPtr<LRootWindow> rootWindow = osWindow.GetRootWindow();
  const RCPtr<LControlFactory> factory = GetControlFactory();
  // A missing factory is treated like a failed control and takes the close path below.
  const RCPtr<LControl> control = factory ? factory->CreateControl(descriptor, rootWindow) : nullptr;
  if (!control) {
    // The root window now exists and is registered, so it is asked to close rather than the
    // platform window being destroyed.
    rootWindow->RequestClose(0);
    return nullptr;
  }
  if (SizesToControl(layout)) {
    // Deferred controls are processed first, so the control's size is settled before the window
    // takes it.
    rootWindow->ProcessDeferredControls(INT32_MAX);
    const RectT<LONG> client = rootWindow->GetClientRectOnScreen();
    // Keeps the client origin and takes the control's rounded size.
    rootWindow->SetWindowRect(
        {client.x, client.y, RoundToInt32(control->GetSize().x), RoundToInt32(control->GetSize().y)});
  }
  // The root control is installed only after any resize.
  rootWindow->SetRootControl(control);
  // Held on the screen last, so it sees the final size from a size-to-control layout.
  MoveOnScreen(app, handle);
  return rootWindow;
}

LONG CreateRootWindowFromName(LFrameworkApp& app, const RCPtr<LControl>& control, const RootWindowParams& params,
                              HWND hostWindow, const String& name, HICON icon) {
  const RCPtr<LControlFactory> factory = GetControlFactory();
  bool resizable = false;
  // A descriptor is needed only to decide resizing, which applies to a hosted or top-level window;
  // otherwise resizable stays false.
  if (hostWindow != nullptr || params.topLevel) {
    ConstRCPtr<LControlDescriptor> descriptor =
        control ? control->GetDescriptor()
                : ConstRCPtr<LControlDescriptor>(factory ? factory->FindRootDescriptor(name) : nullptr);
    if (!descriptor) ThrowNullDescriptor();
    resizable = !IsLayoutFixed(LayoutOf(*descriptor));
  }
  String title;
  RectT<LONG> rect;
  HWND parent = hostWindow;
  LRootWindow* reference = nullptr;
  if (hostWindow != nullptr) {
    const RCPtr<LControlDescriptor> descriptor = factory ? factory->FindRootDescriptor(name) : nullptr;
    if (!descriptor) {
      ThrowRuntimeError(QV_FAILURE_TEXT(
          "Runtime Error : Null Pointer : Invalid Control Name : Qv::LApplicationBase<class LApplication>::CreateRootWindow"));
    }
    const LLayoutDescriptor& layout = LayoutOf(*descriptor);
    title = LabelOf(*descriptor);
    // Absolute offsets are truncated toward zero, so 12.7 becomes 12. Relative parts of the layout
    // play no role in this path.
    rect = {TruncateToInt32(layout.XPosition.AbsoluteOffset), TruncateToInt32(layout.YPosition.AbsoluteOffset),
            TruncateToInt32(layout.XSize.AbsoluteOffset), TruncateToInt32(layout.YSize.AbsoluteOffset)};
  } else {
    reference = ReferenceWindow(app);
    // Checked before any window is created, so failure here leaves nothing to clean up.
    if (reference == nullptr || !control) return E_FAIL;
    title = control->GetText();
    const PointT<double> position = control->GetPosition();
    const PointT<double> size = control->GetSize();
    const RectT<LONG> client = reference->GetClientRectOnScreen();
    rect = ClientToScreen({RoundToInt32(position.x), RoundToInt32(position.y), RoundToInt32(size.x), RoundToInt32(size.y)},
                          {client.x, client.y});
    parent = params.topLevel ? nullptr : OSWindowHandle(*reference);
  }
  // Holds the reference window for the rest of the call; in the hosted path it holds null.
  const RCPtr<LRootWindow> referenceHeld(reference);
  auto window = std::make_unique<OSWindow>();
  if (!CreateWindowOf(*window, params, resizable, title, rect, parent)) return E_FAIL;
  // From here the window owns itself and goes with its platform window.
  OSWindow& osWindow = *window.release();
  const HWND handle = osWindow.GetSafeHwnd();
  // Unlike CreateRootWindow, the window is held on screen before its root window is attached.
  MoveOnScreen(app, handle);
  SetWindowIcon(handle, icon);
  // The new root window is expected at this index, which is what a successful call returns.
  const ULONG index = app.GetRootWindows().GetCount();
  if (hostWindow != nullptr) {
    // A hosted window draws with a renderer of its own; any other window shares the reference
    // window's renderer.
    osWindow.Initialize(app.GetRendererType());
  } else {
    osWindow.AttachRootWindow(reference->GetRenderer());
  }
  if (app.GetRootWindows().GetCount() != index + 1) {
    osWindow.DestroyWindow();
    return E_FAIL;
  }
  const RCPtr<LRootWindow> rootWindow = osWindow.GetRootWindow();
  if (hostWindow != nullptr) {
    // Under a host the new OS window becomes the class library's main window before its control is
    // built.
    if (CWinApp* application = AfxGetApp()) application->m_pMainWnd = &osWindow;
    rootWindow->CreateRootControl(name);
    osWindow.ShowWindow(SW_SHOW);
    osWindow.UpdateWindow();
  } else {
    rootWindow->SetRootControl(control);
  }
  return static_cast<LONG>(index);
}

LONG RunModal(LFrameworkApp& app, const RCPtr<LControl>& control, bool systemMenu, HICON icon) {
  // Only the active root window becomes the owner; unlike ReferenceWindow, there is no fallback to
  // root window 0.
  const RCPtr<LRootWindow> owner(app.GetActiveRootWindow() != nullptr ? LRootWindow::From(app.GetActiveRootWindow())
                                                                      : nullptr);
  // With no host window and an empty name, CreateRootWindowFromName takes the control path.
  const LONG index = CreateRootWindowFromName(app, control, {false, systemMenu, false, false}, nullptr, String(), icon);
  // E_FAIL as a LONG is negative, so this test separates a failure from a valid index.
  if (index < 0) return E_FAIL;
  const RCPtr<LRootWindow> child(LRootWindow::From(app.GetRootWindows().GetAt(static_cast<ULONG>(index))));
  IWindowOSServices* osWindow = child->GetOSWindow();
  // The modal child is set before the loop starts and cleared after it returns, so the owner knows
  // about the child only while the run lasts.
  if (owner) owner->SetModalChild(child);
  const LONG result = osWindow != nullptr ? osWindow->RunModalLoop() : E_FAIL;
  if (owner) owner->SetModalChild(nullptr);
  return result;
}

HWND ReferenceWindowHandle(const LFrameworkApp& app) {
  const LRootWindow* window = ReferenceWindow(app);
  return window != nullptr ? OSWindowHandle(*window) : nullptr;
}

}  // namespace Qv::ApplicationBase
