// Cached geometric facts about the two open ends of a blend problem: the
// osculating circle of each end, where the two extensions (tangent line of a
// straight end, osculating circle of a curved one) meet, and how far each end
// is from those meeting points along its extension. Each entry is computed on
// its first query; the builder primitives shift or clear the cache.
#pragma once

#include "coordinated/segments/planar_arcs.h"

// The open part of a blend problem in arc-length derivatives once the
// builder has normalised it; the end state points in the direction of travel.
struct BlendProblem {
    Vec2 P0, T0, A0;
    Vec2 P1, T1, A1;
    double k0 = 0, k1 = 0;
};

class BlendGeometry {
public:
    explicit BlendGeometry(const BlendProblem& problem) : p_(problem) {}

    // centre.x NaN when there is none; the arc covers one length unit from the
    // end in its direction of travel (backwards for the end circle).
    const PlanarArc& StartCircle();
    const PlanarArc& EndCircle();
    // Both coordinates NaN when there is none.
    const Vec2& Corner();
    const Vec2& RearCorner();
    double StartDistance();
    double EndDistance();
    double RearStartDistance();
    double RearEndDistance();
    bool StartInsideEndCircle();
    bool EndInsideStartCircle();
    bool SameTurningSense() const;
    void Invalidate();

    // For the builder primitives, which move particular entries along.
    enum Entry : unsigned {
        kStartCircle = 1u << 0,
        kEndCircle = 1u << 1,
        kCorners = 1u << 2,
        kStartDistance = 1u << 3,
        kEndDistance = 1u << 4,
        kRearStartDistance = 1u << 5,
        kRearEndDistance = 1u << 6,
        kStartInside = 1u << 7,
        kEndInside = 1u << 8,
    };
    // Keeps only the entries in `keep`.
    void Retain(unsigned keep) { computed_ &= keep; }
    // Adds delta to a cached distance; nothing when it is not cached.
    void Shift(Entry distance, double delta);

private:
    static bool Straight(double k);
    bool Has(Entry e) const { return (computed_ & e) != 0; }
    void ComputeCorners();
    void ComputeParallelDistances();
    // Both ends curved: the points of the two circles that face each other.
    Vec2 FacingPoint(bool start);
    double RearDistance(const Vec2& from, const PlanarArc& circle);

    const BlendProblem& p_;
    unsigned computed_ = 0;
    PlanarArc startCircle_, endCircle_;
    Vec2 corner_{}, rearCorner_{};
    double startDistance_ = 0, endDistance_ = 0, rearStartDistance_ = 0, rearEndDistance_ = 0;
    bool startInside_ = false, endInside_ = false;
};

// Whether a circle of the geometry exists.
inline bool HasCircle(const PlanarArc& c) { return c.centre.x == c.centre.x && c.radius > 0; }
