/*
 * Claims areas in a fixed table of entries and refuses a claim that touches another holder's
 * active entry. Reserve, TryReserveSlot and PlaceReservation share ClaimEntry, which checks for
 * conflicts without the claim lock and then writes under it. Releases, activation and occupant
 * changes go through WriteEntry, which bumps the same generation, so a checked claim in progress
 * scans again. The claim lock is taken before an entry's lock, and replaced references are dropped
 * after both.
 */
#include "planar/environment/floor/reservation_table.h"

#include <cmath>

namespace {

struct EntryCopy {
    RtSharedPtr<CEntity2D> occupant;
    RtWeakPtr<IReservationHolder> holder;
    uint8_t active = 0;
    uint8_t shareable = 0;
};

// The copy lets the scan call the occupant and the holder after the entry's lock is gone; its
// shared reference keeps the occupant alive meanwhile.
EntryCopy CopyEntry(ReservationEntry& entry) {
    RtSpinLockGuard guard(entry.lock);
    return {entry.occupant, entry.holder, entry.active, entry.shareable};
}

// Boxes further apart than the conflict tolerance cannot hold entities
// that touch; a NaN or unbounded box never counts as apart.
bool BoxesApart(Vec2 aLo, Vec2 aHi, Vec2 bLo, Vec2 bHi) {
    // With a right edge at 1.0, a box starting at 1.1 is apart, while one starting at 1.0 goes on
    // to the exact distance.
    constexpr double kMargin = 1e-9;
    return aHi.x + kMargin < bLo.x || bHi.x + kMargin < aLo.x || aHi.y + kMargin < bLo.y || bHi.y + kMargin < aLo.y;
}

bool EntryIsFree(ReservationEntry& entry) {
    RtSpinLockGuard guard(entry.lock);
    return !entry.occupant;
}

// Entry writes go through here so that a claim in progress sees them.
template <class F>
void WriteEntry(ReservationTable& table, ReservationEntry& entry, F&& write) {
    // Same lock order as in ClaimEntry; the opposite order could deadlock. The callback runs under
    // both locks, so it should move references out rather than destroy them.
    RtSpinLockGuard claim(table.claimLock);
    {
        RtSpinLockGuard guard(entry.lock);
        write(entry);
    }
    table.generation.fetch_add(1, std::memory_order_acq_rel);
}

// index == size -> claim the first free entry; otherwise that entry.
enum class Claim { FirstFree, AtIndex, NoCheck };

// Gives 301 on success, the blocking holder's id value on a conflict, and 0 when no claim can be
// made: no occupant, a dead holder in a checking mode, a handle of another table, an index out of
// range or a full table.
uint64_t ClaimEntry(ReservationTable& table, const RtSharedPtr<CEntity2D>& occupant,
                    const RtWeakPtr<IReservationHolder>& holder, SlotHandle& handle, uint8_t shareable,
                    Claim mode) {
    if (!occupant) return 0;
    RtSharedPtr<IReservationHolder> candidate;
    if (mode != Claim::NoCheck) {
        candidate = holder.Lock();
        if (!candidate) return 0;
    }
    if (mode == Claim::AtIndex && handle.table.Block() != table.self.Block()) return 0;
    const bool check = mode != Claim::NoCheck && table.checkConflicts == 1;
    for (;;) {
        // Noted before the scan, so that a write during it shows up as a changed number.
        const uint64_t seen = table.generation.load(std::memory_order_acquire);
        if (check) {
            const uint64_t r = CheckConflicts(table, *occupant, candidate);
            if (!IsReservationGranted(r)) return r;
        }
        AcquireSpinLock(table.claimLock);
        // If 5 was noted and another claim has made it 6, the scan may have missed that entry and
        // runs again. Holders may therefore be asked to resolve the same conflict more than once.
        if (check && table.generation.load(std::memory_order_acquire) != seen) {
            ReleaseSpinLock(table.claimLock);
            continue;
        }
        uint64_t index = handle.index;
        if (mode != Claim::AtIndex) {
            const uint64_t size = table.size.load(std::memory_order_acquire);
            // With entries 0 to 2 used and 1 released, the index becomes 1; with none released it
            // stays 3 and the size grows to 4.
            index = size;
            for (uint64_t i = 0; i < size; ++i) {
                if (EntryIsFree(table.entries[i])) {
                    index = i;
                    break;
                }
            }
            if (index >= kReservationTableCapacity) {
                ReleaseSpinLock(table.claimLock);
                return 0;
            }
            // A scan that sees the new size before the entry is written finds no occupant there
            // and skips it.
            if (index == size) table.size.store(size + 1, std::memory_order_release);
        } else if (index >= table.size.load(std::memory_order_acquire)) {
            ReleaseSpinLock(table.claimLock);
            return 0;
        }
        ReservationEntry& entry = table.entries[index];
        // What the entry held goes after the locks are dropped.
        RtSharedPtr<CEntity2D> previousOccupant;
        RtWeakPtr<IReservationHolder> previousHolder;
        {
            RtSpinLockGuard guard(entry.lock);
            previousOccupant = static_cast<RtSharedPtr<CEntity2D>&&>(entry.occupant);
            previousHolder = static_cast<RtWeakPtr<IReservationHolder>&&>(entry.holder);
            entry.occupant = occupant;
            entry.holder = holder;
            entry.shareable = shareable;
            // A claim at an index keeps the active state, so a deactivated entry takes the new
            // area and still blocks nobody.
            if (mode != Claim::AtIndex) entry.active = 1;
        }
        table.generation.fetch_add(1, std::memory_order_acq_rel);
        ReleaseSpinLock(table.claimLock);
        // Comes after the unlock because binding may release the handle's former entry, which
        // takes a claim lock itself.
        if (mode != Claim::AtIndex) BindSlotHandle(handle, table.self, index);
        return kReservationGranted;
    }
}

}  // namespace

