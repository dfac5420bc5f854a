// The mover's track command rows: views (the gear-in track list inside the
// record), the lookups of the named tracks, the log lines and what reaches
// the motion object.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "planar/mover/commands/mover_command_handler.h"
#include "planar/mover/planar_mover_component.h"
#include "planar/support/planar_component_world.h"
#include "planar/support/planar_test_support.h"
#include "mover_dispatch_fixture.h"

namespace {
namespace mover_track_commands_test {

// In a limit field this value is logged as #Default. A limit left at 0 is not a default and prints
// as 0.0.
constexpr double kDefault = 1e300;

struct TrackRows : MoverDispatch {
    // Reads the 8 bytes at offset 8 of the last feedback. There must be at least one, since size()
    // - 1 would wrap round on an empty list.
    static uint64_t DetailWord(const PlanarTestCommand& c) { return c.Field<uint64_t>(c.feedback.size() - 1, 8); }
};

TEST_F(TrackRows, JoinTrackLooksUpItsTrack) {
    Enable();
    PlanarTestCommand& unknown = Queue(mover_command::kJoinTrack, 32);
    // No object has this id. The log then shows ? in place of a name, followed by the id in hex,
    // and the failed lookup is reported in the feedback while Submit still returns 0.
    unknown.Put(0, uint32_t(0x77));
    EXPECT_EQ(Submit(unknown), 0);
    EXPECT_TRUE(Logged("JoinTrack: targetTrack ? (0x00000077), useOrientation false."));
    ASSERT_FALSE(unknown.feedback.empty());
    EXPECT_EQ(unknown.LastState(), kCommandDone);
    EXPECT_EQ(unknown.LastError(), int32_t(0x98118148u));
    EXPECT_EQ(DetailWord(unknown), kDetailFailed);

    PlanarTestCommand& none = Queue(mover_command::kJoinTrack, 32);
    EXPECT_EQ(Submit(none), 0);
    ASSERT_FALSE(none.feedback.empty());
    EXPECT_EQ(none.LastError(), int32_t(0x98118148u)) << "track 0 is not allowed";
    EXPECT_EQ(DetailWord(none), kDetailFailed);
}

TEST_F(TrackRows, OnTrackCommandsOffTrackAndTheirLines) {
    Enable();
    PlanarTestCommand& move = Queue(mover_command::kMoveOnTrack, 88);
    move.Put(0, 100.0);
    // The limits sit at payload bytes 32, 40, 48 and 56 here, but start at 0 for HaltOnTrack and
    // at 8 for StartAxisSetpointGeneration.
    for (uint32_t i = 0; i < 4; ++i) move.Put(32 + 8 * i, kDefault);
    move.Put(72, uint16_t(1));
    move.Put(74, uint16_t(1));
    EXPECT_EQ(Submit(move), 0);
    EXPECT_TRUE(Logged("MoveOnTrack: targetTrack ? (0x00000000), targetPosition 100.000, limitVADJ (#Default, "
                       "#Default, #Default, #Default)"));
    EXPECT_TRUE(Logged("Options: gap 0.000, direction NonModulo, turns 0, modTol 0.000, dynMode None, gapMode "
                       "Standard1D."));
    ASSERT_FALSE(move.feedback.empty());
    EXPECT_EQ(move.LastError(), int32_t(0x98118151u)) << "free, not on a track";
    // Error 0x98118151 is also what a disabled mover gives; the detail word tells the two apart.
    // Here the high half holds the motion mode and the low half is 2.
    EXPECT_EQ(DetailWord(move), (uint64_t(kModeFree) << 32) | 2u);

    PlanarTestCommand& halt = Queue(mover_command::kHaltOnTrack, 40);
    for (uint32_t i = 0; i < 4; ++i) halt.Put(8 * i, kDefault);
    EXPECT_EQ(Submit(halt), 0);
    EXPECT_TRUE(Logged("HaltOnTrack: limitVADJ (#Default, #Default, #Default, #Default)"));
    EXPECT_EQ(halt.LastError(), int32_t(0x98118151u));

    PlanarTestCommand& velocity = Queue(mover_command::kMoveOnTrackVelocity, 72);
    velocity.Put(0, -5000.0);
    // The two mode fields lie side by side: 2 prints as AccelerationLimitedVelocity, and 9, which
    // has no name, as an unknown gap mode.
    velocity.Put(56, uint16_t(2));
    velocity.Put(58, uint16_t(9));
    EXPECT_EQ(Submit(velocity), 0);
    EXPECT_TRUE(Logged("MoveOnTrackVelocity: targetTrack ? (0x00000000), limitVADJ (0.0, 0.0, 0.0, 0.0)"));
    EXPECT_TRUE(Logged("Options: gap 0.000, dynMode AccelerationLimitedVelocity, gapMode <Unknown Gap Mode>."));

    PlanarTestCommand& adopt = Queue(mover_command::kAdoptTrackOrientation, 24);
    adopt.Put(0, uint16_t(7));
    // Turns are signed, so the field is written as int32_t and has to come back as -2 in the line.
    adopt.Put(4, int32_t(-2));
    EXPECT_EQ(Submit(adopt), 0);
    EXPECT_TRUE(Logged("AdoptTrackOrientation: direction <Unknown Direction>, turns -2."));
    EXPECT_EQ(adopt.LastError(), int32_t(0x98118151u));

    PlanarTestCommand& leave = Queue(mover_command::kLeaveTrack, 56);
    leave.Put(0, 10.0);
    leave.Put(8, 20.0);
    EXPECT_EQ(Submit(leave), 0);
    // The line is logged even though the command ends in an error.
    EXPECT_TRUE(Logged("LeaveTrack: targetPosition (10.000, 20.000, 0.000, 0x00000000), useOrientation false."));
    EXPECT_EQ(leave.LastError(), int32_t(0x98118151u));
}

TEST_F(TrackRows, AxisSetpointGenerationReadsItsParameterFirst) {
    Enable();
    PlanarTestCommand& start = Queue(mover_command::kStartAxisSetpointGeneration, 64);
    for (uint32_t i = 0; i < 4; ++i) start.Put(8 + 8 * i, kDefault);
    EXPECT_EQ(Submit(start), 0);
    EXPECT_TRUE(Logged("StartAxisSetpointGeneration: targetTrack ? (0x00000000), limitVADJ (#Default, #Default, "
                       "#Default, #Default)"));
    EXPECT_TRUE(Logged("Options: gap 0.000, gapMode Invalid."));
    // Before OP the mover reaches no server: the read fails.
    ASSERT_FALSE(start.feedback.empty());
    // The fixture takes the world no further than kObjStatePreop, so this failure is the expected
    // end and has the same code as a failed track lookup.
    EXPECT_EQ(start.LastError(), int32_t(0x98118148u));
    EXPECT_EQ(DetailWord(start), kDetailFailed);
}

TEST_F(TrackRows, ADisabledMoverRejectsWithItsState) {
    // Enable is left out on purpose of the case: the node state is checked here, not whether the
    // mover is on a track.
    PlanarTestCommand& halt = Queue(mover_command::kHaltOnTrack, 40);
    EXPECT_EQ(Submit(halt), 0);
    ASSERT_FALSE(halt.feedback.empty());
    EXPECT_EQ(halt.LastError(), int32_t(0x98118151u));
    EXPECT_EQ(DetailWord(halt), kDetailRejected | (uint64_t(kPlanarDisabled) << 32));
}

TEST_F(TrackRows, GearInRecordsHoldTheirTrackLists) {
    // The count at payload byte 100 ends at record byte 112, leaving 8 of 120 bytes, room for two
    // 4 byte track ids but not three. With the master mover the list starts at 136, so 144 bytes
    // hold two ids and 148 hold three. The count 0xFFFFFFFF guards the size calculation: in 32
    // bits, 112 + 4 * n would wrap to 108 and seem to fit.
    struct Case {
        uint32_t type;
        uint32_t size;
        uint32_t countAt;
        uint32_t n;
        int32_t result;
    } cases[] = {
        {mover_command::kGearInPosOnTrack, 120, 100, 3, int32_t(0x98118FE3u)},
        {mover_command::kGearInPosOnTrack, 120, 100, 0xFFFFFFFFu, int32_t(0x98118FE3u)},
        {mover_command::kGearInPosOnTrackWithMasterMover, 144, 124, 3, int32_t(0x98118FE3u)},
        {mover_command::kGearInPosOnTrackWithMasterMover, 148, 124, 4, int32_t(0x98118FE3u)},
    };
    for (const Case& c : cases) {
        PlanarTestCommand& gear = Queue(c.type, c.size, kFeedbackKindSyncCommand);
        gear.Put(c.countAt, c.n);
        // The mover is still disabled, yet the answer is the view's error and not a rejection: the
        // record is checked before the state.
        EXPECT_EQ(Submit(gear), c.result) << c.type << " n " << c.n;
        EXPECT_TRUE(gear.feedback.empty()) << "nothing read or written";
    }
    // This text is also the start of the master mover command's name, so one search covers both
    // types.
    EXPECT_FALSE(Logged("GearInPosOnTrack")) << "a failed view logs nothing";
}

// A dynamics offset outside the record: the command's result, its feedback
// untouched, no line.
TEST_F(TrackRows, ADynamicsOffsetOutsideTheRecordIsTheResult) {
    Enable();
    // Each offset fails in its own way. 36 in 40 bytes and 44 in 48 leave no room for an 8 byte
    // header, 16 points into JoinTrack's fixed 32 bytes, and 64 lies beyond the 56 byte record.
    struct Case {
        uint32_t type;
        uint32_t size;
        uint32_t offsetAt;  // of the payload
        uint32_t offset;
    } cases[] = {
        {mover_command::kJoinTrack, 40, 4, 36},
        {mover_command::kJoinTrack, 32, 4, 16},
        {mover_command::kLeaveTrack, 56, 28, 64},
        {mover_command::kAdoptTrackOrientation, 48, 8, 44},
    };
    for (const Case& c : cases) {
        PlanarTestCommand& command = Queue(c.type, c.size);
        command.Put(c.offsetAt, c.offset);
        EXPECT_EQ(Submit(command), int32_t(0x98118FE3u)) << c.type << " at " << c.offset;
        EXPECT_TRUE(command.feedback.empty()) << c.type;
    }
    for (const char* line : {"JoinTrack", "LeaveTrack", "AdoptTrackOrientation"}) EXPECT_FALSE(Logged(line)) << line;
}

TEST_F(TrackRows, GearInWithAMasterMoverOffTrack) {
    Enable();
    // The id belongs to no object in the world, whose only mover here has 0x05030100, so the
    // lookup of the master fails.
    const struct {
        uint32_t master;
        int32_t error;
        uint64_t detail;
    } cases[] = {
        {0x05039999, int32_t(0x98118148u), kDetailFailed},
    };
    for (const auto& c : cases) {
        PlanarTestCommand& gear = Queue(mover_command::kGearInPosOnTrackWithMasterMover, 144, kFeedbackKindSyncCommand);
        gear.Put(0, c.master);
        // These turns belong to the master sync position. The slave's stay 0, so the two log lines
        // below would show a mix-up of the fields.
        gear.Put(12, int32_t(-3));
        // The track count that follows at 124 stays 0, and an empty list fits the 144 bytes.
        gear.Put(120, uint16_t(3));
        EXPECT_EQ(Submit(gear), 0);
        ASSERT_FALSE(gear.feedback.empty()) << c.master;
        EXPECT_EQ(gear.LastError(), c.error) << c.master;
        EXPECT_EQ(DetailWord(gear), c.detail) << c.master;
    }
    EXPECT_TRUE(Logged("GearInPosOnTrackWithMasterMover: masterMover (0x05039999), limitVADJ (0.0, 0.0, 0.0, 0.0), "
                       "gap 0.000, syncTolDist 0.000, allowedSlaveSyncDir Both, followMover false."));
    EXPECT_TRUE(Logged("Master sync pos: position 0.000, track ? (0x00000000), direction NonModulo, turns -3, "
                       "modTol 0.000."));
    EXPECT_TRUE(Logged("Slave sync pos: position 0.000, track ? (0x00000000), direction NonModulo, turns 0, "
                       "modTol 0.000."));
}

}  // namespace mover_track_commands_test
}  // namespace
