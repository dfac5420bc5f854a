// The distances of the round pairs worked out without their results (disc
// and box, box and cylinder, two cylinders, two discs, triangle and
// cylinder) against the lengths of
// the results, which search every candidate in order, over seeded poses of
// every kind that stresses the shortcuts: free, overlapping, touching along
// the result, quarter turns (faces, axes and caps parallel), a shared axis
// and a nearly shared one, and pieces without extent.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>

#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/pair_dispatch_3d.h"
#include "geometry/3d/primitives_3d.h"
#include "geometry/3d/round_distances_3d.h"
#include "geometry/3d/round_pairs_3d.h"
#include "geometry/3d/segment_state_3d.h"
#include "geometry/3d/shapes_3d_support.h"
#include "geometry/3d/shared_results_3d.h"
#include "geometry/relative_pose.h"
#include "math/frames/frame_algebra.h"
#include "runtime/util/no_value.h"

namespace {

enum Kind { kFree, kOverlapping, kTouching, kQuarterTurns, kSharedAxis, kNearlySharedAxis, kFlat, kCount };
enum Pair { kDiscBox, kBoxCylinder, kCylinderCylinder, kDiscDisc, kTriangleCylinder, kPairCount };

struct Case {
    CBox3D box;
    CDisc3D disc, disc2;
    CCylinder3D cylinder, cylinder2;
    CTriangle3D triangle;
    Frame3x4 P;    // A's pose in B's frame
};

// The result's length (the routine that searches every candidate).
CSegment3D Result(Pair pair, const Case& c) {
    switch (pair) {
        case kDiscBox: return DiscBoxDistanceResult(c.disc, c.box, c.P);
        case kBoxCylinder: return CylinderDistanceResult(c.box, c.cylinder, c.P);
        case kCylinderCylinder: return CylinderDistanceResult(c.cylinder2, c.cylinder, c.P);
        case kTriangleCylinder: return CylinderDistanceResult(c.triangle, c.cylinder, c.P);
        default: return DiscDiscDistanceResult(c.disc, c.disc2, c.P);
    }
}

double Fast(Pair pair, const Case& c) {
    switch (pair) {
        case kDiscBox: return DiscBoxDistance(c.disc, c.box, c.P);
        case kBoxCylinder: return BoxCylinderDistance(c.box, c.cylinder, c.P);
        case kCylinderCylinder: return CylinderCylinderDistance(c.cylinder2, c.cylinder, c.P);
        // Through the dispatch: a triangle without area leaves it to the result.
        case kTriangleCylinder: return PairDistance(c.triangle, c.cylinder, c.P);
        default: return DiscDiscDistance(c.disc, c.disc2, c.P);
    }
}

Case MakeCase(Pair pair, Kind kind, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0), size(0.1, 1.5);
    const auto corner = [&] { return Vec3{size(rng) * u(rng), size(rng) * u(rng), size(rng) * u(rng)}; };
    const Vec3 q0 = corner(), q1 = corner(), q2 = corner();
    Case c{CBox3D(size(rng), size(rng), size(rng)), CDisc3D(size(rng)), CDisc3D(size(rng)),
           CCylinder3D(size(rng), size(rng)), CCylinder3D(size(rng), size(rng)), CTriangle3D(q0, q1, q2), {}};
    const double spread = kind == kOverlapping ? 0.4 : 2.0;
    c.P = Frame3x4{RotationFromRotationVector({2.0 * u(rng), 2.0 * u(rng), 2.0 * u(rng)}),
                   {spread * u(rng), spread * u(rng), spread * u(rng)}};
    const Vec3 axes[3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    switch (kind) {
        case kQuarterTurns:
            c.P.R = RotationFromRotationVector((static_cast<double>(rng() % 4) * M_PI / 2.0) * axes[rng() % 3]);
            if (rng() % 2) PostMultiplyRotation(c.P.R, RotationFromRotationVector((M_PI / 2.0) * axes[rng() % 3]));
            // On a grid, so that ends, rims and faces line up.
            c.P.t = {0.25 * std::round(4.0 * c.P.t.x), 0.25 * std::round(4.0 * c.P.t.y),
                     0.25 * std::round(4.0 * c.P.t.z)};
            break;
        case kSharedAxis:
            c.P.R = RotationFromRotationVector({0.0, 0.0, 3.0 * u(rng)});
            if (rng() % 2) c.P.t.x = c.P.t.y = 0.0;
            if (rng() % 3 == 0) c.P.t.z = 0.0;    // discs in one plane
            break;
        case kNearlySharedAxis:
            c.P.R = RotationFromRotationVector({1e-9 * u(rng), 1e-7 * u(rng), 3.0 * u(rng)});
            if (rng() % 3 == 0) c.P.t.z = 0.0;
            break;
        case kFlat:
            // Pieces without extent: a point disc, a flat or point box, a
            // cylinder without height or radius.
            if (rng() % 2) c.disc = CDisc3D(0.0);
            c.box = CBox3D(rng() % 2 ? 0.0 : size(rng), rng() % 3 ? size(rng) : 0.0, rng() % 4 ? size(rng) : 0.0);
            c.cylinder = CCylinder3D(rng() % 2 ? 0.0 : size(rng), rng() % 2 ? 0.0 : size(rng));
            c.cylinder2 = CCylinder3D(rng() % 3 ? size(rng) : 0.0, rng() % 3 ? size(rng) : 0.0);
            // A triangle without area: a point or a stretch.
            c.triangle = rng() % 2 ? CTriangle3D(q0, q0, q0) : CTriangle3D(q0, q1, 0.5 * q0 + 0.5 * q1);
            break;
        default: break;
    }
    if (kind == kTouching) {
        // Moved along the result until the nearest points meet.
        const CSegment3D r = Result(pair, c);
        if (std::isfinite(r.length)) c.P.t = c.P.t + (r.GetEnd() - r.GetStart());
    }
    return c;
}

TEST(RoundDistances3D, MatchTheResultsOnEveryKindOfPose) {
    std::mt19937_64 rng(1482026);
    constexpr int kPerKind = 2000;
    for (int pair = 0; pair < kPairCount; ++pair) {
        for (int kind = 0; kind < kCount; ++kind) {
            int zero = 0, apart = 0;
            for (int n = 0; n < kPerKind; ++n) {
                const Case c = MakeCase(static_cast<Pair>(pair), static_cast<Kind>(kind), rng);
                const double result = Result(static_cast<Pair>(pair), c).length;
                const double fast = Fast(static_cast<Pair>(pair), c);
                ASSERT_NEAR(fast, result, 1e-12) << "pair " << pair << " kind " << kind << " case " << n;
                (result <= 1e-12 ? zero : apart)++;
            }
            // Each kind reaches both sides of contact (touching ones only the near side).
            EXPECT_GT(zero, 0) << "pair " << pair << " kind " << kind;
            if (kind != kTouching) {
                EXPECT_GT(apart, 0) << "pair " << pair << " kind " << kind;
            }
        }
    }
}

// The cylinder pair's result on raw points holds the mirrored searches'
// ends, ties included, on every kind of pose.
// The radius clamp without the call stands for the library's, bit for bit:
// a -0 kept, a NaN of either sign giving +0.
TEST(RoundDistances3D, MaxWithZeroIsTheLibrarysMaxWithZero) {
    const double table[] = {0.0,      -0.0,    1.0,     -1.0,     HUGE_VAL, -HUGE_VAL, std::nan(""), -std::nan(""),
                            5e-324,   -5e-324, 2.2e-308, -2.2e-308, 1.7e308,  -1.7e308,  1e-9,          -1e-9};
    for (const double entry : table) {
        volatile double x = entry, zero = 0.0;
        EXPECT_EQ(std::bit_cast<uint64_t>(MaxWithZero(x)), std::bit_cast<uint64_t>(std::fmax(x, zero))) << entry;
    }
}

// A plane bound's fold of heights by std::min and std::max against the
// library's fmin and fmax: the same bound from every table of heights,
// NaN, infinite, signed zeros and ties among them.
TEST(RoundDistances3D, PlaneBoundFoldIsTheLibrarysFold) {
    const auto library = [](const double* h, int n) {
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        for (int i = 0; i < n; ++i) lo = std::fmin(lo, h[i]), hi = std::fmax(hi, h[i]);
        return lo > 0.0 ? lo : (hi < 0.0 ? -hi : 0.0);
    };
    const auto folded = [](const double* h, int n) {
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        for (int i = 0; i < n; ++i) lo = std::min(lo, h[i]), hi = std::max(hi, h[i]);
        return lo > 0.0 ? lo : (hi < 0.0 ? -hi : 0.0);
    };
    const double values[] = {0.0, -0.0, 1.0, -1.0, 2.5, -2.5, HUGE_VAL, -HUGE_VAL, std::nan(""), 5e-324, -5e-324};
    constexpr int kValues = sizeof values / sizeof values[0];
    std::mt19937_64 rng(41);
    for (int k = 0; k < 4000; ++k) {
        double h[4];
        for (double& x : h) x = values[rng() % kValues];
        if (k % 3 == 0) h[k % 4] = std::uniform_real_distribution<double>(-3.0, 3.0)(rng);
        const double a = library(h, 4), b = folded(h, 4);
        EXPECT_EQ(std::bit_cast<uint64_t>(a), std::bit_cast<uint64_t>(b)) << h[0] << " " << h[1] << " " << h[2] << " " << h[3];
    }
}

// The cylinder pairs' cap step: the cap's disc-disc result against a disc
// as a pose and length, its ends read back as the segment gives them, is the
// disc entities' result and its GetEndpoints bit for bit: radii clamped as
// the entities clamp them (zero, below zero, NaN), tilted, parallel and
// coplanar discs, quarter turns, and entries out of range.
TEST(RoundDistances3D, CapStepIsTheDiscEntitiesResult) {
    std::mt19937_64 rng(1489);
    std::uniform_real_distribution<double> u(-1.0, 1.0), angle(-M_PI, M_PI);
    const double radii[] = {0.4, 1.0, 0.0, -0.3, std::nan(""), 1e-13, 2.5};
    const double odd[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -0.0};
    for (int n = 0; n < 6000; ++n) {
        const double a = radii[n % 7], b = radii[(n / 7) % 7];
        const int kind = (n / 49) % 5;
        const Vec3 axis{u(rng), u(rng), u(rng)};
        Frame3x4 P{geo3dtest::AxisAngle(Dot(axis, axis) > 1e-6 ? axis : Vec3{0.0, 0.0, 1.0}, angle(rng)),
                   {u(rng), u(rng), 0.8 * u(rng)}};
        if (kind == 1) P.R = kIdentityRotation;                                      // parallel
        if (kind == 2) P.R = kIdentityRotation, P.t.z = 0.0;                         // coplanar
        if (kind == 3) P.R = geo3dtest::AxisAngle({1.0, 0.0, 0.0}, 0.5 * M_PI * (n % 4));       // quarter turns
        if (kind == 4) (n % 2 == 0 ? P.t.x : P.R.m[n % 9]) = odd[(n / 2) % 5];
        const CDisc3D top(std::fmax(a, 0.0)), disc(b);
        const CSegment3D want = DiscDiscDistanceResult(top, disc, P);
        const segment_state::Posed got = DiscDiscPosed(a > 0.0 ? a : 0.0, b > 0.0 ? b : 0.0, P);
        const auto same = [&](double x, double y) {
            return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y) || (kind == 4 && std::isnan(x) && std::isnan(y));
        };
        ASSERT_TRUE(same(got.length, want.length)) << "case " << n;
        if (std::isinf(want.length)) continue;
        Vec3 s0, e0, s1, e1;
        want.GetEndpoints(s0, e0);
        segment_state::EndsOfPose(got.length, got.pose, s1, e1);
        EXPECT_TRUE(same(s0.x, s1.x) && same(s0.y, s1.y) && same(s0.z, s1.z)) << "case " << n;
        EXPECT_TRUE(same(e0.x, e1.x) && same(e0.y, e1.y) && same(e0.z, e1.z)) << "case " << n;
    }
}

