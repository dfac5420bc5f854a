#include "coordinated/pathdynamics/path_limits.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "coordinated/pathdynamics/origin_jets.h"
#include "coordinated/segments/path_segment_core.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"
#include "motion/dynlimits/container_dyn_limit.h"
#include "motion/dynlimits/coordinates_dyn_limit.h"
#include "motion/dynlimits/limit_min_max.h"
#include "motion/dynlimits/path_dyn_limit.h"
#include "motion/states/motion_state.h"
#include "runtime/containers/rt_inline_vector.h"
#include "runtime/util/no_value.h"

namespace {
namespace path_limits_detail {

// What a provider leaves where it bounds nothing.
constexpr double kUnsetLimit = 1.23456e99;
constexpr double kUnbounded = 1e100;
constexpr double kCornerCosine = 0.7071067811865476;
constexpr double kReversalCosine = -1e-6;
constexpr double kNegligibleDirection = 1e-12;
constexpr uint32_t kMaxPendingInsertions = 3;
constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();

// IntersectLimitBoxes, in line where the spans' loops take it.
inline LimitBox Intersection(const LimitBox& a, const LimitBox& b) {
    return {LimitMax(a.vmin, b.vmin), LimitMin(a.vmax, b.vmax), LimitMax(a.amin, b.amin),
            LimitMin(a.amax, b.amax), LimitMax(a.jmin, b.jmin), LimitMin(a.jmax, b.jmax)};
}

// One path point as far as the spans need it: its length, the direction of
// the tool centre point and both providers' answers. The providers are
// asked right after the point is evaluated, so one work state serves all.
struct PathSample {
    double s;
    Vec3 direction;
    LimitBox move;
    LimitBox outer;
    // Where the curve's terms scale the outer box: both boxes' acceleration
    // and jerk up to the highest speed at which they keep the coordinates
    // (launched); elsewhere the span takes both boxes.
    LimitBox launch;
    bool launched;
    // A plan's cruise box where it reaches a higher speed than the scaled
    // box (cruised).
    LimitBox cruise;
    bool cruised;
};

// Inline for the few a group's pair holds (the axes' and a move's own), so
// that an adoption in the execution task allocates nothing.
using CoordinateLimitList = RtInlineVector<const CoordinatesDynLimit*, 8>;

// An adopted trajectory's samples and their refinements stay inline (the
// execution task adopts at a blend's hand-over); a plan's spill over.
using SampleList = RtInlineVector<PathSample, 24>;

// Coordinate limits whose motion terms a sample holds; any further ones
// read the jets at each box.
constexpr uint64_t kHeldMotionPoints = 2;

struct Sampler {
    const PathLimitPair& pair;
    IPathGeometry& path;
    double length;
    double step;
    uint64_t last;  // index of the end sample before refinement
    SampleList& samples;
    JetSet jets;
    // One work state for all samples, so that the descriptor is copied and
    // the vectors sized once per path rather than per sample.
    CMotionState state;
    // The path's positions of the sample's point: written whole (its used
    // entries, pose and values) where the path fills them, so one serves all
    // and keeps its chart references from sample to sample.
    PositionSet set;
    // The providers that are path limits, which share the terms of their
    // bounds at a sample (null: asked through the interface).
    const PathDynLimit* outerPath;
    const PathDynLimit* movePath;
    // A path whose descriptors are all the same gives its first sample's to
    // all (a descriptor copy takes and drops a chart reference).
    bool uniform;
    bool described;
    StateDescriptor descriptor;
    // A segment core whose every seed set passes the chart test below: each
    // sample then takes the path limits alone, and its set need not be filled
    // (the fill cannot fail there, and nothing but the test reads the set).
    const PathSegmentCore* core = nullptr;
    bool fillChecked = false;
    bool limitsOnly = false;
    // Such a core's set is read by nothing where the jets come from the
    // chart fill (which skips the path's own chart): it is not filled.
    bool setUnread = false;
    // The move provider's one path limit where it is that or a container
    // of only that (the group's element box): asked through its terms on
    // the jets' origin derivatives, the container's one call each.
    const PathDynLimit* moveTerms = nullptr;
    // The outer provider where it is the axes' coordinate limits, asked in
    // one pass over its entries.
    const CoordinatesDynLimit* outerCoordinates = nullptr;
    // The coordinate limits either provider holds (itself or in a container).
    CoordinateLimitList coordinateLimits{};
    // The first ones' motion terms at the sample, taken once for all the
    // boxes the sample scales (the outer coordinates' with their bounds).
    CoordinateMotionPoint points[kHeldMotionPoints]{};
    bool outerPointTaken = false;
    // The samples take their launch boxes (a plan's sampling); the last
    // one's speed.
    bool launches = false;
    double launchSpeed = 0.0;
    // The outer coordinates' and the move terms' last answers: samples
    // along a line repeat their derivatives to the bit, and so the bounds.
    // Kept on a core whose velocity is steady (its pieces lines): elsewhere
    // every sample would miss them.
    bool memos = false;
    CoordinateRestMemo outerMemo{};
    PathLengthScaleMemo scaleMemo{};
    // The origin's derivatives of the last frame that turns at no rate.
    struct {
        bool valid = false;
        uint32_t signs = 0;
        Vec3 v, a, j;
        Vec3 velocity, acceleration, jerk;
    } originMemo{};
    struct {
        bool valid = false;
        Vec3 velocity, acceleration, jerk;
        LimitBox box;
    } moveMemo{};
    // A line's sample on a chart that lays its coordinates into x, y and z
    // (the scaling memo's route) is its rates' and its position's signs
    // alone, where the providers read derivatives only and no set: each of
    // the steps above answers to the bit from those. A sample whose
    // positions have the kept one's signs takes its answers whole.
    bool lineSamples = false;
    bool moved = false;
    struct {
        bool valid = false;
        uint64_t signs = 0;
        Vec3 direction;
        LimitBox move, outer;
    } lineMemo{};
};

// The path limit a provider amounts to: itself, or the one child of a
// container holding nothing else (which answers its child's bounds).
const PathDynLimit* SolePathLimit(const DynLimit* provider) {
    if (const auto* path = dynamic_cast<const PathDynLimit*>(provider)) return path;
    const auto* container = dynamic_cast<const ContainerDynLimit*>(provider);
    if (!container || container->Children().Count() != 1) return nullptr;
    return dynamic_cast<const PathDynLimit*>(container->Children()[0].Get());
}

// The work state as a new one stands once the path's descriptor d is set:
// d's own chart, count and options, every value 0, the identity frame at
// rest. Where d differs from the state's in anything, the descriptor is
// cleared and set again as on a new state.
void PrepareSampleState(CMotionState& state, const StateDescriptor& d) {
    const StateDescriptor& own = state.descriptor;
    if (own.chart.Get() != d.chart.Get() || own.additionalAxisCount != d.additionalAxisCount ||
        std::memcmp(own.options, d.options, sizeof(own.options)) != 0) {
        state.descriptor = StateDescriptor{};
        for (AxisValueVector* v : {&state.position, &state.velocity, &state.acceleration, &state.jerk}) v->Truncate(0);
    }
    for (AxisValueVector* v : {&state.position, &state.velocity, &state.acceleration, &state.jerk})
        for (double& x : *v) x = 0.0;
    // A chart that lays its coordinates out writes the whole frame (pose and
    // every twist, at the samples' order 3) before anything reads it.
    const CMcsChart* chart = d.chart.Get();
    if (!chart || !chart->DirectFrameLayout()) IdentityFrameState(state.frame);
}

void QueryProvider(const DynLimit* provider, const JetSet& jets, LimitBox& box) {
    box = {-kUnsetLimit, kUnsetLimit, -kUnsetLimit, kUnsetLimit, -kUnsetLimit, kUnsetLimit};
    if (provider) {
        provider->GetVelocityBounds(jets, box.vmin, box.vmax);
        provider->GetAccelerationBounds(jets, 0.0, box.amin, box.amax);
        provider->GetJerkBounds(jets, 0.0, 0.0, box.jmin, box.jmax);
    }
    box.vmin = LimitMax(box.vmin, 0.0);
}

// QueryProvider for coordinate limits, with their motion terms at the point.
void QueryCoordinateLimits(const CoordinatesDynLimit& limit, const JetSet& jets, LimitBox& box,
                           CoordinateMotionPoint& point, CoordinateRestMemo* memo) {
    box = {-kUnsetLimit, kUnsetLimit, -kUnsetLimit, kUnsetLimit, -kUnsetLimit, kUnsetLimit};
    if (memo)
        limit.TightenBoundsAtRest(jets, box, point, *memo);
    else
        limit.TightenBoundsAtRest(jets, box, point);
    box.vmin = LimitMax(box.vmin, 0.0);
}

bool SameBits(const Vec3& a, const Vec3& b) {
    return ((std::bit_cast<uint64_t>(a.x) ^ std::bit_cast<uint64_t>(b.x)) |
            (std::bit_cast<uint64_t>(a.y) ^ std::bit_cast<uint64_t>(b.y)) |
            (std::bit_cast<uint64_t>(a.z) ^ std::bit_cast<uint64_t>(b.z))) == 0;
}

// OriginVelAccJerkOfFrameStateStill of the jets' frame, answered again
// where its short route holds for the last frame and this one alike: with
// every angular rate +0 and t, the velocity and the acceleration finite, it
// reads of t only the signs (a product with a +0 rate is a zero of t's
// sign), so a line's samples, whose rates repeat, repeat it to the bit.
template <class Memo>
void OriginJetsOfFrame(Memo& memo, const FrameState& f, Vec3& velocity, Vec3& acceleration, Vec3& jerk) {
    const Vec3& t = f.pose.t;
    if (!IsPositiveZeroVec3(f.vel.w) || !IsPositiveZeroVec3(f.acc.w) || !IsPositiveZeroVec3(f.jerk.w) ||
        !IsFiniteVec3(t) || !IsFiniteVec3(f.vel.v) || !IsFiniteVec3(f.acc.v)) {
        memo.valid = false;
        OriginVelAccJerkOfFrameStateStill(f, velocity, acceleration, jerk);
        return;
    }
    const uint32_t signs =
        uint32_t(std::signbit(t.x)) | uint32_t(std::signbit(t.y)) << 1 | uint32_t(std::signbit(t.z)) << 2;
    if (memo.valid && memo.signs == signs && SameBits(memo.v, f.vel.v) && SameBits(memo.a, f.acc.v) &&
        SameBits(memo.j, f.jerk.v)) {
        velocity = memo.velocity;
        acceleration = memo.acceleration;
        jerk = memo.jerk;
        return;
    }
    OriginVelAccJerkOfFrameStateStill(f, velocity, acceleration, jerk);
    memo = {true, signs, f.vel.v, f.acc.v, f.jerk.v, velocity, acceleration, jerk};
}

// QueryProvider for a path limit, from the terms of its point.
void QueryPathLimit(const PathDynLimit& limit, const PathDynLimit::TermsAtRest& terms, LimitBox& box) {
    box = {-kUnsetLimit, kUnsetLimit, -kUnsetLimit, kUnsetLimit, -kUnsetLimit, kUnsetLimit};
    limit.TightenBoundsAtRest(terms, box);
    box.vmin = LimitMax(box.vmin, 0.0);
}

// Both providers path limits that read the origin's derivatives alone:
// their bounds from the state's frame, which the constraint state would
// copy, without the jets. Where filling the jets would fail or convert into
// another chart, the sample takes the jets.
bool TakesPathLimitsOnState(const Sampler& c, const CMotionState& state) {
    if (!c.outerPath || !c.movePath || c.pair.fill || (c.pair.flags & 0xFF00) || !(c.pair.flags & 0x00FF))
        return false;
    const CMcsChart* chart = state.descriptor.chart.Get();
    const uint64_t coordinates = chart ? chart->GetDofCount() : 0;
    return coordinates <= 6 && state.descriptor.additionalAxisCount <= 8;
}

bool TakesPathLimitsOnly(const Sampler& c, const CMotionState& state, const PositionSet& set) {
    return TakesPathLimitsOnState(c, state) && PositionSetNamesOnlyChart(set, state.descriptor.chart.Get());
}

void QueryPathLimits(const Sampler& c, const Vec3& velocity, const Vec3& acceleration, const Vec3& jerk,
                     PathSample& sample) {
    const PathDynLimit::TermsAtRest outer = c.outerPath->GetTermsAtRest(velocity, acceleration, jerk);
    QueryPathLimit(*c.outerPath, outer, sample.outer);
    QueryPathLimit(*c.movePath,
                   c.movePath->SharesPlane(*c.outerPath) ? outer
                                                         : c.movePath->GetTermsAtRest(velocity, acceleration, jerk),
                   sample.move);
}

// The coordinate limits among a provider (itself, or a container's
// children), gathered once per path.
void GatherCoordinateLimits(const DynLimit* provider, uint32_t depth, CoordinateLimitList& out) {
    if (!provider || depth > kDynLimitMaxNesting) return;
    if (const auto* coordinates = dynamic_cast<const CoordinatesDynLimit*>(provider)) {
        out.PushBack(coordinates);
        return;
    }
    if (const auto* container = dynamic_cast<const ContainerDynLimit*>(provider))
        for (const RtSharedPtr<DynLimit>& child : container->Children())
            GatherCoordinateLimits(child.Get(), depth + 1, out);
}

// The largest time scale at which every motion inside box keeps every
// coordinate limit among the providers.
double CoordinatesMotionScale(const Sampler& c, const JetSet& jets, const LimitBox& box) {
    double f = 1.0;
    for (uint64_t i = 0; i < c.coordinateLimits.Count(); ++i) {
        const bool held = i < kHeldMotionPoints && c.points[i].held;
        f = LimitMin(f, held ? CoordinatesDynLimit::MotionScaleOfBox(c.points[i], box)
                              : c.coordinateLimits[i]->MotionScaleOfBox(jets, box));
    }
    return f;
}

// CoordinatesMotionScale(c, jets, box) >= 1: every limit's scale is 1.
bool CoordinatesKeepBox(const Sampler& c, const JetSet& jets, const LimitBox& box) {
    for (uint64_t i = 0; i < c.coordinateLimits.Count(); ++i) {
        const bool held = i < kHeldMotionPoints && c.points[i].held;
        if (!(held ? CoordinatesDynLimit::KeepsBox(c.points[i], box)
                   : c.coordinateLimits[i]->MotionScaleOfBox(jets, box) >= 1.0))
            return false;
    }
    return true;
}

// The sample's motion terms (the outer coordinates' may be taken with their
// bounds); false where no curve moves any coordinate there, so that every
// box keeps its scale 1 (a line).
bool TakeMotionPoints(Sampler& c, const JetSet& jets) {
    bool moved = false;
    for (uint64_t i = 0; i < c.coordinateLimits.Count(); ++i) {
        if (i >= kHeldMotionPoints) return true;
        CoordinateMotionPoint& point = c.points[i];
        if (!(i == 0 && c.outerPointTaken)) c.coordinateLimits[i]->TakeMotionPoint(jets, point);
        moved = moved || !point.held || point.count > 0;
    }
    return moved;
}

// The box whose speeds are inner's and whose accelerations and jerks lie the
// part w of the way from inner's out to outer's.
LimitBox WidenedTowards(const LimitBox& inner, const LimitBox& outer, double w) {
    auto at = [w](double a, double b) { return a + (b - a) * w; };
    return {inner.vmin,
            inner.vmax,
            at(inner.amin, outer.amin),
            at(inner.amax, outer.amax),
            at(inner.jmin, outer.jmin),
            at(inner.jmax, outer.jmax)};
}

// The cut of a plan's cruise box in acceleration (its square) and jerk (its
// cube) before it is scaled in time.
constexpr double kCruiseCut = 0.6;
// Halving steps of the stop's widening on a curve.
constexpr int kStopWideningSteps = 8;
// Halving steps of the launch box's speed; from a neighbour's, its first
// bracket and how often it is doubled.
constexpr int kLaunchSpeedSteps = 12;
constexpr double kLaunchBracket = 1.0 / 64.0;
constexpr int kLaunchBracketDoublings = 3;

// The box that keeps both's acceleration and jerk at low speed, where the
// curve's terms (growing with the speed) leave them to the path's own
// motion: its speed the highest that keeps every coordinate, by halving
// below both's speed. None (not launched) where no speed keeps them.
// Each box's test grows stricter with the speed. Neighbouring samples
// differ little: from the last sample's answer the speed is bracketed a
// 64th up or down (the bracket doubled up to 3 times while it does not hold
// the answer) and halved until the bracket is a 128th of the speed (three
// tests where the first bracket holds it), the whole halving where no
// bracket does. The box taken has always passed the test.
void TakeLaunchBox(Sampler& c, const JetSet& jets, const LimitBox& both, PathSample& sample) {
    auto keeps = [&](double v) {
        return CoordinatesKeepBox(c, jets, LimitBox{both.vmin, v, both.amin, both.amax, both.jmin, both.jmax});
    };
    double lo = 0.0;
    const double hi = both.vmax;
    if (!(hi > 0.0) || !std::isfinite(hi) || !(both.vmin <= 0.0)) return;
    const double last = c.launchSpeed;
    bool bracketed = false;
    if (last > 0.0 && last <= hi) {
        // [a, b]: a kept, b not; the bracket w it was found with.
        double a = last, b = last, w = kLaunchBracket;
        int halvings = 1;
        if (keeps(last)) {
            for (int k = 0; k <= kLaunchBracketDoublings && !bracketed && a < hi; ++k, w *= 2.0) {
                b = std::fmin(hi, a * (1.0 + w));
                halvings = k + 1;
                if (keeps(b))
                    a = b;
                else
                    bracketed = true;
            }
            if (!bracketed && a == hi) lo = hi;
        } else {
            for (int k = 0; k <= kLaunchBracketDoublings && !bracketed; ++k, w *= 2.0) {
                a = b * (1.0 - w);
                halvings = k + 1;
                if (keeps(a))
                    bracketed = true;
                else
                    b = a;
            }
        }
        if (bracketed) {
            for (int k = 0; k < halvings; ++k) {
                const double m = 0.5 * (a + b);
                (keeps(m) ? a : b) = m;
            }
            lo = a;
        }
    }
    if (!bracketed && lo == 0.0) {
        if (!keeps(0.0)) return;
        double step = 0.5 * hi;
        for (int k = 0; k < kLaunchSpeedSteps; ++k, step *= 0.5)
            if (keeps(lo + step)) lo += step;
    }
    c.launchSpeed = lo;
    if (!(lo > 0.0)) return;
    sample.launch = LimitBox{both.vmin, lo, both.amin, both.amax, both.jmin, both.jmax};
    sample.launched = true;
}

// The bounds at rest leave out what the path speed and acceleration add to
// a coordinate's acceleration and jerk on a curved path (d2 s'^2 and
// 3 d2 s' s'' + d3 s'^3): where the plan's box would let them pass a
// coordinate limit, the outer box becomes the box scaled in time to keep
// them. A stop widens the move box inside the outer one, from the plan's
// speeds: where the plan's box keeps them but the outer box's deceleration
// and jerk at those speeds would not, the outer box's acceleration and
// jerk are drawn in towards the plan's as far as needed (the plan's box,
// inside it, is the same).
void KeepCoordinatesInMotion(Sampler& c, const JetSet& jets, PathSample& sample) {
    c.moved = false;
    if (c.coordinateLimits.Empty() || !TakeMotionPoints(c, jets)) return;
    c.moved = true;
    const LimitBox both = Intersection(sample.move, sample.outer);
    const double f = CoordinatesMotionScale(c, jets, both);
    if (f < 1.0) {
        const double f2 = f * f, f3 = f2 * f;
        const LimitBox scaled{both.vmin * f,  both.vmax * f,  both.amin * f2,
                              both.amax * f2, both.jmin * f3, both.jmax * f3};
        // A plan's cruise: the box scaled in time once its acceleration and
        // jerk are cut (kCruiseCut^2, ^3), so that its speed rises where the
        // cruise's d3 s'^3 takes most of the jerk.
        LimitBox cruise = scaled;
        if (c.launches) {
            constexpr double k2 = kCruiseCut * kCruiseCut, k3 = k2 * kCruiseCut;
            const LimitBox cut{both.vmin, both.vmax, both.amin * k2, both.amax * k2, both.jmin * k3, both.jmax * k3};
            const double g = CoordinatesMotionScale(c, jets, cut);
            if (g < 1.0) {
                const double g2 = g * g, g3 = g2 * g;
                cruise = {cut.vmin * g, cut.vmax * g, cut.amin * g2, cut.amax * g2, cut.jmin * g3, cut.jmax * g3};
            }
        }
        sample.outer = Intersection(sample.outer, scaled);
        if (cruise.vmax > scaled.vmax) {
            sample.cruise = cruise;
            sample.cruised = true;
        }
        if (c.launches) TakeLaunchBox(c, jets, both, sample);
        return;
    }
    if (CoordinatesKeepBox(c, jets, WidenedTowards(both, sample.outer, 1.0))) return;
    double kept = 0.0, step = 0.5;
    for (int k = 0; k < kStopWideningSteps; ++k, step *= 0.5)
        if (CoordinatesKeepBox(c, jets, WidenedTowards(both, sample.outer, kept + step))) kept += step;
    sample.outer = Intersection(sample.outer, WidenedTowards(both, sample.outer, kept));
}

// The signs of the line's positions at u (finite on a core of lines).
bool LinePositionSigns(Sampler& c, double u, uint64_t& signs) {
    constexpr uint64_t kMostPositions = 32;
    const uint64_t n = c.state.position.Count();
    if (n > kMostPositions) return false;
    double position[kMostPositions];
    c.path.Evaluate(u, position, nullptr, nullptr, nullptr);
    signs = 0;
    for (uint64_t i = 0; i < n; ++i) signs |= uint64_t(std::signbit(position[i])) << i;
    return true;
}

// Keeps a line's sample where it may answer the next ones (see lineMemo).
void KeepLineSample(Sampler& c, double u, const PathSample& sample) {
    auto& memo = c.lineMemo;
    memo.valid = c.lineSamples && !c.moved && c.scaleMemo.valid && c.scaleMemo.layout != nullptr &&
                 LinePositionSigns(c, u, memo.signs);
    if (memo.valid) {
        memo.direction = sample.direction;
        memo.move = sample.move;
        memo.outer = sample.outer;
    }
}

// Otherwise than as a midpoint, the sample is evaluated where its s stands.
HRESULT EvaluatePathSample(Sampler& c, uint64_t index, bool midpoint) {
    PathSample& sample = c.samples[index];
    if (midpoint) sample.s = c.samples[index - 1].s + (c.samples[index + 1].s - c.samples[index - 1].s) * 0.5;
    HRESULT r = S_OK_;
    double u = 0.0;
    c.path.ParameterAtPathLength(r, sample.s, u);
    if (Failed(r)) return r;
    if (c.lineMemo.valid) {
        uint64_t signs = 0;
        if (LinePositionSigns(c, u, signs) && signs == c.lineMemo.signs) {
            sample.direction = c.lineMemo.direction;
            sample.move = c.lineMemo.move;
            sample.outer = c.lineMemo.outer;
            return S_OK_;
        }
    }
    CMotionState& state = c.state;
    // The evaluation at s would find u and this descriptor again.
    if (!c.uniform || !c.described) {
        c.descriptor = c.path.GetStateDescriptor(u);
        c.described = true;
    }
    const StateDescriptor& descriptor = c.descriptor;
    PrepareSampleState(state, descriptor);
    if (c.memos)
        EvaluateAtPathLengthOfParameter(c.path, r, u, descriptor, state, 3, c.scaleMemo);
    else
        EvaluateAtPathLengthOfParameter(c.path, r, u, descriptor, state, 3);
    if (Failed(r)) return r;
    // A core's descriptor is uniform: the state's chart and counts are the
    // first sample's at every sample.
    if (c.core && !c.fillChecked) {
        c.fillChecked = true;
        const bool onlyChart = c.core->FillsOnlyChart(state.descriptor.chart.Get());
        c.limitsOnly = TakesPathLimitsOnState(c, state) && onlyChart;
        c.setUnread = onlyChart && !c.pair.fill;
        // Providers that read the derivatives alone, on no set.
        c.lineSamples = c.memos && !c.pair.fill &&
                        (c.limitsOnly || (c.setUnread && ((c.outerPath && c.movePath) ||
                                                          (c.moveTerms && c.outerCoordinates))));
    }
    PositionSet& set = c.set;
    if (!c.limitsOnly && !c.setUnread && c.path.CanFillPositionSet()) {
        c.path.FillPositionSet(r, u, set);
        if (Failed(r)) return r;
    }
    if (c.limitsOnly || TakesPathLimitsOnly(c, state, set)) {
        const FrameState& frame = state.frame;
        Vec3 velocity, acceleration, jerk;
        OriginVelAccJerkOfFrameStateStill(frame, velocity, acceleration, jerk);
        // The velocity of the tool centre point at unit path speed: the origin's.
        sample.direction = velocity;
        QueryPathLimits(c, velocity, acceleration, jerk, sample);
        c.moved = false;
        KeepLineSample(c, u, sample);
        return S_OK_;
    }
    JetSet& jets = c.jets;
    // The first entry's chart reference is kept across the reset (unused
    // while no entry counts): the fill sets the same chart again sample after
    // sample, and then need not take a new reference.
    if (c.pair.fill) {
        RtSharedPtr<CMcsChart> first = static_cast<RtSharedPtr<CMcsChart>&&>(jets.entries[0].chart);
        jets.Init();
        jets.entries[0].chart = static_cast<RtSharedPtr<CMcsChart>&&>(first);
        r = c.pair.fill(state, set, jets);
    } else {
        ResetJetsForChartFill(jets);
        r = FillConstraintStateFromChart(state, set, jets);
    }
    if (Failed(r)) return r;
    if (c.pair.flags & 0x00FF) {
        if (c.memos)
            OriginJetsOfFrame(c.originMemo, jets.frame, jets.originVelocity, jets.originAcceleration, jets.originJerk);
        else
            OriginVelAccJerkOfFrameStateStill(jets.frame, jets.originVelocity, jets.originAcceleration,
                                              jets.originJerk);
    }
    if (c.pair.flags & 0xFF00) {
        jets.angularVelocity = jets.frame.vel.w;
        jets.angularAcceleration = jets.frame.acc.w;
        jets.angularJerk = jets.frame.jerk.w;
    }
    // The velocity of the tool centre point at unit path speed.
    sample.direction = jets.frame.vel.v + Cross(jets.frame.vel.w, jets.frame.pose.t);
    c.outerPointTaken = false;
    if (c.outerPath && c.movePath) {
        QueryPathLimits(c, jets.originVelocity, jets.originAcceleration, jets.originJerk, sample);
    } else if (c.moveTerms) {
        // The outer coordinates come first among the coordinate limits.
        c.outerPointTaken = c.outerCoordinates != nullptr;
        if (c.outerPointTaken)
            QueryCoordinateLimits(*c.outerCoordinates, jets, sample.outer, c.points[0],
                                  c.memos ? &c.outerMemo : nullptr);
        else
            QueryProvider(c.pair.outer.Get(), jets, sample.outer);
        auto& memo = c.moveMemo;
        if (c.memos && memo.valid && SameBits(memo.velocity, jets.originVelocity) &&
            SameBits(memo.acceleration, jets.originAcceleration) && SameBits(memo.jerk, jets.originJerk)) {
            sample.move = memo.box;
        } else {
            QueryPathLimit(*c.moveTerms,
                           c.moveTerms->GetTermsAtRest(jets.originVelocity, jets.originAcceleration, jets.originJerk),
                           sample.move);
            if (c.memos) memo = {true, jets.originVelocity, jets.originAcceleration, jets.originJerk, sample.move};
        }
    } else {
        QueryProvider(c.pair.outer.Get(), jets, sample.outer);
        QueryProvider(c.pair.move.Get(), jets, sample.move);
    }
    KeepCoordinatesInMotion(c, jets, sample);
    KeepLineSample(c, u, sample);
    return S_OK_;
}

double Norm(const Vec3& v) { return std::sqrt(Dot(v, v)); }

// The lengths of the samples: the even grid, and for a path of pieces each
// joint and each piece's middle, so that every span lies within one piece
// and has a sample inside it (a curve shorter than the grid's step, between
// two samples on lines, would otherwise pass on the lines' limits). Past
// kMaxPathSamples the path is refused rather than sampled more coarsely.
HRESULT PlaceSamples(Sampler& c, IPathGeometry& path, uint64_t n) {
    SampleList& samples = c.samples;
    // The end sample sits on the end, whatever the rounding of the step.
    auto gridAt = [&c](uint64_t i) { return i == c.last ? c.length : double(i) * c.step; };
    const uint64_t joints = path.GetJointCount();
    // A path without length has no pieces to keep apart.
    if (joints == 0 || !(c.length > 0.0)) {
        // Each sample appended whole, once, with its length.
        samples.Clear();
        samples.ReserveAsResize(n);
        for (uint64_t i = 0; i < n; ++i) samples.PushBack(PathSample{gridAt(i), {}, {}, {}, {}, false, {}, false});
        return S_OK_;
    }
    if (joints > (kMaxPathSamples - n) / 2) return kHrPathLimitsRefinement;
    // The room a Resize to the most samples would leave; each sample is then
    // appended whole, once, rather than zeroed first and given its length.
    const uint64_t most = n + 2 * joints + 1;
    samples.Clear();
    samples.ReserveAsResize(most);
    auto place = [&](double s) {
        // Joints that coincide with the grid, or with each other, once.
        const uint64_t count = samples.Count();
        if (count > 0 && !(s > samples[count - 1].s)) return;
        samples.PushBack(PathSample{s, {}, {}, {}, {}, false, {}, false});
    };
    double previous = 0.0;
    uint64_t grid = 0;
    auto gridUpTo = [&](double s) {
        for (; grid < n && !(gridAt(grid) > s); ++grid) place(gridAt(grid));
    };
    for (uint64_t k = 0; k <= joints; ++k) {
        double joint = k < joints ? path.GetJointPathLength(k) : c.length;
        // A joint outside the path, or out of order, counts as none.
        if (!(joint >= previous) || !(joint <= c.length)) joint = previous;
        const double middle = previous + (joint - previous) * 0.5;
        gridUpTo(middle);
        place(middle);
        gridUpTo(joint);
        if (k < joints) place(joint);
        previous = joint;
    }
    gridUpTo(c.length);
    return S_OK_;
}

HRESULT RefineCorners(Sampler& c, double threshold) {
    Vec3 d{0.0, 0.0, 0.0};
    uint32_t pending = 0;
    for (uint64_t k = 0; k < c.samples.Count();) {
        const Vec3 t = c.samples[k].direction;
        const double nd = Norm(d), nt = Norm(t);
        if (k == 0 || nd <= kNegligibleDirection || nt <= kNegligibleDirection ||
            Dot(d, t) / (nd * nt) >= threshold) {
            d = t;
            if (pending > 0) --pending;
            ++k;
            continue;
        }
        if (pending == kMaxPendingInsertions) return kHrPathLimitsRefinement;
        const uint64_t n = c.samples.Count();
        c.samples.Resize(n + 1);
        for (uint64_t i = n; i > k; --i) c.samples[i] = c.samples[i - 1];
        c.samples[k] = PathSample{};
        const HRESULT r = EvaluatePathSample(c, k, true);
        if (Failed(r)) return r;
        ++pending;
    }
    return S_OK_;
}

void IntersectInto(LimitBox& box, const LimitBox& other) { box = Intersection(box, other); }

double SpanLength(const LimitSpan& s) { return s.s1 - s.s0; }

// The working state of MergeLimitSpans: the copy W, the input O for look-
// ahead and one node per span.
struct MergeNode {
    uint64_t previous;
    uint64_t next;
    uint64_t left;
    uint64_t right;
    double cost;
};

class SpanMerger {
public:
    SpanMerger(const LimitSpanList& spans, LimitSpanList& work) : o_(spans), w_(work), n_(spans.Count()) {
        nodes_.Resize(n_);
        // Without NaNs the intersection of a run of spans is the intersection
        // of the intersections of its parts, to the bit: each bound is the
        // extreme value, of equal ones (signed zeros) the later. A merged
        // segment then joins the boxes it is made of.
        joinBoxes_ = true;
        for (uint64_t i = 0; i < n_ && joinBoxes_; ++i) {
            const LimitBox& b = o_[i].box;
            for (double x : {b.vmin, b.vmax, b.amin, b.amax, b.jmin, b.jmax})
                if (x != x) joinBoxes_ = false;
        }
        for (uint64_t i = 0; i < n_; ++i) {
            MergeNode& m = nodes_[i];
            m.previous = i == 0 ? kNone : i - 1;
            m.next = i + 1 < n_ ? i + 1 : kNone;
            m.left = i;
            m.right = i + 2 < n_ ? i + 2 : kNone;
            if (i + 1 < n_) {
                const double a = w_[i].box.vmax, b = w_[i + 1].box.vmax;
                m.cost = std::fabs(1.0 / a - 1.0 / b) * (a < b ? SpanLength(w_[i + 1]) : SpanLength(w_[i]));
            } else {
                m.cost = INFINITY;
            }
        }
    }

