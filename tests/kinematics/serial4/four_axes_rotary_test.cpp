// The two-arm machine on a flange slide: the shared frame's answers through
// its life, closed forms, both elbows, the stretched and folded arm, the
// workspace check, parameters, configuration, elbow change, the shapes its
// masses give the links, and every order of the machine frame state against
// the product of its transforms. The machine with the set-off X slide: both
// configurations, the forward's and the held poses' domains, refusals,
// parameters, coupling, and every order against the product.
#include "charts/classes/chart_factory.h"
#include "kinematics/base/line_path.h"
#include "kinematics/serial4/four_axis_support.h"
#include "kinematics/serial4/four_axes_rotary.h"
#include "runtime/util/no_value.h"

#include <bit>
#include <initializer_list>
#include <type_traits>
#include <cmath>

namespace {

namespace fat = four_axis_test;
using fat::kPi;

// Start answers this code when a class length fails its check, and a setter on an active core
// answers it when the changed block would fail that same check.
constexpr int32_t kInvalid = static_cast<int32_t>(0x98118156u);
// The answer of the workspace checks and of the inverse for targets they refuse: a bad radius, a
// tilted tool, or tilting rates. The set-off machine also uses it for a target exactly on the C
// axis.
constexpr int32_t kOutOfReach = static_cast<int32_t>(0x98118159u);

// A joint at rest. Velocity, acceleration and jerk are zero, so the jets carry a position and
// nothing else.
CoordinateJet Pos(double q) { return {q, 0.0, 0.0, 0.0}; }

// Writes both arm lengths in one edit. The callers use it before Start, so lengths that Start must
// refuse can be written too, as the parameter table below needs.
void SetCczc(CTrafoCore<KyS4D_CCZC>& core, double l1, double l2) {
    fat::EditModel(core, [&](CS4dCczcModel& m) { m.armLength[0] = l1, m.armLength[1] = l2; });
}

// Builds a target both machines can take, with tool z along base z and heading c. The tests then
// spoil single entries, such as a tilt or a rate, to reach one particular refusal.
FrameState Upright(double x, double y, double z, double c) {
    FrameState s;
    IdentityFrameState(s);
    RotationAboutZ(s.pose.R, c);
    s.pose.t = {x, y, z};
    return s;
}

// The angle of the tool's x axis in the base XY plane. It describes the whole orientation only
// while the tool is upright, because a tilt would show in the entries it does not read.
double Heading(const Frame3x4& f) { return std::atan2(f.R(1, 0), f.R(0, 0)); }

// Rz(q1) Tx(l1) Rz(q2) Tx(l2) Tz(q3) Rz(q4), where axis index 2 is z. All rotations are about z,
// so the heading is q1 + q2 + q4 and the slide adds to z alone. The lengths are read through the
// pointer at the time of the call.
geotest::H4Jet CczcChain(const double* l, const CoordinateJet* q) {
    using geotest::Trans;
    return fat::Rot(2, q[0]) * fat::Fixed(Trans(l[0], 0, 0)) * fat::Rot(2, q[1]) * fat::Fixed(Trans(l[1], 0, 0)) *
           fat::Slide(2, q[2]) * fat::Rot(2, q[3]);
}

// The set-off machine's answer for a slide position too close to the C axis. The forward judges
// |q3|, while commits, Jacobians and link records judge the signed q3.
constexpr int32_t kOnTheAxis = static_cast<int32_t>(0x98118158u);
// The set-off machine's inverse gives this for a radius above zero but not above the set-off a:
// the slide line passes the C axis at distance a, so no slide position away from its foot reaches
// there.
constexpr int32_t kCzxcMissing = static_cast<int32_t>(0x98118FA8u);

// Like SetCczc, writes the length before Start and accepts values that Start will refuse, such as
// zero or NaN.
void SetCzxc(CTrafoCore<KyS4D_CZXC>& core, double a) {
    fat::EditModel(core, [&](CS4dCzxcModel& m) { m.armLength = a; });
}

// Rz(q1) Tz(q2) T(0, -a, 0) Tx(q3) Rz(q4), independent of the chain record.
geotest::H4Jet CzxcChain(double a, const CoordinateJet* q) {
    return fat::Rot(2, q[0]) * fat::Slide(2, q[1]) * fat::Fixed(geotest::Trans(0, -a, 0)) * fat::Slide(0, q[2]) *
           fat::Rot(2, q[3]);
}

// Both Jacobians at the positions against central differences of the
// forward's pose: the tool origin's rate and the rotation's (twist rows),
// the rates of the XYZC chart's coordinates (chart rows).
template <class Core>
void CheckJacobians(Core& core, const CoordinateJet* q, uint64_t seed) {
    const double positions[4] = {q[0].pos, q[1].pos, q[2].pos, q[3].pos};
    RtVector<double> twist, rows;
    ASSERT_EQ(core.GetTwistJacobian(positions, twist), 0);
    ASSERT_EQ(core.GetChartJacobian(positions, rows), 0);
    // The rows are stored one after another with element 0 in front of them, so row r and joint i
    // sit at 1 + 4r + i. Six twist rows end at 1 + 20 + 3 = 24, hence 25 elements; four chart rows
    // end at 16, hence 17.
    ASSERT_EQ(twist.Count(), 25u);
    ASSERT_EQ(rows.Count(), 17u);
    // 1024 is the chart type both classes report from GetMcsChartType, so the differences are
    // taken in the same coordinates as the chart rows.
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(1024);
    ASSERT_TRUE(chart);
    const auto coordinates = [&](const Frame3x4& pose, double* out) {
        McsChartRequest request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPos);
        McsConfiguration config = MakeMcsConfiguration();
        ASSERT_EQ(chart->ConvertFromPose(&request, &pose, &config, out), 0);
    };
    // With coordinates of some hundred units, rounding in the difference quotient is near 3e-8 and
    // the truncation error, which goes with h squared, is far smaller. Both stay below the 1e-6
    // tolerance; a much smaller step would let rounding exceed it.
    const double h = 1e-6;
    for (int i = 0; i < 4; ++i) {
        CoordinateJet plus[4], minus[4];
        // The other three joints stay at their positions, so the difference of the two poses
        // belongs to joint i alone.
        for (int j = 0; j < 4; ++j) plus[j] = minus[j] = Pos(positions[j]);
        plus[i].pos += h;
        minus[i].pos -= h;
        const Frame3x4 a = fat::Forward(core, plus, {1, 0, 0, 0}).pose, b = fat::Forward(core, minus, {1, 0, 0, 0}).pose;
        // turn is A times B transposed, the rotation from the minus pose to the plus pose seen in
        // the base frame. The product the other way round would give the rate in tool axes, which
        // is not what twist rows 3 to 5 are compared with.
        RotationMatrix turn;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) turn(r, c) = a.R(r, 0) * b.R(c, 0) + a.R(r, 1) * b.R(c, 1) + a.R(r, 2) * b.R(c, 2);
        const Vec3 w = (1.0 / (2 * h)) * LogOfRotation(turn);
        const double rates[6] = {(a.t.x - b.t.x) / (2 * h), (a.t.y - b.t.y) / (2 * h), (a.t.z - b.t.z) / (2 * h),
                                 w.x, w.y, w.z};
        for (int r = 0; r < 6; ++r)
            EXPECT_NEAR(twist[1 + 4 * r + i], rates[r], 1e-6 * (1.0 + std::fabs(rates[r]))) << seed << " " << r << i;
        double cp[16] = {}, cm[16] = {};
        coordinates(a, cp);
        coordinates(b, cm);
        for (int r = 0; r < 4; ++r) {
            // The C angle may jump by a full turn between the two samples. With cp = -pi + 1e-6
            // and cm = pi - 1e-6 the plain difference is -2 pi + 2e-6, and the remainder brings it
            // back to 2e-6, a rate of 1. For x, y and z the period 1e300 leaves the difference as
            // it is.
            const double truth = std::remainder(cp[r] - cm[r], r == 3 ? 2 * kPi : 1e300) / (2 * h);
            EXPECT_NEAR(rows[1 + 4 * r + i], truth, 1e-6 * (1.0 + std::fabs(truth))) << seed << " " << r << i;
        }
    }
}

