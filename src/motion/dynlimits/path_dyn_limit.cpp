/*
 * Limits the speed, tangential acceleration and tangential jerk of a frame's origin along its
 * path. The bound methods solve each limit for one derivative of the path parameter, given the
 * lower ones, so velocity has to be settled before acceleration and acceleration before jerk. One
 * set works from jets, one from terms taken once at rest, and one adds a second, offset motion to
 * the path's. IsWithinLimits instead checks the motion already contained in the frame. Limits that
 * are not finite are skipped throughout these evaluations.
 */
#include "motion/dynlimits/path_dyn_limit.h"

#include <cmath>

#include "math/frames/frame_algebra.h"

namespace {
namespace path_dyn_limit_detail {


struct OriginJets {
    Vec3 v, a, j;
};

OriginJets OriginOfState(const CMotionState& state) {
    OriginJets o;
    OriginVelAccJerkOfFrameState(state.frame, o.v, o.a, o.j);
    return o;
}

}  // namespace path_dyn_limit_detail
}  // namespace

// Infinite limits mean unrestricted: the evaluations pass over them and HasInvalidLimits accepts
// them.
PathDynLimit::PathDynLimit(bool xyz)
    : limits{-INFINITY, INFINITY, -INFINITY, INFINITY, -INFINITY, INFINITY}, xyz_(xyz) {}

HRESULT PathDynLimit::WriteDescriptor(uint8_t* buffer, uint32_t capacity) const {
    // 56 bytes are the 8-byte header and six doubles; ReadDescriptor expects the same order of
    // values.
    if (buffer == nullptr || capacity < 56) return kHrDynLimitBadDescriptor;
    WriteDynLimitHeader(buffer, TypeCode(), 56);
    const double values[6] = {limits.vmin, limits.vmax, limits.amin, limits.amax, limits.jmin, limits.jmax};
    for (int i = 0; i < 6; ++i) StoreDescriptorF64(buffer + 8 + 8 * i, values[i]);
    return S_OK_;
}

HRESULT PathDynLimit::ReadDescriptor(const uint8_t* d, uint32_t available) {
    DynLimitHeader h;
    // All checks come before the first store, so a rejected descriptor leaves the limits as they
    // were. A longer descriptor is accepted and its extra bytes are ignored.
    if (!ReadDynLimitHeader(d, available, h) || h.version != kDynLimitDescriptorVersion ||
        h.type != TypeCode() || h.length < 56)
        return kHrDynLimitBadDescriptor;
    double* values[6] = {&limits.vmin, &limits.vmax, &limits.amin, &limits.amax, &limits.jmin, &limits.jmax};
    for (int i = 0; i < 6; ++i) *values[i] = LoadDescriptorF64(d + 8 + 8 * i);
    return S_OK_;
}

void PathDynLimit::MergeDefaults(const DynLimit& other) {
    // The equal kind is what makes the cast below valid.
    if (other.GetKind() != GetKind()) return;
    const LimitBox& o = static_cast<const PathDynLimit&>(other).limits;
    double* mine[6] = {&limits.vmin, &limits.vmax, &limits.amin, &limits.amax, &limits.jmin, &limits.jmax};
    const double theirs[6] = {o.vmin, o.vmax, o.amin, o.amax, o.jmin, o.jmax};
    // The other's value is taken as it is, so a limit that is Default on both sides stays open for
    // a later merge.
    for (int i = 0; i < 6; ++i)
        if (IsDefaultLimit(*mine[i])) *mine[i] = theirs[i];
}

// Each finite range has to contain 0: a negative maximum or a positive minimum is invalid, while 0
// itself is accepted on either side.
bool PathDynLimit::HasInvalidLimits() const {
    const double maxima[3] = {limits.vmax, limits.amax, limits.jmax};
    const double minima[3] = {limits.vmin, limits.amin, limits.jmin};
    for (double x : maxima)
        if (IsNoValueMarker(x) || (IsFiniteLimit(x) && (x == kPlcInvalid || x < 0))) return true;
    for (double x : minima)
        if (IsNoValueMarker(x) || (IsFiniteLimit(x) && (x == kPlcInvalid || x > 0))) return true;
    return false;
}

bool PathDynLimit::GetVelocityBounds(const JetSet& jets, double& lower, double& upper) const {
    const Vec3 v = Cut(jets.originVelocity);
    const double q = Dot(v, v);
    // Where the origin does not move with the path parameter, no parameter speed can break the
    // limit, and the division below would fail.
    if (q == 0) return false;
    const double r = 1.0 / std::sqrt(q);
    bool changed = false;
    // The origin's speed is |v| * sd, so with |v| = 5 and vmax = 100 the upper bound for sd is 20.
    if (IsFiniteLimit(limits.vmin)) changed |= TightenLower(lower, limits.vmin * r);
    if (IsFiniteLimit(limits.vmax)) changed |= TightenUpper(upper, limits.vmax * r);
    return changed;
}

