// Jerk-limited transition of one coordinate from a start state to a target
// state (velocity, acceleration and position all prescribed) in exactly a
// given duration, inside a limit box. No closed form covers every case, so a
// solver tries a fixed cascade of candidate shapes and keeps the first one
// that, integrated phase by phase, lands on the target inside the box.
// Nothing allocates; the solver lives on the caller's stack.
#pragma once

#include <cstdint>

#include "profiles/limits.h"
#include "profiles/profile.h"

// Every candidate fits in seven phases (merged phases count once).
inline constexpr uint32_t kFixedDurationPhases = 7;
// The one tolerance of the solver: all five pairs, relative and absolute.
inline constexpr double kFixedDurationTolerance = 1e-7;
// The cascade's strategies by order; 0 means none was verified.
inline constexpr uint32_t kFixedDurationStrategyCount = 12;

// On true the buffer holds the profile with absolute positions: record 0 is
// the start at time 0, the end record the target at time `duration` (within
// the solver's tolerance). On false its count is 0, or nothing was written
// when the capacity or the inputs were refused.
bool PlanFixedDurationTransition(const MotionState1D& start, const MotionState1D& target, const LimitBox& limits,
                                 double duration, const PhaseBuffer& out);
bool CheckFixedDurationInputs(const MotionState1D& start, const MotionState1D& target, const LimitBox& limits,
                              double duration);

// Turns a jerk sequence of the time-reversed problem into one of the given
// problem, in place: n + 1 times, n jerks.
void ReverseJerkSequence(double* times, double* jerks, uint32_t n);
// Rebuilds records 1..count from record 0 and the jerks and start times.
void ReintegrateRecords(const PhaseBuffer& buffer);

struct ToleranceGroup {
    double relative;
    double absolute;
};

struct ThreePhaseSwitchTimes {
    double jerks[3];
    double times[4];
    bool ok;
};

// Outer jerks given, middle jerk and both switching times solved (and the
// middle jerk clamped into the box).
ThreePhaseSwitchTimes SolveThreePhaseSwitchTimes(double firstJerk, double lastJerk, double duration,
                                                 const LimitBox& limits, const MotionState1D& start,
                                                 const MotionState1D& target);
// The last phase's length of the same shape, from the time-reversed problem
// where it is the first switching time (no cancellation in T - t2).
bool SolveLastPhaseDurationReversed(double duration, const MotionState1D& start, const MotionState1D& target,
                                    double firstJerk, double lastJerk, double& lastPhase);

// The problem behind one bisection of the cruise-start duration, in the
// working frame (possibly time-reversed).
struct CruiseCandidateParameters {
    uint32_t sign;  // of the end part's root: 0 for +, 1 for -
    MotionState1D start;
    MotionState1D target;
    LimitBox limits;
    double duration;
    double startJerk;
    double endJerk;
    double cruiseVelocity;
    double targetPosition;
};

// End position of the cruise shape whose start part lasts x; the no-value
// NaN when its end part has no real solution.
double EvaluateCruiseCandidateEndPosition(double x, const CruiseCandidateParameters& p);
bool IsCruiseNoValue(double x);
// Root of EvaluateCruiseCandidateEndPosition - targetPosition on [a, b].
bool BisectCruiseStartDuration(const CruiseCandidateParameters& p, double a, double b, double& x,
                               double relWidth, double absWidth, double residual);

class FixedDurationSolver {
public:
    explicit FixedDurationSolver(const PhaseBuffer& out);

    // The cascade, on relative positions (start position 0).
    bool Solve(double duration, const LimitBox& limits, const MotionState1D& start, const MotionState1D& target);
    // Order (1..12) of the strategy whose candidate the last Solve kept.
    uint32_t LastStrategy() const { return lastStrategy_; }

    // Writes and verifies a candidate; `times` is clamped in place.
    bool TryJerkSequence(const double* jerks, double* times, uint32_t n, const LimitBox& limits, double duration,
                         const MotionState1D& start, const MotionState1D& target);
    bool VerifyProfile(const LimitBox& limits, double duration, const MotionState1D& target) const;

    bool TryTwoPhase(double T, const LimitBox& L, const MotionState1D& S, const MotionState1D& X);
    bool TrySymmetricThreePhase(double T, const LimitBox& L, const MotionState1D& S, const MotionState1D& X);
    bool TryLimitJerkThreePhase(double T, const LimitBox& L, const MotionState1D& S, const MotionState1D& X);

    bool TryAccelerationLimitFourPhase(double T, const LimitBox& L, const MotionState1D& S, const MotionState1D& X,
                                       bool mirror);
    bool TryDoubleAccelerationLimitFivePhase(double T, const LimitBox& L, const MotionState1D& S,
                                             const MotionState1D& X);
    bool TryAccelerationLimitCruiseSixPhase(double T, const LimitBox& L, const MotionState1D& S,
                                            const MotionState1D& X, bool mirror);

    bool TryCruiseAtVelocityLimit(double T, const LimitBox& L, const MotionState1D& S, const MotionState1D& X,
                                  bool mirror);
    bool TryTouchVelocityLimitFivePhase(double T, const LimitBox& L, const MotionState1D& S,
                                        const MotionState1D& X);
    bool TryVelocityLimitCruiseBisection(double T, const LimitBox& L, const MotionState1D& S,
                                         const MotionState1D& X);

private:
    PhaseBuffer buffer_;
    ToleranceGroup position_;
    ToleranceGroup velocity_;
    ToleranceGroup acceleration_;
    ToleranceGroup jerk_;
    ToleranceGroup time_;
    uint32_t lastStrategy_ = 0;
};

// The polynomials whose roots give the free switching times, exposed so that
// their tests can hold them against integrated profiles. Coefficients are
// written in ascending powers.
namespace detail {

// Both switching times of {Ja, Jm, Jc} over [0, T] (Jm eliminated).
void ThreePhaseSwitchQuadratic(double Ja, double Jc, double T, double v0, double a0, double dv, double da, double dp,
                               double c[3]);
// The second switching time s of {k + d, k - d, k + d}, times {0, s - T/2, s, T}.
void SymmetricThreePhaseQuadratic(double T, double v0, double a0, double dv, double da, double dp, double c[3]);
// The ends t2, t3 of the free middle phase of {J1, 0, Jm, J4}.
void FourPhaseSwitchQuadratic(double J1, double A, double J4, double T, const MotionState1D& Y,
                              const MotionState1D& X, double c[3]);
// The ends H, J of the middle ramp of {h, 0, L, 0, h} from hold A1 to hold A2.
void DoubleLimitSwitchQuadratic(double A1, double A2, double h, double T, const MotionState1D& S,
                                const MotionState1D& X, double c[3]);
// The cruise start t2 of {d, c, 0, c, d} cruising at e; s is the signed root
// of (a0^2 + 2 d (e - v0)) (a1^2 + 2 d (e - v1)).
void TouchLimitCruiseStartQuadratic(double d, double e, double s, double T, const MotionState1D& S,
                                    const MotionState1D& X, double c[3]);

// The switching times of {J1, 0, J3, 0, J5, J6} for a given cruise end t4.
struct SixPhaseShape {
    double J1, A, J3, J5, J6;
};
void SixPhaseTimes(const SixPhaseShape& s, double T, const MotionState1D& Y, const MotionState1D& X, double t4,
                   double times[7]);
// 24 A J1^2 J3^2 (J5 - J6)^2 (P(t4) - X.p), P the end position.
void SixPhaseCruiseEndQuartic(const SixPhaseShape& s, double T, const MotionState1D& Y, const MotionState1D& X,
                              double c[5]);

}  // namespace detail
