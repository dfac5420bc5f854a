/*
 * Checks segments that join two end states in N coordinates: a planar blend curve in the plane of
 * the two tangents, plus motion profiles along directions outside that plane for the rest of the
 * chord and of the two accelerations. Where no blend curve exists, a quintic can take over if the
 * caller allows it. The tests start with refusals and the fallback, go on to the profiles on their
 * own, and then put whole segments together from seeded corners. The last ones send segments
 * through a path core, which keeps or refuses them, and count allocations during evaluation.
 * Fractions run from 0 to 1, and velocities and accelerations are derivatives by that fraction.
 */
#include "coordinated/segments/n_coordinate_segment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "coordinated/segments/segments_test_support.h"
#include "motion/segments/segment_test_support.h"
#include "ortelia/ortelia.h"

namespace n_coordinate_segment_test {

using namespace n_coordinate_detail;

using segment_test::KeepingSink;

using Vec = std::vector<double>;

Vec Zero(uint32_t n) { return Vec(n, 0.0); }

// Two kinds of refusal differ in how far they get. A bad number of coordinates stops before the
// sink is called, while a failed blend still reaches the sink as an invalid segment, so a sink has
// to check IsValid itself.
TEST(NCoordinateSegment, CreatorRefusesDimensionsAndFailedBlends) {
    KeepingSink sink;
    // Eleven zeros, so that the call with 11 coordinates has full arrays behind its pointers and
    // the dimension alone is at fault.
    const Vec z = Zero(11);
    HRESULT r = S_OK_;
    EXPECT_EQ(CreateNCoordinateSegment(r, sink, z.data(), z.data(), z.data(), z.data(), z.data(), z.data(), 11),
              kHrSegmentBadInput);
    // The error comes back twice, as the return value and through the first argument; both are
    // checked, since r started as success.
    EXPECT_EQ(r, kHrSegmentBadInput);
    EXPECT_EQ(CreateNCoordinateSegment(r, sink, z.data(), z.data(), z.data(), z.data(), z.data(), z.data(), 1),
              kHrSegmentBadInput);
    EXPECT_EQ(sink.calls, 0);

    // P0 = P1: no blend curve, and the quintic fallback does not fit the
    // three-coordinate descriptor of its core.
    const Vec p = {1, 2, 3, 4, 5}, v0 = {1, 0, 0, 0, 0}, v1 = {0, 1, 0, 0, 0};
    const Vec a = Zero(5);
    // The last argument allows the quintic fallback, and the segment is still invalid: with five
    // coordinates the fallback cannot rescue a corner whose blend failed.
    NCoordinatePathSegment<5> direct(p.data(), v0.data(), a.data(), p.data(), v1.data(), a.data(), true);
    EXPECT_FALSE(direct.IsValid());
    EXPECT_FALSE(direct.blendCurve.valid);
    CreateNCoordinateSegment(r, sink, p.data(), v0.data(), a.data(), p.data(), v1.data(), a.data(), 5);
    ASSERT_EQ(sink.calls, 1);
    EXPECT_FALSE(sink.Last().IsValid());

    // A path core, the creator's usual sink, refuses it and keeps nothing.
    RtSharedPtr<PathSegmentCore> core = MakePathSegmentCore();
    CreateNCoordinateSegment(r, *core, p.data(), v0.data(), a.data(), p.data(), v1.data(), a.data(), 5);
    EXPECT_EQ(r, kHrSegmentDoesNotFit);
    EXPECT_EQ(core->SegmentCount(), 0u);
}

// With three coordinates the fallback does fit, so the same kind of corner, equal end points with
// perpendicular tangents, gives a usable segment although its blend curve is invalid.
TEST(NCoordinateSegment, FallbackEvaluatesAsTheQuintic) {
    const Vec p = Zero(3), v0 = {1, 0, 0}, v1 = {0, 1, 0}, a = Zero(3);
    NCoordinatePathSegment<3> seg(p.data(), v0.data(), a.data(), p.data(), v1.data(), a.data(), true);
    ASSERT_FALSE(seg.blendCurve.valid);
    ASSERT_TRUE(seg.IsValid());
    // The quintic carries all coordinates by itself, so none of the out-of-plane profiles may be
    // set beside it.
    EXPECT_FALSE(seg.chordProfile.IsValid() || seg.startAccelProfile.IsValid() || seg.endAccelProfile.IsValid());
    QuinticSegment<3> quintic(p.data(), v0.data(), a.data(), p.data(), v1.data(), a.data());
    for (double u : {0.0, 0.125, 0.3, 0.5, 0.77, 1.0}) {
        double s[4][3], q[4][3];
        seg.Evaluate(u, s[0], s[1], s[2], s[3]);
        quintic.Evaluate(u, q[0], q[1], q[2], q[3]);
        // The comparison is bitwise over position and three derivatives, 12 doubles. It is
        // stricter than ==, as it also tells 0 from -0, so the fallback has to run the same
        // arithmetic as the plain quintic and not merely come close.
        EXPECT_EQ(std::memcmp(s, q, sizeof s), 0) << u;
    }
    // Without the fallback the segment stays invalid.
    NCoordinatePathSegment<3> strict(p.data(), v0.data(), a.data(), p.data(), v1.data(), a.data(), false);
    EXPECT_FALSE(strict.IsValid());
}

// With two coordinates nothing lies outside the plane, so no profile is set and the segment must
// return the curve's values unchanged. EXPECT_EQ on doubles allows no rounding from a change of
// axes.
TEST(NCoordinateSegment, TwoCoordinatesAreTheBlendCurveItself) {
    const Vec p0 = {0.3, -0.2}, v0 = {1.5, 0.4}, a0 = {0.1, -0.6}, p1 = {2.1, 1.7}, v1 = {-0.2, 1.1},
              a1 = {0.3, 0.2};
    NCoordinatePathSegment<2> seg(p0.data(), v0.data(), a0.data(), p1.data(), v1.data(), a1.data(), true);
    ASSERT_TRUE(seg.IsValid());
    ASSERT_TRUE(seg.blendCurve.valid);
    EXPECT_FALSE(seg.chordProfile.IsValid() || seg.startAccelProfile.IsValid() || seg.endAccelProfile.IsValid());
    for (int i = 0; i <= 40; ++i) {
        const double u = i / 40.0;
        double s[4][2], c[4][2];
        seg.Evaluate(u, s[0], s[1], s[2], s[3]);
        seg.blendCurve.Evaluate(u, c[0], c[1], c[2], c[3]);
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 2; ++j) EXPECT_EQ(s[k][j], c[k][j]) << u;
        // Omitted outputs leave the others alone; a position may be omitted too.
        double only[2];
        seg.Evaluate(u, only, nullptr, nullptr, nullptr);
        EXPECT_EQ(only[0], s[0][0]);
        EXPECT_EQ(only[1], s[0][1]);
        double velocityOnly[2];
        seg.Evaluate(u, nullptr, velocityOnly, nullptr, nullptr);
        EXPECT_EQ(velocityOnly[0], s[1][0]);
        EXPECT_EQ(velocityOnly[1], s[1][1]);
    }
}

