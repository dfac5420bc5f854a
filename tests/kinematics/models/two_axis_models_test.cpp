// The models of the serial two-axis classes: the link records, the dynamics
// predicates and parameter checks as one table, the skew matrices of the XY
// slides against their closed-form inverse, the wheel-radius message, the
// configuration words and the axis coupling handed to a configuration.
#include "kinematics/models/two_axis_models.h"

#include "kinematics/base/trafo_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {
namespace two_axis_models_test_detail {

constexpr double kPi = 3.14159265358979323846;
// The value does not fit a positive int32_t, so it is written unsigned and cast to the negative
// code that the checks return.
constexpr int32_t kInvalid = static_cast<int32_t>(0x98118156u);

// Builds a record that is zero except for the mass at index 9 and, if asked for, one inertia
// element; the default index -1 leaves the inertia zero.
RigidBodyRecord Body(double mass, int inertiaElement = -1, double inertia = 0.0) {
    RigidBodyRecord r;
    std::memset(&r, 0, sizeof(r));
    r.values[9] = mass;
    if (inertiaElement >= 0) r.values[inertiaElement] = inertia;
    return r;
}

// Runs the model's read-back with the given base and tool bodies and no
// rigid-body set.
template <class Model>
void ReadBack(Model& m, const RigidBodyRecord& base, const RigidBodyRecord& tool) {
    m.baseRigidBody = base;
    m.toolRigidBody = tool;
    ASSERT_EQ(m.ClassStepAfterBase(nullptr), 0);
}

}  // namespace two_axis_models_test_detail

namespace tam = two_axis_models_test_detail;

}  // namespace

