// The spatial composite: its child bookkeeping, its answers against brute
// force over the children, its box tree against a linear scan, and the
// inside clearance of a composite in a solid.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "geometry/2d/box_routines.h"
#include "geometry/3d/shapes_3d_support.h"
#include "geometry/bodies/composite_body_3d.h"
#include "geometry/type_codes.h"
#include "ortelia/ortelia.h"
#include "runtime/util/no_value.h"

namespace {
namespace composite_3d_test_detail {

using namespace geo3dtest;

// Composites take handles to CGeometry3D. This pairs the ownership of p with a pointer cast up to
// that base, so the child and the caller's handle refer to one object. The static_cast limits T to
// classes derived from CGeometry3D.
template <class T>
RtSharedPtr<CGeometry3D> AsGeometry(const RtSharedPtr<T>& p) {
    return RtSharedPtr<CGeometry3D>(p, static_cast<CGeometry3D*>(p.Get()));
}

// A bounded entity of a code no table knows, counting the distance
// questions put to it and answering a fixed value.
class CountingEntity3D final : public CGeometry3D {
public:
    // The bounding radius is set by hand, as only the type code is passed to the base. A composite
    // accepts bounded entities only.
    explicit CountingEntity3D(double answer) : CGeometry3D(0x3302), answer_(answer) { boundingRadius = 1.0; }
    int32_t GetDimension() const override { return 3; }
    Vec3 GetBoundsMin() const override { return {-1, -1, -1}; }
    Vec3 GetBoundsMax() const override { return {1, 1, 1}; }
    // The copy takes over the answer but not the count, which starts again at 0.
    RtSharedPtr<CGeometry3D> Clone() const override { return AsGeometry(MakeSharedInPlace<CountingEntity3D>(answer_)); }
    // The partner is ignored, so the count shows how many children a composite asked, whatever it
    // was asked about.
    double Distance(const CGeometry3D&) const override {
        ++calls;
        return answer_;
    }
    // Mutable because Distance is const and still has to count.
    mutable int calls = 0;

private:
    double answer_;
};

// A random bounded primitive about the origin region.
RtSharedPtr<CPrimitive3D> RandomChild(std::mt19937_64& rng, double spread) {
    std::uniform_real_distribution<double> size(0.2, 1.0);
    RtSharedPtr<CPrimitive3D> e;
    switch (rng() % 6) {
        case 0: e = MakeSharedSphere3D(size(rng)); break;
        case 1: e = MakeSharedBox3D(size(rng), size(rng), size(rng)); break;
        case 2: e = MakeSharedCylinder3D(size(rng), size(rng)); break;
        // Both free components are at least 0.2, so the segment never shrinks to a point.
        case 3: e = MakeSharedSegment3D(0, 0, 0, size(rng), size(rng), 0); break;
        case 4: e = MakeSharedDisc3D(size(rng)); break;
        default: e = MakeSharedRectangle3D(size(rng), size(rng)); break;
    }
    e->SetLocalPose(RandomFrame(rng, spread));
    return e;
}

// Holds the composite together with its children, so a test can work out the brute-force answer
// from the same objects. The child at index i has composite id i + 1.
struct Group {
    RtSharedPtr<CCompositeBody3D> composite;
    std::vector<RtSharedPtr<CPrimitive3D>> children;
};

// The offset is added to the translation after the random pose is drawn. It shifts the whole group
// and leaves the rotations alone.
Group RandomGroup(std::mt19937_64& rng, int n, double spread, const Vec3& offset) {
    Group g{CreateSharedCompositeBody3D(), {}};
    for (int i = 0; i < n; ++i) {
        RtSharedPtr<CPrimitive3D> c = RandomChild(rng, spread);
        Frame3x4 f = c->GetLocalPose();
        f.t = f.t + offset;
        c->SetLocalPose(f);
        // A fresh composite hands out ids 1, 2, 3 and so on. The check here lets the tests rely on
        // that.
        EXPECT_EQ(g.composite->AddEntity(AsGeometry(c)), uint32_t(i + 1));
        g.children.push_back(c);
    }
    return g;
}

// Sorts the two corners on each axis, so the box has its low side first whichever way round an
// entity reports them.
Box3D BoxOf(const CGeometry3D& e) {
    const Vec3 a = e.GetBoundsMin(), b = e.GetBoundsMax();
    return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z),
            std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)};
}

}  // namespace composite_3d_test_detail
}  // namespace

