// The spatial pairs the identity tool hashes and the pairs benchmark times:
// the shapes at their fixed sizes, the pairs (the peer bench's first, with
// its seeds), and the peer bench's random poses.
#pragma once

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "geometry/3d/primitives_3d.h"
#include "math/frames/frame_algebra.h"

namespace geometry_pair_cases {

// The values index kShapeNames, so a new shape takes the same place in both lists and needs its
// own case in MakeShape. Without the case p would still be null when SetLocalPose is called
// through it.
enum Shape { kSphere, kBox, kCylinder, kTriangle, kCircle, kDisc, kSegment, kRectangle, kPlane, kLine };
inline const char* const kShapeNames[] = {"sphere", "box",     "cylinder",  "triangle", "circle",
                                   "disc",   "segment", "rectangle", "plane",    "line"};

// An ordered pair: the queries are called on a with b as the argument, so sphere-box and
// box-sphere are separate entries.
struct PairKind {
    Shape a, b;
};

// The peer bench's pairs first (same seeds), then the pairs sharing their routines.
inline constexpr PairKind kPairs[] = {
    {kSphere, kSphere},     {kSphere, kBox},      {kSphere, kCylinder},   {kSphere, kTriangle},
    {kBox, kBox},           {kBox, kCylinder},    {kBox, kTriangle},      {kCylinder, kCylinder},
    {kCylinder, kTriangle}, {kCylinder, kBox},    {kTriangle, kBox},      {kTriangle, kCylinder},
    {kDisc, kBox},          {kCircle, kBox},      {kSegment, kBox},       {kDisc, kCylinder},
    {kCircle, kCylinder},   {kSegment, kCylinder}, {kDisc, kTriangle},    {kCircle, kTriangle},
    {kDisc, kRectangle},    {kRectangle, kBox},   {kDisc, kDisc},         {kCylinder, kDisc},
    {kCylinder, kSegment},  {kBox, kDisc},        {kSegment, kTriangle},  {kRectangle, kCylinder},
    {kSphere, kDisc},       {kSphere, kCircle},   {kSphere, kSegment},    {kSphere, kRectangle},
    {kSphere, kPlane},      {kSphere, kLine},     {kBox, kSphere},        {kCylinder, kSphere},
    {kTriangle, kSphere},   {kDisc, kSphere},     {kSegment, kSphere},    {kPlane, kSphere},
    {kLine, kSphere},
};
// Follows the table by itself. A pair's index is also its seed offset and its number on the
// identity tool's command line, so an entry put in the middle changes the cases and hashes of the
// pairs after it.
inline constexpr int kPairCount = static_cast<int>(std::size(kPairs));

inline constexpr Vec3 kTri[3] = {{-0.6, -0.4, 0.0}, {0.7, -0.3, 0.0}, {0.1, 0.8, 0.0}};

// side is 0 for A and 1 for B and picks the size, so most pairs of one kind are unequal:
// sphere-sphere has radii 0.5 and 0.7. Segment, plane, line and triangle ignore it.
inline RtSharedPtr<CPrimitive3D> MakeShape(Shape s, int side, const Frame3x4& pose) {
    RtSharedPtr<CPrimitive3D> p;
    switch (s) {
        case kSphere: p = MakeSharedSphere3D(side == 0 ? 0.5 : 0.7); break;
        case kBox: p = MakeSharedBox3D(side == 0 ? 1.0 : 1.4, 0.8, side == 0 ? 0.6 : 1.1); break;
        case kCylinder: p = MakeSharedCylinder3D(side == 0 ? 0.4 : 0.5, side == 0 ? 1.2 : 0.9); break;
        case kCircle: p = MakeSharedCircle3D(side == 0 ? 0.45 : 0.6); break;
        case kDisc: p = MakeSharedDisc3D(side == 0 ? 0.45 : 0.6); break;
        case kRectangle: p = MakeSharedRectangle3D(side == 0 ? 0.9 : 1.2, 0.7); break;
        case kSegment: p = MakeSharedSegment3D(-0.6, 0.1, 0.0, 0.7, -0.2, 0.3); break;
        case kPlane: p = MakeSharedInPlace<CPlane3D>(); break;
        case kLine: p = MakeSharedInPlace<CLine3D>(); break;
        // The pose goes into the three corners here, and the early return skips SetLocalPose,
        // which would apply it a second time.
        case kTriangle: {
            Vec3 v[3];
            for (int i = 0; i < 3; ++i) {
                v[i] = kTri[i];
                TransformPoint(pose, v[i]);
            }
            return MakeSharedInPlace<CTriangle3D>(v[0], v[1], v[2]);
        }
    }
    p->SetLocalPose(pose);
    return p;
}

// The peer bench's poses.
inline Frame3x4 RandomPose(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // Six draws, rotation first and then position, each in [-2, 2). Braced lists evaluate left to
    // right, which fixes the order; another order would give other poses for the same seed.
    return Frame3x4{RotationFromRotationVector({2.0 * u(rng), 2.0 * u(rng), 2.0 * u(rng)}),
                    {2.0 * u(rng), 2.0 * u(rng), 2.0 * u(rng)}};
}

inline std::string PairName(int pair) {
    return std::string(kShapeNames[kPairs[pair].a]) + "-" + kShapeNames[kPairs[pair].b];
}

// A pair's 2000 cases at the peer bench's seeded random poses, A then B.
inline constexpr int kRandomCases = 2000;

struct PairCases {
    std::vector<RtSharedPtr<CPrimitive3D>> a, b;
};

// Pair 5 seeds 1005 and yields 2000 boxes in a and 2000 cylinders in b, matched by index. A's pose
// is drawn before B's from the one generator.
inline PairCases RandomCases(int pair) {
    PairCases c;
    std::mt19937_64 rng(1000 + pair);
    for (int i = 0; i < kRandomCases; ++i) {
        const Frame3x4 pa = RandomPose(rng), pb = RandomPose(rng);
        c.a.push_back(MakeShape(kPairs[pair].a, 0, pa));
        c.b.push_back(MakeShape(kPairs[pair].b, 1, pb));
    }
    return c;
}

}  // namespace geometry_pair_cases
