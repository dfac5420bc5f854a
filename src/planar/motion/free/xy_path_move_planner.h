// Free straight moves of a planar mover in x, y and c: a line in XYC timed
// by the path-dynamics planner, the floor it needs held in the group's
// reservation table (target footprint, swept area, current footprint),
// part crossings with their leases and frame changes, halts along the path
// and stops at once.
//
// Command operations run in the preparation task and post into a one-deep
// mailbox (requestLock); Cycle runs in the execution task. footprintLock
// guards the footprints, the swept area, the three handles and activePath,
// because other movers' reservations ask the holder operations from their
// own tasks. No lock is held while the table or another holder is called:
// claims go into a local handle that is swapped in under the lock.
#pragma once

#include <cstdint>

#include "coordinated/pathdynamics/fixed_block_pool.h"
#include "coordinated/pathdynamics/path_time_law.h"
#include "geometry/2d/primitives_2d.h"
#include "motion/dynlimits/dyn_limit.h"
#include "motion/states/motion_state.h"
#include "planar/environment/floor/part_mover_set.h"
#include "planar/environment/floor/reservation_table.h"
#include "planar/environment/parts/crossing_plan.h"
#include "planar/motion/free/free_move_types.h"
#include "profiles/limits.h"
#include "runtime/services/spin_lock.h"

enum XyRequestKind : uint32_t {
    kXyNone = 0,
    kXyMove = 1,
    kXyHalt = 2,
    kXyStop = 3,
};

inline constexpr uint64_t kPlanItemRingSize = 20;

// The part crossings of one move, oldest first; a fixed ring of 20.
class PlanItemRing {
public:
    uint64_t Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    PlanItem& At(uint64_t i) { return items_[(head_ + i) % kPlanItemRingSize]; }
    PlanItem& Front() { return items_[head_]; }
    // False (nothing appended) when the ring is full.
    bool Push(PlanItem&& item);
    // The front item, taken out.
    PlanItem PopFront();
    // Drops the items from index i on (their leases released).
    void TruncateFrom(uint64_t i);
    void Clear() { TruncateFrom(0); }
    void MoveFrom(PlanItemRing& other);

private:
    PlanItem items_[kPlanItemRingSize];
    uint64_t head_ = 0;
    uint64_t count_ = 0;
};

struct XyMoveRequest {
    uint32_t kind = kXyNone;
    uint32_t stopCode = 0;
    CommandRef status;
    RtSharedPtr<PathTrajectory> trajectory;
    PartPose target;
    LimitBox haltBox{};
    LimitBox moveBox{};
    PlanItemRing crossings;
};

// Lent to every planning run of a planner and to a halt it takes over: the
// trajectory, time law, profile pieces and path windows come from it (the
// heap only once it is used up).
using PathPlanningWorkspace = FixedBlockPoolOf<49, 512>;

class XyPathMovePlanner final : public IReservationHolder {
public:
    XyPathMovePlanner();
    ~XyPathMovePlanner() override;
    XyPathMovePlanner(const XyPathMovePlanner&) = delete;
    XyPathMovePlanner& operator=(const XyPathMovePlanner&) = delete;

    void SetSelf(const RtSharedPtr<XyPathMovePlanner>& self);
    void SetMoverId(int32_t id) { moverId_ = id; }
    void AttachEnvironment(RtSharedPtr<IFreeMoveEnvironment> environment);
    // The part and the planner's entry in the parts' mover sets.
    void SetCurrentPart(RtSharedPtr<IFloorPart> part);

    PlanarCommandResult PlanMoveToPosition(const PartPose& target, const RtSharedPtr<DynLimit>& constraint,
                                           CommandRef status);
    bool RequestHalt(const RtSharedPtr<DynLimit>& haltConstraint, CommandRef status);
    void RequestStop(uint32_t code, CommandRef status);
    PlanarCommandResult PlaceAtHandoverPose(int64_t time, const PartPose& pose, bool useOrientation);
    int32_t ResetAtPosition(const PartPose& pose, uint32_t code);
    void Cycle(int64_t time);

