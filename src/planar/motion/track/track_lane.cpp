/*
 * Keeps one member in a collision queue in step with a mover's path: it converts path states to
 * lane coordinates, registers the member, lets the guard limit setpoints and converts the result
 * back. The pathOffset links the two coordinates, a path position being the lane position plus
 * pathOffset. An attach must come first because it sets the queue and the offset; Join then renews
 * and inserts the member, and GuardSetpoint and Predict act only while it is registered. Changes
 * to the queue's domain are made under the queue's lock, while member values such as gap and
 * limits are published without taking that lock here.
 */
#include "planar/motion/track/track_lane.h"

#include <atomic>
#include <cmath>
#include <utility>

#include "collision/guard/guard_step.h"
#include "planar/motion/track/track_route.h"
#include "profiles/point_to_point/velocity_transition.h"
#include "profiles/profile.h"

namespace {

constexpr uint64_t kLaneMemberCycle = 1000000;
constexpr int32_t kLaneMemberKind = 2;

CaDynamicLimits LimitsOf(const LimitBox& b, int32_t spaceId) {
    return {b.vmin, b.vmax, b.amin, b.amax, b.jmin, b.jmax, spaceId};
}

CaGapCalculator CalculatorOfRule(int32_t rule) {
    switch (rule) {
    case 1: return CaGapCalculator(gap_calculators::Standard_2D_Centers());
    case 2: return CaGapCalculator(gap_calculators::Standard_2D_Geometries());
    case 3: return CaGapCalculator(gap_calculators::Fast_2D_Geometries());
    case 4: return CaGapCalculator(gap_calculators::Fast1D());
    default: return CaGapCalculator(gap_calculators::Standard1D());
    }
}

constexpr Pose2D kNoPose{kNoValueMarker, kNoValueMarker, kNoValueMarker, kNoValueMarker};

Pose2D PoseOnRoute(const RtWeakPtr<TrackRoute>& weak, const RoutePosition& p) {
    const RtSharedPtr<TrackRoute> route = weak.Lock();
    // The pose sources hold the route weakly, so a route that has ended gives an invalid pose
    // instead of being kept alive by its lanes.
    if (!route) return kNoPose;
    RoutePosition out{};
    const RouteEntry* where = nullptr;
    if (!LocateRoutePosition(*route, p, out, &where, true) || !where) return kNoPose;
    // Past the last track's end the continuation is asked for the pose at the overshoot: position
    // 2.3 on a track of length 2 asks for 0.3. Without a continuation the pose stays at the
    // track's end.
    const double length = where->track->Length();
    if (out.position > length && where == &route->Back() && route->continuationPose)
        return route->continuationPose->PoseAt({out.position - length, -1});
    return where->track->PoseAt(std::fmin(std::fmax(out.position, 0.0), length));
}

// A junction's queue starts without id; states in it need one (-1 is no
// space), so the first lane that attaches names it from a range track ids
// do not use.
std::atomic<uint32_t> nextJunctionQueueId{0x7F000000u};

void NameJunctionQueue(const LaneQueue& queue) {
    if (!queue) return;
    RtSpinLockGuard hold(queue->lock);
    // Test and naming happen under one lock, so two lanes attaching together agree on one id. A
    // queue that already has an id keeps it.
    if (queue->domain.domainId == 0xFFFFFFFFu) queue->domain.domainId = nextJunctionQueueId.fetch_add(1);
}

}  // namespace

int32_t QueueTrackId(const LaneQueue& queue) {
    if (!queue) return -1;
    RtSpinLockGuard hold(queue->lock);
    return static_cast<int32_t>(queue->domain.domainId);
}

// The result is the rule number that CalculatorOfRule turns into a calculator; modes not listed
// get rule 0, the one-dimensional standard.
int32_t DistanceRuleForGapMode(uint16_t gapMode) {
    switch (gapMode) {
    case 2: return 4;
    case 3: return 2;
    case 4: return 3;
    case 5: return 1;
    default: return 0;
    }
}

bool IsValidLaneBox(const LimitBox& b) {
    const bool finite = std::isfinite(b.vmin) && std::isfinite(b.vmax) && std::isfinite(b.amin) &&
                        std::isfinite(b.amax) && std::isfinite(b.jmin) && std::isfinite(b.jmax);
    // Zero need not lie between vmin and vmax, but acceleration and jerk must be possible in both
    // directions. A lane that has left holds kNaNLimitBox, which fails here.
    return finite && b.vmin < b.vmax && b.amin < 0.0 && 0.0 < b.amax && b.jmin < 0.0 && 0.0 < b.jmax;
}

