// Circles and discs against triangles and rectangles on plain numbers, held
// to the entity routines they stand for (called by their public names), bit
// for bit on the length and the pose of the segment built from the ends:
// the whole pair, the beat forms a box face asks for, the edges' search
// alone (with and without the rim's memo), the mirrored order, and the
// public Distance and DistanceResult against the general way over the entity
// routine. The cases: seeded free poses, contacts and crossings, pieces over
// the polygon's inside, parallel and perpendicular planes, quarter turns on a
// grid, symmetric placements where candidates tie, zero and negative sizes,
// degenerate polygons, tiny and huge radii, and poses with inf, NaN or huge
// entries.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>

#include "geometry/3d/area_pairs_3d.h"
#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/pair_dispatch_3d.h"
#include "geometry/3d/primitives_3d.h"
#include "geometry/3d/raw_results_3d.h"
#include "geometry/3d/round_pairs_3d.h"
#include "geometry/3d/round_polygon_chain_3d.h"
#include "geometry/3d/closest_truth_3d.h"
#include "geometry/3d/shapes_3d_support.h"
#include "geometry/3d/shared_results_3d.h"
#include "geometry/relative_pose.h"
#include "math/frames/frame_algebra.h"
#include "runtime/util/no_value.h"

namespace {
namespace round_polygon_chain_test_detail {

using namespace geo3dtest;
namespace gt = geometry_type;

uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

// The length and the local pose, bit for bit.
::testing::AssertionResult SameBits(const CSegment3D& a, const CSegment3D& b) {
    const double fa[13] = {a.length,          a.localPose.R.m[0], a.localPose.R.m[1], a.localPose.R.m[2],
                           a.localPose.R.m[3], a.localPose.R.m[4], a.localPose.R.m[5], a.localPose.R.m[6],
                           a.localPose.R.m[7], a.localPose.R.m[8], a.localPose.t.x,    a.localPose.t.y,
                           a.localPose.t.z};
    const double fb[13] = {b.length,          b.localPose.R.m[0], b.localPose.R.m[1], b.localPose.R.m[2],
                           b.localPose.R.m[3], b.localPose.R.m[4], b.localPose.R.m[5], b.localPose.R.m[6],
                           b.localPose.R.m[7], b.localPose.R.m[8], b.localPose.t.x,    b.localPose.t.y,
                           b.localPose.t.z};
    for (int i = 0; i < 13; ++i)
        if (Bits(fa[i]) != Bits(fb[i]))
            return ::testing::AssertionFailure() << "field " << i << ": " << fa[i] << " against " << fb[i]
                                                 << " (lengths " << a.length << ", " << b.length << ")";
    return ::testing::AssertionSuccess();
}

CSegment3D Built(const segment_state::Ends& e) { return CSegment3D(e.start, e.end); }

// What the cases stress.
enum Kind {
    kFree,             // anywhere about the polygon
    kCrossing,         // the rim through the polygon's plane near it
    kOverInside,       // the centre over the polygon, low
    kParallel,         // the planes parallel (turns about z, flips)
    kPerpendicular,    // the round piece's plane upright
    kQuarterTurns,     // quarter turns about the axes, on a grid
    kTies,             // symmetric: a square or an even triangle, centred
    kZeroRadius,
    kNegativeRadius,    // the field set below zero
    kDegenerate,        // zero-size or negative-size rectangles, collapsed triangles
    kTinyAndHuge,
    kOdd,    // inf, NaN or huge pose entries
    kKinds
};

const char* const kKindNames[kKinds] = {"free",          "crossing", "over inside",    "parallel",
                                        "perpendicular", "quarter",  "ties",           "zero radius",
                                        "negative radius", "degenerate", "tiny and huge", "odd"};

struct Case {
    double radius;
    bool setRadius;    // the field written after construction (a negative size)
    Vec3 v[3];         // the triangle's own vertices
    double width, height;
    bool setSizes;    // the fields written after construction
    Frame3x4 P;       // the round piece in the polygon's frame
};

Case MakeCase(Kind kind, int n, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0), size(0.2, 1.5);
    std::uniform_int_distribution<int> grid(-8, 8), turn(0, 3);
    Case c{};
    c.radius = 0.7 * size(rng);
    for (Vec3& q : c.v) q = {1.2 * u(rng), 1.2 * u(rng), 0.0};
    c.width = size(rng), c.height = size(rng);
    c.P = RandomFrame(rng, 1.5);
    const Vec3 axes[3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    switch (kind) {
        case kFree: break;
        case kCrossing: c.P.t = {0.5 * u(rng), 0.5 * u(rng), 0.5 * c.radius * u(rng)}; break;
        case kOverInside:
            c.radius = 0.2 * size(rng);
            c.P.t = {0.1 * u(rng), 0.1 * u(rng), 0.3 * u(rng)};
            for (Vec3& q : c.v) q = 3.0 * q;
            c.width *= 3.0, c.height *= 3.0;
            break;
        case kParallel:
            c.P.R = AxisAngle(axes[2], u(rng) * M_PI);
            if (n % 2) PostMultiplyRotation(c.P.R, AxisAngle(axes[0], M_PI));
            if (n % 3 == 0) c.P.R = kIdentityRotation;
            if (n % 5 == 0) c.P.t.z = 0.0;
            if (n % 7 == 0) c.P.t.z = 1e-13;
            break;
        case kPerpendicular:
            c.P.R = AxisAngle(axes[0], M_PI / 2.0);
            PostMultiplyRotation(c.P.R, AxisAngle(axes[1], u(rng) * M_PI));
            if (n % 2) c.P.R = AxisAngle({u(rng), u(rng), 0.0}, M_PI / 2.0);
            break;
        case kQuarterTurns:
            c.P.R = AxisAngle(axes[n % 3], 0.5 * M_PI * turn(rng));
            if (n % 2) PostMultiplyRotation(c.P.R, AxisAngle(axes[(n / 2) % 3], 0.5 * M_PI * turn(rng)));
            c.P.t = {0.1 * grid(rng), 0.1 * grid(rng), 0.1 * grid(rng)};
            c.radius = 0.1 * (1 + turn(rng));
            c.width = 0.2 * (1 + turn(rng)), c.height = 0.2 * (1 + turn(rng));
            for (Vec3& q : c.v) q = {0.1 * grid(rng), 0.1 * grid(rng), 0.0};
            break;
        case kTies: {
            // Every edge of a square (or an even triangle) as near as the next.
            c.width = c.height = 1.0;
            for (int k = 0; k < 3; ++k) {
                const double a = 2.0 * M_PI * k / 3.0;
                c.v[k] = {std::cos(a), std::sin(a), 0.0};
            }
            c.radius = n % 3 == 0 ? 0.25 : 2.5;
            c.P.R = n % 2 ? kIdentityRotation : AxisAngle(axes[n % 3], 0.5 * M_PI * turn(rng));
            c.P.t = {0.0, 0.0, 0.1 * grid(rng)};
            if (n % 4 == 1) c.P.t.x = 0.5 + c.radius;
            break;
        }
        case kZeroRadius: c.radius = n % 2 ? 0.0 : 1e-13; break;
        case kNegativeRadius:
            c.radius = n % 3 == 0 ? -0.0 : -size(rng);
            c.setRadius = true;
            break;
        case kDegenerate:
            switch (n % 5) {
                case 0: c.width = 0.0; break;
                case 1: c.width = c.height = 0.0; break;
                case 2: c.width = -c.width, c.setSizes = true; break;
                case 3: c.v[1] = c.v[0]; break;
                default: c.v[2] = c.v[1] = c.v[0]; break;
            }
            break;
        case kTinyAndHuge:
            c.radius = n % 2 ? 1e-9 * size(rng) : 1e3 * size(rng);
            if (n % 3 == 0) c.P.t = 1e6 * c.P.t;
            break;
        case kOdd: {
            const double odd[] = {NAN, INFINITY, -INFINITY, 1e300, DBL_MAX, -0.0};
            double* entries[12] = {&c.P.t.x, &c.P.t.y, &c.P.t.z};
            for (int i = 0; i < 9; ++i) entries[3 + i] = &c.P.R.m[i];
            *entries[rng() % 12] = odd[rng() % 6];
            if (n % 4 == 0) *entries[rng() % 12] = odd[rng() % 6];
            if (n % 9 == 0) c.radius = odd[rng() % 5], c.setRadius = true;
            break;
        }
        default: break;
    }
    return c;
}

struct Pieces {
    CCircle3D circle;
    CDisc3D disc;
    CTriangle3D triangle;
    CRectangle3D rectangle;
};

void Build(const Case& c, Pieces& p) {
    p.circle = CCircle3D(c.radius);
    p.disc = CDisc3D(c.radius);
    if (c.setRadius) p.circle.radius = p.disc.radius = c.radius;
    for (int k = 0; k < 3; ++k) p.triangle.vertices[k] = c.v[k];
    p.triangle.UpdateBounds();
    p.rectangle = CRectangle3D(c.width, c.height);
    if (c.setSizes) p.rectangle.width = c.width, p.rectangle.height = c.height;
}

// The entity routine of the pair (round A, polygon B) by its public name.
CSegment3D EntityResult(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P) {
    const bool disc = A.GetTypeId() == gt::kDisc3D, triangle = B.GetTypeId() == gt::kTriangle3D;
    const auto& d = static_cast<const CDisc3D&>(A);
    const auto& c = static_cast<const CCircle3D&>(A);
    const auto& t = static_cast<const CTriangle3D&>(B);
    const auto& r = static_cast<const CRectangle3D&>(B);
    if (disc) return triangle ? DiscTriangleDistanceResult(d, t, P) : DiscRectangleDistanceResult(d, r, P);
    return triangle ? CircleTriangleDistanceResult(c, t, P) : CircleRectangleDistanceResult(c, r, P);
}

template <class Check>
void ForEveryCase(uint64_t seed, int perKind, Check check) {
    std::mt19937_64 rng(seed);
    for (int kind = 0; kind < kKinds; ++kind) {
        for (int n = 0; n < perKind; ++n) {
            const Case c = MakeCase(static_cast<Kind>(kind), n, rng);
            Pieces p;
            Build(c, p);
            const CPrimitive3D* rounds[2] = {&p.circle, &p.disc};
            const CPrimitive3D* polygons[2] = {&p.triangle, &p.rectangle};
            for (const CPrimitive3D* A : rounds)
                for (const CPrimitive3D* B : polygons) {
                    SCOPED_TRACE(::testing::Message() << kKindNames[kind] << " case " << n << ", types " << A->GetTypeId()
                                                      << " against " << B->GetTypeId());
                    check(static_cast<Kind>(kind), *A, *B, c.P);
                    if (::testing::Test::HasFatalFailure()) return;
                }
        }
    }
}

}  // namespace round_polygon_chain_test_detail
}  // namespace

