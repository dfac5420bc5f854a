// Point distances to the bounded shapes against brute force, the circle's
// height above a plane, and the plane sections and slab crossings.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "geometry/3d/plane_sections_3d.h"
#include "geometry/3d/point_distance_3d.h"
#include "geometry/3d/shapes_3d_support.h"

namespace {

using namespace geo3dtest;

Frame3x4 PointAt3D(double x, double y, double z) { return Frame3x4{kIdentityRotation, {x, y, z}}; }

TEST(PointDistance3D, EdgesAndWorkedValues) {
    const CSegment3D unit(Vec3{-0.5, 0, 0}, Vec3{0.5, 0, 0});
    EXPECT_EQ(PointSegmentDistance3D(unit, PointAt3D(0.5 + 5e-13, 0, 0)), 0.0);
    EXPECT_NEAR(PointSegmentDistance3D(unit, PointAt3D(0.5 + 2e-12, 0, 0)), 2e-12, 1e-15);
    const CBox3D box(2, 2, 2);
    EXPECT_EQ(PointBoxDistance3D(box, PointAt3D(0.3, -0.9, 1)), 0.0);
    const CCylinder3D cyl(1, 2);
    EXPECT_EQ(PointCylinderDistance3D(cyl, PointAt3D(0.5, 0.5, 0.5)), 0.0);
    EXPECT_NEAR(PointCylinderDistance3D(cyl, PointAt3D(2, 0, 2)), std::sqrt(2.0), 1e-15);
    const CRectangle3D rect(2, 4);
    EXPECT_NEAR(PointRectangleDistance3D(rect, PointAt3D(0.3, 0.2, -1.5)), 1.5, 1e-15);
    EXPECT_NEAR(PointRectangleDistance3D(rect, PointAt3D(1 + 3, 2 + 4, 0)), 5.0, 1e-15);
    EXPECT_NEAR(PointDiscDistance3D(CDisc3D(1), PointAt3D(4, 0, 4)), 5.0, 1e-15);

    // A circle of radius 2 tilted to r33 = 0.5 reaches sqrt(3) off the plane.
    CCircle3D circle(2);
    const Frame3x4 tilted{AxisAngle({1, 0, 0}, M_PI / 3), {0, 0, 3}};
    EXPECT_NEAR(CirclePlaneDistance3D(circle, tilted), 3 - std::sqrt(3.0), 1e-14);
    const Frame3x4 upright{AxisAngle({1, 0, 0}, M_PI / 2), {0, 0, 0.5}};
    EXPECT_EQ(CirclePlaneDistance3D(CCircle3D(1), upright), 0.0);
    const Frame3x4 justAbove{AxisAngle({1, 0, 0}, M_PI / 2), {0, 0, 1 + 2e-12}};
    EXPECT_NEAR(CirclePlaneDistance3D(CCircle3D(1), justAbove), 2e-12, 1e-15);
}

// Brute force: the nearest of dense samples of the filled shape (solids and
// areas sampled inside too), exact up to the sample spacing.
TEST(PointDistance3D, AgreesWithSampledShapes) {
    std::mt19937_64 rng(3804);
    std::uniform_real_distribution<double> u(-3, 3), size(0.3, 2.5);
    constexpr int kGrid = 18;
    for (int i = 0; i < 60; ++i) {
        const Vec3 p{u(rng), u(rng), u(rng)};
        const CBox3D box(size(rng), size(rng), size(rng));
        const CCylinder3D cyl(size(rng) / 2, size(rng));
        const CRectangle3D rect(size(rng), size(rng));
        const CDisc3D disc(size(rng) / 2);
        const CSegment3D seg(Vec3{-size(rng) / 2, 0, 0}, Vec3{size(rng) / 2, 0, 0});
        const CTriangle3D tri(Vec3{u(rng), u(rng), 0}, Vec3{u(rng), u(rng), 0}, Vec3{u(rng), u(rng), 0});
        double dBox = INFINITY, dCyl = INFINITY, dRect = INFINITY, dDisc = INFINITY, dSeg = INFINITY,
               dTri = INFINITY;
        for (int a = 0; a <= kGrid; ++a) {
            const double fa = static_cast<double>(a) / kGrid;
            for (int b = 0; b <= kGrid; ++b) {
                const double fb = static_cast<double>(b) / kGrid;
                for (int c = 0; c <= kGrid; ++c) {
                    const double fc = static_cast<double>(c) / kGrid;
                    const Vec3 q{(fa - 0.5) * box.sizeX, (fb - 0.5) * box.sizeY, (fc - 0.5) * box.sizeZ};
                    dBox = std::fmin(dBox, Len3(p - q));
                    const double ang = 2 * M_PI * fa, rr = cyl.radius * fb;
                    const Vec3 k{rr * std::cos(ang), rr * std::sin(ang), (fc - 0.5) * cyl.height};
                    dCyl = std::fmin(dCyl, Len3(p - k));
                }
                dRect = std::fmin(dRect, Len3(p - Vec3{(fa - 0.5) * rect.width, (fb - 0.5) * rect.height, 0}));
                const double ang = 2 * M_PI * fa, rr = disc.radius * fb;
                dDisc = std::fmin(dDisc, Len3(p - Vec3{rr * std::cos(ang), rr * std::sin(ang), 0}));
                if (fa + fb <= 1.0) {
                    const Vec3* v = tri.vertices;
                    const Vec3 q = v[0] + fa * (v[1] - v[0]) + fb * (v[2] - v[0]);
                    dTri = std::fmin(dTri, Len3(MapInverse(tri.GetGlobalPose(), p) - q));
                }
            }
            dSeg = std::fmin(dSeg, Len3(p - Vec3{(fa - 0.5) * seg.length, 0, 0}));
        }
        const Frame3x4 P = PointAt3D(p.x, p.y, p.z);
        Frame3x4 Ptri = P;
        Ptri.t = MapInverse(tri.GetGlobalPose(), p);
        SCOPED_TRACE(i);
        // The spacing bounds how far the nearest sample may lie off.
        const auto check = [](double d, double sampled, double spacing) {
            EXPECT_LE(d, sampled + 1e-9);
            EXPECT_GE(d, sampled - spacing);
        };
        const double boxStep = Len3({box.sizeX, box.sizeY, box.sizeZ}) / kGrid;
        check(PointBoxDistance3D(box, P), dBox, boxStep);
        check(PointCylinderDistance3D(cyl, P), dCyl, (2 * M_PI * cyl.radius + cyl.radius + cyl.height) / kGrid);
        check(PointRectangleDistance3D(rect, P), dRect, (rect.width + rect.height) / kGrid);
        check(PointDiscDistance3D(disc, P), dDisc, (2 * M_PI + 1) * disc.radius / kGrid);
        check(PointSegmentDistance3D(seg, P), dSeg, seg.length / kGrid);
        const Vec3* v = tri.vertices;
        check(PointTriangleDistance3D(tri, Ptri), dTri, (Len3(v[1] - v[0]) + Len3(v[2] - v[0])) / kGrid);
    }
}

// The section line's pose built without the line: the line entity's own
// global pose, bit for bit, on tilted frames, quarter turns with zeros of
// either sign, planes just past the parallel test or within it, rotations
// strayed from orthonormal and far-off origins.
TEST(PlaneSections3D, SectionPoseIsTheSectionLinesGlobalPose) {
    std::mt19937_64 rng(1490);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Frame3x4> frames;
    for (int i = 0; i < 300; ++i) frames.push_back(RandomFrame(rng, 3.0));
    for (const double z : {0.0, -0.0}) {
        // Quarter turns about x and y, exact, with zeros of either sign.
        frames.push_back({RotationMatrix{{1.0, z, z, z, z, 1.0, z, -1.0, z}}, {z, 0.5, -0.25}});
        frames.push_back({RotationMatrix{{z, z, -1.0, z, 1.0, z, 1.0, z, z}}, {0.75, z, z}});
        frames.push_back({RotationMatrix{{z, 1.0, z, z, z, 1.0, 1.0, z, z}}, {z, z, 2.0}});
    }
    for (int i = 0; i < 40; ++i) {
        // Tilts about 1e-6 turn |r33| within a few 1e-12 of 1: some pass the
        // parallel test, some do not.
        const double tilt = (1.0 + 2.0 * std::fabs(u(rng))) * 1e-6;
        frames.push_back({RotationFromRotationVector({tilt * u(rng), tilt, 0.0}), {u(rng), u(rng), u(rng)}});
        Frame3x4 strayed = RandomFrame(rng, 1.0);
        for (double& m : strayed.R.m) m *= 1.0 + 1e-6 * u(rng);
        frames.push_back(strayed);
        Frame3x4 far = RandomFrame(rng, 1.0);
        far.t = 1e9 * far.t;
        frames.push_back(far);
    }
    int met = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame3x4& F = frames[i];
        CLine3D line;
        Frame3x4 pose;
        const bool meets = FrameXYPlaneIntersectionLine(F, line);
        ASSERT_EQ(FrameXYPlaneIntersectionPose(F, pose), meets) << "frame " << i;
        if (!meets) continue;
        ++met;
        const Frame3x4 g = line.GetGlobalPose();
        for (int k = 0; k < 9; ++k) ASSERT_EQ(std::bit_cast<uint64_t>(pose.R.m[k]), std::bit_cast<uint64_t>(g.R.m[k])) << "frame " << i;
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(std::bit_cast<uint64_t>((&pose.t.x)[k]), std::bit_cast<uint64_t>((&g.t.x)[k])) << "frame " << i;
    }
    EXPECT_GT(met, 300);
}

