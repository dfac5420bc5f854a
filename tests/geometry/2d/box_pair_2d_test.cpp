// Both box corners in one pass (GetBox) against the corners worked out point
// by point from the entity's own global pose, bit for bit: every kind, posed,
// under a posed parent and degenerate. The planar box trees' leaves hang on
// these bits.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "geometry/2d/composite_body_2d.h"
#include "geometry/2d/shapes_2d_support.h"

namespace {
namespace box_pair_2d_test_detail {

using namespace geo2dtest;

struct Corners {
    // The box starts inside out, so the first point added sets both corners. fmin and fmax pass
    // over a NaN when the other operand is a number: a NaN coordinate leaves the running value as
    // it is, and if every point is NaN on an axis, DBL_MAX and -DBL_MAX remain.
    Vec2 lo{DBL_MAX, DBL_MAX}, hi{-DBL_MAX, -DBL_MAX};
    void Add(const Vec2& p) {
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y)};
    }
};

Corners Reference(const CEntity2D& e) {
    Corners c;
    if (e.IsType(geometry_type::kSegment2D)) {
        const CSegment2D& s = static_cast<const CSegment2D&>(e);
        const Vec2 a = s.GetStart(), b = s.GetEnd();
        // Taken straight from the two ends instead of through Add: if both ends are NaN on an axis
        // the result is NaN here, whereas Add would leave the starting DBL_MAX.
        return {{std::fmin(a.x, b.x), std::fmin(a.y, b.y)}, {std::fmax(a.x, b.x), std::fmax(a.y, b.y)}};
    }
    if (e.IsType(geometry_type::kRectangle2D)) {
        Vec2 q[4];
        static_cast<const CRectangle2D&>(e).GetCorners(q);
        for (const Vec2& p : q) c.Add(p);
        return c;
    }
    if (e.IsType(geometry_type::kTriangle2D)) {
        Vec2 q[3];
        static_cast<const CTriangle2D&>(e).GetGlobalVertices(q);
        for (const Vec2& p : q) c.Add(p);
        return c;
    }
    if (e.IsType(geometry_type::kCompositeBody2D)) {
        const double q = std::numeric_limits<double>::quiet_NaN();
        return {{q, q}, {q, q}};    // the empty composite: the filled ones are held to their own calls
    }
    const Pose2D g = static_cast<const CGeometry2D&>(e).GetGlobalPose();
    // The remaining kinds have a box centred on the global position, reaching the half extents to
    // each side, so rotation does not enter.
    return {{g.x - e.halfExtentX, g.y - e.halfExtentY}, {g.x + e.halfExtentX, g.y + e.halfExtentY}};
}

// Stricter than ==: 0.0 and -0.0 differ, while two NaNs with the same bits match. The special
// poses below depend on both.
bool SameBits(const Vec2& a, const Vec2& b) { return std::memcmp(&a, &b, sizeof(Vec2)) == 0; }

std::string Show(const Vec2& v) {
    char s[96];
    // Hexadecimal floats show the value exactly, so a difference in the last bit is visible in the
    // failure text.
    std::snprintf(s, sizeof s, "(%a, %a)", v.x, v.y);
    return s;
}

void ExpectBoxOf(const CEntity2D& e, const Corners& r, const std::string& what) {
    Vec2 lo, hi;
    e.GetBox(lo, hi);
    EXPECT_TRUE(SameBits(lo, r.lo)) << what << " low " << Show(lo) << " against " << Show(r.lo);
    EXPECT_TRUE(SameBits(hi, r.hi)) << what << " high " << Show(hi) << " against " << Show(r.hi);
    // The single-corner getters are held to the same reference, so they cannot drift from GetBox
    // by even one bit.
    EXPECT_TRUE(SameBits(e.GetBoxMin(), r.lo)) << what << " GetBoxMin " << Show(e.GetBoxMin());
    EXPECT_TRUE(SameBits(e.GetBoxMax(), r.hi)) << what << " GetBoxMax " << Show(e.GetBoxMax());
}

}  // namespace box_pair_2d_test_detail
}  // namespace