// The hook's ends, the segment built from them, and the pair's own dispatch
// (result and distance) against the entity routine.
TEST(RoundPolygonChain3D, EndsAreTheEntityChainsSegment) {
    using namespace round_polygon_chain_test_detail;
    ForEveryCase(20251220, 400, [](Kind, const CPrimitive3D& A, const CPrimitive3D& B, const Frame3x4& P) {
        ASSERT_TRUE(HasChainEnds(A.GetTypeId(), B.GetTypeId()));
        const CSegment3D entity = EntityResult(A, B, P);
        Vec3 from, to;
        ASSERT_TRUE(ChainEnds(A, B, P, from, to));
        EXPECT_TRUE(SameBits(CSegment3D(from, to), entity));
        EXPECT_TRUE(SameBits(PairDistanceResult(A, B, P), entity));
        const double d = PairDistance(A, B, P);
        EXPECT_EQ(Bits(d), Bits(std::isinf(entity.length) ? kNoValueMarker : entity.length));
    });
}

// The forms with a beat (a box face's search asks them): the same segment as
// the entity routine for beats above, at and below the answer.
TEST(RoundPolygonChain3D, BeatFormsAreTheEntityRoutines) {
    using namespace round_polygon_chain_test_detail;
    ForEveryCase(77031, 150, [](Kind, const CPrimitive3D& A, const CPrimitive3D& B, const Frame3x4& P) {
        if (B.GetTypeId() != gt::kRectangle3D) return;
        const auto& rectangle = static_cast<const CRectangle3D&>(B);
        const double full = EntityResult(A, B, P).length;
        for (const double beat : {HUGE_VAL, full, 0.5 * full, 2.0 * full, 0.0, -1.0, static_cast<double>(NAN)}) {
            SCOPED_TRACE(::testing::Message() << "beat " << beat);
            if (A.GetTypeId() == gt::kDisc3D) {
                const auto& disc = static_cast<const CDisc3D&>(A);
                EXPECT_TRUE(SameBits(Built(DiscPolygonEnds(disc, B, P, beat)),
                                     DiscRectangleDistanceResult(disc, rectangle, P, beat)));
            } else {
                const auto& circle = static_cast<const CCircle3D&>(A);
                EXPECT_TRUE(SameBits(Built(CirclePolygonEnds(circle.radius, circle.boundingRadius, B, P, nullptr, beat)),
                                     CircleRectangleDistanceResult(circle, rectangle, P, beat)));
            }
        }
    });
}

