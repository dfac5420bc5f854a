#include "coordinated/pathdynamics/path_dynamics_planner.h"

#include <algorithm>
#include <cmath>

#include "charts/low_dof/component_bodies.h"
#include "coordinated/segments/path_segment_core.h"
#include "math/nearly_equal.h"
#include "motion/dynlimits/coordinates_dyn_limit.h"
#include "profiles/point_to_point/point_to_point.h"
#include "profiles/point_to_point/stop_to_position.h"
#include "profiles/point_to_point/velocity_transition.h"

namespace {
namespace planner_detail {

constexpr double kRestTolerance = 1e-12;
constexpr double kAtRestAfterCut = 1e-10;
constexpr double kTargetTolerance = 1e-10;
constexpr double kLengthTolerance = 1e-12;
constexpr double kLengthRelative = 5e-13;

bool IsBefore(double x, double end) {
    if (!(x < end - kLengthTolerance)) return false;
    if (!std::isfinite(x) || !std::isfinite(end)) return true;
    return x < end - std::fabs(end + x) * kLengthRelative;
}

// The path's position set at path length s (identity when it has none).
HRESULT FillPositionSetAtPathLength(IPathGeometry& path, double s, PositionSet& set) {
    if (!path.CanFillPositionSet()) return S_OK_;
    HRESULT r = S_OK_;
    double u = 0.0;
    path.ParameterAtPathLength(r, s, u);
    if (Failed(r)) return r;
    path.FillPositionSet(r, u, set);
    return r;
}

// Relative and absolute room of a state against a box's bounds.
constexpr double kBandTolerance = 1e-9;

bool WithinAbove(double x, double bound) { return x <= bound + std::fabs(bound) * kBandTolerance + kBandTolerance; }

// Shares of the highest hand-over speed a banded motion tries.
constexpr double kHandoverShares[] = {1.0, 0.8, 0.6, 0.4};
// A banded motion is taken where it is this much sooner than the plain one.
constexpr double kBandGain = 1e-6;

double JerkOf(const LimitBox& b) { return std::fmin(b.jmax, -b.jmin); }
double AccelerationOf(const LimitBox& b) { return std::fmin(b.amax, -b.amin); }

// The hand-over acceleration at speed v: the most the box (at its jerk, up
// to its speed) and the launch box hold.
double HandoverAcceleration(const LimitBox& box, const LimitBox& launch, double v) {
    const double a = std::fmin(AccelerationOf(box), AccelerationOf(launch));
    return std::fmin(a, std::sqrt(std::fmax(0.0, 2.0 * JerkOf(box) * (box.vmax - v))));
}

// The highest hand-over speed: the launch box still holds its state
// (bringing its acceleration to 0 at the launch's jerk ends within the
// launch's speed). The test grows with the speed where the launch's jerk is
// at least the box's.
double HandoverSpeed(const LimitBox& box, const LimitBox& launch) {
    const double jl = JerkOf(launch);
    auto holds = [&](double v) {
        const double a = HandoverAcceleration(box, launch, v);
        return v + a * a / (2.0 * jl) <= launch.vmax;
    };
    double lo = 0.0, hi = std::fmin(box.vmax, launch.vmax);
    if (!(hi > 0.0) || !(jl > 0.0) || !std::isfinite(hi)) return 0.0;
    if (holds(hi)) return hi;
    // In closed form: below vA the acceleration is the boxes' a, above it
    // the box's rise to its speed at its jerk jb; the root is taken where it
    // holds (a few steps down for rounding), else bisected.
    const double a = std::fmin(AccelerationOf(box), AccelerationOf(launch)), jb = JerkOf(box);
    const double vA = box.vmax - a * a / (2.0 * jb);
    double v = launch.vmax - a * a / (2.0 * jl);
    if (!(v <= vA) && jl > jb) v = (launch.vmax * jl - jb * box.vmax) / (jl - jb);
    if (std::isfinite(v) && v > 0.0 && v < hi) {
        for (int k = 0; k < 4; ++k, v -= std::fabs(v) * 1e-15 + 1e-300)
            if (holds(v)) return v;
    }
    for (int k = 0; k < 40; ++k) {
        const double m = 0.5 * (lo + hi);
        (holds(m) ? lo : hi) = m;
    }
    return lo;
}

// Wider in acceleration and jerk on both sides than upper, at a lower speed.
bool IsWiderBelow(const LimitBox& l, const LimitBox& b) {
    const bool wider = l.amax >= b.amax && l.amin <= b.amin && l.jmax >= b.jmax && l.jmin <= b.jmin &&
                       (l.amax > b.amax || l.jmax > b.jmax);
    return wider && l.vmax > 0.0 && l.vmax < b.vmax && IsLimitBoxValid(l);
}

}  // namespace planner_detail
}  // namespace

bool BoxHoldsState(const LimitBox& b, const MotionState1D& s) {
    using planner_detail::WithinAbove;
    const double v = s.velocity, a = s.acceleration;
    if (!WithinAbove(a, b.amax) || !WithinAbove(-a, -b.amin) || !WithinAbove(-v, -b.vmin)) return false;
    const double j = a > 0.0 ? b.jmax : -b.jmin;
    if (!(j > 0.0)) return a == 0.0 && WithinAbove(v, b.vmax);
    return WithinAbove(v + a * a / (2.0 * j), b.vmax);
}

LimitBox WidenJerkForDeceleration(const LimitBox& box, const MotionState1D& s, double cap) {
    LimitBox b = box;
    if (s.velocity > 0.0 && s.acceleration < 0.0) {
        const double g = std::fmin(s.acceleration * s.acceleration / (2.0 * s.velocity), cap);
        if (b.jmax < g) {
            b.jmax = g;
            b.jmin = std::fmin(-g, b.jmin);
        }
    }
    return b;
}

VelocityEnvelope ExtendEnvelope(const VelocityEnvelope& next, const LimitSpan& segment, bool correct) {
    VelocityEnvelope e(next);
    if (correct && e.upper.Count() > 0) {
        const EnvelopePiece& f = e.upper.Front();
        const double x0 = f.begin, x1 = f.end;
        const double b = IsNearlyEqual(f.ValueAt(x0), f.ValueAt(x1), 1e-12, 1e-12) ? x1 : x0;
        const bool beyond =
            b > x0 + 1e-12 && (!std::isfinite(x0) || !std::isfinite(b) || b > x0 + std::fabs(x0 + b) * 5e-9);
        if (beyond) {
            LimitBox clip = segment.box;
            clip.amin = std::fmin(0.0, b);
            e.AppendSection(0.0, clip);
        }
    }
    e.AppendSection(segment.s1 - segment.s0, segment.box);
    return e;
}

bool EnvelopeEquals(const VelocityEnvelope& a, const VelocityEnvelope& b) {
    const EnvelopePiece& fa = a.upper.Front();
    const EnvelopePiece& fb = b.upper.Front();
    if (!(fa.begin == fb.begin && fa.ValueAt(fa.begin) == fb.ValueAt(fb.begin))) return false;
    if (!(a.lower.begin == b.lower.begin && a.lower.ValueAt(a.lower.begin) == b.lower.ValueAt(b.lower.begin)))
        return false;
    if (fa.begin < 0.0 && !(a.lower.c0 == b.lower.c0 && a.lower.c1 == b.lower.c1 && a.lower.c2 == b.lower.c2 &&
                            a.lower.begin == b.lower.begin && a.lower.end == b.lower.end))
        return false;
    const EnvelopePiece& la = a.upper.Back();
    const EnvelopePiece& lb = b.upper.Back();
    if (!(la.end == lb.end && la.ValueAt(la.end) == lb.ValueAt(lb.end))) return false;
    if (a.upper.Count() != b.upper.Count()) return false;
    for (uint32_t i = 0; i < a.upper.Count(); ++i) {
        const EnvelopePiece& p = a.upper[i];
        const EnvelopePiece& q = b.upper[i];
        if (!(p.c0 == q.c0 && p.c1 == q.c1 && p.c2 == q.c2 && p.begin == q.begin && p.end == q.end)) return false;
    }
    return true;
}

// ---- Set-up ----------------------------------------------------------------------------------

void PathDynamicsPlanner::Init(FixedBlockPool* pool) {
    curved_ = true;
    trajectory_.Reset();
    limits_ = PathLimitPair{};
    limitTable_.move.Clear();
    limitTable_.outer.Clear();
    segments_.Clear();
    segmentCount_ = 1;
    launch_.Clear();
    middle_.Clear();
    envelopes_.Clear();
    envelopes_.Resize(1);
    startEnvelope_.Reset();
    envelopesChanged_ = false;
    pool_ = pool;
}

