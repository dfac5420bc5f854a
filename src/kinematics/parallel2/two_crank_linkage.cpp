/*
 * Solves a planar linkage in closed form, carrying position, velocity, acceleration and jerk
 * together through small jet operators. The forward path turns each drive angle into a rocker
 * angle through a four-bar, feeds both into a five-bar and sums the links out to the tool. The
 * inverse starts from the tool, tries two positions for the first input link's end and runs the
 * same four-bar solver backwards, with the rocker as crank. The angle solvers use just the x
 * equation of a loop, so closure tests or fixed candidate indices pick the branch. Results are
 * written only after the last solve has succeeded.
 */
#include "kinematics/parallel2/two_crank_linkage.h"

#include "charts/kernels/scalar_jets.h"
#include "math/frames/coordinate_jet.h"
#include "math/frames/frame_state.h"

#include <cmath>

namespace {
namespace two_crank_linkage_detail {

constexpr double kPi = 3.14159265358979323846;
// The inverse's stored factor; the forward forms pi / 180 as it goes.
constexpr double kInverseDegToRad = 0.01745329251994329;
// Lower limit for 1 - cos^2 of a joint angle: 1e-12 is a sine of 1e-6, about a millionth of a
// radian from stretched or folded.
constexpr double kAssemblyBand = 1e-12;

using Jet = CoordinateJet;

Jet Constant(double v) { return {v, 0.0, 0.0, 0.0}; }
Jet operator+(const Jet& a, const Jet& b) { return {a.pos + b.pos, a.vel + b.vel, a.acc + b.acc, a.jerk + b.jerk}; }
Jet operator-(const Jet& a, const Jet& b) { return {a.pos - b.pos, a.vel - b.vel, a.acc - b.acc, a.jerk - b.jerk}; }
Jet operator-(const Jet& a) { return {-a.pos, -a.vel, -a.acc, -a.jerk}; }
Jet operator+(const Jet& a, double b) { return {a.pos + b, a.vel, a.acc, a.jerk}; }
Jet operator-(const Jet& a, double b) { return {a.pos - b, a.vel, a.acc, a.jerk}; }
Jet operator*(double s, const Jet& a) { return {s * a.pos, s * a.vel, s * a.acc, s * a.jerk}; }
Jet operator*(const Jet& a, const Jet& b) {
    Jet out;
    MultiplyCoordinateJets(out, a, b);
    return out;
}
Jet operator/(const Jet& n, const Jet& d) { return QuotientJet(n, d); }
Jet Sqrt(const Jet& a) {
    Jet out;
    SqrtJetPosToJerk(out, a);
    return out;
}
Jet Atan2(const Jet& y, const Jet& x) {
    const double ya[4] = {y.pos, y.vel, y.acc, y.jerk}, xa[4] = {x.pos, x.vel, x.acc, x.jerk};
    double out[4] = {0.0, 0.0, 0.0, 0.0};
    Atan2JetPosToJerk(out, ya, xa);
    return {out[0], out[1], out[2], out[3]};
}
// 2 atan(t) by the chain rule.
Jet TwiceAtan(const Jet& t) {
    // f1, f2 and f3 are the first three derivatives of atan; at t = 1 they are 1/2, -1/2 and 1/2.
    const double p = 1.0 + t.pos * t.pos;
    const double f1 = 1.0 / p, f2 = -2.0 * t.pos / (p * p), f3 = (6.0 * t.pos * t.pos - 2.0) / (p * p * p);
    return {2.0 * std::atan(t.pos), 2.0 * f1 * t.vel, 2.0 * (f2 * t.vel * t.vel + f1 * t.acc),
            2.0 * (f3 * t.vel * t.vel * t.vel + 3.0 * f2 * t.vel * t.acc + f1 * t.jerk)};
}
void SinCosJets(const Jet& x, Jet& s, Jet& c) { SinCosOfCoordinateJet(s, c, x); }

// The two roots 2 atan(T) of H T^2 + F T + G = 0, T1 with +sqrt first.
void HalfAngleRoots(const Jet& f, const Jet& h, const Jet& g, Jet& first, Jet& second) {
    // With T = tan(x / 2), A cos x + B sin x + C = 0 becomes this quadratic with H = C - A, F = 2
    // B and G = C + A. The callers build f, h and g in that pattern.
    const Jet root = Sqrt(f * f - 4.0 * (h * g));
    const Jet twiceH = 2.0 * h;
    first = TwiceAtan((root - f) / twiceH);
    second = TwiceAtan((-f - root) / twiceH);
}

// Angle of a law-of-cosines cosine, 0 where it is (nearly) +-1.
Jet CosineRuleAngle(const Jet& c) {
    // Cosines beyond +-1 take this branch too, so no negative value reaches the square root. The
    // result 0 has no rates and is not reported as a failure.
    if (1.0 - c.pos * c.pos < kAssemblyBand) return Constant(0.0);
    return Atan2(Sqrt(Constant(1.0) - c * c), c);
}

// A view for one solve: w and o point into the model's arrays and are not owned, while g holds the
// model's angles already converted to radians.
struct Linkage {
    const double* w;
    const double* o;
    double g[3];
};

// Walks the loop from O along w11, w10 and w9 and back along w8 to O2; each component of the gap
// must stay below the tolerance, in the model's length unit. This supplies the y check that the
// angle solvers leave out.
bool FiveBarCloses(const Linkage& k, double phi, double psi, double alpha, double beta) {
    const double* w = k.w;
    const double* o = k.o;
    const double ex = w[11] * std::cos(alpha) + w[9] * std::cos(psi) + w[10] * std::cos(phi) - w[8] * std::cos(beta) - o[4];
    const double ey = w[11] * std::sin(alpha) + w[9] * std::sin(psi) + w[10] * std::sin(phi) - w[8] * std::sin(beta) + o[5];
    return std::fabs(ex) < kP2dLinkageClosure && std::fabs(ey) < kP2dLinkageClosure;
}

bool FourBarCloses(double theta, double coupler, double rocker, double a, double b, double c, double x, double y) {
    const double ex = a * std::cos(theta) + b * std::cos(coupler) - c * std::cos(rocker) - x;
    const double ey = a * std::sin(theta) + b * std::sin(coupler) - c * std::sin(rocker) - y;
    return std::fabs(ex) < kP2dLinkageClosure && std::fabs(ey) < kP2dLinkageClosure;
}

// The (tool body side, connecting link) pairs for the input links at alpha
// and beta.
int32_t SolveFiveBarDyad(const Linkage& k, const Jet& alpha, const Jet& beta, Jet (&out)[8]) {
    const double* w = k.w;
    const double* o = k.o;
    Jet sa, ca, sb, cb;
    SinCosJets(alpha, sa, ca);
    SinCosJets(beta, sb, cb);
    const Jet dx = w[8] * cb - w[11] * ca + o[4], dy = w[8] * sb - w[11] * sa - o[5];
    // Cosine of the bend delta = psi - phi between the two middle links, from the distance they
    // must span.
    const Jet t = (1.0 / (2.0 * w[9] * w[10])) * (dx * dx + dy * dy - (w[9] * w[9] + w[10] * w[10]));
    // A straight or folded pair is refused because the rates of the square root grow without bound
    // there; NaN fails as well.
    if (!(1.0 - t.pos * t.pos >= kAssemblyBand)) return kP2dLinkageUnassembled;
    const Jet s = Sqrt(Constant(1.0) - t * t);
    const Jet delta[2] = {Atan2(s, t), Atan2(-s, t)};
    const Jet k0 = w[11] * ca - w[8] * cb - o[4];
    // The quadratic covers the x equation alone, so one root per bend may miss in y. With w9 = w10
    // = 1 and a span of (1, 1), t = 0 and delta = 90 degrees give phi = -90 or 0. Both reach x =
    // 1, but only phi = 0 reaches y = 1.
    for (int b = 0; b < 2; ++b) {
        Jet sd, cd;
        SinCosJets(delta[b], sd, cd);
        const Jet f = -2.0 * w[9] * sd;
        const Jet h = k0 - w[9] * cd - w[10], g = k0 + w[9] * cd + w[10];
        Jet p1, p2;
        HalfAngleRoots(f, h, g, p1, p2);
        out[4 * b] = p1;
        out[4 * b + 1] = p1 + delta[b];
        out[4 * b + 2] = p2;
        out[4 * b + 3] = p2 + delta[b];
    }
    return 0;
}

// The input link at O2 from the tool body's corner K and alpha.
Jet SolveFiveBarInput(const Linkage& k, const Jet& kx, const Jet& ky, const Jet& alpha) {
    const double* w = k.w;
    const double* o = k.o;
    const Jet ux = kx - o[2], uy = ky - o[3];
    const Jet vx = ux - o[4], vy = uy + o[5];
    const Jet d1s = ux * ux + uy * uy, d2s = vx * vx + vy * vy;
    const Jet d2 = Sqrt(d2s);
    // Three law-of-cosines angles: tau between w10 and w11, lambda between w8 and w9, mu at O2
    // between w8 and the line to K. With K straight above O2, w8 = w9 = 1 and d2 = sqrt(2), mu =
    // 45 and lambda = 90 degrees, so first = 45 and psi = -45.
    const Jet tau = CosineRuleAngle((1.0 / (2.0 * w[10] * w[11])) * (Constant(w[10] * w[10] + w[11] * w[11]) - d1s));
    const Jet lambda = CosineRuleAngle((1.0 / (2.0 * w[8] * w[9])) * (Constant(w[8] * w[8] + w[9] * w[9]) - d2s));
    const Jet mu = CosineRuleAngle((d2s + (w[8] * w[8] - w[9] * w[9])) / ((2.0 * w[8]) * d2));
    // The direction from O2 to K, expressed in 0 to 2 pi instead of -pi to pi.
    const Jet kappa = Constant(kPi) - Atan2(vy, Constant(o[4]) - ux);
    const Jet first = kappa - mu, psi = first - lambda;
    // The corner at the first input link can bend either way, so both signs of tau are tried
    // before first is given up for its mirror image kappa + mu.
    const double phiA = alpha.pos - kPi + tau.pos, phiB = alpha.pos - kPi - tau.pos;
    if (FiveBarCloses(k, phiA, psi.pos, alpha.pos, first.pos) || FiveBarCloses(k, phiB, psi.pos, alpha.pos, first.pos))
        return first;
    return kappa + mu;
}

}  // namespace two_crank_linkage_detail
}  // namespace

