// The single-axis command executor of the axis-command track job, behind a
// face of its own so the track jobs need none of the axis layer's headers.
#pragma once

#include <cstdint>

class AxisCommandExecutor;
class McLogger;
struct AxisCommandRequest;

struct AxisJobSetpoint {
    double velocity = 0.0;
    double acceleration = 0.0;
    double position = 0.0;
};

// What the executor asks of the job.
class IAxisJobHost {
public:
    // The job's current path state (position = path position).
    virtual AxisJobSetpoint CurrentMotion(int64_t& time) = 0;
    // The lanes' guard on a setpoint; true when it changed it.
    virtual bool GuardSetpoint(AxisJobSetpoint& s, int64_t time) = 0;

protected:
    ~IAxisJobHost() = default;
};

// {velocity, acceleration, deceleration, jerk}.
struct AxisJobLimits {
    double velocity, acceleration, deceleration, jerk;
};

class AxisJobProcessor {
public:
    AxisJobProcessor(IAxisJobHost& host, McLogger& logger, const AxisJobLimits& limits);
    ~AxisJobProcessor();
    AxisJobProcessor(const AxisJobProcessor&) = delete;
    AxisJobProcessor& operator=(const AxisJobProcessor&) = delete;

    // The cycle's setpoint (written false: nothing for this cycle); a
    // failure code of the executor.
    int32_t Evaluate(int64_t now, AxisJobSetpoint& out, bool& written);
    // < 0 when the setpoint crosses the axis's position limits.
    int32_t CheckPositionLimits(const AxisJobSetpoint& s, int64_t now);
    void Pin(const AxisJobSetpoint& s, int64_t now);
    void AbortAll(int32_t reason);
    // The active command's target position, when it has one.
    bool Target(double& target) const;
    // The setpoint last accepted.
    AxisJobSetpoint Pinned() const;
    AxisCommandExecutor& Executor();
    // An axis command handed to the executor as to an axis: it is checked,
    // made and queued, or refused with its status completed.
    int32_t Dispatch(AxisCommandRequest& request);

private:
    struct Impl;
    Impl* impl_;
};
