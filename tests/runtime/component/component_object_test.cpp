/*
 * Drives a test component through its state machine and checks result codes, the steps run, the
 * hold count and the references kept on a recording server. Reach brings the fixture's object from
 * INIT to a start state; a test then makes its own request and compares the recorded steps. Being
 * in OP counts as one hold, and further holds postpone leaving OP until the last of them is
 * released. Other tests feed parameter lists, well formed and malformed, into the first step of a
 * request, and the rest cover the parameter rules, identity, names and ObjectRef.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runtime/component_test_support.h"
#include "host/init_param_builder.h"
#include "ortelia/ortelia.h"

namespace {

using Step = TestComponent::Step;

// One counted reference on a fresh object, given back at the end.
class ComponentTest : public ::testing::Test {
protected:
    // NewComObject hands out an object with a count of 0, so the first AddRef makes it 1 and the
    // Release in TearDown deletes it.
    void SetUp() override {
        obj = NewComObject<TestComponent>();
        ASSERT_NE(obj, nullptr);
        obj->AddRef();
    }
    void TearDown() override {
        // TearDown runs even when an assertion in SetUp failed, and obj may be null then.
        if (obj) obj->Release();
    }

    // Walks up one request at a time and forgets the steps it took.
    void Reach(uint32_t state) {
        // OP can be entered from SAFEOP alone, so the way up names each state in between. The loop
        // relies on the state values rising along the path; for INIT it stops before the first
        // request.
        const uint32_t path[] = {kObjStatePreop, kObjStateSafeop, kObjStateOp};
        for (uint32_t s : path) {
            if (s > state) break;
            ASSERT_EQ(obj->SetObjState(s, &server, nullptr), S_OK_) << ObjStateName(s);
        }
        ASSERT_EQ(obj->State(), state);
        obj->steps.clear();
        obj->stateDuringStep.clear();
    }

    RecordingServer server;
    TestComponent* obj = nullptr;
};

// ---- the walk -----------------------------------------------------------------

struct WalkCase {
    uint32_t from;
    uint32_t to;
    HRESULT result;
    // Equal to the start state when the request is refused.
    uint32_t end;
    // In the order they run; empty for a refused request and for one that asks for the current
    // state.
    std::vector<Step> steps;
};

class WalkTest : public ComponentTest, public ::testing::WithParamInterface<WalkCase> {};

// Compares the whole step list as well as the end state, so a refused request must not have run
// part of the way. INIT to OP, for example, has to answer kHrInvalidState with no step recorded,
// not stop in SAFEOP after two.
TEST_P(WalkTest, RunsOnlyNeighbouringStepsAndNeverJumpsIntoOrOutOfOp) {
    const WalkCase& c = GetParam();
    Reach(c.from);
    EXPECT_EQ(obj->SetObjState(c.to, &server, nullptr), c.result);
    EXPECT_EQ(obj->State(), c.end);
    EXPECT_EQ(obj->steps, c.steps);
    // OP itself holds the object once, so the count is 1 there without any outside holder and 0 in
    // the other states.
    EXPECT_EQ(obj->HoldCount(), c.end == kObjStateOp ? 1 : 0);
}

using S = TestComponent::Step;
// One request may cover two steps, as INIT to SAFEOP does with IP and then PS. OP is the
// exception: it is entered from SAFEOP and left to SAFEOP, and a request that would pass through
// it is refused as a whole. Asking for the current state succeeds and runs nothing.
INSTANTIATE_TEST_SUITE_P(
    Requests, WalkTest,
    ::testing::Values(WalkCase{kObjStateInit, kObjStatePreop, S_OK_, kObjStatePreop, {S::IP}},
                      WalkCase{kObjStateInit, kObjStateSafeop, S_OK_, kObjStateSafeop, {S::IP, S::PS}},
                      WalkCase{kObjStateInit, kObjStateOp, kHrInvalidState, kObjStateInit, {}},
                      WalkCase{kObjStatePreop, kObjStateOp, kHrInvalidState, kObjStatePreop, {}},
                      WalkCase{kObjStateSafeop, kObjStateOp, S_OK_, kObjStateOp, {S::SO}},
                      WalkCase{kObjStateOp, kObjStateSafeop, S_OK_, kObjStateSafeop, {S::OS}},
                      WalkCase{kObjStateOp, kObjStatePreop, kHrInvalidState, kObjStateOp, {}},
                      WalkCase{kObjStateOp, kObjStateInit, kHrInvalidState, kObjStateOp, {}},
                      WalkCase{kObjStateSafeop, kObjStateInit, S_OK_, kObjStateInit, {S::SP, S::PI}},
                      WalkCase{kObjStateSafeop, kObjStatePreop, S_OK_, kObjStatePreop, {S::SP}},
                      WalkCase{kObjStatePreop, kObjStateInit, S_OK_, kObjStateInit, {S::PI}},
                      WalkCase{kObjStatePreop, kObjStatePreop, S_OK_, kObjStatePreop, {}},
                      WalkCase{kObjStateOp, kObjStateOp, S_OK_, kObjStateOp, {}},
                      // Not a state: refused, so that no request can run
                      // from INIT into OP under another name.
                      WalkCase{kObjStateInit, 16, kHrInvalidState, kObjStateInit, {}},
                      WalkCase{kObjStateInit, 3, kHrInvalidState, kObjStateInit, {}},
                      WalkCase{kObjStateSafeop, 0, kHrInvalidState, kObjStateSafeop, {}}));

struct FailCase {
    uint32_t from;
    uint32_t to;
    // The step made to answer an error; a step before it in the same request succeeds.
    Step failing;
    uint32_t end;  // where the failure leaves the object
};

class FailingStepTest : public ComponentTest, public ::testing::WithParamInterface<FailCase> {};

// The state advances step by step, so what was reached before the failure is kept and not rolled
// back. INIT to SAFEOP with PS failing ends in PREOP, because IP had already passed.
TEST_P(FailingStepTest, LeavesTheObjectInTheLastStateReached) {
    const FailCase& c = GetParam();
    Reach(c.from);
    const HRESULT code = Hr(0x98110777u);
    obj->results[c.failing] = code;
    EXPECT_EQ(obj->SetObjState(c.to, &server, nullptr), code);
    EXPECT_EQ(obj->State(), c.end);
    // Nothing runs after the failing step, so it is the last one recorded.
    EXPECT_EQ(obj->steps.back(), c.failing);
    EXPECT_EQ(obj->PendingState(), 0u);
    // A failed SO must not leave a hold behind in SAFEOP, and a failed OS must leave the object in
    // OP with its own hold intact.
    EXPECT_EQ(obj->HoldCount(), c.end == kObjStateOp ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, FailingStepTest,
                         ::testing::Values(FailCase{kObjStateInit, kObjStateSafeop, S::IP, kObjStateInit},
                                           FailCase{kObjStateInit, kObjStateSafeop, S::PS, kObjStatePreop},
                                           FailCase{kObjStateSafeop, kObjStateOp, S::SO, kObjStateSafeop},
                                           FailCase{kObjStateOp, kObjStateSafeop, S::OS, kObjStateOp},
                                           FailCase{kObjStateSafeop, kObjStateInit, S::SP, kObjStateSafeop},
                                           FailCase{kObjStateSafeop, kObjStateInit, S::PI, kObjStatePreop}));

// Going down, the state is lowered before the step runs; going up, it is raised after the step has
// succeeded. So OS sees SAFEOP, while PS sees PREOP. Together with the failure cases this means
// that a failing step down has to put the upper state back.
TEST_F(ComponentTest, StepsGoingDownSeeTheLowerStateAlready) {
    Reach(kObjStateOp);
    ASSERT_EQ(obj->SetObjState(kObjStateSafeop, &server, nullptr), S_OK_);
    ASSERT_EQ(obj->SetObjState(kObjStateInit, &server, nullptr), S_OK_);
    EXPECT_EQ(obj->stateDuringStep, (std::vector<uint32_t>{kObjStateSafeop, kObjStatePreop, kObjStateInit}));
    ASSERT_EQ(obj->SetObjState(kObjStateSafeop, &server, nullptr), S_OK_);
    // The record was not cleared in between, so the three entries of the way down come first and
    // the two of the way up follow.
    EXPECT_EQ(obj->stateDuringStep,
              (std::vector<uint32_t>{kObjStateSafeop, kObjStatePreop, kObjStateInit, kObjStateInit, kObjStatePreop}));
}

// The failed OS has to leave the object in OP with a count of 1 and no request pending. The second
// request then finds no other holder, runs OS at once and ends with a count of 0.
TEST_F(ComponentTest, OpCanBeLeftAgainAfterAFailedLeave) {
    Reach(kObjStateOp);
    obj->results[S::OS] = E_FAIL_;
    ASSERT_EQ(obj->SetObjState(kObjStateSafeop, &server, nullptr), E_FAIL_);
    obj->results[S::OS] = S_OK_;
    EXPECT_EQ(obj->SetObjState(kObjStateSafeop, &server, nullptr), S_OK_);
    EXPECT_EQ(obj->State(), kObjStateSafeop);
    EXPECT_EQ(obj->HoldCount(), 0);
}

TEST_F(ComponentTest, TheListGoesToTheFirstStepOfTheRequest) {
    InitParamListBuilder list;
    list.Add(TestComponent::kPidU32, uint32_t{5});
    ASSERT_EQ(obj->SetObjState(kObjStateSafeop, &server, list.List()), S_OK_);
    EXPECT_EQ(obj->ipList, list.List());
    EXPECT_EQ(obj->psList, nullptr);

    // Back to PREOP, so that PS becomes the first step of the next request and receives the list
    // that IP received before.
    ASSERT_EQ(obj->SetObjState(kObjStatePreop, &server, nullptr), S_OK_);
    ASSERT_EQ(obj->SetObjState(kObjStateSafeop, &server, list.List()), S_OK_);
    EXPECT_EQ(obj->psList, list.List());
}

TEST_F(ComponentTest, ASecondRequestForOpDuringTheSoStepIsBusy) {
    Reach(kObjStateSafeop);
    // The hook captures nothing, so it hands its results out through statics.
    static HRESULT nested;
    static HRESULT hold;
    obj->duringStep = [](TestComponent& c, Step s) {
        if (s != S::SO) return;
        // This call is made from inside the outer request's SO step. Accepting it would start SO a
        // second time while the first is still running.
        nested = c.SetObjState(kObjStateOp, nullptr, nullptr);
        // The count is 1 during SO, but the object is not in OP yet.
        hold = c.OpHold();
    };
    ASSERT_EQ(obj->SetObjState(kObjStateOp, &server, nullptr), S_OK_);
    EXPECT_EQ(nested, kHrBusy);
    EXPECT_EQ(hold, E_FAIL_);
    // Neither the refused request nor the refused hold may leave a trace in the count.
    EXPECT_EQ(obj->HoldCount(), 1);
}

// ---- OP holds -----------------------------------------------------------------

TEST_F(ComponentTest, HoldsOutsideOpAreRefused) {
    Reach(kObjStateSafeop);
    EXPECT_EQ(obj->OpHold(), E_FAIL_);
    EXPECT_EQ(obj->HoldCount(), 0);
    // The count is already 0 here, so the release is refused instead of taking it below zero.
    EXPECT_EQ(obj->OpRelease(), kHrInvalidState);
    EXPECT_EQ(obj->HoldCount(), 0);
}

// A leave request that meets a holder answers S_OK_ although the state has not changed yet: it is
// kept as pending and the hook is called. The OS step then runs inside the OpRelease that gives
// back the last outside hold. Callers must therefore not take S_OK_ as proof that OP has been
// left.
TEST_F(ComponentTest, AHolderDelaysLeavingOpUntilItsRelease) {
    Reach(kObjStateOp);
    ASSERT_EQ(obj->OpHold(), S_OK_);
    EXPECT_EQ(obj->HoldCount(), 2);

    EXPECT_EQ(obj->SetObjState(kObjStateSafeop, &server, nullptr), S_OK_);
    EXPECT_EQ(obj->State(), kObjStateOp);
    uint32_t reported = 0;
    obj->GetObjState(&reported);
    EXPECT_EQ(reported, kObjStateOp);
    EXPECT_EQ(obj->PendingState(), kObjStateSafeop);
    EXPECT_EQ(obj->leaveOpHooks, 1);
    EXPECT_TRUE(obj->steps.empty());
    // A repeated request waits with the first.
    EXPECT_EQ(obj->SetObjState(kObjStateSafeop, &server, nullptr), S_OK_);
    // Still 1: the hook is called once for a pending leave, not once for each request.
    EXPECT_EQ(obj->leaveOpHooks, 1);

    EXPECT_EQ(obj->OpRelease(), S_OK_);
    EXPECT_EQ(obj->State(), kObjStateSafeop);
    EXPECT_EQ(obj->steps, std::vector<Step>{S::OS});
    EXPECT_EQ(obj->PendingState(), 0u);
    // The hold that belongs to OP itself went together with the holder's, so the count drops from
    // 2 to 0 over the whole leave.
    EXPECT_EQ(obj->HoldCount(), 0);
}

// Two holders and OP's own hold make three. The first release still leaves a holder, so the state
// stays OP; the second runs OS, and runs it once.
TEST_F(ComponentTest, OnlyTheLastOfSeveralHoldersLeavesOp) {
    Reach(kObjStateOp);
    ASSERT_EQ(obj->OpHold(), S_OK_);
    ASSERT_EQ(obj->OpHold(), S_OK_);
    ASSERT_EQ(obj->SetObjState(kObjStateSafeop, &server, nullptr), S_OK_);
    EXPECT_EQ(obj->OpRelease(), S_OK_);
    EXPECT_EQ(obj->State(), kObjStateOp);
    EXPECT_EQ(obj->OpRelease(), S_OK_);
    EXPECT_EQ(obj->State(), kObjStateSafeop);
    EXPECT_EQ(obj->steps, std::vector<Step>{S::OS});
}

// With a count of 1 there is no holder to notify, so the hook is skipped and OS runs within the
// request itself.
TEST_F(ComponentTest, WithoutHoldersOpIsLeftAtOnceWithoutTheHook) {
    Reach(kObjStateOp);
    EXPECT_EQ(obj->SetObjState(kObjStateSafeop, &server, nullptr), S_OK_);
    EXPECT_EQ(obj->leaveOpHooks, 0);
    EXPECT_EQ(obj->State(), kObjStateSafeop);
}

// The only outside hold is given back while SetObjState is still inside the hook. No later
// OpRelease will come, so the leave has to be completed before the request returns, and OS must
// still run exactly once.
TEST_F(ComponentTest, AHolderThatLetsGoInTheHookLetsTheRequestThrough) {
    Reach(kObjStateOp);
    ASSERT_EQ(obj->OpHold(), S_OK_);
    obj->onLeaveOp = &TestComponent::Release1;
    EXPECT_EQ(obj->SetObjState(kObjStateSafeop, &server, nullptr), S_OK_);
    EXPECT_EQ(obj->State(), kObjStateSafeop);
    EXPECT_EQ(obj->steps, std::vector<Step>{S::OS});
    EXPECT_EQ(obj->HoldCount(), 0);
}

// From SAFEOP the call both enters OP and takes a hold for the caller, which gives a count of 2.
// When the object is already in OP it adds just the hold, giving 3. In PREOP it is refused and the
// state stays as it was.
TEST_F(ComponentTest, HoldOrGoOpEntersOpFromSafeopOnly) {
    Reach(kObjStatePreop);
    EXPECT_EQ(obj->HoldOrGoOp(), kHrInvalidState);
    EXPECT_EQ(obj->State(), kObjStatePreop);
    ASSERT_EQ(obj->SetObjState(kObjStateSafeop, &server, nullptr), S_OK_);
    EXPECT_EQ(obj->HoldOrGoOp(), S_OK_);
    EXPECT_EQ(obj->State(), kObjStateOp);
    EXPECT_EQ(obj->HoldCount(), 2);
    EXPECT_EQ(obj->HoldOrGoOp(), S_OK_);
    EXPECT_EQ(obj->HoldCount(), 3);
}

// Races a leave request against threads that take and give back holds. Whichever thread drops the
// last hold must run OS, with the request neither lost nor carried out twice.
TEST_F(ComponentTest, HoldersOnOtherThreadsNeverLoseALeaveRequest) {
    Reach(kObjStateOp);
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    // Counts successful holds so that the request can wait until the threads are at work. Up to 4
    // * 20000 = 80000 holds can succeed before the request, so the 1000 waited for is always
    // reached.
    std::atomic<int> held{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                // Once the object has left OP the hold fails, and a failed hold must not be
                // followed by a release.
                if (Succeeded(obj->OpHold())) {
                    held.fetch_add(1);
                    obj->OpRelease();
                }
            }
        });
    }
    // The request comes while the holders are busy.
    while (held.load() < 1000) std::this_thread::yield();
    // OS may run in this call or in the OpRelease of a holder thread, so the results are checked
    // after the joins.
    EXPECT_EQ(obj->SetObjState(kObjStateSafeop, &server, nullptr), S_OK_);
    for (auto& t : threads) t.join();
    EXPECT_EQ(obj->State(), kObjStateSafeop);
    EXPECT_EQ(obj->HoldCount(), 0);
    EXPECT_EQ(obj->PendingState(), 0u);
    // A single entry shows that just one thread ran the step.
    EXPECT_EQ(obj->steps, std::vector<Step>{S::OS});
}

// ---- the INIT to PREOP step -------------------------------------------------------

TEST_F(ComponentTest, InitToPreopRegistersUnderTheIdAndPreopToInitRemoves) {
    obj->SetObjectId(0x123);
    // Taken as a baseline: the object takes one reference on the server in IP and returns it in
    // PI.
    const int refs = server.refs;
    ASSERT_EQ(obj->SetObjState(kObjStatePreop, &server, nullptr), S_OK_);
    EXPECT_EQ(server.added, std::vector<uint32_t>{0x123});
    EXPECT_EQ(obj->Server(), &server);
    EXPECT_EQ(server.refs, refs + 1);
    // A success code other than S_OK_ from the removal is passed on as the result of the request,
    // and the server is let go all the same.
    server.removeResult = S_NOTHING_DONE;
    EXPECT_EQ(obj->SetObjState(kObjStateInit, &server, nullptr), S_NOTHING_DONE);
    EXPECT_EQ(server.removed, std::vector<uint32_t>{0x123});
    EXPECT_EQ(obj->Server(), nullptr);
    EXPECT_EQ(server.refs, refs);
}

// Registration and removal both depend on the id, so an object that was never given one makes both
// steps without being added to or removed from the server.
TEST_F(ComponentTest, WithoutAnIdNothingIsRegistered) {
    ASSERT_EQ(obj->SetObjState(kObjStatePreop, &server, nullptr), S_OK_);
    ASSERT_EQ(obj->SetObjState(kObjStateInit, &server, nullptr), S_OK_);
    EXPECT_TRUE(server.added.empty());
    EXPECT_TRUE(server.removed.empty());
}

TEST_F(ComponentTest, InitToPreopNeedsAServer) {
    EXPECT_EQ(obj->SetObjState(kObjStatePreop, nullptr, nullptr), E_POINTER_);
    EXPECT_EQ(obj->State(), kObjStateInit);
}

// Registration comes before the list within the IP step, otherwise u32 would already be 9. As
// nothing was registered, the failure must not trigger a removal either.
TEST_F(ComponentTest, ARefusedRegistrationIsReturnedBeforeAnythingIsApplied) {
    obj->SetObjectId(0x44);
    server.addResult = Hr(0x98110711u);
    InitParamListBuilder list;
    list.Add(TestComponent::kPidU32, uint32_t{9});
    EXPECT_EQ(obj->SetObjState(kObjStatePreop, &server, list.List()), Hr(0x98110711u));
    EXPECT_EQ(obj->u32, 0u);
    EXPECT_TRUE(server.removed.empty());
    EXPECT_EQ(obj->State(), kObjStateInit);
}

TEST_F(ComponentTest, ANewServerReplacesTheOneHeld) {
    RecordingServer other;
    InitParamListBuilder bad;
    // This id is unknown and has bit 15 clear, so the step fails on the first record.
    bad.Add(0x0777u, uint32_t{0});
    // A failed step keeps the server it was given.
    ASSERT_EQ(obj->SetObjState(kObjStatePreop, &server, bad.List()), Hr(0x98111703u));
    // One reference belongs to the local server variable and one to the object.
    EXPECT_EQ(server.refs, 2);
    ASSERT_EQ(obj->SetObjState(kObjStatePreop, &other, nullptr), S_OK_);
    EXPECT_EQ(obj->Server(), &other);
    // Taking the new server gives back the reference on the old one, from 2 to 1; if it were kept,
    // the old server would stay referenced for good.
    EXPECT_EQ(server.refs, 1);
    EXPECT_EQ(other.refs, 2);
    ASSERT_EQ(obj->SetObjState(kObjStateInit, &other, nullptr), S_OK_);
    EXPECT_EQ(other.refs, 1);
}

TEST_F(ComponentTest, TheListIsAppliedInOrderAndOptionalUnknownIdsPass) {
    InitParamListBuilder list;
    list.Add(TestComponent::kPidU64, uint64_t{0x1122334455667788ull})
        .Add(0x8123u, uint8_t{1})  // unknown, bit 15 set: answers 1
        .Add(TestComponent::kPidU32, uint32_t{42});
    ASSERT_EQ(obj->SetObjState(kObjStatePreop, &server, list.List()), S_OK_);
    EXPECT_EQ(obj->u64, 0x1122334455667788ull);
    EXPECT_EQ(obj->u32, 42u);
    // The ids appear in list order, not sorted, and the skipped optional record leaves no entry.
    EXPECT_EQ(obj->written, (std::vector<uint32_t>{TestComponent::kPidU64, TestComponent::kPidU32}));
    EXPECT_TRUE(server.logs.empty());
}

TEST_F(ComponentTest, AnEmptyListAppliesNothing) {
    InitParamListBuilder list;
    ASSERT_EQ(obj->SetObjState(kObjStatePreop, &server, list.List()), S_OK_);
    EXPECT_TRUE(obj->written.empty());
}

// Describes where in the list a record fails and how its code is changed on the way out.
// kHrWrongSize at index 2 is logged as it is but returned as 0x98113705: the record number counted
// from 1, here 3, goes into bits 12 to 15.
struct MarkCase {
    uint32_t failingIndex;  // from 0
    uint32_t pid;           // of the failing record
    uint32_t length;        // its data length
    HRESULT logged;         // the code as the step met it
    // Same as the logged code when the record number does not fit or the code is not one that gets
    // marked.
    HRESULT returned;
};

class InitListFailureTest : public ComponentTest, public ::testing::WithParamInterface<MarkCase> {};

// Fails one record of a list and checks that what came before it stays applied, that nothing after
// it is, and that the registration made earlier in the step is taken back.
TEST_P(InitListFailureTest, MarksTheFirstFifteenRecordsAndStopsThere) {
    const MarkCase& c = GetParam();
    obj->SetObjectId(0xAB0042);
    obj->SetObjectName("Axis 1");
    InitParamListBuilder list;
    // The leading records write 1, 2, 3 and so on to the same parameter, so u32 ends up equal to
    // the number of records applied: 2 for index 2, and still 0 for index 0.
    for (uint32_t i = 0; i < c.failingIndex; ++i) list.Add(TestComponent::kPidU32, i + 1);
    // Eight bytes cover the longest record length in the table.
    const uint8_t data[8] = {};
    list.AddBytes(c.pid, data, c.length);
    list.Add(TestComponent::kPidU64, uint64_t{99});  // never applied

    // The request aims at SAFEOP, but the list fails in IP, so PS is not reached and the object
    // stays in INIT.
    EXPECT_EQ(obj->SetObjState(kObjStateSafeop, &server, list.List()), c.returned);
    EXPECT_EQ(obj->State(), kObjStateInit);
    EXPECT_EQ(obj->written.size(), c.failingIndex);
    EXPECT_EQ(obj->u32, c.failingIndex);  // earlier records stay applied
    EXPECT_EQ(obj->u64, 0u);
    EXPECT_EQ(server.removed, std::vector<uint32_t>{0xAB0042});
    ASSERT_EQ(server.logs.size(), 1u);
    EXPECT_EQ(server.logs[0].code, kTraceSetObjParaFailed);
    char expected[200];
    // The text carries the code as the step met it, without the record number; the number is found
    // in the returned code alone.
    std::snprintf(expected, sizeof expected,
                  "KySetObjPara failed ('Axis 1' OID 0x00AB0042) hr = 0x%08X, PID = 0x%08X, LEN = %d",
                  static_cast<uint32_t>(c.logged), c.pid, static_cast<int>(c.length));
    EXPECT_EQ(server.logs[0].text, expected);
}

constexpr uint32_t kU32 = TestComponent::kPidU32;
// Index 14 is record 15, 0xF, the highest number that four bits can carry. Index 15 would need 16,
// so that code is returned unmarked. The code of kPidForeign comes back unchanged even at index 0,
// where a mark would have fitted.
INSTANTIATE_TEST_SUITE_P(
    Positions, InitListFailureTest,
    ::testing::Values(MarkCase{0, kU32, 8, kHrWrongSize, Hr(0x98111705u)},
                      MarkCase{2, kU32, 8, kHrWrongSize, Hr(0x98113705u)},
                      MarkCase{14, kU32, 2, kHrWrongSize, Hr(0x9811F705u)},
                      MarkCase{15, kU32, 8, kHrWrongSize, kHrWrongSize},  // the sixteenth stays unmarked
                      MarkCase{1, 0x0777, 4, kHrUnknownParameter, Hr(0x98112703u)},
                      MarkCase{3, TestComponent::kPidReadOnly, 4, kHrInvalidState, Hr(0x98114712u)},
                      MarkCase{0, TestComponent::kPidForeign, 4, TestComponent::kForeignCode,
                               TestComponent::kForeignCode}));

TEST_F(ComponentTest, RecordFlagsReachSetObjPara) {
    InitParamListBuilder list;
    list.Add(TestComponent::kPidU32, uint32_t{1}).Add(TestComponent::kPidU32, uint32_t{2}, 1);
    // The second record carries flags 1, which SetObjPara refuses; the 2 in bits 12 to 15 names
    // that record. The first one stays applied.
    EXPECT_EQ(obj->SetObjState(kObjStatePreop, &server, list.List()), Hr(0x98112702u));
    EXPECT_EQ(obj->u32, 1u);
}

// Malformed blocks: the parser stops at the first record that does not fit
// the total length and applies nothing further.
struct MalformedCase {
    const char* what;
    // Damages a well-formed block of two records in place; it may also shorten it.
    void (*spoil)(std::vector<uint8_t>& bytes);
    // Number of records written before the parser meets the damage.
    uint32_t appliedBefore;
};

class MalformedListTest : public ComponentTest, public ::testing::WithParamInterface<MalformedCase> {};

// Both helpers copy with memcpy, so the offset needs no alignment, but the whole value must lie
// inside the vector.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
void PutU16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }

// The list is read while it is being applied, not checked as a whole first, so valid records ahead
// of the damage do take effect. The object must still end in INIT with its registration removed.
TEST_P(MalformedListTest, IsRefusedWithWrongSize) {
    const MalformedCase& c = GetParam();
    obj->SetObjectId(0x77);
    InitParamListBuilder builder;
    builder.Add(TestComponent::kPidU32, uint32_t{11}).Add(TestComponent::kPidU64, uint64_t{22});
    std::vector<uint8_t> bytes = builder.Bytes();  // 12 + 16 + 20 bytes
    c.spoil(bytes);
    // Copied into a block of exactly its claimed size, so that a read past
    // the end would be caught.
    std::vector<uint32_t> exact((bytes.size() + 3) / 4);
    std::memcpy(exact.data(), bytes.data(), bytes.size());
    const auto* list = reinterpret_cast<const InitParameterList*>(exact.data());

    EXPECT_EQ(obj->SetObjState(kObjStatePreop, &server, list), kHrWrongSize) << c.what;
    EXPECT_EQ(obj->written.size(), c.appliedBefore) << c.what;
    EXPECT_EQ(obj->State(), kObjStateInit);
    EXPECT_EQ(server.removed, std::vector<uint32_t>{0x77});
    ASSERT_EQ(server.logs.size(), 1u);
    EXPECT_NE(server.logs[0].text.find("malformed"), std::string::npos) << server.logs[0].text;
}

// The first record starts at byte 12 and the second at 28; pid, flags and length take 12 bytes
// ahead of the data. A count of 3 lets both real records through before the third is missed. The
// length near 4 GiB belongs to the first record: added to its data start, byte 24, in 32 bits it
// would wrap to 8 and seem to fit, so the comparison must not overflow.
INSTANTIATE_TEST_SUITE_P(
    Blocks, MalformedListTest,
    ::testing::Values(
        MalformedCase{"total shorter than the header",
                      [](std::vector<uint8_t>& b) {
                          // Eight bytes cannot hold the 12-byte list header, so no record may be
                          // applied.
                          PutU32(b, 0, 8);
                          b.resize(8);
                      },
                      0},
        MalformedCase{"count beyond the records",
                      [](std::vector<uint8_t>& b) { PutU16(b, 4, 3); }, 2},
        MalformedCase{"second record cut after its header",
                      [](std::vector<uint8_t>& b) {
                          // At 44 bytes the second header is complete and announces 8 data bytes,
                          // but 4 are left.
                          PutU32(b, 0, 12 + 16 + 12 + 4);
                          b.resize(12 + 16 + 12 + 4);
                      },
                      1},
        MalformedCase{"second header cut",
                      [](std::vector<uint8_t>& b) {
                          // At 36 bytes the block ends where the length field of the second record
                          // would begin, so that field must not be read.
                          PutU32(b, 0, 12 + 16 + 8);
                          b.resize(12 + 16 + 8);
                      },
                      1},
        MalformedCase{"a length near 4 GiB", [](std::vector<uint8_t>& b) { PutU32(b, 12 + 8, 0xFFFFFFF0u); }, 0}));

TEST(InitParameterReader, PaddingOfTheLastRecordMayBeLeftOut) {
    InitParamListBuilder builder;
    builder.Add(0x10u, uint8_t{5});
    std::vector<uint8_t> bytes = builder.Bytes();
    // The total of 25 ends right after the single data byte. Stepping over the padding would lead
    // past the end, which has to count as the end of the list and not as an error.
    PutU32(bytes, 0, 12 + 12 + 1);
    InitParameterReader reader(reinterpret_cast<const InitParameterList*>(bytes.data()));
    InitParameterRecord r;
    ASSERT_EQ(reader.Next(&r), S_OK_);
    EXPECT_EQ(r.pid, 0x10u);
    EXPECT_EQ(r.length, 1u);
    EXPECT_EQ(*static_cast<const uint8_t*>(r.data), 5);
    EXPECT_EQ(reader.Next(&r), S_NOTHING_DONE);
    // A null list reads like an empty one.
    InitParameterReader none(nullptr);
    EXPECT_EQ(none.Next(&r), S_NOTHING_DONE);
}

// ---- parameters ---------------------------------------------------------------

struct ParamCase {
    const char* what;
    bool write;
    uint32_t pid;
    uint32_t length;
    uint32_t flags;
    HRESULT result;
    // For a read that is too short this is the size needed, not the size passed.
    uint32_t lengthAfter;  // reads
};

class ParameterRuleTest : public ComponentTest, public ::testing::WithParamInterface<ParamCase> {};

TEST_P(ParameterRuleTest, SharedRulesOfEveryClass) {
    const ParamCase& c = GetParam();
    obj->u32 = 0xA5A5A5A5u;
    obj->u64 = 1;
    uint8_t data[16];
    // Differs from the values preset in the object, so an unwanted write would show.
    std::memset(data, 0x3C, sizeof data);
    if (c.write) {
        EXPECT_EQ(obj->SetObjPara(c.pid, c.length, data, c.flags), c.result) << c.what;
        // S_NOTHING_DONE is not a failure code, so it is named here to cover skipped optional ids,
        // which must leave the values alone as well.
        if (Failed(c.result) || c.result == S_NOTHING_DONE) {
            EXPECT_EQ(obj->u32, 0xA5A5A5A5u) << c.what;
            EXPECT_EQ(obj->u64, 1u) << c.what;
        }
    } else {
        uint32_t length = c.length;
        EXPECT_EQ(obj->GetObjPara(c.pid, &length, data, c.flags), c.result) << c.what;
        EXPECT_EQ(length, c.lengthAfter) << c.what;
    }
}

// Bit 15 makes an unknown id optional for writes but not for reads: 0x8777 is skipped in one case
// and refused in the other. Flags are checked before the id, since the optional write with flags 2
// answers kHrFlagsNotZero. A read of the wrong size reports the size needed, 8 for the 8-byte
// value, while an unknown id leaves the length untouched.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParameterRuleTest,
    ::testing::Values(ParamCase{"read fits", false, kU32, 4, 0, S_OK_, 4},
                      ParamCase{"read larger buffer", false, kU32, 16, 0, S_OK_, 4},
                      ParamCase{"read too short writes the size back", false, kU32, 3, 0, kHrWrongSize, 4},
                      ParamCase{"read 8-byte with 4", false, TestComponent::kPidU64, 4, 0, kHrWrongSize, 8},
                      ParamCase{"read unknown", false, 0x0777, 4, 0, kHrUnknownParameter, 4},
                      ParamCase{"read unknown optional", false, 0x8777, 4, 0, kHrUnknownParameter, 4},
                      ParamCase{"read with flags", false, kU32, 4, 1, kHrFlagsNotZero, 4},
                      ParamCase{"write fits", true, kU32, 4, 0, S_OK_, 0},
                      ParamCase{"write 8 bytes to 4", true, kU32, 8, 0, kHrWrongSize, 0},
                      ParamCase{"write 2 bytes to 4", true, kU32, 2, 0, kHrWrongSize, 0},
                      ParamCase{"write 4 bytes to 8", true, TestComponent::kPidU64, 4, 0, kHrWrongSize, 0},
                      ParamCase{"write unknown", true, 0x0777, 4, 0, kHrUnknownParameter, 0},
                      ParamCase{"write unknown optional", true, 0x8777, 4, 0, S_NOTHING_DONE, 0},
                      ParamCase{"write with flags", true, kU32, 4, 2, kHrFlagsNotZero, 0},
                      ParamCase{"write optional with flags", true, 0x8777, 4, 2, kHrFlagsNotZero, 0}));

TEST_F(ComponentTest, ReadsAndWritesMoveTheValue) {
    const uint64_t v = 0x0102030405060708ull;
    ASSERT_EQ(obj->SetObjPara(TestComponent::kPidU64, 8, &v, 0), S_OK_);
    uint64_t back = 0;
    uint32_t length = 8;
    ASSERT_EQ(obj->GetObjPara(TestComponent::kPidU64, &length, &back, 0), S_OK_);
    EXPECT_EQ(back, v);
}

// ---- identity, names, interfaces ------------------------------------------------

TEST(ComponentIdentity, AnswersItsThreeInterfacesFromOneTableAndCountsEachAnswer) {
    const OrteliaMemStats before = OrteliaGetMemStats();
    TestComponent* c = NewComObject<TestComponent>();
    ASSERT_NE(c, nullptr);
    // The count starts at 0, and each successful query below adds one reference that has to be
    // released.
    EXPECT_EQ(c->RefCount(), 0u);
    void* base = nullptr;
    void* object = nullptr;
    void* served = nullptr;
    ASSERT_EQ(c->QueryInterface(kIidComponentBase, &base), S_OK_);
    ASSERT_EQ(c->QueryInterface(kIidComponentObject, &object), S_OK_);
    ASSERT_EQ(c->QueryInterface(kIidServedObject, &served), S_OK_);
    EXPECT_EQ(base, served);
    EXPECT_EQ(object, served);
    EXPECT_EQ(c->RefCount(), 3u);
    // Starts out non-null to show that a failed query clears the pointer.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(c->QueryInterface(kIidDataArea, &other), kHrInterfaceMissing);
    EXPECT_EQ(other, nullptr);

    Guid id{};
    auto* so = static_cast<IServedObject*>(served);
    EXPECT_EQ(so->GetClassId(&id), S_OK_);
    EXPECT_EQ(id, kTestComponentClass);
    EXPECT_EQ(so->SetParentId(0x500), S_OK_);
    uint32_t parent = 0;
    EXPECT_EQ(so->GetParentId(&parent), S_OK_);
    EXPECT_EQ(parent, 0x500u);

    EXPECT_EQ(so->Release(), 2u);
    EXPECT_EQ(so->Release(), 1u);
    EXPECT_EQ(so->Release(), 0u);  // deleted
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before.liveBlocks);
}

TEST(ComponentIdentity, NamesAreCopiedCutToTheBufferAndZeroFilled) {
    TestComponent* c = NewComObject<TestComponent>();
    c->AddRef();
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    c->GetObjectName(buf, sizeof buf);
    EXPECT_EQ(std::string(buf), "");  // starts empty

    ASSERT_EQ(c->SetObjectName("Conveyor"), S_OK_);
    std::memset(buf, 'x', sizeof buf);
    // With room for 6, five characters and a terminator are written; the byte behind them must
    // keep its 'x'.
    c->GetObjectName(buf, 6);
    EXPECT_EQ(std::string(buf, 6), std::string("Conve\0", 6));
    EXPECT_EQ(buf[6], 'x');

    std::memset(buf, 'x', sizeof buf);
    c->GetObjectName(buf, 1);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], 'x');
    // A size of 0 writes nothing and still succeeds.
    EXPECT_EQ(c->GetObjectName(buf, 0), S_OK_);
    EXPECT_EQ(buf[0], '\0');

    ASSERT_EQ(c->SetObjectName("ab"), S_OK_);
    std::memset(buf, 'x', sizeof buf);
    c->GetObjectName(buf, sizeof buf);
    // The rest of the buffer is filled with zeros, two characters and six zeros here, so no old
    // bytes remain after the terminator.
    EXPECT_EQ(std::string(buf, 8), std::string("ab\0\0\0\0\0\0", 8));

    OrteliaInjectAllocFailure(0, 1);
    EXPECT_EQ(c->SetObjectName("Longer name"), E_OUTOFMEMORY_);
    OrteliaInjectAllocFailure(0, 0);
    // The former name "ab" is not kept when the new one cannot be stored; the name reads as empty
    // and not as null.
    EXPECT_STREQ(c->Name(), "");
    c->Release();
}

TEST(ComponentIdentity, ObjStateNames) {
    EXPECT_STREQ(ObjStateName(kObjStateInit), "INIT");
    EXPECT_STREQ(ObjStateName(kObjStatePreop), "PREOP");
    EXPECT_STREQ(ObjStateName(kObjStateSafeop), "SAFEOP");
    EXPECT_STREQ(ObjStateName(kObjStateOp), "OP");
    // A value that is not exactly one state gives an empty string, so the result can be streamed
    // without a check.
    EXPECT_STREQ(ObjStateName(3), "");
    EXPECT_STREQ(ObjStateName(0), "");
}

TEST(ComponentIdentity, ObjectRefKeepsTheIdOfWhatItHolds) {
    TestComponent* c = NewComObject<TestComponent>();
    c->SetObjectId(0x05010020);
    void* served = nullptr;
    ASSERT_EQ(c->QueryInterface(kIidComponentBase, &served), S_OK_);
    {
        ObjectRef<IComponentBase> ref;
        // Adopt takes over the reference obtained by the query and adds none of its own, so the
        // count is 1 further down.
        ref.Adopt(static_cast<IComponentBase*>(served));
        EXPECT_EQ(ref.ObjectId(), 0x05010020u);
        c->SetObjectId(0x05010030);
        ref.CacheObjectId();
        EXPECT_EQ(ref.ObjectId(), 0x05010030u);
        EXPECT_EQ(c->RefCount(), 1u);  // the query's reference went back
        // The id moves along with the pointer. The emptied reference answers 0, and refreshing its
        // id leaves it at 0.
        ObjectRef<IComponentBase> moved(std::move(ref));
        EXPECT_EQ(ref.ObjectId(), 0u);
        EXPECT_EQ(moved.ObjectId(), 0x05010030u);
        ref.CacheObjectId();
        EXPECT_EQ(ref.ObjectId(), 0u);
    }  // releases the object

    FakeComponent plain;  // answers no IServedObject
    // Adopt will own this reference and Reset will give it back, which leaves the count at 1.
    plain.AddRef();
    ObjectRef<IComponentBase> ref;
    ref.Adopt(&plain);
    EXPECT_EQ(ref.ObjectId(), 0u);
    ref.Reset();
    EXPECT_EQ(plain.refs, 1);
}

}  // namespace
