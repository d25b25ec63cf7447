// The root of one control tree and its bridge to one window: the renderer, the window's caption,
// client rectangle and cursor, the top-level control, the window's dirty region, the controls
// waiting for a deferred layout, and the distributor at which controls register for "NID_IDLE".
//
// Drawing happens only in the window's paint: invalidations gather in the dirty region (under its
// own lock), and the paint takes the region and draws the tree, then the controls that do not clip
// to their parents, in ascending z order. The idle step lays out the deferred controls, sends
// "NID_IDLE" and acts on a close request. A root window is hosted by an OS window (its
// IWindowOSServices), or made by Create with a plain platform window of its own that it paints
// itself; one made with only a renderer paints into an offscreen context when asked to.
//
// Every root window is listed with the application while it lives. A close request ends an OS
// window's modal run or destroys it at the window's next idle step; a window without OS window
// then destroys its top-level control and leaves the list.
//
// Ownership. The top-level control holds its root window; the root window holds the control and
// counts the control's reference as an internal one, so when the root window's last outside holder
// lets go, CheckUnique disconnects the distributor's clients and destroys the top-level control.
// The OS window is borrowed for the window's life. UI thread only, but for the dirty region.
#pragma once

#include "Device/QvFramework/Application/ApplicationWindow.h"
#include "Device/QvFramework/ControlBase/Layout/Placement.h"
#include "Device/QvFramework/Notification/NotificationDistributor.h"
#include "Device/QvFramework/Notification/NotificationParams.h"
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

class LRootWindow : public LNotificationDistributor, public IApplicationWindow {
 public:
  using String = StringT<WCHAR, char>;

  // The application's windows are root windows: the window layer's view of one.
  static LRootWindow* From(IApplicationWindow* window) { return static_cast<LRootWindow*>(window); }

  // The client rectangle while there is no window to measure.
  static constexpr RectT<LONG> DefaultClientRect{0, 0, 1024, 768};

  // Holds the renderer (null for a window that does not draw); borrows the OS window that hosts it
  // (null: none) for the root window's life.
  explicit LRootWindow(const RCPtr<LRenderer>& renderer, IWindowOSServices* osWindow = nullptr);
  // A plain platform window of the client rectangle (x and y its place on the screen) with the
  // caption, which the root window paints itself, drawn by a renderer of the application's type
  // (GDI+ without application). Null when the platform refuses the window.
  static RCPtr<LRootWindow> Create(const RectT<LONG>& clientRect, const String& caption);
  LRootWindow(const LRootWindow&) = delete;
  LRootWindow& operator=(const LRootWindow&) = delete;
  ~LRootWindow() override;

  // Destroys the present top-level control, if any, then makes control the top-level one (null:
  // none); a control without root window is given this one. 0.
  QVRESULT SetRootControl(const RCPtr<LControl>& control);
  const RCPtr<LControl>& GetRootControl() const { return m_rootControl; }
  // Tab navigation past the top of the tree: with one window the focus wraps around inside it, to
  // the first control, or with Shift the last; with several the next (Shift: previous) window of
  // the application is activated. 1 for a null key.
  QVRESULT TabToNextRootWindow(const RCPtr<LKeyParam>& key);
  // Becomes the application's active window; the top-level control gives the focus up and takes it
  // again. The top-level control's TakeFocus, or 1 without one.
  QVRESULT Activate();
  // The window's hot keys, then the application's: 1 when no table takes the key.
  LONG HandleHotKey(const KeyCode& key) const;
  // The window's table, loaded from the "GHK" entries of the top-level control's string table;
  // hot keys of the window post their notifications to the application's centre.
  const RCPtr<LGlobalHotKeyManager>& GetHotKeys() const { return m_hotKeys; }
  // Replaces the window's table (null: none).
  void SetHotKeys(const RCPtr<LGlobalHotKeyManager>& hotKeys) { m_hotKeys = hotKeys; }

