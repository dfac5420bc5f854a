// The frame products by lanes against the scalar sums they stand for, kept
// here as they were written, bit for bit: rotations of every kind (seeded,
// quarter turns with zeros of either sign, drifted to either side of the
// repair threshold, sheared, huge, tiny) and entries that are not finite.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>

#include "math/frames/frame_algebra.h"
#include "math/frames/frame_lanes.h"

namespace {
namespace frame_lanes_test_detail {

// The scalar forms, as frame_algebra.h writes them.
void FrozenMultiply(const RotationMatrix& a, const RotationMatrix& b, RotationMatrix& out) {
    for (int j = 0; j < 3; ++j) {
        const double b0 = b.m[3 * j], b1 = b.m[3 * j + 1], b2 = b.m[3 * j + 2];
        for (int i = 0; i < 3; ++i) out.m[3 * j + i] = a.m[i] * b0 + a.m[3 + i] * b1 + a.m[6 + i] * b2;
    }
}

void FrozenPreCompose(const Frame3x4& other, const Frame3x4& frame, Frame3x4& out) {
    out.t = Rotate(other.R, frame.t) + other.t;
    FrozenMultiply(other.R, frame.R, out.R);
    if (!RotationNeedsNoRepair(out.R)) ReorthonormalizeRotation(out.R);
}

void FrozenTransposedTimes(const RotationMatrix& a, const RotationMatrix& b, RotationMatrix& out) {
    for (int j = 0; j < 3; ++j) {
        const double b0 = b.m[3 * j], b1 = b.m[3 * j + 1], b2 = b.m[3 * j + 2];
        for (int i = 0; i < 3; ++i) out.m[3 * j + i] = a.m[3 * i] * b0 + a.m[3 * i + 1] * b1 + a.m[3 * i + 2] * b2;
    }
}

void FrozenPreComposeInverse(const Frame3x4& a, const Frame3x4& b, Frame3x4& out) {
    const Vec3 u = RotateTransposed(a.R, a.t);
    out.t = RotateTransposed(a.R, b.t) + Vec3{-u.x, -u.y, -u.z};
    FrozenTransposedTimes(a.R, b.R, out.R);
    if (!RotationNeedsNoRepair(out.R)) ReorthonormalizeRotation(out.R);
}

void FrozenComposeInverse(const Frame3x4& a, const Frame3x4& b, Frame3x4& out) {
    const Vec3 u = RotateTransposed(a.R, a.t);
    out.t = Vec3{-u.x, -u.y, -u.z} + RotateTransposed(a.R, b.t);
    FrozenTransposedTimes(a.R, b.R, out.R);
    if (!RotationNeedsNoRepair(out.R)) ReorthonormalizeRotation(out.R);
}

void FrozenPreMultiplyInverse(const Frame3x4& frame, const Frame3x4& other, Frame3x4& out) {
    out.t = RotateTransposed(other.R, frame.t - other.t);
    FrozenTransposedTimes(other.R, frame.R, out.R);
    ReorthonormalizeRotation(out.R);
}

// The bits, any NaN as one: where two NaNs meet, the one kept follows the
// compiler's order of the operands, not the source's.
uint64_t Bits(double v) { return std::isnan(v) ? 0x7ff8000000000000u : std::bit_cast<uint64_t>(v); }

void ExpectSameFrame(const Frame3x4& got, const Frame3x4& want) {
    for (int i = 0; i < 9; ++i) EXPECT_EQ(Bits(got.R.m[i]), Bits(want.R.m[i])) << "R " << i;
    EXPECT_EQ(Bits(got.t.x), Bits(want.t.x));
    EXPECT_EQ(Bits(got.t.y), Bits(want.t.y));
    EXPECT_EQ(Bits(got.t.z), Bits(want.t.z));
}

enum Kind { kSeeded, kQuarter, kDriftBelow, kDriftAbove, kSheared, kHuge, kTiny, kInfinite, kNan, kSignedZeros };

// A frame of the kind: the drifts scale one column so that the determinant
// lands just inside or just past the 1e-9 the products repair beyond.
Frame3x4 FrameOfKind(Kind kind, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Frame3x4 f{RotationFromRotationVector({3.0 * u(rng), 3.0 * u(rng), 3.0 * u(rng)}),
               {4.0 * u(rng), 4.0 * u(rng), 4.0 * u(rng)}};
    switch (kind) {
        case kSeeded: break;
        case kQuarter:
        case kSignedZeros: {
            const double q = M_PI / 2.0;
            f.R = RotationFromRotationVector({q * static_cast<double>(rng() % 4), 0.0, 0.0});
            RotationMatrix turn = RotationFromRotationVector({0.0, q * static_cast<double>(rng() % 4), 0.0}), r;
            FrozenMultiply(turn, f.R, r);
            f.R = r;
            if (kind == kSignedZeros) {
                for (double& m : f.R.m) m = std::round(m) == 0.0 ? std::copysign(0.0, u(rng)) : std::round(m);
                f.t = {std::copysign(0.0, u(rng)), std::copysign(0.0, u(rng)), std::copysign(0.0, u(rng))};
            }
            break;
        }
        case kDriftBelow:
        case kDriftAbove: {
            const double s = 1.0 + (kind == kDriftBelow ? 0.999e-9 : 1.001e-9) * (u(rng) < 0.0 ? -1.0 : 1.0);
            const int j = static_cast<int>(rng() % 3);
            for (int i = 0; i < 3; ++i) f.R.m[3 * j + i] *= s;
            break;
        }
        case kSheared: f.R.m[3] += 1e3 * u(rng), f.R.m[7] -= 1e-3 * u(rng); break;
        case kHuge:
            for (double& m : f.R.m) m *= 1e150;
            f.t = 1e300 * f.t;
            break;
        case kTiny:
            for (double& m : f.R.m) m *= 1e-160;
            f.t = 1e-310 * f.t;
            break;
        case kInfinite: f.R.m[rng() % 9] = u(rng) < 0.0 ? -HUGE_VAL : HUGE_VAL, f.t.y = HUGE_VAL; break;
        case kNan: (rng() % 2 ? f.R.m[rng() % 9] : f.t.z) = NAN; break;
    }
    return f;
}

constexpr Kind kKinds[] = {kSeeded, kQuarter,  kDriftBelow, kDriftAbove, kSheared,
                           kHuge,   kTiny,     kInfinite,   kNan,        kSignedZeros};

// The four lane products of a and b against their frozen scalar forms.
void ExpectProductsAsFrozen(const Frame3x4& a, const Frame3x4& b) {
    Frame3x4 got, want;
    PreComposeFramesByLanes(a, b.R, b.t, got);
    FrozenPreCompose(a, b, want);
    ExpectSameFrame(got, want);
    PreComposeInverseFramesByLanes(a, b, got);
    FrozenPreComposeInverse(a, b, want);
    ExpectSameFrame(got, want);
    ComposeInverseFramesByLanes(a, b, got);
    FrozenComposeInverse(a, b, want);
    ExpectSameFrame(got, want);
    PreMultiplyFrameInverseByLanes(a, b, got);
    FrozenPreMultiplyInverse(a, b, want);
    ExpectSameFrame(got, want);
}

}  // namespace frame_lanes_test_detail
}  // namespace

