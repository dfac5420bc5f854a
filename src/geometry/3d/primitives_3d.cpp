#include "geometry/3d/primitives_3d.h"

#include <emmintrin.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <new>
#include <utility>

#include "geometry/bounds_min_max.h"
#include "geometry/3d/result_segment_3d.h"
#include "geometry/pose_predicates.h"
#include "math/frames/angle_sequences.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_lanes.h"
#include "math/nearly_equal.h"

namespace {
namespace primitives_3d_detail {

namespace gt = geometry_type;

constexpr double kTol = 1e-12;

// max(v, 0) with a NaN as 0.
double ClampSize(double v) { return v > 0.0 ? v : 0.0; }

bool Near(double a, double b, double tolerance) { return IsNearlyEqual(a, b, tolerance, kTol); }
bool NearVec(const Vec3& a, const Vec3& b, double tolerance) { return IsNearlyEqualVec3(a, b, tolerance, kTol); }
Vec3 Negated(const Vec3& v) { return {-v.x, -v.y, -v.z}; }

Vec3 Apply(const Frame3x4& f, Vec3 p) {
    TransformPoint(f, p);
    return p;
}

struct Bounds3 {
    Vec3 lo{DBL_MAX, DBL_MAX, DBL_MAX}, hi{-DBL_MAX, -DBL_MAX, -DBL_MAX};
    void Add(const Vec3& p) {
        lo = {BoundMin(lo.x, p.x), BoundMin(lo.y, p.y), BoundMin(lo.z, p.z)};
        hi = {BoundMax(hi.x, p.x), BoundMax(hi.y, p.y), BoundMax(hi.z, p.z)};
    }
};

Bounds3 BoundsOf(const Vec3* points, int n) {
    Bounds3 b;
    for (int i = 0; i < n; ++i) b.Add(points[i]);
    return b;
}

// Three lanes: x and y in one register, z in the low half of another. Each
// lane runs the scalar operations in their order (SSE2 rounds as the scalar
// unit); the z register's high half is never read.
struct Lanes3 {
    __m128d xy, z;
};
[[gnu::always_inline]] inline Lanes3 Load3(const double* p) { return {_mm_loadu_pd(p), _mm_load_sd(p + 2)}; }
[[gnu::always_inline]] inline Lanes3 Load3(const Vec3& v) { return Load3(&v.x); }
[[gnu::always_inline]] inline Lanes3 Splat3(double k) { return {_mm_set1_pd(k), _mm_set1_pd(k)}; }
[[gnu::always_inline]] inline void Store3(const Lanes3& v, Vec3& out) {
    _mm_storeu_pd(&out.x, v.xy);
    _mm_store_sd(&out.z, v.z);
}
[[gnu::always_inline]] inline Lanes3 operator+(const Lanes3& a, const Lanes3& b) { return {_mm_add_pd(a.xy, b.xy), _mm_add_pd(a.z, b.z)}; }
[[gnu::always_inline]] inline Lanes3 operator-(const Lanes3& a, const Lanes3& b) { return {_mm_sub_pd(a.xy, b.xy), _mm_sub_pd(a.z, b.z)}; }
[[gnu::always_inline]] inline Lanes3 operator*(const Lanes3& a, const Lanes3& b) { return {_mm_mul_pd(a.xy, b.xy), _mm_mul_pd(a.z, b.z)}; }
[[gnu::always_inline]] inline Lanes3 operator&(const Lanes3& a, const Lanes3& b) { return {_mm_and_pd(a.xy, b.xy), _mm_and_pd(a.z, b.z)}; }
[[gnu::always_inline]] inline Lanes3 operator|(const Lanes3& a, const Lanes3& b) { return {_mm_or_pd(a.xy, b.xy), _mm_or_pd(a.z, b.z)}; }
[[gnu::always_inline]] inline Lanes3 operator^(const Lanes3& a, const Lanes3& b) { return {_mm_xor_pd(a.xy, b.xy), _mm_xor_pd(a.z, b.z)}; }
// (A mask of all but the sign: the and takes it from memory, no copies.)
[[gnu::always_inline]] inline Lanes3 Abs(const Lanes3& a) {
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    return {_mm_and_pd(a.xy, magnitude), _mm_and_pd(a.z, magnitude)};
}
[[gnu::always_inline]] inline Lanes3 Negated(const Lanes3& a) { return a ^ Splat3(-0.0); }
// a < b ? a : b and a > b ? a : b, as written.
[[gnu::always_inline]] inline Lanes3 Lesser(const Lanes3& a, const Lanes3& b) { return {_mm_min_pd(a.xy, b.xy), _mm_min_pd(a.z, b.z)}; }
[[gnu::always_inline]] inline Lanes3 Greater(const Lanes3& a, const Lanes3& b) { return {_mm_max_pd(a.xy, b.xy), _mm_max_pd(a.z, b.z)}; }
[[gnu::always_inline]] inline Lanes3 Sqrt(const Lanes3& a) { return {_mm_sqrt_pd(a.xy), _mm_sqrt_pd(a.z)}; }
[[gnu::always_inline]] inline Lanes3 Less(const Lanes3& a, const Lanes3& b) { return {_mm_cmplt_pd(a.xy, b.xy), _mm_cmplt_pd(a.z, b.z)}; }
[[gnu::always_inline]] inline Lanes3 NotLess(const Lanes3& a, const Lanes3& b) { return {_mm_cmpge_pd(a.xy, b.xy), _mm_cmpge_pd(a.z, b.z)}; }
[[gnu::always_inline]] inline Lanes3 Equal(const Lanes3& a, const Lanes3& b) { return {_mm_cmpeq_pd(a.xy, b.xy), _mm_cmpeq_pd(a.z, b.z)}; }
[[gnu::always_inline]] inline Lanes3 Unordered(const Lanes3& a, const Lanes3& b) { return {_mm_cmpunord_pd(a.xy, b.xy), _mm_cmpunord_pd(a.z, b.z)}; }
// The sign bits of the three lanes (a comparison's lanes that hold).
[[gnu::always_inline]] inline int SignBits(const Lanes3& m) { return _mm_movemask_pd(m.xy) | (_mm_movemask_pd(m.z) & 1) << 2; }
[[gnu::always_inline]] inline bool AllFinite(const Lanes3& a) { return SignBits(Less(Abs(a), Splat3(INFINITY))) == 7; }

// The bounds of the corners (+-hx, +-hy, +-hz) posed by g, hz = 0 for flat
// ones; false where ExtremeCorners declines an axis. Its operations lane by
// lane, its checks at the end in one test.
template <bool kFlat>
[[gnu::always_inline]] inline bool CornerBounds(const Frame3x4& g, double hx, double hy, double hz, Vec3& lo, Vec3& hi) {
    const Lanes3 u = Abs(Load3(g.R.m) * Splat3(hx)), v = Abs(Load3(g.R.m + 3) * Splat3(hy));
    const Lanes3 t = Load3(g.t), inf = Splat3(INFINITY);
    Lanes3 l, h, ok;
    if constexpr (kFlat) {
        const Lanes3 w = Load3(g.R.m + 6) * Splat3(0.0), s = u + v;
        l = (Negated(s) + w) + t;
        h = (s + w) + t;
        ok = Less(Splat3(0.0), s) & Less(s, inf) & Less(Abs(w), inf);
    } else {
        // (w is finite where the sum of the magnitudes is.) The low corner's
        // ((-u - v) - w) + t is t - s: each step rounds the negated sum.
        const Lanes3 w = Abs(Load3(g.R.m + 6) * Splat3(hz)), s = (u + v) + w;
        l = t - s;
        h = s + t;
        ok = Less(Splat3(0.0), s) & Less(s, inf);
    }
    // 0 < s < inf, t and w finite.
    if (SignBits(ok & Less(Abs(t), inf)) != 7) return false;
    Store3(l, lo);
    Store3(h, hi);
    return true;
}

// A root node (no live parent) whose finite rotation the identity product
// of its global pose leaves unrepaired: the bounds can read that pose's
// parts from the local one (IdentityTimesTranslation, IdentityTimesColumn).
[[gnu::always_inline]] inline bool RootAsGiven(const CPoseNode& n) {
    return n.parentLink.Expired() && IdentityTimesNeedsNoRepair(n.localPose.R);
}

// IdentityTimesTranslation(t) in lanes: t + 0 where t is finite (each sum
// keeps t's entry but for a zero's sign, which the last one makes +0). No
// entry is -0 either way.
[[gnu::always_inline]] inline Lanes3 RootTranslation(const Vec3& t) {
    const Lanes3 v = Load3(t);
    return AllFinite(v) ? v + Splat3(0.0) : Load3(IdentityTimesTranslation(t));
}

// CircleExtentFactorsOf(n) in lanes (sqrt is exact in either unit).
[[gnu::always_inline]] inline Lanes3 ExtentFactors(const Lanes3& n) {
    constexpr double kRoundingSlack = 1e-8;
    const Lanes3 r = Splat3(1.0) - n * n, zero = Splat3(0.0);
    const Lanes3 flat = Less(r, zero) & NotLess(r, Splat3(-kRoundingSlack)), s = Sqrt(r);
    return {_mm_andnot_pd(flat.xy, s.xy), _mm_andnot_pd(flat.z, s.z)};
}

// Bounds of a circle of radius r centred at c with normal n.
[[gnu::always_inline]] inline void RimBoundsAt(const Lanes3& c, const Lanes3& n, double r, Vec3& lo, Vec3& hi) {
    const Lanes3 rf = Splat3(r) * ExtentFactors(n);
    Store3(c - rf, lo);
    Store3(c + rf, hi);
}

// A circle's bounds at the global pose of node (radius r). A root's normal
// is its local one: the products with the identity change only the signs
// of zeros, which only ever meet a square.
[[gnu::noinline]] void RimBoundsPosed(const CPrimitive3D& node, double r, Vec3& lo, Vec3& hi) {
    const Frame3x4 g = node.GetGlobalPose();
    RimBoundsAt(Load3(g.t), Load3(g.R.m + 6), r, lo, hi);
}

void RimBoundsOf(const CPrimitive3D& node, double r, Vec3& lo, Vec3& hi) {
    if (RootAsGiven(node)) {
        RimBoundsAt(RootTranslation(node.localPose.t), Load3(node.localPose.R.m + 6), r, lo, hi);
        return;
    }
    RimBoundsPosed(node, r, lo, hi);
}

// The bounds of a round shape about the segment t -+ half n (radius r).
void AxisBounds(const Vec3& t, const Vec3& n, double half, double r, Vec3& lo, Vec3& hi) {
    const Vec3 f = CircleExtentFactorsOf(n);
    const Vec3 c1 = t + half * n, c2 = t - half * n;
    lo = {BoundMin(c1.x, c2.x) - r * f.x, BoundMin(c1.y, c2.y) - r * f.y, BoundMin(c1.z, c2.z) - r * f.z};
    hi = {BoundMax(c1.x, c2.x) + r * f.x, BoundMax(c1.y, c2.y) + r * f.y, BoundMax(c1.z, c2.z) + r * f.z};
}

// The same in lanes; false where BoundMin or BoundMax would leave a pair of
// ends to the library: a NaN, or equal ends of unlike signs (equal ends of
// one sign are one value, which either call answers). kNoMinusZero: t has
// no -0, so neither end has (a sum is -0 only of two), and equal ends are
// one value.
template <bool kNoMinusZero = false>
[[gnu::always_inline]] inline bool AxisBoundsLanes(const Lanes3& t, const Lanes3& n, double half, double r, Vec3& lo, Vec3& hi) {
    const Lanes3 hn = Splat3(half) * n, c1 = t + hn, c2 = t - hn;
    Lanes3 odd = Unordered(c1, c2);
    if constexpr (!kNoMinusZero) odd = odd | (Equal(c1, c2) & (c1 ^ c2));
    if (SignBits(odd) != 0) return false;
    const Lanes3 rf = Splat3(r) * ExtentFactors(n);
    Store3(Lesser(c1, c2) - rf, lo);
    Store3(Greater(c1, c2) + rf, hi);
    return true;
}

// The bounds from the global pose g, where no root shortcut applies. Out of
// line, so that the roots' paths stay short. Where CornerBounds declines,
// the bounds of the N posed corners (localCorners fills them).
template <bool kFlat, int N, class Corners>
void PosedCornerBounds(const Frame3x4& g, double hx, double hy, double hz, Corners localCorners, Vec3& lo, Vec3& hi) {
    if (CornerBounds<kFlat>(g, hx, hy, hz, lo, hi)) return;
    Vec3 c[N];
    localCorners(c);
    for (Vec3& p : c) TransformPoint(g, p);
    const Bounds3 k = BoundsOf(c, N);
    lo = k.lo;
    hi = k.hi;
}

[[gnu::noinline]] void BoxBoundsAt(const CBox3D& b, const Frame3x4& g, Vec3& lo, Vec3& hi) {
    PosedCornerBounds<false, 8>(g, b.sizeX / 2.0, b.sizeY / 2.0, b.sizeZ / 2.0, [&b](Vec3* c) { b.GetLocalCorners(c); },
                                lo, hi);
}

[[gnu::noinline]] void RectangleBoundsAt(const CRectangle3D& r, const Frame3x4& g, Vec3& lo, Vec3& hi) {
    PosedCornerBounds<true, 4>(g, r.width / 2.0, r.height / 2.0, 0.0, [&r](Vec3* c) { r.GetLocalCorners(c); }, lo, hi);
}

void CylinderBoundsAt(const CCylinder3D& y, const Frame3x4& g, Vec3& lo, Vec3& hi) {
    if (AxisBoundsLanes(Load3(g.t), Load3(g.R.m + 6), y.height / 2.0, y.radius, lo, hi)) return;
    AxisBounds(g.t, Column(g.R, 2), y.height / 2.0, y.radius, lo, hi);
}

// A sphere's (CPrimitive3D's) bounds about its global position p.
[[gnu::always_inline]] inline void BoundsAbout(const CGeometry3D& e, const Lanes3& p, Vec3& lo, Vec3& hi) {
    const Lanes3 h = Load3(Vec3{e.halfExtentX, e.halfExtentY, e.halfExtentZ});
    Store3(p - h, lo);
    Store3(p + h, hi);
}

// What is left of each kind's bounds where its root path declines: out of
// line and called last, so that the roots' path needs no frame of its own.
[[gnu::noinline]] void BoxBoundsPosed(const CBox3D& b, Vec3& lo, Vec3& hi) { BoxBoundsAt(b, b.GetGlobalPose(), lo, hi); }

[[gnu::noinline]] void RectangleBoundsPosed(const CRectangle3D& r, Vec3& lo, Vec3& hi) {
    RectangleBoundsAt(r, r.GetGlobalPose(), lo, hi);
}

[[gnu::noinline]] void SphereBoundsPosed(const CSphere3D& s, Vec3& lo, Vec3& hi) {
    BoundsAbout(s, Load3(s.GetNodeGlobalPosition()), lo, hi);
}

[[gnu::noinline]] void CylinderBoundsRest(const CCylinder3D& y, Vec3& lo, Vec3& hi) {
    if (RootAsGiven(y)) {
        AxisBounds(IdentityTimesTranslation(y.localPose.t), IdentityTimesColumn(y.localPose.R, 2), y.height / 2.0,
                   y.radius, lo, hi);
        return;
    }
    CylinderBoundsAt(y, y.GetGlobalPose(), lo, hi);
}

}  // namespace primitives_3d_detail
}  // namespace

