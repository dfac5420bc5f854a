/*
 * Turns a master's position into a slave's target track and position on an ordered ring of tracks,
 * and picks the tracks that lead there or are needed to stop. The ring and the slave sync position
 * have to be set before InitTarget, which fixes masterOffset from them. From then on Update brings
 * the master up to the time stamp first and then lets UpdateTargetState place its setpoint through
 * PlaceOnRing. GetPathToTarget works on the targetTrack and targetState which that step left
 * behind. Walks over several tracks follow the order of the ring and do not step from its last
 * track to its first.
 */
#include "planar/motion/track/sync/sync_target.h"

#include <algorithm>
#include <cmath>

namespace {

bool WithinTrack(const IRouteTrack& t, double x) { return IsOnTrack(t, x); }

// Tracks are matched by address. The first match wins, and index is left untouched when there is
// none.
bool FindRingIndex(const TrackRing& ring, const IRouteTrack& track, uint64_t& index) {
    for (uint64_t i = 0; i < ring.Count(); ++i)
        if (&ring.At(i) == &track) {
            index = i;
            return true;
        }
    return false;
}

// x fits a track of length L, with the relative tolerance between finite
// values.
bool FitsLength(double x, double L) {
    if (x <= L + 1e-12) return true;
    // The finite checks matter: with x infinite the right side would be infinite too, and an
    // infinite position would fit a track of finite length.
    return std::isfinite(x) && std::isfinite(L) && x <= L + 5e-13 * std::fabs(L + x);
}

}  // namespace

int32_t SyncTarget::GetMasterSetpoint(MasterSetpoint& out) const {
    if (!master) return kErrSyncMissing;
    return master->GetMasterSetpoint(out);
}

int32_t SyncTarget::GetMasterSyncPosition(double& out) const {
    if (!master) return kErrSyncMissing;
    return master->GetMasterSyncPosition(out);
}

int32_t SyncTarget::GetFollowPoint(const RtSharedPtr<IRouteTrack>&, LaneQueue& junction, double& distance) {
    junction.Reset();
    distance = 0.0;
    return 0;
}

int32_t SyncTarget::InitTarget() { return master ? master->Init() : 0; }

int32_t SyncTarget::Update(int64_t now) {
    // Time may stand still but not run backwards, for the target and, further down, for the
    // master.
    if (now < lastUpdateTime) return kErrSyncMissing;
    if (master) {
        if (master->lastUpdateTime < 0 || master->lastUpdateTime < now) {
            const int32_t code = master->Update(now);
            if (code != 0) return code;
            // Stamped only after success, so a failed master update is tried again by the next
            // call. If the target state fails afterwards, the retry at the same time finds the
            // master current and leaves it alone.
            master->lastUpdateTime = now;
        } else if (master->lastUpdateTime > now) {
            return kErrSyncMissing;
        }
    }
    if (now == lastUpdateTime) return 0;
    // A failed state update is reported; the time stays so the next call
    // retries.
    const int32_t code = UpdateTargetState(now);
    if (code != 0) return code;
    lastUpdateTime = now;
    return 0;
}

int32_t SyncTarget::SetSlaveInitialPosition(const RtSharedPtr<IRouteTrack>& track, double x) {
    if (!track || !std::isfinite(x) || !WithinTrack(*track, x) || slaveInitialTrack || slaveInitialPosition >= 0.0)
        return kErrSyncMissing;
    slaveInitialTrack = track;
    slaveInitialPosition = x;
    return 0;
}

int32_t TrackPathSyncTarget::SetSlaveSyncPosition(const RtSharedPtr<IRouteTrack>& track, double x) {
    if (!track || !std::isfinite(x) || !WithinTrack(*track, x)) return kErrSyncInconsistent;
    slaveSyncTrack = track;
    slaveSyncPositionOnTrack = x;
    return 0;
}

