/*
 * Pins down how a transition is sorted, first into one of four limit classes and then into a case
 * for that class, and how jerk ramps are appended as trajectory knots. Fixed tables place states
 * on and just beside the thresholds, while the random tests derive the expected case by
 * integrating ramps with RampEndVelocity. Draw supplies those states, and Clear drops the ones too
 * near a threshold to judge in floating point. The append tests reset a buffer to one start knot,
 * append a ramp and compare the second knot with a separately advanced reference state. Each test
 * builds its own generator and buffers, so the tests can run in any order.
 */
#include "axis/planner/transitions/transition_classes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "axis/planner/foundation/motion_state_1d.h"
#include "axis/planner_test_support.h"

using namespace planner_test;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The first braces give acceleration, deceleration and jerk, the second the higher deceleration
// and higher jerk. The expected index is the position of the class in the variant, so reordering
// its alternatives breaks these checks.
TEST(ClassifyTransitionLimits, EveryClassWithItsFields) {
    {
        const auto c = ClassifyTransitionLimits({2, 2, 10}, {2, 10});
        // ASSERT rather than EXPECT: std::get on the wrong alternative throws, so the test has to
        // stop here when the index is off.
        ASSERT_EQ(c.index(), 0u);
        EXPECT_EQ(std::get<0>(c).acceleration, 2);
        EXPECT_EQ(std::get<0>(c).jerk, 10);
    }
    {
        // Acceleration and deceleration are equal here too, but 3 exceeds the own deceleration 2,
        // so the symmetric class no longer applies.
        const auto c = ClassifyTransitionLimits({2, 2, 10}, {3, 10});
        ASSERT_EQ(c.index(), 1u);
        const auto& f = std::get<1>(c);
        EXPECT_EQ(f.acceleration, 2);
        EXPECT_EQ(f.deceleration, 2);
        EXPECT_EQ(f.jerk, 10);
        EXPECT_EQ(f.higherDeceleration, 3);
    }
    {
        const auto c = ClassifyTransitionLimits({2, 1.5, 10}, {1.5, 10});
        ASSERT_EQ(c.index(), 2u);
        const auto& f = std::get<2>(c);
        EXPECT_EQ(f.acceleration, 2);
        EXPECT_EQ(f.deceleration, 1.5);
        EXPECT_EQ(f.jerk, 10);
    }
    {
        // The higher jerk 20 alone selects this class. The higher deceleration 1 lies below the
        // own 1.5 and is still expected unchanged, not raised to 1.5.
        const auto c = ClassifyTransitionLimits({2, 1.5, 10}, {1, 20});
        ASSERT_EQ(c.index(), 3u);
        const auto& f = std::get<3>(c);
        EXPECT_EQ(f.acceleration, 2);
        EXPECT_EQ(f.deceleration, 1.5);
        EXPECT_EQ(f.jerk, 10);
        EXPECT_EQ(f.higherDeceleration, 1);
        EXPECT_EQ(f.higherJerk, 20);
    }
}

TEST(ClassifyTransitionLimits, BoundariesAndNotANumber) {
    struct Case {
        TransitionLimits limits;
        HigherLimits higher;
        size_t expected;
    };
    // The nextafter rows show that the comparisons have no tolerance: one representable step above
    // the own limit already counts as higher. A NaN on either side of the jerk comparison also
    // counts as higher and gives class 3, and a NaN own deceleration gives class 1.
    const Case cases[] = {
        {{2, 2, 10}, {2, 20}, 3},          // higher jerk, equal decelerations
        {{2, 2, 10}, {5, 20}, 3},          // higher jerk wins over a higher deceleration
        {{2, 2, 10}, {2, 10}, 0},          // equal jerks are not higher
        {{2, 2, 10}, {1, 5}, 0},           // own values above the higher ones
        {{2, 1.5, 10}, {1.5, 10}, 2},      // equal decelerations are not higher
        {{2, 3, 10}, {3, 10}, 2},          // D above A
        {{2, 2, 10}, {std::nextafter(2.0, 3.0), 10}, 1},
        {{2, 2, 10}, {2, std::nextafter(10.0, 11.0)}, 3},
        {{2, 2, kNaN}, {2, 10}, 3},
        {{2, 2, 10}, {2, kNaN}, 3},
        {{2, kNaN, 10}, {2, 10}, 1},       // the same split as the planner's limit classes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClassifyTransitionLimits(c.limits, c.higher).index(), c.expected)
            << c.limits.acceleration << " " << c.limits.deceleration << " " << c.limits.jerk << " / "
            << c.higher.deceleration << " " << c.higher.jerk;
    }
}

