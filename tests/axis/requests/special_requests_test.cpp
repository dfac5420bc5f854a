// The request classes of the special commands, end to end on the test axis:
// their rules in order with the exact messages and codes, the limit motion
// applied during the request, and the commands they build running.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "axis/commands/external/load_control_command.h"
#include "axis/requests/input_checks.h"
#include "axis/requests/special_requests.h"
#include "axis/support/external_source.h"
#include "axis/support/motion_requesters.h"

namespace {

// Each value is a tenth of the maxima set in the fixture, so these dynamics stay well inside what
// the axis permits.
constexpr DynamicLimits kSpecialDynamics{10, 100, 100, 1000};

// Copied as bits because a particular NaN pattern cannot be written as an ordinary literal. It is
// the pattern that the text "#Ignore" stands for, and std::isfinite is false for it.
double IgnoreNan() {
    double x;
    const uint64_t bits = 0x7FF8000010BE5E10ull;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// Sets the maxima and the position window of the test axis, then offers one builder per request
// type. A test passes the built request to owner.Execute, which checks it, and lets time pass with
// Cycles; the outcome is read back from the requester's status, the log and the outputs.
class SpecialRequests : public ::testing::Test, public MotionRequestWorld {
protected:
    SpecialRequests() {
        owner.provider.maxima = {100, 1000, 1000, 10000};
        owner.provider.limits = {true, -1000, 1000};
    }
    TestRequesterCommand* Load(double load, double ramp, uint16_t mode, double derivative) {
        return Make(4178, 0, load, ramp, mode, derivative);
    }
    TestRequesterCommand* Limit(uint8_t enable, double lo, double hi, DynamicLimits d = kSpecialDynamics) {
        return Make(4221, 0, enable, lo, hi, d);
    }
    TestRequesterCommand* Bode(uint16_t mode = 0) { return Make(4230, 0, mode); }
    TestRequesterCommand* External(FakeExternalSource* source, uint8_t monitoring, uint16_t mode, int64_t handle) {
        TestRequesterCommand* cmd = Keep(MakeRequester(4260));
        // Converted to the interface before its bytes are copied. The receiver reads an interface
        // pointer, and the address of the whole object need not be the same.
        IExternalSetpointSource* s = source;
        std::memcpy(cmd->Payload(), &s, sizeof s);
        // The pointer takes bytes 0 to 7, so this layout needs 64-bit pointers. Byte 9 and bytes
        // 12 to 15 are gaps that align the mode at 10 and the handle at 16.
        cmd->Payload()[8] = monitoring;
        std::memcpy(cmd->Payload() + 10, &mode, 2);
        std::memcpy(cmd->Payload() + 16, &handle, 8);
        return cmd;
    }
    // The limit motion is a service of the host and not a queued command, so tests step it
    // directly with LimitMotionCycle.
    LimitMotion& Motion() { return *owner.host.services.limitMotion; }
};

TEST_F(SpecialRequests, LoadControlRulesInOrderWithTheirMessages) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double load, ramp;
        uint16_t mode;
        double derivative;
        HRESULT code;
        const char* text;
    };
    // Each row repairs the input refused before it and leaves the later ones wrong, which fixes
    // the order Load, LoadRamp, LoadRampDerivative, BufferMode. The first row is wrong in all four
    // and must report the load. The last two differ in the mode: 1 has a name to print, 9 has
    // none.
    const Case cases[] = {
        {nan, -1.0, kBufferBuffered, -1.0, kHrInvalidLoad,
         "MC_LoadControl: Invalid 'Load' (reason: value must be valid command value, actual: nan, error ID: "
         "0x981181ac)"},
        {5.0, 0.0, kBufferBuffered, -1.0, kHrInvalidLoadRamp,
         "MC_LoadControl: Invalid 'LoadRamp' (reason: value must be valid command value and greater than 0, actual: "
         "0.000000, error ID: 0x981181ad)"},
        {5.0, 1.0, kBufferBuffered, 0.0, kHrInvalidLoadRampDerivative,
         "MC_LoadControl: Invalid 'LoadRampDerivative' (reason: value must be valid command value greater than 0, "
         "actual: 0.000000, error ID: 0x981181ae)"},
        {5.0, 1.0, kBufferBuffered, 2.0, kHrInvalidBufferMode,
         "MC_LoadControl: Invalid 'BufferMode' (reason: value must be 'Aborting', actual: 'Buffered', error ID: "
         "0x9811813c)"},
        {5.0, 1.0, 9, 2.0, kHrInvalidBufferMode,
         "MC_LoadControl: Invalid 'BufferMode' (reason: value must be 'Aborting', actual: 'Unknown value', error "
         "ID: 0x9811813c)"},
    };
    for (const Case& c : cases) {
        TestRequesterCommand* r = Load(c.load, c.ramp, c.mode, c.derivative);
        EXPECT_EQ(owner.Execute(r), c.code) << c.text;
        EXPECT_EQ(owner.logger.entries.back().text, c.text);
        EXPECT_EQ(owner.logger.entries.back().type, kLogTypeWarning);
        // One refusal shows in three places: the return value, the newest log entry and the
        // requester's status, which holds the same code as a signed number.
        EXPECT_EQ(LastError(r), int32_t(c.code));
    }
}

