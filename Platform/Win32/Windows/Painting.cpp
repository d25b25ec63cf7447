/*
 * Keeps each window's update region and pending-erase flag, reached through the window table, and
 * turns them into WM_ERASEBKGND and WM_PAINT. InvalidateRect and ValidateRect only change the
 * region and the flag. GetUpdateRect, BeginPaint and RedrawWindow send the pending erase through
 * SendErase. UpdateWindow sends WM_PAINT itself instead of leaving it to the queue.
 */
#include "Platform/Win32/Windows/Painting.h"

#include "Platform/Win32/Objects/Synchronization.h"
#include "Platform/Win32/Windows/WindowTable.h"

#include <vector>

namespace Platform::Win32 {

// A handle that names no window is ignored without setting an error.
void InvalidateWhole(HWND window) {
  Window* data = FindWindowData(window);
  if (data == nullptr) return;
  data->update.Add(ClientArea(*data));
  data->erasePending = true;
}

namespace {

// The flag is cleared before sending, so an erase handler that calls GetUpdateRect or BeginPaint
// does not start a second WM_ERASEBKGND; `erased` is true when the procedure answered non-zero.
void SendErase(HWND window, Window& data, bool* erased) {
  data.erasePending = false;
  const HDC dc = GetDC(window);
  const LRESULT answer = SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  ReleaseDC(window, dc);
  if (erased != nullptr) *erased = answer != 0;
}

}  // namespace
}  // namespace Platform::Win32

using Platform::Win32::FindWindowData;

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
  if (window == nullptr) {
    std::vector<HWND> mine;
    // The handles are gathered under the table lock, and the lock is released before the
    // per-window calls run.
    std::unique_lock guard(Platform::Win32::Table().lock);
    for (const auto& [value, data] : Platform::Win32::Table().windows) {
      if (data->threadId == GetCurrentThreadId()) mine.push_back(reinterpret_cast<HWND>(value));
    }
    guard.unlock();
    for (HWND each : mine) InvalidateRect(each, nullptr, erase);
    return TRUE;
  }
  Platform::Win32::Window* data = FindWindowData(window);
  if (data == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const RECT client = Platform::Win32::ClientArea(*data);
  // A rectangle wholly outside the client area adds an empty intersection, so the region and the
  // erase flag stay as they were.
  data->update.Add(rect == nullptr ? client : Platform::Win32::Intersection(*rect, client));
  if (erase && !data->update.IsEmpty()) data->erasePending = true;
  return TRUE;
}

BOOL ValidateRect(HWND window, const RECT* rect) {
  Platform::Win32::Window* data = FindWindowData(window);
  if (data == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (rect == nullptr) {
    data->update.Clear();
  } else {
    data->update.Subtract(*rect);
  }
  // Once nothing is left to paint, a pending erase is dropped as well.
  if (data->update.IsEmpty()) data->erasePending = false;
  return TRUE;
}

BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL erase) {
  Platform::Win32::Window* data = FindWindowData(window);
  if (data == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const bool pending = !data->update.IsEmpty();
  if (rect != nullptr) *rect = data->update.Bounds();
  if (erase && pending && data->erasePending) Platform::Win32::SendErase(window, *data, nullptr);
  return pending ? TRUE : FALSE;
}

HDC BeginPaint(HWND window, LPPAINTSTRUCT paint) {
  Platform::Win32::Window* data = FindWindowData(window);
  if (data == nullptr || paint == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  *paint = PAINTSTRUCT{};
  // The region is emptied before the erase is sent, so anything the erase handler invalidates
  // stays for a later WM_PAINT.
  paint->rcPaint = data->update.Bounds();
  data->update.Clear();
  if (data->erasePending) {
    bool erased = false;
    Platform::Win32::SendErase(window, *data, &erased);
    paint->fErase = erased ? FALSE : TRUE;
  }
  // The erase handler may have destroyed the window.
  if (FindWindowData(window) == nullptr) return nullptr;
  paint->hdc = GetDC(window);
  return paint->hdc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
  // A BeginPaint that failed after zeroing the struct leaves hdc null, so nothing is released.
  if (paint == nullptr || paint->hdc == nullptr) return FALSE;
  ReleaseDC(window, paint->hdc);
  return TRUE;
}

BOOL UpdateWindow(HWND window) {
  const Platform::Win32::Window* data = FindWindowData(window);
  if (data == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Sent rather than posted, so the paint has run by the time this returns.
  if (data->visible && !data->update.IsEmpty()) SendMessageW(window, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags) {
  Platform::Win32::Window* data = FindWindowData(window);
  if (data == nullptr || region != nullptr) {
    SetLastError(region != nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if ((flags & RDW_INVALIDATE) != 0) InvalidateRect(window, rect, (flags & RDW_ERASE) != 0 ? TRUE : FALSE);
  if ((flags & RDW_VALIDATE) != 0) {
    ValidateRect(window, rect);
    // With RDW_NOERASE the erase is dropped even when part of the region remains.
    if ((flags & RDW_NOERASE) != 0) data->erasePending = false;
  }
  // The early return means RDW_ERASENOW is not also handled when RDW_UPDATENOW is set.
  if ((flags & RDW_UPDATENOW) != 0) return UpdateWindow(window);
  if ((flags & RDW_ERASENOW) != 0 && data->erasePending && !data->update.IsEmpty()) {
    Platform::Win32::SendErase(window, *data, nullptr);
  }
  return TRUE;
}