namespace tcl = two_crank_linkage_detail;

int32_t SolveFourBar(const CoordinateJet& theta, double a, double b, double c, double qx, double qy,
                     CoordinateJet (&candidates)[8]) {
    using namespace tcl;
    Jet st, ct;
    SinCosJets(theta, st, ct);
    // Cosine of gamma, the rocker angle less the coupler angle, from the distance between the
    // crank's end and the rocker's axis.
    const Jet t = (1.0 / (-2.0 * b * c)) * (Constant(a * a - b * b - c * c + qx * qx + qy * qy) -
                                             (2.0 * a) * (qx * ct + qy * st));
    if (!(1.0 - t.pos * t.pos >= kAssemblyBand)) return kP2dLinkageUnassembled;
    const Jet s = Sqrt(Constant(1.0) - t * t);
    const Jet gamma[2] = {Atan2(s, t), Atan2(-s, t)};
    for (int k = 0; k < 2; ++k) {
        Jet sg, cg;
        SinCosJets(gamma[k], sg, cg);
        // Again only x is solved. For a = c = 1, b = 2, q = (2, 0) and theta = 90 degrees, gamma =
        // 90 gives f = 4, h = -1, g = -3 and rockers of 90 and 143.13 degrees. The first closes
        // with the coupler at 0; the second misses y by 2.
        const Jet f = (2.0 * b) * sg;
        const Jet h = a * ct - b * cg + (c - qx), g = a * ct + b * cg - (qx + c);
        Jet r1, r2;
        HalfAngleRoots(f, h, g, r1, r2);
        candidates[4 * k] = r1 - gamma[k];
        candidates[4 * k + 1] = r1;
        candidates[4 * k + 2] = r2 - gamma[k];
        candidates[4 * k + 3] = r2;
    }
    return 0;
}

