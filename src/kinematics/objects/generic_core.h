// The generic core of N DOFs: DOFs 0 to 2 move along x, y and z, DOF 3 turns
// about z, further DOFs are carried; no DOFs is the identity. It stands in
// for the cores of the transformation families in the test build.
#pragma once

#include <cmath>
#include <cstdint>

#include "kinematics/base/kin_model_base.h"
#include "kinematics/base/trafo_core.h"
#include "math/frames/frame_algebra.h"

inline constexpr int32_t kGenericCoreMissingInput = static_cast<int32_t>(0x98118F87u);

// The frame state of translation (q0, q1, q2) then rotation q3 about z, with
// spatial twists; absent DOFs count as 0.
void GenericCoreForward(const CoordinateJet* q, uint32_t count, FrameState& out);
// The DOF jets of a frame state; the rotation only when there are 4 DOFs.
void GenericCoreInverse(const FrameState& s, uint32_t count, CoordinateJet* q);

template <uint32_t N>
struct GenericCoreClass {
    using Model = CKinModelBase;
    static constexpr uint32_t kDofCount = N;
    static constexpr int32_t kMissingInput = kGenericCoreMissingInput;
    static const uint16_t* DofCodes() {
        // Linear x, y, z, the rotation about z, then linear.
        static const uint16_t codes[16] = {0x11, 0x21, 0x31, 0x64, 0x11, 0x21, 0x31, 0x11,
                                           0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11};
        return codes;
    }
    static int32_t Forward(const Model&, CalcContext& context) {
        if (N != 0 && context.dofJets == nullptr) return kMissingInput;
        GenericCoreForward(context.dofJets, N, context.mechanismFrameState);
        return 0;
    }
    static int32_t Inverse(const Model&, CalcContext& context) {
        if (N != 0 && context.dofJets == nullptr) return kMissingInput;
        GenericCoreInverse(context.mechanismFrameState, N, context.dofJets);
        return 0;
    }
};
