// The unit-test controller on a host: its registrations, the runner's
// protocol over the two data areas, and the two built-in test cases.
#include "selftest/unit_test_ctrl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ortelia/ortelia.h"
#include "runtime/objects/mc_cyclic_lists.h"
#include "runtime/objects/mc_instance.h"
#include "runtime/services/fatal.h"
#include "selftest/builtin_tests.h"
#include "selftest/harness_support.h"

namespace {

constexpr uint32_t kInstanceOid = 0x05010000;
constexpr uint32_t kCtrlOid = 0x05030100;
constexpr uint32_t kTaskA = 0x03010013;
constexpr uint32_t kTaskB = 0x03010017;

// What the controller asks of its McInstance: that it answers, and the id
// of its MJT context.
class StandInInstance final : public KComObject {
public:
    StandInInstance() : KComObject(GuidFrom("05FF0300-0000-0000-E000-000000000064")) {}
    // Left writable so that a test can name a task that was never added and make the controller's
    // step to safeop fail.
    uint32_t mjt = kTaskA;

protected:
    // Follows the COM rule for a successful query: the reference is added before the pointer goes
    // out, and the caller must release it.
    HRESULT QueryClassInterface(const Guid& iid, void** out) override {
        if (iid != kIidMcInstance) return kHrInterfaceMissing;
        AddRef();
        *out = static_cast<IServedObject*>(this);
        return S_OK_;
    }
    HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* data) override {
        return pid == kPidMjtContext ? ReadParamValue(mjt, length, data) : kHrUnknownParameter;
    }
};

// A case that fails its first two checks in its first running step.
class FailingCase final : public CUnitTestCase {
public:
    void Cycle(ITaskContext*, uint32_t) override {
        Check(false);
        Check(false);
    }
};

// Each test starts with both tasks added, the parent instance in preop and the controller made but
// not walked. It is thus still in init, the one state in which SetTask succeeds.
class ControllerTest : public HarnessHost {
protected:
    ControllerTest() {
        AddTask(kTaskA);
        AddTask(kTaskB);
        instance = Make<StandInInstance>(kInstanceOid, "MC Instance");
        // EXPECT, since gtest's ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_EQ(Walk(instance, kHostStatePreop), S_OK_);
        ctrl = Make<CZn5UnitTestCtrl_KCOM>(kCtrlOid, "Unit tests");
        ctrl->SetParentId(kInstanceOid);
    }
    // Call this before the first Walk of the controller; once it has left init the parameter is
    // refused. A failed ASSERT here leaves only this helper, and the test goes on.
    void SetTask(uint32_t k, uint32_t oid) {
        ASSERT_EQ(ctrl->SetObjPara(kPidTestTask0 + k, sizeof oid, &oid, 0), S_OK_);
    }
    // A reference to the live area, not a copy, so a read after a Tick sees what that cycle
    // published.
    const TestStatusArea& S() const { return ctrl->Status(); }
    TestControlArea& C() { return ctrl->Control(); }
    // Ticks the first task until done shows (at most n cycles).
    int RunUntilDone(int n = 50) {
        // Counts from 1 so that the result is the number of cycles used. At least one cycle runs
        // even if done was already set, and -1 means it never showed, which is why callers test
        // for a result above 0.
        for (int i = 1; i <= n; ++i) {
            Tick(kTaskA);
            if (S().done) return i;
        }
        return -1;
    }

    StandInInstance* instance = nullptr;
    CZn5UnitTestCtrl_KCOM* ctrl = nullptr;
};

TEST_F(ControllerTest, WithoutTasksSafeopToOpFailsAndSaysWhy) {
    // Safeop is reached with no task configured; the lack of one counts only on the step to OP,
    // and the controller then stays in safeop.
    EXPECT_EQ(Walk(ctrl, kHostStateSafeop), S_OK_);
    EXPECT_EQ(Walk(ctrl, kHostStateOp), kHrNoTasksConfigured);
    EXPECT_EQ(ctrl->State(), kObjStateSafeop);
    EXPECT_TRUE(TracedLine(
        "Unit tests: TestController did not configure any tasks (error-code: 0x98110709). Use "
        "AddTaskRegistration() or add respective KCom-Parameter(s) in KMC-Module Definition."));
    EXPECT_EQ(Traced(148).size(), 1u);
}

