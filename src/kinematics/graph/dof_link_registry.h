// The DOF link registry of a node graph: global DOF ids of the kinematic
// nodes, the axis-link slots (the machine's actuator coordinates with their
// jets and limits), the links between DOFs and slots, the coupling models
// that drive a slot from others, and the drive-torque entries.
//
// A node's linked slots are resolved when its links, its DOFs or the slots
// change, so the cyclic readers and the writer only look the node up.
#pragma once

#include "kinematics/base/acs_dof_coupling.h"
#include "kinematics/base/kin_node_graph.h"
#include "kinematics/graph/acs_dof_models.h"
#include "kinematics/graph/acs_dof_params.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_tree_map.h"
#include "runtime/containers/rt_vector.h"

#include <cstdint>

class CTrafoCoreBase;

inline constexpr int32_t kRegistryRefused = static_cast<int32_t>(0x98118F87u);
inline constexpr int32_t kRegistryNoSlotOrEntry = static_cast<int32_t>(0x98118FA3u);
inline constexpr uint32_t kFirstCouplingId = 4096;

// Drive-torque parameters of one drive-torque component (by its object id).
struct AxisLinkEntry {
    uint32_t id;
    double J1, J2, g, Fc, d;
};

struct AxisLinkSlot final : IKinAxisLinkSlot {
    uint32_t GetSlotId() const override { return id; }

    uint32_t id = 0;
    RtSharedPtr<AxisLinkEntry> boundEntry;
    // Node id -> number of DOF links from that node's DOFs to this slot.
    RtTreeMap<uint32_t, uint32_t> users;
    CoordinateJet jet = {0.0, 0.0, 0.0, 0.0};
    double minPosition = -2000.0;
    double maxPosition = 2000.0;
    double maxVelocity = 1000.0;
    // Acceleration, (reserved), jerk.
    double furtherLimits[3] = {10000.0, 10000.0, 100000.0};
};

struct DofSlotLink {
    uint32_t type = static_cast<uint32_t>(kAcsDofLinear);
    double ratio = 1.0;
    uint32_t slotId = 0;
    uint32_t dofId = 0;
    double unitFactor = 1.0;
};

// The element record of an actuator-to-DOF component.
using AcsToDofDescription = CAcsDofParams;
inline constexpr uint32_t kAcsDofIndexNone = 0xFFFFFFFFu;

// A record of the kind with its defaults, driving DOF `dofIndex` of the
// node from its linked slot `acsIndexA` (and no second slot).
AcsToDofDescription MakeAcsToDofDescription(int32_t kind, uint32_t nodeId, uint32_t acsIndexA, uint32_t dofIndex);

// Makes the model of a coupling kind; empty for a kind without one.
using AcsDofModelMaker = RtSharedPtr<CAcsDofModel> (*)(int32_t kind, int32_t couplingId, uint32_t outputSlotId,
                                                       uint32_t slotA, uint32_t slotB);

// What the registry needs of the graph's nodes.
class IKinAcsView;
struct DofLinkNodeInfo {
    CTrafoCoreBase* node;       // null when the id is not a kinematic node
    const IKinAcsView* acsView;  // null when the node has none
};

class CDofLinkRegistry {
public:
    CDofLinkRegistry();
    ~CDofLinkRegistry();
    CDofLinkRegistry(const CDofLinkRegistry&) = delete;
    CDofLinkRegistry& operator=(const CDofLinkRegistry&) = delete;

    void SetModelMaker(AcsDofModelMaker maker) { maker_ = maker; }

    RtSharedPtr<AxisLinkSlot> AllocateSlot();
    RtSharedPtr<AxisLinkSlot> FindSlot(uint32_t slotId) const;
    // The next DOF id, owned by the node.
    uint32_t AllocateDof(uint32_t nodeId);
    uint32_t GetDofOwner(uint32_t dofId) const;

    void GetNodeDofs(uint32_t nodeId, RtVector<uint32_t>& out) const;
    void GetNodesDofs(const uint32_t* nodeIds, uint32_t count, RtVector<uint32_t>& out) const;
    // For each DOF in order its linked slots ascending, each slot once.
    void ResolveLinkedSlots(const uint32_t* dofIds, uint32_t count, RtVector<uint32_t>& out) const;
    RtSharedPtr<DofSlotLink> FindDofLink(uint32_t slotId, uint32_t dofId) const;
    RtSharedPtr<DofSlotLink> GetOrCreateDofLink(uint32_t slotId, uint32_t dofId);
    void UnbindDof(uint32_t dofId);
    void RemoveNodeDofs(uint32_t nodeId);
    void RemoveDofLinksOfSlot(uint32_t slotId);

