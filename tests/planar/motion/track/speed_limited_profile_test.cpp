// Velocity-limit sections along routes and the speed-limited profile that
// follows them: sections against a dense sampling of the limits, the start
// checks at their tolerances, and seeded moves sampled at 1 ms against the
// section limits, the box and the target.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "ortelia/ortelia.h"
#include "planar/motion/track/fake_route_tracks.h"
#include "planar/motion/track/speed_limited_profile.h"
#include "profiles/point_to_point/velocity_transition.h"

namespace {

// Checks how velocity limits on tracks become a list of sections along a route, and how a profile
// drives a mover through such a list without exceeding it. The section tests go through Build and
// compare with known geometry or with TrueLimit. The profile tests write their sections by hand,
// call Start once, and then mostly let Follow call Update every millisecond, feeding each result
// back in as the next state. Start has to succeed before the first Update, and the traces are
// judged against a copy of the sections taken before Start.
constexpr double kInf = std::numeric_limits<double>::infinity();

// A vector of pointers to the derived type does not convert to one of the base type, so the
// pointers are copied one by one, in route order.
std::vector<RtSharedPtr<IRouteTrack>> AsRoute(const std::vector<RtSharedPtr<FakeTrack>>& tracks) {
    std::vector<RtSharedPtr<IRouteTrack>> r;
    for (const auto& t : tracks) r.push_back(t);
    return r;
}

VelocitySections Build(const std::vector<RtSharedPtr<IRouteTrack>>& route, double V, uint16_t mode, double ac,
                       double position, std::optional<double> target) {
    VelocitySections out;
    // The direction is worked out from the same route size, position and target that go into the
    // request, so the two cannot disagree.
    const bool forward = IsForwardRequest(route.size(), position, target);
    // The request only points into the route's storage, so the vector has to stay alive until the
    // build returns.
    const SectionRequest r{route.data(), route.size(), V, mode, ac, position, target, forward};
    EXPECT_EQ(BuildVelocitySections(r, out), 0);
    return out;
}

TEST(VelocitySections, WithoutDetailOneSectionOfV) {
    auto t = MakeFakeTrack(1, 500.0);
    const auto route = AsRoute({t});
    VelocitySections s = Build(route, 300.0, kDynamicsModeNone, 1000.0, 10.0, 400.0);
    ASSERT_EQ(s.Count(), 1u);
    // The section has no real ends: neither the position 10 nor the target 400 appears in it, only
    // the bounds of plus and minus 1e20.
    EXPECT_EQ(s[0].start, -1e20);
    EXPECT_EQ(s[0].end, 1e20);
    EXPECT_EQ(s[0].limit, 300.0);
    s = Build(route, 300.0, kDynamicsModeNone, 1000.0, 100.0, 40.0);
    ASSERT_EQ(s.Count(), 1u);
    // In a backward list a section's start is greater than its end, so code that walks the
    // sections has to compare along the direction of travel.
    EXPECT_EQ(s[0].start, 1e20) << "backward";
    EXPECT_EQ(s[0].end, -1e20);
}

TEST(VelocitySections, ACurveOfRadius10LimitsTo100AndEqualNeighboursMerge) {
    auto t = MakeFakeTrack(1, 300.0);
    // A quarter circle of radius 10, about 15.7 long. With a curve acceleration of 1000 the limit
    // is sqrt(1000 * 10) = 100.
    const double arc = 10.0 * M_PI / 2.0;
    t->curves.PushBack({0.0, 50.0, kInf});
    t->curves.PushBack({50.0, 100.0, kInf});
    t->curves.PushBack({100.0, 100.0 + arc, 10.0});
    t->curves.PushBack({100.0 + arc, 300.0, kInf});
    const VelocitySections s = Build(AsRoute({t}), 500.0, kDynamicsModeCurveLimited, 1000.0, 0.0, 250.0);
    ASSERT_EQ(s.Count(), 3u) << "the two straight spans merged";
    EXPECT_EQ(s[0].start, 0.0);
    EXPECT_EQ(s[0].end, 100.0);
    EXPECT_EQ(s[0].limit, 500.0);
    EXPECT_NEAR(s[1].limit, 100.0, 1e-12);
    EXPECT_EQ(s[2].end, 250.0) << "ends at the target";
    EXPECT_EQ(s[2].limit, 500.0);
    // Mode 1 ignores the curve: one section.
    EXPECT_EQ(Build(AsRoute({t}), 500.0, kDynamicsModeNone, 1000.0, 0.0, 250.0).Count(), 1u);
}

TEST(VelocitySections, TwoTurnsOnALoopRepeatTheCurveShiftedByTheLength) {
    auto t = MakeFakeTrack(1, 200.0, true);
    t->curves.PushBack({0.0, 100.0, kInf});
    t->curves.PushBack({100.0, 200.0, 40.0});
    // From 50 to 350 (one and a half turns on): two turns of the walk.
    const VelocitySections s = Build(AsRoute({t}), 1000.0, kDynamicsModeCurveLimited, 1000.0, 50.0, 350.0);
    // The sections are 0 to 100, 100 to 200, 200 to 300 and 300 to 350. Positions keep growing on
    // the second turn instead of wrapping at 200, so the curve at 100 shows up again at 300.
    ASSERT_EQ(s.Count(), 4u);
    EXPECT_EQ(s[1].start, 100.0);
    EXPECT_EQ(s[3].start, 300.0);
    EXPECT_NEAR(s[1].limit, std::sqrt(1000.0 * 40.0), 1e-9);
    EXPECT_NEAR(s[3].limit, std::sqrt(1000.0 * 40.0), 1e-9);
    EXPECT_EQ(s[3].end, 350.0);
}

// The limit at route position p by brute force over the tracks.
double TrueLimit(const std::vector<RtSharedPtr<FakeTrack>>& tracks, double V, double ac, double p) {
    double offset = 0.0;
    for (const auto& t : tracks) {
        // A position exactly on a joint counts to the earlier track.
        if (p <= offset + t->length) {
            const double x = p - offset;
            double limit = V;
            // A straight span has an infinite radius, so its square root is infinite and the
            // minimum leaves the limit as it was. Where spans and speed limits overlap, the lowest
            // value wins.
            for (const TrackCurveSpan& c : t->curves)
                if (x >= c.start && x <= c.end) limit = std::fmin(limit, std::sqrt(ac * c.radius));
            for (const TrackSpeedLimit& l : t->limits)
                if (x >= l.start && x <= l.end) limit = std::fmin(limit, l.limit);
            return limit;
        }
        offset += t->length;
    }
    return V;
}

TEST(VelocitySections, SeededRoutesMatchADenseSamplingOfTheLimits) {
    std::mt19937 rng(146);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int round = 0; round < 40; ++round) {
        std::vector<RtSharedPtr<FakeTrack>> tracks;
        // The draw is below 1, so the cast yields 1 to 4 tracks.
        const int n = 1 + static_cast<int>(u(rng) * 4);
        for (int i = 0; i < n; ++i) {
            auto t = MakeFakeTrack(i + 1, 100.0 + 400.0 * u(rng));
            double at = 0.0;
            while (at < t->length) {
                // Each span begins where the last one ended, and the final one is cut at the
                // track's length, so the curves cover the track without gaps.
                const double end = std::fmin(t->length, at + 20.0 + 150.0 * u(rng));
                t->curves.PushBack({at, end, u(rng) < 0.5 ? kInf : 5.0 + 200.0 * u(rng)});
                at = end;
            }
            if (u(rng) < 0.6) {
                // The start stays below half the length and the span below 0.4 of it, so the
                // limited stretch ends inside the track.
                const double a = t->length * u(rng) * 0.5, b = a + t->length * 0.4 * u(rng);
                // A speed limit names its value first and then its range, unlike a curve span,
                // which puts the radius last.
                t->limits.PushBack({50.0 + 300.0 * u(rng), a, b});
            }
            tracks.push_back(t);
        }
        const double V = 100.0 + 900.0 * u(rng), ac = 500.0 + 5000.0 * u(rng);
        // The start stays in the first 30 percent of the first track and the target in the second
        // half of the last one, so the move runs forward even on a single track.
        const double x = tracks[0]->length * 0.3 * u(rng);
        const double target = tracks.back()->length * (0.5 + 0.5 * u(rng));
        const VelocitySections s = Build(AsRoute(tracks), V, kDynamicsModeCurveLimited, ac, x, target);
        double total = 0.0;
        // The last track is left out because the target is already counted from its start.
        for (size_t i = 0; i + 1 < tracks.size(); ++i) total += tracks[i]->length;
        const double end = total + target;
        ASSERT_FALSE(s.Empty());
        // The list begins at the start of the first track, not at the mover's position x.
        EXPECT_EQ(s[0].start, 0.0);
        EXPECT_NEAR(s.Back().end, end, 1e-9);
        for (uint64_t i = 0; i + 1 < s.Count(); ++i) {
            EXPECT_NEAR(s[i].end, s[i + 1].start, 1e-9) << "contiguous";
            EXPECT_NE(s[i].limit, s[i + 1].limit) << "equal neighbours merged";
        }
        for (int k = 1; k < 2000; ++k) {
            const double p = end * k / 2000.0;
            uint64_t i = 0;
            while (i + 1 < s.Count() && s[i].end < p) ++i;
            // Away from the boundaries, where either side's limit may hold.
            if (std::fabs(p - s[i].start) < 1e-6 || std::fabs(p - s[i].end) < 1e-6) continue;
            bool nearBoundary = false;
            for (const auto& t : tracks)
                for (const auto& l : t->limits) nearBoundary |= std::fabs(p - l.start) < 1e-3 || std::fabs(p - l.end) < 1e-3;
            if (nearBoundary) continue;
            EXPECT_NEAR(s[i].limit, TrueLimit(tracks, V, ac, p), 1e-9) << round << " at " << p;
        }
    }
}

