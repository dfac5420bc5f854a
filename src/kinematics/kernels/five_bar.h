// Planar five-bar closure: the point at distance r from two moving centres
// c1, c2 (x, y jets each), the intersection with the smaller y. Orders 0-3;
// entries above the order are zero. 0x98118158 when the centres coincide
// (squared distance not > 1e-12) or the circles do not cross (4 r^2 / s - 1
// not > 1e-12); nothing written then.
#pragma once

#include "math/frames/geometry_types.h"
#include "runtime/interfaces/result_codes.h"

inline constexpr HRESULT kHrFiveBarNoClosure = Hr(0x98118158u);

HRESULT FiveBarForwardPos(double r, const CoordinateJet* c1, const CoordinateJet* c2, CoordinateJet* p);
HRESULT FiveBarForwardVel(double r, const CoordinateJet* c1, const CoordinateJet* c2, CoordinateJet* p);
HRESULT FiveBarForwardAcc(double r, const CoordinateJet* c1, const CoordinateJet* c2, CoordinateJet* p);
HRESULT FiveBarForwardJerk(double r, const CoordinateJet* c1, const CoordinateJet* c2, CoordinateJet* p);
