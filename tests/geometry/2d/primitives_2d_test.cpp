/*
 * Pins down the planar primitives one class at a time, mostly against values worked out by hand.
 * Constructors, sizing calls and alignment calls run first; the tests then read back poses,
 * extents, bounding data and equality, so a stale derived field shows up as a mismatch. Exact
 * comparison is used where the arithmetic must come out exactly, and a small tolerance where
 * rotations or roots round. The rectangle of two corners is instead compared bit by bit with a
 * reference formula, and the last test watches the allocator's counters around a scope of shared
 * handles.
 */
#include "geometry/2d/primitives_2d.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "geometry/2d/shapes_2d_support.h"
#include "ortelia/ortelia.h"

namespace {

using namespace geo2dtest;

// The tolerance is absolute, so it suits only small coordinates: near 2 it allows about two units
// in the last place, while at 100 nothing but the exact value would pass.
void ExpectPose2DValues(const Pose2D& p, double s, double c, double x, double y) {
    EXPECT_NEAR(p.s, s, 1e-15);
    EXPECT_NEAR(p.c, c, 1e-15);
    EXPECT_NEAR(p.x, x, 1e-15);
    EXPECT_NEAR(p.y, y, 1e-15);
}

TEST(Primitives2D, TypeCodesDimensionsAndElementarity) {
    const CPoint2D p;
    const CLine2D l;
    const CSegment2D s;
    const CCircle2D c(1);
    const CDisc2D d(1);
    const CTriangle2D t(0, 0, 1, 0, 0, 1);
    const CRectangle2D r(1, 1);
    // The shapes, codes and dimensions are matched by index. A new shape needs an entry at the
    // same place in all three arrays and a larger loop bound.
    const CGeometry2D* all[] = {&p, &l, &s, &c, &d, &t, &r};
    const uint32_t codes[] = {0x2000, 0x2100, 0x2101, 0x2103, 0x2203, 0x2200, 0x2201};
    const int dims[] = {0, 1, 1, 1, 2, 2, 2};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(all[i]->GetTypeId(), codes[i]);
        EXPECT_TRUE(all[i]->IsType(codes[i]));
        EXPECT_EQ(all[i]->GetDimension(), dims[i]);
        EXPECT_TRUE(all[i]->IsElementary());
        // Only the filled shapes answer the area interface.
        EXPECT_EQ(all[i]->AsSolidConst() != nullptr, dims[i] == 2);
    }
    for (uint32_t code : {0x2110u, 0x2210u, 0x2211u, 0x3310u}) EXPECT_FALSE(IsElementaryTypeCode(code));
    EXPECT_TRUE(IsElementaryTypeCode(0x3303));
}

