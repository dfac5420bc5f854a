// The serial four-axis classes on the shared core: the lifted SCARA arm's
// closed forms, branches, workspace check, configuration, elbow change and
// coupling; the parallelogram arms' closed forms, reach and internal joint;
// the Cartesian A machine's poses, spatial twists and refusals; every order
// of the machine frame state against the product of the machines'
// transforms on seeded quartic joint trajectories, and the inverse of it.
#include "kinematics/serial4/four_axis_support.h"
#include "kinematics/serial12/single_axes.h"

#include "charts/classes/chart_factory.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

namespace fat = four_axis_test;
using fat::kPi;

// The casts wrap values with the top bit set, so all three codes are negative as int32_t. That is
// why a failed Start can also be tested as less than 0. kInvalid comes from the arm length checks.
constexpr int32_t kInvalid = static_cast<int32_t>(0x98118156u);
// Besides targets beyond the arm, this code answers tilted or reversed poses, forbidden rotation
// rates and joint values outside the XCBbC forward's domain. Only the message tells these cases
// apart.
constexpr int32_t kOutOfReach = static_cast<int32_t>(0x98118159u);
// The answer when the position can be solved but the requested rates cannot, as for XCBbC at B = 0
// or at C1 = pi/2.
constexpr int32_t kSingular = static_cast<int32_t>(0x9811815Cu);

// A jet at rest: only the position is set, while velocity, acceleration and jerk are zero.
CoordinateJet Pos(double q) { return {q, 0.0, 0.0, 0.0}; }

// Writes the three lengths without judging them. Bad values are meant to pass through here, since
// the parameter test expects them to be refused by the Start that follows.
void SetZccc(CTrafoCore<KyS4D_ZCCC>& core, double l1, double l2, double l3) {
    fat::EditModel(core, [&](CS4dZcccModel& m) { m.armLength[0] = l1, m.armLength[1] = l2, m.armLength[2] = l3; });
}

// A tool point state at (x, y) turned by c about z.
FrameState Upright(double x, double y, double c) {
    // Height and rates are left at rest here, so a test that needs a z or a twist sets it on the
    // returned state.
    FrameState s;
    IdentityFrameState(s);
    RotationAboutZ(s.pose.R, c);
    s.pose.t = {x, y, 0.0};
    return s;
}

// Reads the angle from the first column, which is (cos c, sin c, 0) for an upright frame, so the
// result lies within half a turn either way. On a tilted frame it would not be the turn about z.
double Heading(const Frame3x4& f) { return std::atan2(f.R(1, 0), f.R(0, 0)); }

}  // namespace

TEST(FourAxisZccc, ClosedFormsBranchesAndTheStretchedArm) {
    CTrafoCore<KyS4D_ZCCC> core;
    SetZccc(core, 300, 200, 50);
    ASSERT_EQ(core.Start(), 0);
    EXPECT_EQ(core.GetMcsChartType(), 1024u);
    const CoordinateJet home[4] = {Pos(10), Pos(0), Pos(0), Pos(0)};
    const FrameState s = fat::Forward(core, home);
    // All angles are zero, so the links lie along x: 300 + 200 + 50 = 550, and the lift of 10 goes
    // straight into z.
    EXPECT_LT(geotest::MaxDiff(s.pose.t, Vec3{550, 0, 10}), 1e-12);
    EXPECT_TRUE(IsIdentityFrame(Frame3x4{s.pose.R, {0, 0, 0}}));
    // The wrist at full stretch: refused, the output untouched.
    CoordinateJet out[4] = {Pos(7), Pos(7), Pos(7), Pos(7)};
    // Taking the last link of 50 off leaves the wrist at 500, exactly 300 + 200. There the two
    // elbow solutions meet. The sevens in out show that a refusal writes nothing.
    EXPECT_EQ(fat::Inverse(core, s, 2, out), kOutOfReach);
    for (const CoordinateJet& j : out) EXPECT_EQ(j.pos, 7.0);

    const CoordinateJet quarter[4] = {Pos(0), Pos(kPi / 2), Pos(0), Pos(0)};
    const FrameState t = fat::Forward(core, quarter);
    EXPECT_LT(geotest::MaxDiff(t.pose.t, Vec3{0, 550, 0}), 1e-12);
    EXPECT_NEAR(Heading(t.pose), kPi / 2, 1e-15);

    // With heading 0 the 50 long link lies along x, so the wrist is at (300, 200). The 300 and 200
    // links then meet at a right angle, which gives both branches simple values.
    const FrameState flange = Upright(350, 200, 0);
    CoordinateJet two[4] = {}, one[4] = {};
    ASSERT_EQ(fat::Inverse(core, flange, 2, two), 0);
    // Branch 2 has the positive elbow: the first link runs along x to (300, 0), the second turns
    // by pi/2 up to the wrist, and the last joint takes that turn back so that the heading stays
    // 0.
    const double twoTruth[4] = {0, 0, kPi / 2, -kPi / 2};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(two[i].pos, twoTruth[i], 1e-12) << i;
    ASSERT_EQ(fat::Inverse(core, flange, 1, one), 0);
    // The other elbow is the mirror image across the line from the origin to the wrist. That line
    // stands at atan2(200, 300), and the first link lay on the x axis, so its mirror stands at
    // twice that angle.
    const double c1 = 2 * std::atan2(200.0, 300.0);
    // The three angles must still add up to heading 0: c1 - pi/2 + (pi/2 - c1).
    const double oneTruth[4] = {0, c1, -kPi / 2, kPi / 2 - c1};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(one[i].pos, oneTruth[i], 1e-12) << i;
    // Plain numbers beside the formula, so that a slip in c1 itself would show up.
    EXPECT_NEAR(one[1].pos, 1.176005, 5e-7);
    EXPECT_NEAR(one[3].pos, 0.394791, 5e-7);
    for (const CoordinateJet* q : {two, one})
        EXPECT_LT(trafo_test::MaxPoseDiff(fat::Forward(core, q).pose, flange.pose), 1e-12);

    // The elbow change turns the first solution into the second and keeps
    // the flange; the branch it already has gives a copy.
    CoordinateJet moving[4];
    // Each joint gets a different velocity, so rates written to the wrong joint would be noticed.
    for (int i = 0; i < 4; ++i) moving[i] = {two[i].pos, 0.1 * i, 0.2, -0.3};
    McsConfiguration want = MakeMcsConfiguration();
    want.half[0] = 1;
    CoordinateJet flipped[4] = {};
    ASSERT_EQ(ConvertZcccToConfiguration(core, moving, want, flipped), 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(flipped[i].pos, oneTruth[i], 1e-12) << i;
        // The elbow change solves positions only and hands the rates through bit for bit. What
        // stays the same is therefore the flange's pose at this instant, not its twist.
        EXPECT_EQ(flipped[i].vel, moving[i].vel);
        EXPECT_EQ(flipped[i].jerk, moving[i].jerk);
    }
    // The elbow of moving is at +pi/2, which already is branch 2, so no solving takes place and
    // the comparison can be exact.
    want.half[0] = 2;
    ASSERT_EQ(ConvertZcccToConfiguration(core, moving, want, flipped), 0);
    EXPECT_EQ(fat::MaxJetDiff(flipped, moving), 0.0);
    CTrafoCore<KyS4D_ZCCC> fresh;
    // This core was never started, so the conversion has no validated model to work with and
    // refuses.
    EXPECT_EQ(ConvertZcccToConfiguration(fresh, moving, want, flipped), kParamNoValidModel);

    // The same through any DOF side, in a context of its own too; a class
    // of one branch copies.
    ITrafoDofSide& side = *static_cast<CTrafoCoreBase&>(core).GetDofSide();
    want.half[0] = 1;
    // Both entry points must give the same branch. They differ in whether the call runs in the
    // side's existing context or in one of its own.
    for (bool own : {false, true}) {
        SCOPED_TRACE(own);
        CoordinateJet out[4] = {};
        ASSERT_EQ(own ? side.FlipSolutionBranchWithContext(moving, &want, out) : side.FlipSolutionBranch(moving, &want, out),
                  0);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i].pos, oneTruth[i], 1e-12) << i;
        EXPECT_LT(trafo_test::MaxPoseDiff(fat::Forward(core, out).pose, flange.pose), 1e-12);
    }
    // Missing input jets are answered with a code of their own and are not read.
    EXPECT_EQ(side.FlipSolutionBranch(nullptr, &want, flipped), kZcccMissingInput4);
    CTrafoCore<KyS1D_Z> single;
    ASSERT_EQ(single.Start(), 0);
    CoordinateJet one1[1] = {{3, 1, 2, 0}}, copied[1] = {};
    // want still asks for branch 1, which means nothing to a single axis, so position and
    // acceleration come back as they went in.
    ASSERT_EQ(single.GetDofSide()->FlipSolutionBranchWithContext(one1, &want, copied), 0);
    EXPECT_EQ(copied[0].pos, 3.0);
    EXPECT_EQ(copied[0].acc, 2.0);
}