TEST(SpeedChangeDistance, MatchesTheTimeOptimalTransition) {
    std::mt19937 rng(155);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < 200; ++i) {
        const double v0 = 500.0 * u(rng), v1 = v0 + 500.0 * u(rng), a = 100.0 + 2000.0 * u(rng),
                     j = 1000.0 + 50000.0 * u(rng);
        ThreePhaseProfile p;
        // The velocity bounds are far too wide to matter, so acceleration and jerk alone shape the
        // transition.
        const LimitBox box{-1e9, 1e9, -a, a, -j, j};
        ASSERT_TRUE(PlanVelocityTransitionAt({v0, 0.0, 0.0}, {v1, 0.0, 0.0}, box, p.Buffer()));
        // The transition starts at position 0, so its end position is the distance itself. The
        // tolerance grows with that distance.
        EXPECT_NEAR(SpeedChangeDistance(v0, v1, a, j), p.GetEndPosition(), 1e-9 * (1.0 + p.GetEndPosition()));
    }
}

VelocitySections Sections(std::initializer_list<VelocitySection> list) {
    VelocitySections s;
    for (const auto& x : list) s.PushBack(x);
    return s;
}

constexpr LimitBox kBox{-500.0, 500.0, -1000.0, 1000.0, -10000.0, 10000.0};

