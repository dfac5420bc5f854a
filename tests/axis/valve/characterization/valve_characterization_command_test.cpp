/*
 * Checks how characterization requests are validated and follows the main command through its
 * whole life on a simulated axis: settings switched at creation, identification, the write of the
 * curve file and the restore. The check tests change single fields of a valid request and compare
 * the returned code and the log text. The command tests go through Create, Start and then Cycle or
 * RunToEnd, in that order, and provoke failures by setting a result on a simulated object or on
 * the file port. What counts in each ending is which curve is left in the table, which settings
 * are back and which code the command returns.
 */
#include "axis/valve/characterization/valve_characterization_command.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "axis/support/requester_command.h"
#include "axis/support/test_axis.h"
#include "axis/support/valve_command_rig.h"
#include "axis/valve/characterization/characterization_checks.h"

namespace {

// An axis range of [-1e6, 1e6].
struct CheckProvider final : AxisParameterProvider {
    PositionLimits limits{true, -1e6, 1e6};
    DynamicLimits GetMaxDynamics() override { return {1000.0, 1e5, 1e5, 1e6}; }
    DynamicLimits GetDefaultDynamics(const char*, const DynamicLimits&) override { return {100.0, 1e3, 1e3, 1e4}; }
    PositionLimits GetPositionLimits() override { return limits; }
    bool IsFeedEnabledPositive() override { return true; }
    bool IsFeedEnabledNegative() override { return true; }
    double GetModuloPeriod() override { return 360.0; }
    double GetModuloTolerance() override { return 1e-9; }
};

// One change to an otherwise valid request and what the check must answer. A null message means
// that only the code and the number of log entries are compared.
struct CheckCase {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything and each case
    // stands by itself.
    void (*edit)(ValveIdentificationRequest&);
    uint32_t code;  // 0: passes
    const char* message;
};

TEST(ValveCharacterizationChecks, RulesInOrderWithTheirMessagesAndCodes) {
    // Bounds are tried from both sides: a step size of 0.0019 fails, 0.002 and 1.0 pass, 1.01
    // fails. Zero is allowed for the settling time but not for the output limit, and position
    // limits that are equal leave no travel and are refused.
    const CheckCase cases[] = {
        {"stepsize below", [](ValveIdentificationRequest& r) { r.outputStepsize = 0.0019; }, 0x98118148,
         "MC_ValveCharacterization: Output stepsize must be between (including) 0.002000 and 1.000000 (output "
         "stepsize: 0.001900, error ID: 0x98118148)"},
        {"stepsize lowest", [](ValveIdentificationRequest& r) { r.outputStepsize = 0.002; }, 0, nullptr},
        {"stepsize highest", [](ValveIdentificationRequest& r) { r.outputStepsize = 1.0; }, 0, nullptr},
        {"stepsize above", [](ValveIdentificationRequest& r) { r.outputStepsize = 1.01; }, 0x98118148, nullptr},
        {"stepsize NaN", [](ValveIdentificationRequest& r) { r.outputStepsize = kInvalidMarker; }, 0x98118148, nullptr},
        {"limits equal",
         [](ValveIdentificationRequest& r) { r.positionLimitNegative = r.positionLimitPositive = 5.0; }, 0x98118196,
         "MC_ValveCharacterization: Position limits invalid (position limit negative: 5.000000, position limit "
         "positive: 5.000000, error ID: 0x98118196)"},
        {"limit a marker", [](ValveIdentificationRequest& r) { r.positionLimitPositive = 1e301; }, 0x98118196, nullptr},
        {"limits beyond the axis", [](ValveIdentificationRequest& r) { r.positionLimitPositive = 2e6; }, 0x98118196,
         "MC_ValveCharacterization: Position limits exceed axis position limits (position limit negative: 0.000000, "
         "position limit positive: 2000000.000000, axis minimum position: -1000000.000000, axis maximum position: "
         "1000000.000000, error ID: 0x98118196)."},
        {"settling negative", [](ValveIdentificationRequest& r) { r.settlingTime = -0.5; }, 0x981181b7,
         "MC_ValveCharacterization: Settling time must be non-negative (settling time: -0.500000, error ID: "
         "0x981181b7)"},
        {"settling zero", [](ValveIdentificationRequest& r) { r.settlingTime = 0.0; }, 0, nullptr},
        {"recovery negative", [](ValveIdentificationRequest& r) { r.recoveryTime = -1.0; }, 0x981181b7, nullptr},
        {"travel negative", [](ValveIdentificationRequest& r) { r.minDeltaPosition = -1.0; }, 0x98118148, nullptr},
        {"output limit zero", [](ValveIdentificationRequest& r) { r.outputLimit = 0.0; }, 0x98118146,
         "MC_ValveCharacterization: Output limit must be between (excluding) 0.0 and (including) 1.0. (output "
         "limit: 0.000000, error ID: 0x98118146)"},
        {"output limit one", [](ValveIdentificationRequest& r) { r.outputLimit = 1.0; }, 0, nullptr},
        {"output limit above", [](ValveIdentificationRequest& r) { r.outputLimit = 1.1; }, 0x98118146, nullptr},
        {"strategy 2", [](ValveIdentificationRequest& r) { r.u104 = 2; }, 0x98118148,
         "MC_ValveCharacterization: Invalid deceleration strategy (deceleration strategy: 2, valid values: (0, 1), "
         "error ID: 0x98118148)"},
        {"Decompress", [](ValveIdentificationRequest& r) { r.strategy = kValveOptionDecompress; }, 0x98118148,
         "MC_ValveCharacterization: Invalid option (option: 1, valid values: (0, 2, 3, 4, 5), error ID: "
         "0x98118148)"},
        {"option 6", [](ValveIdentificationRequest& r) { r.strategy = 6; }, 0x98118148, nullptr},
        {"option 5", [](ValveIdentificationRequest& r) { r.strategy = 5; }, 0, nullptr},
        {"no curve", [](ValveIdentificationRequest& r) { r.links.curve.ref.Reset(); }, 0x9811071a,
         "MC_ValveCharacterization: ValveCharacteristicCurve KyCom object not found (error ID: 0x9811071a)."},
        {"no controller", [](ValveIdentificationRequest& r) { r.links.positionController.ref.Reset(); }, 0x9811071a,
         "MC_ValveCharacterization: PositionController KyCom object not found (error ID: 0x9811071a)."},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh rig for each case, so that neither an edit nor a log entry carries over to the
        // next one.
        ValveCommandRig rig;
        CheckProvider provider;
        c.edit(rig.request);
        EXPECT_EQ(uint32_t(CheckValveCharacterizationRequest(rig.request, provider, rig.logger)), c.code);
        // A refused request logs exactly one entry and an accepted one logs none, so a caller sees
        // one reason and not a list.
        ASSERT_EQ(rig.logger.entries.size(), c.code ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(rig.logger.entries[0].text, c.message);
        }
        if (c.code == 0x9811071a) {
            EXPECT_EQ(rig.logger.entries[0].type, kLogTypeError);
        }
    }
}

TEST(ValveCharacterizationChecks, WithClientsTheMessagesNameTheAxis) {
    ValveCommandRig rig;
    CheckProvider provider;
    // One entry is enough to change the wording: with a client present the messages carry the axis
    // oid, since several axes may then write to the same log.
    rig.request.clients.PushBack(ValveClientEntry{});
    rig.request.positionLimitNegative = -2e6;
    EXPECT_EQ(CheckValveCharacterizationRequest(rig.request, provider, rig.logger), kHrValvePositionLimits);
    // Back inside the axis range, so that the second call gets past the limits and reaches the
    // missing curve.
    rig.request.positionLimitNegative = 0.0;
    rig.request.links.curve.ref.Reset();
    EXPECT_EQ(CheckValveCharacterizationRequest(rig.request, provider, rig.logger), kHrValveObjectNotFound);
    ASSERT_EQ(rig.logger.entries.size(), 2u);
    // rfind with position 0 matches only at the start of the text, so this is a prefix test that
    // leaves the numbers after the oid open.
    EXPECT_EQ(rig.logger.entries[0].text.rfind(
                  "MC_ValveCharacterization: Position limits exceed axis position limits (axis oid: 0x01030010, ", 0),
              0u);
    EXPECT_EQ(rig.logger.entries[1].text,
              "MC_ValveCharacterization: ValveCharacteristicCurve KyCom object not found (axis oid: 0x01030010, error "
              "ID: 0x9811071a).");
}

TEST(ValveClientChecks, MaximumLagControllerAndLimits) {
    HydraulicAxisObjects axis(ValveRigOptions{});
    CheckProvider provider;
    RtSharedPtr<ValveCharacterizationRun> run = MakeShared<ValveCharacterizationRun>();
    // Returns a fresh record that passes the check, so that each part below starts from a valid
    // state. Only the position controller is linked, and that is enough for this check.
    const auto make = [&] {
        ValveClientRecord r;
        r.clientAxisOid = 0x01030020;
        r.positionLimitNegative = 0.0;
        r.positionLimitPositive = 1000.0;
        r.maximumLag = 5.0;
        r.links.positionController.ref = HydraulicAxisObjects::Ref<IPositionController>(&axis.controller);
        r.run = run;
        return r;
    };
    CapturingLogger logger;
    ValveClientRecord r = make();
    // The lower bound has a small tolerance: -1e-13 still counts as zero, -1e-11 does not.
    r.maximumLag = -1e-13;
    EXPECT_EQ(CheckValveClientRequest(r, provider, logger), S_OK_);
    r.maximumLag = -1e-11;
    EXPECT_EQ(CheckValveClientRequest(r, provider, logger), kHrValvePositionLimits);
    ASSERT_EQ(logger.entries.size(), 1u);
    // The value is printed with six decimals, so -1e-11 appears as -0.000000 although it was
    // refused.
    EXPECT_EQ(logger.entries[0].text,
              "MC_ValveCharacterization: Invalid 'MaximumLag' (reason: value must be valid command value greater than "
              "or equal to 0, actual: -0.000000, axis oid: 0x01030020, error ID: 0x98118196)");
    // Not negative, yet refused: the value must also be a valid command value.
    r.maximumLag = 1e300;
    EXPECT_EQ(CheckValveClientRequest(r, provider, logger), kHrValvePositionLimits);

    // 'Enabled': a failed read passes its code on silently, FALSE is told.
    r = make();
    // Emptied first, because the next check has to show that nothing at all is logged.
    logger.entries.clear();
    axis.controller.readResult = E_FAIL_;
    EXPECT_EQ(CheckValveClientRequest(r, provider, logger), E_FAIL_);
    EXPECT_TRUE(logger.entries.empty());
    axis.controller.readResult = S_OK_;
    axis.controller.enabled = false;
    // The failed read above left the run alone. Only a controller that really reads as disabled is
    // recorded there, and this line separates the two cases.
    EXPECT_FALSE(run->ClientFailed());
    EXPECT_EQ(CheckValveClientRequest(r, provider, logger), kHrValveParameterChanged);
    EXPECT_EQ(run->ClientError(), kHrValveParameterChanged);
    axis.controller.enabled = true;

    r.positionLimitPositive = 2e6;
    logger.entries.clear();
    EXPECT_EQ(CheckValveClientRequest(r, provider, logger), kHrValvePositionLimits);
    // at() throws on an empty log, where an index would be undefined behaviour.
    EXPECT_EQ(logger.entries.at(0).text,
              "MC_ValveCharacterization: Invalid 'PositionLimitPositive' (expected_min: -1000000.000000, "
              "expected_max: 1000000.000000, actual: 2000000.000000, reason: value must be within axis position "
              "limits, axis oid: 0x01030020, error ID: 0x98118196)");
    r = make();
    // The option that the main's check refuses is refused for a client as well.
    r.strategy = kValveOptionDecompress;
    EXPECT_EQ(CheckValveClientRequest(r, provider, logger), kHrValveInvalidInput);
}

TEST(ValveCharacterizationCommand, EndsDoneWithTheCurveTheFileAndEverySettingBack) {
    ValveCommandRig rig;
    // The settings change here and not in Start, so a command that is created but never started
    // already has something to restore.
    rig.Create();
    // Switched at creation.
    EXPECT_FALSE(rig.axis.object.enabled);
    EXPECT_FALSE(rig.axis.controller.enabled);
    EXPECT_FALSE(rig.axis.block.ReadPositionLimitEnforcement());
    EXPECT_EQ(rig.axis.encoder.mode, 0u);
    // The working curve is scaled to the reference velocity from the start. Without a reference it
    // stays at 1.0, as the last test here shows.
    EXPECT_EQ(rig.command->WorkingCurve().endValue, HydraulicAxisObjects::kReference);
    ASSERT_EQ(rig.Start(), S_OK_);
    bool sawPositive = false, sawNegative = false;
    AxisSetpointResult r;
    for (int i = 0; i < 200000; ++i) {
        r = rig.Cycle();
        uint32_t flags = 0;
        // The output record is read as raw bytes: the lowest byte becomes 1 for the positive
        // direction, the next one for the negative. So 0x0001 and 0x0100 are expected during the
        // run, and 0x0101, both at once, must not occur.
        std::memcpy(&flags, &static_cast<ValveIdentificationStatus&>(*rig.status).RecordData().output, 4);
        sawPositive |= (flags & 0xFF) == 1;
        sawNegative |= ((flags >> 8) & 0xFF) == 1;
        EXPECT_NE(flags, 0x0101u);
        // Leaves before the check below, because in the final cycle the controller is already
        // enabled again.
        if (!r.ok || r.finished) break;
        // Nothing is restored before the end.
        ASSERT_FALSE(rig.axis.controller.enabled);
    }
    ASSERT_TRUE(r.ok) << std::hex << uint32_t(r.error);
    ASSERT_TRUE(r.finished);
    EXPECT_TRUE(sawPositive && sawNegative);
    // Back before the command reports done.
    EXPECT_TRUE(rig.axis.object.enabled);
    EXPECT_TRUE(rig.axis.controller.enabled);
    EXPECT_TRUE(rig.axis.block.ReadPositionLimitEnforcement());
    EXPECT_EQ(rig.axis.encoder.mode, 1u);
    ExpectCurveOnTruth(CurvePoints(*rig.axis.object.table), 1.0, 2);
    EXPECT_TRUE(rig.Logged("MC_ValveCharacterization: Done (identified points: 5/5)"));
    EXPECT_TRUE(rig.Logged("MC_ValveCharacterization: Write valve characteristic curve data to .bootdata file"));
    EXPECT_TRUE(rig.Logged("MC_ValveCharacterization:   File: '[Korvant Boot folder]/KyCom/Object01030012.bootdata'"));
    // The file holds the object's curve.
    ASSERT_EQ(rig.port.files.size(), 1u);
    const std::vector<uint8_t>& file = rig.port.files.begin()->second;
    const uint32_t points = CountValveCurvePoints(*rig.axis.object.table);
    // A header of 24 bytes is followed by 16 bytes for each point, two doubles. Five points, for
    // example, make 104 bytes.
    ASSERT_EQ(file.size(), 24u + 16u * points);
    EXPECT_EQ(std::memcmp(file.data() + 24, CurvePoints(*rig.axis.object.table).data(), 16u * points), 0);
    // Header blocks: chunks of at most 200 characters logged with "%s".
    int chunks = 0;
    // A chunk is recognised by one of the three headings or by an indented first line. This also
    // finds the continuation chunks of a text that was too long for one entry.
    for (const auto& e : rig.logger.entries) {
        if (e.text.rfind("MC_ValveCharacterization: Parameters:", 0) == 0 ||
            e.text.rfind("MC_ValveCharacterization: Options:", 0) == 0 ||
            e.text.rfind("MC_ValveCharacterization: Steps:", 0) == 0 || e.text.rfind("  ", 0) == 0) {
            ++chunks;
            EXPECT_LE(e.text.size(), 200u);
            // The text is passed as an argument, so a percent sign in it cannot be read as a
            // conversion.
            EXPECT_EQ(e.format, "%s");
        }
    }
    EXPECT_GE(chunks, 4);
    EXPECT_TRUE(rig.Logged("  Strategy: Default\n  Acceleration: 3000.000000 (3000.0) [PosUnit/s^2]"));
    EXPECT_TRUE(rig.Logged("  9: Error (unexpected error)"));
    // Destroying a finished command must not switch anything again.
    rig.command.Reset();
    EXPECT_TRUE(rig.axis.controller.enabled);
}

TEST(ValveCharacterizationCommand, ARefusedRestoreTurnsDoneIntoAFailureNamingTheSetting) {
    ValveCommandRig rig;
    rig.Create();
    ASSERT_EQ(rig.Start(), S_OK_);
    // Set only after Create, which itself has to switch the controller off. The refusal therefore
    // meets the restore at the end.
    rig.axis.controller.switchResult = E_FAIL_;
    const AxisSetpointResult r = rig.RunToEnd(200000);
    // The identification itself succeeded; a setting that could not be put back is enough to deny
    // the command its done state.
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(uint32_t(r.error), 0x98118f52u);
    bool named = false;
    for (const auto& e : rig.logger.entries)
        named |= e.type == kLogTypeError && e.text.find("'Position Controller Enable'") != std::string::npos;
    EXPECT_TRUE(named);
    // The rest came back all the same.
    EXPECT_TRUE(rig.axis.block.ReadPositionLimitEnforcement());
    EXPECT_EQ(rig.axis.encoder.mode, 1u);
}

TEST(ValveCharacterizationCommand, LinearizationSwitchedOnByHandEndsItWithTheInitialCurveBack) {
    ValveCommandRig rig;
    // Each pair holds the velocity first and the output second, so the last one reads 250 at full
    // output.
    const ValveCurvePair initial[] = {{-250.0, -1.0}, {0.0, 0.0}, {250.0, 1.0}};
    ASSERT_TRUE(LoadValveCurvePoints(*rig.axis.object.table, initial, 3).ok);
    rig.Create();
    ASSERT_EQ(rig.Start(), S_OK_);
    // These cycles bring the command well into its run, so that the switch below comes from
    // outside while it is working.
    for (int i = 0; i < 3000; ++i) rig.Cycle();
    rig.axis.object.enabled = true;
    const AxisSetpointResult r = rig.RunToEnd(20000);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(uint32_t(r.error), 0x98118121u);
    EXPECT_TRUE(rig.Logged("MC_ValveCharacterization failed (reason: 'unexpected error')."));
    const std::vector<ValveCurvePair> back = CurvePoints(*rig.axis.object.table);
    // Three points with the old end value mean that the initial curve has replaced whatever was
    // identified so far.
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[2].nonlinear, 250.0);
    EXPECT_TRUE(rig.axis.controller.enabled);
}

