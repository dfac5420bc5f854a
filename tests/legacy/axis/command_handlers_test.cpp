// The command handlers of a legacy axis: dynamics resolved against the
// host's simulated NC axis, the preconditions and gap resolution, buffered
// moves from the newest mode's end state, the membership's publishing on
// joining, and track activation.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "axis/host_nc_axis.h"
#include "collision/axis/fake_providers.h"
#include "legacy/axis/ca_group_fakes.h"
#include "legacy/axis/command_handlers.h"
#include "legacy/modes/mode_test_support.h"
#include "runtime/platform_fakes.h"

namespace {

using namespace legacy_modes_test;
using namespace legacy_axis_test;
using axis_proxy_test::FakeLength;
using axis_proxy_test::FakeModulo;

// Compares bits because markers such as kInvalidMarker are NaN, which is unequal even to itself
// under ==. It also tells one NaN marker from another.
bool Same(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// mover = track + 10.
class ShiftedTrack final : public ILegacyNcPosition {
public:
    // Counts without deleting, since the object belongs to the test. The count starts at 1 for the
    // test's own reference, so anything above 1 is held by the code under test.
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    HRESULT QueryInterface(const Guid&, void**) override { return E_NOTIMPL_; }
    HRESULT TrackToMover(const NcPositionRecord* in, NcPositionRecord* out) override {
        *out = *in;
        // The rest of the record is copied from the input, so a conversion changes nothing but the
        // position.
        out->position = in->position + 10.0;
        return S_OK_;
    }
    HRESULT MoverToTrack(const NcPositionRecord* in, NcPositionRecord* out) override {
        *out = *in;
        // Exact inverse of TrackToMover: mover position 30 is 20 on the track, and converting 20
        // back gives 30.
        out->position = in->position - 10.0;
        return S_OK_;
    }
    // A plain shift leaves distances as they are, so both distance methods hand the value through.
    HRESULT TrackToMoverDistance(const double*, const double* d, double* out) override {
        *out = *d;
        return S_OK_;
    }
    HRESULT MoverToTrackDistance(const double*, const double* d, double* out) override {
        *out = *d;
        return S_OK_;
    }
    uint32_t refs = 1;
};

struct HandlerFixture : ::testing::Test {
    HandlerFixture()
        : nc(3, HostNcAxisSettings{}, kCycle),
          link(&serverRef, nullptr),
          dynamics(&link),
          manager(&proxy, &dynamics) {
        // The driver has to be served and the axis number set before Connect can find it; MapData
        // follows once the link is connected.
        server.Serve(nc.Oid(), kIidLegacyNcDriver, static_cast<ILegacyNcDriver*>(&nc));
        link.axisId = 3;
        EXPECT_EQ(link.Connect(), S_OK_);
        EXPECT_EQ(link.MapData(), S_OK_);
        membership.proxy = proxy;
        membership.host = &host;
        // The manager's last setpoint is position 5 at kT0. Aborting moves in the tests below
        // resolve from it.
        manager.Init(At(5.0, kT0), &membership);
        // A new state machine is disabled, and commands would be refused; the tests for that fire
        // the disable event themselves.
        fsm.FireEvent(kEventEnable);
        // The context mostly points at fixture members, so a test can change membership, fsm or
        // the host's parameters and the next dispatch sees it without rebuilding the context.
        c.proxy = proxy;
        c.membership = &membership;
        c.history = &history;
        c.manager = &manager;
        c.fsm = &fsm;
        c.cycleTime = kCycle;
        c.dynamics = &dynamics;
    }
    // Sets the fields that mark the axis as a group member but does not call membership.Join, so
    // nothing is published. Tests without this call see the not-joined refusal. Index 2 returns
    // later as host.lastIndex.
    void Joined() {
        membership.group = &group;
        membership.joined = 1;
        membership.memberIndex = 2;
    }
    // Base record for the other builders: gap mode 0 with the default gap and default markers for
    // all four dynamics. Each call makes a new status, so the outcomes of two commands cannot mix.
    AxisCommandRecord Halt(int16_t bufferMode = kBufferAborting) {
        AxisCommandRecord r{};
        r.kind = kAxisCommandHaltCa;
        r.bufferMode = bufferMode;
        r.status = NewStatus();
        r.gap = {0, kPlcDefault};
        r.dynamics = {kDefaultMarker, kDefaultMarker, kDefaultMarker, kDefaultMarker};
        return r;
    }
    AxisCommandRecord MoveAbsolute(double position, int16_t bufferMode, uint16_t direction = 0) {
        AxisCommandRecord r = Halt(bufferMode);
        r.kind = kAxisCommandMoveAbsoluteCa;
        r.position = position;
        r.direction = direction;
        // Given as numbers because the NC has no default velocity, so the default marker from Halt
        // would stay unresolved.
        r.dynamics = {10.0, 2.0, 2.0, 10.0};
        return r;
    }
    int32_t ErrorOf(const AxisCommandRecord& r) { return r.status->PrimaryErrorId(); }
    // Aborting makes the scripted mode current at once, without a cycle. An ASSERT failing in this
    // helper leaves the helper but not the calling test.
    void Current(uint32_t kind) {
        ASSERT_EQ(manager.Enqueue(MakeSharedInPlace<ScriptedMode>(NewStatus(), kind), kBufferAborting), S_OK_);
        ASSERT_EQ(manager.CurrentKind(), kind);
    }

    // Members are constructed in this order: the link takes the address of serverRef, dynamics
    // that of the link, and the manager those of proxy and dynamics. Moving one below its user
    // would hand out the address of an object not yet built.
    FakeObjectServer server;
    IObjectServer* serverRef = &server;
    HostNcAxis nc;
    LegacyNcAxisLink link;
    NcAxisDynamicsProvider dynamics;
    RtSharedPtr<AxisRefProxy> proxy = NewProxy();
    FakeHost host;
    FakeGroup group;
    CaMembership membership;
    StateHistoryStore history;
    MotionModeManager manager;
    AxisEventStateMachine fsm;
    LegacyCommandContext c;
};

TEST_F(HandlerFixture, ResolvesMarkersAgainstTheNcAndCutsToItsMaxima) {
    // One case per component: the maximum marker becomes the NC's 100, the explicit 800 is cut to
    // 500, the default marker becomes the NC's 300, and 5000 stays because it does not exceed the
    // maximum.
    const LimitSet r = ResolveDynamics(c, {kMaximumMarker, 800.0, kDefaultMarker, 5000.0});
    EXPECT_EQ(r.velocity, 100.0);
    EXPECT_EQ(r.acceleration, 500.0);
    EXPECT_EQ(r.deceleration, 300.0);
    EXPECT_EQ(r.jerk, 5000.0);
    // The NC has no default velocity.
    EXPECT_TRUE(Same(ResolveDynamics(c, {kDefaultMarker, 1.0, 1.0, 1.0}).velocity, kDefaultMarker));
}

TEST_F(HandlerFixture, AnUnreadableMaximumVelocityInvalidatesAllMaxima) {
    // Just one parameter read fails, yet all four maxima become invalid, so a caller cannot
    // combine a valid acceleration with an unknown velocity.
    nc.failingParameter = 0x5093009u;
    const LimitSet m = dynamics.GetMaximumDynamics();
    for (double v : {m.velocity, m.acceleration, m.deceleration, m.jerk}) {
        // The value is a NaN with a particular payload, so its bits are compared.
        EXPECT_EQ(std::bit_cast<uint64_t>(v), 0x7FF800001CCA11D0ull);
    }
    const LimitSet r = ResolveDynamics(c, {kMaximumMarker, 800.0, kDefaultMarker, 5000.0});
    // Asking for the maximum when it is unknown gives the invalid marker, not a number that could
    // be used by mistake.
    EXPECT_TRUE(Same(r.velocity, kInvalidMarker));
    EXPECT_EQ(r.acceleration, 800.0);  // unclamped
    // Defaults are read separately from the maxima, so this one still resolves to 300.
    EXPECT_EQ(r.deceleration, 300.0);
    EXPECT_EQ(r.jerk, 5000.0);
}

TEST_F(HandlerFixture, PreconditionsRefuseWithTheirCodes) {
    // The fixture is enabled but has not joined, so missing membership is the one reason for this
    // refusal.
    AxisCommandRecord r = Halt();
    DispatchAxisCommand(c, r);
    EXPECT_EQ(ErrorOf(r), static_cast<int32_t>(0x98118170u));

    Joined();
    fsm.FireEvent(kEventDisable);
    r = Halt();
    DispatchAxisCommand(c, r);
    EXPECT_EQ(ErrorOf(r), static_cast<int32_t>(0x98118151u));

    fsm.FireEvent(kEventEnable);
    // The axis is in operation again here, so the refusal comes from the current kModeStopping
    // mode, with the same code as for a disabled axis.
    Current(kModeStopping);
    r = Halt();
    DispatchAxisCommand(c, r);
    EXPECT_EQ(ErrorOf(r), static_cast<int32_t>(0x98118151u));
}

TEST_F(HandlerFixture, WhileTheCurrentModeIsKindFiveOnlyBufferedIsAccepted) {
    Joined();
    Current(kModeStopping2);
    AxisCommandRecord r = Halt(kBufferAborting);
    DispatchAxisCommand(c, r);
    EXPECT_EQ(ErrorOf(r), static_cast<int32_t>(0x9811813Cu));
    r = Halt(kBufferBuffered);
    DispatchAxisCommand(c, r);
    EXPECT_EQ(ErrorOf(r), 0);
    // Ready and one queued entry show that the halt was accepted without displacing the current
    // mode.
    EXPECT_EQ(r.status->PrimaryState(), kCommandReady);  // queued, not ended
    EXPECT_EQ(manager.QueuedCount(), 1u);
}

TEST_F(HandlerFixture, GapModeAndDefaultGap) {
    Joined();
    AxisCommandRecord r = Halt();
    // The gap value 1.0 is usable, so the refusal is due to mode 4 alone; modes 0 and 3 are
    // accepted below.
    r.gap = {4, 1.0};
    DispatchAxisCommand(c, r);
    EXPECT_EQ(ErrorOf(r), static_cast<int32_t>(0x98118181u));

    // Two different markers stand for "use the default". Both resolve to the group's gap of 100,
    // and activeValue records that the value came from the group and not from the command.
    for (double gap : {kPlcDefault, kDefaultMarker}) {
        const ResolvedSettings s = ResolveGroupTarget(c, {0, gap});
        ASSERT_EQ(s.result, S_OK_);
        EXPECT_EQ(s.settings.gap, 100.0);
        EXPECT_TRUE(s.settings.activeValue);
    }
    // Parameters are read anew for each resolution, so the changed default applies at once.
    host.parameters.defaultGap = 42.0;
    EXPECT_EQ(ResolveGroupTarget(c, {3, kPlcDefault}).settings.gap, 42.0);
    EXPECT_FALSE(ResolveGroupTarget(c, {3, 7.0}).settings.activeValue);
    EXPECT_EQ(ResolveGroupTarget(c, {3, 7.0}).settings.gap, 7.0);
}

TEST_F(HandlerFixture, ABufferedAbsoluteMoveStartsFromTheNewestEndState) {
    Joined();
    const RtSharedPtr<CaMember> member = CreateCollisionMember(1.0, {-1, 1, -1, 1, -1, 1, 0}, 0, kCycle);
    proxy->member = member;
    // A period of 360 in space 0 turns the direction argument into a modulo choice: the target may
    // be moved by whole turns.
    proxy->StorePeriod(0, 360.0);
    AxisCommandRecord first = MoveAbsolute(350.0, kBufferAborting);
    DispatchAxisCommand(c, first);
    ASSERT_EQ(ErrorOf(first), 0);
    // Positive direction to 10 from the first move's end at 350: 370; an
    // aborting one would start from the last setpoint 5: 10.
    AxisCommandRecord buffered = MoveAbsolute(10.0, kBufferBuffered, 1);
    // The first position at or after 350 that equals 10 modulo 360 is 10 + 360 = 370.
    DispatchAxisCommand(c, buffered);
    ASSERT_EQ(ErrorOf(buffered), 0);
    const RtOptional<TaggedState> end = manager.NewestEndState();
    ASSERT_TRUE(end.Engaged());
    EXPECT_NEAR(end.Value().position, 370.0, 1e-9);

    // Aborting, the same command resolves from the manager's last setpoint.
    AxisCommandRecord aborting = MoveAbsolute(10.0, kBufferAborting, 1);
    DispatchAxisCommand(c, aborting);
    ASSERT_EQ(ErrorOf(aborting), 0);
    TimedAxisState out{};
    // One evaluated cycle lets the manager carry out the takeover by the aborting move before its
    // end state is read.
    ASSERT_EQ(manager.Evaluate(out, kT0 + kCycle), S_OK_);
    // From 5 in the positive direction, 10 lies ahead within the same turn, so no period is added.
    EXPECT_NEAR(manager.NewestEndState().Value().position, 10.0, 1e-9);
}

// Offers the coupling node and the state reader separately, so a test can replace the node to
// provoke a coupling failure and keep a working reader.
class FakeGearMaster final : public IGearInMaster {
public:
    RtSharedPtr<CouplingNode> QueryCouplingNode() override { return node; }
    RtSharedPtr<IMasterStateReader> StateReader() override { return reader; }
    RtSharedPtr<CouplingNode> node = CreateCouplingNode(RtSharedPtr<ListenerRegistry>());
    RtSharedPtr<FakeMaster> reader = MakeSharedInPlace<FakeMaster>(5.0, 1.0);
};

struct GearInHandlerFixture : HandlerFixture {
    // The base fixture is complete by now, so joining and completing the context work on built
    // objects; slave, too, is already set by its member initialiser.
    GearInHandlerFixture() {
        Joined();
        member = CreateCollisionMember(1.0, {-1, 1, -1, 1, -1, 1, 0}, 0, kCycle);
        proxy->member = member;
        c.couplingNode = slave;
    }
    AxisCommandRecord GearIn(int16_t bufferMode = kBufferAborting) {
        AxisCommandRecord r = Halt(bufferMode);
        r.kind = kAxisCommandGearInPosCa;
        r.master = &master;
        r.syncKind = kSyncKindTimed;
        r.coupling.ratio = 1.0;
        r.coupling.leaderSyncPosition = 10.0;
        r.coupling.followerSyncPosition = 3.0;
        r.coupling.allowBelowLeaderVelocity = 1;
        r.coupling.allowAboveLeaderVelocity = 1;
        r.coupling.allowReversal = 1;
        r.coupling.lowerPositionBound = kNoValueMarker;
        r.coupling.leaderStartDistance = kNoValueMarker;
        // The velocity limit of 5 is well below the NC's maximum of 100, so a test can tell which
        // source a limit was taken from.
        r.syncDynamics = {5.0, 10.0, 10.0, 100.0};
        // Only the deceleration is given. The other three hold the default marker, and the group
        // parameter defaultDynamicsAfterSync decides what they become.
        r.afterSyncDynamics = {kDefaultMarker, kDefaultMarker, 12.0, kDefaultMarker};
        return r;
    }
    RtSharedPtr<CaMember> member;
    RtSharedPtr<CouplingNode> slave = CreateCouplingNode(RtSharedPtr<ListenerRegistry>());
    FakeGearMaster master;
};

TEST_F(GearInHandlerFixture, CouplesUntilTheCommandEnds) {
    AxisCommandRecord r = GearIn();
    DispatchAxisCommand(c, r);
    ASSERT_EQ(ErrorOf(r), 0);
    // The coupling exists as soon as the command is dispatched, before any cycle is evaluated.
    EXPECT_EQ(slave->MasterCount(), 1u);
    EXPECT_EQ(manager.CurrentKind(), kModeSynchronised);
    // The cast is unchecked and relies on the kind tested just above: only a gear-in mode may be
    // viewed this way.
    const auto& gear = static_cast<GearInPosMode&>(*manager.Current());
    EXPECT_EQ(gear.GetLimits().velocity, 5.0);  // coupling limits: the sync dynamics
    TimedAxisState out{};
    ASSERT_EQ(manager.Evaluate(out, kT0 + kCycle), S_OK_);
    // Feeds the cycle's output back as the last setpoint, so the following halt takes over from
    // where the gear-in left off.
    manager.SetLastSetpoint(out);
    // An aborting halt aborts it: the coupling goes.
    AxisCommandRecord halt = Halt();
    DispatchAxisCommand(c, halt);
    ASSERT_EQ(ErrorOf(halt), 0);
    // The gear-in is checked after this cycle, by which time the halt has replaced it and its
    // status reads aborted.
    ASSERT_EQ(manager.Evaluate(out, kT0 + 2 * kCycle), S_OK_);
    EXPECT_EQ(r.status->PrimaryState(), kCommandAborted);
    EXPECT_EQ(slave->MasterCount(), 0u);

    // Done too.
    AxisCommandRecord again = GearIn();
    DispatchAxisCommand(c, again);
    ASSERT_EQ(slave->MasterCount(), 1u);
    // Completing the status is enough to remove the coupling, with no cycle evaluated: it is tied
    // to the life of the command, not to the mode being replaced.
    again.status->Complete(0, 0);
    EXPECT_EQ(slave->MasterCount(), 0u);
}

TEST_F(GearInHandlerFixture, DynamicsAfterSyncFollowTheGroupParameter) {
    AxisCommandRecord r = GearIn();
    DispatchAxisCommand(c, r);
    ASSERT_EQ(ErrorOf(r), 0);
    const auto& taken = static_cast<GearInPosMode&>(*manager.Newest());
    // syncLimits holds the dynamics used after synchronising. With the parameter at its initial
    // value, the default markers take the command's sync dynamics, here 5 and 100, while the
    // explicit 12 is kept.
    EXPECT_EQ(taken.syncLimits.velocity, 5.0);  // the Default from the sync dynamics
    EXPECT_EQ(taken.syncLimits.deceleration, 12.0);
    EXPECT_EQ(taken.syncLimits.jerk, 100.0);

    // With 0 the default markers mean the NC's maxima instead, so the velocity becomes 100 rather
    // than 5.
    host.parameters.defaultDynamicsAfterSync = 0;
    AxisCommandRecord maximum = GearIn();
    DispatchAxisCommand(c, maximum);
    ASSERT_EQ(ErrorOf(maximum), 0);
    const auto& atMaximum = static_cast<GearInPosMode&>(*manager.Newest());
    EXPECT_EQ(atMaximum.syncLimits.velocity, 100.0);  // the NC's maximum
    EXPECT_EQ(atMaximum.syncLimits.acceleration, 500.0);

    // A parameter value of 2 is refused when the command is dispatched, and the command ends as
    // done with an error instead of waiting.
    host.parameters.defaultDynamicsAfterSync = 2;
    AxisCommandRecord bad = GearIn();
    DispatchAxisCommand(c, bad);
    EXPECT_EQ(ErrorOf(bad), static_cast<int32_t>(0x98118F34u));
    EXPECT_EQ(bad.status->PrimaryState(), kCommandDone);  // and its coupling went with it
}

TEST_F(GearInHandlerFixture, OnlyTheThreeSyncModesAreTaken) {
    // Values on both sides of the accepted ones, including a negative one, since the field is a
    // signed 16-bit number.
    for (const int16_t kind : {int16_t(0), int16_t(4), int16_t(-1)}) {
        SCOPED_TRACE(kind);
        AxisCommandRecord r = GearIn();
        r.syncKind = kind;
        DispatchAxisCommand(c, r);
        EXPECT_EQ(ErrorOf(r), static_cast<int32_t>(0x98118148u));
        EXPECT_EQ(slave->MasterCount(), 0u);  // refused before the coupling
        EXPECT_NE(manager.CurrentKind(), kModeSynchronised);
    }
    // The three accepted kinds follow one another as aborting commands, each with its own record
    // and status.
    for (const int16_t kind : {kSyncKindWaiting, kSyncKindTimed, kSyncKindCatchUp}) {
        AxisCommandRecord r = GearIn();
        r.syncKind = kind;
        DispatchAxisCommand(c, r);
        EXPECT_EQ(ErrorOf(r), 0) << kind;
    }
}

TEST_F(GearInHandlerFixture, AFailedCouplingEndsTheCommand) {
    // The master now offers the slave's own node, so coupling would make the axis its own master.
    // The command ends with the coupling error and no master is left registered.
    master.node = slave;  // a cycle
    AxisCommandRecord r = GearIn();
    DispatchAxisCommand(c, r);
    EXPECT_EQ(ErrorOf(r), static_cast<int32_t>(0x9811816Fu));
    EXPECT_EQ(slave->MasterCount(), 0u);
}

TEST_F(HandlerFixture, JoiningPublishesTheDefaultGapAndDynamics) {
    host.parameters.defaultVelocity = 3.0;
    host.parameters.defaultAcceleration = 4.0;
    host.parameters.defaultDeceleration = 5.0;
    host.parameters.defaultJerk = 6.0;
    host.parameters.railLength = 1234.0;
    // Join writes the group's defaults into this member's configuration, so the member is set
    // first.
    membership.member = CreateCollisionMember(1.0, {-1, 1, -1, 1, -1, 1, 0}, 0, kCycle);
    Joined();
    membership.Join();
    CaMemberConfig config = CopyMemberConfig(*membership.member);
    EXPECT_EQ(config.gap, 100.0);
    EXPECT_EQ(config.gapSpaceId, 0);
    // The lower velocity bound is the default velocity negated. For acceleration the two bounds
    // have different sources: the minimum is the negated deceleration, -5, and the maximum is the
    // acceleration, 4.
    EXPECT_EQ(config.limits.velocityMin, -3.0);
    EXPECT_EQ(config.limits.velocityMax, 3.0);
    EXPECT_EQ(config.limits.accelerationMin, -5.0);
    EXPECT_EQ(config.limits.accelerationMax, 4.0);
    EXPECT_EQ(config.limits.jerkMax, 6.0);
    EXPECT_EQ(config.limits.spaceId, 0);
    // The proxy keeps the period as the bit pattern of a double, hence the bit_cast. In the axis's
    // own space the period is the rail length.
    EXPECT_EQ(std::bit_cast<double>(proxy->FindSpacePeriod(0).period), 1234.0);

    // In the selected modulo space.
    proxy->moduloProvider = MakeSharedInPlace<FakeModulo>(4, 1.0, 0.0, 5, 360.0);
    proxy->selectedSpace = 4;
    // Joining again rewrites the same member: gap and limits move to space 4, and the period now
    // comes from the modulo provider, 360, instead of the rail length.
    membership.Join();
    config = CopyMemberConfig(*membership.member);
    EXPECT_EQ(config.gapSpaceId, 4);
    EXPECT_EQ(config.limits.spaceId, 4);
    EXPECT_EQ(std::bit_cast<double>(proxy->FindSpacePeriod(4).period), 360.0);

    // An ordinary setpoint reaches the host under the index set by Joined and without asking for
    // renewal, unlike the one published on track activation.
    membership.PublishSetpoint(At(1.0, kT0));
    EXPECT_EQ(host.lastIndex, 2);
    EXPECT_FALSE(host.renewed);
}

TEST_F(HandlerFixture, TrackActivation) {
    Joined();
    ShiftedTrack track;
    // No setpoint ever put out.
    track.AddRef();
    // ActivateTrack takes over one reference from the caller whether it succeeds or fails, which
    // is why the test adds one before each call. Here it fails for want of a position to convert.
    EXPECT_EQ(ActivateTrack(*proxy, membership, history, manager, &track, 9), Hr(0x98118F34u));
    EXPECT_EQ(track.refs, 1u);  // the handed reference released

    // Puts 30 in space 0 into the history, which gives the activation a position to convert to the
    // track.
    proxy->UpdateState(history, {0.0, 0.0, 30.0, 0, kT0});
    track.AddRef();
    ASSERT_EQ(ActivateTrack(*proxy, membership, history, manager, &track, 9), S_OK_);
    EXPECT_EQ(track.refs, 2u);  // the link's own
    ASSERT_TRUE(proxy->axis);
    EXPECT_EQ(proxy->axis->GetSpaceId(), 9);
    // Renewal is requested because the member's position is now expressed in another space than
    // before.
    EXPECT_TRUE(host.renewed);
    TimedAxisState inTrack{};
    // The activation added an entry in space 9 to the history: 30 - 10 = 20.
    ASSERT_TRUE(history.Latest(9, inTrack));
    EXPECT_EQ(inTrack.position, 20.0);

    // Back to the axis's own space: providers released, the last setpoint
    // in space 0.
    manager.SetLastSetpoint(At(20.0, kT0, 0.0, 9));
    // A null track with space 0 means leaving the track. The last setpoint, 20 in space 9, has to
    // be converted while the track is still reachable.
    ASSERT_EQ(ActivateTrack(*proxy, membership, history, manager, nullptr, 0), S_OK_);
    EXPECT_FALSE(proxy->axis);
    EXPECT_FALSE(proxy->lengthProvider);
    EXPECT_TRUE(proxy->previousAxis);  // kept for the hand-over of the member
    // The previous axis still holds the track, so the count falls back to the test's own reference
    // only after this call.
    proxy->Release();
    EXPECT_EQ(track.refs, 1u);
    EXPECT_EQ(manager.LastSetpoint().spaceId, 0);
    // 20 on the track plus the shift of 10 is 30 in the axis's own space, so the setpoint does not
    // jump.
    EXPECT_EQ(manager.LastSetpoint().position, 30.0);
}

// A component object with a position transformation.
class TrackComponent final : public StubServedObject {
public:
    // Makes the object answer a query for the position interface with its member, whose reference
    // count is separate from the component's own.
    TrackComponent() { Answer(kIidLegacyNcPosition, static_cast<ILegacyNcPosition*>(&position)); }
    // Writes the id even when it reports failure, so a caller that ignored the result would carry
    // on with 9.
    HRESULT GetObjectId(uint32_t* out) override {
        *out = 9;
        return idResult;
    }
    ShiftedTrack position;
    HRESULT idResult = S_OK_;
};

TEST_F(HandlerFixture, MCActivateTrackSubKindOneTakesTheComponentsTransformation) {
    Joined();
    TrackComponent track;
    proxy->UpdateState(history, {0.0, 0.0, 30.0, 0, kT0});
    AxisCommandRecord r = Halt();
    r.kind = kAxisCommandObjectLink;
    r.trackKind = 1;
    r.trackComponent = &track;
    track.idResult = Hr(0x98110703u);
    DispatchAxisCommand(c, r);
    EXPECT_EQ(ErrorOf(r), static_cast<int32_t>(0x98110703u));
    // The failing id ended the command before any provider was created, so the axis stays
    // unlinked.
    EXPECT_FALSE(proxy->lengthProvider);

    track.idResult = S_OK_;
    // The record is used again, but its old status has already ended with an error, so the second
    // attempt needs a new one.
    r.status = NewStatus();
    DispatchAxisCommand(c, r);
    EXPECT_EQ(ErrorOf(r), 0);
    EXPECT_EQ(r.status->PrimaryState(), kCommandDone);
    ASSERT_TRUE(proxy->lengthProvider);
    EXPECT_EQ(proxy->lengthProvider->GetSpaceId(), 9);
    // Querying the interface adds a reference and so does the link. One left above the test's own
    // shows that the queried one was given back.
    EXPECT_EQ(track.position.refs, 2u);  // the link's; the queried one released
    proxy->Release();
    EXPECT_EQ(track.position.refs, 1u);
}

TEST_F(HandlerFixture, ActivateTrackRefusesWhileProvidersArePresent) {
    Joined();
    AxisCommandRecord r = Halt();
    r.kind = kAxisCommandObjectLink;
    r.trackKind = 1;
    proxy->moduloProvider = MakeSharedInPlace<FakeModulo>(4, 1.0, 0.0, 5, 360.0);
    DispatchAxisCommand(c, r);
    EXPECT_EQ(ErrorOf(r), static_cast<int32_t>(0x98118168u));
    // Cleared so that the second half meets a length provider alone; each provider has its own
    // refusal code.
    proxy->moduloProvider = {};
    r = Halt();
    r.kind = kAxisCommandObjectLink;
    r.trackKind = 2;
    proxy->lengthProvider = MakeSharedInPlace<FakeLength>(6, 1.0, 0.0);
    DispatchAxisCommand(c, r);
    EXPECT_EQ(ErrorOf(r), static_cast<int32_t>(0x9811818Bu));
}

TEST_F(HandlerFixture, GroupHaltAndStopQueueAbortingStops) {
    Joined();
    RtSharedPtr<GroupJobTicket> ticket = MakeGroupJobTicket(
        MakeSharedInPlace<GroupHaltJobPayload>(kDefaultMarker, kDefaultMarker, [] { return int32_t{0}; }),
        NewStatus());
    ASSERT_TRUE(ticket);
    DispatchGroupCommand(c, ticket, 0);
    EXPECT_EQ(ticket->status->PrimaryErrorId(), 0);
    // A group halt becomes a mode of kind kModeDiscrete, not a stopping one, so it does not block
    // later commands the way a stop does.
    EXPECT_EQ(manager.Newest()->GetKind(), kModeDiscrete);

    // Captured by reference in the payload, so the test can change the answer after the stop has
    // been queued.
    bool held = true;
    ticket = MakeGroupJobTicket(MakeSharedInPlace<GroupStopJobPayload>(
                                    kDefaultMarker, kDefaultMarker, [] { return false; }, [&held] { return held; }),
                                NewStatus());
    ASSERT_TRUE(ticket);
    DispatchGroupCommand(c, ticket, 0);
    EXPECT_EQ(manager.Newest()->GetKind(), kModeStopping);
    held = false;
    // The stop asks the callback whenever its kind is read, so the kind changes without a cycle.
    // It is kModeStopping while held, when a halt is refused outright, and kModeStopping2 after
    // that, when buffered commands are accepted.
    EXPECT_EQ(manager.Newest()->GetKind(), kModeStopping2);
    // Not in operation: refused.
    fsm.FireEvent(kEventDisable);
    ticket = MakeGroupJobTicket(MakeSharedInPlace<GroupStopJobPayload>(
                                    kDefaultMarker, kDefaultMarker, [] { return false; }, [] { return true; }),
                                NewStatus());
    DispatchGroupCommand(c, ticket, 0);
    // The refusal goes into the ticket's status with the same code a single-axis halt gets on a
    // disabled axis.
    EXPECT_EQ(ticket->status->PrimaryErrorId(), static_cast<int32_t>(0x98118151u));
}

}  // namespace