TEST(CompositeBody3D, ChildBookkeepingAndTheEmptyComposite) {
    namespace d = composite_3d_test_detail;
    using namespace geo3dtest;
    CCompositeBody3D c;
    // Empty.
    EXPECT_EQ(std::bit_cast<uint64_t>(c.Distance(CSphere3D(1.0))), kNoValueBits);
    EXPECT_FALSE(c.DistanceResult(CSphere3D(1.0)));
    EXPECT_FALSE(c.Intersects(CSphere3D(1.0)));
    // With no children there is nothing that could stick out, so the empty composite is inside
    // everything. Contains stays false even for a point.
    EXPECT_TRUE(c.IsInside(CSphere3D(1.0)));
    EXPECT_FALSE(c.Contains(CPoint3D()));
    EXPECT_EQ(c.GetDimension(), -1);
    // This is the bit pattern of a quiet NaN. The bits are compared because a NaN never equals
    // itself.
    EXPECT_EQ(std::bit_cast<uint64_t>(c.GetBoundsMin().x), 0x7FF8000000000000ull);
    EXPECT_EQ(std::bit_cast<uint64_t>(c.GetBoundsMax().z), 0x7FF8000000000000ull);
    EXPECT_EQ(c.GetTypeId(), geometry_type::kCompositeBody3D);
    EXPECT_FALSE(c.IsElementary());
    // Refusals and the same entity twice.
    const RtSharedPtr<CSphere3D> ball = MakeSharedSphere3D(1.0);
    // Id 0 is the refusal, which is why child ids begin at 1. The empty handle, the unbounded
    // plane and line, and the composite itself are turned down. A composite that held itself would
    // send a walk over its children round without end.
    EXPECT_EQ(c.AddEntity(RtSharedPtr<CGeometry3D>()), 0u);
    EXPECT_EQ(c.AddEntity(d::AsGeometry(MakeSharedInPlace<CPlane3D>())), 0u);
    EXPECT_EQ(c.AddEntity(d::AsGeometry(MakeSharedLine3D({0, 0, 0}, {1, 0, 0}))), 0u);
    const RtSharedPtr<CCompositeBody3D> self = CreateSharedCompositeBody3D();
    EXPECT_EQ(self->AddEntity(d::AsGeometry(self)), 0u);
    EXPECT_EQ(c.AddEntity(d::AsGeometry(ball)), 1u);
    // Adding the same entity again returns its existing id and leaves the count at 1.
    EXPECT_EQ(c.AddEntity(d::AsGeometry(ball)), 1u);
    EXPECT_EQ(c.ChildCount(), 1u);
    const RtSharedPtr<CBox3D> box = MakeSharedBox3D(2, 4, 6);
    box->SetLocalPose(Frame3x4{kIdentityRotation, {5, 0, 0}});
    EXPECT_EQ(c.AddEntity(d::AsGeometry(box)), 2u);
    // Extents of the union box [-1, 6] x [-2, 2] x [-3, 3].
    EXPECT_NEAR(c.halfExtentX, 3.5, 1e-12);
    EXPECT_NEAR(c.halfExtentZ, 3.0, 1e-12);
    // The half extents are 3.5, 2 and 3. The radius is half the diagonal of the union box,
    // sqrt(12.25 + 4 + 9), or about 5.02.
    EXPECT_NEAR(c.GetBoundingRadius(), std::sqrt(3.5 * 3.5 + 4 + 9), 1e-12);
    EXPECT_EQ(c.GetDimension(), 3);
    // A clone keeps its children when the source drops one.
    const RtSharedPtr<CCompositeBody3D> clone = c.CloneShared();
    // No child has id 7, so the call reports false and changes nothing.
    EXPECT_FALSE(c.RemoveChild(7));
    EXPECT_TRUE(c.RemoveChild(2));
    EXPECT_EQ(clone->ChildCount(), 2u);
    CSphere3D far(0.5);
    far.SetLocalPose(Frame3x4{kIdentityRotation, {8, 0, 0}});
    // The far sphere begins at x = 8 - 0.5 = 7.5. The clone still has the box, which ends at 6, so
    // the gap is 1.5. The source has only the ball, which ends at 1, so its gap is 6.5.
    EXPECT_NEAR(clone->Distance(far), 1.5, 1e-12);
    EXPECT_NEAR(c.Distance(far), 6.5, 1e-12);
    // Ids start over after RemoveAllChildren; extents are zero in between.
    c.RemoveAllChildren();
    EXPECT_EQ(c.halfExtentX, 0.0);
    EXPECT_EQ(c.GetBoundingRadius(), 0.0);
    // The box was child 2 before and now gets 1, which shows that the numbering restarted.
    EXPECT_EQ(c.AddEntity(d::AsGeometry(box)), 1u);
    // One child: the child's own distance.
    EXPECT_EQ(c.Distance(far), box->Distance(far));
}

