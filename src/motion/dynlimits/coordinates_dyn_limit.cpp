/*
 * Turns limits on the velocity, acceleration, deceleration and jerk of single coordinates into
 * bounds on the speed s', acceleration s'' and jerk s''' of a path. The entries pair a coordinate
 * id with its limits, and binding a chart tells an entry which element of a jet set holds its
 * derivatives. The bound queries then read d1, d2 and d3 of an entry and tighten the range the
 * caller passes in, so the result is the intersection over the entries. Bounds at rest ignore the
 * terms that appear only in motion; a motion scale says afterwards how far such a box must shrink
 * to respect them. Charts should be bound before jets are queried, because an entry whose
 * derivatives cannot be found pins the path to zero there.
 */
#include "motion/dynlimits/coordinates_dyn_limit.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "math/frames/frame_algebra.h"
#include "motion/dynlimits/limit_min_max.h"

namespace {
namespace coordinates_dyn_limit_detail {

// First, second and third derivative of one coordinate. The path bounds read them over the path
// parameter s, so the coordinate moves at d1 s', with acceleration d1 s'' + d2 s'^2 and jerk d1
// s''' + 3 d2 s' s'' + d3 s'^3. An offset's values and those of the limit check are taken over
// time and enter without any path factor.
struct Derivatives {
    double d1, d2, d3;
};

// Larger candidate for upper, smaller for lower; non-finite ones only when allowed.
// In line, as the acceleration and jerk bounds: every path sample takes them per entry.
[[gnu::always_inline]] inline bool TightenPair(double a, double b, bool useInfinite, double& lower, double& upper) {
    // Callers divide a range by a derivative of either sign, and a negative one swaps the ends, so
    // the order of a and b carries no meaning and is settled here.
    const double hi = a > b ? a : b;
    const double lo = a > b ? b : a;
    bool changed = false;
    if (useInfinite || IsFiniteLimit(hi)) changed |= TightenUpper(upper, hi);
    if (useInfinite || IsFiniteLimit(lo)) changed |= TightenLower(lower, lo);
    return changed;
}

// The admissible coordinate acceleration for a direction of motion.
void DirectionalRange(double sigma, const LimitSet& l, double& qmin, double& qmax) {
    // Moving towards plus, a positive coordinate acceleration speeds up and a negative one brakes;
    // towards minus the roles swap. With acceleration 10 and deceleration 8 the range is -8 to 10
    // for a positive sigma and -10 to 8 otherwise. Sigma 0 shares the second case.
    if (sigma > 0) {
        qmin = -l.deceleration;
        qmax = l.acceleration;
    } else {
        qmin = -l.acceleration;
        qmax = l.deceleration;
    }
}

double Sign(double x) { return x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0); }

// Replaces a bound only when the candidate is tighter, so a range another
// limit already emptied is never widened again.
bool TightenMagnitudeUpper(double& upper, double x) {
    const double c = std::sqrt(x);
    // A NaN bound means none is set yet and takes the candidate at once. A NaN candidate, from the
    // root of a negative x, never displaces a number, since the comparison is then false.
    if (upper != upper || upper > c) {
        upper = c;
        return true;
    }
    return false;
}
// Mirror of the upper case: the candidate is negated, so a lower bound only ever moves up towards
// zero here.
bool TightenMagnitudeLower(double& lower, double x) {
    const double c = -std::sqrt(x);
    if (lower != lower || lower < c) {
        lower = c;
        return true;
    }
    return false;
}

// Limits s' alone, through the three terms that depend on it: d1 s' against velocity, d2 s'^2
// against acceleration and d3 s'^3 against jerk. A term whose derivative lies under its threshold
// is skipped, which also keeps the divisions away from zero.
bool VelocityBounds(const Derivatives& q, const LimitSet& l, double& lower, double& upper) {
    bool changed = false;
    if (std::fabs(q.d1) > 1e-10 && IsFiniteLimit(l.velocity)) {
        const double c = l.velocity * std::fabs(1.0 / q.d1);
        // The or-assignment runs the call on its right even when changed is already true; a
        // short-circuiting form would leave later bounds untightened.
        changed |= TightenUpper(upper, c);
        changed |= TightenLower(lower, -c);
    }
    if (std::fabs(q.d2) > 1e-10) {
        // Only 95 per cent of the limit goes to d2 s'^2, which leaves room for s'' at the speed
        // bound. With acceleration 10, d1 = 1 and d2 = 0.5, upper becomes sqrt(9.5 / 0.5) = 4.36,
        // where the curve term takes 9.5 and s'' may still reach 0.5.
        const double P = 0.95 * (q.d1 >= 0 ? l.acceleration : l.deceleration);
        const double N = 0.95 * (q.d1 >= 0 ? l.deceleration : l.acceleration);
        const double g = std::fabs(q.d2);
        // The sign of d2 s'^2 does not depend on the direction of travel, but the limit it meets
        // does. Forward motion with d1 and d2 positive speeds the coordinate up and meets
        // acceleration, while backward motion brakes it and meets deceleration, so upper and lower
        // may differ in size.
        const double up = q.d2 > 0 ? P : N;
        const double down = q.d2 > 0 ? N : P;
        if (IsFiniteLimit(up)) changed |= TightenMagnitudeUpper(upper, up / g);
        if (IsFiniteLimit(down)) changed |= TightenMagnitudeLower(lower, down / g);
    }
    if (std::fabs(q.d3) > 1e-12 && IsFiniteLimit(l.jerk)) {
        const double Jm = 0.9 * l.jerk;
        // The larger magnitude of the present range decides whether the cube root is needed at
        // all. If d3 reach^3 already fits in 90 per cent of the jerk limit, the root could not
        // tighten either side. An unset (NaN) bound fails the test and is always computed.
        const double reach = -lower > upper ? -lower : upper;
        const bool kept = lower == lower && upper == upper && Jm >= reach * reach * reach * std::fabs(q.d3);
        if (!kept) {
            const double r = std::cbrt(Jm / std::fabs(q.d3));
            changed |= TightenUpper(upper, r);
            changed |= TightenLower(lower, -r);
        }
    }
    return changed;
}

// Solves qmin <= d1 s'' + d2 s'^2 <= qmax for s'' at a given speed, then adds the jerk condition,
// which is linear in s'' as well once s''' is left out.
[[gnu::always_inline]] inline bool AccelerationBounds(double sd, const Derivatives& q, const LimitSet& l,
                                                      double& lower, double& upper) {
    bool changed = false;
    if (std::fabs(q.d1) > 1e-10) {
        double qmin, qmax;
        // At standstill there is no direction to read from the speed, so forward travel along the
        // path is assumed and the sign of d1 decides alone.
        DirectionalRange(sd != 0 ? Sign(q.d1 * sd) : Sign(q.d1), l, qmin, qmax);
        if (IsFiniteLimit(qmin) || IsFiniteLimit(qmax)) {
            const double m = q.d2 * sd * sd;
            // With d1 = 2, d2 = 0.5, s' = 2, acceleration 10 and deceleration 8, m is 2 and s''
            // may run from (-8 - 2) / 2 = -5 to (10 - 2) / 2 = 4. If only one of the two limits is
            // finite, the false argument drops the candidate of the other.
            changed |= TightenPair((qmin - m) / q.d1, (qmax - m) / q.d1, false, lower, upper);
        }
    }
    // At s' = 0 this factor is 0 and the jerk condition falls away, so the bounds at rest come
    // from the acceleration limits alone.
    const double c = 3.0 * sd * q.d2;
    if (std::fabs(c) > 1e-12 && IsFiniteLimit(l.jerk)) {
        const double k = sd * sd * sd * q.d3;
        changed |= TightenPair((0.95 * l.jerk - k) / c, (-0.95 * l.jerk - k) / c, false, lower, upper);
    }
    return changed;
}

// Solves the jerk equation for s''' once speed and acceleration are known; o3 is the jerk an
// offset adds, 0 where there is none. With a limit of 100, d1 = 2 and k = 20 the range is -60 to
// 40.
[[gnu::always_inline]] inline bool JerkBounds(double sd, double sdd, const Derivatives& q, double o3,
                                              const LimitSet& l, double& lower, double& upper) {
    if (std::fabs(q.d1) <= 1e-10 || !IsFiniteLimit(l.jerk)) return false;
    const double k = sd * sd * sd * q.d3 + 3.0 * sd * sdd * q.d2 + o3;
    return TightenPair((l.jerk - k) / q.d1, (-l.jerk - k) / q.d1, false, lower, upper);
}

// The speed bounds for a coordinate that also follows an offset moving in time. The offset's
// derivatives use up part of the limits, so the ranges are no longer symmetric around zero and
// each end is solved by itself.
bool VelocityBoundsWithOffset(const Derivatives& q, const Derivatives& o, const LimitSet& l, double& lower,
                              double& upper) {
    bool changed = false;
    if (std::fabs(q.d1) > 1e-10 && IsFiniteLimit(l.velocity))
        changed |= TightenPair((l.velocity - o.d1) / q.d1, (-l.velocity - o.d1) / q.d1, false, lower, upper);
    if (std::fabs(q.d2) > 1e-10) {
        const double P = 0.95 * (q.d1 >= 0 ? l.acceleration : l.deceleration);
        const double Q = 0.95 * (q.d1 >= 0 ? l.deceleration : l.acceleration);
        const bool useUp = q.d2 > 0 ? IsFiniteLimit(P) : IsFiniteLimit(Q);
        const bool useDown = q.d2 > 0 ? IsFiniteLimit(Q) : IsFiniteLimit(P);
        // x is the largest s'^2 for forward travel and xd the one for backward travel. The limit
        // chosen is the one d2 s'^2 runs into, positive for d2 > 0 and negative otherwise. With P
        // = 9.5, an offset acceleration of 3 and d2 = 0.5, x is 13 and upper becomes 3.61.
        const double x = q.d2 > 0 ? (P - o.d2) / q.d2 : (-Q - o.d2) / q.d2;
        const double xd = q.d2 > 0 ? (Q - o.d2) / q.d2 : (-P - o.d2) / q.d2;
        if (useUp) {
            // A negative x means the offset alone already exceeds the reduced limit on that side,
            // and more speed would only add to it. No real root exists, so the bound is cut to 0
            // unless it is at 0 or below already.
            if (x >= 0) {
                changed |= TightenMagnitudeUpper(upper, x);
            } else if (upper != upper || upper > 0) {
                upper = 0;
                changed = true;
            }
        }
        if (useDown) {
            if (xd >= 0) {
                changed |= TightenMagnitudeLower(lower, xd);
            } else if (lower != lower || lower < 0) {
                lower = 0;
                changed = true;
            }
        }
    }
    if (std::fabs(q.d3) > 1e-12 && IsFiniteLimit(l.jerk)) {
        // cbrt takes negative arguments, so no sign split is needed as for the square root. A
        // negative d3 reverses the order of the two roots, which is why the lines below choose
        // between m and n.
        const double m = std::cbrt((0.9 * l.jerk - o.d3) / q.d3);
        const double n = std::cbrt((-0.9 * l.jerk - o.d3) / q.d3);
        changed |= TightenUpper(upper, q.d3 > 0 ? m : n);
        changed |= TightenLower(lower, q.d3 > 0 ? n : m);
    }
    return changed;
}

// As the acceleration bounds without an offset, except that the direction comes from the total
// coordinate velocity d1 s' + o.d1. An offset can therefore reverse it while the path itself moves
// forward.
bool AccelerationBoundsWithOffset(double sd, const Derivatives& q, const Derivatives& o, const LimitSet& l,
                                  double& lower, double& upper) {
    bool changed = false;
    if (std::fabs(q.d1) > 1e-10) {
        double qmin, qmax;
        DirectionalRange(sd != 0 ? Sign(q.d1 * sd + o.d1) : Sign(q.d1), l, qmin, qmax);
        if (IsFiniteLimit(qmin) || IsFiniteLimit(qmax)) {
            const double m = q.d2 * sd * sd + o.d2;
            // The true argument hands a candidate from an unlimited side on to the tightening
            // calls too, unlike the pair without an offset.
            changed |= TightenPair((qmin - m) / q.d1, (qmax - m) / q.d1, true, lower, upper);
        }
    }
    const double c = 3.0 * sd * q.d2;
    if (std::fabs(c) > 1e-12 && IsFiniteLimit(l.jerk)) {
        const double k = sd * sd * sd * q.d3 + o.d3;
        changed |= TightenPair((0.95 * l.jerk - k) / c, (-0.95 * l.jerk - k) / c, false, lower, upper);
    }
    return changed;
}

// Checks rates already taken over time. The order sets the depth: 1 checks velocity, 2 adds
// acceleration and 3 adds jerk, while 0 checks nothing. A velocity within 1e-10 of zero gives no
// direction to choose between acceleration and deceleration, and the coordinate passes at once.
bool IsCoordinateWithinLimits(const Derivatives& q, const LimitSet& l, uint32_t order,
                              const DynLimitTolerances& t) {
    const double v = q.d1;
    if (std::fabs(v) <= 1e-10) return true;
    if (order >= 1 && IsFiniteLimit(l.velocity) &&
        !PassesUpperLimit(std::fabs(v), l.velocity, t.velocityAbsolute, t.velocityRelative))
        return false;
    if (order >= 2) {
        const double up = v > 0 ? l.acceleration : l.deceleration;
        // Down is kept as a magnitude and negated in the call. For a coordinate moving towards
        // minus with acceleration 10 and deceleration 8, q.d2 may lie between -10 and 8, give or
        // take the tolerances.
        const double down = v > 0 ? l.deceleration : l.acceleration;
        if (IsFiniteLimit(up) && !PassesUpperLimit(q.d2, up, t.accelerationAbsolute, t.accelerationRelative))
            return false;
        if (IsFiniteLimit(down) &&
            !PassesLowerLimit(q.d2, -down, t.accelerationAbsolute, t.accelerationRelative))
            return false;
    }
    if (order >= 3 && IsFiniteLimit(l.jerk) &&
        !PassesUpperLimit(std::fabs(q.d3), l.jerk, t.jerkAbsolute, t.jerkRelative))
        return false;
    return true;
}

// The result is always true, so that a caller can return the last of its three reads directly. An
// axis of 2 or more yields z.
bool Component(const Vec3& v, uint32_t axis, double& out) {
    out = axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
    return true;
}

// d1, d2, d3 of an entry from a JetSet; false when the set does not hold them.
bool DerivativesOfEntry(const CoordinateLimitEntry& e, const JetSet& jets, Derivatives& q) {
    if (e.boundChart != nullptr) {
        // At most three chart entries are looked at, whatever the count says. The first one with
        // the entry's chart settles the result, including a failure when the index lies outside
        // its six jets.
        const uint64_t n = jets.entryCount < 3 ? jets.entryCount : 3;
        for (uint64_t i = 0; i < n; ++i) {
            const ChartJetEntry& c = jets.entries[i];
            if (!IsSameChart(c.chart.Get(), e.boundChart)) continue;
            if (e.boundIndex < 0 || uint64_t(e.boundIndex) >= 6) return false;
            const CoordinateJet& j = c.jets[e.boundIndex];
            q = {j.vel, j.acc, j.jerk};
            return true;
        }
        return false;
    }
    if (e.id.kind == kCoordinateKindAdditionalAxis) {
        if (e.id.value >= jets.additionalAxisCount || e.id.value >= 8) return false;
        const CoordinateJet& j = jets.additionalAxes[e.id.value];
        q = {j.vel, j.acc, j.jerk};
        return true;
    }
    // An axis entry without a chart has nowhere else to read from and ends here. On any false
    // return q may hold no values, so callers test the result before using it.
    if (e.id.kind != kCoordinateKindDof) return false;
    const uint16_t code = uint16_t(e.id.value);
    // The high digit of the code numbers the axis from 1: 0x21 gives 1, the y component, and 0x51
    // gives 4, which less 3 is y of the angular vectors. The wrapped value of a code below 0x10 is
    // never used, as the comparisons below reject such codes.
    const uint32_t axis = (code >> 4) - 1;
    if (code == 0x11 || code == 0x21 || code == 0x31) {
        Component(jets.originVelocity, axis, q.d1);
        Component(jets.originAcceleration, axis, q.d2);
        return Component(jets.originJerk, axis, q.d3);
    }
    if (code == 0x41 || code == 0x51 || code == 0x61) {
        Component(jets.angularVelocity, axis - 3, q.d1);
        Component(jets.angularAcceleration, axis - 3, q.d2);
        return Component(jets.angularJerk, axis - 3, q.d3);
    }
    return false;
}

// All three sequences must reach element k; a state holding velocities but no jerks counts as not
// having the coordinate.
bool StateDerivativesAt(const CMotionState& s, uint64_t k, Derivatives& q) {
    if (k >= s.velocity.Count() || k >= s.acceleration.Count() || k >= s.jerk.Count()) return false;
    q = {s.velocity[k], s.acceleration[k], s.jerk[k]};
    return true;
}

// Overwrites the range rather than tightening it, so not even an earlier bound survives. It
// reports a change in every case, which lets a query return it as its own result.
bool StopPath(double& lower, double& upper) {
    lower = 0;
    upper = 0;
    return true;
}

}  // namespace coordinates_dyn_limit_detail
}  // namespace

