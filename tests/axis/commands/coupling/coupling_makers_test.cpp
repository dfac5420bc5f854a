/*
 * Sends coupling requests through the dispatcher check with the coupling maker table and compares
 * the result code, the logged text and the status. The world holds an executor, a parameter
 * provider and a moving scripted master; a request goes from the field checks to the maker, which
 * creates a command or hands the request to the running coupling. The validation tests take a
 * valid baseline request, change a few fields and use a fresh world for each case, so no log entry
 * or command carries over. The executor tests at the end build on one another's steps: cycles have
 * to run on in time, and the expected positions follow from the cams, scalings and phase shifts
 * applied so far.
 */
#include "axis/commands/coupling/coupling_makers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "axis/commands/coupling/cam_coupling_command.h"
#include "axis/commands/coupling/gear_in_commands.h"
#include "axis/coupling/coupling_fixtures.h"
#include "axis/coupling/coupling_status_outputs.h"
#include "axis/support/command_fixtures.h"

namespace {

constexpr uint32_t kMasterOid = 0x0101AB01;

// The slave's executor and dispatch context with the coupling makers, and a
// master that moves at 10 per second.
struct CouplingMakerWorld {
    ExecutorWorld w;
    TestEnableQuery enable;
    AxisCommandContext context;
    RtSharedPtr<ScriptedMaster> master = MakeSharedInPlace<ScriptedMaster>();

    // The context points at this object's own members, so a world must not be copied or moved. The
    // last entry, the coupling node, stays empty here.
    CouplingMakerWorld()
        : context{&w.logger, &w.executor, &enable, &w.provider, MakerTable{kCouplingMakers, kCouplingMakerCount},
                  1000000, {}} {
        master->v0 = 10.0;
    }

    // `keep` shares the status with the request, so the test can read it after the request has
    // been dealt with. Passing the same variable again drops the earlier status.
    static StatusRef NewStatus(RtSharedPtr<CommandStatus>& keep) {
        keep = NewCouplingStatus();
        StatusRef r;
        r.status = keep;
        return r;
    }
    HRESULT Run(AxisCommandRequest& r) { return CheckAxisCommandRequest(context, r); }
    const std::vector<CapturingLogger::Entry>& Log() const { return w.logger.entries; }
    // An empty log gives an empty string, so a missing message shows up as a failed comparison and
    // not as an access to an empty list.
    std::string LastText() const { return Log().empty() ? std::string() : Log().back().text; }

