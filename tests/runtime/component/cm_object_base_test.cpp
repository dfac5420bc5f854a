/*
 * Walks a served object through its states and checks what each step does to the server, the hold
 * count, the parameter locks and the parameters themselves. Going up from Init writes defaults,
 * registers with the server, applies the init list and runs the finish step, and a failure on the
 * way takes the object out again. Op is kept by counted holds, and leaving it runs once the last
 * one is gone. The first entry into Op also raises the configuration lock, which stays up until it
 * is lowered explicitly. The Pex tests reach the same parameters and lock through a second
 * interface of the object.
 */
#include "runtime/component/cm_object_base.h"

#include <gtest/gtest.h>

#include "runtime/cm_test_support.h"
#include "host/init_param_builder.h"

namespace {

using cm_test::CmServer;
using cm_test::CmTestObject;
using cm_test::PexRequester;

// Shared by all suites here; the aliases merely give gtest a separate suite name for each topic.
// TearDown runs before the members are destroyed, so the server still exists when the object is
// released.
struct CmBaseFixture : ::testing::Test {
    CmServer server;
    CmTestObject* o = nullptr;

    void SetUp() override {
        o = NewComObject<CmTestObject>();
        // This is the single reference the fixture owns, and the tests that compare RefCount with
        // 1 count on it.
        o->AddRef();
        o->SetObjectId(0x05010042);
        o->SetObjectName("Container A");
    }
    void TearDown() override { o->Release(); }