TEST(Primitives2D, SegmentPlacementAndSizes) {
    // Coinciding ends give no direction, so the pose falls back to no rotation (sine 0, cosine 1)
    // at the point itself.
    const CSegment2D dot(1, 1, 1, 1);
    EXPECT_EQ(dot.length, 0.0);
    ExpectPose2DValues(dot.GetGlobalPose(), 0, 1, 1, 1);
    EXPECT_EQ(dot.GetBoundingRadius(), 0.0);

    // A segment's pose sits on its midpoint with the x axis running from start to end: (0, 0) to
    // (0, 2) gives the origin (0, 1) and a quarter turn. Reversing keeps the midpoint and flips
    // the sine to -1.
    CSegment2D up(0, 0, 0, 2);
    ExpectPose2DValues(up.GetGlobalPose(), 1, 0, 0, 1);
    EXPECT_EQ(up.length, 2.0);
    up.Reverse();
    ExpectPose2DValues(up.GetGlobalPose(), -1, 0, 0, 1);

    CSegment2D s(1, 1, -3, 7);
    // The two sizes act as the vector from start to end. The start (1, 1) stays, the end lands on
    // (4, 5), and the length is sqrt(9 + 16) = 5; the former direction (-4, 6) leaves no trace.
    EXPECT_TRUE(s.SetSize(3, 4));
    EXPECT_NEAR(s.GetEnd().x, 4, 1e-14);
    EXPECT_NEAR(s.GetEnd().y, 5, 1e-14);
    EXPECT_NEAR(s.length, 5, 1e-14);
    EXPECT_EQ(s.halfExtentX, s.length / 2);

    // Equal with the ends swapped, and across the angle seam.
    EXPECT_TRUE(CSegment2D(0, 0, 2, 1).IsEqual(CSegment2D(2, 1, 0, 0), 1e-12));
    CSegment2D a, b;
    a.length = b.length = 2;
    // As numbers the two angles lie almost 2 pi apart, yet they name nearly the same direction,
    // with sines of about +1e-15 and -1e-15. Comparing raw angles would call these segments
    // different.
    a.SetLocalPose({std::sin(M_PI - 1e-15), std::cos(M_PI - 1e-15), 0, 0});
    b.SetLocalPose({std::sin(-M_PI + 1e-15), std::cos(-M_PI + 1e-15), 0, 0});
    EXPECT_TRUE(a.IsEqual(b, 1e-9));
    EXPECT_FALSE(CSegment2D(0, 0, 2, 1).IsEqual(CSegment2D(0, 0, 2, 1.1), 1e-12));

    CSegment2D none;
    none.length = INFINITY;
    // An infinite length makes both the static and the member clone return an empty handle, so
    // callers have to test the result. Zero length is accepted.
    EXPECT_FALSE(CSegment2D::CloneShared(none));
    EXPECT_TRUE(CSegment2D::CloneShared(dot));
    EXPECT_FALSE(none.CloneShared());

    // Box from the global ends; a parent is kept by SetEndpoints.
    const Vec2 lo = CSegment2D(3, -1, 1, 2).GetBoxMin(), hi = CSegment2D(3, -1, 1, 2).GetBoxMax();
    EXPECT_EQ(lo.x, 1);
    EXPECT_EQ(lo.y, -1);
    EXPECT_EQ(hi.x, 3);
    EXPECT_EQ(hi.y, 2);
    // Link2D stores weak handles in both directions, so the tree lasts only while these strong
    // handles stay in scope.
    const RtSharedPtr<CPoseNode2D> parent = MakeNode2D(1, PoseOfAngle(0.5, 2, 3));
    const EntityRef child = MakeSharedSegment2D({0, 0}, {1, 0});
    Link2D(parent, NodeOf(child));
    // The ends written must be the ends read back although the parent is turned and shifted; 1e-12
    // leaves room for rounding on the way through its pose.
    static_cast<CSegment2D&>(*child).SetEndpoints(-1, 4, 2, 8);
    EXPECT_TRUE(child->HasParentNode());
    EXPECT_NEAR(static_cast<CSegment2D&>(*child).GetStart().x, -1, 1e-12);
    EXPECT_NEAR(static_cast<CSegment2D&>(*child).GetEnd().y, 8, 1e-12);
}

// The rectangle of two corners against the library's fmin and fmax of each
// pair, to the bit: ordered and equal pairs, signed zeros, infinities and
// NaNs, every pair in both orders on both axes.
TEST(Primitives2D, RectangleOfCornersMatchesTheLibraryPicks) {
    const double inf = INFINITY, nan = NAN;
    const double pairs[][2] = {{0, 1},       {-3.5, 2.25}, {1e300, -1e300}, {0.0, -0.0}, {-0.0, -0.0},
                               {2, 2},       {-0.0, 1e-310}, {-inf, 4},     {inf, -inf}, {inf, inf},
                               {nan, 1},     {nan, -0.0},  {nan, nan},      {DBL_MAX, -DBL_MAX}, {5e-324, 0.0}};
    // Comparing bits tells 0.0 from -0.0, which == treats as equal, and lets a NaN match an
    // identical NaN, which == never does.
    auto bits = [](double v) {
        uint64_t u;
        std::memcpy(&u, &v, sizeof(u));
        return u;
    };
    for (const auto& a : pairs)
        for (const auto& b : pairs)
            for (int flip = 0; flip < 4; ++flip) {
                // Bit 0 of flip swaps the x pair and bit 1 the y pair, so flip 2 keeps x in order
                // and reverses y.
                const double x1 = a[flip & 1], x2 = a[1 - (flip & 1)];
                const double y1 = b[(flip >> 1) & 1], y2 = b[1 - ((flip >> 1) & 1)];
                const CRectangle2D r(x1, y1, x2, y2);
                const double lx = std::fmin(x1, x2), ly = std::fmin(y1, y2);
                // fmin and fmax skip a lone NaN, so the pair (NaN, 1) gives 1 for both and a width
                // of 0; only two NaNs leave the width NaN.
                const double w = std::fmax(x1, x2) - lx, h = std::fmax(y1, y2) - ly;
                SCOPED_TRACE(testing::Message() << x1 << " " << x2 << " " << y1 << " " << y2);
                EXPECT_EQ(bits(r.width), bits(w));
                EXPECT_EQ(bits(r.height), bits(h));
                // The form of the sum matters. For DBL_MAX and -DBL_MAX the width overflows, and
                // the centre becomes infinite, where averaging the corners would give 0.
                EXPECT_EQ(bits(r.localPose.x), bits(lx + w / 2.0));
                EXPECT_EQ(bits(r.localPose.y), bits(ly + h / 2.0));
                // Plain squares are part of the expectation: a half width of 1e300 squares to
                // infinity, which std::hypot would avoid.
                EXPECT_EQ(bits(r.GetBoundingRadius()), bits(std::sqrt(w / 2.0 * (w / 2.0) + h / 2.0 * (h / 2.0))));
            }
}

