// A spatial entity made of other entities (its children, by id): the
// collision bodies of a machine, gathered so that one query answers for
// all. It has no pose of its own; bounds and answers are global, through
// box trees over the children (the shared template of geometry/box_tree.h).
#pragma once

#include <cstdint>
#include <new>

#include "geometry/3d/entity_3d.h"
#include "geometry/3d/primitives_3d.h"
#include "geometry/box_tree.h"
#include "geometry/composite_children.h"
#include "runtime/containers/rt_tree_map.h"

// The spatial box tree, and beside each leaf place what a root child's box
// was worked out from (kept by the composite's rebuild, in room reserved
// with the tree's).
class BoxTree3D : public BoxTree<3, CGeometry3D> {
public:
    BoxTree3D() = default;
    BoxTree3D(const BoxTree3D&) = delete;    // the records point into the room
    BoxTree3D& operator=(const BoxTree3D&) = delete;
    void Reserve(int leaves) {
        BoxTree::Reserve(leaves);
        if (leaves <= kept_) return;
        // Records aligned to 16 bytes in room of 8-byte pieces: one record
        // more than asked for the start rounded up. Moved storage may start
        // at another offset, so nothing kept before vouches for a box.
        room_.Resize(static_cast<uint64_t>(leaves + 1) * kPieces);
        const uintptr_t start = (reinterpret_cast<uintptr_t>(room_.Data()) + 15) & ~uintptr_t{15};
        inputs_ = reinterpret_cast<RootBoundsInputs3D*>(start);
        for (int i = 0; i < leaves; ++i) ::new (inputs_ + i) RootBoundsInputs3D;
        kept_ = leaves;
        ForgetKept();
    }
    // Room for the given leaf count; null where less was reserved.
    RootBoundsInputs3D* Inputs(int leaves) { return leaves <= kept_ ? inputs_ : nullptr; }

private:
    static constexpr int kPieces = sizeof(RootBoundsInputs3D) / sizeof(uint64_t);
    RtVector<uint64_t> room_;
    RootBoundsInputs3D* inputs_ = nullptr;
    int kept_ = 0;
};

class CCompositeBody3D final : public CGeometry3D {
public:
    using ChildMap = RtTreeMap<uint32_t, RtSharedPtr<CGeometry3D>>;

    CCompositeBody3D();
    // Shares the children (one more use each) under the same ids.
    CCompositeBody3D(const CCompositeBody3D& other);
    CCompositeBody3D& operator=(const CCompositeBody3D&) = delete;
    ~CCompositeBody3D() override;

    // The largest dimension of the children, -1 without any.
    int32_t GetDimension() const override;
    bool IsElementary() const override { return false; }
    // The union of the children's boxes; quiet NaN without children.
    Vec3 GetBoundsMin() const override;
    Vec3 GetBoundsMax() const override;
    void GetBounds(Vec3& lo, Vec3& hi) const override;
    RtSharedPtr<CGeometry3D> Clone() const override;

    // False for every partner: the children are not asked.
    bool Contains(const CGeometry3D& other) const override;
    // Every child lies in other (true without children).
    bool IsInside(const CGeometry3D& other) const override;
    bool Intersects(const CGeometry3D& other) const override;
    // The no-value marker without children (on either side); against an
    // unbounded partner NaN only when every child answers NaN.
    double Distance(const CGeometry3D& other) const override;
    // From the nearest child to other; empty without a pair.
    RtSharedPtr<CSegment3D> DistanceResult(const CGeometry3D& other) const override;
    // Half extents of the union box, the radius its half diagonal.
    void UpdateBounds();

    RtSharedPtr<CCompositeBody3D> CloneShared() const;
    // The child's id, the old one when it is there already; 0 refuses an
    // empty handle, this composite itself and an unbounded entity.
    uint32_t AddEntity(const RtSharedPtr<CGeometry3D>& entity);
    // False for an id without a child (0 among them).
    bool RemoveChild(uint32_t id);
    // Ids start at 1 again.
    void RemoveAllChildren();
    RtSharedPtr<CGeometry3D> GetEntity(uint32_t id) const;
    uint64_t ChildCount() const { return children_->Count(); }
    const ChildMap& Children() const { return *children_; }

    // The smallest inside clearance of the children in the solid (a NaN
    // child does not hide a number); DBL_MAX without children.
    double MinInsideClearance(const ISolid3D& solid) const;
    // The shortest child result; empty without children.
    RtSharedPtr<CSegment3D> MinInsideClearanceResult(const ISolid3D& solid) const;

private:
    uint32_t lastChildId_;
    ChildMap* children_;
    mutable BoxTreeStore<BoxTree3D> trees_;
};

RtSharedPtr<CCompositeBody3D> CreateSharedCompositeBody3D();

// The spatial instance of the box tree. The builders fill the caller's
// tree: one leaf over the entity itself (id 0), or a leaf per child in id
// order, paired up; an empty map gives an empty tree.
void MakeLeafBoxTree3D(const CGeometry3D& entity, BoxTree3D& tree);
void BuildChildBoxTree3D(const CCompositeBody3D::ChildMap& children, BoxTree3D& tree);
// The tree over the same children again, in the storage of the last
// BuildChildBoxTree3D (after a Clear): each child's bounds asked anew but
// a root sphere's, box's or cylinder's whose inputs came again bit for bit.
void RebuildChildBoxTree3D(BoxTree3D& tree);
void BoxTreeIntersects3D(const BoxTree3D& a, int32_t na, const BoxTree3D& b, int32_t nb, bool& found);
void BoxTreeMinDistance3D(const BoxTree3D& a, int32_t na, const BoxTree3D& b, int32_t nb, BoxTreeBest& best);
