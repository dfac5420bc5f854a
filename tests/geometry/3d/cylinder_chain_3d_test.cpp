// The segment, the disc and the rectangle against a cylinder on plain
// numbers, held to the
// entity chain they replace (CylinderDistanceResult, and its mirrored form
// for the cylinder first) bit for bit: the segment built from the ends
// against the entity's value, over poses and sizes of every kind the chain's
// branches meet, and the public Distance and DistanceResult against the
// entity chain through the general way.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <string_view>
#include <utility>

#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/cylinder_chain_3d.h"
#include "geometry/3d/pair_dispatch_3d.h"
#include "geometry/3d/plane_sections_3d.h"
#include "geometry/3d/primitives_3d.h"
#include "geometry/3d/raw_results_3d.h"
#include "geometry/3d/result_segment_3d.h"
#include "geometry/3d/round_pairs_3d.h"
#include "geometry/3d/closest_truth_3d.h"
#include "geometry/3d/shapes_3d_support.h"
#include "geometry/3d/shared_results_3d.h"
#include "geometry/relative_pose.h"
#include "math/frames/frame_algebra.h"

namespace {
namespace cylinder_chain_test_detail {

using namespace geo3dtest;

uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

// Bit for bit; where `anyNaN`, any two NaNs match (which NaN's sign a sum of
// two NaNs keeps is the compiler's choice of operand order).
bool Same(double x, double y, bool anyNaN) { return Bits(x) == Bits(y) || (anyNaN && std::isnan(x) && std::isnan(y)); }

::testing::AssertionResult SameSegment(double length, const Frame3x4& pose, const CSegment3D& want, bool anyNaN) {
    bool same = Same(length, want.length, anyNaN);
    for (int i = 0; i < 9; ++i) same = same && Same(pose.R.m[i], want.localPose.R.m[i], anyNaN);
    same = same && Same(pose.t.x, want.localPose.t.x, anyNaN) && Same(pose.t.y, want.localPose.t.y, anyNaN) &&
           Same(pose.t.z, want.localPose.t.z, anyNaN);
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "length " << length << " against " << want.length << ", centre ("
                                         << pose.t.x << ", " << pose.t.y << ", " << pose.t.z << ") against ("
                                         << want.localPose.t.x << ", " << want.localPose.t.y << ", "
                                         << want.localPose.t.z << ")";
}

::testing::AssertionResult SameSegment(const CSegment3D& got, const CSegment3D& want, bool anyNaN = false) {
    return SameSegment(got.length, got.localPose, want, anyNaN);
}

// A shape's size (the segment's length or the disc's radius), the
// cylinder's radius and height, and the shape's pose in the cylinder's
// frame.
struct Case {
    double size, radius, height;
    Frame3x4 P;
};

RotationMatrix QuarterTurns(std::mt19937_64& rng) {
    const Vec3 axes[3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    RotationMatrix R = AxisAngle(axes[rng() % 3], 0.5 * M_PI * static_cast<double>(rng() % 4));
    PostMultiplyRotation(R, AxisAngle(axes[rng() % 3], 0.5 * M_PI * static_cast<double>(rng() % 4)));
    return R;
}

// The kinds of cases: each makes one setup from the generator; `odd` marks
// poses and sizes out of range.
struct Kind {
    const char* name;
    Case (*make)(std::mt19937_64& rng);
    bool odd;
};

double U(std::mt19937_64& rng, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }

const Kind kKinds[] = {
    {"free",
     [](std::mt19937_64& rng) {
         return Case{U(rng, 0.1, 2.0), U(rng, 0.1, 1.0), U(rng, 0.1, 2.0), RandomFrame(rng, 2.0)};
     },
     false},
    {"contact or inside",
     [](std::mt19937_64& rng) {
         Case s{U(rng, 0.05, 2.0), U(rng, 0.3, 1.0), U(rng, 0.5, 2.0), RandomFrame(rng, 1.0)};
         s.P.t = {U(rng, -0.5, 0.5) * s.radius, U(rng, -0.5, 0.5) * s.radius, U(rng, -0.5, 0.5) * s.height};
         return s;
     },
     false},
    {"over a cap",
     [](std::mt19937_64& rng) {
         Case s{U(rng, 0.05, 1.5), U(rng, 0.2, 1.0), U(rng, 0.2, 2.0), RandomFrame(rng, 1.0)};
         const double side = rng() % 2 ? 1.0 : -1.0;
         s.P.t = {U(rng, -1.2, 1.2) * s.radius, U(rng, -1.2, 1.2) * s.radius, side * (0.5 * s.height + U(rng, 0.0, 1.0))};
         if (rng() % 3 == 0) s.P.R = AxisAngle({1.0, 0.0, 0.0}, U(rng, -0.3, 0.3));
         return s;
     },
     false},
    {"parallel to the axis",
     [](std::mt19937_64& rng) {
         // The segment along the axis (the disc square to it), beside, over
         // a cap or about the axis.
         Case s{U(rng, 0.1, 2.0), U(rng, 0.2, 1.0), U(rng, 0.2, 2.0), {}};
         s.P.R = AxisAngle({0.0, 1.0, 0.0}, rng() % 2 ? 0.5 * M_PI : -0.5 * M_PI);
         if (rng() % 2) PostMultiplyRotation(s.P.R, AxisAngle({1.0, 0.0, 0.0}, U(rng, -M_PI, M_PI)));
         s.P.t = {U(rng, -2.0, 2.0), U(rng, -2.0, 2.0), U(rng, -2.0, 2.0)};
         if (rng() % 3 == 0) s.P.t.x = s.P.t.y = 0.0;
         return s;
     },
     false},
    {"square to the axis",
     [](std::mt19937_64& rng) {
         // The segment across the axis (the disc's plane through it).
         Case s{U(rng, 0.1, 2.0), U(rng, 0.2, 1.0), U(rng, 0.2, 2.0), {}};
         s.P.R = AxisAngle({0.0, 0.0, 1.0}, U(rng, -M_PI, M_PI));
         if (rng() % 2) PostMultiplyRotation(s.P.R, AxisAngle({1.0, 0.0, 0.0}, 0.5 * M_PI));
         s.P.t = {U(rng, -2.0, 2.0), U(rng, -2.0, 2.0), U(rng, -1.5, 1.5) * s.height};
         return s;
     },
     false},
    {"along the axes",
     [](std::mt19937_64& rng) {
         Case s{U(rng, 0.1, 2.0), U(rng, 0.2, 1.0), U(rng, 0.2, 2.0), {QuarterTurns(rng), {0.0, 0.0, 0.0}}};
         double* t[3] = {&s.P.t.x, &s.P.t.y, &s.P.t.z};
         *t[rng() % 3] = U(rng, -2.5, 2.5);
         return s;
     },
     false},
    {"quarter turns on a grid",
     [](std::mt19937_64& rng) {
         std::uniform_int_distribution<int> grid(-12, 12);
         Case s{0.1 * (1 + rng() % 12), 0.1 * (1 + rng() % 8), 0.2 * (1 + rng() % 8), {QuarterTurns(rng), {}}};
         s.P.t = {0.1 * grid(rng), 0.1 * grid(rng), 0.1 * grid(rng)};
         return s;
     },
     false},
    {"ties",
     [](std::mt19937_64& rng) {
         // Symmetric about the cylinder: equal candidates either way.
         const double r = 0.1 * (2 + rng() % 6), h = 0.2 * (1 + rng() % 6);
         Case s{2.0 * (0.1 * (1 + rng() % 6)), r, h, {kIdentityRotation, {0.0, 0.0, 0.0}}};
         switch (rng() % 4) {
             case 0:  // parallel beside, centred on the cylinder's middle
                 s.P.R = AxisAngle({0.0, 1.0, 0.0}, 0.5 * M_PI), s.P.t = {r + 0.5, 0.0, 0.0};
                 break;
             case 1:  // across, over a cap's centre
                 s.P.t = {0.0, 0.0, (rng() % 2 ? 0.5 : -0.5) * h + (rng() % 2 ? 0.3 : -0.3)};
                 break;
             case 2:  // across, beside the middle
                 s.P.R = AxisAngle({0.0, 0.0, 1.0}, 0.5 * M_PI), s.P.t = {r + 0.25, 0.0, 0.0};
                 break;
             default:  // level with a cap's plane, reaching over the rim
                 s.P.t = {r, 0.0, 0.5 * h};
                 break;
         }
         return s;
     },
     false},
    {"at the thresholds",
     [](std::mt19937_64& rng) {
         // The axis result's length about 1e-12, ending about 1e-12 from a
         // cap's centre, or the shape grazing the side (the radius within
         // the tolerance of that length).
         const double steps[] = {-2e-12, -1e-12, -5e-13, -1e-13, -1e-15, 0.0, 1e-15, 1e-13, 5e-13, 1e-12, 2e-12, 1e-11};
         const double r = 0.1 * (2 + rng() % 6), h = 0.2 * (1 + rng() % 6), delta = steps[rng() % 12];
         Case s{0.1 * (1 + rng() % 10), r, h, {AxisAngle({0.0, 0.0, 1.0}, U(rng, -M_PI, M_PI)), {}}};
         const double side = rng() % 2 ? 0.5 : -0.5;
         switch (rng() % 3) {
             case 0:  // across, its nearest point delta from the axis
                 s.P.t = {0.0, 0.0, U(rng, -0.4, 0.4) * h};
                 PostMultiplyRotation(s.P.R, AxisAngle({1.0, 0.0, 0.0}, U(rng, -1.0, 1.0)));
                 s.P.t = s.P.t + delta * Column(s.P.R, 1);
                 break;
             case 1:  // level with a cap's plane, beside the side
                 s.P.t = {r + U(rng, 0.0, 0.5), 0.0, side * h + delta};
                 break;
             default:  // along the side, delta off it
                 s.P.R = AxisAngle({0.0, 1.0, 0.0}, 0.5 * M_PI);
                 s.P.t = {r + delta, 0.0, U(rng, -0.4, 0.4) * h};
                 break;
         }
         return s;
     },
     false},
    {"just beyond a cap",
     [](std::mt19937_64& rng) {
         // The shape's lowest (highest) point a little above the top (below
         // the bottom) cap's plane, its rotation off a rotation by a little:
         // the axis result ends at the cap's centre, or within the
         // tolerances of it.
         const double gaps[] = {-1e-9, 0.0, 1e-10, 1e-9, 1e-8, 1e-7, 1e-6, 2e-6, 5e-6, 1e-5, 2e-5, 1e-3};
         const double drifts[] = {0.0, 0.0, 1e-15, 3e-15, 1e-14, 1e-12};
         const double sizes[] = {0.0, 1e-7, 1e-3, 0.05, 0.3, 1.0, -0.3};
         const double r = 0.1 * (1 + rng() % 8), h = rng() % 5 == 0 ? 1e-5 : 0.2 * (1 + rng() % 8);
         Case s{sizes[rng() % 7], r, h, {AxisAngle({0.0, 0.0, 1.0}, U(rng, -M_PI, M_PI)), {}}};
         PostMultiplyRotation(s.P.R, AxisAngle({1.0, 0.0, 0.0}, rng() % 3 == 0 ? 0.0 : U(rng, -1.5, 1.5)));
         // The segment's ends, or the disc's rim, reach this far about its
         // centre (the gap exact for one of them).
         const double k = std::sqrt(s.P.R(2, 0) * s.P.R(2, 0) + s.P.R(2, 1) * s.P.R(2, 1));
         const double reach = rng() % 2 ? std::fabs(0.5 * s.size * s.P.R(2, 0)) : std::fabs(s.size) * k;
         const double side = rng() % 2 ? 1.0 : -1.0;
         s.P.t = {U(rng, -1.5, 1.5) * r, U(rng, -1.5, 1.5) * r, side * (0.5 * h + reach + gaps[rng() % 12])};
         const double drift = drifts[rng() % 6];
         for (double& m : s.P.R.m) m *= 1.0 + drift;
         return s;
     },
     false},
    {"tiny and tilted just over a cap's centre",
     [](std::mt19937_64& rng) {
         // The axis meets the shape's plane below the cap, within the
         // segment-disc step's tolerance of a tiny disc: a contact there,
         // though the disc lies wholly beyond the cap's plane.
         const double sizes[] = {0.0, 1e-7, 3e-7, 1e-6}, offsets[] = {2e-7, 5e-7, 9e-7}, gaps[] = {1e-9, 1e-8, 1e-7};
         Case s{sizes[rng() % 4], 0.1 * (1 + rng() % 5), 0.2 * (1 + rng() % 5),
                {AxisAngle({1.0, 0.0, 0.0}, 0.25 * M_PI), {}}};
         const double k = std::sqrt(0.5);
         s.P.t = {0.0, offsets[rng() % 3], 0.5 * s.height + s.size * k + gaps[rng() % 3]};
         return s;
     },
     false},
    {"zero and negative sizes",
     [](std::mt19937_64& rng) {
         const double sizes[] = {0.0, -0.0, -0.5, 1e-13, 0.7};
         Case s{sizes[rng() % 5], sizes[rng() % 5], sizes[rng() % 5], RandomFrame(rng, 1.5)};
         if (rng() % 3 == 0) s.P.R = QuarterTurns(rng);
         return s;
     },
     false},
    {"zero length or radius",
     [](std::mt19937_64& rng) {
         Case s{0.0, U(rng, 0.2, 1.0), U(rng, 0.2, 2.0), RandomFrame(rng, 1.5)};
         if (rng() % 2) s.P.t.z = (rng() % 2 ? 0.5 : -0.5) * s.height + U(rng, 0.0, 0.5);
         return s;
     },
     false},
    {"huge",
     [](std::mt19937_64& rng) {
         Case s{U(rng, 0.1, 2.0), U(rng, 0.1, 1.0), U(rng, 0.1, 2.0), RandomFrame(rng, 1.0)};
         const double huge[] = {1e300, -1e300, DBL_MAX, 1e154};
         (&s.P.t.x)[rng() % 3] = huge[rng() % 4];
         if (rng() % 3 == 0) s.size = huge[rng() % 4];
         return s;
     },
     true},
    {"infinite or NaN",
     [](std::mt19937_64& rng) {
         Case s{U(rng, 0.1, 2.0), U(rng, 0.1, 1.0), U(rng, 0.1, 2.0), RandomFrame(rng, 1.0)};
         const double odd[] = {INFINITY, -INFINITY, NAN};
         switch (rng() % 4) {
             case 0: (&s.P.t.x)[rng() % 3] = odd[rng() % 3]; break;
             case 1: s.P.R.m[rng() % 9] = odd[rng() % 3]; break;
             case 2: s.size = odd[rng() % 3]; break;
             default: (rng() % 2 ? s.radius : s.height) = odd[rng() % 3]; break;
         }
         return s;
     },
     true},
};

// The cylinder and the shape of a setup, sizes written past the
// constructors' clamps.
CCylinder3D CylinderOf(const Case& s) {
    CCylinder3D c(1.0, 1.0);
    c.radius = s.radius, c.height = s.height;
    return c;
}
CSegment3D SegmentOf(const Case& s) {
    CSegment3D a(-0.5, 0.0, 0.0, 0.5, 0.0, 0.0);
    a.length = s.size;
    return a;
}
CDisc3D DiscOf(const Case& s) {
    CDisc3D a(1.0);
    a.radius = s.size;
    return a;
}

// The pair's entity chain: CylinderDistanceResult, or for the cylinder
// first the mirrored dispatch's form of it.
CSegment3D EntityChain(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P) {
    if (B.GetTypeId() == geometry_type::kCylinder3D) return CylinderDistanceResult(A, static_cast<const CCylinder3D&>(B), P);
    return MirroredDistanceResult(P, [&](const Frame3x4& Q) {
        return CylinderDistanceResult(AsPrimitive(B), static_cast<const CCylinder3D&>(static_cast<const CGeometry3D&>(A)), Q);
    });
}

// The ends against the entity chain, both orders, through the routine and
// through the hook the dispatch asks.
void ExpectChainAsEntities(const CPrimitive3D& shape, const CCylinder3D& cylinder, const Frame3x4& P, bool odd) {
    Frame3x4 Q = P;
    InvertFrame(Q);
    for (const bool cylinderFirst : {false, true}) {
        const CPrimitive3D& A = cylinderFirst ? static_cast<const CPrimitive3D&>(cylinder) : shape;
        const CGeometry3D& B = cylinderFirst ? static_cast<const CGeometry3D&>(shape) : cylinder;
        const Frame3x4& pose = cylinderFirst ? Q : P;
        SCOPED_TRACE(cylinderFirst ? "cylinder first" : "shape first");
        const CSegment3D want = EntityChain(A, B, pose);
        ASSERT_TRUE(HasChainEnds(A.GetTypeId(), B.GetTypeId()));
        Vec3 from, to, hookFrom, hookTo;
        ASSERT_TRUE(CylinderChainEnds(A, B, pose, from, to));
        ASSERT_TRUE(ChainEnds(A, B, pose, hookFrom, hookTo));
        EXPECT_TRUE(SameSegment(CSegment3D(from, to), want, odd));
        EXPECT_TRUE(SameSegment(CSegment3D(hookFrom, hookTo), want, odd));
        EXPECT_TRUE(SameSegment(PairDistanceResult(A, B, pose), want, odd));
        if (!cylinderFirst) {
            Vec3 s, e;
            if (shape.GetTypeId() == geometry_type::kSegment3D)
                SegmentCylinderEnds(static_cast<const CSegment3D&>(static_cast<const CGeometry3D&>(shape)), cylinder, P, s, e);
            else
                DiscCylinderEnds(static_cast<const CDisc3D&>(static_cast<const CGeometry3D&>(shape)), cylinder, P, s, e);
            EXPECT_TRUE(SameSegment(CSegment3D(s, e), want, odd));
        }
    }
}

constexpr int kCasesPerKind = 400;

TEST(CylinderChain3D, SegmentCylinderIsTheEntityChainBitForBit) {
    std::mt19937_64 rng(1703);
    for (const Kind& kind : kKinds) {
        for (int n = 0; n < kCasesPerKind; ++n) {
            const Case s = kind.make(rng);
            SCOPED_TRACE(testing::Message() << kind.name << " case " << n);
            ExpectChainAsEntities(SegmentOf(s), CylinderOf(s), s.P, kind.odd);
            if (HasFailure()) return;
        }
    }
}

TEST(CylinderChain3D, DiscCylinderIsTheEntityChainBitForBit) {
    std::mt19937_64 rng(2311);
    for (const Kind& kind : kKinds) {
        for (int n = 0; n < kCasesPerKind; ++n) {
            const Case s = kind.make(rng);
            SCOPED_TRACE(testing::Message() << kind.name << " case " << n);
            ExpectChainAsEntities(DiscOf(s), CylinderOf(s), s.P, kind.odd);
            if (HasFailure()) return;
        }
    }
}

// The rectangle of a setup: its width the shape's size, its height that
// times a ratio of the table (so zero, negative and odd sizes reach both),
// written past the constructor's clamps.
CRectangle3D RectangleOf(const Case& s, std::mt19937_64& rng) {
    const double ratios[] = {1.0, 0.5, 2.0, 0.0, -1.0};
    CRectangle3D a(1.0, 1.0);
    a.width = s.size, a.height = s.size * ratios[rng() % 5];
    return a;
}

// Setups of the rectangle's own: face on over a cap's centre (the axis
// result ends there, the cap step answers), its plane through the axis,
// edge on across a cap, and ties of a rectangle centred on the axis.
const Kind kRectangleKinds[] = {
    {"face on over a cap",
     [](std::mt19937_64& rng) {
         const double r = 0.1 * (1 + rng() % 8), h = 0.2 * (1 + rng() % 8), gap = 0.05 * (rng() % 6);
         Case s{0.1 * (1 + rng() % 10), r, h, {AxisAngle({0.0, 0.0, 1.0}, 0.5 * M_PI * (rng() % 4)), {}}};
         if (rng() % 2) PostMultiplyRotation(s.P.R, AxisAngle({1.0, 0.0, 0.0}, M_PI));
         s.P.t = {0.0, 0.0, (rng() % 2 ? 1.0 : -1.0) * (0.5 * h + gap)};
         if (rng() % 3 == 0) s.P.t.x = U(rng, -1.5, 1.5) * r;
         return s;
     },
     false},
    {"its plane through the axis",
     [](std::mt19937_64& rng) {
         Case s{U(rng, 0.1, 2.0), U(rng, 0.2, 1.0), U(rng, 0.2, 2.0), {AxisAngle({1.0, 0.0, 0.0}, 0.5 * M_PI), {}}};
         PostMultiplyRotation(s.P.R, AxisAngle({0.0, 0.0, 1.0}, U(rng, -M_PI, M_PI)));
         s.P.t = {U(rng, -2.0, 2.0), 0.0, U(rng, -1.5, 1.5) * s.height};
         return s;
     },
     false},
    {"edge on across a cap",
     [](std::mt19937_64& rng) {
         Case s{U(rng, 0.1, 2.0), U(rng, 0.2, 1.0), U(rng, 0.2, 2.0), {AxisAngle({0.0, 1.0, 0.0}, 0.5 * M_PI), {}}};
         s.P.t = {U(rng, -0.5, 0.5) * s.radius, U(rng, -0.5, 0.5) * s.radius,
                  (rng() % 2 ? 1.0 : -1.0) * (0.5 * s.height + U(rng, 0.0, 1.0))};
         return s;
     },
     false},
    {"beside the axis, two edges across it at one distance",
     [](std::mt19937_64& rng) {
         // Its plane parallel to the axis, 0.75 off it: the edges across
         // the axis at heights 0.5 and -0.75 lie at one distance from the
         // axis line, not from its centre (their bounds, with the axis's
         // bounding radius, order the search). The numbers dyadic and the
         // rotation exact: the rectangle's x along the axis, either way.
         const double sx = rng() % 2 ? 1.0 : -1.0, sy = rng() % 2 ? 1.0 : -1.0, side = rng() % 2 ? 1.0 : -1.0;
         Case s{1.25, 0.25, 2.0, {}};
         const Vec3 x{0.0, 0.0, sx}, y{0.0, sy, 0.0}, z = Cross(x, y);
         for (int i = 0; i < 3; ++i) {
             s.P.R(i, 0) = (&x.x)[i], s.P.R(i, 1) = (&y.x)[i], s.P.R(i, 2) = (&z.x)[i];
         }
         s.P.t = {side * 0.75, 0.0, -0.125};
         return s;
     },
     false},
    {"ties about the axis",
     [](std::mt19937_64& rng) {
         const double r = 0.1 * (2 + rng() % 6), h = 0.2 * (1 + rng() % 6);
         Case s{0.2 * (1 + rng() % 6), r, h, {QuarterTurns(rng), {0.0, 0.0, 0.0}}};
         if (rng() % 2) s.P.t = {r + 0.1 * (1 + rng() % 5), 0.0, 0.0};
         return s;
     },
     false},
};

// The rectangle's ends against the entity chain, both orders, through the
// routine and through the hook the dispatch asks: the same segment where
// they answer; they leave only setups out of range to the entities.
void ExpectRectangleChainAsEntities(const CRectangle3D& rectangle, const CCylinder3D& cylinder, const Frame3x4& P,
                                    bool odd) {
    Frame3x4 Q = P;
    InvertFrame(Q);
    for (const bool cylinderFirst : {false, true}) {
        const CPrimitive3D& A = cylinderFirst ? static_cast<const CPrimitive3D&>(cylinder) : rectangle;
        const CGeometry3D& B = cylinderFirst ? static_cast<const CGeometry3D&>(rectangle) : cylinder;
        const Frame3x4& pose = cylinderFirst ? Q : P;
        SCOPED_TRACE(cylinderFirst ? "cylinder first" : "rectangle first");
        const CSegment3D want = EntityChain(A, B, pose);
        ASSERT_TRUE(HasChainEnds(A.GetTypeId(), B.GetTypeId()));
        Vec3 from, to, hookFrom, hookTo;
        const bool answered = RectangleCylinderChainEnds(A, B, pose, from, to);
        ASSERT_EQ(ChainEnds(A, B, pose, hookFrom, hookTo), answered);
        if (!odd) {
            ASSERT_TRUE(answered);
        }
        if (answered) {
            EXPECT_TRUE(SameSegment(CSegment3D(from, to), want, odd));
            EXPECT_TRUE(SameSegment(CSegment3D(hookFrom, hookTo), want, odd));
        }
        EXPECT_TRUE(SameSegment(PairDistanceResult(A, B, pose), want, odd));
        if (!cylinderFirst) {
            Vec3 s, e;
            ASSERT_EQ(RectangleCylinderEnds(rectangle, cylinder, P, s, e), answered);
            if (answered) {
                EXPECT_TRUE(SameSegment(CSegment3D(s, e), want, odd));
            }
        }
    }
}

TEST(CylinderChain3D, RectangleCylinderIsTheEntityChainBitForBit) {
    std::mt19937_64 rng(3917);
    for (const std::span<const Kind> kinds : {std::span<const Kind>(kKinds), std::span<const Kind>(kRectangleKinds)}) {
        for (const Kind& kind : kinds) {
            for (int n = 0; n < kCasesPerKind; ++n) {
                const Case s = kind.make(rng);
                SCOPED_TRACE(testing::Message() << kind.name << " case " << n);
                ExpectRectangleChainAsEntities(RectangleOf(s, rng), CylinderOf(s), s.P, kind.odd);
                if (HasFailure()) return;
            }
        }
    }
}

// The disc-disc step of the disc's cap on plain numbers against
// DiscDiscDistanceResult: parallel and coplanar discs, discs across each
// other (their chords overlapping or not), a rim over the other's interior,
// quarter turns, ties of coaxial discs, zero and negative radii, and poses
// out of range.
TEST(CylinderChain3D, DiscDiscPoseIsTheEntityResultBitForBit) {
    struct DiscCase {
        const char* name;
        void (*make)(std::mt19937_64& rng, double& a, double& b, Frame3x4& P);
        bool odd;
    };
    const DiscCase cases[] = {
        {"free",
         [](std::mt19937_64& rng, double& a, double& b, Frame3x4& P) {
             a = U(rng, 0.05, 1.5), b = U(rng, 0.05, 1.5), P = RandomFrame(rng, 1.5);
         },
         false},
        {"parallel or coplanar",
         [](std::mt19937_64& rng, double& a, double& b, Frame3x4& P) {
             a = U(rng, 0.05, 1.5), b = U(rng, 0.05, 1.5);
             P = {AxisAngle({0.0, 0.0, 1.0}, U(rng, -M_PI, M_PI)), {U(rng, -2.0, 2.0), U(rng, -2.0, 2.0), 0.0}};
             if (rng() % 2) PostMultiplyRotation(P.R, AxisAngle({1.0, 0.0, 0.0}, M_PI));
             if (rng() % 2) P.t.z = U(rng, -1.0, 1.0);
         },
         false},
        {"across each other",
         [](std::mt19937_64& rng, double& a, double& b, Frame3x4& P) {
             a = U(rng, 0.2, 1.5), b = U(rng, 0.2, 1.5), P = RandomFrame(rng, 0.5);
         },
         false},
        {"a rim over the other",
         [](std::mt19937_64& rng, double& a, double& b, Frame3x4& P) {
             a = U(rng, 0.05, 0.6), b = U(rng, 0.8, 1.5);
             P = {AxisAngle({1.0, 0.0, 0.0}, U(rng, -1.2, 1.2)), {U(rng, -0.5, 0.5), U(rng, -0.5, 0.5), U(rng, 0.7, 1.5)}};
             if (rng() % 2) std::swap(a, b), InvertFrame(P);
         },
         false},
        {"quarter turns on a grid",
         [](std::mt19937_64& rng, double& a, double& b, Frame3x4& P) {
             std::uniform_int_distribution<int> grid(-10, 10);
             a = 0.1 * (1 + rng() % 10), b = 0.1 * (1 + rng() % 10);
             P = {QuarterTurns(rng), {0.1 * grid(rng), 0.1 * grid(rng), 0.1 * grid(rng)}};
         },
         false},
        {"ties",
         [](std::mt19937_64& rng, double& a, double& b, Frame3x4& P) {
             a = b = 0.1 * (1 + rng() % 8);
             P = {rng() % 2 ? kIdentityRotation : AxisAngle({1.0, 0.0, 0.0}, 0.5 * M_PI), {0.0, 0.0, 0.1 * (rng() % 5)}};
         },
         false},
        {"equal radii, one over the other",
         [](std::mt19937_64& rng, double& a, double& b, Frame3x4& P) {
             // (Negative as written past the constructor: the centres' pair.)
             a = b = rng() % 4 == 0 ? -0.1 * (2 + rng() % 8) : 0.1 * (2 + rng() % 8);
             P = {rng() % 2 ? kIdentityRotation : AxisAngle({0.0, 0.0, 1.0}, U(rng, -M_PI, M_PI)),
                  {U(rng, -1.5, 1.5) * a, U(rng, -1.5, 1.5) * a, U(rng, -1.0, 1.0)}};
         },
         false},
        {"tilted on a grid",
         [](std::mt19937_64& rng, double& a, double& b, Frame3x4& P) {
             std::uniform_int_distribution<int> grid(-10, 10);
             a = 0.1 * (1 + rng() % 10), b = 0.1 * (1 + rng() % 10);
             P = {AxisAngle({1.0, 0.0, 0.0}, 0.25 * M_PI * grid(rng)), {0.1 * grid(rng), 0.1 * grid(rng), 0.1 * grid(rng)}};
         },
         false},
        {"chords meeting at their ends",
         [](std::mt19937_64& rng, double& a, double& b, Frame3x4& P) {
             // A square to B through B's x axis: the chords [-b, b] and
             // [x - a, x + a] meet where x - a is b, within the tolerance.
             const double steps[] = {-1e-12, -1e-13, 0.0, 1e-13, 1e-12, 1e-11};
             a = 0.1 * (1 + rng() % 10), b = 0.1 * (1 + rng() % 10);
             P = {AxisAngle({1.0, 0.0, 0.0}, 0.5 * M_PI), {(rng() % 2 ? 1.0 : -1.0) * (a + b + steps[rng() % 6]), 0.0, 0.0}};
         },
         false},
        {"zero and negative radii",
         [](std::mt19937_64& rng, double& a, double& b, Frame3x4& P) {
             const double radii[] = {0.0, -0.0, -0.4, 1e-13, 0.6};
             a = radii[rng() % 5], b = rng() % 3 == 0 ? a : radii[rng() % 5], P = RandomFrame(rng, 0.5);
         },
         false},
        {"out of range",
         [](std::mt19937_64& rng, double& a, double& b, Frame3x4& P) {
             const double odd[] = {INFINITY, -INFINITY, NAN, 1e300, DBL_MAX};
             a = U(rng, 0.1, 1.0), b = U(rng, 0.1, 1.0), P = RandomFrame(rng, 1.0);
             switch (rng() % 3) {
                 case 0: (&P.t.x)[rng() % 3] = odd[rng() % 5]; break;
                 case 1: P.R.m[rng() % 9] = odd[rng() % 5]; break;
                 default: (rng() % 2 ? a : b) = odd[rng() % 5]; break;
             }
         },
         true},
    };
    std::mt19937_64 rng(4409);
    for (const DiscCase& c : cases) {
        for (int n = 0; n < 300; ++n) {
            double a = 0.0, b = 0.0;
            Frame3x4 P;
            c.make(rng, a, b, P);
            CDisc3D A(1.0), B(1.0);
            A.radius = a, B.radius = b;
            const segment_state::Posed r = DiscDiscPosed(a, b, P);
            EXPECT_TRUE(SameSegment(r.length, r.pose, DiscDiscDistanceResult(A, B, P), c.odd)) << c.name << " case " << n;
        }
    }
}

// The disc-disc step's section line as the line entity keeps its pose:
// tilted and parallel planes, quarter turns, signed zeros and entries out of
// range.
TEST(CylinderChain3D, SectionLinePoseAsTheLineKeepsIt) {
    std::mt19937_64 rng(5101);
    const double odd[] = {-0.0, 0.0, INFINITY, NAN, 1e300};
    for (int n = 0; n < 2000; ++n) {
        Frame3x4 P = RandomFrame(rng, 1.5);
        switch (n % 5) {
            case 1: P.R = QuarterTurns(rng); break;
            case 2: P.R = AxisAngle({0.0, 0.0, 1.0}, U(rng, -M_PI, M_PI)); break;
            case 3: (&P.t.x)[rng() % 3] = odd[rng() % 5]; break;
            case 4: P.R.m[rng() % 9] = odd[rng() % 5]; break;
            default: break;
        }
        CLine3D line;
        Frame3x4 pose;
        const bool meet = FrameXYPlaneIntersectionLine(P, line);
        ASSERT_EQ(FrameXYPlaneIntersectionLocalPose(P, pose), meet) << "case " << n;
        if (!meet) continue;
        const Frame3x4 want = line.GetLocalPose();
        for (int i = 0; i < 9; ++i) EXPECT_EQ(Bits(pose.R.m[i]), Bits(want.R.m[i])) << "case " << n << " R " << i;
        EXPECT_EQ(Bits(pose.t.x), Bits(want.t.x)) << "case " << n;
        EXPECT_EQ(Bits(pose.t.y), Bits(want.t.y)) << "case " << n;
        EXPECT_EQ(Bits(pose.t.z), Bits(want.t.z)) << "case " << n;
    }
}

// Other pairs are not served.
TEST(CylinderChain3D, OnlyTheSegmentAndTheDiscAgainstACylinder) {
    namespace gt = geometry_type;
    const uint32_t codes[] = {gt::kPoint3D,  gt::kLine3D,      gt::kSegment3D, gt::kCircle3D,   gt::kPlane3D,
                              gt::kDisc3D,   gt::kTriangle3D,  gt::kRectangle3D, gt::kBox3D,    gt::kCylinder3D,
                              gt::kSphere3D, gt::kPointList3D};
    for (const uint32_t a : codes) {
        for (const uint32_t b : codes) {
            const bool shape = a == gt::kSegment3D || a == gt::kDisc3D, other = b == gt::kSegment3D || b == gt::kDisc3D;
            EXPECT_EQ(HasCylinderChainEnds(a, b), (shape && b == gt::kCylinder3D) || (a == gt::kCylinder3D && other))
                << std::hex << a << " " << b;
        }
    }
    const CSphere3D sphere(0.5);
    const CCylinder3D cylinder(0.5, 1.0);
    Vec3 from, to;
    EXPECT_FALSE(CylinderChainEnds(sphere, cylinder, kIdentityFrame, from, to));
    EXPECT_FALSE(CylinderChainEnds(cylinder, cylinder, kIdentityFrame, from, to));
}

// The rectangle's own predicate serves the rectangle and the cylinder in
// either order and nothing else; other pairs get no ends.
TEST(CylinderChain3D, TheRectangleAgainstACylinderOnly) {
    namespace gt = geometry_type;
    const uint32_t codes[] = {gt::kPoint3D,  gt::kLine3D,      gt::kSegment3D, gt::kCircle3D,   gt::kPlane3D,
                              gt::kDisc3D,   gt::kTriangle3D,  gt::kRectangle3D, gt::kBox3D,    gt::kCylinder3D,
                              gt::kSphere3D, gt::kPointList3D};
    for (const uint32_t a : codes) {
        for (const uint32_t b : codes) {
            EXPECT_EQ(HasRectangleCylinderChainEnds(a, b), (a == gt::kRectangle3D && b == gt::kCylinder3D) ||
                                                               (a == gt::kCylinder3D && b == gt::kRectangle3D))
                << std::hex << a << " " << b;
        }
    }
    const CSphere3D sphere(0.5);
    const CCylinder3D cylinder(0.5, 1.0);
    const CRectangle3D rectangle(1.0, 0.5);
    Vec3 from, to;
    EXPECT_FALSE(RectangleCylinderChainEnds(sphere, cylinder, kIdentityFrame, from, to));
    EXPECT_FALSE(RectangleCylinderChainEnds(rectangle, rectangle, kIdentityFrame, from, to));
    EXPECT_FALSE(RectangleCylinderChainEnds(cylinder, cylinder, kIdentityFrame, from, to));
}

// The public Distance and DistanceResult of the six pairs, roots and
// children of a moved parent: the result in the world a closest pair, the
// distance the entity chain's at the relative pose.
TEST(CylinderChain3D, PublicQueriesGiveClosestPairs) {
    std::mt19937_64 rng(919);
    for (const Kind& kind : kKinds) {
        if (kind.odd) continue;
        for (int n = 0; n < 150; ++n) {
            const Case s = kind.make(rng);
            const RtSharedPtr<CCylinder3D> cylinder = MakeSharedCylinder3D(1.0, 1.0);
            cylinder->radius = s.radius, cylinder->height = s.height;
            const RtSharedPtr<CSegment3D> segment = MakeSharedSegment3D(-0.5, 0.0, 0.0, 0.5, 0.0, 0.0);
            segment->length = s.size;
            const RtSharedPtr<CDisc3D> disc = MakeSharedDisc3D(1.0);
            disc->radius = s.size;
            const RtSharedPtr<CRectangle3D> rectangle = MakeSharedRectangle3D(1.0, 1.0);
            rectangle->width = s.size, rectangle->height = 0.5 * s.size;
            const Frame3x4 b = RandomFrame(rng, 1.5);
            Frame3x4 a = s.P;
            PreMultiplyFrame(a, b);
            cylinder->SetLocalPose(b);
            segment->SetLocalPose(a);
            disc->SetLocalPose(a);
            rectangle->SetLocalPose(a);
            RtSharedPtr<CPoseNode> parent = NewFrameNode();
            if (n % 3 == 1) {
                // Under one parent, the cylinder at the parent's origin.
                parent->SetLocalPose(b);
                cylinder->SetLocalPose(kIdentityFrame);
                Frame3x4 local = s.P;
                segment->SetLocalPose(local);
                disc->SetLocalPose(local);
                rectangle->SetLocalPose(local);
                ASSERT_TRUE(CPoseNode::AttachChild(parent, cylinder));
                ASSERT_TRUE(CPoseNode::AttachChild(parent, segment));
                ASSERT_TRUE(CPoseNode::AttachChild(parent, disc));
                ASSERT_TRUE(CPoseNode::AttachChild(parent, rectangle));
            }
            for (const CPrimitive3D* shape : {static_cast<const CPrimitive3D*>(segment.Get()),
                                              static_cast<const CPrimitive3D*>(disc.Get()),
                                              static_cast<const CPrimitive3D*>(rectangle.Get())}) {
                for (const bool cylinderFirst : {false, true}) {
                    const CPrimitive3D& A = cylinderFirst ? *cylinder : *shape;
                    const CPrimitive3D& B = cylinderFirst ? *shape : *cylinder;
                    SCOPED_TRACE(testing::Message() << kind.name << " case " << n << " type " << std::hex
                                                    << shape->GetTypeId() << (cylinderFirst ? " cylinder first" : ""));
                    // Sizes below zero have no shape to sample: the routine's
                    // result moved into the world stands there. Just beyond a
                    // cap the chain may meet the cap within the segment-disc
                    // step's reach (1.5e-6).
                    const std::string_view name(kind.name);
                    const bool nearCap = name == "just beyond a cap" || name == "tiny and tilted just over a cap's centre";
                    if (s.size < 0.0 || s.radius < 0.0 || s.height < 0.0)
                        geo3dtest::truth3d::ExpectPublicQueriesArePairRoutine(A, B);
                    else
                        geo3dtest::truth3d::ExpectPublicQueriesTrue(A, B, nearCap ? 2e-6 : 1e-8);
                    Frame3x4 P;
                    RelativePose3D(A, P, &B);
                    const CSegment3D r = EntityChain(A, B, P);
                    const double d = A.Distance(B);
                    EXPECT_EQ(Bits(d), Bits(std::isinf(r.length) ? kNoValueMarker : r.length));
                }
            }
            segment->UnlinkFromParent();
            disc->UnlinkFromParent();
            rectangle->UnlinkFromParent();
            cylinder->UnlinkFromParent();
        }
    }
}

}  // namespace cylinder_chain_test_detail
}  // namespace
