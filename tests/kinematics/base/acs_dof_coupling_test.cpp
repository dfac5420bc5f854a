/*
 * Maps jets between actuator slots and DOFs in both directions and compares the results with
 * values worked out by hand. A coupling is prepared in a fixed order: initialise it, set the index
 * maps, fill the coefficients, then call ComputeCouplingInverse. The inverse comes from the
 * coefficients and the DOF-to-actuator direction depends on it, so coefficients changed later need
 * another ComputeCouplingInverse. Further tests cover refused index lists, matrices without an
 * inverse, the torque terms of an axis link and a coupling model that drives a linked slot.
 */
#include "kinematics/base/acs_dof_coupling.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
namespace acs_dof_coupling_test_detail {

// A one-to-one coupling of n DOFs onto n actuator slots.
void MakeIdentityCoupling(AcsDofCoupling& c, uint32_t n) {
    InitAcsDofCoupling(c);
    // Holds kTrafoMaxCoordinates ids, so n must not exceed that; the largest n passed in these
    // tests is 16.
    uint32_t ids[kTrafoMaxCoordinates];
    for (uint32_t i = 0; i < n; ++i) ids[i] = 100 + i;
    // ASSERT_EQ needs a function returning void, which is why the helper fills its argument and
    // returns nothing.
    ASSERT_EQ(SetCouplingIndexMaps(c, ids, n, ids, n, ids, n), 0);
    // Rows are DOFs and columns are actuators, n per row, so i * n + i walks the diagonal: 0, 4
    // and 8 for n = 3. The entries beside it are not written and have to be zero already.
    for (uint32_t i = 0; i < n; ++i) c.coefficientMatrix[i * n + i] = 1.0;
    ComputeCouplingInverse(c);
}

// q = 2a + 3b on actuators a, b.
void MakeWeightedCoupling(AcsDofCoupling& c) {
    InitAcsDofCoupling(c);
    // Two columns and one DOF row: coefficient 0 belongs to slot 1, coefficient 1 to slot 2.
    const uint32_t slots[] = {1, 2};
    const uint32_t dof[] = {13};
    ASSERT_EQ(SetCouplingIndexMaps(c, slots, 2, slots, 2, dof, 1), 0);
    c.coefficientMatrix[0] = 2.0;
    c.coefficientMatrix[1] = 3.0;
    ComputeCouplingInverse(c);
}

// Output slot driven by actuator index 0 at twice its jet.
class DoublingModel final : public IAcsDofCouplingModel {
public:
    // Has to match an id in the coupling's linked slot list; the model test below lists slot 7
    // there.
    uint32_t OutputSlotId() const override { return 7; }
    // The output is written even when fail is set, so a caller can detect the failure only by the
    // return value.
    int32_t JetFromActuators(const CoordinateJet* acs, const uint32_t*, uint32_t, CoordinateJet& out) override {
        out = {2 * acs[0].pos, 2 * acs[0].vel, 2 * acs[0].acc, 2 * acs[0].jerk};
        return fail;
    }
    int32_t ActuatorsFromJet(const CoordinateJet& out, const uint32_t*, uint32_t, CoordinateJet* acs) override {
        acs[0] = {out.pos / 2, out.vel / 2, out.acc / 2, out.jerk / 2};
        return fail;
    }
    // The two counters show whether the follow-up call ran after a conversion and how often.
    void UpdateAfterForward(const uint32_t*, uint32_t, const CoordinateJet*) override { ++forwardUpdates; }
    void UpdateAfterInverse(const uint32_t*, uint32_t, const CoordinateJet*) override { ++inverseUpdates; }
    // Returned by both conversions; 0 means success.
    int32_t fail = 0;
    int forwardUpdates = 0;
    int inverseUpdates = 0;
};

}  // namespace acs_dof_coupling_test_detail
}  // namespace

namespace adct = acs_dof_coupling_test_detail;

// Exact comparison is meant here, since factors of 1 and 0 change no value. The forces come back
// unchanged too, although the jets are moving, so axis links left in their initial state must add
// no torque.
TEST(AcsDofCouplingTest, OneToOneJetsEqualBothWays) {
    AcsDofCoupling c;
    adct::MakeIdentityCoupling(c, 3);
    const KinEvalRequest r = KinematicDefaultRequest();
    const CoordinateJet acs[3] = {{1, 2, 3, 4}, {-5, 6, -7, 8}, {0.5, 0, 0, 0}};
    CoordinateJet dof[3];
    ASSERT_EQ(MapAcsToDofJets(c, r, acs, dof), 0);
    CoordinateJet back[3];
    double forcesIn[3] = {1, 2, 3}, forcesOut[3] = {};
    ASSERT_EQ(MapDofToAcsJets(c, r, dof, forcesIn, back, forcesOut), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dof[i].pos, acs[i].pos);
        EXPECT_EQ(dof[i].jerk, acs[i].jerk);
        EXPECT_EQ(back[i].vel, acs[i].vel);
        EXPECT_EQ(forcesOut[i], forcesIn[i]);
    }
}

