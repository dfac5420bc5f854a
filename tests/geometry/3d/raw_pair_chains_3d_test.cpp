// The circle-box and rectangle-box results on raw points replay the entity
// searches (the faces' search with its face and segment entities, the
// convex pieces' edge search with its mirrored segments) step for step: the
// same length and pose bit for bit, ties included, over poses of every kind
// that stresses the searches' shortcuts. And the rim search's quartic roots
// in the finder's window: every root the search can use, as the full finder
// gives it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "geometry/3d/area_pairs_3d.h"
#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/containment_3d.h"
#include "geometry/3d/primitives_3d.h"
#include "geometry/3d/shared_results_3d.h"
#include "math/tolerant_compare.h"
#include "math/frames/frame_algebra.h"
#include "math/roots/roots.h"

namespace {

enum Kind { kFree, kNear, kQuarterTurns, kParallelOverFace, kTouchingCorner, kSmallAndLarge, kCount };

Frame3x4 MakePose(Kind kind, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const Vec3 axes[3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    Frame3x4 P{RotationFromRotationVector({2.0 * u(rng), 2.0 * u(rng), 2.0 * u(rng)}),
               {2.0 * u(rng), 2.0 * u(rng), 2.0 * u(rng)}};
    switch (kind) {
        case kNear: P.t = 0.8 * P.t; break;
        case kQuarterTurns:
        case kParallelOverFace:
            P.R = RotationFromRotationVector((static_cast<double>(rng() % 4) * M_PI / 2.0) * axes[rng() % 3]);
            if (rng() % 2) PostMultiplyRotation(P.R, RotationFromRotationVector((M_PI / 2.0) * axes[rng() % 3]));
            // On a grid, so that ends, rims and faces line up.
            P.t = {0.1 * std::round(10.0 * P.t.x), 0.1 * std::round(10.0 * P.t.y), 0.1 * std::round(10.0 * P.t.z)};
            if (kind == kParallelOverFace) P.t.x = 0.05 * u(rng), P.t.y = 0.05 * u(rng);
            break;
        case kTouchingCorner:
            // About a corner of the unit box, where three faces and their edges tie.
            P.t = Vec3{0.5, -0.5, 0.5} + 0.3 * Vec3{u(rng), u(rng), u(rng)};
            break;
        default: break;
    }
    return P;
}

bool SameBits(const CSegment3D& a, const CSegment3D& b) {
    if (std::bit_cast<uint64_t>(a.length) != std::bit_cast<uint64_t>(b.length)) return false;
    for (int i = 0; i < 9; ++i)
        if (std::bit_cast<uint64_t>(a.localPose.R.m[i]) != std::bit_cast<uint64_t>(b.localPose.R.m[i])) return false;
    const double s[3] = {a.localPose.t.x, a.localPose.t.y, a.localPose.t.z},
                 t[3] = {b.localPose.t.x, b.localPose.t.y, b.localPose.t.z};
    for (int i = 0; i < 3; ++i)
        if (std::bit_cast<uint64_t>(s[i]) != std::bit_cast<uint64_t>(t[i])) return false;
    return true;
}

TEST(RawPairChains3D, CircleBoxIsTheFacesSearchBitForBit) {
    std::mt19937_64 rng(1482027);
    std::uniform_real_distribution<double> size(0.2, 1.5);
    for (int kind = 0; kind < kCount; ++kind) {
        int contacts = 0, apart = 0;
        for (int n = 0; n < 3000; ++n) {
            const CBox3D box = kind == kTouchingCorner ? CBox3D(1.0, 1.0, 1.0) : CBox3D(size(rng), size(rng), size(rng));
            const double radius = kind == kSmallAndLarge ? (rng() % 2 ? 1e-3 * size(rng) : 3.0 * size(rng)) : 0.6 * size(rng);
            const CCircle3D circle(n % 97 == 0 ? 0.0 : radius);
            const Frame3x4 P = MakePose(static_cast<Kind>(kind), rng);
            const CSegment3D raw = CircleBoxDistanceResult(circle, box, P);
            Vec3 inner{circle.radius, 0.0, 0.0};
            TransformPoint(P, inner);
            if (PointInBox3D(box, Frame3x4{kIdentityRotation, inner})) continue;
            const CSegment3D entities = BoxFacesDistanceResult(circle, box, P);
            ASSERT_TRUE(SameBits(raw, entities)) << "kind " << kind << " case " << n << ": " << raw.length << " against "
                                                 << entities.length;
            (raw.length <= 1e-12 ? contacts : apart)++;
        }
        EXPECT_GT(apart, 0) << "kind " << kind;
        if (kind == kNear || kind == kSmallAndLarge) {
            EXPECT_GT(contacts, 0) << "kind " << kind;
        }
    }
}

TEST(RawPairChains3D, RectangleBoxIsTheEdgeSearchBitForBit) {
    std::mt19937_64 rng(1482028);
    std::uniform_real_distribution<double> size(0.2, 1.5);
    for (int kind = 0; kind < kCount; ++kind) {
        int contacts = 0, apart = 0;
        for (int n = 0; n < 3000; ++n) {
            const CBox3D box = kind == kTouchingCorner ? CBox3D(1.0, 1.0, 1.0) : CBox3D(size(rng), size(rng), size(rng));
            const double w = kind == kSmallAndLarge && rng() % 2 ? 1e-3 * size(rng) : size(rng);
            const CRectangle3D rectangle(n % 97 == 0 ? 0.0 : w, kind == kSmallAndLarge ? 3.0 * size(rng) : size(rng));
            const Frame3x4 P = MakePose(static_cast<Kind>(kind), rng);
            const CSegment3D raw = RectangleBoxDistanceResult(rectangle, box, P);
            const CSegment3D entities = ConvexEdgesDistanceResult(rectangle, box, P);
            ASSERT_TRUE(SameBits(raw, entities)) << "kind " << kind << " case " << n << ": " << raw.length << " against "
                                                 << entities.length;
            (raw.length <= 1e-12 ? contacts : apart)++;
        }
        EXPECT_GT(apart, 0) << "kind " << kind;
        if (kind == kNear) {
            EXPECT_GT(contacts, 0) << "kind " << kind;
        }
    }
}

// The roots in [-1, 1] (within the search's tolerance) of the rim-line
// quartic for lines of every kind: skew, through the centre, along the
// axis, nearly in the circle's plane, tangent.
TEST(RawPairChains3D, RimQuarticWindowKeepsEveryUsableRoot) {
    std::mt19937_64 rng(1482029);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const auto usable = [](const double* roots, uint32_t count, double* out) {
        uint32_t n = 0;
        for (uint32_t i = 0; i < count && i < 4; ++i)
            if (IsLessOrNearlyEqual(std::fabs(roots[i]), 1.0)) out[n++] = roots[i];
        return n;
    };
    int nearMinusOne = 0;
    for (int n = 0; n < 200000; ++n) {
        const double r = 0.1 + 2.0 * std::fabs(u(rng));
        Vec3 d{u(rng), u(rng), u(rng)};
        switch (n % 5) {
            case 1: d.x *= 1e-7, d.y *= 1e-7; break;    // nearly along the axis
            case 2: d.z *= 1e-7; break;                 // nearly in the plane
            default: break;
        }
        NormalizeVec3(d);
        Vec3 p{2.0 * u(rng), 2.0 * u(rng), 2.0 * u(rng)};
        if (n % 7 == 3) p = 1e-9 * p;                                // through the centre
        if (n % 7 == 4) p = Vec3{r * std::cos(u(rng) * M_PI), r * std::sin(u(rng) * M_PI), 0.0};    // through the rim
        const Vec3 q = p - Dot(p, d) * d;
        double c[5];
        RimLineQuartic(r, q, d, c);
        double all[4], window[4], a[4], b[4];
        uint32_t ca = 0, cb = 0;
        const int32_t sa = SolveQuarticRealRoots(c, 1e-12, all, &ca);
        const int32_t sb = SolveQuarticRealRootsInWindow(c, 1e-12, 2.0, window, &cb);
        ASSERT_EQ(sa, sb) << "case " << n;
        if (sa != kRootsOk) continue;
        const uint32_t na = usable(all, ca, a), nb = usable(window, cb, b);
        ASSERT_EQ(na, nb) << "case " << n;
        for (uint32_t i = 0; i < na; ++i) {
            ASSERT_EQ(std::bit_cast<uint64_t>(a[i]), std::bit_cast<uint64_t>(b[i])) << "case " << n << " root " << i;
            nearMinusOne += a[i] < -0.5;
        }
    }
    // The window's left edge matters: many usable roots lie near -1.
    EXPECT_GT(nearMinusOne, 1000);
}

}  // namespace