bool IsSameCoordinate(const CoordinateId& a, const CoordinateId& b) {
    if (a.kind != b.kind) return false;
    // Only the low 16 bits of a dof id carry the code, the same cut made wherever such an id is
    // read. Other kinds compare the full value.
    if (a.kind == kCoordinateKindDof) return uint16_t(a.value) == uint16_t(b.value);
    return a.value == b.value;
}

CoordinatesDynLimit::~CoordinatesDynLimit() = default;

uint32_t CoordinatesDynLimit::GetDescriptorSize() const {
    return 16 + kCoordinateRecordSize * uint32_t(entries_.Count());
}

// Layout: 8 bytes written by the header call, the entry count at 8, a zero word at 12, then the
// records from 16 on. Only ids and limits are stored, not the charts or the binding. Nothing is
// written when the buffer is too small.
HRESULT CoordinatesDynLimit::WriteDescriptor(uint8_t* buffer, uint32_t capacity) const {
    const uint32_t size = GetDescriptorSize();
    if (buffer == nullptr || capacity < size) return kHrDynLimitBadDescriptor;
    WriteDynLimitHeader(buffer, kDynLimitTypeCoordinates, size);
    StoreDescriptorU32(buffer + 8, uint32_t(entries_.Count()));
    StoreDescriptorU32(buffer + 12, 0);
    uint8_t* p = buffer + 16;
    for (const CoordinateLimitEntry& e : entries_) {
        StoreDescriptorU32(p, e.id.kind);
        StoreDescriptorU32(p + 4, e.id.value);
        StoreDescriptorF64(p + 8, e.limits.velocity);
        StoreDescriptorF64(p + 16, e.limits.acceleration);
        StoreDescriptorF64(p + 24, e.limits.deceleration);
        StoreDescriptorF64(p + 32, e.limits.jerk);
        p += kCoordinateRecordSize;
    }
    return S_OK_;
}