const uint16_t* KyP2D_2Cspecific::DofCodes() {
    static const uint16_t codes[2] = {0x64, 0x64};
    return codes;
}

int32_t KyP2D_2Cspecific::Forward(const Model& m, CalcContext& c) {
    using namespace tcl;
    const int top = TwoAxisHighestOrder(c.orderFlags);
    if (top == 0) return 0;
    const double* w = m.wheelRadius;
    const double* o = m.wheelOffset;
    const double deg = kPi / 180.0;
    const Linkage k = {w, o, {m.wheelAngle[0] * deg, m.wheelAngle[1] * deg, m.wheelAngle[2] * deg}};
    Jet q0 = c.dofJets[0], q1 = c.dofJets[1];
    // Orders not requested are zeroed so that their contents cannot enter the products below.
    ClearOrdersFrom(q0, top);
    ClearOrdersFrom(q1, top);
    Jet bar[8];
    if (SolveFourBar(q0, w[0], w[1], w[2], o[2] + o[4], o[3] - o[5], bar) < 0) return kParallelUnreachableDofs;
    // The fixed index is the assembly mode: negative gamma, second root. Drive 1 below uses
    // positive gamma, second root. Read beta before the next solve, which overwrites bar.
    const Jet beta = bar[7] + k.g[1];
    if (SolveFourBar(q1, w[3], w[4], w[5], o[2] - o[0], o[1] + o[3], bar) < 0) return kParallelUnreachableDofs;
    const Jet alpha = bar[3] + k.g[0];
    Jet dyad[8];
    if (SolveFiveBarDyad(k, alpha, beta, dyad) < 0) return kParallelUnreachableDofs;
    int chosen = -1;
    // The first closing pair wins, so the order in which the dyad solver stores its candidates
    // decides any tie.
    for (int i = 0; i < 4 && chosen < 0; ++i)
        if (FiveBarCloses(k, dyad[2 * i].pos, dyad[2 * i + 1].pos, alpha.pos, beta.pos)) chosen = i;
    if (chosen < 0) return kParallelUnreachableDofs;
    const Jet arm = dyad[2 * chosen] + k.g[2];
    Jet sa, ca, sp, cp;
    SinCosJets(alpha, sa, ca);
    SinCosJets(arm, sp, cp);
    const double up = 0.5 * kPi;
    // The mean of two chains, one through w11, w13 and w15, the other through w12, w14 and w16
    // with its base shifted by o6. The last link points straight up, so it adds height and
    // practically no x.
    const Jet x = 0.5 * ((w[11] + w[12]) * ca + (w[13] + w[14]) * cp) +
                  (o[2] + 0.5 * (o[6] + (w[15] + w[16]) * std::cos(up)));
    const Jet y = 0.5 * ((w[11] + w[12]) * sa + (w[13] + w[14]) * sp) + (o[3] + 0.5 * (w[15] + w[16]) * std::sin(up));
    FrameState& out = c.mechanismFrameState;
    IdentityFrameState(out);
    Vec3* linear[4] = {&out.pose.t, &out.vel.v, &out.acc.v, &out.jerk.v};
    for (int i = 0; i < top; ++i) {
        linear[i]->x = JetOrder(x, i);
        linear[i]->y = JetOrder(y, i);
    }
    return 0;
}

