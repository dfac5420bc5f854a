/*
 * Checks a request for a transition of fixed duration, solves it in a frame where the start
 * position is zero, and rebuilds the records from the true start. The solver works directly in the
 * caller's buffer, so a failed candidate is dropped by setting the count to zero. TryJerkSequence
 * turns switching times and jerks into records, and VerifyProfile judges the integrated result
 * against box, target and duration. ReverseJerkSequence converts a solution found backwards in
 * time.
 */
#include "profiles/fixed_duration/fixed_duration.h"

#include <cmath>

#include "profiles/fixed_duration/fixed_duration_internal.h"

using namespace fixed_duration_detail;

namespace {

// A duration at or below this is no duration.
constexpr double kZeroDuration = 1e-12;
// Input check: the target within the box and off a bound it would leave.
constexpr double kInputBoxTolerance = 1e-10;
constexpr double kBoundMatchTolerance = 1e-12;
// Input check: the jerk bounds must open at least this far.
constexpr double kMinimumJerkMagnitude = 0.01;
constexpr double kLargestAcceleration = 1e10;
constexpr double kLargestVelocity = 1e8;
constexpr double kLargestJerk = 1e15;

bool IsBoxAcceptable(const LimitBox& l) {
    if (!IsFiniteValue(l.vmin) || !IsFiniteValue(l.vmax) || !IsFiniteValue(l.amin) || !IsFiniteValue(l.amax) ||
        !IsFiniteValue(l.jmin) || !IsFiniteValue(l.jmax))
        return false;
    // The velocity range must be open, while equal acceleration bounds pass.
    if (!(l.vmin < l.vmax) || !(l.amin <= l.amax)) return false;
    if (!(l.jmin < 0.0) || !(l.jmax > 0.0) || !(l.jmin <= -kMinimumJerkMagnitude) ||
        !(l.jmax >= kMinimumJerkMagnitude))
        return false;
    // The box need not contain zero acceleration, but neither bound is zero.
    if (l.amin == 0.0 || l.amax == 0.0) return false;
    return l.amax <= kLargestAcceleration && l.amin >= -kLargestAcceleration && l.vmax <= kLargestVelocity &&
           l.vmin >= -kLargestVelocity && l.jmax <= kLargestJerk && l.jmin >= -kLargestJerk;
}

bool IsInBox(const LimitBox& l, const MotionState1D& s) {
    return InRangeWithTolerance(l.vmin, s.velocity, l.vmax, kInputBoxTolerance, kInputBoxTolerance) &&
           InRangeWithTolerance(l.amin, s.acceleration, l.amax, kInputBoxTolerance, kInputBoxTolerance);
}

}  // namespace

bool CheckFixedDurationInputs(const MotionState1D& s, const MotionState1D& x, const LimitBox& l, double T) {
    if (!IsBoxAcceptable(l)) return false;
    // A duration down to -1e-12 is accepted here, and the planner then treats it as zero.
    if (!IsFiniteValue(T) || !(T >= -kZeroDuration)) return false;
    if (!IsMotionStateFinite(s) || !IsMotionStateFinite(x)) return false;
    if (!IsInBox(l, x)) return false;
    // Arriving on a velocity bound with the acceleration pointing out of the
    // box means the velocity was outside it just before.
    if (IsNearlyEqual(x.velocity, l.vmin, kBoundMatchTolerance, kBoundMatchTolerance) &&
        !(x.acceleration <= kInputBoxTolerance))
        return false;
    // The same rule mirrored: arriving at vmax = 5 with acceleration -1 means the velocity was
    // about 5.1 a tenth of a second earlier. Only the target is tested this way; the start just
    // has to lie in the box.
    if (IsNearlyEqual(x.velocity, l.vmax, kBoundMatchTolerance, kBoundMatchTolerance) &&
        !(x.acceleration >= -kInputBoxTolerance))
        return false;
    return IsInBox(l, s);
}

