// The message box as a window of its own on the X display: the text in fontconfig's sans face
// (drawn with FreeType into the window's pixels), a row of buttons at the bottom, right-aligned as
// Windows sets them, and a modal loop over the thread's messages until Enter, Escape, a click on a
// button or a close request answers it.
#include "Platform/Win32/Windows/Input.h"
#include "Platform/Win32/Windows/MessageBoxes.h"
#include "Platform/Win32/Windows/Messages.h"
#include "Platform/Win32/Windows/TextPen.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace Platform::Win32 {
namespace {

// Sizes are in pixels; the button sizes are used both for painting and for hit-testing through
// MessageBoxButtonRects.
constexpr LONG kMargin = 12;
constexpr LONG kButtonWidth = 75;
constexpr LONG kButtonHeight = 23;
constexpr LONG kButtonGap = 8;
constexpr LONG kSmallestWidth = 200;
constexpr uint32_t kBackground = 0xFFF0F0F0;
constexpr uint32_t kButtonFace = 0xFFE1E1E1;
constexpr uint32_t kButtonEdge = 0xFFADADAD;
constexpr uint32_t kDefaultEdge = 0xFF0078D7;

// Any answer other than Cancel, Yes or No is labelled OK.
const char16_t* LabelOf(int answer) {
  switch (answer) {
    case IDCANCEL:
      return u"Cancel";
    case IDYES:
      return u"Yes";
    case IDNO:
      return u"No";
    default:
      return u"OK";
  }
}

// Splits at each '\n' and drops every '\r', so "a\r\nb" gives {"a", "b"}. Empty text still gives
// one empty line, and a trailing newline adds an empty last line that counts toward the height.
std::vector<std::u16string> Lines(const std::u16string& text) {
  std::vector<std::u16string> lines(1);
  for (const char16_t unit : text) {
    if (unit == u'\n') {
      lines.emplace_back();
    } else if (unit != u'\r') {
      lines.back() += unit;
    }
  }
  return lines;
}

// Shared between RunX11MessageBox and BoxProcedure through GWLP_USERDATA. buttonRects[i] belongs
// to buttons.answers[i], and an answer of 0 means the box is still open.
struct Box {
  MessageBoxButtons buttons;
  std::vector<RECT> buttonRects;
  int answer = 0;
};

// Repaints the whole window on every call. Line i has its baseline at kMargin + ascent + i line
// heights, and each label is centred in its button.
void Paint(HWND window, const Box& box, TextPen& pen, const std::vector<std::u16string>& lines) {
  PixelStore* pixels = WindowPixels(window);
  if (pixels == nullptr) return;
  Fill(*pixels, RECT{0, 0, pixels->Width(), pixels->Height()}, kBackground);
  Frame(*pixels, RECT{0, 0, pixels->Width(), pixels->Height()}, kButtonEdge, 1);
  for (size_t i = 0; i < lines.size(); ++i) {
    pen.Draw(*pixels, kMargin, kMargin + pen.Ascent() + static_cast<LONG>(i) * pen.LineHeight(), lines[i]);
  }
  for (size_t i = 0; i < box.buttonRects.size(); ++i) {
    const RECT& rect = box.buttonRects[i];
    const std::u16string label = LabelOf(box.buttons.answers[i]);
    const bool isDefault = box.buttons.answers[i] == box.buttons.enter;
    Fill(*pixels, rect, kButtonFace);
    // The button that Enter answers gets the 2-pixel accent edge.
    Frame(*pixels, rect, isDefault ? kDefaultEdge : kButtonEdge, isDefault ? 2 : 1);
    const LONG x = rect.left + (rect.right - rect.left - pen.Width(label)) / 2;
    const LONG baseline = rect.top + (kButtonHeight - pen.LineHeight()) / 2 + pen.Ascent();
    pen.Draw(*pixels, x, baseline, label);
  }
  WindowPixelsChanged(window, RECT{0, 0, pixels->Width(), pixels->Height()});
}

LRESULT BoxProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* box = reinterpret_cast<Box*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages that come before the Box is attached or after it is detached get the default
  // handling.
  if (box == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_KEYDOWN:
      if (wParam == VK_RETURN) box->answer = box->buttons.enter;
      if (wParam == VK_ESCAPE) box->answer = box->buttons.escape;
      return 0;
    case WM_LBUTTONUP:
      // The hit test is half-open, in client coordinates, so a release outside every button leaves
      // the answer at 0.
      for (size_t i = 0; i < box->buttonRects.size(); ++i) {
        const RECT& rect = box->buttonRects[i];
        const LONG x = GET_X_LPARAM(lParam);
        const LONG y = GET_Y_LPARAM(lParam);
        if (x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom) box->answer = box->buttons.answers[i];
      }
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of an SC_ value may be set by the system, so they are masked off. Other
      // system commands go to the default handling.
      if ((wParam & 0xFFF0) != SC_CLOSE) break;
      box->answer = box->buttons.escape;
      return 0;
    case WM_CLOSE:
      box->answer = box->buttons.escape;
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

const char16_t kBoxClass[] = u"KestrelMessageBox";

bool RegisterBoxClass() {
  // Registration runs once per process, and a failure is remembered, so every later call also
  // returns false.
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &BoxProcedure;
    windowClass.lpszClassName = kBoxClass;
    return RegisterClassExW(&windowClass) != 0;
  }();
  return registered;
}

}  // namespace

