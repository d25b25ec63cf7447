// A burst of 100,000 counted references pushed through a framework queue that starts empty, as
// the notification and parameter queues see it when their consumer falls behind, against a plain
// std::deque of the same holders. The queue keeps its contract of growing its ring one slot per
// arrival at a full ring, so this shows that the burst stays linear. The queue is measured without
// a lock and with the FastMutex its owners give it (two exchanges per lock period); the deque has
// none. Both count references alike: one reference taken per item stored, and on the way out the
// item's reference moves into the consumer's holder, which lets its previous item go.
//
// Each side is measured pushing the burst, pushing and draining it, and draining it alone (the
// burst queued with the clock stopped), the drain taking items as the consumer does: test for
// one, then take it.
#include "Device/QvFramework/Utilities/Storage/RCPtrQueue.h"
#include "Device/QvFramework/Utilities/Threading/FastMutex.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <utility>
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

// The framework queue; locked when the benchmark's argument is 1.
class QueueSide {
 public:
  explicit QueueSide(const benchmark::State& state) : m_queue(state.range(0) != 0 ? &m_lock : nullptr) {}

  void Put(const Qv::RCPtr<Posted>& item) { m_queue.Enqueue(item); }
  bool IsEmpty() const { return m_queue.GetCount() == 0; }
  void Take(Qv::RCPtr<Posted>& out) { m_queue.Dequeue(out); }

 private:
  Qv::FastMutex m_lock;
  Qv::RCPtrQueue<Posted, 256, Qv::FastMutex> m_queue;
};

// The baseline.
class DequeSide {
 public:
  explicit DequeSide(const benchmark::State&) {}

  void Put(const Qv::RCPtr<Posted>& item) { m_deque.push_back(item); }
  bool IsEmpty() const { return m_deque.empty(); }
  // As the queue's Dequeue: out lets its previous item go, then the front's reference moves into
  // it and the emptied front is dropped.
  void Take(Qv::RCPtr<Posted>& out) {
    out = nullptr;
    std::swap(Qv::Detail::HeldPointer<Posted>(out), Qv::Detail::HeldPointer<Posted>(m_deque.front()));
    m_deque.pop_front();
  }

 private:
  std::deque<Qv::RCPtr<Posted>> m_deque;
};

template <class Side>
void Fill(Side& side) {
  for (const auto& item : Burst()) side.Put(item);
}

template <class Side>
void Drain(Side& side, Qv::RCPtr<Posted>& out) {
  while (!side.IsEmpty()) side.Take(out);
}

// Pushing alone; the full side is destroyed with the clock stopped.
template <class Side>
void Push(benchmark::State& state) {
  for (auto _ : state) {
    auto side = std::make_unique<Side>(state);
    Fill(*side);
    benchmark::DoNotOptimize(side->IsEmpty());
    state.PauseTiming();
    side.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * BurstItems);
}
BENCHMARK_TEMPLATE(Push, QueueSide)->ArgName("locked")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Push, DequeSide)->Unit(benchmark::kMillisecond);

template <class Side>
void PushThenDrain(benchmark::State& state) {
  for (auto _ : state) {
    Side side(state);
    Fill(side);
    Qv::RCPtr<Posted> out;
    Drain(side, out);
    benchmark::DoNotOptimize(out.Get());
  }
  state.SetItemsProcessed(state.iterations() * BurstItems);
}
BENCHMARK_TEMPLATE(PushThenDrain, QueueSide)->ArgName("locked")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(PushThenDrain, DequeSide)->Unit(benchmark::kMillisecond);

// Draining alone: the side is filled and destroyed with the clock stopped.
template <class Side>
void DrainOnly(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto side = std::make_unique<Side>(state);
    Fill(*side);
    Qv::RCPtr<Posted> out;
    state.ResumeTiming();
    Drain(*side, out);
    benchmark::DoNotOptimize(out.Get());
    state.PauseTiming();
    side.reset();
    out = nullptr;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * BurstItems);
}
BENCHMARK_TEMPLATE(DrainOnly, QueueSide)->ArgName("locked")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(DrainOnly, DequeSide)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
