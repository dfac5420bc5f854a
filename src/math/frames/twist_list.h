// The list of joint twists of a chain (the columns of its Jacobian) and the
// operations on it. The list owns nothing: its owner provides the frame and
// the twist storage and appends by writing behind the last twist.
#pragma once

#include <cstdint>

#include "math/frames/geometry_types.h"

struct TwistList {
    Frame3x4* frame;  // the frame the twists were last expressed in
    Twist* twists;
    uint32_t count;
};

// The operations below work on at most this many twists.
inline constexpr uint32_t kTwistListMaxSolved = 6;

// With F the pose of `state`: list frame := frame * F, and every twist is
// re-expressed in the new frame (the adjoint of F^-1).
void ShiftTwistListFrame(TwistList& list, const FrameState& state);

// out := sum of weights[i] * twist i; zero for an empty list.
void WeightedSumOfTwists(const TwistList& list, const double* weights, Twist& out);

// Coefficients c with sum c_i twist_i = target on the pivot rows of the 6 x n
// system (columns the twists, rows v_x .. w_z); any part of the target outside
// the span of the twists is ignored. False, with the output untouched, for
// more than six twists; false when the twists are dependent.
bool SolveTwistCoefficients(const TwistList& list, const Twist& target, double* coefficients);

// out := sum over pairs i < j of rates[i] rates[j] [twist i, twist j]: for the
// spatial joint twists of a serial chain from base to tool, the term dJ/dt q'
// of the Cartesian acceleration. False, with the output untouched, for more
// than six twists.
bool JacobianDerivativeTimesRates(const TwistList& list, const double* rates, Twist& out);
