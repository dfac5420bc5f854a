/*
 * Drives X, Y and C through three separate coordinate planners that share one footprint, one floor
 * reservation and one obstacle list. A command other than a halt works out the range it needs,
 * reserves the floor swept by it and hands the move to its planner. Update then advances the
 * planners, whose range checks come back to CheckRange, which measures the recorded obstacles and
 * replaces the admitted footprint. After a slot table is attached, SetPosition has to make the
 * first reservation, because commands run unreserved while no slot is bound. The footprint lock
 * guards both rectangles and the obstacle list.
 */
#include "planar/motion/free/xyc_move_planner.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "planar/common/composite_command_status.h"
#include "planar/environment/parts/coordinate_system.h"
#include "runtime/util/no_value.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kXycLargest = std::numeric_limits<double>::max();
constexpr double kXycRadToDeg = 57.29577951308232;
constexpr double kVelocityRangeExtension = 1e6;
const char* const kReducedVelocity = "Reduced target velocity to V value of constraint (%.3f).";

// [0, 2 pi)
double NormalizeAngle(double a) {
    // fmod keeps the sign of a, so -pi/2 first stays negative and becomes 3 pi/2 by the added
    // turn. A tiny negative such as -1e-20 rounds to exactly 2 pi when the turn is added; the last
    // step brings it back to 0.
    double r = std::fmod(a, kTwoPi);
    if (r < 0.0) r += kTwoPi;
    if (r >= kTwoPi) r -= kTwoPi;
    return r;
}

// Tolerant a >= b: the slack is 1e-8, or 5e-9 of the sum for larger values, so an angle on the
// edge of a range counts as inside. A NaN on either side gives false.
bool AtLeast(double a, double b) { return a >= b - 1e-8 || a >= b - 5e-9 * std::fabs(a + b); }

// Expects normalised angles. With u > v the range runs through 0: for u = 6.0 and v = 0.5, both
// 6.2 and 0.2 are inside and 3.0 is not.
bool AngleInRange(double w, double u, double v) {
    if (u <= v) return AtLeast(w, u) && AtLeast(v, w);
    return AtLeast(w, u) || AtLeast(v, w);
}

bool WithinGap(double d, double gap) {
    const double inf = std::numeric_limits<double>::infinity();
    // The relative slack is tried only for a finite d: with d infinite the right side would be
    // infinite too, and a holder infinitely far away would count as within the gap.
    return d <= gap + 1e-12 || (d != inf && gap != -inf && d <= gap + 5e-13 * std::fabs(gap + d));
}

// Half extents of the axis-aligned box around a rectangle with half sizes hw and hh turned by
// angle. For 77.5 x 77.5 at 45 degrees both offsets are about 109.6.
void CornerOffsets(double hw, double hh, double angle, double& dx, double& dy) {
    const double s = std::sin(angle), c = std::cos(angle);
    dx = std::fabs(hw * c) + std::fabs(hh * s);
    dy = std::fabs(hw * s) + std::fabs(hh * c);
}

RtSharedPtr<CRectangle2D> MakeRect(double w, double h) {
    return MakeSharedInPlace<CRectangle2D>(std::max(w, 0.0), std::max(h, 0.0));
}

// Changes the rectangle in place instead of making a new one. Once the planner is constructed,
// callers hold the footprint lock when r is a shared rectangle.
void PlaceRect(CRectangle2D& r, double w, double h, double x, double y, double c) {
    r.width = std::max(w, 0.0);
    r.height = std::max(h, 0.0);
    r.UpdateExtents();
    r.SetLocalPose({std::sin(c), std::cos(c), x, y});
}

// The angle is 0 because the box already contains the rotation. A box from x = -10 to 30 becomes
// width 40 centred at x = 10.
void PlaceBox(CRectangle2D& r, const SweptBox& b) {
    PlaceRect(r, b.xmax - b.xmin, b.ymax - b.ymin, (b.xmin + b.xmax) / 2.0, (b.ymin + b.ymax) / 2.0, 0.0);
}

// An absolute target widens the range to it; a velocity move opens it far
// in its direction.
ValueRange CommandRange(ValueRange range, uint32_t type, double target) {
    if (type == kXycAbsolute) {
        range.lowest = std::min(range.lowest, target);
        range.highest = std::max(range.highest, target);
    } else if (type == kXycVelocity) {
        if (target > 0) range.highest = std::max(range.highest, kVelocityRangeExtension);
        if (target < 0) range.lowest = std::min(range.lowest, -kVelocityRangeExtension);
    }
    return range;
}

