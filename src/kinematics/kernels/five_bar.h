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

// The driven five-bar: drives at (-drive, 0) and (+drive, 0) turn inner arms
// pointing along (-cos q1, -sin q1) and (cos q2, -sin q2); the outer arms
// end at platform joints `platform` apart on a platform that does not turn,
// so the mechanism closes as a five-bar meeting in the platform centre with
// both drives moved inwards by platform / 2.
struct FiveBarArms {
    double inner, outer, drive, platform;
};

// The effective elbows (x, y) at the drive positions.
void FiveBarElbows(const FiveBarArms& arms, double q1, double q2, double* a, double* b);
// The platform centre's x and y jets of the drive jets q[0], q[1] up to
// `order` (0-3, above it zero); the closure's failures, nothing written.
HRESULT FiveBarForwardOfDrives(const FiveBarArms& arms, const CoordinateJet* q, int order, CoordinateJet* xy);
// The drive jets of the platform centre's jets: each arm a two-link arm with
// its elbow outwards, arm 1 seeing the point from its drive turned by half a
// turn, arm 2 mirrored in x. Orders up to `order` of q[0], q[1] are written
// only when both arms solve; else the first arm's failure (0x98118159 out
// of reach or stretched, 0x98118156 a length not > 0).
HRESULT FiveBarInverse(const FiveBarArms& arms, const CoordinateJet* xy, int order, CoordinateJet* q);
// Elbow 1, platform joint 1, elbow 2, platform joint 2 at the drive
// positions and the platform centre (x, y), each wrapped into [-pi, pi).
void FiveBarPassiveJoints(const FiveBarArms& arms, const double* q, double x, double y, double* out);
