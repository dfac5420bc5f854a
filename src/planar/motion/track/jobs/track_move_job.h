// The job of MoveOnTrack and LeaveSystemAt (type 2) and, as the same class,
// of halts on tracks (type 5): a speed-limited profile along the route to an
// end position, followed every cycle inside the lanes, finished when the
// mover stands at the end.
#pragma once

#include "planar/motion/track/jobs/track_job.h"
#include "planar/motion/track/speed_limited_profile.h"

inline constexpr int32_t kErrProfileEvaluation = int32_t(0x98118F3Au);

struct TrackMoveRequest : TrackJobRequest {
    double targetPosition = 0.0;
    VelocitySections sections;
};

class TrackMoveJob final : public TrackJob {
public:
    explicit TrackMoveJob(int32_t type) : type_(type) {}

    int32_t GetTypeId() const override { return type_; }
    void Cycle(int64_t now) override;
    double RemainingDistance() override;

    // The common path with the previous job, then the profile from its
    // state; false completes the status.
    bool Init(const TrackJob& previous, TrackMoveRequest& request, McLogger* logger);
    void StartMove(double target, const RtSharedPtr<IRouteContinuation>& outgoing, const LimitBox& box, double gap,
                   uint16_t gapMode, RtVector<RouteEntry>& tracks, const CommandRef& status,
                   const LimitBox* custom);
    // A halt from the taken-over state: 0 or 0x98118FE9.
    int32_t InitHaltFromFailed();
    int32_t InitHalt(const LimitBox& haltBox, const CommandRef& status);

    double EndRoutePosition();

    double endPosition = kNoValueMarker;
    int32_t endTrackId = -1;
    SpeedLimitedProfile follower;
    bool forward = true;
    RouteArrival arrival;

private:
    void StartHalt(const CommandRef& status);
    // The arrival from the route's incoming connection: false while the
    // cycle is to end here.
    bool TakeHandover(int64_t now);
    void Abandon();
    // The remaining distance and arrival, to an outgoing connection.
    void ReportArrival();

    int32_t type_;
};

RtSharedPtr<TrackMoveJob> MakeTrackMoveJob();
RtSharedPtr<TrackMoveJob> MakeTrackHaltJob();
