// Two test axes of one task: a master that runs its own moves and a slave
// that takes the coupling requests through IMcCommand, converts them and
// dispatches them to the coupling makers. Each cycle runs the master first.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "axis/commands/coupling/cam_coupling_command.h"
#include "axis/commands/coupling/coupling_makers.h"
#include "axis/commands/coupling/gear_in_commands.h"
#include "axis/coupling/coupling_status_outputs.h"
#include "axis/requests/coupling_converters.h"
#include "axis/support/request_fixtures.h"
#include "axis/support/test_axis_owner.h"

namespace {

constexpr int64_t kE2eMs = 1000000;
constexpr uint32_t kMasterAxisOid = 0x01010010;
constexpr uint32_t kCamOid = 0x01010030;
constexpr uint32_t kSecondCamOid = 0x01010031;
constexpr uint32_t kThirdCamOid = 0x01010032;

// The master's axis object: its pinned setpoint, extrapolated to any time.
class OwnerAxisObject final : public AxisObject {
public:
    // Keeps only a reference to the owner. The fixture declares the master before this object, so
    // the master outlives it.
    OwnerAxisObject(TestAxisOwner& owner, RtSharedPtr<CouplingNode> node) : owner_(owner), node_(std::move(node)) {}
    bool error = false;
    AxisStateSample GetStateAtTime(int64_t t, int32_t) override {
        const AxisSetpoint& p = owner_.executor.Pinned();
        // Setpoint times are in nanoseconds and the offset is in seconds, so the difference is
        // converted before the offset is taken off.
        const double dt = double(t - p.time) / 1e9 - p.offset;
        // Setpoint values are ordered velocity, acceleration, position. With v = 10, a = 0 and
        // position 50, a time 1 ms later gives 50.01.
        const double v = p.values[0], a = p.values[1];
        return AxisStateSample{true, 0, v + a * dt, a, p.values[2] + v * dt + a * dt * dt / 2};
    }
    bool IsUnusable() override { return error; }
    RtSharedPtr<CouplingNode> GetCouplingNode() override { return node_; }

private:
    TestAxisOwner& owner_;
    RtSharedPtr<CouplingNode> node_;
};

class OwnerAxisFace final : public FakeObject<IAxis> {
public:
    explicit OwnerAxisFace(RtSharedPtr<OwnerAxisObject> object) : object_(std::move(object)) {
        // Registers this object as the answer to the axis interface id, so a lookup by that id
        // leads to the two methods below.
        Answer(kIidAxis, static_cast<IAxis*>(this));
    }
    int32_t GetAxis(RtSharedPtr<AxisObject>* axis) override {
        *axis = RtSharedPtr<AxisObject>(object_);
        return 0;
    }
    int32_t GetAxisId(uint32_t* oid) override {
        *oid = kMasterAxisOid;
        return 0;
    }

private:
    RtSharedPtr<OwnerAxisObject> object_;
};

// The slave: an executor owner whose makers are the coupling makers.
class CouplingSlaveAxis final : public AxisEnableQuery, public AxisSetpointProvider {
public:
    // The executor is built from the provider, the logger and this object, so the first two have
    // to stay declared before it.
    explicit CouplingSlaveAxis(IObjectServer* server)
        : executor(provider, logger, *this), node(CreateCouplingNode(RtSharedPtr<ListenerRegistry>())) {
        executor.ResizeQueue(10);
        // Pins a setpoint at rest at 0 before any request arrives, because CurrentMotion and
        // CurrentPair read the pinned setpoint.
        executor.Pin(AxisSetpoint::Motion(0.0, 0.0, 0.0, 0, 0.0));
        // The context stores addresses of this object's own members, so the axis must stay where
        // it was built. Its table holds the coupling makers alone.
        context = AxisCommandContext{&logger, &executor, this, &provider,
                                     MakerTable{kCouplingMakers, kCouplingMakerCount}, kE2eMs, node};
        requests.server = server;
        requests.logger = &logger;
    }
    bool IsEnabled() override { return true; }
    AxisState5 CurrentMotion() override {
        const AxisSetpoint& p = executor.Pinned();
        return {p.values[0], p.values[1], p.values[2], p.time, p.offset};
    }
    // Position comes first here and velocity second, the reverse of their order in the setpoint's
    // values.
    AxisStartPair CurrentPair() override { return {executor.Pinned().values[2], executor.Pinned().values[0], 0, 0}; }

