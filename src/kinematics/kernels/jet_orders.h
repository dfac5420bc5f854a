// Jet and angle helpers the transformation families share: orders by index,
// the highest flagged order, the stacked chart conversion by coordinate,
// angle wrapping and turn counts.
#pragma once

#include "charts/kernels/chart_kernel_types.h"
#include "kinematics/kernels/jet_arithmetic.h"
#include "math/frames/geometry_types.h"

#include <cmath>
#include <cstdint>

namespace jet_orders {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr double kHalfPi = 1.5707963267948966;

// The highest flagged order, -1 for none.
inline int TopOrder(const uint8_t* flags) {
    for (int k = 3; k >= 0; --k)
        if (flags[k] != 0) return k;
    return -1;
}

using kin_jets::At;

inline CoordinateJet Scaled(const CoordinateJet& j, double s) { return {s * j.pos, s * j.vel, s * j.acc, s * j.jerk}; }
inline CoordinateJet Sum(const CoordinateJet& a, const CoordinateJet& b, double s = 1.0) {
    return {a.pos + s * b.pos, a.vel + s * b.vel, a.acc + s * b.acc, a.jerk + s * b.jerk};
}

// Coordinate i (x, y, z, c, b, a) of the stacked conversion as a jet.
inline CoordinateJet StackedJet(const StackedJets6& s, int i) {
    return {s.v[i], s.v[6 + i], s.v[12 + i], s.v[18 + i]};
}

inline double WrapAngle(double w) {
    if (w < -kPi || w >= kPi) w -= std::floor((w + kPi) / kTwoPi) * kTwoPi;
    return w;
}

// floor((s + pi) / 2 pi); 0 for a value no 32-bit count holds.
inline int32_t TurnCount(double s) {
    const double t = std::floor((s + kPi) / kTwoPi);
    if (!(t > -2147483649.0 && t < 2147483648.0)) return 0;
    return static_cast<int32_t>(t);
}

}  // namespace jet_orders

// 0 none, else 1 + the highest flagged order (position 1 .. jerk 4).
int TwoAxisHighestOrder(const uint8_t* flags);
// x, y, z and the C-B-A angles of a frame state with the orders below `top`
// (the others zero).
void FrameToChartJetsCba(const FrameState& frame, int top, StackedJets6& out);
// Order k of coordinate i of stacked jets.
inline double StackedAt(const StackedJets6& jets, int i, int k) { return jets.v[6 * k + i]; }
double& JetOrder(CoordinateJet& jet, int k);
double JetOrder(const CoordinateJet& jet, int k);
// a - 2 pi floor((a + pi) / 2 pi) when a lies outside [-pi, pi).
inline double WrapAngleToPi(double a) { return jet_orders::WrapAngle(a); }
