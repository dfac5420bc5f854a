// Rigid bodies: a mass on one link of the parent transformation, registered
// in its core's rigid-body set, where the dynamics sum the bodies link by
// link. Sphere, cylinder and cuboid bodies derive their inertia about their
// own centre from mass and shape; the generic body takes inertia, centre and
// mass as given. The pose places the body on the link; the set holds the
// record about the link origin in link coordinates. The body is added at
// PREOP to SAFEOP and removed again on the way back, so each pass leaves
// exactly one body with the values of that pass.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kinematics/objects/solid_element.h"

inline constexpr uint32_t kPidRigidMass = 0x05010040;
// The generic body: centre of mass x, y, z, then Ixx, Iyy, Izz, Ixy, Iyz, Ixz.
inline constexpr uint32_t kPidRigidCentreFirst = 0x05010041;
inline constexpr uint32_t kPidRigidInertiaFirst = 0x05010050;

struct RigidSphereClass {
    using Params = SphereRigidParams;
    static constexpr uint32_t kClassId = 0x05010146;
    static HRESULT Update(Params& p) { return CommitSphereRigidBody(p); }
    static void Register(FieldTable& table);
};
struct RigidCylinderClass {
    using Params = CylinderRigidParams;
    static constexpr uint32_t kClassId = 0x05010147;
    static HRESULT Update(Params& p) { return CommitCylinderRigidBody(p); }
    static void Register(FieldTable& table);
};
struct RigidCuboidClass {
    using Params = CuboidRigidParams;
    static constexpr uint32_t kClassId = 0x05010148;
    static HRESULT Update(Params& p) { return CommitCuboidRigidBody(p); }
    static void Register(FieldTable& table);
};
struct RigidGenericClass {
    using Params = GenericRigidParams;
    static constexpr uint32_t kClassId = 0x05010145;
    static HRESULT Update(Params& p) { return CommitGenericRigidBody(p); }
    static void Register(FieldTable& table);
};

template <class Class>
class KyRigidBody final : public CSolidElement {
public:
    KyRigidBody();

    // The record about the body's own origin (before the pose places it).
    const SpatialInertia& Record() const { return block_.values.inertia; }
    // 0 while no body is registered.
    uint32_t BodyId() const { return bodyId_; }

    // A zero body on the selected link, then RefreshSolid; a refresh that
    // fails takes the body out again. No link: 0x98118F3D.
    HRESULT AttachSolid() override;
    // The body leaves the set (the blocks gather the rest); its id is 0.
    HRESULT DetachSolid() override;
    // The record, re-expressed about the link origin, into the body's entry;
    // a failed check (0x98118156, cuboid 0x80004005) or a value that is no
    // number (0x98114C02) writes nothing.
    HRESULT RefreshSolid() override;

protected:
    void* Block() override { return &block_; }

private:
    SolidLinkBlock<typename Class::Params> block_{};
    uint32_t bodyId_ = 0;
};

extern template class KyRigidBody<RigidSphereClass>;
extern template class KyRigidBody<RigidCylinderClass>;
extern template class KyRigidBody<RigidCuboidClass>;
extern template class KyRigidBody<RigidGenericClass>;

using KyRigid_Sphere = KyRigidBody<RigidSphereClass>;
using KyRigid_Cylinder = KyRigidBody<RigidCylinderClass>;
using KyRigid_Cuboid = KyRigidBody<RigidCuboidClass>;
using KyRigid_Generic = KyRigidBody<RigidGenericClass>;

// The classes' creators: null when the object's memory is exhausted.
IComponentBase* CreateRigidSphere();
IComponentBase* CreateRigidCylinder();
IComponentBase* CreateRigidCuboid();
IComponentBase* CreateRigidGeneric();
