// The legacy axis core against the host's simulated NC axis: the status
// snapshot outside any group, Init's refusal of a negative cycle time, the
// cycle's writing of setpoints, a group that is not operational, the
// prediction from the history and the disabled axis's group publication.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "axis/host_nc_axis.h"
#include "legacy/axis/physical_axis.h"
#include "legacy/modes/mode_test_support.h"
#include "runtime/platform_fakes.h"

namespace {

using namespace legacy_modes_test;

class FakeHost final : public ICaGroupHost {
public:
    CaGroupParameters ReadParameters() override { return {}; }
    void PublishMember(int32_t index, const TimedAxisState& s, bool renew) override {
        lastIndex = index;
        last = s;
        renewed = renew;
        ++published;
    }
    int32_t lastIndex = -1;
    TimedAxisState last{};
    bool renewed = false;
    int published = 0;
};

class FakeGroup final : public ICaGroupView {
public:
    bool IsGroupOperational() override { return operational; }
    uint32_t GetGroupOid() override { return 0x05010777u; }
    bool operational = true;
};

struct CoreFixture : ::testing::Test {
    CoreFixture() : nc(3, HostNcAxisSettings{}, kCycle) {
        server.Serve(nc.Oid(), kIidLegacyNcDriver, static_cast<ILegacyNcDriver*>(&nc));
        link->axisId = 3;
        EXPECT_EQ(link->Connect(), S_OK_);
        axis.runtimeClock = RtCallable<int64_t()>([this] { return now; });
    }
    void Initialised() { ASSERT_EQ(axis.Init(0x05030001u, "Axis 3", kCycle, now), S_OK_); }
    // Enabled, taking external setpoints, in operation.
    void Running() {
        Initialised();
        nc.SetControlWord(nc_area::kControlEnableRequest);
        Cycle();
        // Refused until the NC confirms its external setpoint generation.
        ASSERT_EQ(axis.RegainControl(), Hr(0x98118FFBu));
        EXPECT_EQ(axis.fsm.state, kAxisDisabled);
        Cycle();
        Cycle();
        ASSERT_TRUE(link->IsExternalSetpointActive());
        ASSERT_EQ(axis.RegainControl(), S_OK_);
        ASSERT_EQ(axis.fsm.state, kAxisInOperation);
    }
    void Cycle() {
        now += kCycle;
        nc.Step(now);
        axis.CyclicCommands(now);
        axis.CyclicUpdate(now);
        axis.CyclicOutput(now);
    }
    void Joined() {
        axis.membership.group = &group;
        axis.membership.host = &host;
        axis.membership.joined = 1;
        axis.membership.memberIndex = 4;
    }
    static void ExpectNoGroupSnapshot(const AxisStatusSnapshot& s) {
        EXPECT_EQ(s.firstPosition, 1e301);
        EXPECT_EQ(s.firstSpaceId, -1);
        EXPECT_EQ(s.secondPosition, 1e301);
        EXPECT_EQ(s.secondSpaceId, -1);
        EXPECT_EQ(static_cast<uint32_t>(s.result), 0x98118170u);
    }

