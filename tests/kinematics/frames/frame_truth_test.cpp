// The frames against truth computed here by hand: B inner T against frames
// composed from elementary rotations for random base and tool coordinates
// in several chart types and both frame modes; the mass total against point
// masses moved by hand; the chain's wrench pass against the Newton-Euler
// equations of the carried rigid body; the energy against 1/2 m v^2 +
// 1/2 w^T I w and m g h.
#include "kinematics/frames/frames.h"

#include "kinematics/base/trafo_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {
namespace frame_truth_test_detail {

constexpr double kDeg = 3.14159265358979323846 / 180.0;

// Indexed by row, then column, and applied to column vectors.
struct M3 {
    double a[3][3];
};
struct Pose {
    M3 r;
    double t[3];
};

// The zeroed result is needed, since the products are summed into it.
M3 Mul(const M3& x, const M3& y) {
    M3 z = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) z.a[i][j] += x.a[i][k] * y.a[k][j];
    return z;
}
M3 Transposed(const M3& x) {
    M3 z;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) z.a[i][j] = x.a[j][i];
    return z;
}
// The output must not be the input vector: out[0] is written before v[0] is read for the second
// row.
void Apply(const M3& r, const double* v, double* out) {
    for (int i = 0; i < 3; ++i) out[i] = r.a[i][0] * v[0] + r.a[i][1] * v[1] + r.a[i][2] * v[2];
}
// Taking the two other axes in cyclic order gives the right signs for all three turns. For axis 1
// they are 2 and 0, so the sine lands at row 0, column 2 and its negative at row 2, column 0.
M3 Elementary(int axis, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    M3 m = {};
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    m.a[axis][axis] = 1.0;
    m.a[i][i] = c, m.a[i][j] = -s, m.a[j][i] = s, m.a[j][j] = c;
    return m;
}
// The frame y, given in x, expressed in the frame that x is given in: y's translation is turned by
// x before x's own is added.
Pose Compose(const Pose& x, const Pose& y) {
    Pose z;
    z.r = Mul(x.r, y.r);
    Apply(x.r, y.t, z.t);
    for (int i = 0; i < 3; ++i) z.t[i] += x.t[i];
    return z;
}
// The transpose undoes the turn, and the translation becomes -R^T t, so Compose of a pose with its
// inverse is the identity.
Pose Inverse(const Pose& x) {
    Pose z;
    z.r = Transposed(x.r);
    Apply(z.r, x.t, z.t);
    for (double& v : z.t) v = -v;
    return z;
}
// Chart 1541 (C, B, A): Rz(C) Ry(B) Rx(A); chart 1536 (A, B, C): Rx(A) Ry(B) Rz(C).
Pose FromCoords(const double* c, int32_t chart) {
    // Small chart numbers are a short form counted from 1536: 5 becomes 1541 and 0 becomes 1536.
    if (chart >= 0 && chart <= 32) chart += 1536;
    Pose p;
    // In both charts coordinates 3, 4 and 5 are the angles in degrees about x, y and z. Only the
    // order of multiplication differs, so mixing up the charts shows as soon as two angles are
    // nonzero.
    const M3 a = Elementary(0, c[3] * kDeg), b = Elementary(1, c[4] * kDeg), cc = Elementary(2, c[5] * kDeg);
    p.r = chart == 1541 ? Mul(Mul(cc, b), a) : Mul(Mul(a, b), cc);
    for (int i = 0; i < 3; ++i) p.t[i] = c[i];
    return p;
}
// The largest single deviation over the nine rotation and three translation values, so one
// tolerance serves for both. Reading the translation through a pointer needs x, y and z to lie
// next to each other.
double MaxDiff(const Pose& p, const Frame3x4& f) {
    double m = 0.0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m = std::fmax(m, std::fabs(p.r.a[i][j] - f.R(i, j)));
        m = std::fmax(m, std::fabs(p.t[i] - (&f.t.x)[i]));
    }
    return m;
}
Frame3x4 ToFrame(const Pose& p) {
    Frame3x4 f = kIdentityFrame;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) f.R(i, j) = p.r.a[i][j];
    f.t = {p.t[0], p.t[1], p.t[2]};
    return f;
}

