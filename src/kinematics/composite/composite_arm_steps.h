// The steps the composite arms share: joint turns on a carried frame state
// by order, and the jet forms of the closed-form inverses by order (0 the
// position .. 3 the jerk).
#pragma once

#include "charts/base/chart_records.h"
#include "charts/kernels/chart_kernel_types.h"
#include "charts/kernels/frame_to_jets.h"
#include "charts/kernels/joint_steps.h"
#include "charts/kernels/scalar_jets.h"
#include "kinematics/kernels/joint_frames.h"
#include "kinematics/kernels/serial_jets.h"
#include "math/frames/coordinate_jet.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"

#include <cmath>
#include <cstdint>

namespace composite_arm_steps {

inline int TopOrder(const uint8_t* flags) {
    for (int k = 3; k >= 0; --k)
        if (flags[k] != 0) return k;
    return -1;
}

inline double& At(CoordinateJet& j, int k) { return (&j.pos)[k]; }

inline CoordinateJet StackedJet(const StackedJets6& s, int i) { return {s.v[i], s.v[6 + i], s.v[12 + i], s.v[18 + i]}; }
inline CoordinateJet Sum(const CoordinateJet& a, const CoordinateJet& b, double s = 1.0) {
    return {a.pos + s * b.pos, a.vel + s * b.vel, a.acc + s * b.acc, a.jerk + s * b.jerk};
}
inline CoordinateJet Scaled(const CoordinateJet& j, double s) { return {s * j.pos, s * j.vel, s * j.acc, s * j.jerk}; }

// A turn about the state's own z resp. y axis up to the order.
inline void RevoluteZStep(int top, FrameState& s, const CoordinateJet& q) {
    if (top >= 3) ApplyRevoluteZJointPosToJerk(s, &q.pos);
    else if (top == 2) ApplyRevoluteZJointPosVelAcc(s, &q.pos);
    else if (top == 1) ApplyRevoluteZJointPosVel(s, &q.pos);
    else PostRotateFrameAboutZ(s.pose, std::sin(q.pos), std::cos(q.pos));
}
inline void RevoluteYStep(int top, FrameState& s, const CoordinateJet& q) {
    if (top >= 3) AppendRevoluteYToFrameStateJerk(s, q);
    else if (top == 2) AppendRevoluteYToFrameStateAcc(s, q);
    else if (top == 1) AppendRevoluteYToFrameStateVel(s, q);
    else PostRotateFrameAboutYByAngle(s.pose, q);
}

// The target's twists above the order cleared, so no stale rate reaches
// the orders asked for.
inline FrameState TruncatedTarget(const FrameState& in, int top) {
    FrameState s = in;
    if (top < 1) s.vel = Twist{};
    if (top < 2) s.acc = Twist{};
    if (top < 3) s.jerk = Twist{};
    return s;
}

// Position jets of a frame origin.
inline void OriginJets(const FrameState& s, CoordinateJet* p) {
    Vec3 v, a, j;
    OriginVelAccJerkOfFrameState(s, v, a, j);
    p[0] = {s.pose.t.x, v.x, a.x, j.x};
    p[1] = {s.pose.t.y, v.y, a.y, j.y};
    p[2] = {s.pose.t.z, v.z, a.z, j.z};
}

inline HRESULT OffsetAngle(int top, double d, const CoordinateJet& x, const CoordinateJet& y, CoordinateJet& e) {
    if (top >= 3) return OffsetAngleJetPosToJerk(d, x, y, e);
    if (top == 2) return OffsetAngleJetPosVelAcc(d, x, y, e);
    if (top == 1) return OffsetAngleJetPosVel(d, x, y, e);
    return OffsetAngleJetPos(d, x, y, e);
}

inline void Azimuth(int top, const CoordinateJet& y, const CoordinateJet& x, CoordinateJet& out) {
    out = {};
    if (top >= 3) Atan2JetPosToJerk(&out.pos, &y.pos, &x.pos);
    else if (top == 2) Atan2JetPosVelAcc(&out.pos, &y.pos, &x.pos);
    else if (top == 1) Atan2JetPosVel(&out.pos, &y.pos, &x.pos);
    else out.pos = std::atan2(y.pos, x.pos);
}

inline void AnglesZyz(int top, const FrameState& p, StackedJets6& s) {
    if (top >= 3) ConvertFrameToMcsJets_CBC(p, s);
    else if (top == 2) ConvertFrameToMcsJetsPosVelAcc_CBC(p, s);
    else if (top == 1) ConvertFrameToMcsJetsPosVel_CBC(p, s);
    else ConvertFrameToMcsJetsPos_CBC(p, s);
}

inline HRESULT TwoLink(int top, double l1, double l2, bool negative, const CoordinateJet* xy, CoordinateJet* q) {
    if (top >= 3) return SolveTwoLinkPlanarIkJerk(l1, l2, negative, xy, q);
    if (top == 2) return SolveTwoLinkPlanarIkAcc(l1, l2, negative, xy, q);
    if (top == 1) return SolveTwoLinkPlanarIkVel(l1, l2, negative, xy, q);
    return SolveTwoLinkPlanarIkPos(l1, l2, negative, xy, q);
}


}  // namespace composite_arm_steps
