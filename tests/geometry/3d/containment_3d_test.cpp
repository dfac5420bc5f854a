// Point tests at the tolerance edges, the vertex tests, the containment of
// segments, circles and discs, the cylinder-sphere test and the reversal of
// a shared result.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/3d/containment_3d.h"
#include "geometry/3d/point_distance_3d.h"
#include "geometry/3d/shapes_3d_support.h"

namespace {

using namespace geo3dtest;

// With no rotation the translation alone is the position under test, so At(0.5, 0, 0) reads as a
// point, or a piece's centre, at x = 0.5 in the container's frame.
Frame3x4 At(double x, double y, double z) { return Frame3x4{kIdentityRotation, {x, y, z}}; }
Frame3x4 Posed(const RotationMatrix& r, Vec3 t) { return Frame3x4{r, t}; }

// Shape sizes are full sizes, so the unit box and the cylinder of height 1 end at 0.5. The offset
// 2e-12 lies just past the tolerance of 1e-12, while points exactly on a boundary count as in.
TEST(PointTests3D, BoundaryAndTolerance) {
    const CBox3D box(1, 1, 1);
    const CCylinder3D cyl(1, 1);
    const CSphere3D sphere(1);
    const double d = 2e-12;
    EXPECT_TRUE(PointInBox3D(box, At(0.5, 0.5, 0.5)));
    EXPECT_FALSE(PointInBox3D(box, At(0.5 + d, 0.5, 0.5)));
    EXPECT_FALSE(PointInBox3D(box, At(0.5, -0.5 - d, 0.5)));
    // c squared twice is 1, so (c, c) lies on the side and z = 0.5 puts the point on the rim,
    // where both limits are met at once. Scaling both coordinates by 1 + d then moves it out
    // radially by 2e-12.
    const double c = std::sqrt(0.5);
    EXPECT_TRUE(PointInCylinder3D(cyl, At(c, c, 0.5)));
    EXPECT_FALSE(PointInCylinder3D(cyl, At(c * (1 + d), c * (1 + d), 0.5)));
    EXPECT_FALSE(PointInCylinder3D(cyl, At(0, 0, 0.5 + d)));
    EXPECT_TRUE(PointInSphere3D(sphere, At(0, 1, 0)));
    EXPECT_FALSE(PointInSphere3D(sphere, At(0, 1 + d, 0)));
    // Squares are compared: 4e-13 out passes, 1e-12 out does not.
    EXPECT_TRUE(PointInSphere3D(sphere, At(1 + 4e-13, 0, 0)));
    // The squared excess is about twice the distance: 4e-13 out gives 8e-13, 1e-12 out gives
    // 2e-12, and the limit lies between them.
    EXPECT_FALSE(PointInSphere3D(sphere, At(1 + 1e-12, 0, 0)));

    // Off-plane heights: 1e-12 in, 2e-12 out, whatever the size.
    const CDisc3D disc(1000);
    // With sizes of 1000, a tolerance that grew with the shape would let 2e-12 through and fail
    // the second loop.
    const CRectangle3D rect(1000, 1000);
    const CSegment3D seg(Vec3{-500, 0, 0}, Vec3{500, 0, 0});
    const CTriangle3D tri(Vec3{-500, -500, 0}, Vec3{500, -500, 0}, Vec3{0, 500, 0});
    for (double z : {1e-12, -1e-12}) {
        EXPECT_TRUE(PointInDisc3D(disc, At(0.3, 0.2, z)));
        EXPECT_TRUE(PointInRectangle3D(rect, At(0.3, 0.2, z)));
        EXPECT_TRUE(PointOnSegment3D(seg, At(0.3, 0, z)));
        EXPECT_TRUE(PointInTriangle3D(tri, At(0.3, 0.2, z)));
    }
    for (double z : {2e-12, -2e-12}) {
        EXPECT_FALSE(PointInDisc3D(disc, At(0.3, 0.2, z)));
        EXPECT_FALSE(PointInRectangle3D(rect, At(0.3, 0.2, z)));
        EXPECT_FALSE(PointOnSegment3D(seg, At(0.3, 0, z)));
        EXPECT_FALSE(PointInTriangle3D(tri, At(0.3, 0.2, z)));
    }
    // Off the line within the plane counts the same as off it in height, and the end at x = 500
    // belongs to the segment.
    EXPECT_FALSE(PointOnSegment3D(seg, At(0.3, 2e-12, 0)));
    EXPECT_TRUE(PointOnSegment3D(seg, At(500, 0, 0)));

    // A triangle's edges and vertices are in; a collinear one holds nothing.
    const CTriangle3D small(Vec3{0, 0, 0}, Vec3{2, 0, 0}, Vec3{0, 2, 0});
    Vec3 v[3];
    small.GetGlobalVertices(v);
    for (const Vec3& q : v) {
        // The point test takes coordinates in the triangle's own frame, whose origin is the
        // centroid, so the global vertices must be mapped back first. Passing them unmapped would
        // test other points.
        const Vec3 l = MapInverse(small.GetGlobalPose(), q);
        EXPECT_TRUE(PointInTriangle3D(small, At(l.x, l.y, l.z)));
    }
    const CTriangle3D flat(Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{2, 0, 0});
    for (const Vec3& q : flat.vertices) EXPECT_FALSE(PointInTriangle3D(flat, At(q.x, q.y, q.z)));
    // Comparisons with NaN are false, so a box test phrased as "reject if beyond a face" would let
    // this point in.
    const double nan = NAN;
    EXPECT_FALSE(PointInBox3D(box, At(nan, 0, 0)));
}

TEST(PointTests3D, ContainerDispatch) {
    const CPoint3D point;
    const CLine3D line;
    const CPlane3D plane;
    // The circle is the curve alone: a point at 1.9 is within its radius of 2 but not on it, and
    // is refused.
    const CCircle3D circle(2);
    EXPECT_TRUE(PointIsContainedIn3D(point, At(1e-13, 0, 0)));
    EXPECT_FALSE(PointIsContainedIn3D(point, At(1e-11, 0, 0)));
    EXPECT_TRUE(PointIsContainedIn3D(line, At(1e6, 1e-13, 0)));
    EXPECT_FALSE(PointIsContainedIn3D(line, At(1, 0, 1e-11)));
    EXPECT_TRUE(PointIsContainedIn3D(plane, At(5, -7, 1e-12)));
    EXPECT_TRUE(PointIsContainedIn3D(circle, At(0, 2, 0)));
    EXPECT_FALSE(PointIsContainedIn3D(circle, At(0, 1.9, 0)));
    // The bounding-sphere reject answers before the type test.
    EXPECT_FALSE(PointIsContainedIn3D(CSphere3D(1), At(3, 0, 0)));
    CPointList3D list;    // a type without a point test
    EXPECT_TRUE(PointIsContainedIn3D(list, At(0, 0, 0)));
}

TEST(VertexTests3D, TrianglesAndRectanglesByTheirCorners) {
    std::mt19937_64 rng(3801);
    const CBox3D box(2, 3, 4);
    // A rectangle anywhere inside the box, at any orientation.
    for (int i = 0; i < 50; ++i) {
        // The rectangle's half diagonal is 0.5 (from 0.4 and 0.3), which with a centre offset of
        // 0.4 along an axis reaches 0.9, short of the box's smallest half size of 1.
        const Frame3x4 f = RandomFrame(rng, 0.4);
        CRectangle3D rect(0.8, 0.6);
        EXPECT_TRUE(rect.CornersInside(box, f));
    }
    // One corner 2e-12 beyond a face.
    const CRectangle3D unit(1, 1);
    EXPECT_TRUE(unit.CornersInside(box, At(0.5, 0, 0)));
    EXPECT_FALSE(unit.CornersInside(box, At(0.5 + 2e-12, 0, 0)));

    // Corners on a disc's rim in its plane; one corner lifted 2e-12 fails.
    const CDisc3D disc(std::sqrt(0.5));
    EXPECT_TRUE(unit.CornersInside(disc, At(0, 0, 0)));
    // The corners lie 0.5 from the x axis, and 0.5 times 4e-12 is 2e-12, past the off-plane
    // tolerance of 1e-12.
    const double tilt = 4e-12;    // lifts the +y corners by 2e-12
    EXPECT_FALSE(unit.CornersInside(disc, Posed(AxisAngle({1, 0, 0}, tilt), {0, 0, 0})));

    // The farthest vertex is 0.5 from the centroid, so a sphere of radius 1 there holds the
    // triangle and one of 0.3 does not.
    const CTriangle3D tri(Vec3{0, 0, 0}, Vec3{0.5, 0, 0}, Vec3{0, 0.5, 0.5});
    EXPECT_TRUE(tri.VerticesInside(CSphere3D(1.0), At(0, 0, 0)));
    EXPECT_FALSE(tri.VerticesInside(CSphere3D(0.3), At(0, 0, 0)));
    EXPECT_TRUE(tri.VerticesInside(CCylinder3D(1, 2), At(0.1, 0.1, 0)));
}

TEST(SegmentContainment3D, EndsAgainstEachContainer) {
    const CSegment3D unit(Vec3{-0.5, 0, 0}, Vec3{0.5, 0, 0});
    const CSegment3D longer(Vec3{-0.5 - 5e-10, 0, 0}, Vec3{0.5 + 5e-10, 0, 0});
    const Frame3x4 I = kIdentityFrame;
    EXPECT_TRUE(SegmentInsideSegment(unit, unit, I));
    EXPECT_FALSE(SegmentInsideSegment(longer, unit, I));
    // Being shorter is not enough: a turn of 1e-3 takes the ends 5e-4 off the container's line.
    EXPECT_FALSE(SegmentInsideSegment(unit, longer, Posed(AxisAngle({0, 0, 1}, 1e-3), {0, 0, 0})));

    const Frame3x4 diagonal = Posed(AxisAngle({0, 0, 1}, M_PI / 4), {0, 0, 0});
    EXPECT_TRUE(SegmentInsideDisc(unit, CDisc3D(0.5), diagonal));
    EXPECT_FALSE(SegmentInsideDisc(unit, CDisc3D(0.49), diagonal));
    // The radius of 2 leaves ample room, so the refusal comes from the tilt, which lifts the ends
    // about 0.05 off the plane.
    EXPECT_FALSE(SegmentInsideDisc(unit, CDisc3D(2), Posed(AxisAngle({0, 1, 0}, 0.1), {0, 0, 0})));
    // A rectangle of zero height still holds a segment lying along it.
    EXPECT_TRUE(SegmentInsideRectangle(unit, CRectangle3D(1, 0), I));
    EXPECT_FALSE(SegmentInsideRectangle(unit, CRectangle3D(1, 1), At(0.1, 0, 0)));
    const CTriangle3D tri(Vec3{-1, -1, 0}, Vec3{1, -1, 0}, Vec3{0, 1, 0});
    // The triangle's frame: origin at the centroid, x along the first edge.
    EXPECT_TRUE(SegmentInsideTriangle(unit, tri, At(0, 0, 0)));
    // In the triangle's frame the apex is at y = 4/3 and the base at y = -2/3, so the half width
    // at height y is (4/3 - y) / 2. That is 0.67 at y = 0, enough for the half length of 0.5, but
    // 0.37 at y = 0.6.
    EXPECT_FALSE(SegmentInsideTriangle(unit, tri, At(0, 0.6, 0)));

    // The quarter turn about y stands the segment along z, so the box's height decides: half of 1
    // just reaches the ends, half of 0.99 stops 0.005 short.
    const Frame3x4 upright = Posed(AxisAngle({0, 1, 0}, M_PI / 2), {0, 0, 0});
    EXPECT_TRUE(SegmentInsideBox(unit, CBox3D(0.1, 0.1, 1), upright));
    EXPECT_FALSE(SegmentInsideBox(unit, CBox3D(0.1, 0.1, 0.99), upright));
    EXPECT_TRUE(SegmentInsideCylinder(unit, CCylinder3D(0.5, 0.1), I));
    EXPECT_FALSE(SegmentInsideCylinder(unit, CCylinder3D(0.5, 0.1), At(0, 0, 0.06)));
    EXPECT_TRUE(SegmentInsideSphere(unit, CSphere3D(0.5), I));
    EXPECT_FALSE(SegmentInsideSphere(unit, CSphere3D(0.5), At(0, 0, 1e-3)));
}

TEST(CircleContainment3D, CirclesAndDiscs) {
    const Frame3x4 I = kIdentityFrame;
    // A half turn about x reverses the normal but leaves the same set of points, so containment
    // must not depend on which way a circle or disc faces.
    const Frame3x4 flipped = Posed(AxisAngle({1, 0, 0}, M_PI), {0, 0, 0});
    EXPECT_TRUE(CircleInsideCircle(CCircle3D(1), CCircle3D(1), flipped));
    EXPECT_FALSE(CircleInsideCircle(CCircle3D(1), CCircle3D(1), At(1e-11, 0, 0)));
    EXPECT_TRUE(DiscInsideDisc(1.0, CDisc3D(2), flipped));
    EXPECT_FALSE(DiscInsideDisc(1.0, CDisc3D(2), Posed(AxisAngle({1, 0, 0}, 1e-5), {0, 0, 0})));
    EXPECT_TRUE(DiscInsideDisc(1.0, CDisc3D(2), At(1, 0, 0)));
    EXPECT_FALSE(DiscInsideDisc(1.0, CDisc3D(2), At(1.001, 0, 0)));

    EXPECT_TRUE(CircleInsideRectangle(CCircle3D(1), CRectangle3D(2, 3), At(0, 0.5, 0)));
    EXPECT_FALSE(CircleInsideRectangle(CCircle3D(1), CRectangle3D(2, 3), At(0.01, 0, 0)));
    EXPECT_TRUE(DiscInsideRectangle(CDisc3D(1), CRectangle3D(2, 2), I));

    // A tilted circle: its extent along each box axis is r sqrt(1 - n_i^2).
    const Frame3x4 tilted = Posed(AxisAngle({1, 0, 0}, M_PI / 3), {0, 0, 0});
    const double ey = std::cos(M_PI / 3), ez = std::sin(M_PI / 3);
    EXPECT_TRUE(CircleInsideBox(CCircle3D(1), CBox3D(2, 2 * ey, 2 * ez), tilted));
    // Taking 1e-6 off the full y size leaves each side 5e-7 short of the rim. The disc passes in
    // the exact box as the circle does, since a convex box holding the rim holds the interior.
    EXPECT_FALSE(CircleInsideBox(CCircle3D(1), CBox3D(2, 2 * ey - 1e-6, 2 * ez), tilted));
    EXPECT_TRUE(DiscInsideBox(CDisc3D(1), CBox3D(2, 2 * ey, 2 * ez), tilted));

    const CTriangle3D tri(Vec3{-3, -std::sqrt(3.0), 0}, Vec3{3, -std::sqrt(3.0), 0}, Vec3{0, 2 * std::sqrt(3.0), 0});
    // The inscribed circle has radius sqrt(3) about the centroid.
    EXPECT_TRUE(CircleInsideTriangle(CCircle3D(std::sqrt(3.0)), tri, I));
    EXPECT_FALSE(CircleInsideTriangle(CCircle3D(std::sqrt(3.0) + 1e-9), tri, I));
    EXPECT_TRUE(DiscInsideTriangle(CDisc3D(1), tri, flipped));
    // Even a circle of zero radius at the centroid is refused, because a triangle without area has
    // no inside.
    const CTriangle3D collinear(Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{3, 0, 0});
    EXPECT_FALSE(CircleInsideTriangle(CCircle3D(0), collinear, I));

    // The round solids by the rim's exact extremes.
    EXPECT_TRUE(DiscInsideRoundSolid(0.6, CSphere3D(1), At(0, 0, 0.8)));
    EXPECT_FALSE(DiscInsideRoundSolid(0.6, CSphere3D(1), At(0, 0, 0.81)));
    // The centre is 0.509 from the sphere's, so the rim reaches 1.009 along the diagonal. The rim
    // points along x and y are only about 0.93 out, so sampling those would wrongly accept the
    // disc.
    EXPECT_FALSE(DiscInsideRoundSolid(0.5, CSphere3D(1), At(0.36, 0.36, 0)));
    EXPECT_TRUE(DiscInsideRoundSolid(1.0, CCylinder3D(1, 2), At(0, 0, 1)));
    EXPECT_FALSE(DiscInsideRoundSolid(1.0, CCylinder3D(1, 2), At(0, 0, 1.01)));
    EXPECT_FALSE(DiscInsideRoundSolid(0.5, CCylinder3D(1, 2), Posed(AxisAngle({1, 0, 0}, M_PI / 2), {0, 0, 0.6})));
    // The disc would fit in this box easily; false here means the box is not one of the round
    // solids the function handles.
    EXPECT_FALSE(DiscInsideRoundSolid(0.1, CBox3D(1, 1, 1), I));
}

TEST(CylinderSphere3D, MeetsWhereTheCentreIsWithinTheRadius) {
    const CCylinder3D cyl(1, 2);
    const CSphere3D sphere(1);
    // The cylinder's pose in the sphere's frame; the sphere sits beside the
    // top rim at distance sqrt(2) from it.
    EXPECT_TRUE(CylinderIntersectsSphere(cyl, sphere, At(0, 0, -1.5)));
    // The nearest rim point is at (-0.707, 0, -0.707), distance 1 from the sphere's centre, so
    // touching counts as meeting. In the next case it is at (-1, 0, -1), distance sqrt(2), and
    // they are apart.
    EXPECT_TRUE(CylinderIntersectsSphere(cyl, sphere, At(-1 - 1 / std::sqrt(2.0), 0, -1 - 1 / std::sqrt(2.0))));
    EXPECT_FALSE(CylinderIntersectsSphere(cyl, sphere, At(-2, 0, -2)));
    EXPECT_NEAR(PointCylinderDistance3D(cyl, At(2, 0, 2)), std::sqrt(2.0), 1e-15);
    // Inside the solid the distance is exactly zero, hence the equality check instead of a
    // tolerance.
    EXPECT_EQ(PointCylinderDistance3D(cyl, At(0.5, 0.5, 0.5)), 0.0);
}

TEST(ResultValue3D, ReversesTheSharedSegment) {
    const RtSharedPtr<CSegment3D> shared = MakeSharedSegment3D(1, 2, 3, 4, 6, 3);
    CSegment3D out;
    SegmentValueFromResult(out, shared);
    EXPECT_NEAR(Len3(out.GetStart() - Vec3{4, 6, 3}), 0.0, 1e-12);
    EXPECT_NEAR(Len3(out.GetEnd() - Vec3{1, 2, 3}), 0.0, 1e-12);
    EXPECT_NEAR(out.length, 5.0, 1e-15);
    // The shared segment itself now starts at (4, 6, 3): the call turns it in place besides
    // filling the value, so other holders of the pointer see the reversed ends.
    EXPECT_NEAR(Len3(shared->GetStart() - Vec3{4, 6, 3}), 0.0, 1e-12);
    // A null result overwrites the earlier value with an infinite length, which stands for no
    // segment.
    SegmentValueFromResult(out, RtSharedPtr<CSegment3D>());
    EXPECT_EQ(out.length, INFINITY);
}

}  // namespace
