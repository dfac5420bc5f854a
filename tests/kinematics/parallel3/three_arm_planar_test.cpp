// The three-arm planar machine: its parameter check in order and its
// parameters by id, the inverse and the forward against the linkage's own
// lengths on seeded poses, round trips with the branch a commit stores, the
// refusals (arms out of reach, a bell crank that cannot close, a closure
// that does not converge), positions only, empty Jacobians and the passive
// joints as the linkage's angles.
#include "kinematics/parallel3/three_arm_planar.h"

#include "kinematics/base/trafo_test_support.h"
#include "kinematics/parallel3/parallel_test_support.h"
#include "math/frames/frame_algebra.h"
#include "runtime/util/no_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>

namespace {
namespace three_arm_planar_test_detail {

using Model = CThreeArmPlanarModel;
using Core = CTrafoCore<KyP3D_3C>;
using Context = parallel_test::OrderContext<Core>;
constexpr int32_t kNoSolution = static_cast<int32_t>(0x98114C00u);
constexpr double kDeg = 0.01745329251994329;
constexpr double kPi = 3.141592653589793;

// Arms 300 and 600, drive 3 at (250, 150) with 250 and a link of 300, the
// crank at (50, 80) turned by 90 degrees: the forward's bell-crank end lies
// on drive 3's lower branch (2) below the drives.
void Configure(Model& m, Vec2 drive3 = {250.0, 150.0}) {
    m.innerArmLength = 300, m.outerArmLength = 600;
    m.secondInnerArmLength = 250, m.secondOuterArmLength = 300;
    m.jointDisplacement = 100, m.tcpDistance = 100;
    m.secondArmCentre = drive3;
    m.couplerVector = {50, 80, 0};
    m.jointAngle = 90;
}
Model Machine(Vec2 drive3 = {250.0, 150.0}) {
    Model m;
    Configure(m, drive3);
    return m;
}
void Start(Core& core, Vec2 drive3 = {250.0, 150.0}) {
    auto edit = core.parameters().BeginParameterEdit();
    ASSERT_NE(edit.block(), nullptr);
    Configure(edit.block()->model, drive3);
    ASSERT_EQ(edit.Commit(), 0);
    edit.Release();
    ASSERT_EQ(core.Start(), 0);
}

Frame3x4 PlanarPose(double x, double y, double c) {
    Frame3x4 f = kIdentityFrame;
    RotationAboutZ(f.R, c);
    f.t = {x, y, 0.0};
    return f;
}

Vec2 Sub(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
double Dot2(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
double Norm(Vec2 a) { return std::hypot(a.x, a.y); }
Vec2 Turn(Vec2 v, double a) { return {std::cos(a) * v.x - std::sin(a) * v.y, std::sin(a) * v.x + std::cos(a) * v.y}; }
// The unsigned angle between two vectors.
double AngleBetween(Vec2 a, Vec2 b) { return std::atan2(std::fabs(a.x * b.y - a.y * b.x), Dot2(a, b)); }
// b mirrored about the line through a along u.
Vec2 Mirrored(Vec2 b, Vec2 a, Vec2 u) {
    const double n = Norm(u), ux = u.x / n, uy = u.y / n;
    const Vec2 r = Sub(b, a);
    const double s = r.x * ux + r.y * uy;
    return {a.x + 2.0 * s * ux - r.x, a.y + 2.0 * s * uy - r.y};
}

// The linkage as the machine's geometry defines it: elbows from the drive
// positions, platform joints from the pose, the crank's end from elbow 2
// and the parallel third arm.
struct Linkage {
    Vec2 d1, d2, e1, e2, e3, p1, p2, p3, p;
};
Linkage LinkageAt(const Model& m, const double* q, const Frame3x4& pose) {
    Linkage k;
    const double d = m.jointDisplacement, l = m.innerArmLength, h = 0.5 * m.tcpDistance;
    k.d1 = {-d, 0.0}, k.d2 = {d, 0.0};
    k.e1 = {-d - l * std::cos(q[0]), -l * std::sin(q[0])};
    k.e2 = {d + l * std::cos(q[1]), -l * std::sin(q[1])};
    k.e3 = {m.secondArmCentre.x + m.secondInnerArmLength * std::cos(q[2]),
            m.secondArmCentre.y + m.secondInnerArmLength * std::sin(q[2])};
    const Vec2 t = {pose.t.x, pose.t.y}, e = {pose.R(0, 0), pose.R(1, 0)}, f = {pose.R(0, 1), pose.R(1, 1)};
    const double a = h - m.couplerVector.x, b = m.couplerVector.y;
    k.p1 = {t.x - h * e.x, t.y - h * e.y};
    k.p2 = {t.x + h * e.x, t.y + h * e.y};
    k.p3 = {t.x + a * e.x + b * f.x, t.y + a * e.y + b * f.y};
    const Vec2 crank = Turn(Sub(k.p3, k.p2), -m.jointAngle * kDeg);
    k.p = {k.e2.x + crank.x, k.e2.y + crank.y};
    return k;
}
double Gamma(const Model& m, const Linkage& k) {
    return std::atan2(k.p.y - m.secondArmCentre.y, k.p.x - m.secondArmCentre.x);
}

// Seeded poses where the platform works: 60 x 140 mm, +-0.15 rad.
template <class Body>
void ForSeededPoses(int count, Body body) {
    std::mt19937 rng(106);
    std::uniform_real_distribution<double> x(-60.0, 60.0), y(-820.0, -680.0), c(-0.15, 0.15);
    for (int k = 0; k < count; ++k) body(k, PlanarPose(x(rng), y(rng), c(rng)));
}

int32_t Inverse(const Model& m, const Frame3x4& pose, int32_t branch, double* q) {
    McsConfiguration config = MakeMcsConfiguration();
    config.branch = branch;
    CoordinateJet jets[3] = {};
    const int32_t code = KyP3D_3C::SolveInversePose(m, pose, &config, jets);
    for (int i = 0; i < 3; ++i) q[i] = jets[i].pos;
    return code;
}

}  // namespace three_arm_planar_test_detail

namespace tad = three_arm_planar_test_detail;

// A started core of the machine and the drives of a pose (branch 0).
class ThreeArmPlanarCore : public ::testing::Test {
protected:
    void SetUp() override { tad::Start(core); }
    void DrivesAt(const Frame3x4& pose, double* q) { ASSERT_EQ(tad::Inverse(m, pose, 0, q), 0); }

    tad::Core core;
    const tad::Model m = tad::Machine();
};

}  // namespace

TEST(ThreeArmPlanarModel, CheckTestsLengthsThenSignsInOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string prefix = "Invalid parameter in KyP3D_3C (OID: 0x%08x)! ";
    const std::string inner = "Inner arm length must be > 0!", outer = "Outer arm length must be > 0!";
    struct Case {
        std::function<void(tad::Model&)> edit;
        std::string tail;  // empty: accepted
    } cases[] = {
        {[](tad::Model& m) { m = tad::Model(); }, inner},
        {[](tad::Model& m) { m.innerArmLength = 0; }, inner},
        {[&](tad::Model& m) { m.outerArmLength = nan; }, outer},
        {[](tad::Model& m) { m.secondInnerArmLength = 0; }, inner},
        {[](tad::Model& m) { m.secondInnerArmLength = -1, m.outerArmLength = 0; }, outer},
        {[](tad::Model& m) { m.secondOuterArmLength = -2; }, outer},
        {[](tad::Model& m) { m.jointDisplacement = -1e-9; }, "Joint displacement must not be negative!"},
        {[&](tad::Model& m) { m.tcpDistance = nan; }, "Tcp distance must not be negative!"},
        {[](tad::Model& m) { m.jointAngle = -1, m.tcpDistance = -1; }, "Tcp distance must not be negative!"},
        {[](tad::Model& m) { m.jointAngle = -0.5; }, "Joint angle must not be negative!"},
        {[](tad::Model& m) { m.jointDisplacement = 0, m.tcpDistance = 0, m.jointAngle = 0; }, ""},
        // Drive 3's position and the crank are not tested.
        {[&](tad::Model& m) { m.secondArmCentre = {nan, -1}, m.couplerVector = {nan, 0, 0}; }, ""},
    };
    for (const Case& c : cases) {
        tad::Model m = tad::Machine();
        c.edit(m);
        trafo_test::ExpectParameterCheck(m, prefix, c.tail.c_str());
    }
}

// Each id reaches its field; the default tool frame turns 90 degrees about y.
TEST(ThreeArmPlanarModel, ParametersByIdAndTheDefaultToolFrame) {
    {
        tad::Core fresh;
        EXPECT_EQ(fresh.Start(), static_cast<int32_t>(0x98118156u));
    }
    tad::Core core;
    const struct {
        uint32_t pid;
        double value;
    } writes[] = {{0x05010020, 310}, {0x05010021, 620}, {0x05010022, 90},  {0x05010023, 110},
                  {0x05010024, 240}, {0x05010025, 290}, {0x05010026, 260}, {0x05010027, 140},
                  {0x05010029, 45},  {0x0501002A, 85},  {0x05010060, 80}};
    for (const auto& w : writes) ASSERT_EQ(core.SetCoreParameter(w.pid, sizeof(double), &w.value), 0) << w.pid;
    ASSERT_EQ(core.Start(), 0);
    {
        ActiveModelGuard<CKinParamBlock<tad::Model>> guard(core.parameters());
        ASSERT_GE(guard.result(), 0);
        const tad::Model& m = guard->model;
        const double fields[11] = {m.innerArmLength,       m.outerArmLength,    m.jointDisplacement,
                                   m.tcpDistance,          m.secondInnerArmLength, m.secondOuterArmLength,
                                   m.secondArmCentre.x,    m.secondArmCentre.y, m.couplerVector.x,
                                   m.couplerVector.y,      m.jointAngle};
        for (int i = 0; i < 11; ++i) EXPECT_EQ(fields[i], writes[i].value) << writes[i].pid;
        EXPECT_EQ(m.couplerVector.z, 0.0);
    }
    double back = 0.0;
    EXPECT_EQ(core.GetCoreParameter(0x0501002A, sizeof back, &back), 0);
    EXPECT_EQ(back, 85.0);
    const double unknown = 1.0;
    EXPECT_LT(core.SetCoreParameter(0x05010028, sizeof unknown, &unknown), 0);
    Frame3x4 tool = kIdentityFrame, turn = kIdentityFrame;
    core.GetToolFrame(tool);
    RotationAboutY(turn.R, 0.5 * tad::kPi);
    EXPECT_LT(trafo_test::MaxPoseDiff(tool, turn), 1e-12);
    EXPECT_EQ(core.GetMcsChartType(), 770u);
}

// The drive positions put every arm at its length from its joint, elbows 1
// and 2 outside, drive 3 on the record's side of gamma: both branches give
// the two crossings of arm 3, mirrored about gamma.
TEST(ThreeArmPlanarClass, InverseClosesTheLinkageOnBothBranches) {
    const tad::Model m = tad::Machine();
    tad::ForSeededPoses(40, [&](int k, const Frame3x4& pose) {
        double lower[3], upper[3];
        ASSERT_EQ(tad::Inverse(m, pose, 0, lower), 0) << k;
        ASSERT_EQ(tad::Inverse(m, pose, 1, upper), 0) << k;
        EXPECT_EQ(lower[0], upper[0]);
        EXPECT_EQ(lower[1], upper[1]);
        for (const double* q : {lower, upper}) {
            const tad::Linkage l = tad::LinkageAt(m, q, pose);
            EXPECT_NEAR(tad::Norm(tad::Sub(l.e1, l.p1)), 600.0, 1e-9) << k;
            EXPECT_NEAR(tad::Norm(tad::Sub(l.e2, l.p2)), 600.0, 1e-9) << k;
            EXPECT_NEAR(tad::Norm(tad::Sub(l.e3, l.p)), 300.0, 1e-9) << k;
            // The other crossing of each five-bar arm lies inside.
            EXPECT_LT(l.e1.x, tad::Mirrored(l.e1, l.d1, tad::Sub(l.p1, l.d1)).x) << k;
            EXPECT_GT(l.e2.x, tad::Mirrored(l.e2, l.d2, tad::Sub(l.p2, l.d2)).x) << k;
        }
        const double gamma = tad::Gamma(m, tad::LinkageAt(m, lower, pose));
        EXPECT_LE(lower[2], gamma) << k;
        EXPECT_GE(upper[2], gamma) << k;
        EXPECT_NEAR(lower[2] + upper[2], 2.0 * gamma, 1e-9) << k;
    });
}

// The forward closes the three outer arms by the closure's own measure and
// returns the pose the inverse started from, within the closure's
// tolerance; its branch is the lower one.
TEST(ThreeArmPlanarClass, ForwardOfTheInverseReturnsThePose) {
    const tad::Model m = tad::Machine();
    double worstPosition = 0.0, worstAngle = 0.0, worstDrive = 0.0;
    tad::ForSeededPoses(60, [&](int k, const Frame3x4& pose) {
        double q[3];
        ASSERT_EQ(tad::Inverse(m, pose, 0, q), 0) << k;
        McsConfiguration config = MakeMcsConfiguration();
        ASSERT_EQ(KyP3D_3C::DetermineAssemblyMode(m, q, &config), 0);
        EXPECT_EQ(config.branch, 2) << k;
        Frame3x4 fit = kIdentityFrame;
        ASSERT_EQ(KyP3D_3C::SolveForwardPose(m, q, fit), 0) << k;
        const tad::Linkage l = tad::LinkageAt(m, q, fit);
        const Vec2 q3 = {l.e2.x + l.p3.x - l.p2.x, l.e2.y + l.p3.y - l.p2.y};
        double residual = 0.0;
        for (double e : {tad::Norm(tad::Sub(l.e1, l.p1)) - 600.0, tad::Norm(tad::Sub(l.e2, l.p2)) - 600.0,
                         tad::Norm(tad::Sub(q3, l.p3)) - 600.0})
            residual += e * e;
        EXPECT_LT(residual, 1e-6) << k;
        EXPECT_EQ(fit.t.z, 0.0);
        EXPECT_NEAR(fit.R(2, 2), 1.0, 1e-15);
        worstPosition = std::fmax(worstPosition, std::hypot(fit.t.x - pose.t.x, fit.t.y - pose.t.y));
        worstAngle = std::fmax(worstAngle, std::fabs(std::atan2(fit.R(1, 0), fit.R(0, 0)) -
                                                     std::atan2(pose.R(1, 0), pose.R(0, 0))));
        double back[3];
        ASSERT_EQ(tad::Inverse(m, fit, config.branch, back), 0);
        for (int i = 0; i < 3; ++i) worstDrive = std::fmax(worstDrive, std::fabs(back[i] - q[i]));
    });
    EXPECT_LT(worstPosition, 3e-3);
    EXPECT_LT(worstAngle, 1e-4);
    EXPECT_LT(worstDrive, 5e-5);
}

// With drive 3 at (450, 50) the forward's crank end lies on the upper
// branch: a commit stores it and the next inverse of the held pose keeps
// drive 3 there, where an inverse without record mirrors it about gamma.
TEST(ThreeArmPlanarClass, CommittedBranchKeepsDriveThreeOnItsSide) {
    tad::Core core;
    tad::Start(core, {450.0, 50.0});
    const tad::Model m = tad::Machine({450.0, 50.0});
    const Frame3x4 target = tad::PlanarPose(20.0, -720.0, 0.05);
    double q[3];
    ASSERT_EQ(tad::Inverse(m, target, 1, q), 0);
    McsConfiguration config = MakeMcsConfiguration();
    ASSERT_EQ(core.GetDofSide()->GetSolutionConfiguration(q, &config), 0);
    EXPECT_EQ(config.branch, 1);

    CoordinateJet jets[3] = {{q[0], 0, 0, 0}, {q[1], 0, 0, 0}, {q[2], 0, 0, 0}};
    ASSERT_EQ(core.GetDofSide()->EvaluateAndCommit(jets), 0);
    FrameState held;
    ASSERT_EQ(core.GetFrameStore()->GetHeldFrameState(held), 0);
    // Move the drives away, then back to the held pose by the stored branch.
    CoordinateJet away[3] = {{q[0] + 0.01, 0, 0, 0}, {q[1], 0, 0, 0}, {q[2], 0, 0, 0}};
    ASSERT_EQ(core.GetDofSide()->EvaluateAndCommit(away), 0);
    ASSERT_EQ(core.GetFrameStore()->ApplyFrameState(held), 0);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_NEAR(core.GetDofSide()->GetPosition(i), q[i], 1e-4) << i;

    const KinEvalRequest request = KinematicDefaultRequest();
    double back[3] = {};
    McsConfiguration none = MakeMcsConfiguration();
    ASSERT_EQ(core.GetDofFrameMapping()->InverseToPositions(request, held.pose, &none, back), 0);
    // The mirror of q3 about gamma, wrapped into [-pi, pi).
    double mirrored = 2.0 * tad::Gamma(m, tad::LinkageAt(m, back, target)) - q[2];
    mirrored -= 2.0 * tad::kPi * std::floor((mirrored + tad::kPi) / (2.0 * tad::kPi));
    EXPECT_NEAR(back[2], mirrored, 1e-3);
    EXPECT_GT(std::fabs(back[2] - q[2]), 0.5);
}

// The branch of drive 3 against gamma of the forward's crank end: 2 below
// it for this machine, 1 above it with drive 3 at (450, 50).
TEST(ThreeArmPlanarClass, AssemblyModeNeedsTheCrankToClose) {
    const struct {
        Vec2 drive3;
        int32_t inverseBranch, mode;
    } cases[] = {{{250, 150}, 0, 2}, {{450, 50}, 1, 1}};
    for (const auto& c : cases) {
        const tad::Model m = tad::Machine(c.drive3);
        double q[3];
        ASSERT_EQ(tad::Inverse(m, tad::PlanarPose(0, -700, 0), c.inverseBranch, q), 0);
        McsConfiguration config = MakeMcsConfiguration();
        ASSERT_EQ(KyP3D_3C::DetermineAssemblyMode(m, q, &config), 0);
        EXPECT_EQ(config.branch, c.mode) << c.drive3.x;
        EXPECT_EQ(KyP3D_3C::DetermineAssemblyMode(m, q, nullptr), 0);
        // Drive 3 turned up: link and crank circles apart; the record stays.
        config.branch = 7;
        const double apart[3] = {q[0], q[1], 1.5};
        EXPECT_EQ(KyP3D_3C::DetermineAssemblyMode(m, apart, &config), tad::kNoSolution);
        EXPECT_EQ(config.branch, 7);
        EXPECT_EQ(KyP3D_3C::DetermineAssemblyMode(m, apart, nullptr), tad::kNoSolution);
    }
}

// 0x98114C00 at the first arm that cannot reach: arms 1 and 2 write
// nothing, arm 3 keeps their positions; the forward keeps the frame state.
TEST_F(ThreeArmPlanarCore, ArmsOutOfReachAndOpenClosuresRefuse) {
    struct Case {
        const char* name;
        Vec2 drive3;
        Frame3x4 pose;
        int written;  // drive positions written before the refusal
    } cases[] = {
        {"beyond L + M", {250, 150}, tad::PlanarPose(0, -950, 0), 0},
        {"arm 2 only", {250, 150}, tad::PlanarPose(-300, -850, 0), 0},
        {"arm 3", {2000, 0}, tad::PlanarPose(0, -700, 0), 2},
        {"NaN", {250, 150}, tad::PlanarPose(std::numeric_limits<double>::quiet_NaN(), -700, 0), 0},
    };
    double reference[3];
    DrivesAt(tad::PlanarPose(0, -700, 0), reference);
    for (const Case& c : cases) {
        const tad::Model machine = tad::Machine(c.drive3);
        CoordinateJet q[3] = {{7, 1, 2, 3}, {8, 1, 2, 3}, {9, 1, 2, 3}};
        EXPECT_EQ(KyP3D_3C::SolveInversePose(machine, c.pose, nullptr, q), tad::kNoSolution) << c.name;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(q[i].pos, i < c.written ? reference[i] : 7.0 + i) << c.name << " " << i;
            EXPECT_EQ(q[i].vel, 1.0);
        }
    }

