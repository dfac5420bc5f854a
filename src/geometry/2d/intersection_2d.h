// Whether two planar primitives share a point, within the geometry's
// tolerances. Every test takes (A, B, P) with P the pose of A in B's frame;
// the point tests take the point's position q in B's frame instead.
#pragma once

#include "geometry/2d/primitives_2d.h"

// The point tests.
bool PointOnSegment2D(Vec2 q, const CSegment2D& segment);
bool PointInTriangle2D(Vec2 q, const CTriangle2D& triangle);
bool PointInRectangle2D(Vec2 q, const CRectangle2D& rectangle);
bool PointInDisc2D(Vec2 q, const CDisc2D& disc);
// On the circle, the bounding-circle reject included (PointIntersects2D for a circle).
bool PointOnCircle2D(Vec2 q, const CCircle2D& circle);
// The point's own pair routine: a point at q (in other's frame) meets other.
// Includes the bounding-circle reject with the point's radius 0.
bool PointIntersects2D(Vec2 q, const CGeometry2D& other);

// The pair tests.
bool SegmentIntersectsSegment2D(const CSegment2D& a, const CSegment2D& b, const Pose2D& P);
bool SegmentIntersectsLine2D(const CSegment2D& segment, const Pose2D& P);
bool CircleIntersectsLine2D(const CCircle2D& circle, const Pose2D& P);
bool CircleIntersectsSegment2D(const CCircle2D& circle, const CSegment2D& segment, const Pose2D& P);
bool CircleIntersectsTriangle2D(const CCircle2D& circle, const CTriangle2D& triangle, const Pose2D& P);
bool CircleIntersectsRectangle2D(const CCircle2D& circle, const CRectangle2D& rectangle, const Pose2D& P);
bool CircleIntersectsDisc2D(const CCircle2D& circle, const CDisc2D& disc, const Pose2D& P);
bool DiscIntersectsLine2D(const CDisc2D& disc, const Pose2D& P);
bool DiscIntersectsSegment2D(const CDisc2D& disc, const CSegment2D& segment, const Pose2D& P);
bool DiscIntersectsTriangle2D(const CDisc2D& disc, const CTriangle2D& triangle, const Pose2D& P);
bool DiscIntersectsRectangle2D(const CDisc2D& disc, const CRectangle2D& rectangle, const Pose2D& P);
bool TriangleIntersectsLine2D(const CTriangle2D& triangle, const Pose2D& P);
bool TriangleIntersectsSegment2D(const CTriangle2D& triangle, const CSegment2D& segment, const Pose2D& P);
bool TriangleIntersectsRectangle2D(const CTriangle2D& triangle, const CRectangle2D& rectangle, const Pose2D& P);
bool RectangleIntersectsLine2D(const CRectangle2D& rectangle, const Pose2D& P);
bool RectangleIntersectsSegment2D(const CRectangle2D& rectangle, const CSegment2D& segment, const Pose2D& P);
bool RectangleIntersectsRectangle2D(const CRectangle2D& a, const CRectangle2D& b, const Pose2D& P);
