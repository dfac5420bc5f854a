/*
 * Appends the motion of one rotary coordinate to a pose with its twists or to a bare rotation
 * state, and converts between the spatial twists of a frame and the derivatives of its origin. Two
 * templates hold the arithmetic of the rotary steps, and the exported steps only pick the axis and
 * the range of orders. Each step updates the state left by the one before, so a chain must be
 * called in the order of its coordinates.
 */
#include "charts/kernels/joint_steps.h"

#include <cmath>

#include "math/frames/frame_algebra.h"

namespace {
namespace joint_steps_detail {

Twist operator+(const Twist& a, const Twist& b) { return {a.v + b.v, a.w + b.w}; }
Twist operator*(double k, const Twist& a) { return {k * a.v, k * a.w}; }

// Highest order Hi of the revolute step (1 to 3).
template <int Hi>
void RevoluteZ(FrameState& state, const double* joint) {
    // A turn about z moves neither the z column nor the origin, so the joint line read from the
    // earlier pose also holds after the turn.
    const Frame3x4 before = state.pose;
    PostRotateFrameAboutZ(state.pose, std::sin(joint[0]), std::cos(joint[0]));
    const Twist xi1 = JointTwistAboutLocalZ(before, joint[1]);
    state.vel = state.vel + xi1;
    // Order 1 stops before joint[2] and order 2 before joint[3], so the array may end there.
    if (Hi < 2) return;
    const Twist xi2 = JointTwistAboutLocalZ(before, joint[2]);
    // The joint line rides on the moving pose, hence the cross term. That state.vel already
    // contains xi1 changes nothing, since a twist crossed with itself is zero. The jerk below
    // needs acc as updated here.
    state.acc = state.acc + TwistCrossProduct(state.vel, xi1) + xi2;
    if (Hi < 3) return;
    const Twist xi3 = JointTwistAboutLocalZ(before, joint[3]);
    state.jerk = state.jerk + xi3 + TwistCrossProduct(state.acc + xi2, xi1) +
                 TwistCrossProduct(state.vel, 2.0 * xi2 + TwistCrossProduct(state.vel, xi1));
}

// Lowest order Lo (0 to 3) of a rotation about the local axis Axis (0 x,
// 2 z); the highest is always the jerk. The axis column is the same before
// and after the turn.
template <int Axis, int Lo>
void AboutLocalAxis(RotationState& state, const CoordinateJet& theta) {
    if (Lo == 0) {
        // The frame helper turns a whole pose; the zero translation is only filler and just R is
        // taken back.
        Frame3x4 f = {state.R, {0, 0, 0}};
        const double s = std::sin(theta.pos), c = std::cos(theta.pos);
        if (Axis == 2)
            PostRotateFrameAboutZ(f, s, c);
        else
            PostRotateFrameAboutX(f, s, c);
        state.R = f.R;
    }
    const Vec3 u = Column(state.R, Axis);
    // For Lo 0 and 1 the zeta line needs w and alpha as they were on entry, so both are saved
    // before the updates.
    const Vec3 w0 = state.w;
    const Vec3 alpha0 = state.alpha;
    const Vec3 wxu = Cross(w0, u);
    if (Lo <= 1) state.w = w0 + theta.vel * u;
    if (Lo <= 2) state.alpha = alpha0 + theta.acc * u + theta.vel * wxu;
    // The jerk term of the acceleration: the one before this coordinate where
    // w is the motion before it (PosToJerk, VelToJerk; Jerk in either
    // reading), the one just formed where w already holds it (AccJerk); the
    // theta'^2 terms of the two readings cancel.
    const Vec3 alpha = Lo == 2 ? state.alpha : alpha0;
    // From Lo 1 with u = (0,0,1), w0 = (1,0,0), alpha0 = 0, theta.vel = 2 and theta.acc =
    // theta.jerk = 0: wxu is (0,-1,0), w becomes (1,0,2), alpha (0,-2,0), and zeta grows by
    // (0,0,-2).
    state.zeta = state.zeta + theta.jerk * u + (2.0 * theta.acc) * wxu + theta.vel * (Cross(alpha, u) + Cross(w0, wxu));
}

}  // namespace joint_steps_detail
}  // namespace

