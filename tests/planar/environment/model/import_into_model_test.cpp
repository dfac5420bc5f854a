/*
 * Builds part configurations by hand, feeds them through ImportPart into a live
 * PlanarEnvironmentModel and checks the parts, entries and log lines that come out. Config
 * supplies the tiles, and a test adds positions to the result before it imports it. Several
 * imports go into the same model, so later expectations depend on the parts that earlier ones left
 * behind. One test hands the filled model to a NeighborSystem, which picks transfer links by
 * distance to those parts.
 */
#include <gtest/gtest.h>

#include "model_test_support.h"
#include "planar/environment/devices/neighbor_system.h"
#include "planar/environment/parts/part_import.h"

namespace {

using namespace model_test;

// Tile IDs restart at 0x01020001 with each call, so two configurations imported into one model
// carry the same tile IDs. The logger is stored by address and has to outlive the configuration.
PartConfiguration Config(uint32_t id, std::initializer_list<PartTileCorner> corners, LineLogger& log) {
    PartConfiguration c;
    c.referenceEmpty = 0;
    c.partId = id;
    c.logger = &log;
    uint32_t tile = 0x01020001;
    for (const PartTileCorner& k : corners) {
        c.tileIds.PushBack(tile++);
        c.tileCorners.PushBack(k);
        c.tileSizes.PushBack({240, 240});
    }
    return c;
}

TEST(ImportIntoModel, ConnectedPartsStandAtTheirActivePosition) {
    Model m;
    PartConfiguration a = Config(0x01010001, {{0, 0}, {240, 0}, {240, 240}}, m.log);
    a.positions.PushBack({0x0A000001, 1000, 0});
    a.positions.PushBack({0x0A000001, 1000, 2000});
    EXPECT_EQ(ImportPart(a, *m.model, "\"Env", 2, 0), 0);
    const RtSharedPtr<PlanarPart> p = m.Part(0x01010001);
    ASSERT_TRUE(p);
    // Entry 0 is the part's place on its own coordinate system, and the two positions follow it.
    // Active index 2 is therefore the second position, the one with y = 2000.
    EXPECT_EQ(p->Entries().Count(), 3u);
    EXPECT_EQ(p->ActiveIndex(), 2u);
    EXPECT_EQ(p->FrameOrigin().y, 2000.0);
    EXPECT_EQ(m.model->StatorCount(), 3u);
    EXPECT_TRUE(m.log.lines.empty());

    // The tiles cover x from 0 to 240 and from 480 to 720, so a gap of 240 separates them.
    PartConfiguration apart = Config(0x01010002, {{0, 0}, {480, 0}}, m.log);
    apart.positions.PushBack({0x0A000001, 0, 0});
    EXPECT_EQ(uint32_t(ImportPart(apart, *m.model, "\"Env", 1, 1)), 0x98110706u);
    EXPECT_EQ(m.log.lines.at(0),
              "\"Env\": Part with Object ID 0x01010002 is not connected (not all tiles are connected) (error ID: "
              "0x98110706).");

    // A fixed part takes all positions and then refuses to move.
    PartConfiguration fixed = Config(0x01010003, {{0, 0}}, m.log);
    fixed.positions.PushBack({0x0A000002, 0, 0});
    fixed.positions.PushBack({0x0A000002, 0, 480});
    EXPECT_EQ(ImportPart(fixed, *m.model, "\"Env", 1, 1), 0);
    EXPECT_EQ(m.Part(0x01010003)->Entries().Count(), 3u);
    // Index 2 exists among the three entries, so the refusal comes from the part being fixed and
    // not from the range check.
    EXPECT_EQ(uint32_t(m.model->ActivatePartPosition(2, 0x01010003).error), 0x98118199u);
}

TEST(ImportIntoModel, NearestTransferLinkOverModelParts) {
    Model m;
    for (uint32_t id : {1u, 2u, 3u}) {
        PartConfiguration c = Config(id, {{0, 0}}, m.log);
        c.positions.PushBack({100, int32_t(1000 * id), 0});
        ASSERT_EQ(ImportPart(c, *m.model, "\"Env", 1, 1), 0);
    }
    NeighborSystem n(NuxAddress{{1, 2, 3, 4, 1, 1}, 851}, RtSharedPtr<IPartEnvironment>(m.model), {}, nullptr, nullptr);
    // Link 9 has no part in the model and stands ahead of part 2 in the list, so the search has to
    // pass over it and go on.
    for (uint32_t id : {1u, 9u, 2u, 3u}) n.TransferLinks().PushBack(MakeSharedInPlace<NeighborTransfer>(id, NuxAddress{}));
    // (2200, 100) on coordinate system 100 lies 0 from part 2 (at 2000..2240).
    RtSharedPtr<NeighborTransfer> t = n.FindNearestTransferLink({2200, 100, 100});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->PartId(), 2u);
    // This point lies on no part: it is 100 to the left of part 1 (1000..1240) and 1100 from part
    // 2.
    t = n.FindNearestTransferLink({900, 100, 100});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->PartId(), 1u);
}

}  // namespace

namespace {

using namespace model_test;

// Parts without positions go into the default part 0, which gives way to
// the first real part and comes back when it is entered again.
TEST(ImportIntoModel, PartsWithoutPositionsShareTheDefaultPart) {
    Model m;
    // The corners differ so that the two tiles lie side by side, without overlap, once they land
    // in the same part.
    PartConfiguration a = Config(0x01010001, {{0, 0}}, m.log), b = Config(0x01010002, {{240, 0}}, m.log);
    a.referenceEmpty = b.referenceEmpty = 1;
    EXPECT_EQ(ImportPart(a, *m.model, "\"Env", 0, 1), 0);
    EXPECT_EQ(ImportPart(b, *m.model, "\"Env", 0, 1), 0);
    ASSERT_TRUE(m.Part(0));
    EXPECT_EQ(m.Part(0)->Stators().Count(), 2u);
    EXPECT_EQ(m.model->PartCount(), 1u);

    PartConfiguration real = Config(0x01010003, {{0, 0}}, m.log);
    real.positions.PushBack({0x0A000001, 0, 0});
    EXPECT_EQ(ImportPart(real, *m.model, "\"Env", 1, 1), 0);
    EXPECT_FALSE(m.Part(0));

    // A second reading after Clear: part 0 is entered again beside the real one.
    m.model->Clear(CommandRef());
    EXPECT_EQ(ImportPart(a, *m.model, "\"Env", 0, 1), 0);
    ASSERT_TRUE(m.Part(0));
    // One stator, from this import of a alone: nothing from the round before Clear has come back.
    EXPECT_EQ(m.Part(0)->Stators().Count(), 1u);
    EXPECT_FALSE(m.Part(0)->Movable());
    EXPECT_EQ(ImportPart(real, *m.model, "\"Env", 1, 1), 0);
    EXPECT_EQ(m.model->PartCount(), 2u);
    EXPECT_TRUE(m.log.lines.empty());
}

}  // namespace
