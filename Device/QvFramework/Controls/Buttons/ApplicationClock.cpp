/*
 * Seconds for control timing: the application's time when an application exists, else the platform
 * millisecond clock divided by 1000.
 */
#include "Device/QvFramework/Controls/Buttons/ApplicationClock.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Platform/Win32/Objects/Time.h"

namespace Qv {

double GetApplicationSeconds() {
  LFrameworkApp* app = GetFrameworkApp();
  return app != nullptr ? app->GetTimeSeconds() : timeGetTime() / 1000.0;
}

}  // namespace Qv
