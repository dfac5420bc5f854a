// What a transformation core needs of the physical configuration that holds
// its node: the node graph, the DOF link registry and the chains. The
// configuration implements it; a core only ever reaches it through a shared
// handle taken from its own member.
#pragma once

#include "geometry/3d/entity_3d.h"
#include "kinematics/base/acs_dof_coupling.h"
#include "kinematics/base/dof_descriptors.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"

#include <cstdint>

class CTrafoCoreBase;
class CKinNodeGraph;

inline constexpr uint32_t kKinLinkRecordKindDofLink = 16;

// The link of one DOF to an axis object.
class IKinAxisLink {
public:
    virtual ~IKinAxisLink() = default;
    virtual int32_t WriteJet(const CoordinateJet& jet) = 0;  // 0
    virtual int32_t ReadJet(CoordinateJet& out) = 0;         // 1
};

// The link registration a core hands its configuration (kind 16: a DOF
// bound to a link with a value).
struct KinLinkRecord {
    uint32_t kind;
    uint32_t nodeId;
    uint32_t link;
    uint32_t dofIndex;
    double value;
};

// A slot of the DOF link registry (one per actuator of a node); the
// registry owns what it stands for.
class IKinAxisLinkSlot {
public:
    virtual ~IKinAxisLinkSlot() = default;
    virtual uint32_t GetSlotId() const = 0;
};

// A node's optional compatibility descriptor: the graph mounts a child on a
// parent only when the child's descriptor accepts the parent's.
class IKinNodeCompatibility {
public:
    virtual bool Accepts(const IKinNodeCompatibility& parent) const = 0;

protected:
    ~IKinNodeCompatibility() = default;
};

// A node's optional ACS view: the nodes whose slots it stands for.
class IKinAcsView {
public:
    virtual uint32_t GetAcsCoordinateCount() const = 0;
    virtual uint32_t GetAcsNodeCount() const = 0;
    virtual uint32_t GetAcsNodeId(uint32_t index) const = 0;

protected:
    ~IKinAcsView() = default;
};

inline constexpr uint32_t kKinNodeKindNone = 0;
inline constexpr uint32_t kKinNodeKindBody = 1;
inline constexpr uint32_t kKinNodeKindKinematic = 2;

class IKinNodeGraph {
public:
    virtual ~IKinNodeGraph() = default;

    // Makes the child depend on the parent.
    virtual int32_t ConnectNodes(uint32_t parentId, uint32_t childId) = 0;
    // kKinNodeKind*; 0 when the id is not a node.
    virtual uint32_t GetNodeKind(uint32_t nodeId) = 0;
    // The core of a kinematic node; empty for any other id.
    virtual RtSharedPtr<CTrafoCoreBase> GetKinematicNode(uint32_t nodeId) = 0;

    // The axis-link slots linked to a node, in slot order.
    virtual uint32_t GetNodeDofCount(uint32_t nodeId) = 0;
    // Writes GetNodeDofCount jets.
    virtual void CopyNodeDofJets(uint32_t nodeId, CoordinateJet* buffer) = 0;
    // Zero jet, NaN marker for a slot the node does not have.
    virtual CoordinateJet GetNodeDofJet(uint32_t nodeId, uint32_t index) = 0;
    virtual double GetNodeDofPosition(uint32_t nodeId, uint32_t index) = 0;
    // Clamped to the slots' limits by the registry.
    virtual int32_t SetNodeDofJets(uint32_t nodeId, const CoordinateJet* jets, uint32_t count) = 0;
    virtual void UnregisterNodeDofs(uint32_t nodeId) = 0;

    // Binds a parameter block's coupling to the node's axis-link slots.
    virtual int32_t BuildChainCoupling(uint32_t nodeId, AcsDofCoupling& coupling) = 0;
    // Every chain containing the node re-reads its parameters.
    virtual int32_t RefreshNodeChains(uint32_t nodeId) = 0;
    // Every chain containing the node re-evaluates.
    virtual void RecomputeChainsWithNode(uint32_t nodeId) = 0;
    // After a node's parameters changed: every chain re-reads its held
    // frame state, and those containing the node recognise their closed
    // form, lay out their context and make their chart again.
    virtual int32_t RebuildChainsWithNode(uint32_t) { return 0; }
    // Every chain frees the elements it folded into a fixed frame for the node.
    virtual void NotifyChainsNodeChanged(uint32_t) {}
    // The node, its registrations and its dependants.
    virtual void RemoveNodeRecursive(uint32_t nodeId) = 0;

    // The axis-link registry. A configuration without one answers with empty
    // links and 0x98118120.
    virtual RtSharedPtr<IKinAxisLink> MakeAxisLinkByNumber(uint32_t, uint32_t) { return {}; }
    virtual RtSharedPtr<IKinAxisLink> MakeAxisLinkByOid(uint32_t, uint32_t) { return {}; }
    virtual int32_t RegisterLinkRecord(const KinLinkRecord&) { return static_cast<int32_t>(0x98118120u); }
    virtual int32_t BindNodeDofToLink(uint32_t, uint32_t, uint32_t) { return static_cast<int32_t>(0x98118120u); }
    virtual int32_t UnbindNodeDof(uint32_t, uint32_t) { return static_cast<int32_t>(0x98118120u); }
    // `count` new slots of the registry, in order, into `out` (cleared first).
    virtual void MakeAxisLinkSlots(uint32_t, RtVector<RtSharedPtr<IKinAxisLinkSlot>>& out) { out.Clear(); }
    // Links slot i to DOF i (its global DOF id) in the registry; nothing
    // when the two lists differ in length.
    virtual int32_t ResolveAxisLinks(const RtVector<RtSharedPtr<IKinAxisLinkSlot>>&,
                                     const RtVector<RtSharedPtr<DofDescriptor>>&) {
        return static_cast<int32_t>(0x98118120u);
    }

    // The gravity vector of the configuration (mm/s^2), standard gravity
    // along -z unless the configuration says otherwise.
    virtual Vec3 GetGravityVector() { return {0.0, 0.0, -9806.65}; }
    // The shared geometry entity of the configuration (its obstacles);
    // empty when it has none.
    virtual RtSharedPtr<CGeometry3D> GetConfigurationEntity() { return {}; }
    // The graph chains are built on (what a core holding hook chains needs);
    // null for any other implementation.
    virtual CKinNodeGraph* AsChainGraph() { return nullptr; }
};

// Where a core's parameter-check messages go.
class IKinMessageSink {
public:
    // `text` is complete (object id filled in).
    virtual void LogMessage(uint32_t traceCode, int32_t code, const char* text) = 0;

protected:
    ~IKinMessageSink() = default;
};
