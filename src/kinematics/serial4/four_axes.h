// The serial four-axis transformation classes on the shared core
// CTrafoCore<Class>: the SCARA arm on a z slide (KyS4D_ZCCC), the
// parallelogram arms on a z slide and on an x slide (KyS4D_ZCBbC,
// KyS4D_XCBbC) and the Cartesian machine with an A axis (KyS4D_XYZA). Each
// gives closed-form forward and inverse transforms to jerk and its link
// frames; ZCCC and XYZA the Newton-Euler dynamics of SerialDynamics over six
// links.
//
// Links: 0 the base frame with the offset vector behind it (the shared
// frame's link 0), 1 to 4 the joint links, 5 the end (arm end or A
// spindle), then the tool frame. The parallelogram arms have five joint
// links (Z or X, C1, B, the passive b = -B, which is the core's internal
// joint, and C2) and their end 6 (seven frames).
#pragma once

#include "kinematics/base/trafo_core.h"
#include "kinematics/models/four_axis_models.h"
#include "kinematics/models/serial_dynamics.h"

#include <cstdint>

inline constexpr int32_t kZcccMissingInput4 = static_cast<int32_t>(0x98118FA9u);
inline constexpr int32_t kBbcMissingInput = static_cast<int32_t>(0x98118FA4u);
inline constexpr int32_t kXyzaMissingInput = static_cast<int32_t>(0x98118FA5u);
inline constexpr int32_t kFourAxisSingular = static_cast<int32_t>(0x9811815Cu);
inline constexpr uint32_t kZcccClassId4 = 0x0501015D;
inline constexpr uint32_t kZcbbcClassId = 0x05010050;
inline constexpr uint32_t kXcbbcClassId = 0x0501016E;
inline constexpr uint32_t kXyzaClassId = 0x0501007B;

// The joint links between base and end: 4, or the class's kJointLinkCount
// (the parallelogram arms give their passive joint b a link of its own).
template <class Class>
consteval uint32_t FourAxisJointLinks() {
    if constexpr (requires { Class::kJointLinkCount; }) {
        return Class::kJointLinkCount;
    } else {
        return 4;
    }
}

// Local states of joint links 1 .. n (each relative to the one before) and
// the end (relative to link n, before the tool frame), for every order.
template <class Class>
struct FourAxisLinks {
    using Model = typename Class::Model;

    static void LinkFrames(const Model& m, const CalcContext& c, Frame3x4* links);
    static void LinkStates(const Model& m, const CalcContext& c, FrameState* links);
    static int32_t EvaluateLinkFrames(const Model& m, const CoordinateJet* jets, FrameState* local);
    static int32_t EvaluateForwardState(const Model& m, CalcContext& c);
    // The product of the link states up to the context's highest order into
    // the mechanism frame state; false when no order is flagged.
    static bool ComposeForward(const Model& m, CalcContext& c, FrameState& out);
};

template <class Self, class M, int32_t Missing>
struct FourAxisClass {
    using Model = M;
    static constexpr uint32_t kDofCount = 4;
    static constexpr uint32_t kMcsChartType = 1024;
    static constexpr bool kModelHoldsLinkBodies = true;
    static constexpr int32_t kMissingInput = Missing;
    using Links = FourAxisLinks<Self>;

    static void LinkFrames(const Model& m, const CalcContext& c, Frame3x4* links) { Links::LinkFrames(m, c, links); }
    static void LinkStates(const Model& m, const CalcContext& c, FrameState* links) { Links::LinkStates(m, c, links); }
    static RtSharedPtr<CTrafoCoreBase> CreateCore() { return MakeShared<CTrafoCore<Self>>(); }
};

// The dynamics hooks of the classes with a Newton-Euler model.
template <class Self>
struct FourAxisDynamics {
    using Dynamics = SerialDynamics<Self, 4>;
    template <class Model>
    static int32_t EvaluateLinkFrames(const Model& m, const CoordinateJet* jets, FrameState* local) {
        return FourAxisLinks<Self>::EvaluateLinkFrames(m, jets, local);
    }
    template <class Model>
    static int32_t EvaluateForwardState(const Model& m, CalcContext& c) {
        return FourAxisLinks<Self>::EvaluateForwardState(m, c);
    }
    template <class Model>
    static int32_t DynamicsTerms(const Model& m, CalcContext& c, double* forces) {
        return Dynamics::InverseDynamics(m, c.dofJets, forces != nullptr ? forces : c.dofForces, Twist{}, c);
    }
    template <class Model>
    static int32_t ForwardDynamicsTerms(const Model& m, CalcContext& c, const double* forces, CoordinateJet* jets) {
        return Dynamics::ForwardDynamics(m, forces, jets, Twist{}, c);
    }
};

// Z, C1, C2, C3: Tz(Z) Rz(C1) Tx(L1) Rz(C2) Tx(L2) Rz(C3) Tx(L3).
struct KyS4D_ZCCC : FourAxisClass<KyS4D_ZCCC, CS4dZcccModel, kZcccMissingInput4>, FourAxisDynamics<KyS4D_ZCCC> {
    static const uint16_t* DofCodes();
    static int32_t Forward(const Model& m, CalcContext& c);
    // The workspace check, then the SCARA solution of
    // the wrist on the branch of the context's record (1: negative C2);
    // nothing written on failure.
    static int32_t Inverse(const Model& m, CalcContext& c);
    static int32_t SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config);
    static bool HasDynamicsModel(const Model& m) { return m.HasDynamicsParameters(); }
    static void JointLinkStates(const Model& m, const CoordinateJet* q, FrameState* joints, FrameState& end);
    // The jets with the elbow on the requested branch: when it differs from
    // the jets' own, C1 and C2 take the other elbow to the same wrist and C3
    // keeps the flange's orientation; the rates are copied.
    static int32_t ConvertToConfiguration(const Model& m, const CoordinateJet* in, const McsConfiguration& requested,
                                          CoordinateJet* out);
};

