// Both bound corners in one pass (GetBounds) against the corners worked out
// point by point from the entity's own global pose, bit for bit: every kind,
// posed, under a posed frame chain and degenerate. The box trees' leaves, and
// so which of equal children wins, hang on these bits.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "geometry/3d/shapes_3d_support.h"
#include "geometry/bodies/composite_body_3d.h"
#include "geometry/pose_predicates.h"

namespace {
namespace bounds_pair_3d_test_detail {

using namespace geo3dtest;

// Both corners start inverted, so the first finite point added replaces lo and hi alike. With
// nothing added they stay inverted, lo at DBL_MAX and hi at -DBL_MAX, and that is the value an
// empty point list is held to.
struct Corners {
    Vec3 lo{DBL_MAX, DBL_MAX, DBL_MAX}, hi{-DBL_MAX, -DBL_MAX, -DBL_MAX};
    // Each axis folds by itself, and fmin and fmax pass over a NaN operand: x values 1, NaN and -2
    // give lo.x = -2 and hi.x = 1, while the y and z of the point with the NaN still count.
    void Add(const Vec3& p) {
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
};

// Plain sums without a fold, so a NaN in the centre reaches both corners, where Corners::Add would
// have dropped it.
Corners Around(const Vec3& p, const CGeometry3D& e) {
    return {{p.x - e.halfExtentX, p.y - e.halfExtentY, p.z - e.halfExtentZ},
            {p.x + e.halfExtentX, p.y + e.halfExtentY, p.z + e.halfExtentZ}};
}

// The product r * f is rounded before it is added to or taken from the centre; the comparison is
// bit for bit, so this order of operations is part of the expected value.
Corners Rim(const Frame3x4& g, double r) {
    const Vec3 f = CircleExtentFactors(g);
    return {g.t - r * f, g.t + r * f};
}

// The bounds from the shape's own points: its corners, vertices or ends
// mapped by its global pose, a round shape's rim by its extent factors.
Corners Reference(const CGeometry3D& e) {
    Corners c;
    switch (e.GetTypeId()) {
        // The two ends are compared with each other, not folded from the DBL_MAX start. That shows
        // with odd poses: two ends at z = -inf give hi.z = -inf here, but Add would leave
        // -DBL_MAX, and two NaN ends give NaN instead of the inverted start.
        case geometry_type::kSegment3D: {
            Vec3 a, b;
            static_cast<const CSegment3D&>(e).GetEndpoints(a, b);
            c.lo = {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)};
            c.hi = {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)};
            return c;
        }
        case geometry_type::kCircle3D:
            return Rim(AsPrimitive(e).GetGlobalPose(), static_cast<const CCircle3D&>(e).radius);
        case geometry_type::kDisc3D:
            return Rim(AsPrimitive(e).GetGlobalPose(), static_cast<const CDisc3D&>(e).radius);
        // Folded from the inverted start, as are the rectangle and the box: if all the vertices
        // have a NaN y, lo.y stays DBL_MAX and hi.y stays -DBL_MAX.
        case geometry_type::kTriangle3D: {
            Vec3 q[3];
            static_cast<const CTriangle3D&>(e).GetGlobalVertices(q);
            for (const Vec3& p : q) c.Add(p);
            return c;
        }
        case geometry_type::kRectangle3D: {
            Vec3 q[4];
            static_cast<const CRectangle3D&>(e).GetCorners(q);
            for (const Vec3& p : q) c.Add(p);
            return c;
        }
        case geometry_type::kBox3D: {
            Vec3 q[8];
            static_cast<const CBox3D&>(e).GetCorners(q);
            for (const Vec3& p : q) c.Add(p);
            return c;
        }
        // The cap centres lie half the height either way along the pose's third column. Their
        // extremes are taken first and the rim's reach is applied afterwards, one rounding each;
        // folding the finished rims instead could change the last bit.
        case geometry_type::kCylinder3D: {
            const CCylinder3D& y = static_cast<const CCylinder3D&>(e);
            const Frame3x4 g = y.GetGlobalPose();
            const Vec3 n = Column(g.R, 2), f = CircleExtentFactors(g);
            const Vec3 c1 = g.t + (y.height / 2.0) * n, c2 = g.t - (y.height / 2.0) * n;
            c.lo = {std::fmin(c1.x, c2.x) - y.radius * f.x, std::fmin(c1.y, c2.y) - y.radius * f.y,
                    std::fmin(c1.z, c2.z) - y.radius * f.z};
            c.hi = {std::fmax(c1.x, c2.x) + y.radius * f.x, std::fmax(c1.y, c2.y) + y.radius * f.y,
                    std::fmax(c1.z, c2.z) + y.radius * f.z};
            return c;
        }
        // The vertices are taken as stored, with no pose applied.
        case geometry_type::kPointList3D:
            for (const Vec3& p : static_cast<const CPointList3D&>(e).vertices) c.Add(p);
            return c;
        case geometry_type::kCompositeBody3D: {
            const CCompositeBody3D& k = static_cast<const CCompositeBody3D&>(e);
            // An empty composite is expected to give quiet NaNs in all six coordinates, unlike an
            // empty point list, which keeps the inverted start.
            if (k.ChildCount() == 0) {
                const double q = std::numeric_limits<double>::quiet_NaN();
                return {{q, q, q}, {q, q, q}};
            }
            for (auto p = k.Children().First(); p.node; p = k.Children().Next(p)) {
                // Recursion covers composites within composites. An empty one among the children
                // returns NaNs, which fmin and fmax drop, so it leaves its parent's corners as
                // they were.
                const Corners d = Reference(*p.node->value);
                c.lo = {std::fmin(c.lo.x, d.lo.x), std::fmin(c.lo.y, d.lo.y), std::fmin(c.lo.z, d.lo.z)};
                c.hi = {std::fmax(c.hi.x, d.hi.x), std::fmax(c.hi.y, d.hi.y), std::fmax(c.hi.z, d.hi.z)};
            }
            return c;
        }
        default:    // point, sphere, line, plane: the origin and the half extents
            return Around(AsPrimitive(e).GetGlobalPose().t, e);
    }
}

// Comparing bytes is stricter than == for zeros, since -0.0 and 0.0 differ, and lets a NaN match a
// NaN, provided sign and payload agree too.
bool SameBits(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof(Vec3)) == 0; }

