/*
 * Checks a composite body, a set of child shapes whose distance, intersection and containment
 * answers must agree with those of its children. Bodies are built with TileRect, FillBody or
 * shapes made in place, and the answers are held to hand-worked numbers, to a loop over the
 * children, or to the points sampled by DenselyHeld. Those loops rely on ids running from 1 to
 * ChildCount without gaps, which the first test pins down. The random tests use fixed seeds, so
 * their cases can be run again. The last tests work on the bounding box tree directly.
 */
#include "geometry/2d/composite_body_2d.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

#include "geometry/2d/shapes_2d_support.h"
#include "ortelia/ortelia.h"
#include "runtime/util/no_value.h"

namespace {

using namespace geo2dtest;

// w and h are full sides and x, y is the centre, so TileRect(4, 4, 10, 0) covers x from 8 to 12.
// The handle is of the base type, as the tests keep mixed shapes side by side.
RtSharedPtr<CEntity2D> TileRect(double w, double h, double x, double y, double angle = 0) {
    RtSharedPtr<CRectangle2D> r = MakeSharedRectangle2D(w, h);
    r->SetLocalPose(PoseOfAngle(angle, x, y));
    return r;
}

TEST(CompositeBody2D, IdsAndRefusals) {
    const RtSharedPtr<CCompositeBody2D> body = CreateSharedCompositeBody2D();
    const RtSharedPtr<CEntity2D> a = TileRect(1, 1, 0, 0), b = TileRect(1, 1, 2, 0), c = MakeSharedCircle2D(1);
    EXPECT_EQ(body->AddEntity(a), 1u);
    EXPECT_EQ(body->AddEntity(b), 2u);
    EXPECT_EQ(body->AddEntity(c), 3u);
    // A child added twice keeps its id and is not stored again, so the count below stays 3. The
    // line, the body itself and the empty handle are refused with 0, which is therefore no child's
    // id.
    EXPECT_EQ(body->AddEntity(b), 2u);
    EXPECT_EQ(body->AddEntity(MakeSharedLine2D({0, 0}, {1, 0})), 0u);
    EXPECT_EQ(body->AddEntity(body), 0u);
    EXPECT_EQ(body->AddEntity({}), 0u);
    EXPECT_EQ(body->ChildCount(), 3u);
    EXPECT_EQ(body->GetEntity(2).Get(), b.Get());
    EXPECT_FALSE(body->GetEntity(9));
    EXPECT_FALSE(body->IsElementary());
    const double before = body->GetBoundingRadius();
    body->Clear();
    EXPECT_EQ(body->GetBoundingRadius(), before);    // kept until the next AddEntity
    // The ids start over at 1 after Clear, so an id kept from before it may now name another
    // child.
    EXPECT_EQ(body->AddEntity(c), 1u);
    // A copy shares the children.
    const RtSharedPtr<CEntity2D> copy = body->Clone();
    EXPECT_EQ(static_cast<const CCompositeBody2D&>(*copy).GetEntity(1).Get(), c.Get());
    // The three owners are c itself, body and copy; the hold body had on c before Clear is gone.
    EXPECT_EQ(c.UseCount(), 3u);
}

TEST(CompositeBody2D, EmptyAndSingleChild) {
    CCompositeBody2D empty;
    const CRectangle2D r(1, 1);
    EXPECT_EQ(empty.GetDimension(), -1);
    EXPECT_TRUE(std::isnan(empty.GetBoxMin().x));
    EXPECT_FALSE(empty.Intersects(r));
    EXPECT_FALSE(empty.Contains(r));
    // Being contained holds because there is no child to break it, whereas a distance does not
    // exist, so it comes back as the marker, from either side, and the result handle is empty.
    EXPECT_TRUE(empty.IsContainedIn(r));
    EXPECT_TRUE(IsNoValueMarker(empty.Distance(r)));
    EXPECT_TRUE(IsNoValueMarker(r.Distance(empty)));
    EXPECT_FALSE(empty.DistanceResult(r));

    CCompositeBody2D one;
    one.AddEntity(TileRect(2, 1, 0, 0));
    EXPECT_EQ(one.GetSize().x, 2);
    EXPECT_EQ(one.GetSize().y, 1);
    // The half sides are 1 and 0.5, so the radius is sqrt(1 + 0.25).
    EXPECT_DOUBLE_EQ(one.GetBoundingRadius(), std::sqrt(1.25));
    EXPECT_EQ(one.GetDimension(), 2);
}

TEST(CompositeBody2D, ContainsOnlyWhatIsProved) {
    CCompositeBody2D body;
    body.AddEntity(TileRect(1, 1, -10, 0));
    body.AddEntity(TileRect(1, 1, -20, 0));
    body.AddEntity(TileRect(4, 4, 10, 0));
    EXPECT_TRUE(body.Contains(CPoint2D(10.5, 1)));
    EXPECT_TRUE(body.Contains(CSegment2D(9, 0, 11, 1)));
    EXPECT_FALSE(body.Contains(CRectangle2D(4, 4 + 2e-6)) );
    CRectangle2D out(4 + 2e-6, 4);
    out.SetLocalPosition(10, 0);
    EXPECT_FALSE(body.Contains(out));    // sticks out by 1e-6
    CRectangle2D around(2, 2);
    around.SetLocalPosition(-10, 0);    // encloses a child, is not enclosed
    EXPECT_FALSE(body.Contains(around));
    // The larger square reaches 50 either way and covers the children, which span x from -20.5 to
    // 12. The smaller reaches only 15 and misses the child at -20.
    EXPECT_TRUE(body.IsContainedIn(CRectangle2D(100, 100)));
    EXPECT_FALSE(body.IsContainedIn(CRectangle2D(30, 30)));
    // A segment through two overlapping children is held piece by piece.
    CCompositeBody2D pair;
    pair.AddEntity(TileRect(2, 1, 0, 0));
    pair.AddEntity(TileRect(2, 1, 1.5, 0));
    // The children cover x from -1 to 1 and from 0.5 to 2.5, so neither holds the segment alone.
    // The next segment ends at y = 0.6, above the children's top at 0.5.
    EXPECT_TRUE(pair.Contains(CSegment2D(-0.9, 0.1, 2.4, -0.1)));
    EXPECT_FALSE(pair.Contains(CSegment2D(-0.9, 0.1, 2.4, 0.6)));
    CCompositeBody2D gap;
    gap.AddEntity(TileRect(1, 1, 0, 0));
    gap.AddEntity(TileRect(1, 1, 1.2, 0));
    // Both ends lie in a child but x from 0.5 to 0.7 is bare, so testing the ends would not be
    // enough.
    EXPECT_FALSE(gap.Contains(CSegment2D(0, 0, 1.2, 0)));
    // A composite is held when each of its children is.
    CCompositeBody2D inner;
    inner.AddEntity(TileRect(0.5, 0.5, 10, 1));
    inner.AddEntity(TileRect(0.5, 0.5, -10, 0));
    EXPECT_TRUE(body.Contains(inner));
    // This third child sits at the origin, where body has nothing, and one child outside is enough
    // to turn the answer.
    inner.AddEntity(TileRect(0.5, 0.5, 0, 0));
    EXPECT_FALSE(body.Contains(inner));
}

// Every one of n + 1 evenly spaced points of s lies in some child.
bool DenselyHeld(const CCompositeBody2D& body, const CSegment2D& s, int n = 2000) {
    const Vec2 a = s.GetStart(), b = s.GetEnd();
    for (int i = 0; i <= n; ++i) {
        const double t = static_cast<double>(i) / n;
        const CPoint2D p(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y));
        bool held = false;
        for (uint32_t id = 1; id <= body.ChildCount() && !held; ++id) held = body.GetEntity(id)->Contains(p);
        // One bare point proves that the segment is not held, but true is only as good as the
        // spacing: with n = 2000 a segment of length 3 is sampled every 0.0015, and a narrower gap
        // can slip between two points.
        if (!held) return false;
    }
    return true;
}

