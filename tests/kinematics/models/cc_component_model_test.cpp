/*
 * Checks the length validation of one model and the parameter table of another. The first test
 * expects an error code, a message template and the id of the offending length; the second writes
 * parameters by id and reads them back through the model.
 */
#include "kinematics/models/cc_component_model.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

TEST(CcComponentModel, CheckNamesTheFirstFailingLength) {
    const double nan = std::nan("");
    struct Case {
        double l1, l2;
        int32_t code;
        uint32_t pid;
        const char* reason;
    };
    // The inner length is checked first, so {0, 0} reports the inner id alone. Lengths of 1e-300
    // pass because the limit is strictly zero, without a tolerance.
    const Case cases[] = {
        {100, 50, 0, 0, nullptr},
        {1e-300, 1e-300, 0, 0, nullptr},
        {0, 0, kCcComponentInvalid, 0x05010020, "Inner arm length (pid: 0x%x) must be > 0!"},
        {-1, 50, kCcComponentInvalid, 0x05010020, "Inner arm length"},
        {nan, 50, kCcComponentInvalid, 0x05010020, "Inner arm length"},
        {100, 0, kCcComponentInvalid, 0x05010021, "Outer arm length (pid: 0x%x) must be > 0!"},
        {100, nan, kCcComponentInvalid, 0x05010021, "Outer arm length"},
    };
    for (const Case& c : cases) {
        CCcComponentModel m;
        m.armLength[0] = c.l1;
        m.armLength[1] = c.l2;
        const char* message = nullptr;
        EXPECT_EQ(m.ParameterCheck(&message), c.code) << c.l1 << " " << c.l2;
        if (c.reason == nullptr) {
            EXPECT_EQ(message, nullptr);
            continue;
        }
        ASSERT_NE(message, nullptr);
        // The prefix is 49 characters long and still contains its format placeholder. The message
        // is a template, and the id to fill in is supplied separately in checkMessageValue.
        EXPECT_EQ(std::strncmp(message, "Invalid parameter in CC-component (OID: 0x%08x)! ", 49), 0) << message;
        EXPECT_NE(std::strstr(message, c.reason), nullptr) << message;
        EXPECT_EQ(m.checkMessageValue, c.pid);
    }
}

TEST(CcComponentModel, ParametersByIdAndNoBodies) {
    CCcArmModel m;
    FieldTable table;
    // The table is built for this model, and the writes below pass the same object.
    m.BuildParamTable(table, &m);
    const double l1 = 250.0, l2 = 125.0, p42 = 4.0;
    // The fourth argument is the size in bytes, 8 for one double.
    EXPECT_EQ(WriteParamById(table, &m, 0x05010020, 8, &l1), 0);
    EXPECT_EQ(WriteParamById(table, &m, 0x05010021, 8, &l2), 0);
    EXPECT_EQ(WriteParamById(table, &m, 0x05010042, 8, &p42), 0);
    EXPECT_EQ(m.InnerArmLength(), 250.0);
    EXPECT_EQ(m.OuterArmLength(), 125.0);
    EXPECT_EQ(m.p42[0], 4.0);
    RigidBodyRecord body{};
    body.values[9] = 3.0;
    // The 80 bytes are ten doubles, so values[9] is the last one and shows that the whole record
    // was copied.
    EXPECT_EQ(WriteParamById(table, &m, 0x05010053, 80, &body), 0);
    EXPECT_EQ(m.bodyParam[3].values[9], 3.0);
    // Stored, but the class has no link bodies and no dynamics.
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(m.GetLinkBody(i).values[9], 0.0);
    EXPECT_FALSE(m.HasDynamicsParameters());
    // The empty ids take any write and change nothing.
    for (uint32_t pid : {0x05010040u, 0x05010041u, 0x05010072u, 0x05010081u, 0x05010082u}) {
        const double v = 9.0;
        EXPECT_EQ(WriteParamById(table, &m, pid, 8, &v), 0) << std::hex << pid;
        // Even a size of 3 is accepted, so these ids ignore the size along with the value.
        EXPECT_EQ(WriteParamById(table, &m, pid, 3, &v), 0) << std::hex << pid;
    }
    EXPECT_EQ(m.InnerArmLength(), 250.0);
}
