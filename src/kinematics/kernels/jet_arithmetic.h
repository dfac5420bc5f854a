// Quotients and squared norms of jets (a value with its first three time
// derivatives). Order N = 0..3 is the highest derivative computed; the
// public forms write zeros above their order.
#pragma once

#include "charts/kernels/scalar_jets.h"
#include "math/frames/geometry_types.h"

// a / b up to the order of the name; b0 is not tested.
void QuotientJetPos(CoordinateJet& out, const CoordinateJet& a, const CoordinateJet& b);
void QuotientJetPosVel(CoordinateJet& out, const CoordinateJet& a, const CoordinateJet& b);
void QuotientJetPosVelAcc(CoordinateJet& out, const CoordinateJet& a, const CoordinateJet& b);

// |p|^2 of a point jet, orders 0-2 resp. 0-3.
void SquaredNormJetPosVelAcc(CoordinateJet& out, const PointJet& p);
void SquaredNormJetPosToJerk(CoordinateJet& out, const PointJet& p);

namespace kin_jets {

// Order-generic forms for kernels that carry N derivatives; entries above N
// are neither read nor written. Inline so each kernel instantiates only the
// orders it uses.
inline double& At(CoordinateJet& j, int k) { return (&j.pos)[k]; }
inline double At(const CoordinateJet& j, int k) { return (&j.pos)[k]; }

template <int N>
inline CoordinateJet Sub(const CoordinateJet& a, const CoordinateJet& b) {
    CoordinateJet r{};
    for (int k = 0; k <= N; ++k) At(r, k) = At(a, k) - At(b, k);
    return r;
}

template <int N>
inline CoordinateJet Add(const CoordinateJet& a, const CoordinateJet& b) {
    CoordinateJet r{};
    for (int k = 0; k <= N; ++k) At(r, k) = At(a, k) + At(b, k);
    return r;
}

template <int N>
inline CoordinateJet Scale(const CoordinateJet& a, double s) {
    CoordinateJet r{};
    for (int k = 0; k <= N; ++k) At(r, k) = s * At(a, k);
    return r;
}

// Leibniz rule.
template <int N>
inline CoordinateJet Mul(const CoordinateJet& a, const CoordinateJet& b) {
    CoordinateJet r{};
    r.pos = a.pos * b.pos;
    if constexpr (N >= 1) r.vel = a.vel * b.pos + a.pos * b.vel;
    if constexpr (N >= 2) r.acc = a.acc * b.pos + 2.0 * a.vel * b.vel + a.pos * b.acc;
    if constexpr (N >= 3) r.jerk = a.jerk * b.pos + 3.0 * a.acc * b.vel + 3.0 * a.vel * b.acc + a.pos * b.jerk;
    return r;
}

// Quotient rule, q b = a solved order by order.
template <int N>
inline CoordinateJet Div(const CoordinateJet& a, const CoordinateJet& b) {
    CoordinateJet q{};
    q.pos = a.pos / b.pos;
    if constexpr (N >= 1) q.vel = (a.vel - q.pos * b.vel) / b.pos;
    if constexpr (N >= 2) q.acc = (a.acc - q.pos * b.acc - 2.0 * q.vel * b.vel) / b.pos;
    if constexpr (N >= 3) q.jerk = (a.jerk - q.pos * b.jerk - 3.0 * q.vel * b.acc - 3.0 * q.acc * b.vel) / b.pos;
    return q;
}

template <int N>
inline CoordinateJet Square(const CoordinateJet& a) { return Mul<N>(a, a); }

// sqrt, no guard (p0 = 0 gives infinite derivatives).
template <int N>
inline CoordinateJet Sqrt(const CoordinateJet& q) {
    CoordinateJet r{};
    if constexpr (N == 0) MakeSqrtJetPos(r, q);
    else if constexpr (N == 1) MakeSqrtJetPosVel(r, q);
    else if constexpr (N == 2) SqrtJetPosVelAcc(r, q);
    else SqrtJetPosToJerk(r, q);
    return r;
}

// atan2(y, x) by the chart kernels (all four entries written).
template <int N>
inline void Atan2(CoordinateJet& out, const CoordinateJet& y, const CoordinateJet& x) {
    if constexpr (N == 0) Atan2JetPos(&out.pos, &y.pos, &x.pos);
    else if constexpr (N == 1) Atan2JetPosVel(&out.pos, &y.pos, &x.pos);
    else if constexpr (N == 2) Atan2JetPosVelAcc(&out.pos, &y.pos, &x.pos);
    else Atan2JetPosToJerk(&out.pos, &y.pos, &x.pos);
}

// |p|^2 of a point jet.
template <int N>
inline CoordinateJet SquaredNorm(const PointJet& p) {
    auto dot = [](const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    CoordinateJet r{};
    r.pos = dot(p.p, p.p);
    if constexpr (N >= 1) r.vel = 2.0 * dot(p.p, p.v);
    if constexpr (N >= 2) r.acc = 2.0 * (dot(p.v, p.v) + dot(p.p, p.a));
    if constexpr (N >= 3) r.jerk = 2.0 * (dot(p.p, p.j) + 3.0 * dot(p.v, p.a));
    return r;
}

}  // namespace kin_jets
