/*
 * Takes a track from disabled, when its geometry and links may change, to enabled, when movers use
 * it, and back. Edits pass CheckEditable and go to the path; Enable then builds the path, creates
 * the planning object and the domain from its length and gives the network a cost, and Disable
 * undoes this once no mover is left. The operation mode is derived from the enabled flag and the
 * mover and user counts under lock_, which OperationMode and CheckMode take themselves. Parameters
 * are read and written by numeric id as raw bytes.
 */
#include "planar/track/track_object.h"

#include <cstring>

#include "math/frames/frame_algebra.h"
#include "planar/track/track_corridor_holder.h"
#include "runtime/objects/mc_object_base.h"

namespace {

inline constexpr int32_t kErrTrackLinked = int32_t(0x98118187u);

constexpr uint32_t kParamLength = 0x05030060;
constexpr uint32_t kParamMoverSizeX = 0x050300B2;
constexpr uint32_t kParamMoverSizeY = 0x050300B3;
constexpr uint32_t kParamFlag = 0x050300B4;
constexpr uint32_t kParamStartZone = 0x050300BC;
constexpr uint32_t kParamEndZone = 0x050300BD;
constexpr uint32_t kParamMode = 0x050300C4;
constexpr uint32_t kParamRegistered = 0x050300C5;
constexpr uint32_t kParamMoving = 0x050300C6;
constexpr uint32_t kParamModeWord = 0x050300D1;
constexpr uint32_t kParamPredecessors = 0x050300D5;
constexpr uint32_t kParamSuccessors = 0x050300D6;
constexpr uint32_t kObjectParamPartId = 0x050300E0;
constexpr uint32_t kParamClosed = 0x050300E1;
constexpr uint32_t kParamRange = 0x050301D5;
constexpr uint32_t kParamLengthOverride = 0x050301E4;
constexpr uint32_t kParamSpeedLimits = 0x05030192;
constexpr uint32_t kParamMoverIds = 0x05030149;

// size is the buffer's capacity on entry and the needed size on return, also on failure. Reading a
// double into 4 bytes fails and leaves 8 in size, so the caller can ask again with a larger
// buffer.
template <class T>
int32_t ReadValue(const T& value, void* data, uint32_t& size) {
    const uint32_t capacity = size;
    size = sizeof(T);
    if (capacity < sizeof(T) || !data) return kErrTrackParamSize;
    std::memcpy(data, &value, sizeof(T));
    return 0;
}

int32_t ReadIds(const RtVector<int32_t>& ids, void* data, uint32_t& size) {
    const uint64_t bytes = ids.Count() * sizeof(int32_t);
    const uint32_t capacity = size;
    size = uint32_t(bytes);
    // An empty list succeeds even with a null buffer and returns size 0; three ids need 12 bytes.
    if (capacity < bytes || (bytes && !data)) return kErrTrackParamSize;
    if (bytes) std::memcpy(data, ids.Data(), bytes);
    return 0;
}

// The size must match exactly, and out is left unchanged when it does not. Copying bytes lets data
// have any alignment.
template <class T>
bool TakeValue(const void* data, uint32_t size, T& out) {
    if (size != sizeof(T) || !data) return false;
    std::memcpy(&out, data, sizeof(T));
    return true;
}

// Newton steps on half the squared distance from the polyline's answer: the
// tangential projection alone overshoots on the convex side of an arc.
double RefineNearest(CPathSequence& g, double x, double y, double s) {
    const double L = g.GetLinearLength();
    auto at = [&](double u, Vec3& pos, Vec3& vel, Vec3& acc) {
        CMotionState state;
        HRESULT r = S_OK_;
        EvaluateAtLinearLength(g, r, u, state, 2);
        if (Failed(r)) return false;
        pos = state.frame.pose.t;
        OriginVelAccOfFrameState(state.frame, vel, acc);
        return true;
    };
    Vec3 pos, vel, acc;
    if (!at(s, pos, vel, acc)) return s;
    double d = std::hypot(x - pos.x, y - pos.y);
    for (int i = 0; i < 20 && d > 0; ++i) {
        const double rx = x - pos.x, ry = y - pos.y;
        // With r the vector from path to point, half the squared distance has the first derivative
        // -(vel·r) and the second vel·vel - acc·r, so the Newton step is slope / curve. On a
        // straight line along x at unit speed, from s = 0 at the origin and with the point at (3,
        // 4), slope is 3 and curve 1, and next becomes 3; a path of length 2 clamps it to 2.
        const double slope = vel.x * rx + vel.y * ry;
        const double curve = vel.x * vel.x + vel.y * vel.y - (acc.x * rx + acc.y * ry);
        // Without positive curvature the step could lead away from a minimum, so the last accepted
        // s is kept.
        if (!(curve > 1e-12)) break;
        double next = s + slope / curve;
        next = next < 0 ? 0 : (next > L ? L : next);
        Vec3 p2, v2, a2;
        if (!at(next, p2, v2, a2)) break;
        const double d2 = std::hypot(x - p2.x, y - p2.y);
        // A step counts only if it brings the path point strictly nearer, so the result is never
        // farther away than the polyline's answer. The negated form also stops on a NaN.
        if (!(d2 < d)) break;
        const bool settled = std::fabs(next - s) <= 1e-12;
        s = next, d = d2, pos = p2, vel = v2, acc = a2;
        if (settled) break;
    }
    return s;
}

}  // namespace

