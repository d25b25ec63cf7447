/*
 * Keeps one process-wide count of open timer-period requests per period, guarded by a single
 * mutex. A begin adds one, an end subtracts one and erases a period whose count reaches zero, and
 * the queries read the counts.
 */
#include "Platform/Avrt/Winmm.h"

#include <map>
#include <mutex>

namespace {

std::mutex requestsLock;
std::map<UINT, UINT>& Requests() {
  static std::map<UINT, UINT> requests;
  return requests;
}

}  // namespace

MMRESULT timeBeginPeriod(UINT period) {
  if (period < TimerPeriodMin || period > TimerPeriodMax) return TIMERR_NOCANDO;
  std::lock_guard lock(requestsLock);
  ++Requests()[period];
  return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT period) {
  std::lock_guard lock(requestsLock);
  const auto found = Requests().find(period);
  // An end with no open begin of its period is refused, so a count never goes below zero.
  if (found == Requests().end()) return TIMERR_NOCANDO;
  if (--found->second == 0) Requests().erase(found);
  return TIMERR_NOERROR;
}

namespace Platform::Winmm {

UINT OpenPeriodRequests(UINT period) {
  std::lock_guard lock(requestsLock);
  const auto found = Requests().find(period);
  return found == Requests().end() ? 0 : found->second;
}

UINT OpenPeriodRequests() {
  std::lock_guard lock(requestsLock);
  UINT open = 0;
  // Erased periods no longer appear, so only open requests are summed.
  for (const auto& [period, count] : Requests()) open += count;
  return open;
}

}  // namespace Platform::Winmm
