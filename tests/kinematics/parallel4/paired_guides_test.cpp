// The four-axis machine with paired linear X drives: the guide-angle check,
// the pair factors, the closed forms at the reference machine, the platform
// check in its order, seeded round trips on a skewed machine with the arms
// closing on guides crossed independently, jets against finite differences
// of the forward and back through the inverse, and the parameter ids.
#include "kinematics/parallel4/paired_guides.h"

#include "kinematics/base/trafo_test_support.h"
#include "kinematics/parallel3/parallel_test_support.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"
#include "math/motion_jets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {
namespace paired_guides_test_detail {

using Core = CTrafoCore<KyP4D_4X>;
using Context = parallel_test::OrderContext<Core>;
constexpr int32_t kRefused = static_cast<int32_t>(0x9811070Bu);
constexpr int32_t kSingular = static_cast<int32_t>(0x98118158u);
constexpr int32_t kOutside = static_cast<int32_t>(0x98118159u);
constexpr int32_t kUnreachable = static_cast<int32_t>(0x98118FABu);
constexpr int32_t kNoModel = static_cast<int32_t>(0x98110712u);
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The reference machine: default guides, rails at x = -400 and 400.
struct Geometry {
    double spacing[2] = {0.0, 0.0};
    double rail1[2] = {-400.0, 0.0};
    double rail2[2] = {400.0, 0.0};
    double z0 = 0.0, arm = 300.0, width = 100.0;
    double angles[4] = {45.0, 0.0, 45.0, 0.0};
};

// Spacings, rails off the x axis, a raised joint plane and four guides.
Geometry Skewed() {
    Geometry g;
    g.spacing[0] = 15.0, g.spacing[1] = -20.0;
    g.rail1[0] = -420.0, g.rail1[1] = 30.0;
    g.rail2[0] = 390.0, g.rail2[1] = -25.0;
    g.z0 = 50.0, g.arm = 320.0, g.width = 90.0;
    g.angles[0] = 40.0, g.angles[1] = -15.0, g.angles[2] = 50.0, g.angles[3] = 10.0;
    return g;
}

void Write(CPairedGuidesModel& m, const Geometry& g) {
    for (int i = 0; i < 2; ++i) {
        m.pairDriveSpacing[i] = g.spacing[i];
        m.railPoint1[i] = g.rail1[i];
        m.railPoint2[i] = g.rail2[i];
    }
    m.jointPlaneHeight = g.z0;
    m.armLength = g.arm;
    m.platformWidth = g.width;
    for (int k = 0; k < 4; ++k) m.guideAngles[k] = g.angles[k];
}

void Start(Core& core, const Geometry& g) {
    trafo_test::StartWithModel(core, [&](CPairedGuidesModel& m) { Write(m, g); });
}

using trafo_test::ActiveModel;

int32_t Forward(Core& core, const CoordinateJet* q, FrameState& out, double* arms = nullptr,
                std::initializer_list<uint8_t> orders = {1, 1, 1, 1}) {
    Context side(core, orders);
    for (int i = 0; i < 4; ++i) side.context->dofJets[i] = q[i];
    const int32_t code = core.GetDofSide()->Forward(*side.context);
    out = side.context->toolFrameState;
    if (arms != nullptr) arms[0] = side.context->auxOutputs[0], arms[1] = side.context->auxOutputs[1];
    return code;
}

int32_t Inverse(Core& core, const FrameState& state, CoordinateJet* q, double* arms = nullptr,
                std::initializer_list<uint8_t> orders = {1, 1, 1, 1}) {
    Context side(core, orders);
    side.context->toolFrameState = state;
    for (int i = 0; i < 4; ++i) side.context->dofJets[i] = q[i];
    const int32_t code = core.GetDofSide()->Inverse(*side.context);
    for (int i = 0; i < 4; ++i) q[i] = side.context->dofJets[i];
    if (arms != nullptr) arms[0] = side.context->auxOutputs[0], arms[1] = side.context->auxOutputs[1];
    return code;
}

CoordinateJet At(double q) { return {q, 0.0, 0.0, 0.0}; }

// Rz(c) at (x, y, z), at rest.
FrameState Pose(double x, double y, double z, double c) {
    FrameState s;
    IdentityFrameState(s);
    RotationAboutZ(s.pose.R, c);
    s.pose.t = {x, y, z};
    return s;
}

double TurnOf(const Frame3x4& f) { return std::atan2(f.R(1, 0), f.R(0, 0)); }

// The crossing of guides a and b of a pair, solved from the two lines
// x = G + s d (guide k through its origin G_k on the rail, d_k = (-sin, cos)).
// The rail point is drive 1's origin on the first rail and drive 2's on the
// second; the spacing puts the pair's first guide further along +x.
Vec3 Crossing(const Geometry& g, int pair, const double* q) {
    const double f = kGuideDegToRad;
    const int a = 2 * pair, b = a + 1;
    const double* rail = pair == 0 ? g.rail1 : g.rail2;
    const double first = pair == 0 ? rail[0] + g.spacing[0] : rail[0];
    const double ga = first + q[a], gb = first - g.spacing[pair] + q[b];
    const double dax = -std::sin(g.angles[a] * f), day = std::cos(g.angles[a] * f);
    const double dbx = -std::sin(g.angles[b] * f), dby = std::cos(g.angles[b] * f);
    // ga + s dax = gb + r dbx, s day = r dby.
    const double det = dax * (-dby) - (-dbx) * day;
    const double s = ((gb - ga) * (-dby)) / det;
    return {ga + s * dax, rail[1] + s * day, g.z0};
}

// The arms from the crossed guides to the platform's upper joints.
void Arms(const Geometry& g, const double* q, const Frame3x4& tcp, Vec3* arms, Vec3& e) {
    e = {tcp.R(0, 0), tcp.R(1, 0), tcp.R(2, 0)};
    arms[0] = (tcp.t - 0.5 * g.width * e) - Crossing(g, 0, q);
    arms[1] = (tcp.t + 0.5 * g.width * e) - Crossing(g, 1, q);
}

}  // namespace paired_guides_test_detail

