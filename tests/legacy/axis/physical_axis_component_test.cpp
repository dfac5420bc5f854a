// The legacy axis component: its parameters, its life cycle with and
// without a McInstance, and the command types it takes.
#include <gtest/gtest.h>

#include <cstring>

#include "axis/host_nc_axis.h"
#include "axis/support/requester_command.h"
#include "legacy/axis/ca_group_fakes.h"
#include "legacy/axis/physical_axis_component.h"
#include "runtime/module/instance_registry.h"
#include "runtime/platform_fakes.h"
#include "runtime/component_test_support.h"
#include "runtime/mc_instance_fixture.h"
#include "runtime/server_fakes.h"
#include "runtime/task_fakes.h"

namespace {

// The same number as NcAxisOid(0). NC axis 3 is served at 0x05010030, so the two do not collide in
// the object server.
constexpr uint32_t kInstanceOid = 0x05010000u;
constexpr uint32_t kMetOid = 0x02010010u;
constexpr uint32_t kMptOid = 0x02010020u;
constexpr uint32_t kMjtOid = 0x02010030u;
constexpr uint32_t kAxisOid = 0x05030101u;

// Starts with an axis in INIT that has no McInstance; WithInstance and InOp add what a test needs.
// The destructor body runs before the members are destroyed, so the server, tasks and NC are still
// there while the axis goes down.
struct AxisWorld : ::testing::Test {
    AxisWorld() : nc(3) {
        server.Answer(kIidObjectServerEx, &serverEx);
        server.Serve(nc.Oid(), kIidLegacyNcDriver, static_cast<ILegacyNcDriver*>(&nc));
        IComponentBase* made = CreatePhysicalAxisLegacy();
        // The factory returns an IComponentBase pointer; the cast goes through IServedObject to
        // reach the concrete class, whose internals the tests inspect.
        axis = static_cast<PhysicalAxisLegacyComponent*>(static_cast<IServedObject*>(made));
        // This is the fixture's one reference. The destructor expects Release to return 0, so a
        // reference left behind by a test or by the component makes that test fail.
        axis->AddRef();
        axis->SetObjectId(kAxisOid);
        axis->SetObjectName("LegacyAxis");
        server.Serve(kAxisOid, kIidServedObject, static_cast<IServedObject*>(axis));
    }
    ~AxisWorld() override {
        // A null pointer means that the test has released the axis itself.
        if (axis) {
            // The results are ignored, because the axis may already be in or below some of these
            // states.
            for (uint32_t s : {kObjStateSafeop, kObjStatePreop, kObjStateInit}) To(axis, s);
            EXPECT_EQ(axis->Release(), 0u);
        }
        // The McInstance goes after the axis, which may hold it until it has left its upper
        // states.
        if (mcObject) {
            for (uint32_t s : {kObjStateSafeop, kObjStatePreop, kObjStateInit}) To(mcObject, s);
            EXPECT_EQ(mcObject->Release(), 0u);
        }
    }
    // Brings the McInstance up to OP while the axis stays where it is. The parent and context ids
    // have to be set before the axis is brought up, since it looks for them on the way to SAFEOP.
    void WithInstance() {
        mcObject = MakeMcInstanceInPreop(server, {kInstanceOid, kMetOid, kMptOid, kMjtOid}, met, mpt, &mjt);
        for (uint32_t s : {kObjStatePreop, kObjStateSafeop, kObjStateOp}) EXPECT_EQ(To(mcObject, s), S_OK_);
        axis->SetParentId(kInstanceOid);
        SetU32(kPidContextOid, kMetOid);
    }
    HRESULT SetU32(uint32_t pid, uint32_t value) { return axis->SetObjPara(pid, 4, &value, 0); }
    HRESULT To(IServedObject* o, uint32_t state) { return o->SetObjState(state, &server, nullptr); }
    // Steps through the states in order, skips those already reached and stops at the first
    // failure, returning its code. From SAFEOP, Up(kObjStateOp) makes one transition; if the
    // target is already reached, it makes none and returns S_OK_. The comparisons rely on the
    // state values rising from PREOP to OP.
    HRESULT Up(uint32_t state) {
        HRESULT hr = S_OK_;
        for (uint32_t s : {kObjStatePreop, kObjStateSafeop, kObjStateOp}) {
            if (s > state) break;
            if (axis->State() >= s) continue;
            hr = To(axis, s);
            if (Failed(hr)) return hr;
        }
        return hr;
    }
    // In OP under the McInstance, with the task's NC interface, on NC axis 3.
    void InOp() {
        WithInstance();
        // Has to come before the step to OP, which fails with 0x80004002 when the task does not
        // answer this interface.
        met.Answer(kIidTaskPexPort, &ncTask);
        SetU32(kPidLegacyAxisId, 3);
        ASSERT_EQ(Up(kObjStateOp), S_OK_);
    }
    // One task cycle. The NC steps first, so the axis works on the state of this cycle; what
    // CyclicOutput writes reaches the NC at the next call.
    void Cycle() {
        met.now += met.cycle;
        nc.Step(met.now);
        axis->CyclicCommands(met.now);
        axis->CyclicUpdate(met.now);
        axis->CyclicOutput(met.now);
    }
    // Returns the immediate result. A command that is accepted here can still end with an error,
    // which then arrives through its feedback.
    int32_t Met(TestRequesterCommand& c) {
        int32_t result = 0;
        axis->ExecuteCommandMet(&result, McCommandRequest{&c, 0}, met.now);
        return result;
    }

