// Planar poses and planar frame states, the heading kept as a (sin, cos)
// pair, composed the way the spatial frame states are; and the projection of
// a spatial frame state onto the plane.
#pragma once

#include "math/frames/frame_state.h"
#include "math/frames/geometry_types.h"

// Back onto the unit circle when s^2 + c^2 has drifted from 1 by more than 1e-8.
void RenormalizeSinCos(double& s, double& c);
// pose := pose * other
void PostMultiplyPose2D(Pose2D& pose, const Pose2D& other);
// Translates the pose part of the state by refs.position; the twists are not
// touched.
void PreTranslatePose2D(FrameState2D& state, const PlanarTranslationRefs& refs);
// state := other * state up to velocity, acceleration or jerk; the orders
// above are left as they are.
void PreMultiplyFrameState2DVel(FrameState2D& state, const FrameState2D& other);
void PreMultiplyFrameState2DAcc(FrameState2D& state, const FrameState2D& other);
void PreMultiplyFrameState2D(FrameState2D& state, const FrameState2D& other);
// Velocity, acceleration and jerk of the moving frame's origin.
void OriginVelAccJerkOfFrameState2D(const FrameState2D& state, Vec2& velocity, Vec2& acceleration, Vec2& jerk);
// Heading (HeadingOfRotation), planar translation and the planar components
// of the twists up to velocity, acceleration or jerk; the rest is zero. The
// tilt that the heading removes is not corrected for in the twists.
void ProjectFrameStateTo2DVel(const FrameState& state, FrameState2D& out);
void ProjectFrameStateTo2D(const FrameState& state, FrameState2D& out);
void ProjectFrameStateTo2DWithJerk(const FrameState& state, FrameState2D& out);