Pose2D LanePoseSource::PoseAt(const TaggedValue& position) const {
    return PoseOnRoute(route, {position.value, position.spaceId});
}

Pose2D OffsetLanePoseSource::PoseAt(const TaggedValue& position) const {
    // The caller's space id is dropped on purpose: it names the queue, while the route is searched
    // by the source track's id.
    return PoseOnRoute(route, {position.value + offset, trackId});
}

// Both members and both pose sources are created up front, so that Join can renew a member in
// place instead of creating one.
TrackLane::TrackLane()
    : member(CreateCollisionMember(kNoValueMarker, CaDynamicLimits{}, kLaneMemberKind, kLaneMemberCycle)),
      spareMember(CreateCollisionMember(kNoValueMarker, CaDynamicLimits{}, kLaneMemberKind, kLaneMemberCycle)),
      offsetPoseSource(MakeSharedInPlace<OffsetLanePoseSource>()),
      poseSource(MakeSharedInPlace<LanePoseSource>()) {}

TrackLane::~TrackLane() { Reset(); }

TrackLane::TrackLane(TrackLane&& other) noexcept { MoveFields(other); }

TrackLane& TrackLane::operator=(TrackLane&& other) noexcept {
    if (this != &other) {
        // Must come before the swap: it takes this lane's member out of its old queue, so the
        // objects handed to the other lane are not registered anywhere through this one.
        Reset();
        MoveFields(other);
    }
    return *this;
}

void TrackLane::MoveFields(TrackLane& o) {
    registered = o.registered;
    registeredCopy = o.registeredCopy;
    entryPosition = o.entryPosition;
    exitPosition = o.exitPosition;
    pathOffset = o.pathOffset;
    gap = o.gap;
    limitBox = o.limitBox;
    secondary = o.secondary;
    pathTrackId = o.pathTrackId;
    queue = static_cast<LaneQueue&&>(o.queue);
    // The objects are swapped, not dropped: a lane moved out of stays
    // usable (it is attached again later) without allocating.
    std::swap(member, o.member);
    std::swap(spareMember, o.spareMember);
    memberLink = o.memberLink;
    std::swap(offsetPoseSource, o.offsetPoseSource);
    std::swap(poseSource, o.poseSource);
    reference = static_cast<RtWeakPtr<ICaTrackPath>&&>(o.reference);
    owner = o.owner;
    stopWindow = o.stopWindow;
    distanceRule = o.distanceRule;
    // With its offset invalid the source lane counts as detached, so its destructor does not
    // remove the member that now belongs here.
    o.registered = o.registeredCopy = 0;
    o.pathOffset = kNoValueMarker;
    o.owner = nullptr;
}


void TrackLane::Attach(const LaneQueue& q, int32_t pathTrack, double entry, double exit, double offset, double g,
                       TrackLane* ownerLane) {
    // The queue needs its id before it is read below, or the entry and exit positions would be
    // tagged with -1. ownerLane is kept as a plain pointer that Join reads, so it must still be
    // valid then.
    NameJunctionQueue(q);
    queue = q;
    pathTrackId = pathTrack;
    pathOffset = offset;
    gap = g;
    owner = ownerLane;
    const int32_t id = QueueTrackId(queue);
    entryPosition = {entry, id};
    exitPosition = {exit, id};
}

void TrackLane::AttachWithSource(const LaneQueue& junction, const RtSharedPtr<TrackRoute>& route,
                                 int32_t sourceTrackId, double sourceOffset, double entry, double exit,
                                 double offset, int32_t pathTrack, double g) {
    Attach(junction, pathTrack, entry, exit, offset, g, nullptr);
    // Marks the lane so that LinkReference picks the offset pose source, which is filled in here.
    secondary = true;
    if (offsetPoseSource) {
        offsetPoseSource->route = route;
        offsetPoseSource->trackId = sourceTrackId;
        offsetPoseSource->offset = sourceOffset;
    }
}

void TrackLane::AttachToOccupiedTrack(const LaneQueue& q, int32_t pathTrack, double g,
                                      const RtWeakPtr<ICaTrackPath>& ref) {
    // With an offset of zero, lane and path positions are the same.
    Attach(q, pathTrack, -0.0, 0.0, 0.0, g, nullptr);
    secondary = true;
    reference = ref;
}

TimedMotionState TrackLane::ToLane(const TrackPathState& s) const {
    // With pathOffset 2.5 a path position of 3.0 becomes 0.5 in the lane. GetTrackId takes the
    // queue's lock, so this is not to be called while holding it.
    return {{s.velocity, s.acceleration, s.position - pathOffset, GetTrackId(), s.time}, 0.0};
}

