// MessageBoxW. Each call is recorded (owner, text, caption, type and the answer) for tests to take,
// written to stderr and sent to the debugger text as "caption: text". A null text is empty and a
// null caption "Error", as Windows shows them. With X11 windows the box is a small modal window of
// its own (the owner disabled meanwhile): Enter or a click on the default button gives its answer,
// Escape or closing the window gives Cancel, or No when there is no Cancel, or OK for an OK box.
// Headless, a box never blocks: it takes the next scripted answer, else its default button's.
// Any thread may call; the record list is locked. Left out: icons, help, the abort/retry/ignore and
// retry/cancel button sets (shown as OK), and a box wider than its longest line of text.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Win32/Windows/Windows.h"

#include <string>
#include <vector>

inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_YESNOCANCEL = 0x00000003;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_ICONERROR = 0x00000010;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONWARNING = 0x00000030;
inline constexpr UINT MB_ICONINFORMATION = 0x00000040;
inline constexpr UINT MB_DEFBUTTON2 = 0x00000100;
inline constexpr UINT MB_DEFBUTTON3 = 0x00000200;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

namespace Platform::Win32 {

struct MessageBoxRecord {
  HWND owner = nullptr;
  std::u16string text;
  std::u16string caption;
  UINT type = 0;
  int answer = IDOK;

  friend bool operator==(const MessageBoxRecord&, const MessageBoxRecord&) = default;
};

// The boxes shown since the previous call, oldest first; the record list is then empty.
std::vector<MessageBoxRecord> TakeMessageBoxes();
// The answers the next headless boxes give, in order (replacing those not used yet).
void ScriptMessageBoxAnswers(std::vector<int> answers);

// The buttons of a box of the type, left to right, by their answers, with the answers of Enter
// and of Escape.
struct MessageBoxButtons {
  std::vector<int> answers;
  int enter = IDOK;
  int escape = IDOK;
};
MessageBoxButtons ButtonsOfMessageBox(UINT type);

// The X11 box (X11MessageBox.cpp): shows it and runs its modal loop until it is answered. A
// WM_QUIT meanwhile answers as Escape and is posted again.
int RunX11MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption,
                     const MessageBoxButtons& buttons);
// Where the box lays out its buttons in its client area, left to right.
std::vector<RECT> MessageBoxButtonRects(const MessageBoxButtons& buttons, LONG clientWidth, LONG clientHeight);

}  // namespace Platform::Win32
