// The spatial pair distances against independent truth: the public
// collision library where its answer is exact (sphere and box pairs), dense
// samples of a cylinder's surface against closed-form point distances on the
// curved pairs; and the allocation rule of Distance and DistanceResult.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "geometry/3d/primitives_3d.h"
#include "math/frames/frame_algebra.h"
#include "ortelia/ortelia.h"

#if __has_include(<fcl/fcl.h>)
#include <fcl/fcl.h>
#define KV_TEST_HAVE_FCL 1
#endif

namespace {

Frame3x4 RandomPose(std::mt19937_64& rng, double spread) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    return Frame3x4{RotationFromRotationVector({2.0 * u(rng), 2.0 * u(rng), 2.0 * u(rng)}),
                    {spread * u(rng), spread * u(rng), spread * u(rng)}};
}

Vec3 InFrame(const Frame3x4& f, const Vec3& global) { return RotateTransposed(f.R, global - f.t); }

// Closed-form distances of a global point to the solids posed by f.
double ToBox(const Vec3& h, const Frame3x4& f, const Vec3& x) {
    const Vec3 p = InFrame(f, x);
    const double gx = std::fmax(0.0, std::fabs(p.x) - h.x), gy = std::fmax(0.0, std::fabs(p.y) - h.y),
                 gz = std::fmax(0.0, std::fabs(p.z) - h.z);
    return std::sqrt(gx * gx + gy * gy + gz * gz);
}

double ToCylinder(double r, double half, const Frame3x4& f, const Vec3& x) {
    const Vec3 p = InFrame(f, x);
    const double radial = std::fmax(0.0, std::hypot(p.x, p.y) - r), axial = std::fmax(0.0, std::fabs(p.z) - half);
    return std::hypot(radial, axial);
}

// The smallest distance over a grid on the surface of the cylinder (r,
// height 2 half) posed by f, and the grid's sampling bound: every surface
// point lies within `bound` of a sample.
template <class ToOther>
double SampledFromCylinder(double r, double half, const Frame3x4& f, ToOther to, double& bound) {
    constexpr int kAround = 360, kAlong = 120, kRings = 60;
    double best = HUGE_VAL;
    const auto at = [&](double x, double y, double z) {
        Vec3 p{x, y, z};
        TransformPoint(f, p);
        best = std::fmin(best, to(p));
    };
    for (int i = 0; i < kAround; ++i) {
        const double a = 2.0 * M_PI * i / kAround, c = std::cos(a), s = std::sin(a);
        for (int k = 0; k <= kAlong; ++k) at(r * c, r * s, -half + 2.0 * half * k / kAlong);
        for (int k = 0; k < kRings; ++k) {
            const double rho = r * k / kRings;
            at(rho * c, rho * s, -half);
            at(rho * c, rho * s, half);
        }
    }
    const double arc = 2.0 * M_PI * r / kAround, step = std::fmax(2.0 * half / kAlong, r / kRings);
    bound = std::hypot(arc, step);
    return best;
}

#if KV_TEST_HAVE_FCL
fcl::Transform3d PeerPose(const Frame3x4& f) {
    fcl::Transform3d T = fcl::Transform3d::Identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) T.linear()(r, c) = f.R(r, c);
    T.translation() = fcl::Vector3d(f.t.x, f.t.y, f.t.z);
    return T;
}

double PeerDistance(const std::shared_ptr<fcl::CollisionGeometryd>& a, const Frame3x4& pa,
                    const std::shared_ptr<fcl::CollisionGeometryd>& b, const Frame3x4& pb) {
    const fcl::CollisionObjectd oa(a, PeerPose(pa)), ob(b, PeerPose(pb));
    fcl::DistanceRequestd request;
    request.distance_tolerance = 1e-15;
    fcl::DistanceResultd result;
    return std::fmax(0.0, fcl::distance(&oa, &ob, request, result));
}

