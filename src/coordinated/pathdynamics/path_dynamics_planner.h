// The path-dynamics planner: turns a path and a pair of dynamic-limit
// providers into a jerk-limited time law of the path length, segment by
// segment under a few constant limit boxes, each segment ending inside the
// velocity envelope of everything after it; and cuts, stops and replans the
// planned trajectory. Preparation task only; the owner serialises access and
// hands the trajectory to the execution task by shared handle.
#pragma once

#include <cstdint>
#include <limits>

#include "coordinated/pathdynamics/fixed_block_pool.h"
#include "coordinated/pathdynamics/path_limits.h"
#include "coordinated/pathdynamics/path_time_law.h"
#include "profiles/envelope/velocity_envelope.h"
#include "runtime/containers/rt_inline_vector.h"

inline constexpr HRESULT kHrPathPlanNoMotion = Hr(0x98118F48u);
inline constexpr HRESULT kHrPathCutOutside = Hr(0x98118148u);
// What the group reports when Plan succeeds but IsPlanned does not hold.
inline constexpr HRESULT kHrPathNotPlanned = Hr(0x98118F4Au);
// A law (new, replanned or stopped) that would take an axis past its
// maxima after the narrowing rounds: refused.
inline constexpr HRESULT kHrPathPastAxes = kHrPathNotPlanned;

// Time-merge tolerance of Plan's segments.
inline constexpr double kSegmentMergeTolerance = 1e-6;
// Segments Plan may add when corner refinement raised the span count.
inline constexpr uint64_t kRefinedExtraSegments = 6;

// Plans and stops refused by the axes' check are tried again this many
// times in all, the boxes ahead scaled in time by the factors (speed f,
// acceleration f^2, jerk f^3, as every axis's terms scale).
inline constexpr uint32_t kNarrowingRounds = 4;
inline constexpr double kNarrowingScales[kNarrowingRounds - 1] = {0.97, 0.92, 0.8};
// A coordinate's d2 or d3 along the path below this is a straight path.
inline constexpr double kStraightTolerance = 1e-9;
// The axes' own test samples each phase of a law 0.5 ms apart, at least 4
// and at most 24 times (a cruise on an arc keeps its jerk; 12 let an
// N-coordinate blend's jerk peak of 20 120 against 20 000 pass).
inline constexpr double kAxesSampleSpacing = 5e-4;
inline constexpr uint64_t kAxesSamplesLeast = 4;
inline constexpr uint64_t kAxesSamplesMost = 24;

// A stop's jerk left as its segments' boxes give it.
inline constexpr double kUncappedStopJerk = std::numeric_limits<double>::infinity();

// A stop worked out without planning it: where it ends, whether at rest, and
// the smallest jerk bound of a segment whose own box could not bring it to
// rest (there the jerk is widened past the box; infinite when nowhere).
struct StopProbe {
    MotionState1D exit{0.0, 0.0, 0.0};
    bool stopped = false;
    double exceededJerk = kUncappedStopJerk;
};

class PathDynamicsPlanner {
public:
    explicit PathDynamicsPlanner(FixedBlockPool* pool = nullptr) { Init(pool); }
    PathDynamicsPlanner(const PathDynamicsPlanner&) = delete;
    PathDynamicsPlanner& operator=(const PathDynamicsPlanner&) = delete;

    void Init(FixedBlockPool* pool);

    // Every law planned here (from rest, a replan, a plan from a state, a
    // stop) becomes the trajectory only through `TakeLaw`: within the axes
    // (IsLawWithinAxes) or, after the narrowing rounds, refused with
    // kHrPathPastAxes and the trajectory kept as it was (a new job from
    // rest has none). Plans from rest to rest; the handles are taken over.
    HRESULT Plan(RtSharedPtr<IPathGeometry> path, PathLimitPair&& limits, uint32_t maxSegments);
    bool IsPlanned() const;
    // A path with a time law of its own, as one segment.
    HRESULT AdoptTrajectory(RtSharedPtr<IPathGeometry> path, RtSharedPtr<IMotionLaw> timeLaw, PathLimitPair&& limits);

