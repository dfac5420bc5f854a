// Closest points from a point: each result starts at the point, ends on the
// reference shape and is as long as the point's distance to it; the edge
// cases of the tolerance rules.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/containment_3d.h"
#include "geometry/3d/point_distance_3d.h"
#include "geometry/3d/shapes_3d_support.h"

namespace {

using namespace geo3dtest;

// Checks closest-point queries from a point against reference shapes sitting at the origin of
// their own frame, with the point carried as the translation of an unrotated pose. The first test
// takes random points and judges each result by its two ends and by a separately computed
// distance. The second fixes exact coordinates at the edges of the tolerances, and the third goes
// through the type-based dispatch, holding a sphere's answers to those of the point at its centre.
Frame3x4 PointPose3D(const Vec3& p) { return Frame3x4{kIdentityRotation, p}; }

// The end lies on the shape: the point tests with a little slack.
bool OnShape3D(const CGeometry3D& b, const Vec3& q) {
    const double slack = 1e-9;
    switch (b.GetTypeId()) {
        // The segment lies along x and is centred, so length 2 admits |x| up to 1 plus the slack;
        // |y| + |z| bounds the distance off the axis.
        case 0x3101: return std::fabs(q.y) + std::fabs(q.z) <= slack &&
                            std::fabs(q.x) <= static_cast<const CSegment3D&>(b).length / 2 + slack;
        // Only the rim counts: the circle's centre fails here, since its radial distance is 0 and
        // not the radius.
        case 0x3102: return std::fabs(q.z) <= slack &&
                            std::fabs(std::hypot(q.x, q.y) - static_cast<const CCircle3D&>(b).radius) <= slack;
        case 0x3202: return std::fabs(q.z) <= slack && std::hypot(q.x, q.y) <= static_cast<const CDisc3D&>(b).radius + slack;
        case 0x3203: {
            const CRectangle3D& r = static_cast<const CRectangle3D&>(b);
            return std::fabs(q.z) <= slack && std::fabs(q.x) <= r.width / 2 + slack && std::fabs(q.y) <= r.height / 2 + slack;
        }
        case 0x3300: {
            const CBox3D& x = static_cast<const CBox3D&>(b);
            return std::fabs(q.x) <= x.sizeX / 2 + slack && std::fabs(q.y) <= x.sizeY / 2 + slack &&
                   std::fabs(q.z) <= x.sizeZ / 2 + slack;
        }
        // The solid counts, not just its surface. Height is centred on the z axis, so height 2
        // admits z from -1 to 1.
        case 0x3301: {
            const CCylinder3D& c = static_cast<const CCylinder3D&>(b);
            return std::hypot(q.x, q.y) <= c.radius + slack && std::fabs(q.z) <= c.height / 2 + slack;
        }
        case 0x3303: return Len3(q) <= static_cast<const CSphere3D&>(b).radius + slack;
        // The cast below is unchecked, so a shape of another type needs its own case before it is
        // passed in.
        default: {
            // A triangle: the point test on a copy 1e-9 larger is not
            // available, so the distance to it decides.
            return PointTriangleDistance3D(static_cast<const CTriangle3D&>(b), PointPose3D(q)) <= slack;
        }
    }
}

TEST(PointResults3D, EndOnTheShapeAndLengthOfTheDistance) {
    std::mt19937_64 rng(3811);
    std::uniform_real_distribution<double> u(-3, 3), size(0.3, 2.5);
    for (int i = 0; i < 200; ++i) {
        const Vec3 p{u(rng), u(rng), u(rng)};
        const Frame3x4 P = PointPose3D(p);
        // Two separate draws give unequal halves: 1 and 2 make a segment from -0.5 to 1. Only its
        // length, 1.5, is used, for a segment from -0.75 to 0.75.
        const CSegment3D seg(Vec3{-size(rng) / 2, 0, 0}, Vec3{size(rng) / 2, 0, 0});
        // A centred segment: rebuild it about the origin.
        const CSegment3D centred(Vec3{-seg.length / 2, 0, 0}, Vec3{seg.length / 2, 0, 0});
        const CCircle3D circle(size(rng));
        const CDisc3D disc(size(rng));
        // C++ leaves the evaluation order of these arguments open, so one seed may give swapped
        // sizes under another compiler; the checks hold either way.
        const CRectangle3D rect(size(rng), size(rng));
        const CBox3D box(size(rng), size(rng), size(rng));
        const CCylinder3D cyl(size(rng), size(rng));
        const CSphere3D sphere(size(rng));
        CTriangle3D tri(Vec3{u(rng), u(rng), 0}, Vec3{u(rng), u(rng), 0}, Vec3{u(rng), u(rng), 0});
        tri.SetLocalPose(kIdentityFrame);    // vertices kept, frame = reference frame
        // The shape is held by reference, so the table must not outlive the loop body's locals.
        struct Case {
            const CGeometry3D& shape;
            CSegment3D result;
            double distance;
        };
        // The circle's and the sphere's distances are worked out here. For radius 2 and p = (3, 0,
        // 1) the radial gap is 1 and the height 1, so the circle is hypot(1, 1), about 1.414,
        // away.
        const Case cases[] = {
            {centred, PointSegmentDistanceResult(centred, P), PointSegmentDistance3D(centred, P)},
            {circle, PointCircleDistanceResult(circle, P),
             std::hypot(p.z, std::hypot(p.x, p.y) - circle.radius)},
            {disc, PointDiscDistanceResult(disc, P), PointDiscDistance3D(disc, P)},
            {rect, PointRectangleDistanceResult(rect, P), PointRectangleDistance3D(rect, P)},
            {box, PointBoxDistanceResult(box, P), PointBoxDistance3D(box, P)},
            {cyl, PointCylinderDistanceResult(cyl, P), PointCylinderDistance3D(cyl, P)},
            {sphere, PointSphereDistanceResult(sphere, P), std::fmax(0.0, Len3(p) - sphere.radius)},
            {tri, PointTriangleDistanceResult(tri, P), PointTriangleDistance3D(tri, P)},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "case " << i << " type " << std::hex << c.shape.GetTypeId());
            // The three checks work together: a segment from p to a point of the shape, as long as
            // the least distance, must end at a nearest point.
            EXPECT_LT(Len3(c.result.GetStart() - p), 1e-12);
            EXPECT_TRUE(OnShape3D(c.shape, c.result.GetEnd()));
            EXPECT_NEAR(c.result.length, c.distance, 1e-9);
        }
        EXPECT_NEAR(PointLineDistanceResult(P).length, std::hypot(p.y, p.z), 1e-12);
        EXPECT_NEAR(PointPlaneDistanceResult(P).length, std::fabs(p.z), 1e-12);
    }
}

