#include "profiles/point_to_point/velocity_transition.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>

#include "profiles/profile_checks.h"

namespace {

using test::Dump;
using test::PhasesChain;
using test::StaysInBox;

const LimitBox kUnitBox{-2, 2, -1, 1, -1, 1};

TEST(VelocityTransition, StartEqualToTargetIsASingleRecord) {
    ThreePhaseProfile p;
    ASSERT_TRUE(PlanVelocityTransitionIntoProfile({0.5, 0.25, 7}, {0.5 + 5e-11, 0.25, 0}, kUnitBox, p));
    EXPECT_TRUE(p.IsValid());
    EXPECT_EQ(p.Count(), 0u);
    EXPECT_EQ(p.records[0].velocity, 0.5 + 5e-11);
    EXPECT_EQ(p.records[0].position, 7.0);
}

TEST(VelocityTransition, TargetJustOutsideTheBox) {
    ThreePhaseProfile p;
    ASSERT_TRUE(PlanVelocityTransitionIntoProfile({0, 0, 0}, {2 + 1e-11, 0, 0}, kUnitBox, p));
    EXPECT_EQ(p.GetEndState().velocity, 2 + 1e-11);
    // Planned to vmax itself: the phase before the end record ends there.
    EXPECT_TRUE(PhasesChain(p.Buffer(), 1e-9));
    EXPECT_FALSE(PlanVelocityTransitionIntoProfile({0, 0, 0}, {2 + 1e-9, 0, 0}, kUnitBox, p));
    EXPECT_FALSE(p.IsValid());
    EXPECT_FALSE(PlanVelocityTransitionIntoProfile({0, 0, 0}, {0, -1 - 1e-9, 0}, kUnitBox, p));
}

TEST(VelocityTransition, CorrectsAStartAccelerationAboveTheBox) {
    ThreePhaseProfile p;
    ASSERT_TRUE(PlanVelocityTransitionIntoProfile({0, 1.5, 0}, {1.8, 0, 0}, kUnitBox, p));
    EXPECT_EQ(p.records[0].jerk, -1.0);
    EXPECT_EQ(p.records[1].acceleration, 1.0);
    EXPECT_DOUBLE_EQ(p.records[1].time, 0.5);
    EXPECT_TRUE(PhasesChain(p.Buffer(), 1e-12));
    EXPECT_EQ(p.GetEndState().velocity, 1.8);
}

TEST(VelocityTransition, TwoPhasesWithoutPlateauThreeWithIt) {
    ThreePhaseProfile p;
    ASSERT_TRUE(PlanVelocityTransitionIntoProfile({0, 0, 0}, {0.5, 0, 0}, kUnitBox, p));
    ASSERT_EQ(p.Count(), 2u);
    EXPECT_EQ(p.records[0].jerk, 1.0);
    EXPECT_EQ(p.records[1].jerk, -1.0);
    EXPECT_NEAR(p.records[1].acceleration, std::sqrt(0.5), 1e-15);
    ASSERT_TRUE(PlanVelocityTransitionIntoProfile({0, 0, 0}, {1.8, 0, 0}, kUnitBox, p));
    ASSERT_EQ(p.Count(), 3u);
    EXPECT_EQ(p.records[1].jerk, 0.0);
    EXPECT_EQ(p.records[1].acceleration, 1.0);
    EXPECT_NEAR(p.GetEndTime(), 1.8 + 1.0, 1e-12);
}

TEST(VelocityTransition, StopEndsAtRestAtTheClosedFormDistance) {
    ThreePhaseProfile p;
    ASSERT_TRUE(PlanStopIntoProfile({1, 0, 3}, kUnitBox, p));
    ASSERT_EQ(p.Count(), 2u);
    EXPECT_EQ(p.records[0].jerk, -1.0);
    EXPECT_EQ(p.records[1].jerk, 1.0);
    EXPECT_DOUBLE_EQ(p.records[1].acceleration, -1.0);
    EXPECT_DOUBLE_EQ(p.records[1].time, 1.0);
    EXPECT_DOUBLE_EQ(p.GetEndTime(), 2.0);
    EXPECT_DOUBLE_EQ(p.GetEndPosition(), 4.0);
    EXPECT_EQ(p.GetEndState().velocity, 0.0);
    EXPECT_EQ(p.GetEndState().acceleration, 0.0);
}

TEST(VelocityTransition, RefusesSmallBuffersAndBadInput) {
    FixedProfile<2> small;
    small.records[0].velocity = 42;
    EXPECT_FALSE(PlanVelocityTransitionAt({0, 0, 0}, {1, 0, 0}, kUnitBox, small.Buffer()));
    EXPECT_EQ(small.records[0].velocity, 42);
    EXPECT_FALSE(PlanStopIntoProfile({1, 0, 0}, kUnitBox, small));
    ThreePhaseProfile p;
    EXPECT_FALSE(PlanVelocityTransitionIntoProfile({NAN, 0, 0}, {1, 0, 0}, kUnitBox, p));
    EXPECT_FALSE(PlanVelocityTransitionIntoProfile({0, 0, 0}, {1, NAN, 0}, kUnitBox, p));
    EXPECT_FALSE(PlanVelocityTransitionIntoProfile({0, 0, 0}, {1, 0, 0}, {-2, 2, -1, 1, NAN, 1}, p));
    EXPECT_FALSE(PlanVelocityTransitionIntoProfile({0, 0, 0}, {1, 0, 0}, {-2, 2, -1, 1, 1, 1}, p));
    EXPECT_FALSE(p.IsValid());
}

// Around the velocity one jerk phase reaches, v0 + (a1^2 - a0^2) / 2 jmin
// here: inside the 1e-12 relative tolerance one phase of (a1 - a0) / jmin,
// beyond it a change that first raises (above the reach) or lowers (below)
// the acceleration; at two scales of velocity and acceleration.
TEST(VelocityTransition, TargetAroundTheOnePhaseReach) {
    struct Case {
        double scale, offset;  // velocities scale^2, accelerations scale; v1 = reach (1 + offset)
        bool onePhase;
        double firstJerk;
    };
    const Case cases[] = {{1, 0, true, -1},     {1, 3e-13, true, -1},    {1, -3e-13, true, -1},
                          {1, 1e-8, false, 1},  {1, -1e-8, false, -1},   {1, 2e-10, false, 1},
                          {1e3, 0, true, -1},   {1e3, -3e-13, true, -1}, {1e3, 1e-8, false, 1},
                          {1e3, -2e-10, false, -1}};
    for (const Case& c : cases) {
        const double k = c.scale;
        const LimitBox box{-10 * k * k, 10 * k * k, -2 * k, 2 * k, -1, 1};
        const double a0 = 1.5 * k, a1 = 0.5 * k;
        const double reach = k * k + (a1 * a1 - a0 * a0) / -2.0;  // 2 k^2
        ASSERT_EQ(reach, 2 * k * k);
        const double v1 = reach * (1 + c.offset);
        ThreePhaseProfile p;
        ASSERT_TRUE(PlanVelocityTransitionIntoProfile({k * k, a0, 0}, {v1, a1, 0}, box, p)) << c.scale << " " << c.offset;
        EXPECT_EQ(p.GetEndState().velocity, v1);
        EXPECT_EQ(p.GetEndState().acceleration, a1);
        EXPECT_EQ(p.records[0].jerk, c.firstJerk) << c.scale << " " << c.offset;
        if (c.onePhase) {
            ASSERT_EQ(p.Count(), 1u) << c.scale << " " << c.offset;
            EXPECT_NEAR(p.GetEndTime(), (a1 - a0) / -1.0, 1e-12 * k);
        } else {
            EXPECT_GE(p.Count(), 2u) << c.scale << " " << c.offset;
            EXPECT_TRUE(PhasesChain(p.Buffer(), 1e-9 * k * k));
        }
    }
}

TEST(VelocityTransition, TwoPhaseChangeWithoutRealPeakFails) {
    // Rising first to reach a lower velocity has no real peak acceleration:
    // refused, nothing appended (not a plan of NaN durations).
    ThreePhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    b.Reset({0, 0, 0});
    EXPECT_FALSE(PlanTwoPhaseAccelerationChange(b, 0.0, 0.0, -1.0, 0.0, 1.0, -1.0));
    EXPECT_EQ(p.Count(), 0u);
    // The same change the right way round: peak -1 after 1 s.
    ASSERT_TRUE(PlanTwoPhaseAccelerationChange(b, 0.0, 0.0, -1.0, 0.0, -1.0, 1.0));
    ASSERT_EQ(p.Count(), 2u);
    EXPECT_DOUBLE_EQ(p.records[1].acceleration, -1.0);
    EXPECT_EQ(p.GetEndState().velocity, -1.0);
}

// Time of a symmetric velocity change between two states at rest in
// acceleration: trapezoid or triangle of acceleration.
double OptimalChangeTime(double dv, double A, double J) {
    dv = std::fabs(dv);
    return dv >= A * A / J ? dv / A + A / J : 2.0 * std::sqrt(dv / J);
}

TEST(VelocityTransition, RandomChangesEndExactlyInsideTheBox) {
    std::mt19937_64 rng(4242);
    std::uniform_real_distribution<double> u(0.0, 1.0), logu(-1.0, 1.0);
    for (int i = 0; i < 300; ++i) {
        const double A = std::pow(10.0, logu(rng)), J = std::pow(10.0, logu(rng));
        const LimitBox box{-5.0, 5.0, -A, A, -J, J};
        MotionState1D s{-4.0 + 8.0 * u(rng), (2.0 * u(rng) - 1.0) * A, 10.0 * u(rng)};
        MotionState1D t{-4.0 + 8.0 * u(rng), (2.0 * u(rng) - 1.0) * A, 0.0};
        const bool restInAcceleration = i % 3 == 0;
        if (restInAcceleration) s.acceleration = t.acceleration = 0.0;
        // Only states the box admits in both directions of time.
        MotionState1D cs = s, ct = t;
        if (!ClampStateIntoLimits(box, cs, true) || !ClampStateIntoLimits(box, ct, true)) continue;
        ThreePhaseProfile p;
        ASSERT_TRUE(PlanVelocityTransitionIntoProfile(s, t, box, p)) << "case " << i;
        EXPECT_EQ(p.GetEndState().velocity, t.velocity);
        EXPECT_EQ(p.GetEndState().acceleration, t.acceleration);
        EXPECT_EQ(p.GetStartPosition(), s.position);
        EXPECT_TRUE(PhasesChain(p.Buffer(), 1e-9)) << "case " << i << "\n" << Dump(p.Buffer());
        EXPECT_TRUE(StaysInBox(p.Buffer(), box, 1e-9)) << "case " << i << "\n" << Dump(p.Buffer());
        if (restInAcceleration) {
            EXPECT_NEAR(p.GetEndTime(), OptimalChangeTime(t.velocity - s.velocity, A, J), 1e-9) << "case " << i;
        }
    }
}

// The point-to-point planner takes the mirrored start's stop from the stop it
// planned first, negated; that holds only if the stop is odd in the start
// and the box bit for bit, ties (a start acceleration of zero, a start at a
// bound) and boxes asymmetric in every limit included.
// The point-to-point planner gives up a cruise at vmax without planning it
// when the distance is short of this bound: rising to vmax from a velocity
// that stays >= 0, then stopping, covers at least (vmax^2 - v0^2) / (2 amax)
// + vmax^2 / (2 |amin|), with room for a 1e-6 margin.
TEST(VelocityTransition, RiseAndStopCoverTheirAccelerationBound) {
    std::mt19937_64 rng(149);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    ThreePhaseProfile up, down;
    for (int i = 0; i < 20000; ++i) {
        const double vmax = std::exp(-6.0 + 12.0 * u(rng)), amax = std::exp(-3.0 + 6.0 * u(rng));
        const double amin = -std::exp(-3.0 + 6.0 * u(rng)), jmax = std::exp(-3.0 + 9.0 * u(rng));
        const LimitBox box{-vmax, vmax, amin, amax, -std::exp(-3.0 + 9.0 * u(rng)), jmax};
        const double v0 = i % 5 == 0 ? 0.0 : vmax * u(rng);
        double a0 = i % 5 == 0 ? 0.0 : amin + (amax - amin) * u(rng);
        if (a0 < 0.0 && v0 < a0 * a0 / jmax) a0 = -std::sqrt(v0 * jmax);
        ASSERT_TRUE(PlanVelocityTransitionIntoProfile({v0, a0, 0}, {vmax, 0, 0}, box, up));
        ASSERT_TRUE(PlanVelocityTransitionIntoProfile({vmax, 0, 0}, {0, 0, 0}, box, down));
        const double covered = up.GetEndPosition() + down.GetEndPosition();
        const double least = (vmax * vmax - v0 * v0) / (2.0 * amax) + vmax * vmax / (-2.0 * amin);
        EXPECT_GE(covered, least * (1.0 - 1e-6) - 1e-9) << Dump(up) << Dump(down);
    }
}

// From a start moving backwards whose stop only rises, the rise to vmax gets
// no further back than the stop: it and the stop from vmax cover at least
// the start's stop distance + vmax^2 / (2 amax) + vmax^2 / (2 |amin|).
TEST(VelocityTransition, RiseFromBackwardsCoversItsStopAndTheAccelerationBound) {
    std::mt19937_64 rng(1492);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    ThreePhaseProfile up, down, stop;
    for (int i = 0; i < 20000; ++i) {
        const double vmax = std::exp(-6.0 + 12.0 * u(rng)), amax = std::exp(-3.0 + 6.0 * u(rng));
        const double amin = -std::exp(-3.0 + 6.0 * u(rng)), jmax = std::exp(-3.0 + 9.0 * u(rng));
        const double jmin = -std::exp(-3.0 + 9.0 * u(rng));
        const LimitBox box{-vmax, vmax, amin, amax, jmin, jmax};
        const double v0 = -vmax * u(rng);
        double a0 = amin + (amax - amin) * u(rng);
        if (a0 > 0.0 && v0 + a0 * a0 / -jmin > 0.0) a0 = std::sqrt(v0 * jmin);
        ASSERT_TRUE(PlanVelocityTransitionIntoProfile({v0, a0, 0}, {0, 0, 0}, box, stop));
        ASSERT_TRUE(PlanVelocityTransitionIntoProfile({v0, a0, 0}, {vmax, 0, 0}, box, up));
        ASSERT_TRUE(PlanVelocityTransitionIntoProfile({vmax, 0, 0}, {0, 0, 0}, box, down));
        const double covered = up.GetEndPosition() + down.GetEndPosition();
        const double rise = vmax * vmax / (2.0 * amax), fall = vmax * vmax / (-2.0 * amin);
        const double d = stop.GetEndPosition();
        EXPECT_GE(covered, d + rise + fall - 1e-6 * (std::fabs(d) + rise + fall) - 1e-9)
            << Dump(stop) << Dump(up) << Dump(down);
    }
}

// A box of random bounds, even in velocity, acceleration or jerk for some
// of the case numbers i; u draws from [-1, 1].
LimitBox UnevenBox(std::mt19937_64& rng, std::uniform_real_distribution<double>& u, int i) {
    const double vmax = std::exp(3.0 * u(rng)), amax = std::exp(3.0 * u(rng)), jmax = std::exp(4.0 * u(rng));
    return {i % 4 == 0 ? -vmax : -std::exp(3.0 * u(rng)), vmax,
            i % 3 == 0 ? -amax : -std::exp(3.0 * u(rng)), amax,
            i % 5 == 0 ? -jmax : -std::exp(4.0 * u(rng)), jmax};
}

TEST(VelocityTransition, MirroredStopIsTheStopNegatedBitForBit) {
    std::mt19937_64 rng(917);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 0; i < 20000; ++i) {
        const LimitBox box = UnevenBox(rng, u, i);
        const double vmax = box.vmax, amax = box.amax;
        double v = 2.0 * vmax * u(rng), a = 2.0 * amax * u(rng);
        switch (i % 8) {
            case 0: a = 0.0; break;
            case 1: a = -0.0; break;
            case 2: v = 0.0; break;
            case 3: a = box.amax; break;
            case 4: a = box.amin; break;
            case 5: v = box.vmax; break;
            default: break;
        }
        ThreePhaseProfile p, m;
        const bool planned = PlanVelocityTransition(p.BeginWrite(), {v, a, 0.0}, {0.0, 0.0, 0.0}, box, false);
        ASSERT_EQ(PlanVelocityTransition(m.BeginWrite(), {-v, -a, 0.0}, {0.0, 0.0, 0.0}, MirrorLimitBox(box), false),
                  planned)
            << "case " << i;
        if (!planned) continue;
        const double d = p.records[p.Count()].position - p.records[0].position;
        const double dm = m.records[m.Count()].position - m.records[0].position;
        if (d == 0.0) {
            EXPECT_EQ(dm, 0.0) << "case " << i;
        } else {
            EXPECT_EQ(dm, -d) << "case " << i;
        }
        ASSERT_EQ(m.Count(), p.Count()) << "case " << i;
        for (uint32_t k = 1; k <= p.Count(); ++k) EXPECT_EQ(m.records[k].time, p.records[k].time) << "case " << i;
    }
}

