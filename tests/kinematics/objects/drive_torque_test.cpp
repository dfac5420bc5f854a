/*
 * Tests the drive torque element in two parts: its parameter access and its effect on the actuator
 * force. Values go directly into the element as eight-byte doubles, while anything else falls
 * through to the general parameter handling. From SAFEOP on the element has an entry in the axis
 * link registry; once that entry is bound to a DOF, the mapping from DOF to actuator jets adds its
 * torque.
 */
#include "kinematics/objects/drive_torque.h"

#include <gtest/gtest.h>

#include "kinematics/base/acs_dof_coupling.h"
#include "kinematics/objects/axis_link_test_support.h"

namespace {

using axis_link_test::ElementFixture;

class DriveTorqueTest : public ElementFixture {};

TEST_F(DriveTorqueTest, ValuesAreTakenDirectlyAndOnlyAsEightBytes) {
    IServedObject* e = Element(CreateDriveTorque, 0);
    Guid id{};
    e->GetClassId(&id);
    EXPECT_TRUE(id == ClassIdFrom(0x0501000B));
    void* out = nullptr;
    EXPECT_EQ(e->QueryInterface(kIidAcsToDof, &out), kHrInterfaceMissing);

    const uint32_t four = 2;
    // Four bytes do not match the size of a gear ratio, so the write falls through and ends as
    // unknown, leaving the value at 0. The fall-through has more than one outcome: 0x05018123
    // gives the positive code 1, 0x05010123 an error.
    EXPECT_EQ(e->SetObjPara(kPidDriveGearRatio, 4, &four, 0), kHrUnknownParameter);
    EXPECT_EQ(Read<double>(e, kPidDriveGearRatio), 0.0);
    EXPECT_EQ(e->SetObjPara(0x05018123, 4, &four, 0), 1);
    EXPECT_EQ(e->SetObjPara(0x05010123, 4, &four, 0), kHrUnknownParameter);

    ASSERT_EQ(Write<double>(e, kPidDriveGearRatio, 2.5), S_OK_);
    uint8_t buffer[16] = {};
    uint32_t length = sizeof(buffer);
    ASSERT_EQ(e->GetObjPara(kPidDriveGearRatio, &length, buffer, 0), S_OK_);
    EXPECT_EQ(length, 8u);
    double read = 0;
    std::memcpy(&read, buffer, 8);
    EXPECT_EQ(read, 2.5);
    // A buffer that is too short is refused, but the length is still set to the 8 bytes needed, so
    // the caller can try again.
    length = 4;
    EXPECT_EQ(e->GetObjPara(kPidDriveGearRatio, &length, buffer, 0), kHrWrongSize);
    EXPECT_EQ(length, 8u);
    length = 8;
    EXPECT_EQ(e->GetObjPara(kPidDriveGearRatio, &length, buffer, 1), kHrFlagsNotZero);
    EXPECT_EQ(e->GetObjPara(0x05010123, &length, buffer, 0), kHrUnknownParameter);

    // After OP the configuration lock refuses the fall-through, not the values.
    ASSERT_EQ(To(e, kObjStateSafeop), S_OK_);
    ASSERT_GE(To(e, kObjStateOp), 0);
    EXPECT_EQ(e->SetObjPara(kPidDriveGearRatio, 4, &four, 0), kHrParameterLocked);
    EXPECT_EQ(Write<double>(e, kPidDriveViscous, 0.5), S_OK_);
    EXPECT_EQ(Read<double>(e, kPidDriveViscous), 0.5);
}

// J1 3, J2 1, i 2, Coulomb 0.5, viscous 0.01 at 10 deg/s and 100 deg/s^2.
TEST_F(DriveTorqueTest, BoundEntryAddsItsTorqueToTheActuatorForce) {
    axis_link_test::FakeParent* p = Parent<2>(axis_link_test::kParentOid, true);
    IServedObject* e = Element(CreateDriveTorque, 0);
    const struct {
        uint32_t pid;
        double value;
    } values[] = {{kPidDriveInertia1, 3.0},
                  {kPidDriveInertia2, 1.0},
                  {kPidDriveGearRatio, 2.0},
                  {kPidDriveCoulomb, 0.5},
                  {kPidDriveViscous, 0.01}};
    for (const auto& v : values) ASSERT_EQ(Write<double>(e, v.pid, v.value), S_OK_);
    EXPECT_FALSE(Registry().FindAxisLinkEntry(axis_link_test::kElementOid));
    ASSERT_EQ(To(e, kObjStateSafeop), S_OK_);
    // The entry exists only between SAFEOP and the step back to PREOP. Binding has to come after
    // the attach, and the coupling has to be built after the binding, or it would not contain the
    // drive.
    ASSERT_TRUE(Registry().FindAxisLinkEntry(axis_link_test::kElementOid));
    ASSERT_EQ(p->core->GetDofLinks()->BindDof(0, axis_link_test::kElementOid), 0);

    AcsDofCoupling c;
    InitAcsDofCoupling(c);
    ASSERT_EQ(config->graph()->BuildChainCoupling(axis_link_test::kParentOid, c), 0);
    const CoordinateJet dofs[2] = {{0.0, 10.0, 100.0, 0.0}, {0.0, 10.0, 100.0, 0.0}};
    const double dofForces[2] = {0.0, 0.0};
    CoordinateJet acs[kTrafoMaxCoordinates] = {};
    double acsForces[kTrafoMaxCoordinates] = {};
    ASSERT_EQ(MapDofToAcsJets(c, KinematicDefaultRequest(), dofs, dofForces, acs, acsForces), 0);
    // With the rates in radians (0.1745329 and 1.7453293) the value is the sum of three parts:
    // Coulomb 2 * 0.5 = 1, viscous 4 * 0.01 * 0.1745329 = 0.0069813, and inertia 4 * (3 + 1) *
    // 1e-6 * 1.7453293 = 0.0000279. The gear ratio enters once for the Coulomb part and squared
    // for the other two. The second DOF is not bound and gets nothing.
    EXPECT_NEAR(acsForces[0], 1.0070092422760093, 1e-15);
    EXPECT_EQ(acsForces[1], 0.0);

    ASSERT_EQ(To(e, kObjStatePreop), S_OK_);
    EXPECT_FALSE(Registry().FindAxisLinkEntry(axis_link_test::kElementOid));
}

}  // namespace