StatusDetail ReservationDetail(uint64_t answer) {
    // The upper half of the answer is merged into the context word and the lower half becomes the
    // detail: 0x0000000500000007 gives kContextReservation with 5 in its upper half, and detail 7.
    return {kContextReservation | (answer >> 32 << 32), uint32_t(answer)};
}

// Completes the command as failed and returns false, so that a caller can refuse in a single
// return statement.
bool Reject(CommandRef& status, uint32_t code) {
    status.CompleteWithDetail(int32_t(code), {kContextFailed, 0});
    return false;
}

}  // namespace

SweptBox ComputeSweptFootprint(double width, double height, ValueRange x, ValueRange y, ValueRange c) {
    const double hw = width / 2.0, hh = height / 2.0;
    // Starts inside out, so the first angle added replaces all four sides.
    SweptBox box{kXycLargest, kXycLargest, -kXycLargest, -kXycLargest};
    auto add = [&](double angle) {
        double dx = 0, dy = 0;
        CornerOffsets(hw, hh, angle, dx, dy);
        box.xmin = std::min(box.xmin, x.lowest - dx);
        box.ymin = std::min(box.ymin, y.lowest - dy);
        box.xmax = std::max(box.xmax, x.highest + dx);
        box.ymax = std::max(box.ymax, y.highest + dy);
    };
    add(c.lowest);
    add(c.highest);
    if (std::isfinite(c.lowest) && std::isfinite(c.highest) && c.lowest <= c.highest) {
        // The reach in x, hw |cos| + hh |sin|, peaks at the half diagonal for beta and -beta and
        // again half a turn on; the reach in y peaks a quarter turn from those. Between peaks the
        // largest reach lies at an end of the range, so the two ends and these eight angles are
        // enough.
        const double beta = std::atan(height / width);
        const double pi = kTwoPi / 2.0;
        const double critical[8] = {beta,          -beta,         pi / 2 + beta,     pi / 2 - beta,
                                    pi + beta,     pi - beta,     3 * pi / 2 + beta, 3 * pi / 2 - beta};
        // Both ends and every angle in [0, 2 pi), so that a range below
        // -beta or through 0 sees its extremes.
        const bool all = c.highest - c.lowest >= kTwoPi;
        // Normalising loses whole turns: 0 to 2 pi gives u = v = 0, which is why full ranges are
        // handled by the flag above. A range from -1 to 1 gives u of about 5.28 and v = 1, so for
        // a square both beta (0.785) and -beta (5.50) are found inside.
        const double u = NormalizeAngle(c.lowest), v = NormalizeAngle(c.highest);
        for (double a : critical)
            if (all || AngleInRange(NormalizeAngle(a), u, v)) add(a);
    }
    return box;
}

RtSharedPtr<XycMovePlanner> MakeXycMovePlanner(int64_t startTime, const PartPose& initial,
                                               const RtSharedPtr<CoordinateStateSource> sources[3]) {
    RtSharedPtr<XycMovePlanner> p = MakeSharedInPlace<XycMovePlanner>(startTime, initial, sources);
    // The planner names itself as holder in each reservation, and a shared pointer to it exists
    // only after construction, so this can't move into the constructor.
    p->SetSelf(RtSharedPtr<IReservationHolder>(p));
    return p;
}

XycMovePlanner::XycMovePlanner(int64_t startTime, const PartPose& initial,
                               const RtSharedPtr<CoordinateStateSource> sources[3]) {
    InitializeSpinLock(footprintLock_);
    admitted_ = MakeRect(width_, height_);
    reserved_ = MakeRect(width_ + 2 * gap_, height_ + 2 * gap_);
    PlaceRect(*admitted_, width_, height_, initial.x, initial.y, initial.c);
    PlaceRect(*reserved_, width_ + 2 * gap_, height_ + 2 * gap_, initial.x, initial.y, initial.c);
    const double start[3] = {initial.x, initial.y, initial.c};
    for (int i = 0; i < 3; ++i) planners_[i] = MakeSharedInPlace<CoordinatePlanner>(startTime, start[i], sources[i]);
    // Each check combines the range its own coordinate asks for with the ranges the other two have
    // reserved, so the box tested covers any mix of positions the three may take. The callbacks
    // hold a bare this, which the destructor has to clear.
    planners_[0]->SetRangeCheck([this](ValueRange r, uint8_t reserve) {
        return CheckRange(r, planners_[1]->Reserved(), planners_[2]->Reserved(), reserve);
    });
    planners_[1]->SetRangeCheck([this](ValueRange r, uint8_t reserve) {
        return CheckRange(planners_[0]->Reserved(), r, planners_[2]->Reserved(), reserve);
    });
    planners_[2]->SetRangeCheck([this](ValueRange r, uint8_t reserve) {
        return CheckRange(planners_[0]->Reserved(), planners_[1]->Reserved(), r, reserve);
    });
}

