// The result segment built in place against its closed form in long double
// (the length of its ends, the frame's image of their midpoint, the turn
// Rz(azimuth) Ry(-elevation) along its direction by the textbook angles),
// and the sphere results through the entities, either way round, against
// the least distance from the centre worked out by each shape's geometry.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "geometry/2d/primitives_2d.h"
#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/result_segment_3d.h"
#include "geometry/3d/round_pairs_3d.h"
#include "geometry/3d/closest_truth_3d.h"
#include "geometry/3d/shapes_3d_support.h"
#include "geometry/3d/sphere_ends_3d.h"
#include "geometry/relative_pose.h"
#include "math/tolerant_compare.h"
#include "geometry/type_codes.h"

namespace {
namespace result_segment_test_detail {

using namespace geo3dtest;
namespace gt = geometry_type;

using L = long double;
struct LVec {
    L x, y, z;
};
LVec Lv(const Vec3& v) { return {v.x, v.y, v.z}; }
LVec operator+(const LVec& a, const LVec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
LVec operator-(const LVec& a, const LVec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
LVec operator*(L k, const LVec& a) { return {k * a.x, k * a.y, k * a.z}; }
L LDot(const LVec& a, const LVec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
L LLen(const LVec& a) { return sqrtl(LDot(a, a)); }
LVec LRotate(const RotationMatrix& R, const LVec& v) {
    LVec o;
    L* out[] = {&o.x, &o.y, &o.z};
    for (int i = 0; i < 3; ++i) *out[i] = L(R(i, 0)) * v.x + L(R(i, 1)) * v.y + L(R(i, 2)) * v.z;
    return o;
}
LVec LRotateT(const RotationMatrix& R, const LVec& v) {
    LVec o;
    L* out[] = {&o.x, &o.y, &o.z};
    for (int i = 0; i < 3; ++i) *out[i] = L(R(0, i)) * v.x + L(R(1, i)) * v.y + L(R(2, i)) * v.z;
    return o;
}
struct LRot {
    L m[3][3];
};
LRot LOf(const RotationMatrix& R) {
    LRot o;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) o.m[i][j] = R(i, j);
    return o;
}
LRot LProduct(const LRot& a, const LRot& b) {
    LRot o;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) o.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    return o;
}

// The turn along a direction by its textbook angles: Rz(azimuth) Ry(-elevation),
// azimuth atan2(y, x) and elevation atan2(z, |(x, y)|) in long double (signed
// zeros as atan2 takes them); none for a zero direction.
LRot TurnAlong(const LVec& v) {
    LRot r{};
    if (v.x == 0 && v.y == 0 && v.z == 0) {
        r.m[0][0] = r.m[1][1] = r.m[2][2] = 1;
        return r;
    }
    // Scaled first, so that no square leaves the range.
    const L big = std::max({fabsl(v.x), fabsl(v.y), fabsl(v.z)});
    const LVec u = (1 / big) * v;
    const L az = atan2l(u.y, u.x), el = atan2l(u.z, sqrtl(u.x * u.x + u.y * u.y));
    const L ca = cosl(az), sa = sinl(az), ce = cosl(el), se = sinl(el);
    const L rz[3][3] = {{ca, -sa, 0}, {sa, ca, 0}, {0, 0, 1}};
    const L ry[3][3] = {{ce, 0, -se}, {0, 1, 0}, {se, 0, ce}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = rz[i][0] * ry[0][j] + rz[i][1] * ry[1][j] + rz[i][2] * ry[2][j];
    return r;
}

uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

// What a result segment is apart from its numbers: one owner, a segment, no
// links, its extents those of its length along its own x axis.
void ExpectPlainSegment(const CSegment3D& a) {
    EXPECT_EQ(a.GetTypeId(), gt::kSegment3D);
    EXPECT_EQ(a.parentLink.Block(), nullptr);
    EXPECT_EQ(a.childLinks.Data(), nullptr);
    EXPECT_EQ(a.childLinks.Count(), 0u);
    EXPECT_TRUE(a.DestructorIsIdle());
    EXPECT_EQ(Bits(a.halfExtentX), Bits(a.length / 2.0));
    EXPECT_EQ(Bits(a.halfExtentY), Bits(0.0));
    EXPECT_EQ(Bits(a.halfExtentZ), Bits(0.0));
    EXPECT_EQ(Bits(a.boundingRadius), Bits(a.length / 2.0));
}

// The segment between start and end in frame against its closed form: the
// length |end - start|, the centre the frame's image of the midpoint, the
// rotation `want` (entries within 4e-15: a few roundings of numbers at most
// 1; the centre within 8 ulp of the sizes summed into it). A segment
// exactly when the length is finite; where the form is not a number, the
// segment's is not either.
void ExpectSegmentAsItsForm(const RtSharedPtr<CSegment3D>& got, const Vec3& start, const Vec3& end,
                            const Frame3x4& frame, const LRot& want, L rotationTolerance = 4e-15L) {
    const LVec s = Lv(start), e = Lv(end);
    const L length = LLen(e - s);
    const bool finiteLength = !std::isinf(std::sqrt(static_cast<double>(LDot(e - s, e - s))));
    ASSERT_EQ(static_cast<bool>(got), finiteLength && !std::isinf(static_cast<double>(length)));
    if (!got) return;
    EXPECT_EQ(got.UseCount(), 1);
    ExpectPlainSegment(*got);
    const auto near = [](double g, L w, L tol) {
        if (std::isnan(static_cast<double>(w))) return true;
        if (std::isinf(static_cast<double>(w))) return L(g) == w;
        return fabsl(L(g) - w) <= tol;
    };
    EXPECT_TRUE(near(got->length, length, 4 * LDBL_EPSILON + 4 * DBL_EPSILON * length)) << got->length;
    const LVec mid = 0.5L * (s + e);
    const LVec t = LRotate(frame.R, mid) + Lv(frame.t);
    const L scale = fabsl(mid.x) + fabsl(mid.y) + fabsl(mid.z) + fabsl(L(frame.t.x)) + fabsl(L(frame.t.y)) +
                    fabsl(L(frame.t.z));
    const L tTol = 8 * DBL_EPSILON * (1 + scale);
    EXPECT_TRUE(near(got->localPose.t.x, t.x, tTol)) << got->localPose.t.x;
    EXPECT_TRUE(near(got->localPose.t.y, t.y, tTol)) << got->localPose.t.y;
    EXPECT_TRUE(near(got->localPose.t.z, t.z, tTol)) << got->localPose.t.z;
    bool formNan = false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) formNan = formNan || std::isnan(static_cast<double>(want.m[i][j]));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_TRUE((formNan && std::isnan(got->localPose.R(i, j))) ||
                        near(got->localPose.R(i, j), want.m[i][j], rotationTolerance))
                << "R(" << i << "," << j << ") " << got->localPose.R(i, j) << " " << static_cast<double>(want.m[i][j]);
    // Where the form is not a number, neither is the segment: its length,
    // its centre's part, and some entry of its rotation.
    EXPECT_EQ(std::isnan(got->length), std::isnan(static_cast<double>(length)));
    EXPECT_EQ(std::isnan(got->localPose.t.x), std::isnan(static_cast<double>(t.x)));
    EXPECT_EQ(std::isnan(got->localPose.t.y), std::isnan(static_cast<double>(t.y)));
    EXPECT_EQ(std::isnan(got->localPose.t.z), std::isnan(static_cast<double>(t.z)));
    bool wantNan = false, gotNan = false;
    for (int i = 0; i < 9; ++i) gotNan = gotNan || std::isnan(got->localPose.R.m[i]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) wantNan = wantNan || std::isnan(static_cast<double>(want.m[i][j]));
    EXPECT_EQ(gotNan, wantNan);
}

// The ends' length alone, for a frame that is no rotation at all (an entry
// not finite or at the range's end): a segment exactly when it is finite.
void ExpectLengthAsItsForm(const RtSharedPtr<CSegment3D>& got, const Vec3& start, const Vec3& end) {
    const LVec d = Lv(end) - Lv(start);
    const double length = std::sqrt(static_cast<double>(LDot(d, d)));
    ASSERT_EQ(static_cast<bool>(got), !std::isinf(length));
    if (!got) return;
    ExpectPlainSegment(*got);
    if (std::isnan(length)) {
        EXPECT_TRUE(std::isnan(got->length));
    } else {
        EXPECT_NEAR(got->length, length, 4 * DBL_EPSILON * length);
    }
}

// The rotation a frame that strays from a rotation gives the turn along
// `along`: its x axis R along / |along| (so that the ends stay the images
// of points along it), its y axis the level unit vector left of R along,
// its z axis the rest of Rz Ry's form for that x axis.
LRot StrayTurn(const RotationMatrix& R, const Vec3& along) {
    const LVec w = LRotate(R, Lv(along));
    const L n = 1 / LLen(Lv(along)), rho = sqrtl(w.x * w.x + w.y * w.y);
    const L ca = w.x / rho, sa = w.y / rho, ce = rho * n, se = w.z * n;
    return LRot{{{ca * ce, -sa, -ca * se}, {sa * ce, ca, -sa * se}, {se, 0, ce}}};
}

// Everything a caller can read of two segments, bit for bit: for two ways
// of the library that must agree.
void ExpectSameSegment(const RtSharedPtr<CSegment3D>& got, const RtSharedPtr<CSegment3D>& want) {
    ASSERT_EQ(static_cast<bool>(got), static_cast<bool>(want));
    if (!want) return;
    EXPECT_EQ(got.UseCount(), want.UseCount());
    const CSegment3D& a = *got;
    const CSegment3D& b = *want;
    EXPECT_EQ(a.GetTypeId(), b.GetTypeId());
    EXPECT_EQ(a.nodeId, b.nodeId);
    ExpectPlainSegment(a);
    const double fa[] = {a.length, a.halfExtentX, a.halfExtentY, a.halfExtentZ, a.boundingRadius};
    const double fb[] = {b.length, b.halfExtentX, b.halfExtentY, b.halfExtentZ, b.boundingRadius};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Bits(fa[i]), Bits(fb[i])) << "field " << i;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(Bits(a.localPose.R.m[i]), Bits(b.localPose.R.m[i])) << "R " << i;
    EXPECT_EQ(Bits(a.localPose.t.x), Bits(b.localPose.t.x));
    EXPECT_EQ(Bits(a.localPose.t.y), Bits(b.localPose.t.y));
    EXPECT_EQ(Bits(a.localPose.t.z), Bits(b.localPose.t.z));
}

Vec3 RandomVec(std::mt19937_64& rng, double spread) {
    std::uniform_real_distribution<double> u(-spread, spread);
    return {u(rng), u(rng), u(rng)};
}

L Clamp(L v, L half) { return std::min(std::max(v, -half), half); }

// The point of x nearest p, both in x's frame, by each shape's geometry in
// long double. For a point on a circle's axis every rim point is nearest:
// one of them.
LVec NearestOn(const CPrimitive3D& x, const LVec& p) {
    switch (x.GetTypeId()) {
        case gt::kLine3D: return {p.x, 0, 0};
        case gt::kPlane3D: return {p.x, p.y, 0};
        case gt::kBox3D: {
            const CBox3D& box = static_cast<const CBox3D&>(x);
            return {Clamp(p.x, L(box.sizeX) / 2), Clamp(p.y, L(box.sizeY) / 2), Clamp(p.z, L(box.sizeZ) / 2)};
        }
        case gt::kRectangle3D: {
            const CRectangle3D& r = static_cast<const CRectangle3D&>(x);
            return {Clamp(p.x, L(r.width) / 2), Clamp(p.y, L(r.height) / 2), 0};
        }
        case gt::kDisc3D: {
            const L R = static_cast<const CDisc3D&>(x).radius, rho = sqrtl(p.x * p.x + p.y * p.y);
            if (rho <= R) return {p.x, p.y, 0};
            return {R * p.x / rho, R * p.y / rho, 0};
        }
        case gt::kCircle3D: {
            const L R = static_cast<const CCircle3D&>(x).radius, rho = sqrtl(p.x * p.x + p.y * p.y);
            if (rho == 0) return {R, 0, 0};
            return {R * p.x / rho, R * p.y / rho, 0};
        }
        case gt::kSegment3D: return {Clamp(p.x, fabsl(L(static_cast<const CSegment3D&>(x).length)) / 2), 0, 0};
        case gt::kCylinder3D: {
            const CCylinder3D& c = static_cast<const CCylinder3D&>(x);
            const L R = c.radius, rho = sqrtl(p.x * p.x + p.y * p.y);
            const L k = rho <= R ? 1 : R / rho;
            return {k * p.x, k * p.y, Clamp(p.z, L(c.height) / 2)};
        }
        case gt::kTriangle3D: {
            const Vec3* v = static_cast<const CTriangle3D&>(x).vertices;
            const LVec a = Lv(v[0]), b = Lv(v[1]), c = Lv(v[2]), q{p.x, p.y, 0};
            // Inside: every edge's cross product with the point of one sign.
            const auto cross = [](const LVec& u, const LVec& w, const LVec& r) {
                return (w.x - u.x) * (r.y - u.y) - (w.y - u.y) * (r.x - u.x);
            };
            const L s0 = cross(a, b, q), s1 = cross(b, c, q), s2 = cross(c, a, q);
            if ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0)) return q;
            LVec best{};
            L bestD = INFINITY;
            const LVec ends[][2] = {{a, b}, {b, c}, {c, a}};
            for (const auto& edge : ends) {
                const LVec d = edge[1] - edge[0];
                const L u = std::min<L>(std::max<L>(LDot(q - edge[0], d) / LDot(d, d), 0), 1);
                const LVec on = edge[0] + u * d;
                if (LLen(q - on) < bestD) bestD = LLen(q - on), best = on;
            }
            return best;
        }
        default: {
            const L R = static_cast<const CSphere3D&>(x).radius, d = LLen(p);
            return d <= R ? p : (R / d) * p;
        }
    }
}

