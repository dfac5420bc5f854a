/*
 * Keeps the movers of a part in a doubly linked list threaded through the movers' own entries. An
 * entry leaves its old set before it joins the next, and carries a reference to the part while
 * linked. Listeners are called with the set's lock held, and the teller's thread id lets an entry
 * unlink itself from inside such a call without taking that lock again.
 */
#include "planar/environment/floor/part_mover_set.h"

#include "planar/environment/environment_faces.h"
#include "planar/environment/model/planar_part.h"
#include "planar/environment/floor/reservation_table.h"

void PartMoverEntry::Leave() {
    if (set_) set_->Erase(*this);
}

PartMoverSet::~PartMoverSet() {
    RtSpinLockGuard guard(lock_);
    for (PartMoverEntry* e = head_; e;) {
        PartMoverEntry* next = e->next_;
        e->prev_ = e->next_ = nullptr;
        // The entries outlive the set here; with no set left, their later Leave does nothing.
        e->set_ = nullptr;
        e = next;
    }
    head_ = nullptr;
}

void PartMoverSet::Insert(PartMoverEntry& entry, RtSharedPtr<IFloorPart> part) {
    if (entry.set_ == this || !entry.mover_.Block()) return;
    entry.Leave();
    {
        RtSpinLockGuard guard(lock_);
        entry.prev_ = nullptr;
        entry.next_ = head_;
        if (head_) head_->prev_ = &entry;
        head_ = &entry;
        entry.set_ = this;
        entry.part_ = static_cast<RtSharedPtr<IFloorPart>&&>(part);
    }
}

RtSharedPtr<IFloorPart> PartMoverSet::Unlink(PartMoverEntry& entry) {
    // A thread finds its own id here only while it is inside TellMoved, so relaxed order is
    // enough; other threads take the lock.
    if (teller_.load(std::memory_order_relaxed) == std::this_thread::get_id()) return UnlinkLocked(entry);
    RtSpinLockGuard guard(lock_);
    return UnlinkLocked(entry);
}

RtSharedPtr<IFloorPart> PartMoverSet::UnlinkLocked(PartMoverEntry& entry) {
    if (entry.prev_)
        entry.prev_->next_ = entry.next_;
    else
        head_ = entry.next_;
    if (entry.next_) entry.next_->prev_ = entry.prev_;
    entry.prev_ = entry.next_ = nullptr;
    entry.set_ = nullptr;
    return static_cast<RtSharedPtr<IFloorPart>&&>(entry.part_);
}

void PartMoverSet::Erase(PartMoverEntry& entry) {
    if (entry.set_ != this) return;
    // The part (and this set) may go with the last reference: after the lock.
    RtSharedPtr<IFloorPart> part = Unlink(entry);
}

uint64_t PartMoverSet::Count() const {
    RtSpinLockGuard guard(lock_);
    uint64_t n = 0;
    // Entries of dead movers stay linked until their owner takes them out, so they are passed
    // over.
    for (const PartMoverEntry* e = head_; e; e = e->next_)
        if (!e->mover_.Expired()) ++n;
    return n;
}

bool PartMoverSet::Holds(const RtRefCountBlock* key) const {
    RtSpinLockGuard guard(lock_);
    for (const PartMoverEntry* e = head_; e; e = e->next_)
        if (e->mover_.Block() == key) return !e->mover_.Expired();
    return false;
}

void PartMoverSet::TellMoved(const RtSharedPtr<CoordinateSystem>& target, double dx, double dy) {
    RtSpinLockGuard guard(lock_);
    teller_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    for (PartMoverEntry* e = head_; e;) {
        // The entry may leave with its listener's last reference below.
        PartMoverEntry* next = e->next_;
        {
            RtSharedPtr<IPartListener> l = e->listener_.Lock();
            if (l) l->OnPartMoved(target, dx, dy);
        }
        e = next;
    }
    // Cleared while the guard still holds the lock; otherwise this thread could later unlink an
    // entry without it.
    teller_.store(std::thread::id{}, std::memory_order_relaxed);
}