    uint64_t Run(uint64_t maxSegments, double tolerance) {
        uint64_t live = n_;
        while (live >= 2) {
            uint64_t h = kNone;
            double best = INFINITY;
            for (uint64_t i = 0; i != kNone && i + 1 < n_; i = nodes_[i].next) {
                if (h == kNone || nodes_[i].cost < best) {
                    h = i;
                    best = nodes_[i].cost;
                }
                if (best <= 0.0) break;
            }
            if (h == kNone || (live <= maxSegments && !(best <= tolerance))) break;
            Merge(h);
            --live;
        }
        uint64_t k = 0;
        for (uint64_t i = 0; i != kNone; i = nodes_[i].next) w_[k++] = w_[i];
        return k;
    }

private:
    void Merge(uint64_t h) {
        const uint64_t o = nodes_[h].next;
        const uint64_t m = nodes_[h].previous;
        uint64_t t = nodes_[o].next;
        uint64_t u = nodes_[h].left;
        if (!(u < h)) u = h;
        const uint64_t v = nodes_[h].right;
        const uint64_t oldT = t;
        if (t != kNone && v != kNone && v > t) {
            // The following segment now starts at v.
            w_[v].s1 = w_[t].s1;
            nodes_[v].next = nodes_[t].next;
            if (nodes_[t].next != kNone) nodes_[nodes_[t].next].previous = v;
            t = v;
        }
        nodes_[u].previous = m;
        nodes_[u].next = t;
        if (m != kNone) {
            nodes_[m].next = u;
            w_[m].s1 = w_[u].s0;
        }
        if (t != kNone) nodes_[t].previous = u;
        w_[u].s1 = t != kNone ? w_[t].s0 : o_[n_ - 1].s1;
        // Each segment is bounded by exactly the spans it now covers.
        if (joinBoxes_) {
            JoinBoxes(h, o, m, u, oldT, t);
        } else {
            if (m != kNone) RecomputeBox(m);
            RecomputeBox(u);
            if (t != kNone) RecomputeBox(t);
        }
        if (m != kNone && nodes_[m].previous != kNone) UpdateCost(nodes_[m].previous);
        if (m != kNone) UpdateCost(m);
        UpdateCost(u);
        if (t != kNone) {
            UpdateCost(t);
            if (nodes_[t].next != kNone) UpdateCost(nodes_[t].next);
        }
    }