// R turns its x axis along dir as Rz(azimuth) Ry(-elevation) does: the x
// axis dir's unit direction within tol (dir's own rounding over its
// length), the y axis level (R(2,1) zero) and to the left of dir's level
// part within tol over that part's length (on the z axis no azimuth is
// better than another), R a rotation within 1e-14.
void ExpectTurnAlong(const RotationMatrix& R, const LVec& dir, double tol) {
    const LVec u = (1 / LLen(dir)) * dir;
    EXPECT_NEAR(R(0, 0), static_cast<double>(u.x), tol);
    EXPECT_NEAR(R(1, 0), static_cast<double>(u.y), tol);
    EXPECT_NEAR(R(2, 0), static_cast<double>(u.z), tol);
    EXPECT_EQ(R(2, 1), 0.0);
    const LRot g = LOf(R);
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            const L dot = g.m[0][a] * g.m[0][b] + g.m[1][a] * g.m[1][b] + g.m[2][a] * g.m[2][b];
            EXPECT_NEAR(static_cast<double>(dot), a == b ? 1.0 : 0.0, 1e-14) << a << "," << b;
        }
    // Right-handed: z = x cross y (its z part).
    EXPECT_NEAR(R(0, 0) * R(1, 1) - R(1, 0) * R(0, 1), R(2, 2), 1e-14) << "right-handed";
    const double rho = static_cast<double>(sqrtl(u.x * u.x + u.y * u.y));
    if (rho > 1e-3) {
        EXPECT_NEAR(R(0, 1), static_cast<double>(-u.y) / rho, tol / rho);
        EXPECT_NEAR(R(1, 1), static_cast<double>(u.x) / rho, tol / rho);
    }
}

