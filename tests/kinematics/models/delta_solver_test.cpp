/*
 * Checks the delta solver's passive-joint motion and elbow forces against independent
 * calculations. A random or resting platform path is turned into drive jets by ClosingAngle and
 * Differences, and Evaluate then runs the angle, rate and acceleration steps in that order over
 * one shared work area. The results are held against numerical differences of positions, against a
 * dense solve of the force equations, and against poses whose answer is known. When a test changes
 * the drive jets after Evaluate, the rate and acceleration steps have to run again before the
 * forces, or the work area no longer fits the jets.
 */
#include "kinematics/models/delta_solver.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

#include "kinematics/kernels/derivative_jet.h"

namespace {
namespace delta_solver_test_detail {

constexpr double kPi = std::numbers::pi;

// Arm i stands at 120 i + armOffsetDeg degrees about z: with an offset of 10, arm 1 is at 130
// degrees. armSinCos holds the sine at [0] and the cosine at [1], the order each reader below
// relies on.
DeltaSolverModel MakeModel(double armOffsetDeg, double hook) {
    DeltaSolverModel m{};
    for (int i = 0; i < 3; ++i) {
        const double phi = (120.0 * i + armOffsetDeg) * kPi / 180.0;
        m.armSinCos[i][0] = std::sin(phi);
        m.armSinCos[i][1] = std::cos(phi);
    }
    m.innerArmLength = 200;
    m.outerArmLength = 350;
    m.jointDisplacement = 120;
    m.tcpDistance = 40;
    m.hookSum = hook;
    m.outerArmMass = 0.3;
    m.stickMassParam = 1.2;
    return m;
}

// The drive angle of arm i that closes its loop to the platform point p:
// N^2 + S^2 = (rho + h)^2 as A cos(theta) + B sin(theta) = K, the root with
// the platform below the elbow (S > 0) and the elbow furthest out.
bool ClosingAngle(const DeltaSolverModel& m, const Vec3& p, int i, double& theta) {
    const double s = m.armSinCos[i][0], c = m.armSinCos[i][1];
    // t is how far the platform point lies across the arm's plane, which the drive angle cannot
    // change. nr is its reach within the plane, before the inner arm's share l1 cos(theta) is
    // taken off.
    const double t = p.y * c - p.x * s;
    const double nr = p.x * c + p.y * s - m.jointDisplacement + m.tcpDistance;
    const double l1 = m.innerArmLength, l2 = m.outerArmLength;
    // With |t| at or beyond l2 the outer arm cannot reach the point, and the square root below
    // would be zero or not a number.
    if (std::fabs(t) >= l2) return false;
    const double hr = std::sqrt(l2 * l2 - t * t) + m.hookSum;
    // For arm 0 with no offset or hook and p = (0, 0, -300): nr = -80, a = 32000, b = -120000, k =
    // -13900 and q = -0.112. The roots are about 21.4 and -171.5 degrees; both leave S above 1,
    // and the first wins by its larger cosine.
    const double a = -2.0 * nr * l1, b = 2.0 * p.z * l1;
    const double k = hr * hr - nr * nr - p.z * p.z - l1 * l1;
    const double q = k / std::sqrt(a * a + b * b);
    // At |q| = 1 the two roots meet and the angle's derivative grows without bound, which would
    // spoil the differences taken from it. The negated comparison also turns away a NaN.
    if (!(std::fabs(q) < 0.999)) return false;
    bool found = false;
    for (double sign : {1.0, -1.0}) {
        const double th = std::atan2(b, a) + sign * std::acos(q);
        const double bigS = -p.z - l1 * std::sin(th);
        // theta is written only by an accepted root, so after a failure the caller's value still
        // stands; Evaluate depends on that. Testing found first keeps the incoming theta out of
        // the comparison.
        if (bigS > 1.0 && (!found || std::cos(th) > std::cos(theta))) theta = th, found = true;
    }
    return found;
}

// A platform path with a spatial twist whose origin motion is the path's:
// the twists carry a seeded rotation so the solver must take the platform
// point's motion, not the twists' linear parts.
struct PlatformPath {
    kin_test::Quartic q[3];
    Vec3 w, alpha;