// The output must be a separate array, because its first element is written while the inputs are
// still needed.
void Cross(const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A body: mass, centre c and inertia Ic about c, both in the node's input
// frame, as the 80-byte record about that frame's origin.
struct Body {
    double m;
    double c[3];
    M3 ic;
    // Moves the inertia from the centre to the frame's origin by the parallel axis theorem, Io =
    // Ic + m (c.c E - c c^T), E being the unit matrix. For SampleBody c.c is 3069, so the first
    // value is 900 + 2.5 (3069 - 900) = 6322.5. The record holds xx, yy, zz, xy, yz, xz, then m c,
    // then m. The mixed terms are plain tensor entries with their own sign: xy is 40 + 900 = 940.
    RigidBodyRecord Record() const {
        M3 io = ic;
        const double cc = Dot(c, c);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) io.a[i][j] += m * ((i == j ? cc : 0.0) - c[i] * c[j]);
        return RigidBodyRecord{{io.a[0][0], io.a[1][1], io.a[2][2], io.a[0][1], io.a[1][2], io.a[0][2], m * c[0],
                                m * c[1], m * c[2], m}};
    }
};

// The tensor is full and symmetric and the centre lies off every axis, so a swapped index or a
// wrong sign changes the result.
Body SampleBody() {
    Body b = {2.5, {30.0, -12.0, 45.0}, {}};
    const double ic[3][3] = {{900.0, 40.0, -25.0}, {40.0, 700.0, 15.0}, {-25.0, 15.0, 500.0}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) b.ic.a[i][j] = ic[i][j];
    return b;
}

template <class Core>
void SetCoords(Core& core, uint32_t first, const double* c) {
    // The six coordinates have consecutive parameter ids starting at first, three lengths and then
    // three angles in degrees.
    for (uint32_t i = 0; i < 6; ++i) ASSERT_EQ(core.SetCoreParameter(first + i, sizeof(double), &c[i]), 0);
}

// A linear frame whose axis is a fixed jet.
class LinearCore final : public CTrafoCore<KyT1D_Linear> {
public:
    // Answers for number 1 and gives an empty link for any other, so the core gets its axis
    // without an object server.
    RtSharedPtr<IKinAxisLink> ResolveAxisLinkByNumber(uint32_t number) override {
        return number == 1 ? RtSharedPtr<IKinAxisLink>(axis) : RtSharedPtr<IKinAxisLink>();
    }
    // Tests write the axis motion into this link's jet, also after Start, and the next pass picks
    // it up.
    RtSharedPtr<trafo_test::FakeAxisLink> axis = MakeShared<trafo_test::FakeAxisLink>();
};

}  // namespace frame_truth_test_detail

namespace ftt = frame_truth_test_detail;

}  // namespace

TEST(FrameTruth, OutputIsBTimesInnerTimesTComposedByHand) {
    // The fixed seed makes the sequence of random numbers the same from run to run, so a failing
    // case can be repeated.
    std::mt19937 rng(20261217);
    std::uniform_real_distribution<double> length(-200.0, 200.0), angle(-170.0, 170.0);
    // 5 is the short form of 1541, so both spellings of that chart go through the core.
    for (int32_t chart : {1541, 1536, 5}) {
        for (int32_t mode : {0, 1}) {
            for (int k = 0; k < 4; ++k) {
                double base[6], tool[6], offset[3];
                for (int i = 0; i < 3; ++i) base[i] = length(rng), tool[i] = length(rng), offset[i] = length(rng);
                for (int i = 3; i < 6; ++i) base[i] = angle(rng), tool[i] = angle(rng);
                CTrafoCore<KyT0D_Offset> core;
                ftt::SetCoords(core, kPidBaseCoord1, base);
                ftt::SetCoords(core, kPidToolCoord1, tool);
                ASSERT_EQ(core.SetCoreParameter(kPidBaseChartType, 4, &chart), 0);
                ASSERT_EQ(core.SetCoreParameter(kPidToolChartType, 4, &chart), 0);
                ASSERT_EQ(core.SetCoreParameter(kPidBaseFrameMode, 4, &mode), 0);
                ASSERT_EQ(core.SetCoreParameter(kPidBaseOffset, sizeof offset, offset), 0);
                ASSERT_EQ(core.Start(), 0);

                // Mode 1 uses the base frame as it is and adds the offset turned by it. Mode 0
                // takes the offset off the translation first and then inverts the whole frame.
                // Without rotation, a base at x = 10 and an offset of 2 give B at 12 in mode 1 and
                // at -8 in mode 0.
                ftt::Pose f = ftt::FromCoords(base, chart), b;
                if (mode == 1) {
                    double ro[3];
                    ftt::Apply(f.r, offset, ro);
                    b = f;
                    for (int i = 0; i < 3; ++i) b.t[i] += ro[i];
                } else {
                    for (int i = 0; i < 3; ++i) f.t[i] -= offset[i];
                    b = ftt::Inverse(f);
                }
                const ftt::Pose t = ftt::FromCoords(tool, chart);
                // An inner state the context holds: the offset keeps it.
                ftt::Pose inner = ftt::FromCoords(tool, 1541);
                // Makes the inner state differ from the tool frame in its translation, so one
                // cannot pass for the other.
                inner.t[0] = 7.0;
                KinEvalRequest request = KinematicDefaultRequest();
                CalcContext* context = core.GetDofSide()->AcquireContext(request);
                ASSERT_NE(context, nullptr);
                // The offset frame has no motion of its own: Forward reads this state instead of
                // writing it, and it must therefore be in the context before the call.
                context->mechanismFrameState.pose = ftt::ToFrame(inner);
                ASSERT_EQ(core.GetDofSide()->Forward(*context), 0);
                // The order matters, since B acts on the left of the inner state and T on its
                // right. Inverse has to strip them again as B^-1 tool T^-1 to give the inner state
                // back.
                const ftt::Pose expect = ftt::Compose(ftt::Compose(b, inner), t);
                EXPECT_LT(ftt::MaxDiff(expect, context->toolFrameState.pose), 1e-9) << chart << " " << mode;
                // Back again: the inner state returns.
                ASSERT_EQ(core.GetDofSide()->Inverse(*context), 0);
                EXPECT_LT(ftt::MaxDiff(inner, context->mechanismFrameState.pose), 1e-9);
                core.GetDofSide()->ReleaseContext(context);
            }
        }
    }
}