// A sphere's result against x in world coordinates: its length the least
// distance max(0, |c - q| - r) of the centre c from x (q nearest on x), the
// partner's end a nearest point of x (at |c - q| from c), the sphere's end
// on the sphere towards it, the rotation the turn along the segment (from
// the sphere's end for sphereFirst, else towards it). Ends that meet keep
// `meet`'s rotation. Tolerances: 1e-12 of the sizes for the ends and the
// length (the entities decide touching within 1e-12), the rotation the
// turn along the centre's line to the partner's end where the ends are more
// than 1e-6 apart (ExpectTurnAlong's tolerances). Near touching (within
// 1e-9) the rotation is either's; a centre off the finite range or beyond
// 1e150 gives no answer that is finite and wrong (a centre that is not a
// number may read as touching).
void ExpectSphereResultAsTheLeastDistance(const RtSharedPtr<CSegment3D>& got, const CSphere3D& sphere,
                                          const CPrimitive3D& x, bool sphereFirst, const RotationMatrix& meet) {
    const Frame3x4 gx = x.GetGlobalPose();
    const LVec C = Lv(sphere.GetGlobalPose().t);
    const LVec c = LRotateT(gx.R, C - Lv(gx.t));
    const L r = sphere.radius;
    const LVec q = NearestOn(x, c);
    // A part of the nearest point that is the centre's own (a line's or a
    // plane's, an infinite one too) is no distance.
    const auto apart = [](L a, L b) { return a == b ? L(0) : a - b; };
    const L dist = LLen({apart(c.x, q.x), apart(c.y, q.y), apart(c.z, q.z)}), want = std::max<L>(0, dist - r);
    const LVec X = Lv(gx.t);
    if (!(fabsl(C.x) + fabsl(C.y) + fabsl(C.z) + fabsl(X.x) + fabsl(X.y) + fabsl(X.z) < 1e150L)) {
        if (!std::isfinite(static_cast<double>(dist))) {
            // No distance, or none but touching (the safe side).
            EXPECT_TRUE(!got || !std::isfinite(got->length) || got->length == 0.0) << got->length;
        } else if (got && std::isfinite(got->length)) {
            EXPECT_TRUE(fabsl(got->length - want) <= 1e-12L * (1 + want)) << got->length << " " << static_cast<double>(want);
        }
        return;
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(got.UseCount(), 1);
    ExpectPlainSegment(*got);
    const L tol = 1e-12L * (1 + LLen(C) + LLen(Lv(gx.t)));
    EXPECT_NEAR(got->length, static_cast<double>(want), static_cast<double>(tol));
    const LVec axis = LRotate(got->localPose.R, {1, 0, 0});
    const LVec t = Lv(got->localPose.t), a = t - (L(got->length) / 2) * axis, b = t + (L(got->length) / 2) * axis;
    const LVec& sphereEnd = sphereFirst ? a : b;
    const LVec& partnerEnd = sphereFirst ? b : a;
    const LVec pe = LRotateT(gx.R, partnerEnd - Lv(gx.t));
    EXPECT_LE(static_cast<double>(LLen(pe - NearestOn(x, pe))), static_cast<double>(tol)) << "partner end off x";
    EXPECT_NEAR(static_cast<double>(LLen(pe - c)), static_cast<double>(dist), static_cast<double>(tol));
    if (want > 1e-9L) {
        const LVec towards = partnerEnd - C;
        const LVec onSphere = C + (r / LLen(towards)) * towards;
        EXPECT_LE(static_cast<double>(LLen(sphereEnd - onSphere)), static_cast<double>(tol)) << "sphere end";
        if (want > 1e-6L) {
            const LVec dir = sphereFirst ? partnerEnd - C : C - partnerEnd;
            ExpectTurnAlong(got->localPose.R, dir, static_cast<double>(1e-14L * (1 + LLen(C) + LLen(Lv(gx.t))) / LLen(dir)));
        }
    } else if (dist < r - 1e-9L) {
        EXPECT_EQ(Bits(got->length), Bits(0.0));
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(got->localPose.R.m[i], meet.m[i], 4e-16) << "R " << i;
    }
}

// Either way round: the sphere asking, then the partner (a sphere partner
// asks as the sphere, and its ends that meet keep the asked sphere's
// rotation; any other keeps its own).
void ExpectSphereResultsEitherWay(const CSphere3D& ball, const CPrimitive3D& x) {
    const Frame3x4 gx = x.GetGlobalPose(), gb = ball.GetGlobalPose();
    {
        SCOPED_TRACE("sphere asks");
        ExpectSphereResultAsTheLeastDistance(ball.DistanceResult(x), ball, x, true, gx.R);
    }
    SCOPED_TRACE("partner asks");
    if (x.GetTypeId() == gt::kSphere3D)
        ExpectSphereResultAsTheLeastDistance(x.DistanceResult(ball), static_cast<const CSphere3D&>(x), ball, true, gb.R);
    else
        ExpectSphereResultAsTheLeastDistance(x.DistanceResult(ball), ball, x, false, gx.R);
}

// Quarter turns about the axes: rotations whose entries are zeros of either
// sign and ones, or near them, and normals along the global axes.
RotationMatrix QuarterTurns(std::mt19937_64& rng) {
    const double q = M_PI / 2.0;
    Frame3x4 f{RotationFromRotationVector({q * static_cast<double>(rng() % 4), 0.0, 0.0}), {}};
    PreMultiplyFrame(f, Frame3x4{RotationFromRotationVector({0.0, q * static_cast<double>(rng() % 4), 0.0}), {}});
    PreMultiplyFrame(f, Frame3x4{RotationFromRotationVector({0.0, 0.0, q * static_cast<double>(rng() % 4)}), {}});
    if (rng() % 3 == 0)
        for (double& m : f.R.m) m = std::round(m) == 0.0 ? std::copysign(0.0, m) : std::round(m);
    return f.R;
}

// One partner of every kind with a sphere rule of its own.
std::vector<RtSharedPtr<CPrimitive3D>> SphereRulePartners() {
    return {
        MakeSharedLine3D({0, 0, 0}, {1, 0, 0}),
        MakeSharedSegment3D(-0.7, 0, 0, 0.7, 0, 0),
        MakeSharedCircle3D(0.6),
        MakeSharedInPlace<CPlane3D>(),
        MakeSharedInPlace<CTriangle3D>(Vec3{-0.6, -0.4, 0.0}, Vec3{0.7, -0.3, 0.0}, Vec3{0.1, 0.8, 0.0}),
        MakeSharedDisc3D(0.5),
        MakeSharedRectangle3D(1.2, 0.8),
        MakeSharedBox3D(1.0, 0.6, 1.4),
        MakeSharedCylinder3D(0.4, 1.1),
        MakeSharedSphere3D(0.3),
    };
}

}  // namespace result_segment_test_detail
}  // namespace

