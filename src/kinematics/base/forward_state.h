// The forward into the context's tool frame state that the dynamics
// template and the chains evaluate, for a class whose forward leaves the
// mechanism and local tool frame states in the context.
#pragma once

#include "kinematics/base/calc_context.h"
#include "kinematics/base/kin_model_base.h"
#include "math/frames/frame_state.h"
#include "math/frames/frame_state_offsets.h"

#include <cstdint>

// The base and tool frames and the parent's motion taken onto the context's
// mechanism frame state, into its local and its tool frame state.
inline void ToolFrameStateFromMechanism(const CKinModelBase& m, CalcContext& context) {
    RemoveBaseAndToolOffsets(m.OffsetSettings(), context.mechanismFrameState, context.localToolFrameState);
    context.toolFrameState = context.localToolFrameState;
    if (m.hasParent()) {
        FrameState parent;
        m.GetParentFrameState(parent);
        PostMultiplyFrameState(context.toolFrameState, parent);
    }
}

// The class's forward at the context's jets, then the base and tool frames
// and the parent's motion, into the context's tool frame state.
template <class Class>
int32_t TwoAxisEvaluateForwardState(const typename Class::Model& m, CalcContext& context) {
    const int32_t code = Class::Forward(m, context);
    if (code < 0) return code;
    ToolFrameStateFromMechanism(m, context);
    return 0;
}
