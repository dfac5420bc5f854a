// The status snapshot buffer, the state code groups read and the target
// window monitor.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "collision/axis/fake_providers.h"
#include "legacy/axis/axis_event_state_machine.h"
#include "legacy/axis/axis_status.h"
#include "legacy/modes/mode_records.h"
#include "legacy/modes/monitor_token.h"

namespace {

// Derives all five fields from one number, with the second pair negated. A snapshot mixed from two
// publications, or with its pairs swapped, then contradicts itself.
AxisStatusSnapshot Numbered(int32_t n) {
    AxisStatusSnapshot s{};
    s.firstPosition = n;
    s.firstSpaceId = n;
    s.secondPosition = -n;
    s.secondSpaceId = -n;
    s.result = n;
    return s;
}

TEST(AxisStatusSnapshot, NewestWinsAndNoValuesBeforeTheFirst) {
    StatusSnapshotBuffer buffer;
    const AxisStatusSnapshot none = buffer.Read();
    // Before the first publication a reader gets marked values instead of zeros, since position 0
    // in space 0 would look like a real axis position.
    EXPECT_EQ(none.firstPosition, 1e301);
    EXPECT_EQ(none.firstSpaceId, -1);
    EXPECT_EQ(none.secondPosition, 1e301);
    EXPECT_EQ(none.secondSpaceId, -1);
    EXPECT_EQ(none.result, kHrAxisInNoGroup);
    // Every interleaving of reads and writes over a few steps: a read sees
    // the newest publication.
    for (int n = 1; n < 40; ++n) {
        // One publication when n is a multiple of 3, otherwise two before the next read: n = 4
        // publishes 4 and then 400, and the read must give 400, skipping 4. Odd n reads twice, so
        // a read with nothing new must repeat the last snapshot. Varying both counts moves the
        // buffer through different internal positions.
        buffer.Publish(Numbered(n));
        if (n % 3 != 0) buffer.Publish(Numbered(n * 100));
        const int expect = n % 3 != 0 ? n * 100 : n;
        EXPECT_EQ(buffer.Read().result, expect) << n;
        if (n % 2) {
            EXPECT_EQ(buffer.Read().result, expect) << n;
        }
    }
}

// One thread publishes while another reads without any lock of the test's own, so consistency has
// to come from the buffer itself.
TEST(AxisStatusSnapshot, AReaderNeverSeesATornSnapshot) {
    StatusSnapshotBuffer buffer;
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        int last = 0;
        while (!stop.load()) {
            const AxisStatusSnapshot s = buffer.Read();
            // The reader may run before the first publication. The initial values do not follow
            // the pattern of Numbered and would be counted as torn.
            if (s.result == kHrAxisInNoGroup) continue;
            const int n = s.result;
            // Besides mixed fields, a step back to an older snapshot counts as an error. Equal
            // numbers are fine, because the reader can be faster than the writer.
            if (s.firstPosition != n || s.firstSpaceId != n || s.secondPosition != -n || s.secondSpaceId != -n ||
                n < last)
                ++torn;
            last = n;
        }
    });
    for (int n = 1; n <= 200000; ++n) buffer.Publish(Numbered(n));
    // The join comes before the last Read, so the buffer has one reader at a time and torn is
    // final when it is checked.
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(buffer.Read().result, 200000);
}