TEST(FourAxisZccc, WorkspaceCheckTable) {
    // Each row gives arm lengths, target point and heading, then a tilt about the tool's x axis,
    // the angular velocity about x and z, and the angular acceleration about y. down replaces the
    // tilt with half a turn.
    struct Case {
        double l[3];
        double x, y, c;
        double tilt, wx, wz, ay;
        bool down;
        const char* text;  // null: passes
    };
    const char* radial =
        "Workspace violation in KyS4D_ZCCC (OID: 0x%08x)! Radial distance is outide the accessible workspace!";
    const char* rotation = "Workspace violation in KyS4D_ZCCC (OID: 0x%08x)! Invalid state of rotation detected!";
    const char* dynamics = "Invalid dynamics in KyS4D_ZCCC (OID: 0x%08x)! Invalid rotation dynamics detected!";
    // A NaN radius has to be refused. A test of the form r < min or r > max would let it through,
    // because each comparison with NaN is false.
    const double nan = std::nan("");
    // The radial rows bound the target's own radius, whatever its heading. For 400, 100, 100 the
    // limits are 600 and 400 - 100 - 100 = 200, both included. Passing is not yet a solution: at
    // (0, 600) with heading 0 the wrist is at (-100, 600), about 608 away, while the first two
    // links reach only 500.
    const Case cases[] = {
        {{400, 100, 100}, 601, 0, 0, 0, 0, 0, 0, false, radial},
        {{400, 100, 100}, 199, 0, 0, 0, 0, 0, 0, false, radial},
        {{400, 100, 100}, 200, 0, 0, 0, 0, 0, 0, false, nullptr},
        {{400, 100, 100}, 0, 600, 0, 0, 0, 0, 0, false, nullptr},
        {{500, 100, 50}, 380, 0, kPi, 0, 0, 0, 0, false, nullptr},
        {{500, 100, 50}, 349, 0, 0, 0, 0, 0, 0, false, radial},
        {{500, 100, 50}, nan, 0, 0, 0, 0, 0, 0, false, radial},
        {{400, 100, 100}, 300, 0, 0, 1e-6, 0, 0, 0, false, rotation},
        {{400, 100, 100}, 300, 0, 0, 0, 1e-7, 0, 0, false, dynamics},
        {{400, 100, 100}, 300, 0, 0, 0, 0, 1e-9, 0, false, nullptr},
        {{400, 100, 100}, 300, 0, 0, 0, 0, 0, 2e-8, false, dynamics},
        {{400, 100, 100}, 300, 0, 0, 0, 0, 0, 0, true, rotation},
    };
    for (const Case& c : cases) {
        CS4dZcccModel m;
        for (int i = 0; i < 3; ++i) m.armLength[i] = c.l[i];
        FrameState s = Upright(c.x, c.y, c.c);
        RotationMatrix r;
        RotationAboutX(r, c.down ? kPi : c.tilt);
        // Multiplying on the right turns the frame about its own x axis, after the heading has
        // been applied.
        PostMultiplyRotation(s.pose.R, r);
        // Turning about z is what this arm can do, so wz passes, while a rate about x or y would
        // tip the tool and is refused.
        s.vel.w = {c.wx, 0, c.wz};
        s.acc.w = {0, c.ay, 0};
        const char* message = nullptr;
        const int32_t code = CheckZcccWorkspace(m, s, &message);
        if (c.text == nullptr) {
            EXPECT_EQ(code, 0) << c.x << " " << c.y;
            continue;
        }
        // Radius, tilt and rate errors share one code, so the text is the only proof that the
        // intended check fired.
        EXPECT_EQ(code, kOutOfReach) << c.x;
        // The check hands back the format with %08x still in it. The core fills in the object id
        // when it reports, as the parameter test sees through its sink.
        EXPECT_STREQ(message, c.text) << c.x;
    }
    // The reachable target inside the old inner bound solves: the tool link
    // points at the axis, the wrist at 430.
    CTrafoCore<KyS4D_ZCCC> core;
    SetZccc(core, 500, 100, 50);
    ASSERT_EQ(core.Start(), 0);
    CoordinateJet q[4] = {};
    const FrameState target = Upright(380, 0, kPi);
    ASSERT_EQ(fat::Inverse(core, target, 2, q), 0);
    EXPECT_LT(trafo_test::MaxPoseDiff(fat::Forward(core, q).pose, target.pose), 1e-9);
}