TEST(CompositeBody3D, UnboundedPartnersWalkTheChildrenInIdOrder) {
    namespace d = composite_3d_test_detail;
    CCompositeBody3D c;
    // The middle answer is the one within 1e-12. The last is larger, so asking it could not
    // improve the result.
    const RtSharedPtr<d::CountingEntity3D> a = MakeSharedInPlace<d::CountingEntity3D>(2.0),
                                           b = MakeSharedInPlace<d::CountingEntity3D>(1e-13),
                                           e = MakeSharedInPlace<d::CountingEntity3D>(0.5);
    c.AddEntity(d::AsGeometry(a));
    c.AddEntity(d::AsGeometry(b));
    c.AddEntity(d::AsGeometry(e));
    const CPlane3D plane;
    // The value comes back as measured and is not rounded down to 0.
    EXPECT_EQ(c.Distance(plane), 1e-13);
    EXPECT_EQ(a->calls + b->calls, 2);
    EXPECT_EQ(e->calls, 0);    // the walk stopped within 1e-12
    // A NaN child keeps no nearer value from being reported.
    CCompositeBody3D n;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The NaN stands between two numbers on purpose. A running minimum that it could overwrite
    // would lose the 0.5 seen before it and end at NaN or at 3.0.
    for (double v : {0.5, nan, 3.0}) n.AddEntity(d::AsGeometry(MakeSharedInPlace<d::CountingEntity3D>(v)));
    EXPECT_EQ(n.Distance(plane), 0.5);
    CCompositeBody3D allNan;
    allNan.AddEntity(d::AsGeometry(MakeSharedInPlace<d::CountingEntity3D>(nan)));
    // With nothing but NaN measured, the start value of the minimum must not leak out as a
    // distance.
    EXPECT_TRUE(std::isnan(allNan.Distance(plane)));
    // Bounded partners and composites too: nothing measured is no value,
    // never the largest distance.
    CCompositeBody3D lost;
    const RtSharedPtr<CSphere3D> nowhere = MakeSharedInPlace<CSphere3D>(1.0);
    Frame3x4 pose = kIdentityFrame;
    // A NaN translation makes every distance to this sphere NaN, although the sphere counts as
    // bounded and is accepted as a child.
    pose.t.x = nan;
    nowhere->SetLocalPose(pose);
    lost.AddEntity(d::AsGeometry(nowhere));
    const CSphere3D sphere(1.0);
    // The checks below mean something only if the child itself measures NaN, so the test ends here
    // if it doesn't.
    ASSERT_TRUE(std::isnan(nowhere->Distance(sphere)));
    EXPECT_TRUE(std::isnan(lost.Distance(sphere)));
    EXPECT_TRUE(std::isnan(lost.Distance(lost)));
    EXPECT_TRUE(std::isnan(sphere.Distance(lost)));
    // A result segment needs a measured pair. With none there is an empty handle, in line with the
    // NaN distance.
    EXPECT_FALSE(lost.DistanceResult(sphere));
}

TEST(CompositeBody3D, AnswersAgainstBruteForceOverTheChildren) {
    namespace d = composite_3d_test_detail;
    using namespace geo3dtest;
    std::mt19937_64 rng(6101);
    int meets = 0, misses = 0;
    for (int round = 0; round < 24; ++round) {
        // One to nine children, so a composite with a single child comes up as well.
        const int n = 1 + int(rng() % 9);
        const d::Group g = d::RandomGroup(rng, n, 3.0, {0, 0, 0});
        // Partners: a primitive, a plane, and another composite.
        const RtSharedPtr<CPrimitive3D> p = d::RandomChild(rng, 2.0);
        // Starting at DBL_MAX with fmin gives the plain minimum over the children. There is at
        // least one child, so the start value is always replaced.
        double brute = DBL_MAX;
        bool any = false;
        for (const auto& c : g.children) {
            brute = std::fmin(brute, c->Distance(*p));
            any = any || c->Intersects(*p);
        }
        SCOPED_TRACE(testing::Message() << "round " << round << " children " << n);
        EXPECT_NEAR(g.composite->Distance(*p), brute, 1e-12);
        // The same question from the primitive's side has to reach the same children and give the
        // same number.
        EXPECT_NEAR(p->Distance(*g.composite), brute, 1e-12);
        EXPECT_EQ(g.composite->Intersects(*p), any);
        EXPECT_EQ(p->Intersects(*g.composite), any);
        (any ? meets : misses)++;
        const RtSharedPtr<CSegment3D> r = g.composite->DistanceResult(*p);
        ASSERT_TRUE(r);
        EXPECT_NEAR(r->length, brute, 1e-9);
        // The second end lies on the partner itself: its distance to it is 0.
        EXPECT_NEAR(p->Distance(CPoint3D(r->GetEnd())), 0.0, 1e-9);
        const RtSharedPtr<CSegment3D> back = p->DistanceResult(*g.composite);
        ASSERT_TRUE(back);
        // The reversed query starts on the primitive, so its start has to coincide with the end of
        // the forward one.
        EXPECT_NEAR(Len3(back->GetStart() - r->GetEnd()), 0.0, 1e-9);

        CPlane3D plane;
        plane.SetLocalPose(RandomFrame(rng, 3.0));
        double toPlane = DBL_MAX;
        bool crosses = false;
        for (const auto& c : g.children) {
            toPlane = std::fmin(toPlane, c->Distance(plane));
            crosses = crosses || c->Intersects(plane);
        }
        // Against a plane the walk stops at the first child within 1e-12, which need not be the
        // nearest. With children at 1e-13 and 0 in that order the answer is 1e-13. Near contact
        // only the bound can be checked.
        if (toPlane > 1e-12) {
            EXPECT_NEAR(g.composite->Distance(plane), toPlane, 1e-12);
        } else {
            EXPECT_LE(g.composite->Distance(plane), 1e-12);
        }
        EXPECT_EQ(g.composite->Intersects(plane), crosses);

        const int m = 1 + int(rng() % 5);
        // The second group is shifted by 2 along x, so the two composites are not centred on the
        // same spot.
        const d::Group h = d::RandomGroup(rng, m, 3.0, {2.0, 0, 0});
        double pairs = DBL_MAX;
        bool pairMeets = false;
        for (const auto& a : g.children)
            for (const auto& b : h.children) {
                // Every child of one side meets every child of the other. With 9 and 5 children
                // that makes 45 pairs, and the tree descent has to find the minimum of them all.
                pairs = std::fmin(pairs, a->Distance(*b));
                pairMeets = pairMeets || a->Intersects(*b);
            }
        EXPECT_NEAR(g.composite->Distance(*h.composite), pairs, 1e-12);
        EXPECT_NEAR(h.composite->Distance(*g.composite), pairs, 1e-12);
        EXPECT_EQ(g.composite->Intersects(*h.composite), pairMeets);
        EXPECT_EQ(h.composite->Intersects(*g.composite), pairMeets);
        const RtSharedPtr<CSegment3D> pr = g.composite->DistanceResult(*h.composite);
        ASSERT_TRUE(pr);
        EXPECT_NEAR(pr->length, pairs, 1e-9);
    }
    // Both answers must come up more than three times in the 24 rounds, or the comparison of
    // Intersects would say little.
    EXPECT_GT(meets, 3);
    EXPECT_GT(misses, 3);
}

