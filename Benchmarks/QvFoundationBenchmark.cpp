// Speed of the framework's hot paths: an uncontended FastMutex (one exchange each way, no kernel
// call), copies of normal strings (one count operation, no text copy) against copies of locked
// ones (a text copy), and number formatting through the shared buffer.
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Device/QvFramework/Utilities/Threading/FastMutex.h"
#include "Device/QvFramework/Utilities/Threading/Mutex.h"

#include <benchmark/benchmark.h>

namespace {

using WideString = Qv::StringT<WCHAR, char>;

template <class Mutex, class Lock>
void Uncontended(benchmark::State& state) {
  Mutex mutex;
  for (auto _ : state) {
    Lock lock(mutex);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(Uncontended<Qv::FastMutex, Qv::FastMutexLock>)->Name("UncontendedFastMutex");
BENCHMARK(Uncontended<Qv::Mutex, Qv::MutexLock>)->Name("UncontendedMutex");

void CopyNormalString(benchmark::State& state) {
  const WideString text(u"a normal string of some length, shared by its copies");
  for (auto _ : state) {
    WideString copy(text);
    benchmark::DoNotOptimize(copy.GetCString());
  }
}
BENCHMARK(CopyNormalString);

void CopyLockedString(benchmark::State& state) {
  WideString text(u"a locked string of some length, copied by its copies");
  text.Lock(0);
  for (auto _ : state) {
    WideString copy(text);
    benchmark::DoNotOptimize(copy.GetCString());
  }
}
BENCHMARK(CopyLockedString);

void FormatNumber(benchmark::State& state) {
  int value = 0;
  for (auto _ : state) {
    WideString text(value++, 6);
    benchmark::DoNotOptimize(text.GetCString());
  }
}
BENCHMARK(FormatNumber);

}  // namespace

BENCHMARK_MAIN();
