// The real-time context's services: the mutex bound into the caller's
// handle, the current task and the task-storage index.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "host/host_codes.h"
#include "host/object_server.h"
#include "host/scheduler.h"
#include "ortelia/ortelia.h"
#include "runtime/services/mutex_handle.h"
#include "runtime/services/rt_context.h"

namespace {

// Checks the host's mutex and task-storage services through interfaces queried from the object
// registered under kOidRtContext. Each test starts with its own server and one zeroed handle. The
// lock's state lives in that handle: the first Acquire binds it, and Destroy returns it to
// unbound. Extra threads play the other tasks and are joined before their results are read.
// Teardown releases both interfaces and then expects the server to count no reference left over,
// so a test that queries a further interface must release it itself.
class RtServicesTest : public ::testing::Test {
protected:
    RtServicesTest() {
        trace.SetEcho(false);
        void* p = nullptr;
        // This call and the QueryInterface below each hand out a counted reference, which is why
        // the destructor releases two pointers.
        EXPECT_EQ(server.GetObjectByOid(kOidRtContext, kIidComponentBase, &p), S_OK_);
        context = static_cast<IComponentBase*>(p);
        EXPECT_EQ(context->QueryInterface(kIidKyMutex, &p), S_OK_);
        mutex = static_cast<IKyMutex*>(p);
        std::memset(&handle, 0, sizeof handle);
    }
    ~RtServicesTest() override {
        // The cast selects the Release that drops a reference; IKyMutex has its own Release, which
        // takes a handle and unlocks it.
        static_cast<IComponentBase*>(mutex)->Release();
        context->Release();
        EXPECT_EQ(server.OutstandingReferences(), 0);
    }

    // Declared before the server, which is constructed from it; members are destroyed in reverse
    // order, so the server goes first.
    TraceService trace;
    ObjectServer server{trace};
    IComponentBase* context = nullptr;
    IKyMutex* mutex = nullptr;
    MutexHandle handle;
};

TEST_F(RtServicesTest, FirstAcquireBindsTheHandle) {
    EXPECT_EQ(mutex->Acquire(&handle, kMutexWait), S_OK_);
    EXPECT_EQ(handle.state, kMutexBound);
    EXPECT_EQ(handle.mutex, mutex);
    EXPECT_EQ(mutex->Release(&handle), S_OK_);
    EXPECT_EQ(mutex->Destroy(&handle), S_OK_);
    EXPECT_EQ(handle.state, kMutexUnbound);
    EXPECT_EQ(handle.mutex, nullptr);
}

TEST_F(RtServicesTest, TryLockAnswersNotTakenWhileAnotherTaskHoldsIt) {
    ASSERT_EQ(mutex->Acquire(&handle, kMutexWait), S_OK_);
    // The start values differ from the expected codes, so a call that left them alone would fail
    // the checks.
    HRESULT tried = S_OK_, timed = S_OK_, release = S_OK_;
    std::thread other([&] {
        tried = mutex->Acquire(&handle, kMutexTry);
        // The holder is blocked in join() meanwhile, so this bounded wait can only run out.
        timed = mutex->Acquire(&handle, 1);
        release = mutex->Release(&handle);  // not its own
    });
    other.join();
    EXPECT_EQ(tried, kHrMutexNotTaken);
    EXPECT_EQ(timed, kHrMutexNotTaken);
    EXPECT_EQ(release, kHostHrMutexNotOwner);
    // Held by this thread: taking it again does not lock it out.
    EXPECT_EQ(mutex->Acquire(&handle, kMutexTry), S_OK_);
    // Two acquisitions by this thread are open, so two releases succeed and the third finds no
    // owner.
    EXPECT_EQ(mutex->Release(&handle), S_OK_);
    EXPECT_EQ(mutex->Release(&handle), S_OK_);
    EXPECT_EQ(mutex->Release(&handle), kHostHrMutexNotOwner);
    EXPECT_EQ(mutex->Destroy(&handle), S_OK_);
}

TEST_F(RtServicesTest, BlockingAcquireWaitsAndNeverAnswersNotTaken) {
    ASSERT_EQ(mutex->Acquire(&handle, kMutexWait), S_OK_);
    std::atomic<bool> waiting{false};
    HRESULT got = E_FAIL_;
    std::thread other([&] {
        waiting = true;
        got = mutex->Acquire(&handle, kMutexWait);
        if (Succeeded(got)) (void)mutex->Release(&handle);
    });
    while (!waiting) std::this_thread::yield();
    // The flag is raised before the call, so this pause gives the other thread time to block
    // inside Acquire. If it is slower the test still passes, merely without contention.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(mutex->Release(&handle), S_OK_);
    other.join();
    EXPECT_EQ(got, S_OK_);
    EXPECT_EQ(mutex->Destroy(&handle), S_OK_);
}

TEST_F(RtServicesTest, CountsUnderContentionStayExact) {
    constexpr int kThreads = 4, kRounds = 2000;
    int64_t counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                // A failed ASSERT leaves only this lambda, so the thread skips its remaining
                // rounds and the total falls short of 8000.
                ASSERT_EQ(mutex->Acquire(&handle, kMutexWait), S_OK_);
                ++counter;
                ASSERT_EQ(mutex->Release(&handle), S_OK_);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, kThreads * kRounds);
    EXPECT_EQ(mutex->Destroy(&handle), S_OK_);
}

