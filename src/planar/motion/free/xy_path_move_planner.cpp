/*
 * Plans straight X/Y/C moves of one mover and runs them cycle by cycle. Planning checks the
 * target, reserves the target footprint and the band swept on the way, leases the part crossings,
 * builds a timed trajectory and posts it into a one-slot mailbox. Cycle takes the request over,
 * evaluates the trajectory, changes parts at the crossings and finally turns the target
 * reservation into the current one. Halts and stops go through the same mailbox. Handles and
 * command refs are exchanged under spin locks but released or reported outside them. SetSelf must
 * run before a part is entered or a reservation placed.
 */
#include "planar/motion/free/xy_path_move_planner.h"
#include "planar/motion/free/xy_planner_handles.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "coordinated/pathdynamics/path_dynamics_planner.h"
#include "coordinated/pathdynamics/path_limits.h"
#include "coordinated/segments/path_segment_core.h"
#include "geometry/2d/composite_body_2d.h"
#include "geometry/2d/paths/sampled_path_curve_2d.h"
#include "geometry/2d/paths/swept_track_body.h"
#include "math/nearly_equal.h"
#include "motion/paths/derived_paths.h"
#include "motion/segments/segment.h"
#include "profiles/point_to_point/velocity_transition.h"

namespace {

constexpr int64_t kNoTime = -1234567890;
constexpr double kRadToDeg = 57.29577951308232;
constexpr uint32_t kChartXYC = 770;
constexpr uint32_t kMaxPathSegments = 3;

// True when x is at or beyond y within rounding: 1e-12 absolute, or 5e-13 of |x + y|. For y = 1000
// the relative part allows about 1e-9. An infinite y is reached by an infinite x only, and x =
// -inf is kept out of the relative test, where -inf >= -inf would count as reached.
bool Reaches(double x, double y) {
    const double inf = std::numeric_limits<double>::infinity();
    return x >= y - 1e-12 || (y != inf && x != -inf && x >= y - 5e-13 * std::fabs(y + x));
}

using xy_planner::Alive;
using xy_planner::EvaluateXyc;
using xy_planner::TakeHandle;

// Goes through TakeHandle at each step, so a reservation is handed on instead of being held by two
// handles.
void SwapHandles(SlotHandle& a, SlotHandle& b) {
    SlotHandle t = TakeHandle(a);
    a = TakeHandle(b);
    b = TakeHandle(t);
}

// The tightest box: a profile inside it respects both inputs. The minima are lower bounds, so the
// larger one wins; vmax 2.0 and 1.5 give 1.5, vmin -2.0 and -1.5 give -1.5.
LimitBox IntersectBoxes(const LimitBox& a, const LimitBox& b) {
    return {std::max(a.vmin, b.vmin), std::min(a.vmax, b.vmax), std::max(a.amin, b.amin),
            std::min(a.amax, b.amax), std::max(a.jmin, b.jmin), std::min(a.jmax, b.jmax)};
}

// The loosest box, with each bound taken from the more generous input. PlanHalt uses it when the
// halt's own limits can't stop the mover early enough.
LimitBox UnionBoxes(const LimitBox& a, const LimitBox& b) {
    return {std::min(a.vmin, b.vmin), std::max(a.vmax, b.vmax), std::min(a.amin, b.amin),
            std::max(a.amax, b.amax), std::min(a.jmin, b.jmin), std::max(a.jmax, b.jmax)};
}

}  // namespace

// ---- Crossing ring ---------------------------------------------------------------

bool PlanItemRing::Push(PlanItem&& item) {
    // A full ring leaves the item with the caller, not moved from.
    if (count_ == kPlanItemRingSize) return false;
    items_[(head_ + count_) % kPlanItemRingSize] = std::move(item);
    ++count_;
    return true;
}

// The ring must not be empty; callers test Empty() or Front() first, as count_ is decremented
// unchecked.
PlanItem PlanItemRing::PopFront() {
    PlanItem out = std::move(items_[head_]);
    // A fresh item makes sure that the vacated slot keeps no part or lease alive until it is next
    // overwritten.
    items_[head_] = PlanItem();
    head_ = (head_ + 1) % kPlanItemRingSize;
    --count_;
    return out;
}

// Keeps the first i entries and drops the rest from the back, newest first. With 5 entries and i =
// 3, entries 4 and 3 go; with i at or above the count nothing changes.
void PlanItemRing::TruncateFrom(uint64_t i) {
    while (count_ > i) {
        items_[(head_ + count_ - 1) % kPlanItemRingSize] = PlanItem();
        --count_;
    }
    if (count_ == 0) head_ = 0;
}

// Replaces the content with that of the other ring in the same order and leaves the other one
// empty. Both have the same capacity, so Push can't fail here.
void PlanItemRing::MoveFrom(PlanItemRing& other) {
    Clear();
    while (!other.Empty()) Push(other.PopFront());
}

// ---- Free functions ------------------------------------------------------------------

uint32_t SweptAreaSteps(double c0, double c1) {
    // About one step for every two degrees of rotation: c0 - c1 = 0.1 rad is 5.73 degrees, half of
    // it 2.86, so 3 steps.
    const double n = std::fabs(std::ceil((c0 - c1) * kRadToDeg * 0.5));
    // A pure translation still needs one step, and the upper bound keeps the conversion to
    // uint32_t in range.
    return n < 1.0 ? 1u : uint32_t(std::min(n, 1e6));
}