// The lists at their bounds from the start: movers register and join in the
// cycle, as they pass from track to track.
TrackObject::TrackObject() : path_(MakeSharedInPlace<TrackPath>()) {
    registered_.Reserve(kRegisteredMoverCapacity);
    moving_.Reserve(kMovingMoverCapacity);
}

TrackObject::~TrackObject() = default;

// Must be called once the track is held by a shared pointer, since the constructor cannot hand one
// out. self_ is a weak reference, read through Lock(), so the track does not keep itself alive.
void TrackObject::SetSelf(const RtSharedPtr<TrackObject>& self) {
    self_ = self;
    // The network finds the track behind its link node through the owner.
    owner = RtWeakPtr<ITrackCore>(RtSharedPtr<ITrackCore>(self));
    movementHandle = MakeTrackCorridorHolder(self);
}

uint16_t TrackObject::OperationMode() const {
    RtSpinLockGuard guard(lock_);
    return mode_;
}

// The caller holds lock_. The order of the tests is the precedence: an enabled track with two
// moving movers and one user is moving, not configuring, and a disabled one is uninitialized
// whatever the counts say.
void TrackObject::RefreshModeLocked() {
    if (!enabled_) mode_ = kTrackUninitialized;
    else if (movingMoverCount_ > 0) mode_ = kTrackMoving;
    else if (users_ > 0) mode_ = kTrackConfiguring;
    else mode_ = kTrackStanding;
}

void TrackObject::SetEnabled(bool enabled) {
    RtSpinLockGuard guard(lock_);
    enabled_ = enabled;
    RefreshModeLocked();
}

// A track without an id (-1) is refused in any mode. allowStanding widens the permitted modes from
// uninitialized alone to uninitialized and standing; moving and configuring are refused either
// way.
int32_t TrackObject::CheckMode(bool allowStanding) const {
    RtSpinLockGuard guard(lock_);
    if (trackId_ == -1) return kErrTrackWithoutId;
    if (mode_ == kTrackUninitialized || (allowStanding && mode_ == kTrackStanding)) return 0;
    return kErrTrackNotEditable;
}

int32_t TrackObject::CheckEditable() const { return CheckMode(false); }

void TrackObject::TellNetwork(double cost) {
    if (network) network->SetTrackCost(RtSharedPtr<ITrackCore>(self_.Lock()), cost);
}