TEST(RoundDistances3D, CylinderPairResultHoldsTheSearchesEnds) {
    std::mt19937_64 rng(1483);
    for (int kind = 0; kind < kCount; ++kind) {
        for (int n = 0; n < 1500; ++n) {
            const Case c = MakeCase(kCylinderCylinder, static_cast<Kind>(kind), rng);
            const CSegment3D searched = CylinderDistanceResult(c.cylinder2, c.cylinder, c.P);
            const CSegment3D raw = PairDistanceResult(c.cylinder2, c.cylinder, c.P);
            ASSERT_NEAR(raw.length, searched.length, 1e-12) << "kind " << kind << " case " << n;
            const Vec3 ds = raw.GetStart() - searched.GetStart(), de = raw.GetEnd() - searched.GetEnd();
            ASSERT_LE(std::sqrt(Dot(ds, ds)), 1e-12) << "kind " << kind << " case " << n;
            ASSERT_LE(std::sqrt(Dot(de, de)), 1e-12) << "kind " << kind << " case " << n;
        }
    }
}

// The box-cylinder result on raw points holds the entities' chain (the axis
// segment against the box, then the cap disc's faces search) to 1e-12, ties
// included, in both orders, on every kind of pose.
TEST(RoundDistances3D, BoxCylinderResultHoldsTheChainsEnds) {
    std::mt19937_64 rng(1484);
    for (int kind = 0; kind < kCount; ++kind) {
        int caps = 0;
        for (int n = 0; n < 1500; ++n) {
            const Case c = MakeCase(kBoxCylinder, static_cast<Kind>(kind), rng);
            const CSegment3D chain = CylinderDistanceResult(c.box, c.cylinder, c.P);
            const CSegment3D raw = PairDistanceResult(c.box, c.cylinder, c.P);
            Frame3x4 Q = c.P;
            InvertFrame(Q);
            const CSegment3D mirroredChain =
                MirroredDistanceResult(Q, [&](const Frame3x4& X) { return CylinderDistanceResult(c.box, c.cylinder, X); });
            const CSegment3D mirrored = PairDistanceResult(c.cylinder, c.box, Q);
            for (const auto& [a, b] : {std::pair{&raw, &chain}, std::pair{&mirrored, &mirroredChain}}) {
                ASSERT_NEAR(a->length, b->length, 1e-12) << "kind " << kind << " case " << n;
                const Vec3 ds = a->GetStart() - b->GetStart(), de = a->GetEnd() - b->GetEnd();
                ASSERT_LE(std::sqrt(Dot(ds, ds)), 1e-12) << "kind " << kind << " case " << n;
                ASSERT_LE(std::sqrt(Dot(de, de)), 1e-12) << "kind " << kind << " case " << n;
            }
            const Vec3 end = chain.GetEnd();
            caps += std::fabs(std::fabs(end.z) - 0.5 * c.cylinder.height) <= 1e-12 && chain.length > 1e-12;
        }
        // The cap's search is reached in every kind but the flat and touching ones.
        if (kind != kFlat && kind != kTouching) {
            EXPECT_GT(caps, 0) << "kind " << kind;
        }
    }
}

