// The blend progress of the superposition planner: every cycle the blend
// job's progress takes the bounded step's proposal, or else the largest jerk,
// for which the superposed sample keeps the limits and a fallback from the
// new progress (acceleration to zero, then coasting) keeps them on every
// cycle up to the active job's end, where the blend job can still stop on
// its path. The fallback from a state on a
// fallback is that fallback's tail, so a verified cycle never leaves the
// next one without a choice.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "coordinated/planning/superposition_path_planner.h"
#include "profiles/point_to_point/point_to_point.h"
#include "profiles/point_to_point/velocity_transition.h"

namespace {

constexpr double kRelativeSlack = 1e-9;
constexpr double kAbsoluteSlack = 1e-9;
constexpr double kLengthSlack = 1e-12;
constexpr int kBisections = 4;
// Below this the fallback coasts.
constexpr double kCoastAcceleration = 1e-12;

BlendProgress StepWithJerk(const BlendProgress& p, double jerk, double t) {
    BlendProgress q;
    q.position = p.position + t * (p.velocity + t * (p.acceleration / 2.0 + t * jerk * 0.16666666666666666));
    q.velocity = p.velocity + t * (p.acceleration + t * jerk / 2.0);
    q.acceleration = p.acceleration + t * jerk;
    q.jerk = jerk;
    return q;
}

}  // namespace

void JetOfMotionState(const CMotionState& s, MotionJet& out) {
    const uint32_t n = uint32_t(std::min<uint64_t>(s.position.Count(), MotionJet::kCoordinates));
    out.count = n;
    for (uint32_t i = 0; i < n; ++i) {
        out.p[i] = s.position[i];
        out.v[i] = i < s.velocity.Count() ? s.velocity[i] : 0.0;
        out.a[i] = i < s.acceleration.Count() ? s.acceleration[i] : 0.0;
        out.j[i] = i < s.jerk.Count() ? s.jerk[i] : 0.0;
    }
}

namespace {

// The progress inside the blend job's own box.
bool WithinBox(const BlendProgress& p, const LimitBox& b) {
    const double v = b.vmax * (1.0 + kRelativeSlack) + kAbsoluteSlack;
    const double hi = b.amax * (1.0 + kRelativeSlack) + kAbsoluteSlack;
    const double lo = b.amin * (1.0 + kRelativeSlack) - kAbsoluteSlack;
    return p.velocity <= v && p.acceleration <= hi && p.acceleration >= lo;
}

// What x must keep: the limit, or what the active job alone takes.
double KeptBound(double limit, double alone) { return std::fmax(limit, alone) * (1.0 + kRelativeSlack) + kAbsoluteSlack; }

// The largest sum of squares s with sqrt(s) <= bound, as computed: the
// rounded square root never decreases with s, so that test and s <= this
// one give the same answer for every s >= 0 (and NaN fails both).
double SquaredBound(double bound) {
    if (!(bound >= 0)) return bound == bound ? -1.0 : NAN;
    if (bound == INFINITY) return INFINITY;
    double s = std::fmin(bound * bound, DBL_MAX);
    while (!(std::sqrt(s) <= bound)) s = std::nextafter(s, 0.0);
    for (double up = std::nextafter(s, INFINITY); up <= DBL_MAX && std::sqrt(up) <= bound;
         up = std::nextafter(s, INFINITY))
        s = up;
    return s;
}

// The path speed of x (or of the difference x - y, scaled): the first three
// coordinates as a vector.
double PathSpeed(const double* x, const double* y, double scale, uint32_t n) {
    double sum = 0;
    for (uint32_t i = 0; i < n && i < 3; ++i) {
        const double d = (y ? x[i] - y[i] : x[i]) * scale;
        sum += d * d;
    }
    return std::sqrt(sum);
}

}  // namespace

bool SuperpositionPathPlanner::TableAt(double x, double* q, double* d1, double* d2, double* d3, uint32_t count) const {
    if (tableCount_ < 2 || !(x >= 0 && x <= tableEnd_)) return false;
    const double h = tableStep_;
    const uint32_t k = std::min(uint32_t(x / h), tableCount_ - 2);
    const double t = (x - k * h) / h;
    const uint32_t n = MotionJet::kCoordinates;
    const double hh = tableStep2_, hhh = tableStep3_;
    for (uint32_t i = 0; i < n && i < count; ++i) {
        const double* c = &table_[TableIndex(k, i)];
        const double p0 = c[0], v0 = c[2], c2 = c[4], c3 = c[6], c4 = c[8], c5 = c[10];
        q[i] = p0 + t * (v0 + t * (c2 + t * (c3 + t * (c4 + t * c5))));
        d1[i] = (v0 + t * (2 * c2 + t * (3 * c3 + t * (4 * c4 + t * 5 * c5)))) / h;
        d2[i] = (2 * c2 + t * (6 * c3 + t * (12 * c4 + t * 20 * c5))) / hh;
        d3[i] = (6 * c3 + t * (24 * c4 + t * 60 * c5)) / hhh;
    }
    return true;
}