TEST(CompositeBody3D, TreeCandidatesMatchALinearScan) {
    namespace d = composite_3d_test_detail;
    using namespace geo3dtest;
    std::mt19937_64 rng(6102);
    for (int round = 0; round < 20; ++round) {
        const int n = 1 + int(rng() % 20);
        const d::Group g = d::RandomGroup(rng, n, 5.0, {0, 0, 0});
        const RtSharedPtr<CPrimitive3D> p = d::RandomChild(rng, 5.0);
        BoxTree3D mine, theirs;
        BuildChildBoxTree3D(g.composite->Children(), mine);
        // The partner becomes a tree of one leaf, so the same descent serves for a primitive and
        // for a composite.
        MakeLeafBoxTree3D(*p, theirs);
        // Every leaf pair reached by the descent (the leaf test never ends
        // it) against the children whose boxes overlap the partner's.
        std::vector<const CGeometry3D*> reached;
        // This stays false throughout, as the leaf test below never reports a hit. A hit would end
        // the descent early and leave the list of reached children short.
        bool found = false;
        BoxTreeIntersects(
            mine, mine.Root(), theirs, theirs.Root(), found,
            [](const BoxTreeBox<3>& x, const BoxTreeBox<3>& y) {
                // The tree's boxes are repacked so that the descent uses the same overlap routine
                // and the same 1e-12 tolerances as the scan below. With a different test, boxes
                // that barely touch could land in one list only.
                return Box3DOverlap(Box3D{x.lo[0], x.lo[1], x.lo[2], x.hi[0], x.hi[1], x.hi[2]},
                                    Box3D{y.lo[0], y.lo[1], y.lo[2], y.hi[0], y.hi[1], y.hi[2]}, 1e-12, 1e-12);
            },
            [&reached](const CGeometry3D& a, const CGeometry3D&) {
                // Only the child is recorded, because the partner's tree has a single leaf.
                reached.push_back(&a);
                return false;
            });
        std::vector<const CGeometry3D*> scan;
        for (const auto& c : g.children)
            if (Box3DOverlap(d::BoxOf(*c), d::BoxOf(*p), 1e-12, 1e-12)) scan.push_back(c.Get());
        // The descent visits children in tree order and the scan in id order, so both lists are
        // sorted by address before they are compared. Duplicates are kept, so a child reached
        // twice makes the test fail.
        std::sort(reached.begin(), reached.end());
        std::sort(scan.begin(), scan.end());
        EXPECT_EQ(reached, scan) << "round " << round;
        // The tree holds every child once, and its root box is the union.
        int leaves = 0;
        // The count relies on the root being the last node, so indices 0 to Root() cover the tree.
        // Nodes of kind 0 are the leaves.
        for (int32_t i = 0; i <= mine.Root(); ++i) leaves += mine.At(i).kind == 0;
        EXPECT_EQ(leaves, n);
        const Vec3 lo = g.composite->GetBoundsMin(), hi = g.composite->GetBoundsMax();
        // A union of boxes only picks minima and maxima and does no arithmetic, so the sides must
        // match exactly.
        EXPECT_EQ(mine.At(mine.Root()).box.lo[1], lo.y);
        EXPECT_EQ(mine.At(mine.Root()).box.hi[2], hi.z);
    }
}

TEST(CompositeBody3D, ACommonRigidMotionChangesNoAnswer) {
    namespace d = composite_3d_test_detail;
    using namespace geo3dtest;
    std::mt19937_64 rng(6103);
    for (int round = 0; round < 6; ++round) {
        const RtSharedPtr<CPoseNode> frame = NewFrameNode();
        const d::Group g = d::RandomGroup(rng, 5, 2.0, {0, 0, 0});
        const RtSharedPtr<CPrimitive3D> p = d::RandomChild(rng, 3.0);
        // The children and the partner hang below one frame. Moving that frame carries all of them
        // along and keeps their relative placement.
        for (const auto& c : g.children) CPoseNode::AttachChild(frame, RtSharedPtr<CPoseNode>(c, static_cast<CPoseNode*>(c.Get())));
        CPoseNode::AttachChild(frame, RtSharedPtr<CPoseNode>(p, static_cast<CPoseNode*>(p.Get())));
        const double before = g.composite->Distance(*p);
        const bool meets = g.composite->Intersects(*p);
        // The composite has already answered with the old poses. The move reaches its children
        // only through their parent, so anything kept from the first query has to be seen as out
        // of date.
        frame->SetLocalPose(RandomFrame(rng, 50.0));
        // The tolerance grows with the shift of up to about 50, because coordinates of that size
        // carry larger rounding errors than those near the origin.
        EXPECT_NEAR(g.composite->Distance(*p), before, 1e-9 * 50);
        EXPECT_NEAR(p->Distance(*g.composite), before, 1e-9 * 50);
        // At or near contact, rounding after the move can tip the yes or no answer. Intersects is
        // therefore compared only for pairs that were clearly apart, which means a miss has to
        // stay a miss.
        if (before > 1e-6) {
            EXPECT_EQ(g.composite->Intersects(*p), meets);
        }
    }
}

