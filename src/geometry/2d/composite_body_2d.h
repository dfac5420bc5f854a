// A planar entity made of other planar entities (its children, by id): the
// footprints of parts and movers, the boundaries of the areas. It has no
// pose of its own; it answers the queries for the union of its children,
// through box trees over them.
#pragma once

#include "geometry/2d/entity_2d.h"
#include "geometry/box_tree.h"
#include "geometry/composite_children.h"
#include "runtime/containers/rt_tree_map.h"

// Base of the planar entities without a pose node: the entity core and its
// extents.
class CUnposedGeometry2D : public CEntity2D {
public:
    explicit CUnposedGeometry2D(uint32_t code) : CEntity2D(code) {}
    CUnposedGeometry2D(const CUnposedGeometry2D&) = default;
    // Half extents and radius from the entity's content; answers the radius.
    virtual double UpdateExtents() = 0;
};

using BoxTree2D = BoxTree<2, CEntity2D>;

class CCompositeBody2D final : public CUnposedGeometry2D {
public:
    using ChildMap = RtTreeMap<uint32_t, RtSharedPtr<CEntity2D>>;

    CCompositeBody2D();
    // Shares the children (one more use each) under the same ids.
    CCompositeBody2D(const CCompositeBody2D& other);
    CCompositeBody2D& operator=(const CCompositeBody2D&) = delete;
    ~CCompositeBody2D() override;

    // The largest dimension of the children, -1 without any.
    int GetDimension() const override;
    bool IsElementary() const override { return false; }
    // The union of the children's boxes; (NaN, NaN) without children.
    Vec2 GetBoxMin() const override;
    Vec2 GetBoxMax() const override;
    void GetBox(Vec2& lo, Vec2& hi) const override;
    // True only when proved: a child holds other; or other is a segment whose
    // every piece between crossings with the children's outlines (and the
    // ends of its overlaps with segment children) lies in a child; or other
    // is a composite whose every child is held.
    bool Contains(const CEntity2D& other) const override;
    // Every child lies in other (true without children).
    bool IsContainedIn(const CEntity2D& other) const override;
    bool Intersects(const CEntity2D& other) const override;
    // The no-value marker without children (on either side) or when no
    // child pair gives a number.
    double Distance(const CEntity2D& other) const override;
    RtSharedPtr<CSegment2D> DistanceResult(const CEntity2D& other) const override;
    RtSharedPtr<CEntity2D> Clone() const override { return CloneShared(); }
    // Half extents of the union box, the radius its half diagonal.
    double UpdateExtents() override;

    RtSharedPtr<CEntity2D> CloneShared() const;
    // The child's id, the old one when it is there already; 0 refuses an
    // empty handle, this composite itself and an unbounded entity.
    uint32_t AddEntity(const RtSharedPtr<CEntity2D>& entity);
    RtSharedPtr<CEntity2D> GetEntity(uint32_t id) const;
    // Ids start at 1 again; the extents keep their values until the next
    // AddEntity.
    void Clear();
    uint64_t ChildCount() const { return children_->Count(); }

private:
    uint32_t idCounter_;
    ChildMap* children_;
    mutable BoxTreeStore<BoxTree2D> trees_;
};

// A new empty composite behind its own count block.
RtSharedPtr<CCompositeBody2D> CreateSharedCompositeBody2D();
// The planar instance of the box tree. The builders fill the caller's tree
// storage: an empty tree; one leaf over the entity itself (id 0); a leaf per
// child in id order, paired up.
void NewEmptyBoxTree2D(BoxTree2D& tree);
void MakeLeafBoxTree2D(const CEntity2D& entity, BoxTree2D& tree);
void BuildChildBoxTree2D(const CCompositeBody2D::ChildMap& children, BoxTree2D& tree);
void BoxTreeIntersects2D(const BoxTree2D& a, int32_t na, const BoxTree2D& b, int32_t nb, bool& found);
void BoxTreeMinDistance2D(const BoxTree2D& a, int32_t na, const BoxTree2D& b, int32_t nb, BoxTreeBest& best);
// The box of a holds the box of b within 1e-12 (absolute, then relative).
bool BoxContainsBox2D(Vec2 aMin, Vec2 aMax, Vec2 bMin, Vec2 bMax);