void PathDynamicsPlanner::ResizeEnvelopes(uint64_t n) {
    if (n > envelopes_.Capacity()) envelopes_.Reserve(n);
    envelopes_.Resize(n);
}

void PathDynamicsPlanner::ResizeSegments(uint64_t n) {
    if (n > segments_.Capacity()) segments_.Reserve(n);
    segments_.Resize(n);
}

void PathDynamicsPlanner::SetSingleSegment(double length) {
    ResizeSegments(1);
    segments_[0] = {IntersectLimitsOverRange(limitTable_, 0.0, length, true, true), 0.0, length};
    segmentCount_ = 1;
}

HRESULT PathDynamicsPlanner::Plan(RtSharedPtr<IPathGeometry> path, PathLimitPair&& limits, uint32_t maxSegments) {
    limits_ = std::move(limits);
    if (!path) return kHrPathPlanNoMotion;
    PathLimitSamples samples = SamplePathLimits(limits_, *path, kPlanSamples, true);
    if (!samples.ok) return samples.code;
    limitTable_.move = std::move(samples.move);
    limitTable_.outer = std::move(samples.outer);
    const LimitSpanList& move = limitTable_.move;
    const LimitSpanList& outer = limitTable_.outer;
    if (move.Empty() || outer.Empty() || move.Count() != outer.Count()) return kHrPathLimitsRefinement;
    for (uint64_t i = 0; i < move.Count(); ++i)
        if (!IsLimitBoxValid(move[i].box) || !IsLimitBoxValid(outer[i].box)) return kHrPathLimitsRefinement;
    // 64 bits: a count near 2^32 must not wrap to a few segments.
    const uint64_t n = uint64_t(maxSegments) + (move.Count() > kPlanSamples - 1 ? kRefinedExtraSegments : 0);
    const double length = path->GetPathLength();
    if (n <= 1) {
        SetSingleSegment(length);
    } else {
        LimitSpanList both;
        both.Assign(move.begin(), move.end());
        for (uint64_t i = 0; i < both.Count(); ++i) {
            both[i].box = IntersectLimitBoxes(both[i].box, outer[i].box);
            if (!IsLimitBoxValid(both[i].box)) return kHrPathLimitsRefinement;
        }
        const LimitSpanList merged = MergeLimitSpans(both, n, kSegmentMergeTolerance);
        ResizeSegments(merged.Count());
        for (uint64_t i = 0; i < merged.Count(); ++i) segments_[i] = merged[i];
        segmentCount_ = merged.Count();
    }
    // Each segment's launch box: its launch spans' intersection.
    launch_.Clear();
    middle_.Clear();
    if (samples.launch.Count() == move.Count()) {
        if (segmentCount_ > launch_.Capacity()) launch_.Reserve(segmentCount_);
        uint64_t k = 0;
        for (uint64_t i = 0; i < segmentCount_; ++i) {
            LimitBox b = samples.launch[k].box;
            for (++k; k < samples.launch.Count() && samples.launch[k].s0 < segments_[i].s1; ++k)
                b = IntersectLimitBoxes(b, samples.launch[k].box);
            launch_.PushBack(b);
        }
    }
    // Where its cruise spans reach a higher speed, the segment cruises in
    // their intersection and its box becomes the middle level below it.
    if (samples.cruise.Count() == move.Count()) {
        if (segmentCount_ > middle_.Capacity()) middle_.Reserve(segmentCount_);
        uint64_t k = 0;
        for (uint64_t i = 0; i < segmentCount_; ++i) {
            LimitBox b = samples.cruise[k].box;
            for (++k; k < samples.cruise.Count() && samples.cruise[k].s0 < segments_[i].s1; ++k)
                b = IntersectLimitBoxes(b, samples.cruise[k].box);
            middle_.PushBack(segments_[i].box);
            if (planner_detail::IsWiderBelow(segments_[i].box, b)) segments_[i].box = b;
        }
    }
    envelopes_.Clear();
    ResizeEnvelopes(segmentCount_);
    startEnvelope_.Reset();
    BuildEnvelopes(startEnvelope_);
    curved_ = PathCurves(*path);
    const RtSharedPtr<PathTimeLaw> law = MakePathTimeLaw(pool_, {0.0, 0.0, 0.0});
    const HRESULT r = PlanSegmentsFrom(0, law, path);
    // A new job has no earlier law to keep.
    if (r == kHrPathPastAxes) trajectory_.Reset();
    return r;
}

bool PathDynamicsPlanner::PathCurves(IPathGeometry& path) const {
    if (limitTable_.outer.Empty() || !limits_.outer) return false;
    // Every piece of a path holds a span's middle.
    CMotionState state;
    // Along a line the spans' derivatives repeat to the bit: their scaling
    // to the path length is answered from the memo (the same bits).
    PathLengthScaleMemo memo;
    const bool uniform = path.HasUniformDescriptor();
    StateDescriptor descriptor = uniform ? path.GetStateDescriptor(0.0) : StateDescriptor{};
    // On a chart that lays its coordinates out, a line's repeated rates
    // answer from this memo (the same bits).
    CoordinateRouteMemo coordinateMemo;
    // A core of lines gives every span the first one's rates to the bit;
    // where that span took the translation route (its memo kept), the
    // others' derivatives differ from its at most in the signs of zeros.
    const auto* core = uniform ? dynamic_cast<const PathSegmentCore*>(&path) : nullptr;
    const bool steady = core && core->HasSteadyVelocity();
    // A proportional table answers every length within [0, L].
    const ArcLengthTable* table = steady ? core->PathTable().Get() : nullptr;
    const double answered = table && table->kind == kTableLinear ? table->totalLength : -1.0;
    bool repeats = false;
    for (uint64_t i = 0; i < limitTable_.outer.Count(); ++i) {
        const double middle = 0.5 * (limitTable_.outer[i].s0 + limitTable_.outer[i].s1);
        if (repeats && middle >= 0.0 && middle <= answered) continue;
        HRESULT r = S_OK_;
        double u = 0.0;
        path.ParameterAtPathLength(r, middle, u);
        if (Failed(r)) return true;
        if (repeats) continue;
        if (!uniform) descriptor = path.GetStateDescriptor(u);
        // Only the coordinates are read: the frame state is not scaled.
        if (!EvaluateCoordinatesAtPathLengthOfParameter(path, r, u, descriptor, state, coordinateMemo))
            EvaluateAtPathLengthOfParameter(path, r, u, descriptor, state, 3, memo);
        if (Failed(r)) return true;
        for (uint64_t k = 0; k < state.acceleration.Count(); ++k)
            if (!(std::fabs(state.acceleration[k]) <= kStraightTolerance)) return true;
        for (uint64_t k = 0; k < state.jerk.Count(); ++k)
            if (!(std::fabs(state.jerk[k]) <= kStraightTolerance)) return true;
        repeats = steady && coordinateMemo.valid;
    }
    return false;
}

bool PathDynamicsPlanner::IsPlanned() const {
    if (!trajectory_ || !trajectory_->Path() || !trajectory_->Path()->IsValid()) return false;
    const RtSharedPtr<IMotionLaw>& law = trajectory_->TimeLaw();
    if (!law || !law->IsValid()) return false;
    if (!(std::fabs(law->GetStartPosition()) <= 1e-8)) return false;
    if (!IsNearlyEqual(law->GetEndPosition(), trajectory_->Path()->GetPathLength(), 1e-8, 1e-6)) return false;
    for (uint64_t i = 0; i < segments_.Count(); ++i)
        if (!(segments_[i].box.vmax > 0.0)) return false;
    return segmentCount_ == segments_.Count();
}

HRESULT PathDynamicsPlanner::AdoptTrajectory(RtSharedPtr<IPathGeometry> path, RtSharedPtr<IMotionLaw> timeLaw,
                                             PathLimitPair&& limits) {
    if (!path) return kHrPathPlanNoMotion;
    // In place: a blend's hand-over adopts in the execution task, which
    // allocates nothing (the lists keep the room of the job's own plan).
    // A failed sampling keeps the table as it was.
    SamplePathLimitsInto(limits, *path, kAdoptSamples, limitTable_.move, limitTable_.outer);
    if (envelopes_.Count() > 0) {
        envelopes_.Resize(1);
        envelopes_[0].Reset();
    } else {
        ResizeEnvelopes(1);
    }
    limits_ = std::move(limits);
    // Not evaluated here (the execution task): a later stop is checked on samples.
    curved_ = true;
    launch_.Clear();
    middle_.Clear();
    const double length = path->GetPathLength();
    trajectory_ = MakePathTrajectory(pool_, std::move(path), std::move(timeLaw));
    SetSingleSegment(length);
    return S_OK_;
}

