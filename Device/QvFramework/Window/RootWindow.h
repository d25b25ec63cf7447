// The root of one control tree and its bridge to one window: the renderer, the window's caption,
// client rectangle and cursor, the top-level control, the window's dirty region, the controls
// waiting for a deferred layout, and the distributor at which controls register for "NID_IDLE".
//
// The idle pass sends "NID_IDLE", lays out the deferred controls, then draws the dirty region in two
// passes (the tree, then the controls that do not clip to their parents) and presents it. A root
// window made by Create owns a window of the platform layer and a renderer of the application's
// type; one made with only a renderer draws into an offscreen context of its client size.
//
// Every root window is listed with the application while it lives, or until a close request
// (the application's exit) takes effect at its next idle step: the top-level control is then
// destroyed and the window leaves the list.
//
// Input (RootWindowInput.cpp). Mouse input goes to the capture control or the control under the
// pointer while the hosting OS window is active, keys to the focused control; the window keeps the
// focus holder when it loses the keyboard focus and gives it back when it gets it again. Files
// dragged in from other programs are offered to the control under the pointer and dropped only on
// one that accepted them.
//
// Ownership. The top-level control holds its root window; the root window holds the control and
// counts the control's reference as an internal one, so when the root window's last outside holder
// lets go, CheckUnique disconnects the distributor's clients and destroys the top-level control.
// UI thread only.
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
#include "Platform/Win32/Windows/Windows.h"

#include <utility>

namespace Qv {

class LControl;
class LFrameworkApp;

class LRootWindow : public LNotificationDistributor, public IApplicationWindow {
 public:
  using String = StringT<WCHAR, char>;

  // The application's windows are root windows: the window layer's view of one.
  static LRootWindow* From(IApplicationWindow* window) { return static_cast<LRootWindow*>(window); }

  // The client rectangle while there is no window to measure.
  static constexpr RectT<LONG> DefaultClientRect{0, 0, 1024, 768};

  // The renderer is held (null for a window that does not draw); the OS window is borrowed for its
  // life (null: none, input is then taken as given).
  explicit LRootWindow(const RCPtr<LRenderer>& renderer, IWindowOSServices* osWindow = nullptr);
  // A window of the client rectangle (x and y its place on the screen) with the caption, drawn by a
  // renderer of the application's type (GDI+ without application). Null when the platform refuses
  // the window.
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
  // hot keys of the window post their notifications to the application's centre.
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
  // The whole client area becomes dirty.
  virtual void InvalidateAll();
  // The client area's new size: as SetWindowRect with the same origin.
  virtual void OnClientSizeChanged(LONG width, LONG height);
  // Limits an offered client size, each side at least 1; true when it changed it.
  virtual bool ConstrainClientSize(LONG& width, LONG& height);
  // The monitor the window is on (x, y, width, height).
  virtual void UpdateMonitorRect(const RectT<LONG>& monitor) { m_monitorRect = monitor; }
  const RectT<LONG>& GetMonitorRect() const { return m_monitorRect; }
  // The DPI of the window's monitor changed.
  virtual void OnDpiChanged(LONG dpiX, LONG dpiY);
  // The next TakeDirtyRegion takes the whole client area.
  void SetFullRedraw() { m_fullRedraw = true; }
  // Moves the dirty region into `out` (emptied first), the whole client area after SetFullRedraw.
  virtual void TakeDirtyRegion(RectListRegion& out);
  // Draws the tree, then the controls that do not clip to their parents, within the region; the
  // caller has started the renderer on the window's render context.
  virtual void Draw(const RectListRegion& region);

  const RCPtr<LRenderer>& GetRenderer() const { return m_renderer; }
  // The window's caption.
  void SetCaption(const String& caption) { m_caption = caption; }
  const String& GetCaption() const { return m_caption; }

  // The platform window; null for a root window made without one.
  HWND GetWindow() const { return m_window; }
  // The client area: x and y its origin on the screen.
  const RectT<LONG>& GetClientRect() const { return m_clientRect; }
  // Moves and sizes the window when the rectangle differs: true. A new size invalidates the whole
  // window and goes to the top-level control's OnWindowResize.
  bool SetWindowRect(const RectT<LONG>& rectangle);
  // The display's scale factor (1 for an unscaled window); the window layer sets it. A factor that
  // is not above 0 is refused.
  float GetScaleFactor() const { return m_scaleFactor; }
  bool SetScaleFactor(float factor);
  // The pointer in window coordinates: the OS window's while it is active, the application's
  // screen position made relative to the window while it is not; without OS window (or
  // application) where the window layer last reported it.
  PointT<LONG> GetCursorPosition() const;
  void SetCursorPosition(PointT<LONG> position) { m_cursorPosition = position; }
  // What a control without parent is placed in: the screen, this window's client area, the
  // pointer.
  WindowLayoutFrame GetLayoutFrame() const;

