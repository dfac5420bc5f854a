// The segment against a triangle, a rectangle or a box on plain numbers
// (SegmentTriangleEnds, SegmentRectangleEnds, ChainEnds) holds to the
// entity routines it stands for, called by their public names: the segment
// built from its ends has the entity's length and pose bit for bit, over
// crossings, contacts, parallel and perpendicular pieces, pieces along the
// axes, ties between edges and ends, zero and negative sizes, and entries
// out of range. The public Distance and DistanceResult, in either order,
// hold to the entity's result taken the general way; the triangle's nearest
// point, to the one its planar triangle entity gave.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>

#include "geometry/2d/primitives_2d.h"
#include "geometry/3d/area_pairs_3d.h"
#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/primitives_3d.h"
#include "geometry/3d/raw_results_3d.h"
#include "geometry/3d/round_distances_3d.h"
#include "geometry/3d/shapes_3d_support.h"
#include "geometry/relative_pose.h"
#include "math/frames/frame_algebra.h"
#include "runtime/util/no_value.h"

namespace {
namespace segment_polygon_chain_test_detail {

using geo3dtest::AxisAngle;
using geo3dtest::RandomFrame;

uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

// Bit for bit, or (with `anyNan`) any NaN standing for any NaN: which NaN a
// sum of two keeps is the compiler's choice of operand order.
bool Same(double a, double b, bool anyNan) { return Bits(a) == Bits(b) || (anyNan && std::isnan(a) && std::isnan(b)); }

bool SameSegment(double la, const Frame3x4& a, double lb, const Frame3x4& b, bool anyNan = false) {
    if (!Same(la, lb, anyNan)) return false;
    for (int i = 0; i < 9; ++i)
        if (!Same(a.R.m[i], b.R.m[i], anyNan)) return false;
    return Same(a.t.x, b.t.x, anyNan) && Same(a.t.y, b.t.y, anyNan) && Same(a.t.z, b.t.z, anyNan);
}

::testing::AssertionResult SameAs(const CSegment3D& got, const CSegment3D& want, bool anyNan = false) {
    if (SameSegment(got.length, got.localPose, want.length, want.localPose, anyNan))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "length " << got.length << " against " << want.length << ", centre ("
                                         << got.localPose.t.x << ", " << got.localPose.t.y << ", " << got.localPose.t.z
                                         << ") against (" << want.localPose.t.x << ", " << want.localPose.t.y << ", "
                                         << want.localPose.t.z << ")";
}

// The kinds of cases: P is the segment's pose in the flat piece's frame.
enum Kind {
    kSeeded,           // random poses and sizes
    kCrossing,         // through the interior near its centre: a contact
    kTouching,         // an end on the piece's plane or face
    kParallel,         // level with the plane, above or on it
    kPerpendicular,    // along the plane's normal
    kAlongAxes,        // quarter turns on a grid: pieces along the axes
    kCornerTie,        // beside a corner, where two edges give the same point
    kZeroLength,       // a point
    kStaleBounds,      // a length written without its bounds
    kNegative,         // negative length or sizes
    kFlat,             // a polygon without area: zero sizes, collinear vertices
    kHuge,             // finite entries near the range's end
    kNonFinite,        // NaN or infinite entries
    kKinds
};

struct Case {
    Kind kind;
    double L, built;    // the segment's length and the one its bounds are of
    Vec3 v[3];          // the triangle's vertices
    double w, h;        // the rectangle's sizes
    double box[3];      // the box's sizes
    Frame3x4 P;
};

Case MakeCase(Kind kind, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0), size(0.2, 2.0);
    std::uniform_int_distribution<int> grid(-6, 6), turn(0, 3);
    Case c{kind, size(rng), 0.0, {}, size(rng), size(rng), {size(rng), size(rng), size(rng)}, RandomFrame(rng, 1.5)};
    for (Vec3& p : c.v) p = {1.2 * u(rng), 1.2 * u(rng), 0.0};
    const Vec3 axes[3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    const RotationMatrix up = AxisAngle({0.0, 1.0, 0.0}, -0.5 * M_PI);    // x along +z
    switch (kind) {
        case kSeeded: break;
        case kCrossing: c.P.t = 0.05 * Vec3{u(rng), u(rng), u(rng)}; break;
        case kTouching: {
            // An end at height 0 (or on the box's top face).
            const Vec3 x = Column(c.P.R, 0);
            c.P.t = {0.2 * u(rng), 0.2 * u(rng), 0.0};
            c.P.t = c.P.t + (0.5 * c.L) * x;
            if (rng() % 2) c.P.t.z += 0.5 * c.box[2];
            break;
        }
        case kParallel:
            c.P.R = AxisAngle({0.0, 0.0, 1.0}, M_PI * u(rng));
            c.P.t = {1.5 * u(rng), 1.5 * u(rng), rng() % 3 == 0 ? 0.0 : 0.8 * u(rng)};
            break;
        case kPerpendicular:
            c.P.R = up;
            c.P.t = {1.5 * u(rng), 1.5 * u(rng), 1.5 * u(rng)};
            break;
        case kAlongAxes:
            c.P.R = AxisAngle(axes[rng() % 3], 0.5 * M_PI * turn(rng));
            if (rng() % 2) PostMultiplyRotation(c.P.R, AxisAngle(axes[rng() % 3], 0.5 * M_PI));
            c.P.t = {0.25 * grid(rng), 0.25 * grid(rng), 0.25 * grid(rng)};
            c.L = 0.5 * (1 + rng() % 4), c.w = 0.5 * (1 + rng() % 4), c.h = 0.5 * (1 + rng() % 4);
            for (double& s : c.box) s = 0.5 * (1 + rng() % 4);
            c.v[0] = {-1.0, 0.0, 0.0}, c.v[1] = {1.0, 0.0, 0.0}, c.v[2] = {0.0, 1.0, 0.0};
            break;
        case kCornerTie: {
            // Across the corner (w/2, h/2) of the rectangle, the vertex (1, 0)
            // of the triangle, the edge (sx/2, sy/2, z) of the box.
            const double a = 0.1 + 0.5 * std::fabs(u(rng));
            c.v[0] = {-1.0, 0.0, 0.0}, c.v[1] = {1.0, 0.0, 0.0}, c.v[2] = {0.0, 1.0, 0.0};
            c.w = 1.0, c.h = 0.5, c.box[0] = 1.0, c.box[1] = 0.5;
            const Vec3 at[3] = {{0.5 + a, 0.25 + a, 0.0}, {1.0 + a, -0.5 * a, 0.0}, {0.5 + a, 0.25 + a, 0.0}};
            c.P.R = rng() % 2 ? up : AxisAngle({1.0, 1.0, 0.0}, 0.5 * M_PI);
            c.P.t = at[rng() % 3];
            c.P.t.z = rng() % 2 ? 0.0 : 0.7 * c.L;
            break;
        }
        case kZeroLength: c.L = rng() % 2 ? 0.0 : -0.0; break;
        case kStaleBounds: c.built = rng() % 2 ? 0.0 : 2.0 * size(rng); break;
        case kNegative:
            c.L = rng() % 2 ? -c.L : c.L;
            c.w = rng() % 2 ? -c.w : c.w, c.h = rng() % 2 ? -c.h : c.h;
            c.box[rng() % 3] *= -1.0;
            break;
        case kFlat:
            if (rng() % 2) {
                c.w = 0.0, c.box[0] = 0.0;
                c.v[2] = c.v[1] = c.v[0];
            } else {
                c.h = 0.0, c.box[2] = 0.0;
                c.v[2] = 0.5 * c.v[0] + 0.5 * c.v[1];
            }
            break;
        case kHuge: {
            const double big = rng() % 2 ? 1e300 : 1e154;
            switch (rng() % 4) {
                case 0: c.P.t = big * c.P.t; break;
                case 1: c.L = big; break;
                case 2: c.w = c.h = big, c.box[0] = big, c.v[0] = big * c.v[0]; break;
                default: c.P.t.z = DBL_MAX, c.L = DBL_MAX; break;
            }
            break;
        }
        case kNonFinite: {
            const double odd = rng() % 2 ? NAN : (rng() % 2 ? INFINITY : -INFINITY);
            switch (rng() % 5) {
                case 0: c.P.t.y = odd; break;
                case 1: c.P.R.m[rng() % 9] = odd; break;
                case 2: c.L = odd; break;
                case 3: c.w = odd, c.box[1] = odd; break;
                default: c.v[1].x = odd, c.box[2] = odd; break;
            }
            break;
        }
        default: break;
    }
    if (kind != kStaleBounds) c.built = c.L;
    return c;
}

CTriangle3D TriangleOf(const Case& c) {
    CTriangle3D t;
    for (int i = 0; i < 3; ++i) t.vertices[i] = c.v[i];
    return t;
}

// Sizes as given, negative ones too (the routines take them so).
CRectangle3D RectangleOf(const Case& c) {
    CRectangle3D r;
    r.width = c.w, r.height = c.h;
    return r;
}

CBox3D BoxOf(const Case& c) {
    CBox3D b;
    b.sizeX = c.box[0], b.sizeY = c.box[1], b.sizeZ = c.box[2];
    return b;
}

// The triangle's nearest point as first written: through a planar triangle
// entity on its vertices.
Vec3 FormerTrianglePoint(const CTriangle3D& triangle, const Vec3& p) {
    const Vec3* v = triangle.vertices;
    const CTriangle2D flat(Vec2{v[0].x, v[0].y}, Vec2{v[1].x, v[1].y}, Vec2{v[2].x, v[2].y});
    const Vec2 c = flat.ClosestPoint({p.x, p.y});
    return {c.x, c.y, 0.0};
}

CSegment3D SegmentOf(const Case& c) {
    CSegment3D s(c.built, kIdentityFrame);
    s.length = c.L;
    return s;
}

// The segment's result against X by the entity routine of its public name.
CSegment3D EntityResult(const CSegment3D& s, const CGeometry3D& X, const Frame3x4& P) {
    switch (X.GetTypeId()) {
        case geometry_type::kTriangle3D: return SegmentTriangleDistanceResult(s, static_cast<const CTriangle3D&>(X), P);
        case geometry_type::kRectangle3D:
            return SegmentRectangleDistanceResult(s, static_cast<const CRectangle3D&>(X), P);
        default: return SegmentBoxDistanceResult(s, static_cast<const CBox3D&>(X), P);
    }
}

}  // namespace segment_polygon_chain_test_detail
}  // namespace