bool SuperpositionPathPlanner::SuperposeAhead(PathMotionJob& blend, const MotionJet& active, const BlendProgress& p,
                                              MotionJet& out) {
    // Only the active sample's coordinates: the checks read no others.
    const uint32_t n = active.count;
    if (blendStraight_) {
        for (uint32_t i = 0; i < n; ++i) {
            const double u = blendDirection_[i];
            out.p[i] = active.p[i] + p.position * u;
            out.v[i] = active.v[i] + p.velocity * u;
            out.a[i] = active.a[i] + p.acceleration * u;
            out.j[i] = active.j[i] + p.jerk * u;
        }
        out.count = n;
        return true;
    }
    double q[MotionJet::kCoordinates], d1[MotionJet::kCoordinates], d2[MotionJet::kCoordinates],
        d3[MotionJet::kCoordinates];
    if (!TableAt(p.position, q, d1, d2, d3, n)) return Superpose(blend, active, p, out, true);
    const double v = p.velocity, a = p.acceleration, j = p.jerk;
    for (uint32_t i = 0; i < n; ++i) {
        out.p[i] = active.p[i] + q[i];
        out.v[i] = active.v[i] + d1[i] * v;
        out.a[i] = active.a[i] + (d2[i] * v * v + d1[i] * a);
        out.j[i] = active.j[i] + (d3[i] * v * v * v + 3 * d2[i] * v * a + d1[i] * j);
    }
    out.count = n;
    return true;
}

bool SuperpositionPathPlanner::Superpose(PathMotionJob& blend, const MotionJet& active, const BlendProgress& p,
                                         MotionJet& out, bool ahead) {
    out = active;
    if (blendStraight_) {
        // A line: the displacement and its derivatives along one direction.
        for (uint32_t i = 0; i < active.count; ++i) {
            const double u = blendDirection_[i];
            out.p[i] += p.position * u;
            out.v[i] += p.velocity * u;
            out.a[i] += p.acceleration * u;
            out.j[i] += p.jerk * u;
        }
        return true;
    }
    double q[MotionJet::kCoordinates], d1[MotionJet::kCoordinates], d2[MotionJet::kCoordinates],
        d3[MotionJet::kCoordinates];
    if (ahead && TableAt(p.position, q, d1, d2, d3, active.count)) {
        // Chain rule for the time derivatives of q(s(t)).
        const double v = p.velocity, a = p.acceleration, j = p.jerk;
        for (uint32_t i = 0; i < active.count; ++i) {
            out.p[i] += q[i];
            out.v[i] += d1[i] * v;
            out.a[i] += d2[i] * v * v + d1[i] * a;
            out.j[i] += d3[i] * v * v * v + 3 * d2[i] * v * a + d1[i] * j;
        }
        return true;
    }
    const RtSharedPtr<PathTrajectory> t = blend.Trajectory();
    if (!t || !t->Path()) return false;
    const double length = t->Path()->GetPathLength();
    HRESULT r = S_OK_;
    EvaluateAtPathLength(*t->Path(), r, std::clamp(p.position, 0.0, length), scratch_, 3);
    if (Failed(r)) return false;
    ReparametrizeMotionState(scratch_, p.velocity, p.acceleration, p.jerk, 3);
    AddBlendState(scratch_, out);
    return true;
}

void SuperpositionPathPlanner::AddBlendState(const CMotionState& blend, MotionJet& sum) const {
    const uint64_t n =
        std::min<uint64_t>({uint64_t(sum.count), blend.position.Count(), blendStartState_.position.Count()});
    for (uint32_t i = 0; i < n; ++i) {
        sum.p[i] += blend.position[i] - blendStartState_.position[i];
        if (i < blend.velocity.Count()) sum.v[i] += blend.velocity[i];
        if (i < blend.acceleration.Count()) sum.a[i] += blend.acceleration[i];
        if (i < blend.jerk.Count()) sum.j[i] += blend.jerk[i];
    }
}

// The jerk between samples: where the active job's jerk changes inside a
// cycle, the sampled jerks and the differences of accelerations can keep
// their bounds while the motion between the samples does not; the
// velocity's second difference sees it.
bool SuperpositionPathPlanner::SecondDifferenceWithin(const MotionJet& s1, const MotionJet& a1, double cycle) const {
    // Only on the samples of the last two cycles as emitted.
    if (!haveEmitted_ || !(emittedSpacing_ > 0) || !(cycle > 0) || emittedTime_ != lastEvaluatedTime_ ||
        emitted_.count != s1.count || emittedActive_.count != s1.count || a1.count != s1.count)
        return true;
    const double k1 = 1.0 / cycle, k0 = 1.0 / emittedSpacing_, k = 2.0 / (cycle + emittedSpacing_);
    const uint32_t n = std::min(s1.count, MotionJet::kCoordinates);
    for (uint32_t i = 0; i < n; ++i) {
        const double sum = ((s1.v[i] - emitted_.v[i]) * k1 - (emitted_.v[i] - emittedBefore_[i]) * k0) * k;
        const double alone =
            ((a1.v[i] - emittedActive_.v[i]) * k1 - (emittedActive_.v[i] - emittedActiveBefore_[i]) * k0) * k;
        if (!(std::fabs(sum) <= KeptBound(axisLimits_.jerk[i], std::fabs(alone)))) return false;
    }
    return true;
}

