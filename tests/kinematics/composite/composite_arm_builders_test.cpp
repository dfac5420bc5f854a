// The composite-arm builders: the values each edit writes, the edit
// protocol they run on, the chain that builds the five-joint arm for a
// recognised run, and the six-joint dispatch on recording solvers.
#include "kinematics/composite/composite_arm_builders.h"

#include "kinematics/chain/chain_test_support.h"
#include "kinematics/composite/composite_arm_support.h"
#include "math/geometry_test_support.h"
#include "ortelia/ortelia.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

namespace ct = composite_test;
using ct::kPi;

// The entries that feed the model are small distinct numbers, and the 99s mark entries that must
// stay out: had e[3], e[6], e[9] or one of e[12] to e[14] been read into a value, the exact
// comparisons below would miss by a wide margin.
TEST(CompositeArmBuilders, FiveJointValuesFromTheLinkOffsets) {
    // e0 .. e14: joint i to the next in 3i .. 3i + 2.
    const double e[15] = {7, 1, -0.0, 99, 2, 400, 99, 3, 300, 99, 4, 100, 99, 99, 99};
    // Any nonzero direction counts as forward, so the 7 has to be stored as 1 and not copied
    // through.
    const uint8_t directions[5] = {1, 0, 7, 1, 0};
    RtSharedPtr<ct::ArmCore> core = BuildCompositeArmCBBBC(e, directions);
    ASSERT_TRUE(core);
    const CKyS5dCbbbcModel& m = core->parameters().front()->model;
    // The y parts of four links fold into one value: e[1] + e[4] + e[7] + e[10] = 1 + 2 + 3 + 4 =
    // 10. This is possible because the joints between them turn about y, and a shift along y is
    // not changed by such a turn.
    EXPECT_EQ(m.lateralOffset, 10.0);
    EXPECT_EQ(m.baseOffset.z, 0.0);
    // -0.0 compares equal to 0.0, so the check above cannot tell them apart. The sign bit shows
    // that e[2] = -0.0 was stored as plus zero.
    EXPECT_FALSE(std::signbit(m.baseOffset.z));
    EXPECT_EQ(m.baseOffset.x, 0.0);
    EXPECT_EQ(m.baseOffset.y, 0.0);
    EXPECT_EQ(m.shoulderOffset, 7.0);
    EXPECT_EQ(m.innerArmLength, 400.0);
    EXPECT_EQ(m.outerArmLength, 300.0);
    EXPECT_EQ(m.wristLength, 100.0);
    const uint8_t signs[5] = {1, 0, 1, 1, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(m.jointSign[i], signs[i]) << i;
    EXPECT_EQ(core->Start(), 0);
}

// Multiples of ten add without rounding in a double, so exact comparison of the sums is sound:
// armLength2 is 120 + 90 = 210, lateralOffset is (50 + 20) + 80 = 150 and wristLateralOffset is
// 140 + 110 = 250.
TEST(CompositeArmBuilders, SixJointValuesFromTheLinkOffsets) {
    double e[18];
    for (int i = 0; i < 18; ++i) e[i] = 10.0 * (i + 1);
    const uint8_t directions[6] = {0, 1, 1, 5, 0, 1};
    RtSharedPtr<CTrafoCore<Ky_CBBCB>> core = BuildCompositeArmCBBCB(e, directions);
    ASSERT_TRUE(core);
    const CKyCbbcbModel& m = core->parameters().front()->model;
    EXPECT_EQ(m.baseOffset.z, e[2]);
    EXPECT_EQ(m.armLength1, e[5]);
    EXPECT_EQ(m.armLength2, e[11] + e[8]);
    EXPECT_EQ(m.armLength3, e[14]);
    EXPECT_EQ(m.shoulderOffset, e[0]);
    EXPECT_EQ(m.lateralOffset, (e[4] + e[1]) + e[7]);
    // The elbow offset changes sign on its way into the model, here from 70 to -70, and the
    // forearm angle checked after Start takes its sign from it.
    EXPECT_EQ(m.elbowOffset, -e[6]);
    EXPECT_EQ(m.wristLateralOffset, e[13] + e[10]);
    const uint8_t signs[6] = {0, 1, 1, 1, 0, 1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m.jointSign[i], signs[i]) << i;
    // Started, the derived forearm follows the stored offset.
    EXPECT_EQ(core->Start(), 0);
    // The block is fetched again instead of reusing m, so the check does not depend on a reference
    // taken before Start. With offset -70 and length 210 the angle is atan2(-70, 210), about
    // -0.3218, and the length hypot(70, 210), about 221.36.
    const CKyCbbcbModel& active = core->parameters().front()->model;
    EXPECT_NEAR(active.forearmAngle, std::atan2(-e[6], e[11] + e[8]), 1e-15);
    EXPECT_NEAR(active.forearmLength, std::hypot(e[6], e[11] + e[8]), 1e-12);
}

// The builders do not judge the lengths. They return an arm for all-zero offsets, and the refusal
// comes from Start, which also sends the text to the message sink.
TEST(CompositeArmBuilders, ZeroLengthsBuildAnArmThatRefusesToStartUntilCorrected) {
    const double zero[15] = {};
    const uint8_t directions[5] = {1, 1, 1, 1, 1};
    RtSharedPtr<ct::ArmCore> core = BuildCompositeArmCBBBC(zero, directions);
    ASSERT_TRUE(core);
    trafo_test::RecordingSink sink;
    core->SetObjectId(0x00001234);
    core->SetMessageSink(&sink);
    EXPECT_EQ(core->Start(), static_cast<int32_t>(0x98118156u));
    EXPECT_STREQ(sink.lastText, "Invalid parameter in KyS5D_CBBBC (OID: 0x00001234)! Inner arm length must be > 0!");
    // Both lengths are zero here although the message named just the inner one, so both must be
    // set before Start can succeed. The return of 0 afterwards shows that a refused Start leaves
    // the core usable and open to edits.
    ct::EditModel(*core, [](CKyS5dCbbbcModel& m) {
        m.innerArmLength = 400;
        m.outerArmLength = 300;
    });
    EXPECT_EQ(core->Start(), 0);

    // The six-joint arm gives the same code with a text of its own. The sink is shared with the
    // first arm, so lastText has to be overwritten by this Start for the comparison to hold.
    const double six[18] = {};
    const uint8_t six_dirs[6] = {1, 1, 1, 1, 1, 1};
    RtSharedPtr<CTrafoCore<Ky_CBBCB>> arm = BuildCompositeArmCBBCB(six, six_dirs);
    arm->SetObjectId(0x00001234);
    arm->SetMessageSink(&sink);
    EXPECT_EQ(arm->Start(), static_cast<int32_t>(0x98118156u));
    EXPECT_STREQ(sink.lastText, "Invalid parameter in Ky_CBBCB (OID: 0x00001234)! 1st arm length must be > 0!");
}

// An edit is a claim on a block: BeginParameterEdit takes it, Commit publishes it to front(), and
// dropping the handle gives it up. The scopes below matter, because a handle that is still alive
// blocks the next claim.
TEST(CompositeArmBuilders, EditProtocolOfTheArmCore) {
    RtSharedPtr<ct::ArmCore> core = KyS5D_CBBBC::CreateCore();
    auto& buffer = core->parameters();
    {
        auto first = buffer.BeginParameterEdit();
        ASSERT_NE(first.block(), nullptr);
        // A second claim while the first is open gets no block, and its
        // commit has nothing to commit.
        auto second = buffer.BeginParameterEdit();
        EXPECT_EQ(second.block(), nullptr);
        // Commit on a handle without a block reports an error code instead of touching the block
        // that the first handle still holds.
        EXPECT_EQ(second.Commit(), static_cast<int32_t>(0x98110707u));
    }
    {
        // Dropping the first edit cleared the claim.
        auto again = buffer.BeginParameterEdit();
        ASSERT_NE(again.block(), nullptr);
        again.block()->model.innerArmLength = 400;
        EXPECT_EQ(again.Commit(), 0);
    }
    {
        auto next = buffer.BeginParameterEdit();
        ASSERT_NE(next.block(), nullptr);
        // The claim starts from the committed values.
        EXPECT_EQ(next.block()->model.innerArmLength, 400.0);
        // Only the outer length is written in this edit. That the inner 400 is still at the front
        // afterwards proves that a claim starts as a copy of the committed values, so successive
        // edits add up.
        next.block()->model.outerArmLength = 300;
        EXPECT_EQ(next.Commit(), 0);
    }
    EXPECT_EQ(buffer.front()->model.innerArmLength, 400.0);
    EXPECT_EQ(buffer.front()->model.outerArmLength, 300.0);
    EXPECT_EQ(core->Start(), 0);
}

// ---- the chain over five single-axis nodes ----

class CompositeArmChainTest : public chain_test::ChainFixture {
protected:
    // One run of five joints as data, read twice: Build turns it into graph nodes and Product into
    // the expected pose, so both sides of a comparison come from the same numbers.
    struct Run {
        const char* name;
        Frame3x4 offsets[5];  // before each joint
        int axes[5];          // 1 y, 2 z
        Frame3x4 tool;
    };
    // Joint i becomes node i + 1 after node i, and the tool is a fixed node 6 after node 5, which
    // is why the chain is asked for between 6 and 0. The stub kind must agree with the axis that
    // Product uses for the same joint: 6 for a turn about z, 5 for one about y.
    RtSharedPtr<CKinChain> Build(const Run& run) {
        for (uint32_t i = 0; i < 5; ++i) {
            const chain_test::StubModel model = chain_test::OffsetModel(run.offsets[i]);
            if (run.axes[i] == 2) AddStub<6>(i + 1, i, model);
            else AddStub<5>(i + 1, i, model);
        }
        chain_test::StubModel tool;
        tool.fixed.pose = run.tool;
        AddStub<0>(6, 5, tool);
        return CreateKinematicChain(graph, 6, 0);
    }
    // The expected pose: offset, then turn, for one joint after the other, and the tool last. The
    // offset stands before its joint, so it is not moved by that joint's own turn.
    static geotest::H4 Product(const Run& run, const double* q) {
        geotest::H4 h = geotest::Identity4();
        for (int i = 0; i < 5; ++i) h = h * geotest::ToH4(run.offsets[i]) * geotest::Rot(run.axes[i], q[i]);
        return h * geotest::ToH4(run.tool);
    }
    // The state is copied out before the context goes back, since a released context may serve
    // another caller. The early return stands in for an ASSERT, which gtest allows only in
    // functions that return void.
    static FrameState Forward(CKinChain& chain, const double* q) {
        CalcContext* context = chain.GetDofSide()->AcquireContext(chain.GetDefaultRequest());
        FrameState out{};
        EXPECT_NE(context, nullptr);
        if (context == nullptr) return out;
        for (uint32_t i = 0; i < 5; ++i) context->dofJets[i] = {q[i], 0.0, 0.0, 0.0};
        EXPECT_EQ(chain.GetDofSide()->Forward(*context), 0);
        out = context->toolFrameState;
        chain.GetDofSide()->ReleaseContext(context);
        return out;
    }
    // The joints start from zero, so a solver that wrote nothing could not pass by returning the
    // joints of the forward call. The positions are copied out whatever the code is; the caller
    // has to check the code first.
    static int32_t Inverse(CKinChain& chain, const FrameState& target, double* q) {
        CalcContext* context = chain.GetDofSide()->AcquireContext(chain.GetDefaultRequest());
        EXPECT_NE(context, nullptr);
        if (context == nullptr) return -1;
        for (uint32_t i = 0; i < 5; ++i) context->dofJets[i] = {0.0, 0.0, 0.0, 0.0};
        context->toolFrameState = target;
        const int32_t code = chain.GetDofSide()->Inverse(*context);
        for (uint32_t i = 0; i < 5; ++i) q[i] = context->dofJets[i].pos;
        chain.GetDofSide()->ReleaseContext(context);
        return code;
    }
};

TEST_F(CompositeArmChainTest, RecognisedRunBuildsTheFiveJointArmAndForwardsAsTheChain) {
    using chain_test::MakeFrame;
    const Run runs[] = {
        {"plain",
         {MakeFrame(2, 0.0, {100, 50, 30}), MakeFrame(2, 0.0, {0, 15, 250}), MakeFrame(2, 0.0, {0, -5, 400}),
          MakeFrame(2, 0.0, {0, 10, 300}), MakeFrame(2, 0.0, {0, 0, 0})},
         {2, 1, 1, 1, 2},
         MakeFrame(0, 0.2, {5, -3, 120})},
        // Turned over at the base (every axis the other way), and the
        // elbow and wrist pitch reversed by a half turn before the elbow.
        {"turned over",
         {MakeFrame(0, kPi, {20, 0, 500}), MakeFrame(2, 0.0, {0, 0, 200}), MakeFrame(2, kPi, {0, 20, 350}),
          MakeFrame(2, 0.0, {0, 0, 250}), MakeFrame(2, 0.0, {0, 0, 0})},
         {2, 1, 1, 1, 2},
         MakeFrame(1, 0.4, {0, 0, 90})},
    };
    // Joint 2 is 0.9, -1.2 and 0.5, so the elbow bends both ways, and the half turn in the second
    // run reverses which way that is for the arm.
    const double qs[][5] = {{0.1, 0.4, 0.9, -0.6, 0.3}, {-2.0, -0.7, -1.2, 2.0, 1.5}, {2.9, 1.2, 0.5, 0.1, -3.0}};
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        RtSharedPtr<CKinChain> chain = Build(run);
        ASSERT_TRUE(chain);
        // Without this check the pose comparisons could succeed on a chain that did not recognise
        // the run, and the test would say nothing about the five-joint arm.
        ASSERT_TRUE(chain->HasClosedFormElement());
        for (const auto& q : qs) {
            const FrameState f = Forward(*chain, q);
            EXPECT_LT(geotest::MaxDiff(geotest::ToH4(f.pose), Product(run, q)), 1e-9);
            double back[5] = {};
            ASSERT_EQ(Inverse(*chain, f, back), 0);
            // No elbow or front selector is set, so the inverse may return another set of joints
            // for the same pose. That is why the joints are run forward again and the poses
            // compared, not the joints.
            EXPECT_LT(geotest::MaxDiff(geotest::ToH4(Forward(*chain, back).pose), Product(run, q)), 1e-9);
        }
        // The next run uses the node ids 1 to 6 again on the same graph, so they have to be free.
        graph->RemoveAllChains();
        graph->RemoveAllNodes();
    }
}