// Segment children lying along the other: the pieces between the overlaps'
// ends decide, held to dense points of the other.
TEST(CompositeBody2D, ContainsSegmentAlongSegmentChildren) {
    struct Case {
        double children[3][2];    // x ranges of segment children on y = 0
        double from, to;
        bool held;
    };
    // In the first row the middle child covers 1.5, the midpoint both of the segment and of the
    // space between the outer children, so a check there alone would pass it. In the third row the
    // children merely touch, and in the last the third child bridges the space from 1 to 2.
    const Case cases[] = {
        {{{0, 1}, {2, 3}, {1.4, 1.6}}, 0, 3, false},    // a gap either side of the middle child
        {{{0, 2}, {1, 3}, {5, 6}}, 0, 3, true},
        {{{0, 1}, {1, 2}, {2, 3}}, 0.5, 2.5, true},
        {{{0, 1}, {1.2, 2}, {2, 3}}, 0.5, 2.5, false},
        {{{0, 1}, {2, 3}, {0.9, 2.1}}, 0, 3, true},
    };
    for (const Case& c : cases) {
        CCompositeBody2D body;
        for (const auto& r : c.children) body.AddEntity(MakeSharedSegment2D({r[0], 0}, {r[1], 0}));
        const CSegment2D s(c.from, 0, c.to, 0);
        // The table's own answer is held to the samples first, so a wrong row can be told from a
        // wrong Contains.
        EXPECT_EQ(DenselyHeld(body, s), c.held) << c.from << " " << c.to;
        EXPECT_EQ(body.Contains(s), c.held) << c.children[2][0];
    }
    // Random collinear pieces along a tilted line: true only where dense
    // points agree.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0, 4), len(0.2, 1.5);
    const double dx = std::cos(0.3), dy = std::sin(0.3);
    for (int k = 0; k < 300; ++k) {
        CCompositeBody2D body;
        for (int i = 0; i < 4; ++i) {
            const double t0 = u(rng), t1 = t0 + len(rng);
            body.AddEntity(MakeSharedSegment2D({t0 * dx, t0 * dy}, {t1 * dx, t1 * dy}));
        }
        const double t0 = u(rng), t1 = t0 + len(rng);
        const CSegment2D s(t0 * dx, t0 * dy, t1 * dx, t1 * dy);
        // Checked one way only: Contains may answer false for a covered segment, but a true answer
        // must be borne out by the samples.
        if (body.Contains(s)) {
            EXPECT_TRUE(DenselyHeld(body, s)) << k;
        }
    }
}