// The superposed sample keeps the limits, or at least what the active job
// alone does at that sample (the blend never makes it worse).
bool SuperpositionPathPlanner::WithinLimits(const MotionJet& s1, const MotionJet* s0, const MotionJet& a1,
                                            const MotionJet* a0, double spacing) const {
    SampleBounds b;
    const bool differences = s0 && a0 && spacing > 0 && s0->count == s1.count && a0->count == s1.count;
    BoundsOfSample(a1, differences ? *a0 : a1, differences ? spacing : 0.0, b);
    return WithinBounds(s1, differences ? *s0 : s1, b, spacing);
}

void SuperpositionPathPlanner::BoundsOfSample(const MotionJet& a1, const MotionJet& a0, double cycle,
                                              SampleBounds& out) const {
    const uint32_t n = std::min(a1.count, MotionJet::kCoordinates);
    const BlendAxisLimits& l = axisLimits_;
    const double* limits[3] = {l.velocity, l.acceleration, l.jerk};
    const double* values[3] = {a1.v, a1.a, a1.j};
    out.differences = cycle > 0 && a0.count == a1.count;
    const int checks = out.differences ? SampleBounds::kChecks : 3;
    const double k = out.differences ? 1.0 / cycle : 0.0;
    const double* now[3] = {a1.p, a1.v, a1.a};
    const double* before[3] = {a0.p, a0.v, a0.a};
    for (int c = 0; c < SampleBounds::kChecks; ++c) {
        for (uint32_t i = 0; i < MotionJet::kCoordinates; ++i) {
            double alone = 0;
            if (i < n && c < 3)
                alone = std::fabs(values[c][i]);
            else if (i < n && c < checks)
                alone = std::fabs((now[c - 3][i] - before[c - 3][i]) * k);
            // Beyond the count nothing is checked.
            const double bound = i < n && c < checks ? KeptBound(limits[c % 3][i], alone) : 0.0;
            out.singleSquared[c][i] = bound * bound;
        }
    }
    out.squared[0] = SquaredBound(KeptBound(l.speed, PathSpeed(a1.v, nullptr, 1.0, n)));
    out.squared[1] = out.differences ? SquaredBound(KeptBound(l.speed, PathSpeed(a1.p, a0.p, k, n))) : 0.0;
}

bool SuperpositionPathPlanner::WithinBounds(const MotionJet& s1, const MotionJet& s0, const SampleBounds& b,
                                            double cycle) {
    const uint32_t n = std::min(s1.count, MotionJet::kCoordinates);
    const double* values[3] = {s1.v, s1.a, s1.j};
    double speed = 0;
    for (uint32_t i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c)
            if (!(values[c][i] * values[c][i] <= b.singleSquared[c][i])) return false;
        if (i < 3) speed += s1.v[i] * s1.v[i];
    }
    if (!(speed <= b.squared[0])) return false;
    if (!b.differences) return true;
    const double k = 1.0 / cycle;
    const double* now[3] = {s1.p, s1.v, s1.a};
    const double* before[3] = {s0.p, s0.v, s0.a};
    double stride = 0;
    for (uint32_t i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c) {
            const double d = (now[c][i] - before[c][i]) * k;
            if (!(d * d <= b.singleSquared[3 + c][i])) return false;
            if (c == 0 && i < 3) stride += d * d;
        }
    }
    return stride <= b.squared[1];
}

namespace {

// The rarer counts out of line, so that the planar groups' step stays small.
template <uint32_t N>
[[gnu::noinline]] int TableStepOutOfLine(const blend_sample_check::TableCell& c, const BlendProgress& p,
                                         const MotionJet& active, const MotionJet& prev,
                                         const SuperpositionPathPlanner::SampleBounds& b, double k, MotionJet& out) {
    return blend_sample_check::TableStep<N>(c, p, active, prev, b, k, out);
}

}  // namespace

// Inside the check's horizon loop, so taken in line there.
[[gnu::always_inline]] inline int SuperpositionPathPlanner::TableStepWithinBounds(const BlendProgress& p,
                                                                                const MotionJet& active,
                                                                                const MotionJet& prev,
                                                                                const SampleBounds& b, double k,
                                                                                MotionJet& out) const {
    const double x = p.position;
    if (tableCount_ < 2 || !(x >= 0 && x <= tableEnd_)) return -1;
    const double h = tableStep_;
    const uint32_t cell = std::min(uint32_t(x / h), tableCount_ - 2);
    const blend_sample_check::TableCell c{table_.Data(), cell, (x - cell * h) / h, h, tableStep2_, tableStep3_};
    switch (active.count) {
    case 2:
        return blend_sample_check::TableStep<2>(c, p, active, prev, b, k, out);
    case 3:
        return TableStepOutOfLine<3>(c, p, active, prev, b, k, out);
    default:
        return TableStepOutOfLine<0>(c, p, active, prev, b, k, out);
    }
}

SuperpositionPathPlanner::FallbackBox SuperpositionPathPlanner::FallbackBoxOf(const PathMotionJob& blend) const {
    const LimitBox& b = blendLimits_;
    FallbackBox f;
    f.blendIn = blend.blendInLength + kLengthSlack;
    f.vmax = b.vmax * (1.0 + kRelativeSlack) + kAbsoluteSlack;
    f.amax = b.amax * (1.0 + kRelativeSlack) + kAbsoluteSlack;
    f.amin = b.amin * (1.0 + kRelativeSlack) - kAbsoluteSlack;
    return f;
}