// The edges' search alone against TriangleEdgesDistanceResult and
// RectangleEdgesDistanceResult: a circle pass then a disc pass of the same
// pose, each with its own memo shared between its passes, or none; a
// bounding radius the field holds apart from the radius (stale) too.
TEST(RoundPolygonChain3D, EdgesEndsAreTheEdgesSearch) {
    using namespace round_polygon_chain_test_detail;
    ForEveryCase(4242, 150, [](Kind, const CPrimitive3D& A, const CPrimitive3D& B, const Frame3x4& P) {
        if (A.GetTypeId() != gt::kDisc3D) return;
        CDisc3D disc = static_cast<const CDisc3D&>(A);
        const CCircle3D rim(disc.radius);
        const auto edges = [&](const CPrimitive3D& X, double beat, RoundEdgeMemo* memo) {
            return B.GetTypeId() == gt::kTriangle3D
                       ? TriangleEdgesDistanceResult(X, static_cast<const CTriangle3D&>(B), P, beat, memo)
                       : RectangleEdgesDistanceResult(X, static_cast<const CRectangle3D&>(B), P, beat, memo);
        };
        for (const bool stale : {false, true}) {
            if (stale) disc.boundingRadius = 0.5 * disc.boundingRadius + 0.1;
            const double full = edges(rim, HUGE_VAL, nullptr).length;
            for (const double beat : {HUGE_VAL, full, 0.5 * full, 0.0}) {
                SCOPED_TRACE(::testing::Message() << "beat " << beat << (stale ? ", stale bound" : ""));
                EXPECT_TRUE(SameBits(Built(RoundPolygonEdgesEnds(false, rim.radius, rim.boundingRadius, B, P, beat)),
                                     edges(rim, beat, nullptr)));
                EXPECT_TRUE(SameBits(Built(RoundPolygonEdgesEnds(true, disc.radius, disc.boundingRadius, B, P, beat)),
                                     edges(disc, beat, nullptr)));
                RoundEdgeMemo mine, theirs;
                EXPECT_TRUE(SameBits(Built(RoundPolygonEdgesEnds(false, rim.radius, rim.boundingRadius, B, P, beat, &mine)),
                                     edges(rim, beat, &theirs)));
                EXPECT_TRUE(SameBits(Built(RoundPolygonEdgesEnds(true, disc.radius, disc.boundingRadius, B, P, beat, &mine)),
                                     edges(disc, beat, &theirs)));
                // The edges formed by the first pass serve the second, with
                // the memo and without it, in either order.
                for (const bool rimFirst : {true, false}) {
                    RoundEdgesShared shared;
                    RoundEdgeMemo ours, entities;
                    RoundEdgeMemo* memo = rimFirst ? &ours : nullptr;
                    RoundEdgeMemo* their = rimFirst ? &entities : nullptr;
                    for (const bool round : {rimFirst, !rimFirst}) {
                        const CPrimitive3D& X = round ? static_cast<const CPrimitive3D&>(rim) : disc;
                        const double radius = round ? rim.radius : disc.radius;
                        const double bounding = round ? rim.boundingRadius : disc.boundingRadius;
                        EXPECT_TRUE(SameBits(Built(RoundPolygonEdgesEnds(!round, radius, bounding, B, P, beat, memo, &shared)),
                                             edges(X, beat, their)))
                            << (round ? "rim" : "disc") << " pass, rim first " << rimFirst;
                    }
                }
            }
        }
    });
}

