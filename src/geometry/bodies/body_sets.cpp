/*
 * Fills and queries two sets of bodies kept in the record store of CBodySet: solids fixed in the
 * world, and mass properties filed by link. An add builds a record and moves it into AddRecord,
 * which gives it its id and enters it in both maps. The solid queries go through Lowest to a
 * single record, with a fixed answer when there is none; the mass queries sum a link's records.
 */
#include "geometry/bodies/body_sets.h"

#include "geometry/type_codes.h"
#include "math/frames/exp_map.h"
#include "math/frames/frame_algebra.h"
#include "runtime/services/fatal.h"
#include "runtime/util/no_value.h"

namespace {
namespace body_sets_detail {

// The returned handle shares the count of s but points at its CPrimitive3D base, so the shape
// outlives s.
template <class Shape>
RtSharedPtr<CPrimitive3D> NewSolid() {
    const RtSharedPtr<Shape> s = MakeSharedInPlace<Shape>();
    const double v = 0.1;
    s->SetDimensions(&v, &v, &v);
    return RtSharedPtr<CPrimitive3D>(s, static_cast<CPrimitive3D*>(s.Get()));
}

void AddInertia(SpatialInertia& sum, const SpatialInertia& x) {
    sum.Ixx += x.Ixx;
    sum.Iyy += x.Iyy;
    sum.Izz += x.Izz;
    sum.Ixy += x.Ixy;
    sum.Iyz += x.Iyz;
    sum.Ixz += x.Ixz;
    sum.hx += x.hx;
    sum.hy += x.hy;
    sum.hz += x.hz;
    sum.m += x.m;
}

}  // namespace body_sets_detail
}  // namespace

// ---- workspace

uint32_t CWorkspaceSolidSet::AddSolid(uint32_t typeCode) {
    namespace d = body_sets_detail;
    WorkspaceBodyRecord r;
    switch (typeCode) {
        case geometry_type::kBox3D: r.entity = d::NewSolid<CBox3D>(); break;
        case geometry_type::kCylinder3D: r.entity = d::NewSolid<CCylinder3D>(); break;
        case geometry_type::kSphere3D: r.entity = d::NewSolid<CSphere3D>(); break;
        // Leaves before AddRecord, so an unknown code uses up no id.
        default: return 0;
    }
    r.solid = RtSharedPtr<const ISolid3D>(r.entity, r.entity->AsSolid());
    r.link = 0;
    return AddRecord(0, static_cast<WorkspaceBodyRecord&&>(r)).id;
}

WorkspaceBodyRecord* CWorkspaceSolidSet::FindSolid(uint32_t id) const {
    if (!linkByBody_->Find(id)) return nullptr;
    WorkspaceBodyRecord* r = FindRecord(id);
    if (!r) RaiseFatal(kRaiseBadIndex);
    return r;
}

// LowestId gives 0 for an empty set; ids start at 16, so the lookup then finds nothing and returns
// null.
const WorkspaceBodyRecord* CWorkspaceSolidSet::Lowest() const { return FindSolid(LowestId()); }

bool CWorkspaceSolidSet::ContainsBody(const CGeometry3D& entity) const {
    const WorkspaceBodyRecord* r = Lowest();
    return !r || r->entity->Contains(entity);
}

double CWorkspaceSolidSet::InsideClearance(const CGeometry3D& entity) const {
    const WorkspaceBodyRecord* r = Lowest();
    return r ? r->solid->InsideClearance(entity) : kNoValueMarker;
}

RtSharedPtr<CSegment3D> CWorkspaceSolidSet::InsideClearanceResult(const CGeometry3D& entity) const {
    const WorkspaceBodyRecord* r = Lowest();
    return r ? r->solid->InsideClearanceResult(entity) : RtSharedPtr<CSegment3D>();
}

// ---- rigid bodies

uint32_t CRigidBodySet::AddRigidBody(uint32_t link, const SpatialInertia* inertia) {
    // Checked here because AddRecord makes a map for whatever link it is given.
    if (link >= chain_->FrameCount()) return 0;
    RigidBodyEntry e;
    e.link = int32_t(link);
    if (inertia) e.massProperties = *inertia;
    return AddRecord(link, static_cast<RigidBodyEntry&&>(e)).id;
}

SpatialInertia CRigidBodySet::LinkMassProperties(uint32_t link) const {
    SpatialInertia sum{};
    if (link >= chain_->FrameCount()) return sum;
    const RecordMap* records = RecordsOfLink(link);
    if (!records) return sum;
    for (const RecordMap::Node& n : *records) {
        // A copy, since the transform works in place and the record must keep its values in the
        // body's frame.
        SpatialInertia x = n.value.massProperties;
        // The pose places the body on its link, so its inverse re-expresses the inertia about the
        // link origin. With that common reference the entries simply add: masses 2 and 3 give m =
        // 5.
        Frame3x4 linkInBody = n.value.localPose;
        InvertFrame(linkInBody);
        TransformSpatialInertia(x, linkInBody);
        body_sets_detail::AddInertia(sum, x);
    }
    return sum;
}

void CRigidBodySet::GetLinkMassProperties(SpatialInertia* out) const {
    // A link without bodies gets zeros written, so out needs no clearing beforehand.
    for (uint32_t i = 0; i < chain_->FrameCount(); ++i) out[i] = LinkMassProperties(i);
}

// ---- creation

RtSharedPtr<CWorkspaceSolidSet> CreateWorkspaceSolidSet(const RtSharedPtr<CLinkFrameChain>& chain) {
    if (!chain) return {};
    return MakeSharedInPlace<CWorkspaceSolidSet>(chain);
}

RtSharedPtr<CRigidBodySet> CreateRigidBodySet(const RtSharedPtr<CLinkFrameChain>& chain) {
    if (!chain) return {};
    return MakeSharedInPlace<CRigidBodySet>(chain);
}
