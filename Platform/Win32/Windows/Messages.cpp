#include "Platform/Win32/Windows/Messages.h"

#include "Platform/Base/Clock.h"
#include "Platform/Win32/Objects/Synchronization.h"
#include "Platform/Win32/Windows/Cursors.h"
#include "Platform/Win32/Windows/Input.h"
#include "Platform/Win32/Windows/Painting.h"
#include "Platform/Win32/Windows/WindowTable.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace Platform::Win32 {
namespace {

// A message another thread sent; that thread waits on its stack until `done`.
struct SentMessage {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;
};

struct Timer {
  HWND window;
  UINT_PTR id;
  LONGLONG period;
  LONGLONG due;
  TIMERPROC procedure;
};

// A posted message, with the key or button that it presses or releases (0 for none).
struct PostedMessage {
  MSG message;
  BYTE key = 0;
  bool down = false;
};

struct ThreadQueue {
  std::deque<PostedMessage> posted;
  std::deque<SentMessage*> sent;
  bool quit = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  // X11 threads wait in poll: written whenever something arrives (-1 until the first such wait).
  int wakeFd = -1;
  // The keys and buttons as of the input the thread took (GetKeyState).
  KeyState keys;
};

// Every queue, guarded by the clock's wait lock: a thread waiting for messages then wakes for a
// message and for a timer's time alike.
struct Queues {
  std::map<DWORD, ThreadQueue> threads;
  std::map<HWND, DWORD> windowThreads;
  // Ids of timers made without a window; high so they do not meet ids callers pick.
  UINT_PTR nextTimerId = 0x7F00;
};

Queues& AllQueues() {
  static Queues queues;
  return queues;
}

// Lock held.
ThreadQueue& QueueOf(DWORD threadId) { return AllQueues().threads[threadId]; }

// Lock held. Wakes the queue's thread, whether it waits on the clock or polls the display.
void Wake(ThreadQueue& queue) {
  Clock::NotifyAll();
  if (queue.wakeFd < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(queue.wakeFd, &one, sizeof one);
}

// How long a poll may wait for the nearest timer: in virtual time the clock moves without the
// display knowing, so the wait is cut into short slices.
int PollTimeout(LONGLONG nearest) {
  constexpr int kVirtualTimeSlice = 10;
  if (Clock::IsVirtual()) return kVirtualTimeSlice;
  if (nearest == Clock::Infinite) return -1;
  const LONGLONG left = std::max<LONGLONG>(nearest - Clock::Now(), 0);
  return static_cast<int>(std::min<LONGLONG>((left + Clock::TicksPerMillisecond - 1) / Clock::TicksPerMillisecond,
                                             INT32_MAX));
}

// One wait over the display, the wake-up of posted messages and the nearest timer.
void PollDisplay(int wakeFd, int timeout) {
  pollfd waits[] = {{X11ConnectionNumber(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
  poll(waits, 2, timeout);
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t got = read(wakeFd, &count, sizeof count);
}

// Lock held. False when the handle names no window.
bool ThreadOfWindow(HWND window, DWORD& threadId) {
  const auto& windowThreads = AllQueues().windowThreads;
  auto found = windowThreads.find(window);
  if (found == windowThreads.end()) return false;
  threadId = found->second;
  return true;
}

DWORD MessageTime() { return static_cast<DWORD>(Clock::Now() / Clock::TicksPerMillisecond); }

const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(-1);

bool InRange(UINT message, UINT filterMin, UINT filterMax) {
  return (filterMin == 0 && filterMax == 0) || (message >= filterMin && message <= filterMax);
}

bool ForWindow(HWND target, HWND filter) {
  if (filter == nullptr) return true;
  if (filter == kThreadMessagesOnly) return target == nullptr;
  return target == filter || IsChild(filter, target);
}

// Calls the procedures for the messages other threads sent to this thread's windows.
void DeliverSentMessages(DWORD self) {
  for (;;) {
    SentMessage* sent = nullptr;
    {
      std::lock_guard lock(Clock::WaitLock());
      auto& waiting = QueueOf(self).sent;
      if (waiting.empty()) return;
      sent = waiting.front();
      waiting.pop_front();
    }
    const LRESULT result = CallProcedure(sent->window, sent->message, sent->wParam, sent->lParam);
    std::lock_guard lock(Clock::WaitLock());
    sent->result = result;
    sent->done = true;
    Clock::NotifyAll();
  }
}

// The first visible window of the thread that waits to be painted and passes the filter.
HWND WindowToPaint(DWORD self, HWND filter) {
  std::lock_guard guard(Table().lock);
  for (const auto& [value, window] : Table().windows) {
    const HWND handle = reinterpret_cast<HWND>(value);
    if (window->threadId != self || !IsWindowVisible(handle) || window->update.IsEmpty()) continue;
    if (ForWindow(handle, filter)) return handle;
  }
  return nullptr;
}

// Lock held. The next message in the order posted, quit, paint, timer.
bool TakeMessage(DWORD self, MSG& message, HWND filter, UINT filterMin, UINT filterMax, bool remove) {
  ThreadQueue& queue = QueueOf(self);
  for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
    if (!InRange(it->message.message, filterMin, filterMax) || !ForWindow(it->message.hwnd, filter)) continue;
    message = it->message;
    if (!remove) return true;
    if (it->key != 0) queue.keys.Set(it->key, it->down);
    queue.posted.erase(it);
    return true;
  }
  const DWORD now = MessageTime();
  if (queue.quit) {
    message = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, now, {}};
    if (remove) queue.quit = false;
    return true;
  }
  if (InRange(WM_PAINT, filterMin, filterMax)) {
    if (HWND paint = WindowToPaint(self, filter); paint != nullptr) {
      message = MSG{paint, WM_PAINT, 0, 0, now, {}};
      return true;
    }
  }
  if (!InRange(WM_TIMER, filterMin, filterMax)) return false;
  Timer* due = nullptr;
  for (Timer& timer : queue.timers) {
    if (timer.due > Clock::Now() || !ForWindow(timer.window, filter)) continue;
    if (due == nullptr || timer.due < due->due) due = &timer;
  }
  if (due == nullptr) return false;
  message = MSG{due->window, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->procedure), now, {}};
  // However late the thread is, one WM_TIMER stands for every period that passed.
  if (remove) due->due = Clock::Now() + due->period;
  return true;
}

LONGLONG NearestTimer(DWORD self) {
  LONGLONG nearest = Clock::Infinite;
  for (const Timer& timer : QueueOf(self).timers) nearest = std::min(nearest, timer.due);
  return nearest;
}

// Fills the message or waits for one; false when `wait` is false and there is none.
bool NextMessage(MSG& message, HWND filter, UINT filterMin, UINT filterMax, bool remove, bool wait) {
  const DWORD self = GetCurrentThreadId();
  for (;;) {
    DeliverSentMessages(self);
    const bool x11 = ThreadHasXWindows();
    if (x11) TranslateX11Events();
    std::unique_lock lock(Clock::WaitLock());
    ThreadQueue& queue = QueueOf(self);
    if (!queue.sent.empty()) continue;
    if (TakeMessage(self, message, filter, filterMin, filterMax, remove)) {
      lock.unlock();
      GetCursorPos(&message.pt);
      return true;
    }
    if (!wait) return false;
    if (!x11) {
      Clock::WaitUntil(lock, NearestTimer(self));
      continue;
    }
    // Made under the lock: whatever is posted after the check above wakes the poll.
    if (queue.wakeFd < 0) queue.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    const int wakeFd = queue.wakeFd;
    const int timeout = PollTimeout(NearestTimer(self));
    lock.unlock();
    PollDisplay(wakeFd, timeout);
  }
}

bool IsFilterWindow(HWND filter) {
  return filter == nullptr || filter == kThreadMessagesOnly || FindWindowData(filter) != nullptr;
}

}  // namespace

LRESULT CallProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const Window* data = FindWindowData(window);
  if (data == nullptr) return 0;
  const WNDPROC procedure = data->procedure != nullptr ? data->procedure : DefWindowProcW;
  return procedure(window, message, wParam, lParam);
}

