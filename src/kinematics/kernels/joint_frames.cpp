/*
 * Builds the frame state of a single joint at a fixed place, or appends a joint to a state that
 * already moves. Twists are expressed in the parent frame and taken at its origin, so a turning
 * joint away from the origin has a linear part too. The appending functions share one step that
 * adds the joint's twists and the brackets caused by the parent's motion. They read and update the
 * state in place, so its pose and its twists up to the order used must be valid on entry.
 */
#include "kinematics/kernels/joint_frames.h"

#include <cmath>
#include <cstring>

#include "math/frames/frame_algebra.h"

namespace {
namespace joint_frames_detail {

Twist Sum(const Twist& a, const Twist& b) {
    return {{a.v.x + b.v.x, a.v.y + b.v.y, a.v.z + b.v.z}, {a.w.x + b.w.x, a.w.y + b.w.y, a.w.z + b.w.z}};
}
Twist Scaled(const Twist& a, double s) { return {{s * a.v.x, s * a.v.y, s * a.v.z}, {s * a.w.x, s * a.w.y, s * a.w.z}}; }

Twist LinearAlong(const Vec3& axis, double rate) { return {{axis.x * rate, axis.y * rate, axis.z * rate}, {0, 0, 0}}; }



// The steps shared by every joint whose screw moves with its parent: J1..J3
// are the joint twists of the rates, added up to `order`.
void AddJointTwists(FrameState& s, const Twist& j1, const Twist& j2, const Twist& j3, int order) {
    s.vel = Sum(s.vel, j1);
    if (order < 2) return;
    // The joint's screw is carried along by the moving parent, which adds this bracket to the
    // acceleration even at a constant joint rate.
    const Twist bracket1 = TwistCrossProduct(s.vel, j1);
    s.acc = Sum(Sum(s.acc, bracket1), j2);
    if (order < 3) return;
    // Needs the acceleration already updated above; the old one would lose the bracket of bracket1
    // with j1.
    const Twist b2 = TwistCrossProduct(Sum(s.acc, j2), j1);
    // j2 counts twice: once from differentiating j1 inside the first bracket, once from j2 itself
    // being carried along by the motion.
    const Twist b3 = TwistCrossProduct(s.vel, Sum(Scaled(j2, 2.0), bracket1));
    s.jerk = Sum(Sum(Sum(s.jerk, b3), j3), b2);
}

void AppendRevoluteY(FrameState& state, const CoordinateJet& q, int order) {
    // A turn about the local y axis moves neither that axis nor the origin, so the joint's screw
    // is the same before and after it.
    const Frame3x4 before = state.pose;
    PostRotateFrameAboutYByAngle(state.pose, q);
    const Twist j1 = JointTwistAboutLocalY(before, q.vel);
    const Twist j2 = order >= 2 ? JointTwistAboutLocalY(before, q.acc) : Twist{};
    const Twist j3 = order >= 3 ? JointTwistAboutLocalY(before, q.jerk) : Twist{};
    AddJointTwists(state, j1, j2, j3, order);
}

void ApplyPrismaticZ(FrameState& state, const CoordinateJet& q, int order) {
    // Column 2 is the local z axis in parent coordinates; the shift does not change it, so it
    // serves the pose and all rates.
    const Vec3 z = Column(state.pose.R, 2);
    state.pose.t = {state.pose.t.x + z.x * q.pos, state.pose.t.y + z.y * q.pos, state.pose.t.z + z.z * q.pos};
    AddJointTwists(state, LinearAlong(z, q.vel), LinearAlong(z, q.acc), LinearAlong(z, q.jerk), order);
}

}  // namespace joint_frames_detail
}  // namespace

void MakePrismaticZFrameState(double x, double y, double z0, const CoordinateJet& q, FrameState& out) {
    std::memset(&out, 0, sizeof out);
    out.pose.R.m[0] = out.pose.R.m[4] = out.pose.R.m[8] = 1.0;
    out.pose.t = {x, y, z0 + q.pos};
    // A pure translation has the same twist at every point, so the rates go in without a
    // transform.
    out.vel.v.z = q.vel;
    out.acc.v.z = q.acc;
    out.jerk.v.z = q.jerk;
}

void MakeRotationZFrame(double x, double y, double z, double theta, Frame3x4& out) {
    RotationAboutZ(out.R, theta);
    out.t = {x, y, z};
}

void MakeRevoluteZFrameState(double x, double y, double z, const CoordinateJet& q, FrameState& out) {
    std::memset(&out, 0, sizeof out);
    MakeRotationZFrame(x, y, z, q.pos, out.pose);
    // Moves the twist from the joint's origin to the parent's. A joint at (2, 0, 0) turning at 3
    // gets the linear part (0, -6, 0).
    out.vel = TransformTwist(out.pose, Twist{{0, 0, 0}, {0, 0, q.vel}});
    // The axis is fixed in the parent, so each order is its own rate on the same screw, with no
    // brackets.
    out.acc = TransformTwist(out.pose, Twist{{0, 0, 0}, {0, 0, q.acc}});
    out.jerk = TransformTwist(out.pose, Twist{{0, 0, 0}, {0, 0, q.jerk}});
}

