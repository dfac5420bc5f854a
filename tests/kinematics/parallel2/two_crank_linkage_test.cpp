// The two-crank linkage machine on the shared core: the worked example both
// ways, its linkage solvers against their loop equations, the forward's
// refusal where the linkage cannot close, the inverse's out of reach, the
// checks as traced, and the link records of a model without dynamics.
#include "kinematics/parallel2/two_crank_linkage.h"
#include "kinematics/parallel2/two_wheel.h"

#include "kinematics/parallel2/parallel_test_support.h"
#include "math/frames/frame_algebra.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
namespace two_crank_linkage_test_detail {

using namespace parallel_test;
constexpr double kDeg = kPi / 180.0;

void Example(CP2dCspecificModel& m) { SetLinkageExample(m); }

}  // namespace two_crank_linkage_test_detail
}  // namespace

namespace tclt = two_crank_linkage_test_detail;
using namespace parallel_test;

TEST(TwoCrankLinkage, WorkedExampleBothWays) {
    CTrafoCore<KyP2D_2Cspecific> core;
    ASSERT_EQ(StartWith(core, tclt::Example), 0);
    struct Case {
        double t0, t1, x, y;
    };
    const Case cases[] = {{90.0, 0.0, 252.322037, 180.203112},
                          {120.0, 30.0, 205.887955, 241.119588},
                          {150.0, -15.0, 213.917282, 297.612075}};
    for (const Case& c : cases) {
        Step<KyP2D_2Cspecific> step(core);
        ASSERT_EQ(step.Forward(c.t0 * tclt::kDeg, c.t1 * tclt::kDeg), 0) << c.t0;
        EXPECT_NEAR(step.Point().x, c.x, 1e-6) << c.t0;
        EXPECT_NEAR(step.Point().y, c.y, 1e-6) << c.t0;
        EXPECT_EQ(step.Point().z, 0.0);
        ASSERT_EQ(step.Inverse(step.context->toolFrameState), 0) << c.t0;
        EXPECT_NEAR(step.Q(0).pos / tclt::kDeg, c.t0, 1e-9) << c.t0;
        EXPECT_NEAR(step.Q(1).pos / tclt::kDeg, c.t1, 1e-9) << c.t0;
    }
}

// Each candidate pair closes the loop it came from: the crank pin plus the
// coupler reaches the rocker's end.
TEST(TwoCrankLinkage, FourBarCandidatesCloseTheLoop) {
    struct Case {
        double theta, a, b, c, qx, qy;
    };
    // The example's two drives forward and backwards.
    const Case cases[] = {{1.5707963, 50, 400, 150, 250, 150}, {0.0, 60, 500, 150, -100, 450},
                          {2.0, 60, 500, 150, -100, 450}};
    for (const Case& k : cases) {
        CoordinateJet out[8];
        ASSERT_EQ(SolveFourBar({k.theta, 0, 0, 0}, k.a, k.b, k.c, k.qx, k.qy, out), 0);
        int closing = 0;
        for (int i = 0; i < 4; ++i) {
            const double kappa = out[2 * i].pos, rho = out[2 * i + 1].pos;
            const double ex = k.a * std::cos(k.theta) + k.b * std::cos(kappa) - k.qx - k.c * std::cos(rho);
            const double ey = k.a * std::sin(k.theta) + k.b * std::sin(kappa) - k.qy - k.c * std::sin(rho);
            // The X equation always holds; one root per included angle closes Y too.
            EXPECT_NEAR(ex, 0.0, 1e-9) << k.theta << " " << i;
            if (std::fabs(ey) < 1e-9) ++closing;
        }
        EXPECT_EQ(closing, 2) << k.theta;
    }
    CoordinateJet out[8];
    out[0] = {5, 5, 5, 5};
    EXPECT_EQ(SolveFourBar({0.0, 0, 0, 0}, 50, 10, 10, 500, 0, out), kP2dLinkageUnassembled);
    EXPECT_EQ(out[0].pos, 5.0);
}

// With no closing five-bar candidate or a four-bar that cannot assemble,
// the forward had a success with a flange it never wrote: now 0x98118158
// and the flange kept; the neighbour that closes still goes.
TEST(TwoCrankLinkage, UnassembledLinkageFailsTheForward) {
    CTrafoCore<KyP2D_2Cspecific> core;
    ASSERT_EQ(StartWith(core, tclt::Example), 0);
    Step<KyP2D_2Cspecific> step(core);
    step.context->mechanismFrameState.pose.t = {1, 2, 3};
    // Drive 0's coupler too short for the crank pointing away: no assembly.
    const double shortCoupler = 150.0;
    ASSERT_EQ(core.SetCoreParameter(0x05010021, 8, &shortCoupler), 0);
    EXPECT_EQ(step.Forward(270.0 * tclt::kDeg, 0.0), kUnreachable);
    EXPECT_EQ(step.context->mechanismFrameState.pose.t.x, 1.0);
    const double coupler = 400.0;
    ASSERT_EQ(core.SetCoreParameter(0x05010021, 8, &coupler), 0);
    EXPECT_EQ(step.Forward(90.0 * tclt::kDeg, 0.0), 0);
    // A connecting link too short to reach: the five-bar has no closure.
    const double shortLink = 5.0;
    ASSERT_EQ(core.SetCoreParameter(0x05010029, 8, &shortLink), 0);
    step.context->mechanismFrameState.pose.t = {1, 2, 3};
    EXPECT_EQ(step.Forward(90.0 * tclt::kDeg, 0.0), kUnreachable);
    EXPECT_EQ(step.context->mechanismFrameState.pose.t.x, 1.0);
}