    // Through the core: drive 3 turned up (no crank end), a start the
    // closure cannot leave in 50 steps, NaN drives.
    double slow[3];
    DrivesAt(tad::PlanarPose(75, -600, 0), slow);
    const double forwards[3][3] = {{reference[0], reference[1], 1.5},
                                   {slow[0], slow[1], slow[2]},
                                   {reference[0], std::numeric_limits<double>::quiet_NaN(), reference[2]}};
    for (const auto& f : forwards) {
        tad::Context side(core, {1, 0, 0, 0});
        Frame3x4 marker = tad::PlanarPose(1, 2, 0.3);
        side.context->mechanismFrameState.pose = marker;
        for (int i = 0; i < 3; ++i) side.context->dofJets[i].pos = f[i];
        EXPECT_EQ(core.GetDofSide()->Forward(*side.context), tad::kNoSolution) << f[2];
        EXPECT_EQ(trafo_test::MaxPoseDiff(side.context->mechanismFrameState.pose, marker), 0.0);
    }
}

// The forward writes the pose with zero twists at any order asked for, the
// inverse only the positions; without the position flag neither computes.
TEST_F(ThreeArmPlanarCore, PositionsOnlyAtEveryOrder) {
    double q[3];
    DrivesAt(tad::PlanarPose(10, -720, 0.1), q);
    for (const auto& orders : {std::initializer_list<uint8_t>{1, 1, 1, 1}, {1, 0, 1, 0}, {0, 1, 1, 1}}) {
        const bool positions = *orders.begin() != 0;
        tad::Context side(core, orders);
        CalcContext& c = *side.context;
        for (int i = 0; i < 3; ++i) c.dofJets[i] = {q[i], 0.5, -0.25, 2.0};
        c.mechanismFrameState.vel.v = {1, 2, 3};
        ASSERT_EQ(core.GetDofSide()->Forward(c), 0);
        const Twist zero{};
        if (positions) {
            EXPECT_NEAR(c.mechanismFrameState.pose.t.y, -720.0, 3e-3);
            EXPECT_EQ(std::memcmp(&c.mechanismFrameState.vel, &zero, sizeof zero), 0);
            EXPECT_EQ(std::memcmp(&c.mechanismFrameState.acc, &zero, sizeof zero), 0);
            EXPECT_EQ(std::memcmp(&c.mechanismFrameState.jerk, &zero, sizeof zero), 0);
        } else {
            EXPECT_EQ(c.mechanismFrameState.vel.v.y, 2.0);
            EXPECT_TRUE(IsIdentityFrame(c.mechanismFrameState.pose));
        }
        const FrameState out = c.toolFrameState;
        for (int i = 0; i < 3; ++i) c.dofJets[i] = {-5, 0.5, -0.25, 2.0};
        c.toolFrameState = positions ? out : FrameState{tad::PlanarPose(10, -720, 0.1), {}, {}, {}};
        ASSERT_EQ(core.GetDofSide()->Inverse(c), 0);
        for (int i = 0; i < 3; ++i) {
            if (positions) EXPECT_NEAR(c.dofJets[i].pos, q[i], 5e-5) << i;
            else EXPECT_EQ(c.dofJets[i].pos, -5.0);
            EXPECT_EQ(c.dofJets[i].vel, 0.5);
            EXPECT_EQ(c.dofJets[i].acc, -0.25);
            EXPECT_EQ(c.dofJets[i].jerk, 2.0);
        }
    }
}

// No rates, so no rows: every Jacobian answers empty and the determinant
// the NaN marker, never a zero that would read as singular; no dynamics.
TEST_F(ThreeArmPlanarCore, JacobiansAnswerEmptyAndDynamicsAreRefused) {
    double q[3];
    DrivesAt(tad::PlanarPose(0, -700, 0), q);
    RtVector<double> rows;
    rows.PushBack(1.0);
    EXPECT_EQ(core.GetTwistJacobian(q, rows), 0);
    EXPECT_EQ(rows.Count(), 0u);
    rows.PushBack(1.0);
    EXPECT_EQ(core.GetChartJacobian(q, rows), 0);
    EXPECT_EQ(rows.Count(), 0u);
    rows.PushBack(1.0);
    core.GetJacobianSpectrum(q, true, rows);
    EXPECT_EQ(rows.Count(), 0u);
    CoordinateJet jets[3] = {{q[0], 0, 0, 0}, {q[1], 0, 0, 0}, {q[2], 0, 0, 0}};
    ASSERT_EQ(core.GetDofSide()->EvaluateAndCommit(jets), 0);
    EXPECT_TRUE(IsNoValueMarker(core.GetCurrentDeterminant()));
    double determinant = 0.0;
    EXPECT_EQ(core.GetJacobian()->GetDeterminantForJets(jets, &determinant), kTrafoNoChart);
    EXPECT_TRUE(IsNoValueMarker(determinant));
    {
        tad::Context side(core, {1, 0, 0, 0});
        CopyCoordinateJets(side.context->dofJets, jets, 3);
        determinant = 0.0;
        EXPECT_EQ(core.GetJacobian()->GetDeterminant(*side.context, &determinant), 0);
        EXPECT_TRUE(IsNoValueMarker(determinant));
    }
    const KinEvalRequest request = KinematicDefaultRequest();
    double forces[3] = {}, kinetic = 1.0, potential = 1.0;
    EXPECT_FALSE(core.HasDynamicsModel());
    EXPECT_EQ(core.InverseDynamicsFromDofs(request, jets, forces), static_cast<int32_t>(0x98118120u));
    EXPECT_EQ(core.ForwardDynamicsFromDofs(request, jets, forces), static_cast<int32_t>(0x98118120u));
    EXPECT_EQ(core.EnergyFromDofs(request, jets, kinetic, potential), static_cast<int32_t>(0x98118120u));
}

// Values 0 to 2 are the elbow angles of arms 1, 2 and 3 (arm 3's signed by
// its side of gamma); value 3 turns the crank's bisector against inner
// arm 2, value 4 adds the platform's turn to elbow 2's.
TEST(ThreeArmPlanarClass, PassiveJointsAreTheLinkageAngles) {
    const struct {
        Vec2 drive3;
        int32_t branch;  // the forward's for that machine
    } machines[] = {{{250, 150}, 0}, {{450, 50}, 1}};
    for (const auto& machine : machines) {
        const tad::Model m = tad::Machine(machine.drive3);
        tad::ForSeededPoses(20, [&](int k, const Frame3x4& pose) {
            double q[3], v[5];
            ASSERT_EQ(tad::Inverse(m, pose, machine.branch, q), 0);
            ASSERT_EQ(KyP3D_3C::ComputePassiveJoints(m, q, pose, v), 0);
            const tad::Linkage l = tad::LinkageAt(m, q, pose);
            EXPECT_NEAR(v[0], tad::AngleBetween(tad::Sub(l.d1, l.e1), tad::Sub(l.p1, l.e1)), 1e-9) << k;
            EXPECT_NEAR(v[1], tad::AngleBetween(tad::Sub(l.d2, l.e2), tad::Sub(l.p2, l.e2)), 1e-9) << k;
            EXPECT_NEAR(std::fabs(v[2]), tad::AngleBetween(tad::Sub(m.secondArmCentre, l.e3), tad::Sub(l.p, l.e3)),
                        1e-9)
                << k;
            // Value 3 + 90 degrees: the crank's bisector against inner arm 2.
            const Vec2 toP = tad::Sub(l.p, l.e2), toQ = tad::Sub(l.p3, l.p2), arm = tad::Sub(l.e2, l.d2);
            const Vec2 bisector = {toP.x / tad::Norm(toP) + toQ.x / tad::Norm(toQ),
                                   toP.y / tad::Norm(toP) + toQ.y / tad::Norm(toQ)};
            const double turn = std::atan2(arm.x * bisector.y - arm.y * bisector.x, tad::Dot2(arm, bisector));
            EXPECT_NEAR(std::remainder(v[3] + 0.5 * tad::kPi - turn, 2.0 * tad::kPi), 0.0, 1e-9) << k;
            EXPECT_NEAR(v[4] + std::atan2(pose.R(1, 0), pose.R(0, 0)), 0.5 * tad::kPi - q[1] + v[1], 1e-12);
        });
    }
}

// The forward and the inverse both leave them in the context.
TEST_F(ThreeArmPlanarCore, PassiveJointsReachTheContext) {
    double q[3];
    const Frame3x4 pose = tad::PlanarPose(-20, -750, -0.05);
    DrivesAt(pose, q);
    double expected[5];
    ASSERT_EQ(KyP3D_3C::ComputePassiveJoints(m, q, pose, expected), 0);
    tad::Context side(core, {1, 0, 0, 0});
    for (int i = 0; i < 3; ++i) side.context->dofJets[i].pos = q[i];
    ASSERT_EQ(core.GetDofSide()->Forward(*side.context), 0);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(side.context->auxOutputs[i], expected[i], 1e-4) << i;
    std::memset(side.context->auxOutputs, 0, sizeof(side.context->auxOutputs));
    side.context->mechanismFrameState.pose = pose;
    ASSERT_EQ(KyP3D_3C::Inverse(m, *side.context), 0);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(side.context->auxOutputs[i], expected[i], 1e-12) << i;
    // The crank that cannot close has no passive joints.
    const double apart[3] = {q[0], q[1], 1.5};
    double untouched[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(KyP3D_3C::ComputePassiveJoints(m, apart, pose, untouched), tad::kNoSolution);
    EXPECT_EQ(untouched[0], 1.0);
}
