/*
 * Answers bounds, overlap and distance queries for a set of child geometries as if they were one
 * body. A query first settles the case of no children, then goes by the partner: another composite
 * is met tree against tree, a bounded entity is searched through the trees, and for distances an
 * unbounded one is put to the children one by one. The trees live in trees_ and reach this file's
 * box functions through TreeOps3D, the hooks of the shared query template. Whatever changes the
 * child map must report it to trees_ and then refresh the half extents, as adding and removing do.
 */
#include "geometry/bodies/composite_body_3d.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "geometry/2d/box_routines.h"
#include "geometry/bounds_min_max.h"
#include "geometry/3d/pair_dispatch_3d.h"
#include "geometry/3d/primitives_3d.h"
#include "geometry/type_codes.h"
#include "runtime/services/fatal.h"
#include "runtime/util/no_value.h"

namespace {
namespace composite_body_3d_detail {

// The single and the paired overlap test must pass the same tolerance, or a node pair could be
// answered differently when asked alone and when asked beside its sibling.
constexpr double kTol = 1e-12;

using ChildMap = CCompositeBody3D::ChildMap;

Box3D ToBox(const BoxTreeBox<3>& b) { return {b.lo[0], b.lo[1], b.lo[2], b.hi[0], b.hi[1], b.hi[2]}; }

// The box distance of the tree traversal; a node's two children are
// measured together, both roots in one instruction (each lane rounded as
// the scalar root).
struct BoxDistance3D {
    // Gives a length, not its square, because Distance returns the search's best value as it
    // stands.
    double operator()(const BoxTreeBox<3>& x, const BoxTreeBox<3>& y) const {
        return std::sqrt(Box3DSquaredDistance(ToBox(x), ToBox(y)));
    }
#if defined(__SSE2__)
    BoxTreeDistances operator()(const BoxTreeBox<3>& x1, const BoxTreeBox<3>& y1, const BoxTreeBox<3>& x2,
                                const BoxTreeBox<3>& y2) const {
        // Against one partner node (a node of the first tree split), the
        // partner's own terms are worked out once.
        const __m128d s = &y1 == &y2 ? Box3DSquaredDistancePair(x1.lo, x1.hi, y1.lo, y1.hi, x2.lo, x2.hi, y1.lo, y1.hi)
                                     : Box3DSquaredDistancePair(x1.lo, x1.hi, y1.lo, y1.hi, x2.lo, x2.hi, y2.lo, y2.hi);
        const __m128d d = _mm_sqrt_pd(s);
        // _mm_cvtsd_f64 reads just the low lane, so the unpack brings the high one down for the
        // second result. Squares of 9 (low) and 16 (high) leave as {3, 4}.
        return {_mm_cvtsd_f64(d), _mm_cvtsd_f64(_mm_unpackhi_pd(d, d))};
    }
#endif
};

// The box overlap of the tree traversal; a node's two children are asked
// together, in shared lanes.
struct BoxOverlap3D {
    bool operator()(const BoxTreeBox<3>& x, const BoxTreeBox<3>& y) const {
        return Box3DOverlap(ToBox(x), ToBox(y), kTol, kTol);
    }
#if defined(__SSE2__)
    int operator()(const BoxTreeBox<3>& x1, const BoxTreeBox<3>& y1, const BoxTreeBox<3>& x2, const BoxTreeBox<3>& y2) const {
        // The comparison is of addresses, not contents: equal boxes held in two places take the
        // general form, with the same answer.
        return &y1 == &y2 ? Box3DOverlapPair(x1.lo, x1.hi, y1.lo, y1.hi, x2.lo, x2.hi, y1.lo, y1.hi, kTol, kTol)
                          : Box3DOverlapPair(x1.lo, x1.hi, y1.lo, y1.hi, x2.lo, x2.hi, y2.lo, y2.hi, kTol, kTol);
    }
#endif
};

// A radius of exactly DBL_MAX marks an entity without finite extent. AddEntity refuses the same
// value, so an unbounded entity can be a query partner but is not accepted as a child.
bool Bounded(const CGeometry3D& e) { return e.GetBoundingRadius() != DBL_MAX; }

// The static cast rests on the type id alone, so no other class may pass kCompositeBody3D to the
// base constructor.
const CCompositeBody3D* AsComposite(const CGeometry3D& e) {
    return e.GetTypeId() == geometry_type::kCompositeBody3D ? static_cast<const CCompositeBody3D*>(&e) : nullptr;
}

// (The tree reads each corner's three coordinates in place.)
void AddLeafOf(BoxTree3D& tree, const CGeometry3D& e, uint32_t id) {
    Vec3 lo, hi;
    e.GetBounds(lo, hi);
    // The leaf refers to the entity by plain address and takes no share in it. The entity must
    // therefore outlive the leaf, which for children means until the map drops them.
    tree.AddLeaf(&lo.x, &hi.x, &e, id);
}

// Children below link frames mostly share their parents: the run asks each
// parent's global pose once.
[[gnu::always_inline]] inline void AddLeafOf(BoxTree3D& tree, const CGeometry3D& e, uint32_t id,
                                             SharedParentBounds3D& run) {
    Vec3 lo, hi;
    run.Of(e, lo, hi);
    tree.AddLeaf(&lo.x, &hi.x, &e, id);
}

}  // namespace composite_body_3d_detail
}  // namespace