// ---- Envelopes -------------------------------------------------------------------------------

void PathDynamicsPlanner::BuildEnvelopes(VelocityEnvelope& endEnvelope) {
    if (segmentCount_ == 0 || envelopes_.Count() < segmentCount_ || segments_.Count() < segmentCount_) return;
    const VelocityEnvelope end(endEnvelope);
    if (!EnvelopeEquals(envelopes_[segmentCount_ - 1], end) || startEnvelope_.IsAtRest()) {
        envelopesChanged_ = true;
        envelopes_[segmentCount_ - 1] = end;
        for (uint64_t k = segmentCount_ - 1; k >= 1; --k)
            envelopes_[k - 1] = ExtendEnvelope(envelopes_[k], segments_[k], true);
    } else {
        envelopesChanged_ = false;
    }
    startEnvelope_ = ExtendEnvelope(envelopes_[0], segments_[0], true);
    endEnvelope = startEnvelope_;
}

// ---- Planning --------------------------------------------------------------------------------

HRESULT PathDynamicsPlanner::PlanFromState(const MotionState1D& state, const RtSharedPtr<IPathGeometry>& path) {
    const RtSharedPtr<PathTimeLaw> law = MakePathTimeLaw(pool_, {state.velocity, state.acceleration, 0.0});
    return PlanSegmentsFrom(0, law, path);
}

HRESULT PathDynamicsPlanner::PlanSegmentsFrom(uint64_t index, const RtSharedPtr<PathTimeLaw>& law,
                                              const RtSharedPtr<IPathGeometry>& path) {
    const double kept = law->GetDuration();
    RtSharedPtr<PathTimeLaw> attempt = law;
    // The boxes as they were, for a law no narrowing brings within the axes.
    RtInlineVector<LimitBox, 3> boxes;
    const bool changed = envelopesChanged_;
    // Launch boxes in the first round; a banded law the check refuses is
    // planned plainly in the same boxes before any narrowing.
    bool banded = !launch_.Empty();
    for (uint32_t round = 0;;) {
        HRESULT r = kHrPathPlanNoMotion;
        for (uint64_t i = index; i < segmentCount_; ++i) {
            const LimitBox box = WidenedBox(i, segments_[i].box, attempt->GetEndState());
            if (!AppendSegmentMotion(i, *attempt, box, banded)) break;
            if (i + 1 == segmentCount_) r = S_OK_;
        }
        if (r >= 0 || index >= segmentCount_) r = TakeLaw(path, attempt, kept);
        if (r >= 0) return r;
        const bool plainAgain = banded && r == kHrPathPastAxes;
        banded = false;
        if (plainAgain) {
            attempt = MakePathTimeLaw(pool_, law->GetStartState());
            attempt->AppendLaw(law, kept);
            continue;
        }
        if (r != kHrPathPastAxes || round + 1 >= kNarrowingRounds) {
            if (round > 0) {
                for (uint64_t k = index; k < segmentCount_ && k - index < boxes.Count(); ++k)
                    segments_[k].box = boxes[k - index];
                NarrowSegmentsFrom(index, 1.0);
                envelopesChanged_ = changed;
            }
            return r;
        }
        // The law up to where it is replanned, kept as it runs.
        attempt = MakePathTimeLaw(pool_, law->GetStartState());
        attempt->AppendLaw(law, kept);
        if (round == 0) {
            if (kept > 0.0 && !IsLawWithinAxes(*attempt, *path)) return r;
            for (uint64_t k = index; k < segmentCount_ && k < segments_.Count(); ++k) boxes.PushBack(segments_[k].box);
        }
        NarrowSegmentsFrom(index, kNarrowingScales[round]);
        ++round;
    }
}

void PathDynamicsPlanner::NarrowSegmentsFrom(uint64_t index, double f) {
    for (uint64_t k = index; k < segmentCount_ && k < segments_.Count(); ++k) {
        LimitBox& b = segments_[k].box;
        b.vmin *= f, b.vmax *= f;
        b.amin *= f * f, b.amax *= f * f;
        b.jmin *= f * f * f, b.jmax *= f * f * f;
    }
    if (segmentCount_ == 0 || envelopes_.Count() < segmentCount_ || segments_.Count() < segmentCount_) return;
    for (uint64_t k = segmentCount_ - 1; k >= 1; --k)
        envelopes_[k - 1] = ExtendEnvelope(envelopes_[k], segments_[k], true);
    startEnvelope_ = ExtendEnvelope(envelopes_[0], segments_[0], true);
    envelopesChanged_ = true;
}

HRESULT PathDynamicsPlanner::TakeLaw(const RtSharedPtr<IPathGeometry>& path, const RtSharedPtr<PathTimeLaw>& law,
                                     double from) {
    if (!IsLawWithinAxes(*law, *path, from)) return kHrPathPastAxes;
    trajectory_ = MakePathTrajectory(pool_, path, law);
    return S_OK_;
}

LimitBox PathDynamicsPlanner::WidenedBox(uint64_t i, const LimitBox& box, const MotionState1D& s) const {
    const LimitBox open = WidenJerkForDeceleration(box, s);
    if (!(open.jmax > box.jmax) || limitTable_.outer.Empty()) return open;
    const LimitBox axes = IntersectLimitsOverRange(limitTable_, segments_[i].s0, segments_[i].s1, false, true);
    return WidenJerkForDeceleration(box, s, std::fmin(axes.jmax, -axes.jmin));
}

namespace {
namespace axes_check_detail {

// The axes' limits read only coordinates of the jets' charts and the
// additional axes: no entry needs the frame's derivatives.
bool ReadsCoordinatesOnly(const DynLimit& axes) {
    const auto* coordinates = dynamic_cast<const CoordinatesDynLimit*>(&axes);
    if (!coordinates) return false;
    uint8_t translational = 0, angular = 0;
    coordinates->GetRequiredFrameDerivatives(translational, angular);
    return !translational && !angular;
}

// The samples' coordinates route where the chart lays its coordinates into
// x, y and z (the path length the origin's) and every axis entry is one of
// the chart's coordinates or an additional axis: the route's sums on the
// entries' coordinates alone, compared with each entry's limits as
// IsWithinLimits does, without the frame and the jet set. A sample whose
// laid rates are not finite takes the full route.
struct DirectCoordinates {
    static constexpr uint32_t kEntries = CoordinateMotionPoint::kCapacity;
    // An entry's bounds with their absolute tolerances, the acceleration's
    // for a positive and a negative velocity (infinite where not finite):
    // within them the entry passes its limits' test at once.
    struct Bounds {
        double velocity;
        double up[2];
        double down[2];
        double jerk;
    };
    CMotionState state;
    const McsComponentLayout* layout = nullptr;
    // The coordinates laid into x, y and z, in that order (the other
    // components are +0: they change the origin's sums at most in the signs
    // of zeros).
    uint32_t laid = 0;
    uint32_t origin[3] = {};
    uint32_t count = 0;
    uint32_t index[kEntries] = {};
    const LimitSet* limits[kEntries] = {};
    Bounds bounds[kEntries] = {};

    static double Above(double limit, double absolute) {
        return IsFiniteLimit(limit) ? limit + absolute : std::numeric_limits<double>::infinity();
    }
    static double Below(double limit, double absolute) {
        return IsFiniteLimit(limit) ? -limit - absolute : -std::numeric_limits<double>::infinity();
    }

