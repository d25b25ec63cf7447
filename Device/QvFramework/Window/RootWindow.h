// The root of one control tree and its bridge to one window: the renderer, the window's caption,
// client rectangle and cursor, the top-level control, the window's dirty region, the controls
// waiting for a deferred layout, and the distributor at which controls register for "NID_IDLE".
//
// Drawing happens only in the window's paint: invalidations gather in the dirty region (under its
// own lock), and the paint takes the region and draws the tree, then the controls that do not clip
// to their parents, in ascending z order. The idle step lays out the deferred controls, sends
// "NID_IDLE" and acts on a close request. The window has its own notification queue, attached to
// its own distributor and delivered at its idle step: its hot keys, and the commands of menus
// that act for the window, are posted there (from any thread). A root window is hosted by an OS window (its
// IWindowOSServices), or made by Create with a plain platform window of its own that it paints
// itself; one made with only a renderer paints into an offscreen context when asked to.
//
// Every root window is listed with the application while it lives. A close request ends an OS
// window's modal run or destroys it at the window's next idle step; a window without OS window
// then destroys its top-level control and leaves the list.
//
// Input (RootWindowInput.cpp). Mouse input goes to the capture control or the control under the
// pointer while the hosting OS window is active, keys to the focused control; the window keeps the
// focus holder when it loses the keyboard focus and gives it back when it gets it again. Files
// dragged in from other programs are offered to the control under the pointer and dropped only on
// one that accepted them.
//
// Ownership. The top-level control holds its root window; the root window holds the control and
// counts the control's reference as an internal one, so when the root window's last outside holder
// lets go, CheckUnique disconnects the distributor's clients, destroys the top-level control and
// detaches the queue for good (the queue and its posting receiver refer to the window too).
// The OS window is borrowed for the window's life. UI thread only, but for the dirty region.
#pragma once

#include "Device/QvFramework/Application/ApplicationWindow.h"
#include "Device/QvFramework/ControlBase/Layout/Placement.h"
#include "Device/QvFramework/Notification/NotificationDistributor.h"
#include "Device/QvFramework/Notification/NotificationParams.h"
#include "Device/QvFramework/Notification/NotificationQueue.h"
#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/Renderer/Renderer.h"
#include "Device/QvFramework/Window/GlobalHotKeyManager.h"
#include "Device/QvFramework/Window/WindowOSServices.h"
#include "Device/QvFramework/Utilities/Storage/Array.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Device/QvFramework/Utilities/Threading/Mutex.h"
#include "Platform/Win32/Windows/Windows.h"

#include <utility>

namespace Qv {

class LControl;
class LFrameworkApp;

class LRootWindow : public LNotificationDistributor, public LNotificationQueue, public IApplicationWindow {
 public:
  using String = StringT<WCHAR, char>;

  // The application's windows are root windows: the window layer's view of one.
  static LRootWindow* From(IApplicationWindow* window) { return static_cast<LRootWindow*>(window); }

  // The client rectangle while there is no window to measure.
  static constexpr RectT<LONG> DefaultClientRect{0, 0, 1024, 768};

  // The renderer is held (null for a window that does not draw); the OS window is borrowed for its
  // life (null: none, input is then taken as given).
  explicit LRootWindow(const RCPtr<LRenderer>& renderer, IWindowOSServices* osWindow = nullptr);
  // A plain platform window of the client rectangle (x and y its place on the screen) with the
  // caption, which the root window paints itself, drawn by a renderer of the application's type
  // (GDI+ without application). Null when the platform refuses the window.
  static RCPtr<LRootWindow> Create(const RectT<LONG>& clientRect, const String& caption);
  LRootWindow(const LRootWindow&) = delete;
  LRootWindow& operator=(const LRootWindow&) = delete;
  ~LRootWindow() override;