TEST(FourAxisZccc, ParametersConfigurationDynamicsPredicateAndCoupling) {
    struct Check {
        double l[3];
        const char* text;
    };
    // The last length may be 0 but not negative, and the other two must be positive. The NaN row
    // demands a check that fails unless the length is greater than 0.
    const Check checks[] = {
        {{300, 200, 0}, nullptr},
        {{300, 0, 50}, "Invalid parameter in KyS4D_ZCCC (OID: 0x0000abcd)! Mid arm length must be > 0!"},
        {{std::nan(""), 200, 50}, "Invalid parameter in KyS4D_ZCCC (OID: 0x0000abcd)! Inner arm length must be > 0!"},
        {{300, 200, -1}, "Invalid parameter in KyS4D_ZCCC (OID: 0x0000abcd)! Outer arm length must be >= 0!"},
    };
    for (const Check& c : checks) {
        CTrafoCore<KyS4D_ZCCC> core;
        trafo_test::RecordingSink sink;
        // Id and sink are set before Start, since the message sent from there carries the id, here
        // 0x0000abcd.
        core.SetObjectId(0x0000ABCD);
        core.SetMessageSink(&sink);
        SetZccc(core, c.l[0], c.l[1], c.l[2]);
        const int32_t code = core.Start();
        if (c.text == nullptr) {
            EXPECT_EQ(code, 0);
            continue;
        }
        EXPECT_EQ(code, kInvalid) << c.text;
        EXPECT_STREQ(sink.lastText, c.text);
    }

    struct Config {
        double q[4];
        int32_t branch, turns;
    };
    // The rows fit turns = floor((C1 + C2 + C3 + pi) / 2pi): a sum of 3pi/2 gives floor(1.25) = 1,
    // pi gives 1 and -pi gives 0. The branch goes by the sign of the elbow angle after wrapping,
    // so 3pi/2 counts as -pi/2 and pi as -pi, both branch 1. A NaN elbow ends as branch 2 with 0
    // turns.
    const Config configs[] = {
        {{0, 0, 3 * kPi / 2, 0}, 1, 1}, {{0, kPi / 2, kPi / 2, kPi / 2}, 2, 1}, {{0, 0, 0, 0}, 2, 0},
        {{0, 0, -1e-9, 0}, 1, 0},       {{0, 0, kPi, 0}, 1, 1},                  {{0, -kPi, 0, 0}, 2, 0},
        {{0, 0, std::nan(""), 0}, 2, 0},
    };
    CTrafoCore<KyS4D_ZCCC> core;
    SetZccc(core, 300, 200, 50);
    ASSERT_EQ(core.Start(), 0);
    for (const Config& c : configs) {
        McsConfiguration config = MakeMcsConfiguration();
        // Stale nines show that the call clears the turn counts this class does not use, so a
        // caller may pass in a used configuration.
        config.turns[1] = 9, config.turns[2] = 9;
        ASSERT_EQ(core.GetDofSide()->GetSolutionConfiguration(c.q, &config), 0);
        EXPECT_EQ(config.half[0], c.branch) << c.q[2];
        EXPECT_EQ(config.turns[0], c.turns) << c.q[1] << " " << c.q[2];
        EXPECT_EQ(config.turns[1], 0);
        EXPECT_EQ(config.turns[2], 0);
        EXPECT_EQ(config.kind, 5);
    }

    struct Bodies {
        double m4, izz4, m5, izz5;
        bool dynamics;
    };
    // The predicate wants a mass and an inertia together, and they may come from different
    // records: row 2 takes the mass from 4 and the inertia from 5. The mass of 3 alone or the two
    // inertias alone do not count, while values as small as 2e-9 and 2e-12 do.
    const Bodies bodies[] = {{0, 0, 3, 0, false}, {1, 0, 0, 1e-11, true}, {0, 1, 0, 1, false}, {2e-9, 2e-12, 0, 0, true}};
    for (const Bodies& b : bodies) {
        CS4dZcccModel m;
        m.linkBody[4].values[9] = b.m4, m.linkBody[4].values[2] = b.izz4;
        m.linkBody[5].values[9] = b.m5, m.linkBody[5].values[2] = b.izz5;
        EXPECT_EQ(m.HasDynamicsParameters(), b.dynamics) << b.m4 << " " << b.m5;
    }
    // Record 5 is the tool link's, record 6 is none.
    ASSERT_EQ(core.SetPayload(RigidBodyRecord{{0, 0, 1, 0, 0, 0, 0, 0, 0, 4}}), 0);
    RigidBodyRecord record;
    core.GetLinkBody(record, 5);
    EXPECT_EQ(record.values[9], 4.0);
    core.GetLinkBody(record, 6);
    for (double v : record.values) EXPECT_EQ(v, 0.0);
    EXPECT_TRUE(core.HasDynamicsModel());
}

TEST(FourAxisZccc, CouplingEntriesGoToTheGraphUnlessDisabled) {
    for (uint32_t mode : {1u, 0u}) {
        RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
        graph->Add(9, kKinNodeKindKinematic, 4);
        CTrafoCore<KyS4D_ZCCC> core;
        core.AttachToGraph(graph, 9);
        SetZccc(core, 300, 200, 50);
        ASSERT_EQ(core.SetCoreParameter(kPidFourAxisCouplingEnable, sizeof mode, &mode), 0);
        // Setting the model and the parameter may already have reached the graph, so the counters
        // are cleared to see Start's calls alone.
        graph->linkRecords = 0;
        graph->refreshes = 0;
        // Refused entries do not fail the validation: only the refresh counts.
        graph->refreshResult = 0;
        ASSERT_EQ(core.Start(), 0);
        // One record goes out for each of the six coupling values when the mode is 1. With mode 0
        // the graph gets none, and Start succeeds either way.
        EXPECT_EQ(graph->linkRecords, mode == 1 ? 6 : 0) << mode;
        if (mode == 1) {
            EXPECT_EQ(graph->lastRecord.nodeId, 9u);
            // The last record is the sixth value, which the loop below reads back as 0. The first
            // three values are 1 and the last three 0.
            EXPECT_EQ(graph->lastRecord.link, 2u);
            EXPECT_EQ(graph->lastRecord.dofIndex, 3u);
            EXPECT_EQ(graph->lastRecord.value, 0.0);
        }
        // The values can be read in both modes: switching the coupling off stops the records, not
        // the parameters.
        double value = 0.0;
        for (uint32_t i = 0; i < 6; ++i) {
            ASSERT_EQ(core.GetCoreParameter(kPidFourAxisCouplingValue1 + i, sizeof value, &value), 0);
            EXPECT_EQ(value, i < 3 ? 1.0 : 0.0) << i;
        }
    }
    // A refused refresh fails the validation.
    RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
    graph->Add(9, kKinNodeKindKinematic, 4);
    CTrafoCore<KyS4D_ZCCC> core;
    core.AttachToGraph(graph, 9);
    SetZccc(core, 300, 200, 50);
    graph->refreshResult = static_cast<int32_t>(0x98118F87u);
    EXPECT_LT(core.Start(), 0);
}

