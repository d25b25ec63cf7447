// Frames per second of the render probe's test scene drawn by the OpenGL renderer (type 0, headless
// on the software rasteriser) and the GDI+ renderer (type 1) into a headless window, in one run.
//
//   warm  one renderer draws frame after frame: its fonts, glyph atlases and caches are kept (the
//         scene's own bitmap, lists and offscreen context are new in every frame, as the scene makes
//         them)
//   cold  every frame is drawn by a new renderer, whose making is not timed: every glyph is
//         rasterised and uploaded, every font looked up afresh
//
// Wall-clock time: the GL rasteriser works on threads of its own. The closing lines give the OpenGL
// frame rate over the GDI+ one for each, and each renderer's cold frame time over its warm one;
// with repetitions, from the medians.
#include "Device/QvFramework/Renderer/Renderer.h"
#include "Device/QvFramework/Renderer/Testing/RenderProbeScene.h"
#include "Platform/Win32/Files/Paths.h"
#include "Platform/Win32/Windows/Windows.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

struct Case {
  const char* name;
  LONG type;
  bool warm;
};
constexpr Case Cases[] = {{"OpenGL/warm", 0, true}, {"GDI+/warm", 1, true}, {"OpenGL/cold", 0, false},
                          {"GDI+/cold", 1, false}};

HWND MakeWindow() {
  return CreateWindowExW(0, u"RendererBenchmark", u"benchmark", 0, 0, 0, Qv::Testing::RenderProbeWidth,
                         Qv::Testing::RenderProbeHeight, nullptr, nullptr, nullptr, nullptr);
}

void DrawScene(benchmark::State& state, const Case& c) {
  HWND window = MakeWindow();
  if (window == nullptr) {
    state.SkipWithError("no window");
    return;
  }
  Qv::RCPtr<Qv::LRenderer> renderer = Qv::LRenderer::Create(c.type, window);
  // One frame before timing: the fonts folder scan and the first uploads are start-up, not a frame.
  Qv::Testing::DrawRenderProbeScene(renderer, window);
  for (auto _ : state) {
    if (!c.warm) {
      state.PauseTiming();
      renderer = nullptr;
      renderer = Qv::LRenderer::Create(c.type, window);
      state.ResumeTiming();
    }
    Qv::Testing::DrawRenderProbeScene(renderer, window);
  }
  renderer = nullptr;
  DestroyWindow(window);
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Console output, then the OpenGL frame rate over the GDI+ one, warm and cold.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      const auto rate = run.counters.find("frames/s");
      // A median stands for its repetitions: keyed by the name they share.
      if (rate != run.counters.end()) framesPerSecond_[run.run_name.str()] = rate->second.value;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* caches : {"warm", "cold"}) {
      const auto gl = framesPerSecond_.find(std::string("OpenGL/") + caches + "/real_time");
      const auto gdi = framesPerSecond_.find(std::string("GDI+/") + caches + "/real_time");
      if (gl == framesPerSecond_.end() || gdi == framesPerSecond_.end()) continue;
      std::printf("%s caches: OpenGL %.1f frames/s, GDI+ %.1f frames/s, ratio OpenGL / GDI+ %.2f\n", caches,
                  gl->second, gdi->second, gl->second / gdi->second);
    }
    for (const char* renderer : {"OpenGL", "GDI+"}) {
      const auto warm = framesPerSecond_.find(std::string(renderer) + "/warm/real_time");
      const auto cold = framesPerSecond_.find(std::string(renderer) + "/cold/real_time");
      if (warm == framesPerSecond_.end() || cold == framesPerSecond_.end()) continue;
      std::printf("%s: cold frame %.2f ms, warm frame %.2f ms, ratio cold / warm %.2f\n", renderer,
                  1000.0 / cold->second, 1000.0 / warm->second, warm->second / cold->second);
    }
  }

 private:
  std::map<std::string, double> framesPerSecond_;
};

}  // namespace

int main(int argc, char** argv) {
  // A root of its own, whose fonts folder links the installed fonts.
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "kestrel-renderer-benchmark";
  std::filesystem::create_directories(root);
  Platform::Win32::SetFileSystemRoot(root.string());
  for (const Case& c : Cases) {
    benchmark::RegisterBenchmark(c.name, [&c](benchmark::State& state) { DrawScene(state, c); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::filesystem::remove_all(root);
  return 0;
}
