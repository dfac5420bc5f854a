// The single-axis transformation classes: one linear axis along x, y or z
// (KyS1D_X, KyS1D_Y, KyS1D_Z), one rotary axis about x, y or z with a tool
// end at a fixed offset (KyS1D_A, KyS1D_B, KyS1D_C), and one joint placed by
// Denavit-Hartenberg parameters, prismatic or revolute (KyS1D_Zdh,
// KyS1D_Cdh). Each is the hook set of the shared core CTrafoCore<Class>:
// forward to jerk, no closed-form inverse (the chain solves the node
// numerically), link frames base / joint link / tool end, and for the
// linear and rotary axes the Newton-Euler dynamics of SerialDynamics.
//
// Links: 0 is the base frame with the offset vector behind it (the shared
// frame's link 0), 1 the joint link (at the offset vector in the
// parameters' base frame), 2 the tool end (the rotary axes' offset, then
// the tool frame).
#pragma once

#include "kinematics/base/trafo_core.h"
#include "kinematics/models/serial_dynamics.h"
#include "kinematics/models/single_axis_models.h"

#include <cstdint>

inline constexpr int32_t kSingleAxisNoInverse = static_cast<int32_t>(0x98118F86u);

struct SingleAxisConstants {
    uint16_t dofCode;
    uint32_t missingInput;      // the hooks' code for a missing argument
    uint32_t classId;           // the first word of the class id
    const char* factoryName;
};
// By SingleAxisKind.
inline constexpr SingleAxisConstants kSingleAxisConstants[8] = {
    {0x11, 0x98118FC9u, 0x0501008C, "Ky3_Qd6CoordinatedMotion_Core!KyS1D_X"},
    {0x21, 0x98118FC7u, 0x0501008D, "Ky3_Qd6CoordinatedMotion_Core!KyS1D_Y"},
    {0x31, 0x98118FC6u, 0x0501008E, "Ky3_Qd6CoordinatedMotion_Core!KyS1D_Z"},
    {0x44, 0x98118FCDu, 0x0501008A, "Ky3_Qd6CoordinatedMotion_Core!KyS1D_A"},
    {0x54, 0x98118FCCu, 0x0501008B, "Ky3_Qd6CoordinatedMotion_Core!KyS1D_B"},
    {0x64, 0x98118FCBu, 0x05010087, "Ky3_Qd6CoordinatedMotion_Core!KyS1D_C"},
    {0x31, 0x98118FC5u, 0x05010090, "Ky3_Qd6CoordinatedMotion_Core!KyS1D_Zdh"},
    {0x64, 0x98118FCAu, 0x0501008F, "Ky3_Qd6CoordinatedMotion_Core!KyS1D_Cdh"},
};
constexpr const SingleAxisConstants& SingleAxisConstantsOf(SingleAxisKind kind) {
    return kSingleAxisConstants[static_cast<int>(kind)];
}


// The joint's frame state at the origin of link 0, every order (rotary: the
// turn only, without the tool offset).
void SingleAxisJointState(const CSingleAxisModel& model, const CoordinateJet& q, FrameState& out);
// The mechanism frame state the forward writes for the request's order
// flags: linear and rotary axes the highest flag's orders (higher twists
// stay), the DH joints each flagged order on its own; no flag: nothing.
void WriteSingleAxisMechanismState(const CSingleAxisModel& model, const CoordinateJet& q, const uint8_t* orderFlags,
                                   FrameState& out);
// Pose of link 2 relative to link 1 before the tool frame.
Frame3x4 SingleAxisEndOffset(const CSingleAxisModel& model);

// ---- the hooks every class shares ----
int32_t SingleAxisForward(const CSingleAxisModel& model, CalcContext& context);
int32_t SingleAxisInverse(const CSingleAxisModel& model, CalcContext& context);
void SingleAxisLinkFrames(const CSingleAxisModel& model, const CalcContext& context, Frame3x4* links);
void SingleAxisLinkStates(const CSingleAxisModel& model, const CalcContext& context, FrameState* links);
// Local link states 0 .. 2 for the dynamics.
int32_t SingleAxisEvaluateLinkFrames(const CSingleAxisModel& model, const CoordinateJet* jets, FrameState* local);
// The forward at the context's jets into the tool frame state.
int32_t SingleAxisEvaluateForwardState(const CSingleAxisModel& model, CalcContext& context);

