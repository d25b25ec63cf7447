// The private X server of the tours that drive the Panel with xdotool.
#pragma once

#include "Platform/Win32/Windows/Testing/XvfbServer.h"
#include "Platform/Win32/Windows/Testing/Xdotool.h"

#include <cstdio>

namespace Demo {

// Starts the server; false, with the tour's skip printed, when Xvfb or xdotool is missing.
inline bool StartTourServer(Platform::Win32::Testing::XvfbServer& server) {
  if (server.Start() && Platform::Win32::Testing::RunXdotool(server.DisplayName(), {"version"})) return true;
  std::printf("  skipped: Xvfb or xdotool is not installed\n");
  return false;
}

}  // namespace Demo
