// The state inside an interval of a knot trajectory, and inside one segment
// at a given acceleration or velocity. One rule everywhere: integrate forward
// from the earlier end and backward from the later end, then blend by where
// the query lies, so that the result meets both ends exactly.
#pragma once

#include <cstdint>

#include "axis/planner/foundation/knot_trajectory.h"

// End-time tolerance of a trajectory query: absolute, and relative to the
// magnitude of the times.
inline constexpr double kEndTimeAbsoluteTolerance = 1e-10;
inline constexpr double kEndTimeRelativeTolerance = 5e-11;
// A trajectory of a single knot answers times up to this.
inline constexpr double kSingleKnotTimeTolerance = 1e-10;

// True when t does not lie after the end time E, within the tolerance.
bool IsNotAfterEndTime(double t, double E);

// Weight of the forward result for a query `since` after the start and
// `until` before the end of an interval.
double BlendWeight(double since, double until);
// B + w (F - B), the position in extended precision.
KnotSample BlendSamples(const KnotSample& forward, const KnotSample& backward, double w);

struct TaggedKnotSample {
    ExtendedPosition position;
    double velocity = 0.0;
    double acceleration = 0.0;
    PhaseTag tag = PhaseTag::Free;
};

TaggedKnotSample EvaluateKnotInterval(const KnotInterval& interval);

// One segment: start state, its jerk, end state.
struct StateSegmentRef {
    const KnotSample* start = nullptr;
    const double* jerk = nullptr;
    const KnotSample* end = nullptr;
};

struct SegmentEvaluation {
    bool ok = false;
    uint8_t code = 0;  // on failure, per evaluator below
    KnotSample sample;
};

// Failure codes of EvaluateJerkSegmentAtAcceleration.
inline constexpr uint8_t kJerkNotPositive = 0;
inline constexpr uint8_t kAccelerationOutsideSegment = 1;
// Failure codes of EvaluateAccelerationSegmentAtVelocity.
inline constexpr uint8_t kStartAccelerationNotPositive = 0;
inline constexpr uint8_t kJerkNotZero = 1;
inline constexpr uint8_t kVelocityOutsideSegment = 2;

SegmentEvaluation EvaluateJerkSegmentAtAcceleration(double acceleration, const StateSegmentRef& segment);
SegmentEvaluation EvaluateAccelerationSegmentAtVelocity(double velocity, const StateSegmentRef& segment);