// Segments across overlapping rectangles, discs and triangles: Contains
// true only where dense points of the segment all lie in some child, and
// true for most segments whose every dense point does.
TEST(CompositeBody2D, ContainsSegmentAcrossAreasAgainstDensePoints) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> pos(-1.5, 1.5), size(0.8, 2.0), ang(-M_PI, M_PI);
    int held = 0, proved = 0;
    for (int k = 0; k < 400; ++k) {
        CCompositeBody2D body;
        for (int i = 0; i < 4; ++i) {
            // With i from 0 to 3 each body gets two discs, one triangle and one rectangle.
            if (i % 3 == 0) {
                RtSharedPtr<CDisc2D> d = MakeSharedInPlace<CDisc2D>(size(rng) / 2);
                d->SetLocalPosition(pos(rng), pos(rng));
                body.AddEntity(d);
            } else if (i % 3 == 1) {
                const Vec2 c{pos(rng), pos(rng)};
                const double a = ang(rng), r = size(rng);
                // The corners are 2.1 radians apart, close to a third of a turn (about 2.094),
                // which keeps the triangle well away from a degenerate one whatever the radius.
                body.AddEntity(MakeSharedInPlace<CTriangle2D>(
                    Vec2{c.x + r * std::cos(a), c.y + r * std::sin(a)},
                    Vec2{c.x + r * std::cos(a + 2.1), c.y + r * std::sin(a + 2.1)},
                    Vec2{c.x + r * std::cos(a + 4.2), c.y + r * std::sin(a + 4.2)}));
            } else {
                body.AddEntity(TileRect(size(rng), size(rng), pos(rng), pos(rng), ang(rng)));
            }
        }
        const CSegment2D s(pos(rng), pos(rng), pos(rng), pos(rng));
        const bool dense = DenselyHeld(body, s);
        const bool contains = body.Contains(s);
        if (contains) {
            EXPECT_TRUE(dense) << k;
        }
        held += dense;
        proved += dense && contains;
    }
    // Without enough covered segments the ratio below would say little. The division is in
    // integers: held = 25 asks for 225 / 10 = 22 proved.
    EXPECT_GT(held, 20);
    EXPECT_GE(proved, held * 9 / 10);
}

