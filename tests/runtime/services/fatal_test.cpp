#include <gtest/gtest.h>

#include <vector>

#include "runtime/platform_fakes.h"
#include "runtime/services/fatal.h"

namespace {

class FakeExceptionServices : public FakeObject<IExceptionServices> {
public:
    std::vector<const void*> lookups;
    int unwindableFrames = 100;  // lookups that succeed with unwind information
    HRESULT LookupFunctionEntry(const void* codeAddress, const void** unwindInfo) override {
        lookups.push_back(codeAddress);
        if (static_cast<int>(lookups.size()) > unwindableFrames) return E_FAIL_;
        *unwindInfo = this;
        return S_OK_;
    }
};

class FakeExceptionFrames : public FakeObject<IExceptionFrames> {
public:
    struct Seen {
        KyRaiseRecord record;
        bool hadContext;
    };
    std::vector<Seen> dispatched;
    HRESULT answer = 5;
    HRESULT DispatchRaise(KyRaiseRecord* record, KyRaiseContext* context) override {
        dispatched.push_back({*record, context != nullptr});
        return answer;
    }
};

// Holds the exception services of `server` for one test.
class HeldServices {
public:
    explicit HeldServices(FakeObjectServer& server) { AcquireExceptionServices(&server); }
    ~HeldServices() { ReleaseExceptionServices(); }
};

TEST(FatalErrorCode, DependsOnlyOnTheLow16Bits) {
    struct Case {
        uint32_t n, code;
    } cases[] = {{0, 0xE8810000u}, {13, 0xE881000Du}, {0x10011, 0xE8810011u}, {0xFFFFFFFFu, 0xE881FFFFu}};
    for (const Case& c : cases) EXPECT_EQ(FatalErrorCode(c.n), c.code) << c.n;
}

TEST(KyRaise, RaiseIfFlaggedRaisesOnlyWhenFlagged) {
    EXPECT_EQ(RaiseIfFlagged(0, 0xE8910202u), 0xE8910202u);
    try {
        RaiseIfFlagged(1, 0xE8910202u);
        FAIL() << "returned";
    } catch (const KyRaised& r) {
        EXPECT_EQ(r.code, 0xE8910202u);
        EXPECT_EQ(r.flags, kRaiseNonContinuable);
    }
    EXPECT_THROW(RaiseFatalError(kFatalForeignBlock), KyRaised);
}

TEST(KyRaise, WithoutDispatchANonContinuableRaiseStillNeverReturns) {
    uint64_t args[20];
    for (int i = 0; i < 20; ++i) args[i] = 100 + i;
    try {
        KyRaise(0xAFFE1051u, kRaiseNonContinuable, 20, args);
        FAIL() << "returned";
    } catch (const KyRaised& r) {
        EXPECT_EQ(r.code, 0xAFFE1051u);
        ASSERT_EQ(r.argCount, kRaiseMaxArgs);
        for (uint32_t i = 0; i < kRaiseMaxArgs; ++i) EXPECT_EQ(r.args[i], 100 + i);
    }
    EXPECT_EQ(KyRaise(kRaiseLeakReport, 0, 4, args), 0);  // continuable: nothing to raise it to
}

TEST(KyRaise, DispatchesThroughExceptionFramesWhenHeld) {
    FakeObjectServer server;
    FakeExceptionFrames frames;
    server.Answer(kIidExceptionFrames, &frames);
    {
        HeldServices held(server);
        uint64_t args[4] = {1, 2, 3, 4};
        EXPECT_EQ(KyRaise(kRaiseLeakReport, 0, 4, args), 5);  // the dispatch's answer
        ASSERT_EQ(frames.dispatched.size(), 1u);
        const KyRaiseRecord& rec = frames.dispatched[0].record;
        EXPECT_EQ(rec.code, kRaiseLeakReport);
        EXPECT_EQ(rec.nested, nullptr);
        EXPECT_EQ(rec.argCount, 4u);
        EXPECT_EQ(rec.args[3], 4u);
        EXPECT_FALSE(frames.dispatched[0].hadContext);  // no IExceptionServices: no context

        // The dispatch came back from a non-continuable raise: it still leaves.
        EXPECT_THROW(KyRaise(kRaiseMutexFailed, kRaiseNonContinuable, 0, nullptr), KyRaised);
        EXPECT_EQ(frames.dispatched.size(), 2u);
    }
    EXPECT_EQ(frames.refs, 1);
}

// Raises continuably and answers where its own caller resumes.
__attribute__((noinline)) const void* RaiseFromHere(uint32_t flags) {
    KyRaise(kRaiseLeakReport, flags, 0, nullptr);
    const void* resume = __builtin_return_address(0);
    __asm__ volatile("" ::: "memory");  // keeps the raise from being a tail call
    return resume;
}

TEST(KyRaise, TopFlagBitsReportTheRaiseFramesFurtherUp) {
    FakeObjectServer server;
    FakeExceptionServices services;
    FakeExceptionFrames frames;
    server.Answer(kIidExceptionServices, &services);
    server.Answer(kIidExceptionFrames, &frames);
    HeldServices held(server);

    const void* callerResume = RaiseFromHere(1u << kRaiseSkipShift);
    ASSERT_EQ(frames.dispatched.size(), 1u);
    EXPECT_TRUE(frames.dispatched[0].hadContext);
    EXPECT_EQ(frames.dispatched[0].record.address, callerResume);  // one frame beyond the raising function
    ASSERT_EQ(services.lookups.size(), 3u);

    services.lookups.clear();
    RaiseFromHere(0);
    const void* atCallSite = frames.dispatched[1].record.address;
    EXPECT_NE(atCallSite, callerResume);
    EXPECT_EQ(atCallSite, services.lookups.back());
    EXPECT_EQ(services.lookups.size(), 2u);

    // The runtime cannot unwind KyRaise's own frame: reported where it stands.
    services.lookups.clear();
    services.unwindableFrames = 0;
    RaiseFromHere(1u << kRaiseSkipShift);
    EXPECT_EQ(services.lookups.size(), 1u);
    EXPECT_EQ(frames.dispatched[2].record.address, services.lookups[0]);
}

TEST(ExceptionServices, FirstUserFetchesAndLastReleaseDrops) {
    FakeObjectServer server;
    FakeExceptionServices services;
    FakeExceptionFrames frames;
    server.Answer(kIidExceptionServices, &services);
    server.Answer(kIidExceptionFrames, &frames);

    AcquireExceptionServices(&server);
    AcquireExceptionServices(&server);
    EXPECT_EQ(server.asked.size(), 2u);  // only the first user asks
    EXPECT_EQ(services.refs, 2);
    EXPECT_EQ(frames.refs, 2);

    ReleaseExceptionServices();
    EXPECT_EQ(frames.refs, 2);
    ReleaseExceptionServices();
    EXPECT_EQ(frames.refs, 1);
    EXPECT_EQ(services.refs, 1);
    ReleaseExceptionServices();  // one release too many: stays cleared
    EXPECT_EQ(services.refs, 1);
    EXPECT_THROW(KyRaise(kRaiseMutexFailed, kRaiseNonContinuable, 0, nullptr), KyRaised);
    EXPECT_TRUE(frames.dispatched.empty());

    // The surplus release must not cost the next start its services.
    AcquireExceptionServices(&server);
    EXPECT_EQ(frames.refs, 2);
    ReleaseExceptionServices();
    EXPECT_EQ(frames.refs, 1);
}

TEST(ExceptionServices, AMissingInterfaceLeavesTheOtherPath) {
    FakeObjectServer server;
    FakeExceptionServices services;
    server.Answer(kIidExceptionServices, &services);  // no IExceptionFrames
    {
        HeldServices held(server);
        EXPECT_TRUE(server.WasAsked(kIidExceptionFrames));
        EXPECT_EQ(KyRaise(kRaiseLeakReport, 0, 0, nullptr), 0);
        EXPECT_FALSE(services.lookups.empty());
        EXPECT_THROW(KyRaise(kRaiseMutexFailed, kRaiseNonContinuable, 0, nullptr), KyRaised);
    }
    EXPECT_EQ(services.refs, 1);
}

}  // namespace

namespace {

// Run only by the ctest test runtime.AFatalRaiseFailsItsTestAlone (the
// disabled names keep them out of the program's own run): a non-continuable
// raise inside a test leaves it as KyRaised, which the test framework takes
// as that test's failure; the next test still runs.
TEST(DISABLED_RaiseInsideATest, IsThatTestsFailure) {
    RaiseFatalError(kFatalAbsentValue);
    ADD_FAILURE() << "a non-continuable raise came back";
}

TEST(DISABLED_RaiseInsideATest, TheNextTestStillRuns) { SUCCEED(); }

}  // namespace
