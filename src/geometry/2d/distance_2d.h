// Shortest distances between planar primitives: 0 when they meet or one lies
// in the other's area. The pair routines take (A, B, P) with P the pose of A
// in B's frame, or (B, q) with q a point in B's frame; a line B is B's x
// axis and is not passed.
#pragma once

#include "geometry/2d/primitives_2d.h"

double SegmentDistanceToPoint2D(const CSegment2D& segment, Vec2 q);
double TriangleDistanceToPoint2D(const CTriangle2D& triangle, Vec2 q);
double RectangleDistanceToPoint2D(const CRectangle2D& rectangle, Vec2 q);
double DiscDistanceToPoint2D(const CDisc2D& disc, Vec2 q);

// A segment of length up to 1e-12 is taken as its midpoint.
double SegmentSegmentDistance2D(const CSegment2D& a, const CSegment2D& b, const Pose2D& P);
double SegmentLineDistance2D(const CSegment2D& segment, const Pose2D& P);
double SegmentTriangleDistance2D(const CSegment2D& segment, const CTriangle2D& triangle, const Pose2D& P);
double SegmentRectangleDistance2D(const CSegment2D& segment, const CRectangle2D& rectangle, const Pose2D& P);
double CircleSegmentDistance2D(const CCircle2D& circle, const CSegment2D& segment, const Pose2D& P);
double CircleLineDistance2D(const CCircle2D& circle, const Pose2D& P);
double CircleTriangleDistance2D(const CCircle2D& circle, const CTriangle2D& triangle, const Pose2D& P);
double CircleRectangleDistance2D(const CCircle2D& circle, const CRectangle2D& rectangle, const Pose2D& P);
double DiscSegmentDistance2D(const CDisc2D& disc, const CSegment2D& segment, const Pose2D& P);
double DiscCircleDistance2D(const CDisc2D& disc, const CCircle2D& circle, const Pose2D& P);
double DiscLineDistance2D(const CDisc2D& disc, const Pose2D& P);
double RectangleLineDistance2D(const CRectangle2D& rectangle, const Pose2D& P);
double RectangleDiscDistance2D(const CRectangle2D& rectangle, const CDisc2D& disc, const Pose2D& P);
double TriangleLineDistance2D(const CTriangle2D& triangle, const Pose2D& P);
double TriangleRectangleDistance2D(const CTriangle2D& triangle, const CRectangle2D& rectangle, const Pose2D& P);
double TriangleDiscDistance2D(const CTriangle2D& triangle, const CDisc2D& disc, const Pose2D& P);
// The smallest distance of x to the triangle's three edges (no inside test).
double EntityTriangleEdgesDistance2D(const CGeometry2D& x, const CTriangle2D& triangle, const Pose2D& P);