    Vec3 Point(double t) const { return {q[0].At(t).d[0], q[1].At(t).d[0], q[2].At(t).d[0]}; }
    FrameState At(double t) const {
        FrameState f{};
        // The rotation stays the identity although w turns the platform: the state describes a
        // single instant, and only the twists carry the turning.
        f.pose.R.m[0] = f.pose.R.m[4] = f.pose.R.m[8] = 1.0;
        const Vec3 p = Point(t);
        const Vec3 v = {q[0].At(t).d[1], q[1].At(t).d[1], q[2].At(t).d[1]};
        const Vec3 a = {q[0].At(t).d[2], q[1].At(t).d[2], q[2].At(t).d[2]};
        auto cross = [](const Vec3& x, const Vec3& y) {
            return Vec3{x.y * y.z - x.z * y.y, x.z * y.x - x.x * y.z, x.x * y.y - x.y * y.x};
        };
        f.pose.t = p;
        // With a spatial twist the point at p moves at v_s + w x p and accelerates at a_s + alpha
        // x p + w x v; solving for v_s and a_s gives the differences below. For w = (0, 0, 1), p =
        // (100, 0, 0) and a resting point, the linear part is (0, -100, 0), not zero.
        const Vec3 wp = cross(w, p), ap = cross(alpha, p), wv = cross(w, v);
        f.vel = {{v.x - wp.x, v.y - wp.y, v.z - wp.z}, w};
        f.acc = {{a.x - ap.x - wv.x, a.y - ap.y - wv.y, a.z - ap.z - wv.z}, alpha};
        return f;
    }
};

// Seven-point central differences, exact for polynomials up to degree six; f is called at t - 3h
// to t + 3h. For f = t^2 at t = 0 with h = 1 the second sum is 2 * 18 - 27 * 8 + 270 * 2 = 360,
// and 360 / 180 = 2.
void Differences(const std::function<double(double)>& f, double t, double h, double& d1, double& d2) {
    double s[7];
    for (int k = -3; k <= 3; ++k) s[k + 3] = f(t + k * h);
    d1 = ((s[6] - s[0]) - 9.0 * (s[5] - s[1]) + 45.0 * (s[4] - s[2])) / (60 * h);
    d2 = (2.0 * (s[6] + s[0]) - 27.0 * (s[5] + s[1]) + 270.0 * (s[4] + s[2]) - 490.0 * s[3]) / (180 * h * h);
}

// The solver run over the three steps at one instant.
struct Instant {
    FrameState platform;
    CoordinateJet jets[3];
    DeltaWorkArea work;
};

// Returns false as soon as one arm cannot close at t. The jets are then incomplete and the work
// area is not filled, so out counts only after true.
bool Evaluate(const DeltaSolverModel& m, const PlatformPath& path, double t, Instant& out) {
    out.platform = path.At(t);
    for (int i = 0; i < 3; ++i) {
        double theta = 0.0;
        auto closing = [&](double s) {
            // Starting from the angle at t gives a defined value where the loop does not close.
            // The rates mean something only if it closes at all seven times, which the
            // passive-motion test makes sure of first.
            double th = theta;
            ClosingAngle(m, path.Point(s), i, th);
            return th;
        };
        if (!ClosingAngle(m, path.Point(t), i, theta)) return false;
        double d1, d2;
        Differences(closing, t, 1e-3, d1, d2);
        out.jets[i] = {theta, d1, d2, 0.0};
    }
    // out may be uninitialised or hold another instant; once cleared, an entry that no step writes
    // reads as zero.
    std::memset(&out.work, 0, sizeof out.work);
    DeltaPassiveAngles(m, out.platform, out.jets, out.work);
    DeltaPassiveRates(m, out.platform, out.jets, out.work);
    DeltaPassiveAccelerations(m, out.platform, out.jets, out.work);
    return true;
}

// Gaussian elimination with partial pivoting of an n x n system by rows.
bool SolveDense(double* a, double* b, int n) {
    // Each pivot clears its column above as well as below, so a ends up diagonal and one division
    // per row finishes the job. Both arrays are overwritten: b is the solution on true and a
    // half-reduced right-hand side on false.
    for (int c = 0; c < n; ++c) {
        int p = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(a[r * n + c]) > std::fabs(a[p * n + c])) p = r;
        // The limit is absolute, which suits the force equations here: their coefficients are ones
        // and products of sines and cosines.
        if (std::fabs(a[p * n + c]) < 1e-14) return false;
        for (int k = 0; k < n; ++k) std::swap(a[c * n + k], a[p * n + k]);
        std::swap(b[c], b[p]);
        for (int r = 0; r < n; ++r) {
            if (r == c) continue;
            const double f = a[r * n + c] / a[c * n + c];
            for (int k = 0; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
            b[r] -= f * b[c];
        }
    }
    for (int c = 0; c < n; ++c) b[c] /= a[c * n + c];
    return true;
}

}  // namespace delta_solver_test_detail
}  // namespace

