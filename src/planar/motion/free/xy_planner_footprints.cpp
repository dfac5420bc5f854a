// The XY planner's footprints, its reservations and its side of the
// reservation-holder interface.
#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/2d/composite_body_2d.h"
#include "geometry/2d/paths/swept_track_body.h"
#include "math/nearly_equal.h"
#include "motion/paths/derived_paths.h"
#include "planar/motion/free/xy_path_move_planner.h"
#include "planar/motion/free/xy_planner_handles.h"

namespace {

// Gives the planner's floor claims their shapes and answers the questions other holders ask about
// them. Each footprint comes as a pair, the first shape for the target and the second for the
// current pose, and switching between rectangle and circle swaps both pointers together. A claim
// publishes its shape in candidate_, calls the table without the footprint lock, then moves the
// granted handle in under the lock. Swept areas are built from a path as hull pieces or as a band,
// and sweptPath_ keeps the path used so that the area can be rebuilt for another table.
constexpr double kFootprintLargest = std::numeric_limits<double>::max();

using xy_planner::Alive;
using xy_planner::EvaluateXyc;

// Twice the signed area of the triangle o, a, b: positive when b lies left of the line from o to
// a. For (0,0), (1,0), (1,1) it gives 1.
double Cross(Vec2 o, Vec2 a, Vec2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// Counter-clockwise hull of n points into h (room for n + 1); answers its
// size.
int Hull(Vec2* p, int n, Vec2* h) {
    // Sorting by x, then y, is what lets the two passes below build the lower and the upper chain.
    // It reorders the caller's array in place.
    std::sort(p, p + n, [](Vec2 a, Vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    int k = 0;
    // Lower chain, left to right. The test with <= 0 also drops duplicate and collinear points: of
    // (0,0), (1,0), (2,0) the middle one goes, because its cross product is 0.
    for (int i = 0; i < n; ++i) {
        while (k >= 2 && Cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    // Upper chain, right to left. The bound t keeps the loop from popping points of the finished
    // lower chain.
    for (int i = n - 2, t = k + 1; i >= 0; --i) {
        while (k >= t && Cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    // The last point pushed is the starting point again, so it is not counted. The unit square
    // ends with k = 5 and answers 4; this repeat is why h needs room for n + 1.
    return k - 1;
}

// Turns the four corners by the pose's angle, then shifts them to its x and y. They come out row
// by row, not around the outline, which is fine because Hull sorts them.
void Corners(double hw, double hh, const double pose[3], Vec2* out) {
    const double s = std::sin(pose[2]), k = std::cos(pose[2]);
    const double lx[4] = {-hw, hw, -hw, hw}, ly[4] = {-hh, -hh, hh, hh};
    for (int i = 0; i < 4; ++i) out[i] = {pose[0] + lx[i] * k - ly[i] * s, pose[1] + lx[i] * s + ly[i] * k};
}

// Steps of the swept area that one convex piece covers: the hull of the
// footprints at their ends holds every footprint between (each grown by a
// step's arc sag), and fewer pieces keep the composite's queries short.
constexpr int kStepsPerPiece = 4;

// The hull of the footprint at `count` poses as triangles of the composite.
void AddHull(CCompositeBody2D& body, double hw, double hh, const double (*poses)[3], int count) {
    // Room for the corners of five poses, 20 points, and one more for the hull's closing point. A
    // larger count would overrun both arrays.
    Vec2 pts[4 * (kStepsPerPiece + 1)], hull[4 * (kStepsPerPiece + 1) + 1];
    for (int i = 0; i < count; ++i) Corners(hw, hh, poses[i], pts + 4 * i);
    const int n = Hull(pts, 4 * count, hull);
    // Fans the convex hull out from its first point, so n corners give up to n - 2 triangles.
    // Fewer than three corners add nothing, and slivers of practically no area are skipped.
    for (int i = 1; i + 1 < n; ++i) {
        if (std::fabs(Cross(hull[0], hull[i], hull[i + 1])) <= 1e-18) continue;
        body.AddEntity(RtSharedPtr<CEntity2D>(MakeSharedInPlace<CTriangle2D>(hull[0], hull[i], hull[i + 1])));
    }
}

}  // namespace

PlanarCommandResult XyPathMovePlanner::UseRectangleFootprint(double c) {
    if (footprintIsRectangle_) return PlanarCommandResult::Ok();
    // Refused during a move, because the target footprint and swept area already claimed for it
    // were made with the other shape.
    if (hasPending_ || moveActive_) return PlanarCommandResult::Busy();
    {
        RtSpinLockGuard guard(footprintLock_);
        // The rectangle takes over the position of the footprint in use; only the angle is
        // replaced by c.
        Pose2D p = currentFootprint_->GetLocalPose();
        p.s = std::sin(c);
        p.c = std::cos(c);
        rectangle2_->SetLocalPose(p);
        targetFootprint_ = RtSharedPtr<CGeometry2D>(rectangle1_);
        currentFootprint_ = RtSharedPtr<CGeometry2D>(rectangle2_);
        footprintIsRectangle_ = 1;
        // The motion state must carry the same angle as the rectangle, and its frame values are
        // derived from the coordinates, so they are refreshed right after.
        motionState_.position[2] = c;
        UpdateFrameStateFromCoordinates(motionState_, 3);
        // The slot stays the same and is given the rectangle as its shape, so no second claim is
        // made for the current footprint.
        if (reservationTable_) AssignSlotHandleValue(currentHandle_, RtSharedPtr<CEntity2D>(currentFootprint_));
    }
    return PlanarCommandResult::Ok();
}

PlanarCommandResult XyPathMovePlanner::UseCircleFootprint() {
    if (!footprintIsRectangle_) return PlanarCommandResult::Ok();
    if (hasPending_ || moveActive_) return PlanarCommandResult::Busy();
    {
        RtSpinLockGuard guard(footprintLock_);
        // The circle is posed before the conflict check, which would otherwise test it at an old
        // place.
        circle2_->SetLocalPose(currentFootprint_->GetLocalPose());
    }
    if (reservationTable_) {
        RtSharedPtr<IReservationHolder> me = holderSelf_.Lock();
        uint64_t answer = 0;
        if (me) {
            {
                RtSpinLockGuard guard(footprintLock_);
                // ResolveConflict measures against candidate_, so it has to hold the circle while
                // the table checks, even though the rectangle is still the current footprint.
                candidate_ = RtSharedPtr<CEntity2D>(circle2_);
            }
            // A table with conflict checking switched off grants the change outright.
            answer = reservationTable_->checkConflicts ? CheckConflicts(*reservationTable_, *circle2_, me)
                                                       : uint64_t(kReservationGranted);
            if (IsReservationGranted(answer)) {
                RtSpinLockGuard guard(footprintLock_);
                AssignSlotHandleValue(currentHandle_, RtSharedPtr<CEntity2D>(circle2_));
            }
            RtSpinLockGuard guard(footprintLock_);
            candidate_.Reset();
        }
        // On refusal the footprint pointers and the flag are still those of the rectangle, so the
        // planner goes on with its old shape.
        if (!IsReservationGranted(answer))
            return PlanarCommandResult::Fail(kErrFreeReservation, kContextReservation, answer);
    }
    RtSpinLockGuard guard(footprintLock_);
    targetFootprint_ = RtSharedPtr<CGeometry2D>(circle1_);
    currentFootprint_ = RtSharedPtr<CGeometry2D>(circle2_);
    footprintIsRectangle_ = 0;
    return PlanarCommandResult::Ok();
}

// Claims only the current footprint; the target and swept area belong to a move. The table is
// stored after the grant, so a refused join leaves the planner unattached and free to try again.
PlanarCommandResult XyPathMovePlanner::JoinReservationTable(const RtSharedPtr<ReservationTable>& table) {
    if (hasPending_ || moveActive_) return PlanarCommandResult::Busy();
    if (reservationTable_) return PlanarCommandResult::Fail(kErrFreeAttached, kContextFailed);
    if (!table) return PlanarCommandResult::Fail(kErrFreeReservation, kContextReservation, 0);
    {
        RtSpinLockGuard guard(footprintLock_);
        candidate_ = RtSharedPtr<CEntity2D>(currentFootprint_);
    }
    SlotHandle claimed;
    const uint64_t answer = Reserve(*table, RtSharedPtr<CEntity2D>(currentFootprint_), holderSelf_, claimed, 1);
    {
        RtSpinLockGuard guard(footprintLock_);
        candidate_.Reset();
        if (IsReservationGranted(answer)) currentHandle_ = xy_planner::TakeHandle(claimed);
    }
    if (!IsReservationGranted(answer))
        return PlanarCommandResult::Fail(kErrFreeReservation, kContextReservation, answer);
    reservationTable_ = table;
    return PlanarCommandResult::Ok();
}

PlanarCommandResult XyPathMovePlanner::LeaveReservationTable() {
    if (hasPending_ || moveActive_) return PlanarCommandResult::Busy();
    // The handles are given back while the planner still holds its table; only then is the table
    // pointer dropped.
    ReleaseReservations();
    reservationTable_.Reset();
    return PlanarCommandResult::Ok();
}

// Claims a shape and puts it in place of what the handle held. The old claim is kept until the new
// one is granted, so a refusal leaves the handle as it was. Without a table there is nothing to
// claim and the answer is Ok.
PlanarCommandResult XyPathMovePlanner::TryReserveGeometry(const RtSharedPtr<CEntity2D>& shape, SlotHandle& handle) {
    if (!reservationTable_) return PlanarCommandResult::Ok();
    {
        RtSpinLockGuard guard(footprintLock_);
        candidate_ = shape;
    }
    SlotHandle claimed;
    const uint64_t answer = Reserve(*reservationTable_, shape, holderSelf_, claimed, 1);
    SlotHandle previous;
    {
        RtSpinLockGuard guard(footprintLock_);
        candidate_.Reset();
        if (IsReservationGranted(answer)) {
            previous = xy_planner::TakeHandle(handle);
            handle = xy_planner::TakeHandle(claimed);
        }
    }
    // Released after the guard has ended, since giving a slot back calls into the table.
    ReleaseSlotHandle(previous);
    if (!IsReservationGranted(answer))
        return PlanarCommandResult::Fail(kErrFreeReservation, kContextReservation, answer);
    return PlanarCommandResult::Ok();
}

// Shifts the path by the part's origin, so the area lies in the coordinates the table uses. The
// shifted path is also what ends up in sweptPath_. This runs under the footprint lock when called
// from MayShareWith, so neither it nor BuildSweptShape may take that lock.
RtSharedPtr<CEntity2D> XyPathMovePlanner::BuildSweptArea(const RtSharedPtr<IPathGeometry>& path) {
    if (!currentPart_) return BuildSweptShape(path);
    const Vec2 o = currentPart_->FrameOrigin();
    const double offset[3] = {o.x, o.y, 0.0};
    return BuildSweptShape(RtSharedPtr<IPathGeometry>(MakeShared<CTranslatedPath>(RtSharedPtr<IPathGeometry>(path), offset)));
}

double XyPathMovePlanner::SweptHalfWidth(IPathGeometry& path) {
    double a[3], b[3];
    // When an end cannot be evaluated, half the diagonal is used, which covers the rectangle at
    // any angle.
    if (!EvaluateXyc(path, 0.0, a) || !EvaluateXyc(path, 1.0, b)) return halfDiagonal_;
    return SweptBandHalfWidth(width_, height_, !footprintIsRectangle_, a[0], a[1], a[2], b[0], b[1], b[2]);
}

// The footprint sampled about every 2 degrees of rotation, each rectangle
// grown by the most a corner's arc leaves its chord within a step, and
// the hull over every few steps as one piece, so the composite covers
// every intermediate footprint. The circle
// pair sweeps the square around its circle.
RtSharedPtr<CEntity2D> XyPathMovePlanner::BuildSweptShape(const RtSharedPtr<IPathGeometry>& path) {
    double start[3], end[3];
    if (EvaluateXyc(*path, 0.0, start) && EvaluateXyc(*path, 1.0, end)) {
        const double planar = std::hypot(end[0] - start[0], end[1] - start[1]);
        // The path counts as straight when its length equals the distance between its ends. A
        // curved path is longer and goes to the band below.
        if (IsNearlyEqual(path->GetLinearLength(), planar, 1e-12, 1e-12)) {
            const uint32_t n = SweptAreaSteps(start[2], end[2]);
            const double step = std::fabs(end[2] - start[2]) / n;
            const double hd = halfDiagonal_;
            // Between two samples a corner moves on an arc that bulges past its chord by at most
            // this much. With a half diagonal of 109.6 and a step of 2 degrees it is 109.6 * (1 -
            // cos 1°), about 0.017.
            const double sag = hd * (1.0 - std::cos(step / 2.0));
            const bool circle = !footprintIsRectangle_;
            const double hw = (circle ? hd : std::max(width_, 0.0) / 2.0) + sag;
            const double hh = (circle ? hd : std::max(height_, 0.0) / 2.0) + sag;
            RtSharedPtr<CCompositeBody2D> body = CreateSharedCompositeBody2D();
            double poses[kStepsPerPiece + 1][3] = {{start[0], start[1], start[2]}};
            int count = 1;
            bool ok = true;
            for (uint32_t i = 1; double(n) + 1e-12 >= double(i); ++i) {
                // The clamp keeps rounding from asking for a point beyond the path's end.
                if (!EvaluateXyc(*path, std::min(double(i) / n, 1.0), poses[count])) {
                    ok = false;
                    break;
                }
                // A piece closes after four steps or at the last one, and its last pose opens the
                // next piece so that no gap is left. With n = 10 the pieces cover poses 0 to 4, 4
                // to 8 and 8 to 10.
                if (++count == kStepsPerPiece + 1 || i == n) {
                    AddHull(*body, hw, hh, poses, count);
                    for (int k = 0; k < 3; ++k) poses[0][k] = poses[count - 1][k];
                    count = 1;
                }
            }
            if (ok) {
                // The extents are taken once all triangles are in, before the body is handed out
                // for queries.
                body->UpdateExtents();
                sweptPath_ = path;
                return RtSharedPtr<CEntity2D>(body);
            }
        }
    }
    // Reached for a curved path or when a pose could not be evaluated; a partly filled composite
    // is dropped. The band runs along the path with one edge at -w and the other at +w.
    RtSharedPtr<CSweptTrackBody> band = MakeSharedInPlace<CSweptTrackBody>();
    band->chordTolerance = 0.1;
    const double w = SweptHalfWidth(*path);
    RtVector<double> offsets;
    offsets.PushBack(-w);
    offsets.PushBack(w);
    band->BuildFromPath(*path, offsets);
    sweptPath_ = path;
    return RtSharedPtr<CEntity2D>(band);
}

// Brings the shapes up to date with the active path when they are marked stale, then answers
// whether all three are clear of the other occupant. The flag is cleared with that answer, so
// further calls return false until it is set again.
bool XyPathMovePlanner::MayShareWith(const CEntity2D&, IReservationHolder&, const CEntity2D& otherOccupant) {
    if (!footprintsStale_) return false;
    RtSharedPtr<CEntity2D> area;
    {
        RtSpinLockGuard guard(footprintLock_);
        if (!activePath_) return false;
        double a[3], b[3];
        if (!EvaluateXyc(*activePath_, 0.0, a) || !EvaluateXyc(*activePath_, 1.0, b)) return false;
        const uint32_t frame = currentPart_ ? currentPart_->ObjectId() : 0;
        // The target footprint is put at the path's end and the current one at its start.
        PoseFootprint(*targetFootprint_, {b[0], b[1], frame, b[2]});
        PoseFootprint(*currentFootprint_, {a[0], a[1], frame, a[2]});
        if (reservationTable_) {
            sweptArea_ = BuildSweptArea(activePath_);
            AssignSlotHandleValue(sweptHandle_, sweptArea_);
        }
        area = sweptArea_;
        const bool clear = !currentFootprint_->Intersects(otherOccupant) &&
                           !targetFootprint_->Intersects(otherOccupant) && !area->Intersects(otherOccupant);
        footprintsStale_ = 0;
        return clear;
    }
}

// Settles a conflict by real distance: true when the other holder's claimed shapes lie apart from
// the candidate, false when they touch or overlap. Without a published candidate the answer is
// false.
bool XyPathMovePlanner::ResolveConflict(const RtSharedPtr<IReservationHolder>& other) {
    RtSharedPtr<CEntity2D> shape;
    {
        RtSpinLockGuard guard(footprintLock_);
        // The pointer is copied so that the lock is free again before the other holder, which
        // takes its own lock, is asked.
        shape = candidate_;
    }
    if (!shape || !other) return false;
    return !(other->DistanceTo(*shape) <= 0.0);
}

double XyPathMovePlanner::DistanceTo(const CEntity2D& geometry) {
    RtSpinLockGuard guard(footprintLock_);
    // A shape counts only while its handle is alive. A planner with no claims answers the largest
    // double, so it stands in nobody's way.
    double d = Alive(currentHandle_) ? currentFootprint_->Distance(geometry) : kFootprintLargest;
    if (d == 0.0) return 0.0;
    // The target and swept area matter only while a move is pending or running. Zero is the
    // smallest distance, so the remaining queries are skipped once it is reached.
    if (hasPending_ || moveActive_) {
        if (Alive(targetHandle_)) d = std::min(d, targetFootprint_->Distance(geometry));
        if (d != 0.0 && Alive(sweptHandle_) && sweptArea_) d = std::min(d, sweptArea_->Distance(geometry));
        if (d == 0.0) return 0.0;
    }
    return d;
}

HolderMotionRates XyPathMovePlanner::GetMotionRates() {
    HolderMotionRates r;
    r.values[6] = double(lastCycleTime_);
    return r;
}

OccupiedGeometries XyPathMovePlanner::GetOccupiedGeometries() {
    OccupiedGeometries out;
    RtSpinLockGuard guard(footprintLock_);
    if (Alive(currentHandle_)) out.PushBack(RtSharedPtr<CEntity2D>(currentFootprint_));
    if (hasPending_ || moveActive_) {
        if (Alive(targetHandle_)) out.PushBack(RtSharedPtr<CEntity2D>(targetFootprint_));
        if (Alive(sweptHandle_) && sweptArea_) {
            // This type id guards the cast to the composite. Its pieces are listed one by one,
            // with ids counted from 1 until the first one that is absent; a band is listed whole.
            if (sweptArea_->GetTypeId() == 0x2210) {
                const auto& body = static_cast<const CCompositeBody2D&>(*sweptArea_);
                for (uint32_t id = 1;; ++id) {
                    RtSharedPtr<CEntity2D> child = body.GetEntity(id);
                    if (!child) break;
                    out.PushBack(std::move(child));
                }
            } else {
                out.PushBack(sweptArea_);
            }
        }
    }
    return out;
}

void XyPathMovePlanner::MoveToReservationTable(const RtSharedPtr<ReservationTable>& table, double dx, double dy) {
    // Must be read before the release, which empties the handle.
    const bool wasCurrent = Alive(currentHandle_);
    // The path is kept because the move itself goes on; only its claims change tables.
    ReleaseReservations(true);
    if (!reservationTable_) return;
    reservationTable_ = table;
    if (!table) return;
    RtSpinLockGuard guard(footprintLock_);
    // dx and dy lead from the old table's coordinates to the new one's: with dx = 240, a footprint
    // at x = 100 moves to 340.
    auto shift = [&](CGeometry2D& g) {
        Pose2D p = g.GetLocalPose();
        p.x += dx;
        p.y += dy;
        g.SetLocalPose(p);
    };
    if (wasCurrent) {
        shift(*currentFootprint_);
        PlaceReservation(*table, RtSharedPtr<CEntity2D>(currentFootprint_), holderSelf_, currentHandle_, 1);
    }
    if (hasPending_ || moveActive_) {
        shift(*targetFootprint_);
        PlaceReservation(*table, RtSharedPtr<CEntity2D>(targetFootprint_), holderSelf_, targetHandle_, 1);
        if (sweptPath_) {
            const double offset[3] = {dx, dy, 0.0};
            // sweptPath_ already includes the part's origin, so BuildSweptArea would add it twice.
            // The rebuild stores the shifted path in turn, so a later change of table adds its
            // offset to this one.
            sweptArea_ = BuildSweptShape(
                RtSharedPtr<IPathGeometry>(MakeShared<CTranslatedPath>(RtSharedPtr<IPathGeometry>(sweptPath_), offset)));
            PlaceReservation(*table, sweptArea_, holderSelf_, sweptHandle_, 1);
        }
    }
}

ReservationId XyPathMovePlanner::GetReservationId() {
    // An unset id of -1 is reported as 0; a plain cast would make it 4294967295.
    return {kReservationKindMover, 0, moverId_ == -1 ? 0u : uint32_t(moverId_)};
}

// Empties the three handles in one locked step, so other holders see either all claims or none,
// and gives the slots back once the lock is free.
void XyPathMovePlanner::ReleaseReservations(bool keepPath) {
    SlotHandle s, c, t;
    {
        RtSpinLockGuard guard(footprintLock_);
        s = xy_planner::TakeHandle(sweptHandle_);
        c = xy_planner::TakeHandle(currentHandle_);
        t = xy_planner::TakeHandle(targetHandle_);
        if (!keepPath) activePath_.Reset();
    }
    ReleaseSlotHandle(s);
    ReleaseSlotHandle(c);
    ReleaseSlotHandle(t);
}