// ---- the six-joint dispatch on recording solvers ----

struct Recorder {
    // NoOffsetConfiguration adds 30 to this list as well.
    std::vector<int> calls;  // 0 .. 3 closed form by order, 10 numeric, 11 with configuration, 20 forward
    // Written by NumericWithConfiguration alone, so -1 after a call means that no configuration
    // index was passed on.
    int32_t index = -1;
    uint8_t indexSet = 0;
    FrameState target{};
    int32_t closedResult = 0;
    // The numeric solution: the joints given with joint 0 a turn on, for
    // the configuration indices in `matching`.
    double solution[6] = {};
    std::vector<int32_t> matching;
};
// The solver table holds plain function pointers, which carry no state, so the stubs reach the
// recorder through this pointer. The fixture sets it before installing the stubs and clears it
// after removing them.
Recorder* g_recorder = nullptr;

// The jets are written even when closedResult is an error, which lets a test see whether the
// caller changes them afterwards. Position 1 + i differs from joint to joint, so a swapped joint
// would show.
int32_t RecordClosed(int order, const FrameState& target, CoordinateJet* out) {
    g_recorder->calls.push_back(order);
    g_recorder->target = target;
    for (int i = 0; i < 6; ++i) out[i] = {1.0 + i, 2.0, 3.0, 4.0};
    return g_recorder->closedResult;
}
// One instance fills each slot of the closed-form table, and the recorded Order tells which slot
// the dispatch chose.
template <int Order>
int32_t Closed(const CKyCbbcbModel&, const FrameState& target, CoordinateJet* out, CalcContext&) {
    return RecordClosed(Order, target, out);
}
// Takes its target from the context and has no out buffer, so the recorded frame shows what the
// dispatch stored in the context before the call.
int32_t Numeric(const CKyCbbcbModel&, CalcContext& c) {
    g_recorder->calls.push_back(10);
    g_recorder->target = c.mechanismFrameState;
    g_recorder->indexSet = CbbcbPartOf(c).configurationSet;
    return 0;
}
// Returns 0 for a wrong solution too, so the search has to compare joints and cannot go by the
// code. For a matching index joint 0 comes back a whole turn lower, 3.2 as about -3.083, so the
// comparison must also disregard full turns. For other indices the joints are off by 0.5.
int32_t NumericWithConfiguration(const CKyCbbcbModel&, CalcContext& c) {
    g_recorder->calls.push_back(11);
    g_recorder->target = c.mechanismFrameState;
    g_recorder->index = CbbcbPartOf(c).configurationIndex;
    g_recorder->indexSet = CbbcbPartOf(c).configurationSet;
    for (int32_t k : g_recorder->matching)
        if (k == g_recorder->index) {
            for (int i = 0; i < 6; ++i) c.dofJets[i].pos = g_recorder->solution[i] - (i == 0 ? 2 * kPi : 0.0);
            return 0;
        }
    for (int i = 0; i < 6; ++i) c.dofJets[i].pos = g_recorder->solution[i] + 0.5;
    return 0;
}
// The 9 is no selector value used elsewhere in these tests; finding it in the record shows that
// this function filled it.
int32_t NoOffsetConfiguration(const CKyCbbcbModel&, const double*, McsConfiguration& record) {
    g_recorder->calls.push_back(30);
    record.half[0] = 9;
    return 0;
}
int32_t ForwardPosition(const CKyCbbcbModel&, const CoordinateJet*, FrameState& out, CalcContext&) {
    g_recorder->calls.push_back(20);
    out = {kIdentityFrame, {}, {}, {}};
    out.pose.t = {1, 2, 3};
    return 0;
}

