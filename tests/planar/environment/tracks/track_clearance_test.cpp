// The clearance search and its scan against a brute-force distance over
// dense samples of both curves' closed forms; curvature sections against the
// analytic radii.
#include "planar/environment/tracks/track_clearance.h"

#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "motion/paths/derived_paths.h"
#include "planar/environment/tracks/tracks_test_support.h"

namespace {
namespace clearance_test {

using namespace tracks_test;

// Distance from a point to the polyline through the points.
double DistanceToPolyline(const Vec2& p, const std::vector<Vec2>& line) {
    double best = INFINITY;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        const Vec2 a = line[i], b = line[i + 1];
        const double dx = b.x - a.x, dy = b.y - a.y, L2 = dx * dx + dy * dy;
        double t = L2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / L2 : 0.0;
        t = std::fmin(1.0, std::fmax(0.0, t));
        best = std::fmin(best, std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy)));
    }
    return best;
}

std::vector<Vec2> Dense(const Curve& c, double step) {
    std::vector<Vec2> out;
    const double L = c.Length();
    for (double s = 0; s < L; s += step) out.push_back(c.At(s));
    out.push_back(c.At(L));
    return out;
}

// The result r on A: A(r) is D from B within T (unless r is A's end), and
// no point of A beyond r comes closer to B than D - T.
void ExpectClearance(const Curve& A, const Curve& B, double D, double T, double r, const char* what) {
    const std::vector<Vec2> b = Dense(B, 1.0);
    const double L = A.Length();
    ASSERT_GE(r, 0.0) << what;
    ASSERT_LE(r, L + 1e-9) << what;
    // Clear before the end: the whole track is no answer then.
    if (DistanceToPolyline(A.At(L), b) > D + 2 * T) {
        EXPECT_LT(r, L - T) << what;
    }
    if (r < L - 1e-9) {
        EXPECT_NEAR(DistanceToPolyline(A.At(r), b), D, T + 1e-3) << what << " r=" << r;
    }
    for (double s = r + T; s <= L; s += 2.0) {
        const double d = DistanceToPolyline(A.At(s), b);
        if (d < D - T - 1e-3) {
            ADD_FAILURE() << what << ": at " << s << " distance " << d << " < D=" << D << ", r=" << r;
            return;
        }
    }
}

// Shared start, then the two curves part: lines at an angle, a line and an
// arc after a common straight, two arcs, and arc chains of growing
// curvature (clothoid-like), each at seeded sizes.
Curve Branch(std::mt19937& rng, int kind, double sign) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Curve c;
    switch (kind) {
        case 0:
            c.h0 = sign * (0.25 + 2.2 * u(rng));
            c.pieces = {{900 + 600 * u(rng), 0.0}};
            break;
        case 1: {
            const double R = 300 + 1200 * u(rng);
            c.pieces = {{400 * u(rng), 0.0}, {R * (0.5 + u(rng)), sign / R}, {600, 0.0}};
            break;
        }
        case 2: {
            const double R = 250 + 900 * u(rng);
            c.pieces = {{R * (0.6 + 0.8 * u(rng)), sign / R}};
            break;
        }
        default: {
            const double Rmin = 250 + 700 * u(rng), step = 40 + 60 * u(rng);
            c.pieces.push_back({300 * u(rng), 0.0});
            for (int i = 1; i <= 8; ++i) c.pieces.push_back({step, sign * i / (8.0 * Rmin)});
            c.pieces.push_back({500, 0.0});
            break;
        }
    }
    return c;
}

