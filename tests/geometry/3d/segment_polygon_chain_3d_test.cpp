// The segment against a triangle, a rectangle or a box on plain numbers
// (SegmentTriangleEnds, SegmentRectangleEnds, ChainEnds) holds to the
// entity routines it stands for, called by their public names: the segment
// built from its ends has the entity's length and pose bit for bit, over
// crossings, contacts, parallel and perpendicular pieces, pieces along the
// axes, ties between edges and ends, zero and negative sizes, and entries
// out of range. The public Distance and DistanceResult, in either order,
// reach the least distance in world coordinates; the triangle's nearest
// point is the one its planar triangle entity gives.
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

// The triangle's nearest point through the planar triangle entity on its
// vertices.
Vec3 PlanarEntityPoint(const CTriangle3D& triangle, const Vec3& p) {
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
// against the planar triangle entity's (CTriangle2D), every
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
                const Vec3 got = PointTrianglePoint3D(t, p), want = PlanarEntityPoint(t, p);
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

// ---- The truth, in world coordinates.

Vec3 Posed(const Frame3x4& g, const Vec3& p) {
    Vec3 q = p;
    TransformPoint(g, q);
    return q;
}
double Norm(const Vec3& v) { return std::sqrt(Dot(v, v)); }
double ToSegment(const Vec3& a, const Vec3& b, const Vec3& p) {
    const Vec3 d = b - a;
    const double dd = Dot(d, d);
    double s = dd > 0.0 ? Dot(p - a, d) / dd : 0.0;
    s = s < 0.0 ? 0.0 : s > 1.0 ? 1.0 : s;
    return Norm(p - (a + s * d));
}
// A planar convex polygon's distance (n corners in order): its plane's
// where the foot lies inside, else its nearest edge's.
double ToPolygon(const Vec3* v, int n, const Vec3& p) {
    Vec3 normal{0.0, 0.0, 0.0};
    for (int k = 1; k + 1 < n; ++k) normal = normal + Cross(v[k] - v[0], v[k + 1] - v[0]);
    const double nn = Dot(normal, normal);
    if (nn > 0.0) {
        const double h = Dot(p - v[0], normal) / nn;
        const Vec3 f = p - h * normal;
        bool inside = true;
        for (int k = 0; k < n; ++k) inside = inside && Dot(Cross(v[(k + 1) % n] - v[k], f - v[k]), normal) >= 0.0;
        if (inside) return std::fabs(h) * std::sqrt(nn);
    }
    double best = HUGE_VAL;
    for (int k = 0; k < n; ++k) best = std::fmin(best, ToSegment(v[k], v[(k + 1) % n], p));
    return best;
}
// The solid box's distance (0 inside), the point taken to its frame (none
// for a point out of range).
double ToBox(const CBox3D& b, const Frame3x4& g, const Vec3& p) {
    const Vec3 q = RotateTransposed(g.R, p - g.t);
    if (!std::isfinite(q.x + q.y + q.z)) return NAN;
    const double e[3] = {std::fabs(q.x) - b.sizeX / 2.0, std::fabs(q.y) - b.sizeY / 2.0, std::fabs(q.z) - b.sizeZ / 2.0};
    double s = 0.0;
    for (const double v : e) s += v > 0.0 ? v * v : 0.0;
    return std::sqrt(s);
}
// The flat piece's (or the box's) distance from a world point.
double ToPiece(const CPrimitive3D& X, const Vec3& p) {
    const Frame3x4 g = X.GetGlobalPose();
    if (X.GetTypeId() == geometry_type::kSegment3D) {
        Vec3 a, b;
        static_cast<const CSegment3D&>(X).GetEndpoints(a, b);
        return ToSegment(a, b, p);
    }
    if (X.GetTypeId() == geometry_type::kTriangle3D) {
        const Vec3* t = static_cast<const CTriangle3D&>(X).vertices;
        const Vec3 v[3] = {Posed(g, t[0]), Posed(g, t[1]), Posed(g, t[2])};
        return ToPolygon(v, 3, p);
    }
    if (X.GetTypeId() == geometry_type::kRectangle3D) {
        const CRectangle3D& r = static_cast<const CRectangle3D&>(X);
        const double w = r.width / 2.0, h = r.height / 2.0;
        const Vec3 v[4] = {Posed(g, {-w, -h, 0.0}), Posed(g, {w, -h, 0.0}), Posed(g, {w, h, 0.0}), Posed(g, {-w, h, 0.0})};
        return ToPolygon(v, 4, p);
    }
    return ToBox(static_cast<const CBox3D&>(X), g, p);
}
// The segment's least distance from X: convex along the segment (X is), by
// golden sections to 1e-16 of its length.
double SegmentTruth(const CSegment3D& s, const CPrimitive3D& X) {
    Vec3 a, b;
    s.GetEndpoints(a, b);
    const auto f = [&](double t) { return ToPiece(X, a + t * (b - a)); };
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double lo = 0.0, hi = 1.0, x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo), f1 = f(x1), f2 = f(x2);
    for (int k = 0; k < 80; ++k) {
        if (f1 <= f2) {
            hi = x2, x2 = x1, f2 = f1, x1 = hi - g * (hi - lo), f1 = f(x1);
        } else {
            lo = x1, x1 = x2, f1 = f2, x2 = lo + g * (hi - lo), f2 = f(x2);
        }
    }
    return std::fmin(std::fmin(f1, f2), std::fmin(f(0.0), f(1.0)));
}

}  // namespace segment_polygon_chain_test_detail
}  // namespace

