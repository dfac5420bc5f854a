// The job of MoveOnTrackVelocity (type 3): replans every cycle from its
// state towards the commanded velocity and turns into a stop at the route's
// end (or at the current track's start when moving backward) once a stop
// from the state would pass it. On a single loop track it never stops.
#pragma once

#include <optional>

#include "planar/motion/track/jobs/track_job.h"
#include "profiles/profile.h"

class TrackVelocityJob final : public TrackJob {
public:
    int32_t GetTypeId() const override { return kJobTypeVelocity; }
    void Cycle(int64_t now) override;
    double RemainingDistance() override;
    bool Init(const TrackJob& previous, TrackJobRequest& request, McLogger* logger) {
        return CheckCommonPath(*this, previous, request, logger);
    }

    bool stopping = false;
    double stopPosition = 0.0;
    double targetVelocity = 0.0;
    SevenPhaseProfile profile;
    int64_t planTime = kNoJobTime;
    std::optional<LimitBox> requestLimits;

private:
    const LimitBox& Box() const { return requestLimits ? *requestLimits : defaultBox; }
    bool Plan(const MotionState1D& from);
    void Replan(int64_t t0, int64_t now);
    MotionState1D Evaluate(int64_t now) const;
};

RtSharedPtr<TrackVelocityJob> MakeTrackVelocityJob();