  // --- Input from the window layer (points in client coordinates) ---
  // A press (kind 0), release (1) or double click (2) of button 1, 2 or 4; other kinds and
  // buttons are dropped. A press goes to the capture control, else to the control under the
  // point; a release only to the capture control.
  virtual void OnMouseButton(LONG kind, LONG button, ULONG modifiers, PointT<LONG> position, LONG pointerIndex);
  // To the capture control, else to the control under the point, which becomes the hovered one.
  virtual void OnMouseMove(PointT<LONG> position, ULONG modifiers, LONG pointerIndex);
  // One wheel step: direction 0 and 1 vertical, 2 and 3 horizontal; a step the control under the
  // point leaves goes to the focused control. Other directions are dropped.
  virtual void OnMouseWheel(PointT<LONG> position, ULONG modifiers, LONG direction);
  // To the focused control; dropped without one.
  virtual void OnKeyEvent(const RCPtr<LKeyParam>& key);
  // The control under the point and the point in its coordinates; with updateHover it becomes
  // the hovered control. Null when none.
  virtual RCPtr<LControl> GetControlAtPoint(PointT<LONG> point, PointT<LONG>& local, bool updateHover);
  // The buttons the window sees held (1 left, 2 middle, 4 right).
  ULONG GetMouseButtons() const { return m_pressedButtons; }
  // The control that holds the capture; a control holding it already is told first that it lost
  // it (ReleaseCapture). E_INVALIDARG for null, else 0.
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
  // The control of the tree that has the focus, found along the controls that contain it; null when
  // none has it.
  RCPtr<LControl> GetFocusedControl() const;

  // --- Entry points of the hosting OS window ---
  // The OS window took the keyboard focus, or a press landed on its frame: the top-level control
  // takes the focus (keeping it where it is inside).
  virtual void RestoreFocus();
  // The OS window lost the keyboard focus: no control stays hovered.
  virtual void OnLoseFocus();
  // The OS window lost the mouse capture: the capture control is forgotten.
  virtual void OnCaptureLost();
  // Files dragged in from another program; the list stays until the next drag.
  virtual void OnDragEnter(const Array<String>& files);
  // Whether the point (client coordinates) takes the dragged files. No control takes drops yet.
  virtual bool OnDragOver(PointT<LONG> point);
  virtual void OnDragLeave();
  virtual void OnDrop();
  const RCPtr<LRenderer>& GetRenderer() const { return m_renderer; }
  // The window's caption.
  void SetCaption(const String& caption) { m_caption = caption; }
  const String& GetCaption() const { return m_caption; }

  // The pointer in window coordinates, as the window layer last reported it.
  PointT<LONG> GetCursorPosition() const { return m_cursorPosition; }
  void SetCursorPosition(PointT<LONG> position) { m_cursorPosition = position; }

  // Shows the cursor (0: the application's default) and answers the one it replaces.
  LONG SetCursor(LONG cursor) { return std::exchange(m_cursor, cursor); }
  LONG GetCursor() const { return m_cursor; }

  RCPtr<LMeasurementRenderer> GetMeasurementRenderer() const override {
    return RCPtr<LMeasurementRenderer>(m_renderer.Get());
  }

  // --- Drawing, geometry, scale and idle work (RootWindowDrawing.cpp) ---
  // The OS window hosting this root window; null when none.
  IWindowOSServices* GetOSWindow() const { return m_osWindow; }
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
  // The monitor the window is on (x, y, width, height); the application hears of the change.
  virtual void UpdateMonitorRect(const RectT<LONG>& monitor);
  const RectT<LONG>& GetMonitorRect() const { return m_monitorRect; }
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
  // The application's idle step: every deferred layout, "NID_IDLE" on the first pass, then a close
  // that was asked for. True when a control was laid out. Draws nothing.
  bool OnIdle(bool firstPass) override;
  // Asks the OS window to end with the code at the next idle step: 0; E_FAIL without OS window.
  QVRESULT RequestClose(LONG code);
  // A dialog ends with Cancel; any other window closes with code 0 at its next idle step.
  void Close() override;
  bool IsCloseRequested() const { return m_closeRequested; }

  // Disconnects every client registered here and destroys the top-level control; E_FAIL while
  // references remain, else 0.
  QVRESULT CheckUnique() override;

 private:
  // Asks the tooltip control, if any, to take its tooltip down.
  void HideToolTip();
  // The point in the capture control's coordinates.
  PointT<LONG> ToCaptureControl(PointT<LONG> position) const;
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
  LONG m_cursor = 0;
  RCPtr<LGlobalHotKeyManager> m_hotKeys;
  RCPtr<LControl> m_captureControl;
  RCPtr<LControl> m_hoverControl;
  RCPtr<LControl> m_toolTipControl;
  ULONG m_pressedButtons = 0;
  // Bit 1, 2 or 4 while the current press of that button is a double click.
  ULONG m_doubleClickButtons = 0;
  bool m_fullRedraw = false;
  RectT<LONG> m_monitorRect;
  Array<String> m_droppedFiles;
  bool m_closeRequested = false;
  LONG m_closeCode = 0;
};

// The application's hot-key table; null without application or table.
RCPtr<LGlobalHotKeyManager> GetGlobalHotKeyManager();

}  // namespace Qv
