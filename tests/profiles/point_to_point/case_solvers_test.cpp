#include "profiles/point_to_point/point_to_point_cases.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "profiles/profile_checks.h"

namespace {

using test::Dump;
using test::PhasesChain;

TEST(CaseSolvers, SingleJerkPhase) {
    SevenPhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    b.Reset({0, 0, 0});
    const LimitBox box{-10, 10, -10, 10, -6, 6};
    ASSERT_TRUE(SolveSingleJerkPhase(b, {3, 6, 1}, box));
    ASSERT_EQ(p.Count(), 1u);
    EXPECT_EQ(p.records[0].jerk, 6.0);
    EXPECT_EQ(p.GetEndTime(), 1.0);
    EXPECT_EQ(p.GetEndState().velocity, 3.0);
    EXPECT_EQ(p.GetEndState().acceleration, 6.0);
    EXPECT_EQ(p.GetEndPosition(), 1.0);
    // Equal accelerations with different velocities cannot be one phase.
    b.Reset({0, 0, 0});
    EXPECT_FALSE(SolveSingleJerkPhase(b, {1, 0, 1}, box));
    EXPECT_EQ(p.Count(), 0u);
    // A target the phase misses.
    EXPECT_FALSE(SolveSingleJerkPhase(b, {3, 6, 1.5}, box));
}

TEST(CaseSolvers, TwoJerkPhasesRising) {
    SevenPhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    b.Reset({0, 0, 0});
    ASSERT_TRUE(SolveTwoJerkPhases(b, {1, 0, 1}, {-5, 5, -1, 1, -1, 1}, true));
    ASSERT_EQ(p.Count(), 2u);
    EXPECT_NEAR(p.records[1].time, 1.0, 1e-12);
    EXPECT_NEAR(p.GetEndTime(), 2.0, 1e-12);
    EXPECT_NEAR(p.records[1].acceleration, 1.0, 1e-12);
    EXPECT_EQ(p.GetEndPosition(), 1.0);
    EXPECT_TRUE(PhasesChain(b, 1e-12));
    // The peak acceleration 1 does not fit under amax 0.9.
    b.Reset({0, 0, 0});
    EXPECT_FALSE(SolveTwoJerkPhases(b, {1, 0, 1}, {-5, 5, -0.9, 0.9, -1, 1}, true));
    EXPECT_EQ(p.Count(), 0u);
}

TEST(CaseSolvers, DoublePlateauTowardsABackwardTarget) {
    // Built forward: rise 1 s, hold 1 s at amax, fall 2 s, hold 5 s at amin,
    // rise 1 s; the solver must find the same durations.
    const LimitBox box{-10, 10, -1, 1, -1, 1};
    SevenPhaseProfile ref;
    const PhaseBuffer r = ref.Buffer();
    r.Reset({0, 0, 0});
    const double d[5] = {1, 1, 2, 5, 1};
    const double j[5] = {1, 0, -1, 0, 1};
    for (int i = 0; i < 5; ++i) r.AppendPhaseByJerk(d[i], j[i], false);
    const MotionState1D target = ref.GetEndState();
    ASSERT_LT(target.velocity, 0.0);

    SevenPhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    b.Reset({0, 0, 0});
    ASSERT_TRUE(SolveDoublePlateau(b, target, box));
    ASSERT_EQ(p.Count(), 5u);
    for (uint32_t k = 0; k <= 5; ++k) {
        EXPECT_NEAR(p.records[k].time, ref.records[k].time, 1e-9) << k;
        if (k < 5) {
            EXPECT_EQ(p.records[k].jerk, ref.records[k].jerk);
        }
    }
    EXPECT_EQ(p.records[2].acceleration, 1.0);
    EXPECT_EQ(p.records[4].acceleration, -1.0);
    EXPECT_EQ(p.GetEndPosition(), target.position);
    EXPECT_TRUE(PhasesChain(b, 1e-9));
}

TEST(CaseSolvers, HoldAndFall) {
    // Hold 2 s at 1, then fall with jmin to acceleration -0.5.
    const LimitBox box{-10, 10, -1, 1, -1, 1};
    SevenPhaseProfile ref;
    const PhaseBuffer r = ref.Buffer();
    r.Reset({0.5, 1, 0});
    r.AppendPhaseByJerk(2.0, 0.0, false);
    r.AppendPhaseByJerk(1.5, -1.0, false);
    SevenPhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    b.Reset({0.5, 1, 0});
    ASSERT_TRUE(SolveHoldAndFall(b, ref.GetEndState(), box));
    ASSERT_EQ(p.Count(), 2u);
    EXPECT_NEAR(p.records[1].time, 2.0, 1e-9);
    EXPECT_NEAR(p.GetEndTime(), 3.5, 1e-9);
    EXPECT_TRUE(PhasesChain(b, 1e-9));
}

// Targets reached by jmin then jmax alone: the three-phase solution has a
// first duration of zero, which rounding may make slightly negative; the
// clean-up absorbs it and the verified plan still ends on the target.
TEST(CaseSolvers, ThreeJerkPhasesAbsorbsAVanishingFirstPhase) {
    std::mt19937_64 rng(8);
    std::uniform_real_distribution<double> u(0.2, 2.0);
    const LimitBox box{-100, 100, -50, 50, -2, 3};
    int solved = 0, pairs = 0;
    for (int i = 0; i < 50; ++i) {
        SevenPhaseProfile ref;
        ref.Buffer().Reset({u(rng) - 1.0, u(rng) - 1.0, 0});
        const double L = u(rng), M = u(rng);
        ref.AppendPhaseByJerk(L, box.jmin, false);
        ref.AppendPhaseByJerk(M, box.jmax, false);
        SevenPhaseProfile p;
        const PhaseBuffer b = p.Buffer();
        b.Reset(ref.GetStartState());
        if (!SolveThreeJerkPhases(b, ref.GetEndState(), box)) continue;
        ++solved;
        EXPECT_EQ(p.GetEndPosition(), ref.GetEndPosition());
        // The first root that works may be another jmax, jmin, jmax plan,
        // never a slower one than the pair.
        EXPECT_LE(p.GetEndTime(), L + M + 1e-9) << Dump(b);
        if (std::fabs(p.GetEndTime() - (L + M)) < 1e-9) ++pairs;
        EXPECT_TRUE(PhasesChain(b, 1e-9)) << Dump(b);
    }
    EXPECT_GT(solved, 40);
    EXPECT_GT(pairs, 10);
}

LimitBox RandomBox(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> logu(-1.0, 1.0);
    auto mag = [&] { return std::pow(10.0, logu(rng)); };
    return {-mag() * 3, mag() * 3, -mag(), mag(), -mag() * 3, mag() * 3};
}

MotionState1D RandomState(std::mt19937_64& rng, const LimitBox& box) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    return {box.vmin + (box.vmax - box.vmin) * u(rng), box.amin + (box.amax - box.amin) * u(rng),
            -5.0 + 10.0 * u(rng)};
}