    // Returns the raw result, because a successful step may answer a positive count instead of
    // S_OK_.
    HRESULT To(uint32_t state, const InitParameterList* list = nullptr) {
        return o->SetObjState(state, &server, list);
    }
    HRESULT WriteConfig(uint32_t v) { return o->SetObjPara(CmTestObject::kPidConfig, 4, &v, 0); }
    HRESULT WriteDirect(uint32_t v) { return o->SetObjPara(CmTestObject::kPidDirect, 4, &v, 0); }
    // QueryInterface adds a reference to the count shared with the object, and it is given back at
    // once. The returned face is therefore borrowed and good only while the fixture holds the
    // object.
    IPexReadWrite* Pex() {
        void* p = nullptr;
        EXPECT_EQ(o->QueryInterface(kIidPexReadWrite, &p), S_OK_);
        o->Release();  // the fixture's reference holds the object
        return static_cast<IPexReadWrite*>(p);
    }
};

using CmBaseWalk = CmBaseFixture;

TEST_F(CmBaseWalk, UpOnlyThroughSafeopAndOneStepDownFromOp) {
    EXPECT_EQ(To(kObjStateOp), kHrInvalidState);
    EXPECT_EQ(o->State(), kObjStateInit);
    EXPECT_EQ(To(kObjStateSafeop), S_OK_);
    EXPECT_EQ(o->State(), kObjStateSafeop);
    // One request from Init to Safeop passes through the whole initialization, and the finish step
    // runs once on the way.
    EXPECT_EQ(o->finishRuns, 1);
    EXPECT_EQ(o->psSteps, 1);
    EXPECT_EQ(server.added, std::vector<uint32_t>{0x05010042});

    // The SO step answers the configuration lock's new count.
    EXPECT_EQ(To(kObjStateOp), 1);
    // Entering Op takes one hold for the object itself, and leaving gives it back.
    EXPECT_EQ(o->HoldCount(), 1);
    EXPECT_EQ(To(kObjStateInit), kHrInvalidState);
    EXPECT_EQ(o->State(), kObjStateOp);
    EXPECT_EQ(To(kObjStateSafeop), S_OK_);
    EXPECT_EQ(o->HoldCount(), 0);
    // The lock was not lowered on leaving Op, so the second entry counts it to 2. A caller
    // comparing with S_OK_ would take either entry for a failure.
    EXPECT_EQ(To(kObjStateOp), 2);

    EXPECT_EQ(To(kObjStateSafeop), S_OK_);
    EXPECT_EQ(To(kObjStateInit), S_OK_);
    // Back in Init the object is taken out of the server and forgets it, so the next way up needs
    // a server again.
    EXPECT_EQ(server.removed, std::vector<uint32_t>{0x05010042});
    EXPECT_EQ(o->Server(), nullptr);
}

TEST_F(CmBaseWalk, AFailingLeaveOfOpKeepsTheObjectLeavableLater) {
    ASSERT_EQ(To(kObjStateSafeop), S_OK_);
    ASSERT_EQ(To(kObjStateOp), 1);
    o->osResult = Hr(0x98110777u);
    EXPECT_EQ(To(kObjStateSafeop), Hr(0x98110777u));
    EXPECT_EQ(o->State(), kObjStateOp);
    EXPECT_EQ(o->HoldCount(), 1);  // the own hold is back
    // With the own hold restored this goes from 1 to 2 and back to 1. The release is not the last
    // one, so it doesn't start another leave.
    EXPECT_EQ(o->OpHold(), S_OK_);
    EXPECT_EQ(o->OpRelease(), S_OK_);
    o->osResult = S_OK_;
    EXPECT_EQ(To(kObjStateSafeop), S_OK_);
    EXPECT_EQ(o->State(), kObjStateSafeop);
    // One failed and one successful leave; the hold and release in between ran none.
    EXPECT_EQ(o->osSteps, 2);
}

TEST_F(CmBaseWalk, AHolderDefersTheLeaveOfOpToItsRelease) {
    ASSERT_EQ(To(kObjStateSafeop), S_OK_);
    // Outside Op there is nothing to hold: a hold fails and a release is refused, each with its
    // own code.
    EXPECT_EQ(o->OpHold(), E_FAIL_);
    EXPECT_EQ(o->OpRelease(), kHrInvalidState);
    ASSERT_EQ(To(kObjStateOp), 1);
    ASSERT_EQ(o->OpHold(), S_OK_);

    // S_OK_ here means accepted, not done: the object gives up its own hold and asks the holder to
    // release, but stays in Op while the other hold remains.
    EXPECT_EQ(To(kObjStateSafeop), S_OK_);
    EXPECT_EQ(o->State(), kObjStateOp);
    EXPECT_EQ(o->releaseRequests, 1);
    EXPECT_EQ(o->osSteps, 0);

    // The last release runs the deferred leave itself, so the state changes inside this call.
    EXPECT_EQ(o->OpRelease(), S_OK_);
    EXPECT_EQ(o->State(), kObjStateSafeop);
    EXPECT_EQ(o->osSteps, 1);
    EXPECT_EQ(o->HoldCount(), 0);
    EXPECT_EQ(o->OpRelease(), kHrInvalidState);
}

TEST_F(CmBaseWalk, HoldOrGoOpEntersOpOnce) {
    ASSERT_EQ(To(kObjStateSafeop), S_OK_);
    EXPECT_EQ(o->HoldOrGoOp(), S_OK_);
    EXPECT_EQ(o->State(), kObjStateOp);
    // One hold is the object's own from entering Op, the other the caller's. The next call adds a
    // hold without a second SO step.
    EXPECT_EQ(o->HoldCount(), 2);
    EXPECT_EQ(o->HoldOrGoOp(), S_OK_);
    EXPECT_EQ(o->soSteps, 1);
}

using CmBaseInit = CmBaseFixture;

TEST_F(CmBaseInit, TheThirdRecordRefusedIsMarkedLoggedAndTakesTheObjectOut) {
    InitParamListBuilder list;
    list.Add(CmTestObject::kPidConfig, uint32_t{5}).Add(CmTestObject::kPidDirect, uint32_t{6});
    list.Add(CmTestObject::kPidConfig, uint64_t{7});  // 8 bytes for a 4-byte parameter
    list.Add(CmTestObject::kPidDirect, uint32_t{8});
    // The log keeps the parameter's own error, 0x98110705. The returned code differs from it in
    // one digit, a 3 for the third record.
    EXPECT_EQ(To(kObjStatePreop, list.List()), Hr(0x98113705u));
    EXPECT_EQ(o->State(), kObjStateInit);
    EXPECT_EQ(o->config, 5u);
    // Records before the failing one stay applied, so direct keeps 6; the fourth record, with 8,
    // is never reached.
    EXPECT_EQ(o->direct, 6u);
    EXPECT_EQ(server.removed, std::vector<uint32_t>{0x05010042});
    EXPECT_EQ(o->finishRuns, 0);
    ASSERT_EQ(server.logs.size(), 1u);
    EXPECT_EQ(server.logs[0].code, 20u);
    EXPECT_EQ(server.logs[0].text,
              "KySetObjPara failed ('Container A' OID 0x05010042) hr = 0x98110705, PID = 0x05010001, LEN = 8");
}

TEST_F(CmBaseInit, DefaultsComeBeforeTheServerAndTheInitListOverridesThem) {
    o->writeDefault = true;
    uint32_t atAdd = 0;
    // Reads the parameter at the moment of registration: 77 shows that the default was already
    // written, and 9 at the end that the list came later.
    server.onAdd = [&] { atAdd = o->config; };
    InitParamListBuilder list;
    list.Add(CmTestObject::kPidConfig, uint32_t{9});
    EXPECT_EQ(To(kObjStatePreop, list.List()), S_OK_);
    EXPECT_EQ(atAdd, 77u);
    EXPECT_EQ(o->config, 9u);
    EXPECT_EQ(o->defaultRuns, 1);
}

TEST_F(CmBaseInit, NoServerAndAFailingFinishLeaveTheObjectInInit) {
    EXPECT_EQ(o->SetObjState(kObjStatePreop, nullptr, nullptr), kHrNoServerAtInit);
    EXPECT_EQ(o->State(), kObjStateInit);
    EXPECT_TRUE(server.added.empty());

    // The finish step runs after registration, so its failure has to take the object out of the
    // server again.
    o->finishResult = Hr(0x98110799u);
    EXPECT_EQ(To(kObjStatePreop), Hr(0x98110799u));
    EXPECT_EQ(o->State(), kObjStateInit);
    EXPECT_EQ(server.removed, std::vector<uint32_t>{0x05010042});
    // Retried without a server: nothing left to take out.
    EXPECT_EQ(o->SetObjState(kObjStatePreop, nullptr, nullptr), kHrNoServerAtInit);
    EXPECT_EQ(server.removed.size(), 1u);
}

TEST_F(CmBaseInit, AnIdTheServerRefusesIsNeverRemovedFromIt) {
    // A refused registration leaves nothing to undo. The object stays in Init, from where the same
    // request can simply be repeated.
    server.addResult = Hr(0x98110704u);
    EXPECT_EQ(To(kObjStatePreop), Hr(0x98110704u));
    EXPECT_TRUE(server.removed.empty());
    server.addResult = S_OK_;
    EXPECT_EQ(To(kObjStatePreop), S_OK_);
    EXPECT_EQ(To(kObjStateInit), S_OK_);
    EXPECT_EQ(server.removed, std::vector<uint32_t>{0x05010042});
}

using CmBaseLocks = CmBaseFixture;

TEST_F(CmBaseLocks, TheConfigurationLockHoldsFromTheFirstOpUntilPexLowersIt) {
    EXPECT_EQ(WriteConfig(1), S_OK_);
    ASSERT_EQ(To(kObjStateSafeop), S_OK_);
    EXPECT_EQ(WriteConfig(2), S_OK_);
    ASSERT_EQ(To(kObjStateOp), 1);
    EXPECT_EQ(WriteConfig(3), kHrParameterLocked);
    // Only the configuration parameter obeys this lock; the direct one stays writable in Op.
    EXPECT_EQ(WriteDirect(3), S_OK_);
    ASSERT_EQ(To(kObjStateSafeop), S_OK_);
    EXPECT_EQ(WriteConfig(4), kHrParameterLocked);
    EXPECT_EQ(o->config, 2u);

    PexRequester pex;
    IPexReadWrite* face = Pex();
    // The lock groups accept writes alone. This read is refused, gets no reply and leaves the lock
    // up.
    EXPECT_EQ(pex.Send(face, kPexCommandRead, kPexGroupLowerConfigLock, 4), kHrBusy);
    EXPECT_EQ(pex.Send(face, kPexCommandWrite, kPexGroupLowerConfigLock, 0), S_OK_);
    ASSERT_EQ(pex.replies.size(), 1u);
    EXPECT_TRUE(pex.replies[0].data.empty());
    EXPECT_EQ(WriteConfig(5), S_OK_);

    // A raise through Pex takes a lowered lock to 1, and leaves a raised one.
    EXPECT_EQ(pex.Send(face, kPexCommandWrite, kPexGroupRaiseConfigLock, 0), S_OK_);
    EXPECT_EQ(o->ParamLock().Count(kCmConfigLock), 1u);
    EXPECT_EQ(WriteConfig(6), kHrParameterLocked);
    o->ParamLock().Lock(kCmConfigLock);
    EXPECT_EQ(pex.Send(face, kPexCommandWrite, kPexGroupRaiseConfigLock, 0), S_OK_);
    EXPECT_EQ(o->ParamLock().Count(kCmConfigLock), 2u);
    // Lowering through Pex clears the whole count, 2 to 0 in one request, where
    // LowerConfigLockByOne would leave 1.
    EXPECT_EQ(pex.Send(face, kPexCommandWrite, kPexGroupLowerConfigLock, 0), S_OK_);
    EXPECT_EQ(o->ParamLock().Count(kCmConfigLock), 0u);
}

// Taking back one raise lowers by one and never below 0; the write lock
// is not touched.
TEST_F(CmBaseLocks, OneRaiseTakenBackLowersByOneOnly) {
    CCmParamLock& lock = o->ParamLock();
    lock.Lock(kCmWriteLock);
    for (const uint32_t raised : {0u, 1u, 3u}) {
        SCOPED_TRACE(raised);
        for (uint32_t i = 0; i < raised; ++i) lock.Lock(kCmConfigLock);
        lock.LowerConfigLockByOne();
        EXPECT_EQ(lock.Count(kCmConfigLock), raised == 0 ? 0u : raised - 1);
        // Back to 0 before the next pass, so that each value of raised is the exact count that
        // pass starts from.
        lock.LowerConfigLockToZero();
    }
    EXPECT_EQ(lock.Count(kCmWriteLock), 1u);
}

TEST_F(CmBaseLocks, TheWriteLockRefusesEveryWrite) {
    CCmParamLock& lock = o->ParamLock();
    // Lock and Unlock answer the new count, here 1 and later 0.
    EXPECT_EQ(lock.Lock(kCmWriteLock), 1);
    EXPECT_EQ(WriteDirect(1), kHrParameterLocked);
    EXPECT_EQ(WriteConfig(1), kHrParameterLocked);
    // Starts at a value that is neither answer, so the checks prove that IsLocked writes it.
    uint32_t locked = 9;
    EXPECT_EQ(lock.IsLocked(kCmWriteLock, &locked), S_OK_);
    EXPECT_EQ(locked, 1u);
    EXPECT_EQ(lock.Unlock(kCmWriteLock), 0);
    EXPECT_EQ(lock.IsLocked(kCmWriteLock, &locked), S_OK_);
    EXPECT_EQ(locked, 0u);
    EXPECT_EQ(WriteDirect(1), S_OK_);

    EXPECT_EQ(lock.IsLocked(2, &locked), kHrLockIndex);
    // Lock and Unlock report a bad index as -1, which can't be mistaken for a count, while
    // IsLocked has an error code for it.
    EXPECT_EQ(lock.Lock(2), -1);
    EXPECT_EQ(lock.Unlock(2), -1);
    // Starts non-null to show that a failed query clears the pointer.
    void* p = &locked;
    EXPECT_EQ(lock.QueryInterface(kIidComponentBase, &p), kHrInterfaceMissing);
    EXPECT_EQ(p, nullptr);
    // Counting only: the object goes on living.
    lock.AddRef();
    // Reaching 0 deletes nothing, because the lock is part of the object and lives as long as it
    // does. The object's own count isn't affected.
    EXPECT_EQ(lock.Release(), 0u);
    EXPECT_EQ(o->RefCount(), 1u);
}

TEST_F(CmBaseLocks, TheBaseKnowsNoParameterAndChecksNoFlags) {
    uint32_t v = 1, size = 4;
    // The qualified name bypasses the override in the test class and calls the base directly.
    EXPECT_EQ(o->CCmObjectBase::GetObjPara(0x05019999, &size, &v, 0), kHrUnknownParameter);
    // Neither the context word nor bit 15 change a base write.
    EXPECT_EQ(o->SetObjPara(0x0501F999, 4, &v, 0), kHrUnknownParameter);
    EXPECT_EQ(o->SetObjPara(CmTestObject::kPidConfig, 4, &v, 0x55), S_OK_);
}

using CmBasePex = CmBaseFixture;

TEST_F(CmBasePex, ReadsWritesAndReadWritesByGroup) {
    PexRequester pex;
    IPexReadWrite* face = Pex();
    o->config = 0x11;
    EXPECT_EQ(pex.Send(face, kPexCommandRead, CmTestObject::kPidConfig, 4), S_OK_);
    // The old value is read before the new one is stored, so the reply carries 0x11 while config
    // becomes 0x22.
    EXPECT_EQ(pex.Send(face, kPexCommandReadWrite, CmTestObject::kPidConfig, 4, cm_test::BytesOf(uint32_t{0x22})),
              S_OK_);
    EXPECT_EQ(pex.Send(face, kPexCommandWrite, CmTestObject::kPidConfig, 0, cm_test::BytesOf(uint32_t{0x33})),
              S_OK_);
    ASSERT_EQ(pex.replies.size(), 3u);
    EXPECT_EQ(cm_test::ValueOf<uint32_t>(pex.replies[0].data), 0x11u);
    EXPECT_EQ(cm_test::ValueOf<uint32_t>(pex.replies[1].data), 0x11u);  // from before the write
    EXPECT_TRUE(pex.replies[2].data.empty());
    EXPECT_EQ(o->config, 0x33u);
    // The handler returns what the answer returned.
    pex.answerResult = Hr(0x98110001u);
    EXPECT_EQ(pex.Send(face, kPexCommandRead, CmTestObject::kPidConfig, 4), Hr(0x98110001u));
}

TEST_F(CmBasePex, RefusalsGoUnanswered) {
    PexRequester pex;
    IPexReadWrite* face = Pex();
    const int readsBefore = o->reads;
    // The length is checked before the parameter is touched, which the unchanged read counter
    // below confirms.
    EXPECT_EQ(pex.Send(face, kPexCommandRead, CmTestObject::kPidConfig, 129), kHrWrongSize);
    EXPECT_EQ(pex.Send(face, kPexCommandReadWrite, CmTestObject::kPidConfig, 129), kHrWrongSize);
    EXPECT_EQ(o->reads, readsBefore);
    EXPECT_EQ(pex.Send(face, 5, CmTestObject::kPidConfig, 4), kHrBusy);
    EXPECT_EQ(pex.Send(face, kPexCommandRead, 0x05019999, 4), kHrUnknownParameter);
    EXPECT_EQ(pex.Send(face, kPexCommandWrite, CmTestObject::kPidConfig, 0, {1, 2}), kHrWrongSize);
    // A failing write of a ReadWrite: nothing answered, nothing written.
    EXPECT_EQ(pex.Send(face, kPexCommandReadWrite, CmTestObject::kPidConfig, 4, {1, 2, 3}), kHrWrongSize);
    EXPECT_TRUE(pex.replies.empty());
    PexRequestHeader header{};
    header.command = kPexCommandRead;
    // Called without a requester, which leaves nobody to answer and is refused as a null pointer.
    EXPECT_EQ(face->PexReadWriteInd(nullptr, &header, CmTestObject::kPidConfig, 4, 0, nullptr, 0), E_POINTER_);
}

TEST_F(CmBasePex, TheFaceSharesTheObjectsCountAndInterfaces) {
    IPexReadWrite* face = Pex();
    face->AddRef();
    EXPECT_EQ(o->RefCount(), 2u);
    void* p = nullptr;
    // A query through the face yields the object's own interface pointer and one more reference on
    // the shared count, given back just below.
    EXPECT_EQ(face->QueryInterface(kIidServedObject, &p), S_OK_);
    EXPECT_EQ(p, static_cast<IServedObject*>(o));
    static_cast<IServedObject*>(p)->Release();
    EXPECT_EQ(face->QueryInterface(GuidFrom("00000099-0000-0000-E000-000000000064"), &p), kHrInterfaceMissing);
    EXPECT_EQ(p, nullptr);
    face->Release();
    EXPECT_EQ(o->RefCount(), 1u);
}

TEST_F(CmBasePex, NamesAreCopiedWithinTheBuffer) {
    char b[4] = {'x', 'x', 'x', 'x'};
    // A length of 1 has room for the terminator alone. The x after it must survive, which shows
    // that nothing is written past the given length.
    EXPECT_EQ(o->GetObjectName(b, 1), S_OK_);
    EXPECT_EQ(b[0], '\0');
    EXPECT_EQ(b[1], 'x');
    Guid id{};
    EXPECT_EQ(o->GetClassId(&id), S_OK_);
    EXPECT_EQ(id, cm_test::kCmTestClass);
}

}  // namespace