double SweptBandHalfWidth(double width, double height, bool circle, double x0, double y0, double c0, double x1,
                          double y1, double c1) {
    // Half the diagonal is the farthest any point of the rectangle gets from its centre, so it
    // covers every orientation.
    const double hd = 0.5 * std::sqrt(width * width + height * height);
    if (circle) return hd;
    const double dx = x1 - x0, dy = y1 - y0, len = std::sqrt(dx * dx + dy * dy);
    // A rotating footprint may turn its diagonal across the path anywhere.
    if (std::fabs(c0 - c1) > 1e-10 || !(len > 1e-10)) return hd;
    // Unit normal of the travel direction. The division is sound because a length up to 1e-10 has
    // already returned.
    const double nx = -dy / len, ny = dx / len;
    const double s = std::sin(c0), k = std::cos(c0);
    // Projects the rotated rectangle's half sides onto that normal. For width 0.4, height 0.2 and
    // travel along X, c0 = 0 gives 0.1 (half the height) and a quarter turn gives 0.2 (half the
    // width).
    return std::fabs(nx * k + ny * s) * width / 2.0 + std::fabs(-nx * s + ny * k) * height / 2.0;
}

// ---- Construction ----------------------------------------------------------------------

static_assert(sizeof(PooledRefCountBlock<ProfileLaw<3>>) <= 512, "a halt's stop profile fits a workspace block");

RtSharedPtr<XyPathMovePlanner> MakeXyPathMovePlanner() {
    RtSharedPtr<XyPathMovePlanner> p = MakeSharedInPlace<XyPathMovePlanner>();
    // The constructor can't do this itself: no shared pointer to the object exists until
    // construction has finished.
    p->SetSelf(p);
    return p;
}

XyPathMovePlanner::XyPathMovePlanner()
    : moveStartTime_(kNoTime), lastCycleTime_(kNoTime), stateDescriptor_(MakeStateDescriptor(kChartXYC, 0)) {
    // The locks come first because BuildFootprints below already takes footprintLock_.
    InitializeSpinLock(statusLock_);
    InitializeSpinLock(requestLock_);
    InitializeSpinLock(footprintLock_);
    // Has to be known before BuildFootprints, which makes the discs with this radius.
    halfDiagonal_ = 0.5 * std::sqrt(width_ * width_ + height_ * height_);
    SetStateDescriptor(motionState_, stateDescriptor_);
    SetRest(0.0, 0.0, 0.0);
    BuildFootprints();
    // An unbuilt body, so that SweptArea() has an object to return before the first plan.
    sweptArea_ = RtSharedPtr<CEntity2D>(MakeSharedInPlace<CSweptTrackBody>());
}

XyPathMovePlanner::~XyPathMovePlanner() {
    // Counterpart of InsertMover in EnterPart: the part must not go on listing a mover that is
    // gone.
    if (currentPart_) currentPart_->EraseMover(partEntry_);
    ReleaseSlotHandle(sweptHandle_);
    ReleaseSlotHandle(targetHandle_);
    ReleaseSlotHandle(currentHandle_);
    // The locks go last, after the handles they protect have been released.
    DeleteSpinLock(footprintLock_);
    DeleteSpinLock(requestLock_);
    DeleteSpinLock(statusLock_);
}

// Prepares the two identities others know this planner by: holderSelf_ owns its reservations, and
// partEntry_ is what EnterPart registers with a part.
void XyPathMovePlanner::SetSelf(const RtSharedPtr<XyPathMovePlanner>& self) {
    self_ = self;
    holderSelf_ = RtSharedPtr<IReservationHolder>(self);
    partEntry_.SetMover(holderSelf_);
}

// Two objects of each shape, because during a move one stands at the target while the other stands
// for the current place.
void XyPathMovePlanner::BuildFootprints() {
    rectangle1_ = MakeSharedInPlace<CRectangle2D>(width_, height_);
    rectangle2_ = MakeSharedInPlace<CRectangle2D>(width_, height_);
    circle1_ = MakeSharedInPlace<CDisc2D>(halfDiagonal_);
    circle2_ = MakeSharedInPlace<CDisc2D>(halfDiagonal_);
    SelectFootprintPair(true);
}

void XyPathMovePlanner::SelectFootprintPair(bool rectangles) {
    // Both pointers and the flag change under one lock, so a reader holding it can't see a
    // rectangle paired with a disc.
    RtSpinLockGuard guard(footprintLock_);
    if (rectangles) {
        targetFootprint_ = RtSharedPtr<CGeometry2D>(rectangle1_);
        currentFootprint_ = RtSharedPtr<CGeometry2D>(rectangle2_);
    } else {
        targetFootprint_ = RtSharedPtr<CGeometry2D>(circle1_);
        currentFootprint_ = RtSharedPtr<CGeometry2D>(circle2_);
    }
    footprintIsRectangle_ = rectangles ? 1 : 0;
}

// Resizes the rectangles and the discs alike, whichever pair is selected, so a later
// SelectFootprintPair finds the right size. Width 0.3 with height 0.4 gives a disc radius of 0.25.
void XyPathMovePlanner::SetFootprintWidth(double w) {
    width_ = w;
    halfDiagonal_ = 0.5 * std::sqrt(height_ * height_ + w * w);
    for (CRectangle2D* r : {rectangle1_.Get(), rectangle2_.Get()}) {
        // The shape is clamped at 0 while width_ keeps the value as given. The extents derive from
        // the size and have to be refreshed after it.
        r->width = std::max(w, 0.0);
        r->UpdateExtents();
    }
    for (CDisc2D* c : {circle1_.Get(), circle2_.Get()}) {
        c->radius = std::max(halfDiagonal_, 0.0);
        c->UpdateExtents();
    }
}

void XyPathMovePlanner::SetFootprintHeight(double h) {
    height_ = h;
    halfDiagonal_ = 0.5 * std::sqrt(h * h + width_ * width_);
    for (CRectangle2D* r : {rectangle1_.Get(), rectangle2_.Get()}) {
        r->height = std::max(h, 0.0);
        r->UpdateExtents();
    }
    for (CDisc2D* c : {circle1_.Get(), circle2_.Get()}) {
        c->radius = std::max(halfDiagonal_, 0.0);
        c->UpdateExtents();
    }
}

// ---- Small helpers ---------------------------------------------------------------------

PartPose XyPathMovePlanner::Pose() const {
    // PartPose lists the frame id between y and c, hence the orientation, coordinate 2, comes
    // last.
    return {motionState_.position[0], motionState_.position[1], frameId_, motionState_.position[2]};
}