void RegisterWindowThread(HWND window, DWORD threadId) {
  std::lock_guard lock(Clock::WaitLock());
  AllQueues().windowThreads[window] = threadId;
  QueueOf(threadId);
}

void ForgetWindowThread(HWND window) {
  std::lock_guard lock(Clock::WaitLock());
  DWORD threadId = 0;
  if (!ThreadOfWindow(window, threadId)) return;
  AllQueues().windowThreads.erase(window);
  ThreadQueue& queue = QueueOf(threadId);
  std::erase_if(queue.timers, [&](const Timer& timer) { return timer.window == window; });
  // As the platform flushes them: a message left for a window that is gone (the character of the
  // key that closed it) would otherwise reach whatever the thread runs next. A key it released is
  // released all the same.
  std::erase_if(queue.posted, [&](const PostedMessage& posted) {
    if (posted.message.hwnd != window) return false;
    if (posted.key != 0) queue.keys.Set(posted.key, posted.down);
    return true;
  });
  // Senders to the window stop waiting: it will never take their messages.
  std::erase_if(queue.sent, [&](SentMessage* sent) {
    if (sent->window != window) return false;
    sent->done = true;
    return true;
  });
  Clock::NotifyAll();
}

BOOL PostInputMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, BYTE key, bool down) {
  std::lock_guard lock(Clock::WaitLock());
  DWORD threadId = 0;
  if (!ThreadOfWindow(window, threadId)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  ThreadQueue& queue = QueueOf(threadId);
  queue.posted.push_back(PostedMessage{MSG{window, message, wParam, lParam, MessageTime(), {}}, key, down});
  Wake(queue);
  return TRUE;
}

SHORT GetThreadKeyState(DWORD threadId, int virtualKey) {
  std::lock_guard lock(Clock::WaitLock());
  const auto& threads = AllQueues().threads;
  const auto found = threads.find(threadId);
  return found != threads.end() ? found->second.keys.Get(virtualKey) : 0;
}

void SetThreadKey(DWORD threadId, BYTE key, bool down) {
  std::lock_guard lock(Clock::WaitLock());
  QueueOf(threadId).keys.Set(key, down);
}

void ResetThreadKeyStates() {
  std::lock_guard lock(Clock::WaitLock());
  for (auto& [threadId, queue] : AllQueues().threads) queue.keys = KeyState{};
}

}  // namespace Platform::Win32

