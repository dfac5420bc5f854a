/*
 * Works out the two angles of each of a delta machine's three outer arms with their first and
 * second derivatives, then the forces at the elbows. Angles, rates and accelerations each fill
 * part of the work area from what the step before left there, so they must run in that order on
 * the same platform state and drive jets. The force step gathers arm and platform loads into one
 * vector and multiplies it by a matrix built from the stored sines and cosines. The first three
 * steps report no failure: bad geometry travels on as zero sines or non-finite values.
 */
#include "kinematics/models/delta_solver.h"

#include "kinematics/kernels/spherical_motion.h"
#include "math/frames/frame_algebra.h"

#include <cmath>
#include <cstring>

namespace {
namespace delta_solver_detail {

constexpr double kPi = 3.141592653589793;
constexpr double kClamp = 0.99999999;

// The platform point in arm i's plane.
struct ArmReach {
    double s, c;      // sin, cos of the arm direction
    double t, n, rho;  // tangential, radial beyond R, in-plane length
    double bigN, bigS;
};

// Turns the point into the arm's frame and takes the joint displacement off the radial part. Once
// |t| exceeds the outer arm length the root is NaN, and rho carries it into psi and its
// derivatives.
ArmReach ReachOf(const DeltaSolverModel& m, const Vec3& p, const CoordinateJet& theta, uint32_t i) {
    ArmReach a;
    a.s = m.armSinCos[i][0];
    a.c = m.armSinCos[i][1];
    a.t = p.y * a.c - p.x * a.s;
    a.n = p.x * a.c + p.y * a.s - m.jointDisplacement;
    a.rho = std::sqrt(m.outerArmLength * m.outerArmLength - a.t * a.t);
    a.bigN = a.n - m.innerArmLength * std::cos(theta.pos) + m.tcpDistance;
    a.bigS = -p.z - m.innerArmLength * std::sin(theta.pos);
    return a;
}

// acos with the ends snapped, and its exact (sin, cos) there.
void ClampedAcos(double k, CoordinateJet& angle, double* sinCos) {
    // Ratios slightly above 1 from rounding and far above it from an unreachable point snap alike;
    // the snap begins about 1.4e-4 rad from the end. A NaN fails both comparisons and stays NaN
    // through acos.
    if (k > kClamp) {
        angle.pos = 0.0, sinCos[0] = 0.0, sinCos[1] = 1.0;
    } else if (k < -kClamp) {
        // The literal zero matters: std::sin(kPi) is about 1.2e-16, while the force step tests
        // these sines for exact zero.
        angle.pos = kPi, sinCos[0] = 0.0, sinCos[1] = -1.0;
    } else {
        angle.pos = std::acos(k), sinCos[0] = std::sin(angle.pos), sinCos[1] = std::cos(angle.pos);
    }
}

// Takes (radial, tangential, z) of an arm to the base frame: (1, 0, 0) becomes (cos, sin, 0).
Vec3 FromArm(const double* sinCos, const Vec3& a) {
    return {sinCos[1] * a.x - sinCos[0] * a.y, sinCos[0] * a.x + sinCos[1] * a.y, a.z};
}

// u, e_chi, e_psi of arm i in its own frame.
void ArmBasis(const DeltaWorkArea& w, uint32_t i, Vec3& u, Vec3& eChi, Vec3& ePsi) {
    const double sp = w.psiSinCos[i][0], cp = w.psiSinCos[i][1];
    const double sc = w.chiSinCos[i][0], cc = w.chiSinCos[i][1];
    // eChi is the derivative of u by chi, and ePsi that by psi with the factor sin chi taken out,
    // so the three stay orthonormal even at sin chi = 0. With psi = chi = 90 degrees u is (0, 0,
    // -1), an arm hanging straight down.
    u = {sc * cp, cc, -sc * sp};
    eChi = {cp * cc, -sc, -sp * cc};
    ePsi = {-sp, 0.0, -cp};
}

bool Finite(const double* v, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k)
        if (!std::isfinite(v[k])) return false;
    return true;
}

}  // namespace delta_solver_detail
}  // namespace

