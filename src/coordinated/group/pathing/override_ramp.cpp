/*
 * Maps time to a path position whose rate glides to a target. Evaluate starts a new ramp when the
 * target differs, then Hold samples it and stores the time and position from which the next ramp
 * starts. Past endTime the position runs on linearly at currentRate.
 */
#include "coordinated/group/pathing/override_ramp.h"

#include "math/roots/roots.h"

OverrideRampSample OverrideRamp::At(double t) const {
    if (t >= endTime) return {(t - endTime) * currentRate + endPosition, currentRate, 0, 0};
    return OnRamp(t - startTime);
}

OverrideRampSample OverrideRamp::OnRamp(double s) const {
    return {c0 + s * (c1 + s * (c2 + s * (c3 + s * c4))) + startPosition,
            c1 + s * (2 * c2 + s * (3 * c3 + s * 4 * c4)), 2 * c2 + s * (6 * c3 + s * 12 * c4), 6 * c3 + 24 * c4 * s};
}

OverrideRampSample OverrideRamp::Evaluate(double t) {
    // NaN never equals itself, so a NaN target replans every call.
    if (Pending()) ReplanOver(NominalDuration());
    return Hold(t);
}

OverrideRampSample OverrideRamp::Hold(double t) {
    const OverrideRampSample r = At(t);
    lastTime = t;
    lastPosition = r.position;
    return r;
}

double OverrideRamp::NominalDuration() const {
    const OverrideRampSample from = At(lastTime);
    const double b = from.rate, c = from.rateChange;
    const double dv = targetRate - b;
    const double g = 3.0 / (2.0 * rampTime);
    double best = -1;
    // Constant term first, the roots are durations at which the peak rate change reaches +g or -g,
    // the peak of a unit change over rampTime. From rate 1 at rest to 0.5 with rampTime 1, the
    // second gives 0.5 s.
    const double quadratics[2][3] = {{9 * dv * dv, -6 * dv * (c + g), c * (c + 3 * g)},
                                     {9 * dv * dv, -6 * dv * (c - g), c * (c - 3 * g)}};
    for (const auto& q : quadratics) {
        double roots[2];
        uint32_t count = 0;
        if (SolveQuadraticRealRoots(q, 1e-12, true, true, roots, &count) != kRootsOk) continue;
        for (uint32_t i = 0; i < count; ++i)
            if (roots[i] > 0 && roots[i] < rampTime && roots[i] > best) best = roots[i];
    }
    return best > 0 ? best : rampTime;
}

void OverrideRamp::ReplanOver(double h) {
    // Sampled before currentRate changes, because At uses that rate once the old ramp has ended.
    const OverrideRampSample from = At(lastTime);
    const double b = from.rate, c = from.rateChange, d = from.position;
    currentRate = targetRate;
    // h must not be zero.
    const double m = 1.0 / h;
    const double dr = currentRate - b;
    c0 = 0;
    c1 = b;
    c2 = c / 2;
    c3 = (dr * m - 2 * c / 3) * m;
    c4 = (c / 4 - 0.5 * dr * m) * m * m;
    startTime = lastTime;
    startPosition = d;
    endTime = lastTime + h;
    endPosition = c0 + h * (c1 + h * (c2 + h * (c3 + h * c4))) + d;
}

void OverrideRamp::Settle() {
    currentRate = targetRate;
    // Ending the ramp at lastTime puts later samples on the linear branch, starting at
    // lastPosition.
    endTime = lastTime;
    endPosition = lastPosition;
}

void OverrideRamp::ShiftTimes(double d) {
    endTime += d;
    endPosition += d;
    startTime += d;
    startPosition += d;
}

void OverrideRamp::ClearTimes() {
    endTime = endPosition = startTime = startPosition = lastTime = lastPosition = 0;
}