HRESULT CoordinatesDynLimit::ReadDescriptor(const uint8_t* d, uint32_t available) {
    DynLimitHeader h;
    if (!ReadDynLimitHeader(d, available, h) || h.version != kDynLimitDescriptorVersion ||
        h.type != kDynLimitTypeCoordinates || h.length < 16)
        return kHrDynLimitBadDescriptor;
    const uint32_t count = LoadDescriptorU32(d + 8);
    // The product is formed in 64 bits so that a huge count cannot wrap round to a matching
    // length. The match must be exact, and it is tested before entries_ is touched, so a rejected
    // descriptor leaves the old entries in place.
    if (uint64_t(h.length) != 16 + uint64_t(kCoordinateRecordSize) * count) return kHrDynLimitBadDescriptor;
    entries_.Resize(count);
    const uint8_t* p = d + 16;
    for (uint32_t i = 0; i < count; ++i, p += kCoordinateRecordSize) {
        CoordinateLimitEntry& e = entries_[i];
        // Clears whatever the slot held before, the chart pointer and index above all, so a read
        // entry starts out unbound.
        e = CoordinateLimitEntry{};
        e.id.kind = LoadDescriptorU32(p);
        e.id.value = LoadDescriptorU32(p + 4);
        e.limits = LimitSet{LoadDescriptorF64(p + 8), LoadDescriptorF64(p + 16), LoadDescriptorF64(p + 24),
                            LoadDescriptorF64(p + 32)};
    }
    return S_OK_;
}

// entries_ and charts_ have to travel together: an entry keeps a plain pointer to its chart, and
// the shared pointers in charts_ are what this object holds to keep that chart alive.
void CoordinatesDynLimit::Assign(const CoordinatesDynLimit& other) {
    if (&other == this) return;
    entries_ = other.entries_;
    charts_ = other.charts_;
    additionalAxisCount_ = other.additionalAxisCount_;
    bound_ = other.bound_;
}

RtSharedPtr<DynLimit> CoordinatesDynLimit::Clone() const {
    return RtSharedPtr<DynLimit>(MakeSharedInPlace<CoordinatesDynLimit>(*this));
}