void DeltaPassiveAngles(const DeltaSolverModel& m, const FrameState& platform, const CoordinateJet* jets,
                        DeltaWorkArea& w) {
    namespace d = delta_solver_detail;
    for (uint32_t i = 0; i < 3; ++i) {
        const d::ArmReach a = d::ReachOf(m, platform.pose.t, jets[i], i);
        // The cosine alone fixes psi, so it lies in 0 to pi with a sine that is not negative; the
        // drop is not consulted here.
        d::ClampedAcos(a.bigN / (a.rho + m.hookSum), w.psiJet[i], w.psiSinCos[i]);
        d::ClampedAcos(a.t / m.outerArmLength, w.chiJet[i], w.chiSinCos[i]);
        w.thetaSinCos[i][0] = std::sin(jets[i].pos);
        w.thetaSinCos[i][1] = std::cos(jets[i].pos);
    }
}

void DeltaPassiveRates(const DeltaSolverModel& m, const FrameState& platform, const CoordinateJet* jets,
                       DeltaWorkArea& w) {
    namespace d = delta_solver_detail;
    Vec3 vp, ap;
    OriginVelAccOfFrameState(platform, vp, ap);
    const double l1 = m.innerArmLength;
    for (uint32_t i = 0; i < 3; ++i) {
        const d::ArmReach a = d::ReachOf(m, platform.pose.t, jets[i], i);
        const double st = w.thetaSinCos[i][0], ct = w.thetaSinCos[i][1];
        const double sp = w.psiSinCos[i][0], cp = w.psiSinCos[i][1];
        const double td = vp.y * a.c - vp.x * a.s;
        // Differentiating hr sin psi = S leaves hr cos psi as the divisor, differentiating hr cos
        // psi = N leaves hr sin psi. A sine up to 0.5 means |cos psi| of at least 0.866, so with
        // hr = 400 the first divisor is 346 or more; above 0.5 the second exceeds 200.
        const double hr = a.rho + m.hookSum;
        const double thd = jets[i].vel;
        // The relation whose derivative is well conditioned here.
        if (sp <= 0.5)
            w.psiJet[i].vel = (-vp.z - l1 * ct * thd) / a.bigN + a.bigS * a.t * td * cp / (a.bigN * a.bigN * a.rho);
        else
            w.psiJet[i].vel = -((l1 * st * thd + vp.x * a.c + vp.y * a.s) * hr + a.bigN * a.t * td / a.rho) /
                              (hr * hr * sp);
        // From L2 cos chi = t. A zero sine makes the rate infinite or NaN without any report from
        // this step.
        w.chiJet[i].vel = -td / (m.outerArmLength * w.chiSinCos[i][0]);
    }
}

