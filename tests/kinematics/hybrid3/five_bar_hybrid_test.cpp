// The hybrid five-bar with a rotary Tcp axis: its check in order and its
// parameters by id, the closure at known points with and without a Tcp
// offset, the refusals of both directions (nothing written), seeded round
// trips with jets against finite differences, the passive joints' identities
// and the outward assembly of the inverse.
#include "kinematics/hybrid3/five_bar_hybrid.h"

#include "kinematics/base/trafo_test_support.h"
#include "kinematics/parallel3/parallel_test_support.h"
#include "math/frames/frame_algebra.h"
#include "ortelia/ortelia.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>

namespace {
namespace five_bar_hybrid_test_detail {

using Core = CTrafoCore<KyH3D_2CC>;
using Block = CKinParamBlock<CFiveBarHybridModel>;
using Context = parallel_test::OrderContext<Core>;
constexpr double kPi = 3.141592653589793;
constexpr int32_t kSingular = static_cast<int32_t>(0x98118158u);
constexpr int32_t kOutside = static_cast<int32_t>(0x98118159u);
constexpr int32_t kCrossed = static_cast<int32_t>(0x98114C02u);

struct Geometry {
    double l1 = 200, l2 = 400, d = 50, w = 40;
    double ox = 0, oy = 0, oz = 0;
};

// The class frame alone: the default tool turn is cleared.
void Start(Core& core, const Geometry& g = {}) {
    trafo_test::StartWithModel(core, [&](CFiveBarHybridModel& m) {
        m.toolCoords.values[4] = 0.0;
        m.innerArmLength = g.l1, m.outerArmLength = g.l2, m.jointDisplacement = g.d, m.tcpDistance = g.w;
        m.tcpOffsetX = g.ox, m.tcpOffsetY = g.oy, m.tcpOffsetZ = g.oz;
    });
}

int32_t Forward(Core& core, const CoordinateJet* q, FrameState& out, double* passive = nullptr,
                std::initializer_list<uint8_t> orders = {1, 1, 1, 1}) {
    Context side(core, orders);
    for (int i = 0; i < 3; ++i) side.context->dofJets[i] = q[i];
    const int32_t code = core.GetDofSide()->Forward(*side.context);
    out = side.context->mechanismFrameState;
    if (passive != nullptr) std::memcpy(passive, side.context->auxOutputs, 4 * sizeof(double));
    return code;
}

// q and the passive joints keep what the inverse does not write.
int32_t Inverse(Core& core, const FrameState& state, CoordinateJet* q, double* passive = nullptr,
                std::initializer_list<uint8_t> orders = {1, 1, 1, 1}) {
    Context side(core, orders);
    side.context->toolFrameState = state;
    for (int i = 0; i < 3; ++i) side.context->dofJets[i] = q[i];
    if (passive != nullptr) std::memcpy(side.context->auxOutputs, passive, 4 * sizeof(double));
    const int32_t code = core.GetDofSide()->Inverse(*side.context);
    for (int i = 0; i < 3; ++i) q[i] = side.context->dofJets[i];
    if (passive != nullptr) std::memcpy(passive, side.context->auxOutputs, 4 * sizeof(double));
    return code;
}

FrameState TcpState(double x, double y, double z, double c) {
    FrameState s;
    IdentityFrameState(s);
    s.pose.t = {x, y, z};
    RotationAboutZ(s.pose.R, c);
    return s;
}

// The elbows and the platform centre, written here from the geometry.
void Elbows(const Geometry& g, double q1, double q2, double* a, double* b) {
    const double shift = g.d - 0.5 * g.w;
    a[0] = -shift - g.l1 * std::cos(q1), a[1] = -g.l1 * std::sin(q1);
    b[0] = shift + g.l1 * std::cos(q2), b[1] = -g.l1 * std::sin(q2);
}

double Wrapped(double v) { return v - 2 * kPi * std::round(v / (2 * kPi)); }

bool Same(const CoordinateJet& a, const CoordinateJet& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Drive jets along a cubic in time.
struct DriveMotion {
    CoordinateJet q[3];
    CoordinateJet At(int i, double t) const {
        const CoordinateJet& j = q[i];
        return {j.pos + t * j.vel + 0.5 * t * t * j.acc + t * t * t / 6 * j.jerk, j.vel + t * j.acc + 0.5 * t * t * j.jerk,
                j.acc + t * j.jerk, j.jerk};
    }
};

}  // namespace five_bar_hybrid_test_detail

namespace fbh = five_bar_hybrid_test_detail;

}  // namespace

TEST(FiveBarHybrid, CheckTestsTheRulesInOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const char* prefix = "Invalid parameter in KyH3D_2CC (OID: 0x%08x)! ";
    struct Case {
        double l1, l2, d, w, ox;
        const char* tail;  // null: accepted
    } cases[] = {
        {0, 0, 0, 0, 0, "Inner arm length must be > 0!"},
        {nan, 1, 0, 0, 0, "Inner arm length must be > 0!"},
        {1, -1, -1, -1, 0, "Outer arm length must be > 0!"},
        {1, 1, -0.1, -1, 0, "Joint displacement must not be negative!"},
        {1, 1, nan, 0, 0, "Joint displacement must not be negative!"},
        {1, 1, 0, -1, 0, "TCP distance must not be negative!"},
        {1, 1, 0, nan, 0, "TCP distance must not be negative!"},
        {1, 1, 0, 0, -5, nullptr},
        {200, 1, 50, 400, 0, nullptr},
    };
    for (const Case& c : cases) {
        CFiveBarHybridModel m;
        m.innerArmLength = c.l1, m.outerArmLength = c.l2, m.jointDisplacement = c.d, m.tcpDistance = c.w;
        m.tcpOffsetX = m.tcpOffsetY = m.tcpOffsetZ = c.ox;
        trafo_test::ExpectParameterCheck(m, prefix, c.tail);
    }
}

TEST(FiveBarHybrid, DefaultsRefuseAndParametersGoByIdInOrder) {
    fbh::Core core;
    EXPECT_EQ(core.Start(), kTrafoInvalidParameter);
    const CoordinateJet q[3] = {};
    FrameState out;
    EXPECT_EQ(fbh::Forward(core, q, out), kParamNoValidModel);
    EXPECT_EQ(core.GetMcsChartType(), 770u);

    const double values[7] = {200, 400, 50, 40, 10, 20, 5};
    for (uint32_t i = 0; i < 7; ++i)
        ASSERT_EQ(core.SetCoreParameter(kPidFiveBarHybridFirst + i, sizeof(double), &values[i]), 0) << i;
    ASSERT_EQ(core.Start(), 0);
    ActiveModelGuard<fbh::Block> guard(core.parameters());
    const CFiveBarHybridModel& m = guard->model;
    const double stored[7] = {m.innerArmLength, m.outerArmLength, m.jointDisplacement, m.tcpDistance,
                              m.tcpOffsetX,     m.tcpOffsetY,     m.tcpOffsetZ};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(stored[i], values[i]) << i;
    // The fifth tool coordinate's default; no axis-id parameters.
    double tool = 0.0;
    EXPECT_EQ(guard->GetParameter(0x0501006E, sizeof tool, &tool), 0);
    EXPECT_EQ(tool, 90.0);
    uint32_t id = 0;
    EXPECT_LT(guard->GetParameter(0x05010070, sizeof id, &id), 0);
    EXPECT_LT(guard->GetParameter(0x05010027, sizeof tool, &tool), 0);
}

// L1 200, L2 400, d 50, w 40: the platform hangs below the elbows at L2
// from both, and the inverse gives the drives back.
TEST(FiveBarHybrid, KnownPointsAndPassiveJoints) {
    fbh::Core core;
    fbh::Start(core);
    const fbh::Geometry g;
    struct Case {
        double q1, q2, x, y;
    } cases[] = {
        {0.0, 0.0, 0.0, -std::sqrt(400.0 * 400.0 - 230.0 * 230.0)},
        {fbh::kPi / 6, fbh::kPi / 6, 0.0, -444.5398},
        {0.2, 0.7, -94.0912, -417.3535},
    };
    for (const Case& c : cases) {
        const CoordinateJet q[3] = {{c.q1, 0, 0, 0}, {c.q2, 0, 0, 0}, {0, 0, 0, 0}};
        FrameState out;
        double passive[4];
        ASSERT_EQ(fbh::Forward(core, q, out, passive), 0);
        EXPECT_NEAR(out.pose.t.x, c.x, 1e-4);
        EXPECT_NEAR(out.pose.t.y, c.y, 1e-4);
        EXPECT_EQ(out.pose.t.z, 0.0);
        double a[2], b[2];
        fbh::Elbows(g, c.q1, c.q2, a, b);
        EXPECT_NEAR(std::hypot(out.pose.t.x - a[0], out.pose.t.y - a[1]), 400.0, 1e-9);
        EXPECT_NEAR(std::hypot(out.pose.t.x - b[0], out.pose.t.y - b[1]), 400.0, 1e-9);
        EXPECT_LT(out.pose.t.y, std::min(a[1], b[1]));
        // Drive + elbow + platform joint = pi in each arm, and the elbows'
        // cosines by the law of cosines in each arm's triangle.
        EXPECT_NEAR(fbh::Wrapped(c.q1 + passive[0] + passive[1] - fbh::kPi), 0.0, 1e-12);
        EXPECT_NEAR(fbh::Wrapped(c.q2 + passive[2] + passive[3] - fbh::kPi), 0.0, 1e-12);
        const double shift = g.d - 0.5 * g.w;
        const double r1 = std::hypot(out.pose.t.x + shift, out.pose.t.y);
        const double r2 = std::hypot(out.pose.t.x - shift, out.pose.t.y);
        EXPECT_NEAR(std::cos(passive[0]), (r1 * r1 - 200.0 * 200.0 - 400.0 * 400.0) / (2 * 200.0 * 400.0), 1e-12);
        EXPECT_NEAR(std::cos(passive[2]), (r2 * r2 - 200.0 * 200.0 - 400.0 * 400.0) / (2 * 200.0 * 400.0), 1e-12);
        if (c.q1 == fbh::kPi / 6) {
            EXPECT_NEAR(passive[0], 1.5801, 1e-4);
            EXPECT_NEAR(passive[2], 1.5801, 1e-4);
            EXPECT_NEAR(passive[1], 1.0379, 1e-4);
            EXPECT_NEAR(passive[3], 1.0379, 1e-4);
        }
        CoordinateJet back[3] = {};
        double inversePassive[4];
        ASSERT_EQ(fbh::Inverse(core, out, back, inversePassive, {1, 0, 0, 0}), 0);
        EXPECT_NEAR(back[0].pos, c.q1, 1e-12);
        EXPECT_NEAR(back[1].pos, c.q2, 1e-12);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(inversePassive[i], passive[i], 1e-12) << i;
    }
}

TEST(FiveBarHybrid, OffsetTurnsWithNeitherAxisAndComesBack) {
    fbh::Core core;
    fbh::Geometry g;
    g.ox = 10, g.oy = 20, g.oz = 5;
    fbh::Start(core, g);
    const CoordinateJet q[3] = {{0.2, 0, 0, 0}, {0.7, 0, 0, 0}, {0.3, 0, 0, 0}};
    FrameState out;
    double passive[4];
    ASSERT_EQ(fbh::Forward(core, q, out, passive), 0);
    EXPECT_NEAR(out.pose.t.x, -84.0912, 1e-4);
    EXPECT_NEAR(out.pose.t.y, -437.3535, 1e-4);
    EXPECT_EQ(out.pose.t.z, 5.0);
    Frame3x4 turn = kIdentityFrame;
    RotationAboutZ(turn.R, 0.3);
    turn.t = out.pose.t;
    EXPECT_LT(trafo_test::MaxPoseDiff(out.pose, turn), 1e-15);
    CoordinateJet back[3] = {};
    double inversePassive[4];
    ASSERT_EQ(fbh::Inverse(core, out, back, inversePassive), 0);
    EXPECT_NEAR(back[0].pos, 0.2, 1e-12);
    EXPECT_NEAR(back[1].pos, 0.7, 1e-12);
    EXPECT_NEAR(back[2].pos, 0.3, 1e-15);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(inversePassive[i], passive[i], 1e-12) << i;
}

TEST(FiveBarHybrid, TurnAboutZIsReadUnwrappedFromAtan2) {
    fbh::Core core;
    fbh::Start(core);
    FrameState s = fbh::TcpState(-94.0912, -417.3535, 0.0, 3.5);
    s.vel.w.z = 0.7;
    s.acc.w.z = -0.2;
    s.jerk.w.z = 0.05;
    CoordinateJet q[3] = {};
    ASSERT_EQ(fbh::Inverse(core, s, q), 0);
    EXPECT_NEAR(q[2].pos, 3.5 - 2 * fbh::kPi, 1e-15);
    EXPECT_EQ(q[2].vel, 0.7);
    EXPECT_EQ(q[2].acc, -0.2);
    EXPECT_EQ(q[2].jerk, 0.05);
}

TEST(FiveBarHybrid, RefusalsWriteNothing) {
    fbh::Core core;
    fbh::Geometry g;
    g.oy = -100;
    fbh::Start(core, g);
    const CoordinateJet marker{7, 7, 7, 7};
    auto forward = [&](double q1, double q2) {
        const CoordinateJet q[3] = {{q1, 0, 0, 0}, {q2, 0, 0, 0}, {0, 0, 0, 0}};
        FrameState out;
        return fbh::Forward(core, q, out);
    };
    // Crossed elbows (Bx < Ax) fail the pre-check.
    EXPECT_EQ(forward(2.5, 2.5), fbh::kCrossed);
    // Elbows a few 1e-7 apart pass it and cannot close.
    const double joined = std::acos(-0.15) - 1e-9;
    double a[2], b[2];
    fbh::Elbows(fbh::Geometry{}, joined, joined, a, b);
    ASSERT_GT(b[0] - a[0], 0.0);
    ASSERT_LT(std::hypot(b[0] - a[0], b[1] - a[1]), 1e-6);
    EXPECT_EQ(forward(joined, joined), fbh::kSingular);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(forward(nan, 0.2), fbh::kSingular);

    struct Case {
        FrameState s;
        int32_t code;
    } cases[] = {
        {fbh::TcpState(0.0, -700.0, 0.0, 0.0), fbh::kOutside},
        {fbh::TcpState(nan, -400.0, 0.0, 0.0), fbh::kOutside},
        // The Tcp within the pre-check's reach, its flange 100 lower beyond
        // the arms' reach; a flange the folded arms cannot reach.
        {fbh::TcpState(0.0, -550.0, 0.0, 0.0), fbh::kOutside},
        {fbh::TcpState(0.0, -50.0, 0.0, 0.0), fbh::kOutside},
    };
    for (const Case& c : cases) {
        CoordinateJet q[3] = {marker, marker, marker};
        double passive[4] = {7, 7, 7, 7};
        EXPECT_EQ(fbh::Inverse(core, c.s, q, passive), c.code);
        for (const CoordinateJet& j : q) EXPECT_TRUE(fbh::Same(j, marker));
        for (double p : passive) EXPECT_EQ(p, 7.0);
    }

    // Without DOF jets either way: the class's own code.
    fbh::Context side(core, {1, 1, 1, 1});
    side.context->dofJets = nullptr;
    EXPECT_EQ(core.GetDofSide()->Forward(*side.context), kHybrid2CCMissingInput);
    side.context->toolFrameState = fbh::TcpState(0.0, -400.0, 0.0, 0.0);
    EXPECT_EQ(core.GetDofSide()->Inverse(*side.context), kHybrid2CCMissingInput);
}

TEST(FiveBarHybrid, LevelsNotAskedForStayUnwritten) {
    fbh::Core core;
    fbh::Geometry g;
    g.ox = 10, g.oy = 20, g.oz = 5;
    fbh::Start(core, g);
    const CoordinateJet q[3] = {{0.2, 1, 2, 3}, {0.7, -1, 1, 2}, {0.3, 2, 1, 1}};
    {
        fbh::Context side(core, {0, 0, 0, 0});
        for (int i = 0; i < 3; ++i) side.context->dofJets[i] = q[i];
        side.context->mechanismFrameState = fbh::TcpState(1, 2, 3, 0.5);
        ASSERT_EQ(KyH3D_2CC::Forward(ActiveModelGuard<fbh::Block>(core.parameters())->model, *side.context), 0);
        EXPECT_LT(trafo_test::MaxPoseDiff(side.context->mechanismFrameState.pose, fbh::TcpState(1, 2, 3, 0.5).pose),
                  1e-15);
    }
    FrameState position;
    ASSERT_EQ(fbh::Forward(core, q, position, nullptr, {1, 0, 0, 0}), 0);
    const double* twists = &position.vel.v.x;
    for (int i = 0; i < 18; ++i) EXPECT_EQ(twists[i], 0.0) << i;
    FrameState velocity;
    ASSERT_EQ(fbh::Forward(core, q, velocity, nullptr, {1, 1, 0, 0}), 0);
    EXPECT_EQ(velocity.vel.w.z, 2.0);
    const double* higher = &velocity.acc.v.x;
    for (int i = 0; i < 12; ++i) EXPECT_EQ(higher[i], 0.0) << i;

    const CoordinateJet marker{7, 7, 7, 7};
    CoordinateJet back[3] = {marker, marker, marker};
    ASSERT_EQ(fbh::Inverse(core, position, back, nullptr, {0, 0, 0, 0}), 0);
    for (const CoordinateJet& j : back) EXPECT_TRUE(fbh::Same(j, marker));
    ASSERT_EQ(fbh::Inverse(core, velocity, back, nullptr, {1, 1, 0, 0}), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(back[i].vel, q[i].vel, 1e-9) << i;
        EXPECT_EQ(back[i].acc, 7.0) << i;
    }
}

// Seeded drive motions with an offset and a turning c: the Tcp jets match
// central differences of the forward along the motion, and the inverse of
// the forward's frame state gives every drive jet back.
TEST(FiveBarHybrid, SeededRoundTripsAndJets) {
    fbh::Core core;
    fbh::Geometry g;
    g.ox = 15, g.oy = -25, g.oz = 8;
    fbh::Start(core, g);
    std::mt19937 rng(82);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double h = 1e-5;
    int checked = 0;
    for (int k = 0; k < 40; ++k) {
        fbh::DriveMotion motion;
        motion.q[0] = {0.35 + 0.45 * u(rng), 0.8 * u(rng), 0.8 * u(rng), 0.8 * u(rng)};
        motion.q[1] = {0.35 + 0.45 * u(rng), 0.8 * u(rng), 0.8 * u(rng), 0.8 * u(rng)};
        motion.q[2] = {3.0 * u(rng), 0.8 * u(rng), 0.8 * u(rng), 0.8 * u(rng)};
        CoordinateJet q[3], qp[3], qm[3];
        for (int i = 0; i < 3; ++i) q[i] = motion.At(i, 0), qp[i] = motion.At(i, h), qm[i] = motion.At(i, -h);
        FrameState s, sp, sm;
        ASSERT_EQ(fbh::Forward(core, q, s), 0) << k;
        ASSERT_EQ(fbh::Forward(core, qp, sp), 0) << k;
        ASSERT_EQ(fbh::Forward(core, qm, sm), 0) << k;
        CoordinateJet x[4], xp[4], xm[4];
        trafo_test::XyzcInverse(s, x);
        trafo_test::XyzcInverse(sp, xp);
        trafo_test::XyzcInverse(sm, xm);
        for (int i = 0; i < 4; ++i) {
            const double scale = i == 3 ? 1.0 : 500.0;
            EXPECT_NEAR(x[i].vel, (xp[i].pos - xm[i].pos) / (2 * h), 1e-6 * scale) << k << " " << i;
            EXPECT_NEAR(x[i].acc, (xp[i].vel - xm[i].vel) / (2 * h), 1e-6 * scale) << k << " " << i;
            EXPECT_NEAR(x[i].jerk, (xp[i].acc - xm[i].acc) / (2 * h), 1e-6 * scale) << k << " " << i;
        }
        // The Tcp is the platform centre plus the unturned offset.
        EXPECT_NEAR(x[2].pos, 8.0, 1e-12);
        EXPECT_NEAR(fbh::Wrapped(x[3].pos - q[2].pos), 0.0, 1e-12);
        CoordinateJet back[3] = {};
        ASSERT_EQ(fbh::Inverse(core, s, back), 0) << k;
        for (int i = 0; i < 3; ++i) {
            const double pos = i == 2 ? fbh::Wrapped(back[i].pos - q[i].pos) : back[i].pos - q[i].pos;
            EXPECT_NEAR(pos, 0.0, 1e-9) << k << " " << i;
            EXPECT_NEAR(back[i].vel, q[i].vel, 1e-9) << k << " " << i;
            EXPECT_NEAR(back[i].acc, q[i].acc, 1e-8) << k << " " << i;
            EXPECT_NEAR(back[i].jerk, q[i].jerk, 1e-7) << k << " " << i;
        }
        ++checked;
    }
    EXPECT_EQ(checked, 40);
}

// Drive angles whose elbow points inwards are forward inputs, but the
// inverse of their platform point takes both elbows outwards.
TEST(FiveBarHybrid, InverseTakesTheOutwardAssembly) {
    fbh::Core core;
    fbh::Start(core);
    const CoordinateJet outward[3] = {{0.2, 0, 0, 0}, {0.7, 0, 0, 0}, {0, 0, 0, 0}};
    FrameState out;
    ASSERT_EQ(fbh::Forward(core, outward, out), 0);
    // Arm 2's other root for the same point: its elbow bent the other way.
    const double x = out.pose.t.x - 30.0, y = -out.pose.t.y;
    const double cosElbow = (x * x + y * y - 200.0 * 200.0 - 400.0 * 400.0) / (2 * 200.0 * 400.0);
    const double sinElbow = std::sqrt(1.0 - cosElbow * cosElbow);
    const double inwards = std::atan2(y, x) + std::atan2(400.0 * sinElbow, 200.0 + 400.0 * cosElbow);
    const CoordinateJet q[3] = {{0.2, 0, 0, 0}, {inwards, 0, 0, 0}, {0, 0, 0, 0}};
    FrameState same;
    double passive[4];
    ASSERT_EQ(fbh::Forward(core, q, same, passive), 0);
    EXPECT_LT(trafo_test::MaxPoseDiff(same.pose, out.pose), 1e-9);
    EXPECT_LT(passive[2], 0.0);
    CoordinateJet back[3] = {};
    double passiveBack[4];
    ASSERT_EQ(fbh::Inverse(core, same, back, passiveBack, {1, 0, 0, 0}), 0);
    EXPECT_NEAR(back[0].pos, 0.2, 1e-9);
    EXPECT_NEAR(back[1].pos, 0.7, 1e-9);
    EXPECT_GT(passiveBack[0], 0.0);
    EXPECT_GT(passiveBack[2], 0.0);
}

TEST(FiveBarHybrid, ThousandJerkCallsAllocateNothing) {
    fbh::Core core;
    fbh::Geometry g;
    g.ox = 10, g.oy = 20, g.oz = 5;
    fbh::Start(core, g);
    fbh::Context side(core, {1, 1, 1, 1});
    CalcContext& c = *side.context;
    const OrteliaMemStats start = OrteliaGetMemStats();
    for (int k = 0; k < 1000; ++k) {
        c.dofJets[0] = {0.2 + 1e-6 * k, 0.9, -0.3, 0.2};
        c.dofJets[1] = {0.7, 1.1, -0.4, 0.5};
        c.dofJets[2] = {0.3, -0.7, 0.6, -0.1};
        ASSERT_EQ(core.GetDofSide()->Forward(c), 0);
        ASSERT_EQ(core.GetDofSide()->Inverse(c), 0);
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, start.allocations);
}
