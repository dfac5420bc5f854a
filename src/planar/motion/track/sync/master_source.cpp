/*
 * Gives sync targets a master setpoint and a sync position on one common scale, taken either from
 * an axis or from a mover on tracks. The axis source caches what Update reads. The mover source
 * needs Init first, which measures the sync position from the start of the master's current track;
 * Update then adds the lengths of the tracks left since, so the position keeps growing across
 * track changes. Update has to run on every track the master visits, because a change adds only
 * the last seen track's length.
 */
#include "planar/motion/track/sync/master_source.h"

#include <cmath>

#include "math/nearly_equal.h"

int32_t MasterSource::GetMasterSyncPosition(double& out) const {
    if (!std::isfinite(masterSyncPosition)) return kErrSyncInconsistent;
    out = masterSyncPosition;
    return 0;
}

int32_t AxisMasterSource::GetMasterSetpoint(MasterSetpoint& out) const {
    // This time value marks a cache without a setpoint.
    if (cached_.time == -1234567890) return kErrSyncMissing;
    out = cached_;
    return 0;
}

int32_t AxisMasterSource::Update(int64_t now) {
    if (!axis_) return kErrSyncMissing;
    MotionState1D s{};
    const int32_t code = axis_->SetpointAt(now, s);
    // A failed read leaves the previous setpoint in the cache.
    if (code != 0) return code;
    cached_ = {s.velocity, s.acceleration, s.position, 0, now};
    return 0;
}

int32_t AxisMasterSource::SetMasterSyncPosition(double x) {
    if (!std::isfinite(x)) return kErrSyncInconsistent;
    masterSyncPosition = x;
    return 0;
}

MoverMasterSource::MoverMasterSource(RtSharedPtr<IMasterPlannerView> master, Subscription order,
                                     RtSharedPtr<IRouteTrack> syncTrack, double syncPosition)
    : order_(static_cast<Subscription&&>(order)),
      master_(static_cast<RtSharedPtr<IMasterPlannerView>&&>(master)),
      syncTrack_(static_cast<RtSharedPtr<IRouteTrack>&&>(syncTrack)),
      syncPositionOnTrack_(syncPosition) {
    route_.Reserve(kRouteCapacity);
}

int32_t MoverMasterSource::GetMasterSetpoint(MasterSetpoint& out) const {
    if (setpoint_.time < 0) return kErrSyncMissing;
    out = setpoint_;
    return 0;
}

int32_t MoverMasterSource::Init() {
    initialized_ = false;
    if (!master_) return kErrSyncMissing;
    int32_t code = master_->Available();
    if (code != 0) return code;
    // Works on a copy, so syncPositionOnTrack_ stays relative to its track and Init can be
    // repeated.
    double p = syncPositionOnTrack_;
    if (!std::isfinite(p)) return kErrSyncMissing;
    if (!syncTrack_) syncTrack_ = master_->CurrentTrack();
    if (!syncTrack_) return kErrSyncMissing;
    if (!IsOnTrack(*syncTrack_, p)) return kErrSyncPointOffTrack;
    if (master_->Busy()) {
        master_->RouteTracks(route_);
        bool found = false;
        for (const auto& t : route_) {
            if (t.Get() == syncTrack_.Get()) {
                found = true;
                break;
            }
            // Adds up the tracks ahead of the sync track. With lengths 1.0 and 2.0 before it and a
            // sync point at 0.5, the result is 3.5.
            p += t->Length();
        }
        if (!found) return kErrSyncInconsistent;
    } else {
        const RtSharedPtr<IRouteTrack> current = master_->CurrentTrack();
        const MasterSetpoint s = master_->PublishedState();
        // A master at rest will not travel to the sync point, so it must already stand there.
        if (current.Get() != syncTrack_.Get() || !IsNearlyEqual(s.position, p, 1e-8, 1e-12))
            return kErrSyncInconsistent;
    }
    masterSyncPosition = p;
    // Forgetting the last track makes TrackProgress restart the offset at zero, the same origin p
    // was measured from.
    lastMasterTrack_ = RtWeakPtr<IRouteTrack>();
    code = TrackProgress();
    if (code != 0) return code;
    initialized_ = true;
    return 0;
}

int32_t MoverMasterSource::TrackProgress() {
    const int32_t code = master_->Available();
    if (code != 0) return code;
    const RtSharedPtr<IRouteTrack> current = master_->CurrentTrack();
    if (!current) return kErrSyncMissing;
    const RtSharedPtr<IRouteTrack> last = lastMasterTrack_.Lock();
    if (!last) masterPathOffset_ = 0.0;
    else if (last.Get() != current.Get()) masterPathOffset_ += last->Length();
    lastMasterTrack_ = RtWeakPtr<IRouteTrack>(current);
    return 0;
}

int32_t MoverMasterSource::Update(int64_t) {
    if (!initialized_) return kErrSyncMissing;
    const int32_t code = TrackProgress();
    if (code != 0) return code;
    setpoint_ = master_->PublishedState();
    // The offset is added to a freshly read position each time, so it never piles up.
    setpoint_.position += masterPathOffset_;
    return 0;
}