// Fills gaps field by field and never overrides a limit that was set. An entry with a default
// velocity and acceleration 5, merged with one holding 2 and 9, ends with 2 and 5. Coordinates
// found only in the other object are not added.
void CoordinatesDynLimit::MergeDefaults(const DynLimit& other) {
    if (other.GetKind() != kDynLimitCoordinates) return;
    // The cast relies on the kind test above; another kind of limit has no entries_ to read.
    const auto& o = static_cast<const CoordinatesDynLimit&>(other);
    for (CoordinateLimitEntry& e : entries_) {
        for (const CoordinateLimitEntry& f : o.entries_) {
            if (!IsSameCoordinate(e.id, f.id)) continue;
            if (IsDefaultLimit(e.limits.velocity)) e.limits.velocity = f.limits.velocity;
            if (IsDefaultLimit(e.limits.acceleration)) e.limits.acceleration = f.limits.acceleration;
            if (IsDefaultLimit(e.limits.deceleration)) e.limits.deceleration = f.limits.deceleration;
            if (IsDefaultLimit(e.limits.jerk)) e.limits.jerk = f.limits.jerk;
            break;
        }
    }
}

// A limit that is not finite counts as no limit and passes, unless it is the no-value marker,
// which is tested first for that reason.
bool CoordinatesDynLimit::HasInvalidLimits() const {
    for (const CoordinateLimitEntry& e : entries_)
        for (double x : {e.limits.velocity, e.limits.acceleration, e.limits.deceleration, e.limits.jerk})
            if (IsNoValueMarker(x) || (IsFiniteLimit(x) && (x == kPlcInvalid || x < 0))) return true;
    return false;
}

// Returns the entry of this id, or appends one bound to the first held chart that has it. Use the
// pointer before the next call, which may append to entries_ again. A dof found in no chart is
// still added, unbound, and it is left to the caller to ask whether it is resolved.
CoordinateEntryResult CoordinatesDynLimit::FindOrAdd(const CoordinateId& id) {
    for (CoordinateLimitEntry& e : entries_)
        if (IsSameCoordinate(e.id, id)) return {&e, S_OK_};
    CoordinateLimitEntry fresh;
    fresh.id = id;
    for (const RtSharedPtr<CMcsChart>& chart : charts_) {
        const bool kinematic = chart->GetChartType() == kMcsChartKinematic;
        if (!kinematic && id.kind == kCoordinateKindDof) {
            uint32_t index = 0xFFFFFFFFu;
            if (chart->FindDofIndex(uint16_t(id.value), &index) >= 0 && index <= 0x7FFFFFFFu) {
                fresh.boundIndex = int32_t(index);
                fresh.boundChart = chart.Get();
                break;
            }
        } else if (kinematic && id.kind == kCoordinateKindAxis) {
            // An axis number past the chart's count is refused before anything is appended, so a
            // failed call leaves entries_ unchanged and returns no entry.
            if (id.value >= chart->GetDofCount()) return {nullptr, kHrCoordinateNotInChart};
            fresh.boundIndex = int32_t(id.value);
            fresh.boundChart = chart.Get();
            break;
        }
    }
    entries_.PushBack(fresh);
    return {&entries_.Back(), S_OK_};
}

HRESULT BindEntryToChart(const CMcsChart& chart, CoordinateLimitEntry& entry) {
    // The first chart to claim an entry keeps it, so the order in which charts are added matters
    // when two of them contain the same dof.
    if (entry.boundChart != nullptr) return S_OK_;
    if (chart.GetChartType() == kMcsChartKinematic) {
        if (entry.id.kind != kCoordinateKindAxis) return S_OK_;
        if (entry.id.value >= chart.GetDofCount()) return kHrCoordinateNotInChart;
        entry.boundIndex = int32_t(entry.id.value);
        entry.boundChart = &chart;
        return S_OK_;
    }
    if (entry.id.kind != kCoordinateKindDof) return S_OK_;
    uint32_t index = 0xFFFFFFFFu;
    // A dof this chart lacks is no error here, since a chart added later may have it; BindCharts
    // checks for leftovers at the end. The index must also fit the signed boundIndex.
    if (chart.FindDofIndex(uint16_t(entry.id.value), &index) >= 0 && index <= 0x7FFFFFFFu) {
        entry.boundIndex = int32_t(index);
        entry.boundChart = &chart;
    }
    return S_OK_;
}

HRESULT CoordinatesDynLimit::AddChart(const RtSharedPtr<CMcsChart>& chart) {
    if (!chart) return kHrCoordinatesNoChart;
    for (const RtSharedPtr<CMcsChart>& held : charts_)
        if (IsSameChart(held.Get(), chart.Get())) return S_OK_;
    // The chart is stored before any entry takes its plain address, so a bound entry never points
    // to a chart that charts_ does not hold.
    charts_.PushBack(chart);
    for (CoordinateLimitEntry& e : entries_) {
        const HRESULT hr = BindEntryToChart(*chart, e);
        if (hr < 0) return hr;
    }
    return S_OK_;
}

bool CoordinatesDynLimit::IsEntryResolved(const CoordinateLimitEntry& e) const {
    // An additional axis needs no chart: its jet is found by number, so it only has to lie below
    // the count given at binding.
    return e.boundChart != nullptr || (e.id.kind == kCoordinateKindAdditionalAxis && e.id.value < additionalAxisCount_);
}

// Binds once. A chart that AddChart refuses leaves bound_ false, whereas an unresolved entry is
// found only after bound_ is set, and a second call then returns the bind-state error.
HRESULT CoordinatesDynLimit::BindCharts(const RtSharedPtr<CMcsChart>& chart, uint32_t additionalAxisCount,
                                        const RtSharedPtr<CMcsChart>& secondChart) {
    if (bound_) return kHrCoordinatesBindState;
    HRESULT hr = AddChart(chart);
    if (hr < 0) return hr;
    if (secondChart) {
        hr = AddChart(secondChart);
        if (hr < 0) return hr;
    }
    // The count must be in place before the loop below, as IsEntryResolved compares additional
    // axes with it.
    additionalAxisCount_ = additionalAxisCount;
    bound_ = true;
    for (const CoordinateLimitEntry& e : entries_)
        if (!IsEntryResolved(e)) return kHrCoordinateNotInChart;
    return S_OK_;
}

// Takes one LimitSet per dof of a chart that was added before, in the chart's own order. An error
// part way through leaves the limits of the earlier dofs set.
HRESULT CoordinatesDynLimit::SetChartLimits(const RtSharedPtr<CMcsChart>& chart, const LimitSet* limits) {
    bool held = false;
    for (const RtSharedPtr<CMcsChart>& c : charts_) held = held || IsSameChart(c.Get(), chart.Get());
    if (!held) return kHrCoordinatesBindState;
    const McsChartType type = chart->GetChartType();
    for (uint32_t i = 0; i < chart->GetDofCount(); ++i) {
        if (limits == nullptr) return kHrDynLimitBadDescriptor;
        CoordinateId id{kCoordinateKindDof, chart->GetDofCode(i)};
        // A chart without a usable type has no meaningful dof codes, so all its dofs map to the
        // same placeholder id and share one entry, in which the last limits win.
        if (type == kMcsChartInvalid || type == kMcsChartUnset) id = {kCoordinateKindNone, 0xFFFFFFFFu};
        if (type == kMcsChartKinematic) id = {kCoordinateKindAxis, i};
        const CoordinateEntryResult r = FindOrAdd(id);
        if (r.hr < 0) return r.hr;
        r.entry->limits = limits[i];
        // After binding, a new entry must be resolvable at once, because BindCharts will not run
        // again to catch it.
        if (bound_ && !IsEntryResolved(*r.entry)) return kHrCoordinateNotInChart;
    }
    return S_OK_;
}