bool PathDynLimit::GetAccelerationBounds(const JetSet& jets, double sd, double& lower, double& upper) const {
    const Vec3 v = Cut(jets.originVelocity);
    const Vec3 a = Cut(jets.originAcceleration);
    const double q = Dot(v, v);
    if (q == 0) return false;
    const double n = std::sqrt(q);
    // Tangential acceleration is n * sdd + c, where c is the share that the path speed alone
    // causes. With n = 5, v.a = 10 and sd = 2, c is 8, and amax = 28 leaves sdd <= (28 - 8) / 5 =
    // 4.
    const double c = sd * sd * Dot(v, a) / n;
    bool changed = false;
    if (IsFiniteLimit(limits.amin)) changed |= TightenLower(lower, (limits.amin - c) / n);
    if (IsFiniteLimit(limits.amax)) changed |= TightenUpper(upper, (limits.amax - c) / n);
    return changed;
}

bool PathDynLimit::GetJerkBounds(const JetSet& jets, double sd, double sdd, double& lower,
                                 double& upper) const {
    const Vec3 v = Cut(jets.originVelocity);
    const Vec3 a = Cut(jets.originAcceleration);
    const Vec3 j = Cut(jets.originJerk);
    const double q = Dot(v, v);
    if (q == 0) return false;
    const double r = 1.0 / std::sqrt(q);
    const double va = Dot(v, a);
    // The limited jerk is the second time derivative of the origin's speed, not the jerk vector's
    // projection, hence the a.a term less the squared tangential part of a. On a circle traversed
    // with constant |v|, j.v cancels a.a and v.a is 0, so c is 0.
    const double c = ((Dot(a, a) + Dot(j, v) - (r * va) * (r * va)) * sd * sd * sd + 3.0 * va * sd * sdd) * r;
    bool changed = false;
    if (IsFiniteLimit(limits.jmin)) changed |= TightenLower(lower, (limits.jmin - c) * r);
    if (IsFiniteLimit(limits.jmax)) changed |= TightenUpper(upper, (limits.jmax - c) * r);
    return changed;
}

// The terms contain no limit values, only what the derivatives and Cut give, so they can be
// computed once and applied repeatedly by TightenBoundsAtRest.
PathDynLimit::TermsAtRest PathDynLimit::GetTermsAtRest(const Vec3& velocity, const Vec3& acceleration,
                                                       const Vec3& jerk) const {
    // The expressions of the three calls with their sd and sdd, to the bit.
    const double sd = 0.0, sdd = 0.0;
    const Vec3 v = Cut(velocity);
    const Vec3 a = Cut(acceleration);
    const Vec3 j = Cut(jerk);
    const double q = Dot(v, v);
    TermsAtRest t = {q != 0, 0.0, 0.0, 0.0, 0.0};
    if (!t.moving) return t;
    // Both r and n are kept because multiplying by 1/n and dividing by n can round differently:
    // the velocity and jerk bounds multiply, the acceleration bounds divide.
    t.r = 1.0 / std::sqrt(q);
    t.n = std::sqrt(q);
    // The zero factors stay in the expression because dropping them could change the result's
    // bits, as with a negative product (-0) or an infinite one (NaN).
    t.accelerationOffset = sd * sd * Dot(v, a) / t.n;
    const double r = t.r;
    const double va = Dot(v, a);
    t.jerkOffset = ((Dot(a, a) + Dot(j, v) - (r * va) * (r * va)) * sd * sd * sd + 3.0 * va * sd * sdd) * r;
    return t;
}

void PathDynLimit::TightenBoundsAtRest(const TermsAtRest& t, LimitBox& box) const {
    // At a standstill r and n are 0, so the terms must not be used as divisors.
    if (!t.moving) return;
    if (IsFiniteLimit(limits.vmin)) TightenLower(box.vmin, limits.vmin * t.r);
    if (IsFiniteLimit(limits.vmax)) TightenUpper(box.vmax, limits.vmax * t.r);
    const double c = t.accelerationOffset, n = t.n;
    if (IsFiniteLimit(limits.amin)) TightenLower(box.amin, (limits.amin - c) / n);
    if (IsFiniteLimit(limits.amax)) TightenUpper(box.amax, (limits.amax - c) / n);
    const double cj = t.jerkOffset, r = t.r;
    if (IsFiniteLimit(limits.jmin)) TightenLower(box.jmin, (limits.jmin - cj) * r);
    if (IsFiniteLimit(limits.jmax)) TightenUpper(box.jmax, (limits.jmax - cj) * r);
}