TEST(ClassifyTransitionCase, EveryCaseAndBoundaryOfTheNormalClasses) {
    using C = TransitionCase;
    // A 2, D 3, J 2: a ramp of a to 0 changes the velocity by a|a| / 4.
    const TransitionLimits L{2, 3, 2};
    struct Case {
        const char* name;
        double v, a, V;
        C expected;
    };
    // Worked through the ramp formula: v 0.99 with a -2 ends at 0.99 - 1 = -0.01, a reversal,
    // while v 1 ends at exactly 0 and is an undershoot. For a 3 and A 2, falling back to A adds (9
    // - 4) / 4 = 1.25, so -1.25 just reaches rest and -1.3 does not. A state ending exactly on the
    // target is Decelerate when a is negative, but Overshoot when a is positive.
    const Case cases[] = {
        {"a<0, ends backwards", 0.99, -2, 1, C::Reversal},
        {"a<0, ends exactly at rest", 1, -2, 1, C::Undershoot},
        {"a<0, ends below the target", 1.5, -2, 1, C::Undershoot},
        {"a<0, ends exactly at the target", 2, -2, 1, C::Decelerate},
        {"a<0 beyond -D", 10, -4, 1, C::ReduceExcessDeceleration},
        {"a<0 exactly -D", 10, -3, 1, C::Decelerate},
        {"a>0, ends exactly at the target", 2, 2, 3, C::Overshoot},
        {"a>0, ends above the target", 2.5, 2, 3, C::Overshoot},
        {"a>0 at A", 1.5, 2, 3, C::Accelerate},
        {"a>0 above A", 1, 2.5, 3, C::ReduceExcessAcceleration},
        {"a>0, v exactly 0", 0, 2, 3, C::Accelerate},
        {"a>0, v<0, falls back to A exactly at rest", -1.25, 3, 3, C::ReduceExcessAcceleration},
        {"a>0, v<0, reaches A still moving backwards", -1.3, 3, 3, C::Reversal},
        {"a>0 below A, v<0", -0.01, 1, 3, C::Reversal},
        {"a=0, moving backwards", -0.1, 0, 1, C::Reversal},
        {"a=0 at the target", 1, 0, 1, C::Accelerate},
        {"a=0 below the target", 0.5, 0, 1, C::Accelerate},
        {"a=0 above the target", 1, 0, 0.5, C::Decelerate},
        {"a=-0 above the target", 1, -0.0, 0.5, C::Decelerate},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClassifyTransitionCase(c.v, c.a, c.V, L), c.expected) << c.name;
        // Class 1 reads A, D and J only.
        EXPECT_EQ(ClassifyTransitionCase(c.v, c.a, c.V, TransitionLimitsWithHigherDeceleration{2, 3, 2, 99}),
                  c.expected)
            << c.name;
    }
    // J 10, a -2: a^2 / (2J) = 0.2.
    EXPECT_EQ(ClassifyTransitionCase(0.2, -2, 1, TransitionLimits{2, 1.5, 10}), C::Undershoot);
    // 0.19 - 0.2 leaves the ramp ending just below zero, so a change of 0.01 in v moves the state
    // from undershoot to reversal.
    EXPECT_EQ(ClassifyTransitionCase(0.19, -2, 1, TransitionLimits{2, 1.5, 10}), C::Reversal);
}