TEST(TwoAxisModels, PredicatesChecksAndLinkRecords) {
    using tam::Body;
    // These objects are shared by all the tables below, so a case starts from whatever the
    // previous case on the same model left behind.
    CXcModel xc;
    CZcModel zc;
    CXyModel xy;
    CCbModel cb;
    CCaModel ca;
    CBcModel bc;
    CAbModel ab;
    CCCc2Model ccc2;
    CRefXcModel ref;
    struct Case {
        const char* name;
        CKinModelBase* model;
        RigidBodyRecord tool;  // the load, on the last link
        bool dynamics;
    };
    // Pairs of rows bracket the limits: a mass of 1e-9 is too small and 2e-9 is enough, an inertia
    // of 1e-12 is too small and 2e-12 is enough. The order matters too: XC gets 2e-12 first and
    // 1e-12 next, so a read-back that summed would reach 3e-12 and wrongly pass.
    const Case cases[] = {
        // The second axis' inertia element decides: A 0, B 1, C 2.
        {"CA inertia z", &ca, Body(3, 2, 1.0), false},
        {"CA inertia x", &ca, Body(3, 0, 1.0), true},
        {"CB inertia y", &cb, Body(3, 1, 1.0), true},
        {"CB inertia x", &cb, Body(3, 0, 1.0), false},
        {"AB inertia y", &ab, Body(3, 1, 1.0), true},
        {"BC inertia z", &bc, Body(3, 2, 1.0), true},
        {"BC no mass", &bc, Body(1e-9, 2, 1.0), false},
        {"XC inertia z", &xc, Body(3, 2, 2e-12), true},
        {"XC tiny inertia", &xc, Body(3, 2, 1e-12), false},
        {"ZC inertia z", &zc, Body(3, 2, 1.0), true},
        {"ZC NaN mass", &zc, Body(std::numeric_limits<double>::quiet_NaN(), 2, 1.0), false},
        // The slides need no inertia at all.
        {"XY mass only", &xy, Body(2e-9), true},
        {"XY none", &xy, Body(1e-9), false},
        {"CCc2", &ccc2, Body(3, 2, 1.0), false},
        {"refXC", &ref, Body(3, 2, 1.0), false},
    };
    for (const Case& c : cases) {
        c.model->toolRigidBody = c.tool;
        // The base body always weighs 2 kg, yet "XY none" expects no dynamics: mass on the base
        // does not count, since no drive moves it.
        c.model->baseRigidBody = Body(2);
        ASSERT_EQ(c.model->ClassStepAfterBase(nullptr), 0) << c.name;
        EXPECT_EQ(c.model->HasDynamicsParameters(), c.dynamics) << c.name;
    }

    // Base 2 kg on record 0, tool 3 kg on the last; repeated read-backs set
    // the records again instead of adding to them.
    for (int pass = 0; pass < 3; ++pass) tam::ReadBack(xc, Body(2), Body(3));
    // Index 0 is the base and index 3 the last link of a two-axis chain; the record after it must
    // stay empty.
    const double expected[5] = {2, 0, 0, 3, 0};
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(xc.GetLinkBody(i).values[9], expected[i]) << i;
    for (int pass = 0; pass < 3; ++pass) tam::ReadBack(ccc2, Body(2), Body(3));
    // CCc2 has one link more, so the same tool body lands on index 4 instead of 3.
    const double five[6] = {2, 0, 0, 0, 3, 0};
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(ccc2.GetLinkBody(i).values[9], five[i]) << i;
    // Clearing has to empty the base and tool records as well as the ones between them.
    ccc2.ClearRigidBodies();
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(ccc2.GetLinkBody(i).values[9], 0.0) << i;
    // refXC holds no records.
    EXPECT_EQ(ref.GetLinkBody(3).values[9], 0.0);

    // Checks: the first failure and its message; a NaN fails.
    struct Check {
        const char* name;
        CKinModelBase* model;
        double value;
        int32_t code;
        // A null message means that the check passes and must not write through the caller's
        // pointer.
        const char* message;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The limits are open: 45 and -45 degrees are refused while 44.999 passes, and an arm of 0 is
    // refused while 1e-300 passes. The texts are compared as raw format strings, with the OID
    // placeholder still in them.
    const Check checks[] = {
        {"XY 45", &xy, 45.0, tam::kInvalid, "Invalid parameter in KyS2D_XY (OID: 0x%08x)!"},
        {"XY -45", &xy, -45.0, tam::kInvalid, "Invalid parameter in KyS2D_XY (OID: 0x%08x)!"},
        {"XY NaN", &xy, nan, tam::kInvalid, "Invalid parameter in KyS2D_XY (OID: 0x%08x)!"},
        {"XY 44.999", &xy, 44.999, 0, nullptr},
        {"XC 0", &xc, 0.0, tam::kInvalid, "Invalid parameter in KyS2D_XC (OID: 0x%08x)! Arm length must be > 0!"},
        {"XC NaN", &xc, nan, tam::kInvalid, "Invalid parameter in KyS2D_XC (OID: 0x%08x)! Arm length must be > 0!"},
        {"XC tiny", &xc, 1e-300, 0, nullptr},
        {"CCc2 second wheel 0", &ccc2, 0.0, tam::kInvalid,
         "Invalid parameter in KyS2D_CCc2 (OID: 0x%08x)! 2th wheel radius must be > 0!"},
        {"CCc2 all set", &ccc2, 5.0, 0, nullptr},
    };
    for (const Check& c : checks) {
        // The one value of a row goes to the parameter that its model checks, picked by comparing
        // addresses.
        if (c.model == &xy) xy.axisAngle = c.value;
        if (c.model == &xc) xc.armLength = c.value;
        // The first and third wheels are valid, so a failure can come only from index 1, which the
        // message counts as wheel 2.
        if (c.model == &ccc2) ccc2.wheelRadius[0] = 1.0, ccc2.wheelRadius[1] = c.value, ccc2.wheelRadius[2] = 1.0;
        // The marker text shows whether the check wrote a message: after a success it must still
        // be there.
        const char* message = "untouched";
        EXPECT_EQ(c.model->ParameterCheck(&message), c.code) << c.name;
        EXPECT_STREQ(message, c.message != nullptr ? c.message : "untouched") << c.name;
    }
    // The classes without a check accept anything.
    for (CKinModelBase* m : {static_cast<CKinModelBase*>(&zc), static_cast<CKinModelBase*>(&cb),
                             static_cast<CKinModelBase*>(&ref)})
        EXPECT_EQ(m->ParameterCheck(nullptr), 0);
}

// The skew matrices invert each other and map the axes' directions.
TEST(TwoAxisModels, SkewMatricesOfTheSlides) {
    CXyModel m;
    // A new model already holds a usable inverse diagonal before DerivedValues has run.
    EXPECT_EQ(m.skewInverse[1][1], 1.0);
    // These angles lie inside the range that the parameter check accepts, where the cosine stays
    // well away from zero and the inverse exists.
    for (double angle : {0.0, 30.0, -44.999, 12.5}) {
        m.axisAngle = angle;
        ASSERT_EQ(m.DerivedValues(), 0);
        const double a = angle * kTwoAxisDegToRad;
        // The first index selects the drive and the second selects x or y, so row 1 is the
        // direction of the second slide, (-sin a, cos a), and row 0 is plain x.
        EXPECT_NEAR(m.skewMatrix[1][0], -std::sin(a), 1e-15);
        EXPECT_NEAR(m.skewMatrix[1][1], std::cos(a), 1e-15);
        EXPECT_EQ(m.skewMatrix[0][0], 1.0);
        EXPECT_EQ(m.skewMatrix[0][1], 0.0);
        // q -> (x, y) -> q for the two unit vectors.
        for (int k = 0; k < 2; ++k) {
            const double q[2] = {k == 0 ? 1.0 : 0.0, k == 1 ? 1.0 : 0.0};
            // With that layout the sum runs over the first index, a row vector times the matrix;
            // swapping the indices would test the transpose.
            const double x = m.skewMatrix[0][0] * q[0] + m.skewMatrix[1][0] * q[1];
            const double y = m.skewMatrix[0][1] * q[0] + m.skewMatrix[1][1] * q[1];
            EXPECT_NEAR(m.skewInverse[0][0] * x + m.skewInverse[1][0] * y, q[0], 1e-15) << angle;
            EXPECT_NEAR(m.skewInverse[0][1] * x + m.skewInverse[1][1] * y, q[1], 1e-15) << angle;
        }
    }
    // At 30 degrees the second row of the inverse is tan 30 = 0.57735 and 1 / cos 30 = 1.15470.
    // Check for the point (0, 1): x = 0.57735 - 0.5 * 1.15470 = 0 and y = 0.86603 * 1.15470 = 1.
    m.axisAngle = 30.0;
    ASSERT_EQ(m.DerivedValues(), 0);
    EXPECT_NEAR(m.skewMatrix[1][0], -0.5, 1e-15);
    EXPECT_NEAR(m.skewMatrix[1][1], 0.8660254, 1e-7);
    EXPECT_NEAR(m.skewInverse[0][0], 1.0, 1e-15);
    EXPECT_NEAR(m.skewInverse[0][1], 0.0, 1e-15);
    EXPECT_NEAR(m.skewInverse[1][0], 0.5773503, 1e-7);
    EXPECT_NEAR(m.skewInverse[1][1], 1.1547005, 1e-7);
}

TEST(TwoAxisModels, OffsetFrameAndParameterTables) {
    CCbModel cb;
    FieldTable table;
    cb.BuildParamTable(table, &cb);
    const double v[3] = {1.0, 2.0, 3.0};
    ASSERT_EQ(WriteParamById(table, &cb, kPidTwoAxisOffsetVector, sizeof v, v), 0);
    const double z = 7.0, p23 = 4.0;
    // The single value takes the place of the vector's z: after (1, 2, 3) and then 7, the offset
    // frame must sit at (1, 2, 7).
    ASSERT_EQ(WriteParamById(table, &cb, kPidTwoAxisP22, sizeof z, &z), 0);
    ASSERT_EQ(WriteParamById(table, &cb, kPidTwoAxisP23, sizeof p23, &p23), 0);
    // The frame is a derived value, so it is read only after this step has run on the written
    // parameters.
    ASSERT_EQ(cb.DerivedValues(), 0);
    EXPECT_EQ(cb.offsetFrame.t.x, 1.0);
    EXPECT_EQ(cb.offsetFrame.t.y, 2.0);
    EXPECT_EQ(cb.offsetFrame.t.z, 7.0);
    EXPECT_EQ(cb.p23, 4.0);
    // The translation is replaced by zeros so that the identity test judges the rotation alone.
    EXPECT_TRUE(IsIdentityFrame(Frame3x4{cb.offsetFrame.R, {0, 0, 0}}));
    // BC has no p23.
    CBcModel bc;
    FieldTable bcTable;
    bc.BuildParamTable(bcTable, &bc);
    // An id that is not in the class's table is refused with this code.
    EXPECT_EQ(WriteParamById(bcTable, &bc, kPidTwoAxisP23, sizeof p23, &p23), static_cast<int32_t>(0x98110703u));

    // The coupling values of ZC are reached by id; the defaults hand nothing.
    CZcModel zc;
    FieldTable zcTable;
    zc.BuildParamTable(zcTable, &zc);
    // Coupling is off until a parameter write turns it on.
    EXPECT_EQ(zc.coupling.couplingEnabled, 0);
    const int32_t on = 1;
    const double factor = 0.5;
    ASSERT_EQ(WriteParamById(zcTable, &zc, kPidAxisCouplingEnable, sizeof on, &on), 0);
    ASSERT_EQ(WriteParamById(zcTable, &zc, kPidAxisCouplingFactor, sizeof factor, &factor), 0);
    EXPECT_EQ(zc.coupling.couplingEnabled, 1);
    EXPECT_EQ(zc.coupling.couplingFactor, 0.5);
    double arm = 3.0;
    CXcModel xc;
    FieldTable xcTable;
    xc.BuildParamTable(xcTable, &xc);
    ASSERT_EQ(WriteParamById(xcTable, &xc, kPidTwoAxisP20, sizeof arm, &arm), 0);
    EXPECT_EQ(xc.armLength, 3.0);
}

TEST(TwoAxisConfiguration, TurnsAndElbowWords) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double angle;
        int32_t turns;
    };
    // Turn 0 covers -pi up to but not including pi, so pi itself counts as turn 1 and 3 pi as (3
    // pi + pi) / (2 pi) = 2. A NaN gives 0, and values beyond the int32_t range stop at its ends.
    const Case cases[] = {
        {3.0 * tam::kPi, 2},   {-tam::kPi, 0},       {-tam::kPi - 1e-9, -1}, {tam::kPi - 1e-9, 0},
        {tam::kPi, 1},         {nan, 0},             {1e300, 2147483647},    {-1e300, -2147483647 - 1},
        {std::numeric_limits<double>::infinity(), 2147483647},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TurnsOfAngle(c.angle), c.turns) << c.angle;
        McsConfiguration config = MakeMcsConfiguration();
        config.kind = 0;
        // Nonzero fillers show which words are written: turns 0 to 2 and the kind are set, while
        // turns[3] and half[0] must survive.
        config.turns[1] = config.turns[2] = config.turns[3] = 9;
        config.half[0] = 7;
        ASSERT_EQ(WriteTurnsConfiguration(&config, c.angle), 0);
        EXPECT_EQ(config.kind, 5);
        EXPECT_EQ(config.turns[0], c.turns);
        EXPECT_EQ(config.turns[1], 0);
        EXPECT_EQ(config.turns[2], 0);
        EXPECT_EQ(config.turns[3], 9);
        EXPECT_EQ(config.half[0], 7);
    }
    // A null configuration is accepted: there is nothing to write and the call still succeeds.
    EXPECT_EQ(WriteTurnsConfiguration(nullptr, 1.0), 0);
    McsConfiguration config = MakeMcsConfiguration();
    EXPECT_EQ(WriteElbowConfiguration(&config, 2), 0);
    EXPECT_EQ(ElbowOf(&config), 2);
    EXPECT_EQ(WriteElbowConfiguration(nullptr, 2), 0);
    EXPECT_EQ(ElbowOf(nullptr), 0);
}