XycMovePlanner::~XycMovePlanner() {
    if (part_) part_->EraseMover(partEntry_);
    ReleaseSlotHandle(reservation_);
    // The planners are shared and may outlive this object; without this their next range check
    // would call into a destroyed one.
    for (auto& p : planners_)
        if (p) p->SetRangeCheck({});
    DeleteSpinLock(footprintLock_);
}

// Stores the sizes only. The rectangles keep their former size until SetPosition, ReserveRanges or
// CheckRange next places them.
void XycMovePlanner::SetGeometry(double width, double height, double gap) {
    width_ = width;
    height_ = height;
    gap_ = gap;
}

bool XycMovePlanner::IsBusy() const {
    for (const auto& p : planners_)
        if (p->HasPending() || p->IsActive()) return true;
    return false;
}

// The handle refers to its table weakly, so a slot also counts as unbound once the table is gone.
bool XycMovePlanner::SlotBound() const { return bool(reservation_.table.Lock()); }

void XycMovePlanner::ClearObstacles() {
    RtSpinLockGuard guard(footprintLock_);
    obstacles_.Clear();
}

CRectangle2D XycMovePlanner::Admitted() {
    RtSpinLockGuard guard(footprintLock_);
    return *admitted_;
}

CRectangle2D XycMovePlanner::Reserved() {
    RtSpinLockGuard guard(footprintLock_);
    return *reserved_;
}

uint64_t XycMovePlanner::ObstacleCount() {
    RtSpinLockGuard guard(footprintLock_);
    return obstacles_.Count();
}

PlanarCommandResult XycMovePlanner::AttachSlotTable(const RtSharedPtr<ReservationTable>& table) {
    if (IsBusy()) return PlanarCommandResult::Busy();
    // A second table is refused until DetachSlotTable has run, even if it is the same one.
    // Attaching reserves nothing yet.
    if (slotTable_) return PlanarCommandResult::Fail(kErrFreeAttached, kContextFailed);
    slotTable_ = table;
    return PlanarCommandResult::Ok();
}

PlanarCommandResult XycMovePlanner::DetachSlotTable() {
    if (IsBusy()) return PlanarCommandResult::Busy();
    ReleaseSlotHandle(reservation_);
    slotTable_.Reset();
    ClearObstacles();
    return PlanarCommandResult::Ok();
}

void XycMovePlanner::ReleaseCollisionSlot() {
    ReleaseSlotHandle(reservation_);
    ClearObstacles();
}

// One entry serves whichever part the mover is on, so it is taken out of the old part before it
// goes into the new one. The same part again leaves the entry alone, and a null part only removes
// it.
void XycMovePlanner::SwitchPart(RtSharedPtr<IFloorPart> part) {
    if (part.Get() != part_.Get()) {
        if (part_) part_->EraseMover(partEntry_);
        if (part) part->InsertMover(partEntry_);
    }
    part_ = std::move(part);
}

