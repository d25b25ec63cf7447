// Drives the calling thread's message queue in tests without waiting: one message at a time, or
// everything there is (paint and due timers included), and a window procedure that records what it
// is sent.
#pragma once

#include "Platform/Win32/Windows/Messages.h"

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace Platform::Win32::Testing {

// Takes and dispatches one message; false when none waits or the next is WM_QUIT (left queued).
inline bool PumpOneMessage() {
  MSG message{};
  if (!PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE) || message.message == WM_QUIT) return false;
  PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
  TranslateMessage(&message);
  DispatchMessageW(&message);
  return true;
}

// Pumps until nothing waits (or WM_QUIT is next); answers the messages dispatched. A window that
// never validates its update region would keep this going: it stops after `limit` messages.
inline int RunUntilIdle(int limit = 10000) {
  int dispatched = 0;
  while (dispatched < limit && PumpOneMessage()) ++dispatched;
  return dispatched;
}

// Pumps until the condition holds, resting a millisecond whenever nothing waits; false when ten
// seconds pass first (the events never came). For input that comes from another client, as with X.
inline bool PumpUntil(const std::function<bool()>& condition) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    if (!PumpOneMessage()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// What a procedure was given.
struct ReceivedMessage {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

}  // namespace Platform::Win32::Testing