TEST(BoxPair2D, EveryKindPosedUnderAParentAndDegenerate) {
    namespace d = box_pair_2d_test_detail;
    using namespace geo2dtest;
    std::mt19937_64 rng(8201);
    std::uniform_real_distribution<double> ang(-M_PI, M_PI), pos(-4, 4);
    const double q = std::numeric_limits<double>::quiet_NaN();
    // Exact zeros of both signs, a quarter turn, a NaN, an infinity, a huge
    // offset.
    const Pose2D special[] = {{0.0, 1.0, 0.0, 0.0},   {-0.0, 1.0, -0.0, -0.0}, {1.0, 0.0, -0.0, 2.5},
                              {q, 1.0, 0.0, 0.0},     {0.0, 1.0, q, 1.0},      {0.0, 1.0, -INFINITY, 0.0},
                              {0.6, 0.8, 1e300, -1e300}};
    for (int round = 0; round < 400; ++round) {
        for (Kind k : kAllKinds) {
            const EntityRef e = RandomEntity(k, rng);
            const std::string what = std::string(KindName(k)) + " round " + std::to_string(round);
            // Only every third round replaces the pose; the others keep what RandomEntity gave.
            if (round % 3 == 0) e->SetLocalPose(PoseOfAngle(ang(rng), pos(rng), pos(rng)));
            d::ExpectBoxOf(*e, d::Reference(*e), what + " posed");
            const RtSharedPtr<CPoseNode2D> parent = MakeNode2D(7, PoseOfAngle(ang(rng), pos(rng), pos(rng)));
            // Linking after the first check means the box has already been asked for once, so the
            // second check also requires the answer to follow the new parent.
            Link2D(parent, NodeOf(e));
            d::ExpectBoxOf(*e, d::Reference(*e), what + " under a parent");
        }
    }
    for (const Pose2D& pose : special) {
        // Zero-sized shapes collapse to a point or a line, where the sign of a zero corner depends
        // on the exact arithmetic; 1e308 puts the extents near the top of the double range.
        const EntityRef kinds[] = {MakeSharedRectangle2D(1.5, 0.5), MakeSharedRectangle2D(0.0, 0.0),
                                   MakeSharedRectangle2D(0.0, 2.0), MakeSharedRectangle2D(1e308, 1e308),
                                   MakeSharedInPlace<CSegment2D>(0.0, 0.0, 0.0, 0.0),
                                   MakeSharedInPlace<CTriangle2D>(0.0, 0.0, 1.0, 0.0, 1.0, 1.0),
                                   MakeSharedInPlace<CCircle2D>(0.0), MakeSharedInPlace<CPoint2D>()};
        for (const EntityRef& e : kinds) {
            e->SetLocalPose(pose);
            d::ExpectBoxOf(*e, d::Reference(*e), "code " + std::to_string(e->typeId) + " special pose");
        }
    }
}

TEST(BoxPair2D, CompositesGiveTheirChildrensUnion) {
    namespace d = box_pair_2d_test_detail;
    using namespace geo2dtest;
    std::mt19937_64 rng(8202);
    CCompositeBody2D none;
    // With no children the expected corners are quiet NaNs, matched bit for bit, not merely some
    // NaN.
    d::ExpectBoxOf(none, d::Reference(none), "empty composite");
    const RtSharedPtr<CCompositeBody2D> outer = CreateSharedCompositeBody2D(), inner = CreateSharedCompositeBody2D();
    d::Corners all;
    for (int i = 0; i < 12; ++i) {
        const Kind k = kAllKinds[i % 7];
        // Skipped before the entity is made, so a line reaches neither a composite nor the
        // expected union.
        if (k == Kind::Line) continue;
        const EntityRef e = RandomEntity(k, rng);
        (i % 2 ? outer : inner)->AddEntity(e);
        const d::Corners r = d::Reference(*e);
        // The expected union is gathered flat over the children of both composites, so the nested
        // box must come out the same as if all had one parent.
        all.lo = {std::fmin(all.lo.x, r.lo.x), std::fmin(all.lo.y, r.lo.y)};
        all.hi = {std::fmax(all.hi.x, r.hi.x), std::fmax(all.hi.y, r.hi.y)};
    }
    // The pointer shares ownership with inner while pointing at its CEntity2D base. It is added
    // once inner is filled, and outer's box must then take in inner's children too.
    outer->AddEntity(RtSharedPtr<CEntity2D>(inner, static_cast<CEntity2D*>(inner.Get())));
    d::ExpectBoxOf(*outer, all, "composite with a composite child");
}
