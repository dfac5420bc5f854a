// The circle-box pair's result on raw points.
#pragma once

#include "geometry/3d/primitives_3d.h"

// The circle A (posed by P in the box's frame) against the box B, from A to
// B in B's frame: the faces' search (each face's section points, its rim
// point over the face and its edges), the nearest face answering.
CSegment3D CircleBoxFacesResult(const CCircle3D& A, const CBox3D& B, const Frame3x4& P);
// Its length and pose without the segment; false for none.
bool CircleBoxFacesPosed(const CCircle3D& A, const CBox3D& B, const Frame3x4& P, double& length, Frame3x4& pose);
// Its length (HUGE_VAL for none), without the segment.
double CircleBoxFacesLength(const CCircle3D& A, const CBox3D& B, const Frame3x4& P);