void TrackLane::Join(const TrackPathState& state, int32_t memberId, CaDomainBlock* ahead, int32_t rule,
                     const LimitBox& box, int32_t mode, const RtWeakPtr<CGeometry2D>& footprint) {
    if (!IsAttached()) return;
    const int32_t id = GetTrackId();
    memberLink.SetTrackId(id);
    // A fresh member: the lane starts its avoidance history anew, in the
    // blocks of its last one or of the spare when nothing else holds them
    // (a neighbour may still view the one that just left).
    const CaDynamicLimits limits = LimitsOf(box, id);
    if (!RenewCollisionMember(member, gap, limits, kLaneMemberKind, kLaneMemberCycle)) {
        // The member still in view moves to the spare place, where a later Join can try it again.
        // A new one is created only when neither can be renewed.
        std::swap(member, spareMember);
        if (!RenewCollisionMember(member, gap, limits, kLaneMemberKind, kLaneMemberCycle))
            member = CreateCollisionMember(gap, limits, kLaneMemberKind, kLaneMemberCycle);
    }
    // Gap, rule and geometry are published after the renewal, since before it they would go to the
    // member being replaced.
    PublishMemberValue(*member, {gap, id});
    SetDistanceRule(rule);
    LinkReference(footprint);
    limitBox = box;
    const TimedMotionState s = ToLane(state);
    const uint32_t entryId = memberId < 0 ? 0u : static_cast<uint32_t>(memberId);
    // A lane with an owner is ordered by where the owner's lane starts on the path, not by its own
    // offset.
    const double ordering = owner ? owner->pathOffset : pathOffset;
    CaDomainBlock* own = queue.Get();
    // Locking the same queue twice is avoided this way; the member then gets the plain insertion.
    if (ahead == own) ahead = nullptr;
    auto insert = [&]() {
        CCaDomain& d = own->domain;
        // A lane that starts further along the path, say at offset 2, goes in after the queue
        // ahead. One at offset 0 that moves backwards from lane position 0.3 goes in before it.
        // All other cases are plain.
        if (mode == kLaneJoinOrdered && ahead && ordering > 1e-12)
            return d.InsertAfterTransfer(member, s, entryId, pathOffset, ahead->domain, {});
        if (mode == kLaneJoinOrdered && ahead && state.velocity < 0.0 && s.state.position > 0.0)
            return d.InsertBeforeTransfer(member, s, entryId, pathOffset, ahead->domain, {});
        return d.InsertMember(member, {}, s, entryId, pathOffset, 2, {});
    };
    bool ok;
    if (ahead) {
        // The transfer reads both domains, so both locks are held during the insertion, the one of
        // the queue ahead taken first.
        RtSpinLockGuard first(ahead->lock);
        RtSpinLockGuard second(own->lock);
        ok = insert();
    } else {
        RtSpinLockGuard hold(own->lock);
        ok = insert();
    }
    // A refused insertion leaves the lane attached but unregistered; guarding and prediction then
    // do nothing.
    registered = registeredCopy = ok ? 1 : 0;
}

void TrackLane::Leave() {
    if (!IsAttached()) return;
    if (member) {
        RtSpinLockGuard hold(queue->lock);
        queue->domain.RemoveMemberEntry(*member);
    }
    registered = registeredCopy = 0;
    // An invalid box also keeps PublishGap from planning a stop with the limits of the last join.
    // Queue and offset stay, so the lane can join again.
    limitBox = kNaNLimitBox;
}

void TrackLane::Reset() {
    // Leave needs the queue and a finite offset, so it has to run before both are cleared. The
    // member objects are kept for the next Join.
    if (registered) Leave();
    registered = registeredCopy = 0;
    entryPosition = {kNoValueMarker, -1};
    exitPosition = {kNoValueMarker, -1};
    pathOffset = kNoValueMarker;
    gap = kNoValueMarker;
    stopWindow.engaged = false;
    owner = nullptr;
    secondary = false;
    pathTrackId = -1;
    queue.Reset();
    reference.Reset();
}

bool TrackLane::GuardSetpoint(TrackPathState& state) {
    if (!IsAttached() || !registered) return false;
    const TimedMotionState s = ToLane(state);
    // Published first, so that the gap in force belongs to the setpoint about to be guarded.
    PublishGap(state);
    if (GuardMemberSetpoint(*member, s, state.time, 1) == 0) return false;
    const TimedMotionState& g = member->guard.setpoint;
    state.velocity = g.state.velocity;
    state.acceleration = g.state.acceleration;
    // Back to path coordinates, with the path's track id in place of the queue's. When the guard
    // does not limit, the state is left as it came.
    state.position = g.state.position + pathOffset;
    state.trackId = pathTrackId;
    // The guard's offset is scaled to the integer time stamp and rounded: 0.0005 at time 1000000
    // gives 1500000.
    state.time = g.state.time + static_cast<int64_t>(std::llround(g.offset * 1e9));
    return true;
}