// Every solver, on success, appends a chain of phases of the box's jerks
// that ends exactly at the target; on failure it leaves the buffer's count
// and end record as they were.
TEST(CaseSolvers, ContractOnRandomProblems) {
    using Solver = bool (*)(const PhaseBuffer&, const MotionState1D&, const LimitBox&);
    const struct {
        const char* name;
        Solver solve;
        double chainTol;
        int pattern;  // jerks of the known-pattern targets, see below
    } solvers[] = {
        {"SingleJerkPhase", SolveSingleJerkPhase, 1e-9, 0},
        {"TwoJerkPhasesRising",
         [](const PhaseBuffer& b, const MotionState1D& t, const LimitBox& x) { return SolveTwoJerkPhases(b, t, x, true); },
         1e-9, 1},
        {"TwoJerkPhasesFalling",
         [](const PhaseBuffer& b, const MotionState1D& t, const LimitBox& x) {
             return SolveTwoJerkPhases(b, t, x, false);
         },
         1e-9, 2},
        {"DoublePlateau", SolveDoublePlateau, 1e-9, 4},
        {"RisePlateauThenClose",
         [](const PhaseBuffer& b, const MotionState1D& t, const LimitBox& x) {
             return SolveRisePlateauThenClose(b, t, x, false);
         },
         1e-4, 4},
        {"ClosePlateauThenFall", SolveClosePlateauThenFall, 1e-4, 4},
        {"HoldAndFall", SolveHoldAndFall, 1e-9, 3},
        {"ThreeJerkPhases", SolveThreeJerkPhases, 1e-9, 4},
    };
    std::mt19937_64 rng(99);
    for (const auto& s : solvers) {
        int successes = 0;
        for (int i = 0; i < 300; ++i) {
            const LimitBox box = RandomBox(rng);
            MotionState1D e = RandomState(rng, box);
            MotionState1D t = RandomState(rng, box);
            if (i % 2 == 0) {
                // Targets reached by a pattern the solver knows, so that it
                // sees problems it can solve.
                const double patterns[5][3] = {{box.jmax, NAN, NAN},
                                               {box.jmax, box.jmin, NAN},
                                               {box.jmin, box.jmax, NAN},
                                               {0.0, box.jmin, NAN},
                                               {box.jmax, box.jmin, box.jmax}};
                SevenPhaseProfile ref;
                ref.Buffer().Reset(e);
                std::uniform_real_distribution<double> u(0.05, 1.5);
                for (double j : patterns[s.pattern])
                    if (!std::isnan(j)) ref.AppendPhaseByJerk(u(rng), j, false);
                t = ref.GetEndState();
                // The solvers are asked only for targets inside the box.
                if (t.acceleration < box.amin || t.acceleration > box.amax || t.velocity < box.vmin ||
                    t.velocity > box.vmax)
                    continue;
            }
            SevenPhaseProfile p;
            const PhaseBuffer b = p.Buffer();
            b.Reset({0, 0, 0});
            b.AppendPhaseByJerk(0.5, box.jmax, false);
            b.EndRecord().velocity = e.velocity;
            b.EndRecord().acceleration = e.acceleration;
            b.EndRecord().position = e.position;
            const PhaseRecord before = b.EndRecord();
            const bool ok = s.solve(b, t, box);
            if (!ok) {
                EXPECT_EQ(p.Count(), 1u) << s.name << " case " << i;
                EXPECT_EQ(b.records[1].velocity, before.velocity) << s.name << " case " << i;
                EXPECT_EQ(b.records[1].acceleration, before.acceleration) << s.name << " case " << i;
                EXPECT_EQ(b.records[1].position, before.position) << s.name << " case " << i;
                continue;
            }
            ++successes;
            EXPECT_EQ(b.records[1].velocity, before.velocity) << s.name << " case " << i;
            EXPECT_EQ(b.records[1].acceleration, before.acceleration) << s.name << " case " << i;
            EXPECT_EQ(b.records[1].position, before.position) << s.name << " case " << i;
            EXPECT_EQ(b.records[1].time, before.time) << s.name << " case " << i;
            EXPECT_EQ(b.EndRecord().velocity, t.velocity) << s.name << " case " << i;
            EXPECT_EQ(b.EndRecord().acceleration, t.acceleration) << s.name << " case " << i;
            EXPECT_EQ(b.EndRecord().position, t.position) << s.name << " case " << i;
            EXPECT_TRUE(PhasesChain(b, s.chainTol, 1)) << s.name << " case " << i << "\n" << Dump(b);
            for (uint32_t k = 1; k < b.Count(); ++k) {
                const double j = b.records[k].jerk;
                EXPECT_TRUE(j == box.jmin || j == 0.0 || j == box.jmax) << s.name << " case " << i << "\n" << Dump(b);
            }
        }
        EXPECT_GT(successes, 0) << s.name;
    }
}