TEST(FourAxisZcbbc, ClosedFormsReachBranchesAndTheInternalJoint) {
    CTrafoCore<KyS4D_ZCBbC> core;
    trafo_test::RecordingSink sink;
    core.SetObjectId(0x0000ABCD);
    core.SetMessageSink(&sink);
    fat::EditModel(core, [](CS4dZcbbcModel& m) { m.armLength[0] = 100, m.armLength[1] = 200, m.armLength[2] = 50; });
    ASSERT_EQ(core.Start(), 0);
    const CoordinateJet q[4] = {Pos(10), Pos(0.5), Pos(0.3), Pos(0.2)};
    const FrameState s = fat::Forward(core, q);
    // The radius is 100 + 200 cos 0.3 + 50 = 341.067, laid out along C1 = 0.5. The last joint
    // turns only the heading, so it has no part in x or y.
    EXPECT_NEAR(s.pose.t.x, 299.314713, 5e-7);
    EXPECT_NEAR(s.pose.t.y, 163.516373, 5e-7);
    // A positive B lowers the arm: z = 10 - 200 sin 0.3 = -49.104.
    EXPECT_NEAR(s.pose.t.z, -49.104041, 5e-7);
    EXPECT_NEAR(Heading(s.pose), 0.7, 1e-14);
    // The tool's z axis stays upright although B is not 0, because the parallelogram takes B's
    // tilt back.
    EXPECT_LT(std::fabs(s.pose.R(2, 2) - 1.0), 1e-15);
    CoordinateJet back[4] = {};
    ASSERT_EQ(fat::Inverse(core, s, 2, back), 0);
    EXPECT_LT(fat::MaxJetDiff(back, q), 1e-12);
    ASSERT_EQ(fat::Inverse(core, s, 1, back), 0);
    // Negating B keeps the radius, as cos B is even, but raises the arm. The lift has to come down
    // by 2 * 200 sin 0.3 = 118.208, from 10 to -108.208. C1 and C2 do not change.
    const double other[4] = {-108.208083, 0.5, -0.3, 0.2};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i].pos, other[i], 5e-7) << i;
    EXPECT_LT(trafo_test::MaxPoseDiff(fat::Forward(core, back).pose, s.pose), 1e-12);

    // Beyond the reach, tilted or down: refused, nothing written.
    CoordinateJet out[4] = {Pos(7), Pos(7), Pos(7), Pos(7)};
    // Full reach is 100 + 200 + 50 = 350, so 351 lies just outside.
    FrameState far = Upright(351, 0, 0);
    EXPECT_EQ(fat::Inverse(core, far, 2, out), kOutOfReach);
    far.pose.t.x = std::nan("");
    EXPECT_EQ(fat::Inverse(core, far, 2, out), kOutOfReach);
    FrameState down = Upright(300, 0, 0);
    RotationAboutX(down.pose.R, kPi);
    EXPECT_EQ(fat::Inverse(core, down, 2, out), kOutOfReach);
    FrameState tilting = Upright(300, 0, 0);
    // The pose is fine here; a small angular velocity about y is enough for a refusal.
    tilting.vel.w.y = 2e-8;
    EXPECT_EQ(fat::Inverse(core, tilting, 2, out), kOutOfReach);
    for (const CoordinateJet& j : out) EXPECT_EQ(j.pos, 7.0);
    // Exactly at full reach B is 0 on either branch and Z = z.
    ASSERT_EQ(fat::Inverse(core, Upright(350, 0, 0), 1, out), 0);
    EXPECT_EQ(out[2].pos, 0.0);
    EXPECT_EQ(out[0].pos, 0.0);

    // A committed evaluation leaves b = -B in the passive descriptor.
    ASSERT_EQ(core.extraEntries().Count(), 1u);
    EXPECT_EQ(core.extraEntries()[0]->chart.code, 0x54);
    core.GetDefaultRequest().stateFlag = 1;
    ASSERT_EQ(core.GetDofSide()->EvaluateAndCommit(q), 0);
    // The exact comparison holds because the passive joint is a plain negation, with no
    // trigonometry in between.
    EXPECT_EQ(core.extraEntries()[0]->current.pos, -0.3);

    struct Config {
        double q[4];
        int32_t branch, turns;
    };
    // The branch goes by the sign of B as it stands, so 3.5 is branch 2, whereas the lifted arm
    // wraps its elbow first. Negative zero counts as not negative. B has no part in the turns;
    // they come from C1 + C2, and 2.0 + 1.5 is past pi, hence 1.
    for (const Config& c : {Config{{0, 0, -0.1, 0}, 1, 0}, Config{{0, 0, 3.5, 0}, 2, 0}, Config{{0, 0, -0.0, 0}, 2, 0},
                            Config{{0, 2.0, 0, 1.5}, 2, 1}}) {
        McsConfiguration config = MakeMcsConfiguration();
        ASSERT_EQ(core.GetDofSide()->GetSolutionConfiguration(c.q, &config), 0);
        EXPECT_EQ(config.half[0], c.branch) << c.q[2];
        EXPECT_EQ(config.turns[0], c.turns) << c.q[1];
    }

    const double zero = 0.0;
    // On a started core the bad length is refused by the set call itself. This class needs a
    // positive third arm, unlike the lifted arm, which accepts 0 there.
    EXPECT_EQ(core.SetCoreParameter(kPidFourAxisArm1 + 2, sizeof zero, &zero), kInvalid);
    EXPECT_STREQ(sink.lastText, "Invalid parameter in KyS4D_ZCBbC (OID: 0x0000abcd)! 3rd arm length must be > 0!");
    // A model as constructed fails at its first arm check, so lengths have to be set before Start
    // can succeed.
    CS4dZcbbcModel none;
    const char* message = nullptr;
    EXPECT_EQ(none.ParameterCheck(&message), kInvalid);
    EXPECT_STREQ(message, "Invalid parameter in KyS4D_ZCBbC (OID: 0x%08x)! 1st arm length ust be > 0!");
    EXPECT_FALSE(core.HasDynamicsModel());
}

