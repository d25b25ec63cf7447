// A console reporter that closes the output with a ratio table: each run named ".../measured" over
// the run of the same name ending in "/baseline", by CPU time (steadier than wall time on a shared
// machine).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (!run.error_occurred && run.iterations > 0) m_times[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-48s %8s\n", "measured / baseline", "ratio");
    for (const auto& [name, time] : m_times) {
      const std::string::size_type slash = name.find("/measured");
      if (slash == std::string::npos) continue;
      std::string baselineName = name;
      baselineName.replace(slash, 9, "/baseline");
      const auto baseline = m_times.find(baselineName);
      if (baseline == m_times.end() || baseline->second <= 0) continue;
      std::string row = name;
      row.erase(slash, 9);
      std::printf("%-48s %8.3f\n", row.c_str(), time / baseline->second);
    }
  }

 private:
  std::map<std::string, double> m_times;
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