namespace cb3 = composite_body_3d_detail;

namespace {
namespace composite_body_3d_detail {

// Stateless hooks that the query template calls by these names. Rebuild gets no child map: it
// works from the entities already in the leaves, so it is valid only while those are still the
// current children. After a change of children Build has to run instead.
struct TreeOps3D {
    static void Build(const ChildMap& m, BoxTree3D& t) { BuildChildBoxTree3D(m, t); }
    // The same children as at the last build (the composite reports every
    // change of its children).
    static void Rebuild(BoxTree3D& t) { RebuildChildBoxTree3D(t); }
    static void Leaf(const CGeometry3D& e, BoxTree3D& t) { MakeLeafBoxTree3D(e, t); }
    static void Meet(const BoxTree3D& a, int32_t na, const BoxTree3D& b, int32_t nb, bool& found) {
        BoxTreeIntersects3D(a, na, b, nb, found);
    }
    static void Nearest(const BoxTree3D& a, int32_t na, const BoxTree3D& b, int32_t nb, BoxTreeBest& best) {
        BoxTreeMinDistance3D(a, na, b, nb, best);
    }
    // The same measurement as in BoxTreeMinDistance3D, so a pair is judged alike whether it is
    // reached through a tree or directly.
    static double Below(const CGeometry3D& x, const CGeometry3D& y, double beat) { return DistanceBelow(x, y, beat); }
};

using Children = CompositeChildQueries<ChildMap, BoxTree3D, TreeOps3D>;

// The callback returns true to go on and false to end the walk; AddEntity and IsInside use the
// early end.
template <class F>
void ForEachChild(const ChildMap& map, F f) {
    Children::ForEach(map, f);
}

}  // namespace composite_body_3d_detail
}  // namespace

void BoxTreeIntersects3D(const BoxTree3D& a, int32_t na, const BoxTree3D& b, int32_t nb, bool& found) {
    BoxTreeIntersects(
        a, na, b, nb, found,
        cb3::BoxOverlap3D{}, [](const CGeometry3D& x, const CGeometry3D& y) { return x.Intersects(y); });
}

void BoxTreeMinDistance3D(const BoxTree3D& a, int32_t na, const BoxTree3D& b, int32_t nb, BoxTreeBest& best) {
    BoxTreeMinDistance(
        a, na, b, nb, best,
        cb3::BoxDistance3D{},
        [](const CGeometry3D& x, const CGeometry3D& y, double beat) { return DistanceBelow(x, y, beat); });
}

// Id 0 cannot be mistaken for a child, since AddEntity numbers children from 1.
void MakeLeafBoxTree3D(const CGeometry3D& entity, BoxTree3D& tree) {
    tree.Clear();
    cb3::AddLeafOf(tree, entity, 0);
    tree.Build();
}