// Sets the pose with all derivatives at zero, which is also what PlanHalt recognises as
// standstill. The frame state is derived from the coordinates and therefore updated after them.
void XyPathMovePlanner::SetRest(double x, double y, double c) {
    const double p[3] = {x, y, c};
    for (uint64_t i = 0; i < 3; ++i) {
        motionState_.position[i] = p[i];
        motionState_.velocity[i] = 0.0;
        motionState_.acceleration[i] = 0.0;
        motionState_.jerk[i] = 0.0;
    }
    UpdateFrameStateFromCoordinates(motionState_, 3);
}

Vec2 XyPathMovePlanner::PartOrigin() const { return currentPart_ ? currentPart_->FrameOrigin() : Vec2{0.0, 0.0}; }

// Places a footprint in the active frame of the current part, so the part must have been entered
// before. If the conversion fails, the coordinates are used unconverted. For a footprint that is a
// member the caller holds footprintLock_.
void XyPathMovePlanner::PoseFootprint(CGeometry2D& footprint, const PartPose& pose) {
    const FramePositionResult at = ConvertPositionToActiveFrame(currentPart_.Get(), {pose.x, pose.y, pose.frameId});
    const PlanarPosition p = at.Ok() ? at.position : PlanarPosition{pose.x, pose.y, pose.frameId};
    // The sine goes before the cosine: c = 0 gives {0, 1, x, y}.
    footprint.SetLocalPose({std::sin(pose.c), std::cos(pose.c), p.x, p.y});
}

RtSharedPtr<CEntity2D> XyPathMovePlanner::SweptArea() {
    // Planning replaces the pointer, so it is copied under the lock; the returned reference keeps
    // that area alive for the caller even after a new plan.
    RtSpinLockGuard guard(footprintLock_);
    return sweptArea_;
}

void XyPathMovePlanner::AttachEnvironment(RtSharedPtr<IFreeMoveEnvironment> environment) {
    // Stored before the reset, since ResetAtPosition finds the part through environment_.
    environment_ = std::move(environment);
    const PlanarPosition start = environment_ ? environment_->StartPosition() : PlanarPosition{};
    ResetAtPosition({start.x, start.y, start.frameId, 0.0}, 0);
}

void XyPathMovePlanner::SetCurrentPart(RtSharedPtr<IFloorPart> part) {
    EnterPart(std::move(part));
    frameId_ = currentPart_ ? currentPart_->ObjectId() : 0;
}

// Changes the part registration but not frameId_, which the callers settle themselves:
// ApplyPartOffsets after crossings, TakeOverAtPosition when it goes back.
void XyPathMovePlanner::EnterPart(RtSharedPtr<IFloorPart> part) {
    // Entering the part already occupied must not register a second time. On a real change the old
    // part lets go of the entry before the new one gets it.
    if (part.Get() != currentPart_.Get()) {
        if (currentPart_) currentPart_->EraseMover(partEntry_);
        if (part) part->InsertMover(partEntry_);
    }
    currentPart_ = std::move(part);
}

// Finds the part under the pose, rewrites the pose into that part's frame and enters the part. A
// failure changes neither pose nor part; after a success the part has changed, so a caller that
// may still refuse has to save it first.
PlanarCommandResult XyPathMovePlanner::LocatePose(PartPose& pose) {
    if (!environment_) {
        if (pose.frameId != 0) return PlanarCommandResult::Fail(kErrFreeFrame, kContextFailed);
        return PlanarCommandResult::Ok();
    }
    PartLookup found = environment_->FindPartHoldingPosition({pose.x, pose.y, pose.frameId});
    // A lookup that finds nothing and gives no code is reported as kErrFreeFrame, so the failure
    // doesn't carry code 0.
    if (!found.part) return PlanarCommandResult::Fail(found.code ? found.code : kErrFreeFrame, kContextFailed);
    const FramePositionResult own = ConvertPositionToPartFrame(*found.part, {pose.x, pose.y, pose.frameId});
    if (!own.Ok()) return PlanarCommandResult::Fail(own.code, kContextFailed);
    pose.x = own.position.x;
    pose.y = own.position.y;
    pose.frameId = own.position.frameId;
    SetCurrentPart(std::move(found.part));
    return PlanarCommandResult::Ok();
}

// ---- Command statuses and the mailbox --------------------------------------------------

void XyPathMovePlanner::InstallExecutingStatus(CommandRef status) {
    // The new command becomes active before the one it replaces is aborted. Only the exchange of
    // the refs is under the lock; the state changes stay outside.
    status.SetState(kCommandActive, 0);
    CommandRef old;
    {
        RtSpinLockGuard guard(statusLock_);
        old = std::move(executingStatus_);
        executingStatus_ = std::move(status);
    }
    old.SetState(kCommandAborted, 0);
}

void XyPathMovePlanner::AbortActiveCommand(uint32_t code) {
    ReportFreeMoveCode(TakeStatusRef(executingStatus_, statusLock_), code);
}

void XyPathMovePlanner::DiscardPendingRequest(uint32_t code) {
    XyMoveRequest dropped;
    {
        // Moved out and cleared under the lock, so that Cycle and this call can't both get the
        // same request.
        RtSpinLockGuard guard(requestLock_);
        if (!hasPending_) return;
        dropped = std::move(pendingRequest_);
        pendingRequest_ = XyMoveRequest();
        hasPending_ = 0;
    }
    // A pending move reserved its band and target while it was planned, and these must be given
    // back. A pending halt or stop reserved nothing: the handles then belong to the move being
    // executed and have to stay.
    if (dropped.kind == kXyMove) {
        SlotHandle swept, target;
        {
            RtSpinLockGuard guard(footprintLock_);
            swept = TakeHandle(sweptHandle_);
            target = TakeHandle(targetHandle_);
        }
        ReleaseSlotHandle(swept);
        ReleaseSlotHandle(target);
    }
    ReportFreeMoveCode(dropped.status, code);
}