namespace {
namespace result_segment_test_detail {

enum BuiltKind { kAlong, kAgainst, kMeet, kOnZ, kHuge, kDrifted, kNan, kInfinite };

// The result built in place over 400 cases of one kind against the form:
// ends that meet keep the frame's rotation, others turn along the frame's
// image of the direction (a drifted frame's as StrayTurn says).
void ExpectBuiltInPlace(BuiltKind kind, std::mt19937_64& rng) {
    for (int i = 0; i < 400; ++i) {
        Frame3x4 frame = RandomFrame(rng, 3.0);
        if (kind == kDrifted)
            for (double& m : frame.R.m) m *= 1.0 + 1e-6;
        Vec3 start = RandomVec(rng, 2.0), end = RandomVec(rng, 2.0);
        if (kind == kMeet) end = start;
        if (kind == kNan) end.y = NAN;
        if (kind == kInfinite) end.x = DBL_MAX, start.x = -DBL_MAX;
        Vec3 along = (kind == kAgainst ? -0.75 : 1.3) * (end - start);
        if (kind == kOnZ) frame.R = kIdentityRotation, along = Vec3{0.0, 0.0, i % 2 ? 0.5 : -0.5};
        if (kind == kHuge) along = 1e160 * along;
        const double aa = Dot(along, along);
        const double n = aa > 0.0 ? 1.0 / std::sqrt(aa) : 0.0;
        SCOPED_TRACE(testing::Message() << "kind " << kind << " case " << i);
        const LRot want = aa == 0.0         ? LOf(frame.R)
                          : kind == kDrifted ? StrayTurn(frame.R, along)
                                             : TurnAlong(LRotate(frame.R, Lv(along)));
        ExpectSegmentAsItsForm(MakeSharedResultSegment(start, end, along, aa, n, frame), start, end, frame, want);
    }
}

}  // namespace result_segment_test_detail
}  // namespace