void MakeRevoluteYFrameState(double x, double y, double z, const CoordinateJet& q, FrameState& out) {
    std::memset(&out, 0, sizeof out);
    MakeRotationYFrame(x, y, z, q.pos, out.pose);
    out.vel = TransformTwist(out.pose, Twist{{0, 0, 0}, {0, q.vel, 0}});
    out.acc = TransformTwist(out.pose, Twist{{0, 0, 0}, {0, q.acc, 0}});
    out.jerk = TransformTwist(out.pose, Twist{{0, 0, 0}, {0, q.jerk, 0}});
}

void MakePrismaticXFrameState(double x0, double y0, double z0, const CoordinateJet& q, FrameState& out) {
    std::memset(&out, 0, sizeof out);
    out.pose.R.m[0] = out.pose.R.m[4] = out.pose.R.m[8] = 1.0;
    out.pose.t = {x0 + q.pos, y0, z0};
    out.vel.v.x = q.vel;
    out.acc.v.x = q.acc;
    out.jerk.v.x = q.jerk;
}

void MakePrismaticYFrameState(double x0, double y0, double z0, const CoordinateJet& q, FrameState& out) {
    std::memset(&out, 0, sizeof out);
    out.pose.R.m[0] = out.pose.R.m[4] = out.pose.R.m[8] = 1.0;
    out.pose.t = {x0, y0 + q.pos, z0};
    out.vel.v.y = q.vel;
    out.acc.v.y = q.acc;
    out.jerk.v.y = q.jerk;
}

void MakeRotationXFrame(double x, double y, double z, double angle, Frame3x4& out) {
    RotationAboutX(out.R, angle);
    out.t = {x, y, z};
}

void MakeRotationYFrame(double x, double y, double z, double angle, Frame3x4& out) {
    RotationAboutY(out.R, angle);
    out.t = {x, y, z};
}

double TranslateFrameAlongOwnAxes(Frame3x4& frame, double dx, double dy, double dz) {
    const double d[3] = {dx, dy, dz};
    // The rotation stays as it is, so the order of the three shifts does not matter. The new z of
    // the origin is returned.
    for (int c = 0; c < 3; ++c) {
        const Vec3 axis = Column(frame.R, c);
        frame.t = {frame.t.x + axis.x * d[c], frame.t.y + axis.y * d[c], frame.t.z + axis.z * d[c]};
    }
    return frame.t.z;
}

void ApplyPrismaticZJointPosVel(FrameState& state, const CoordinateJet& q) {
    // Order 1 leaves the acceleration and jerk twists as they were, without this joint's share.
    joint_frames_detail::ApplyPrismaticZ(state, q, 1);
}

void ApplyPrismaticZJointPosVelAcc(FrameState& state, const CoordinateJet& q) {
    joint_frames_detail::ApplyPrismaticZ(state, q, 2);
}

void ApplyPrismaticZJointPosToJerk(FrameState& state, const CoordinateJet& q) {
    joint_frames_detail::ApplyPrismaticZ(state, q, 3);
}

void PostRotateFrameAboutYByAngle(Frame3x4& pose, const CoordinateJet& q) {
    const double s = std::sin(q.pos), c = std::cos(q.pos);
    double* x = &pose.R.m[0];
    double* z = &pose.R.m[6];
    for (int i = 0; i < 3; ++i) {
        // Both old values are saved first, as each new column mixes the two. From the identity, a
        // quarter turn makes the x column (0, 0, -1) and the z column (1, 0, 0); the y column and
        // the translation stay.
        const double xi = x[i], zi = z[i];
        x[i] = c * xi - s * zi;
        z[i] = s * xi + c * zi;
    }
}

void AppendRevoluteYToFrameStateVel(FrameState& state, const CoordinateJet& q) {
    joint_frames_detail::AppendRevoluteY(state, q, 1);
}

void AppendRevoluteYToFrameStateAcc(FrameState& state, const CoordinateJet& q) {
    joint_frames_detail::AppendRevoluteY(state, q, 2);
}

void AppendRevoluteYToFrameStateJerk(FrameState& state, const CoordinateJet& q) {
    joint_frames_detail::AppendRevoluteY(state, q, 3);
}

void AppendPrismaticXToFrameStateJerk(FrameState& state, const CoordinateJet& q) {
    // Same scheme as the z slide, but along column 0 and at full order, so the incoming
    // acceleration and jerk are read as well.
    const Vec3 x = Column(state.pose.R, 0);
    state.pose.t = {state.pose.t.x + x.x * q.pos, state.pose.t.y + x.y * q.pos, state.pose.t.z + x.z * q.pos};
    joint_frames_detail::AddJointTwists(state, joint_frames_detail::LinearAlong(x, q.vel),
                                        joint_frames_detail::LinearAlong(x, q.acc),
                                        joint_frames_detail::LinearAlong(x, q.jerk), 3);
}
