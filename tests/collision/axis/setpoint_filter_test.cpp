/*
 * Feeds single setpoints through FilterMemberSetpoint and checks both the returned state and what
 * the filter leaves in the entry status. A test first writes a correction, free limits or a space
 * graph into that status, then filters with a chosen direction, state code and gap calculator. The
 * status lives through the whole test, so corrections and limits stay in force for later calls
 * until they are overwritten. DirectionOf is also checked on its own against a table.
 */
#include "collision/axis/setpoint_filter.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

// The two gap modes the filter tells apart: a Standard1D member can be clamped to its free limits,
// a Fast1D member only receives its correction.
const CaGapCalculator kStandard{gap_calculators::Standard1D()};
const CaGapCalculator kFast{gap_calculators::Fast1D()};

// Each test gets a fresh status and a reference standing at 10.0 in space 0, which is the position
// that setpoint directions are measured from.
struct FilterFixture : ::testing::Test {
    FilterFixture() : status(CreateEntryStatus()) {}
    // Free limits [lower, upper] engaged with the member at `at` (space 0).
    void Limits(double lower, double upper, double at) {
        status->freeLimitsSlot->limits = {lower, upper, at, 0, 0};
        status->freeLimitsSlot->engaged = 1;
    }
    void Correction(double c, uint32_t space = 0) {
        status->correction = c;
        status->correctionSpaceId = space;
    }
    // State code 2 guards both directions and 3 forward only. The default is 2, so a test has to
    // ask for forward-only guarding.
    TaggedState Filter(const TaggedState& s, int32_t direction, int32_t stateCode = 2,
                       const CaGapCalculator& calc = kStandard) {
        return FilterMemberSetpoint(*status, reference, s, calc, stateCode, direction);
    }
    RtSharedPtr<CaEntryStatus> status;
    TaggedState reference{0.0, 0.0, 10.0, 0};
};

TEST_F(FilterFixture, TheCorrectionMovesOnlyAMovingMember) {
    Correction(0.5);
    const TaggedState s{0.2, 0.1, 10.1, 0};
    const TaggedState still = Filter(s, kCaDirectionNone);
    EXPECT_EQ(still.position, 10.1);
    EXPECT_EQ(status->limited, 0);
    EXPECT_EQ(status->directionCode, 0);
    // Only the position takes the correction, 10.1 + 0.5 = 10.6, while the velocity stays 0.2. The
    // status still records the uncorrected 10.1.
    const TaggedState moved = Filter(s, kCaDirectionForward);
    EXPECT_DOUBLE_EQ(moved.position, 10.6);
    EXPECT_EQ(moved.velocity, 0.2);
    EXPECT_EQ(status->limited, 1);
    // The filter keeps the commanded state for the domain passes.
    EXPECT_EQ(status->position, 10.1);
    EXPECT_EQ(status->velocity, 0.2);
    EXPECT_EQ(status->positionSpaceId, 0u);
    // A correction in a space nothing converts from: the member stands.
    Correction(0.5, 9);
    const TaggedState stands = Filter(s, kCaDirectionForward);
    EXPECT_EQ(stands.position, 10.1);
    EXPECT_EQ(stands.velocity, 0.0);
    EXPECT_EQ(stands.acceleration, 0.0);
}

TEST_F(FilterFixture, AMemberOnItsUpperLimitIsHeldWhenCommandedForward) {
    // The member stands exactly on its upper limit in all four cases, so the outcome depends on
    // the commanded position and direction alone.
    Limits(0.0, 10.0, 10.0);
    struct Case {
        double position;
        int32_t direction;
        double expected;
        bool held;
    };
    const Case cases[] = {
        {10.2, kCaDirectionForward, 10.0, true},   // past the limit: back on it
        {9.9, kCaDirectionForward, 9.9, true},     // below it: stands there
        {9.9, kCaDirectionBackward, 9.9, false},   // leaving the limit
        {10.2, kCaDirectionNone, 10.0, true},      // not moving: both limits apply
    };
    for (const Case& c : cases) {
        const TaggedState t = Filter({0.3, 0.2, c.position, 0}, c.direction);
        EXPECT_EQ(t.position, c.expected) << c.position << " " << c.direction;
        EXPECT_EQ(t.velocity, c.held ? 0.0 : 0.3) << c.position << " " << c.direction;
        EXPECT_EQ(t.acceleration, c.held ? 0.0 : 0.2);
        EXPECT_EQ(status->limited, c.held ? 1 : 0);
    }
    // Within 1e-7 of the limit counts as on it; at the lower limit mirrored.
    Limits(0.0, 10.0, 10.0 - 5e-8);
    EXPECT_EQ(Filter({0.3, 0.0, 10.2, 0}, kCaDirectionForward).velocity, 0.0);
    Limits(0.0, 10.0, 0.0);
    const TaggedState low = Filter({-0.3, 0.0, -0.2, 0}, kCaDirectionBackward);
    EXPECT_EQ(low.position, 0.0);
    EXPECT_EQ(low.velocity, 0.0);
}

