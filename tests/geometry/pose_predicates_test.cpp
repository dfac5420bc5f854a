/*
 * Holds three yes-or-no tests on a rigid frame, and the extent factors of a circle in the frame's
 * xy plane, against frames whose answer is known by hand. Most inputs come from Turned, which
 * turns the identity about one axis and sets the translation separately, so a case can break one
 * condition at a time. Several near misses sit just past a limit of about 1e-12.
 */
#include "geometry/pose_predicates.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "math/frames/frame_algebra.h"

namespace {

// The turn is applied to R alone; t is not turned with it, so {3, 4, 0} stays {3, 4, 0} whatever
// the angle.
Frame3x4 Turned(void (*about)(RotationMatrix&, double), double angle, Vec3 t = {0, 0, 0}) {
    Frame3x4 f = {kIdentityRotation, t};
    about(f.R, angle);
    return f;
}

}  // namespace

TEST(PosePredicates, Coplanar) {
    EXPECT_TRUE(IsCoplanarPose(kIdentityFrame));
    EXPECT_TRUE(IsCoplanarPose(Turned(RotationAboutX, std::numbers::pi)));    // normals opposite
    EXPECT_TRUE(IsCoplanarPose(Turned(RotationAboutZ, 1.0, {3, 4, 0})));
    EXPECT_FALSE(IsCoplanarPose(Turned(RotationAboutX, std::numbers::pi + 1e-5)));
    EXPECT_FALSE(IsCoplanarPose(Turned(RotationAboutZ, 1.0, {0, 0, 2e-12})));
}

TEST(PosePredicates, DirectionInXYPlane) {
    EXPECT_TRUE(IsDirectionInXYPlane(Turned(RotationAboutZ, 0.7, {1, 2, 0})));
    EXPECT_TRUE(IsDirectionInXYPlane(Turned(RotationAboutX, 0.7)));    // x axis unmoved
    EXPECT_FALSE(IsDirectionInXYPlane(Turned(RotationAboutY, 1e-6)));
    EXPECT_FALSE(IsDirectionInXYPlane(Turned(RotationAboutZ, 0.7, {0, 0, 1e-11})));
    Frame3x4 f = kIdentityFrame;
    f.R(2, 0) = 1e-12;    // strictly below
    EXPECT_FALSE(IsDirectionInXYPlane(f));
}

TEST(PosePredicates, CollinearWithXAxis) {
    EXPECT_TRUE(IsCollinearWithXAxis(Turned(RotationAboutX, 2.0, {5, 0, 0})));
    EXPECT_TRUE(IsCollinearWithXAxis(Turned(RotationAboutZ, std::numbers::pi, {-5, 0, 0})));
    EXPECT_FALSE(IsCollinearWithXAxis(Turned(RotationAboutZ, 1e-5)));    // R10^2 = 1e-10
    EXPECT_TRUE(IsCollinearWithXAxis(Turned(RotationAboutZ, 9e-7)));     // R10^2 < 1e-12
    // The offset does not share the squared limit of the angle: 2e-12 squared is only 4e-24, yet
    // it is refused.
    EXPECT_FALSE(IsCollinearWithXAxis(Turned(RotationAboutX, 0.0, {0, 2e-12, 0})));
}

TEST(PosePredicates, CircleExtents) {
    Vec3 e = CircleExtentFactors(kIdentityFrame);
    EXPECT_EQ(e.x, 1.0);
    EXPECT_EQ(e.y, 1.0);
    EXPECT_EQ(e.z, 0.0);
    e = CircleExtentFactors(Turned(RotationAboutY, std::numbers::pi / 2));    // z axis along x
    EXPECT_NEAR(e.x, 0.0, 1e-15);
    EXPECT_EQ(e.y, 1.0);
    EXPECT_NEAR(e.z, 1.0, 1e-15);
    // A tilted normal: the extents are the sines of its angles to the axes.
    const Vec3 t = CircleExtentFactors(Turned(RotationAboutX, 0.3));
    EXPECT_EQ(t.x, 1.0);
    EXPECT_NEAR(t.y, std::cos(0.3), 1e-15);
    EXPECT_NEAR(t.z, std::sin(0.3), 1e-15);
    // Rounding slightly past a unit component: zero; far past: NaN.
    Frame3x4 f = kIdentityFrame;
    // Squared, this component exceeds one by about 8e-9, the one below by about 2e-6; the cutoff
    // lies between.
    f.R(2, 2) = 1 + 4e-9;
    EXPECT_EQ(CircleExtentFactors(f).z, 0.0);
    f.R(2, 2) = 1 + 1e-6;
    EXPECT_TRUE(std::isnan(CircleExtentFactors(f).z));
}