TEST(ClassifyTransitionCase, TheSymmetricClassReadsAForD) {
    using C = TransitionCase;
    const SymmetricTransitionLimits S{2, 2};
    // Under D 3 this acceleration would be within the limits.
    EXPECT_EQ(ClassifyTransitionCase(10, -2.5, 1, TransitionLimits{2, 3, 2}), C::Decelerate);
    // With A 2 standing in for D, -2.5 is 0.5 beyond the limit. The ramp to 0 ends at 10 - 6.25 /
    // 4 = 8.4375, well above the target 1, so only the acceleration limit separates this result
    // from the plain Decelerate.
    EXPECT_EQ(ClassifyTransitionCaseSymmetric(10, -2.5, 1, S), C::ReduceExcessDeceleration);
    EXPECT_EQ(ClassifyTransitionCaseSymmetric(10, -2, 1, S), C::Decelerate);
    EXPECT_EQ(ClassifyTransitionCaseSymmetric(0.99, -2, 1, S), C::Reversal);
    EXPECT_EQ(ClassifyTransitionCaseSymmetric(1, 2.5, 3, S), C::ReduceExcessAcceleration);
    EXPECT_EQ(ClassifyTransitionCaseSymmetric(2, 2, 3, S), C::Overshoot);
    EXPECT_EQ(ClassifyTransitionCaseSymmetric(1, 0, 1, S), C::Accelerate);
    EXPECT_EQ(ClassifyTransitionCaseSymmetric(1, 0, 0.5, S), C::Decelerate);
}

TEST(ClassifyTransitionCaseHigherLimits, EveryCaseAndBoundary) {
    using C = TransitionCaseHigherLimits;
    // J 1 and HJ 4: ramping a to 0 changes the velocity by a|a| / 2 with J and
    // a|a| / 8 with HJ.
    const TransitionLimitsWithHigherDecelerationAndJerk L{2, 3, 1, 4, 4};
    // HD below A and below the ramp peak of the target 8.
    const TransitionLimitsWithHigherDecelerationAndJerk lowHD{5, 1, 1, 2, 4};
    // Limits are stored per row because the rows for v<0 need different orderings of A, HD and the
    // ramp peak.
    struct Case {
        const char* name;
        double v, a, V;
        TransitionLimitsWithHigherDecelerationAndJerk limits;
        C expected;
    };
    // The ramp peak is sqrt(2 * J * V): 1 for target 0.5, 2 for target 2 and 4 for target 8. With
    // a 3 and target 0.5, HJ takes a from 3 to 1 and adds (9 - 1) / 8 = 1, so v -0.9 has crossed
    // zero and v -1 only just reaches it. Reaching the bound exactly at rest is a Reversal here,
    // unlike in the normal classes, where it is ReduceExcessAcceleration.
    const Case cases[] = {
        {"a<0, even HJ ends backwards", 0.4, -2, 1, L, C::Reversal},
        {"a<0, HJ ends exactly at rest", 0.5, -2, 1, L, C::Undershoot},
        {"a<0, HJ ends below the target", 1.4, -2, 1, L, C::Undershoot},
        {"a<0, HJ ends at the target, J below", 1.5, -2, 1, L, C::UndershootWithinHigherJerk},
        {"a<0, J ends just below", 2.9, -2, 1, L, C::UndershootWithinHigherJerk},
        {"a<0, J ends exactly at the target", 3, -2, 1, L, C::Decelerate},
        {"a<0 beyond -D", 10, -4, 1, L, C::ReduceExcessDeceleration},
        {"a<0 exactly -D", 10, -3, 1, L, C::Decelerate},
        {"a>0, HJ ends exactly at the target", 3.5, 2, 4, L, C::Overshoot},
        {"a>0, HJ below, J above", 3.4, 2, 4, L, C::OvershootWithinHigherJerk},
        {"a>0, J ends exactly at the target", 2, 2, 4, L, C::Accelerate},
        {"a>0 above A, J ends below", 5, 3, 10, L, C::ReduceExcessAcceleration},
        {"a>0 above A, J ends exactly at the target", 5.5, 3, 10, L, C::ReduceExcessAcceleration},
        {"a>0 above A, J ends above", 5.75, 3, 10, L, C::OvershootWithinHigherJerk},
        {"v<0, the ramp peak bounds", -0.9, 3, 0.5, L, C::OvershootWithinHigherJerk},
        {"v<0, the ramp peak bounds, reaches it at rest", -1, 3, 0.5, L, C::Reversal},
        {"v<0, A bounds", -0.5, 3, 8, L, C::CrossZeroAtAcceleration},
        {"v<0, A bounds, reaches it at rest", -0.625, 3, 8, L, C::Reversal},
        {"v<0, HD bounds", -0.5, 3, 8, lowHD, C::CrossZeroAtHigherDeceleration},
        {"v<0, ramp peak ties A: the ramp", -0.5, 3, 2, L, C::OvershootWithinHigherJerk},
        {"v<0, A ties HD: A", -0.5, 3, 8, {2, 1, 1, 2, 4}, C::CrossZeroAtAcceleration},
        {"v<0, a below the peak", -0.01, 1, 8, L, C::Reversal},
        {"a=0, moving backwards", -1, 0, 1, L, C::Reversal},
        {"a=0 at the target", 1, 0, 1, L, C::Accelerate},
        {"a=0 above the target", 1, 0, 0.5, L, C::Decelerate},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClassifyTransitionCaseHigherLimits(c.v, c.a, c.V, c.limits), c.expected) << c.name;
    }
}