// Z, C1, B, C2 with b = -B: Tz(Z), Rz(C1) Tx(L1) Rx(-90), Rz(B) Tx(L2)
// Rx(180), Rz(B) Tx(L3) Rx(-90), Rz(C2). The flange stays upright.
struct KyS4D_ZCBbC : FourAxisClass<KyS4D_ZCBbC, CS4dZcbbcModel, kBbcMissingInput> {
    static constexpr uint32_t kInternalJointCount = 1;
    static constexpr uint32_t kJointLinkCount = 5;
    static constexpr uint32_t kLinkFrameCount = 7;
    static const uint16_t* DofCodes();
    static const uint16_t* InternalJointCodes();
    static int32_t Forward(const Model& m, CalcContext& c);
    // An upright target without tilting rates; B from the radius on the
    // record's branch (1: negative), 0x98118159 with nothing written when
    // the radius is out of reach.
    static int32_t Inverse(const Model& m, CalcContext& c);
    static int32_t SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config);
    static bool HasDynamicsModel(const Model&) { return false; }
    static void JointLinkStates(const Model& m, const CoordinateJet* q, FrameState* joints, FrameState& end);
};

// X, C1, B, C2 with b = -B: Tx(X), Rz(C1) Tx(L1), Ry(B) Tz(L2), Ry(-B),
// Rz(C2). The forward accepts |C1| <= pi/2 and B <= 0 (else 0x98118159,
// the frame state still computed); the inverse yields that configuration.
// The elbow branch of the record holds the C1 branch (1: |C1| <= pi/2),
// half[0] the B branch (1: B > 0).
struct KyS4D_XCBbC : FourAxisClass<KyS4D_XCBbC, CS4dXcbbcModel, kBbcMissingInput> {
    static constexpr uint32_t kInternalJointCount = 1;
    static constexpr uint32_t kJointLinkCount = 5;
    static constexpr uint32_t kLinkFrameCount = 7;
    static const uint16_t* DofCodes();
    static const uint16_t* InternalJointCodes();
    static int32_t Forward(const Model& m, CalcContext& c);
    // An upright target without tilting rates, then the closed form; the
    // derivatives answer 0x9811815C where they divide by zero (C1 at
    // +-pi/2, B at 0 or -pi). Nothing written on failure.
    static int32_t Inverse(const Model& m, CalcContext& c);
    static int32_t SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config);
    static bool HasDynamicsModel(const Model&) { return false; }
    static void JointLinkStates(const Model& m, const CoordinateJet* q, FrameState* joints, FrameState& end);
};

// X, Y, Z slides and the A axis about x: Tx(X) Ty(Y) Tz(Z) Rx(A). Each
// order is written only when its own flag is set.
struct KyS4D_XYZA : FourAxisClass<KyS4D_XYZA, CS4dXyzaModel, kXyzaMissingInput>, FourAxisDynamics<KyS4D_XYZA> {
    static constexpr uint32_t kMcsChartType = 1025;
    static const uint16_t* DofCodes();
    static int32_t Forward(const Model& m, CalcContext& c);
    // A target turned about x only, without angular rates about y or z;
    // the origin's motion and the x rates back.
    static int32_t Inverse(const Model& m, CalcContext& c);
    // Kind 5, turns of A in turns[2]; the branch stays.
    static int32_t SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config);
    static bool HasDynamicsModel(const Model& m) { return m.HasDynamicsParameters(); }
    static void JointLinkStates(const Model& m, const CoordinateJet* q, FrameState* joints, FrameState& end);
};

// The other elbow of the arm on joints `first` and `first` + 1 of `in`
// (lengths l1, l2), written into `out`, which holds a copy of `in`; the
// heading joint takes up what the two changed, so the flange keeps its pose.
int32_t FlipArmKeepingHeading(double l1, double l2, const CoordinateJet* in, uint32_t first, uint32_t heading,
                              CoordinateJet* out);

// The core's elbow change (its DOF side's FlipSolutionBranch); 0x98110712
// without a valid model.
int32_t ConvertZcccToConfiguration(CTrafoCore<KyS4D_ZCCC>& core, const CoordinateJet* in,
                                   const McsConfiguration& requested, CoordinateJet* out);

// The core of a four-axis class by the first word of its class id; empty
// for any other id.
RtSharedPtr<CTrafoCoreBase> CreateFourAxisCore(uint32_t classId);

// Compiled once, in objects/rows/four_axis_rotary_rows.cpp: a unit that names one of these cores links that copy.
extern template class CTrafoCoreDynamics<KyS4D_ZCCC>;
extern template class CTrafoCore<KyS4D_ZCCC>;
extern template class CTrafoCoreDynamics<KyS4D_ZCBbC>;
extern template class CTrafoCore<KyS4D_ZCBbC>;

// Compiled once, in objects/rows/four_axis_linear_rows.cpp: a unit that names one of these cores links that copy.
extern template class CTrafoCoreDynamics<KyS4D_XCBbC>;
extern template class CTrafoCore<KyS4D_XCBbC>;
extern template class CTrafoCoreDynamics<KyS4D_XYZA>;
extern template class CTrafoCore<KyS4D_XYZA>;
