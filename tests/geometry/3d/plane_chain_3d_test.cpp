// The segment, the line, the box and a plane against a plane and back on
// plain numbers: held bit for bit to the entity routines (each result a
// CSegment3D, the mirrored orders by the mirrored-pair rule), and the public
// queries to the general way they replace.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/plane_chain_3d.h"
#include "geometry/3d/raw_results_3d.h"
#include "geometry/3d/closest_truth_3d.h"
#include "geometry/3d/shapes_3d_support.h"
#include "geometry/relative_pose.h"
#include "geometry/type_codes.h"
#include "runtime/util/no_value.h"

namespace {

using namespace geo3dtest;
namespace gt = geometry_type;

uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

void ExpectSamePose(double length, const Frame3x4& pose, const CSegment3D& want) {
    EXPECT_EQ(Bits(length), Bits(want.length)) << length << " " << want.length;
    for (int k = 0; k < 9; ++k) EXPECT_EQ(Bits(pose.R.m[k]), Bits(want.localPose.R.m[k])) << "R " << k;
    EXPECT_EQ(Bits(pose.t.x), Bits(want.localPose.t.x));
    EXPECT_EQ(Bits(pose.t.y), Bits(want.localPose.t.y));
    EXPECT_EQ(Bits(pose.t.z), Bits(want.localPose.t.z));
}

void ExpectSameSegment(const CSegment3D& got, const CSegment3D& want) { ExpectSamePose(got.length, got.localPose, want); }

// The entity routines by their public names; the orders without a routine
// of their own by the mirrored-pair rule, as the dispatch answers them.
CSegment3D EntityResult(const CPrimitive3D& A, const CPrimitive3D& B, const Frame3x4& P) {
    const auto segment = [](const CPrimitive3D& s) -> const CSegment3D& { return static_cast<const CSegment3D&>(s); };
    const auto box = [](const CPrimitive3D& b) -> const CBox3D& { return static_cast<const CBox3D&>(b); };
    if (B.typeId == gt::kPlane3D) {
        switch (A.typeId) {
            case gt::kSegment3D: return SegmentPlaneDistanceResult(segment(A), P);
            case gt::kLine3D: return LinePlaneDistanceResult(P);
            case gt::kPlane3D: return PlanePlaneDistanceResult(P);
            default:
                return MirroredDistanceResult(P, [&](const Frame3x4& Q) { return PlaneBoxDistanceResult(box(A), Q); });
        }
    }
    switch (B.typeId) {
        case gt::kSegment3D: return PlaneSegmentDistanceResult(segment(B), P);
        case gt::kLine3D: return MirroredDistanceResult(P, [](const Frame3x4& Q) { return LinePlaneDistanceResult(Q); });
        default: return PlaneBoxDistanceResult(box(B), P);
    }
}

// Poses of A in B's frame. `plain`: finite, of modest size, so that every
// plain routine must answer.
struct PoseCase {
    const char* name;
    bool plain;
    std::function<Frame3x4(std::mt19937_64&)> make;
};

Frame3x4 Turned(std::mt19937_64& rng, double step) {
    std::uniform_int_distribution<int> grid(-8, 8);
    const Vec3 axes[3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    RotationMatrix R = AxisAngle(axes[(grid(rng) + 8) % 3], 0.5 * M_PI * grid(rng));
    PostMultiplyRotation(R, AxisAngle(axes[(grid(rng) + 8) % 3], 0.5 * M_PI * grid(rng)));
    return Frame3x4{R, {step * grid(rng), step * grid(rng), step * grid(rng)}};
}

const std::vector<PoseCase>& PoseCases() {
    static const std::vector<PoseCase> cases = {
        {"random", true, [](std::mt19937_64& rng) { return RandomFrame(rng, 1.5); }},
        {"far", true, [](std::mt19937_64& rng) { return RandomFrame(rng, 40.0); }},
        // Faces, edges and pieces parallel or perpendicular to the plane, on
        // a grid that puts corners, ends and faces in it (ties between them).
        {"quarter turns", true, [](std::mt19937_64& rng) { return Turned(rng, 0.25); }},
        {"quarter turns, fine", true, [](std::mt19937_64& rng) { return Turned(rng, 0.05); }},
        // In contact: the origin in the plane, turned about its normal or any axis.
        {"touching", true,
         [](std::mt19937_64& rng) {
             Frame3x4 P = RandomFrame(rng, 1.0);
             P.t.z = 0.0;
             return P;
         }},
        {"lying in the plane", true,
         [](std::mt19937_64& rng) {
             std::uniform_real_distribution<double> u(-1.0, 1.0);
             return Frame3x4{AxisAngle({0.0, 0.0, 1.0}, M_PI * u(rng)), {u(rng), u(rng), 0.0}};
         }},
        {"nearly parallel", true,
         [](std::mt19937_64& rng) {
             std::uniform_real_distribution<double> u(-1.0, 1.0);
             const double tilt = 1e-13 * u(rng);
             return Frame3x4{AxisAngle({1.0, u(rng), 0.0}, tilt), {u(rng), u(rng), 0.5 * u(rng)}};
         }},
        // Rotations off by the drift tolerance, on either side of it (repaired or not).
        {"drifted", true,
         [](std::mt19937_64& rng) {
             Frame3x4 P = RandomFrame(rng, 1.5);
             const double scale = 1.0 + (rng() % 2 ? 0.9e-9 : 1.1e-9) / 3.0;
             for (double& m : P.R.m) m *= scale;
             return P;
         }},
        {"huge", false,
         [](std::mt19937_64& rng) {
             Frame3x4 P = RandomFrame(rng, 1.0);
             P.t = 1e300 * P.t;
             return P;
         }},
        {"infinite", false,
         [](std::mt19937_64& rng) {
             Frame3x4 P = RandomFrame(rng, 1.0);
             (rng() % 2 ? P.t.y : P.R.m[rng() % 9]) = rng() % 2 ? INFINITY : -INFINITY;
             return P;
         }},
        {"NaN", false,
         [](std::mt19937_64& rng) {
             Frame3x4 P = RandomFrame(rng, 1.0);
             (rng() % 2 ? P.t.x : P.R.m[rng() % 9]) = NAN;
             return P;
         }},
    };
    return cases;
}

struct Pieces {
    CPlane3D plane;
    CLine3D line;
    std::vector<CSegment3D> segments;
    std::vector<CBox3D> boxes;
    // The pieces of modest, finite size (the rest may be left to the entities).
    std::vector<bool> plainSegment, plainBox;
};

Pieces MakePieces() {
    Pieces p;
    for (const double L : {1.3, 0.4, 0.0, -0.7, 1e300, HUGE_VAL, std::nan("")}) {
        p.segments.emplace_back(L, kIdentityFrame);
        p.plainSegment.push_back(std::fabs(L) < 10.0);
    }
    const double sizes[][3] = {{1.0, 0.5, 1.5}, {0.2, 0.2, 3.0}, {1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}, {0.0, 2.0, 0.0},
                               {-1.0, 0.5, 0.3}, {1e300, 1.0, 1.0}, {INFINITY, 1.0, 1.0}, {1.0, NAN, 1.0}};
    for (const auto& s : sizes) {
        p.boxes.emplace_back(s[0], s[1], s[2]);
        p.plainBox.push_back(std::fabs(s[0]) < 10.0 && std::fabs(s[1]) < 10.0 && std::fabs(s[2]) < 10.0);
    }
    return p;
}

struct PairCase {
    const CPrimitive3D* a;
    const CPrimitive3D* b;
    bool plain;
};

std::vector<PairCase> PairCases(const Pieces& p) {
    std::vector<PairCase> pairs = {{&p.line, &p.plane, true}, {&p.plane, &p.line, true}, {&p.plane, &p.plane, true}};
    for (size_t i = 0; i < p.segments.size(); ++i) {
        pairs.push_back({&p.segments[i], &p.plane, p.plainSegment[i]});
        pairs.push_back({&p.plane, &p.segments[i], p.plainSegment[i]});
    }
    for (size_t i = 0; i < p.boxes.size(); ++i) {
        pairs.push_back({&p.boxes[i], &p.plane, p.plainBox[i]});
        pairs.push_back({&p.plane, &p.boxes[i], p.plainBox[i]});
    }
    return pairs;
}

// The plain routines against the entity routines, bit for bit where they
// answer; they answer every case of finite, modest numbers.
TEST(PlaneChain3D, PlainRoutinesAreTheEntitiesBitForBit) {
    const Pieces pieces = MakePieces();
    std::mt19937_64 rng(1601);
    for (const PoseCase& pc : PoseCases()) {
        for (const PairCase& pair : PairCases(pieces)) {
            const CPrimitive3D &A = *pair.a, &B = *pair.b;
            for (int i = 0; i < 200; ++i) {
                const Frame3x4 P = pc.make(rng);
                SCOPED_TRACE(testing::Message() << pc.name << " " << std::hex << A.typeId << " " << B.typeId
                                                << std::dec << " case " << i);
                const bool plain = pc.plain && pair.plain;
                const CSegment3D want = EntityResult(A, B, P);
                ASSERT_TRUE(HasChainEnds(A.typeId, B.typeId) || B.typeId == gt::kBox3D);
                if (B.typeId == gt::kBox3D) {
                    const CBox3D& box = static_cast<const CBox3D&>(B);
                    double length = -1.0, alone = -1.0;
                    Frame3x4 pose;
                    const bool posed = PlaneBoxPosed(box, P, length, pose);
                    EXPECT_TRUE(posed || !plain);
                    if (posed) ExpectSamePose(length, pose, want);
                    const bool measured = PlaneBoxLength(box, P, alone);
                    EXPECT_TRUE(measured || !plain);
                    if (measured) {
                        EXPECT_EQ(Bits(alone), Bits(want.length));
                    }
                    Vec3 from, to;
                    EXPECT_FALSE(ChainEnds(A, B, P, from, to));
                } else {
                    Vec3 from, to;
                    const bool served = ChainEnds(A, B, P, from, to);
                    EXPECT_TRUE(served || !plain);
                    if (served) ExpectSameSegment(CSegment3D(from, to), want);
                }
                // The dispatch's answer, whichever way it took.
                const double d = PairDistance(A, B, P);
                if (std::isinf(want.length))
                    EXPECT_EQ(Bits(d), Bits(kNoValueMarker));
                else
                    EXPECT_EQ(Bits(d), Bits(want.length));
            }
        }
    }
}

// Worked values with a known answer, so that the reference itself is held
// to something: a box above the plane, a segment and a line across it.
TEST(PlaneChain3D, WorkedValues) {
    const CBox3D cube(1.0, 1.0, 1.0);
    const CSegment3D segment(2.0, kIdentityFrame);
    struct Case {
        const char* name;
        Frame3x4 P;
        double length;
    };
    const Frame3x4 up{AxisAngle({0.0, 1.0, 0.0}, 0.5 * M_PI), {0.3, -0.2, 0.5}};
    const Case cases[] = {
        {"plane 1.5 above the cube's centre", Frame3x4{kIdentityRotation, {0.0, 0.0, 1.5}}, 1.0},
        {"plane through the cube", Frame3x4{kIdentityRotation, {0.0, 0.0, 0.2}}, 0.0},
        {"plane upright through the cube", up, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double length;
        Frame3x4 pose;
        ASSERT_TRUE(PlaneBoxPosed(cube, c.P, length, pose));
        EXPECT_NEAR(length, c.length, 1e-12);
    }
    // The segment along x at height 0.5: its foot from its nearer end.
    Vec3 from, to;
    ASSERT_TRUE(ChainEnds(segment, CPlane3D(), Frame3x4{kIdentityRotation, {0.0, 0.0, 0.5}}, from, to));
    EXPECT_NEAR(Len3(to - from), 0.5, 1e-15);
    EXPECT_EQ(to.z, 0.0);
    // Upright across the plane: the crossing point, from the plane's side too.
    const Frame3x4 across{AxisAngle({0.0, 1.0, 0.0}, -0.5 * M_PI), {0.25, 0.5, 0.3}};
    ASSERT_TRUE(ChainEnds(segment, CPlane3D(), across, from, to));
    EXPECT_EQ(Len3(to - from), 0.0);
    EXPECT_NEAR(Len3(from - Vec3{0.25, 0.5, 0.0}), 0.0, 1e-12);
    Frame3x4 back = across;
    InvertFrame(back);
    ASSERT_TRUE(ChainEnds(CPlane3D(), segment, back, from, to));
    EXPECT_NEAR(Len3(from - Vec3{-0.3, 0.0, 0.0}), 0.0, 1e-12);
    EXPECT_NEAR(Len3(to - from), 0.0, 1e-12);
}

// Cases on the tolerances' edges, where a strict comparison for a loose one
// (or the reverse) takes the other branch: a corner exactly 1e-12 off the
// plane, and a segment whose ends' heights multiply to exactly -1e-12.
TEST(PlaneChain3D, ToleranceEdgesAreTheEntities) {
    const CPlane3D plane;
    // Upright: the segment's x axis along the plane's normal.
    const RotationMatrix upright = {{0.0, 0.0, 1.0, 0.0, 1.0, 0.0, -1.0, 0.0, 0.0}};
    // Its ends at heights -2^-21 and 2^21 1e-12, every step exact: half its
    // length h, its centre at z.
    const double a = std::ldexp(1.0, -21), b = std::ldexp(1e-12, 21), h = (a + b) / 2.0, z = (b - a) / 2.0;
    ASSERT_EQ((z - h) * (z + h), -1e-12);
    const CSegment3D segment(2.0 * h, kIdentityFrame);
    const CBox3D slab(1.0, 0.6, 0.0), box(1.0, 0.6, 0.4);
    // The plane tilted about y, the slab's first corner exactly `height`
    // off it (the next corner nearer): the first corner past the tolerance
    // or the nearest one answer.
    const auto cornerAt = [&](double height, double tilt) {
        Frame3x4 P{AxisAngle({0.0, 1.0, 0.0}, tilt), {0.0, 0.0, 0.0}};
        Vec3 c[8];
        slab.GetLocalCorners(c);
        const Vec3 n = Column(P.R, 2);
        P.t.z = Dot(c[0] - P.t, n) - height;
        for (int k = 0; k < 4096 && Dot(c[0] - P.t, n) != height; ++k)
            P.t.z = std::nextafter(P.t.z, Dot(c[0] - P.t, n) < height ? -1.0 : 1.0);
        EXPECT_EQ(Dot(c[0] - P.t, n), height);
        return P;
    };
    struct Case {
        const char* name;
        const CPrimitive3D& a;
        const CPrimitive3D& b;
        Frame3x4 P;
    };
    const Case cases[] = {
        {"segment, heights' product -1e-12", segment, plane, Frame3x4{upright, {0.1, 0.2, z}}},
        {"segment, heights' product -1e-12, below", segment, plane, Frame3x4{upright, {0.1, 0.2, -z}}},
        {"slab 1e-12 below the plane", plane, slab, Frame3x4{kIdentityRotation, {0.3, 0.2, 1e-12}}},
        {"slab 1e-12 above the plane", plane, slab, Frame3x4{kIdentityRotation, {0.3, 0.2, -1e-12}}},
        {"box's face 1e-12 under the plane", plane, box, Frame3x4{kIdentityRotation, {0.3, 0.2, 0.2 + 1e-12}}},
        {"plane in the slab's face", plane, slab, Frame3x4{kIdentityRotation, {0.3, 0.2, 0.0}}},
        {"first corner 1e-12 under, the next nearer", plane, slab, cornerAt(1e-12, -1e-13)},
        {"first corner 1e-12 over, the next nearer", plane, slab, cornerAt(-1e-12, 1e-13)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool mirrored : {false, true}) {
            const CPrimitive3D &A = mirrored ? c.b : c.a, &B = mirrored ? c.a : c.b;
            Frame3x4 P = c.P;
            if (mirrored) InvertFrame(P);
            const CSegment3D want = EntityResult(A, B, P);
            if (B.typeId == gt::kBox3D) {
                double length, alone;
                Frame3x4 pose;
                ASSERT_TRUE(PlaneBoxPosed(static_cast<const CBox3D&>(B), P, length, pose));
                ExpectSamePose(length, pose, want);
                ASSERT_TRUE(PlaneBoxLength(static_cast<const CBox3D&>(B), P, alone));
                EXPECT_EQ(Bits(alone), Bits(want.length));
            } else {
                Vec3 from, to;
                ASSERT_TRUE(ChainEnds(A, B, P, from, to));
                ExpectSameSegment(CSegment3D(from, to), want);
            }
        }
    }
}

// Exactly the pairs meant, and the other orders and shapes left alone.
TEST(PlaneChain3D, PairsServed) {
    const uint32_t codes[] = {gt::kPoint3D,   gt::kLine3D, gt::kSegment3D,  gt::kCircle3D,   gt::kPlane3D,
                              gt::kTriangle3D, gt::kDisc3D, gt::kRectangle3D, gt::kBox3D, gt::kCylinder3D,
                              gt::kSphere3D};
    const auto meant = [](uint32_t a, uint32_t b) {
        if (b == gt::kPlane3D) return a == gt::kLine3D || a == gt::kSegment3D || a == gt::kPlane3D || a == gt::kBox3D;
        return a == gt::kPlane3D && (b == gt::kLine3D || b == gt::kSegment3D);
    };
    for (const uint32_t a : codes)
        for (const uint32_t b : codes) {
            EXPECT_EQ(PlaneChainPairs(a, b), meant(a, b)) << std::hex << a << " " << b;
            if (meant(a, b)) {
                EXPECT_TRUE(HasChainEnds(a, b)) << std::hex << a << " " << b;
            }
        }
}

// The public queries of roots and of pieces linked to a parent node: the
// result in the world a closest pair, the distance the entity value at the
// relative pose.
TEST(PlaneChain3D, PublicQueriesGiveClosestPairs) {
    std::mt19937_64 rng(1609);
    const RtSharedPtr<CPlane3D> plane = MakeSharedInPlace<CPlane3D>(), other = MakeSharedInPlace<CPlane3D>();
    const RtSharedPtr<CLine3D> line = MakeSharedInPlace<CLine3D>();
    const RtSharedPtr<CSegment3D> segment = MakeSharedSegment3D(-0.6, 0.1, 0.0, 0.7, -0.2, 0.3);
    const RtSharedPtr<CBox3D> box = MakeSharedBox3D(1.0, 0.5, 1.5), flat = MakeSharedBox3D(1.0, 0.0, 2.0);
    const std::pair<RtSharedPtr<CPrimitive3D>, RtSharedPtr<CPrimitive3D>> pairs[] = {
        {segment, plane}, {plane, segment}, {line, plane}, {plane, line},
        {plane, other},   {plane, box},     {box, plane},  {plane, flat}, {flat, plane}};
    for (int i = 0; i < 300; ++i) {
        for (const auto& pair : pairs) {
            const auto& a = pair.first;
            const auto& b = pair.second;
            RtSharedPtr<CPoseNode> p = NewFrameNode(), q = NewFrameNode();
            p->SetLocalPose(RandomFrame(rng, 1.0));
            q->SetLocalPose(RandomFrame(rng, 1.0));
            // Every fourth case on the quarter-turn grid: faces and pieces
            // parallel to the plane.
            a->SetLocalPose(i % 4 == 3 ? Turned(rng, 0.25) : RandomFrame(rng, 1.5));
            b->SetLocalPose(i % 4 == 3 ? Turned(rng, 0.25) : RandomFrame(rng, 1.5));
            if (i % 3 >= 1) {
                ASSERT_TRUE(CPoseNode::AttachChild(p, b));
            }
            if (i % 3 == 2) {
                ASSERT_TRUE(CPoseNode::AttachChild(q, a));
            }
            SCOPED_TRACE(testing::Message() << std::hex << a->typeId << " " << b->typeId << std::dec << " case " << i);
            const auto former = [&](const Frame3x4& P) { return EntityResult(*a, *b, P); };
            truth3d::ExpectPublicQueriesTrue(*a, *b);
            Frame3x4 P;
            RelativePose3D(*a, P, b.Get());
            EXPECT_EQ(Bits(a->Distance(*b)), Bits(former(P).length));
            a->UnlinkFromParent();
            b->UnlinkFromParent();
        }
    }
}

}  // namespace