bool SuperpositionPathPlanner::FallbackStepAhead(PathMotionJob& blend, const FallbackBox& box, const BlendProgress& p,
                                                 double dt, double k, const MotionJet& active, const MotionJet& prev,
                                                 const SampleBounds& bounds, BlendProgress& next, MotionJet& out) {
    const double toZero = std::clamp(-p.acceleration / dt, blendLimits_.jmin, blendLimits_.jmax);
    const double choices[2] = {toZero, 0.0};
    for (const double jerk : choices) {
        next = StepWithJerk(p, jerk, dt);
        // FallbackStep's tests with the box's bounds taken once.
        if (next.velocity < -kLengthSlack || next.position > box.blendIn || !(next.velocity <= box.vmax) ||
            !(next.acceleration <= box.amax) || !(next.acceleration >= box.amin))
            continue;
        if (!blendStraight_) {
            // A curved path from its table, superposed and checked in one pass.
            const int kept = TableStepWithinBounds(next, active, prev, bounds, k, out);
            if (kept == 1) return true;
            if (kept == 0) continue;
        }
        if (!SuperposeAhead(blend, active, next, out)) return false;
        if (WithinBounds(out, prev, bounds, dt)) return true;
    }
    return false;
}

bool SuperpositionPathPlanner::FallbackStep(PathMotionJob& blend, const BlendProgress& p, double dt,
                                            const MotionJet& active, const MotionJet* prev,
                                            const MotionJet* prevActive, BlendProgress& next, MotionJet& out,
                                            bool ahead) {
    // Halting, the progress may coast past its blend-in (it stops later).
    const double limitIn = blend.blendInLength;
    const double toZero = std::clamp(-p.acceleration / dt, blendLimits_.jmin, blendLimits_.jmax);
    const double choices[2] = {toZero, 0.0};
    for (const double jerk : choices) {
        next = StepWithJerk(p, jerk, dt);
        if (next.velocity < -kLengthSlack || next.position > limitIn + kLengthSlack || !WithinBox(next, blendLimits_))
            continue;
        if (!Superpose(blend, active, next, out, ahead)) return false;
        if (WithinLimits(out, prev, active, prevActive, dt)) return true;
    }
    return false;
}

// A jerk-limited stop from the progress inside the blend limits: how far it
// runs (infinite when it cannot be planned).
double SuperpositionPathPlanner::StopDistance(const BlendProgress& p) const {
    if (p.velocity == 0 && p.acceleration == 0) return 0;
    FixedProfile<kVelocityTransitionPhases> stop;
    if (!PlanStopIntoProfile({p.velocity, p.acceleration, 0.0}, blendLimits_, stop)) return INFINITY;
    return stop.GetEndPosition();
}

bool SuperpositionPathPlanner::AcceptsStep(PathMotionJob& blend, double jerk, double dt, double cycle,
                                           const MotionJet& active1, uint32_t horizon) {
    return AcceptsState(blend, StepWithJerk(progress_, jerk, dt), cycle, active1, horizon);
}

bool SuperpositionPathPlanner::AcceptsState(PathMotionJob& blend, BlendProgress p, double cycle,
                                            const MotionJet& active1, uint32_t horizon) {
    // Within one cycle's step the same state is often asked twice (a
    // fallback or a proposal at the full jerk already refused): the same
    // inputs give the same answer.
    if (lastCheck_.valid && std::memcmp(&lastCheck_.state, &p, sizeof p) == 0) return lastCheck_.accepted;
    const bool accepted = CheckState(blend, p, cycle, active1, horizon);
    lastCheck_.valid = 1;
    lastCheck_.state = p;
    lastCheck_.accepted = accepted;
    return accepted;
}

bool SuperpositionPathPlanner::CheckState(PathMotionJob& blend, BlendProgress p, double cycle,
                                          const MotionJet& active1, uint32_t horizon) {
    const double length = blend.GetPathLength();
    if (p.velocity < -kLengthSlack || p.position < -kLengthSlack || p.position > length + kLengthSlack ||
        !WithinBox(p, blendLimits_))
        return false;
    MotionJet jets[2];
    if (!Superpose(blend, active1, p, jets[0]) ||
        !WithinLimits(jets[0], haveEmitted_ ? &emitted_ : nullptr, active1, haveEmitted_ ? &emittedActive_ : nullptr,
                      cycle) ||
        !SecondDifferenceWithin(jets[0], active1, cycle))
        return false;
    if (p.position >= blend.blendInLength) return CheckHandOver(blend, p, cycle, active1, horizon);
    // The first sample's bounds against the current state; the later ones
    // were taken with the samples.
    SampleBounds first;
    if (horizon > 0) BoundsOfSample(HorizonAt(0), active1, cycle, first);
    const double inverse = 1.0 / cycle;
    const FallbackBox box = FallbackBoxOf(blend);
    const double limitIn = blend.blendInLength;
    for (uint32_t m = 0; m < horizon; ++m) {
        if (blendStraight_ && std::fabs(p.acceleration) <= kCoastAcceleration) {
            // Coasting on a straight path from here on: the blend adds a
            // constant velocity only, which the bound of each coming sample
            // takes in closed form.
            if (!(p.velocity <= coastBound_[(horizonStart_ + m) % kHorizonSteps])) return false;
            p.acceleration = 0;
            p.position += p.velocity * cycle * (horizon - m);
            if (p.position > limitIn + kLengthSlack) return false;
            break;
        }
        BlendProgress q;
        if (!FallbackStepAhead(blend, box, p, cycle, inverse, HorizonAt(m), jets[m % 2],
                               m > 0 ? HorizonBoundsAt(m) : first, q, jets[(m + 1) % 2]))
            return false;
        p = q;
    }
    // Where the active job ends the blend job goes on alone: it must be able
    // to stop on its path, and to bring its acceleration to zero below its
    // speed limit.
    if (p.acceleration > 0 &&
        !(p.velocity + p.acceleration * p.acceleration / (2 * blendLimits_.jmax) <= blendLimits_.vmax))
        return false;
    return p.position + StopDistance(p) <= length + kLengthSlack;
}