// The angles close the loops; rates, accelerations and the rod-centre
// accelerations match differences of the solver's positions along seeded
// platform paths, on both rate relations (sin psi below and above 0.5).
TEST(DeltaSolver, PassiveMotionMatchesDifferences) {
    using namespace delta_solver_test_detail;
    std::mt19937 rng(14112);
    int checked = 0, sineBranch = 0, cosineBranch = 0;
    for (int trial = 0; trial < 400 && checked < 60; ++trial) {
        // Six successive trials run through all four combinations of arm offset and hook.
        const DeltaSolverModel m = MakeModel(trial % 2 == 0 ? 0.0 : 10.0, trial % 3 == 0 ? 15.0 : 0.0);
        PlatformPath path;
        path.q[0] = kin_test::RandomQuartic(rng, 0.0, 60.0);
        path.q[1] = kin_test::RandomQuartic(rng, 0.0, 60.0);
        path.q[2] = kin_test::RandomQuartic(rng, -250.0, 90.0);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        path.w = {u(rng), u(rng), u(rng)};
        path.alpha = {u(rng), u(rng), u(rng)};
        const double t0 = 0.1;
        Instant now;
        bool ok = Evaluate(m, path, t0, now);
        // The difference lambdas below call Evaluate at these same seven times and ignore its
        // result, so a trial in which one of them fails has to be dropped here.
        for (int k = -3; ok && k <= 3; ++k) {
            Instant other;
            ok = Evaluate(m, path, t0 + k * 1e-3, other);
        }
        if (!ok) continue;
        ++checked;
        for (int i = 0; i < 3; ++i) {
            const double s = m.armSinCos[i][0], c = m.armSinCos[i][1];
            const Vec3 p = now.platform.pose.t;
            const double t = p.y * c - p.x * s;
            const double rho = std::sqrt(m.outerArmLength * m.outerArmLength - t * t);
            const double th = now.jets[i].pos, psi = now.work.psiJet[i].pos, chi = now.work.chiJet[i].pos;
            // bigN and bigS are the legs of the loop from elbow to platform within the arm's
            // plane; rho + hookSum is their hypotenuse and psi its angle.
            const double bigN = p.x * c + p.y * s - m.jointDisplacement - m.innerArmLength * std::cos(th) + m.tcpDistance;
            const double bigS = -p.z - m.innerArmLength * std::sin(th);
            EXPECT_NEAR((rho + m.hookSum) * std::cos(psi), bigN, 1e-9);
            EXPECT_NEAR((rho + m.hookSum) * std::sin(psi), bigS, 1e-9);
            EXPECT_NEAR(m.outerArmLength * std::cos(chi), t, 1e-9);
            (std::sin(psi) <= 0.5 ? sineBranch : cosineBranch)++;

            auto angle = [&](bool ofPsi) {
                return [&, ofPsi](double time) {
                    Instant x;
                    Evaluate(m, path, time, x);
                    return ofPsi ? x.work.psiJet[i].pos : x.work.chiJet[i].pos;
                };
            };
            double d1, d2;
            Differences(angle(true), t0, 1e-3, d1, d2);
            EXPECT_NEAR(now.work.psiJet[i].vel, d1, 1e-7 * std::fmax(1.0, std::fabs(d1))) << trial << " arm " << i;
            // A second difference divides rounding errors by h^2 = 1e-6, so its tolerance is wider
            // than the rate's. The fmax keeps it absolute for small values and relative for large
            // ones.
            EXPECT_NEAR(now.work.psiJet[i].acc, d2, 1e-5 * std::fmax(1.0, std::fabs(d2))) << trial << " arm " << i;
            Differences(angle(false), t0, 1e-3, d1, d2);
            EXPECT_NEAR(now.work.chiJet[i].vel, d1, 1e-7 * std::fmax(1.0, std::fabs(d1))) << trial << " arm " << i;
            EXPECT_NEAR(now.work.chiJet[i].acc, d2, 1e-5 * std::fmax(1.0, std::fabs(d2))) << trial << " arm " << i;

            // The rod centre: the elbow plus half the outer arm along u.
            double acc[3];
            DeltaRodCentreAcceleration(acc, m, now.jets, now.work, i);
            for (int k = 0; k < 3; ++k) {
                auto centre = [&](double time) {
                    Instant x;
                    Evaluate(m, path, time, x);
                    const double a = x.jets[i].pos, ps = x.work.psiJet[i].pos, ch = x.work.chiJet[i].pos;
                    // u is the rod's direction in the arm's own frame: x outward, y across, z up.
                    // The elbow is measured from the shoulder, since a constant offset vanishes in
                    // the second derivative.
                    const double u[3] = {std::sin(ch) * std::cos(ps), std::cos(ch), -std::sin(ch) * std::sin(ps)};
                    const double elbow[3] = {m.innerArmLength * std::cos(a), 0.0, -m.innerArmLength * std::sin(a)};
                    return elbow[k] + 0.5 * m.outerArmLength * u[k];
                };
                Differences(centre, t0, 1e-3, d1, d2);
                EXPECT_NEAR(acc[k], d2, 1e-5 * std::fmax(1.0, std::fabs(d2))) << trial << " arm " << i << " " << k;
            }
        }
    }
    // Trials that do not close are skipped without a failure, so these counts keep the test from
    // passing on too few poses or on one rate relation alone.
    EXPECT_GE(checked, 30);
    EXPECT_GT(sineBranch, 5);
    EXPECT_GT(cosineBranch, 5);
}