TEST(CompositeBody3D, InsideClearanceInASolid) {
    namespace d = composite_3d_test_detail;
    using namespace geo3dtest;
    const CBox3D room(10, 10, 10);
    const RtSharedPtr<CSphere3D> inner = MakeSharedSphere3D(1.0);
    inner->SetLocalPose(Frame3x4{kIdentityRotation, {1, 0, 0}});
    CCompositeBody3D one;
    one.AddEntity(d::AsGeometry(inner));
    EXPECT_NEAR(room.InsideClearance(one), room.InsideClearance(*inner), 1e-15);
    // The walls are at 5 and the sphere reaches x = 1 + 1 = 2, which leaves 3.
    EXPECT_NEAR(room.InsideClearance(one), 3.0, 1e-12);
    // The result is the body's own, reversed.
    const RtSharedPtr<CSegment3D> own = room.InsideClearanceResult(*inner), viaComposite = room.InsideClearanceResult(one);
    // Both handles are dereferenced next, so an empty one has to end the test here.
    ASSERT_TRUE(own && viaComposite);
    EXPECT_NEAR(viaComposite->length, own->length, 1e-15);
    EXPECT_NEAR(Len3(viaComposite->GetStart() - own->GetEnd()), 0, 1e-12);
    EXPECT_NEAR(Len3(viaComposite->GetEnd() - own->GetStart()), 0, 1e-12);
    // One body crossing the wall: 0, with a zero-length result on it.
    const RtSharedPtr<CBox3D> crossing = MakeSharedBox3D(2, 2, 2);
    // The box spans x from 4 to 6 and so passes through the wall at 5.
    crossing->SetLocalPose(Frame3x4{kIdentityRotation, {5, 0, 0}});
    one.AddEntity(d::AsGeometry(crossing));
    // The composite's clearance is the smallest over its children. The crossing box pulls it to 0
    // although the sphere alone still has 3.
    EXPECT_EQ(room.InsideClearance(one), 0.0);
    const RtSharedPtr<CSegment3D> zero = room.InsideClearanceResult(one);
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->length, 0.0);
    // The point reported for the contact has to lie on the body that crosses, not on the sphere,
    // which is clear of the wall.
    EXPECT_LE(crossing->Distance(CPoint3D(zero->GetStart())), 1e-12);
    // [0.5, NaN, 3.0]: the NaN child hides nothing.
    CCompositeBody3D mixed;
    const RtSharedPtr<CSphere3D> near = MakeSharedSphere3D(1.0), farther = MakeSharedSphere3D(1.0);
    // This sphere reaches x = 4.5 and leaves 0.5 to the wall, which makes it the child that
    // decides the answer.
    near->SetLocalPose(Frame3x4{kIdentityRotation, {3.5, 0, 0}});
    mixed.AddEntity(d::AsGeometry(near));
    mixed.AddEntity(d::AsGeometry(MakeSharedInPlace<d::CountingEntity3D>(1.0)));    // no clearance routine: NaN
    mixed.AddEntity(d::AsGeometry(farther));
    // Confirms that child 2 really gives NaN. Otherwise the next two checks would not show that a
    // NaN is passed over.
    EXPECT_TRUE(std::isnan(room.InsideClearance(*mixed.GetEntity(2))));
    EXPECT_NEAR(room.InsideClearance(mixed), 0.5, 1e-12);
    // The same minimum asked of the composite, with the room as the argument.
    EXPECT_NEAR(mixed.MinInsideClearance(room), 0.5, 1e-12);
    // Workspace containment of the composite: every child inside.
    CCompositeBody3D pair;
    pair.AddEntity(d::AsGeometry(near));
    pair.AddEntity(d::AsGeometry(farther));
    EXPECT_TRUE(room.Contains(pair));
    EXPECT_TRUE(pair.IsInside(room));
    EXPECT_FALSE(inner->IsInside(pair));    // a composite contains nothing
}