int32_t TrackObject::Enable(double tolerance) {
    if (const int32_t r = CheckEditable()) return r;
    // The paths of the tracks that share this track's ends; without links
    // the track's own path is the only one.
    TrackPathList starts, ends;
    if (network) {
        TrackList list;
        network->GetTracksStartingAt(startToken.Get(), list);
        for (const auto& t : list)
            if (auto* o = dynamic_cast<TrackObject*>(t.Get())) starts.PushBack(o->path_);
        list.Clear();
        network->GetTracksEndingAt(endToken.Get(), list);
        for (const auto& t : list)
            if (auto* o = dynamic_cast<TrackObject*>(t.Get())) ends.PushBack(o->path_);
    }
    if (starts.Count() == 0) starts.PushBack(path_);
    if (ends.Count() == 0) ends.PushBack(path_);
    if (const int32_t r = path_->BuildTrackPath(static_cast<TrackPathList&&>(starts),
                                                static_cast<TrackPathList&&>(ends), tolerance))
        return r;
    // These objects take their length from the geometry, so they are made after the path has been
    // built; a failed build returns before them and leaves the track disabled.
    planning_ = MakeSharedInPlace<TrackPlanningObject>(trackId_, path_->geometry->GetLinearLength(),
                                                       path_->geometry->closedLoop != 0);
    caDomain_ = MakeTrackCaDomain(path_->geometry->closedLoop != 0, path_->geometry->GetLinearLength(),
                                  uint32_t(trackId_));
    // The mode must change first: GetEffectiveLength returns infinity while the track is
    // uninitialized, and the network would be told that cost.
    SetEnabled(true);
    TellNetwork(GetEffectiveLength());
    // Zones written while the track was disabled were stored uncut, as the geometry could still
    // change, so they are cut to the final length here.
    CutSpeedLimitZones(speedLimits_, path_->geometry->GetLinearLength(), nullptr);
    RebuildEffectiveSpeedLimits();
    return 0;
}

int32_t TrackObject::Disable() {
    if (const int32_t r = CheckMode(true)) return r;
    if ((planning_ && planning_->HasMovers()) || RegisteredMoverCount() != 0 || MovingMoverCount() != 0)
        return kErrTrackNotEditable;
    // Entries left in the domain also refuse the disable; they are counted under the domain's own
    // lock.
    if (caDomain_) {
        RtSpinLockGuard guard(caDomain_->lock);
        if (caDomain_->domain.Count() != 0) return kErrTrackNotEditable;
    }
    // An infinite cost replaces the length in the network while the track is disabled. The
    // refusals all come before this line, so a refused call changes nothing.
    TellNetwork(std::numeric_limits<double>::infinity());
    overrideSet_ = false;
    lengthOverride_ = 0;
    planning_.Reset();
    caDomain_.Reset();
    ReleaseSlotHandle(slot_);
    SetEnabled(false);
    return 0;
}

int32_t TrackObject::AppendPoint(const TrackPosition& pose) {
    if (const int32_t r = CheckEditable()) return r;
    return path_->AppendPointInPartFrame(pose);
}

int32_t TrackObject::AppendLine(const TrackPosition& start, const TrackPosition& end) {
    if (const int32_t r = CheckEditable()) return r;
    return path_->AppendLineInPartFrame(start, end);
}

int32_t TrackObject::AppendCircle(const TrackPosition& start, const TrackPosition& end, const TrackPosition& centre,
                                  bool clockwise) {
    if (const int32_t r = CheckEditable()) return r;
    return path_->AppendArcInPartFrame(start, end, centre, clockwise);
}

int32_t TrackObject::CloseLoop() {
    if (const int32_t r = CheckEditable()) return r;
    if (network) return kErrTrackLinked;
    CPathSequence& g = *path_->geometry;
    if (g.SegmentCount() == 0) return kErrTrackNoElements;
    // Must come before the completed test: a closed loop is also completed, and closing it again
    // succeeds without a change.
    if (g.closedLoop) return 0;
    if (g.completed) return kErrTrackGeometryEnded;
    CMotionState start;
    HRESULT r = S_OK_;
    EvaluateAtLinearLength(g, r, 0.0, start, 2);
    if (Failed(r)) return r;
    // Appending the start state again as the last one makes the path run back to its beginning.
    g.AppendState(r, start, 0);
    if (Failed(r)) return r;
    g.closedLoop = 1;
    g.completed = 1;
    return 0;
}

