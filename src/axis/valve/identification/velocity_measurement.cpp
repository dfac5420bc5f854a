/*
 * Averages velocity as travel over the time since the start state and judges whether the stretch
 * suffices; Update keeps the latest verdict, which Complete reads.
 */
#include "axis/valve/identification/velocity_measurement.h"

#include <cmath>

#include "profiles/profile.h"

ValveMeasurementResult MeasurementStopCriteria::Judge(double travel, int64_t elapsedNs) const {
    double x = std::fabs(travel);
    if (x >= minimumTravel_ || ValveValuesClose(x, minimumTravel_))
        return {0.0, elapsedNs < 1000000000 ? 1u : 2u, true};
    if (elapsedNs >= 5000000000) return {0.0, 2u, true};
    return {0.0, 0u, false};
}

bool VelocityMeasurement::Update(const ValveActualState& s, ValveMeasurementResult* result) {
    if (s.time == kValveNoTime) return false;
    if (!IsMotionStateFinite(MotionState1D{s.velocity, s.acceleration, s.position})) return false;
    int64_t dt = s.time - start_.time;
    double seconds = static_cast<double>(dt) / 1e9;
    // In the cycle that created the measurement no time has passed, so the momentary velocity
    // replaces a division by zero.
    if (std::fabs(seconds) <= 1e-12) {
        result_ = {s.velocity, 0u, false};
    } else {
        double travel = s.position - start_.position;
        result_ = criteria_.Judge(travel, dt);
        // Judge leaves the velocity at 0.0; it is filled in here with its sign, so -20 in 0.5 s
        // gives -40.
        result_.averageVelocity = travel / seconds;
    }
    started_ = true;
    held_ = true;
    *result = result_;
    return true;
}