TEST(PlaneSections3D, LinesAndCirclesMeetingTheReferencePlane) {
    const Frame3x4 tilted{AxisAngle({1, 0, 0}, 0.7), {0.3, -0.2, 0.9}};
    CLine3D line;
    ASSERT_TRUE(FrameXYPlaneIntersectionLine(tilted, line));
    const Frame3x4 lp = line.GetGlobalPose();
    // The line lies in both planes.
    for (double s : {-2.0, 0.0, 3.0}) {
        const Vec3 q = Map(lp, {s, 0, 0});
        EXPECT_NEAR(q.z, 0.0, 1e-12);
        EXPECT_NEAR(MapInverse(tilted, q).z, 0.0, 1e-12);
    }
    EXPECT_FALSE(FrameXYPlaneIntersectionLine(Frame3x4{AxisAngle({1, 0, 0}, M_PI), {0, 0, 1}}, line));

    Vec3 q1, q2;
    ASSERT_TRUE(CircleXYPlaneIntersectionPoints(2.0, tilted, q1, q2));
    for (const Vec3& q : {q1, q2}) {
        EXPECT_NEAR(q.z, 0.0, 1e-12);
        EXPECT_NEAR(Len3(MapInverse(tilted, q)), 2.0, 1e-12);
    }
    EXPECT_GT(Len3(q1 - q2), 0.1);
    EXPECT_FALSE(CircleXYPlaneIntersectionPoints(0.5, tilted, q1, q2));

    Vec3 x;
    const Frame3x4 slanted{AxisAngle({0, 1, 0}, -M_PI / 4), {1, 2, 3}};
    ASSERT_TRUE(XAxisCrossingWithXYPlane(slanted, x));
    EXPECT_NEAR(x.x, -2.0, 1e-12);
    EXPECT_NEAR(x.y, 2.0, 1e-12);
    EXPECT_NEAR(x.z, 0.0, 1e-12);
    EXPECT_FALSE(XAxisCrossingWithXYPlane(PointAt3D(0, 0, 1), x));
}