TEST(ValveCharacterizationCommand, AFailedWriteStartEndsItWithItsCodeAndTheInitialCurve) {
    ValveCommandRig rig;
    const ValveCurvePair initial[] = {{-250.0, -1.0}, {0.0, 0.0}, {250.0, 1.0}};
    ASSERT_TRUE(LoadValveCurvePoints(*rig.axis.object.table, initial, 3).ok);
    rig.Create();
    ASSERT_EQ(rig.Start(), S_OK_);
    // Set after Start, so that it is the store at the end of the run that meets the failure.
    rig.axis.object.countResult = E_FAIL_;  // the store cannot read the curve
    const AxisSetpointResult r = rig.RunToEnd(200000);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(uint32_t(r.error), 0x98118f52u);
    EXPECT_TRUE(rig.Logged("MC_ValveCharacterization: Write valve characteristic curve data to .bootdata file failed "
                           "(error ID: 0x98118f52)"));
    EXPECT_TRUE(rig.port.files.empty());
    // A curve that could not be stored is not left in the object either: the three initial points
    // are back.
    EXPECT_EQ(CurvePoints(*rig.axis.object.table).size(), 3u);
}

TEST(ValveCharacterizationCommand, AFailedWriteIsAFailureNotDone) {
    ValveCommandRig rig;
    // Here the write does start and the port then reports the error. The port's code 0x705 comes
    // back in the low word of the result, as 0x98110705.
    rig.port.groupError[123] = 0x705;
    rig.Create();
    ASSERT_EQ(rig.Start(), S_OK_);
    const AxisSetpointResult r = rig.RunToEnd(200000);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(uint32_t(r.error), 0x98110705u);
}

