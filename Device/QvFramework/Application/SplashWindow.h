// The splash window: the program's splash picture in a borderless window with per-pixel alpha,
// centred on the primary monitor's work area, with a thin progress bar near its lower edge. It
// lives on a thread of its own, so it stays animated while the UI thread loads the application and
// builds the main window; the object only carries thread messages to it. The system draws
// everything: a layered window and a standard progress bar.
//
// The program entry makes one when a splash picture exists: SetImage, Start, AnimateProgress (0,
// 100, 8); once the main window shows, SetProgress (100), Stop, delete. One splash window at a
// time: the rectangle and the GDI bitmap of its thread are the process's.
//
// Every failure on the thread is only a line of debugger output ("Unable to register class
// SplashWnd\n", "Unable to create SplashWnd\n", "Unable to UpdateLayeredWindow\n"); the program goes
// on without a splash.
//
// The thread owns what it uses (the picture, the window and bar handles), handed over at Start, so
// a thread that outlives Stop's wait never reaches a deleted object.
#pragma once

#include "Device/QvFramework/Utilities/Graphics/Bitmap.h"
#include "Device/QvFramework/Utilities/Graphics/GdiPlusImage.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Win32/Objects/Handles.h"
#include "Platform/Win32/Windows/Messages.h"


namespace Qv {

class SplashWindow {
 public:
  // Thread messages, numbered as the progress-bar messages they drive.
  // wParam 0..100: stops the animation and sets the bar (made first when missing).
  static constexpr UINT SetPositionMessage = WM_USER + 2;
  // wParam: start position in the low word, end position in the high word; lParam: whole seconds.
  static constexpr UINT AnimateMessage = WM_USER + 4;
  // wParam and lParam as PBM_SETBARCOLOR; makes the bar at 0 first when missing.
  static constexpr UINT BarColorMessage = WM_USER + 9;

  static constexpr UINT_PTR AnimationTimerId = 10;
  static constexpr UINT AnimationTimerPeriod = 250;
  static constexpr LONG AnimationTicksPerSecond = 4;
  // How long Start waits for the window to show, and Stop for the thread to end, in ms.
  static constexpr DWORD StartWait = 5000;
  static constexpr DWORD StopWait = 1000;

  SplashWindow();
  // Stops the thread when it still runs.
  ~SplashWindow();
  SplashWindow(const SplashWindow&) = delete;
  SplashWindow& operator=(const SplashWindow&) = delete;

  // Takes the bitmap's picture (its own or its parent's) when none is set yet; later calls change
  // nothing. Holds a reference to the picture, so the bitmap may go after the call.
  void SetImage(const LBitmap& bitmap);
  // Starts the thread unless it runs, and waits at most StartWait for its window to show; after
  // that time it writes "Error starting SplashThread\n" to the debugger output and returns, the
  // thread, if any, going on. Without a picture the thread ends at once, so Start waits the whole
  // time.
  void Start();
  // Posts the set-position message. A message posted to a thread that has ended or has no queue yet
  // is lost.
  void SetProgress(int position);
  // Posts the animate message: from `from` to `to` in `seconds` x 4 equal whole steps, four a second.
  void AnimateProgress(int from, int to, int seconds);
  // When the thread runs: posts WM_QUIT, waits at most StopWait for the thread to end and closes
  // its handle and the ready event whether it ended or not. Then clears the title.
  void Stop();

  // The id of the splash thread, the target of the thread messages; 0 before Start.
  DWORD GetThreadId() const { return m_threadId; }

 private:
  HANDLE m_thread = nullptr;
  DWORD m_threadId = 0;
  HANDLE m_readyEvent = nullptr;
  RCPtr<LGdiPlusImage> m_image;
  StringT<WCHAR, char> m_title;
};

}  // namespace Qv