TEST(Primitives2D, RectangleSizesCornersAndEquality) {
    // The constructor from sizes turns a negative or NaN size into 0, and into +0 rather than -0.
    // The radius is half the diagonal, here sqrt(0 + 1.5 * 1.5) = 1.5.
    const CRectangle2D thin(-2, 3);
    EXPECT_EQ(thin.width, 0.0);
    EXPECT_FALSE(std::signbit(thin.width));
    EXPECT_EQ(thin.halfExtentY, 1.5);
    EXPECT_EQ(thin.GetBoundingRadius(), 1.5);
    EXPECT_EQ(CRectangle2D(NAN, 1).width, 0.0);

    const CRectangle2D corners(2, 3, 0, 1);
    EXPECT_EQ(corners.width, 2);
    EXPECT_EQ(corners.height, 2);
    ExpectPose2DValues(corners.GetGlobalPose(), 0, 1, 1, 2);

    CRectangle2D r(4, 2);
    // Unlike the constructor, SetSize refuses a zero or NaN width, returns false and leaves the
    // old width in place.
    EXPECT_FALSE(r.SetSize(0, 5));
    EXPECT_FALSE(r.SetSize(NAN, 5));
    EXPECT_EQ(r.width, 4);
    // Alignment shifts the local pose by half a size from where it stands: x goes 0 + 2 = 2, then
    // 2 - 2 = 0, and y goes 0 + 1 = 1.
    r.AlignX(false);
    EXPECT_EQ(r.localPose.x, 2);
    r.AlignX(true);
    EXPECT_EQ(r.localPose.x, 0);
    r.AlignY(false);
    EXPECT_EQ(r.localPose.y, 1);

    CRectangle2D turned(2, 4);
    // Sine 1 and cosine 0 make a quarter turn, so a 2 by 4 rectangle covers the same area as an
    // unturned 4 by 2. Equality follows the area covered, not the width and height fields.
    turned.SetLocalPose({1, 0, 0, 0});
    EXPECT_TRUE(turned.IsEqual(CRectangle2D(4, 2), 1e-12));
    EXPECT_FALSE(turned.IsEqual(CRectangle2D(4, 2.1), 1e-12));

    // The bounding rectangle of a turned rectangle is the global box.
    CRectangle2D tilted(2, 2);
    tilted.SetLocalPose(PoseOfAngle(M_PI / 4, 1, 0));
    const RtSharedPtr<CRectangle2D> box = tilted.GetBoundingRectangle();
    // At 45 degrees each half extent is cos 45 + sin 45 = sqrt(2), so the box of the 2 by 2 square
    // is 2 * sqrt(2) wide and high.
    EXPECT_NEAR(box->width, 2 * std::sqrt(2.0), 1e-14);
    EXPECT_NEAR(box->height, 2 * std::sqrt(2.0), 1e-14);
    EXPECT_NEAR(box->GetGlobalPosition().x, 1, 1e-14);
    Vec2 c[4];
    tilted.GetCorners(c);
    EXPECT_NEAR(c[0].x, 1, 1e-15);    // (-1, -1) turned by 45 degrees
    EXPECT_NEAR(c[0].y, -std::sqrt(2.0), 1e-15);
}