bool SuperpositionPathPlanner::CheckHandOver(PathMotionJob& blend, const BlendProgress& p, double cycle,
                                             const MotionJet& active1, uint32_t horizon) {
    // The plan FinishBlend gives it from p, read on the active job's coming
    // samples; past the active job's end the blend job runs alone in its box.
    const double length = blend.GetPathLength();
    if (!(p.position < length)) return horizon == 0;
    SevenPhaseProfile rest;
    if (!PlanMoveIntoProfile({std::fmax(p.velocity, 0.0), p.acceleration, 0.0}, {0.0, 0.0, length - p.position},
                             blendLimits_, rest))
        return false;
    MotionJet jets[2];
    if (!Superpose(blend, active1, p, jets[0])) return false;
    SampleBounds first;
    if (horizon > 0) BoundsOfSample(HorizonAt(0), active1, cycle, first);
    const double end = rest.GetEndTime();
    for (uint32_t m = 0; m < horizon; ++m) {
        double x, v, a, j;
        rest.EvaluateAtTime(std::fmin((m + 1) * cycle, end), x, v, a, j);
        const BlendProgress q{v, a, p.position + x, j};
        MotionJet& out = jets[(m + 1) % 2];
        if (!Superpose(blend, HorizonAt(m), q, out) ||
            !WithinBounds(out, jets[m % 2], m > 0 ? HorizonBoundsAt(m) : first, cycle))
            return false;
    }
    return true;
}

void SuperpositionPathPlanner::TakeAxisLimits(PathMotionJob& active, PathMotionJob& blend, const LimitBox& activeBox) {
    // Each coordinate's bounds from the limits themselves: a unit motion of
    // that coordinate alone, from rest, asked for its speed (both moves'
    // limits), acceleration and jerk (the maximum dynamics).
    BlendAxisLimits& l = axisLimits_;
    // The path speed as the active job's limits give it (the blend job keeps
    // its own through its box).
    l.speed = activeBox.vmax;
    const RtSharedPtr<PathTrajectory> t = blend.Trajectory();
    HRESULT r = t && t->Path() ? S_OK_ : kHrPathNotPlanned;
    if (!Failed(r)) EvaluateAtPathLength(*t->Path(), r, 0.0, scratch_, 3);
    CMotionState& probe = scratch_;
    CMotionState& rest = scratchActive_;
    uint32_t n = 0;
    if (!Failed(r)) {
        n = uint32_t(std::min<uint64_t>({probe.velocity.Count(), probe.acceleration.Count(), probe.jerk.Count(),
                                         uint64_t(MotionJet::kCoordinates)}));
        for (uint32_t i = 0; i < n; ++i) probe.velocity[i] = probe.acceleration[i] = probe.jerk[i] = 0;
        rest = probe;
        if (UpdateFrameStateFromCoordinates(rest, 3) < 0) n = 0;
    }
    const DynLimit* speedSources[4] = {active.Plan().Limits().move.Get(), blend.Plan().Limits().move.Get(),
                                       active.Plan().Limits().outer.Get(), blend.Plan().Limits().outer.Get()};
    for (uint32_t i = 0; i < MotionJet::kCoordinates; ++i) {
        double v = NAN, a = NAN, j = NAN;
        if (i < n) {
            probe.velocity[i] = 1;
            if (UpdateFrameStateFromCoordinates(probe, 3) >= 0) {
                for (int k = 0; k < 4; ++k) {
                    const DynLimit* s = speedSources[k];
                    if (!s) continue;
                    double lo = NAN, hi = NAN;
                    s->GetVelocityBoundsWithOffset(probe, rest, lo, hi);
                    v = std::fmin(v, hi);
                    if (k < 2) continue;
                    lo = hi = NAN;
                    s->GetAccelerationBoundsWithOffset(probe, rest, 1.0, lo, hi);
                    a = std::fmin(a, std::fmin(hi, -lo));
                    lo = hi = NAN;
                    s->GetJerkBoundsWithOffset(probe, rest, 1.0, 0.0, lo, hi);
                    j = std::fmin(j, std::fmin(hi, -lo));
                }
            }
            probe.velocity[i] = 0;
        }
        // A coordinate no limit speaks for keeps the moves' boxes.
        l.velocity[i] = v == v ? v : combined_.velocity;
        l.acceleration[i] = a == a ? a : combined_.acceleration;
        l.jerk[i] = j == j ? j : combined_.jerk;
    }
}

