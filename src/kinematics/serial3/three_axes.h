// The serial three-axis transformation classes on the shared core
// CTrafoCore<Class>: the planar arm with three parallel vertical revolute
// joints (KyS3D_CCC, also created as KyS3D_CCCscara), the Cartesian machine
// with three free axis directions (KyS3D_XYZ) and the X-Y table carrying a C
// axis with a radial arm (KyS3D_XYC), and the lift carrying a two-link arm
// whose passive end joint keeps the flange's orientation (KyS3D_ZCCc). Each
// gives closed-form forward and inverse transforms to jerk and its link
// frames; all but the lifted arm the Newton-Euler dynamics of SerialDynamics
// over five links.
//
// Links: 0 the base frame with the offset vector behind it (the shared
// frame's link 0), 1 to 3 the joint links, 4 the end (arm end or last
// carriage), then the tool frame.
#pragma once

#include "kinematics/base/trafo_core.h"
#include "kinematics/models/serial_dynamics.h"
#include "kinematics/models/three_axis_models.h"

#include <cstdint>

struct ArmBuildInput;

inline constexpr int32_t kCccMissingInput = static_cast<int32_t>(0x98118F47u);
inline constexpr int32_t kXyzMissingInput = static_cast<int32_t>(0x98118FB4u);
inline constexpr int32_t kXycMissingInput = static_cast<int32_t>(0x98118F87u);
inline constexpr int32_t kZcccMissingInput = static_cast<int32_t>(0x98118F3Du);
inline constexpr int32_t kThreeAxisOutOfReach = static_cast<int32_t>(0x98118159u);
inline constexpr uint32_t kCccClassId = 0x05010130;
inline constexpr uint32_t kCccScaraClassId = 0x05010144;
inline constexpr uint32_t kXyzClassId = 0x05010088;
inline constexpr uint32_t kXycClassId = 0x05010100;
inline constexpr uint32_t kZcccClassId = 0x05010160;

// Local states of joint links 1 .. 3 (each relative to the one before) and
// the end's offset from link 3 (before the tool frame), for every order of
// the jets. A class provides it as JointLinkStates.
template <class Class>
struct ThreeAxisLinks {
    using Model = typename Class::Model;
    static constexpr uint32_t kLinks = 5;

    static void LinkFrames(const Model& m, const CalcContext& c, Frame3x4* links);
    static void LinkStates(const Model& m, const CalcContext& c, FrameState* links);
    static int32_t EvaluateLinkFrames(const Model& m, const CoordinateJet* jets, FrameState* local);
    static int32_t EvaluateForwardState(const Model& m, CalcContext& c);
};

// The class hooks every three-axis class shares.
template <class Self, class M, uint32_t ChartType, int32_t Missing>
struct ThreeAxisClass {
    using Model = M;
    static constexpr uint32_t kDofCount = 3;
    static constexpr uint32_t kMcsChartType = ChartType;
    static constexpr bool kModelHoldsLinkBodies = true;
    static constexpr int32_t kMissingInput = Missing;
    using Links = ThreeAxisLinks<Self>;

    static void LinkFrames(const Model& m, const CalcContext& c, Frame3x4* links) { Links::LinkFrames(m, c, links); }
    static void LinkStates(const Model& m, const CalcContext& c, FrameState* links) { Links::LinkStates(m, c, links); }
    static int32_t EvaluateLinkFrames(const Model& m, const CoordinateJet* jets, FrameState* local) {
        return Links::EvaluateLinkFrames(m, jets, local);
    }
    static int32_t EvaluateForwardState(const Model& m, CalcContext& c) { return Links::EvaluateForwardState(m, c); }
    static int32_t DynamicsTerms(const Model& m, CalcContext& c, double* forces) {
        return SerialDynamics<Self, 3>::InverseDynamics(m, c.dofJets, forces != nullptr ? forces : c.dofForces,
                                                        Twist{}, c);
    }
    static int32_t ForwardDynamicsTerms(const Model& m, CalcContext& c, const double* forces, CoordinateJet* jets) {
        return SerialDynamics<Self, 3>::ForwardDynamics(m, forces, jets, Twist{}, c);
    }
    static RtSharedPtr<CTrafoCoreBase> CreateCore() { return MakeShared<CTrafoCore<Self>>(); }
};

struct KyS3D_CCC : ThreeAxisClass<KyS3D_CCC, CCccModel, 770, kCccMissingInput> {
    using Dynamics = SerialDynamics<KyS3D_CCC, 3>;
    static const uint16_t* DofCodes();
    // Rz(t1) Tx(L1) Rz(t2) Tx(L2) Rz(t3) Tx(L3), t_i = s_i q_i.
    static int32_t Forward(const Model& m, CalcContext& c);
    // The reach pre-check, then the SCARA solution on the branch of the
    // context's configuration record (1: negative elbow).
    static int32_t Inverse(const Model& m, CalcContext& c);
    // Branch of the wrapped t2, turns of t1 + t2 + t3 (and the base's C
    // angle for a 1541 base frame).
    static int32_t SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config);
    static void JointLinkStates(const Model& m, const CoordinateJet* jets, FrameState* joints, Frame3x4& end);
    // The torque about the joint axis, signed by the joint's direction.
    static double JointForce(const Model& m, uint32_t joint, const Twist& wrench);
    // The XYC chart with the node's height, tilt and tool turn in its two
    // static frames (from the active model and the frames around the node),
    // so its coordinates give back the poses the forward makes; bare without
    // a valid model. The workspace samples through it with identity frames.
    static RtSharedPtr<CMcsChart> CreateChart(const Model* m, const Frame3x4& before, const Frame3x4& after);
    static RtSharedPtr<CMcsChart> CreateWorkspaceChart(CTrafoCore<KyS3D_CCC>& core);
};