TEST(FrameTruth, MassTotalGathersEveryBodyIntoTheInputFrame) {
    CTrafoCore<KyT0D_Offset> core;
    const double base[6] = {100, -40, 25, 30, -10, 60}, tool[6] = {5, 15, -35, -20, 45, 10};
    ftt::SetCoords(core, kPidBaseCoord1, base);
    ftt::SetCoords(core, kPidToolCoord1, tool);
    const int32_t mode = 1;
    ASSERT_EQ(core.SetCoreParameter(kPidBaseFrameMode, 4, &mode), 0);
    ASSERT_EQ(core.Start(), 0);
    // Point masses: own body at p, the load at l in the tool frame, one
    // rigid body on link 0 at s. The additional body is given as its six
    // inertia values, its mass and its centre q, and adds them as given.
    const double p[3] = {1, 2, 3}, q[3] = {-4, 0, 6}, l[3] = {10, -20, 5}, s[3] = {0, 7, -1};
    const double mp = 1.5, mq = 0.5, ml = 3.0, ms = 2.0;
    // A body with zero inertia about its centre is a point mass, so its record holds nothing but
    // the parallel axis part and the sums below can be written down directly.
    const RigidBodyRecord own = ftt::Body{mp, {p[0], p[1], p[2]}, {}}.Record();
    ASSERT_EQ(core.SetRigidBody(own), 0);
    const double extraInertia[6] = {3.0, 4.0, 5.0, 0.5, -0.25, 1.0};
    // The layout differs from the record used elsewhere: the mass comes at index 6 and the centre
    // itself follows, where a rigid body has m c first and the mass last.
    const RigidBodyRecord extra = {{extraInertia[0], extraInertia[1], extraInertia[2], extraInertia[3],
                                    extraInertia[4], extraInertia[5], mq, q[0], q[1], q[2]}};
    ASSERT_EQ(core.SetCoreParameter(kPidFrameRigidBody, sizeof extra, &extra), 0);
    ASSERT_EQ(core.SetPayload(ftt::Body{ml, {l[0], l[1], l[2]}, {}}.Record()), 0);
    ASSERT_NE(core.AddRigidBody(0, ftt::Body{ms, {s[0], s[1], s[2]}, {}}.Record()), 0u);

    // B T leads from the tool frame to the input frame. Only the load needs it; the own body and
    // the one on link 0 are given in the input frame already.
    const ftt::Pose bt = ftt::Compose(ftt::FromCoords(base, 1541), ftt::FromCoords(tool, 1541));
    double lIn[3];
    ftt::Apply(bt.r, l, lIn);
    for (int i = 0; i < 3; ++i) lIn[i] += bt.t[i];
    // The point-mass sums by hand.
    const double* at[3] = {p, lIn, s};
    const double masses[3] = {mp, ml, ms};
    // The additional body enters with its mass 0.5 and first moment (-2, 0, 3) but without a
    // parallel axis term, because its six inertia values are taken as they stand and added further
    // down. The total mass comes to 0.5 + 1.5 + 3 + 2 = 7.
    double m = mq, h[3] = {mq * q[0], mq * q[1], mq * q[2]}, io[3][3] = {};
    for (int k = 0; k < 3; ++k) {
        m += masses[k];
        const double cc = ftt::Dot(at[k], at[k]);
        for (int i = 0; i < 3; ++i) {
            h[i] += masses[k] * at[k][i];
            for (int j = 0; j < 3; ++j) io[i][j] += masses[k] * ((i == j ? cc : 0.0) - at[k][i] * at[k][j]);
        }
    }
    RigidBodyRecord total;
    core.GetLinkBody(total, 0);
    double expect[10] = {io[0][0], io[1][1], io[2][2], io[0][1], io[1][2], io[0][2], h[0], h[1], h[2], m};
    for (int i = 0; i < 6; ++i) expect[i] += extraInertia[i];
    // The tolerance grows with the expected value and keeps a floor of 1e-9 for entries near zero.
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(total.values[i], expect[i], 1e-9 * (1.0 + std::fabs(expect[i]))) << i;
}

