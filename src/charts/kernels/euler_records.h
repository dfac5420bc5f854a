// The sine/cosine records of the four kinds of angle sequences, their
// third-order terms, and the second angle solution of a rotation.
//
// A record (S1, C1, S2, C2, S3, C3) holds the canonical angles of a sequence
// (its angles in its canonical axes, negated for the anticyclic sequences,
// see euler_canonical.h). The record functions read a matrix already
// relabelled into canonical axes and pick the branch by the middle element
// of the reference angles (the other two are not read). Callers initialise
// records to (0, 1, 0, 1, 0, 1).
#pragma once

#include "math/frames/geometry_types.h"

void EulerSinCosTaitBryanCyclic(const RotationMatrix& canonical, const double* referenceAngles, SinCos3& record);
void EulerSinCosTaitBryanAnticyclic(const RotationMatrix& canonical, const double* referenceAngles, SinCos3& record);
void EulerSinCosProperCyclic(const RotationMatrix& canonical, const double* referenceAngles, SinCos3& record);
void EulerSinCosProperAnticyclic(const RotationMatrix& canonical, const double* referenceAngles, SinCos3& record);

// jerk += 2 J' s + J'' r: the part of the canonical angular jerk that does
// not hold the angle jerks, for the natural rates and accelerations.
void EulerJerkTermsTaitBryanCyclic(const SinCos3& record, const double* rates, const double* accelerations,
                                   double* jerk);
void EulerJerkTermsTaitBryanAnticyclic(const SinCos3& record, const double* rates, const double* accelerations,
                                       double* jerk);
void EulerJerkTermsProperCyclic(const SinCos3& record, const double* rates, const double* accelerations,
                                double* jerk);
void EulerJerkTermsProperAnticyclic(const SinCos3& record, const double* rates, const double* accelerations,
                                    double* jerk);

// The other solution of the same rotation, in place: Tait-Bryan
// (a1 -+ pi, -(a2 -+ pi), a3 -+ pi), proper Euler (a1 -+ pi, -a2, a3 -+ pi),
// the sign taken from each angle (zeros count as positive), so angles within
// [-pi, pi] stay there.
void AlternateEulerSolutionTaitBryan(double* first, double* middle, double* last);
void AlternateEulerSolutionProper(double* first, double* middle, double* last);