  // --- Root control (RootWindowInput.cpp) ---
  // Clears focus, saved focus, hover, capture and drag target, destroys the present top-level
  // control, if any, then makes control the top-level one (null: none), filling the window; its
  // "GHK" string entries become the window's hot keys and it takes the focus. 0.
  QVRESULT SetRootControl(const RCPtr<LControl>& control);
  // The top-level control from the root descriptor of that name in the current skin (empty, or a
  // name no descriptor bears: none), given to SetRootControl, whose result it answers.
  QVRESULT CreateRootControl(const String& name);
  const RCPtr<LControl>& GetRootControl() const { return m_rootControl; }
  // Tab navigation past the top of the tree, in an active window that runs no modal loop: with one
  // window the focus wraps around inside it, to the first control, or with Shift the last; with
  // several the next (Shift: previous) window of the application takes the focus. 1 for a null key,
  // else 0.
  QVRESULT TabToNextRootWindow(const RCPtr<LKeyParam>& key);
  // Becomes the application's active window; the top-level control gives the focus up and takes it
  // again. The top-level control's TakeFocus, or 1 without one. What Tab does to a window without
  // OS window.
  QVRESULT Activate();
  // The window's hot keys, then the application's: 1 when no table takes the key.
  LONG HandleHotKey(const KeyCode& key) const;
  // The window's table, loaded from the "GHK" entries of the top-level control's string table;
  // hot keys of the window post their notifications to the window's own queue.
  const RCPtr<LGlobalHotKeyManager>& GetHotKeys() const { return m_hotKeys; }
  // Replaces the window's table (null: none).
  void SetHotKeys(const RCPtr<LGlobalHotKeyManager>& hotKeys) { m_hotKeys = hotKeys; }

  // --- Input from the window layer (points in client coordinates; RootWindowInput.cpp) ---
  // Mouse input reaches the tree only while the OS window is active; a root window without OS
  // window takes every event it is given.
  // A press (kind 0), release (1) or double click (2) of button 1, 2 or 4; other kinds and
  // buttons are dropped. A press goes to the capture control, else to the control under the
  // point; a release only to the capture control. A double click is a press with the flag, and the
  // release after it carries the flag too.
  virtual void OnMouseButton(LONG kind, LONG button, ULONG modifiers, PointT<LONG> position, LONG pointerIndex);
  // To the capture control, else to the control under the point, which becomes the hovered one.
  virtual void OnMouseMove(PointT<LONG> position, ULONG modifiers, LONG pointerIndex);
  // One wheel step: direction 0 and 1 vertical, 2 and 3 horizontal; a step the control under the
  // point leaves goes to the focused control, the point still in window coordinates. Other
  // directions are dropped.
  virtual void OnMouseWheel(PointT<LONG> position, ULONG modifiers, LONG direction);
  // To the focused control; dropped without one.
  virtual void OnKeyEvent(const RCPtr<LKeyParam>& key);
  // The control under the point and the point in its coordinates; with updateHover it becomes
  // the hovered control. Null when none. The arithmetic saturates at the 32-bit limits.
  virtual RCPtr<LControl> GetControlAtPoint(PointT<LONG> point, PointT<LONG>& local, bool updateHover);
  // The buttons held (1 left, 2 middle, 4 right): the OS window's while it is active, the
  // application's while it is not; without OS window the window's own record of pointer 0.
  ULONG GetMouseButtons() const;
  // The buttons the window saw pressed by that pointer (0-9); 0 for any other index.
  ULONG GetPressedButtons(LONG pointerIndex) const;
  // Ctrl 0x1, Shift 0x8 and Alt 0x40 as the application's keyboard state holds them now; 0
  // without application.
  static ULONG QueryModifierKeys();
  // The control that holds the capture; a control holding it already, the same one too, is told
  // first that it lost it (ReleaseCapture). E_INVALIDARG for null, else 0.
  QVRESULT SetCaptureControl(const RCPtr<LControl>& control);
  // Forgets the capture control without telling it. 0.
  QVRESULT ReleaseCaptureControl();
  const RCPtr<LControl>& GetCaptureControl() const { return m_captureControl; }
  // Makes the control the hovered one (none while another holds the capture): the tooltip
  // follows, the old control hears that the pointer left and the new one that it entered. 0.
  QVRESULT SetHoverControl(const RCPtr<LControl>& control);
  const RCPtr<LControl>& GetHoverControl() const { return m_hoverControl; }
  // The hovered control worked out again at the pointer's position.
  void UpdateHoverControl();
  // The control whose tooltip is shown; null when none.
  const RCPtr<LControl>& GetToolTipControl() const { return m_toolTipControl; }

