// The faces' search of a piece against a box (BoxFacesDistanceResult)
// against the least distance from the box's surface (worked out along the
// pieces' boundaries), and the disc's ends by it
// (DiscBoxFacesEnds, the box-cylinder cap's contacts and ties) bit for bit
// the search's own, over seeded poses that reach each of its ways: free,
// touching, an edge through the disc, the rim across the most promising
// face inside it and outside it, quarter turns on a grid (faces level,
// ties), a disc level with a face. The disc-box nearest pair, where it is
// the only one, is the faces' search's.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "geometry/3d/area_pairs_3d.h"
#include "geometry/3d/primitives_3d.h"
#include "geometry/3d/round_distances_3d.h"
#include "geometry/3d/shared_results_3d.h"
#include "math/frames/frame_algebra.h"

namespace {

// ---- The truth, in the box's frame.
namespace box_faces_truth {

struct Lv {
    double x, y, z;
};
[[gnu::always_inline]] inline Lv operator-(const Lv& a, const Lv& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
[[gnu::always_inline]] inline Lv operator+(const Lv& a, const Lv& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
[[gnu::always_inline]] inline Lv operator*(double k, const Lv& a) { return {k * a.x, k * a.y, k * a.z}; }
[[gnu::always_inline]] inline double Dot(const Lv& a, const Lv& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
[[gnu::always_inline]] inline Lv Cross(const Lv& a, const Lv& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
[[gnu::always_inline]] inline double Norm(const Lv& a) { return std::sqrt(Dot(a, a)); }
[[gnu::always_inline]] inline Lv Posed(const Frame3x4& P, const Vec3& p) {
    const double* m = P.R.m;
    const double x = p.x, y = p.y, z = p.z;
    return {m[0] * x + m[3] * y + m[6] * z + P.t.x, m[1] * x + m[4] * y + m[7] * z + P.t.y,
            m[2] * x + m[5] * y + m[8] * z + P.t.z};
}

// The least of a function over [lo, hi] with one minimum there (convex, or
// a sample's neighbourhood) by golden sections: 70 steps leave 1e-14 of
// the bracket.
[[gnu::always_inline]] inline double Least(double a, double b) { return b < a ? b : a; }

template <class F>
double GoldenMin(F f, double lo, double hi) {
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = hi - g * (hi - lo), b = lo + g * (hi - lo), fa = f(a), fb = f(b);
    for (int k = 0; k < 70; ++k) {
        if (fa <= fb) {
            hi = b, b = a, fb = fa, a = hi - g * (hi - lo), fa = f(a);
        } else {
            lo = a, a = b, fa = fb, b = lo + g * (hi - lo), fb = f(b);
        }
    }
    const double ends = Least(f(lo), f(hi));
    return Least(Least(fa, fb), ends);
}

struct Box {
    double h[3];
};
// A point's distance from the box's surface (inside: to the nearest face).
double ToSurface(const Box& b, const Lv& p) {
    const double q[3] = {std::fabs(p.x) - b.h[0], std::fabs(p.y) - b.h[1], std::fabs(p.z) - b.h[2]};
    if (q[0] <= 0.0 && q[1] <= 0.0 && q[2] <= 0.0) return -std::fmax(q[0], std::fmax(q[1], q[2]));
    double s = 0.0;
    for (const double v : q) s += v > 0.0 ? v * v : 0.0;
    return std::sqrt(s);
}
// The box's twelve edges.
void Edges(const Box& b, Lv (&e)[12][2]) {
    int n = 0;
    for (int a = 0; a < 3; ++a) {
        for (int k = 0; k < 4; ++k) {
            double lo[3], hi[3];
            for (int j = 0; j < 3; ++j) {
                const int bit = j == (a + 1) % 3 ? 1 : 2;
                lo[j] = hi[j] = j == a ? 0.0 : (k & bit ? b.h[j] : -b.h[j]);
            }
            lo[a] = -b.h[a], hi[a] = b.h[a];
            e[n][0] = {lo[0], lo[1], lo[2]}, e[n][1] = {hi[0], hi[1], hi[2]};
            ++n;
        }
    }
}
[[gnu::always_inline]] inline Lv Along(const Lv& a, const Lv& b, double s) { return a + s * (b - a); }
double ToSegment(const Lv& a, const Lv& b, const Lv& p) {
    const Lv d = b - a;
    const double dd = Dot(d, d);
    double s = dd > 0.0 ? Dot(p - a, d) / dd : 0.0;
    s = s < 0.0 ? 0.0 : s > 1.0 ? 1.0 : s;
    return Norm(p - Along(a, b, s));
}
// The triangle's distance: its plane's where the foot lies inside, else its
// nearest edge's.
double ToTriangle(const Lv (&t)[3], const Lv& p) {
    const Lv n = Cross(t[1] - t[0], t[2] - t[0]);
    const double nn = Dot(n, n);
    if (nn > 0.0) {
        const double h = Dot(p - t[0], n) / nn;
        const Lv f = p - h * n;
        const double w0 = Dot(Cross(t[1] - f, t[2] - f), n), w1 = Dot(Cross(t[2] - f, t[0] - f), n),
                          w2 = Dot(Cross(t[0] - f, t[1] - f), n);
        if (w0 >= 0.0 && w1 >= 0.0 && w2 >= 0.0) return std::fabs(h) * std::sqrt(nn);
    }
    return Least(ToSegment(t[0], t[1], p), Least(ToSegment(t[1], t[2], p), ToSegment(t[2], t[0], p)));
}
// The disc's distance (radius r, centre c, unit normal n).
[[gnu::always_inline]] inline double ToDisc(const Lv& c, const Lv& n, double r, const Lv& p) {
    const Lv d = p - c;
    const double h = Dot(d, n);
    const double rho = Norm(d - h * n);
    return rho <= r ? std::fabs(h) : std::sqrt(h * h + (rho - r) * (rho - r));
}
// A point's distance from the solid box (0 inside).
[[gnu::always_inline]] inline double ToBox(const Box& b, const Lv& p) {
    const double q[3] = {std::fabs(p.x) - b.h[0], std::fabs(p.y) - b.h[1], std::fabs(p.z) - b.h[2]};
    double s = 0.0;
    for (const double v : q) s += v > 0.0 ? v * v : 0.0;
    return std::sqrt(s);
}
// How far inside the box a point stands (its distance from the surface;
// not above 0 outside).
[[gnu::always_inline]] inline double Inside(const Box& b, const Lv& p) {
    return Least(b.h[0] - std::fabs(p.x), Least(b.h[1] - std::fabs(p.y), b.h[2] - std::fabs(p.z)));
}
// The least of the distance from a convex set along an edge (convex along
// it) by golden sections, unless the edge's midpoint's distance less its
// half length, a lower bound, reaches best.
template <class ToSet>
double EdgeAgainst(const Lv (&e)[2], ToSet to, double best) {
    if (to(Along(e[0], e[1], 0.5)) - 0.5 * Norm(e[1] - e[0]) >= best) return best;
    return Least(best, GoldenMin([&](double s) { return to(Along(e[0], e[1], s)); }, 0.0, 1.0));
}
// The rim's distance from the solid box (a convex set: no plateau wherever
// the rim stays outside): 128 angles, each sampled minimum refined between
// its neighbours.
double RimToBox(const Box& b, const Frame3x4& P, double r) {
    constexpr int kN = 128;
    static const auto kRim = [] {
        std::array<std::array<double, 2>, kN> t{};
        for (int i = 0; i < kN; ++i) t[i] = {std::cos(2.0 * M_PI * i / kN), std::sin(2.0 * M_PI * i / kN)};
        return t;
    }();
    const Lv c = Posed(P, {0.0, 0.0, 0.0});
    const Lv u = Posed(P, {1.0, 0.0, 0.0}) - c, v = Posed(P, {0.0, 1.0, 0.0}) - c;
    const auto at = [&](double th) { return ToBox(b, c + (r * std::cos(th)) * u + (r * std::sin(th)) * v); };
    const double step = 2.0 * M_PI / kN;
    double s[kN];
    for (int i = 0; i < kN; ++i) s[i] = ToBox(b, c + (r * kRim[i][0]) * u + (r * kRim[i][1]) * v);
    double best = HUGE_VAL;
    for (int i = 0; i < kN; ++i)
        if (s[i] <= s[(i + kN - 1) % kN] && s[i] <= s[(i + 1) % kN] && s[i] < best + 0.1 * r)
            best = Least(best, GoldenMin(at, step * (i - 1), step * (i + 1)));
    return best;
}
// How far inside the box the rim stands: along axis a its points reach
// r |(u_a, v_a)| beyond the centre, so the nearest face's distance in
// closed form.
double RimInside(const Box& b, const Frame3x4& P, double r) {
    const double* m = P.R.m;
    const double c[3] = {P.t.x, P.t.y, P.t.z};
    double in = HUGE_VAL;
    for (int a = 0; a < 3; ++a) in = Least(in, b.h[a] - std::fabs(c[a]) - r * std::hypot(m[a], m[3 + a]));
    return in;
}

// The least distance of the piece A (posed by P) from the box's surface:
// apart from the solid box, its distance from it; across the surface, 0;
// wholly inside, how far inside its nearest point stands (a vertex, or the
// rim's extent: the distance from the surface is concave inside). Two
// convex sets apart come nearest with a point on one's edges or rim (or
// level faces, where such a point is as near): the piece's edges or rim
// against the box, the box's edges against the piece; a circle is its rim.
double SurfaceDistance(const CPrimitive3D& A, const CBox3D& B, const Frame3x4& P) {
    const Box b{{B.sizeX / 2.0, B.sizeY / 2.0, B.sizeZ / 2.0}};
    Lv edge[12][2];
    Edges(b, edge);
    const auto toBox = [&](const Lv& p) { return ToBox(b, p); };
    const uint32_t type = A.GetTypeId();
    if (type == geometry_type::kCircle3D || type == geometry_type::kDisc3D) {
        const double r = type == geometry_type::kDisc3D ? static_cast<const CDisc3D&>(A).radius
                                                        : static_cast<const CCircle3D&>(A).radius;
        double apart = RimToBox(b, P, r);
        if (type == geometry_type::kDisc3D) {
            const Lv c = Posed(P, {0.0, 0.0, 0.0}), n = Posed(P, {0.0, 0.0, 1.0}) - c;
            for (const auto& e : edge) apart = EdgeAgainst(e, [&](const Lv& p) { return ToDisc(c, n, r, p); }, apart);
        }
        if (apart > 0.0) return apart;
        const double in = RimInside(b, P, r);
        return in > 0.0 ? in : 0.0;
    }
    Lv v[3];
    int n = 0;
    if (type == geometry_type::kSegment3D) {
        const double h = static_cast<const CSegment3D&>(A).length / 2.0;
        v[0] = Posed(P, {-h, 0.0, 0.0}), v[1] = Posed(P, {h, 0.0, 0.0}), n = 2;
    } else {
        const CTriangle3D& T = static_cast<const CTriangle3D&>(A);
        for (int k = 0; k < 3; ++k) v[k] = Posed(P, T.vertices[k]);
        n = 3;
    }
    double apart = HUGE_VAL;
    for (int k = 0; k < (n == 2 ? 1 : 3); ++k) {
        const Lv side[2] = {v[k], v[(k + 1) % n]};
        apart = EdgeAgainst(side, toBox, apart);
    }
    if (n == 3) {
        const Lv t[3] = {v[0], v[1], v[2]};
        for (const auto& e : edge) apart = EdgeAgainst(e, [&](const Lv& p) { return ToTriangle(t, p); }, apart);
    }
    if (apart > 0.0) return apart;
    double in = HUGE_VAL;
    for (int k = 0; k < n; ++k) in = Least(in, Inside(b, v[k]));
    return in > 0.0 ? in : 0.0;
}

// A point's distance from the piece (its points in the box's frame).
double ToPiece(const CPrimitive3D& A, const Frame3x4& P, const Lv& p) {
    const uint32_t type = A.GetTypeId();
    const Lv c = Posed(P, {0.0, 0.0, 0.0}), n = Posed(P, {0.0, 0.0, 1.0}) - c;
    if (type == geometry_type::kDisc3D) return ToDisc(c, n, static_cast<const CDisc3D&>(A).radius, p);
    if (type == geometry_type::kCircle3D) {
        const double r = static_cast<const CCircle3D&>(A).radius, h = Dot(p - c, n);
        const double rho = Norm((p - c) - h * n);
        return std::sqrt(h * h + (rho - r) * (rho - r));
    }
    if (type == geometry_type::kSegment3D) {
        const double h = static_cast<const CSegment3D&>(A).length / 2.0;
        return ToSegment(Posed(P, {-h, 0.0, 0.0}), Posed(P, {h, 0.0, 0.0}), p);
    }
    const CTriangle3D& T = static_cast<const CTriangle3D&>(A);
    const Lv t[3] = {Posed(P, T.vertices[0]), Posed(P, T.vertices[1]), Posed(P, T.vertices[2])};
    return ToTriangle(t, p);
}

Lv L3(const Vec3& v) { return {v.x, v.y, v.z}; }

}  // namespace box_faces_truth

// The answer within tol of the truth where the caller's reach lets it in
// (the truth clearly below it), never below the truth; its ends on the
// piece and on the box's surface, their gap the length.
void ExpectTruth(const CPrimitive3D& A, const CBox3D& B, const Frame3x4& P, double beat, double truth,
                 double length, const Vec3& from, const Vec3& to) {
    namespace t = box_faces_truth;
    // Sizes and poses about 1: the searches' errors stay below 1e-12 but
    // for the quartic's rim pairs (2e-11); the truth's own a few 1e-15. A
    // contact within the searches' tolerance (1e-12) answers 0, its ends
    // within that of each other.
    constexpr double kTol = 1e-10, kRound = 2e-12;
    if (truth + kTol < beat) {
        ASSERT_NEAR(length, truth, kTol);
    }
    ASSERT_GE(length, truth - kRound);
    if (!std::isfinite(length)) return;
    ASSERT_NEAR(length, std::sqrt(Dot(to - from, to - from)), kRound);
    ASSERT_LE(t::ToPiece(A, P, t::L3(from)), kRound);
    const t::Box b{{B.sizeX / 2.0, B.sizeY / 2.0, B.sizeZ / 2.0}};
    ASSERT_LE(t::ToSurface(b, t::L3(to)), kRound);
}

bool Same(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }
bool Same(const Vec3& a, const Vec3& b) { return Same(a.x, b.x) && Same(a.y, b.y) && Same(a.z, b.z); }

// The ways a disc is posed against the box (P its pose in the box's frame).
enum Way { kFree, kTouching, kEdgeThrough, kRimOnFace, kQuarterTurns, kLevel, kWays };

Frame3x4 Posed(Way way, const CBox3D& box, double r, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0), unit(0.0, 1.0);
    Frame3x4 P{RotationFromRotationVector({3.0 * u(rng), 3.0 * u(rng), 3.0 * u(rng)}),
               {1.5 * u(rng), 1.5 * u(rng), 1.5 * u(rng)}};
    const double h[3] = {box.sizeX / 2.0, box.sizeY / 2.0, box.sizeZ / 2.0};
    switch (way) {
        case kEdgeThrough: {
            // A point of a box edge in the disc's plane, inside its rim or near it.
            Vec3 c[8];
            box.GetLocalCorners(c);
            const int ends[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7},
                                     {7, 6}, {6, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
            const int k = static_cast<int>(rng() % 12);
            const Vec3 X = c[ends[k][0]] + unit(rng) * (c[ends[k][1]] - c[ends[k][0]]);
            const double rho = r * (rng() % 2 ? 0.98 * unit(rng) : 1.0 - 1e-9 * u(rng)), phi = M_PI * u(rng);
            P.t = X - Rotate(P.R, Vec3{rho * std::cos(phi), rho * std::sin(phi), 0.0});
            break;
        }
        case kRimOnFace: {
            // The disc's centre over a face, near its plane: the rim crosses
            // it inside the face, near one of its edges or beyond it.
            const int a = static_cast<int>(rng() % 3), s = rng() % 2 ? 1 : -1;
            double t[3];
            for (int b = 0; b < 3; ++b) t[b] = (0.5 + 0.7 * unit(rng)) * h[b] * u(rng);
            t[a] = s * (h[a] + 0.6 * r * u(rng));
            P.t = {t[0], t[1], t[2]};
            break;
        }
        case kQuarterTurns: {
            const double q = M_PI / 2.0;
            P.R = RotationFromRotationVector({q * static_cast<double>(rng() % 4), 0.0, 0.0});
            PreMultiplyFrame(P, Frame3x4{RotationFromRotationVector({0.0, q * static_cast<double>(rng() % 4), 0.0}), {}});
            P.t = {0.1 * std::round(10.0 * P.t.x), 0.1 * std::round(10.0 * P.t.y), 0.1 * std::round(10.0 * P.t.z)};
            break;
        }
        case kLevel: {
            // Level with a face within 1e-12 or exactly, touching its plane or not.
            const int a = static_cast<int>(rng() % 3);
            const Vec3 axes[3] = {{0.0, 1.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 0.0, 1.0}};
            P.R = RotationFromRotationVector((a == 2 ? 0.0 : M_PI / 2.0) * axes[a]);
            if (rng() % 2) PostMultiplyRotation(P.R, RotationFromRotationVector({1e-13 * u(rng), 1e-13 * u(rng), 0.0}));
            double t[3] = {P.t.x, P.t.y, P.t.z};
            t[a] = (rng() % 2 ? 1.0 : -1.0) * h[a] + (rng() % 2 ? 0.0 : 1e-3 * u(rng));
            P.t = {t[0], t[1], t[2]};
            break;
        }
        default: break;
    }
    return P;
}

CBox3D SomeBox(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> size(0.2, 2.0);
    return CBox3D(size(rng), size(rng), size(rng));
}

// Every piece the faces' search serves (a disc, a circle, a segment, a
// triangle), in every way and for each reach the callers pass: the least
// distance from the box's surface, with its ends on both.
TEST(BoxFacesResults3D, ReachTheLeastSurfaceDistance) {
    std::mt19937_64 rng(1631);
    std::uniform_real_distribution<double> u(-1.0, 1.0), size(0.1, 1.0);
    int contacts = 0;
    for (int way = 0; way < kWays; ++way) {
        for (int n = 0; n < 1200; ++n) {
            const CBox3D box = SomeBox(rng);
            const double r = size(rng);
            Frame3x4 P = Posed(static_cast<Way>(way), box, r, rng);
            const CDisc3D disc(r);
            const CCircle3D circle(r);
            const CSegment3D segment(Vec3{-r, 0.0, 0.0}, Vec3{r, 0.0, 0.0});
            const CTriangle3D triangle(Vec3{-r, 0.0, 0.0}, Vec3{r, 0.1, 0.0}, Vec3{0.0, r, 0.2});
            const CPrimitive3D* pieces[] = {&disc, &circle, &segment, &triangle};
            if (way == kTouching) {
                const CSegment3D r0 = BoxFacesDistanceResult(disc, box, P, HUGE_VAL);
                if (std::isfinite(r0.length)) P.t = P.t + (r0.GetEnd() - r0.GetStart());
            }
            for (const CPrimitive3D* A : pieces) {
                const double truth = box_faces_truth::SurfaceDistance(*A, box, P);
                const CSegment3D full = BoxFacesDistanceResult(*A, box, P, HUGE_VAL);
                for (const double beat : {HUGE_VAL, edge_search::SkipAbove(0.0), edge_search::SkipAbove(full.length)}) {
                    SCOPED_TRACE(testing::Message() << "way " << way << " case " << n << " type " << A->GetTypeId()
                                                    << " beat " << beat);
                    const CSegment3D got = BoxFacesDistanceResult(*A, box, P, beat);
                    ExpectTruth(*A, box, P, beat, truth, got.length, got.GetStart(), got.GetEnd());
                    if (testing::Test::HasFatalFailure()) return;
                }
                contacts += A == &disc && full.length == 0.0;
            }
        }
    }
    EXPECT_GT(contacts, 0);
}

// The disc's ends by DiscBoxFacesEnds, for the reaches the box-cylinder
// cap passes (none, a contact's, a tie's): the faces' search's ends and
// length to the bit, and no answer exactly where it has none (the search's
// own length is held to the truth above). Each of its
// ways is reached: the rim across the most promising face inside it (with
// and without an earlier face in reach), outside it, missing its plane, and
// a disc level with it.
TEST(BoxFacesResults3D, DiscEndsAreTheFacesSearchs) {
    std::mt19937_64 rng(1632);
    std::uniform_real_distribution<double> size(0.1, 1.0);
    unsigned reached = 0;
    for (int way = 0; way < kWays; ++way) {
        for (int n = 0; n < 2500; ++n) {
            const CBox3D box = SomeBox(rng);
            const CDisc3D disc(n % 97 == 0 ? 0.0 : size(rng));
            Frame3x4 P = Posed(static_cast<Way>(way), box, disc.radius, rng);
            const CSegment3D full = BoxFacesDistanceResult(disc, box, P, HUGE_VAL);
            if (way == kTouching && std::isfinite(full.length)) P.t = P.t + (full.GetEnd() - full.GetStart());
            const CSegment3D atP = BoxFacesDistanceResult(disc, box, P, HUGE_VAL);
            for (const double beat : {HUGE_VAL, edge_search::SkipAbove(0.0), edge_search::SkipAbove(atP.length)}) {
                SCOPED_TRACE(testing::Message() << "way " << way << " case " << n << " beat " << beat);
                const CSegment3D want = BoxFacesDistanceResult(disc, box, P, beat);
                Vec3 from{7.0, 7.0, 7.0}, to = from;
                double length = -1.0;
                const bool got = DiscBoxFacesEnds(disc, box, P, beat, from, to, length);
                ASSERT_EQ(got, std::isfinite(want.length));
                if (!got) continue;
                Vec3 s, e;
                want.GetEndpoints(s, e);
                ASSERT_TRUE(Same(length, want.length));
                ASSERT_TRUE(Same(from, s) && Same(to, e));
                reached |= 1u << (want.length == 0.0 ? 0 : 1);
            }
            reached |= 1u << (2 + way);
        }
    }
    // Contacts and apart answers, in every way.
    EXPECT_EQ(reached, (1u << (2 + kWays)) - 1u);
}

// Where the disc-box nearest pair is the only one within the ties' slack
// (corners at the distance included, as quarter turns on a grid give), its
// ends and length are the faces' search's (to the frames' rounding).
TEST(BoxFacesResults3D, UniqueNearestPairIsTheFacesSearchs) {
    std::mt19937_64 rng(1633);
    std::uniform_real_distribution<double> size(0.1, 1.0);
    const auto apart = [](const Vec3& a, const Vec3& b) { return std::sqrt(Dot(a - b, a - b)); };
    int corners = 0;
    for (int way = 0; way < kWays; ++way) {
        for (int n = 0; n < 2500; ++n) {
            const CBox3D box = SomeBox(rng);
            const CDisc3D disc(size(rng));
            const Frame3x4 P = Posed(static_cast<Way>(way), box, disc.radius, rng);
            bool unique = false;
            Vec3 from, to;
            const double d = DiscBoxNearest(disc, box, P, unique, from, to, true, true, true);
            if (!unique) continue;
            SCOPED_TRACE(testing::Message() << "way " << way << " case " << n);
            const CSegment3D want = BoxFacesDistanceResult(disc, box, P, HUGE_VAL);
            ASSERT_NEAR(d, want.length, 1e-12);
            ExpectTruth(disc, box, P, HUGE_VAL, box_faces_truth::SurfaceDistance(disc, box, P), d, from, to);
            Vec3 s, e;
            want.GetEndpoints(s, e);
            ASSERT_LE(apart(from, s), 1e-12);
            ASSERT_LE(apart(to, e), 1e-12);
            // The box's end at a corner: the corner answered.
            Vec3 c[8];
            box.GetLocalCorners(c);
            for (const Vec3& x : c) corners += Same(to, x);
        }
    }
    EXPECT_GT(corners, 0);
}

// The corner answer of the disc-box nearest pair: the corners within the
// slack and the first at the distance, as two plain masks give them,
// over gaps drawn from the values that decide (at d, a bit either side of
// it and of the slack's end, far, infinite, NaN), ties among corners
// included.
TEST(BoxFacesResults3D, FirstCornerAtIsThePlainMasks) {
    const auto plainMasks = [](const double* gap, double d, double near, unsigned& nearD) {
        unsigned atD = 0;
        nearD = 0;
        for (int i = 0; i < 8; ++i) {
            atD |= static_cast<unsigned>(gap[i] == d) << i;
            nearD |= static_cast<unsigned>(gap[i] <= near) << i;
        }
        return atD != 0 ? std::countr_zero(atD) : -1;
    };
    std::mt19937_64 rng(1634);
    for (const double d : {2e-9, 0.3, 1.0, 7.5}) {
        const double near = d + 1e-9 * (1.0 + d);
        const double values[] = {d,   std::nextafter(d, 0.0), std::nextafter(d, HUGE_VAL), near, std::nextafter(near, HUGE_VAL),
                                 2.0 * d + 1.0, HUGE_VAL, NAN};
        for (int n = 0; n < 4000; ++n) {
            double gap[8];
            for (double& g : gap) g = values[rng() % 8];
            // Some with no corner near, some with every one at d.
            if (n % 50 == 0) std::fill(gap, gap + 8, n % 100 == 0 ? HUGE_VAL : d);
            unsigned want = 0, got = 0;
            const int a = plainMasks(gap, d, near, want), b = FirstCornerAt(gap, d, near, got);
            ASSERT_EQ(a, b) << "d " << d << " case " << n;
            ASSERT_EQ(want, got) << "d " << d << " case " << n;
        }
    }
}

// The disc-box searches pose a face by FacePose's own turn, bit for bit,
// whatever the box's sizes (which move the faces only).
TEST(BoxFacesResults3D, FaceTurnsAreFacePoses) {
    for (const CBox3D& box : {CBox3D(1.0, 1.0, 1.0), CBox3D(0.3, 2.5, 1e-6), CBox3D(0.0, 0.0, 0.0)}) {
        for (int f = 0; f < 6; ++f) {
            const RotationMatrix& turn = BoxFaceTurn(f / 2);
            const Frame3x4 pose = box.FacePose(f);
            for (int k = 0; k < 9; ++k) EXPECT_TRUE(Same(turn.m[k], pose.R.m[k])) << "face " << f << " entry " << k;
        }
    }
}

// The faces' turns written out are the quarter turns' own steps, bit for
// bit: about y, about x, none.
TEST(BoxFacesResults3D, BoxFaceTurnsAreTheQuarterTurnsSteps) {
    RotationMatrix want[3];
    RotationAboutY(want[0], M_PI / 2.0);
    RotationAboutX(want[1], M_PI / 2.0);
    want[2] = kIdentityRotation;
    for (int a = 0; a < 3; ++a)
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(std::bit_cast<uint64_t>(kBoxFaceTurns[a].m[k]), std::bit_cast<uint64_t>(want[a].m[k]))
                << "axis " << a << " entry " << k;
}

}  // namespace
