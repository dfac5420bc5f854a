#include <gtest/gtest.h>

#include <vector>

#include "runtime/platform_fakes.h"
#include "runtime/services/fatal.h"
#include "runtime/services/mutex_handle.h"
#include "runtime/services/rt_context.h"

namespace {

class FakeMutexService : public FakeObject<IKyMutex> {
public:
    struct Call {
        int op;
        MutexHandle* handle;
        uint32_t timeout;
    };
    std::vector<Call> calls;
    HRESULT acquireResult = S_OK_;
    HRESULT releaseResult = S_OK_;
    bool bind = true;

    HRESULT Acquire(MutexHandle* handle, uint32_t timeout) override {
        calls.push_back({3, handle, timeout});
        if (bind && handle->state == kMutexUnbound) {
            handle->state = kMutexBound;
            handle->mutex = this;
        }
        return acquireResult;
    }
    HRESULT Release(MutexHandle* handle) override {
        calls.push_back({4, handle, 0});
        return releaseResult;
    }
    HRESULT Destroy(MutexHandle* handle) override {
        calls.push_back({5, handle, 0});
        return S_OK_;
    }
    using FakeObject<IKyMutex>::Release;
};

// A real-time context whose base interface hands out the mutex service.
class MutexHandleTest : public ::testing::Test {
protected:
    void SetUp() override {
        context.Answer(kIidComponentBase, static_cast<IComponentBase*>(&context));
        context.Answer(kIidKyMutex, &service);
        InitRtStackInfo(&context);
    }
    void TearDown() override {
        InitRtStackInfo(nullptr);
        EXPECT_EQ(context.refs, 1);
        EXPECT_EQ(service.refs, 1);
    }
    static uint32_t RaisedCode(void (*action)(MutexHandle&), MutexHandle& handle) {
        try {
            action(handle);
        } catch (const KyRaised& r) {
            return r.code;
        }
        return 0;
    }

    FakeRtContext context;
    FakeMutexService service;
};

TEST_F(MutexHandleTest, LockBindsThroughAFreshServiceAndUnlockUsesTheBinding) {
    MutexHandle handle{};
    handle.Lock();
    ASSERT_EQ(service.calls.size(), 1u);
    EXPECT_EQ(service.calls[0].op, 3);
    EXPECT_EQ(service.calls[0].handle, &handle);
    EXPECT_EQ(service.calls[0].timeout, kMutexWait);
    EXPECT_EQ(handle.state, kMutexBound);
    EXPECT_EQ(service.refs, 1);  // the fresh interface went back

    handle.Unlock();
    handle.Lock();  // bound now: no new interface
    handle.Unlock();
    handle.Destroy();
    ASSERT_EQ(service.calls.size(), 5u);
    EXPECT_EQ(service.calls[1].op, 4);
    EXPECT_EQ(service.calls[4].op, 5);
    EXPECT_EQ(service.calls[4].handle, &handle);
}

TEST_F(MutexHandleTest, ServiceAnswersToLockAndTryLock) {
    struct Case {
        HRESULT answer;
        bool lockRaises;
        int tryLock;  // 1 true, 0 false, -1 raises
    } cases[] = {
        {S_OK_, false, 1},
        {S_NOTHING_DONE, false, 1},
        {kHrMutexNotTaken, false, 0},
        {E_FAIL_, true, -1},
    };
    for (const Case& c : cases) {
        service.acquireResult = c.answer;
        MutexHandle locked{};
        bool lockRaised = false;
        try {
            locked.Lock();
        } catch (const KyRaised& r) {
            lockRaised = r.code == kRaiseMutexFailed;
        }
        EXPECT_EQ(lockRaised, c.lockRaises) << std::hex << c.answer;

        MutexHandle tried{};
        service.calls.clear();
        int got = -2;
        try {
            got = tried.TryLock() ? 1 : 0;
        } catch (const KyRaised& r) {
            got = r.code == kRaiseMutexFailed ? -1 : -3;
        }
        EXPECT_EQ(got, c.tryLock) << std::hex << c.answer;
        ASSERT_EQ(service.calls.size(), 1u);
        EXPECT_EQ(service.calls[0].timeout, kMutexTry);
    }
}

TEST_F(MutexHandleTest, TryLockTurnsNotTakenIntoFalse) {
    MutexHandle handle{};
    service.acquireResult = kHrMutexNotTaken;
    EXPECT_FALSE(handle.TryLock());
    service.acquireResult = S_OK_;
    EXPECT_TRUE(handle.TryLock());
    handle.Unlock();
}

TEST_F(MutexHandleTest, UnusableHandlesRaise) {
    MutexHandle neverBound{};
    EXPECT_EQ(RaisedCode([](MutexHandle& h) { h.Unlock(); }, neverBound), kRaiseMutexFailed);

    MutexHandle odd{};
    odd.state = 1;
    EXPECT_EQ(RaisedCode([](MutexHandle& h) { h.Lock(); }, odd), kRaiseMutexFailed);
    EXPECT_EQ(RaisedCode([](MutexHandle& h) { h.Destroy(); }, odd), 0u);  // nothing to destroy

    MutexHandle boundWithout{};
    boundWithout.state = kMutexBound;
    EXPECT_EQ(RaisedCode([](MutexHandle& h) { h.Lock(); }, boundWithout), kRaiseMutexFailed);
    EXPECT_EQ(RaisedCode([](MutexHandle& h) { h.Destroy(); }, boundWithout), kRaiseMutexFailed);

    MutexHandle unbound{};
    unbound.Destroy();  // never bound: nothing to do
    EXPECT_TRUE(service.calls.empty());

    MutexHandle refused{};
    refused.Lock();
    service.releaseResult = E_FAIL_;
    EXPECT_EQ(RaisedCode([](MutexHandle& h) { h.Unlock(); }, refused), kRaiseMutexFailed);
}

TEST(MutexHandle, WithoutAMutexSourceLockRaises) {
    MutexHandle handle{};
    try {
        handle.Lock();
        FAIL() << "returned";
    } catch (const KyRaised& r) {
        EXPECT_EQ(r.code, kRaiseMutexFailed);
    }
    // A context without IKyMutex is no better.
    FakeRtContext context;
    context.Answer(kIidComponentBase, static_cast<IComponentBase*>(&context));
    InitRtStackInfo(&context);
    EXPECT_THROW(handle.TryLock(), KyRaised);
    InitRtStackInfo(nullptr);
    EXPECT_EQ(context.refs, 1);
}

}  // namespace