    // False: the full route for every sample.
    bool Bind(IPathGeometry& path, const StateDescriptor& descriptor, const CoordinatesDynLimit& axes,
              const DynLimitTolerances& t) {
        const CMcsChart* chart = descriptor.chart.Get();
        layout = chart ? chart->DirectFrameLayout() : nullptr;
        if (!layout || !ConvertsAsTranslation(*layout) || MetricOfLengthKind(path, path.GetLengthMetricKind()) != 0)
            return false;
        SetStateDescriptor(state, descriptor);
        if (!HoldsChartValues(state)) return false;
        const uint64_t dof = chart->GetDofCount();
        const uint64_t rates =
            std::min(state.velocity.Count(), std::min(state.acceleration.Count(), state.jerk.Count()));
        if (dof > 6 || descriptor.additionalAxisCount > 8 || layout->count > dof || rates < layout->count) return false;
        laid = 0;
        for (uint8_t c = 0; c < 3; ++c)
            for (uint32_t i = 0; i < layout->count; ++i)
                if (layout->component[i] == c) origin[laid++] = i;
        if (laid != layout->count) return false;
        const CoordinateLimitEntries& entries = axes.Entries();
        if (entries.Count() > kEntries) return false;
        count = 0;
        for (const CoordinateLimitEntry& e : entries) {
            uint64_t k = 0;
            if (e.boundChart) {
                if (!IsSameChart(chart, e.boundChart) || e.boundIndex < 0 || uint64_t(e.boundIndex) >= dof)
                    return false;
                k = uint64_t(e.boundIndex);
            } else if (e.id.kind == kCoordinateKindAdditionalAxis) {
                if (e.id.value >= descriptor.additionalAxisCount || e.id.value >= 8) return false;
                k = dof + e.id.value;
                if (k >= state.position.Count()) return false;
            } else {
                return false;
            }
            if (k >= rates) return false;
            const LimitSet& l = e.limits;
            const double absolute = t.accelerationAbsolute;
            bounds[count] = {Above(l.velocity, t.velocityAbsolute),
                             {Above(l.acceleration, absolute), Above(l.deceleration, absolute)},
                             {Below(l.deceleration, absolute), Below(l.acceleration, absolute)},
                             Above(l.jerk, t.jerkAbsolute)};
            index[count] = uint32_t(k);
            limits[count++] = &l;
        }
        return true;
    }

    // 1 within, 0 not, -1 for the full route.
    int Holds(IPathGeometry& path, double u, double v, double a, double j, const DynLimitTolerances& tolerances) {
        double* p = state.position.Data();
        double* d1 = state.velocity.Data();
        double* d2 = state.acceleration.Data();
        double* d3 = state.jerk.Data();
        path.Evaluate(u, p, d1, d2, d3);
        // The origin's products in the route's order of x, y and z.
        double vv = 0.0, va = 0.0, vj = 0.0, aa = 0.0;
        for (uint32_t n = 0; n < laid; ++n) {
            const uint32_t i = origin[n];
            if (!std::isfinite(p[i]) || !std::isfinite(d1[i]) || !std::isfinite(d2[i]) || !std::isfinite(d3[i]))
                return -1;
            vv += d1[i] * d1[i], va += d1[i] * d2[i], vj += d1[i] * d3[i], aa += d2[i] * d2[i];
        }
        // The chain rule's factors to the origin's length, in the route's order.
        const double length = std::sqrt(vv);
        double fa = 0.0, fb = 0.0, fc = 0.0;
        if (std::fabs(length) > 1e-30) {
            fa = 1.0 / length;
            const double l2 = length * length;
            fb = -va / (l2 * l2);
            fc = -(vj + aa) / (l2 * l2 * length) + 4.0 * fb * fb * length;
        }
        for (uint32_t e = 0; e < count; ++e) {
            const uint32_t k = index[e];
            // To the path length, then to time.
            const double x1 = fa * d1[k], x2 = fa * fa * d2[k] + fb * d1[k];
            const double x3 = fa * fa * fa * d3[k] + 3.0 * fa * fb * d2[k] + fc * d1[k];
            const double y3 = v * v * v * x3 + 3.0 * v * a * x2 + j * x1;
            const double y2 = v * v * x2 + a * x1, y1 = v * x1;
            const Bounds& b = bounds[e];
            const int side = y1 > 0 ? 0 : 1;
            if (std::fabs(y1) <= b.velocity && y2 <= b.up[side] && y2 >= b.down[side] && std::fabs(y3) <= b.jerk)
                continue;
            if (!CoordinatesDynLimit::AreRatesWithinLimits(*limits[e], y1, y2, y3, 3, tolerances)) return 0;
        }
        return 1;
    }
};

}  // namespace axes_check_detail
}  // namespace

bool PathDynamicsPlanner::AxesHoldOnSamples(const PathTimeLaw& law, IPathGeometry& path, double from) const {
    const DynLimit* axes = limits_.outer.Get();
    if (!axes) return true;
    const DynLimitTolerances tolerances{1e-9, 1e-9, 1e-9, 1e-9, 1e-9, 1e-9};
    CMotionState state;
    PositionSet set;
    JetSet jets;
    const bool uniform = path.HasUniformDescriptor();
    StateDescriptor descriptor = uniform ? path.GetStateDescriptor(0.0) : StateDescriptor{};
    // A core whose seeds name only its own chart (or none) gives the chart
    // fill a set it skips whole, and fills it without fail: not filled.
    const PathSegmentCore* core = uniform ? dynamic_cast<const PathSegmentCore*>(&path) : nullptr;
    const bool fills = path.CanFillPositionSet() &&
                       !(core && !limits_.fill && core->FillsOnlyChart(descriptor.chart.Get()));
    // A straight path's samples repeat their derivatives (the memo's bits);
    // on a curve it would miss on every sample.
    PathLengthScaleMemo memo;
    // Where nothing reads the frame state (the set unfilled, no fill
    // callable, the axes' entries coordinates or additional axes), the
    // samples take the coordinates' route: the frame is not scaled.
    const bool coordinatesOnly = !fills && !limits_.fill && axes_check_detail::ReadsCoordinatesOnly(*axes);
    axes_check_detail::DirectCoordinates direct;
    const bool isDirect =
        coordinatesOnly && uniform &&
        direct.Bind(path, descriptor, static_cast<const CoordinatesDynLimit&>(*axes), tolerances);
    auto holds = [&](double s, double v, double a, double j) {
        HRESULT r = S_OK_;
        // The parameter looked up once for the state and the set.
        double u = 0.0;
        path.ParameterAtPathLength(r, s, u);
        if (Failed(r)) return false;
        if (isDirect) {
            const int within = direct.Holds(path, u, v, a, j, tolerances);
            if (within >= 0) return within > 0;
        }
        if (!uniform) descriptor = path.GetStateDescriptor(u);
        const bool coordinates =
            coordinatesOnly && EvaluateCoordinatesAtPathLengthOfParameter(path, r, u, descriptor, state);
        if (!coordinates && curved_)
            EvaluateAtPathLengthOfParameter(path, r, u, descriptor, state, 3);
        else if (!coordinates)
            EvaluateAtPathLengthOfParameter(path, r, u, descriptor, state, 3, memo);
        if (Failed(r)) return false;
        if (coordinates)
            ReparametrizeCoordinates(state, v, a, j, 3);
        else
            ReparametrizeMotionState(state, v, a, j, 3);
        if (fills) {
            path.FillPositionSet(r, u, set);
            if (Failed(r)) return false;
        }
        if (limits_.fill) {
            jets.Init();
            r = limits_.fill(state, set, jets);
        } else {
            ResetJetsForChartFill(jets);
            r = FillConstraintStateFromChart(state, set, jets);
        }
        return !Failed(r) && axes->IsWithinLimits(jets, 3, tolerances);
    };
    double t0 = 0.0;
    for (uint64_t i = 0; i < law.PieceCount(); ++i) {
        const TimeLawPiece& piece = law.Piece(i);
        const Profile* phases = piece.law->Phases();
        const uint32_t n = phases ? phases->Count() : 1;
        for (uint32_t k = 0; k < n; ++k) {
            const double a = phases ? std::fmin(phases->records[k].time, piece.duration) : 0.0;
            const double b = phases ? std::fmin(phases->records[k + 1].time, piece.duration) : piece.duration;
            if (!(b > a) && k > 0) continue;
            // A phase that ends before `from` was checked with the law it came from.
            if (t0 + b < from) continue;
            const uint64_t m = std::clamp<uint64_t>(uint64_t(std::ceil((b - a) / kAxesSampleSpacing)),
                                                    kAxesSamplesLeast, kAxesSamplesMost);
            // The jerk of the phase at its ends, from inside it.
            const double e = std::fmin(1e-9, (b - a) * 1e-6);
            for (uint64_t q = 0; q <= m; ++q) {
                const double t = std::fmin(std::fmax(a + (b - a) * double(q) / double(m), a + e), b - e);
                double s = 0.0, v = 0.0, acceleration = 0.0, j = 0.0;
                if (phases) {
                    // The phase's own polynomial from its start record (the
                    // piece's positions are the path's).
                    const PhaseRecord& r = phases->records[k];
                    const double tau = t - r.time;
                    j = r.jerk;
                    s = ((j / 6.0 * tau + r.acceleration / 2.0) * tau + r.velocity) * tau + r.position;
                    v = (j / 2.0 * tau + r.acceleration) * tau + r.velocity;
                    acceleration = j * tau + r.acceleration;
                } else if (!law.EvaluateAtTime(t0 + t, s, v, acceleration, j)) {
                    return false;
                }
                if (!holds(s, v, acceleration, j)) return false;
            }
        }
        t0 += piece.duration;
    }
    return true;
}

