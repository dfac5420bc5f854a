// Flat pieces meeting each other: the tolerance cases by hand, and a seeded
// table against the closest-point distance (itself checked against sampled
// truth), cases near contact left out.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geometry/3d/planar_intersections_3d.h"
#include "geometry/3d/shapes_3d_support.h"

namespace {

using namespace geo3dtest;

TEST(PlanarIntersections3D, RectanglesAndDiscsByHand) {
    const CRectangle3D page(2, 1);
    // An open book: the pages share the line x = 0.5 of B's plane.
    const Frame3x4 book{AxisAngle({0, 1, 0}, M_PI / 2), {0.5, 0, 0.5}};
    EXPECT_TRUE(RectangleIntersectsRectangle3D(page, page, book));
    // Slid along that line until its chord misses B.
    const Frame3x4 slid{AxisAngle({0, 1, 0}, M_PI / 2), {0.5, 1.5, 0.5}};
    EXPECT_FALSE(RectangleIntersectsRectangle3D(page, page, slid));
    // Coplanar overlapping; 2e-12 apart (parallel) not; 1e-12 apart coplanar;
    // turned over in the same plane, the same answer.
    EXPECT_TRUE(RectangleIntersectsRectangle3D(page, page, Frame3x4{AxisAngle({0, 0, 1}, 0.4), {1.5, 0.2, 0}}));
    EXPECT_FALSE(RectangleIntersectsRectangle3D(page, page, Frame3x4{AxisAngle({0, 0, 1}, 0.4), {1.5, 0.2, 2e-12}}));
    EXPECT_TRUE(RectangleIntersectsRectangle3D(page, page, Frame3x4{AxisAngle({0, 0, 1}, 0.4), {1.5, 0.2, 1e-12}}));
    EXPECT_TRUE(RectangleIntersectsRectangle3D(page, page, Frame3x4{AxisAngle({1, 0, 0}, M_PI), {1.9, 0.2, 0}}));
    // Coplanar discs at rA + rB + 1e-12 meet, at + 1e-9 not.
    const CDisc3D one(1.0);
    EXPECT_TRUE(DiscIntersectsDisc3D(one, one, Frame3x4{kIdentityRotation, {2 + 1e-12, 0, 0}}));
    EXPECT_FALSE(DiscIntersectsDisc3D(one, one, Frame3x4{kIdentityRotation, {2 + 1e-9, 0, 0}}));
    // A disc piercing a circle's plane inside the circle misses the curve; one
    // whose chord crosses the curve meets it.
    const CCircle3D ring(2.0);
    EXPECT_FALSE(DiscIntersectsCircle3D(one, ring, Frame3x4{AxisAngle({1, 0, 0}, M_PI / 2), {0, 0, 0}}));
    EXPECT_TRUE(DiscIntersectsCircle3D(one, ring, Frame3x4{AxisAngle({1, 0, 0}, M_PI / 2), {1.5, 0, 0}}));
    // A circle tangent to a rectangle's plane inside it.
    const CRectangle3D wide(6, 6);
    EXPECT_TRUE(CircleIntersectsRectangle3D(CCircle3D(1.0), wide, Frame3x4{AxisAngle({1, 0, 0}, M_PI / 2), {0, 0, 1}}));
    EXPECT_FALSE(CircleIntersectsRectangle3D(CCircle3D(1.0), wide, Frame3x4{AxisAngle({1, 0, 0}, M_PI / 2), {0, 0, 1 + 1e-9}}));
}

TEST(PlanarIntersections3D, TrianglesByHand) {
    // One vertex 1e-13 above the plane, the others above: it meets the plane.
    const CTriangle3D tri(Vec3{0, 0, 1e-13}, Vec3{1, 0, 1}, Vec3{0, 1, 2});
    EXPECT_TRUE(TriangleIntersectsPlane3D(tri, tri.GetLocalPose()));
    const CTriangle3D high(Vec3{0, 0, 1e-9}, Vec3{1, 0, 1}, Vec3{0, 1, 2});
    EXPECT_FALSE(TriangleIntersectsPlane3D(high, high.GetLocalPose()));
    // All three vertices 2e-12 above a disc's plane: apart.
    const CTriangle3D hover(Vec3{0, 0, 2e-12}, Vec3{0.5, 0, 2e-12}, Vec3{0, 0.5, 2e-12});
    EXPECT_FALSE(TriangleIntersectsDisc3D(hover, CDisc3D(1.0), hover.GetLocalPose()));
    // In a rectangle's plane: the 2D test.
    const CTriangle3D flat(Vec3{0.5, 0, 0}, Vec3{3, 0, 0}, Vec3{3, 2, 0});
    EXPECT_TRUE(TriangleIntersectsRectangle3D(flat, CRectangle3D(2, 2), flat.GetLocalPose()));
    const CTriangle3D beside(Vec3{1.5, 0, 0}, Vec3{3, 0, 0}, Vec3{3, 2, 0});
    EXPECT_FALSE(TriangleIntersectsRectangle3D(beside, CRectangle3D(2, 2), beside.GetLocalPose()));
    // Standing through a circle's rim.
    const CTriangle3D stand(Vec3{0.5, 0, -1}, Vec3{1.5, 0, -1}, Vec3{1, 0, 1});
    EXPECT_TRUE(TriangleIntersectsCircle3D(stand, CCircle3D(1.0), stand.GetLocalPose()));
    EXPECT_FALSE(TriangleIntersectsCircle3D(stand, CCircle3D(0.3), stand.GetLocalPose()));
}

TEST(PlanarIntersections3D, AgreeWithTheClosestPointDistance) {
    std::mt19937_64 rng(4030);
    std::uniform_real_distribution<double> size(0.3, 1.5), u(-1.0, 1.0);
    for (int i = 0; i < 500; ++i) {
        const CCircle3D circle(size(rng)), ring(size(rng));
        const CDisc3D disc(size(rng)), plate(size(rng));
        const CRectangle3D rect(2 * size(rng), 2 * size(rng)), sheet(2 * size(rng), 2 * size(rng));
        const CTriangle3D tri(Vec3{u(rng), u(rng), 0}, Vec3{u(rng), u(rng), 0}, Vec3{u(rng), u(rng), 0});
        Frame3x4 P = RandomFrame(rng, 1.8);
        // Every fourth pose coplanar, either way up.
        if (i % 4 == 0) {
            P.R = AxisAngle({0, 0, 1}, P.t.x);
            if (i % 8 == 0) PostMultiplyRotation(P.R, AxisAngle({1, 0, 0}, M_PI));
            P.t.z = 0.0;
        }
        SCOPED_TRACE(i);
        const auto expectAgrees = [&](const CPrimitive3D& A, const CGeometry3D& B, bool answer) {
            ExpectIntersectsAgreesWithDistance(A, B, P, answer);
        };
        expectAgrees(rect, sheet, RectangleIntersectsRectangle3D(rect, sheet, P));
        expectAgrees(disc, ring, DiscIntersectsCircle3D(disc, ring, P));
        expectAgrees(disc, plate, DiscIntersectsDisc3D(disc, plate, P));
        expectAgrees(disc, rect, DiscIntersectsRectangle3D(disc, rect, P));
        expectAgrees(circle, ring, CircleIntersectsCircle3D(circle, ring, P));
        expectAgrees(circle, rect, CircleIntersectsRectangle3D(circle, rect, P));
        expectAgrees(tri, circle, TriangleIntersectsCircle3D(tri, circle, P));
        expectAgrees(tri, disc, TriangleIntersectsDisc3D(tri, disc, P));
        expectAgrees(tri, rect, TriangleIntersectsRectangle3D(tri, rect, P));
        expectAgrees(tri, CPlane3D(), TriangleIntersectsPlane3D(tri, P));
    }
}

}  // namespace