// Every order of the machine frame state against B T(o) chain(q) T_tool on
// seeded quartic joint trajectories, then the inverse of it back to the
// jets on the configuration of their positions. `setup` writes the class's
// lengths, `shape` keeps the joints off the singular poses; the joints in
// `wrapped` come back in [-pi, pi), those in `turning` compare modulo 2 pi.
// The link frames, link states and Jacobians agree with the forward.
template <class Class, class Setup, class Shape, class Chain>
void CheckEveryOrderAndTheRoundTrip(uint64_t seed, Setup setup, Shape shape, Chain chain,
                                    std::initializer_list<int> wrapped, std::initializer_list<int> turning) {
    // One generator feeds the frames, the lengths and the trajectories in this order, so a seed
    // printed by a failing check reproduces the whole case.
    geotest::Rng rng(seed);
    CTrafoCore<Class> core;
    fat::EditModel(core, [&](typename Class::Model& m) {
        fat::RandomUprightFrames(rng, m);
        // The callers' setup also copies the lengths into variables that their chain function
        // reads, so this edit has to run before the first call of chain.
        setup(rng, m);
    });
    ASSERT_EQ(core.Start(), 0);
    geotest::Poly4 poly[4];
    for (auto& p : poly)
        for (double& c : p.c) c = rng.Uniform(-1.0, 1.0);
    for (double t : {-0.6, 0.2, 0.8}) {
        CoordinateJet q[4];
        // At writes position, velocity, acceleration and jerk in sequence from the address of pos,
        // which relies on CoordinateJet holding these four doubles next to each other in that
        // order.
        for (int i = 0; i < 4; ++i) poly[i].At(t, &q[i].pos);
        // Shaping must keep the jet consistent: adding a constant to a position leaves the
        // derivatives valid, while a change of scale has to apply to all four orders.
        shape(q);
        const FrameState truth = geotest::StateOf(fat::Mounted(core, chain(q)));
        // The tolerance grows with the size of the expected state, since higher orders can be far
        // larger than the pose and carry rounding error in proportion.
        const double scale = 1.0 + trafo_test::MaxFrameStateDiff(truth, FrameState{});
        EXPECT_LT(trafo_test::MaxFrameStateDiff(fat::Forward(core, q), truth), 1e-12 * scale) << seed << " " << t;

        const double positions[4] = {q[0].pos, q[1].pos, q[2].pos, q[3].pos};
        McsConfiguration config = MakeMcsConfiguration();
        // The target can be reached on two branches. Asking for the branch of the original
        // positions is what makes the inverse return these joints and not the other solution.
        ASSERT_EQ(core.GetDofSide()->GetSolutionConfiguration(positions, &config), 0);
        CoordinateJet back[4] = {};
        ASSERT_EQ(fat::Inverse(core, truth, config.half[0], back), 0) << seed << " " << t;
        // The range is checked on the raw answer. The correction by whole turns below would move a
        // valid answer out of it.
        for (int i : wrapped) {
            EXPECT_GE(back[i].pos, -kPi) << i;
            EXPECT_LT(back[i].pos, kPi) << i;
        }
        // Adds the whole turns that bring the answer nearest to the input. For q = 3.5 the inverse
        // gives 3.5 - 2 pi = -2.783; the difference is one turn, so back becomes 3.5 again. The
        // derivatives need no change.
        for (int i : turning) back[i].pos += 2 * kPi * std::round((q[i].pos - back[i].pos) / (2 * kPi));
        double jetScale = 1.0;
        for (const CoordinateJet& j : q) jetScale = std::fmax(jetScale, std::fabs(j.jerk));
        EXPECT_LT(fat::MaxJetDiff(back, q), 1e-9 * jetScale) << seed << " " << t;
        // The set-off slide's negative side is not held: no link records
        // and no Jacobians there.
        if (std::is_same_v<Class, KyS4D_CZXC> && q[2].pos < 0.0) continue;
        // For the set-off machine this is reached with q3 of at least 20, as its shape function
        // keeps the slide that far from the axis. The forward and the inverse above were already
        // compared on both sides.
        fat::CheckLinksAgainstForward(core, q, seed);
        CheckJacobians(core, q, seed);
    }
}

}  // namespace