TEST_F(ControllerTest, TaskIdsAreSetInInitOnlyAndKeepTheirSizes) {
    const uint32_t oid = kTaskA;
    const uint16_t small = 1;
    EXPECT_EQ(ctrl->SetObjPara(kPidTestTask0, sizeof small, &small, 0), kHrWrongSize);
    EXPECT_EQ(ctrl->SetObjPara(kPidTestTask0 + 15, sizeof oid, &oid, 0), kHrUnknownParameter);
    EXPECT_EQ(ctrl->SetObjPara(0x0300A000 | 0x8000, sizeof oid, &oid, 0), S_NOTHING_DONE);
    ASSERT_EQ(Walk(ctrl, kHostStatePreop), S_OK_);
    // The index and the size are both good here, so the state alone is the reason for the refusal.
    EXPECT_EQ(ctrl->SetObjPara(kPidTestTask0 + 3, sizeof oid, &oid, 0), kHrInvalidState);
    uint32_t level = 0;
    // The length goes in as the room offered and comes back as the room needed: 2 is refused and
    // becomes 4.
    uint32_t length = 2;
    EXPECT_EQ(ctrl->GetObjPara(0x03002103, &length, &level, 0), kHrWrongSize);
    EXPECT_EQ(length, 4u);
    length = 4;
    EXPECT_EQ(ctrl->GetObjPara(0x03002103, &length, &level, 0), S_OK_);
    EXPECT_EQ(level, 2u);
}

TEST_F(ControllerTest, TasksAtIndices3And7RegisterInOrderAndTheFirstDrivesTheRun) {
    // Set in the reverse order on purpose: registrations must follow the parameter index, not the
    // order of the calls.
    SetTask(7, kTaskB);
    SetTask(3, kTaskA);
    ASSERT_EQ(Walk(ctrl, kHostStateOp), S_OK_);
    ASSERT_EQ(ctrl->RegistrationCount(), 2u);
    // The cookie is 0x0C0C1E10 plus the parameter index, so index 3 gives ...13 and index 7 gives
    // ...17.
    EXPECT_EQ(ctrl->RegistrationCookie(0), 0x0C0C1E13u);
    EXPECT_EQ(ctrl->RegistrationCookie(1), 0x0C0C1E17u);
    EXPECT_EQ(host.tasks.Find(kTaskA)->Registrations().at(0).cookie, 0x0C0C1E13u);
    EXPECT_EQ(host.tasks.Find(kTaskB)->Registrations().at(0).cookie, 0x0C0C1E17u);
    EXPECT_EQ(ctrl->MjtContextOid(), kTaskA);  // as the task context tells it

    // Cycles of the second registered task must leave the step count alone. Had they counted, the
    // value after the two ticks of the first task would be 5, not 2.
    Tick(kTaskB, 3);
    EXPECT_EQ(S().controllerSteps, 0u);
    Tick(kTaskA, 2);
    EXPECT_EQ(S().controllerSteps, 2u);
    EXPECT_EQ(S().testCount, 2u);
}

TEST_F(ControllerTest, TheSelectionIsPublishedAndAnInvalidOneIgnoresStart) {
    SetTask(0, kTaskA);
    ASSERT_EQ(Walk(ctrl, kHostStateOp), S_OK_);
    EXPECT_STREQ(S().suiteName, "Zn5 Unit Tests");
    // The index is 1-based, and a new selection shows in the status area only after a cycle of the
    // driving task.
    C().selectedIndex = 2;
    Tick(kTaskA);
    EXPECT_STREQ(S().instanceName, "Zn5 Unit Tests InstNo 2");
    EXPECT_STREQ(S().testName, "Unit Test: TraceObject");
    EXPECT_EQ(S().tag, 500u);
    EXPECT_EQ(S().selectionValid, 1u);

    // The two values just outside the valid range of 1 to 2.
    for (uint32_t index : {0u, 3u}) {
        C().selectedIndex = index;
        C().start = 1;
        Tick(kTaskA, 3);
        EXPECT_STREQ(S().testName, "<invalid>");
        EXPECT_STREQ(S().description, "<invalid>");
        EXPECT_STREQ(S().instanceName, "<invalid>");
        EXPECT_EQ(S().selectionValid, 0u);
        EXPECT_EQ(S().tag, 0u);
        EXPECT_EQ(ctrl->RunState(), TestRunState::Idle);
        // Start has to be seen cleared for a cycle, or the next index would meet a start that is
        // merely still held and the check would prove nothing about a fresh one.
        C().start = 0;
        Tick(kTaskA);
    }
}

