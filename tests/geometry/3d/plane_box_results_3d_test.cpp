// Closest points of planes, boxes and spheres: the worked values, turned box
// pairs (slabs among them) against brute force, a plane against a box.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/shapes_3d_support.h"

namespace {

using namespace geo3dtest;

// Euclidean distance from q to a box centred on the origin with its sides along the axes, found
// from how far q passes each half size. Clamping at 0 drops the axes on which q is within the box,
// so a point inside or on the surface gives 0. For the unit cube, q = (2.5, 0, -0.5) has excesses
// 2, 0, 0 and gap 2.
double PointBoxGap3D(const Vec3& q, const CBox3D& b) {
    const double ex = std::fmax(std::fabs(q.x) - b.sizeX / 2, 0.0), ey = std::fmax(std::fabs(q.y) - b.sizeY / 2, 0.0),
                 ez = std::fmax(std::fabs(q.z) - b.sizeZ / 2, 0.0);
    return std::sqrt(ex * ex + ey * ey + ez * ez);
}

TEST(BoxResults3D, WorkedValues) {
    const CBox3D cube(1, 1, 1);
    // The facing sides overlap over y from 0 to 0.5 and the full z range, so a whole patch of
    // points ties at distance 2. The expected ends pin which one is returned: the patch's corner
    // of least y and z.
    CSegment3D r = BoxBoxDistanceResult(cube, cube, Frame3x4{kIdentityRotation, {3, 0.5, 0}});
    EXPECT_LT(Len3(r.GetStart() - Vec3{2.5, 0, -0.5}), 1e-12);
    EXPECT_LT(Len3(r.GetEnd() - Vec3{0.5, 0, -0.5}), 1e-12);
    EXPECT_NEAR(r.length, 2.0, 1e-12);

    // The plane cuts the cube at z = 0.2. The expected start is where the diagonal from (-0.5,
    // -0.5, 0.5) to (0.5, 0.5, -0.5) crosses it, 0.3 along each axis.
    r = PlaneBoxDistanceResult(cube, Frame3x4{kIdentityRotation, {0, 0, 0.2}});
    EXPECT_EQ(r.length, 0.0);
    EXPECT_LT(Len3(r.GetStart() - Vec3{-0.2, -0.2, 0.2}), 1e-12);
    // All of the top face ties here; the corner of least x and y is expected.
    r = PlaneBoxDistanceResult(cube, Frame3x4{kIdentityRotation, {0, 0, 1.5}});
    EXPECT_LT(Len3(r.GetStart() - Vec3{-0.5, -0.5, 1.5}), 1e-12);
    EXPECT_LT(Len3(r.GetEnd() - Vec3{-0.5, -0.5, 0.5}), 1e-12);

    const CSphere3D ball(1);
    // The centre is 3 from the x axis, so the gap is 3 - 1 = 2.
    r = SphereLineDistanceResult(ball, Frame3x4{kIdentityRotation, {2, 0, 3}});
    EXPECT_NEAR(r.length, 2.0, 1e-12);
    EXPECT_LT(Len3(r.GetEnd() - Vec3{2, 0, 0}), 1e-12);
    EXPECT_EQ(SphereLineDistanceResult(ball, Frame3x4{kIdentityRotation, {2, 0, 0.5}}).length, 0.0);
    // With the centre below the plane, the nearest surface point is the sphere's top, z = -4 + 1 =
    // -3.
    r = SpherePlaneDistanceResult(ball, Frame3x4{kIdentityRotation, {1, 2, -4}});
    EXPECT_LT(Len3(r.GetStart() - Vec3{1, 2, -3}), 1e-12);
    EXPECT_NEAR(r.length, 3.0, 1e-12);
    EXPECT_EQ(SpherePlaneDistanceResult(ball, Frame3x4{kIdentityRotation, {1, 2, -1}}).length, 0.0);

    // The quarter turn about x takes the normal onto the y axis, giving the plane y = 2, with the
    // point at the origin.
    r = PlanePointDistanceResult(Frame3x4{AxisAngle({1, 0, 0}, M_PI / 2), {0, 2, 0}});
    EXPECT_NEAR(r.length, 2.0, 1e-12);
    EXPECT_LT(Len3(r.GetEnd()), 1e-12);
    const CSegment3D seg(Vec3{-1, 0, 0}, Vec3{1, 0, 0});
    r = PlaneSegmentDistanceResult(seg, Frame3x4{kIdentityRotation, {0, 0, 1}});
    EXPECT_NEAR(r.length, 1.0, 1e-12);
    EXPECT_NEAR(r.GetEnd().z, 0.0, 1e-12);
}

// Brute force: a dense grid on A's surface against B's exact point gap; the
// result never exceeds what the samples realise.
TEST(BoxResults3D, TurnedBoxesAgreeWithSampledTruth) {
    std::mt19937_64 rng(3830);
    std::uniform_real_distribution<double> size(0.3, 3.0), thin(0.05, 0.3), u(-1, 1);
    constexpr int kGrid = 40;
    for (int i = 0; i < 60; ++i) {
        // Every third pair: two long slabs crossing at an angle.
        const bool slabs = i % 3 == 0;
        const CBox3D a = slabs ? CBox3D(6, thin(rng), thin(rng)) : CBox3D(size(rng), size(rng), size(rng));
        const CBox3D b = slabs ? CBox3D(thin(rng), 6, thin(rng)) : CBox3D(size(rng), size(rng), size(rng));
        Frame3x4 P = RandomFrame(rng, 2.5);
        // The axis leans mostly to z and the angle stays within 0.6, so the slabs, one long in x
        // and the other in y, still cross. The z offset runs from -0.5 to 1.5.
        if (slabs) P = Frame3x4{AxisAngle({u(rng), u(rng), 4}, 0.6 * u(rng)), {u(rng), u(rng), 0.5 + u(rng)}};
        const double h[3] = {a.sizeX / 2, a.sizeY / 2, a.sizeZ / 2};
        double truth = INFINITY;
        for (int face = 0; face < 6; ++face) {
            const int k = face / 2;
            for (int p = 0; p <= kGrid; ++p) {
                for (int q = 0; q <= kGrid; ++q) {
                    double c[3];
                    // Axis k is held at one side while the other two sweep the face; p = 10 of 40
                    // gives -0.5 of the half size.
                    c[k] = face % 2 ? h[k] : -h[k];
                    c[(k + 1) % 3] = (2.0 * p / kGrid - 1) * h[(k + 1) % 3];
                    c[(k + 2) % 3] = (2.0 * q / kGrid - 1) * h[(k + 2) % 3];
                    truth = std::fmin(truth, PointBoxGap3D(Map(P, {c[0], c[1], c[2]}), b));
                }
            }
        }
        // Grid steps are 2h / kGrid per axis, so a face point lies within |h| / kGrid of a sample.
        // The gap changes no faster than the point moves, so this bound allows twice that.
        const double bound = 2 * Len3({h[0], h[1], h[2]}) / kGrid;
        const CSegment3D r = BoxBoxDistanceResult(a, b, P);
        SCOPED_TRACE(::testing::Message() << i << (slabs ? " slabs" : ""));
        EXPECT_LE(r.length, truth + 1e-9);
        EXPECT_GE(r.length, truth - bound);
        EXPECT_LE(PointBoxGap3D(r.GetEnd(), b), 1e-9);
        // The start is given in B's frame and must go back through P before it is measured against
        // A.
        EXPECT_LE(PointBoxGap3D(MapInverse(P, r.GetStart()), a), 1e-9);
        // The plane of A's top face against B: crossing or apart.
        Frame3x4 top = P;
        // Only the origin moves, to the centre of A's top face; the plane keeps A's z axis as its
        // normal.
        top.t = Map(P, {0, 0, h[2]});
        const CSegment3D rp = PlaneBoxDistanceResult(b, top);
        EXPECT_LE(PointBoxGap3D(rp.GetEnd(), b), 1e-9);
        EXPECT_NEAR(Dot(rp.GetStart() - top.t, Column(top.R, 2)), 0.0, 1e-9);
    }
}

}  // namespace