// Places the mover without a motion: finds its part, reserves the floor at the pose, then resets
// the coordinates. A failure returns before the coordinate planners are touched, so they keep
// their setpoints.
PlanarCommandResult XycMovePlanner::SetPosition(int64_t time, const PartPose& pose) {
    PartPose p = pose;
    if (environment_) {
        PartLookup found = environment_->FindPartHoldingPosition({pose.x, pose.y, pose.frameId});
        if (!found.part) return PlanarCommandResult::Fail(found.code ? found.code : kErrFreeFrame, kContextFailed);
        // The coordinate planners work in the active frame of the part, so the pose is converted
        // before anything is placed with it.
        const FramePositionResult active = ConvertPositionToActiveFrame(found.part.Get(), {p.x, p.y, p.frameId});
        if (!active.Ok()) return PlanarCommandResult::Fail(active.code, kContextFailed);
        p.x = active.position.x;
        p.y = active.position.y;
        p.frameId = active.position.frameId;
        SwitchPart(std::move(found.part));
    } else if (pose.frameId != 0) {
        return PlanarCommandResult::Fail(kErrFreeFrame, kContextFailed);
    }
    if (slotTable_) {
        {
            // The inner block ends the lock before the table is called, because ResolveConflict
            // and DistanceTo take the same lock.
            RtSpinLockGuard guard(footprintLock_);
            PlaceRect(*admitted_, width_, height_, p.x, p.y, p.c);
        }
        // A fresh reserved area: the old one may be shared with readers.
        RtSharedPtr<CRectangle2D> area = MakeRect(width_ + 2 * gap_, height_ + 2 * gap_);
        PlaceRect(*area, width_ + 2 * gap_, height_ + 2 * gap_, p.x, p.y, p.c);
        ReleaseSlotHandle(reservation_);
        const uint64_t answer = Reserve(*slotTable_, RtSharedPtr<CEntity2D>(area), self_, reservation_, 0);
        if (!IsReservationGranted(answer))
            return PlanarCommandResult::Fail(kErrFreeReservation, kContextReservation, answer);
        RtSpinLockGuard guard(footprintLock_);
        reserved_ = std::move(area);
    }
    const double at[3] = {p.x, p.y, p.c};
    for (int i = 0; i < 3; ++i) {
        // A pending command is finished first, so that it can't start from the new position after
        // the reset.
        planners_[i]->FinishPendingCommand(0);
        planners_[i]->ResetPlannerToStandstill(time, at[i]);
    }
    blockingIds_.Clear();
    return PlanarCommandResult::Ok();
}

PartPose XycMovePlanner::GetPosition() {
    PartPose p;
    p.x = planners_[0]->GetHoldState().position;
    p.y = planners_[1]->GetHoldState().position;
    p.c = planners_[2]->GetHoldState().position;
    p.frameId = 0;
    if (part_) {
        RtSharedPtr<CoordinateSystem> cs = part_->ActivePosition();
        if (cs) p.frameId = cs->frameId;
    }
    return p;
}

CoordinateDynamics XycMovePlanner::LimitsFor(const DynLimit& constraint, uint32_t axis) const {
    double dir[6] = {0, 0, 0, 0, 0, 0};
    // The direction has six components, with X and Y at 0 and 1 and C at 5.
    dir[axis == 2 ? 5 : axis] = 1.0;
    const LimitBox b = constraint.EvaluateLimits(dir);
    // amin is negated to give a positive deceleration, and the jerk is the smaller magnitude of
    // both signs: jmin = -100 and jmax = 80 give 80.
    return {b.vmax, b.amax, -b.amin, std::min(std::fabs(b.jmin), std::fabs(b.jmax))};
}

// Reserves the swept box plus the gap for a command about to start. On refusal it completes the
// status itself, so callers just return false and must not complete it again.
bool XycMovePlanner::ReserveRanges(ValueRange x, ValueRange y, ValueRange c, CommandRef& status) {
    // Without a table or a bound slot the range is accepted with no reservation.
    if (!slotTable_ || !SlotBound()) return true;
    // Obstacles left from an earlier move are dropped only at standstill; while another coordinate
    // still moves, its range checks need them.
    if (!IsBusy()) ClearObstacles();
    SweptBox b = ComputeSweptFootprint(width_, height_, x, y, c);
    // The gap is added on each side: a 155 x 155 mover at angle 0 with x from 0 to 100 and a gap
    // of 1 reserves x from -78.5 to 178.5.
    b.xmin -= gap_;
    b.ymin -= gap_;
    b.xmax += gap_;
    b.ymax += gap_;
    RtSharedPtr<CRectangle2D> area = MakeRect(b.xmax - b.xmin, b.ymax - b.ymin);
    PlaceBox(*area, b);
    const uint64_t answer = TryReserveSlot(*slotTable_, RtSharedPtr<CEntity2D>(area), self_, reservation_, 0);
    if (!IsReservationGranted(answer)) {
        status.CompleteWithDetail(int32_t(kErrFreeReservation), ReservationDetail(answer));
        return false;
    }
    // The new area takes effect only once granted, so a refused request leaves the former one in
    // place.
    RtSpinLockGuard guard(footprintLock_);
    reserved_ = std::move(area);
    return true;
}