TEST_F(ControllerTest, StartHeldAfterAFinishDoesNothingUntilClearedAndSetAgain) {
    SetTask(0, kTaskA);
    ASSERT_EQ(Walk(ctrl, kHostStateOp), S_OK_);
    C().selectedIndex = 2;
    C().start = 1;
    ASSERT_GT(RunUntilDone(), 0);
    EXPECT_EQ(S().progress, 8u);
    Tick(kTaskA, 5);  // start still set
    EXPECT_EQ(S().done, 1u);
    EXPECT_EQ(ctrl->RunState(), TestRunState::Finished);

    C().start = 0;
    // One cycle with start cleared is enough to wipe the last result and go from Finished back to
    // Idle.
    Tick(kTaskA);
    EXPECT_EQ(S().done, 0u);
    EXPECT_EQ(S().failed, 0u);
    EXPECT_EQ(S().progress, 0u);
    EXPECT_STREQ(S().message, "");
    EXPECT_EQ(ctrl->RunState(), TestRunState::Idle);
    Tick(kTaskA, 3);
    EXPECT_EQ(ctrl->RunState(), TestRunState::Idle);

    C().start = 1;
    Tick(kTaskA);
    EXPECT_EQ(ctrl->RunState(), TestRunState::Starting);
    ASSERT_GT(RunUntilDone(), 0);
    EXPECT_EQ(S().progress, 8u);  // the trace test began again at M0
}

TEST_F(ControllerTest, DownToPreopAndUpAgainRegistersEachTaskOnce) {
    SetTask(0, kTaskA);
    SetTask(1, kTaskB);
    ASSERT_EQ(Walk(ctrl, kHostStateOp), S_OK_);
    // Preop drops the registrations but keeps the task ids, which are not set again before the
    // second walk up. Registrations left behind would show as two per task below.
    ASSERT_EQ(Walk(ctrl, kHostStatePreop), S_OK_);
    EXPECT_TRUE(host.tasks.Find(kTaskA)->Registrations().empty());
    ASSERT_EQ(Walk(ctrl, kHostStateOp), S_OK_);
    EXPECT_EQ(ctrl->RegistrationCount(), 2u);
    EXPECT_EQ(host.tasks.Find(kTaskA)->Registrations().size(), 1u);
    EXPECT_EQ(host.tasks.Find(kTaskB)->Registrations().size(), 1u);
}

TEST_F(ControllerTest, AMissingTaskUndoesTheRegistrationsMadeBefore) {
    SetTask(0, kTaskA);
    SetTask(1, 0x03019999);
    // The unknown id passes as far as safeop, because tasks are looked up only on the step to OP.
    // By then index 0 has been registered and has to be taken back.
    ASSERT_EQ(Walk(ctrl, kHostStateSafeop), S_OK_);
    EXPECT_LT(Walk(ctrl, kHostStateOp), 0);
    EXPECT_TRUE(host.tasks.Find(kTaskA)->Registrations().empty());
    EXPECT_EQ(Traced(148).size(), 1u);
    EXPECT_NE(Traced(148)[0].find("Failed to acquire task with OID=0x03019999"), std::string::npos);
}

