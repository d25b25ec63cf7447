// Loading the application descriptor embedded in the program, as the panel does at start-up: the
// JSON back end on the root "::" (resource lookup, parse, every registry and control tree built)
// next to nlohmann-json's parse alone of the same bytes. The program embeds the panel's own
// descriptor and pictures (Device/Panel/Panel/PanelResources.cmake). The table after the run gives
// the ratio.
#include "Device/QvFramework/ControlBase/Storage/JsonSkinStorageBackend.h"
#include "Device/QvFramework/Utilities/Storage/LoadFileOrResource.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

namespace {

void LoadDescriptor(benchmark::State& state) {
  for (auto _ : state) {
    Qv::JsonSkinStorageBackend backend;
    backend.SetRootFolder(u"::");
    Qv::RCPtr<Qv::LApplicationDescriptor> descriptor;
    if (backend.LoadApplicationDescriptor(descriptor, u"Application.dsc") != S_OK) {
      state.SkipWithError("the embedded descriptor does not load");
      break;
    }
    benchmark::DoNotOptimize(descriptor.Get());
  }
}

void ParseDescriptorBytes(benchmark::State& state) {
  const void* data = nullptr;
  ULONG size = 0;
  if (Qv::FindResourceData(u"APPLICATION_DSC", u"QvJSON", data, size) != S_OK) {
    state.SkipWithError("no embedded descriptor");
    return;
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (auto _ : state) {
    nlohmann::json document = nlohmann::json::parse(bytes, bytes + size);
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(state.iterations() * size);
}

BENCHMARK(LoadDescriptor)->Name("ApplicationDescriptor/measured");
BENCHMARK(ParseDescriptorBytes)->Name("ApplicationDescriptor/baseline");

}  // namespace

int main(int argc, char** argv) { return RunWithRatioTable(argc, argv); }
