// An OS window for root-window tests: active, focused and modal as the test says; it records the
// focus requests, immediate repaints, text-input changes and modal ends and answers the handles, pointer position and
// buttons it is given. Its client area is where SetWindowRect last put it.
#pragma once

#include "Device/QvFramework/Window/WindowOSServices.h"

#include <utility>
#include <vector>

namespace Qv::Testing {

class FakeWindowOSServices : public Qv::IWindowOSServices {
 public:
  HRESULT SetWindowText(const Qv::StringT<WCHAR, char>&) override { return S_OK; }
  HRESULT Invalidate() override { return S_OK; }
  HRESULT InvalidateRect(LONG, LONG, LONG, LONG) override { return S_OK; }
  HRESULT GetClientRect(LONG& x, LONG& y, LONG& width, LONG& height) override {
    x = 0;
    y = 0;
    width = clientWidth;
    height = clientHeight;
    return S_OK;
  }
  void ScreenToClient(POINT& point) override {
    point.x -= origin.x;
    point.y -= origin.y;
  }
  void ClientToScreen(POINT& point) override {
    point.x += origin.x;
    point.y += origin.y;
  }
  HRESULT SetWindowRect(LONG x, LONG y, LONG width, LONG height) override {
    origin = {x, y};
    clientWidth = width;
    clientHeight = height;
    return S_OK;
  }
  bool ShowWindow(int) override { return true; }
  HRESULT Redraw() override {
    ++redraws;
    return S_OK;
  }
  HRESULT BringToTop() override { return S_OK; }
  HRESULT SetTopMost(bool) override { return S_OK; }
  HRESULT EndModal(LONG code) override {
    modalEnds.push_back(code);
    return S_OK;
  }
  LONG RunModalLoop() override { return -1; }
  bool IsModal() override { return modal; }
  bool IsActive() override { return active; }
  bool HasFocus() override { return focused; }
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
  HWND GetWindowHandle() override { return handle; }
  HWND GetParentHandle() override { return parent; }
  void SetTextInputActive(bool active, LONG extra) override { textInput.emplace_back(active, extra); }
  void GetDpi(UINT& dpiX, UINT& dpiY) override { dpiX = dpiY = 96; }

  bool active = true;
  bool focused = false;
  bool modal = false;
  int focusRequests = 0;
  int redraws = 0;
  POINT cursor{};
  // The client area's origin on the screen and its size.
  POINT origin{};
  LONG clientWidth = 1024;
  LONG clientHeight = 768;
  ULONG buttons = 0;
  HWND handle = nullptr;
  HWND parent = nullptr;
  std::vector<std::pair<bool, LONG>> textInput;
  std::vector<LONG> modalEnds;
};

}  // namespace Qv::Testing
