/*
 * Turns the time derivatives of two motion states into derivatives over u and appends the segments
 * between them to a composite path. T0 and T1 act as dt/du at the two ends: velocities take the
 * factor once, accelerations its square and, in the septic, jerks its cube. The factors are first
 * matched to the distance of the states and then capped. Each builder checks its input before it
 * touches the composite, sets the descriptor, scales copies of the states and passes the scaled
 * values to the segment factories.
 */
#include "motion/segments/state_segments.h"

#include <cmath>

#include "math/frames/frame_algebra.h"
#include "motion/segments/polynomial_segments.h"
#include "motion/states/state_conversion.h"

namespace {
namespace state_segments_detail {

// Compared with a squared distance, so 1e-8 stands for origins 1e-4 apart.
constexpr double kSamePlace = 1e-8;

// A negative, infinite or NaN L means no cap; L = 0 is a cap and takes the factor of a moving
// origin down to 0.
bool IsCap(double L) { return std::isfinite(L) && L >= 0; }

void CapTangent(const CMotionState& state, double& T, double L, double cap) {
    if (!IsCap(L)) return;
    const Vec3 vo = state.frame.vel.v + Cross(state.frame.vel.w, state.frame.pose.t);
    const double length = std::sqrt(Dot(vo, vo)) * T;
    // Shortens T until the tangent is cap * L long. With speed 4, T = 5, L = 4 and cap 2.5 the
    // length 20 exceeds 10, and T becomes 10 / 20 * 5 = 2.5. A zero length never exceeds the
    // limit, so it is never the divisor.
    if (length > cap * L) T = cap * L / length * T;
}

void ScaleVector(AxisValueVector& v, uint64_t n, double k) {
    for (uint64_t i = 0; i < n; ++i) v[i] *= k;
}

// Every vector the builders read holds at least n values.
bool HoldsValues(const CMotionState& s, uint64_t n, bool jerk) {
    return s.position.Count() >= n && s.velocity.Count() >= n && s.acceleration.Count() >= n &&
           (!jerk || s.jerk.Count() >= n);
}

// The checks and the descriptor of the two single-segment builders; n is the
// velocity count.
HRESULT PrepareCoordinateSegment(CompositePathSegment& composite, const CMotionState& start,
                                 const CMotionState& end, double T0, double T1, bool jerk, uint64_t& n) {
    if (T0 < 0 || T1 < 0) return kHrSegmentDoesNotFit;
    StateDescriptor copy = start.descriptor;
    if (!IsSameStateDescriptor(copy, end.descriptor)) return kHrSegmentDoesNotFit;
    n = start.velocity.Count();
    if (!HoldsValues(start, n, jerk) || !HoldsValues(end, n, jerk)) return kHrSegmentDoesNotFit;
    HRESULT r = S_OK_;
    // Comes after every check, so a rejected input leaves the composite as it was.
    composite.SetDescriptor(r, static_cast<StateDescriptor&&>(copy));
    // Positive answers become S_OK_, because the builders stop at any other value.
    return r < 0 ? r : S_OK_;
}

}  // namespace state_segments_detail
}  // namespace

void OrientationSegment::Evaluate(double u, double* position, double* velocity, double* acceleration, double* jerk) {
    RotationMatrix rotation;
    Vec3 omega = {0, 0, 0}, alpha = {0, 0, 0};
    // The angular velocity is computed even when only the acceleration is wanted.
    const bool rates = velocity || acceleration;
    EvaluateOrientationHermite(record_, u, rotation, rates ? &omega : nullptr, acceleration ? &alpha : nullptr);
    if (position)
        for (int i = 0; i < 9; ++i) position[i] = rotation.m[i];
    if (velocity) velocity[0] = omega.x, velocity[1] = omega.y, velocity[2] = omega.z;
    if (acceleration) acceleration[0] = alpha.x, acceleration[1] = alpha.y, acceleration[2] = alpha.z;
    if (jerk) jerk[0] = jerk[1] = jerk[2] = 0;
}

