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
#include "geometry/3d/sampled_truth_3d.h"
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

// A point mapped by a frame and back, a vector's length (shared with the
// sampled truth).
using geo3dtruth::Len3;
using geo3dtruth::Map;
using geo3dtruth::MapInverse;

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

// DistanceResult's general way, the reference for the routes that stand in
// for it: A's pose in B's frame from the two global poses (a root's own pose
// where it needs no repair), the pair's value segment `routine(P)`, its pose
// times B's global pose.
template <class Routine>
RtSharedPtr<CSegment3D> FormerGeneralResult(const CPrimitive3D& A, const CPrimitive3D& B, Routine routine) {
    const auto global = [](const CPrimitive3D& X) {
        return X.parentLink.Expired() && RotationNeedsNoRepair(X.localPose.R) ? X.localPose : X.GetGlobalPose();
    };
    const Frame3x4 gA = global(A), gB = global(B);
    Frame3x4 P = gA;
    PreMultiplyFrameInverse(P, gB);
    const CSegment3D r = routine(P);
    if (std::isinf(r.length)) return {};
    Frame3x4 pose = r.localPose;
    PreMultiplyFrame(pose, gB);
    return MakeSharedResultSegment(r.length, pose);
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

// The public queries of a against b at random poses, as roots (case % 3 ==
// 0), with b linked to a parent (1), and with each linked to a parent of its
// own (2), held bit for bit to the general way through `former(P)`, the
// pair's value segment at the pose P of a in b's frame, and now and then to
// the sampled truth of the two pieces.
template <class Former>
void ExpectQueriesAsTheGeneralWay(std::mt19937_64& rng, const RtSharedPtr<CPrimitive3D>& a,
                                  const RtSharedPtr<CPrimitive3D>& b, int i, Former former) {
    RtSharedPtr<CPoseNode> p = NewFrameNode(), q = NewFrameNode();
    p->SetLocalPose(RandomFrame(rng, 1.0));
    q->SetLocalPose(RandomFrame(rng, 1.0));
    a->SetLocalPose(RandomFrame(rng, 1.5));
    b->SetLocalPose(RandomFrame(rng, 1.5));
    if (i % 3 >= 1) {
        ASSERT_TRUE(CPoseNode::AttachChild(p, b));
    }
    if (i % 3 == 2) {
        ASSERT_TRUE(CPoseNode::AttachChild(q, a));
    }
    SCOPED_TRACE(testing::Message() << std::hex << a->typeId << " " << b->typeId << std::dec << " case " << i);
    const RtSharedPtr<CSegment3D> want = FormerGeneralResult(*a, *b, former), got = a->DistanceResult(*b);
    ASSERT_EQ(static_cast<bool>(want), static_cast<bool>(got));
    if (got) ExpectSameSegmentBits(*got, *want);
    Frame3x4 P;
    RelativePose3D(*a, P, b.Get());
    const CSegment3D value = former(P);
    const double d = a->Distance(*b), w = std::isinf(value.length) ? kNoValueMarker : value.length;
    EXPECT_TRUE(std::memcmp(&d, &w, sizeof d) == 0) << d << " " << w;
    // And every tenth case against the two pieces' sampled truth.
    if (i % 10 == 0) geo3dtruth::ExpectAnswersAsTheTruth(*a, *b, d, got.Get());
    a->UnlinkFromParent();
    b->UnlinkFromParent();
}

}  // namespace geo3dtest