// The shared frame under the class: before, at and after activation, the
// claim protocol, the context pool, axis links and body queries.
TEST(FourAxisCczc, TheSharedFrameThroughItsLife) {
    CTrafoCore<KyS4D_CCZC> core;
    trafo_test::RecordingSink sink;
    core.SetObjectId(0x01010010);
    core.SetMessageSink(&sink);
    // Before the first Start the getter answers the no-value pattern instead of an offset. It is
    // compared bit for bit, so that exactly this pattern is required; after Start the same getter
    // gives 0.0.
    EXPECT_EQ(std::bit_cast<uint64_t>(core.GetOffsetX()), kNoValueBits);
    EXPECT_EQ(core.GetBaseChartType(), 1541);
    EXPECT_EQ(core.GetFrameMode(), 1);
    KinEvalRequest request = KinematicDefaultRequest();
    // 30, 60 and 10 degrees with the slide at 50. The first two put the outer arm along base y,
    // which keeps the closed forms below simple, and the heading is 30 + 60 + 10 = 100 degrees.
    const double q[4] = {kPi / 6, kPi / 3, 50, kPi / 18};
    const CoordinateJet jets[4] = {Pos(q[0]), Pos(q[1]), Pos(q[2]), Pos(q[3])};
    {
        Frame3x4 pose = kIdentityFrame, links[6];
        FrameState states[6];
        RtVector<double> rows;
        McsConfiguration config = MakeMcsConfiguration();
        double value = 0.0, back[4] = {};
        CoordinateJet out[4];
        struct Guarded {
            const char* what;
            int32_t code;
        };
        // The calls run in this order while the table is being built, all on a core that has not
        // been started. The loop afterwards merely compares the codes they gave.
        const Guarded guarded[] = {
            {"forward", core.GetDofFrameMapping()->ForwardFromPositions(request, q, nullptr, pose)},
            {"inverse", core.GetDofFrameMapping()->InverseToPositions(request, pose, &config, back)},
            {"twist rows", core.GetTwistJacobian(q, rows)},
            {"chart rows", core.GetChartJacobian(q, rows)},
            {"configuration", core.GetDofSide()->GetSolutionConfiguration(q, &config)},
            {"parameter", core.GetCoreParameter(kPidFourAxisArm1, sizeof value, &value)},
            {"link frames", core.EvaluateLinkFrames(request, q, links)},
            {"link states", core.EvaluateLinkStates(request, jets, states)},
            {"elbow change", ConvertCczcToConfiguration(core, jets, config, out)},
            {"commit", core.GetDofSide()->EvaluateAndCommit(jets)},
            {"model check", core.GetDofSide()->CheckModel()},
        };
        for (const Guarded& g : guarded) EXPECT_EQ(g.code, kParamNoValidModel) << g.what;
    }

    // Each failing activation traces its check once; then 0, and again 0
    // without a trace.
    EXPECT_EQ(core.Start(), kInvalid);
    // The sink has been attached since the top of the test, so a count of one also shows that none
    // of the guarded calls above wrote a trace.
    EXPECT_EQ(sink.lines, 1);
    EXPECT_EQ(sink.lastTrace, 0x94u);
    EXPECT_STREQ(sink.lastText,
                 "Invalid parameter in KyS4D_CCZC (OID: 0x01010010)! Inner arm length must be > 0!");
    const double l1 = 300.0, l2 = 200.0;
    // Before activation the setter stores a length although the block as a whole is still invalid,
    // here for want of the outer arm. Once the core is active a value that fails the check is
    // refused, as the zero length further down shows.
    ASSERT_EQ(core.SetCoreParameter(kPidFourAxisArm1, sizeof l1, &l1), 0);
    EXPECT_EQ(core.Start(), kInvalid);
    EXPECT_EQ(sink.lines, 2);
    // The lengths are checked inner first, then outer, and the first failure ends the check. The
    // outer message can therefore show up only now that the inner length is set.
    EXPECT_STREQ(sink.lastText,
                 "Invalid parameter in KyS4D_CCZC (OID: 0x01010010)! Outer arm length must be > 0!");
    ASSERT_EQ(core.SetCoreParameter(kPidFourAxisArm1 + 1, sizeof l2, &l2), 0);
    EXPECT_EQ(core.Start(), 0);
    EXPECT_EQ(core.Start(), 0);
    EXPECT_EQ(sink.lines, 2);

    // A setter while another writer holds the edit changes nothing.
    {
        // The edit is claimed for this scope. Setters answer busy at once instead of waiting, and
        // the ones after the scope succeed again.
        auto other = core.parameters().BeginParameterEdit();
        ASSERT_NE(other.block(), nullptr);
        const double l = 400.0;
        EXPECT_EQ(core.SetCoreParameter(kPidFourAxisArm1, sizeof l, &l), kParamEditBusy);
        EXPECT_EQ(core.SetOffsetVector({1, 2, 3}), kParamEditBusy);
    }
    double value = 0.0;
    ASSERT_EQ(core.GetCoreParameter(kPidFourAxisArm1, sizeof value, &value), 0);
    EXPECT_EQ(value, 300.0);
    EXPECT_EQ(core.GetOffsetX(), 0.0);

    // A refused commit keeps the old block and the committed flange; both
    // change flags are set by the next commit that passes.
    ASSERT_EQ(core.GetDofSide()->EvaluateAndCommit(jets), 0);
    Frame3x4 held = kIdentityFrame;
    ASSERT_EQ(core.GetHeldPose(held), 0);
    // With 300 at 30 degrees and 200 at 90 degrees, x = 300 cos 30 + 0 = 150 sqrt(3) and y = 150 +
    // 200 = 350. The slide gives z = 50.
    EXPECT_LT(geotest::MaxDiff(held.t, Vec3{150 * std::sqrt(3.0), 350, 50}), 1e-12);
    uint8_t flags[2] = {0, 0};
    // Both flags are registered before the refused edit, so that the test can tell a refused
    // commit, which leaves them at 0, from the accepted one, which sets them to 1.
    core.parameters().SetChangeNotification(0, &flags[0]);
    core.parameters().SetChangeNotification(1, &flags[1]);
    const double zero = 0.0;
    EXPECT_EQ(core.SetCoreParameter(kPidFourAxisArm1, sizeof zero, &zero), kInvalid);
    EXPECT_EQ(flags[0] + flags[1], 0);
    Frame3x4 after = kIdentityFrame;
    ASSERT_EQ(core.GetHeldPose(after), 0);
    EXPECT_LT(trafo_test::MaxPoseDiff(after, held), 1e-12);
    ASSERT_EQ(core.GetCoreParameter(kPidFourAxisArm1, sizeof value, &value), 0);
    EXPECT_EQ(value, 300.0);
    ASSERT_EQ(core.SetOffsetVector({0, 0, 5}), 0);
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 1);
    // The core was declared before the flags and outlives them, so it must not keep their
    // addresses.
    core.parameters().SetChangeNotification(0, nullptr);
    core.parameters().SetChangeNotification(1, nullptr);

    // Four contexts at once; a fifth evaluation finds none.
    CalcContext* held4[kCalcContextSlots];
    for (CalcContext*& c : held4) {
        c = core.GetDofSide()->AcquireContext(request);
        ASSERT_NE(c, nullptr);
    }
    EXPECT_EQ(core.GetDofSide()->AcquireContext(request), nullptr);
    // A commit takes its context from the same pool, so while all slots are held it fails with
    // this code. Releasing the slots is enough to let the same commit pass.
    EXPECT_EQ(core.GetDofSide()->EvaluateAndCommit(jets), static_cast<int32_t>(0x98118F8Au));
    for (CalcContext* c : held4) core.GetDofSide()->ReleaseContext(c);
    EXPECT_EQ(core.GetDofSide()->EvaluateAndCommit(jets), 0);

    // Axis links: index 4 is out of range, jets only with every DOF linked.
    EXPECT_FALSE(core.AreAllDofsLinked());
    RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
    graph->Add(50, kKinNodeKindKinematic, 0);
    core.AttachToGraph(graph, 50);
    // The DOF index runs from 0 to 3 on this machine. An index outside that range is refused and
    // links nothing.
    EXPECT_EQ(core.LinkDofToAxisOid(4, 0x05010030u, 1), static_cast<int32_t>(0x98118198u));
    // DOFs 0 to 2 are linked and DOF 3 is deliberately left out, so the core must still report
    // that not all are linked.
    for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(core.LinkDofToAxisOid(i, 0x05010030u + i, 1), 0);
    CoordinateJet read[4] = {};
    EXPECT_FALSE(core.AreAllDofsLinked());
    // The same code as for the exhausted context pool. A caller can't tell the two causes apart by
    // the code alone.
    EXPECT_EQ(core.ReadAxisJets(read), static_cast<int32_t>(0x98118F8Au));
    core.DetachFromGraph();

    // No collision bodies: no distance.
    EXPECT_EQ(std::bit_cast<uint64_t>(core.DistanceToConfigurationEntity()), 0x7FF8000000000000ull);

    // A path inside the annulus: 25 samples, both ends included.
    trafo_test::LinePath path(240.0);
    // The path begins at x = 150. Arms of 300 and 200 reach radii from 300 - 200 = 100 to 300 +
    // 200 = 500, so it starts within the annulus.
    path.from[0] = 150.0;
    EXPECT_TRUE(core.IsPathReachable(path));
    ASSERT_EQ(path.asked.size(), 25u);
    EXPECT_EQ(path.asked.front(), 0.0);
    EXPECT_DOUBLE_EQ(path.asked.back(), 240.0);
}