    // The boxes after h and o merged into u, which reaches to t (oldT before
    // t moved to v): u's spans in order, h's and o's segments as they stand;
    // m and t recomputed only where their spans changed.
    void JoinBoxes(uint64_t h, uint64_t o, uint64_t m, uint64_t u, uint64_t oldT, uint64_t t) {
        const LimitBox hBox = w_[h].box, oBox = w_[o].box;
        if (m != kNone && u < h) RecomputeBox(m);
        LimitBox box = u < h ? o_[u].box : hBox;
        if (u < h) {
            for (uint64_t i = u + 1; i < h; ++i) IntersectInto(box, o_[i].box);
            IntersectInto(box, hBox);
        }
        IntersectInto(box, oBox);
        if (t != oldT) {
            for (uint64_t i = oldT; i < t; ++i) IntersectInto(box, o_[i].box);
            RecomputeBox(t);
        }
        w_[u].box = box;
    }

    // A live node covers the input spans from its own index to the next
    // live node's.
    void RecomputeBox(uint64_t a) {
        const uint64_t end = nodes_[a].next != kNone ? nodes_[a].next : n_;
        LimitBox box = o_[a].box;
        for (uint64_t i = a + 1; i < end; ++i) IntersectInto(box, o_[i].box);
        w_[a].box = box;
    }

