/*
 * Drives the limit motion through its two phases: an activation only becomes pending, and the next
 * cycle takes it over or ends it with an error. The limiter behind it is scripted, so each test
 * chooses its answers and reads back what it was asked. Results show in three places, the command
 * status, the requester's feedback records and the logger. An active motion then reacts in its
 * cycle to new inputs from the source, and it ends by a cleared enable or by deactivation.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "axis/commands/companions/limit_motion.h"
#include "axis/requests/request_status.h"
#include "axis/requests/special_numbers.h"
#include "axis/support/requester_command.h"
#include "axis/support/test_axis.h"

namespace {
namespace limit_motion_test_detail {

// What the scripted limiters answer, and what they were asked.
struct LimiterScript {
    // The defaults let an activation succeed: engaging works, the state is taken over and nothing
    // forces the limiter to engage.
    LimiterEngageResult engage{true, 0};
    int32_t mustEngage = 0;
    bool takeOver = true;
    LimiterState evaluated{0.0, 0.0, 0.0, 0};
    int engageCalls = 0;
    int32_t lastEngageCode = -1;
    LimiterState lastEngageState{};
    int made = 0;
};

// Reads its answers from the script at call time, so a test can change them after the limiter has
// been made.
class ScriptedLimiter final : public PositionLimiter {
public:
    ScriptedLimiter(double lower, double upper, LimiterScript& script) : PositionLimiter(lower, upper), script_(script) {}
    LimiterEngageResult EngageWithState(const LimiterState& s, double, int32_t code) override {
        ++script_.engageCalls;
        script_.lastEngageCode = code;
        script_.lastEngageState = s;
        return script_.engage;
    }
    int32_t MustEngage(const LimiterState&) override { return script_.mustEngage; }
    LimiterState Evaluate(int64_t) override { return script_.evaluated; }
    bool TakeOverState(const LimiterState&) override { return script_.takeOver; }

private:
    // Held by reference, so the script must outlive the limiter. The fixture declares script
    // before motion, and members are destroyed in reverse order.
    LimiterScript& script_;
};

class LimitMotionFixture : public ::testing::Test {
protected:
    // The factory counts the limiters it makes, which lets a test see whether an activation was
    // installed even when no cycle ran.
    LimitMotionFixture()
        : motion(logger, provider, [this](double lower, double upper, const DynamicLimits&) {
              ++script.made;
              return RtSharedPtr<PositionLimiter>(MakeShared<ScriptedLimiter>(lower, upper, script));
          }) {}

    RtSharedPtr<CommandStatus> NewStatus(TestRequesterCommand& cmd) {
        return MakeLimitMotionStatus(FeedbackWriter(&cmd, 0, 12));
    }
    // Passes a reader as the input source. While fresh is false it reports nothing new and the
    // inputs given at activation stay in force; once true, it hands over source in every cycle
    // that asks.
    HRESULT Activate(const RtSharedPtr<CommandStatus>& status, double lower = -10.0, double upper = 10.0) {
        return motion.ActivateLimitMotion(lower, upper, provider.maxima, status, inputs,
                                          [this](LimitMotionInputs& out) {
                                              if (!fresh) return false;
                                              out = source;
                                              return true;
                                          });
    }
    // Collects byte 8 of each feedback record, the detail flag, in the order in which the records
    // were pushed.
    static std::vector<uint8_t> Flags(const TestRequesterCommand& cmd) {
        std::vector<uint8_t> flags;
        for (const auto& record : cmd.feedback) flags.push_back(record[8]);
        return flags;
    }

    // The requester outlives the limit motion, which may still hold its status.
    TestRequesterCommand cmd{4110, 64, 1, 12};
    CapturingLogger logger;
    TestParameterProvider provider;
    LimiterScript script;
    LimitMotion motion;
    LimitMotionInputs inputs{1, {}, 50.0, 0.0};
    LimitMotionInputs source{1, {}, 50.0, 0.0};
    bool fresh = false;
    // Position 2.0 lies within the default bounds of -10 and 10, and the time is a real one, so a
    // cycle with this state passes the checks on entry.
    const LimiterState inside{1.0, 0.0, 2.0, 1000};
};

}  // namespace limit_motion_test_detail
}  // namespace

using limit_motion_test_detail::LimitMotionFixture;

TEST_F(LimitMotionFixture, ActivationIsTakenOverByTheNextCycle) {
    RtSharedPtr<CommandStatus> status = NewStatus(cmd);
    ASSERT_EQ(Activate(status), S_OK_);
    EXPECT_EQ(status->PrimaryState(), kCommandReady);
    EXPECT_TRUE(motion.Pending());
    EXPECT_FALSE(motion.Active());
    motion.LimitMotionCycle(inside);
    EXPECT_TRUE(motion.Active());
    EXPECT_FALSE(motion.Pending());
    EXPECT_EQ(script.engageCalls, 1);
    // Being taken over does not finish the command. It stays ready for as long as the limit motion
    // is active.
    EXPECT_EQ(status->PrimaryState(), kCommandReady);
    EXPECT_EQ(motion.PreviousState().position, 2.0);
    EXPECT_EQ(motion.Limiter()->stateTime, 1000);
    motion.DeactivateLimitMotion();
    EXPECT_FALSE(motion.Active());
    EXPECT_EQ(status->PrimaryState(), kCommandDone);
    EXPECT_EQ(status->PrimaryErrorId(), 0);
}

TEST_F(LimitMotionFixture, EachFailureEndsWithItsCode) {
    // One way to fail: what the limiter answers, the state the cycle sees, and the code the
    // command must end with.
    struct Case {
        LimiterEngageResult engage;
        bool takeOver;
        LimiterState state;
        HRESULT code;
    };
    // Each row spoils one thing and leaves the rest good, so the code can be traced to its cause.
    // With the default bounds, 10.1 and -10.1 both fall just outside.
    const Case cases[] = {
        {{false, kLimiterStateInvalid}, true, {1.0, 0.0, 2.0, 1000}, kHrLimitMotionStateInvalid},
        {{false, kLimiterOutsideWindow}, true, {1.0, 0.0, 2.0, 1000}, kHrLimitMotionOutsideWindow},
        {{false, kLimiterNotAccepted}, true, {1.0, 0.0, 2.0, 1000}, kHrLimitMotionNotTaken},
        {{true, 0}, true, {NAN, 0.0, 2.0, 1000}, kHrLimitMotionStateInvalid},
        {{true, 0}, true, {1.0, 0.0, 2.0, kLimitMotionNoTime}, kHrLimitMotionStateInvalid},
        {{true, 0}, true, {1.0, 0.0, 10.1, 1000}, kHrLimitMotionOutsideWindow},
        {{true, 0}, true, {1.0, 0.0, -10.1, 1000}, kHrLimitMotionOutsideWindow},
        {{true, 0}, false, {1.0, 0.0, 2.0, 1000}, kHrLimitMotionNotTaken},
    };
    for (const Case& k : cases) {
        script.engage = k.engage;
        script.takeOver = k.takeOver;
        TestRequesterCommand c{4110, 64, 1, 12};
        RtSharedPtr<CommandStatus> status = NewStatus(c);
        // Succeeds in every round only because the failure before it left neither a pending nor an
        // active motion; otherwise this would be refused as busy.
        ASSERT_EQ(Activate(status), S_OK_);
        motion.LimitMotionCycle(k.state);
        EXPECT_FALSE(motion.Active());
        EXPECT_EQ(status->PrimaryState(), kCommandDone);
        EXPECT_EQ(status->PrimaryErrorId(), k.code);
        EXPECT_EQ(motion.Limiter(), nullptr);
    }
}

TEST_F(LimitMotionFixture, VelocityInputs) {
    RtSharedPtr<CommandStatus> status = NewStatus(cmd);
    ASSERT_EQ(Activate(status), S_OK_);
    motion.LimitMotionCycle(inside);
    fresh = true;
    source.velocity = 25.0;
    motion.LimitMotionCycle(inside);
    EXPECT_EQ(motion.Limiter()->velocityLimit, 25.0);
    for (const double v : {kMaximumMarker, kPlcMaximum}) {
        // Sets a plain limit first. Without it the second marker would find the maximum already in
        // place from the first, and the check would pass even if that marker did nothing.
        source.velocity = 1.0;
        motion.LimitMotionCycle(inside);
        source.velocity = v;
        motion.LimitMotionCycle(inside);
        EXPECT_EQ(motion.Limiter()->velocityLimit, provider.maxima.velocity);
    }
    EXPECT_TRUE(logger.entries.empty());
    // A bad velocity is reported in the log and in the status, but it does not stop the motion.
    source.velocity = NAN;
    motion.LimitMotionCycle(inside);
    ASSERT_EQ(logger.entries.size(), 1u);
    EXPECT_EQ(logger.entries[0].type, kLogTypeWarning);
    EXPECT_NE(logger.entries[0].text.find("MC_LimitMotion: Invalid 'Velocity' (expected_min: >0.0"),
              std::string::npos);
    EXPECT_NE(logger.entries[0].text.find("error ID: 0x98118146)"), std::string::npos);
    EXPECT_EQ(status->PrimaryErrorId(), kHrLimitMotionVelocity);
    EXPECT_TRUE(motion.Active());
    EXPECT_EQ(motion.Limiter()->velocityLimit, provider.maxima.velocity);  // the old limit stays
    // The same value again is no new input; 0 is.
    motion.LimitMotionCycle(inside);
    // NaN is unequal even to itself, so a plain comparison with the last input would see a change
    // here and log the warning again in every cycle.
    EXPECT_EQ(logger.entries.size(), 1u);
    source.velocity = 0.0;
    motion.LimitMotionCycle(inside);
    EXPECT_EQ(logger.entries.size(), 2u);
    // Disabled through the source.
    source.velocity = 5.0;
    source.enable = 0;
    motion.LimitMotionCycle(inside);
    EXPECT_FALSE(motion.Active());
}

TEST_F(LimitMotionFixture, DisableThroughTheSourceEndsDone) {
    RtSharedPtr<CommandStatus> status = NewStatus(cmd);
    ASSERT_EQ(Activate(status), S_OK_);
    motion.LimitMotionCycle(inside);
    fresh = true;
    source.enable = 0;
    motion.LimitMotionCycle(inside);
    EXPECT_FALSE(motion.Active());
    EXPECT_EQ(status->PrimaryState(), kCommandDone);
    EXPECT_EQ(status->PrimaryErrorId(), 0);
}

TEST_F(LimitMotionFixture, DetailFlagPushedOncePerChange) {
    RtSharedPtr<CommandStatus> status = NewStatus(cmd);
    ASSERT_EQ(Activate(status), S_OK_);
    motion.LimitMotionCycle(inside);
    // Moves the last state seen inside the window to 2.5, so that the engage below can be told
    // from one planned from 2.0 or 3.0.
    motion.LimitMotionCycle({1.0, 0.0, 2.5, 2000});
    const size_t before = cmd.feedback.size();
    script.mustEngage = 3;
    for (int i = 0; i < 5; ++i) motion.LimitMotionCycle({1.0, 0.0, 3.0, 3000 + i});
    EXPECT_EQ(motion.Engaged(), 3);
    // Engaged from the last state seen inside the window, with the code.
    EXPECT_EQ(script.engageCalls, 2);
    EXPECT_EQ(script.lastEngageCode, 3);
    EXPECT_EQ(script.lastEngageState.position, 2.5);
    ASSERT_EQ(cmd.feedback.size(), before + 1);
    EXPECT_EQ(cmd.feedback.back()[8], 1);
    motion.ResetLimitMotion();
    // The second reset finds the flag cleared and must push no further record.
    motion.ResetLimitMotion();
    ASSERT_EQ(cmd.feedback.size(), before + 2);
    EXPECT_EQ(cmd.feedback.back()[8], 0);
    EXPECT_TRUE(std::isnan(motion.PreviousState().position));
    motion.LimitMotionCycle({1.0, 0.0, 3.0, 4000});  // engaged again: no previous state to plan from
    // The flag rises again although the limiter was not asked, because the reset had wiped the
    // previous state to NaN.
    EXPECT_EQ(script.engageCalls, 2);
    EXPECT_EQ(Flags(cmd).back(), 1);
    motion.DeactivateLimitMotion();
    EXPECT_EQ(Flags(cmd).back(), 0);
    EXPECT_EQ(status->PrimaryState(), kCommandDone);
}

TEST_F(LimitMotionFixture, IgnoreBoundsAreOpenSides) {
    RtSharedPtr<CommandStatus> status = NewStatus(cmd);
    ASSERT_EQ(motion.ActivateLimitMotion(kPlcIgnore, -kPlcIgnore, provider.maxima, status, inputs, nullptr), S_OK_);
    // A position of 1e200 would be refused by any ordinary upper bound, so the takeover itself
    // shows that the side is open.
    motion.LimitMotionCycle({1.0, 0.0, 1e200, 1000});
    ASSERT_TRUE(motion.Active());
    EXPECT_EQ(motion.Limiter()->lower, -INFINITY);
    EXPECT_EQ(motion.Limiter()->upper, INFINITY);
    motion.DeactivateLimitMotion();
    ASSERT_EQ(motion.ActivateLimitMotion(NAN, kIgnoreMarker, provider.maxima, status, inputs, nullptr), S_OK_);
    motion.DeactivateLimitMotion();  // installs the pending one and ends it
    EXPECT_FALSE(motion.Pending());
    // One limiter for each activation, the second made by the deactivation, as no cycle came
    // between.
    EXPECT_EQ(script.made, 2);
}

TEST_F(LimitMotionFixture, SecondActivationsAreRefused) {
    RtSharedPtr<CommandStatus> first = NewStatus(cmd);
    TestRequesterCommand c2{4110, 64, 1, 12}, c3{4110, 64, 1, 12};
    RtSharedPtr<CommandStatus> second = NewStatus(c2);
    RtSharedPtr<CommandStatus> third = NewStatus(c3);
    ASSERT_EQ(Activate(first), S_OK_);
    EXPECT_EQ(Activate(second), kHrLimitMotionBusy);  // while pending: at once
    // A refusal is told twice, by the return value and in the refused command's own status.
    EXPECT_EQ(second->PrimaryErrorId(), kHrLimitMotionBusy);
    motion.LimitMotionCycle(inside);
    // Accepted for now, as the pending slot is free; that another motion is active is found only
    // when the cycle takes this one up.
    ASSERT_EQ(Activate(third), S_OK_);  // while active: at the next cycle
    EXPECT_EQ(third->PrimaryState(), kCommandReady);
    motion.LimitMotionCycle(inside);
    EXPECT_EQ(third->PrimaryState(), kCommandDone);
    EXPECT_EQ(third->PrimaryErrorId(), kHrLimitMotionBusy);
    EXPECT_EQ(first->PrimaryState(), kCommandReady);
    EXPECT_TRUE(motion.Active());
}

// Repeats a race for the one pending slot. No cycle runs until both threads have joined, so the
// later activation must find the slot taken.
TEST_F(LimitMotionFixture, ActivationsFromTwoThreadsNeitherLostNorDoubled) {
    for (int round = 0; round < 200; ++round) {
        TestRequesterCommand ca{4110, 64, 1, 12}, cb{4110, 64, 1, 12};
        RtSharedPtr<CommandStatus> a = NewStatus(ca);
        RtSharedPtr<CommandStatus> b = NewStatus(cb);
        std::atomic<int> go{0};
        // Starts at a value other than S_OK_, so a thread that stored nothing could not pass for
        // the winner.
        HRESULT ra = 1, rb = 1;
        std::thread ta([&] {
            // Both threads spin on the flag so that their activations start as close together as
            // possible.
            while (go.load() == 0) {
            }
            ra = Activate(a);
        });
        std::thread tb([&] {
            while (go.load() == 0) {
            }
            rb = Activate(b);
        });
        go.store(1);
        ta.join();
        tb.join();
        // Exactly one may win: two successes would mean a doubled activation, none a lost one.
        ASSERT_TRUE((ra == S_OK_) != (rb == S_OK_)) << round;
        motion.LimitMotionCycle(inside);
        ASSERT_TRUE(motion.Active());
        motion.DeactivateLimitMotion();
        const RtSharedPtr<CommandStatus>& won = ra == S_OK_ ? a : b;
        const RtSharedPtr<CommandStatus>& lost = ra == S_OK_ ? b : a;
        EXPECT_EQ(won->PrimaryState(), kCommandDone);
        EXPECT_EQ(won->PrimaryErrorId(), 0);
        EXPECT_EQ(lost->PrimaryState(), kCommandDone);
        // The loser must also end with the busy code in its status, not just in the return value.
        EXPECT_EQ(lost->PrimaryErrorId(), kHrLimitMotionBusy);
    }
}