// Follows one target through both elbows and then through the poses without a usable solution.
// Configuration 2 is the elbow with q2 positive, 1 the one with q2 negative.
TEST(FourAxisCczc, ClosedFormsBothElbowsAndTheFoldedArm) {
    CTrafoCore<KyS4D_CCZC> core;
    SetCczc(core, 300, 200);
    ASSERT_EQ(core.Start(), 0);
    EXPECT_EQ(core.GetMcsChartType(), 1024u);
    const CoordinateJet q[4] = {Pos(kPi / 6), Pos(kPi / 3), Pos(50), Pos(kPi / 18)};
    const FrameState s = fat::Forward(core, q);
    // x = l1 cos q1 + l2 cos(q1 + q2), y = l1 sin q1 + l2 sin(q1 + q2).
    EXPECT_LT(geotest::MaxDiff(s.pose.t, Vec3{150 * std::sqrt(3.0), 350, 50}), 1e-12);
    EXPECT_NEAR(Heading(s.pose), 100 * kPi / 180, 1e-14);
    EXPECT_NEAR(s.pose.R(2, 2), 1.0, 1e-15);

    CoordinateJet out[4] = {};
    ASSERT_EQ(fat::Inverse(core, s, 2, out), 0);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i].pos, q[i].pos, 1e-12) << i;
    ASSERT_EQ(fat::Inverse(core, s, 1, out), 0);
    // The second elbow mirrors the arm about the line from the base to the target. That line lies
    // at atan2(350, 259.81) = 0.93224, so q1 = 2 * 0.93224 - 0.52360 = 1.34087 and q2 changes
    // sign. The heading 1.74533 must stay, so q4 = 1.74533 - 1.34087 + 1.04720 = 1.45165.
    const double other[4] = {1.3408744857934836, -kPi / 3, 50, 1.4516523173974436};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i].pos, other[i], 1e-12) << i;
    const FrameState back = fat::Forward(core, out);
    EXPECT_LT(trafo_test::MaxFrameStateDiff(back, s), 1e-11);

    struct Refused {
        FrameState target;
        const char* what;
    };
    // The first two targets lie on the edges of the annulus, at radius 500 and 100. There sin q2
    // is zero, the two elbows meet and the joint rates can't be solved. The other two lie outside
    // the annulus, one in its hole and one beyond its rim.
    const Refused refused[] = {
        {fat::Forward(core, std::array<CoordinateJet, 4>{}.data()), "stretched home"},
        {Upright(100 * std::cos(0.7), 100 * std::sin(0.7), 3, 0.2), "folded at |l1 - l2|"},
        {Upright(0, 0, 0, 0), "origin"},
        {Upright(600, 0, 0, 0), "beyond the reach"},
    };
    for (const Refused& r : refused) {
        // The sevens are a mark: a refused inverse has to leave the caller's jets as they were,
        // and a partial result would overwrite them.
        CoordinateJet kept[4] = {Pos(7), Pos(7), Pos(7), Pos(7)};
        EXPECT_EQ(fat::Inverse(core, r.target, 2, kept), kOutOfReach) << r.what;
        for (const CoordinateJet& j : kept) EXPECT_EQ(j.pos, 7.0) << r.what;
    }
    // The folded target passes the check: the solver refuses it.
    CS4dCczcModel m;
    m.armLength[0] = 300, m.armLength[1] = 200;
    // The check takes the closed annulus, so radius 100 is inside for it. The last argument may be
    // null when the message is not wanted.
    EXPECT_EQ(CheckCczcWorkspace(m, refused[1].target, nullptr), 0);
}

// Pins the edges and the order of the workspace check on a bare model, without a core. Radii 100
// and 500 pass while 99.999 and 500.001 fail, and the radius is judged before the rotation and its
// rates.
TEST(FourAxisCczc, WorkspaceCheckTable) {
    CS4dCczcModel m;
    m.armLength[0] = 300, m.armLength[1] = 200;
    // The check hands back the format with its %08x unfilled, as it has no object id to put in.
    // The texts are compared character for character.
    const char* radial =
        "Workspace violation in KyS4D_CCZC (OID: 0x%08x)! Radial distance is outide the accessible workspace!";
    const char* rotation = "Workspace violation in KyS4D_CCZC (OID: 0x%08x)! Invalid state of rotation detected!";
    const char* rates = "Invalid dynamics in KyS4D_CCZC (OID: 0x%08x)! Invalid rotation dynamics detected!";
    struct Case {
        double x, y, tilt, wx, ay, jx;
        bool down;
        const char* text;
    };
    // NaN must fail the radius test and not slip through it. A tilting rate or acceleration of
    // 2e-8 is refused, but a tilting jerk of 5 passes. The last row breaks radius, rotation and
    // rates together and gets the radial text, which fixes the order of the tests.
    const Case cases[] = {
        {400, 0, 0, 0, 0, 0, false, nullptr},       {500, 0, 0, 0, 0, 0, false, nullptr},
        {0, 100, 0, 0, 0, 0, false, nullptr},       {500.001, 0, 0, 0, 0, 0, false, radial},
        {0, 99.999, 0, 0, 0, 0, false, radial},     {std::nan(""), 0, 0, 0, 0, 0, false, radial},
        {400, 0, 2e-8, 0, 0, 0, false, rotation},   {400, 0, 0, 0, 0, 0, true, rotation},
        {400, 0, 0, 2e-8, 0, 0, false, rates},      {400, 0, 0, 0, 2e-8, 0, false, rates},
        {400, 0, 0, 0, 0, 5.0, false, nullptr},     {600, 0, 2e-8, 1, 0, 0, false, radial},
    };
    for (const Case& c : cases) {
        FrameState s = Upright(c.x, c.y, 10, 0.3);
        // The tilt and the turn to tool z down are separate cases: the second is a proper flange
        // orientation with a large error, not a small deviation, and has to be refused as well.
        if (c.tilt != 0.0) RotationAboutY(s.pose.R, c.tilt);
        if (c.down) RotationAboutX(s.pose.R, kPi);
        s.vel.w.x = c.wx;
        s.acc.w.y = c.ay;
        s.jerk.w.x = c.jx;
        const char* message = nullptr;
        EXPECT_EQ(CheckCczcWorkspace(m, s, &message), c.text == nullptr ? 0 : kOutOfReach) << c.x << " " << c.y;
        if (c.text != nullptr) {
            EXPECT_STREQ(message, c.text);
        }
    }
}