// A body of n random rectangles and circles.
void FillBody(CCompositeBody2D& body, int n, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> pos(-6, 6), size(0.2, 1.5), ang(-M_PI, M_PI);
    for (int i = 0; i < n; ++i) {
        // Every third shape is a circle: n = 5 gives four rectangles and one circle, and n below 3
        // gives rectangles only.
        if (i % 3 == 2) {
            RtSharedPtr<CCircle2D> c = MakeSharedCircle2D(size(rng) / 2);
            c->SetLocalPosition(pos(rng), pos(rng));
            body.AddEntity(c);
        } else {
            body.AddEntity(TileRect(size(rng), size(rng), pos(rng), pos(rng), ang(rng)));
        }
    }
}

TEST(CompositeBody2D, AnswersEqualTheChildrenOneByOne) {
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<double> pos(-8, 8), ang(-M_PI, M_PI);
    for (int n : {1, 2, 3, 5, 16}) {
        for (int k = 0; k < 20; ++k) {
            CCompositeBody2D body;
            FillBody(body, n, rng);
            const RtSharedPtr<CEntity2D> probes[] = {TileRect(1.5, 0.7, pos(rng), pos(rng), ang(rng)),
                                                     MakeSharedSegment2D({pos(rng), pos(rng)}, {pos(rng), pos(rng)}),
                                                     MakeSharedLine2D({pos(rng), pos(rng)}, {1, 0.3})};
            for (const RtSharedPtr<CEntity2D>& probe : probes) {
                // Infinity is the neutral start for a minimum, so the first child's distance
                // replaces it.
                double nearest = INFINITY;
                bool meets = false;
                for (uint32_t id = 1; id <= body.ChildCount(); ++id) {
                    nearest = std::fmin(nearest, body.GetEntity(id)->Distance(*probe));
                    meets = meets || body.GetEntity(id)->Intersects(*probe);
                }
                EXPECT_NEAR(body.Distance(*probe), nearest, 1e-12) << n;
                // Asked from the other side as well, since the probe must reach the same children
                // when the composite is its argument.
                EXPECT_NEAR(probe->Distance(body), nearest, 1e-12) << n;
                EXPECT_EQ(body.Intersects(*probe), meets) << n;
                EXPECT_EQ(probe->Intersects(body), meets) << n;
                const RtSharedPtr<CSegment2D> r = body.DistanceResult(*probe);
                // An assertion that stops the test, because the handle is dereferenced next.
                ASSERT_TRUE(r);
                EXPECT_NEAR(r->length, nearest, 1e-9);
                const RtSharedPtr<CSegment2D> back = probe->DistanceResult(body);
                ASSERT_TRUE(back);
                EXPECT_NEAR(back->length, nearest, 1e-9);
            }
            // Composite against composite.
            CCompositeBody2D other;
            // One to four children as k goes round, so at most 16 * 4 = 64 pairs of children are
            // compared below.
            FillBody(other, 1 + k % 4, rng);
            double nearest = INFINITY;
            bool meets = false;
            for (uint32_t i = 1; i <= body.ChildCount(); ++i)
                for (uint32_t j = 1; j <= other.ChildCount(); ++j) {
                    nearest = std::fmin(nearest, body.GetEntity(i)->Distance(*other.GetEntity(j)));
                    meets = meets || body.GetEntity(i)->Intersects(*other.GetEntity(j));
                }
            EXPECT_NEAR(body.Distance(other), nearest, 1e-12);
            EXPECT_EQ(body.Intersects(other), meets);
            EXPECT_NEAR(body.DistanceResult(other)->length, nearest, 1e-9);
        }
    }
}