TEST_F(ControllerTest, PreopToSafeopNeedsTheMcInstanceAndItsMjtContext) {
    SetTask(0, kTaskA);
    instance->mjt = 0x03019999;
    EXPECT_EQ(Walk(ctrl, kHostStateSafeop), Hr(0x98118121u));
    EXPECT_EQ(ctrl->State(), kObjStatePreop);
    // The failed step leaves the controller in preop, and the same walk succeeds once the id is
    // right, with no reset between.
    instance->mjt = kTaskA;
    EXPECT_EQ(Walk(ctrl, kHostStateSafeop), S_OK_);

    // It has no task either, but safeop does not ask for one, so the failure comes from the parent
    // id that names no object.
    auto* orphan = Make<CZn5UnitTestCtrl_KCOM>(0x05030101, "Orphan");
    orphan->SetParentId(0x05019999);
    EXPECT_LT(Walk(orphan, kHostStateSafeop), 0);
}

TEST_F(ControllerTest, DataAreasAnswerSizesPointersAndHoldOp) {
    uint32_t size = 0;
    uint8_t* p = nullptr;
    // A null pointer with size 0 asks how many bytes remain from the offset. The control area is
    // 24 bytes long, so offset 24 is still valid and leaves 0, while 25 is past the end.
    EXPECT_EQ(ctrl->GetDataAreaPointer(2, 24, &size, nullptr, 0), S_OK_);
    EXPECT_EQ(size, 0u);
    size = 0;
    EXPECT_EQ(ctrl->GetDataAreaPointer(2, 25, &size, nullptr, 0), kHrUnknownArea);
    size = 0;
    EXPECT_EQ(ctrl->GetDataAreaPointer(1, 0, &size, &p, 0), kHrUnknownArea);
    // The size is input and output, hence the reset before each use. With the last argument 1 a
    // request may be shortened: 4 bytes at offset 23 become 1. With 0 the same request is an
    // error.
    size = 4;
    EXPECT_EQ(ctrl->GetDataAreaPointer(2, 23, &size, &p, 1), S_OK_);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(p, reinterpret_cast<uint8_t*>(&C()) + 23);
    size = 4;
    EXPECT_EQ(ctrl->GetDataAreaPointer(2, 23, &size, &p, 0), kHrWrongSize);
    // Shortening needs at least one byte to hand out, so the end offset that was fine for a size
    // query is refused here.
    EXPECT_EQ(ctrl->GetDataAreaPointer(2, 24, &size, &p, 1), kHrAreaOffset);
    EXPECT_EQ(ctrl->GetDataAreaPointer(2, 0, &size, nullptr, 0), E_POINTER_);
    EXPECT_EQ(ctrl->GetDataAreaPointer(3, 0, &size, &p, 0), kHrUnknownArea);

    // An outside runner maps the areas: each mapping holds OP.
    SetTask(0, kTaskA);
    ASSERT_EQ(Walk(ctrl, kHostStateSafeop), S_OK_);
    void* out = nullptr;
    ASSERT_EQ(ctrl->QueryInterface(kIidDataArea, &out), S_OK_);
    auto* areas = static_cast<IDataArea*>(out);
    uint32_t whole = 0;
    EXPECT_EQ(areas->QueryArea(1, &whole), S_OK_);
    EXPECT_EQ(whole, 1584u);
    uint8_t* status = nullptr;
    // The arguments run size, offset, area, whereas GetDataAreaPointer begins with the area.
    // Mapping also takes the controller from safeop to OP, so a task must have been set.
    ASSERT_EQ(areas->MapArea(sizeof(TestStatusArea), 0, 1, &status), S_OK_);
    EXPECT_EQ(ctrl->State(), kObjStateOp);
    EXPECT_EQ(status, reinterpret_cast<const uint8_t*>(&S()));
    // A refused mapping must not take a hold, or the count below would be 3.
    EXPECT_EQ(areas->MapArea(4, 0, 9, &status), kHrUnknownArea);
    EXPECT_EQ(ctrl->HoldCount(), 2);  // OP itself and the mapping
    EXPECT_EQ(areas->UnmapArea(), S_OK_);
    EXPECT_EQ(ctrl->HoldCount(), 1);
    areas->Release();
}