TEST(FrameTruth, WrenchPassAndEnergyAreThoseOfTheCarriedBody) {
    CTrafoCore<KyT0D_Offset> core;
    const double base[6] = {50, 20, -30, 10, 20, -35}, tool[6] = {0, 0, 80, 0, 30, 0};
    ftt::SetCoords(core, kPidBaseCoord1, base);
    ftt::SetCoords(core, kPidToolCoord1, tool);
    const int32_t mode = 1;
    ASSERT_EQ(core.SetCoreParameter(kPidBaseFrameMode, 4, &mode), 0);
    const ftt::Body body = ftt::SampleBody();
    ASSERT_EQ(core.SetRigidBody(body.Record()), 0);
    ASSERT_EQ(core.Start(), 0);

    // The node's input moves arbitrarily in the world (spatial twists).
    FrameState in;
    const double pose[6] = {300, -120, 75, 25, -15, 40};
    in.pose = ftt::ToFrame(ftt::FromCoords(pose, 1541));
    in.vel = {{120.0, -40.0, 15.0}, {0.3, -0.2, 0.5}};
    // The force balance below uses this acceleration as it is and adds no weight.
    in.acc = {{-800.0, 250.0, 9806.65}, {1.5, 0.7, -2.0}};
    in.jerk = {};
    KinEvalRequest request = KinematicDefaultRequest();
    request.flags[1] = 1;
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    ASSERT_NE(context, nullptr);
    const double g[3] = {30.0, -20.0, -9806.65};
    // Gravity is tilted on purpose of the energy check: it enters the potential energy through all
    // three components, and the expected wrench does not contain it.
    for (int i = 0; i < 3; ++i) context->gravityVector[i] = g[i];
    FrameState end;
    // The link pass must come first. The wrench and energy calls are given no motion, so they work
    // from what this pass leaves in the context, which is why the same context serves all three.
    ASSERT_EQ(core.ChainLinkPass(*context, in, end), 0);
    const Twist w0 = {{3.0, -1.0, 2.0}, {40.0, 10.0, -5.0}};
    Twist out;
    ASSERT_EQ(core.ChainWrenchPass(*context, w0, nullptr, out), 0);
    double kinetic = 0.0, potential = 0.0;
    ASSERT_EQ(core.ChainLinkEnergy(*context, kinetic, potential), 0);
    core.GetDofSide()->ReleaseContext(context);

    // By hand: the body is rigid with the input frame at this instant.
    const ftt::Pose p = ftt::FromCoords(pose, 1541);
    double c[3];
    ftt::Apply(p.r, body.c, c);
    for (int i = 0; i < 3; ++i) c[i] += p.t[i];
    // The linear part of a spatial twist is the velocity of the body point passing the world
    // origin, not of the frame's own origin. The centre therefore moves at v0 + w x c, with c
    // measured from the world origin.
    const double w[3] = {in.vel.w.x, in.vel.w.y, in.vel.w.z}, al[3] = {in.acc.w.x, in.acc.w.y, in.acc.w.z};
    const double v0[3] = {in.vel.v.x, in.vel.v.y, in.vel.v.z}, a0[3] = {in.acc.v.x, in.acc.v.y, in.acc.v.z};
    double vc[3], ac[3], tmp[3], tmp2[3];
    ftt::Cross(w, c, tmp);
    for (int i = 0; i < 3; ++i) vc[i] = v0[i] + tmp[i];
    ftt::Cross(al, c, tmp);
    ftt::Cross(w, vc, tmp2);
    // Differentiating v0 + w x c gives a0 + al x c + w x vc. The last term has the centre's full
    // velocity vc, not just w x c, because a0 is the rate of change at a point fixed in space.
    for (int i = 0; i < 3; ++i) ac[i] = a0[i] + tmp[i] + tmp2[i];
    double force[3];
    for (int i = 0; i < 3; ++i) force[i] = body.m * ac[i];
    // R Ic R^T turns the inertia about the centre into world axes, where w and al are given.
    const ftt::M3 icw = ftt::Mul(ftt::Mul(p.r, body.ic), ftt::Transposed(p.r));
    double iw[3], ia[3], gyro[3], torque[3], moment[3];
    ftt::Apply(icw, w, iw);
    ftt::Apply(icw, al, ia);
    ftt::Cross(w, iw, gyro);
    ftt::Cross(c, force, moment);
    // The angular momentum balance about the centre, plus the moment of the force about the world
    // origin, which is the point the incoming wrench w0 refers to as well.
    for (int i = 0; i < 3; ++i) torque[i] = ia[i] + gyro[i] + moment[i];
    const double expect[6] = {w0.v.x + force[0], w0.v.y + force[1], w0.v.z + force[2],
                              w0.w.x + torque[0], w0.w.y + torque[1], w0.w.z + torque[2]};
    const double got[6] = {out.v.x, out.v.y, out.v.z, out.w.x, out.w.y, out.w.z};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], expect[i], 1e-7 * (1.0 + std::fabs(expect[i]))) << i;
    // The chain's energy of the same body at the same instant.
    const double expectKinetic = 0.5 * 1e-6 * (body.m * ftt::Dot(vc, vc) + ftt::Dot(w, iw));
    const double expectPotential = -1e-6 * body.m * ftt::Dot(g, c);
    EXPECT_NEAR(kinetic, expectKinetic, 1e-12 * (1.0 + expectKinetic));
    EXPECT_NEAR(potential, expectPotential, 1e-12 * (1.0 + std::fabs(expectPotential)));

    // The end rides on the input: B T with the input's motion.
    const ftt::Pose bt = ftt::Compose(ftt::FromCoords(base, 1541), ftt::FromCoords(tool, 1541));
    EXPECT_LT(ftt::MaxDiff(ftt::Compose(p, bt), end.pose), 1e-9);
    EXPECT_NEAR(end.vel.w.z, in.vel.w.z, 1e-12);
    // Input and end are rigidly joined, so they share one spatial twist. Even the linear parts
    // agree although the two origins are apart.
    EXPECT_NEAR(end.vel.v.x, in.vel.v.x, 1e-9);
}