// Covers the messages of a failed Start, the parameter block used without a core, the reading of
// branch and turns from joint positions, and the change of elbow at an unchanged pose.
TEST(FourAxisCczc, ParametersConfigurationAndTheElbowChange) {
    struct Check {
        double l1, l2;
        const char* text;
    };
    // NaN is refused with the same text as zero, because a comparison with zero is false for it. A
    // check written as a test for values at or below zero would let it pass.
    const Check checks[] = {
        {300, 200, nullptr},
        {0, 200, "Invalid parameter in KyS4D_CCZC (OID: 0x0000abcd)! Inner arm length must be > 0!"},
        {std::nan(""), 200, "Invalid parameter in KyS4D_CCZC (OID: 0x0000abcd)! Inner arm length must be > 0!"},
        {300, -1, "Invalid parameter in KyS4D_CCZC (OID: 0x0000abcd)! Outer arm length must be > 0!"},
    };
    for (const Check& c : checks) {
        CTrafoCore<KyS4D_CCZC> core;
        trafo_test::RecordingSink sink;
        core.SetObjectId(0x0000ABCD);
        core.SetMessageSink(&sink);
        SetCczc(core, c.l1, c.l2);
        const int32_t code = core.Start();
        if (c.text == nullptr) {
            EXPECT_EQ(code, 0);
            continue;
        }
        EXPECT_EQ(code, kInvalid) << c.text;
        EXPECT_STREQ(sink.lastText, c.text);
    }

    CKinParamBlock<CS4dCczcModel> block;
    const double four = 4.0;
    const uint32_t small = 1;
    // A double parameter offered with four bytes is refused for its size, an unknown id with a
    // different code, so a caller can tell the two mistakes apart.
    EXPECT_EQ(block.SetParameter(kPidFourAxisArm1, sizeof small, &small), static_cast<int32_t>(0x98110705u));
    EXPECT_EQ(block.SetParameter(0x0501FFFF, sizeof four, &four), static_cast<int32_t>(0x98110703u));
    for (uint32_t i = 0; i < 4; ++i) {
        const double m = 1.5 + i;
        // The mass ids follow one another without gaps, so the id for mass 2 plus i has to land in
        // mass[2 + i]. The values 1.5 to 4.5 all differ, which would expose a swapped entry.
        ASSERT_EQ(block.SetParameter(kPidCczcMass2 + i, sizeof m, &m), 0);
        EXPECT_EQ(block.model.mass[2 + i], m);
    }
    uint32_t enable = 0;
    EXPECT_EQ(block.GetParameter(kPidFourAxisCouplingEnable, sizeof enable, &enable), 0);
    EXPECT_EQ(enable, 1u);
    const int32_t word = -3;
    ASSERT_EQ(block.SetParameter(kPidCczcCouplingWord2, sizeof word, &word), 0);
    // The parameter counts its words from one and the array from zero, so word 2 is stored at
    // index 1. The sign survives the transfer, and the neighbouring word stays at its default.
    EXPECT_EQ(block.model.couplingWord[1], -3);
    EXPECT_EQ(block.model.couplingWord[0], 0);

    struct Config {
        double q[4];
        int32_t branch, turns;
    };
    // The branch is read after q2 is wrapped into [-pi, pi): 3 pi / 2 becomes -pi / 2 and pi
    // becomes -pi, so both count as branch 1 with one turn. A full turn of q4 is counted in
    // turns[0] as well. NaN falls to branch 2 with no turns.
    const Config configs[] = {
        {{0, -0.5, 0, 0}, 1, 0}, {{0, 0.5, 0, 0}, 2, 0},          {{0, 3 * kPi / 2, 0, 0}, 1, 1},
        {{0, -kPi, 0, 0}, 1, 0}, {{0, kPi, 5, 0}, 1, 1},           {{0, 0, 0, 2 * kPi}, 2, 1},
        {{0, std::nan(""), 0, 0}, 2, 0},
    };
    CTrafoCore<KyS4D_CCZC> core;
    SetCczc(core, 300, 200);
    ASSERT_EQ(core.Start(), 0);
    for (const Config& c : configs) {
        McsConfiguration config = MakeMcsConfiguration();
        // The nines show that the call itself clears these two entries and does not rely on a
        // fresh configuration.
        config.turns[1] = 9, config.turns[2] = 9;
        ASSERT_EQ(core.GetDofSide()->GetSolutionConfiguration(c.q, &config), 0);
        EXPECT_EQ(config.half[0], c.branch) << c.q[1];
        EXPECT_EQ(config.turns[0], c.turns) << c.q[1] << " " << c.q[3];
        EXPECT_EQ(config.turns[1], 0);
        EXPECT_EQ(config.turns[2], 0);
        EXPECT_EQ(config.kind, 5);
    }

    geotest::Rng rng(41);
    for (int n = 0; n < 20; ++n) {
        CoordinateJet in[4];
        // Angles stay within 3 radians, below pi, so no joint needs wrapping and the mirrored
        // elbow can be compared directly.
        for (CoordinateJet& j : in) j = {rng.Uniform(-3, 3), rng.Uniform(-1, 1), rng.Uniform(-1, 1), rng.Uniform(-1, 1)};
        in[2].pos *= 100;
        const double positions[4] = {in[0].pos, in[1].pos, in[2].pos, in[3].pos};
        McsConfiguration own = MakeMcsConfiguration(), wanted = MakeMcsConfiguration();
        // The branch depends on the positions alone here, so a default model without arm lengths
        // is enough to find it.
        KyS4D_CCZC::SolutionConfiguration(CS4dCczcModel{}, positions, &own);
        for (int32_t branch : {1, 2}) {
            wanted.half[0] = branch;
            CoordinateJet out[4];
            ASSERT_EQ(ConvertCczcToConfiguration(core, in, wanted, out), 0);
            if (branch == own.half[0]) {
                // If the jets are already on the wanted branch they come back bit for bit, without
                // a detour through forward and inverse that would add rounding.
                EXPECT_EQ(fat::MaxJetDiff(out, in), 0.0);
                continue;
            }
            EXPECT_EQ(out[1].pos, -in[1].pos);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i].vel, in[i].vel);
            // The rates are dropped before the forward, since this comparison is about the pose
            // the two elbows share.
            const CoordinateJet pin[4] = {Pos(in[0].pos), Pos(in[1].pos), Pos(in[2].pos), Pos(in[3].pos)};
            const CoordinateJet pout[4] = {Pos(out[0].pos), Pos(out[1].pos), Pos(out[2].pos), Pos(out[3].pos)};
            const Frame3x4 a = fat::Forward(core, pin, {1, 0, 0, 0}).pose, b = fat::Forward(core, pout, {1, 0, 0, 0}).pose;
            EXPECT_LT(geotest::MaxDiff(a.t, b.t), 1e-9);
            // The first column of R is the tool's x axis. Comparing it in the plane avoids
            // comparing angles, which could differ by a full turn for the same heading.
            EXPECT_LT(geotest::MaxDiff(Vec3{a.R(0, 0), a.R(1, 0), 0}, Vec3{b.R(0, 0), b.R(1, 0), 0}), 1e-12);
        }
    }
    CTrafoCore<KyS4D_CCZC> idle;
    CoordinateJet in[4] = {}, out[4];
    // The code the life-cycle test knows as kParamNoValidModel: this core was never started.
    EXPECT_EQ(ConvertCczcToConfiguration(idle, in, MakeMcsConfiguration(), out), static_cast<int32_t>(0x98110712u));
}