namespace p3d = primitives_3d_detail;

// ---- shared

SphericalCoordinates3D CartesianToSpherical(const Vec3& v) {
    if (v.x == 0.0 && v.y == 0.0 && v.z == 0.0) return {0.0, 0.0, 0.0};
    // Far out of the range whose squares stay normal the direction is
    // scaled to its largest part first: the angles are the same, and the
    // squares neither overflow nor vanish.
    const double m = std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z)));
    if ((m > 1e150 || m < 1e-150) && std::isfinite(m)) {
        const Vec3 u{v.x / m, v.y / m, v.z / m};
        return {m * std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z), std::atan2(u.z, std::sqrt(u.x * u.x + u.y * u.y)),
                std::atan2(u.y, u.x)};
    }
    const double rho = std::sqrt(v.x * v.x + v.y * v.y);
    return {std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), std::atan2(v.z, rho), std::atan2(v.y, v.x)};
}

namespace {

// RotationAlongDirection by the direction's angles: on the z axis (or of no
// direction) and off the finite range. Out of line, the common path stays
// lean.
[[gnu::noinline]] RotationMatrix RotationByAngles(const Vec3& v) {
    // On the z axis (or zero) the angles are atan2 of signed zeros and of z
    // over +0 (or none): they, and so the turn, depend on the signs alone.
    if (v.x == 0.0 && v.y == 0.0 && !std::isnan(v.z)) {
        static const std::array<RotationMatrix, 9> kOnAxis = [] {
            std::array<RotationMatrix, 9> t;
            for (int i = 0; i < 9; ++i) {
                const Vec3 u{std::copysign(0.0, i & 1 ? -1.0 : 1.0), std::copysign(0.0, i & 2 ? -1.0 : 1.0),
                             i == 8 ? 0.0 : (i & 4 ? -1.0 : 1.0)};
                const SphericalCoordinates3D s = CartesianToSpherical(u);
                RotationFromAnglesZYX(Vec3{s.azimuth, -s.elevation, 0.0}, t[i]);
            }
            return t;
        }();
        if (v.z == 0.0) return kOnAxis[8];
        return kOnAxis[std::signbit(v.x) + 2 * std::signbit(v.y) + 4 * std::signbit(v.z)];
    }
    const SphericalCoordinates3D s = CartesianToSpherical(v);
    RotationMatrix r;
    RotationFromAnglesZYX(Vec3{s.azimuth, -s.elevation, 0.0}, r);
    return r;
}

}  // namespace