using namespace Platform::Win32;
namespace Clock = Platform::Clock;

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageW(window, WM_CLOSE, 0, 0);
      return 0;
    case WM_SETCURSOR: {
      // The client area shows the class's cursor; without one the cursor stays as it is.
      if (LOWORD(static_cast<ULONG_PTR>(lParam)) != HTCLIENT) return FALSE;
      const auto classCursor = reinterpret_cast<HCURSOR>(static_cast<ULONG_PTR>(GetClassLongW(window, GCL_HCURSOR)));
      if (classCursor == nullptr) return FALSE;
      SetCursor(classCursor);
      return TRUE;
    }
    case WM_SYSKEYDOWN:
      if (wParam == VK_F4 && (HIWORD(static_cast<ULONG_PTR>(lParam)) & KF_ALTDOWN) != 0) {
        SendMessageW(GetAncestor(window, GA_ROOT), WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
      const HWND parent = GetAncestor(window, GA_PARENT);
      return parent != nullptr ? SendMessageW(parent, message, wParam, lParam) : 0;
    }
    case WM_SETTEXT:
      return SetWindowTextW(window, reinterpret_cast<LPCWSTR>(lParam));
    default:
      return 0;
  }
}

LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return procedure != nullptr ? procedure(window, message, wParam, lParam) : 0;
}