TEST(SpeedLimitedProfile, StartChecksAtTheirTolerances) {
    const double limit = 200.0;
    // An excess of half a picounit over the limit is taken as rounding and accepted; 200.2 against
    // 200 is refused.
    for (const auto& [v, code] : {std::pair{limit + 0.5e-12, 0}, {limit * 1.001, kErrAboveSectionLimit}}) {
        VelocitySections s = Sections({{0.0, 500.0, limit, 0}, {500.0, 2000.0, 400.0, 0}});
        SpeedLimitedProfile p;
        EXPECT_EQ(p.Start({v, 0.0, 10.0}, 0, kBox, s, true), code) << v;
    }
    {
        SpeedLimitedProfile p;
        // An empty list has an error code of its own, even for a mover at rest.
        VelocitySections none;
        EXPECT_EQ(p.Start({0.0, 0.0, 0.0}, 0, kBox, none, true), kErrNoSections);
    }
    // A stop ending exactly at the last section's end is accepted; a hair
    // shorter list is not.
    const double v = 300.0;
    // From 300 the stop takes 300 / 1000 + 1000 / 10000 = 0.4 s at a mean speed of 150, which
    // makes 60.
    const double d = SpeedChangeDistance(0.0, v, 1000.0, 10000.0);
    for (const auto& [end, code] : {std::pair{d, 0}, {d * (1.0 - 1e-9), kErrStopLeavesSections}}) {
        VelocitySections s = Sections({{0.0, end, 500.0, 0}});
        SpeedLimitedProfile p;
        EXPECT_EQ(p.Start({v, 0.0, 0.0}, 0, kBox, s, true), code) << end - d;
    }
    // A stop that passes a slower section's start too fast.
    VelocitySections s = Sections({{0.0, 20.0, 500.0, 0}, {20.0, 2000.0, 100.0, 0}});
    SpeedLimitedProfile p;
    EXPECT_EQ(p.Start({300.0, 0.0, 0.0}, 0, kBox, s, true), kErrAboveSectionLimit);
}

