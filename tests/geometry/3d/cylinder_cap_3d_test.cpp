// A piece whose nearest axis point is a cylinder's cap centre is measured to
// that cap, however far from the origin the pair lies and however little its
// rotation strays from orthonormal (short of the repair): held against the
// same pair without the stray, against the pair scaled down (distances scale
// with it) and against dense samples of the pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "geometry/3d/cylinder_cap_3d.h"
#include "geometry/3d/pair_dispatch_3d.h"
#include "geometry/3d/pair_intersects_3d.h"
#include "geometry/3d/shapes_3d_support.h"

namespace {

using namespace geo3dtest;

// A pose of a piece beyond one of the cylinder's caps (half height h), at
// `far` times the cylinder's own scale.
Frame3x4 BeyondCap(std::mt19937_64& rng, int i, double h, double far) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const Vec3 axis{u(rng), u(rng), 1.0};
    const double turn = 0.5 * u(rng);
    const double x = 3.0 * far * u(rng), y = 3.0 * far * u(rng);
    const double z = (i % 2 == 0 ? 1.0 : -1.0) * (2.0 * h + far * (1.0 + 8.0 * std::fabs(u(rng))));
    return Frame3x4{AxisAngle(axis, turn), {x, y, z}};
}

// The distance from the solid cylinder (radius r, half height h) of p.
double FromCylinder(const Vec3& p, double r, double h) {
    const double dr = std::fmax(std::sqrt(p.x * p.x + p.y * p.y) - r, 0.0), dz = std::fmax(std::fabs(p.z) - h, 0.0);
    return std::sqrt(dr * dr + dz * dz);
}