    // A request that passes the checks. Acceleration and deceleration are equal because MC_GearIn
    // insists on that, so tests can then spoil one field at a time.
    GearInRequest GearIn() {
        GearInRequest r;
        r.master = RtSharedPtr<AxisObject>(master);
        r.gearRatio = 1.0;
        r.acceleration = 100.0;
        r.deceleration = 100.0;
        r.jerk = 1000.0;
        return r;
    }
    // Builds both position-synchronised request types, which share these fields. The tracking type
    // also needs its tolerance set before it is valid.
    template <class R = GearInPosRequest>
    R GearInPos() {
        R r;
        r.master = RtSharedPtr<AxisObject>(master);
        r.gearRatio = 1.0;
        r.dynLimit = {50.0, 100.0, 100.0, 1000.0};
        r.masterSyncPosition = 10.0;
        r.slaveSyncPosition = 10.0;
        r.syncDirection = 3;
        return r;
    }
    // Cycles of the owner, at 1 ms, from `from` (ms).
    void Cycles(int from, int n) {
        // `from` has to follow on from the last cycle already run, for example 1 to 10 and then 11
        // to 20, since the times handed to the executor come straight from it.
        for (int k = from; k < from + n; ++k) {
            AxisSetpoint out;
            ASSERT_GE(w.executor.RunOwnerCycle(int64_t(k) * 1000000, &out), 0) << k;
        }
    }
};

void WriteF64(Raw8& raw, double v) { std::memcpy(raw.bytes, &v, 8); }

void WriteScaling(Raw16 groups[3], const CamScalingData& s) {
    // Going through uint16_t keeps the upper half zero: a mode of -1 becomes 0x0000FFFF, where a
    // direct conversion would fill all 32 bits.
    const uint32_t mm = uint32_t(uint16_t(s.masterOffsetMode)), sm = uint32_t(uint16_t(s.slaveOffsetMode));
    std::memcpy(groups[0].bytes, &mm, 4);
    std::memcpy(groups[0].bytes + 8, &s.masterOffset, 8);
    std::memcpy(groups[1].bytes, &sm, 4);
    std::memcpy(groups[1].bytes + 8, &s.slaveOffset, 8);
    std::memcpy(groups[2].bytes, &s.masterScaling, 8);
    std::memcpy(groups[2].bytes + 8, &s.slaveScaling, 8);
}

ObjectLink<IComponentBase> LinkTo(PolyCamTable& table, uint32_t oid) {
    // Adopt takes over a reference without counting it, so one is added first. Without it,
    // dropping the link would release a reference that the test's table never gave away.
    table.AddRef();
    ObjectLink<IComponentBase> link;
    link.ref = InterfaceRef<IComponentBase>::Adopt(static_cast<ICamTable*>(&table));
    link.oid = oid;
    return link;
}

void FillCommon(CamCommonPart& c, int16_t mode, double position, PolyCamTable* table, uint32_t oid,
                RtSharedPtr<CommandStatus>& keep) {
    c.u0 = uint16_t(mode);
    WriteF64(c.raw8, position);
    // A null table leaves the link empty, which is how the missing-table case is made.
    if (table) c.camTable = LinkTo(*table, oid);
    c.status = CouplingMakerWorld::NewStatus(keep);
}

CamScalingRequest CamScaling(PolyCamTable* table, uint32_t oid, const CamScalingData& s, int16_t mode,
                             double position, RtSharedPtr<CommandStatus>& keep) {
    CamScalingRequest r;
    FillCommon(r.common, mode, position, table, oid, keep);
    WriteScaling(r.groups, s);
    return r;
}

CamWithMasterRequest CamWithMaster(int32_t type, CouplingMakerWorld& w, PolyCamTable& table, uint32_t oid,
                                   RtSharedPtr<CommandStatus>& keep, const CamScalingData& s = CamScalingData{}) {
    // The type decides which cam command the record stands for; the fields are the same for all of
    // them.
    CamWithMasterRequest r(type);
    FillCommon(r.common, kCamImmediate, 0.0, &table, oid, keep);
    r.master = RtSharedPtr<AxisObject>(w.master);
    r.masterAxisOid = kMasterOid;
    WriteScaling(r.groups, s);
    return r;
}

TEST(GearInRequestChecks, ErrorReactionFirstAndAlone) {
    CouplingMakerWorld w;
    GearInRequest r = w.GearIn();
    RtSharedPtr<CommandStatus> s;
    r.status = w.NewStatus(s);
    r.reactionMasterError = 2;
    // A second fault on purpose. The checks stop at the first one, so the single log entry has to
    // name the error reaction and not the ratio.
    r.gearRatio = std::numeric_limits<double>::infinity();
    EXPECT_EQ(w.Run(r), Hr(0x981181B6u));
    ASSERT_EQ(w.Log().size(), 1u);
    EXPECT_EQ(w.LastText(),
              "MC_GearIn: Invalid 'ErrorReactionToMaster' (actual: 'Unknown value', error ID: 0x981181b6)");
    EXPECT_EQ(uint32_t(s->PrimaryErrorId()), 0x981181B6u);
}

TEST(GearInRequestChecks, RatioAndEqualRates) {
    {
        CouplingMakerWorld w;
        GearInRequest r = w.GearIn();
        r.gearRatio = std::nan("");
        EXPECT_EQ(w.Run(r), Hr(0x981181B5u));
        EXPECT_EQ(w.Log().back().type, kLogTypeError);
    }
    {
        CouplingMakerWorld w;
        GearInRequest r = w.GearIn();
        // Each rate would be acceptable alone; 10 against 20 breaks the rule that they be equal.
        r.acceleration = 10.0;
        r.deceleration = 20.0;
        EXPECT_EQ(w.Run(r), Hr(0x981181AAu));
        EXPECT_EQ(w.LastText(), "MC_GearIn: 'Acceleration' and 'Deceleration' must have equal value (error ID: 0x981181aa)");
    }
    {
        // #Default deceleration resolves to the acceleration given.
        CouplingMakerWorld w;
        GearInRequest r = w.GearIn();
        // Set to the provider's default deceleration, so the two rates match only if the marker is
        // replaced before the equality check runs.
        r.acceleration = w.w.provider.fallbackDefaults.deceleration;
        r.deceleration = kDefaultMarker;
        RtSharedPtr<CommandStatus> s;
        r.status = w.NewStatus(s);
        EXPECT_EQ(w.Run(r), S_OK_);
        // MC_GearIn is active as soon as the request returns, with no cycle run in between.
        EXPECT_EQ(s->PrimaryState(), kCommandActive);
    }
}

TEST(GearInRequestCreation, FeedEnablesGiveTheDirection) {
    struct Case {
        bool positive, negative;
        HRESULT result;
        int32_t direction;
    };
    // The expected direction is 2 with both feeds enabled, 0 with only the positive and 1 with
    // only the negative one. The -1 is never compared, because the refused case leaves the loop
    // early.
    const Case cases[] = {{true, true, S_OK_, 2}, {true, false, S_OK_, 0}, {false, true, S_OK_, 1},
                          {false, false, Hr(0x98119000u), -1}};
    for (const Case& k : cases) {
        CouplingMakerWorld w;
        w.w.provider.feedPositive = k.positive;
        w.w.provider.feedNegative = k.negative;
        GearInRequest r = w.GearIn();
        ASSERT_EQ(w.Run(r), k.result);
        if (k.result < 0) {
            EXPECT_EQ(w.LastText(), "MC_GearIn: No feed enable in any direction (error ID: 0x98119000)");
            continue;
        }
        // An unchecked cast; the Form test below is what confirms that the right kind of command
        // was made.
        auto* c = static_cast<GearCommandBase*>(w.w.executor.Active().Get());
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->Form(), uint32_t(kGearFormVelocity));
        EXPECT_EQ(c->Parameters().direction, k.direction);
        EXPECT_EQ(c->Parameters().cycleTime, 1000000);
        // MC_GearIn carries no velocity limit, so the axis maximum applies.
        EXPECT_EQ(c->CoupledLimits().velocity, w.w.provider.maxima.velocity);
    }
}

