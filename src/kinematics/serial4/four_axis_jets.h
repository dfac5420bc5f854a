// What only the four-axis classes add to the shared jet helpers: the copy of
// orders into the outputs and the upright-flange test.
#pragma once

#include "kinematics/kernels/jet_orders.h"
#include "math/frames/geometry_types.h"

#include <cmath>

namespace four_axis_jets {

using namespace jet_orders;

inline constexpr double kUprightTolerance = 1e-8;

// Orders 0 .. top of the jets into the outputs.
inline void WriteOrders(const CoordinateJet* from, CoordinateJet* to, int count, int top) {
    for (int i = 0; i < count; ++i)
        for (int k = 0; k <= top; ++k) At(to[i], k) = At(from[i], k);
}

// An upright tool z axis and no angular rates about horizontal axes; the
// jerk twist is not examined. A NaN fails.
inline bool UprightWithoutTilt(const FrameState& s) {
    const RotationMatrix& R = s.pose.R;
    return std::fabs(R(0, 2)) + std::fabs(R(1, 2)) < kUprightTolerance && R(2, 2) > 0.0 &&
           std::fabs(s.vel.w.x) < kUprightTolerance && std::fabs(s.vel.w.y) < kUprightTolerance &&
           std::fabs(s.acc.w.x) < kUprightTolerance && std::fabs(s.acc.w.y) < kUprightTolerance;
}

}  // namespace four_axis_jets
