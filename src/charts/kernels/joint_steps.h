// Steps that append one rotary coordinate to a motion, and the motion of a
// frame origin composed from spatial twists and back.
//
// All in place on caller records: no allocation, no failure path.
#pragma once

#include "charts/kernels/chart_kernel_types.h"

// ---- Revolute joint about the pose's own z axis ------------------------------
// T := T Rz(theta) with the spatial twists of the product, up to the order of
// the name; joint = (theta, theta', theta'', theta''') as far as read. Twists
// above the order are left as they were.
void ApplyRevoluteZJointPosVel(FrameState& state, const double* joint);
void ApplyRevoluteZJointPosVelAcc(FrameState& state, const double* joint);
void ApplyRevoluteZJointPosToJerk(FrameState& state, const double* joint);

// ---- Rotation about the state's own z or x axis --------------------------------
// R(t) = R0(t) R_e(theta(t)) for the orders from the name's lowest to jerk,
// u = R e (the same column before and after the turn). PosToJerk turns R and
// VelToJerk adds to a state that carries the motion before this coordinate;
// AccJerk leaves w alone and reads it as the motion with this coordinate;
// Jerk is exact for w and alpha both before or both after it. The chart
// conversions start them from the identity with zero vectors.
void ApplyRotationAboutZJerk(RotationState& state, const CoordinateJet& theta);
void ApplyRotationAboutZAccJerk(RotationState& state, const CoordinateJet& theta);
void ApplyRotationAboutZVelToJerk(RotationState& state, const CoordinateJet& theta);
void ApplyRotationAboutZPosToJerk(RotationState& state, const CoordinateJet& theta);
void ApplyRotationAboutXJerk(RotationState& state, const CoordinateJet& theta);
void ApplyRotationAboutXAccJerk(RotationState& state, const CoordinateJet& theta);
void ApplyRotationAboutXVelToJerk(RotationState& state, const CoordinateJet& theta);
void ApplyRotationAboutXPosToJerk(RotationState& state, const CoordinateJet& theta);

// ---- Motion of the frame origin ------------------------------------------------
// t is the translation of `state`. With X, Y, Z = V, A, J of the state and
// p1, p2, p3 the velocity, acceleration and jerk of the origin:
// out = Y.v + Y.w x t + X.w x p1 (the origin's acceleration)
void ComposePointVelocity(const FrameState& state, const Twist& X, const Twist& Y, const Vec3& p1, Vec3& out);
// out = Z.v + Z.w x t + X.w x p2 + 2 (Y.w x p1) (the origin's jerk)
void ComposePointAcceleration(const FrameState& state, const Twist& X, const Twist& Y, const Twist& Z,
                              const Vec3& p1, const Vec3& p2, Vec3& out);
// Y.v := p2 - Y.w x t - X.w x p1 (Y.w is read; Y may be a twist of state)
void RelativePointVelocity(const Vec3& p1, const Vec3& p2, const FrameState& state, const Twist& X, Twist& Y);
// Z.v := p3 - Z.w x t - X.w x p2 - 2 (Y.w x p1)
void RelativePointAcceleration(const Vec3& p1, const Vec3& p2, const Vec3& p3, const FrameState& state,
                               const Twist& X, const Twist& Y, Twist& Z);
