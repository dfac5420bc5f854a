// The rectangle-box pair's result on raw pieces.
#pragma once

#include "geometry/3d/primitives_3d.h"

// The rectangle A (posed by P in the box's frame) against the box B, from A
// to B in B's frame: the rectangle's edges against the box, then the box's
// edges against the rectangle, as the convex pieces' edge search takes them.
CSegment3D RectangleBoxEdgesResult(const CRectangle3D& A, const CBox3D& B, const Frame3x4& P);
// Its ends: the segment is CSegment3D(from, to).
void RectangleBoxEdgesEnds(const CRectangle3D& A, const CBox3D& B, const Frame3x4& P, Vec3& from, Vec3& to);
