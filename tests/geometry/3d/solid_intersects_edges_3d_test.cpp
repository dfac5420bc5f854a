// Intersections against boxes, cylinders and spheres at the edges the
// tolerances draw: flat pieces inside a box touching no face, a segment
// beside a cylinder's side or over its cap at 1e-12 and 2e-12, and a disc
// whose rim passes just outside a sphere.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/3d/primitives_3d.h"
#include "geometry/3d/shapes_3d_support.h"

namespace {
namespace solid_intersects_edges_3d_test {

using namespace geo3dtest;

Frame3x4 At(const RotationMatrix& R, double x, double y, double z) { return Frame3x4{R, {x, y, z}}; }

TEST(SolidIntersectsEdges3D, FlatPiecesInAndThroughABox) {
    CBox3D box(2, 2, 2);
    box.SetLocalPose(At(kIdentityRotation, 0, 0, 0));
    CRectangle3D inside(0.5, 0.5);
    inside.SetLocalPose(At(AxisAngle({1, 1, 0}, 0.3), 0.1, -0.2, 0.3));
    EXPECT_TRUE(inside.Intersects(box));
    EXPECT_TRUE(box.Intersects(inside));
    CDisc3D disc(0.3);
    disc.SetLocalPose(At(AxisAngle({0, 1, 0}, 0.7), -0.2, 0.1, 0));
    EXPECT_TRUE(disc.Intersects(box));
    CCircle3D circle(0.4);
    circle.SetLocalPose(At(kIdentityRotation, 0.1, 0, 0.2));
    EXPECT_TRUE(circle.Intersects(box));
    // Larger than the box, centre outside, passing through it.
    CRectangle3D through(10, 0.5);
    through.SetLocalPose(At(kIdentityRotation, 3, 0, 0));
    EXPECT_TRUE(through.Intersects(box));
    EXPECT_TRUE(box.Intersects(through));
}

TEST(SolidIntersectsEdges3D, SegmentsBesideACylinderAndOverItsCap) {
    CCylinder3D can(1, 2);
    can.SetLocalPose(At(kIdentityRotation, 0, 0, 0));
    for (const auto& [gap, meets] : {std::pair{1e-12, true}, std::pair{2e-12, false}}) {
        // Parallel to the axis, shorter than it, beside its middle.
        CSegment3D side(Vec3{1 + gap, 0, -0.5}, Vec3{1 + gap, 0, 0.5});
        EXPECT_EQ(side.Intersects(can), meets) << gap;
        EXPECT_EQ(can.Intersects(side), meets) << gap;
        // Short, parallel to the cap, over it (1 + 1e-12 lies a little more
        // than 1e-12 above 1 in doubles: 9e-13 stands for it).
        const double above = gap < 1.5e-12 ? 9e-13 : gap;
        CSegment3D over(Vec3{-0.2, 0.1, 1 + above}, Vec3{0.2, 0.1, 1 + above});
        EXPECT_EQ(over.Intersects(can), meets) << gap;
        EXPECT_EQ(can.Intersects(over), meets) << gap;
    }
}

TEST(SolidIntersectsEdges3D, ADiscRimJustOutsideASphere) {
    CSphere3D ball(1);
    ball.SetLocalPose(At(kIdentityRotation, 0, 0, 0));
    for (const auto& [gap, meets] : {std::pair{1e-12, true}, std::pair{1e-9, false}}) {
        // A disc of radius 0.5 in the plane z = 0 centred at (1.5 + gap, 0, 0):
        // its rim passes 1 + gap from the sphere's centre.
        CDisc3D disc(0.5);
        disc.SetLocalPose(At(kIdentityRotation, 1.5 + gap, 0, 0));
        EXPECT_EQ(disc.Intersects(ball), meets) << gap;
        EXPECT_EQ(ball.Intersects(disc), meets) << gap;
    }
}

}  // namespace solid_intersects_edges_3d_test
}  // namespace