int32_t TrackPathSyncTarget::InitTarget() {
    if (master) {
        const int32_t code = master->Init();
        if (code != 0) return code;
    }
    if (!std::isfinite(slaveSyncPositionOnTrack) || !slaveSyncTrack || !master || ring.Count() == 0)
        return kErrSyncMissing;
    double m = 0.0;
    const int32_t code = master->GetMasterSyncPosition(m);
    if (code != 0) return code;
    double d = 0.0;
    if (!RingDistance(ring, 0.0, ring.At(0), slaveSyncPositionOnTrack, *slaveSyncTrack, d)) return kErrSyncMissing;
    // Makes the two sync positions coincide. With ring tracks of length 1 and 2, a slave sync
    // point at 0.5 on the second gives d = 1.5; a master sync position of 4.0 then gives the
    // offset -2.5. A master at 4.3 later maps to 1.8 on the ring, which is 0.8 on the second
    // track.
    masterOffset = d - m;
    return 0;
}

int32_t TrackPathSyncTarget::UpdateTargetState(int64_t) {
    if (ring.Count() == 0) return kErrSyncMissing;
    MasterSetpoint m;
    const int32_t code = GetMasterSetpoint(m);
    if (code != 0) return code;
    return PlaceOnRing(m, false) ? 0 : kErrSyncMissing;
}

bool TrackPathSyncTarget::PlaceOnRing(const MasterSetpoint& m, bool withinLast) {
    targetState.velocity = m.velocity;
    targetState.acceleration = m.acceleration;
    // Until InitTarget has run the offset is NaN, and so is the position stored here;
    // GetPathToTarget refuses such a state.
    const double x = m.position + masterOffset;
    if (ring.Count() == 1 && ring.At(0).IsLoop()) {
        // On a single loop track the position is kept unwrapped, so it goes on growing or falling
        // over several laps instead of jumping at the seam.
        targetState.position = x;
        targetTrack = ring.HandleAt(0);
        return true;
    }
    RingLocation at{};
    if (!LocateOnRing(ring, x, ring.At(0), true, at)) return false;
    // LocateOnRing clips positions inside the ring to the track length, so only a point past the
    // last track's end exceeds it.
    if (withinLast && at.position > ring.At(at.index).Length()) return false;
    targetState.position = at.position;
    targetTrack = ring.HandleAt(at.index);
    return true;
}

int32_t TrackPathSyncTarget::GetPathToTarget(const RtSharedPtr<IRouteTrack>& current, RouteTrackList& out) {
    if (!current) return kErrSyncMissing;
    out.Clear();
    if (!targetTrack || !std::isfinite(targetState.velocity) || !std::isfinite(targetState.acceleration) ||
        !std::isfinite(targetState.position))
        return kErrSyncMissing;
    uint64_t b = 0, e = 0;
    if (!FindRingRange(ring, *current, *targetTrack, allowWrap, b, e)) return kErrSyncMissing;
    AppendRingRange(ring, b, e, out);
    return 0;
}

int32_t TrackPathSyncTarget::GetStopPath(const RtSharedPtr<IRouteTrack>& track, double x, RouteTrackList& out) {
    if (!track) return kErrSyncMissing;
    out.Clear();
    out.PushBack(track);
    // A stop that ends on the track, a NaN distance and a loop track need no further track; the
    // list then holds just the track itself.
    if (!(x > 0.0) || track->IsLoop()) return 0;
    uint64_t b = 0, e = 0;
    if (!StopRingRange(ring, *track, x, b, e)) return kErrSyncInconsistent;
    AppendRingRange(ring, b, e, out);
    return 0;
}

int32_t TrackPathSyncTarget::GetSlaveSyncDistance(const IRouteTrack* current, double& d) {
    if (!slaveSyncTrack || !current) return kErrSyncMissing;
    double x = 0.0;
    // The negated comparison also turns away NaN. A sync point already behind the start of the
    // current track gives a negative distance and fails.
    if (!RingDistance(ring, 0.0, *current, slaveSyncPositionOnTrack, *slaveSyncTrack, x) || !(x >= 0.0))
        return kErrSyncMissing;
    d = x;
    return 0;
}