  // --- Focus (RootWindowInput.cpp) ---
  // The control that took the focus (its TakeFocus tells the window).
  void SetFocusControl(const RCPtr<LControl>& control);
  // The focus holder let go: it is kept as the saved focus control, to come back to.
  void SaveAndClearFocus();
  const RCPtr<LControl>& GetFocusControl() const { return m_focusControl; }
  const RCPtr<LControl>& GetSavedFocusControl() const { return m_savedFocusControl; }
  // The control of the tree that has the focus, found along the controls that contain it; null when
  // none has it.
  RCPtr<LControl> GetFocusedControl() const;
  // The window that runs modally above this one, kept alive while it runs (null: none).
  void SetModalChild(const RCPtr<LRootWindow>& child);
  const RCPtr<LRootWindow>& GetModalChild() const { return m_modalChild; }
  // The OS window hosting this root window; null without one.
  IWindowOSServices* GetOSWindow() const { return m_osWindow; }
  // The application's root window whose OS window is this one's parent window, the latest listed
  // first; null when none is, or without OS window.
  RCPtr<LRootWindow> GetParentRootWindow() const;
  // Text input of the control starts (only while the control has the focus) or ends; the OS window
  // is told.
  void SetTextInputActive(bool active, const RCPtr<LControl>& control, LONG extra);

  // --- Entry points of the hosting OS window ---
  // The OS window took the keyboard focus, or a press landed on its frame: the control that had the
  // focus when the window lost it takes it again, else the top-level control takes it (keeping it
  // where it is inside).
  virtual void RestoreFocus();
  // The OS window lost the keyboard focus: no control stays hovered, and the focus holder is
  // released and saved for RestoreFocus.
  virtual void OnLoseFocus();
  // The OS window lost the mouse capture: the capture control hears it (ReleaseCapture).
  virtual void OnCaptureLost();
  // Files dragged in from another program; the list stays until the next drag.
  virtual void OnDragEnter(const Array<String>& files);
  // Whether the control under the point (client coordinates) takes the dragged files; asked again
  // only when the pointer reaches another control.
  virtual bool OnDragOver(PointT<LONG> point);
  virtual void OnDragLeave();
  // The files to the control under the pointer, only when it accepted them.
  virtual void OnDrop();
  const RCPtr<LControl>& GetDragTarget() const { return m_dragTarget; }
  bool GetDragAnswer() const { return m_dragAnswer; }
  const RCPtr<LRenderer>& GetRenderer() const { return m_renderer; }
  // The window's caption.
  void SetCaption(const String& caption) { m_caption = caption; }
  const String& GetCaption() const { return m_caption; }

  // The pointer in window coordinates: the OS window's while it is active, the application's
  // screen position made relative to the window while it is not; without OS window (or
  // application) where the window layer last reported it.
  PointT<LONG> GetCursorPosition() const;
  void SetCursorPosition(PointT<LONG> position) { m_cursorPosition = position; }

  // Shows the cursor (null: the application's default) and answers the one it replaces.
  HCURSOR SetCursor(HCURSOR cursor) { return std::exchange(m_cursor, cursor); }
  HCURSOR GetCursor() const { return m_cursor; }

  RCPtr<LMeasurementRenderer> GetMeasurementRenderer() const override {
    return RCPtr<LMeasurementRenderer>(m_renderer.Get());
  }

  // --- Drawing, geometry, scale and idle work (RootWindowDrawing.cpp) ---
  // The hosting OS window is going: nothing reaches it any more.
  void ForgetOSWindow() { m_osWindow = nullptr; }
  // The platform window showing the tree: the OS window's, or the plain one Create made; null for
  // a window without either.
  HWND GetWindow() const { return m_osWindow != nullptr ? m_osWindow->GetWindowHandle() : m_window; }

