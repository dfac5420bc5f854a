// Moves of the motion object against independent truth: the closed-form
// time-optimal jerk-limited profile, the resolved limits held every cycle,
// and the positions as the integral of the set velocities.
#include <algorithm>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "motion/dynlimits/path_dyn_limit.h"
#include "mover_motion_support.h"

namespace {
namespace mover_motion_moves_test {

using namespace motion_test;

// Rest to rest over L > 0 with V, A (= D) and J: seven phases of constant
// jerk. Distances from the textbook case split, not from the planners.
struct ClosedForm {
    double jerk[7];
    double duration[7];

    ClosedForm(double L, double V, double A, double J) {
        // Splits a change of speed from 0 to v into jerk time tj and constant-acceleration time
        // ta. If v * J reaches A * A, the acceleration gets to A; otherwise it peaks at sqrt(v *
        // J) and ta is 0. With v = 100, A = 200 and J = 10000, tj is 0.02 s and ta is 0.48 s.
        auto accelPhase = [&](double v, double& tj, double& ta) {
            if (v * J >= A * A) {
                tj = A / J;
                ta = v / A - A / J;
            } else {
                tj = std::sqrt(v / J);
                ta = 0;
            }
        };
        double tj, ta;
        accelPhase(V, tj, ta);
        double cruise = 0;
        const double vTime = 2 * tj + ta;
        // Each ramp averages V / 2 over vTime, so speeding up and slowing down together cover V *
        // vTime. For V = 100 and vTime = 0.52 s that is 52; a move of 300 leaves 248 for the
        // cruise, or 2.48 s.
        if (V * vTime >= L) {
            // V is not reached: the peak velocity vp with vp * T(vp) = L.
            double vp = 0.5 * (-A * A / J + std::sqrt(A * A * A * A / (J * J) + 4 * A * L));
            // The root above assumes that A is reached. If its result contradicts that, the ramp
            // time is 2 * sqrt(vp / J), and vp times that time equals L at this cube root. For L =
            // 10, A = 1000 and J = 10000 the first formula gives about 61.8, too low to reach A,
            // and this one gives about 63.0.
            if (vp * J < A * A) vp = std::cbrt(L * L * J / 4);
            accelPhase(vp, tj, ta);
        } else {
            cruise = (L - V * vTime) / V;
        }
        const double j[7] = {J, 0, -J, 0, -J, 0, J};
        const double d[7] = {tj, ta, tj, cruise, tj, ta, tj};
        for (int i = 0; i < 7; ++i) {
            jerk[i] = j[i];
            duration[i] = d[i];
        }
    }
    double Total() const {
        double t = 0;
        for (double d : duration) t += d;
        return t;
    }
    // {position, velocity, acceleration} at t.
    void At(double t, double out[3]) const {
        double p = 0, v = 0, a = 0;
        // Uses up t phase by phase, cutting the last one short. A time past the end leaves the
        // state at the end of phase seven, so callers may sample beyond Total().
        for (int i = 0; i < 7 && t > 0; ++i) {
            const double h = std::min(t, duration[i]);
            const double j = jerk[i];
            // Position, velocity and acceleration must be updated in this order, since each line
            // needs the phase's starting values of the quantities below it.
            p += v * h + a * h * h / 2 + j * h * h * h / 6;
            v += a * h + j * h * h / 2;
            a += j * h;
            t -= h;
        }
        out[0] = p;
        out[1] = v;
        out[2] = a;
    }
};

struct Case {
    double start, distance, v, a, j;
};

std::vector<Case> SeededCases(uint32_t seed, int n, double scale, double vmax, double amax, double jmax) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<Case> cases;
    for (int i = 0; i < n; ++i) {
        const double sign = u(rng) < 0.5 ? -1.0 : 1.0;
        // The distance is at least 0.01 * scale in size, so it is never zero and its sign is
        // usable in copysign. With scale 300 it lies between 3 and 303 either way. The limits run
        // from 5 to 105 percent of the given maxima. The braces fix the order of the random draws,
        // so a seed gives the same cases each time.
        cases.push_back({(u(rng) - 0.5) * scale, sign * (0.01 + u(rng)) * scale, (0.05 + u(rng)) * vmax,
                         (0.05 + u(rng)) * amax, (0.05 + u(rng)) * jmax});
    }
    return cases;
}

// Checks, cycle by cycle, the limits and the integral of one coordinate.
// The step's quadrature is exact while the jerk stays one of {0, +-J}; a
// step across a phase switch is held to the rule's own error bound
// 2 J h^3 / 12 instead, and there are at most eight such steps in a move.
struct Watch {
    double jerk;  // the coordinate's jerk limit
    double lastP = 0, lastV = 0, lastA = 0;
    double worstIntegral = 0;
    // A ratio to the error bound, not a length: 1 means that the bound is just used up.
    double worstSwitch = 0;
    int switches = 0;
    double worstSpeed = 0;
    double worstAccel = 0;
    explicit Watch(double j) : jerk(j) {}
    // Must run before the first Step with the state of the last cycle; a mover already in motion
    // needs its velocity and acceleration too, or the first step would show a false jump.
    void Start(double p, double v = 0, double a = 0) {
        lastP = p;
        lastV = v;
        lastA = a;
    }
    void Step(double dt, double p, double v, double a) {
        // Trapezoid rule with an end correction from the accelerations. Within one phase the
        // velocity is at most quadratic in time, and for that the rule is exact.
        const double integral = dt * (lastV + v) / 2 + dt * dt * (lastA - a) / 12;
        const double error = std::fabs(p - lastP - integral);
        const double j = std::fabs(a - lastA) / dt;
        // The mean jerk over the step is 0 or the limit when the step lies in one phase. A value
        // in between means that the jerk changed inside the step.
        const bool onePhase = j < 1e-6 * jerk || std::fabs(j - jerk) < 1e-6 * jerk;
        if (onePhase) {
            worstIntegral = std::max(worstIntegral, error);
        } else {
            ++switches;
            // With a jerk of 10000 and a step of 1 ms the bound is about 1.67e-6.
            worstSwitch = std::max(worstSwitch, error / (2 * jerk * dt * dt * dt / 12));
        }
        worstSpeed = std::max(worstSpeed, std::fabs(v));
        worstAccel = std::max(worstAccel, std::fabs(a));
        lastP = p;
        lastV = v;
        lastA = a;
    }
    void ExpectIntegral(double scale) const {
        EXPECT_LE(worstIntegral, 1e-9 * scale);
        EXPECT_LE(worstSwitch, 1.0);
        // Seven phases have eight boundaries, counting the start and the end of the move.
        EXPECT_LE(switches, 8);
    }
};

SingleCoordinateCommand Absolute(double value, const RtSharedPtr<DynLimit>& limit) {
    SingleCoordinateCommand c;
    c.value = value;
    c.kind = kSingleAbsolute;
    c.limit = limit;
    return c;
}

TEST(MoverMotionMoves, MoveXAndMoveYFollowTheClosedFormProfile) {
    for (int64_t period : {kMs, kMs / 4}) {
        for (uint32_t axis = 0; axis < 2; ++axis) {
            for (const Case& k : SeededCases(17 + axis, 6, 300, 400, 3000, 50000)) {
                // The coordinate that is not commanded starts at 3 or -4, so the later check can
                // tell that it stayed where it was rather than at zero.
                Mover mv(axis == 0 ? k.start : 3.0, axis == 1 ? k.start : -4.0, 0);
                mv.period = period;
                mv.Cycle();
                const double target = k.start + k.distance;
                CountedCommand c;
                if (axis == 0) {
                    mv.m->MoveX(c.Ref(), Absolute(target, free_test::Limits(k.v, k.a, k.j)));
                } else {
                    mv.m->MoveY(c.Ref(), Absolute(target, free_test::Limits(k.v, k.a, k.j)));
                }
                const ClosedForm truth(std::fabs(k.distance), k.v, k.a, k.j);
                const double scale = std::max(1.0, std::fabs(k.distance));
                const double dt = double(period) * 1e-9;
                // Time zero of the reference profile is the cycle time at which the command was
                // given, so it must be read before the next Cycle.
                const int64_t origin = mv.now;
                Watch w(k.j);
                w.Start(k.start);
                double worstProfile = 0;
                int done = -1;
                // The bound turns a command that never finishes into a failed assertion below
                // instead of an endless loop.
                for (int n = 1; n < 2000000 && done < 0; ++n) {
                    mv.Cycle();
                    const MoverSetState& s = mv.m->SetState();
                    w.Step(dt, s.position[axis], s.velocity[axis], s.acceleration[axis]);
                    double ref[3];
                    truth.At(double(mv.now - origin) * 1e-9, ref);
                    // The closed form knows only a positive distance; copysign turns its travel to
                    // the direction of the move.
                    worstProfile = std::max(worstProfile,
                                            std::fabs(s.position[axis] - (k.start + std::copysign(ref[0], k.distance))));
                    if (c.State() == kCommandDone) done = n;
                }
                const MoverSetState& s = mv.m->SetState();
                ASSERT_GT(done, 0);
                EXPECT_EQ(c.Error(), 0);
                // Exact comparison on purpose: at the end the mover must stand on the commanded
                // value with no rounding left over, and at rest.
                EXPECT_EQ(s.position[axis], target);
                EXPECT_EQ(s.velocity[axis], 0.0);
                EXPECT_EQ(s.acceleration[axis], 0.0);
                EXPECT_EQ(s.position[1 - axis], axis == 0 ? -4.0 : 3.0);
                // Done in the cycle the profile ends.
                EXPECT_NEAR(double(done) * dt, truth.Total(), dt + 1e-12);
                EXPECT_LE(worstProfile, 1e-9 * scale) << k.distance << " " << k.v << " " << k.a << " " << k.j;
                EXPECT_LE(w.worstSpeed, k.v * (1 + 1e-12));
                EXPECT_LE(w.worstAccel, k.a * (1 + 1e-12));
                w.ExpectIntegral(scale);
            }
        }
    }
}

TEST(MoverMotionMoves, MoveCInsideTheWindowFollowsTheClosedForm) {
    for (int64_t period : {kMs, kMs / 4}) {
        for (const Case& k : SeededCases(5, 6, 0.3, 3.0, 30.0, 300.0)) {
            const double start = std::clamp(k.start, -0.15, 0.15);
            // The clamp can shorten the move, so the closed form below takes target - start and
            // not k.distance. A start of 0.1 with a distance of 0.2 ends at 0.18, a move of 0.08.
            const double target = std::clamp(start + k.distance, -0.18, 0.18);
            if (std::fabs(target - start) < 1e-3) continue;
            Mover mv(10, 20, start);
            mv.period = period;
            mv.Cycle();
            CountedCommand c;
            mv.m->MoveC(c.Ref(), Absolute(target, free_test::Limits(k.v, k.a, k.j)));
            const ClosedForm truth(std::fabs(target - start), k.v, k.a, k.j);
            const int64_t origin = mv.now;
            double worst = 0;
            while (c.State() != kCommandDone) {
                mv.Cycle();
                double ref[3];
                truth.At(double(mv.now - origin) * 1e-9, ref);
                worst = std::max(worst, std::fabs(mv.C() - (start + std::copysign(ref[0], target - start))));
                ASSERT_LE(std::fabs(mv.m->SetState().velocity[5]), k.v * (1 + 1e-12));
            }
            EXPECT_EQ(mv.C(), target);
            EXPECT_EQ(mv.m->SetState().velocity[5], 0.0);
            EXPECT_LE(worst, 1e-9);
            mv.Cycle();
            EXPECT_EQ(mv.m->CurrentModeRecord(), (MotionModeRecord{101, 1, 1, 1, 1, 1, 0}));
        }
    }
}

TEST(MoverMotionMoves, MoveToPositionHoldsThePathLimitsAndEndsAtTheTarget) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int64_t period : {kMs, kMs / 4}) {
        for (int i = 0; i < 6; ++i) {
            const double x0 = 200 * u(rng), y0 = 200 * u(rng);
            const double x1 = 200 * u(rng), y1 = 200 * u(rng);
            // Command limits, some above the maximum path dynamics {100, 1000, 1000, 10000}.
            const double v = 60 + 60 * u(rng), a = 600 + 500 * u(rng), j = 8000 + 4000 * u(rng);
            // The lower of command and maximum path dynamics wins: a commanded velocity of 110 is
            // held to 100, one of 70 stays 70. The reference profile must use these resolved
            // values.
            const double vRes = std::min(v, 100.0), aRes = std::min(a, 1000.0), jRes = std::min(j, 10000.0);
            Mover mv(x0, y0, 0);
            mv.period = period;
            mv.Cycle();
            CountedCommand c;
            mv.m->MoveToPosition(c.Ref(), {x1, y1, 0, 0, free_test::Limits(v, a, j), 1, 2, 0});
            const double L = std::hypot(x1 - x0, y1 - y0);
            const ClosedForm truth(L, vRes, aRes, jRes);
            const double dt = double(period) * 1e-9;
            // On a straight path each coordinate gets the path jerk times its share of the
            // direction. For a move of (3, 4) the shares are 0.6 and 0.8. Watch needs these values
            // to recognise steps within one phase.
            const double ux = std::fabs(x1 - x0) / std::hypot(x1 - x0, y1 - y0);
            // The max keeps the root from turning into NaN if rounding lifts ux slightly above 1.
            Watch wx(jRes * ux), wy(jRes * std::sqrt(std::max(0.0, 1 - ux * ux)));
            wx.Start(x0);
            wy.Start(y0);
            double worstSpeed = 0, worstAccel = 0;
            int n = 0;
            while (c.State() != kCommandDone && n < 1000000) {
                mv.Cycle();
                ++n;
                const MoverSetState& s = mv.m->SetState();
                wx.Step(dt, s.position[0], s.velocity[0], s.acceleration[0]);
                wy.Step(dt, s.position[1], s.velocity[1], s.acceleration[1]);
                // The limits apply along the path, so the length of the velocity vector counts; a
                // single coordinate could stay below the limit while the path exceeds it.
                worstSpeed = std::max(worstSpeed, std::hypot(s.velocity[0], s.velocity[1]));
                worstAccel = std::max(worstAccel, std::hypot(s.acceleration[0], s.acceleration[1]));
            }
            const MoverSetState& s = mv.m->SetState();
            ASSERT_EQ(c.State(), kCommandDone);
            EXPECT_EQ(c.Error(), 0);
            EXPECT_NEAR(s.position[0], x1, 1e-9 * std::max(1.0, L));
            EXPECT_NEAR(s.position[1], y1, 1e-9 * std::max(1.0, L));
            EXPECT_EQ(s.velocity[0], 0.0);
            EXPECT_EQ(s.velocity[1], 0.0);
            EXPECT_LE(worstSpeed, vRes * (1 + 1e-9));
            EXPECT_LE(worstAccel, aRes * (1 + 1e-9));
            wx.ExpectIntegral(std::max(1.0, L));
            wy.ExpectIntegral(std::max(1.0, L));
            // A straight line from rest to rest takes the time-optimal time.
            EXPECT_NEAR(double(n) * dt, truth.Total(), 2 * dt);
        }
    }
}

