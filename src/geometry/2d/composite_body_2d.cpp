/*
 * Keeps a set of shared child entities under numeric ids and answers box, intersection, distance
 * and containment queries over them as one body. Ids come from a counter that starts at 0, so the
 * first child gets 1 and 0 stands for "no child" throughout. Intersection and nearest-child
 * queries go through box trees whose leaves carry the child ids; the winning id is then looked up
 * in the map to get the child. Containment first uses the intersection and box tests to reject,
 * then asks single children, and for a segment falls back to cutting it into pieces.
 */
#include "geometry/2d/composite_body_2d.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "geometry/2d/axis_sweep_2d.h"
#include "geometry/2d/box_routines.h"
#include "geometry/2d/intersection_sets_2d.h"
#include "geometry/2d/primitives_2d.h"
#include "geometry/bounds_min_max.h"
#include "runtime/util/no_value.h"

namespace {
namespace composite_body_2d_detail {

namespace gt = geometry_type;

// Used both as an absolute slack and, in NotBeyond, as a factor relative to the size of the
// coordinates.
constexpr double kTol = 1e-12;
// Much wider than kTol, because these boxes only pick candidates: an extra one costs a test, while
// a missed one would change the answer of Contains.
constexpr double kContainMargin = 1e-8;

using ChildMap = CCompositeBody2D::ChildMap;

// The callback returns true to go on and false to stop; the searches below rely on the stop to
// keep the value set by the last child visited.
template <class F>
void ForEachChild(const ChildMap& map, F f) {
    map.VisitInOrder([&f](const ChildMap::Node& node) { return f(node.key, node.value); });
}

Box2D ToBox(const BoxTreeBox<2>& b) { return {b.lo[0], b.lo[1], b.hi[0], b.hi[1]}; }

// A bounding radius of DBL_MAX marks an entity without finite extent. AddEntity refuses such
// entities as children, so the queries put this question to the other operand only.
bool Bounded(const CEntity2D& e) { return e.GetBoundingRadius() != DBL_MAX; }

const CCompositeBody2D* AsComposite(const CEntity2D& e) {
    return e.IsType(gt::kCompositeBody2D) ? static_cast<const CCompositeBody2D*>(&e) : nullptr;
}

// Passing the address of x as a pair of coordinates relies on x and y lying next to each other in
// Vec2. The leaf refers to the entity itself, so the entity must outlive the tree's use.
void AddLeafOf(BoxTree2D& tree, const CEntity2D& e, uint32_t id) {
    Vec2 lo, hi;
    e.GetBox(lo, hi);
    tree.AddLeaf(&lo.x, &hi.x, &e, id);    // (read in place: no copies)
}

// The entity's box widened by the margin, each axis ordered.
IdBox2D ExpandedBox2D(const CEntity2D& e, uint32_t id) {
    Vec2 lo, hi;
    e.GetBox(lo, hi);
    // A box given as x from 3 to 1 comes out as 1 - 1e-8 to 3 + 1e-8.
    return {id, Box2D{std::fmin(lo.x, hi.x) - kContainMargin, std::fmin(lo.y, hi.y) - kContainMargin,
                      std::fmax(lo.x, hi.x) + kContainMargin, std::fmax(lo.y, hi.y) + kContainMargin}};
}

// One corner coordinate a <= b within the tolerances (lower: a the outer).
bool NotBeyond(double a, double b, bool lower) {
    // Equal infinities already pass here, so two boxes open on the same side compare as contained.
    if (lower ? a <= b + kTol : a >= b - kTol) return true;
    // Without this an outer lower bound of +infinity would make the relative slack infinite, and
    // the last comparison would accept it against any finite b.
    if (lower ? (a == INFINITY || b == -INFINITY) : (b == INFINITY || a == -INFINITY)) return false;
    // Halving before adding keeps the mean of two huge coordinates from overflowing. Near 1e6 the
    // slack is about 1e-6, so a lower bound 5e-7 too high passes here though it fails the absolute
    // test.
    const double rel = std::fabs(a * 0.5 + b * 0.5) * kTol;
    return lower ? a <= b + rel : a >= b - rel;
}

}  // namespace composite_body_2d_detail
}  // namespace

namespace cbd = composite_body_2d_detail;