// Tells which frame derivatives the unbound dof entries need. The flags are only ever raised, so
// the caller has to clear them first. Entries bound to a chart read its jets and need no frame.
void CoordinatesDynLimit::GetRequiredFrameDerivatives(uint8_t& translational, uint8_t& angular) const {
    for (const CoordinateLimitEntry& e : entries_) {
        if (e.boundChart != nullptr || e.id.kind != kCoordinateKindDof) continue;
        const uint16_t code = uint16_t(e.id.value);
        // Splits the code into its two hex digits: 0x21 becomes family 0x20 and member 1, and
        // raises the translational flag.
        const uint16_t family = code & 0xFFF0u, member = code & 0xFu;
        if ((family == 0x10 || family == 0x20 || family == 0x30) && member <= 1) translational = 1;
        if ((family == 0x40 || family == 0x50) && member >= 1 && member <= 4) angular = 1;
        if (family == 0x60 && member >= 1 && member <= 5) angular = 1;
    }
}

// The bounds go both in and out: they are narrowed from what the caller supplies, and the result
// says whether anything moved. Without entries they stay as they are and the result is false.
bool CoordinatesDynLimit::GetVelocityBounds(const JetSet& jets, double& lower, double& upper) const {
    using namespace coordinates_dyn_limit_detail;
    bool changed = false;
    for (const CoordinateLimitEntry& e : entries_) {
        Derivatives q;
        if (!DerivativesOfEntry(e, jets, q)) return StopPath(lower, upper);
        changed |= VelocityBounds(q, e.limits, lower, upper);
    }
    return changed;
}

bool CoordinatesDynLimit::GetAccelerationBounds(const JetSet& jets, double sd, double& lower,
                                                double& upper) const {
    using namespace coordinates_dyn_limit_detail;
    bool changed = false;
    for (const CoordinateLimitEntry& e : entries_) {
        Derivatives q;
        // One unreadable entry outweighs the rest: its limits cannot be kept at an unknown
        // derivative, so the range closes to zero and the remaining entries are not looked at.
        if (!DerivativesOfEntry(e, jets, q)) return StopPath(lower, upper);
        changed |= AccelerationBounds(sd, q, e.limits, lower, upper);
    }
    return changed;
}

bool CoordinatesDynLimit::GetJerkBounds(const JetSet& jets, double sd, double sdd, double& lower,
                                        double& upper) const {
    using namespace coordinates_dyn_limit_detail;
    bool changed = false;
    for (const CoordinateLimitEntry& e : entries_) {
        Derivatives q;
        if (!DerivativesOfEntry(e, jets, q)) return StopPath(lower, upper);
        // No offset takes part here, so its jerk is passed as 0.
        changed |= JerkBounds(sd, sdd, q, 0.0, e.limits, lower, upper);
    }
    return changed;
}

namespace {
namespace coordinates_dyn_limit_detail {

// What s' s'' and s'^3 reach together inside a box: a state (v, a) came
// from acceleration 0 by a ramp of at most jm, over which the speed changed
// by a^2 / (2 jm), and v never passes vm; so v <= w(a) = vm - a^2 / (2 jm).
// Over each of the grid's intervals [a0, a1] of |a|, a v <= a1 w(a0) and
// v^3 <= w(a0)^3: the largest of c2 a1 w(a0) + c3 w(a0)^3 bounds
// c2 |s' s''| + c3 s'^3 from above, within a few per mille of its maximum.
constexpr int kSpeedAccelerationGrid = 24;

// The grid's indices as doubles, read two at a time (no conversions per step).
struct SpeedAccelerationIndices {
    alignas(16) double k[kSpeedAccelerationGrid];
};
constexpr SpeedAccelerationIndices kSpeedAccelerationIndices = [] {
    SpeedAccelerationIndices g{};
    for (int k = 0; k < kSpeedAccelerationGrid; ++k) g.k[k] = double(k);
    return g;
}();

// Two grid points per step in the machine's double lanes: each lane rounds
// as the scalar operation does, and max_pd(x, m) is x > m ? x : m, so the
// values are the scalar loop's to the bit. The bound's two lanes hold +0 or
// more, never -0 or NaN, so their larger is the scalar running maximum.
struct SpeedAccelerationGrid {
    static_assert(kSpeedAccelerationGrid % 2 == 0);
    alignas(16) double product[kSpeedAccelerationGrid];
    alignas(16) double cube[kSpeedAccelerationGrid];

    // Out of line: GCC 12 at -O3 does not see that the grid is filled
    // before Bound reads it (it is, on the first Add that needs it).
    [[gnu::noinline]] void Fill(double vm, double am, double jm) {
        // Beyond sqrt(2 jm vm) no state is reached; without jerk every
        // acceleration is (a path that cannot change its acceleration).
        const double reach = jm > 0.0 ? std::sqrt(2.0 * jm * vm) : am;
        // For vm = 2, jm = 100 and am = 50, reach is sqrt(400) = 20 and the step 20 / 24 = 0.833.
        // At k = 12, a0 is 10 and the speed left is 2 - 100 * 0.005 = 1.5, which gives a product
        // of 10.833 * 1.5 = 16.25 against 100 for vm am.
        const double step = (am < reach ? am : reach) / kSpeedAccelerationGrid;
        const double drop = jm > 0.0 ? 0.5 / jm : 0.0;
        const __m128d steps = _mm_set1_pd(step), speed = _mm_set1_pd(vm), drops = _mm_set1_pd(drop);
#pragma GCC unroll 12
        for (int k = 0; k < kSpeedAccelerationGrid; k += 2) {
            // a0 = step k, w = vm - a0 a0 drop, v = w > 0 ? w : 0.
            const __m128d a0 = _mm_mul_pd(steps, _mm_load_pd(kSpeedAccelerationIndices.k + k));
            const __m128d w = _mm_sub_pd(speed, _mm_mul_pd(_mm_mul_pd(a0, a0), drops));
            // Zero stands second on purpose: when w is NaN, _mm_max_pd returns its second operand,
            // so v becomes 0 and the cubes stay free of NaN.
            const __m128d v = _mm_max_pd(w, _mm_setzero_pd());
            _mm_store_pd(product + k, _mm_mul_pd(_mm_add_pd(a0, steps), v));
            _mm_store_pd(cube + k, _mm_mul_pd(_mm_mul_pd(v, v), v));
        }
    }