// Distance and DistanceResult of the entities, either order, against the
// least distance in world coordinates (along the segment, where it is
// convex): roots, a piece below a parent, rotations drifted on either side
// of the repair threshold, quarter turns on a grid, a segment of length
// zero, pieces without area, and a pose out of range (no finite answer
// where the truth has none). The result's ends lie on the two pieces, from
// A to B.
TEST(SegmentPolygonChain3D, DistanceAndResultReachTheLeastDistance) {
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
                // Sizes and poses about 1: the routines' roundings and
                // tolerances (1e-12) stay below 1e-11; a drifted rotation
                // below the repair threshold is taken as it is, above it
                // repaired, which moves the pieces by about 1e-9 of their
                // size either way (the truth takes it as it is).
                const double tol = setting == kDriftBelow || setting == kDriftAbove ? 1e-8 : 1e-11;
                for (int order = 0; order < 2; ++order) {
                    const CPrimitive3D& A = order == 0 ? static_cast<const CPrimitive3D&>(*segment) : *X;
                    const CPrimitive3D& B = order == 0 ? *X : static_cast<const CPrimitive3D&>(*segment);
                    SCOPED_TRACE(testing::Message() << "order " << order);
                    const double d = A.Distance(B), truth = SegmentTruth(*segment, *X);
                    const RtSharedPtr<CSegment3D> got = A.DistanceResult(B);
                    if (!std::isfinite(truth)) {
                        EXPECT_TRUE(std::isnan(d) || std::isinf(d) || Bits(d) == Bits(kNoValueMarker)) << d;
                        if (got) {
                            EXPECT_FALSE(std::isfinite(got->length) && FiniteFrame3D(got->localPose)) << got->length;
                        }
                        continue;
                    }
                    const double scale = 1.0 + std::fabs(truth);
                    EXPECT_NEAR(d, truth, tol * scale);
                    ASSERT_TRUE(static_cast<bool>(got));
                    EXPECT_NEAR(got->length, truth, tol * scale);
                    Vec3 from, to;
                    got->GetEndpoints(from, to);
                    EXPECT_NEAR(Norm(to - from), got->length, tol * scale);
                    EXPECT_LE(ToPiece(A, from), tol * scale);
                    EXPECT_LE(ToPiece(B, to), tol * scale);
                }
                segment->UnlinkFromParent();
                x.UnlinkFromParent();
            }
        }
    }
}