// The order matters: the old leaves go first, then room for all new ones is made, then they are
// added, and Build pairs them last. Reserve also makes the input records that
// RebuildChildBoxTree3D looks for. This function does not fill them; a later rebuild does.
void BuildChildBoxTree3D(const CCompositeBody3D::ChildMap& children, BoxTree3D& tree) {
    tree.Clear();
    tree.Reserve(static_cast<int>(children.Count()));
    SharedParentBounds3D run;
    cb3::ForEachChild(children, [&tree, &run](uint32_t id, const RtSharedPtr<CGeometry3D>& child) {
        cb3::AddLeafOf(tree, *child, id, run);
        return true;
    });
    tree.Build();
}

void RebuildChildBoxTree3D(BoxTree3D& tree) {
    SharedParentBounds3D run;
    RootBoundsInputs3D* kept = tree.Inputs(tree.LastLeaves());
    // Null means fewer records than leaves. A tree that never saw a Reserve has none, so even a
    // single leaf comes here, and every box is worked out anew.
    if (!kept) {
        tree.RebuildLeaves<Vec3>([&run](const CGeometry3D& e, Vec3& lo, Vec3& hi) { run.Of(e, lo, hi); });
        return;
    }
    tree.RebuildLeaves<Vec3>([&run, kept](int i, bool again, const CGeometry3D& e, Vec3& lo, Vec3& hi) {
        RootBoundsInputs3D& k = kept[i];
        // Both conditions count: a record may be freshly constructed or lie in moved storage, and
        // then its contents prove nothing about the box. Returning false keeps the leaf's present
        // box, and lo and hi stay unwritten.
        if (again && k.Same(e)) return false;
        // This form also notes in k what the box was worked out from, for the comparison at the
        // next rebuild.
        run.Of(e, lo, hi, k);
        return true;
    });
}

CCompositeBody3D::CCompositeBody3D()
    : CGeometry3D(geometry_type::kCompositeBody3D), lastChildId_(0), children_(ChildMap::CreateMap()) {}

// The id counter is copied along with the children, so ids stay unique in the copy too: if the
// source gave out 1, 2, 3 and then removed 3, the copy's next child gets 4. trees_ is not copied;
// the copy starts with a store of its own.
CCompositeBody3D::CCompositeBody3D(const CCompositeBody3D& other)
    : CGeometry3D(other), lastChildId_(other.lastChildId_), children_(ChildMap::CreateMap()) {
    cb3::ForEachChild(*other.children_, [this](uint32_t id, const RtSharedPtr<CGeometry3D>& child) {
        children_->Insert(id, child);
        return true;
    });
}

CCompositeBody3D::~CCompositeBody3D() { ChildMap::DestroyMap(children_); }

int32_t CCompositeBody3D::GetDimension() const {
    int32_t d = -1;
    cb3::ForEachChild(*children_, [&d](uint32_t, const RtSharedPtr<CGeometry3D>& child) {
        const int32_t c = child->GetDimension();
        if (c > d) d = c;
        return true;
    });
    return d;
}

Vec3 CCompositeBody3D::GetBoundsMin() const {
    constexpr double q = std::numeric_limits<double>::quiet_NaN();
    // Has to come before the loop, or the starting DBL_MAX would leave as if it were a bound.
    if (children_->Empty()) return {q, q, q};
    Vec3 lo{DBL_MAX, DBL_MAX, DBL_MAX};
    cb3::ForEachChild(*children_, [&lo](uint32_t, const RtSharedPtr<CGeometry3D>& child) {
        const Vec3 b = child->GetBoundsMin();
        // fmin returns the number when one side is NaN, so a nested composite without children
        // does not spoil the union: x minima of NaN, 4 and -2 give -2.
        lo = {std::fmin(lo.x, b.x), std::fmin(lo.y, b.y), std::fmin(lo.z, b.z)};
        return true;
    });
    return lo;
}

Vec3 CCompositeBody3D::GetBoundsMax() const {
    constexpr double q = std::numeric_limits<double>::quiet_NaN();
    if (children_->Empty()) return {q, q, q};
    // The start must be the lowest double, -DBL_MAX. numeric_limits<double>::min() is a tiny
    // positive number and would win over children lying wholly at negative coordinates.
    Vec3 hi{-DBL_MAX, -DBL_MAX, -DBL_MAX};
    cb3::ForEachChild(*children_, [&hi](uint32_t, const RtSharedPtr<CGeometry3D>& child) {
        const Vec3 b = child->GetBoundsMax();
        hi = {std::fmax(hi.x, b.x), std::fmax(hi.y, b.y), std::fmax(hi.z, b.z)};
        return true;
    });
    return hi;
}

