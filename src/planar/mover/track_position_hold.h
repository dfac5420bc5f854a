// One reserved position on a track, owned: a new reservation is taken before
// the old one is given up, and the last one goes with the hold.
#pragma once

#include "planar/motion/track/stop_point_guard.h"

class TrackPositionHold {
public:
    TrackPositionHold() = default;
    ~TrackPositionHold() { Release(); }
    TrackPositionHold(const TrackPositionHold&) = delete;
    TrackPositionHold& operator=(const TrackPositionHold&) = delete;

    // False for an empty owner or track, a position that is not finite or,
    // on an open track, off it; false when the owner refuses (the held
    // reservation stays).
    bool Set(RtSharedPtr<StopPointGuard> owner, RtSharedPtr<IRouteTrack> track, double position);
    // True when nothing is held; else the owner's answer. Nothing is held
    // afterwards either way.
    bool Release();

    bool Held() const { return held_; }
    double Position() const { return position_; }

private:
    RtSharedPtr<StopPointGuard> owner_;
    RtSharedPtr<IRouteTrack> track_;
    double position_ = -1.0;
    // A closed track holds negative positions too: -1 cannot mean "none".
    bool held_ = false;
};
