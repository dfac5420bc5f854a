// The four-axis arms with pitch joints about parallel y axes on the shared
// core CTrafoCore<Class>: the level-flange palletiser KyS4D_CBBbC (C, two B,
// the passive b keeping the flange level, flange C) and KyS4D_CBBB (C and
// three B with a free pitch in the arm plane, chart XYZcB), with closed-form
// forwards and inverses to jerk and their link frames; CBBB has the
// Newton-Euler dynamics of SerialDynamics over six links. A kinematic chain
// that recognises a C-B-B-B run builds a CBBB core in its place.
//
// Links as the other four-axis classes: 0 the base frame with the offset
// vector behind it, 1 to 4 the joint links, 5 the end, then the tool.
#pragma once

#include "kinematics/chain/chain_recognition.h"
#include "kinematics/models/pitch_arm_models.h"
#include "kinematics/serial4/four_axes.h"

#include <cstdint>

inline constexpr int32_t kS4dCbbbcMissingInput = static_cast<int32_t>(0x98118FAAu);
inline constexpr int32_t kCbbbMissingInput = static_cast<int32_t>(0x98118F5Eu);
inline constexpr uint32_t kS4dCbbbcClassId = 0x0501009B;
inline constexpr uint32_t kCbbbClassId = 0x05010127;

// Rz(q0) T(d0, d1, d2) Ry(q1) Tx(L1) Ry(q2) Tx(L2) Ry(b) Rz(q3), b = -(q1 + q2)
// the passive joint. The record's half[0] holds the elbow (1: q2 > 0),
// half[1] the reach side (1: the arm towards the target).
struct KyS4D_CBBbC : FourAxisClass<KyS4D_CBBbC, CS4dCbbbcModel, kS4dCbbbcMissingInput> {
    static constexpr uint32_t kInternalJointCount = 1;
    // Joint links C, B, B, the passive b and the flange turn, then the end.
    static constexpr uint32_t kJointLinkCount = 5;
    static constexpr uint32_t kLinkFrameCount = 7;
    static const uint16_t* DofCodes();
    static const uint16_t* InternalJointCodes();
    static int32_t Forward(const Model& m, CalcContext& c);
    // A level flange with its z axis up and no tilting rates, else
    // 0x98118159; then the reach side's base turn, the planar arm on the
    // elbow and the flange turn. Nothing written on failure.
    static int32_t Inverse(const Model& m, CalcContext& c);
    static int32_t SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config);
    static bool HasDynamicsModel(const Model&) { return false; }
    static void JointLinkStates(const Model& m, const CoordinateJet* q, FrameState* joints, FrameState& end);
    // Seven link records, one per frame.
    static void LinkEnergy(const Model& m, const FrameState* links, const Vec3& gravity, bool withPotential,
                           double& kinetic, double& potential);
};

// Rz(c) T(a, d, 0) Ry(b2) Tz(L1) Ry(b3) Tz(L2) Ry(b4) Tz(L3), each angle the
// DOF times its direction. The record's half[0] holds the elbow (1: b3 < 0),
// turns[1] the turns of the pitch b2 + b3 + b4 (turns[0] and turns[2] zero).
struct KyS4D_CBBB : FourAxisClass<KyS4D_CBBB, CS4dCbbbModel, kCbbbMissingInput>, FourAxisDynamics<KyS4D_CBBB> {
    static constexpr uint32_t kMcsChartType = 1026;
    static const uint16_t* DofCodes();
    static int32_t Forward(const Model& m, CalcContext& c);
    // C from the side the target's y axis faces, the pitch in the arm plane
    // (any roll out of it is ignored), the planar arm to the wrist on the
    // elbow. 0x98118159 within the lateral offset or out of reach; nothing
    // written on failure.
    static int32_t Inverse(const Model& m, CalcContext& c);
    static int32_t SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config);
    static bool HasDynamicsModel(const Model& m) { return m.HasDynamicsParameters(); }
    static void JointLinkStates(const Model& m, const CoordinateJet* q, FrameState* joints, FrameState& end);
    // A reversed axis takes the torque with its sign.
    static double JointForce(const Model& m, uint32_t joint, const Twist& wrench);
    // The XYZcB chart of the model (configured when there is one) with the
    // frames before and after the node.
    static RtSharedPtr<CMcsChart> CreateChart(const Model* m, const Frame3x4& a, const Frame3x4& b);
};

// A new XYZcB chart; configured from the active model when it is valid.
RtSharedPtr<CMcsChart> NewCbbbChart(CTrafoCore<KyS4D_CBBB>& core, const Frame3x4& a, const Frame3x4& b);

// The CBBB core a chain builds from link vectors p (after each joint: C to
// B1, B1 to B2, B2 to B3, within B3) and the tool offsets o (y, z): a = p0,
// d = p1 + p4 + p7 + p10 + oy, L1 = p5, L2 = p8, L3 = p11 + oz, the offset
// vector (0, 0, p2), each written as an edit of its own. The two offsets
// are taken over and zeroed.
RtSharedPtr<CTrafoCore<KyS4D_CBBB>> BuildCbbbCore(const double* p, const uint8_t* directions, double* offsetY,
                                                  double* offsetZ);
// The chain's builder of the C-B-B-B run: the first link goes to the base,
// the tool's y and z into the arm; started, or empty.
RtSharedPtr<CTrafoCoreBase> BuildCbbbArm(const ArmBuildInput& input);

// Compiled once, in objects/rows/four_axis_rotary_rows.cpp: a unit that names one of these cores links that copy.
extern template class CTrafoCoreDynamics<KyS4D_CBBbC>;
extern template class CTrafoCore<KyS4D_CBBbC>;
extern template class CTrafoCoreDynamics<KyS4D_CBBB>;
extern template class CTrafoCore<KyS4D_CBBB>;
