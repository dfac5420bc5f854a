// The sampled truth the chain tests hold the closest-point answers to,
// itself held to closed forms: point and plane, parallel and skew lines,
// coaxial circles, spheres, a segment over a box, discs stacked or cut by a
// plane, a cylinder's side cut by a rectangle; and to its own identities
// (either order, a common rigid motion).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "geometry/3d/closest_truth_3d.h"
#include "geometry/3d/shapes_3d_support.h"

namespace {
namespace closest_truth_test_detail {

using namespace geo3dtest;

struct ClosedFormCase {
    const char* name;
    const CPrimitive3D* a;
    const CPrimitive3D* b;
    Frame3x4 P;    // a in b's frame
    double distance;
};

Frame3x4 At(const RotationMatrix& R, Vec3 t) { return Frame3x4{R, t}; }

}  // namespace closest_truth_test_detail
}  // namespace

TEST(ClosestTruth3D, MeetsTheClosedForms) {
    using namespace closest_truth_test_detail;
    const CPoint3D point;
    const CPlane3D plane;
    const CLine3D line;
    const CSegment3D segment(Vec3{-0.5, 0.0, 0.0}, Vec3{0.5, 0.0, 0.0});
    const CCircle3D small(0.4), large(0.9);
    const CDisc3D disc(0.6);
    const CSphere3D ball(0.5), bead(0.2);
    const CBox3D box(1.0, 0.5, 1.5);
    const CCylinder3D cylinder(0.4, 3.0);
    const CRectangle3D wide(2.0, 2.0);
    const CTriangle3D triangle(Vec3{0.0, 0.0, 0.0}, Vec3{1.0, 0.0, 0.0}, Vec3{0.0, 1.0, 0.0});
    const RotationMatrix I = kIdentityRotation, tilt = AxisAngle({1.0, 2.0, 0.5}, 0.7),
                         across = AxisAngle({0.0, 1.0, 0.0}, 0.5 * M_PI), skew = AxisAngle({0.0, 0.0, 1.0}, 0.9);
    const ClosedFormCase cases[] = {
        {"point over a plane", &point, &plane, At(tilt, {0.3, -2.0, 0.7}), 0.7},
        {"point under a plane", &point, &plane, At(I, {5.0, 1.0, -0.25}), 0.25},
        {"parallel lines", &line, &line, At(I, {3.0, 0.3, 0.4}), 0.5},
        {"skew lines", &line, &line, At(skew, {1.0, 2.0, 0.35}), 0.35},
        {"crossing lines", &line, &line, At(skew, {1.0, 0.0, 0.0}), 0.0},
        {"a line along a plane", &line, &plane, At(skew, {0.0, 0.0, -0.6}), 0.6},
        {"a line through a plane", &line, &plane, At(tilt, {0.0, 0.0, -0.6}), 0.0},
        {"parallel planes", &plane, &plane, At(I, {0.2, 0.1, 1.25}), 1.25},
        {"coaxial circles", &small, &large, At(I, {0.0, 0.0, 0.3}), std::hypot(0.5, 0.3)},
        {"coplanar coaxial circles", &large, &small, At(skew, {0.0, 0.0, 0.0}), 0.5},
        {"spheres apart", &bead, &ball, At(tilt, {0.6, 0.8, 0.0}), 0.3},
        {"sphere in a sphere", &bead, &ball, At(tilt, {0.1, 0.0, 0.1}), 0.0},
        {"a segment over a box", &segment, &box, At(I, {0.0, 0.0, 1.0}), 0.25},
        {"a segment beside a box edge", &segment, &box, At(across, {0.8, 0.55, 0.0}), std::hypot(0.3, 0.3)},
        {"a segment inside a box", &segment, &box, At(I, {0.0, 0.0, 0.1}), 0.0},
        {"stacked discs", &disc, &disc, At(skew, {0.1, 0.0, 0.45}), 0.45},
        {"a disc cut by a plane", &disc, &plane, At(tilt, {0.0, 0.0, 0.1}), 0.0},
        {"a disc above a plane", &plane, &disc, At(I, {0.0, 0.0, -0.2}), 0.2},
        // Across the axis, its edges and the rims clear of the other.
        {"a rectangle cutting a cylinder across", &wide, &cylinder, At(skew, {0.1, 0.0, 0.2}), 0.0},
        {"a rectangle beside a cylinder", &wide, &cylinder, At(across, {0.7, 0.0, 0.0}), 0.3},
        {"a triangle over a box corner", &triangle, &box, At(I, {0.5, 0.25, 1.0}), 0.25},
        {"a circle round a segment", &large, &segment, At(across, {0.0, 0.0, 0.0}), 0.9},
    };
    std::mt19937_64 rng(2718);
    for (const ClosedFormCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(truth3d::Distance(*c.a, *c.b, c.P), c.distance, 1e-9);
        // Either order, and both moved by one rigid motion.
        EXPECT_NEAR(truth3d::Distance(*c.b, *c.a, truth3d::Inverse(c.P)), c.distance, 1e-9);
        const Frame3x4 M = RandomFrame(rng, 2.0);
        const Frame3x4 moved = truth3d::Times(truth3d::Inverse(truth3d::Times(M, kIdentityFrame)), truth3d::Times(M, c.P));
        EXPECT_NEAR(truth3d::Distance(*c.a, *c.b, moved), c.distance, 1e-9);
    }
}

// The point distances by their definition: the least over dense samples of
// the piece, within the samples' spacing.
TEST(ClosestTruth3D, PointDistancesAreTheNearestSample) {
    using namespace geo3dtest;
    const CDisc3D disc(0.6);
    const CBox3D box(1.0, 0.5, 1.5);
    const CCylinder3D cylinder(0.4, 1.2);
    const CTriangle3D triangle(Vec3{-0.6, -0.4, 0.0}, Vec3{0.7, -0.3, 0.0}, Vec3{0.1, 0.8, 0.0});
    const CRectangle3D rectangle(1.2, 0.7);
    std::mt19937_64 rng(1414);
    std::uniform_real_distribution<double> u(-1.5, 1.5);
    for (const CPrimitive3D* shape : {static_cast<const CPrimitive3D*>(&disc), static_cast<const CPrimitive3D*>(&box),
                                      static_cast<const CPrimitive3D*>(&cylinder), static_cast<const CPrimitive3D*>(&triangle),
                                      static_cast<const CPrimitive3D*>(&rectangle)}) {
        const std::vector<truth3d::Patch> patches = truth3d::PatchesOf(*shape);
        for (int n = 0; n < 20; ++n) {
            const Vec3 p{u(rng), u(rng), u(rng)};
            double nearest = INFINITY;
            constexpr int k = 60;
            for (const truth3d::Patch& q : patches)
                for (int i = 0; i <= k; ++i)
                    for (int j = 0; j <= k; ++j) nearest = std::fmin(nearest, truth3d::Norm(q.At(double(i) / k, double(j) / k) - p));
            const double d = truth3d::PointDistance(*shape, p);
            SCOPED_TRACE(testing::Message() << std::hex << shape->typeId << std::dec << " at " << p.x << " " << p.y << " " << p.z);
            // Inside a solid the surface samples are farther; outside they
            // come within the spacing (below 0.05 here).
            if (d > 0.0) {
                EXPECT_LE(d, nearest + 1e-12);
                EXPECT_GE(d, nearest - 0.05);
            }
        }
    }
}