// End velocity of ramping the acceleration from a to a1 with jerk magnitude
// j, integrated along the phase.
double RampEndVelocity(double v, double a, double a1, double j) {
    JerkState s;
    s.velocity = v;
    s.acceleration = a;
    // The jerk takes the sign of a1 - a, which keeps the duration below from being negative. From
    // a -2 to 0 with j 2 the phase lasts 1 and v changes by -2 + 1 = -1. Equal accelerations give
    // a zero duration and leave v as it was.
    const double jerk = a1 > a ? j : -j;
    s.Advance((a1 - a) / jerk, jerk);
    return s.velocity;
}

struct RandomState {
    double v, a, V, A, D, J, HD, HJ;
};

// The order of the draws is part of the test data: adding, removing or moving one changes the
// states that a given seed produces. Accelerations reach 6 in magnitude while A and D stay below
// 4, so states beyond the limits do occur.
RandomState Draw(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> vel(-5, 5), acc(-6, 6), pos(0.1, 5), lim(0.5, 4), jer(0.5, 5), up(1, 3);
    RandomState s;
    s.v = vel(rng);
    // A continuous distribution would hardly ever return exactly 0, so about one draw in eight is
    // set to it to exercise the a == 0 branches.
    s.a = rng() % 8 == 0 ? 0.0 : acc(rng);
    s.V = pos(rng);
    s.A = lim(rng);
    s.D = lim(rng);
    s.J = jer(rng);
    // The factor is at least 1, so HD is not below D and HJ is not below J. The order of the
    // checks in the higher-limits test relies on this.
    s.HD = s.D * up(rng);
    s.HJ = s.J * up(rng);
    return s;
}

// True when x is further than a small margin from every threshold given.
bool Clear(std::initializer_list<double> gaps) {
    // Near a threshold, rounding can put the integrated ramp and the classifier on different sides
    // of it although both are reasonable. Callers skip such states. The exact boundaries are
    // covered by the tables instead.
    for (double g : gaps) {
        if (std::fabs(g) < 1e-9) return false;
    }
    return true;
}

