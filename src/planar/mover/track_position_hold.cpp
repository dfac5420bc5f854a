/*
 * Reserves a stop point through its guard and remembers which track and position to give back.
 */
#include "planar/mover/track_position_hold.h"

#include <cmath>

bool TrackPositionHold::Set(RtSharedPtr<StopPointGuard> owner, RtSharedPtr<IRouteTrack> track, double position) {
    if (!owner || !track || !std::isfinite(position)) return false;
    // The end has slack for rounding: length 2 admits positions up to about 2 + 1.02e-10.
    if (!track->IsLoop() && (position < 0.0 || position > track->Length() * 1.000000000001 + 1e-10)) return false;
    // Without this exit, repeating a request would make Release ask for removal of the very point
    // just added.
    if (held_ && owner.Get() == owner_.Get() && track.Get() == track_.Get() && position == position_) return true;
    if (!owner->AddStopPoint(*track, position)) return false;
    Release();
    owner_ = static_cast<RtSharedPtr<StopPointGuard>&&>(owner);
    track_ = static_cast<RtSharedPtr<IRouteTrack>&&>(track);
    position_ = position;
    held_ = true;
    return true;
}

bool TrackPositionHold::Release() {
    if (!held_) return true;
    bool answer = false;
    if (owner_ && track_) answer = owner_->RemoveStopPoint(*track_, position_);
    owner_.Reset();
    track_.Reset();
    position_ = -1.0;
    held_ = false;
    return answer;
}