bool SuperpositionPathPlanner::PrepareHorizon(double cycle, IPathJob& active, const MotionJet& active1,
                                              double activeLocalTime, uint32_t& horizon) {
    // The active job's samples on the coming cycles up to its end; those of
    // the cycle before are kept when this cycle is its next step on the same
    // plan.
    const double end = active.GetDuration();
    const RtSharedPtr<PathTrajectory> plan =
        active.GetKind() == kJobPathMotion ? static_cast<PathMotionJob&>(active).Trajectory() : RtSharedPtr<PathTrajectory>();
    // Cycle times read from a clock differ in their last bits.
    const bool same = horizonPlan_ == plan.Get() && std::fabs(horizonCycle_ - cycle) <= 1e-12 && horizonCount_ > 0 &&
                      std::fabs(horizonTime_ + cycle - activeLocalTime) <= 1e-12 * std::fmax(1.0, activeLocalTime);
    horizon = 0;
    if (same) {
        horizonStart_ = (horizonStart_ + 1) % kHorizonSteps;
        horizon = horizonCount_ - 1;
    }
    const uint32_t kept = horizon;
    bool complete = activeLocalTime >= end;
    if (horizon > 0) {
        // The kept samples reach the end when the last one lies at it.
        const double last = horizonTime_ + (horizonCount_)*cycle;
        complete = complete || last >= end;
    }
    CMotionState& work = scratchActive_;
    for (; !complete && horizon < kHorizonSteps; ++horizon) {
        const double t = activeLocalTime + (horizon + 1) * cycle;
        if (active.Evaluate(std::fmin(t, end), work, 3) < 0) break;
        JetOfMotionState(work, horizon_[(horizonStart_ + horizon) % kHorizonSteps]);
        if (t >= end) {
            ++horizon;
            complete = true;
            break;
        }
    }
    // The bounds of the samples added, or of all when the spacing changed
    // in its last bits (the first sample's are taken per check).
    for (uint32_t m = horizonBoundsCycle_ == cycle ? std::max(kept, 1u) : 1u; m < horizon; ++m)
        BoundsOfSample(HorizonAt(m), HorizonAt(m - 1), cycle, horizonBounds_[(horizonStart_ + m) % kHorizonSteps]);
    horizonBoundsCycle_ = cycle;
    horizonPlan_ = plan.Get();
    horizonCycle_ = cycle;
    horizonTime_ = activeLocalTime;
    horizonCount_ = horizon;
    if (blendStraight_ && (!same || kept != horizon)) {
        // The largest coasting speed that every sample from m on allows, as
        // value and as finite difference (kept with the samples while no
        // sample is added).
        double bound = INFINITY;
        for (uint32_t m = horizon; m-- > 0;) {
            const MotionJet& a = HorizonAt(m);
            const MotionJet& before = m > 0 ? HorizonAt(m - 1) : active1;
            bound = std::fmin(bound, CoastBound(a.v, nullptr, 1.0, a.count));
            bound = std::fmin(bound, CoastBound(a.p, before.p, 1.0 / cycle, a.count));
            coastBound_[(horizonStart_ + m) % kHorizonSteps] = bound;
        }
    }
    const bool resting = progress_.velocity == 0 && progress_.acceleration == 0;
    return complete || !resting;  // too early to look as far as the active job's end
}

BlendProgress SuperpositionPathPlanner::SearchedStep(PathMotionJob& blend, double dt, double cycle,
                                                     const MotionJet& active1, uint32_t horizon) {
    double chosen = blendLimits_.jmax;
    if (!AcceptsStep(blend, chosen, dt, cycle, active1, horizon)) {
        // The fallback's own step (verified in the cycle before), raised as
        // far as the check allows.
        BlendProgress fallback;
        MotionJet sample;
        if (!FallbackStep(blend, progress_, dt, active1, haveEmitted_ ? &emitted_ : nullptr,
                          haveEmitted_ ? &emittedActive_ : nullptr, fallback, sample))
            fallback.jerk = std::clamp(-progress_.acceleration / dt, blendLimits_.jmin, blendLimits_.jmax);
        chosen = fallback.jerk;
        if (AcceptsStep(blend, chosen, dt, cycle, active1, horizon)) {
            double lo = chosen, hi = blendLimits_.jmax;
            for (int i = 0; i < kBisections; ++i) {
                const double mid = 0.5 * (lo + hi);
                if (AcceptsStep(blend, mid, dt, cycle, active1, horizon))
                    lo = mid;
                else
                    hi = mid;
            }
            chosen = lo;
        }
    }
    BlendProgress next = StepWithJerk(progress_, chosen, dt);
    next.velocity = std::fmax(next.velocity, 0.0);
    next.position = std::clamp(next.position, 0.0, blend.GetPathLength());
    return next;
}

