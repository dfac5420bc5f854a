// The rotary T-delta: the Y-delta's mechanism with the drives in a T. Arms
// 1 and 3 (azimuths 90 and 270, the bar) share one set of dimensions, arm 2
// (azimuth 180, the stem) has its own and its drive joint may sit higher;
// the hooks are common to all three. The Y-delta's kernels do the work;
// the forward is refined by Newton steps on the exact inverse whenever an
// arm has hooks. No torque model.
#pragma once

#include "kinematics/models/rotary_delta_model.h"
#include "kinematics/parallel3/parallel_family.h"
#include "kinematics/parallel3/rotary_delta_y.h"

#include <array>
#include <cstdint>

struct KyP3D_3CdeltaT : KyParallelFamily {
    using Model = CDeltaTModel;
    static constexpr uint32_t kClassId = 0x05010129;
    static constexpr uint32_t kDofCount = 3;
    static constexpr uint32_t kDofWord = 11;
    static constexpr uint32_t kMcsChartType = 768;
    static constexpr bool kChartStaticFrames = true;
    static RtSharedPtr<CMcsChart> CreateChart(const Model* m, const Frame3x4& a, const Frame3x4& b) {
        return NewStaticFramesChart(kMcsChartType, m, a, b);
    }
    static constexpr uint32_t kInternalJointCount = kDeltaPassiveCount;
    static constexpr int32_t kMissingInput = kDeltaMissingInput;
    static constexpr size_t kContextSize = sizeof(CalcContext) + sizeof(DeltaScratch);
    static constexpr bool kModelHoldsLinkBodies = true;
    static constexpr std::array<uint32_t, 4> kLinkFrameGroups = KyP3D_3CdeltaY::kLinkFrameGroups;

    static const uint16_t* DofCodes() { return KyP3D_3CdeltaY::DofCodes(); }
    static const uint16_t* InternalJointCodes() { return KyP3D_3CdeltaY::InternalJointCodes(); }

    // The closed form treats hooks as a longer outer arm, exact only while
    // each platform joint stays in its arm plane: any hook asks for Newton
    // steps on the inverse.
    static bool NeedsRefinement(const CDeltaModel& m) {
        return m.hookFlag[0] != 0 || m.hookFlag[1] != 0 || m.hookFlag[2] != 0;
    }
    // The Y-delta's forward of the highest requested order, refined when
    // NeedsRefinement (0x98118F7A without a common point), the passive
    // joints into the context's joint outputs.
    static int32_t Forward(const Model& m, CalcContext& context) {
        return KyP3D_3CdeltaY::Forward(m, context, NeedsRefinement(m));
    }
    // The Y-delta's: the inverse per arm (0x98118159 turned, spinning or out
    // of reach, earlier arms written), the link frames of the arm tree.
    static int32_t Inverse(const Model& m, CalcContext& context) { return KyP3D_3CdeltaY::Inverse(m, context); }
    static void LinkFrames(const Model& m, const CalcContext& context, Frame3x4* links) {
        KyP3D_3CdeltaY::LinkFrames(m, context, links);
    }
    static void LinkStates(const Model& m, const CalcContext& context, FrameState* links) {
        KyP3D_3CdeltaY::LinkStates(m, context, links);
    }

    static RtSharedPtr<CTrafoCoreBase> CreateCore() { return MakeShared<CTrafoCore<KyP3D_3CdeltaT>>(); }
};

// Compiled once, in objects/rows/delta_rows.cpp: a unit that names the core links that copy.
extern template class CTrafoCoreDynamics<KyP3D_3CdeltaT>;
extern template class CTrafoCore<KyP3D_3CdeltaT>;
