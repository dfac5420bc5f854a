// The result segment built in place against the construction it replaced
// (the pose worked out into a frame, then copied into a new segment), bit
// for bit: the builder alone over the kinds of ends and directions, and the
// sphere results through the entities either way round.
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
#include "geometry/3d/shapes_3d_support.h"
#include "geometry/3d/sphere_ends_3d.h"
#include "geometry/relative_pose.h"
#include "geometry/tolerant_compare.h"
#include "geometry/type_codes.h"

namespace {
namespace result_segment_test_detail {

using namespace geo3dtest;
namespace gt = geometry_type;

// The former construction, kept as it was.
void FrozenTurnedAlong(const RotationMatrix& R, const Vec3& a, double aa, double n, RotationMatrix& r) {
    if (aa == 0.0) {
        r = R;
        return;
    }
    const Vec3 w = Rotate(R, a);
    const double rr = w.x * w.x + w.y * w.y;
    if (!(rr > 1e-300 && aa > 1e-300) || !std::isfinite(rr + aa)) {
        r = RotationAlongDirection(w);
        return;
    }
    const double rho = std::sqrt(rr), k = 1.0 / rho;
    const double ca = w.x * k, sa = w.y * k, ce = rho * n, se = w.z * n;
    r(0, 0) = ca * ce, r(0, 1) = -sa, r(0, 2) = -ca * se;
    r(1, 0) = sa * ce, r(1, 1) = ca, r(1, 2) = -sa * se;
    r(2, 0) = se, r(2, 1) = 0.0, r(2, 2) = ce;
}

RtSharedPtr<CSegment3D> FrozenResult(const Vec3& start, const Vec3& end, const Vec3& along, double aa, double n,
                                     const Frame3x4& frame) {
    const Vec3 d = end - start;
    const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (std::isinf(length)) return {};
    Frame3x4 pose;
    pose.t = Rotate(frame.R, 0.5 * start + 0.5 * end) + frame.t;
    FrozenTurnedAlong(frame.R, along, aa, n, pose.R);
    return MakeSharedInPlace<CSegment3D>(length, pose);
}

uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

// Everything a caller can read of the two segments, bit for bit.
void ExpectSameSegment(const RtSharedPtr<CSegment3D>& got, const RtSharedPtr<CSegment3D>& want) {
    ASSERT_EQ(static_cast<bool>(got), static_cast<bool>(want));
    if (!want) return;
    EXPECT_EQ(got.UseCount(), want.UseCount());
    const CSegment3D& a = *got;
    const CSegment3D& b = *want;
    EXPECT_EQ(a.GetTypeId(), b.GetTypeId());
    EXPECT_EQ(a.nodeId, b.nodeId);
    EXPECT_EQ(a.parentLink.Block(), nullptr);
    EXPECT_EQ(a.childLinks.Data(), nullptr);
    EXPECT_EQ(a.childLinks.Count(), 0u);
    EXPECT_TRUE(a.DestructorIsIdle());
    const double fa[] = {a.length, a.halfExtentX, a.halfExtentY, a.halfExtentZ, a.boundingRadius};
    const double fb[] = {b.length, b.halfExtentX, b.halfExtentY, b.halfExtentZ, b.boundingRadius};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Bits(fa[i]), Bits(fb[i])) << "field " << i;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(Bits(a.localPose.R.m[i]), Bits(b.localPose.R.m[i])) << "R " << i;
    EXPECT_EQ(Bits(a.localPose.t.x), Bits(b.localPose.t.x));
    EXPECT_EQ(Bits(a.localPose.t.y), Bits(b.localPose.t.y));
    EXPECT_EQ(Bits(a.localPose.t.z), Bits(b.localPose.t.z));
    const Frame3x4 ga = a.GetGlobalPose(), gb = b.GetGlobalPose();
    for (int i = 0; i < 9; ++i) EXPECT_EQ(Bits(ga.R.m[i]), Bits(gb.R.m[i])) << "global R " << i;
}

Vec3 RandomVec(std::mt19937_64& rng, double spread) {
    std::uniform_real_distribution<double> u(-spread, spread);
    return {u(rng), u(rng), u(rng)};
}


// The sphere's result against its partner as the former construction made
// it from the sphere routine's own ends (two roots: the partner's pose is
// global); from the partner back to the sphere when it asks.
RtSharedPtr<CSegment3D> FormerSphereResult(const CSphere3D& sphere, const CPrimitive3D& x, bool sphereFirst) {
    const Frame3x4& g = x.localPose;
    const Vec3 c = RotateTransposed(g.R, sphere.localPose.t - g.t);
    Vec3 from, to;
    SphereAlong3D along;
    const uint32_t type = x.GetTypeId();
    if (type == gt::kLine3D) {
        SphereLinePoints3D(sphere, c, from, to, &along);
    } else if (type == gt::kPlane3D) {
        SpherePlanePoints3D(sphere, c, from, to, &along);
    } else {
        EXPECT_TRUE(SpherePoints3D(sphere, x, type, c, from, to, &along));
    }
    if (sphereFirst) return FrozenResult(from, to, along.a, along.aa, along.n, g);
    return FrozenResult(to, from, -1.0 * along.a, along.aa, along.n, g);
}

// The sphere's ends against a line and a plane as they were first written.
void FrozenLineEnds(double radius, const Vec3& c, Vec3& from, Vec3& to, SphereAlong3D& along) {
    const Vec3 F{c.x, 0.0, 0.0};
    Vec3 v = F - c;
    const double vv = Dot(v, v), l = std::sqrt(vv);
    to = from = F;
    along = {};
    if (!(l > radius)) return;
    const double n = 1.0 / l;
    along = {v, vv, n};
    if (l > 1e-12) v = n * v;
    from = c + radius * v;
}

void FrozenPlaneEnds(double radius, const Vec3& c, Vec3& from, Vec3& to, SphereAlong3D& along) {
    const double a = c.z;
    to = from = {c.x, c.y, 0.0};
    along = {};
    if (AtMost(std::fabs(a), radius)) return;
    const double s = a > 0.0 ? 1.0 : -1.0;
    from.z = a - s * radius;
    along = {{0.0, 0.0, -s}, 1.0, 1.0};
}

// The ends towards a partner's nearest point q, and a sphere's nearest
// point, as first written.
void FrozenNearestEnds(double radius, const Vec3& c, const Vec3& q, Vec3& from, Vec3& to, SphereAlong3D& along) {
    to = q;
    along = {};
    const Vec3 g = to - c;
    const double gg = g.x * g.x + g.y * g.y + g.z * g.z, L = std::sqrt(gg);
    if (!(L > radius)) {
        from = to;
        return;
    }
    const double n = 1.0 / L;
    from = c + radius * (n * g);
    along = {g, gg, n};
}

Vec3 FrozenOnSphere(double R, const Vec3& p) {
    const double d = std::sqrt(Dot(p, p));
    if (AtMost(d, R)) return p;
    return (R / d) * p;
}

// The nearest points of the partners with ends of their own, as first
// written.
double FrozenClamp(double v, double half) {
    if (AtMost(std::fabs(v), half)) return v;
    return v < 0.0 ? -half : half;
}

Vec3 FrozenOn(const CPrimitive3D& x, const Vec3& p) {
    switch (x.GetTypeId()) {
        case gt::kBox3D: {
            const CBox3D& box = static_cast<const CBox3D&>(x);
            return {FrozenClamp(p.x, box.sizeX / 2.0), FrozenClamp(p.y, box.sizeY / 2.0),
                    FrozenClamp(p.z, box.sizeZ / 2.0)};
        }
        case gt::kRectangle3D: {
            const CRectangle3D& rectangle = static_cast<const CRectangle3D&>(x);
            return {FrozenClamp(p.x, rectangle.width / 2.0), FrozenClamp(p.y, rectangle.height / 2.0),
                    std::fabs(p.z) <= 1e-12 ? p.z : 0.0};
        }
        case gt::kDisc3D: {
            const double radius = static_cast<const CDisc3D&>(x).radius, k = p.x * p.x + p.y * p.y;
            if (AtMost(k, radius * radius)) {
                if (std::fabs(p.z) <= 1e-12) return p;
                return {p.x, p.y, 0.0};
            }
            const double rho = std::sqrt(k);
            return {radius * p.x / rho, radius * p.y / rho, 0.0};
        }
        case gt::kSegment3D: {
            const double L = static_cast<const CSegment3D&>(x).length;
            if (std::fabs(L) <= 1e-12) return {-L / 2.0, 0.0, 0.0};
            const Frame3x4& S = kIdentityFrame;
            const Vec3 e1 = Column(S.R, 0);
            const Vec3 s = S.t - (L / 2.0) * e1, e = S.t + (L / 2.0) * e1;
            const Vec3 d = e - s;
            const double H = Dot(d, d);
            double u = std::fabs(H) <= 1e-12 ? 0.0 : Dot(p - s, d) / H;
            u = std::fmin(std::fmax(u, 0.0), 1.0);
            return s + u * d;
        }
        case gt::kTriangle3D: {
            const Vec3* v = static_cast<const CTriangle3D&>(x).vertices;
            const CTriangle2D flat(Vec2{v[0].x, v[0].y}, Vec2{v[1].x, v[1].y}, Vec2{v[2].x, v[2].y});
            const Vec2 q = flat.ClosestPoint({p.x, p.y});
            return {q.x, q.y, 0.0};
        }
        case gt::kCylinder3D: {
            const CCylinder3D& cylinder = static_cast<const CCylinder3D&>(x);
            const double r = cylinder.radius, half = cylinder.height / 2.0;
            const double rho = std::sqrt(p.x * p.x + p.y * p.y);
            Vec3 q{p.x, p.y, p.z};
            if (!AtMost(rho, r)) {
                const double phi = rho == 0.0 ? 0.0 : std::atan2(p.y, p.x);
                q.x = r * std::cos(phi);
                q.y = r * std::sin(phi);
            }
            if (half < std::fabs(p.z)) q.z = p.z < 0.0 ? -half : half;
            return q;
        }
        case gt::kCircle3D: {
            const double rho = std::sqrt(p.x * p.x + p.y * p.y);
            const Vec3 u = rho <= 1e-12 ? Vec3{1.0, 0.0, 0.0} : Vec3{p.x / rho, p.y / rho, 0.0};
            return static_cast<const CCircle3D&>(x).radius * u;
        }
        default: return FrozenOnSphere(static_cast<const CSphere3D&>(x).radius, p);
    }
}

// The former sphere result against a partner with ends of its own from those
// ends, for any links: the centre in x's frame as Distance finds it where it
// can, else from both global poses.
RtSharedPtr<CSegment3D> FormerOwnEndsResult(const CSphere3D& sphere, const CPrimitive3D& x, bool sphereFirst) {
    Vec3 c;
    Frame3x4 g = x.localPose;
    const bool asGiven = x.parentLink.Expired() && RotationNeedsNoRepair(x.localPose.R);
    if (!sphere.parentLink.Block() && !x.parentLink.Block() && RotationNeedsNoRepair(x.localPose.R)) {
        c = RotateTransposed(g.R, sphere.localPose.t - g.t);
    } else if (!(asGiven && RelativePosition3D(sphere, x, c))) {
        g = x.GetGlobalPose();
        c = RotateTransposed(g.R, sphere.GetGlobalPose().t - g.t);
    }
    Vec3 from, to;
    SphereAlong3D along;
    switch (x.GetTypeId()) {
        case gt::kLine3D: FrozenLineEnds(sphere.radius, c, from, to, along); break;
        case gt::kPlane3D: FrozenPlaneEnds(sphere.radius, c, from, to, along); break;
        default: FrozenNearestEnds(sphere.radius, c, FrozenOn(x, c), from, to, along); break;
    }
    if (sphereFirst) return FrozenResult(from, to, along.a, along.aa, along.n, g);
    return FrozenResult(to, from, -1.0 * along.a, along.aa, along.n, g);
}

// The segment between two ends in a frame as first built: the pose along
// the ends' direction, then the frame's product with it, as
// PreMultiplyFrame's sums and repair write it.
RtSharedPtr<CSegment3D> FrozenBetweenEnds(const Vec3& start, const Vec3& end, const Frame3x4& frame) {
    const Vec3 d = end - start;
    const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (std::isinf(length)) return {};
    const Frame3x4 pose{RotationAlongDirection(d), 0.5 * start + 0.5 * end};
    Frame3x4 out;
    out.t = Rotate(frame.R, pose.t) + frame.t;
    for (int j = 0; j < 3; ++j) {
        const double b0 = pose.R.m[3 * j], b1 = pose.R.m[3 * j + 1], b2 = pose.R.m[3 * j + 2];
        for (int i = 0; i < 3; ++i) out.R.m[3 * j + i] = frame.R.m[i] * b0 + frame.R.m[3 + i] * b1 + frame.R.m[6 + i] * b2;
    }
    if (!RotationNeedsNoRepair(out.R)) ReorthonormalizeRotation(out.R);
    return MakeSharedInPlace<CSegment3D>(length, out);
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

// The kinds of ends and directions the callers hand on: a direction along
// the ends or against them, ends that meet (no direction: the frame's
// rotation), a direction on the global z axis and one too large to square
// (both the angle path), a drifted frame, and ends that are not finite.
TEST(ResultSegment3D, BuiltInPlaceAsThePoseCopiedIn) {
    using namespace result_segment_test_detail;
    enum Kind { kAlong, kAgainst, kMeet, kOnZ, kHuge, kDrifted, kNan, kInfinite };
    std::mt19937_64 rng(148);
    for (const Kind kind : {kAlong, kAgainst, kMeet, kOnZ, kHuge, kDrifted, kNan, kInfinite}) {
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
            ExpectSameSegment(MakeSharedResultSegment(start, end, along, aa, n, frame),
                              FrozenResult(start, end, along, aa, n, frame));
        }
    }
}

// The segment between two ends in a frame (as the box and cylinder results
// build theirs) over the kinds of directions the rotation takes apart (on the z axis
// either way, of signed zero parts, too small or too large to square, none),
// frames drifted to either side of the repair threshold, quarter turns with
// zeros of either sign, and ends that are not finite.
TEST(ResultSegment3D, BetweenEndsAsTheFormerProduct) {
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
            const RtSharedPtr<CSegment3D> got = MakeSharedResultSegment(start, end, frame),
                                          want = FrozenBetweenEnds(start, end, frame);
            if (kind != kNan) {
                ExpectSameSegment(got, want);
                continue;
            }
            // Where two NaNs meet, the one kept follows the compiler's order
            // of the operands: any NaN stands for any.
            ASSERT_EQ(static_cast<bool>(got), static_cast<bool>(want));
            if (!want) continue;
            const auto same = [](double a, double b) { return std::isnan(a) ? std::isnan(b) : Bits(a) == Bits(b); };
            EXPECT_TRUE(same(got->length, want->length));
            for (int k = 0; k < 9; ++k) EXPECT_TRUE(same(got->localPose.R.m[k], want->localPose.R.m[k])) << "R " << k;
            EXPECT_TRUE(same(got->localPose.t.x, want->localPose.t.x));
            EXPECT_TRUE(same(got->localPose.t.y, want->localPose.t.y));
            EXPECT_TRUE(same(got->localPose.t.z, want->localPose.t.z));
        }
    }
}