// The ends against the entity routines. Entries out of range: the triangle
// and rectangle give false for any that is not finite (their chain
// decides), near the range's end they match or give false; the box matches
// (any NaN for any NaN).
TEST(SegmentPolygonChain3D, EndsAreTheEntityResultsBitForBit) {
    using namespace segment_polygon_chain_test_detail;
    std::mt19937_64 rng(15151);
    for (int kind = 0; kind < kKinds; ++kind) {
        for (int n = 0; n < 1500; ++n) {
            const Case c = MakeCase(static_cast<Kind>(kind), rng);
            const CSegment3D segment = SegmentOf(c);
            const CTriangle3D triangle = TriangleOf(c);
            const CRectangle3D rectangle = RectangleOf(c);
            const CBox3D box = BoxOf(c);
            const CPrimitive3D* flats[3] = {&triangle, &rectangle, &box};
            const bool posed = std::isfinite(c.L) && FiniteFrame3D(c.P);
            for (const CPrimitive3D* X : flats) {
                // The entries this pair reads.
                const double read = X == &triangle    ? c.v[0].x + c.v[0].y + c.v[1].x + c.v[1].y + c.v[2].x + c.v[2].y
                                    : X == &rectangle ? c.w + c.h
                                                      : c.box[0] + c.box[1] + c.box[2];
                const bool finite = posed && std::isfinite(read);
                SCOPED_TRACE(testing::Message() << "kind " << kind << " case " << n << " partner " << std::hex
                                                << X->GetTypeId());
                const bool isBox = X->GetTypeId() == geometry_type::kBox3D;
                // The segment first.
                const CSegment3D want = EntityResult(segment, *X, c.P);
                Vec3 from, to;
                const bool known = ChainEnds(segment, *X, c.P, from, to);
                // Sizes in range: always answered.
                if (isBox || (finite && kind != kHuge)) {
                    ASSERT_TRUE(known);
                } else if (!finite) {
                    ASSERT_FALSE(known);
                }
                if (known) {
                    ASSERT_TRUE(SameAs(CSegment3D(from, to), want, !finite));
                }
                // The public routines of the triangle and rectangle agree.
                Vec3 f2, t2;
                if (X->GetTypeId() == geometry_type::kTriangle3D) {
                    ASSERT_EQ(SegmentTriangleEnds(c.L, segment.boundingRadius, triangle, c.P, f2, t2), known);
                } else if (X->GetTypeId() == geometry_type::kRectangle3D) {
                    ASSERT_EQ(SegmentRectangleEnds(c.L, segment.boundingRadius, rectangle, c.P, f2, t2), known);
                }
                if (!isBox && known) {
                    ASSERT_TRUE(SameAs(CSegment3D(from, to), CSegment3D(f2, t2)));
                }
            }
        }
    }
}