// The polygon first: the mirrored dispatch over the round piece's chain
// against MirroredDistanceResult of the entity routine.
TEST(RoundPolygonChain3D, MirroredOrderIsTheMirroredEntityRoutine) {
    using namespace round_polygon_chain_test_detail;
    ForEveryCase(9091, 200, [](Kind, const CPrimitive3D& A, const CPrimitive3D& B, const Frame3x4& P) {
        Frame3x4 Q = P;
        InvertFrame(Q);
        const CSegment3D entity =
            MirroredDistanceResult(Q, [&](const Frame3x4& inverse) { return EntityResult(A, B, inverse); });
        EXPECT_TRUE(SameBits(PairDistanceResult(B, A, Q), entity));
    });
}

// The public calls on entities posed in the world: the result in the world
// a closest pair, the distance the entity routine's at the relative pose
// (sizes below zero: the routine's result moved into the world). Both
// orders, roots and children; finite poses only.
TEST(RoundPolygonChain3D, PublicCallsGiveClosestPairs) {
    using namespace round_polygon_chain_test_detail;
    std::mt19937_64 rng(3141);
    for (int kind = 0; kind < kOdd; ++kind) {
        for (int n = 0; n < 60; ++n) {
            const Case c = MakeCase(static_cast<Kind>(kind), n, rng);
            const RtSharedPtr<CCircle3D> circle = MakeSharedCircle3D(c.radius);
            const RtSharedPtr<CDisc3D> disc = MakeSharedDisc3D(c.radius);
            if (c.setRadius) circle->radius = disc->radius = c.radius;
            const RtSharedPtr<CRectangle3D> rectangle = MakeSharedRectangle3D(c.width, c.height);
            if (c.setSizes) rectangle->width = c.width, rectangle->height = c.height;
            const RtSharedPtr<CTriangle3D> triangle = MakeSharedInPlace<CTriangle3D>();
            for (int k = 0; k < 3; ++k) triangle->vertices[k] = c.v[k];
            triangle->UpdateBounds();
            // The polygon somewhere in the world, the round piece at P from it.
            const Frame3x4 g = n % 4 == 0 ? kIdentityFrame : RandomFrame(rng, 2.0);
            Frame3x4 a = c.P;
            PreMultiplyFrame(a, g);
            RtSharedPtr<CPoseNode> parent = NewFrameNode();
            parent->SetLocalPose(RandomFrame(rng, 1.0));
            const CPrimitive3D* rounds[2] = {circle.Get(), disc.Get()};
            const CPrimitive3D* polygons[2] = {triangle.Get(), rectangle.Get()};
            for (int r = 0; r < 2; ++r)
                for (int q = 0; q < 2; ++q) {
                    CPrimitive3D& A = const_cast<CPrimitive3D&>(*rounds[r]);
                    CPrimitive3D& B = const_cast<CPrimitive3D&>(*polygons[q]);
                    A.SetLocalPose(a);
                    B.SetLocalPose(g);
                    const bool child = n % 3 == 2;
                    if (child) {
                        ASSERT_TRUE(r == 0 ? CPoseNode::AttachChild(parent, circle) : CPoseNode::AttachChild(parent, disc));
                    }
                    SCOPED_TRACE(::testing::Message() << kKindNames[kind] << " case " << n << ", types "
                                                      << A.GetTypeId() << " against " << B.GetTypeId());
                    Frame3x4 P;
                    RelativePose3D(A, P, &B);
                    const CSegment3D entity = EntityResult(A, B, P);
                    const double d = A.Distance(B);
                    EXPECT_EQ(Bits(d), Bits(std::isinf(entity.length) ? kNoValueMarker : entity.length));
                    if (c.setRadius || c.setSizes) {
                        geo3dtest::truth3d::ExpectPublicQueriesArePairRoutine(A, B);
                        geo3dtest::truth3d::ExpectPublicQueriesArePairRoutine(B, A);
                    } else {
                        geo3dtest::truth3d::ExpectPublicQueriesTrue(A, B);
                        geo3dtest::truth3d::ExpectPublicQueriesTrue(B, A);
                    }
                    A.UnlinkFromParent();
                }
        }
    }
}