// The tangents x and y span the plane z = 0, so the chord (1, 1, 0.2) leaves 0.2 along z. The
// accelerations are zero, so only the chord profile is set, and it moves z from rest at 0 to rest
// at 0.2 over the whole fraction.
TEST(NCoordinateSegment, ChordOutsideThePlaneIsARestToRestMove) {
    const Vec p0 = {0, 0, 0}, p1 = {1, 1, 0.2}, v0 = {1, 0, 0}, v1 = {0, 1, 0}, a = Zero(3);
    NCoordinatePathSegment<3> seg(p0.data(), v0.data(), a.data(), p1.data(), v1.data(), a.data(), true);
    ASSERT_TRUE(seg.IsValid());
    ASSERT_TRUE(seg.blendCurve.valid);
    ASSERT_TRUE(seg.chordProfile.IsValid());
    EXPECT_FALSE(seg.startAccelProfile.IsValid() || seg.endAccelProfile.IsValid());
    EXPECT_NEAR(seg.chordNormal[2], 1, 1e-15);
    // Height and its derivative by the fraction. By symmetry z is at half its way, 0.1, at u =
    // 0.5, where the speed peaks at twice the mean, 0.4.
    auto z = [&](double u) {
        double p[3], v[3];
        seg.Evaluate(u, p, v, nullptr, nullptr);
        return std::pair<double, double>(p[2], v[2]);
    };
    EXPECT_NEAR(z(0).first, 0, 1e-15);
    EXPECT_NEAR(z(0).second, 0, 1e-12);
    EXPECT_NEAR(z(0.5).first, 0.1, 1e-12);
    EXPECT_NEAR(z(0.5).second, 0.4, 1e-12);
    EXPECT_NEAR(z(1).first, 0.2, 1e-12);
    EXPECT_NEAR(z(1).second, 0, 1e-12);
    const SevenPhaseProfile& c = seg.chordProfile;
    // The acceleration rises to J/16, holds and falls, so the speed at the middle is J/16 * (3/8 +
    // 1/16) = 7J/256. Half the distance is that speed times 1/4, or 7J/1024, which for 0.1 gives J
    // = 512 * 0.2 / 7, about 14.63.
    const double jerk = 512 * 0.2 / 7;
    const double durations[] = {1.0 / 16, 3.0 / 8, 1.0 / 16, 1.0 / 16, 3.0 / 8, 1.0 / 16};
    const double jerks[] = {jerk, 0, -jerk, -jerk, 0, jerk};
    // Phases of equal jerk may merge (the two middle ones).
    std::vector<std::pair<double, double>> expected;
    // The two middle phases share the jerk -J, so they merge into one of 1/8 and five phases
    // remain. Exact comparison is enough here because equal entries come from the same variable.
    for (int i = 0; i < 6; ++i) {
        if (!expected.empty() && expected.back().second == jerks[i])
            expected.back().first += durations[i];
        else
            expected.push_back({durations[i], jerks[i]});
    }
    // Phases without duration and repeats of a jerk are the planner's own.
    std::vector<std::pair<double, double>> phases;
    // A profile of Count() phases holds one more record: record i starts phase i and the next
    // record's time ends it, so reading i + 1 stays in range for the last phase.
    for (uint32_t i = 0; i < c.Count(); ++i) {
        const double d = c.records[i + 1].time - c.records[i].time, j = c.records[i].jerk;
        if (d < 1e-12) continue;
        // The planned jerks are computed values, so they are matched with a tolerance, unlike the
        // expected ones above.
        if (!phases.empty() && std::fabs(phases.back().second - j) < 1e-9)
            phases.back().first += d;
        else
            phases.push_back({d, j});
    }
    ASSERT_EQ(phases.size(), expected.size());
    for (uint32_t i = 0; i < phases.size(); ++i) {
        EXPECT_NEAR(phases[i].first, expected[i].first, 1e-12) << i;
        EXPECT_NEAR(phases[i].second, expected[i].second, 1e-9) << i;
    }
}