// The closed-form matrix against a direct solve of the eighteen equations:
// F_i + G_i = L_i, G_i . e_chi = (L_i . e_chi + K1_i) / 2, G_i . e_psi =
// (L_i . e_psi + K2_i) / 2, sum R_i G_i = -P, with the model's arm frames.
TEST(DeltaSolver, ForceMatrixEqualsTheDirectSolve) {
    using namespace delta_solver_test_detail;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    int checked = 0;
    for (int trial = 0; trial < 100 && checked < 20; ++trial) {
        const DeltaSolverModel m = MakeModel(trial % 2 == 0 ? 0.0 : 25.0, 0.0);
        Instant now;
        PlatformPath path;
        for (auto& q : path.q) q = kin_test::RandomQuartic(rng, 0.0, 50.0);
        path.q[2].a[0] = -300 + 80 * u(rng);
        path.w = path.alpha = {0, 0, 0};
        if (!Evaluate(m, path, 0.0, now)) continue;
        ++checked;
        double loads[18];
        // The loads need not be physical: the matrix is a linear map and must agree for whatever
        // vector it is given. Each arm has five entries, L_i and then the two behind K1 and K2
        // (the second negated); the last three are -P.
        for (double& v : loads) v = 10.0 * u(rng);
        double matrix[6 * 18];
        ASSERT_EQ(DeltaElbowForceMatrix(m, now.work, matrix), 0);

        double a[18 * 18] = {}, b[18] = {};
        auto put = [&](int row, int col, double v) { a[row * 18 + col] = v; };
        for (int i = 0; i < 3; ++i) {
            const double sp = now.work.psiSinCos[i][0], cp = now.work.psiSinCos[i][1];
            const double sc = now.work.chiSinCos[i][0], cc = now.work.chiSinCos[i][1];
            // These are the unit directions in which the rod's end moves as chi or psi grows, both
            // square to the rod. The two projections therefore leave the force along each rod
            // open, and the three platform equations settle those three unknowns.
            const double eChi[3] = {cp * cc, -sc, -sp * cc}, ePsi[3] = {-sp, 0.0, -cp};
            const double* l = loads + 5 * i;
            const double k1 = l[3], k2 = -l[4];
            // Unknowns run F_i, G_i by arm, six each. Rows run five per arm, and the platform
            // balance takes rows 15 to 17.
            const int f = 6 * i, g = 6 * i + 3, row = 5 * i;
            for (int c = 0; c < 3; ++c) {
                put(row + c, f + c, 1.0);
                put(row + c, g + c, 1.0);
                b[row + c] = l[c];
                put(row + 3, g + c, eChi[c]);
                put(row + 4, g + c, ePsi[c]);
            }
            b[row + 3] = 0.5 * (l[0] * eChi[0] + l[1] * eChi[1] + l[2] * eChi[2] + k1);
            b[row + 4] = 0.5 * (l[0] * ePsi[0] + l[1] * ePsi[1] + l[2] * ePsi[2] + k2);
            const double s = m.armSinCos[i][0], c = m.armSinCos[i][1];
            const double r[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
            for (int x = 0; x < 3; ++x)
                for (int y = 0; y < 3; ++y) put(15 + x, g + y, r[x][y]);
        }
        for (int x = 0; x < 3; ++x) b[15 + x] = loads[15 + x];
        ASSERT_TRUE(SolveDense(a, b, 18));
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 2; ++k) {
                double w = 0.0;
                // Rows 2i and 2i + 1 of the matrix give the x and z components of F_i in the arm's
                // frame; the y component is not among the six outputs.
                for (int c = 0; c < 18; ++c) w += matrix[(2 * i + k) * 18 + c] * loads[c];
                EXPECT_NEAR(w, b[6 * i + (k == 0 ? 0 : 2)], 1e-9 * std::fmax(1.0, std::fabs(w))) << trial;
            }
    }
    EXPECT_GE(checked, 10);
}

