/*
 * Subtracts the sphere equations in pairs to get planes, writes x and y as linear functions of z,
 * and solves the quadratic that sphere 2 then leaves for z. The quantities are jets, so the same
 * formulas yield the derivatives up to order N together with the position. The four public methods
 * differ only in N and hand their anchors to one template. Input without a usable solution leaves
 * by an error return before the result is touched.
 */
#include "kinematics/kernels/three_arm_closure.h"

#include <cmath>

#include "kinematics/kernels/jet_arithmetic.h"

namespace {
namespace three_arm_closure_detail {

constexpr double kClosureTolerance = 1e-8;

// Reads only the orders up to N.
template <int N>
CoordinateJet CoordinateOf(const PointJet& p, int axis) {
    auto pick = [axis](const Vec3& v) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; };
    // Zeroed first, so the orders above N hold zeros rather than stray values.
    CoordinateJet r{};
    r.pos = pick(p.p);
    if constexpr (N >= 1) r.vel = pick(p.v);
    if constexpr (N >= 2) r.acc = pick(p.a);
    if constexpr (N >= 3) r.jerk = pick(p.j);
    return r;
}

template <int N>
HRESULT SolveClosure(const PointJet* anchors, const CoordinateJet* lengths, bool branchUpper,
                     CoordinateJet* result) {
    using namespace kin_jets;
    CoordinateJet x[3], y[3], z[3], k[3];
    for (int i = 0; i < 3; ++i) {
        x[i] = CoordinateOf<N>(anchors[i], 0);
        y[i] = CoordinateOf<N>(anchors[i], 1);
        z[i] = CoordinateOf<N>(anchors[i], 2);
    }
    CoordinateJet s2{};
    for (int i = 0; i < 3; ++i) {
        const CoordinateJet s = SquaredNorm<N>(anchors[i]);
        if (i == 2) s2 = s;
        // Expanding |p - A_i|^2 = L_i^2 and subtracting two spheres cancels |p|^2, which leaves
        // (A_i - A_j) . p = k_i - k_j.
        k[i] = Scale<N>(Sub<N>(s, Square<N>(lengths[i])), 0.5);
    }
    const CoordinateJet x01 = Sub<N>(x[0], x[1]), x20 = Sub<N>(x[2], x[0]), x12 = Sub<N>(x[1], x[2]);
    const CoordinateJet y01 = Sub<N>(y[0], y[1]), y20 = Sub<N>(y[2], y[0]), y12 = Sub<N>(y[1], y[2]);
    const CoordinateJet z01 = Sub<N>(z[0], z[1]), z20 = Sub<N>(z[2], z[0]), z12 = Sub<N>(z[1], z[2]);
    const CoordinateJet k01 = Sub<N>(k[0], k[1]), k20 = Sub<N>(k[2], k[0]), k12 = Sub<N>(k[1], k[2]);

    // Twice the signed area of the anchor triangle seen along z; d2 is the same determinant from
    // another pair of edges. It vanishes when the anchors line up in that view, and x and y then
    // cannot be written in terms of z. Anchors (1,0,0), (0,1,0), (0,0,0) give -1 for both.
    const CoordinateJet d1 = Sub<N>(Mul<N>(x01, y20), Mul<N>(x20, y01));
    const CoordinateJet d2 = Sub<N>(Mul<N>(x12, y01), Mul<N>(y12, x01));
    // Written so that a NaN fails.
    if (!(std::fabs(d1.pos) > kClosureTolerance) || !(std::fabs(d2.pos) > kClosureTolerance))
        return kHrClosureNotSolvable;

    // Cramer's rule on two planes gives x = gx - lx * z and y = gy - ly * z.
    const CoordinateJet gx = Div<N>(Sub<N>(Mul<N>(k01, y20), Mul<N>(k20, y01)), d1);
    const CoordinateJet lx = Div<N>(Sub<N>(Mul<N>(z01, y20), Mul<N>(z20, y01)), d1);
    const CoordinateJet gy = Div<N>(Sub<N>(Mul<N>(x12, k01), Mul<N>(x01, k12)), d2);
    const CoordinateJet ly = Div<N>(Sub<N>(Mul<N>(z01, x12), Mul<N>(z12, x01)), d2);

    CoordinateJet w = Add<N>(Square<N>(lx), Square<N>(ly));
    // The 1 is the z^2 term of the sphere; being constant, it changes no derivative.
    w.pos += 1.0;
    if (!(std::fabs(w.pos) > kClosureTolerance)) return kHrClosureNotSolvable;

    // Sphere 2 with x and y replaced, divided by w, reads z^2 + d * z + c = 0. With the anchors
    // above and lengths sqrt(2), sqrt(2), 1: d = 0, c = -1, disc = 1, so z is 1 or -1.
    const CoordinateJet dNum =
        Sub<N>(Add<N>(Mul<N>(Sub<N>(x[2], gx), lx), Mul<N>(Sub<N>(y[2], gy), ly)), z[2]);
    const CoordinateJet d = Scale<N>(Div<N>(dNum, w), 2.0);
    const CoordinateJet cNum = Sub<N>(Sub<N>(Add<N>(Add<N>(Square<N>(gx), Square<N>(gy)), s2), Square<N>(lengths[2])),
                                      Scale<N>(Add<N>(Mul<N>(x[2], gx), Mul<N>(y[2], gy)), 2.0));
    const CoordinateJet c = Div<N>(cNum, w);
    const CoordinateJet disc = Sub<N>(Scale<N>(Square<N>(d), 0.25), c);
    // Negative means the spheres have no common real point. Zero is a tangent point, which only
    // SolvePos accepts.
    if (!(disc.pos >= 0.0)) return kHrClosureNotSolvable;
    // At a double root the derivatives would divide by the zero square root.
    if (N > 0 && !(disc.pos > 0.0)) return kHrClosureNotSolvable;

    const CoordinateJet root = Sqrt<N>(disc);
    const CoordinateJet zs = Sub<N>(Scale<N>(root, branchUpper ? 1.0 : -1.0), Scale<N>(d, 0.5));
    const CoordinateJet xs = Sub<N>(gx, Mul<N>(lx, zs));
    const CoordinateJet ys = Sub<N>(gy, Mul<N>(ly, zs));

    // x and y: orders above N are zero (the jets above carry zeros there).
    result[0] = xs;
    result[1] = ys;
    for (int o = 0; o <= N; ++o) At(result[2], o) = At(zs, o);
    return 0;
}

}  // namespace three_arm_closure_detail
}  // namespace

HRESULT CThreeArmClosure::SolvePos(const CoordinateJet* lengths, bool branchUpper, CoordinateJet* result) const {
    return three_arm_closure_detail::SolveClosure<0>(anchors, lengths, branchUpper, result);
}

HRESULT CThreeArmClosure::SolveVel(const CoordinateJet* lengths, bool branchUpper, CoordinateJet* result) const {
    return three_arm_closure_detail::SolveClosure<1>(anchors, lengths, branchUpper, result);
}

HRESULT CThreeArmClosure::SolveAcc(const CoordinateJet* lengths, bool branchUpper, CoordinateJet* result) const {
    return three_arm_closure_detail::SolveClosure<2>(anchors, lengths, branchUpper, result);
}

HRESULT CThreeArmClosure::SolveJerk(const CoordinateJet* lengths, bool branchUpper, CoordinateJet* result) const {
    return three_arm_closure_detail::SolveClosure<3>(anchors, lengths, branchUpper, result);
}
