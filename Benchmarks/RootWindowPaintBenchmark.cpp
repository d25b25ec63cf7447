// The cost of a window's paint message, through the OS window and its root window, on the GDI+
// renderer into a headless window of 324 x 200 holding 101 controls:
//   paint   a 10 x 10 invalid rectangle (measured) against the whole window (baseline).
// The paint draws only the dirty region, clipped to its bounding box, so the small paint should
// cost a small fraction of the whole one.
#include "Benchmarks/RatioReporter.h"
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/Testing/DescribedControls.h"
#include "Device/QvFramework/Window/OSWindow.h"
#include "Platform/Win32/Windows/Painting.h"

#include <benchmark/benchmark.h>

namespace {

using Qv::Testing::AddDescribed;
using Qv::Testing::At;
using Qv::Testing::DescribeWithLooks;
using Qv::Testing::FillClient;
using Qv::Testing::NumberedName;

constexpr LONG WindowWidth = 324;
constexpr LONG WindowHeight = 200;
// The top-level control and 10 panels of 9 buttons each.
constexpr int Panels = 10;
constexpr int ButtonsPerPanel = 9;

void FillTree(Qv::LRootWindow& root) {
  const Qv::RCPtr<Qv::LControl> top(new Qv::LControl(nullptr, u"top"));
  root.SetRootControl(top);
  DescribeWithLooks(top, FillClient(), {0xFFE0E0E0});
  for (int p = 0; p < Panels; ++p) {
    const Qv::RCPtr<Qv::LControl> panel =
        AddDescribed(top, NumberedName("panel", p), At((p % 5) * 64 + 2, (p / 5) * 98 + 2, 62, 96), 0xFF808080);
    for (int b = 0; b < ButtonsPerPanel; ++b) {
      AddDescribed(panel, NumberedName("button", b), At((b % 3) * 20 + 1, (b / 3) * 30 + 2, 19, 28), 0xFF2060A0);
    }
  }
}

void Paint(benchmark::State& state, bool whole) {
  const Qv::RCPtr<Qv::LTestApplication> app(new Qv::LTestApplication);
  auto* window = new Qv::OSWindow;
  if (!window->CreateEx(0, nullptr, u"Paint benchmark", WS_VISIBLE, 0, 0, WindowWidth, WindowHeight, nullptr,
                        nullptr)) {
    state.SkipWithError("no window");
    return;
  }
  const HWND handle = window->GetSafeHwnd();
  window->AttachRootWindow(Qv::LRenderer::Create(1, handle));
  const Qv::RCPtr<Qv::LRootWindow> root = window->GetRootWindow();
  FillTree(*root);
  root->OnIdle(true);
  UpdateWindow(handle);
  LONG step = 0;
  for (auto _ : state) {
    if (whole) {
      root->InvalidateAll();
    } else {
      // A different spot each time, over panels and buttons alike.
      step = (step + 37) % (WindowWidth - 10);
      root->InvalidateRect(step, (step * 7) % (WindowHeight - 10), 10, 10);
    }
    UpdateWindow(handle);
  }
  root->SetRootControl(nullptr);
  // Deletes the OS window too.
  ::DestroyWindow(handle);
}

void PaintSmall(benchmark::State& state) { Paint(state, false); }
void PaintWhole(benchmark::State& state) { Paint(state, true); }

}  // namespace

BENCHMARK(PaintSmall)->Name("paint/measured")->Unit(benchmark::kMicrosecond);
BENCHMARK(PaintWhole)->Name("paint/baseline")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) { return RunWithRatioTable(argc, argv); }