namespace pgt = paired_guides_test_detail;

}  // namespace

TEST(PairedGuides, GuideAngleCheck) {
    struct Case {
        double angles[4];
        bool passes;
    };
    const Case cases[] = {
        {{45, 0, 45, 0}, true},
        {{180, 0, 45, 0}, false},
        {{45, 0, -180, 0}, false},
        {{540, 0, 45, 0}, false},
        {{45, 900, 45, 0}, false},
        {{179, 0, 181, 0}, true},
        {{45, 360, 45, 0}, true},
        {{45, 0, 45, -360}, true},
        // Along the rail: the pair factor and the run would divide by ~0.
        {{45, 90, 45, 0}, false},
        {{45, 0, 270, 0}, false},
        // Parallel pairs: equal, 180 and 360 degrees apart.
        {{45, 45, 45, 0}, false},
        {{45, 0, 30, 30}, false},
        {{45, 225, 45, 0}, false},
        {{45, 405, 45, 0}, false},
        {{45, 0, 10, 370}, false},
        {{pgt::kNaN, 0, 45, 0}, false},
        {{45, 0, 45, pgt::kNaN}, false},
    };
    for (const Case& c : cases) {
        CPairedGuidesModel m;
        for (int k = 0; k < 4; ++k) m.guideAngles[k] = c.angles[k];
        const char* message = "kept";
        EXPECT_EQ(m.ParameterCheck(&message), c.passes ? 0 : pgt::kRefused) << c.angles[0] << " " << c.angles[1]
                                                                            << " " << c.angles[2] << " " << c.angles[3];
        EXPECT_STREQ(message, "kept");
    }
    // The core refuses such a block without a trace; the calculations wait
    // for valid parameters.
    pgt::Core core;
    trafo_test::RecordingSink sink;
    core.SetMessageSink(&sink);
    pgt::Geometry g;
    g.angles[1] = 405.0;
    ASSERT_NO_FATAL_FAILURE(trafo_test::CommitModel(core, [&](CPairedGuidesModel& m) { pgt::Write(m, g); }));
    EXPECT_EQ(core.Start(), pgt::kRefused);
    EXPECT_EQ(sink.lines, 0);
    const CoordinateJet q[4] = {pgt::At(200), pgt::At(200), pgt::At(-200), pgt::At(-200)};
    FrameState out;
    EXPECT_EQ(pgt::Forward(core, q, out), pgt::kNoModel);
}

