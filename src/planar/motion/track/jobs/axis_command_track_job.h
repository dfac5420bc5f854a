// The job that lets single-axis commands drive a mover along its route: the
// mover's path position (the lengths of the tracks left plus the position on
// the current one) is the position of an axis whose embedded command
// executor plans and generates the setpoints. The lanes guard every setpoint
// as the executor's setpoint modifier, so its command follows what the guard
// leaves of it.
#pragma once

#include "planar/motion/track/jobs/axis_job_processor.h"
#include "planar/motion/track/jobs/track_job.h"

inline constexpr int32_t kErrAxisLimitRejected = int32_t(0x9811819Au);
inline constexpr int32_t kErrSetpointOffRoute = int32_t(0x9811816Bu);
inline constexpr int32_t kErrProcessorAbort = int32_t(0x80004004u);

class AxisCommandTrackJob final : public TrackJob, private IAxisJobHost {
public:
    // limits: the command's dynamics, the axis's maximum and default.
    AxisCommandTrackJob(McLogger& logger, const AxisJobLimits& limits, int64_t axisParameter);
    ~AxisCommandTrackJob() override;

    int32_t GetTypeId() const override { return kJobTypeAxisCommand; }
    void Cycle(int64_t now) override;
    // Target minus path position; the largest double without a target.
    double RemainingDistance() override;
    // The common checks of a new command against the job it replaces.
    bool Init(const TrackJob& previous, TrackJobRequest& request, McLogger* logger);
    // After TakeOver and AdoptRequestTracks: drops whatever the executor held
    // at the current state and binds the status.
    void Start(const CommandRef& status);

    AxisJobProcessor& Processor() { return processor_; }
    double PathPosition() const { return pathTotal + state.position; }

    // Sum of the lengths of the tracks left since the start.
    double pathTotal = 0.0;
    int64_t axisParameter = -1;

private:
    AxisJobSetpoint CurrentMotion(int64_t& time) override;
    bool GuardSetpoint(AxisJobSetpoint& s, int64_t time) override;
    // The committed setpoint into the path state; false when it has no place
    // on the route.
    bool ApplySetpoint(const AxisJobSetpoint& s, int64_t now);

    AxisJobProcessor processor_;
};