bool PlanFixedDurationTransition(const MotionState1D& s, const MotionState1D& x, const LimitBox& l, double T,
                                 const PhaseBuffer& out) {
    if (out.capacity < kFixedDurationPhases) return false;
    FixedDurationSolver solver(out);
    if (!CheckFixedDurationInputs(s, x, l, T)) return false;
    const double tol = kFixedDurationTolerance;
    // With no time to move, the only possible answer is to stay, so target and start must already
    // agree within the solver's tolerance.
    if (std::fabs(T) <= kZeroDuration) {
        if (!IsNearlyEqual(x.position, s.position, tol, tol) || !IsNearlyEqual(x.velocity, s.velocity, tol, tol) ||
            !IsNearlyEqual(x.acceleration, s.acceleration, tol, tol))
            return false;
        out.Reset(s);
        return true;
    }
    // Near a position of 1e9, neighbouring doubles are about 1.2e-7 apart, as coarse as the
    // absolute tolerance. Solving from zero keeps short moves precise there.
    const MotionState1D rs{s.velocity, s.acceleration, 0.0};
    const MotionState1D rx{x.velocity, x.acceleration, x.position - s.position};
    out.Reset(rs);
    if (!solver.Solve(T, l, rs, rx)) return false;
    // Re-base on the true start so that every record is the exact integral
    // of the jerks from it.
    PhaseRecord& r0 = out.records[0];
    r0.velocity = s.velocity;
    r0.acceleration = s.acceleration;
    r0.position = s.position;
    r0.time = 0.0;
    // Record 0 must be complete before this call. The phase times and jerks carry over unchanged,
    // because shifting the position affects neither.
    ReintegrateRecords(out);
    return true;
}

// Goes upwards because each record is integrated from the one before, which must already be
// rebuilt. The buffer holds count + 1 records, the last being the end state.
void ReintegrateRecords(const PhaseBuffer& b) {
    const uint32_t n = *b.count;
    for (uint32_t k = 1; k <= n; ++k) {
        const PhaseRecord& r = b.records[k - 1];
        PhaseRecord& e = b.records[k];
        const double d = e.time - r.time;
        const double j = r.jerk;
        e.velocity = (j / 2.0 * d + r.acceleration) * d + r.velocity;
        e.acceleration = j * d + r.acceleration;
        // Horner form of the cubic. For j = 6, d = 1, a = 2, v = 3 and position 0, the velocity
        // becomes 8, the acceleration 8 and the position 5.
        e.position = ((j / 6.0 * d + r.acceleration / 2.0) * d + r.velocity) * d + r.position;
    }
}

// Reversing time flips the sign of jerk as well as the order of the phases. Times {0, 1, 3} with
// jerks {2, -1} become {0, 2, 3} with {1, -2}.
void ReverseJerkSequence(double* times, double* jerks, uint32_t n) {
    for (uint32_t i = 0, k = n; i < k; ++i, --k) {
        const double t = times[i];
        times[i] = times[k];
        times[k] = t;
    }
    // The n > 0 test matters because n - 1 wraps round for an unsigned zero.
    for (uint32_t i = 0, k = n - 1; n > 0 && i < k; ++i, --k) {
        const double j = jerks[i];
        jerks[i] = jerks[k];
        jerks[k] = j;
    }
    for (uint32_t i = 0; i < n; ++i) jerks[i] = -jerks[i];
    // After the swap the first entry is the old final time, and it has to be saved because the
    // loop overwrites it in its first step.
    const double end = times[0];
    for (uint32_t i = 0; i <= n; ++i) times[i] = end - times[i];
}

FixedDurationSolver::FixedDurationSolver(const PhaseBuffer& out)
    : buffer_(out),
      position_{kFixedDurationTolerance, kFixedDurationTolerance},
      velocity_{kFixedDurationTolerance, kFixedDurationTolerance},
      acceleration_{kFixedDurationTolerance, kFixedDurationTolerance},
      jerk_{kFixedDurationTolerance, kFixedDurationTolerance},
      time_{kFixedDurationTolerance, kFixedDurationTolerance} {}

