/*
 * Edits and walks each node's list of masters and keeps event registries subscribed to one another
 * for as long as a coupling lasts. The static functions of the struct below do the work; the free
 * functions, destructors and move operations at the end forward to them. A coupling first searches
 * upward from the master, then appends the list entry, then subscribes the registries, and returns
 * two handles whose destruction undoes it. Wherever a list must be copied or enlarged, storage is
 * reserved with the node's lock released, so the sizes are checked again once the lock is back.
 */
#include "runtime/commands/coupling_graph.h"

#include <utility>

// The operations that reach into nodes, subscriptions and links.
struct CouplingGraph {
    // Loops because the list can change while the lock is released for the allocation. With 2 of 2
    // places used, spare is reserved for 3; if another task has meanwhile filled a third place, 4
    // are needed and the loop goes round again.
    static void AddMaster(CouplingNode& slave, RtSharedPtr<CouplingNode> master) {
        CouplingNodeList spare;
        AcquireSpinLock(slave.lock_);
        for (;;) {
            CouplingNodeList& list = slave.masters_;
            if (list.Count() < list.Capacity()) {
                list.PushBack(std::move(master));
                break;
            }
            if (spare.Capacity() >= list.Count() + 1) {
                // The list grows by exactly one; its old storage and handles
                // end up in spare and go after the lock.
                spare.Assign(list.begin(), list.end());
                spare.PushBack(std::move(master));
                list.Swap(spare);
                break;
            }
            const uint64_t needed = list.Count() + 1;
            ReleaseSpinLock(slave.lock_);
            spare.Reserve(needed);
            AcquireSpinLock(slave.lock_);
        }
        // Set under the same lock as the append, so CopyMasters sees the new entry and the mark
        // together.
        slave.changed_ = 1;
        ReleaseSpinLock(slave.lock_);
    }

    // A copy of the node's masters taken under its lock, storage reserved
    // outside it.
    static void Snapshot(CouplingNode& node, CouplingNodeList& out) {
        AcquireSpinLock(node.lock_);
        // The count is read afresh after each reservation, since the list may have grown
        // meanwhile. Unlike CopyMasters, this leaves changed_ alone, so a path search does not
        // hide a change from the reader of the mark.
        while (out.Capacity() < node.masters_.Count()) {
            const uint64_t needed = node.masters_.Count();
            ReleaseSpinLock(node.lock_);
            out.Reserve(needed);
            AcquireSpinLock(node.lock_);
        }
        out.Assign(node.masters_.begin(), node.masters_.end());
        ReleaseSpinLock(node.lock_);
    }

    // Depth-first search through the masters. The snapshot's handles keep the nodes alive while
    // the recursion runs without a lock. No visited set is kept: the search relies on the lists
    // being free of cycles, and a node reachable by two routes is searched twice.
    static bool HasPath(CouplingNode& from, const CouplingNode& target) {
        if (&from == &target) return true;
        CouplingNodeList snapshot;
        Snapshot(from, snapshot);
        for (const RtSharedPtr<CouplingNode>& entry : snapshot) {
            if (entry.Get() == &target || HasPath(*entry, target)) return true;
        }
        return false;
    }

    static LinkResult LinkMaster(CouplingNode& slave, RtSharedPtr<CouplingNode> master) {
        if (!master) return {false, kHrNoMasterNode, {}};
        RtSharedPtr<CouplingNode> self = slave.self_.LockOrRaise();
        // The search starts at the master because the new edge leads from slave to master: if the
        // slave is already reachable from there, the edge closes a ring. If B has master A, making
        // B a master of A finds A in B's list and is refused. Nothing has been changed at this
        // point.
        if (HasPath(*master, slave)) return {false, kHrCouplingCycle, {}};
        // Two handles are needed: one moves into the slave's list, the other into the subscription
        // that later finds the entry again.
        RtSharedPtr<CouplingNode> entry = master;
        AddMaster(slave, std::move(entry));
        return {true, S_OK_, Subscription(std::move(self), std::move(master))};
    }

    // Does nothing on an empty subscription, so an explicit call followed by the destructor
    // removes one entry, not two. Entries are matched by address and only the first match goes; a
    // master coupled twice stays listed once.
    static void Unsubscribe(Subscription& s) {
        if (!s.slave_) return;
        CouplingNode& slave = *s.slave_;
        RtSharedPtr<CouplingNode> removed;
        {
            RtSpinLockGuard guard(slave.lock_);
            CouplingNodeList& list = slave.masters_;
            for (uint64_t i = 0; i < list.Count(); ++i) {
                if (list[i].Get() != s.master_.Get()) continue;
                // Taken out first, so that no handle is released under the
                // lock; the later entries move down into empty slots.
                removed = std::move(list[i]);
                // Keeps the order of the rest: removing B from A, B, C moves C to index 1, and the
                // truncation then drops only the emptied slot at index 2.
                for (uint64_t j = i; j + 1 < list.Count(); ++j) list[j] = std::move(list[j + 1]);
                list.Truncate(list.Count() - 1);
                break;
            }
        }
        // Released last, because `slave` is a reference into the node this handle holds.
        s.slave_.Reset();
        s.master_.Reset();
    }