TEST(GearInPosRequestChecks, InterpretationRangeThenAbsolute) {
    {
        CouplingMakerWorld w;
        GearInPosRequest r = w.GearInPos();
        r.slaveSyncPositionInterpretation = 7;
        // The NaN ratio is a second fault; the interpretation is checked before it and is the one
        // reported.
        r.gearRatio = std::nan("");
        EXPECT_EQ(w.Run(r), Hr(0x98118148u));
        EXPECT_EQ(w.LastText(),
                  "MC_GearInPos: Invalid 'SlaveSyncPositionInterpretation' (actual: 7, error ID: 0x98118148)");
    }
    {
        CouplingMakerWorld w;
        GearInPosRequest r = w.GearInPos();
        // 2 passes the range check that 7 fails, then falls at the next one, which accepts only
        // 'Absolute'. Both give the same error id, so the text is what tells them apart.
        r.slaveSyncPositionInterpretation = 2;
        EXPECT_EQ(w.Run(r), Hr(0x98118148u));
        EXPECT_EQ(w.LastText(),
                  "MC_GearInPos: 'SlaveSyncPositionInterpretation' must have value 'Absolute' (error ID: 0x98118148)");
    }
    {
        CouplingMakerWorld w;
        GearInPosRequest r = w.GearInPos();
        // Finite, yet beyond what counts as a valid command value, so a plain check for infinity
        // or NaN would let it through.
        r.masterSyncPosition = 1e300;
        EXPECT_EQ(w.Run(r), Hr(0x98118196u));
        const std::string text = w.LastText();
        // The value is printed with all of its 301 digits, so the test compares only the start and
        // the last 30 characters. Searching from position 0 and expecting 0 makes rfind a prefix
        // test.
        EXPECT_EQ(text.rfind("MC_GearInPos: Invalid 'MasterSyncPosition' (reason: value must be valid command value, "
                             "actual: 1000000000000000052504760255204420248704468581108159154915854115",
                             0),
                  0u);
        EXPECT_EQ(text.substr(text.size() - 30), ".000000, error ID: 0x98118196)");
    }
    {
        CouplingMakerWorld w;
        GearInPosRequest r = w.GearInPos();
        r.slaveSyncPositionReferenceSystem = 1;
        EXPECT_EQ(w.Run(r), Hr(0x9811816Du));
    }
}