// The two places where the parallelogram arm's rates have no value of
// their own: a target on the C1 axis (no radius to differentiate) and full
// radial reach (B = 0). The inverse answers finite jets there whose
// forward is the target's pose, and the Z rate takes up all of z's.
TEST(FourAxisZcbbc, RatesOnTheC1AxisAndAtFullReachStayFinite) {
    CTrafoCore<KyS4D_ZCBbC> core;
    // L2 > L1 + L3, so the C1 axis lies inside the reach.
    fat::EditModel(core, [](CS4dZcbbcModel& m) { m.armLength[0] = 50, m.armLength[1] = 200, m.armLength[2] = 50; });
    ASSERT_EQ(core.Start(), 0);
    struct Case {
        double x;
        Vec3 v, a;
        double b;  // B on the positive branch: acos((r - L1 - L3) / L2)
    };
    // At x = 0 cos B = (0 - 50 - 50) / 200 = -0.5, so B = 2pi/3. At x = 300 cos B = 1 and B = 0.
    // Some rows ask for sideways or outward motion that the joints have no rate for at these
    // points.
    const Case cases[] = {
        {0.0, {0, 0, 3}, {0, 0, -2}, std::acos(-0.5)},
        {0.0, {10, -4, 3}, {1, 2, 0}, std::acos(-0.5)},
        {300.0, {5, 0, 0}, {0, 0, 0}, 0.0},
        {300.0, {7, 1, -3}, {2, 0, 1}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.v.x);
        FrameState target = Upright(c.x, 0.0, 0.25);
        target.pose.t.z = 40.0;
        // The point's motion as spatial twists (no turn: v is the linear part).
        target.vel.v = c.v;
        target.acc.v = c.a;
        CoordinateJet out[4] = {};
        ASSERT_EQ(fat::Inverse(core, target, 2, out), 0);
        for (const CoordinateJet& j : out) {
            EXPECT_TRUE(std::isfinite(j.pos) && std::isfinite(j.vel) && std::isfinite(j.acc) && std::isfinite(j.jerk));
        }
        EXPECT_NEAR(out[2].pos, c.b, 1e-12);
        // Z = z + L2 sin B: on the axis 40 + 200 sin(2pi/3) = 213.205, at full reach just 40.
        EXPECT_NEAR(out[0].pos, 40.0 + 200.0 * std::sin(c.b), 1e-9);
        // No radius rate and no B rate there: Z follows z alone.
        EXPECT_EQ(out[2].vel, 0.0);
        // Z' = z' + L2 cos B * B', so with B' = 0 the lift's rate is z' alone.
        EXPECT_NEAR(out[0].vel, c.v.z, 1e-12);
        // The rates are dropped before going forward, because only the pose can be expected back:
        // the jets do not carry the target's sideways motion.
        const CoordinateJet positions[4] = {Pos(out[0].pos), Pos(out[1].pos), Pos(out[2].pos), Pos(out[3].pos)};
        EXPECT_LT(trafo_test::MaxPoseDiff(fat::Forward(core, positions).pose, target.pose), 1e-9);
    }
}

TEST(FourAxisXcbbc, ClosedFormsHomeSingularitiesAndTheForwardsDomain) {
    CTrafoCore<KyS4D_XCBbC> core;
    fat::EditModel(core, [](CS4dXcbbcModel& m) { m.armLength[0] = 300, m.armLength[1] = 200; });
    ASSERT_EQ(core.Start(), 0);
    const CoordinateJet q[4] = {Pos(20), Pos(-0.3), Pos(-0.5), Pos(0.2)};
    const FrameState s = fat::Forward(core, q);
    // The effective arm is 300 + 200 sin(-0.5) = 204.115 along C1, so x = 20 + 204.115 cos 0.3 and
    // y = -204.115 sin 0.3, while z = 200 cos 0.5. Height fixes B, y then fixes C1, and X takes up
    // the rest of x.
    EXPECT_LT(geotest::MaxDiff(s.pose.t, Vec3{214.998405, -60.320075, 175.516512}), 5e-7);
    EXPECT_NEAR(Heading(s.pose), -0.1, 1e-14);
    CoordinateJet back[4] = {};
    // With |C1| <= pi/2 and B <= 0 there is one solution for these lengths, so no branch is chosen
    // and 0 is passed.
    ASSERT_EQ(fat::Inverse(core, s, 0, back), 0);
    EXPECT_LT(fat::MaxJetDiff(back, q), 1e-12);

    // Home: the position inverse takes the upright arm, the rates cannot.
    const CoordinateJet zero[4] = {};
    const FrameState home = fat::Forward(core, zero);
    EXPECT_LT(geotest::MaxDiff(home.pose.t, Vec3{300, 0, 200}), 1e-12);
    CoordinateJet out[4] = {Pos(7), Pos(7), Pos(7), Pos(7)};
    ASSERT_EQ(fat::Inverse(core, home, 0, out, {1, 0, 0, 0}), 0);
    for (const CoordinateJet& j : out) EXPECT_EQ(j.pos, 0.0);
    for (CoordinateJet& j : out) j = Pos(7);
    // At B = 0 the height 200 cos B is at its top, so z' says nothing about B'. Asking for
    // velocity as well is what turns the same pose into a refusal.
    EXPECT_EQ(fat::Inverse(core, home, 0, out, {1, 1, 0, 0}), kSingular);
    // C1 at a quarter turn: w = 1.
    const CoordinateJet quarter[4] = {Pos(0), Pos(kPi / 2), Pos(-0.5), Pos(0)};
    // Here y = r sin C1 is at its maximum, so y' gives no C1' and the rates are singular again.
    const FrameState side = fat::Forward(core, quarter);
    EXPECT_EQ(fat::Inverse(core, side, 0, out, {1, 1, 1, 1}), kSingular);
    // Covers both singular refusals above, since out was last reset before the first of them.
    for (const CoordinateJet& j : out) EXPECT_EQ(j.pos, 7.0);
    ASSERT_EQ(fat::Inverse(core, side, 0, out, {1, 0, 0, 0}), 0);
    // The tolerance is wide because the arcsine is steep near 1: a rounding error of 1e-16 in w
    // already moves the angle by about 1e-8.
    EXPECT_NEAR(out[1].pos, kPi / 2, 1e-7);
    // Out of reach in height, sideways, and a tilted target.
    for (CoordinateJet& j : out) j = Pos(7);
    FrameState high = Upright(300, 0, 0);
    // The height is 200 cos B, so 201 is more than any B can give.
    high.pose.t.z = 201;
    EXPECT_EQ(fat::Inverse(core, high, 0, out), kOutOfReach);
    FrameState wide = Upright(300, 150, 0);
    // At z = 0 B is -pi/2 and the effective arm is 300 - 200 = 100. A y of 150 would then need a
    // sine of 1.5.
    wide.pose.t.z = 0;
    EXPECT_EQ(fat::Inverse(core, wide, 0, out), kOutOfReach);
    FrameState tilted = s;
    RotationMatrix ry;
    RotationAboutY(ry, 0.01);
    PostMultiplyRotation(tilted.pose.R, ry);
    EXPECT_EQ(fat::Inverse(core, tilted, 0, out), kOutOfReach);
    for (const CoordinateJet& j : out) EXPECT_EQ(j.pos, 7.0);

    // The forward's domain: |C1| <= pi/2 and B <= 0; outside the frame
    // state is still computed and refused.
    int32_t code = 0;
    const CoordinateJet up[4] = {Pos(0), Pos(0), Pos(0.1), Pos(0)};
    (void)fat::Forward(core, up, {1, 1, 1, 1}, &code);
    EXPECT_EQ(code, kOutOfReach);
    // The limit pi/2 itself belongs to the domain, and 1e-12 more is refused, so the bound has no
    // tolerance.
    const CoordinateJet edge[4] = {Pos(0), Pos(kPi / 2), Pos(-0.2), Pos(0)};
    (void)fat::Forward(core, edge, {1, 1, 1, 1}, &code);
    EXPECT_EQ(code, 0);
    const CoordinateJet beyond[4] = {Pos(0), Pos(kPi / 2 + 1e-12), Pos(-0.2), Pos(0)};
    (void)fat::Forward(core, beyond, {1, 1, 1, 1}, &code);
    EXPECT_EQ(code, kOutOfReach);

    // The configuration is also answered outside the forward's domain, as with C1 = 2.0 here. C1
    // beyond pi/2 gives 2 in the first half, and B gives 2 in the second when negative and 1 when
    // positive.
    const double c1[4] = {0, 2.0, -0.5, 0};
    McsConfiguration config = MakeMcsConfiguration();
    ASSERT_EQ(core.GetDofSide()->GetSolutionConfiguration(c1, &config), 0);
    EXPECT_EQ(config.half[0], 2);
    EXPECT_EQ(config.half[1], 2);
    const double c2[4] = {0, 0.5, 0.5, 3.0};
    ASSERT_EQ(core.GetDofSide()->GetSolutionConfiguration(c2, &config), 0);
    EXPECT_EQ(config.half[0], 1);
    EXPECT_EQ(config.half[1], 1);
    // The turns again come from C1 + C2: 0.5 + 3.0 = 3.5 is past pi.
    EXPECT_EQ(config.turns[0], 1);

    CS4dXcbbcModel m;
    m.armLength[0] = 1;
    const char* message = nullptr;
    EXPECT_EQ(m.ParameterCheck(&message), kInvalid);
    EXPECT_STREQ(message, "Invalid parameter in KyS4D_XCBbC (OID: 0x%08x)! 2nd arm length must be > 0!");
}