struct Sample {
    double t, v, a, x;
};

// Follows the profile at 1 ms to rest; checks every sample.
std::vector<Sample> Follow(SpeedLimitedProfile& p, MotionState1D s, double target, const VelocitySections& truth,
                           const LimitBox& box, bool forward) {
    std::vector<Sample> out;
    int64_t now = 0;
    // Ends after 200 s of motion at the latest. A move that never arrives still returns its
    // samples, so callers have to check the last one against the target.
    for (int k = 0; k < 200000; ++k) {
        const int64_t next = now + 1'000'000;
        MotionState1D n{};
        // The result becomes the next input, so an error in one step carries into all later ones
        // instead of being hidden by a fresh start.
        EXPECT_TRUE(p.Update(next, s, now, target, n));
        now = next;
        s = n;
        out.push_back({now / 1e9, s.velocity, s.acceleration, s.position});
        if (std::fabs(s.velocity) < 1e-12 && std::fabs(s.acceleration) < 1e-12 && std::fabs(s.position - target) < 1e-9)
            break;
    }
    for (size_t k = 0; k < out.size(); ++k) {
        const Sample& q = out[k];
        uint64_t i = 0;
        // Turns the comparison round for backward moves, whose positions fall. A sample exactly on
        // a boundary is judged by the section it is leaving.
        auto ahead = [&](double a, double b) { return forward ? a < b : a > b; };
        while (i + 1 < truth.Count() && ahead(truth[i].end, q.x)) ++i;
        // Backward moves have negative velocities while section limits are positive, hence the
        // magnitude.
        EXPECT_LE(std::fabs(q.v), truth[i].limit + 1e-9) << "t " << q.t << " x " << q.x;
        // Both acceleration checks use the larger of the two bounds' magnitudes: for a box from
        // -500 to 800, samples between -800 and 800 pass. The check therefore does not tell
        // speeding up from braking.
        EXPECT_GE(q.a, std::fmin(box.amin, -box.amax) - 1e-9);
        EXPECT_LE(q.a, std::fmax(box.amax, -box.amin) + 1e-9);
        if (k > 0) {
            // The difference over one cycle is the mean jerk of that millisecond, which cannot
            // exceed the bound if the jerk never does.
            EXPECT_LE(std::fabs(q.a - out[k - 1].a) / 1e-3, box.jmax * (1.0 + 1e-6)) << "jerk at " << q.t;
            EXPECT_TRUE(forward ? q.x >= out[k - 1].x - 1e-9 : q.x <= out[k - 1].x + 1e-9) << "no reversal";
        }
    }
    return out;
}

TEST(SpeedLimitedProfile, SeededMovesKeepEverySectionLimitAndEndAtRestOnTheTarget) {
    std::mt19937 rng(1550);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int round = 0; round < 30; ++round) {
        // Every third round runs backward.
        const bool forward = round % 3 != 2;
        const double sign = forward ? 1.0 : -1.0;
        const double V = 200.0 + 800.0 * u(rng), A = 500.0 + 3000.0 * u(rng), D = 500.0 + 3000.0 * u(rng),
                     J = 5000.0 + 50000.0 * u(rng);
        VelocitySections s;
        double at = 0.0;
        const int n = 1 + static_cast<int>(u(rng) * 6);
        for (int i = 0; i < n; ++i) {
            // The first section is at least 50 long and allows the full V, so the start at 10 lies
            // well inside it.
            const double len = i == 0 ? 50.0 + 300.0 * u(rng) : 5.0 + 400.0 * u(rng);
            const double limit = i == 0 ? V : V * (0.1 + 0.9 * u(rng));
            // With a negative sign both ends turn negative and the start is the greater one, which
            // is the form of a backward list.
            s.PushBack({sign * at, sign * (at + len), limit, 0});
            at += len;
        }
        VelocitySections truth = s;
        // Moving backward, speeding up is a negative acceleration, so A becomes the lower bound
        // and D the upper one.
        const LimitBox box = forward ? LimitBox{-V, V, -D, A, -J, J} : LimitBox{-V, V, -A, D, -J, J};
        SpeedLimitedProfile p;
        const MotionState1D start{0.0, 0.0, sign * 10.0};
        ASSERT_EQ(p.Start(start, 0, box, s, forward), 0) << round;
        const double target = sign * at;
        const std::vector<Sample> trace = Follow(p, start, target, truth, forward ? box : MirrorLimitBox(box), forward);
        ASSERT_FALSE(trace.empty());
        EXPECT_NEAR(trace.back().x, target, 1e-9) << round;
        EXPECT_NEAR(trace.back().v, 0.0, 1e-12) << round;
    }
}