    void UpdateCost(uint64_t a) {
        MergeNode& node = nodes_[a];
        const uint64_t b = node.next;
        node.left = a;
        if (b == kNone) {
            node.right = kNone;
            node.cost = INFINITY;
            return;
        }
        const double c = w_[a].box.vmax, d = w_[b].box.vmax;
        node.cost = std::fabs((c - d) / (c * d)) * (c < d ? SpanLength(w_[b]) : SpanLength(w_[a]));
        node.right = nodes_[b].next;
        const double merged = std::fmin(c, d);
        const uint64_t h = nodes_[b].next;
        if (h != kNone && merged > w_[h].box.vmax) {
            const double l = w_[h].box.vmax;
            const uint64_t end = nodes_[h].next != kNone ? nodes_[h].next : n_;
            uint64_t i = h;
            while (i + 1 < end && merged < o_[i].box.vmax) ++i;
            node.right = i;
            node.cost -= (o_[i].s0 - w_[b].s1) * (merged - l) / (l * merged);
        }
        const uint64_t p = node.previous;
        if (p != kNone && merged > w_[p].box.vmax) {
            const double mp = w_[p].box.vmax;
            uint64_t i = a;
            while (i > p + 1 && merged < o_[i - 1].box.vmax) --i;
            node.left = i;
            node.cost -= (w_[a].s0 - o_[i].s0) * (merged - mp) / (mp * merged);
        }
    }

