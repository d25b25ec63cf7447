// The render probe: draws the fixed test scene with the GDI+ renderer into a headless window and,
// when Xvfb is installed, into an X11 window on a private X server, and writes each window's
// pixels as a PNG file into the folder given (the current folder by default).
#include "Device/QvFramework/Renderer/Renderer.h"
#include "Device/QvFramework/Renderer/Testing/RenderProbeScene.h"
#include "Platform/Win32/Testing/XvfbServer.h"
#include "Platform/Win32/WindowBackEnd.h"

#include <cairo.h>

#include <cstdio>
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

// Draws the scene into a new window of the current back end and gives back what the window shows.
bool DrawScene(bool fromX, std::vector<uint32_t>& shown) {
  HWND window = CreateWindowExW(0, u"RenderProbe", u"Render probe", WS_VISIBLE, 0, 0, Qv::Testing::RenderProbeWidth,
                                Qv::Testing::RenderProbeHeight, nullptr, nullptr, nullptr, nullptr);
  if (window == nullptr) return false;
  Qv::Testing::DrawRenderProbeScene(Qv::LRenderer::Create(1, window), window);
  bool read = true;
  if (fromX) {
    read = Platform::Win32::ReadX11WindowPixels(window, shown);
  } else {
    const Platform::Win32::PixelStore& pixels = *Platform::Win32::WindowPixels(window);
    shown.clear();
    for (LONG y = 0; y < pixels.Height(); ++y) shown.insert(shown.end(), pixels.Row(y), pixels.Row(y) + pixels.Width());
  }
  DestroyWindow(window);
  return read;
}

bool Probe(const char* what, bool fromX, const std::string& path) {
  std::vector<uint32_t> shown;
  if (!DrawScene(fromX, shown) ||
      !WritePng(shown, Qv::Testing::RenderProbeWidth, Qv::Testing::RenderProbeHeight, path)) {
    std::printf("  %-10s failed\n", what);
    return false;
  }
  std::printf("  %-10s %s\n", what, path.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? std::string(argv[1]) + "/" : std::string();
  std::printf("Render probe: the test scene drawn by the GDI+ renderer (type 1), %ld x %ld\n",
              static_cast<long>(Qv::Testing::RenderProbeWidth), static_cast<long>(Qv::Testing::RenderProbeHeight));
  bool ok = Probe("headless", false, folder + "render-probe-gdiplus-headless.png");
  Platform::Win32::Testing::XvfbServer server;
  if (!server.Start() || !Platform::Win32::UseX11Windows(server.DisplayName())) {
    std::printf("  %-10s skipped: Xvfb is not installed or did not start\n", "X11");
    return ok ? 0 : 1;
  }
  ok = Probe("X11", true, folder + "render-probe-gdiplus-x11.png") && ok;
  Platform::Win32::UseHeadlessWindows();
  return ok ? 0 : 1;
}