// A short slower last section (60 at 360) after 1000 at 400, A = D = 1000,
// J = 10000: the time-optimal rest-to-rest move over 1060 passes x 1000
// at about 348 and slows on from there, so it keeps both limits; the
// profile crosses the boundary braking and needs that move's time. The
// textbook split: jerk 0.1 s, acceleration 0.3 s, cruise 860 / 400 s.
TEST(SpeedLimitedProfile, BrakingAcrossASectionBoundaryTakesTheTimeOptimalMove) {
    const LimitBox box{-400.0, 400.0, -1000.0, 1000.0, -10000.0, 10000.0};
    VelocitySections s = Sections({{0.0, 1000.0, 400.0, 0}, {1000.0, 1060.0, 360.0, 0}});
    const VelocitySections truth = s;
    SpeedLimitedProfile p;
    ASSERT_EQ(p.Start({0.0, 0.0, 0.0}, 0, box, s, true), 0);
    const std::vector<Sample> trace = Follow(p, {0.0, 0.0, 0.0}, 1060.0, truth, box, true);
    ASSERT_FALSE(trace.empty());
    EXPECT_NEAR(trace.back().x, 1060.0, 1e-9);
    // Each ramp takes 0.5 s and covers 400 * 0.5 / 2 = 100, which leaves 860 for the cruise: 1 +
    // 2.15 = 3.15 s in all. The margins below allow for time being read in steps of 1 ms.
    const double optimal = 2 * (0.1 + 0.3 + 0.1) + 860.0 / 400.0;
    EXPECT_LE(trace.back().t, optimal + 2e-3);
    EXPECT_GE(trace.back().t, optimal - 1e-3);
}

// The fastest speed profile that only the section limits and the
// acceleration bound shape (a forward and a backward pass over a fine grid):
// no jerk-limited move is faster.
double JerkFreeBound(const VelocitySections& truth, double length, double A) {
    const int cells = 200000;
    const double dx = length / cells;
    std::vector<double> v(cells + 1);
    for (int k = 0; k <= cells; ++k) {
        const double x = k * dx;
        double lim = kInf;
        // A grid point on a boundary lies in both sections and takes the lower limit.
        for (const VelocitySection& q : truth)
            if (x >= q.start && x <= q.end) lim = std::fmin(lim, q.limit);
        v[k] = lim;
    }
    // The move starts and ends at rest; the two passes spread these zeros inward.
    v[0] = v[cells] = 0.0;
    // Over a stretch dx the squared speed can grow by at most 2 * A * dx, so each point is capped
    // by the one before it. The backward pass does the same for braking and has to run on the
    // result of this one.
    for (int k = 1; k <= cells; ++k) v[k] = std::fmin(v[k], std::sqrt(v[k - 1] * v[k - 1] + 2 * A * dx));
    for (int k = cells - 1; k >= 0; --k) v[k] = std::fmin(v[k], std::sqrt(v[k + 1] * v[k + 1] + 2 * A * dx));
    double bound = 0.0;
    // Under constant acceleration the mean speed of a cell is the average of its two ends. Only
    // the outermost points are zero, so no cell divides by zero.
    for (int k = 0; k < cells; ++k) bound += 2 * dx / (v[k] + v[k + 1]);
    return bound;
}

