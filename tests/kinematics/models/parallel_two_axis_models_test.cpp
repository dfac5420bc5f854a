// The models of the planar parallel two-axis classes: every check message in
// its order (first failure wins, NaN fails), the rail-angle tests read
// modulo 180, the derived rail directions and lever triangles against the
// geometry they stand for, and the parameter ids of each table.
#include "kinematics/models/parallel_two_axis_models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {
namespace parallel_two_axis_models_test_detail {

// Written as the unsigned bit pattern and cast, because the value lies above the largest int32_t;
// the signed code is negative, so a comparison with 0 tells it from success.
constexpr int32_t kInvalid = static_cast<int32_t>(0x98118156u);
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// A model made valid, then one value spoiled: the check names it.
template <class Model>
struct CheckCase {
    std::function<void(Model&)> spoil;
    // Compared as the whole raw text, placeholders such as 0x%08x included, since ParameterCheck
    // hands out the format string unfilled.
    const char* message;
};

// Runs the valid setup and then each spoiled case on a model of its own, so no spoiled value
// carries over. Callers name Model explicitly, because it cannot be deduced from a lambda passed
// for a std::function.
template <class Model>
void ExpectChecks(const std::function<void(Model&)>& valid, std::initializer_list<CheckCase<Model>> cases) {
    Model fresh;
    valid(fresh);
    // A passing check must return 0 and leave the caller's pointer alone; this marker text shows a
    // write.
    const char* message = "untouched";
    EXPECT_EQ(fresh.ParameterCheck(&message), 0);
    EXPECT_STREQ(message, "untouched");
    for (const CheckCase<Model>& c : cases) {
        Model m;
        valid(m);
        c.spoil(m);
        message = nullptr;
        EXPECT_EQ(m.ParameterCheck(&message), kInvalid) << c.message;
        // A failed ASSERT leaves this helper, not the TEST that called it: the remaining cases of
        // this model are skipped and the next model still runs.
        ASSERT_NE(message, nullptr);
        EXPECT_STREQ(message, c.message);
    }
}

}  // namespace parallel_two_axis_models_test_detail
}  // namespace

namespace ptamt = parallel_two_axis_models_test_detail;
using ptamt::CheckCase;