    double Bound(double c2, double c3) const {
        const __m128d p = _mm_set1_pd(c2), q = _mm_set1_pd(c3);
        // Starts at zero, so the bound cannot fall below it. The running maximum is the second
        // operand in the loop, and a NaN sum is therefore passed over instead of spreading.
        __m128d m = _mm_setzero_pd();
#pragma GCC unroll 12
        for (int k = 0; k < kSpeedAccelerationGrid; k += 2)
            m = _mm_max_pd(_mm_add_pd(_mm_mul_pd(p, _mm_load_pd(product + k)), _mm_mul_pd(q, _mm_load_pd(cube + k))),
                           m);
        const double even = _mm_cvtsd_f64(m), odd = _mm_cvtsd_f64(_mm_unpackhi_pd(m, m));
        return even > odd ? even : odd;
    }
};

// The scale f^k for which range [low, high] stays within [-down, up].
double RangeScale(double low, double high, double down, double up) {
    // With low = -12, high = 20, down = 8 and up = 10 the scales are 10 / 20 and 8 / 12, and 0.5
    // is returned. As long as down and up are 0 or more, a divisor is positive whenever its branch
    // is taken and the result lies between 0 and 1.
    double s = 1.0;
    if (high > up) s = up / high;
    if (-low > down) s = LimitMin(s, down / -low);
    return s;
}

// The entry's motion term; false where the curve moves neither its
// acceleration nor its jerk terms there (or it bounds neither).
bool MotionTermOf(const Derivatives& q, const LimitSet& l, CoordinateMotionTerm& t) {
    // The thresholds of the bounds at rest: below them a term is none.
    const double d2 = std::fabs(q.d2) > 1e-10 ? q.d2 : 0.0;
    const double d3 = std::fabs(q.d3) > 1e-12 ? q.d3 : 0.0;
    // A line's entry: neither term counts.
    if (d2 == 0.0 && d3 == 0.0) return false;
    t.d1 = q.d1;
    t.d2 = d2;
    // Without a d2 term the acceleration bounds at rest already say everything, so only a curved
    // coordinate with both limits finite needs checking in motion.
    t.acceleration = IsFiniteLimit(l.acceleration) && IsFiniteLimit(l.deceleration) && d2 != 0.0;
    if (t.acceleration) {
        if (std::fabs(q.d1) > 1e-10) {
            DirectionalRange(Sign(q.d1), l, t.down, t.up);
            // DirectionalRange gives the lower end as a negative number, while the term stores it
            // as a magnitude, the form RangeScale expects.
            t.down = -t.down;
        } else {
            // With d1 near zero the direction of the coordinate is undecided, so the smaller limit
            // holds on both sides.
            t.down = t.up = LimitMin(l.acceleration, l.deceleration);
        }
    }
    t.jerked = IsFiniteLimit(l.jerk) && (d2 != 0.0 || d3 != 0.0);
    if (t.jerked) {
        // Magnitudes suffice, because the grid bounds |s' s''| and s'^3 without regard to sign.
        // c2, c3 and jerk are written only when jerked is set and must not be read otherwise.
        t.c2 = 3.0 * std::fabs(d2);
        t.c3 = std::fabs(d3);
        t.jerk = l.jerk;
    }
    return t.acceleration || t.jerked;
}

// A term beyond the capacity is dropped and held turns false, which marks the point as incomplete.
// The scale functions taking a point read only the stored terms, so held is for their caller to
// test.
void AddMotionTerm(CoordinateMotionPoint& point, const CoordinateMotionTerm& t) {
    if (point.count < CoordinateMotionPoint::kCapacity)
        point.terms[point.count++] = t;
    else
        point.held = false;
    if (t.acceleration && (t.down < 0.0 || t.up < 0.0)) point.negativeRange = true;
}

void ClearMotionPoint(CoordinateMotionPoint& point) {
    point.count = 0;
    point.held = true;
    point.negativeRange = false;
}

// A scale at or below it has a cube root below 1 (0.99967 and less).
constexpr double kJerkScalePlainlyBelowOne = 0.999;

// The scales of one box, term by term.
class BoxMotionScale {
public:
    // Keeps a reference to the box, which must outlive this object and stay unchanged while terms
    // are added. The largest magnitude of each range serves both directions of travel.
    explicit BoxMotionScale(const LimitBox& box)
        : box_(box),
          vm_(LimitMax(std::fabs(box.vmin), std::fabs(box.vmax))),
          am_(LimitMax(std::fabs(box.amin), std::fabs(box.amax))),
          jm_(LimitMax(std::fabs(box.jmin), std::fabs(box.jmax))) {}

    void Add(const CoordinateMotionTerm& t) {
        const double vm = vm_, am = am_;
        if (t.acceleration) {
            // The speed may be anything from 0 to vm, so the curve term spans 0 to d2 vm^2 and
            // widens one side only. With d1 = 1, s'' within 5 either way, vm = 2 and d2 = 1.5, the
            // range is -5 to 11; against an upper limit of 10 the scale is 10 / 11 and the factor
            // on speed 0.953.
            const double centripetal = t.d2 * vm * vm;
            const double a0 = t.d1 * box_.amin, a1 = t.d1 * box_.amax;
            const double low = LimitMin(a0, a1) + LimitMin(0.0, centripetal);
            const double high = LimitMax(a0, a1) + LimitMax(0.0, centripetal);
            accelerationScale_ = LimitMin(accelerationScale_, RangeScale(low, high, t.down, t.up));
        }
        if (t.jerked) {
            // With d1Terms 30, c2 = 1, c3 = 2, vm = 2 and am = 50 the sum tested below is 30 + 100
            // + 16 = 146, so a jerk limit of 150 needs no grid and one of 120 does. The negated
            // comparison also sends a NaN sum to the grid.
            const double j0 = t.d1 * box_.jmin, j1 = t.d1 * box_.jmax;
            const double d1Terms = LimitMax(std::fabs(j0), std::fabs(j1));
            // The terms at their separate peaks (s' s'' <= vm am) keep the
            // limit on most of a gentle curve: no grid needed there.
            if (!(d1Terms + t.c2 * vm * am + t.c3 * vm * vm * vm <= t.jerk)) {
                // Filled for the first coordinate that needs it.
                if (!filled_) grid_.Fill(vm, am, jm_);
                filled_ = true;
                const double terms = grid_.Bound(t.c2, t.c3);
                jerkScale_ = LimitMin(
                    jerkScale_, RangeScale(LimitMin(j0, j1) - terms, LimitMax(j0, j1) + terms, t.jerk, t.jerk));
            }
        }
    }

    // Whether Scale() will lie below 1 whatever the terms still to come add:
    // the scales only fall term by term; a jerk scale plainly below 1 has a
    // root below 1, and so has an acceleration scale below 1 where no range
    // reaches below 0 (every scale then stays at 0 or more, its square root
    // no NaN). f is the lesser root, or the jerk's where the other is NaN.
    bool RuledOut(bool negativeRange) const {
        return jerkScale_ <= kJerkScalePlainlyBelowOne || (!negativeRange && accelerationScale_ < 1.0);
    }

