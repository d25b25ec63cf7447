// What the ring's size costs a refresh of the FIFO text panel: one line appended and the rows
// refilled with 100,000 lines in the ring (measured) against 100 lines (baseline), in one run. The
// panel fills only its pooled rows, one text box per visible row, so the ratio should stay near 1.
#include "Benchmarks/RatioReporter.h"
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/Controls/Buttons/Testing/BuiltControls.h"
#include "Device/QvFramework/Controls/Text/FiFoTextPanel.h"
#include "Device/QvFramework/Controls/Text/TextBox.h"

#include <benchmark/benchmark.h>

namespace {

using String = Qv::StringT<WCHAR, char>;
using Qv::Testing::Build;

void RefreshWithLines(benchmark::State& state, LONG lines) {
  Qv::LTestApplication app;
  Qv::Testing::ControlWindow window;
  const auto panel = Build<Qv::LFiFoTextPanel>(window.top, u"log", {Qv::Testing::At(10, 10, 200, 120), {0xFF202020}, {}, {}, {}});
  Build<Qv::LTextBox>(panel, u"TextBox0000", {Qv::Testing::At(0, 108, 200, 12), {0xFF303030}, {}, {}, Qv::Testing::WholeLookText()})
      ->Finish();
  panel->Finish();
  panel->OnIdle();
  panel->SetCapacity(lines + 1);
  for (LONG line = 0; line < lines; ++line) panel->AppendText(String::Format(u"line %d", line));
  LONG next = lines;
  for (auto _ : state) {
    panel->AppendText(String::Format(u"line %d", next++));
    panel->RefreshRows();
    benchmark::DoNotOptimize(panel->GetRows().GetAt(0)->GetText().GetCString());
  }
  panel->Destroy();
}

void RefreshLargeRing(benchmark::State& state) { RefreshWithLines(state, 100000); }
void RefreshSmallRing(benchmark::State& state) { RefreshWithLines(state, 100); }

}  // namespace

BENCHMARK(RefreshLargeRing)->Name("fifo_refresh_100k_lines/measured")->Unit(benchmark::kMicrosecond);
BENCHMARK(RefreshSmallRing)->Name("fifo_refresh_100k_lines/baseline")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) { return RunWithRatioTable(argc, argv); }