bool XycMovePlanner::CommandX(double value, uint32_t frameId, uint32_t type, const RtSharedPtr<DynLimit>& constraint,
                              CommandRef status) {
    return CommandXY(0, value, frameId, type, constraint, status);
}

bool XycMovePlanner::CommandY(double value, uint32_t frameId, uint32_t type, const RtSharedPtr<DynLimit>& constraint,
                              CommandRef status) {
    return CommandXY(1, value, frameId, type, constraint, status);
}

// Shared body of CommandX and CommandY, with axis 0 or 1. The frame id matters only for absolute
// targets; 0 or the id of the active frame takes the value as it is.
bool XycMovePlanner::CommandXY(uint32_t axis, double value, uint32_t frameId, uint32_t type,
                               const RtSharedPtr<DynLimit>& constraint, CommandRef& status) {
    CoordinatePlanner& planner = *planners_[axis];
    double target = value;
    if (type == kXycAbsolute && frameId != 0) {
        if (!part_) return Reject(status, kErrFreeFrame);
        RtSharedPtr<CoordinateSystem> cs = part_->ActivePosition();
        if (!cs) return Reject(status, kErrFreeNoEntry);
        if (frameId != cs->frameId) {
            RtSharedPtr<IFloorPart> other = FindConnectedPartById(*cs, frameId);
            if (!other) return Reject(status, kErrFreeFrame);
            const Vec2 o = other->FrameOrigin();
            // A target in a connected part's frame is shifted by that part's origin: 20 with an
            // origin at x = 240 becomes 260.
            target = value + (axis == 0 ? o.x : o.y);
        }
    } else if (type == kXycRelative) {
        // Without a valid setpoint the marker makes the target not a number.
        const double at = planner.HasValidSetpoint() ? planner.GetHoldState().position : kNoValueMarker;
        target = value + at;
    }
    const ValueRange range = CommandRange(planner.RequestRange(), type, target);
    // A halt asks for no new floor, so it can't be refused by the table.
    if (type != kXycHalt) {
        const ValueRange other = planners_[1 - axis]->RequestRange();
        const ValueRange c = planners_[2]->RequestRange();
        if (!(axis == 0 ? ReserveRanges(range, other, c, status) : ReserveRanges(other, range, c, status)))
            return false;
    }
    if (!constraint) return Reject(status, kErrFreePlanning);
    const CoordinateDynamics d = LimitsFor(*constraint, axis);
    const CoordinateLimits limits{range.lowest, range.highest, 1};
    switch (type) {
        case kXycVelocity:
            // A faster target is cut to the limit with its sign kept: -500 with a limit of 300
            // becomes -300. A non-finite target is passed on uncut.
            if (std::isfinite(target) && std::fabs(target) > d.velocity) {
                if (logger_) logger_(kReducedVelocity, target);
                target = std::copysign(d.velocity, target);
            }
            return planner.RequestVelocityMove(target, d, std::move(status), limits);
        case kXycAbsolute:
        case kXycRelative:
            return planner.RequestPositionMove(target, d, std::move(status), limits);
        case kXycHalt:
            return planner.AcceptPlannerCommand(d, std::move(status));
        default:
            return false;
    }
}

double XycMovePlanner::LimitVelocityC(double value, double v) {
    if (!std::isfinite(value) || std::fabs(value) <= v) return value;
    const double a = std::fabs(value);
    // The value is cut in any case, but the warning is logged only when the excess is more than
    // rounding noise, and in degrees.
    if (a > v + 1e-12 && (v == -std::numeric_limits<double>::infinity() || a > v + 5e-13 * std::fabs(value + v)))
        if (logger_) logger_(kReducedVelocity, value * kXycRadToDeg);
    return std::copysign(v, value);
}

