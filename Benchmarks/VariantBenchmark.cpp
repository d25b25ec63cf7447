// Copies and comparisons of the values Panel passes around: a batch of 12 parameter value records
// and an array of 1000 elements, held as VariantFast (shared contents), as VariantBase (one block
// of element records) and, as the baseline, as the same data in a std::variant tree shared through
// std::shared_ptr<const ...>. Each is run on one and on two threads at once. A walk over every
// element of the 1000-element array shows what reading a VariantBase array one element at a time
// costs (each element is found by walking the records before it).
//
// After the runs, each result is printed as a ratio to the baseline's time for the same operation,
// data and thread count.
#include "Device/QvFramework/Utilities/Storage/ParamLists.h"
#include "Device/QvFramework/Utilities/Storage/VariantBase.h"
#include "Device/QvFramework/Utilities/Storage/VariantFast.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace {

// The baseline: the same data as a plain tree.
struct Plain {
  std::variant<std::monostate, bool, int32_t, double, std::string, std::vector<Plain>> value;
};
bool operator<(const Plain& a, const Plain& b) { return a.value < b.value; }
bool operator==(const Plain& a, const Plain& b) { return a.value == b.value; }
using SharedPlain = std::shared_ptr<const Plain>;

// One element of either data set, by index: int32, double, text or bool.
Plain PlainElement(int i) {
  switch (i % 4) {
    case 0:
      return Plain{int32_t{i}};
    case 1:
      return Plain{i * 0.5};
    case 2:
      return Plain{"value " + std::to_string(i)};
    default:
      return Plain{i % 8 == 3};
  }
}

template <class V>
V VariantOf(const Plain& plain) {
  V variant;
  if (const auto* b = std::get_if<bool>(&plain.value)) variant.Set(*b);
  if (const auto* n = std::get_if<int32_t>(&plain.value)) variant.Set(static_cast<LONG>(*n));
  if (const auto* d = std::get_if<double>(&plain.value)) variant.Set(*d);
  if (const auto* s = std::get_if<std::string>(&plain.value)) variant.Set(s->c_str());
  if (const auto* items = std::get_if<std::vector<Plain>>(&plain.value)) {
    std::vector<V> elements;
    for (const Plain& item : *items) elements.push_back(VariantOf<V>(item));
    variant.SetArray(elements.data(), static_cast<ULONG>(elements.size()));
  }
  return variant;
}

// 12 value records [value, id, descriptor], as the device reports its parameters.
Plain MakeBatch() {
  std::vector<Plain> records;
  for (int id = 0; id < 12; ++id) {
    records.push_back(Plain{std::vector<Plain>{PlainElement(id), Plain{int32_t{id}}, Plain{"parameter " + std::to_string(id)}}});
  }
  return Plain{std::move(records)};
}

Plain MakeArray() {
  std::vector<Plain> items;
  for (int i = 0; i < 1000; ++i) items.push_back(PlainElement(i));
  return Plain{std::move(items)};
}

struct DataSet {
  SharedPlain plain;
  SharedPlain plainAlike;
  Qv::VariantFast fast;
  Qv::VariantFast fastAlike;
  Qv::VariantBase base;
  Qv::VariantBase baseAlike;
};

// Each value and a separately built equal one, so comparisons walk the whole data.
const DataSet& Data(bool batch) {
  static const auto make = [](const Plain& plain) {
    return DataSet{std::make_shared<const Plain>(plain), std::make_shared<const Plain>(plain),
                   VariantOf<Qv::VariantFast>(plain), VariantOf<Qv::VariantFast>(plain),
                   VariantOf<Qv::VariantBase>(plain), VariantOf<Qv::VariantBase>(plain)};
  };
  static const DataSet batchData = make(MakeBatch());
  static const DataSet arrayData = make(MakeArray());
  return batch ? batchData : arrayData;
}

void CopyFast(benchmark::State& state, bool batch) {
  const Qv::VariantFast& source = Data(batch).fast;
  for (auto _ : state) {
    Qv::ParamValuesEx copy(source);
    benchmark::DoNotOptimize(copy.GetContents());
  }
}

void CopyBase(benchmark::State& state, bool batch) {
  const Qv::VariantBase& source = Data(batch).base;
  for (auto _ : state) {
    Qv::VariantBase copy(source);
    benchmark::DoNotOptimize(copy.GetType());
  }
}