HRESULT SuperpositionPathPlanner::AdvanceGuardedProgress(double dt, double cycle, PathMotionJob& blend,
                                                       IPathJob& active, const CMotionState& activeState,
                                                       double activeLocalTime) {
    if (blendHandedOver_ || !(dt > 0)) return S_OK_;
    if (!(cycle >= dt)) cycle = dt;
    MotionJet active1;
    JetOfMotionState(activeState, active1);
    uint32_t horizon = 0;
    if (!PrepareHorizon(cycle, active, active1, activeLocalTime, horizon)) return S_OK_;
    // The bounded step's bounds are the blend job's own box once it moves
    // and do not bound the sum across the active motion, so its proposal is
    // taken only when the check passes it. A proposed hand-over would run
    // the blend job's own plan on the active job's tail, which the check
    // cannot see: the searched step goes on instead.
    BlendProgress proposal;
    bool handOver = false;
    lastCheck_.valid = 0;
    // The proposal may switch its jerk within the cycle (a bounded move's
    // turn), which the check, reading the samples as steps of one jerk,
    // never sees: with the active job's jerk it took an axis past its
    // maximum between samples. So it is taken as the step of one jerk to
    // the same acceleration.
    const bool proposed =
        ProposeBlendProgress(dt, blend, active, activeState, activeLocalTime, proposal, handOver) >= 0;
    if (proposed && !handOver)
        proposal = StepWithJerk(progress_, (proposal.acceleration - progress_.acceleration) / dt, dt);
    if (proposed && !handOver && AcceptsState(blend, proposal, cycle, active1, horizon)) {
        lastCheck_.valid = 0;
        progress_ = proposal;
        ++stepCounts_.bounded;
        return S_OK_;
    }
    progress_ = SearchedStep(blend, dt, cycle, active1, horizon);
    lastCheck_.valid = 0;
    ++stepCounts_.searched;
    return S_OK_;
}

HRESULT SuperpositionPathPlanner::PlanBlendRest(PathMotionJob& b, const BlendProgress& from, bool forHalt,
                                                RtSharedPtr<IPathGeometry>& view, RtSharedPtr<IMotionLaw>& timeLaw) {
    const RtSharedPtr<PathTrajectory> t = b.Trajectory();
    if (!t || !t->Path()) return kHrPathNotPlanned;
    const double s = from.position;
    const double length = t->Path()->GetPathLength();
    if (!(s >= 0 && s < length)) return kHrPathNotPlanned;
    const MotionState1D start{std::fmax(from.velocity, 0.0), from.acceleration, 0.0};
    RtSharedPtr<SevenPhaseLaw> law = MakeSevenPhasePiece(&limitPool_);
    double e = length;
    if (forHalt) {
        // A stop that cannot be planned leaves the window at its floor.
        e = PlanStopIntoProfile(start, blendLimits_, law->profile) ? std::fmin(length, s + law->profile.GetEndPosition())
                                                                    : s;
        if (e == s) e = std::fmin(length, e + (length - s) * 1e-15);
    } else if (!PlanMoveIntoProfile(start, {0.0, 0.0, length - s}, blendLimits_, law->profile)) {
        return kHrPathNotPlanned;
    }
    view = MakePathWindow(&segmentPool_, RtSharedPtr<IPathGeometry>(t->Path()), 2, s, e);
    if (!view || !view->IsValid()) return kHrPathNotPlanned;
    timeLaw = RtSharedPtr<IMotionLaw>(std::move(law));
    return S_OK_;
}

HRESULT SuperpositionPathPlanner::FinishBlend(PathMotionJob* b, bool forHalt, double at) {
    if (!b || blendHandedOver_) return S_OK_;
    RtSharedPtr<IPathGeometry> view;
    RtSharedPtr<IMotionLaw> law;
    if (const HRESULT r = PlanBlendRest(*b, progress_, forHalt, view, law); r < 0) return r;
    PathLimitPair limits = CopyLimits(b->Plan().Limits());
    if (const HRESULT r = b->Plan().AdoptTrajectory(std::move(view), std::move(law), std::move(limits)); r < 0)
        return r;
    b->Publish();
    blendStartTime_ = at;
    blendHandedOver_ = 1;
    ++stepCounts_.finished;
    if (!forHalt && progress_.position >= b->blendInLength) ++stepCounts_.atBlendIn;
    return S_OK_;
}

// The largest s with x + s u within the kept bounds (x the active job's
// velocity, or its finite difference of positions, u the straight blend
// path's unit direction): the path speed over the first three coordinates
// and each coordinate's velocity limit.
double SuperpositionPathPlanner::CoastBound(const double* x1, const double* x0, double scale, uint32_t n) const {
    const BlendAxisLimits& l = axisLimits_;
    double xx = 0, xu = 0, uu = 0, bound = INFINITY;
    for (uint32_t i = 0; i < n && i < MotionJet::kCoordinates; ++i) {
        const double x = (x0 ? x1[i] - x0[i] : x1[i]) * scale;
        const double u = blendDirection_[i];
        if (i < 3) {
            xx += x * x;
            xu += x * u;
            uu += u * u;
        }
        if (u != 0) {
            const double b = KeptBound(l.velocity[i], std::fabs(x));
            bound = std::fmin(bound, u > 0 ? (b - x) / u : (b + x) / -u);
        }
    }
    if (uu > 0) {
        const double b = KeptBound(l.speed, std::sqrt(xx));
        const double d = xu * xu - uu * (xx - b * b);
        bound = std::fmin(bound, d >= 0 ? (-xu + std::sqrt(d)) / uu : 0.0);
    }
    return bound == bound ? bound : 0.0;
}