bool XycMovePlanner::CommandC(double value, uint32_t type, const RtSharedPtr<DynLimit>& constraint, CommandRef status) {
    CoordinatePlanner& planner = *planners_[2];
    double target = value;
    const ValueRange range = CommandRange(planner.RequestRange(), type, target);
    if (type != kXycHalt &&
        !ReserveRanges(planners_[0]->RequestRange(), planners_[1]->RequestRange(), range, status))
        return false;
    if (!constraint) return Reject(status, kErrFreePlanning);
    const CoordinateDynamics d = LimitsFor(*constraint, 2);
    const CoordinateLimits limits{range.lowest, range.highest, 1};
    switch (type) {
        case kXycVelocity:
            return planner.RequestVelocityMove(LimitVelocityC(target, d.velocity), d, std::move(status), limits);
        case kXycAbsolute:
            return planner.RequestPositionMove(target, d, std::move(status), limits);
        case kXycHalt: {
            // A halt drops the waiting command even when nothing is moving, and is then done at
            // once.
            planner.FinishPendingCommand(0);
            // A velocity move is braked by a planner command even if the planner doesn't report
            // itself active.
            if (planner.IsActive() || planner.ActiveKind() == kCoordinateVelocityMove) {
                const bool valid = std::isfinite(d.velocity) && d.velocity > 0 && std::isfinite(d.acceleration) &&
                                   d.acceleration > 0 && std::isfinite(d.deceleration) && d.deceleration > 0 &&
                                   std::isfinite(d.jerk) && d.jerk > 0;
                if (!valid) return Reject(status, kErrFreePlanning);
                return planner.AcceptPlannerCommand(d, std::move(status));
            }
            status.SetState(kCommandDone, 0);
            return true;
        }
        default:
            return false;
    }
}

bool XycMovePlanner::HaltAll(const RtSharedPtr<DynLimit>& constraint, CommandRef status) {
    // At standstill there is nothing to brake, so the halt is done at once and needs no
    // constraint.
    if (!IsBusy()) {
        ClearObstacles();
        status.SetState(kCommandDone, 0);
        return true;
    }
    if (!constraint) return Reject(status, kErrFreePlanning);
    // The caller's status becomes the parent of three slots, one for each coordinate.
    RtSharedPtr<CompositeCommandStatus> three = MakeCompositeCommandStatus(3);
    three->SetParent(std::move(status));
    RtSharedPtr<PlanarCommandStatus> s(three);
    bool ok = true;
    // C goes first, then X and Y. The slot numbers the part of the composite status, not the axis:
    // slot 0 belongs to C.
    const uint32_t order[3] = {2, 0, 1};
    for (uint32_t slot = 0; slot < 3; ++slot) {
        CoordinateDynamics d = LimitsFor(*constraint, order[slot]);
        // Replaces the constraint's velocity by a very large one; acceleration, deceleration and
        // jerk still come from the constraint.
        d.velocity = 1e8;
        // The call stands left of && on purpose: the other way round, one refusal would keep the
        // remaining coordinates from being halted.
        ok = planners_[order[slot]]->AcceptPlannerCommand(d, CommandRef(s, slot)) && ok;
    }
    return ok;
}

void XycMovePlanner::StopAll(uint32_t code, CommandRef status) {
    RtSharedPtr<CompositeCommandStatus> three = MakeCompositeCommandStatus(3);
    three->SetParent(std::move(status));
    RtSharedPtr<PlanarCommandStatus> s(three);
    const uint32_t order[3] = {2, 0, 1};
    for (uint32_t slot = 0; slot < 3; ++slot) planners_[order[slot]]->RequestImmediateStop(code, CommandRef(s, slot));
    // The floor is given back only after all three stops have been requested.
    ReleaseSlotHandle(reservation_);
    ClearObstacles();
}

// Decides whether the mover may occupy the three ranges. The box is built without the gap, which
// is compared with the measured distance instead. If no obstacle objects, the box becomes the
// admitted footprint that other holders measure against.
bool XycMovePlanner::CheckRange(ValueRange x, ValueRange y, ValueRange c, uint8_t reserve) {
    const SweptBox b = ComputeSweptFootprint(width_, height_, x, y, c);
    CRectangle2D box(b.xmax - b.xmin, b.ymax - b.ymin);
    PlaceBox(box, b);
    // Holders are asked without the lock held: they take their own.
    RtInlineVector<RtSharedPtr<IReservationHolder>, kXycMaxObstacles> live;
    CRectangle2D admitted(0.0, 0.0);
    {
        // Two planners that list each other as obstacles would wait on each other's lock if
        // DistanceTo were called with this one held. The obstacles are therefore pinned as shared
        // pointers and the footprint copied; holders that no longer exist are skipped.
        RtSpinLockGuard guard(footprintLock_);
        for (const auto& w : obstacles_) {
            RtSharedPtr<IReservationHolder> h = w.Lock();
            if (h) live.PushBack(std::move(h));
        }
        admitted = *admitted_;
    }
    for (const auto& h : live) {
        const double d = h->DistanceTo(box);
        if (!std::isfinite(d)) continue;
        // Within the gap a range is refused only if it comes closer than the admitted footprint
        // already is. With a gap of 1 and a new distance of 0.5, an admitted distance of 2 refuses
        // it, while 0.3 lets the mover back away. Contact, a distance of 0, is refused either way.
        if ((WithinGap(d, gap_) && h->DistanceTo(admitted) > d) || std::fabs(d) <= 1e-12) {
            // The flag decides only whether the blocker's id is noted, once per id and up to the
            // limit; the range is refused regardless.
            if (reserve) {
                const uint32_t oid = h->GetReservationId().objectId;
                if (blockingIds_.Count() < kXycMaxBlockingIds &&
                    std::find(blockingIds_.begin(), blockingIds_.end(), oid) == blockingIds_.end())
                    blockingIds_.PushBack(oid);
            }
            return false;
        }
    }
    RtSpinLockGuard guard(footprintLock_);
    PlaceBox(*admitted_, b);
    return true;
}