    const LimitSpanList& o_;
    LimitSpanList& w_;
    uint64_t n_;
    bool joinBoxes_;
    RtVector<MergeNode> nodes_;
};

bool IsUnboundedMarker(double x) { return HasBits(x, kMaximumBits) || HasBits(x, kIgnoreBits); }

// The first span with s0 >= x (binary search on s0).
uint64_t FirstSpanStartingAtOrAfter(const LimitSpanList& spans, double x) {
    uint64_t first = 0, len = spans.Count();
    while (len > 0) {
        const uint64_t half = len / 2;
        if (spans[first + half].s0 < x) {
            first += half + 1;
            len -= half + 1;
        } else {
            len = half;
        }
    }
    return first;
}

void DropFront(LimitSpanList& spans, uint64_t k) {
    const uint64_t n = spans.Count();
    if (k == 0) return;
    if (k > n) k = n;
    for (uint64_t i = k; i < n; ++i) spans[i - k] = spans[i];
    spans.Truncate(n - k);
}

}  // namespace path_limits_detail
}  // namespace

void ResetJetsForChartFill(JetSet& jets) {
    for (uint64_t i = 1; i < jets.entryCount && i < 3; ++i) jets.entries[i].chart.Reset();
    jets.entryCount = 0;
    jets.additionalAxisCount = 0;
    jets.originVelocity = jets.originAcceleration = jets.originJerk = Vec3{0, 0, 0};
    jets.angularVelocity = jets.angularAcceleration = jets.angularJerk = Vec3{0, 0, 0};
}

