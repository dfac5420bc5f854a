// A part's set of movers: the planners standing on the part, each by a weak
// reference. The entry is the planner's own and is linked into the set of
// the part it is on, so passing from part to part in the cycle takes no
// memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/services/spin_lock.h"

class IFloorPart;
class IPartListener;
class IReservationHolder;
class PartMoverSet;
struct CoordinateSystem;

class PartMoverEntry {
public:
    PartMoverEntry() = default;
    PartMoverEntry(const PartMoverEntry&) = delete;
    PartMoverEntry& operator=(const PartMoverEntry&) = delete;
    // Out of its set before the planner's memory goes.
    ~PartMoverEntry() { Leave(); }

    // Kept while the entry is in no set.
    void SetMover(const RtWeakPtr<IReservationHolder>& mover) { mover_ = mover; }
    // A planner told when the part it stands on moves, by its entry.
    void SetListener(const RtWeakPtr<IPartListener>& listener) { listener_ = listener; }
    const RtRefCountBlock* Key() const { return mover_.Block(); }
    bool In(const PartMoverSet& set) const { return set_ == &set; }
    // Out of the set it is in, if any.
    void Leave();

private:
    friend class PartMoverSet;
    RtWeakPtr<IReservationHolder> mover_;
    RtWeakPtr<IPartListener> listener_;
    // Guarded by the lock of the set holding the entry.
    PartMoverEntry* prev_ = nullptr;
    PartMoverEntry* next_ = nullptr;
    PartMoverSet* set_ = nullptr;
    // The set's part, alive while the entry is linked into its set.
    RtSharedPtr<IFloorPart> part_;
};

class PartMoverSet {
public:
    PartMoverSet() = default;
    // A set whose part is not kept by its entries may go first.
    ~PartMoverSet();
    PartMoverSet(const PartMoverSet&) = delete;
    PartMoverSet& operator=(const PartMoverSet&) = delete;

    // Takes the entry out of any other set first; `part` owns this set and
    // is kept while the entry is in it.
    void Insert(PartMoverEntry& entry, RtSharedPtr<IFloorPart> part);
    // Only when the entry is in this set.
    void Erase(PartMoverEntry& entry);
    // The planners of the set that are still alive.
    uint64_t Count() const;
    bool Holds(const RtRefCountBlock* key) const;
    // Tells the listeners of the entries; under the set's lock, so a
    // listener only poses what it holds.
    void TellMoved(const RtSharedPtr<CoordinateSystem>& target, double dx, double dy);

private:
    // Leaves the entry's part reference to the caller, released outside the lock.
    RtSharedPtr<IFloorPart> Unlink(PartMoverEntry& entry);
    RtSharedPtr<IFloorPart> UnlinkLocked(PartMoverEntry& entry);

    PartMoverEntry* head_ = nullptr;
    // Changed by the planners from both tasks of their context.
    mutable RtSpinLock lock_{};
    // Set while TellMoved holds the lock: a listener whose last reference
    // goes there leaves the set on that same thread, under that lock.
    std::atomic<std::thread::id> teller_{};
};
