/*
 * Solves a tripod with three telescopic legs in both directions by iterating on a 3 x 3 linear
 * system. Inverse keeps height and tilt, moves the platform in x, y and turn until its joints lie
 * in the leg planes, then reads off leg lengths and, if asked, their rates. Forward varies the leg
 * inclinations until the leg ends are one platform side apart and builds the pose from them. Both
 * finish by writing the passive joint angles to auxOutputs. Results travel through the context,
 * and its order flags decide whether anything is computed.
 */
#include "kinematics/parallel3/telescopic_tripod.h"

#include "charts/kernels/axis_turns.h"
#include "kinematics/kernels/jet_orders.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"
#include "math/linalg/dense_solvers.h"

#include <cmath>

namespace {
namespace telescopic_tripod_detail {

constexpr int kIterationLimit = 50;
constexpr double kPivotTolerance = 1e-12;

// The product R a, written as a sum of the columns weighted by the components of a.
Vec3 Rotate(const RotationMatrix& r, const Vec3& a) {
    return a.x * Column(r, 0) + a.y * Column(r, 1) + a.z * Column(r, 2);
}

// M^-1 r into `step`; false for a singular M.
bool SolveStep(double* matrix, const double* r, double* step) {
    double inverse[9];
    DenseMatrix a{matrix, 3, 3}, b{inverse, 3, 3};
    if (InvertMatrixN(a, b, kPivotTolerance) != 0) return false;
    // The inverse is stored row by row, as the callers fill their matrices.
    for (int i = 0; i < 3; ++i) step[i] = inverse[3 * i] * r[0] + inverse[3 * i + 1] * r[1] + inverse[3 * i + 2] * r[2];
    return true;
}

// The leg rates of the platform moving with the frame state's height rate
// and angular velocity (spatial twist: the origin moves at v + w x t), its
// x, y and turn about its normal following so that every platform joint
// stays in its leg's plane; false when those three rates are not determined.
bool LegRates(const CTelescopicTripodModel& m, const Frame3x4& pose, const FrameState& f, const Vec3* legs,
              double* rates) {
    const Vec3 w = f.vel.w;
    // f.vel.v belongs to the point at the coordinate origin, so the height rate of the platform
    // origin needs the w x t part as well.
    const double zRate = (f.vel.v + Cross(w, f.pose.t)).z;
    const Vec3 normal = Column(pose.R, 2);
    Vec3 arm[3];
    double matrix[9], rhs[3], follow[3];
    for (int i = 0; i < 3; ++i) {
        const Vec3& t = m.driveDirection[i];
        arm[i] = telescopic_tripod_detail::Rotate(pose.R, m.upperPoint[i]);
        // Each row demands that a joint's velocity has no part along driveDirection, the normal of
        // its leg's plane. The unknown x, y and turn rates stay on the left; what height rate and
        // w contribute goes to the right with its sign changed.
        matrix[3 * i] = t.x;
        matrix[3 * i + 1] = t.y;
        matrix[3 * i + 2] = Dot(t, Cross(normal, arm[i]));
        rhs[i] = -(t.z * zRate + Dot(t, Cross(w, arm[i])));
    }
    if (!SolveStep(matrix, rhs, follow)) return false;
    // A part of w along the normal has no effect on the result, because follow[2] takes it back: w
    // = 0.2 normal with no height rate gives follow[2] = -0.2 and a spin of zero.
    const Vec3 spin = w + follow[2] * normal;
    for (int i = 0; i < 3; ++i) {
        const Vec3 joint = Vec3{follow[0], follow[1], zRate} + Cross(spin, arm[i]);
        const double n = std::sqrt(Dot(legs[i], legs[i]));
        const Vec3 u = n > 1e-12 ? (1.0 / n) * legs[i] : legs[i];
        // Only the joint velocity along the leg changes its length. A leg of almost no length
        // keeps its unscaled vector, which avoids the division.
        rates[i] = Dot(u, joint);
    }
    return true;
}

}  // namespace telescopic_tripod_detail
}  // namespace

const uint16_t* KyP3D_3Ltripod::DofCodes() {
    static const uint16_t codes[3] = {0x72, 0x72, 0x72};
    return codes;
}

const uint16_t* KyP3D_3Ltripod::InternalJointCodes() {
    static const uint16_t codes[6] = {0x54, 0x54, 0x54, 0x54, 0x54, 0x54};
    return codes;
}