void SuperpositionPathPlanner::AdmitBlendLimits(PathMotionJob& active, PathMotionJob& blend) {
    horizonPlan_ = nullptr;
    horizonCount_ = 0;
    // A line element keeps one direction: coasting along it is checked in
    // closed form.
    blendStraight_ = 0;
    uint32_t type = 0;
    const RtSharedPtr<PathTrajectory> t = blend.Trajectory();
    if (blend.pathItem && blend.pathItem->element.ReadU32(0, type) && type == kElementLinear && t && t->Path()) {
        HRESULT r = S_OK_;
        EvaluateAtPathLength(*t->Path(), r, 0.0, scratch_, 2);
        if (!Failed(r)) {
            blendStraight_ = 1;
            for (uint32_t i = 0; i < MotionJet::kCoordinates; ++i) {
                blendDirection_[i] = i < scratch_.velocity.Count() ? scratch_.velocity[i] : 0.0;
                if (i < scratch_.acceleration.Count() && std::fabs(scratch_.acceleration[i]) > 1e-12) blendStraight_ = 0;
            }
        }
    }
    tableCount_ = 0;
    if (!blendStraight_ && t && t->Path() && blend.blendInLength > 0) {
        const uint32_t n = MotionJet::kCoordinates;
        tableEnd_ = std::fmin(blend.blendInLength, t->Path()->GetPathLength());
        tableStep_ = tableEnd_ / (kTableNodes - 1);
        const double h = tableStep_;
        tableStep2_ = h * h;
        tableStep3_ = h * h * h;
        // Per node: the displacement and its derivatives by length, scaled
        // to the step; per interval the quintic Hermite coefficients between
        // two nodes, taken once here instead of at every reading.
        double rows[2][MotionJet::kCoordinates][3];
        uint32_t widths[2] = {};
        const auto terms = [](const double* a, const double* b, double* c) {
            const double p0 = a[0], v0 = a[1], s0 = a[2];
            const double p1 = b[0], v1 = b[1], s1 = b[2];
            const double dp = p1 - p0;
            c[0] = p0;
            c[2] = v0;
            c[4] = s0 / 2;
            c[6] = 10 * dp - 6 * v0 - 4 * v1 - (3 * s0 - s1) / 2;
            c[8] = -15 * dp + 8 * v0 + 7 * v1 + (3 * s0 - 2 * s1) / 2;
            c[10] = 6 * dp - 3 * (v0 + v1) - (s0 - s1) / 2;
        };
        // A coordinate the path does not fill has a row of zeros at both
        // nodes: the same terms in every interval, taken once.
        const double zeroRow[3] = {0.0, 0.0 * h, 0.0 * h * h};
        double zeroTerms[12] = {};
        terms(zeroRow, zeroRow, zeroTerms);
        uint32_t k = 0;
        for (; k < kTableNodes; ++k) {
            HRESULT r = S_OK_;
            EvaluateAtPathLength(*t->Path(), r, std::fmin(k * tableStep_, tableEnd_), scratch_, 2);
            if (Failed(r)) break;
            double (*row)[3] = rows[k % 2];
            for (uint32_t i = 0; i < n; ++i) {
                const bool has = i < scratch_.position.Count() && i < blendStartState_.position.Count();
                row[i][0] = has ? scratch_.position[i] - blendStartState_.position[i] : 0.0;
                row[i][1] = (i < scratch_.velocity.Count() ? scratch_.velocity[i] : 0.0) * h;
                row[i][2] = (i < scratch_.acceleration.Count() ? scratch_.acceleration[i] : 0.0) * h * h;
            }
            const uint64_t filled = std::max({std::min(scratch_.position.Count(), blendStartState_.position.Count()),
                                              scratch_.velocity.Count(), scratch_.acceleration.Count()});
            widths[k % 2] = uint32_t(std::min<uint64_t>(filled, n));
            if (k == 0) continue;
            const double(*a)[3] = rows[(k - 1) % 2];
            const uint32_t width = std::max(widths[0], widths[1]);
            for (uint32_t i = 0; i < n; ++i) {
                double* c = &table_[TableIndex(k - 1, i)];
                if (i < width) {
                    terms(a[i], row[i], c);
                } else {
                    for (int m = 0; m < 12; m += 2) c[m] = zeroTerms[m];
                }
            }
        }
        tableCount_ = k == kTableNodes ? k : 0;
    }
    const LimitBox a = IntersectLimitsOverRange(active.Plan().LimitTable(), 0.0, active.GetPathLength(), true, true);
    blendLimits_ = IntersectLimitsOverRange(blend.Plan().LimitTable(), 0.0, blend.GetPathLength(), true, true);
    const LimitBox& b = blendLimits_;
    // NaN stays NaN: no comparison passes and the blend waits.
    combined_.velocity = std::fmin(a.vmax, b.vmax);
    combined_.acceleration = std::fmin(std::fmax(a.amax, -a.amin), std::fmax(b.amax, -b.amin));
    combined_.jerk = std::fmin(std::fmax(a.jmax, -a.jmin), std::fmax(b.jmax, -b.jmin));
    if (!(a.vmax == a.vmax && b.vmax == b.vmax)) combined_.velocity = NAN;
    TakeAxisLimits(active, blend, a);
}