TEST(GearInPosRequestCreation, SyncDirections) {
    {
        CouplingMakerWorld w;
        GearInPosRequest r = w.GearInPos();
        // Fails when the command is created, not in the field checks, but the error still reaches
        // both the log and the status.
        r.syncDirection = 0;
        RtSharedPtr<CommandStatus> s;
        r.status = w.NewStatus(s);
        EXPECT_EQ(w.Run(r), Hr(0x98118148u));
        EXPECT_EQ(w.LastText(), "MC_GearInPos: Invalid sync direction in command (error ID: 0x98118148)");
        EXPECT_EQ(uint32_t(s->PrimaryErrorId()), 0x98118148u);
    }
    struct Case {
        uint16_t direction;
        double slaveSync;
        bool positive, negative;
        int32_t mode;  // -1 refused
    };
    // The slave rests at 0.
    const Case cases[] = {
        {4, 0.0, true, true, 2},   {4, 5.0, true, true, 0},    {4, -5.0, true, true, 1}, {1, 5.0, true, false, 0},
        {1, 5.0, false, true, -1}, {2, -5.0, true, false, -1}, {3, -5.0, false, true, 1},
    };
    for (const Case& k : cases) {
        CouplingMakerWorld w;
        w.w.provider.feedPositive = k.positive;
        w.w.provider.feedNegative = k.negative;
        GearInPosRequest r = w.GearInPos();
        r.syncDirection = k.direction;
        r.slaveSyncPosition = k.slaveSync;
        const HRESULT hr = w.Run(r);
        if (k.mode < 0) {
            EXPECT_EQ(hr, Hr(0x98119000u));
            EXPECT_EQ(w.LastText(),
                      "MC_GearInPos: Command's sync direction is incompatible with axis enable state (error ID: "
                      "0x98119000)");
            continue;
        }
        ASSERT_EQ(hr, S_OK_) << k.direction << " " << k.slaveSync;
        auto* c = static_cast<GearCommandBase*>(w.w.executor.Active().Get());
        EXPECT_EQ(c->Form(), uint32_t(kGearFormPosition));
        EXPECT_EQ(c->Parameters().direction, k.mode);
    }
}

TEST(GearInPosTrackingRequest, ToleranceAndAfterSyncLimits) {
    {
        CouplingMakerWorld w;
        auto r = w.GearInPos<GearInPosTrackingRequest>();
        // The tolerance has no usable default in this request, so a value that is not a number is
        // refused.
        r.inSyncToleranceDistance = std::nan("");
        EXPECT_EQ(w.Run(r), Hr(0x98118148u));
    }
    {
        CouplingMakerWorld w;
        auto r = w.GearInPos<GearInPosTrackingRequest>();
        r.inSyncToleranceDistance = 0.1;
        // 2 and 3 are accepted below; 4 lies just past them. The message prints the integer as a
        // floating-point number.
        r.afterInSyncDynLimits = 4;
        EXPECT_EQ(w.Run(r), Hr(0x98118148u));
        EXPECT_EQ(w.LastText(),
                  "MC_GearInPos: Invalid 'AfterInSyncDynLimits' (reason: value must be valid command value, actual: "
                  "4.000000, error ID: 0x98118148)");
    }
    for (uint16_t after : {uint16_t(2), uint16_t(3)}) {
        CouplingMakerWorld w;
        auto r = w.GearInPos<GearInPosTrackingRequest>();
        r.inSyncToleranceDistance = 0.1;
        r.afterInSyncDynLimits = after;
        // No equal-rate rule here.
        r.dynLimit.deceleration = 200.0;
        ASSERT_EQ(w.Run(r), S_OK_);
        auto* c = static_cast<GearCommandBase*>(w.w.executor.Active().Get());
        EXPECT_EQ(c->Form(), uint32_t(kGearFormTracking));
        // Once in sync, value 2 keeps the velocity limit of the request, 50, while 3 switches to
        // the axis maximum.
        EXPECT_EQ(c->CoupledLimits().velocity, after == 2 ? 50.0 : w.w.provider.maxima.velocity);
    }
}