TEST(TrackClearance, SearchAndScanAgreeWithBruteForceOnSeededPairs) {
    std::mt19937 rng(126);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int n = 0; n < 16; ++n) {
        const int kind = n % 4;
        const Curve A = kind == 0 ? Curve{{0, 0}, 0.0, {{1200, 0.0}}} : Branch(rng, kind, +1.0);
        const Curve B = Branch(rng, kind, -1.0);
        const double D = 150 + 250 * u(rng), T = n % 2 ? 1.0 : 0.5;
        const RtSharedPtr<IPathGeometry> pa = PathOf(A), pb = PathOf(B);
        ASSERT_NEAR(pa->GetLinearLength(), A.Length(), 1e-6);
        SCOPED_TRACE(n);
        ExpectClearance(A, B, D, T, FindTrackClearanceLength(pa, pb, D, T, false, 0.0), "search");
        ExpectClearance(A, B, D, T, ScanTrackClearanceLength(*pa, *pb, D, T, 0.0), "scan");
        // The same pair meeting at their ends, searched from the end.
        const Curve rA = A.Reversed(), rB = B.Reversed();
        const double back = FindTrackClearanceLength(PathOf(rA), PathOf(rB), D, T, true, 0.0);
        ExpectClearance(A, B, D, T, back, "from end");
    }
}

// The scan walking every step to B's end, as the stopping walk must answer.
double FullWalkScan(IPathGeometry& a, IPathGeometry& b, double D, double T, double s0) {
    auto at = [](IPathGeometry& path, double s, Vec2& p) {
        FrameState2D f;
        HRESULT r = S_OK_;
        EvaluatePose2DAtLinearLength(path, r, s, f, 0);
        p = {f.x, f.y};
        return !Failed(r);
    };
    const double lenA = a.GetLinearLength(), lenB = b.GetLinearLength();
    if (D >= lenA || s0 > lenA) return lenA;
    double e = 0.9 * std::fmin(lenB, D);
    if (s0 > 0.0) e = std::fmin(s0, e);
    double h = 0.0;
    for (int pass = 0; pass < 10000; ++pass) {
        Vec2 pa, pb;
        if (!at(a, e, pa)) return lenA;
        double m = INFINITY, where = 0.0;
        while (h <= lenB) {
            if (!at(b, h, pb)) return lenA;
            const double v = std::hypot(pb.x - pa.x, pb.y - pa.y);
            if (v < m) {
                m = v;
                where = h;
            }
            if (h >= lenB) break;
            h = std::fmin(lenB, h + 0.25 * T + std::fabs(v - D));
        }
        const double diff = D - m;
        e += diff > T ? diff - 0.5 * T : diff;
        if (s0 > e) return s0;
        h = std::fmax(where - 3.0 * T, 0.0);
        if (diff < 0.0) h = std::fmax(h - std::fabs(diff), 0.0);
        if (e > lenA) return lenA;
        if (std::fabs(diff) <= T / 8.0) return e >= lenA ? lenA : e;
    }
    return lenA;
}

// The scan stops its walks where the rest of B provably keeps away; its
// answers are the full walk's bit for bit, from either end and from s0.
TEST(TrackClearance, ScanEqualsTheFullWalk) {
    std::mt19937 rng(178);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int n = 0; n < 24; ++n) {
        const int kind = n % 4;
        const Curve A = kind == 0 ? Curve{{0, 0}, 0.0, {{1200, 0.0}}} : Branch(rng, kind, +1.0);
        const Curve B = Branch(rng, (n / 4) % 4, -1.0);
        const double D = 150 + 250 * u(rng), T = n % 3 == 0 ? 0.5 : (n % 3 == 1 ? 1.0 : 4.0);
        const double s0 = n % 5 == 4 ? 100 + 200 * u(rng) : 0.0;
        const RtSharedPtr<IPathGeometry> pa = PathOf(A), pb = PathOf(B);
        SCOPED_TRACE(n);
        EXPECT_EQ(ScanTrackClearanceLength(*pa, *pb, D, T, s0), FullWalkScan(*pa, *pb, D, T, s0));
        CReversedPath ra{RtSharedPtr<IPathGeometry>(pa)}, rb{RtSharedPtr<IPathGeometry>(pb)};
        EXPECT_EQ(ScanTrackClearanceLength(ra, rb, D, T, s0), FullWalkScan(ra, rb, D, T, s0));
    }
}