RtSharedPtr<ReservationTable> MakeReservationTable(int32_t key) {
    RtSharedPtr<ReservationTable> table = MakeShared<ReservationTable>();
    // Lets a claim bind handles to the table; a shared reference here would keep the table alive
    // for good.
    table->self = table;
    table->key = key;
    // Sized once to full capacity, so entries do not move while scans index them without the claim
    // lock.
    table->entries.Resize(kReservationTableCapacity);
    return table;
}

// Runs the cheap tests first and asks the holders to resolve a contact only when nothing else has
// let it pass.
uint64_t CheckConflicts(ReservationTable& table, const CEntity2D& occupant,
                        const RtSharedPtr<IReservationHolder>& holder) {
    const ReservationId own = holder->GetReservationId();
    const uint64_t size = table.size.load(std::memory_order_acquire);
    const Vec2 lo = occupant.GetBoxMin(), hi = occupant.GetBoxMax();
    for (uint64_t i = 0; i < size; ++i) {
        EntryCopy e = CopyEntry(table.entries[i]);
        if (!e.occupant || e.active == 0) continue;
        if (BoxesApart(lo, hi, e.occupant->GetBoxMin(), e.occupant->GetBoxMax())) continue;
        RtSharedPtr<IReservationHolder> other = e.holder.Lock();
        if (!other || other.Get() == holder.Get()) continue;
        if (other->GetReservationId() == own) continue;
        if (other->IgnoresConflictWith(*holder)) continue;
        const double d = occupant.Distance(*e.occupant);
        // Only a distance within 1e-12 of zero counts as contact: a gap of 1e-9 passes, and so
        // does NaN or infinity.
        if (!std::isfinite(d) || std::fabs(d) > 1e-12) continue;
        if (e.shareable == 1 && other->MayShareWith(*e.occupant, *holder, occupant)) continue;
        // The blocker's id serves as the refusal: a mover with object id 7 gives 7 * 2^32 + 302,
        // whose low 16 bits are not 301.
        if (!holder->ResolveConflict(other)) return other->GetReservationId().Value();
        (void)other->ResolveConflict(holder);
    }
    return kReservationGranted;
}

