// The shared floor of a planar group: a table of claimed areas, each held by
// a mover's planner, a track or a part region. A claim is refused when an
// active entry of another holder touches it and neither holder lets it pass.
#pragma once

#include <atomic>
#include <cstdint>

#include "geometry/2d/entity_2d.h"
#include "runtime/containers/rt_inline_vector.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"
#include "runtime/services/spin_lock.h"

inline constexpr uint16_t kReservationGranted = 301;
inline constexpr uint16_t kReservationKindMover = 302;
inline constexpr uint16_t kReservationKindTrack = 303;
inline constexpr uint16_t kReservationKindPart = 304;
inline constexpr uint64_t kReservationTableCapacity = 1000;

// 8 bytes compared as a whole: kind (low 16 bits), 16 reserved bits, object id
// (high 32 bits).
struct ReservationId {
    uint16_t kind = 0;
    uint16_t reserved = 0;
    uint32_t objectId = 0;

    uint64_t Value() const { return uint64_t(kind) | (uint64_t(reserved) << 16) | (uint64_t(objectId) << 32); }
    static ReservationId FromValue(uint64_t v) {
        return {uint16_t(v & 0xFFFF), uint16_t((v >> 16) & 0xFFFF), uint32_t(v >> 32)};
    }
    friend bool operator==(const ReservationId& a, const ReservationId& b) { return a.Value() == b.Value(); }
};

// A claim result is granted when its low 16 bits are 301.
inline bool IsReservationGranted(uint64_t result) { return (result & 0xFFFF) == kReservationGranted; }

class ReservationTable;

// Planar velocities and accelerations of a holder (seven values).
struct HolderMotionRates {
    double values[7] = {0, 0, 0, 0, 0, 0, 0};
};

using OccupiedGeometries = RtInlineVector<RtSharedPtr<CEntity2D>, 6>;

class IReservationHolder {
public:
    virtual ~IReservationHolder() = default;
    virtual bool IgnoresConflictWith(IReservationHolder& other) = 0;
    virtual bool MayShareWith(const CEntity2D& ownOccupant, IReservationHolder& other,
                              const CEntity2D& otherOccupant) = 0;
    virtual bool ResolveConflict(const RtSharedPtr<IReservationHolder>& other) = 0;
    virtual double DistanceTo(const CEntity2D& geometry) = 0;
    virtual HolderMotionRates GetMotionRates() = 0;
    virtual OccupiedGeometries GetOccupiedGeometries() = 0;
    virtual void MoveToReservationTable(const RtSharedPtr<ReservationTable>& table, double dx, double dy) = 0;
    virtual ReservationId GetReservationId() = 0;
};

struct ReservationEntry {
    RtSharedPtr<CEntity2D> occupant;
    RtWeakPtr<IReservationHolder> holder;
    uint8_t active = 1;
    uint8_t shareable = 0;
    RtSpinLock lock{};
};

// A holder's reference to its entry; an empty table reference holds nothing.
struct SlotHandle {
    RtWeakPtr<ReservationTable> table;
    uint64_t index = 0;
};

// Always owned through a shared reference (MakeReservationTable). All 1000
// entries are built with the table; `size` only counts those ever used.
//
// Check-and-claim is atomic per table: every entry write bumps `generation`
// under `claimLock`; a claim scans without any lock, then writes under
// `claimLock` only if the generation it noted has not moved, else rescans.
// No holder is called while a lock is held.
class ReservationTable {
public:
    RtWeakPtr<ReservationTable> self;
    uint8_t checkConflicts = 1;
    int32_t key = 0;
    RtVector<ReservationEntry> entries;
    std::atomic<uint64_t> size{0};
    std::atomic<uint64_t> generation{0};
    RtSpinLock claimLock{};
};

RtSharedPtr<ReservationTable> MakeReservationTable(int32_t key);

uint64_t Reserve(ReservationTable& table, const RtSharedPtr<CEntity2D>& occupant,
                 const RtWeakPtr<IReservationHolder>& holder, SlotHandle& handle, uint8_t shareable);
uint64_t TryReserveSlot(ReservationTable& table, const RtSharedPtr<CEntity2D>& occupant,
                        const RtWeakPtr<IReservationHolder>& holder, SlotHandle& handle, uint8_t shareable);
bool PlaceReservation(ReservationTable& table, const RtSharedPtr<CEntity2D>& occupant,
                      const RtWeakPtr<IReservationHolder>& holder, SlotHandle& handle, uint8_t shareable);
uint64_t CheckConflicts(ReservationTable& table, const CEntity2D& occupant,
                        const RtSharedPtr<IReservationHolder>& holder);
void ReleaseSlotHandle(SlotHandle& handle);
void AssignSlotHandleValue(SlotHandle& handle, const RtSharedPtr<CEntity2D>& occupant);
void ActivateSlot(SlotHandle& handle);
void DeactivateSlot(SlotHandle& handle);
bool IsSlotActive(const SlotHandle& handle);
void BindSlotHandle(SlotHandle& handle, const RtWeakPtr<ReservationTable>& table, uint64_t index);