void ScaleTangentsToDistance(const CMotionState& start, const CMotionState& end, double& T0, double& T1) {
    const Vec3 d = end.frame.pose.t - start.frame.pose.t;
    double d2 = Dot(d, d);
    int metric = 0;
    // The negated test also sends a NaN distance into this branch.
    if (!(d2 > state_segments_detail::kSamePlace)) {
        // The same place: measured in the coordinates (those both hold).
        const uint64_t n = start.position.Count() < end.position.Count() ? start.position.Count() : end.position.Count();
        d2 = 0;
        for (uint64_t i = 0; i < n; ++i) {
            const double e = end.position[i] - start.position[i];
            d2 += e * e;
        }
        metric = 2;
    }
    // The metric goes with the distance: origin speed for metric 0, body twist plus additional
    // axes for metric 2, where a pure rotation still has a speed.
    const double s0 = std::sqrt(SquaredSpeedNorm(start, metric)), s1 = std::sqrt(SquaredSpeedNorm(end, metric));
    const double D = std::sqrt(d2);
    // Distance 10 and speed 4 turn T0 = 1 into 2.5, a tangent of 4 * 2.5 = 10. The test against 0
    // prevents a division by zero for a state at rest.
    if (s0 != 0) T0 = D / s0 * T0;
    if (s1 != 0) T1 = D / s1 * T1;
}

// The cap has to come second, since it limits the factors the first step produces. It looks only
// at the speed of the frame origin, so a state that turns about a resting origin is not capped.
void ScaleTangentsToDistanceLimited(const CMotionState& start, const CMotionState& end, double& T0, double& T1,
                                    double L0, double L1, double cap) {
    ScaleTangentsToDistance(start, end, T0, T1);
    state_segments_detail::CapTangent(start, T0, L0, cap);
    state_segments_detail::CapTangent(end, T1, L1, cap);
}

void ScaleStateDerivatives(CMotionState& start, CMotionState& end, double T0, double T1, double L0, double L1) {
    using namespace state_segments_detail;
    ScaleTangentsToDistanceLimited(start, end, T0, T1, L0, L1);
    CMotionState* states[2] = {&start, &end};
    const double factors[2] = {T0, T1};
    for (int k = 0; k < 2; ++k) {
        CMotionState& s = *states[k];
        ScaleVector(s.velocity, s.velocity.Count(), factors[k]);
        ScaleVector(s.acceleration, s.acceleration.Count(), factors[k] * factors[k]);
        // The Cartesian builder reads origin and orientation rates from the frame, so the frame
        // must follow the scaled coordinates; order 2 covers velocity and acceleration.
        UpdateFrameStateFromCoordinates(s, 2);
    }
}

HRESULT BuildQuinticSegment(HRESULT& result, CompositePathSegment& composite, const CMotionState& start,
                            const CMotionState& end, double T0, double T1, double L0, double L1) {
    using namespace state_segments_detail;
    uint64_t n = 0;
    result = PrepareCoordinateSegment(composite, start, end, T0, T1, false, n);
    if (result != S_OK_) return result;
    ScaleTangentsToDistanceLimited(start, end, T0, T1, L0, L1);
    // Only coordinate vectors go into the quintic, so the frames of these copies are left with
    // their unscaled twists.
    CMotionState a(start), b(end);
    ScaleVector(a.velocity, n, T0);
    ScaleVector(a.acceleration, n, T0 * T0);
    ScaleVector(b.velocity, n, T1);
    ScaleVector(b.acceleration, n, T1 * T1);
    return CreateQuinticSegment(result, composite, a.position.Data(), a.velocity.Data(), a.acceleration.Data(),
                                b.position.Data(), b.velocity.Data(), b.acceleration.Data(), uint32_t(n));
}

