// Scalar functions carried through time derivatives up to the jerk. A jet is
// four doubles (value, first, second, third derivative), a CoordinateJet or
// any four consecutive doubles; inputs are read only up to the orders used.
//
// The atan2 jets set all four output entries; every other function writes
// only the entries its comment names, also when a guard stops it. The guards
// are the only protection: callers that need defined derivatives at a guarded
// point clear their output first. Nothing allocates or fails.
#pragma once

#include "math/frames/geometry_types.h"

// ---- atan2(y, x) ----------------------------------------------------------------
// Derivatives of atan(y/x) while |x0| > 1e-12; else of -x/y alone while
// |y0| > 1e-12 (the near-vertical branch, first order in x/y); else zero.
void Atan2JetPos(double* out, const double* y, const double* x);
void Atan2JetPosVel(double* out, const double* y, const double* x);
void Atan2JetPosVelAcc(double* out, const double* y, const double* x);
void Atan2JetPosToJerk(double* out, const double* y, const double* x);

// ---- Euclidean norms ------------------------------------------------------------
// r0 always; the derivatives of the orders named only when r0 > 0.
void Hypot2JetPosVel(double* out, const double* a, const double* b);
void Hypot2JetPosVelAcc(double* out, const double* a, const double* b);
void Hypot2JetPosToJerk(double* out, const double* a, const double* b);
void Norm3JetPosVel(double* out, const double* a, const double* b, const double* c);
void Norm3JetPosToJerk(double* out, const double* a, const double* b, const double* c);
// Orders 1 to 3 from the r0 already in out (neither recomputed nor written).
void Norm3JetVelToJerk(double* out, const double* a, const double* b, const double* c);

// ---- acos -----------------------------------------------------------------------
// The value of x clamped to [-1, 1] when it lies outside by at most 1e-8
// (farther out it is NaN); derivatives from the unclamped x0 only while
// 1 - x0^2 > 1e-8.
void AcosClamped(double* out, const double* x);
void AcosJetPosVel(double* out, const double* x);
void AcosJetPosVelAcc(double* out, const double* x);
void AcosJetPosToJerk(double* out, const double* x);
// Orders 1 to 3; the value entry is never written.
void AcosJetVelToJerk(double* out, const double* x);
// Orders 2 and 3 from the first derivative already in out.
void AcosJetAccJerk(double* out, const double* x);

// ---- Square root and arcsine (no guard) ------------------------------------------
// sqrt at q0 = 0 gives infinite derivatives, asin at |x0| = 1 infinite ones
// and NaN beyond.
// Clear all four entries, then fill orders 0, 0-1 or 0-2; return out.
CoordinateJet& MakeSqrtJetPos(CoordinateJet& out, const CoordinateJet& q);
CoordinateJet& MakeSqrtJetPosVel(CoordinateJet& out, const CoordinateJet& q);
CoordinateJet& MakeSqrtJetPosVelAcc(CoordinateJet& out, const CoordinateJet& q);
CoordinateJet& MakeAsinJetPos(CoordinateJet& out, const CoordinateJet& x);
CoordinateJet& MakeAsinJetPosVel(CoordinateJet& out, const CoordinateJet& x);
CoordinateJet& MakeAsinJetPosVelAcc(CoordinateJet& out, const CoordinateJet& x);
// Orders 0 to 2 only: the jerk entry is not touched.
void SqrtJetPosVelAcc(CoordinateJet& out, const CoordinateJet& q);
void AsinJetPosVelAcc(CoordinateJet& out, const CoordinateJet& x);
// All four orders.
void SqrtJetPosToJerk(CoordinateJet& out, const CoordinateJet& q);
void AsinJetPosToJerk(CoordinateJet& out, const CoordinateJet& x);
