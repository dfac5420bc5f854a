// Where a planar shape placed at P = (s, c, x, y) crosses the x axis of the
// reference frame, and where two circles cross. Outputs stay untouched when
// there is no crossing.
#pragma once

#include "geometry/2d/primitives_2d.h"

// The line through (x, y) along (c, s) meets the x axis at out; false when
// parallel (| |c| - 1 | <= 1e-12).
bool IntersectLineWithXAxis2D(const Pose2D& P, Vec2& out);
// The circle of radius R about (x, y) meets the axis at p1 = (x + w, 0) and
// p2 = (x - w, 0); a tangent circle gives p1 = p2.
bool CircleXAxisCrossings2D(double R, const Pose2D& P, Vec2& p1, Vec2& p2);
// The circle of radius RA about (x, y) against the circle of radius RB about
// the origin. Concentric equal circles answer (RB, 0) twice.
bool CircleCircleCrossings2D(double RA, double RB, const Pose2D& P, Vec2& p1, Vec2& p2);