// Chord and accelerations all lie in the plane z = 0 of the tangents, so no part is left over for
// any of the three extra directions.
TEST(NCoordinateSegment, InPlaneDataLeavesEveryDirectionMissing) {
    // Accelerations in the plane of the tangents, tangents 60 degrees apart.
    const Vec p0 = {0.5, -1, 0}, p1 = {2, 0.5, 0}, v0 = {1, 0, 0}, v1 = {0.5, 0.8660254037844386, 0},
              a0 = {0.1, 0.3, 0}, a1 = {-0.2, 0.1, 0};
    NCoordinatePathSegment<3> seg(p0.data(), v0.data(), a0.data(), p1.data(), v1.data(), a1.data(), true);
    ASSERT_TRUE(seg.IsValid());
    ASSERT_TRUE(seg.blendCurve.valid);
    for (const double* d : {seg.chordNormal, seg.startAccelNormal, seg.endAccelNormal})
        for (int i = 0; i < 3; ++i) {
            // A missing direction is marked by NaN in each component. NaN compares unequal to
            // itself, so the bits are compared instead, which also pins the exact quiet NaN
            // pattern.
            uint64_t bits;
            std::memcpy(&bits, &d[i], sizeof bits);
            EXPECT_EQ(bits, 0x7FF8000000000000ull);
        }
    EXPECT_FALSE(seg.chordProfile.IsValid() || seg.startAccelProfile.IsValid() || seg.endAccelProfile.IsValid());
    // The plane is that of the first two coordinates and holds V1.
    EXPECT_NEAR(std::fabs(seg.planeAxis2[1]), 1, 1e-15);
    for (double u : {0.0, 0.4, 1.0}) {
        double p[3], c[2];
        seg.Evaluate(u, p, nullptr, nullptr, nullptr);
        seg.blendCurve.Evaluate(u, c, nullptr, nullptr, nullptr);
        EXPECT_NEAR(p[0], c[0], 1e-15);
        EXPECT_NEAR(p[1], c[1] * seg.planeAxis2[1], 1e-15);
        EXPECT_EQ(p[2], 0);
    }
}

