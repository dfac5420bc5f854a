// The line against circles, discs and cylinders, and those against the
// line, on plain numbers: held bit for bit to the entity routines (the
// mirrored orders through the mirrored-pair rule) and to the general way.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/cylinder_chain_3d.h"
#include "geometry/3d/line_round_chain_3d.h"
#include "geometry/3d/raw_results_3d.h"
#include "geometry/3d/closest_truth_3d.h"
#include "geometry/3d/shapes_3d_support.h"
#include "geometry/3d/shared_results_3d.h"
#include "geometry/type_codes.h"

namespace {

using namespace geo3dtest;
namespace gt = geometry_type;

// Round pieces with the sizes their entities may hold: written into the
// field as well as through the constructor.
struct Rounds {
    CCircle3D circle{0.45}, wide{2.0}, dot{0.0}, negative{0.3};
    CDisc3D disc{0.6}, spot{0.0}, inverted{0.3};
    CCylinder3D cylinder{0.4, 1.2}, flat{0.5, 0.0}, thin{0.0, 0.9};
    Rounds() { negative.radius = -0.2, inverted.radius = -0.2; }
};

// Lines in the round piece's plane (its flat path), through it, and off it.
Frame3x4 LinePose(std::mt19937_64& rng, int i) {
    Frame3x4 P = ChainCasePose(rng, i);
    if (i % 7 == 6) {
        P.R = AxisAngle({0.0, 0.0, 1.0}, 0.3 * (i % 5));
        P.t.z = (i % 3) * 0.1;
    }
    return P;
}

CSegment3D EntityLineRound(const CGeometry3D& round, const Frame3x4& P) {
    return round.typeId == gt::kCircle3D ? LineCircleDistanceResult(static_cast<const CCircle3D&>(round), P)
                                         : LineDiscDistanceResult(static_cast<const CDisc3D&>(round), P);
}

TEST(LineRoundChain3D, LineAgainstCirclesAndDiscsIsTheEntitiesResult) {
    std::mt19937_64 rng(951);
    const Rounds r;
    const CLine3D line;
    const CPrimitive3D* rounds[] = {&r.circle, &r.wide, &r.dot, &r.negative, &r.disc, &r.spot, &r.inverted};
    for (const CPrimitive3D* round : rounds) {
        for (int i = 0; i < 700; ++i) {
            const Frame3x4 P = LinePose(rng, i);
            SCOPED_TRACE(testing::Message() << std::hex << round->typeId << std::dec << " case " << i);
            const CSegment3D want = EntityLineRound(*round, P);
            segment_state::Posed got;
            ASSERT_EQ(LineRoundPosed(*round, P, got), !std::isinf(want.length));
            if (std::isinf(want.length)) continue;
            ExpectSameSegmentBits(CSegment3D(got.length, got.pose), want);
            EXPECT_EQ(PairDistance(line, *round, P), want.length);
            // The round piece against the line: the line's result mirrored.
            Frame3x4 Q = P;
            InvertFrame(Q);
            const CSegment3D mirrored =
                MirroredDistanceResult(Q, [&](const Frame3x4& X) { return EntityLineRound(*round, X); });
            Vec3 from, to;
            ASSERT_TRUE(ChainEnds(*round, line, Q, from, to));
            ExpectSameSegmentBits(CSegment3D(from, to), mirrored);
            ExpectSameSegmentBits(PairDistanceResult(*round, line, Q), mirrored);
        }
    }
}

TEST(LineRoundChain3D, LineAndCylinderInEitherOrderAreTheEntitiesChain) {
    std::mt19937_64 rng(953);
    const Rounds r;
    const CLine3D line;
    for (const CCylinder3D* cylinder : {&r.cylinder, &r.flat, &r.thin}) {
        ASSERT_TRUE(HasChainEnds(gt::kLine3D, gt::kCylinder3D) && HasChainEnds(gt::kCylinder3D, gt::kLine3D));
        for (int i = 0; i < 700; ++i) {
            const Frame3x4 P = LinePose(rng, i);
            SCOPED_TRACE(testing::Message() << "cylinder " << cylinder->radius << " case " << i);
            const CSegment3D want = CylinderDistanceResult(line, *cylinder, P);
            Vec3 from, to;
            ASSERT_TRUE(ChainEnds(line, *cylinder, P, from, to));
            ExpectSameSegmentBits(CSegment3D(from, to), want);
            EXPECT_EQ(PairDistance(line, *cylinder, P), want.length);
            Frame3x4 Q = P;
            InvertFrame(Q);
            const CSegment3D mirrored =
                MirroredDistanceResult(Q, [&](const Frame3x4& X) { return CylinderDistanceResult(line, *cylinder, X); });
            ASSERT_TRUE(ChainEnds(*cylinder, line, Q, from, to));
            ExpectSameSegmentBits(CSegment3D(from, to), mirrored);
            EXPECT_EQ(PairDistance(*cylinder, line, Q), mirrored.length);
        }
    }
}

// A pose not finite is left to the entities' chain.
TEST(LineRoundChain3D, PosesOutOfRangeAreLeftToTheEntities) {
    const Rounds r;
    const CLine3D line;
    for (const double odd : {NAN, INFINITY, -INFINITY}) {
        Frame3x4 P = kIdentityFrame;
        P.t = {0.2, odd, 0.5};
        segment_state::Posed out;
        Vec3 from, to;
        EXPECT_FALSE(LineCirclePosed(0.45, P, out));
        EXPECT_FALSE(LineDiscPosed(0.45, P, out));
        EXPECT_FALSE(ChainEnds(line, r.cylinder, P, from, to));
        EXPECT_FALSE(ChainEnds(r.cylinder, line, P, from, to));
    }
}

// The public queries of roots and linked pieces: the result in the world a
// closest pair, its length the distance either way.
TEST(LineRoundChain3D, PublicQueriesGiveClosestPairs) {
    std::mt19937_64 rng(957);
    const RtSharedPtr<CLine3D> line = MakeSharedInPlace<CLine3D>();
    const RtSharedPtr<CCircle3D> circle = MakeSharedCircle3D(0.45);
    const RtSharedPtr<CDisc3D> disc = MakeSharedDisc3D(0.6);
    const RtSharedPtr<CCylinder3D> cylinder = MakeSharedCylinder3D(0.4, 1.2);
    const std::pair<RtSharedPtr<CPrimitive3D>, RtSharedPtr<CPrimitive3D>> pairs[] = {
        {line, circle}, {line, disc}, {circle, line}, {disc, line}, {line, cylinder}, {cylinder, line}};
    for (int i = 0; i < 200; ++i)
        for (const auto& [a, b] : pairs) truth3d::ExpectQueriesOnRandomPoses(rng, a, b, i);
}

}  // namespace