RotationMatrix RotationAlongDirection(const Vec3& direction) {
    RotationMatrix r;
    if (AlongByRatios(direction, r)) return r;
    return RotationByAngles(direction);
}

bool PointSetsMatch(const Vec3* a, uint32_t countA, const Vec3* b, uint32_t countB, double relTol, double absTol) {
    if (countA != countB) return false;
    auto covered = [&](const Vec3* from, const Vec3* in) {
        for (uint32_t i = 0; i < countA; ++i) {
            bool found = false;
            for (uint32_t j = 0; j < countA && !found; ++j) found = IsNearlyEqualVec3(from[i], in[j], relTol, absTol);
            if (!found) return false;
        }
        return true;
    };
    return covered(a, b) && covered(b, a);
}

Vec3 CPrimitive3D::GetBoundsMin() const {
    const Vec3 p = GetGlobalPosition();
    return {p.x - halfExtentX, p.y - halfExtentY, p.z - halfExtentZ};
}

Vec3 CPrimitive3D::GetBoundsMax() const {
    const Vec3 p = GetGlobalPosition();
    return {p.x + halfExtentX, p.y + halfExtentY, p.z + halfExtentZ};
}

void CPrimitive3D::GetBounds(Vec3& lo, Vec3& hi) const {
    const Vec3 p = GetGlobalPosition();
    lo = {p.x - halfExtentX, p.y - halfExtentY, p.z - halfExtentZ};
    hi = {p.x + halfExtentX, p.y + halfExtentY, p.z + halfExtentZ};
}