// A cylinder's cap under a box face, the box's corner over the cap's centre
// or its rim, posed by quarter turns and steps of 0.1 (as composed, with
// their rounding): the face's interior, its edges and corner tie to the last
// bits. The box-cylinder result holds the chain's ends in both orders: of
// pairs within the ties' slack of each other none is taken for the only one.
TEST(RoundDistances3D, CapUnderABoxCornerKeepsTheChainsEnds) {
    const CBox3D boxes[2] = {CBox3D(1.0, 0.8, 0.6), CBox3D(1.4, 0.8, 1.1)};
    const CCylinder3D cylinders[2] = {CCylinder3D(0.4, 1.2), CCylinder3D(0.5, 0.9)};
    struct Pose {
        int box, cylinder;
        Frame3x4 P;    // the box's pose in the cylinder's frame
    };
    const Pose poses[] = {
        {0, 0, {{{-0x1p+0, 0x0p+0, 0x1p-53, 0x1p-53, -0x1p-52, 0x1p+0, 0x1p-105, 0x1p+0, 0x1p-52}},
                {0x1.0000000000002p-1, -0x1.3333333333334p-2, 0x1.199999999999ap+0}}},
        {0, 1, {{{-0x1p-52, 0x1p+0, 0x1p-53, -0x1p+0, -0x1p-52, -0x1.0000000000001p-53, -0x1p-53, -0x1.0000000000001p-53,
                  0x1p+0}},
                {0x1.3333333333333p-1, 0x1.999999999999cp-1, -0x1.b333333333334p+0}}},
        {1, 1, {{{-0x1p+0, 0x1.377ce858a5d48p-106, -0x1.1a62633145c07p-53, -0x1.377ce858a5d48p-106, 0x1p+0,
                  0x1.1a62633145c07p-52, 0x1.1a62633145c07p-53, 0x1.1a62633145c07p-52, -0x1p+0}},
                {0x1.6666666666669p-1, 0x1.3333333333336p-1, -0x1.4cccccccccccep+1}}},
        {1, 0, {{{-0x1p+0, -0x1p-106, 0x1p-53, 0x1p-53, -0x1p-53, 0x1p+0, 0x0p+0, 0x1p+0, 0x1p-53}},
                {-0x1.999999999999dp-1, 0x1.999999999999bp-1, -0x1.4ccccccccccccp+0}}},
    };
    for (const Pose& c : poses) {
        const CBox3D& box = boxes[c.box];
        const CCylinder3D& cylinder = cylinders[c.cylinder];
        Frame3x4 Q = c.P;
        InvertFrame(Q);
        const auto chain = [&](const Frame3x4& X) { return CylinderDistanceResult(box, cylinder, X); };
        const CSegment3D pairs[2][2] = {{PairDistanceResult(box, cylinder, c.P), chain(c.P)},
                                        {PairDistanceResult(cylinder, box, Q), MirroredDistanceResult(Q, chain)}};
        for (const auto& [raw, searched] : pairs) {
            SCOPED_TRACE(testing::Message() << c.box << " " << c.cylinder << " " << c.P.t.x);
            EXPECT_NEAR(raw.length, searched.length, 1e-12);
            const Vec3 ds = raw.GetStart() - searched.GetStart(), de = raw.GetEnd() - searched.GetEnd();
            EXPECT_LE(std::sqrt(Dot(ds, ds)), 1e-12);
            EXPECT_LE(std::sqrt(Dot(de, de)), 1e-12);
        }
    }
}

// A box face's edge runs along an axis of the face (zeros off it): at every
// length whose square is a normal number above 1e-300 its turn is the unit
// direction's, bit for bit, the signs of its zeros included.
TEST(RoundDistances3D, AxisEdgesTurnAsTheirUnitDirections) {
    const Vec3 units[4] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {-1.0, 0.0, 0.0}, {0.0, -1.0, 0.0}};
    for (const double length : {1.0000001e-150, 3e-120, 1e-7, 0.1, 0.3, 2.0 / 3.0, 1.0, 1.4, 7.5, 1e30, 1e150}) {
        for (const Vec3& u : units) {
            // As the face's search forms it: the difference of its corners.
            const Vec3 a{-0.5 * length * u.x, -0.5 * length * u.y, 0.0}, b{0.5 * length * u.x, 0.5 * length * u.y, 0.0};
            const RotationMatrix turn = RotationAlongDirection(b - a), unit = RotationAlongDirection(u);
            for (int i = 0; i < 9; ++i)
                ASSERT_EQ(std::bit_cast<uint64_t>(turn.m[i]), std::bit_cast<uint64_t>(unit.m[i])) << length << " " << i;
        }
    }
}

// The distance of the solid box (half sizes h) from the point p in its frame.
double SolidBoxGap(const double* h, const Vec3& p) {
    const double g[3] = {std::fmax(std::fabs(p.x) - h[0], 0.0), std::fmax(std::fabs(p.y) - h[1], 0.0),
                         std::fmax(std::fabs(p.z) - h[2], 0.0)};
    return std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
}

// The least gap of 128 angles on 33 rings of the disc of radius r posed by P
// from the solid box of half sizes h, and the samples' spacing.
double DiscSampleGap(double r, const Frame3x4& P, const double* h, double& spacing) {
    constexpr int kAngles = 128, kRings = 32;
    double least = HUGE_VAL;
    for (int i = 0; i <= kRings; ++i) {
        for (int j = 0; j < kAngles; ++j) {
            const double rho = r * i / kRings, phi = 2.0 * M_PI * j / kAngles;
            Vec3 p{rho * std::cos(phi), rho * std::sin(phi), 0.0};
            TransformPoint(P, p);
            least = std::fmin(least, SolidBoxGap(h, p));
        }
    }
    spacing = r * (M_PI / kAngles + 0.5 / kRings);
    return least;
}

// The disc-box result on the disc's own search's ends (the faces' search
// only where several pairs tie) holds the faces' search's ends to 1e-12, ties
// included, in both orders, through the entities too; and on every tenth
// case the brute force of dense disc samples against the solid box bounds
// it: its ends on the disc and in the box, its length never above the least
// sample's gap (a disc parallel to a face within its tolerance) and below it
// by no more than the samples' spacing.
TEST(RoundDistances3D, DiscBoxResultHoldsTheFacesEnds) {
    std::mt19937_64 rng(1485);
    const auto near = [](const Vec3& a, const Vec3& b) { return std::sqrt(Dot(a - b, a - b)); };
    for (int kind = 0; kind < kCount; ++kind) {
        for (int n = 0; n < 1500; ++n) {
            const Case c = MakeCase(kDiscBox, static_cast<Kind>(kind), rng);
            Frame3x4 Q = c.P;
            InvertFrame(Q);
            const CSegment3D faces[2] = {
                DiscBoxDistanceResult(c.disc, c.box, c.P),
                MirroredDistanceResult(Q, [&](const Frame3x4& X) { return DiscBoxDistanceResult(c.disc, c.box, X); })};
            const CSegment3D raw[2] = {PairDistanceResult(c.disc, c.box, c.P), PairDistanceResult(c.box, c.disc, Q)};
            // The entities: the box at the origin, the disc posed by P.
            CDisc3D disc(c.disc.radius);
            CBox3D box(c.box.sizeX, c.box.sizeY, c.box.sizeZ);
            disc.SetLocalPose(c.P);
            const RtSharedPtr<CSegment3D> entity[2] = {disc.DistanceResult(box), box.DistanceResult(disc)};
            for (int order = 0; order < 2; ++order) {
                ASSERT_NEAR(raw[order].length, faces[order].length, 1e-12) << "kind " << kind << " case " << n;
                ASSERT_LE(near(raw[order].GetStart(), faces[order].GetStart()), 1e-12) << "kind " << kind << " case " << n;
                ASSERT_LE(near(raw[order].GetEnd(), faces[order].GetEnd()), 1e-12) << "kind " << kind << " case " << n;
                ASSERT_EQ(static_cast<bool>(entity[order]), std::isfinite(faces[order].length));
                if (!entity[order]) continue;
                // The entity's ends are global; the faces' in B's frame.
                Vec3 s = faces[order].GetStart(), e = faces[order].GetEnd();
                if (order == 1) TransformPoint(c.P, s), TransformPoint(c.P, e);
                ASSERT_NEAR(entity[order]->length, faces[order].length, 1e-12) << "kind " << kind << " case " << n;
                ASSERT_LE(near(entity[order]->GetStart(), s), 1e-12) << "kind " << kind << " case " << n;
                ASSERT_LE(near(entity[order]->GetEnd(), e), 1e-12) << "kind " << kind << " case " << n;
            }
            if (n % 10 != 0 || !std::isfinite(raw[0].length)) continue;
            const double r = c.disc.radius, h[3] = {c.box.sizeX / 2.0, c.box.sizeY / 2.0, c.box.sizeZ / 2.0};
            Vec3 onDisc = raw[0].GetStart();
            TransformPoint(Q, onDisc);
            const Vec3 onBox = raw[0].GetEnd();
            EXPECT_LE(std::fabs(onDisc.z), 1e-12) << "kind " << kind << " case " << n;
            EXPECT_LE(std::hypot(onDisc.x, onDisc.y), r + 1e-12) << "kind " << kind << " case " << n;
            EXPECT_LE(SolidBoxGap(h, onBox), 1e-12) << "kind " << kind << " case " << n;
            EXPECT_NEAR(near(raw[0].GetStart(), onBox), raw[0].length, 1e-12) << "kind " << kind << " case " << n;
            // 128 angles on 33 rings: no disc point farther than the
            // spacing from a sample, the gap 1-Lipschitz in it.
            double spacing;
            const double least = DiscSampleGap(r, c.P, h, spacing);
            // A disc within 1e-12 of parallel to a face counts as parallel
            // (any rim point answers): its tilt's rise across the radius.
            double parallel = 0.0;
            for (int a = 0; a < 3; ++a)
                if (1.0 - std::fabs(c.P.R(a, 2)) <= 1e-12) parallel = r * std::sqrt(2e-12);
            EXPECT_LE(raw[0].length, least + parallel + 1e-12) << "kind " << kind << " case " << n;
            EXPECT_GE(raw[0].length, least - spacing - 1e-12) << "kind " << kind << " case " << n;
        }
    }
}

