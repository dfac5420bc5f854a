// The circle, the disc and the cylinder against a plane on plain numbers:
// held bit for bit to the entity routines (the mirrored orders through
// MirroredDistanceResult of them) and, for the public queries, to the
// general way's result.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "geometry/3d/area_pairs_3d.h"
#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/plane_round_chain_3d.h"
#include "geometry/3d/raw_results_3d.h"
#include "geometry/3d/closest_truth_3d.h"
#include "geometry/3d/shapes_3d_support.h"
#include "geometry/relative_pose.h"
#include "geometry/type_codes.h"

namespace {

using namespace geo3dtest;
namespace gt = geometry_type;

uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

// Where two NaNs meet in one operation the result takes the sign of the
// operand the compiler put first, so a NaN length's sign follows code
// generation (the build's flags, which copy of an inline helper the linker
// keeps), not the routine: NaN lengths match as NaN.
void ExpectSameEnds(const segment_state::Ends& e, const CSegment3D& want) {
    if (!(std::isnan(e.length) && std::isnan(want.length))) {
        EXPECT_EQ(Bits(e.length), Bits(want.length));
    }
    ExpectSameSegmentBits(CSegment3D(e.start, e.end), want);
}

// Poses of the round piece (or the plane) in the other's frame: random,
// quarter turns on a grid (a rim lying in the plane, an axis along it: the
// caps tie), tilted by a hair (the tolerances' edges), stacked on the
// plane, and drifted rotations.
Frame3x4 CasePose(std::mt19937_64& rng, int i) {
    std::uniform_int_distribution<int> grid(-8, 8);
    Frame3x4 P = RandomFrame(rng, 1.5);
    const Vec3 axes[4] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}, {1.0, 1.0, 0.0}};
    switch (i % 6) {
        case 1:
            P.R = AxisAngle(axes[(grid(rng) + 8) % 4], 0.5 * M_PI * grid(rng));
            P.t = {0.125 * grid(rng), 0.125 * grid(rng), 0.125 * (grid(rng) % 3)};
            break;
        case 2:
            P.R = AxisAngle(axes[(grid(rng) + 8) % 2], 0.25 * M_PI * grid(rng));
            P.t = {0.0, 0.0, 0.3 * grid(rng)};
            break;
        case 3:
            P.R = AxisAngle(axes[(grid(rng) + 8) % 4], 1e-13 * grid(rng));
            P.t.z = 1e-13 * grid(rng);
            break;
        case 4:
            for (double& m : P.R.m) m *= 1.0 + (i % 2 == 0 ? 0.9e-9 : 1.1e-9);
            break;
        case 5: P.t = {0.05 * grid(rng), 0.05 * grid(rng), 0.05 * grid(rng)}; break;
        default: break;
    }
    return P;
}

// Poses with entries out of range: the chain's own steps give the answer
// there too (no case is left to the entities).
std::vector<Frame3x4> OutOfRangePoses() {
    std::vector<Frame3x4> poses;
    const double odd[] = {INFINITY, -INFINITY, NAN, 1e300, -DBL_MAX};
    for (const double v : odd) {
        for (int at = 0; at < 4; ++at) {
            Frame3x4 P = kIdentityFrame;
            P.R = AxisAngle({1.0, 0.0, 0.0}, 0.7);
            P.t = {0.2, -0.1, 0.4};
            if (at == 0) P.t.z = v;
            if (at == 1) P.t.x = v;
            if (at == 2) P.R.m[4] = v;
            if (at == 3) P.R.m[8] = v;
            poses.push_back(P);
        }
    }
    return poses;
}

std::vector<Frame3x4> Poses(uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<Frame3x4> poses;
    for (int i = 0; i < 600; ++i) poses.push_back(CasePose(rng, i));
    for (const Frame3x4& P : OutOfRangePoses()) poses.push_back(P);
    return poses;
}

// Sizes: plain, zero, negative, huge, NaN; written into the entities'
// fields as they are (a constructor would clamp them).
const double kRadii[] = {0.45, 2.5, 0.0, -0.3, 1e200, NAN};
const double kHeights[] = {1.2, 0.0, 3.0, -0.5};