// The meaning of each case, decided by integrating ramps, not by the
// classifier's formulas.
TEST(ClassifyTransitionCase, AgreesWithTheIntegratedRampsOnRandomStates) {
    using C = TransitionCase;
    std::mt19937_64 rng(20261217);
    for (int i = 0; i < 20000; ++i) {
        const RandomState s = Draw(rng);
        const C got = ClassifyTransitionCase(s.v, s.a, s.V, TransitionLimits{s.A, s.D, s.J});
        C want;
        if (s.a == 0) {
            // Without acceleration there is nothing to integrate, so the drawn values are compared
            // directly and no margin is needed.
            want = s.v < 0 ? C::Reversal : s.V >= s.v ? C::Accelerate : C::Decelerate;
        } else {
            const double ve = RampEndVelocity(s.v, s.a, 0, s.J);
            if (s.a < 0) {
                // Only gaps that involve the integrated ve need the margin. Comparing s.a with
                // -s.D uses drawn values alone, and so does comparing s.a with s.A further down.
                if (!Clear({ve, ve - s.V})) continue;
                want = ve < 0 ? C::Reversal : ve < s.V ? C::Undershoot
                                                       : s.a < -s.D ? C::ReduceExcessDeceleration : C::Decelerate;
            } else if (!Clear({ve - s.V})) {
                continue;
            } else if (ve >= s.V) {
                want = C::Overshoot;
            } else if (s.v >= 0) {
                want = s.a > s.A ? C::ReduceExcessAcceleration : C::Accelerate;
            } else if (s.a <= s.A) {
                // At or below A there is no excess to shed, so a state moving backwards whose ramp
                // stays below the target is expected to be a reversal.
                want = C::Reversal;
            } else {
                // Falling back to A: still moving backwards there means a reversal.
                const double atA = RampEndVelocity(s.v, s.a, s.A, s.J);
                if (!Clear({atA})) continue;
                want = atA >= 0 ? C::ReduceExcessAcceleration : C::Reversal;
            }
        }
        // The message carries the case index and the state, because the failing draw can otherwise
        // only be found by replaying the generator from its seed.
        ASSERT_EQ(got, want) << "seed 20261217 case " << i << " v " << s.v << " a " << s.a << " V " << s.V;
    }
}

TEST(ClassifyTransitionCaseHigherLimits, AgreesWithTheIntegratedRampsOnRandomStates) {
    using C = TransitionCaseHigherLimits;
    std::mt19937_64 rng(117118119);
    // One counter per enumerator, indexed by its numeric value. A new TransitionCaseHigherLimits
    // value needs this size and the loop at the end of the test extended, or the increment runs
    // past the array.
    int seen[11] = {};
    for (int i = 0; i < 40000; ++i) {
        const RandomState s = Draw(rng);
        const C got = ClassifyTransitionCaseHigherLimits(s.v, s.a, s.V, {s.A, s.D, s.J, s.HD, s.HJ});
        C want;
        if (s.a == 0) {
            want = s.v < 0 ? C::Reversal : s.V >= s.v ? C::Accelerate : C::Decelerate;
        } else {
            const double veH = RampEndVelocity(s.v, s.a, 0, s.HJ);
            const double veJ = RampEndVelocity(s.v, s.a, 0, s.J);
            if (s.a < 0) {
                if (!Clear({veH, veH - s.V, veJ - s.V})) continue;
                // For a negative a the higher jerk loses less speed, so veH is at least veJ: a -2
                // loses 0.5 with HJ 4 but 2 with J 1. The chain therefore goes from states that
                // even HJ cannot save to states that J handles alone, and the deceleration limit
                // matters only once both ramps end at or above the target.
                want = veH < 0 ? C::Reversal
                       : veH < s.V ? C::Undershoot
                       : veJ < s.V ? C::UndershootWithinHigherJerk
                       : s.a < -s.D ? C::ReduceExcessDeceleration
                                    : C::Decelerate;
            } else if (!Clear({veH - s.V, veJ - s.V})) {
                continue;
            } else if (veH >= s.V) {
                want = C::Overshoot;
            } else if (s.v >= 0) {
                // HJ is known to stay below the target here. If J would pass it, that outranks an
                // acceleration above A, as in the table row with v 5.75 and a 3.
                want = veJ > s.V ? C::OvershootWithinHigherJerk
                       : s.a > s.A ? C::ReduceExcessAcceleration
                                   : C::Accelerate;
            } else {
                // The lowest of: the acceleration from which a J ramp uses up
                // exactly the target velocity, A and HD; earlier on ties.
                double peak = std::sqrt(2 * s.J * s.V);
                C bySource = C::OvershootWithinHigherJerk;
                // The strict comparisons leave the earlier source in place on a tie, so the order
                // of these two lines decides which case is expected.
                if (s.A < peak) peak = s.A, bySource = C::CrossZeroAtAcceleration;
                if (s.HD < peak) peak = s.HD, bySource = C::CrossZeroAtHigherDeceleration;
                if (s.a <= peak) {
                    want = C::Reversal;
                } else {
                    // Still moving backwards when HJ has brought a down to the peak: reversal.
                    const double atPeak = RampEndVelocity(s.v, s.a, peak, s.HJ);
                    if (!Clear({atPeak})) continue;
                    // The margin has already dropped states that reach the peak at rest, so random
                    // draws cannot tell > from >= here. The table row with v -0.625 fixes that
                    // side.
                    want = atPeak > 0 ? bySource : C::Reversal;
                }
            }
        }
        ASSERT_EQ(got, want) << "seed 117118119 case " << i << " v " << s.v << " a " << s.a << " V " << s.V
                             << " limits " << s.A << " " << s.D << " " << s.J << " " << s.HD << " " << s.HJ;
        // Counted only after the margins and the assertion, so the totals cover states that were
        // really compared.
        ++seen[static_cast<int>(got)];
    }
    // Guards the test itself: if the ranges in Draw changed so that some case no longer came up,
    // the agreement above would hold without saying anything about that case.
    for (int c = 0; c < 11; ++c) EXPECT_GT(seen[c], 0) << "case " << c << " never drawn";
}

