/*
 * Splits a motion in 2 to 10 coordinates into a plane and directions outside it, shapes unit-range
 * profiles for those directions, and adds their shares to the evaluated curve. The basis has to
 * come first, because each profile's amount is measured along one of its directions. A direction
 * without a usable remainder is filled with NaN and gets no profile, so it contributes nothing.
 * The entry points at the end check their input, pick the class for the run-time dimension and
 * pass the new segment to a sink. Scratch arrays hold ten values, which is why n may not exceed
 * 10.
 */
#include "coordinated/segments/n_coordinate_segment.h"

#include "coordinated/segments/planar_arcs.h"

namespace n_coordinate_detail {

// Reduces the problem to two dimensions, with the unit tangent and the unit normal part of A as
// axes, and takes the radius there. A radius of 2 gives 2 / (4 pi), about 0.159.
double OsculatingSharpness(const double* V, const double* A, uint32_t n) {
    const double speed = VectorNorm(V, n);
    double u[10], w[10];
    // A zero V is kept as it is to avoid dividing by zero; along is then 0 and w is all of A.
    for (uint32_t i = 0; i < n; ++i) u[i] = speed == 0 ? V[i] : V[i] / speed;
    // The normal part of A: its part along the unit tangent removed.
    const double along = Dot(u, A, n);
    bool negligible = true;
    for (uint32_t i = 0; i < n; ++i) {
        w[i] = A[i] - along * u[i];
        if (std::fabs(w[i]) > kNegligiblePart) negligible = false;
    }
    // Leaves before the division by wn, which could be zero here.
    if (negligible) return 0;
    const double wn = VectorNorm(w, n);
    for (uint32_t i = 0; i < n; ++i) w[i] /= wn;
    PlanarArc arc;
    if (OsculatingArc({0, 0}, {Dot(u, V, n), Dot(w, V, n)}, {along, Dot(w, A, n)}, 1, arc) < 0) return 0;
    // Written as a negation so that a NaN radius also yields 0.
    if (!(arc.radius > 0)) return 0;
    return 2 / (3.14159265358979323846 * arc.radius * arc.radius);
}

namespace {

// v divided by its norm; a zero vector stays zero.
void Normalise(double* v, uint32_t n) {
    const double norm = VectorNorm(v, n);
    if (norm != 0)
        for (uint32_t i = 0; i < n; ++i) v[i] /= norm;
}

// v minus its parts along the given unit axes (skipping missing ones), then
// unit; missing when the remainder is below the tolerance.
void Orthonormalise(double* v, uint32_t n, const double* a, const double* b) {
    double r[10];
    const double pa = a && !IsMissing(a) ? Dot(v, a, n) : 0;
    const double pb = b && !IsMissing(b) ? Dot(v, b, n) : 0;
    // The products are skipped for a zero part because a may be null or NaN there, and 0 times NaN
    // would spoil r.
    for (uint32_t i = 0; i < n; ++i) r[i] = v[i] - (pa != 0 ? pa * a[i] : 0) - (pb != 0 ? pb * b[i] : 0);
    // A missing v is forced to norm 0, since a NaN norm would fail the comparison below.
    const double norm = IsMissing(v) ? 0 : VectorNorm(r, n);
    const double nan = MissingDirection();
    for (uint32_t i = 0; i < n; ++i) v[i] = norm < kDirectionTolerance ? nan : r[i] / norm;
}

}  // namespace

void ComputePlaneBasis(uint32_t n, const double* P0, const double* V0, const double* A0, const double* P1,
                       const double* V1, const double* A1, double* axis1, double* axis2, double* chordNormal,
                       double* startNormal, double* endNormal) {
    for (uint32_t i = 0; i < n; ++i) {
        axis1[i] = V0[i];
        axis2[i] = V1[i];
        chordNormal[i] = P1[i] - P0[i];
        startNormal[i] = A0[i];
        endNormal[i] = A1[i];
    }
    // With unit lengths the remainders measure angles, so the tolerance does not depend on the
    // size of the inputs.
    for (double* v : {axis1, axis2, chordNormal, startNormal, endNormal}) Normalise(v, n);
    Orthonormalise(axis1, n, nullptr, nullptr);
    // The second axis: V1's part outside V0 keeps V1 in the plane, so the
    // segment ends along V1. Only without one, the chord's or a unit vector's.
    double candidate[10] = {};
    // Tries V1, then the chord, then the unit vectors in turn. If V0, V1 and the chord all lie
    // along the first coordinate, c = 0, 1 and 2 leave nothing and c = 3 supplies the second unit
    // vector.
    for (uint32_t c = 0; c < n + 2; ++c) {
        for (uint32_t i = 0; i < n; ++i)
            candidate[i] = c == 0 ? axis2[i] : c == 1 ? chordNormal[i] : (i == c - 2 ? 1.0 : 0.0);
        if (c == 1) Normalise(candidate, n);
        Orthonormalise(candidate, n, axis1, nullptr);
        if (!IsMissing(candidate)) break;
    }
    for (uint32_t i = 0; i < n; ++i) axis2[i] = candidate[i];
    // Must follow the loop, which still needs the whole chord as a candidate. A chord that became
    // axis2 ends up missing here.
    Orthonormalise(chordNormal, n, axis1, axis2);
    Orthonormalise(startNormal, n, axis1, axis2);
    Orthonormalise(endNormal, n, axis1, axis2);
}

// The limits scale with the distance so that the move just fills the unit range. Acceleration
// peaks after (32/7) / (512/7) = 1/16, speed 2m is reached at 1/2, and the two ramps cover m/2
// each, leaving no cruise.
bool BuildChordProfile(SevenPhaseProfile& profile, double g) {
    const double m = std::fabs(g);
    const LimitBox box = {-2 * m, 2 * m, -32 * m / 7, 32 * m / 7, -512 * m / 7, 512 * m / 7};
    return PlanMoveIntoProfile({0, 0, 0}, {0, 0, g}, box, profile);
}

namespace {

constexpr double kNoLimit = 1e30;

// Three phases -c, +c, -c over [0, 1] from acceleration b to rest (start) or
// +c, -c, +c from rest to b (end, the time mirror).
void AppendThreePhases(const PhaseBuffer& buffer, double b, bool mirrored) {
    const double c = kThreePhaseJerk * b;
    buffer.Reset({0, mirrored ? 0 : b, 0});
    // The mirror reads the switch times backwards from 1: 0.454 and 0.841 become about 0.159 and
    // 0.546.
    const double s1 = mirrored ? 1 - kThreePhaseSwitch2 : kThreePhaseSwitch1;
    const double s2 = mirrored ? 1 - kThreePhaseSwitch1 : kThreePhaseSwitch2;
    const double sign = mirrored ? 1 : -1;
    buffer.AppendPhaseByJerk(s1, sign * c, true);
    // Phases take durations, not switch times. For the start case acceleration runs from b to
    // about -0.995b, then 0.700b, then 0.
    buffer.AppendPhaseByJerk(s2 - s1, -sign * c, true);
    buffer.AppendPhaseByJerk(1 - s2, sign * c, true);
}

}  // namespace

bool BuildStartAccelProfile(SevenPhaseProfile& profile, double b, double x) {
    // Success with the profile left untouched; there is nothing to remove.
    if (std::fabs(b) <= kNegligiblePart) return true;
    const double c = kThreePhaseJerk * b;
    // For b = 2, c is about 8.78: x = 10 plans a move under that bound, x = 5 takes the fixed
    // three phases.
    if (x > c) {
        const PhaseBuffer buffer = profile.BeginWrite();
        const LimitBox box = {-kNoLimit, kNoLimit, -kNoLimit, kNoLimit, -x, x};
        if (!PlanPointToPointMove(buffer, {0, b, 0}, {0, 0, 0}, box)) return false;
        const MotionState1D end = buffer.EndMotionState();
        // Holds the end state with zero jerk up to 1; a move ending at 0.7 gets a further 0.3.
        buffer.AppendPhase(1 - buffer.EndTime(), 0, end.acceleration, end.velocity, end.position, true);
        profile.Commit();
        return true;
    }
    AppendThreePhases(profile.BeginWrite(), b, false);
    profile.Commit();
    return true;
}

bool BuildEndAccelProfile(SevenPhaseProfile& profile, double b, double x) {
    if (std::fabs(b) <= kNegligiblePart) return true;
    const double c = kThreePhaseJerk * b;
    if (x > c) {
        // Planned apart from the target, because the rest phase goes in front and its duration
        // depends on how long the move takes.
        SevenPhaseProfile move;
        const LimitBox box = {-kNoLimit, kNoLimit, -kNoLimit, kNoLimit, -x, x};
        if (!PlanMoveIntoProfile({0, 0, 0}, {0, b, 0}, box, move) || !move.IsValid()) return false;
        const PhaseBuffer buffer = profile.BeginWrite();
        buffer.Reset({0, 0, 0});
        // Rest comes first here, so that b is reached at the very end of the range.
        buffer.AppendPhaseByJerk(1 - move.GetEndTime(), 0, false);
        // A move that leaves no room beside the rest phase is refused rather
        // than dropped (the profile would end without b).
        if (!buffer.AppendProfile(kAppendRelative, move.Buffer())) return false;
        profile.Commit();
        return true;
    }
    AppendThreePhases(profile.BeginWrite(), b, true);
    profile.Commit();
    return true;
}

// Adds to the outputs, so the caller must have filled them beforehand; a null output is skipped.
void AddProfileShare(const SevenPhaseProfile& profile, const double* direction, uint32_t n, double u,
                     double* position, double* velocity, double* acceleration, double* jerk) {
    // Returning here also keeps the NaN direction of an unbuilt profile out of the sums.
    if (!profile.IsValid()) return;
    const TimeLookup l = profile.LocateTime(u);
    if (!l.found) return;
    // Jerk belongs to the phase, while the state comes from the boundary from which the offset t
    // counts.
    const double J = profile.records[l.location.phase].jerk;
    const PhaseRecord& r = profile.records[l.location.boundary];
    const double t = l.location.offset;
    // Cubic in nested form, followed by its derivatives. With J = 6, acceleration 2, velocity 1,
    // position 0 and t = 1 the results are 3, 6 and 8.
    const double s = ((J / 6 * t + r.acceleration / 2) * t + r.velocity) * t + r.position;
    const double s1 = (J / 2 * t + r.acceleration) * t + r.velocity;
    const double s2 = J * t + r.acceleration;
    for (uint32_t i = 0; i < n; ++i) {
        if (position) position[i] += s * direction[i];
        if (velocity) velocity[i] += s1 * direction[i];
        if (acceleration) acceleration[i] += s2 * direction[i];
        if (jerk) jerk[i] += J * direction[i];
    }
}

}  // namespace n_coordinate_detail