RtSharedPtr<CBox3D> CPrimitive3D::GetBoundingBox() const {
    const Vec3 lo = GetBoundsMin(), hi = GetBoundsMax();
    const Vec3 size = hi - lo;
    RtSharedPtr<CBox3D> box = MakeSharedBox3D(size.x, size.y, size.z);
    box->SetGlobalPosition(lo + 0.5 * size);
    return box;
}

RtSharedPtr<CSegment3D> MakeSharedResultSegment(const CSegment3D& segment) {
    if (std::isinf(segment.length)) return {};
    return MakeSharedInPlace<CSegment3D>(segment);
}

RtSharedPtr<CSegment3D> MakeSharedResultSegment(double length, const Frame3x4& pose) {
    if (std::isinf(length)) return {};
    return MakeSharedInPlace<CSegment3D>(length, pose);
}

RtSharedPtr<CSegment3D> MakeSharedResultSegment(const Vec3& start, const Vec3& end, const Frame3x4& frame) {
    return MakeSharedResultSegmentInline(start, end, frame);
}

CSegment3D MakeNoResultSegment3D() {
    // Built once: its far end takes the angle path of the pose every time.
    static const CSegment3D none(Vec3{0.0, 0.0, 0.0}, Vec3{DBL_MAX, 0.0, 0.0});
    return none;
}

// ---- point

CPoint3D::CPoint3D() : TPrimitive3D(p3d::gt::kPoint3D) { UpdateBounds(); }

CPoint3D::CPoint3D(const Vec3& position) : TPrimitive3D(p3d::gt::kPoint3D) {
    SetGlobalPosition(position);
    UpdateBounds();
}

bool CPoint3D::IsEqual(const CGeometry3D& other, double tolerance) const {
    if (!other.IsType(typeId)) return false;
    return p3d::NearVec(GetGlobalPosition(), AsPrimitive(other).GetGlobalPosition(), tolerance);
}

void CPoint3D::UpdateBounds() { halfExtentX = halfExtentY = halfExtentZ = boundingRadius = 0.0; }

// ---- line

CLine3D::CLine3D() : TPrimitive3D(p3d::gt::kLine3D) { UpdateBounds(); }

CLine3D::CLine3D(const Vec3& point, const Vec3& direction) : TPrimitive3D(p3d::gt::kLine3D) {
    SetGlobalPose(Frame3x4{RotationAlongDirection(direction), point});
    UpdateBounds();
}

bool CLine3D::IsEqual(const CGeometry3D& other, double tolerance) const {
    if (!other.IsType(typeId)) return false;
    const CPrimitive3D& o = AsPrimitive(other);
    const Frame3x4 mine = GetGlobalPose();
    // The other line's origin seen from this line lies on its x axis.
    Frame3x4 q = o.GetGlobalPose();
    PreMultiplyFrameInverse(q, mine);
    if (!(std::fabs(q.t.y) <= p3d::kTol && std::fabs(q.t.z) <= p3d::kTol)) return false;
    const Vec3 a = Column(mine.R, 0), b = Column(o.GetGlobalPose().R, 0);
    return p3d::NearVec(a, b, tolerance) || p3d::NearVec(a, p3d::Negated(b), tolerance);
}

void CLine3D::UpdateBounds() { halfExtentX = halfExtentY = halfExtentZ = boundingRadius = DBL_MAX; }

// ---- segment

CSegment3D::CSegment3D() : TPrimitive3D(p3d::gt::kSegment3D), length(0.0) { UpdateBounds(); }

CSegment3D::CSegment3D(const Vec3& start, const Vec3& end) : TPrimitive3D(p3d::gt::kSegment3D), length(0.0) {
    SetEndpoints(start, end);
}

CSegment3D::CSegment3D(double l, const Frame3x4& pose) : TPrimitive3D(p3d::gt::kSegment3D, pose), length(l) {
    UpdateBounds();
}

CSegment3D::CSegment3D(double l, PoseWrittenLater later) : TPrimitive3D(p3d::gt::kSegment3D, later), length(l) {
    UpdateBounds();
}

[[gnu::flatten]] RtInPlaceRefCountBlock<CSegment3D>* CSegment3D::NewUnposed(double length) {
    auto* block = detail::NewInPlaceBlock<CSegment3D>();
    ::new (static_cast<void*>(block->storage)) CSegment3D(length, PoseWrittenLater{});
    return block;
}

void CSegment3D::SetEndpoints(const Vec3& start, const Vec3& end) {
    const Vec3 d = end - start;
    // No hypot: an end at DBL_MAX must overflow to an infinite length.
    length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    SetGlobalPose(Frame3x4{RotationAlongDirection(d), 0.5 * start + 0.5 * end});
    UpdateBounds();
}

void CSegment3D::GetEndpoints(Vec3& start, Vec3& end) const {
    const Frame3x4 g = GetGlobalPose();
    start = p3d::Apply(g, {-length / 2.0, 0.0, 0.0});
    end = p3d::Apply(g, {length / 2.0, 0.0, 0.0});
}

Vec3 CSegment3D::GetStart() const { return p3d::Apply(GetGlobalPose(), {-length / 2.0, 0.0, 0.0}); }

Vec3 CSegment3D::GetEnd() const { return p3d::Apply(GetGlobalPose(), {length / 2.0, 0.0, 0.0}); }

void CSegment3D::SetStart(const Vec3& start) { SetEndpoints(start, GetEnd()); }

void CSegment3D::SetEnd(const Vec3& end) { SetEndpoints(GetStart(), end); }

CSegment3D& CSegment3D::Reverse() {
    Vec3 a, b;
    GetEndpoints(a, b);
    SetEndpoints(b, a);
    return *this;
}

RtSharedPtr<CLine3D> CSegment3D::GetLine() const {
    return MakeSharedLine3D(GetStart(), Column(GetGlobalPose().R, 0));
}

Vec3 CSegment3D::GetBoundsMin() const {
    Vec3 lo, hi;
    GetBounds(lo, hi);
    return lo;
}

Vec3 CSegment3D::GetBoundsMax() const {
    Vec3 lo, hi;
    GetBounds(lo, hi);
    return hi;
}

void CSegment3D::GetBounds(Vec3& lo, Vec3& hi) const {
    Vec3 a, b;
    GetEndpoints(a, b);
    lo = {BoundMin(a.x, b.x), BoundMin(a.y, b.y), BoundMin(a.z, b.z)};
    hi = {BoundMax(a.x, b.x), BoundMax(a.y, b.y), BoundMax(a.z, b.z)};
}