// For the single row [2 3] the pseudo-inverse is the transposed row divided by 2 * 2 + 3 * 3 = 13,
// which gives 2/13 and 3/13. A DOF position of 13 then splits into 2 and 3, the smallest pair with
// 2a + 3b = 13, and velocity 26 gives 26 * 3 / 13 = 6 on the second actuator.
TEST(AcsDofCouplingTest, WeightedPseudoInverse) {
    AcsDofCoupling c;
    adct::MakeWeightedCoupling(c);
    EXPECT_NEAR(c.inverseMatrix[0], 2.0 / 13.0, 1e-16);
    EXPECT_NEAR(c.inverseMatrix[1], 3.0 / 13.0, 1e-16);
    EXPECT_NEAR(c.inverseMatrix[0], 0.15384615384615385, 1e-16);
    EXPECT_NEAR(c.inverseMatrix[1], 0.23076923076923078, 1e-16);
    const KinEvalRequest r = KinematicDefaultRequest();
    const CoordinateJet q[1] = {{13, 26, 0, -13}};
    CoordinateJet acs[2];
    // Both force pointers may be null when only motion is wanted.
    ASSERT_EQ(MapDofToAcsJets(c, r, q, nullptr, acs, nullptr), 0);
    EXPECT_NEAR(acs[0].pos, 2.0, 1e-14);
    EXPECT_NEAR(acs[1].pos, 3.0, 1e-14);
    EXPECT_NEAR(acs[1].vel, 6.0, 1e-14);
    // Round trip: the pseudo-inverse is a right inverse.
    CoordinateJet q2[1];
    ASSERT_EQ(MapAcsToDofJets(c, r, acs, q2), 0);
    EXPECT_NEAR(q2[0].pos, 13.0, 1e-13);
    EXPECT_NEAR(q2[0].jerk, -13.0, 1e-13);
}

// Three independent DOFs cannot be reached with two slots, so no right inverse exists. The mapping
// still returns 0 and delivers zero jets, which means a caller gets no error from this case.
TEST(AcsDofCouplingTest, MoreDofsThanSlotsOrSingularLeavesZeroInverse) {
    AcsDofCoupling c;
    InitAcsDofCoupling(c);
    const uint32_t slots[] = {1, 2};
    const uint32_t dofs[] = {5, 6, 7};
    ASSERT_EQ(SetCouplingIndexMaps(c, slots, 2, slots, 2, dofs, 3), 0);
    for (int i = 0; i < 6; ++i) c.coefficientMatrix[i] = 1.0 + i;
    ComputeCouplingInverse(c);
    const KinEvalRequest r = KinematicDefaultRequest();
    const CoordinateJet q[3] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}};
    // The nines prove that the zeros checked below are really written.
    CoordinateJet acs[2] = {{9, 9, 9, 9}, {9, 9, 9, 9}};
    ASSERT_EQ(MapDofToAcsJets(c, r, q, nullptr, acs, nullptr), 0);
    EXPECT_EQ(acs[0].pos, 0.0);
    EXPECT_EQ(acs[1].jerk, 0.0);

    // A singular square matrix: zero inverse, no reads beyond the tables.
    ASSERT_EQ(SetCouplingIndexMaps(c, slots, 2, slots, 2, dofs, 2), 0);
    // The second row is twice the first, so the determinant is 1 * 4 - 2 * 2 = 0.
    c.coefficientMatrix[0] = 1.0, c.coefficientMatrix[1] = 2.0;
    c.coefficientMatrix[2] = 2.0, c.coefficientMatrix[3] = 4.0;
    ComputeCouplingInverse(c);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c.inverseMatrix[i], 0.0);
}