TEST(ParallelTwoAxisModels, ChecksReportTheirFirstFailureInOrder) {
    ptamt::ExpectChecks<CP2dScissors2Model>([](CP2dScissors2Model& m) { m.armLength = 5; },
        {{[](CP2dScissors2Model& m) { m.armLength = 0; }, "Invalid parameter in KyP2D_2Xscissors2 (OID: 0x%08x)! Arm lengths must be > 0!"},
         {[](CP2dScissors2Model& m) { m.armLength = ptamt::kNan; }, "Invalid parameter in KyP2D_2Xscissors2 (OID: 0x%08x)! Arm lengths must be > 0!"}});
    // The first case breaks both arms and expects the left one named; the second breaks the right
    // arm and the first displacement and expects the arm, which fixes the order left, right,
    // displacement.
    ptamt::ExpectChecks<CP2dScissors3Model>(
        [](CP2dScissors3Model& m) { m.leftArmLength = 1, m.rightArmLength = 2, m.displacement[0] = 1, m.displacement[1] = 0.5; },
        {{[](CP2dScissors3Model& m) { m.leftArmLength = 0, m.rightArmLength = 0; }, "Invalid parameter in KyP2D_2Xscissors3 (OID: 0x%08x)! Left arm length must be > 0!"},
         {[](CP2dScissors3Model& m) { m.rightArmLength = ptamt::kNan, m.displacement[0] = 0; }, "Invalid parameter in KyP2D_2Xscissors3 (OID: 0x%08x)! Right arm length must be > 0!"},
         {[](CP2dScissors3Model& m) { m.displacement[0] = 0; }, "Invalid parameter in KyP2D_2Xscissors3 (OID: 0x%08x)! 1st displacement must not be negative!"},
         {[](CP2dScissors3Model& m) { m.displacement[1] = -1; }, "Invalid parameter in KyP2D_2Xscissors3 (OID: 0x%08x)! Right arm length must not be negative!"}});
    // Setting armLength alone must be enough for a pass, so link length and both masses have to
    // default to accepted values. A link mass of -1e-9 still fails: that check has no tolerance
    // below zero.
    ptamt::ExpectChecks<CP2dScissorsModel>([](CP2dScissorsModel& m) { m.armLength = 100; },
        {{[](CP2dScissorsModel& m) { m.armLength = 0, m.linkLength = -1; }, "Invalid parameter in KyP2D_2Xscissors (OID: 0x%08x)! Arm length must be > 0!"},
         {[](CP2dScissorsModel& m) { m.linkLength = -1, m.armMass = -1; }, "Invalid parameter in KyP2D_2Xscissors (OID: 0x%08x)! Link length must not be negative!"},
         {[](CP2dScissorsModel& m) { m.armMass = ptamt::kNan; }, "Invalid parameter in KyP2D_2Xscissors (OID: 0x%08x)! Arm mass must not be negative!"},
         {[](CP2dScissorsModel& m) { m.linkMass = -1e-9; }, "Invalid parameter in KyP2D_2Xscissors (OID: 0x%08x)! Link mass must not be negative!"}});
    // With arms of 100 and a motor displacement of 300 the link must exceed 300 - 2 * 100 = 100.
    // The valid 100.5 passes and exactly 100 fails, so the comparison is strict.
    ptamt::ExpectChecks<CP2dXModel>([](CP2dXModel& m) { m.armLength = 100, m.motorDisplacement = 300, m.linkLength = 100.5; },
        {{[](CP2dXModel& m) { m.armLength = 0; }, "Invalid parameter in KyP2D_2X (OID: 0x%08x)! Arm lengths must be > 0!"},
         {[](CP2dXModel& m) { m.motorDisplacement = 0; }, "Invalid parameter in KyP2D_2X (OID: 0x%08x)! Motor displacement must be > 0!"},
         {[](CP2dXModel& m) { m.linkLength = 100; }, "Invalid parameter in KyP2D_2X (OID: 0x%08x)! Link length must be > MotorDisp - 2 * ArmLength!"}});
    ptamt::ExpectChecks<CP2dLModel>([](CP2dLModel& m) { m.rotorDistance = 1; },
        {{[](CP2dLModel& m) { m.rotorDistance = -1; }, "Invalid parameter in KyP2D_2L (OID: 0x%08x)! Rotor distance must be > 0!"}});
    // The empty setup makes the defaults themselves the valid model. Angles 10 and 190 differ by
    // 180 and give the same rail direction, so they count as equal. A NaN second angle is reported
    // by the equality test, ahead of its own 90 degree test. The text for the first angle has a
    // placeholder of its own, pid: 0x%x.
    ptamt::ExpectChecks<CP2dTableModel>([](CP2dTableModel&) {},
        {{[](CP2dTableModel& m) { m.railAngle[0] = 0, m.railAngle[1] = 180; }, "Invalid parameter in KyP2D_2X_Table (OID: 0x%08x)! Rail angles may not equal modulo 180."},
         {[](CP2dTableModel& m) { m.railAngle[0] = 10, m.railAngle[1] = 190; }, "Invalid parameter in KyP2D_2X_Table (OID: 0x%08x)! Rail angles may not equal modulo 180."},
         {[](CP2dTableModel& m) { m.railAngle[0] = 30, m.railAngle[1] = 30; }, "Invalid parameter in KyP2D_2X_Table (OID: 0x%08x)! Rail angles may not equal modulo 180."},
         {[](CP2dTableModel& m) { m.railAngle[1] = ptamt::kNan; }, "Invalid parameter in KyP2D_2X_Table (OID: 0x%08x)! Rail angles may not equal modulo 180."},
         {[](CP2dTableModel& m) { m.railAngle[0] = 90, m.railAngle[1] = 0; }, "Invalid parameter in KyP2D_2X_Table (pid: 0x%x)! 1st rail angle may not equal 90."},
         {[](CP2dTableModel& m) { m.railAngle[0] = -90; }, "Invalid parameter in KyP2D_2X_Table (pid: 0x%x)! 1st rail angle may not equal 90."},
         {[](CP2dTableModel& m) { m.railAngle[1] = -90; }, "Invalid parameter in KyP2D_2X_Table (OID: 0x%08x)! 2nd rail angle may not equal 90."}});
}