// The rising single- and two-jerk tries left out by RisingTriesThatMayPlan
// plan nothing: every case plans the same records with the tries the bound
// keeps as with both tries in full. Integrated profiles of both patterns to
// rest (the two-jerk one peaking anywhere up to amax, amax itself included;
// the single phase, whose velocity gap is 0) must keep their tries, so the
// test fails when the bound's margins are made unsafe; random starts around
// both edges of the bound show that it refuses where it may.
TEST(CaseSolvers, TheRisingTriesLeftOutCannotPlan) {
    auto same = [](const PhaseBuffer& a, const PhaseBuffer& b) {
        if (a.Count() != b.Count()) return false;
        for (uint32_t k = 0; k <= a.Count(); ++k) {
            const PhaseRecord &x = a.records[k], &y = b.records[k];
            for (auto [p, q] : {std::pair{x.velocity, y.velocity}, {x.acceleration, y.acceleration},
                                {x.position, y.position}, {x.jerk, y.jerk}, {x.time, y.time}})
                if (std::bit_cast<uint64_t>(p) != std::bit_cast<uint64_t>(q)) return false;
        }
        return true;
    };
    SevenPhaseProfile full, bounded;
    // Both tries as the planner makes them, with and without the bound.
    auto plan = [](const PhaseBuffer& b, const MotionState1D& e, const MotionState1D& t, const LimitBox& box,
                   RisingTries tries) {
        b.Reset(e);
        if (tries == RisingTries::All && SolveSingleJerkPhase(b, t, box)) return 1;
        if (tries != RisingTries::None && SolveTwoJerkPhases(b, t, box, true, tries == RisingTries::All)) return 2;
        return 0;
    };
    int counts[3] = {}, planned = 0;
    auto check = [&](const MotionState1D& e, const MotionState1D& t, const LimitBox& box, bool integrated) {
        const RisingTries tries = RisingTriesThatMayPlan(e, t, box);
        ++counts[static_cast<int>(tries)];
        const int a = plan(full.Buffer(), e, t, box, RisingTries::All);
        const int b = plan(bounded.Buffer(), e, t, box, tries);
        planned += a != 0;
        EXPECT_EQ(a, b) << e.velocity << " " << e.acceleration << " " << t.position;
        EXPECT_TRUE(same(full.Buffer(), bounded.Buffer())) << Dump(full) << Dump(bounded);
        if (integrated) {
            EXPECT_EQ(tries, RisingTries::All) << e.velocity << " " << e.acceleration;
        }
    };
    std::mt19937_64 rng(1494);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    SevenPhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    for (int i = 0; i < 20000; ++i) {
        const double A = std::exp(-2.0 + 4.0 * u(rng)), J = std::exp(-2.0 + 5.0 * u(rng));
        const LimitBox box{-1e3, 1e3, -A, A, -J, J};
        // Integrated: peak p (amax every tenth case), start acceleration below it.
        const double peak = i % 10 == 0 ? A : A * (i % 10 == 1 ? 1e-6 * u(rng) : u(rng));
        const double aE = i % 3 == 0 ? -A * u(rng) : peak - (peak + A) * u(rng);
        b.Reset({(aE * aE - 2.0 * peak * peak) / (2.0 * J), aE, 0.0});
        b.AppendPhaseByJerk((peak - aE) / J, J, false);
        b.AppendPhaseByJerk(peak / J, -J, false);
        check({p.records[0].velocity, p.records[0].acceleration, 0.0}, {0.0, 0.0, b.EndRecord().position}, box, true);
        // The single phase from a negative acceleration.
        const double a1 = -A * u(rng);
        b.Reset({a1 * a1 / (2.0 * J), a1, 0.0});
        b.AppendPhaseByJerk(-a1 / J, J, false);
        check({p.records[0].velocity, p.records[0].acceleration, 0.0}, {0.0, 0.0, b.EndRecord().position}, box, true);
        // Random starts whose velocity gap R = aE^2 / 2 - J vE lies around 0
        // and around amax^2, and anywhere.
        const double a0 = A * (2.0 * u(rng) - 1.0);
        const double gap = i % 3 == 0 ? A * A * (1.0 + 1e-5 * (2.0 * u(rng) - 1.0))
                           : i % 3 == 1 ? A * A * 1e-5 * (2.0 * u(rng) - 1.0)
                                        : A * A * 4.0 * (2.0 * u(rng) - 1.0);
        const double x = (A * A * A / (J * J)) * 4.0 * (2.0 * u(rng) - 1.0);
        check({(a0 * a0 / 2.0 - gap) / J, a0, 0.0}, {0.0, 0.0, x}, box, false);
    }
    // Both refusals occur, and the integrated profiles mostly plan.
    EXPECT_GT(counts[static_cast<int>(RisingTries::None)], 2000);
    EXPECT_GT(counts[static_cast<int>(RisingTries::VelocityRootsOnly)], 2000);
    EXPECT_GT(planned, 30000);
}

}  // namespace