HRESULT BuildSepticSegment(HRESULT& result, CompositePathSegment& composite, const CMotionState& start,
                           const CMotionState& end, double T0, double T1, double L0, double L1) {
    using namespace state_segments_detail;
    uint64_t n = 0;
    result = PrepareCoordinateSegment(composite, start, end, T0, T1, true, n);
    if (result != S_OK_) return result;
    ScaleTangentsToDistanceLimited(start, end, T0, T1, L0, L1, kSepticTangentCap);
    CMotionState a(start), b(end);
    ScaleVector(a.velocity, n, T0);
    ScaleVector(a.acceleration, n, T0 * T0);
    // The third derivative takes the cube: T0 = 2 multiplies velocities by 2, accelerations by 4
    // and jerks by 8.
    ScaleVector(a.jerk, n, T0 * T0 * T0);
    ScaleVector(b.velocity, n, T1);
    ScaleVector(b.acceleration, n, T1 * T1);
    ScaleVector(b.jerk, n, T1 * T1 * T1);
    return CreateSepticSegment(result, composite, a.position.Data(), a.velocity.Data(), a.acceleration.Data(),
                               a.jerk.Data(), b.position.Data(), b.velocity.Data(), b.acceleration.Data(),
                               b.jerk.Data(), uint32_t(n));
}

HRESULT BuildCartesianQuinticSegments(HRESULT& result, CompositePathSegment& composite, const CMotionState& start,
                                      const CMotionState& end, double T0, double T1, double L0, double L1) {
    if (T0 < 0 || T1 < 0) return result = kHrSegmentDoesNotFit;
    // Only the axis counts have to agree; the charts may differ, because origin and orientation
    // are taken from the frames.
    const uint32_t k = start.descriptor.additionalAxisCount;
    if (k != end.descriptor.additionalAxisCount) return result = kHrSegmentDoesNotFit;
    // The axes are the last k values; their accelerations sit at the velocity indices.
    for (const CMotionState* s : {&start, &end})
        if (s->position.Count() < k || s->velocity.Count() < k || s->acceleration.Count() < s->velocity.Count())
            return result = kHrSegmentDoesNotFit;
    composite.SetDescriptor(result, MakeGenericPoseDescriptor(k));
    if (result < 0) return result;

    CMotionState a(start), b(end);
    ScaleStateDerivatives(a, b, T0, T1, L0, L1);
    Vec3 origin[2][3];
    double values[2][3][3];
    for (int e = 0; e < 2; ++e) {
        const FrameState& frame = (e == 0 ? a : b).frame;
        origin[e][0] = frame.pose.t;
        // The twist describes motion at the base origin, so the velocity and acceleration of the
        // frame origin have to be derived from it.
        OriginVelAccOfFrameState(frame, origin[e][1], origin[e][2]);
        for (int o = 0; o < 3; ++o)
            values[e][o][0] = origin[e][o].x, values[e][o][1] = origin[e][o].y, values[e][o][2] = origin[e][o].z;
    }
    CreateQuinticSegment(result, composite, values[0][0], values[0][1], values[0][2], values[1][0], values[1][1],
                         values[1][2], 3);
    if (result < 0) return result;

    // Uses the frames refreshed by ScaleStateDerivatives, so its angular rates are over u like
    // those of the origin quintic.
    HandSegmentToSink(result, composite, new OrientationSegment(BuildOrientationHermite(a.frame, b.frame)));
    if (result < 0 || k == 0) return result;

    // Position and velocity vectors can differ in length, so the axes are found from the end of
    // each: 9 positions and 8 velocities with k = 2 start at 7 and 6. The count check above keeps
    // these subtractions from wrapping.
    const uint64_t pa = a.position.Count() - k, va = a.velocity.Count() - k;
    const uint64_t pb = b.position.Count() - k, vb = b.velocity.Count() - k;
    return CreateQuinticSegment(result, composite, a.position.Data() + pa, a.velocity.Data() + va,
                                a.acceleration.Data() + va, b.position.Data() + pb, b.velocity.Data() + vb,
                                b.acceleration.Data() + vb, k);
}
