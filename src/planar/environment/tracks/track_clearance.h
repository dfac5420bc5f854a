// Two geometric properties of a track path, derived when the track is
// built: how far a mover must travel from a junction before it cannot touch
// a mover on another track of that junction (the zone lengths), and the
// stretches of the path with their smallest radius of curvature. Pure
// functions of path geometry; no allocation inside the search loops.
#pragma once

#include <cstdint>

#include "math/frames/geometry_types.h"
#include "motion/paths/path_geometry.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"

// {start length, end length, radius}; radius +infinity on a straight stretch.
struct CurvatureSection {
    double start;
    double end;
    double radius;
};

using CurvatureSectionList = RtVector<CurvatureSection>;

// A path point of the clearance search: origin, its tangent (origin velocity
// per unit length) and the radius of curvature there.
struct ClearancePoint {
    Vec2 p{0.0, 0.0};
    Vec2 t{0.0, 0.0};
    double radius = 0.0;
};

// sA, sB and, from the two points: H their distance, P the signed angle from
// B's tangent to B->A, alpha |angle| from A's tangent to B->A, U |angle|
// between the tangents.
struct PathPairMeasurement {
    double sA = 0.0, sB = 0.0;
    double H = 0.0, P = 0.0, alpha = 0.0, U = 0.0;
};

// +-infinity become the largest finite doubles; other values pass.
double ClampInfiniteToMax(double v);

// False when either evaluation fails (the measurement is left as it was).
bool MeasurePathPair(IPathGeometry& a, IPathGeometry& b, ClearancePoint& pa, ClearancePoint& pb, double sA, double sB,
                     PathPairMeasurement& m);

// Whether B stays at least D (within T) away from pointA further along B
// than sB, sampled every 50 T up to min(4 sB, length of B). A failed
// evaluation counts as not clear.
bool IsPathClearAhead(IPathGeometry& b, const Vec2& pointA, double sB, double D, double T);

// The brute-force form of the search below (no from-end flag).
double ScanTrackClearanceLength(IPathGeometry& a, IPathGeometry& b, double D, double T, double s0);

// The length on A (from its start, or from its end when fromEnd) beyond
// which A keeps at least D from B; never below s0; -1 for an empty handle.
// The trailing flag is not read.
double FindTrackClearanceLength(const RtSharedPtr<IPathGeometry>& a, const RtSharedPtr<IPathGeometry>& b, double D,
                                double T, bool fromEnd, double s0, bool unused = false);

// Sections of a sampled path (frame states with first derivatives and their
// lengths): per sample step the radius from the change of the tangent, then
// steps merged within 0.01. The output is overwritten.
void BuildCurvatureSections(const RtVector<FrameState2D>& samples, const RtVector<double>& lengths,
                            CurvatureSectionList& sections);
// Grows with entries of -1.0; shrinking keeps the front.
void ResizeCurvatureSections(CurvatureSectionList& sections, uint64_t n);
