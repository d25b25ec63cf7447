// MessageBoxW without a screen to show it on: a box never blocks. Each call is recorded (owner,
// text, caption, type) for tests to take, sent to the debugger text as "caption: text", and
// answered IDOK, as if the user had pressed the first button. A null text is empty and a null
// caption "Error", as Windows shows them. Any thread may call; the record list is locked.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Win32/Windows/Windows.h"

#include <string>
#include <vector>

inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_ICONERROR = 0x00000010;
inline constexpr UINT MB_ICONWARNING = 0x00000030;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

namespace Platform::Win32 {

struct MessageBoxRecord {
  HWND owner = nullptr;
  std::u16string text;
  std::u16string caption;
  UINT type = 0;

  friend bool operator==(const MessageBoxRecord&, const MessageBoxRecord&) = default;
};

// The boxes shown since the previous call, oldest first; the record list is then empty.
std::vector<MessageBoxRecord> TakeMessageBoxes();

}  // namespace Platform::Win32
