// The neighbour systems of one environment, registered from its transfer
// areas, with the five neighbour-system commands, the state reads and the
// nearest transfer the movers' transitions ask for. Also the environment's
// multicomputing exclusion list and the group movers join when they arrive.
#pragma once

#include <cstdint>

#include "planar/environment/devices/neighbor_system.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"
#include "runtime/services/spin_lock.h"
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

// A mover of the environment as the manager and the data object read it.
struct EnvironmentMoverStatus {
    int32_t ownerId = -1;  // the motion object's owner; -1 none
    uint16_t state = kPlanarDisabled;
    uint16_t motionMode = 0;
    uint8_t moving = 0;    // moving, or holding a deferred command
    uint8_t standby = 0;
};

// The mover core's face towards its environment; the core attaches itself.
class IEnvironmentMover {
public:
    virtual ~IEnvironmentMover() = default;
    virtual EnvironmentMoverStatus Status() const = 0;
    // The system the mover belongs to; all zero when none.
    virtual NuxAddress System() const = 0;
};

// A mover on a transfer area's part: handed that part's transfer whenever
// the transfer areas are connected.
class ITransferMover {
public:
    virtual ~ITransferMover() = default;
    virtual uint32_t TransferPartId() const = 0;
    virtual void SetTransfer(const RtSharedPtr<NeighborTransfer>& transfer) = 0;
};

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
    // A mover's partner record from the system of that address only; none:
    // the default record (0xFFFF at offset 12, all else zero).
    MoverTransitionRecord TakeMoverRecord(const NuxAddress& address, uint32_t key);

    // Every system's cyclic step.
    void CyclicStep(int64_t now);

    // The list is read from the object server's thread: changed and read
    // under the mover lock.
    void AttachMover(const RtSharedPtr<IEnvironmentMover>& mover);
    void DetachMover(const IEnvironmentMover* mover);
    RtSpinLock& MoverLock() const { return moverLock_; }
    const RtVector<RtSharedPtr<IEnvironmentMover>>& Movers() const { return movers_; }
    RtVector<RtSharedPtr<ITransferMover>>& TransferMovers() { return transferMovers_; }

    uint64_t MoverCount() const override;
    NeighborMoverView MoverAt(uint64_t index) const override;

    RtVector<RtSharedPtr<NeighborSystem>>& Systems() { return systems_; }
    RtVector<uint32_t>& ExclusionList() { return exclusions_; }
    RtSharedPtr<PlanarGroupCore> group;
    RtSharedPtr<INeighborLinkService> linkService;
    // Set at SAFEOP to OP once the processing unit is found.
    RtSharedPtr<ProcessingUnitProxy> processingUnit;

private:
    RtVector<RtSharedPtr<IEnvironmentMover>> movers_;
    mutable RtSpinLock moverLock_{};
    RtVector<uint32_t> exclusions_;
    RtVector<RtSharedPtr<ITransferMover>> transferMovers_;
    RtVector<RtSharedPtr<NeighborSystem>> systems_;
    RtSharedPtr<IPartEnvironment> model_;
    McLogger* logger_;
};