TEST(Primitives2D, LineAndPoint) {
    // The last two arguments are a direction; a zero one falls back to the x axis.
    const CLine2D l(1, 2, 0, 0);
    ExpectPose2DValues(l.GetGlobalPose(), 0, 1, 1, 2);
    EXPECT_EQ(l.GetBoxMin().x, 1 - DBL_MAX);
    EXPECT_TRUE(std::isinf(l.GetSize().x));
    CLine2D moved(l);
    // A line has no size to act on: alignment leaves the pose alone, and SetSize accepts even
    // negative values.
    moved.AlignX(false);
    EXPECT_EQ(moved.localPose.x, 1);
    EXPECT_TRUE(moved.SetSize(-1, -1));
    // Lines are equal when they cover the same points: (2, 2) lies on the first line, and the
    // opposite direction does not count. Moving the reference point to (2, 2.1) leaves the line.
    EXPECT_TRUE(CLine2D(0, 0, 1, 1).IsEqual(CLine2D(2, 2, -1, -1), 0));
    EXPECT_FALSE(CLine2D(0, 0, 1, 1).IsEqual(CLine2D(2, 2.1, -1, -1), 0));
    EXPECT_TRUE(CPoint2D(1, 2).IsEqual(CPoint2D(1, 2 + 1e-13), 1e-12));
    EXPECT_FALSE(CPoint2D(1, 2).IsEqual(CCircle2D(0), 1e-12));
}

TEST(Primitives2D, CircleAndDisc) {
    EXPECT_EQ(CCircle2D(-2).radius, 0.0);
    EXPECT_EQ(CDisc2D(NAN).radius, 0.0);
    EXPECT_EQ(CDisc2D(NAN).GetBoundingRadius(), 0.0);
    CCircle2D c(1);
    // Only the first size counts, as the diameter: 6 gives radius 3, and -100 is ignored. A
    // negative or NaN first size is refused and the radius stays 3.
    EXPECT_TRUE(c.SetSize(6, -100));
    EXPECT_EQ(c.radius, 3);
    EXPECT_EQ(c.halfExtentX, 3);
    EXPECT_FALSE(c.SetSize(-1, 5));
    EXPECT_FALSE(c.SetSize(NAN, 5));
    EXPECT_EQ(c.radius, 3);
    // Same centre and radius, but one is a curve and the other a filled area, so they differ.
    EXPECT_FALSE(CCircle2D(1).IsEqual(CDisc2D(1), 1e-12));
    EXPECT_TRUE(CDisc2D(1).IsEqual(CDisc2D(1 + 1e-13), 1e-12));
}

