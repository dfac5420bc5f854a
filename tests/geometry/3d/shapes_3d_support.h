// Building spatial pose trees and random poses in the 3D geometry tests, and
// the plain reference arithmetic (rotations from axis and angle, points
// mapped by hand) the entities' answers are checked against.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "geometry/3d/pair_dispatch_3d.h"
#include "geometry/3d/primitives_3d.h"
#include "geometry/relative_pose.h"
#include "runtime/util/no_value.h"
#include "math/frames/frame_algebra.h"

namespace geo3dtest {

// The owners' attach step: the child's weak parent handle and the parent's
// weak entry for the child.
template <class Parent, class Child>
void Link3D(const RtSharedPtr<Parent>& parent, const RtSharedPtr<Child>& child) {
    const RtSharedPtr<CPoseNode> p(parent, static_cast<CPoseNode*>(parent.Get()));
    const RtSharedPtr<CPoseNode> c(child, static_cast<CPoseNode*>(child.Get()));
    c->parentLink = RtWeakPtr<CPoseNode>(p);
    p->childLinks.PushBack(RtWeakPtr<CPoseNode>(c));
}

// Rodrigues' rotation about a unit axis, by its textbook formula.
inline RotationMatrix AxisAngle(Vec3 axis, double angle) {
    const double n = std::sqrt(Dot(axis, axis));
    axis = (1.0 / n) * axis;
    const double c = std::cos(angle), s = std::sin(angle), k = 1.0 - c;
    const double x = axis.x, y = axis.y, z = axis.z;
    RotationMatrix r;
    r(0, 0) = c + x * x * k;
    r(0, 1) = x * y * k - z * s;
    r(0, 2) = x * z * k + y * s;
    r(1, 0) = y * x * k + z * s;
    r(1, 1) = c + y * y * k;
    r(1, 2) = y * z * k - x * s;
    r(2, 0) = z * x * k - y * s;
    r(2, 1) = z * y * k + x * s;
    r(2, 2) = c + z * z * k;
    return r;
}

inline Frame3x4 RandomFrame(std::mt19937_64& rng, double spread) {
    std::uniform_real_distribution<double> u(-1.0, 1.0), ang(-M_PI, M_PI);
    Vec3 axis{u(rng), u(rng), u(rng)};
    if (Dot(axis, axis) < 1e-6) axis = {0, 0, 1};
    return Frame3x4{AxisAngle(axis, ang(rng)), {spread * u(rng), spread * u(rng), spread * u(rng)}};
}

inline Vec3 Map(const Frame3x4& f, Vec3 p) {
    TransformPoint(f, p);
    return p;
}

inline Vec3 MapInverse(const Frame3x4& f, const Vec3& p) { return RotateTransposed(f.R, p - f.t); }

inline double Len3(const Vec3& v) { return std::sqrt(Dot(v, v)); }

// An intersection answer against the closest-point distance of the pair
// (itself checked against sampled truth): false beyond 1e-6, true below
// 1e-10; the band between is near contact and left out.
inline void ExpectIntersectsAgreesWithDistance(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P,
                                               bool answer) {
    const double d = PairDistance(A, B, P);
    SCOPED_TRACE(testing::Message() << std::hex << A.GetTypeId() << " vs " << B.GetTypeId());
    if (d > 1e-6) {
        EXPECT_FALSE(answer) << d;
    } else if (d < 1e-10) {
        EXPECT_TRUE(answer);
    }
}

// Poses of one piece in another's frame for the chain tests: random,
// quarter and eighth turns on a grid (parallel and coplanar pieces, a vertex
// or an edge on a plane, shared ends and corners), small offsets, and
// rotations drifted to either side of the repair tolerance.
inline Frame3x4 ChainCasePose(std::mt19937_64& rng, int i) {
    std::uniform_int_distribution<int> grid(-8, 8);
    Frame3x4 P = RandomFrame(rng, 1.5);
    switch (i % 5) {
        case 1:
            P.R = AxisAngle({grid(rng) & 1 ? 1.0 : 0.0, grid(rng) & 1 ? 1.0 : 0.0, 1.0}, 0.25 * M_PI * grid(rng));
            P.t = {0.125 * grid(rng), 0.125 * grid(rng), 0.125 * (grid(rng) % 3)};
            break;
        case 2:
            P.R = AxisAngle({1.0, 0.0, 0.0}, 0.5 * M_PI * grid(rng));
            P.t = {0.0, 0.25 * grid(rng), 0.35 * (grid(rng) % 2)};
            break;
        case 3: P.t = {0.05 * grid(rng), 0.05 * grid(rng), 0.05 * grid(rng)}; break;
        case 4:
            for (double& m : P.R.m) m *= 1.0 + (i % 2 == 0 ? 0.9e-9 : 1.1e-9);
            break;
        default: break;
    }
    return P;
}

// The two segments hold the same numbers: length and local pose, bit for
// bit.
inline void ExpectSameSegmentBits(const CSegment3D& got, const CSegment3D& want) {
    const auto bits = [](double v) {
        uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    EXPECT_EQ(bits(got.length), bits(want.length)) << got.length << " " << want.length;
    for (int k = 0; k < 9; ++k) EXPECT_EQ(bits(got.localPose.R.m[k]), bits(want.localPose.R.m[k])) << "R " << k;
    EXPECT_EQ(bits(got.localPose.t.x), bits(want.localPose.t.x));
    EXPECT_EQ(bits(got.localPose.t.y), bits(want.localPose.t.y));
    EXPECT_EQ(bits(got.localPose.t.z), bits(want.localPose.t.z));
}

}  // namespace geo3dtest