    // Slowing the motion by f multiplies speeds by f, accelerations by f^2 and jerks by f^3, so
    // the two stored scales are f^2 and f^3 and their roots are comparable. Scales of 0.64 and
    // 0.343 give 0.8 and 0.7, and 0.7 is returned.
    double Scale() const {
        const double fa = accelerationScale_ < 1.0 ? std::sqrt(accelerationScale_) : 1.0;
        const double fj = jerkScale_ < 1.0 ? std::cbrt(jerkScale_) : 1.0;
        const double f = fa < fj ? fa : fj;
        // The comparison is false for NaN as well, so a caller receives a number between 0 and 1.
        return f > 0.0 ? f : 0.0;
    }

private:
    const LimitBox& box_;
    double vm_, am_, jm_;
    SpeedAccelerationGrid grid_;
    // grid_ holds no values until Fill has run; the flag guards it and saves refilling, since vm,
    // am and jm are fixed for the object.
    bool filled_ = false;
    double accelerationScale_ = 1.0, jerkScale_ = 1.0;
};

void StopPathBox(LimitBox& box) {
    StopPath(box.vmin, box.vmax);
    StopPath(box.amin, box.amax);
    StopPath(box.jmin, box.jmax);
}

// With s' and s'' at zero the d2 and d3 terms leave the acceleration and jerk bounds, which makes
// them independent of each other and of the speed range. The motion scale accounts for those terms
// later.
void TightenAtRest(const Derivatives& q, const LimitSet& l, LimitBox& box) {
    VelocityBounds(q, l, box.vmin, box.vmax);
    AccelerationBounds(0.0, q, l, box.amin, box.amax);
    JerkBounds(0.0, 0.0, q, 0.0, l, box.jmin, box.jmax);
}

}  // namespace coordinates_dyn_limit_detail
}  // namespace

void CoordinatesDynLimit::TightenBoundsAtRest(const JetSet& jets, LimitBox& box) const {
    using namespace coordinates_dyn_limit_detail;
    for (const CoordinateLimitEntry& e : entries_) {
        Derivatives q;
        if (!DerivativesOfEntry(e, jets, q)) return StopPathBox(box);
        TightenAtRest(q, e.limits, box);
    }
}

// Reads the derivatives once and uses them twice, for the box and for the motion terms that the
// scale functions take later in place of the jets.
void CoordinatesDynLimit::TightenBoundsAtRest(const JetSet& jets, LimitBox& box, CoordinateMotionPoint& point) const {
    using namespace coordinates_dyn_limit_detail;
    ClearMotionPoint(point);
    // An entry the set does not hold stops the path whatever the others
    // bound; the scale skips it and takes the others.
    bool stopped = false;
    for (const CoordinateLimitEntry& e : entries_) {
        Derivatives q;
        if (!DerivativesOfEntry(e, jets, q)) {
            stopped = true;
            continue;
        }
        if (!stopped) TightenAtRest(q, e.limits, box);
        CoordinateMotionTerm t;
        if (MotionTermOf(q, e.limits, t)) AddMotionTerm(point, t);
    }
    if (stopped) StopPathBox(box);
}

namespace {
namespace coordinates_dyn_limit_detail {

// Compares bits rather than values: equal NaN patterns match, so an unset bound can still hit the
// memo, and 0 against -0 merely causes a fresh computation.
bool SameBits(const double* a, const double* b, uint64_t n) { return std::memcmp(a, b, n * sizeof(double)) == 0; }

void CopyMotionPoint(const CoordinateMotionPoint& from, CoordinateMotionPoint& to) {
    // Only the terms in use are copied; those past the count keep stale contents and must not be
    // read.
    for (uint32_t i = 0; i < from.count; ++i) to.terms[i] = from.terms[i];
    to.count = from.count;
    to.held = from.held;
    to.negativeRange = from.negativeRange;
}

}  // namespace coordinates_dyn_limit_detail
}  // namespace

// Repeats the last result when the derivatives and the incoming box are unchanged. The limits are
// not part of that comparison, so a memo belongs to one object and must be invalidated when its
// entries' limits change.
void CoordinatesDynLimit::TightenBoundsAtRest(const JetSet& jets, LimitBox& box, CoordinateMotionPoint& point,
                                              CoordinateRestMemo& memo) const {
    using namespace coordinates_dyn_limit_detail;
    const uint64_t n = entries_.Count();
    if (n > CoordinateRestMemo::kCapacity) {
        // More entries than the memo can hold take the plain path, which does not update the memo,
        // so its contents are marked unusable.
        memo.valid = false;
        return TightenBoundsAtRest(jets, box, point);
    }
    // Each entry's derivatives, as the plain call reads them (it reads
    // nothing else of the set); those not found take no part.
    double q[CoordinateRestMemo::kCapacity][3];
    uint32_t found = 0;
    for (uint64_t i = 0; i < n; ++i) {
        Derivatives d;
        if (DerivativesOfEntry(entries_[i], jets, d)) {
            // One bit per entry in a 32-bit word, so the memo's capacity must not exceed 32.
            found |= 1u << i;
            q[i][0] = d.d1, q[i][1] = d.d2, q[i][2] = d.d3;
        } else {
            // Zeros give the comparison and the copy below defined values; the bit left clear in
            // found is what tells a missing entry from one whose derivatives really are zero.
            q[i][0] = q[i][1] = q[i][2] = 0.0;
        }
    }
    static_assert(sizeof(LimitBox) == 6 * sizeof(double), "a box is its six bounds");
    if (memo.valid && memo.count == n && memo.found == found && SameBits(&memo.given.vmin, &box.vmin, 6) &&
        SameBits(&memo.q[0][0], &q[0][0], 3 * n)) {
        box = memo.box;
        CopyMotionPoint(memo.point, point);
        return;
    }
    memo.valid = true;
    memo.count = uint32_t(n);
    memo.found = found;
    std::memcpy(&memo.q[0][0], &q[0][0], 3 * n * sizeof(double));
    // Taken before the box is tightened, because the next call is matched against the box as it
    // came in, not as it left.
    memo.given = box;
    // TightenBoundsAtRest(jets, box, point) on those derivatives.
    ClearMotionPoint(point);
    bool stopped = false;
    for (uint64_t i = 0; i < n; ++i) {
        if (!(found & (1u << i))) {
            stopped = true;
            continue;
        }
        const CoordinateLimitEntry& e = entries_[i];
        const Derivatives d{q[i][0], q[i][1], q[i][2]};
        if (!stopped) TightenAtRest(d, e.limits, box);
        CoordinateMotionTerm t;
        if (MotionTermOf(d, e.limits, t)) AddMotionTerm(point, t);
    }
    if (stopped) StopPathBox(box);
    memo.box = box;
    CopyMotionPoint(point, memo.point);
}

// Collects the motion terms without touching a box; entries the set does not hold are left out, as
// in the combined call.
void CoordinatesDynLimit::TakeMotionPoint(const JetSet& jets, CoordinateMotionPoint& point) const {
    using namespace coordinates_dyn_limit_detail;
    ClearMotionPoint(point);
    for (const CoordinateLimitEntry& e : entries_) {
        Derivatives q;
        CoordinateMotionTerm t;
        if (DerivativesOfEntry(e, jets, q) && MotionTermOf(q, e.limits, t)) AddMotionTerm(point, t);
    }
}

