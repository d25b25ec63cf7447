// What a root window and its controls ask of the operating-system window that hosts them:
// invalidation, geometry, focus, mouse state, cursor, modal running and DPI. The OS window
// implements it; a root window borrows it for the window's life. Operations that need a window
// answer E_FAIL when there is none. UI thread only.
#pragma once

#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Win32/Windows/Cursors.h"
#include "Platform/Win32/Windows/Windows.h"

namespace Qv {

class IWindowOSServices {
 public:
  // The window's title, and its parent frame's when the window is not a pop-up.
  virtual HRESULT SetWindowText(const StringT<WCHAR, char>& text) = 0;
  // The whole client area invalid, background erased. 0.
  virtual HRESULT Invalidate() = 0;
  // That rectangle invalid, no erase. 0.
  virtual HRESULT InvalidateRect(LONG x, LONG y, LONG width, LONG height) = 0;
  // The client rectangle; the outputs stay as they were for a reversed one. 0.
  virtual HRESULT GetClientRect(LONG& x, LONG& y, LONG& width, LONG& height) = 0;
  virtual void ScreenToClient(POINT& point) = 0;
  virtual void ClientToScreen(POINT& point) = 0;
  // Moves and sizes the window so that its client area covers the rectangle. 0.
  virtual HRESULT SetWindowRect(LONG x, LONG y, LONG width, LONG height) = 0;
  // True when the window was visible before.
  virtual bool ShowWindow(int command) = 0;
  // Invalidates, erases and repaints at once.
  virtual HRESULT Redraw() = 0;
  virtual HRESULT BringToTop() = 0;
  // Into or out of the topmost band, keeping place and size.
  virtual HRESULT SetTopMost(bool topMost) = 0;
  // Ends the modal loop with the code, or destroys a modeless window (and the object). 0.
  virtual HRESULT EndModal(LONG resultCode) = 0;
  // Runs the window modally; the code given to EndModal, -1 on WM_QUIT.
  virtual LONG RunModalLoop() = 0;
  virtual bool IsModal() = 0;
  virtual bool IsActive() = 0;
  virtual bool HasFocus() = 0;
  virtual HRESULT SetFocus() = 0;
  // Makes the cursor the window's; the one stored before.
  virtual HCURSOR SetCursor(HCURSOR cursor) = 0;
  // The pointer in client coordinates (the last reported one while the window holds the capture).
  virtual void GetCursorPos(LONG& x, LONG& y) = 0;
  // 1 left, 2 middle, 4 right.
  virtual ULONG GetMouseButtons() = 0;
  virtual HWND GetWindowHandle() = 0;
  virtual HWND GetParentHandle() = 0;
  // Accepted and ignored.
  virtual void SetTextInputActive(bool active, LONG extra) = 0;
  // The effective DPI of the window's monitor.
  virtual void GetDpi(UINT& dpiX, UINT& dpiY) = 0;

 protected:
  ~IWindowOSServices() = default;
};

}  // namespace Qv
