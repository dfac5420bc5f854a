/*
 * Checks the segment that joins the closest points of two planar shapes, against ends worked out
 * by hand. The segment starts on the shape that is asked and ends on its partner, so swapping the
 * two shapes swaps the ends. Where many pairs of points are equally near, the expected values pin
 * down which one is reported.
 */
#include "geometry/2d/closest_points_2d.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "geometry/2d/shapes_2d_support.h"
#include "ortelia/ortelia.h"

namespace {

using namespace geo2dtest;

void ExpectResultEnds(const CSegment2D& s, Vec2 start, Vec2 end, double tol = 1e-12) {
    EXPECT_NEAR(s.GetStart().x, start.x, tol);
    EXPECT_NEAR(s.GetStart().y, start.y, tol);
    EXPECT_NEAR(s.GetEnd().x, end.x, tol);
    EXPECT_NEAR(s.GetEnd().y, end.y, tol);
}

TEST(ClosestPoints2D, TheCasesOfTheTable) {
    const CPoint2D p(2, 3);
    const CLine2D l(0, 0, 1, 0);
    ExpectResultEnds(*p.DistanceResult(l), {2, 3}, {2, 0});
    ExpectResultEnds(*l.DistanceResult(p), {2, 0}, {2, 3});

    // Concentric circles are equally near in every direction; the answer is taken along +x.
    CCircle2D inner(1), outer(3);
    ExpectResultEnds(inner.GlobalClosestPoints(outer), {1, 0}, {3, 0});

    CDisc2D small(1), large(2);
    large.SetLocalPosition(2, 0);
    ExpectResultEnds(small.GlobalClosestPoints(large), {1, 0}, {1, 0});    // the first disc's border

    // The segments are parallel and 1 apart over x from 1 to 3. The lower end of that shared
    // stretch, x = 1, is reported.
    const CSegment2D a(0, 1, 4, 1), b(1, 0, 3, 0);    // A covers B, 1 above
    ExpectResultEnds(a.GlobalClosestPoints(b), {1, 1}, {1, 0});
    const CSegment2D c(2, 1, 6, 1);    // A's left end over B
    ExpectResultEnds(c.GlobalClosestPoints(b), {2, 1}, {2, 0});
    const CSegment2D cross1(0, 0, 2, 2), cross2(0, 2, 2, 0);
    ExpectResultEnds(cross1.GlobalClosestPoints(cross2), {1, 1}, {1, 1});

    const CTriangle2D t(0, 0, 4, 0, 0, 4);
    const CSegment2D through(0.5, 0.5, 5, 0.5);    // midpoint inside, crossing an edge
    const CSegment2D r = through.GlobalClosestPoints(t);
    EXPECT_EQ(r.length, 0);
    // The midpoint (2.75, 0.5) is reported, not the crossing with the slanted edge at (3.5, 0.5).
    ExpectResultEnds(r, {2.75, 0.5}, {2.75, 0.5});

    const CCircle2D above(1);
    CCircle2D lifted(above);
    lifted.SetLocalPosition(5, 3);
    ExpectResultEnds(lifted.GlobalClosestPoints(l), {5, 2}, {5, 0});
    lifted.SetLocalPosition(5, 0.5);
    const CSegment2D hit = lifted.GlobalClosestPoints(l);
    // The centre is 0.5 above the line, so the circle cuts it at 5 ± sqrt(1 - 0.25); of the two,
    // the larger x is expected.
    ExpectResultEnds(hit, {5 + std::sqrt(0.75), 0}, {5 + std::sqrt(0.75), 0});
}

TEST(ClosestPoints2D, AZeroLengthSegmentIsItsMidpoint) {
    const CSegment2D dot(5, 4, 5, 4), b(0, 0, 2, 0);
    const CSegment2D r = dot.GlobalClosestPoints(b);
    // The point lies beyond b's end at (2, 0), so the offsets are 3 and 4 and the length is 5.
    ExpectResultEnds(r, {5, 4}, {2, 0});
    EXPECT_NEAR(r.length, 5, 1e-15);
    EXPECT_NEAR(dot.Distance(b), 5, 1e-15);
    ExpectResultEnds(CSegment2D(1, 3, 1, 3).GlobalClosestPoints(b), {1, 3}, {1, 0});
}

TEST(ClosestPoints2D, CompositeAndForeignPartners) {
    // An empty composite answer turns into the no-result segment.
    EXPECT_EQ(ReversedResultCopy2D({}).length, DBL_MAX);
    RtSharedPtr<CSegment2D> s = MakeSharedSegment2D({1, 2}, {3, 4});
    ExpectResultEnds(ReversedResultCopy2D(s), {3, 4}, {1, 2});
}

TEST(ClosestPoints2D, ResultsAllocateOnlyTheHandle) {
    const CRectangle2D a(2, 1), b(1, 3);
    CRectangle2D moved(b);
    moved.SetLocalPose(PoseOfAngle(0.4, 3, 1));
    // Taken after the shapes are built and posed, so that only the query's own allocations are
    // counted.
    const OrteliaMemStats before = OrteliaGetMemStats();
    const RtSharedPtr<CSegment2D> r = a.DistanceResult(moved);
    EXPECT_EQ(OrteliaGetMemStats().allocations - before.allocations, 1);
    EXPECT_GT(r->length, 0);
}

}  // namespace