// The first round of queries may allocate while the composites build their storage. The same
// queries are then repeated between two readings of the allocation counter, which must not move.
TEST(CompositeBody3D, WarmQueriesAllocateNothing) {
    namespace d = composite_3d_test_detail;
    std::mt19937_64 rng(6104);
    const d::Group g = d::RandomGroup(rng, 16, 3.0, {0, 0, 0});
    const CBox3D box(1, 2, 3);
    const d::Group h = d::RandomGroup(rng, 4, 3.0, {1, 0, 0});
    (void)g.composite->Distance(box);
    (void)g.composite->Intersects(box);
    (void)g.composite->Distance(*h.composite);
    (void)h.composite->Intersects(*g.composite);
    // Read only after the groups and the box exist and each kind of tree query has run once. Work
    // done before this point doesn't count.
    const int64_t before = OrteliaGetMemStats().allocations;
    (void)g.composite->Distance(box);
    (void)g.composite->Intersects(box);
    (void)g.composite->Distance(*h.composite);
    (void)h.composite->Intersects(*g.composite);
    (void)g.composite->MinInsideClearance(box);
    // The measured stretch also holds one call that was not warmed up, MinInsideClearance, so that
    // one has to manage without allocating from the start.
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    const int64_t live = OrteliaGetMemStats().liveBlocks;
    {
        const RtSharedPtr<CSegment3D> r = g.composite->DistanceResult(box);
        // A result costs exactly one live block, so the segment and its reference count have to
        // share a single allocation.
        EXPECT_EQ(OrteliaGetMemStats().liveBlocks, live + 1);
    }
    // The handle went out of scope with the block above, and its memory has to be back by now.
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, live);
}

// Children below link frames take their bounds through a run that holds
// their parents: warm queries still allocate nothing.
TEST(CompositeBody3D, WarmQueriesOfChildrenBelowFramesAllocateNothing) {
    namespace d = composite_3d_test_detail;
    std::mt19937_64 rng(6106);
    const d::Group g = d::RandomGroup(rng, 12, 3.0, {0, 0, 0});
    std::vector<RtSharedPtr<CPoseNode>> frames;
    for (int i = 0; i < 3; ++i) {
        frames.push_back(NewFrameNode());
        frames.back()->SetLocalPose(geo3dtest::RandomFrame(rng, 2.0));
        // The frames form a chain, each below the one before, so a child of the last frame takes
        // its pose through three parents.
        if (i > 0) CPoseNode::AttachChild(frames[i - 1], frames.back());
    }
    // The 12 children are dealt out in turn, four to each frame.
    for (size_t k = 0; k < g.children.size(); ++k) geo3dtest::Link3D(frames[k % frames.size()], g.children[k]);
    const CBox3D box(1, 2, 3);
    (void)g.composite->Distance(box);
    const int64_t before = OrteliaGetMemStats().allocations;
    const double d0 = g.composite->Distance(box);
    (void)g.composite->Intersects(box);
    // This moves the children of frames 1 and 2, eight of the twelve. The move lies inside the
    // measured stretch, so neither it nor the rebuilding that follows may allocate.
    frames[1]->SetLocalPose(geo3dtest::RandomFrame(rng, 2.0));    // moved: the tree is built again
    (void)g.composite->Distance(box);
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    EXPECT_TRUE(std::isfinite(d0));
}

// A child that moves between queries takes the tree's path for few moved
// leaves; once warm, it allocates nothing either.
TEST(CompositeBody3D, WarmQueriesWithAChildMovingAllocateNothing) {
    namespace d = composite_3d_test_detail;
    std::mt19937_64 rng(6107);
    const d::Group g = d::RandomGroup(rng, 16, 3.0, {0, 0, 0});
    const CBox3D box(1, 2, 3);
    // Shifts one child by 0.05 along x, so between two queries only a single leaf of the tree is
    // out of date.
    const auto step = [&](size_t k) {
        Frame3x4 f = g.children[k]->GetLocalPose();
        f.t.x += 0.05;
        g.children[k]->SetLocalPose(f);
    };
    (void)g.composite->Distance(box);
    // Warms the path for moved leaves. The first query built the tree with nothing moved, so
    // without this step any storage that path needs would first be taken inside the measured
    // stretch.
    step(5);
    (void)g.composite->Distance(box);
    (void)g.composite->Intersects(box);
    const int64_t before = OrteliaGetMemStats().allocations;
    // Children 1 to 15 move one after another, so the update is tried at leaves all over the tree
    // and not just at the one used for warming up.
    for (size_t k = 1; k < g.children.size(); ++k) {
        step(k);
        (void)g.composite->Distance(box);
        (void)g.composite->Intersects(box);
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
}

// Const queries of one composite from several threads at once: each thread
// must get the answers of a lone caller (the composite's tree storage is
// shared between its queries).
TEST(CompositeBody3D, QueriesFromSeveralThreadsAtOnceKeepTheirAnswers) {
    namespace d = composite_3d_test_detail;
    std::mt19937_64 rng(6105);
    const d::Group g = d::RandomGroup(rng, 24, 3.0, {0, 0, 0});
    std::vector<RtSharedPtr<CPrimitive3D>> partners;
    std::vector<double> distance, length;
    std::vector<bool> meets;
    // All expected answers are taken by this one thread before any other starts.
    for (int k = 0; k < 32; ++k) {
        partners.push_back(d::RandomChild(rng, 4.0));
        distance.push_back(g.composite->Distance(*partners.back()));
        meets.push_back(g.composite->Intersects(*partners.back()));
        const RtSharedPtr<CSegment3D> r = g.composite->DistanceResult(*partners.back());
        // A length can't be negative, so -1 marks a query that gave no result.
        length.push_back(r ? r->length : -1.0);
    }
    // The threads only count mismatches here, and a single check after the join reports them.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 150; ++round)
                for (size_t k = 0; k < partners.size(); ++k) {
                    // Each thread starts seven partners further on: thread 3 begins at partner 21.
                    // Threads running in step therefore ask about different partners at the same
                    // moment, and a mix-up in shared storage shows as a wrong answer.
                    const size_t i = (k + size_t(t) * 7) % partners.size();
                    const CPrimitive3D& p = *partners[i];
                    // The bits are compared, so the answer has to be the very same double as the
                    // lone caller's. This also lets a NaN match itself.
                    if (std::bit_cast<uint64_t>(g.composite->Distance(p)) != std::bit_cast<uint64_t>(distance[i]))
                        ++wrong;
                    if (g.composite->Intersects(p) != meets[i]) ++wrong;
                    const RtSharedPtr<CSegment3D> r = g.composite->DistanceResult(p);
                    if ((r ? r->length : -1.0) != length[i]) ++wrong;
                }
        });
    // The threads hold references to the locals of this test, so they must all end before the
    // counter is read and the locals go away.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

