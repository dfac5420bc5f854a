// Jet helpers of the serial arms and the inverse of a planar arm with three
// parallel revolute axes. The cosine and sine of a jet are the frame
// algebra's SinCosOfCoordinateJet (truncated by the three-double callers).
#pragma once

#include "math/frames/geometry_types.h"
#include "runtime/interfaces/result_codes.h"

inline constexpr HRESULT kHrScaraOutOfReach = Hr(0x98118159u);
inline constexpr HRESULT kHrTwoLinkInvalidLength = Hr(0x98118156u);

// a^2 + b^2 and a^2 - b^2 up to jerk.
void SumOfSquaresOfCoordinateJets(CoordinateJet& out, const CoordinateJet& a, const CoordinateJet& b);
void DifferenceOfSquaresOfCoordinateJets(CoordinateJet& out, const CoordinateJet& a, const CoordinateJet& b);

// sqrt(r^2 - x^2), the other leg of a right triangle. The value is always
// written (0 for a non-positive radicand); the derivative slots only when it
// is positive, else they keep the caller's values. The 2 form stops at the
// acceleration and never touches the jerk slot.
void SqrtRSquaredMinusJetSquared(CoordinateJet& out, double r, const CoordinateJet& x);
void SqrtRSquaredMinusJetSquared2(CoordinateJet& out, double r, const CoordinateJet& x);

// a -= b component-wise (three resp. two doubles); returns a.
double* SubtractVec3InPlace(double* a, const double* b);
double* SubtractVec2InPlace(double* a, const double* b);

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

// Two-link planar arm: xy holds the target's x and y jets, q receives q1
// and q2 (entries above the level 0). 0x98118156 for a length not > 0;
// 0x98118159 when |cos q2| reaches 0.999999999999 (stretched or folded).
// Nothing written on failure.
HRESULT SolveTwoLinkPlanarIkPos(double l1, double l2, bool negativeElbow, const CoordinateJet* xy, CoordinateJet* q);
HRESULT SolveTwoLinkPlanarIkVel(double l1, double l2, bool negativeElbow, const CoordinateJet* xy, CoordinateJet* q);
HRESULT SolveTwoLinkPlanarIkAcc(double l1, double l2, bool negativeElbow, const CoordinateJet* xy, CoordinateJet* q);
HRESULT SolveTwoLinkPlanarIkJerk(double l1, double l2, bool negativeElbow, const CoordinateJet* xy, CoordinateJet* q);

// Its forward: X = l1 cos q1 + l2 cos(q1 + q2), Y = l1 sin q1 + l2 sin(q1 + q2)
// up to the kernel's order. Only the orders up to it are read and written;
// 0x98118156 with x and y untouched unless both lengths are > 0.
HRESULT TwoLinkPlanarFkPos(double l1, double l2, const CoordinateJet& q1, const CoordinateJet& q2, CoordinateJet& x,
                           CoordinateJet& y);
HRESULT TwoLinkPlanarFkVel(double l1, double l2, const CoordinateJet& q1, const CoordinateJet& q2, CoordinateJet& x,
                           CoordinateJet& y);
HRESULT TwoLinkPlanarFkAcc(double l1, double l2, const CoordinateJet& q1, const CoordinateJet& q2, CoordinateJet& x,
                           CoordinateJet& y);
HRESULT TwoLinkPlanarFkJerk(double l1, double l2, const CoordinateJet& q1, const CoordinateJet& q2, CoordinateJet& x,
                            CoordinateJet& y);

// asin(d / sqrt(x^2 + y^2)): the angle at which an arm plane offset sideways
// by d sees the point. 0 when |d| <= 1e-12 (orders up to the level);
// 0x98118159 with out unchanged when x^2 + y^2 <= 1e-12 or the radius is not
// above |d|. Entries above the level are 0.
HRESULT OffsetAngleJetPos(double d, const CoordinateJet& x, const CoordinateJet& y, CoordinateJet& out);
HRESULT OffsetAngleJetPosVel(double d, const CoordinateJet& x, const CoordinateJet& y, CoordinateJet& out);
HRESULT OffsetAngleJetPosVelAcc(double d, const CoordinateJet& x, const CoordinateJet& y, CoordinateJet& out);
HRESULT OffsetAngleJetPosToJerk(double d, const CoordinateJet& x, const CoordinateJet& y, CoordinateJet& out);