// The kinds of ends and directions the callers hand on: a direction along
// the ends or against them, ends that meet (no direction: the frame's
// rotation), a direction on the global z axis (the angle path), a drifted
// frame, and ends that are not finite.
TEST(ResultSegment3D, BuiltInPlaceAsItsClosedForm) {
    using namespace result_segment_test_detail;
    std::mt19937_64 rng(148);
    for (const BuiltKind kind : {kAlong, kAgainst, kMeet, kOnZ, kDrifted, kNan, kInfinite}) ExpectBuiltInPlace(kind, rng);
}

// A direction too large to square (1e160 times the ends' difference) takes
// the angle path: its angles are those of the direction scaled down, so the
// segment's x axis keeps its ends' direction.
TEST(ResultSegment3D, BuiltInPlaceAlongADirectionTooLargeToSquare) {
    using namespace result_segment_test_detail;
    std::mt19937_64 rng(1480);
    ExpectBuiltInPlace(kHuge, rng);
}

// The angles and length of directions whose squares overflow or vanish, as
// those of the same direction near 1.
TEST(ResultSegment3D, SphericalCoordinatesOfDirectionsTooLargeOrSmallToSquare) {
    const Vec3 unit{3.0, -4.0, 12.0};
    const double elevation = std::atan2(12.0, 5.0), azimuth = std::atan2(-4.0, 3.0);
    for (const double scale : {1e160, 1e300, 1e-170, 1e-310}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        const SphericalCoordinates3D s = CartesianToSpherical(scale * unit);
        EXPECT_NEAR(s.elevation, elevation, 1e-15);
        EXPECT_NEAR(s.azimuth, azimuth, 1e-15);
        EXPECT_NEAR(s.length / (13.0 * scale), 1.0, scale < 1e-300 ? 1e-9 : 1e-15);
    }
}

// The segment between two ends in a frame (as the box and cylinder results
// build theirs) over the kinds of directions the rotation takes apart (on the z axis
// either way, of signed zero parts, too small or too large to square, none),
// frames drifted to either side of the repair threshold, quarter turns with
// zeros of either sign, and ends that are not finite.
TEST(ResultSegment3D, BetweenEndsAsTheFrameTimesTheTurn) {
    using namespace result_segment_test_detail;
    enum Kind { kSeeded, kOnZ, kSignedZeros, kTiny, kHuge, kMeet, kDriftBelow, kDriftAbove, kQuarter, kNan, kInfinite };
    std::mt19937_64 rng(1483);
    for (const Kind kind :
         {kSeeded, kOnZ, kSignedZeros, kTiny, kHuge, kMeet, kDriftBelow, kDriftAbove, kQuarter, kNan, kInfinite}) {
        for (int i = 0; i < 300; ++i) {
            Frame3x4 frame = RandomFrame(rng, 3.0);
            Vec3 start = RandomVec(rng, 2.0), end = RandomVec(rng, 2.0);
            switch (kind) {
                case kSeeded: break;
                case kOnZ: end = start + Vec3{0.0, 0.0, i % 2 ? 0.75 : -0.75}; break;
                case kSignedZeros:
                    end = start;
                    end.x = i & 1 ? std::copysign(0.0, -1.0) : 0.0, start.x = i & 2 ? std::copysign(0.0, -1.0) : 0.0;
                    end.y = start.y = i & 4 ? std::copysign(0.0, -1.0) : 0.0;
                    break;
                case kTiny: end = start + 1e-160 * RandomVec(rng, 1.0); break;
                case kHuge: start = 1e154 * start, end = 1e154 * end; break;
                case kMeet: end = start; break;
                case kDriftBelow:
                case kDriftAbove: {
                    const double s = 1.0 + (kind == kDriftBelow ? 0.999e-9 : 1.001e-9) * (i % 2 ? 1.0 : -1.0);
                    for (int k = 0; k < 3; ++k) frame.R.m[3 * (i % 3) + k] *= s;
                    break;
                }
                case kQuarter: frame.R = QuarterTurns(rng); break;
                case kNan: (i % 2 ? end.y : frame.R.m[i % 9]) = NAN; break;
                case kInfinite: (i % 2 ? end.x : frame.R.m[i % 9]) = i % 3 ? HUGE_VAL : -DBL_MAX; break;
            }
            SCOPED_TRACE(testing::Message() << "kind " << kind << " case " << i);
            // The frame times the turn along the ends; a product that drifts
            // past the repair tolerance is repaired: a rotation within 1e-8
            // (the repair leaves a quaternion's squared norm within 1e-9 of
            // one, and the rotation's entries are quadratic in it), within
            // 1e-8 of the product.
            const LRot product = LProduct(LOf(frame.R), TurnAlong(Lv(end) - Lv(start)));
            const bool repaired = kind == kDriftAbove;
            const RtSharedPtr<CSegment3D> got = MakeSharedResultSegment(start, end, frame);
            bool frameFinite = true;
            for (const double m : frame.R.m) frameFinite = frameFinite && std::fabs(m) < 1e300;
            if (!frameFinite) {
                ExpectLengthAsItsForm(got, start, end);
                continue;
            }
            ExpectSegmentAsItsForm(got, start, end, frame, product, repaired ? 1e-8L : 4e-15L);
            if (repaired && got) {
                const LRot g = LOf(got->localPose.R);
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b) {
                        const L dot = g.m[0][a] * g.m[0][b] + g.m[1][a] * g.m[1][b] + g.m[2][a] * g.m[2][b];
                        EXPECT_NEAR(static_cast<double>(dot), a == b ? 1.0 : 0.0, 1e-8) << a << "," << b;
                    }
            }
        }
    }
}