    // The names the mover's other code knows these by.
    PlanarCommandResult PlanMove(const PartPose& t, const RtSharedPtr<DynLimit>& c, CommandRef s) {
        return PlanMoveToPosition(t, c, std::move(s));
    }
    void Advance(int64_t time) { Cycle(time); }
    bool Halt(const RtSharedPtr<DynLimit>& c, CommandRef s) { return RequestHalt(c, std::move(s)); }
    void Stop(uint32_t code, CommandRef s) { RequestStop(code, std::move(s)); }
    int32_t SetStandstill(const PartPose& p, uint32_t code) { return ResetAtPosition(p, code); }
    PlanarCommandResult StartXYTargetMove(int64_t t, const PartPose& p, bool o) { return PlaceAtHandoverPose(t, p, o); }

    // Footprints and reservations.
    void SetFootprintWidth(double w);
    void SetFootprintHeight(double h);
    PlanarCommandResult UseRectangleFootprint(double c);
    PlanarCommandResult UseCircleFootprint();
    PlanarCommandResult ActivateAlternateFootprint(double c) { return UseRectangleFootprint(c); }
    PlanarCommandResult RestoreDefaultFootprint() { return UseCircleFootprint(); }
    PlanarCommandResult JoinReservationTable(const RtSharedPtr<ReservationTable>& table);
    PlanarCommandResult LeaveReservationTable();
    // Frees the three collision slots; the planner stays in its group's table
    // and its next plan reserves again.
    void ReleaseCollisionSlots() { ReleaseReservations(); }
    PlanarCommandResult AddGroup(const RtSharedPtr<ReservationTable>& t) { return JoinReservationTable(t); }
    PlanarCommandResult RemoveGroup() { return LeaveReservationTable(); }
    void SelectFootprintPair(bool rectangles);
    // The area a straight XYC path sweeps (in the frame of the current
    // part's active position).
    RtSharedPtr<CEntity2D> BuildSweptArea(const RtSharedPtr<IPathGeometry>& path);
    double SweptHalfWidth(IPathGeometry& path);

    // IReservationHolder
    bool IgnoresConflictWith(IReservationHolder&) override { return false; }
    bool MayShareWith(const CEntity2D& ownOccupant, IReservationHolder& other,
                      const CEntity2D& otherOccupant) override;
    bool ResolveConflict(const RtSharedPtr<IReservationHolder>& other) override;
    double DistanceTo(const CEntity2D& geometry) override;
    HolderMotionRates GetMotionRates() override;
    OccupiedGeometries GetOccupiedGeometries() override;
    void MoveToReservationTable(const RtSharedPtr<ReservationTable>& table, double dx, double dy) override;
    ReservationId GetReservationId() override;

    // Read by the mover (execution task).
    const CMotionState& MotionState() const { return motionState_; }
    PartPose Pose() const;
    uint32_t FrameId() const { return frameId_; }
    int64_t LastCycleTime() const { return lastCycleTime_; }
    int64_t MoveStartTime() const { return moveStartTime_; }
    bool FootprintIsRectangle() const { return footprintIsRectangle_ != 0; }
    bool MoveActive() const { return moveActive_ != 0; }
    bool HasPending() const { return hasPending_ != 0; }
    const LimitBox& MoveBox() const { return moveBox_; }
    double PathLength() const { return pathLength_; }
    const RtSharedPtr<IFloorPart>& CurrentPart() const { return currentPart_; }
    // Copies under the footprint lock (tests, diagnostics).
    CGeometry2D* CurrentFootprint() const { return currentFootprint_.Get(); }
    RtSharedPtr<CEntity2D> SweptArea();
    PathPlanningWorkspace& Workspace() { return workspace_; }
    bool CurrentReserved() const { return bool(currentHandle_.table.Lock()); }
    bool TargetReserved() const { return bool(targetHandle_.table.Lock()); }
    bool SweptReserved() const { return bool(sweptHandle_.table.Lock()); }

private:
    // Leaves the old part's mover set for the new one's; the frame stays.
    void EnterPart(RtSharedPtr<IFloorPart> part);
    void PostRequest(XyMoveRequest&& request);
    void InstallExecutingStatus(CommandRef status);
    void AbortActiveCommand(uint32_t code);
    void DiscardPendingRequest(uint32_t code);
    void ClearActiveRequest(uint32_t code);
    PlanarCommandResult PlanStraightMove(const PartPose& current, const PartPose& target,
                                         const RtSharedPtr<DynLimit>& constraint, XyMoveRequest& request);
    PlanarCommandResult PlanPathDynamics(const RtSharedPtr<IPathGeometry>& path, const RtSharedPtr<DynLimit>& constraint,
                                         XyMoveRequest& request);
    void ExecuteRequest(XyMoveRequest&& request);
    // False when the stop could not be planned and the halted motion goes on.
    bool PlanHalt(const RtSharedPtr<PathTrajectory>& halted);
    void AdvancePartCrossings(double x);
    void ApplyPartOffsets();
    void EndMotion();
    void CompleteMove();
    PlanarCommandResult TakeOverAtPosition(const PartPose& pose);
    // The three reservations, released after the lock; activePath cleared
    // unless kept (a move into another table leaves the move as it is).
    void ReleaseReservations(bool keepPath = false);
    PlanarCommandResult TryReserveGeometry(const RtSharedPtr<CEntity2D>& shape, SlotHandle& handle);
    // Converts a pose into the current part's frame (switching parts).
    PlanarCommandResult LocatePose(PartPose& pose);
    void PoseFootprint(CGeometry2D& footprint, const PartPose& pose);
    void SetRest(double x, double y, double c);
    void BuildFootprints();
    RtSharedPtr<CEntity2D> BuildSweptShape(const RtSharedPtr<IPathGeometry>& path);
    Vec2 PartOrigin() const;