HRESULT FillConstraintStateFromChart(const CMotionState& state, const PositionSet& set, JetSet& jets) {
    jets.frame = state.frame;
    const CMcsChart* chart = state.descriptor.chart.Get();
    const uint64_t positions = state.position.Count();
    const uint32_t axes = state.descriptor.additionalAxisCount;
    const uint64_t coordinates = chart ? chart->GetDofCount() : 0;
    if (coordinates > 6 || axes > 8) return kHrConstraintCoordinates;
    auto jetAt = [&state](uint64_t i) {
        auto at = [i](const AxisValueVector& v) { return i < v.Count() ? v[i] : 0.0; };
        return CoordinateJet{at(state.position), at(state.velocity), at(state.acceleration), at(state.jerk)};
    };
    if (chart) {
        ChartJetEntry& e = jets.entries[0];
        if (e.chart.Get() != chart) e.chart = state.descriptor.chart;
        for (uint64_t i = 0; i < coordinates; ++i) e.jets[i] = jetAt(i);
        e.jetCount = coordinates;
        jets.entryCount = 1;
    }
    jets.additionalAxisCount = 0;
    for (uint64_t i = 0; i < axes && coordinates + i < positions; ++i)
        jets.additionalAxes[jets.additionalAxisCount++] = jetAt(coordinates + i);
    // The group's other charts (its joints behind a transformation): the
    // tool's frame state through each, on the branch of the set's positions.
    for (uint64_t k = 0; k < set.entryCount && k < kPositionSetEntries; ++k) {
        const PositionSetEntry& p = set.entries[k];
        if (!p.chart || (chart && IsSameChart(p.chart.Get(), chart))) continue;
        if (jets.entryCount >= 3) return kHrConstraintNoChart;
        const uint64_t n = p.chart->GetDofCount();
        if (n > 6 || p.valueCount != n) return kHrConstraintCoordinates;
        ChartJetEntry& e = jets.entries[jets.entryCount];
        McsConfiguration context = p.context.working;
        const McsChartRequest request = MotionStateChartRequest(3);
        HRESULT r = p.chart->FrameAdapter()->FromTargetJets(&request, &state.frame, &context, e.jets);
        if (ChartAnswerFailed(r)) return ChartAnswerAsResult(r);
        CoordinateJet near[6] = {};
        for (uint64_t i = 0; i < n; ++i) near[i].pos = p.values[i];
        r = p.chart->SelectJetsNearReference(near, e.jets);
        if (ChartAnswerFailed(r)) return ChartAnswerAsResult(r);
        e.chart = p.chart;
        e.jetCount = n;
        ++jets.entryCount;
    }
    return S_OK_;
}