namespace {
namespace composite_3d_nested_test_detail {

using namespace geo3dtest;
namespace c3 = composite_3d_test_detail;

// The primitives below a composite, through every nested composite.
void Flatten(const CCompositeBody3D& c, std::vector<const CGeometry3D*>& out) {
    c.Children().VisitInOrder([&out](const auto& node) {
        const CGeometry3D& e = *node.value;
        // The type code decides whether the cast below is valid, so a nested composite has to
        // report this code to be opened up.
        if (e.GetTypeId() == geometry_type::kCompositeBody3D)
            Flatten(static_cast<const CCompositeBody3D&>(e), out);
        else
            out.push_back(&e);
        // Returning true keeps the visit going to the next child.
        return true;
    });
}

// A primitive counts as its own single leaf, so the brute force treats both sides alike. The
// pointers don't own anything and hold only while the composites keep their children, so the list
// is made afresh for each comparison.
std::vector<const CGeometry3D*> LeavesOf(const CGeometry3D& e) {
    std::vector<const CGeometry3D*> out;
    if (e.GetTypeId() == geometry_type::kCompositeBody3D)
        Flatten(static_cast<const CCompositeBody3D&>(e), out);
    else
        out.push_back(&e);
    return out;
}

// A composite of primitives and nested composites (to the given depth);
// every primitive made is listed, some of them hang below the frames.
RtSharedPtr<CCompositeBody3D> NestedComposite(std::mt19937_64& rng, int depth, int most,
                                              std::vector<RtSharedPtr<CPrimitive3D>>& made,
                                              std::vector<RtSharedPtr<CCompositeBody3D>>& nested,
                                              const std::vector<RtSharedPtr<CPoseNode>>& frames) {
    const RtSharedPtr<CCompositeBody3D> c = CreateSharedCompositeBody3D();
    // At least one child is made at every level, so no composite starts out empty and the
    // brute-force minimum always has something to measure.
    const int n = 1 + int(rng() % uint64_t(most));
    for (int i = 0; i < n; ++i) {
        // About one child in three becomes a nested composite while depth is left. At depth 0 the
        // recursion ends, and no random number is drawn for this choice.
        if (depth > 0 && rng() % 3 == 0) {
            const RtSharedPtr<CCompositeBody3D> inner = NestedComposite(rng, depth - 1, 4, made, nested, frames);
            // The recursion has already listed the composites inside this one, so inner composites
            // come before the one that holds them.
            nested.push_back(inner);
            c->AddEntity(c3::AsGeometry(inner));
            continue;
        }
        const RtSharedPtr<CPrimitive3D> p = c3::RandomChild(rng, 3.0);
        // About a third of the primitives get a frame as parent. Their random pose then counts
        // relative to that frame, and they move whenever the frame does.
        if (rng() % 3 == 0) Link3D(frames[rng() % frames.size()], p);
        made.push_back(p);
        c->AddEntity(c3::AsGeometry(p));
    }
    return c;
}

// Every answer of the composite against the brute force over the
// primitives below it and below the partner.
void ExpectBruteForceAnswers(const CGeometry3D& mine, const CGeometry3D& other, const char* what) {
    SCOPED_TRACE(what);
    const std::vector<const CGeometry3D*> a = LeavesOf(mine), b = LeavesOf(other);
    double brute = DBL_MAX;
    bool meets = false;
    for (const CGeometry3D* x : a)
        for (const CGeometry3D* y : b) {
            brute = std::fmin(brute, x->Distance(*y));
            meets = meets || x->Intersects(*y);
        }
    const double got = mine.Distance(other), back = other.Distance(mine);
    // Near contact a query may stop at any pair within 1e-12, so only the bound is checked there.
    // Farther out the tolerance grows with the distance: for 4 it is 5e-12.
    if (brute > 1e-12) {
        EXPECT_NEAR(got, brute, 1e-12 * (1 + brute));
        EXPECT_NEAR(back, brute, 1e-12 * (1 + brute));
    } else {
        EXPECT_LE(std::fabs(got), 1e-12);
        EXPECT_LE(std::fabs(back), 1e-12);
    }
    EXPECT_EQ(mine.Intersects(other), meets);
    EXPECT_EQ(other.Intersects(mine), meets);
    const RtSharedPtr<CSegment3D> r = mine.DistanceResult(other);
    // This leaves the helper only, so the calling test goes on with its next comparison.
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->length, brute, 1e-9);
    // Its ends lie on some primitive of each side.
    double onMine = DBL_MAX, onOther = DBL_MAX;
    // The nearest primitive is enough. Several pairs can be equally close, so the test doesn't ask
    // which one the composite chose.
    for (const CGeometry3D* x : a) onMine = std::fmin(onMine, x->Distance(CPoint3D(r->GetStart())));
    for (const CGeometry3D* y : b) onOther = std::fmin(onOther, y->Distance(CPoint3D(r->GetEnd())));
    EXPECT_LE(onMine, 1e-9);
    EXPECT_LE(onOther, 1e-9);
    // Inside a room: every primitive inside.
    const CBox3D room(9, 9, 9);
    bool allInside = true;
    // The room reaches 4.5 from its centre. Nested composites have to pass the question down, as
    // the reference asks each primitive by itself.
    for (const CGeometry3D* x : a) allInside = allInside && x->IsInside(room);
    EXPECT_EQ(mine.IsInside(room), allInside);
}

}  // namespace composite_3d_nested_test_detail
}  // namespace

