// areas: runtime
// The runtime base's calls on the cyclic path: an uncontended spin-lock
// section (the guard of every command ring, history and event queue), a
// task-local read, a debug print into the discarding sink for scale, and the
// module memory of a cycle where 100 axes take a position move (warm, and
// with the waiting blocks out of the cache).
#include <benchmark/benchmark.h>

#include <iterator>
#include <mutex>
#include <vector>

#include "ortelia/ortelia.h"
#include "runtime/services/debug_print.h"
#include "runtime/services/memory.h"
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

// Each position move takes its request status, its command and the
// command's reference count; all are given back when the moves end.
void BM_ModuleMemoryCommandBurst(benchmark::State& state) {
    constexpr size_t kSizes[] = {232, 6064, 24};
    const size_t axes = static_cast<size_t>(state.range(0));
    std::vector<void*> blocks(axes * std::size(kSizes));
    for (auto _ : state) {
        size_t k = 0;
        for (size_t a = 0; a < axes; ++a)
            for (size_t size : kSizes) blocks[k++] = MemAlloc(size);
        benchmark::DoNotOptimize(blocks.data());
        for (void* b : blocks) MemFree(b);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(axes));
}
BENCHMARK(BM_ModuleMemoryCommandBurst)->Arg(10)->Arg(100);

// The same burst as a cycle meets it: the blocks waiting since the last
// burst are out of the cache (other objects' cycles ran in between), and
// each new object writes its first line. The eviction is not timed.
void BM_ModuleMemoryCommandBurstCold(benchmark::State& state) {
    constexpr size_t kSizes[] = {232, 6064, 24};
    const size_t axes = static_cast<size_t>(state.range(0));
    std::vector<void*> blocks(axes * std::size(kSizes));
    std::vector<unsigned char> other(size_t(16) << 20);
    unsigned char mark = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < other.size(); i += 64) other[i] = mark;
        ++mark;
        benchmark::ClobberMemory();
        state.ResumeTiming();
        size_t k = 0;
        for (size_t a = 0; a < axes; ++a)
            for (size_t size : kSizes) {
                void* b = MemAlloc(size);
                *static_cast<unsigned char*>(b) = mark;
                blocks[k++] = b;
            }
        benchmark::ClobberMemory();
        state.PauseTiming();
        for (void* b : blocks) MemFree(b);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(axes));
}
BENCHMARK(BM_ModuleMemoryCommandBurstCold)->Arg(100)->Iterations(300);

}  // namespace
