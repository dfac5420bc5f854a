/*
 * Builds stop candidates for switch values x and checks them against switch states derived
 * independently in quad precision. A shape selects a phase with known numbers, and the phase, x
 * and one of the four limit classes go to the matching builder, which fills a slot with a
 * trajectory starting at the switch state. The main test then integrates that trajectory again,
 * requires rest at its end and compares its phases with the bounds of the class. The remaining
 * tests pin the edges: switches at the start of a phase, zero-length phases, rounding of a few
 * ulps, and inputs that must raise a fatal code.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <variant>

#include "axis/planner/search/switch_candidates.h"
#include "axis/planner_test_support.h"
#include "switch_candidates_checks.h"

using namespace planner_test;
using namespace candidate_check;

namespace {

// The order is part of the test numbering: the main loop casts kind / 4 to this type, so
// reordering changes which shape each kind number stands for.
enum class Shape { ReverseViaJerk, ExitJerkPhase, ReverseViaAcceleration, ExitAccelerationPhase };

KnotSample At(double p, double v, double a) { return KnotSample{MakeExtendedPosition(p), v, a}; }

// Indexed by kind % 4, in the order that StopBounds expects from the variant index. The values
// differ within a set so that a mixed-up limit shows: in the last one, deceleration is 1.5 against
// 2.5 and jerk 3 against 6.
const ClassLimits kClasses[4] = {
    SymmetricLimits{5, 2, 3},
    LimitsWithHigherDeceleration{5, 2, 1.5, 3, 2.5},
    AsymmetricLimits{5, 2, 1.5, 3},
    LimitsWithHigherDecelerationAndJerk{5, 2, 1.5, 3, 2.5, 6},
};

// The last phase each shape leaves, as a two-knot trajectory K -> L.
struct Phase {
    KnotBuffer7 buffer;
    // The pointers lead into this object's own buffer, so the Phase must outlive every use of the
    // reference, and copying the Phase calls for a new Ref().
    StateSegmentRef Ref() const { return {&buffer.knots[0], &buffer.knots[1].jerk, &buffer.knots[1]}; }
    const KnotSample& Start() const { return buffer.knots[0]; }
};

// AppendPhase takes duration, jerk, end acceleration and tag; the end acceleration must agree with
// the other two, as in 0.5 + 1 * 1 = 1.5 for the jerk exit. For the reversals only the start knot
// is used later, so their appended phase does not limit where the switch may lie.
Phase MakePhase(Shape shape) {
    Phase p;
    KnotTrajectory t = p.buffer.View();
    switch (shape) {
        case Shape::ExitAccelerationPhase:  // constant acceleration 2 from velocity 1 to 3
            p.buffer.Reset(At(10, 1, 2));
            t.AppendPhase(1, 0, 2, PhaseTag::Free);
            break;
        case Shape::ExitJerkPhase:  // jerk 1 from acceleration 0.5 to 1.5
            p.buffer.Reset(At(0, 0.5, 0.5));
            t.AppendPhase(1, 1, 1.5, PhaseTag::Free);
            break;
        case Shape::ReverseViaAcceleration:  // backward motion, constant acceleration 1
            p.buffer.Reset(At(0, -2, 1));
            t.AppendPhase(1.5, 0, 1, PhaseTag::Free);
            break;
        case Shape::ReverseViaJerk:  // backward motion from acceleration 0 under a rising jerk
            p.buffer.Reset(At(0, -1, 0));
            t.AppendPhase(0.5, 6, 3, PhaseTag::Free);
            break;
    }
    return p;
}

// The jerk that turns a backward motion around: 6 for the last set of kClasses and 3 for the other
// three.
double ReversalJerkOf(const ClassLimits& c) {
    return std::visit(
        [](const auto& l) {
            if constexpr (std::is_same_v<std::decay_t<decltype(l)>, LimitsWithHigherDecelerationAndJerk>) {
                return l.higherJerk;
            } else {
                return l.jerk;
            }
        },
        c);
}

// The switch state of x computed from the phase's closed form.
QuadState SwitchState(Shape shape, const Phase& p, double x, double jstar) {
    // What x means depends on the shape: a velocity for ExitAccelerationPhase, the acceleration at
    // the exit for ExitJerkPhase, and the acceleration at the zero crossing for both reversals.
    // Each branch turns x into the time spent on the phase and integrates from the start knot.
    const QuadState K = QuadOf(p.Start());
    switch (shape) {
        case Shape::ExitAccelerationPhase:
            // Under constant acceleration the velocity grows linearly: x = 2 from velocity 1 at
            // acceleration 2 is reached after 0.5.
            return K.After((static_cast<Quad>(x) - K.v) / K.a, 0);
        case Shape::ExitJerkPhase:
            // The divisor and the second argument are the jerk 1 that MakePhase gives this phase;
            // they must change together.
            return K.After((static_cast<Quad>(x) - K.a) / 1, 1);
        case Shape::ReverseViaAcceleration: {
            // Going from K.a to x under -jstar adds (K.a^2 - x^2) / (2 jstar) to the velocity, so
            // the turn has to begin at minus that amount to cross at 0. With K.a = 1, x = 0 and
            // jstar = 3 this is -1/6, reached from -2 after holding for 11/6.
            const Quad vs = (static_cast<Quad>(x) * x - K.a * K.a) / (2 * static_cast<Quad>(jstar));
            return K.After((vs - K.v) / K.a, 0);
        }
        case Shape::ReverseViaJerk: {
            // b is the peak acceleration: rising from K.a to b and falling to x, both at jstar,
            // must together add -K.v. That gives b^2 = (x^2 + K.a^2) / 2 - K.v * jstar; for K.v =
            // -1, K.a = 0, x = 0 and jstar = 3, b is sqrt(3) and the rise lasts b / 3.
            const double b = std::sqrt((x * x + static_cast<double>(K.a * K.a)) / 2 - static_cast<double>(K.v) * jstar);
            return K.After((static_cast<Quad>(b) - K.a) / jstar, jstar);
        }
    }
    return K;
}

// The visit hands each builder the concrete limits type. Exits need the whole phase because x must
// lie on it, while reversals get only the start knot and may report that nothing was built.
void Build(Shape shape, double x, const ClassLimits& limits, const Phase& p, StopSlot& slot) {
    std::visit(
        [&](const auto& l) {
            switch (shape) {
                case Shape::ExitAccelerationPhase:
                    BuildExitAccelerationPhaseCandidate(x, p.Ref(), l, slot);
                    break;
                case Shape::ExitJerkPhase:
                    BuildExitJerkPhaseCandidate(x, p.Ref(), l, slot);
                    break;
                case Shape::ReverseViaAcceleration:
                {
                    // The returned flag and the state of the slot must agree, whichever of the two
                    // a caller tests.
                    const bool built = BuildReverseViaAccelerationCandidate(x, l, p.Start(), slot);
                    EXPECT_EQ(built, slot.has_value());
                }
                    break;
                case Shape::ReverseViaJerk:
                {
                    const bool built = BuildReverseViaJerkCandidate(x, l, p.Start(), slot);
                    EXPECT_EQ(built, slot.has_value());
                }
                    break;
            }
        },
        limits);
}

// Magnitudes for acceleration, deceleration and jerk; PhasesWithin applies the signs according to
// the direction of motion.
struct Bounds {
    double a, d, j;
};

// The limits of the stop: the class's own, the higher ones where the class
// has them; after a zero crossing only the normal ones.
Bounds StopBounds(const ClassLimits& c, bool reversal) {
    switch (c.index()) {
        case 0: {
            const auto& l = std::get<0>(c);
            return {l.acceleration, l.acceleration, l.jerk};
        }
        case 1: {
            const auto& l = std::get<1>(c);
            return {l.acceleration, reversal ? l.deceleration : l.higherDeceleration, l.jerk};
        }
        case 2: {
            const auto& l = std::get<2>(c);
            return {l.acceleration, l.deceleration, l.jerk};
        }
        default: {
            const auto& l = std::get<3>(c);
            // The crossing itself runs at the higher jerk, but the stop after it is held to the
            // normal limits: 1.5 and 3 for the last set instead of 2.5 and 6.
            if (reversal) return {l.acceleration, l.deceleration, l.jerk};
            return {l.acceleration, l.higherDeceleration, l.higherJerk};
        }
    }
}

struct KindCase {
    Shape shape;
    double x0, x1;
};

// The switch intervals that the phases above span.
KindCase CaseOf(Shape s) {
    switch (s) {
        case Shape::ExitAccelerationPhase:
            return {s, 1, 3};
        case Shape::ExitJerkPhase:
            return {s, 0.5, 1.5};
        case Shape::ReverseViaAcceleration:
            // At the upper end x equals the held acceleration 1, so the switch comes at velocity 0
            // and the turning phase has no length.
            return {s, 0, 1};
        case Shape::ReverseViaJerk:
            return {s, 0, 2};
    }
    return {s, 0, 0};
}

bool IsReversal(Shape s) { return s == Shape::ReverseViaJerk || s == Shape::ReverseViaAcceleration; }

TEST(SwitchCandidates, EveryKindStartsAtTheSwitchStateAndStopsWithinItsClassLimits) {
    // Kind 6, for example, is shape 1 (ExitJerkPhase) with class 2 (AsymmetricLimits).
    for (uint32_t kind = 0; kind < 16; ++kind) {
        const Shape shape = static_cast<Shape>(kind / 4);
        const ClassLimits& limits = kClasses[kind % 4];
        const KindCase kc = CaseOf(shape);
        const Phase p = MakePhase(shape);
        const double jstar = ReversalJerkOf(limits);
        // Starts anew for each kind, since end positions compare only along one phase; the huge
        // negative value lets the first candidate pass.
        double previousEnd = -1e300;
        for (int s = 0; s <= 8; ++s) {
            // Nine evenly spaced values including both ends, where phases shrink to zero length
            // and rounding matters most.
            const double x = kc.x0 + (kc.x1 - kc.x0) * s / 8;
            SCOPED_TRACE(::testing::Message() << "kind " << kind << " x " << x);
            StopSlot slot;
            Build(shape, x, limits, p, slot);
            ASSERT_TRUE(slot.has_value());
            KnotTrajectory c = slot->View();
            // The reversal branch below reads knot 1, so this has to stop the test rather than
            // just record a failure.
            ASSERT_GE(c.Count(), 2u);
            // The switch state, from the phase's closed form.
            const TrajectoryKnot& S = c.First();
            const QuadState truth = SwitchState(shape, p, x, jstar);
            EXPECT_LT(Abs(Exact(S.position) - truth.p), 1e-12) << Describe(c);
            EXPECT_NEAR(S.velocity, static_cast<double>(truth.v), 1e-12);
            EXPECT_NEAR(S.acceleration, static_cast<double>(truth.a), 1e-12);
            // Candidate times count from the switch, not from the start of the phase being left.
            EXPECT_EQ(S.time, 0.0);
            EXPECT_EQ(S.jerk, 0.0);
            EXPECT_EQ(S.tag, PhaseTag::Start);
            EXPECT_TRUE(KnotsFollowTheirJerks(c));
            EXPECT_TRUE(EndsAtRest(c));
            const Bounds b = StopBounds(limits, IsReversal(shape));
            uint64_t stopFrom = 1;
            if (IsReversal(shape)) {
                // The zero crossing: velocity exactly 0 at acceleration x,
                // under the reversal jerk.
                const TrajectoryKnot& Z = c.knots[1];
                // Exact comparisons: the crossing must store 0 and x themselves, not values that
                // integration has rounded.
                EXPECT_EQ(Z.velocity, 0.0);
                EXPECT_EQ(Z.acceleration, x);
                EXPECT_EQ(Z.jerk, -jstar);
                EXPECT_EQ(Z.tag, PhaseTag::Start);
                // Phase 1 leads to the crossing under the reversal jerk, which can exceed the
                // normal jerk, and starts in backward motion. The bounds and the no-turning-back
                // check therefore begin with the phase after it.
                stopFrom = 2;
            } else {
                // Later exits end further: the residual is monotonic in x.
                const double end = c.Last().position.ToDouble();
                EXPECT_GE(end, previousEnd);
                previousEnd = end;
            }
            EXPECT_TRUE(PhasesWithin(c, stopFrom, b.a, b.d, b.j));
            // Forward from the switch (or the crossing) on: the stop never
            // turns back.
            for (uint64_t i = stopFrom; i < c.Count(); ++i) EXPECT_GE(c.knots[i].velocity, -1e-12) << Describe(c);
        }
    }
}

TEST(SwitchCandidates, ExitAtThePhasesStartTakesTheStartKnotItself) {
    for (uint32_t cls = 0; cls < 4; ++cls) {
        for (Shape shape : {Shape::ExitAccelerationPhase, Shape::ExitJerkPhase}) {
            const Phase p = MakePhase(shape);
            // With x equal to the start value the time on the phase is zero, so the candidate must
            // begin with the phase's start knot unchanged.
            const double x = shape == Shape::ExitAccelerationPhase ? p.Start().velocity : p.Start().acceleration;
            StopSlot slot;
            Build(shape, x, kClasses[cls], p, slot);
            ASSERT_TRUE(slot.has_value());
            TrajectoryKnot expected{p.Start(), 0.0, 0.0, PhaseTag::Start};
            EXPECT_TRUE(SameKnot(slot->knots[0], expected)) << cls;
        }
    }
}

TEST(SwitchCandidates, ReversalViaJerkAtThePeakAccelerationHasNoFirstJerkPhase) {
    // b^2 = (x^2 + a^2) / 2 - v j = a^2 with a = 2, v = -1.5, j = 3, x = sqrt(-5)... so
    // choose v = -0.5: (x^2 + 4) / 2 + 1.5 = 4 at x = 1.
    const SymmetricLimits limits{5, 2, 3};
    const KnotSample P = At(7, -0.5, 2);
    StopSlot slot;
    ASSERT_TRUE(BuildReverseViaJerkCandidate(1.0, limits, P, slot));
    TrajectoryKnot expected{P, 0.0, 0.0, PhaseTag::Start};
    EXPECT_TRUE(SameKnot(slot->knots[0], expected));
    // The single phase falls from acceleration 2 to 1 at jerk 3 and so lasts 1/3. Its mean
    // acceleration 1.5 adds 0.5 to the velocity, which brings -0.5 to exactly 0.
    EXPECT_EQ(slot->knots[1].time, (2.0 - 1.0) / 3);
    EXPECT_TRUE(KnotsFollowTheirJerks(slot->View()));
}

TEST(SwitchCandidates, ReversalViaAccelerationAtItsOwnAccelerationCrossesAtOnce) {
    const LimitsWithHigherDecelerationAndJerk limits{5, 2, 1.5, 3, 2.5, 6};
    const KnotSample P = At(0, -2, 1);
    StopSlot slot;
    ASSERT_TRUE(BuildReverseViaAccelerationCandidate(1.0, limits, P, slot));
    const TrajectoryKnot& S = slot->knots[0];
    const TrajectoryKnot& Z = slot->knots[1];
    EXPECT_EQ(S.velocity, 0.0);  // switch velocity 0
    EXPECT_EQ(Z.time, 0.0);
    // Both parts of the position are compared exactly, because a phase of zero duration must not
    // shift it even by rounding.
    EXPECT_EQ(Z.position.millions, S.position.millions);
    EXPECT_EQ(Z.position.remainder, S.position.remainder);
    EXPECT_EQ(Z.velocity, 0.0);
    EXPECT_EQ(Z.acceleration, 1.0);
    // Holding a = 1 from v = -2 to 0 moves by -2.
    EXPECT_DOUBLE_EQ(S.position.ToDouble(), -2.0);
}

TEST(SwitchCandidates, ReversalViaAccelerationAtTheBracketsStartTakesTheStartKnot) {
    // Start knots whose velocity lies a few ulps after the rounded switch
    // velocity of x: x is the bracket's start, where the candidate leaves
    // from the start knot itself.
    const LimitsWithHigherDecelerationAndJerk higher{5, 2, 1.5, 3, 2.5, 6};
    const SymmetricLimits symmetric{5, 2, 3};
    int rounded = 0;
    for (const ClassLimits& limits : {ClassLimits{symmetric}, ClassLimits{higher}}) {
        const double j = ReversalJerkOf(limits);
        for (double a : {2.0, 1.7, 0.3}) {
            for (double x : {0.1, 0.55, 1.0 / 3.0, 1.3}) {
                // Without x < a the switch velocity would be zero or positive and there would be
                // no backward motion to hold; for a = 0.3 only x = 0.1 remains.
                if (x >= a) continue;
                // The same switch velocity as in SwitchState, factored so that no rounded squares
                // are subtracted: a = 2, x = 1.3 and j = 3 give about -0.385.
                const double vs = (a - x) * (a + x) * 0.5 / (-j);
                for (int ulps = 1; ulps <= 3; ++ulps) {
                    double v = vs;
                    // vs is negative, so stepping towards 1.0 makes v slightly slower than the
                    // switch velocity. The computed hold time (vs - v) / a would then be just
                    // below zero.
                    for (int u = 0; u < ulps; ++u) v = std::nextafter(v, 1.0);
                    SCOPED_TRACE(::testing::Message() << "a " << a << " x " << x << " ulps " << ulps);
                    const KnotSample P = At(4, v, a);
                    StopSlot slot;
                    std::visit([&](const auto& l) { EXPECT_TRUE(BuildReverseViaAccelerationCandidate(x, l, P, slot)); },
                               limits);
                    ASSERT_TRUE(slot.has_value());
                    const TrajectoryKnot& S = slot->knots[0];
                    const TrajectoryKnot& Z = slot->knots[1];
                    EXPECT_TRUE(SameKnot(S, TrajectoryKnot{P, 0.0, 0.0, PhaseTag::Start}));
                    EXPECT_EQ(Z.velocity, 0.0);
                    EXPECT_EQ(Z.acceleration, x);
                    EXPECT_DOUBLE_EQ(Z.time, (a - x) / j);
                    EXPECT_TRUE(KnotsFollowTheirJerks(slot->View()));
                    EXPECT_TRUE(EndsAtRest(slot->View()));
                    ++rounded;
                }
            }
        }
    }
    // Keeps the test from passing with nothing checked if the skip above ever excluded every pair.
    EXPECT_GT(rounded, 0);
}

TEST(SwitchCandidatesFaults, ImpossibleInputsStopTheSystem) {
    const SymmetricLimits limits{5, 2, 3};
    const Phase acc = MakePhase(Shape::ExitAccelerationPhase);
    const Phase jerk = MakePhase(Shape::ExitJerkPhase);
    StopSlot slot;
    // Each case pairs a call with the code it must raise. The phases end at velocity 3 and start
    // at acceleration 0.5, so 3.5 and 0.4 miss them; the radicand is 0 - 2 * 3 = -6; and holding
    // acceleration 0 would never change the velocity.
    struct Case {
        const char* what;
        std::function<void()> run;
        uint32_t code;
    };
    const Case cases[] = {
        {"velocity beyond the phase", [&] { BuildExitAccelerationPhaseCandidate(3.5, acc.Ref(), limits, slot); },
         FatalErrorCode(9)},
        {"acceleration below the phase", [&] { BuildExitJerkPhaseCandidate(0.4, jerk.Ref(), limits, slot); },
         FatalErrorCode(9)},
        {"negative radicand", [&] { BuildReverseViaJerkCandidate(0.0, limits, At(0, 2, 0), slot); },
         kRaiseEmptyValue},
        {"no acceleration to hold", [&] { BuildReverseViaAccelerationCandidate(0.5, limits, At(0, -1, 0), slot); },
         FatalErrorCode(18)},
        {"no room for the crossing",
         [&] {
             // The start knot takes the only place in this buffer, so the crossing knot cannot be
             // appended.
             KnotBuffer<1> one;
             one.Reset(At(0, -0.5, 1));
             AppendZeroCrossing(0.5, limits, one.View());
         },
         FatalErrorCode(17)},
    };
    for (const Case& c : cases) EXPECT_EQ(RaisedCode(c.run), c.code) << c.what;
}

}  // namespace