// Solves |sd * vp + vo| = vmax for the larger root of the quadratic in sd. With vp = (2,0,0), vo =
// (1,0,0) and vmax = 5: A = 4, B = 1, C = 0.5, D = 6.25, so the upper bound is 2.5 - 0.5 = 2, and
// 2 * 2 + 1 is 5 again. The minimum speed takes no part here.
bool PathDynLimit::GetVelocityBoundsWithOffset(const CMotionState& path, const CMotionState& offset,
                                               double& lower, double& upper) const {
    using namespace path_dyn_limit_detail;
    bool changed = false;
    // The path parameter may not run backwards here; an unset (NaN) lower bound also becomes 0.
    // This happens even if the upper bound stays untouched.
    if (lower != lower || lower < 0) {
        lower = 0;
        changed = true;
    }
    const Vec3 vp = Cut(OriginOfState(path).v);
    const Vec3 vo = Cut(OriginOfState(offset).v);
    const double A = Dot(vp, vp);
    if (A == 0 || !IsFiniteLimit(limits.vmax)) return changed;
    const double B = Dot(vo, vo);
    const double C = Dot(vp, vo) / A;
    const double D = (limits.vmax * limits.vmax - B) / A + C * C;
    // A slightly negative D is taken as rounding around a double root. Below that no sd meets the
    // limit, and the upper bound drops to 0 unless it is already there or lower.
    if (D >= -1e-10) {
        const double root = D < 0 ? 0.0 : std::sqrt(D);
        changed |= TightenUpper(upper, root - C);
    } else if (upper != upper || upper > 0) {
        upper = 0;
        changed = true;
    }
    return changed;
}

bool PathDynLimit::GetAccelerationBoundsWithOffset(const CMotionState& path, const CMotionState& offset,
                                                   double sd, double& lower, double& upper) const {
    using namespace path_dyn_limit_detail;
    const OriginJets p = OriginOfState(path);
    const OriginJets o = OriginOfState(offset);
    const Vec3 vp = Cut(p.v), ap = Cut(p.a), ao = Cut(o.a);
    // The tangent follows the combined velocity of path and offset, so the bounds depend on sd
    // even where the path itself is straight.
    const Vec3 u = sd * vp + Cut(o.v);
    const double un = std::sqrt(Dot(u, u));
    // Near standstill there is no usable direction; the zero vector makes k1 zero and the method
    // leaves the bounds alone.
    const Vec3 t = un > 1e-12 ? (1.0 / un) * u : Vec3{0, 0, 0};
    const double k1 = Dot(vp, t);
    if (k1 == 0) return false;
    const double c = sd * sd * Dot(ap, t) + Dot(ao, t);
    bool changed = false;
    const double lo = IsFiniteLimit(limits.amin) ? (limits.amin - c) / k1 : NAN;
    const double hi = IsFiniteLimit(limits.amax) ? (limits.amax - c) / k1 : NAN;
    // A negative k1 means the combined motion runs against the path, and dividing by it swaps the
    // limits' roles. With vp = (1,0,0), vo = (-3,0,0), sd = 1 and no accelerations, k1 is -1, so
    // amin = -10 and amax = 4 give sdd between -4 and 10.
    if (k1 > 0) {
        if (IsFiniteLimit(limits.amin)) changed |= TightenLower(lower, lo);
        if (IsFiniteLimit(limits.amax)) changed |= TightenUpper(upper, hi);
    } else {
        if (IsFiniteLimit(limits.amin)) changed |= TightenUpper(upper, lo);
        if (IsFiniteLimit(limits.amax)) changed |= TightenLower(lower, hi);
    }
    return changed;
}

bool PathDynLimit::GetJerkBoundsWithOffset(const CMotionState& path, const CMotionState& offset, double sd,
                                           double sdd, double& lower, double& upper) const {
    using namespace path_dyn_limit_detail;
    const OriginJets p = OriginOfState(path);
    const OriginJets o = OriginOfState(offset);
    const Vec3 vp = Cut(p.v), ap = Cut(p.a), jp = Cut(p.j), ao = Cut(o.a), jo = Cut(o.j);
    const Vec3 u = sd * vp + Cut(o.v);
    const double n = std::sqrt(Dot(u, u));
    const Vec3 t = n > 1e-12 ? (1.0 / n) * u : Vec3{0, 0, 0};
    // The combined acceleration is complete only with the chosen sdd.
    const Vec3 A = sdd * vp + (sd * sd) * ap + ao;
    const double k1 = Dot(vp, t);
    if (k1 == 0 || n == 0) return false;
    // As in GetJerkBounds, the squared acceleration across the motion divided by the speed adds to
    // the projected jerk: 4 across the motion at speed 2 contributes 16 / 2 = 8.
    const double au = Dot(A, u) / n;
    const double c = (Dot(A, A) - au * au) / n + Dot(jp, t) * sd * sd * sd + 3.0 * Dot(ap, t) * sd * sdd +
                     Dot(jo, t);
    bool changed = false;
    // Computed from non-finite limits too, but used below only where the limit is finite.
    const double lo = (limits.jmin - c) / k1;
    const double hi = (limits.jmax - c) / k1;
    if (k1 > 0) {
        if (IsFiniteLimit(limits.jmin)) changed |= TightenLower(lower, lo);
        if (IsFiniteLimit(limits.jmax)) changed |= TightenUpper(upper, hi);
    } else {
        if (IsFiniteLimit(limits.jmin)) changed |= TightenUpper(upper, lo);
        if (IsFiniteLimit(limits.jmax)) changed |= TightenLower(lower, hi);
    }
    return changed;
}

