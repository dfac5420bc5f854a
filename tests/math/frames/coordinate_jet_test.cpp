/*
 * Tests arithmetic on coordinate jets, which hold a value and its first three time derivatives,
 * against references worked out by other means. Polynomials supply most inputs, because their
 * derivatives and products are known in closed form. JetOf differentiates one, Product multiplies
 * two, and ExpectJetNear compares the library's jet with the outcome. Angles that are not linear
 * in time are checked by finite differences, and small integer cases are compared with zero
 * tolerance. The random cases use fixed seeds.
 */
#include "math/frames/coordinate_jet.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "math/geometry_test_support.h"

using namespace geotest;

namespace {

// A polynomial in t by ascending coefficients, with its jet at t.
using Poly = std::vector<double>;

// Each coefficient adds its share to all four derivatives. For t^3 at t = 2 the factor f runs 1,
// 3, 6, 6, so the jet is 8, 12, 12, 6.
CoordinateJet JetOf(const Poly& p, double t) {
    double d[4] = {0, 0, 0, 0};
    for (size_t k = 0; k < p.size(); ++k) {
        // d^n/dt^n t^k = k!/(k-n)! t^(k-n)
        double f = 1.0;
        // The bound n <= k drops derivatives that vanish and keeps the unsigned k - n from
        // wrapping round.
        for (size_t n = 0; n < 4 && n <= k; ++n) {
            d[n] += p[k] * f * std::pow(t, double(k - n));
            f *= double(k - n);
        }
    }
    return {d[0], d[1], d[2], d[3]};
}

Poly Product(const Poly& a, const Poly& b) {
    // Degrees add, so two five-coefficient inputs give nine coefficients. At least one input must
    // be non-empty, or the size would wrap.
    Poly r(a.size() + b.size() - 1, 0.0);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j) r[i + j] += a[i] * b[j];
    return r;
}

Poly RandomPoly(Rng& rng) {
    Poly p(5);
    for (double& c : p) c = rng.Uniform(-1, 1);
    return p;
}

// Reads each jet as four consecutive doubles starting at pos, so the members must stay adjacent
// and in derivative order. Entries above orders must be exactly zero in a, whatever b holds there.
void ExpectJetNear(const CoordinateJet& a, const CoordinateJet& b, int orders, double tol) {
    const double* x = &a.pos;
    const double* y = &b.pos;
    for (int k = 0; k <= orders; ++k) EXPECT_NEAR(x[k], y[k], tol) << "order " << k;
    for (int k = orders + 1; k < 4; ++k) EXPECT_EQ(x[k], 0.0) << "order " << k;
}

}  // namespace

TEST(CoordinateJetProduct, IsTheLeibnizRule) {
    Rng rng(900);
    for (int k = 0; k < 100; ++k) {
        const Poly a = RandomPoly(rng), b = RandomPoly(rng);
        const double t = rng.Uniform(-1.5, 1.5);
        const CoordinateJet q = JetOf(a, t), r = JetOf(b, t), expected = JetOf(Product(a, b), t);
        CoordinateJet out;
        MultiplyCoordinateJets(out, q, r);
        ExpectJetNear(out, expected, 3, 1e-12);
        // out still carries the jerk of the full product, so the second-order form passes only if
        // it writes the zero itself.
        MultiplyCoordinateJets2(out, q, r);
        ExpectJetNear(out, expected, 2, 1e-12);
        CoordinateJet qLow = q;
        qLow.acc = qLow.jerk = 1e300;    // not read by the first-order form
        MultiplyCoordinateJets1(out, qLow, r);
        ExpectJetNear(out, expected, 1, 1e-12);
        MultiplyCoordinateJets0(out, q.pos, r.pos);
        ExpectJetNear(out, expected, 0, 1e-12);
    }
    CoordinateJet out;
    MultiplyCoordinateJets(out, {2, 1, 0, 0}, {2, 1, 0, 0});    // t^2 at t = 2
    ExpectJetNear(out, {4, 4, 2, 0}, 3, 0.0);
    // With all derivatives equal to 1, each result is a sum of binomial coefficients: 1, 1+1,
    // 1+2+1, 1+3+3+1.
    MultiplyCoordinateJets(out, {1, 1, 1, 1}, {1, 1, 1, 1});
    ExpectJetNear(out, {1, 2, 4, 8}, 3, 0.0);
}