TEST_F(RtServicesTest, DestroyLeavesAMutexAnotherTaskHolds) {
    ASSERT_EQ(mutex->Acquire(&handle, kMutexWait), S_OK_);
    HRESULT destroyed = S_OK_;
    std::thread other([&] { destroyed = mutex->Destroy(&handle); });
    other.join();
    EXPECT_EQ(destroyed, kHrBusy);
    EXPECT_EQ(handle.state, kMutexBound);
    EXPECT_EQ(mutex->Destroy(&handle), S_OK_);  // its holder may
    EXPECT_EQ(handle.state, kMutexUnbound);
}

TEST_F(RtServicesTest, RefusesNullAndForeignHandles) {
    EXPECT_EQ(mutex->Acquire(nullptr, kMutexWait), E_POINTER_);
    EXPECT_EQ(mutex->Release(nullptr), E_POINTER_);
    EXPECT_EQ(mutex->Destroy(nullptr), E_POINTER_);
    // A state the service did not write is refused; the handle's mutex pointer is still null here.
    handle.state = 7;
    EXPECT_EQ(mutex->Acquire(&handle, kMutexWait), E_FAIL_);
    EXPECT_EQ(mutex->Release(&handle), E_FAIL_);
    handle.state = kMutexUnbound;
    EXPECT_EQ(mutex->Release(&handle), E_FAIL_);  // never bound
}

// The module's own handle code on the host's service.
TEST_F(RtServicesTest, ModuleHandleLocksThroughTheAttachedContext) {
    void* p = nullptr;
    ASSERT_EQ(context->QueryInterface(kIidRtContext, &p), S_OK_);
    auto* rt = static_cast<IRtContext*>(p);
    InitRtStackInfo(rt);
    handle.Lock();
    EXPECT_EQ(handle.state, kMutexBound);
    bool otherTook = true;
    std::thread other([&] { otherTook = handle.TryLock(); });
    other.join();
    EXPECT_FALSE(otherTook);
    handle.Unlock();
    EXPECT_TRUE(handle.TryLock());
    handle.Unlock();
    handle.Destroy();
    // Detached before the reference is dropped, so the module's handle code keeps no pointer to
    // this fixture's context.
    InitRtStackInfo(nullptr);
    rt->Release();
}

TEST_F(RtServicesTest, TaskStorageIndexForItsSelectorOnly) {
    void* p = nullptr;
    ASSERT_EQ(context->QueryInterface(kIidRtContext, &p), S_OK_);
    auto* rt = static_cast<IRtContext*>(p);
    uint32_t index = 99;
    EXPECT_EQ(rt->QueryTaskStorageIndex(kTaskStorageSelector, &index), S_OK_);
    EXPECT_EQ(index, kHostTaskStorageIndex);
    EXPECT_EQ(rt->QueryTaskStorageIndex(kTaskStorageSelector + 1, &index), kHostHrBadArgument);
    EXPECT_EQ(rt->QueryTaskStorageIndex(kTaskStorageSelector, nullptr), E_POINTER_);
    rt->Release();
}

}  // namespace
