// The skin probe: looks built in code (a frame cut from one picture sheet, tiled and centred parts,
// tinted and gradient parts, labels left, centred and right) drawn by the GDI+ renderer at two
// sizes and at scales 1 and 2, a control tree described in code shown by its root window at
// 324 x 200 and laid out again at 420 x 260, and the panel's shipped skin loaded from the
// program's resources with a plain control per class, into a headless window and, when Xvfb is
// installed, into an X11 window on a private X server; each window's pixels are written as a PNG
// file into the folder given, made when missing (the current folder by default).
#include "Demo/Programs/ProbeFolder.h"
#include "Device/Panel/Panel/Testing/ShippedSkinProbe.h"
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/Testing/ControlTreeProbe.h"
#include "Device/QvFramework/Controls/Containers/Testing/ScrollViewProbe.h"
#include "Device/QvFramework/ControlBase/Skin/Testing/SkinProbeScene.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Platform/GdiPlus/Testing/PngWriter.h"
#include "Platform/Win32/Windows/Testing/XvfbServer.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <stdexcept>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Writes the pixels (0x00RRGGBB) as an opaque PNG file; raises what failed.
void WritePng(const std::string& path, LONG width, LONG height, std::vector<uint32_t> shown) {
  for (uint32_t& pixel : shown) pixel |= 0xFF000000u;
  const std::string png = Platform::GdiPlus::Testing::EncodeArgb(width, height, shown);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (png.empty() || !file.write(png.data(), static_cast<std::streamsize>(png.size()))) {
    throw std::runtime_error("cannot write " + path);
  }
}

// Runs a probe, which answers the files it wrote; prints them, or why it failed.
bool Run(const char* backEnd, const std::function<std::string()>& probe) {
  try {
    std::printf("  %-10s %s\n", backEnd, probe().c_str());
    return true;
  } catch (const std::exception& error) {
    std::printf("  %-10s failed: %s\n", backEnd, error.what());
    return false;
  }
}

// One window's picture of the size, as draw reads it, written as <name>-<back end>.png.
std::string ProbePicture(const std::string& folder, const char* name, const char* backEnd, LONG width, LONG height,
                         bool (*draw)(std::vector<uint32_t>&)) {
  const std::string path = folder + name + "-" + backEnd + ".png";
  std::vector<uint32_t> shown;
  if (!draw(shown)) throw std::runtime_error("nothing to show, no window or no picture");
  WritePng(path, width, height, shown);
  return path;
}

constexpr LONG ResizedTreeWidth = 420;
constexpr LONG ResizedTreeHeight = 260;

// The control tree, and again after its window was resized.
std::string ProbeTree(const std::string& folder, const char* backEnd) {
  const std::string path = folder + "control-tree-" + backEnd + ".png";
  const std::string resizedPath = folder + "control-tree-" + backEnd + "-resized.png";
  std::vector<uint32_t> shown;
  std::vector<uint32_t> resized;
  if (!Qv::Testing::DrawControlTreeProbe(shown, ResizedTreeWidth, ResizedTreeHeight, &resized)) {
    throw std::runtime_error("no window or picture");
  }
  WritePng(path, Qv::Testing::ControlTreeProbeWidth, Qv::Testing::ControlTreeProbeHeight, shown);
  WritePng(resizedPath, ResizedTreeWidth, ResizedTreeHeight, resized);
  return path + " " + resizedPath;
}

// The scroll view at its first offset and after wheel turns over its rows.
std::string ProbeScrollView(const std::string& folder, const char* backEnd) {
  const std::string path = folder + "scroll-view-" + backEnd + ".png";
  const std::string scrolledPath = folder + "scroll-view-" + backEnd + "-scrolled.png";
  std::vector<uint32_t> shown;
  std::vector<uint32_t> scrolled;
  double offset = 0;
  if (!Qv::Testing::DrawScrollViewProbe(shown, scrolled, offset)) throw std::runtime_error("no window or picture");
  WritePng(path, Qv::Testing::ScrollViewProbeWidth, Qv::Testing::ScrollViewProbeHeight, shown);
  WritePng(scrolledPath, Qv::Testing::ScrollViewProbeWidth, Qv::Testing::ScrollViewProbeHeight, scrolled);
  return path + " " + scrolledPath + " (offset " + std::to_string(static_cast<long>(offset)) + ")";
}

// Every probe in the windows of the current back end: the looks' scene, the control tree, and the
// shipped skin's main control in a window of its size.
bool ProbeAll(const std::string& folder, const char* backEnd) {
  const bool looks = Run(backEnd, [&] {
    return ProbePicture(folder, "skin-probe", backEnd, Qv::Testing::SkinProbeWidth, Qv::Testing::SkinProbeHeight,
                        &Qv::Testing::DrawSkinProbe);
  });
  const bool tree = Run(backEnd, [&] { return ProbeTree(folder, backEnd); });
  const bool scrolling = Run(backEnd, [&] { return ProbeScrollView(folder, backEnd); });
  const bool shipped = Run(backEnd, [&] {
    return ProbePicture(folder, "shipped-skin", backEnd, Qv::Testing::ShippedSkinWidth,
                        Qv::Testing::ShippedSkinHeight, &Qv::Testing::DrawShippedSkin);
  });
  return looks && tree && scrolling && shipped;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  if (!Demo::MakeProbeFolder(argc, argv, folder)) return 1;
  std::printf("Skin probe: looks drawn by the GDI+ renderer at two sizes and scales 1 and 2, %ld x %ld\n",
              static_cast<long>(Qv::Testing::SkinProbeWidth), static_cast<long>(Qv::Testing::SkinProbeHeight));
  const Qv::RCPtr<Qv::LFrameworkApp> app = new Qv::LTestApplication();
  std::printf("Control tree: a root window of %ld x %ld, then resized to %ld x %ld and laid out again\n",
              static_cast<long>(Qv::Testing::ControlTreeProbeWidth), static_cast<long>(Qv::Testing::ControlTreeProbeHeight),
              static_cast<long>(ResizedTreeWidth), static_cast<long>(ResizedTreeHeight));
  std::printf("Scroll view: %ld rows in a window of %ld x %ld, then %ld wheel steps over them\n",
              static_cast<long>(Qv::Testing::ScrollViewProbeRows), static_cast<long>(Qv::Testing::ScrollViewProbeWidth),
              static_cast<long>(Qv::Testing::ScrollViewProbeHeight), static_cast<long>(Qv::Testing::ScrollViewProbeWheelSteps));
  std::printf("Shipped skin: the panel's application descriptor from the program's resources, %ld x %ld\n",
              static_cast<long>(Qv::Testing::ShippedSkinWidth), static_cast<long>(Qv::Testing::ShippedSkinHeight));
  bool ok = ProbeAll(folder, "headless");
  Platform::Win32::Testing::XvfbServer server;
  if (!server.Start() || !Platform::Win32::UseX11Windows(server.DisplayName())) {
    std::printf("  %-10s skipped: Xvfb is not installed or did not start\n", "x11");
    return ok ? 0 : 1;
  }
  ok = ProbeAll(folder, "x11") && ok;
  Platform::Win32::UseHeadlessWindows();
  return ok ? 0 : 1;
}