// A two-DOF class on the fake configuration: what the coupling hands over.
TEST(TwoAxisCoupling, HandsTheDofLinkAndReturnsTheRefresh) {
    auto graph = MakeShared<trafo_test::FakeNodeGraph>();
    graph->Add(9, kKinNodeKindKinematic, 2);
    trafo_test::XyzcCore core;
    core.AttachToGraph(graph, 9);
    // The factor is nonzero but the enable word is 0, so neither a record nor a refresh may reach
    // the graph.
    AxisCouplingParams off = {0, 0.5};
    EXPECT_EQ(ApplyAxisCoupling(off, &core, 1, 0), 0);
    EXPECT_EQ(graph->linkRecords, 0);
    EXPECT_EQ(graph->refreshes, 0);

    AxisCouplingParams on = {1, 0.5};
    // The fake graph's refresh is made to fail, which shows that its code comes back to the caller
    // unchanged although the record was handed over.
    graph->refreshResult = static_cast<int32_t>(0x98110712u);
    EXPECT_EQ(ApplyAxisCoupling(on, &core, 1, 0), static_cast<int32_t>(0x98110712u));
    EXPECT_EQ(graph->linkRecords, 1);
    EXPECT_EQ(graph->lastRecord.kind, kKinLinkRecordKindDofLink);
    EXPECT_EQ(graph->lastRecord.nodeId, 9u);
    EXPECT_EQ(graph->lastRecord.link, 1u);
    EXPECT_EQ(graph->lastRecord.dofIndex, 0u);
    EXPECT_EQ(graph->lastRecord.value, 0.5);
    EXPECT_EQ(graph->refreshes, 1);
    // Outside a configuration, or without a node, nothing happens.
    trafo_test::XyzcCore alone;
    // This core was not attached to a graph, so even an enabled coupling returns 0.
    EXPECT_EQ(ApplyAxisCoupling(on, &alone, 1, 0), 0);
    EXPECT_EQ(ApplyAxisCoupling(on, nullptr, 1, 0), 0);
    // A DOF the node does not have is not handed over; the refresh still runs.
    graph->refreshResult = 0;
    // DOF 4 lies beyond the node's two, so the record count stays at 1 while the refresh count
    // rises to 2.
    EXPECT_EQ(ApplyAxisCoupling(on, &core, 1, 4), 0);
    EXPECT_EQ(graph->linkRecords, 1);
    EXPECT_EQ(graph->refreshes, 2);
}

TEST(TwoAxisCharts, XyAndZcByType) {
    RtSharedPtr<CMcsChart> chart;
    ASSERT_TRUE(CreateXyChart(chart));
    EXPECT_EQ(static_cast<uint32_t>(chart->GetChartType()), kMcsChartTypeXy);
    EXPECT_EQ(chart->GetDofCount(), 2u);
    // The same pointer receives both charts, so the second creation must replace the XY chart that
    // it still holds.
    ASSERT_TRUE(CreateZcChart(chart));
    EXPECT_EQ(static_cast<uint32_t>(chart->GetChartType()), kMcsChartTypeZc);
}