TEST_F(ControllerTest, AnswersItsInterfacesButNotTheCallback) {
    void* out = nullptr;
    EXPECT_EQ(ctrl->QueryInterface(kIidCyclicCallback, &out), kHrInterfaceMissing);
    ASSERT_EQ(ctrl->QueryInterface(kIidIdEnumeration, &out), S_OK_);
    auto* ids = static_cast<IIdEnumeration*>(out);
    uint32_t index = 0;
    uint32_t id = 0;
    // The index is a cursor that the call moves on: the first call yields the single id, the
    // second reports the end with S_NOTHING_DONE.
    EXPECT_EQ(ids->NextId(&index, &id), S_OK_);
    EXPECT_EQ(id, 0x0503FFFEu);
    EXPECT_EQ(ids->NextId(&index, &id), S_NOTHING_DONE);
    ids->Release();
    ASSERT_EQ(ctrl->QueryInterface(kIidObjectParameters, &out), S_OK_);
    static_cast<IComponentBase*>(out)->Release();
}

// ---- the built-in tests ------------------------------------------------------------

TEST_F(ControllerTest, TheNanTestPassesOnThisProcessor) {
    SetTask(0, kTaskA);
    ASSERT_EQ(Walk(ctrl, kHostStateOp), S_OK_);
    C().selectedIndex = 1;
    C().start = 1;
    // Idle -> Starting -> Running (the whole body) -> Finishing.
    EXPECT_EQ(RunUntilDone(), 4);
    EXPECT_EQ(S().done, 1u);
    EXPECT_EQ(S().failed, 0u);
    EXPECT_EQ(S().finishResult, 0u);
    EXPECT_EQ(S().started, 1u);
    // Cycles in Starting and Running count as test steps, those in Idle and Finishing do not: 4
    // cycles give 2 steps.
    EXPECT_EQ(S().testSteps, 2u);
    EXPECT_STREQ(S().message, "");
}

// Independent of the code under test: L in decimal, " character message ",
// then the last digit of each 1-based position.
std::string ExpectedMessage(uint32_t length) {
    // For length 100 the head "100 character message " fills 22 places, so the filling starts at
    // position 23 with '3' and ends at position 100 with '0'. The size plus one is the position of
    // the character about to be added.
    std::string m = std::to_string(length) + " character message ";
    while (m.size() < length) m += char('0' + (m.size() + 1) % 10);
    return m;
}

TEST_F(ControllerTest, TheTraceTestSendsItsEightMessagesAndTheLongOnesAreCut) {
    host.trace.RefuseOver(255);
    SetTask(0, kTaskA);
    ASSERT_EQ(Walk(ctrl, kHostStateOp), S_OK_);
    C().selectedIndex = 2;
    C().start = 1;
    Tick(kTaskA, 2);  // Idle, Starting
    std::vector<uint32_t> progress;
    // One message goes out per step. The ninth step sends nothing, leaves progress at 8 and moves
    // the run on to Finishing.
    for (int step = 0; step < 9; ++step) {
        Tick(kTaskA);
        progress.push_back(S().progress);
    }
    EXPECT_EQ(progress, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 8}));
    EXPECT_EQ(ctrl->RunState(), TestRunState::Finishing);
    Tick(kTaskA);
    EXPECT_EQ(S().done, 1u);
    EXPECT_EQ(S().failed, 0u);

    // Checks the helper itself against literals before it is used to judge the built messages.
    EXPECT_EQ(ExpectedMessage(100).substr(0, 25), "100 character message 345");
    EXPECT_EQ(ExpectedMessage(100).back(), '0');
    char built[600];
    for (uint32_t length : kTraceTestLengths) {
        BuildTraceTestMessage(length, built);
        EXPECT_EQ(std::string(built), ExpectedMessage(length));
    }
    // Through the logger (148): whole up to 255, else the first 233 and the
    // cut mark. The plain formatted log (code 0) only ever passes whole.
    const std::vector<std::string> logged = Traced(148);
    ASSERT_EQ(logged.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        const std::string m = ExpectedMessage(kTraceTestLengths[i]);
        // A cut line is 233 characters plus the 5 of the mark, 238 in all, and so passes the limit
        // of 255 set above.
        EXPECT_EQ(logged[i], m.size() <= 255 ? m : m.substr(0, 233) + "|CUT!") << m.size();
    }
    size_t whole = 0;
    for (const TraceLine& l : host.trace.Lines())
        if (l.code == 0) ++whole;
    EXPECT_EQ(whole, 4u);
}