BOOL GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax) {
  if (message == nullptr || !IsFilterWindow(window)) {
    SetLastError(message == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  NextMessage(*message, window, filterMin, filterMax, true, true);
  return message->message != WM_QUIT ? TRUE : FALSE;
}

BOOL PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
  if (message == nullptr || !IsFilterWindow(window)) return FALSE;
  return NextMessage(*message, window, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0, false) ? TRUE : FALSE;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard lock(Clock::WaitLock());
  DWORD threadId = GetCurrentThreadId();
  if (window != nullptr && !ThreadOfWindow(window, threadId)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  ThreadQueue& queue = QueueOf(threadId);
  queue.posted.push_back(PostedMessage{MSG{window, message, wParam, lParam, MessageTime(), {}}});
  Wake(queue);
  return TRUE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard lock(Clock::WaitLock());
  auto& threads = AllQueues().threads;
  auto found = threads.find(threadId);
  if (found == threads.end()) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  found->second.posted.push_back(PostedMessage{MSG{nullptr, message, wParam, lParam, MessageTime(), {}}});
  Wake(found->second);
  return TRUE;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Of the messages to another program only WM_COPYDATA carries its data along.
  if (IsOtherProgramWindow(window)) {
    if (message != WM_COPYDATA) return 0;
    return SendCopyDataToOtherProgram(window, wParam, reinterpret_cast<const COPYDATASTRUCT*>(lParam));
  }
  const DWORD self = GetCurrentThreadId();
  DWORD target = 0;
  SentMessage sent{window, message, wParam, lParam};
  {
    std::lock_guard lock(Clock::WaitLock());
    if (!ThreadOfWindow(window, target)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (target != self) {
      ThreadQueue& queue = QueueOf(target);
      queue.sent.push_back(&sent);
      Wake(queue);
    }
  }
  if (target == self) return CallProcedure(window, message, wParam, lParam);
  for (;;) {
    // Whoever we wait for may be sending to us meanwhile.
    DeliverSentMessages(self);
    std::unique_lock lock(Clock::WaitLock());
    if (sent.done) return sent.result;
    if (!QueueOf(self).sent.empty()) continue;
    Clock::WaitUntil(lock, Clock::Infinite);
  }
}

void PostQuitMessage(int exitCode) {
  std::lock_guard lock(Clock::WaitLock());
  ThreadQueue& queue = QueueOf(GetCurrentThreadId());
  queue.quit = true;
  queue.quitCode = exitCode;
  Wake(queue);
}

LRESULT DispatchMessageW(const MSG* message) {
  if (message == nullptr) return 0;
  if (message->message == WM_TIMER && message->lParam != 0) {
    reinterpret_cast<TIMERPROC>(message->lParam)(message->hwnd, WM_TIMER, message->wParam, message->time);
    return 0;
  }
  return message->hwnd != nullptr ? CallProcedure(message->hwnd, message->message, message->wParam, message->lParam)
                                  : 0;
}

BOOL TranslateMessage(const MSG* message) {
  if (message == nullptr) return FALSE;
  const UINT kind = message->message;
  return kind == WM_KEYDOWN || kind == WM_KEYUP || kind == WM_SYSKEYDOWN || kind == WM_SYSKEYUP ? TRUE : FALSE;
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure) {
  std::lock_guard lock(Clock::WaitLock());
  DWORD threadId = GetCurrentThreadId();
  if (window != nullptr && !ThreadOfWindow(window, threadId)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  ThreadQueue& queue = QueueOf(threadId);
  auto existing = std::find_if(queue.timers.begin(), queue.timers.end(), [&](const Timer& timer) {
    return timer.window == window && timer.id == id;
  });
  if (window == nullptr && existing == queue.timers.end()) id = ++AllQueues().nextTimerId;
  const LONGLONG period =
      static_cast<LONGLONG>(std::clamp(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM)) * Clock::TicksPerMillisecond;
  const Timer timer{window, id, period, Clock::Now() + period, procedure};
  if (existing != queue.timers.end()) {
    *existing = timer;
  } else {
    queue.timers.push_back(timer);
  }
  Clock::NotifyAll();
  return id != 0 ? id : 1;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  std::lock_guard lock(Clock::WaitLock());
  DWORD threadId = GetCurrentThreadId();
  if (window != nullptr && !ThreadOfWindow(window, threadId)) return FALSE;
  const size_t removed = std::erase_if(QueueOf(threadId).timers, [&](const Timer& timer) {
    return timer.window == window && timer.id == id;
  });
  return removed != 0 ? TRUE : FALSE;
}
