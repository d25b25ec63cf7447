// Writes a PNG picture of a program's window on an X display, for the demo:
//   WindowScreenshot <display> <window class> <output.png> [seconds to wait, default 10]
// It waits for a mapped top-level window of the class, then takes it as the server holds it.
// Exit code 0 with the file written, 1 when no such window came in time or the file could not be
// written, 2 for wrong arguments or a display that does not open.
#include "Demo/Programs/Screenshot/WindowCapture.h"
#include "Platform/GdiPlus/Testing/PngWriter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: %s display class output.png [seconds]\n", argv[0]);
    return 2;
  }
  const int seconds = argc == 5 ? std::atoi(argv[4]) : 10;
  Display* display = XOpenDisplay(argv[1]);
  if (display == nullptr) {
    std::fprintf(stderr, "cannot open display %s\n", argv[1]);
    return 2;
  }
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::optional<Demo::WindowPicture> picture;
  while (!picture) {
    if (const ::Window window = Demo::FindWindowByClass(display, argv[2]); window != 0) {
      picture = Demo::CaptureWindow(display, window);
    }
    if (picture || std::chrono::steady_clock::now() > giveUp) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  XCloseDisplay(display);
  if (!picture) {
    std::fprintf(stderr, "no window of class %s within %d s\n", argv[2], seconds);
    return 1;
  }
  const std::string png = Platform::GdiPlus::Testing::EncodeArgb(picture->width, picture->height, picture->pixels);
  std::ofstream file(argv[3], std::ios::binary);
  file.write(png.data(), static_cast<std::streamsize>(png.size()));
  if (png.empty() || !file.good()) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  std::printf("%s: %ux%u\n", argv[3], picture->width, picture->height);
  return 0;
}
