// Two rotary axes in series, the second carried by the first; a tool point
// fixed in the second link.
//   KyS2D_CB: C about z, then B about the carried y; KyS2D_CA: C, then A
//   about the carried x. Both turn about axes through (0, 0, AxisOffsetZ).
//   KyS2D_BC: B about y, then C about the carried z; KyS2D_AB: A about x,
//   then B about the carried y; their axes meet at the base origin.
// The inverse reads only the target's orientation and angular motion: the
// C-B-A (CB), C-A-B (CA) or A-B-C (AB) angles with the third dropped; Elbow
// 1 takes joint 1 in [0, pi], any other value [-pi, 0] (the other branch
// (q1 -+ pi, SupplementaryAngleSigned(q2)) reaches the same third sequence
// axis). KyS2D_BC has no closed-form inverse (the chain solves it).
//
// Links: 0 the base frame with the offset, 1 joint 1's turn (CB, CA: raised
// by AxisOffsetZ), 2 joint 2's turn, 3 the tool point (then the tool).
#pragma once

#include "kinematics/base/trafo_core.h"
#include "kinematics/models/serial_dynamics.h"
#include "kinematics/models/two_axis_models.h"

#include <cstdint>
#include <type_traits>

inline constexpr int32_t kTwoRotaryNoInverse = static_cast<int32_t>(0x98118F86u);

enum class TwoRotaryKind : uint8_t { kCB, kCA, kBC, kAB };

// s |pi - |x||, s = 1 for x > 0, else -1: the middle angle of a Tait-Bryan
// sequence's second solution.
double SupplementaryAngleSigned(double x);

// The joint frame state of the highest requested order (orders above it
// stay); the tool point's pose with the twists of the turning frame.
void TwoRotaryJointFrameState(TwoRotaryKind kind, const COffsetFrameModel& m, const CoordinateJet* q, int top,
                              FrameState& out);
// Local link states 0 .. 3 for the dynamics.
int32_t TwoRotaryLinkFrames(TwoRotaryKind kind, const COffsetFrameModel& m, const CoordinateJet* jets,
                            FrameState* local, int32_t missing);

int32_t TwoRotaryConfiguration(const double* positions, McsConfiguration* config);

template <TwoRotaryKind K>
struct KyTwoRotary {
    using Model = std::conditional_t<
        K == TwoRotaryKind::kCB, CCbModel,
        std::conditional_t<K == TwoRotaryKind::kCA, CCaModel,
                           std::conditional_t<K == TwoRotaryKind::kBC, CBcModel, CAbModel>>>;
    static constexpr TwoRotaryKind kKind = K;
    static constexpr uint32_t kClassId = K == TwoRotaryKind::kCB   ? 0x05010093
                                         : K == TwoRotaryKind::kCA ? 0x05010124
                                         : K == TwoRotaryKind::kBC ? 0x0501011F
                                                                   : 0x05010101;
    static constexpr uint32_t kDofCount = 2;
    static constexpr uint32_t kMcsChartType = 1;
    static constexpr bool kModelHoldsLinkBodies = true;
    static constexpr int32_t kMissingInput = static_cast<int32_t>(K == TwoRotaryKind::kCB   ? 0x98118FC3u
                                                                  : K == TwoRotaryKind::kCA ? 0x98118F69u
                                                                  : K == TwoRotaryKind::kBC ? 0x98118F6Cu
                                                                                            : 0x98118FC4u);
    using Dynamics = SerialDynamics<KyTwoRotary, 2>;

    static const uint16_t* DofCodes() {
        static const uint16_t codes[2] = {K == TwoRotaryKind::kCB || K == TwoRotaryKind::kCA ? uint16_t{0x64}
                                          : K == TwoRotaryKind::kBC                          ? uint16_t{0x54}
                                                                                             : uint16_t{0x44},
                                          K == TwoRotaryKind::kCA   ? uint16_t{0x44}
                                          : K == TwoRotaryKind::kBC ? uint16_t{0x64}
                                                                    : uint16_t{0x54}};
        return codes;
    }
    static int32_t Forward(const Model& m, CalcContext& context);
    static int32_t Inverse(const Model& m, CalcContext& context);
    // Elbow 1 for q1 > 0, else 2 (NaN and 0 too); BC writes none.
    static int32_t SolutionConfiguration(const Model&, const double* positions, McsConfiguration* config)
        requires(K != TwoRotaryKind::kBC)
    {
        return TwoRotaryConfiguration(positions, config);
    }
    static void LinkFrames(const Model& m, const CalcContext& context, Frame3x4* links);
    static void LinkStates(const Model& m, const CalcContext& context, FrameState* links);
    static int32_t EvaluateLinkFrames(const Model& m, const CoordinateJet* jets, FrameState* local) {
        return TwoRotaryLinkFrames(K, m, jets, local, kMissingInput);
    }
    static int32_t EvaluateForwardState(const Model& m, CalcContext& context);

    static int32_t DynamicsTerms(const Model& m, CalcContext& c, double* forces) {
        return Dynamics::InverseDynamics(m, c.dofJets, forces != nullptr ? forces : c.dofForces, Twist{}, c);
    }
    static int32_t ForwardDynamicsTerms(const Model& m, CalcContext& c, const double* forces, CoordinateJet* jets) {
        return Dynamics::ForwardDynamics(m, forces, jets, Twist{}, c);
    }
    static RtSharedPtr<CTrafoCoreBase> CreateCore() { return MakeShared<CTrafoCore<KyTwoRotary>>(); }
};

using KyS2D_CB = KyTwoRotary<TwoRotaryKind::kCB>;
using KyS2D_CA = KyTwoRotary<TwoRotaryKind::kCA>;
using KyS2D_BC = KyTwoRotary<TwoRotaryKind::kBC>;
using KyS2D_AB = KyTwoRotary<TwoRotaryKind::kAB>;

// Compiled once, in objects/rows/two_axis_rows.cpp: a unit that names one of these cores links that copy.
extern template class CTrafoCoreDynamics<KyS2D_CB>;
extern template class CTrafoCore<KyS2D_CB>;
extern template class CTrafoCoreDynamics<KyS2D_CA>;
extern template class CTrafoCore<KyS2D_CA>;
extern template class CTrafoCoreDynamics<KyS2D_BC>;
extern template class CTrafoCore<KyS2D_BC>;
extern template class CTrafoCoreDynamics<KyS2D_AB>;
extern template class CTrafoCore<KyS2D_AB>;