// The planner takes a change's distance from the record-free entry and plans
// its cruise's changes through entries whose zeros are constants: each must
// answer what PlanVelocityTransition answers and plans, bit for bit, also
// where it hands over to the full planning (a target clamped into the box, a
// start acceleration outside the box whose change is checked for an extreme)
// and for the bad input it refuses.
bool SameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

bool SamePlans(const ThreePhaseProfile& a, const ThreePhaseProfile& b) {
    if (a.Count() != b.Count()) return false;
    for (uint32_t k = 0; k <= a.Count(); ++k) {
        const PhaseRecord &x = a.records[k], &y = b.records[k];
        if (!SameBits(x.velocity, y.velocity) || !SameBits(x.acceleration, y.acceleration) ||
            !SameBits(x.position, y.position) || !SameBits(x.jerk, y.jerk) || !SameBits(x.time, y.time))
            return false;
    }
    return true;
}

// Whether the record-free entries agree with the planned records for this
// start, target and box; counts in `planned` the changes that were planned.
void ExpectEntriesAgree(const MotionState1D& s, const MotionState1D& t, const LimitBox& box, const char* what,
                        int& planned) {
    const MotionState1D at0{s.velocity, s.acceleration, 0.0};
    ThreePhaseProfile full;
    const bool ok = PlanVelocityTransition(full.BeginWrite(), at0, t, box, false);
    planned += ok;
    VelocityTransitionEnd end{};
    ASSERT_EQ(PlanVelocityTransitionEnd(at0, t, box, end), ok) << what;
    if (ok) {
        const uint32_t n = full.Count();
        EXPECT_TRUE(SameBits(end.distance, full.records[n].position - full.records[0].position)) << what;
        EXPECT_EQ(end.phases, n) << what;
        EXPECT_TRUE(SameBits(end.firstJerk, n > 0 ? full.records[0].jerk : 0.0)) << what;
    }
    // The folded entries, for the targets they are made for.
    if (SameBits(t.velocity, 0.0) && SameBits(t.acceleration, 0.0)) {
        VelocityTransitionEnd stop{};
        ASSERT_EQ(PlanStopEnd(at0, box, stop), ok) << what;
        if (ok) {
            EXPECT_TRUE(SameBits(stop.distance, end.distance)) << what;
            EXPECT_EQ(stop.phases, end.phases) << what;
        }
    }
    if (SameBits(t.acceleration, 0.0)) {
        ThreePhaseProfile folded;
        ASSERT_EQ(PlanChangeToCruise(folded.BeginWrite(), s, t.velocity, box), ok) << what;
        if (ok) {
            EXPECT_TRUE(SamePlans(folded, full)) << what << "\n" << Dump(folded) << Dump(full);
        }
    }
    for (const bool negative : {false, true}) {
        const double z = negative ? -0.0 : 0.0;
        ThreePhaseProfile stopFull, stopFolded;
        const bool stopOk = PlanVelocityTransition(stopFull.BeginWrite(), {s.velocity, 0.0, 0.0}, {z, z, 0.0}, box, false);
        ASSERT_EQ(PlanStopFromCruise(stopFolded.BeginWrite(), s.velocity, box, negative), stopOk) << what;
        if (stopOk) {
            EXPECT_TRUE(SamePlans(stopFolded, stopFull)) << what << "\n" << Dump(stopFolded) << Dump(stopFull);
        }
    }
}