void XyPathMovePlanner::ClearActiveRequest(uint32_t code) {
    // Emptying the request also drops its trajectory and the crossings still ahead.
    activeRequest_ = XyMoveRequest();
    AbortActiveCommand(code);
}

void XyPathMovePlanner::PostRequest(XyMoveRequest&& request) {
    // Set before the request becomes visible; afterwards Cycle might already have made the command
    // active, and Ready would overwrite that.
    request.status.SetState(kCommandReady, 0);
    RtSpinLockGuard guard(requestLock_);
    // There is one slot and it is overwritten, so callers first make sure it is empty: a move
    // returns Busy, a halt or stop discards what is pending.
    pendingRequest_ = std::move(request);
    hasPending_ = 1;
}

// ---- Planning ----------------------------------------------------------------------------

PlanarCommandResult XyPathMovePlanner::PlanMoveToPosition(const PartPose& targetIn,
                                                          const RtSharedPtr<DynLimit>& constraint, CommandRef status) {
    // One move at a time: the target and swept handles, plannedPath_ and pathLength_ exist once
    // and serve both the pending and the running move.
    if (hasPending_ || moveActive_) return PlanarCommandResult::Busy();
    PartPose current = Pose();
    PartPose target = targetIn;
    if (currentPart_) {
        // Frame 0 passes only while it is common to every part.
        const int32_t on = CheckPositionOnFloorPart(*currentPart_, {target.x, target.y, target.frameId});
        if (on < 0) return PlanarCommandResult::Fail(uint32_t(on), kContextFailed);
        // Target and current pose are both brought into the part's frame, otherwise their
        // difference would mix two origins.
        const FramePositionResult t = ConvertPositionToPartFrame(*currentPart_, {target.x, target.y, target.frameId});
        if (!t.Ok()) return PlanarCommandResult::Fail(t.code, kContextFailed);
        const FramePositionResult c = ConvertPositionToPartFrame(*currentPart_, {current.x, current.y, current.frameId});
        if (!c.Ok()) return PlanarCommandResult::Fail(c.code, kContextFailed);
        target = {t.position.x, t.position.y, t.position.frameId, target.c};
        current = {c.position.x, c.position.y, c.position.frameId, current.c};
    } else if (target.frameId != 0) {
        return PlanarCommandResult::Fail(kErrFreeFrame, kContextFailed);
    }
    // A disc looks the same in every orientation, so such a move doesn't turn the mover.
    if (!footprintIsRectangle_) target.c = current.c;
    const double dx = target.x - current.x, dy = target.y - current.y, dc = target.c - current.c;
    // A move to the place already held is done at once, without reservation or request. The angle
    // counts with weight 2 under the root, so dc = 1e-12 alone gives 1.4e-12 and is still a move.
    if (std::fabs(std::sqrt(dx * dx + dy * dy + 2.0 * dc * dc)) <= 1e-12) {
        status.SetState(kCommandDone, 0);
        moveActive_ = 0;
        return PlanarCommandResult::Ok();
    }
    {
        RtSpinLockGuard guard(footprintLock_);
        PoseFootprint(*targetFootprint_, target);
    }
    // The target is claimed before the path is planned. On refusal the caller gets the result and
    // its status is left as it was.
    PlanarCommandResult r = TryReserveGeometry(RtSharedPtr<CEntity2D>(targetFootprint_), targetHandle_);
    if (!r.ok) return r;
    XyMoveRequest request;
    request.kind = kXyMove;
    request.target = target;
    r = PlanStraightMove(current, target, constraint, request);
    // Only the target is returned here; PlanStraightMove gives back the swept band itself when it
    // fails after claiming it.
    if (!r.ok) {
        SlotHandle t;
        {
            RtSpinLockGuard guard(footprintLock_);
            t = TakeHandle(targetHandle_);
        }
        ReleaseSlotHandle(t);
        return r;
    }
    // PostMoveRequest
    const double T = request.trajectory->TimeLaw()->GetDuration();
    // A law of zero duration has nothing to execute, so both reservations go back and the command
    // ends here instead of in Cycle.
    if (T == 0.0) {
        SlotHandle t, s;
        {
            RtSpinLockGuard guard(footprintLock_);
            t = TakeHandle(targetHandle_);
            s = TakeHandle(sweptHandle_);
        }
        ReleaseSlotHandle(t);
        ReleaseSlotHandle(s);
        status.SetState(kCommandDone, 0);
        return PlanarCommandResult::Ok();
    }
    // Length and path are kept for a later halt: RequestHalt samples limits along the path,
    // PlanHalt needs the remaining distance. They are set before posting, because Cycle may take
    // the request immediately afterwards.
    pathLength_ = request.trajectory->Path()->GetPathLength();
    plannedPath_ = request.trajectory->Path();
    request.status = std::move(status);
    PostRequest(std::move(request));
    return PlanarCommandResult::Ok();
}

PlanarCommandResult XyPathMovePlanner::PlanStraightMove(const PartPose& current, const PartPose& target,
                                                        const RtSharedPtr<DynLimit>& constraint,
                                                        XyMoveRequest& request) {
    RtSharedPtr<PathSegmentCore> core = MakePathSegmentCore(stateDescriptor_);
    // All three coordinates form one line, so the rotation is spread over the whole travel.
    const double from[3] = {current.x, current.y, current.c};
    const double to[3] = {target.x, target.y, target.c};
    HRESULT result = S_OK_;
    const HRESULT made = CreateLinearSegment(result, *core, from, to, 3);
    if (made < 0 || result < 0 || !core->IsValid())
        return PlanarCommandResult::Fail(uint32_t(made < 0 ? made : result < 0 ? result : kErrFreePlanning),
                                         kContextFailed);
    RtSharedPtr<IPathGeometry> path(core);
    // Without a reservation table there is nobody to claim floor from, and no band is built.
    if (reservationTable_) {
        RtSharedPtr<CEntity2D> area = BuildSweptArea(path);
        // An empty band would hold no floor at all.
        const auto* band = dynamic_cast<const CSweptTrackBody*>(area.Get());
        if (band && !band->IsBuilt())
            return PlanarCommandResult::Fail(kErrFreePlanning, kContextFailed);
        {
            RtSpinLockGuard guard(footprintLock_);
            sweptArea_ = area;
        }
        const PlanarCommandResult r = TryReserveGeometry(area, sweptHandle_);
        if (!r.ok) return r;
    }
    const PlanarCommandResult r = PlanPathDynamics(path, constraint, request);
    // The band was claimed before the dynamics were known and must not stay reserved for a move
    // that won't run.
    if (!r.ok) {
        SlotHandle s;
        {
            RtSpinLockGuard guard(footprintLock_);
            s = TakeHandle(sweptHandle_);
        }
        ReleaseSlotHandle(s);
    }
    return r;
}

