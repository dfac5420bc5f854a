// The hybrid four-axis delta: the rotary delta of three equal arms (0, 120
// and 240 degrees, turned together by the arm angle offset) with a fourth
// rotary axis that turns the tool about z at a fixed offset o' from the
// platform centre (the XYZC chart). The Tcp is [I | p] [Rz(q3) | o'] with p
// the platform centre; the fourth axis carries rates to acceleration only.
// The arms are the rotary deltas' kernels; the link tree adds the tool axis
// link (15) before the tool (16).
#pragma once

#include "kinematics/models/hybrid_delta_model.h"
#include "kinematics/models/hybrid_dynamics.h"
#include "kinematics/parallel3/parallel_family.h"
#include "kinematics/parallel3/rotary_delta_y.h"

#include <array>
#include <cstdint>

struct KyH4D_3CC : KyParallelFamily {
    using Model = CHybridDeltaModel;
    static constexpr uint32_t kClassId = 0x05010120;
    static constexpr uint32_t kDofCount = 4;
    static constexpr uint32_t kMcsChartType = 1024;
    static constexpr uint32_t kInternalJointCount = kDeltaPassiveCount;
    static constexpr int32_t kMissingInput = static_cast<int32_t>(0x98118F6Bu);
    static constexpr size_t kContextSize = 28480;
    static_assert(kContextSize >= sizeof(CalcContext) + sizeof(DeltaScratch));

    static const uint16_t* DofCodes();
    static const uint16_t* InternalJointCodes();
    static bool HasDynamicsModel(const Model& m) { return m.HasDynamicsParameters(); }

    // The closure of the highest requested order (refined with hooks) times
    // the tool axis state; the passive joints into the context.
    static int32_t Forward(const Model& m, CalcContext& context);
    // q3 = the pose's angle about z (rates to acceleration, jerk 0), the
    // platform centre with the tool axis removed, then the arms.
    static int32_t Inverse(const Model& m, CalcContext& context);

    // [Rz(q3) | o'] with the q3 rates to acceleration.
    static void ToolAxisState(const Model& m, const CoordinateJet& q3, FrameState& out);
    // The platform centre of a Tcp state whose angle about z is q3's.
    static void PlatformCentre(const Model& m, const FrameState& tcp, const CoordinateJet& q3, FrameState& out);
    // q3 of a Tcp state: the angle about z and its rates to acceleration.
    static CoordinateJet FourthAxisOf(const FrameState& tcp);
    // The platform centre state of the arm jets (refined with hooks).
    static int32_t PlatformState(const Model& m, CoordinateJet* dof, int order, FrameState& out, CalcContext& context);

    // ---- link frames: the three arms and the central chain to the tool ----
    static constexpr std::array<uint32_t, 4> kLinkFrameGroups = {3, 3, 3, 7};
    static void LinkFrames(const Model& m, const CalcContext& context, Frame3x4* links);
    static void LinkStates(const Model& m, const CalcContext& context, FrameState* links);
    // Local link states 0 .. 16 at the DOF jets and the platform centre state.
    static int32_t ComputeLinkJets(const Model& m, const CoordinateJet* dof, const FrameState& platform,
                                   FrameState* local, CalcContext& context);

    // ---- dynamics: the open tree of the arms, the chain and the tool axis ----
    static constexpr std::array<TreeJoint, 15> kTreeJoints = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {1, 2}, {1, 3},
                                                              {0, 2}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8},
                                                              {1, 9}, {1, 10}, {0, 3}}};
    using Dynamics = HybridDynamics<KyH4D_3CC, 4>;
    static constexpr bool kModelHoldsLinkBodies = true;
    static int32_t EvaluateLinkFrames(const Model& m, const CoordinateJet* dof, FrameState* local,
                                      CalcContext& context);
    static int32_t PassiveJointRates(const Model& m, const CoordinateJet* dof, double* rates, CalcContext& context);
    static int32_t DynamicsTerms(const Model& m, CalcContext& c, double* forces);
    static int32_t ForwardDynamicsTerms(const Model& m, CalcContext& c, const double* forces, CoordinateJet* jets);

    static RtSharedPtr<CTrafoCoreBase> CreateCore() { return MakeShared<CTrafoCore<KyH4D_3CC>>(); }
};

// Compiled once, in objects/rows/four_axis_parallel_rows.cpp: a unit that names the core links that copy.
extern template class CTrafoCoreDynamics<KyH4D_3CC>;
extern template class CTrafoCore<KyH4D_3CC>;