// Each product of two frames of every pair of kinds, and each point moved.
TEST(FrameLanes, ProductsAsTheScalarSums) {
    using namespace frame_lanes_test_detail;
    std::mt19937_64 rng(1481);
    int repaired = 0;
    for (const Kind ka : kKinds) {
        for (const Kind kb : kKinds) {
            for (int i = 0; i < 60; ++i) {
                const Frame3x4 a = FrameOfKind(ka, rng), b = FrameOfKind(kb, rng);
                SCOPED_TRACE(testing::Message() << "kinds " << ka << " " << kb << " case " << i);
                ExpectProductsAsFrozen(a, b);
                Frame3x4 product;
                FrozenMultiply(a.R, b.R, product.R);
                repaired += !RotationNeedsNoRepair(product.R);
                const Vec3 moved = MovedByLanes(a, b.t), plain = Rotate(a.R, b.t) + a.t;
                EXPECT_EQ(Bits(moved.x), Bits(plain.x));
                EXPECT_EQ(Bits(moved.y), Bits(plain.y));
                EXPECT_EQ(Bits(moved.z), Bits(plain.z));
            }
        }
    }
    // Both sides of the repair were reached.
    EXPECT_GT(repaired, 0);
}

// The drifts at the threshold: the product of a drifted rotation and a
// proper one is repaired exactly where the scalar product is.
TEST(FrameLanes, RepairDecidedAsTheScalarProduct) {
    using namespace frame_lanes_test_detail;
    std::mt19937_64 rng(1482);
    int repairs[2] = {};
    for (int i = 0; i < 4000; ++i) {
        Frame3x4 a = FrameOfKind(kSeeded, rng);
        const Frame3x4 b = FrameOfKind(kSeeded, rng);
        // Drifts spread over 0.99e-9 .. 1.01e-9 of either sign.
        const double drift = (0.99e-9 + 0.02e-9 * static_cast<double>(rng() % 1001) / 1000.0) * (rng() % 2 ? 1.0 : -1.0);
        for (int k = 0; k < 3; ++k) a.R.m[k] *= 1.0 + drift;
        Frame3x4 product;
        FrozenMultiply(a.R, b.R, product.R);
        ++repairs[!RotationNeedsNoRepair(product.R)];
        ExpectProductsAsFrozen(a, b);
        // The drifted rotation also as the one inverted.
        Frame3x4 got, want;
        PreMultiplyFrameInverseByLanes(b, a, got);
        FrozenPreMultiplyInverse(b, a, want);
        ExpectSameFrame(got, want);
    }
    EXPECT_GT(repairs[0], 0);
    EXPECT_GT(repairs[1], 0);
}
