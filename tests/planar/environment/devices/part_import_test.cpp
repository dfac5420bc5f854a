/*
 * Runs ImportPart against a recording environment and checks the calls it makes, the code it
 * returns and the message it logs. Part and Tile fill the configuration, Run hands it over, and
 * env.calls and log.lines are read afterwards. The sequence under test is part, tiles, connection
 * check, positions, activation, and last the ban on moving. The failure cases break one step at a
 * time and show which later steps are then left out.
 */
#include <gtest/gtest.h>

#include "../../support/planar_test_support.h"
#include "device_test_objects.h"

namespace {

using namespace device_test;

// The constructor stores the address of this object's own log in the configuration, so a copied
// Import would still write to the log of the one it was copied from.
struct Import {
    Import() { config.logger = &log; }
    void Part(uint32_t id) {
        // A configuration that never passes through here keeps the default of referenceEmpty. Its
        // import enters part 0 with the tiles and stops there, even if positions are listed.
        config.referenceEmpty = 0;
        config.partId = id;
    }
    // The three lists run in parallel: index i in each describes the same tile, so they must grow
    // together. The short-list test cuts one of them on purpose.
    void Tile(uint32_t id, int32_t x, int32_t y, uint32_t w = 240, uint32_t h = 240) {
        config.tileIds.PushBack(id);
        config.tileCorners.PushBack({x, y});
        config.tileSizes.PushBack({w, h});
    }
    // The name carries an opening quote only. The expected messages start with "Env": so the
    // closing quote and the colon are added when the message is built.
    int32_t Run(uint16_t active = 0, uint8_t fixed = 0) { return ImportPart(config, env, "\"Env", active, fixed); }
    PartConfiguration config;
    RecordingEnvironment env;
    LineLogger log;
};

// The recorded calls print IDs in decimal: 0x01010020 is 16842784 and 0x01030001 is 16973825.
// AddStator lists x, y, part, width and height, without the tile's own ID; AddPosition lists x, y,
// position ID and part ID.
TEST(ImportPart, CallsArriveInOrderWithTheirValues) {
    Import im;
    im.Part(0x01010020);
    im.Tile(0x01020001, -240, -480);
    im.Tile(0x01020002, 0, -480, 160, 320);
    im.config.positions.PushBack({0x01030001, 100, -200});
    // The smallest int32_t is written as a subtraction because 2147483648 does not fit an int, and
    // negating it would give a wider type that braces refuse to narrow silently.
    im.config.positions.PushBack({0x01030002, -2147483647 - 1, 2147483647});
    EXPECT_EQ(im.Run(1, 1), 0);
    const std::vector<std::string> want = {
        "AddPart 16842784",
        "AddStator -240 -480 16842784 240 240",
        "AddStator 0 -480 16842784 160 320",
        "AddPosition 100 -200 16973825 16842784",
        "AddPosition -2147483648 2147483647 16973826 16842784",
        "ActivatePosition 1 16842784",
    };
    EXPECT_EQ(im.env.calls, want);
    EXPECT_TRUE(im.log.lines.empty());
    // Fixed: all positions first, then it may no longer move.
    EXPECT_FALSE(im.env.parts[0x01010020]->mayMove);
    // One call in total, not one for each of the two positions.
    EXPECT_EQ(im.env.parts[0x01010020]->mayMoveCalls, 1);
}

TEST(ImportPart, TilesThatDoNotTouchAreRefused) {
    Import im;
    im.Part(0x01010020);
    im.Tile(1, 0, 0);
    // The first tile spans x from 0 to 240 and this one starts at 480, which leaves a gap of 240.
    im.Tile(2, 480, 0);
    im.config.positions.PushBack({5, 0, 0});
    // The part is entered ahead of the import so that its connected flag can be cleared. Clearing
    // the calls afterwards leaves only those of Run to be counted: one AddPart and two AddStator.
    im.env.AddPart(0x01010020, CommandRef(RtSharedPtr<PlanarCommandStatus>(MakeSharedInPlace<PlainPlanarStatus>()), 0));
    im.env.calls.clear();
    im.env.parts[0x01010020]->connected = false;
    // The codes have their top bit set and are negative as int32_t, so they are compared as
    // unsigned values.
    EXPECT_EQ(uint32_t(im.Run()), 0x98110706u);
    ASSERT_EQ(im.log.lines.size(), 1u);
    EXPECT_EQ(im.log.lines[0],
              "\"Env\": Part with Object ID 0x01010020 is not connected (not all tiles are connected) (error ID: "
              "0x98110706).");
    // Part and tiles stay; no position was added.
    EXPECT_EQ(im.env.calls.size(), 3u);
}

TEST(ImportPart, AFailingPositionStopsThePositions) {
    Import im;
    im.Part(0x20);
    im.Tile(1, 0, 0);
    for (int i = 0; i < 3; ++i) im.config.positions.PushBack({uint32_t(7 + i), i, 0});
    // The errors are used up in call order: position 7 succeeds, position 8 fails, and position 9
    // is never tried.
    im.env.positionErrors = {0, int32_t(0x98118198u)};
    EXPECT_EQ(uint32_t(im.Run()), 0x98118198u);
    const std::vector<std::string> want = {"AddPart 32", "AddStator 0 0 32 240 240", "AddPosition 0 0 7 32",
                                           "AddPosition 1 0 8 32"};
    EXPECT_EQ(im.env.calls, want);
    ASSERT_EQ(im.log.lines.size(), 1u);
    EXPECT_EQ(im.log.lines[0],
              "\"Env\": Failed to add position for part with Object ID 0x00000020 on coordinate system with Object ID "
              "0x00000008 (error ID: 0x98118198).");
    // A non-negative error stops the positions but goes on to the activation.
    Import positive;
    positive.Part(0x20);
    positive.config.positions.PushBack({7, 0, 0});
    positive.config.positions.PushBack({8, 0, 0});
    // Position 7 returns 5, so position 8 is skipped. The three calls are AddPart, one AddPosition
    // and ActivatePosition, and the 5 does not reach the caller.
    positive.env.positionErrors = {5};
    EXPECT_EQ(positive.Run(), 0);
    EXPECT_EQ(positive.env.calls.back(), "ActivatePosition 0 32");
    EXPECT_EQ(positive.env.calls.size(), 3u);
}

TEST(ImportPart, FailuresOfEachStep) {
    {
        Import im;
        im.Part(0x20);
        im.env.addPartError = int32_t(0x98118192u);
        EXPECT_EQ(uint32_t(im.Run()), 0x98118192u);
        EXPECT_EQ(im.log.lines.at(0), "\"Env\": Failed to add part with Object ID 0x00000020 (error ID: 0x98118192).");
    }
    {
        Import im;
        im.Part(0x20);
        im.Tile(0xA1, 0, 0);
        im.Tile(0xA2, 240, 0);
        im.env.statorErrors = {0, int32_t(0x98118186u)};
        EXPECT_EQ(uint32_t(im.Run()), 0x98118186u);
        EXPECT_EQ(im.log.lines.at(0),
                  "\"Env\": Failed to add tile with Object ID 0x000000a2 to part with Object ID 0x00000020 (error ID: "
                  "0x98118186).");
        // AddPart and both AddStator calls: the failing call is recorded too, and the part is not
        // taken out again.
        EXPECT_EQ(im.env.calls.size(), 3u);
    }
    {
        // The activation's code, without a message.
        Import im;
        im.Part(0x20);
        im.env.activationCode = int32_t(0x98118198u);
        // Fixed is requested here, yet the part may still move afterwards, because the ban is
        // applied only after a successful activation.
        EXPECT_EQ(uint32_t(im.Run(3, 1)), 0x98118198u);
        EXPECT_TRUE(im.log.lines.empty());
        EXPECT_TRUE(im.env.parts[0x20]->mayMove);
    }
    {
        // No positions: entered as part 0 with its tiles, nothing more (no
        // connection check, no positions, no activation).
        Import im;
        im.Tile(1, 0, 0);
        // The gap to the first tile and the position listed below would both leave traces if the
        // later steps ran.
        im.Tile(2, 960, 0);
        im.config.positions.PushBack({7, 0, 0});
        EXPECT_EQ(im.Run(), 0);
        const std::vector<std::string> want = {"AddPart 0", "AddStator 0 0 0 240 240", "AddStator 960 0 0 240 240"};
        EXPECT_EQ(im.env.calls, want);
        EXPECT_TRUE(im.log.lines.empty());
        im.env.addPartError = int32_t(0x98118198u);
        EXPECT_EQ(uint32_t(im.Run()), 0x98118198u);
        EXPECT_EQ(im.log.lines.at(0), "\"Env\": Failed to add part with Object ID 0x00000000 (error ID: 0x98118198).");
    }
}

// With a size missing, the second tile's ID is still known and is named in the message. With an ID
// missing there is none to name, so the message shows 0x00000000. Both are found before AddPart,
// so a refused configuration leaves no half-built part behind.
TEST(ImportPart, ShortTileListsAreRefusedBeforeAnythingIsAdded) {
    for (int which = 0; which < 2; ++which) {
        Import im;
        im.Part(0x20);
        im.Tile(0xA1, 0, 0);
        im.Tile(0xA2, 240, 0);
        if (which == 0)
            im.config.tileSizes.Truncate(1);
        else
            im.config.tileIds.Truncate(1);
        EXPECT_EQ(uint32_t(im.Run()), 0x98110705u);
        EXPECT_TRUE(im.env.calls.empty());
        ASSERT_EQ(im.log.lines.size(), 1u);
        const char* tile = which == 0 ? "0x000000a2" : "0x00000000";
        EXPECT_EQ(im.log.lines[0], std::string("\"Env\": Failed to add tile with Object ID ") + tile +
                                       " to part with Object ID 0x00000020 (error ID: 0x98110705).");
        // The tile step called by itself makes the same length check before it adds a tile.
        EXPECT_EQ(uint32_t(ImportPartTiles(im.config, im.env, "\"Env")), 0x98110705u);
        EXPECT_TRUE(im.env.calls.empty());
    }
}

}  // namespace