void ApplyRevoluteZJointPosVel(FrameState& state, const double* joint) {
    joint_steps_detail::RevoluteZ<1>(state, joint);
}
void ApplyRevoluteZJointPosVelAcc(FrameState& state, const double* joint) {
    joint_steps_detail::RevoluteZ<2>(state, joint);
}
void ApplyRevoluteZJointPosToJerk(FrameState& state, const double* joint) {
    joint_steps_detail::RevoluteZ<3>(state, joint);
}

void ApplyRotationAboutZJerk(RotationState& state, const CoordinateJet& theta) {
    joint_steps_detail::AboutLocalAxis<2, 3>(state, theta);
}
void ApplyRotationAboutZAccJerk(RotationState& state, const CoordinateJet& theta) {
    joint_steps_detail::AboutLocalAxis<2, 2>(state, theta);
}
void ApplyRotationAboutZVelToJerk(RotationState& state, const CoordinateJet& theta) {
    joint_steps_detail::AboutLocalAxis<2, 1>(state, theta);
}
void ApplyRotationAboutZPosToJerk(RotationState& state, const CoordinateJet& theta) {
    joint_steps_detail::AboutLocalAxis<2, 0>(state, theta);
}
void ApplyRotationAboutXJerk(RotationState& state, const CoordinateJet& theta) {
    joint_steps_detail::AboutLocalAxis<0, 3>(state, theta);
}
void ApplyRotationAboutXAccJerk(RotationState& state, const CoordinateJet& theta) {
    joint_steps_detail::AboutLocalAxis<0, 2>(state, theta);
}
void ApplyRotationAboutXVelToJerk(RotationState& state, const CoordinateJet& theta) {
    joint_steps_detail::AboutLocalAxis<0, 1>(state, theta);
}
void ApplyRotationAboutXPosToJerk(RotationState& state, const CoordinateJet& theta) {
    joint_steps_detail::AboutLocalAxis<0, 0>(state, theta);
}

void ComposePointVelocity(const FrameState& state, const Twist& X, const Twist& Y, const Vec3& p1, Vec3& out) {
    // The last term is there because t itself moves with p1 when X.v + X.w x t is differentiated.
    out = Y.v + Cross(Y.w, state.pose.t) + Cross(X.w, p1);
}

void ComposePointAcceleration(const FrameState& state, const Twist& X, const Twist& Y, const Twist& Z,
                              const Vec3& p1, const Vec3& p2, Vec3& out) {
    // One Y.w x p1 comes from differentiating Y.w x t and one from X.w x p1, hence the factor 2.
    out = Z.v + Cross(Z.w, state.pose.t) + Cross(X.w, p2) + 2.0 * Cross(Y.w, p1);
}

void RelativePointVelocity(const Vec3& p1, const Vec3& p2, const FrameState& state, const Twist& X, Twist& Y) {
    // Y.w must be set first; the old Y.v is not read. For t = (1,0,0) circling at constant w =
    // (0,0,1), p1 = (0,1,0) and p2 = (-1,0,0), so X.w x p1 cancels p2 and Y.v is zero.
    Y.v = p2 - Cross(Y.w, state.pose.t) - Cross(X.w, p1);
}

void RelativePointAcceleration(const Vec3& p1, const Vec3& p2, const Vec3& p3, const FrameState& state,
                               const Twist& X, const Twist& Y, Twist& Z) {
    // Reads only the angular parts of X, Y and Z, so it does not depend on RelativePointVelocity
    // having run.
    Z.v = p3 - Cross(Z.w, state.pose.t) - Cross(X.w, p2) - 2.0 * Cross(Y.w, p1);
}