// Box overlap prunes pairs of nodes, starting from na and nb; the entities' own Intersects decides
// at the leaves.
void BoxTreeIntersects2D(const BoxTree2D& a, int32_t na, const BoxTree2D& b, int32_t nb, bool& found) {
    BoxTreeIntersects(
        a, na, b, nb, found,
        [](const BoxTreeBox<2>& x, const BoxTreeBox<2>& y) {
            // The slack keeps entities that just touch from being pruned by rounding in their
            // boxes.
            return Box2DOverlap(cbd::ToBox(x), cbd::ToBox(y), cbd::kTol, cbd::kTol);
        },
        [](const CEntity2D& x, const CEntity2D& y) { return x.Intersects(y); });
}

void BoxTreeMinDistance2D(const BoxTree2D& a, int32_t na, const BoxTree2D& b, int32_t nb, BoxTreeBest& best) {
    BoxTreeMinDistance(
        a, na, b, nb, best,
        [](const BoxTreeBox<2>& x, const BoxTreeBox<2>& y) {
            // The root is needed because box distances are weighed against the plain distances
            // that the leaves return.
            return std::sqrt(Box2DSquaredDistance(cbd::ToBox(x), cbd::ToBox(y)));
        },
        [](const CEntity2D& x, const CEntity2D& y) { return x.Distance(y); });
}

void NewEmptyBoxTree2D(BoxTree2D& tree) { tree.Clear(); }

// Lets a single entity take part in the tree-against-tree routines. Its leaf id 0 can't be
// mistaken for a child id.
void MakeLeafBoxTree2D(const CEntity2D& entity, BoxTree2D& tree) {
    tree.Clear();
    cbd::AddLeafOf(tree, entity, 0);
    tree.Build();
}

// Leaves carry the map keys, which is what allows a query's best.idA to be handed to GetEntity.
void BuildChildBoxTree2D(const CCompositeBody2D::ChildMap& children, BoxTree2D& tree) {
    tree.Clear();
    tree.Reserve(static_cast<int>(children.Count()));
    cbd::ForEachChild(children, [&tree](uint32_t id, const RtSharedPtr<CEntity2D>& child) {
        cbd::AddLeafOf(tree, *child, id);
        return true;
    });
    tree.Build();
}

// Tells whether box a holds box b, borders included, within the tolerances of NotBeyond. Any NaN
// corner gives false, so the NaN box of an empty composite neither holds nor is held.
bool BoxContainsBox2D(Vec2 aMin, Vec2 aMax, Vec2 bMin, Vec2 bMax) {
    for (double v : {aMin.x, aMin.y, aMax.x, aMax.y, bMin.x, bMin.y, bMax.x, bMax.y}) {
        if (std::isnan(v)) return false;
    }
    return cbd::NotBeyond(aMin.x, bMin.x, true) && cbd::NotBeyond(aMin.y, bMin.y, true) &&
           cbd::NotBeyond(aMax.x, bMax.x, false) && cbd::NotBeyond(aMax.y, bMax.y, false);
}

namespace {
namespace composite_body_2d_detail {

// Gives the shared child-query template its planar tree operations under fixed names.
struct TreeOps2D {
    static void Build(const ChildMap& m, BoxTree2D& t) { BuildChildBoxTree2D(m, t); }
    static void Leaf(const CEntity2D& e, BoxTree2D& t) { MakeLeafBoxTree2D(e, t); }
    static void Meet(const BoxTree2D& a, int32_t na, const BoxTree2D& b, int32_t nb, bool& found) {
        BoxTreeIntersects2D(a, na, b, nb, found);
    }
    static void Nearest(const BoxTree2D& a, int32_t na, const BoxTree2D& b, int32_t nb, BoxTreeBest& best) {
        BoxTreeMinDistance2D(a, na, b, nb, best);
    }
};

using Children = CompositeChildQueries<ChildMap, BoxTree2D, TreeOps2D>;

}  // namespace composite_body_2d_detail
}  // namespace

CCompositeBody2D::CCompositeBody2D()
    : CUnposedGeometry2D(cbd::gt::kCompositeBody2D), idCounter_(0), children_(ChildMap::CreateMap()) {}

// The new map is its own, but it holds the same child objects under the same ids: a change made to
// a child shows in both composites. Copying the counter keeps later additions from reusing an id
// already taken.
CCompositeBody2D::CCompositeBody2D(const CCompositeBody2D& other)
    : CUnposedGeometry2D(other), idCounter_(other.idCounter_), children_(ChildMap::CreateMap()) {
    cbd::ForEachChild(*other.children_, [this](uint32_t id, const RtSharedPtr<CEntity2D>& child) {
        children_->Insert(id, child);
        return true;
    });
}