// Mended: an angle of 270 passed as "not 90" and gave a crossing factor near
// 1e14 and axis values to match.
TEST(ParallelTwoAxisModels, RailAnglesAreReadModulo180) {
    struct Case {
        double a1, a2;
        bool valid;
    };
    // 270 is 90 + 180, -270 is 90 - 360 and 450 is 90 + 360, so these all are the forbidden
    // direction, as is 270 for the second angle. 269.999 is just beside it and has to pass.
    const Case cases[] = {{270, 0, false}, {-270, 10, false}, {450, 0, false}, {0, 270, false},
                          {269.999, 0, true}, {10, 100, true}, {0, -45, true}, {180, -45, true}};
    for (const Case& c : cases) {
        CP2dTableModel m;
        m.railAngle[0] = c.a1, m.railAngle[1] = c.a2;
        const char* message = nullptr;
        EXPECT_EQ(m.ParameterCheck(&message), c.valid ? 0 : ptamt::kInvalid) << c.a1 << " " << c.a2;
        if (!c.valid) continue;
        ASSERT_EQ(m.DerivedValues(), 0);
        // At 269.999 degrees the cosine is about 1.7e-5 in size, so the factor comes to about
        // 5.7e4: large, yet well inside the bound.
        EXPECT_LT(std::fabs(m.railCross), 1e6) << c.a1;
    }
}

TEST(ParallelTwoAxisModels, WheelChecksNameTheFirstFailingElement) {
    CP2dCspecificModel m;
    for (double& r : m.wheelRadius) r = 1.0;
    for (double& o : m.wheelOffset) o = 1.0;
    for (double& a : m.wheelAngle) a = 1.0;
    const char* message = nullptr;
    EXPECT_EQ(m.ParameterCheck(&message), 0);
    // Three elements are bad at once. Naming index 6 as the 7th shows that radii are scanned
    // upwards, ahead of index 9, and that radii come before offsets.
    m.wheelRadius[6] = 0.0;
    m.wheelRadius[9] = -1.0;
    m.wheelOffset[0] = 0.0;
    ASSERT_EQ(m.ParameterCheck(&message), ptamt::kInvalid);
    EXPECT_STREQ(message, "Invalid parameter in KyP2D_2Cspecific (OID: 0x%08x)! 7th wheel radius must be > 0!");
    m.wheelRadius[6] = m.wheelRadius[9] = 1.0;
    ASSERT_EQ(m.ParameterCheck(&message), ptamt::kInvalid);
    EXPECT_STREQ(message, "Invalid parameter in KyP2D_2Cspecific (OID: 0x%08x)! 1th offset must be > 0!");
    m.wheelOffset[0] = 1.0;
    // NaN compares false with everything, so the check must have the form "not greater than zero"
    // to catch it; a test for <= 0 would let it through.
    m.wheelAngle[2] = ptamt::kNan;
    ASSERT_EQ(m.ParameterCheck(&message), ptamt::kInvalid);
    EXPECT_STREQ(message, "Invalid parameter in KyP2D_2Cspecific (OID: 0x%08x)! 3th angle must be > 0!");
    EXPECT_FALSE(m.HasDynamicsParameters());
}

TEST(ParallelTwoAxisModels, RailDirectionsCrossWhereBothRailsMeet) {
    CP2dTableModel m;
    m.railAngle[0] = 25.0, m.railAngle[1] = -40.0;
    // For 25 and -40 degrees the crossing factor is sin(-65) / cos(25) = -1, because sin 65 equals
    // cos 25.
    ASSERT_EQ(m.DerivedValues(), 0);
    const double r1 = 25.0 * 3.14159265358979323846 / 180.0, r2 = -40.0 * 3.14159265358979323846 / 180.0;
    EXPECT_NEAR(m.railNormal[0][0], -std::sin(r1), 1e-15);
    EXPECT_NEAR(m.railNormal[1][1], std::cos(r2), 1e-15);
    EXPECT_NEAR(m.railCross, std::sin(r2 - r1) / std::cos(r1), 1e-14);
    // Carriages at q1, q2: the rails q1 + s u1 and q2 + t u2 meet at the
    // point the crossing factor gives (Cramer's rule on [u1, -u2]).
    const double q1 = 3.0, q2 = 11.0, u1x = -std::sin(r1), u1y = std::cos(r1), u2x = -std::sin(r2), u2y = std::cos(r2);
    // Both carriages sit on the x axis, so s u1 - t u2 = (q2 - q1, 0). Here the determinant is sin
    // 65 = 0.906 and t = -8, which puts the meeting point at about (5.86, -6.13).
    const double det = -u1x * u2y + u2x * u1y;
    const double t = -(q2 - q1) * u1y / det;
    EXPECT_NEAR(q2 + t * u2x, (m.railNormal[1][0] / m.railCross) * (q2 - q1) + q2, 1e-12);
    EXPECT_NEAR(t * u2y, (m.railNormal[1][1] / m.railCross) * (q2 - q1), 1e-12);
}