void PathLimitPair::SetMoveLimits(RtSharedPtr<DynLimit>&& provider) {
    move = std::move(provider);
    UpdateFlags();
}

void PathLimitPair::UpdateFlags() {
    flags = 0;
    for (const DynLimit* p : {outer.Get(), move.Get()}) {
        if (!p) continue;
        uint8_t translational = 0, angular = 0;
        p->GetRequiredFrameDerivatives(translational, angular);
        if (translational) flags |= kSampleOriginDerivatives;
        if (angular) flags |= kSampleAngularDerivatives;
    }
}

PathLimitSamples SamplePathLimits(const PathLimitPair& pair, IPathGeometry& path, uint32_t requestedSamples,
                                  bool launches) {
    PathLimitSamples result;
    result.code = SamplePathLimitsInto(pair, path, requestedSamples, result.move, result.outer,
                                       launches ? &result.launch : nullptr, launches ? &result.cruise : nullptr);
    result.ok = result.code >= 0;
    return result;
}

HRESULT SamplePathLimitsInto(const PathLimitPair& pair, IPathGeometry& path, uint32_t requestedSamples,
                             LimitSpanList& move, LimitSpanList& outer, LimitSpanList* launch,
                             LimitSpanList* cruise) {
    using namespace path_limits_detail;
    const uint64_t n = std::max<uint64_t>(requestedSamples, 2);
    const uint64_t intervals = n - 1;
    if (n > kMaxPathSamples) return kHrPathLimitsRefinement;
    SampleList samples;
    const double length = path.GetPathLength();
    Sampler c{pair, path, length, length / double(intervals), n - 1, samples, {}, {}, {},
              dynamic_cast<const PathDynLimit*>(pair.outer.Get()), dynamic_cast<const PathDynLimit*>(pair.move.Get()),
              path.HasUniformDescriptor(), false, {}};
    if (c.uniform) c.core = dynamic_cast<const PathSegmentCore*>(&path);
    c.memos = c.core && c.core->HasSteadyVelocity();
    c.moveTerms = SolePathLimit(pair.move.Get());
    c.outerCoordinates = dynamic_cast<const CoordinatesDynLimit*>(pair.outer.Get());
    GatherCoordinateLimits(pair.outer.Get(), 0, c.coordinateLimits);
    GatherCoordinateLimits(pair.move.Get(), 0, c.coordinateLimits);
    c.launches = launch != nullptr;
    if (const HRESULT r = PlaceSamples(c, path, n); Failed(r)) return r;
    for (uint64_t i = 0; i < samples.Count(); ++i)
        if (const HRESULT r = EvaluatePathSample(c, i, false); Failed(r)) return r;
    const HRESULT r = RefineCorners(c, intervals >= 20 ? kCornerCosine : kReversalCosine);
    c.jets.Init();
    if (Failed(r)) return r;
    const uint64_t spans = samples.Count() - 1;
    // Appended, each written once; the old spans would all be overwritten.
    move.Clear();
    move.ReserveAsResize(spans);
    outer.Clear();
    outer.ReserveAsResize(spans);
    for (uint64_t l = 1; l <= spans; ++l) {
        const PathSample& a = samples[l - 1];
        const PathSample& b = samples[l];
        move.PushBack({Intersection(a.move, b.move), a.s, b.s});
        outer.PushBack({Intersection(a.outer, b.outer), a.s, b.s});
    }
    // A lower level's spans: its box where a sample has one, the move's
    // within the outer box elsewhere; none where no sample has one (a line:
    // the move and outer spans hold).
    const auto levelSpans = [&](LimitSpanList* list, bool PathSample::*has, LimitBox PathSample::*level) {
        if (!list) return;
        list->Clear();
        bool any = false;
        for (uint64_t l = 0; l < samples.Count() && !any; ++l) any = samples[l].*has;
        if (!any) return;
        list->ReserveAsResize(spans);
        for (uint64_t l = 1; l <= spans; ++l) {
            const PathSample& a = samples[l - 1];
            const PathSample& b = samples[l];
            const LimitBox la = a.*has ? a.*level : Intersection(a.move, a.outer);
            const LimitBox lb = b.*has ? b.*level : Intersection(b.move, b.outer);
            list->PushBack({Intersection(la, lb), a.s, b.s});
        }
    };
    levelSpans(launch, &PathSample::launched, &PathSample::launch);
    levelSpans(cruise, &PathSample::cruised, &PathSample::cruise);
    return S_OK_;
}