TEST(PlaneRoundChain3D, EndsAreTheEntityRoutinesBitForBit) {
    for (const Frame3x4& P : Poses(1601)) {
        for (const double r : kRadii) {
            SCOPED_TRACE(testing::Message() << "r " << r << " t " << P.t.x << " " << P.t.y << " " << P.t.z);
            CCircle3D circle;
            CDisc3D disc;
            circle.radius = disc.radius = r;
            ExpectSameEnds(CirclePlaneEnds(circle.radius, P), CirclePlaneDistanceResult(circle, P));
            ExpectSameEnds(PlaneCircleEnds(circle.radius, P),
                           MirroredDistanceResult(P, [&](const Frame3x4& Q) { return CirclePlaneDistanceResult(circle, Q); }));
            // The plane-disc result is its rim's, as CCircle3D holds it.
            ExpectSameEnds(PlaneCircleEnds(CCircle3D(disc.radius).radius, P), PlaneDiscDistanceResult(disc, P));
            ExpectSameEnds(DiscPlaneEnds(disc.radius, P), DiscPlaneDistanceResult(disc, P));
            for (const double h : kHeights) {
                SCOPED_TRACE(testing::Message() << "h " << h);
                CCylinder3D cylinder;
                cylinder.radius = r, cylinder.height = h;
                ExpectSameEnds(CylinderPlaneEnds(cylinder.radius, cylinder.height, P),
                               CylinderPlaneDistanceResult(cylinder, P));
                ExpectSameEnds(PlaneCylinderEnds(cylinder.radius, cylinder.height, P),
                               MirroredDistanceResult(
                                   P, [&](const Frame3x4& Q) { return CylinderPlaneDistanceResult(cylinder, Q); }));
            }
        }
    }
}

// Rims that barely reach the plane or barely miss it (the centre's height
// the rim's reach times 1 + rel), tilted from flat to upright, some with a
// drifted rotation: where a section is found or not decides the answer.
TEST(PlaneRoundChain3D, GrazingRimsAreTheEntityRoutines) {
    const double rels[] = {-1e-5, -1e-9, -1e-12, -1e-14, 0.0, 1e-14, 1e-12, 1e-11, 1e-10, 1e-9, 1e-7, 1e-6, 1e-5, 1e-3};
    const double tilts[] = {1e-6, 0.3, 1.2, M_PI / 2.0, 2.9};
    for (const double r : {0.45, 2.5}) {
        for (const double tilt : tilts) {
            for (const double rel : rels) {
                for (const double drift : {0.0, 1.1e-9}) {
                    for (const double side : {1.0, -1.0}) {
                        Frame3x4 P{AxisAngle({0.6, 0.8, 0.0}, tilt), {0.3, -1.7, 0.0}};
                        for (double& m : P.R.m) m *= 1.0 + drift;
                        P.t.z = side * r * std::sin(tilt) * (1.0 + rel);
                        SCOPED_TRACE(testing::Message() << "r " << r << " tilt " << tilt << " rel " << rel << " drift "
                                                        << drift << " side " << side);
                        const CCircle3D circle(r);
                        ExpectSameEnds(CirclePlaneEnds(r, P), CirclePlaneDistanceResult(circle, P));
                        ExpectSameEnds(DiscPlaneEnds(r, P), DiscPlaneDistanceResult(CDisc3D(r), P));
                        // The cylinder's lower cap in the same place, its upper one higher.
                        const CCylinder3D cylinder(r, 0.8);
                        Frame3x4 C = P;
                        C.t = P.t + (side * 0.4) * Column(P.R, 2);
                        ExpectSameEnds(CylinderPlaneEnds(r, 0.8, C), CylinderPlaneDistanceResult(cylinder, C));
                        const Frame3x4 Q = [&] {
                            Frame3x4 inverse = C;
                            InvertFrame(inverse);
                            return inverse;
                        }();
                        ExpectSameEnds(PlaneCylinderEnds(r, 0.8, Q),
                                       MirroredDistanceResult(
                                           Q, [&](const Frame3x4& X) { return CylinderPlaneDistanceResult(cylinder, X); }));
                    }
                }
            }
        }
    }
}

// Cylinders whose caps stand nearly as high as each other (the axis a hair
// off level) or far apart, above, below and across the plane: which cap
// answers, and a tie, decide.
TEST(PlaneRoundChain3D, CylinderCapsNearlyLevelAreTheEntityRoutine) {
    const double offsets[] = {0.0, 1e-13, -1e-11, 1e-9, -1e-8, 1e-7, 1e-6, -1e-5, 1e-3, 0.4};
    for (const double offset : offsets) {
        for (const double z : {0.2, 0.55, 0.6, 2.0, -3.0, 1e6}) {
            for (const double drift : {0.0, 0.9e-9, 3e-9}) {
                const CCylinder3D cylinder(0.5, 1.2);
                Frame3x4 P{AxisAngle({1.0, 0.0, 0.0}, M_PI / 2.0 + offset), {0.4, 0.1, z}};
                for (double& m : P.R.m) m *= 1.0 + drift;
                SCOPED_TRACE(testing::Message() << "offset " << offset << " z " << z << " drift " << drift);
                ExpectSameEnds(CylinderPlaneEnds(0.5, 1.2, P), CylinderPlaneDistanceResult(cylinder, P));
                Frame3x4 Q = P;
                InvertFrame(Q);
                ExpectSameEnds(PlaneCylinderEnds(0.5, 1.2, Q),
                               MirroredDistanceResult(
                                   Q, [&](const Frame3x4& X) { return CylinderPlaneDistanceResult(cylinder, X); }));
            }
        }
    }
}