void CopyPlain(benchmark::State& state, bool batch) {
  const SharedPlain& source = Data(batch).plain;
  for (auto _ : state) {
    SharedPlain copy(source);
    benchmark::DoNotOptimize(copy.get());
  }
}

void CompareFast(benchmark::State& state, bool batch) {
  const DataSet& data = Data(batch);
  for (auto _ : state) benchmark::DoNotOptimize(data.fast.Compare(data.fastAlike));
}

void CompareBase(benchmark::State& state, bool batch) {
  const DataSet& data = Data(batch);
  for (auto _ : state) benchmark::DoNotOptimize(data.base.Compare(data.baseAlike));
}

void ComparePlain(benchmark::State& state, bool batch) {
  const DataSet& data = Data(batch);
  for (auto _ : state) {
    const int result = *data.plain < *data.plainAlike ? -1 : (*data.plainAlike < *data.plain ? 1 : 0);
    benchmark::DoNotOptimize(result);
  }
}

void WalkFast(benchmark::State& state, bool) {
  const Qv::VariantFast& array = Data(false).fast;
  Qv::VariantFast element;
  for (auto _ : state) {
    LONG sum = 0;
    for (ULONG i = 0; i < array.GetArrayCount(); ++i) {
      array.GetArrayElement(i, element);
      sum += element.GetInt32();
    }
    benchmark::DoNotOptimize(sum);
  }
}

void WalkBase(benchmark::State& state, bool) {
  const Qv::VariantBase& array = Data(false).base;
  Qv::VariantBase element;
  for (auto _ : state) {
    LONG sum = 0;
    const ULONG count = array.GetArrayCount();
    for (ULONG i = 0; i < count; ++i) {
      array.GetArrayElement(i, element);
      sum += element.GetInt32();
    }
    benchmark::DoNotOptimize(sum);
  }
}

void WalkPlain(benchmark::State& state, bool) {
  const auto& items = std::get<std::vector<Plain>>(Data(false).plain->value);
  for (auto _ : state) {
    LONG sum = 0;
    for (const Plain& item : items) {
      if (const auto* n = std::get_if<int32_t>(&item.value)) sum += *n;
    }
    benchmark::DoNotOptimize(sum);
  }
}

using Body = void (*)(benchmark::State&, bool);

struct Operation {
  const char* name;
  Body fast;
  Body base;
  Body plain;
  bool batchToo;
};

constexpr Operation Operations[] = {
    {"Copy", CopyFast, CopyBase, CopyPlain, true},
    {"Compare", CompareFast, CompareBase, ComparePlain, true},
    {"Walk", WalkFast, WalkBase, WalkPlain, false},
};

// Keeps each run's time per iteration by name, beside the usual console output.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  for (const Operation& operation : Operations) {
    for (const bool batch : {true, false}) {
      if (batch && !operation.batchToo) continue;
      const std::string data = batch ? "/Batch12" : "/Array1000";
      const std::pair<const char*, Body> kinds[] = {
          {"/VariantFast", operation.fast}, {"/VariantBase", operation.base}, {"/Plain", operation.plain}};
      for (const auto& [kind, body] : kinds) {
        const std::string name = std::string(operation.name) + data + kind;
        benchmark::RegisterBenchmark(name.c_str(),
                                     [body, batch](benchmark::State& state) { body(state, batch); })
            ->Threads(1)
            ->Threads(2);
      }
    }
  }
  Data(true);
  Data(false);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nTime per operation as a ratio to the std::variant baseline (same data, same threads):\n");
  for (const auto& [name, time] : reporter.times) {
    const auto kind = name.find("/Plain");
    if (kind != std::string::npos) continue;
    for (const char* tag : {"/VariantFast", "/VariantBase"}) {
      const auto at = name.find(tag);
      if (at == std::string::npos) continue;
      const std::string baseline = name.substr(0, at) + "/Plain" + name.substr(at + std::string(tag).size());
      const auto found = reporter.times.find(baseline);
      if (found != reporter.times.end() && found->second > 0) {
        std::printf("  %-48s %10.2f\n", name.c_str(), time / found->second);
      }
    }
  }
  benchmark::Shutdown();
  return 0;
}