void DeltaPassiveAccelerations(const DeltaSolverModel& m, const FrameState& platform, const CoordinateJet* jets,
                               DeltaWorkArea& w) {
    namespace d = delta_solver_detail;
    Vec3 vp, ap;
    OriginVelAccOfFrameState(platform, vp, ap);
    const double l1 = m.innerArmLength, l2 = m.outerArmLength;
    for (uint32_t i = 0; i < 3; ++i) {
        const d::ArmReach a = d::ReachOf(m, platform.pose.t, jets[i], i);
        const double st = w.thetaSinCos[i][0], ct = w.thetaSinCos[i][1];
        const double sp = w.psiSinCos[i][0], cp = w.psiSinCos[i][1];
        const double sc = w.chiSinCos[i][0], cc = w.chiSinCos[i][1];
        const double thd = jets[i].vel, thdd = jets[i].acc;
        const double td = vp.y * a.c - vp.x * a.s;
        const double tdd = ap.y * a.c - ap.x * a.s;
        const double chid = w.chiJet[i].vel;
        // Quotient rule on the chi rate, so the rate step's result must already be in the work
        // area.
        w.chiJet[i].acc = (td * cc * chid - tdd * sc) / (l2 * sc * sc);

        // rho rho' = -t t' once more.
        const double rhod = -a.t * td / a.rho;
        const double rhodd = -(td * td + a.t * tdd + rhod * rhod) / a.rho;
        const double hr = a.rho + m.hookSum;
        const double psid = w.psiJet[i].vel;
        // The same switch as in the rate step, now on the second derivatives.
        if (sp <= 0.5) {
            // S'' = rho'' sin psi + 2 rho' cos psi psi' - hr sin psi psi'^2 + N psi'', solved for
            // psi''.
            const double sdd = -ap.z - l1 * (ct * thdd - st * thd * thd);
            w.psiJet[i].acc = (sdd - rhodd * sp - 2.0 * rhod * cp * psid + hr * sp * psid * psid) / a.bigN;
        } else {
            // N'' carries psi'' with the factor -hr sin psi, which is why ndd is subtracted below.
            const double ndd = ap.x * a.c + ap.y * a.s + l1 * (ct * thd * thd + st * thdd);
            w.psiJet[i].acc = (rhodd * cp - 2.0 * rhod * sp * psid - hr * cp * psid * psid - ndd) / (hr * sp);
        }
    }
}

void DeltaRodCentreAcceleration(double* out, const DeltaSolverModel& m, const CoordinateJet* jets,
                                const DeltaWorkArea& w, uint32_t i) {
    namespace d = delta_solver_detail;
    const double st = w.thetaSinCos[i][0], ct = w.thetaSinCos[i][1];
    const double thd = jets[i].vel, thdd = jets[i].acc;
    const double sc = w.chiSinCos[i][0], cc = w.chiSinCos[i][1];
    const double psid = w.psiJet[i].vel, psidd = w.psiJet[i].acc;
    const double chid = w.chiJet[i].vel, chidd = w.chiJet[i].acc;
    Vec3 u, eChi, ePsi;
    d::ArmBasis(w, i, u, eChi, ePsi);
    // Components of u'' along eChi, ePsi and u, as for a point moving on a unit sphere; kU is the
    // centripetal part. With only chi turning, at a steady 2 rad/s, kU is -4, and half of an 800
    // mm arm gives 1600 mm/s^2 towards the elbow.
    const double kChi = chidd - psid * psid * sc * cc;
    const double kPsi = 2.0 * cc * psid * chid + sc * psidd;
    const double kU = -(chid * chid + psid * psid * sc * sc);
    const double half = 0.5 * m.outerArmLength;
    const double l1 = m.innerArmLength;
    out[0] = l1 * (-thd * thd * ct - thdd * st) + half * (kChi * eChi.x + kPsi * ePsi.x + kU * u.x);
    // No inner arm term here: the elbow moves in the arm's own radial plane.
    out[1] = half * (kChi * eChi.y + kPsi * ePsi.y + kU * u.y);
    out[2] = l1 * (thd * thd * st - thdd * ct) + half * (kChi * eChi.z + kPsi * ePsi.z + kU * u.z);
}