TEST(CylinderCap3D, TheCapTestAllowsForScaleAndStrayRotations) {
    const Frame3x4 unit = kIdentityFrame;
    Frame3x4 far = kIdentityFrame;
    far.t = {1e4, -2e4, 3e4};
    Frame3x4 stray = kIdentityFrame;
    for (double& m : stray.R.m) m *= 1.0 + 1e-12;
    struct Case {
        Vec3 off;
        const Frame3x4* P;
        double h, L;
        bool at;
    } cases[] = {
        {{0.0, 0.0, 1e-12}, &unit, 0.5, 1.0, true},    // the fixed tolerance
        {{0.0, 0.0, 2e-12}, &unit, 0.5, 1.0, false},   // beyond it at a unit scale
        {{1e-12, 0.0, 1e-12}, &unit, 0.5, 1.0, false},
        {{0.0, 0.0, 2e-12}, &far, 0.5, 1.0, true},     // within the rounding of 6e4
        {{0.0, 0.0, 1e-8}, &far, 0.5, 1.0, false},
        {{0.0, 0.0, 5e-12}, &stray, 0.5, 1.0, true},   // within the stray's reach
        {{0.0, 0.0, 1e-10}, &stray, 0.5, 1.0, false},
        {{0.0, 0.0, NAN}, &unit, 0.5, 1.0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AtCylinderCap(c.off, *c.P, c.h, c.L), c.at) << c.off.z << " " << c.P->t.x;
}

TEST(CylinderCap3D, PiecesBeyondACapKeepTheirDistanceUnderAStrayRotation) {
    std::mt19937_64 rng(2711);
    const CCylinder3D B(0.4, 1.0);
    const RtSharedPtr<CPrimitive3D> pieces[] = {
        MakeSharedSegment3D(-0.4, 0, 0, 0.4, 0, 0), MakeSharedDisc3D(0.3), MakeSharedCircle3D(0.35),
        MakeSharedBox3D(0.3, 0.4, 0.2), MakeSharedCylinder3D(0.2, 0.6), MakeSharedRectangle3D(0.5, 0.3),
        MakeSharedInPlace<CTriangle3D>(Vec3{-0.3, -0.2, 0}, Vec3{0.3, -0.2, 0}, Vec3{0, 0.3, 0})};
    const double strays[] = {3e-13, -9e-13, 5e-11, -4e-10};
    for (const RtSharedPtr<CPrimitive3D>& A : pieces) {
        for (int i = 0; i < 400; ++i) {
            Frame3x4 P = BeyondCap(rng, i, 0.5, 1.0);
            const double plain = PairDistance(*A, B, P);
            const double stray = strays[i % 4];
            for (double& m : P.R.m) m *= 1.0 + stray;
            const double d = PairDistance(*A, B, P);
            ASSERT_NEAR(d, plain, 1e-9 + 40.0 * std::fabs(stray)) << std::hex << A->GetTypeId() << std::dec << " case " << i;
            EXPECT_FALSE(PairIntersects(*A, B, P)) << std::hex << A->GetTypeId() << std::dec << " case " << i;
        }
    }
}

TEST(CylinderCap3D, FarPiecesBeyondACapScaleWithThePair) {
    std::mt19937_64 rng(2713);
    for (const double far : {1e4, 1e5, 1e6}) {
        for (int i = 0; i < 300; ++i) {
            // The pair at unit scale, then the same pair `far` times larger.
            const Frame3x4 P = BeyondCap(rng, i, 0.5, 1.0);
            Frame3x4 Pbig = P;
            Pbig.t = far * P.t;
            const CCylinder3D small(0.4, 1.0), big(0.4 * far, far);
            const CSegment3D s(0.8, kIdentityFrame), sBig(0.8 * far, kIdentityFrame);
            const CDisc3D d(0.3), dBig(0.3 * far);
            EXPECT_NEAR(PairDistance(sBig, big, Pbig) / far, PairDistance(s, small, P), 1e-9) << far << " case " << i;
            EXPECT_NEAR(PairDistance(dBig, big, Pbig) / far, PairDistance(d, small, P), 1e-9) << far << " case " << i;
            EXPECT_FALSE(PairIntersects(sBig, big, Pbig)) << far << " case " << i;
            // The segment's result ends on it and on the cylinder's surface.
            Vec3 from, to;
            PairDistanceResult(sBig, big, Pbig).GetEndpoints(from, to);
            EXPECT_NEAR(FromCylinder(to, 0.4 * far, 0.5 * far), 0.0, 1e-9 * far) << far << " case " << i;
            // Against samples of the segment 4e-4 apart: never above them, and
            // below them by no more than their spacing.
            double sampled = HUGE_VAL;
            for (int k = 0; k <= 2000; ++k) {
                Vec3 p{0.8 * far * (k / 2000.0 - 0.5), 0.0, 0.0};
                TransformPoint(Pbig, p);
                sampled = std::fmin(sampled, FromCylinder(p, 0.4 * far, 0.5 * far));
            }
            const double got = PairDistance(sBig, big, Pbig);
            EXPECT_LE(got, sampled + 1e-9 * far) << far << " case " << i;
            EXPECT_GE(got, sampled - 4e-4 * far) << far << " case " << i;
        }
    }
}

// Every piece the rule serves, the pair `far` times larger against the pair
// at unit scale: the distance scales with it.
TEST(CylinderCap3D, EveryPieceFarBeyondACapScalesWithThePair) {
    std::mt19937_64 rng(2719);
    const auto pieces = [](double k) {
        return std::vector<RtSharedPtr<CPrimitive3D>>{
            MakeSharedSegment3D(-0.4 * k, 0, 0, 0.4 * k, 0, 0), MakeSharedDisc3D(0.3 * k), MakeSharedCircle3D(0.35 * k),
            MakeSharedBox3D(0.3 * k, 0.4 * k, 0.2 * k), MakeSharedCylinder3D(0.2 * k, 0.6 * k),
            MakeSharedRectangle3D(0.5 * k, 0.3 * k),
            MakeSharedInPlace<CTriangle3D>(Vec3{-0.3 * k, -0.2 * k, 0}, Vec3{0.3 * k, -0.2 * k, 0}, Vec3{0, 0.3 * k, 0})};
    };
    const std::vector<RtSharedPtr<CPrimitive3D>> unit = pieces(1.0);
    for (const double far : {1e4, 1e6}) {
        const std::vector<RtSharedPtr<CPrimitive3D>> big = pieces(far);
        const CCylinder3D small(0.4, 1.0), large(0.4 * far, far);
        for (size_t k = 0; k < unit.size(); ++k) {
            for (int i = 0; i < 200; ++i) {
                const Frame3x4 P = BeyondCap(rng, i, 0.5, 1.0);
                Frame3x4 Pbig = P;
                Pbig.t = far * P.t;
                EXPECT_NEAR(PairDistance(*big[k], large, Pbig) / far, PairDistance(*unit[k], small, P), 1e-9)
                    << std::hex << unit[k]->GetTypeId() << std::dec << " at " << far << " case " << i;
            }
        }
    }
}

}  // namespace
