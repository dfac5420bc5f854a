// The neighbour-system manager over a real model: registration from the
// transfer areas, the commands for unknown addresses, and the nearest
// transfer against a brute-force minimum.
#include "planar/environment/devices/neighbor_manager.h"

#include <cfloat>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "../model/model_test_support.h"
#include "planar/environment/component/environment_data.h"

namespace {

using namespace model_test;

class Area final : public ITransferArea {
public:
    Area(uint32_t oid, NuxAddress target) : oid_(oid), target_(target) {}
    uint32_t GetOid() override { return oid_; }
    NuxAddress GetTargetNuxAddress() override { return target_; }

private:
    uint32_t oid_;
    NuxAddress target_;
};

NuxAddress Address(uint8_t last, uint16_t port = 851) {
    const uint8_t net[6] = {10, 0, 0, 1, 1, last};
    return MakeNuxAddress(net, port);
}

// Keeps the order of the list, which decides the order of systems and links and where a failing
// connect stops.
RtVector<RtSharedPtr<ITransferArea>> Areas(std::initializer_list<std::pair<uint32_t, NuxAddress>> list) {
    RtVector<RtSharedPtr<ITransferArea>> out;
    for (const auto& [oid, a] : list) out.PushBack(RtSharedPtr<ITransferArea>(MakeSharedInPlace<Area>(oid, a)));
    return out;
}

TEST(NeighborSystemManager, ConnectStopsAtTheFirstAreaWithoutItsPart) {
    Model m;
    for (uint32_t id : {11u, 12u, 13u}) {
        m.model->AddPart(id, CommandRef());
        m.Tile(id, 240.0 * id, 0);
    }
    NeighborSystemManager manager(RtSharedPtr<IPartEnvironment>(m.model), &m.log);
    // An area with an all-zero target is passed over: it makes no system and is no error, so the
    // walk goes on to area 99.
    const NuxAddress zero{};
    // Two areas towards one system, one with a zero net id, one whose part is missing.
    EXPECT_EQ(uint32_t(manager.ConnectTransferAreas(
                  Areas({{11, Address(1)}, {12, Address(1)}, {13, zero}, {99, Address(2)}, {13, Address(3)}}))),
              0x98118192u);
    ASSERT_EQ(manager.Systems().Count(), 2u);    // 1 and 2 stay; 3 never came
    // Areas 11 and 12 share one address and so one system, with a link each.
    EXPECT_EQ(manager.Systems()[0]->TransferLinks().Count(), 2u);
    // The system for area 99 is added before its part is looked up, so the failed lookup leaves it
    // without links.
    EXPECT_EQ(manager.Systems()[1]->TransferLinks().Count(), 0u);
    EXPECT_EQ(m.log.lines.at(0), "Added neighbor system with NUX address 10.0.0.1.1.1:851");

    // Reconnecting starts over.
    EXPECT_EQ(manager.ConnectTransferAreas(Areas({{13, Address(3)}})), 0);
    ASSERT_EQ(manager.Systems().Count(), 1u);
    // Preset to a value no call here returns, so the checks below show that it is written, on
    // failure too.
    uint16_t state = 9;
    EXPECT_EQ(manager.GetNodeState(Address(3), state), 0);
    EXPECT_EQ(state, kPlanarDisabled);
    EXPECT_EQ(uint32_t(manager.GetNodeState(Address(1), state)), 0x98110706u);
    // A failed query clears the state instead of leaving the earlier one.
    EXPECT_EQ(state, 0u);

    CommandRef disable = Plain();
    manager.Disable(Address(1), disable);
    // A command for an unknown address is finished at once, with a different code from the one the
    // state query returns.
    EXPECT_EQ(uint32_t(ErrorOf(disable)), 0x98118F3Au);
    // Index 0xFFFF means that no record was taken.
    EXPECT_EQ(manager.TakeTransferRecord(Address(1), 5).index, 0xFFFFu);
}

// One object with both faces of a mover: the manager takes it as an environment mover through
// AttachMover and as a transfer mover through its own list. The two registrations are independent.
class Mover final : public IEnvironmentMover, public ITransferMover {
public:
    EnvironmentMoverStatus status;
    NuxAddress system{};
    uint32_t partId = 0;
    RtSharedPtr<NeighborTransfer> transfer;
    // Counts every handover, also one that repeats the same transfer.
    int handed = 0;
    EnvironmentMoverStatus Status() const override { return status; }
    NuxAddress System() const override { return system; }
    uint32_t TransferPartId() const override { return partId; }
    void SetTransfer(const RtSharedPtr<NeighborTransfer>& t) override { transfer = t, ++handed; }
};

TEST(NeighborSystemManager, MoversAreSeenByTheirSystemAndGetTheirPartsTransfer) {
    Model m;
    for (uint32_t id : {11u, 12u}) {
        m.model->AddPart(id, CommandRef());
        m.Tile(id, 240.0 * id, 0);
    }
    NeighborSystemManager manager(RtSharedPtr<IPartEnvironment>(m.model), &m.log);
    RtSharedPtr<Mover> a = MakeSharedInPlace<Mover>(), b = MakeSharedInPlace<Mover>();
    // Part 12 has a transfer area below. Part 40 has none, so b must stay without a transfer.
    a->partId = 12;
    b->partId = 40;
    manager.TransferMovers().PushBack(RtSharedPtr<ITransferMover>(a));
    manager.TransferMovers().PushBack(RtSharedPtr<ITransferMover>(b));
    ASSERT_EQ(manager.ConnectTransferAreas(Areas({{11, Address(1)}, {12, Address(1)}})), 0);
    ASSERT_TRUE(a->transfer);
    // Area 12 is second in the list, so its link has index 1.
    EXPECT_EQ(a->transfer.Get(), manager.Systems()[0]->TransferLinks()[1].Get());
    EXPECT_FALSE(b->transfer);
    // An area met again hands the transfer it already has.
    ASSERT_EQ(manager.ConnectTransferAreas(Areas({{12, Address(1)}, {12, Address(1)}})), 0);
    // One handover from the first connect and one for each of the two areas in the second: 1 + 2 =
    // 3.
    EXPECT_EQ(a->handed, 3);
    // The second connect started over with area 12 alone, so its link is now at index 0.
    EXPECT_EQ(a->transfer.Get(), manager.Systems()[0]->TransferLinks()[0].Get());

    // A mover enabled in the system keeps it from counting as disabled.
    RtSharedPtr<NeighborSystem> system = manager.Systems()[0];
    // Both movers are only in the transfer list so far, which does not count here.
    EXPECT_TRUE(system->HasNoActiveMoverAtNeighbor());
    a->system = Address(1);
    a->status.state = kPlanarEnabled;
    b->status.state = kPlanarEnabled;    // enabled, but in no system
    manager.AttachMover(RtSharedPtr<IEnvironmentMover>(b));
    manager.AttachMover(RtSharedPtr<IEnvironmentMover>(a));
    manager.AttachMover(RtSharedPtr<IEnvironmentMover>(a));
    // Attaching a twice keeps one entry, so b and a make two.
    EXPECT_EQ(manager.MoverCount(), 2u);
    // Index 2 is one past the end and answers a disabled mover rather than reading beyond the
    // list.
    EXPECT_EQ(manager.MoverAt(2).state, kPlanarDisabled);
    EXPECT_FALSE(system->HasNoActiveMoverAtNeighbor());
    manager.DetachMover(a.Get());
    EXPECT_EQ(manager.MoverCount(), 1u);
    // The answer follows the detach at once, without a cyclic step. The enabled b is still
    // attached but belongs to no system.
    EXPECT_TRUE(system->HasNoActiveMoverAtNeighbor());
}

TEST(PlanarEnvironmentData, MoverRecordsInTheManagersOrder) {
    Model m;
    PlanarEnvironmentData data(RtSharedPtr<IPartEnvironment>(m.model), &m.log);
    uint32_t length = 0;
    // With no movers a null buffer of length 0 is enough and the call succeeds.
    EXPECT_EQ(data.GetParameter(kParamMoverRecords, length, nullptr), 0);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(data.GetParameter(kParamStatorRecords, length, nullptr), 0);
    EXPECT_EQ(length, 0u);

    struct Case {
        EnvironmentMoverStatus in;
        MoverRecord out;
    };
    // Two values change on the way out: mode 108 becomes 107 and the id -1 becomes 0. Modes 101
    // and 107 pass unchanged, and the last field of a record is 0.
    const Case cases[] = {
        {{0x05030101, kPlanarEnabled, 108, 1, 0}, {0x05030101, kPlanarEnabled, 107, 1, 0, 0}},
        {{-1, kPlanarDisabled, 101, 0, 1}, {0, kPlanarDisabled, 101, 0, 1, 0}},
        {{0x05030103, kPlanarError, 107, 0, 0}, {0x05030103, kPlanarError, 107, 0, 0, 0}},
    };
    std::vector<RtSharedPtr<Mover>> movers;
    for (const Case& c : cases) {
        movers.push_back(MakeSharedInPlace<Mover>());
        movers.back()->status = c.in;
        data.Manager().AttachMover(RtSharedPtr<IEnvironmentMover>(movers.back()));
    }
    MoverRecord got[3] = {};
    // Room for two of the three 12-byte records. The refusal puts the needed 36 into length, which
    // the next call then uses as its buffer size.
    length = 24;
    EXPECT_EQ(uint32_t(data.GetParameter(kParamMoverRecords, length, got)), 0x98110705u);
    EXPECT_EQ(length, 36u);
    ASSERT_EQ(data.GetParameter(kParamMoverRecords, length, got), 0);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(std::memcmp(&got[i], &cases[i].out, sizeof(MoverRecord)), 0) << i;
    // Preset so that the 0 below must come from the failed query.
    uint8_t ready = 9;
    EXPECT_EQ(uint32_t(data.IsNeighborSystemReady(Address(1), ready)), 0x98110706u);
    EXPECT_EQ(ready, 0u);
}

TEST(NeighborSystemManager, NearestTransferIsTheBruteForceMinimum) {
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> cell(-6, 6);
    std::uniform_real_distribution<double> at(-2000, 2000);
    for (int round = 0; round < 20; ++round) {
        Model m;
        NeighborSystemManager manager(RtSharedPtr<IPartEnvironment>(m.model), nullptr);
        std::vector<std::pair<uint32_t, NuxAddress>> list;
        const int parts = 2 + round % 5;
        // All parts stand on coordinate system 900, each on a cell of its own.
        std::set<std::pair<int, int>> used;
        for (int i = 0; i < parts; ++i) {
            const uint32_t id = 100 + uint32_t(i);
            std::pair<int, int> c;
            // Draws again until the cell is free. There are 13 x 13 cells for at most 6 parts, so
            // this ends quickly.
            do c = {cell(rng), cell(rng)};
            while (!used.insert(c).second);
            m.model->AddPart(id, CommandRef());
            m.Tile(id, 240.0 * c.first, 240.0 * c.second);
            ASSERT_EQ(m.Position(id, 900, 0, 0), 0);
            ASSERT_TRUE(m.model->ActivatePartPosition(1, id).ok);
            // Three addresses in turn: two parts give two systems of one link, six give three
            // systems of two. Both the choice within a system and the choice between systems are
            // covered.
            list.push_back({id, Address(uint8_t(1 + i % 3))});
        }
        RtVector<RtSharedPtr<ITransferArea>> areas;
        for (const auto& [oid, a] : list) areas.PushBack(RtSharedPtr<ITransferArea>(MakeSharedInPlace<Area>(oid, a)));
        ASSERT_EQ(manager.ConnectTransferAreas(areas), 0);
        for (int k = 0; k < 10; ++k) {
            // Tile corners lie within 1440 of the origin on each axis, so points up to 2000 away
            // fall on, between and well outside the tiles.
            const PlanarPosition p{at(rng), at(rng), 900};
            // Brute force over the systems' transfers, in registration order.
            uint32_t best = 0;
            double bestDistance = DBL_MAX;
            for (const auto& s : manager.Systems())
                for (const auto& t : s->TransferLinks()) {
                    double d = 0;
                    ASSERT_EQ(m.Part(t->PartId())->DistanceToStators(p, d), 0);
                    if (d < bestDistance) bestDistance = d, best = t->PartId();
                }
            RtSharedPtr<NeighborTransfer> found = manager.FindNearestTransfer(p);
            ASSERT_TRUE(found);
            double got = 0;
            m.Part(found->PartId())->DistanceToStators(p, got);
            // Compares distances, not part ids, since two parts can be equally near. Exact
            // equality holds because both numbers come from the same function with the same
            // arguments.
            EXPECT_EQ(got, bestDistance) << best;
        }
    }
}

}  // namespace