bool RingDistance(const TrackRing& ring, double x0, const IRouteTrack& from, double x1, const IRouteTrack& to,
                  double& distance) {
    uint64_t i = 0;
    // On one and the same track the distance is the plain difference, negative when x1 lies before
    // x0, without a check against the track's length.
    if (&from == &to) {
        if (!FindRingIndex(ring, from, i)) return false;
        distance = x1 - x0;
        return true;
    }
    bool open = false, forward = true;
    double sum = 0.0;
    for (i = 0; i < ring.Count(); ++i) {
        const IRouteTrack& t = ring.At(i);
        if (!open) {
            if (&t == &from) {
                if (!WithinTrack(t, x0)) return false;
                sum = t.Length() - x0;
                open = true;
            } else if (&t == &to) {
                if (!WithinTrack(t, x1)) return false;
                // The destination comes first in the ring, so the distance is negative. With
                // lengths 2, 3 and 4, going from 1 on the third to 0.5 on the first sums -1.5,
                // then -4.5, and ends at -5.5.
                sum = -(t.Length() - x1);
                open = true;
                forward = false;
            }
            continue;
        }
        if (forward && &t == &to) {
            if (!WithinTrack(t, x1)) return false;
            distance = sum + x1;
            return true;
        }
        if (!forward && &t == &from) {
            if (!WithinTrack(t, x0)) return false;
            distance = sum - x0;
            return true;
        }
        sum += forward ? t.Length() : -t.Length();
    }
    return false;
}

bool LocateOnRing(const TrackRing& ring, double x, const IRouteTrack& from, bool beyond, RingLocation& out) {
    uint64_t i = 0;
    if (!FindRingIndex(ring, from, i)) return false;
    // Zero has to stay on the starting track: the backward walk below would put it at the end of
    // the preceding one.
    if (x == 0.0) {
        out = {x, i};
        return true;
    }
    if (ring.Count() == 1 && from.IsLoop()) {
        const double L = from.Length();
        // fmod keeps the sign of x, so a negative rest is lifted by one lap: -0.5 on a loop of
        // length 3 becomes 2.5.
        double r = std::fmod(x, L);
        if (r < 0.0) r += L;
        out = {r, i};
        return true;
    }
    if (x > 0.0) {
        for (uint64_t k = i; k < ring.Count(); ++k) {
            const double L = ring.At(k).Length();
            if (FitsLength(x, L)) {
                out = {std::min(x, L), k};
                return true;
            }
            x -= L;
        }
        if (!beyond) return false;
        const uint64_t last = ring.Count() - 1;
        // x is now what is left after the last track, so the position returned is greater than
        // that track's length.
        out = {ring.At(last).Length() + x, last};
        return true;
    }
    // The decrement in the condition makes the walk start at the track before `from`. With x =
    // -0.5 and a preceding track of length 2 the result is 1.5 on that track.
    for (uint64_t k = i; k-- > 0;) {
        const double L = ring.At(k).Length();
        if (FitsLength(-x, L)) {
            out = {std::max(x + L, 0.0), k};
            return true;
        }
        x += L;
    }
    if (!beyond) return false;
    out = {x, 0};
    return true;
}

// The range includes both tracks. In a ring A, B, C the way from C to A fails without keepLooking,
// as A is met first; with it the range is C up to the ring's end.
bool FindRingRange(const TrackRing& ring, const IRouteTrack& first, const IRouteTrack& last, bool keepLooking,
                   uint64_t& begin, uint64_t& end) {
    bool open = false;
    for (uint64_t i = 0; i < ring.Count(); ++i) {
        const IRouteTrack& t = ring.At(i);
        if (!open && &t == &first) {
            open = true;
            begin = i;
        }
        if (&t != &last) continue;
        if (open) {
            end = i + 1;
            return true;
        }
        if (!keepLooking) return false;
    }
    if (!open) return false;
    end = ring.Count();
    return true;
}

bool StopRingRange(const TrackRing& ring, const IRouteTrack& track, double x, uint64_t& begin, uint64_t& end) {
    uint64_t i = 0;
    if (!FindRingIndex(ring, track, i)) return false;
    begin = i + 1;
    for (uint64_t k = begin; k < ring.Count(); ++k) {
        x -= ring.At(k).Length();
        // Strictly below zero, so a stop exactly on a track's end takes in the next track as well,
        // if the ring has one.
        if (x < 0.0) {
            end = k + 1;
            return true;
        }
    }
    end = ring.Count();
    return x <= 1e-12;
}

void AppendRingRange(const TrackRing& ring, uint64_t begin, uint64_t end, RouteTrackList& out) {
    // The indices are unsigned, so begin must not exceed end; both range functions keep to that
    // when they succeed.
    out.Reserve(out.Count() + (end - begin));
    for (uint64_t i = begin; i < end; ++i) out.PushBack(ring.HandleAt(i));
}