// A child that has no distance to offer.
class CNoDistance2D final : public CGeometry2D {
public:
    // The radius and half extents of 1 give the shape a finite size like any other child, so a
    // body can hold it and the lack of a distance shows only when one is asked for.
    CNoDistance2D() : CGeometry2D(0x2106) { boundingRadius = halfExtentX = halfExtentY = 1.0; }
    int GetDimension() const override { return 2; }
    RtSharedPtr<CEntity2D> Clone() const override { return {}; }
    bool IsEqual(const CEntity2D&, double) const override { return false; }
    double UpdateExtents() override { return boundingRadius; }
    bool SetSize(double, double) override { return false; }
    bool ContainsEntity(const CGeometry2D&, const Pose2D&) const override { return false; }
    bool IsContainedInEntity(const CGeometry2D&, const Pose2D&) const override { return false; }
    bool IntersectsWith(const CGeometry2D&, const Pose2D&) const override { return false; }
    double DistanceTo(const CGeometry2D&, const Pose2D&) const override { return kNoValueMarker; }
    CSegment2D ClosestPointsTo(const CGeometry2D&, const Pose2D&) const override { return CSegment2D(); }
};

TEST(CompositeBody2D, NanChildrenDoNotHideNearerOnes) {
    CCompositeBody2D body;
    body.AddEntity(TileRect(1, 1, 5, 0));
    body.AddEntity(TileRect(1, 1, 2, 0));
    const RtSharedPtr<CEntity2D> none = MakeSharedInPlace<CNoDistance2D>();
    // Added last, after the nearest rectangle, so a search that let the latest value win would
    // lose the 1.5 expected below.
    body.AddEntity(none);
    const CLine2D line(0, 0, 0, 1);    // unbounded: the children one by one
    EXPECT_NEAR(body.Distance(line), 1.5, 1e-12);
    CCompositeBody2D onlyNone;
    onlyNone.AddEntity(none);
    EXPECT_TRUE(IsNoValueMarker(onlyNone.Distance(line)));
    // Bounded partners and composites go through the trees: the same rule,
    // not a distance of DBL_MAX that would read as nothing near.
    const CRectangle2D box(1, 1);
    // The box reaches x = 0.5 and the nearer rectangle begins at 1.5, which leaves 1.0.
    EXPECT_NEAR(body.Distance(box), 1.0, 1e-12);
    EXPECT_TRUE(IsNoValueMarker(onlyNone.Distance(box)));
    EXPECT_FALSE(onlyNone.DistanceResult(box));
    CCompositeBody2D pair;
    pair.AddEntity(TileRect(1, 1, 0, 0));
    EXPECT_NEAR(body.Distance(pair), 1.0, 1e-12);
    EXPECT_TRUE(IsNoValueMarker(onlyNone.Distance(pair)));
    // With no distance from the one child, the marker must come through whichever composite is
    // asked.
    EXPECT_TRUE(IsNoValueMarker(pair.Distance(onlyNone)));
    EXPECT_FALSE(onlyNone.DistanceResult(pair));
}