TEST(PlaneSections3D, ChordsOfRectanglesAndTriangles) {
    CSegment3D chord;
    const CRectangle3D rect(2, 4);
    // Upright through its centre: the full height.
    ASSERT_TRUE(CutRectangleWithXYPlane(rect, Frame3x4{AxisAngle({0, 1, 0}, M_PI / 2), {0, 0, 0}}, chord));
    EXPECT_NEAR(chord.length, 4.0, 1e-12);
    // Its lower edge in the plane: that edge.
    ASSERT_TRUE(CutRectangleWithXYPlane(rect, Frame3x4{AxisAngle({1, 0, 0}, M_PI / 2), {0, 0, 2}}, chord));
    EXPECT_NEAR(chord.length, 2.0, 1e-12);
    EXPECT_NEAR(chord.GetStart().z, 0.0, 1e-12);
    EXPECT_FALSE(CutRectangleWithXYPlane(rect, PointAt3D(0, 0, 0.5), chord));
    EXPECT_FALSE(CutRectangleWithXYPlane(rect, Frame3x4{AxisAngle({1, 0, 0}, M_PI / 2), {0, 0, 5}}, chord));

    // One vertex in the plane, the others on opposite sides.
    const CTriangle3D tri(Vec3{0, 0, 0}, Vec3{2, 0, 0}, Vec3{0, 2, 0});
    Frame3x4 P{AxisAngle({1, 0, 0}, M_PI / 2), {0, 0, 0}};
    // The triangle's own frame sits at its centroid: place vertex 0 on z = 0
    // with the edge V1-V2 crossing it.
    P.t = {0, 0, 0};
    Vec3 w0 = tri.vertices[0];
    TransformPoint(P, w0);
    P.t = Vec3{0, 0, 0} - w0;
    const Frame3x4 turned{AxisAngle({0, 1, 0}, 0.3), {0, 0, 0}};
    PreMultiplyFrame(P, turned);
    ASSERT_TRUE(CutTriangleWithXYPlane(tri, P, chord));
    EXPECT_NEAR(chord.GetStart().z, 0.0, 1e-12);
    EXPECT_NEAR(chord.GetEnd().z, 0.0, 1e-12);
    EXPECT_GT(chord.length, 0.1);
    // Lying in the plane, or wholly above it: no chord.
    EXPECT_FALSE(CutTriangleWithXYPlane(tri, PointAt3D(0, 0, 0), chord));
    EXPECT_FALSE(CutTriangleWithXYPlane(tri, Frame3x4{AxisAngle({1, 0, 0}, 0.2), {0, 0, 5}}, chord));
}