TEST(TwoCrankLinkage, TargetsOutOfReachLeaveTheJets) {
    CTrafoCore<KyP2D_2Cspecific> core;
    ASSERT_EQ(StartWith(core, tclt::Example), 0);
    Step<KyP2D_2Cspecific> step(core);
    step.Q(0) = step.Q(1) = {7, 7, 7, 7};
    EXPECT_EQ(step.Inverse(5000.0, 5000.0), kOutOfReach);
    EXPECT_EQ(step.Q(0).pos, 7.0);
    EXPECT_EQ(step.Q(1).pos, 7.0);
    EXPECT_EQ(step.Inverse(252.322037, 180.203112), 0);
}

TEST(TwoCrankLinkage, ChecksAreTracedWithTheirGroupsElement) {
    struct Case {
        int group, index;
        const char* text;
    };
    const Case cases[] = {
        {0, 6, "Invalid parameter in KyP2D_2Cspecific (OID: 0x0501abcd)! 7th wheel radius must be > 0!"},
        {0, 17, "Invalid parameter in KyP2D_2Cspecific (OID: 0x0501abcd)! 18th wheel radius must be > 0!"},
        {1, 3, "Invalid parameter in KyP2D_2Cspecific (OID: 0x0501abcd)! 4th offset must be > 0!"},
        {2, 1, "Invalid parameter in KyP2D_2Cspecific (OID: 0x0501abcd)! 2th angle must be > 0!"},
    };
    for (const Case& c : cases) {
        trafo_test::RecordingSink sink;
        CTrafoCore<KyP2D_2Cspecific> core;
        core.SetMessageSink(&sink);
        core.SetObjectId(0x0501ABCD);
        EXPECT_EQ(StartWith(core,
                            [&](CP2dCspecificModel& m) {
                                tclt::Example(m);
                                double* groups[3] = {m.wheelRadius, m.wheelOffset, m.wheelAngle};
                                groups[c.group][c.index] = 0.0;
                            }),
                  kInvalid);
        EXPECT_STREQ(sink.lastText, c.text);
    }
}

// The link records are rebuilt at every validation: the tool body is on
// record 3 once, however many commits carried the block over (the two-wheel
// machine reads its records the same way).
template <class Class, class Edit>
void ExpectRecordThreeSteady(Edit edit) {
    CTrafoCore<Class> core;
    ASSERT_EQ(StartWith(core,
                        [&](typename Class::Model& m) {
                            edit(m);
                            m.toolRigidBody = RigidBodyRecord{{1, 2, 3, 0, 0, 0, 0, 0, 0, 4}};
                            m.baseRigidBody = RigidBodyRecord{{0, 0, 0, 0, 0, 0, 0, 0, 0, 2}};
                        }),
              0);
    auto recordAfter = [&](int commits) {
        for (int i = 0; i < commits; ++i) {
            auto claim = core.parameters().BeginParameterEdit();
            EXPECT_EQ(claim.Commit(), 0);
        }
        auto claim = core.parameters().BeginParameterEdit();
        return claim.block()->model.linkBody[3];
    };
    const RigidBodyRecord once = recordAfter(1), ten = recordAfter(9);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(ten.values[i], once.values[i]) << i;
    EXPECT_EQ(once.values[9], 4.0);
    EXPECT_EQ(once.values[0], 1.0);
}

TEST(TwoCrankLinkage, ToolBodyIsOnRecordThreeOnceAfterAnyNumberOfCommits) {
    ExpectRecordThreeSteady<KyP2D_2Cspecific>(tclt::Example);
    ExpectRecordThreeSteady<KyP2D_2C>([](CTwoWheelModel& m) { m.wheelRadius[0] = 100, m.wheelRadius[1] = 50; });
}

TEST(TwoCrankLinkage, NoDynamicsZeroRecordBeyondTheFourAndTheMissingRecordCode) {
    CTrafoCore<KyP2D_2Cspecific> core;
    ASSERT_EQ(StartWith(core, tclt::Example), 0);
    EXPECT_FALSE(core.HasDynamicsModel());
    RigidBodyRecord none;
    core.GetLinkBody(none, 4);
    for (double v : none.values) EXPECT_EQ(v, 0.0);
    Step<KyP2D_2Cspecific> step(core);
    ASSERT_EQ(step.Forward(kPi / 2, 0.0), 0);
    step.context->dofJets = nullptr;
    EXPECT_EQ(core.GetDofSide()->Forward(*step.context), kP2dCspecificMissingInput);
    EXPECT_EQ(step.Inverse(252.322037, 180.203112), kP2dCspecificMissingInput);
}