// Runs the dispatch on a bare model, with stubs in place of the solvers. The table is shared
// beyond one test, so TearDown empties it before the recorder goes away.
class SixJointDispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_recorder = &recorder;
        SetCbbcbSolvers({{&Closed<0>, &Closed<1>, &Closed<2>, &Closed<3>},
                         &Numeric,
                         &NumericWithConfiguration,
                         &NoOffsetConfiguration,
                         {&ForwardPosition, nullptr, nullptr, nullptr}});
        model.armLength1 = 400;
        model.armLength2 = 350;
        model.elbowOffset = 30;
        model.shoulderOffset = 20;
        // No Start runs on this model, so the derived forearm values have to be computed here.
        // FindWristConfiguration needs the angle, atan2(30, 350) or about 0.0855.
        model.DerivedValues();
        pool.pool = nullptr;
        ResetCalcContextPool(pool, kCbbcbContextSize);
    }
    void TearDown() override {
        SetCbbcbSolvers({});
        ClearCalcContextPool(pool);
        g_recorder = nullptr;
    }
    // Writes into the fixture's request, so orders not listed would keep the values of the
    // previous call. The callers pass four.
    CalcContext* Acquire(std::initializer_list<uint8_t> orders) {
        int i = 0;
        for (uint8_t o : orders) request.orders[i++] = o;
        return AcquireCalcContext(pool, request);
    }
    Recorder recorder;
    CKyCbbcbModel model;
    CalcContextPoolHolder pool{};
    KinEvalRequest request = KinematicDefaultRequest();
};