    // Declared first and so destroyed last, after the objects below.
    RuntimeMutexScope mutexes;
    LoggingObjectServer server;
    FakeComponent serverEx;
    FakeCyclicTask met, mpt;
    FakeComponent mjt;
    FakeComponent ncTask;  // the task's NC interface, held by the axis until it goes
    HostNcAxis nc;
    IServedObject* mcObject = nullptr;
    PhysicalAxisLegacyComponent* axis = nullptr;
};

TEST_F(AxisWorld, TheAxisIdIsCheckedForSizeRangeAndState) {
    uint16_t shortValue = 3;
    EXPECT_EQ(axis->SetObjPara(kPidLegacyAxisId, 2, &shortValue, 0), Hr(0x98110705u));  // even in INIT
    // 255 is the highest number accepted; the refused 256 comes first, so the 255 read back below
    // is known to come from the second call.
    EXPECT_EQ(SetU32(kPidLegacyAxisId, 256), Hr(0x98118FFBu));
    EXPECT_EQ(SetU32(kPidLegacyAxisId, 255), S_OK_);
    EXPECT_EQ(axis->Link().GetAxisId(), 255u);
    EXPECT_EQ(SetU32(kPidLegacyAxisId, 3), S_OK_);
    EXPECT_EQ(axis->Link().GetAxisId(), 3u);
    // A flag, and the data-area ids: the axis has no data areas.
    uint32_t value = 3, size = 4;
    EXPECT_EQ(axis->SetObjPara(kPidLegacyAxisId, 4, &value, 1), Hr(0x98110702u));
    EXPECT_EQ(axis->GetObjPara(kPidStatusSnapshot, &size, &value, 1), Hr(0x98110702u));
    EXPECT_EQ(axis->GetObjPara(DataAreaBytePid(1, 0), &size, &value, 0), Hr(0x9811070Bu));
    EXPECT_EQ(axis->SetObjPara(DataAreaBytePid(1, 0), 4, &value, 0), Hr(0x9811070Bu));
    EXPECT_EQ(axis->Link().GetAxisId(), 3u);
}

TEST_F(AxisWorld, TheSnapshotNeedsItsThirtyTwoBytes) {
    uint8_t buffer[32] = {};
    // Half the needed size: the call fails and stores 32 in size, which tells a caller how much to
    // provide.
    uint32_t size = 16;
    EXPECT_EQ(axis->GetObjPara(kPidStatusSnapshot, &size, buffer, 0), Hr(0x98110705u));
    EXPECT_EQ(size, 32u);
    size = 32;
    ASSERT_EQ(axis->GetObjPara(kPidStatusSnapshot, &size, buffer, 0), S_OK_);
    AxisStatusSnapshot s{};
    std::memcpy(&s, buffer, sizeof s);
    // Outside a group the snapshot is still readable, but it holds a position of 1e301, space id
    // -1 and the result 0x98118170, the same code a halt ends with outside a group.
    EXPECT_EQ(s.firstPosition, 1e301);
    EXPECT_EQ(s.firstSpaceId, -1);
    EXPECT_EQ(static_cast<uint32_t>(s.result), 0x98118170u);
    // Starts at 7, so the 0 read below must have been written by the call.
    uint32_t group = 7;
    size = 4;
    EXPECT_EQ(axis->GetObjPara(kPidJoinedCaGroup, &size, &group, 0), S_OK_);
    EXPECT_EQ(group, 0u);
}

TEST_F(AxisWorld, ClientsAreHeldUntilRemovedAndEachAxisIsCounted) {
    // The counters are shared by the whole process, so the test compares against values taken at
    // its start and not against fixed numbers.
    const int32_t live = PhysicalAxisInstanceCounter::Live();  // this one among them
    std::atomic<uint32_t>& cores = TheZn5LibRegistry().counters[kLibCounterPhysicalAxis];
    const uint32_t liveCores = cores.load();
    IComponentBase* second = CreatePhysicalAxisLegacy();
    second->AddRef();
    EXPECT_EQ(PhysicalAxisInstanceCounter::Live(), live + 1);
    EXPECT_EQ(cores.load(), liveCores + 1);
    EXPECT_EQ(second->Release(), 0u);
    EXPECT_EQ(PhysicalAxisInstanceCounter::Live(), live);
    EXPECT_EQ(cores.load(), liveCores);

    IClientRegistration* clients = nullptr;
    ASSERT_EQ(axis->QueryInterface(kIidClientRegistration, reinterpret_cast<void**>(&clients)), S_OK_);
    FakeComponent a;
    a.Answer(kIidServedObject, &a);
    a.Answer(kIidComponentBase, &a);
    // Duplicates are not merged: each call adds an entry and takes a reference of its own.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(clients->AddClient(&a), S_OK_);  // past the first capacity
    // A null client is accepted and takes an entry as well. That makes six entries, while a has
    // its own reference plus five.
    EXPECT_EQ(clients->AddClient(nullptr), S_OK_);
    EXPECT_EQ(axis->ClientCount(), 6u);
    EXPECT_EQ(a.refs, 6);
    // One call removes all five entries of this client: its references fall from 6 to 1, and the
    // null entry remains.
    EXPECT_EQ(clients->RemoveClient(&a), S_OK_);
    EXPECT_EQ(a.refs, 1);
    EXPECT_EQ(axis->ClientCount(), 1u);
    clients->AddClient(&a);  // released with the axis
    // The queried interface is a reference to the axis too, so it must go before the Release below
    // can return 0.
    clients->Release();
    To(axis, kObjStateInit);
    EXPECT_EQ(axis->Release(), 0u);
    // The client was added once more, which made 2 references; the end of the axis gave that one
    // back.
    EXPECT_EQ(a.refs, 1);
    EXPECT_EQ(PhysicalAxisInstanceCounter::Live(), live - 1);
    EXPECT_EQ(cores.load(), liveCores - 1);
    // Tells the fixture's destructor that there is nothing left to release.
    axis = nullptr;
}

TEST_F(AxisWorld, TheAxisFaceIsTheCoreWithItsPredictionErrorStateAndNode) {
    IAxis* face = nullptr;
    ASSERT_EQ(axis->QueryInterface(kIidAxis, reinterpret_cast<void**>(&face)), S_OK_);
    RtSharedPtr<AxisObject> object;
    EXPECT_EQ(face->GetAxis(&object), S_OK_);
    ASSERT_TRUE(object);
    // The shared pointer names the core itself, not a copy, so changes made to the core below show
    // through object.
    EXPECT_EQ(object.Get(), static_cast<AxisObject*>(&axis->Core()));
    uint32_t oid = 0;
    EXPECT_EQ(face->GetAxisId(&oid), S_OK_);
    EXPECT_EQ(oid, kAxisOid);
    // The object pointer stays in use after the interface is released.
    face->Release();

    const AxisStateSample none = object->GetStateAtTime(0, 0);  // no history yet
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(static_cast<uint32_t>(none.error), 0x98118FFBu);
    EXPECT_FALSE(object->IsUnusable());
    EXPECT_EQ(object->GetCouplingNode().Get(), axis->Core().couplingNode.Get());
    // Velocity 2.0, position 5.0, at one second in nanoseconds.
    ASSERT_TRUE(axis->Core().history.Record({2.0, 0.0, 5.0, 0, 1'000'000'000}));
    const AxisStateSample later = object->GetStateAtTime(1'500'000'000, 0);
    ASSERT_TRUE(later.ok);
    // Half a second later the position is 5.0 + 2.0 * 0.5 = 6.0. The second value of the sample is
    // 0, and the velocity stays at 2.0.
    EXPECT_DOUBLE_EQ(later.position, 6.0);
    EXPECT_DOUBLE_EQ(later.velocity, 2.0);
    // The state is set by hand, without a real error, and put back before the fixture takes the
    // axis down.
    axis->Core().fsm.state = kAxisError;
    EXPECT_TRUE(object->IsUnusable());
    axis->Core().fsm.state = kAxisDisabled;
}

TEST_F(AxisWorld, TheCouplingFlagIsAppliedByTheNextCommandStep) {
    uint8_t off = 0;
    EXPECT_EQ(axis->SetObjPara(kPidCoupleBothWays, 0, &off, 0), Hr(0x98110705u));
    EXPECT_EQ(axis->SetObjPara(kPidCoupleBothWays, 1, &off, 0), S_OK_);
    uint8_t read = 1;
    uint32_t size = 1;
    EXPECT_EQ(axis->GetObjPara(kPidCoupleBothWays, &size, &read, 0), S_OK_);
    EXPECT_EQ(read, 0);                         // the stored value at once
    EXPECT_EQ(axis->Core().coupleBothWays, 1);  // not yet in the core
    // The parameter write and the core are decoupled: the cyclic step carries the flag over, so
    // the core does not see it change in the middle of a cycle.
    axis->CyclicCommands(0);
    EXPECT_EQ(axis->Core().coupleBothWays, 0);
}

TEST_F(AxisWorld, WithoutAMcInstanceTheAxisBindsToItsNcAxis) {
    SetU32(kPidLegacyAxisId, 3);
    const HRESULT hr = Up(kObjStateSafeop);
    // Tests for success in general, so a success code other than S_OK_ would pass too.
    EXPECT_TRUE(Succeeded(hr)) << std::hex << hr;
    EXPECT_TRUE(axis->StandaloneBound());
    // The axis has taken its NC axis as its parent: 0x05010000 + 3 * 0x10.
    EXPECT_EQ(axis->ParentId(), 0x05010030u);
}

TEST_F(AxisWorld, WithAMcInstanceSafeopConnectsAndOpNeedsACycleTime) {
    WithInstance();
    SetU32(kPidLegacyAxisId, 3);
    ASSERT_EQ(Up(kObjStateSafeop), S_OK_);
    EXPECT_FALSE(axis->StandaloneBound());
    EXPECT_NE(axis->Link().ncAxis, nullptr);
    // The cycle time is taken away after SAFEOP, so that the step to OP is the one that fails. It
    // must leave neither an initialised core nor a cyclic registration.
    met.cycle = 0;
    EXPECT_EQ(To(axis, kObjStateOp), Hr(0x98118FFBu));
    EXPECT_FALSE(axis->Core().IsInitialised());
    EXPECT_FALSE(axis->RegisteredCyclic());
}

TEST_F(AxisWorld, AMissingNcAxisFailsSafeopAndUndoesTheBaseStep) {
    WithInstance();
    SetU32(kPidLegacyAxisId, 4);  // no NC axis 4
    // Drops the lines logged during the setup, so a warning found below comes from this attempt.
    server.logs.clear();
    EXPECT_EQ(Up(kObjStateSafeop), Hr(0x98118122u));
    // Up passed PREOP before it failed, and the failed transition leaves the axis there.
    EXPECT_EQ(axis->State(), kObjStatePreop);
    bool warned = false;
    for (const std::string& line : server.logs)
        warned = warned || line.find("(Axis ID: 4): Incompatible DaRu driver.") != std::string::npos;
    EXPECT_TRUE(warned);
    // The contexts and the McInstance the base step took are given back.
    EXPECT_EQ(axis->Instance(), nullptr);
    EXPECT_EQ(axis->MetContext(), nullptr);
    SetU32(kPidLegacyAxisId, 3);
    // Correcting the id is enough for a second try from PREOP. This works because the failed
    // attempt kept nothing.
    EXPECT_EQ(Up(kObjStateSafeop), S_OK_);
}

TEST_F(AxisWorld, AFailingBaseStepIsReportedBeforeTheNcIsConnected) {
    WithInstance();
    mcObject->SetObjectName("Proj:Ctx:Bad");  // the base refuses a parent name with two colons
    SetU32(kPidLegacyAxisId, 3);
    EXPECT_EQ(Up(kObjStateSafeop), kHrProjectNameColons);
    EXPECT_EQ(axis->State(), kObjStatePreop);
    // With a valid NC axis 3 on offer, the null pointer shows that the base step runs first and
    // that its failure ends the transition.
    EXPECT_EQ(axis->Link().ncAxis, nullptr);
    EXPECT_FALSE(axis->StandaloneBound());
}

TEST_F(AxisWorld, AFailedUnregistrationKeepsTheAxisInOpWithItsCore) {
    InOp();
    IMcInstance* instance = axis->Instance();
    ASSERT_NE(instance, nullptr);
    // Taking the axis out of the cyclic list directly leaves its own flag set, so its attempt to
    // unregister finds nothing and fails.
    ASSERT_EQ(instance->UnregisterCyclicObject(axis), S_OK_);  // gone already: the axis's own fails
    EXPECT_TRUE(Failed(To(axis, kObjStateSafeop)));
    EXPECT_EQ(axis->State(), kObjStateOp);
    // The core must stay initialised while the axis remains in OP; tearing it down before a failed
    // unregistration would leave OP without a working core.
    EXPECT_TRUE(axis->Core().IsInitialised());
    EXPECT_TRUE(axis->RegisteredCyclic());
    // With the list and the flag in agreement again, the same transition succeeds and then clears
    // both the core and the flag.
    ASSERT_EQ(instance->RegisterCyclicObject(axis), S_OK_);
    EXPECT_EQ(To(axis, kObjStateSafeop), S_OK_);
    EXPECT_FALSE(axis->Core().IsInitialised());
    EXPECT_FALSE(axis->RegisteredCyclic());
}

TEST_F(AxisWorld, OnlyTheSevenCommandTypesAreTaken) {
    TestRequesterCommand move(0x1088, 96, 1, 8);
    EXPECT_EQ(static_cast<uint32_t>(Met(move)), 0x98118143u);
    int32_t mpt = 0;
    // The second task's entry point refuses the type with the same code.
    axis->ExecuteCommandMpt(&mpt, McCommandRequest{&move, 0}, 0);
    EXPECT_EQ(static_cast<uint32_t>(mpt), 0x98118143u);
    EXPECT_EQ(axis->GetCommandQueue(0x1089), 1u);
}

TEST_F(AxisWorld, OpNeedsTheTasksNcInterfaceAndUndoesItsStepsWithout) {
    WithInstance();
    SetU32(kPidLegacyAxisId, 3);
    ASSERT_EQ(Up(kObjStateSafeop), S_OK_);
    // The task does not answer ILegacyNcTask: registration and Init undone.
    EXPECT_EQ(To(axis, kObjStateOp), Hr(0x80004002u));
    EXPECT_EQ(axis->State(), kObjStateSafeop);
    EXPECT_FALSE(axis->Core().IsInitialised());
    EXPECT_FALSE(axis->RegisteredCyclic());
    met.Answer(kIidTaskPexPort, &ncTask);
    ASSERT_EQ(To(axis, kObjStateOp), S_OK_);
    EXPECT_TRUE(axis->Core().IsInitialised());
    EXPECT_TRUE(axis->RegisteredCyclic());
    uint32_t id = 4;
    // 4 is within the range, so the refusal comes from the state: the id cannot change in OP.
    EXPECT_EQ(axis->SetObjPara(kPidLegacyAxisId, 4, &id, 0), Hr(0x98110712u));
    EXPECT_EQ(To(axis, kObjStateSafeop), S_OK_);
    EXPECT_FALSE(axis->Core().IsInitialised());
    EXPECT_FALSE(axis->RegisteredCyclic());
}

TEST_F(AxisWorld, TriggerErrorAndResetReachTheNcThroughTheCommands) {
    InOp();
    TestRequesterCommand trigger(0x1071, 16, 0, 0);
    trigger.SetPayload(TriggerErrorPayload{0x4321u, 0});
    EXPECT_EQ(Met(trigger), S_OK_);
    // No cycle is needed: the command moves the state machine and raises the NC error within the
    // call.
    EXPECT_EQ(axis->Core().fsm.state, kAxisError);
    EXPECT_EQ(axis->Link().GetNcAxisErrorId(), 0x4321u);
    TestRequesterCommand reset(0x1013, 16, 1, 8);
    EXPECT_EQ(Met(reset), S_OK_);
    // The reset is merely started here. The NC clears its error in its own step and the axis sees
    // that in a later cycle, so cycles have to run before the state is kAxisDisabled.
    EXPECT_EQ(axis->Core().fsm.state, kAxisResetPending);
    for (int i = 0; i < 3; ++i) Cycle();
    EXPECT_EQ(axis->Core().fsm.state, kAxisDisabled);
    EXPECT_FALSE(axis->Link().HasNcAxisError());
}

TEST_F(AxisWorld, HaltAndTrackActivationAreCheckedAndNeedACollisionGroup) {
    InOp();
    // Outside a group the halt ends through its feedback: 0x98118170.
    TestRequesterCommand halt(0x1009, 72, 1, 8);
    HaltCaPayload p{};
    p.dynLimit = {kMaximumMarker, kDefaultMarker, kDefaultMarker, kDefaultMarker};
    halt.SetPayload(p);
    // The command is accepted, so the call returns S_OK_; the missing group shows up in the last
    // feedback entry.
    EXPECT_EQ(Met(halt), S_OK_);
    ASSERT_FALSE(halt.feedback.empty());
    EXPECT_EQ(static_cast<uint32_t>(halt.ErrorOf(halt.feedback.size() - 1)), 0x98118170u);
    // The envelope is checked first: a short record, a missing feedback channel.
    TestRequesterCommand shortHalt(0x1009, 64, 1, 8);
    // 64 bytes instead of the 72 of the valid halt above.
    EXPECT_EQ(static_cast<uint32_t>(Met(shortHalt)), 0x98118FE3u);
    TestRequesterCommand silentHalt(0x1009, 72, 0, 0);
    EXPECT_EQ(static_cast<uint32_t>(Met(silentHalt)), 0x98110705u);
    // A track activation naming nothing served, then one outside a group.
    TestRequesterCommand track(0x1035, 16, 1, 8);
    track.SetPayload(ObjectLinkPayload{2, 0x05030999u});
    EXPECT_EQ(static_cast<uint32_t>(Met(track)), 0x9811816Du);
    TestRequesterCommand leave(0x1035, 16, 1, 8);
    // Object id 0 names no object to look up, so the check gets as far as the group and fails
    // there with a different code from the one above.
    leave.SetPayload(ObjectLinkPayload{2, 0});
    EXPECT_EQ(static_cast<uint32_t>(Met(leave)), 0x98118170u);
    // A gear-in needs a master that answers IAxis; never in sync without one.
    TestRequesterCommand gear(0x1095, 192, 0x102, 12, 2, 8);
    GearInPosCaPayload g{};
    g.masterAxisOid = 0x05030999u;
    g.gearRatioNumerator = 1.0;
    g.gearRatioDenominator = 1.0;
    gear.SetPayload(g);
    EXPECT_EQ(static_cast<uint32_t>(Met(gear)), 0x98118169u);
    // Starts at 7, so the 0 expected below must come from the call.
    uint8_t inSync = 7;
    uint32_t size = 1;
    EXPECT_EQ(axis->GetObjPara(kPidGearInInSync, &size, &inSync, 0), S_OK_);
    EXPECT_EQ(inSync, 0);
}

// A master of a gear-in: an axis object with a coupling node of its own.
class MasterAxisObject final : public AxisObject {
public:
    // A master at rest at position 0 whose samples are valid at any time asked for.
    AxisStateSample GetStateAtTime(int64_t, int32_t) override { return {true, 0, 0.0, 0.0, 0.0}; }
    bool IsUnusable() override { return false; }
    RtSharedPtr<CouplingNode> GetCouplingNode() override { return node; }
    RtSharedPtr<CouplingNode> node = CreateCouplingNode(RtSharedPtr<ListenerRegistry>());
};
class MasterAxis final : public FakeObject<IAxis> {
public:
    int32_t GetAxis(RtSharedPtr<AxisObject>* out) override {
        *out = object;
        return 0;
    }
    // The comma expression stores the id and then returns 0. The id is the one under which the
    // tests serve a master.
    int32_t GetAxisId(uint32_t* oid) override { return *oid = 0x05030201u, 0; }
    RtSharedPtr<AxisObject> object = MakeSharedInPlace<MasterAxisObject>();
};

// The axis in operation and joined to a stand-in group.
struct GearWorld : AxisWorld {
    // Leaves the axis in operation on an enabled NC, with its membership filled in by hand in
    // place of a real join.
    void InOperationInAGroup() {
        InOp();
        nc.SetControlWord(1);
        // Control is not granted at once, so the request is repeated after each cycle, with at
        // most five attempts; the ASSERT below catches the case where none succeeded.
        for (int i = 0; i < 5 && axis->Core().RegainControl() != S_OK_; ++i) Cycle();
        ASSERT_EQ(axis->Core().fsm.state, kAxisInOperation);
        CaMembership& m = axis->Core().membership;
        m.group = &group;
        m.host = &host;
        m.joined = 1;
        m.memberIndex = 0;
    }
    // A gear-in 1:1 on the master with the waiting generator, no gap control.
    static GearInPosCaPayload GearIn(uint32_t masterOid) {
        GearInPosCaPayload g{};
        g.masterAxisOid = masterOid;
        g.gearRatioNumerator = 1.0;
        g.gearRatioDenominator = 1.0;
        g.dynLimit = {10.0, 100.0, 100.0, 1000.0};
        g.masterSyncPosition = 0.0;
        g.slaveSyncPosition = 0.0;
        g.u96 = 1;
        // These values are left at the default marker, so the command chooses them itself.
        for (double& v : g.values104) v = kDefaultMarker;
        g.bytes136[0] = g.bytes136[1] = g.bytes136[2] = 1;
        g.group168 = {3, 0.0};
        return g;
    }
    // The membership points at these two. As members of the derived fixture they are destroyed
    // before the AxisWorld destructor takes the axis down, and both tests leave OP before that.
    legacy_axis_test::FakeGroup group;
    legacy_axis_test::FakeHost host;
};

TEST_F(GearWorld, AGearInCouplesTheAxisToItsMasterUntilTheCommandEnds) {
    InOperationInAGroup();
    MasterAxis master;
    server.Serve(0x05030201u, kIidAxis, static_cast<IAxis*>(&master));

    // The gear-in record has 192 bytes, in contrast to the 72 of a halt.
    TestRequesterCommand gear(0x1095, 192, 0x102, 12, 2, 8);
    gear.SetPayload(GearIn(0x05030201u));
    EXPECT_EQ(Met(gear), S_OK_);
    ASSERT_FALSE(gear.feedback.empty());
    EXPECT_EQ(gear.ErrorOf(gear.feedback.size() - 1), 0);
    EXPECT_EQ(axis->Core().couplingNode->MasterCount(), 1u);
    // Holds its own reference, so the status can be driven by hand here in place of a running
    // generator.
    const RtSharedPtr<CommandStatus> state = axis->Core().GearInState();
    ASSERT_TRUE(state);
    // In sync: active with the coupling status's first flag.
    auto ReadInSync = [&] {
        uint8_t v = 7;
        uint32_t size = 1;
        EXPECT_EQ(axis->GetObjPara(kPidGearInInSync, &size, &v, 0), S_OK_);
        return v;
    };
    state->SetState(kCommandActive, 0, 0);
    // Being active is not enough: the coupling status must report its flag as well, which the next
    // step sets.
    EXPECT_EQ(ReadInSync(), 0);
    static_cast<CouplingStatus*>(state.Get())->RecordData().output = 1;
    EXPECT_EQ(ReadInSync(), 1);
    // The command's end takes the coupling away.
    state->Complete(Hr(0x98118F00u), 0);
    EXPECT_EQ(ReadInSync(), 0);
    // The coupling goes within Complete itself, without a cycle in between.
    EXPECT_EQ(axis->Core().couplingNode->MasterCount(), 0u);
    // Down before the command goes: the axis lets its modes go.
    EXPECT_EQ(To(axis, kObjStateSafeop), S_OK_);
    EXPECT_FALSE(axis->Core().GearInState());
}

TEST_F(GearWorld, AnotherLegacyAxisCanBeTheMaster) {
    InOperationInAGroup();
    // The leader stays in INIT and has no McInstance; its IAxis face alone is enough for a master.
    IComponentBase* made = CreatePhysicalAxisLegacy();
    auto* leader = static_cast<PhysicalAxisLegacyComponent*>(static_cast<IServedObject*>(made));
    leader->AddRef();
    IAxis* leaderAxis = nullptr;
    ASSERT_EQ(leader->QueryInterface(kIidAxis, reinterpret_cast<void**>(&leaderAxis)), S_OK_);
    server.Serve(0x05030201u, kIidAxis, leaderAxis);

    TestRequesterCommand gear(0x1095, 192, 0x102, 12, 2, 8);
    gear.SetPayload(GearIn(0x05030201u));
    EXPECT_EQ(Met(gear), S_OK_);
    ASSERT_FALSE(gear.feedback.empty());
    EXPECT_EQ(gear.ErrorOf(gear.feedback.size() - 1), 0);
    EXPECT_EQ(axis->Core().couplingNode->MasterCount(), 1u);
    ASSERT_TRUE(axis->Core().GearInState());
    // Ending the command removes the leader from the coupling node while the leader is still
    // alive.
    axis->Core().GearInState()->Complete(Hr(0x98118F00u), 0);
    EXPECT_EQ(axis->Core().couplingNode->MasterCount(), 0u);
    EXPECT_EQ(To(axis, kObjStateSafeop), S_OK_);
    // The face is a reference to the leader, so it goes first. The final Release returning 0 then
    // shows that the following axis has kept none.
    leaderAxis->Release();
    EXPECT_EQ(leader->Release(), 0u);
}

}  // namespace