// Checks the link records the model derives from four masses, then which mass and inertia entries
// make a model count as having dynamics.
TEST(FourAxisCczc, MassesBecomeShapesAboutTheLinkOrigins) {
    CS4dCczcModel m;
    m.armLength[0] = 300, m.armLength[1] = 200;
    m.mass[2] = 2, m.mass[3] = 3, m.mass[4] = 4, m.mass[5] = 5;
    ASSERT_EQ(m.ClassStepAfterBase(nullptr), 0);
    // Entries 0 to 2 hold the moments about x, y and z, entry 6 the first moment along x, and
    // entry 9 the mass.
    const auto v = [&](int link, int k) { return m.linkBody[link].values[k]; };
    // m0 and m1 have no parameter: nothing on links 0 and 1.
    for (int k = 0; k < 10; ++k) EXPECT_EQ(v(0, k), 0.0) << k;
    for (int k = 0; k < 10; ++k) EXPECT_EQ(v(1, k), 0.0) << k;
    // The rod about its end: m l^2 / 3 about y and z, first moment m l / 2.
    EXPECT_NEAR(v(2, 0), 0.0, 1e-9);
    // Link 2 carries the outer arm, so the length is 200 and not 300: 2 * 200 * 200 / 3 = 26666.7.
    // The value is taken about the link origin at the rod's end; about its centre it would be a
    // quarter of that.
    EXPECT_NEAR(v(2, 1), 2 * 200.0 * 200.0 / 3, 1e-7);
    EXPECT_NEAR(v(2, 2), 2 * 200.0 * 200.0 / 3, 1e-7);
    EXPECT_NEAR(v(2, 6), 2 * 100.0, 1e-12);
    EXPECT_EQ(v(2, 9), 2.0);
    EXPECT_EQ(v(3, 9), 3.0);
    // Mass 3 gets no moment about z from the model, unlike the disc on link 4, where 4 * 3600 / 2
    // gives 7200 about z and half of it about x and y.
    EXPECT_EQ(v(3, 2), 0.0);
    // The disc of radius 60: m r^2 / 2 about z, m r^2 / 4 about x and y.
    EXPECT_NEAR(v(4, 2), 4 * 3600.0 / 2, 1e-9);
    EXPECT_NEAR(v(4, 0), 4 * 3600.0 / 4, 1e-9);
    EXPECT_NEAR(v(4, 1), 4 * 3600.0 / 4, 1e-9);
    EXPECT_EQ(v(5, 9), 5.0);
    EXPECT_TRUE(m.HasDynamicsParameters());

    struct Bodies {
        double m4, izz4, m5, izz5;
        bool dynamics;
    };
    // Mass and z inertia may come from different bodies: in the second row link 4 gives the mass
    // and link 5 the inertia. Either one alone is not enough. An inertia of 2e-15 counts and 1e-16
    // does not, and a NaN mass is refused.
    const Bodies bodies[] = {{0, 0, 3, 0, false}, {1, 0, 0, 2e-15, true}, {0, 1, 0, 1, false},
                             {2e-9, 0, 0, 1e-16, false}, {std::nan(""), 1, 0, 0, false}};
    for (const Bodies& b : bodies) {
        CS4dCczcModel n;
        n.linkBody[4].values[9] = b.m4, n.linkBody[4].values[2] = b.izz4;
        n.linkBody[5].values[9] = b.m5, n.linkBody[5].values[2] = b.izz5;
        EXPECT_EQ(n.HasDynamicsParameters(), b.dynamics) << b.m4 << " " << b.izz5;
    }
}

TEST(FourAxisCczc, EveryOrderEqualsTheProductAndTheInverseReturnsTheJets) {
    for (uint64_t seed : {21, 22, 23, 24}) {
        double l[2] = {};
        const auto setup = [&](geotest::Rng& rng, CS4dCczcModel& m) {
            // The ranges keep the inner arm at least 20 longer than the outer one, so the annulus
            // never closes to a disc and the base axis stays out of reach.
            l[0] = m.armLength[0] = rng.Uniform(200, 300);
            l[1] = m.armLength[1] = rng.Uniform(80, 180);
        };
        // An elbow at q2 = 0 moves to 0.6, where the sine is 0.56, and one at -0.3 moves to 0.3.
        // The shift can't land on the next singular pose, which is pi away.
        const auto shape = [](CoordinateJet* q) {
            // Away from the stretched and folded elbow.
            if (std::fabs(std::sin(q[1].pos)) < 0.3) q[1].pos += 0.6;
            q[2] = fat::Scaled100(q[2]);
        };
        // q4 comes back wrapped; q1 and q2 may differ by turns.
        const auto chain = [&](const CoordinateJet* q) { return CczcChain(l, q); };
        // Only q4 is held to the wrapped range. All three rotary joints are compared modulo a full
        // turn, the slide directly.
        CheckEveryOrderAndTheRoundTrip<KyS4D_CCZC>(seed, setup, shape, chain, {3}, {0, 1, 3});
    }
}