namespace {
namespace outer_check_detail {

constexpr double kRelative = 1e-9;
constexpr double kAbsolute = 1e-9;

bool Above(double x, double bound) { return x > bound + std::fabs(bound) * kRelative + kAbsolute; }
bool Below(double x, double bound) { return x < bound - std::fabs(bound) * kRelative - kAbsolute; }

// Walks the outer spans along the law's positions (which only grow).
struct OuterWalk {
    const LimitSpanList& spans;
    uint64_t first = 0;

    // The tightest box of the spans [p0, p1] crosses (a span it only
    // touches within the rounding of its ends left out).
    LimitBox Over(double p0, double p1) {
        const double tol = kRelative * std::fmax(1.0, std::fmax(std::fabs(p0), std::fabs(p1)));
        const double lo = std::fmin(p0, p1) + tol, hi = std::fmax(p0, p1) - tol;
        while (first + 1 < spans.Count() && !(spans[first].s1 > lo)) ++first;
        // A law that went back: walk from the start again.
        while (first > 0 && spans[first].s0 > lo) --first;
        LimitBox b = spans[first].box;
        for (uint64_t k = first + 1; k < spans.Count() && spans[k].s0 < hi; ++k)
            b = IntersectLimitBoxes(b, spans[k].box);
        return b;
    }
};

bool StateWithin(const LimitBox& b, double v, double a) {
    return !Above(v, b.vmax) && !Below(v, b.vmin) && !Above(a, b.amax) && !Below(a, b.amin);
}

}  // namespace outer_check_detail
}  // namespace

bool PathDynamicsPlanner::IsLawWithinOuterBox(const PathTimeLaw& law) const {
    using namespace outer_check_detail;
    // Without a maximum-dynamics limit there are no axes' maxima to hold.
    if (limitTable_.outer.Empty() || !limits_.outer) return true;
    OuterWalk walk{limitTable_.outer};
    for (uint64_t i = 0; i < law.PieceCount(); ++i) {
        const TimeLawPiece& piece = law.Piece(i);
        const double end = piece.duration;
        const Profile* phases = piece.law->Phases();
        if (!phases) {
            // Any other law: dense samples of its state and jerk.
            constexpr int kSamples = 64;
            double p0 = 0, v0 = 0, a0 = 0, j0 = 0;
            if (!piece.law->EvaluateAtTime(0.0, p0, v0, a0, j0)) return false;
            for (int k = 1; k <= kSamples; ++k) {
                double p = 0, v = 0, a = 0, j = 0;
                if (!piece.law->EvaluateAtTime(end * k / kSamples, p, v, a, j)) return false;
                const LimitBox b = walk.Over(p0, p);
                if (!StateWithin(b, v, a) || !StateWithin(b, v0, a0) || Above(j0, b.jmax) || Below(j0, b.jmin))
                    return false;
                p0 = p, v0 = v, a0 = a, j0 = j;
            }
            continue;
        }
        const PhaseRecord* r = phases->records;
        const uint32_t n = phases->Count();
        for (uint32_t k = 0; k < n && r[k].time < end; ++k) {
            const double t = std::fmin(r[k + 1].time, end) - r[k].time;
            if (!(t > 0.0)) continue;
            const double j = r[k].jerk, a0 = r[k].acceleration, v0 = r[k].velocity;
            const double a1 = a0 + j * t, v1 = v0 + (a0 + j * t / 2.0) * t;
            const double p1 = r[k + 1].time <= end ? r[k + 1].position
                                                   : r[k].position + (v0 + (a0 / 2.0 + j * t / 6.0) * t) * t;
            const LimitBox b = walk.Over(r[k].position, p1);
            if (!StateWithin(b, v0, a0) || !StateWithin(b, v1, a1) || Above(j, b.jmax) || Below(j, b.jmin))
                return false;
            // The velocity's extreme where the acceleration crosses 0.
            if (j != 0.0 && a0 * a1 < 0.0) {
                const double u = -a0 / j;
                if (!StateWithin(b, v0 + a0 * u + j * u * u / 2.0, 0.0)) return false;
            }
        }
    }
    return true;
}

RtSharedPtr<IMotionLaw> PathDynamicsPlanner::PlanSegmentMotion(const MotionState1D& state, double end,
                                                               const LimitBox& box,
                                                               const VelocityEnvelope& envelope) const {
    using namespace planner_detail;
    const EnvelopeState target = envelope.GetAdmissibleState(end - state.position, box, state);
    RtSharedPtr<SevenPhaseLaw> piece = MakeSevenPhasePiece(pool_);
    if (PlanPointToPointMove(piece->profile.BeginWrite(), state, {target.velocity, target.acceleration, end}, box)) {
        piece->profile.Commit();
        bool accepted = target.acceleration >= 0.0 || envelope.ContainsState(target, 1e-10, 1e-10);
        if (!accepted && IsStateWithinLimitBox(box, {target.velocity, target.acceleration, end}, PlannerTolerance)) {
            // The velocity once the acceleration is brought back to zero.
            const double h = target.acceleration < 0.0 ? box.jmax : box.jmin;
            const double l = -target.acceleration / h;
            const double v = target.velocity + target.acceleration * l + h * l * l / 2.0;
            accepted = v >= box.vmin - kTargetTolerance && v <= box.vmax + kTargetTolerance;
        }
        if (accepted) return piece;
    }
    if (!PlanStopUpToPosition(piece->profile.BeginWrite(), state, end, box)) return {};
    piece->profile.Commit();
    const PhaseRecord& e = piece->profile.EndRecord();
    if (std::fabs(e.velocity) <= kRestTolerance && std::fabs(e.acceleration) <= kRestTolerance &&
        IsBefore(e.position, end)) {
        RtSharedPtr<SevenPhaseLaw> move = MakeSevenPhasePiece(pool_);
        if (!PlanPointToPointMove(move->profile.BeginWrite(), state, {0.0, 0.0, end}, box)) return {};
        move->profile.Commit();
        return move;
    }
    return piece;
}

namespace {
namespace planner_detail {

// The box scaled in time by f where that still holds the state, else the
// box itself.
LimitBox ScaledWhereHeld(const LimitBox& l, const MotionState1D& state, double f) {
    if (f != 1.0) {
        const double f2 = f * f, f3 = f2 * f;
        const LimitBox scaled{l.vmin * f, l.vmax * f, l.amin * f2, l.amax * f2, l.jmin * f3, l.jmax * f3};
        if (BoxHoldsState(scaled, state)) return scaled;
    }
    return l;
}

}  // namespace planner_detail
}  // namespace

const LimitBox* PathDynamicsPlanner::LaunchBox(uint64_t i) const {
    if (i >= launch_.Count() || i >= segmentCount_ || i >= segments_.Count()) return nullptr;
    return planner_detail::IsWiderBelow(launch_[i], segments_[i].box) ? &launch_[i] : nullptr;
}

const LimitBox* PathDynamicsPlanner::MiddleBox(uint64_t i) const {
    if (i >= middle_.Count() || i >= segmentCount_ || i >= segments_.Count()) return nullptr;
    return planner_detail::IsWiderBelow(middle_[i], segments_[i].box) ? &middle_[i] : nullptr;
}

LimitBox PathDynamicsPlanner::BandBox(uint64_t i, const LimitBox& box, const MotionState1D& state, double f) const {
    using planner_detail::ScaledWhereHeld;
    if (BoxHoldsState(box, state)) return box;
    // The middle box first: of the two below the cruise it is the one nearer
    // the state's speed.
    if (const LimitBox* middle = MiddleBox(i)) {
        const LimitBox m = ScaledWhereHeld(*middle, state, f);
        if (BoxHoldsState(m, state)) return m;
    }
    const LimitBox* launch = LaunchBox(i);
    if (!launch) return box;
    const LimitBox l = ScaledWhereHeld(*launch, state, f);
    return BoxHoldsState(l, state) ? l : box;
}