bool CSegment3D::IsEqual(const CGeometry3D& other, double tolerance) const {
    if (!other.IsType(typeId)) return false;
    Vec3 a[2], b[2];
    GetEndpoints(a[0], a[1]);
    static_cast<const CSegment3D&>(other).GetEndpoints(b[0], b[1]);
    return PointSetsMatch(a, 2, b, 2, tolerance, p3d::kTol);
}

void CSegment3D::UpdateBounds() {
    halfExtentX = length / 2.0;
    halfExtentY = halfExtentZ = 0.0;
    boundingRadius = length / 2.0;
}

RtSharedPtr<CPrimitive3D> CSegment3D::ClonePrimitive() const { return MakeSharedResultSegment(*this); }

// ---- circle

CCircle3D::CCircle3D(double r) : TPrimitive3D(p3d::gt::kCircle3D), radius(p3d::ClampSize(r)) { UpdateBounds(); }

Vec3 CCircle3D::GetBoundsMin() const {
    Vec3 lo, hi;
    p3d::RimBoundsOf(*this, radius, lo, hi);
    return lo;
}

Vec3 CCircle3D::GetBoundsMax() const {
    Vec3 lo, hi;
    p3d::RimBoundsOf(*this, radius, lo, hi);
    return hi;
}

void CCircle3D::GetBounds(Vec3& lo, Vec3& hi) const { p3d::RimBoundsOf(*this, radius, lo, hi); }

bool CCircle3D::IsEqual(const CGeometry3D& other, double tolerance) const {
    if (!other.IsType(typeId)) return false;
    const CCircle3D& o = static_cast<const CCircle3D&>(other);
    if (!p3d::Near(radius, o.radius, tolerance)) return false;
    const Frame3x4 a = GetGlobalPose(), b = o.GetGlobalPose();
    if (!p3d::NearVec(a.t, b.t, tolerance)) return false;
    const Vec3 na = Column(a.R, 2), nb = Column(b.R, 2);
    return p3d::NearVec(na, nb, tolerance) || p3d::NearVec(na, p3d::Negated(nb), tolerance);
}

void CCircle3D::UpdateBounds() {
    halfExtentX = halfExtentY = radius;
    halfExtentZ = 0.0;
    boundingRadius = radius;
}

bool CCircle3D::SetDimensions(const double* a, const double*, const double*) {
    if (!a || !(*a > 0.0)) return false;
    radius = *a / 2.0;
    UpdateBounds();
    return true;
}

// ---- plane

CPlane3D::CPlane3D() : TPrimitive3D(p3d::gt::kPlane3D) { UpdateBounds(); }

CPlane3D::CPlane3D(const Vec3& point, const Vec3& normal) : TPrimitive3D(p3d::gt::kPlane3D) {
    const SphericalCoordinates3D s = CartesianToSpherical(normal);
    Frame3x4 pose;
    RotationFromAnglesZYX(Vec3{s.azimuth, M_PI / 2.0 - s.elevation, 0.0}, pose.R);
    pose.t = point;
    SetGlobalPose(pose);
    UpdateBounds();
}

bool CPlane3D::IsEqual(const CGeometry3D& other, double tolerance) const {
    if (!other.IsType(typeId)) return false;
    const Frame3x4 a = GetGlobalPose(), b = AsPrimitive(other).GetGlobalPose();
    return p3d::NearVec(Column(a.R, 2), Column(b.R, 2), tolerance) && p3d::NearVec(a.t, b.t, tolerance);
}

void CPlane3D::UpdateBounds() { halfExtentX = halfExtentY = halfExtentZ = boundingRadius = DBL_MAX; }

// ---- triangle

CTriangle3D::CTriangle3D() : TPrimitive3D(p3d::gt::kTriangle3D), vertices{} { UpdateBounds(); }

CTriangle3D::CTriangle3D(const Vec3& q0, const Vec3& q1, const Vec3& q2)
    : TPrimitive3D(p3d::gt::kTriangle3D), vertices{} {
    SetVertices(q0, q1, q2);
}

void CTriangle3D::SetVertices(const Vec3& q0, const Vec3& q1, const Vec3& q2) {
    Frame3x4 pose = GetGlobalPose();
    const Vec3 n = Cross(q1 - q0, q2 - q0);
    const double nn = std::sqrt(Dot(n, n));
    const Vec3 e = q1 - q0, f = q2 - q0;
    const double ee = std::sqrt(Dot(e, e));
    // The pair tests read the vertices in the frame's xy-plane: build it on
    // the triangle unless the points are collinear. Nearly collinear ones
    // leave a normal of rounding noise, off square to e: a frame on it would
    // not be a rotation and would move the vertices.
    if (nn > 0.0 && ee > 0.0 && Dot(n, n) > 1e-24 * Dot(e, e) * Dot(f, f)) {
        const Vec3 x = (1.0 / ee) * e, z = (1.0 / nn) * n;
        const Vec3 y = Cross(z, x);
        pose.R = RotationMatrix{{x.x, x.y, x.z, y.x, y.y, y.z, z.x, z.y, z.z}};
    }
    pose.t = (1.0 / 3.0) * (q0 + q1 + q2);
    SetGlobalPose(pose);
    const Vec3 q[3] = {q0, q1, q2};
    for (int i = 0; i < 3; ++i) {
        const Vec3 d = q[i] - pose.t;
        vertices[i] = RotateTransposed(pose.R, d);
    }
    UpdateBounds();
}

void CTriangle3D::GetGlobalVertices(Vec3 out[3]) const {
    const Frame3x4 g = GetGlobalPose();
    for (int i = 0; i < 3; ++i) out[i] = p3d::Apply(g, vertices[i]);
}

SegmentTriple3D CTriangle3D::GetEdges() const {
    SegmentTriple3D edges;
    for (int i = 0; i < 3; ++i) edges.segments[i].SetEndpoints(vertices[i], vertices[(i + 1) % 3]);
    return edges;
}

Vec3 CTriangle3D::GetBoundsMin() const {
    Vec3 lo, hi;
    GetBounds(lo, hi);
    return lo;
}

Vec3 CTriangle3D::GetBoundsMax() const {
    Vec3 lo, hi;
    GetBounds(lo, hi);
    return hi;
}