// The triangle's nearest point (PointTrianglePoint3D, on plain numbers)
// against the former one through the planar triangle entity, every
// coordinate bit for bit: each winding, triangles on a grid, without area
// (collinear, one point), tiny, large and huge, vertices off the plane
// (ignored); points inside, on the edges and at the vertices, just off an
// edge within and beyond the tolerance, just past a vertex, in a vertex's
// region, far away, zeros of either sign, and not finite (any NaN for any
// NaN there).
TEST(SegmentPolygonChain3D, TrianglePointAsThroughThePlanarTriangleEntity) {
    using namespace segment_polygon_chain_test_detail;
    std::mt19937_64 rng(15153);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    enum Shape { kRandom, kGrid, kReversed, kCollinear, kOnePoint, kTiny, kLarge, kHuge, kOffPlane, kShapes };
    enum Where {
        kAnywhere, kInside, kOnEdge, kAtVertex, kNearEdge, kNearVertex, kBeyondVertex, kFar, kSignedZero, kOdd, kWheres
    };
    for (int shape = 0; shape < kShapes; ++shape) {
        for (int n = 0; n < 400; ++n) {
            CTriangle3D t;
            Vec3* v = t.vertices;
            for (int i = 0; i < 3; ++i) v[i] = {u(rng), u(rng), 0.0};
            switch (shape) {
                case kGrid:
                    for (int i = 0; i < 3; ++i)
                        v[i] = {0.25 * std::round(8.0 * v[i].x), 0.25 * std::round(8.0 * v[i].y), 0.0};
                    break;
                case kReversed: std::swap(v[1], v[2]); break;
                case kCollinear: v[2] = 0.25 * v[0] + 0.75 * v[1]; break;
                case kOnePoint: v[1] = v[2] = v[0]; break;
                case kTiny:
                    for (int i = 0; i < 3; ++i) v[i] = 1e-160 * v[i];
                    break;
                case kLarge:
                    for (int i = 0; i < 3; ++i) v[i] = 1e4 * v[i];
                    break;
                case kHuge:
                    for (int i = 0; i < 3; ++i) v[i] = 1e300 * v[i];
                    break;
                case kOffPlane:
                    for (int i = 0; i < 3; ++i) v[i].z = u(rng);
                    break;
                default: break;
            }
            const double scale = shape == kTiny ? 1e-160 : shape == kLarge ? 1e4 : shape == kHuge ? 1e300 : 1.0;
            const Vec3 a = v[rng() % 3], b = v[rng() % 3];
            for (int where = 0; where < kWheres; ++where) {
                Vec3 p{scale * 1.5 * u(rng), scale * 1.5 * u(rng), u(rng)};
                const double w0 = std::fabs(u(rng)), w1 = std::fabs(u(rng)), w2 = std::fabs(u(rng));
                const double sum = w0 + w1 + w2;
                switch (where) {
                    case kInside: p = (w0 / sum) * v[0] + (w1 / sum) * v[1] + (w2 / sum) * v[2]; break;
                    case kOnEdge: p = (w0 / (w0 + w1)) * a + (w1 / (w0 + w1)) * b; break;
                    case kAtVertex: p = a; break;
                    case kNearEdge: {
                        // Off the edge a-b across it, by a tenth of the
                        // tolerance or ten times it.
                        const Vec3 e = b - a, m = 0.5 * a + 0.5 * b;
                        const double ee = std::sqrt(e.x * e.x + e.y * e.y);
                        const double off = (rng() % 2 ? 1e-13 : 1e-11) * (rng() % 2 ? 1.0 : -1.0) * scale;
                        p = ee > 0.0 ? m + (off / ee) * Vec3{-e.y, e.x, 0.0} : m;
                        break;
                    }
                    case kNearVertex: {
                        // Out past a vertex by less than the tolerance: on
                        // a large triangle outside its tolerant test, within
                        // 1e-12 of both edges there (the first such answers).
                        const Vec3 c = (1.0 / 3.0) * (v[0] + v[1] + v[2]), d = a - c;
                        const double dd = std::sqrt(d.x * d.x + d.y * d.y);
                        p = dd > 0.0 ? a + ((1.0 + 8.0 * w0) * 1e-13 / dd) * Vec3{d.x, d.y, 0.0} : a;
                        break;
                    }
                    case kBeyondVertex: {
                        // Out from the centroid past a vertex: its region.
                        const Vec3 c = (1.0 / 3.0) * (v[0] + v[1] + v[2]);
                        p = a + (0.2 + w0) * (a - c);
                        break;
                    }
                    case kFar: p = 1e6 * p; break;
                    case kSignedZero: p = {rng() % 2 ? 0.0 : -0.0, rng() % 2 ? 0.0 : -0.0, -0.0}; break;
                    case kOdd:
                        (rng() % 2 ? p.x : p.y) = rng() % 3 == 0 ? NAN : (rng() % 2 ? INFINITY : -INFINITY);
                        break;
                    default: break;
                }
                const Vec3 got = PointTrianglePoint3D(t, p), want = FormerTrianglePoint(t, p);
                const bool anyNan = where == kOdd;
                EXPECT_TRUE(Same(got.x, want.x, anyNan) && Same(got.y, want.y, anyNan) && Same(got.z, want.z, anyNan))
                    << "shape " << shape << " case " << n << " where " << where << ": (" << got.x << ", " << got.y
                    << ") against (" << want.x << ", " << want.y << ")";
            }
        }
    }
}