TEST(PointResults3D, ToleranceRules) {
    const CCircle3D circle(2);
    // On the axis every rim point is equally near, so the rule picks the one on +x; the length is
    // hypot(2, 1.5) = 2.5.
    CSegment3D r = PointCircleDistanceResult(circle, PointPose3D({0, 0, 1.5}));
    EXPECT_LT(Len3(r.GetEnd() - Vec3{2, 0, 0}), 1e-12);
    EXPECT_NEAR(r.length, 2.5, 1e-12);
    // An offset of 1e-10 from the axis already gives a direction, so the end moves to +y instead
    // of falling back to +x.
    r = PointCircleDistanceResult(circle, PointPose3D({0, 1e-10, 1}));
    EXPECT_LT(Len3(r.GetEnd() - Vec3{0, 2, 0}), 1e-12);

    const CRectangle3D rect(2, 2);
    // A height of 1e-13 counts as lying in the rectangle, while 1e-11 must still be measured as a
    // distance.
    r = PointRectangleDistanceResult(rect, PointPose3D({0.2, 0.3, 1e-13}));
    EXPECT_EQ(r.length, 0.0);
    r = PointRectangleDistanceResult(rect, PointPose3D({0.2, 0.3, 1e-11}));
    EXPECT_NEAR(r.length, 1e-11, 1e-20);
    // The point is 5e-13 past the edge at x = 1. Its x is kept exactly and not clamped to 1, hence
    // the exact comparison.
    r = PointRectangleDistanceResult(rect, PointPose3D({1 + 5e-13, 0.3, 1}));
    EXPECT_EQ(r.GetEnd().x, r.GetStart().x);

    const CCylinder3D cyl(1, 2);
    // The radial distance is hypot(3, 4) = 5, so scaling to radius 1 gives (0.6, 0.8), and z = 5
    // is clamped to the cap at 1.
    r = PointCylinderDistanceResult(cyl, PointPose3D({3, 4, 5}));
    EXPECT_LT(Len3(r.GetEnd() - Vec3{0.6, 0.8, 1}), 1e-12);
    for (const Vec3& inside : {Vec3{0.1, 0.2, 0.3}}) {
        EXPECT_EQ(PointCylinderDistanceResult(cyl, PointPose3D(inside)).length, 0.0);
        EXPECT_EQ(PointBoxDistanceResult(CBox3D(1, 1, 1), PointPose3D(inside)).length, 0.0);
        EXPECT_EQ(PointSphereDistanceResult(CSphere3D(1), PointPose3D(inside)).length, 0.0);
    }
    r = PointDiscDistanceResult(CDisc3D(1), PointPose3D({0.3, 0.3, 5e-13}));
    EXPECT_EQ(r.length, 0.0);
    EXPECT_EQ(r.GetEnd().z, 5e-13);    // at the point, not at its foot

    // A segment 5e-7 long is answered by its start alone: even for x = 5, where the other end is
    // nearer, the result is x = -2.5e-7.
    const CSegment3D tiny(Vec3{-2.5e-7, 0, 0}, Vec3{2.5e-7, 0, 0});
    for (const Vec3& p : {Vec3{5, 1, 0}, Vec3{-5, 0, 2}}) {
        EXPECT_NEAR(PointSegmentDistanceResult(tiny, PointPose3D(p)).GetEnd().x, -2.5e-7, 1e-12);
    }
    // The same rule for a posed segment of length 1e-7: the point (9, 9, 9) is nearer the far end,
    // yet the start is returned.
    const Frame3x4 S{AxisAngle({0, 0, 1}, 0.5), {1, 1, 0}};
    const Vec3 start = Map(S, {-0.5e-7, 0, 0});
    EXPECT_LT(Len3(ClosestPointOnSegment3D({9, 9, 9}, 1e-7, S) - start), 1e-15);

    // A triangle whose vertices are off its plane is flattened onto z = 0.
    CTriangle3D tri;
    tri.vertices[0] = {0, 0, 1};
    tri.vertices[1] = {2, 0, 1};
    tri.vertices[2] = {0, 2, -1};
    // Flattened, the corners are (0, 0), (2, 0) and (0, 2), which enclose (0.5, 0.5). The plane
    // through the unflattened corners passes about 0.35 from the point, so a zero length shows the
    // flattening.
    r = PointTriangleDistanceResult(tri, PointPose3D({0.5, 0.5, 0}));
    EXPECT_EQ(r.length, 0.0);
}

