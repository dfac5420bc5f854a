/*
 * Runs the gear-in commands against scripted masters and checks refused starts, the way into sync,
 * the limits in force, the status feedback and the handling of master failures. A rig builds the
 * setup and keeps the master, logger, requester and status, so a test can still change or read
 * them once the command holds its setup. After Start, a cycle is one Evaluate with a time in
 * nanoseconds, followed in most tests by OnSetpointModified, with nullopt when the axis took the
 * setpoint unchanged. The status flags and feedback records are read after that second call.
 */
#include "axis/commands/coupling/gear_in_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "axis/coupling/coupling_fixtures.h"
#include "axis/coupling/coupling_status_outputs.h"
#include "axis/support/requester_command.h"

namespace {

constexpr int64_t kMs = 1000000;
// The two sets differ in every value, so comparing a single limit tells which set the command has
// in force.
constexpr DynamicLimits kSyncLimits{100.0, 400.0, 500.0, 5000.0};
constexpr DynamicLimits kCoupledLimits{200.0, 1000.0, 1000.0, 10000.0};

// The setup carries a raw pointer to the logger, and the status writes to the requester through
// another. The rig therefore has to outlive the command, which the tests ensure by declaring it
// first.
struct GearRig {
    RtSharedPtr<ScriptedMaster> master = MakeSharedInPlace<ScriptedMaster>();
    CapturingLogger logger;
    std::unique_ptr<TestRequesterCommand> requester =
        std::make_unique<TestRequesterCommand>(4243, 104, 0x102, 12);
    RtSharedPtr<CommandStatus> status;

    GearRig() { master->v0 = 10.0; }

    // A synchronisation status that reports every change to the requester.
    StatusRef CouplingStatusRef() {
        status = MakeCouplingStatus(FeedbackWriter(requester.get(), 0, 12));
        StatusRef r;
        // The rig keeps its own reference because the StatusRef is moved into the setup; tests
        // read flags and states through this one.
        r.status = status;
        return r;
    }
    StatusRef PlainStatusRef() {
        // The default FeedbackWriter is not tied to the requester, so commands with this status
        // must leave requester->feedback empty.
        status = ConstructRequestStatus(FeedbackWriter());
        StatusRef r;
        r.status = status;
        return r;
    }

