#include "motion/dynlimits/cartesian_dyn_limit.h"

#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "math/frames/frame_algebra.h"

namespace {
namespace cartesian_dyn_limit_test {

CartesianDynLimit& Cart(RtSharedPtr<DynLimit>& p) { return static_cast<CartesianDynLimit&>(*p); }

TEST(CartesianDynLimitDescriptor, WriteReadAndRefuse) {
    RtSharedPtr<DynLimit> xyz = ConstructCartesianXYZDynLimit();
    EXPECT_EQ(xyz->GetKind(), kDynLimitCartesianXYZ);
    Cart(xyz).velocity = 3;
    Cart(xyz).acceleration = 4;
    Cart(xyz).jerk = 5;
    uint8_t buf[40];
    std::memset(buf, 0, sizeof buf);
    EXPECT_EQ(xyz->WriteDescriptor(buf, 31), kHrDynLimitBadDescriptor);
    ASSERT_EQ(xyz->WriteDescriptor(buf, 32), S_OK_);
    EXPECT_EQ(LoadDescriptorU16(buf + 2), 32);
    EXPECT_EQ(LoadDescriptorU32(buf + 4), 32u);
    RtSharedPtr<DynLimit> back = ConstructCartesianXYZDynLimit();
    ASSERT_EQ(back->ReadDescriptor(buf, 32), S_OK_);
    EXPECT_EQ(Cart(back).jerk, 5);
    uint8_t again[32];
    ASSERT_EQ(back->WriteDescriptor(again, 32), S_OK_);
    EXPECT_EQ(std::memcmp(buf, again, 32), 0);

    // A type-33 descriptor into an XYZ object, or a length of 31: refused, unchanged.
    RtSharedPtr<DynLimit> xy = ConstructCartesianXYDynLimit();
    Cart(xy).velocity = 9;
    ASSERT_EQ(xy->WriteDescriptor(buf, 32), S_OK_);
    EXPECT_EQ(back->ReadDescriptor(buf, 32), kHrDynLimitBadDescriptor);
    ASSERT_EQ(xyz->WriteDescriptor(buf, 32), S_OK_);
    StoreDescriptorU32(buf + 4, 31);
    Cart(back).velocity = 1;
    EXPECT_EQ(back->ReadDescriptor(buf, 40), kHrDynLimitBadDescriptor);
    EXPECT_EQ(Cart(back).velocity, 1);
    RtSharedPtr<DynLimit> c = xy->Clone();
    EXPECT_EQ(c->GetKind(), kDynLimitCartesianXY);
    EXPECT_EQ(Cart(c).velocity, 9);
}

TEST(CartesianDynLimitValues, InvalidAndMerge) {
    RtSharedPtr<DynLimit> x = ConstructCartesianXYDynLimit();
    EXPECT_FALSE(x->HasInvalidLimits());
    Cart(x).velocity = kDefaultMarker;
    EXPECT_FALSE(x->HasInvalidLimits());
    Cart(x).acceleration = 1e302;
    EXPECT_TRUE(x->HasInvalidLimits());
    Cart(x).acceleration = -1;
    EXPECT_TRUE(x->HasInvalidLimits());
    Cart(x).acceleration = 1e300;
    Cart(x).jerk = kNoValueMarker;
    RtSharedPtr<DynLimit> o = ConstructCartesianXYDynLimit();
    Cart(o).velocity = 2;
    Cart(o).acceleration = 3;
    Cart(o).jerk = 4;
    RtSharedPtr<DynLimit> other3 = ConstructCartesianXYZDynLimit();
    x->MergeDefaults(*other3);
    EXPECT_TRUE(IsDefaultMarker(Cart(x).velocity));
    x->MergeDefaults(*o);
    EXPECT_EQ(Cart(x).velocity, 2);
    EXPECT_EQ(Cart(x).acceleration, 3);
    EXPECT_TRUE(IsNoValueMarker(Cart(x).jerk));
}

TEST(CartesianDynLimitBounds, Cases) {
    RtSharedPtr<DynLimit> xy = ConstructCartesianXYDynLimit();
    RtSharedPtr<DynLimit> xyz = ConstructCartesianXYZDynLimit();
    Cart(xy).velocity = Cart(xyz).velocity = 10;
    JetSet jets;
    jets.originVelocity = {3, 4, 0};
    double lo = NAN, hi = NAN;
    EXPECT_TRUE(xy->GetVelocityBounds(jets, lo, hi));
    EXPECT_DOUBLE_EQ(lo, -2);
    EXPECT_DOUBLE_EQ(hi, 2);
    jets.originVelocity = {0, 0, 5};
    lo = hi = NAN;
    EXPECT_FALSE(xy->GetVelocityBounds(jets, lo, hi));
    EXPECT_TRUE(std::isnan(lo) && std::isnan(hi));
    EXPECT_TRUE(xyz->GetVelocityBounds(jets, lo, hi));
    EXPECT_DOUBLE_EQ(lo, -2);
    EXPECT_DOUBLE_EQ(hi, 2);

    RtSharedPtr<DynLimit> acc = ConstructCartesianXYZDynLimit();
    Cart(acc).acceleration = 1;
    jets.originVelocity = {1, 0, 0};
    jets.originAcceleration = {0, 2, 0};
    lo = hi = NAN;
    EXPECT_TRUE(acc->GetVelocityBounds(jets, lo, hi));
    EXPECT_NEAR(hi, 0.7071032456, 1e-10);
    EXPECT_NEAR(lo, -0.7071032456, 1e-10);
    // The centripetal part alone exceeds A: empty range.
    lo = hi = NAN;
    EXPECT_TRUE(acc->GetAccelerationBounds(jets, 1.0, lo, hi));
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, -1);
}

Vec3 Sc(double k, const Vec3& v) { return {k * v.x, k * v.y, k * v.z}; }

// Magnitudes of the time velocity, acceleration and jerk by the chain rule.
void Magnitudes(const Vec3& v, const Vec3& a, const Vec3& j, double sd, double sdd, double sddd, double out[3]) {
    const Vec3 V = Sc(sd, v);
    const Vec3 A = Sc(sdd, v) + Sc(sd * sd, a);
    const Vec3 J = Sc(sddd, v) + Sc(3 * sd * sdd, a) + Sc(sd * sd * sd, j);
    out[0] = std::sqrt(Dot(V, V));
    out[1] = std::sqrt(Dot(A, A));
    out[2] = std::sqrt(Dot(J, J));
}

TEST(CartesianDynLimitBounds, BruteForceAgainstChainRule) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int trial = 0; trial < 200; ++trial) {
        JetSet jets;
        jets.originVelocity = {u(rng), u(rng), u(rng)};
        jets.originAcceleration = {u(rng), u(rng), u(rng)};
        jets.originJerk = {u(rng), u(rng), u(rng)};
        const Vec3 v = jets.originVelocity, a = jets.originAcceleration, j = jets.originJerk;
        double m[3];
        // Velocity alone.
        RtSharedPtr<DynLimit> vel = ConstructCartesianXYZDynLimit();
        Cart(vel).velocity = 2;
        double lo = NAN, hi = NAN;
        vel->GetVelocityBounds(jets, lo, hi);
        Magnitudes(v, a, j, hi, 0, 0, m);
        EXPECT_NEAR(m[0], 2, 1e-12);
        // Acceleration alone at a small path velocity: |v sdd + a sd^2| = A at both ends.
        RtSharedPtr<DynLimit> acc = ConstructCartesianXYZDynLimit();
        Cart(acc).acceleration = 5;
        const double sd = 0.5 * u(rng);
        lo = hi = NAN;
        acc->GetAccelerationBounds(jets, sd, lo, hi);
        ASSERT_LE(lo, hi);
        Magnitudes(v, a, j, sd, hi, 0, m);
        EXPECT_NEAR(m[1], 5, 1e-9);
        Magnitudes(v, a, j, sd, lo, 0, m);
        EXPECT_NEAR(m[1], 5, 1e-9);
        Magnitudes(v, a, j, sd, hi + 1e-6, 0, m);
        EXPECT_GT(m[1], 5);
        // Jerk alone.
        RtSharedPtr<DynLimit> jrk = ConstructCartesianXYZDynLimit();
        Cart(jrk).jerk = 20;
        const double sdd = u(rng);
        lo = hi = NAN;
        jrk->GetJerkBounds(jets, sd, sdd, lo, hi);
        ASSERT_LE(lo, hi);
        Magnitudes(v, a, j, sd, sdd, hi, m);
        EXPECT_NEAR(m[2], 20, 1e-8);
        Magnitudes(v, a, j, sd, sdd, lo, m);
        EXPECT_NEAR(m[2], 20, 1e-8);
        Magnitudes(v, a, j, sd, sdd, hi + 1e-6, m);
        EXPECT_GT(m[2], 20);
    }
}