TEST(Primitives2D, TriangleFrameAndSizes) {
    CTriangle2D t(0, 0, 3, 0, 0, 3);
    // The origin is the centroid, ((0 + 3 + 0) / 3, (0 + 0 + 3) / 3) = (1, 1), without rotation,
    // and the stored vertices are relative to it.
    ExpectPose2DValues(t.GetGlobalPose(), 0, 1, 1, 1);
    const Vec2 expected[3] = {{-1, -1}, {2, -1}, {-1, 2}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t.vertices[i].x, expected[i].x);
        EXPECT_EQ(t.vertices[i].y, expected[i].y);
    }
    EXPECT_EQ(t.halfExtentX, 1.5);
    EXPECT_EQ(t.halfExtentY, 1.5);
    // The radius reaches from the centroid to the farthest vertex, (2, -1) or (-1, 2), and not to
    // a corner of the box.
    EXPECT_DOUBLE_EQ(t.GetBoundingRadius(), std::sqrt(5.0));

    // The same corners listed from another starting vertex still make an equal triangle.
    const CTriangle2D same(0, 3, 0, 0, 3, 0);
    EXPECT_TRUE(t.IsEqual(same, 1e-12));

    // Scaled within its box to (2, 4): global vertices (0, 0), (2, 0),
    // (0, 4); the origin then sits on their centroid.
    ASSERT_TRUE(t.SetSize(2, 4));
    EXPECT_EQ(t.halfExtentX, 1);
    EXPECT_EQ(t.halfExtentY, 2);
    Vec2 g[3];
    t.GetGlobalVertices(g);
    const Vec2 scaled[3] = {{0, 0}, {2, 0}, {0, 4}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(g[i].x, scaled[i].x, 1e-14);
        EXPECT_NEAR(g[i].y, scaled[i].y, 1e-14);
    }
    EXPECT_NEAR(t.GetGlobalPosition().x, 2.0 / 3, 1e-15);
    EXPECT_NEAR(t.GetGlobalPosition().y, 4.0 / 3, 1e-15);
    // The point on a vertex that Distance finds at 0 is met.
    const CPoint2D corner(2, 0);
    EXPECT_EQ(t.Distance(corner), 0.0);
    EXPECT_TRUE(t.Intersects(corner));

    const CTriangle2D dot(1, 1, 1, 1, 1, 1);
    EXPECT_EQ(dot.halfExtentX, 0);
    // A triangle collapsed to a point reports a tiny positive radius, about 1.5e-154, instead of
    // 0. Its box has no extent to scale, so SetSize refuses.
    EXPECT_EQ(dot.GetBoundingRadius(), std::sqrt(2.2250738585072014e-308));
    CTriangle2D dotCopy(dot);
    EXPECT_FALSE(dotCopy.SetSize(1, 1));

    // Rotated: the box comes from the global vertices.
    CTriangle2D r(-1, 0, 1, 0, 0, 2);
    // Setting the pose also moves the centroid to the origin. The local vertices (-1, -2/3), (1,
    // -2/3) and (0, 4/3) turn into (2/3, -1), (2/3, 1) and (-4/3, 0), which give the bounds below.
    r.SetLocalPose({1, 0, 0, 0});
    EXPECT_NEAR(r.GetBoxMin().x, -4.0 / 3, 1e-14);
    EXPECT_NEAR(r.GetBoxMax().y, 1, 1e-14);

    const CTriangle2D u(0, 0, 2, 0, 0, 2);
    // Three cases: an inside point is returned as it is, (3, -1) goes to the vertex (2, 0), and
    // (2, 2) drops onto the edge x + y = 2 at (1, 1).
    const Vec2 inside = u.ClosestPoint({0.5, 0.5});
    EXPECT_EQ(inside.x, 0.5);
    const Vec2 beyond = u.ClosestPoint({3, -1});
    EXPECT_NEAR(beyond.x, 2, 1e-14);
    EXPECT_NEAR(beyond.y, 0, 1e-14);
    const Vec2 edge = u.ClosestPoint({2, 2});
    EXPECT_NEAR(edge.x, 1, 1e-14);
    EXPECT_NEAR(edge.y, 1, 1e-14);
}

TEST(Primitives2D, CreatorsShareOneAllocation) {
    // The counters may already be above zero, so the checks use differences from this snapshot.
    const OrteliaMemStats before = OrteliaGetMemStats();
    {
        const RtSharedPtr<CRectangle2D> r = MakeSharedRectangle2D(1, 2);
        EXPECT_EQ(OrteliaGetMemStats().allocations - before.allocations, 1);
        // Cloning costs one more allocation and keeps the concrete type, even through a handle to
        // the base class.
        const RtSharedPtr<CEntity2D> copy = r->Clone();
        EXPECT_EQ(OrteliaGetMemStats().allocations - before.allocations, 2);
        EXPECT_TRUE(copy->IsType(0x2201));
        const RtSharedPtr<CPoint2D> p = AdoptSharedPoint2D(MemNew<CPoint2D>(1.0, 2.0));
        EXPECT_EQ(p.UseCount(), 1u);
        EXPECT_EQ(p->GetGlobalPosition().y, 2.0);
    }
    // Read after the inner scope has closed, when every handle has let go; inside it the blocks
    // would still count as live.
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before.liveBlocks);
}

}  // namespace