TEST_F(SixJointDispatchTest, WithoutWristOffsetTheClosedFormOfTheHighestOrderThenTheSigns) {
    const uint8_t signs[6] = {1, 0, 1, 0, 1, 1};
    for (int i = 0; i < 6; ++i) model.jointSign[i] = signs[i];
    // Below 1e-12 the wrist counts as without offset.
    model.wristLateralOffset = 5e-13;
    FrameState target = {kIdentityFrame, {}, {}, {}};
    target.pose.t = {5, 6, 7};
    struct Case {
        std::initializer_list<uint8_t> orders;
        // The slot is the highest order asked for, not the number of orders: {0, 0, 0, 1} asks for
        // one order and still needs slot 3.
        int member;
    };
    for (const Case& c : {Case{{1, 0, 0, 0}, 0}, Case{{1, 1, 0, 0}, 1}, Case{{1, 1, 1, 0}, 2}, Case{{1, 1, 1, 1}, 3},
                          Case{{0, 0, 0, 1}, 3}}) {
        recorder.calls.clear();
        CalcContext* context = Acquire(c.orders);
        ASSERT_NE(context, nullptr);
        CoordinateJet out[6] = {};
        EXPECT_EQ(Ky_CBBCB::SolveInverse(model, target, out, *context), 0);
        ASSERT_EQ(recorder.calls, std::vector<int>{c.member});
        EXPECT_EQ(recorder.target.pose.t.x, 5.0);
        for (int i = 0; i < 6; ++i) {
            // A zero sign reverses the joint at the orders checked here: joint 1 comes from the
            // stub as position 2 and jerk 4 and must leave as -2 and -4.
            const double s = signs[i] != 0 ? 1.0 : -1.0;
            EXPECT_EQ(out[i].pos, s * (1.0 + i));
            EXPECT_EQ(out[i].jerk, s * 4.0);
        }
        ReleaseCalcContext(context);
    }
    CalcContext* context = Acquire({1, 1, 1, 1});
    // A failing member's jets stay as it left them; no output: refused.
    recorder.calls.clear();
    recorder.closedResult = static_cast<int32_t>(0x98118159u);
    CoordinateJet out[6] = {};
    EXPECT_EQ(Ky_CBBCB::SolveInverse(model, target, out, *context), static_cast<int32_t>(0x98118159u));
    // Joint 1 has sign 0, so applying the signs after the failure would have made this -2.
    EXPECT_EQ(out[1].pos, 2.0);
    EXPECT_EQ(Ky_CBBCB::SolveInverse(model, target, nullptr, *context), static_cast<int32_t>(0x98118F8Eu));
    EXPECT_EQ(recorder.calls.size(), 1u);
    // No order asked: nothing runs.
    CalcContext* none = Acquire({0, 0, 0, 0});
    // closedResult still holds the error, so a return of 0 also shows that the solver was not
    // asked.
    EXPECT_EQ(Ky_CBBCB::SolveInverse(model, target, out, *none), 0);
    EXPECT_EQ(recorder.calls.size(), 1u);
    ReleaseCalcContext(none);
    ReleaseCalcContext(context);
}