template <SingleAxisKind K>
struct KySingleAxis {
    using Model = CSingleAxisModelOf<K>;
    static constexpr SingleAxisKind kKind = K;
    static constexpr uint32_t kDofCount = 1;
    static constexpr uint32_t kMcsChartType = 1;
    static constexpr bool kModelHoldsLinkBodies = true;
    static constexpr bool kHasDynamics = IsLinearSingleAxis(K) || IsRotarySingleAxis(K);
    static constexpr uint16_t kDofCode = SingleAxisConstantsOf(K).dofCode;
    static constexpr int32_t kMissingInput = static_cast<int32_t>(SingleAxisConstantsOf(K).missingInput);
    using Dynamics = SerialDynamics<KySingleAxis, 1>;

    static const uint16_t* DofCodes() {
        static const uint16_t codes[1] = {kDofCode};
        return codes;
    }
    static int32_t Forward(const Model& m, CalcContext& c) { return SingleAxisForward(m, c); }
    static int32_t Inverse(const Model& m, CalcContext& c) { return SingleAxisInverse(m, c); }
    static void LinkFrames(const Model& m, const CalcContext& c, Frame3x4* links) { SingleAxisLinkFrames(m, c, links); }
    static void LinkStates(const Model& m, const CalcContext& c, FrameState* links) {
        SingleAxisLinkStates(m, c, links);
    }
    static int32_t EvaluateLinkFrames(const Model& m, const CoordinateJet* jets, FrameState* local) {
        return SingleAxisEvaluateLinkFrames(m, jets, local);
    }
    static int32_t EvaluateForwardState(const Model& m, CalcContext& c) { return SingleAxisEvaluateForwardState(m, c); }

    // The DH joints carry no dynamics: the shared frame's massless hooks
    // serve them (and every class reusing their hook set).
    static int32_t DynamicsTerms(const Model& m, CalcContext& c, double* forces)
        requires(kHasDynamics)
    {
        return Dynamics::InverseDynamics(m, c.dofJets, forces != nullptr ? forces : c.dofForces, Twist{}, c);
    }
    static int32_t ForwardDynamicsTerms(const Model& m, CalcContext& c, const double* forces, CoordinateJet* jets)
        requires(kHasDynamics)
    {
        return Dynamics::ForwardDynamics(m, forces, jets, Twist{}, c);
    }

    // The core behind the class's factory entry.
    static RtSharedPtr<CTrafoCoreBase> CreateCore() { return MakeShared<CTrafoCore<KySingleAxis>>(); }
};

using KyS1D_X = KySingleAxis<SingleAxisKind::kX>;
using KyS1D_Y = KySingleAxis<SingleAxisKind::kY>;
using KyS1D_Z = KySingleAxis<SingleAxisKind::kZ>;
using KyS1D_A = KySingleAxis<SingleAxisKind::kA>;
using KyS1D_B = KySingleAxis<SingleAxisKind::kB>;
using KyS1D_C = KySingleAxis<SingleAxisKind::kC>;
using KyS1D_Zdh = KySingleAxis<SingleAxisKind::kZdh>;
using KyS1D_Cdh = KySingleAxis<SingleAxisKind::kCdh>;

// The core of a single-axis class by the first word of its class id
// (0x05010087 .. 0x05010090); empty for any other id.
RtSharedPtr<CTrafoCoreBase> CreateSingleAxisCore(uint32_t classId);

// Compiled once, in objects/rows/single_axis_rows.cpp: a unit that names one of these cores links that copy.
extern template class CTrafoCoreDynamics<KyS1D_X>;
extern template class CTrafoCore<KyS1D_X>;
extern template class CTrafoCoreDynamics<KyS1D_Y>;
extern template class CTrafoCore<KyS1D_Y>;
extern template class CTrafoCoreDynamics<KyS1D_Z>;
extern template class CTrafoCore<KyS1D_Z>;
extern template class CTrafoCoreDynamics<KyS1D_A>;
extern template class CTrafoCore<KyS1D_A>;
extern template class CTrafoCoreDynamics<KyS1D_B>;
extern template class CTrafoCore<KyS1D_B>;
extern template class CTrafoCoreDynamics<KyS1D_C>;
extern template class CTrafoCore<KyS1D_C>;
extern template class CTrafoCoreDynamics<KyS1D_Zdh>;
extern template class CTrafoCore<KyS1D_Zdh>;
extern template class CTrafoCoreDynamics<KyS1D_Cdh>;
extern template class CTrafoCore<KyS1D_Cdh>;
