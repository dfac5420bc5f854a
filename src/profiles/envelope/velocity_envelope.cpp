// Piece geometry of the velocity envelope, the envelope's basic queries, the
// envelope of one limit box and the boundary reachable within a time.
#include "profiles/envelope/velocity_envelope.h"

#include <algorithm>
#include <cmath>

#include "math/tolerant_compare.h"
#include "profiles/numeric_deps.h"
#include "profiles/envelope/velocity_envelope_detail.h"
#include "runtime/services/fatal.h"

using namespace envelope_detail;

namespace {

// Coverage of the pieces of the upper list and of the reachable edges.
constexpr double kCoverTol = 1e-8;
// A coefficient this small counts as absent when two pieces are subtracted.
constexpr double kVanishingCoefficient = 1e-12;
// Values of e = 2 j v this far below 0 are rounding noise of a zero velocity.
constexpr double kNegativeRootNoise = 1e-8;
// Jerks at or below this give the rest envelope, which also keeps 1/(2j) finite in
// MakeEnvelopeFromLimitBox.
constexpr double kJerkFloor = 1e-12;

// Acceleration bound b where the braking parabola a^2/(2j) reaches v:
// sqrt(2 j v), with rounding noise around 0 taken as 0.
double ParabolaReach(double j, double v) {
    // For j = 2 and v = 1 this gives 2, and indeed 2^2 / (2 * 2) = 1. Further below zero the root
    // would be NaN, so v must not be truly negative; the caller tests vmax first.
    const double e = 2.0 * j * v;
    if (e >= -kNegativeRootNoise && e < 0.0) return 0.0;
    return std::sqrt(e);
}

// Solves p - q = 0 over the accelerations that both pieces span. Roots come back ascending, so the
// last one is the largest acceleration.
std::optional<double> PickIntersection(const EnvelopePiece& p, const EnvelopePiece& q, double tol, bool last) {
    double d0 = p.c0 - q.c0, d1 = p.c1, d2 = p.c2;
    if (std::fabs(q.c2) > kVanishingCoefficient) {
        d2 -= q.c2;
        d1 -= q.c1;
    } else if (std::fabs(q.c1) > kVanishingCoefficient) {
        d1 -= q.c1;
    }
    // A piece may run in either direction, so its ends are sorted first. Disjoint pieces such as
    // [-2, 0] and [1, 3] give lo = 1 and hi = 0, which the solver answers with no roots.
    const double lo = std::fmax(std::fmin(p.begin, p.end), std::fmin(q.begin, q.end));
    const double hi = std::fmin(std::fmax(p.begin, p.end), std::fmax(q.begin, q.end));
    const QuadraticRootsInRange r = SolveQuadraticInRange(0.0, d0, d1, d2, lo, hi, tol);
    if (r.count == 0) return std::nullopt;
    return last ? r.roots[r.count - 1] : r.roots[0];
}

}  // namespace

// ---- pieces --------------------------------------------------------------------

bool EnvelopePiece::Covers(double a, double tol) const {
    // Both orders are tried because edge pieces built for a negative T run from the larger
    // acceleration to the smaller one.
    return InRangeWithTolerance(begin, a, end, tol, tol) || InRangeWithTolerance(end, a, begin, tol, tol);
}

std::optional<double> EnvelopePiece::FirstIntersection(const EnvelopePiece& other, double tol) const {
    return PickIntersection(*this, other, tol, false);
}

std::optional<double> EnvelopePiece::LastIntersection(const EnvelopePiece& other, double tol) const {
    return PickIntersection(*this, other, tol, true);
}

std::optional<double> EnvelopePiece::LargestAccelerationAt(double velocity, double tol) const {
    const QuadraticRootsInRange r =
        SolveQuadraticInRange(velocity, c0, c1, c2, std::fmin(begin, end), std::fmax(begin, end), tol);
    if (r.count == 0) return std::nullopt;
    return r.roots[r.count - 1];
}

QuadraticRootsInRange SolveQuadraticInRange(double target, double k0, double k1, double k2, double lo, double hi,
                                            double tol) {
    QuadraticRootsInRange out{0, {0.0, 0.0}};
    if (lo > hi) return out;
    double roots[2];
    const uint32_t n = QuadraticRealRoots(k0 - target, k1, k2, 0.0, true, true, roots);
    // The tolerance only widens the test. An accepted root is not clamped, so it can lie up to tol
    // outside [lo, hi].
    for (uint32_t i = 0; i < n; ++i)
        if (InRangeWithTolerance(lo, roots[i], hi, tol, tol)) out.roots[out.count++] = roots[i];
    return out;
}

