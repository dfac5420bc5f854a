// The oval track a linear mover runs on (KyS1D_RukCircular): one DOF, the
// track coordinate s along the centre line from the start of the first
// straight, unbounded (it counts laps). The hook set of the shared core
// CTrafoCore<Class>: the mover's frame state to jerk in the track's base
// frame, no inverse, links track / mover / tool end, and the Newton-Euler
// dynamics of SerialDynamics with the track's projection of the mover's
// wrench onto s.
//
// Layout in the plane z = 0: the first straight runs from (0, R) to (L, R),
// the first arc turns clockwise about (L, 0) down to (L, -R), the second
// straight runs back to (0, -R), the second arc turns clockwise about the
// origin. Twists are spatial (in the base); the mover's x axis points along
// the direction of travel.
#pragma once

#include "kinematics/base/forward_state.h"
#include "kinematics/base/trafo_core.h"
#include "kinematics/models/serial_dynamics.h"
#include "kinematics/models/single_axis_models.h"

#include <cstdint>

inline constexpr uint32_t kClassIdRukCircular = 0x0501014B;
inline constexpr uint16_t kRukCircularDofCode = 0x72;
inline constexpr int32_t kRukCircularMissingInput = static_cast<int32_t>(0x98119000u);
inline constexpr int32_t kRukCircularNoInverse = static_cast<int32_t>(0x98118F86u);

// The mover's frame state at the track jet (s, v, a, j); closed form, one
// remainder, one sine and cosine.
void EvaluateTrackFrameState(const CRukCircularModel& model, const CoordinateJet& q, FrameState& out);

int32_t RukCircularForward(const CRukCircularModel& model, CalcContext& context);
int32_t RukCircularInverse(const CRukCircularModel& model, CalcContext& context);
void RukCircularLinkFrames(const CRukCircularModel& model, const CalcContext& context, Frame3x4* links);
void RukCircularLinkStates(const CRukCircularModel& model, const CalcContext& context, FrameState* links);
int32_t RukCircularEvaluateLinkFrames(const CRukCircularModel& model, const CoordinateJet* jets, FrameState* local);

struct KyS1D_RukCircular {
    using Model = CRukCircularModel;
    static constexpr uint32_t kClassId = kClassIdRukCircular;
    static constexpr uint32_t kDofCount = 1;
    static constexpr uint32_t kMcsChartType = 1;
    static constexpr bool kModelHoldsLinkBodies = true;
    // Revalidate binds the coupling to the configuration before it commits.
    static constexpr bool kAttachOnRevalidate = true;
    static constexpr int32_t kMissingInput = kRukCircularMissingInput;
    using Dynamics = SerialDynamics<KyS1D_RukCircular, 1>;

    static const uint16_t* DofCodes() {
        static const uint16_t codes[1] = {kRukCircularDofCode};
        return codes;
    }
    static int32_t Forward(const Model& m, CalcContext& c) { return RukCircularForward(m, c); }
    static int32_t Inverse(const Model& m, CalcContext& c) { return RukCircularInverse(m, c); }
    static void LinkFrames(const Model& m, const CalcContext& c, Frame3x4* links) { RukCircularLinkFrames(m, c, links); }
    static void LinkStates(const Model& m, const CalcContext& c, FrameState* links) {
        RukCircularLinkStates(m, c, links);
    }
    static int32_t EvaluateLinkFrames(const Model& m, const CoordinateJet* jets, FrameState* local) {
        return RukCircularEvaluateLinkFrames(m, jets, local);
    }
    static int32_t EvaluateForwardState(const Model& m, CalcContext& c) {
        return TwoAxisEvaluateForwardState<KyS1D_RukCircular>(m, c);
    }
    // Per unit track rate the mover's body twist is (1, 0, 0, 0, 0, w): the
    // joint takes up force x plus w times the moment about z.
    static double JointForce(const Model& m, uint32_t, const Twist& wrench, const CalcContext& c) {
        const double s = c.dofJets != nullptr ? c.dofJets[0].pos : 0.0;
        return wrench.v.x + m.ArcWeight(s) * wrench.w.z;
    }
    static int32_t DynamicsTerms(const Model& m, CalcContext& c, double* forces) {
        return Dynamics::InverseDynamics(m, c.dofJets, forces != nullptr ? forces : c.dofForces, Twist{}, c);
    }
    static int32_t ForwardDynamicsTerms(const Model& m, CalcContext& c, const double* forces, CoordinateJet* jets) {
        return Dynamics::ForwardDynamics(m, forces, jets, Twist{}, c);
    }

    static RtSharedPtr<CTrafoCoreBase> CreateCore() { return MakeShared<CTrafoCore<KyS1D_RukCircular>>(); }
};

// Compiled once, in objects/rows/single_axis_rows.cpp: a unit that names the core links that copy.
extern template class CTrafoCoreDynamics<KyS1D_RukCircular>;
extern template class CTrafoCore<KyS1D_RukCircular>;
