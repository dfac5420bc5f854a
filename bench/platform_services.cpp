// areas: runtime
// The runtime base's calls on the cyclic path: an uncontended spin-lock
// section (the guard of every command ring, history and event queue), a
// task-local read, and a debug print into the discarding sink for scale.
#include <benchmark/benchmark.h>

#include <mutex>

#include "ortelia/ortelia.h"
#include "runtime/services/debug_print.h"
#include "runtime/services/rt_context.h"
#include "runtime/services/spin_lock.h"

namespace {

void BM_SpinLockSection(benchmark::State& state) {
    RtSpinLock lock{};
    InitializeSpinLock(lock);
    int64_t counter = 0;
    for (auto _ : state) {
        AcquireSpinLock(lock);
        benchmark::DoNotOptimize(++counter);
        ReleaseSpinLock(lock);
    }
    DeleteSpinLock(lock);
}
BENCHMARK(BM_SpinLockSection);

void BM_StdMutexSection(benchmark::State& state) {
    std::mutex mutex;
    int64_t counter = 0;
    for (auto _ : state) {
        mutex.lock();
        benchmark::DoNotOptimize(++counter);
        mutex.unlock();
    }
}
BENCHMARK(BM_StdMutexSection);

void BM_RtTlsGetValue(benchmark::State& state) {
    int value = 0;
    OrteliaTlsSetValue(5, &value);
    for (auto _ : state) benchmark::DoNotOptimize(RtTlsGetValue(5));
    OrteliaTlsSetValue(5, nullptr);
}
BENCHMARK(BM_RtTlsGetValue);

void BM_DebugPrint(benchmark::State& state) {
    OrteliaSetDebugSink([](const char*, uint32_t, void*) {}, nullptr);
    for (auto _ : state) DebugPrint("%hs%hs: lost %d instance(s) (code: 0x%llx)\n", "ZN5", "Movarin", 3, 5ull);
    OrteliaSetDebugSink(nullptr, nullptr);
}
BENCHMARK(BM_DebugPrint);

}  // namespace
