// The dynamic limits of the path parameter along a path: two providers are
// asked at evenly spaced samples (refined at sharp corners), neighbouring
// samples give limit spans, spans merge into a few limit segments, and range
// queries answer the box that holds over a stretch of path. Preparation task
// only; the sampler allocates its sample and span arrays.
#pragma once

#include <cstdint>

#include "motion/dynlimits/dyn_limit.h"
#include "motion/paths/path_geometry.h"
#include "runtime/containers/rt_callable.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"

inline constexpr HRESULT kHrPathLimitsRefinement = Hr(0x98118140u);
inline constexpr HRESULT kHrConstraintCoordinates = Hr(0x9811814Au);
// A fourth chart view asked of a constraint state.
inline constexpr HRESULT kHrConstraintNoChart = Hr(0x98118F48u);

// A limit box over [s0, s1] of path length.
struct LimitSpan {
    LimitBox box;
    double s0;
    double s1;
};
static_assert(sizeof(LimitSpan) == 8 * sizeof(double));

using LimitSpanList = RtVector<LimitSpan>;

// Move spans (the second provider; a stop may widen them) and outer spans
// (the first provider; always bound) with identical boundaries.
struct PathLimitTable {
    LimitSpanList move;
    LimitSpanList outer;
};

// The providers' input at one path point from the path's motion state and
// position set. Owners with a kinematic chain fill through it.
using ConstraintStateFill = RtCallable<HRESULT(const CMotionState&, const PositionSet&, JetSet&)>;

// The frame state and the chart's and additional axes' jets of the motion
// state, then every other chart of the set (a transformation's joints)
// converted from that frame state near the set's positions. More than six
// chart or eight additional coordinates: 0x9811814A; a fourth chart
// 0x98118F48; a chart's failure its code.
HRESULT FillConstraintStateFromChart(const CMotionState& state, const PositionSet& set, JetSet& jets);
// JetSet::Init but the frame, which the chart fill above writes whole first;
// the first entry keeps its chart reference (unused while no entry counts),
// so that the fill setting the same chart again takes no new reference.
void ResetJetsForChartFill(JetSet& jets);

// Sample flag word: low byte origin velocity, acceleration and jerk; high
// byte angular velocity, acceleration and jerk.
inline constexpr uint16_t kSampleOriginDerivatives = 0x0001;
inline constexpr uint16_t kSampleAngularDerivatives = 0x0100;

struct PathLimitPair {
    RtSharedPtr<DynLimit> outer;
    RtSharedPtr<DynLimit> move;
    uint16_t flags = 0;
    // Empty: FillConstraintStateFromChart.
    ConstraintStateFill fill;

    // Takes the provider over; each present provider then marks the derived
    // values it reads.
    void SetMoveLimits(RtSharedPtr<DynLimit>&& provider);
    void UpdateFlags();
};

struct PathLimitSamples {
    bool ok = false;
    HRESULT code = S_OK_;  // on failure
    LimitSpanList move;
    LimitSpanList outer;
    // Asked for: the launch spans. Where the curve's terms scale the outer
    // box in time, the move and outer boxes' acceleration and jerk up to the
    // highest speed at which they keep every coordinate (the bound of a
    // state's speed once its acceleration is brought to 0 at the box's jerk);
    // elsewhere both boxes. Same boundaries as the others.
    LimitSpanList launch;
    // A plan's cruise boxes: the axes' acceleration and jerk cut and the box
    // scaled in time again, where that reaches a higher speed than the
    // scaled box; elsewhere both boxes. Empty where no span has one.
    LimitSpanList cruise;
};

// Samples when a path is planned and when a trajectory is adopted.
inline constexpr uint32_t kPlanSamples = 50;
inline constexpr uint32_t kAdoptSamples = 15;
// The most samples before refinement (the even grid and two per joint of a
// path of pieces, about 4000 pieces): beyond it the sampling fails with
// 0x98118140 (about 2 MB of samples and spans, and their preparation time).
inline constexpr uint64_t kMaxPathSamples = 8192;

PathLimitSamples SamplePathLimits(const PathLimitPair& pair, IPathGeometry& path, uint32_t requestedSamples,
                                  bool launches = false);
// The same into the caller's lists, written only on success; with lists of
// room enough and at most 24 samples (refinements and the joints of a path
// of pieces included) nothing is allocated.
HRESULT SamplePathLimitsInto(const PathLimitPair& pair, IPathGeometry& path, uint32_t requestedSamples,
                             LimitSpanList& move, LimitSpanList& outer, LimitSpanList* launch = nullptr,
                             LimitSpanList* cruise = nullptr);

// At most maxSegments spans (fewer where a merge costs no more than the
// tolerance in time); spans holds at least one.
LimitSpanList MergeLimitSpans(const LimitSpanList& spans, uint64_t maxSegments, double tolerance);

// The larger lower and the smaller upper bounds.
LimitBox IntersectLimitBoxes(const LimitBox& a, const LimitBox& b);
LimitBox IntersectLimitsOverRange(const PathLimitTable& table, double from, double to, bool useMove, bool useOuter);
// The move box over the range, widened by a stop's deceleration and jerk
// (finite values; the Maximum and Ignore markers: unbounded; other NaNs:
// unchanged), bounded by the outer box and scaled by the override factor.
LimitBox GetSegmentLimitBox(const PathLimitTable& table, double from, double to, double stopDeceleration,
                            double stopJerk, double overrideFactor);
// Cuts the table to [start, end], lengths relative to start.
void TrimLimitTable(PathLimitTable& table, double start, double end);
// The first move span whose s1 exceeds s; the span count when none does.
uint64_t FindSpanAfterLength(const PathLimitTable& table, double s);
