/*
 * Exercises the path limit type through the common limit interface: byte descriptors, marker
 * handling and merging, bounds on path speed, acceleration and jerk, offset motion, and the check
 * of a finished motion. Tests construct a limit, cast it down to set its box of six values, and
 * then ask for bounds, which come back through in-out arguments that tighten what the caller
 * passes in. Velocity and acceleration results feed the next stage, since acceleration bounds
 * depend on a chosen path speed and jerk bounds on speed and acceleration. The numeric results are
 * compared with hand-sized vectors, an independent chain-rule calculation, or a second route to
 * the same bounds.
 */
#include "motion/dynlimits/path_dyn_limit.h"

#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "math/frames/frame_algebra.h"

namespace {
namespace path_dyn_limit_test {

Vec3 Scale(double k, const Vec3& v) { return {k * v.x, k * v.y, k * v.z}; }

TEST(PathDynLimitDescriptor, LimitSetWritesAndReadsBack) {
    // The third entry of the set is a deceleration given as a magnitude: 3 becomes amin -3, while
    // the single jerk value 10 becomes the pair -10 and 10.
    RtSharedPtr<DynLimit> p = ConstructPathXYDynLimitFromLimitSet(LimitSet{2, 1, 3, 10});
    const LimitBox& b = static_cast<PathDynLimit&>(*p).limits;
    EXPECT_EQ(b.vmin, 0);
    EXPECT_EQ(b.vmax, 2);
    EXPECT_EQ(b.amin, -3);
    EXPECT_EQ(b.amax, 1);
    EXPECT_EQ(b.jmin, -10);
    EXPECT_EQ(b.jmax, 10);
    EXPECT_EQ(p->GetKind(), kDynLimitPathXY);
    uint8_t buf[64];
    std::memset(buf, 0xAB, sizeof buf);
    // One byte short must be refused before anything is written, so the 0xAB fill has to survive
    // untouched.
    EXPECT_EQ(p->WriteDescriptor(buf, 55), kHrDynLimitBadDescriptor);
    for (uint8_t c : buf) EXPECT_EQ(c, 0xAB);
    ASSERT_EQ(p->WriteDescriptor(buf, 56), S_OK_);
    // Layout: a 16-bit version, a 16-bit kind, a 32-bit total length, then six doubles from offset
    // 8. That gives 8 + 6 * 8 = 56 bytes, and amin, the third double, sits at 8 + 2 * 8 = 24.
    EXPECT_EQ(LoadDescriptorU16(buf), 32);
    EXPECT_EQ(LoadDescriptorU16(buf + 2), 17);
    EXPECT_EQ(LoadDescriptorU32(buf + 4), 56u);
    EXPECT_EQ(LoadDescriptorF64(buf + 24), -3.0);
    // The buffer is larger than the descriptor, so this byte shows that writing stops at its end.
    EXPECT_EQ(buf[56], 0xAB);

    RtSharedPtr<DynLimit> q = ConstructPathXYDynLimit();
    ASSERT_EQ(q->ReadDescriptor(buf, 56), S_OK_);
    uint8_t again[56];
    ASSERT_EQ(q->WriteDescriptor(again, 56), S_OK_);
    EXPECT_EQ(std::memcmp(buf, again, 56), 0);

    // Wrong dimension, short length, length beyond what is available, version.
    RtSharedPtr<DynLimit> z = ConstructPathXYZDynLimit();
    EXPECT_EQ(z->ReadDescriptor(buf, 56), kHrDynLimitBadDescriptor);
    EXPECT_EQ(q->ReadDescriptor(buf, 55), kHrDynLimitBadDescriptor);
    StoreDescriptorU32(buf + 4, 55);
    EXPECT_EQ(q->ReadDescriptor(buf, 64), kHrDynLimitBadDescriptor);
    // The length is restored first, so that the changed version is the only reason left for
    // refusing the next read.
    StoreDescriptorU32(buf + 4, 56);
    StoreDescriptorU16(buf, 31);
    EXPECT_EQ(q->ReadDescriptor(buf, 64), kHrDynLimitBadDescriptor);
    EXPECT_EQ(q->ReadDescriptor(nullptr, 64), kHrDynLimitBadDescriptor);
    // Failed reads must leave the limits from the earlier successful read in place.
    EXPECT_EQ(static_cast<PathDynLimit&>(*q).limits.amin, -3.0);
}

TEST(PathDynLimitDescriptor, NewPathXYZIsOpen) {
    RtSharedPtr<DynLimit> z = ConstructPathXYZDynLimit();
    EXPECT_EQ(z->GetKind(), kDynLimitPathXYZ);
    EXPECT_EQ(z->GetDescriptorSize(), 56u);
    uint8_t buf[56];
    std::memset(buf, 0, sizeof buf);
    EXPECT_EQ(z->WriteDescriptor(buf, 55), kHrDynLimitBadDescriptor);
    for (uint8_t c : buf) EXPECT_EQ(c, 0);
    ASSERT_EQ(z->WriteDescriptor(buf, 56), S_OK_);
    EXPECT_EQ(LoadDescriptorU16(buf + 2), 16);
    // Doubles alternate lower and upper bound, so even indices hold minus infinity and odd ones
    // plus infinity: a new limit restricts nothing.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(LoadDescriptorF64(buf + 8 + 8 * i), i % 2 ? INFINITY : -INFINITY);
    RtSharedPtr<DynLimit> c = z->Clone();
    EXPECT_EQ(c->GetKind(), kDynLimitPathXYZ);
    EXPECT_NE(c.Get(), z.Get());
}

TEST(PathDynLimitValues, SignFlipMergeAndInvalid) {
    // Negation applies to ordinary values only. The default marker and huge values such as 1e302
    // pass through unchanged, since a flipped marker would no longer be recognised.
    EXPECT_TRUE(IsDefaultMarker(SignFlipLimit(kDefaultMarker)));
    EXPECT_EQ(SignFlipLimit(1e302), 1e302);
    EXPECT_EQ(SignFlipLimit(4.0), -4.0);
    RtSharedPtr<DynLimit> p = ConstructPathXYDynLimitFromLimitSet(LimitSet{2, 1, kDefaultMarker, 1e302});
    auto& b = static_cast<PathDynLimit&>(*p).limits;
    EXPECT_TRUE(IsDefaultMarker(b.amin));
    EXPECT_EQ(b.jmin, 1e302);
    EXPECT_TRUE(p->HasInvalidLimits());

    RtSharedPtr<DynLimit> x = ConstructPathXYDynLimit();
    // A reference into the object, so edits through it are what the later calls see, and the merge
    // results can be read back through it.
    auto& l = static_cast<PathDynLimit&>(*x).limits;
    EXPECT_FALSE(x->HasInvalidLimits());
    l.amin = kDefaultMarker;
    EXPECT_FALSE(x->HasInvalidLimits());
    l.amin = 1e300;
    EXPECT_TRUE(x->HasInvalidLimits());
    // Each field is put back to a valid value before the next is spoiled, so every check depends
    // on one fault. A lower bound above zero for acceleration or jerk is invalid, and so is a
    // negative vmax, even with vmin at minus infinity.
    l.amin = -1;
    l.vmax = -0.5;
    EXPECT_TRUE(x->HasInvalidLimits());
    l.vmax = kNoValueMarker;
    EXPECT_TRUE(x->HasInvalidLimits());
    l.vmax = 1;
    l.jmin = 0.1;
    EXPECT_TRUE(x->HasInvalidLimits());

    // Default marker and the PLC form are filled; the Invalid marker is not.
    l = LimitBox{kDefaultMarker, 1e300, kNoValueMarker, 4, -5, 5};
    RtSharedPtr<DynLimit> other = ConstructPathXYDynLimitFromLimitSet(LimitSet{7, 8, 9, 10});
    RtSharedPtr<DynLimit> otherXYZ = ConstructPathXYZDynLimit();
    // Merging from a limit of another kind changes nothing, so vmin still holds its marker
    // afterwards.
    x->MergeDefaults(*otherXYZ);
    EXPECT_TRUE(IsDefaultMarker(l.vmin));
    x->MergeDefaults(*other);
    EXPECT_EQ(l.vmin, 0);
    EXPECT_EQ(l.vmax, 7);
    EXPECT_TRUE(IsNoValueMarker(l.amin));
    // A value already set wins over the default: amax stays 4 although the other limit offers 8.
    EXPECT_EQ(l.amax, 4);
    EXPECT_TRUE(x->HasInvalidLimits());
}

TEST(PathDynLimitBounds, VelocityOfTangent) {
    RtSharedPtr<DynLimit> z = ConstructPathXYZDynLimit();
    RtSharedPtr<DynLimit> xy = ConstructPathXYDynLimit();
    static_cast<PathDynLimit&>(*z).limits.vmin = -1;
    static_cast<PathDynLimit&>(*z).limits.vmax = 13;
    static_cast<PathDynLimit&>(*xy).limits.vmin = -1;
    static_cast<PathDynLimit&>(*xy).limits.vmax = 13;
    JetSet jets;
    // The tangent has length 13 in space but 5 in the plane, because XY ignores the 12 along z.
    // Speed limits are divided by that length, so vmax 13 allows path speed 1 in XYZ and 13/5 in
    // XY.
    jets.originVelocity = {3, 4, 12};
    double lo = -INFINITY, hi = INFINITY;
    EXPECT_TRUE(z->GetVelocityBounds(jets, lo, hi));
    EXPECT_DOUBLE_EQ(lo, -1.0 / 13);
    EXPECT_DOUBLE_EQ(hi, 1.0);
    // NaN stands for a bound not yet set, so the computed value replaces it.
    lo = NAN, hi = NAN;
    EXPECT_TRUE(xy->GetVelocityBounds(jets, lo, hi));
    EXPECT_DOUBLE_EQ(lo, -1.0 / 5);
    EXPECT_DOUBLE_EQ(hi, 13.0 / 5);
    jets.originVelocity = {0, 0, 0};
    lo = -INFINITY, hi = INFINITY;
    EXPECT_FALSE(z->GetVelocityBounds(jets, lo, hi));
    EXPECT_EQ(lo, -INFINITY);
    EXPECT_EQ(hi, INFINITY);
    // Motion purely along z is a standstill for the XY limit: there is no tangent to divide by,
    // and the call returns false.
    jets.originVelocity = {0, 0, 5};
    EXPECT_FALSE(xy->GetVelocityBounds(jets, lo, hi));
}

TEST(PathDynLimitBounds, EvaluateLimits) {
    RtSharedPtr<DynLimit> xy = ConstructPathXYDynLimit();
    static_cast<PathDynLimit&>(*xy).limits = LimitBox{0, 2, -3, 1, -10, 10};
    const double along[6] = {1, 0, 0, 0, 0, 0};
    LimitBox b = xy->EvaluateLimits(along);
    EXPECT_EQ(b.vmin, 0);
    EXPECT_EQ(b.vmax, 2);
    EXPECT_EQ(b.amin, -3);
    EXPECT_EQ(b.jmax, 10);
    // A direction with no translation gives the limit nothing to act on, so the result is no-value
    // markers and not zeros or infinities.
    const double spin[6] = {0, 0, 0, 0, 0, 1};
    b = xy->EvaluateLimits(spin);
    EXPECT_TRUE(IsNoValueMarker(b.vmin));
    EXPECT_TRUE(IsNoValueMarker(b.vmax));
    EXPECT_TRUE(IsNoValueMarker(b.jmin));
}

// Speed, tangential acceleration and jerk of the time motion formed by the
// chain rule from the path derivatives v, a, j and sd, sdd, sddd.
struct TangentialMotion {
    double speed, accel, jerk;
};
// Acceleration and jerk here are the first and second derivatives of speed, signed along the
// motion, not vector magnitudes. Differentiating V·A/s gives (A·A + V·J)/s minus at²/s. The
// divisions require a nonzero speed.
TangentialMotion ChainRule(const Vec3& v, const Vec3& a, const Vec3& j, double sd, double sdd, double sddd) {
    const Vec3 V = Scale(sd, v);
    const Vec3 A = Scale(sdd, v) + Scale(sd * sd, a);
    const Vec3 J = Scale(sddd, v) + Scale(3 * sd * sdd, a) + Scale(sd * sd * sd, j);
    const double s = std::sqrt(Dot(V, V));
    const double at = Dot(V, A) / s;
    return {s, at, (Dot(A, A) + Dot(V, J)) / s - at * at / s};
}

TEST(PathDynLimitBounds, BruteForceAgainstChainRule) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(-2, 2);
    RtSharedPtr<DynLimit> z = ConstructPathXYZDynLimit();
    static_cast<PathDynLimit&>(*z).limits = LimitBox{0.5, 3, -4, 2, -20, 15};
    for (int trial = 0; trial < 200; ++trial) {
        JetSet jets;
        jets.originVelocity = {u(rng), u(rng), u(rng)};
        jets.originAcceleration = {u(rng), u(rng), u(rng)};
        jets.originJerk = {u(rng), u(rng), u(rng)};
        double vlo = NAN, vhi = NAN;
        ASSERT_TRUE(z->GetVelocityBounds(jets, vlo, vhi));
        const Vec3 v = jets.originVelocity, a = jets.originAcceleration, j = jets.originJerk;
        EXPECT_NEAR(ChainRule(v, a, j, vhi, 0, 0).speed, 3, 1e-12);
        EXPECT_NEAR(ChainRule(v, a, j, vlo, 0, 0).speed, 0.5, 1e-12);
        // The factor 0.5 * (1 + u/2) lies between 0 and 1, which keeps sd between the bounds. As
        // vmin is 0.5, the speed stays above zero and the chain rule can divide by it.
        const double sd = vlo + (vhi - vlo) * 0.5 * (1 + u(rng) / 2);
        double alo = NAN, ahi = NAN;
        ASSERT_TRUE(z->GetAccelerationBounds(jets, sd, alo, ahi));
        EXPECT_NEAR(ChainRule(v, a, j, sd, ahi, 0).accel, 2, 1e-9);
        EXPECT_NEAR(ChainRule(v, a, j, sd, alo, 0).accel, -4, 1e-9);
        // With sd positive, tangential acceleration grows with sdd, so a small step past the upper
        // bound must exceed the limit. This shows the bound is tight.
        EXPECT_GT(ChainRule(v, a, j, sd, ahi + 1e-6, 0).accel, 2);
        const double sdd = alo + (ahi - alo) * 0.3;
        double jlo = NAN, jhi = NAN;
        ASSERT_TRUE(z->GetJerkBounds(jets, sd, sdd, jlo, jhi));
        EXPECT_NEAR(ChainRule(v, a, j, sd, sdd, jhi).jerk, 15, 1e-8);
        EXPECT_NEAR(ChainRule(v, a, j, sd, sdd, jlo).jerk, -20, 1e-8);
        EXPECT_GT(ChainRule(v, a, j, sd, sdd, jhi + 1e-6).jerk, 15);
    }
}

TEST(PathDynLimitBounds, OffsetVelocity) {
    RtSharedPtr<DynLimit> z = ConstructPathXYZDynLimit();
    static_cast<PathDynLimit&>(*z).limits.vmax = 4;
    CMotionState p, o;
    p.frame.vel.v = {2, 0, 0};
    double lo = NAN, hi = NAN;
    EXPECT_TRUE(z->GetVelocityBoundsWithOffset(p, o, lo, hi));
    EXPECT_EQ(lo, 0);
    EXPECT_DOUBLE_EQ(hi, 2);
    // |vp sd + vo| = vmax at the upper bound.
    o.frame.vel.v = {1, 1, 0};
    lo = NAN, hi = NAN;
    z->GetVelocityBoundsWithOffset(p, o, lo, hi);
    const Vec3 w = Scale(hi, Vec3{2, 0, 0}) + Vec3{1, 1, 0};
    EXPECT_NEAR(std::sqrt(Dot(w, w)), 4, 1e-12);
    // The offset alone moves at 5, above vmax 4, and at right angles to the path, so no path speed
    // can help. The upper bound collapses to 0 and the call still returns true.
    o.frame.vel.v = {0, 5, 0};
    lo = NAN, hi = NAN;
    EXPECT_TRUE(z->GetVelocityBoundsWithOffset(p, o, lo, hi));
    EXPECT_EQ(hi, 0);
}

TEST(PathDynLimitWithin, OrdersAndStandstill) {
    RtSharedPtr<DynLimit> z = ConstructPathXYZDynLimit();
    static_cast<PathDynLimit&>(*z).limits = LimitBox{0, 2, -1, 1, -1, 1};
    const DynLimitTolerances tol{1e-9, 0, 1e-9, 0, 1e-9, 0};
    JetSet jets;
    // The second argument is the highest derivative order checked. A motion at rest passes even at
    // order 3.
    EXPECT_TRUE(z->IsWithinLimits(jets, 3, tol));
    jets.frame.vel.v = {1, 0, 0};
    jets.frame.acc.v = {3, 0, 0};
    // Speed 1 is within 2, so order 1 passes; order 2 also sees the acceleration 3 against a limit
    // of 1 and fails. Order 0 below accepts even speed 3.
    EXPECT_TRUE(z->IsWithinLimits(jets, 1, tol));
    EXPECT_FALSE(z->IsWithinLimits(jets, 2, tol));
    jets.frame.vel.v = {3, 0, 0};
    EXPECT_FALSE(z->IsWithinLimits(jets, 1, tol));
    EXPECT_TRUE(z->IsWithinLimits(jets, 0, tol));
}

// The bounds at path speed 0 from the shared terms are, to the bit, what
// the three calls give on their own: both planes, a standing point, signed
// zeros, large and tiny vectors, infinite and default limits, a NaN jet.
TEST(PathDynLimitBounds, TermsAtRestGiveTheThreeCallsToTheBit) {
    const Vec3 jets[][3] = {
        {{1, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {{0.6, -0.8, 0.25}, {-2, 3, 0.5}, {7, -1, 2}},
        {{-0.0, 1e-9, 0.0}, {0.0, -0.0, 3.0}, {-0.0, 0.0, -0.0}},
        {{0, 0, 0}, {1, 2, 3}, {4, 5, 6}},
        {{0, 0, 2}, {1, 0, 0}, {0, 1, 0}},
        {{3e150, -4e150, 1}, {1e-300, 2, -3}, {5e200, 0, 1}},
        {{std::nan(""), 1, 0}, {0, 1, 0}, {1, 0, 0}},
        {{0.3, 0.4, 0}, {INFINITY, 0, 0}, {0, 0, 0}},
    };
    const LimitBox limits[] = {
        {0, 2, -3, 4, -10, 12},
        {-INFINITY, INFINITY, -5, INFINITY, -INFINITY, 40},
        {0.5, 1e300, -1e-300, 1e-300, -0.0, 0.0},
        {NAN, 3, -3, NAN, -9, 9},
    };
    for (bool xyz : {false, true})
        for (const LimitBox& box : limits)
            for (const auto& jet : jets) {
                RtSharedPtr<DynLimit> p = xyz ? ConstructPathXYZDynLimit() : ConstructPathXYDynLimit();
                PathDynLimit& limit = static_cast<PathDynLimit&>(*p);
                limit.limits = box;
                JetSet set;
                set.originVelocity = jet[0];
                set.originAcceleration = jet[1];
                set.originJerk = jet[2];
                // Finite starting bounds show whether a route tightens, keeps or overwrites them,
                // and the NaN covers an unset one. Both routes start from the same box, so a call
                // that declines to act must be matched by the terms leaving those fields alone.
                const LimitBox start = {-1.5, 1.5, -2.5, 2.5, -3.5, NAN};
                LimitBox calls = start, terms = start;
                p->GetVelocityBounds(set, calls.vmin, calls.vmax);
                p->GetAccelerationBounds(set, 0.0, calls.amin, calls.amax);
                p->GetJerkBounds(set, 0.0, 0.0, calls.jmin, calls.jmax);
                limit.TightenBoundsAtRest(limit.GetTermsAtRest(jet[0], jet[1], jet[2]), terms);
                // Comparing bytes tells -0.0 from 0.0 and lets identical NaNs match, neither of
                // which a comparison of doubles would do.
                EXPECT_EQ(std::memcmp(&calls, &terms, sizeof(LimitBox)), 0)
                    << xyz << " v " << jet[0].x << " " << jet[0].y << " " << jet[0].z << " vmax " << box.vmax;
            }
}

}  // namespace path_dyn_limit_test
}  // namespace