CCompositeBody2D::~CCompositeBody2D() { ChildMap::DestroyMap(children_); }

// The highest dimension among the children, or -1 when there are none.
int CCompositeBody2D::GetDimension() const {
    int d = -1;
    cbd::ForEachChild(*children_, [&d](uint32_t, const RtSharedPtr<CEntity2D>& child) {
        const int c = child->GetDimension();
        if (c > d) d = c;
        return true;
    });
    return d;
}

Vec2 CCompositeBody2D::GetBoxMin() const {
    if (children_->Empty()) return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    Vec2 lo{DBL_MAX, DBL_MAX};
    cbd::ForEachChild(*children_, [&lo](uint32_t, const RtSharedPtr<CEntity2D>& child) {
        const Vec2 b = child->GetBoxMin();
        // fmin passes over a NaN operand, so a child with a NaN box, such as an empty nested
        // composite, doesn't spoil the result.
        lo = {std::fmin(lo.x, b.x), std::fmin(lo.y, b.y)};
        return true;
    });
    return lo;
}

Vec2 CCompositeBody2D::GetBoxMax() const {
    if (children_->Empty()) return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    Vec2 hi{-DBL_MAX, -DBL_MAX};
    cbd::ForEachChild(*children_, [&hi](uint32_t, const RtSharedPtr<CEntity2D>& child) {
        const Vec2 b = child->GetBoxMax();
        hi = {std::fmax(hi.x, b.x), std::fmax(hi.y, b.y)};
        return true;
    });
    return hi;
}

// Gathers both corners in one walk over the children; an empty composite gets NaN corners.
void CCompositeBody2D::GetBox(Vec2& lo, Vec2& hi) const {
    if (children_->Empty()) {
        lo = hi = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
        return;
    }
    lo = {DBL_MAX, DBL_MAX};
    hi = {-DBL_MAX, -DBL_MAX};
    cbd::ForEachChild(*children_, [&lo, &hi](uint32_t, const RtSharedPtr<CEntity2D>& child) {
        Vec2 a, b;
        child->GetBox(a, b);
        lo = {BoundMin(lo.x, a.x), BoundMin(lo.y, a.y)};
        hi = {BoundMax(hi.x, b.x), BoundMax(hi.y, b.y)};
        return true;
    });
}

// The radius is half the box diagonal, measured from the box centre: a box from (0, 0) to (6, 8)
// gives half extents 3 and 4 and radius 5. With no children all three stay 0.
double CCompositeBody2D::UpdateExtents() {
    halfExtentX = halfExtentY = boundingRadius = 0.0;
    if (!children_->Empty()) {
        const Vec2 lo = GetBoxMin(), hi = GetBoxMax();
        halfExtentX = (hi.x - lo.x) / 2.0;
        halfExtentY = (hi.y - lo.y) / 2.0;
        boundingRadius = std::sqrt(halfExtentX * halfExtentX + halfExtentY * halfExtentY);
    }
    return boundingRadius;
}

RtSharedPtr<CEntity2D> CCompositeBody2D::CloneShared() const { return MakeSharedInPlace<CCompositeBody2D>(*this); }

// Returns the child's id, or 0 when the entity is refused: an empty handle, this composite itself,
// or an entity without bounds.
uint32_t CCompositeBody2D::AddEntity(const RtSharedPtr<CEntity2D>& entity) {
    if (!entity) return 0;
    if (entity->IsType(cbd::gt::kCompositeBody2D) && entity.Get() == this) return 0;
    if (entity->GetBoundingRadius() == DBL_MAX) return 0;
    uint32_t found = 0;
    cbd::ForEachChild(*children_, [&](uint32_t id, const RtSharedPtr<CEntity2D>& child) {
        // Identity is by address: adding the same object again returns its existing id, while an
        // equal but separate object becomes a new child.
        if (child.Get() != entity.Get()) return true;
        found = id;
        return false;
    });
    if (found == 0) {
        found = ++idCounter_;
        children_->Insert(found, entity);
    }
    // Runs for a repeated entity too, so the extents then follow the children's present boxes.
    UpdateExtents();
    return found;
}

// An unknown id, 0 included, gives an empty handle.
RtSharedPtr<CEntity2D> CCompositeBody2D::GetEntity(uint32_t id) const {
    const ChildMap::Node* n = children_->Find(id);
    return n ? n->value : RtSharedPtr<CEntity2D>();
}