PlanarCommandResult XyPathMovePlanner::PlanPathDynamics(const RtSharedPtr<IPathGeometry>& path,
                                                        const RtSharedPtr<DynLimit>& constraint,
                                                        XyMoveRequest& request) {
    PlanItemRing& ring = request.crossings;
    // A part with stators routes every path, with or without pairs: the
    // routing also refuses a path that ends off the stators.
    if (currentPart_ && currentPart_->TileCount() > 0) {
        RtSharedPtr<CoordinateSystem> cs = currentPart_->ActivePosition();
        if (!cs) return PlanarCommandResult::Fail(kErrFreeCrossing, kContextFailed);
        const Vec2 o = currentPart_->FrameOrigin();
        // The path is in part coordinates while the routing gets it shifted by the part's origin.
        // The angle has no offset.
        const double offset[3] = {o.x, o.y, 0.0};
        RtSharedPtr<IPathGeometry> placed(MakeShared<CTranslatedPath>(RtSharedPtr<IPathGeometry>(path), offset));
        RtSharedPtr<CSampledPathCurve2D> sampled = MakeSharedSampledPathCurve2D(std::move(placed), 0.01);
        CrossingPlan plan;
        if (!sampled || !PlanCrossings(*cs, *sampled, *currentPart_, plan))
            return PlanarCommandResult::Fail(kErrFreeCrossing, kContextFailed);
        const uint32_t code = AppendCrossings(plan, ring);
        if (code != 0) return PlanarCommandResult::Fail(code, kContextFailed);
    }
    // The ring may already hold leased crossings, so this and the next failure exit clear it.
    if (!constraint) {
        ring.Clear();
        return PlanarCommandResult::Fail(kErrFreePlanning, kContextFailed);
    }
    PathDynamicsPlanner planner(&workspace_);
    PathLimitPair limits;
    limits.SetMoveLimits(RtSharedPtr<DynLimit>(constraint));
    const HRESULT hr = planner.Plan(RtSharedPtr<IPathGeometry>(path), std::move(limits), kMaxPathSegments);
    if (hr < 0 || !planner.IsPlanned() || !planner.Trajectory()) {
        ring.Clear();
        return PlanarCommandResult::Fail(kErrFreePlanning, kContextFailed);
    }
    // One box that holds on every segment. It becomes moveBox_, which PlanHalt widens if the
    // halt's limits are too weak.
    LimitBox box = planner.Segment(0).box;
    for (uint64_t i = 1; i < planner.SegmentCount(); ++i) box = IntersectBoxes(box, planner.Segment(i).box);
    request.moveBox = box;
    request.trajectory = planner.Trajectory();
    return PlanarCommandResult::Ok();
}

// All or nothing: if the ring is full or a lease is refused, the ring is cleared, which also drops
// the items leased earlier in the loop. Room is checked before leasing, so the Push at the end
// can't fail.
uint32_t AppendCrossings(CrossingPlan& plan, PlanItemRing& ring) {
    for (PlanItem& item : plan) {
        if (ring.Count() == kPlanItemRingSize) {
            ring.Clear();
            return kErrFreeTooManyCrossings;
        }
        if (!AcquireLease(item.lease, item.pair)) {
            ring.Clear();
            return kErrFreeCrossing;
        }
        ring.Push(std::move(item));
    }
    return 0;
}

// Works out the limits of the halt here and leaves the braking to PlanHalt in the next cycle. A
// move not yet taken over is dropped and won't start. On false the status is untouched and a
// running move continues.
bool XyPathMovePlanner::RequestHalt(const RtSharedPtr<DynLimit>& haltConstraint, CommandRef status) {
    DiscardPendingRequest(0);
    if (!moveActive_) {
        status.SetState(kCommandDone, 0);
        return true;
    }
    if (!haltConstraint || !plannedPath_) return false;
    PathLimitPair pair;
    pair.SetMoveLimits(RtSharedPtr<DynLimit>(haltConstraint));
    const PathLimitSamples samples = SamplePathLimits(pair, *plannedPath_, 3);
    if (!samples.ok || samples.move.Empty()) return false;
    // The tightest limits found along the whole path, since the place where the mover will brake
    // isn't known yet.
    LimitBox box = samples.move[0].box;
    for (uint64_t i = 1; i < samples.move.Count(); ++i) box = IntersectBoxes(box, samples.move[i].box);
    XyMoveRequest request;
    request.kind = kXyHalt;
    request.status = std::move(status);
    request.haltBox = box;
    PostRequest(std::move(request));
    return true;
}

// The pending and the executing command end with the code right away; the mover itself is put to
// rest when Cycle takes the stop request.
void XyPathMovePlanner::RequestStop(uint32_t code, CommandRef status) {
    DiscardPendingRequest(code);
    AbortActiveCommand(code);
    XyMoveRequest request;
    request.kind = kXyStop;
    request.stopCode = code;
    request.status = std::move(status);
    PostRequest(std::move(request));
}

// ---- The cycle --------------------------------------------------------------------------