// From rest to rest in a symmetric box, rising to amax and closing (or the
// reverse) can stop only as the profile touching both acceleration bounds,
// 2 amax^3 / jmax^2 long; the planner skips both patterns well short of it.
TEST(CaseSolvers, FromRestThePlateauClosesStopOnlyAtTheTouchingLength) {
    std::mt19937_64 rng(1490);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    SevenPhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    int touched = 0;
    for (int i = 0; i < 4000; ++i) {
        const double a = std::exp(std::log(1e-3) + u(rng) * std::log(1e7)), j = std::exp(-3.0 + 9.0 * u(rng));
        const LimitBox box{0.0, 1e3 * a * a / j, -a, a, -j, j};
        const double touching = 2.0 * a * (a / j) * (a / j);
        const double near = i % 4 == 0 ? 1e-3 * u(rng) : u(rng);
        const double r = (0.98 * touching - 1e-3) * near;
        if (!(r > 0.0)) continue;
        b.Reset({0, 0, 0});
        EXPECT_FALSE(SolveRisePlateauThenClose(b, {0, 0, r}, box, false)) << a << " " << j << " " << r;
        EXPECT_EQ(b.Count(), 0u);
        EXPECT_FALSE(SolveClosePlateauThenFall(b, {0, 0, r}, box)) << a << " " << j << " " << r;
        EXPECT_EQ(b.Count(), 0u);
        // At the touching length itself the pattern does stop.
        b.Reset({0, 0, 0});
        if (SolveRisePlateauThenClose(b, {0, 0, touching}, box, false)) ++touched;
    }
    EXPECT_GT(touched, 1000);
}

