/*
 * Registers a body's mass properties with the parent transformation and maps the parameters they
 * are computed from. AttachSolid adds a zero body on the chosen link and keeps its id;
 * RefreshSolid recomputes the record, moves it to the link origin and writes it into the entry
 * with that id; DetachSolid removes the entry. After a change to the set the geometry gathers its
 * bodies again, so the link sums follow. The Register functions tell the field table where each
 * value lies in the block.
 */
#include "kinematics/objects/rigid_body.h"

#include "math/frames/exp_map.h"
#include "math/frames/frame_algebra.h"
#include "runtime/component/cm_class_patterns.h"

namespace {
namespace rigid_body_detail {

// Parameter offsets count from the start of the whole link block, so the offset of values is added
// to the member's own.
template <class Params>
constexpr uint64_t kMassOffset = offsetof(SolidLinkBlock<Params>, values) + offsetof(Params, mass);
template <class Params>
constexpr uint64_t kWordsOffset = offsetof(SolidLinkBlock<Params>, words);

// The two link words after the shape, as every rigid body has them.
template <class Params>
void RegisterLinkWords(FieldTable& table) {
    // Both ids share one array and differ by element: 0 is the link index that AttachSolid reads,
    // 1 the depth.
    RegisterArrayParam4(table, kPidSolidLinkIndex, kWordsOffset<Params>, 0);
    RegisterArrayParam4(table, kPidSolidLinkDepth, kWordsOffset<Params>, 1);
}

template <class Shape, class Params>
void RegisterShapedBody(FieldTable& table) {
    // With the constructor's assertion that values sits at 0, this makes the shape's base offset 0
    // + 0 = 0.
    static_assert(offsetof(Params, solid) == 0, "the pose opens the block");
    RegisterSolidShape<Shape>(table, offsetof(SolidLinkBlock<Params>, values) + offsetof(Params, solid));
    RegisterArrayParam8(table, kPidRigidMass, kMassOffset<Params>, 0);
    RegisterLinkWords<Params>(table);
}

}  // namespace rigid_body_detail
}  // namespace

void RigidSphereClass::Register(FieldTable& table) {
    rigid_body_detail::RegisterShapedBody<SolidSphere, Params>(table);
}
void RigidCylinderClass::Register(FieldTable& table) {
    rigid_body_detail::RegisterShapedBody<SolidCylinder, Params>(table);
}
void RigidCuboidClass::Register(FieldTable& table) {
    rigid_body_detail::RegisterShapedBody<SolidCuboid, Params>(table);
}
void RigidGenericClass::Register(FieldTable& table) {
    namespace d = rigid_body_detail;
    static_assert(offsetof(Params, place) == 0, "the pose opens the block");
    constexpr uint64_t values = offsetof(SolidLinkBlock<Params>, values);
    RegisterArrayParam8(table, kPidRigidMass, d::kMassOffset<Params>, 0);
    for (uint32_t i = 0; i < 3; ++i)
        RegisterArrayParam8(table, kPidRigidCentreFirst + i, values + offsetof(Params, centre), i);
    // Ids and array elements run in parallel: i = 3 maps 0x05010053 to inertiaValues[3], which is
    // Ixy. Reordering the array would silently swap the parameters' meaning.
    for (uint32_t i = 0; i < 6; ++i)
        RegisterArrayParam8(table, kPidRigidInertiaFirst + i, values + offsetof(Params, inertiaValues), i);
    d::RegisterLinkWords<Params>(table);
}

template <class Class>
KyRigidBody<Class>::KyRigidBody() : CSolidElement(ClassIdFrom(Class::kClassId)) {
    static_assert(offsetof(SolidLinkBlock<typename Class::Params>, values) == 0, "the pose opens the block");
    ResetSolidBlock(block_);
    FieldTable* table = CreateSolidPoseParameterMap();
    Class::Register(*table);
    InstallTable(table);
}

template <class Class>
HRESULT KyRigidBody<Class>::AttachSolid() {
    ITrafoGeometry* geometry = ParentGeometry();
    if (geometry == nullptr) return kHrSolidNotAttached;
    // The zero inertia is a placeholder; the body must exist first because RefreshSolid finds its
    // entry through bodyId_.
    bodyId_ = geometry->AddRigidBody(SelectLinkIndex(block_.words[0]), SpatialInertia{});
    if (bodyId_ == 0) return kHrSolidNotAttached;
    const HRESULT hr = RefreshSolid();
    // The refresh error is what the caller gets; the result of the clean-up is dropped.
    if (hr < 0) (void)DetachSolid();
    return hr;
}

template <class Class>
HRESULT KyRigidBody<Class>::DetachSolid() {
    ITrafoGeometry* geometry = ParentGeometry();
    if (bodyId_ == 0 || geometry == nullptr) return S_OK_;
    RtSharedPtr<CRigidBodySet> set = geometry->GetRigidBodySet();
    if (set) (void)set->RemoveBody(bodyId_);
    bodyId_ = 0;
    // Gathering comes after the removal, otherwise the sums would still contain this body.
    geometry->GatherRigidBodies();
    return S_OK_;
}

template <class Class>
HRESULT KyRigidBody<Class>::RefreshSolid() {
    // Update works on the block itself, so Record() may already show new values when a later check
    // fails, while the set's entry keeps the old ones.
    const HRESULT hr = Class::Update(block_.values);
    if (hr < 0) return hr;
    if (!SolidValuesFinite(block_.values)) return kHrNonFinite;
    ITrafoGeometry* geometry = ParentGeometry();
    if (bodyId_ == 0 || geometry == nullptr) return kHrSolidNotAttached;
    // The link frame as seen from the body: the record about its origin.
    SpatialInertia record = block_.values.inertia;
    Frame3x4 link = Place().pose;
    // The pose leads from body to link, but the record has to be seen from the link, hence the
    // inverse. With a pure shift of 0.2 along x, the link origin lies at -0.2 in body coordinates,
    // and a mass centred in the body ends up at +0.2 on the link.
    InvertFrame(link);
    // Only the local copy is transformed; changing the block's record instead would apply the pose
    // again to an already moved record.
    TransformSpatialInertia(record, link);
    RtSharedPtr<CRigidBodySet> set = geometry->GetRigidBodySet();
    if (RigidBodyEntry* entry = set ? set->FindBody(bodyId_) : nullptr) {
        entry->massProperties = record;
        geometry->GatherRigidBodies();
    }
    return S_OK_;
}

// The member templates are defined only in this unit, so each class the header declares extern
// must be instantiated here or linking fails.
template class KyRigidBody<RigidSphereClass>;
template class KyRigidBody<RigidCylinderClass>;
template class KyRigidBody<RigidCuboidClass>;
template class KyRigidBody<RigidGenericClass>;

IComponentBase* CreateRigidSphere() { return CreateCmObject<KyRigid_Sphere>(); }
IComponentBase* CreateRigidCylinder() { return CreateCmObject<KyRigid_Cylinder>(); }
IComponentBase* CreateRigidCuboid() { return CreateCmObject<KyRigid_Cuboid>(); }
IComponentBase* CreateRigidGeneric() { return CreateCmObject<KyRigid_Generic>(); }
