// A burst of 100,000 counted references pushed through a framework queue, as the notification and
// parameter queues see it when their consumer falls behind, against a std::deque of the same
// holders. Both sides count references alike (one reference taken per item stored; on the way out
// the item's reference moves into the consumer's holder, which lets its previous item go) and lock
// alike: unlocked, or each call holding the FastMutex the queue's owners give it, the drain testing
// for an item and then taking it, two lock periods per item, as the consumers do.
//
// Each case runs on a side made for the burst ("fresh") and on a side that carried a burst before
// ("warm", as in a running program, whose queues see burst after burst). The ratio table at the end
// is queue over deque.
#include "Device/QvFramework/Utilities/Storage/RCPtrQueue.h"
#include "Device/QvFramework/Utilities/Threading/FastMutex.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <string>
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

// The framework queue, with its lock or none.
class QueueSide {
 public:
  explicit QueueSide(bool locked) : m_queue(locked ? &m_lock : nullptr) {}

  void Put(const Qv::RCPtr<Posted>& item) { m_queue.Enqueue(item); }
  bool IsEmpty() const { return m_queue.GetCount() == 0; }
  void Take(Qv::RCPtr<Posted>& out) { m_queue.Dequeue(out); }

 private:
  Qv::FastMutex m_lock;
  Qv::RCPtrQueue<Posted, 256, Qv::FastMutex> m_queue;
};

// The baseline, locked as the queue locks.
class DequeSide {
 public:
  explicit DequeSide(bool locked) : m_locked(locked) {}

  void Put(const Qv::RCPtr<Posted>& item) {
    Qv::WithOptionalLock(Lock(), [&] { m_deque.push_back(item); });
  }
  bool IsEmpty() const {
    return Qv::WithOptionalLock(Lock(), [&] { return m_deque.empty(); });
  }
  // As the queue's Dequeue: out lets its previous item go, then the front's reference moves into it
  // and the emptied front is dropped.
  void Take(Qv::RCPtr<Posted>& out) {
    out = nullptr;
    Qv::WithOptionalLock(Lock(), [&] {
      std::swap(Qv::Detail::HeldPointer<Posted>(out), Qv::Detail::HeldPointer<Posted>(m_deque.front()));
      m_deque.pop_front();
    });
  }

 private:
  Qv::FastMutex* Lock() const { return m_locked ? &m_lock : nullptr; }

  const bool m_locked;
  mutable Qv::FastMutex m_lock;
  std::deque<Qv::RCPtr<Posted>> m_deque;
};

template <class Side>
void Fill(Side& side) {
  for (const auto& item : Burst()) side.Put(item);
}

template <class Side>
void Drain(Side& side) {
  Qv::RCPtr<Posted> out;
  while (!side.IsEmpty()) side.Take(out);
  benchmark::DoNotOptimize(out.Get());
}

// A fresh side for every iteration, or one that carried a burst before the first; the side's
// making and ending are not timed.
template <class Side>
class Sides {
 public:
  Sides(bool locked, bool warm) : m_locked(locked), m_warm(warm) {
    if (!m_warm) return;
    m_side = std::make_unique<Side>(m_locked);
    Fill(*m_side);
    Drain(*m_side);
  }

  Side& Get() {
    if (!m_warm) m_side = std::make_unique<Side>(m_locked);
    return *m_side;
  }

  void Done() {
    if (!m_warm) m_side.reset();
  }

 private:
  const bool m_locked;
  const bool m_warm;
  std::unique_ptr<Side> m_side;
};

template <class Side>
void Push(benchmark::State& state, bool locked, bool warm) {
  Burst();
  Sides<Side> sides(locked, warm);
  for (auto _ : state) {
    state.PauseTiming();
    Side& side = sides.Get();
    state.ResumeTiming();
    Fill(side);
    state.PauseTiming();
    Drain(side);
    sides.Done();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * BurstItems);
}

template <class Side>
void PushThenDrain(benchmark::State& state, bool locked, bool warm) {
  Burst();
  Sides<Side> sides(locked, warm);
  for (auto _ : state) {
    state.PauseTiming();
    Side& side = sides.Get();
    state.ResumeTiming();
    Fill(side);
    Drain(side);
    state.PauseTiming();
    sides.Done();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * BurstItems);
}

template <class Side>
void DrainOnly(benchmark::State& state, bool locked, bool warm) {
  Burst();
  Sides<Side> sides(locked, warm);
  for (auto _ : state) {
    state.PauseTiming();
    Side& side = sides.Get();
    Fill(side);
    state.ResumeTiming();
    Drain(side);
    state.PauseTiming();
    sides.Done();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * BurstItems);
}

using Case = void (*)(benchmark::State&, bool, bool);

void Register(const std::string& name, Case queue, Case deque) {
  for (const bool locked : {false, true}) {
    for (const bool warm : {false, true}) {
      const std::string label =
          name + (warm ? " warm" : " fresh") + (locked ? " locked" : " unlocked");
      benchmark::RegisterBenchmark((label + "/measured").c_str(), queue, locked, warm)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((label + "/baseline").c_str(), deque, locked, warm)->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Register("Push", Push<QueueSide>, Push<DequeSide>);
  Register("PushThenDrain", PushThenDrain<QueueSide>, PushThenDrain<DequeSide>);
  Register("DrainOnly", DrainOnly<QueueSide>, DrainOnly<DequeSide>);
  return RunWithRatioTable(argc, argv);
}