bool PathDynamicsPlanner::AppendSegmentMotion(uint64_t i, PathTimeLaw& law, const LimitBox& box,
                                              bool banded) const {
    using namespace planner_detail;
    const MotionState1D state = law.GetEndState();
    const double end = segments_[i].s1;
    const VelocityEnvelope& envelope = envelopes_[i];
    const RtSharedPtr<IMotionLaw> plain = PlanSegmentMotion(state, end, box, envelope);
    const LimitBox* launch = banded ? LaunchBox(i) : nullptr;
    if (launch && !(JerkOf(*launch) >= JerkOf(box))) launch = nullptr;
    const LimitBox* middle = banded ? MiddleBox(i) : nullptr;
    if (middle && !(JerkOf(*middle) >= JerkOf(box))) middle = nullptr;
    if (!launch && !middle) {
        if (!plain) return false;
        law.AppendWhole(plain);
        return true;
    }
    // Without a launch box of its own the middle box launches (the plain
    // move in it below).
    const LimitBox& l = launch ? *launch : *middle;
    // A launch from the state where the launch box holds it, a landing where
    // the segment ends at rest.
    const EnvelopeState target = envelope.GetAdmissibleState(end - state.position, box, state);
    const bool rests = std::fabs(target.velocity) <= kRestTolerance && std::fabs(target.acceleration) <= kRestTolerance;
    const bool launches = launch && state.velocity >= 0.0 && BoxHoldsState(l, state);
    // The candidates are planned into local profiles; only the fastest is
    // copied into laws of the pool.
    SevenPhaseLaw pieces[5], best[5];
    int bestCount = 0;
    // The fastest's move into the envelope (a replan during a launch), in
    // place of its piece `bestOtherAt`.
    RtSharedPtr<IMotionLaw> bestOther;
    int bestOtherAt = -1;
    // A plain move from a state the box does not hold (a replan during a
    // launch) leaves the box: any banded motion is taken before it.
    const bool held = BoxHoldsState(box, state);
    const MotionState1D plainEnd = plain ? plain->GetEndState() : MotionState1D{0.0, 0.0, 0.0};
    // Below a cruise box what follows is entered only in a state its envelope
    // admits: the cruise's weak braking may not reach it where the middle
    // box's does.
    auto admitted = [&](const MotionState1D& e) {
        return !middle || rests || envelope.ContainsState(EnvelopeState{e.velocity, e.acceleration}, 1e-9, 1e-9);
    };
    const bool plainAdmitted = plain && admitted(plainEnd);
    double bestTime = plain && held && plainAdmitted ? plain->GetDuration() - kBandGain : INFINITY;
    bool found = false;
    auto take = [&](double time, int count, const RtSharedPtr<IMotionLaw>& other, int otherAt) {
        if (!(time < bestTime)) return;
        bestTime = time;
        found = true;
        bestCount = count;
        for (int k = 0; k < count; ++k)
            if (!other || k != otherAt) best[k] = pieces[k];
        bestOther = other;
        bestOtherAt = other ? otherAt : -1;
    };
    // Two levels: a launch and a landing in the launch box joined by a move
    // in `mid`, the segment's box or, where the segment rests at its end, the
    // middle box (the whole motion below the cruise).
    auto twoLevels = [&](const LimitBox& mid, bool own) {
        const double top = HandoverSpeed(mid, l);
        for (double share : kHandoverShares) {
            const double v = top * share;
            const double a = HandoverAcceleration(mid, l, v);
            const bool up = launches && state.velocity < v;
            if (!(v > 0.0) || (!up && !rests)) continue;
            if (!own && !up && !BoxHoldsState(mid, state)) continue;
            int n = 0;
            MotionState1D from = state;
            double time = 0.0;
            if (up) {
                if (!PlanVelocityTransitionAt(state, {v, a, 0.0}, l, pieces[n].profile.BeginWrite())) continue;
                pieces[n].profile.Commit();
                from = pieces[n].GetEndState();
                time += pieces[n].GetDuration();
                ++n;
            }
            const int middleAt = n++;
            double landAt = end;
            if (rests) {
                const PhaseBuffer buffer = pieces[n].profile.BeginWrite();
                if (!PlanVelocityTransitionAt({v, -a, 0.0}, {0.0, 0.0, 0.0}, l, buffer)) continue;
                landAt = end - buffer.records[*buffer.count].position;
                for (uint32_t k = 0; k <= *buffer.count; ++k) buffer.records[k].position += landAt;
                buffer.records[*buffer.count].position = end;
                pieces[n].profile.Commit();
                time += pieces[n].GetDuration();
                ++n;
            }
            if (!IsBefore(from.position, landAt)) continue;
            // No middle is faster than its length at the box's speed.
            if (!(time + (landAt - from.position) / mid.vmax < bestTime)) continue;
            RtSharedPtr<IMotionLaw> other;
            if (rests || (plain && held && plainAdmitted)) {
                // Into the landing, or exactly the plain move's end (what
                // follows was planned from it).
                const MotionState1D to = rests ? MotionState1D{v, -a, landAt} : plainEnd;
                if (!rests && !IsBefore(from.position, plainEnd.position)) continue;
                if (!PlanPointToPointMove(pieces[middleAt].profile.BeginWrite(), from, to, mid)) continue;
                pieces[middleAt].profile.Commit();
                time += pieces[middleAt].GetDuration();
            } else {
                // A launch state the box does not hold (a replan during the
                // launch): the move from the hand-over into the envelope.
                other = PlanSegmentMotion(from, end, mid, envelope);
                if (!other || !admitted(other->GetEndState())) continue;
                time += other->GetDuration();
            }
            take(time, n, other, middleAt);
        }
    };
    if (launch && !middle) twoLevels(box, true);
    // Three levels: the launch box, the middle box and the segment's box
    // (the cruise), from a state either lower box holds (or the box itself
    // where the segment rests at its end); into the landing through both, or
    // into the plain move's end.
    if (middle && launch && IsWiderBelow(l, *middle)) {
        const LimitBox& m = *middle;
        const double v1 = HandoverSpeed(m, l);
        const double a1 = HandoverAcceleration(m, l, v1);
        const double top = HandoverSpeed(box, m);
        const bool fromLaunch = launches && state.velocity < v1;
        const bool fromMiddle = !fromLaunch && state.velocity >= 0.0 && BoxHoldsState(m, state);
        // The launch to v1 and the landing from it are the same for every
        // share: planned once, where a share first needs them.
        SevenPhaseLaw rise, fall;
        int rose = -1, fell = -1;
        double lowAt = end;
        for (double share : kHandoverShares) {
            const double v2 = top * share;
            const double a2 = HandoverAcceleration(box, m, v2);
            const bool up = (fromLaunch || fromMiddle) && state.velocity < v2;
            if (!(v1 > 0.0) || !(v2 > v1) || (!up && !(held && rests))) continue;
            // Not at rest: exactly into the plain move's end where the box
            // holds the state, else from the top hand-over into the envelope.
            const bool intoPlain = !rests && plain && held && plainAdmitted;
            int n = 0;
            MotionState1D from = state;
            double time = 0.0;
            if (up && fromLaunch) {
                if (rose < 0) {
                    rose = PlanVelocityTransitionAt(state, {v1, a1, 0.0}, l, rise.profile.BeginWrite()) ? 1 : 0;
                    if (rose) rise.profile.Commit();
                }
                if (!rose) continue;
                pieces[n] = rise;
                from = pieces[n].GetEndState();
                time += pieces[n].GetDuration();
                ++n;
            }
            if (up) {
                if (!PlanVelocityTransitionAt(from, {v2, a2, 0.0}, m, pieces[n].profile.BeginWrite())) continue;
                pieces[n].profile.Commit();
                from = pieces[n].GetEndState();
                time += pieces[n].GetDuration();
                ++n;
            }
            const int middleAt = n++;
            double landAt = end;
            if (rests) {
                // The landing from its end: the launch box's to rest at the
                // end, the middle box's before it.
                if (fell < 0) {
                    const PhaseBuffer low = fall.profile.BeginWrite();
                    fell = PlanVelocityTransitionAt({v1, -a1, 0.0}, {0.0, 0.0, 0.0}, l, low) ? 1 : 0;
                    if (fell) {
                        lowAt = end - low.records[*low.count].position;
                        for (uint32_t k = 0; k <= *low.count; ++k) low.records[k].position += lowAt;
                        low.records[*low.count].position = end;
                        fall.profile.Commit();
                    }
                }
                if (!fell) continue;
                pieces[n + 1] = fall;
                const PhaseBuffer high = pieces[n].profile.BeginWrite();
                if (!PlanVelocityTransitionAt({v2, -a2, 0.0}, {v1, -a1, 0.0}, m, high)) continue;
                landAt = lowAt - high.records[*high.count].position;
                for (uint32_t k = 0; k <= *high.count; ++k) high.records[k].position += landAt;
                high.records[*high.count].position = lowAt;
                pieces[n].profile.Commit();
                time += pieces[n].GetDuration() + pieces[n + 1].GetDuration();
                n += 2;
            } else if (intoPlain && !IsBefore(from.position, plainEnd.position)) {
                continue;
            }
            if (!IsBefore(from.position, landAt)) continue;
            if (!(time + (landAt - from.position) / box.vmax < bestTime)) continue;
            RtSharedPtr<IMotionLaw> other;
            if (rests || intoPlain) {
                const MotionState1D to = rests ? MotionState1D{v2, -a2, landAt} : plainEnd;
                if (!PlanPointToPointMove(pieces[middleAt].profile.BeginWrite(), from, to, box)) continue;
                pieces[middleAt].profile.Commit();
                time += pieces[middleAt].GetDuration();
            } else {
                other = PlanSegmentMotion(from, end, box, envelope);
                if (!other || !admitted(other->GetEndState())) continue;
                time += other->GetDuration();
            }
            take(time, n, other, middleAt);
        }
    }
    // Where the segment rests at its end, the whole motion below the cruise
    // (the plain move in the middle box, and a launch and a landing joined
    // by a move in it); after the cruise's candidates, whose times bound
    // them (none is faster than its length at the middle box's speed).
    if (middle && rests && state.velocity >= 0.0 && BoxHoldsState(*middle, state) &&
        (end - state.position) / middle->vmax < bestTime) {
        const RtSharedPtr<IMotionLaw> low = PlanSegmentMotion(state, end, *middle, envelope);
        if (low) take(low->GetDuration(), 1, low, 0);
    }
    if (middle && launch && rests && IsWiderBelow(l, *middle)) twoLevels(*middle, false);
    // No cruise enters what follows in a state it admits: the motion stays
    // below the cruise, in the middle box (from a launch through the launch
    // box), and brakes in it into the envelope.
    if (middle && !rests && !found) {
        if (state.velocity >= 0.0 && BoxHoldsState(*middle, state)) {
            const RtSharedPtr<IMotionLaw> low = PlanSegmentMotion(state, end, *middle, envelope);
            if (low && admitted(low->GetEndState())) take(low->GetDuration(), 1, low, 0);
        }
        if (launch && IsWiderBelow(l, *middle)) twoLevels(*middle, false);
    }
    if (!found) {
        if (!plain) return false;
        law.AppendWhole(plain);
        return true;
    }
    for (int k = 0; k < bestCount; ++k) {
        if (k == bestOtherAt) {
            law.AppendWhole(bestOther);
            continue;
        }
        RtSharedPtr<SevenPhaseLaw> piece = MakeSevenPhasePiece(pool_);
        piece->profile = best[k].profile;
        law.AppendWhole(piece);
    }
    return true;
}