// Disc against disc on plain numbers: DiscDiscPosed against
// DiscDiscDistanceResult bit for bit, the pair's dispatch either way round,
// and the public result a closest pair in the world.
// B's radius from the polygon's sizes of the same table, so the kinds stress
// the rims' search, the chords' contact, a rim point over the other disc
// (with and without the search) and parallel discs on either side.
TEST(RoundPolygonChain3D, DiscDiscPosedIsTheEntityRoutine) {
    using namespace round_polygon_chain_test_detail;
    std::mt19937_64 rng(60221);
    for (int kind = 0; kind < kKinds; ++kind) {
        for (int n = 0; n < 300; ++n) {
            const Case c = MakeCase(static_cast<Kind>(kind), n, rng);
            CDisc3D A(c.radius), B(0.5 * c.width);
            if (c.setRadius) A.radius = c.radius;
            if (c.setSizes || n % 7 == 3) B.radius = n % 2 ? 0.5 * c.width : A.radius;
            SCOPED_TRACE(::testing::Message() << kKindNames[kind] << " case " << n << ": radii " << A.radius << ", "
                                              << B.radius);
            const CSegment3D entity = DiscDiscDistanceResult(A, B, c.P);
            const segment_state::Posed r = DiscDiscPosed(A, B, c.P);
            ASSERT_TRUE(SameBits(CSegment3D(r.length, r.pose), entity));
            ASSERT_TRUE(SameBits(PairDistanceResult(A, B, c.P), entity));
            Frame3x4 Q = c.P;
            InvertFrame(Q);
            ASSERT_TRUE(SameBits(PairDistanceResult(B, A, Q), DiscDiscDistanceResult(B, A, Q)));
        }
    }
}

