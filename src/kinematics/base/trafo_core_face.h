// The faces through which component objects reach a transformation core
// without knowing its class: parameters by id, the life cycle, the server
// link, the per-DOF axis links and the bodies on its link chain. A core
// handed out by a transformation object (its GetCore) is held through
// ITrafoCore.
#pragma once

#include <cstdint>

#include "geometry/bodies/body_sets.h"
#include "geometry/bodies/collision_body_set.h"
#include "kinematics/base/kin_node_graph.h"
#include "kinematics/base/trafo_core_base.h"
#include "runtime/containers/rt_vector.h"
#include "runtime/interfaces/guid.h"

class IObjectServer;

// Per-DOF links to axis objects, one shared holder per DOF.
class ITrafoDofLinks {
public:
    // True when every DOF has its holder.
    virtual bool AreAllDofsLinked() = 0;  // 0
    // Jet i from holder i; 0x98118F8A unless every DOF is linked.
    virtual int32_t PushDofJets(CoordinateJet* jets) = 0;  // 1
    // The node's registry slots, one per DOF; with `resolve` slot i is
    // linked to DOF i.
    virtual void CollectLinks(RtVector<RtSharedPtr<IKinAxisLinkSlot>>& out, bool resolve) = 0;  // 2
    // 0x98118198 for an index not below the DOF count; 0x98118120 when no
    // holder could be made (the old one stays).
    virtual int32_t LinkDofToAxisNumber(uint32_t index, uint32_t axisNumber, uint32_t server) = 0;  // 3
    virtual int32_t LinkDofToAxisOid(uint32_t index, uint32_t axisOid, uint32_t server) = 0;        // 4
    // 0x98118120 while the core is not attached to a configuration.
    virtual int32_t BindDof(uint32_t index, uint32_t target) = 0;  // 5
    virtual int32_t UnbindDof(uint32_t index) = 0;                 // 6

protected:
    ~ITrafoDofLinks() = default;
};

// The bodies on the node's link chain (rigid masses, collision bodies), its
// workspace solid and the geometry queries over them.
class ITrafoGeometry {
public:
    // Set when link k of the chain is reached from the root by k first-child
    // steps; clear when it is the root's child k - 1.
    virtual bool GetLinkNestingFlag() = 0;
    virtual RtSharedPtr<CRigidBodySet> GetRigidBodySet() = 0;
    virtual RtSharedPtr<CCollisionBodySet> GetCollisionBodySet() = 0;
    // Its id; 0 for a link at or beyond the chain's frame count. The
    // parameter blocks gather the set again.
    virtual uint32_t AddRigidBody(uint32_t link, const SpatialInertia& record) = 0;
    // The parameter blocks gather the set as it stands now (after a record
    // was rewritten or a body removed), so the dynamics never sum a mass
    // that is gone or one that changed.
    virtual void GatherRigidBodies() = 0;
    // Empties the workspace set and adds one solid of the 3D type code (0x3300,
    // 0x3301, 0x3303); it becomes the current solid (none for another code).
    virtual void SetWorkspaceSolidType(uint32_t type) = 0;
    // The current solid's size (the solid's own rule: non-positive values
    // leave it as it is) and pose; nothing without a current solid.
    virtual void SetWorkspaceSolidSize(const double* x, const double* y, const double* z) = 0;
    virtual void SetWorkspaceSolidPose(const Frame3x4& pose) = 0;
    // Against the configuration's entity: false, or the NaN marker, without
    // collision bodies or without an entity.
    virtual bool IntersectsConfigurationEntity() = 0;
    virtual double DistanceToConfigurationEntity() = 0;
    // False unless both sets hold bodies and the collision bodies leave the
    // workspace solid.
    virtual bool IsOutsideWorkspace() = 0;
    // The NaN marker when either set is empty.
    virtual double WorkspaceClearance() = 0;

protected:
    ~ITrafoGeometry() = default;
};

class ITrafoCore {
public:
    // The core itself (its evaluation sides, node and pose).
    virtual CTrafoCoreBase& Access() = 0;
    // The class id of the transformation class that made the core.
    virtual void GetClassId(Guid* out) = 0;
    virtual uint32_t GetDofCount() = 0;
    // By id through the core's parameter table; `*length` is the size
    // offered and stays as it is.
    virtual int32_t GetCoreParameter(uint32_t pid, uint32_t* length, void* data) = 0;
    virtual int32_t SetCoreParameter(uint32_t pid, uint32_t length, const void* data) = 0;
    // Validates and activates the current parameter set.
    virtual int32_t Start() = 0;
    virtual void Stop() = 0;
    virtual ITrafoDofLinks* GetDofLinks() = 0;
    virtual ITrafoGeometry* GetGeometry() = 0;
    // The server the core logs its parameter checks to (counted), with the
    // id word; null clears it and drops the reference.
    virtual void SetServerLink(IObjectServer* server, uint32_t id) = 0;
    // The value the parameters hold now, validated or not: what the object
    // reads of its own configuration before a start.
    virtual int32_t GetStoredParameter(uint32_t pid, uint32_t* length, void* data) = 0;

protected:
    ~ITrafoCore() = default;
};
