/*
 * Edits motion profiles stored as phases of constant jerk and answers questions about their
 * extremes. A profile of n phases uses n + 1 records: each of the first n holds the state, jerk
 * and time at which a phase begins, and records[n] holds the end state and end time. The
 * PhaseBuffer methods change these records and the count in place, so the order of reads and
 * writes matters where source and destination overlap. The position, velocity, gap and standstill
 * queries solve for moments inside a phase where a derivative vanishes, since the records alone
 * would miss them.
 */
#include <cmath>

#include "profiles/numeric_deps.h"
#include "profiles/profile.h"
#include "runtime/services/fatal.h"

namespace {

constexpr double kRootTol = 1e-12;
constexpr double kRootRangeTol = 1e-12;
constexpr double kStandstillRelTol = 5e-13;

void Integrate(const PhaseRecord& r, double d, double j, double& a, double& v, double& p) {
    a = r.acceleration + j * d;
    v = (j / 2.0 * d + r.acceleration) * d + r.velocity;
    p = ((j / 6.0 * d + r.acceleration / 2.0) * d + r.velocity) * d + r.position;
}

// Zeros of v + a*tau + j/2*tau^2 that lie inside [0, duration].
uint32_t VelocityZerosInPhase(const PhaseRecord& r, double duration, bool uniqueSorted, double* out) {
    // At most two roots, so out needs room for two. With velocity -2, acceleration 1 and jerk 2
    // the roots are 1 and -2; a phase of 3 s keeps only 1. A root let in by the tolerance is not
    // clamped to the phase.
    double roots[2];
    const uint32_t n = QuadraticRealRoots(r.velocity, r.acceleration, r.jerk / 2.0, kRootTol, uniqueSorted,
                                          uniqueSorted, roots);
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (InRangeWithTolerance(0.0, roots[i], duration, kRootRangeTol, kRootRangeTol)) out[k++] = roots[i];
    return k;
}

double PositionAfter(const PhaseRecord& r, double tau) {
    return ((tau * r.jerk / 3.0 + r.acceleration) * tau / 2.0 + r.velocity) * tau + r.position;
}

}  // namespace

void RaisePhaseBufferFull() { RaiseFatalError(kFatalIndexOutOfBounds); }

// Continues from records[*count], the current end state, which must therefore be filled in before
// the first append.
void PhaseBuffer::AppendPhaseByJerk(double d, double j, bool merge) const {
    double a, v, p;
    Integrate(records[*count], d, j, a, v, p);
    AppendPhase(d, j, a, v, p, merge);
}

bool PhaseBuffer::CopyFrom(const PhaseBuffer& other) const {
    const uint32_t n = *other.count;
    // Capacity counts phases, not records: the end record needs one slot more. On refusal nothing
    // has been written.
    if (n > capacity) return false;
    if (other.records == records) return true;
    *count = n;
    // The end record's jerk is not copied below. With n == 0 the end record is records[0], and
    // this gives it a defined jerk; otherwise the loop overwrites it.
    records[0].jerk = 0.0;
    for (uint32_t i = 0; i < n; ++i) records[i] = other.records[i];
    PhaseRecord& e = records[n];
    const PhaseRecord& o = other.records[n];
    e.velocity = o.velocity;
    e.acceleration = o.acceleration;
    e.position = o.position;
    e.time = o.time;
    return true;
}

// Shifts only the times of b, not its states, so b has to begin in the state where a ends. If a
// ends at 2 s, phases of b starting at 0 and 1.5 s land at 2 and 3.5 s.
bool PhaseBuffer::AssignConcatenation(const PhaseBuffer& a, const PhaseBuffer& b) const {
    const uint32_t na = *a.count;
    const uint32_t nb = *b.count;
    // The destination may be a itself, which then appends in place, but not b, whose records would
    // be overwritten while still needed.
    if (capacity < na + nb || records == b.records) return false;
    if (na == 0 && nb == 0) records[0].jerk = 0.0;
    // Read before the copy: when a is the destination, the first phase of b replaces this record.
    const double t = a.records[na].time;
    if (records != a.records)
        for (uint32_t i = 0; i < na; ++i) records[i] = a.records[i];
    for (uint32_t i = 0; i < nb; ++i) {
        records[na + i] = b.records[i];
        records[na + i].time += t;
    }
    const uint32_t n = na + nb;
    *count = n;
    const PhaseRecord& be = b.records[nb];
    records[n].velocity = be.velocity;
    records[n].acceleration = be.acceleration;
    records[n].position = be.position;
    records[n].time = t + be.time;
    return true;
}