    // First: it outlives every member holding its blocks.
    PathPlanningWorkspace workspace_;
    RtWeakPtr<XyPathMovePlanner> self_;
    RtWeakPtr<IReservationHolder> holderSelf_;
    PartMoverEntry partEntry_;
    uint8_t footprintIsRectangle_ = 1;
    int32_t moverId_ = -1;
    int64_t moveStartTime_;
    int64_t lastCycleTime_;
    uint8_t moveActive_ = 0;
    StateDescriptor stateDescriptor_;
    double pathLength_ = 0.0;
    LimitBox moveBox_{};
    double width_ = 155.0;
    double height_ = 155.0;
    double halfDiagonal_;
    CommandRef executingStatus_;
    RtSpinLock statusLock_{};
    RtSharedPtr<IPathGeometry> plannedPath_;
    CMotionState motionState_;
    uint32_t frameId_ = 0;
    MotionState1D pathState_{0, 0, 0};
    double pathPosition_ = 0.0;
    RtSharedPtr<IFreeMoveEnvironment> environment_;
    RtSharedPtr<IFloorPart> currentPart_;
    XyMoveRequest pendingRequest_;
    uint8_t hasPending_ = 0;
    RtSpinLock requestLock_{};
    XyMoveRequest activeRequest_;
    double partOffsetX_ = 0.0;
    double partOffsetY_ = 0.0;

    uint8_t footprintsStale_ = 0;
    RtSharedPtr<ReservationTable> reservationTable_;
    mutable RtSpinLock footprintLock_{};
    RtSharedPtr<IPathGeometry> activePath_;
    RtSharedPtr<IPathGeometry> sweptPath_;
    RtSharedPtr<CRectangle2D> rectangle1_, rectangle2_;
    RtSharedPtr<CDisc2D> circle1_, circle2_;
    RtSharedPtr<CGeometry2D> targetFootprint_, currentFootprint_;
    RtSharedPtr<CEntity2D> sweptArea_;
    RtSharedPtr<CEntity2D> candidate_;
    SlotHandle targetHandle_;
    SlotHandle currentHandle_;
    SlotHandle sweptHandle_;
};

RtSharedPtr<XyPathMovePlanner> MakeXyPathMovePlanner();

// Takes a lease on every crossing's passage and appends it: 0, 0x9811814D
// beyond 20 crossings, 0x98118183 for a refused lease (the ring cleared).
uint32_t AppendCrossings(CrossingPlan& plan, PlanItemRing& ring);

// Steps of about 2 degrees of rotation for the swept area of a straight
// move (the ceiling is taken before the absolute value).
uint32_t SweptAreaSteps(double c0, double c1);
// Half the rotated footprint's extent across the direction of motion.
double SweptBandHalfWidth(double width, double height, bool circle, double x0, double y0, double c0, double x1,
                          double y1, double c1);