// The sphere results of the entities against every partner with its own
// sphere rule, either way round (a sphere partner asks as the sphere).
TEST(ResultSegment3D, SphereResultsAsTheFormerConstruction) {
    using namespace result_segment_test_detail;
    std::mt19937_64 rng(149);
    const std::vector<RtSharedPtr<CPrimitive3D>> partners = SphereRulePartners();
    const RtSharedPtr<CSphere3D> ball = MakeSharedSphere3D(0.45);
    for (const RtSharedPtr<CPrimitive3D>& x : partners) {
        const bool sphere = x->GetTypeId() == gt::kSphere3D;
        for (int i = 0; i < 300; ++i) {
            ball->SetLocalPose(RandomFrame(rng, 1.5));
            x->SetLocalPose(RandomFrame(rng, 1.0));
            SCOPED_TRACE(testing::Message() << "partner " << x->GetTypeId() << " case " << i);
            ExpectSameSegment(ball->DistanceResult(*x), FormerSphereResult(*ball, *x, true));
            ExpectSameSegment(x->DistanceResult(*ball),
                              sphere ? FormerSphereResult(static_cast<const CSphere3D&>(*x), *ball, true)
                                     : FormerSphereResult(*ball, *x, false));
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
// bit for bit against the ends as first written: axis-aligned and
// quarter-turned frames (signed zeros, directions on the global z axis),
// centres on a grid that puts them on the partner, at its faces, rims and
// the radius or just off them, a drifted rotation, a sphere below a parent,
// and centres not finite or too far.
TEST(ResultSegment3D, SphereOwnEndsResultsAsTheFormerEnds) {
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
            ExpectSameSegment(ball->DistanceResult(*x), FormerOwnEndsResult(*ball, *x, true));
            // A sphere partner asks as the sphere.
            ExpectSameSegment(x->DistanceResult(*ball),
                              x->GetTypeId() == gt::kSphere3D
                                  ? FormerOwnEndsResult(static_cast<const CSphere3D&>(*x), *ball, true)
                                  : FormerOwnEndsResult(*ball, *x, false));
            if (kind == 3) ball->UnlinkFromParent();
        }
    }
}

// Links either side: the partner below a parent, the sphere below one, both
// below the same or different parents, and a parent that died (its children
// roots again), against the ends as first written, either way round.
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
                const bool sphere = x->GetTypeId() == gt::kSphere3D;
                ExpectSameSegment(ball->DistanceResult(*x), FormerOwnEndsResult(*ball, *x, true));
                ExpectSameSegment(x->DistanceResult(*ball),
                                  sphere ? FormerOwnEndsResult(static_cast<const CSphere3D&>(*x), *ball, true)
                                         : FormerOwnEndsResult(*ball, *x, false));
                x->UnlinkFromParent();
                ball->UnlinkFromParent();
            }
        }
    }
}

