// The clock the controls time their repeats and presses by.
#pragma once

namespace Qv {

// The application's elapsed seconds, or the platform's millisecond clock in seconds without
// application (tests on virtual time). UI thread.
double GetApplicationSeconds();

}  // namespace Qv