    // The path's state `distance` of linear length before its end, and the
    // current law up to where it reaches that point. Changes nothing.
    HRESULT TruncateBeforeEnd(double distance, RtSharedPtr<PathTimeLaw>& timeLaw, CMotionState& state,
                              PositionSet* positionSet) const;
    HRESULT ShortenPathEnd(double distance, const RtSharedPtr<IMotionLaw>& timeLaw);
    HRESULT TruncateAtTime(double t);
    // Keeps the law up to t and stops after it: deceleration and jerk widen
    // the move limits, the factor scales the box; the stop's jerk stays
    // within the cap unless resting needs more.
    HRESULT PlanStopFromTime(double t, bool& stopped, double stopDeceleration, double stopJerk,
                             double overrideFactor, double jerkCap = kUncappedStopJerk);
    HRESULT PlanStopFromState(const MotionState1D& state, bool& stopped, double stopDeceleration, double stopJerk,
                              double overrideFactor, double jerkCap = kUncappedStopJerk);
    // The stops above as they would be planned; changes nothing.
    StopProbe ProbeStopFromTime(double t, double stopDeceleration, double stopJerk, double overrideFactor,
                                double jerkCap) const;
    StopProbe ProbeStopFromState(const MotionState1D& state, double stopDeceleration, double stopJerk,
                                 double overrideFactor, double jerkCap) const;
    // Rebuilds the envelopes from the end condition; answers the start
    // envelope through the argument.
    void BuildEnvelopes(VelocityEnvelope& endEnvelope);
    void ReplacePath(RtSharedPtr<IPathGeometry> path, RtSharedPtr<IMotionLaw> timeLaw);
    HRESULT PlanFromState(const MotionState1D& state, const RtSharedPtr<IPathGeometry>& path);
    HRESULT ReplanFromTime(double t);
    // The state reached at path position x when the motion brakes from the
    // state within the boxes of the segments it crosses (rest, where it
    // stands before x); the state itself when it is at or past x.
    MotionState1D PropagateState(const MotionState1D& state, double x) const;
    // Where a stop from the state ends (or the state at the limit).
    MotionState1D PredictStopState(const MotionState1D& state, double positionLimit) const {
        return PropagateState(state, positionLimit);
    }
    uint64_t FindSegment(double s) const;
    // The check a new job's law from rest passes before it becomes the
    // trajectory (`Plan` refuses it with kHrPathPastAxes otherwise): each
    // phase's velocity (its ends and where its
    // acceleration crosses 0), acceleration and jerk within the outer box
    // (the axes' maxima) of every limit span the phase crosses; a law of
    // another kind on 64 samples a piece. True without an outer table.
    bool IsLawWithinOuterBox(const PathTimeLaw& law) const;
    // The axes' own test: the maximum-dynamics limit asked for the
    // coordinates' velocity, acceleration and jerk along the path
    // (`IsWithinLimits`) at every phase's ends and inside it
    // (kAxesSampleSpacing, 4 to 24 samples a phase).
    bool AxesHoldOnSamples(const PathTimeLaw& law, IPathGeometry& path, double from = 0.0) const;
    // On a straight path the outer box, and where it is stricter than the
    // axes their own test; on a curve the axes' own test on the samples
    // (the outer box holds the curve's terms at its span samples only).
    // Phases that end before `from` are taken as checked (the part of a
    // law kept by a replan or a stop).
    bool IsLawWithinAxes(const PathTimeLaw& law, IPathGeometry& path, double from = 0.0) const {
        if (curved_) return AxesHoldOnSamples(law, path, from);
        return IsLawWithinOuterBox(law) || AxesHoldOnSamples(law, path, from);
    }
    // Whether any coordinate's d2 or d3 along the path is not 0 (at the
    // middle of every outer span); false without the axes' limit.
    bool PathCurves(IPathGeometry& path) const;

