/*
 * Creates, sizes and removes collision bodies, keeping three holders in step: the record store of
 * CBodySet, the pose tree under the link frames, and the composite. An added body is filed first,
 * then hung below its frame and entered in the composite, whose id for it is kept in the record.
 * Removal runs the other way, because that id and the entity are read from the record.
 */
#include "geometry/bodies/collision_body_set.h"

#include "geometry/type_codes.h"

namespace {
namespace collision_body_set_detail {

template <class Shape, class... A>
RtSharedPtr<CPrimitive3D> NewBody(A... dims) {
    const RtSharedPtr<Shape> s = MakeSharedInPlace<Shape>();
    const double v[3] = {dims...};
    // A size that was not given repeats the first instead of passing the array's 0: one argument
    // sends v[0] three times, two send v[0], v[1], v[0].
    s->SetDimensions(&v[0], &v[sizeof...(A) > 1 ? 1 : 0], &v[sizeof...(A) > 2 ? 2 : 0]);
    return RtSharedPtr<CPrimitive3D>(s, static_cast<CPrimitive3D*>(s.Get()));
}

template <class Shape>
RtSharedPtr<CPrimitive3D> Share(const RtSharedPtr<Shape>& s) {
    return RtSharedPtr<CPrimitive3D>(s, static_cast<CPrimitive3D*>(s.Get()));
}

RtSharedPtr<CPrimitive3D> DefaultBody(uint32_t typeCode) {
    namespace gt = geometry_type;
    switch (typeCode) {
        case gt::kPoint3D: return Share(MakeSharedInPlace<CPoint3D>());
        case gt::kSegment3D: return Share(MakeSharedInPlace<CSegment3D>(Vec3{-0.1, -0.1, -0.1}, Vec3{0.1, 0.1, 0.1}));
        case gt::kCircle3D: return NewBody<CCircle3D>(0.1);
        case gt::kDisc3D: return NewBody<CDisc3D>(0.1);
        case gt::kRectangle3D: return NewBody<CRectangle3D>(0.1, 0.1);
        case gt::kBox3D: return NewBody<CBox3D>(0.1, 0.1, 0.1);
        case gt::kCylinder3D: return NewBody<CCylinder3D>(0.1, 0.1, 0.1);
        case gt::kSphere3D: return NewBody<CSphere3D>(0.1);
        default: return {};
    }
}

RtSharedPtr<CPoseNode> NodeOf(const RtSharedPtr<CPrimitive3D>& e) {
    return RtSharedPtr<CPoseNode>(e, static_cast<CPoseNode*>(e.Get()));
}

}  // namespace collision_body_set_detail
}  // namespace

bool AttachBodyToLink(CollisionBodyRecord& record, const RtSharedPtr<CPoseNode>& linkFrame, CCompositeBody3D& composite) {
    if (!linkFrame) return false;
    CPoseNode::AttachChild(linkFrame, collision_body_set_detail::NodeOf(record.entity));
    record.compositeId = composite.AddEntity(RtSharedPtr<CGeometry3D>(record.entity, static_cast<CGeometry3D*>(record.entity.Get())));
    return true;
}

uint32_t CCollisionBodySet::AddBody(uint32_t typeCode, uint32_t link) {
    if (link >= chain_->FrameCount()) return 0;
    CollisionBodyRecord r;
    r.entity = collision_body_set_detail::DefaultBody(typeCode);
    if (!r.entity) return 0;
    r.link = link;
    CollisionBodyRecord& stored = AddRecord(link, static_cast<CollisionBodyRecord&&>(r));
    // Works on the stored record, not on r, which has been moved from: compositeId must land where
    // RemoveBody will read it.
    AttachBodyToLink(stored, chain_->LinkFrame(link), composite_);
    return stored.id;
}

bool CCollisionBodySet::SetBodySize(uint32_t id, const double* a, const double* b, const double* c) {
    CollisionBodyRecord* r = FindRecord(id);
    if (!r) return false;
    bool fits = false;
    // The sizes (0.3, 0, 0) reach a body of dimension 1, which needs one positive value, but leave
    // one of dimension 2 unchanged; both calls return true. A NaN fails each comparison.
    switch (r->entity->GetDimension()) {
        case 0: fits = true; break;
        case 1: fits = *a > 0.0 || *b > 0.0 || *c > 0.0; break;
        case 2: fits = *a > 0.0 && *b > 0.0; break;
        case 3: fits = *a > 0.0 && *b > 0.0 && *c > 0.0; break;
        default: break;
    }
    if (fits) r->entity->SetDimensions(a, b, c);
    return true;
}

bool CCollisionBodySet::RemoveBody(uint32_t id) {
    CollisionBodyRecord* r = FindRecord(id);
    if (!r) return false;
    // Both steps need the record, which the base call erases. RemoveBodiesOfLink calls this
    // override too, so its bodies are detached the same way.
    r->entity->UnlinkFromParent();
    composite_.RemoveChild(r->compositeId);
    return CBodySet::RemoveBody(id);
}

bool CCollisionBodySet::ClearBodies() {
    // The base knows nothing of the composite, so its children are dropped here before the records
    // go.
    composite_.RemoveAllChildren();
    return CBodySet::ClearBodies();
}

RtSharedPtr<CCollisionBodySet> CreateCollisionBodySet(const RtSharedPtr<CLinkFrameChain>& chain) {
    if (!chain) return {};
    return MakeSharedInPlace<CCollisionBodySet>(chain);
}