TEST(FrameTruth, MasslessTrackingFramePassesTheWrenchOn) {
    CTrafoCore<KyFrame_Tracking> core;
    // The tracking frame accepts the body without an error, yet the checks below find neither its
    // inertia nor its energy.
    ASSERT_EQ(core.SetRigidBody(ftt::SampleBody().Record()), 0);
    ASSERT_EQ(core.Start(), 0);
    KinEvalRequest request = KinematicDefaultRequest();
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    // Nonzero velocity and acceleration, so a mass that did count would change both the wrench and
    // the energies.
    FrameState in = {kIdentityFrame, {{1, 2, 3}, {0.1, 0.2, 0.3}}, {{4, 5, 6}, {0.4, 0.5, 0.6}}, {}}, end;
    ASSERT_EQ(core.ChainLinkPass(*context, in, end), 0);
    const Twist w0 = {{3.0, -1.0, 2.0}, {40.0, 10.0, -5.0}};
    Twist out;
    ASSERT_EQ(core.ChainWrenchPass(*context, w0, nullptr, out), 0);
    EXPECT_EQ(out.v.x, 3.0);
    EXPECT_EQ(out.w.z, -5.0);
    // Both energy calls add to what they are handed. Starting at 1 and 2 shows that they neither
    // reset the sums nor add a share for a massless frame.
    double kinetic = 1.0, potential = 2.0;
    ASSERT_EQ(core.AddLinkEnergy(kinetic, potential, *context), 0);
    ASSERT_EQ(core.ChainLinkEnergy(*context, kinetic, potential), 0);
    EXPECT_EQ(kinetic, 1.0);
    EXPECT_EQ(potential, 2.0);
    core.GetDofSide()->ReleaseContext(context);
}