    const RtSharedPtr<PathTrajectory>& Trajectory() const { return trajectory_; }
    const PathLimitPair& Limits() const { return limits_; }
    const PathLimitTable& LimitTable() const { return limitTable_; }
    uint64_t SegmentCount() const { return segmentCount_; }
    const LimitSpan& Segment(uint64_t i) const { return segments_[i]; }
    uint64_t SegmentVectorCount() const { return segments_.Count(); }
    // Segment i's launch box where it widens the segment's box in
    // acceleration or jerk at a lower speed (null elsewhere, see BandBox).
    const LimitBox* LaunchBox(uint64_t i) const;
    const LimitBox* MiddleBox(uint64_t i) const;
    const VelocityEnvelope& Envelope(uint64_t i) const { return envelopes_[i]; }
    uint64_t EnvelopeCount() const { return envelopes_.Count(); }
    const VelocityEnvelope& StartEnvelope() const { return startEnvelope_; }
    bool EnvelopesChanged() const { return envelopesChanged_; }
    FixedBlockPool* Pool() const { return pool_; }

private:
    // The segments from index on planned after the law; a law the axes'
    // check refuses is planned again with the boxes from index on narrowed,
    // and where no round passes, the boxes and envelopes are as they were.
    HRESULT PlanSegmentsFrom(uint64_t index, const RtSharedPtr<PathTimeLaw>& law,
                             const RtSharedPtr<IPathGeometry>& path);
    // The one place a planned or stopped law becomes the trajectory: held to
    // the axes or refused with kHrPathPastAxes, the trajectory unchanged.
    HRESULT TakeLaw(const RtSharedPtr<IPathGeometry>& path, const RtSharedPtr<PathTimeLaw>& law, double from);
    // The boxes from index on scaled in time by f, the envelopes rebuilt.
    void NarrowSegmentsFrom(uint64_t index, double f);
    HRESULT PlanStopFromTimeOnce(double t, bool& stopped, double stopDeceleration, double stopJerk,
                                 double overrideFactor, double jerkCap);
    RtSharedPtr<IMotionLaw> PlanSegmentMotion(const MotionState1D& state, double end, const LimitBox& box,
                                              const VelocityEnvelope& envelope) const;
    // The motion through segment i from the law's end appended: the plain
    // move in the box, or, where the segment has a launch box and `banded`,
    // a launch and a landing in the launch box joined by a move in the box
    // wherever that arrives sooner at the same end. False: nothing planned.
    bool AppendSegmentMotion(uint64_t i, PathTimeLaw& law, const LimitBox& box, bool banded) const;
    // The box a stop, a probe or a propagation from the state takes in
    // segment i: the given one, or the segment's launch box (scaled by f)
    // where only that holds the state.
    LimitBox BandBox(uint64_t i, const LimitBox& box, const MotionState1D& state, double f) const;
    // The stop pieces appended from segment index on and the law taken
    // (the law's part before `from` kept from a checked one).
    HRESULT ContinueStop(uint64_t index, const RtSharedPtr<PathTimeLaw>& law, bool& stopped, double stopDeceleration,
                         double stopJerk, double overrideFactor, double jerkCap, double from = 0.0);
    // The box of a stop piece in segment i from the state: capped in jerk,
    // widened where resting needs it; `exceeded` takes the segment's own
    // jerk bound where the widening passes it.
    LimitBox StopPieceBox(uint64_t i, const MotionState1D& state, double stopDeceleration, double stopJerk,
                          double overrideFactor, double jerkCap, double& exceeded) const;
    // The stop pieces from segment i on, as ContinueStop appends them.
    void ProbeStopPieces(uint64_t i, StopProbe& probe, double stopDeceleration, double stopJerk,
                         double overrideFactor, double jerkCap) const;
    // The segment's box opened for a decelerating state as far as the outer
    // box's jerk over the segment allows.
    LimitBox WidenedBox(uint64_t i, const LimitBox& box, const MotionState1D& state) const;
    // A new law from the current law's start holding it up to t.
    RtSharedPtr<PathTimeLaw> LawUpToTime(double t) const;
    void ResizeEnvelopes(uint64_t n);
    void ResizeSegments(uint64_t n);
    void SetSingleSegment(double length);

    RtSharedPtr<PathTrajectory> trajectory_;
    PathLimitPair limits_;
    PathLimitTable limitTable_;
    RtInlineVector<LimitSpan, 3> segments_;
    uint64_t segmentCount_ = 1;
    // Per segment (up to segmentCount_; none after an adoption).
    RtInlineVector<LimitBox, 3> launch_;
    RtInlineVector<LimitBox, 3> middle_;
    RtInlineVector<VelocityEnvelope, 3> envelopes_;
    VelocityEnvelope startEnvelope_;
    bool envelopesChanged_ = false;
    bool curved_ = true;
    FixedBlockPool* pool_ = nullptr;
};

// Whether the box holds the state and where it leads: its acceleration
// within, and its speed, once the acceleration is brought to 0 at the box's
// jerk (or came from 0 so), within the speeds. A box whose every such state
// keeps the axes keeps them on every motion inside it from there.
bool BoxHoldsState(const LimitBox& box, const MotionState1D& state);
// The box with its jerk range opened so that a decelerating state (v > 0,
// a < 0) can still bring its acceleration to zero before it stands, never
// past the cap (the axes' jerk on the path): a state that needs more cannot
// rest within the axes, and its plan fails the outer-box check.
LimitBox WidenJerkForDeceleration(const LimitBox& box, const MotionState1D& state,
                                  double jerkCap = kUncappedStopJerk);
// The envelope in front of a segment; `correct` first clips a flat first
// piece with the segment's box.
VelocityEnvelope ExtendEnvelope(const VelocityEnvelope& next, const LimitSpan& segment, bool correct);
// Exact comparison; any NaN makes two envelopes unequal.
bool EnvelopeEquals(const VelocityEnvelope& a, const VelocityEnvelope& b);
