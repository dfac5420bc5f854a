/*
 * Checks which cam commands the coupling manager accepts or refuses before they take effect. Tests
 * make couplings active with an immediate add and a cycle, then pass a command either to a check
 * that returns a result with a record, or through the rig, which submits it. Refusals are judged
 * by result code and often by the newest log text, accepted checks by the record's reference, on
 * which the trigger depends, and its target, the coupling to be replaced or removed. When a
 * command names no reference, the number of active couplings decides whether one can be found.
 */
#include <gtest/gtest.h>

#include "axis/coupling/coupling_fixtures.h"

namespace {

constexpr int64_t kMs = 1'000'000;

struct CamChecksFixture : ::testing::Test {
    // The tables are declared before the rig and so are destroyed after it and after the couplings
    // made from them.
    PolyCamTable a = MakeIdentityTable(true);
    PolyCamTable b = MakeIdentityTable(false);
    PolyCamTable c = MakeIdentityTable(false);
    CouplingRig rig;
    RtSharedPtr<ScriptedMaster> master = rig.NewMaster();
    RtSharedPtr<CamMasterSource> source = rig.Source(master, 1);

    // An active coupling of `table` through an immediate MC_CamAdd.
    RtSharedPtr<CommandStatus> Running(PolyCamTable& table, uint32_t id, int64_t t) {
        auto status = NewCouplingStatus();
        EXPECT_EQ(rig.CamAdd(CouplingRig::Command(kCamImmediate, 0, &table, id, status),
                             CouplingRig::Coupling(source, table, id, status)),
                  S_OK_);
        EXPECT_EQ(rig.manager.RunCycle(t), S_OK_);
        return status;
    }
    std::string LastMessage() const { return rig.logger.entries.empty() ? "" : rig.logger.entries.back().text; }
};

TEST_F(CamChecksFixture, CycleEndWithoutReferenceTakesTheOneActiveCoupling) {
    Running(a, 11, kMs);
    auto status = NewCouplingStatus();
    auto fresh = CouplingRig::Coupling(source, b, 12, status);
    CamCheckResult r = rig.manager.CheckCamIn(CouplingRig::Command(kCamAtCycleEnd, 0, &b, 12, status), fresh);
    ASSERT_EQ(r.result, S_OK_);
    EXPECT_EQ(r.record.Get()->reference.Lock().Get(), rig.manager.Couplings()[0].Get());
    EXPECT_EQ(r.record.Get()->kind, kCamActivationIn);

    // With two active couplings the reference is ambiguous, so the command that passed before is
    // now refused and yields no record.
    Running(c, 13, 2 * kMs);
    CamCheckResult two = rig.manager.CheckCamIn(CouplingRig::Command(kCamAtCycleEnd, 0, &b, 12, status), fresh);
    EXPECT_EQ(two.result, kHrCamActivationInvalid);
    EXPECT_FALSE(two.record);
    EXPECT_EQ(LastMessage(),
              "MC_CamIn failed. Missing or invalid ActivationOptions.ReferenceObject (error ID: 0x981181b2).");
    EXPECT_EQ(rig.logger.entries.back().type, kLogTypeWarning);
}

TEST_F(CamChecksFixture, UncoupledSlaveReferencesTheNewCoupling) {
    auto status = NewCouplingStatus();
    auto fresh = CouplingRig::Coupling(source, a, 11, status);
    CamCheckResult r = rig.manager.CheckCamIn(CouplingRig::Command(kCamAtCycleEnd, 0, &a, 11, status), fresh);
    ASSERT_EQ(r.result, S_OK_);
    // With nothing coupled yet there is no earlier coupling to refer to, so the new one becomes
    // its own reference.
    EXPECT_EQ(r.record.Get()->reference.Lock().Get(), fresh.Get());

    // Scaling takes mode, offset and factor for the master, then the same for the slave. Master
    // mode 2 is the relative offset, refused here because a cycle end is a point of the cam
    // profile.
    CamCheckResult rel = rig.manager.CheckCamIn(
        CouplingRig::Command(kCamAtCycleEnd, 0, &a, 11, status, Scaling(2, 0, 1, 0, 0, 1)), fresh);
    EXPECT_EQ(rel.result, kHrCamBadParameter);
    EXPECT_EQ(LastMessage(),
              "MC_CamIn failed. Relative MasterOffset and activation modes that depend on the cam table profile are "
              "not supported (error ID: 0x98118148).");
    // Position modes do not depend on the profile.
    EXPECT_EQ(rig.manager.CheckCamIn(
                      CouplingRig::Command(kCamAtMasterPosition, 3, &a, 11, status, Scaling(2, 0, 1, 0, 0, 1)), fresh)
                  .result,
              S_OK_);
}

TEST_F(CamChecksFixture, CamAddWhileImmediateCamInIsPending) {
    auto pending = NewCouplingStatus();
    ASSERT_EQ(rig.CamIn(CouplingRig::Command(kCamImmediate, 0, &a, 11, pending),
                        CouplingRig::Coupling(source, a, 11, pending)),
              S_OK_);
    // No cycle has run, so the command is still waiting, yet its coupling can already be found by
    // id and blocks a second use of the table.
    EXPECT_EQ(pending->PrimaryState(), kCommandReady);
    ASSERT_TRUE(rig.manager.FindCoupling(11));
    auto status = NewCouplingStatus();
    EXPECT_EQ(rig.CamAdd(CouplingRig::Command(kCamImmediate, 0, &a, 11, status),
                         CouplingRig::Coupling(source, a, 11, status)),
              kHrCamTableUse);
    EXPECT_EQ(LastMessage(),
              "MC_CamAdd failed. The cam table to be added is already being used in the slave (error ID: 0x981181b0).");
    // A refused command is finished at once, without a cycle: its state is done, and the error id
    // is what tells it from a success.
    EXPECT_EQ(status->PrimaryState(), kCommandDone);
    EXPECT_EQ(uint32_t(status->PrimaryErrorId()), 0x981181B0u);
    EXPECT_EQ(rig.manager.Activations().Count(), 1u);
}

TEST_F(CamChecksFixture, CamAddRefusesMasterAutoOffset) {
    auto status = NewCouplingStatus();
    // Master mode 3 derives the offset from a coupling that is being replaced, and an add replaces
    // none.
    EXPECT_EQ(rig.manager
                  .CheckCamAdd(CouplingRig::Command(kCamImmediate, 0, &a, 11, status, Scaling(3, 0, 1, 0, 0, 1)),
                               CouplingRig::Coupling(source, a, 11, status))
                  .result,
              kHrCamAutoOffsetRefused);
    EXPECT_EQ(LastMessage(),
              "MC_CamAdd failed. AutoOffset for MasterOffsetMode not supported to add cam table coupling (error ID: "
              "0x981181b3).");
}

TEST_F(CamChecksFixture, CamInMasterAutoOffsetNeedsAtMostOneCoupling) {
    Running(b, 12, kMs);
    auto status = NewCouplingStatus();
    auto fresh = CouplingRig::Coupling(source, a, 11, status);
    CamCheckResult one = rig.manager.CheckCamIn(
        CouplingRig::Command(kCamImmediate, 0, &a, 11, status, Scaling(3, 0, 1, 0, 0, 1)), fresh);
    ASSERT_EQ(one.result, S_OK_);
    // The single active coupling becomes the target from which the automatic offset is taken; a
    // second one leaves no unique choice.
    EXPECT_EQ(one.record.Get()->target.Lock().Get(), rig.manager.Couplings()[0].Get());
    Running(c, 13, 2 * kMs);
    EXPECT_EQ(rig.manager
                  .CheckCamIn(CouplingRig::Command(kCamImmediate, 0, &a, 11, status, Scaling(3, 0, 1, 0, 0, 1)), fresh)
                  .result,
              kHrCamAutoOffsetRefused);
    EXPECT_EQ(LastMessage(),
              "MC_CamIn failed. Autoffset for MasterOffsetMode is only supported for switching/exchanging cam tables "
              "(error ID: 0x981181b3).");
}

TEST_F(CamChecksFixture, CamMasterPositionMustLieInTheReferenceRange) {
    Running(b, 12, kMs);  // range [0, 10]
    auto status = NewCouplingStatus();
    auto fresh = CouplingRig::Coupling(source, c, 13, status);
    // No reference is named, so the range is that of table b, the one active coupling. Its ends
    // have a small tolerance: 5e-13 outside passes, 2e-12 does not. NAN comes last, so the message
    // checked after the loop is its own.
    struct Case {
        double position;
        HRESULT expected;
    } cases[] = {{10 + 5e-13, S_OK_}, {-5e-13, S_OK_}, {10 + 2e-12, kHrCamActivationInvalid},
                 {-2e-12, kHrCamActivationInvalid}, {NAN, kHrCamActivationInvalid}};
    for (const Case& k : cases) {
        CamCommandData cmd = CouplingRig::Command(kCamAtCamMasterPosition, k.position, &c, 13, status);
        EXPECT_EQ(rig.manager.CheckCamAdd(cmd, fresh).result, k.expected) << k.position;
    }
    EXPECT_EQ(LastMessage(), "MC_CamAdd failed. Invalid activation parameters (error ID: 0x981181b2).");
}

TEST_F(CamChecksFixture, CamScalingWithAForeignReference) {
    Running(a, 11, kMs);
    Running(b, 12, 2 * kMs);
    auto status = NewCouplingStatus();
    CamCommandData cmd = CouplingRig::Command(kCamAtMasterPosition, 3, &a, 11, status, Scaling(1, 1, 2, 1, 1, 2));
    // Rescaling table 11 while waiting on table 12 is refused although both are active; naming the
    // rescaled table itself passes.
    cmd.referenceObject = CamObjectInput{&b, 12};
    EXPECT_EQ(rig.CamScaling(cmd), kHrCamActivationInvalid);
    EXPECT_EQ(LastMessage(),
              "MC_CamScaling failed. ActivationOptions.ReferenceObject different from CamObject is not supported "
              "(error ID: 0x981181b2).");
    cmd.referenceObject = CamObjectInput{&a, 11};
    EXPECT_EQ(rig.CamScaling(cmd), S_OK_);
    // A master factor this close to 0 is unusable as a divisor and is refused with the same code
    // as an automatic offset.
    cmd.scaling.masterScaling = 1e-13;
    EXPECT_EQ(rig.CamScaling(cmd), kHrCamAutoOffsetRefused);
    // Assigning a whole new command also drops the reference and scaling set above, so what fails
    // here is that table 13 is not active.
    cmd = CouplingRig::Command(kCamImmediate, 0, &c, 13, status);
    EXPECT_EQ(rig.CamScaling(cmd), kHrCamTableUse);
    EXPECT_EQ(LastMessage(), "MC_CamScaling failed. Invalid cam table. Not active in the slave (error ID: 0x981181b0).");
}

TEST_F(CamChecksFixture, ImmediateCamRemoveHasItsRecordAtOnce) {
    Running(a, 11, kMs);
    auto status = NewCouplingStatus();
    CamCheckResult r = rig.manager.CheckCamRemove(CouplingRig::Command(kCamImmediate, 0, &a, 11, status));
    ASSERT_EQ(r.result, S_OK_);
    EXPECT_EQ(r.record.Get()->kind, kCamActivationRemove);
    // An immediate command waits for nothing, so its record has a target but no reference, and
    // Describe reports reference id 0.
    EXPECT_FALSE(r.record.Get()->reference.Lock());
    EXPECT_EQ(r.record.Get()->target.Lock().Get(), rig.manager.Couplings()[0].Get());
    CamActivationInfo info{};
    r.record.Get()->Describe(info);
    EXPECT_EQ(info.masterId, 1u);
    EXPECT_EQ(info.camId, 11u);
    EXPECT_EQ(info.kind, 5u);
    EXPECT_EQ(info.scaling.masterScaling, 1.0);
    EXPECT_EQ(info.referenceCamId, 0u);
    EXPECT_EQ(rig.manager.CheckCamRemove(CouplingRig::Command(kCamImmediate, 0, &b, 12, status)).result,
              kHrCamTableUse);
    EXPECT_EQ(LastMessage(),
              "MC_CamRemove failed. The cam table to be removed is not active in the slave (error ID: 0x981181b0).");
}

TEST_F(CamChecksFixture, CamExchangeChecks) {
    Running(a, 11, kMs);
    auto status = NewCouplingStatus();
    CamCommandData cmd = CouplingRig::Command(kCamAtCycleEnd, 0, &b, 12, status);
    cmd.removeTable = CamObjectInput{&a, 11};
    CamCheckResult r = rig.manager.CheckCamExchange(cmd, CouplingRig::Coupling(source, b, 12, status));
    ASSERT_EQ(r.result, S_OK_);
    // No reference is named, so the exchange waits on the one active coupling, which is also the
    // one it removes.
    EXPECT_EQ(r.record.Get()->reference.Lock().Get(), rig.manager.Couplings()[0].Get());
    EXPECT_EQ(r.record.Get()->target.Lock().Get(), rig.manager.Couplings()[0].Get());
    // The same command is changed step by step: first the new table is the one already active,
    // then it is valid again but the table to remove was never coupled.
    cmd.camTable = CamObjectInput{&a, 11};
    EXPECT_EQ(rig.manager.CheckCamExchange(cmd, CouplingRig::Coupling(source, a, 11, status)).result, kHrCamTableUse);
    EXPECT_EQ(LastMessage(),
              "MC_CamExchange failed. The cam table to be added is already active in the slave (error ID: 0x981181b0).");
    cmd.camTable = CamObjectInput{&b, 12};
    cmd.removeTable = CamObjectInput{&c, 13};
    EXPECT_EQ(rig.manager.CheckCamExchange(cmd, CouplingRig::Coupling(source, b, 12, status)).result, kHrCamTableUse);
    EXPECT_EQ(LastMessage(),
              "MC_CamExchange failed. The cam table to be removed is not active in the slave (error ID: 0x981181b0).");
}

TEST(CamActivationParameters, ModesAndScalings) {
    // Immediate activation ignores position and reference, so NAN and null pass. A cycle end needs
    // a reference to have an end at all, and 9 is not a known mode.
    EXPECT_TRUE(CheckActivationParameters(kCamImmediate, NAN, nullptr));
    EXPECT_FALSE(CheckActivationParameters(kCamAtCycleEnd, 0, nullptr));
    EXPECT_FALSE(CheckActivationParameters(kCamAtMasterPositionNegative, INFINITY, nullptr));
    EXPECT_FALSE(CheckActivationParameters(9, 0, nullptr));
    // Mode 0 ignores both offset and factor. Mode 3 finds the offset itself, so NAN passes there,
    // but its factor is used and must not be near 0.
    EXPECT_TRUE(IsValidOffsetScaling(0, NAN, 0));
    EXPECT_TRUE(IsValidOffsetScaling(3, NAN, -2));
    EXPECT_FALSE(IsValidOffsetScaling(3, 0, 1e-12));
    EXPECT_FALSE(IsValidOffsetScaling(1, NAN, 1));
    EXPECT_FALSE(IsValidOffsetScaling(2, 0, INFINITY));
    // Negative factors are allowed; the magnitude counts, with 1e-12 too small and 1e-11 enough.
    EXPECT_TRUE(IsValidOffsetScaling(2, -4, -1e-11));
}

}  // namespace
