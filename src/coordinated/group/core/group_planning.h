// The group's path planning as the group core sees it: one narrow seam
// through which the core starts, evaluates, feeds and aborts its planner and
// reads what the planner reports. The planner host fills it; until then the
// core's own standstill planning holds the group where its axes stand.
#pragma once

#include <cstdint>

#include "coordinated/group/group_requests.h"
#include "axis/requests/axis_interfaces.h"

struct GroupPositionLimit {
    double minimum;
    double maximum;
};

// The limits of every slot (group coordinate order).
struct GroupAxisLimits {
    const GroupPositionLimit* positions;
    const DynamicLimits* defaults;
    const DynamicLimits* maxima;
    uint32_t count;
};

// What starting a plan needs beyond the core's own data.
struct GroupLayout;

struct GroupPlanningStart {
    int64_t time;
    const AxisSetpointEntry* entries;  // where the axes stand, as they wrote last
    uint32_t count;
    uint16_t plannerSelector;
    uint32_t jobCapacity;
    uint32_t commandsPerCycle;
    uint32_t startPlannerOption;
    uint32_t blendPlannerOption;
    uint16_t plannerMode;
    double metCycleTime;
    double mptCycleTime;
    double rampTime;
    const GroupLayout* layout = nullptr;
    const double* scale = nullptr;  // the MCS coordinates' unit factors
};

// One record of the job list {job id, active, remaining length, remaining
// time}.
struct GroupJobRecord {
    uint32_t jobId;
    uint8_t active;
    uint8_t reserved[3];
    double remainingLength;
    double remainingTime;
};
static_assert(sizeof(GroupJobRecord) == 24);
inline constexpr uint32_t kMaxJobRecords = 10;

// What the planner reports into the status area every cycle.
struct GroupPlanningStatus {
    double pathVelocity = 0;
    double speedFactor = 1.0;     // the actual override
    double targetRate = 1.0;      // the override the ramp heads for
    uint32_t jobId = 0;
    uint8_t blending = 0;
    uint8_t standing = 0;
    uint8_t idle = 1;
    uint32_t blockerId = 0;
    double remainingTime = 0;
    double remainingDistance = 0;
    double trackingSyncTime = 0;
    double trackingSyncDistance = 0;
};

class IGroupPlanning {
public:
    virtual ~IGroupPlanning() = default;
    // Configures and starts the planner from where the axes stand.
    virtual HRESULT StartPlanning(const GroupPlanningStart& start) = 0;
    // Everything planned is aborted with the error id (0: a plain abort).
    virtual void AbortAll(int32_t errorId) = 0;
    virtual HRESULT SetAxisLimits(const GroupAxisLimits& limits) = 0;
    // The path at the time into the entries (positions, velocities,
    // accelerations).
    virtual HRESULT EvaluatePath(int64_t time, AxisSetpointEntry* entries, uint32_t count) = 0;
    // The preparation task's planner step.
    virtual HRESULT ProcessCommands() = 0;
    virtual bool MotionPending() = 0;
    // At most `capacity` records; the count written.
    virtual uint32_t GetJobInfoList(GroupJobRecord* records, uint32_t capacity) = 0;
    // The user override: the ramp's target, settled at once when asked.
    virtual void SetOverride(double value, bool settleNow) = 0;
    // True while a halt holds the override back.
    virtual bool OverrideHeld() = 0;
    virtual void SetPlannerFlags(const uint8_t (&flags)[5]) = 0;
    virtual const GroupPlanningStatus& Status() = 0;
};

// The planning of a group without a planner: it starts, plans nothing, holds
// every coordinate where it stands and takes each override at once.
class StandstillGroupPlanning final : public IGroupPlanning {
public:
    HRESULT StartPlanning(const GroupPlanningStart&) override { return S_OK_; }
    void AbortAll(int32_t) override {}
    HRESULT SetAxisLimits(const GroupAxisLimits&) override { return S_OK_; }
    HRESULT EvaluatePath(int64_t, AxisSetpointEntry* entries, uint32_t count) override {
        for (uint32_t i = 0; i < count; ++i) entries[i].velocity = entries[i].acceleration = 0;
        status_.speedFactor = status_.targetRate;
        return S_OK_;
    }
    HRESULT ProcessCommands() override { return S_OK_; }
    bool MotionPending() override { return false; }
    uint32_t GetJobInfoList(GroupJobRecord*, uint32_t) override { return 0; }
    void SetOverride(double value, bool settleNow) override {
        status_.targetRate = value;
        if (settleNow) status_.speedFactor = value;
    }
    bool OverrideHeld() override { return false; }
    void SetPlannerFlags(const uint8_t (&)[5]) override {}
    const GroupPlanningStatus& Status() override { return status_; }

private:
    GroupPlanningStatus status_;
};