struct Sample {
    double p, v, a;
};

// Uses EXPECT and not ASSERT because a fatal assertion needs a function returning void. A failed
// evaluation is reported and the test goes on with whatever the values hold, zeros if nothing was
// written.
Sample ProfileAt(const SevenPhaseProfile& profile, double u) {
    double p = 0, v = 0, a = 0, j = 0;
    EXPECT_TRUE(profile.EvaluateAtTime(u, p, v, a, j));
    return {p, v, a};
}

// A start profile takes an acceleration to zero over the unit interval while position and speed
// both begin and end at zero. That gives three conditions, met by two switching times and one jerk
// size.
TEST(NCoordinateSegment, AccelerationProfilesOfThreePhases) {
    SevenPhaseProfile start, end;
    ASSERT_TRUE(BuildStartAccelProfile(start, 1, 0));
    ASSERT_TRUE(start.IsValid());
    ASSERT_EQ(start.Count(), 3u);
    // The jerk for a start acceleration of 1. Traced: 1 - J * 0.454423 = -0.995057 after the first
    // phase, then + J * 0.386113 gives 0.700099, and - J * 0.159465 brings it to 0 at time 1.
    const double J = 4.39031268904959;
    EXPECT_EQ(start.records[0].jerk, -J);
    EXPECT_EQ(start.records[1].jerk, J);
    EXPECT_EQ(start.records[2].jerk, -J);
    EXPECT_NEAR(start.records[1].time, 0.454422574351072, 1e-15);
    EXPECT_NEAR(start.records[2].time, 0.840535469852317, 1e-15);
    EXPECT_NEAR(start.records[3].time, 1, 1e-15);
    const Sample s1 = ProfileAt(start, 0.454422574351072), s2 = ProfileAt(start, 0.840535469852317);
    EXPECT_NEAR(s1.a, -0.995057, 1e-6);
    EXPECT_NEAR(s1.v, 0.001123, 1e-6);
    EXPECT_NEAR(s1.p, 0.034587, 1e-6);
    EXPECT_NEAR(s2.a, 0.700099, 1e-6);
    EXPECT_NEAR(s2.v, -0.055820, 1e-6);
    EXPECT_NEAR(s2.p, 0.002967, 1e-6);
    const Sample s3 = ProfileAt(start, 1);
    EXPECT_NEAR(s3.a, 0, 1e-12);
    EXPECT_NEAR(s3.v, 0, 1e-12);
    EXPECT_NEAR(s3.p, 0, 1e-12);

    const double b = 0.7;
    ASSERT_TRUE(BuildEndAccelProfile(end, b, 0));
    ASSERT_EQ(end.Count(), 3u);
    // These are one minus the start profile's switching times, 1 - 0.840535 and 1 - 0.454423. They
    // hold for b = 0.7 as well: the size of the acceleration scales the jerk, not the times.
    EXPECT_NEAR(end.records[1].time, 0.159464530147683, 1e-15);
    EXPECT_NEAR(end.records[2].time, 0.545577425648928, 1e-15);
    const Sample e0 = ProfileAt(end, 0), e1 = ProfileAt(end, 1);
    EXPECT_EQ(e0.a, 0);
    EXPECT_NEAR(e1.a, b, 1e-12);
    EXPECT_NEAR(e1.v, 0, 1e-12);
    EXPECT_NEAR(e1.p, 0, 1e-12);
    // The end profile is the start profile of b run backwards in time.
    SevenPhaseProfile startOfB;
    ASSERT_TRUE(BuildStartAccelProfile(startOfB, b, 0));
    for (double u : {0.1, 0.3, 0.5, 0.7, 0.95}) {
        // Reversing time flips the sign of odd derivatives only, so position and acceleration
        // agree at mirrored times while the speeds are opposite.
        const Sample f = ProfileAt(end, u), g = ProfileAt(startOfB, 1 - u);
        EXPECT_NEAR(f.p, g.p, 1e-12);
        EXPECT_NEAR(f.v, -g.v, 1e-12);
        EXPECT_NEAR(f.a, g.a, 1e-12);
    }
    // Negligible parts set nothing.
    SevenPhaseProfile none;
    // Success does not mean that a profile exists: a negligible acceleration returns true and
    // leaves the profile invalid, so callers must ask IsValid before evaluating.
    EXPECT_TRUE(BuildStartAccelProfile(none, 1e-13, 0));
    EXPECT_FALSE(none.IsValid());
}

