/*
 * Carries the parameter values of a solid over to the geometry of the parent's transformation. A
 * collider resolves its link and depth to a frame of the chain, registers a body there and keeps
 * the body's id for refreshing and removing it; a workspace needs no id, as it addresses the
 * core's single solid. In both, AttachSolid ends in RefreshSolid, which runs the shape's Update
 * and the finite check before it hands on size and pose. The class given as template argument
 * supplies the shape's type code, values and Update.
 */
#include "kinematics/objects/collider.h"

#include "runtime/component/cm_class_patterns.h"

namespace {
namespace collider_detail {

// Adds the shape's fields and two consecutive word ids to the pose parameters: firstWord leads to
// words[0] and firstWord + 1 to words[1]. The offsets are relative to the whole block, so the area
// given out by Block() must be that same block type.
template <class Class>
FieldTable* BuildTable(uint32_t firstWord) {
    using Block = SolidLinkBlock<typename Class::Params>;
    FieldTable* table = CreateSolidPoseParameterMap();
    RegisterSolidShape<typename Class::Shape>(*table, offsetof(Block, values));
    RegisterArrayParam4(*table, firstWord, offsetof(Block, words), 0);
    RegisterArrayParam4(*table, firstWord + 1, offsetof(Block, words), 1);
    return table;
}

}  // namespace collider_detail
}  // namespace

// For link 3 and depth 2, a nesting chain gives the path 0,0,0,0,0 and needs at least 6 frames;
// otherwise the path is 2,0,0 and 4 frames are enough. Link 0 with depth 0 gives the empty path,
// the root. The length check does not prove that the path exists; FindFrameIndexByPath decides
// that.
bool BuildColliderPath(uint32_t link, uint32_t depth, bool nesting, uint32_t frameCount, RtVector<uint32_t>& out) {
    // The sum is taken in 64 bits because two large 32-bit parameters could wrap to a small
    // number, pass the check and start a huge loop.
    const uint64_t steps = (nesting ? uint64_t{link} : (link != 0 ? 1u : 0u)) + uint64_t{depth};
    // Every step goes one frame deeper; a chain of n frames is at most n - 1 deep.
    if (frameCount == 0 || steps >= frameCount) return false;
    out.Clear();
    if (nesting) {
        for (uint32_t i = 0; i < link; ++i) out.PushBack(0);
    } else if (link != 0) {
        out.PushBack(link - 1);
    }
    for (uint32_t i = 0; i < depth; ++i) out.PushBack(0);
    return true;
}

// ---- colliders ---------------------------------------------------------------------

template <class Class>
KyCollider<Class>::KyCollider() : CSolidElement(ClassIdFrom(Class::kClassId)) {
    ResetSolidBlock(block_);
    InstallTable(collider_detail::BuildTable<Class>(kPidSolidLinkIndex));
}

// Id 0 stands for no body, so a missing geometry or set, a path that leads nowhere and a refused
// AddBody all end in the same kHrSolidNotAttached.
template <class Class>
HRESULT KyCollider<Class>::AttachSolid() {
    ITrafoGeometry* geometry = ParentGeometry();
    RtSharedPtr<CCollisionBodySet> set;
    if (geometry != nullptr) set = geometry->GetCollisionBodySet();
    bodyId_ = 0;
    if (set) {
        RtVector<uint32_t> path;
        uint32_t index = 0;
        const uint32_t link = SelectLinkIndex(block_.words[0]);
        // Inside this branch geometry cannot be null, since the set was obtained through it.
        if (BuildColliderPath(link, block_.words[1], geometry->GetLinkNestingFlag(), set->Chain()->FrameCount(),
                              path) &&
            set->Chain()->FindFrameIndexByPath(path, index))
            bodyId_ = set->AddBody(Class::Shape::kTypeCode, index);
    }
    if (bodyId_ == 0) return kHrSolidNotAttached;
    const HRESULT hr = RefreshSolid();
    if (hr < 0) (void)DetachSolid();
    return hr;
}