TEST(TrackClearance, EdgeCases) {
    const Curve A{{0, 0}, 0.0, {{1000, 0.0}}};
    const Curve right{{0, 0}, kPi / 2, {{1000, 0.0}}};
    const Curve parallel{{0, 50}, 0.0, {{1000, 0.0}}};
    const Curve shortA{{0, 0}, 0.0, {{80, 0.0}}};
    const RtSharedPtr<IPathGeometry> a = PathOf(A);
    const double D = 220.7, T = 1.0;
    // No path: -1.
    EXPECT_EQ(FindTrackClearanceLength({}, a, D, T, false, 0.0), -1.0);
    EXPECT_EQ(FindTrackClearanceLength(a, {}, D, T, true, 0.0), -1.0);
    // At a right angle the foot on B is the junction: the result is D.
    EXPECT_NEAR(FindTrackClearanceLength(a, PathOf(right), D, T, false, 0.0), D, 2 * T);
    // Parallel closer than D all along: the whole track.
    EXPECT_NEAR(FindTrackClearanceLength(a, PathOf(parallel), D, T, false, 0.0), 1000.0, 1e-9);
    // s0 at or past the length: the length; never below s0.
    EXPECT_NEAR(FindTrackClearanceLength(a, PathOf(right), D, T, false, 1000.0), 1000.0, 1e-9);
    EXPECT_NEAR(FindTrackClearanceLength(a, PathOf(right), D, T, false, 1500.0), 1000.0, 1e-9);
    EXPECT_GE(FindTrackClearanceLength(a, PathOf(right), D, T, false, 600.0), 600.0);
    // A track shorter than D: its length.
    EXPECT_NEAR(FindTrackClearanceLength(PathOf(shortA), PathOf(right), D, T, false, 0.0), 80.0, 1e-9);
    EXPECT_EQ(ClampInfiniteToMax(INFINITY), DBL_MAX);
    EXPECT_EQ(ClampInfiniteToMax(-INFINITY), -DBL_MAX);
    EXPECT_EQ(ClampInfiniteToMax(3.0), 3.0);
}

// Samples as the track build takes them.
void SampleCurve(const Curve& c, RtVector<FrameState2D>& samples, RtVector<double>& lengths) {
    RtSharedPtr<TrackPath> t = MakeTrackPath(c);
    ASSERT_EQ(t->BuildTrackPath({}, {}, 1e-4), 0);
    samples = t->samples;
    lengths = t->sampleLengths;
}

TEST(TrackCurvatureSections, RadiiAndCoverageOnSeededArcsAndChains) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int n = 0; n < 12; ++n) {
        Curve c;
        const double R1 = 200 + 2000 * u(rng), R2 = 200 + 2000 * u(rng);
        if (n % 3 == 0) c.pieces = {{R1 * (0.5 + 2.0 * u(rng)), 1.0 / R1}};
        else if (n % 3 == 1) c.pieces = {{300 * u(rng) + 10, 0.0}, {R1 * (0.3 + u(rng)), -1.0 / R1}, {200, 0.0}};
        else c.pieces = {{R1, 1.0 / R1}, {400 * u(rng) + 50, 0.0}, {R2 * 0.8, -1.0 / R2}};
        RtVector<FrameState2D> samples;
        RtVector<double> lengths;
        SampleCurve(c, samples, lengths);
        CurvatureSectionList sections;
        BuildCurvatureSections(samples, lengths, sections);
        SCOPED_TRACE(n);
        ASSERT_FALSE(sections.Empty());
        EXPECT_EQ(sections[0].start, 0.0);
        EXPECT_NEAR(sections[sections.Count() - 1].end, c.Length(), 1e-6);
        for (uint64_t i = 0; i < sections.Count(); ++i) {
            const CurvatureSection& s = sections[i];
            if (i + 1 < sections.Count()) {
                EXPECT_EQ(s.end, sections[i + 1].start);
            }
            // Never a radius larger than the geometry's smallest over the
            // stretch claims; inside one piece the radius itself.
            const double Rmin = c.MinRadiusOver(s.start, s.end);
            if (std::isfinite(Rmin)) {
                EXPECT_LE(Rmin * (1 - 1e-9), s.radius) << i;
            }
            const int piece = c.PieceHolding(s.start, s.end, 1e-6);
            if (piece < 0) continue;
            const double k = c.pieces[size_t(piece)].curvature;
            if (k == 0.0) {
                EXPECT_GT(s.radius, 1e12) << i;
            } else {
                EXPECT_NEAR(s.radius, 1.0 / std::fabs(k), 0.01 / std::fabs(k)) << i;
            }
        }
    }
    // A straight path: one section, radius +infinity.
    RtVector<FrameState2D> samples;
    RtVector<double> lengths;
    SampleCurve(Curve{{0, 0}, 0.0, {{1000, 0.0}}}, samples, lengths);
    CurvatureSectionList sections;
    BuildCurvatureSections(samples, lengths, sections);
    ASSERT_EQ(sections.Count(), 1u);
    EXPECT_EQ(sections[0].radius, INFINITY);
    EXPECT_NEAR(sections[0].end, 1000.0, 1e-9);
    // Resizing fills new entries with -1.
    ResizeCurvatureSections(sections, 3);
    EXPECT_EQ(sections[2].start, -1.0);
    EXPECT_EQ(sections[2].radius, -1.0);
}