TEST(ValveCharacterizationCommand, APauseWordCountsOnlyWhenItChangesInAWaitStep) {
    TestRequesterCommand requester(4199, 16, 0, 0, 1, 8);  // outlives the command's reader
    ValveCommandRig rig;
    // The reader has to be in the request before Create builds the command from it.
    rig.request.update.reader = UpdateReader<Raw8>(&requester, 1);
    rig.Create();
    ASSERT_EQ(rig.Start(), S_OK_);
    int i = 0;
    // i runs on through both waiting loops, so together they are limited to 100000 cycles.
    for (; i < 100000 && rig.Step() != kStepMeasure; ++i) rig.Cycle();
    ASSERT_EQ(rig.Step(), kStepMeasure);
    // In this test word[1] asks for the pause, while word[2] only serves to make the word differ
    // from the one before.
    uint8_t word[8] = {0, 1, 0, 0, 0, 0, 0, 0};
    requester.WriteUpdate(word, 8);
    // The word is taken in during the measuring step, where it may not pause. It is used up by
    // that, which is why sending the same word later has no effect.
    rig.Cycle();
    EXPECT_FALSE(rig.command->Runner().Identification()->IsPaused());
    // The same word again changes nothing, even in a wait step.
    for (; i < 100000 && rig.Step() != kStepWaitAfterStop; ++i) rig.Cycle();
    requester.WriteUpdate(word, 8);
    rig.Cycle();
    EXPECT_FALSE(rig.command->Runner().Identification()->IsPaused());
    word[2] = 1;  // a new word asking for the pause
    requester.WriteUpdate(word, 8);
    rig.Cycle();
    ASSERT_EQ(rig.Step(), kStepWaitAfterStop);
    EXPECT_TRUE(rig.command->Runner().Identification()->IsPaused());
    // The pause has to hold the step for as long as it lasts, not just delay it by a cycle.
    for (int k = 0; k < 2000; ++k) rig.Cycle();
    EXPECT_EQ(rig.Step(), kStepWaitAfterStop);
    // Resuming takes a changed word as well: word[1] goes back to 0 while word[2] stays at 1.
    word[1] = 0;
    requester.WriteUpdate(word, 8);
    rig.Cycle();
    EXPECT_FALSE(rig.command->Runner().Identification()->IsPaused());
    EXPECT_TRUE(rig.RunToEnd(200000).finished);
}

TEST(ValveCharacterizationCommand, NoReferenceVelocityLeavesTheScaleAndARefusedStartIsTold) {
    ValveCommandRig rig;
    // The command is built by hand instead of through Create, so that the setup can be altered
    // first.
    ValveCharacterizationSetup setup = rig.axis.Setup(&rig.logger, rig.options);
    setup.referenceVelocity = 0.0;
    ValveCharacterizationCommand c(StatusRef{rig.status, 0}, rig.request, setup);
    EXPECT_EQ(c.WorkingCurve().endValue, 1.0);
    // A start that is not finite is refused.
    EXPECT_EQ(c.Start(AxisState5{kInvalidMarker, 0.0, 0.0, 0, 0.0}, AxisStartPair{}), kHrValveStartRefused);
    // The refusal is told twice, in the return value of Start and in the command's status, where a
    // requester would look.
    EXPECT_EQ(uint32_t(rig.status->PrimaryErrorId()), 0x80004005u);
}

}  // namespace