// Hexadecimal floats show the exact value, so corners that differ in the last bit also print
// differently.
std::string Show(const Vec3& v) {
    char s[128];
    std::snprintf(s, sizeof s, "(%a, %a, %a)", v.x, v.y, v.z);
    return s;
}

// One reference serves the pair and both single getters, so the three ways of asking must agree
// with each other as well. EXPECT rather than ASSERT lets a failing entity report all of its
// mismatches.
void ExpectBoundsOf(const CGeometry3D& e, const std::string& what) {
    const Corners r = Reference(e);
    Vec3 lo, hi;
    e.GetBounds(lo, hi);
    EXPECT_TRUE(SameBits(lo, r.lo)) << what << " low " << Show(lo) << " against " << Show(r.lo);
    EXPECT_TRUE(SameBits(hi, r.hi)) << what << " high " << Show(hi) << " against " << Show(r.hi);
    EXPECT_TRUE(SameBits(e.GetBoundsMin(), r.lo)) << what << " GetBoundsMin " << Show(e.GetBoundsMin());
    EXPECT_TRUE(SameBits(e.GetBoundsMax(), r.hi)) << what << " GetBoundsMax " << Show(e.GetBoundsMax());
}

template <class T>
RtSharedPtr<CGeometry3D> AsGeometry(const RtSharedPtr<T>& p) {
    // Pairs the owner p with a pointer to its CGeometry3D base, the form AddEntity takes.
    return RtSharedPtr<CGeometry3D>(p, static_cast<CGeometry3D*>(p.Get()));
}

