// The steps the composite arms share: joint turns on a carried frame state
// by order, and the jet forms of the closed-form inverses by order (0 the
// position .. 3 the jerk).
#pragma once

#include "charts/base/chart_records.h"
#include "charts/kernels/chart_kernel_types.h"
#include "charts/kernels/frame_to_jets.h"
#include "charts/kernels/joint_steps.h"
#include "charts/kernels/scalar_jets.h"
#include "kinematics/kernels/jet_orders.h"
#include "kinematics/kernels/joint_frames.h"
#include "kinematics/kernels/serial_jets.h"
#include "math/frames/coordinate_jet.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"
#include "kinematics/models/serial_dynamics.h"

#include <cmath>
#include <cstdint>

namespace composite_arm_steps {

using jet_orders::At;
using jet_orders::Scaled;
using jet_orders::StackedJet;
using jet_orders::Sum;
using jet_orders::TopOrder;

// A turn about the state's own z resp. y axis up to the order.
inline void RevoluteZStep(int top, FrameState& s, const CoordinateJet& q) {
    // Only the address of pos is handed over, so velocity, acceleration and jerk are reached
    // through the layout of CoordinateJet, which must keep the four values in a row from pos on.
    // At order 0 just the pose turns and the state's twists stay as they were.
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
    // With top 1 the velocity stays while acceleration and jerk are cleared; with top 3 nothing is
    // cleared.
    if (top < 1) s.vel = Twist{};
    if (top < 2) s.acc = Twist{};
    if (top < 3) s.jerk = Twist{};
    return s;
}

// Position jets of a frame origin.
inline void OriginJets(const FrameState& s, CoordinateJet* p) {
    // The twists are spatial, so their linear parts are not the rates of this origin. The kernel
    // works those out first, and then they are regrouped from one vector per order into one jet
    // per coordinate.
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
    // Gives the rates a defined value when only the position is written, as at order 0. y and x
    // are read after this line, so out must not be either of them.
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

// xy and q hold two jets each. The solver's code goes back unchanged, and a caller tests its sign:
// below zero means failure.
inline HRESULT TwoLink(int top, double l1, double l2, bool negative, const CoordinateJet* xy, CoordinateJet* q) {
    if (top >= 3) return SolveTwoLinkPlanarIkJerk(l1, l2, negative, xy, q);
    if (top == 2) return SolveTwoLinkPlanarIkAcc(l1, l2, negative, xy, q);
    if (top == 1) return SolveTwoLinkPlanarIkVel(l1, l2, negative, xy, q);
    return SolveTwoLinkPlanarIkPos(l1, l2, negative, xy, q);
}


// The link hooks of an arm whose joint links come from
// Class::JointLinkStates: links 1 .. N the joints, N + 1 the end.
template <class Class>
void ArmLinkFrames(const typename Class::Model& m, const CalcContext& c, Frame3x4* links) {
    // links needs N + 2 entries, and entry 0 is left to the caller. Each frame stays relative to
    // the link before it, unlike in ArmLinkStates, which multiplies them up. Without joint jets
    // the arm is taken with its joints at zero.
    constexpr uint32_t n = Class::kDofCount;
    if (links == nullptr) return;
    const CoordinateJet zero[n] = {};
    FrameState joints[n], end;
    Class::JointLinkStates(m, c.dofJets != nullptr ? c.dofJets : zero, joints, end);
    for (uint32_t k = 0; k < n; ++k) links[k + 1] = joints[k].pose;
    links[n + 1] = end.pose;
}

template <class Class>
void ArmLinkStates(const typename Class::Model& m, const CalcContext& c, FrameState* links) {
    constexpr uint32_t n = Class::kDofCount;
    if (links == nullptr) return;
    const CoordinateJet zero[n] = {};
    FrameState joints[n], end;
    Class::JointLinkStates(m, c.dofJets != nullptr ? c.dofJets : zero, joints, end);
    FrameState s;
    // The chain starts at the base frame, so each stored state holds the product of the base and
    // the links up to it, with their motion. links[0] is not written here either.
    FrameStateFromPose(m.baseFrame, s);
    for (uint32_t k = 0; k < n; ++k) {
        PostMultiplyFrameState(s, joints[k]);
        links[k + 1] = s;
    }
    PostMultiplyFrameState(s, end);
    links[n + 1] = s;
}

template <class Class>
int32_t ArmEvaluateLinkFrames(const typename Class::Model& m, const CoordinateJet* jets, FrameState* local) {
    constexpr uint32_t n = Class::kDofCount;
    if (jets == nullptr || local == nullptr) return Class::kMissingInput;
    // local needs N + 2 entries too: the base at 0, the joints at 1 to N and the end at N + 1,
    // none of them multiplied up. JointLinkStates writes straight into the array through local +
    // 1.
    FrameStateFromPose(m.baseFrame, local[0]);
    Class::JointLinkStates(m, jets, local + 1, local[n + 1]);
    // The tool frame is constant, so it is appended to the pose alone and the end's twists stay as
    // JointLinkStates set them.
    PostMultiplyFrame(local[n + 1].pose, m.toolFrame);
    return 0;
}

// The torque about the joint's axis, turned with the joint's direction.
template <class Class>
double ArmJointForce(const typename Class::Model& m, uint32_t joint, const Twist& wrench) {
    // With sign -1 a component of 4 comes back as -4. The joint's rate counts the other way as
    // well, so force times rate keeps its value.
    return m.Sign(joint) * JointForceComponent(Class::DofCodes()[joint], wrench);
}

template <class Class>
int32_t ArmDynamicsTerms(const typename Class::Model& m, CalcContext& c, double* forces) {
    // Without a target array the forces land in the context's own dofForces.
    return Class::Dynamics::InverseDynamics(m, c.dofJets, forces != nullptr ? forces : c.dofForces, Twist{}, c);
}

template <class Class>
int32_t ArmForwardDynamicsTerms(const typename Class::Model& m, CalcContext& c, const double* forces,
                                CoordinateJet* jets) {
    return Class::Dynamics::ForwardDynamics(m, forces, jets, Twist{}, c);
}

}  // namespace composite_arm_steps