// Each of the three lists is made too long in turn. A refusal must leave the coupling as it was:
// the count stays 2 and the first slot id stays 100, whereas the refused list starts with 0.
TEST(AcsDofCouplingTest, ListsAboveSixteenRefused) {
    AcsDofCoupling c;
    adct::MakeIdentityCoupling(c, 2);
    uint32_t ids[17];
    for (uint32_t i = 0; i < 17; ++i) ids[i] = i;
    EXPECT_EQ(SetCouplingIndexMaps(c, ids, 17, ids, 2, ids, 2), kCouplingListTooLong);
    EXPECT_EQ(SetCouplingIndexMaps(c, ids, 2, ids, 17, ids, 2), kCouplingListTooLong);
    EXPECT_EQ(SetCouplingIndexMaps(c, ids, 2, ids, 2, ids, 17), kCouplingListTooLong);
    EXPECT_EQ(c.actuatorCount, 2u);
    EXPECT_EQ(c.actuatorSlotIds[0], 100u);
    // Sixteen is fine.
    adct::MakeIdentityCoupling(c, 16);
    // Index 255, the last element of a full 16 x 16 table.
    EXPECT_EQ(c.inverseMatrix[15 * 16 + 15], 1.0);
}

// The incoming force is zero, so the result is the link's torque alone. In the second case 36 and
// 360 degrees become 0.62832 and 6.2832 rad, and times g = 10 they are 6.2832 and 62.832. The sum
// 2 + 1500e-6 * 62.832 + 0.5 * 6.2832 = 5.23584 is multiplied by g again, giving 52.3584.
TEST(AcsDofCouplingTest, DriveTorqueTerms) {
    struct Case {
        double J1, J2, g, Fc, d, vel, acc, expected, tol;
    };
    const Case cases[] = {
        {0, 0, 1, 5, 0, -10, 0, -5.0, 0.0},
        {1000, 500, 10, 2, 0.5, 36, 360, 52.35840433197487, 1e-12},
        {0, 0, 1, 5, 0, 0, 0, 5.0, 0.0},  // standstill counts as positive
    };
    const KinEvalRequest r = KinematicDefaultRequest();
    for (const Case& k : cases) {
        AcsDofCoupling c;
        adct::MakeIdentityCoupling(c, 1);
        c.axisLinks[0] = {1, k.J1, k.J2, k.g, k.Fc, k.d};
        const CoordinateJet q[1] = {{0, k.vel, k.acc, 0}};
        const double f[1] = {0.0};
        CoordinateJet acs[1];
        double fa[1] = {0.0};
        ASSERT_EQ(MapDofToAcsJets(c, r, q, f, acs, fa), 0);
        if (k.tol == 0.0)
            EXPECT_EQ(fa[0], k.expected);
        else
            EXPECT_NEAR(fa[0], k.expected, k.tol);
        // Independent form of the same law.
        const double w = k.vel * M_PI / 180.0 * k.g, a = k.acc * M_PI / 180.0 * k.g;
        // The sign test is w < 0, so w = 0 takes +Fc, just as the standstill case expects.
        const double tau = (w < 0 ? -k.Fc : k.Fc) + (k.J1 + k.J2) * 1e-6 * a + k.d * w;
        EXPECT_NEAR(fa[0], k.g * tau, 1e-12);
    }
}

// Actuator slot 3 does not appear in the linked list, so there is no direct pair and slot 7 gets
// its jet from the model alone: 1.5 is doubled to 3.0, and the way back halves it again.
TEST(AcsDofCouplingTest, ModelsDriveTheirSlotAndStopOnFailure) {
    AcsDofCoupling c;
    InitAcsDofCoupling(c);
    const uint32_t acsIds[] = {3};
    const uint32_t linked[] = {7};
    const uint32_t dofs[] = {20};
    ASSERT_EQ(SetCouplingIndexMaps(c, acsIds, 1, linked, 1, dofs, 1), 0);
    EXPECT_EQ(c.directPairCount, 0u);
    c.coefficientMatrix[0] = 1.0;
    ComputeCouplingInverse(c);
    adct::DoublingModel model;
    c.couplingModels[0] = &model;
    c.modelCount = 1;
    KinEvalRequest r = KinematicDefaultRequest();
    // The update counts are checked under this mode only.
    r.mode = 2;
    const CoordinateJet acs[1] = {{1.5, 1, 0, 0}};
    CoordinateJet q[1];
    ASSERT_EQ(MapAcsToDofJets(c, r, acs, q), 0);
    EXPECT_EQ(q[0].pos, 3.0);
    EXPECT_EQ(model.forwardUpdates, 1);
    CoordinateJet back[1];
    ASSERT_EQ(MapDofToAcsJets(c, r, q, nullptr, back, nullptr), 0);
    EXPECT_EQ(back[0].pos, 1.5);
    EXPECT_EQ(model.inverseUpdates, 1);
    // The model's code must come back unchanged, and the update must not follow a failed
    // conversion, so the counter stays at 1.
    model.fail = -7;
    EXPECT_EQ(MapAcsToDofJets(c, r, acs, q), -7);
    EXPECT_EQ(model.forwardUpdates, 1);
}
