// One joint's frame or frame state, and the joint steps that forward chains
// apply to the state they carry. Twists are spatial (base coordinates). All
// in place on caller records; nothing fails or allocates.
#pragma once

#include "kinematics/kernels/frame_stack.h"
#include "math/frames/geometry_types.h"

// ---- Builders -------------------------------------------------------------------
// Slide along z: identity rotation, t = (x, y, z0 + q), linear z rates.
void MakePrismaticZFrameState(double x, double y, double z0, const CoordinateJet& q, FrameState& out);
void MakeRotationZFrame(double x, double y, double z, double theta, Frame3x4& out);
// Turn about the vertical axis through (x, y, z).
void MakeRevoluteZFrameState(double x, double y, double z, const CoordinateJet& q, FrameState& out);
// The same about the y axis through (x, y, z).
void MakeRevoluteYFrameState(double x, double y, double z, const CoordinateJet& q, FrameState& out);
// Slides along x resp. y from (x0, y0, z0).
void MakePrismaticXFrameState(double x0, double y0, double z0, const CoordinateJet& q, FrameState& out);
void MakePrismaticYFrameState(double x0, double y0, double z0, const CoordinateJet& q, FrameState& out);
// T(x, y, z) Rx(angle) resp. Ry(angle).
void MakeRotationXFrame(double x, double y, double z, double angle, Frame3x4& out);
void MakeRotationYFrame(double x, double y, double z, double angle, Frame3x4& out);
// t += c0 dx, then c1 dy, then c2 dz (ci the rotation's columns); returns
// the new z of the origin.
double TranslateFrameAlongOwnAxes(Frame3x4& frame, double dx, double dy, double dz);

// ---- Prismatic joint along the state's own z axis --------------------------------
// The stack forms work on the top slot.
void ApplyPrismaticZJointPosVel(FrameState& state, const CoordinateJet& q);
void ApplyPrismaticZJointPosVelAcc(FrameState& state, const CoordinateJet& q);
void ApplyPrismaticZJointPosToJerk(FrameState& state, const CoordinateJet& q);
template <std::size_t N>
FrameStack<N>& ApplyPrismaticZJointPosVel(FrameStack<N>& stack, const CoordinateJet& q) {
    ApplyPrismaticZJointPosVel(stack.Top(), q);
    return stack;
}
template <std::size_t N>
FrameStack<N>& ApplyPrismaticZJointPosVelAcc(FrameStack<N>& stack, const CoordinateJet& q) {
    ApplyPrismaticZJointPosVelAcc(stack.Top(), q);
    return stack;
}

// ---- Revolute joint about the local y axis, prismatic along local x -------------
// R := R Rot_y(q.pos); only the position is read.
void PostRotateFrameAboutYByAngle(Frame3x4& pose, const CoordinateJet& q);
void AppendRevoluteYToFrameStateVel(FrameState& state, const CoordinateJet& q);
void AppendRevoluteYToFrameStateAcc(FrameState& state, const CoordinateJet& q);
void AppendRevoluteYToFrameStateJerk(FrameState& state, const CoordinateJet& q);
void AppendPrismaticXToFrameStateJerk(FrameState& state, const CoordinateJet& q);