HRESULT PathDynamicsPlanner::ReplanFromTime(double t) {
    if (!trajectory_ || !trajectory_->TimeLaw()) return kHrPathPlanNoMotion;
    const RtSharedPtr<PathTimeLaw> law = LawUpToTime(t);
    const MotionState1D state = law->GetEndState();
    const uint64_t i = FindSegment(state.position);
    if (i >= segmentCount_) return kHrPathPlanNoMotion;
    return PlanSegmentsFrom(i, law, trajectory_->Path());
}

RtSharedPtr<PathTimeLaw> PathDynamicsPlanner::LawUpToTime(double t) const {
    const RtSharedPtr<IMotionLaw>& current = trajectory_->TimeLaw();
    const RtSharedPtr<PathTimeLaw> law = MakePathTimeLaw(pool_, current->GetStartState());
    // Past the ends the law would be read where it is not defined.
    const double d = current->GetDuration();
    law->AppendLaw(current, t < 0.0 ? 0.0 : (t > d ? d : t));
    return law;
}

// ---- Stops -------------------------------------------------------------------------------------

LimitBox PathDynamicsPlanner::StopPieceBox(uint64_t i, const MotionState1D& state, double d, double j, double f,
                                           double cap, double& exceeded) const {
    const LimitBox own = GetSegmentLimitBox(limitTable_, segments_[i].s0, segments_[i].s1, d, j, f);
    LimitBox box = own;
    if (cap < box.jmax || -cap > box.jmin) {
        // The cap takes back the stop's widening only: a stop braking more
        // gently than the plan would enter what follows faster than planned.
        const LimitBox move = GetSegmentLimitBox(limitTable_, segments_[i].s0, segments_[i].s1, d, 0.0, f);
        box.jmax = std::fmax(std::fmin(box.jmax, cap), move.jmax);
        box.jmin = std::fmin(std::fmax(box.jmin, -cap), move.jmin);
    }
    // Where resting needs more jerk than the box the stop was given, the
    // probe learns the box's bound even when the axes cap the widening.
    if (WidenJerkForDeceleration(box, state).jmax > own.jmax) exceeded = std::fmin(exceeded, own.jmax);
    // A state of a launch or a landing, which only the launch box holds,
    // stops within that.
    if ((LaunchBox(i) || MiddleBox(i)) && !BoxHoldsState(box, state)) {
        const LimitBox band = BandBox(i, box, state, f);
        if (BoxHoldsState(band, state)) return band;
    }
    return WidenedBox(i, box, state);
}

namespace {

// A stop that passes the path's end would end there at speed; a plan that
// rests at that end already stops there within its bounds.
bool PlanRestsAtPathEnd(const PathTrajectory& planned) {
    const MotionState1D end = planned.TimeLaw()->GetEndState();
    return std::fabs(end.velocity) <= planner_detail::kAtRestAfterCut &&
           std::fabs(end.acceleration) <= planner_detail::kAtRestAfterCut &&
           !planner_detail::IsBefore(planned.TimeLaw()->GetEndPosition(), planned.Path()->GetPathLength());
}

}  // namespace

HRESULT PathDynamicsPlanner::PlanStopFromTime(double t, bool& stopped, double d, double j, double f, double cap) {
    HRESULT r = kHrPathPastAxes;
    for (uint32_t round = 0; r == kHrPathPastAxes && round < kNarrowingRounds; ++round)
        r = PlanStopFromTimeOnce(t, stopped, d, j, round ? f * kNarrowingScales[round - 1] : f, cap);
    return r;
}

HRESULT PathDynamicsPlanner::PlanStopFromTimeOnce(double t, bool& stopped, double d, double j, double f,
                                                  double cap) {
    stopped = false;
    if (!trajectory_ || !trajectory_->TimeLaw() || segmentCount_ == 0) return kHrPathPlanNoMotion;
    const RtSharedPtr<PathTimeLaw> law = LawUpToTime(t);
    const double kept = law->GetDuration();
    const MotionState1D state = law->GetEndState();
    const uint64_t i = FindSegment(state.position);
    if (i < segmentCount_ && state.position < segments_[i].s1) {
        double exceeded = kUncappedStopJerk;
        const LimitBox box = StopPieceBox(i, state, d, j, f, cap, exceeded);
        if (!law->AppendStopPiece(segments_[i].s1, box, stopped)) return kHrPathPlanNoMotion;
    } else {
        stopped = std::fabs(state.velocity) <= planner_detail::kAtRestAfterCut &&
                  std::fabs(state.acceleration) <= planner_detail::kAtRestAfterCut;
    }
    const RtSharedPtr<PathTrajectory> planned = trajectory_;
    const HRESULT r = ContinueStop(i + 1, law, stopped, d, j, f, cap, kept);
    if (r >= 0 && !stopped && PlanRestsAtPathEnd(*planned)) {
        trajectory_ = planned;
        stopped = true;
    }
    return r;
}

HRESULT PathDynamicsPlanner::PlanStopFromState(const MotionState1D& state, bool& stopped, double d, double j,
                                               double f, double cap) {
    stopped = false;
    if (!trajectory_ || segmentCount_ == 0) return kHrPathPlanNoMotion;
    HRESULT r = kHrPathPastAxes;
    for (uint32_t round = 0; r == kHrPathPastAxes && round < kNarrowingRounds; ++round) {
        const RtSharedPtr<PathTimeLaw> law = MakePathTimeLaw(pool_, {state.velocity, state.acceleration, 0.0});
        stopped = false;
        r = ContinueStop(0, law, stopped, d, j, round ? f * kNarrowingScales[round - 1] : f, cap);
    }
    return r;
}

void PathDynamicsPlanner::ProbeStopPieces(uint64_t i, StopProbe& p, double d, double j, double f, double cap) const {
    for (; !p.stopped && i < segmentCount_; ++i) {
        FourPhaseLaw piece;
        const LimitBox box = StopPieceBox(i, p.exit, d, j, f, cap, p.exceededJerk);
        if (!PlanStopUpToPosition(piece.profile.BeginWrite(), p.exit, segments_[i].s1, box)) return;
        piece.profile.Commit();
        p.exit = piece.profile.GetEndState();
        p.stopped = std::fabs(p.exit.velocity) <= kStopPieceRestTolerance &&
                    std::fabs(p.exit.acceleration) <= kStopPieceRestTolerance;
    }
}

