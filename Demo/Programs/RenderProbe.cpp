// The render probe: draws the fixed test scene with the OpenGL renderer (type 0) and the GDI+
// renderer (type 1) into a headless window and, when Xvfb is installed, into an X11 window on a
// private X server, and writes each window's pixels as a PNG file into the folder given, made when
// missing (the current folder by default), with the two renderers' pictures compared region by region.
#include "Demo/Programs/ProbeFolder.h"
#include "Device/QvFramework/Renderer/Renderer.h"
#include "Device/QvFramework/Renderer/Testing/RenderProbeScene.h"
#include "Platform/Win32/Windows/Testing/X11MessageBoxAnswerer.h"
#include "Platform/Win32/Windows/Testing/XvfbServer.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <cairo.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

bool WritePng(const std::vector<uint32_t>& pixels, LONG width, LONG height, const std::string& path) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (LONG y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (LONG x = 0; x < width; ++x) row[x] = pixels[static_cast<size_t>(y) * width + x];
  }
  cairo_surface_mark_dirty(surface);
  const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written;
}

struct Renderer {
  LONG type;
  const char* name;
};
constexpr Renderer Renderers[] = {{1, "gdiplus"}, {0, "opengl"}};

// Draws the scene with the renderer and writes what the window shows.
bool Probe(const Renderer& renderer, const char* backEnd, const std::string& folder, std::vector<uint32_t>& shown) {
  const std::string what = std::string(renderer.name) + " " + backEnd;
  const std::string path = folder + "render-probe-" + renderer.name + "-" + backEnd + ".png";
  try {
    if (!Qv::Testing::DrawRenderProbe(renderer.type, shown)) {
      std::printf("  %-18s failed: no window or picture\n", what.c_str());
      return false;
    }
  } catch (const std::exception& error) {
    std::printf("  %-18s failed: %s\n", what.c_str(), error.what());
    return false;
  }
  if (!WritePng(shown, Qv::Testing::RenderProbeWidth, Qv::Testing::RenderProbeHeight, path)) {
    std::printf("  %-18s failed: cannot write %s\n", what.c_str(), path.c_str());
    return false;
  }
  std::printf("  %-18s %s\n", what.c_str(), path.c_str());
  return true;
}

bool ProbeBoth(const char* backEnd, const std::string& folder) {
  std::vector<uint32_t> pictures[2];
  bool ok = true;
  for (int i = 0; i < 2; ++i) ok = Probe(Renderers[i], backEnd, folder, pictures[i]) && ok;
  if (!ok) return false;
  std::printf("  %-18s region by region: mean difference, pixels inked by GDI+ and by OpenGL\n", backEnd);
  for (const Qv::Testing::RenderProbeRegion& region : Qv::Testing::GetRenderProbeRegions()) {
    const Qv::Testing::RegionComparison c = Qv::Testing::CompareRegion(pictures[0], pictures[1], region.area);
    std::printf("    %-24s %6.2f %6ld %6ld\n", region.what, c.difference, static_cast<long>(c.inkA),
                static_cast<long>(c.inkB));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  if (!Demo::MakeProbeFolder(argc, argv, folder)) return 1;
  std::printf("Render probe: the test scene drawn by the GDI+ (type 1) and OpenGL (type 0) renderers, %ld x %ld\n",
              static_cast<long>(Qv::Testing::RenderProbeWidth), static_cast<long>(Qv::Testing::RenderProbeHeight));
  bool ok = ProbeBoth("headless", folder);
  Platform::Win32::Testing::XvfbServer server;
  if (!server.Start() || !Platform::Win32::UseX11Windows(server.DisplayName())) {
    std::printf("  %-18s skipped: Xvfb is not installed or did not start\n", "X11");
    return ok ? 0 : 1;
  }
  {
    // A renderer that fails shows an error box, which nobody would answer on this server.
    const Platform::Win32::Testing::X11MessageBoxAnswerer answerer(server.DisplayName());
    ok = ProbeBoth("x11", folder) && ok;
  }
  Platform::Win32::UseHeadlessWindows();
  return ok ? 0 : 1;
}
