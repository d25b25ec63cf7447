// Another program for the tests of WM_COPYDATA between programs: opens an X11 window of the class
// given as the second argument on the display given as the first, says "ready" on its standard
// output, and then writes one line per block it receives: dwData, cbData, wParam, the bytes in hex
// and the command line read from it ("-" when refused). Answers 1 for an accepted command line and
// -1 otherwise. Runs until it is stopped.
#include "Device/QvFramework/Window/CopyDataCommandLine.h"
#include "Platform/Base/Utf.h"
#include "Platform/Win32/Windows/Messages.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"
#include "Platform/Win32/Windows/Windows.h"

#include <cstdio>
#include <optional>
#include <string>

namespace {

LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_COPYDATA) return DefWindowProcW(window, message, wParam, lParam);
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  std::printf("%llu %lu %llu ", static_cast<unsigned long long>(data->dwData), static_cast<unsigned long>(data->cbData),
              static_cast<unsigned long long>(wParam));
  const auto* bytes = static_cast<const unsigned char*>(data->lpData);
  for (DWORD i = 0; i < data->cbData; ++i) std::printf("%02x", bytes[i]);
  const std::optional<std::u16string> text = Qv::CommandLineFromCopyData(data->dwData, data->cbData, data->lpData);
  std::printf(" %s\n", text.has_value() ? Platform::ToUtf8(*text).c_str() : "-");
  std::fflush(stdout);
  return text.has_value() ? 1 : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  if (!Platform::Win32::UseX11Windows(argv[1])) return 3;
  const std::u16string className = Platform::ToUtf16(argv[2]);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &Procedure;
  windowClass.lpszClassName = className.c_str();
  if (RegisterClassExW(&windowClass) == 0) return 4;
  const HWND window = CreateWindowExW(0, windowClass.lpszClassName, windowClass.lpszClassName, WS_OVERLAPPEDWINDOW, 0, 0,
                                      64, 48, nullptr, nullptr, nullptr, nullptr);
  if (window == nullptr) return 5;
  ShowWindow(window, SW_SHOW);
  std::printf("ready\n");
  std::fflush(stdout);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0)) DispatchMessageW(&message);
  return 0;
}