    GearCommandSetup Setup(StatusRef ref, double masterSync, double slaveSync, int32_t direction) {
        GearCommandSetup s;
        s.master = RtSharedPtr<AxisObject>(master);
        s.syncLimits = kSyncLimits;
        s.coupledLimits = kCoupledLimits;
        // With ratio 1 the geared target is master - masterSync + slaveSync, so equal sync
        // positions make the slave's target the master position itself.
        s.parameters.ratio = 1.0;
        s.parameters.cycleTime = kMs;
        s.parameters.masterSyncPosition = masterSync;
        s.parameters.slaveSyncPosition = slaveSync;
        s.parameters.direction = direction;
        s.parameters.toleranceDistance = 0.5;
        s.status = std::move(ref);
        s.logger = &logger;
        return s;
    }
    int Logged(const std::string& text) const {
        int n = 0;
        // Adds 0 or 1 per entry. The whole text must match, so a changed message or a differently
        // formatted error code counts as 0.
        for (const auto& e : logger.entries) n += e.text == text;
        return n;
    }
};

// Position comes first here because the tests mostly set just that, while AxisState5 takes
// velocity and acceleration ahead of it.
AxisState5 At(double p, double v = 0.0, double a = 0.0, int64_t t = 0) { return AxisState5{v, a, p, t, 0.0}; }

// Runs cycles from `from` (ns) until the command reports in sync, at most n.
int CyclesToSync(GearCommandBase& c, int64_t from, int n, bool* finishedAtSync = nullptr) {
    // Counting starts at 1, so `from` is the last time already used and sync is reached at from +
    // k * kMs. Both a failed cycle and running out of cycles give -1, which callers catch by
    // asserting a positive count.
    for (int k = 1; k <= n; ++k) {
        const AxisSetpointResult r = c.Evaluate(from + k * kMs);
        EXPECT_TRUE(r.ok);
        if (!r.ok) return -1;
        EXPECT_EQ(c.OnSetpointModified(std::nullopt), S_OK_);
        if (c.InSync()) {
            // Taken from the same Evaluate that led to sync, so a caller can see whether the
            // command ended in exactly that cycle.
            if (finishedAtSync) *finishedAtSync = r.finished;
            return k;
        }
        EXPECT_FALSE(r.finished) << "cycle " << k;
    }
    return -1;
}

// A master that reports its position within [0, 360): next to the reference
// when one is handed, else wrapped.
class ModuloMaster final : public AxisObject {
public:
    static constexpr double kPeriod = 360.0;
    double p0 = 300.0, v0 = 10.0;
    int referenced = 0;
    AxisStateSample GetStateAtTime(int64_t timeNs, int32_t) override {
        const double p = p0 + v0 * double(timeNs) / 1e9;
        // floor keeps negative positions in range as well: 370 becomes 10, and -10 becomes 350.
        return AxisStateSample{true, 0, v0, 0.0, p - kPeriod * std::floor(p / kPeriod)};
    }
    AxisStateSample GetStateAtTime(int64_t timeNs, int32_t spaceId, double reference) override {
        AxisStateSample s = GetStateAtTime(timeNs, spaceId);
        if (std::isfinite(reference)) {
            ++referenced;
            // Shifts by whole periods to the value nearest the reference. With a reference of
            // 369.99 and a wrapped position of 10, round(359.99 / 360) is 1 and the answer is 370.
            // A reference that is not finite leaves the wrapped value.
            s.position += kPeriod * std::round((reference - s.position) / kPeriod);
        }
        return s;
    }
    bool IsUnusable() override { return false; }
};

// Geared to a modulo master that crosses its period while coupled: each
// query hands back the last master position, so the master answers next to
// it and the slave follows the master on, without a jump of a period.
TEST(GearInPosCommandCycle, ModuloMasterCrossingItsPeriodIsFollowedWithoutAJump) {
    GearRig rig;
    const RtSharedPtr<ModuloMaster> master = MakeSharedInPlace<ModuloMaster>();
    GearCommandSetup setup = rig.Setup(rig.CouplingStatusRef(), 350.0, 50.0, 0);
    setup.master = RtSharedPtr<AxisObject>(master);
    GearInPosCommand c(std::move(setup));
    ASSERT_EQ(c.Start(At(0.0), {}), S_OK_);
    double last = 0.0, largestStep = 0.0;
    for (int k = 1; k <= 8000; ++k) {
        const AxisSetpointResult r = c.Evaluate(k * kMs);
        ASSERT_TRUE(r.ok) << k;
        ASSERT_EQ(c.OnSetpointModified(std::nullopt), S_OK_);
        // The slave starts at 0, as does `last`, so the first step counts too. A lost period would
        // show up here as a step of about 360.
        largestStep = std::fmax(largestStep, std::fabs(c.LastSetpoint().position - last));
        last = c.LastSetpoint().position;
    }
    // The master crossed 360 at 6 s; 100 units/s at most is 0.1 a cycle.
    EXPECT_TRUE(c.InSync());
    EXPECT_LE(largestStep, 0.1 + 1e-9);
    // At 8 s the master has run to 380, which puts the slave at 80. Gearing to the wrapped
    // position 20 would give -280 instead.
    EXPECT_NEAR(last, 50.0 + (300.0 + 10.0 * 8.0 - 350.0), 1e-9);
    EXPECT_GT(master->referenced, 7000);
}

TEST(GearInPosCommandStart, MovingSlaveRefusedAndLoggedOnce) {
    GearRig rig;
    GearInPosCommand c(rig.Setup(rig.CouplingStatusRef(), 20.0, 20.0, 0));
    EXPECT_EQ(c.Start(At(0.0, 0.5), {}), kHrGearStartMoving);
    EXPECT_EQ(rig.Logged("Invalid initial dynamics. Zero velocity and zero acceleration expected."), 1);
    EXPECT_EQ(rig.logger.entries.back().type, kLogTypeError);
    // A refused Start also completes the status, as done with an error id and not as aborted.
    EXPECT_EQ(rig.status->PrimaryState(), kCommandDone);
    EXPECT_EQ(uint32_t(rig.status->PrimaryErrorId()), 0x9811813Fu);
}

TEST(GearInPosCommandStart, SyncPositionBehindThePositiveStart) {
    struct Case {
        double below;
        HRESULT result;
    };
    // The check has a small tolerance: a sync position 1e-13 behind the start still passes as
    // rounding, 1e-9 is refused.
    const Case cases[] = {{1e-13, S_OK_}, {1e-9, Hr(0x9811818Eu)}};
    for (const Case& k : cases) {
        GearRig rig;
        GearInPosCommand c(rig.Setup(rig.CouplingStatusRef(), 20.0, 5.0 - k.below, 0));
        EXPECT_EQ(c.Start(At(5.0), {}), k.result) << k.below;
    }
    GearRig rig;
    // The sync position lies ahead of the start here, so the unknown direction alone causes the
    // refusal, with a code of its own.
    GearInPosCommand bad(rig.Setup(rig.CouplingStatusRef(), 20.0, 5.0, 7));
    EXPECT_EQ(bad.Start(At(0.0), {}), Hr(0x98118148u));
}

TEST(GearInPosCommandStart, MasterWithoutStateFailsWithItsCode) {
    GearRig rig;
    rig.master->ok = false;
    rig.master->error = Hr(0x98118F01u);
    GearInPosCommand c(rig.Setup(rig.CouplingStatusRef(), 20.0, 20.0, 2));
    EXPECT_EQ(c.Start(At(0.0), {}), Hr(0x98118F01u));
}

TEST(GearInPosCommandCycle, BufferedSuccessorEndsItInItsFirstInSyncCycle) {
    GearRig rig;
    GearInPosCommand c(rig.Setup(rig.CouplingStatusRef(), 10.0, 10.0, 0));
    ASSERT_EQ(c.Start(At(-2.0), {}), S_OK_);
    // Buffered before the first cycle, yet the command may not finish until it is in sync;
    // CyclesToSync checks that for the cycles before.
    c.OnSuccessorBuffered();
    EXPECT_EQ(c.GetKind(), kKindSynchronised);
    // The sync phase's limits, the coupled ones once in sync.
    EXPECT_EQ(c.GetDynamicLimits().jerk, kSyncLimits.jerk);
    bool finished = false;
    const int k = CyclesToSync(c, 0, 5000, &finished);
    ASSERT_GT(k, 1);
    EXPECT_TRUE(finished);
    EXPECT_EQ(c.GetDynamicLimits().jerk, kCoupledLimits.jerk);
    // Ratio 1 and equal sync positions allow an exact comparison; the master is asked for the time
    // of the in-sync cycle, k * kMs.
    EXPECT_EQ(c.LastSetpoint().position, rig.master->GetStateAtTime(k * kMs, 0).position);
}

TEST(GearInPosCommandCycle, WithoutSuccessorItNeverEndsByItself) {
    GearRig rig;
    GearInPosCommand c(rig.Setup(rig.CouplingStatusRef(), 10.0, 10.0, 2));
    ASSERT_EQ(c.Start(At(0.0), {}), S_OK_);
    const int k = CyclesToSync(c, 0, 5000);
    ASSERT_GT(k, 0);
    for (int i = 1; i < 100; ++i) EXPECT_FALSE(c.Evaluate((k + i) * kMs).finished);
}

TEST(GearInCommandCycle, PlainStatusRunsAndAbortsWithoutFeedback) {
    GearRig rig;
    GearInCommand c(rig.Setup(rig.PlainStatusRef(), 0.0, 0.0, 2));
    EXPECT_FALSE(c.HasFeedback());
    ASSERT_EQ(c.Start(At(3.0), {}), S_OK_);
    ASSERT_GT(CyclesToSync(c, 0, 5000), 0);
    // The velocity coupling: the master's velocity through the ratio.
    EXPECT_EQ(c.LastSetpoint().velocity, 10.0);
    c.Abort(0);
    EXPECT_EQ(rig.status->PrimaryState(), kCommandAborted);
    EXPECT_EQ(rig.requester->feedback.size(), 0u);
}

TEST(GearInCommandCycle, SyncPhaseLimitsTakeTheCoupledVelocity) {
    GearRig rig;
    GearInCommand c(rig.Setup(rig.PlainStatusRef(), 0.0, 0.0, 2));
    ASSERT_EQ(c.Start(At(0.0), {}), S_OK_);
    const DynamicLimits l = c.GetDynamicLimits();
    // Velocity is the one limit taken from the coupled set during synchronisation, 200 instead of
    // 100.
    EXPECT_EQ(l.velocity, kCoupledLimits.velocity);
    EXPECT_EQ(l.acceleration, kSyncLimits.acceleration);
    EXPECT_EQ(l.deceleration, kSyncLimits.deceleration);
    EXPECT_EQ(l.jerk, kSyncLimits.jerk);
}

TEST(GearCommandFeedback, FlagsChangeWithNotificationsAndAbortClearsInSync) {
    GearRig rig;
    GearInPosCommand c(rig.Setup(rig.CouplingStatusRef(), 10.0, 10.0, 2));
    ASSERT_TRUE(c.HasFeedback());
    ASSERT_EQ(c.Start(At(0.0), {}), S_OK_);
    CommandStatus* s = rig.status.Get();
    ASSERT_TRUE(c.Evaluate(kMs).ok);
    // Counted between Evaluate and OnSetpointModified, so the one added record is tied to the
    // second call.
    const size_t before = rig.requester->feedback.size();
    ASSERT_EQ(c.OnSetpointModified(std::nullopt), S_OK_);
    EXPECT_EQ(ReadStartSync(s), 1);
    EXPECT_EQ(ReadInSync(s), 0);
    // startSync went up: one record more.
    EXPECT_EQ(rig.requester->feedback.size(), before + 1);
    // Nothing changes, nothing is sent.
    ASSERT_TRUE(c.Evaluate(2 * kMs).ok);
    ASSERT_EQ(c.OnSetpointModified(std::nullopt), S_OK_);
    EXPECT_EQ(rig.requester->feedback.size(), before + 1);
    ASSERT_GT(CyclesToSync(c, 2 * kMs, 5000), 0);
    EXPECT_EQ(ReadInSync(s), 1);
    EXPECT_EQ(ReadStartSync(s), 0);
    const size_t inSync = rig.requester->feedback.size();
    rig.master->unusable = true;
    // Cycle 9000 lies beyond the latest cycle in which sync can have come, 2 + 5000, so time still
    // runs forward. An unusable master raises its flag but does not fail the cycle.
    ASSERT_TRUE(c.Evaluate(9000 * kMs).ok);
    ASSERT_EQ(c.OnSetpointModified(std::nullopt), S_OK_);
    EXPECT_EQ(ReadMasterHasError(s), 1);
    EXPECT_EQ(rig.requester->feedback.size(), inSync + 1);
    // A modified setpoint clears inSync until the profile reports it again.
    AxisState5 m = At(c.LastSetpoint().position + 0.1, c.LastSetpoint().velocity, 0.0, 9000 * kMs);
    ASSERT_EQ(c.OnSetpointModified(m), S_OK_);
    EXPECT_FALSE(c.InSync());
    EXPECT_EQ(ReadInSync(s), 0);
    ASSERT_TRUE(c.Evaluate(9001 * kMs).ok);
    ASSERT_EQ(c.OnSetpointModified(std::nullopt), S_OK_);
    EXPECT_EQ(ReadInSync(s), 1);
    c.Abort(0);
    EXPECT_EQ(ReadInSync(s), 0);
    EXPECT_EQ(s->PrimaryState(), kCommandAborted);
}

TEST(GearInPosTrackingCommandCycle, MasterFailureLoggedAndLastSetpointKept) {
    GearRig rig;
    GearInPosTrackingCommand c(rig.Setup(rig.CouplingStatusRef(), 10.0, 10.0, 3));
    // Unlike GearInPosCommand, the tracking command accepts a slave that is already moving.
    ASSERT_EQ(c.Start(At(0.0, 2.0), {}), S_OK_);
    ASSERT_TRUE(c.Evaluate(kMs).ok);
    // A copy, to compare with after the failed cycle, which must leave the last setpoint where it
    // was.
    const MotionState1D last = c.LastSetpoint();
    rig.master->ok = false;
    rig.master->error = Hr(0x98118F02u);
    const AxisSetpointResult r = c.Evaluate(2 * kMs);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, Hr(0x98118F02u));
    EXPECT_EQ(rig.Logged("Invalid master setpoint (error ID: 0x98118f02)"), 1);
    EXPECT_EQ(c.LastSetpoint().position, last.position);
    // From a moving start it synchronises and follows the geared master.
    rig.master->ok = true;
    // Counting resumes after the failed cycle at 2 ms, so sync is reached at (2 + k) ms, the time
    // the master is asked for below.
    const int k = CyclesToSync(c, 2 * kMs, 5000);
    ASSERT_GT(k, 0);
    const AxisStateSample m = rig.master->GetStateAtTime((2 + k) * kMs, 0);
    EXPECT_NEAR(c.LastSetpoint().position, m.position, 1e-9);
}

TEST(GearInPosTrackingCommandStart, DirectionCheckLoggedWithItsCode) {
    GearRig rig;
    // Positive: the slave sync position lies behind the start.
    GearInPosTrackingCommand c(rig.Setup(rig.CouplingStatusRef(), 10.0, -5.0, 1));
    EXPECT_EQ(c.Start(At(0.0), {}), Hr(0x9811818Eu));
    EXPECT_EQ(rig.Logged("Sync position direction is invalid (error ID: 0x9811818e)"), 1);
}

}  // namespace
