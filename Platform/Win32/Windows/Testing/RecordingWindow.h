// A window whose procedure records every message it gets, then does what DefWindowProcW does, for
// tests of the message layer and of code that drives windows. Its class takes double-clicks.
#pragma once

#include "Platform/Win32/Windows/Messages.h"
#include "Platform/Win32/Windows/Testing/MessagePump.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace Platform::Win32::Testing {

class RecordingWindow {
 public:
  // A top-level window at (x, y) of the given client size, made visible unless `style` says
  // otherwise; a child of `parent` when `style` has WS_CHILD.
  RecordingWindow(int x, int y, int width, int height, DWORD style = WS_VISIBLE, HWND parent = nullptr) {
    static const ATOM atom = [] {
      WNDCLASSEXW windowClass{};
      windowClass.cbSize = sizeof windowClass;
      windowClass.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
      windowClass.lpfnWndProc = Procedure;
      windowClass.lpszClassName = u"KestrelRecordingWindow";
      return RegisterClassExW(&windowClass);
    }();
    handle_ = CreateWindowExW(0, MAKEINTATOM(atom), u"recording", style, x, y, width, height, parent, nullptr, nullptr,
                              this);
  }
  RecordingWindow(const RecordingWindow&) = delete;
  RecordingWindow& operator=(const RecordingWindow&) = delete;
  ~RecordingWindow() {
    if (IsWindow(handle_)) DestroyWindow(handle_);
  }

  HWND Handle() const { return handle_; }
  const std::vector<ReceivedMessage>& Received() const { return received_; }
  void Clear() { received_.clear(); }
  // The received messages of one kind, oldest first.
  std::vector<ReceivedMessage> Received(UINT message) const {
    std::vector<ReceivedMessage> kind;
    std::copy_if(received_.begin(), received_.end(), std::back_inserter(kind),
                 [&](const ReceivedMessage& each) { return each.message == message; });
    return kind;
  }
  // Answers messages before DefWindowProcW would; return true to keep them from it, with the
  // answer in `result`.
  std::function<bool(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)> handler;

 private:
  static LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<RecordingWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) {
      self->received_.push_back(ReceivedMessage{window, message, wParam, lParam});
      LRESULT result = 0;
      if (self->handler && self->handler(message, wParam, lParam, result)) return result;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  HWND handle_ = nullptr;
  std::vector<ReceivedMessage> received_;
};

}  // namespace Platform::Win32::Testing