void CTriangle3D::GetBounds(Vec3& lo, Vec3& hi) const {
    Vec3 q[3];
    GetGlobalVertices(q);
    const p3d::Bounds3 b = p3d::BoundsOf(q, 3);
    lo = b.lo;
    hi = b.hi;
}

bool CTriangle3D::IsEqual(const CGeometry3D& other, double tolerance) const {
    if (!other.IsType(typeId)) return false;
    Vec3 a[3], b[3];
    GetGlobalVertices(a);
    static_cast<const CTriangle3D&>(other).GetGlobalVertices(b);
    return PointSetsMatch(a, 3, b, 3, tolerance, p3d::kTol);
}

void CTriangle3D::UpdateBounds() {
    const p3d::Bounds3 b = p3d::BoundsOf(vertices, 3);
    halfExtentX = std::fmax(std::fabs(b.lo.x), std::fabs(b.hi.x));
    halfExtentY = std::fmax(std::fabs(b.lo.y), std::fabs(b.hi.y));
    halfExtentZ = std::fmax(std::fabs(b.lo.z), std::fabs(b.hi.z));
    double r2 = 0.0;
    for (const Vec3& v : vertices) r2 = std::fmax(r2, Dot(v, v));
    boundingRadius = std::sqrt(r2);
}

// ---- disc

CDisc3D::CDisc3D(double r) : TPrimitive3D(p3d::gt::kDisc3D), radius(p3d::ClampSize(r)) { UpdateBounds(); }

Vec3 CDisc3D::GetBoundsMin() const {
    Vec3 lo, hi;
    p3d::RimBoundsOf(*this, radius, lo, hi);
    return lo;
}

Vec3 CDisc3D::GetBoundsMax() const {
    Vec3 lo, hi;
    p3d::RimBoundsOf(*this, radius, lo, hi);
    return hi;
}

void CDisc3D::GetBounds(Vec3& lo, Vec3& hi) const { p3d::RimBoundsOf(*this, radius, lo, hi); }

bool CDisc3D::IsEqual(const CGeometry3D& other, double tolerance) const {
    if (!other.IsType(typeId)) return false;
    const CDisc3D& o = static_cast<const CDisc3D&>(other);
    if (!p3d::Near(radius, o.radius, tolerance)) return false;
    const Frame3x4 a = GetGlobalPose(), b = o.GetGlobalPose();
    // The centres are held to 1e-12 whatever the tolerance.
    if (!IsNearlyEqualVec3(a.t, b.t, p3d::kTol, p3d::kTol)) return false;
    const Vec3 na = Column(a.R, 2), nb = Column(b.R, 2);
    return p3d::NearVec(na, nb, tolerance) || p3d::NearVec(na, p3d::Negated(nb), tolerance);
}

void CDisc3D::UpdateBounds() {
    halfExtentX = halfExtentY = radius;
    halfExtentZ = 0.0;
    boundingRadius = radius;
}

bool CDisc3D::SetDimensions(const double* a, const double*, const double*) {
    if (!a || !(*a > 0.0)) return false;
    radius = *a / 2.0;
    UpdateBounds();
    return true;
}

// ---- rectangle

CRectangle3D::CRectangle3D(double w, double h)
    : TPrimitive3D(p3d::gt::kRectangle3D), width(p3d::ClampSize(w)), height(p3d::ClampSize(h)) {
    UpdateBounds();
}

void CRectangle3D::GetLocalCorners(Vec3 out[4]) const {
    const double hw = width / 2.0, hh = height / 2.0;
    out[0] = {-hw, -hh, 0.0};
    out[1] = {hw, -hh, 0.0};
    out[2] = {-hw, hh, 0.0};
    out[3] = {hw, hh, 0.0};
}

void CRectangle3D::GetCorners(Vec3 out[4]) const {
    GetLocalCorners(out);
    const Frame3x4 g = GetGlobalPose();
    for (int i = 0; i < 4; ++i) TransformPoint(g, out[i]);
}

void CRectangle3D::GetEdges(CSegment3D out[4]) const {
    Vec3 c[4];
    GetLocalCorners(c);
    out[0].SetEndpoints(c[0], c[1]);
    out[1].SetEndpoints(c[1], c[3]);
    out[2].SetEndpoints(c[3], c[2]);
    out[3].SetEndpoints(c[2], c[0]);
}

Vec3 CRectangle3D::GetBoundsMin() const {
    Vec3 lo, hi;
    GetBounds(lo, hi);
    return lo;
}

Vec3 CRectangle3D::GetBoundsMax() const {
    Vec3 lo, hi;
    GetBounds(lo, hi);
    return hi;
}

void CRectangle3D::GetBounds(Vec3& lo, Vec3& hi) const {
    // As the box's below: the flat terms are zeros, beside a sum not zero.
    if (p3d::RootAsGiven(*this) && p3d::CornerBounds<true>(localPose, width / 2.0, height / 2.0, 0.0, lo, hi)) return;
    p3d::RectangleBoundsPosed(*this, lo, hi);
}

bool CRectangle3D::IsEqual(const CGeometry3D& other, double tolerance) const {
    if (!other.IsType(typeId)) return false;
    Vec3 a[4], b[4];
    GetCorners(a);
    static_cast<const CRectangle3D&>(other).GetCorners(b);
    return PointSetsMatch(a, 4, b, 4, tolerance, p3d::kTol);
}

void CRectangle3D::UpdateBounds() {
    halfExtentX = width / 2.0;
    halfExtentY = height / 2.0;
    halfExtentZ = 0.0;
    boundingRadius = std::sqrt(halfExtentX * halfExtentX + halfExtentY * halfExtentY);
}

bool CRectangle3D::SetDimensions(const double* a, const double* b, const double*) {
    if (!a || !b || !(*a >= 0.0) || !(*b >= 0.0)) return false;
    width = *a;
    height = *b;
    UpdateBounds();
    return true;
}

// ---- box

CBox3D::CBox3D(double sx, double sy, double sz)
    : TPrimitive3D(p3d::gt::kBox3D), sizeX(p3d::ClampSize(sx)), sizeY(p3d::ClampSize(sy)),
      sizeZ(p3d::ClampSize(sz)) {
    UpdateBounds();
}

void CBox3D::GetCorners(Vec3 out[8]) const {
    GetLocalCorners(out);
    const Frame3x4 g = GetGlobalPose();
    for (int i = 0; i < 8; ++i) TransformPoint(g, out[i]);
}

