/*
 * Pins how angles are reduced to [-pi, pi), with the whole turns and a half code recorded in a
 * McsConfiguration. The tests that pass a configuration prefill it with a marker, call a splitting
 * routine, then check both the values written and the entries left alone. The layout variants
 * differ in which positions hold angles. The later tests cover the half flags of five-coordinate
 * charts, the singular middle angle at pi and six-entry poses.
 */
#include "charts/base/turn_split.h"

#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

namespace {
namespace turn_split_test {

constexpr double kPi = std::numbers::pi;

// The 77 is no count or code expected from the routines, so an entry that still holds it after a
// call was not written.
McsConfiguration Marked() {
    McsConfiguration c = MakeMcsConfiguration();
    for (int i = 0; i < 8; ++i) c.turns[i] = c.half[i] = 77;
    return c;
}

TEST(TurnSplit, OneAngle) {
    // The half code is 1 when the reduced angle is a quarter turn or more from zero, both limits
    // included, and 2 inside. For example 100 less 16 turns is -0.531, which gives turns 16 and
    // half 2, while pi folds to -pi with one turn and half 1.
    struct Case {
        double in, out;
        int32_t turns, half;
    } cases[] = {{kPi, -kPi, 1, 1},
                 {-kPi, -kPi, 0, 1},
                 {4.71238898038469, -1.5707963267948966, 1, 1},
                 {kPi / 2, kPi / 2, 0, 1},
                 {-kPi / 2, -kPi / 2, 0, 1},
                 {7.0, 0.7168146928204138, 1, 2},
                 {-7.0, -0.7168146928204138, -1, 2},
                 {100.0, -0.5309649148733797, 16, 2}};
    for (const Case& c : cases) {
        const double in[4] = {1.0, 2.0, 3.0, c.in};
        double out[4] = {0, 0, 0, 0};
        McsConfiguration config = Marked();
        EXPECT_EQ(SplitTurnsXYZAngle(in, out, &config), 0);
        EXPECT_NEAR(out[3], c.out, 1e-15) << c.in;
        EXPECT_EQ(config.turns[3], c.turns) << c.in;
        EXPECT_EQ(config.half[3], c.half) << c.in;
        EXPECT_EQ(out[0], 1.0);
        EXPECT_EQ(config.turns[0], 0);
        EXPECT_EQ(config.half[2], 2);
        EXPECT_EQ(config.turns[4], 77);    // not named, kept
        EXPECT_EQ(config.kind, kMcsConfigurationKind);
    }
    // An angle inside [-pi, pi) passes bit for bit; NaN gets turns 0; a
    // count beyond 32 bits saturates.
    double a = 0.1;
    EXPECT_EQ(SplitAngleTurns(&a), 0);
    EXPECT_EQ(a, 0.1);
    double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(SplitAngleTurns(&nan), 0);
    double huge = 1e300;
    EXPECT_EQ(SplitAngleTurns(&huge), std::numeric_limits<int32_t>::max());
}

TEST(TurnSplit, LayoutsAndNullArrays) {
    const double in[4] = {7.0, 8.0, 7.0, -7.0};
    double out[4] = {};
    McsConfiguration c = Marked();
    EXPECT_EQ(SplitTurnsLinearLinearAngleAngle(in, out, &c), 0);
    // In a linear slot 8.0 is copied although it exceeds pi; the same value in an angle slot would
    // lose a turn.
    EXPECT_EQ(out[1], 8.0);
    EXPECT_EQ(c.half[1], 2);
    EXPECT_EQ(c.turns[2], 1);
    EXPECT_EQ(c.turns[3], -1);
    c = Marked();
    SplitTurnsLinearAngleLinear(in, out, &c);
    EXPECT_EQ(c.turns[1], 1);
    EXPECT_EQ(out[2], 7.0);
    EXPECT_EQ(c.turns[3], 77);
    c = Marked();
    SplitTurnsLinearAngle(in, out, &c);
    EXPECT_EQ(c.turns[1], 1);
    EXPECT_EQ(c.turns[2], 77);
    SplitTurnsLinearAngleAngle(in, out, &c);
    EXPECT_EQ(c.turns[2], 1);
    EXPECT_EQ(SplitTurnsXYZAngle(nullptr, out, &c), 1);
    EXPECT_EQ(SplitTurnsXYZAngle(in, nullptr, &c), 1);

    const double three[4] = {0, 0, 3.0, 9.0};
    double o[4] = {-1, -1, -1, -1};
    McsConfiguration w = Marked();
    WrapAngleCoordinate(2, three, o, &w);
    EXPECT_EQ(o[2], 3.0);
    // The single-coordinate form expects 2 for 3.0, where the four-coordinate split would report 1
    // past a quarter turn.
    EXPECT_EQ(w.half[2], 2);
    EXPECT_EQ(w.turns[2], 0);
    EXPECT_EQ(o[3], -1.0);
    EXPECT_EQ(w.half[3], 77);
}

TEST(TurnSplit, HalfFlagsOfTheFiveCoordinateCharts) {
    const double zero[5] = {0, 0, 0, 0, 0.0}, seven[5] = {0, 0, 0, 7.0, 7.0};
    McsConfiguration c = Marked();
    HalfFlagFromPositiveAngle(zero, &c);
    EXPECT_EQ(c.half[0], 2);
    HalfFlagFromNegativeAngle(zero, &c);
    EXPECT_EQ(c.half[0], 2);
    HalfFlagFromPositiveAngle(seven, &c);
    EXPECT_EQ(c.half[0], 1);
    EXPECT_EQ(c.turns[1], 1);
    // 7.0 reduces to 0.717, which is positive, so the positive flag gave 1 and the negative one
    // gives 2.
    HalfFlagFromNegativeAngle(seven, &c);
    EXPECT_EQ(c.half[0], 2);
    const double big[5] = {0, 0, 0, 2.0, 0};
    HalfFlagFromAngleMagnitude(big, &c);
    EXPECT_EQ(c.half[0], 1);
    EXPECT_EQ(c.turns[0], 77);
}

TEST(TurnSplit, SingularityAtPiTakesTheTurnAboutZ) {
    StackedJets6 s;
    for (int i = 0; i < 24; ++i) s.v[i] = 0.1 * i;
    s.v[0] = 1, s.v[1] = 1, s.v[3] = 0.4, s.v[4] = -kPi, s.v[5] = 0.9;
    const StackedJets6 before = s;
    ResolveAngleSingularityAtPi(s);
    // The origin (1, 1) has azimuth pi/4. Moving the first angle there from 0.4 must move the
    // third by the same amount, to about 1.285.
    EXPECT_DOUBLE_EQ(s.v[5], 0.9 + kPi / 4 - 0.4);
    EXPECT_DOUBLE_EQ(s.v[11], before.v[11] - before.v[9]);
    EXPECT_DOUBLE_EQ(s.v[17], before.v[17] - before.v[15]);
    EXPECT_EQ(s.v[23], before.v[23]);
    EXPECT_EQ(s.v[3], 0.4);
    s = before;
    // A middle angle 1e-9 short of pi already counts as regular, so the third angle stays.
    s.v[4] = kPi - 1e-9;
    ResolveAngleSingularityAtPi(s);
    EXPECT_EQ(s.v[5], 0.9);
}

TEST(TurnSplit, PoseAnglesWithTurnCounts) {
    const double pose[6] = {1, 2, 3, 7.0, -2.0, 0.5};
    double wrapped[6];
    McsConfiguration c = Marked();
    WrapAnglesWithTurnCounts(nullptr, nullptr, pose, wrapped, &c);
    EXPECT_EQ(wrapped[2], 3.0);
    EXPECT_NEAR(wrapped[3], 7.0 - 2 * kPi, 1e-15);
    EXPECT_EQ(c.turns[3], 1);
    EXPECT_EQ(c.half[3], 2);
    EXPECT_EQ(wrapped[4], -2.0);
    EXPECT_EQ(c.turns[4], 0);
    EXPECT_EQ(c.half[4], 1);
    EXPECT_EQ(c.turns[0], 77);
}

}  // namespace turn_split_test
}  // namespace