namespace {

using namespace geo3dtest;

TEST(CirclePlaneResults3D, AgreeWithSampledRims) {
    std::mt19937_64 rng(3831);
    std::uniform_real_distribution<double> size(0.3, 2.0);
    constexpr int kRim = 20000;
    for (int i = 0; i < 80; ++i) {
        Frame3x4 P = RandomFrame(rng, 2.0);
        // Turning about z alone leaves the whole rim at height P.t.z, so every rim point ties.
        if (i % 10 == 0) P.R = AxisAngle({0, 0, 1}, 0.2 * i);    // parallel to the plane
        const double r = size(rng);
        const CCircle3D circle(r);
        const CDisc3D disc(r);
        double low = INFINITY, high = -INFINITY, toPoint = INFINITY;
        for (int k = 0; k < kRim; ++k) {
            const double a = 2 * M_PI * k / kRim;
            const Vec3 q = Map(P, {r * std::cos(a), r * std::sin(a), 0});
            low = std::fmin(low, q.z);
            high = std::fmax(high, q.z);
            toPoint = std::fmin(toPoint, Len3(q));
        }
        // Heights on both sides of zero mean the rim crosses the plane. Otherwise the nearer
        // extreme counts: low = -2, high = -0.3 gives 0.3.
        const double truth = (low <= 0 && high >= 0) ? 0.0 : std::fmin(std::fabs(low), std::fabs(high));
        // One arc step between samples; the nearest sample is at most half of this away.
        const double bound = 2 * M_PI * r / kRim;
        SCOPED_TRACE(i);
        const CSegment3D rc = CirclePlaneDistanceResult(circle, P);
        EXPECT_LE(rc.length, truth + 1e-9);
        EXPECT_GE(rc.length, truth - bound);
        EXPECT_NEAR(rc.GetEnd().z, 0.0, 1e-9);
        const Vec3 s = MapInverse(P, rc.GetStart());
        // Combines the height off the circle's plane with the radial error, so both must vanish.
        EXPECT_NEAR(std::hypot(s.z, std::hypot(s.x, s.y) - r), 0.0, 1e-9) << "starts on the rim";
        // The disc against the plane (posed) and the plane against the disc.
        EXPECT_NEAR(DiscPlaneDistanceResult(disc, P).length, rc.length, 1e-9);
        // The inverse pose puts the plane in the disc's frame for the swapped order. Height varies
        // linearly over a disc, so its extremes lie on the rim and the length must equal the
        // circle's.
        Frame3x4 Q = P;
        InvertFrame(Q);
        EXPECT_NEAR(PlaneDiscDistanceResult(disc, Q).length, rc.length, 1e-9);
        const CSegment3D rp = CirclePointDistanceResult(circle, P);
        EXPECT_LE(rp.length, toPoint + 1e-9);
        EXPECT_GE(rp.length, toPoint - bound);
        EXPECT_LT(Len3(rp.GetEnd()), 1e-9);
    }
    // In the plane: zero length at its angle-0 point.
    const CSegment3D flat = CirclePlaneDistanceResult(CCircle3D(1.5), Frame3x4{kIdentityRotation, {1, 2, 0}});
    EXPECT_EQ(flat.length, 0.0);
}

}  // namespace