void KyP3D_3Ltripod::PassiveJoints(const Model& m, const Frame3x4& pose, double* out) {
    namespace d = telescopic_tripod_detail;
    for (int i = 0; i < 3; ++i) {
        Vec3 w = d::Rotate(pose.R, m.upperPoint[i]) + pose.t - m.lowerPoint[i];
        const double n = std::sqrt(Dot(w, w));
        if (n > 1e-12) w = (1.0 / n) * w;
        // Azimuth about z, then the angle from +z, which lies in 0 to pi. A leg along (3, 0, 4)
        // gives 0 and atan2(3, 4), about 0.6435 rad.
        out[2 * i] = std::atan2(w.y, w.x);
        out[2 * i + 1] = std::atan2(std::sqrt(w.x * w.x + w.y * w.y), w.z);
    }
}

int32_t KyP3D_3Ltripod::Inverse(const Model& m, CalcContext& context) {
    namespace d = telescopic_tripod_detail;
    if (TwoAxisHighestOrder(context.orderFlags) == 0) return 0;
    const FrameState& f = context.mechanismFrameState;
    // x and y are unknowns and start at zero; the height is given and is not changed by the steps
    // below.
    Frame3x4 pose = {f.pose.R, {0.0, 0.0, f.pose.t.z}};
    bool converged = false;
    for (int n = 0; !converged && n < d::kIterationLimit; ++n) {
        double r[3];
        double b = 0.0;
        for (int i = 0; i < 3; ++i) {
            // The joint's signed distance from its leg's plane, which passes through the z axis;
            // zero for all three is the solution.
            r[i] = Dot(m.driveDirection[i], d::Rotate(pose.R, m.upperPoint[i]) + pose.t);
            b += r[i] * r[i];
        }
        if (b > 1e-6) {
            double jacobian[9];
            const Vec3 ex = Column(pose.R, 0), ey = Column(pose.R, 1);
            for (int i = 0; i < 3; ++i) {
                const Vec3& a = m.upperPoint[i];
                // Derivatives of the distance for a shift along the platform's own x and y axes
                // and for a turn about its normal, where R (-a.y, a.x, 0) is the rate of R a.
                jacobian[3 * i] = Dot(m.driveDirection[i], ex);
                jacobian[3 * i + 1] = Dot(m.driveDirection[i], ey);
                jacobian[3 * i + 2] = Dot(m.driveDirection[i], d::Rotate(pose.R, {-a.y, a.x, 0.0}));
            }
            double step[3];
            if (!d::SolveStep(jacobian, r, step)) return kTelescopicMissingInput;
            pose.t.x -= step[0];
            pose.t.y -= step[1];
            const double turn = -step[2];
            // Turning about the third axis leaves the normal, and so the commanded tilt,
            // unchanged.
            RotateAxesAboutThird(pose.R, &turn);
        }
        // b was measured before this pass's step, so a step is accepted only once the next pass
        // has measured its result.
        converged = b < 1e-6;
    }
    if (!converged) return kTelescopicNotConverged;
    Vec3 legs[3];
    for (int i = 0; i < 3; ++i) legs[i] = d::Rotate(pose.R, m.upperPoint[i]) + pose.t - m.lowerPoint[i];
    double rates[3] = {0.0, 0.0, 0.0};
    const bool withRates = context.orderFlags[1] != 0;
    // Done before any jet is written, so a failure here leaves dofJets as they were.
    if (withRates && !d::LegRates(m, pose, f, legs, rates)) return kTelescopicMissingInput;
    for (int i = 0; i < 3; ++i) {
        context.dofJets[i].pos = std::sqrt(Dot(legs[i], legs[i]));
        if (withRates) context.dofJets[i].vel = rates[i];
    }
    PassiveJoints(m, {pose.R, {pose.t.x, pose.t.y, pose.t.z}}, context.auxOutputs);
    return 0;
}