void TrackLane::Predict(const TrackPathState& state) {
    if (!IsAttached() || !registered) return;
    CommitMemberSetpoint(*member, ToLane(state));
}

void TrackLane::LinkReference(const RtWeakPtr<CGeometry2D>& footprint) {
    if (!member) return;
    RtSharedPtr<ICaTrackPath> path = reference.Lock();
    if (!path) {
        // A living reference path has priority. Otherwise secondary and owned lanes use the source
        // with its own track id and offset, and a primary lane the plain one.
        if (secondary || owner) path = offsetPoseSource;
        else path = poseSource;
    }
    // The member gets only a weak pointer; the lane, or whoever holds the reference path, has to
    // keep the source alive.
    PublishMemberGeometry(*member, RtWeakPtr<ICaTrackPath>(path), footprint);
}

int32_t TrackLane::GetTrackId() const { return IsAttached() ? QueueTrackId(queue) : -1; }

void TrackLane::SetExitPosition(const LanePosition& p) {
    if (!IsAttached()) return;
    const int32_t id = GetTrackId();
    // A position already in lane coordinates is taken as it is. One on the path's track is
    // shifted: path position 5 with offset 2 gives 3. Any other track clears the exit.
    if (p.trackId == id) exitPosition = p;
    else if (p.trackId == pathTrackId) exitPosition = {p.position - pathOffset, id};
    else exitPosition = {kNoValueMarker, -1};
}

void TrackLane::PublishGap(const TrackPathState& state) {
    if (!stopWindow.engaged || !(gap < stopWindow.stopGap) || !IsValidLaneBox(limitBox) || !member) return;
    const TimedMotionState s = ToLane(state);
    FixedProfile<kVelocityTransitionPhases> stop;
    double value = gap;
    if (PlanVelocityTransitionIntoProfile({s.state.velocity, s.state.acceleration, 0.0}, {0.0, 0.0, 0.0}, limitBox,
                                          stop)) {
        const ValueRange r = stop.GetPositionRange();
        // The planned stop is moved to the lane position. From 1.0 with a braking distance of 0.4
        // it covers 1.0 to 1.4, so a window starting at 1.3 selects stopGap and one from 2 to 3
        // keeps the normal gap. The window is therefore compared in lane coordinates.
        const double lo = s.state.position + r.lowest - stop.GetStartPosition();
        const double hi = s.state.position + r.highest - stop.GetStartPosition();
        auto inside = [&](double x) { return lo <= x && x <= hi; };
        if (inside(stopWindow.windowStart) || inside(stopWindow.windowEnd)) value = stopWindow.stopGap;
    }
    // The member's gap changes, but the field gap does not, so the next call starts again from the
    // normal value.
    PublishMemberValue(*member, {value, s.state.spaceId});
}

void TrackLane::SetPathOffset(double offset) {
    pathOffset = offset;
    // An unregistered lane only stores the offset, and Join hands it to the queue later. Entry and
    // exit positions are not shifted along.
    if (registered && queue && member) {
        RtSpinLockGuard hold(queue->lock);
        queue->domain.SetTrackPosition(*member, offset);
    }
}

void TrackLane::NeighbourIds(int32_t& before, int32_t& after) const {
    before = after = -1;
    if (!IsAttached() || !member) return;
    int64_t p = -1, n = -1;
    {
        RtSpinLockGuard hold(queue->lock);
        // The member may not be in the queue, so it is looked up first; both ids then stay -1.
        if (queue->domain.FindNode(*member)) queue->domain.GetNeighbourIds(*member, p, n);
    }
    before = static_cast<int32_t>(p);
    after = static_cast<int32_t>(n);
}

void TrackLane::PublishLimits(const LimitBox& box) {
    // Stored as well as published, because PublishGap plans its stop with this box.
    limitBox = box;
    if (member) PublishMemberLimits(*member, LimitsOf(box, GetTrackId()));
}

void TrackLane::SetDistanceRule(int32_t rule) {
    distanceRule = rule;
    if (member) PublishMemberGapMode(*member, CalculatorOfRule(rule));
}

void TrackLane::SetPublishedGap(double g) {
    gap = g;
    // While detached the value is only stored, and the next attach replaces it with its own gap.
    if (IsAttached() && member) PublishMemberValue(*member, {g, GetTrackId()});
}