// Sphere and box pairs over 100 000 seeded placements: the peer's
// distance where the pair stands apart; overlapping pairs answer 0 here
// and a penetration there.
TEST(PeerDistances3D, SphereAndBoxPairsMatchThePeer) {
    struct Kind {
        bool sphereA, sphereB;
    };
    const Kind kinds[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    std::mt19937_64 rng(148);
    std::uniform_real_distribution<double> size(0.05, 1.5);
    int checked = 0, apart = 0;
    for (int n = 0; n < 100000; ++n) {
        const Kind k = kinds[n % 4];
        const Vec3 ha{size(rng), size(rng), size(rng)}, hb{size(rng), size(rng), size(rng)};
        const Frame3x4 pa = RandomPose(rng, 2.5), pb = RandomPose(rng, 2.5);
        CSphere3D sa(ha.x), sb(hb.x);
        CBox3D ba(2 * ha.x, 2 * ha.y, 2 * ha.z), bb(2 * hb.x, 2 * hb.y, 2 * hb.z);
        CPrimitive3D& A = k.sphereA ? static_cast<CPrimitive3D&>(sa) : ba;
        CPrimitive3D& B = k.sphereB ? static_cast<CPrimitive3D&>(sb) : bb;
        A.SetLocalPose(pa);
        B.SetLocalPose(pb);
        const auto peer = [](bool sphere, const Vec3& h) -> std::shared_ptr<fcl::CollisionGeometryd> {
            if (sphere) return std::make_shared<fcl::Sphered>(h.x);
            return std::make_shared<fcl::Boxd>(2 * h.x, 2 * h.y, 2 * h.z);
        };
        const double d = A.Distance(B), e = PeerDistance(peer(k.sphereA, ha), pa, peer(k.sphereB, hb), pb);
        if (e > 1e-9) ++apart;
        ASSERT_NEAR(d, e, 1e-12 * (1.0 + e)) << "case " << n;
        ++checked;
    }
    EXPECT_EQ(checked, 100000);
    EXPECT_GT(apart, 30000);    // the placements exercise separated pairs too
}
#endif

// Box-cylinder and cylinder-cylinder: never above the nearest of the dense
// surface samples and within their sampling bound below it (unless one
// solid holds the other's centre, where surface samples say nothing).
TEST(PeerDistances3D, CurvedPairsWithinTheSamplingBound) {
    std::mt19937_64 rng(1480);
    std::uniform_real_distribution<double> size(0.1, 1.2);
    for (int n = 0; n < 200; ++n) {
        const double r = size(rng), half = size(rng);
        const Frame3x4 pc = RandomPose(rng, 2.0), po = RandomPose(rng, 2.0);
        CCylinder3D cylinder(r, 2 * half);
        cylinder.SetLocalPose(pc);
        double d = 0.0, sampled = 0.0, bound = 0.0;
        bool holds = false;
        if (n % 2 == 0) {
            const Vec3 h{size(rng), size(rng), size(rng)};
            CBox3D box(2 * h.x, 2 * h.y, 2 * h.z);
            box.SetLocalPose(po);
            d = box.Distance(cylinder);
            sampled = SampledFromCylinder(r, half, pc, [&](const Vec3& x) { return ToBox(h, po, x); }, bound);
            holds = ToBox(h, po, pc.t) == 0.0 || ToCylinder(r, half, pc, po.t) == 0.0;
        } else {
            const double r2 = size(rng), half2 = size(rng);
            CCylinder3D other(r2, 2 * half2);
            other.SetLocalPose(po);
            d = other.Distance(cylinder);
            sampled = SampledFromCylinder(r, half, pc, [&](const Vec3& x) { return ToCylinder(r2, half2, po, x); }, bound);
            holds = ToCylinder(r2, half2, po, pc.t) == 0.0 || ToCylinder(r, half, pc, po.t) == 0.0;
        }
        EXPECT_LE(d, sampled + 1e-12) << "case " << n;
        if (!holds) {
            EXPECT_GE(d, sampled - bound) << "case " << n;
        }
    }
}

// The distance of a global point from the triangle of global vertices q:
// its foot where that lies inside, else the nearest edge point.
double ToTriangle(const Vec3* q, const Vec3& x) {
    const Vec3 n = Cross(q[1] - q[0], q[2] - q[0]);
    const double h = Dot(x - q[0], n) / Dot(n, n);
    const Vec3 foot = x - h * n;
    bool inside = true;
    for (int i = 0; i < 3; ++i) inside = inside && Dot(Cross(q[(i + 1) % 3] - q[i], foot - q[i]), n) >= 0.0;
    if (inside) return std::fabs(h) * std::sqrt(Dot(n, n));
    double best = HUGE_VAL;
    for (int i = 0; i < 3; ++i) {
        const Vec3 e = q[(i + 1) % 3] - q[i];
        const double u = std::fmin(std::fmax(Dot(x - q[i], e) / Dot(e, e), 0.0), 1.0);
        const Vec3 g = x - (q[i] + u * e);
        best = std::fmin(best, std::sqrt(Dot(g, g)));
    }
    return best;
}

// Cylinder and triangle, in both orders: within the sampling bound of the
// cylinder's surface samples, never above them (unless the cylinder holds
// the whole triangle).
TEST(PeerDistances3D, CylinderTriangleWithinTheSamplingBound) {
    std::mt19937_64 rng(1481);
    std::uniform_real_distribution<double> size(0.1, 1.2), u(-1.0, 1.0);
    for (int n = 0; n < 200; ++n) {
        const double r = size(rng), half = size(rng);
        const Frame3x4 pc = RandomPose(rng, 1.5);
        CCylinder3D cylinder(r, 2 * half);
        cylinder.SetLocalPose(pc);
        Vec3 q[3];
        for (Vec3& v : q) v = {1.5 * u(rng), 1.5 * u(rng), 1.5 * u(rng)};
        CTriangle3D triangle(q[0], q[1], q[2]);
        const double d = n % 2 ? triangle.Distance(cylinder) : cylinder.Distance(triangle);
        double bound;
        const double sampled = SampledFromCylinder(r, half, pc, [&](const Vec3& x) { return ToTriangle(q, x); }, bound);
        EXPECT_LE(d, sampled + 1e-12) << "case " << n;
        bool held = true;
        for (const Vec3& v : q) held = held && ToCylinder(r, half, pc, v) == 0.0;
        if (!held) {
            EXPECT_GE(d, sampled - bound) << "case " << n;
        }
    }
}

// Distance allocates nothing; DistanceResult only the returned segment.
TEST(PeerDistances3D, DistanceAllocatesNothing) {
    std::mt19937_64 rng(14);
    CSphere3D sphere(0.5);
    CBox3D box(1.0, 0.8, 0.6), box2(1.4, 0.8, 1.1);
    CCylinder3D cylinder(0.4, 1.2), cylinder2(0.5, 0.9);
    CTriangle3D triangle(Vec3{-0.6, -0.4, 0.0}, Vec3{0.7, -0.3, 0.0}, Vec3{0.1, 0.8, 0.0});
    CPrimitive3D* shapes[] = {&sphere, &box, &cylinder, &triangle, &box2, &cylinder2};
    for (int n = 0; n < 40; ++n) {
        for (CPrimitive3D* s : shapes) s->SetLocalPose(RandomPose(rng, 1.5));
        for (CPrimitive3D* a : shapes) {
            for (CPrimitive3D* b : shapes) {
                if (a == b || (a == &triangle && b == &triangle)) continue;
                const int64_t before = OrteliaGetMemStats().allocations;
                volatile double d = a->Distance(*b);
                (void)d;
                EXPECT_EQ(OrteliaGetMemStats().allocations, before);
                const RtSharedPtr<CSegment3D> r = a->DistanceResult(*b);
                EXPECT_EQ(OrteliaGetMemStats().allocations, before + 1);
            }
        }
    }
}

// The same for the rim, flat and linear pieces against every piece, the
// searches of circles, discs and rectangles against boxes and cylinders
// included.
TEST(PeerDistances3D, FlatAndRimPiecesAllocateNothingInDistance) {
    std::mt19937_64 rng(15);
    CSphere3D sphere(0.5);
    CBox3D box(1.4, 0.8, 1.1);
    CCylinder3D cylinder(0.5, 0.9);
    CTriangle3D triangle(Vec3{-0.6, -0.4, 0.0}, Vec3{0.7, -0.3, 0.0}, Vec3{0.1, 0.8, 0.0});
    CCircle3D circle(0.45);
    CDisc3D disc(0.6), disc2(0.45);
    CRectangle3D rectangle(0.9, 0.7);
    CSegment3D segment(Vec3{-0.6, 0.1, 0.0}, Vec3{0.7, -0.2, 0.3});
    CPrimitive3D* flat[] = {&circle, &disc, &rectangle, &segment};
    CPrimitive3D* partners[] = {&sphere, &box, &cylinder, &triangle, &disc2, &circle, &rectangle};
    for (int n = 0; n < 20; ++n) {
        for (CPrimitive3D* s : flat) s->SetLocalPose(RandomPose(rng, 1.5));
        for (CPrimitive3D* s : partners) s->SetLocalPose(RandomPose(rng, 1.5));
        for (CPrimitive3D* a : flat) {
            for (CPrimitive3D* b : partners) {
                if (a == b) continue;
                for (int order = 0; order < 2; ++order) {
                    const CPrimitive3D& x = order == 0 ? *a : *b;
                    const CPrimitive3D& y = order == 0 ? *b : *a;
                    const int64_t before = OrteliaGetMemStats().allocations;
                    volatile double d = x.Distance(y);
                    (void)d;
                    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
                    const RtSharedPtr<CSegment3D> r = x.DistanceResult(y);
                    EXPECT_EQ(OrteliaGetMemStats().allocations, before + 1);
                }
            }
        }
    }
}

}  // namespace