// ---- the piece list --------------------------------------------------------------

void EnvelopePieceList::Erase(uint32_t first, uint32_t last) {
    const uint32_t n = Count();
    if (first >= last || first >= n) return;
    if (last > n) last = n;
    const uint32_t k = last - first;
    // With five pieces, Erase(1, 3) moves pieces 3 and 4 to places 1 and 2 and then cuts the count
    // to three.
    for (uint32_t i = last; i < n; ++i) pieces_[i - k] = pieces_[i];
    pieces_.Truncate(n - k);
}

// The piece is taken by value, so inserting a copy of one of the list's own elements still works
// after the storage has grown or shifted.
void EnvelopePieceList::Insert(uint32_t at, EnvelopePiece p) {
    const uint32_t n = Count();
    if (at > n) at = n;
    pieces_.PushBack(p);
    // Runs from the back so that no piece is overwritten before it has been moved.
    for (uint32_t i = n; i > at; --i) pieces_[i] = pieces_[i - 1];
    pieces_[at] = p;
}

void EnvelopePieceList::Reverse() { std::reverse(pieces_.begin(), pieces_.end()); }

// ---- the envelope -----------------------------------------------------------------

VelocityEnvelope::VelocityEnvelope() : lower{0.0, 0.0, 0.0, 0.0, 0.0} {
    upper.Reserve(kEnvelopeReservedPieces);
    // The list must hold at least one piece, because Front, Back and the corner queries read it
    // without a check.
    upper.PushBack({0.0, 0.0, 0.0, 0.0, 0.0});
}

VelocityEnvelope::VelocityEnvelope(const VelocityEnvelope& other) : lower(other.lower) {
    // A copy reserves the usual room too, not just what the source holds, so that later appends to
    // it have the same headroom.
    upper.Reserve(std::max<uint32_t>(kEnvelopeReservedPieces, other.upper.Count()));
    upper.Assign(other.upper);
}

VelocityEnvelope& VelocityEnvelope::operator=(const VelocityEnvelope& other) {
    // Without this test a self-assignment would make the list assign from its own storage.
    if (this != &other) {
        lower = other.lower;
        upper.Assign(other.upper);
    }
    return *this;
}

void VelocityEnvelope::Reset() {
    lower = {0.0, 0.0, 0.0, 0.0, 0.0};
    upper.Clear();
    upper.PushBack({0.0, 0.0, 0.0, 0.0, 0.0});
}

std::optional<double> VelocityEnvelope::LowestAccelerationAt(double velocity, double tol) const {
    const QuadraticRootsInRange r = SolveQuadraticInRange(velocity, lower.c0, lower.c1, lower.c2,
                                                          std::fmin(lower.begin, lower.end),
                                                          std::fmax(lower.begin, lower.end), tol);
    if (r.count == 0) return std::nullopt;
    // The smallest root is the strongest braking. With lower = a^2/2 on [-2, 0], velocity 0.5
    // gives -1; the root +1 falls outside the range.
    return r.roots[0];
}

std::optional<double> VelocityEnvelope::UpperVelocityAt(double a) const {
    // The first covering piece wins, so near a joint the left piece answers, evaluated up to
    // kCoverTol past its end.
    for (const EnvelopePiece& p : upper)
        if (p.Covers(a, kCoverTol)) return p.ValueAt(a);
    if (a == 0.0 && IsAtRest()) return 0.0;
    return std::nullopt;
}

std::optional<double> VelocityEnvelope::UpperVelocityAt(std::optional<double> a) const {
    if (!a) return std::nullopt;
    return UpperVelocityAt(*a);
}

// Compares exactly with zero, as Reset writes it; an envelope that is merely tiny does not count
// as at rest. Only the end points are examined.
bool VelocityEnvelope::IsAtRest() const {
    const EnvelopePiece& f = upper.Front();
    const EnvelopePiece& l = upper.Back();
    return f.ValueAt(f.begin) == 0.0 && f.begin == 0.0 && lower.ValueAt(lower.begin) == 0.0 && lower.begin == 0.0 &&
           l.ValueAt(l.end) == 0.0 && l.end == 0.0;
}