KnotSample At(double p, double v, double a) { return KnotSample{MakeExtendedPosition(p), v, a}; }

TEST(AppendJerkRampWithinVelocities, IntegratesTheRampAndClampsOnlyTheEndVelocity) {
    struct Case {
        const char* name;
        double p0, v0, a0, jerk, a1, lower, upper;
        bool clamped;
        int32_t side;
    };
    // The second row lasts 2 and ends at 1 + 4 - 2 = 3, above its bound 2.5. The same ramp with
    // bound 3 is not clamped. In the crossed row, 3 is above the upper bound 1 and also below the
    // lower bound 5 would have been satisfied by neither, and the upper one wins. The side given
    // in rows that are not clamped is a filler and is not checked.
    const Case cases[] = {
        {"inside the bounds", 1e9 + 0.25, 1.0, 0.5, -2.0, -1.0, -10, 10, false, kClampedAtLower},
        {"above the upper bound", -3.0, 1.0, 2.0, -1.0, 0.0, 0, 2.5, true, kClampedAtUpper},
        {"exactly at the upper bound", 0.0, 1.0, 2.0, -1.0, 0.0, 0, 3.0, false, kClampedAtLower},
        {"below the lower bound", 7.0, 0.4, -2.0, 4.0, 0.0, 0, kInf, true, kClampedAtLower},
        {"rising ramp below the lower bound", 0.0, -1.0, -2.0, 8.0, 1.0, 0, kInf, true, kClampedAtLower},
        {"crossed bounds test the upper first", 0.0, 1.0, 2.0, -1.0, 0.0, 5, 1, true, kClampedAtUpper},
        {"zero duration", 5.5, 2.0, 1.0, -3.0, 1.0, -kInf, kInf, false, kClampedAtLower},
    };
    for (const Case& c : cases) {
        KnotBuffer7 b;
        b.Reset(At(c.p0, c.v0, c.a0));
        // A start time other than 0 shows that the new knot's time continues from the previous
        // knot and is not just the phase duration.
        b.knots[0].time = 1.5;
        const JerkRampResult r =
            AppendJerkRampWithinVelocities(b.View(), c.jerk, c.a1, PhaseTag::ApproachMaxVelocity, {c.lower, c.upper});
        ASSERT_TRUE(r.appended) << c.name;
        ASSERT_EQ(b.count, 2u) << c.name;
        EXPECT_EQ(r.clamped, c.clamped) << c.name;
        if (c.clamped) {
            EXPECT_EQ(r.side, c.side) << c.name;
        }
        const TrajectoryKnot& k = b.knots[1];
        const double t = (c.a1 - c.a0) / c.jerk;
        const QuadState q = QuadOf(b.knots[0]).After(t, c.jerk);
        // The position is always that of the unclamped ramp.
        EXPECT_LT(Abs(Exact(k.position) - q.p), 1e-9) << c.name;
        const double free = static_cast<double>(q.v);
        if (!c.clamped) {
            EXPECT_NEAR(k.velocity, free, 1e-13) << c.name;
        } else {
            // Compared for exact equality: a clamped velocity has to be the bound itself, not a
            // value rounded near it.
            EXPECT_EQ(k.velocity, c.side == kClampedAtUpper ? c.upper : c.lower) << c.name;
        }
        EXPECT_EQ(k.acceleration, c.a1) << c.name;
        EXPECT_EQ(k.time, 1.5 + t) << c.name;
        EXPECT_EQ(k.jerk, c.jerk) << c.name;
        EXPECT_EQ(k.tag, PhaseTag::ApproachMaxVelocity) << c.name;
    }
}

