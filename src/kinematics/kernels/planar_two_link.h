// Drive angle of a rotary arm in its own plane: the inner arm (length L1,
// constant) turns about the drive joint, the elbow lies at the effective
// length r from the target (dx, dz) relative to the joint. Fixed branch:
// sin(phi) >= 0. Full four-entry jets are written; only orders up to the
// operation's are meaningful.
#pragma once

#include "math/frames/geometry_types.h"
#include "runtime/interfaces/result_codes.h"

inline constexpr HRESULT kHrPlanarLinkInvalidLength = Hr(0x98118156u);
inline constexpr HRESULT kHrPlanarLinkOutOfReach = Hr(0x98118159u);

// theta: drive angle, phi: angle between inner arm and effective length.
HRESULT SolvePlanarTwoLinkPos(double l1, const CoordinateJet& r, const CoordinateJet& dx, const CoordinateJet& dz,
                              CoordinateJet& theta, CoordinateJet& phi);
HRESULT SolvePlanarTwoLinkVel(double l1, const CoordinateJet& r, const CoordinateJet& dx, const CoordinateJet& dz,
                              CoordinateJet& theta, CoordinateJet& phi);
HRESULT SolvePlanarTwoLinkAcc(double l1, const CoordinateJet& r, const CoordinateJet& dx, const CoordinateJet& dz,
                              CoordinateJet& theta, CoordinateJet& phi);
HRESULT SolvePlanarTwoLinkJerk(double l1, const CoordinateJet& r, const CoordinateJet& dx, const CoordinateJet& dz,
                               CoordinateJet& theta, CoordinateJet& phi);