// Every bounded and unbounded posed kind, with random or degenerate sizes.
std::vector<RtSharedPtr<CPrimitive3D>> EveryKind(std::mt19937_64& rng, bool degenerate) {
    std::uniform_real_distribution<double> u(0.05, 2.0);
    // With degenerate set, about half the sizes become exactly zero; the others are at least 0.05,
    // so none is merely close to zero.
    auto s = [&] { return degenerate && rng() % 2 ? 0.0 : u(rng); };
    std::vector<RtSharedPtr<CPrimitive3D>> v;
    v.push_back(MakeSharedInPlace<CPoint3D>());
    v.push_back(MakeSharedSphere3D(s()));
    v.push_back(MakeSharedBox3D(s(), s(), s()));
    v.push_back(MakeSharedCylinder3D(s(), s()));
    v.push_back(MakeSharedDisc3D(s()));
    v.push_back(MakeSharedCircle3D(s()));
    v.push_back(MakeSharedRectangle3D(s(), s()));
    // A degenerate segment has z = 0, and x and y are each zero half the time, so about one in
    // four shrinks to a point.
    v.push_back(MakeSharedSegment3D(0, 0, 0, s(), s(), degenerate ? 0.0 : s()));
    // A zero in the second vertex's x or the third's y puts all three vertices on one line.
    v.push_back(MakeSharedInPlace<CTriangle3D>(Vec3{0, 0, 0}, Vec3{s(), 0, 0}, Vec3{s(), s(), 0}));
    v.push_back(MakeSharedInPlace<CPlane3D>());
    v.push_back(MakeSharedInPlace<CLine3D>());
    return v;
}

// Poses whose bits test the shortcuts: exact zeros of both signs, quarter
// turns, a NaN or an infinity, huge offsets and sizes' products that
// overflow.
std::vector<Frame3x4> SpecialPoses() {
    const double q = std::numeric_limits<double>::quiet_NaN(), inf = INFINITY;
    std::vector<Frame3x4> f;
    f.push_back(kIdentityFrame);
    Frame3x4 z = kIdentityFrame;
    // The test m == 0.0 holds for zeros of either sign, and the ones on the diagonal are kept.
    for (double& m : z.R.m) m = m == 0.0 ? -0.0 : m;
    z.t = {-0.0, -0.0, 0.0};
    f.push_back(z);
    // Entries run column by column, so local x turns to global y and local y to global -x: the
    // point (1, 2, 0) lands on (-2, 3.5, -3).
    Frame3x4 turn{RotationMatrix{{0, 1, 0, -1, 0, 0, 0, 0, 1}}, {-0.0, 2.5, -3.0}};
    f.push_back(turn);
    Frame3x4 nan = kIdentityFrame;
    nan.R.m[4] = q;
    f.push_back(nan);
    Frame3x4 tnan = kIdentityFrame;
    tnan.t.y = q;
    f.push_back(tnan);
    Frame3x4 tinf = kIdentityFrame;
    tinf.t.z = -inf;
    f.push_back(tinf);
    Frame3x4 rinf = kIdentityFrame;
    // Entry 3 carries local y into global x. A point with y = 0 then meets 0 * inf, which is NaN,
    // while other points go to an infinity.
    rinf.R.m[3] = inf;
    f.push_back(rinf);
    // At 1e300 an ordinary size is lost in rounding, so low and high can coincide in x and y; in z
    // the offset of 1e-300 survives only beside a zero extent.
    Frame3x4 far{RotationMatrix{{0.6, 0.8, 0, -0.8, 0.6, 0, 0, 0, 1}}, {1e300, -1e300, 1e-300}};
    f.push_back(far);
    return f;
}

}  // namespace bounds_pair_3d_test_detail
}  // namespace