TEST(AppendJerkRampWithinVelocities, RandomRampsMatchExactIntegration) {
    std::mt19937_64 rng(4118);
    std::uniform_real_distribution<double> vel(-20, 20), acc(-8, 8), jer(0.1, 50), pos(-1e12, 1e12);
    for (int i = 0; i < 5000; ++i) {
        KnotBuffer11 b;
        b.Reset(At(pos(rng), vel(rng), acc(rng)));
        const double a1 = acc(rng);
        // The sign is chosen so that the jerk leads from the start acceleration towards a1. The
        // opposite sign would make the call raise, as a later test shows.
        const double jerk = a1 >= b.knots[0].acceleration ? jer(rng) : -jer(rng);
        // The lower bound falls between -40 and 0 and the upper one between 0 and 40, so they do
        // not cross and ramps can be clamped on either side.
        const double lower = vel(rng) - 20, upper = lower + 40;
        const JerkRampResult r = AppendJerkRampWithinVelocities(b.View(), jerk, a1, PhaseTag::Free, {lower, upper});
        ASSERT_TRUE(r.appended);
        const double t = (a1 - b.knots[0].acceleration) / jerk;
        const QuadState q = QuadOf(b.knots[0]).After(t, jerk);
        const double free = static_cast<double>(q.v);
        // Near 1e12 neighbouring doubles are about 1.2e-4 apart, so a position held in one double
        // could not meet this tolerance. It is checked for each draw, since clamping does not
        // affect the position.
        ASSERT_LT(Abs(Exact(b.knots[1].position) - q.p), 1e-6) << "seed 4118 case " << i;
        const double expected = free > upper ? upper : free < lower ? lower : free;
        // Within rounding distance of a bound, the clamped flag may legitimately go either way, so
        // velocity and flag are compared only away from the bounds.
        if (Clear({free - upper, free - lower})) {
            ASSERT_NEAR(b.knots[1].velocity, expected, 1e-11 * (1 + std::fabs(expected))) << "seed 4118 case " << i;
            ASSERT_EQ(r.clamped, expected != free) << "seed 4118 case " << i;
        }
    }
}

TEST(JerkRamps, AFullTrajectoryIsLeftUnchanged) {
    KnotBuffer<2> b;
    b.Reset(At(1, 1, 1));
    // This takes the acceleration from 1 to 0 and fills the second and last slot. The ramps below
    // start from 0 with a jerk towards -1, so they are valid in themselves and fail only for lack
    // of room.
    ASSERT_TRUE(b.View().AppendPhase(0.5, -2, 0, PhaseTag::Free));
    const KnotBuffer<2> before = b;
    EXPECT_FALSE(AppendJerkRampWithinVelocities(b.View(), -1, -1, PhaseTag::Free, {-kInf, kInf}).appended);
    EXPECT_FALSE(AppendJerkRampNonNegative(b.View(), -1, -1, PhaseTag::Free));
    EXPECT_FALSE(AppendRampToRest(-1, b.View()));
    ASSERT_EQ(b.count, 2u);
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(SameKnot(b.knots[i], before.knots[i])) << i;
}

TEST(JerkRamps, AJerkThatLeadsAwayFromTheTargetAccelerationRaises) {
    KnotBuffer7 b;
    b.Reset(At(0, 1, 1));
    // From acceleration 1 to 0 with jerk 1 the duration would be -1. The next call gives -1 as
    // well, and the NaN jerk gives no usable duration at all.
    EXPECT_EQ(RaisedCode([&] { (void)AppendJerkRampWithinVelocities(b.View(), 1, 0, PhaseTag::Free, {-kInf, kInf}); }),
              kRaiseEmptyValue);
    EXPECT_EQ(RaisedCode([&] { (void)AppendJerkRampNonNegative(b.View(), -1, 2, PhaseTag::Free); }),
              kRaiseEmptyValue);
    EXPECT_EQ(RaisedCode([&] { (void)AppendJerkRampNonNegative(b.View(), kNaN, 2, PhaseTag::Free); }),
              kRaiseEmptyValue);
    // Raising must come before anything is written: after three failed calls the buffer still
    // holds just its start knot.
    EXPECT_EQ(b.count, 1u);
}

