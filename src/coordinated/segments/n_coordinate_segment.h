// The blend segment of 2 to 10 coordinates: a planar blend curve in a plane
// through the start tangent, carried into N coordinates by two orthonormal
// plane axes, plus three one-dimensional profiles for what lies outside the
// plane (the chord's part, the start acceleration's part to remove, the end
// acceleration's part to build up). When the curve cannot be built the
// segment falls back to a quintic between the same six vectors.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "coordinated/segments/path_segment_core.h"
#include "coordinated/segments/planar_blend_construction.h"
#include "motion/segments/polynomial_segments.h"
#include "profiles/point_to_point/point_to_point.h"
#include "profiles/profile.h"

namespace n_coordinate_detail {

// A direction that carries none: the plain quiet NaN, not the no-value sentinel.
inline double MissingDirection() {
    const uint64_t bits = 0x7FF8000000000000ull;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

inline bool IsMissing(const double* v) { return !std::isfinite(v[0]); }

inline double Dot(const double* a, const double* b, uint32_t n) {
    double s = 0;
    for (uint32_t i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

inline double VectorNorm(const double* a, uint32_t n) { return std::sqrt(Dot(a, a, n)); }

// Unit time, three phases of jerk -J, +J, -J taking acceleration b to 0 with
// velocity and position back at 0: J = kThreePhaseJerk b.
inline constexpr double kThreePhaseJerk = 4.39031268904959;
inline constexpr double kThreePhaseSwitch1 = 0.454422574351072;
inline constexpr double kThreePhaseSwitch2 = 0.840535469852317;
// Remainders below this leave a direction missing.
inline constexpr double kDirectionTolerance = 1e-8;
// Out-of-plane parts at most this large need no profile.
inline constexpr double kNegligiblePart = 1e-12;

// 2 / (pi r^2) of the osculating circle of (V, A), 0 without curvature.
double OsculatingSharpness(const double* V, const double* A, uint32_t n);

// Plane axes a1 (unit start tangent) and a2, and the unit out-of-plane parts
// of the chord and both accelerations (missing where below the tolerance).
// The second axis is V1's part outside V0; for V1 zero or parallel to V0 the
// chord's part, else the first coordinate unit vector with a remainder.
void ComputePlaneBasis(uint32_t n, const double* P0, const double* V0, const double* A0, const double* P1,
                       const double* V1, const double* A1, double* axis1, double* axis2, double* chordNormal,
                       double* startNormal, double* endNormal);

// The start profile removes b (x the jerk bound), the end profile builds it
// up; both on [0, 1], at rest in velocity and position at both ends.
bool BuildStartAccelProfile(SevenPhaseProfile& profile, double b, double x);
bool BuildEndAccelProfile(SevenPhaseProfile& profile, double b, double x);
// Rest-to-rest over g in exactly the unit range.
bool BuildChordProfile(SevenPhaseProfile& profile, double g);

// Adds the profile's share at u along the direction; nothing when unset or
// when u lies outside its phases.
void AddProfileShare(const SevenPhaseProfile& profile, const double* direction, uint32_t n, double u,
                     double* position, double* velocity, double* acceleration, double* jerk);

}  // namespace n_coordinate_detail

template <uint32_t N>
class NCoordinatePathSegment final : public ISegment {
    static_assert(N >= 2 && N <= 10);

public:
    NCoordinatePathSegment(const double* P0, const double* V0, const double* A0, const double* P1, const double* V1,
                           const double* A1, bool allowFallback) {
        const double nan = n_coordinate_detail::MissingDirection();
        for (uint32_t i = 0; i < N; ++i) {
            planeAxis1[i] = planeAxis2[i] = chordNormal[i] = startAccelNormal[i] = endAccelNormal[i] = nan;
            planeOrigin[i] = 0;
        }
        Build(P0, V0, A0, P1, V1, A1);
        if (valid || !allowFallback) return;
        HRESULT r = S_OK_;
        fallbackCore.SetDescriptor(r, MakeStateDescriptor(0x300, 0));
        if (r < 0) return;
        CreateQuinticSegment(r, fallbackCore, P0, V0, A0, P1, V1, A1, N);
        valid = r >= 0;
    }

    void Evaluate(double u, double* position, double* velocity, double* acceleration, double* jerk) override {
        if (!blendCurve.valid) {
            fallbackCore.Evaluate(u, position, velocity, acceleration, jerk);
            return;
        }
        double p[2], v[2], a[2], j[2];
        blendCurve.Evaluate(u, p, v, a, j);
        for (uint32_t i = 0; i < N; ++i) {
            if (position) {
                position[i] = p[0] * planeAxis1[i] + p[1] * planeAxis2[i];
                if constexpr (N > 2) position[i] += planeOrigin[i];
            }
            if (velocity) velocity[i] = v[0] * planeAxis1[i] + v[1] * planeAxis2[i];
            if (acceleration) acceleration[i] = a[0] * planeAxis1[i] + a[1] * planeAxis2[i];
            if (jerk) jerk[i] = j[0] * planeAxis1[i] + j[1] * planeAxis2[i];
        }
        using n_coordinate_detail::AddProfileShare;
        AddProfileShare(chordProfile, chordNormal, N, u, position, velocity, acceleration, jerk);
        AddProfileShare(startAccelProfile, startAccelNormal, N, u, position, velocity, acceleration, jerk);
        AddProfileShare(endAccelProfile, endAccelNormal, N, u, position, velocity, acceleration, jerk);
    }
    uint32_t GetDerivativeDimension() override { return N; }
    uint32_t GetPositionDimension() override { return N; }
    bool IsValid() override { return valid; }
    bool IsLinear() override { return false; }

    bool valid = false;
    double planeAxis1[N];
    double planeAxis2[N];
    double chordNormal[N];
    double startAccelNormal[N];
    double endAccelNormal[N];
    // P0's part outside the plane through the origin: the curve's plane runs
    // through P0, not through the origin.
    double planeOrigin[N];
    PlanarBlendCurve blendCurve;
    PathSegmentCore fallbackCore;
    SevenPhaseProfile chordProfile;
    SevenPhaseProfile startAccelProfile;
    SevenPhaseProfile endAccelProfile;

private:
    void Build(const double* P0, const double* V0, const double* A0, const double* P1, const double* V1,
               const double* A1) {
        namespace d = n_coordinate_detail;
        if (N == 2) {
            planeAxis1[0] = 1, planeAxis1[1] = 0;
            planeAxis2[0] = 0, planeAxis2[1] = 1;
        } else {
            d::ComputePlaneBasis(N, P0, V0, A0, P1, V1, A1, planeAxis1, planeAxis2, chordNormal, startAccelNormal,
                                 endAccelNormal);
        }
        if (!ProjectAndBuildCurve(P0, V0, A0, P1, V1, A1)) return Reset();
        const double x = blendCurve.totalLength * blendCurve.totalLength * blendCurve.totalLength *
                         std::fmax(d::OsculatingSharpness(V0, A0, N), d::OsculatingSharpness(V1, A1, N));
        double p[2], t[2];
        blendCurve.Evaluate(0, p, t, nullptr, nullptr);
        const double k = std::hypot(t[0], t[1]) / d::VectorNorm(V0, N);
        if (!d::IsMissing(chordNormal)) {
            double g = 0;
            for (uint32_t i = 0; i < N; ++i) g += (P1[i] - P0[i]) * chordNormal[i];
            if (!d::BuildChordProfile(chordProfile, g)) return Reset();
        }
        if (!d::IsMissing(startAccelNormal) &&
            !d::BuildStartAccelProfile(startAccelProfile, k * k * d::Dot(A0, startAccelNormal, N), x))
            return Reset();
        if (!d::IsMissing(endAccelNormal) &&
            !d::BuildEndAccelProfile(endAccelProfile, k * k * d::Dot(A1, endAccelNormal, N), x))
            return Reset();
        valid = true;
    }

    bool ProjectAndBuildCurve(const double* P0, const double* V0, const double* A0, const double* P1,
                              const double* V1, const double* A1) {
        auto project = [&](const double* w) -> Vec2 {
            return {n_coordinate_detail::Dot(w, planeAxis1, N), n_coordinate_detail::Dot(w, planeAxis2, N)};
        };
        const Vec2 p0 = project(P0), v0 = project(V0), p1 = project(P1), v1 = project(V1);
        Vec2 a0 = project(A0), a1 = project(A1);
        auto negligible = [](const Vec2& a, const Vec2& v) {
            const double bound = 1e-7 * (v.x * v.x + v.y * v.y);
            return std::fabs(a.x) <= bound && std::fabs(a.y) <= bound;
        };
        if (negligible(a0, v0) && negligible(a1, v1)) a0 = a1 = {0, 0};
        if (N > 2)
            for (uint32_t i = 0; i < N; ++i)
                planeOrigin[i] = P0[i] - p0.x * planeAxis1[i] - p0.y * planeAxis2[i];
        blendCurve = BuildPlanarBlendCurve(p0, v0, a0, p1, v1, a1, 0, 0);
        return blendCurve.valid;
    }

    void Reset() {
        blendCurve = PlanarBlendCurve();
        chordProfile.BeginWrite();
        startAccelProfile = SevenPhaseProfile();
        endAccelProfile = SevenPhaseProfile();
        valid = false;
    }
};

// N = 2 to 10 (else 0x98118F48, nothing made); the segment falls back to a
// quintic when its blend fails. The sink refuses an invalid one (0x9811819C).
HRESULT CreateNCoordinateSegment(HRESULT& result, ISegmentSink& sink, const double* P0, const double* V0,
                                 const double* A0, const double* P1, const double* V1, const double* A1, uint32_t n);

// One N-coordinate segment over all coordinates of two states with the same
// descriptor (else 0x9811819C); 0x9811819C too when the composite then has no
// length table or is shorter than 1e-6 (the segment stays appended).
HRESULT BuildNCoordinateSegment(HRESULT& result, CompositePathSegment& composite, const CMotionState& start,
                                const CMotionState& end);
