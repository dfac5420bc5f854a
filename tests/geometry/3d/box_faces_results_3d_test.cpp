// The faces' search of a piece against a box (BoxFacesDistanceResult) and
// the disc's ends by it (DiscBoxFacesEnds, the box-cylinder cap's contacts
// and ties) held bit for bit to the former search, kept here as it was,
// over seeded poses that reach each of its ways: free, touching, an edge
// through the disc, the rim across the most promising face inside it and
// outside it, quarter turns on a grid (faces level, ties), a disc level with
// a face. The disc-box nearest pair, where it is the only one, is the
// faces' search's.
#include <gtest/gtest.h>

#include <algorithm>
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

// ---- The former search, as it was.
namespace former {

struct RoundPlane {
    bool flat;
    Vec3 origin, normal;
};

RoundPlane RoundPlaneOf(const CPrimitive3D& A, const Frame3x4& P) {
    const uint32_t t = A.GetTypeId();
    return {t == geometry_type::kCircle3D || t == geometry_type::kDisc3D, P.t, Column(P.R, 2)};
}

double FacePlaneBound(const RoundPlane& plane, const Vec3* q) {
    if (!plane.flat) return 0.0;
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (int i = 0; i < 4; ++i) {
        const double h = Dot(q[i] - plane.origin, plane.normal);
        lo = std::min(lo, h), hi = std::max(hi, h);
    }
    return lo > 0.0 ? lo : (hi < 0.0 ? -hi : 0.0);
}

CSegment3D FaceResult(const CPrimitive3D& A, const CRectangle3D& face, const Frame3x4& P, double beat = HUGE_VAL) {
    const uint32_t t = A.GetTypeId();
    if (t != geometry_type::kCircle3D && t != geometry_type::kDisc3D) return PieceDistanceResult(A, face, face.localPose, P);
    Frame3x4 inFace = face.localPose;
    InvertFrame(inFace);
    PostMultiplyFrame(inFace, P);
    CSegment3D r = t == geometry_type::kDisc3D
                       ? DiscRectangleDistanceResult(static_cast<const CDisc3D&>(A), face, inFace, beat)
                       : CircleRectangleDistanceResult(static_cast<const CCircle3D&>(A), face, inFace, beat);
    if (std::isinf(r.length)) return r;
    Frame3x4 pose = r.localPose;
    PreMultiplyFrame(pose, face.localPose);
    r.SetLocalPose(pose);
    return r;
}

CSegment3D BoxFacesDistanceResult(const CPrimitive3D& A, const CBox3D& B, const Frame3x4& P, double beat) {
    const double h[3] = {B.sizeX / 2.0, B.sizeY / 2.0, B.sizeZ / 2.0}, p[3] = {P.t.x, P.t.y, P.t.z};
    double bound[6];
    const RoundPlane plane = RoundPlaneOf(A, P);
    for (int i = 0; i < 6; ++i) {
        const int a = i / 2;
        const double s = (i % 2 == 0) ? -1.0 : 1.0, off = p[a] - s * h[a];
        double g = off * off;
        for (int k = 1; k < 3; ++k) {
            const int b = (a + k) % 3;
            const double gap = PlainMax(0.0, std::fabs(p[b]) - h[b]);
            g += gap * gap;
        }
        Vec3 corner[4];
        for (int k = 0; k < 4; ++k) {
            double q[3];
            q[a] = s * h[a], q[(a + 1) % 3] = (k & 1 ? 1.0 : -1.0) * h[(a + 1) % 3];
            q[(a + 2) % 3] = (k & 2 ? 1.0 : -1.0) * h[(a + 2) % 3];
            corner[k] = {q[0], q[1], q[2]};
        }
        bound[i] = PlainMax(std::sqrt(g) - A.boundingRadius, FacePlaneBound(plane, corner));
    }
    const int first = edge_search::MostPromising(bound, 6);
    const CRectangle3D promisingFace = B.MakeFace(first);
    const CSegment3D promising = FaceResult(A, promisingFace, P, beat);
    const double skip = std::fmin(edge_search::SkipAbove(promising.length), beat);
    CSegment3D best = MakeNoResultSegment3D();
    for (int i = 0; i < 6 && std::fabs(best.length) > 1e-12; ++i) {
        if (i != first && !(bound[i] <= skip)) continue;
        if (i == first) {
            if (!(promising.length > best.length)) best = promising;
            continue;
        }
        const CRectangle3D face = B.MakeFace(i);
        const CSegment3D c = FaceResult(A, face, P, skip);
        if (!(c.length > best.length)) best = c;
    }
    return best;
}

}  // namespace former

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
// triangle), in every way and for each reach the callers pass: the same
// result as the former search, bit for bit.
TEST(BoxFacesResults3D, KeepTheFormerSearchsBits) {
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
                const CSegment3D r0 = former::BoxFacesDistanceResult(disc, box, P, HUGE_VAL);
                if (std::isfinite(r0.length)) P.t = P.t + (r0.GetEnd() - r0.GetStart());
            }
            for (const CPrimitive3D* A : pieces) {
                const CSegment3D full = former::BoxFacesDistanceResult(*A, box, P, HUGE_VAL);
                for (const double beat : {HUGE_VAL, edge_search::SkipAbove(0.0), edge_search::SkipAbove(full.length)}) {
                    SCOPED_TRACE(testing::Message() << "way " << way << " case " << n << " type " << A->GetTypeId()
                                                    << " beat " << beat);
                    const CSegment3D want = former::BoxFacesDistanceResult(*A, box, P, beat);
                    const CSegment3D got = BoxFacesDistanceResult(*A, box, P, beat);
                    ASSERT_TRUE(Same(got.length, want.length));
                    ASSERT_TRUE(Same(got.GetStart(), want.GetStart()) && Same(got.GetEnd(), want.GetEnd()));
                }
                contacts += A == &disc && full.length == 0.0;
            }
        }
    }
    EXPECT_GT(contacts, 0);
}