TEST(FrameTruth, EnergyIsHalfMvSquaredPlusHalfWIwAndMgh) {
    CTrafoCore<KyFrame_Static> core;
    const double base[6] = {-60, 10, 40, 5, 15, -25}, tool[6] = {20, 0, 30, 0, -40, 10};
    ftt::SetCoords(core, kPidBaseCoord1, base);
    ftt::SetCoords(core, kPidToolCoord1, tool);
    const int32_t mode = 1;
    ASSERT_EQ(core.SetCoreParameter(kPidBaseFrameMode, 4, &mode), 0);
    const ftt::Body body = ftt::SampleBody();
    ASSERT_EQ(core.SetRigidBody(body.Record()), 0);
    ASSERT_EQ(core.Start(), 0);
    RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
    // The energy is taken from the states of the graph's links, so the node is attached before a
    // context is acquired.
    core.AttachToGraph(graph, 7);
    KinEvalRequest request = KinematicDefaultRequest();
    request.flags[1] = 1;
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    ASSERT_NE(context, nullptr);
    // The end link moves arbitrarily; the body rides with it.
    FrameState& endLink = context->globalLinkStates[1];
    const double pose[6] = {150, -80, 300, -30, 20, 70};
    // The end link's state is written straight into the context in place of a forward pass.
    endLink.pose = ftt::ToFrame(ftt::FromCoords(pose, 1541));
    endLink.vel = {{250.0, -100.0, 60.0}, {0.4, 0.9, -0.6}};
    // AddLinkEnergy adds to its arguments, so they have to start at zero for a comparison with one
    // body.
    double kinetic = 0.0, potential = 0.0;
    ASSERT_EQ(core.AddLinkEnergy(kinetic, potential, *context), 0);
    core.GetDofSide()->ReleaseContext(context);

    // The input frame sits at end (B T)^-1.
    const ftt::Pose bt = ftt::Compose(ftt::FromCoords(base, 1541), ftt::FromCoords(tool, 1541));
    // The body is given in the input frame while the known state is that of the end, so the hand
    // calculation goes back through B T first. Using the end pose directly would put the centre in
    // the wrong place.
    const ftt::Pose input = ftt::Compose(ftt::FromCoords(pose, 1541), ftt::Inverse(bt));
    double c[3];
    ftt::Apply(input.r, body.c, c);
    for (int i = 0; i < 3; ++i) c[i] += input.t[i];
    const double w[3] = {endLink.vel.w.x, endLink.vel.w.y, endLink.vel.w.z};
    double vc[3], tmp[3], iw[3];
    ftt::Cross(w, c, tmp);
    vc[0] = endLink.vel.v.x + tmp[0], vc[1] = endLink.vel.v.y + tmp[1], vc[2] = endLink.vel.v.z + tmp[2];
    ftt::Apply(ftt::Mul(ftt::Mul(input.r, body.ic), ftt::Transposed(input.r)), w, iw);
    const double expectKinetic = 0.5 * 1e-6 * (body.m * ftt::Dot(vc, vc) + ftt::Dot(w, iw));
    // The test sets no gravity, so this is the vector the context brings along: straight down in
    // z.
    const double g[3] = {0.0, 0.0, -9806.65};
    const double expectPotential = -1e-6 * body.m * ftt::Dot(g, c);
    EXPECT_NEAR(kinetic, expectKinetic, 1e-12 * (1.0 + expectKinetic));
    EXPECT_NEAR(potential, expectPotential, 1e-12 * (1.0 + std::fabs(expectPotential)));
}

TEST(FrameTruth, LinearFrameEnergyFollowsTheAxisVelocity) {
    ftt::LinearCore core;
    // The axis is at 400 and moves at 1500; the coordinates handed to EnergyFromDofs are all zero,
    // so any motion must come from this link.
    core.axis->jet = {400.0, 1500.0, 0.0, 0.0};
    const uint32_t id = 1;
    ASSERT_EQ(core.SetCoreParameter(kPidFrameAxis1, sizeof id, &id), 0);
    const RigidBodyRecord point = ftt::Body{4.0, {10.0, 0.0, 0.0}, {}}.Record();
    ASSERT_EQ(core.SetRigidBody(point), 0);
    ASSERT_EQ(core.Start(), 0);
    KinEvalRequest request = KinematicDefaultRequest();
    CoordinateJet none[2] = {};
    double kinetic = 0.0, potential = 0.0;
    ASSERT_EQ(core.EnergyFromDofs(request, none, kinetic, potential), 0);
    // The frame only slides, so every point has the axis velocity and the mass's distance of 10
    // from the origin does not matter: 0.5 * 4 * 1500^2 * 1e-6 = 4.5.
    EXPECT_NEAR(kinetic, 0.5 * 4.0 * 1500.0 * 1500.0 * 1e-6, 1e-12);
}