Frame3x4 CBox3D::FacePose(int i) const {
    if (i < 0 || i > 5) return kIdentityFrame;
    // The rotation depends on the axis alone.
    const int a = i / 2;
    const double s = (i % 2 == 0) ? -1.0 : 1.0;
    return Frame3x4{kBoxFaceTurns[a], {a == 0 ? s * sizeX / 2.0 : 0.0, a == 1 ? s * sizeY / 2.0 : 0.0,
                               a == 2 ? s * sizeZ / 2.0 : 0.0}};
}

CRectangle3D CBox3D::MakeFace(int i) const {
    if (i < 0 || i > 5) return CRectangle3D(0.0, 0.0);
    const int a = i / 2;
    CRectangle3D face(a == 0 ? sizeZ : sizeX, a == 1 ? sizeZ : sizeY);
    face.SetLocalPose(FacePose(i));
    return face;
}

void CBox3D::GetFaces(CRectangle3D out[6]) const {
    for (int i = 0; i < 6; ++i) out[i] = MakeFace(i);
}

Vec3 CBox3D::GetBoundsMin() const {
    Vec3 lo, hi;
    GetBounds(lo, hi);
    return lo;
}

Vec3 CBox3D::GetBoundsMax() const {
    Vec3 lo, hi;
    GetBounds(lo, hi);
    return hi;
}

void CBox3D::GetBounds(Vec3& lo, Vec3& hi) const {
    // A root's local pose differs from its global one only in the signs of
    // zeros, which the corners drop: their terms are magnitudes, their sum is
    // not zero beside the offset, and the offset is finite where they succeed.
    if (p3d::RootAsGiven(*this) && p3d::CornerBounds<false>(localPose, sizeX / 2.0, sizeY / 2.0, sizeZ / 2.0, lo, hi))
        return;
    p3d::BoxBoundsPosed(*this, lo, hi);
}

bool CBox3D::IsEqual(const CGeometry3D& other, double tolerance) const {
    if (!other.IsType(typeId)) return false;
    Vec3 a[8], b[8];
    GetCorners(a);
    static_cast<const CBox3D&>(other).GetCorners(b);
    return PointSetsMatch(a, 8, b, 8, tolerance, p3d::kTol);
}

void CBox3D::UpdateBounds() {
    halfExtentX = sizeX / 2.0;
    halfExtentY = sizeY / 2.0;
    halfExtentZ = sizeZ / 2.0;
    boundingRadius =
        std::sqrt(halfExtentX * halfExtentX + halfExtentY * halfExtentY + halfExtentZ * halfExtentZ);
}

bool CBox3D::SetDimensions(const double* a, const double* b, const double* c) {
    if (!a || !b || !c || !(*a > 0.0) || !(*b > 0.0) || !(*c > 0.0)) return false;
    sizeX = *a;
    sizeY = *b;
    sizeZ = *c;
    UpdateBounds();
    return true;
}

double CBox3D::Volume() const { return sizeX * sizeY * sizeZ; }

// ---- cylinder

CCylinder3D::CCylinder3D(double r, double h)
    : TPrimitive3D(p3d::gt::kCylinder3D), radius(p3d::ClampSize(r)), height(p3d::ClampSize(h)) {
    UpdateBounds();
}

Vec3 CCylinder3D::GetBoundsMin() const {
    Vec3 lo, hi;
    GetBounds(lo, hi);
    return lo;
}

Vec3 CCylinder3D::GetBoundsMax() const {
    Vec3 lo, hi;
    GetBounds(lo, hi);
    return hi;
}

void CCylinder3D::GetBounds(Vec3& lo, Vec3& hi) const {
    // The identity product's axis differs from a root's local one only in the
    // signs of zeros; beside its translation, never -0, they add nothing.
    if (p3d::RootAsGiven(*this) && p3d::AxisBoundsLanes<true>(p3d::RootTranslation(localPose.t),
                                                              p3d::Load3(localPose.R.m + 6), height / 2.0, radius, lo, hi))
        return;
    p3d::CylinderBoundsRest(*this, lo, hi);
}

bool CCylinder3D::IsEqual(const CGeometry3D& other, double tolerance) const {
    if (!other.IsType(typeId)) return false;
    const CCylinder3D& o = static_cast<const CCylinder3D&>(other);
    if (!p3d::Near(height, o.height, tolerance) || !p3d::Near(radius, o.radius, tolerance)) return false;
    const Frame3x4 a = GetGlobalPose(), b = o.GetGlobalPose();
    for (int j = 0; j < 3; ++j) {
        if (!p3d::NearVec(Column(a.R, j), Column(b.R, j), tolerance)) return false;
    }
    return p3d::NearVec(a.t, b.t, tolerance);
}

void CCylinder3D::UpdateBounds() {
    halfExtentX = halfExtentY = radius;
    halfExtentZ = height / 2.0;
    boundingRadius = std::sqrt(halfExtentZ * halfExtentZ + radius * radius);
}

bool CCylinder3D::SetDimensions(const double* a, const double*, const double* c) {
    if (!a || !c || !(*a > 0.0) || !(*c > 0.0)) return false;
    radius = *a / 2.0;
    height = *c;
    UpdateBounds();
    return true;
}

double CCylinder3D::Volume() const { return radius * radius * M_PI * height; }

// ---- sphere

CSphere3D::CSphere3D(double r) : TPrimitive3D(p3d::gt::kSphere3D), radius(p3d::ClampSize(r)) { UpdateBounds(); }

void CSphere3D::GetBounds(Vec3& lo, Vec3& hi) const {
    // CPrimitive3D's bounds about the global position, in lanes.
    if (!parentLink.Expired()) return p3d::SphereBoundsPosed(*this, lo, hi);
    p3d::BoundsAbout(*this, p3d::RootTranslation(localPose.t), lo, hi);
}

bool CSphere3D::IsEqual(const CGeometry3D& other, double tolerance) const {
    if (!other.IsType(typeId)) return false;
    const CSphere3D& o = static_cast<const CSphere3D&>(other);
    return p3d::Near(radius, o.radius, tolerance) &&
           p3d::NearVec(GetGlobalPosition(), o.GetGlobalPosition(), tolerance);
}

void CSphere3D::UpdateBounds() { halfExtentX = halfExtentY = halfExtentZ = boundingRadius = radius; }

bool CSphere3D::SetDimensions(const double* a, const double*, const double*) {
    if (!a || !(*a > 0.0)) return false;
    radius = *a / 2.0;
    UpdateBounds();
    return true;
}

double CSphere3D::Volume() const { return radius * radius * radius * 4.1887902047863905; }

// ---- point list

CPointList3D::CPointList3D() : CGeometry3D(p3d::gt::kPointList3D), valid(true) {}