    FakeObjectServer server;
    IObjectServer* serverRef = &server;
    HostNcAxis nc;
    RtSharedPtr<LegacyNcAxisLink> link = MakeSharedInPlace<LegacyNcAxisLink>(&serverRef, nullptr);
    PhysicalAxis axis{link, nullptr};
    FakeHost host;
    FakeGroup group;
    int64_t now = kT0;
};

TEST_F(CoreFixture, AnAxisInNoGroupPublishesTheNoValuesEveryCycle) {
    ExpectNoGroupSnapshot(axis.ReadStatusSnapshot());  // from construction
    Running();
    auto move = MakeSharedInPlace<ScriptedMode>(NewStatus());
    move->script = [](int64_t t) { return ModeEvaluation::Running(At(1e-6 * static_cast<double>(t - kT0), t, 1.0)); };
    ASSERT_EQ(axis.modes.Enqueue(move, kBufferAborting), S_OK_);
    for (int i = 0; i < 5; ++i) {
        Cycle();
        ExpectNoGroupSnapshot(axis.ReadStatusSnapshot());
    }
    // Once coupled the snapshot carries the newest history entry.
    axis.caCoupled = 1;
    Cycle();
    const AxisStatusSnapshot s = axis.ReadStatusSnapshot();
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(s.firstSpaceId, 0);
    EXPECT_DOUBLE_EQ(s.firstPosition, 1e-6 * static_cast<double>(now - kT0));
}

TEST_F(CoreFixture, ANegativeCycleTimeLeavesTheCoreDeinitialised) {
    EXPECT_EQ(axis.Init(0x05030001u, "Axis 3", -1, now), Hr(0x98118FFBu));
    EXPECT_FALSE(axis.IsInitialised());
    EXPECT_FALSE(link->mapped);
    EXPECT_EQ(axis.cycleTime, -1);
    EXPECT_STREQ(axis.name, "Axis 3");
    Initialised();
    EXPECT_TRUE(axis.IsInitialised());
    EXPECT_TRUE(link->mapped);
    EXPECT_EQ(axis.membership.axisOid, static_cast<int32_t>(nc.Oid()));
}

TEST_F(CoreFixture, InOperationEveryEvaluatedSetpointReachesTheNc) {
    Running();
    auto move = MakeSharedInPlace<ScriptedMode>(NewStatus());
    move->script = [](int64_t t) { return ModeEvaluation::Running(At(7.0 + 1e-9 * static_cast<double>(t - kT0), t, 1.0)); };
    ASSERT_EQ(axis.modes.Enqueue(move, kBufferAborting), S_OK_);
    for (int i = 0; i < 3; ++i) {
        Cycle();
        EXPECT_DOUBLE_EQ(nc.SetpointAreaDouble(nc_area::kSetPosition), 7.0 + 1e-9 * static_cast<double>(now - kT0));
        EXPECT_EQ(nc.SetpointAreaDouble(nc_area::kSetVelocity), 1.0);
        EXPECT_EQ(axis.history.Own().Newest().time, now);
        EXPECT_EQ(axis.lastUpdateTime, now);
    }
    EXPECT_EQ(axis.GetAxisState(), 6);  // DiscreteMotion
    EXPECT_EQ(axis.raisedCount, 0u);
}

TEST_F(CoreFixture, AFailedEvaluationFallsBackToTheNcAndIsRaised) {
    Running();
    auto failing = MakeSharedInPlace<ScriptedMode>(NewStatus());
    failing->script = [](int64_t) { return ModeEvaluation::Failed(Hr(0x98118F00u)); };
    ASSERT_EQ(axis.modes.Enqueue(failing, kBufferAborting), S_OK_);
    Cycle();
    ASSERT_EQ(axis.raisedCount, 1u);
    EXPECT_EQ(static_cast<uint32_t>(axis.lastRaised.code), 0x98118F00u);
    EXPECT_EQ(axis.lastRaised.flag, 1);
    EXPECT_TRUE(std::isfinite(nc.SetpointAreaDouble(nc_area::kSetPosition)));
}

TEST_F(CoreFixture, AGroupThatIsNotOperationalFreezesTheAxisAndAbortsEveryMode) {
    Running();
    auto move = MakeSharedInPlace<ScriptedMode>(NewStatus());
    move->script = [](int64_t t) { return ModeEvaluation::Running(At(3.0, t, 0.5)); };
    auto queued = MakeSharedInPlace<ScriptedMode>(NewStatus());
    ASSERT_EQ(axis.modes.Enqueue(move, kBufferAborting), S_OK_);
    ASSERT_EQ(axis.modes.Enqueue(queued, kBufferBuffered), S_OK_);
    Joined();
    Cycle();
    ASSERT_EQ(nc.SetpointAreaDouble(nc_area::kSetPosition), 3.0);
    group.operational = false;
    for (int i = 0; i < 3; ++i) {
        Cycle();
        EXPECT_EQ(nc.SetpointAreaDouble(nc_area::kSetPosition), 3.0);
        EXPECT_EQ(link->GetLastWrittenSetpoint().time, now);
        EXPECT_EQ(axis.modes.LastSetpoint().time, now);
    }
    for (auto* m : {move.Get(), queued.Get()}) {
        EXPECT_EQ(m->status->PrimaryState(), kCommandDone);  // ended with the negative code
        EXPECT_EQ(static_cast<uint32_t>(m->status->PrimaryErrorId()), 0x981142A0u);
    }
    EXPECT_EQ(axis.modes.QueuedCount(), 0u);
    // The frozen setpoint is published to the group as well.
    EXPECT_EQ(host.last.position, 3.0);
    EXPECT_EQ(host.lastIndex, 4);
}

TEST_F(CoreFixture, PredictionsFollowTheClosedFormOfTheNewestTwoEntries) {
    Initialised();
    TimedAxisState out{};
    EXPECT_FALSE(axis.GetStateAtTime(now, 0, out));
    EXPECT_FALSE(axis.GetStateAtTime(now, 7, out));
    axis.jerkFromHistory = 1;
    // One entry: zero jerk even with the flag.
    ASSERT_TRUE(axis.history.Record({2.0, 1.0, 10.0, 0, kT0}));
    ASSERT_TRUE(axis.GetStateAtTime(kT0 + 500'000'000, 0, out));
    EXPECT_NEAR(out.position, 10.0 + 2.0 * 0.5 + 0.5 * 1.0 * 0.25, 1e-12);
    EXPECT_NEAR(out.acceleration, 1.0, 1e-12);
    // Two entries one second apart: jerk 2.
    ASSERT_TRUE(axis.history.Record({3.0, 3.0, 12.0, 0, kT0 + 1'000'000'000}));
    ASSERT_TRUE(axis.GetStateAtTime(kT0 + 1'500'000'000, 0, out));
    const double dt = 0.5, j = 2.0;
    EXPECT_NEAR(out.position, 12.0 + 3.0 * dt + 3.0 / 2 * dt * dt + j / 6 * dt * dt * dt, 1e-12);
    EXPECT_NEAR(out.velocity, 3.0 + 3.0 * dt + j / 2 * dt * dt, 1e-12);
    EXPECT_NEAR(out.acceleration, 3.0 + j * dt, 1e-12);
}

TEST_F(CoreFixture, ADisabledAxisFeedsTheNcBackAndRepublishesToItsGroup) {
    Initialised();
    Joined();
    Cycle();
    EXPECT_EQ(host.published, 0);  // NC not enabled: the actual values only go into the history
    ASSERT_GT(axis.history.Own().Count(), 0u);
    EXPECT_EQ(axis.GetAxisState(), 0xFFFF);  // joined, no regain pending
    nc.SetControlWord(nc_area::kControlEnableRequest);
    Cycle();
    Cycle();
    EXPECT_GT(host.published, 0);
    EXPECT_TRUE(host.renewed);
    EXPECT_EQ(host.lastIndex, 4);
    EXPECT_EQ(host.last.time, now);
    axis.regainPending = 1;
    EXPECT_EQ(axis.GetAxisState(), 1);
}

TEST_F(CoreFixture, TheGroupFaceAnswersTheNcsDynamicsAndLimits) {
    Initialised();
    DynamicLimits d{};
    ASSERT_EQ(axis.GetMaximumDynamics(&d), S_OK_);
    EXPECT_EQ(d.velocity, 100.0);
    EXPECT_EQ(d.deceleration, 400.0);
    AxisPositionRange r{};
    ASSERT_EQ(axis.GetPositionLimits(&r), S_OK_);
    EXPECT_EQ(r.minimum, -INFINITY);
    EXPECT_EQ(r.maximum, INFINITY);
    EXPECT_TRUE(axis.IsAtRest());  // empty history
    AxisCommandRequest request{};
    EXPECT_EQ(axis.DispatchRequest(request), Hr(0x98118143u));
    EXPECT_EQ(axis.GetPositionLimits(nullptr), kHrInvalidParameter);
}

}  // namespace
