// The single-axis classes on the shared core: a fresh core's life cycle and
// defaults, the closed forms of the axes, and every order of the machine
// frame state against the analytic product of the axes' transforms on
// seeded polynomial joint trajectories.
#include "kinematics/serial12/single_axes.h"

#include "kinematics/base/trafo_test_support.h"
#include "math/motion_jets.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace {
namespace single_axes_test_detail {

// Joint values of the turning axes are in radians, so the tests pass kPi / 2 for a quarter turn.
// The DH angles theta and alpha are model parameters in degrees, so one call can mix both units.
constexpr double kPi = 3.14159265358979323846;

// A context of the core's DOF side with the given order flags.
template <class Core>
struct SideContext {
    SideContext(Core& core, std::initializer_list<uint8_t> orders) : core_(core) {
        int i = 0;
        // The flags stand for position, velocity, acceleration and jerk, in that order. A shorter
        // list leaves the remaining flags as KinematicDefaultRequest set them.
        for (uint8_t o : orders) request.orders[i++] = o;
        context = core_.GetDofSide()->AcquireContext(request);
    }
    ~SideContext() { core_.GetDofSide()->ReleaseContext(context); }
    Core& core_;
    KinEvalRequest request = KinematicDefaultRequest();
    CalcContext* context = nullptr;
};

// Writes the class parameters through the edit protocol and starts.
template <class Class>
void StartWith(CTrafoCore<Class>& core, const Vec3& offset, double p0, double p1, double p2, double alpha = 0.0) {
    auto edit = core.parameters().BeginParameterEdit();
    ASSERT_NE(edit.block(), nullptr);
    auto& m = edit.block()->model;
    m.baseOffset = offset;
    m.p[0] = p0, m.p[1] = p1, m.p[2] = p2;
    // For the DH classes alpha goes in through derived[0] in degrees. The other callers leave it
    // at 0.
    m.derived[0] = alpha;
    ASSERT_EQ(edit.Commit(), 0);
    // The edit is given back before Start. CheckTrajectoryTruth gets the same order by closing the
    // scope of its edit.
    edit.Release();
    ASSERT_EQ(core.Start(), 0);
}

template <class Core>
FrameState ForwardState(Core& core, const CoordinateJet& q, std::initializer_list<uint8_t> orders = {1, 1, 1, 1}) {
    SideContext<Core> side(core, orders);
    EXPECT_NE(side.context, nullptr);
    side.context->dofJets[0] = q;
    EXPECT_EQ(core.GetDofSide()->Forward(*side.context), 0);
    return side.context->toolFrameState;
}

// Wraps a transform that does not move as a jet, with h as order 0 and default matrices as the
// three derivatives, so that it can stand as a factor next to RotJet and TransJet.
geotest::H4Jet Fixed(const geotest::H4& h) {
    geotest::H4Jet j;
    j.d[0] = h;
    for (int n = 1; n < 4; ++n) j.d[n] = geotest::H4();
    return j;
}

}  // namespace single_axes_test_detail

namespace sat = single_axes_test_detail;

}  // namespace