// A disc level with a face or tilted towards it, beside one of the face's
// edges, its lowest rim point z above the face's plane and over the face, on
// its edge or just beyond it, across the face test's tolerance, for every
// face, both neighbouring axes and both sides: the distance is the faces'
// search's and the dense samples'. A rim point within the tolerance of the
// face counts as over it, so its height answers; farther out the edge does.
TEST(RoundDistances3D, DiscBesideAFaceEdgeAcrossItsTolerance) {
    const CBox3D box(2.0, 1.5, 1.0);
    const double h[3] = {1.0, 0.75, 0.5}, r = 0.5, z = 1e-11;
    const double overhangs[] = {-1e-6, -1e-12, 0.0, 5e-13, 9e-13, 2e-12, 1e-9, 1e-6};
    const auto unit = [](int a, double sign) {
        double v[3] = {0.0, 0.0, 0.0};
        v[a] = sign;
        return Vec3{v[0], v[1], v[2]};
    };
    for (int a = 0; a < 3; ++a) {
        for (const double side : {-1.0, 1.0}) {
            for (const int b : {(a + 1) % 3, (a + 2) % 3}) {
                for (const double toward : {-1.0, 1.0}) {
                    for (const double tilt : {0.0, 0.2}) {
                        for (const double overhang : overhangs) {
                            // The disc's x axis runs down its steepest line
                            // towards the box: centre + r U is its lowest rim
                            // point, the overhang beyond the edge, z above the face.
                            const double cs = std::cos(tilt), sn = std::sin(tilt);
                            const Vec3 U = -cs * unit(b, toward) - sn * unit(a, side);
                            const Vec3 N = cs * unit(a, side) - sn * unit(b, toward), V = Cross(N, U);
                            Frame3x4 P{RotationMatrix{{U.x, U.y, U.z, V.x, V.y, V.z, N.x, N.y, N.z}}, {}};
                            double c[3] = {0.0, 0.0, 0.0};
                            c[a] = side * (h[a] + z) + side * (r * sn);
                            c[b] = toward * (h[b] + r * cs + overhang);
                            P.t = {c[0], c[1], c[2]};
                            const double d = DiscBoxDistance(CDisc3D(r), box, P);
                            SCOPED_TRACE(testing::Message() << a << " " << side << " " << b << " " << toward << " "
                                                            << tilt << " " << overhang);
                            ASSERT_NEAR(d, DiscBoxDistanceResult(CDisc3D(r), box, P).length, 1e-12);
                            double spacing;
                            const double least = DiscSampleGap(r, P, h, spacing);
                            EXPECT_LE(d, least + 1e-12);
                            EXPECT_GE(d, least - spacing - 1e-12);
                            EXPECT_NEAR(d, overhang < 1.5e-12 ? z : std::hypot(z, overhang), 1e-15);
                        }
                    }
                }
            }
        }
    }
}

// A box corner facing a disc tilted to the box's diagonal, z behind the
// disc's plane, across the rim's tolerance: within it the corner's foot on
// the plane is its disc point, and the corner, nearest of the box, answers
// its height; farther out its edges come nearer.
TEST(RoundDistances3D, DiscBoxCornerAcrossTheRimsTolerance) {
    const CBox3D box(1.0, 1.0, 1.0);
    const double r = 0.3, z = 1e-11, k = 1.0 / std::sqrt(3.0), m = 1.0 / std::sqrt(2.0);
    const Vec3 corner{0.5, 0.5, 0.5}, n{k, k, k}, u{m, -m, 0.0}, v = Cross(n, u);
    for (const double beyond : {-1e-9, 0.0, 4e-13, 8e-13, 1e-9, 1e-6}) {
        Frame3x4 P{RotationMatrix{{u.x, u.y, u.z, v.x, v.y, v.z, n.x, n.y, n.z}}, corner + z * n - (r + beyond) * u};
        // The corner in the disc's frame, as the search turns it.
        Frame3x4 Q = P;
        InvertFrame(Q);
        Vec3 c = corner;
        TransformPoint(Q, c);
        const double d = DiscBoxDistance(CDisc3D(r), box, P);
        SCOPED_TRACE(beyond);
        EXPECT_NEAR(d, DiscBoxDistanceResult(CDisc3D(r), box, P).length, 1e-12);
        if (beyond < 1e-12) {
            EXPECT_EQ(d, std::fabs(c.z));
        }
    }
}

// The disc-box search leaves out an edge whose tangent bound cannot come
// near the best; that bound is lowered by what the edge's own search may
// come below the true distance (its tolerant tests reach up to 1e-6 beyond
// a small disc's rim). The answers are the bits of the search without it,
// on pieces from a tenth of a micrometre across, where those tests decide,
// to a few metres, on every kind of pose.
TEST(RoundDistances3D, DiscBoxEdgeBoundsKeepTheSearchsBits) {
    std::mt19937_64 rng(1489);
    std::uniform_real_distribution<double> u(-1.0, 1.0), size(0.2, 2.0);
    for (const double scale : {1e-7, 4e-7, 1e-6, 2e-6, 5e-6, 1e-3, 1.0}) {
        for (int n = 0; n < 4000; ++n) {
            const double r = rng() % 4 == 0 ? 0.0 : scale * size(rng);
            const CBox3D box(scale * size(rng), scale * size(rng), scale * size(rng));
            const Frame3x4 P{RotationFromRotationVector({2.0 * u(rng), 2.0 * u(rng), 2.0 * u(rng)}),
                             {1.5 * scale * u(rng), 1.5 * scale * u(rng), 1.5 * scale * u(rng)}};
            ASSERT_EQ(DiscBoxDistance(CDisc3D(r), box, P), DiscBoxDistanceByCornerBounds(CDisc3D(r), box, P))
                << "scale " << scale << " case " << n;
        }
    }
    for (int kind = 0; kind < kCount; ++kind) {
        for (int n = 0; n < 2000; ++n) {
            const Case c = MakeCase(kDiscBox, static_cast<Kind>(kind), rng);
            ASSERT_EQ(DiscBoxDistance(c.disc, c.box, c.P), DiscBoxDistanceByCornerBounds(c.disc, c.box, c.P))
                << "kind " << kind << " case " << n;
        }
    }
}