TEST(CompositeBody2D, NestedComposites) {
    // A child that is itself a composite, one of them empty.
    const RtSharedPtr<CCompositeBody2D> inner = CreateSharedCompositeBody2D(), hollow = CreateSharedCompositeBody2D();
    inner->AddEntity(TileRect(1, 1, 3, 0));
    CCompositeBody2D outer;
    outer.AddEntity(inner);
    // The hollow child is accepted but has nothing to measure. It must not spoil the distance its
    // siblings give, 3 - 0.5 - 0.5 = 2 on either side of the probe.
    outer.AddEntity(hollow);
    outer.AddEntity(TileRect(1, 1, -3, 0));
    const CRectangle2D probe(1, 1);
    EXPECT_NEAR(outer.Distance(probe), 2.0, 1e-12);
    EXPECT_FALSE(outer.Intersects(probe));
    CRectangle2D near(1, 1);
    // This probe covers x from 2 to 3 and the inner rectangle starts at 2.5, so the meeting is
    // found two levels down.
    near.SetLocalPosition(2.5, 0.2);
    EXPECT_TRUE(outer.Intersects(near));
    EXPECT_TRUE(near.Intersects(outer));
    EXPECT_NEAR(outer.DistanceResult(probe)->length, 2.0, 1e-12);
}

TEST(CompositeBody2D, WarmQueriesAllocateNothing) {
    std::mt19937_64 rng(8);
    CCompositeBody2D body;
    FillBody(body, 16, rng);
    CRectangle2D probe(1, 1);
    probe.SetLocalPosition(0.5, 0.25);
    (void)body.Distance(probe);
    (void)body.Intersects(probe);
    // Taken after one query of each kind, so whatever those set up on first use is not counted.
    const OrteliaMemStats before = OrteliaGetMemStats();
    double sum = 0;
    for (int i = 0; i < 10; ++i) {
        // The probe moves each round, so the claim covers fresh positions and not just a repeat of
        // the first query.
        probe.SetLocalPosition(0.3 * i, -0.2 * i);
        sum += body.Distance(probe);
        sum += body.Intersects(probe) ? 1 : 0;
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, before.allocations);
    EXPECT_GE(sum, 0);
}

TEST(BoxTree2D, PairsFromTheEnd) {
    // Five leaves L0..L4 in a row: (L3, L4), (L1, L2), then the two pairs,
    // then L0 with the rest.
    BoxTree2D tree;
    CPoint2D points[5];
    for (int i = 0; i < 5; ++i) {
        // Each box is a single point, at x = 0, -1, -2, -3 and -4, and the ids are one above the
        // leaf numbers, so L0 is id 1.
        const double lo[2] = {-double(i), 0}, hi[2] = {-double(i), 0};    // keys ascend with i
        tree.AddLeaf(lo, hi, &points[i], i + 1);
    }
    // Every leaf is in before Build, and the root is read only afterwards.
    tree.Build();
    const auto& root = tree.At(tree.Root());
    // Stops the test on any other kind, because left and right are followed as nodes from here on.
    ASSERT_EQ(root.kind, 1);
    EXPECT_EQ(tree.At(root.left).id, 1u);
    const auto& rest = tree.At(root.right);
    const auto& n12 = tree.At(rest.left);
    const auto& n34 = tree.At(rest.right);
    EXPECT_EQ(tree.At(n12.left).id, 2u);
    EXPECT_EQ(tree.At(n12.right).id, 3u);
    EXPECT_EQ(tree.At(n34.left).id, 4u);
    EXPECT_EQ(tree.At(n34.right).id, 5u);
    // The root's box is the union of the leaves, from L4 at -4 to L0 at 0.
    EXPECT_EQ(root.box.lo[0], -4);
    EXPECT_EQ(root.box.hi[0], 0);
}

TEST(BoxTree2D, BoxContainment) {
    // An excess of 1e-13 is within the tolerance of the containment test, while 1e-9 on the next
    // line is not.
    EXPECT_TRUE(BoxContainsBox2D({0, 0}, {2, 2}, {0, 0}, {2, 2 + 1e-13}));
    EXPECT_FALSE(BoxContainsBox2D({0, 0}, {2, 2}, {0, 0}, {2, 2 + 1e-9}));
    // A NaN corner cannot be shown to lie inside, so the box counts as not contained.
    EXPECT_FALSE(BoxContainsBox2D({0, 0}, {2, 2}, {NAN, 0}, {1, 1}));
}

}  // namespace
