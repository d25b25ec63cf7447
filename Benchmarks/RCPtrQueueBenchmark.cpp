// A burst of 100,000 counted references pushed through a framework queue that starts empty, as
// the notification and parameter queues see it when their consumer falls behind, against a plain
// std::deque of the same holders. The queue keeps its contract of growing its ring one slot per
// arrival at a full ring, so this shows that the burst stays linear. The queue is measured without
// a lock and with the FastMutex its owners give it (two exchanges per call); the deque has none.
#include "Device/QvFramework/Utilities/Storage/RCPtrQueue.h"
#include "Device/QvFramework/Utilities/Threading/FastMutex.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <vector>

namespace {

constexpr int BurstItems = 100'000;

class Posted : public Qv::LRefCountedObject {};

const std::vector<Qv::RCPtr<Posted>>& Burst() {
  static const std::vector<Qv::RCPtr<Posted>> items = [] {
    std::vector<Qv::RCPtr<Posted>> made;
    for (int i = 0; i < BurstItems; ++i) made.emplace_back(new Posted);
    return made;
  }();
  return items;
}

void PushIntoQueue(benchmark::State& state) {
  const auto& items = Burst();
  Qv::FastMutex lock;
  Qv::FastMutex* const guard = state.range(0) != 0 ? &lock : nullptr;
  for (auto _ : state) {
    auto* queue = new Qv::RCPtrQueue<Posted, 256, Qv::FastMutex>(guard);
    for (const auto& item : items) queue->Enqueue(item);
    benchmark::DoNotOptimize(queue->GetCount());
    state.PauseTiming();
    delete queue;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * BurstItems);
}
BENCHMARK(PushIntoQueue)->ArgName("locked")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void PushIntoDeque(benchmark::State& state) {
  const auto& items = Burst();
  for (auto _ : state) {
    auto* deque = new std::deque<Qv::RCPtr<Posted>>;
    for (const auto& item : items) deque->push_back(item);
    benchmark::DoNotOptimize(deque->size());
    state.PauseTiming();
    delete deque;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * BurstItems);
}
BENCHMARK(PushIntoDeque)->Unit(benchmark::kMillisecond);

void PushThenDrainQueue(benchmark::State& state) {
  const auto& items = Burst();
  Qv::FastMutex lock;
  Qv::FastMutex* const guard = state.range(0) != 0 ? &lock : nullptr;
  for (auto _ : state) {
    Qv::RCPtrQueue<Posted, 256, Qv::FastMutex> queue(guard);
    for (const auto& item : items) queue.Enqueue(item);
    Qv::RCPtr<Posted> out;
    while (queue.GetCount() > 0) queue.Dequeue(out);
    benchmark::DoNotOptimize(out.Get());
  }
  state.SetItemsProcessed(state.iterations() * BurstItems);
}
BENCHMARK(PushThenDrainQueue)->ArgName("locked")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void PushThenDrainDeque(benchmark::State& state) {
  const auto& items = Burst();
  for (auto _ : state) {
    std::deque<Qv::RCPtr<Posted>> deque;
    for (const auto& item : items) deque.push_back(item);
    Qv::RCPtr<Posted> out;
    while (!deque.empty()) {
      out = deque.front();
      deque.pop_front();
    }
    benchmark::DoNotOptimize(out.Get());
  }
  state.SetItemsProcessed(state.iterations() * BurstItems);
}
BENCHMARK(PushThenDrainDeque)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
