// Lines and segments meeting the other shapes: the tolerance cases by hand,
// and a seeded table against the closest-point distance (itself checked
// against sampled truth), cases near contact left out.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geometry/3d/linear_intersections_3d.h"
#include "geometry/3d/shapes_3d_support.h"

namespace {

using namespace geo3dtest;

Frame3x4 LinearAt(const Vec3& t, const Vec3& axis = {0, 0, 1}, double angle = 0.0) {
    return Frame3x4{AxisAngle(axis, angle), t};
}

TEST(LinearIntersections3D, LinesAgainstFlatPieces) {
    const CDisc3D disc(1.0);
    const CCircle3D circle(1.0);
    // Parallel to the disc's plane: 1e-12 above counts as in it, 2e-12 misses.
    EXPECT_TRUE(LineIntersectsDisc3D(disc, LinearAt({0, 0.5, 1e-12})));
    EXPECT_FALSE(LineIntersectsDisc3D(disc, LinearAt({0, 0.5, 2e-12})));
    // In the circle's plane: through the centre meets it, r + 2e-12 away not.
    EXPECT_TRUE(LineIntersectsCircle3D(circle, LinearAt({0, 0, 0})));
    EXPECT_FALSE(LineIntersectsCircle3D(circle, LinearAt({0, 1 + 2e-12, 0})));
    // Crossing the plane 1 + 1e-11 from the centre: the line misses the
    // curve, the segment (relative tolerance 1e-10) meets it.
    const Frame3x4 steep = LinearAt({1 + 1e-11, 0, 0}, {0, 1, 0}, M_PI / 2);
    EXPECT_FALSE(LineIntersectsCircle3D(circle, steep));
    EXPECT_TRUE(SegmentIntersectsCircle3D(CSegment3D(Vec3{0, 0, 0}, Vec3{1, 0, 0}), circle, steep));
    // Piercing a disc inside, and a rectangle and a triangle.
    EXPECT_FALSE(LineIntersectsDisc3D(disc, steep));
    EXPECT_TRUE(LineIntersectsDisc3D(disc, LinearAt({0.9, 0, 0}, {0, 1, 0}, M_PI / 2)));
    const CRectangle3D plate(2, 1);
    EXPECT_TRUE(LineIntersectsRectangle3D(plate, LinearAt({1, 0.5, 0}, {0, 1, 0}, 1.0)));
    EXPECT_FALSE(LineIntersectsRectangle3D(plate, LinearAt({1 + 1e-9, 0, 0}, {0, 1, 0}, M_PI / 2)));
    EXPECT_TRUE(LineIntersectsRectangle3D(plate, LinearAt({5, 0.2, 0}, {0, 0, 1}, 0.05)));    // in the plane
    // The triangle's frame sits at its centroid.
    const CTriangle3D tri(Vec3{0, 0, 0}, Vec3{2, 0, 0}, Vec3{0, 2, 0});
    EXPECT_TRUE(LineIntersectsTriangle3D(tri, LinearAt({0, 0, 3}, {0, 1, 0}, M_PI / 2)));
    EXPECT_FALSE(LineIntersectsTriangle3D(tri, LinearAt({1.5, 1.5, 3}, {0, 1, 0}, M_PI / 2)));
}

TEST(LinearIntersections3D, StraightPairs) {
    const CSegment3D unit(Vec3{0, 0, 0}, Vec3{1, 0, 0});
    // End to end on one carrier meet; a gap of 2e-12 does not.
    EXPECT_TRUE(SegmentIntersectsSegment3D(unit, unit, LinearAt({1, 0, 0})));
    EXPECT_FALSE(SegmentIntersectsSegment3D(unit, unit, LinearAt({1 + 2e-12, 0, 0})));
    // An X meets; shifted 2e-12 along the common normal it is skew.
    EXPECT_TRUE(SegmentIntersectsSegment3D(unit, unit, LinearAt({0, 0, 0}, {0, 0, 1}, M_PI / 2)));
    EXPECT_FALSE(SegmentIntersectsSegment3D(unit, unit, LinearAt({0, 0, 2e-12}, {0, 0, 1}, M_PI / 2)));
    // Skew lines 1 apart; crossing at (5, 0, 0); a line at 1e-7 rad counts
    // as parallel and meets only on the carrier.
    const CSegment3D longer(Vec3{0, 0, 0}, Vec3{20, 0, 0});
    EXPECT_FALSE(LineIntersectsSegment3D(longer, LinearAt({0, 1, 0}, {0, 1, 0}, M_PI / 2)));
    EXPECT_TRUE(LineIntersectsSegment3D(longer, LinearAt({5, 0, 3}, {0, 1, 0}, M_PI / 2)));
    EXPECT_FALSE(LineIntersectsSegment3D(longer, LinearAt({0, 1e-9, 0}, {0, 0, 1}, 1e-7)));
    EXPECT_TRUE(LineIntersectsSegment3D(longer, LinearAt({0, 0, 0}, {0, 0, 1}, 1e-7)));
    // A segment beside the plane: one end 1e-13 up and the other 1 up meets
    // it (product 1e-13), with the other 100 up not (product 1e-11).
    const Frame3x4 up1 = LinearAt({0, 0, 0.5 + 1e-13}, {0, 1, 0}, -M_PI / 2);
    EXPECT_TRUE(SegmentIntersectsPlane3D(unit, up1));
    const CSegment3D tall(Vec3{0, 0, 0}, Vec3{100, 0, 0});
    EXPECT_FALSE(SegmentIntersectsPlane3D(tall, LinearAt({0, 0, 50 + 1e-13}, {0, 1, 0}, -M_PI / 2)));
}

TEST(LinearIntersections3D, AgainstBoxesAndDiscs) {
    const CBox3D cube(1, 1, 1);
    // Through an edge: meets; parallel to a face 2e-12 outside: misses.
    EXPECT_TRUE(LineIntersectsBox3D(cube, LinearAt({0.5, 0.5, 0}, {0, 0, 1}, M_PI / 4)));
    EXPECT_FALSE(LineIntersectsBox3D(cube, LinearAt({0, 0, 0.5 + 2e-12})));
    EXPECT_TRUE(LineIntersectsBox3D(cube, LinearAt({0, 0, 0})));
    // A segment ending 1e-15 before the +x face misses the box (no tolerance
    // on the ends) and meets a rectangle lying in that face.
    const CSegment3D stub(Vec3{0, 0, 0}, Vec3{1, 0, 0});
    EXPECT_FALSE(SegmentIntersectsBox3D(stub, cube, LinearAt({1 + 1e-15, 0.1, 0.1})));
    // The same in the frame of a 1 x 1 rectangle lying in that face: the
    // segment along its normal, 1e-15 off it.
    const CRectangle3D face(1, 1);
    EXPECT_TRUE(SegmentIntersectsRectangle3D(stub, face, LinearAt({0.1, 0.1, 0.5 + 1e-15}, {0, 1, 0}, -M_PI / 2)));
    // In the disc's plane, nearest r + 1e-12 from the centre: meets.
    const CDisc3D disc(1.0);
    EXPECT_TRUE(SegmentIntersectsDisc3D(stub, disc, LinearAt({0, 1 + 1e-12, 0})));
    EXPECT_FALSE(SegmentIntersectsDisc3D(stub, disc, LinearAt({0, 1 + 1e-9, 0})));
}

TEST(LinearIntersections3D, AgreeWithTheClosestPointDistance) {
    std::mt19937_64 rng(4020);
    std::uniform_real_distribution<double> size(0.3, 2.0);
    for (int i = 0; i < 600; ++i) {
        const CSegment3D seg(Vec3{0, 0, 0}, Vec3{2 * size(rng), 0, 0});
        const CCircle3D circle(size(rng));
        const CDisc3D disc(size(rng));
        const CRectangle3D rect(2 * size(rng), 2 * size(rng));
        const CBox3D box(2 * size(rng), 2 * size(rng), 2 * size(rng));
        const CTriangle3D tri(Vec3{-size(rng), -size(rng), 0}, Vec3{size(rng), -size(rng), 0}, Vec3{0, size(rng), 0});
        const CSegment3D other(Vec3{0, 0, 0}, Vec3{2 * size(rng), 0, 0});
        const CLine3D line;
        Frame3x4 P = RandomFrame(rng, 2.0);
        // Every fifth pose parallel to B's plane, some of those in it.
        if (i % 5 == 0) {
            P.R = AxisAngle({0, 0, 1}, P.t.x);
            if (i % 10 == 0) P.t.z = 0.0;
        }
        SCOPED_TRACE(i);
        const auto expectAgrees = [&](const CPrimitive3D& A, const CGeometry3D& B, bool answer) {
            ExpectIntersectsAgreesWithDistance(A, B, P, answer);
        };
        expectAgrees(line, other, LineIntersectsSegment3D(other, P));
        expectAgrees(line, circle, LineIntersectsCircle3D(circle, P));
        expectAgrees(line, tri, LineIntersectsTriangle3D(tri, P));
        expectAgrees(line, disc, LineIntersectsDisc3D(disc, P));
        expectAgrees(line, rect, LineIntersectsRectangle3D(rect, P));
        expectAgrees(line, box, LineIntersectsBox3D(box, P));
        expectAgrees(seg, other, SegmentIntersectsSegment3D(seg, other, P));
        expectAgrees(seg, circle, SegmentIntersectsCircle3D(seg, circle, P));
        expectAgrees(seg, CPlane3D(), SegmentIntersectsPlane3D(seg, P));
        expectAgrees(seg, tri, SegmentIntersectsTriangle3D(seg, tri, P));
        expectAgrees(seg, disc, SegmentIntersectsDisc3D(seg, disc, P));
        expectAgrees(seg, rect, SegmentIntersectsRectangle3D(seg, rect, P));
        expectAgrees(seg, box, SegmentIntersectsBox3D(seg, box, P));
    }
}

}  // namespace