std::vector<RECT> MessageBoxButtonRects(const MessageBoxButtons& buttons, LONG clientWidth, LONG clientHeight) {
  std::vector<RECT> rects;
  const LONG count = static_cast<LONG>(buttons.answers.size());
  // Right-aligned against the margin. For example, width 200 with two buttons gives left = 200 -
  // 12 - 150 - 8 = 30, so the rects span 30..105 and 113..188.
  LONG left = clientWidth - kMargin - count * kButtonWidth - (count - 1) * kButtonGap;
  const LONG top = clientHeight - kMargin - kButtonHeight;
  for (LONG i = 0; i < count; ++i) {
    rects.push_back(RECT{left, top, left + kButtonWidth, top + kButtonHeight});
    left += kButtonWidth + kButtonGap;
  }
  return rects;
}

int RunX11MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption,
                     const MessageBoxButtons& buttons) {
  if (!RegisterBoxClass()) return buttons.escape;
  TextPen pen;
  const std::vector<std::u16string> lines = Lines(text);
  LONG textWidth = 0;
  for (const std::u16string& line : lines) textWidth = std::max(textWidth, pen.Width(line));
  const LONG count = static_cast<LONG>(buttons.answers.size());
  // Wide enough for the longest line and for the whole button row, so the row never starts left of
  // kMargin.
  const LONG width = std::max({kSmallestWidth, textWidth + 2 * kMargin,
                               count * kButtonWidth + (count - 1) * kButtonGap + 2 * kMargin});
  // The bottom margin, button and margin here match the top that MessageBoxButtonRects computes.
  const LONG height = kMargin + static_cast<LONG>(lines.size()) * pen.LineHeight() + kMargin + kButtonHeight + kMargin;
  // Centred on the screen, but clamped to 0 when the box is larger than the screen.
  const int x = std::max(0, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
  const int y = std::max(0, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
  Box box{buttons, MessageBoxButtonRects(buttons, width, height), 0};
  const HWND window = CreateWindowExW(0, kBoxClass, caption.c_str(), WS_POPUP | WS_BORDER | WS_SYSMENU, x, y, width,
                                      height, owner, nullptr, nullptr, nullptr);
  if (window == nullptr) return buttons.escape;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&box));
  // The owner is re-enabled only if this call disabled it.
  const bool disableOwner = owner != nullptr && IsWindowEnabled(owner);
  if (disableOwner) EnableWindow(owner, FALSE);
  ShowWindow(window, SW_SHOW);
  Paint(window, box, pen, lines);
  SetFocus(window);
  // The loop relies on every answer being non-zero. GetMessageW returns 0 for a quit and -1 on
  // failure, and both end the loop.
  while (box.answer == 0) {
    MSG message{};
    if (GetMessageW(&message, nullptr, 0, 0) <= 0) {
      // The quit belongs to the loop outside: it gets it again.
      PostQuitMessage(static_cast<int>(message.wParam));
      box.answer = buttons.escape;
      break;
    }
    // The keyboard belongs to the box while it is up, wherever the focus was left.
    if (message.message == WM_KEYDOWN) message.hwnd = window;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (disableOwner) EnableWindow(owner, TRUE);
  // Detached before destruction because box is a local that is about to go away, and messages sent
  // while the window is destroyed must not reach it.
  SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  DestroyWindow(window);
  return box.answer;
}

}  // namespace Platform::Win32
