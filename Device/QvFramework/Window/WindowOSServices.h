// The operations through which a root window, its controls and the application ask the operating
// system for what concerns their window: invalidation, geometry, visibility, modal running, focus,
// mouse state, cursor and DPI. The OS window that hosts a root window implements them; without a
// window handle an operation answers E_FAIL. UI thread.
#pragma once

#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/Utilities/Geometry/PointT.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Win32/Windows/Windows.h"

namespace Qv {

class IWindowOSServices {
 public:
  // The window's title, also its parent frame's when the window is not a pop-up.
  virtual QVRESULT SetWindowText(const StringT<WCHAR, char>& text) = 0;
  // The whole client area invalid, background erased: 0.
  virtual QVRESULT Invalidate() = 0;
  // That rectangle invalid, no erase: 0.
  virtual QVRESULT InvalidateRect(LONG x, LONG y, LONG width, LONG height) = 0;
  // The client rectangle, left unchanged when the system reports an inverted one: 0.
  virtual QVRESULT GetClientRect(LONG& x, LONG& y, LONG& width, LONG& height) = 0;
  virtual PointT<LONG> ScreenToClient(PointT<LONG> point) = 0;
  virtual PointT<LONG> ClientToScreen(PointT<LONG> point) = 0;
  // Makes the client area cover that rectangle (screen coordinates): 0.
  virtual QVRESULT SetWindowRect(LONG x, LONG y, LONG width, LONG height) = 0;
  // True when the window was visible before.
  virtual bool ShowWindow(int showCommand) = 0;
  // Invalidates, erases and paints at once: 0, or E_FAIL.
  virtual QVRESULT Redraw() = 0;
  virtual QVRESULT BringToTop() = 0;
  virtual QVRESULT SetTopMost(bool topMost) = 0;
  // Ends a running modal loop with the code; without one the window is destroyed. 0.
  virtual QVRESULT EndModal(LONG resultCode) = 0;
  // Runs the window modally: the code EndModal gave.
  virtual LONG RunModalLoop() = 0;
  virtual bool IsModal() = 0;
  // Whether the window is the one the user works in.
  virtual bool IsActive() = 0;
  virtual bool HasFocus() = 0;
  virtual QVRESULT SetFocus() = 0;
  // Shows the cursor: the one it replaces.
  virtual LONG SetCursor(LONG cursor) = 0;
  // The pointer in client coordinates, the last one known while the window holds the capture.
  virtual PointT<LONG> GetCursorPos() = 0;
  // Bits 1 left, 2 middle, 4 right.
  virtual ULONG GetMouseButtons() = 0;
  virtual HWND GetWindowHandle() = 0;
  virtual HWND GetParentHandle() = 0;
  // Accepted and ignored by windows without text input of their own.
  virtual void SetTextInputActive(bool active, LONG extra) = 0;
  virtual void GetDpi(UINT& dpiX, UINT& dpiY) = 0;

 protected:
  ~IWindowOSServices() = default;
};

}  // namespace Qv