double CoordinatesDynLimit::MotionScaleOfBox(const JetSet& jets, const LimitBox& box) const {
    using namespace coordinates_dyn_limit_detail;
    BoxMotionScale scale(box);
    for (const CoordinateLimitEntry& e : entries_) {
        Derivatives q;
        CoordinateMotionTerm t;
        // An entry the set does not hold: the bounds at rest stopped the path there already.
        if (DerivativesOfEntry(e, jets, q) && MotionTermOf(q, e.limits, t)) scale.Add(t);
    }
    return scale.Scale();
}

double CoordinatesDynLimit::MotionScaleOfBox(const CoordinateMotionPoint& point, const LimitBox& box) {
    using namespace coordinates_dyn_limit_detail;
    BoxMotionScale scale(box);
    for (uint32_t i = 0; i < point.count; ++i) scale.Add(point.terms[i]);
    return scale.Scale();
}

// Answers whether MotionScaleOfBox on the same point would give 1, but stops at the first term
// that rules it out, which can save the grid for the rest.
bool CoordinatesDynLimit::KeepsBox(const CoordinateMotionPoint& point, const LimitBox& box) {
    using namespace coordinates_dyn_limit_detail;
    BoxMotionScale scale(box);
    for (uint32_t i = 0; i < point.count; ++i) {
        scale.Add(point.terms[i]);
        if (scale.RuledOut(point.negativeRange)) return false;
    }
    return scale.Scale() >= 1.0;
}

// Finds the element of the motion states that belongs to an entry, or -1. For a bound entry it is
// enough that the chart types agree; the path's chart need not be the same one.
int64_t CoordinatesDynLimit::OffsetIndexOf(const CoordinateLimitEntry& e, const CMotionState& path) const {
    const CMcsChart* pathChart = path.descriptor.chart.Get();
    if (e.boundChart != nullptr && pathChart != nullptr && e.boundChart->GetChartType() == pathChart->GetChartType())
        return e.boundIndex;
    // Kind 1 and 2 entries not bound to the path's chart type have no element of their own.
    if (charts_.Count() == 1 && e.id.kind == kCoordinateKindAdditionalAxis)
        return int64_t(e.id.value) + charts_[0]->GetDofCount();
    return -1;
}

bool CoordinatesDynLimit::GetVelocityBoundsWithOffset(const CMotionState& path, const CMotionState& offset,
                                                      double& lower, double& upper) const {
    using namespace coordinates_dyn_limit_detail;
    bool changed = false;
    for (const CoordinateLimitEntry& e : entries_) {
        const int64_t k = OffsetIndexOf(e, path);
        Derivatives q, o;
        // An entry without an element in both states is skipped and sets no bound, unlike the
        // queries on jets, where it stops the path. The test for k < 0 must come first, since the
        // cast would turn -1 into a huge index.
        if (k < 0 || !StateDerivativesAt(path, uint64_t(k), q) || !StateDerivativesAt(offset, uint64_t(k), o))
            continue;
        changed |= VelocityBoundsWithOffset(q, o, e.limits, lower, upper);
    }
    return changed;
}

bool CoordinatesDynLimit::GetAccelerationBoundsWithOffset(const CMotionState& path, const CMotionState& offset,
                                                          double sd, double& lower, double& upper) const {
    using namespace coordinates_dyn_limit_detail;
    bool changed = false;
    for (const CoordinateLimitEntry& e : entries_) {
        const int64_t k = OffsetIndexOf(e, path);
        Derivatives q, o;
        if (k < 0 || !StateDerivativesAt(path, uint64_t(k), q) || !StateDerivativesAt(offset, uint64_t(k), o))
            continue;
        // q is taken along the path and scaled by sd, while o is already a rate over time; both
        // come from the same element k, so the two states must share one layout.
        changed |= AccelerationBoundsWithOffset(sd, q, o, e.limits, lower, upper);
    }
    return changed;
}

bool CoordinatesDynLimit::GetJerkBoundsWithOffset(const CMotionState& path, const CMotionState& offset, double sd,
                                                  double sdd, double& lower, double& upper) const {
    using namespace coordinates_dyn_limit_detail;
    bool changed = false;
    for (const CoordinateLimitEntry& e : entries_) {
        const int64_t k = OffsetIndexOf(e, path);
        Derivatives q, o;
        if (k < 0 || !StateDerivativesAt(path, uint64_t(k), q) || !StateDerivativesAt(offset, uint64_t(k), o))
            continue;
        // Of the offset only its jerk matters at this level, so the plain jerk bounds serve with
        // o.d3 as the added constant.
        changed |= JerkBounds(sd, sdd, q, o.d3, e.limits, lower, upper);
    }
    return changed;
}

// True only if every entry can be read and keeps its limits up to the given order. With no entries
// the result is true.
bool CoordinatesDynLimit::IsWithinLimits(const JetSet& jets, uint32_t order,
                                         const DynLimitTolerances& tolerances) const {
    using namespace coordinates_dyn_limit_detail;
    uint8_t translational = 0, angular = 0;
    GetRequiredFrameDerivatives(translational, angular);
    // No entry reads the frame's derivatives: the jets as given (a copy
    // would hold the same entries and axes).
    if (!translational && !angular) {
        for (const CoordinateLimitEntry& e : entries_) {
            Derivatives q;
            if (!DerivativesOfEntry(e, jets, q) || !IsCoordinateWithinLimits(q, e.limits, order, tolerances))
                return false;
        }
        return true;
    }
    // The jets are const, and the origin and angular vectors must first be derived from the frame,
    // so that work is done on a copy. DerivativesOfEntry then reads the copy just as it would the
    // input.
    JetSet local;
    local.CopyFrom(jets);
    if (translational)
        OriginVelAccJerkOfFrameState(local.frame, local.originVelocity, local.originAcceleration, local.originJerk);
    if (angular) {
        local.angularVelocity = local.frame.vel.w;
        local.angularAcceleration = local.frame.acc.w;
        local.angularJerk = local.frame.jerk.w;
    }
    // The loop breaks instead of returning, so that Init runs on the copy for either result.
    bool within = true;
    for (const CoordinateLimitEntry& e : entries_) {
        Derivatives q;
        if (!DerivativesOfEntry(e, local, q) || !IsCoordinateWithinLimits(q, e.limits, order, tolerances)) {
            within = false;
            break;
        }
    }
    local.Init();
    return within;
}

// Applies the same check to bare rates over time, without entries or jets, so both ways share one
// set of thresholds and tolerances.
bool CoordinatesDynLimit::AreRatesWithinLimits(const LimitSet& limits, double velocity, double acceleration,
                                               double jerk, uint32_t order, const DynLimitTolerances& tolerances) {
    return coordinates_dyn_limit_detail::IsCoordinateWithinLimits({velocity, acceleration, jerk}, limits, order,
                                                                   tolerances);
}

RtSharedPtr<DynLimit> ConstructCoordinatesDynLimit() {
    return RtSharedPtr<DynLimit>(MakeSharedInPlace<CoordinatesDynLimit>());
}
