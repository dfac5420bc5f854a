// MC_Home on the test axis through its request: the state sequence and its
// log, the touch probes, the torque limit around a hard stop, set position
// with the following distance, and the failures with their cleanup.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "axis/commands/homing/homing_command.h"
#include "axis/support/motion_requesters.h"
#include "ortelia/ortelia.h"

namespace {

HomingMoveStep Step(double distance, double velocity) { return HomingMoveStep{1, distance, velocity}; }

class Homing : public ::testing::Test, public MotionRequestWorld {
protected:
    // The tests start from one enabled step, a move of 50.0 with the cam event on its way at 12.5.
    // The following distance of 0.05 keeps the actual position apart from the set-point, so a
    // calculation that takes the wrong one of the two is off by 0.05.
    Homing() {
        owner.provider.maxima = {100, 1000, 1000, 10000};
        owner.provider.fallbackDefaults = {50, 200, 200, 2000};
        HomingParameters& h = owner.homing;
        h.camProbe = TouchProbeSettings{1, kTestCamProbeId, 0, 0, 1};
        h.syncProbe = TouchProbeSettings{1, kTestSyncProbeId, 0, 0, 1};
        h.moveToCam = Step(50.0, 10.0);
        owner.drive.camPosition = 12.5;
        owner.drive.syncPosition = 20.0;
        owner.drive.followingDistance = 0.05;
    }
    // Null while the active command is not a homing, for instance after it has ended, so callers
    // check before they use it.
    HomingCommand* Command() { return dynamic_cast<HomingCommand*>(owner.executor.Active().Get()); }
    // Cycles until the request is no longer Active (or the time runs out).
    void RunUntilEnded(TestRequesterCommand* home, int64_t limit = 20000 * kMotionMs) {
        // The loop starts at `now`, which a test may have moved on already, and leaves it beyond
        // the last cycle run, so later cycles do not repeat a time. A homing that fails still has
        // to give a non-negative cycle result here; its error is read from the status.
        for (; now < limit; now += kMotionMs) {
            ASSERT_GE(owner.Cycle(now), 0) << now;
            const int32_t s = LastState(home);
            if (s != kCommandActive && s != kCommandReady) break;
        }
        now += kMotionMs;
    }
    // The set-point of the cycle before the position was set to `p` with
    // the following distance kept.
    double StoppedBefore(double p) const {
        // Setting the position shifts the coordinates, and the output jumps to p plus the
        // following distance. The output one cycle earlier is thus the rest position in the old
        // coordinates, from which the tests work out p again. The search begins at 1 because it
        // looks back by one.
        for (size_t i = 1; i < owner.outputs.size(); ++i)
            if (std::fabs(owner.outputs[i].values[2] - (p + owner.drive.followingDistance)) < 1e-12)
                return owner.outputs[i - 1].values[2];
        // The ASSERT macros cannot be used in a function that returns a value, so the failure is
        // recorded and 0.0 returned.
        ADD_FAILURE() << "no output at " << p;
        return 0.0;
    }
    std::vector<std::string> StateLog() const {
        std::vector<std::string> out;
        for (const auto& e : owner.logger.entries)
            if (e.text.rfind("Homing: State::", 0) == 0) out.push_back(e.text.substr(15));
        return out;
    }
    int64_t now = 0;
};

TEST_F(Homing, MoveToCamOnlySetsThePositionKeepingTheFollowingDistance) {
    TestRequesterCommand* home = Home(100.0);
    ASSERT_EQ(owner.Execute(home), S_OK_);
    RunUntilEnded(home);
    EXPECT_EQ(LastState(home), kCommandDone);
    EXPECT_EQ(LastError(home), 0);
    EXPECT_EQ(StateLog(), (std::vector<std::string>{"activate_cam_touch_probe", "move_towards_cam_touchprobe",
                                                    "brake_after_cam_touchprobe", "brake_and_set_position", "done"}));
    for (const auto& e : owner.logger.entries) {
        if (e.text.rfind("Homing: State::", 0) == 0) {
            EXPECT_EQ(e.type, kLogTypeInfo);
        }
    }
    ASSERT_EQ(owner.drive.activations.size(), 1u);
    const TouchProbeRequest& a = owner.drive.activations[0];
    EXPECT_EQ(a.code, kTouchProbeActivate);
    EXPECT_EQ(a.settings.edge, 1u);
    EXPECT_EQ(a.mode, 3u);
    EXPECT_EQ(a.camApproach, 1);
    // At rest beyond the cam the actual position is the set-point less the
    // following distance; the event's position becomes the home position.
    ASSERT_EQ(owner.drive.setPositions.size(), 1u);
    const double p = owner.drive.setPositions[0];
    // The axis brakes beyond the cam, so its position comes out above 100.0: the home position
    // belongs to the event, not to the place where the axis stops.
    EXPECT_GT(p, 100.0);
    EXPECT_NEAR(owner.outputs.back().values[2], p + 0.05, 1e-12);
    const double stoppedAt = StoppedBefore(p);
    EXPECT_NEAR(p, stoppedAt - 0.05 - 12.5 + 100.0, 1e-12);
    EXPECT_TRUE(owner.drive.deactivations.empty());
    EXPECT_EQ(owner.executor.StateCode(), kKindStandstill);
}

TEST_F(Homing, SetPositionFromTheLatchAtStandstill) {
    // At rest at set-point 13.30 with actual 13.25; the event at 12.5.
    owner.drive.followingDistance = 0.05;
    owner.drive.latchAtOnce = 12.5;
    // With a distance of 0 the axis stays where it is, and the drive supplies the latched event
    // regardless, so braking adds nothing to the numbers checked.
    owner.homing.moveToCam = Step(0.0, 10.0);
    owner.executor.Pin(AxisSetpoint::Motion(0.0, 0.0, 13.30, 0, 0.0));
    owner.executor.Standstill().SetHoldPosition(13.30);
    TestRequesterCommand* home = Home(100.0);
    ASSERT_EQ(owner.Execute(home), S_OK_);
    now = kMotionMs;
    RunUntilEnded(home);
    EXPECT_EQ(LastError(home), 0);
    ASSERT_EQ(owner.drive.setPositions.size(), 1u);
    // The actual position 13.30 - 0.05 = 13.25 is 0.75 past the event at 12.5, so it becomes 100 +
    // 0.75. The set-point keeps its lead of 0.05 and ends at 100.80.
    EXPECT_NEAR(owner.drive.setPositions[0], 100.75, 1e-12);
    EXPECT_NEAR(owner.outputs.back().values[2], 100.80, 1e-12);
}

TEST_F(Homing, WithoutMovesTheSequenceIsRefused) {
    // This is the one move the fixture enables. Without it the homing ends before a probe is
    // activated, which is why no deactivation is expected either.
    owner.homing.moveToCam.enabled = 0;
    TestRequesterCommand* home = Home(0.0);
    ASSERT_EQ(owner.Execute(home), S_OK_);
    RunUntilEnded(home);
    EXPECT_EQ(LastError(home), int32_t(kHrHomingInvalid));
    const auto& last = owner.logger.entries.back();
    EXPECT_EQ(last.text, "Homing: Selected sequence is invalid. Enable 'Move to Cam' or 'Move to Sync' to proceed.");
    EXPECT_EQ(last.type, kLogTypeError);
    EXPECT_TRUE(owner.drive.deactivations.empty());
}

TEST_F(Homing, MoveStepsEndingWithoutTheirEventFailAndCleanUp) {
    struct Case {
        bool hardStop;
        bool sync;
        const char* text;
        HRESULT code;
    };
    const Case cases[] = {
        {false, false, "Homing: Cam touch probe / Hard Stop event not detected in the specified move distance.",
         kHrHomingCamNotFound},
        {true, false, "Homing: Cam touch probe / Hard Stop event not detected in the specified move distance.",
         kHrHomingCamNotFound},
        {false, true, "Homing: Sync touch probe event not detected in the specified move distance.",
         kHrHomingSyncNotFound},
    };
    for (const Case& c : cases) {
        TestAxisOwner axis;
        axis.homing = owner.homing;
        axis.homing.hardStop = c.hardStop;
        axis.homing.torqueLimit = 35.77;
        // In the sync case the cam lies at 1.0, within the move of 5.0, so the homing gets as far
        // as the sync move and fails there. In the other cases 1000.0 puts the cam out of reach.
        axis.drive.camPosition = c.sync ? 1.0 : 1000.0;
        axis.drive.syncPosition = 1000.0;
        axis.homing.moveToCam = Step(5.0, 10.0);
        if (c.sync) axis.homing.moveToSync = Step(5.0, 10.0);
        TestRequesterCommand* home = Keep(MakeRequester(183));
        Put(home, 0, 0.0);
        ASSERT_EQ(axis.Execute(home), S_OK_);
        for (int64_t t = 0; t < 20000 * kMotionMs && LastState(home) != kCommandDone; t += kMotionMs)
            ASSERT_GE(axis.Cycle(t), 0);
        // The cleanup can outlast the request, so a few more cycles run after it reports Done and
        // before the deactivation and the torque writes are checked. Their times lie past the
        // latest one the loop above can reach.
        for (int k = 0; k < 5; ++k) axis.Cycle(30000 * kMotionMs + k * kMotionMs);
        EXPECT_EQ(LastError(home), int32_t(c.code)) << c.text;
        EXPECT_EQ(axis.logger.entries.back().text, c.text);
        ASSERT_EQ(axis.drive.deactivations.size(), 1u) << c.text;
        // Code 33, the settings of the probe last activated, zeros, the final field 1.
        const TouchProbeRequest& off = axis.drive.deactivations[0];
        ASSERT_FALSE(axis.drive.activations.empty());
        // The activation to undo is the latest one: the cam probe's if the cam was missed, the
        // sync probe's if the sync event was.
        const TouchProbeSettings& on = axis.drive.activations.back().settings;
        EXPECT_EQ(off.code, kTouchProbeDeactivate);
        EXPECT_EQ(std::memcmp(&off.settings, &on, sizeof on), 0);
        EXPECT_EQ(off.word, 0u);
        EXPECT_EQ(off.mode, 0u);
        EXPECT_EQ(off.ignored[0], 0.0);
        EXPECT_EQ(off.ignored[1], 0.0);
        for (uint8_t z : off.zeros) EXPECT_EQ(z, 0u);
        EXPECT_EQ(off.camApproach, 0u);
        EXPECT_EQ(off.one, 0u);
        EXPECT_EQ(off.syncProbeMode, 0u);
        EXPECT_EQ(off.last, 1u);
        if (c.hardStop) {
            // Written reduced, then restored.
            EXPECT_EQ(axis.drive.torqueWrites, (std::vector<int16_t>{357, 1000}));
            EXPECT_EQ(axis.drive.torqueLimit, 1000);
        } else {
            EXPECT_TRUE(axis.drive.torqueWrites.empty());
        }
        EXPECT_EQ(axis.executor.StateCode(), kKindStandstill);
    }
}

TEST_F(Homing, HardStopWithTheTorqueLimitIgnoredTouchesNoDriveParameter) {
    owner.homing.hardStop = 1;
    owner.homing.torqueLimit = kIgnoreMarker;
    TestRequesterCommand* home = Home(0.0);
    ASSERT_EQ(owner.Execute(home), S_OK_);
    RunUntilEnded(home);
    EXPECT_EQ(LastState(home), kCommandDone);
    EXPECT_EQ(LastError(home), 0);
    // The torque states are still passed through and logged, as the list below shows, but with the
    // limit ignored they neither read from the drive nor write to it.
    EXPECT_EQ(owner.drive.torqueReads, 0);
    EXPECT_TRUE(owner.drive.torqueWrites.empty());
    EXPECT_EQ(StateLog(), (std::vector<std::string>{"read_torque_limit", "write_torque_limit",
                                                    "activate_cam_touch_probe", "move_towards_cam_touchprobe",
                                                    "brake_after_cam_touchprobe", "write_original_torque_limit",
                                                    "brake_and_set_position", "done"}));
}

TEST_F(Homing, HardStopPressesWithTheReducedLimitAndRestoresIt) {
    owner.homing.hardStop = 1;
    owner.homing.torqueLimit = 35.77;
    // The drive answers only after several cycles, so the homing has to stay in its torque states
    // and wait instead of finding the result at once.
    owner.drive.cyclesToComplete = 3;
    TestRequesterCommand* home = Home(0.0);
    ASSERT_EQ(owner.Execute(home), S_OK_);
    RunUntilEnded(home);
    EXPECT_EQ(LastError(home), 0);
    EXPECT_EQ(owner.drive.torqueReads, 1);
    // The limit is written in tenths and cut off, not rounded: 35.77 gives 357.7, and 357 is
    // written. The 1000 after it is the drive's former limit.
    EXPECT_EQ(owner.drive.torqueWrites, (std::vector<int16_t>{357, 1000}));
    EXPECT_EQ(owner.drive.torqueLimit, 1000);
}

TEST_F(Homing, TorqueFailuresEndTheHomingWithTheDrivesCode) {
    owner.homing.hardStop = 1;
    owner.homing.torqueLimit = 20.0;
    // The limit is written before a probe is activated, so a write that completes with an error
    // ends the homing with no activation made.
    owner.drive.writeCompletion = Hr(0x98110704u);
    TestRequesterCommand* home = Home(0.0);
    ASSERT_EQ(owner.Execute(home), S_OK_);
    RunUntilEnded(home);
    EXPECT_EQ(LastError(home), int32_t(0x98110704u));
    EXPECT_TRUE(owner.drive.activations.empty());
}

TEST_F(Homing, MoveOffCamReArmsWithTheOppositeEdgeThenSyncs) {
    // The cam at 12.5 is passed in the positive direction and then left by going back up to 6.0.
    // The sync event at 4.0 lies further back, within the 20.0 of the third move.
    owner.homing.moveOffCam = Step(-6.0, 5.0);
    owner.homing.moveToSync = Step(-20.0, 5.0);
    owner.drive.syncPosition = 4.0;
    owner.homing.syncProbe.edge = 2;
    TestRequesterCommand* home = Home(50.0);
    ASSERT_EQ(owner.Execute(home), S_OK_);
    RunUntilEnded(home);
    EXPECT_EQ(LastError(home), 0);
    ASSERT_EQ(owner.drive.activations.size(), 3u);
    EXPECT_EQ(owner.drive.activations[0].settings.edge, 1u);
    EXPECT_EQ(owner.drive.activations[1].settings.edge, 2u);
    EXPECT_EQ(owner.drive.activations[1].camApproach, 0);
    EXPECT_EQ(owner.drive.activations[2].settings.word1, kTestSyncProbeId);
    EXPECT_EQ(StateLog(), (std::vector<std::string>{"activate_cam_touch_probe", "move_towards_cam_touchprobe",
                                                    "brake_after_cam_touchprobe", "move_off_cam_touchprobe",
                                                    "move_towards_sync_touchprobe", "brake_and_set_position",
                                                    "done"}));
    ASSERT_EQ(owner.drive.setPositions.size(), 1u);
    const double s = StoppedBefore(owner.drive.setPositions[0]);
    // The sync event at 4.0 takes the place of the cam at 12.5 in the sum: with a sync move
    // enabled, its event is the one tied to the home position.
    EXPECT_NEAR(owner.drive.setPositions[0], s - 0.05 - 4.0 + 50.0, 1e-12);
}

TEST_F(Homing, AbortWhileWritingTheTorqueLimitRestoresTheSavedValue) {
    owner.homing.hardStop = 1;
    owner.homing.torqueLimit = 35.77;
    // A write that takes four cycles to complete gives the loop below a cycle in which it is still
    // pending, which is the moment the abort has to hit.
    owner.drive.cyclesToComplete = 4;
    TestRequesterCommand* home = Home(0.0);
    ASSERT_EQ(owner.Execute(home), S_OK_);
    for (; now < 100 * kMotionMs; now += kMotionMs) {
        ASSERT_GE(owner.Cycle(now), 0);
        if (Command() && Command()->State() == kHomingWriteTorqueLimit && Command()->TorqueLimit().State() ==
                                                                             kTorqueWriting)
            break;
    }
    ASSERT_NE(Command(), nullptr);
    owner.executor.AbortAll(0);
    EXPECT_EQ(LastState(home), kCommandAborted);
    // The abort leaves the status aborted at once, while the drive is still busy with the reduced
    // value. These cycles let that write complete and the saved value follow it, which gives the
    // order checked next: 357 first, 1000 last.
    for (int k = 0; k < 10; ++k) owner.Cycle(now + (k + 1) * kMotionMs);
    EXPECT_EQ(owner.drive.torqueWrites, (std::vector<int16_t>{357, 1000}));
    EXPECT_EQ(owner.drive.torqueLimit, 1000);
}

TEST_F(Homing, HardStopWithSyncOnlyRestoresTheLimitBeforeTheSyncMove) {
    owner.homing.hardStop = 1;
    owner.homing.torqueLimit = 35.77;
    owner.homing.moveToCam.enabled = 0;
    owner.homing.moveToSync = Step(40.0, 10.0);
    TestRequesterCommand* home = Home(0.0);
    ASSERT_EQ(owner.Execute(home), S_OK_);
    RunUntilEnded(home);
    EXPECT_EQ(LastError(home), 0);
    // The former limit is written back before the sync move, so the axis does not travel there
    // with the reduced one. The state that activates the cam probe is logged although the cam move
    // is disabled.
    EXPECT_EQ(StateLog(), (std::vector<std::string>{"read_torque_limit", "write_torque_limit",
                                                    "activate_cam_touch_probe", "write_original_torque_limit",
                                                    "move_towards_sync_touchprobe", "brake_and_set_position",
                                                    "done"}));
    EXPECT_EQ(owner.drive.torqueWrites, (std::vector<int16_t>{357, 1000}));
    EXPECT_EQ(owner.drive.torqueLimit, 1000);
}

TEST_F(Homing, TheWholeSequenceAllocatesNothingInItsCycles) {
    HomingParameters& h = owner.homing;
    h.hardStop = 1;
    h.torqueLimit = 12.0;
    h.moveOffCam = Step(0.0, 2.0);
    h.moveToSync = Step(40.0, 10.0);
    h.moveToInitialPosition = Step(5.0, 10.0);
    // The records kept by the test need their room in advance, or their growth would be counted.
    // Execute stays outside the count, and the counter is read again before StateLog builds its
    // strings.
    owner.outputs.reserve(20000);
    owner.results.reserve(20000);
    owner.logger.entries.reserve(64);
    TestRequesterCommand* home = Home(0.0);
    ASSERT_EQ(owner.Execute(home), S_OK_);
    const int64_t before = OrteliaGetMemStats().allocations;
    RunUntilEnded(home);
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    EXPECT_EQ(LastState(home), kCommandDone);
    EXPECT_EQ(LastError(home), 0);
    EXPECT_EQ(StateLog(), (std::vector<std::string>{"read_torque_limit", "write_torque_limit",
                                                    "activate_cam_touch_probe", "move_towards_cam_touchprobe",
                                                    "brake_after_cam_touchprobe", "move_off_cam_touchprobe",
                                                    "write_original_torque_limit", "move_towards_sync_touchprobe",
                                                    "brake_and_set_position", "move_to_initial_position", "done"}));
    EXPECT_EQ(owner.drive.torqueWrites, (std::vector<int16_t>{120, 1000}));
    // The last move runs after the position has been set, so its 5.0 is reached in the new
    // coordinates.
    EXPECT_NEAR(owner.outputs.back().values[2], 5.0, 1e-9);
    EXPECT_EQ(owner.outputs.back().values[0], 0.0);
}

TEST_F(Homing, ProbeFailureBrakesThenFailsWithItsStatus) {
    TestRequesterCommand* home = Home(0.0);
    ASSERT_EQ(owner.Execute(home), S_OK_);
    // In 200 ms at no more than 10 per second the axis covers at most 2.0, so it is still short of
    // the cam at 12.5 when the probe reports its failure.
    for (; now < 200 * kMotionMs; now += kMotionMs) ASSERT_GE(owner.Cycle(now), 0);
    owner.drive.probeFailure = int32_t(0x98110712u);
    RunUntilEnded(home);
    EXPECT_EQ(LastError(home), int32_t(0x98110712u));
    EXPECT_EQ(owner.outputs.back().values[0], 0.0);
    EXPECT_EQ(StateLog().back(), "brake_with_error");
}

TEST_F(Homing, ModifiedSetpointIsRefusedAndMoveCyclesAllocateNothing) {
    owner.homing.moveToCam = Step(50.0, 10.0);
    // At 10 per second the 2 s run below cover at most 20.0, so the cam at 40.0 stays out of reach
    // and the counted cycles lie within one move. Changes of state and their log entries thus stay
    // out of the count.
    owner.drive.camPosition = 40.0;
    TestRequesterCommand* home = Home(0.0);
    ASSERT_EQ(owner.Execute(home), S_OK_);
    owner.outputs.reserve(10000);
    owner.results.reserve(10000);
    for (; now < 10 * kMotionMs; now += kMotionMs) ASSERT_GE(owner.Cycle(now), 0);
    ASSERT_NE(Command(), nullptr);
    EXPECT_EQ(owner.executor.StateCode(), kKindHoming);
    const int64_t before = OrteliaGetMemStats().allocations;
    for (; now < 2000 * kMotionMs; now += kMotionMs) ASSERT_GE(owner.Cycle(now), 0);
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    EXPECT_EQ(Command()->OnSetpointModified(AxisState5{}), kHrHomingInternal);
    EXPECT_EQ(owner.logger.entries.back().text, "Homing: ERROR - modified setpoint not supported.");
    EXPECT_EQ(owner.logger.entries.back().type, kLogTypeError);
}

}  // namespace
