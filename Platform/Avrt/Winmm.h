// The multimedia timer calls of winmm that audio code uses to ask for a finer system timer:
// timeBeginPeriod and timeEndPeriod. Linux timers need no such request; the stand-in counts the
// requests per period so tests can see that every begin is matched by its end. timeGetTime lives
// with the other clocks (Platform/Win32/Objects/Time.h).
#pragma once

#include "Platform/Base/Types.h"

using MMRESULT = UINT;

inline constexpr MMRESULT TIMERR_NOERROR = 0;
inline constexpr MMRESULT TIMERR_NOCANDO = 97;

// The periods a caller may ask for, in milliseconds, as timeGetDevCaps reports them.
inline constexpr UINT TimerPeriodMin = 1;
inline constexpr UINT TimerPeriodMax = 1000000;

// TIMERR_NOCANDO for a period outside TimerPeriodMin..TimerPeriodMax. Any thread.
MMRESULT timeBeginPeriod(UINT period);
// TIMERR_NOCANDO unless a timeBeginPeriod with the same period is still open. Any thread.
MMRESULT timeEndPeriod(UINT period);

namespace Platform::Winmm {

// Open timeBeginPeriod requests for `period` (without their timeEndPeriod).
UINT OpenPeriodRequests(UINT period);
// Open requests of every period together.
UINT OpenPeriodRequests();

}  // namespace Platform::Winmm