TEST(SingleAxisFreshCore, DefaultsLifeCycleAndEmptyGeometry) {
    CTrafoCore<KyS1D_Z> core;
    KinEvalRequest request = KinematicDefaultRequest();
    double q[1] = {4.0};
    Frame3x4 pose = kIdentityFrame;
    // Before any activation there is no valid model, so the calculation is refused although the
    // request and the position are usable.
    EXPECT_EQ(core.GetDofFrameMapping()->ForwardFromPositions(request, q, nullptr, pose), kParamNoValidModel);
    // The expected value is a NaN, which is unequal even to itself. Only a comparison of the bits
    // can pass, and it checks the payload as well.
    EXPECT_EQ(std::bit_cast<uint64_t>(core.GetOffsetX()), 0x7FF800001CCA11D0ull);
    // Starts away from zero, so the zeros expected below prove that the call wrote all three
    // components.
    Vec3 offset = {9, 9, 9};
    core.GetOffsetVector(offset);
    EXPECT_EQ(offset.x, 0.0);
    EXPECT_EQ(offset.y, 0.0);
    EXPECT_EQ(offset.z, 0.0);
    EXPECT_EQ(core.GetBaseChartType(), 1541);
    EXPECT_EQ(core.GetFrameMode(), 1);

    // Written while stopped: committed unvalidated.
    const double o[3] = {1.0, 2.0, 3.0};
    EXPECT_EQ(core.SetCoreParameter(kPidBaseOffset, sizeof o, o), 0);
    // The committed offset alone does not make the model valid. The forward stays refused until
    // ActivateTrafoCore has succeeded.
    EXPECT_EQ(core.GetDofFrameMapping()->ForwardFromPositions(request, q, nullptr, pose), kParamNoValidModel);
    EXPECT_EQ(core.ActivateTrafoCore(), 0);
    ASSERT_EQ(core.GetDofFrameMapping()->ForwardFromPositions(request, q, nullptr, pose), 0);
    EXPECT_EQ(pose.t.x, 1.0);
    EXPECT_EQ(pose.t.y, 2.0);
    // The offset 3 along z plus the joint position 4. The x and y values are the offset alone.
    EXPECT_EQ(pose.t.z, 7.0);
    // Activating a core that is already active succeeds as well.
    EXPECT_EQ(core.ActivateTrafoCore(), 0);
    EXPECT_EQ(core.GetFrameMode(), 0);

    // A single-axis core has one DOF with index 0, so index 1 is the first one out of range.
    EXPECT_EQ(core.LinkDofToAxisOid(1, 5, 0), kTrafoDofIndexOutOfRange);
    CoordinateJet jets[1] = {};
    // The only attempt to link an axis was refused just above, so there is no linked axis to read
    // from.
    EXPECT_EQ(core.ReadAxisJets(jets), static_cast<int32_t>(0x98118F8Au));
    EXPECT_EQ(std::bit_cast<uint64_t>(core.DistanceToConfigurationEntity()), kTrafoQuietNanBits);
    EXPECT_FALSE(core.IsOutsideWorkspace());
    EXPECT_EQ(std::bit_cast<uint64_t>(core.WorkspaceClearance()), kTrafoQuietNanBits);
}

TEST(SingleAxisFreshCore, ChartDeterminantOfALinearAxisIsTheNoValueMarker) {
    CTrafoCore<KyS1D_X> core;
    ASSERT_EQ(core.Start(), 0);
    EXPECT_EQ(core.GetMcsChartType(), 1u);
    EXPECT_FALSE(core.GetNodeChart());
    EXPECT_TRUE(IsNoValueMarker(core.GetCurrentDeterminant()));
}