TEST(FourAxisXyza, PosesRefusalsFlaggedOrdersAndSpatialTwists) {
    CTrafoCore<KyS4D_XYZA> core;
    ASSERT_EQ(core.Start(), 0);
    EXPECT_EQ(core.GetMcsChartType(), 1025u);
    const CoordinateJet q[4] = {Pos(1), Pos(2), Pos(3), Pos(kPi / 2)};
    const FrameState s = fat::Forward(core, q);
    EXPECT_LT(geotest::MaxDiff(s.pose.t, Vec3{1, 2, 3}), 1e-15);
    EXPECT_NEAR(s.pose.R(1, 1), 0.0, 1e-15);
    EXPECT_NEAR(s.pose.R(2, 1), 1.0, 1e-15);
    EXPECT_NEAR(s.pose.R(1, 2), -1.0, 1e-15);
    EXPECT_NEAR(s.pose.R(2, 2), 0.0, 1e-15);
    CoordinateJet back[4] = {};
    ASSERT_EQ(fat::Inverse(core, s, 0, back), 0);
    EXPECT_LT(fat::MaxJetDiff(back, q), 1e-15);
    const CoordinateJet turned[4] = {Pos(0), Pos(0), Pos(0), Pos(3 * kPi / 2)};
    ASSERT_EQ(fat::Inverse(core, fat::Forward(core, turned), 0, back), 0);
    // The inverse can only read A from the rotation, so 3pi/2 comes back as the equal turn -pi/2.
    // The lost turn is what the configuration's turns keep.
    EXPECT_NEAR(back[3].pos, -kPi / 2, 1e-15);

    // Turned about y: by 0.01 and by pi (x axis reversed) both refused.
    CoordinateJet out[4] = {Pos(7), Pos(7), Pos(7), Pos(7)};
    for (double angle : {0.01, kPi}) {
        FrameState t = s;
        RotationAboutY(t.pose.R, angle);
        EXPECT_EQ(fat::Inverse(core, t, 0, out), kOutOfReach) << angle;
    }
    FrameState rate = s;
    // The limit on unwanted rates lies between 1e-9, which passes, and 1e-8, which does not. Only
    // rotation about x is free on this machine; y and z are both held to it.
    rate.vel.w.y = 1e-9;
    EXPECT_EQ(fat::Inverse(core, rate, 0, out), 0);
    rate.vel.w.y = 1e-8;
    EXPECT_EQ(fat::Inverse(core, rate, 0, out), kOutOfReach);
    rate.vel.w.y = 0;
    rate.acc.w.z = 1e-8;
    EXPECT_EQ(fat::Inverse(core, rate, 0, out), kOutOfReach);

    // Velocity alone: the DOF positions stay.
    CoordinateJet partial[4] = {Pos(7), Pos(7), Pos(7), Pos(7)};
    FrameState moving = s;
    // The twist lists the linear part first, so the 2 is the angular rate about x and must arrive
    // as the velocity of A.
    moving.vel = {{0.5, 0, 0}, {2, 0, 0}};
    ASSERT_EQ(fat::Inverse(core, moving, 0, partial, {0, 1, 0, 0}), 0);
    EXPECT_EQ(partial[0].pos, 7.0);
    EXPECT_EQ(partial[3].vel, 2.0);
    EXPECT_EQ(partial[0].acc, 0.0);
    {
        // Calls the class's forward directly with only the velocity order flagged. The joint
        // positions of 5 must not reach the pose, which keeps its nines, while the twist is still
        // computed.
        fat::SideContext<CTrafoCore<KyS4D_XYZA>> side(core, {0, 1, 0, 0});
        for (int i = 0; i < 4; ++i) side.context->dofJets[i] = {5, 1, 0, 0};
        side.context->mechanismFrameState.pose.t = {9, 9, 9};
        ASSERT_EQ(KyS4D_XYZA::Forward(CS4dXyzaModel{}, *side.context), 0);
        EXPECT_EQ(side.context->mechanismFrameState.pose.t.x, 9.0);
        EXPECT_NE(side.context->mechanismFrameState.vel.w.x, 0.0);
    }

    // At p = (0, 1, 0) with A' = 1 the spatial linear part is (X', Y', Z' - 1),
    // and the inverse reads the origin's motion back.
    const CoordinateJet spin[4] = {{0, 0.5, 0, 0}, {1, 0.25, 0, 0}, {0, 2, 0, 0}, {0, 1, 0, 0}};
    const FrameState w = fat::Forward(core, spin);
    // The spatial linear part is p' + p x w: (0, 1, 0) x (1, 0, 0) = (0, 0, -1), so z gives 2 - 1
    // = 1.
    EXPECT_LT(geotest::MaxDiff(w.vel.v, Vec3{0.5, 0.25, 1}), 1e-15);
    EXPECT_LT(geotest::MaxDiff(w.vel.w, Vec3{1, 0, 0}), 1e-15);
    ASSERT_EQ(fat::Inverse(core, w, 0, back), 0);
    EXPECT_LT(fat::MaxJetDiff(back, spin), 1e-15);

    double positions[4] = {0, 1, 0, 0};
    RtVector<double> jac;
    ASSERT_EQ(core.GetTwistJacobian(positions, jac), 0);
    // Y is 1 here too, yet the A column has no -1 in its linear rows. The Jacobian takes the
    // motion of the tool point itself, not the spatial twist tested above. Its entries start at
    // index 1 and run row by row, four to a row.
    const double column[6] = {0, 0, 0, 1, 0, 0};
    for (int r = 0; r < 6; ++r) EXPECT_NEAR(jac[1 + r * 4 + 3], column[r], 1e-15) << r;

    for (double a : {3.5, -3.5}) {
        positions[3] = a;
        McsConfiguration config = MakeMcsConfiguration();
        config.half[0] = 7;
        ASSERT_EQ(core.GetDofSide()->GetSolutionConfiguration(positions, &config), 0);
        // This class counts its turns in the third slot, and 3.5 and -3.5 each lie one turn
        // outside the range around 0. The 7 shows that half[0] is left as the caller had it.
        EXPECT_EQ(config.turns[2], a > 0 ? 1 : -1);
        EXPECT_EQ(config.turns[0], 0);
        EXPECT_EQ(config.half[0], 7);
    }
    CS4dXyzaModel m;
    // Value 0 of record 4 alone does not switch dynamics on. Value 9 of record 5 then does, with
    // no inertia in value 2, which was not enough for the lifted arm.
    m.linkBody[4].values[0] = 5;
    EXPECT_FALSE(m.HasDynamicsParameters());
    m.linkBody[5].values[9] = 1;
    EXPECT_TRUE(m.HasDynamicsParameters());
}