uint64_t Reserve(ReservationTable& table, const RtSharedPtr<CEntity2D>& occupant,
                 const RtWeakPtr<IReservationHolder>& holder, SlotHandle& handle, uint8_t shareable) {
    return ClaimEntry(table, occupant, holder, handle, shareable, Claim::FirstFree);
}

uint64_t TryReserveSlot(ReservationTable& table, const RtSharedPtr<CEntity2D>& occupant,
                        const RtWeakPtr<IReservationHolder>& holder, SlotHandle& handle, uint8_t shareable) {
    return ClaimEntry(table, occupant, holder, handle, shareable, Claim::AtIndex);
}

bool PlaceReservation(ReservationTable& table, const RtSharedPtr<CEntity2D>& occupant,
                      const RtWeakPtr<IReservationHolder>& holder, SlotHandle& handle, uint8_t shareable) {
    return ClaimEntry(table, occupant, holder, handle, shareable, Claim::NoCheck) == kReservationGranted;
}

void ReleaseSlotHandle(SlotHandle& handle) {
    RtSharedPtr<ReservationTable> table = handle.table.Lock();
    if (!table) return;
    if (handle.index < table->size.load(std::memory_order_acquire)) {
        // The old occupant and holder are dropped after the locks are released.
        RtSharedPtr<CEntity2D> occupant;
        RtWeakPtr<IReservationHolder> holder;
        WriteEntry(*table, table->entries[handle.index], [&](ReservationEntry& e) {
            occupant = static_cast<RtSharedPtr<CEntity2D>&&>(e.occupant);
            holder = static_cast<RtWeakPtr<IReservationHolder>&&>(e.holder);
            // Restores the flags of a new entry. The empty occupant is what marks it as free; the
            // table's size does not shrink.
            e.active = 1;
            e.shareable = 0;
        });
    }
    handle.table.Reset();
}

namespace {

template <class F>
void WriteHandleEntry(const SlotHandle& handle, F&& write) {
    RtSharedPtr<ReservationTable> table = handle.table.Lock();
    if (!table || handle.index >= table->size.load(std::memory_order_acquire)) return;
    WriteEntry(*table, table->entries[handle.index], write);
}

}  // namespace

// Swaps the area without a conflict check; a handle with no live table or an unused index changes
// nothing.
void AssignSlotHandleValue(SlotHandle& handle, const RtSharedPtr<CEntity2D>& occupant) {
    RtSharedPtr<CEntity2D> previous;
    WriteHandleEntry(handle, [&](ReservationEntry& e) {
        previous = static_cast<RtSharedPtr<CEntity2D>&&>(e.occupant);
        e.occupant = occupant;
    });
}

void ActivateSlot(SlotHandle& handle) {
    WriteHandleEntry(handle, [](ReservationEntry& e) { e.active = 1; });
}

// The entry keeps its occupant, so no other claim can take it, but conflict scans pass over it.
void DeactivateSlot(SlotHandle& handle) {
    WriteHandleEntry(handle, [](ReservationEntry& e) { e.active = 0; });
}

bool IsSlotActive(const SlotHandle& handle) {
    RtSharedPtr<ReservationTable> table = handle.table.Lock();
    if (!table || handle.index >= table->size.load(std::memory_order_acquire)) return false;
    ReservationEntry& entry = table->entries[handle.index];
    RtSpinLockGuard guard(entry.lock);
    return entry.active == 1;
}

void BindSlotHandle(SlotHandle& handle, const RtWeakPtr<ReservationTable>& table, uint64_t index) {
    RtSharedPtr<ReservationTable> current = handle.table.Lock();
    // Binding to the same entry again must not go through the release below, which would clear the
    // area it holds.
    if (current && current.Block() == table.Block() && handle.index == index) return;
    ReleaseSlotHandle(handle);
    handle.table = table;
    handle.index = index;
}