// Configuration 2 has the slide on its positive side, 1 on its negative side. The forward takes
// both, but state the core holds must be on the positive side, and the test walks along this
// border.
TEST(FourAxisCzxc, ClosedFormsBothConfigurationsAndTheSignedDomain) {
    CTrafoCore<KyS4D_CZXC> core;
    SetCzxc(core, 50);
    ASSERT_EQ(core.Start(), 0);
    EXPECT_EQ(core.GetMcsChartType(), 1024u);
    // With both rotations at zero the slide lies along base x, set off by -50 in y, so the flange
    // stands at (300, -50, 200).
    const CoordinateJet q[4] = {Pos(0), Pos(200), Pos(300), Pos(0)};
    const FrameState s = fat::Forward(core, q);
    EXPECT_LT(geotest::MaxDiff(s.pose.t, Vec3{300, -50, 200}), 1e-12);
    EXPECT_NEAR(Heading(s.pose), 0.0, 1e-15);
    EXPECT_NEAR(s.pose.R(2, 2), 1.0, 1e-15);

    CoordinateJet out[4] = {};
    ASSERT_EQ(fat::Inverse(core, s, 2, out), 0);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i].pos, q[i].pos, 1e-12) << i;
    // The slide length follows from x squared + y squared - a squared: 90000 + 2500 - 2500 =
    // 90000, so q3 is 300 or -300. The heading is zero, so q4 has to be the negative of q1.
    ASSERT_EQ(fat::Inverse(core, s, 1, out), 0);
    // C turned by 2 atan2(300, 50) further, the X slide through the other side.
    const double other[4] = {2.8112952987605397, 200, -300, -2.8112952987605397};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i].pos, other[i], 1e-12) << i;
    EXPECT_LT(trafo_test::MaxFrameStateDiff(fat::Forward(core, out), s), 1e-10);

    // The forward needs |q3| > 1e-8.
    struct Slide {
        double q3;
        int32_t code;
    };
    const Slide slides[] = {{0.0, kOnTheAxis}, {1e-9, kOnTheAxis}, {-1e-9, kOnTheAxis},
                            {std::nan(""), kOnTheAxis}, {1e-7, 0}, {-5.0, 0}};
    for (const Slide& c : slides) {
        const CoordinateJet at[4] = {Pos(0.3), Pos(10), Pos(c.q3), Pos(0.1)};
        // Preset to 1, so a forward that does not report its code can't pass for a success.
        int32_t code = 1;
        fat::Forward(core, at, {1, 1, 1, 1}, &code);
        EXPECT_EQ(code, c.code) << c.q3;
    }

    // A commit, the Jacobians and the link records keep to q3 > 1e-8: the
    // committed pose stays.
    ASSERT_EQ(core.GetDofSide()->EvaluateAndCommit(q), 0);
    Frame3x4 held = kIdentityFrame;
    ASSERT_EQ(core.GetHeldPose(held), 0);
    EXPECT_LT(trafo_test::MaxPoseDiff(held, s.pose), 1e-12);
    KinEvalRequest request = KinematicDefaultRequest();
    const double onAxis[4] = {0.3, 10, 0, 0.1};
    // One position on the negative side, which the forward accepts, and one on the axis, which it
    // refuses too. Held state has to refuse both alike.
    for (const double* p : {other, onAxis}) {
        const CoordinateJet jets[4] = {Pos(p[0]), Pos(p[1]), Pos(p[2]), Pos(p[3])};
        RtVector<double> rows, twist;
        EXPECT_EQ(core.GetChartJacobian(p, rows), kOnTheAxis);
        // A refused Jacobian leaves the vector empty, so a caller that misses the code finds no
        // rows that look valid.
        EXPECT_EQ(rows.Count(), 0u);
        EXPECT_EQ(core.GetTwistJacobian(p, twist), kOnTheAxis);
        EXPECT_EQ(twist.Count(), 0u);
        double determinant = 0.0;
        EXPECT_EQ(core.GetJacobian()->GetDeterminantForJets(jets, &determinant), kTrafoNoChart);
        // The determinant call overwrites its output with the no-value pattern instead of leaving
        // the 0.0 there, which would read as a singular pose.
        EXPECT_EQ(std::bit_cast<uint64_t>(determinant), kNoValueBits);
        EXPECT_EQ(core.GetDofSide()->EvaluateAndCommit(jets), kOnTheAxis);
        Frame3x4 links[6];
        EXPECT_EQ(core.EvaluateLinkFrames(request, p, links), kOnTheAxis);
        FrameState states[6];
        EXPECT_EQ(core.EvaluateLinkStates(request, jets, states), kOnTheAxis);
    }
    // A frame state committed on configuration 1 is refused too; on 2 it
    // is held.
    core.GetEvaluationRecord().config.half[0] = 1;
    // The frame store turns the state into joints on the branch in the evaluation record. The same
    // state s gives q3 = -300 on branch 1 and 300 on branch 2, so the record alone decides whether
    // it is held.
    EXPECT_EQ(core.GetFrameStore()->ApplyFrameState(s), kOnTheAxis);
    ASSERT_EQ(core.GetHeldPose(held), 0);
    EXPECT_LT(trafo_test::MaxPoseDiff(held, s.pose), 1e-12);
    // Exact equality is right here: the refused state must not have touched the joint committed
    // earlier. After the accepted one below, the joint has been solved anew, so a tolerance is
    // used.
    EXPECT_EQ(core.GetDofSide()->GetPosition(2), 300.0);
    core.GetEvaluationRecord().config.half[0] = 2;
    EXPECT_EQ(core.GetFrameStore()->ApplyFrameState(s), 0);
    EXPECT_NEAR(core.GetDofSide()->GetPosition(2), 300.0, 1e-9);
}

// Separates targets without a slide solution from those the workspace check turns away, and then
// checks that targets near the wrap of the angles are solved on both branches.
TEST(FourAxisCzxc, InverseRefusalsWriteNothing) {
    CTrafoCore<KyS4D_CZXC> core;
    SetCzxc(core, 50);
    ASSERT_EQ(core.Start(), 0);
    struct Refused {
        double x, y, tilt, wx, ay;
        bool down;
        int32_t code;
        const char* what;
    };
    // The slide needs x squared + y squared above 2500. (0, -50) gives exactly 2500, hence q3 = 0,
    // and (30, 30) gives 1800, hence no real slide. The origin and NaN get the other code, as do a
    // tilted tool and tilting rates.
    const Refused cases[] = {
        {0, -50, 0, 0, 0, false, kCzxcMissing, "on the circle of radius a"},
        {30, 30, 0, 0, 0, false, kCzxcMissing, "within the circle"},
        {0, 0, 0, 0, 0, false, kOutOfReach, "on the C axis"},
        {std::nan(""), 0, 0, 0, 0, false, kOutOfReach, "NaN"},
        {300, 20, 2e-8, 0, 0, false, kOutOfReach, "tilted"},
        {300, 20, 0, 0, 0, true, kOutOfReach, "tool z down"},
        {300, 20, 0, 2e-8, 0, false, kOutOfReach, "tilting rate"},
        {300, 20, 0, 0, 2e-8, false, kOutOfReach, "tilting acceleration"},
    };
    for (const Refused& r : cases) {
        FrameState target = Upright(r.x, r.y, 100, 0.4);
        if (r.tilt != 0.0) RotationAboutX(target.pose.R, r.tilt);
        if (r.down) RotationAboutX(target.pose.R, kPi);
        target.vel.w.x = r.wx;
        target.acc.w.y = r.ay;
        CoordinateJet kept[4] = {Pos(7), Pos(7), Pos(7), Pos(7)};
        EXPECT_EQ(fat::Inverse(core, target, 2, kept), r.code) << r.what;
        for (const CoordinateJet& j : kept) EXPECT_EQ(j.pos, 7.0) << r.what;
    }
    // A turn about z, a jerk about x and headings near the wrap pass; q1 and
    // q4 land in [-pi, pi).
    for (double c : {3.1, -3.1, 0.0}) {
        // The target lies close to the negative x axis, where angles wrap. On branch 2, q1 is
        // about -2.833, so heading 3.1 would need q4 = 5.933, which has to come back as -0.350.
        FrameState target = Upright(-290, -40, 5, c);
        target.jerk.w.x = 5.0;
        for (int32_t branch : {1, 2}) {
            CoordinateJet q[4] = {};
            ASSERT_EQ(fat::Inverse(core, target, branch, q), 0) << c;
            for (int i : {0, 3}) {
                EXPECT_GE(q[i].pos, -kPi);
                EXPECT_LT(q[i].pos, kPi);
            }
            // The branch is the sign of the slide: the same target is met by q3 near -288.4 on
            // branch 1 and near 288.4 on branch 2.
            EXPECT_EQ(q[2].pos < 0.0, branch == 1);
        }
    }
}

