// The master/slave coupling graph. Every object that can be coupled owns a
// CouplingNode; coupling a slave to a master adds the master to the slave's
// list of masters (after a check that the new edge closes no cycle) and
// links the two objects' event registries in the chosen directions. The
// McInstance reads the lists to run every master before its slaves.
//
// Node locks are spin locks held only to copy, append or remove list
// entries, one node at a time; allocation, freeing, recursion and registry
// calls happen outside them.
#pragma once

#include <cstdint>

#include "runtime/commands/command_queue.h"
#include "runtime/commands/command_status.h"
#include "runtime/interfaces/result_codes.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/services/spin_lock.h"

inline constexpr HRESULT kHrNoMasterNode = Hr(0x98118F31u);
inline constexpr HRESULT kHrCouplingCycle = Hr(0x9811816Fu);

// Directions of a coupling: high byte, the slave subscribes at the master
// (master events reach the slave); low byte, the master at the slave.
inline constexpr uint16_t kCoupleSlaveAtMaster = 0x0100;
inline constexpr uint16_t kCoupleMasterAtSlave = 0x0001;
inline constexpr uint16_t kCoupleBothWays = 0x0101;

class CouplingNode;
using CouplingNodeList = SharedRefVector<CouplingNode>;

class CouplingNode {
public:
    explicit CouplingNode(RtSharedPtr<ListenerRegistry> registry);
    virtual ~CouplingNode();
    CouplingNode(const CouplingNode&) = delete;
    CouplingNode& operator=(const CouplingNode&) = delete;

    const RtSharedPtr<ListenerRegistry>& Registry() const { return registry_; }
    // 1 after the list of masters gained an entry, until CopyMasters.
    bool Changed();
    uint64_t MasterCount();
    uint64_t MasterCapacity();
    bool MastersInline();

private:
    friend RtSharedPtr<CouplingNode> CreateCouplingNode(RtSharedPtr<ListenerRegistry> registry);
    friend struct CouplingGraph;

    RtWeakPtr<CouplingNode> self_;
    RtSpinLock lock_;
    uint8_t changed_ = 0;
    CouplingNodeList masters_;
    RtSharedPtr<ListenerRegistry> registry_;
};

// A node in one block with its counts, holding a weak handle to itself.
RtSharedPtr<CouplingNode> CreateCouplingNode(RtSharedPtr<ListenerRegistry> registry);

// One edge: the slave (owner of the list) and the master (the entry).
// Destroying it removes the edge.
class Subscription {
public:
    Subscription() = default;
    Subscription(RtSharedPtr<CouplingNode> slave, RtSharedPtr<CouplingNode> master)
        : slave_(std::move(slave)), master_(std::move(master)) {}
    Subscription(Subscription&& other) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept;
    ~Subscription();

    bool Empty() const { return !slave_; }
    const RtSharedPtr<CouplingNode>& Slave() const { return slave_; }
    const RtSharedPtr<CouplingNode>& Master() const { return master_; }

private:
    friend struct CouplingGraph;
    RtSharedPtr<CouplingNode> slave_;
    RtSharedPtr<CouplingNode> master_;
};
static_assert(sizeof(Subscription) == 32);

// The event connection of one coupling. Destroying it unsubscribes; a moved
// link hands its subscriptions over, so only one of the two unsubscribes.
class CouplingLink {
public:
    CouplingLink() = default;
    CouplingLink(CouplingLink&& other) noexcept;
    CouplingLink& operator=(CouplingLink&& other) noexcept;
    ~CouplingLink();

    const RtSharedPtr<ListenerRegistry>& SlaveRegistry() const { return slaveRegistry_; }
    const RtSharedPtr<ListenerRegistry>& MasterRegistry() const { return masterRegistry_; }
    bool SlaveAtMaster() const { return slaveAtMaster_ != 0; }
    bool MasterAtSlave() const { return masterAtSlave_ != 0; }

private:
    friend struct CouplingGraph;
    RtSharedPtr<ListenerRegistry> slaveRegistry_;
    RtSharedPtr<ListenerRegistry> masterRegistry_;
    uint8_t slaveAtMaster_ = 0;
    uint8_t masterAtSlave_ = 0;
};

struct LinkResult {
    bool ok;
    HRESULT error;  // when not ok
    Subscription subscription;
};

struct CouplingResult {
    bool ok;
    HRESULT error;  // when not ok
    Subscription subscription;
    CouplingLink link;
};

// Adds master to the slave's masters unless that closes a cycle (master =
// slave included): 0x98118F31 for an empty master, 0x9811816F for a cycle.
// An expired self handle of the slave raises 0xE8910005.
LinkResult LinkMaster(CouplingNode& slave, RtSharedPtr<CouplingNode> master);
// Whether target is reachable from `from` along the lists of masters.
bool HasPath(CouplingNode& from, const CouplingNode& target);
// LinkMaster, then the event subscriptions in the given directions.
CouplingResult CoupleMasterSlave(const RtSharedPtr<CouplingNode>& master, CouplingNode& slave, uint16_t directions);
// Removes the edge (the first entry for its master) and empties it.
void Unsubscribe(Subscription& subscription);
// Removes the event connections and releases both registries.
void Unlink(CouplingLink& link);
// Switch the slave-at-master direction of an existing link.
void SubscribeSlaveAtMaster(CouplingLink& link);
void UnsubscribeSlaveAtMaster(CouplingLink& link);
// The master-at-slave direction likewise.
void SubscribeMasterAtSlave(CouplingLink& link);
void UnsubscribeMasterAtSlave(CouplingLink& link);
// The event connections of `first` and `second` in the given directions
// (`first` in the master's place) without a master edge: for peers whose
// order of execution the graph does not decide.
CouplingLink LinkEvents(const CouplingNode& first, const CouplingNode& second, uint16_t directions);
// Snapshot of the node's masters; clears the changed mark.
void CopyMasters(CouplingNode& node, CouplingNodeList& out);

// The coupling of the legacy axis's coupling command: both directions, kept
// until the command's primary status reaches Done or Aborted, when its
// listener removes the edge and then the event connections. 0 or the
// coupling's error code.
HRESULT CoupleUntilCommandEnds(const RtSharedPtr<CouplingNode>& master, CouplingNode& slave, CommandStatus& status);
