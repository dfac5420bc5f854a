// Planar arc geometry (angles about a centre, the arc through three points,
// from a chord and a radius, the osculating circle, the distance along a
// circle), the Fresnel integrals, and the clothoid pieces of the blend curves.
// Angles are radians from the positive x axis, counter-clockwise positive.
// Every geometric failure answers 0x98118160 (no arc); outputs are then left
// as far as they were written.
#pragma once

#include <cstdint>

#include "math/frames/geometry_types.h"
#include "motion/segments/arc_segments.h"

enum ArcDirection : uint16_t {
    kArcClockwise = 0x3000,
    kArcCounterClockwise = 0x3001,
    // The sweep of magnitude below (above) a half turn.
    kArcShort = 0x3002,
    kArcLong = 0x3003,
};

struct ArcAngles {
    double radius = 0;
    double startAngle = 0;
    double endAngle = 0;
};

struct PlanarArc {
    Vec2 centre = {0, 0};
    double radius = 0;
    double startAngle = 0;
    double endAngle = 0;
};

// The sweep is endAngle - startAngle: zero for start = end except kArcLong
// (a full turn); radii differing beyond 1e-6 relative fail.
HRESULT ComputeArcAngles(const Vec2& start, const Vec2& centre, const Vec2& end, uint32_t direction,
                         ArcAngles& out);
// The via point lies between the two end angles.
HRESULT ArcThroughThreePoints(const Vec2& start, const Vec2& via, const Vec2& end, PlanarArc& out);
// radius: its magnitude; the short clockwise and long counter-clockwise arcs
// have their centre right of the chord.
HRESULT ArcFromChordAndRadius(const Vec2& start, double radius, const Vec2& end, bool clockwise, bool shortArc,
                              PlanarArc& out);
// The circle of curvature at a point with derivatives d1, d2, and the angle
// reached after arcLength along it.
HRESULT OsculatingArc(const Vec2& point, const Vec2& d1, const Vec2& d2, double arcLength, PlanarArc& out);
// From the arc's start point to a point on its circle, in the arc's sense.
HRESULT ArcLengthOnCircle(const PlanarArc& arc, const Vec2& point, double& length);

struct FresnelValues {
    bool converged;
    double C, S;
};
// C(x) = integral of cos(pi t^2 / 2) from 0 to x, S likewise with sin; odd.
FresnelValues FresnelIntegrals(double x);

// An Euler spiral by arc length s: origin + a B (C(t), S(t)), t = (s + s0) / a,
// B a rotation (a rotation after a mirror for negative sharpness), so the
// curvature at s is sharpness (s + s0).
struct Clothoid2D {
    double xC = 1, xS = 0, yC = 0, yS = 1;  // rows of B
    double scale = 1;                       // a = sqrt(pi / |sharpness|)
    double offset = 0;                      // s0
    Vec2 origin = {0, 0};

    // Derivatives by arc length; each output optional.
    void Evaluate(double s, double* position, double* d1, double* d2, double* d3) const;
};

class ClothoidSegment2D final : public ISegment {
public:
    ClothoidSegment2D() = default;
    ClothoidSegment2D(const Clothoid2D& clothoid, double length) : clothoid_(clothoid), inverseLength_(1.0 / length) {}

    // Through P with direction T and the curvature of (T, A) there, its
    // curvature changing by sharpness c (not 0) per unit length.
    static Clothoid2D Setup(const Vec2& P, const Vec2& T, const Vec2& A, double c);

    void Evaluate(double u, double* position, double* velocity, double* acceleration, double* jerk) override;
    uint32_t GetDerivativeDimension() override { return 2; }
    uint32_t GetPositionDimension() override { return 2; }
    bool IsValid() override { return true; }

    const Clothoid2D& Clothoid() const { return clothoid_; }
    double Length() const { return 1.0 / inverseLength_; }

private:
    Clothoid2D clothoid_;
    double inverseLength_ = 1;
};
