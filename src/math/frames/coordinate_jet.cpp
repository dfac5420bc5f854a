/*
 * Carries a value and its time derivatives through sums, products, projections, sine and cosine,
 * so results of one function can feed the next. The functions share no state. Each result is
 * computed before it is stored, so an output may be the same object as an input. Zeros above the
 * computed order of a product mean that the derivative was not computed, not that it vanishes.
 */
#include "math/frames/coordinate_jet.h"

#include <cmath>

#include "math/frames/frame_algebra.h"

void ClearCoordinateJet(CoordinateJet& jet) { jet = {0.0, 0.0, 0.0, 0.0}; }

void AddOffsetToCoordinateJet(const CoordinateJet& jet, double offset, CoordinateJet& out) {
    out = {jet.pos + offset, jet.vel, jet.acc, jet.jerk};
}

void SubtractOffsetFromCoordinateJet(const CoordinateJet& jet, double offset, CoordinateJet& out) {
    out = {jet.pos - offset, jet.vel, jet.acc, jet.jerk};
}

void MultiplyCoordinateJets(CoordinateJet& out, const CoordinateJet& q, const CoordinateJet& r) {
    // Example: q = r = t * t at t = 1 is (1, 2, 2, 0), and the product is (1, 4, 12, 24), the
    // derivatives of t to the fourth.
    out = {q.pos * r.pos, q.vel * r.pos + r.vel * q.pos, r.acc * q.pos + q.acc * r.pos + 2.0 * q.vel * r.vel,
           r.jerk * q.pos + q.jerk * r.pos + 3.0 * (r.vel * q.acc + q.vel * r.acc)};
}

void MultiplyCoordinateJets2(CoordinateJet& out, const CoordinateJet& q, const CoordinateJet& r) {
    out = {q.pos * r.pos, q.pos * r.vel + q.vel * r.pos, q.pos * r.acc + q.acc * r.pos + 2.0 * q.vel * r.vel,
           0.0};
}

void MultiplyCoordinateJets1(CoordinateJet& out, const CoordinateJet& q, const CoordinateJet& r) {
    out = {q.pos * r.pos, q.pos * r.vel + q.vel * r.pos, 0.0, 0.0};
}

void MultiplyCoordinateJets0(CoordinateJet& out, double a, double b) { out = {a * b, 0.0, 0.0, 0.0}; }

void AddCoordinateJets1(CoordinateJet& jet, const CoordinateJet& other) {
    const double p = other.pos, v = other.vel;
    jet.pos += p;
    jet.vel += v;
}

void AddCoordinateJets2(CoordinateJet& jet, const CoordinateJet& other) {
    const double p = other.pos, v = other.vel, a = other.acc;
    jet.pos += p;
    jet.vel += v;
    jet.acc += a;
}

void ScaleDirectionByCoordinateJet(PointJet& out, const CoordinateJet& q, const Vec3& direction) {
    const Vec3 d = direction;
    const CoordinateJet k = q;
    // The direction is constant in time, so no terms with its derivatives appear. Its length
    // scales all four results.
    out = {k.pos * d, k.vel * d, k.acc * d, k.jerk * d};
}

void DotProductOfJets(CoordinateJet& out, const DirectionJet& u, const PointJet& p) {
    // DirectionJet stops at the second derivative, so a jerk cannot be formed from it.
    out = {Dot(u.u, p.p), Dot(u.du, p.p) + Dot(u.u, p.v), Dot(u.ddu, p.p) + Dot(u.u, p.a) + 2.0 * Dot(u.du, p.v),
           0.0};
}

void CoordinateJetOfPlanarX1(const double* planarJet, CoordinateJet& out) {
    // This form needs only four doubles behind the pointer; the second-order ones read up to index
    // 5.
    out = {planarJet[0], planarJet[2], 0.0, 0.0};
}

void CoordinateJetOfPlanarY1(const double* planarJet, CoordinateJet& out) {
    out = {planarJet[1], planarJet[3], 0.0, 0.0};
}

void CoordinateJetOfPlanarX2(const double* planarJet, CoordinateJet& out) {
    out = {planarJet[0], planarJet[2], planarJet[4], 0.0};
}

void CoordinateJetOfPlanarY2(const double* planarJet, CoordinateJet& out) {
    out = {planarJet[1], planarJet[3], planarJet[5], 0.0};
}

void SinCosOfCoordinateJet(CoordinateJet& sinOut, CoordinateJet& cosOut, const CoordinateJet& theta) {
    const double s = std::sin(theta.pos), c = std::cos(theta.pos);
    const double w = theta.vel, a = theta.acc, j = theta.jerk;
    const double s1 = w * c, c1 = -w * s;
    const double s2 = a * c - w * w * s, c2 = -a * s - w * w * c;
    // The third derivatives reuse s1 and c1 for the cubic term in w. For theta = (0, 2, 3, 5) the
    // sine jet is (0, 2, 3, -3) and the cosine jet (1, 0, -4, -18).
    const double s3 = j * c - (3.0 * a * s + w * s1) * w;
    const double c3 = -j * s - (3.0 * a * c + w * c1) * w;
    sinOut = {s, s1, s2, s3};
    cosOut = {c, c1, c2, c3};
}