// A bound of 40 is far above the roughly 2.2 (0.5 * 4.39) that b = 0.5 needs when spread over the
// whole interval. The correction can then finish early, and a phase without jerk fills the
// remaining time up to 1.
TEST(NCoordinateSegment, AccelerationProfilesUnderAHigherJerkBound) {
    const double b = 0.5, x = 40;
    SevenPhaseProfile start, end;
    ASSERT_TRUE(BuildStartAccelProfile(start, b, x));
    ASSERT_TRUE(BuildEndAccelProfile(end, b, x));
    for (const SevenPhaseProfile* p : {&start, &end}) {
        EXPECT_NEAR(p->GetEndTime(), 1, 1e-12);
        for (uint32_t i = 0; i < p->Count(); ++i) EXPECT_LE(std::fabs(p->records[i].jerk), x * (1 + 1e-12));
        const Sample z = ProfileAt(*p, 0);
        EXPECT_NEAR(z.v, 0, 1e-12);
        EXPECT_NEAR(z.p, 0, 1e-12);
    }
    EXPECT_NEAR(ProfileAt(start, 0).a, b, 1e-12);
    const Sample s1 = ProfileAt(start, 1), e1 = ProfileAt(end, 1);
    EXPECT_NEAR(s1.a, 0, 1e-12);
    EXPECT_NEAR(s1.v, 0, 1e-12);
    EXPECT_NEAR(s1.p, 0, 1e-12);
    EXPECT_NEAR(e1.a, b, 1e-12);
    EXPECT_NEAR(e1.v, 0, 1e-12);
    EXPECT_NEAR(e1.p, 0, 1e-12);
    // Rest beside the planned part.
    EXPECT_EQ(start.records[start.Count() - 1].jerk, 0);
    EXPECT_EQ(end.records[0].jerk, 0);
}

// ---- A seeded table of corners ---------------------------------------------

double Norm(const double* a, uint32_t n) {
    double s = 0;
    for (uint32_t i = 0; i < n; ++i) s += a[i] * a[i];
    return std::sqrt(s);
}

