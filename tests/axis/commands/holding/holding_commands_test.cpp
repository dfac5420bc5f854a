// The holding commands on the test axis: the dwell time, the reversing
// sequence and the stable-position wait through their requests, the Bode
// plot hold as its request class would queue it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "axis/commands/holding/reversing_sequence_command.h"
#include "axis/support/motion_requesters.h"
#include "ortelia/ortelia.h"

namespace {

constexpr DynamicLimits kLegA{10, 100, 100, 1000};
constexpr DynamicLimits kLegB{5, 50, 80, 500};

class HoldingCommands : public ::testing::Test, public MotionRequestWorld {
protected:
    HoldingCommands() { owner.provider.maxima = {100, 1000, 1000, 10000}; }
    // One cycle at `t`, its result kept.
    HRESULT At(int64_t t) { return owner.Cycle(t); }
    const AxisSetpoint& Out() const { return owner.outputs.back(); }
};

// The dwell completes in a cycle later than its start, not in the starting cycle itself: with a
// start at 0, the cycle at 0 activates it and the one at 1 ns ends it.
TEST_F(HoldingCommands, DwellZeroEndsInTheFirstCycleAfterItsStart) {
    TestRequesterCommand* dwell = Dwell(0.0);
    ASSERT_EQ(owner.Execute(dwell), S_OK_);
    // The axis's set-point time is 0: the start.
    ASSERT_EQ(At(0), S_OK_);
    EXPECT_EQ(LastState(dwell), kCommandActive);
    ASSERT_EQ(At(1), S_OK_);
    EXPECT_EQ(LastState(dwell), kCommandDone);
    EXPECT_EQ(LastError(dwell), 0);
}

TEST_F(HoldingCommands, DwellHoldsTheEndOfTheMoveBeforeIt) {
    ASSERT_EQ(owner.Execute(MoveAbsolute(2.0, kLegA)), S_OK_);
    TestRequesterCommand* dwell = Dwell(0.05);
    ASSERT_EQ(owner.Execute(dwell), S_OK_);
    int64_t t = 0;
    // `t` is advanced after the cycle, so when the loop ends it is one cycle past the one in which
    // the dwell was first seen active.
    while (LastState(dwell) != kCommandActive) {
        ASSERT_EQ(At(t), S_OK_);
        t += kMotionMs;
        ASSERT_LT(t, 5000 * kMotionMs);
    }
    // Started at the move's end instant, within the last cycle.
    const int64_t started = t - kMotionMs;
    int64_t doneAt = -1;
    for (; t < started + 100 * kMotionMs; t += kMotionMs) {
        ASSERT_EQ(At(t), S_OK_);
        if (doneAt < 0) {
            EXPECT_NEAR(Out().values[2], 2.0, 1e-9);
            EXPECT_EQ(Out().values[0], 0.0);
        }
        if (doneAt < 0 && LastState(dwell) == kCommandDone) doneAt = t;
    }
    // 50 ms after a start inside the cycle before `started`.
    EXPECT_GE(doneAt, started + 50 * kMotionMs);
    // Cycles are 1 ms apart and the true start may lie up to 1 ms before `started`, so the end can
    // only be pinned to a range of one cycle.
    EXPECT_LE(doneAt, started + 51 * kMotionMs);
}

// The reversing sequence's phases as the outputs show them.
struct ReversingTrace {
    std::vector<int32_t> phases;
    std::vector<AxisSetpoint> outputs;
};

// Entry i of both lists comes from the same cycle; the tests below rely on this when they look up
// an output by the index of a phase. A phase of -1 marks a cycle in which the active command is
// not a reversing sequence.
ReversingTrace RunReversing(TestAxisOwner& owner, int64_t until) {
    ReversingTrace trace;
    for (int64_t t = 0; t <= until; t += kMotionMs) {
        EXPECT_EQ(owner.Cycle(t), S_OK_) << t;
        const auto* r = dynamic_cast<const ReversingSequenceCommand*>(owner.executor.Active().Get());
        trace.phases.push_back(r ? r->Phase() : -1);
        trace.outputs.push_back(owner.outputs.back());
    }
    return trace;
}

TEST_F(HoldingCommands, ReversingReachesBothTargetsDwellsAndStaysContinuous) {
    TestRequesterCommand* rev = Reversing(3.0, kLegA, 0.1, -1.0, kLegB, 0.25);
    ASSERT_EQ(owner.Execute(rev), S_OK_);
    const ReversingTrace trace = RunReversing(owner, 6000 * kMotionMs);
    EXPECT_EQ(LastState(rev), kCommandActive);
    // Every turn is taken at rest, exactly at its target, for its dwell to the cycle.
    int turns = 0;
    for (size_t i = 1; i < trace.phases.size(); ++i) {
        const int32_t from = trace.phases[i - 1];
        const int32_t to = trace.phases[i];
        if (from == to) continue;
        // Phases 1 and 3 are the dwells at the first and the second target. Other phases are
        // skipped, since a move has no single position to compare with.
        if (to == 1 || to == 3) {
            const double target = to == 1 ? 3.0 : -1.0;
            EXPECT_NEAR(trace.outputs[i].values[2], target, 1e-9) << i;
            EXPECT_EQ(trace.outputs[i].values[0], 0.0);
            size_t j = i;
            while (j < trace.phases.size() && trace.phases[j] == to) {
                EXPECT_NEAR(trace.outputs[j].values[2], target, 1e-9);
                ++j;
            }
            // A dwell cut off by the end of the trace has no known length and is not counted. One
            // that runs from i = 500 to j = 600 measures 0.1 s, and one cycle of deviation is
            // allowed.
            if (j < trace.phases.size()) {
                const double dwell = double(j - i) * 1e-3;
                EXPECT_NEAR(dwell, to == 1 ? 0.1 : 0.25, 1.0001e-3) << i;
                ++turns;
            }
        }
    }
    EXPECT_GE(turns, 3);
    // Continuous within each leg's dynamics.
    for (size_t i = 1; i < trace.outputs.size(); ++i) {
        const AxisSetpoint& a = trace.outputs[i - 1];
        const AxisSetpoint& b = trace.outputs[i];
        // The bounds are the faster leg's limits over a 1 ms cycle: 10 * 0.001 = 0.01 for the
        // position and 100 * 0.001 = 0.1 for the velocity. A jump at a turn between the legs would
        // exceed them.
        EXPECT_LE(std::fabs(b.values[2] - a.values[2]), 10.0 * 1e-3 + 1e-9) << i;
        EXPECT_LE(std::fabs(b.values[0] - a.values[0]), 100.0 * 1e-3 + 1e-9) << i;
        EXPECT_LE(std::fabs(b.values[0]), 10.0 + 1e-9);
    }
}

TEST_F(HoldingCommands, ReversingBetweenEqualTargetsDwellsAlternately) {
    TestRequesterCommand* rev = Reversing(0.0, kLegA, 0.02, 0.0, kLegB, 0.05);
    ASSERT_EQ(owner.Execute(rev), S_OK_);
    const ReversingTrace trace = RunReversing(owner, 500 * kMotionMs);
    std::vector<int32_t> order;
    std::vector<size_t> lengths;
    for (size_t i = 0; i < trace.phases.size(); ++i) {
        EXPECT_EQ(trace.outputs[i].values[2], 0.0);
        EXPECT_TRUE(trace.phases[i] == 1 || trace.phases[i] == 3) << trace.phases[i];
        // A change of phase opens a new run, so `order` and `lengths` grow together and the count
        // below goes to the run just opened or continued.
        if (order.empty() || order.back() != trace.phases[i]) {
            order.push_back(trace.phases[i]);
            lengths.push_back(0);
        }
        ++lengths.back();
    }
    ASSERT_GE(order.size(), 5u);
    // The first and the last run are left out, because the first contains the start and the last
    // is cut by the end of the trace. Those between should last 20 or 50 cycles, give or take one.
    for (size_t k = 1; k + 1 < order.size(); ++k) {
        EXPECT_NE(order[k], order[k - 1]);
        EXPECT_NEAR(double(lengths[k]), order[k] == 1 ? 20.0 : 50.0, 1.0) << k;
    }
}

TEST_F(HoldingCommands, ReversingUnderOverrideZeroFailsAtItsNextMove) {
    ASSERT_EQ(owner.Execute(Reversing(1.0, kLegA, 0.05, 0.0, kLegB, 0.0)), S_OK_);
    ASSERT_EQ(At(0), S_OK_);
    ASSERT_EQ(At(kMotionMs), S_OK_);
    // The override acts on moves planned after it is set. The move to 1.0 is already under way and
    // completes, while the return to 0.0 cannot be planned at override 0, so the cycle that needs
    // it returns a negative code.
    owner.executor.Active()->SetOverride(0.0);
    // The move under way keeps its limits and arrives.
    HRESULT hr = S_OK_;
    int64_t t = 2 * kMotionMs;
    double reached = 0.0;
    for (; t < 5000 * kMotionMs && hr >= 0; t += kMotionMs) {
        hr = At(t);
        if (hr >= 0) reached = std::fmax(reached, Out().values[2]);
    }
    EXPECT_EQ(hr, kHrReversingNotPlanned);
    EXPECT_NEAR(reached, 1.0, 1e-9);
}

TEST_F(HoldingCommands, ReversingAllocatesNothingInItsCycles) {
    ASSERT_EQ(owner.Execute(Reversing(2.0, kLegA, 0.01, -2.0, kLegB, 0.01)), S_OK_);
    // The cycles append to these vectors. Room for more than the 3000 cycles is reserved before
    // counting, as a growing vector would otherwise count as an allocation made by the command.
    // The first cycle, which starts the command, is left out of the count too.
    owner.outputs.reserve(5000);
    owner.results.reserve(5000);
    ASSERT_EQ(At(0), S_OK_);
    const int64_t before = OrteliaGetMemStats().allocations;
    for (int64_t t = kMotionMs; t < 3000 * kMotionMs; t += kMotionMs) ASSERT_EQ(At(t), S_OK_);
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
}

TEST_F(HoldingCommands, WaitCompletesInsideTheWindowAndRestartsWhenLeft) {
    // Wait 0: the first cycle inside.
    owner.drive.offset = 0.5;
    TestRequesterCommand* zero = Wait(0.1, 0.0, kIgnoreMarker);
    ASSERT_EQ(owner.Execute(zero), S_OK_);
    for (int64_t t = 0; t < 5 * kMotionMs; t += kMotionMs) ASSERT_EQ(At(t), S_OK_);
    EXPECT_EQ(LastState(zero), kCommandActive);
    owner.drive.offset = 0.1;  // the edge counts as inside
    ASSERT_EQ(At(5 * kMotionMs), S_OK_);
    EXPECT_EQ(LastState(zero), kCommandDone);

    // Wait 0.1 s: out after 90 ms, the dwell counts again from the next entry.
    owner.drive.offset = 0.0;
    TestRequesterCommand* wait = Wait(0.1, 0.1, kIgnoreMarker);
    ASSERT_EQ(owner.Execute(wait), S_OK_);
    const int64_t t0 = 10 * kMotionMs;
    int64_t doneAt = -1;
    for (int64_t k = 0; k <= 300 && doneAt < 0; ++k) {
        // One cycle outside is enough to restart the wait: the window is left at k = 90 and
        // entered again at k = 91, and the 100 cycles of 0.1 s then end at k = 191.
        owner.drive.offset = k == 90 ? 0.2 : 0.0;
        ASSERT_EQ(At(t0 + k * kMotionMs), S_OK_);
        if (LastState(wait) == kCommandDone) doneAt = k;
    }
    EXPECT_EQ(doneAt, 191);
    // The in-window output went 1, 0, 1 on the requester's record.
    std::vector<uint32_t> flags;
    for (size_t i = 0; i < wait->feedback.size(); ++i) {
        const uint32_t f = wait->Field<uint32_t>(i, 8);
        // Equal neighbours are folded, so the list holds only the changes. The leading 0 comes
        // from feedback sent before the window was first entered.
        if (flags.empty() || flags.back() != f) flags.push_back(f);
    }
    EXPECT_EQ(flags, (std::vector<uint32_t>{0, 1, 0, 1}));
}

TEST_F(HoldingCommands, WaitTimesOutOnlyWithAFiniteTimeout) {
    owner.drive.offset = 1.0;
    TestRequesterCommand* ignoring = Wait(0.1, 0.1, kIgnoreMarker);
    ASSERT_EQ(owner.Execute(ignoring), S_OK_);
    // Steps of 10 ms cover 5 s in about 500 cycles, ten times the timeout that the second wait is
    // given below.
    for (int64_t t = 0; t <= 5000 * kMotionMs; t += 10 * kMotionMs) ASSERT_EQ(At(t), S_OK_);
    EXPECT_EQ(LastState(ignoring), kCommandActive);
    owner.executor.AbortAll(0);

    TestRequesterCommand* timed = Wait(0.1, 0.1, 0.5);
    ASSERT_EQ(owner.Execute(timed), S_OK_);
    HRESULT hr = S_OK_;
    int64_t t = 5001 * kMotionMs;
    // `t` is advanced once more after the failing cycle, which is why the checks below subtract
    // one cycle before comparing.
    for (; hr >= 0; t += kMotionMs) hr = At(t);
    EXPECT_EQ(hr, kHrWaitTimedOut);
    EXPECT_EQ(LastState(timed), kCommandDone);
    EXPECT_EQ(LastError(timed), int32_t(kHrWaitTimedOut));
    // Past 0.5 s after its start (the axis's set-point time when queued).
    EXPECT_GT(t - kMotionMs - 5000 * kMotionMs, 500 * kMotionMs);
    EXPECT_LE(t - kMotionMs - 5000 * kMotionMs, 502 * kMotionMs);
}

TEST_F(HoldingCommands, WaitAcceptsADwellShortByTheRelativeTolerance) {
    struct Case {
        int64_t dwellNs;
        bool done;
    };
    // WaitDuration 100 s: 5e-11 of the sum is about 1e-8 s.
    const Case cases[] = {{99999999995, true}, {99999999991, true}, {99999999980, false}, {100000000000, true}};
    // The sum is that of the dwell and the wait duration, close to 200 s, and 5e-11 of it is about
    // 10 ns. A dwell 9 ns short of 100 s is therefore accepted and one 20 ns short is not.
    for (const Case& c : cases) {
        TestAxisOwner axis;
        TestRequesterCommand* w = Keep(MakeRequester(174));
        Put(w, 0, 0.1, 100.0, kIgnoreMarker);
        ASSERT_EQ(axis.Execute(w), S_OK_);
        // This cycle enters the window and starts the dwell, so the dwell's length is exactly the
        // time between the two cycles.
        ASSERT_EQ(axis.Cycle(kMotionMs), S_OK_);
        ASSERT_EQ(axis.Cycle(kMotionMs + c.dwellNs), S_OK_);
        EXPECT_EQ(LastState(w) == kCommandDone, c.done) << c.dwellNs;
    }
}

TEST_F(HoldingCommands, WaitFollowsAModifiedSetpointAtRest) {
    TestRequesterCommand* wait = Wait(0.1, 1.0, kIgnoreMarker);
    ASSERT_EQ(owner.Execute(wait), S_OK_);
    ASSERT_EQ(At(0), S_OK_);
    AxisCommand& c = *owner.executor.Active();
    EXPECT_EQ(c.OnSetpointModified(AxisState5{0.0, 0.0, 5.0, kMotionMs, 0.0}), S_OK_);
    EXPECT_EQ(c.GetTargetPosition(), std::optional<double>(5.0));
    // A state with a velocity is refused, and the refused 6.0 leaves no trace: the next output is
    // still the 5.0 accepted before.
    EXPECT_EQ(c.OnSetpointModified(AxisState5{1.0, 0.0, 6.0, kMotionMs, 0.0}), kHrStandstillNotAtRest);
    ASSERT_EQ(At(kMotionMs), S_OK_);
    EXPECT_EQ(Out().values[2], 5.0);
}

class BodeHold : public HoldingCommands {
protected:
    // A hold queued Aborting with the trigger value the request carried.
    RtSharedPtr<CommandStatus> Queue(RtOptional<uint8_t> initial) {
        RtSharedPtr<CommandStatus> status = MakeLocalCommandStatus();
        StatusRef ref;
        ref.status = status;
        RtSharedPtr<AxisCommand> c = MakeShared<BodeHoldCommand>(
            std::move(ref), owner.drive, initial, BodeTriggerSource([this] { return owner.drive.ReadTrigger(); }));
        EXPECT_EQ(owner.executor.EnqueueCommand(c, kBufferAborting), S_OK_);
        return status;
    }
};

TEST_F(BodeHold, HoldsTheSetpointAndEndsOnANewNonZeroTrigger) {
    owner.executor.Pin(AxisSetpoint::Motion(0.0, 0.0, 7.25, 0, 0.0));
    owner.executor.Standstill().SetHoldPosition(7.25);
    RtOptional<uint8_t> initial;
    initial.Emplace(uint8_t(3));
    RtSharedPtr<CommandStatus> status = Queue(initial);
    ASSERT_EQ(At(kMotionMs), S_OK_);
    EXPECT_EQ(owner.executor.StateCode(), kKindCalibration);
    EXPECT_EQ(status->PrimaryState(), kCommandActive);
    // Other commands are kept out.
    EXPECT_EQ(owner.Execute(MoveAbsolute(1.0, kLegA)), kHrCommandNotAllowed);
    struct Step {
        bool written;
        uint8_t value;
        bool done;
    };
    // The value it had, no value, a change to 0, then a new value.
    const Step steps[] = {{true, 3, false}, {false, 0, false}, {true, 0, false}, {false, 0, false}, {true, 9, true}};
    int64_t t = 2 * kMotionMs;
    // Ending takes a value that is non-zero and also differs from the initial one. Here 3 fails
    // the second condition, 0 fails the first, and 9 meets both.
    for (const Step& s : steps) {
        if (s.written) owner.drive.trigger.Emplace(s.value);
        ASSERT_EQ(At(t), S_OK_);
        EXPECT_EQ(Out().values[2], 7.25);
        EXPECT_EQ(Out().values[0], 0.0);
        EXPECT_EQ(status->PrimaryState() == kCommandDone, s.done) << int(s.value);
        t += kMotionMs;
    }
    // The hold was completed by the cycle before; this further one shows the executor back at
    // standstill.
    ASSERT_EQ(At(t), S_OK_);
    EXPECT_EQ(owner.executor.StateCode(), kKindStandstill);
}

TEST_F(BodeHold, WithoutAnInitialValueAnyNonZeroValueEndsItAndModificationsAreRefused) {
    RtSharedPtr<CommandStatus> status = Queue(RtOptional<uint8_t>());
    ASSERT_EQ(At(kMotionMs), S_OK_);
    EXPECT_EQ(owner.executor.Active()->OnSetpointModified(AxisState5{}), kHrHoldNotModifiable);
    EXPECT_TRUE(HasBits(owner.executor.Active()->GetDynamicLimits().velocity, kMaximumBits));
    // With no initial value there is nothing to compare with, so 1 ends the hold in the cycle that
    // reads it.
    owner.drive.trigger.Emplace(uint8_t(1));
    ASSERT_EQ(At(2 * kMotionMs), S_OK_);
    EXPECT_EQ(status->PrimaryState(), kCommandDone);
    EXPECT_EQ(status->PrimaryErrorId(), 0);
}

}  // namespace