int32_t KyP3D_3Ltripod::Forward(const Model& m, CalcContext& context) {
    namespace d = telescopic_tripod_detail;
    if (TwoAxisHighestOrder(context.orderFlags) == 0) return 0;
    const CoordinateJet* q = context.dofJets;
    // The inclinations are not reduced to one turn. The sine of 10.5 is about -0.88, so the search
    // starts with the leg ends below the base: a leg of 100 ends at z = -88.
    double theta[3] = {10.5, 10.4, 10.3};
    Vec3 p[3], dp[3];
    bool converged = false;
    for (int n = 0; !converged && n < d::kIterationLimit; ++n) {
        for (int i = 0; i < 3; ++i) {
            const double c = std::cos(theta[i]), s = std::sin(theta[i]);
            // The legs are taken 120 degrees apart with leg 0 on the x axis, whatever lowerPoint
            // holds; armOffset is applied to the finished pose.
            const double az = i * 2.094395102393195;
            const double ca = std::cos(az), sa = std::sin(az);
            const double radial = m.lowerRadius - q[i].pos * c, dradial = q[i].pos * s;
            p[i] = {ca * radial, sa * radial, q[i].pos * s};
            dp[i] = {ca * dradial, sa * dradial, q[i].pos * c};
        }
        // Sides 0-1, 1-2, 2-0 and their rates when both of their angles advance.
        double side[3], rate[3];
        for (int k = 0; k < 3; ++k) {
            const int a = k, b = (k + 1) % 3;
            const Vec3 e = p[a] - p[b];
            side[k] = std::sqrt(Dot(e, e));
            rate[k] = side[k] > 0.0 ? Dot(e, dp[a] - dp[b]) / side[k] : 0.0;
        }
        // Row 0 belongs to side 1-2, row 1 to side 2-0 and row 2 to side 0-1, with a zero for the
        // joint not on that side. The right-hand side must keep this order. With an invertible
        // matrix a zero step means that all three sides equal upperSide.
        double matrix[9] = {0.0, rate[0], rate[2], rate[0], 0.0, rate[1], rate[2], rate[1], 0.0};
        const double r[3] = {m.upperSide - side[1], m.upperSide - side[2], m.upperSide - side[0]};
        double step[3];
        if (!d::SolveStep(matrix, r, step)) return kTelescopicMissingInput;
        for (int i = 0; i < 3; ++i) theta[i] += step[i];
        converged = std::sqrt(step[0] * step[0] + step[1] * step[1] + step[2] * step[2]) < 1e-8;
    }
    if (!converged) return kTelescopicNotConverged;

    // The platform frame from the leg ends of the last pass: x from the
    // middle of side 1-2 to joint 0, y from joint 2 to joint 1.
    Vec3 e = p[1] - p[2];
    Vec3 f = p[0] - p[2] - 0.5 * e;
    Frame3x4 pose;
    // The centroid: the middle of side 1-2 plus a third of the median to joint 0.
    pose.t = p[2] + 0.3333333333333333 * f + 0.5 * e;
    const double fn = std::sqrt(Dot(f, f)), en = std::sqrt(Dot(e, e));
    if (fn > 1e-12) f = (1.0 / fn) * f;
    if (en > 1e-12) e = (1.0 / en) * e;
    auto tiny = [](const Vec3& v) { return std::fabs(v.x) <= 1e-12 && std::fabs(v.y) <= 1e-12 && std::fabs(v.z) <= 1e-12; };
    // x and y are perpendicular because the converged triangle is equilateral and its median is
    // also its altitude; nothing is orthogonalised afterwards.
    const Vec3 x = tiny(f) ? Vec3{1, 0, 0} : f, y = tiny(e) ? Vec3{0, 1, 0} : e, z = Cross(f, e);
    const Vec3 columns[3] = {x, y, z};
    for (int j = 0; j < 3; ++j) {
        // The rotation is stored column by column.
        pose.R.m[3 * j] = columns[j].x;
        pose.R.m[3 * j + 1] = columns[j].y;
        pose.R.m[3 * j + 2] = columns[j].z;
    }
    // The machine turned by its joint azimuth offset: (Rz R Rz^-1, Rz t).
    if (m.armOffset != 0.0) {
        Frame3x4 turn = kIdentityFrame;
        RotationAboutZ(turn.R, m.armOffset * 0.01745329251994329);
        Frame3x4 back = kIdentityFrame;
        RotationAboutZ(back.R, -m.armOffset * 0.01745329251994329);
        // The turn back on the right keeps a level, unturned platform unturned: with an offset of
        // 30 degrees only its position moves round.
        Frame3x4 turned = turn;
        PostMultiplyFrame(turned, pose);
        PostMultiplyFrame(turned, back);
        pose = turned;
    }
    FrameState& out = context.mechanismFrameState;
    // Resets the twists; it has to come before the pose is stored, or the pose would be lost.
    IdentityFrameState(out);
    out.pose = pose;
    PassiveJoints(m, pose, context.auxOutputs);
    return 0;
}
