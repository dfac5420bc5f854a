// The entities' Intersects slot: the bounding-sphere reject, solids, planes,
// points and lines at their tolerances, pieces inside a box, and the
// cylinder's axis rule at its cap and side.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/3d/pair_intersects_3d.h"
#include "geometry/3d/shapes_3d_support.h"

namespace {

using namespace geo3dtest;

template <class Shape>
Shape PosedShape(Shape s, const Frame3x4& pose) {
    s.SetLocalPose(pose);
    return s;
}

TEST(PairIntersects3D, RejectAndSolids) {
    // Spheres at the sum of their radii meet (distance 0); 1e-6 further not.
    const CSphere3D a(1.0);
    const CSphere3D touching = PosedShape(CSphere3D(0.5), Frame3x4{kIdentityRotation, {1.5, 0, 0}});
    const CSphere3D apart = PosedShape(CSphere3D(0.5), Frame3x4{kIdentityRotation, {1.5 + 1e-6, 0, 0}});
    EXPECT_EQ(a.Distance(touching), 0.0);
    EXPECT_TRUE(a.Intersects(touching));
    EXPECT_NEAR(a.Distance(apart), 1e-6, 1e-12);
    EXPECT_FALSE(a.Intersects(apart));
    // Two unit-radius entities 2 + 1e-9 apart: the reject answers before any
    // pair test; 2 - 1e-9 apart it lets the pair test see the tips overlap.
    // Two triangles tip to tip show it.
    const auto equilateral = [](double x, double turn) {
        const double s = std::sqrt(3.0) / 2;
        return CTriangle3D(Vec3{x + turn, 0, 0}, Vec3{x - 0.5 * turn, s, 0}, Vec3{x - 0.5 * turn, -s, 0});
    };
    const CTriangle3D t0 = equilateral(0.0, 1.0);
    EXPECT_NEAR(t0.GetBoundingRadius(), 1.0, 1e-12);
    EXPECT_FALSE(t0.Intersects(equilateral(2 + 1e-9, -1.0)));
    EXPECT_TRUE(t0.Intersects(equilateral(2 - 1e-9, -1.0)));
    EXPECT_FALSE(t0.Contains(equilateral(2 + 1e-9, -1.0)));
    const CDisc3D d(1.0);
    EXPECT_FALSE(d.Intersects(PosedShape(CDisc3D(1.0), Frame3x4{AxisAngle({1, 0, 0}, 1.0), {2 + 1e-9, 0, 0}})));
    // Lines and planes are never rejected at finite poses.
    EXPECT_TRUE(CLine3D(Vec3{1e6, 0, 0}, Vec3{0, 0, 1}).Intersects(CPlane3D()));
    // Turned boxes: corner to corner apart, overlapping by a little.
    const CBox3D cube(1, 1, 1);
    const Frame3x4 turned{AxisAngle({0, 0, 1}, M_PI / 4), {0.5 + std::sqrt(0.5) + 1e-6, 0, 0}};
    EXPECT_FALSE(cube.Intersects(PosedShape(CBox3D(1, 1, 1), turned)));
    const Frame3x4 closer{AxisAngle({0, 0, 1}, M_PI / 4), {0.5 + std::sqrt(0.5) - 1e-6, 0, 0}};
    EXPECT_TRUE(cube.Intersects(PosedShape(CBox3D(1, 1, 1), closer)));
}

TEST(PairIntersects3D, PlanesPointsAndLines) {
    const CPlane3D ground;
    // A line parallel at height 2 misses; tilted it meets.
    EXPECT_FALSE(CLine3D(Vec3{0, 0, 2}, Vec3{1, 0, 0}).Intersects(ground));
    EXPECT_TRUE(CLine3D(Vec3{0, 0, 2}, Vec3{1, 0, 1e-9}).Intersects(ground));
    EXPECT_FALSE(CPlane3D(Vec3{0, 0, 3}, Vec3{0, 0, 1}).Intersects(ground));
    EXPECT_TRUE(CPlane3D(Vec3{0, 0, 3}, Vec3{0, 1e-5, 1}).Intersects(ground));
    // A disc of radius 1 tilted 30 degrees: centre 0.4 up reaches (0.5), 0.6 not.
    const CDisc3D low = PosedShape(CDisc3D(1.0), Frame3x4{AxisAngle({1, 0, 0}, M_PI / 6), {0, 0, 0.4}});
    const CDisc3D high = PosedShape(CDisc3D(1.0), Frame3x4{AxisAngle({1, 0, 0}, M_PI / 6), {0, 0, 0.6}});
    EXPECT_TRUE(low.Intersects(ground));
    EXPECT_FALSE(high.Intersects(ground));
    EXPECT_NEAR(high.Distance(ground), 0.1, 1e-12);
    Frame3x4 planeInDisc = high.GetLocalPose();
    InvertFrame(planeInDisc);
    EXPECT_NEAR(PlaneDiscDistance(high, planeInDisc), 0.1, 1e-12);
    // A box 0.5 above misses; one with a face in the plane crosses it.
    EXPECT_FALSE(PosedShape(CBox3D(1, 1, 1), Frame3x4{kIdentityRotation, {0, 0, 1}}).Intersects(ground));
    EXPECT_TRUE(PosedShape(CBox3D(1, 1, 1), Frame3x4{kIdentityRotation, {0, 0, 0.5}}).Intersects(ground));
    // Skew lines 1 apart; crossing at (5, 0, 0); parallel 2 apart.
    const CLine3D xAxis;
    EXPECT_FALSE(CLine3D(Vec3{0, 1, 0}, Vec3{0, 0, 1}).Intersects(xAxis));
    EXPECT_TRUE(CLine3D(Vec3{5, 0, 3}, Vec3{0, 0, 1}).Intersects(xAxis));
    EXPECT_FALSE(CLine3D(Vec3{0, 2, 0}, Vec3{1, 0, 0}).Intersects(xAxis));
    // A segment of length 2 meets (1 + 1e-13, 0, 0), not (1.001, 0, 0); a disc
    // meets a point 1e-13 above its centre, not 1e-11.
    const CSegment3D seg(Vec3{-1, 0, 0}, Vec3{1, 0, 0});
    EXPECT_TRUE(CPoint3D(Vec3{1 + 1e-13, 0, 0}).Intersects(seg));
    EXPECT_FALSE(seg.Intersects(CPoint3D(Vec3{1.001, 0, 0})));
    EXPECT_TRUE(CDisc3D(1.0).Intersects(CPoint3D(Vec3{0, 0, 1e-13})));
    EXPECT_FALSE(CPoint3D(Vec3{0, 0, 1e-11}).Intersects(CDisc3D(1.0)));
}

TEST(PairIntersects3D, PiecesInsideABoxAndTheCylinderRule) {
    const CBox3D box(4, 4, 4);
    // Wholly inside, touching no face: a rectangle, a disc, a circle and a
    // triangle all meet the box.
    EXPECT_TRUE(CRectangle3D(1, 1).Intersects(box));
    EXPECT_TRUE(CDisc3D(1).Intersects(box));
    EXPECT_TRUE(box.Intersects(CCircle3D(1)));
    const CTriangle3D tri(Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0.5});
    EXPECT_TRUE(tri.Intersects(box));
    EXPECT_TRUE(box.Intersects(tri));
    // Larger than the box and through it, its centre outside.
    EXPECT_TRUE(PosedShape(CRectangle3D(20, 20), Frame3x4{kIdentityRotation, {6, 6, 1}}).Intersects(box));
    // A segment parallel to a cylinder's axis beside its middle: r + 1e-12
    // meets, r + 2e-12 not.
    const CCylinder3D can(1.0, 4.0);
    const Frame3x4 upright{AxisAngle({0, 1, 0}, M_PI / 2), {0, 0, 0}};
    EXPECT_TRUE(PairIntersects(CSegment3D(Vec3{0, 0, 0}, Vec3{1, 0, 0}), can, Frame3x4{upright.R, {1 + 1e-12, 0, 0}}));
    EXPECT_FALSE(PairIntersects(CSegment3D(Vec3{0, 0, 0}, Vec3{1, 0, 0}), can, Frame3x4{upright.R, {1 + 2e-12, 0, 0}}));
    // A short segment over the top cap, parallel to it: within 1e-12 above
    // meets (0.9e-12: 2 + 1e-12 rounds to a little more), 2e-12 above not.
    EXPECT_TRUE(PairIntersects(CSegment3D(Vec3{0, 0, 0}, Vec3{0.5, 0, 0}), can, Frame3x4{kIdentityRotation, {0.2, 0, 2 + 0.9e-12}}));
    EXPECT_FALSE(PairIntersects(CSegment3D(Vec3{0, 0, 0}, Vec3{0.5, 0, 0}), can, Frame3x4{kIdentityRotation, {0.2, 0, 2 + 2e-12}}));
    // A disc whose rim passes r + 1e-12 from a sphere's centre meets it, r + 1e-9 not.
    const CSphere3D ball(1.0);
    EXPECT_TRUE(DiscIntersectsSphere3D(CDisc3D(1.0), ball, Frame3x4{kIdentityRotation, {2 + 1e-12, 0, 0}}));
    EXPECT_FALSE(DiscIntersectsSphere3D(CDisc3D(1.0), ball, Frame3x4{kIdentityRotation, {2 + 1e-9, 0, 0}}));
}

}  // namespace
