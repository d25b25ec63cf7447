// A console reporter that closes the output with a ratio table: each run named ".../measured" over
// the run of the same name ending in "/baseline", by CPU time (steadier than wall time on a shared
// machine), medians when the program repeats.
#pragma once

#include "Benchmarks/MedianRuns.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

class RatioReporter : public MedianKeepingReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-48s %8s\n", "measured / baseline", "ratio");
    for (const auto& [name, run] : Runs().All()) {
      const std::string::size_type slash = name.find("/measured");
      if (slash == std::string::npos) continue;
      std::string baselineName = name;
      baselineName.replace(slash, 9, "/baseline");
      const MedianRuns::Run* baseline = Runs().Find(baselineName);
      if (baseline == nullptr || baseline->GetAdjustedCPUTime() <= 0) continue;
      std::string row = name;
      row.erase(slash, 9);
      std::printf("%-48s %8.3f\n", row.c_str(), run->GetAdjustedCPUTime() / baseline->GetAdjustedCPUTime());
    }
  }
};

// The main of a benchmark program whose cases are registered: runs them and prints the ratio table.
inline int RunWithRatioTable(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