TEST(CamRequestChecks, ScalingAndActivationSettings) {
    PolyCamTable table = MakeIdentityTable(false);
    const double nan = std::nan("");
    struct Case {
        CamScalingData scaling;
        int16_t mode;
        double position;
        HRESULT result;
        const char* text;
    };
    // No coupling runs in these worlds, so a request that passes each field check still ends with
    // this error. Here it stands for checks passed.
    const HRESULT kNotSync = Hr(0x98118151u);
    // Scaling values are offset mode, offset and scaling for the master, then the same for the
    // slave. The first two cases differ only in the master mode: 3 ignores the NaN offset and 1
    // refuses it. A master scaling of zero is refused even in mode 3. An activation position of
    // 1e300 is refused while -1e300 passes.
    const Case cases[] = {
        // AutoOffset needs no offset; passes the checks and meets no coupling.
        {{3, nan, 2.0, 0, 0, 1}, kCamImmediate, 0, kNotSync, nullptr},
        {{1, nan, 2.0, 0, 0, 1}, kCamImmediate, 0, Hr(0x981181B3u),
         "MC_CamScaling: Invalid master scaling data (error ID: 0x981181b3)"},
        {{0, 0, 1, 2, 1.0, -0.0}, kCamImmediate, 0, Hr(0x981181B3u),
         "MC_CamScaling: Invalid slave scaling data (error ID: 0x981181b3)"},
        {{3, 0, 0.0, 0, 0, 1}, kCamImmediate, 0, Hr(0x981181B3u), nullptr},
        {{0, 0, 1, 0, 0, 1}, kCamAtMasterPosition, -1e300, kNotSync, nullptr},
        {{0, 0, 1, 0, 0, 1}, kCamAtMasterPosition, 1e300, Hr(0x981181B2u),
         "MC_CamScaling: Invalid activation settings (error ID: 0x981181b2)"},
        {{0, 0, 1, 0, 0, 1}, 6, 0, Hr(0x981181B2u), nullptr},
    };
    for (const Case& k : cases) {
        CouplingMakerWorld w;
        RtSharedPtr<CommandStatus> s;
        CamScalingRequest r = CamScaling(&table, 0xABCD, k.scaling, k.mode, k.position, s);
        EXPECT_EQ(w.Run(r), k.result) << k.scaling.masterOffsetMode << " " << k.position;
        if (k.text) {
            EXPECT_EQ(w.LastText(), k.text);
        }
        // The status has to carry the same code as the return value, in the refused cases as well
        // as in those that merely find no coupling.
        EXPECT_EQ(s->PrimaryErrorId(), k.result);
    }
}

TEST(CamRequestChecks, ScalingWithoutSynchronisingCouplingNamesTheTable) {
    PolyCamTable table = MakeIdentityTable(false);
    CouplingMakerWorld w;
    RtSharedPtr<CommandStatus> s;
    // The table's object id is printed as eight hex digits, so 0xABCD appears as 0x0000ABCD.
    CamScalingRequest r = CamScaling(&table, 0xABCD, CamScalingData{}, kCamImmediate, 0, s);
    EXPECT_EQ(w.Run(r), Hr(0x98118151u));
    EXPECT_EQ(w.LastText(),
              "MC_CamScaling (cam table OID: 0x0000ABCD): Command is not allowed (reason: slave axis not in "
              "synchronization state, error ID: 0x98118151)");
    // Without a cam table: refused before.
    CouplingMakerWorld w2;
    CamScalingRequest none = CamScaling(nullptr, 0, CamScalingData{}, kCamImmediate, 0, s);
    // The check for a table comes before the one for a running coupling, hence a different error
    // although no coupling exists here either.
    EXPECT_EQ(w2.Run(none), Hr(0x981181AFu));
    EXPECT_EQ(w2.LastText(), "MC_CamScaling: Invalid 'CamObject' (error ID: 0x981181af)");
}

