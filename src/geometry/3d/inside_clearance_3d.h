// The solids' inside clearance over a point list: each vertex is asked of the
// solid as a point of its own. The solids' own InsideClearance and
// InsideClearanceResult (primitives_3d.h) hand point lists here.
#pragma once

#include "geometry/3d/primitives_3d.h"

// The no-value marker for an invalid list, DBL_MAX for an empty one, else the
// smallest vertex clearance (the search stops once it is within 1e-12 of 0).
double PointListMinClearance(const CPointList3D& list, const ISolid3D& solid);
// The shortest vertex result (an earlier one keeps a tie), from the boundary
// to the vertex; empty for an invalid or empty list.
RtSharedPtr<CSegment3D> PointListClearanceResult(const CPointList3D& list, const ISolid3D& solid);
