// The distance half of the spatial double dispatch: one routine per ordered
// pair of shapes, the reversed pair through the mirrored-pair rule.
#pragma once

#include "geometry/3d/closest_points_3d.h"

// The closest-point result of A (posed by P in B's frame) against B, in B's
// frame from A to B; infinite length when no routine knows the pair. An
// elementary B whose code stands in no table gives the zero-length segment
// at B's origin.
CSegment3D PairDistanceResult(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P);
// Its length: the no-value marker when no routine knows the pair, and for
// every B whose code stands in no table.
double PairDistance(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P);
// A's Distance to B where that comes below `beat`, bit for bit; otherwise
// some value not below beat (NaN among them): a pair that a bound proves
// farther than beat is not measured in full. For the nearest of many pairs.
double DistanceBelow(const CGeometry3D& A, const CGeometry3D& B, double beat);