// Returns the length along the path, or -1 when there is no answer: a failed conversion, a
// disabled track, a missing or invalid projection, or a result that is huge or not finite. Without
// a part the coordinates are used as given, whatever refSys says.
double TrackObject::GetNearestPosition(double x, double y, uint32_t refSys) const {
    PlanarPosition p{x, y, refSys};
    if (path_->part && refSys != path_->part->ObjectId()) {
        PlanarPosition converted;
        if (path_->part->ConvertPositionToPartFrame(p, converted) != 0) return -1;
        p = converted;
    }
    if (OperationMode() == kTrackUninitialized || !path_->projection || !path_->projection->IsValid()) return -1;
    const CPoint2D point(p.x, p.y);
    const double s = path_->projection->ClosestPathParameter(point);
    if (!std::isfinite(s) || std::fabs(s) >= 1e299) return -1;
    return RefineNearest(*path_->geometry, p.x, p.y, s);
}

// A disabled track counts as infinitely long even if its geometry has a length; once enabled, an
// override takes precedence over the geometry.
double TrackObject::GetEffectiveLength() const {
    if (OperationMode() == kTrackUninitialized) return std::numeric_limits<double>::infinity();
    if (overrideSet_) return lengthOverride_;
    return path_->geometry->GetLinearLength();
}

int32_t TrackObject::ReadParameter(uint32_t id, void* data, uint32_t& size) const {
    const bool closed = path_->geometry->closedLoop != 0;
    switch (id) {
        case kParamLength: return ReadValue(path_->geometry->GetLinearLength(), data, size);
        case kParamMoverSizeX: return ReadValue(path_->moverWidth, data, size);
        case kParamMoverSizeY: return ReadValue(path_->moverHeight, data, size);
        case kParamFlag: return ReadValue(flag, data, size);
        // A closed loop reports zones of length 0, although the stored lengths are kept.
        case kParamStartZone: return ReadValue(closed ? 0.0 : path_->startZoneLength, data, size);
        case kParamEndZone: return ReadValue(closed ? 0.0 : path_->endZoneLength, data, size);
        case kParamMode: return ReadValue(OperationMode(), data, size);
        case kParamRegistered: return ReadValue(RegisteredMoverCount(), data, size);
        case kParamMoving: return ReadValue(MovingMoverCount(), data, size);
        case kParamMoverIds: return ReadMoverIds(data, size);
        case kParamModeWord: return ReadValue(modeWord_, data, size);
        case kParamPredecessors: return ReadIds(predecessorIds, data, size);
        case kParamSuccessors: return ReadIds(successorIds, data, size);
        case kObjectParamPartId: return ReadValue(path_->part ? path_->part->ObjectId() : 0u, data, size);
        case kParamClosed: return ReadValue(uint8_t(closed ? 1 : 0), data, size);
        case kParamRange: {
            // An unset range is a success with size 0, the counterpart of the empty write that
            // clears it.
            if (!range_.set) {
                size = 0;
                return 0;
            }
            const double record[3] = {range_.value, range_.from, range_.to};
            return ReadValue(record, data, size);
        }
        case kParamLengthOverride: return ReadValue(GetEffectiveLength(), data, size);
        case kParamSpeedLimits: {
            const uint64_t bytes = speedLimits_.Count() * sizeof(SpeedLimitZone);
            const uint32_t capacity = size;
            size = uint32_t(bytes);
            if (capacity < bytes || (bytes && !data)) return kErrTrackParamSize;
            if (bytes) std::memcpy(data, speedLimits_.Data(), bytes);
            return 0;
        }
        default: return kErrTrackParamUnknown;
    }
}

namespace {

// Only a write that needs the track disabled says so; a read-only id is
// refused without a line.
bool NeedsUninitialized(uint32_t id) {
    switch (id) {
        case kParamMoverSizeX:
        case kParamMoverSizeY:
        case kParamStartZone:
        case kParamEndZone:
        case kParamModeWord:
        case kParamRange: return true;
        default: return false;
    }
}

}  // namespace