// The sphere results of the entities against every partner with its own
// sphere rule, either way round (a sphere partner asks as the sphere).
TEST(ResultSegment3D, SphereResultsReachTheLeastDistance) {
    using namespace result_segment_test_detail;
    std::mt19937_64 rng(149);
    const std::vector<RtSharedPtr<CPrimitive3D>> partners = SphereRulePartners();
    const RtSharedPtr<CSphere3D> ball = MakeSharedSphere3D(0.45);
    for (const RtSharedPtr<CPrimitive3D>& x : partners) {
        for (int i = 0; i < 300; ++i) {
            ball->SetLocalPose(RandomFrame(rng, 1.5));
            x->SetLocalPose(RandomFrame(rng, 1.0));
            SCOPED_TRACE(testing::Message() << "partner " << x->GetTypeId() << " case " << i);
            ExpectSphereResultsEitherWay(*ball, *x);
        }
    }
}

// The sphere's result through its slot table against the general way
// (CPrimitive3D's DistanceResult, which asks the sphere's rules inline),
// bit for bit: every partner kind, the point (a slot without a function of
// its own), points relabelled with the other slotted codes that have none,
// and partners the slots do not cover.
TEST(ResultSegment3D, SphereSlotsAnswerAsTheGeneralWay) {
    using namespace result_segment_test_detail;
    std::mt19937_64 rng(152);
    std::vector<RtSharedPtr<CPrimitive3D>> partners = SphereRulePartners();
    partners.push_back(MakeSharedInPlace<CPoint3D>(Vec3{0.2, -0.1, 0.3}));
    // (0x33000: bits above the sixteen the slots read, the point's below.)
    for (const uint32_t code : {0x3001u, 0x3002u, 0x3003u, 0x3103u, 0x3302u, 0x33000u}) {
        const RtSharedPtr<CPoint3D> relabelled = MakeSharedInPlace<CPoint3D>(Vec3{-0.3, 0.2, 0.1});
        relabelled->typeId = code;
        partners.push_back(relabelled);
    }
    const RtSharedPtr<CSphere3D> ball = MakeSharedSphere3D(0.45);
    for (const RtSharedPtr<CPrimitive3D>& x : partners) {
        for (int i = 0; i < 200; ++i) {
            ball->SetLocalPose(RandomFrame(rng, 1.5));
            x->SetLocalPose(RandomFrame(rng, 1.0));
            SCOPED_TRACE(testing::Message() << "partner " << x->typeId << " case " << i);
            ExpectSameSegment(ball->DistanceResult(*x), ball->CPrimitive3D::DistanceResult(*x));
        }
    }
}

// The sphere against the partners with ends of their own, either way round,
// against the least distance: axis-aligned and
// quarter-turned frames (signed zeros, directions on the global z axis),
// centres on a grid that puts them on the partner, at its faces, rims and
// the radius or just off them, a drifted rotation, a sphere below a parent,
// and centres not finite or too far.
TEST(ResultSegment3D, SphereOwnEndsResultsReachTheLeastDistance) {
    using namespace result_segment_test_detail;
    std::mt19937_64 rng(150);
    const RtSharedPtr<CPrimitive3D> partners[] = {MakeSharedLine3D({0, 0, 0}, {1, 0, 0}),
                                                  MakeSharedInPlace<CPlane3D>(),
                                                  MakeSharedSphere3D(0.25),
                                                  MakeSharedBox3D(1.0, 0.5, 1.5),
                                                  MakeSharedDisc3D(0.25),
                                                  MakeSharedCircle3D(0.25),
                                                  MakeSharedRectangle3D(1.5, 0.5),
                                                  MakeSharedSegment3D(-0.75, 0, 0, 0.75, 0, 0),
                                                  MakeSharedSegment3D(0, 0, 0, 0, 0, 0),
                                                  MakeSharedInPlace<CTriangle3D>(Vec3{-0.5, -0.25, 0.0},
                                                                                 Vec3{0.75, -0.25, 0.0},
                                                                                 Vec3{0.0, 0.5, 0.0}),
                                                  MakeSharedCylinder3D(0.25, 1.0)};
    const RtSharedPtr<CSphere3D> ball = MakeSharedSphere3D(0.5);
    const RtSharedPtr<CPoseNode> parent = NewFrameNode();
    parent->SetLocalPose(RandomFrame(rng, 1.0));
    std::uniform_int_distribution<int> grid(-8, 8);
    const double odd[] = {NAN, INFINITY, -INFINITY, 1e300, -0.0, 0.5 + 1e-13, 0.5 - 1e-13, 0.25 + 1e-13, 0.75 + 1e-13};
    const int m = static_cast<int>(std::size(odd));
    for (const RtSharedPtr<CPrimitive3D>& x : partners) {
        for (int i = 0; i < 1200; ++i) {
            const int kind = i % 6;
            Frame3x4 fx{QuarterTurns(rng), {0.25 * grid(rng), 0.25 * grid(rng), 0.25 * grid(rng)}};
            Frame3x4 fs{QuarterTurns(rng), {0.25 * grid(rng), 0.25 * grid(rng), 0.25 * grid(rng)}};
            if (kind == 1) fx = RandomFrame(rng, 1.0), fs = RandomFrame(rng, 1.5);
            if (kind == 2)
                for (double& m : fx.R.m) m *= 1.0 + 1e-6;
            if (kind == 4) fs.t.x = odd[i / 6 % m], fs.t.z = odd[(i / 6 + 3) % m];
            if (kind == 5) fx.t = {}, fs.t = {0.0, 0.0, odd[i / 6 % m]};
            x->SetLocalPose(fx);
            ball->SetLocalPose(fs);
            if (kind == 3) {
                ASSERT_TRUE(CPoseNode::AttachChild(parent, ball));
            }
            SCOPED_TRACE(testing::Message() << "partner " << x->GetTypeId() << " case " << i);
            ExpectSphereResultsEitherWay(*ball, *x);
            if (kind == 3) ball->UnlinkFromParent();
        }
    }
}

