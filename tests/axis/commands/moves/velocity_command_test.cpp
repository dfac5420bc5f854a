/*
 * Drives velocity moves through an executor in steps of one millisecond and checks the setpoints,
 * the command status and the feedback that result. The fixture pins the axis at rest, queues a
 * command and pins each cycle's output again, so the motion carries on from the setpoint last
 * accepted. Setpoint values hold velocity, acceleration and position, in that order. The jog and
 * blending tests need no executor: they evaluate a command directly with chosen times or ask it
 * for its envelope.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "axis/commands/axis_command_executor.h"
#include "axis/commands/moves/velocity_command.h"
#include "axis/support/requester_command.h"
#include "axis/support/test_axis.h"

namespace {
namespace velocity_command_test_detail {

constexpr int64_t kVelocityCycle = 1'000'000;
constexpr DynamicLimits kVelocityLimits{100.0, 50.0, 40.0, 500.0};

class VelocitySource final : public AxisSetpointProvider {
public:
    AxisState5 CurrentMotion() override { return {}; }
    AxisStartPair CurrentPair() override { return {}; }
};

// The executor with a velocity command queued from rest at 0.
class VelocityCommandFixture : public ::testing::Test {
protected:
    VelocityCommandFixture() : executor(provider, logger, source) {
        executor.ResizeQueue(10);
        executor.Pin(AxisSetpoint::Motion(0.0, 0.0, 0.0, 0, 0.0));
    }

    // Keeps the newest status in the fixture, so a second call would replace it and a test that
    // still needs the first must copy it before.
    RtSharedPtr<VelocityMoveCommand> Queue(double v, PositionLimits limits, std::optional<DynamicLimits> transition = {}) {
        status = MakeVelocityStatus(FeedbackWriter(&requester, 0, 12));
        StatusRef ref;
        AssignStatusRef(ref, RtSharedPtr<CommandStatus>(status));
        RtSharedPtr<VelocityMoveCommand> c =
            MakeShared<VelocityMoveCommand>(std::move(ref), VelocityCommandSetup{v, kVelocityLimits, transition, limits});
        EXPECT_EQ(executor.EnqueueCommand(c, 0), S_OK_);
        return c;
    }
    // One cycle; the output is pinned like an owner that accepts it.
    AxisSetpoint Cycle() {
        now += kVelocityCycle;
        AxisSetpoint out;
        bool written = false;
        EXPECT_EQ(executor.CyclicUpdate(now, &out, &written), S_OK_);
        EXPECT_TRUE(written);
        executor.Pin(out);
        return out;
    }
    // Reads byte 8 of the newest feedback and gives 0 while none has been sent.
    uint8_t InVelocityFlag() const { return requester.feedback.empty() ? 0 : requester.feedback.back()[8]; }

    // The requester outlives the executor, whose commands hold its status.
    TestRequesterCommand requester{4110, 64, 1, 12};
    TestParameterProvider provider;
    CapturingLogger logger;
    VelocitySource source;
    AxisCommandExecutor executor;
    RtSharedPtr<CommandStatus> status;
    int64_t now = 0;
};

// Jerk-limited and consistent: acceleration steps within jerk x cycle, velocity and position the integral.
void ExpectSmooth(const AxisSetpoint& prev, const AxisSetpoint& s, double jerk) {
    const double dt = double(kVelocityCycle) / 1e9;
    // With a jerk of 500 and a cycle of 1 ms the acceleration may change by 0.5 per cycle; the
    // small extra terms absorb rounding.
    EXPECT_LE(std::fabs(s.values[1] - prev.values[1]), jerk * dt * (1 + 1e-9) + 1e-9);
    // The mean of both accelerations gives the exact velocity change while the jerk is constant. A
    // jerk that switches inside the cycle makes it differ slightly, which the tolerance of jerk x
    // dt², here 0.0005, allows for.
    const double a = 0.5 * (s.values[1] + prev.values[1]);
    EXPECT_NEAR(s.values[0], prev.values[0] + a * dt, jerk * dt * dt + 1e-9);
    const double v = 0.5 * (s.values[0] + prev.values[0]);
    EXPECT_NEAR(s.values[2], prev.values[2] + v * dt, jerk * dt * dt * dt + 1e-9);
}

}  // namespace velocity_command_test_detail
}  // namespace

using velocity_command_test_detail::ExpectSmooth;
using velocity_command_test_detail::kVelocityLimits;
using velocity_command_test_detail::VelocityCommandFixture;

TEST_F(VelocityCommandFixture, ReachesTheVelocityAndRunsOn) {
    RtSharedPtr<VelocityMoveCommand> c = Queue(10.0, {true, -1e9, 1e9});
    AxisSetpoint prev = AxisSetpoint::Motion(0.0, 0.0, 0.0, 0, 0.0);
    int reachedAt = -1;
    for (int i = 0; i < 2000; ++i) {
        const AxisSetpoint s = Cycle();
        ExpectSmooth(prev, s, kVelocityLimits.jerk);
        EXPECT_LE(s.values[1], kVelocityLimits.acceleration * (1 + 1e-9));
        EXPECT_LE(s.values[0], 10.0 + 1e-12);
        if (reachedAt < 0 && c->InVelocity()) reachedAt = i;
        prev = s;
    }
    ASSERT_GE(reachedAt, 0);
    EXPECT_NEAR(prev.values[0], 10.0, 1e-12);
    EXPECT_EQ(InVelocityFlag(), 1);
    // Arriving does not finish the command: with no successor queued it stays active and holds the
    // velocity.
    EXPECT_EQ(status->PrimaryState(), kCommandActive);
    EXPECT_EQ(executor.Active().Get(), c.Get());
    EXPECT_FALSE(c->HasTransitionLimits());
}

TEST_F(VelocityCommandFixture, StopsExactlyOnAnEnabledLimitAhead) {
    RtSharedPtr<VelocityMoveCommand> c = Queue(10.0, {true, -1e9, 20.0});
    // The limit in the direction of travel is the one that counts, so a positive velocity picks 20
    // and not -1e9.
    ASSERT_EQ(c->PositionLimit(), 20.0);
    AxisSetpoint prev = AxisSetpoint::Motion(0.0, 0.0, 0.0, 0, 0.0);
    bool ended = false;
    for (int i = 0; i < 10000 && !ended; ++i) {
        const AxisSetpoint s = Cycle();
        ExpectSmooth(prev, s, kVelocityLimits.jerk);
        EXPECT_LE(s.values[2], 20.0 + 1e-12);
        prev = s;
        // A stop at a limit ends the command as aborted, unlike a handover to a successor, which
        // ends it as done.
        ended = status->PrimaryState() == kCommandAborted;
    }
    ASSERT_TRUE(ended);
    EXPECT_NEAR(prev.values[2], 20.0, 1e-12);
    EXPECT_EQ(prev.values[0], 0.0);
}

TEST_F(VelocityCommandFixture, AwayFromTheLimitRunsOn) {
    // The limit at 20 lies behind a negative velocity and must not stop it; the one ahead is out
    // of reach in six seconds.
    RtSharedPtr<VelocityMoveCommand> c = Queue(-10.0, {true, -1e12, 20.0});
    for (int i = 0; i < 3000; ++i) Cycle();
    EXPECT_NEAR(c->TargetVelocity(), -10.0, 0.0);
    EXPECT_TRUE(c->InVelocity());
    EXPECT_EQ(status->PrimaryState(), kCommandActive);
    // Override halves the target and re-plans from the current state.
    c->SetOverride(0.5);
    // The old plan is dropped at once; the cycles that follow make a new one.
    EXPECT_FALSE(c->Planned());
    AxisSetpoint s{};
    for (int i = 0; i < 3000; ++i) s = Cycle();
    EXPECT_EQ(executor.Active().Get(), c.Get());
    EXPECT_NEAR(s.values[0], -5.0, 1e-12);
    // Three seconds near -10 and three more near -5 lead well past -40, so a position above -30
    // would mean that the move had stopped.
    EXPECT_LT(s.values[2], -30.0);
    EXPECT_TRUE(c->InVelocity());
}

TEST_F(VelocityCommandFixture, BufferedSuccessorTakesOverAtTheVelocity) {
    RtSharedPtr<VelocityMoveCommand> first = Queue(10.0, {true, -1e9, 1e9});
    RtSharedPtr<CommandStatus> firstStatus = status;
    // Static because a local would be destroyed at the end of the test body, before the fixture's
    // executor and the queued command whose status writes to it.
    static TestRequesterCommand second{4110, 64, 1, 12};  // its command stays queued in the executor
    StatusRef ref;
    AssignStatusRef(ref, MakeVelocityStatus(FeedbackWriter(&second, 0, 12)));
    RtSharedPtr<VelocityMoveCommand> next =
        MakeShared<VelocityMoveCommand>(std::move(ref), VelocityCommandSetup{20.0, kVelocityLimits, {}, {true, -1e9, 1e9}});
    Cycle();
    ASSERT_EQ(executor.EnqueueCommand(next, 1), S_OK_);
    AxisSetpoint s{};
    // The loop ends on the cycle in which the active command changes, so s is the setpoint of the
    // handover itself.
    for (int i = 0; i < 5000 && executor.Active().Get() == first.Get(); ++i) s = Cycle();
    ASSERT_EQ(executor.Active().Get(), next.Get());
    EXPECT_EQ(firstStatus->PrimaryState(), kCommandDone);
    EXPECT_NEAR(s.values[0], 10.0, 1e-12);  // handed over where the first one arrived
    EXPECT_NEAR(s.values[1], 0.0, 1e-12);
}

TEST_F(VelocityCommandFixture, TransitionLimitsEndAfterTheRecovery) {
    RtSharedPtr<VelocityMoveCommand> c = Queue(10.0, {true, -1e9, 1e9}, DynamicLimits{200.0, 100.0, 100.0, 1000.0});
    EXPECT_TRUE(c->HasTransitionLimits());
    // While the transition limits apply they take the place of the command's own.
    EXPECT_EQ(c->GetDynamicLimits().acceleration, 100.0);
    for (int i = 0; i < 2000; ++i) Cycle();
    EXPECT_FALSE(c->HasTransitionLimits());
    EXPECT_EQ(c->GetDynamicLimits().acceleration, kVelocityLimits.acceleration);
}

TEST(VelocityJogCommand, ReleaseAndTimeout) {
    struct Case {
        uint16_t word;      // what the source answers from the second cycle on
        bool endsInCycle2;  // a present 0
    };
    // The high byte tells whether a value is present, the low byte is the value. So 0x0100 is a
    // present 0 and ends the jog at once, 0x0000 is absent and leaves it to the timeout, and
    // 0x0101 is a present 1.
    for (const Case k : {Case{0x0100, true}, Case{0x0000, false}, Case{0x0101, false}}) {
        uint16_t answer = 0x0101;
        // The last setup value is the timeout of 0.01 s. The callback captures answer by
        // reference, so a later assignment changes what the running jog reads.
        VelocityMoveCommand jog(StatusRef{}, VelocityCommandSetup{5.0, kVelocityLimits, {}, {false, 0, 0}, 0.01},
                                0x0101, [&answer] { return answer; }, 0);
        ASSERT_EQ(jog.Start(AxisState5{0.0, 0.0, 0.0, 0, 0.0}, AxisStartPair{}), S_OK_);
        EXPECT_FALSE(jog.Evaluate(1'000'000).finished);
        answer = k.word;
        const bool second = jog.Evaluate(2'000'000).finished;
        EXPECT_EQ(second, k.endsInCycle2) << k.word;
        // Absent values for longer than the timeout end it; present ones keep it alive.
        bool late = false;
        // Each pass overwrites the result, so late holds the state at 20 ms. In the absent case
        // the last present value was read at 1 ms, 19 ms earlier and past the 10 ms timeout.
        for (int64_t t = 3'000'000; t <= 20'000'000; t += 1'000'000) late = jog.Evaluate(t).finished;
        EXPECT_EQ(late, k.word != 0x0101) << k.word;
    }
}

TEST(VelocityBlending, EnvelopeOfTheConstantVelocity) {
    VelocityMoveCommand c(StatusRef{}, VelocityCommandSetup{-30.0, kVelocityLimits, {}, {false, 0, 0}});
    // The envelope carries the sign separately: -30 becomes direction false with a corner velocity
    // of 30.
    const std::optional<EntryEnvelope> e = c.BlendInto(EntryEnvelope::MakeStandstill());
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->direction);
    EXPECT_FALSE(e->reference.Engaged());
    EXPECT_NEAR(e->envelope.CornerVelocity(), 30.0, 1e-12);
    VelocityMoveCommand still(StatusRef{}, VelocityCommandSetup{0.0, kVelocityLimits, {}, {false, 0, 0}});
    EXPECT_TRUE(still.BlendInto(EntryEnvelope::MakeStandstill())->envelope.IsAtRest());
}
