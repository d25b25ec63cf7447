// The cost of drawing and laying out control trees, each measured against its baseline in one run:
//   redraw      a 10 x 10 dirty rectangle of a 300-control tree (measured) against the whole window
//               (baseline), both through the GDI+ renderer into a headless root window of 640 x 480;
//   layout      1,000 siblings each placed after the previous one by name (measured) against 1,000
//               placed by the client (baseline), laid out again by a resize of their parent.
// Only the controls whose rectangle meets the dirty region draw, so the small redraw should cost a
// small fraction of the whole one; a sibling placed by name moves the siblings after it through the
// sibling walk, so its layout costs more than one placed by the client alone.
#include "Benchmarks/RatioReporter.h"
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/Testing/DescribedControls.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Device/QvFramework/Window/RootWindow.h"

#include <benchmark/benchmark.h>

namespace {

using Qv::Testing::AddDescribed;
using Qv::Testing::At;
using Qv::Testing::DescribeWithLooks;
using Qv::Testing::NumberedName;

constexpr LONG WindowWidth = 640;
constexpr LONG WindowHeight = 480;
// 300 controls: the top-level one, 19 panels of 15 buttons each, and 14 more in the last panel.
constexpr int Panels = 20;
constexpr int ButtonsPerPanel = 14;
constexpr int Siblings = 1000;

// A grid of panels of buttons filling the window.
Qv::RCPtr<Qv::LRootWindow> MakeTree() {
  const Qv::RCPtr<Qv::LRootWindow> window = Qv::LRootWindow::Create({0, 0, WindowWidth, WindowHeight}, u"Benchmark");
  const Qv::RCPtr<Qv::LControl> top(new Qv::LControl(nullptr, u"top"));
  window->SetRootControl(top);
  DescribeWithLooks(top, At(0, 0, WindowWidth, WindowHeight), {0xFFE0E0E0});
  for (int p = 0; p < Panels; ++p) {
    const Qv::RCPtr<Qv::LControl> panel =
        AddDescribed(top, NumberedName("panel", p), At((p % 5) * 128, (p / 5) * 120, 124, 116), 0xFF808080);
    const int buttons = p < Panels - 1 ? ButtonsPerPanel + 1 : ButtonsPerPanel;
    for (int b = 0; b < buttons; ++b) {
      AddDescribed(panel, NumberedName("button", b), At((b % 3) * 40 + 2, (b / 3) * 22 + 2, 38, 20), 0xFF2060A0);
    }
  }
  window->OnIdle(true);
  window->DrawDirtyRegion();
  return window;
}

void Redraw(benchmark::State& state, const Qv::RectT<double>& dirty) {
  const Qv::LTestApplication app;
  const Qv::RCPtr<Qv::LRootWindow> window = MakeTree();
  for (auto _ : state) {
    window->InvalidateRect(dirty);
    benchmark::DoNotOptimize(window->DrawDirtyRegion());
  }
  window->SetRootControl(nullptr);
}

void RedrawSmall(benchmark::State& state) { Redraw(state, {300, 200, 10, 10}); }
void RedrawWhole(benchmark::State& state) { Redraw(state, {0, 0, WindowWidth, WindowHeight}); }

// Siblings 4 wide and as tall as the parent; byName: each after the previous one.
void LayOut(benchmark::State& state, bool byName) {
  const Qv::LTestApplication app;
  const Qv::RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr));
  const Qv::RCPtr<Qv::LControl> top(new Qv::LControl(nullptr, u"top"));
  window->SetRootControl(top);
  DescribeWithLooks(top, At(0, 0, 4000, 100), {});
  for (int index = 0; index < Siblings; ++index) {
    const Qv::StringT<WCHAR, char> previous = NumberedName("sibling", index - 1);
    AddDescribed(top, NumberedName("sibling", index),
        [&](Qv::LLayoutDescriptor& l) {
          At(byName ? 0 : index * 4.0, 0, 4, 0)(l);
          l.YSize.Kind = Qv::LayoutSize::Client;
          l.YSize.RelativeOffset = 1;
          if (!byName || index == 0) return;
          l.XPosition.ReferenceKind = Qv::LayoutPosition::Named;
          l.XPosition.ReferenceName = previous;
          l.XPosition.RelativeOffset = 1;
        },
        0xFF000000);
  }
  double height = 100;
  for (auto _ : state) {
    // Each resize moves every sibling by a pixel: a new height for all, and by name a new place.
    height = height == 100 ? 101 : 100;
    top->SetBounds({byName ? height - 100 : 0, 0}, {4000, height});
  }
  window->SetRootControl(nullptr);
}

void LayOutByName(benchmark::State& state) { LayOut(state, true); }
void LayOutByClient(benchmark::State& state) { LayOut(state, false); }

}  // namespace

BENCHMARK(RedrawSmall)->Name("redraw/measured")->Unit(benchmark::kMicrosecond);
BENCHMARK(RedrawWhole)->Name("redraw/baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK(LayOutByName)->Name("layout/measured")->Unit(benchmark::kMicrosecond);
BENCHMARK(LayOutByClient)->Name("layout/baseline")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) { return RunWithRatioTable(argc, argv); }
