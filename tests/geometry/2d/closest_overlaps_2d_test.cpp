// Closest points of overlapping planar areas: which disc's border point an
// overlap of two discs reports (by their radii), and the centroid a
// triangle holding another's centroid reports. Truth: the border points on
// the line of centres, and the centroid, by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/2d/closest_points_2d.h"
#include "geometry/2d/shapes_2d_support.h"

namespace {
namespace closest_overlaps_2d_test {

using namespace geo2dtest;

void ExpectAt(const CSegment2D& s, Vec2 at) {
    EXPECT_NEAR(s.length, 0.0, 1e-12);
    EXPECT_NEAR(s.GetStart().x, at.x, 1e-12);
    EXPECT_NEAR(s.GetStart().y, at.y, 1e-12);
    EXPECT_NEAR(s.GetEnd().x, at.x, 1e-12);
    EXPECT_NEAR(s.GetEnd().y, at.y, 1e-12);
}

TEST(ClosestOverlaps2D, OverlappingDiscsReportTheBorderPointByRadius) {
    // The second larger: the first's border towards the second's centre.
    CDisc2D a(1), b(2);
    b.SetLocalPosition(0, 2.5);
    ExpectAt(a.GlobalClosestPoints(b), {0, 1});
    // The second smaller: its border towards the first's centre.
    CDisc2D big(2), small(1);
    small.SetLocalPosition(2.5, 0);
    ExpectAt(big.GlobalClosestPoints(small), {1.5, 0});
    // Equal radii: the second's point.
    CDisc2D p(1), q(1);
    q.SetLocalPosition(1.5, 0);
    ExpectAt(p.GlobalClosestPoints(q), {0.5, 0});
}

TEST(ClosestOverlaps2D, ATriangleHoldingTheOthersCentroidReportsIt) {
    const CTriangle2D outer(0, 0, 6, 0, 0, 6), inner(1, 1, 2, 1, 1, 2);
    ExpectAt(outer.GlobalClosestPoints(inner), {4.0 / 3.0, 4.0 / 3.0});
}

}  // namespace closest_overlaps_2d_test
}  // namespace
