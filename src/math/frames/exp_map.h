// Exponential and logarithm between twists and frames, and the transport of
// rigid-body inertia between frames. Pure closed forms; no failure path.
#pragma once

#include "math/frames/geometry_types.h"

// exp of the 4x4 twist matrix [[w]x, v; 0, 0].
Frame3x4 FrameFromTwistExponential(const Twist& xi);
// The twist whose exponential is F (exact for rotation angles below pi).
Twist LogOfFrame(const Frame3x4& frame);

// Wrench (force, torque) = (m v - h x w, I w + h x v).
Twist MultiplySpatialInertiaTwist(const SpatialInertia& inertia, const Twist& twist);
// Re-expresses the inertia about the origin of the frame whose pose in the
// current frame is F, in that frame's coordinates.
void TransformSpatialInertia(SpatialInertia& inertia, const Frame3x4& frame);
// Re-expresses the inertia in the frame in which the current frame has pose
// P. (Note the opposite sense to the spatial transform.)
void TransformPlanarInertia(PlanarInertia& inertia, const Pose2D& pose);