// The hook names the segment first against each flat piece, and no other
// pair: the other order goes the mirrored way (through the segment's).
TEST(SegmentPolygonChain3D, HookNamesTheSegmentFirstAgainstEachFlatPiece) {
    namespace gt = geometry_type;
    const uint32_t codes[] = {gt::kPoint3D,  gt::kLine3D,      gt::kSegment3D, gt::kCircle3D,
                              gt::kPlane3D,  gt::kTriangle3D,  gt::kDisc3D,    gt::kRectangle3D,
                              gt::kBox3D,    gt::kCylinder3D,  gt::kSphere3D};
    const auto flat = [&](uint32_t t) { return t == gt::kTriangle3D || t == gt::kRectangle3D || t == gt::kBox3D; };
    for (const uint32_t a : codes) {
        for (const uint32_t b : codes) {
            const bool mine = a == gt::kSegment3D && flat(b);
            EXPECT_EQ(SegmentFlatPairs(a, b), mine) << std::hex << a << " " << b;
            if (mine) {
                EXPECT_TRUE(HasChainEnds(a, b)) << std::hex << a << " " << b;
            }
        }
    }
}

namespace {
namespace segment_polygon_chain_test_detail {

// The former general way of DistanceResult for the pair (A, B): the global
// poses, the relative pose from them, the pair's value (the entity routine,
// mirrored for the flat piece first) posed by B's global pose.
RtSharedPtr<CSegment3D> FormerResult(const CPrimitive3D& A, const CPrimitive3D& B) {
    const bool segmentFirst = A.GetTypeId() == geometry_type::kSegment3D;
    const CSegment3D& s = static_cast<const CSegment3D&>(static_cast<const CGeometry3D&>(segmentFirst ? A : B));
    const CGeometry3D& X = segmentFirst ? static_cast<const CGeometry3D&>(B) : A;
    const auto mirrored = [&](const Frame3x4& Q) { return EntityResult(s, X, Q); };
    return geo3dtest::FormerGeneralResult(A, B, [&](const Frame3x4& P) {
        return segmentFirst ? EntityResult(s, X, P) : MirroredDistanceResult(P, mirrored);
    });
}

// The former Distance: the entity routine's length on Distance's pose.
double FormerDistance(const CPrimitive3D& A, const CPrimitive3D& B) {
    Frame3x4 P;
    RelativePose3D(A, P, &B);
    const bool segmentFirst = A.GetTypeId() == geometry_type::kSegment3D;
    const CSegment3D& s = static_cast<const CSegment3D&>(static_cast<const CGeometry3D&>(segmentFirst ? A : B));
    const CGeometry3D& X = segmentFirst ? static_cast<const CGeometry3D&>(B) : A;
    const auto mirrored = [&](const Frame3x4& Q) { return EntityResult(s, X, Q); };
    const CSegment3D r = segmentFirst ? EntityResult(s, X, P) : MirroredDistanceResult(P, mirrored);
    return std::isinf(r.length) ? kNoValueMarker : r.length;
}

}  // namespace segment_polygon_chain_test_detail
}  // namespace

