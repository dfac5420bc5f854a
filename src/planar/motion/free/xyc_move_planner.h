// Coordinate-by-coordinate moves of a planar mover off track: the three
// coordinate planners of X, Y and C with what they share, the footprint,
// the reserved floor area and the collision check of every range a
// coordinate wants to enter.
//
// The reservation is permissive: an overlapping holder is recorded as an
// obstacle (ResolveConflict) and the range checks of the coordinates refuse
// what would come within the gap of it. Range checks run inside a
// coordinate planner's Update (under its request lock); they take the
// footprint lock only to copy, never while calling another holder.
#pragma once

#include <cstdint>

#include "geometry/2d/primitives_2d.h"
#include "motion/dynlimits/dyn_limit.h"
#include "planar/environment/floor/part_mover_set.h"
#include "planar/environment/floor/reservation_table.h"
#include "planar/motion/coordinates/coordinate_planner.h"
#include "planar/motion/free/free_move_types.h"
#include "runtime/containers/rt_inline_vector.h"
#include "runtime/services/spin_lock.h"

enum XycCommandType : uint32_t {
    kXycAbsolute = 1,
    kXycRelative = 2,
    kXycVelocity = 3,
    kXycHalt = 4,
};

inline constexpr uint32_t kXycMaxBlockingIds = 3;
inline constexpr uint32_t kXycMaxObstacles = 10;

// Axis-aligned box of a rectangle width x height, centred on the mover and
// rotated by c, over every (x, y, c) of the three ranges.
struct SweptBox {
    double xmin, ymin, xmax, ymax;
};
// A C range of 2 pi or more takes every critical angle; a reversed or
// non-finite one only its ends.
SweptBox ComputeSweptFootprint(double width, double height, ValueRange x, ValueRange y, ValueRange c);

// Logs a warning of the planner (message type 2); may be empty.
using XycLogger = RtCallable<void(const char* text, double value)>;

class XycMovePlanner final : public IReservationHolder {
public:
    XycMovePlanner(int64_t startTime, const PartPose& initial, const RtSharedPtr<CoordinateStateSource> sources[3]);
    ~XycMovePlanner() override;
    XycMovePlanner(const XycMovePlanner&) = delete;
    XycMovePlanner& operator=(const XycMovePlanner&) = delete;

    // The owner, after making the shared block.
    void SetSelf(const RtWeakPtr<IReservationHolder>& self) {
        self_ = self;
        partEntry_.SetMover(self);
    }
    void SetMoverOid(uint32_t oid) { moverOid_ = oid; }
    void SetGeometry(double width, double height, double gap);
    void SetEnvironment(RtSharedPtr<IFreeMoveEnvironment> environment) { environment_ = std::move(environment); }
    void SetLogger(XycLogger logger) { logger_ = std::move(logger); }

    PlanarCommandResult AttachSlotTable(const RtSharedPtr<ReservationTable>& table);
    PlanarCommandResult DetachSlotTable();
    // Frees the group's collision slot; the table stays for the next start.
    void ReleaseCollisionSlot();
    // The group's collision slot holds a reservation.
    bool SlotBound() const;
    PlanarCommandResult AddGroup(const RtSharedPtr<ReservationTable>& t) { return AttachSlotTable(t); }
    PlanarCommandResult RemoveGroup() { return DetachSlotTable(); }

    PlanarCommandResult SetPosition(int64_t time, const PartPose& pose);
    PlanarCommandResult StartAt(int64_t time, const PartPose& pose) { return SetPosition(time, pose); }
    PartPose GetPosition();

    bool CommandX(double value, uint32_t frameId, uint32_t type, const RtSharedPtr<DynLimit>& constraint,
                  CommandRef status);
    bool CommandY(double value, uint32_t frameId, uint32_t type, const RtSharedPtr<DynLimit>& constraint,
                  CommandRef status);
    bool CommandC(double value, uint32_t type, const RtSharedPtr<DynLimit>& constraint, CommandRef status);
    bool HaltAll(const RtSharedPtr<DynLimit>& constraint, CommandRef status);
    void StopAll(uint32_t code, CommandRef status);
    void Update(int64_t time);
    void Advance(int64_t time) { Update(time); }

    // IReservationHolder
    bool IgnoresConflictWith(IReservationHolder&) override { return false; }
    bool MayShareWith(const CEntity2D&, IReservationHolder&, const CEntity2D&) override { return false; }
    bool ResolveConflict(const RtSharedPtr<IReservationHolder>& other) override;
    double DistanceTo(const CEntity2D& geometry) override;
    HolderMotionRates GetMotionRates() override;
    OccupiedGeometries GetOccupiedGeometries() override;
    void MoveToReservationTable(const RtSharedPtr<ReservationTable>&, double, double) override {}
    ReservationId GetReservationId() override;

    bool IsBusy() const;
    CoordinatePlanner& Planner(uint32_t i) { return *planners_[i]; }
    // OIDs that blocked a range in the current cycle (at most 3).
    const RtInlineVector<uint32_t, kXycMaxBlockingIds>& BlockingIds() const { return blockingIds_; }
    // Copies under the footprint lock.
    CRectangle2D Admitted();
    CRectangle2D Reserved();
    uint64_t ObstacleCount();
    const RtSharedPtr<IFloorPart>& Part() const { return part_; }

private:
    bool CommandXY(uint32_t axis, double value, uint32_t frameId, uint32_t type,
                   const RtSharedPtr<DynLimit>& constraint, CommandRef& status);
    bool ReserveRanges(ValueRange x, ValueRange y, ValueRange c, CommandRef& status);
    bool CheckRange(ValueRange x, ValueRange y, ValueRange c, uint8_t reserve);
    void ClearObstacles();
    void SwitchPart(RtSharedPtr<IFloorPart> part);
    CoordinateDynamics LimitsFor(const DynLimit& constraint, uint32_t axis) const;
    double LimitVelocityC(double value, double v);

    RtWeakPtr<IReservationHolder> self_;
    PartMoverEntry partEntry_;
    uint32_t moverOid_ = 0xFFFFFFFFu;
    double width_ = 155.0;
    double height_ = 155.0;
    double gap_ = 1.0;
    RtSharedPtr<ReservationTable> slotTable_;
    RtSharedPtr<CRectangle2D> admitted_;
    RtSpinLock footprintLock_{};
    RtSharedPtr<CRectangle2D> reserved_;
    SlotHandle reservation_;
    RtInlineVector<uint32_t, kXycMaxBlockingIds> blockingIds_;
    RtInlineVector<RtWeakPtr<IReservationHolder>, kXycMaxObstacles> obstacles_;
    RtSharedPtr<IFreeMoveEnvironment> environment_;
    RtSharedPtr<IFloorPart> part_;
    XycLogger logger_;
    RtSharedPtr<CoordinatePlanner> planners_[3];
};

RtSharedPtr<XycMovePlanner> MakeXycMovePlanner(int64_t startTime, const PartPose& initial,
                                               const RtSharedPtr<CoordinateStateSource> sources[3]);
