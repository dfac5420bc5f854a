// The pair queries' edge cases, table by table, and what they must not do
// (allocate, lose the mirrored dispatch).
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>

#include "geometry/2d/containment_2d.h"
#include "geometry/2d/distance_2d.h"
#include "geometry/2d/intersection_2d.h"
#include "geometry/2d/shapes_2d_support.h"
#include "ortelia/ortelia.h"
#include "runtime/util/no_value.h"

namespace {

using namespace geo2dtest;

EntityRef QCircle(double r, double x = 0, double y = 0) {
    EntityRef e = MakeSharedInPlace<CCircle2D>(r);
    e->SetLocalPosition(x, y);
    return e;
}
EntityRef QDisc(double r, double x = 0, double y = 0) {
    EntityRef e = MakeSharedInPlace<CDisc2D>(r);
    e->SetLocalPosition(x, y);
    return e;
}
// The angle comes last here so that it can be left out, but first in PoseOfAngle. The position is
// that of the rectangle's centre, and the turn is about it.
EntityRef QRect(double w, double h, double x = 0, double y = 0, double angle = 0) {
    EntityRef e = MakeSharedInPlace<CRectangle2D>(w, h);
    e->SetLocalPose(PoseOfAngle(angle, x, y));
    return e;
}
EntityRef QSeg(double x1, double y1, double x2, double y2) { return MakeSharedInPlace<CSegment2D>(x1, y1, x2, y2); }
// Takes a point on the line and a direction, which need not have unit length; the tables pass (1,
// 1) and (1, 0.3).
EntityRef QLine(double x, double y, double dx, double dy) { return MakeSharedInPlace<CLine2D>(x, y, dx, dy); }
EntityRef QPoint(double x, double y) { return MakeSharedInPlace<CPoint2D>(x, y); }
EntityRef QTri(double x1, double y1, double x2, double y2, double x3, double y3) {
    return MakeSharedInPlace<CTriangle2D>(x1, y1, x2, y2, x3, y3);
}

// One row of a yes/no table. The containment table reads a as the container and b as the content,
// so there the order matters; for intersection it does not. The text is printed when a row fails.
struct QueryPairCase {
    const char* what;
    EntityRef a, b;
    bool expected;
};

// Circles count as bare curves, while discs, triangles and rectangles are filled: a segment within
// a circle misses it but meets a disc. Many rows come in pairs that bracket a tolerance. A point
// 1e-13 off a segment touches it and one at 1e-11 does not, whereas a segment parallel to a line
// still touches at 5e-7 and no longer at 2e-6. Changing a tolerance in the routines flips one row
// of such a pair.
TEST(PairQueries2D, IntersectsTable) {
    const QueryPairCase cases[] = {
        {"concentric circles 1 and 2", QCircle(1), QCircle(2), false},
        {"circles 1 and 2, centres 1 apart", QCircle(1), QCircle(2, 1, 0), true},
        {"segment inside a circle", QSeg(-0.5, 0, 0.5, 0), QCircle(1), false},
        {"segment inside a disc", QSeg(-0.5, 0, 0.5, 0), QDisc(1), true},
        {"points 1e-9 apart", QPoint(0, 0), QPoint(1e-9, 0), false},
        {"point 1e-13 off a segment", QPoint(0.5, 1e-13), QSeg(0, 0, 1, 0), true},
        {"point 1e-11 off a segment", QPoint(0.5, 1e-11), QSeg(0, 0, 1, 0), false},
        {"parallel lines 1e-13 apart", QLine(0, 0, 1, 0), QLine(0, 1e-13, 1, 0), true},
        {"parallel lines 1e-11 apart", QLine(0, 0, 1, 0), QLine(0, 1e-11, 1, 0), false},
        {"nearly parallel lines", QLine(0, 0, 1, 0), QLine(0, 5, 1, 1e-5), true},
        {"parallel within the cosine tolerance", QLine(0, 0, 1, 0), QLine(0, 5, 1, 1e-9), false},
        {"segment ends 1e-7 over a carrier", QSeg(0, 1e-7, 2, 1e-7), QSeg(1, 0, 3, 0), true},
        {"segment parallel to a line at 5e-7", QSeg(0, 5e-7, 1, 5e-7), QLine(0, 0, 1, 0), true},
        {"segment parallel to a line at 2e-6", QSeg(0, 2e-6, 1, 2e-6), QLine(0, 0, 1, 0), false},
        {"segment inside a rectangle", QSeg(-0.5, 0.1, 0.5, -0.1), QRect(2, 2), true},
        {"carrier touching a corner beyond the segment", QSeg(2, 0, 3, -1), QRect(2, 2), false},
        {"segment ending on a corner", QSeg(1, 1, 2, 0), QRect(2, 2), true},
        {"circle inside a triangle", QCircle(0.2, 1, 1), QTri(0, 0, 4, 0, 0, 4), true},
        {"circle around a triangle", QCircle(10, 1, 1), QTri(0, 0, 1, 0, 0, 1), false},
        {"disc around a triangle", QDisc(10, 1, 1), QTri(0, 0, 1, 0, 0, 1), true},
        {"small triangle inside a large one", QTri(1, 1, 1.2, 1, 1, 1.2), QTri(0, 0, 4, 0, 0, 4), true},
        {"large triangle around a small one", QTri(0, 0, 4, 0, 0, 4), QTri(1, 1, 1.2, 1, 1, 1.2), true},
        {"rectangle inside a rectangle", QRect(1, 1, 0.2), QRect(4, 4), true},
        {"rectangles apart", QRect(1, 1), QRect(1, 1, 1.5, 0.2, 0.3), false},
        {"rectangle side 5e-7 beside a segment", QRect(2, 2), QSeg(-1, 1 + 5e-7, 1, 1 + 5e-7), true},
        {"rectangle side 1e-5 beside a segment", QRect(2, 2), QSeg(-1, 1 + 1e-5, 1, 1 + 1e-5), false},
        {"zero segment 5e-7 off a line", QSeg(3, 5e-7, 3, 5e-7), QLine(0, 0, 1, 0), true},
        {"circle of radius 0 on a point", QCircle(0, 1, 1), QPoint(1, 1 + 1e-13), true},
        {"disc of radius 0 near a point", QDisc(0, 1, 1), QPoint(1, 1 + 1e-11), false},
        {"triangle crossing a line", QTri(0, 0, 1, 0, 0, 1), QLine(0, 0.5, 1, 0), true},
        {"triangle beside a line", QTri(0, 0, 1, 0, 0, 1), QLine(0, 1.5, 1, 0.1), false},
        {"circle crossing a rectangle's side", QCircle(1, 1, 0), QRect(2, 2), true},
        {"circle around a rectangle", QCircle(3), QRect(2, 2), false},
    };
    for (const QueryPairCase& c : cases) {
        EXPECT_EQ(c.a->Intersects(*c.b), c.expected) << c.what;
        // The reversed call starts from the other shape's type and so takes the other way through
        // the dispatch; both ways must agree.
        EXPECT_EQ(c.b->Intersects(*c.a), c.expected) << c.what << " (reversed)";
    }
}

// One row of the distance table. A single expected value serves both orders, since distance is
// symmetric.
struct QueryDistanceCase {
    const char* what;
    EntityRef a, b;
    double expected;
};

// Filled shapes that overlap are at distance 0, while a shape inside a bare circle is measured out
// to the curve. The circle of radius 10 has its centre on a triangle's vertex and the farthest
// vertices are 1 away, so the gap is 10 - 1 = 9. The segment on x + y = 3 passes the corner (1, 1)
// at 1 / sqrt(2) = sqrt(0.5). Nearly parallel segment and line snap to 0 at 1e-7 but report 1e-5
// as it is.
TEST(PairQueries2D, DistanceTable) {
    const QueryDistanceCase cases[] = {
        {"concentric circles 1 and 3", QCircle(1), QCircle(3), 2},
        {"circles 1 and 2 at 5", QCircle(1), QCircle(2, 5, 0), 2},
        {"crossing circles", QCircle(1), QCircle(1, 1, 0), 0},
        {"segment parallel to a line at 1e-7", QSeg(0, 1e-7, 1, 1e-7), QLine(0, 0, 1, 0), 0},
        {"segment parallel to a line at 1e-5", QSeg(0, 1e-5, 1, 1e-5), QLine(0, 0, 1, 0), 1e-5},
        {"segment past a rectangle's corner", QSeg(3, 0, 0, 3), QRect(2, 2), std::sqrt(0.5)},
        {"circle R 10 on a triangle's vertex", QCircle(10), QTri(0, 0, 1, 0, 0, 1), 9},
        {"crossing segments", QSeg(0, 0, 2, 2), QSeg(0, 2, 2, 0), 0},
        {"parallel segments 2 apart", QSeg(0, 0, 2, 0), QSeg(0.5, 2, 1.5, 2), 2},
        {"collinear segments with a gap", QSeg(0, 0, 1, 0), QSeg(2, 0, 3, 0), 1},
        {"zero-length segment over another", QSeg(1, 3, 1, 3), QSeg(0, 0, 2, 0), 3},
        {"zero-length segment beyond another's end", QSeg(5, 4, 5, 4), QSeg(0, 0, 2, 0), 5},
        {"point inside a clockwise triangle", QPoint(0.2, 0.2), QTri(0, 0, 0, 1, 1, 0), 0},
        {"point beyond an edge's midpoint", QPoint(0.5, -1), QTri(0, 0, 1, 0, 0, 1), 1},
        {"point on a rectangle's border", QPoint(1, 0.3), QRect(2, 2), 0},
        {"parallel lines 3 apart", QLine(0, 0, 1, 0), QLine(4, 3, -1, 0), 3},
        {"almost parallel lines", QLine(0, 0, 1, 0), QLine(0, 3, 1, 1e-5), 0},
        {"disc at a circle's centre", QDisc(1), QCircle(3), 2},
        {"disc holding a circle", QDisc(5), QCircle(3, 1, 0), 0},
        {"triangle inside a circle", QTri(0, 0, 1, 0, 0, 1), QCircle(5, 0.2, 0.2), 5 - std::hypot(0.8, 0.2)},
        {"rectangle inside a circle", QRect(2, 2), QCircle(5), 5 - std::sqrt(2.0)},
        {"circle inside a triangle", QCircle(0.1, 1, 1), QTri(0, 0, 4, 0, 0, 4), 0},
        {"segment inside a triangle", QSeg(0.5, 0.5, 1, 1), QTri(0, 0, 4, 0, 0, 4), 0},
        {"segment inside a rectangle", QSeg(-0.5, 0.1, 0.5, -0.1), QRect(2, 2), 0},
        {"rectangle inside a rectangle", QRect(1, 1), QRect(5, 5, 0.3, 0.1, 0.4), 0},
        {"triangles one inside the other", QTri(1, 1, 1.2, 1, 1, 1.2), QTri(0, 0, 4, 0, 0, 4), 0},
        {"triangle over a rectangle's centre", QTri(-10, -1, 10, -1, 0, 10), QRect(0.5, 0.5), 0},
        {"rectangles 1 apart", QRect(2, 2), QRect(2, 2, 3, 0), 1},
    };
    for (const QueryDistanceCase& c : cases) {
        EXPECT_NEAR(c.a->Distance(*c.b), c.expected, 1e-12) << c.what;
        EXPECT_NEAR(c.b->Distance(*c.a), c.expected, 1e-12) << c.what << " (reversed)";
    }
}

// Touching from inside counts as contained. The disc of radius 2 holds the circle of radius 1 at
// distance 1, since 1 + 1 = 2, but not the one of radius 1.01. For the turned squares of side 2
// the half extent is cos + sin of the angle: about 1.18 at 0.2 rad, within the 1.5 of the larger
// square, and about 1.31 at 0.4 rad, beyond its 1.25.
TEST(PairQueries2D, ContainmentTable) {
    const QueryPairCase cases[] = {
        {"disc r 2 holds a tangent circle r 1", QDisc(2), QCircle(1, 1, 0), true},
        {"disc r 2 and a circle r 1.01", QDisc(2), QCircle(1.01, 1, 0), false},
        {"collinear triangle and a tiny circle", QTri(0, 0, 1, 1, 2, 2), QCircle(1e-9, 1, 1), false},
        {"collinear triangle and a point", QTri(0, 0, 1, 1, 2, 2), QPoint(1, 1), true},
        {"line and its opposite", QLine(0, 0, 1, 0), QLine(3, 0, -1, 0), true},
        {"line and a parallel one 1e-11 off", QLine(0, 0, 1, 0), QLine(3, 1e-11, -1, 0), false},
        {"line and a segment on it", QLine(0, 0, 1, 1), QSeg(2, 2, 5, 5), true},
        {"rectangle and a line", QRect(100, 100), QLine(0, 0, 1, 0), false},
        {"point and a point 5e-7 away", QPoint(0, 0), QPoint(5e-7, 0), false},
        {"point and a point 1e-13 away", QPoint(0, 0), QPoint(1e-13, 0), true},
        {"segment and itself reversed", QSeg(0, 0, 2, 1), QSeg(2, 1, 0, 0), true},
        {"segment and a longer one on it", QSeg(0, 0, 2, 0), QSeg(-0.1, 0, 2, 0), false},
        {"circle and a point on it", QCircle(2, 1, 1), QPoint(1, 3), true},
        {"circle and an equal circle", QCircle(2, 1, 1), QCircle(2, 1, 1 + 1e-7), true},
        {"circle and a disc", QCircle(2), QDisc(1), false},
        {"rectangle and a circle touching two sides", QRect(4, 2), QCircle(1, 1, 0), true},
        {"rectangle and a circle 1e-6 across a side", QRect(4, 2), QCircle(1, 1, 1e-6), false},
        {"triangle and a circle on its vertex", QTri(0, 0, 4, 0, 0, 4), QCircle(0.01, 0, 0), false},
        {"disc and a turned rectangle", QDisc(std::sqrt(2.0) + 1e-13), QRect(2, 2, 0, 0, 0.3), true},
        {"rectangle and a turned rectangle", QRect(3, 3), QRect(2, 2, 0, 0, 0.2), true},
        {"rectangle and a turned rectangle poking out", QRect(2.5, 2.5), QRect(2, 2, 0, 0, 0.4), false},
        {"triangle and a segment", QTri(0, 0, 4, 0, 0, 4), QSeg(1, 1, 2, 1), true},
        {"disc and a triangle", QDisc(2), QTri(0, 0, 1, 0, 0, 1), true},
        {"rectangle and a disc", QRect(4, 4), QDisc(2), true},
        {"triangle and a disc", QTri(-10, -10, 10, -10, 0, 10), QDisc(1), true},
    };
    for (const QueryPairCase& c : cases) {
        EXPECT_EQ(c.a->Contains(*c.b), c.expected) << c.what;
        // IsContainedIn is asked of the content with the container as argument, so each row also
        // checks that the two methods are converses.
        EXPECT_EQ(c.b->IsContainedIn(*c.a), c.expected) << c.what << " (converse)";
    }
}

// An elementary entity of a kind no pair routine knows.
class CStrange2D final : public CGeometry2D {
public:
    // The radius of 1 feeds the rejection by bounding circles. At the origin the partner gets past
    // it; far enough away it is turned down before its type matters.
    CStrange2D() : CGeometry2D(0x2105) { boundingRadius = 1.0; }
    int GetDimension() const override { return 1; }
    RtSharedPtr<CEntity2D> Clone() const override { return {}; }
    bool IsEqual(const CEntity2D&, double) const override { return false; }
    double UpdateExtents() override { return boundingRadius; }
    bool SetSize(double, double) override { return false; }
    // These answers are false and 0 on purpose. The tests expect true and the no-value marker from
    // the known shapes, so a result taken from this class's own methods would show.
    bool ContainsEntity(const CGeometry2D&, const Pose2D&) const override { return false; }
    bool IsContainedInEntity(const CGeometry2D&, const Pose2D&) const override { return false; }
    bool IntersectsWith(const CGeometry2D&, const Pose2D&) const override { return false; }
    double DistanceTo(const CGeometry2D&, const Pose2D&) const override { return 0.0; }
    CSegment2D ClosestPointsTo(const CGeometry2D&, const Pose2D&) const override { return CSegment2D(); }
};

TEST(PairQueries2D, UnknownElementaryPartners) {
    const CStrange2D strange;
    const EntityRef all[] = {QPoint(0.5, 0), QLine(0, 0, 1, 0), QSeg(0, 0, 1, 0), QCircle(1), QDisc(1),
                             QTri(0, 0, 1, 0, 0, 1), QRect(1, 1)};
    for (const EntityRef& e : all) {
        // A partner of unknown kind that passes the bounding-circle rejection gets true from the
        // three yes/no queries.
        EXPECT_TRUE(e->Intersects(strange)) << e->GetTypeId();
        EXPECT_TRUE(e->Contains(strange)) << e->GetTypeId();
        EXPECT_TRUE(e->IsContainedIn(strange)) << e->GetTypeId();
        // The distance has to be the marker and not 0, because 0 would read as touching.
        EXPECT_TRUE(IsNoValueMarker(e->Distance(strange))) << e->GetTypeId();
    }
    // A foreign partner's closest result is the zero-length segment at its
    // global origin, still handed out.
    CStrange2D placed;
    placed.SetLocalPosition(2, 3);
    const RtSharedPtr<CSegment2D> r = QRect(1, 1)->DistanceResult(placed);
    // Although the plain distance to such a partner has no value, the closest result is an actual
    // segment and not null.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->length, 0);
    EXPECT_NEAR(r->GetStart().x, 2, 1e-15);
    EXPECT_NEAR(r->GetStart().y, 3, 1e-15);
    // Beyond the bounding circles the reject answers first.
    CStrange2D far;
    far.SetLocalPosition(50, 0);
    // The centres are 50 apart and the radii add up to 2, so the rejection turns the usual true
    // for an unknown partner into false.
    EXPECT_FALSE(QDisc(1)->Intersects(far));
    EXPECT_FALSE(QDisc(1)->Contains(far));
}

// A composite stand-in: records which question it was asked.
class CFakeComposite2D final : public CEntity2D {
public:
    // Derives from CEntity2D directly, without the pair methods that CGeometry2D descendants
    // override. The shapes therefore have to put their question to it through the entity-level
    // queries below.
    CFakeComposite2D() : CEntity2D(0x2210) {}
    int GetDimension() const override { return 2; }
    Vec2 GetBoxMin() const override { return {0, 0}; }
    Vec2 GetBoxMax() const override { return {0, 0}; }
    bool Contains(const CEntity2D&) const override { return Ask('C'); }
    bool IsContainedIn(const CEntity2D&) const override { return Ask('I'); }
    bool Intersects(const CEntity2D&) const override { return Ask('X'); }
    // Ask returns true in every case, so this is 7: a value the geometry of the shapes would not
    // produce, which proves that the answer was passed on from here.
    double Distance(const CEntity2D&) const override { return Ask('D') ? 7.0 : 0.0; }
    RtSharedPtr<CSegment2D> DistanceResult(const CEntity2D&) const override {
        Ask('R');
        return result;
    }
    // Handed out as it is by DistanceResult. It starts empty, which stands for a composite that
    // has no closest pair to offer.
    RtSharedPtr<CSegment2D> result;
    RtSharedPtr<CEntity2D> Clone() const override { return {}; }
    // Mutable because the queries are const. It holds the last question only, so it has to be read
    // before the next query is made.
    mutable char asked = 0;

private:
    bool Ask(char c) const {
        asked = c;
        return true;
    }
};

TEST(PairQueries2D, CompositePartnersAreAskedTheMirroredQuestion) {
    CFakeComposite2D body;
    const EntityRef r = QRect(1, 1);
    EXPECT_TRUE(r->Contains(body));
    // The rectangle holds the body exactly when the body is contained in the rectangle, so
    // Contains must arrive as IsContainedIn and the other way round. Passing the question on under
    // its own name would swap container and content.
    EXPECT_EQ(body.asked, 'I');
    EXPECT_TRUE(r->IsContainedIn(body));
    EXPECT_EQ(body.asked, 'C');
    EXPECT_TRUE(QPoint(0, 0)->Intersects(body));
    // Intersection and distance are symmetric, so they arrive under the same name.
    EXPECT_EQ(body.asked, 'X');
    EXPECT_EQ(QLine(0, 0, 1, 0)->Distance(body), 7.0);
    EXPECT_EQ(body.asked, 'D');
    // Its closest result comes back turned round; none at all becomes the
    // no-result segment.
    body.result = MakeSharedSegment2D({5, 5}, {0, 0});
    const RtSharedPtr<CSegment2D> turned = r->DistanceResult(body);
    EXPECT_EQ(body.asked, 'R');
    // The body's segment runs from (5, 5) to (0, 0), starting on the body. The rectangle was the
    // one asked, so the caller must get the end that belongs to the rectangle first.
    EXPECT_NEAR(turned->GetStart().x, 0, 1e-15);
    EXPECT_NEAR(turned->GetEnd().x, 5, 1e-15);
    body.result.Reset();
    // The result is still a segment that can be read, with the length DBL_MAX marking that there
    // is none; the caller does not get null here.
    EXPECT_EQ(r->DistanceResult(body)->length, DBL_MAX);
}

TEST(PairQueries2D, PairRoutinesCalledDirectly) {
    // The planar callers pass a relative pose of their own.
    const CRectangle2D a(2, 2), b(2, 2);
    // The turned square reaches sqrt(2) to the left of its centre, so its corner is at x = 2, and
    // the upright one ends at x = 1.
    EXPECT_NEAR(a.DistanceTo(b, PoseOfAngle(M_PI / 4, 2 + std::sqrt(2.0), 0)), 1.0, 1e-12);
    // The left side of b leans over to about x = 0.82 at height 1, inside a's right side at x = 1.
    EXPECT_TRUE(a.IntersectsWith(b, PoseOfAngle(0.1, 1.9, 0.3)));
    const CSegment2D s(0, 0, 2, 0);
    // The rectangle's centre is 3 above the segment and its half height is 1, which leaves 2.
    EXPECT_NEAR(SegmentRectangleDistance2D(s, b, Pose2D{0, 1, 0, 3}), 2.0, 1e-15);
    // A rectangle narrower than the tolerance: the carrier passing beside it
    // still leads to the corners (not to a crossing and 0).
    const EntityRef sliver = QRect(1e-13, 2);
    // At x = 0 the segment is at height 2.75, above the sliver's top at 1. The nearest point is
    // that top end, about 0.71 away.
    EXPECT_NEAR(QSeg(-1, 5, 1, 0.5)->Distance(*sliver), PointSegment({0, 1}, {-1, 5}, {1, 0.5}), 1e-12);
    // Next to an obtuse vertex the nearest point lies on an edge after the
    // first one that separates.
    const EntityRef obtuse = QTri(0, 0, 4, 0, 5, 3);
    const double expected = PointSegment({6, -0.1}, {4, 0}, {5, 3});
    // Guards the example itself: the first edge is about 2.00 away and the second about 1.93. Were
    // the two equal, a routine that stopped at the first separating edge would pass unnoticed.
    EXPECT_LT(expected, PointSegment({6, -0.1}, {0, 0}, {4, 0}) - 0.05);
    EXPECT_NEAR(QSeg(6, -0.1, 7, -0.1)->Distance(*obtuse), expected, 1e-12);
}

TEST(PairQueries2D, QueriesAndCopiesAllocateNothing) {
    const EntityRef shapes[] = {QPoint(0.5, 0.2), QLine(0, 1, 1, 0.3), QSeg(-1, 0, 1, 0.5), QCircle(1, 0.5, 0),
                                QDisc(0.7, -0.5, 0), QTri(0, 0, 2, 0, 0, 2), QRect(1, 2, 0.2, 0.1, 0.3)};
    const CRectangle2D rect(3, 1);
    // Taken after the shapes are built, because making shared entities does allocate.
    // DistanceResult is not among the queries below, as it hands out a shared segment.
    const OrteliaMemStats before = OrteliaGetMemStats();
    int answers = 0;
    for (const EntityRef& a : shapes) {
        // The 7 by 7 loop covers both orders of each pair and each shape with itself.
        for (const EntityRef& b : shapes) {
            answers += a->Intersects(*b) ? 1 : 0;
            answers += a->Contains(*b) ? 1 : 0;
            answers += a->IsContainedIn(*b) ? 1 : 0;
            // Summing the answers keeps the results in use, and the final check that the sum is
            // positive shows that the queries gave real answers.
            answers += a->Distance(*b) >= 0.0 ? 1 : 0;
        }
    }
    const CRectangle2D copy(rect);
    CRectangle2D assigned(1, 1);
    // Assignment over an existing rectangle must replace its size without allocating, just as copy
    // construction does.
    assigned = copy;
    EXPECT_EQ(OrteliaGetMemStats().allocations, before.allocations);
    EXPECT_GT(answers, 0);
    EXPECT_EQ(assigned.width, 3);
}

}  // namespace