TEST(CartesianDynLimitBounds, OffsetVelocityAndAcceleration) {
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> u(-1, 1);
    RtSharedPtr<DynLimit> vel = ConstructCartesianXYZDynLimit();
    Cart(vel).velocity = 3;
    RtSharedPtr<DynLimit> acc = ConstructCartesianXYZDynLimit();
    Cart(acc).acceleration = 4;
    for (int trial = 0; trial < 100; ++trial) {
        CMotionState p, o;
        p.frame.vel.v = {u(rng), u(rng), u(rng)};
        p.frame.acc.v = {u(rng), u(rng), u(rng)};
        o.frame.vel.v = {u(rng), u(rng), u(rng)};
        o.frame.acc.v = {u(rng), u(rng), u(rng)};
        double lo = NAN, hi = NAN;
        vel->GetVelocityBoundsWithOffset(p, o, lo, hi);
        const Vec3 w = Sc(hi, p.frame.vel.v) + o.frame.vel.v;
        EXPECT_NEAR(std::sqrt(Dot(w, w)), 3, 1e-9);
        const double sd = u(rng);
        lo = hi = NAN;
        acc->GetAccelerationBoundsWithOffset(p, o, sd, lo, hi);
        const Vec3 A = Sc(lo, p.frame.vel.v) + Sc(sd * sd, p.frame.acc.v) + o.frame.acc.v;
        EXPECT_NEAR(std::sqrt(Dot(A, A)), 4, 1e-9);
    }
    // An offset longer than V perpendicular to the path: empty range.
    CMotionState p, o;
    p.frame.vel.v = {1, 0, 0};
    o.frame.vel.v = {0, 4, 0};
    double lo = NAN, hi = NAN;
    EXPECT_TRUE(vel->GetVelocityBoundsWithOffset(p, o, lo, hi));
    EXPECT_GT(lo, hi);
}

TEST(CartesianDynLimitWithin, Orders) {
    RtSharedPtr<DynLimit> x = ConstructCartesianXYZDynLimit();
    Cart(x).velocity = 2;
    Cart(x).acceleration = 2;
    Cart(x).jerk = 2;
    const DynLimitTolerances tol{1e-9, 0, 1e-9, 0, 1e-9, 0};
    JetSet jets;
    jets.frame.vel.v = {1, 1, 0};
    jets.frame.acc.v = {0, 1, 0};
    jets.frame.jerk.v = {0, 0, 5};
    EXPECT_TRUE(x->IsWithinLimits(jets, 2, tol));
    EXPECT_FALSE(x->IsWithinLimits(jets, 3, tol));
    EXPECT_TRUE(x->IsWithinLimits(jets, 0, tol));
    jets.frame.vel.v = {3, 0, 0};
    EXPECT_FALSE(x->IsWithinLimits(jets, 1, tol));
}

}  // namespace cartesian_dyn_limit_test
}  // namespace