int32_t TrackObject::WriteParameter(uint32_t id, const void* data, uint32_t size) {
    const int32_t r = WriteParameterChecked(id, data, size);
    if (r == kErrTrackParamState && logger && NeedsUninitialized(id))
        logger->Log(3, "Writing parameter only possible in state disabled.");
    return r;
}

int32_t TrackObject::WriteParameterChecked(uint32_t id, const void* data, uint32_t size) {
    const bool uninitialized = OperationMode() == kTrackUninitialized;
    // Checks size, then mode, then value, so a write of the wrong size to an enabled track reports
    // the size error. orZero admits 0 for the zone lengths, and the negated comparison refuses a
    // NaN.
    auto positive = [&](double& target, bool orZero) -> int32_t {
        double v;
        if (!TakeValue(data, size, v)) return kErrTrackParamSize;
        if (!uninitialized) return kErrTrackParamState;
        if (!(orZero ? v >= 0 : v > 0) || !std::isfinite(v)) return kErrTrackParamRange;
        target = v;
        return 0;
    };
    switch (id) {
        case kParamSpeedLimits: return SetSpeedLimits(data, size);
        case kParamMoverSizeX: return positive(path_->moverWidth, false);
        case kParamMoverSizeY: return positive(path_->moverHeight, false);
        case kParamStartZone: return positive(path_->startZoneLength, true);
        case kParamEndZone: return positive(path_->endZoneLength, true);
        case kParamFlag: return TakeValue(data, size, flag) ? 0 : kErrTrackParamSize;
        case kParamModeWord: {
            uint16_t v;
            if (!TakeValue(data, size, v)) return kErrTrackParamSize;
            if (!uninitialized) return kErrTrackParamState;
            if (v > 1) return kErrTrackParamRange;
            // Both words are written together, and the path's margins and tolerances are set to
            // these values on each accepted write, for 0 as for 1.
            modeWord_ = modeWordCopy_ = v;
            path_->startMargin = 1.5;
            path_->startTolerance = 1.0;
            path_->endMargin = 1.5;
            path_->endTolerance = 1.0;
            return 0;
        }
        case kParamRange: {
            if (size != 0 && size != 24) return kErrTrackParamSize;
            if (size == 24 && !data) return kErrTrackParamSize;
            if (!uninitialized) return kErrTrackParamState;
            if (size == 0) {
                range_ = Range{};
                return 0;
            }
            double v[3];
            std::memcpy(v, data, sizeof(v));
            // The record is value, from, to. {0.5, 0, 2} passes and {0.5, 3, 2} does not, as from
            // exceeds to. from needs no finite test of its own: it lies between 0 and to, which
            // has one.
            if (!(v[0] > 0) || !(v[1] >= 0) || !(v[1] <= v[2]) || !std::isfinite(v[0]) || !std::isfinite(v[2]))
                return kErrTrackParamRange;
            range_ = Range{v[0], v[1], v[2], true};
            return 0;
        }
        case kParamLengthOverride: {
            // Ignored with success while disabled. Disable drops the override as well, so a track
            // enabled again starts from its geometric length.
            if (uninitialized) return 0;
            if (size == 0) {
                overrideSet_ = false;
                TellNetwork(path_->geometry->GetLinearLength());
                return 0;
            }
            double v;
            if (!TakeValue(data, size, v)) return 0;
            if (!(v >= 0)) return kErrTrackParamRange;
            if (!overrideSet_) TellNetwork(path_->geometry->GetLinearLength());
            lengthOverride_ = v;
            overrideSet_ = true;
            TellNetwork(v);
            return 0;
        }
        case kParamLength:
        case kParamMode:
        case kParamRegistered:
        case kParamMoving:
        case kParamPredecessors:
        case kParamSuccessors:
        case kParamMoverIds:
        case kParamClosed: return kErrTrackParamState;
        // The component stores the part it is configured on.
        default: return kErrTrackParamUnknown;
    }
}