  // Cuts x, y, width, height (client coordinates) to the client area, adds what is left to the
  // dirty region and invalidates it in the window. Worked out in 64 bits: positions and sizes come
  // from skins and layouts. Empty or fully clipped rectangles are ignored. The region has its own
  // lock: a window without OS window may be invalidated from any thread, one with from the UI
  // thread.
  void InvalidateRect(LONG x, LONG y, LONG width, LONG height);
  // A rectangle of the control tree (window coordinates), rounded to whole pixels with saturation
  // (NaN gives 0), invalidated as above.
  void InvalidateRect(const RectT<double>& rectangle);
  // The client rectangle read again and invalidated whole.
  virtual void InvalidateAll();
  // The next TakeDirtyRegion takes the whole client area (the OS window, after size changes).
  void SetFullRedraw() { m_fullRedraw = true; }
  // Moves the dirty region into `out` (emptied first); after SetFullRedraw the whole client area.
  virtual void TakeDirtyRegion(RectListRegion& out);
  // The dirty region, for inspection on the UI thread while no other thread invalidates.
  const RectListRegion& GetDirtyRegion() const { return m_dirtyRegion; }
  void ClearDirtyRegion();
  // Draws the tree, then the controls that do not clip to their parents, within the region; the
  // caller has started the renderer on the window's render context. While the renderer is in the
  // middle of drawing another window, the window is invalidated instead, to be painted later.
  virtual void Draw(const RectListRegion& region);
  // One pass over the control (ordinary, or the overlay pass of unclipped controls), then the
  // unclipped controls it collected, in ascending z order, equal values in collection order.
  void DrawControlTree(const RCPtr<LControl>& control, const RectListRegion& region, bool overlayPass);
  // The paint of a window without OS window (Create's own one, or an offscreen context): takes the
  // dirty region and draws it within the client area, then presents it. 1 when there was nothing to
  // draw or nothing to draw with, else 0.
  QVRESULT DrawDirtyRegion();
  // The render context DrawDirtyRegion draws into; null before its first drawing.
  const RCPtr<LRenderContextInfo>& GetRenderContext() const { return m_context; }
  // The whole client area invalidated and painted at once.
  void RedrawAll() override;

  // The client area: x and y its origin on the screen, as last read.
  const RectT<LONG>& GetClientRect() const { return m_clientRect; }
  // The client area read again from the OS window (the cached one without).
  RectT<LONG> GetClientRectOnScreen();
  PointT<LONG> GetClientSize();
  // Moves and sizes the window so that its client area covers the rectangle (screen coordinates),
  // then invalidates the top-level control. False when it covers it already. Without OS window the
  // cached rectangle (and Create's window) takes it and the top-level control hears a new size.
  bool SetWindowRect(const RectT<LONG>& rectangle);
  // The client area's new size: the top-level control lays out for it.
  virtual void OnClientSizeChanged(LONG width, LONG height);
  // Holds an offered client size within the top-level control's layout limits, each side at least
  // 1; true when it changed it.
  virtual bool ConstrainClientSize(LONG& width, LONG& height);
  // What a control without parent is placed in: the screen, this window's client area, the
  // pointer.
  WindowLayoutFrame GetLayoutFrame() const;
  // The monitor the window is on and its work area (x, y, width, height each); the application
  // hears of the monitor's change.
  virtual void UpdateMonitorRect(const RectT<LONG>& monitor, const RectT<LONG>& workArea);
  const RectT<LONG>& GetMonitorRect() const { return m_monitorRect; }
  // The monitor's area less the task bars: where dialogs are held.
  const RectT<LONG>& GetWorkArea() const { return m_workArea; }
  // The drawing scale: the application's scale times the mean of the monitor's DPI over 96 (96
  // each way without OS window). The OS window's DPI is read once and cached.
  float GetScaleFactor() const;
  // The monitor's DPI changed: the top-level control is rescaled from the old factor to the new.
  virtual void OnDpiChanged(LONG dpiX, LONG dpiY);

