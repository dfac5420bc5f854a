// Circles against circles and discs, the disc against a circle and the
// cylinder against a circle, on plain numbers: held bit for bit to the
// entity routines (the mirrored orders through MirroredDistanceResult of
// them) and, for the public queries, to the general way's result.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/raw_results_3d.h"
#include "geometry/3d/round_pairs_3d.h"
#include "geometry/3d/closest_truth_3d.h"
#include "geometry/3d/shapes_3d_support.h"
#include "geometry/type_codes.h"

namespace {

using namespace geo3dtest;
namespace gt = geometry_type;

// Circles and discs with the sizes their entities may hold: written into the
// field as well as through the constructor.
struct Rounds {
    CCircle3D circle{0.45}, wide{1.3}, dot{0.0}, speck{1e-13}, negative{0.3};
    CDisc3D disc{0.6}, small{0.2}, spot{0.0}, inverted{0.3};
    CCylinder3D cylinder{0.5, 0.9}, flat{0.5, 0.0};
    Rounds() { negative.radius = -0.2, inverted.radius = -0.2; }
};

// Poses of circle A in B's frame: the chain cases, and besides them
// coplanar, concentric and parallel circles, and a circle tilted a little
// over B's plane with its low point inside the disc, at heights from
// clearly above the rims' pairs to grazing them.
Frame3x4 CirclePose(std::mt19937_64& rng, int i) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    switch (i % 9) {
        case 6: {
            Frame3x4 P{kIdentityRotation, {0.4 * u(rng), 0.4 * u(rng), 0.0}};
            if (i % 2 == 0) P.t = {0.0, 0.0, 0.0};
            if (i % 3 == 0) P.R = AxisAngle({0.0, 0.0, 1.0}, 3.0 * u(rng));
            return P;
        }
        case 7: return Frame3x4{kIdentityRotation, {0.3 * u(rng), 0.3 * u(rng), 0.2 * u(rng)}};
        case 8: {
            const double tilt = std::pow(10.0, -1.0 - 3.0 * (0.5 + 0.5 * u(rng)));
            return Frame3x4{AxisAngle({u(rng), u(rng), 0.0}, tilt),
                            {0.3 * u(rng), 0.3 * u(rng), std::pow(10.0, -4.0 * (0.5 + 0.5 * u(rng)))}};
        }
        default: return ChainCasePose(rng, i);
    }
}

TEST(CirclePairsChain3D, CircleAgainstCirclesAndDiscsIsTheEntitiesResult) {
    std::mt19937_64 rng(961);
    const Rounds r;
    const CCircle3D* circles[] = {&r.circle, &r.wide, &r.dot, &r.speck, &r.negative};
    const CPrimitive3D* partners[] = {&r.circle, &r.wide,  &r.dot,  &r.speck,   &r.negative,
                                      &r.disc,   &r.small, &r.spot, &r.inverted};
    int overDisc = 0;
    for (const CCircle3D* a : circles) {
        for (const CPrimitive3D* b : partners) {
            for (int i = 0; i < 270; ++i) {
                const Frame3x4 P = CirclePose(rng, i);
                SCOPED_TRACE(testing::Message()
                             << a->radius << " against " << std::hex << b->typeId << std::dec << " case " << i);
                const bool disc = b->typeId == gt::kDisc3D;
                const CSegment3D want = disc ? CircleDiscDistanceResult(*a, static_cast<const CDisc3D&>(*b), P)
                                             : CircleCircleDistanceResult(*a, static_cast<const CCircle3D&>(*b), P);
                const segment_state::Posed posed = disc ? CircleDiscPosed(*a, static_cast<const CDisc3D&>(*b), P)
                                                        : CircleCirclePosed(*a, static_cast<const CCircle3D&>(*b), P);
                ExpectSameSegmentBits(CSegment3D(posed.length, posed.pose), want);
                segment_state::Posed got;
                ASSERT_EQ(PairPosed(*a, *b, P, got), !std::isinf(want.length));
                const double d = PairDistance(*a, *b, P), w = std::isinf(want.length) ? kNoValueMarker : want.length;
                EXPECT_TRUE(std::memcmp(&d, &w, sizeof d) == 0) << d << " " << w;
                ExpectSameSegmentBits(PairDistanceResult(*a, *b, P), want);
                if (disc) {
                    // The disc against the circle: the circle's result mirrored.
                    const CDisc3D& B = static_cast<const CDisc3D&>(*b);
                    const Frame3x4 Q = InverseOf(P);
                    const CSegment3D mirrored = MirroredDistanceResult(
                        Q, [&](const Frame3x4& X) { return CircleDiscDistanceResult(*a, B, X); });
                    Vec3 from, to;
                    ASSERT_EQ(ChainEnds(B, *a, Q, from, to), !std::isinf(want.length));
                    if (!std::isinf(want.length)) ExpectSameSegmentBits(CSegment3D(from, to), mirrored);
                    ExpectSameSegmentBits(PairDistanceResult(B, *a, Q), mirrored);
                    // A's point over the disc, clear of every rim pair.
                    const Vec3 s = want.GetStart(), e = want.GetEnd();
                    overDisc += e.z == 0.0 && std::fabs(s.x - e.x) + std::fabs(s.y - e.y) <= 1e-12 &&
                                RimsFartherThanPointOverDisc(a->radius, B.radius, P, s, e);
                }
            }
        }
    }
    // Both ways of the circle-disc pair ran.
    EXPECT_GT(overDisc, 50);
}

