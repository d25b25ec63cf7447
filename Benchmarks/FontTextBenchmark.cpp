// The cost of laying out a paragraph against that of measuring it: LFontText::BuildLines of a
// 2,000-character paragraph wrapped at 100 pixels, and one MeasureText of the same text, in one run,
// both through the GDI+ renderer with DejaVu Sans 9 as the application's measurement renderer.
//
// The wrap search measures every prefix of a line until one no longer fits, so the layout costs
// some thousands of measurements; the closing line gives the ratio of the two times.
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/Controls/Text/FontText.h"
#include "Device/QvFramework/Renderer/Gdi/GDIRenderer.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Platform/Win32/Files/Paths.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr ULONG ParagraphLength = 2000;
constexpr LONG WrapWidth = 100;

// Words of two to nine letters, one space apart, cut to the length.
Qv::StringT<WCHAR, char> Paragraph() {
  std::u16string text;
  unsigned state = 12345;
  while (text.size() < ParagraphLength) {
    state = state * 1103515245u + 12345u;
    const unsigned letters = 2 + (state >> 16) % 8;
    for (unsigned i = 0; i < letters; ++i) text += static_cast<char16_t>(u'a' + (state >> (i + 8)) % 26);
    text += u' ';
  }
  text.resize(ParagraphLength);
  return text.c_str();
}

struct Fixture {
  Qv::LTestApplication app;
  Qv::RCPtr<Qv::LGDIRenderer> renderer{new Qv::LGDIRenderer()};
  Qv::ConstRCPtr<Qv::LFont> font = Qv::LFont::FindOrCreate(u"DejaVu Sans", 9.0f, 0);
  Qv::StringT<WCHAR, char> paragraph = Paragraph();

  Fixture() { app.SetMeasurementRenderer(Qv::RCPtr<Qv::LMeasurementRenderer>(renderer.Get())); }
};

Fixture* fixture = nullptr;

void BuildLines(benchmark::State& state) {
  Qv::LFontText text(fixture->paragraph, fixture->font, 0xFF000000);
  text.SetLayoutSize(WrapWidth, 10000);
  LONG lines = 0;
  for (auto _ : state) {
    // Switching the wrap off and on empties the lines without measuring anything.
    text.SetWrap(false);
    text.SetWrap(true);
    lines = text.BuildLines();
    benchmark::DoNotOptimize(lines);
  }
  state.counters["lines"] = static_cast<double>(lines);
}

void MeasureText(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(fixture->renderer->MeasureText(fixture->paragraph, fixture->font, 0, ParagraphLength));
  }
}

// Console output, then the layout's time over the measurement's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (!run.error_occurred && run.iterations > 0) times_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto build = times_.find("BuildLines");
    const auto measure = times_.find("MeasureText");
    if (build == times_.end() || measure == times_.end()) return;
    std::printf("BuildLines of %u characters at %d px: %.0f us; one MeasureText: %.1f us; ratio %.0f\n",
                ParagraphLength, WrapWidth, build->second, measure->second, build->second / measure->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // A root of its own, whose fonts folder links the installed fonts.
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "kestrel-font-text-benchmark";
  std::filesystem::create_directories(root);
  Platform::Win32::SetFileSystemRoot(root.string());
  {
    Fixture made;
    fixture = &made;
    benchmark::RegisterBenchmark("BuildLines", BuildLines)->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark("MeasureText", MeasureText)->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    fixture = nullptr;
  }
  std::filesystem::remove_all(root);
  return 0;
}