struct KyS3D_XYZ : ThreeAxisClass<KyS3D_XYZ, CXyzModel, 768, kXyzMissingInput> {
    using Dynamics = SerialDynamics<KyS3D_XYZ, 3>;
    static const uint16_t* DofCodes();
    // x = N q at every order, through the context slot's XYZ chart.
    static int32_t Forward(const Model& m, CalcContext& c);
    // q = N^-1 x of the target origin's motion; any target.
    static int32_t Inverse(const Model& m, CalcContext& c);
    // Carriage k moves along the unit axis N_k.
    static void JointLinkStates(const Model& m, const CoordinateJet* jets, FrameState* joints, Frame3x4& end);
    // The force along the carriage's axis.
    static double JointForce(const Model& m, uint32_t joint, const Twist& wrench);
};

struct KyS3D_XYC : ThreeAxisClass<KyS3D_XYC, CXycModel, 770, kXycMissingInput> {
    using Dynamics = SerialDynamics<KyS3D_XYC, 3>;
    static const uint16_t* DofCodes();
    // (X + L cos C, Y + L sin C, C) through the context slot's XYC chart.
    static int32_t Forward(const Model& m, CalcContext& c);
    // X = x - L cos c, Y = y - L sin c, C = c of the target; any target.
    static int32_t Inverse(const Model& m, CalcContext& c);
    static void JointLinkStates(const Model& m, const CoordinateJet* jets, FrameState* joints, Frame3x4& end);
};

// Z, C1, C2 with the passive joint c = -(C1 + C2): links 1 to 3 the slide
// and the two arm joints, link 4 the passive joint at the outer arm's end,
// frame 5 the tool end on it (four links, six frames). No link bodies and no
// dynamics.
struct KyS3D_ZCCc {
    using Model = CZcccModel;
    static constexpr uint32_t kDofCount = 3;
    static constexpr uint32_t kLinkFrameCount = 6;
    static constexpr uint32_t kMcsChartType = 768;
    static constexpr int32_t kMissingInput = kZcccMissingInput;
    static const uint16_t* DofCodes();
    // The passive joint c.
    static constexpr uint32_t kInternalJointCount = 1;
    static const uint16_t* InternalJointCodes();
    // (l1 cos C1 + l2 cos(C1 + C2), l1 sin C1 + l2 sin(C1 + C2), Z), identity
    // orientation, through the context slot's XYZ chart; c's position into
    // the context's first extra output.
    static int32_t Forward(const Model& m, CalcContext& c);
    // The workspace test (reach, identity orientation, no angular rates),
    // then the two-link solution on the context record's branch; c's
    // position as the forward's, so a committed inverse stores it too.
    static int32_t Inverse(const Model& m, CalcContext& c);
    // Branch of the wrapped C2, turns of C1 + C2.
    static int32_t SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config);
    static bool HasDynamicsModel(const Model&) { return false; }
    static void LinkFrames(const Model& m, const CalcContext& c, Frame3x4* links);
    static void LinkStates(const Model& m, const CalcContext& c, FrameState* links);
    static RtSharedPtr<CTrafoCoreBase> CreateCore() { return MakeShared<CTrafoCore<KyS3D_ZCCc>>(); }
};

// A KyS3D_CCC core from the link vectors after each joint and the joints'
// direction flags: offset (0, 0, sum of z), arm lengths L0.x, L1.x and
// L2.x plus the tool frame's x translation, which is taken out of `tool`.
// Each value is its own parameter edit; not started.
RtSharedPtr<CTrafoCore<KyS3D_CCC>> CreateS3dCccCoreFromLinks(const Vec3* links, const uint8_t* directions,
                                                             Frame3x4& tool);

// The chain's closed-form builder for a run of three vertical revolute
// joints: the core from the links, the run's base and tool frames set, started.
// Empty when the arm's parameters are refused.
RtSharedPtr<CTrafoCoreBase> BuildCccArm(const ArmBuildInput& input);

// The core of a three-axis class by the first word of its class id; empty
// for any other id.
RtSharedPtr<CTrafoCoreBase> CreateThreeAxisCore(uint32_t classId);

// Compiled once, in objects/rows/three_axis_rows.cpp: a unit that names one of these cores links that copy.
extern template class CTrafoCoreDynamics<KyS3D_CCC>;
extern template class CTrafoCore<KyS3D_CCC>;
extern template class CTrafoCoreDynamics<KyS3D_XYZ>;
extern template class CTrafoCore<KyS3D_XYZ>;
extern template class CTrafoCoreDynamics<KyS3D_XYC>;
extern template class CTrafoCore<KyS3D_XYC>;
extern template class CTrafoCoreDynamics<KyS3D_ZCCc>;
extern template class CTrafoCore<KyS3D_ZCCc>;
