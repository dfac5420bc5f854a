// The line's distance to a rectangle and a segment's to a line through the
// entities' Distance, against closed forms: a line through the rectangle
// is at 0, one parallel to its plane at the height combined with its
// horizontal miss, and a segment parallel to a line at their spacing.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/3d/primitives_3d.h"
#include "geometry/3d/shapes_3d_support.h"

namespace {
namespace line_distances_3d_test {

using namespace geo3dtest;

Frame3x4 At(const RotationMatrix& R, double x, double y, double z) { return Frame3x4{R, {x, y, z}}; }

TEST(LineDistances3D, LineAndRectangle) {
    CRectangle3D rect(2, 4);
    rect.SetLocalPose(At(kIdentityRotation, 0, 0, 0));
    struct Case {
        const char* what;
        Frame3x4 line;  // the line is its frame's x axis
        double expected;
    };
    const Case cases[] = {
        {"through the interior", At(AxisAngle({0, 1, 0}, 1.0), 0.3, -0.5, 0), 0.0},
        {"parallel 1 above, over the rectangle", At(kIdentityRotation, 0, 1.5, 1), 1.0},
        {"parallel 1 above, 3 beside the edge y = 2", At(kIdentityRotation, 0, 5, 1), std::sqrt(1.0 + 9.0)},
        {"parallel 1 above along y, 2 beside the edge x = 1", At(AxisAngle({0, 0, 1}, M_PI / 2), 3, 0, 1),
         std::sqrt(1.0 + 4.0)},
        {"in the plane, 2 beside", At(kIdentityRotation, 0, 4, 0), 2.0},
        {"crossing the plane 3 beside a corner's diagonal", At(AxisAngle({0, 1, 0}, M_PI / 2), 1 + 3, 2 + 4, 0),
         5.0},
    };
    for (const Case& c : cases) {
        CLine3D line;
        line.SetLocalPose(c.line);
        EXPECT_NEAR(line.Distance(rect), c.expected, 1e-12) << c.what;
        EXPECT_NEAR(rect.Distance(line), c.expected, 1e-12) << c.what << " (reversed)";
    }
}

TEST(LineDistances3D, SegmentAndLine) {
    CLine3D line;
    line.SetLocalPose(At(kIdentityRotation, 0, 0, 0));
    for (const double length : {0.0, 0.5, 4.0, 100.0})
        for (const double along : {-50.0, 0.0, 7.0}) {
            CSegment3D parallel(Vec3{along - length / 2, 0, 3}, Vec3{along + length / 2, 0, 3});
            EXPECT_NEAR(parallel.Distance(line), 3.0, 1e-12) << length << " " << along;
            EXPECT_NEAR(line.Distance(parallel), 3.0, 1e-12) << length << " " << along;
        }
    // A skew segment whose nearest carrier point lies beyond its end: the end.
    CSegment3D skew(Vec3{1, 1, 2}, Vec3{1, 3, 4});
    EXPECT_NEAR(skew.Distance(line), std::hypot(1.0, 2.0), 1e-12);
    // Zero length: its centre.
    CSegment3D dot(Vec3{5, 3, 4}, Vec3{5, 3, 4});
    EXPECT_NEAR(dot.Distance(line), 5.0, 1e-12);
}

}  // namespace line_distances_3d_test
}  // namespace