// The disc's ends by DiscBoxFacesEnds, for the reaches the box-cylinder
// cap passes (none, a contact's, a tie's): the former search's ends and
// length to the bit, and no answer exactly where it has none. Each of its
// ways is reached: the rim across the most promising face inside it (with
// and without an earlier face in reach), outside it, missing its plane, and
// a disc level with it.
TEST(BoxFacesResults3D, DiscEndsAreTheFormerSearchs) {
    std::mt19937_64 rng(1632);
    std::uniform_real_distribution<double> size(0.1, 1.0);
    unsigned reached = 0;
    for (int way = 0; way < kWays; ++way) {
        for (int n = 0; n < 2500; ++n) {
            const CBox3D box = SomeBox(rng);
            const CDisc3D disc(n % 97 == 0 ? 0.0 : size(rng));
            Frame3x4 P = Posed(static_cast<Way>(way), box, disc.radius, rng);
            const CSegment3D full = former::BoxFacesDistanceResult(disc, box, P, HUGE_VAL);
            if (way == kTouching && std::isfinite(full.length)) P.t = P.t + (full.GetEnd() - full.GetStart());
            const CSegment3D atP = former::BoxFacesDistanceResult(disc, box, P, HUGE_VAL);
            for (const double beat : {HUGE_VAL, edge_search::SkipAbove(0.0), edge_search::SkipAbove(atP.length)}) {
                SCOPED_TRACE(testing::Message() << "way " << way << " case " << n << " beat " << beat);
                const CSegment3D want = former::BoxFacesDistanceResult(disc, box, P, beat);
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
            const CSegment3D want = former::BoxFacesDistanceResult(disc, box, P, HUGE_VAL);
            ASSERT_NEAR(d, want.length, 1e-12);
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
// slack and the first at the distance, as the former two masks gave them,
// over gaps drawn from the values that decide (at d, a bit either side of
// it and of the slack's end, far, infinite, NaN), ties among corners
// included.
TEST(BoxFacesResults3D, FirstCornerAtIsTheFormerMasks) {
    const auto formerMasks = [](const double* gap, double d, double near, unsigned& nearD) {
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
            const int a = formerMasks(gap, d, near, want), b = FirstCornerAt(gap, d, near, got);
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