TEST_F(SpecialRequests, LoadControlDerivativeIgnoreAsNanOrAsTheValue) {
    // The request of the preceding pass; null in the first pass, which has nothing to take over
    // from.
    TestRequesterCommand* previous = nullptr;
    for (const double derivative : {IgnoreNan(), kPlcIgnore, 3.0}) {
        TestRequesterCommand* r = Load(5.0, 1.0, kBufferAborting, derivative);
        ASSERT_EQ(owner.Execute(r), S_OK_);
        Cycles(0, 3 * kMotionMs);
        EXPECT_EQ(LastState(r), kCommandActive);
        // The shared pointer keeps the command alive while its ramp is inspected.
        const RtSharedPtr<AxisCommand> tail = owner.executor.TailCommand();
        auto* command = dynamic_cast<LoadControlCommand*>(tail.Get());
        ASSERT_NE(command, nullptr);
        const RtOptional<double>& limit = command->Ramp().rateChangeLimit;
        // Only the NaN leaves the limit empty. The Ignore value 1e301 is finite, so it is expected
        // as an engaged limit of exactly that size.
        EXPECT_EQ(limit.Engaged(), std::isfinite(derivative));
        if (std::isfinite(derivative)) {
            EXPECT_EQ(limit.Value(), derivative);
        }
        // The next one takes over: this one ends Aborted.
        if (previous) {
            EXPECT_EQ(LastState(previous), kCommandAborted);
        }
        previous = r;
    }
}

