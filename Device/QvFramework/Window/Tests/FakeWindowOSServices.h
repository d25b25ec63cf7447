// An OS window for root-window tests: active, focused and modal as the test says; it records the
// focus requests and answers the pointer position and buttons it is given.
#pragma once

#include "Device/QvFramework/Window/WindowOSServices.h"

namespace QvRootWindowTests {

// Its queries answer from the public fields the test sets (active, focused, modal, cursor,
// buttons) or from fixed values: both handles are null, the DPI is 96 each way and the modal loop
// returns -1 at once.
class FakeWindowOSServices : public Qv::IWindowOSServices {
 public:
  HRESULT SetWindowText(const Qv::StringT<WCHAR, char>&) override { return S_OK; }
  HRESULT Invalidate() override { return S_OK; }
  HRESULT InvalidateRect(LONG, LONG, LONG, LONG) override { return S_OK; }
  // Returns S_OK but writes none of its outputs, so the caller keeps whatever values it passed in.
  HRESULT GetClientRect(LONG&, LONG&, LONG&, LONG&) override { return S_OK; }
  // Both conversions leave the point unchanged, so screen and client coordinates coincide.
  void ScreenToClient(POINT&) override {}
  void ClientToScreen(POINT&) override {}
  HRESULT SetWindowRect(LONG, LONG, LONG, LONG) override { return S_OK; }
  bool ShowWindow(int) override { return true; }
  HRESULT Redraw() override { return S_OK; }
  HRESULT BringToTop() override { return S_OK; }
  HRESULT SetTopMost(bool) override { return S_OK; }
  HRESULT EndModal(LONG) override { return S_OK; }
  LONG RunModalLoop() override { return -1; }
  bool IsModal() override { return modal; }
  bool IsActive() override { return active; }
  bool HasFocus() override { return focused; }
  // Only counts the request; HasFocus still answers from the focused field.
  HRESULT SetFocus() override {
    ++focusRequests;
    return S_OK;
  }
  HCURSOR SetCursor(HCURSOR cursor) override { return cursor; }
  void GetCursorPos(LONG& x, LONG& y) override {
    x = cursor.x;
    y = cursor.y;
  }
  ULONG GetMouseButtons() override { return buttons; }
  HWND GetWindowHandle() override { return nullptr; }
  HWND GetParentHandle() override { return nullptr; }
  void SetTextInputActive(bool, LONG) override {}
  void GetDpi(UINT& dpiX, UINT& dpiY) override { dpiX = dpiY = 96; }

  bool active = true;
  bool focused = false;
  bool modal = false;
  int focusRequests = 0;
  POINT cursor{};
  ULONG buttons = 0;
};

}  // namespace QvRootWindowTests