TEST(VelocityTransition, RecordFreeAndFoldedEntriesPlanWhatTheFullPlanningPlans) {
    const LimitBox unit = kUnitBox;
    struct Case {
        const char* what;
        MotionState1D s, t;
        LimitBox box;
    };
    const Case cases[] = {
        {"stop with a plateau", {1.8, 0.5, 3}, {0, 0, 0}, unit},
        {"stop without one", {0.2, -0.1, 3}, {0, 0, 0}, unit},
        {"backward stop", {-1.9, 0.9, 0}, {0, 0, 0}, unit},
        {"same state", {5e-11, -5e-11, 0}, {0, 0, 0}, unit},
        {"one phase to rest", {0.5, -1.0, 0}, {0, 0, 0}, unit},
        {"start acceleration above the box", {0.0, 1.5, 0}, {1.8, 0, 0}, unit},
        {"start above the box overshooting vmax", {1.9, 1.5, 0}, {0, 0, 0}, unit},
        {"start below the box", {-1.0, -1.2, 0}, {0, 0, 0}, unit},
        {"target just above vmax", {0, 0, 0}, {2 + 1e-11, 0, 0}, unit},
        {"target acceleration just outside", {0, 0, 0}, {1, -1 - 1e-11, 0}, unit},
        {"target beyond the tolerance", {0, 0, 0}, {2 + 1e-9, 0, 0}, unit},
        {"target with acceleration", {0.3, 0.2, 0}, {-1.0, 0.5, 0}, unit},
        {"negative-zero target", {1.2, -0.3, 0}, {-0.0, -0.0, 0}, unit},
        {"NaN start", {NAN, 0, 0}, {0, 0, 0}, unit},
        {"infinite target", {0, 0, 0}, {INFINITY, 0, 0}, unit},
        {"NaN bound", {1, 0, 0}, {0, 0, 0}, {-2, 2, -1, NAN, -1, 1}},
        {"unordered jerk", {1, 0, 0}, {0, 0, 0}, {-2, 2, -1, 1, 1, 1}},
        {"one-directional box", {1, 0, 0}, {0, 0, 0}, {0.5, 2, -1, 1, -1, 1}},
        {"tiny box", {1e-7, 0, 0}, {0, 0, 0}, {-1e-6, 1e-6, -1e-5, 1e-5, -1e-4, 1e-4}},
        {"huge box", {3e9, -2e7, 0}, {0, 0, 0}, {-1e10, 1e10, -1e8, 1e8, -1e12, 1e12}},
    };
    int planned = 0;
    for (const Case& c : cases) ExpectEntriesAgree(c.s, c.t, c.box, c.what, planned);
    EXPECT_GE(planned, 12);

    std::mt19937_64 rng(1494);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 0; i < 20000; ++i) {
        const LimitBox box = UnevenBox(rng, u, i);
        const double vmax = box.vmax, amax = box.amax;
        // Starts a little beyond the box too, so that some are corrected.
        MotionState1D s{1.1 * vmax * u(rng), 1.2 * amax * u(rng), 0.0};
        MotionState1D t{i % 2 == 0 ? 0.0 : vmax * u(rng), i % 6 == 1 ? 0.5 * amax * u(rng) : 0.0, 0.0};
        if (i % 7 == 0) s.acceleration = 0.0;
        if (i % 11 == 0) t.velocity = box.vmax;
        ExpectEntriesAgree(s, t, box, "random", planned);
        if (HasFatalFailure()) return;
    }
}