void DeltaPlatformLoad(double* out, const DeltaSolverModel& m, const FrameState& platform, double extraMass) {
    Vec3 vp, ap;
    OriginVelAccOfFrameState(platform, vp, ap);
    const double mp = extraMass + m.stickMassParam;
    out[0] = mp * ap.x;
    out[1] = mp * ap.y;
    // Gravity counts as an upward acceleration, so a platform at rest still needs its weight held:
    // 2 kg give 19613.3 kg mm/s^2.
    out[2] = mp * (ap.z + kDeltaGravity);
    if (m.hasExtraMass == 0) return;
    SphericalMotion s;
    if (!DecomposeSphericalMotion(s, platform.pose.t, vp, ap, m.p51)) {
        // At the base origin the line has no direction; the values are not finite.
        out[0] = out[1] = out[2] = std::nan("");
        // With no return value the NaN is the only signal; DeltaElbowForces finds it when it tests
        // the loads.
        return;
    }
    const double dd = m.p24;
    // Force for a mass p44 lying p24 short of the platform point on the line from the base origin,
    // gravity included.
    const Vec3 fq = {m.p44 * (ap.x - dd * s.erdd.x), m.p44 * (ap.y - dd * s.erdd.y),
                     m.p44 * (ap.z - dd * s.erdd.z + kDeltaGravity)};
    const double r = s.r, ct = s.cosTheta, st = s.sinTheta, cph = s.cosPhi, sph = s.sinPhi;
    const double t1 = s.tangential[0], t2 = s.tangential[1];
    // Moves that force to the platform point with its moment about the origin kept: r = 1000 and
    // dd = 250 pass on 0.75 of the horizontal part. The vertical part passes whole, and the term
    // with fq.z makes up its moment. A horizontal line has cos theta = 0 and yields non-finite
    // values.
    out[0] += ((r - dd) / r) * fq.x + dd * st * cph * fq.z / (r * ct) + t1 * cph / (r * ct) + t2 * sph / r;
    out[1] += ((r - dd) / r) * fq.y + dd * st * sph * fq.z / (r * ct) + t1 * sph / (r * ct) - t2 * cph / r;
    out[2] += fq.z;
}

int32_t DeltaElbowForceMatrix(const DeltaSolverModel& m, const DeltaWorkArea& w, double* matrix) {
    namespace d = delta_solver_detail;
    std::memset(matrix, 0, sizeof(double) * 6 * kDeltaForceLoads);
    Vec3 u[3], eChi[3], ePsi[3], col[3];
    for (uint32_t i = 0; i < 3; ++i) {
        d::ArmBasis(w, i, u[i], eChi[i], ePsi[i]);
        col[i] = d::FromArm(m.armSinCos[i], u[i]);
    }
    // D = [R0 u0, R1 u1, R2 u2]; its rows of D^-1 are the adjugate's over det.
    const double det = Dot(col[0], Cross(col[1], col[2]));
    // The determinant is the triple product of the arm directions. It vanishes when they all lie
    // parallel to one plane, where axial forces cannot balance a load out of that plane.
    if (det == 0.0 || !std::isfinite(det)) return kDeltaForcesSingular;
    // Row i times column i gives 1 and times the other columns 0, so it picks out the axial share
    // of arm i.
    const Vec3 dinv[3] = {(1.0 / det) * Cross(col[1], col[2]), (1.0 / det) * Cross(col[2], col[0]),
                          (1.0 / det) * Cross(col[0], col[1])};
    for (uint32_t i = 0; i < 3; ++i) {
        double bChi[3], bPsi[3];
        for (uint32_t j = 0; j < 3; ++j) {
            // How strongly a cross load on arm j shows up as axial force in arm i, passed on
            // through the platform.
            bChi[j] = Dot(dinv[i], d::FromArm(m.armSinCos[j], eChi[j]));
            bPsi[j] = Dot(dinv[i], d::FromArm(m.armSinCos[j], ePsi[j]));
        }
        // Rows e_r and e_z of arm i: w = eps . L_i - a_i eps.e_chi - b_i eps.e_psi - g_i eps.u.
        for (uint32_t k = 0; k < 2; ++k) {
            const Vec3 eps = k == 0 ? Vec3{1.0, 0.0, 0.0} : Vec3{0.0, 0.0, 1.0};
            // Arm i owns rows 2i and 2i + 1: i = 1, k = 1 is row 3, which starts at entry 54.
            double* row = matrix + (2 * i + k) * kDeltaForceLoads;
            const double ue = Dot(u[i], eps);
            for (uint32_t j = 0; j < 3; ++j) {
                // The i == j part is the arm's own load; the ue part is there for each j because
                // the platform links the arms.
                const double aCoef = (i == j ? -Dot(eChi[i], eps) : 0.0) + ue * bChi[j];
                const double bCoef = (i == j ? -Dot(ePsi[i], eps) : 0.0) + ue * bPsi[j];
                const double ec[3] = {eChi[j].x, eChi[j].y, eChi[j].z};
                const double ep[3] = {ePsi[j].x, ePsi[j].y, ePsi[j].z};
                const double en[3] = {eps.x, eps.y, eps.z};
                for (uint32_t c = 0; c < 3; ++c)
                    row[5 * j + c] = (i == j ? en[c] : 0.0) + 0.5 * (aCoef * ec[c] + bCoef * ep[c]);
                row[5 * j + 3] = 0.5 * aCoef;
                // The load vector holds -K2, so this minus cancels that one.
                row[5 * j + 4] = -0.5 * bCoef;
            }
            const double di[3] = {dinv[i].x, dinv[i].y, dinv[i].z};
            // These columns meet -P, so the two signs again cancel.
            for (uint32_t c = 0; c < 3; ++c) row[15 + c] = -ue * di[c];
        }
    }
    return 0;
}