    // The one place that completes the requester's command, so each path through Handle, refusals
    // included, reports its result exactly once.
    HRESULT Execute(IMcCommand* command) {
        const HRESULT hr = Handle(command);
        command->CommandComplete(hr);
        return hr;
    }
    HRESULT Cycle(int64_t t) {
        AxisSetpoint out;
        return executor.RunOwnerCycle(t, &out);
    }

    TestParameterProvider provider;
    CapturingLogger logger;
    AxisCommandExecutor executor;
    RtSharedPtr<CouplingNode> node;
    AxisCommandContext context{};
    RequestContext requests;

private:
    // The last step of the handled requests. `status` refers to a member of `record`, so a failed
    // conversion can still be reported through it although the record never reaches the
    // dispatcher. A converted record is passed on, and the dispatcher's result is returned.
    HRESULT Dispatch(HRESULT converted, AxisCommandRequest& record, StatusRef& status) {
        if (converted < 0) {
            if (status.status) status.status->Complete(converted, status.slot);
            return converted;
        }
        return CheckAxisCommandRequest(context, record);
    }

    HRESULT ResolveTable(uint32_t oid, ObjectLink<IComponentBase>& link) {
        // Object id 0 means that no table was given. The link stays empty and the call succeeds,
        // which leaves the decision to the later checks.
        if (oid == 0) return S_OK_;
        void* out = nullptr;
        if (requests.server->GetObjectByOid(oid, kIidCamTable, &out) < 0) return kHrInterfaceMissing;
        // The lookup hands back an untyped pointer, so this cast is right only because the fixture
        // registers its tables as IComponentBase pointers. Adopt takes over the reference that
        // came with the lookup instead of adding one.
        link.ref = InterfaceRef<IComponentBase>::Adopt(static_cast<IComponentBase*>(out));
        link.oid = oid;
        return S_OK_;
    }

    // Shared by the three cam commands that name a master. The status is attached before the
    // conversion, so that a conversion error has somewhere to go.
    template <uint32_t Type>
    HRESULT CamWithMaster(const QueuedRequest& q, int32_t commandType, const char* name) {
        auto view = UnpackRequest<Type>(q);
        if (!view.Engaged()) return view.Error();
        CamWithMasterRequest r(commandType);
        AssignStatusRef(r.common.status, MakeCouplingStatus(std::move(view.feedback)));
        const auto p = view.Payload();
        // Decided at compile time, because the payload types differ: for 4188 the cam part sits in
        // a member, and for the other two types the payload itself is passed on.
        if constexpr (Type == 4188) {
            return Dispatch(ConvertCamWithMaster(requests, p.cam, r, name), r, r.common.status);
        } else {
            return Dispatch(ConvertCamWithMaster(requests, p, r, name), r, r.common.status);
        }
    }

