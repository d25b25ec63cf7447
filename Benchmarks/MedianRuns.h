// The run a ratio table reads for each benchmark: the median over --benchmark_repetitions when the
// program repeats (a shared machine makes single runs wander), otherwise the benchmark's only run;
// and the console reporter that keeps them for the table it prints after the runs.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class MedianRuns {
 public:
  using Run = benchmark::BenchmarkReporter::Run;

  // Keeps each benchmark's median aggregate, or its run while no median came.
  void Add(const std::vector<Run>& runs) {
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      if (run.run_type == Run::RT_Iteration && run.iterations == 0) continue;
      const std::string name = run.run_name.str();
      Kept& kept = m_runs[name];
      if (kept.median && !median) continue;
      kept = {run, median};
    }
  }

  // Null when the benchmark did not run (filtered out, or failed).
  const Run* Find(const std::string& name) const {
    const auto found = m_runs.find(name);
    return found == m_runs.end() ? nullptr : &found->second.run;
  }

  // A counter of the benchmark's run; 0 when the benchmark or the counter is missing.
  double Counter(const std::string& name, const std::string& counter) const {
    const Run* run = Find(name);
    if (run == nullptr) return 0;
    const auto found = run->counters.find(counter);
    return found == run->counters.end() ? 0 : found->second.value;
  }

  // Every benchmark kept, by name.
  std::vector<std::pair<std::string, const Run*>> All() const {
    std::vector<std::pair<std::string, const Run*>> all;
    for (const auto& [name, kept] : m_runs) all.emplace_back(name, &kept.run);
    return all;
  }

 private:
  struct Kept {
    Run run;
    bool median = false;
  };
  std::map<std::string, Kept> m_runs;
};

// The console output, with every benchmark's median (or only) run kept for Finalize's table.
class MedianKeepingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    m_runs.Add(runs);
  }

 protected:
  const MedianRuns& Runs() const { return m_runs; }

 private:
  MedianRuns m_runs;
};