TEST(PairedGuides, DerivedPairFactorsAndOrigins) {
    CPairedGuidesModel m;
    pgt::Write(m, pgt::Geometry{});
    ASSERT_EQ(m.DerivedValues(), 0);
    // sin(45 times the class's degree factor), not sin(pi / 4).
    EXPECT_EQ(m.pairFactor[0], 0.7071067811865472);
    EXPECT_EQ(m.pairFactor[1], 0.7071067811865472);
    EXPECT_NE(m.pairFactor[0], std::sin(3.141592653589793 / 4));
    const pgt::Geometry s = pgt::Skewed();
    pgt::Write(m, s);
    ASSERT_EQ(m.DerivedValues(), 0);
    const double f = kGuideDegToRad;
    EXPECT_NEAR(m.pairFactor[0], std::sin((40.0 + 15.0) * f) / std::cos(-15.0 * f), 1e-15);
    EXPECT_NEAR(m.pairFactor[1], std::sin((50.0 - 10.0) * f) / std::cos(10.0 * f), 1e-15);
    EXPECT_LT(geotest::MaxDiff(m.pairOrigin[0], Vec3{-405.0, 30.0, 50.0}), 1e-15);
    EXPECT_LT(geotest::MaxDiff(m.pairOrigin[1], Vec3{390.0, -25.0, 50.0}), 1e-15);
}

TEST(PairedGuides, ClosedFormsOfTheReferenceMachine) {
    pgt::Core core;
    pgt::Start(core, pgt::Geometry{});
    struct Case {
        double q[4];
        double x, y, z, c;
    };
    const Case cases[] = {
        {{200, 200, -200, -200}, 0.0, 0.0, 259.8076211353316, 0.0},
        {{200, 250, -200, -200}, 25.0, -25.0, 271.8964316236307, 0.14189705460416405},
    };
    for (const Case& c : cases) {
        const CoordinateJet q[4] = {pgt::At(c.q[0]), pgt::At(c.q[1]), pgt::At(c.q[2]), pgt::At(c.q[3])};
        FrameState out;
        ASSERT_EQ(pgt::Forward(core, q, out), 0) << c.q[1];
        EXPECT_NEAR(out.pose.t.x, c.x, 1e-9) << c.q[1];
        EXPECT_NEAR(out.pose.t.y, c.y, 1e-9) << c.q[1];
        EXPECT_NEAR(out.pose.t.z, c.z, 1e-9) << c.q[1];
        EXPECT_NEAR(pgt::TurnOf(out.pose), c.c, 1e-12) << c.q[1];
        CoordinateJet back[4] = {};
        ASSERT_EQ(pgt::Inverse(core, out, back), 0);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i].pos, c.q[i], 1e-9) << c.q[1] << " " << i;
    }
    // Joints W + 2L apart: the pre-check wants less.
    const CoordinateJet zeros[4] = {};
    FrameState out;
    EXPECT_EQ(pgt::Forward(core, zeros, out), pgt::kSingular);
    // At the joint plane the joints spread to W + 2L, which the forward
    // refuses again.
    CoordinateJet q[4] = {};
    ASSERT_EQ(pgt::Inverse(core, pgt::Pose(0, 0, 0, 0), q), 0);
    const double low[4] = {50, 50, -50, -50};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i].pos, low[i], 1e-12) << i;
    EXPECT_EQ(pgt::Forward(core, q, out), pgt::kSingular);
    // Arms upright: the platform check passes, the inverse has no height.
    const FrameState top = pgt::Pose(0, 0, 300, 0);
    EXPECT_EQ(pgt::ActiveModel(core).CheckPlatformState(top, nullptr), 0);
    const CoordinateJet kept = {7.0, 8.0, 9.0, 10.0};
    CoordinateJet untouched[4] = {kept, kept, kept, kept};
    EXPECT_EQ(pgt::Inverse(core, top, untouched), pgt::kUnreachable);
    for (const CoordinateJet& j : untouched) EXPECT_EQ(j.pos, 7.0);
    // Joints at or below W apart are refused although the closed form would
    // give a height.
    const CoordinateJet close[4] = {pgt::At(350), pgt::At(350), pgt::At(-350), pgt::At(-350)};
    EXPECT_EQ(pgt::Forward(core, close, out), pgt::kSingular);
}