TEST(PlaneSections3D, SlabCrossings) {
    EXPECT_EQ(SlabCrossingParameter(-1, 0, 2), -0.5);
    EXPECT_EQ(SlabCrossingParameter(1, 0, 2), 0.5);
    EXPECT_EQ(SlabCrossingParameter(-1, 0, -2), -0.5);
    EXPECT_EQ(SlabCrossingParameter(1, 0, -2), 0.5);
    EXPECT_EQ(SlabCrossingParameter(-1, 1 + 1e-13, 0), -DBL_MAX);
    EXPECT_EQ(SlabCrossingParameter(1, 1 + 1e-13, 0), DBL_MAX);
    EXPECT_EQ(SlabCrossingParameter(-1, 2, 0), DBL_MAX);
    EXPECT_EQ(SlabCrossingParameter(1, 2, 0), -DBL_MAX);
    // A plate: the sign bit keeps entry and exit apart.
    EXPECT_EQ(SlabCrossingParameter(-0.0, 0, 0), -DBL_MAX);
    EXPECT_EQ(SlabCrossingParameter(0.0, 0, 0), DBL_MAX);
    EXPECT_EQ(SlabCrossingParameter(-0.0, 0.5, 0), DBL_MAX);
    EXPECT_EQ(SlabCrossingParameter(-0.0, -1, 2), 0.5);
}

}  // namespace
