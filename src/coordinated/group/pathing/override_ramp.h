// The path-time rate under the user override: a quartic in time from the
// current rate and rate change to the new rate at zero change, so the path
// time's second and third derivatives never jump. Used by the execution task
// only.
#pragma once

struct OverrideRampSample {
    double position;
    double rate;
    double rateChange;
    double rateJerk;
};

class OverrideRamp {
public:
    OverrideRampSample Evaluate(double t);
    // At t without starting a ramp towards a changed target (its start held).
    OverrideRampSample Hold(double t);
    OverrideRampSample At(double t) const;
    // The running ramp's polynomial at s seconds after its start.
    OverrideRampSample OnRamp(double s) const;
    bool Pending() const { return !(currentRate == targetRate); }
    // The duration the new ramp takes from the state at `lastTime`.
    double NominalDuration() const;
    // The ramp from the state at `lastTime` to `targetRate` in h seconds.
    void ReplanOver(double h);
    // Settled at once: the next motion starts at the target rate.
    void Settle();
    // The six time fields shifted by d (a standing path runs with real time).
    void ShiftTimes(double d);
    void ClearTimes();

    double c0 = 0, c1 = 0, c2 = 0, c3 = 0, c4 = 0;
    double rampTime = 1.0;
    double currentRate = 1.0;
    double targetRate = 1.0;
    double endTime = 0;
    double endPosition = 0;
    double startTime = 0;
    double startPosition = 0;
    double lastTime = 0;
    double lastPosition = 0;
};