TEST(PairedGuides, DefaultsRefuseEveryInverse) {
    pgt::Core core;
    ASSERT_EQ(core.Start(), 0);
    CoordinateJet q[4] = {};
    EXPECT_EQ(pgt::Inverse(core, pgt::Pose(0, 0, 0, 0), q), pgt::kUnreachable);
    EXPECT_EQ(pgt::Inverse(core, pgt::Pose(10, -5, 0, 0.3), q), pgt::kUnreachable);
}

TEST(PairedGuides, PlatformCheckInTestOrder) {
    const char* kLower = "Workspace violation in KyP4D_4X (OID: 0x%08x)! z-component falls below the lower limit!";
    const char* kUpper = "Workspace violation in KyP4D_4X (OID: 0x%08x)! z-component exceeds upper limit!";
    const char* kTilt = "Workspace violation in KyP4D_4X (OID: 0x%08x)! Invalid state of rotation detected!";
    const char* kRates = "Invalid dynamics in KyP4D_4X (OID: 0x%08x)! Invalid rotation dynamics detected!";
    struct Case {
        const char* what;
        void (*edit)(FrameState&);
        const char* message;
    };
    const Case cases[] = {
        {"inside", [](FrameState&) {}, nullptr},
        {"at z0", [](FrameState& s) { s.pose.t.z = 50.0; }, nullptr},
        {"at z0 + L", [](FrameState& s) { s.pose.t.z = 370.0; }, nullptr},
        {"turning about z", [](FrameState& s) { s.vel.w.z = 3.0, s.acc.w.z = -2.0; }, nullptr},
        {"tilting jerk alone", [](FrameState& s) { s.jerk.w.x = 5.0, s.jerk.w.y = 5.0; }, nullptr},
        {"below and tilted", [](FrameState& s) { s.pose.t.z = 49.0, s.pose.R(0, 2) = 0.5; }, kLower},
        {"z NaN", [](FrameState& s) { s.pose.t.z = pgt::kNaN; }, kLower},
        {"above", [](FrameState& s) { s.pose.t.z = 370.5, s.vel.w.x = 1.0; }, kUpper},
        {"tilt 1e-8 in x", [](FrameState& s) { s.pose.R(0, 2) = 1e-8; }, kTilt},
        {"tilt in y", [](FrameState& s) { s.pose.R(1, 2) = -2e-8, s.vel.w.y = 1.0; }, kTilt},
        {"rate x", [](FrameState& s) { s.vel.w.x = 1e-8; }, kRates},
        {"rate y", [](FrameState& s) { s.vel.w.y = -1e-3; }, kRates},
        {"acceleration x", [](FrameState& s) { s.acc.w.x = 2.0; }, kRates},
        {"acceleration y NaN", [](FrameState& s) { s.acc.w.y = pgt::kNaN; }, kRates},
    };
    CPairedGuidesModel m;
    pgt::Write(m, pgt::Skewed());
    ASSERT_EQ(m.DerivedValues(), 0);
    for (const Case& c : cases) {
        FrameState s = pgt::Pose(12.0, -30.0, 200.0, 0.7);
        c.edit(s);
        const char* message = nullptr;
        EXPECT_EQ(m.CheckPlatformState(s, &message), c.message ? pgt::kOutside : 0) << c.what;
        if (c.message) EXPECT_STREQ(message, c.message) << c.what;
        else EXPECT_EQ(message, nullptr) << c.what;
    }
    // The inverse passes on the code alone and writes nothing.
    pgt::Core core;
    trafo_test::RecordingSink sink;
    core.SetMessageSink(&sink);
    pgt::Start(core, pgt::Skewed());
    FrameState tilted = pgt::Pose(0, 0, 200, 0);
    RotationAboutX(tilted.pose.R, 0.1);
    const CoordinateJet kept = {7.0, 8.0, 9.0, 10.0};
    CoordinateJet q[4] = {kept, kept, kept, kept};
    EXPECT_EQ(pgt::Inverse(core, tilted, q), pgt::kOutside);
    for (const CoordinateJet& j : q) EXPECT_EQ(j.pos, 7.0);
    EXPECT_EQ(sink.lines, 0);
}