LimitBox IntersectLimitBoxes(const LimitBox& a, const LimitBox& b) { return path_limits_detail::Intersection(a, b); }

LimitSpanList MergeLimitSpans(const LimitSpanList& spans, uint64_t maxSegments, double tolerance) {
    LimitSpanList out;
    const uint64_t n = spans.Count();
    if (n == 0) return out;
    if (maxSegments <= 1) {
        LimitSpan one = spans[0];
        for (uint64_t i = 1; i < n; ++i) one.box = path_limits_detail::Intersection(one.box, spans[i].box);
        one.s1 = spans[n - 1].s1;
        out.PushBack(one);
        return out;
    }
    out.Assign(spans.begin(), spans.end());
    path_limits_detail::SpanMerger merger(spans, out);
    out.Truncate(merger.Run(maxSegments, tolerance));
    return out;
}

uint64_t FindSpanAfterLength(const PathLimitTable& table, double s) {
    const LimitSpanList& spans = table.move;
    uint64_t first = 0, len = spans.Count();
    while (len > 0) {
        const uint64_t half = len / 2;
        if (!(spans[first + half].s1 > s)) {
            first += half + 1;
            len -= half + 1;
        } else {
            len = half;
        }
    }
    return first;
}

LimitBox IntersectLimitsOverRange(const PathLimitTable& table, double from, double to, bool useMove, bool useOuter) {
    const LimitSpanList& first = useMove ? table.move : table.outer;
    const uint64_t count = first.Count();
    if (count == 0) return {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    // A range starting at or past the end reads the last span.
    const uint64_t e = std::min(FindSpanAfterLength(table, from), count - 1);
    const uint64_t k = path_limits_detail::FirstSpanStartingAtOrAfter(first, to);
    LimitBox box = first[e].box;
    if (useMove)
        for (uint64_t i = e + 1; i < k && i < table.move.Count(); ++i)
            box = path_limits_detail::Intersection(box, table.move[i].box);
    if (useOuter)
        for (uint64_t i = e; i < k && i < table.outer.Count(); ++i)
            box = path_limits_detail::Intersection(box, table.outer[i].box);
    return box;
}

LimitBox GetSegmentLimitBox(const PathLimitTable& table, double from, double to, double stopDeceleration,
                            double stopJerk, double factor) {
    using path_limits_detail::IsUnboundedMarker;
    using path_limits_detail::kUnbounded;
    LimitBox box = IntersectLimitsOverRange(table, from, to, true, false);
    if (std::isfinite(stopDeceleration)) {
        box.amin = std::fmin(stopDeceleration, box.amin);
    } else if (IsUnboundedMarker(stopDeceleration)) {
        box.amin = -kUnbounded;
    }
    if (std::isfinite(stopJerk)) {
        box.jmin = std::fmin(-stopJerk, box.jmin);
        box.jmax = std::fmax(stopJerk, box.jmax);
    } else if (IsUnboundedMarker(stopJerk)) {
        box.jmin = -kUnbounded;
        box.jmax = kUnbounded;
    }
    box = IntersectLimitBoxes(box, IntersectLimitsOverRange(table, from, to, false, true));
    if (factor != 1.0) {
        const double f2 = factor * factor, f3 = f2 * factor;
        box.vmin *= factor;
        box.vmax *= factor;
        box.amin *= f2;
        box.amax *= f2;
        box.jmin *= f3;
        box.jmax *= f3;
    }
    return box;
}

void TrimLimitTable(PathLimitTable& table, double start, double end) {
    LimitSpanList* lists[2] = {&table.move, &table.outer};
    if (!table.move.Empty() && end < table.move.Back().s1) {
        const uint64_t keep = std::max<uint64_t>(path_limits_detail::FirstSpanStartingAtOrAfter(table.move, end), 1);
        for (LimitSpanList* l : lists) {
            if (l->Count() > keep) l->Truncate(keep);
            if (!l->Empty()) l->Back().s1 = end;
        }
    }
    if (start > 0.0) {
        const uint64_t drop = FindSpanAfterLength(table, start);
        for (LimitSpanList* l : lists) {
            // The span holding start stays, so that the table never empties.
            path_limits_detail::DropFront(*l, std::min<uint64_t>(drop, l->Count() > 0 ? l->Count() - 1 : 0));
            if (l->Empty()) continue;
            (*l)[0].s0 = start;
            for (LimitSpan& s : *l) {
                s.s0 -= start;
                s.s1 -= start;
            }
        }
    }
}