// Links either side: the partner below a parent, the sphere below one, both
// below the same or different parents, and a parent that died (its children
// roots again), against the least distance, either way round.
TEST(ResultSegment3D, SphereOwnEndsResultsWithEitherSideLinked) {
    using namespace result_segment_test_detail;
    std::mt19937_64 rng(153);
    const RtSharedPtr<CPrimitive3D> partners[] = {MakeSharedLine3D({0, 0, 0}, {1, 0, 0}), MakeSharedInPlace<CPlane3D>(),
                                                  MakeSharedDisc3D(0.25), MakeSharedSegment3D(-0.75, 0, 0, 0.75, 0, 0),
                                                  MakeSharedSphere3D(0.25)};
    const RtSharedPtr<CSphere3D> ball = MakeSharedSphere3D(0.5);
    enum Links { kPartner, kSphere, kBothOne, kBothTwo, kDied };
    for (const RtSharedPtr<CPrimitive3D>& x : partners) {
        for (const Links links : {kPartner, kSphere, kBothOne, kBothTwo, kDied}) {
            for (int i = 0; i < 60; ++i) {
                RtSharedPtr<CPoseNode> p = NewFrameNode(), q = NewFrameNode();
                p->SetLocalPose(RandomFrame(rng, 1.0));
                q->SetLocalPose(RandomFrame(rng, 1.0));
                x->SetLocalPose(RandomFrame(rng, 1.0));
                ball->SetLocalPose(RandomFrame(rng, 1.5));
                if (links != kSphere) {
                    ASSERT_TRUE(CPoseNode::AttachChild(p, x));
                }
                if (links != kPartner) {
                    ASSERT_TRUE(CPoseNode::AttachChild(links == kBothTwo ? q : p, ball));
                }
                if (links == kDied) p = RtSharedPtr<CPoseNode>();
                SCOPED_TRACE(testing::Message() << "partner " << x->GetTypeId() << " links " << links << " case " << i);
                        ExpectSphereResultsEitherWay(*ball, *x);
                x->UnlinkFromParent();
                ball->UnlinkFromParent();
            }
        }
    }
}

// The circle-cylinder result on the pair's ends, the segment built once: a
// closest pair in the world for roots, either side or both below a parent, a
// parent that died, rotations that drift past the repair threshold and
// quarter turns on a grid; poses out of range give the distance query's
// answer, not a number.
TEST(ResultSegment3D, CircleCylinderOnItsEndsIsAClosestPair) {
    using namespace result_segment_test_detail;
    std::mt19937_64 rng(157);
    std::uniform_int_distribution<int> grid(-8, 8);
    const RtSharedPtr<CCircle3D> circle = MakeSharedCircle3D(0.45);
    const RtSharedPtr<CCylinder3D> cylinder = MakeSharedCylinder3D(0.4, 1.2);
    enum Links { kRoots, kCircle, kCylinder, kBothOne, kBothTwo, kDied };
    const double odd[] = {NAN, INFINITY, 1e300, -0.0};
    for (const Links links : {kRoots, kCircle, kCylinder, kBothOne, kBothTwo, kDied}) {
        for (int i = 0; i < 120; ++i) {
            RtSharedPtr<CPoseNode> p = NewFrameNode(), q = NewFrameNode();
            p->SetLocalPose(RandomFrame(rng, 1.0));
            q->SetLocalPose(RandomFrame(rng, 1.0));
            Frame3x4 a = RandomFrame(rng, 1.2), b = RandomFrame(rng, 1.2);
            const int kind = i % 6;
            if (kind == 1) {
                // Quarter turns, steps of 0.1.
                a.R = AxisAngle({1.0, 0.0, 0.0}, 0.5 * M_PI * grid(rng));
                b.R = AxisAngle({0.0, 0.0, 1.0}, 0.5 * M_PI * grid(rng));
                a.t = {0.1 * grid(rng), 0.1 * grid(rng), 0.1 * grid(rng)};
            } else if (kind == 2 || kind == 3) {
                // Drift on either side of the repair threshold.
                const double drift = kind == 2 ? 0.9e-9 : 1.1e-9;
                for (double& m : (i % 2 == 0 ? a : b).R.m) m *= 1.0 + drift;
            } else if (kind == 4) {
                a.t.x = odd[grid(rng) & 3];
            }
            circle->SetLocalPose(a);
            cylinder->SetLocalPose(b);
            if (links == kCircle || links == kBothOne || links == kBothTwo || links == kDied) {
                ASSERT_TRUE(CPoseNode::AttachChild(p, circle));
            }
            if (links == kCylinder || links == kBothOne || links == kBothTwo) {
                ASSERT_TRUE(CPoseNode::AttachChild(links == kBothTwo ? q : p, cylinder));
            }
            if (links == kDied) p = RtSharedPtr<CPoseNode>();
            SCOPED_TRACE(testing::Message() << "links " << links << " case " << i);
            if (kind != 4 || std::fabs(a.t.x) < 1.0) {
                geo3dtest::truth3d::ExpectPublicQueriesTrue(*circle, *cylinder);
            } else {
                // No number, or one at least as far as the circle is.
                const RtSharedPtr<CSegment3D> result = circle->DistanceResult(*cylinder);
                const double d = circle->Distance(*cylinder);
                EXPECT_TRUE(std::isnan(d) || d >= 1e299) << d;
                if (result) {
                    EXPECT_TRUE(std::isnan(result->length) ? std::isnan(d) : result->length >= 1e299) << result->length;
                }
            }
            circle->UnlinkFromParent();
            cylinder->UnlinkFromParent();
        }
    }
}