// Random Tcp poses inside the reach, inverse, forward and inverse again;
// every forward closes both arms to length L on guides crossed here.
TEST(PairedGuides, SeededRoundTripsCloseBothArms) {
    const pgt::Geometry g = pgt::Skewed();
    pgt::Core core;
    pgt::Start(core, g);
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int k = 0; k < 40; ++k) {
        // Drawn one by one: the order of a call's arguments is unspecified.
        const double x = -60.0 + 120.0 * u(rng), y = -50.0 + 100.0 * u(rng);
        const double z = g.z0 + 20.0 + 280.0 * u(rng), c = -1.0 + 2.0 * u(rng);
        const FrameState pose = pgt::Pose(x, y, z, c);
        CoordinateJet q[4] = {};
        double arms[2] = {};
        ASSERT_EQ(pgt::Inverse(core, pose, q, arms, {1, 0, 0, 0}), 0) << k;
        FrameState out;
        double forwardArms[2] = {};
        ASSERT_EQ(pgt::Forward(core, q, out, forwardArms, {1, 0, 0, 0}), 0) << k;
        EXPECT_LT(trafo_test::MaxPoseDiff(out.pose, pose.pose), 1e-9) << k;
        const double positions[4] = {q[0].pos, q[1].pos, q[2].pos, q[3].pos};
        Vec3 a[2], e;
        pgt::Arms(g, positions, out.pose, a, e);
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(std::sqrt(Dot(a[i], a[i])), g.arm, 1e-9) << k << " " << i;
            // The elevation in the arm plane, measured from +e.
            const double elevation = std::atan2(a[i].z, Dot(a[i], e));
            EXPECT_NEAR(arms[i], elevation, 1e-9) << k << " " << i;
            EXPECT_NEAR(forwardArms[i], elevation, 1e-9) << k << " " << i;
        }
        CoordinateJet back[4] = {};
        ASSERT_EQ(pgt::Inverse(core, out, back, nullptr, {1, 0, 0, 0}), 0) << k;
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i].pos, q[i].pos, 1e-9) << k << " " << i;
    }
}

// Cubic drive motions about drives the inverse gives: the forward's twists
// against finite differences of its poses, and the inverse at the forward's
// state gives the drive jets back.
TEST(PairedGuides, JetsMatchFiniteDifferencesBothWays) {
    const pgt::Geometry g = pgt::Skewed();
    pgt::Core core;
    pgt::Start(core, g);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int k = 0; k < 6; ++k) {
        const double x = 40.0 * u(rng), y = 30.0 * u(rng), z = 200.0 + 60.0 * u(rng), turn = u(rng);
        CoordinateJet start[4] = {};
        ASSERT_EQ(pgt::Inverse(core, pgt::Pose(x, y, z, turn), start, nullptr, {1, 0, 0, 0}), 0);
        double c[4][4];
        for (int i = 0; i < 4; ++i) {
            c[i][0] = start[i].pos;
            for (int n = 1; n < 4; ++n) c[i][n] = 20.0 * u(rng);
        }
        auto forward = [&](const CoordinateJet* at, FrameState& out, std::initializer_list<uint8_t> orders) {
            return pgt::Forward(core, at, out, nullptr, orders);
        };
        CoordinateJet q[4];
        FrameState s, truth;
        ASSERT_NO_FATAL_FAILURE(parallel_test::ForwardAlongCubicDrives(forward, c, 4, 1e-2, q, s, truth)) << k;
        EXPECT_LT(geotest::MaxDiff(s.vel, truth.vel), 1e-9) << k;
        EXPECT_LT(geotest::MaxDiff(s.acc, truth.acc), 1e-7) << k;
        EXPECT_LT(geotest::MaxDiff(s.jerk, truth.jerk), 1e-5) << k;
        CoordinateJet back[4] = {};
        ASSERT_EQ(pgt::Inverse(core, s, back), 0) << k;
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(back[i].pos, q[i].pos, 1e-9) << k << " " << i;
            EXPECT_NEAR(back[i].vel, q[i].vel, 1e-9) << k << " " << i;
            EXPECT_NEAR(back[i].acc, q[i].acc, 1e-8) << k << " " << i;
            EXPECT_NEAR(back[i].jerk, q[i].jerk, 1e-7) << k << " " << i;
        }
        // Each lower order alone is the same as within the full jets.
        FrameState upToAcc;
        ASSERT_EQ(pgt::Forward(core, q, upToAcc, nullptr, {1, 1, 1, 0}), 0);
        EXPECT_LT(geotest::MaxDiff(upToAcc.acc, s.acc), 1e-9) << k;
        EXPECT_EQ(geotest::MaxDiff(upToAcc.jerk, Twist{}), 0.0) << k;
        CoordinateJet velOnly[4] = {};
        ASSERT_EQ(pgt::Inverse(core, s, velOnly, nullptr, {1, 1, 0, 0}), 0);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(velOnly[i].vel, q[i].vel, 1e-9) << k << " " << i;
            EXPECT_EQ(velOnly[i].acc, 0.0) << k << " " << i;
        }
    }
}