TEST_F(FilterFixture, LimitsThatCannotBeMetLeaveTheGuardToProtect) {
    // A bound in a space the converter cannot reach: not clamped.
    Limits(0.0, 10.0, 10.0);
    // The limits carry a space that cannot be converted, so the setpoint passes with its velocity
    // of 0.3 and limited stays 0.
    status->freeLimitsSlot->limits.spaceId = 9;
    const TaggedState s{0.3, 0.0, 10.2, 0};
    EXPECT_EQ(Filter(s, kCaDirectionForward).velocity, 0.3);
    EXPECT_EQ(status->limited, 0);
    // Disengaged limits never clamp.
    Limits(0.0, 10.0, 10.0);
    status->freeLimitsSlot->engaged = 0;
    EXPECT_EQ(Filter(s, kCaDirectionForward).position, 10.2);
    // An unbounded limit holds without moving the setpoint.
    Limits(-DBL_MAX, DBL_MAX, DBL_MAX);
    const TaggedState far = Filter(s, kCaDirectionForward);
    EXPECT_EQ(far.position, 10.2);
    EXPECT_EQ(far.velocity, 0.0);
}

TEST_F(FilterFixture, ALimitWithoutPositionHoldsInTheGuardedDirection) {
    // NaN stands for an upper limit whose position is unknown. The member at 5.0 is well away from
    // the lower limit, so the stop in the forward direction comes from the NaN alone.
    Limits(0.0, std::nan(""), 5.0);
    const TaggedState up = Filter({0.3, 0.1, 5.2, 0}, kCaDirectionForward);
    EXPECT_EQ(up.position, 5.2);
    EXPECT_EQ(up.velocity, 0.0);
    EXPECT_EQ(up.acceleration, 0.0);
    EXPECT_EQ(status->limited, 1);
    // The other way it is free.
    EXPECT_EQ(Filter({-0.3, 0.0, 4.8, 0}, kCaDirectionBackward).velocity, -0.3);
    // The mirrored case: now the lower limit has no position and backward motion is stopped.
    Limits(std::nan(""), 10.0, 5.0);
    EXPECT_EQ(Filter({-0.3, 0.0, 4.8, 0}, kCaDirectionBackward).velocity, 0.0);
}

TEST_F(FilterFixture, AFast1DMemberOnlyGetsItsCorrectionWithinItsLimits) {
    Correction(0.5);
    // The member stands at 10.5, outside 0 to 10, so the correction is withheld and the setpoint
    // passes unchanged.
    Limits(0.0, 10.0, 10.5);  // beyond upper
    const TaggedState s{0.3, 0.0, 10.6, 0};
    const TaggedState beyond = Filter(s, kCaDirectionForward, 2, kFast);
    EXPECT_EQ(beyond.position, 10.6);
    EXPECT_EQ(beyond.velocity, 0.3);
    EXPECT_EQ(status->limited, 0);
    // From 9.0 the correction applies: 10.6 + 0.5 = 11.1. That lies past the upper limit of 10 and
    // is still returned with its full velocity.
    Limits(0.0, 10.0, 9.0);  // within: corrected, never clamped
    const TaggedState within = Filter({0.3, 0.0, 10.6, 0}, kCaDirectionForward, 2, kFast);
    EXPECT_DOUBLE_EQ(within.position, 11.1);
    EXPECT_EQ(within.velocity, 0.3);
}