TEST(PointDispatch3D, DistanceAndResultAgreeForEveryPartner) {
    std::mt19937_64 rng(3812);
    std::uniform_real_distribution<double> u(-3, 3), size(0.3, 2.5);
    const CPoint3D point;
    const CLine3D line;
    const CPlane3D plane;
    const CSegment3D seg(Vec3{-1, 0, 0}, Vec3{1, 0, 0});
    const CCircle3D circle(1.2);
    CTriangle3D tri(Vec3{-1, -1, 0}, Vec3{2, -1, 0}, Vec3{0, 1.5, 0});
    tri.SetLocalPose(kIdentityFrame);
    const CDisc3D disc(0.8);
    const CRectangle3D rect(1.5, 2.5);
    const CBox3D box(1, 2, 3);
    const CCylinder3D cyl(0.7, 2);
    const CSphere3D ball(1.1);
    const CGeometry3D* partners[] = {&point, &line, &plane, &seg, &circle, &tri, &disc, &rect, &box, &cyl, &ball};
    for (int i = 0; i < 100; ++i) {
        const Vec3 p{u(rng), u(rng), u(rng)};
        const Frame3x4 P = PointPose3D(p);
        // Radii run from 0.15 to 1.25, so the sphere may either overlap a partner or stand clear
        // of it.
        const CSphere3D sphere(0.5 * size(rng));
        for (const CGeometry3D* b : partners) {
            SCOPED_TRACE(::testing::Message() << "case " << i << " type " << std::hex << b->GetTypeId());
            const double d = CPoint3D::PairDistance(*b, P);
            const CSegment3D r = CPoint3D::PairDistanceResult(*b, P);
            EXPECT_NEAR(r.length, d, 1e-9);
            EXPECT_LT(Len3(r.GetStart() - p), 1e-12);

            // The solid sphere at p: the point's answers less the radius.
            const double ds = CSphere3D::DistanceTo(sphere, *b, P);
            // With d = 0.4 and radius 0.5 the difference is -0.1, which must come out as 0 and not
            // as a negative depth.
            EXPECT_NEAR(ds, std::fmax(0.0, d - sphere.radius), 1e-9);
            const CSegment3D rs = SphereDistanceResult(sphere, *b, P);
            EXPECT_NEAR(rs.length, ds, 1e-9);
            EXPECT_LT(Len3(rs.GetEnd() - r.GetEnd()), 1e-9) << "ends at the partner's nearest point";
            // Without a gap the segment shrinks to the partner's nearest point, which may lie
            // inside the sphere, so the start is on the surface only when the length is positive.
            if (rs.length > 1e-9) {
                EXPECT_NEAR(Len3(rs.GetStart() - p), sphere.radius, 1e-9);
            }
        }
    }
    // A point list has no answer in this dispatch: the distance is NaN, but the result is a
    // zero-length segment at the origin, so its length alone does not tell it from a contact.
    CPointList3D unknown;
    EXPECT_TRUE(std::isnan(CPoint3D::PairDistance(unknown, PointPose3D({1, 2, 3}))));
    const CSegment3D none = CPoint3D::PairDistanceResult(unknown, PointPose3D({1, 2, 3}));
    EXPECT_EQ(none.length, 0.0);
    EXPECT_EQ(Len3(none.GetStart()), 0.0);

    // A sphere exactly one radius from a segment touches it there; 1e-11
    // farther it is 1e-11 away.
    const CSphere3D unit(1);
    const CSegment3D touch = SphereDistanceResult(unit, seg, PointPose3D({0.5, 1, 0}));
    EXPECT_EQ(touch.length, 0.0);
    EXPECT_LT(Len3(touch.GetStart() - Vec3{0.5, 0, 0}), 1e-15);
    // The touching tolerance must not swallow a gap of 1e-11.
    EXPECT_NEAR(CSphere3D::DistanceTo(unit, seg, PointPose3D({0.5, 1 + 1e-11, 0})), 1e-11, 1e-15);
}

}  // namespace