    static void SubscribeSlaveAtMaster(CouplingLink& link) {
        // The flag limits a link to one subscription per direction, which matters because the
        // registry counts them. With a registry missing, the flag stays 0.
        if (link.slaveAtMaster_ || !link.slaveRegistry_ || !link.masterRegistry_) return;
        link.masterRegistry_->Subscribe(link.slaveRegistry_);
        link.slaveAtMaster_ = 1;
    }

    static void UnsubscribeSlaveAtMaster(CouplingLink& link) {
        if (!link.slaveAtMaster_) return;
        // No null check is needed: the flag is set only when both registries are present, and they
        // are released only after it is cleared.
        link.masterRegistry_->Unsubscribe(link.slaveRegistry_);
        link.slaveAtMaster_ = 0;
    }

    static void SubscribeMasterAtSlave(CouplingLink& link) {
        if (link.masterAtSlave_ || !link.slaveRegistry_ || !link.masterRegistry_) return;
        link.slaveRegistry_->Subscribe(link.masterRegistry_);
        link.masterAtSlave_ = 1;
    }

    static void UnsubscribeMasterAtSlave(CouplingLink& link) {
        if (!link.masterAtSlave_) return;
        link.slaveRegistry_->Unsubscribe(link.masterRegistry_);
        link.masterAtSlave_ = 0;
    }

    static CouplingLink LinkEvents(const CouplingNode& master, const CouplingNode& slave, uint16_t directions) {
        CouplingLink link;
        link.slaveRegistry_ = slave.registry_;
        link.masterRegistry_ = master.registry_;
        // Any set bit in a byte selects its direction: 0x0100 gives 1 after the shift and 0 in the
        // low byte, so only the slave subscribes.
        if (directions >> 8) SubscribeSlaveAtMaster(link);
        if (directions & 0xFFu) SubscribeMasterAtSlave(link);
        return link;
    }

    static void Unlink(CouplingLink& link) {
        // Both directions go before the handles, which the unsubscriptions still use.
        UnsubscribeSlaveAtMaster(link);
        UnsubscribeMasterAtSlave(link);
        link.masterRegistry_.Reset();
        link.slaveRegistry_.Reset();
    }

    // Expects `to` to hold no subscriptions, as its flags are overwritten. Moving does not clear
    // plain integers, so the source's flags are zeroed by hand; otherwise its destructor would
    // unsubscribe what `to` now owns.
    static void TakeLink(CouplingLink& to, CouplingLink& from) {
        to.slaveRegistry_ = std::move(from.slaveRegistry_);
        to.masterRegistry_ = std::move(from.masterRegistry_);
        to.slaveAtMaster_ = from.slaveAtMaster_;
        to.masterAtSlave_ = from.masterAtSlave_;
        from.slaveAtMaster_ = 0;
        from.masterAtSlave_ = 0;
    }

    static CouplingResult Couple(const RtSharedPtr<CouplingNode>& master, CouplingNode& slave, uint16_t directions) {
        LinkResult linked = LinkMaster(slave, master);
        if (!linked.ok) return {false, linked.error, {}, {}};
        CouplingLink link;
        link.slaveRegistry_ = slave.registry_;
        // Dereferenced only here, after LinkMaster has refused an empty master.
        link.masterRegistry_ = master->registry_;
        if (directions >> 8) SubscribeSlaveAtMaster(link);
        if (directions & 0xFFu) SubscribeMasterAtSlave(link);
        return {true, S_OK_, std::move(linked.subscription), std::move(link)};
    }

    static void CopyMasters(CouplingNode& node, CouplingNodeList& out) {
        // Drops the caller's old handles before the lock is taken, so that no node is released
        // under it.
        out.Truncate(0);
        AcquireSpinLock(node.lock_);
        while (out.Capacity() < node.masters_.Count()) {
            const uint64_t needed = node.masters_.Count();
            ReleaseSpinLock(node.lock_);
            out.Reserve(needed);
            AcquireSpinLock(node.lock_);
        }
        out.Assign(node.masters_.begin(), node.masters_.end());
        // Cleared in the same locked section as the copy: a master added afterwards sets the mark
        // again and is not missed.
        node.changed_ = 0;
        ReleaseSpinLock(node.lock_);
    }
};