// The entity chain of each order, as the dispatch answered it: its own
// routine, or the mirrored-pair rule from the served order.
CSegment3D EntityResult(const CPrimitive3D& A, const CPrimitive3D& B, const Frame3x4& P) {
    const auto mirrored = [&](auto routine) { return MirroredDistanceResult(P, routine); };
    switch (A.typeId) {
        case gt::kCircle3D: return CirclePlaneDistanceResult(static_cast<const CCircle3D&>(A), P);
        case gt::kDisc3D: return DiscPlaneDistanceResult(static_cast<const CDisc3D&>(A), P);
        case gt::kCylinder3D: return CylinderPlaneDistanceResult(static_cast<const CCylinder3D&>(A), P);
        default: break;
    }
    switch (B.typeId) {
        case gt::kCircle3D:
            return mirrored([&](const Frame3x4& Q) { return CirclePlaneDistanceResult(static_cast<const CCircle3D&>(B), Q); });
        case gt::kDisc3D: return PlaneDiscDistanceResult(static_cast<const CDisc3D&>(B), P);
        default:
            return mirrored(
                [&](const Frame3x4& Q) { return CylinderPlaneDistanceResult(static_cast<const CCylinder3D&>(B), Q); });
    }
}

TEST(PlaneRoundChain3D, DispatchOfBothOrdersIsTheEntityChain) {
    const CPlane3D plane;
    const CCircle3D circle(0.45), dot(0.0);
    const CDisc3D disc(0.6), negative(-1.0);
    const CCylinder3D cylinder(0.5, 1.2), flat(0.3, 0.0), stick(0.0, 1.0);
    // Sizes written below zero past the constructors' clamp.
    CDisc3D written;
    CCylinder3D writtenCylinder;
    written.radius = writtenCylinder.radius = -0.4;
    writtenCylinder.height = -0.7;
    const CPrimitive3D* pieces[] = {&circle, &dot, &disc, &negative, &cylinder, &flat, &stick, &written, &writtenCylinder};
    for (const CPrimitive3D* piece : pieces) {
        for (const bool planeFirst : {false, true}) {
            const CPrimitive3D& A = planeFirst ? static_cast<const CPrimitive3D&>(plane) : *piece;
            const CPrimitive3D& B = planeFirst ? *piece : static_cast<const CPrimitive3D&>(plane);
            ASSERT_TRUE(HasChainEnds(A.typeId, B.typeId) && PlaneRoundPairs(A.typeId, B.typeId));
            for (const Frame3x4& P : Poses(1603 + planeFirst)) {
                SCOPED_TRACE(testing::Message() << std::hex << A.typeId << " " << B.typeId << std::dec << " t " << P.t.x
                                                << " " << P.t.y << " " << P.t.z);
                const CSegment3D want = EntityResult(A, B, P);
                Vec3 from, to;
                ASSERT_TRUE(ChainEnds(A, B, P, from, to));
                ExpectSameSegmentBits(CSegment3D(from, to), want);
                const double length = std::isinf(want.length) ? kNoValueMarker : want.length;
                EXPECT_EQ(Bits(PairDistance(A, B, P)), Bits(length));
                ExpectSameSegmentBits(PairDistanceResult(A, B, P), want);
            }
        }
    }
    // The plane's other partners are not among them.
    for (const auto& [a, b] : {std::pair{gt::kPlane3D, gt::kBox3D}, {gt::kPlane3D, gt::kPlane3D}, {gt::kSegment3D, gt::kPlane3D},
                               {gt::kPlane3D, gt::kTriangle3D}, {gt::kSphere3D, gt::kPlane3D}, {gt::kCircle3D, gt::kDisc3D},
                               {gt::kCylinder3D, gt::kBox3D}, {gt::kDisc3D, gt::kCylinder3D}})
        EXPECT_FALSE(PlaneRoundPairs(a, b)) << std::hex << a << " " << b;
}

// The public queries of roots and of linked pieces (to one parent, to two):
// the result in the world a closest pair, its length the distance either way.
TEST(PlaneRoundChain3D, PublicQueriesGiveClosestPairs) {
    std::mt19937_64 rng(1607);
    const RtSharedPtr<CPlane3D> plane = MakeSharedInPlace<CPlane3D>();
    const RtSharedPtr<CCircle3D> circle = MakeSharedCircle3D(0.45);
    const RtSharedPtr<CDisc3D> disc = MakeSharedDisc3D(0.6);
    const RtSharedPtr<CCylinder3D> cylinder = MakeSharedCylinder3D(0.5, 1.2);
    const std::pair<RtSharedPtr<CPrimitive3D>, RtSharedPtr<CPrimitive3D>> pairs[] = {
        {circle, plane}, {plane, circle}, {disc, plane}, {plane, disc}, {cylinder, plane}, {plane, cylinder}};
    for (int i = 0; i < 300; ++i)
        for (const auto& [a, b] : pairs) truth3d::ExpectQueriesOnRandomPoses(rng, a, b, i);
}

}  // namespace
