// The collision bodies of a kinematic object: bounded shapes hanging below
// the link frames, all gathered in one composite that answers distance and
// intersection queries for the whole machine.
#pragma once

#include "geometry/bodies/body_sets.h"
#include "geometry/bodies/composite_body_3d.h"

struct CollisionBodyRecord : BodyRecord {
    uint32_t compositeId = 0;    // 0: not a child (unbounded or not attached)
};

// Hangs the record's entity below the link frame and enters it in the
// composite; false and nothing done for an empty frame handle.
bool AttachBodyToLink(CollisionBodyRecord& record, const RtSharedPtr<CPoseNode>& linkFrame, CCompositeBody3D& composite);

class CCollisionBodySet final : public CBodySet<CollisionBodyRecord> {
public:
    explicit CCollisionBodySet(RtSharedPtr<CLinkFrameChain> chain)
        : CBodySet(static_cast<RtSharedPtr<CLinkFrameChain>&&>(chain)) {}
    ~CCollisionBodySet() override { CCollisionBodySet::ClearBodies(); }

    // A default body of the type (point, segment, circle, disc, rectangle,
    // box, cylinder, sphere) on the link; 0 for another type or a link at or
    // beyond the frame count.
    uint32_t AddBody(uint32_t typeCode, uint32_t link);
    // Sizes the body when the arguments fit its dimension (every one it
    // reads above 0); false only for an unknown id.
    bool SetBodySize(uint32_t id, const double* a, const double* b, const double* c);
    // Detaches the body from its link frame and the composite first.
    bool RemoveBody(uint32_t id) override;
    bool ClearBodies() override;
    CollisionBodyRecord* FindBody(uint32_t id) const { return FindRecord(id); }

    // Read by the transformations directly; clone it before handing it on.
    const CCompositeBody3D& Composite() const { return composite_; }

private:
    [[maybe_unused]] int32_t reserved_ = 100;    // not read
    CCompositeBody3D composite_;
};

RtSharedPtr<CCollisionBodySet> CreateCollisionBodySet(const RtSharedPtr<CLinkFrameChain>& chain);