void XyPathMovePlanner::Cycle(int64_t t) {
    // A repeated or earlier time does nothing, so the motion can't be advanced twice for one cycle
    // or run backwards.
    if (t <= lastCycleTime_) return;
    if (hasPending_) {
        XyMoveRequest request;
        bool taken = false;
        {
            RtSpinLockGuard guard(requestLock_);
            // Tested again under the lock, because the request may have been discarded since the
            // first, unlocked test.
            if (hasPending_) {
                // Set before hasPending_ is cleared, so there is no moment with both flags off in
                // which another move could be planned.
                moveActive_ = 1;
                request = std::move(pendingRequest_);
                pendingRequest_ = XyMoveRequest();
                hasPending_ = 0;
                taken = true;
            }
        }
        // Must run outside requestLock_: a stop reaches DiscardPendingRequest, which takes the
        // same lock.
        if (taken) ExecuteRequest(std::move(request));
    }
    // Updated only after ExecuteRequest, which uses the previous cycle's time as the start. With
    // the last cycle at 5,000,000 ns and t = 6,000,000 ns, a new move is evaluated at 0.001 s, so
    // it makes progress in its first cycle.
    lastCycleTime_ = t;
    if (!moveActive_) return;
    // A halt taken over at standstill leaves no trajectory: the motion ends
    // as at the end of a profile.
    if (!activeRequest_.trajectory) {
        EndMotion();
        return;
    }
    const double dt = double(t - moveStartTime_) / 1e9;
    const PathTrajectory& trajectory = *activeRequest_.trajectory;
    const double T = trajectory.TimeLaw()->GetDuration();
    if (!Reaches(dt, T)) {
        double s = 0, v = 0, a = 0, j = 0;
        if (trajectory.EvaluateAtTime(dt, motionState_, 3) && trajectory.TimeLaw()->EvaluateAtTime(dt, s, v, a, j)) {
            pathState_ = {v, a, s};
            // The law runs in path length while crossings are stored by linear length, so s is
            // converted before the comparison.
            pathPosition_ = trajectory.Path()->PathToLinearLength(s);
            // Crossings first: they add to the offsets which the next call applies to the position
            // just evaluated. If either evaluation failed, control falls through to EndMotion.
            AdvancePartCrossings(pathPosition_);
            ApplyPartOffsets();
            return;
        }
    }
    EndMotion();
}

// Lands exactly on the target rather than on an evaluated point. The target is in the frame of the
// path, so the infinite length takes all remaining crossings and the offsets then shift the pose
// into the last part. The offsets are zeroed only after use, and CompleteMove comes last since it
// reads the final pose.
void XyPathMovePlanner::EndMotion() {
    const PartPose& target = activeRequest_.target;
    SetRest(target.x, target.y, target.c);
    frameId_ = target.frameId;
    AdvancePartCrossings(std::numeric_limits<double>::infinity());
    ApplyPartOffsets();
    partOffsetX_ = partOffsetY_ = 0.0;
    CompleteMove();
}

void XyPathMovePlanner::ExecuteRequest(XyMoveRequest&& request) {
    // Turned off only when a halt can't be planned: the old trajectory then goes on and needs its
    // old start time.
    bool restart = true;
    switch (request.kind) {
        case kXyMove: {
            {
                RtSpinLockGuard guard(footprintLock_);
                activePath_ = request.trajectory ? request.trajectory->Path() : RtSharedPtr<IPathGeometry>();
            }
            moveBox_ = request.moveBox;
            // The status is moved out before the request itself is moved into activeRequest_;
            // installing it aborts the command executed so far.
            InstallExecutingStatus(std::move(request.status));
            activeRequest_ = std::move(request);
            break;
        }
        case kXyHalt: {
            // Trajectory, crossings and target of the running move are saved first, because the
            // assignment below replaces the whole active request.
            RtSharedPtr<PathTrajectory> halted = std::move(activeRequest_.trajectory);
            PlanItemRing kept;
            kept.MoveFrom(activeRequest_.crossings);
            const PartPose oldTarget = activeRequest_.target;
            activeRequest_ = std::move(request);
            activeRequest_.target = oldTarget;
            activeRequest_.crossings.MoveFrom(kept);
            restart = PlanHalt(halted);
            // The halted move's command is aborted here, also when PlanHalt returned false and the
            // motion runs on to its old end.
            InstallExecutingStatus(std::move(activeRequest_.status));
            break;
        }
        case kXyStop: {
            activeRequest_.crossings.Clear();
            // The stop's own status stays in the local request, so clearing the active request
            // inside the reset doesn't touch it.
            const int32_t r = ResetAtPosition(Pose(), request.stopCode);
            if (r < 0) {
                moveActive_ = 0;
                request.status.SetState(kCommandDone, r);
            } else {
                request.status.SetState(kCommandDone, 0);
            }
            break;
        }
        default:
            moveActive_ = 0;
            break;
    }
    if (restart) {
        moveStartTime_ = lastCycleTime_;
        pathPosition_ = 0.0;
    }
}