namespace {
namespace frame_truth_test_detail {

// The world wrench (force, moment about the world origin) of a body given in
// the frame at `p`, rigid with it, moving with the spatial twists of `s`.
void HandInertialWrench(const Body& body, const Pose& p, const FrameState& s, double* out) {
    // The centre is measured from the world origin, in line with the spatial twists and with the
    // moment returned in the last three values.
    double c[3];
    Apply(p.r, body.c, c);
    for (int i = 0; i < 3; ++i) c[i] += p.t[i];
    const double w[3] = {s.vel.w.x, s.vel.w.y, s.vel.w.z}, al[3] = {s.acc.w.x, s.acc.w.y, s.acc.w.z};
    const double v0[3] = {s.vel.v.x, s.vel.v.y, s.vel.v.z}, a0[3] = {s.acc.v.x, s.acc.v.y, s.acc.v.z};
    double vc[3], ac[3], tmp[3], tmp2[3];
    Cross(w, c, tmp);
    for (int i = 0; i < 3; ++i) vc[i] = v0[i] + tmp[i];
    Cross(al, c, tmp);
    Cross(w, vc, tmp2);
    for (int i = 0; i < 3; ++i) ac[i] = a0[i] + tmp[i] + tmp2[i];
    double force[3];
    for (int i = 0; i < 3; ++i) force[i] = body.m * ac[i];
    const M3 icw = Mul(Mul(p.r, body.ic), Transposed(p.r));
    double iw[3], ia[3], gyro[3], moment[3];
    Apply(icw, w, iw);
    Apply(icw, al, ia);
    Cross(w, iw, gyro);
    Cross(c, force, moment);
    // The moment about the world origin is the rate of change of spin about the centre plus c x
    // force. The function adds no gravity.
    for (int i = 0; i < 3; ++i) out[i] = force[i], out[3 + i] = ia[i] + gyro[i] + moment[i];
}

// A frame hung on a moving parent (a linear frame whose axis moves) inside a
// chain: the end the link pass hands on is the node's output with the
// parent's motion, and the wrench pass adds the parent's body riding with
// the frame's end (as the serial dynamics carry it), with or without a mass
// of the frame's own.
template <class Class>
void CheckMovingParentPasses(bool ownMass) {
    using namespace frame_truth_test_detail;
    RtSharedPtr<LinearCore> parent = MakeShared<LinearCore>();
    // The one number that LinearCore resolves.
    const uint32_t axisId = 1;
    ASSERT_EQ(parent->SetCoreParameter(kPidFrameAxis1, sizeof axisId, &axisId), 0);
    const Body parentBody = {3.0, {-20.0, 35.0, 10.0}, {}};
    ASSERT_EQ(parent->SetRigidBody(parentBody.Record()), 0);
    ASSERT_EQ(parent->Start(), 0);

    CTrafoCore<Class> core;
    RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
    graph->Add(7, kKinNodeKindKinematic, 0);
    // The parent sits in the graph as node 9 beside the frame's own node 7; the frame reaches it
    // through the id set below, so it must be there with its core first.
    graph->Add(9, kKinNodeKindKinematic, 0)->core = parent;
    core.AttachToGraph(graph, 7);
    const double base[6] = {50, 20, -30, 10, 20, -35}, tool[6] = {0, 0, 80, 0, 30, 0};
    SetCoords(core, kPidBaseCoord1, base);
    SetCoords(core, kPidToolCoord1, tool);
    const int32_t mode = 1;
    ASSERT_EQ(core.SetCoreParameter(kPidBaseFrameMode, 4, &mode), 0);
    const Body body = SampleBody();
    if (ownMass) {
        ASSERT_EQ(core.SetRigidBody(body.Record()), 0);
    }
    ASSERT_EQ(core.Start(), 0);
    ASSERT_EQ(core.SetMovingParentId(9), 0);
    ASSERT_EQ(core.GetMovingParentId(), 9u);

    // With the axis at rest only the parent's position of 400 tells in the end frame. The second
    // round adds velocity and acceleration, which changes the end's twist but leaves the expected
    // wrench the same.
    for (double rate : {0.0, 1500.0}) {
        SCOPED_TRACE(rate);
        // The jet is set before the link pass, which is the call that reads the parent's motion.
        parent->axis->jet = {400.0, rate, rate == 0.0 ? 0.0 : -250.0, 0.0};
        FrameState in;
        const double pose[6] = {300, -120, 75, 25, -15, 40};
        in.pose = ToFrame(FromCoords(pose, 1541));
        in.vel = {{120.0, -40.0, 15.0}, {0.3, -0.2, 0.5}};
        in.acc = {{-800.0, 250.0, 9806.65}, {1.5, 0.7, -2.0}};
        in.jerk = {};
        KinEvalRequest request = KinematicDefaultRequest();
        request.flags[1] = 1;
        CalcContext* context = core.GetDofSide()->AcquireContext(request);
        ASSERT_NE(context, nullptr);
        FrameState end;
        ASSERT_EQ(core.ChainLinkPass(*context, in, end), 0);
        const Twist w0 = {{3.0, -1.0, 2.0}, {40.0, 10.0, -5.0}};
        Twist out;
        ASSERT_EQ(core.ChainWrenchPass(*context, w0, nullptr, out), 0);
        core.GetDofSide()->ReleaseContext(context);

        // By hand: the frame's end S = in (B T) rides with the input; the
        // parent's state is its axis along z: P = (0, 0, 400) moving at the
        // axis rate; the output is S P.
        const Pose p = FromCoords(pose, 1541);
        const Pose s = Compose(p, Compose(FromCoords(base, 1541), FromCoords(tool, 1541)));
        // A turn by 0 is the identity, so the parent adds a shift of 400 along the z axis of S.
        Pose parentPose = {Elementary(2, 0.0), {0.0, 0.0, 400.0}};
        EXPECT_LT(MaxDiff(Compose(s, parentPose), end.pose), 1e-9);
        // Spatial twists: V = V_S + Ad_S V_P, V_P a pure velocity along z.
        const double vp[3] = {0.0, 0.0, rate};
        double rvp[3];
        // A pure velocity has no angular part, so Ad_S comes down to turning it by the rotation of
        // S; the position of S adds no term.
        Apply(s.r, vp, rvp);
        EXPECT_NEAR(end.vel.v.x, in.vel.v.x + rvp[0], 1e-9);
        EXPECT_NEAR(end.vel.v.y, in.vel.v.y + rvp[1], 1e-9);
        EXPECT_NEAR(end.vel.v.z, in.vel.v.z + rvp[2], 1e-9);
        EXPECT_NEAR(end.vel.w.x, in.vel.w.x, 1e-12);

        // The wrench: w0 + the own body (given in the input frame) + the
        // parent's body (its record taken in the frame of S), both rigid
        // with the input.
        double own[6] = {}, carried[6] = {};
        if (ownMass) HandInertialWrench(body, p, in, own);
        // The pose is S itself, without the 400 of axis travel, and the motion is that of the
        // input, so neither the axis rate nor its acceleration of -250 enters the expected force.
        HandInertialWrench(parentBody, s, in, carried);
        const double w0v[6] = {w0.v.x, w0.v.y, w0.v.z, w0.w.x, w0.w.y, w0.w.z};
        const double got[6] = {out.v.x, out.v.y, out.v.z, out.w.x, out.w.y, out.w.z};
        for (int i = 0; i < 6; ++i) {
            const double expect = w0v[i] + own[i] + carried[i];
            EXPECT_NEAR(got[i], expect, 1e-7 * (1.0 + std::fabs(expect))) << i;
        }
    }
}

}  // namespace frame_truth_test_detail
}  // namespace

TEST(FrameTruth, MovingParentRidesOnTheChainPasses) {
    {
        SCOPED_TRACE("static frame with its own mass");
        ftt::CheckMovingParentPasses<KyFrame_Static>(true);
    }
    {
        SCOPED_TRACE("massless tracking frame");
        // Without a mass of the frame's own, the wrench must still grow by the parent's body, so a
        // massless frame may not simply hand the wrench on once it has a moving parent.
        ftt::CheckMovingParentPasses<KyFrame_Tracking>(false);
    }
    {
        SCOPED_TRACE("offset");
        ftt::CheckMovingParentPasses<KyT0D_Offset>(true);
    }
}