namespace {

// Turns the run-time n into a template argument by counting N up from 2; n = 4 stops at the third
// step. The constexpr branch ends the recursion before the class is instantiated with 11, which
// its static_assert rejects.
template <uint32_t N = 2>
ISegment* NewNCoordinateSegment(uint32_t n, const double* P0, const double* V0, const double* A0, const double* P1,
                                const double* V1, const double* A1) {
    if constexpr (N > 10) {
        return nullptr;
    } else {
        if (n == N) return new NCoordinatePathSegment<N>(P0, V0, A0, P1, V1, A1, true);
        return NewNCoordinateSegment<N + 1>(n, P0, V0, A0, P1, V1, A1);
    }
}

}  // namespace

HRESULT CreateNCoordinateSegment(HRESULT& result, ISegmentSink& sink, const double* P0, const double* V0,
                                 const double* A0, const double* P1, const double* V1, const double* A1, uint32_t n) {
    if (n < 2 || n > 10 || !P0 || !V0 || !A0 || !P1 || !V1 || !A1) return result = kHrSegmentBadInput;
    return HandSegmentToSink(result, sink, NewNCoordinateSegment(n, P0, V0, A0, P1, V1, A1));
}

HRESULT BuildNCoordinateSegment(HRESULT& result, CompositePathSegment& composite, const CMotionState& start,
                                const CMotionState& end) {
    // A copy, because start is const and the descriptor is moved into the composite below.
    StateDescriptor copy = start.descriptor;
    if (!IsSameStateDescriptor(copy, end.descriptor)) return result = kHrSegmentDoesNotFit;
    // The start velocity sets the dimension; the other vectors may be longer, but not shorter.
    const uint64_t n = start.velocity.Count();
    for (const CMotionState* s : {&start, &end})
        if (s->position.Count() < n || s->velocity.Count() < n || s->acceleration.Count() < n)
            return result = kHrSegmentDoesNotFit;
    result = S_OK_;
    composite.SetDescriptor(result, static_cast<StateDescriptor&&>(copy));
    if (result < 0) return result;
    const HRESULT r = CreateNCoordinateSegment(result, composite, start.position.Data(), start.velocity.Data(),
                                               start.acceleration.Data(), end.position.Data(), end.velocity.Data(),
                                               end.acceleration.Data(), uint32_t(n));
    double total = 0;
    // Measures the whole composite and runs before r is returned, so a failure here replaces the
    // code from the append.
    if (!composite.GetLinearLengthTotal(total) || total < 1e-6) return result = kHrSegmentDoesNotFit;
    return result = r;
}