// From a moving start to rest in a symmetric box (A, J): the rise-and-close
// pattern cannot stop when v0 - a0^2 / 2J is clearly above 0, nor its
// reverse when it is clearly below, whatever the distance.
TEST(CaseSolvers, FromAMovingStartOnlyOnePlateauCloseCanStop) {
    std::mt19937_64 rng(1491);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    SevenPhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    int rises = 0, falls = 0;
    for (int i = 0; i < 20000; ++i) {
        const double a = std::exp(-3.0 + 6.0 * u(rng)), j = std::exp(-3.0 + 8.0 * u(rng));
        const double vmax = std::exp(-2.0 + 6.0 * u(rng));
        const LimitBox box{-vmax, vmax, -a, a, -j, j};
        const double a0 = a * (2.0 * u(rng) - 1.0), v0 = vmax * (2.0 * u(rng) - 1.0);
        const double s = v0 - a0 * a0 / (2.0 * j);
        const double margin = 1e-6 * (std::fabs(v0) + (a * a + a0 * a0) / j) + 1e-9 * a * std::fmax(a, 1.0) / j;
        const double x = (i % 3 == 0 ? 1e-3 : 50.0) * (2.0 * u(rng) - 1.0);
        b.Reset({v0, a0, 0});
        const bool rise = SolveRisePlateauThenClose(b, {0, 0, x}, box, false);
        b.Reset({v0, a0, 0});
        const bool fall = SolveClosePlateauThenFall(b, {0, 0, x}, box);
        if (s > margin) {
            EXPECT_FALSE(rise) << v0 << " " << a0 << " " << x << " " << Dump(p);
        }
        if (s < -margin) {
            EXPECT_FALSE(fall) << v0 << " " << a0 << " " << x << " " << Dump(p);
        }
        rises += rise;
        falls += fall;
    }
    // Both patterns do stop on their own side.
    EXPECT_GT(rises, 100);
    EXPECT_GT(falls, 20);
}