// A point of A over the disc is nearer than any pair of rims, which come as
// near only where its foot reaches B's rim: feet just inside and outside the
// rim, A tilted from steeply to nearly level, at heights from 1e-3 to 1e-9.
TEST(CirclePairsChain3D, PointOverTheDiscAgainstGrazingRims) {
    const CCircle3D a(0.3);
    const CDisc3D b(0.6);
    int pointWins = 0, rimsWin = 0;
    for (const double inside : {1e-2, 1e-6, 1e-9, 1e-12, 0.0, -1e-12, -1e-9})
        for (const double tilt : {1e-1, 1e-3, 1e-6})
            for (const double h : {1e-3, 1e-6, 1e-9})
                for (const double drift : {0.0, 1e-13, 1e-9, -1e-6}) {
                    // Tilted about y, A's lowest point (its angle pi) stands at
                    // (0.6 - inside, 0, h); the rotation drifted by a factor.
                    const Vec3 x{std::cos(tilt), 0.0, std::sin(tilt)};
                    Frame3x4 P{AxisAngle({0.0, 1.0, 0.0}, -tilt), Vec3{0.6 - inside, 0.0, h} + 0.3 * x};
                    for (double& m : P.R.m) m *= 1.0 + drift;
                    SCOPED_TRACE(testing::Message() << inside << " " << tilt << " " << h << " " << drift);
                    const CSegment3D want = CircleDiscDistanceResult(a, b, P);
                    const segment_state::Posed got = CircleDiscPosed(a, b, P);
                    ExpectSameSegmentBits(CSegment3D(got.length, got.pose), want);
                    const Vec3 s = want.GetStart(), e = want.GetEnd();
                    (e.z == 0.0 && std::fabs(s.x - e.x) + std::fabs(s.y - e.y) <= 1e-12 ? pointWins : rimsWin) += 1;
                }
    EXPECT_GT(pointWins, 0);
    EXPECT_GT(rimsWin, 0);
}

// Entries not finite reach the same answers (a NaN's sign aside).
TEST(CirclePairsChain3D, PosesOutOfRangeAsTheEntities) {
    const Rounds r;
    const auto same = [](double got, double want) {
        EXPECT_TRUE((std::isnan(got) && std::isnan(want)) || std::memcmp(&got, &want, sizeof got) == 0)
            << got << " " << want;
    };
    for (const double odd : {double(NAN), double(INFINITY), -double(INFINITY), 1e300}) {
        for (int k = 0; k < 12; ++k) {
            Frame3x4 P{AxisAngle({0.3, -0.2, 1.0}, 0.7), {0.2, -0.1, 0.3}};
            (k < 9 ? P.R.m[k] : k == 9 ? P.t.x : k == 10 ? P.t.y : P.t.z) = odd;
            SCOPED_TRACE(testing::Message() << odd << " at " << k);
            const auto value = [](const CSegment3D& s) { return std::isinf(s.length) ? kNoValueMarker : s.length; };
            same(PairDistance(r.circle, r.wide, P), value(CircleCircleDistanceResult(r.circle, r.wide, P)));
            same(PairDistance(r.circle, r.disc, P), value(CircleDiscDistanceResult(r.circle, r.disc, P)));
            const CSegment3D mirrored = MirroredDistanceResult(
                P, [&](const Frame3x4& X) { return CircleDiscDistanceResult(r.circle, r.disc, X); });
            same(PairDistance(r.disc, r.circle, P), value(mirrored));
            same(PairDistanceResult(r.disc, r.circle, P).length, mirrored.length);
        }
    }
}

TEST(CirclePairsChain3D, CylinderAgainstACircleIsTheCirclesResultMirrored) {
    std::mt19937_64 rng(963);
    const Rounds r;
    ASSERT_TRUE(HasChainEnds(gt::kCylinder3D, gt::kCircle3D) && HasChainEnds(gt::kDisc3D, gt::kCircle3D));
    for (const CCylinder3D* cylinder : {&r.cylinder, &r.flat}) {
        for (const CCircle3D* circle : {&r.circle, &r.wide, &r.dot, &r.negative}) {
            for (int i = 0; i < 200; ++i) {
                const Frame3x4 P = CirclePose(rng, i);
                SCOPED_TRACE(testing::Message() << circle->radius << " case " << i);
                const Frame3x4 Q = InverseOf(P);
                const CSegment3D mirrored = MirroredDistanceResult(
                    Q, [&](const Frame3x4& X) { return CircleCylinderDistanceResult(*circle, *cylinder, X); });
                Vec3 from, to;
                ASSERT_TRUE(ChainEnds(*cylinder, *circle, Q, from, to));
                ExpectSameSegmentBits(CSegment3D(from, to), mirrored);
                ExpectSameSegmentBits(PairDistanceResult(*cylinder, *circle, Q), mirrored);
                EXPECT_EQ(PairDistance(*cylinder, *circle, Q), mirrored.length);
            }
        }
    }
}

// The public queries of roots and linked pieces: the result in the world a
// closest pair, its length the distance either way.
TEST(CirclePairsChain3D, PublicQueriesGiveClosestPairs) {
    std::mt19937_64 rng(967);
    const RtSharedPtr<CCircle3D> circle = MakeSharedCircle3D(0.45), other = MakeSharedCircle3D(0.6);
    const RtSharedPtr<CDisc3D> disc = MakeSharedDisc3D(0.6);
    const RtSharedPtr<CCylinder3D> cylinder = MakeSharedCylinder3D(0.4, 1.2);
    const std::pair<RtSharedPtr<CPrimitive3D>, RtSharedPtr<CPrimitive3D>> pairs[] = {
        {circle, other}, {circle, disc}, {disc, circle}, {cylinder, circle}};
    for (int i = 0; i < 200; ++i)
        for (const auto& [a, b] : pairs) truth3d::ExpectQueriesOnRandomPoses(rng, a, b, i);
}

}  // namespace