// Turns the running move into a shorter one that ends in a stop on the same path. True means a new
// motion starts at time zero; false means the old trajectory was put back and its clock has to
// continue.
bool XyPathMovePlanner::PlanHalt(const RtSharedPtr<PathTrajectory>& halted) {
    activeRequest_.kind = kXyMove;
    bool still = true;
    for (uint64_t i = 0; i < 3; ++i)
        if (std::fabs(motionState_.velocity[i]) > 1e-12 || std::fabs(motionState_.acceleration[i]) > 1e-12 ||
            std::fabs(motionState_.jerk[i]) > 1e-12)
            still = false;
    // At standstill there is nothing to brake: the swept band is given back, and the missing
    // trajectory lets Cycle finish the motion in the same call.
    if (still || !halted) {
        const PartPose here = Pose();
        activeRequest_.target = here;
        SetRest(here.x, here.y, here.c);
        SlotHandle swept;
        {
            RtSpinLockGuard guard(footprintLock_);
            PoseFootprint(*targetFootprint_, here);
            PoseFootprint(*currentFootprint_, here);
            swept = TakeHandle(sweptHandle_);
            activePath_.Reset();
        }
        ReleaseSlotHandle(swept);
        moveBox_ = activeRequest_.haltBox;
        activeRequest_.trajectory.Reset();
        return true;
    }
    // The stop profile starts at position 0 with the present path velocity and acceleration, so
    // its end position is the braking distance.
    const MotionState1D start{pathState_.velocity, pathState_.acceleration, 0.0};
    RtSharedPtr<ProfileLaw<3>> law = MakePooledShared<ProfileLaw<3>>(&workspace_);
    const double T = halted->TimeLaw()->GetDuration();
    // lastCycleTime_ is still that of the previous cycle, the moment to which pathState_ belongs.
    const double elapsed = double(lastCycleTime_ - moveStartTime_) / 1e9;
    const double remaining = pathLength_ - pathState_.position;
    // Writes into the profile's spare side and commits only on success, so a failed attempt leaves
    // no half-made profile in force.
    auto plan = [&](const LimitBox& box) {
        if (!PlanVelocityTransition(law->profile.BeginWrite(), start, {0.0, 0.0, 0.0}, box, true)) return false;
        law->profile.Commit();
        return true;
    };
    // The halt's own limits are accepted only if they stop the mover no later and no farther than
    // the running move would. With position 0.3 on a path of 1.0 the braking distance may be at
    // most 0.7. Otherwise the limits of the move are added.
    if (plan(activeRequest_.haltBox) && law->profile.GetEndTime() <= T - elapsed &&
        law->profile.GetEndPosition() <= remaining) {
        moveBox_ = activeRequest_.haltBox;
    } else {
        moveBox_ = UnionBoxes(moveBox_, activeRequest_.haltBox);
        if (!plan(moveBox_)) {
            // Nothing better than the motion in hand: it goes on to its end.
            activeRequest_.trajectory = halted;
            return false;
        }
    }
    const RtSharedPtr<IPathGeometry>& path = halted->Path();
    // The widened box isn't checked against the remaining distance, so the end is cut at the
    // path's end. From 0.3 with a braking distance of 0.2 the section runs from 0.3 to 0.5.
    const double end = std::min(pathState_.position + law->profile.GetEndPosition(), path->GetPathLength());
    RtSharedPtr<IPathGeometry> section =
        MakePathWindow(&workspace_, RtSharedPtr<IPathGeometry>(path), kWindowByPathLength, pathState_.position, end);
    if (!section || !section->IsValid()) {
        activeRequest_.trajectory = halted;
        return false;
    }
    activeRequest_.trajectory = MakePathTrajectory(&workspace_, section, RtSharedPtr<IMotionLaw>(law));
    const double endLinear = path->PathToLinearLength(end);
    PlanItemRing& ring = activeRequest_.crossings;
    // Counts the crossings the shortened move still reaches; those beyond its end are dropped.
    // With crossings at 0.2 and 0.6 and an end at 0.5, one is kept.
    uint64_t keep = 0;
    while (keep < ring.Count() && !(ring.At(keep).crossingLength > endLinear)) ++keep;
    ring.TruncateFrom(keep);
    uint32_t frame = currentPart_ ? currentPart_->ObjectId() : 0;
    if (keep > 0) frame = ring.At(keep - 1).enteredPart->ObjectId();
    double p[3];
    if (EvaluateXyc(*section, 1.0, p)) activeRequest_.target = {p[0], p[1], frame, p[2]};
    // A further halt during this one measures its remaining distance on the section, not on the
    // original path.
    pathLength_ = section->GetPathLength();
    RtSpinLockGuard guard(footprintLock_);
    activePath_ = section;
    // The target footprint still stands at the old target; CompleteMove clears the mark once the
    // current footprint has its final pose.
    footprintsStale_ = 1;
    return true;
}

void XyPathMovePlanner::AdvancePartCrossings(double x) {
    PlanItemRing& ring = activeRequest_.crossings;
    // A loop, because one cycle may pass several crossings and the end of a motion takes all that
    // remain.
    while (!ring.Empty() && Reaches(x, ring.Front().crossingLength)) {
        PlanItem item = ring.PopFront();
        const uint32_t a = currentPart_ ? currentPart_->ObjectId() : 0;
        const uint32_t b = item.enteredPart ? item.enteredPart->ObjectId() : 0;
        if (item.pair) {
            const PartPositionPair& pair = *item.pair;
            // A pair is stored once for both directions. With offset.x = 0.5, going from side A to
            // side B adds 0.5 and going back subtracts it; an item without a pair changes the part
            // but not the offset.
            if (a == pair.sideAId && b == pair.sideBId) {
                partOffsetX_ += pair.offset.x;
                partOffsetY_ += pair.offset.y;
            } else if (pair.sideAId == b && a == pair.sideBId) {
                partOffsetX_ -= pair.offset.x;
                partOffsetY_ -= pair.offset.y;
            }
        }
        EnterPart(item.enteredPart);
    }
}

// Expects a freshly evaluated position: the offsets are totals since the start of the move, and
// applying them twice to the same state would shift it twice.
void XyPathMovePlanner::ApplyPartOffsets() {
    // The frame only moves with an offset (the evaluation derived it).
    if (partOffsetX_ != 0.0 || partOffsetY_ != 0.0) {
        motionState_.position[0] += partOffsetX_;
        motionState_.position[1] += partOffsetY_;
        UpdateFrameStateFromCoordinates(motionState_, 3);
    }
    frameId_ = currentPart_ ? currentPart_->ObjectId() : 0;
}