TEST(AppendJerkRampNonNegative, KeepsTheEndVelocityAtOrAboveZero) {
    struct Case {
        double v0, a0, jerk, a1;
    };
    // The third row lasts 1 and ends at 1 + 3 - 1 = 3: a falling acceleration that stays positive
    // still raises the velocity, so nothing is clamped.
    const Case cases[] = {
        {0.5, -2.0, 4.0, 0.0},   // ends at 0.5 - 0.5 = 0
        {0.2, -2.0, 4.0, 0.0},   // would end at -0.3
        {1.0, 3.0, -2.0, 1.0},   // falls from 3 to 1, velocity rises
        {0.1, 0.0, -1.0, -2.0},  // would end at -1.9
    };
    for (const Case& c : cases) {
        KnotBuffer7 b;
        b.Reset(At(10, c.v0, c.a0));
        ASSERT_TRUE(AppendJerkRampNonNegative(b.View(), c.jerk, c.a1, PhaseTag::Start));
        const double t = (c.a1 - c.a0) / c.jerk;
        const QuadState q = QuadOf(b.knots[0]).After(t, c.jerk);
        EXPECT_LT(Abs(Exact(b.knots[1].position) - q.p), 1e-12);
        EXPECT_NEAR(b.knots[1].velocity, std::max(0.0, static_cast<double>(q.v)), 1e-15);
        // Checked apart from the line above, whose tolerance would let a tiny negative velocity
        // pass.
        EXPECT_GE(b.knots[1].velocity, 0.0);
        EXPECT_EQ(b.knots[1].acceleration, c.a1);
        EXPECT_EQ(b.knots[1].tag, PhaseTag::Start);
    }
}

TEST(AppendRampToRest, EndsAtRestAfterTheRampOrAtOnce) {
    struct Case {
        double v0, a0, jerk;
        double duration;
    };
    // The duration is -a0 / jerk when the jerk opposes the acceleration: 2 / 4 = 0.5 in the first
    // row. That ramp really ends at -1 + 1 - 0.5 = -0.5, and the knot is still expected at
    // velocity 0. Rows with no time to spend include a zero jerk, where the division would be 0 /
    // 0.
    const Case cases[] = {
        {-1.0, 2.0, -4.0, 0.5},
        {0.3, -1.5, 3.0, 0.5},
        {0.0, 2.0, 4.0, 0.0},  // a jerk of the acceleration's sign: no time
        {0.0, 0.0, 4.0, 0.0},
        {0.0, 0.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        KnotBuffer7 b;
        b.Reset(At(-2e11, c.v0, c.a0));
        b.knots[0].time = 3.0;
        ASSERT_TRUE(AppendRampToRest(c.jerk, b.View()));
        const TrajectoryKnot& k = b.knots[1];
        const QuadState q = QuadOf(b.knots[0]).After(c.duration, c.jerk);
        // The position follows the ramp as integrated, even where its end velocity is replaced by
        // 0.
        EXPECT_LT(Abs(Exact(k.position) - q.p), 1e-9);
        EXPECT_EQ(k.velocity, 0.0);
        EXPECT_EQ(k.acceleration, 0.0);
        EXPECT_EQ(k.time, 3.0 + c.duration);
        EXPECT_EQ(k.jerk, c.jerk);
        EXPECT_EQ(k.tag, PhaseTag::Start);
        // With no time elapsed the position must be carried over unchanged in both of its parts,
        // not recomputed to something merely close.
        if (c.duration == 0) {
            EXPECT_EQ(k.position.millions, b.knots[0].position.millions);
            EXPECT_TRUE(BitEqual(k.position.remainder, b.knots[0].position.remainder));
        }
    }
}

}  // namespace
