// Whether one planar primitive holds another within the geometry's
// tolerances. The tests take (content A, container B, P) with P the pose of
// A in B's frame.
#pragma once

#include "geometry/2d/primitives_2d.h"

bool SegmentInsideSegment2D(const CSegment2D& a, const CSegment2D& b, const Pose2D& P);
bool SegmentInsideTriangle2D(const CSegment2D& a, const CTriangle2D& b, const Pose2D& P);
bool SegmentInsideRectangle2D(const CSegment2D& a, const CRectangle2D& b, const Pose2D& P);
bool SegmentInsideDisc2D(const CSegment2D& a, const CDisc2D& b, const Pose2D& P);
bool CircleInsideTriangle2D(const CCircle2D& a, const CTriangle2D& b, const Pose2D& P);
bool CircleInsideRectangle2D(const CCircle2D& a, const CRectangle2D& b, const Pose2D& P);
bool CircleInsideDisc2D(const CCircle2D& a, const CDisc2D& b, const Pose2D& P);
bool DiscInsideTriangle2D(const CDisc2D& a, const CTriangle2D& b, const Pose2D& P);
bool DiscInsideRectangle2D(const CDisc2D& a, const CRectangle2D& b, const Pose2D& P);
bool DiscInsideDisc2D(const CDisc2D& a, const CDisc2D& b, const Pose2D& P);
bool TriangleInsideEntity2D(const CTriangle2D& a, const CGeometry2D& b, const Pose2D& P);
bool RectangleInsideEntity2D(const CRectangle2D& a, const CGeometry2D& b, const Pose2D& P);

// The containment matrix after the reject: container holds content, whose
// pose in container's frame is P. A type that is none of the seven
// primitives, on either side, answers true.
bool ContainmentMatrix2D(const CGeometry2D& container, const CGeometry2D& content, const Pose2D& P);
