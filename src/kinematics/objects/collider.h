// Colliders and workspaces: the collision geometry a transformation carries.
// A collider is a solid on one link of the parent's link chain (found by
// link index and depth), a body of its core's collision-body set; the
// core's queries test the set's composite against the obstacles of the
// physical configuration. A workspace sets the one solid the core's
// workspace queries test the collision bodies against, replacing any
// earlier one. Both take their values to the core at PREOP to SAFEOP; a
// collider's body leaves the set again on the way back.
#pragma once

#include <cstdint>

#include "kinematics/objects/solid_element.h"

template <class S, uint32_t Id>
struct SolidClass {
    using Shape = S;
    using Params = typename S::Params;
    static constexpr uint32_t kClassId = Id;
};

using ColliderSphereClass = SolidClass<SolidSphere, 0x05010133>;
using ColliderCylinderClass = SolidClass<SolidCylinder, 0x05010134>;
using ColliderCuboidClass = SolidClass<SolidCuboid, 0x05010135>;
using WorkspaceSphereClass = SolidClass<SolidSphere, 0x0501013A>;
using WorkspaceCylinderClass = SolidClass<SolidCylinder, 0x05010139>;
using WorkspaceCuboidClass = SolidClass<SolidCuboid, 0x05010138>;

// The path of child positions from the chain's root to link k, `depth`
// steps further down: k first-child steps on a nesting chain, else the
// root's child k - 1 (none for k = 0); then `depth` first-child steps.
// False (nothing written) when the path is longer than a chain of
// `frameCount` frames can hold, so no depth builds a path beyond it.
bool BuildColliderPath(uint32_t link, uint32_t depth, bool nesting, uint32_t frameCount, RtVector<uint32_t>& out);

template <class Class>
class KyCollider final : public CSolidElement {
public:
    KyCollider();

    // 0 while no body is registered.
    uint32_t BodyId() const { return bodyId_; }

    // A body of the shape's type at the link the path names, then
    // RefreshSolid; no such link or type: 0x98118F3D. A refresh that fails
    // takes the body out again.
    HRESULT AttachSolid() override;
    // The body leaves the set; its id is 0.
    HRESULT DetachSolid() override;
    // The size (applied only when every extent is positive) and the pose
    // on the link; a value that is no number: 0x98114C02.
    HRESULT RefreshSolid() override;

protected:
    void* Block() override { return &block_; }

private:
    SolidLinkBlock<typename Class::Params> block_{};
    uint32_t bodyId_ = 0;
};

template <class Class>
class KyWorkspace final : public CSolidElement {
public:
    KyWorkspace();

    // The core's workspace becomes one solid of the shape; RefreshSolid.
    // Values that are no number (0x98114C02) leave the core's solid as it is.
    HRESULT AttachSolid() override;
    // Size and pose of the core's current workspace solid.
    HRESULT RefreshSolid() override;

protected:
    void* Block() override { return &block_; }

private:
    SolidLinkBlock<typename Class::Params> block_{};
};

extern template class KyCollider<ColliderSphereClass>;
extern template class KyCollider<ColliderCylinderClass>;
extern template class KyCollider<ColliderCuboidClass>;
extern template class KyWorkspace<WorkspaceSphereClass>;
extern template class KyWorkspace<WorkspaceCylinderClass>;
extern template class KyWorkspace<WorkspaceCuboidClass>;

using KyCollider_Sphere = KyCollider<ColliderSphereClass>;
using KyCollider_Cylinder = KyCollider<ColliderCylinderClass>;
using KyCollider_Cuboid = KyCollider<ColliderCuboidClass>;
using KyWorkspace_Sphere = KyWorkspace<WorkspaceSphereClass>;
using KyWorkspace_Cylinder = KyWorkspace<WorkspaceCylinderClass>;
using KyWorkspace_Cuboid = KyWorkspace<WorkspaceCuboidClass>;

// The classes' creators: null when the object's memory is exhausted.
IComponentBase* CreateColliderSphere();
IComponentBase* CreateColliderCylinder();
IComponentBase* CreateColliderCuboid();
IComponentBase* CreateWorkspaceSphere();
IComponentBase* CreateWorkspaceCylinder();
IComponentBase* CreateWorkspaceCuboid();
