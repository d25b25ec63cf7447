// What the notification system's speed rests on, each against a baseline in the same run:
// - a record made and released with pooling on (taken from and returned to the pool) against the
//   same with pooling off (a heap allocation each time);
// - a burst of 40,000 records posted into a centre and delivered by one idle pass, as a device
//   thread's burst arrives, with pooling on (every record returns to the pool at once) against
//   pooling off: the pool must not make a burst slower than the heap;
// - interning a pointer that is interned already (the identity pass) against interning an equal
//   text held elsewhere (the text comparison), with the program's 82 names in the table.
// The ratio printed at the end is measured CPU time over baseline CPU time.
#include "Device/QvFramework/Notification/NotificationCenter.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using Qv::LNotification;

constexpr int BurstRecords = 40'000;

void CreateRelease(benchmark::State& state, bool pooled) {
  LNotification::EnablePooling(pooled);
  for (auto _ : state) {
    const Qv::NotificationRCPtr record = LNotification::Create(Qv::NID_MOUSE_MOVE);
    benchmark::DoNotOptimize(record.Get());
  }
  LNotification::EnablePooling(false);
}

void IdleBurst(benchmark::State& state, bool pooled) {
  LNotification::EnablePooling(pooled);
  const Qv::RCPtr<Qv::LNotificationCenter> centre = Qv::LNotificationCenter::Create(u"benchmark");
  const Qv::RCPtr<Qv::LNotificationClient> client(new Qv::LNotificationClient);
  client->RegisterForNotification(centre, Qv::NID_PARAM_MODULE_STATE_CHANGE);
  for (auto _ : state) {
    for (int i = 0; i < BurstRecords; ++i) {
      centre->PostNotification(LNotification::Create(Qv::NID_PARAM_MODULE_STATE_CHANGE));
    }
    benchmark::DoNotOptimize(centre->ProcessNotifications(false));
  }
  state.SetItemsProcessed(state.iterations() * BurstRecords);
  client->UnregisterForAllNotifications();
  LNotification::EnablePooling(false);
}

void Intern(benchmark::State& state, bool interned) {
  for (const WCHAR* name : Qv::NotificationNames) LNotification::InternName(name);
  const std::u16string text = Qv::NID_ITEM_CHECKBOX_CLICKED;
  const WCHAR* argument = interned ? LNotification::InternName(text.c_str()) : text.c_str();
  for (auto _ : state) benchmark::DoNotOptimize(LNotification::InternName(argument));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("CreateRelease pooled/measured", CreateRelease, true);
  benchmark::RegisterBenchmark("CreateRelease pooled/baseline", CreateRelease, false);
  benchmark::RegisterBenchmark("IdleBurst pooled/measured", IdleBurst, true)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("IdleBurst pooled/baseline", IdleBurst, false)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("InternName interned pointer/measured", Intern, true);
  benchmark::RegisterBenchmark("InternName interned pointer/baseline", Intern, false);
  return RunWithRatioTable(argc, argv);
}