TEST(SingleAxisClosedForms, LinearAxisPoseTwistAndLinks) {
    CTrafoCore<KyS1D_Y> core;
    sat::StartWith(core, {1, 0, 3}, 0, 0, 0);
    // Position 2 and velocity 5 on the Y axis: the offset (1, 0, 3) becomes (1, 2, 3), and the
    // twist has 5 as its y velocity and zeros elsewhere.
    const FrameState s = sat::ForwardState(core, {2, 5, 0, 0});
    EXPECT_EQ(s.pose.t.x, 1.0);
    EXPECT_EQ(s.pose.t.y, 2.0);
    EXPECT_EQ(s.pose.t.z, 3.0);
    const double twist[6] = {s.vel.v.x, s.vel.v.y, s.vel.v.z, s.vel.w.x, s.vel.w.y, s.vel.w.z};
    const double expected[6] = {0, 5, 0, 0, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(twist[i], expected[i]) << i;

    KinEvalRequest request = KinematicDefaultRequest();
    CoordinateJet jets[1] = {{2, 5, 0, 0}};
    FrameState links[3] = {};
    ASSERT_EQ(core.EvaluateLinkStates(request, jets, links), 0);
    EXPECT_LT(geotest::MaxDiff(links[1].pose.t, Vec3{1, 2, 3}), 1e-15);

    // The link poses need an output.
    const double q[1] = {2};
    EXPECT_EQ(core.EvaluateLinkFrames(request, q, nullptr), static_cast<int32_t>(0x98118FC7u));
    CTrafoCore<KyS1D_X> x;
    CTrafoCore<KyS1D_Z> z;
    // Both cores are started first, so that the refusals below come from the null output and not
    // from an invalid model. Each of the three classes answers with its own code.
    ASSERT_EQ(x.Start(), 0);
    ASSERT_EQ(z.Start(), 0);
    EXPECT_EQ(x.EvaluateLinkFrames(request, q, nullptr), static_cast<int32_t>(0x98118FC9u));
    EXPECT_EQ(z.EvaluateLinkFrames(request, q, nullptr), static_cast<int32_t>(0x98118FC6u));
}

TEST(SingleAxisClosedForms, OrderFlagsDecideWhatIsWritten) {
    CSingleAxisModelOf<SingleAxisKind::kY> y;
    CSingleAxisModelOf<SingleAxisKind::kC> c;
    CSingleAxisModelOf<SingleAxisKind::kCdh> cdh;
    // The value 7 does not occur in q, so a component that still reads 7 was left alone. The loop
    // looks at v.x, which does not move on the Y axis either: a written order shows there as a
    // value other than 7.
    const Twist marker = {{7, 7, 7}, {7, 7, 7}};
    const CoordinateJet q = {2, 5, 6, 8};
    struct Case {
        const CSingleAxisModel* model;
        uint8_t flags[4];
        bool velWritten, accWritten, jerkWritten;
    };
    // For the Y and C axes the highest flag decides, and the lower orders are filled along with
    // it: jerk alone writes all three twists, velocity alone writes only the first. The DH axis
    // writes all three twists even when only velocity is asked for.
    const Case cases[] = {
        {&y, {1, 0, 0, 0}, false, false, false},  {&y, {0, 0, 0, 1}, true, true, true},
        {&c, {0, 1, 0, 0}, true, false, false},   {&c, {1, 1, 1, 0}, true, true, false},
        {&cdh, {0, 1, 0, 0}, true, true, true},   // each order on its own: the others reset to 0
    };
    for (const Case& k : cases) {
        FrameState out;
        out.pose = kIdentityFrame;
        out.vel = out.acc = out.jerk = marker;
        WriteSingleAxisMechanismState(*k.model, q, k.flags, out);
        EXPECT_EQ(out.vel.v.x == 7.0, !k.velWritten);
        EXPECT_EQ(out.acc.v.x == 7.0, !k.accWritten);
        EXPECT_EQ(out.jerk.v.x == 7.0, !k.jerkWritten);
    }
    // DH velocity only: identity pose, the one velocity component.
    FrameState out;
    out.vel = out.acc = out.jerk = marker;
    const uint8_t velocity[4] = {0, 1, 0, 0};
    WriteSingleAxisMechanismState(cdh, q, velocity, out);
    // The position flag is off, yet the DH axis sets the pose to identity instead of leaving it.
    // The velocity 5 of q arrives as the turn rate about z.
    EXPECT_TRUE(IsIdentityFrame(out.pose));
    EXPECT_EQ(out.vel.w.z, 5.0);
    EXPECT_EQ(out.vel.v.x, 0.0);
    EXPECT_EQ(out.acc.w.z, 0.0);
    // No flag: nothing.
    FrameState untouched;
    untouched.pose.t = {3, 3, 3};
    untouched.vel = marker;
    const uint8_t none[4] = {0, 0, 0, 0};
    WriteSingleAxisMechanismState(y, q, none, untouched);
    EXPECT_EQ(untouched.pose.t.x, 3.0);
    EXPECT_EQ(untouched.vel.v.y, 7.0);
}

TEST(SingleAxisClosedForms, NoDirectInverse) {
    CTrafoCore<KyS1D_Y> core;
    ASSERT_EQ(core.Start(), 0);
    {
        // This block releases its context before the second one is acquired. The jet must keep its
        // values when the inverse is refused.
        sat::SideContext<CTrafoCore<KyS1D_Y>> side(core, {1, 0, 0, 0});
        side.context->dofJets[0] = {4, 3, 2, 1};
        EXPECT_EQ(core.GetDofSide()->Inverse(*side.context), kSingleAxisNoInverse);
        EXPECT_EQ(side.context->dofJets[0].pos, 4.0);
        EXPECT_EQ(side.context->dofJets[0].vel, 3.0);
    }
    sat::SideContext<CTrafoCore<KyS1D_Y>> none(core, {0, 0, 0, 0});
    none.context->dofJets[0] = {4, 3, 2, 1};
    // With no order requested there is nothing to calculate, so the same call succeeds and still
    // leaves the jet alone.
    EXPECT_EQ(core.GetDofSide()->Inverse(*none.context), 0);
    EXPECT_EQ(none.context->dofJets[0].pos, 4.0);
}

TEST(SingleAxisClosedForms, RotaryAndDhTranslations) {
    struct Case {
        const char* name;
        FrameState state;
        Vec3 t;
    };
    // The tag carries only the class to build. Each call makes a fresh core, so no parameters
    // carry over between the cases.
    auto rotary = [](auto tag, double p0, double p1, double p2, double q) {
        CTrafoCore<decltype(tag)> core;
        sat::StartWith(core, {0, 0, 0}, p0, p1, p2);
        return sat::ForwardState(core, {q, 0, 0, 0});
    };
    auto dh = [](auto tag, double theta, double d, double a, double alpha, double q) {
        CTrafoCore<decltype(tag)> core;
        sat::StartWith(core, {0, 0, 0}, theta, d, a, alpha);
        return sat::ForwardState(core, {q, 0, 0, 0});
    };
    // C p21: p1 = 1 gives the translation (0, -1, 0), which a quarter turn about z takes to (1, 0,
    // 0). A p22 lies on the turning axis, so the angle 1.1 has no effect. Zdh: theta = 90 turns a
    // = 10 onto y, and d = 4 plus the joint value 6 gives z = 10.
    const Case cases[] = {
        {"C p20", rotary(KyS1D_C{}, 1, 0, 0, sat::kPi / 2), {0, 1, 0}},
        {"C p21", rotary(KyS1D_C{}, 0, 1, 0, sat::kPi / 2), {1, 0, 0}},
        {"B p20", rotary(KyS1D_B{}, 2, 0, 0, sat::kPi / 2), {2, 0, 0}},
        {"A p22", rotary(KyS1D_A{}, 0, 0, 5, 1.1), {5, 0, 0}},
        {"Cdh", dh(KyS1D_Cdh{}, 0, 20, 100, 0, sat::kPi / 2), {0, 100, 20}},
        {"Zdh", dh(KyS1D_Zdh{}, 90, 4, 10, 0, 6), {0, 10, 10}},
    };
    for (const Case& c : cases) EXPECT_LT(geotest::MaxDiff(c.state.pose.t, c.t), 1e-12) << c.name;
    RotationMatrix rz;
    RotationAboutZ(rz, sat::kPi / 2);
    // Index 4 is the Cdh case, whose alpha is 0, so its rotation is the joint's quarter turn
    // alone. Inserting or reordering cases above moves this index.
    EXPECT_LT(geotest::MaxDiff(cases[4].state.pose.R, rz), 1e-15);

    // alpha = 90, theta = 0: columns 2 and 3 are (0, 0, 1) and (0, -1, 0).
    const FrameState twisted = dh(KyS1D_Cdh{}, 0, 0, 0, 90, 0);
    const RotationMatrix& r = twisted.pose.R;
    EXPECT_LT(geotest::MaxDiff(Vec3{r(0, 1), r(1, 1), r(2, 1)}, Vec3{0, 0, 1}), 1e-15);
    EXPECT_LT(geotest::MaxDiff(Vec3{r(0, 2), r(1, 2), r(2, 2)}, Vec3{0, -1, 0}), 1e-15);

    CSingleAxisModelOf<SingleAxisKind::kZdh> m;
    m.p[0] = 90;
    m.derived[0] = -90;
    // DhTheta and DhAlpha are read after this call, which takes p[0] and derived[0] in degrees.
    ASSERT_EQ(m.DerivedValues(), 0);
    // Compared bit for bit with the factor written out. A factor computed as kPi / 180 can differ
    // in the last bits and fail here.
    EXPECT_EQ(std::bit_cast<uint64_t>(m.DhTheta()), std::bit_cast<uint64_t>(90 * 0.01745329251994329));
    EXPECT_EQ(std::bit_cast<uint64_t>(m.DhAlpha()), std::bit_cast<uint64_t>(-90 * 0.01745329251994329));
}

// Every order of the machine frame state against B T(o) J(q(t)) E Tool.
template <class Class>
void CheckTrajectoryTruth(uint64_t seed) {
    geotest::Rng rng(seed);
    CTrafoCore<Class> core;
    // Every class draws the same sequence, including values it does not use. The draws inside the
    // braces below are evaluated from left to right, so a seed always gives the same machine.
    const Vec3 offset = rng.Vector(50);
    const double p0 = rng.Uniform(-40, 40), p1 = rng.Uniform(-40, 40), p2 = rng.Uniform(-40, 40);
    const double alpha = rng.Uniform(-170, 170);
    {
        auto edit = core.parameters().BeginParameterEdit();
        ASSERT_NE(edit.block(), nullptr);
        auto& m = edit.block()->model;
        m.baseCoords = ChartCoords6{{rng.Uniform(-90, 90), rng.Uniform(-90, 90), rng.Uniform(-90, 90),
                                     rng.Uniform(-170, 170), rng.Uniform(-80, 80), rng.Uniform(-170, 170)},
                                    1541};
        m.toolCoords = ChartCoords6{{rng.Uniform(-30, 30), rng.Uniform(-30, 30), rng.Uniform(-30, 30),
                                     rng.Uniform(-170, 170), rng.Uniform(-80, 80), rng.Uniform(-170, 170)},
                                    1541};
        m.baseOffset = offset;
        m.p[0] = p0, m.p[1] = p1, m.p[2] = p2;
        m.derived[0] = alpha;
        ASSERT_EQ(edit.Commit(), 0);
    }
    ASSERT_EQ(core.Start(), 0);
    Frame3x4 base, tool;
    // The frames are read back from the started core and used in the expected product. This test
    // therefore does not check how the core turns the coordinates into frames.
    core.GetBaseFrame(base);
    core.GetToolFrame(tool);

    geotest::Poly4 q;
    for (double& c : q.c) c = rng.Uniform(-1.5, 1.5);
    constexpr SingleAxisKind kind = Class::kKind;
    constexpr int axis = SingleAxisIndex(kind);
    const double deg = 0.01745329251994329;
    for (double t : {-0.7, 0.1, 0.9}) {
        double j[4];
        // Fills j with the joint value and its first three time derivatives at t, the same four
        // numbers the core receives as its jet.
        q.At(t, j);
        geotest::H4Jet joint;
        if constexpr (IsLinearSingleAxis(kind)) {
            const double zero[4] = {0, 0, 0, 0};
            joint = geotest::TransJet(axis == 0 ? j : zero, axis == 1 ? j : zero, axis == 2 ? j : zero);
        } else if constexpr (IsRotarySingleAxis(kind)) {
            // One row for each turning axis A, B and C: the translation that is carried round by
            // the joint. The signs of p1 and the places of p0 and p2 differ from row to row.
            const double d[3][3] = {{p2, p1, p0}, {-p1, p2, p0}, {p0, -p1, p2}};
            joint = geotest::RotJet(axis, j) * sat::Fixed(geotest::Trans(d[axis][0], d[axis][1], d[axis][2]));
        } else {
            // The part of the DH chain behind the joint, a along x and then alpha about x. It does
            // not depend on t for either DH class.
            const geotest::H4 rest = geotest::Trans(p2, 0, 0) * geotest::Rot(0, alpha * deg);
            if constexpr (kind == SingleAxisKind::kCdh) {
                // The constant theta is added to the position only, since its derivatives are
                // zero. The Z variant below does the same with d and keeps theta as a fixed
                // rotation in front.
                double theta[4] = {p0 * deg + j[0], j[1], j[2], j[3]};
                joint = geotest::RotJet(2, theta) * sat::Fixed(geotest::Trans(0, 0, p1) * rest);
            } else {
                const double zero[4] = {0, 0, 0, 0};
                const double dz[4] = {p1 + j[0], j[1], j[2], j[3]};
                joint = sat::Fixed(geotest::Rot(2, p0 * deg)) * geotest::TransJet(zero, zero, dz) * sat::Fixed(rest);
            }
        }
        const geotest::H4Jet product = sat::Fixed(geotest::ToH4(base) * geotest::Trans(offset.x, offset.y, offset.z)) *
                                       joint * sat::Fixed(geotest::ToH4(tool));
        const FrameState truth = geotest::StateOf(product);
        const FrameState s = sat::ForwardState(core, {j[0], j[1], j[2], j[3]});
        // The tolerance grows with the size of the expected state, because rounding errors do too.
        // A largest difference of 99 from the default state allows 1e-9.
        const double scale = 1.0 + trafo_test::MaxFrameStateDiff(truth, FrameState{});
        EXPECT_LT(trafo_test::MaxFrameStateDiff(s, truth), 1e-11 * scale) << t;
    }
}

TEST(SingleAxisTrajectories, EveryOrderEqualsTheProductOfTheTransforms) {
    // Each class has its own seed and so its own machine and trajectory. A failed ASSERT ends only
    // the call it happens in, and the remaining classes still run.
    CheckTrajectoryTruth<KyS1D_X>(11);
    CheckTrajectoryTruth<KyS1D_Y>(12);
    CheckTrajectoryTruth<KyS1D_Z>(13);
    CheckTrajectoryTruth<KyS1D_A>(14);
    CheckTrajectoryTruth<KyS1D_B>(15);
    CheckTrajectoryTruth<KyS1D_C>(16);
    CheckTrajectoryTruth<KyS1D_Zdh>(17);
    CheckTrajectoryTruth<KyS1D_Cdh>(18);
}

TEST(SingleAxisCreators, EachClassIdMakesItsCore) {
    const uint32_t ids[] = {0x0501008C, 0x0501008D, 0x0501008E, 0x0501008A,
                            0x0501008B, 0x05010087, 0x05010090, 0x0501008F};
    for (uint32_t id : ids) {
        RtSharedPtr<CTrafoCoreBase> core = CreateSingleAxisCore(id);
        ASSERT_TRUE(core) << std::hex << id;
        EXPECT_EQ(core->GetDofSide()->GetCount(), 1u);
    }
    // An id outside the list gives an empty pointer instead of a core.
    EXPECT_FALSE(CreateSingleAxisCore(0x05010091));
    EXPECT_EQ(SingleAxisConstantsOf(SingleAxisKind::kCdh).classId, 0x0501008Fu);
}