TEST_F(SixJointDispatchTest, WithWristOffsetTheNumericSolverByConfigurationIndex) {
    // The other side of the limit: a magnitude of exactly 1e-12 already counts as an offset, and
    // the minus sign shows that the magnitude is compared and not the value.
    model.wristLateralOffset = -1e-12;
    FrameState target = {kIdentityFrame, {}, {}, {}};
    target.pose.t = {8, 9, 10};
    struct Case {
        int32_t w12, w13;
        int call;
        int32_t index;
    };
    // With both selectors set the index is 2 * (2 - w12) + (2 - w13), so (1, 2) gives 2 + 0 = 2. A
    // zero in either one leaves the wrist open and takes the solver without a configuration.
    const Case cases[] = {{1, 1, 11, 3}, {1, 2, 11, 2}, {2, 1, 11, 1}, {2, 2, 11, 0}, {0, 1, 10, -1}, {1, 0, 10, -1}};
    for (const Case& c : cases) {
        // Puts index back to -1, which Numeric does not write. Assigning in place keeps g_recorder
        // pointing at the same object.
        recorder = Recorder{};
        CalcContext* context = Acquire({1, 0, 0, 0});
        context->configRecord->half[2] = c.w12;
        context->configRecord->half[3] = c.w13;
        // The numeric paths do not need the out buffer.
        EXPECT_EQ(Ky_CBBCB::SolveInverse(model, target, nullptr, *context), 0);
        ASSERT_EQ(recorder.calls, std::vector<int>{c.call}) << c.w12 << c.w13;
        EXPECT_EQ(recorder.index, c.index);
        // The last two cases run after four that set the flag, so a flag left over in a reused
        // context would show up here.
        EXPECT_EQ(recorder.indexSet, c.call == 11 ? 1 : 0);
        EXPECT_EQ(recorder.target.pose.t.y, 9.0);
        ReleaseCalcContext(context);
    }
}

