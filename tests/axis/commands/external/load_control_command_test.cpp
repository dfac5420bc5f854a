/*
 * Drives a load control command against a simulated axis, either directly through Start and
 * Evaluate or through the executor that cycles commands and chains them. The command ramps the
 * load from its start pair to a target and gives out a set-point for the time asked; several tests
 * feed that set-point back to the axis, so the next call measures its effect. A limit motion
 * shared with the command can replace the load set-point by a motion set-point near a position
 * window and later give control back. Results are read from the set-point, from the command's
 * status with its in-load word, and from the limit motion's own status.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "axis/commands/axis_command_executor.h"
#include "axis/commands/external/limit_motion_profile.h"
#include "axis/commands/external/load_control_command.h"
#include "axis/requests/request_status.h"
#include "axis/support/load_axis.h"
#include "axis/support/requester_command.h"
#include "axis/support/test_axis.h"

namespace {
namespace load_control_test_detail {

constexpr int64_t kCycleNs = 1000000;
constexpr DynamicLimits kLimitDynamics{50.0, 500.0, 500.0, 5000.0};

// Without a derivative when it is not given.
LoadRampInputs Inputs(double load, double ramp, std::optional<double> derivative = std::nullopt) {
    LoadRampInputs in{load, ramp, {}};
    if (derivative) in.rampDerivative.Emplace(*derivative);
    return in;
}

// The cast is unchecked, so the status has to come from MakeLoadControlStatus. The test that mixes
// status kinds reads the raw record instead.
uint32_t InLoad(CommandStatus& status) { return static_cast<LoadControlStatus&>(status).RecordData().output; }
uint32_t Limiting(CommandStatus& status) { return static_cast<LimitMotionStatus&>(status).RecordData().output; }

class LoadControlFixture : public ::testing::Test {
protected:
    RtSharedPtr<LoadControlCommand> Make(const LoadRampInputs& inputs, RtSharedPtr<CommandStatus> s = {}) {
        StatusRef ref;
        ref.status = s ? s : status;
        return MakeShared<LoadControlCommand>(std::move(ref), inputs, limitMotion, axis);
    }
    // The limit motion over [lower, upper], enabled until `enabled` clears.
    void ActivateLimitMotion(double lower, double upper) {
        // The callback announces new inputs only by returning true. While `enabled` holds it
        // returns false and the limit motion stays as activated; once cleared, it supplies inputs
        // whose first field is 0 instead of 1, which ends the limit motion. It captures `this`, so
        // it must not be called after the fixture is gone.
        ASSERT_EQ(limitMotion->ActivateLimitMotion(lower, upper, kLimitDynamics, limitStatus, {1, {}, 50.0, 0.0},
                                                   [this](LimitMotionInputs& out) {
                                                       if (enabled) return false;
                                                       out = {0, {}, 50.0, 0.0};
                                                       return true;
                                                   }),
                  S_OK_);
    }

    // The requesters outlive the statuses the limit motion and the executor
    // may still hold.
    TestRequesterCommand requester{4110, 64, 1, 12};
    TestRequesterCommand limitRequester{4110, 64, 1, 12};
    TestRequesterCommand nextRequester{4110, 64, 1, 12};
    TestParameterProvider provider;
    CapturingLogger logger;
    LoadTestAxis axis;
    RtSharedPtr<LimitMotion> limitMotion = MakeShared<LimitMotion>(
        logger, provider, [](double lower, double upper, const DynamicLimits& d) {
            return MakeLimitMotionProfile(lower, upper, d);
        });
    RtSharedPtr<CommandStatus> status = MakeLoadControlStatus(FeedbackWriter(&requester, 0, 12));
    RtSharedPtr<CommandStatus> limitStatus = MakeLimitMotionStatus(FeedbackWriter(&limitRequester, 0, 12));
    bool enabled = true;
};

// The executor over the load axis, pinned at rest at 0 at time 0.
class LoadControlExecutorFixture : public LoadControlFixture {
protected:
    // The base fixture is complete before this runs, so its provider, logger and axis can be
    // passed on. The pin gives commands a set-point to start from before a cycle has run.
    LoadControlExecutorFixture() : executor(provider, logger, axis.source) {
        executor.ResizeQueue(10);
        executor.Pin(AxisSetpoint::Motion(0.0, 0.0, 0.0, 0, 0.0));
    }
    AxisSetpoint Cycle(int64_t t) {
        AxisSetpoint out;
        EXPECT_EQ(executor.RunOwnerCycle(t, &out), S_OK_);
        axis.Follow(out);
        return out;
    }

    AxisCommandExecutor executor;
};

}  // namespace load_control_test_detail
}  // namespace

using load_control_test_detail::InLoad;
using load_control_test_detail::Inputs;
using load_control_test_detail::kCycleNs;
using load_control_test_detail::Limiting;
using load_control_test_detail::LoadControlExecutorFixture;
using load_control_test_detail::LoadControlFixture;

TEST_F(LoadControlExecutorFixture, TargetAtTheCurrentLoadEndsAtOnceAndHandsOverInTheFirstCycle) {
    axis.load = {5.0, 0.0, 0};
    // A distance of 1e-9 at 10 per second would take 0.1 ns, less than half of the nanosecond in
    // which time is counted, so the ramp has no duration to run through.
    RtSharedPtr<LoadControlCommand> first = Make(Inputs(5.0 + 1e-9, 10.0));
    RtSharedPtr<CommandStatus> nextStatus = MakeLoadControlStatus(FeedbackWriter(&nextRequester, 0, 12));
    RtSharedPtr<LoadControlCommand> next = Make(Inputs(7.0, 10.0), nextStatus);
    ASSERT_EQ(executor.EnqueueCommand(first, kBufferAborting), S_OK_);
    EXPECT_EQ(status->PrimaryState(), kCommandActive);
    ASSERT_EQ(executor.EnqueueCommand(next, kBufferBuffered), S_OK_);
    const AxisSetpoint out = Cycle(kCycleNs);
    EXPECT_EQ(status->PrimaryState(), kCommandDone);
    EXPECT_EQ(InLoad(*status), 1u);
    EXPECT_EQ(nextStatus->PrimaryState(), kCommandActive);
    EXPECT_EQ(out.tag, kSetpointFormLoad);
    EXPECT_DOUBLE_EQ(out.values[0], 5.0 + 1e-9);
    // The successor starts from the load set-point, not from the axis.
    EXPECT_DOUBLE_EQ(next->Ramp().Start().value, 5.0 + 1e-9);
    EXPECT_EQ(next->Ramp().Start().time, kCycleNs);
}

TEST_F(LoadControlExecutorFixture, WithASuccessorItEndsAtTheRampsEndAndNotBefore) {
    axis.load = {0.0, 0.0, 0};
    axis.motion = {0.0, 0.0, 3.25, 0};
    RtSharedPtr<LoadControlCommand> load = Make(Inputs(10.0, 100.0));  // 0.1 s
    RtSharedPtr<CommandStatus> nextStatus = MakeLocalCommandStatus();
    RtSharedPtr<LoadControlCommand> next = Make(Inputs(0.0, 100.0), nextStatus);
    ASSERT_EQ(executor.EnqueueCommand(load, kBufferAborting), S_OK_);
    ASSERT_EQ(executor.EnqueueCommand(next, kBufferBuffered), S_OK_);
    int64_t t = 0;
    while (status->PrimaryState() == kCommandActive && t < 200 * kCycleNs) {
        t += kCycleNs;
        const AxisSetpoint out = Cycle(t);
        // In the cycle that ends this command the output may already belong to the successor, so
        // the ramp formula is compared only while the command is active. At t = 50 ms it gives 100
        // * 0.05 = 5.0.
        if (status->PrimaryState() == kCommandActive) {
            // The closed-form linear ramp, the axis position as third value.
            EXPECT_EQ(out.tag, kSetpointFormLoad);
            EXPECT_NEAR(out.values[0], 100.0 * static_cast<double>(t) / 1e9, 1e-9);
            EXPECT_DOUBLE_EQ(out.values[1], 100.0);
            EXPECT_EQ(out.values[2], 3.25);
            EXPECT_EQ(InLoad(*status), 0u);
        }
    }
    // A ramp of 10 at 100 per second is 0.1 s, or 100 cycles of 1 ms; ending one cycle early or
    // late fails here.
    EXPECT_EQ(t, 100 * kCycleNs);
    EXPECT_EQ(status->PrimaryState(), kCommandDone);
    EXPECT_EQ(nextStatus->PrimaryState(), kCommandActive);
    // Its feedback: Ready, Active, then in load and Done.
    ASSERT_GE(requester.feedback.size(), 3u);
    EXPECT_EQ(requester.feedback.back()[8], 1u);
}

TEST_F(LoadControlFixture, WithoutASuccessorItHoldsTheLoadAndReportsInLoad) {
    // A start stamp other than 0 shows that the ramp counts from the start pair's time. The times
    // passed to Evaluate below carry the same 1000 ns.
    axis.load = {2.0, 0.0, 1000};
    RtSharedPtr<LoadControlCommand> load = Make(Inputs(1.0, 10.0, 40.0));
    ASSERT_EQ(load->Start(AxisState5{}, AxisStartPair{2.0, 0.0, 1000, 0.0}), S_OK_);
    AxisSetpointResult r = load->Evaluate(1000 + 50 * kCycleNs);
    EXPECT_FALSE(r.finished);
    EXPECT_EQ(InLoad(*status), 0u);
    r = load->Evaluate(1000 + 10000 * kCycleNs);
    // Reaching the target does not finish the command when nothing follows it. It goes on giving
    // out the target with rate 0 and reports arrival through the in-load word.
    EXPECT_FALSE(r.finished);
    EXPECT_EQ(r.setpoint.values[0], 1.0);
    EXPECT_EQ(r.setpoint.values[1], 0.0);
    EXPECT_EQ(InLoad(*status), 1u);
    EXPECT_EQ(load->OnSetpointModified(std::nullopt), S_OK_);
    EXPECT_EQ(load->OnSetpointModified(AxisState5{}), kHrLoadSetpointModified);
    EXPECT_EQ(load->GetKind(), kKindVelocity);
    EXPECT_TRUE(HasBits(load->GetDynamicLimits().jerk, kMaximumBits));
}

TEST_F(LoadControlFixture, LimitMotionTakesOverAtTheWindowAndTheLoadResumesWithoutAJump) {
    ActivateLimitMotion(-1.0, 1.0);
    axis.load = {0.0, 0.0, 0};
    // The lag makes the measured load trail the commanded one, so the checks can tell a ramp that
    // restarts from the measurement from one that continues its own set-point.
    axis.lagSeconds = 0.02;
    // In load after 0.1 s, before the window is reached.
    RtSharedPtr<LoadControlCommand> load = Make(Inputs(5.0, 50.0));
    ASSERT_EQ(load->Start(AxisState5{}, AxisStartPair{0.0, 0.0, 0, 0.0}), S_OK_);
    ASSERT_TRUE(limitMotion->Active());
    bool engaged = false;
    uint32_t inLoadBefore = 0;
    double lastPosition = 0.0;
    int64_t t = 0;
    for (int k = 1; k <= 400; ++k) {
        t = k * kCycleNs;
        // Until the takeover the test moves the axis itself at 5 per second, so it passes 0.5
        // after 100 ms and would reach the limit of 1.0 after 200 ms. From then on the axis moves
        // only by the set-points given to Follow.
        if (!engaged) axis.motion = {5.0, 0.0, 5.0 * static_cast<double>(t) / 1e9, t};
        const AxisSetpointResult r = load->Evaluate(t);
        ASSERT_TRUE(r.ok);
        if (r.setpoint.tag == 1) {
            if (!engaged) {
                // Taken over inside the window, from the motion it had.
                EXPECT_GT(axis.motion.position, 0.5);
                EXPECT_NEAR(r.setpoint.values[0], 5.0, 0.1);
                EXPECT_NEAR(r.setpoint.values[2], axis.motion.position, 0.01);
                EXPECT_EQ(Limiting(*limitStatus), 1u);
                // The ramp of 5 at 50 per second ends at 100 ms, when the axis is at 0.5. A
                // takeover beyond 0.5 therefore comes after the in-load report, which the limit
                // motion then has to clear.
                EXPECT_EQ(inLoadBefore, 1u);
            }
            engaged = true;
            EXPECT_EQ(InLoad(*status), 0u);
            EXPECT_LE(r.setpoint.values[2], 1.0 + 1e-9);
            EXPECT_GE(r.setpoint.values[2], lastPosition - 1e-9);
            lastPosition = r.setpoint.values[2];
            // The ramp follows the measured load while the limit motion acts.
            EXPECT_EQ(load->Ramp().Start().value, axis.load.value);
        } else {
            EXPECT_FALSE(engaged);
            EXPECT_EQ(r.setpoint.values[2], axis.motion.position);
            inLoadBefore = InLoad(*status);
        }
        // Has to come after the checks, because the ramp's start is compared with the measurement
        // that Evaluate itself saw.
        axis.Follow(r.setpoint);
    }
    ASSERT_TRUE(engaged);
    EXPECT_NEAR(lastPosition, 1.0, 1e-9);
    // Let go: the load set-point goes on from the measured load.
    const double measured = axis.load.value;
    // The limit motion asks the callback during the next Evaluate, so its end and the first
    // resumed load set-point fall into the same call.
    enabled = false;
    t += kCycleNs;
    const AxisSetpointResult r = load->Evaluate(t);
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(limitMotion->Active());
    EXPECT_EQ(r.setpoint.tag, kSetpointFormLoad);
    EXPECT_LT(measured, 5.0);
    // Two cycles of ramp are expected on top of the measured load, 50 * 2 ms = 0.1, and the
    // minimum caps the sum at the target of 5.
    EXPECT_NEAR(r.setpoint.values[0], std::min(5.0, measured + 50.0 * 2e-3), 1e-9);
    EXPECT_EQ(limitStatus->PrimaryState(), kCommandDone);
}

TEST_F(LoadControlFixture, AnOvershootingLoadReleasesTheLimitingState) {
    ActivateLimitMotion(-1.0, 1.0);
    axis.load = {0.0, 0.0, 0};
    // This ramp takes 200 ms, so within the 3 ms used here the commanded load stays at or below
    // 0.15. The release further down can therefore only come from the measured load.
    RtSharedPtr<LoadControlCommand> load = Make(Inputs(10.0, 50.0));
    ASSERT_EQ(load->Start(AxisState5{}, AxisStartPair{0.0, 0.0, 0, 0.0}), S_OK_);
    // Moving out of the window too fast: engaged at once.
    axis.motion = {5.0, 0.0, 0.9, kCycleNs};
    AxisSetpointResult r = load->Evaluate(kCycleNs);
    axis.motion = {5.0, 0.0, 0.905, 2 * kCycleNs};
    r = load->Evaluate(2 * kCycleNs);
    ASSERT_EQ(r.setpoint.tag, 1u);
    ASSERT_NE(limitMotion->Engaged(), 0);
    EXPECT_EQ(Limiting(*limitStatus), 1u);
    // The load passes the target.
    axis.load = {10.5, 0.0, 3 * kCycleNs};
    r = load->Evaluate(3 * kCycleNs);
    EXPECT_EQ(r.setpoint.tag, kSetpointFormLoad);
    EXPECT_EQ(limitMotion->Engaged(), 0);
    EXPECT_TRUE(limitMotion->Active());
    EXPECT_EQ(Limiting(*limitStatus), 0u);
}

TEST_F(LoadControlFixture, StatusOfAnyKindCarriesTheStatesInLoadOnlyTheLoadStatus) {
    TestRequesterCommand plainRequester{4110, 64, 1, 12};
    struct Case {
        RtSharedPtr<CommandStatus> status;
        bool loadKind;
    };
    std::vector<Case> cases;
    cases.push_back({MakeLoadControlStatus(FeedbackWriter()), true});
    cases.push_back({MakeVelocityStatus(FeedbackWriter(&plainRequester, 0, 12)), false});
    cases.push_back({MakeLocalCommandStatus(), false});
    for (Case& c : cases) {
        SCOPED_TRACE(c.loadKind);
        axis.load = {1.0, 0.0, 0};
        RtSharedPtr<LoadControlCommand> load = Make(Inputs(1.0, 10.0), c.status);
        EXPECT_EQ(c.status->PrimaryState(), kCommandReady);
        ASSERT_EQ(load->Start(AxisState5{}, AxisStartPair{1.0, 0.0, 0, 0.0}), S_OK_);
        EXPECT_EQ(c.status->PrimaryState(), kCommandActive);
        load->Evaluate(kCycleNs);
        // The class is checked before the slot is read as a 12-byte record. A status of another
        // class, such as the local one, is not read that way.
        if (c.status->ClassFlag() == kStatusClassLoadControl || c.status->ClassFlag() == kStatusClassVelocity) {
            // Both keep a 12-byte record: its output word is inLoad only for the load status.
            const auto* record = reinterpret_cast<const StatusRecord12*>(c.status->GetStatusSlot(0));
            EXPECT_EQ(record->output, c.loadKind ? 1u : 0u);
        }
        load->Finish();
        EXPECT_EQ(c.status->PrimaryState(), kCommandDone);
    }
    // Aborted, or completed with a negative code.
    RtSharedPtr<CommandStatus> aborted = MakeLocalCommandStatus();
    // The code decides the end state: 0 leaves the status aborted, a negative code makes it Done
    // with that code as its error. Neither needs a Start first.
    Make(Inputs(1.0, 10.0), aborted)->Abort(0);
    EXPECT_EQ(aborted->PrimaryState(), kCommandAborted);
    RtSharedPtr<CommandStatus> failed = MakeLocalCommandStatus();
    Make(Inputs(1.0, 10.0), failed)->Abort(Hr(0x98118FECu));
    EXPECT_EQ(failed->PrimaryState(), kCommandDone);
    EXPECT_EQ(failed->PrimaryErrorId(), Hr(0x98118FECu));
}

TEST_F(LoadControlFixture, AFailedStartCompletesTheStatusWithItsCode) {
    struct Case {
        LoadRampInputs inputs;
        AxisStartPair pair;
        HRESULT code;
    };
    // Three cases spoil the start pair, by a missing time stamp or a NaN, and three the ramp
    // inputs, by a zero rate, a NaN target or an infinite derivative. The two groups have separate
    // codes, so a bad axis state can be told from an impossible ramp.
    const Case cases[] = {
        {Inputs(5.0, 10.0), {1.0, 0.0, kNoStateTime, 0.0}, kHrRampStateInvalid},
        {Inputs(5.0, 10.0), {NAN, 0.0, 0, 0.0}, kHrRampStateInvalid},
        {Inputs(5.0, 10.0), {1.0, 0.0, 0, NAN}, kHrRampStateInvalid},
        {Inputs(5.0, 0.0), {1.0, 0.0, 0, 0.0}, kHrRampNoPlan},
        {Inputs(NAN, 10.0), {1.0, 0.0, 0, 0.0}, kHrRampNoPlan},
        {Inputs(5.0, 10.0, INFINITY), {1.0, 0.0, 0, 0.0}, kHrRampNoPlan},
    };
    for (const Case& c : cases) {
        RtSharedPtr<CommandStatus> s = MakeLocalCommandStatus();
        RtSharedPtr<LoadControlCommand> load = Make(c.inputs, s);
        EXPECT_EQ(load->Start(AxisState5{}, c.pair), c.code);
        EXPECT_EQ(s->PrimaryState(), kCommandDone);
        EXPECT_EQ(s->PrimaryErrorId(), c.code);
    }
}

// The remainder is in seconds and the stamp in nanoseconds, so 1e-3 adds 1000000. Ties go outward:
// 0.5 ns turns 1000 into 1001 and -0.5 ns turns it into 999. A sum beyond the integer range or an
// infinite remainder gives kNoStateTime, the marker that Start refuses in the test above, and a
// stamp that already is the marker stays one.
TEST(LoadControlStamp, RemaindersFoldToTheNearestNanosecondHalvesAwayFromZero) {
    EXPECT_EQ(FoldStampNs(1000, 0.5e-9), 1001);
    EXPECT_EQ(FoldStampNs(1000, -0.5e-9), 999);
    EXPECT_EQ(FoldStampNs(1000, 0.4e-9), 1000);
    EXPECT_EQ(FoldStampNs(1000, 1e-3), 1001000);
    EXPECT_EQ(FoldStampNs(kNoStateTime, 0.0), kNoStateTime);
    EXPECT_EQ(FoldStampNs(INT64_MAX, 1.0), kNoStateTime);
    EXPECT_EQ(FoldStampNs(0, INFINITY), kNoStateTime);
}