void XycMovePlanner::Update(int64_t time) {
    // The X planner's time stands for all three, since they are advanced together below. A
    // repeated or older time changes nothing and keeps the blocking ids of the cycle.
    if (planners_[0]->LastTime() >= time) return;
    blockingIds_.Clear();
    // X, Y and C run in this order, so a later coordinate's check sees what the earlier ones have
    // just reserved.
    for (auto& p : planners_) p->Update(time);
    if (!IsBusy() || !part_) return;
    const PartPose pose = GetPosition();
    // A result of 0 means the mover is still on its part, and the search below is skipped.
    if (part_->TestPoint({pose.x, pose.y, pose.frameId}) == 0) return;
    RtSharedPtr<CoordinateSystem> cs = part_->ActivePosition();
    if (!cs) {
        StopAll(kErrFreeNoEntry, CommandRef());
        return;
    }
    PartLookup found = FindConnectedPartContaining(*cs, {pose.x, pose.y, pose.frameId});
    // If no connected part contains the position, the mover stays registered with its present
    // part.
    if (found.part) SwitchPart(std::move(found.part));
}

bool XycMovePlanner::ResolveConflict(const RtSharedPtr<IReservationHolder>& other) {
    RtSpinLockGuard guard(footprintLock_);
    // Holders are compared by their control block, so one that overlaps again is listed once. The
    // list keeps weak pointers and doesn't prolong a holder's life.
    for (const auto& w : obstacles_)
        if (w.Block() == other.Block()) return true;
    obstacles_.PushBack(RtWeakPtr<IReservationHolder>(other));
    return true;
}

double XycMovePlanner::DistanceTo(const CEntity2D& geometry) {
    // The largest double is still finite, so it passes the finite test in CheckRange and then lies
    // far outside a normal gap.
    if (!SlotBound()) return kXycLargest;
    RtSpinLockGuard guard(footprintLock_);
    return admitted_->Distance(geometry);
}

HolderMotionRates XycMovePlanner::GetMotionRates() {
    // Values 0 to 2 are the velocities of X, Y and C, 3 to 5 their accelerations and 6 the time of
    // the last update. A coordinate without a valid setpoint reports the marker, not zero, which
    // would read as standstill.
    HolderMotionRates r;
    for (int i = 0; i < 3; ++i) {
        const bool valid = planners_[i]->HasValidSetpoint();
        const CoordinateHoldState s = planners_[i]->GetHoldState();
        r.values[i] = valid ? s.velocity : kNoValueMarker;
        r.values[3 + i] = valid ? s.acceleration : kNoValueMarker;
    }
    r.values[6] = double(planners_[0]->LastTime());
    return r;
}

OccupiedGeometries XycMovePlanner::GetOccupiedGeometries() {
    OccupiedGeometries out;
    if (!SlotBound()) return out;
    RtSpinLockGuard guard(footprintLock_);
    // Hands out the admitted footprint, without the gap, rather than the larger reserved area.
    out.PushBack(RtSharedPtr<CEntity2D>(admitted_));
    return out;
}

ReservationId XycMovePlanner::GetReservationId() {
    // An object id that was never set is reported as 0.
    return {kReservationKindMover, 0, moverOid_ == 0xFFFFFFFFu ? 0u : moverOid_};
}