// Angle between two directions by the rejection of a from b.
double Angle(const double* a, const double* b, uint32_t n) {
    // The sine from the rejection resolves small angles that a cosine cannot: 1e-9 radians changes
    // the cosine by only 5e-19, below double precision. Angles of 90 degrees or more are all
    // reported as pi, and so is a zero vector, whose NaN dot product fails the comparison.
    const double na = Norm(a, n), nb = Norm(b, n);
    double dot = 0, rej = 0;
    for (uint32_t i = 0; i < n; ++i) dot += a[i] * b[i] / (na * nb);
    for (uint32_t i = 0; i < n; ++i) {
        const double r = a[i] / na - dot * b[i] / nb;
        rej += r * r;
    }
    // Rounding can push the sine slightly above 1, where asin would return NaN.
    return dot > 0 ? std::asin(std::fmin(1.0, std::sqrt(rej))) : 3.14159265358979323846;
}

template <uint32_t N>
void CheckCorners(std::mt19937_64& rng, int& validCount, int& total) {
    // Each corner draws from the shared generator, so adding, removing or reordering a draw
    // changes every corner after it, also those of the later dimensions.
    std::uniform_real_distribution<double> d(-1, 1);
    for (int c = 0; c < 12; ++c) {
        // Even corners have all their data in the span of e1 and e2; odd ones are free in all N
        // coordinates and so exercise the out-of-plane profiles. Both kinds draw e1 and e2.
        const bool planar = c % 2 == 0;
        double e1[N], e2[N];
        for (uint32_t i = 0; i < N; ++i) e1[i] = d(rng), e2[i] = d(rng);
        auto vec = [&](double scale, double* out) {
            if (planar) {
                const double s = scale * d(rng), t = scale * d(rng);
                for (uint32_t i = 0; i < N; ++i) out[i] = s * e1[i] + t * e2[i];
            } else {
                for (uint32_t i = 0; i < N; ++i) out[i] = scale * d(rng);
            }
        };
        double P0[N], V0[N], A0[N], P1[N], V1[N], A1[N];
        vec(2, P0), vec(2, V0), vec(0.5, A0), vec(2, V1), vec(0.5, A1);
        // In the common plane the chord lies in the plane of V0 and V1 too.
        vec(2, P1);
        if (planar)
            for (uint32_t i = 0; i < N; ++i) P1[i] += P0[i];
        ++total;
        NCoordinatePathSegment<N> seg(P0, V0, A0, P1, V1, A1, true);
        // Corners that fall back to the quintic count in the total but are not checked further,
        // since the checks below read the blend curve and its plane.
        if (!seg.IsValid() || !seg.blendCurve.valid) continue;
        ++validCount;
        SCOPED_TRACE(testing::Message() << "N " << N << " corner " << c);
        double p[N], v[N], a[N], c0Unused[2];
        seg.Evaluate(0, p, v, a, nullptr);
        for (uint32_t i = 0; i < N; ++i) EXPECT_NEAR(p[i], P0[i], 1e-9);
        // The plane holds both tangents: the segment's heading errors are
        // those of the planar curve against the projected tangents.
        double t0[2], t1[2], w0[2] = {0, 0}, w1[2] = {0, 0};
        seg.blendCurve.Evaluate(0, c0Unused, t0, nullptr, nullptr);
        seg.blendCurve.Evaluate(1, c0Unused, t1, nullptr, nullptr);
        for (uint32_t i = 0; i < N; ++i) {
            // Projections of the end tangents onto the plane's axes, the headings the planar curve
            // was meant to have. Any error it makes against them is granted to the full segment
            // too.
            w0[0] += V0[i] * seg.planeAxis1[i], w0[1] += V0[i] * seg.planeAxis2[i];
            w1[0] += V1[i] * seg.planeAxis1[i], w1[1] += V1[i] * seg.planeAxis2[i];
        }
        EXPECT_LT(Angle(v, V0, N), 1e-9 + Angle(t0, w0, 2));
        // The blend curve's own miss of the projected end.
        double c1[2];
        seg.blendCurve.Evaluate(1, c1, nullptr, nullptr, nullptr);
        double q1[2] = {0, 0};
        // The end point is projected as it stands, not relative to P0, so the curve's coordinates
        // are measured from the origin of the N-dimensional space.
        for (uint32_t i = 0; i < N; ++i) q1[0] += P1[i] * seg.planeAxis1[i], q1[1] += P1[i] * seg.planeAxis2[i];
        const double endError = std::hypot(c1[0] - q1[0], c1[1] - q1[1]);
        seg.Evaluate(1, p, v, a, nullptr);
        double miss[N];
        for (uint32_t i = 0; i < N; ++i) miss[i] = p[i] - P1[i];
        EXPECT_LE(Norm(miss, N), endError + 1e-9);
        EXPECT_LT(Angle(v, V1, N), 1e-9 + Angle(t1, w1, 2));

        // Derivatives against central differences, away from piece and
        // phase boundaries.
        std::vector<double> boundaries = {0, 1};
        // Each joint is entered from both ends, because a reversed curve runs its pieces
        // backwards: a joint at 0.3 of the stored order is met at 0.7.
        for (const BlendPiece& piece : seg.blendCurve.pieces) {
            boundaries.push_back(piece.endFraction);
            boundaries.push_back(1 - piece.endFraction);
        }
        for (const SevenPhaseProfile* prof : {&seg.chordProfile, &seg.startAccelProfile, &seg.endAccelProfile})
            if (prof->IsValid())
                for (uint32_t i = 0; i <= prof->Count(); ++i) boundaries.push_back(prof->records[i].time);
        const double h = 1e-5;
        for (int k = 1; k < 50; ++k) {
            // Samples run from 0.023 to 0.983, so u - h and u + h stay inside the unit interval.
            const double u = k / 50.0 + 0.003;
            bool near = false;
            // The differences reach h to each side. A sample within 4e-5 of a joint or phase
            // change is left out, as a difference across one would mix two formulas.
            for (double b : boundaries) near = near || std::fabs(u - b) < 4 * h;
            if (near) continue;
            double pp[N], pm[N], vp[N], vm[N], ap[N], am[N];
            seg.Evaluate(u, p, v, a, nullptr);
            seg.Evaluate(u + h, pp, vp, ap, nullptr);
            seg.Evaluate(u - h, pm, vm, am, nullptr);
            // The acceleration tolerance is scaled by the speed where that is larger; otherwise it
            // would shrink to nothing on nearly straight stretches, where the acceleration is
            // close to zero.
            const double vs = Norm(v, N), as = std::fmax(Norm(a, N), vs);
            for (uint32_t i = 0; i < N; ++i) {
                EXPECT_NEAR((pp[i] - pm[i]) / (2 * h), v[i], 1e-6 * vs) << u;
                EXPECT_NEAR((vp[i] - vm[i]) / (2 * h), a[i], 1e-6 * as) << u;
            }
        }
    }
}