TEST(RoundPolygonChain3D, DiscDiscPublicResultIsAClosestPair) {
    using namespace round_polygon_chain_test_detail;
    std::mt19937_64 rng(8128);
    for (int kind = 0; kind < kOdd; ++kind) {
        for (int n = 0; n < 80; ++n) {
            const Case c = MakeCase(static_cast<Kind>(kind), n, rng);
            const RtSharedPtr<CDisc3D> A = MakeSharedDisc3D(c.radius), B = MakeSharedDisc3D(0.5 * c.width);
            if (c.setRadius) A->radius = c.radius;
            const Frame3x4 g = n % 4 == 0 ? kIdentityFrame : RandomFrame(rng, 2.0);
            Frame3x4 a = c.P;
            PreMultiplyFrame(a, g);
            A->SetLocalPose(a);
            B->SetLocalPose(g);
            RtSharedPtr<CPoseNode> parent = NewFrameNode();
            parent->SetLocalPose(RandomFrame(rng, 1.0));
            if (n % 3 == 2) {
                ASSERT_TRUE(CPoseNode::AttachChild(parent, A));
            }
            SCOPED_TRACE(::testing::Message() << kKindNames[kind] << " case " << n);
            if (c.setRadius) {
                geo3dtest::truth3d::ExpectPublicQueriesArePairRoutine(*A, *B);
                geo3dtest::truth3d::ExpectPublicQueriesArePairRoutine(*B, *A);
            } else {
                geo3dtest::truth3d::ExpectPublicQueriesTrue(*A, *B);
                geo3dtest::truth3d::ExpectPublicQueriesTrue(*B, *A);
            }
            A->UnlinkFromParent();
        }
    }
}