// Distance and DistanceResult of the entities, either order, against the
// entity routine's result taken the general way: roots, a piece below a
// parent, rotations drifted on either side of the repair threshold, quarter
// turns on a grid, a segment of length zero, pieces without area, and a
// pose out of range (the result: its NaNs any NaN; Distance: the same bits).
TEST(SegmentPolygonChain3D, DistanceAndResultAsTheGeneralWay) {
    using namespace segment_polygon_chain_test_detail;
    std::mt19937_64 rng(15152);
    std::uniform_int_distribution<int> grid(-8, 8);
    std::uniform_real_distribution<double> size(0.0, 1.6);
    const RtSharedPtr<CSegment3D> segment = MakeSharedSegment3D(-0.4, 0.0, 0.0, 0.4, 0.0, 0.0);
    const RtSharedPtr<CTriangle3D> triangle =
        MakeSharedInPlace<CTriangle3D>(Vec3{-0.5, -0.3, 0.0}, Vec3{0.6, -0.2, 0.0}, Vec3{0.1, 0.7, 0.0});
    const RtSharedPtr<CRectangle3D> rectangle = MakeSharedRectangle3D(0.9, 0.6);
    const RtSharedPtr<CBox3D> box = MakeSharedBox3D(0.7, 0.5, 0.3);
    const CPrimitive3D* flats[3] = {triangle.Get(), rectangle.Get(), box.Get()};
    enum Setting { kRoots, kLinked, kDriftBelow, kDriftAbove, kQuarter, kPoint, kNoArea, kOutOfRange, kSettings };
    const double odd[] = {NAN, INFINITY, 1e300};
    for (int setting = 0; setting < kSettings; ++setting) {
        for (int i = 0; i < 150; ++i) {
            const RtSharedPtr<CPoseNode> parent = NewFrameNode();
            parent->SetLocalPose(RandomFrame(rng, 1.0));
            Frame3x4 a = RandomFrame(rng, 1.2), b = RandomFrame(rng, 1.2);
            segment->length = setting == kPoint ? 0.0 : 0.3 + size(rng);
            rectangle->width = setting == kNoArea ? 0.0 : 0.9, box->sizeZ = setting == kNoArea ? 0.0 : 0.3;
            segment->UpdateBounds(), rectangle->UpdateBounds(), box->UpdateBounds();
            switch (setting) {
                case kDriftBelow:
                case kDriftAbove:
                    for (double& m : (i % 2 == 0 ? a : b).R.m) m *= 1.0 + (setting == kDriftBelow ? 0.9e-9 : 1.1e-9);
                    break;
                case kQuarter:
                    a.R = AxisAngle({1.0, 0.0, 0.0}, 0.5 * M_PI * grid(rng));
                    b.R = AxisAngle({0.0, 0.0, 1.0}, 0.5 * M_PI * grid(rng));
                    a.t = {0.1 * grid(rng), 0.1 * grid(rng), 0.1 * grid(rng)};
                    b.t = {0.1 * grid(rng), 0.1 * grid(rng), 0.1 * grid(rng)};
                    break;
                case kOutOfRange: a.t.y = odd[i % 3]; break;
                default: break;
            }
            segment->SetLocalPose(a);
            for (const CPrimitive3D* X : flats) {
                CPrimitive3D& x = const_cast<CPrimitive3D&>(*X);
                x.SetLocalPose(b);
                if (setting == kLinked) {
                    // The segment or the flat piece below the parent.
                    bool attached;
                    if (i % 2) {
                        attached = CPoseNode::AttachChild(parent, segment);
                    } else if (X == triangle.Get()) {
                        attached = CPoseNode::AttachChild(parent, triangle);
                    } else if (X == rectangle.Get()) {
                        attached = CPoseNode::AttachChild(parent, rectangle);
                    } else {
                        attached = CPoseNode::AttachChild(parent, box);
                    }
                    ASSERT_TRUE(attached);
                }
                SCOPED_TRACE(testing::Message() << "setting " << setting << " case " << i << " partner " << std::hex
                                                << X->GetTypeId());
                const bool anyNan = setting == kOutOfRange;
                for (int order = 0; order < 2; ++order) {
                    const CPrimitive3D& A = order == 0 ? static_cast<const CPrimitive3D&>(*segment) : *X;
                    const CPrimitive3D& B = order == 0 ? *X : static_cast<const CPrimitive3D&>(*segment);
                    const double d = A.Distance(B), former = FormerDistance(A, B);
                    EXPECT_TRUE(Same(d, former, anyNan)) << "order " << order << ": " << d << " against " << former;
                    const RtSharedPtr<CSegment3D> got = A.DistanceResult(B), want = FormerResult(A, B);
                    ASSERT_EQ(static_cast<bool>(got), static_cast<bool>(want)) << "order " << order;
                    if (want) {
                        EXPECT_TRUE(SameSegment(got->length, got->localPose, want->length, want->localPose, anyNan))
                            << "order " << order << ": " << got->length << " against " << want->length;
                    }
                }
                segment->UnlinkFromParent();
                x.UnlinkFromParent();
            }
        }
    }
}