TEST(NCoordinateSegment, SeededCornersMeetTheirEndStates) {
    // The standard fixes the generator's output for a seed but not how uniform_real_distribution
    // uses it, so the corners can differ between standard libraries.
    std::mt19937_64 rng(20261218);
    int valid = 0, total = 0;
    CheckCorners<3>(rng, valid, total);
    CheckCorners<4>(rng, valid, total);
    CheckCorners<5>(rng, valid, total);
    CheckCorners<6>(rng, valid, total);
    CheckCorners<7>(rng, valid, total);
    CheckCorners<8>(rng, valid, total);
    CheckCorners<9>(rng, valid, total);
    CheckCorners<10>(rng, valid, total);
    // Random corners are nearly all blendable.
    EXPECT_GE(valid, total * 3 / 4);
}

TEST(NCoordinateSegment, BuildIntoACore) {
    using namespace segments_test;
    const StateDescriptor xyz = Descriptor(0x300), xyza = Descriptor(0x300, 1);
    // The two states have three and four coordinates, so they cannot be joined, and the refusal
    // must leave the core empty.
    const CMotionState s = MakeState(xyz, {0, 0, 0}, {1, 0, 0}), e = MakeState(xyza, {1, 1, 0.2, 0}, {0, 1, 0, 0});
    RtSharedPtr<PathSegmentCore> refused = MakePathSegmentCore();
    HRESULT r = S_OK_;
    EXPECT_EQ(BuildNCoordinateSegment(r, *refused, s, e), kHrSegmentDoesNotFit);
    EXPECT_EQ(refused->SegmentCount(), 0u);

    // The speed of an in-plane corner without accelerations is constant (the
    // curve runs at its length over the fraction), so the table is exact; out
    // of the plane the table's 199 midpoint steps leave their h^2/24 error.
    struct Case {
        const char* name;
        CMotionState start, end;
        double tolerance;
    } cases[] = {
        {"in plane", MakeState(xyz, {0, 0, 0}, {1, 0, 0}), MakeState(xyz, {1, 1, 0}, {0, 1, 0}), 1e-9},
        {"out of plane", MakeState(xyz, {0, 0, 0}, {1, 0, 0}, {0, 0.2, -0.1}),
         MakeState(xyz, {1, 1, 0.2}, {0, 1, 0}, {0.1, 0, 0.3}), 1e-8},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh core for each case, since exactly one segment is expected in it.
        RtSharedPtr<PathSegmentCore> core = MakePathSegmentCore();
        EXPECT_EQ(BuildNCoordinateSegment(r, *core, c.start, c.end), S_OK_);
        ASSERT_EQ(core->SegmentCount(), 1u);
        ASSERT_TRUE(core->LinearTable());
        ASSERT_TRUE(core->PathTable());
        // The length is measured independently, by integrating the size of the core's own velocity
        // over the fraction, and then compared with the length the core reports.
        const double L = Integrate(
            [&](double u) {
                double p[3], v[3];
                core->Evaluate(u, p, v, nullptr, nullptr);
                return Norm(v, 3);
            },
            0, 1, 256);
        EXPECT_NEAR(core->GetLinearLength(), L, c.tolerance);
    }

    // Two equal states at rest give no length (the fallback quintic stands still).
    const CMotionState rest = MakeState(xyz, {1, 2, 3});
    RtSharedPtr<PathSegmentCore> still = MakePathSegmentCore();
    EXPECT_EQ(BuildNCoordinateSegment(r, *still, rest, rest), kHrSegmentDoesNotFit);
}