// Fetches both corners with one call per child, where GetBoundsMin and GetBoundsMax would walk the
// children twice.
void CCompositeBody3D::GetBounds(Vec3& lo, Vec3& hi) const {
    constexpr double q = std::numeric_limits<double>::quiet_NaN();
    if (children_->Empty()) {
        lo = hi = {q, q, q};
        return;
    }
    lo = {DBL_MAX, DBL_MAX, DBL_MAX};
    hi = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    cb3::ForEachChild(*children_, [&lo, &hi](uint32_t, const RtSharedPtr<CGeometry3D>& child) {
        Vec3 a, b;
        child->GetBounds(a, b);
        lo = {BoundMin(lo.x, a.x), BoundMin(lo.y, a.y), BoundMin(lo.z, a.z)};
        hi = {BoundMax(hi.x, b.x), BoundMax(hi.y, b.y), BoundMax(hi.z, b.z)};
        return true;
    });
}

// The stored extents are a snapshot. GetBounds asks the children each time, but these fields
// change only when this method runs, so a child that moves leaves them as they were until the next
// call.
void CCompositeBody3D::UpdateBounds() {
    halfExtentX = halfExtentY = halfExtentZ = boundingRadius = 0.0;
    // Without children the zeros stay. Going on would turn the NaN bounds into NaN extents.
    if (children_->Empty()) return;
    const Vec3 lo = GetBoundsMin(), hi = GetBoundsMax();
    halfExtentX = (hi.x - lo.x) / 2.0;
    halfExtentY = (hi.y - lo.y) / 2.0;
    halfExtentZ = (hi.z - lo.z) / 2.0;
    // A union box from (0,0,0) to (2,4,4) has half extents 1, 2, 2 and so a radius of 3.
    boundingRadius = std::sqrt(halfExtentX * halfExtentX + halfExtentY * halfExtentY + halfExtentZ * halfExtentZ);
}

RtSharedPtr<CCompositeBody3D> CCompositeBody3D::CloneShared() const { return MakeSharedInPlace<CCompositeBody3D>(*this); }

RtSharedPtr<CGeometry3D> CCompositeBody3D::Clone() const {
    const RtSharedPtr<CCompositeBody3D> c = CloneShared();
    // The new handle shares ownership with c and points at its base part, so the clone lives on
    // after c goes.
    return RtSharedPtr<CGeometry3D>(c, static_cast<CGeometry3D*>(c.Get()));
}

uint32_t CCompositeBody3D::AddEntity(const RtSharedPtr<CGeometry3D>& entity) {
    // The empty handle is tested first because the later tests read through it.
    if (!entity || entity.Get() == this || entity->GetBoundingRadius() == DBL_MAX) return 0;
    uint32_t found = 0;
    cb3::ForEachChild(*children_, [&](uint32_t id, const RtSharedPtr<CGeometry3D>& child) {
        // Identity is by address. Two equal but separate entities become two children.
        if (child.Get() != entity.Get()) return true;
        found = id;
        return false;
    });
    if (found == 0) {
        found = ++lastChildId_;
        children_->Insert(found, entity);
        trees_.ChildrenChanged();
    }
    // Runs for a known child too, so adding it again brings the extents up to date after it has
    // moved.
    UpdateBounds();
    return found;
}

bool CCompositeBody3D::RemoveChild(uint32_t id) {
    // An unknown id leaves before anything is reported, so the trees are not disturbed for
    // nothing. A removed id is not given out again by the next AddEntity, because lastChildId_
    // keeps its value.
    if (!children_->Find(id)) return false;
    children_->Erase(id);
    trees_.ChildrenChanged();
    UpdateBounds();
    return true;
}

void CCompositeBody3D::RemoveAllChildren() {
    // After this an id kept from earlier may name a different entity.
    lastChildId_ = 0;
    children_->ClearByErase();
    // Needed because the leaves still hold the addresses of the erased children, which may no
    // longer exist.
    trees_.ChildrenChanged();
    UpdateBounds();
}