Vec3 CPointList3D::GetBoundsMin() const {
    Vec3 lo, hi;
    GetBounds(lo, hi);
    return lo;
}

Vec3 CPointList3D::GetBoundsMax() const {
    Vec3 lo, hi;
    GetBounds(lo, hi);
    return hi;
}

void CPointList3D::GetBounds(Vec3& lo, Vec3& hi) const {
    p3d::Bounds3 b;
    for (const Vec3& v : vertices) b.Add(v);
    lo = b.lo;
    hi = b.hi;
}

RtSharedPtr<CGeometry3D> CPointList3D::Clone() const { return MakeSharedInPlace<CPointList3D>(*this); }

// ---- creators

RtSharedPtr<CSphere3D> MakeSharedSphere3D(double radius) { return MakeSharedInPlace<CSphere3D>(radius); }

RtSharedPtr<CCylinder3D> MakeSharedCylinder3D(double radius, double height) {
    return MakeSharedInPlace<CCylinder3D>(radius, height);
}

RtSharedPtr<CBox3D> MakeSharedBox3D(double sx, double sy, double sz) {
    return MakeSharedInPlace<CBox3D>(sx, sy, sz);
}

RtSharedPtr<CSegment3D> MakeSharedSegment3D(double x1, double y1, double z1, double x2, double y2, double z2) {
    return MakeSharedInPlace<CSegment3D>(x1, y1, z1, x2, y2, z2);
}

RtSharedPtr<CCircle3D> MakeSharedCircle3D(double radius) { return MakeSharedInPlace<CCircle3D>(radius); }

RtSharedPtr<CDisc3D> MakeSharedDisc3D(double radius) { return MakeSharedInPlace<CDisc3D>(radius); }

RtSharedPtr<CRectangle3D> MakeSharedRectangle3D(double width, double height) {
    return MakeSharedInPlace<CRectangle3D>(width, height);
}

RtSharedPtr<CLine3D> MakeSharedLine3D(const Vec3& point, const Vec3& direction) {
    return MakeSharedInPlace<CLine3D>(point, direction);
}

RtSharedPtr<CPoint3D> AdoptSharedPoint3D(CPoint3D* point) {
    RtSeparateRefCountBlock* block = RtRefCountAllocate(point, &detail::SeparateBlockOps<CPoint3D>::kTable);
    if (!block) {
        MemDelete(point);
        RaiseAllocationFailed();
    }
    RtSharedPtr<CPoint3D> shared;
    shared.Reset(point, block);
    return shared;
}

// ---- children's bounds in a run

const SharedParentBounds3D::Entry* SharedParentBounds3D::Find(const RtWeakPtr<CPoseNode>& link) {
    for (int i = 0; i < filled_; ++i)
        if (entries_[i].parent.Block() == link.Block()) return &entries_[i];
    return Enter(link);
}

const SharedParentBounds3D::Entry* SharedParentBounds3D::Enter(const RtWeakPtr<CPoseNode>& link) {
    RtSharedPtr<CPoseNode> parent = link.Lock();
    if (!parent) return nullptr;
    // The first kParents parents fill the entries in turn, later ones
    // replace them in the same turn.
    if (filled_ < kParents) ::new (&entries_[filled_++]) Entry();
    Entry& e = entries_[next_];
    next_ = (next_ + 1) % kParents;
    e.pose = static_cast<const IPoseNode*>(parent.Get())->GetNodeGlobalPose();
    e.parent = std::move(parent);
    return &e;
}

void SharedParentBounds3D::OfChild(const CPrimitive3D& p, Vec3& lo, Vec3& hi, RootBoundsInputs3D* kept) {
    namespace gt = p3d::gt;
    const CGeometry3D& child = p;
    const uint32_t type = child.typeId;
    // Kinds without a shortcut as they are.
    if (type != gt::kBox3D && type != gt::kCylinder3D && type != gt::kSphere3D && type != gt::kRectangle3D &&
        type != gt::kDisc3D && type != gt::kCircle3D) {
        child.GetBounds(lo, hi);
        return;
    }
    const Entry* e = Find(p.parentLink);
    if (!e) {    // gone: a root now
        child.GetBounds(lo, hi);
        if (kept) kept->Keep(child);
        return;
    }
    const Frame3x4& parentPose = e->pose;
    // The child's own product (GetNodeGlobalPose), its parent's pose shared.
    if (type == gt::kSphere3D) {
        p3d::BoundsAbout(child, p3d::Load3(parentPose.t + Rotate(parentPose.R, p.localPose.t)), lo, hi);
        return;
    }
    Frame3x4 g;
    ComposeFrames(parentPose, p.localPose, g);
    switch (type) {
        case gt::kBox3D: return p3d::BoxBoundsAt(static_cast<const CBox3D&>(child), g, lo, hi);
        case gt::kCylinder3D: return p3d::CylinderBoundsAt(static_cast<const CCylinder3D&>(child), g, lo, hi);
        case gt::kRectangle3D: return p3d::RectangleBoundsAt(static_cast<const CRectangle3D&>(child), g, lo, hi);
        case gt::kDisc3D:
            return p3d::RimBoundsAt(p3d::Load3(g.t), p3d::Load3(g.R.m + 6), static_cast<const CDisc3D&>(child).radius,
                                    lo, hi);
        default:
            return p3d::RimBoundsAt(p3d::Load3(g.t), p3d::Load3(g.R.m + 6), static_cast<const CCircle3D&>(child).radius,
                                    lo, hi);
    }
}

// ---- a root's bounds inputs

void RootBoundsInputs3D::Keep(const CGeometry3D& e) {
    namespace gt = p3d::gt;
    sizeAt[0] = nullptr;
    const double *a, *b, *c;
    // The fields each kind's GetBounds reads beside the pose.
    switch (e.typeId) {
        case gt::kSphere3D: a = &e.halfExtentX, b = &e.halfExtentY, c = &e.halfExtentZ; break;
        case gt::kBox3D: {
            const CBox3D& x = static_cast<const CBox3D&>(e);
            a = &x.sizeX, b = &x.sizeY, c = &x.sizeZ;
            break;
        }
        case gt::kCylinder3D: {
            const CCylinder3D& y = static_cast<const CCylinder3D&>(e);
            a = &y.radius, b = &y.height, c = &y.height;
            break;
        }
        default: return;
    }
    const CPrimitive3D& p = AsPrimitive(e);
    if (p.parentLink.Expired()) KeepRoot(p, a, b, c);
}