    HRESULT Handle(IMcCommand* command) {
        const QueuedRequest q{command, 0};
        // The gear and phasing converters unpack the request themselves. The cam requests are
        // unpacked here first, and one that can't be unpacked returns its error before any record
        // exists.
        switch (command->GetCommandData()->type) {
            case 4248: {
                GearInRequest r;
                return Dispatch(ConvertGearIn(requests, q, r), r, r.status);
            }
            case 4243: {
                GearInPosRequest r;
                return Dispatch(ConvertGearInPos(requests, q, r), r, r.status);
            }
            case 4182: return CamWithMaster<4182>(q, kAxisCommandCamIn, "MC_CamIn");
            case 4183: return CamWithMaster<4183>(q, kAxisCommandCamAdd, "MC_CamAdd");
            case 4188: return CamWithMaster<4188>(q, kAxisCommandCamExchange, "MC_CamExchange");
            case 4189: {
                auto view = UnpackRequest<4189>(q);
                if (!view.Engaged()) return view.Error();
                CamScalingRequest r;
                AssignStatusRef(r.common.status, MakeCouplingStatus(std::move(view.feedback)));
                const CamScalingPayload p = view.Payload();
                // The additional table is resolved first. If that fails, the common part is not
                // converted, but the error still passes through Dispatch and so reaches the
                // status.
                HRESULT hr = ResolveTable(p.camTableOid32, r.camTable32);
                for (int i = 0; i < 3; ++i) r.groups[i] = p.groups[i];
                if (hr >= 0) hr = ConvertCamCommon(requests, p.common, r.common);
                return Dispatch(hr, r, r.common.status);
            }
            case 4190: {
                auto view = UnpackRequest<4190>(q);
                if (!view.Engaged()) return view.Error();
                CamRemoveRequest r;
                AssignStatusRef(r.common.status, MakeCouplingStatus(std::move(view.feedback)));
                const CamRemovePayload p = view.Payload();
                // Same order as for scaling. A removal carries no scaling groups and no master.
                HRESULT hr = ResolveTable(p.camTableOid32, r.camTable32);
                if (hr >= 0) hr = ConvertCamCommon(requests, p.common, r.common);
                return Dispatch(hr, r, r.common.status);
            }
            case 4193: {
                PhasingRequest r;
                return Dispatch(ConvertPhasing(requests, q, r), r, r.status);
            }
            // Unknown types make no record and no status, so the completion in Execute is the only
            // answer to them.
            default: return kHrCommandNotSupported;
        }
    }
};

// The activation mode travels as an unsigned 16-bit field and the position as the raw bytes of a
// double. Everything else stays zero.
CamCommonPayload CommonPayload(int16_t mode, double position, uint32_t camOid) {
    CamCommonPayload c{};
    c.u0 = uint16_t(mode);
    std::memcpy(c.raw8.bytes, &position, 8);
    c.camTableOid = camOid;
    return c;
}

// Writes the layout that the converters read: groups 0 and 1 hold an offset mode at byte 0 and the
// offset at byte 8 for master and slave, and group 2 holds the two scalings. Bytes 4 to 7 of the
// first two groups are not written, so callers pass a zeroed payload. The master side is fixed at
// mode 0, offset 0 and scaling 1.
void ScalingGroups(Raw16 groups[3], int16_t slaveMode, double slaveOffset, double slaveScaling) {
    const uint32_t mm = 0, sm = uint32_t(slaveMode);
    const double zero = 0.0, one = 1.0;
    std::memcpy(groups[0].bytes, &mm, 4);
    std::memcpy(groups[0].bytes + 8, &zero, 8);
    std::memcpy(groups[1].bytes, &sm, 4);
    std::memcpy(groups[1].bytes + 8, &slaveOffset, 8);
    std::memcpy(groups[2].bytes, &one, 8);
    std::memcpy(groups[2].bytes + 8, &slaveScaling, 8);
}

class CouplingEndToEnd : public ::testing::Test {
protected:
    CouplingEndToEnd()
        : masterObject(MakeSharedInPlace<OwnerAxisObject>(master, CreateCouplingNode(RtSharedPtr<ListenerRegistry>()))),
          masterFace(masterObject),
          slave(&server) {
        server.Serve(kMasterAxisOid, kIidAxis, static_cast<IAxis*>(&masterFace));
        server.Serve(kCamOid, kIidCamTable, static_cast<IComponentBase*>(static_cast<ICamTable*>(&camTable)));
        server.Serve(kSecondCamOid, kIidCamTable,
                     static_cast<IComponentBase*>(static_cast<ICamTable*>(&secondCamTable)));
        server.Serve(kThirdCamOid, kIidCamTable, static_cast<IComponentBase*>(static_cast<ICamTable*>(&thirdCamTable)));
        // The move's limits of 10, 20, 20 and 200 stay within these maxima, and its target of 1e5
        // lies inside the position range below.
        master.provider.maxima = {100, 100, 100, 1000};
        master.provider.limits = {true, -1e6, 1e6};
        slave.provider.limits = {true, -1e6, 1e6};
        // y = 2x, x / 2 and x on [0, 1000].
        EXPECT_EQ(camTable.SetLinearPoints({{0, 0}, {1000, 2000}}, false), S_OK_);
        EXPECT_EQ(secondCamTable.SetLinearPoints({{0, 0}, {1000, 500}}, false), S_OK_);
        EXPECT_EQ(thirdCamTable.SetLinearPoints({{0, 0}, {500, 500}, {1000, 1000}}, false), S_OK_);
    }

