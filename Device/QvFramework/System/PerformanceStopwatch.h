// Microseconds on the performance counter, and a stopwatch on them for code that measures short
// spans (the scrolling text panel of the controls).
#pragma once

#include "Platform/Base/Types.h"

namespace Qv {

// Microseconds since the first call in the process. Any thread; first calls on several threads
// share one base.
LONGLONG GetMicroseconds();

class PerformanceStopwatch {
 public:
  void Start();
  void Stop();
  // Now - start while running, else stop - start; 0 when never started.
  LONGLONG GetElapsedMicroseconds() const;

 private:
  LONGLONG m_start = 0;
  LONGLONG m_stop = 0;
  bool m_running = false;
};

}  // namespace Qv