TEST(MoverMotionMoves, MarkersResolveToTheDefaultAndMaximumPathDynamics) {
    // V #Maximum (100), A and D #Default (200), J #Maximum (10000).
    const LimitSet markers{1e303, 1e300, 1e300, 1e303};
    Mover mv(0, 0, 0);
    mv.Cycle();
    CountedCommand c;
    mv.m->MoveToPosition(c.Ref(), {300, 0, 0, 0, ConstructPathXYDynLimitFromLimitSet(markers), 1, 2, 0});
    double peakV = 0, peakA = 0;
    int n = 0;
    while (c.State() != kCommandDone && n < 100000) {
        mv.Cycle();
        ++n;
        peakV = std::max(peakV, std::fabs(mv.m->SetState().velocity[0]));
        peakA = std::max(peakA, std::fabs(mv.m->SetState().acceleration[0]));
    }
    ASSERT_EQ(c.State(), kCommandDone);
    EXPECT_EQ(c.Error(), 0);
    // A move of 300 is long enough to reach both peaks, as the two ramps need only 52. A marker
    // resolved to another value would therefore show up as a different peak.
    EXPECT_NEAR(peakV, 100.0, 1e-9);
    EXPECT_NEAR(peakA, 200.0, 1e-6);
    // The closed form gives 3.52 s: two ramps of 0.52 s and a cruise of 2.48 s. The tolerance is
    // two cycles of 1 ms.
    EXPECT_NEAR(double(n) * 1e-3, ClosedForm(300, 100, 200, 10000).Total(), 2e-3);
}