TEST(BoundsPair3D, EveryKindPosedAndUnderAPosedChain) {
    namespace d = bounds_pair_3d_test_detail;
    using namespace geo3dtest;
    std::mt19937_64 rng(8103);
    for (int round = 0; round < 300; ++round) {
        for (bool degenerate : {false, true}) {
            for (const RtSharedPtr<CPrimitive3D>& e : d::EveryKind(rng, degenerate)) {
                const std::string what = "code " + std::to_string(e->GetTypeId()) + " round " + std::to_string(round);
                e->SetLocalPose(RandomFrame(rng, 5.0));
                // Asked once as a root before it is linked, so the second check also shows that
                // the bounds follow the new parents.
                d::ExpectBoundsOf(*e, what + " posed");
                // Two posed frames above it: the global pose is a product.
                const RtSharedPtr<CBox3D> top = MakeSharedBox3D(1, 1, 1), mid = MakeSharedBox3D(1, 1, 1);
                top->SetLocalPose(RandomFrame(rng, 3.0));
                mid->SetLocalPose(RandomFrame(rng, 3.0));
                // top and mid stay owned by this scope until the check below is done; a child
                // whose parent has died counts as a root.
                Link3D(top, mid);
                Link3D(mid, e);
                d::ExpectBoundsOf(*e, what + " under a chain");
            }
        }
    }
}

TEST(BoundsPair3D, ZerosNaNsInfinitiesAndOverflow) {
    namespace d = bounds_pair_3d_test_detail;
    std::mt19937_64 rng(8104);
    // Finite in itself, as DBL_MAX is about 1.8e308, but the product of two such sizes overflows
    // to infinity.
    const double huge = 1e308;
    for (const Frame3x4& pose : d::SpecialPoses()) {
        for (bool degenerate : {false, true}) {
            std::vector<RtSharedPtr<CPrimitive3D>> kinds = d::EveryKind(rng, degenerate);
            kinds.push_back(MakeSharedBox3D(huge, huge, 1.0));
            kinds.push_back(MakeSharedRectangle3D(huge, huge));
            kinds.push_back(MakeSharedBox3D(0.0, 0.0, 0.0));
            kinds.push_back(MakeSharedRectangle3D(0.0, 1.0));
            for (const RtSharedPtr<CPrimitive3D>& e : kinds) {
                e->SetLocalPose(pose);
                d::ExpectBoundsOf(*e, "code " + std::to_string(e->GetTypeId()) + " special pose");
            }
        }
    }
}

TEST(BoundsPair3D, PointListsAndComposites) {
    namespace d = bounds_pair_3d_test_detail;
    using namespace geo3dtest;
    std::mt19937_64 rng(8105);
    CPointList3D empty;
    d::ExpectBoundsOf(empty, "empty point list");
    CPointList3D points;
    std::uniform_real_distribution<double> u(-4.0, 4.0);
    for (int i = 0; i < 9; ++i) points.AddVertex({u(rng), i == 3 ? -0.0 : u(rng), u(rng)});
    d::ExpectBoundsOf(points, "point list");

    const RtSharedPtr<CCompositeBody3D> none = CreateSharedCompositeBody3D();
    d::ExpectBoundsOf(*none, "empty composite");
    const RtSharedPtr<CCompositeBody3D> outer = CreateSharedCompositeBody3D(), inner = CreateSharedCompositeBody3D();
    for (const RtSharedPtr<CPrimitive3D>& e : d::EveryKind(rng, false)) {
        e->SetLocalPose(RandomFrame(rng, 4.0));
        // A bounding radius of DBL_MAX marks an unbounded shape, which is kept out of both
        // composites.
        if (e->GetBoundingRadius() == DBL_MAX) continue;
        (rng() % 2 ? outer : inner)->AddEntity(d::AsGeometry(e));
    }
    // Added once the loop has filled inner, so outer's expected corners fold its own children
    // together with inner's already folded ones.
    outer->AddEntity(d::AsGeometry(inner));
    d::ExpectBoundsOf(*inner, "composite");
    d::ExpectBoundsOf(*outer, "composite with a composite child");
}
