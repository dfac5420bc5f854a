/*
 * Multiplies a fixed base by four joint frames and keeps the product after each joint. For orders
 * above position the rates are first loaded into the joint twists, then the chain is composed into
 * the partial states, and the last one is copied out. The position entries of the jets are not
 * read, so the joint poses must be up to date before any evaluation.
 */
#include "kinematics/kernels/joint_chain4.h"

#include "math/frames/coordinate_jet.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"
#include "math/frames/frame_state_offsets.h"

namespace {
namespace joint_chain4_detail {

// The twist component (linear x, y, z, angular x, y, z) of a DOF code, or -1.
int RateComponent(uint16_t code) {
    switch (code) {
    case 0x11: return 0;  // MCS_X
    case 0x31: return 2;  // MCS_Z
    case 0x54: return 4;  // MCS_B
    case 0x64: return 5;  // MCS_C
    default: return -1;
    }
}

// Relies on x, y and z lying next to each other in a vector; c must be 0 to 5, so callers rule out
// -1 first.
double& ComponentOf(Twist& t, int c) { return c < 3 ? (&t.v.x)[c] : (&t.w.x)[c - 3]; }

template <int Order>
void LoadRates(JointChain4& chain, const CoordinateJet* jets) {
    for (int i = 0; i < 4; ++i) {
        FrameState& j = chain.joints[i];
        Twist* twists[3] = {&j.vel, &j.acc, &j.jerk};
        const double rates[3] = {jets[i].vel, jets[i].acc, jets[i].jerk};
        const int c = RateComponent(chain.jointCodes[i]);
        // Each twist is cleared before its one component is set, so nothing stays from an earlier
        // call. Code 0x64 puts the rate into the angular z component; a joint whose code is not
        // listed contributes its pose but no motion.
        for (int k = 0; k < Order; ++k) {
            *twists[k] = Twist{};
            if (c >= 0) ComponentOf(*twists[k], c) = rates[k];
        }
    }
}

template <int Order>
void Compose(JointChain4& chain, FrameState& out) {
    // The base does not move, so the running state starts with zero twists.
    FrameState s{};
    s.pose = chain.base;
    for (int i = 0; i < 4; ++i) {
        FrameState& p = chain.partial[i];
        if constexpr (Order == 0) {
            PostMultiplyFrame(s.pose, chain.joints[i].pose);
            // Only the orders composed are stored; the higher twists of the partial states keep
            // what an earlier evaluation left there.
            p.pose = s.pose;
        } else if constexpr (Order == 1) {
            PostMultiplyFrameStateVel(s, chain.joints[i]);
            p.pose = s.pose;
            p.vel = s.vel;
        } else if constexpr (Order == 2) {
            PostMultiplyFrameStateAcc(s, chain.joints[i]);
            p.pose = s.pose;
            p.vel = s.vel;
            p.acc = s.acc;
        } else {
            PostMultiplyFrameState(s, chain.joints[i]);
            CopyFrameState(p, s);
        }
    }
    const FrameState& end = chain.partial[3];
    if constexpr (Order == 3) {
        CopyFrameState(out, end);
    } else {
        out.pose = end.pose;
        if constexpr (Order >= 1) out.vel = end.vel;
        if constexpr (Order >= 2) out.acc = end.acc;
    }
}

}  // namespace joint_chain4_detail
}  // namespace

HRESULT EvaluateJointChain4Pos(JointChain4& chain, const CoordinateJet*, FrameState& out) {
    joint_chain4_detail::Compose<0>(chain, out);
    return 0;
}

HRESULT EvaluateJointChain4PosVel(JointChain4& chain, const CoordinateJet* jets, FrameState& out) {
    joint_chain4_detail::LoadRates<1>(chain, jets);
    joint_chain4_detail::Compose<1>(chain, out);
    return 0;
}

HRESULT EvaluateJointChain4PosVelAcc(JointChain4& chain, const CoordinateJet* jets, FrameState& out) {
    joint_chain4_detail::LoadRates<2>(chain, jets);
    joint_chain4_detail::Compose<2>(chain, out);
    return 0;
}

HRESULT EvaluateJointChain4PosToJerk(JointChain4& chain, const CoordinateJet* jets, FrameState& out) {
    joint_chain4_detail::LoadRates<3>(chain, jets);
    joint_chain4_detail::Compose<3>(chain, out);
    return 0;
}

void SinCosOfCoordinateJet2(double* sinOut, double* cosOut, const double* angle) {
    CoordinateJet s{}, c{};
    // The jerk entry is a filler: the third derivatives it affects are not copied out.
    SinCosOfCoordinateJet(s, c, CoordinateJet{angle[0], angle[1], angle[2], 0.0});
    sinOut[0] = s.pos, sinOut[1] = s.vel, sinOut[2] = s.acc;
    cosOut[0] = c.pos, cosOut[1] = c.vel, cosOut[2] = c.acc;
}
