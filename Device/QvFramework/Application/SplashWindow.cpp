#include "Device/QvFramework/Application/SplashWindow.h"

#include "Device/QvFramework/Application/InstanceHandle.h"
#include "Platform/GdiPlus/GdiPlusFlat.h"
#include "Platform/Win32/Objects/RuntimeThreads.h"
#include "Platform/Win32/Objects/Synchronization.h"
#include "Platform/Win32/Process/DebugOutput.h"
#include "Platform/Win32/Windows/Cursors.h"
#include "Platform/Win32/Windows/Gdi.h"
#include "Platform/Win32/Windows/LayeredWindows.h"
#include "Platform/Win32/Windows/Painting.h"
#include "Platform/Win32/Windows/ProgressBar.h"
#include "Platform/Win32/Windows/ResourceImages.h"
#include "Platform/Win32/Windows/Screens.h"
#include "Platform/Win32/Windows/SystemParameters.h"

#include <algorithm>
#include <memory>

namespace Qv {

namespace {

// What the thread and its window procedure use, the thread's own from Start on.
struct ThreadData {
  RCPtr<LGdiPlusImage> image;
  StringT<WCHAR, char> title;
  HANDLE readyEvent = nullptr;
  HWND window = nullptr;
  // Made with the first position.
  HWND progressBar = nullptr;
};

constexpr const WCHAR* SplashClassName = u"SplashWnd";
constexpr LONG ProgressBarHeight = 16;
// From the bar's top to the splash's lower edge.
constexpr LONG ProgressBarRise = 20;
// The bar's side margins are this part of the splash's width.
constexpr LONG ProgressBarMarginDivisor = 25;

// The splash in screen coordinates and the GDI bitmap of its picture: written by the splash thread,
// read by its window procedure, which also runs while the window is made, before it can reach the
// thread's data.
RECT splashRectangle{};
HBITMAP splashBitmap = nullptr;

// The splash rectangle's sums keep 32 bits and wrap, as they do on the system the program is
// written for, where a picture larger than the work area takes them past the end of the range.
LONG Wrapped(LONGLONG value) { return static_cast<LONG>(value); }

ThreadData* DataOf(HWND window) { return reinterpret_cast<ThreadData*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

// The picture, by its own alpha, on the primary monitor's work area.
void ShowPicture(HWND window) {
  BITMAP bitmap{};
  GetObjectW(splashBitmap, sizeof bitmap, &bitmap);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  POINT position{work.left + (work.right - work.left - bitmap.bmWidth) / 2,
                 work.top + (work.bottom - work.top - bitmap.bmHeight) / 2};
  SIZE size{bitmap.bmWidth, bitmap.bmHeight};
  POINT source{0, 0};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ previous = SelectObject(memory, splashBitmap);
  if (!UpdateLayeredWindow(window, screen, &position, &size, memory, &source, 0, &blend, ULW_ALPHA)) {
    OutputDebugStringW(u"Unable to UpdateLayeredWindow\n");
  }
  SelectObject(memory, previous);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

// The bar, made with the first position: owned by the splash, on the screen near its lower edge.
void MakeProgressBar(HWND window, ThreadData& data) {
  const RECT& splash = splashRectangle;
  const LONG width = Wrapped(LONGLONG{splash.right} - splash.left);
  const LONG margin = width / ProgressBarMarginDivisor;
  data.progressBar = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_POPUP | WS_VISIBLE,
                                     Wrapped(LONGLONG{splash.left} + margin),
                                     Wrapped(LONGLONG{splash.bottom} - ProgressBarRise), width - 2 * margin,
                                     ProgressBarHeight, window, nullptr, GetInstanceHandle(), nullptr);
  SendMessageW(data.progressBar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
}

LRESULT SplashWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      ShowPicture(window);
      return DefWindowProcW(window, message, wParam, lParam);
    case SplashWindow::SetPositionMessage: {
      ThreadData* data = DataOf(window);
      if (data == nullptr) return 0;
      if (data->progressBar == nullptr) MakeProgressBar(window, *data);
      SendMessageW(data->progressBar, PBM_SETPOS, wParam, 0);
      return 0;
    }
    case WM_PAINT:
      // The layered picture needs no painting.
      ValidateRect(window, nullptr);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

bool RegisterSplashClass() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = SplashWindowProcedure;
  windowClass.hInstance = GetInstanceHandle();
  windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  windowClass.hIconSm = LoadIconW(nullptr, IDI_APPLICATION);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_APPSTARTING);
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  windowClass.lpszClassName = SplashClassName;
  return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The picture centred on the work area. The halving is an unsigned shift: a picture larger than
// the work area lands far off, its far edge past the end of the 32-bit range (wrapped), where
// WM_CREATE's signed placement then moves the window (the bar stays where this rectangle puts it).
void CentreOnWorkArea(LONG width, LONG height) {
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const LONG left = static_cast<LONG>(static_cast<ULONG>(LONGLONG{work.left} + work.right - width) >> 1);
  const LONG top = static_cast<LONG>(static_cast<ULONG>(LONGLONG{work.top} + work.bottom - height) >> 1);
  splashRectangle = RECT{left, top, Wrapped(LONGLONG{left} + width), Wrapped(LONGLONG{top} + height)};
}

// The animation: the bar from `from` towards `to`, `seconds` x 4 steps of 250 ms. Answers the
// number of steps. Fewer than 1 second counts as 1.
LONG StartAnimation(HWND window, const ThreadData& data, WPARAM wParam, LPARAM lParam) {
  const LONG from = LOWORD(wParam);
  const LONG to = HIWORD(wParam);
  const LONG seconds = lParam < 1 ? 1 : static_cast<LONG>(std::min<LPARAM>(lParam, 0x7FFF));
  SendMessageW(window, SplashWindow::SetPositionMessage, static_cast<WPARAM>(from), 0);
  const LONG ticks = seconds * SplashWindow::AnimationTicksPerSecond;
  SendMessageW(data.progressBar, PBM_SETSTEP, static_cast<WPARAM>(static_cast<LONG_PTR>((to - from) / ticks)), 0);
  SetTimer(window, SplashWindow::AnimationTimerId, SplashWindow::AnimationTimerPeriod, nullptr);
  return ticks;
}

void RunMessageLoop(ThreadData& data) {
  const HWND window = data.window;
  LONG ticksLeft = 0;
  MSG message{};
  for (BOOL got; (got = GetMessageW(&message, nullptr, 0, 0)) != 0;) {
    if (got == -1) continue;
    switch (message.message) {
      case SplashWindow::SetPositionMessage:
        KillTimer(window, SplashWindow::AnimationTimerId);
        SendMessageW(window, SplashWindow::SetPositionMessage, message.wParam, 0);
        break;
      case WM_TIMER:
        if (message.wParam != SplashWindow::AnimationTimerId) break;
        SendMessageW(data.progressBar, PBM_STEPIT, 0, 0);
        if (--ticksLeft <= 0) {
          KillTimer(window, SplashWindow::AnimationTimerId);
          ticksLeft = 0;
        }
        break;
      case SplashWindow::AnimateMessage:
        ticksLeft = StartAnimation(window, data, message.wParam, message.lParam);
        break;
      case SplashWindow::BarColorMessage:
        if (data.progressBar == nullptr) SendMessageW(window, SplashWindow::SetPositionMessage, 0, 0);
        SendMessageW(data.progressBar, PBM_SETBARCOLOR, message.wParam, message.lParam);
        break;
      default:
        break;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Makes and shows the window; false after the debugger line of the step that failed.
bool MakeSplashWindow(ThreadData& data) {
  if (!RegisterSplashClass()) {
    OutputDebugStringW(u"Unable to register class SplashWnd\n");
    return false;
  }
  const LONG width = data.image->GetWidth();
  const LONG height = data.image->GetHeight();
  CentreOnWorkArea(width, height);
  GdipCreateHBITMAPFromBitmap(data.image->GetBitmap(), &splashBitmap, 0xFF000000);
  data.window = CreateWindowExW(WS_EX_LAYERED, SplashClassName, data.title.GetCString(), WS_POPUP | WS_CLIPCHILDREN,
                                splashRectangle.left, splashRectangle.top, width, height, nullptr, nullptr,
                                GetInstanceHandle(), nullptr);
  if (data.window == nullptr) {
    OutputDebugStringW(u"Unable to create SplashWnd\n");
    return false;
  }
  SetWindowLongPtrW(data.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&data));
  ShowWindow(data.window, SW_SHOWNOACTIVATE);
  MSG message{};
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
  SetEvent(data.readyEvent);
  return true;
}

unsigned SplashThread(void* argument) {
  // The thread's own: the object may be gone before this thread ends.
  const std::unique_ptr<ThreadData> handedOver(static_cast<ThreadData*>(argument));
  ThreadData& data = *handedOver;
  if (data.image == nullptr) return 0;
  if (MakeSplashWindow(data)) RunMessageLoop(data);
  if (data.progressBar != nullptr) DestroyWindow(data.progressBar);
  if (data.window != nullptr) DestroyWindow(data.window);
  data.progressBar = nullptr;
  data.window = nullptr;
  // The window that showed it is gone.
  if (splashBitmap != nullptr) DeleteObject(splashBitmap);
  splashBitmap = nullptr;
  return 0;
}

}  // namespace

SplashWindow::SplashWindow() = default;

SplashWindow::~SplashWindow() { Stop(); }

void SplashWindow::SetImage(const LBitmap& bitmap) {
  if (m_image != nullptr) return;
  m_image = bitmap.GetImage();
}

void SplashWindow::Start() {
  if (m_thread != nullptr) return;
  m_readyEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  auto* handedOver = new ThreadData{m_image, m_title, m_readyEvent};
  unsigned threadId = 0;
  m_thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, SplashThread, handedOver, 0, &threadId));
  if (m_thread == nullptr) {
    // No thread will ever show the window or take the hand-over.
    delete handedOver;
    CloseHandle(m_readyEvent);
    m_readyEvent = nullptr;
    OutputDebugStringW(u"Error starting SplashThread\n");
    return;
  }
  m_threadId = threadId;
  if (WaitForSingleObject(m_readyEvent, StartWait) == WAIT_TIMEOUT) OutputDebugStringW(u"Error starting SplashThread\n");
}

void SplashWindow::SetProgress(int position) {
  PostThreadMessageW(m_threadId, SetPositionMessage, static_cast<WPARAM>(position), 0);
}

void SplashWindow::AnimateProgress(int from, int to, int seconds) {
  const WPARAM positions = static_cast<WPARAM>(static_cast<WORD>(from)) | (static_cast<WPARAM>(static_cast<WORD>(to)) << 16);
  PostThreadMessageW(m_threadId, AnimateMessage, positions, seconds);
}

void SplashWindow::Stop() {
  if (m_thread != nullptr) {
    PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
    WaitForSingleObject(m_thread, StopWait);
    CloseHandle(m_thread);
    CloseHandle(m_readyEvent);
    m_thread = nullptr;
    m_readyEvent = nullptr;
  }
  m_title = StringT<WCHAR, char>();
}

}  // namespace Qv
