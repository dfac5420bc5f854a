// Jet helpers of the serial arms and the inverse of a planar arm with three
// parallel revolute axes. The cosine and sine of a jet are the frame
// algebra's SinCosOfCoordinateJet (truncated by the three-double callers).
#pragma once

#include "math/frames/geometry_types.h"
#include "runtime/interfaces/result_codes.h"

inline constexpr HRESULT kHrScaraOutOfReach = Hr(0x98118159u);

// a^2 + b^2 up to jerk.
void SumOfSquaresOfCoordinateJets(CoordinateJet& out, const CoordinateJet& a, const CoordinateJet& b);

// sqrt(r^2 - x^2), the other leg of a right triangle. The value is always
// written (0 for a non-positive radicand); the derivative slots only when it
// is positive, else they keep the caller's values. The 2 form stops at the
// acceleration and never touches the jerk slot.
void SqrtRSquaredMinusJetSquared(CoordinateJet& out, double r, const CoordinateJet& x);
void SqrtRSquaredMinusJetSquared2(CoordinateJet& out, double r, const CoordinateJet& x);

// Joints C1, C2, C3 of the arm (lengths l1, l2, l3) whose flange is at
// (x, y) with orientation c. negativeElbow puts C2 in [-pi, 0]. Positions
// are wrapped into [-pi, pi). 0x98118159 at or beyond full stretch or fold,
// outputs untouched. Only the orders up to the kernel's are meaningful.
HRESULT SolveScaraInversePos(double l1, double l2, double l3, bool negativeElbow, const CoordinateJet& x,
                             const CoordinateJet& y, const CoordinateJet& c, CoordinateJet& c1, CoordinateJet& c2,
                             CoordinateJet& c3);
HRESULT SolveScaraInversePosVel(double l1, double l2, double l3, bool negativeElbow, const CoordinateJet& x,
                                const CoordinateJet& y, const CoordinateJet& c, CoordinateJet& c1, CoordinateJet& c2,
                                CoordinateJet& c3);
HRESULT SolveScaraInversePosVelAcc(double l1, double l2, double l3, bool negativeElbow, const CoordinateJet& x,
                                   const CoordinateJet& y, const CoordinateJet& c, CoordinateJet& c1,
                                   CoordinateJet& c2, CoordinateJet& c3);
HRESULT SolveScaraInversePosToJerk(double l1, double l2, double l3, bool negativeElbow, const CoordinateJet& x,
                                   const CoordinateJet& y, const CoordinateJet& c, CoordinateJet& c1,
                                   CoordinateJet& c2, CoordinateJet& c3);