// A slow section between faster ones that the mover reaches done braking:
// slow enough (below A^2 / 2J) that braking into it would fall below its
// limit, so the mover enters it with its braking finished (acceleration not
// negative); entered at the limit, it crosses it in length / limit. Seeded
// routes from rest: every limit kept, the move no faster than the jerk-free
// bound, and the slow passage no slower than the limit allows.
TEST(SpeedLimitedProfile, ASlowSectionBetweenFasterOnesIsEnteredDoneBraking) {
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    int started = 0, atLimit = 0;
    for (int round = 0; round < 60; ++round) {
        const double V = 200.0 + 600.0 * u(rng), A = 500.0 + 2000.0 * u(rng), J = 5000.0 + 50000.0 * u(rng);
        // Between 10 and 90 percent of A^2 / 2J: for A = 1000 and J = 10000 that threshold is 50,
        // so the section's limit lies between 5 and 45.
        const double slow = A * A / (2 * J) * (0.1 + 0.8 * u(rng));
        const double l0 = 5 + 300 * u(rng), l1 = 5 + 200 * u(rng), l2 = 5 + 100 * u(rng), l3 = 100 + 300 * u(rng);
        const double v1 = V * (0.3 + 0.7 * u(rng)), v3 = V * (0.3 + 0.7 * u(rng));
        const double x1 = l0, x2 = x1 + l1, x3 = x2 + l2, x4 = x3 + l3, end = x4 + 100.0;
        VelocitySections s =
            Sections({{0.0, x1, V, 0}, {x1, x2, v1, 0}, {x2, x3, slow, 0}, {x3, x4, v3, 0}, {x4, end, V, 0}});
        const VelocitySections truth = s;
        const LimitBox box{-V, V, -A, A, -J, J};
        SpeedLimitedProfile p;
        // Some seeded routes may be refused at the start. They are skipped, and the count after
        // the loop makes sure that enough of them ran.
        if (p.Start({0.0, 0.0, 0.0}, 0, box, s, true) != 0) continue;
        ++started;
        const std::vector<Sample> trace = Follow(p, {0.0, 0.0, 0.0}, end, truth, box, true);
        ASSERT_FALSE(trace.empty());
        ASSERT_NEAR(trace.back().x, end, 1e-9) << round;
        EXPECT_GE(trace.back().t, JerkFreeBound(truth, end, A) - 1e-3) << round;
        // These become the first samples at or past the slow section's start and end.
        size_t in = 0, out = 0;
        while (in < trace.size() && trace[in].x < x2) ++in;
        while (out < trace.size() && trace[out].x < x3) ++out;
        ASSERT_LT(out, trace.size());
        EXPECT_GE(trace[in].a, -1e-9) << round << " enters braking at v " << trace[in].v;
        if (std::fabs(trace[in].v - slow) < 1e-6) {
            ++atLimit;
            // The time is taken from the last sample before the section to the first one after it,
            // so it can exceed the true crossing by up to one cycle at each end, hence 2 ms.
            EXPECT_LE(trace[out].t - trace[in - 1].t, l2 / slow + 2e-3) << round;
        }
    }
    // Without these two counts the test could pass with nearly all rounds skipped or none entering
    // at the limit.
    EXPECT_GT(started, 40);
    EXPECT_GT(atLimit, 10);
}