// Nothing to remove counts as success. The id is cleared even when the set is gone or RemoveBody
// fails, so a later refresh cannot address the old body.
template <class Class>
HRESULT KyCollider<Class>::DetachSolid() {
    ITrafoGeometry* geometry = ParentGeometry();
    if (bodyId_ == 0 || geometry == nullptr) return S_OK_;
    RtSharedPtr<CCollisionBodySet> set = geometry->GetCollisionBodySet();
    if (set) (void)set->RemoveBody(bodyId_);
    bodyId_ = 0;
    return S_OK_;
}

// The values are checked before the set is touched, so a refused value leaves the registered body
// with its former size and pose. Bad values are also reported ahead of a missing body.
template <class Class>
HRESULT KyCollider<Class>::RefreshSolid() {
    const HRESULT hr = Class::Shape::Update(block_.values);
    if (hr < 0) return hr;
    if (!SolidValuesFinite(block_.values)) return kHrNonFinite;
    ITrafoGeometry* geometry = ParentGeometry();
    RtSharedPtr<CCollisionBodySet> set;
    if (geometry != nullptr) set = geometry->GetCollisionBodySet();
    if (bodyId_ == 0 || !set) return kHrSolidNotAttached;
    const double* e = block_.values.size;
    if (SolidSizeUnusable(e)) return kHrSolidInvalidDimension;
    (void)set->SetBodySize(bodyId_, &e[0], &e[1], &e[2]);
    if (CollisionBodyRecord* body = set->FindBody(bodyId_)) body->SetLocalPose(Place().pose);
    return S_OK_;
}

// ---- workspaces --------------------------------------------------------------------

template <class Class>
KyWorkspace<Class>::KyWorkspace() : CSolidElement(ClassIdFrom(Class::kClassId)) {
    ResetSolidBlock(block_);
    InstallTable(collider_detail::BuildTable<Class>(kPidWorkspaceWordA));
}

template <class Class>
HRESULT KyWorkspace<Class>::AttachSolid() {
    ITrafoGeometry* geometry = ParentGeometry();
    if (geometry == nullptr) return kHrSolidNotAttached;
    // Values the refresh would refuse never replace the core's solid.
    const HRESULT hr = Class::Shape::Update(block_.values);
    if (hr < 0) return hr;
    if (!SolidValuesFinite(block_.values)) return kHrNonFinite;
    if (SolidSizeUnusable(block_.values.size)) return kHrSolidInvalidDimension;
    // The type has to be set before the refresh: the size and pose calls name no solid and apply
    // to the one the core holds at that moment.
    geometry->SetWorkspaceSolidType(Class::Shape::kTypeCode);
    return RefreshSolid();
}

template <class Class>
HRESULT KyWorkspace<Class>::RefreshSolid() {
    const HRESULT hr = Class::Shape::Update(block_.values);
    if (hr < 0) return hr;
    if (!SolidValuesFinite(block_.values)) return kHrNonFinite;
    ITrafoGeometry* geometry = ParentGeometry();
    if (geometry == nullptr) return kHrSolidNotAttached;
    const double* e = block_.values.size;
    geometry->SetWorkspaceSolidSize(&e[0], &e[1], &e[2]);
    geometry->SetWorkspaceSolidPose(Place().pose);
    return hr;
}

// The member templates are defined in this source and the header declares these instantiations
// extern, so a further shape class needs a line here as well, or its users will not link.
template class KyCollider<ColliderSphereClass>;
template class KyCollider<ColliderCylinderClass>;
template class KyCollider<ColliderCuboidClass>;
template class KyWorkspace<WorkspaceSphereClass>;
template class KyWorkspace<WorkspaceCylinderClass>;
template class KyWorkspace<WorkspaceCuboidClass>;

IComponentBase* CreateColliderSphere() { return CreateCmObject<KyCollider_Sphere>(); }
IComponentBase* CreateColliderCylinder() { return CreateCmObject<KyCollider_Cylinder>(); }
IComponentBase* CreateColliderCuboid() { return CreateCmObject<KyCollider_Cuboid>(); }
IComponentBase* CreateWorkspaceSphere() { return CreateCmObject<KyWorkspace_Sphere>(); }
IComponentBase* CreateWorkspaceCylinder() { return CreateCmObject<KyWorkspace_Cylinder>(); }
IComponentBase* CreateWorkspaceCuboid() { return CreateCmObject<KyWorkspace_Cuboid>(); }