void PhaseBuffer::TruncateAt(double t) const {
    const ProfileView view(*this);
    if (std::isnan(t) || t >= view.GetEndTime()) return;
    double p = 0.0, v = 0.0, a = 0.0, j = 0.0;
    const TimeLookup l = view.LocateTime(t);
    if (!l.found) {
        // Before the start: only the held start state remains.
        *count = 0;
        records[0].jerk = 0.0;
        records[0].time = t;
        return;
    }
    view.EvaluateAtTime(t, p, v, a, j);
    // The phase containing t stays and becomes the last one. With phases ending at 1, 2 and 3 s, t
    // = 1.5 lies in phase 1, so n = 2 and records[2] becomes the state at 1.5 s.
    const uint32_t n = l.location.phase + 1;
    *count = n;
    records[n] = {v, a, p, 0.0, t};
}

// Makes the state at t the new start at time 0. With phases ending at 1, 2 and 3 s, t = 1.5 leaves
// two phases ending at 0.5 and 1.5 s.
void PhaseBuffer::DropPrefix(double t) const {
    const ProfileView view(*this);
    if (std::isnan(t) || t <= 0.0) return;
    uint32_t& n = *count;
    if (t >= view.GetEndTime()) {
        // n refers to *count, so the end record has to be fetched before n is zeroed.
        const PhaseRecord e = records[n];
        n = 0;
        records[0] = {e.velocity, e.acceleration, e.position, 0.0, 0.0};
        return;
    }
    const TimeLookup l = view.LocateTime(t);
    if (!l.found) return;
    double p = 0.0, v = 0.0, a = 0.0, j = 0.0;
    if (!view.EvaluateAtTime(t, p, v, a, j)) return;
    const uint32_t i = l.location.phase;
    // Moves towards lower indices, so copying in ascending order never overwrites a record still
    // to be read.
    if (i > 0)
        for (uint32_t k = i; k <= n; ++k) records[k - i] = records[k];
    records[0] = {v, a, p, j, 0.0};
    n -= i;
    for (uint32_t k = 1; k <= n; ++k) records[k].time -= t;
}

// Jerks and times stay as they are. With c = 2, a record 3 s after the start gains 2 in
// acceleration, 6 in velocity and 9 in position.
void PhaseBuffer::AddConstantAcceleration(double c) const {
    const uint32_t n = *count;
    const double t0 = records[0].time;
    records[0].acceleration += c;
    for (uint32_t k = 1; k <= n; ++k) {
        const double dt = records[k].time - t0;
        records[k].acceleration += c;
        records[k].velocity += dt * c;
        records[k].position += dt * dt * c / 2.0;
    }
}

void PhaseBuffer::AddVelocity(double v) const {
    const uint32_t n = *count;
    const double t0 = records[0].time;
    for (uint32_t k = 0; k <= n; ++k) {
        records[k].velocity += v;
        records[k].position += (records[k].time - t0) * v;
    }
}

ValueRange Profile::GetPositionRange() const {
    const uint32_t n = *count;
    ValueRange range{records[0].position, records[0].position};
    auto take = [&range](double p) {
        if (p < range.lowest) range.lowest = p;
        if (p > range.highest) range.highest = p;
    };
    for (uint32_t i = 0; i < n; ++i) {
        const PhaseRecord& r = records[i];
        const PhaseRecord& s = records[i + 1];
        // If velocity and acceleration both keep their sign, velocity is monotonic and has no zero
        // here. Equal velocity signs alone prove nothing: from velocity 1 and acceleration -3,
        // jerk 3 over 2 s ends at velocity 1 again but dips to -0.5 midway.
        if (!(r.velocity * s.velocity <= 0.0 || r.acceleration * s.acceleration <= 0.0)) continue;
        double roots[2];
        const uint32_t k = VelocityZerosInPhase(r, s.time - r.time, false, roots);
        for (uint32_t q = 0; q < k; ++q) take(PositionAfter(r, roots[q]));
    }
    take(records[n].position);
    return range;
}

// Acceleration is linear within a phase, so its extremes lie at the records.
ValueRange Profile::GetAccelerationRange() const {
    const uint32_t n = *count;
    ValueRange range{records[0].acceleration, records[0].acceleration};
    for (uint32_t k = 1; k <= n; ++k) {
        const double a = records[k].acceleration;
        if (a < range.lowest) range.lowest = a;
        if (a > range.highest) range.highest = a;
    }
    return range;
}

ValueRange Profile::GetVelocityRange(const PhaseRecord* r, uint32_t n) {
    ValueRange range{r[0].velocity, r[0].velocity};
    auto take = [&range](double v) {
        if (v < range.lowest) range.lowest = v;
        if (v > range.highest) range.highest = v;
    };
    for (uint32_t i = 0; i < n; ++i) {
        if (!(r[i].acceleration * r[i + 1].acceleration <= 0.0)) continue;
        const double j = r[i].jerk;
        // Constant acceleration whose end values have a product of at most 0 means zero
        // acceleration, hence constant velocity; this also avoids dividing by zero.
        if (j == 0.0) {
            take(r[i].velocity);
            continue;
        }
        double h = -r[i].acceleration / j;
        // The extremum is computed from the nearer end of the phase, which keeps the time step
        // short.
        if (h < (r[i + 1].time - r[i].time) / 2.0) {
            if (h < 0.0) h = 0.0;
            take(r[i].velocity + r[i].acceleration * h + j * h * h / 2.0);
        } else {
            // l is the time from the zero of acceleration to the phase end. Velocity 1,
            // acceleration 2 and jerk -4 over 1 s end at velocity 1 and acceleration -2; l = 0.5
            // gives the peak 1 + 1 - 0.5 = 1.5.
            const double l = std::fmax(r[i + 1].acceleration / j, 0.0);
            take(r[i + 1].velocity - l * r[i + 1].acceleration + j * l * l / 2.0);
        }
    }
    take(r[n].velocity);
    return range;
}

