// The file dialog as a window of its own on the X display: the dialog's title in the caption, one
// path field holding the initial folder and proposed name, typed into as a plain line (Backspace
// takes the last character), and a modal loop until Enter (OK), Escape or a close request
// (Cancel). The owner is disabled meanwhile, as a common dialog disables it.
#include "Platform/Win32/Windows/CommonDialogs.h"
#include "Platform/Win32/Windows/Input.h"
#include "Platform/Win32/Windows/Messages.h"
#include "Platform/Win32/Windows/TextPen.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <algorithm>

namespace Platform::Win32 {
namespace {

constexpr LONG kMargin = 12;
constexpr LONG kWidth = 480;
constexpr LONG kFieldHeight = 24;
constexpr uint32_t kBackground = 0xFFF0F0F0;
constexpr uint32_t kFieldFace = 0xFFFFFFFF;
constexpr uint32_t kFieldEdge = 0xFF0078D7;
constexpr uint32_t kEdge = 0xFFADADAD;
const char16_t kHelp[] = u"Enter: OK    Escape: Cancel";

enum class State { Open, Chosen, Cancelled };

struct Field {
  std::u16string text;
  State state = State::Open;
  TextPen pen;
};

void Paint(HWND window, Field& field) {
  PixelStore* pixels = WindowPixels(window);
  if (pixels == nullptr) return;
  const LONG width = pixels->Width();
  Fill(*pixels, RECT{0, 0, width, pixels->Height()}, kBackground);
  Frame(*pixels, RECT{0, 0, width, pixels->Height()}, kEdge, 1);
  const RECT box{kMargin, kMargin, width - kMargin, kMargin + kFieldHeight};
  Fill(*pixels, box, kFieldFace);
  Frame(*pixels, box, kFieldEdge, 1);
  // The end of a long path stays in view, where the typing goes.
  std::u16string shown = field.text;
  const LONG room = box.right - box.left - 8;
  while (shown.size() > 1 && field.pen.Width(shown) > room) shown.erase(0, 1);
  const LONG baseline = box.top + (kFieldHeight - field.pen.LineHeight()) / 2 + field.pen.Ascent();
  field.pen.Draw(*pixels, box.left + 4, baseline, shown);
  field.pen.Draw(*pixels, kMargin, box.bottom + kMargin + field.pen.Ascent(), kHelp);
  WindowPixelsChanged(window, RECT{0, 0, width, pixels->Height()});
}

LRESULT FieldProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* field = reinterpret_cast<Field*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (field == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_KEYDOWN:
      if (wParam == VK_RETURN) field->state = State::Chosen;
      if (wParam == VK_ESCAPE) field->state = State::Cancelled;
      if (wParam == VK_BACK && !field->text.empty()) {
        const bool pair = field->text.size() > 1 && field->text.back() >= 0xDC00 && field->text.back() < 0xE000;
        field->text.erase(field->text.size() - (pair ? 2 : 1));
        Paint(window, *field);
      }
      return 0;
    case WM_CHAR:
      if (wParam < 0x20) return 0;
      field->text += static_cast<char16_t>(wParam);
      Paint(window, *field);
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) != SC_CLOSE) break;
      field->state = State::Cancelled;
      return 0;
    case WM_CLOSE:
      field->state = State::Cancelled;
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

const char16_t kFieldClass[] = u"KestrelFileDialog";

bool RegisterFieldClass() {
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &FieldProcedure;
    windowClass.lpszClassName = kFieldClass;
    return RegisterClassExW(&windowClass) != 0;
  }();
  return registered;
}

}  // namespace

bool RunX11FileDialog(HWND owner, const std::u16string& title, std::u16string& text) {
  if (!RegisterFieldClass()) return false;
  Field field{text, State::Open, {}};
  const LONG height = kMargin + kFieldHeight + kMargin + field.pen.LineHeight() + kMargin;
  const int x = std::max(0, (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2);
  const int y = std::max(0, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
  const HWND window = CreateWindowExW(0, kFieldClass, title.empty() ? u"Open" : title.c_str(),
                                      WS_POPUP | WS_BORDER | WS_SYSMENU, x, y, kWidth, height, owner, nullptr, nullptr,
                                      nullptr);
  if (window == nullptr) return false;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&field));
  const bool disableOwner = owner != nullptr && IsWindowEnabled(owner);
  if (disableOwner) EnableWindow(owner, FALSE);
  ShowWindow(window, SW_SHOW);
  Paint(window, field);
  SetFocus(window);
  while (field.state == State::Open) {
    MSG message{};
    if (GetMessageW(&message, nullptr, 0, 0) <= 0) {
      // The quit belongs to the loop outside: it gets it again.
      PostQuitMessage(static_cast<int>(message.wParam));
      field.state = State::Cancelled;
      break;
    }
    // The keyboard belongs to the dialog while it is up, wherever the focus was left.
    if (message.message == WM_KEYDOWN || message.message == WM_CHAR) message.hwnd = window;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (disableOwner) EnableWindow(owner, TRUE);
  SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  DestroyWindow(window);
  if (field.state != State::Chosen) return false;
  text = field.text;
  return true;
}

}  // namespace Platform::Win32