TEST_F(FilterFixture, ForwardOnlyGuardingKeepsABackwardSetpointCorrectedForward) {
    Correction(0.5);
    Limits(5.0, 20.0, 5.0);  // on the lower limit
    // State code 3 does not guard backward, so the lower limit of 5 does not stop the member. The
    // correction still applies, 4.9 + 0.5 = 5.4, and the velocity of -0.3 is kept.
    const TaggedState t = Filter({-0.3, 0.0, 4.9, 0}, kCaDirectionBackward, 3);
    EXPECT_DOUBLE_EQ(t.position, 5.4);
    EXPECT_EQ(t.velocity, -0.3);
    // Guarding both directions, the same setpoint is held at the limit.
    const TaggedState held = Filter({-0.3, 0.0, 4.9, 0}, kCaDirectionBackward, 2);
    EXPECT_EQ(held.velocity, 0.0);
}

// The result is 1 for forward, 2 for backward and 0 for neither. A forced direction wins;
// otherwise the step from reference to setpoint decides, and only when that is within the margin
// does the setpoint's velocity count. The margin grows with the positions: at 1e6 a step of 1e-9
// is ignored and one of 1e-5 counts. A NaN velocity gives no direction.
TEST(SetpointDirectionTest, DirectionOfAgainstATable) {
    RtSharedPtr<CaEntryStatus> st = CreateEntryStatus();
    struct Case {
        int32_t forced;
        double r, s, v;
        int32_t expected;
    };
    const double inf = INFINITY;
    const Case cases[] = {
        {1, 5.0, 0.0, -1.0, 1},      {-1, 5.0, 9.0, 1.0, 2},   // forced
        {0, 0.0, 1e-11, 0.0, 1},     {0, 0.0, -1e-11, 0.0, 2},
        {0, 0.0, 1e-13, 0.0, 0},     // within 1e-12
        {0, 1e6, 1e6 + 1e-9, 0.0, 0},  // within the relative margin
        {0, 1e6, 1e6 + 1e-5, 0.0, 1},
        {0, 0.0, inf, 0.0, 1},       {0, -inf, 0.0, 0.0, 1},
        {0, inf, 0.0, 0.0, 2},       {0, 0.0, -inf, 0.0, 2},
        {0, 1.0, 1.0, 1e-11, 1},     {0, 1.0, 1.0, -1e-11, 2},  // by velocity
        {0, 1.0, 1.0, 5e-13, 0},     {0, 1.0, 1.0, -5e-13, 0},
        {0, 1.0, 1.0, inf, 1},       {0, 1.0, 1.0, -inf, 2},
        {0, 1.0, 1.0, std::nan(""), 0},
    };
    for (const Case& c : cases) {
        st->forcedDirection = c.forced;
        // r is the reference's position, s and v are the setpoint's position and velocity.
        EXPECT_EQ(DirectionOf(*st, {0.0, 0.0, c.r, 0}, {c.v, 0.0, c.s, 0}), c.expected)
            << c.forced << " " << c.r << " " << c.s << " " << c.v;
    }
}

TEST_F(FilterFixture, DirectionFromTheSetpoint) {
    // A step of 1e-13 from the reference at 10.0 is within the margin and the velocity is 0, so no
    // direction results. The step of 0.001 below is clearly forward.
    Filter({0.0, 0.0, 10.0 + 1e-13, 0}, kCaDirectionFromSetpoint);
    EXPECT_EQ(status->directionCode, 0);
    Filter({0.0, 0.0, 10.001, 0}, kCaDirectionFromSetpoint);
    EXPECT_EQ(status->directionCode, 1);
}

TEST_F(FilterFixture, APostedSpaceGraphIsInstalledOnce) {
    RtSharedPtr<CSpaceGraph> first = MakeShared<CSpaceGraph>(7), second = MakeShared<CSpaceGraph>(7);
    {
        // Handle and flag are set together under pendingLock, so a reader that takes the lock
        // cannot see one without the other. The block releases the lock before the filter runs.
        RtSpinLockGuard hold(status->pendingLock);
        status->pendingSpaceGraph = first;
        status->pendingFlag = 1;
    }
    Filter({0.0, 0.0, 10.0, 0}, kCaDirectionNone);
    EXPECT_EQ(status->converter.Get(), first.Get());
    EXPECT_EQ(status->pendingFlag, 0);
    // Without the flag a handle in the slot is not taken.
    status->pendingSpaceGraph = second;
    // The flag was cleared by the first installation, so the second graph stays in the slot and
    // the converter keeps the first one.
    Filter({0.0, 0.0, 10.0, 0}, kCaDirectionNone);
    EXPECT_EQ(status->converter.Get(), first.Get());
}

}  // namespace
