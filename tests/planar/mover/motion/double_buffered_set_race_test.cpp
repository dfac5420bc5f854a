// A reader thread against an editing thread. Runs in the planar tests and,
// on its own, under ThreadSanitizer (tests/tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "planar/mover/motion/double_buffered_set.h"

// GCC names the race detector by macro, clang by feature test.
#if defined(__SANITIZE_THREAD__)
#define KV_RACE_DETECTOR 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KV_RACE_DETECTOR 1
#endif
#endif

#if defined(KV_RACE_DETECTOR)
// The race program links no module code: a plain lock stands in.
void InitializeSpinLock(RtSpinLock& lock) { __atomic_store_n(&lock.word, 0u, __ATOMIC_RELAXED); }
void AcquireSpinLock(RtSpinLock& lock) {
    while (__atomic_exchange_n(&lock.word, 1u, __ATOMIC_ACQUIRE) != 0u) {
    }
}
void ReleaseSpinLock(RtSpinLock& lock) { __atomic_store_n(&lock.word, 0u, __ATOMIC_RELEASE); }
void DeleteSpinLock(RtSpinLock&) {}
#endif

namespace {

// Eight values that a committed set always holds equal; odd ones are refused.
class CountingBuffer final : public ParameterBufferBase {
public:
    HRESULT Validate() override { return values[0] % 2 ? Hr(0x9811070Bu) : S_OK_; }
    void CopyValuesFrom(const ParameterBufferBase& active) override {
        for (int i = 0; i < 8; ++i) values[i] = static_cast<const CountingBuffer&>(active).values[i];
    }
    uint64_t values[8] = {};
};

TEST(DoubleBufferedSet, ReaderNeverSeesAHalfCommittedSetAndARefusedCommitKeepsTheActiveOne) {
    CountingBuffer a, b;
    DoubleBufferedParameterSet set(a, b);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, odd{0};
    std::thread reader([&] {
        while (!done.load(std::memory_order_acquire)) {
            ParameterSetReader<CountingBuffer> r(set);
            const uint64_t first = r->values[0];
            for (int i = 1; i < 8; ++i) {
                if (r->values[i] != first) torn.fetch_add(1);
            }
            if (first % 2) odd.fetch_add(1);
        }
    });
    int commits = 0, refusedEdits = 0;
    for (uint64_t v = 1; v <= 20000; ++v) {
        DoubleBufferedParameterSet::Editor e = set.BeginEdit();
        if (!e.buffer) {
            ++refusedEdits;
            EXPECT_EQ(set.Commit(e), Hr(0x98110707u));
            set.EndEdit();
            continue;
        }
        auto* buffer = static_cast<CountingBuffer*>(e.buffer);
        for (uint64_t& x : buffer->values) x = v;
        const HRESULT hr = set.Commit(e);
        EXPECT_EQ(hr, v % 2 ? Hr(0x9811070Bu) : S_OK_);
        commits += hr >= 0;
        set.EndEdit();
    }
    done.store(true, std::memory_order_release);
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(odd.load(), 0);
    EXPECT_GT(commits, 0);
    ParameterSetReader<CountingBuffer> last(set);
    EXPECT_EQ(last->values[0] % 2, 0u);
    (void)refusedEdits;
}

}  // namespace