StopProbe PathDynamicsPlanner::ProbeStopFromTime(double t, double d, double j, double f, double cap) const {
    StopProbe p;
    if (!trajectory_ || !trajectory_->TimeLaw() || segmentCount_ == 0) return p;
    p.exit = LawUpToTime(t)->GetEndState();
    uint64_t i = FindSegment(p.exit.position);
    if (!(i < segmentCount_ && p.exit.position < segments_[i].s1)) {
        p.stopped = std::fabs(p.exit.velocity) <= planner_detail::kAtRestAfterCut &&
                    std::fabs(p.exit.acceleration) <= planner_detail::kAtRestAfterCut;
        ++i;
    }
    ProbeStopPieces(i, p, d, j, f, cap);
    if (!p.stopped && PlanRestsAtPathEnd(*trajectory_)) {
        p.exit = trajectory_->TimeLaw()->GetEndState();
        p.stopped = true;
    }
    return p;
}

StopProbe PathDynamicsPlanner::ProbeStopFromState(const MotionState1D& state, double d, double j, double f,
                                                  double cap) const {
    StopProbe p;
    if (!trajectory_ || segmentCount_ == 0) return p;
    p.exit = {state.velocity, state.acceleration, 0.0};
    ProbeStopPieces(0, p, d, j, f, cap);
    return p;
}

HRESULT PathDynamicsPlanner::ContinueStop(uint64_t i, const RtSharedPtr<PathTimeLaw>& law, bool& stopped, double d,
                                          double j, double f, double cap, double from) {
    double exceeded = kUncappedStopJerk;
    while (!stopped && i < segmentCount_) {
        const LimitBox box = StopPieceBox(i, law->GetEndState(), d, j, f, cap, exceeded);
        if (!law->AppendStopPiece(segments_[i].s1, box, stopped)) return kHrPathPlanNoMotion;
        ++i;
    }
    const RtSharedPtr<IPathGeometry> path = trajectory_->Path();
    const double e = law->GetEndPosition();
    const bool cut = stopped && e < path->GetPathLength();
    // Taken before the cut, so that a refused stop leaves the segments,
    // envelopes and trajectory as they were.
    const HRESULT r = TakeLaw(cut ? MakePathWindow(pool_, path, kWindowByPathLength, 0.0, e) : path, law, from);
    if (r < 0 || !cut) return r;
    const uint64_t n = std::min<uint64_t>(std::max<uint64_t>(i, 1), segmentCount_);
    segmentCount_ = n;
    segments_.Truncate(n);
    if (launch_.Count() > n) launch_.Truncate(n);
    if (middle_.Count() > n) middle_.Truncate(n);
    segments_[n - 1].s1 = trajectory_->Path()->GetPathLength();
    envelopes_.Truncate(n);
    VelocityEnvelope rest;
    BuildEnvelopes(rest);
    return S_OK_;
}

MotionState1D PathDynamicsPlanner::PropagateState(const MotionState1D& state, double limit) const {
    MotionState1D x = state;
    for (uint64_t i = FindSegment(x.position); i < segmentCount_; ++i) {
        const double c = std::fmin(segments_[i].s1, limit);
        if (x.position >= c) break;
        FourPhaseLaw stop;
        if (!PlanStopUpToPosition(stop.profile.BeginWrite(), x, c,
                                  BandBox(i, WidenedBox(i, segments_[i].box, x), x, 1.0)))
            break;
        x = stop.profile.GetEndState();
    }
    return x;
}

// ---- Cuts ----------------------------------------------------------------------------------------

HRESULT PathDynamicsPlanner::TruncateAtTime(double t) {
    if (!trajectory_ || !trajectory_->TimeLaw()) return kHrPathCutOutside;
    const RtSharedPtr<IMotionLaw>& current = trajectory_->TimeLaw();
    if (!current->IsValid()) RaiseFatalError(kFatalAbsentValue);
    if (!(t > 0.0) || t > current->GetDuration()) return kHrPathCutOutside;
    const RtSharedPtr<PathTimeLaw> law = MakePathTimeLaw(pool_, current->GetStartState());
    law->AppendLaw(current, t);
    RtSharedPtr<IPathGeometry> window =
        MakePathWindow(pool_, trajectory_->Path(), kWindowByPathLength, 0.0, law->GetEndPosition());
    if (!window->IsValid()) return kHrPathCutOutside;
    ReplacePath(std::move(window), law);
    return S_OK_;
}

void PathDynamicsPlanner::ReplacePath(RtSharedPtr<IPathGeometry> path, RtSharedPtr<IMotionLaw> timeLaw) {
    const double b = path->GetPathLength();
    const double a = trajectory_ && trajectory_->Path() ? trajectory_->Path()->GetPathLength() : b;
    const double m = std::fmin(a, b);
    if (!limitTable_.move.Empty()) TrimLimitTable(limitTable_, 0.0, m);
    if (!segments_.Empty()) {
        const uint64_t i = FindSegment(m);
        segmentCount_ = std::min<uint64_t>(i + 1, segmentCount_);
        segments_.Truncate(segmentCount_);
        if (launch_.Count() > segmentCount_) launch_.Truncate(segmentCount_);
        if (middle_.Count() > segmentCount_) middle_.Truncate(segmentCount_);
        const double f = segments_[segmentCount_ - 1].s1;
        segments_[segmentCount_ - 1].s1 = m;
        if (a > m && envelopes_.Count() >= segmentCount_) {
            envelopes_.Truncate(segmentCount_);
            envelopes_[segmentCount_ - 1].AppendSection(f - m, segments_[segmentCount_ - 1].box);
        }
    }
    trajectory_ = MakePathTrajectory(pool_, std::move(path), std::move(timeLaw));
}

HRESULT PathDynamicsPlanner::ShortenPathEnd(double x, const RtSharedPtr<IMotionLaw>& timeLaw) {
    if (!trajectory_ || !trajectory_->Path()) return kHrPathPlanNoMotion;
    const double length = trajectory_->Path()->GetLinearLength();
    if (!timeLaw || !timeLaw->IsValid() || timeLaw->GetStartPosition() != 0.0 || !(x >= 0.0) || x > length)
        return kHrPathPlanNoMotion;
    RtSharedPtr<IPathGeometry> window =
        MakePathWindow(pool_, trajectory_->Path(), kWindowByLinearLength, 0.0, length - x);
    if (!window->IsValid()) return kHrPathPlanNoMotion;
    ReplacePath(std::move(window), timeLaw);
    return S_OK_;
}

HRESULT PathDynamicsPlanner::TruncateBeforeEnd(double x, RtSharedPtr<PathTimeLaw>& timeLaw, CMotionState& state,
                                               PositionSet* positionSet) const {
    if (!trajectory_ || !trajectory_->Path() || !trajectory_->TimeLaw()) return kHrPathPlanNoMotion;
    IPathGeometry& path = *trajectory_->Path();
    const double length = path.GetLinearLength();
    if (!(x <= length)) return kHrPathPlanNoMotion;
    const double b = path.LinearToPathLength(length - x);
    if (!(b >= 0.0)) return kHrPathPlanNoMotion;
    HRESULT r = S_OK_;
    EvaluateAtPathLength(path, r, b, state, 3);
    if (Failed(r)) return r;
    if (positionSet) {
        r = planner_detail::FillPositionSetAtPathLength(path, b, *positionSet);
        if (Failed(r)) return r;
    }
    const RtSharedPtr<IMotionLaw>& current = trajectory_->TimeLaw();
    if (!current->IsValid()) RaiseFatalError(kFatalAbsentValue);
    const double target = std::fmin(current->GetEndPosition(), b);
    double time = current->GetDuration(), v = 0.0, a = 0.0, jerk = 0.0;
    if (target < current->GetEndPosition() && !current->EvaluateAtPosition(target, time, v, a, jerk))
        time = current->GetDuration();
    timeLaw = MakePathTimeLaw(pool_, current->GetStartState());
    timeLaw->AppendLaw(current, time);
    timeLaw->SetLastEndPosition(target);
    return S_OK_;
}

uint64_t PathDynamicsPlanner::FindSegment(double s) const {
    const uint64_t n = std::min<uint64_t>(segmentCount_, segments_.Count());
    for (uint64_t i = 0; i < n; ++i)
        if (s <= segments_[i].s1) return i;
    if (n == 0) return segmentCount_;
    const double last = segments_[n - 1].s1;
    if (s <= last + planner_detail::kLengthTolerance) return n - 1;
    if (std::isfinite(s) && std::isfinite(last) && s <= last + std::fabs(last + s) * planner_detail::kLengthRelative)
        return n - 1;
    return segmentCount_;
}