// The same with acceleration bounds A = amax and B = -amin apart: the
// dividing value of v0 - a0^2 / 2J moves to (B^2 - A^2) / J, from rest too.
TEST(CaseSolvers, FromAMovingStartInAnUnevenBoxOnlyOnePlateauCloseCanStop) {
    std::mt19937_64 rng(1492);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    SevenPhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    int rises = 0, falls = 0, risesAboveZero = 0, fallsBelowZero = 0;
    for (int i = 0; i < 20000; ++i) {
        const double a = std::exp(-3.0 + 6.0 * u(rng)), j = std::exp(-3.0 + 8.0 * u(rng));
        const double bmin = a * std::exp(3.0 * u(rng) - 1.5);
        const double vmax = std::exp(-2.0 + 6.0 * u(rng));
        const LimitBox box{-vmax, vmax, -bmin, a, -j, j};
        const bool atRest = i % 5 == 0;
        const double a0 = atRest ? 0.0 : -bmin + (a + bmin) * u(rng);
        const double v0 = atRest ? 0.0 : vmax * (2.0 * u(rng) - 1.0);
        const double split = (bmin * bmin - a * a) / j, m = std::fmax(a, bmin);
        const double s = v0 - a0 * a0 / (2.0 * j);
        const double margin = 1e-6 * (std::fabs(v0) + (m * m + a0 * a0) / j + std::fabs(split)) +
                              1e-9 * m * std::fmax(m, 1.0) / j;
        const double x = (i % 3 == 0 ? 1e-3 : 50.0) * (2.0 * u(rng) - 1.0) + (atRest ? 60.0 * u(rng) : 0.0);
        b.Reset({v0, a0, 0});
        const bool rise = SolveRisePlateauThenClose(b, {0, 0, x}, box, false);
        b.Reset({v0, a0, 0});
        const bool fall = SolveClosePlateauThenFall(b, {0, 0, x}, box);
        if (s > split + margin) {
            EXPECT_FALSE(rise) << v0 << " " << a0 << " " << x << " " << Dump(p);
        }
        if (s < split - margin) {
            EXPECT_FALSE(fall) << v0 << " " << a0 << " " << x << " " << Dump(p);
        }
        rises += rise;
        falls += fall;
        // Stops on the far side of 0 show the dividing value is not 0.
        risesAboveZero += rise && s > margin;
        fallsBelowZero += fall && s < -margin;
    }
    EXPECT_GT(rises, 100);
    EXPECT_GT(falls, 20);
    EXPECT_GT(risesAboveZero, 10);
    EXPECT_GT(fallsBelowZero, 10);
}

// Hold at A from v >= 0, fall at -J to the lowest acceleration p, close at J
// to (vT, aT): the hold's duration follows from the velocity, and no hold is
// negative only for p <= -P (P^2 = (A^2 + aT^2) / 2 - J (vT - v), aT below
// P). The plateau-close solvers rest on this: of those profiles, the one of
// p = -P and no hold covers the least distance. Checked on the integrated
// phases over a grid of p down to -A.
TEST(CaseSolvers, ThePlateauCloseWithoutAHoldCoversTheLeast) {
    std::mt19937_64 rng(1493);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    SevenPhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    int checked = 0;
    for (int i = 0; i < 2000; ++i) {
        const double A = std::exp(-2.0 + 4.0 * u(rng)), J = std::exp(-2.0 + 5.0 * u(rng));
        const double v = (i % 4 == 0 ? 1e-3 : 5.0) * u(rng);
        const double aT = A * (2.0 * u(rng) - 1.0), vT = 5.0 * (2.0 * u(rng) - 1.0);
        const double Q = (A * A + aT * aT) / 2.0 - J * (vT - v);
        if (!(Q > 0.0)) continue;
        const double P = std::sqrt(Q);
        if (!(aT < P && aT + P >= 0.0 && P < A)) continue;
        auto distance = [&](double low) {
            const double hold = (low * low - Q) / (J * A);
            b.Reset({v, A, 0.0});
            b.AppendPhaseByJerk(std::fmax(hold, 0.0), 0.0, false);
            b.AppendPhaseByJerk((A - low) / J, -J, false);
            b.AppendPhaseByJerk((aT - low) / J, J, false);
            EXPECT_NEAR(b.EndRecord().velocity, vT, 1e-9 * (1.0 + std::fabs(vT) + A * A / J));
            EXPECT_NEAR(b.EndRecord().acceleration, aT, 1e-9 * A);
            return b.EndRecord().position;
        };
        const double least = distance(-P);
        for (int k = 1; k <= 40; ++k) {
            const double low = -P - (A - P) * k / 40.0;
            EXPECT_GE(distance(low), least - 1e-9 * (1.0 + std::fabs(least))) << v << " " << A << " " << J << " " << low;
        }
        ++checked;
    }
    EXPECT_GT(checked, 300);
}