RtSharedPtr<CGeometry3D> CCompositeBody3D::GetEntity(uint32_t id) const {
    const ChildMap::Node* n = children_->Find(id);
    return n ? n->value : RtSharedPtr<CGeometry3D>();
}

bool CCompositeBody3D::Contains(const CGeometry3D&) const { return false; }

bool CCompositeBody3D::IsInside(const CGeometry3D& other) const {
    bool all = true;
    cb3::ForEachChild(*children_, [&](uint32_t, const RtSharedPtr<CGeometry3D>& child) {
        all = child->IsInside(other);
        // The answer doubles as the go-on flag: the first child not inside ends the walk with all
        // false.
        return all;
    });
    return all;
}

bool CCompositeBody3D::Intersects(const CGeometry3D& other) const {
    if (children_->Empty()) return false;
    if (const CCompositeBody3D* o = cb3::AsComposite(other)) {
        if (o->children_->Empty()) return false;
        return cb3::Children::IntersectsComposite(*children_, trees_, *o->children_, o->trees_);
    }
    // The last argument tells the shared code whether the partner has a finite box to search with.
    return cb3::Children::Intersects(*children_, trees_, other, cb3::Bounded(other));
}

double CCompositeBody3D::Distance(const CGeometry3D& other) const {
    if (children_->Empty()) return kNoValueMarker;
    BoxTreeBest best;
    if (const CCompositeBody3D* o = cb3::AsComposite(other)) {
        if (o->children_->Empty()) return kNoValueMarker;
        // No pair measured (every one NaN) is no value, not the search's start.
        if (!cb3::Children::ClosestPair(*children_, trees_, *o->children_, o->trees_, best)) return kNoValueMarker;
        return best.distance;
    }
    if (cb3::Bounded(other)) {
        cb3::Children::Nearest(*children_, trees_, other, best);
        // idA still 0 means no child gave a measurement, and best.distance is then only the
        // search's starting value.
        return best.idA ? best.distance : kNoValueMarker;
    }
    return cb3::Children::MinOverChildren(*children_, kNoValueMarker,
                                          [&other](const CGeometry3D& child) { return child.Distance(other); });
}

RtSharedPtr<CSegment3D> CCompositeBody3D::DistanceResult(const CGeometry3D& other) const {
    if (children_->Empty()) return {};
    BoxTreeBest best;
    if (const CCompositeBody3D* o = cb3::AsComposite(other)) {
        if (o->children_->Empty() || !cb3::Children::ClosestPair(*children_, trees_, *o->children_, o->trees_, best)) return {};
        // The search settles which pair is nearest by distance alone; only that pair is then asked
        // for its segment. Asking a about b keeps the segment running from this body to the other.
        const RtSharedPtr<CGeometry3D> a = GetEntity(best.idA), b = o->GetEntity(best.idB);
        return a && b ? a->DistanceResult(*b) : RtSharedPtr<CSegment3D>();
    }
    if (cb3::Bounded(other)) {
        cb3::Children::Nearest(*children_, trees_, other, best);
        const RtSharedPtr<CGeometry3D> child = best.idA ? GetEntity(best.idA) : RtSharedPtr<CGeometry3D>();
        return child ? child->DistanceResult(other) : RtSharedPtr<CSegment3D>();
    }
    // There is no finite box to search with here, so the children are asked for their segments and
    // the shortest is kept.
    return cb3::Children::ShortestOverChildren(*children_,
                                               [&other](const CGeometry3D& child) { return child.DistanceResult(other); });
}

// The solid measures the children one by one, and the trees take no part.
double CCompositeBody3D::MinInsideClearance(const ISolid3D& solid) const {
    return cb3::Children::MinOverChildren(*children_, kNoValueMarker,
                                          [&solid](const CGeometry3D& child) { return solid.InsideClearance(child); });
}

RtSharedPtr<CSegment3D> CCompositeBody3D::MinInsideClearanceResult(const ISolid3D& solid) const {
    return cb3::Children::ShortestOverChildren(
        *children_, [&solid](const CGeometry3D& child) { return solid.InsideClearanceResult(child); });
}

RtSharedPtr<CCompositeBody3D> CreateSharedCompositeBody3D() { return MakeSharedInPlace<CCompositeBody3D>(); }