TEST(DeltaSolver, ElbowForcesMassesAndRefusals) {
    using namespace delta_solver_test_detail;
    DeltaSolverModel m = MakeModel(10.0, 0.0);
    PlatformPath rest;
    for (auto& q : rest.q) q = kin_test::Quartic{{0, 0, 0, 0, 0}};
    rest.q[0].a[0] = 20, rest.q[1].a[0] = -15, rest.q[2].a[0] = -300;
    rest.w = rest.alpha = {0, 0, 0};
    Instant now;
    ASSERT_TRUE(Evaluate(m, rest, 0.0, now));
    // The second difference of a constant angle can leave rounding noise divided by h^2, so rest
    // is set exactly and the two steps that depend on it run again.
    for (auto& j : now.jets) j.vel = j.acc = 0.0;
    DeltaPassiveRates(m, now.platform, now.jets, now.work);
    DeltaPassiveAccelerations(m, now.platform, now.jets, now.work);

    double w[6];
    m.outerArmMass = 0.0;
    m.stickMassParam = 0.0;
    ASSERT_EQ(DeltaElbowForces(m, now.platform, now.jets, now.work, w, 0.0), 0);
    for (double v : w) EXPECT_EQ(v, 0.0);

    // A 1 kg platform at rest hangs on the three elbows.
    m.stickMassParam = 1.0;
    ASSERT_EQ(DeltaElbowForces(m, now.platform, now.jets, now.work, w, 0.0), 0);
    // outerArmMass is still zero, so the second values of the three pairs carry nothing but the
    // platform: 1 * 9.80665 N.
    EXPECT_NEAR(w[1] + w[3] + w[5], 9.80665, 1e-9);
    // The extra mass in the call weighs the same as the platform's own.
    double again[6];
    m.stickMassParam = 0.25;
    ASSERT_EQ(DeltaElbowForces(m, now.platform, now.jets, now.work, again, 0.75), 0);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(again[k], w[k], 1e-12);
    // A mass on the base line at the platform itself (no lever, no length)
    // adds to the platform load alone.
    double plain[3], line[3];
    // stickMassParam is 0.25 in both calls; only the way the further 0.5 enters differs.
    DeltaPlatformLoad(plain, m, now.platform, 0.5);
    m.hasExtraMass = 1, m.p44 = 0.5, m.p24 = 0.0, m.p51 = 0.0;
    DeltaPlatformLoad(line, m, now.platform, 0.0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(line[k], plain[k], 1e-9);
    m.hasExtraMass = 0;

    // Clamped arc cosines give the limit angles exactly; the force step
    // refuses a straight outer arm and leaves w zeroed.
    DeltaSolverModel flat = MakeModel(0.0, 0.0);
    FrameState f{};
    f.pose.R.m[0] = f.pose.R.m[4] = f.pose.R.m[8] = 1.0;
    // x = 350 + 120 + 200 - 40 = 630 puts arm 0 at full stretch with its drive at zero: N = 630 -
    // 120 - 200 + 40 = 350, the whole outer arm, and S = 0. Arms 1 and 2 do not close here, as |t|
    // = 630 sin(120 deg) = 546 exceeds 350.
    f.pose.t = {flat.outerArmLength + flat.jointDisplacement + flat.innerArmLength - flat.tcpDistance, 0.0, 0.0};
    CoordinateJet jets[3] = {};
    DeltaWorkArea work{};
    DeltaPassiveAngles(flat, f, jets, work);
    EXPECT_EQ(work.psiJet[0].pos, 0.0);
    EXPECT_EQ(work.psiSinCos[0][0], 0.0);
    DeltaPassiveRates(flat, f, jets, work);
    DeltaPassiveAccelerations(flat, f, jets, work);
    // Filled with a non-zero value so that the zeros checked below must come from the refusing
    // call.
    for (double& v : w) v = 3.0;
    EXPECT_EQ(DeltaElbowForces(flat, f, jets, work, w, 0.0), kDeltaForcesSingular);
    for (double v : w) EXPECT_EQ(v, 0.0);

    // For arm 0 cos(chi) = -(1 - 1e-10), whose plain arc cosine lies about 1.4e-5 short of pi. The
    // exact comparison demands that the solver snaps to the limit this close to it.
    f.pose.t = {0.0, -flat.outerArmLength * (1.0 - 1e-10), -300.0};
    DeltaPassiveAngles(flat, f, jets, work);
    EXPECT_EQ(work.chiJet[0].pos, kPi);
    EXPECT_EQ(work.chiSinCos[0][0], 0.0);

    // A NaN position has to travel through all three steps and end in the refusal, not in NaN
    // forces reported as success.
    f.pose.t = {std::nan(""), 0.0, -300.0};
    DeltaPassiveAngles(flat, f, jets, work);
    DeltaPassiveRates(flat, f, jets, work);
    DeltaPassiveAccelerations(flat, f, jets, work);
    EXPECT_EQ(DeltaElbowForces(flat, f, jets, work, w, 0.0), kDeltaForcesSingular);
}