  // Shows the cursor (0: the application's default) and answers the one it replaces.
  LONG SetCursor(LONG cursor) { return std::exchange(m_cursor, cursor); }
  LONG GetCursor() const { return m_cursor; }

  // Adds a rectangle, in window coordinates and rounded to whole pixels, to the dirty region.
  void InvalidateRect(const RectT<double>& rectangle) {
    m_dirtyRegion.AddRectF(rectangle.x, rectangle.y, rectangle.width, rectangle.height);
  }
  const RectListRegion& GetDirtyRegion() const { return m_dirtyRegion; }
  void ClearDirtyRegion() { m_dirtyRegion.Clear(); }

  // The idle pass: "NID_IDLE" to whoever registered, the deferred layouts, the drawing.
  void RunIdlePass();
  // The application's idle step: the idle pass, then a close that was asked for. True while
  // deferred controls wait.
  bool OnIdle(bool firstPass) override;
  // Asks the window to close at its next idle step.
  void Close() override { m_closeRequested = true; }
  bool IsCloseRequested() const { return m_closeRequested; }
  // The whole client area invalidated and drawn.
  void RedrawAll() override;
  RCPtr<LMeasurementRenderer> GetMeasurementRenderer() const override {
    return RCPtr<LMeasurementRenderer>(m_renderer.Get());
  }
  // Lays out the deferred controls in the order they were queued, those queued meanwhile too.
  void ProcessDeferredControls();
  // Draws the dirty region within the client area in the two passes and presents it; the region
  // is empty afterwards. 1 when there was nothing to draw or nothing to draw with, else 0.
  QVRESULT DrawDirtyRegion();
  // The render context the window is drawn into; null before the first drawing.
  const RCPtr<LRenderContextInfo>& GetRenderContext() const { return m_context; }

  // Appends the control to the deferred-layout list unless it is its last entry already;
  // E_INVALIDARG for null, else 0.
  QVRESULT QueueDeferredControl(const RCPtr<LControl>& control);
  const RCPtrArray<LControl, 1, 0>& GetDeferredControls() const { return m_deferredControls; }
  // Takes every entry of the control off the deferred-layout list; null: every entry.
  void ForgetDeferredControl(const LControl* control);

  // Disconnects every client registered here and destroys the top-level control; E_FAIL while
  // references remain, else 0.
  QVRESULT CheckUnique() override;

 private:
  // Asks the tooltip control, if any, to take its tooltip down.
  void HideToolTip();
  // The point in the capture control's coordinates.
  PointT<LONG> ToCaptureControl(PointT<LONG> position) const;
  // Whether mouse input reaches the tree: no OS window, or an active one.
  bool TakesMouseInput() const;
  // Whether the application's active root window is this one.
  bool IsApplicationsActiveWindow(const LFrameworkApp& app) const;
  // Draws each control of the list, those it adds too, at its parent's client origin.
  void DrawUnclipped(RCPtrArray<LControl, 1, 0>& unclipped, const RectListRegion& region);

  RCPtr<LRenderer> m_renderer;
  IWindowOSServices* m_osWindow = nullptr;
  HWND m_window = nullptr;
  RectT<LONG> m_clientRect = DefaultClientRect;
  RCPtr<LControl> m_rootControl;
  String m_caption;
  RectListRegion m_dirtyRegion;
  RCPtrArray<LControl, 1, 0> m_deferredControls;
  RCPtr<LRenderContextInfo> m_context;
  float m_scaleFactor = 1.0f;
  PointT<LONG> m_cursorPosition;
  LONG m_cursor = 0;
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
  Array<String> m_droppedFiles;
  // Whether the drag target accepts the dropped files.
  bool m_dragAnswer = false;
  RCPtr<LRootWindow> m_modalChild;
  bool m_closeRequested = false;
};

// The application's hot-key table; null without application or table.
RCPtr<LGlobalHotKeyManager> GetGlobalHotKeyManager();

}  // namespace Qv
