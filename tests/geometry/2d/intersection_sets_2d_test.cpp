/*
 * Checks which points, and in which order, the intersection routines return for segments, lines,
 * circles and filled shapes. Two layers are compared: the Intersection method, which returns
 * isolated points and drops shared stretches, and the free construction functions, which return
 * the shared segment, line or circle itself. Areas take part through their outlines, so a point
 * strictly inside one yields nothing.
 */
#include "geometry/2d/intersection_sets_2d.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geometry/2d/shapes_2d_support.h"
#include "ortelia/ortelia.h"

namespace {

using namespace geo2dtest;

Vec2 SetPointAt(const EntitySet2D& set, uint64_t i) { return AsPosed(*set[i]).GetGlobalPosition(); }

TEST(IntersectionSets2D, SegmentsAndLines) {
    const CSegment2D a(0, 0, 2, 0);
    EntitySet2D set = a.Intersection(CSegment2D(1, -1, 1, 1));
    ASSERT_EQ(set.Count(), 1u);
    EXPECT_NEAR(SetPointAt(set, 0).x, 1, 1e-15);
    EXPECT_NEAR(SetPointAt(set, 0).y, 0, 1e-15);
    EXPECT_EQ(a.Intersection(CSegment2D(1, 0, 3, 0)).Count(), 0u);    // the overlap is dropped
    // ... but the construction finds it, in the second segment's direction.
    const RtSharedPtr<CEntity2D> overlap = IntersectSegments2D(CSegment2D(0, 0, 2, 0), CSegment2D(3, 0, 1, 0));
    // The type is asserted first because the casts below rely on the entity being a segment.
    ASSERT_TRUE(overlap && overlap->IsType(0x2101));
    EXPECT_NEAR(static_cast<const CSegment2D&>(*overlap).GetStart().x, 2, 1e-15);
    EXPECT_NEAR(static_cast<const CSegment2D&>(*overlap).GetEnd().x, 1, 1e-15);

    const CLine2D l(0, 0, 1, 0);
    EXPECT_EQ(l.Intersection(CLine2D(5, 0, -1, 0)).Count(), 0u);
    EXPECT_EQ(l.Intersection(CLine2D(0, 1, 1, 0)).Count(), 0u);
    EXPECT_EQ(l.Intersection(CLine2D(0, 1, 1, 1)).Count(), 1u);
    // Coinciding lines come back from the construction as a line, although the method above
    // reports an empty set for the same pair.
    EXPECT_TRUE(IntersectLines2D(l, CLine2D(5, 0, -1, 0))->IsType(0x2100));
}

TEST(IntersectionSets2D, Circles) {
    const CCircle2D unit(1);
    const CLine2D tangent(0, 1, 1, 0), through(-5, 0, 1, 0);
    // A tangent line gives one point, not the same point twice.
    EXPECT_EQ(IntersectLineCircle2D(tangent, unit).Count(), 1u);
    const EntitySet2D two = IntersectLineCircle2D(through, unit);
    ASSERT_EQ(two.Count(), 2u);
    EXPECT_NEAR(SetPointAt(two, 0).x, 1, 1e-15);    // farther along the line's direction first
    EXPECT_NEAR(SetPointAt(two, 1).x, -1, 1e-15);

    CCircle2D shifted(1);
    shifted.SetLocalPosition(1, 0);
    const EntitySet2D cross = IntersectCircles2D(unit, shifted);
    ASSERT_EQ(cross.Count(), 2u);
    EXPECT_NEAR(SetPointAt(cross, 0).x, 0.5, 1e-15);
    // The sign of the first point's y is left open; the two points only have to mirror each other.
    EXPECT_NEAR(std::fabs(SetPointAt(cross, 0).y), std::sqrt(0.75), 1e-15);
    EXPECT_NEAR(SetPointAt(cross, 0).y, -SetPointAt(cross, 1).y, 1e-15);

    const EntitySet2D same = IntersectCircles2D(unit, CCircle2D(1));
    ASSERT_EQ(same.Count(), 1u);
    EXPECT_TRUE(same[0]->IsType(0x2103));
    EXPECT_EQ(unit.Intersection(CCircle2D(1)).Count(), 0u);
    EXPECT_EQ(IntersectCircles2D(unit, CCircle2D(2)).Count(), 0u);

    // The value form: the same points in the same order, nothing allocated.
    Vec2 out[2];
    bool identical = true;
    // The count is taken after the shapes and the reference set exist, so what is measured is the
    // value form alone.
    const OrteliaMemStats before = OrteliaGetMemStats();
    const int n = IntersectCircles2D(unit, shifted, out, identical);
    EXPECT_EQ(OrteliaGetMemStats().allocations, before.allocations);
    ASSERT_EQ(n, 2);
    EXPECT_FALSE(identical);
    EXPECT_EQ(out[0].x, SetPointAt(cross, 0).x);
    EXPECT_EQ(out[1].y, SetPointAt(cross, 1).y);
    // Equal circles return 0 points just as circles that miss do. The flag is what tells the two
    // apart, so a caller has to read it along with the count.
    EXPECT_EQ(IntersectCircles2D(unit, CCircle2D(1), out, identical), 0);
    EXPECT_TRUE(identical);

    const CSegment2D dot(1, 0, 1, 0);
    // A segment of length 0 acts as a point: (1, 0) lies on the unit circle and counts once, (2,
    // 0) does not.
    EXPECT_EQ(IntersectSegmentCircle2D(dot, unit).Count(), 1u);
    EXPECT_EQ(IntersectSegmentCircle2D(CSegment2D(2, 0, 2, 0), unit).Count(), 0u);
}

TEST(IntersectionSets2D, AreasGiveTheirOutlineCrossings) {
    const CRectangle2D box(2, 2);
    const EntitySet2D diagonal = CSegment2D(-2, -2, 2, 2).Intersection(box);
    ASSERT_EQ(diagonal.Count(), 4u);    // each corner once per edge through it
    // The order fits a walk along the bottom, right, top and left edges: the diagonal meets the
    // bottom and left edges at (-1, -1) and the other two at (1, 1). Duplicates are kept.
    const Vec2 expected[4] = {{-1, -1}, {1, 1}, {1, 1}, {-1, -1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(SetPointAt(diagonal, i).x, expected[i].x, 1e-15) << i;
        EXPECT_NEAR(SetPointAt(diagonal, i).y, expected[i].y, 1e-15) << i;
    }
    EXPECT_EQ(CPoint2D(0.2, 0.3).Intersection(box).Count(), 0u);
    EXPECT_EQ(CPoint2D(1, 0.3).Intersection(box).Count(), 1u);
    EXPECT_EQ(CPoint2D(0.2, 0.3).Intersection(CDisc2D(1)).Count(), 0u);
    // 0.6 and 0.8 give a distance of exactly 1 from the centre, so the point is on the outline.
    EXPECT_EQ(CPoint2D(0.6, 0.8).Intersection(CDisc2D(1)).Count(), 1u);
    const EntitySet2D across = CSegment2D(-3, 0.5, 3, 0.5).Intersection(box);
    ASSERT_EQ(across.Count(), 2u);    // right edge before the left one
    EXPECT_NEAR(SetPointAt(across, 0).x, 1, 1e-15);
    CRectangle2D turned(2, 2);
    turned.SetLocalPose(PoseOfAngle(M_PI / 4, 0, 0));
    // The turned square's corners reach sqrt(2) from the centre while the sides of the other lie
    // at 1. Each of the four corners pokes through a side and cuts it twice, giving 8.
    EXPECT_EQ(box.Intersection(turned).Count(), 8u);
    // Coinciding outlines share a whole circle and no isolated point, so the set is empty.
    EXPECT_EQ(CDisc2D(1).Intersection(CDisc2D(1)).Count(), 0u);
}

}  // namespace