TEST(CoordinateJetSinCos, FollowsTheChainRule) {
    // theta linear in t: the k-th derivative of sin(theta) is w^k sin^(k)(theta).
    for (double w : {-2.0, 0.5, 3.0}) {
        const double th = 0.7;
        CoordinateJet s, c;
        SinCosOfCoordinateJet(s, c, {th, w, 0, 0});
        ExpectJetNear(s, {std::sin(th), w * std::cos(th), -w * w * std::sin(th), -w * w * w * std::cos(th)}, 3, 1e-14);
        ExpectJetNear(c, {std::cos(th), -w * std::sin(th), -w * w * std::cos(th), w * w * w * std::sin(th)}, 3, 1e-14);
    }
    CoordinateJet s, c;
    // Here theta = t at t = 0, where sine and cosine are exact, so no tolerance is needed.
    SinCosOfCoordinateJet(s, c, {0, 1, 0, 0});
    ExpectJetNear(s, {0, 1, 0, -1}, 3, 0.0);
    ExpectJetNear(c, {1, 0, -1, 0}, 3, 0.0);

    // A general angle polynomial against central differences of sin(theta(t)).
    Rng rng(901);
    for (int k = 0; k < 30; ++k) {
        const Poly p = RandomPoly(rng);
        const double t = rng.Uniform(-1, 1), h = 1e-3;
        SinCosOfCoordinateJet(s, c, JetOf(p, t));
        for (int which = 0; which < 2; ++which) {
            auto f = [&](double x) {
                const double th = JetOf(p, x).pos;
                return which == 0 ? std::sin(th) : std::cos(th);
            };
            double v[7];
            // v[3] is the value at t itself, and v[3 + n] the value n steps of h away.
            for (int n = -3; n <= 3; ++n) v[n + 3] = f(t + n * h);
            // Odd derivatives use differences of mirrored samples and the even one uses sums. For
            // f = x and h = 1 this line gives (6 - 36 + 90) / 60 = 1.
            const double d1 = ((v[6] - v[0]) - 9 * (v[5] - v[1]) + 45 * (v[4] - v[2])) / (60 * h);
            const double d2 = (2 * (v[6] + v[0]) - 27 * (v[5] + v[1]) + 270 * (v[4] + v[2]) - 490 * v[3]) / (180 * h * h);
            const double d3 = (-(v[6] - v[0]) + 8 * (v[5] - v[1]) - 13 * (v[4] - v[2])) / (8 * h * h * h);
            const CoordinateJet& jet = which == 0 ? s : c;
            EXPECT_NEAR(jet.pos, v[3], 1e-15);
            // The tolerances widen with the order because rounding in the samples is divided by h,
            // h^2 and h^3, the last being 1e-9.
            EXPECT_NEAR(jet.vel, d1, 1e-9);
            EXPECT_NEAR(jet.acc, d2, 1e-7);
            EXPECT_NEAR(jet.jerk, d3, 1e-4);
        }
    }
}

TEST(CoordinateJetOps, OffsetsAdditionsAndPlanarComponents) {
    const CoordinateJet q = {1, 2, 3, 4};
    CoordinateJet out;
    AddOffsetToCoordinateJet(q, 0.5, out);
    ExpectJetNear(out, {1.5, 2, 3, 4}, 3, 0.0);
    AddOffsetToCoordinateJet(q, 0.0, out);
    ExpectJetNear(out, q, 3, 0.0);
    SubtractOffsetFromCoordinateJet(q, 0.5, out);
    ExpectJetNear(out, {0.5, 2, 3, 4}, 3, 0.0);
    ClearCoordinateJet(out);
    ExpectJetNear(out, {0, 0, 0, 0}, 3, 0.0);

    CoordinateJet a = {1, 1, 1, 1};
    // The suffix is the highest order added: acc and jerk keep their 1 here, and only jerk does in
    // the second-order form below.
    AddCoordinateJets1(a, q);
    ExpectJetNear(a, {2, 3, 1, 1}, 3, 0.0);
    a = {1, 1, 1, 1};
    AddCoordinateJets2(a, q);
    ExpectJetNear(a, {2, 3, 4, 1}, 3, 0.0);
    // Adding a jet to itself must double it, so each entry has to be read before it is
    // overwritten.
    AddCoordinateJets2(a, a);
    ExpectJetNear(a, {4, 6, 8, 1}, 3, 0.0);

    // The array interleaves x and y by order: position, velocity, acceleration. X1 therefore picks
    // entries 0 and 2, and X2 also picks entry 4.
    const double planar[6] = {1, 2, 3, 4, 5, 6};
    CoordinateJetOfPlanarX1(planar, out);
    ExpectJetNear(out, {1, 3, 0, 0}, 3, 0.0);
    CoordinateJetOfPlanarY1(planar, out);
    ExpectJetNear(out, {2, 4, 0, 0}, 3, 0.0);
    CoordinateJetOfPlanarX2(planar, out);
    ExpectJetNear(out, {1, 3, 5, 0}, 3, 0.0);
    CoordinateJetOfPlanarY2(planar, out);
    ExpectJetNear(out, {2, 4, 6, 0}, 3, 0.0);
}

TEST(CoordinateJetOps, PointJetsAlongDirectionsAndDotProducts) {
    PointJet p;
    // Each order is the same fixed direction times that order of the scalar, for example p.v.z = 2
    // * 0.5.
    ScaleDirectionByCoordinateJet(p, {1, 2, 3, 4}, {1, -1, 0.5});
    EXPECT_EQ(p.p.y, -1.0);
    EXPECT_EQ(p.v.z, 1.0);
    EXPECT_EQ(p.a.x, 3.0);
    EXPECT_EQ(p.j.y, -4.0);

    // u(t) . p(t) with polynomial components, against the polynomial product.
    Rng rng(902);
    for (int k = 0; k < 30; ++k) {
        Poly u[3], x[3];
        for (int i = 0; i < 3; ++i) u[i] = RandomPoly(rng), x[i] = RandomPoly(rng);
        const double t = rng.Uniform(-1, 1);
        DirectionJet dj;
        PointJet pj;
        // Nine coefficients hold the product of two five-coefficient polynomials. The three
        // component products are summed here before differentiating.
        Poly dot(9, 0.0);
        for (int i = 0; i < 3; ++i) {
            const CoordinateJet uj = JetOf(u[i], t), xj = JetOf(x[i], t);
            (&dj.u.x)[i] = uj.pos, (&dj.du.x)[i] = uj.vel, (&dj.ddu.x)[i] = uj.acc;
            (&pj.p.x)[i] = xj.pos, (&pj.v.x)[i] = xj.vel, (&pj.a.x)[i] = xj.acc, (&pj.j.x)[i] = xj.jerk;
            const Poly pr = Product(u[i], x[i]);
            for (size_t n = 0; n < pr.size(); ++n) dot[n] += pr[n];
        }
        CoordinateJet out;
        DotProductOfJets(out, dj, pj);
        ExpectJetNear(out, JetOf(dot, t), 2, 1e-12);    // jerk entry always 0
    }
}