TEST(FourAxisXyza, ForwardJetsEqualTheXyzaChartsConversion) {
    CTrafoCore<KyS4D_XYZA> core;
    ASSERT_EQ(core.Start(), 0);
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(1025);
    ASSERT_TRUE(chart);
    geotest::Rng rng(17);
    for (int trial = 0; trial < 4; ++trial) {
        CoordinateJet q[4];
        for (CoordinateJet& j : q) j = {rng.Uniform(-200, 200), rng.Uniform(-9, 9), rng.Uniform(-9, 9), rng.Uniform(-9, 9)};
        // A is drawn again within a single turn, because the chart is given a fresh configuration
        // with no turns filled in.
        q[3].pos = rng.Uniform(-3, 3);
        McsChartRequest request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPosToJerk);
        const McsConfiguration config = MakeMcsConfiguration();
        FrameState truth;
        ASSERT_EQ(chart->ConvertToFrameState(&request, q, &config, &truth), 0);
        EXPECT_LT(trafo_test::MaxFrameStateDiff(fat::Forward(core, q), truth), 1e-11) << trial;
    }
}

// Every order of the machine frame state against the product, and the
// inverse of that product back to the jets on the configuration's branch.
template <class Class>
void CheckTrajectoryTruth(uint64_t seed) {
    geotest::Rng rng(seed);
    CTrafoCore<Class> core;
    // The ranges keep the first arm longer than the second. XCBbC therefore has 300-style geometry
    // with a positive effective arm 200 + 180 sin B at the worst, and its inverse stays unique.
    double l[3] = {rng.Uniform(200, 300), rng.Uniform(80, 180), rng.Uniform(10, 60)};
    fat::EditModel(core, [&](typename Class::Model& m) {
        // if constexpr keeps armLength out of the instantiation for the Cartesian machine. The arm
        // classes copy as many lengths as their model holds.
        if constexpr (std::is_same_v<Class, KyS4D_XYZA>) {
            fat::RandomFrames(rng, m);
        } else {
            fat::RandomUprightFrames(rng, m);
            for (size_t i = 0; i < std::size(m.armLength); ++i) m.armLength[i] = l[i];
        }
    });
    ASSERT_EQ(core.Start(), 0);
    Frame3x4 base, tool;
    core.GetBaseFrame(base);
    core.GetToolFrame(tool);
    Vec3 o;
    core.GetOffsetVector(o);

    geotest::Poly4 poly[4];
    for (auto& p : poly)
        for (double& c : p.c) c = rng.Uniform(-1.0, 1.0);
    for (double t : {-0.6, 0.2, 0.8}) {
        CoordinateJet q[4];
        // At is given the address of pos and fills the jet from there, so the four fields must
        // stay adjacent and in the order position, velocity, acceleration, jerk.
        for (int i = 0; i < 4; ++i) poly[i].At(t, &q[i].pos);
        geotest::H4Jet chain;
        if constexpr (std::is_same_v<Class, KyS4D_ZCCC>) {
            // Away from the stretched and folded elbow.
            if (std::fabs(std::sin(q[2].pos)) < 0.3) q[2].pos += 0.6;
            q[0] = fat::Scaled100(q[0]);
            chain = fat::ZcccChain(l, q);
        } else if constexpr (std::is_same_v<Class, KyS4D_ZCBbC>) {
            // Moves B off 0 and pi, where its rates are singular: B = 0.1 has a sine of 0.0998 and
            // becomes 0.5. Adding a constant leaves the derivatives valid.
            if (std::fabs(std::sin(q[2].pos)) < 0.2) q[2].pos += 0.4;
            q[0] = fat::Scaled100(q[0]);
            chain = fat::ZcbbcChain(l, q);
        } else if constexpr (std::is_same_v<Class, KyS4D_XCBbC>) {
            // |C1| < pi/2, -pi < B < 0 and away from both ends.
            q[1].pos = 1.2 * std::sin(q[1].pos);
            // Gives B between -2.7 and -0.3. Only the position is replaced, which is allowed
            // because the chain is built afterwards from the same jet, and at one instant any
            // position may go with any rates.
            q[2].pos = -1.5 + 1.2 * std::sin(q[2].pos);
            q[0] = fat::Scaled100(q[0]);
            chain = fat::XcbbcChain(l, q);
        } else {
            for (int i = 0; i < 3; ++i) q[i] = fat::Scaled100(q[i]);
            chain = fat::XyzaChain(l, q);
        }
        using geotest::ToH4;
        // The offset sits between base and chain, so it is measured in the base frame's axes. The
        // fixed parts add no derivatives of their own.
        const geotest::H4Jet product =
            fat::Fixed(ToH4(base) * geotest::Trans(o.x, o.y, o.z)) * chain * fat::Fixed(ToH4(tool));
        const FrameState truth = geotest::StateOf(product);
        // Makes the tolerance relative to the largest entry of the true state, since lengths and
        // their derivatives run into the hundreds or more.
        const double scale = 1.0 + trafo_test::MaxFrameStateDiff(truth, FrameState{});
        EXPECT_LT(trafo_test::MaxFrameStateDiff(fat::Forward(core, q), truth), 1e-12 * scale) << seed << " " << t;

        double positions[4] = {q[0].pos, q[1].pos, q[2].pos, q[3].pos};
        // The inverse returns one branch, so the one the joints are on has to be asked for;
        // otherwise a correct but different solution would fail the comparison.
        McsConfiguration config = MakeMcsConfiguration();
        ASSERT_EQ(core.GetDofSide()->GetSolutionConfiguration(positions, &config), 0);
        CoordinateJet back[4] = {};
        ASSERT_EQ(fat::Inverse(core, truth, config.half[0], back), 0) << seed << " " << t;
        // Angles come back within one turn, so whole turns are added first: for 3.5 returned as
        // -2.783 the difference 6.283 rounds to 1 turn. The DOFs with the three listed codes are
        // compared as they are.
        for (int i = 0; i < 4; ++i)
            if (Class::DofCodes()[i] != 0x11 && Class::DofCodes()[i] != 0x21 && Class::DofCodes()[i] != 0x31)
                back[i].pos += 2 * kPi * std::round((q[i].pos - back[i].pos) / (2 * kPi));
        double jetScale = 1.0;
        for (const CoordinateJet& j : q) jetScale = std::fmax(jetScale, std::fabs(j.jerk));
        EXPECT_LT(fat::MaxJetDiff(back, q), 1e-9 * jetScale) << seed << " " << t;
    }
}