// Past the start (where the envelopes are made) the updates allocate
// nothing, also where the plans end at an envelope's state.
TEST(SpeedLimitedProfile, UpdatesAllocateNothing) {
    const LimitBox box{-400.0, 400.0, -1000.0, 1000.0, -10000.0, 10000.0};
    VelocitySections s =
        Sections({{0.0, 300.0, 400.0, 0}, {300.0, 400.0, 150.0, 0}, {400.0, 900.0, 300.0, 0}, {900.0, 960.0, 250.0, 0}});
    SpeedLimitedProfile p;
    ASSERT_EQ(p.Start({0.0, 0.0, 0.0}, 0, box, s, true), 0);
    MotionState1D state{0.0, 0.0, 0.0};
    int64_t now = 0;
    // Read after Start, so that what Start allocates stays out of the comparison. The loop updates
    // the profile directly rather than through Follow, whose growing sample list allocates.
    const int64_t before = OrteliaGetMemStats().allocations;
    for (int k = 0; k < 20000 && !(state.position > 960.0 - 1e-9 && state.velocity == 0.0); ++k) {
        MotionState1D next{};
        ASSERT_TRUE(p.Update(now + 1'000'000, state, now, 960.0, next));
        now += 1'000'000;
        state = next;
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    EXPECT_NEAR(state.position, 960.0, 1e-9);
}

// Seeded routes against a jerk-free bound: no move can be faster than the
// fastest speed profile that only the section limits and the acceleration
// bounds shape (a forward and a backward pass over a fine grid).
TEST(SpeedLimitedProfile, SeededMovesAreNoFasterThanTheJerkFreeBound) {
    std::mt19937 rng(155);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int round = 0; round < 20; ++round) {
        const double V = 200.0 + 600.0 * u(rng), A = 500.0 + 2000.0 * u(rng), J = 5000.0 + 50000.0 * u(rng);
        VelocitySections s;
        double at = 0.0;
        const int n = 2 + static_cast<int>(u(rng) * 4);
        for (int i = 0; i < n; ++i) {
            const double len = 20.0 + 400.0 * u(rng);
            // The first section may already be slower than V, unlike in the moves above; the start
            // at rest is allowed under any of these limits.
            s.PushBack({at, at + len, V * (0.2 + 0.8 * u(rng)), 0});
            at += len;
        }
        const VelocitySections truth = s;
        const LimitBox box{-V, V, -A, A, -J, J};
        SpeedLimitedProfile p;
        ASSERT_EQ(p.Start({0.0, 0.0, 0.0}, 0, box, s, true), 0) << round;
        const std::vector<Sample> trace = Follow(p, {0.0, 0.0, 0.0}, at, truth, box, true);
        ASSERT_FALSE(trace.empty());
        const int cells = 200000;
        const double dx = at / cells;
        std::vector<double> v(cells + 1);
        for (int k = 0; k <= cells; ++k) {
            const double x = k * dx;
            double lim = kInf;
            for (const VelocitySection& q : truth)
                if (x >= q.start && x <= q.end) lim = std::fmin(lim, q.limit);
            v[k] = lim;
        }
        // Rest at both ends, then one pass for speeding up and one for braking; what remains at
        // each point is the highest speed that both allow.
        v[0] = v[cells] = 0.0;
        for (int k = 1; k <= cells; ++k) v[k] = std::fmin(v[k], std::sqrt(v[k - 1] * v[k - 1] + 2 * A * dx));
        for (int k = cells - 1; k >= 0; --k) v[k] = std::fmin(v[k], std::sqrt(v[k + 1] * v[k + 1] + 2 * A * dx));
        double bound = 0.0;
        for (int k = 0; k < cells; ++k) bound += 2 * dx / (v[k] + v[k + 1]);
        EXPECT_GE(trace.back().t, bound - 1e-3) << round;
        // A loose upper bound, so that a profile that keeps the limits merely by crawling fails as
        // well.
        EXPECT_LE(trace.back().t, 1.5 * bound + 1.0) << round;
    }
}

TEST(SpeedLimitedProfile, AHeldStateIsFollowedOnAndShiftingMovesEverything) {
    VelocitySections s = Sections({{0.0, 400.0, 300.0, 0}, {400.0, 600.0, 100.0, 0}, {600.0, 1000.0, 300.0, 0}});
    SpeedLimitedProfile p;
    ASSERT_EQ(p.Start({0.0, 0.0, 0.0}, 0, kBox, s, true), 0);
    MotionState1D out{};
    // The arguments are the new time, the current state, the time of that state, the target and
    // the result. This single step covers 100 ms.
    ASSERT_TRUE(p.Update(100'000'000, {0.0, 0.0, 0.0}, 0, 1000.0, out));
    EXPECT_GT(out.position, 0.0);
    // A lane held the mover: the profile goes on from the held state.
    const MotionState1D heldAt{0.0, 0.0, out.position * 0.5};
    MotionState1D after{};
    ASSERT_TRUE(p.Update(101'000'000, heldAt, 100'000'000, 1000.0, after));
    // From rest, 1 ms at a jerk of 10000 moves less than 2e-6, so a jump back to the old plan
    // would show here.
    EXPECT_NEAR(after.position, heldAt.position, 1e-3);
    EXPECT_GE(after.position, heldAt.position);
    // Shifting by -400 (a track of 400 left) moves sections, state and plan.
    SpeedLimitedProfile copy = p;
    copy.ShiftOrigin(-400.0);
    MotionState1D a{}, b{};
    ASSERT_TRUE(p.Update(150'000'000, after, 101'000'000, 1000.0, a));
    // The caller has to shift the state and the target by the same amount: the target 1000 becomes
    // 600 while the times stay as they are.
    ASSERT_TRUE(copy.Update(150'000'000, {after.velocity, after.acceleration, after.position - 400.0}, 101'000'000,
                            600.0, b));
    EXPECT_NEAR(b.position, a.position - 400.0, 1e-9);
    EXPECT_NEAR(b.velocity, a.velocity, 1e-9);
    // The second section began at 400, so after the shift it begins at 0.
    EXPECT_EQ(copy.Sections()[1].start, 0.0);
}

}  // namespace