void XyPathMovePlanner::CompleteMove() {
    SlotHandle swept, oldCurrent;
    {
        RtSpinLockGuard guard(footprintLock_);
        swept = TakeHandle(sweptHandle_);
        // The final motion state, not the target planned before a halt.
        PoseFootprint(*currentFootprint_, Pose());
        // The target reservation becomes the current one. The old current handle is taken out
        // first, so the swap leaves targetHandle_ empty for the next plan.
        if (Alive(targetHandle_)) {
            oldCurrent = TakeHandle(currentHandle_);
            SwapHandles(currentHandle_, targetHandle_);
            // Ties the reservation to the current footprint, so the next plan can pose the target
            // footprint without moving the floor held now.
            AssignSlotHandleValue(currentHandle_, RtSharedPtr<CEntity2D>(currentFootprint_));
        }
        activePath_.Reset();
    }
    ReleaseSlotHandle(swept);
    // The old place is given up only after the new one has become current, so the mover isn't
    // without a reservation in between.
    ReleaseSlotHandle(oldCurrent);
    footprintsStale_ = 0;
    // Cleared before the command reports Done, so whoever reacts to Done can plan the next move
    // without getting Busy.
    moveActive_ = 0;
    TakeStatusRef(executingStatus_, statusLock_).SetState(kCommandDone, 0);
}

int32_t XyPathMovePlanner::ResetAtPosition(const PartPose& poseIn, uint32_t code) {
    PartPose pose = poseIn;
    // Done first and on a copy: a pose on no part returns here with motion, commands and
    // reservations unchanged.
    const PlanarCommandResult located = LocatePose(pose);
    if (!located.ok) return int32_t(located.code);
    moveActive_ = 0;
    DiscardPendingRequest(code);
    ClearActiveRequest(code);
    moveStartTime_ = lastCycleTime_ - 1000000000;
    SetRest(pose.x, pose.y, pose.c);
    frameId_ = pose.frameId;
    partOffsetX_ = partOffsetY_ = 0.0;
    ReleaseReservations();
    {
        RtSpinLockGuard guard(footprintLock_);
        // Posed before the claim below, which reserves the floor under this footprint.
        PoseFootprint(*currentFootprint_, pose);
    }
    if (reservationTable_) {
        SlotHandle placed;
        // The old reservations are already released at this point, unlike in TakeOverAtPosition,
        // so a refusal is returned with the mover reset to the pose.
        if (!PlaceReservation(*reservationTable_, RtSharedPtr<CEntity2D>(currentFootprint_), holderSelf_, placed, 1))
            return int32_t(kErrFreeNoEntry);
        RtSpinLockGuard guard(footprintLock_);
        currentHandle_ = TakeHandle(placed);
    }
    return 0;
}

PlanarCommandResult XyPathMovePlanner::PlaceAtHandoverPose(int64_t time, const PartPose& pose, bool useOrientation) {
    const bool wasRectangle = footprintIsRectangle_ != 0;
    // The pair is selected before the takeover, which builds its footprint by that flag, and is
    // switched back if the takeover is refused.
    if (useOrientation != wasRectangle) SelectFootprintPair(useOrientation);
    const PlanarCommandResult r = TakeOverAtPosition(pose);
    if (!r.ok) {
        if (useOrientation != wasRectangle) SelectFootprintPair(wasRectangle);
        return r;
    }
    // Cycle then ignores times up to the handover. After a refusal the old time stays in force.
    lastCycleTime_ = time;
    return r;
}

// The new footprint is claimed in a handle of its own: a refusal leaves
// part, frame, motion state and the old reservation as they were.
PlanarCommandResult XyPathMovePlanner::TakeOverAtPosition(const PartPose& poseIn) {
    // LocatePose already enters the new part, so part and frame are saved for the case that the
    // reservation is refused.
    const RtSharedPtr<IFloorPart> savedPart = currentPart_;
    const uint32_t savedFrame = frameId_;
    PartPose pose = poseIn;
    const PlanarCommandResult located = LocatePose(pose);
    if (!located.ok) return located;
    // The claim gets a new shape object, because the old reservation still refers to the present
    // footprint, which must not move before the claim succeeds.
    RtSharedPtr<CRectangle2D> rect;
    RtSharedPtr<CDisc2D> disc;
    RtSharedPtr<CGeometry2D> shape;
    if (footprintIsRectangle_) {
        rect = MakeSharedInPlace<CRectangle2D>(std::max(width_, 0.0), std::max(height_, 0.0));
        shape = RtSharedPtr<CGeometry2D>(rect);
    } else {
        disc = MakeSharedInPlace<CDisc2D>(std::max(halfDiagonal_, 0.0));
        shape = RtSharedPtr<CGeometry2D>(disc);
    }
    PoseFootprint(*shape, pose);
    SlotHandle claimed;
    const PlanarCommandResult r = TryReserveGeometry(RtSharedPtr<CEntity2D>(shape), claimed);
    if (!r.ok) {
        EnterPart(savedPart);
        frameId_ = savedFrame;
        return r;
    }
    // From here on nothing is refused any more, so the old motion and its commands can be given
    // up.
    moveActive_ = 0;
    DiscardPendingRequest(0);
    ClearActiveRequest(0);
    SetRest(pose.x, pose.y, pose.c);
    frameId_ = pose.frameId;
    partOffsetX_ = partOffsetY_ = 0.0;
    SlotHandle s, c, t;
    {
        RtSpinLockGuard guard(footprintLock_);
        // The new shape also replaces its member of the pair, otherwise SetFootprintWidth and
        // SetFootprintHeight would resize an object no longer in use.
        if (rect) rectangle2_ = rect;
        if (disc) circle2_ = disc;
        currentFootprint_ = shape;
        s = TakeHandle(sweptHandle_);
        c = TakeHandle(currentHandle_);
        t = TakeHandle(targetHandle_);
        currentHandle_ = TakeHandle(claimed);
        activePath_.Reset();
    }
    // The old reservations end after the new one is installed, and outside the lock.
    ReleaseSlotHandle(s);
    ReleaseSlotHandle(c);
    ReleaseSlotHandle(t);
    moveStartTime_ = lastCycleTime_ - 1000000000;
    return PlanarCommandResult::Ok();
}
