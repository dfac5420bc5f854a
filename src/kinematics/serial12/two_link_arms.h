// The planar arms on two rotary axes about parallel z axes.
//   KyS2D_CCc: a two-link arm (inner arm l1, outer arm l2) whose tool joint
//   turns by -(q1 + q2), so the tool keeps the base frame's orientation;
//   machine coordinates X, Y (the XY chart). Elbow 1 takes q2 < 0. While
//   enabled, every validation couples actuator 0 to DOF 1 (default -1).
//   KyS2D_CCc2: a polar drive of three wheels: the tool point lies at
//   L(q2) + r3 from the centre in the direction q1, L the distance of wheel
//   2's rim point (signed 2 r1 cos(q2 / 2) when r1 = r2); the tool frame
//   turns with q1. Elbow 1 takes |q2| > pi, Shoulder 1 takes q2 > 0.
//
// Links: 0 the base frame with the offset. CCc: 1 the turn q1, 2 the turn q2
// at the inner arm's end, 3 the dependent joint at the outer arm's end.
// CCc2: the wheel chain, 1 wheel 1 turned by q1 - phi, 2 wheel 2 on its rim
// turned by q2, 3 the rim point turned by phi - q2 and the tool point r3
// beyond it. Frame 4 the tool end on link 3 (three links, five frames).
// Neither class has dynamics.
#pragma once

#include "kinematics/base/trafo_core.h"
#include "kinematics/models/cc_component_model.h"
#include "kinematics/models/two_axis_models.h"

#include <cstdint>

struct KyS2D_CCc {
    using Model = CCcArmModel;
    static constexpr uint32_t kClassId = 0x05010018;
    static constexpr uint32_t kDofCount = 2;
    static constexpr uint32_t kLinkFrameCount = 5;
    static constexpr uint32_t kDofWord = 1;
    static constexpr uint32_t kMcsChartType = kMcsChartTypeXy;
    static constexpr bool kModelHoldsLinkBodies = true;
    static constexpr int32_t kMissingInput = static_cast<int32_t>(0x98118FB8u);

    static const uint16_t* DofCodes();
    // The dependent tool joint.
    static constexpr uint32_t kInternalJointCount = 1;
    static const uint16_t* InternalJointCodes();
    // The arm's end through the slot's XY chart; the dependent joint's
    // position -(q1 + q2) into the context's first extra output.
    static int32_t Forward(const Model& m, CalcContext& context);
    // Reach, an unturned frame in the plane and motion without turn or
    // z part, else 0x98118159; then the two-link inverse on the branch of
    // the request's elbow; the dependent joint's position as the forward's,
    // so a committed inverse stores it too.
    static int32_t Inverse(const Model& m, CalcContext& context);
    // Kind 5, the turns of q1 + q2, Elbow 1 for q2 < 0 (wrapped) else 2.
    static int32_t SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config);
    static void LinkFrames(const Model& m, const CalcContext& context, Frame3x4* links);
    static void LinkStates(const Model& m, const CalcContext& context, FrameState* links);

    static RtSharedPtr<CTrafoCoreBase> CreateCore() { return MakeShared<CTrafoCore<KyS2D_CCc>>(); }
};

struct KyS2D_CCc2 {
    using Model = CCCc2Model;
    static constexpr uint32_t kClassId = 0x0501016F;
    static constexpr uint32_t kDofCount = 2;
    static constexpr uint32_t kLinkFrameCount = 5;
    static constexpr uint32_t kMcsChartType = kMcsChartTypeXy;
    static constexpr bool kModelHoldsLinkBodies = true;
    static constexpr int32_t kMissingInput = static_cast<int32_t>(0x98118F87u);

    static const uint16_t* DofCodes();
    // Declared like CCc's; the third wheel turn is never stored.
    static constexpr uint32_t kInternalJointCount = 1;
    static const uint16_t* InternalJointCodes();
    static int32_t Forward(const Model& m, CalcContext& context);
    // A rotation about z only (|1 - |R22|| <= 1e-12 and the coupling terms
    // below 1e-8), else 0x98118159; then the polar inverse by Elbow and
    // Shoulder. Nothing written on failure.
    static int32_t Inverse(const Model& m, CalcContext& context);
    // Elbow 1 for |q2| > pi, Shoulder 1 for q2 > 1e-6; nothing else written.
    static int32_t SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config);
    static void LinkFrames(const Model& m, const CalcContext& context, Frame3x4* links);
    static void LinkStates(const Model& m, const CalcContext& context, FrameState* links);

    static RtSharedPtr<CTrafoCoreBase> CreateCore() { return MakeShared<CTrafoCore<KyS2D_CCc2>>(); }
};

// The polar angle of wheel 2's rim point in wheel 1's frame, with the half
// turn that keeps it at q2 / 2 when r1 = r2.
CoordinateJet PolarWheelAngle(const CCCc2Model& m, const CoordinateJet& q2);

// Compiled once, in objects/rows/two_axis_rows.cpp: a unit that names one of these cores links that copy.
extern template class CTrafoCoreDynamics<KyS2D_CCc>;
extern template class CTrafoCore<KyS2D_CCc>;
extern template class CTrafoCoreDynamics<KyS2D_CCc2>;
extern template class CTrafoCore<KyS2D_CCc2>;