TEST_F(ControllerTest, RegisteredOnlyAtParameterTwoNoBuiltInTestActs) {
    auto* second = Make<CZn5UnitTestCtrl_KCOM>(0x05030101, "Second");
    second->SetParentId(kInstanceOid);
    const uint32_t oid = kTaskB;
    ASSERT_EQ(second->SetObjPara(kPidTestTask0 + 2, sizeof oid, &oid, 0), S_OK_);
    SetTask(2, kTaskA);
    ASSERT_EQ(Walk(ctrl, kHostStateOp), S_OK_);
    ASSERT_EQ(Walk(second, kHostStateOp), S_OK_);
    // Task A's own id ends in 13, yet the cookie ends in 12: it follows the parameter index, not
    // the task.
    EXPECT_EQ(ctrl->RegistrationCookie(0), 0x0C0C1E12u);
    C().selectedIndex = 2;  // the trace test
    C().start = 1;
    second->Control().selectedIndex = 1;  // the NaN test
    second->Control().start = 1;
    Tick(kTaskA, 20);
    Tick(kTaskB, 20);
    for (CZn5UnitTestCtrl_KCOM* c : {ctrl, second}) {
        EXPECT_EQ(c->RunState(), TestRunState::Running);
        EXPECT_EQ(c->Status().done, 0u);
        EXPECT_EQ(c->Status().progress, 0u);
        // Of 20 cycles the first is spent in Idle, which leaves 19. The runner keeps stepping the
        // case although the case itself does nothing and never finishes.
        EXPECT_EQ(c->Status().testSteps, 19u);
    }
    EXPECT_TRUE(Traced(148).empty());
}

TEST_F(ControllerTest, BreakOnFailureRaisesOnceThenReportsTheFailure) {
    // Has to come before the run so that the raise reaches the host's server, where it is
    // recorded.
    AcquireExceptionServices(&host.server);
    ctrl->AddTestCase(new FailingCase());
    SetTask(0, kTaskA);
    ASSERT_EQ(Walk(ctrl, kHostStateOp), S_OK_);
    // The added case follows the two built-in ones, so its index is 3.
    C().selectedIndex = 3;
    C().breakOnFailure = 1;
    C().start = 1;
    EXPECT_GT(RunUntilDone(), 0);
    ReleaseExceptionServices();
    const auto raises = host.server.Raises();
    // Two checks failed in the same step, but only the first may raise.
    ASSERT_EQ(raises.size(), 1u);
    EXPECT_EQ(raises[0].code, 0xAFFEu);
    EXPECT_EQ(raises[0].flags, 0u);
    EXPECT_EQ(raises[0].argCount, 0u);
    EXPECT_EQ(S().done, 1u);
    // Still 1 after two failed checks: it marks the run as failed and does not count checks.
    EXPECT_EQ(S().failed, 1u);
}

TEST_F(ControllerTest, ASteadyCycleAllocatesNothing) {
    SetTask(0, kTaskA);
    SetTask(1, kTaskB);
    ASSERT_EQ(Walk(ctrl, kHostStateOp), S_OK_);
    C().selectedIndex = 1;
    // The selection is made and published before the first reading, so that only steady cycles and
    // the run itself are measured.
    Tick(kTaskA, 3);
    const int64_t before = OrteliaGetMemStats().allocations;
    Tick(kTaskA, 50);
    Tick(kTaskB, 50);
    C().start = 1;  // a whole NaN run, then held Finished
    // The NaN test needs 4 of these cycles; the other 46 cover the finished state with start still
    // held.
    Tick(kTaskA, 50);
    EXPECT_EQ(S().done, 1u);
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
}

}  // namespace