// Covers the length check, the parameter ids this class knows, the branch from the slide's sign,
// the coupling record Start writes, and the thresholds for dynamics.
TEST(FourAxisCzxc, ParametersConfigurationCouplingAndTheDynamicsPredicate) {
    for (double a : {0.0, -1.0, std::nan("")}) {
        CTrafoCore<KyS4D_CZXC> core;
        trafo_test::RecordingSink sink;
        core.SetObjectId(0x0000ABCD);
        core.SetMessageSink(&sink);
        SetCzxc(core, a);
        EXPECT_EQ(core.Start(), kInvalid) << a;
        EXPECT_EQ(sink.lastTrace, 148u);
        EXPECT_STREQ(sink.lastText, "Invalid parameter in KyS4D_CZXC (OID: 0x0000abcd)! Arm length must be > 0!");
    }
    CKinParamBlock<CS4dCzxcModel> block;
    double factor = 0.0;
    ASSERT_EQ(block.GetParameter(kPidCzxcCouplingFactor, sizeof factor, &factor), 0);
    // Coupling is on with factor 1 unless parameters say otherwise, so a freshly started core
    // couples its last DOF.
    EXPECT_EQ(factor, 1.0);
    uint32_t enable = 0;
    ASSERT_EQ(block.GetParameter(kPidFourAxisCouplingEnable, sizeof enable, &enable), 0);
    EXPECT_EQ(enable, 1u);
    const double a = 50.0;
    ASSERT_EQ(block.SetParameter(kPidFourAxisArm1, sizeof a, &a), 0);
    EXPECT_EQ(block.model.armLength, 50.0);
    // This class has a single length. The id the two-arm machine uses for its outer arm is unknown
    // here and gets the unknown-id code.
    EXPECT_EQ(block.SetParameter(kPidFourAxisArm1 + 1, sizeof a, &a), static_cast<int32_t>(0x98110703u));

    CTrafoCore<KyS4D_CZXC> core;
    SetCzxc(core, 50);
    ASSERT_EQ(core.Start(), 0);
    struct Config {
        double q3;
        int32_t configuration;
    };
    // The sign of q3 decides and nothing else: zero and NaN count as configuration 2. The call
    // gives an answer even for q3 = 0, which the forward refuses.
    for (const Config& c : {Config{0.0, 2}, Config{-0.001, 1}, Config{std::nan(""), 2}, Config{5.0, 2}}) {
        McsConfiguration config = MakeMcsConfiguration();
        const double q[4] = {0.2, 1, c.q3, 0.3};
        ASSERT_EQ(core.GetDofSide()->GetSolutionConfiguration(q, &config), 0);
        EXPECT_EQ(config.half[0], c.configuration) << c.q3;
        EXPECT_EQ(config.kind, 5);
    }
    // The branch change only answers the model's validity.
    CoordinateJet in[4] = {Pos(1), Pos(2), Pos(3), Pos(4)}, out[4] = {Pos(7), Pos(7), Pos(7), Pos(7)};
    McsConfiguration wanted = MakeMcsConfiguration();
    wanted.half[0] = 1;
    EXPECT_EQ(ConvertCzxcToConfiguration(core, in, wanted, out), 0);
    for (const CoordinateJet& j : out) EXPECT_EQ(j.pos, 7.0);
    CTrafoCore<KyS4D_CZXC> idle;
    EXPECT_EQ(ConvertCzxcToConfiguration(idle, in, wanted, out), static_cast<int32_t>(0x98110712u));

    // CoupleDofs(3, 3, factor) unless disabled.
    for (uint32_t mode : {1u, 0u}) {
        RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
        graph->Add(9, kKinNodeKindKinematic, 4);
        CTrafoCore<KyS4D_CZXC> coupled;
        // The graph must be attached before Start, because Start is what writes the coupling
        // record into it.
        coupled.AttachToGraph(graph, 9);
        fat::EditModel(coupled, [&](CS4dCzxcModel& m) {
            m.armLength = 50;
            m.coupling.couplingEnabled = static_cast<int32_t>(mode);
            m.coupling.couplingFactor = -2.5;
        });
        // The counters are cleared after the attachment and the edit, so that what they show
        // afterwards comes from Start alone.
        graph->linkRecords = 0;
        graph->refreshes = 0;
        ASSERT_EQ(coupled.Start(), 0);
        EXPECT_EQ(graph->linkRecords, mode == 1 ? 1 : 0) << mode;
        if (mode == 1) {
            EXPECT_EQ(graph->lastRecord.nodeId, 9u);
            EXPECT_EQ(graph->lastRecord.link, 3u);
            EXPECT_EQ(graph->lastRecord.dofIndex, 3u);
            // The factor -2.5 differs from the default 1.0 in size and sign, so a record written
            // from default values would be noticed.
            EXPECT_EQ(graph->lastRecord.value, -2.5);
        }
    }

    struct Bodies {
        double m4, izz4, m5, izz5;
        bool dynamics;
    };
    // Both limits are strict: a mass of 1e-9 fails and 2e-9 passes, an inertia of 1e-12 fails and
    // 2e-12 passes. The inertia limit lies well above the two-arm machine's, where 2e-15 is
    // enough.
    const Bodies bodies[] = {{1, 0, 0, 0, false},     {0, 0, 1, 2e-12, true},        {2e-9, 1, 0, 0, true},
                             {1e-9, 1, 0, 0, false},  {1, 1e-12, 0, 0, false},       {std::nan(""), 1, 0, 0, false}};
    for (const Bodies& b : bodies) {
        CS4dCzxcModel n;
        n.linkBody[4].values[9] = b.m4, n.linkBody[4].values[2] = b.izz4;
        n.linkBody[5].values[9] = b.m5, n.linkBody[5].values[2] = b.izz5;
        EXPECT_EQ(n.HasDynamicsParameters(), b.dynamics) << b.m4 << " " << b.izz4 << " " << b.izz5;
    }
    // All link bodies zero: no dynamics model.
    CoordinateJet jets[4] = {Pos(0.1), Pos(5), Pos(100), Pos(0.2)};
    EXPECT_EQ(core.ForwardDynamicsFromDofs(KinematicDefaultRequest(), jets), static_cast<int32_t>(0x98118120u));
}

TEST(FourAxisCzxc, EveryOrderEqualsTheProductAndTheInverseReturnsTheJets) {
    for (uint64_t seed : {31, 32, 33, 34}) {
        double a = 0.0;
        // Copies the set-off into the variable the chain function reads, so both sides of the
        // comparison use the same length.
        const auto setup = [&](geotest::Rng& rng, CS4dCzxcModel& m) { a = m.armLength = rng.Uniform(20, 120); };
        // The shift follows the scaling, so the 20 is in final units. A slide at -5 goes to -25
        // and one at 0 to 20; keeping the side lets the seeds reach both configurations.
        const auto shape = [](CoordinateJet* q) {
            q[1] = fat::Scaled100(q[1]);
            q[2] = fat::Scaled100(q[2]);
            // Away from the C axis, on either side: |q3| at least 20.
            if (std::fabs(q[2].pos) < 20) q[2].pos += q[2].pos < 0 ? -20 : 20;
        };
        const auto chain = [&](const CoordinateJet* q) { return CzxcChain(a, q); };
        // Here q1 as well as q4 must come back in the wrapped range, where the two-arm machine's
        // test asks this of q4 alone.
        CheckEveryOrderAndTheRoundTrip<KyS4D_CZXC>(seed, setup, shape, chain, {0, 3}, {0, 3});
    }
}