namespace {

struct StateAt {
    double p, v, a, j;
};

StateAt EvaluateOrEnd(const Profile& prof, double t) {
    StateAt s{};
    if (prof.GetEndTime() < t || !prof.EvaluateAtTime(t, s.p, s.v, s.a, s.j)) {
        const MotionState1D e = prof.GetEndState();
        s = {e.position, e.velocity, e.acceleration, 0.0};
    }
    return s;
}

}  // namespace

// Walks the merged phase boundaries of both profiles, counting time from 0. Between two
// neighbouring boundaries the gap is a single cubic, whose minimum is sought where the velocity
// difference vanishes.
double Profile::MinimumGapTo(const Profile& other) const {
    double result = std::fmin(GetEndPosition() - other.GetEndPosition(), GetStartPosition() - other.GetStartPosition());
    const uint32_t na = *count;
    const uint32_t nb = *other.count;
    uint32_t ia = 1, ib = 1;
    double a = 0.0;
    while (ia <= na || ib <= nb) {
        double b;
        if (ia > na) {
            b = other.records[ib++].time;
        } else if (ib > nb) {
            b = records[ia++].time;
        } else {
            const double ta = records[ia].time;
            const double tb = other.records[ib].time;
            // Equal times advance both indices, so no empty interval arises. Boundaries 1, 3 and
            // 2, 3 give the intervals 0 to 1, 1 to 2 and 2 to 3.
            if (ta <= tb) {
                b = ta;
                ++ia;
                if (tb == ta) ++ib;
            } else {
                b = tb;
                ++ib;
            }
        }
        // Sampling at the midpoint keeps clear of the boundaries, where the jerk may jump. The
        // roots are then relative to m and must lie between a - m and b - m.
        const double m = (a + b) / 2.0;
        const StateAt s = EvaluateOrEnd(*this, m);
        const StateAt o = EvaluateOrEnd(other, m);
        const double dp = s.p - o.p, dv = s.v - o.v, da = s.a - o.a, dj = s.j - o.j;
        double roots[2];
        const uint32_t k = QuadraticRealRoots(dv, da, dj / 2.0, kRootTol, false, false, roots);
        for (uint32_t q = 0; q < k; ++q) {
            const double tau = roots[q];
            if (!InRangeWithTolerance(a - m, tau, b - m, kRootRangeTol, kRootRangeTol)) continue;
            const double gap = dp + dv * tau + da * tau * tau / 2.0 + dj * tau * tau * tau / 6.0;
            if (gap < result) result = gap;
        }
        a = b;
    }
    return result;
}

// Returns the earliest standstill from the given time on whose acceleration lies in [aLo, aHi].
// Phases are visited in time order and their roots come sorted, so the first match wins.
TimedMotionState1D Profile::FindStandstill(double from, double aLo, double aHi) const {
    const uint32_t n = *count;
    for (uint32_t i = 0; i < n; ++i) {
        const PhaseRecord& r = records[i];
        const PhaseRecord& s = records[i + 1];
        if (s.time < from) continue;
        if (!(r.velocity * s.velocity <= 0.0 || r.acceleration * s.acceleration <= 0.0)) continue;
        double roots[2];
        const uint32_t k = VelocityZerosInPhase(r, s.time - r.time, true, roots);
        const double rel = from - r.time;
        for (uint32_t q = 0; q < k; ++q) {
            const double tau = roots[q];
            // A root counts as too early only if it misses both tolerances. At rel = 1000 the
            // relative one allows about 1e-9 s. The infinities need their own tests because the
            // subtraction then yields NaN or an equal infinity, and the comparison is false.
            const bool beforeFrom = (tau < rel - kRootRangeTol && tau < rel - kStandstillRelTol * std::fabs(rel + tau)) ||
                                    rel == INFINITY || tau == -INFINITY;
            if (beforeFrom) continue;
            const double acc = r.acceleration + r.jerk * tau;
            if (acc < aLo || acc > aHi) continue;
            return {r.time + tau, 0.0, acc, PositionAfter(r, tau)};
        }
    }
    // Without a match the end state is returned, whose velocity need not be zero.
    const MotionState1D e = GetEndState();
    return {GetEndTime(), e.velocity, e.acceleration, e.position};
}

// out needs room for count + 1 values, the end record included.
void Profile::CopyAccelerations(double* out) const {
    for (uint32_t k = 0; k <= *count; ++k) out[k] = records[k].acceleration;
}
