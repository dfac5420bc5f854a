// The neighbour systems of one environment, registered from its transfer
// areas, with the five neighbour-system commands, the state reads and the
// nearest transfer the movers' transitions ask for. Also the environment's
// multicomputing exclusion list and the group movers join when they arrive.
#pragma once

#include <cstdint>

#include "planar/environment/devices/neighbor_system.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"
#include "runtime/pexclient/nux_address.h"

inline constexpr int32_t kHrNeighborUnknown = int32_t(0x98118F3Au);
inline constexpr int32_t kHrNeighborAddressUnknown = int32_t(0x98110706u);

class PlanarGroupCore;

// A configured transfer area as the manager reads it.
class ITransferArea {
public:
    virtual ~ITransferArea() = default;
    // 0 when the area's object is missing.
    virtual uint32_t GetOid() = 0;
    // Cleared when it cannot be read.
    virtual NuxAddress GetTargetNuxAddress() = 0;
};

class ProcessingUnitProxy;

// The processing unit's status as the data object reads it.
class IProcessingUnitStatus {
public:
    virtual ~IProcessingUnitStatus() = default;
    // 1..4 for the unit states 0..3; 0 otherwise.
    virtual uint16_t GetUnitState() = 0;
    virtual NuxAddress GetOwnNuxAddress() = 0;
};

// Appends the id unless the list holds it.
void AppendUniqueId(RtVector<uint32_t>& list, uint32_t id);

class NeighborSystemManager final : public INeighborMoverSource {
public:
    NeighborSystemManager(RtSharedPtr<IPartEnvironment> model, McLogger* logger);

    // Registers a system per target address; each area's part becomes a
    // transfer of its system. Stops at the first area whose part is not in
    // the model with that code; what was registered stays.
    int32_t ConnectTransferAreas(const RtVector<RtSharedPtr<ITransferArea>>& areas);
    // A zero net id or a registered address: nothing.
    void AddNeighborSystem(const NuxAddress& address);

    void Initialize(const NuxAddress& address, const CommandRef& command);
    void DetectMovers(const NuxAddress& address, const CommandRef& command);
    void Enable(const NuxAddress& address, const CommandRef& command);
    void Disable(const NuxAddress& address, const CommandRef& command);
    void Reset(const NuxAddress& address, const CommandRef& command);
    // None: the command fails with 0x98118F3A, detail kind 6.
    RtSharedPtr<NeighborSystem> FindForCommand(const NuxAddress& address, const CommandRef& command);
    RtSharedPtr<NeighborSystem> Find(const NuxAddress& address) const;

    // 0x98110706 for an address of no system (out 0).
    int32_t GetNodeState(const NuxAddress& address, uint16_t& out) const;
    int32_t GetStateWord(const NuxAddress& address, uint16_t& out) const;
    // Over all systems: the transfer whose part is nearest (first on ties).
    RtSharedPtr<NeighborTransfer> FindNearestTransfer(const PlanarPosition& p) const;
    // The record is taken out; none: the default record (index 0xFFFF).
    HandoverRecord TakeTransferRecord(const NuxAddress& address, uint32_t key);

    // Every system's cyclic step.
    void CyclicStep(int64_t now);

    uint64_t MoverCount() const override { return 0; }
    NeighborMoverView MoverAt(uint64_t) const override { return {}; }

    RtVector<RtSharedPtr<NeighborSystem>>& Systems() { return systems_; }
    RtVector<uint32_t>& ExclusionList() { return exclusions_; }
    RtSharedPtr<PlanarGroupCore> group;
    RtSharedPtr<INeighborLinkService> linkService;
    // Set at SAFEOP to OP once the processing unit is found.
    RtSharedPtr<ProcessingUnitProxy> processingUnit;

private:
    RtVector<RtSharedPtr<NeighborSystem>> systems_;
    RtVector<uint32_t> exclusions_;
    RtSharedPtr<IPartEnvironment> model_;
    McLogger* logger_;
};
