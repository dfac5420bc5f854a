// Arithmetic on coordinate jets (a scalar with its first three time
// derivatives). Products follow the Leibniz rule; the lower-order forms write
// zeros above the orders they compute. Every output is written completely
// except by the two additions, which change only the entries they add.
#pragma once

#include "math/frames/geometry_types.h"

// A direction with its first and second time derivatives.
struct DirectionJet {
    Vec3 u, du, ddu;
};

void ClearCoordinateJet(CoordinateJet& jet);
void AddOffsetToCoordinateJet(const CoordinateJet& jet, double offset, CoordinateJet& out);
void SubtractOffsetFromCoordinateJet(const CoordinateJet& jet, double offset, CoordinateJet& out);

// out := q r up to jerk, acceleration, velocity or value.
void MultiplyCoordinateJets(CoordinateJet& out, const CoordinateJet& q, const CoordinateJet& r);
void MultiplyCoordinateJets2(CoordinateJet& out, const CoordinateJet& q, const CoordinateJet& r);
// Reads only the value and velocity of q.
void MultiplyCoordinateJets1(CoordinateJet& out, const CoordinateJet& q, const CoordinateJet& r);
void MultiplyCoordinateJets0(CoordinateJet& out, double a, double b);

// jet += other on the value and velocity (and acceleration).
void AddCoordinateJets1(CoordinateJet& jet, const CoordinateJet& other);
void AddCoordinateJets2(CoordinateJet& jet, const CoordinateJet& other);

// A point moving along the fixed direction d: (q0 d, q1 d, q2 d, q3 d).
void ScaleDirectionByCoordinateJet(PointJet& out, const CoordinateJet& q, const Vec3& direction);
// u . p up to acceleration; the jerk entry is always 0.
void DotProductOfJets(CoordinateJet& out, const DirectionJet& u, const PointJet& p);

// From an interleaved planar jet (x, y, x', y') resp. (x, y, x', y', x'', y'').
void CoordinateJetOfPlanarX1(const double* planarJet, CoordinateJet& out);
void CoordinateJetOfPlanarY1(const double* planarJet, CoordinateJet& out);
void CoordinateJetOfPlanarX2(const double* planarJet, CoordinateJet& out);
void CoordinateJetOfPlanarY2(const double* planarJet, CoordinateJet& out);

// The jets of sin(theta) and cos(theta) up to jerk, by the chain rule.
void SinCosOfCoordinateJet(CoordinateJet& sinOut, CoordinateJet& cosOut, const CoordinateJet& theta);