double VelocityEnvelope::AccelerationCeiling(const LimitBox& box) const {
    return std::fmin(upper.Back().end, box.amax);
}

VelocityEnvelope MakeEnvelopeFromLimitBox(const LimitBox& box) {
    VelocityEnvelope env;
    const double j = SymmetricJerk(box.jmin, box.jmax);
    const double vmax = box.vmax;
    // No jerk, or no forward velocity at all: only standstill is safe.
    if (!(j > kJerkFloor) || !IsLimitBoxValid(box) || !(vmax >= 0.0)) return env;
    const double t = 1.0 / (2.0 * j);
    double b = box.amin;
    // Braking stronger than this could not be ramped out from vmax without reversing. For vmax =
    // 1, j = 2 and amin = -4, 16/4 exceeds 1, so b becomes -2, where the lower parabola just meets
    // vmax.
    if (vmax < box.amin * box.amin * t) b = -ParabolaReach(j, vmax);
    double f = box.amax;
    if (vmax < box.amax * box.amax * t) f = ParabolaReach(j, vmax);
    // Ramping a negative acceleration a back to zero costs a^2/(2j) of velocity, so any state
    // below this parabola would end up moving backwards.
    env.lower = {0.0, 0.0, t, b, 0.0};
    env.upper.Clear();
    env.upper.PushBack({vmax, 0.0, 0.0, b, 0.0});
    // Ramping out a positive acceleration still gains a^2/(2j), which has to fit under vmax.
    env.upper.PushBack({vmax, 0.0, -t, 0.0, f});
    return env;
}

// ---- reachable boundaries -----------------------------------------------------------

EdgePieces MakeEdgePieces(EnvelopeState s, double T, const LimitBox& box) {
    const double vS = s.velocity, aS = s.acceleration;
    const double jmin = box.jmin, jmax = box.jmax;
    const double d = vS + aS * T + jmax * T * T / 2.0;
    const double a1 = aS + jmax * T;
    const double k = 1.0 / (2.0 * (jmin - jmax));
    EdgePieces out;
    // Each point is full jmax followed by jmin for the rest of T; the switching time selects the
    // acceleration. From rest with T = 1 and jerks of -1 and 1, d = 0.5, a1 = 1 and k = -0.25, so
    // the velocity at a = 0 is 0.25.
    out.first = {d + k * a1 * a1, -2.0 * k * a1, k, aS + jmin * T, a1};
    if (box.amin <= a1 && a1 <= box.amax) {
        out.second = PointPiece(d, a1);
        return out;
    }
    // Full jerk would leave the acceleration window, so the motion reaches the bound o after time
    // u, holds it, and then applies jmin. Here w is the velocity if o is held until T.
    const double o = a1 < box.amin ? box.amin : box.amax;
    const double u = (o - aS) / jmax;
    const double w = vS + aS * u + jmax * u * u / 2.0 + o * (T - u);
    out.second = {w + o * o / (2.0 * jmin), -o / jmin, 1.0 / (2.0 * jmin), o + jmin * (T - u), o};
    // The pieces join where jmin starts the moment o is reached. From rest with T = 2, unit jerks
    // and amax = 1, that is a = 0, where both give velocity 1.
    out.first.end = out.second.begin;
    return out;
}