// No sd or sdd enters, so the frame's derivatives are compared as the actual motion. The order is
// cumulative: 1 checks speed, 2 adds acceleration, and anything higher adds jerk.
bool PathDynLimit::IsWithinLimits(const JetSet& jets, uint32_t order, const DynLimitTolerances& tol) const {
    Vec3 v, a, j;
    OriginVelAccJerkOfFrameState(jets.frame, v, a, j);
    v = Cut(v);
    a = Cut(a);
    j = Cut(j);
    const double speed = std::sqrt(Dot(v, v));
    // Without speed there is no tangent to project on, and the divisions below need one.
    if (speed == 0 || order == 0) return true;
    if (IsFiniteLimit(limits.vmin) && !PassesLowerLimit(speed, limits.vmin, tol.velocityAbsolute, tol.velocityRelative))
        return false;
    if (IsFiniteLimit(limits.vmax) && !PassesUpperLimit(speed, limits.vmax, tol.velocityAbsolute, tol.velocityRelative))
        return false;
    if (order == 1) return true;
    const double at = Dot(a, v) / speed;
    if (IsFiniteLimit(limits.amin) &&
        !PassesLowerLimit(at, limits.amin, tol.accelerationAbsolute, tol.accelerationRelative))
        return false;
    if (IsFiniteLimit(limits.amax) &&
        !PassesUpperLimit(at, limits.amax, tol.accelerationAbsolute, tol.accelerationRelative))
        return false;
    if (order == 2) return true;
    const double jt = (Dot(a, a) - at * at) / speed + Dot(j, v) / speed;
    if (IsFiniteLimit(limits.jmin) && !PassesLowerLimit(jt, limits.jmin, tol.jerkAbsolute, tol.jerkRelative))
        return false;
    if (IsFiniteLimit(limits.jmax) && !PassesUpperLimit(jt, limits.jmax, tol.jerkAbsolute, tol.jerkRelative))
        return false;
    return true;
}

RtSharedPtr<DynLimit> PathXYDynLimit::Clone() const {
    return RtSharedPtr<DynLimit>(MakeSharedInPlace<PathXYDynLimit>(*this));
}
RtSharedPtr<DynLimit> PathXYZDynLimit::Clone() const {
    return RtSharedPtr<DynLimit>(MakeSharedInPlace<PathXYZDynLimit>(*this));
}

RtSharedPtr<DynLimit> ConstructPathXYDynLimit() { return RtSharedPtr<DynLimit>(MakeSharedInPlace<PathXYDynLimit>()); }
RtSharedPtr<DynLimit> ConstructPathXYZDynLimit() {
    return RtSharedPtr<DynLimit>(MakeSharedInPlace<PathXYZDynLimit>());
}

// Markers must keep their exact value, since a flipped sign would stop IsDefaultLimit and similar
// tests from recognizing them; an ordinary 250 becomes -250.
double SignFlipLimit(double x) {
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    if (bits == kDefaultBits || bits == kIgnoreBits || bits == kNoValueBits ||
        bits == kMaximumBits)
        return x;
    if (IsFiniteLimit(x) && (x == kPlcDefault || x == kPlcIgnore || x == kPlcInvalid || x == kPlcMaximum))
        return x;
    return -x;
}

RtSharedPtr<DynLimit> ConstructPathXYDynLimitFromLimitSet(const LimitSet& set) {
    RtSharedPtr<PathXYDynLimit> p = MakeSharedInPlace<PathXYDynLimit>();
    // Magnitudes become signed ranges: velocity 100, acceleration 500, deceleration 400 and jerk
    // 2000 give 0..100, -400..500 and -2000..2000. A Default jerk reaches both jerk bounds as a
    // marker, so MergeDefaults can fill each one.
    p->limits = LimitBox{0.0, set.velocity, SignFlipLimit(set.deceleration), set.acceleration,
                         SignFlipLimit(set.jerk), set.jerk};
    return RtSharedPtr<DynLimit>(std::move(p));
}