// The probe's radius on the values themselves against RadiusOfCurvature of
// their arrays, and the planar radius standing for the spatial one where z
// is a zero of either sign: the same bits over special values in every
// place and seeded values of many sizes.
TEST(TrackClearance, PlanarRadiusIsRadiusOfCurvatureToTheBit) {
    constexpr double inf = INFINITY;
    const double special[] = {0.0, -0.0, 1.0, -1.0, 1e-310, -3e-160, 2e154, -1e300, inf, -inf, NAN, 0.5};
    std::mt19937 rng(4711);
    std::uniform_real_distribution<double> mant(-1.0, 1.0);
    std::uniform_int_distribution<int> exp(-200, 200);
    const auto pick = [&](int k) -> double {
        if (k >= 0) return special[k % std::size(special)];
        return std::ldexp(mant(rng), exp(rng));
    };
    const auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof(x)) == 0; };
    for (int n = 0; n < 20000; ++n) {
        // A special value in one place or none, seeded values elsewhere; the
        // first rounds go through every pair of specials in two places.
        const int ns = int(std::size(special));
        const int a = n < ns * ns ? n / ns : (n % 3 == 0 ? int(rng() % ns) : -1);
        const int b = n < ns * ns ? n % ns : -1;
        const int where = int(rng() % 4), other = int(rng() % 4);
        double c[4];
        for (int i = 0; i < 4; ++i) c[i] = pick(-1);
        if (a >= 0) c[where] = pick(a);
        if (b >= 0) c[other] = pick(b);
        // Unit-speed-like values too: the search's own.
        if (n % 5 == 1) {
            const double th = mant(rng) * 3.2, k = std::ldexp(mant(rng), exp(rng) / 20);
            c[0] = std::cos(th), c[1] = std::sin(th), c[2] = -k * c[1], c[3] = k * c[0];
        }
        const Vec3 v{c[0], c[1], 0.0}, w{c[2], c[3], 0.0};
        const double v2[2] = {c[0], c[1]}, w2[2] = {c[2], c[3]};
        const double want = RadiusOfCurvature(v2, w2, 2);
        SCOPED_TRACE(::testing::Message() << c[0] << " " << c[1] << " " << c[2] << " " << c[3]);
        ASSERT_TRUE(same(PlanarRadiusOfCurvature(v, w), want)) << PlanarRadiusOfCurvature(v, w) << " " << want;
        for (const double zv : {0.0, -0.0})
            for (const double zw : {0.0, -0.0}) {
                const double v3[3] = {c[0], c[1], zv}, w3[3] = {c[2], c[3], zw};
                ASSERT_TRUE(same(RadiusOfCurvature(v3, w3, 3), want)) << zv << " " << zw;
            }
    }
}

}  // namespace clearance_test
}  // namespace
