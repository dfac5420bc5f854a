#include "coordinated/planning/blend_progress_steps.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace {
namespace blend_progress_steps_test {

// The progress box of every case: speed 1, acceleration +-2, jerk +-20.
ProgressBounds Box(double vmax = 1.0) {
    ProgressBounds b;
    b.vmin = -1;
    b.vmax = vmax;
    b.amin = -2;
    b.amax = 2;
    b.jmin = -20;
    b.jmax = 20;
    return b;
}

// The phases integrated with small explicit steps, independent of the
// closed-form cubic: the end state and the extremes along the way.
struct Integrated {
    ProgressState end{};
    double duration = 0;
    double vmax = -INFINITY, vmin = INFINITY, amax = -INFINITY, amin = INFINITY;
    std::string pattern;  // the jerk signs in order: '+', '-', '0'
};

Integrated Integrate(const ProgressState& s0, const ProgressPhases& ph) {
    Integrated r;
    double v = s0.velocity, a = s0.acceleration, x = s0.position;
    for (uint32_t k = 0; k < ph.count; ++k) {
        const double j = ph.jerk[k], T = ph.duration[k];
        r.pattern += j > 0 ? '+' : j < 0 ? '-' : '0';
        const int n = 20000;
        const double h = T / n;
        for (int i = 0; i < n; ++i) {
            // Midpoint values of a (linear) and v (quadratic to O(h^3)).
            const double am = a + j * h / 2;
            const double vm = v + a * h / 2 + j * h * h / 8;
            x += vm * h;
            v += am * h;
            a += j * h;
            r.vmax = std::fmax(r.vmax, v);
            r.vmin = std::fmin(r.vmin, v);
            r.amax = std::fmax(r.amax, a);
            r.amin = std::fmin(r.amin, a);
        }
        r.duration += T;
    }
    r.end = {v, a, x};
    return r;
}

void ExpectState(const ProgressState& got, const ProgressState& want, const char* what) {
    EXPECT_NEAR(got.velocity, want.velocity, 1e-7) << what;
    EXPECT_NEAR(got.acceleration, want.acceleration, 1e-9) << what;
    EXPECT_NEAR(got.position, want.position, 1e-8) << what;
}

// Velocity after bringing a negative acceleration back to 0 with jerk j.
double Recovered(const ProgressState& s, double j) {
    return s.acceleration < 0 ? s.velocity - s.acceleration * s.acceleration / (2 * j) : s.velocity;
}

struct TowardCase {
    const char* what;
    ProgressState start;
    double T, vmax, cap;
    const char* pattern;
    // The end velocity arrives at vmax, or after braking to cap with jmin
    // would arrive there.
    bool endsAtLimit, brakesOntoLimit;
};

TEST(IntegrateProgressTowardLimit, EachBranchMatchesTheIntegratedPhases) {
    const TowardCase cases[] = {
        {"full jerk, far from every bound", {0, 0, 0}, 0.01, 1, 2, "+", false, false},
        {"above cap, braking would not pass vmax: full jerk", {0, 0, 0}, 0.05, 1, 0.5, "+", false, false},
        {"acceleration above amax comes down", {0.2, 3, 0}, 0.02, 1, 2, "-", false, false},
        {"down to amax, then held there", {0.2, 3, 0}, 0.1, 1, 2, "-0", false, false},
        {"brakes onto vmax as the acceleration reaches cap", {0.9, 1, 0}, 0.05, 1, 0, "+-", false, true},
        {"amax held, braking onto vmax (no jerk of its own)", {0.76, 2, 0}, 0.08, 1, 0, "0-", false, true},
        {"three phases end at vmax with cap", {0.05, 0, 0}, 0.1, 0.01, 0, "+-+", true, false},
        {"three phases, the last one empty", {0.95, 1, 0}, 0.05, 1, 0.5, "+-", false, false},
        {"braking then full jerk arrives at vmax", {0.05, 0, 0}, 0.1, 0.01, 2, "-+", true, false},
        {"braking reaches amin and holds it", {1.5, -1.5, 0}, 0.1, 1, 0, "-0", false, false},
        {"at rest on a tiny vmax: hold, then full jerk onto it", {0, 0, 0}, 0.1, 1e-6, 2, "0+", true, false},
    };
    for (const TowardCase& c : cases) {
        const ProgressBounds B = Box(c.vmax);
        ProgressPhases ph;
        const ProgressState end = IntegrateProgressTowardLimit(c.start, c.T, B, c.cap, &ph);
        const Integrated in = Integrate(c.start, ph);
        EXPECT_EQ(in.pattern, c.pattern) << c.what;
        EXPECT_NEAR(in.duration, c.T, 1e-15) << c.what;
        ExpectState(end, in.end, c.what);
        if (c.endsAtLimit) {
            EXPECT_NEAR(end.velocity, c.vmax, 1e-9) << c.what;
            if (c.start.velocity <= c.vmax) {
                EXPECT_LE(in.vmax, c.vmax + 1e-9) << c.what;
            }
        }
        if (c.brakesOntoLimit) {
            const double braked = (c.cap * c.cap - end.acceleration * end.acceleration) / (2 * B.jmin);
            EXPECT_NEAR(end.velocity + braked, c.vmax, 1e-9) << c.what;
        }
        if (c.start.acceleration <= B.amax) {
            EXPECT_LE(in.amax, B.amax + 1e-9) << c.what;
        }
    }
}

TEST(IntegrateProgressTowardLimit, BrakingNeverLeavesAStopBelowVelocityZero) {
    // Far above a small vmax with little speed: the braking ends where a
    // recovery with jmax would end at velocity 0.
    const ProgressBounds B = Box(0.0);
    const ProgressState s{0.03, 0, 0};
    ProgressPhases ph;
    const ProgressState end = IntegrateProgressTowardLimit(s, 0.1, B, 2, &ph);
    const Integrated in = Integrate(s, ph);
    ExpectState(end, in.end, "recovery");
    EXPECT_EQ(in.pattern.substr(0, 1), "-");
    EXPECT_GE(in.vmin, -1e-9);
    EXPECT_GE(Recovered(end, B.jmax), -1e-9);
}

TEST(IntegrateProgressTowardLimit, ANonPositiveTimeLeavesTheStateAlone) {
    const ProgressState s{0.3, 0.2, 0.1};
    for (const double T : {0.0, -0.1}) {
        const ProgressState e = IntegrateProgressTowardLimit(s, T, Box(), 1);
        EXPECT_EQ(e.velocity, s.velocity);
        EXPECT_EQ(e.acceleration, s.acceleration);
        EXPECT_EQ(e.position, s.position);
    }
}

struct SwitchCase {
    const char* what;
    ProgressState start;
    double J, dt;
    const char* pattern;
};

TEST(ProgressAfterSwitch, EachBranchMatchesTheIntegratedPhases) {
    const SwitchCase cases[] = {
        {"full jerk, then braking", {0.5, 0, 0}, 0.05, 0.1, "+-"},
        {"braking stops at amin, held for the rest", {0.5, 0, 0}, 0, 0.15, "-0"},
        {"braking shortened so that the recovery ends at velocity 0", {0.05, 0, 0}, 0, 0.1, "-0"},
        {"no braking; the held deceleration shortened, then recovery", {0.05, -1, 0}, 0, 0.1, "0+"},
    };
    const ProgressBounds B = Box();
    for (const SwitchCase& c : cases) {
        ProgressPhases ph;
        const ProgressState end = ProgressAfterSwitch(c.start, c.J, c.dt, B, &ph);
        const Integrated in = Integrate(c.start, ph);
        EXPECT_EQ(in.pattern, c.pattern) << c.what;
        EXPECT_NEAR(in.duration, c.dt, 1e-15) << c.what;
        ExpectState(end, in.end, c.what);
        EXPECT_GE(in.amin, B.amin - 1e-9) << c.what;
        // From a state that can still stop forwards, it still can.
        EXPECT_GE(in.vmin, -1e-9) << c.what;
        EXPECT_GE(Recovered(end, B.jmax), -1e-9) << c.what;
    }
}

// A stop from 0.5 at acceleration 0 inside the box: 0.1 s ramp, 0.15 s at
// -2, 0.1 s ramp; symmetric in velocity, so it covers 0.5 * 0.35 / 2.
constexpr double kStop = 0.0875;

struct CheckCase {
    const char* what;
    double position, pathLength, blendIn, remaining, tolerance;
    bool accepted;
    double distanceResidual, timeResidual;
};

TEST(CheckSwitchCandidate, TheStopMustFitAndNotReachTheBlendInEarly) {
    // Time to cover 0.05 on that stop: past the first ramp (0.0466... at
    // 0.1 s), then at v 0.4, a -2: 0.4 t - t^2 = 0.05 - 0.14/3.
    const double tail = 0.05 - (0.05 - 20.0 / 6 * 1e-3);
    const double t05 = 0.1 + (0.4 - std::sqrt(0.16 - 4 * tail)) / 2;
    const CheckCase cases[] = {
        {"fits, blend-in out of reach", 1, 2, 1.5, 0, 1e-12, true, 1 - kStop, 1e100},
        {"does not fit", 1.95, 2, 3, 0, 1e-12, false, 2 - 1.95 - kStop, 1e100},
        {"reaches the blend-in after the active job ends", 1, 2, 1.05, 0.05, 1e-12, true, 1 - kStop, t05 - 0.05},
        {"reaches the blend-in before the active job ends", 1, 2, 1.05, 0.2, 1e-12, false, 1 - kStop, t05 - 0.2},
        {"short by less than the tolerance", 1, 1 + kStop - 5e-13, 2, 0, 1e-12, true, 0, 1e100},
        {"short by more than the tolerance", 1, 1 + kStop - 5e-13, 2, 0, 1e-14, false, -5e-13, 1e100},
    };
    for (const CheckCase& c : cases) {
        BlendSwitchCheck check;
        check.bounds = Box();
        check.pathLength = c.pathLength;
        check.blendIn = c.blendIn;
        check.remaining = c.remaining;
        EXPECT_EQ(CheckSwitchCandidate(check, {0.5, 0, c.position}, c.tolerance), c.accepted) << c.what;
        EXPECT_NEAR(check.distanceResidual, c.distanceResidual, 1e-12) << c.what;
        if (c.timeResidual == 1e100)
            EXPECT_EQ(check.timeResidual, 1e100) << c.what;
        else
            EXPECT_NEAR(check.timeResidual, c.timeResidual, 1e-9) << c.what;
    }
}

bool Safe(const ProgressState& s, double pathLength, double blendIn, double remaining) {
    BlendSwitchCheck check;
    check.bounds = Box();
    check.pathLength = pathLength;
    check.blendIn = blendIn;
    check.remaining = remaining;
    return CheckSwitchCandidate(check, s, 1e-12);
}

TEST(SolveBlendSwitchTime, KeepsASafeFullStepAndRefinesAnUnsafeOne) {
    const ProgressBounds B = Box();
    const double dt = 0.1;
    const ProgressState current{0.5, 0, 0};
    const ProgressState full = IntegrateProgressTowardLimit(current, dt, B, B.amax);

    // Room enough: the full step stays.
    ProgressState P = full;
    ASSERT_TRUE(SolveBlendSwitchTime(P, current, B, dt, 5, 0, 10));
    EXPECT_EQ(P.velocity, full.velocity);
    EXPECT_EQ(P.acceleration, full.acceleration);

    // A path that the full step cannot stop on, but braking at once can:
    // the answer switches in between and its stop fits.
    const ProgressState braking = ProgressAfterSwitch(current, 0, dt, B);
    BlendSwitchCheck probe;
    probe.bounds = B;
    probe.pathLength = 1e9;
    probe.blendIn = 1e9;
    ASSERT_TRUE(CheckSwitchCandidate(probe, full, 1e-12));
    const double fullReach = full.position + probe.stop.GetEndPosition();
    ASSERT_TRUE(CheckSwitchCandidate(probe, braking, 1e-12));
    const double brakingReach = braking.position + probe.stop.GetEndPosition();
    const double L = 0.5 * (fullReach + brakingReach);
    ASSERT_FALSE(Safe(full, L, L, 0));
    P = full;
    ASSERT_TRUE(SolveBlendSwitchTime(P, current, B, dt, L, 0, L));
    EXPECT_TRUE(Safe(P, L, L, 0));
    EXPECT_GT(P.velocity, braking.velocity);
    EXPECT_LT(P.velocity, full.velocity);
    ASSERT_TRUE(CheckSwitchCandidate(probe, P, 1e-12));
    // Ten refinements leave the stop close to the end of the path.
    EXPECT_LT(L - (P.position + probe.stop.GetEndPosition()), 0.05 * (L - brakingReach));
}

TEST(SolveBlendSwitchTime, RefusesWhatCannotBeMadeSafe) {
    const ProgressBounds B = Box();
    const double dt = 0.1;
    {
        // Past the blend-in already.
        ProgressState P{0.5, 0, 1.2};
        EXPECT_FALSE(SolveBlendSwitchTime(P, {0.5, 0, 1.1}, B, dt, 1.0, 0, 10));
    }
    {
        // Even braking at once runs off the path.
        const ProgressState current{0.5, 0, 0};
        ProgressState P = IntegrateProgressTowardLimit(current, dt, B, B.amax);
        EXPECT_FALSE(SolveBlendSwitchTime(P, current, B, dt, 0.05, 0, 0.05));
    }
    {
        // Decelerating so hard that no switch avoids velocity below 0.
        const ProgressState current{0.01, -1, 0};
        ProgressState P = IntegrateProgressTowardLimit(current, dt, B, B.amax);
        EXPECT_FALSE(SolveBlendSwitchTime(P, current, B, dt, 1e-3, 0, 1e-3));
    }
}

}  // namespace blend_progress_steps_test
}  // namespace