std::optional<BoundaryPieces> UpperReachableBoundary(EnvelopeState s, double T, const LimitBox& box) {
    const double vS = s.velocity, aS = s.acceleration;
    const double vmin = box.vmin, vmax = box.vmax, amin = box.amin, amax = box.amax;
    const double jmin = box.jmin, jmax = box.jmax;
    const EdgePieces e = MakeEdgePieces(s, T, box);
    EnvelopePiece q0 = e.first, q1 = e.second;
    EnvelopePiece q2{0.0, 0.0, 0.0, 0.0, 0.0}, q3{0.0, 0.0, 0.0, 0.0, 0.0};

    if (q0.Covers(amin, kCoverTol)) {
        q0.begin = amin;
    } else if (q1.Covers(amin, kCoverTol)) {
        q1.begin = amin;
        // The first piece lies wholly below amin; it shrinks to a point so that the boundary keeps
        // four pieces in order.
        q0 = PointPiece(q1.ValueAt(amin), amin);
    }

    // Extreme velocities after T under full positive and full negative jerk.
    double g = aS + jmax * T, h;
    if (g > amax) {
        const double l = (amax - aS) / jmax;
        g = amax;
        h = vS + aS * l + jmax * l * l / 2.0 + amax * (T - l);
    } else {
        h = vS + aS * T + jmax * T * T / 2.0;
    }
    double o;
    if (amin > aS + jmin * T) {
        const double t = (amin - aS) / jmin;
        o = vS + aS * t + jmin * t * t / 2.0 + amin * (T - t);
    } else {
        o = vS + aS * T + jmin * T * T / 2.0;
    }
    if (h < vmin || o > vmax) return std::nullopt;

    if (h > vmax) {
        std::optional<double> x = q0.LargestAccelerationAt(vmax, kCoverTol);
        if (!x) x = q1.LargestAccelerationAt(vmax, kCoverTol);
        // At negative accelerations the cap is not vmax itself: a state there must have left vmax
        // at zero acceleration under jmin, so it has already lost a^2/(2|jmin|). With jmin = -2
        // and a = -1 that is 0.25.
        q2 = {vmax, 0.0, 1.0 / (2.0 * jmin), q0.begin, 0.0};
        q3 = {vmax, 0.0, 0.0, 0.0, g};
        // The crossing was computed against the flat vmax line, which is the wrong cap left of
        // zero, so it is searched again on the parabola q2.
        if (x && *x < 0.0) {
            x = q1.LastIntersection(q2, kCoverTol);
            if (!x) x = q0.LastIntersection(q2, kCoverTol);
        }
        if (x) {
            if (*x >= 0.0) {
                q3.begin = *x;
                // The boundary meets the flat cap directly and the parabola plays no part, so q2
                // becomes a point.
                q2 = PointPiece(vmax, *x);
            } else {
                q2.begin = *x;
            }
            if (q1.Covers(*x, kCoverTol)) {
                q1.end = *x;
            } else if (q0.Covers(*x, kCoverTol)) {
                q0.end = *x;
                q1 = PointPiece(q0.ValueAt(*x), *x);
            }
        } else {
            // Without a crossing the cap alone forms the boundary, and q0 and q1 shrink to its
            // left end.
            const double u = q0.begin;
            q0 = q1 = PointPiece(q2.ValueAt(u), u);
        }
    } else {
        const double t = q1.end;
        q2 = q3 = PointPiece(q1.ValueAt(t), t);
    }
    return BoundaryPieces{{q0, q1, q2, q3}};
}

// ---- travel along a constant-jerk phase ---------------------------------------------

std::optional<double> FindTravelTime(EnvelopeState s, double distance, double jerk) {
    if (distance == 0.0) return 0.0;
    double roots[3];
    const uint32_t n = CubicRealRoots(-distance, s.velocity, s.acceleration / 2.0, jerk / 6.0, 0.0, true, true, roots);
    // Only times with the sign of the distance count, and the one nearest zero is the first
    // arrival. From rest with jerk 6, a distance of 8 gives t = 2.
    const double side = distance > 0.0 ? 1.0 : -1.0;
    std::optional<double> best;
    for (uint32_t i = 0; i < n; ++i)
        if (roots[i] * side >= 0.0 && (!best || std::fabs(roots[i]) < std::fabs(*best))) best = roots[i];
    return best;
}

void AdvanceByTime(MotionState1D& s, double t, double jerk) {
    // The old velocity and acceleration are saved because all three updates need the values from
    // the start of the step.
    const double v = s.velocity, a = s.acceleration;
    s.position += v * t + a * t * t / 2.0 + jerk * t * t * t / 6.0;
    s.velocity = v + a * t + jerk * t * t / 2.0;
    s.acceleration = a + jerk * t;
}

void AdvanceByDistance(MotionState1D& s, double distance, double jerk) {
    // The distance is relative to the current position. Motion can turn back too early: velocity 1
    // with acceleration -1 and no jerk covers at most 0.5, so a distance of 1 has no time.
    const std::optional<double> t = FindTravelTime(VelocityAccelerationOf(s), distance, jerk);
    if (!t) RaiseFatal(kRaiseEmptyValue);
    AdvanceByTime(s, *t, jerk);
}