void CCompositeBody2D::Clear() {
    // Numbering starts again at 1, so an id obtained before the call may later name a different
    // child.
    idCounter_ = 0;
    children_->ClearByErase();
}

// Each child must lie in the other entity on its own, and the walk stops at the first that
// doesn't. An empty composite counts as contained.
bool CCompositeBody2D::IsContainedIn(const CEntity2D& other) const {
    bool all = true;
    cbd::ForEachChild(*children_, [&](uint32_t, const RtSharedPtr<CEntity2D>& child) {
        all = other.Contains(*child);
        return all;
    });
    return all;
}

bool CCompositeBody2D::Intersects(const CEntity2D& other) const {
    if (children_->Empty()) return false;
    if (const CCompositeBody2D* o = cbd::AsComposite(other)) {
        if (o->children_->Empty()) return false;
        return cbd::Children::IntersectsComposite(*children_, trees_, *o->children_, o->trees_);
    }
    return cbd::Children::Intersects(*children_, trees_, other, cbd::Bounded(other));
}

// Takes one of three routes: tree against tree for two composites, a tree search for a bounded
// entity, and a plain walk over the children for an unbounded one, which has no finite box to
// prune by. An empty operand gives kNoValueMarker.
double CCompositeBody2D::Distance(const CEntity2D& other) const {
    if (children_->Empty()) return kNoValueMarker;
    BoxTreeBest best;
    if (const CCompositeBody2D* o = cbd::AsComposite(other)) {
        if (o->children_->Empty()) return kNoValueMarker;
        // No pair measured (every pair NaN): no value, not DBL_MAX, which
        // would read as nothing near.
        if (!cbd::Children::ClosestPair(*children_, trees_, *o->children_, o->trees_, best)) return kNoValueMarker;
        return best.distance;
    }
    if (cbd::Bounded(other)) {
        cbd::Children::Nearest(*children_, trees_, other, best);
        // An id still 0 means that no child yielded a distance.
        return best.idA == 0 ? kNoValueMarker : best.distance;
    }
    // A NaN from one child does not hide a nearer one; NaN only when every
    // child answers NaN.
    return cbd::Children::MinOverChildren(*children_, kNoValueMarker,
                                          [&other](const CEntity2D& child) { return child.Distance(other); });
}

// Follows the same routes as Distance, but uses the trees only to find the nearest children; the
// closest segment is then computed for that one pair. Where Distance gives the marker for want of
// children or of a measured pair, the handle is empty.
RtSharedPtr<CSegment2D> CCompositeBody2D::DistanceResult(const CEntity2D& other) const {
    if (children_->Empty()) return {};
    BoxTreeBest best;
    if (const CCompositeBody2D* o = cbd::AsComposite(other)) {
        if (o->children_->Empty()) return {};
        if (!cbd::Children::ClosestPair(*children_, trees_, *o->children_, o->trees_, best)) return {};
        const RtSharedPtr<CEntity2D> a = GetEntity(best.idA), b = o->GetEntity(best.idB);
        // The ids come from the tree leaves, so each must still be a key in its map; a miss means
        // tree and map disagree.
        if (!a || !b) RaiseFatal(kRaiseBadIndex);
        return a->DistanceResult(*b);
    }
    if (cbd::Bounded(other)) {
        cbd::Children::Nearest(*children_, trees_, other, best);
        if (best.idA == 0) return {};
        const RtSharedPtr<CEntity2D> child = GetEntity(best.idA);
        if (!child) RaiseFatal(kRaiseBadIndex);
        return child->DistanceResult(other);
    }
    return cbd::Children::ShortestOverChildren(*children_,
                                               [&other](const CEntity2D& child) { return child.DistanceResult(other); });
}

