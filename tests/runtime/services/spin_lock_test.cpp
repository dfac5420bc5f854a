#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "runtime/services/processor_flags.h"
#include "runtime/services/spin_lock.h"

namespace {

TEST(SpinLock, UserModeIsWhatThisPlatformRuns) {
    DetectRing0();
    EXPECT_EQ(GetRing0Flag(), 0);
}

TEST(SpinLock, UserModeLockExcludesOtherThreads) {
    RtSpinLock lock{};
    InitializeSpinLock(lock);
    int64_t counter = 0;
    constexpr int kPerThread = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i) {
                RtSpinLockGuard guard(lock);
                ++counter;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 4 * kPerThread);
    DeleteSpinLock(lock);
}

// A processor of our own: the interrupt flag lives per thread, as it lives
// per processor.
thread_local uint64_t t_flags = kInterruptEnableFlag | 0x2;
thread_local int t_restores = 0;
uint32_t g_privilegeLevel = 0;
std::function<void()> g_onPause;

const ProcessorFlagsOps kFakeOps{
    [] { return g_privilegeLevel; },
    [] { return t_flags; },
    [] { t_flags &= ~kInterruptEnableFlag; },
    [](uint64_t flags) {
        t_flags = flags;
        ++t_restores;
    },
    [] {
        if (g_onPause) g_onPause();
    },
};

bool InterruptsEnabled() { return (t_flags & kInterruptEnableFlag) != 0; }

class KernelModeSpinLock : public ::testing::Test {
protected:
    void SetUp() override {
        SetProcessorFlagsOps(&kFakeOps);
        g_privilegeLevel = 0;
        DetectRing0();
        ASSERT_EQ(GetRing0Flag(), 1);
        t_flags = kInterruptEnableFlag | 0x2;
        t_restores = 0;
    }
    void TearDown() override {
        g_onPause = nullptr;
        SetProcessorFlagsOps(nullptr);
        DetectRing0();
    }
};

TEST_F(KernelModeSpinLock, InterruptsComeBackAtReleaseOnlyWhenTheyWereOnAtAcquire) {
    struct Case {
        bool enabledBefore;
    } cases[] = {{true}, {false}};
    for (const Case& c : cases) {
        t_flags = c.enabledBefore ? (kInterruptEnableFlag | 0x2) : 0x2;
        RtSpinLock lock{};
        InitializeSpinLock(lock);
        AcquireSpinLock(lock);
        EXPECT_EQ(lock.word, 1u);
        EXPECT_FALSE(InterruptsEnabled());
        EXPECT_EQ(lock.savedFlags & kInterruptEnableFlag, c.enabledBefore ? kInterruptEnableFlag : 0u);
        ReleaseSpinLock(lock);
        EXPECT_EQ(lock.word, 0u);
        EXPECT_EQ(lock.savedFlags, 0u);
        EXPECT_EQ(InterruptsEnabled(), c.enabledBefore) << c.enabledBefore;
    }
}

TEST_F(KernelModeSpinLock, DeleteReleasesAHeldLockAndLeavesAFreeOneAlone) {
    RtSpinLock lock{};
    InitializeSpinLock(lock);
    AcquireSpinLock(lock);
    DeleteSpinLock(lock);
    EXPECT_EQ(lock.word, 0u);
    EXPECT_TRUE(InterruptsEnabled());

    t_restores = 0;
    DeleteSpinLock(lock);
    EXPECT_EQ(t_restores, 0);
    EXPECT_TRUE(InterruptsEnabled());
}

TEST_F(KernelModeSpinLock, AWaiterTakesInterruptsBetweenAttempts) {
    RtSpinLock lock{};
    InitializeSpinLock(lock);
    lock.word = 1;  // held by another processor
    int pauses = 0;
    g_onPause = [&] {
        EXPECT_TRUE(InterruptsEnabled()) << "waiting with interrupts masked";
        if (++pauses == 3) __atomic_store_n(&lock.word, 0u, __ATOMIC_RELEASE);  // the holder lets go
    };
    AcquireSpinLock(lock);
    EXPECT_EQ(pauses, 3);
    EXPECT_FALSE(InterruptsEnabled());
    ReleaseSpinLock(lock);
    EXPECT_TRUE(InterruptsEnabled());
}

TEST_F(KernelModeSpinLock, ExcludesOtherProcessors) {
    RtSpinLock lock{};
    InitializeSpinLock(lock);
    int64_t counter = 0;
    constexpr int kPerThread = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            t_flags = kInterruptEnableFlag;
            for (int i = 0; i < kPerThread; ++i) {
                AcquireSpinLock(lock);
                ++counter;
                ReleaseSpinLock(lock);
            }
            EXPECT_TRUE(InterruptsEnabled());
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 3 * kPerThread);
}

}  // namespace