TEST(MoverMotionMoves, HaltStopsEveryCoordinateAtRestWithinTheLimits) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0.1, 0.9);
    for (int64_t period : {kMs, kMs / 4}) {
        for (int i = 0; i < 4; ++i) {
            Mover mv(0, 0, 0);
            mv.period = period;
            mv.Cycle();
            CountedCommand move, halt;
            const ClosedForm truth(200, 150, 800, 9000);
            mv.m->MoveX(move.Ref(), Absolute(200, free_test::Limits(150, 800, 9000)));
            // Picks a cycle between 10 and 90 percent of the undisturbed move, so the halt can hit
            // different phases. The move takes about 1.61 s; a draw of 0.5 at 1 ms gives cycle
            // 804.
            const int at = int(u(rng) * truth.Total() / (double(period) * 1e-9));
            for (int k = 0; k < at; ++k) mv.Cycle();
            mv.m->Halt(halt.Ref(), free_test::Limits(150, 800, 9000));
            const double dt = double(period) * 1e-9;
            Watch w(9000);
            // The mover is still in motion here, so the watch starts from its full state and the
            // first braking step is checked as well.
            w.Start(mv.m->SetState().position[0], mv.m->SetState().velocity[0], mv.m->SetState().acceleration[0]);
            int n = 0;
            while (halt.State() != kCommandDone && n < 100000) {
                mv.Cycle();
                ++n;
                const MoverSetState& s = mv.m->SetState();
                w.Step(dt, s.position[0], s.velocity[0], s.acceleration[0]);
            }
            ASSERT_EQ(halt.State(), kCommandDone);
            EXPECT_EQ(halt.Error(), 0);
            EXPECT_NE(move.State(), kCommandActive);
            const MoverSetState& s = mv.m->SetState();
            EXPECT_EQ(s.velocity[0], 0.0);
            EXPECT_EQ(s.acceleration[0], 0.0);
            EXPECT_LE(w.worstSpeed, 150 * (1 + 1e-12));
            EXPECT_LE(w.worstAccel, 800 * (1 + 1e-12));
            w.ExpectIntegral(200);
            // The halt has to brake short of the target of the move it replaced, not finish that
            // move.
            EXPECT_LT(s.position[0], 200.0);
            const double x = s.position[0];
            // One more cycle shows that the mover really rests: a leftover velocity or a resumed
            // move would change the position.
            mv.Cycle();
            EXPECT_EQ(mv.m->SetState().position[0], x);
            EXPECT_FALSE(mv.m->IsMoving());
        }
    }
}

}  // namespace mover_motion_moves_test
}  // namespace
