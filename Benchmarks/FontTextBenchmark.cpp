// The cost of laying out a paragraph against that of measuring it, in one run, through the GDI+
// renderer with DejaVu Sans 9 as the application's measurement renderer:
//   paragraph  LFontText::BuildLines of a 2,000-character paragraph wrapped at 100 pixels (measured)
//              against one MeasureText of the same text (baseline);
//   megabyte   BuildLines of a pasted paragraph of 1,048,576 characters wrapped at 100 pixels, on
//              its own: it should take well under a second.
//
// The wrap search gallops from the previous line's length and bisects, so a line costs a few
// measurements of its own size; the closing table gives the medians' ratio.
#include "Benchmarks/RatioReporter.h"
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/Controls/Text/FontText.h"
#include "Device/QvFramework/Renderer/Gdi/GDIRenderer.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Platform/Win32/Files/Paths.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

constexpr ULONG ParagraphLength = 2000;
constexpr ULONG MegabyteLength = 1048576;
constexpr LONG WrapWidth = 100;

// Words of two to nine letters, one space apart, cut to the length.
Qv::StringT<WCHAR, char> Paragraph(ULONG length) {
  std::u16string text;
  unsigned state = 12345;
  while (text.size() < length) {
    state = state * 1103515245u + 12345u;
    const unsigned letters = 2 + (state >> 16) % 8;
    for (unsigned i = 0; i < letters; ++i) text += static_cast<char16_t>(u'a' + (state >> (i + 8)) % 26);
    text += u' ';
  }
  text.resize(length);
  return text.c_str();
}

struct Fixture {
  Qv::LTestApplication app;
  Qv::RCPtr<Qv::LGDIRenderer> renderer{new Qv::LGDIRenderer()};
  Qv::ConstRCPtr<Qv::LFont> font = Qv::LFont::FindOrCreate(u"DejaVu Sans", 9.0f, 0);
  Qv::StringT<WCHAR, char> paragraph = Paragraph(ParagraphLength);
  Qv::StringT<WCHAR, char> megabyte = Paragraph(MegabyteLength);

  Fixture() { app.SetMeasurementRenderer(Qv::RCPtr<Qv::LMeasurementRenderer>(renderer.Get())); }
};

Fixture* fixture = nullptr;

void BuildLines(benchmark::State& state, const Qv::StringT<WCHAR, char>& source) {
  Qv::LFontText text(source, fixture->font, 0xFF000000);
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

void BuildParagraphLines(benchmark::State& state) { BuildLines(state, fixture->paragraph); }
void BuildMegabyteLines(benchmark::State& state) { BuildLines(state, fixture->megabyte); }

void MeasureText(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(fixture->renderer->MeasureText(fixture->paragraph, fixture->font, 0, ParagraphLength));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A root of its own, whose fonts folder links the installed fonts.
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "kestrel-font-text-benchmark";
  std::filesystem::create_directories(root);
  Platform::Win32::SetFileSystemRoot(root.string());
  int result = 0;
  {
    Fixture made;
    fixture = &made;
    benchmark::RegisterBenchmark("paragraph/measured", BuildParagraphLines)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("paragraph/baseline", MeasureText)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("megabyte", BuildMegabyteLines)->Unit(benchmark::kMillisecond);
    result = RunWithRatioTable(argc, argv);
    fixture = nullptr;
  }
  std::filesystem::remove_all(root);
  return result;
}