    // The pointer stays valid when the vector grows, since only the owning pointers are moved.
    TestRequesterCommand* Keep(std::unique_ptr<TestRequesterCommand> r) {
        requesters.push_back(std::move(r));
        return requesters.back().get();
    }
    // The master moves to `target` with 10 units/s.
    void MasterMoveTo(double target) {
        TestRequesterCommand* cmd = Keep(MakeRequester(4232));
        // A jerk-limited ramp to 10 units/s takes 10 / 20 + 20 / 200 = 0.6 s, so the 2000 cycles
        // that the tests run afterwards end at constant velocity.
        cmd->SetPayload(MoveAbsolutePayload{target, DynamicLimits{10, 20, 20, 200}, 0});
        ASSERT_EQ(master.Execute(cmd), S_OK_);
    }
    // Doesn't check the result of Execute. The tests read it from `completed`, because some of the
    // requests are meant to be refused.
    TestRequesterCommand* Send(uint32_t type, const auto& payload) {
        TestRequesterCommand* cmd = Keep(MakeRequester(type));
        cmd->SetPayload(payload);
        slave.Execute(cmd);
        return cmd;
    }
    // Time runs on across calls, so a test can mix requests and cycles freely. With the master
    // first, the slave reads a setpoint pinned for the same instant and needs no extrapolation
    // from the cycle before.
    void Cycles(int64_t n) {
        for (int64_t k = 0; k < n; ++k) {
            now += kE2eMs;
            // A failed ASSERT leaves this helper only; the calling test goes on.
            ASSERT_GE(master.Cycle(now), 0) << now;
            ASSERT_GE(slave.Cycle(now), 0) << now;
        }
    }
    double MasterPosition() const { return master.executor.Pinned().values[2]; }
    double SlavePosition() const { return slave.executor.Pinned().values[2]; }
    // Reads the latest feedback only; -9 means that none has arrived.
    static int32_t State(const TestRequesterCommand* r) { return r->feedback.empty() ? -9 : r->StateOf(r->feedback.size() - 1); }
    static uint32_t Error(const TestRequesterCommand* r) {
        // 0 is also the answer when there is no feedback, so it doesn't prove that the command
        // reported anything.
        return r->feedback.empty() ? 0 : uint32_t(r->ErrorOf(r->feedback.size() - 1));
    }
    // Needs at least one feedback entry, since the index would wrap around on an empty list.
    static uint8_t InSyncOf(const TestRequesterCommand* r) { return r->Field<uint8_t>(r->feedback.size() - 1, 8); }

