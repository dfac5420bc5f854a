#include "axis/valve/identification/kycom_parameter_guards.h"

#include <gtest/gtest.h>

#include <string>

#include "axis/support/hydraulic_stand_ins.h"
#include "runtime/services/memory.h"

namespace {

int CountText(const CapturingLogger& logger, const std::string& text) {
    int n = 0;
    for (const auto& e : logger.entries)
        if (e.text == text) ++n;
    return n;
}

TEST(ValveGuards, LinearizationSwitchedByHandIsReportedOnce) {
    CapturingLogger logger;
    HydraulicCurveObject curve;
    ValveLinearizationGuard guard(&logger, &curve);
    guard.Disable();
    EXPECT_TRUE(guard.Check());
    curve.enabled = true;  // by hand
    EXPECT_FALSE(guard.Check());
    EXPECT_FALSE(guard.Check());
    EXPECT_EQ(CountText(logger,
                        "MC_ValveCharacterization: KyCom parameter changed unexpectedly (object: 'Valve Characteristic "
                        "Curve', parameter: 'Enable Valve Linearization', old value: FALSE, new value: TRUE)"),
              1);
    EXPECT_EQ(logger.entries.size(), 1u);
    EXPECT_EQ(logger.entries[0].type, 2u);
    guard.Enable();
    EXPECT_TRUE(guard.Check());
}

TEST(ValveGuards, LinearizationRestoresFlagAndInitialPoints) {
    CapturingLogger logger;
    HydraulicCurveObject curve;
    const ValveCurvePair initial[] = {{-80.0, -1.0}, {0.0, 0.0}, {40.0, 0.5}, {90.0, 1.0}};
    ASSERT_TRUE(LoadValveCurvePoints(*curve.table, initial, 4).ok);
    curve.enabled = true;
    ValveLinearizationGuard guard(&logger, &curve);
    guard.Disable();
    const ValveCurvePair identified[] = {{-70.0, -1.0}, {0.0, 0.0}, {60.0, 1.0}};
    EXPECT_TRUE(guard.CopyData(identified, 3).ok);
    EXPECT_EQ(CountValveCurvePoints(*curve.table), 3u);
    const ValveCurvePair broken[] = {{10.0, -1.0}, {0.0, 0.0}, {60.0, 1.0}};
    ValveGuardCopyResult r = guard.CopyData(broken, 3);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.reason, 2u);
    EXPECT_TRUE(guard.RestoreInitialData().ok);
    guard.Restore();
    EXPECT_TRUE(curve.enabled);
    EXPECT_TRUE(guard.Check());
    RtVector<ValveCurvePair> back;
    CollectValveCurvePoints(*curve.table, back);
    ASSERT_EQ(back.Count(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(back[i].nonlinear, initial[i].nonlinear);
        EXPECT_EQ(back[i].linear, initial[i].linear);
    }
}

TEST(ValveGuards, LinearizationReadFailureWarnsOnceAndFails) {
    CapturingLogger logger;
    HydraulicCurveObject curve;
    curve.readResult = Hr(0x98110701u);
    ValveLinearizationGuard guard(&logger, &curve);
    EXPECT_FALSE(guard.Check());
    EXPECT_FALSE(guard.Check());
    EXPECT_EQ(CountText(logger,
                        "MC_ValveCharacterization: Read parameter 'Enable Valve Linearization' from KyCom object 'Valve "
                        "Characteristic Curve' failed (error ID: 0x98110701)"),
              1);
}

TEST(ValveGuards, EncoderWithoutDeadTimeIsNeitherSwitchedNorWatched) {
    CapturingLogger logger;
    HydraulicEncoder encoder;
    encoder.supported = false;
    DeadTimeCompensationGuard guard(&logger, &encoder, 0x01030013);
    guard.SetNone();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(guard.Check());
    ASSERT_EQ(logger.entries.size(), 1u);
    EXPECT_EQ(logger.entries[0].text,
              "MC_ValveCharacterization: Encoder object (Oid 0x01030013) does not support parameter 'Dead Time "
              "Compensation'. Parameter 'Dead Time Compensation' will NOT be set to 'None' and will NOT be monitored "
              "during valve characterization.");
    EXPECT_EQ(encoder.writes, 0);
}

TEST(ValveGuards, DeadTimeSetToNoneWatchedAndRestored) {
    CapturingLogger logger;
    HydraulicEncoder encoder;
    encoder.mode = 3;
    DeadTimeCompensationGuard guard(&logger, &encoder, 0x01030013);
    guard.SetNone();
    EXPECT_EQ(encoder.mode, 0u);
    EXPECT_TRUE(guard.Check());
    encoder.mode = 1;
    EXPECT_FALSE(guard.Check());
    EXPECT_FALSE(guard.Check());
    EXPECT_EQ(CountText(logger,
                        "MC_ValveCharacterization: KyCom parameter changed unexpectedly (object: 'Encoder', parameter: "
                        "'Dead Time Compensation Mode', old value: 0, new value: 1)"),
              1);
    guard.Restore();
    EXPECT_EQ(encoder.mode, 3u);
    EXPECT_TRUE(guard.Check());
    encoder.readResult = Hr(0x98110702u);
    EXPECT_FALSE(guard.Check());
}

TEST(ValveGuards, PositionLimitEnforcementRefusedDuringAnotherEdit) {
    CapturingLogger logger;
    AxisParameterBlock block;
    block.Active().positionLimitEnforcementEnabled = true;
    PositionLimitEnforcementGuard guard(&logger, &block);
    ASSERT_TRUE(block.BeginEdit());  // someone else edits
    EXPECT_EQ(guard.SetFalse(), kHrValveCharacterizationFailed);
    EXPECT_TRUE(guard.Expected());
    EXPECT_TRUE(block.ReadPositionLimitEnforcement());
    ASSERT_EQ(logger.entries.size(), 1u);
    EXPECT_EQ(logger.entries[0].text,
              "MC_ValveCharacterization: Write KyCom object parameter failed (object: 'Axis', parameter: 'Position "
              "Limit Enforcement Enabled', new value: FALSE)");
    block.EndEdit();
    EXPECT_EQ(guard.SetFalse(), S_OK_);
    EXPECT_FALSE(block.ReadPositionLimitEnforcement());
    EXPECT_EQ(block.changeFlags[0], 1);
    EXPECT_TRUE(guard.Check());
}

TEST(ValveGuards, PositionLimitEnforcementCheckedEveryTimeAndRestored) {
    CapturingLogger logger;
    AxisParameterBlock block;
    block.Active().positionLimitEnforcementEnabled = true;
    PositionLimitEnforcementGuard guard(&logger, &block);
    ASSERT_EQ(guard.SetFalse(), S_OK_);
    // Changed behind the guard: warned on every check.
    ASSERT_TRUE(block.BeginEdit());
    block.Pending()->positionLimitEnforcementEnabled = true;
    ASSERT_EQ(block.Commit(), S_OK_);
    block.EndEdit();
    EXPECT_FALSE(guard.Check());
    EXPECT_FALSE(guard.Check());
    EXPECT_EQ(logger.entries.size(), 2u);
    ASSERT_EQ(guard.Restore(), S_OK_);
    EXPECT_TRUE(block.ReadPositionLimitEnforcement());
    EXPECT_TRUE(guard.Check());
    // A validator that refuses keeps the active set.
    block.RequireValidation([](void*, const AxisParameterSet&) { return Hr(0x98110705u); }, nullptr);
    EXPECT_EQ(guard.SetFalse(), Hr(0x98110705u));
    EXPECT_FALSE(block.ValidationPassed());
    EXPECT_TRUE(block.ReadPositionLimitEnforcement());
    EXPECT_FALSE(block.Editing());
    PositionLimitEnforcementGuard orphan(&logger, nullptr);
    EXPECT_FALSE(orphan.Check());
    EXPECT_EQ(orphan.SetFalse(), kHrValveCharacterizationFailed);
}

TEST(ValveGuards, PositionLimitEditWaitsForAReaderOfThePendingSet) {
    CapturingLogger logger;
    AxisParameterBlock block;
    PositionLimitEnforcementGuard guard(&logger, &block);
    ASSERT_TRUE(block.BeginEdit());
    ASSERT_EQ(block.Commit(), S_OK_);  // the former active set is pending now
    block.EndEdit();
    block.Pending()->useCount = 1;  // still read after the swap
    EXPECT_EQ(guard.SetFalse(), kHrValveCharacterizationFailed);
    block.Pending()->useCount = 0;
    EXPECT_EQ(guard.SetFalse(), S_OK_);
}

TEST(ValveGuards, PositionControllerAndTheSet) {
    CapturingLogger logger;
    HydraulicCurveObject curve;
    HydraulicPositionController controller;
    HydraulicEncoder encoder;
    AxisParameterBlock block;
    block.Active().positionLimitEnforcementEnabled = true;
    KyComParameterGuardSet set;
    set.SetPositionLimitEnforcement(MemNew<PositionLimitEnforcementGuard>(&logger, &block));
    set.SetPositionController(MemNew<PositionControllerEnableGuard>(&logger, &controller));
    set.SetLinearization(MemNew<ValveLinearizationGuard>(&logger, &curve));
    set.SetDeadTime(MemNew<DeadTimeCompensationGuard>(&logger, &encoder, 7u));
    set.PositionLimitEnforcement()->SetFalse();
    ASSERT_EQ(set.PositionController()->Disable(), S_OK_);
    set.Linearization()->Disable();
    set.DeadTime()->SetNone();
    EXPECT_TRUE(set.AllUnchanged());
    controller.enabled = true;
    EXPECT_FALSE(set.AllUnchanged());
    EXPECT_EQ(CountText(logger,
                        "MC_ValveCharacterization: KyCom parameter changed unexpectedly (object: 'Position "
                        "Controller', parameter: 'Enable', old value: FALSE, new value: TRUE)"),
              1);
    controller.switchResult = E_FAIL_;
    EXPECT_EQ(set.PositionController()->Disable(), E_FAIL_);
    EXPECT_TRUE(set.PositionController()->CurrentValue());
    controller.switchResult = S_OK_;
    controller.enabled = false;
    set.RestoreAll();
    EXPECT_TRUE(controller.enabled);
    EXPECT_TRUE(block.ReadPositionLimitEnforcement());
    EXPECT_EQ(encoder.mode, 2u);
    EXPECT_FALSE(curve.enabled);
    EXPECT_TRUE(set.AllUnchanged());
    set.PositionController()->ForwardVelocityDifference(1.5);
    ASSERT_EQ(controller.differences.size(), 1u);
    set.SetDeadTime(nullptr);  // an absent member is skipped
    EXPECT_TRUE(set.AllUnchanged());
}

}  // namespace