TEST(ParallelTwoAxisModels, LeverTrianglesCloseByTheLawOfCosines) {
    CP2dScissors3Model m;
    // scissorAngle is in degrees. With sides 2 and 1 around 35 degrees the first diagonal is
    // sqrt(4 + 1 - 4 cos 35) = 1.313; with 0.5 as the second side it is 1.616.
    m.rightArmLength = 2.0, m.displacement[0] = 1.0, m.displacement[1] = 0.5, m.scissorAngle = 35.0;
    ASSERT_EQ(m.DerivedValues(), 0);
    // The lever in its own frame: carriage joint at 0, P at R along x, the
    // bar from P at the bend angle back towards the joint.
    const double g = 35.0 * 0.01745329251994329;
    const double px = 2.0, jx = px - std::cos(g), jy = std::sin(g);
    const double tx = px - 0.5 * std::cos(g), ty = 0.5 * std::sin(g);
    EXPECT_NEAR(m.diagonal[0], std::hypot(jx, jy), 1e-14);
    EXPECT_NEAR(m.diagonal[1], std::hypot(tx, ty), 1e-14);
    // Angle at J between the directions to the joint and to P.
    const double cj = ((-jx) * (px - jx) + (-jy) * (-jy)) / (std::hypot(jx, jy) * 1.0);
    EXPECT_NEAR(m.triangleCos[0], cj, 1e-14);
    const double ct = ((-tx) * (px - tx) + (-ty) * (-ty)) / (std::hypot(tx, ty) * 0.5);
    EXPECT_NEAR(m.triangleCos[2], ct, 1e-14);
    EXPECT_NEAR(m.angleSinCos[0], std::sin(g), 1e-15);
    // A fresh block holds sin 0, cos 1 and zeros.
    CP2dScissors3Model fresh;
    EXPECT_EQ(fresh.angleSinCos[1], 1.0);
    EXPECT_EQ(fresh.diagonal[0], 0.0);
}

TEST(ParallelTwoAxisModels, TablesCarryTheClassIds) {
    // The id lists stay valid because Row is an aggregate initialised in place, which extends the
    // life of their arrays; a constructor taking the list would leave it dangling.
    struct Row {
        std::function<void(FieldTable&)> build;
        std::initializer_list<uint32_t> ids;
    };
    const CP2dYModel y;
    const CP2dScissors2Model s2;
    const CP2dTableModel table;
    const CP2dScissors3Model s3;
    const CP2dScissorsModel s;
    const CP2dXModel x;
    const CP2dLModel l;
    const CP2dCspecificModel spec;
    const Row rows[] = {
        {[&](FieldTable& t) { y.BuildParamTable(t, &y); }, {0x05010070, 0x05010071, 0x05010072}},
        {[&](FieldTable& t) { s2.BuildParamTable(t, &s2); }, {0x05010020}},
        {[&](FieldTable& t) { table.BuildParamTable(t, &table); }, {0x05010020, 0x05010060, 0x05010061}},
        {[&](FieldTable& t) { s3.BuildParamTable(t, &s3); }, {0x05010020, 0x05010021, 0x05010022, 0x05010023, 0x05010060}},
        {[&](FieldTable& t) { s.BuildParamTable(t, &s); }, {0x05010020, 0x05010021, 0x05010040, 0x05010041}},
        {[&](FieldTable& t) { x.BuildParamTable(t, &x); }, {0x05010020, 0x05010021, 0x05010022}},
        {[&](FieldTable& t) { l.BuildParamTable(t, &l); }, {0x05010020, 0x05010021, 0x05010022}},
        {[&](FieldTable& t) { spec.BuildParamTable(t, &spec); }, {0x05010020, 0x05010031, 0x05010032, 0x05010038, 0x05010039, 0x0501003B}},
    };
    int i = 0;
    for (const Row& row : rows) {
        FieldTable t;
        row.build(t);
        for (uint32_t id : row.ids) EXPECT_NE(t.Find(id), nullptr) << i << " " << std::hex << id;
        ++i;
    }
    // The rail angles default to 0 and -45 and read back by id.
    FieldTable t;
    table.BuildParamTable(t, &table);
    double second = 0.0;
    ASSERT_EQ(ReadParamById(t, &table, 0x05010061, 8, &second), 0);
    EXPECT_EQ(second, -45.0);
}