    // The requesters outlive the commands that report to them.
    std::vector<std::unique_ptr<TestRequesterCommand>> requesters;
    FakeObjectServer server;
    TestAxisOwner master;
    RtSharedPtr<OwnerAxisObject> masterObject;
    OwnerAxisFace masterFace;
    TestCamTable camTable;
    TestCamTable secondCamTable;
    TestCamTable thirdCamTable;
    // Declared after the server, the master and the requesters, so it is destroyed while
    // everything its commands point to still exists.
    CouplingSlaveAxis slave;
    int64_t now = 0;
};

GearInPosPayload GearInPosTo(double masterSync, double slaveSync, uint16_t direction) {
    GearInPosPayload p{};
    p.masterAxisOid = kMasterAxisOid;
    p.gearRatioNumerator = 2.0;
    p.gearRatioDenominator = 1.0;
    p.dynLimit = {50, 100, 100, 1000};
    p.masterSyncPosition = masterSync;
    p.slaveSyncPosition = slaveSync;
    p.syncDirection = direction;
    return p;
}

TEST_F(CouplingEndToEnd, GearInPosSynchronisesAndGearInTakesOver) {
    MasterMoveTo(1e5);
    Cycles(2000);  // the master runs at 10 units/s
    const double m0 = MasterPosition();
    // The sync point lies 30 units ahead of a master at 10 units/s, so it is reached after 3 s,
    // about halfway through the cycles run below.
    TestRequesterCommand* pos = Send(4243, GearInPosTo(m0 + 30.0, 100.0, 3));
    EXPECT_EQ(pos->completed, S_OK_);
    Cycles(1);
    EXPECT_EQ(State(pos), kCommandActive);
    Cycles(6000);
    // In sync: the slave is the geared master through the sync positions.
    EXPECT_EQ(InSyncOf(pos), 1);
    // After 6001 cycles the master is 60.01 units past m0, which puts the slave at 30.01 * 2 + 100
    // = 160.02.
    EXPECT_NEAR(SlavePosition(), (MasterPosition() - (m0 + 30.0)) * 2.0 + 100.0, 1e-9);
    // A wrong sync direction is refused at creation with its message.
    TestRequesterCommand* bad = Send(4243, GearInPosTo(m0, 0.0, 0));
    EXPECT_EQ(bad->completed, int32_t(0x98118148u));
    EXPECT_EQ(Error(bad), 0x98118148u);
    EXPECT_EQ(slave.logger.entries.back().text, "MC_GearInPos: Invalid sync direction in command (error ID: 0x98118148)");
    // MC_GearIn aborts it and couples at the velocity it finds.
    GearInPayload in{};
    in.masterAxisOid = kMasterAxisOid;
    in.gearRatioNumerator = -1.0;
    in.gearRatioDenominator = 2.0;
    in.acceleration = 50;
    in.deceleration = 50;
    in.jerk = 500;
    TestRequesterCommand* gear = Send(4248, in);
    // Acceptance and outcome are separate: the request completes with S_OK_, and the refusal
    // arrives afterwards as an error in the feedback.
    EXPECT_EQ(gear->completed, S_OK_);
    EXPECT_EQ(State(pos), kCommandAborted);
    // The aborted command has to withdraw its in-sync flag, or a requester would go on believing
    // that the axes are coupled.
    EXPECT_EQ(InSyncOf(pos), 0);
    // The gear command starts only from rest: the moving slave refuses it.
    EXPECT_EQ(Error(gear), 0x9811813Fu);
}

TEST_F(CouplingEndToEnd, CamCommandsAndPhasingToTheirEnds) {
    MasterMoveTo(1e5);
    Cycles(2000);
    CamWithMasterPayload in{};
    in.common = CommonPayload(kCamImmediate, 0.0, kCamOid);
    in.masterAxisOid = kMasterAxisOid;
    ScalingGroups(in.groups, 0, 0.0, 1.0);
    TestRequesterCommand* camIn = Send(4182, in);
    ASSERT_EQ(camIn->completed, S_OK_);
    Cycles(10);
    EXPECT_EQ(State(camIn), kCommandActive);
    // The first table gives y = 2x with neutral scaling, so the slave runs at twice the master's
    // position.
    EXPECT_NEAR(SlavePosition(), 2.0 * MasterPosition(), 1e-9);
    // MC_CamAdd the second table.
    CamWithMasterPayload add = in;
    add.common.camTableOid = kSecondCamOid;
    TestRequesterCommand* camAdd = Send(4183, add);
    ASSERT_EQ(camAdd->completed, S_OK_);
    Cycles(10);
    // Cams add up on the slave: 2x + 0.5x = 2.5x.
    EXPECT_NEAR(SlavePosition(), 2.5 * MasterPosition(), 1e-9);
    // MC_CamScaling: the second cam's slave scaling 3.
    CamScalingPayload scaling{};
    scaling.common = CommonPayload(kCamImmediate, 0.0, kSecondCamOid);
    ScalingGroups(scaling.groups, 1, 0.0, 3.0);
    TestRequesterCommand* camScaling = Send(4189, scaling);
    ASSERT_EQ(camScaling->completed, S_OK_);
    Cycles(10);
    EXPECT_EQ(State(camScaling), kCommandDone);
    // Only the second cam is scaled: 2x + 3 * 0.5x = 3.5x.
    EXPECT_NEAR(SlavePosition(), 3.5 * MasterPosition(), 1e-9);
    // The master's phase: absolute 5, then relative +10: 15, reporting 10.
    PhasingPayload phasing{};
    phasing.masterAxisOid = kMasterAxisOid;
    phasing.f8 = 5.0;
    phasing.mode = kPhasingAbsolute;
    phasing.dynLimit = {50, 100, 100, 1000};
    TestRequesterCommand* absolute = Send(4193, phasing);
    ASSERT_EQ(absolute->completed, S_OK_);
    Cycles(1000);
    EXPECT_EQ(State(absolute), kCommandDone);
    phasing.f8 = 10.0;
    phasing.mode = kPhasingRelative;
    TestRequesterCommand* relative = Send(4193, phasing);
    ASSERT_EQ(relative->completed, S_OK_);
    Cycles(1000);
    EXPECT_EQ(State(relative), kCommandDone);
    double reported = 0;
    // The output value is a double at byte 8 of the feedback. A relative phasing reports its own
    // distance of 10, not the total shift of 15.
    std::memcpy(&reported, relative->feedback.back().data() + 8, 8);
    EXPECT_EQ(reported, 10.0);
    // The shift applies to the master as both cams see it, so it is scaled along with the
    // position: at master position 40 the slave is at 3.5 * 55 = 192.5.
    EXPECT_NEAR(SlavePosition(), 3.5 * (MasterPosition() + 15.0), 1e-9);
    // MC_HaltPhasing of a phasing under way keeps the shift where it stops.
    phasing.f8 = 100.0;
    TestRequesterCommand* moving = Send(4193, phasing);
    ASSERT_EQ(moving->completed, S_OK_);
    // At no more than 50 units/s, 20 ms cover at most 1 unit of the 100 requested, so the halt
    // surely meets a phasing under way.
    Cycles(20);
    PhasingPayload halt = phasing;
    halt.mode = kPhasingHalt;
    // A halt has no use for a shift or a velocity. NaN in both shows that neither is checked.
    halt.f8 = std::nan("");
    halt.dynLimit.velocity = std::nan("");
    TestRequesterCommand* halting = Send(4193, halt);
    ASSERT_EQ(halting->completed, S_OK_);
    Cycles(1000);
    EXPECT_EQ(State(halting), kCommandDone);
    EXPECT_EQ(State(moving), kCommandAborted);
    // Solves the slave position for the shift. It has to lie between the old shift of 15 and the
    // full target of 15 + 100.
    const double shifted = SlavePosition() / 3.5 - MasterPosition();
    EXPECT_GT(shifted, 15.0);
    EXPECT_LT(shifted, 115.0);
    Cycles(10);
    EXPECT_NEAR(SlavePosition() / 3.5 - MasterPosition(), shifted, 1e-9);
    // MC_CamExchange: the third table (y = x) in place of the second.
    CamWithMasterPayload exchange = in;
    exchange.common.camTableOid = kThirdCamOid;
    // The common part names the table that comes in, and this field the one that goes out.
    exchange.secondCamTableOid = kSecondCamOid;
    TestRequesterCommand* camExchange = Send(4188, exchange);
    ASSERT_EQ(camExchange->completed, S_OK_);
    Cycles(10);
    // The new cam brings its own scaling of 1 and doesn't inherit the factor 3: 2x + x = 3x, where
    // an inherited factor would give 5x.
    EXPECT_NEAR(SlavePosition(), 3.0 * (MasterPosition() + shifted), 1e-9);
    // MC_CamRemove of both couplings ends the coupling command.
    for (uint32_t oid : {kCamOid, kThirdCamOid}) {
        CamRemovePayload remove{};
        remove.common = CommonPayload(kCamImmediate, 0.0, oid);
        TestRequesterCommand* camRemove = Send(4190, remove);
        // The first removal leaves one cam running and the coupling command alive; only the second
        // empties it.
        ASSERT_EQ(camRemove->completed, S_OK_) << oid;
        Cycles(1);
        EXPECT_EQ(State(camRemove), kCommandDone) << oid;
    }
    Cycles(1);
    EXPECT_EQ(slave.executor.StateCode(), kKindStandstill);
    EXPECT_EQ(slave.executor.GetCouplingCommand().Get(), nullptr);
    const double held = SlavePosition();
    Cycles(10);
    // The master is still moving, so exact equality shows that the slave no longer follows it.
    EXPECT_EQ(SlavePosition(), held);
    // Phasing without a synchronising coupling.
    TestRequesterCommand* late = Send(4193, phasing);
    // Refused at once by the dispatch, before any cycle, because no coupling command is left to
    // take the phasing.
    EXPECT_EQ(late->completed, int32_t(0x98118151u));
}

}  // namespace