// The entries for an ordered box plan what the entries that test the box
// plan, bit for bit: the stop from a cruise skips its direction test only
// for a cruise > 0 (a cruise <= 0, tiny or at the same-state tolerance must
// still agree), and a start acceleration inside the bounds appends without
// the merge test the general core makes (PlanVelocityTransitionCore, which
// knows nothing of the start, is the truth for those).
TEST(VelocityTransition, OrderedBoxEntriesPlanWhatTheTestedEntriesPlan) {
    const double cruises[] = {1e-10, std::nextafter(1e-10, 1.0), std::nextafter(1e-10, 0.0), 5e-324, 1e-300,
                              1e-200, 0.0, -0.0, -1e-10, -0.5, 1e20};
    std::mt19937_64 rng(2027);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    int planned = 0, direct = 0;
    for (int i = 0; i < 40000; ++i) {
        LimitBox box = UnevenBox(rng, u, i);
        if (i % 9 == 0) box.vmin = 0.0;
        const double v0 = 1.1 * box.vmax * u(rng);
        double a0 = (box.amax - box.amin) * (0.5 * u(rng) + 0.5) + box.amin;
        if (i % 7 == 0) a0 = i % 14 == 0 ? box.amin : box.amax;
        if (i % 13 == 0) a0 = 0.0;
        const MotionState1D s{v0, a0, 0.0};
        std::string what = "case " + std::to_string(i);

        ThreePhaseProfile tested, ordered;
        const bool riseOk = PlanChangeToCruise(tested.BeginWrite(), s, box.vmax, box);
        ASSERT_EQ(PlanChangeToCruiseInOrderedBox(ordered.BeginWrite(), s, box.vmax, box), riseOk) << what;
        if (riseOk) {
            EXPECT_TRUE(SamePlans(ordered, tested)) << what << "\n" << Dump(ordered) << Dump(tested);
            ThreePhaseProfile core;
            const PhaseBuffer b = core.BeginWrite();
            b.Reset(s);
            if (tested.Count() > 0 &&
                PlanVelocityTransitionCore(b, s, {box.vmax, 0.0, 0.0}, box.amin, box.amax, box.jmin, box.jmax)) {
                ++direct;
                ASSERT_EQ(core.Count(), tested.Count()) << what;
                for (uint32_t k = 1; k <= core.Count(); ++k)
                    EXPECT_TRUE(SameBits(core.records[k].time, tested.records[k].time)) << what;
            }
        }
        const double cruise = i % 4 == 0 ? cruises[(i / 4) % std::size(cruises)] : box.vmax * (u(rng) + 1.0);
        for (const bool negative : {false, true}) {
            ThreePhaseProfile stopTested, stopOrdered;
            const bool ok = PlanStopFromCruise(stopTested.BeginWrite(), cruise, box, negative);
            planned += ok;
            ASSERT_EQ(PlanStopFromCruiseInOrderedBox(stopOrdered.BeginWrite(), cruise, box, negative), ok) << what;
            if (ok) {
                EXPECT_TRUE(SamePlans(stopOrdered, stopTested)) << what << " cruise " << cruise;
            }
        }
        VelocityTransitionEnd end{};
        double distance = NAN;
        const bool stopOk = PlanStopEnd(s, box, end);
        ASSERT_EQ(PlanStopDistanceInOrderedBox(s, box, distance), stopOk) << what;
        if (stopOk) {
            EXPECT_TRUE(SameBits(distance, end.distance)) << what;
        }
        if (HasFatalFailure()) return;
    }
    EXPECT_GE(planned, 60000);
    EXPECT_GE(direct, 20000);
}

}  // namespace