// Nested composites, children below frames, and children moved, added and
// removed after the trees were built: every answer stays the brute force's
// over the primitives.
TEST(CompositeBody3D, NestedAndMovedChildrenAnswerAsTheBruteForce) {
    namespace d = composite_3d_nested_test_detail;
    namespace c3 = composite_3d_test_detail;
    using namespace geo3dtest;
    std::mt19937_64 rng(6108);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        std::vector<RtSharedPtr<CPoseNode>> frames;
        for (int i = 0; i < 2; ++i) {
            frames.push_back(NewFrameNode());
            frames.back()->SetLocalPose(RandomFrame(rng, 1.0));
        }
        std::vector<RtSharedPtr<CPrimitive3D>> mine, theirs;
        std::vector<RtSharedPtr<CCompositeBody3D>> nestedMine, nestedTheirs;
        const RtSharedPtr<CCompositeBody3D> body = d::NestedComposite(rng, 2, 9, mine, nestedMine, frames);
        // Both composites hang some of their primitives below the same frames, so one frame's move
        // changes children on both sides at once.
        const RtSharedPtr<CCompositeBody3D> other = d::NestedComposite(rng, 1, 6, theirs, nestedTheirs, frames);
        const RtSharedPtr<CPrimitive3D> p = c3::RandomChild(rng, 3.0);
        CPlane3D plane;
        plane.SetLocalPose(RandomFrame(rng, 3.0));
        // Each step asks first and changes things afterwards. Step 0 builds the trees, and steps 1
        // to 3 question them after the changes of the step before.
        for (int step = 0; step < 4; ++step) {
            SCOPED_TRACE(testing::Message() << "step " << step);
            d::ExpectBruteForceAnswers(*body, *p, "primitive");
            d::ExpectBruteForceAnswers(*body, *other, "composite");
            // The plane: the walk over the children in id order.
            double toPlane = DBL_MAX;
            bool crosses = false;
            // The leaves are collected again in every step, because the changes below add and
            // remove children.
            for (const CGeometry3D* x : d::LeavesOf(*body)) {
                toPlane = std::fmin(toPlane, x->Distance(plane));
                crosses = crosses || x->Intersects(plane);
            }
            if (toPlane > 1e-12)
                EXPECT_NEAR(body->Distance(plane), toPlane, 1e-12 * (1 + toPlane));
            else
                EXPECT_LE(std::fabs(body->Distance(plane)), 1e-12);
            EXPECT_EQ(body->Intersects(plane), crosses);
            // Then move things under the warm trees: primitives, frames, a
            // nested composite's children.
            for (int k = 0; k < 3; ++k) {
                // The list can still hold a primitive that was removed from its composite earlier.
                // Moving that one is harmless, as the list keeps it alive and the brute force no
                // longer sees it.
                const RtSharedPtr<CPrimitive3D>& q = mine[rng() % mine.size()];
                Frame3x4 f = q->GetLocalPose();
                // The random part shifts x by -1.4, -0.7, 0, 0.7 or 1.4. The fixed shifts in y and
                // z make sure that the primitive moves in any case.
                f.t = f.t + Vec3{0.7 * (double(rng() % 5) - 2.0), 0.5, -0.3};
                q->SetLocalPose(f);
            }
            theirs[rng() % theirs.size()]->SetLocalPose(RandomFrame(rng, 3.0));
            frames[rng() % frames.size()]->SetLocalPose(RandomFrame(rng, 1.5));
            if (!nestedMine.empty()) {
                // The change is made on a nested composite, at whatever depth, without a call to
                // the outer one. The outer composite has to notice by itself that something below
                // it is different.
                const RtSharedPtr<CCompositeBody3D>& n = nestedMine[rng() % nestedMine.size()];
                // The last child is never taken away, so no nested composite runs empty.
                if (rng() % 2 == 0 && n->ChildCount() > 1) {
                    n->RemoveChild(n->Children().First().node->key);
                } else {
                    const RtSharedPtr<CPrimitive3D> q = c3::RandomChild(rng, 3.0);
                    // The new primitive joins the list, so later steps can move it like the
                    // others.
                    mine.push_back(q);
                    n->AddEntity(c3::AsGeometry(q));
                }
            }
        }
    }
}
