// The platform window that hosts one root window. Its message map turns mouse, key, paint, size,
// focus, close, power, DPI and hand-over messages into root-window calls; it answers the root
// window's IWindowOSServices, and as the OLE drop target it takes files dragged in from other
// programs.
//
// Mouse capture. The window takes the capture when the pointer moves onto its client area while
// it (or its frame) is in the foreground, and on the first press; it lets go when the pointer
// leaves with no button held, so a root window always hears the pointer leave.
//
// Lifetime. The object deletes itself once its platform window is gone (WM_CLOSE, EndModal of a
// modeless window, the end of RunModalLoop, or any other destruction); WM_CLOSE during a modal run
// ends the run instead. Its drop registration is revoked with the window, and the drop target's
// own count never deletes it. UI thread only.
#pragma once

#include "Device/QvFramework/Renderer/Renderer.h"
#include "Device/QvFramework/Utilities/Storage/Array.h"
#include "Device/QvFramework/Window/KeyCode.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Device/QvFramework/Window/WindowOSServices.h"
#include "Platform/Com/DragDrop.h"
#include "Platform/Mfc/Wnd.h"

#include <optional>

namespace Qv {

// The class of the application's main window, which a second start of the program finds.
inline constexpr const WCHAR* MainWindowClassName = u"{56741447-a527-415f-bdb6-8538c7e05d71}_ControlPanel";
// The profile entry the main window's placement is kept in (a WINDOWPLACEMENT).
inline constexpr const WCHAR* WindowPlacementEntry = u"WP";
// The timer that keeps the message loop waking while nothing else happens.
inline constexpr UINT_PTR IdleTimerId = 1;
inline constexpr UINT IdleTimerPeriodMs = 33;

class OSWindow : public CWnd, public IWindowOSServices, public IDropTarget {
 public:
  OSWindow() = default;
  ~OSWindow() override;

  // --- CWnd ---
  // Clips siblings and children; the main window's class is registered under its fixed name,
  // every other window gets the class library's class.
  BOOL PreCreateWindow(CREATESTRUCTW& create) override;
  // Saves the main window's placement, then destroys the window.
  BOOL DestroyWindow() override;
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  // The class library's loop as it is; RunModalLoop() below is the window's own modal run.
  int RunModalLoop(DWORD flags) override { return CWnd::RunModalLoop(flags); }
  void BeginModalState() override { EnableWindow(FALSE); }
  void EndModalState() override { EnableWindow(TRUE); }

  // --- Own operations ---
  virtual int ReleaseDC(HDC dc);
  virtual HDC GetDC();
  // SW_SHOW or SW_HIDE; whether the window was visible before.
  virtual BOOL Show(bool show);
  // Keeps the renderer (shared with another window, or made by Initialize), makes its render
  // context for the client area, then the root window, and registers the drop target. 0.
  virtual HRESULT AttachRootWindow(const RCPtr<LRenderer>& renderer);
  // A renderer of the type for the window, the 33 ms wake-up timer, then AttachRootWindow.
  virtual HRESULT Initialize(LONG rendererType);

  // Limits a window rectangle being dragged to the client sizes the root window accepts; the left
  // and top edges stay. Unchanged without a root window.
  void LimitWindowRect(RECT& rect);

  const RCPtr<LRootWindow>& GetRootWindow() const { return m_rootWindow; }
  const RCPtr<LRenderContextInfo>& GetRenderContext() const { return m_renderContext; }
  bool IsCaptured() const { return m_captured; }
  LONG GetPressCount() const { return m_pressCount; }

  // --- IWindowOSServices ---
  HRESULT SetWindowText(const StringT<WCHAR, char>& text) override;
  HRESULT Invalidate() override;
  HRESULT InvalidateRect(LONG x, LONG y, LONG width, LONG height) override;
  HRESULT GetClientRect(LONG& x, LONG& y, LONG& width, LONG& height) override;
  void ScreenToClient(POINT& point) override;
  void ClientToScreen(POINT& point) override;
  HRESULT SetWindowRect(LONG x, LONG y, LONG width, LONG height) override;
  bool ShowWindow(int command) override;
  HRESULT Redraw() override;
  HRESULT BringToTop() override;
  HRESULT SetTopMost(bool topMost) override;
  HRESULT EndModal(LONG resultCode) override;
  // Disables the parent, runs the modal loop with the framework's idle step, enables the parent
  // again and destroys the window (deleting the object); -1 at once on WM_QUIT.
  LONG RunModalLoop() override;
  bool IsModal() override { return m_modal; }
  // The main window counts as active when the active window is it or one of its ancestors.
  bool IsActive() override;
  bool HasFocus() override;
  HRESULT SetFocus() override;
  HCURSOR SetCursor(HCURSOR cursor) override;
  void GetCursorPos(LONG& x, LONG& y) override;
  ULONG GetMouseButtons() override;
  HWND GetWindowHandle() override { return m_hWnd; }
  HWND GetParentHandle() override;
  void SetTextInputActive(bool active, LONG extra) override;
  void GetDpi(UINT& dpiX, UINT& dpiY) override;

  // --- IDropTarget ---
  HRESULT QueryInterface(const IID& iid, void** object) override;
  // The count only; the window's life does not hang on it.
  ULONG AddRef() override;
  ULONG Release() override;
  // Reads every dropped path at its full length for the root window; the effect offered back is
  // decided by DragOver.
  HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
  HRESULT DragOver(DWORD keyState, POINTL point, DWORD* effect) override;
  HRESULT DragLeave() override;
  // Delivers the drop; the copy effect when a control had accepted it, else none.
  HRESULT Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;

 protected:
  // The root window for the renderer; tests watch the window's calls through their own.
  virtual RCPtr<LRootWindow> MakeRootWindow(const RCPtr<LRenderer>& renderer);
  // The window is gone: the object deletes itself.
  void PostNcDestroy() override;

 private:
  bool IsMainWindow() const;
  bool IsOverNonClientArea(POINT screen) const;
  void TakeCapture();
  void OnMouseButton(UINT message, WPARAM wParam, LPARAM lParam, ULONG button);
  void OnMouseMove(WPARAM wParam, LPARAM lParam);
  void OnWheel(LONG delta, WPARAM wParam, LPARAM lParam, bool horizontal);
  // A key code to the root window, if there is one.
  void DeliverKey(const std::optional<KeyCode>& key);
  void OnPaint();
  void OnSize(WPARAM type, LONG width, LONG height);
  void OnMove();
  void OnSysClose();
  // Ends a modal run: a dialog's through its root window's close, others with IDCANCEL at once;
  // otherwise destroys the window, which deletes the object.
  void Close();
  void OnCopyData(const COPYDATASTRUCT* data);
  // Another program took the system clipboard: the application's clipboard forgets what it put.
  void OnDestroyClipboard();
  LRESULT OnPowerBroadcast(WPARAM event, LPARAM data);
  void SavePlacement();

  RCPtr<LRootWindow> m_rootWindow;
  RCPtr<LRenderer> m_renderer;
  RCPtr<LRenderContextInfo> m_renderContext;
  POINT m_lastMousePosition{};
  ULONG m_buttonFlags = 0;
  LONG m_pressCount = 0;
  LONG m_wheelRemainder = 0;
  LONG m_horizontalWheelRemainder = 0;
  bool m_captured = false;
  bool m_modal = false;
  bool m_offScreen = false;
  HCURSOR m_cursor = nullptr;
  LONG m_dropTargetRefs = 0;
  // The drag's answer at its last DragOver, which decides the effect a drop answers.
  bool m_dragAccepted = false;
};

}  // namespace Qv
