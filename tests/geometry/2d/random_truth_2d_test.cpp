// Every ordered pair of the seven primitives over seeded random sizes and
// poses, against brute force: the sampled distance of the shapes' point sets.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geometry/2d/intersection_sets_2d.h"
#include "geometry/2d/shapes_2d_support.h"

namespace {

using namespace geo2dtest;

constexpr double kSampleStep2D = 0.004;     // sample spacing: the brute force's bound
constexpr double kLineReach2D = 40.0;     // half length of a line's sampled window
constexpr double kContactBand2D = 4 * kSampleStep2D; // contact band left out of the Intersects checks
constexpr int kCasesPerPair2D = 32;

class RandomPairs2D : public ::testing::TestWithParam<int> {};

TEST_P(RandomPairs2D, DistanceAndIntersectsAgreeWithBruteForce) {
    const Kind ka = kAllKinds[GetParam() / 7];
    const Kind kb = kAllKinds[GetParam() % 7];
    std::mt19937_64 rng(9100 + GetParam());
    std::uniform_real_distribution<double> ang(-M_PI, M_PI), pos(-5, 5);
    int intersecting = 0, apart = 0, held = 0;
    for (int i = 0; i < kCasesPerPair2D; ++i) {
        const EntityRef a = RandomEntity(ka, rng);
        const EntityRef b = RandomEntity(kb, rng);
        const double sampled = SampledDistance(Describe(*a), Describe(*b), kSampleStep2D, kLineReach2D);
        const double d = a->Distance(*b);
        SCOPED_TRACE(::testing::Message() << KindName(ka) << "-" << KindName(kb) << " case " << i << " sampled "
                                          << sampled << " distance " << d);
        // Never above a distance that actual points realise, never more than
        // the sampling bound below it.
        EXPECT_LE(d, sampled + 1e-9);
        EXPECT_GE(d, sampled - kSampleStep2D * 1.01);
        EXPECT_GE(d, -1e-12);
        EXPECT_NEAR(b->Distance(*a), d, 1e-9) << "reversed pair";
        const bool meets = a->Intersects(*b);
        EXPECT_EQ(b->Intersects(*a), meets) << "reversed pair";
        const bool nearContact = (sampled > 1e-12 && sampled <= kContactBand2D) || (d > 1e-9 && d <= kContactBand2D);
        if (!nearContact) {
            EXPECT_EQ(meets, sampled <= kSampleStep2D);
            (meets ? intersecting : apart)++;
        }

        // Containment by the samples of the content: one sample clearly off
        // the container refutes it; an area holds a bounded content whose
        // samples all lie inside, clear of its outline.
        const bool holds = a->Contains(*b);
        held += holds ? 1 : 0;
        EXPECT_EQ(b->IsContainedIn(*a), holds) << "converse";
        const RefShape ra = Describe(*a), rb = Describe(*b);
        double farthest = 0.0, clearance = INFINITY;
        for (const V2& p : Samples(rb, kSampleStep2D, kLineReach2D)) {
            farthest = std::fmax(farthest, PointToShape(p, ra));
            if (IsArea(ka)) clearance = std::fmin(clearance, PointToOutline(p, ra));
        }
        if (farthest > kContactBand2D) {
            EXPECT_FALSE(holds);
        }
        if (IsArea(ka) && kb != Kind::Line && farthest == 0.0 && clearance > kContactBand2D) {
            EXPECT_TRUE(holds);
        }

        if (IsArea(ka)) {
            // Its own reference point (centre or centroid) lies inside.
            const Vec2 o = a->GetGlobalPosition();
            EXPECT_TRUE(a->Contains(CPoint2D(o.x, o.y)));
        }

        // The closest-point result: as long as the distance, from a point of
        // a to a point of b; the reversed pair gives the reversed segment.
        const RtSharedPtr<CSegment2D> r = a->DistanceResult(*b);
        ASSERT_TRUE(r);
        EXPECT_NEAR(r->length, d, 1e-9) << "result length";
        const Vec2 rs = r->GetStart(), re = r->GetEnd();
        EXPECT_LE(PointToShape({rs.x, rs.y}, ra), 1e-9) << "start on a";
        EXPECT_LE(PointToShape({re.x, re.y}, rb), 1e-9) << "end on b";
        const RtSharedPtr<CSegment2D> back = b->DistanceResult(*a);
        ASSERT_TRUE(back);
        const bool sameContact = std::fabs(d) > 1e-9;    // a contact point need not be unique
        if (sameContact) {
            EXPECT_NEAR(back->GetStart().x, re.x, 1e-6);
            EXPECT_NEAR(back->GetStart().y, re.y, 1e-6);
            EXPECT_NEAR(back->GetEnd().x, rs.x, 1e-6);
            EXPECT_NEAR(back->GetEnd().y, rs.y, 1e-6);
        }

        // The intersection set: points on both outlines; for two curves in
        // general position as many as the sampled sign changes.
        const EntitySet2D set = a->Intersection(*b);
        for (const RtSharedPtr<CEntity2D>& piece : set) {
            ASSERT_TRUE(piece->IsType(0x2000));
            const Vec2 q = AsPosed(*piece).GetGlobalPosition();
            EXPECT_LE(PointToBoundary({q.x, q.y}, ra), 1e-9) << "set point on a";
            EXPECT_LE(PointToBoundary({q.x, q.y}, rb), 1e-9) << "set point on b";
        }
        const auto isCurve = [](Kind k) { return k == Kind::Line || k == Kind::Segment || k == Kind::Circle; };
        if (isCurve(ka) && isCurve(kb) && !(ka == Kind::Line && kb == Kind::Line)) {
            bool doubtful = false;
            const int crossings = SampledCrossings(ra, rb, kSampleStep2D / 4, kLineReach2D, doubtful);
            bool doubtfulToo = false;
            const int crossingsToo = SampledCrossings(rb, ra, kSampleStep2D / 4, kLineReach2D, doubtfulToo);
            if (!doubtful && !doubtfulToo && crossings == crossingsToo && !nearContact) {
                EXPECT_EQ(static_cast<int>(set.Count()), crossings) << "crossing count";
            }
        }

        // A common rigid motion: both hung below one moved parent.
        const RtSharedPtr<CPoseNode2D> parent = MakeNode2D(1, PoseOfAngle(ang(rng), pos(rng), pos(rng)));
        Link2D(parent, NodeOf(a));
        Link2D(parent, NodeOf(b));
        EXPECT_NEAR(a->Distance(*b), d, 1e-9 * 10);
        if (!nearContact) {
            EXPECT_EQ(a->Intersects(*b), meets);
        }
        const double moved = SampledDistance(Describe(*a), Describe(*b), kSampleStep2D, kLineReach2D);
        EXPECT_NEAR(moved, sampled, kSampleStep2D * 1.01);
        const RtSharedPtr<CSegment2D> rm = a->DistanceResult(*b);
        const Vec2 ms = ApplyPose2D(parent->localPose, rs);
        EXPECT_NEAR(rm->GetStart().x, ms.x, 1e-8);
        EXPECT_NEAR(rm->GetStart().y, ms.y, 1e-8);
    }
    // The random table covers both answers for most pairs (random lines
    // always cross, points rarely meet anything).
    if (ka != Kind::Point && kb != Kind::Point && !(ka == Kind::Line && kb == Kind::Line)) {
        EXPECT_GT(apart, 0);
    }
    (void)intersecting;
    (void)held;
}

INSTANTIATE_TEST_SUITE_P(AllOrderedPairs, RandomPairs2D, ::testing::Range(0, 49), [](const auto& info) {
    return std::string(KindName(kAllKinds[info.param / 7])) + "_" + KindName(kAllKinds[info.param % 7]);
});

}  // namespace