TEST_F(SixJointDispatchTest, WristSearchTakesTheFirstTrialThatGivesTheJointsBack) {
    model.wristLateralOffset = 15;
    const double q[6] = {3.2, 0.4, 0.7, -0.3, 1.1, 0.2};
    for (int i = 0; i < 6; ++i) recorder.solution[i] = q[i];
    // Without the wrist selectors asked for: elbow and front only, nothing allocated.
    McsConfiguration record = MakeMcsConfiguration();
    const OrteliaMemStats before = OrteliaGetMemStats();
    EXPECT_EQ(Ky_CBBCB::FindWristConfiguration(model, q, record), 0);
    EXPECT_EQ(OrteliaGetMemStats().allocations, before.allocations);
    EXPECT_TRUE(recorder.calls.empty());
    // The elbow is judged from the derived forearm and not from the joint alone: 0.7 - 0.0855 is
    // about 0.61, not negative, so the selector is 2.
    const double c = std::remainder(q[2] - model.forearmAngle, 2 * kPi);
    EXPECT_EQ(record.half[0], c < 0.0 ? 1 : 2);
    // Distance of the wrist in front of the base axis, about 155.8 + 20 + 311.9 - 13.6 = 474,
    // which is positive and gives selector 1.
    const double reach = std::sin(q[1]) * 400 + 20 + std::sin(q[1] + q[2]) * 350 - std::cos(q[1] + q[2]) * 30;
    EXPECT_EQ(record.half[1], reach > 0.0 ? 1 : 2);
    EXPECT_EQ(record.half[2], 0);

    struct Case {
        std::vector<int32_t> matching;  // configuration indices whose solution matches
        int32_t result, w12, w13;
        size_t trials;
    };
    // Trial order (2, 2), (2, 1), (1, 2), (1, 1): indices 0, 1, 2, 3.
    const Case cases[] = {{{2, 3}, 0, 1, 2, 3}, {{1}, 0, 2, 1, 2}, {{0, 3}, 0, 2, 2, 1}, {{}, -1, 0, 0, 4}};
    for (const Case& k : cases) {
        recorder.calls.clear();
        recorder.matching = k.matching;
        McsConfiguration asked = MakeMcsConfiguration();
        // Asks for the wrist selectors as well; with the record as MakeMcsConfiguration returns
        // it, the search above did not run.
        asked.branch = 1;
        const int32_t code = Ky_CBBCB::FindWristConfiguration(model, q, asked);
        if (k.result < 0) {
            EXPECT_EQ(code, static_cast<int32_t>(0x98118F65u));
            EXPECT_EQ(asked.half[2], 0);
        } else {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(asked.half[2], k.w12);
            EXPECT_EQ(asked.half[3], k.w13);
        }
        // One forward call, then the trials. The frame is computed once and shared by them.
        ASSERT_EQ(recorder.calls.size(), 1 + k.trials);
        EXPECT_EQ(recorder.calls[0], 20);
        // Each trial inverts the frame the forward gave.
        EXPECT_EQ(recorder.target.pose.t.z, 3.0);
    }

    // No wrist offset: the closed-form configuration.
    model.wristLateralOffset = 0.0;
    recorder.calls.clear();
    McsConfiguration plain = MakeMcsConfiguration();
    plain.branch = 1;
    EXPECT_EQ(Ky_CBBCB::FindWristConfiguration(model, q, plain), 0);
    // Neither the forward nor a trial runs when the wrist has no offset, although the wrist
    // selectors are asked for.
    EXPECT_EQ(recorder.calls, std::vector<int>{30});
    EXPECT_EQ(plain.half[0], 9);
}