bool CCompositeBody2D::Contains(const CEntity2D& other) const {
    // Also settles the empty cases, since Intersects is false when either composite has no
    // children.
    if (!Intersects(other)) return false;
    Vec2 lo, hi, otherLo, otherHi;
    GetBox(lo, hi);
    other.GetBox(otherLo, otherHi);
    if (!BoxContainsBox2D(lo, hi, otherLo, otherHi)) return false;
    if (const CCompositeBody2D* o = cbd::AsComposite(other)) {
        bool all = !o->children_->Empty();
        cbd::ForEachChild(*o->children_, [&](uint32_t, const RtSharedPtr<CEntity2D>& child) {
            // Each child is tested against the whole composite, so different children of the other
            // may lie in different children of this one.
            all = Contains(*child);
            return all;
        });
        return all;
    }
    // The candidates: children whose widened boxes meet the other's.
    RtVector<IdBox2D> records;
    records.Reserve(children_->Count());
    cbd::ForEachChild(*children_, [&](uint32_t id, const RtSharedPtr<CEntity2D>& child) {
        records.PushBack(cbd::ExpandedBox2D(*child, id));
        return true;
    });
    // One past the counter, so the query's id differs from every child id.
    const IdBox2D query = cbd::ExpandedBox2D(other, idCounter_ + 1);
    RtVector<IdPair> pairs;
    FindOverlappingPairs(records.Data(), records.Count(), &query, 1, pairs);
    for (const IdPair& p : pairs) {
        // One child holding the whole entity is enough.
        if (GetEntity(p.first)->Contains(other)) return true;
    }
    // Other kinds must fit within a single child: a rectangle spread over two adjoining ones is
    // reported as not contained.
    if (!other.IsType(cbd::gt::kSegment2D)) return false;

    // A segment across several children: cut it where it crosses their
    // outlines; every piece must lie in some child (its midpoint decides,
    // since a piece crosses no outline).
    const CSegment2D& s = static_cast<const CSegment2D&>(other);
    const Vec2 a = s.GetStart(), b = s.GetEnd();
    const double ex = b.x - a.x, ey = b.y - a.y, l2 = ex * ex + ey * ey;
    RtVector<double> cuts;
    // The two ends are cuts as well, so the pieces together cover the whole segment.
    cuts.PushBack(0.0);
    cuts.PushBack(1.0);
    for (const IdPair& p : pairs) {
        const RtSharedPtr<CEntity2D> child = GetEntity(p.first);
        if (!child->IsElementary()) return false;    // no intersection set to cut by
        const auto cutAt = [&](Vec2 q) {
            // Projects the point onto the segment as a fraction of its length: for (0, 0) to (4,
            // 0), the point (3, 0) gives 12 / 16 = 0.75. A segment of zero length puts every cut
            // at 0, avoiding a division by zero.
            cuts.PushBack(l2 > 0.0 ? ((q.x - a.x) * ex + (q.y - a.y) * ey) / l2 : 0.0);
        };
        const EntitySet2D pieces = AsPosed(*child).Intersection(s);
        for (const RtSharedPtr<CEntity2D>& piece : pieces) cutAt(AsPosed(*piece).GetGlobalPosition());
        // The intersection set keeps points only; a segment child lying
        // along the other holds it only between the ends of their overlap.
        if (child->IsType(cbd::gt::kSegment2D)) {
            const RtSharedPtr<CEntity2D> overlap = IntersectSegments2D(static_cast<const CSegment2D&>(*child), s);
            if (overlap && overlap->IsType(cbd::gt::kSegment2D)) {
                const CSegment2D& o = static_cast<const CSegment2D&>(*overlap);
                cutAt(o.GetStart());
                cutAt(o.GetEnd());
            }
        }
    }
    // Insertion sort into ascending order, needed because the next loop takes neighbouring cuts as
    // the ends of a piece: 0, 1, 0.5 becomes 0, 0.5, 1.
    for (uint64_t i = 1; i < cuts.Count(); ++i) {
        const double v = cuts[i];
        uint64_t j = i;
        while (j > 0 && cuts[j - 1] > v) {
            cuts[j] = cuts[j - 1];
            --j;
        }
        cuts[j] = v;
    }
    for (uint64_t i = 1; i < cuts.Count(); ++i) {
        // Cuts 0, 0.5, 1 on a segment from (0, 0) to (4, 0) test the points (1, 0) and (3, 0). Two
        // equal cuts make a piece of no length, whose midpoint is the cut point itself, and that
        // must lie in a child too.
        const double m = 0.5 * (cuts[i - 1] + cuts[i]);
        const CPoint2D mid(a.x + m * ex, a.y + m * ey);
        bool inSome = false;
        cbd::ForEachChild(*children_, [&](uint32_t, const RtSharedPtr<CEntity2D>& child) {
            inSome = child->Contains(mid);
            return !inSome;
        });
        if (!inSome) return false;
    }
    return true;
}

RtSharedPtr<CCompositeBody2D> CreateSharedCompositeBody2D() { return MakeShared<CCompositeBody2D>(); }
