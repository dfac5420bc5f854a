// What the serial two-axis classes share: the slide frame state along a
// direction, with the order helpers, the slot charts and the forward into
// the tool frame state that they take from the shared layers.
#pragma once

#include "charts/kernels/chart_kernel_types.h"
#include "kinematics/base/calc_context.h"
#include "kinematics/base/forward_state.h"
#include "kinematics/base/kin_model_base.h"
#include "kinematics/base/chart_conversion.h"
#include "kinematics/kernels/jet_orders.h"
#include "kinematics/models/two_axis_models.h"
#include "math/frames/frame_state.h"
#include "math/frames/frame_state_offsets.h"

#include <cstdint>

inline constexpr int32_t kTwoAxisOutOfReach = static_cast<int32_t>(0x98118159u);

// Identity rotation, t = q dir, linear parts q', q'', q''' along dir.
void SlideFrameState(const Vec3& dir, const CoordinateJet& q, FrameState& out);