TEST_F(SixJointDispatchTest, ChainBuildsTheSixJointArmOnlyWithItsKinematics) {
    // The run's offsets lead up to each joint: the first is the base's, the
    // others the arm's links.
    ArmBuildInput input{};
    input.jointCount = 6;
    input.links[0] = {5, 6, 7};
    input.links[1] = {20, 3, 300};
    input.links[2] = {0, 4, 400};
    input.links[3] = {12, 5, 200};
    input.links[4] = {0, 6, 150};
    for (uint8_t& d : input.directions) d = 1;
    input.directions[4] = 0;
    input.base = geotest::ToFrame(geotest::Rot(2, 0.3));
    input.tool = geotest::ToFrame(geotest::Trans(0, 0, 80));
    RtSharedPtr<CTrafoCoreBase> built = BuildCbbcbArm(input);
    ASSERT_TRUE(built);
    auto& core = static_cast<CTrafoCore<Ky_CBBCB>&>(*built);
    const CKyCbbcbModel& m = core.parameters().front()->model;
    EXPECT_EQ(m.baseOffset.z, 300.0);
    EXPECT_EQ(m.shoulderOffset, 20.0);
    // The y parts of links 2, 1 and 3. Link 0 is not among them, because it goes into the base
    // frame checked below.
    EXPECT_EQ(m.lateralOffset, (4.0 + 3.0) + 5.0);
    EXPECT_EQ(m.armLength1, 400.0);
    EXPECT_EQ(m.elbowOffset, -12.0);
    // links[3].z + links[4].z = 200 + 150; the two lie on one line along the forearm.
    EXPECT_EQ(m.armLength2, 350.0);
    EXPECT_EQ(m.wristLateralOffset, 6.0);
    // links[5] was left zero, and the tool's 80 must not be counted as arm length.
    EXPECT_EQ(m.armLength3, 0.0);
    EXPECT_EQ(m.jointSign[4], 0);
    Frame3x4 base;
    core.GetBaseFrame(base);
    EXPECT_LT(geotest::MaxDiff(base, geotest::ToFrame(geotest::Rot(2, 0.3) * geotest::Trans(5, 6, 7))), 1e-12);

    // The same input built an arm a moment ago, so the empty solver table is the reason for the
    // null result.
    SetCbbcbSolvers({});
    EXPECT_FALSE(BuildCbbcbArm(input));
}

}  // namespace