int32_t DeltaElbowForces(const DeltaSolverModel& m, const FrameState& platform, const CoordinateJet* jets,
                         const DeltaWorkArea& w, double* out, double extraMass) {
    namespace d = delta_solver_detail;
    // Only the copy at the end writes results, so each early return leaves zeros.
    std::memset(out, 0, sizeof(double) * 6);
    double loads[kDeltaForceLoads];
    const double l2 = m.outerArmLength, mo = m.outerArmMass;
    for (uint32_t i = 0; i < 3; ++i) {
        const d::ArmReach a = d::ReachOf(m, platform.pose.t, jets[i], i);
        if (w.psiSinCos[i][0] == 0.0 || w.chiSinCos[i][0] == 0.0 || a.bigN == 0.0) return kDeltaForcesSingular;
        double acc[3];
        DeltaRodCentreAcceleration(acc, m, jets, w, i);
        const double sc = w.chiSinCos[i][0], cc = w.chiSinCos[i][1];
        const double psid = w.psiJet[i].vel, psidd = w.psiJet[i].acc;
        const double chid = w.chiJet[i].vel, chidd = w.chiJet[i].acc;
        double* l = loads + 5 * i;
        l[0] = mo * acc[0];
        l[1] = mo * acc[1];
        l[2] = mo * (acc[2] + kDeltaGravity);
        // With the 0.5 from the matrix this is m L2 / 12: the inertia m L2^2 / 12 of a slender
        // uniform rod about its centre, divided by its length to give a force.
        l[3] = (l2 * mo / 6.0) * (chidd - psid * psid * sc * cc);
        l[4] = -(l2 * mo / 6.0) * (2.0 * cc * psid * chid + sc * psidd);
    }
    double p[3];
    DeltaPlatformLoad(p, m, platform, extraMass);
    for (uint32_t c = 0; c < 3; ++c) loads[15 + c] = -p[c];
    // From kg mm/s^2 to N, for arm and platform loads alike: 19613.3 becomes 19.6133.
    for (double& v : loads) v *= 0.001;
    if (!d::Finite(loads, kDeltaForceLoads)) return kDeltaForcesSingular;

    double matrix[6 * kDeltaForceLoads];
    const int32_t code = DeltaElbowForceMatrix(m, w, matrix);
    // The singular code has its top bit set and is therefore negative as int32_t.
    if (code < 0) return code;
    double result[6];
    for (uint32_t r = 0; r < 6; ++r) {
        double s = 0.0;
        for (uint32_t c = 0; c < kDeltaForceLoads; ++c) s += matrix[r * kDeltaForceLoads + c] * loads[c];
        result[r] = s;
    }
    if (!d::Finite(result, 6)) return kDeltaForcesSingular;
    std::memcpy(out, result, sizeof result);
    return 0;
}