TEST(AxisStateCode, ByLifeStateAndModeKind) {
    struct Row {
        int32_t life;
        // Matters in the disabled rows, where it turns code 1 into 0xFFFF. In the error row it is
        // set too, yet the code stays 4.
        bool joinedWithoutRegain;
        uint32_t kind;
        uint16_t code;
    };
    // The mode kind decides the code in operation, where kinds 8 and 99 give 0. In error and
    // reset-pending the life state wins: kModeDiscrete gives 4 and 10 there instead of 6. An
    // unknown life state gives 0.
    const Row rows[] = {
        {kAxisDisabled, false, kModeStandstill, 1},
        {kAxisDisabled, true, kModeStandstill, 0xFFFF},
        {kAxisInOperation, false, kModeDiscrete, 6},
        {kAxisInOperation, false, kModeSynchronised, 8},
        {kAxisInOperation, false, kModeContinuous, 7},
        {kAxisInOperation, false, kModeContinuous2, 7},
        {kAxisInOperation, false, kModeStopping, 5},
        {kAxisInOperation, false, kModeStopping2, 5},
        {kAxisInOperation, false, kModeStandstill, 2},
        {kAxisInOperation, false, kModeOther, 3},
        {kAxisInOperation, false, 8, 0},
        {kAxisInOperation, true, 99, 0},
        {kAxisError, true, kModeDiscrete, 4},
        {kAxisResetPending, false, kModeDiscrete, 10},
        {7, false, kModeDiscrete, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(LegacyAxisStateCode(r.life, r.joinedWithoutRegain, r.kind), r.code) << r.life << " " << r.kind;
}

// Step and Arm take nanoseconds, while filterTime and arrivalTime are in seconds: 0.01 is 10 *
// kMs.
constexpr int64_t kMs = 1000000;

TEST(TargetWindowMonitor, SettlesAfterTheFilterTimeAndRaisesOncePerArming) {
    int raised = 0;
    TargetWindowMonitor m;
    m.windowEnabled = 1;
    m.arrivalEnabled = 1;
    m.window = -0.5;  // the magnitude counts
    m.filterTime = 0.01;
    m.arrivalTime = 0.1;
    m.raiseError = RtCallable<void()>([&] { ++raised; });
    m.completion = MakeMonitorToken();

    // No target yet: never in the window.
    m.Step(0, 0.0);
    // A fresh monitor's target is NaN, and a distance to NaN compares false against any window
    // width.
    EXPECT_EQ(m.inWindow, 0);
    m.target = 10.0;
    // Starts the arrival time: armed at 0 with 0.1 s, the deadline lies at 100 ms.
    m.Arm(0);
    m.Step(1 * kMs, 10.4);  // enters
    EXPECT_EQ(m.inWindow, 1);
    EXPECT_EQ(m.inTarget, 0);
    // 10.5 is exactly 0.5 from the target, so the edge belongs to the window. Entry was at 1 ms,
    // and 4 of the 10 ms have passed.
    m.Step(5 * kMs, 10.5);  // on the edge, inside; filter not over
    EXPECT_EQ(m.inTarget, 0);
    // 11 ms is exactly 10 ms after entry, which is enough. The position has moved to the opposite
    // edge without leaving the window, so the filter kept running.
    m.Step(11 * kMs, 9.5);
    EXPECT_EQ(m.inTarget, 1);
    EXPECT_EQ(m.completion->reached, 1);
    m.Step(12 * kMs, 10.6);  // leaves: no longer in target, the filter restarts
    EXPECT_EQ(m.inTarget, 0);
    EXPECT_EQ(m.inWindow, 0);
    EXPECT_EQ(raised, 0);  // before the deadline
    // The deadline itself already counts as missed when the axis is outside the window.
    m.Step(100 * kMs, 11.0);
    EXPECT_EQ(raised, 1);
    m.Step(150 * kMs, 11.0);
    EXPECT_EQ(raised, 1);  // once per arming
    m.Arm(150 * kMs);
    // 150 + 100 ms is the new deadline. Being inside the window is enough here, even though the
    // filter has only just restarted and the target is not yet reported as reached.
    m.Step(250 * kMs, 10.0);  // in the window at the deadline: no error
    EXPECT_EQ(raised, 1);
    // Standing in the window at the deadline did not end the supervision: leaving it 10 ms later,
    // in the same arming, raises the error.
    m.Step(260 * kMs, 12.0);
    EXPECT_EQ(raised, 2);

    // Re-armed without a target (a halt took over): standing anywhere past
    // the deadline is no missed arrival.
    m.target = kInvalidMarker;
    m.Arm(300 * kMs);
    m.Step(450 * kMs, 12.0);
    EXPECT_EQ(raised, 2);
    // The error raised at 260 ms had set this flag; arming again cleared it.
    EXPECT_EQ(m.errorRaised, 0);

    m.windowEnabled = 0;
    m.Step(500 * kMs, 10.0);
    EXPECT_EQ(m.inTarget, 0);
    EXPECT_TRUE(std::isnan(TargetWindowMonitor{}.target));
}

TEST(AxisHistoryRest, AtRestAndStandstill) {
    StateHistory32 h;
    // With no entry nothing contradicts rest, but standstill needs a valid entry to prove it, so
    // an empty history gives opposite answers.
    EXPECT_TRUE(IsHistoryAtRest(h));
    EXPECT_FALSE(IsHistoryStandstill(h));
    struct Row {
        TimedAxisState newest;
        bool atRest, standstill;
    };
    const double nan = std::nan("");
    // Neither test implies the other. Rest wants velocity and acceleration exactly zero and
    // ignores the remaining fields. Standstill tolerates small values, here 1e-9 and 1e-6 but not
    // 2e-6, and also wants a valid position, space and time. So a tiny velocity is standstill
    // without rest, and a NaN position is rest without standstill.
    const Row rows[] = {
        {{0.0, 0.0, 1.0, 0, 5}, true, true},
        {{1e-9, 0.0, 1.0, 0, 5}, false, true},
        {{0.0, -1e-6, 1.0, 0, 5}, false, true},
        {{0.0, 2e-6, 1.0, 0, 5}, false, false},
        {{0.0, 0.0, nan, 0, 5}, true, false},
        {{0.0, 0.0, 1.0, kNoSpace, 5}, true, false},
        {{0.0, 0.0, 1.0, 0, kNoTimeNs}, true, false},
    };
    // Only the newest entry counts.
    ASSERT_TRUE(h.Push({5.0, 0.0, 1.0, 0, 1}));
    ASSERT_TRUE(h.Push({0.0, 0.0, 2.0, 0, 2}));
    EXPECT_TRUE(IsHistoryAtRest(h));
    EXPECT_TRUE(IsHistoryStandstill(h));
    for (const Row& r : rows) {
        // A new history per row, since the rows share time 5 and one carries no time at all; the
        // entry is then certainly the newest.
        StateHistory32 one;
        ASSERT_TRUE(one.Push(r.newest));
        EXPECT_EQ(IsHistoryAtRest(one), r.atRest) << r.newest.velocity << " " << r.newest.acceleration;
        EXPECT_EQ(IsHistoryStandstill(one), r.standstill) << r.newest.position << " " << r.newest.spaceId;
    }
}

TEST(AxisStatusSnapshot, ComposedFromTheNewestEntry) {
    StateHistory32 h;
    EXPECT_EQ(ComposeStatusSnapshot(false, h, nullptr).result, kHrAxisInNoGroup);
    const AxisStatusSnapshot empty = ComposeStatusSnapshot(true, h, nullptr);
    // In a group but without history the code differs from the no-group one, while the position is
    // still the no-value marker and not zero.
    EXPECT_EQ(empty.result, kHrAxisNoHistory);
    EXPECT_EQ(empty.firstPosition, kSnapshotNoPosition);
    ASSERT_TRUE(h.Push({0.0, 0.0, 1.0, 0, 1}));
    ASSERT_TRUE(h.Push({1.0, 0.0, 7.25, 0, 2}));
    // Not in a group: the no-values, whatever the history holds.
    const AxisStatusSnapshot none = ComposeStatusSnapshot(false, h, nullptr);
    EXPECT_EQ(none.firstSpaceId, -1);
    EXPECT_EQ(none.secondPosition, kSnapshotNoPosition);

    // Without a modulo provider there is no second space to convert to, so the newest entry's
    // position and space fill both pairs.
    const AxisStatusSnapshot plain = ComposeStatusSnapshot(true, h, nullptr);
    EXPECT_EQ(plain.result, 0);
    EXPECT_EQ(plain.firstPosition, 7.25);
    EXPECT_EQ(plain.secondPosition, 7.25);
    EXPECT_EQ(plain.firstSpaceId, 0);
    EXPECT_EQ(plain.secondSpaceId, 0);

    // Own space 5 at 2p + 1 = 15.5, reduced by a period of 4 to 3.5; the
    // secondary space 9 at p + 100.
    axis_proxy_test::FakeModulo m(5, 2.0, 1.0, 9, -4.0);
    // The period is handed over as -4.0 and its magnitude is used: 15.5 - 3 * 4 = 3.5. The
    // secondary position, 7.25 + 100, is not reduced.
    AxisStatusSnapshot s = ComposeStatusSnapshot(true, h, &m);
    EXPECT_EQ(s.result, 0);
    EXPECT_DOUBLE_EQ(s.firstPosition, 3.5);
    EXPECT_EQ(s.firstSpaceId, 5);
    EXPECT_DOUBLE_EQ(s.secondPosition, 107.25);
    EXPECT_EQ(s.secondSpaceId, 9);
    m.period = 0.0;  // no period: unreduced
    EXPECT_DOUBLE_EQ(ComposeStatusSnapshot(true, h, &m).firstPosition, 15.5);
    m.secondary = false;
    s = ComposeStatusSnapshot(true, h, &m);
    // Losing the secondary space marks the second pair as absent; it does not fall back to the
    // plain position as it does without a provider.
    EXPECT_EQ(s.secondSpaceId, -1);
    m.failing = true;  // not ready
    s = ComposeStatusSnapshot(true, h, &m);
    // In this case the positions and the second space are zero, not the no-value markers, so a
    // reader has to look at result before using them.
    EXPECT_EQ(s.result, kHrSpaceNotBound);
    EXPECT_EQ(s.firstPosition, 0.0);
    EXPECT_EQ(s.secondPosition, 0.0);
    EXPECT_EQ(s.secondSpaceId, 0);
    // Another failure: its code, the secondary pair still given.
    m.failing = false;
    m.secondary = true;
    StateHistory32 other;
    // The entry lies in space 3, which the provider cannot convert, so the snapshot carries the
    // unknown-space code instead of the not-bound one.
    ASSERT_TRUE(other.Push({0.0, 0.0, 2.0, 3, 1}));
    s = ComposeStatusSnapshot(true, other, &m);
    EXPECT_EQ(s.result, kHrSpaceUnknown);
    EXPECT_EQ(s.secondSpaceId, -1);
}

}  // namespace
