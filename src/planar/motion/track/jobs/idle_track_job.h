// The job that holds a mover standing on a track between commands: made with
// the planner, it carries the pool of 50 planning records that the later
// jobs take over with the route.
#pragma once

#include "planar/motion/track/jobs/track_job.h"

class IdleTrackJob final : public TrackJob {
public:
    IdleTrackJob();

    int32_t GetTypeId() const override { return kJobTypeIdle; }
    void Cycle(int64_t now) override;
    double RemainingDistance() override { return 0.0; }

    // Puts the mover onto the track at x, standing. False (and the track
    // without the mover, the lanes reset) when the track is not in use, has
    // no id, refuses the mover or the entry or the reservation fails.
    bool JoinTrackAt(int64_t t, const RtSharedPtr<IRouteTrack>& track, double x, double gap,
                     const RtWeakPtr<ITrackJobMover>& mover);

private:
    void UndoJoin(IRouteTrack& track);
};

RtSharedPtr<IdleTrackJob> MakeIdleTrackJob();

// Takes the current job's mover off its front track and stops the job:
// 0, 0x98118188 (track not in use) or 0x98118F59 (no id, not released).
int32_t ReleaseTrack(TrackJob& job);

inline constexpr LimitBox kJoinLimitBox{-100.0, 100.0, -100.0, 100.0, -1000.0, 1000.0};
