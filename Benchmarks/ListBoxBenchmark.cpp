// The cost of a list box holding many items, measured against a plain vector of the same strings
// in one run: 100,000 text items filled with SetItemTexts, sorted and scrolled through row by row
// (measured) against the strings filled into a vector and sorted with the same case-blind
// comparison (baseline). The list binds only its visible rows, so what it adds over the vector is
// one record and one text object per item and a few rows rebound per scroll step.
#include "Benchmarks/RatioReporter.h"
#include "Device/QvFramework/Controls/Lists/Testing/BuiltLists.h"
#include "Platform/Base/WideString.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

using String = Qv::StringT<WCHAR, char>;

constexpr int Items = 100000;

// The same pseudo-random texts for both, mixed case.
Qv::StringArrayT<WCHAR, char> MakeTexts() {
  Qv::StringArrayT<WCHAR, char> texts;
  ULONG seed = 12345;
  for (int index = 0; index < Items; ++index) {
    seed = seed * 1103515245u + 12345u;
    texts.AddItem(String::Format(u"%c%c item %lu", u'A' + (seed >> 16) % 26, u'a' + (seed >> 8) % 26,
                                 static_cast<unsigned long>(seed % 100000)));
  }
  return texts;
}

void FillSortScrollList(benchmark::State& state) {
  const Qv::StringArrayT<WCHAR, char> texts = MakeTexts();
  for (auto _ : state) {
    Qv::Testing::ListWindow windows;
    Qv::Testing::ListRecipe recipe;
    recipe.height = 300;
    const Qv::RCPtr<Qv::LListBox> list = windows.Make(recipe);
    list->SetItemTexts(texts);
    list->Sort();
    for (LONG top = 0; top < Items; ++top) list->SetScrollOffset({0, static_cast<double>(top) * list->GetRowHeight()});
    benchmark::DoNotOptimize(list->GetTopItem());
    list->Destroy();
  }
}

void FillSortVector(benchmark::State& state) {
  const Qv::StringArrayT<WCHAR, char> texts = MakeTexts();
  for (auto _ : state) {
    std::vector<String> strings;
    for (ULONG index = 0; index < texts.GetCount(); ++index) strings.push_back(texts.GetAt(index));
    std::sort(strings.begin(), strings.end(),
              [](const String& left, const String& right) { return _wcsicmp(left.GetCString(), right.GetCString()) < 0; });
    benchmark::DoNotOptimize(strings.data());
  }
}

}  // namespace

BENCHMARK(FillSortScrollList)->Name("list_100k/measured")->Unit(benchmark::kMillisecond);
BENCHMARK(FillSortVector)->Name("list_100k/baseline")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return RunWithRatioTable(argc, argv); }