TEST(PairedGuides, NothingRequestedAndMissingOrBadInputs) {
    pgt::Core core;
    pgt::Start(core, pgt::Geometry{});
    const CoordinateJet kept = {7.0, 8.0, 9.0, 10.0};
    CoordinateJet q[4] = {kept, kept, kept, kept};
    EXPECT_EQ(pgt::Inverse(core, pgt::Pose(0, 0, 200, 0), q, nullptr, {0, 0, 0, 0}), 0);
    for (const CoordinateJet& j : q) EXPECT_EQ(j.pos, 7.0);
    pgt::Context side(core, {1, 0, 0, 0});
    side.context->dofJets = nullptr;
    EXPECT_EQ(core.GetDofSide()->Forward(*side.context), pgt::kUnreachable);
    EXPECT_EQ(core.GetDofSide()->Inverse(*side.context), pgt::kUnreachable);
    // A pose with a NaN coordinate passes the platform check; the inverse
    // refuses it instead of answering NaN drives.
    EXPECT_EQ(pgt::Inverse(core, pgt::Pose(pgt::kNaN, 0, 200, 0), q), pgt::kUnreachable);
    for (const CoordinateJet& j : q) EXPECT_EQ(j.pos, 7.0);
    // Beyond the arms' reach the arm angles are refused, not NaN.
    double arms[2] = {1.0, 2.0};
    EXPECT_EQ(KyP4D_4X::ComputeArmAngles(pgt::ActiveModel(core), pgt::Pose(0, 0, 300.5, 0).pose, arms),
              pgt::kUnreachable);
    EXPECT_EQ(arms[0], 1.0);
    EXPECT_EQ(arms[1], 2.0);
}

TEST(PairedGuides, ParameterIdsReachTheModel) {
    pgt::Core core;
    struct Param {
        uint32_t id;
        double value;
    };
    const Param params[] = {{0x05010020, 15.0},  {0x05010021, -20.0}, {0x05010022, -420.0}, {0x05010023, 30.0},
                            {0x05010024, 390.0}, {0x05010025, -25.0}, {0x05010026, 50.0},   {0x05010027, 320.0},
                            {0x05010028, 90.0},  {0x05010060, 40.0},  {0x05010061, -15.0},  {0x05010062, 50.0},
                            {0x05010063, 10.0}};
    for (const Param& p : params) ASSERT_EQ(core.SetCoreParameter(p.id, 8, &p.value), 0) << std::hex << p.id;
    const double unused = 1.0;
    EXPECT_NE(core.SetCoreParameter(0x05010029, 8, &unused), 0);
    ASSERT_EQ(core.Start(), 0);
    const CPairedGuidesModel m = pgt::ActiveModel(core);
    CPairedGuidesModel expected;
    pgt::Write(expected, pgt::Skewed());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(m.pairDriveSpacing[i], expected.pairDriveSpacing[i]) << i;
        EXPECT_EQ(m.railPoint1[i], expected.railPoint1[i]) << i;
        EXPECT_EQ(m.railPoint2[i], expected.railPoint2[i]) << i;
    }
    EXPECT_EQ(m.jointPlaneHeight, 50.0);
    EXPECT_EQ(m.armLength, 320.0);
    EXPECT_EQ(m.platformWidth, 90.0);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(m.guideAngles[k], expected.guideAngles[k]) << k;
    double read = 0.0;
    ASSERT_EQ(core.GetCoreParameter(0x05010063, sizeof read, &read), 0);
    EXPECT_EQ(read, 10.0);
    EXPECT_EQ(core.GetMcsChartType(), 1024u);
    EXPECT_FALSE(core.HasDynamicsModel());
}