TEST_F(SpecialRequests, LimitMotionRulesAndTheOpenSides) {
    // Ignore is valid for a single side and means that the side is open; it is refused here
    // because both sides are open.
    const double nan = IgnoreNan();
    EXPECT_EQ(owner.Execute(Limit(1, nan, nan)), kHrInvalidFiniteInput);
    EXPECT_EQ(owner.logger.entries.back().text,
              "MC_LimitMotion: At least one of 'MinimalPosition' or 'MaximalPosition' must be finite (actual "
              "MinimalPosition: nan, actual MaximalPosition: nan, error ID: 0x98118196)");
    // +1e301 is Ignore as well: an open side, not a finite bound.
    EXPECT_EQ(owner.Execute(Limit(1, kPlcIgnore, nan)), kHrInvalidFiniteInput);
    EXPECT_EQ(owner.Execute(Limit(1, kPlcIgnore, 100.0)), S_OK_);
    // An accepted window is not in force yet; it waits for the next LimitMotionCycle.
    EXPECT_TRUE(Motion().Pending());
    EXPECT_EQ(owner.Execute(Limit(1, kPlcDefault, 100.0)), kHrInvalidFiniteInput);
    // The expected text stops after the first digits of the number, so the check does not depend
    // on how the rest is printed.
    EXPECT_NE(owner.logger.entries.back().text.find("MC_LimitMotion: Invalid 'MinimalPosition' (reason: value must be "
                                                     "valid command value or 'Ignore', actual: 1000000"),
              std::string::npos);
    EXPECT_EQ(owner.Execute(Limit(1, 0.0, kPlcInvalid)), kHrInvalidFiniteInput);
    EXPECT_NE(owner.logger.entries.back().text.find("MC_LimitMotion: Invalid 'MaximalPosition'"), std::string::npos);
    // Crossed bounds return the same code as an unusable bound, so the message has to tell the
    // cases apart.
    EXPECT_EQ(owner.Execute(Limit(1, 5.0, 4.0)), kHrInvalidFiniteInput);
    EXPECT_EQ(owner.logger.entries.back().text,
              "MC_LimitMotion: 'MinimalPosition' is greater than 'MaximalPosition' (actual MinimalPosition: "
              "5.000000, actual MaximalPosition: 4.000000, error ID: 0x98118196)");
    // The window is valid here, so the refusal comes from the dynamics, with a code of its own.
    EXPECT_EQ(owner.Execute(Limit(1, 0.0, 4.0, DynamicLimits{10, 0.5, 100, 1000})), kHrInvalidAcceleration);

    // The window taken over: (-inf, 100].
    Motion().LimitMotionCycle(LimiterState{0.0, 0.0, 0.0, 0});
    // The requests refused after the accepted one did not replace it: its open lower side has
    // become minus infinity and its upper bound is still 100.
    ASSERT_NE(Motion().Limiter(), nullptr);
    EXPECT_EQ(Motion().Limiter()->lower, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(Motion().Limiter()->upper, 100.0);
}

TEST_F(SpecialRequests, LimitMotionAppliesWhileAStopRunsAndEndsWhenCleared) {
    TestRequesterCommand* stop = Stop(kSpecialDynamics);
    Raw8 held{};
    held.bytes[0] = 1;
    // Written before Execute, so the stop finds the value from its start.
    stop->WriteUpdate(&held, sizeof held);
    ASSERT_EQ(owner.Execute(stop), S_OK_);
    Cycles(0, 2 * kMotionMs);
    // The running stop refuses a halt, which makes the acceptance of the limit request below
    // meaningful.
    EXPECT_EQ(owner.Execute(Halt(kSpecialDynamics)), kHrCommandNotAllowed);
    TestRequesterCommand* on = Limit(1, -50.0, 50.0);
    ASSERT_EQ(owner.Execute(on), S_OK_);
    Motion().LimitMotionCycle(LimiterState{0.0, 0.0, 0.0, 0});
    EXPECT_TRUE(Motion().Active());
    // Not queued: the stop still runs.
    EXPECT_EQ(owner.executor.StateCode(), kKindStopActive);
    // Two open sides are allowed when switching off; with enable at 1 the same pair is refused.
    TestRequesterCommand* off = Limit(0, IgnoreNan(), IgnoreNan());
    ASSERT_EQ(owner.Execute(off), S_OK_);
    EXPECT_EQ(LastState(off), kCommandDone);
    // Switching off ends the earlier request as Done, not as Aborted.
    EXPECT_EQ(LastState(on), kCommandDone);
}

TEST_F(SpecialRequests, BodeplotOnlyWhileTheAxisStands) {
    // A move queued but not yet started: the axis still stands.
    ASSERT_EQ(owner.Execute(MoveAbsolute(50.0, kSpecialDynamics, kBufferBuffered)), S_OK_);
    TestRequesterCommand* accepted = Bode();
    ASSERT_EQ(owner.Execute(accepted), S_OK_);
    Cycles(0, 5 * kMotionMs);
    EXPECT_EQ(LastState(accepted), kCommandActive);
    // The command stays Active until this one-byte update arrives, and the following cycles end it
    // as Done.
    const uint8_t trigger = 1;
    accepted->WriteUpdate(&trigger, 1);
    Cycles(6 * kMotionMs, 10 * kMotionMs);
    EXPECT_EQ(LastState(accepted), kCommandDone);

    ASSERT_EQ(owner.Execute(MoveAbsolute(50.0, kSpecialDynamics)), S_OK_);
    // These cycles set the axis moving. The first half of the test had a move merely queued, and
    // there the command was accepted.
    Cycles(11 * kMotionMs, 20 * kMotionMs);
    TestRequesterCommand* refused = Bode();
    EXPECT_EQ(owner.Execute(refused), kHrCommandRefusedNow);
    EXPECT_EQ(owner.logger.entries.back().text,
              "Bodeplot: Command not allowed in current axis state (error ID: 0x98118151)");
    EXPECT_EQ(LastError(refused), int32_t(0x98118151u));
}

TEST_F(SpecialRequests, BodeplotBufferModeMustBeAborting) {
    // No move was requested before, so the buffer mode is the one reason left for a refusal.
    EXPECT_EQ(owner.Execute(Bode(kBufferBuffered)), kHrInvalidBufferMode);
    EXPECT_EQ(owner.logger.entries.back().text,
              "Bodeplot: 'BufferMode' must have value 'Aborting' (error ID: 0x9811813c)");
}

TEST_F(SpecialRequests, ExternalGenerationRunsUntilAbortedAndClosesAtTheSource) {
    // The request carries the address of this object, so it has to live for as long as the axis
    // uses it.
    FakeExternalSource source;
    source.trajectory = [](double s) { return ExternalSample{s, 1.0, 0.0}; };
    TestRequesterCommand* r = External(&source, 0, kBufferAborting, 77);
    ASSERT_EQ(owner.Execute(r), S_OK_);
    // Opened within Execute, before any cycle has run, and with the handle from the payload.
    ASSERT_EQ(source.opened.size(), 1u);
    EXPECT_EQ(source.opened[0], 77);
    Cycles(0, 5 * kMotionMs);
    EXPECT_EQ(LastState(r), kCommandActive);
    EXPECT_TRUE(source.closed.empty());
    // The external command does not end by itself here; the halt aborts it, and the source is then
    // closed once with the handle it was opened with.
    ASSERT_EQ(owner.Execute(Halt(kSpecialDynamics)), S_OK_);
    Cycles(6 * kMotionMs, 8 * kMotionMs);
    EXPECT_EQ(LastState(r), kCommandAborted);
    ASSERT_EQ(source.closed.size(), 1u);
    EXPECT_EQ(source.closed[0], 77);
}

// A halt or stop that takes over from a command driving the axis by
// another quantity brakes from the axis's actual position and velocity at
// acceleration 0, ends Done and leaves the axis at rest within its limits.
TEST_F(SpecialRequests, HaltAfterLoadControlBrakesFromTheActualStateAndEndsDone) {
    // Keeps the actual position apart from the commanded one, so that a brake starting from the
    // wrong one would show.
    owner.drive.followingDistance = 0.25;
    TestRequesterCommand* load = Load(500.0, 100.0, kBufferAborting, kPlcIgnore);
    ASSERT_EQ(owner.Execute(load), S_OK_);
    Cycles(0, 20 * kMotionMs);
    ASSERT_EQ(LastState(load), kCommandActive);
    // Read before the halt is executed, as this is the position at which the axis is expected to
    // rest.
    const double actual = owner.drive.ActualPosition();
    TestRequesterCommand* halt = Halt(kSpecialDynamics);
    ASSERT_EQ(owner.Execute(halt), S_OK_);
    // The takeover happens inside Execute; no cycle has passed yet.
    EXPECT_EQ(LastState(load), kCommandAborted);
    // Marks where the halt's own set-points begin, so the loop leaves out those of the load
    // control.
    const size_t from = owner.outputs.size();
    Cycles(21 * kMotionMs, 200 * kMotionMs);
    EXPECT_EQ(LastState(halt), kCommandDone);
    EXPECT_EQ(LastError(halt), 0);
    ASSERT_GT(owner.outputs.size(), from);
    for (size_t i = from; i < owner.outputs.size(); ++i) {
        const AxisSetpoint& s = owner.outputs[i];
        // Checked first because the lines below read the values as velocity, acceleration and
        // position, which holds for this kind of set-point.
        ASSERT_EQ(s.tag, 1u) << i;
        EXPECT_TRUE(std::isfinite(s.values[2]));
        EXPECT_LE(std::fabs(s.values[0]), owner.provider.maxima.velocity);
        EXPECT_LE(std::fabs(s.values[1]), owner.provider.maxima.deceleration);
        EXPECT_GE(s.values[2], owner.provider.limits.lower);
        EXPECT_LE(s.values[2], owner.provider.limits.upper);
    }
    // From rest at the actual position: it stays there.
    EXPECT_DOUBLE_EQ(owner.outputs[from].values[2], actual);
    EXPECT_EQ(owner.outputs.back().values[0], 0.0);
    EXPECT_EQ(owner.outputs.back().values[1], 0.0);
    EXPECT_DOUBLE_EQ(owner.outputs.back().values[2], actual);
}

TEST_F(SpecialRequests, StopAfterExternalGenerationBrakesFromTheActualState) {
    owner.drive.followingDistance = 0.5;
    FakeExternalSource source;
    // Moving at 2 with an acceleration the stop must not start from.
    source.trajectory = [](double s) { return ExternalSample{2.0 * s, 2.0, 50.0}; };
    TestRequesterCommand* r = External(&source, 0, kBufferAborting, 9);
    ASSERT_EQ(owner.Execute(r), S_OK_);
    Cycles(0, 10 * kMotionMs);
    ASSERT_EQ(LastState(r), kCommandActive);
    const double actual = owner.drive.ActualPosition();
    TestRequesterCommand* stop = Stop(kSpecialDynamics);
    ASSERT_EQ(owner.Execute(stop), S_OK_);
    const size_t from = owner.outputs.size();
    Cycles(11 * kMotionMs, 300 * kMotionMs);
    EXPECT_EQ(LastState(stop), kCommandDone);
    // Guarantees at least three set-points of the stop, so that reading the first is valid and the
    // loop has steps to compare.
    ASSERT_GT(owner.outputs.size(), from + 2);
    // The brake starts at the actual position with velocity 2 and no
    // acceleration: after one cycle it has moved about 2 mm forward.
    const AxisSetpoint& first = owner.outputs[from];
    // Expected is the actual position plus 2.0 * 0.001 = 0.002. A start from a position 0.5 away
    // would miss the tolerance by far.
    EXPECT_NEAR(first.values[2], actual + 2.0 * 1e-3, 1e-4);
    // Shows that the acceleration of 50 was dropped: carried over, it would add about 50 * 0.001 =
    // 0.05 and give roughly 2.05. The position check cannot see this, as 0.5 * 50 * 0.001 * 0.001
    // = 0.000025 lies within its tolerance.
    EXPECT_LT(first.values[0], 2.0 + 1e-12);
    double last = first.values[2];
    for (size_t i = from; i < owner.outputs.size(); ++i) {
        // Braking must not reverse: velocity stays at or above zero and the position does not fall
        // back, with 1e-12 left for rounding.
        EXPECT_GE(owner.outputs[i].values[0], -1e-12);
        EXPECT_GE(owner.outputs[i].values[2], last - 1e-12);
        last = owner.outputs[i].values[2];
    }
    EXPECT_EQ(owner.outputs.back().values[0], 0.0);
    EXPECT_EQ(owner.outputs.back().values[1], 0.0);
}

TEST_F(SpecialRequests, ExternalGenerationRefusedByTheSourceIsNotQueued) {
    FakeExternalSource source;
    source.openResult = Hr(0x98118148u);
    TestRequesterCommand* r = External(&source, 1, kBufferAborting, 5);
    // The source's own code is handed on unchanged, both as the return value and in the
    // requester's status.
    EXPECT_EQ(owner.Execute(r), Hr(0x98118148u));
    EXPECT_EQ(LastError(r), int32_t(0x98118148u));
    // What was never opened is not closed either.
    EXPECT_TRUE(source.closed.empty());
    EXPECT_EQ(owner.executor.StateCode(), kKindStandstill);
}

}  // namespace
