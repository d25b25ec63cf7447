// The skin probe: looks built in code (a frame cut from one picture sheet, tiled and centred parts,
// tinted and gradient parts, labels left, centred and right) drawn by the GDI+ renderer at two
// sizes and at scales 1 and 2 into a headless window and, when Xvfb is installed, into an X11
// window on a private X server; each window's pixels are written as a PNG file into the folder
// given (the current folder by default).
#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/Skin/Testing/SkinProbeScene.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Platform/GdiPlus/Testing/PngWriter.h"
#include "Platform/Win32/Windows/Testing/XvfbServer.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Draws the scene and writes what the window shows.
bool Probe(const char* backEnd, const std::string& folder) {
  const std::string path = folder + "skin-probe-" + backEnd + ".png";
  std::vector<uint32_t> shown;
  try {
    if (!Qv::Testing::DrawSkinProbe(shown)) {
      std::printf("  %-10s failed: no window or picture\n", backEnd);
      return false;
    }
  } catch (const std::exception& error) {
    std::printf("  %-10s failed: %s\n", backEnd, error.what());
    return false;
  }
  for (uint32_t& pixel : shown) pixel |= 0xFF000000u;
  const std::string png =
      Platform::GdiPlus::Testing::EncodeArgb(Qv::Testing::SkinProbeWidth, Qv::Testing::SkinProbeHeight, shown);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (png.empty() || !file.write(png.data(), static_cast<std::streamsize>(png.size()))) {
    std::printf("  %-10s failed: cannot write %s\n", backEnd, path.c_str());
    return false;
  }
  std::printf("  %-10s %s\n", backEnd, path.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? std::string(argv[1]) + "/" : std::string();
  std::printf("Skin probe: looks drawn by the GDI+ renderer at two sizes and scales 1 and 2, %ld x %ld\n",
              static_cast<long>(Qv::Testing::SkinProbeWidth), static_cast<long>(Qv::Testing::SkinProbeHeight));
  const Qv::RCPtr<Qv::LFrameworkApp> app = new Qv::LFrameworkApp(Qv::GetFrameworkStringTable());
  bool ok = Probe("headless", folder);
  Platform::Win32::Testing::XvfbServer server;
  if (!server.Start() || !Platform::Win32::UseX11Windows(server.DisplayName())) {
    std::printf("  %-10s skipped: Xvfb is not installed or did not start\n", "x11");
    return ok ? 0 : 1;
  }
  ok = Probe("x11", folder) && ok;
  Platform::Win32::UseHeadlessWindows();
  return ok ? 0 : 1;
}