TEST(PhasingRequestChecks, HaltChecksOnlyItsRates) {
    const double nan = std::nan("");
    struct Case {
        uint16_t kind;
        DynamicLimits d;
        double shift;
        HRESULT result;
        const char* text;
    };
    // Kind 2 is the halt, which accepts NaN as velocity and shift but still checks acceleration
    // and jerk. The other kinds need both: NaN velocity is refused for kind 0, and for kind 1 an
    // infinite shift as well as the finite but too large 1e201.
    const Case cases[] = {
        {2, {nan, 10, 10, 100}, nan, Hr(0x98118151u),
         "MC_HaltPhasing: Command is not allowed (reason: slave axis not in synchronization state, error ID: "
         "0x98118151)"},
        {2, {nan, 0.0, 10, 100}, nan, Hr(0x981181A9u),
         "MC_HaltPhasing: Invalid 'Acceleration' (expected_min: >0.0, expected_max: 5000.000000, actual: 0.000000, "
         "reason: value must be finite and within expected range, error ID: 0x981181a9)"},
        {2, {nan, 10, 10, 1e303}, nan, Hr(0x981181ABu), nullptr},
        {0, {nan, 10, 10, 100}, 1.0, Hr(0x98118146u), nullptr},
        {1, {5, 10, 10, 100}, std::numeric_limits<double>::infinity(), Hr(0x98118196u),
         "MC_PhasingRelative: Invalid 'PhaseShift' (actual: inf, error ID: 0x98118196)"},
        {1, {5, 10, 10, 100}, 1e201, Hr(0x98118196u), nullptr},
    };
    for (const Case& k : cases) {
        CouplingMakerWorld w;
        PhasingRequest r;
        r.mode = k.kind;
        r.dynLimit = k.d;
        r.f8 = k.shift;
        r.masterAxisOid = kMasterOid;
        const size_t logged = w.Log().size();
        EXPECT_EQ(w.Run(r), k.result) << k.kind;
        if (k.text) {
            EXPECT_EQ(w.LastText(), k.text);
        }
        // This refusal writes no log entry, so the returned code is the only sign of it.
        if (k.result == Hr(0x98118146u)) {
            EXPECT_EQ(w.Log().size(), logged);
        }
    }
}

// Through the dispatcher and the executor's cycle: MC_CamIn makes the cam
// coupling command, the later cam commands and the phasing act on it.
TEST(CamCommandsThroughTheExecutor, InAddScalingRemoveAndPhasing) {
    // The coefficients give y = x and y = 0.5x. The tables are declared before the world, so they
    // outlive the couplings that use them.
    PolyCamTable first(-1e6, 1e6, false, {0, 1, 0, 0}), second(-1e6, 1e6, false, {0, 0.5, 0, 0});
    CouplingMakerWorld w;
    RtSharedPtr<CommandStatus> inStatus, addStatus, scalingStatus, removeStatus, phasingStatus;
    CamWithMasterRequest in = CamWithMaster(kAxisCommandCamIn, w, first, 0x51, inStatus);
    ASSERT_EQ(w.Run(in), S_OK_);
    // This reference keeps the command alive to the end of the test. The executor lets go of it
    // after the last removal, while `coupling` is still read.
    const RtSharedPtr<AxisCommand> held = w.w.executor.GetCouplingCommand();
    auto* coupling = static_cast<CamCouplingCommand*>(held.Get());
    ASSERT_NE(coupling, nullptr);
    EXPECT_EQ(w.w.executor.Active().Get(), coupling);
    // Unlike MC_GearIn, the cam waits for the first cycle before its status turns active.
    EXPECT_EQ(inStatus->PrimaryState(), kCommandReady);
    w.Cycles(1, 10);
    EXPECT_EQ(inStatus->PrimaryState(), kCommandActive);
    // After 10 ms at 10 units/s the master stands at 0.1, and the first cam passes that on
    // unchanged.
    EXPECT_DOUBLE_EQ(w.w.executor.Pinned().values[2], 10.0 * 0.010);
    // MC_CamAdd on the running coupling: no command of its own.
    CamWithMasterRequest add = CamWithMaster(kAxisCommandCamAdd, w, second, 0x52, addStatus);
    ASSERT_EQ(w.Run(add), S_OK_);
    EXPECT_EQ(w.w.executor.GetCouplingCommand().Get(), coupling);
    w.Cycles(11, 10);
    EXPECT_EQ(coupling->Query()->GetCouplingCount(), 2u);
    // Both cams together: (1 + 0.5) * 10 * 0.020 = 0.3.
    EXPECT_DOUBLE_EQ(w.w.executor.Pinned().values[2], 1.5 * 10.0 * 0.020);
    // MC_CamScaling doubles the second cam's slave scaling.
    CamScalingRequest scaling = CamScaling(&second, 0x52, CamScalingData{0, 0, 1, 1, 0, 2.0}, kCamImmediate, 0,
                                           scalingStatus);
    ASSERT_EQ(w.Run(scaling), S_OK_);
    w.Cycles(21, 10);
    EXPECT_EQ(scalingStatus->PrimaryState(), kCommandDone);
    // The second cam now counts double: (1 + 2 * 0.5) * 10 * 0.030 = 0.6.
    EXPECT_DOUBLE_EQ(w.w.executor.Pinned().values[2], 2.0 * 10.0 * 0.030);
    // The master's phase shifted to 5, then MC_PhasingRelative +10: 15, reporting 10.
    const struct {
        uint16_t kind;
        double shift;
    } phasings[] = {{kPhasingAbsolute, 5.0}, {kPhasingRelative, 10.0}};
    for (int i = 0; i < 2; ++i) {
        PhasingRequest phasing;
        phasing.mode = phasings[i].kind;
        phasing.f8 = phasings[i].shift;
        phasing.masterAxisOid = kMasterOid;
        phasing.dynLimit = {100.0, 1000.0, 1000.0, 10000.0};
        // Phasing reports an output value of its own, so it gets a status made for that instead of
        // the coupling status used by the cams.
        phasingStatus = NewPhasingStatus();
        phasing.status.status = phasingStatus;
        ASSERT_EQ(w.Run(phasing), S_OK_);
        // Covers cycles 31 to 1030 and then 1031 to 2030, without a gap, so the second phasing
        // starts from the finished shift of 5.
        w.Cycles(31 + 1000 * i, 1000);
        EXPECT_EQ(phasingStatus->PrimaryState(), kCommandDone);
    }
    EXPECT_DOUBLE_EQ(ReadPhasingOutput(phasingStatus.Get()), 10.0);
    const double master = 10.0 * 2.030;
    // The master stands at 20.3 after 2.030 s. Each cam gives 1.0 times the shifted 35.3, so the
    // slave is at 70.6.
    EXPECT_NEAR(w.w.executor.Pinned().values[2], 1.0 * (master + 15.0) + 2.0 * 0.5 * (master + 15.0), 1e-9);
    // MC_CamRemove of both ends the coupling command in the cycle of the second.
    for (int i = 0; i < 2; ++i) {
        CamRemoveRequest remove;
        FillCommon(remove.common, kCamImmediate, 0, i == 0 ? &first : &second, i == 0 ? 0x51 : 0x52, removeStatus);
        ASSERT_EQ(w.Run(remove), S_OK_);
        w.Cycles(2031 + i, 1);
        EXPECT_EQ(removeStatus->PrimaryState(), kCommandDone);
        // The count drops to 1 and then to 0. The query still answers after the command has ended,
        // because the test holds a reference to it.
        EXPECT_EQ(coupling->Query()->GetCouplingCount(), 1u - uint64_t(i));
    }
    // No further cycle is needed: the executor clears its coupling command in the same cycle that
    // removes the last cam.
    EXPECT_EQ(w.w.executor.GetCouplingCommand().Get(), nullptr);
    EXPECT_EQ(w.w.executor.StateCode(), kKindStandstill);
}