// A blend segment is evaluated every cycle: in blend mode with all three
// out-of-plane profiles set it may not allocate, for 3 and 10 coordinates.
template <uint32_t N>
void ExpectEvaluationAllocatesNothing() {
    double P0[N] = {}, V0[N] = {}, A0[N] = {}, P1[N] = {}, V1[N] = {}, A1[N] = {};
    // Everything from the third coordinate on lies outside the plane of x and y. The three
    // remainders are parallel, for N = 3 all along z, and each must still get its own profile.
    for (uint32_t i = 2; i < N; ++i) P1[i] = 0.1 / i, A0[i] = 0.2 / i, A1[i] = -0.15 / i;
    V0[0] = 1, V1[1] = 1, P1[0] = 1, P1[1] = 1;
    NCoordinatePathSegment<N> seg(P0, V0, A0, P1, V1, A1, true);
    ASSERT_TRUE(seg.blendCurve.valid && seg.chordProfile.IsValid() && seg.startAccelProfile.IsValid() &&
                seg.endAccelProfile.IsValid());
    double p[N], v[N], a[N], j[N];
    // One evaluation before the count is read, so that anything set up on first use is not charged
    // to the loop.
    seg.Evaluate(0.0, p, v, a, j);
    const int64_t before = OrteliaGetMemStats().allocations;
    for (int i = 1; i <= 500; ++i) seg.Evaluate(i / 500.0, p, v, a, j);
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    // The loop ended at exactly u = 1, so p holds the end point; this shows that the counted
    // evaluations did their work.
    for (uint32_t i = 0; i < N; ++i) EXPECT_NEAR(p[i], P1[i], 1e-9) << i;
}

TEST(NCoordinateSegment, BlendEvaluationAllocatesNothing) {
    // Three is the smallest number of coordinates with a direction outside the plane, and ten is
    // the largest that these tests build.
    ExpectEvaluationAllocatesNothing<3>();
    ExpectEvaluationAllocatesNothing<10>();
}

}  // namespace n_coordinate_segment_test