// The circle-cylinder result as the general way built it: the pose from
// the two global poses, the pair's value segment, posed by the cylinder's.
RtSharedPtr<CSegment3D> FormerCircleCylinderResult(const CCircle3D& A, const CCylinder3D& B) {
    return geo3dtest::FormerGeneralResult(A, B, [&](const Frame3x4& P) { return CircleCylinderDistanceResult(A, B, P); });
}

// The circle-cylinder result on the pair's ends, the segment built once,
// against the general way, bit for bit: roots, either side or both below a
// parent, a parent that died, rotations that drift past the repair
// threshold, quarter turns on a grid, and poses out of range.
TEST(ResultSegment3D, CircleCylinderOnItsEndsAsTheGeneralWay) {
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
            const RtSharedPtr<CSegment3D> result = circle->DistanceResult(*cylinder),
                                          former = FormerCircleCylinderResult(*circle, *cylinder);
            if (kind != 4) {
                ExpectSameSegment(result, former);
            } else {
                // Out of range: which NaN's sign a sum of two NaNs keeps is
                // the compiler's choice of operand order, so any two NaNs match.
                ASSERT_EQ(static_cast<bool>(result), static_cast<bool>(former));
                const auto same = [](double x, double y) { return Bits(x) == Bits(y) || (std::isnan(x) && std::isnan(y)); };
                if (result) {
                    EXPECT_TRUE(same(result->length, former->length));
                    for (int k = 0; k < 9; ++k) EXPECT_TRUE(same(result->localPose.R.m[k], former->localPose.R.m[k])) << k;
                    EXPECT_TRUE(same(result->localPose.t.x, former->localPose.t.x) &&
                                same(result->localPose.t.y, former->localPose.t.y) &&
                                same(result->localPose.t.z, former->localPose.t.z));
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
// apart side of the sphere's rules: their results still keep the partner's
// rotation, as the former construction did, in either order.
TEST(ResultSegment3D, SphereWithARadiusBelowZeroKeepsTheFormerEnds) {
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
                ExpectSameSegment(ball->DistanceResult(*x), FormerOwnEndsResult(*ball, *x, true));
                ExpectSameSegment(x->DistanceResult(*ball), FormerOwnEndsResult(*ball, *x, false));
            }
        }
    }
}