int32_t TrackObject::SetSpeedLimits(const void* data, uint32_t size) {
    const uint16_t mode = OperationMode();
    if (mode == kTrackMoving) {
        if (logger) logger->Log(3, "Writing parameter not possible in operation mode moving.");
        return kErrTrackParamState;
    }
    if (size % sizeof(SpeedLimitZone) != 0 || (size && !data)) return kErrTrackParamSize;
    const bool enabled = mode != kTrackUninitialized;
    const double length = path_->geometry->GetLinearLength();
    const uint64_t count = size / sizeof(SpeedLimitZone);
    int32_t result = 0;
    if (count == 0) {
        speedLimits_.Clear();
    } else {
        // A copy first: the record need not be aligned for doubles.
        RtVector<SpeedLimitZone> zones;
        zones.Resize(count);
        std::memcpy(zones.Data(), data, size);
        result = CheckSpeedLimitZones(zones.Data(), count, enabled, length, logger);
        if (result == 0) speedLimits_ = static_cast<RtVector<SpeedLimitZone>&&>(zones);
    }
    // A disabled track keeps the list as written until Enable cuts it. On an enabled one this also
    // runs when the check failed, with the zones that were stored before.
    if (enabled) {
        CutSpeedLimitZones(speedLimits_, length, logger);
        RebuildEffectiveSpeedLimits();
    }
    return result;
}

// The owner kind fills the low 32 bits and the track id the high ones: track 5 gives 5 << 32
// combined with the kind. An unset id counts as 0. IsRelatedToIdentity looks at the low half
// alone.
uint64_t TrackObject::GetSlotOwnerIdentity() const {
    const uint32_t id = trackId_ == -1 ? 0u : uint32_t(trackId_);
    return uint64_t(kSlotOwnerTrack) | (uint64_t(id) << 32);
}

bool TrackObject::IsRelatedToIdentity(uint64_t identity) const {
    return uint32_t(identity) == kSlotOwnerEnvironment && flag == 0;
}

bool TrackObject::IsRelated(const TrackObject& other) const {
    if (&other == this) return true;
    if (other.trackId_ == trackId_) return flag == 0;
    if (network && network == other.network) return true;
    if (flag == 0) return true;
    // Breaks the mutual recursion. If both tracks have a nonzero flag and share no network, this
    // one asks the other, the other asks back, and the set relating_ answers false; if the other's
    // flag is 0, it answers true at once.
    if (relating_) return false;
    relating_ = true;
    const bool related = other.IsRelated(*this);
    relating_ = false;
    return related;
}

void TrackObject::RequestEnable(const RtSharedPtr<PlanarCommandStatus>& status) {
    // With a state node the request is handed over to it; without one Enable runs at once with a
    // tolerance of 1e-4 and its result is reported here.
    if (node) return node->RequestEnable(CommandRef(status, 0));
    const int32_t r = Enable(1e-4);
    ReportCommandSlotState(CommandRef(status, 0), r, {r ? kDetailFailed : 0, 0});
}

void TrackObject::RequestDisable(const RtSharedPtr<PlanarCommandStatus>& status) {
    if (node) return node->RequestDisable(CommandRef(status, 0));
    const int32_t r = Disable();
    ReportCommandSlotState(CommandRef(status, 0), r, {r ? kDetailFailed : 0, 0});
}

void TrackObject::RequestReset(const RtSharedPtr<PlanarCommandStatus>& status) {
    if (node) return node->RequestReset(CommandRef(status, 0));
    // Without a node there is nothing to reset, and the request is answered with success.
    ReportCommandSlotState(CommandRef(status, 0), 0, {0, 0});
}

void TrackObject::JoinGroup(const RtSharedPtr<PlanarCommandStatus>& status, const RtSharedPtr<ITrackGroup>& group) {
    AddToGroup(CommandRef(status, 0), group);
}

void TrackObject::LeaveGroup(const RtSharedPtr<PlanarCommandStatus>& status) {
    RemoveFromGroup(CommandRef(status, 0));
}

RtSharedPtr<TrackObject> MakeTrackObject(int32_t trackId) {
    RtSharedPtr<TrackObject> track = MakeSharedInPlace<TrackObject>();
    track->SetSelf(track);
    track->SetTrackId(trackId);
    return track;
}