// The segment's clamp of its parameter is the library's max with 0 then min
// with 1, bit for bit, on every double but a signalling NaN (which no
// arithmetic makes): both zeros and NaN of either sign give +0.
TEST(SphereEnds3D, UnitClampIsTheLibrarysMaxThenMin) {
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double quietNaN = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> values = {0.0,     -0.0,    tiny,     -tiny,      DBL_MIN,  -DBL_MIN, 0.5,
                                  1.0,     -1.0,    2.0,      DBL_MAX,    -DBL_MAX, INFINITY, -INFINITY,
                                  quietNaN, -quietNaN, std::nextafter(1.0, 0.0), std::nextafter(1.0, 2.0),
                                  std::nextafter(0.0, 1.0), std::nextafter(0.0, -1.0)};
    std::mt19937_64 rng(61);
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = rng();
        // A NaN pattern made quiet, as arithmetic leaves it.
        if ((bits & 0x7FF0000000000000u) == 0x7FF0000000000000u) bits |= 0x0008000000000000u;
        values.push_back(std::bit_cast<double>(bits));
        values.push_back(std::ldexp(static_cast<double>(rng() % 4001) / 1000.0 - 1.5, -static_cast<int>(rng() % 4)));
    }
    for (const double u : values) {
        const double expected = std::fmin(std::fmax(u, 0.0), 1.0);
        EXPECT_EQ(std::bit_cast<uint64_t>(sphere_ends_3d::ClampToUnit(u)), std::bit_cast<uint64_t>(expected))
            << std::hexfloat << u;
    }
}

// A radius written below zero (the field is open) puts ends that meet on the
// apart side of the sphere's rules: their partner's ends are its points
// nearest the centre, and ends that meet exactly keep the partner's
// rotation, in either order.
TEST(ResultSegment3D, SphereWithARadiusBelowZeroKeepsThePartnersEnd) {
    using namespace result_segment_test_detail;
    std::mt19937_64 rng(151);
    const RtSharedPtr<CPrimitive3D> partners[] = {MakeSharedLine3D({0, 0, 0}, {1, 0, 0}), MakeSharedInPlace<CPlane3D>(),
                                                  MakeSharedSegment3D(-0.75, 0, 0, 0.75, 0, 0),
                                                  MakeSharedDisc3D(0.25), MakeSharedBox3D(1.0, 0.5, 1.5)};
    const RtSharedPtr<CSphere3D> ball = MakeSharedSphere3D(0.5);
    for (const double radius : {-0.5, -0.0, -1e-300}) {
        ball->radius = radius;
        for (const RtSharedPtr<CPrimitive3D>& x : partners) {
            for (int i = 0; i < 40; ++i) {
                const Frame3x4 fx = i % 2 ? RandomFrame(rng, 1.0) : Frame3x4{QuarterTurns(rng), {0.5, -0.25, 0.75}};
                x->SetLocalPose(fx);
                // On the partner: its origin, or a point along its x axis.
                const Vec3 on{i % 4 < 2 ? 0.0 : 0.125 * (i % 5), 0.0, 0.0};
                ball->SetLocalPose(Frame3x4{RandomFrame(rng, 1.0).R, Rotate(fx.R, on) + fx.t});
                SCOPED_TRACE(testing::Message() << "partner " << x->GetTypeId() << " radius " << radius << " case " << i);
                const Frame3x4 g = x->GetGlobalPose();
                const RtSharedPtr<CSegment3D> results[] = {ball->DistanceResult(*x), x->DistanceResult(*ball)};
                for (int k = 0; k < 2; ++k) {
                    const RtSharedPtr<CSegment3D>& got = results[k];
                    ASSERT_TRUE(got);
                    // The partner's end is its point nearest the centre (the
                    // sphere's end, beyond it, may be none: a length not a
                    // number).
                    const LVec axis = LRotate(got->localPose.R, {1, 0, 0});
                    const LVec end = Lv(got->localPose.t) + (k == 0 ? 0.5L : -0.5L) * L(got->length) * axis;
                    const LVec c = LRotateT(g.R, Lv(ball->localPose.t) - Lv(g.t));
                    const LVec nearest = LRotate(g.R, NearestOn(*x, c)) + Lv(g.t);
                    if (!std::isnan(got->length)) {
                        EXPECT_LE(static_cast<double>(LLen(end - nearest)), 1e-12);
                    }
                    if (got->length == 0.0) {
                        for (int e = 0; e < 9; ++e) EXPECT_NEAR(got->localPose.R.m[e], g.R.m[e], 4e-16) << "R " << e;
                    } else {
                        // Apart: turned along them, a rotation.
                        const LRot r = LOf(got->localPose.R);
                        for (int a = 0; a < 3; ++a)
                            for (int b = 0; b < 3; ++b)
                                EXPECT_NEAR(static_cast<double>(r.m[0][a] * r.m[0][b] + r.m[1][a] * r.m[1][b] +
                                                                r.m[2][a] * r.m[2][b]),
                                            a == b ? 1.0 : 0.0, 1e-14);
                    }
                }
            }
        }
    }
}

// A sphere's centre far out (1e300) beside a triangle: the least distance is
// about 1e300, not the height above the triangle's plane alone (0.25); no
// answer, or one near 1e300.
TEST(ResultSegment3D, SphereFarFromATriangle) {
    const RtSharedPtr<CTriangle3D> triangle =
        MakeSharedInPlace<CTriangle3D>(Vec3{-0.5, -0.25, 0.0}, Vec3{0.75, -0.25, 0.0}, Vec3{0.0, 0.5, 0.0});
    const RtSharedPtr<CSphere3D> ball = MakeSharedSphere3D(0.5);
    ball->SetLocalPose(Frame3x4{kIdentityRotation, {1e300, 0.0, 0.75}});
    for (const RtSharedPtr<CSegment3D>& got : {ball->DistanceResult(*triangle), triangle->DistanceResult(*ball)}) {
        if (got && std::isfinite(got->length)) {
            EXPECT_NEAR(got->length, 1e300, 1e288);
        }
    }
}