    // ---- per node, over the resolved slots (no allocation) ----
    uint32_t GetNodeDofCount(uint32_t nodeId, const DofLinkNodeInfo& info) const;
    uint32_t GetLinkedSlotCount(uint32_t nodeId) const;
    // The slot at the index of the node's linked slots; null beyond.
    AxisLinkSlot* GetLinkedSlot(uint32_t nodeId, uint32_t index) const;
    void GetNodeDofJets(uint32_t nodeId, RtVector<CoordinateJet>& out) const;
    // Writes GetLinkedSlotCount jets.
    void CopyNodeDofJets(uint32_t nodeId, CoordinateJet* buffer) const;
    // Zero jet beyond the linked slots.
    CoordinateJet GetNodeDofJet(uint32_t nodeId, uint32_t index) const;
    void GetNodeDofPositions(uint32_t nodeId, RtVector<double>& out) const;
    // The no-value marker beyond the linked slots.
    double GetNodeDofPosition(uint32_t nodeId, uint32_t index) const;
    // The first `count` linked slots take the jets within their limits.
    int32_t SetNodeDofJets(uint32_t nodeId, const CoordinateJet* jets, uint32_t count);

    int32_t BindNodeDofToLink(uint32_t nodeId, uint32_t index, uint32_t entryId);
    int32_t UnbindNodeDof(uint32_t nodeId, uint32_t index);
    // Unbinds the DOFs of the node's own descriptors.
    int32_t UnregisterNodeDofs(const DofLinkNodeInfo& info);

    int32_t ResolveAcsToDofDescription(AcsToDofDescription& d, const DofLinkNodeInfo& info) const;
    int32_t AddDofLink(AcsToDofDescription& d, const DofLinkNodeInfo& info);
    int32_t AddCoupling(AcsToDofDescription& d, const DofLinkNodeInfo& info, uint32_t* outId);
    int32_t RemoveCoupling(uint32_t couplingId);
    // The model's result (a refused set keeps the old); 0 for an id without
    // coupling.
    int32_t ConfigureCoupling(uint32_t couplingId, const AcsToDofDescription& d);
    RtSharedPtr<CAcsDofModel> FindCoupling(uint32_t couplingId) const;

    RtSharedPtr<AxisLinkEntry> GetOrCreateAxisLinkEntry(uint32_t entryId);
    RtSharedPtr<AxisLinkEntry> FindAxisLinkEntry(uint32_t entryId) const;
    void RemoveAxisLinkEntry(uint32_t entryId);
    void EntriesOfSlots(const uint32_t* slotIds, uint32_t count, RtVector<RtSharedPtr<AxisLinkEntry>>& out) const;

    // Node ids with their infos (entries that are not kinematic are skipped).
    int32_t BuildChainCoupling(const uint32_t* nodeIds, const DofLinkNodeInfo* infos, uint32_t count,
                               AcsDofCoupling& record);
    void ClearRegistry();

    uint32_t nextSlotId() const { return nextSlotId_; }
    uint32_t nextDofId() const { return nextDofId_; }
    uint32_t nextCouplingId() const { return nextCouplingId_; }
    uint64_t SlotCount() const { return slots_.Count(); }
    uint64_t DofLinkCount() const { return dofLinks_.Count(); }

private:
    struct NodeSlots {
        RtVector<AxisLinkSlot*> slots;
    };
    static uint64_t LinkKey(uint32_t slotId, uint32_t dofId) {
        return (static_cast<uint64_t>(dofId) << 32) | slotId;
    }
    void ResolveNode(uint32_t nodeId);
    // Every node's resolved slots again (links, DOFs or slots changed).
    void ResolveAll();
    const NodeSlots* Resolved(uint32_t nodeId) const;

    uint32_t nextSlotId_ = 1;
    uint32_t nextDofId_ = 1;
    RtTreeMap<uint32_t, RtSharedPtr<CAcsDofModel>> couplings_;
    uint32_t nextCouplingId_ = kFirstCouplingId;
    RtTreeMap<uint32_t, RtSharedPtr<AxisLinkEntry>> axisLinkEntries_;
    RtTreeMap<uint32_t, RtSharedPtr<AxisLinkSlot>> slots_;
    RtTreeMap<uint32_t, uint32_t> dofOwners_;
    // Key: DOF id in the high word, slot id in the low one.
    RtTreeMap<uint64_t, RtSharedPtr<DofSlotLink>> dofLinks_;
    RtTreeMap<uint32_t, NodeSlots> resolved_;
    AcsDofModelMaker maker_ = &MakeAcsToDofModel;
};
