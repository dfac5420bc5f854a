// A planar motion path seen by the collision geometry: the path sampled into
// a polyline whose chords follow it within a relative tolerance, with the
// path length of every polyline point. Pair queries run over the polyline;
// distances are refined on the exact path at the closest parameter.
#pragma once

#include <cstdint>

#include "geometry/2d/composite_body_2d.h"
#include "geometry/2d/primitives_2d.h"
#include "math/frames/geometry_types.h"
#include "motion/paths/path_geometry.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"

// Appends frame states (with velocity) and their path lengths to the two
// lists, which it does not clear: steps double while the chord's relative
// shortfall stays below tau and halve while it exceeds tau, down to 0.001
// of the length or minimumStep. False when the path is shorter than 1e-12
// or any evaluation fails (the samples so far stay).
bool SamplePathByChordTolerance(IPathGeometry& path, RtVector<FrameState2D>& samples, RtVector<double>& lengths,
                                double tau, double minimumStep);
// The positions of those samples alone, each evaluated at order 0: the same
// points and lengths, except that an evaluation failing only for its
// velocity does not end the sampling here.
bool SamplePathPointsByChordTolerance(IPathGeometry& path, RtVector<Vec2>& points, RtVector<double>& lengths,
                                      double tau, double minimumStep);

// Global coordinates, no pose node. Not elementary, so the primitives hand
// their pair queries to it.
class CSampledPathCurve2D : public CUnposedGeometry2D {
public:
    // Samples the path when the handle is not empty; without a path the
    // curve stays invalid.
    CSampledPathCurve2D(RtSharedPtr<IPathGeometry>&& pathGeometry, double chordTolerance);
    CSampledPathCurve2D(const CSampledPathCurve2D&) = default;
    CSampledPathCurve2D& operator=(const CSampledPathCurve2D&) = delete;
    ~CSampledPathCurve2D() override = default;

    int GetDimension() const override { return 1; }
    bool IsElementary() const override { return false; }
    // (0, 0) without points.
    Vec2 GetBoxMin() const override;
    Vec2 GetBoxMax() const override;
    bool Contains(const CEntity2D&) const override { return false; }
    bool IsContainedIn(const CEntity2D&) const override { return false; }
    // A point or segment meets the curve within the tolerance of the exact
    // path; anything else meets a polyline segment.
    bool Intersects(const CEntity2D& other) const override;
    // From the exact path point at the closest parameter; the no-value
    // marker when the curve is invalid or the evaluation fails.
    double Distance(const CEntity2D& other) const override;
    RtSharedPtr<CSegment2D> DistanceResult(const CEntity2D& other) const override;
    RtSharedPtr<CEntity2D> Clone() const override;
    double UpdateExtents() override;

    // Samples the path again; invalid unless the sampling succeeded.
    void Resample();
    // The path length at which the polyline comes closest to other; the
    // no-value marker without points or against an empty composite.
    double ClosestPathParameter(const CEntity2D& other) const;

    bool IsValid() const { return valid; }

    RtSharedPtr<IPathGeometry> path;
    RtVector<Vec2> points;
    RtVector<double> parameters;
    double tolerance;
    bool valid;

private:
    // The exact path point at the closest parameter; false when there is
    // nothing to measure or the evaluation fails.
    bool ClosestPathPoint(const CEntity2D& other, Vec2& p) const;
};

RtSharedPtr<CSampledPathCurve2D> MakeSharedSampledPathCurve2D(RtSharedPtr<IPathGeometry>&& path, double tolerance);