// For the length alone the disc-box search measures the faces' interiors
// before the edges, so that a face's answer can leave an edge's search out;
// at a contact it answers the first candidate of the bounds' order within
// 1e-12. The lengths are the bits of the search in the bounds' order: every
// kind of pose (touching ones moved onto their contact), discs whose plane
// lies on a face's or crosses a face or an edge within a rounding, and
// pieces from a micrometre to a kilometre across.
TEST(RoundDistances3D, DiscBoxFacesFirstKeepTheSearchsBits) {
    std::mt19937_64 rng(1499);
    std::uniform_real_distribution<double> u(-1.0, 1.0), size(0.2, 2.0);
    for (int kind = 0; kind < kCount; ++kind) {
        for (int n = 0; n < 6000; ++n) {
            const Case c = MakeCase(kDiscBox, static_cast<Kind>(kind), rng);
            ASSERT_EQ(std::bit_cast<uint64_t>(DiscBoxDistance(c.disc, c.box, c.P)),
                      std::bit_cast<uint64_t>(DiscBoxDistanceInBoundOrder(c.disc, c.box, c.P)))
                << "kind " << kind << " case " << n;
        }
    }
    const double nudges[] = {0.0, 0.0, 1e-15, -1e-15, 1e-13, -1e-13, 1e-12, 2e-12, 1e-9, -1e-9};
    for (const double scale : {1e-6, 1e-3, 1.0, 1e3}) {
        for (int n = 0; n < 6000; ++n) {
            const double r = scale * size(rng);
            const CBox3D box(scale * size(rng), scale * size(rng), scale * size(rng));
            const double h[3] = {box.sizeX / 2.0, box.sizeY / 2.0, box.sizeZ / 2.0};
            Frame3x4 P{RotationFromRotationVector({2.0 * u(rng), 2.0 * u(rng), 2.0 * u(rng)}),
                       {1.5 * scale * u(rng), 1.5 * scale * u(rng), 1.5 * scale * u(rng)}};
            const int a = static_cast<int>(rng() % 3), b = (a + 1) % 3;
            const double side = rng() % 2 ? 1.0 : -1.0, nudge = scale * nudges[rng() % 10];
            double t[3] = {P.t.x, P.t.y, P.t.z};
            switch (n % 4) {
                case 0: {
                    // The disc's plane on a face's plane, its centre over or
                    // beside the face.
                    const Vec3 axes[3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
                    P.R = a == 2 ? RotationFromRotationVector(u(rng) * axes[2])
                                 : RotationFromRotationVector((M_PI / 2.0) * axes[a == 0 ? 1 : 0]);
                    t[a] = side * h[a] + nudge;
                    break;
                }
                case 1:
                    // The centre on a face's plane, the disc across it.
                    t[a] = side * h[a] + nudge;
                    break;
                case 2:
                    // The centre on an edge's line.
                    t[a] = side * h[a] + nudge, t[b] = (rng() % 2 ? 1.0 : -1.0) * h[b];
                    break;
                default:
                    // The rim reaching just to a corner: the centre a radius
                    // off along the disc's plane.
                    {
                        const Vec3 x = Column(P.R, 0);
                        const Vec3 cornerPoint{side * h[0], (rng() % 2 ? 1.0 : -1.0) * h[1], (rng() % 2 ? 1.0 : -1.0) * h[2]};
                        const Vec3 centre = cornerPoint - (r + nudge) * x;
                        t[0] = centre.x, t[1] = centre.y, t[2] = centre.z;
                    }
                    break;
            }
            P.t = {t[0], t[1], t[2]};
            ASSERT_EQ(std::bit_cast<uint64_t>(DiscBoxDistance(CDisc3D(r), box, P)),
                      std::bit_cast<uint64_t>(DiscBoxDistanceInBoundOrder(CDisc3D(r), box, P)))
                << "scale " << scale << " case " << n;
        }
    }
}

namespace {
namespace round_edge_bound_test_detail {

using L = long double;

// The distance of the point (x, y, z) from a disc or a circle of radius r in
// the plane z = 0 about the z axis, in long double.
L FromRound(bool disc, L r, L x, L y, L z) {
    const L rho = sqrtl(x * x + y * y), g = disc ? std::max<L>(rho - r, 0) : rho - r;
    return sqrtl(g * g + z * z);
}

// The least distance of the edge a b from the disc or the circle: the
// distance of the edge's points, convex along it for the disc (a convex
// set's), so a ternary search; for the circle 256 samples, then a ternary
// search about the nearest. In long double; within 1e-15 of the least.
L EdgeFromRound(bool disc, double r, const Vec3& a, const Vec3& b) {
    const auto at = [&](L u) {
        return FromRound(disc, r, a.x + u * (L(b.x) - a.x), a.y + u * (L(b.y) - a.y), a.z + u * (L(b.z) - a.z));
    };
    L lo = 0, hi = 1;
    if (!disc) {
        int best = 0;
        for (int k = 1; k <= 256; ++k)
            if (at(k / 256.0L) < at(best / 256.0L)) best = k;
        lo = std::max(0, best - 1) / 256.0L, hi = std::min(256, best + 1) / 256.0L;
    }
    for (int k = 0; k < 200; ++k) {
        const L m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        (at(m1) < at(m2) ? hi : lo) = at(m1) < at(m2) ? m2 : m1;
    }
    return std::min({at(lo), at(0), at(1)});
}

}  // namespace round_edge_bound_test_detail
}  // namespace

// The round edge bound is what the edge searches skip by: never above the
// edge's least distance from the disc or the circle (sampled and refined in
// long double), and that distance itself for a level edge (one height: its
// nearest point the nearest of its level projection to the axis, or for the
// circle no radial gap where it crosses the rim's radius), within 1e-14 of
// the sizes (its few roundings). Over ends whose coordinates are special
// values (zeros of both signs, subnormals, infinities, NaN) or random, for
// discs and circles of radius 0, 1 and random: never below zero, and never
// above the distance of either end or the middle (within 1e-14 of the
// sizes) where those are numbers.
TEST(RoundDistances3D, RoundEdgeBoundIsALowerBoundAndExactForLevelEdges) {
    namespace d = round_edge_bound_test_detail;
    using d::L;
    const double special[] = {0.0, -0.0, 5e-324, -5e-324, 1.0, -1.0, 0.5, -2.0, 1e300, -1e300, INFINITY, -INFINITY, NAN};
    std::mt19937_64 rng(1493);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    const auto coordinate = [&] { return rng() % 3 == 0 ? special[rng() % 13] : u(rng); };
    for (int n = 0; n < 200000; ++n) {
        const Vec3 a{coordinate(), coordinate(), coordinate()}, b{coordinate(), coordinate(), coordinate()};
        const double r = n % 3 == 0 ? 0.0 : n % 3 == 1 ? 1.0 : std::fabs(u(rng));
        for (const bool disc : {true, false}) {
            const double got = RoundEdgeBound(disc, r, a, b);
            ASSERT_FALSE(got < 0.0) << "case " << n;
            const L mid[] = {(L(a.x) + b.x) / 2, (L(a.y) + b.y) / 2, (L(a.z) + b.z) / 2};
            for (const L at : {d::FromRound(disc, r, a.x, a.y, a.z), d::FromRound(disc, r, b.x, b.y, b.z),
                               d::FromRound(disc, r, mid[0], mid[1], mid[2])}) {
                // Within 1e-14 of the sizes: the bound's radial gap is a
                // difference of them.
                const auto size = [](double v) { return std::isnan(v) ? L(0) : fabsl(v); };
                const L sizes = 1 + size(a.x) + size(a.y) + size(a.z) + size(b.x) + size(b.y) + size(b.z) + r;
                if (!std::isnan(static_cast<double>(at)) && std::isfinite(got)) {
                    ASSERT_LE(got, static_cast<double>(at + 1e-14L * sizes)) << "case " << n << " disc " << disc;
                }
            }
        }
    }
    // Random edges, tilted and level, against the least distance.
    for (int n = 0; n < 3000; ++n) {
        const bool level = n % 2 == 0;
        Vec3 a{u(rng), u(rng), u(rng)}, b{u(rng), u(rng), u(rng)};
        if (level) b.z = a.z;
        if (n % 7 == 0) a.z = -b.z;    // through the plane
        const double r = n % 3 == 0 ? 0.0 : n % 3 == 1 ? 1.0 : std::fabs(u(rng));
        for (const bool disc : {true, false}) {
            const double got = RoundEdgeBound(disc, r, a, b);
            const L least = d::EdgeFromRound(disc, r, a, b);
            const double tol = 1e-14 * (1.0 + geo3dtest::Len3(a) + geo3dtest::Len3(b) + r);
            EXPECT_LE(got, static_cast<double>(least) + tol) << "case " << n << " disc " << disc;
            if (level && n % 7 != 0) {
                EXPECT_NEAR(got, static_cast<double>(least), tol) << "level case " << n << " disc " << disc;
            }
        }
    }
}

// The faces' rims along a box edge taken from their table, where the box's
// half sizes lie in [1e-6, 1e8], give the nearest pair of the rims found by
// matching their corners bit for bit wherever that matching finds the
// edge's own rim (half sizes up to 2e6); boxes outside the range (thin,
// flat, tiny, long and thin) keep the matching. Discs of the box's scale,
// near it, on every kind of turn, with the faces' frames and without.
TEST(RoundDistances3D, DiscBoxRimsByTableKeepTheMatchingsBits) {
    std::mt19937_64 rng(1490);
    std::uniform_real_distribution<double> u(-1.0, 1.0), size(0.2, 2.0);
    // Full sizes: a negative one (-0 aside) scales a random size.
    const double shapes[][3] = {{-1.0, -1.0, -1.0},  {4e6, -1.0, -1.0},  {2e-6, 2e-6, 2e-6}, {-1.0, 1e-10, 1e-10},
                                {-1.0, 1e-10, -1.0}, {-1.0, -1.0, -0.0}, {1e-8, 1e-8, 1e-8}, {2e10, -1.0, -1.0},
                                {2e9, 2e-6, 2e-6},   {1e17, 1e-9, 1e-9}, {-1e10, -1e10, -1e10}};
    int edges = 0;
    for (const auto& shape : shapes) {
        for (int n = 0; n < 3000; ++n) {
            double s[3];
            for (int a = 0; a < 3; ++a) s[a] = shape[a] < 0.0 ? -shape[a] * size(rng) : std::fabs(shape[a]);
            const CBox3D box(s[0], s[1], s[2]);
            const double reach = std::fmax(s[0], std::fmax(s[1], s[2]));
            const CDisc3D disc(0.5 * reach * size(rng));
            const Frame3x4 P{RotationFromRotationVector({2.0 * u(rng), 2.0 * u(rng), 2.0 * u(rng)}),
                             {reach * u(rng), reach * u(rng), reach * u(rng)}};
            for (const bool faceFrames : {true, false}) {
                bool unique[2];
                Vec3 from[2], to[2];
                double d[2];
                for (int table = 0; table < 2; ++table)
                    d[table] = DiscBoxNearest(disc, box, P, unique[table], from[table], to[table], faceFrames, table == 1);
                SCOPED_TRACE(testing::Message() << s[0] << " " << s[1] << " " << s[2] << " case " << n << " " << faceFrames);
                ASSERT_EQ(std::bit_cast<uint64_t>(d[0]), std::bit_cast<uint64_t>(d[1]));
                ASSERT_EQ(unique[0], unique[1]);
                if (!unique[0]) continue;
                for (const auto& [a, b] : {std::pair{from[0], from[1]}, std::pair{to[0], to[1]}}) {
                    ASSERT_EQ(std::bit_cast<uint64_t>(a.x), std::bit_cast<uint64_t>(b.x));
                    ASSERT_EQ(std::bit_cast<uint64_t>(a.y), std::bit_cast<uint64_t>(b.y));
                    ASSERT_EQ(std::bit_cast<uint64_t>(a.z), std::bit_cast<uint64_t>(b.z));
                }
                // An end on a box edge, off its corners.
                edges += faceFrames && std::fabs(std::fabs(to[0].x) - s[0] / 2.0) + std::fabs(std::fabs(to[0].y) - s[1] / 2.0) +
                                                std::fabs(std::fabs(to[0].z) - s[2] / 2.0) >
                                            1e-9 * reach;
            }
        }
    }
    EXPECT_GT(edges, 0);
}

// A box edge that crosses the disc clearly inside its rim answers a contact
// before the search: where it does, the search itself finds a contact too
// (no unique pair, its length within 1e-12) and the faces' search, left
// short of what cannot come below either length, keeps the bits of the
// full faces' search; elsewhere the two answer alike, bit for bit. Discs
// through a point of an edge, inside the rim, at it and just beyond, nearly
// level with the edge, at an edge's end, at random and on quarter turns,
// in the faces' frames and the disc's.
TEST(RoundDistances3D, DiscBoxCrossingEdgeAnswersTheSearchsContact) {
    std::mt19937_64 rng(1493);
    std::uniform_real_distribution<double> u(-1.0, 1.0), size(0.2, 2.0), unit(0.0, 1.0);
    const auto same = [](const Vec3& a, const Vec3& b) {
        return std::bit_cast<uint64_t>(a.x) == std::bit_cast<uint64_t>(b.x) &&
               std::bit_cast<uint64_t>(a.y) == std::bit_cast<uint64_t>(b.y) &&
               std::bit_cast<uint64_t>(a.z) == std::bit_cast<uint64_t>(b.z);
    };
    int contacts = 0;
    for (int n = 0; n < 24000; ++n) {
        const CBox3D box(size(rng), size(rng), size(rng));
        const CDisc3D disc(0.5 * size(rng));
        const double r = disc.radius;
        Frame3x4 P{RotationFromRotationVector({3.0 * u(rng), 3.0 * u(rng), 3.0 * u(rng)}), {}};
        // A point X of a box edge and where it lies in the disc's plane: at
        // rho from the centre along the disc's direction phi.
        Vec3 c[8];
        box.GetLocalCorners(c);
        const int k = static_cast<int>(rng() % 12);
        const int ends[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7}, {7, 6}, {6, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
        const int kind = n % 6;
        // At an edge's end: 1e-4 to 1e-14 of the edge from its corner.
        const double along = kind == 4 ? std::pow(10.0, -4.0 - 10.0 * unit(rng)) : unit(rng);
        const Vec3 X = c[ends[k][0]] + along * (c[ends[k][1]] - c[ends[k][0]]);
        const double rho = kind == 0 ? 0.95 * r * unit(rng)
                         : kind == 1 ? r * (1.0 - 1e-8 * unit(rng))
                         : kind == 2 ? r * (1.0 + 1e-3 * unit(rng))
                                     : 0.9 * r * unit(rng);
        const double phi = M_PI * u(rng);
        if (kind == 3) {
            // The disc's plane nearly holding the edge: its normal across it.
            const Vec3 e = c[ends[k][1]] - c[ends[k][0]];
            Vec3 a = Cross(e, Vec3{u(rng), u(rng), u(rng)});
            a = (1.0 / std::sqrt(Dot(a, a))) * a;
            const Vec3 b = Cross(e, a);
            const Vec3 z = (1.0 / std::sqrt(Dot(b, b))) * b + 1e-4 * u(rng) * (1.0 / std::sqrt(Dot(e, e))) * e;
            // A turn along z has z as its first column: the other two first.
            const RotationMatrix t = RotationAlongDirection(z);
            for (int i = 0; i < 3; ++i) P.R(i, 0) = t(i, 1), P.R(i, 1) = t(i, 2), P.R(i, 2) = t(i, 0);
        }
        P.t = X - Rotate(P.R, Vec3{rho * std::cos(phi), rho * std::sin(phi), 0.0});
        if (kind == 5) {
            P.t = {1.5 * u(rng), 1.5 * u(rng), 1.5 * u(rng)};
            if (n % 12 == 5) {
                const double q = M_PI / 2.0;
                P.R = RotationFromRotationVector({q * static_cast<double>(rng() % 4), 0.0, 0.0});
                P.t = {0.1 * std::round(10.0 * P.t.x), 0.1 * std::round(10.0 * P.t.y), 0.1 * std::round(10.0 * P.t.z)};
            }
        }
        for (const bool faceFrames : {true, false}) {
            bool unique[2];
            Vec3 from[2], to[2];
            double d[2];
            for (int first = 0; first < 2; ++first)
                d[first] = DiscBoxNearest(disc, box, P, unique[first], from[first], to[first], faceFrames, true, first == 1);
            SCOPED_TRACE(testing::Message() << "case " << n << " kind " << kind << " " << faceFrames);
            ASSERT_EQ(unique[0], unique[1]);
            if (unique[0]) {
                ASSERT_EQ(std::bit_cast<uint64_t>(d[0]), std::bit_cast<uint64_t>(d[1]));
                ASSERT_TRUE(same(from[0], from[1]) && same(to[0], to[1]));
                continue;
            }
            if (std::bit_cast<uint64_t>(d[0]) == std::bit_cast<uint64_t>(d[1])) {
                contacts += (kind == 0 || kind == 4) && d[1] == 0.0;
                continue;
            }
            // Answered before the search: a contact the search finds too,
            // and the faces' search, left short of what cannot come below
            // either, is the full one.
            ASSERT_EQ(d[1], 0.0);
            ASSERT_LE(d[0], 1e-12);
            const CSegment3D full = BoxFacesDistanceResult(disc, box, P, HUGE_VAL);
            for (const double beat : {d[0], d[1]}) {
                const CSegment3D r2 = BoxFacesDistanceResult(disc, box, P, edge_search::SkipAbove(beat));
                ASSERT_TRUE(same(r2.GetStart(), full.GetStart()) && same(r2.GetEnd(), full.GetEnd()));
            }
        }
    }
    // Crossing discs reach the contact.
    EXPECT_GT(contacts, 1000);
}

// Boxes of half sizes 3e6 to 7.5e7 against cylinders of their scale, apart:
// the result's length is the distance, to 1e-12 of the scale. Matching a
// face's rim by its corners' places to 1e-9 missed, by the rounding at that
// scale, and left the edge out of the cap's search.
TEST(RoundDistances3D, BoxCylinderResultOfLargePiecesIsTheDistance) {
    std::mt19937_64 rng(1491);
    std::uniform_real_distribution<double> u(-1.0, 1.0), size(0.1, 1.5);
    const double scale = 1e8;
    for (int n = 0; n < 20000; ++n) {
        const CBox3D box(scale * size(rng), scale * size(rng), scale * size(rng));
        const CCylinder3D cylinder(scale * size(rng), scale * size(rng));
        const Frame3x4 P{RotationFromRotationVector({2.0 * u(rng), 2.0 * u(rng), 2.0 * u(rng)}),
                         {2.0 * scale * u(rng), 2.0 * scale * u(rng), 2.0 * scale * u(rng)}};
        const double d = BoxCylinderDistance(box, cylinder, P);
        if (!(d > 1e-3 * scale)) continue;
        ASSERT_NEAR(PairDistanceResult(box, cylinder, P).length, d, 1e-12 * scale) << "case " << n;
    }
}

// A box edge over the cap's rim, the box beyond it: the rim point R and the
// edge point X = R + g u (u in the rim's normal cone and the edge's, the
// edge across u) are the nearest pair, by convexity, at distance g. For
// edges at slopes to the cap's plane on both sides of the level edges'
// threshold, the result in both orders is a nearest pair: its length g, its
// ends in (or on) the two solids to 1e-12. Near R and X: a nearly tangent
// edge close to a wide rim leaves the pair's place along the edge to the
// doubles' rounding (up to 5e-8 here, in every frame the searches take).
TEST(RoundDistances3D, BoxEdgeOverTheCapsRimIsANearestPair) {
    std::mt19937_64 rng(1495);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto near = [](const Vec3& a, const Vec3& b) { return std::sqrt(Dot(a - b, a - b)); };
    const double slopes[] = {0.0, 0.02, 0.08, 0.0999, 0.1001, 0.12, 0.3, 0.7};
    const double gaps[] = {1e-3, 0.1, 1.0};
    const double radii[] = {0.3, 1.0, 3.0};
    for (const double slope : slopes) {
        int caps = 0;
        for (const double g : gaps) {
            for (const double r : radii) {
                for (int n = 0; n < 40; ++n) {
                    const CCylinder3D cylinder(r, 2.0 * r * (0.5 + unit(rng)));
                    const double phi = 2.0 * M_PI * unit(rng), a = 0.8 + 0.2 * unit(rng), b = std::sqrt(1.0 - a * a);
                    const Vec3 radial{std::cos(phi), std::sin(phi), 0.0}, z{0.0, 0.0, 1.0}, t = Cross(z, radial);
                    const Vec3 R = r * radial + (0.5 * cylinder.height) * z;
                    const Vec3 u = a * radial + b * z, v = Cross(u, t);
                    // e across u, rising by `slope` against the cap's plane.
                    const double eta = std::asin(slope / a);
                    const Vec3 e = std::cos(eta) * t + std::sin(eta) * v, w = Cross(e, u);
                    // u = cos(gamma) Y + sin(gamma) Z: the edge's two faces both face the cap.
                    const double gamma = 0.2 + 1.17 * unit(rng);
                    const Vec3 Y = std::cos(gamma) * u - std::sin(gamma) * w, Z = Cross(e, Y);
                    const double h[3] = {0.2 + 2.0 * unit(rng), 0.2 + 2.0 * unit(rng), 0.2 + 2.0 * unit(rng)};
                    const CBox3D box(2.0 * h[0], 2.0 * h[1], 2.0 * h[2]);
                    const double x0 = h[0] * (unit(rng) - 0.5);
                    const Vec3 X = R + g * u;
                    // The box's pose in the cylinder's frame, and the inverse.
                    const Frame3x4 P{RotationMatrix{{e.x, e.y, e.z, Y.x, Y.y, Y.z, Z.x, Z.y, Z.z}},
                                     X + h[1] * Y + h[2] * Z - x0 * e};
                    Frame3x4 Q = P;
                    InvertFrame(Q);
                    const auto inCylinder = [&](const Vec3& p) {
                        return std::hypot(p.x, p.y) <= r + 1e-12 && std::fabs(p.z) <= 0.5 * cylinder.height + 1e-12;
                    };
                    // The cap's search answers where the axis comes nearest
                    // to the box at its top end (its gap convex along it).
                    const auto axisGap = [&](double height) {
                        Vec3 p{0.0, 0.0, height};
                        TransformPoint(Q, p);
                        return SolidBoxGap(h, p);
                    };
                    const double top = 0.5 * cylinder.height;
                    if (!(axisGap(top - 1e-6 * top) > axisGap(top))) continue;
                    ++caps;
                    SCOPED_TRACE(testing::Message() << "slope " << slope << " gap " << g << " radius " << r << " case " << n);
                    for (int order = 0; order < 2; ++order) {
                        const CSegment3D result =
                            order == 0 ? PairDistanceResult(box, cylinder, P) : PairDistanceResult(cylinder, box, Q);
                        // Both ends in the cylinder's frame, the box's end first.
                        Vec3 onBox = order == 0 ? result.GetStart() : result.GetEnd();
                        Vec3 onCylinder = order == 0 ? result.GetEnd() : result.GetStart();
                        if (order == 1) TransformPoint(P, onBox), TransformPoint(P, onCylinder);
                        ASSERT_NEAR(result.length, g, 1e-12) << "order " << order;
                        ASSERT_NEAR(near(onBox, onCylinder), g, 1e-12) << "order " << order;
                        Vec3 inBox = onBox;
                        TransformPoint(Q, inBox);
                        EXPECT_LE(SolidBoxGap(h, inBox), 1e-12) << "order " << order;
                        EXPECT_TRUE(inCylinder(onCylinder)) << "order " << order;
                        EXPECT_LE(near(onBox, X), 1e-6) << "order " << order;
                        EXPECT_LE(near(onCylinder, R), 1e-6) << "order " << order;
                    }
                }
            }
        }
        EXPECT_GT(caps, 0) << "slope " << slope;
    }
}

// The triangle-cylinder result on raw points holds the searches' ends, ties
// included, in both orders (the other order by the mirrored searches).
TEST(RoundDistances3D, TriangleCylinderResultHoldsTheSearchesEnds) {
    std::mt19937_64 rng(1484);
    for (int kind = 0; kind < kCount; ++kind) {
        for (int n = 0; n < 1500; ++n) {
            const Case c = MakeCase(kTriangleCylinder, static_cast<Kind>(kind), rng);
            Frame3x4 Q = c.P;
            InvertFrame(Q);
            const CSegment3D searched[2] = {
                CylinderDistanceResult(c.triangle, c.cylinder, c.P),
                MirroredDistanceResult(Q, [&](const Frame3x4& R) { return CylinderDistanceResult(c.triangle, c.cylinder, R); })};
            const CSegment3D raw[2] = {PairDistanceResult(c.triangle, c.cylinder, c.P),
                                       PairDistanceResult(c.cylinder, c.triangle, Q)};
            for (int order = 0; order < 2; ++order) {
                ASSERT_NEAR(raw[order].length, searched[order].length, 1e-12) << "kind " << kind << " case " << n;
                const Vec3 ds = raw[order].GetStart() - searched[order].GetStart(),
                           de = raw[order].GetEnd() - searched[order].GetEnd();
                ASSERT_LE(std::sqrt(Dot(ds, ds)), 1e-12) << "kind " << kind << " case " << n << " order " << order;
                ASSERT_LE(std::sqrt(Dot(de, de)), 1e-12) << "kind " << kind << " case " << n << " order " << order;
            }
        }
    }
}

// Through the entities, in both orders: Distance is the length of
// DistanceResult, and a pose that is not finite answers as the result does.
TEST(RoundDistances3D, EntityDistanceIsTheResultLengthInBothOrders) {
    std::mt19937_64 rng(148148);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    CBox3D box(1.0, 0.8, 0.6);
    CDisc3D disc(0.45), disc2(0.6);
    CCylinder3D cylinder(0.4, 1.2), cylinder2(0.5, 0.9);
    CTriangle3D triangle(Vec3{-0.6, -0.4, 0.0}, Vec3{0.7, -0.3, 0.0}, Vec3{0.1, 0.8, 0.0});
    const std::pair<CPrimitive3D*, CPrimitive3D*> pairs[] = {
        {&disc, &box},           {&box, &disc},          {&box, &cylinder},     {&cylinder, &box},
        {&cylinder, &cylinder2}, {&disc, &disc2},        {&triangle, &cylinder}, {&cylinder, &triangle}};
    for (int n = 0; n < 400; ++n) {
        for (const auto& [a, b] : pairs) {
            a->SetLocalPose({RotationFromRotationVector({2.0 * u(rng), 2.0 * u(rng), 2.0 * u(rng)}),
                             {1.2 * u(rng), 1.2 * u(rng), 1.2 * u(rng)}});
            b->SetLocalPose({RotationFromRotationVector({2.0 * u(rng), 2.0 * u(rng), 2.0 * u(rng)}),
                             {1.2 * u(rng), 1.2 * u(rng), 1.2 * u(rng)}});
            const RtSharedPtr<CSegment3D> r = a->DistanceResult(*b);
            ASSERT_TRUE(r);
            ASSERT_NEAR(a->Distance(*b), r->length, 1e-12) << "case " << n;
        }
    }
    int k = 0;
    for (const auto& [a, b] : pairs) {
        a->SetLocalPose({kIdentityRotation, {NAN, 0.0, 0.0}});
        b->SetLocalPose(kIdentityFrame);
        Frame3x4 P;
        RelativePose3D(*a, P, b);
        const double length = PairDistanceResult(*a, *b, P).length, distance = a->Distance(*b);
        const double result = std::isinf(length) ? kNoValueMarker : length;
        EXPECT_EQ(std::bit_cast<uint64_t>(distance), std::bit_cast<uint64_t>(result)) << "pair " << k;
        ++k;
    }
}

// Closed forms: a disc facing a box face over its interior, a cylinder
// lying across a box, coaxial cylinders cap to cap, discs rim to rim in one
// plane and stacked.
TEST(RoundDistances3D, ClosedForms) {
    const CBox3D box(2.0, 2.0, 2.0);
    const CDisc3D disc(0.5);
    // Disc tilted by 0.3 about x above the top face: its lowest rim point.
    const Frame3x4 tilted{RotationFromRotationVector({0.3, 0.0, 0.0}), {0.0, 0.0, 2.0}};
    EXPECT_NEAR(DiscBoxDistance(disc, box, tilted), 1.0 - 0.5 * std::sin(0.3), 1e-14);
    // Beyond a corner, facing it: 2 from the corner to the disc's centre.
    const double s = 1.0 / std::sqrt(3.0), turn = std::acos(s);
    const Frame3x4 facing{RotationFromRotationVector({-turn / std::sqrt(2.0), turn / std::sqrt(2.0), 0.0}),
                          {1.0 + 2.0 * s, 1.0 + 2.0 * s, 1.0 + 2.0 * s}};
    ASSERT_NEAR(facing.R(2, 2), s, 1e-15);
    EXPECT_NEAR(DiscBoxDistance(disc, box, facing), 2.0, 1e-12);
    // A cylinder (r 0.25, height 4) lying along x, 0.5 above the box.
    const CCylinder3D rod(0.25, 4.0);
    const Frame3x4 lying{RotationFromRotationVector({0.0, M_PI / 2.0, 0.0}), {0.3, 0.0, 1.75}};
    Frame3x4 boxInRod = lying;
    InvertFrame(boxInRod);
    EXPECT_NEAR(BoxCylinderDistance(box, rod, boxInRod), 0.5, 1e-12);
    // Coaxial cylinders with 0.7 between their caps.
    const CCylinder3D a(0.5, 1.0), b(0.8, 2.0);
    EXPECT_NEAR(CylinderCylinderDistance(a, b, {kIdentityRotation, {0.1, 0.0, 2.2}}), 0.7, 1e-12);
    // Coplanar discs 0.3 apart rim to rim; stacked discs 0.4 apart.
    EXPECT_NEAR(DiscDiscDistance(CDisc3D(0.5), CDisc3D(0.7), {kIdentityRotation, {1.5, 0.0, 0.0}}), 0.3, 1e-12);
    const Frame3x4 stacked{RotationFromRotationVector({0.2, 0.0, 0.0}), {0.0, 0.0, 0.4 + 0.5 * std::sin(0.2)}};
    EXPECT_NEAR(DiscDiscDistance(CDisc3D(0.5), CDisc3D(0.7), stacked), 0.4, 1e-12);
    // A triangle (its own frame the cylinder's: centroid at the origin, first
    // edge along x) in the plane z = -1.3 under the cylinder (r 0.5, height
    // 2): 0.3 below its bottom cap; moved aside by 2.5 along x, its edge
    // x = 1.5 passes 1 from the side, 0.3 below the cap's level.
    const CCylinder3D post(0.5, 2.0);
    const CTriangle3D flat(Vec3{-1.0, -1.0, 0.0}, Vec3{2.0, -1.0, 0.0}, Vec3{-1.0, 2.0, 0.0});
    EXPECT_NEAR(TriangleCylinderDistance(flat, post, {kIdentityRotation, {0.0, 0.0, -1.3}}), 0.3, 1e-12);
    EXPECT_NEAR(TriangleCylinderDistance(flat, post, {kIdentityRotation, {2.5, 0.0, -1.3}}), std::hypot(1.0, 0.3), 1e-12);
    // Standing upright beside the side (in the plane x = 0.9): 0.4 away.
    const Frame3x4 upright{RotationFromRotationVector({0.0, M_PI / 2.0, 0.0}), {0.9, 0.0, 0.0}};
    EXPECT_NEAR(TriangleCylinderDistance(flat, post, upright), 0.4, 1e-12);
}

}  // namespace
