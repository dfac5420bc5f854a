// Step monitors: decide for each sampled state (velocity, acceleration,
// position) whether the step from the last accepted one could have been
// made by a motion inside the dynamic limits. A rejected sample leaves the
// monitor as it was; the owner turns the rejection into its own error.
#pragma once

#include <cstdint>

#include "axis/monitors/bounded_value.h"
#include "axis/planner/foundation/motion_state_1d.h"
#include "profiles/limits.h"
#include "profiles/setpoints/timed_setpoints.h"
#include "runtime/interfaces/result_codes.h"

// What an owner reports for a sample its monitor rejected.
inline constexpr HRESULT kHrSetpointRejected = Hr(0x98118140u);

class LimitBoxMonitor {
public:
    // Accepted samples become the last state. A non-finite state is
    // rejected; a non-finite dt rejects the sample and restarts the monitor.
    bool CheckStep(const MotionState1D& state, double dt);
    bool CheckTransition(BoundedValue dt, const KnotSample& n, const KnotSample& o) const;
    void Restart() { hasState = false; }

    static bool CheckVelocityStep(const KnotSample& n, BoundedValue dt, const KnotSample& o, const LimitBox& l,
                                  const StepTolerances& t);
    static bool CheckAccelerationStep(const KnotSample& n, BoundedValue dt, const KnotSample& o,
                                      const LimitBox& l, const StepTolerances& t);
    static bool CheckDisplacementStep(const KnotSample& n, BoundedValue dt, const KnotSample& o,
                                      const LimitBox& l, const StepTolerances& t);
    static bool CheckVelocityChangeStep(const KnotSample& n, BoundedValue dt, const KnotSample& o,
                                        const LimitBox& l, const StepTolerances& t);

    MotionState1D last = {};
    bool hasState = false;
    LimitBox limits = {};
    StepTolerances tolerances = {};
};

class LimitSetMonitor {
public:
    bool CheckStep(const MotionState1D& state, double dt);
    // dt from the stamp of the last accepted timed sample (0 before the
    // first); the sample's offset is not read.
    bool CheckStepAtTime(const StampedMotionState1D& sample);
    bool CheckTransition(BoundedValue dt, const KnotSample& n, const KnotSample& o) const;
    void Restart() {
        hasState = false;
        hasTime = false;
    }

    static bool CheckVelocityStep(const KnotSample& n, BoundedValue dt, const KnotSample& o, const LimitSet& l,
                                  const StepTolerances& t);
    static bool CheckAccelerationStep(const KnotSample& n, BoundedValue dt, const KnotSample& o,
                                      const LimitSet& l, const StepTolerances& t);
    static bool CheckDisplacementStep(const KnotSample& n, BoundedValue dt, const KnotSample& o,
                                      const LimitSet& l, const StepTolerances& t);
    static bool CheckVelocityChangeStep(const KnotSample& n, BoundedValue dt, const KnotSample& o,
                                        const LimitSet& l, const StepTolerances& t);

    MotionState1D last = {};
    bool hasState = false;
    LimitSet limits = {};
    StepTolerances tolerances = {};
    int64_t lastTime = 0;
    bool hasTime = false;
};

struct AccelerationBand {
    double lo;
    double hi;
};

// Acceleration bounds of a step under a limit set: those of the new
// velocity's direction when a reversal within the step is ruled out, the
// symmetric ones otherwise.
AccelerationBand MeanAccelerationBand(const KnotSample& n, BoundedValue dt, const KnotSample& o, const LimitSet& l,
                                      const StepTolerances& t);
bool IsDirectionReversed(const KnotSample& n, const KnotSample& o);
bool IsReversalExcludedByJerk(const KnotSample& n, double dt, const KnotSample& o, BoundedValue jlo,
                              BoundedValue jhi);
bool IsAccelerationSignKept(const KnotSample& n, BoundedValue dt, const KnotSample& o, BoundedValue jlo,
                            BoundedValue jhi);
bool IsReversalExcludedByAcceleration(const KnotSample& n, BoundedValue dt, const KnotSample& o, const LimitSet& l,
                                      double relA, double absA);