  // Appends the control to the deferred-layout list unless it is its last entry already: the
  // count. E_INVALIDARG for null.
  LONG QueueDeferredControl(const RCPtr<LControl>& control);
  // Lays out up to count deferred controls from the front, those queued meanwhile too: how many.
  LONG ProcessDeferredControls(LONG count);
  const RCPtrArray<LControl, 1, 0>& GetDeferredControls() const { return m_deferredControls; }
  // Takes every entry of the control off the deferred-layout list; null: every entry.
  void ForgetDeferredControl(const LControl* control);
  // The application's idle step: every deferred layout, what was posted to the window's queue,
  // "NID_IDLE" on the first pass, then a close that was asked for. True when a control was laid out
  // or the queue still holds notifications. Draws nothing.
  bool OnIdle(bool firstPass) override;
  // Asks the OS window to end with the code at the next idle step: 0; E_FAIL without OS window.
  QVRESULT RequestClose(LONG code);
  // A dialog ends with Cancel; any other window closes with code 0 at its next idle step.
  void Close() override;
  // The close of a window whose top-level control is a dialog: the dialog ends with Cancel, which
  // its listeners may refuse. False, nothing done, for any other top-level control.
  bool CloseDialog();
  bool IsCloseRequested() const { return m_closeRequested; }

  // Disconnects every client registered here, destroys the top-level control and detaches the
  // queue; E_FAIL while references remain, else 0.
  QVRESULT CheckUnique() override;

 private:
  // Asks the tooltip control, if any, to take its tooltip down.
  void HideToolTip();
  // The point in the capture control's coordinates.
  PointT<LONG> ToCaptureControl(PointT<LONG> position) const;
  // The capture control while it is in this window's tree; one that left it otherwise than through
  // its parent's list is let go of here. Null when none.
  RCPtr<LControl> GetLiveCaptureControl();
  // The capture control, else the control under the point (made the hovered one), with the point
  // in its coordinates: a press's target.
  RCPtr<LControl> GetButtonTarget(PointT<LONG> position, PointT<LONG>& local);
  // Whether mouse input reaches the tree: no OS window, or an active one.
  bool TakesMouseInput() const;
  // Whether the application's active root window is this one.
  bool IsApplicationsActiveWindow(const LFrameworkApp& app) const;
  // Draws the unclipped control at its parent's client origin, clipped to itself.
  void DrawOverlay(const RCPtr<LControl>& control, const RectListRegion& region);

  RCPtr<LRenderer> m_renderer;
  IWindowOSServices* m_osWindow = nullptr;
  HWND m_window = nullptr;
  RectT<LONG> m_clientRect = DefaultClientRect;
  RCPtr<LControl> m_rootControl;
  String m_caption;
  // The dirty region, under its lock for every change and read.
  mutable Mutex m_dirtyRegionLock;
  RectListRegion m_dirtyRegion;
  RCPtrArray<LControl, 1, 0> m_deferredControls;
  RCPtr<LRenderContextInfo> m_context;
  // What the current drawing pass may touch, in window coordinates.
  RectT<double> m_drawingClip;
  // The monitor's DPI; 0 until first read.
  mutable PointT<LONG> m_dpi{0, 0};
  PointT<LONG> m_cursorPosition;
  HCURSOR m_cursor = nullptr;
  RCPtr<LGlobalHotKeyManager> m_hotKeys;
  // Bit 1, 2 or 4 while the current press of that button is a double click.
  ULONG m_doubleClickButtons = 0;
  RCPtr<LControl> m_focusControl;
  RCPtr<LControl> m_savedFocusControl;
  RCPtr<LControl> m_hoverControl;
  RCPtr<LControl> m_dragTarget;
  RCPtr<LControl> m_toolTipControl;
  RCPtr<LControl> m_captureControl;
  // Per pointer index 0-9 (the OS window reports 0), bits 1, 2, 4 of the buttons it holds.
  static constexpr LONG PointerCount = 10;
  ULONG m_pressedButtons[PointerCount] = {};
  bool m_fullRedraw = false;
  RectT<LONG> m_monitorRect;
  RectT<LONG> m_workArea;
  Array<String> m_droppedFiles;
  // Whether the drag target accepts the dropped files.
  bool m_dragAnswer = false;
  RCPtr<LRootWindow> m_modalChild;
  bool m_closeRequested = false;
  LONG m_closeCode = 0;
};

// The application's hot-key table; null without application or table.
RCPtr<LGlobalHotKeyManager> GetGlobalHotKeyManager();

}  // namespace Qv