TEST(CamCommandsThroughTheExecutor, ExchangeAndRemoveNeedTheCoupling) {
    PolyCamTable table = MakeIdentityTable(false);
    CouplingMakerWorld w;
    RtSharedPtr<CommandStatus> s;
    // MC_CamExchange can't start a coupling the way MC_CamIn does; without a running one it is
    // refused.
    CamWithMasterRequest exchange = CamWithMaster(kAxisCommandCamExchange, w, table, 0x61, s);
    EXPECT_EQ(w.Run(exchange), Hr(0x98118151u));
    EXPECT_EQ(w.LastText(),
              "MC_CamExchange (cam table OID: 0x00000061): Command is not allowed (reason: slave axis not in "
              "synchronization state, error ID: 0x98118151)");
    // A cam command without a master fails in the manager, naming itself.
    CouplingMakerWorld w2;
    CamWithMasterRequest in = CamWithMaster(kAxisCommandCamIn, w2, table, 0x61, s);
    // The master object is still set. The object id alone makes the master invalid.
    in.masterAxisOid = 0;
    EXPECT_EQ(w2.Run(in), Hr(0x98118169u));
    EXPECT_EQ(w2.LastText(), "MC_CamIn  failed. Invalid master axis (error ID: 0x98118169).");
    // The failed request must not leave a half-made coupling command behind, which later cam
    // commands would take for a running one.
    EXPECT_EQ(w2.w.executor.GetCouplingCommand().Get(), nullptr);
}

}  // namespace