bool FixedDurationSolver::Solve(double T, const LimitBox& L, const MotionState1D& S, const MotionState1D& X) {
    // The order is part of the behaviour: the simpler shapes win.
    lastStrategy_ = 0;
    // Counts attempts, so the recorded strategy number is its place in the list below; moving a
    // line renumbers the strategies.
    uint32_t order = 0;
    const auto kept = [&](bool verified) {
        ++order;
        if (verified) lastStrategy_ = order;
        return verified;
    };
    if (kept(TryLimitJerkThreePhase(T, L, S, X))) return true;
    if (kept(TryTwoPhase(T, L, S, X))) return true;
    if (kept(TrySymmetricThreePhase(T, L, S, X))) return true;
    if (kept(TryAccelerationLimitFourPhase(T, L, S, X, false))) return true;
    if (kept(TryAccelerationLimitFourPhase(T, L, S, X, true))) return true;
    if (kept(TryDoubleAccelerationLimitFivePhase(T, L, S, X))) return true;
    if (kept(TryCruiseAtVelocityLimit(T, L, S, X, true))) return true;
    if (kept(TryCruiseAtVelocityLimit(T, L, S, X, false))) return true;
    if (kept(TryTouchVelocityLimitFivePhase(T, L, S, X))) return true;
    if (kept(TryVelocityLimitCruiseBisection(T, L, S, X))) return true;
    if (kept(TryAccelerationLimitCruiseSixPhase(T, L, S, X, false))) return true;
    if (kept(TryAccelerationLimitCruiseSixPhase(T, L, S, X, true))) return true;
    *buffer_.count = 0;
    return false;
}

bool FixedDurationSolver::TryJerkSequence(const double* jerks, double* times, uint32_t n, const LimitBox& L,
                                          double T, const MotionState1D& S, const MotionState1D& X) {
    for (uint32_t i = 0; i < n; ++i)
        if (!IsAtMost(times[i], times[i + 1], time_.relative, time_.absolute)) return false;
    // Inversions within the tolerance become phases of zero length.
    times[0] = 0.0;
    times[n] = std::fmax(times[n], 0.0);
    // Each time is held between its predecessor and the end, so no phase length is negative. Times
    // {0, 2.00000001, 2} become {0, 2, 2}. VerifyProfile still compares the end time with T, so
    // clamping cannot pass off a wrong duration.
    for (uint32_t i = 1; i < n; ++i) times[i] = std::fmin(std::fmax(times[i - 1], times[i]), times[n]);
    buffer_.Reset(S);
    for (uint32_t i = 0; i < n; ++i) buffer_.AppendPhaseByJerk(times[i + 1] - times[i], jerks[i], true);
    if (VerifyProfile(L, T, X)) return true;
    *buffer_.count = 0;
    return false;
}

bool FixedDurationSolver::VerifyProfile(const LimitBox& L, double T, const MotionState1D& X) const {
    // Velocity can peak inside a phase, where the acceleration crosses zero, so the whole range is
    // tested and not just the end state. Acceleration is linear within a phase and has its
    // extremes at the phase ends.
    const ValueRange v = Profile::GetVelocityRange(buffer_.records, *buffer_.count);
    if (!InRangeWithTolerance(L.vmin, v.lowest, L.vmax, velocity_.relative, velocity_.absolute) ||
        !InRangeWithTolerance(L.vmin, v.highest, L.vmax, velocity_.relative, velocity_.absolute))
        return false;
    const ValueRange a = ProfileView(buffer_).GetAccelerationRange();
    if (!InRangeWithTolerance(L.amin, a.lowest, L.amax, acceleration_.relative, acceleration_.absolute) ||
        !InRangeWithTolerance(L.amin, a.highest, L.amax, acceleration_.relative, acceleration_.absolute))
        return false;
    const PhaseRecord& e = buffer_.EndRecord();
    return IsNearlyEqual(X.acceleration, e.acceleration, acceleration_.relative, acceleration_.absolute) &&
           IsNearlyEqual(X.velocity, e.velocity, velocity_.relative, velocity_.absolute) &&
           IsNearlyEqual(X.position, e.position, position_.relative, position_.absolute) &&
           IsNearlyEqual(T, e.time, time_.relative, time_.absolute);
}