// ---- nodes -------------------------------------------------------------------------

CouplingNode::CouplingNode(RtSharedPtr<ListenerRegistry> registry) : registry_(std::move(registry)) {
    InitializeSpinLock(lock_);
}

CouplingNode::~CouplingNode() { DeleteSpinLock(lock_); }

bool CouplingNode::Changed() {
    RtSpinLockGuard guard(lock_);
    return changed_ != 0;
}

uint64_t CouplingNode::MasterCount() {
    RtSpinLockGuard guard(lock_);
    return masters_.Count();
}

uint64_t CouplingNode::MasterCapacity() {
    RtSpinLockGuard guard(lock_);
    return masters_.Capacity();
}

bool CouplingNode::MastersInline() {
    RtSpinLockGuard guard(lock_);
    return masters_.IsInline();
}

RtSharedPtr<CouplingNode> CreateCouplingNode(RtSharedPtr<ListenerRegistry> registry) {
    RtSharedPtr<CouplingNode> node = MakeSharedInPlace<CouplingNode>(std::move(registry));
    // Can only be set once the shared block exists, hence not in the constructor. It is weak so
    // that the node does not keep itself alive; LinkMaster turns it into the subscription's slave
    // handle.
    node->self_ = node;
    return node;
}

// ---- subscriptions and links ---------------------------------------------------------

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (&other != this) {
        // The edge held so far is removed before its handles are overwritten, or it would stay in
        // the slave's list with nothing left to remove it.
        CouplingGraph::Unsubscribe(*this);
        slave_ = std::move(other.slave_);
        master_ = std::move(other.master_);
    }
    return *this;
}

Subscription::~Subscription() { CouplingGraph::Unsubscribe(*this); }

CouplingLink::CouplingLink(CouplingLink&& other) noexcept { CouplingGraph::TakeLink(*this, other); }

CouplingLink& CouplingLink::operator=(CouplingLink&& other) noexcept {
    if (&other != this) {
        CouplingGraph::Unlink(*this);
        CouplingGraph::TakeLink(*this, other);
    }
    return *this;
}

CouplingLink::~CouplingLink() { CouplingGraph::Unlink(*this); }

// ---- operations ------------------------------------------------------------------

LinkResult LinkMaster(CouplingNode& slave, RtSharedPtr<CouplingNode> master) {
    return CouplingGraph::LinkMaster(slave, std::move(master));
}

bool HasPath(CouplingNode& from, const CouplingNode& target) { return CouplingGraph::HasPath(from, target); }

CouplingResult CoupleMasterSlave(const RtSharedPtr<CouplingNode>& master, CouplingNode& slave, uint16_t directions) {
    return CouplingGraph::Couple(master, slave, directions);
}

void Unsubscribe(Subscription& subscription) { CouplingGraph::Unsubscribe(subscription); }
void Unlink(CouplingLink& link) { CouplingGraph::Unlink(link); }
void SubscribeSlaveAtMaster(CouplingLink& link) { CouplingGraph::SubscribeSlaveAtMaster(link); }
void UnsubscribeSlaveAtMaster(CouplingLink& link) { CouplingGraph::UnsubscribeSlaveAtMaster(link); }
void SubscribeMasterAtSlave(CouplingLink& link) { CouplingGraph::SubscribeMasterAtSlave(link); }
void UnsubscribeMasterAtSlave(CouplingLink& link) { CouplingGraph::UnsubscribeMasterAtSlave(link); }
CouplingLink LinkEvents(const CouplingNode& first, const CouplingNode& second, uint16_t directions) {
    return CouplingGraph::LinkEvents(first, second, directions);
}
void CopyMasters(CouplingNode& node, CouplingNodeList& out) { CouplingGraph::CopyMasters(node, out); }

HRESULT CoupleUntilCommandEnds(const RtSharedPtr<CouplingNode>& master, CouplingNode& slave, CommandStatus& status) {
    CouplingResult coupled = CouplingGraph::Couple(master, slave, kCoupleBothWays);
    if (!coupled.ok) return coupled.error;
    // The callable owns both handles, so the coupling outlives this function. Both calls leave
    // their handle empty, so destroying the callable later, after NotifyListeners has put it back
    // into the array, removes nothing twice.
    AddListener(status, [subscription = std::move(coupled.subscription), link = std::move(coupled.link)]() mutable {
        Unsubscribe(subscription);
        Unlink(link);
    });
    return S_OK_;
}