TEST(FourAxisTrajectories, EveryOrderEqualsTheProductAndTheInverseReturnsTheJets) {
    // The seeds differ across all four classes, so the seed printed with a failure also names the
    // class.
    for (uint64_t seed : {1, 2, 3}) CheckTrajectoryTruth<KyS4D_ZCCC>(seed);
    for (uint64_t seed : {4, 5, 6}) CheckTrajectoryTruth<KyS4D_ZCBbC>(seed);
    for (uint64_t seed : {7, 8, 9}) CheckTrajectoryTruth<KyS4D_XCBbC>(seed);
    for (uint64_t seed : {10, 11}) CheckTrajectoryTruth<KyS4D_XYZA>(seed);
}

TEST(FourAxisModels, OneArmChecksAndTheEmptyParameter) {
    struct Case {
        CKinModelBase* model;
        double* arm;
        double value;
        const char* text;
    };
    CS4dXzcxModel xzcx;
    CS4dXzccModel xzcc;
    CS4dXyzcModel xyzc;
    CS4dXczcModel xczc;
    // arm points into the same object as model, and the loop writes it just before the check. That
    // lets xyzc appear twice. The rows show three rules: no check at all, greater than 0, and 0
    // allowed.
    const Case cases[] = {
        {&xzcx, &xzcx.armLength, -5, nullptr},
        {&xzcc, &xzcc.armLength, 0, "Invalid parameter in KyS4D_XZCC (OID: 0x%08x)! Arm length must be > 0!"},
        {&xyzc, &xyzc.armLength, 0, nullptr},
        {&xyzc, &xyzc.armLength, -0.1, "Invalid parameter in KyS3D_XYZC (OID: 0x%08x)! ArmLength must be >= 0!"},
        {&xczc, &xczc.armLength, std::nan(""), "Invalid parameter in KyS4D_XCZC (OID: 0x%08x)! Arm length must be > 0!"},
    };
    for (const Case& c : cases) {
        *c.arm = c.value;
        const char* message = nullptr;
        EXPECT_EQ(c.model->ParameterCheck(&message), c.text == nullptr ? 0 : kInvalid) << c.value;
        if (c.text != nullptr) {
            EXPECT_STREQ(message, c.text);
        }
    }
    // XCZC takes 0x05010080 and ignores it.
    CKinParamBlock<CS4dXczcModel> block;
    const double v = 3.0;
    EXPECT_EQ(block.SetParameter(kPidFourAxisCouplingFactor, sizeof v, &v), 0);
    CKinParamBlock<CS4dXzccModel> coupled;
    uint32_t mode = 0;
    EXPECT_EQ(coupled.GetParameter(kPidFourAxisCouplingEnable, sizeof mode, &mode), 0);
    // The coupling is on in a block nobody has written to, so it has to be switched off
    // explicitly.
    EXPECT_EQ(mode, 1u);
    EXPECT_EQ(CreateXyzcChart()->GetChartType(), 1024u);
}

TEST(FourAxisCreators, EachClassIdMakesItsCore) {
    for (uint32_t id : {0x0501015Du, 0x05010050u, 0x0501016Eu, 0x0501007Bu}) {
        RtSharedPtr<CTrafoCoreBase> core = CreateFourAxisCore(id);
        ASSERT_TRUE(core) << std::hex << id;
        EXPECT_EQ(core->GetDofSide()->GetCount(), 4u);
    }
    // An id this creator does not know yields an empty pointer, so callers have to test the
    // result.
    EXPECT_FALSE(CreateFourAxisCore(0x05010174));
}

// The link frames multiply to base, forward and tool at any offset, and
// the last link state is the tool's frame state with its twists.
template <class Class>
void CheckLinkProduct(uint64_t seed, const double* q0) {
    geotest::Rng rng(seed);
    CTrafoCore<Class> core;
    fat::EditModel(core, [&](typename Class::Model& m) {
        fat::RandomUprightFrames(rng, m);
        // Set after the random frames so that this offset is the one in force.
        m.baseOffset = rng.Vector(500);
        if constexpr (!std::is_same_v<Class, KyS4D_XYZA>)
            for (size_t i = 0; i < std::size(m.armLength); ++i) m.armLength[i] = 100.0 + 50.0 * static_cast<double>(i);
    });
    ASSERT_EQ(core.Start(), 0);
    CoordinateJet q[4];
    for (int i = 0; i < 4; ++i) q[i] = {q0[i], rng.Uniform(-1, 1), rng.Uniform(-1, 1), rng.Uniform(-1, 1)};
    constexpr bool parallelogram = std::is_same_v<Class, KyS4D_ZCBbC> || std::is_same_v<Class, KyS4D_XCBbC>;
    // The two parallelogram classes are checked with one link more than the other two.
    fat::CheckLinksAgainstForward(core, q, seed, parallelogram ? 7u : 6u);
}

TEST(FourAxisLinks, FramesMultiplyToTheForwardAtAnyOffset) {
    // bbc serves both parallelogram arms, so it has to stay in the narrower XCBbC domain: |C1| <=
    // pi/2 and B <= 0, here 0.4 and -0.7.
    const double zccc[4] = {40, 0.3, -1.1, 2.0}, bbc[4] = {-20, 0.4, -0.7, 1.0}, xyza[4] = {10, -20, 30, 1.2};
    for (uint64_t seed : {1, 2}) {
        CheckLinkProduct<KyS4D_ZCCC>(seed, zccc);
        CheckLinkProduct<KyS4D_ZCBbC>(seed, bbc);
        CheckLinkProduct<KyS4D_XCBbC>(seed, bbc);
        CheckLinkProduct<KyS4D_XYZA>(seed, xyza);
    }
    // The parallelogram arms compute no forces: zero with the face's call.
    CTrafoCore<KyS4D_ZCBbC> core;
    fat::EditModel(core, [](CS4dZcbbcModel& m) { m.armLength[0] = m.armLength[1] = m.armLength[2] = 10; });
    ASSERT_EQ(core.Start(), 0);
    fat::SideContext<CTrafoCore<KyS4D_ZCBbC>> side(core, {1, 1, 1, 0});
    double forces[4] = {5, 5, 5, 5};
    EXPECT_EQ(core.GetDynamics()->InverseDynamicsFromDofs(nullptr, nullptr, forces, *side.context), 0);
    // Success comes with the array untouched, so a caller has to clear the forces beforehand and
    // cannot take them as computed.
    EXPECT_EQ(forces[0], 5.0);
}