int32_t KyP2D_2Cspecific::Inverse(const Model& m, CalcContext& c) {
    using namespace tcl;
    const int top = TwoAxisHighestOrder(c.orderFlags);
    if (top == 0) return 0;
    const double* w = m.wheelRadius;
    const double* o = m.wheelOffset;
    const Linkage k = {w, o,
                       {m.wheelAngle[0] * kInverseDegToRad, m.wheelAngle[1] * kInverseDegToRad,
                        m.wheelAngle[2] * kInverseDegToRad}};
    Jet x, y;
    PlanarJetsOf(c.mechanismFrameState, top, x, y);
    // Steps back from the tool to the end of the first chain's arm, C = (xc, yc).
    const Jet xc = x - 0.5 * w[17], yc = y - w[15];
    const Jet h = Constant(o[2]) - xc, g = Constant(o[3]) - yc;
    // The end A of the first input link lies w11 from O and w13 from C. Subtracting the circles
    // gives the line h xa + g ya = l, which the quadratic puts back into the circle about O. For O
    // = (0, 0), C = (0, 8) and both lengths 5: l = -32, qa = 64, qb = 0, qc = -576, so xa = +-3
    // and ya = 4.
    const Jet l = 0.5 * (Constant(w[13] * w[13] - w[11] * w[11] + o[2] * o[2] + o[3] * o[3]) - xc * xc - yc * yc);
    const Jet qa = g * g + h * h;
    const Jet qb = (2.0 * o[3]) * (h * g) - 2.0 * (l * h) - (2.0 * o[2]) * (g * g);
    const Jet qc = l * l - (2.0 * o[3]) * (g * l) + (o[2] * o[2] + o[3] * o[3] - w[11] * w[11]) * (g * g);
    const Jet disc = qb * qb - 4.0 * (qa * qc);
    // Negative when the two circles do not meet.
    if (!(disc.pos >= 0.0)) return kParallelOutOfReach;
    const Jet root = Sqrt(disc);
    const Jet xs[2] = {(root - qb) / (2.0 * qa), (-qb - root) / (2.0 * qa)};
    for (const Jet& xa : xs) {
        const Jet ya = (l - h * xa) / g;
        const Jet alpha = Atan2(ya - o[3], xa - o[2]);
        Jet bar[8];
        const Jet rocker1 = alpha - k.g[0];
        // The four-bar is entered from the rocker, so lengths and axis offset are reversed. The
        // coupler then points the other way, hence the - pi in the check, which tests the loop as
        // the forward defines it.
        if (SolveFourBar(rocker1, w[5], w[4], w[3], o[0] - o[2], -(o[1] + o[3]), bar) < 0) continue;
        const Jet theta1 = bar[1];
        if (!FourBarCloses(theta1.pos, bar[0].pos - kPi, rocker1.pos, w[3], w[4], w[5], o[2] - o[0], o[1] + o[3]))
            continue;
        // Removing g2 turns the tool arm's direction into that of the body side w10, which leads
        // from A to corner K.
        const Jet phi = Atan2(yc - ya, xc - xa) - k.g[2];
        Jet sp, cp;
        SinCosJets(phi, sp, cp);
        const Jet beta = SolveFiveBarInput(k, xa + w[10] * cp, ya + w[10] * sp, alpha);
        const Jet rocker0 = beta - k.g[1];
        if (SolveFourBar(rocker0, w[2], w[1], w[0], -(o[2] + o[4]), o[5] - o[3], bar) < 0) continue;
        const Jet theta0 = bar[5];
        if (!FourBarCloses(theta0.pos, bar[4].pos - kPi, rocker0.pos, w[0], w[1], w[2], o[2] + o[4], o[3] - o[5]))
            continue;
        // Both drives are written together, only after each has closed; an earlier miss moves on
        // to the other position of A.
        for (int i = 0; i < top; ++i) {
            JetOrder(c.dofJets[0], i) = JetOrder(theta0, i);
            JetOrder(c.dofJets[1], i) = JetOrder(theta1, i);
        }
        return 0;
    }
    return kParallelOutOfReach;
}
