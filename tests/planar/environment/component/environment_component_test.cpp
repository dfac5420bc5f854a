// The environment component: its configuration reading, parameters, faces
// and the cyclic drive-word exchange of its movable parts.
#include <cmath>
#include <limits>

#include "environment_test_support.h"

namespace {

using namespace environment_test;

constexpr uint32_t kPartA = 0x03180100, kPartB = 0x03180200;

uint32_t StatorWidth(World& w, uint32_t part, size_t i) {
    return uint32_t(w.env->GetEnvironmentModel()->FindPart(part).part->Stators()[i].width);
}

TEST(PlanarEnvironmentReading, TileDimensionsAndSubTiles) {
    World w;
    std::vector<Position> none;
    w.Unit({kPartA});
    w.Part(kPartA, &none, {{0, 0}, {240, 0}, {720, 0}});
    // Tile 0: no dimension; tile 1: 240 x 240 with a sub tile at (240, 0);
    // tile 2: with a sub tile at (120, 0).
    const uint32_t dim[2] = {240, 240};
    for (uint32_t t : {kPartA + 0x101, kPartA + 0x102}) {
        w.Object(t).Set(0x0317600D, dim);
        w.Object(t).Set(0x0317602B, uint32_t(1));
        w.Object(t).SetArray(0x0317602C, std::vector<uint32_t>{t + 0x1000});
        w.Object(t + 0x1000).Set(0x0317600D, dim);
    }
    const uint32_t at1[2] = {240, 0}, at2[2] = {120, 0};
    w.Object(kPartA + 0x101 + 0x1000).Set(0x03176038, at1);
    w.Object(kPartA + 0x102 + 0x1000).Set(0x03176038, at2);
    ASSERT_EQ(w.ToOp(), S_OK_);
    EXPECT_EQ(w.env->GetEnvironmentModel()->StatorCount(), 3u);
    EXPECT_EQ(StatorWidth(w, kPartA, 0), 240u);
    EXPECT_EQ(StatorWidth(w, kPartA, 1), 480u);
    EXPECT_EQ(StatorWidth(w, kPartA, 2), 240u);
}

TEST(PlanarEnvironmentReading, PartsWithoutPositionsComeFirst) {
    std::vector<Position> none;
    {
        World w;
        w.Unit({kPartA, kPartB});
        w.Part(kPartA, &none, {{0, 0}});
        w.Part(kPartB, nullptr, {{480, 0}});
        EXPECT_EQ(uint32_t(w.ToOp()), 0x98118F3Au);
        EXPECT_EQ(w.env->State(), kObjStateSafeop);
        EXPECT_TRUE(w.Logged("\"Env\": Part with Object ID 0x03180200 has no positions but follows a part with "
                             "positions (error ID: 0x98118f3a)."));
    }
    {
        World w;
        w.Unit({kPartB, kPartA});
        w.Part(kPartA, &none, {{0, 0}});
        w.Part(kPartB, nullptr, {{480, 0}});
        ASSERT_EQ(w.ToOp(), S_OK_);
        // The part without positions went into part 0, which gave way to A.
        EXPECT_EQ(w.env->GetEnvironmentModel()->PartCount(), 1u);
        EXPECT_TRUE(w.env->HasMovableParts());
        // Only the part with positions is exchanged with its drive.
        w.Cycle();
        EXPECT_EQ(w.Object(kPartA).reads[kPidPartDriveStatus], 1);
        EXPECT_EQ(w.Object(kPartB).reads[kPidPartDriveStatus], 0);
    }
}

TEST(PlanarEnvironmentReading, ActiveIndexBeyondThePositions) {
    const std::vector<Position> three = {{0x0A000001, 0, 0}, {0x0A000001, 0, 480}, {0x0A000001, 0, 960}};
    for (uint16_t index : {uint16_t(3), uint16_t(4)}) {
        World w;
        w.Unit({kPartA});
        w.Part(kPartA, &three, {{0, 0}}, index);
        const HRESULT hr = w.ToOp();
        if (index == 3) {
            // Entry 0 is the part's own place: index 3 is the third position.
            EXPECT_EQ(hr, S_OK_);
            EXPECT_EQ(w.env->GetEnvironmentModel()->FindPart(kPartA).part->ActiveIndex(), 3u);
            continue;
        }
        EXPECT_EQ(uint32_t(hr), 0x98110721u);
        EXPECT_TRUE(w.Logged("\"Env\": Invalid active part position index for part with Object ID 0x03180100 (error ID: "
                             "0x98110721)."));
    }
}

TEST(PlanarEnvironmentReading, CountsFromOutsideAreBounded) {
    for (uint32_t count : {uint32_t(1) << 30, 0xFFFFFFFFu}) {
        World w;
        ConfigObject& unit = w.Unit({kPartA});
        // A first failing reading makes what every attempt makes.
        unit.failures[0x03170012] = int32_t(0x98110701u);
        EXPECT_EQ(uint32_t(w.ToOp()), 0x98110701u);
        unit.failures.clear();
        unit.Set(0x03170011, count);
        const int64_t before = container_test::LiveBlocks();
        EXPECT_EQ(uint32_t(w.To(w.env, kObjStateOp)), 0x98110705u);
        EXPECT_EQ(container_test::LiveBlocks(), before);
        EXPECT_TRUE(w.Logged("Failed to read parts from processing unit with Object ID 0x03170001 (error ID: 0x98110705)."));
        EXPECT_EQ(w.env->Readers().Count(), 0u);
    }
    // A positions length that is no whole number of records.
    World w;
    w.Unit({kPartA});
    w.Part(kPartA, nullptr, {{0, 0}});
    w.Object(kPartA).values[0x03178005] = std::vector<uint8_t>(13, 0);
    EXPECT_EQ(uint32_t(w.ToOp()), 0x98110705u);
    EXPECT_TRUE(w.Logged("Failed to read positions from part with Object ID 0x03180100 (error ID: 0x98110705)."));
}

// A refresh of the parts whose tile-id read fails after its count was
// read: the line names the part and the tiles are read again from the ids
// as they stood, so the model keeps the part's stators; a count that fails
// keeps them likewise.
TEST(PlanarEnvironmentReading, ARefreshWhoseTileIdsFailKeepsTheIdsAsTheyStood) {
    const std::vector<Position> one = {{0x0A000001, 0, 0}};
    for (const uint32_t failing : {0x03178000u, 0x03178002u}) {
        SCOPED_TRACE(failing);
        World w;
        w.Unit({kPartA});
        w.Part(kPartA, &one, {{0, 0}, {240, 0}});
        ASSERT_EQ(w.ToOp(), S_OK_);
        ASSERT_EQ(w.env->GetEnvironmentModel()->StatorCount(), 2u);
        w.Object(kPartA).failures[failing] = int32_t(0x98110701u);
        EXPECT_EQ(w.env->ConnectParts(), S_OK_);
        EXPECT_TRUE(w.Logged("\"Env\": Failed to read tiles from part with Object ID 0x03180100 (error ID: "
                             "0x98110701)."));
        EXPECT_EQ(w.env->GetEnvironmentModel()->StatorCount(), 2u);
        EXPECT_EQ(StatorWidth(w, kPartA, 1), 240u);
    }
}

TEST(PlanarEnvironmentParameters, LengthsStatesAndValues) {
    World w;
    uint16_t small = 0;
    uint32_t len = 2;
    EXPECT_EQ(uint32_t(w.env->GetObjPara(kParamProcessingUnit, &len, &small, 0)), 0x98110705u);
    EXPECT_EQ(len, 4u);
    const uint32_t ids[2] = {0, 0x1234};
    EXPECT_EQ(uint32_t(w.env->SetObjPara(kParamContextObjects, 6, ids, 0)), 0x98110705u);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(w.env->SetObjPara(kParamExcludedMovers, 8, ids, 0), S_OK_);
    const RtVector<uint32_t>& excluded = w.env->GetEnvironmentData()->Manager().ExclusionList();
    ASSERT_EQ(excluded.Count(), 2u);
    EXPECT_EQ(excluded[0], 0xFFFFFFFFu);
    EXPECT_EQ(excluded[1], 0x1234u);
    ASSERT_EQ(w.To(w.env, kObjStatePreop), S_OK_);
    EXPECT_EQ(uint32_t(w.env->SetObjPara(kParamContextObjects, 8, ids, 0)), 0x98110712u);

    for (double bad : {0.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e10,
                       -1.0}) {
        EXPECT_EQ(uint32_t(w.env->SetObjPara(kParamPartTimeout, 8, &bad, 0)), 0x98110706u) << bad;
    }
    const double half = 0.5;
    EXPECT_EQ(w.env->SetObjPara(kParamPartTimeout, 8, &half, 0), S_OK_);
    EXPECT_EQ(w.env->GetEnvironmentModel()->PartTimeout(), 500000000);
    double back = 0;
    len = 8;
    EXPECT_EQ(w.env->GetObjPara(kParamPartTimeout, &len, &back, 0), S_OK_);
    EXPECT_EQ(back, 0.5);
    EXPECT_EQ(uint32_t(w.env->SetObjPara(kParamPartTimeout, 4, &half, 0)), 0x98110705u);
    const uint32_t any = 7;
    EXPECT_EQ(w.env->SetObjPara(kParamStatorCount, 4, &any, 0), S_OK_);
    EXPECT_EQ(uint32_t(w.env->GetObjPara(kParamProcessingUnit, &len, &small, 1)), 0x98110702u);
}

TEST(PlanarEnvironmentFaces, DataAreaIdsQueriesAndTasks) {
    World w;
    uint8_t* p = nullptr;
    uint32_t size = 8;
    EXPECT_EQ(uint32_t(w.env->GetDataAreaPointer(1, 12, &size, &p, 0)), 0x98110705u);
    EXPECT_EQ(w.env->GetDataAreaPointer(1, 12, &size, &p, 1), S_OK_);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(uint32_t(w.env->GetDataAreaPointer(2, 0, &size, &p, 0)), 0x9811070Bu);
    EXPECT_EQ(uint32_t(w.env->GetDataAreaPointer(1, 16, &size, &p, 0)), 0x98110706u);

    uint32_t index = 0, id = 0;
    std::vector<uint32_t> ids;
    while (w.env->NextId(&index, &id) == S_OK_) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{0x05030020, 0x05030021, 0x050300E0}));
    EXPECT_EQ(index, 4u);

    uint16_t state = 9;
    uint8_t flag = 9;
    int32_t active = 9;
    EXPECT_EQ(uint32_t(w.env->GetPartState(0x1234, &state)), 0x9811070Bu);
    EXPECT_EQ(uint32_t(w.env->GetPartForceDisable(0x1234, &flag)), 0x9811070Bu);
    EXPECT_EQ(uint32_t(w.env->GetPartActivePositionIndex(0x1234, &active)), 0x9811070Bu);
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(active, -1);
    uint16_t node = 9;
    EXPECT_EQ(uint32_t(w.env->GetNeighborNodeState(NuxAddress{}, &node)), 0x98110706u);

    PlanarTestCommand c(4151, 16);
    int32_t result = 0;
    w.env->ExecuteCommandMet(&result, McCommandRequest{&c, 0}, 0);
    EXPECT_EQ(uint32_t(result), 0x98118143u);
    EXPECT_EQ(w.env->GetCommandQueue(4151), uint32_t(kCommandQueueMpt));
    void* face = nullptr;
    EXPECT_EQ(w.env->QueryInterface(kIidPlanarEnvironmentAux2, &face), S_OK_);
    static_cast<IPlanarEnvironmentAux2*>(face)->Release();
    EXPECT_EQ(uint32_t(w.env->QueryInterface(GuidFrom("12345678-0000-0000-0000-000000000000"), &face)), 0x9811071Au);
}

TEST(PlanarEnvironmentCycle, DriveWordsOnlyWhileADriveRequestIsPending) {
    PlanarTestCommand force(4164, 16);    // outlives the statuses that hold it
    World w;
    const std::vector<Position> one = {{0x0A000001, 0, 480}};
    w.Unit({kPartA});
    ConfigObject& part = w.Part(kPartA, &one, {{0, 0}, {240, 0}});
    part.Set(kPidPartDriveStatus, uint16_t(0x0040));
    ASSERT_EQ(w.ToOp(), S_OK_);
    for (int i = 0; i < 5; ++i) w.Cycle();
    EXPECT_EQ(part.reads[kPidPartDriveStatus], 5);
    EXPECT_EQ(part.WritesOf(kPidPartDriveControl), 0u);

    force.Put(0, kPartA);
    EXPECT_EQ(w.Submit(force), 0);
    for (int i = 0; i < 3; ++i) w.Cycle();
    EXPECT_GT(part.WritesOf(kPidPartDriveControl), 0u);
    EXPECT_EQ(w.env->Status().statorCount, 2u);
    EXPECT_EQ(w.env->Status().environmentId, kEnvironment);
}

}  // namespace

namespace {

using namespace environment_test;

TEST(ProcessingUnitProxy, NeighbourTableRequestsAndUnitState) {
    World w;
    ConfigObject& unit = w.Object(kUnit);
    uint8_t table[320] = {};
    const uint8_t net[6] = {10, 1, 2, 3, 1, 1};
    const NuxAddress a = MakeNuxAddress(net, 851);
    std::memcpy(table + 32 * 2, &a, 8);
    const uint16_t kind1 = 1, value = 77;
    const int16_t state3 = 3;
    std::memcpy(table + 64 + 8, &kind1, 2);
    std::memcpy(table + 64 + 10, &state3, 2);
    std::memcpy(table + 64 + 14, &value, 2);
    unit.values[0x03170003].assign(table, table + 320);
    unit.Set(0x03171005, uint16_t(2));

    ProcessingUnitProxy proxy(nullptr);
    ASSERT_EQ(proxy.Connect(&w.server, kUnit), S_OK_);
    const NeighborEntry e = proxy.GetNeighborEntry(2);
    EXPECT_TRUE(NuxAddressEquals(e.address, a));
    EXPECT_EQ(e.state, 5u);
    EXPECT_EQ(e.value, 77u);
    EXPECT_EQ(proxy.GetNeighborEntry(0).state, 2u);    // kind 0
    const int reads = unit.reads[0x03170003];
    EXPECT_EQ(proxy.GetNeighborEntry(10).state, 0u);
    EXPECT_EQ(unit.reads[0x03170003], reads);    // not read
    EXPECT_EQ(proxy.FindNeighborEntry(a), 2);
    EXPECT_EQ(proxy.FindNeighborEntry(NuxAddress{}), -1);

    ASSERT_TRUE(proxy.RequestNeighborState(2, 3));
    ASSERT_EQ(unit.writes.back().first, 0x03170002u);
    std::vector<uint16_t> written(10);
    std::memcpy(written.data(), unit.writes.back().second.data(), 20);
    EXPECT_EQ(written, (std::vector<uint16_t>{0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(proxy.RequestNeighborState(10, 0));
    EXPECT_FALSE(proxy.RequestNeighborState(1, 4));
    EXPECT_EQ(proxy.GetUnitState(), 3u);
    EXPECT_TRUE(proxy.SendCommandA());
    EXPECT_EQ(unit.writes.back().first, 0x03170016u);
}

}  // namespace

namespace {

using namespace environment_test;

// The data object's optional list: absent until SAFEOP to OP, which leaves it
// engaged and empty every time; a set copies in place.
TEST(PlanarEnvironmentStates, SafeopToOpEngagesTheDataObjectsListEmpty) {
    World w;
    const RtSharedPtr<PlanarEnvironmentData> data = w.env->GetEnvironmentData();
    EXPECT_FALSE(data->OptionalList().Engaged());
    ASSERT_EQ(w.To(w.env, kObjStatePreop), S_OK_);
    ASSERT_EQ(w.To(w.env, kObjStateSafeop), S_OK_);
    EXPECT_FALSE(data->OptionalList().Engaged());
    ASSERT_EQ(w.To(w.env, kObjStateOp), S_OK_);
    ASSERT_TRUE(data->OptionalList().Engaged());
    EXPECT_TRUE(data->OptionalList().Value().Empty());

    const RtSharedPtr<IEnvironmentListEntry> e[3] = {
        RtSharedPtr<IEnvironmentListEntry>(MakeSharedInPlace<IEnvironmentListEntry>()),
        RtSharedPtr<IEnvironmentListEntry>(MakeSharedInPlace<IEnvironmentListEntry>()),
        RtSharedPtr<IEnvironmentListEntry>(MakeSharedInPlace<IEnvironmentListEntry>())};
    {
        EnvironmentEntryList two;
        two.PushBack(e[0]);
        two.PushBack(e[1]);
        data->SetOptionalList(two);
    }
    ASSERT_EQ(data->OptionalList().Value().Count(), 2u);
    EXPECT_EQ(data->OptionalList().Value()[1].Get(), e[1].Get());
    EXPECT_EQ(e[0].UseCount(), 2u) << "a copy";
    {
        EnvironmentEntryList one;
        one.PushBack(e[2]);
        data->SetOptionalList(one);
    }
    ASSERT_EQ(data->OptionalList().Value().Count(), 1u);
    EXPECT_EQ(data->OptionalList().Value()[0].Get(), e[2].Get());
    EXPECT_EQ(e[0].UseCount(), 1u) << "the surplus and the replaced entry are released";
    EXPECT_EQ(e[1].UseCount(), 1u);

    ASSERT_EQ(w.To(w.env, kObjStateSafeop), S_OK_);
    ASSERT_EQ(w.To(w.env, kObjStateOp), S_OK_);
    ASSERT_TRUE(data->OptionalList().Engaged());
    EXPECT_TRUE(data->OptionalList().Value().Empty());
    EXPECT_EQ(e[2].UseCount(), 1u);
}

TEST(PlanarEnvironmentStates, ObjectsOfTheContextListWithoutContextGetOurs) {
    World w;
    uint8_t none[24] = {}, set[24] = {};
    const uint32_t other = 0x03000099;
    std::memcpy(set + 12, &other, 4);
    w.Object(0x0A01).values[0x03010051].assign(none, none + 24);
    w.Object(0x0A02).values[0x03010051].assign(set, set + 24);
    const uint32_t ids[3] = {0x0A01, 0x0A02, 0x0A03};    // the third is not served
    ASSERT_EQ(w.env->SetObjPara(kParamContextObjects, 12, ids, 0), S_OK_);
    ASSERT_EQ(w.To(w.env, kObjStatePreop), S_OK_);
    ASSERT_EQ(w.To(w.env, kObjStateSafeop), S_OK_);
    ASSERT_EQ(w.Object(0x0A01).writes.size(), 1u);
    uint32_t written = 0;
    std::memcpy(&written, w.Object(0x0A01).writes[0].second.data() + 12, 4);
    EXPECT_EQ(written, kMet);
    EXPECT_TRUE(w.Object(0x0A02).writes.empty());
    EXPECT_EQ(w.env->GetEnvironmentData()->environmentId, kEnvironment);
}

}  // namespace

namespace {

using namespace environment_test;

// A transfer area is read as a part too and reaches the neighbour manager.
TEST(PlanarEnvironmentReading, TransferAreasRegisterTheirNeighbourSystem) {
    const std::vector<Position> one = {{0x0A000001, 0, 0}};
    const uint32_t kArea = 0x03180300;
    const uint8_t net[6] = {10, 0, 0, 2, 1, 1};
    const NuxAddress target = MakeNuxAddress(net, 851);
    {
        World w;
        ConfigObject& unit = w.Unit({kPartA});
        unit.Set(0x03170021, uint32_t(1));
        unit.SetArray(0x03170022, std::vector<uint32_t>{kArea});
        w.Part(kPartA, &one, {{0, 0}});
        ConfigObject& area = w.Part(kArea, &one, {{240, 0}});
        area.Set(0x03178008, target);
        const int32_t at[2] = {300, -20};
        area.Set(0x0317800B, at);
        area.Set(0x03178001, uint32_t(2));
        ASSERT_EQ(w.ToOp(), S_OK_);
        ASSERT_EQ(w.env->Readers().Count(), 2u);
        EXPECT_EQ(w.env->Readers()[1]->oid, kArea);
        NeighborSystemManager& manager = w.env->GetEnvironmentData()->Manager();
        ASSERT_EQ(manager.Systems().Count(), 1u);
        EXPECT_TRUE(NuxAddressEquals(manager.Systems()[0]->Address(), target));
        ASSERT_EQ(manager.Systems()[0]->TransferLinks().Count(), 1u);
        EXPECT_EQ(manager.Systems()[0]->TransferLinks()[0]->PartId(), kArea);

        TransferAreaProxy proxy;
        ASSERT_EQ(proxy.Connect(&w.server, kArea), S_OK_);
        EXPECT_EQ(proxy.GetPosition().x, 300.0);
        EXPECT_EQ(proxy.GetPosition().y, -20.0);
        EXPECT_EQ(proxy.GetKind(), 2u);
        area.values.erase(0x0317800B);
        area.values.erase(0x03178001);
        EXPECT_EQ(proxy.GetPosition().x, 0.0);
        EXPECT_EQ(proxy.GetKind(), 0u);
    }
    // An area that is not served, or one that names no target.
    for (bool served : {false, true}) {
        World w;
        ConfigObject& unit = w.Unit({kPartA});
        unit.Set(0x03170021, uint32_t(1));
        unit.SetArray(0x03170022, std::vector<uint32_t>{kArea});
        w.Part(kPartA, &one, {{0, 0}});
        if (served) w.Part(kArea, &one, {{240, 0}});
        const HRESULT hr = w.ToOp();
        EXPECT_TRUE(Failed(hr));
        EXPECT_EQ(w.env->State(), kObjStateSafeop);
        EXPECT_TRUE(w.Logged(served ? "Failed to read target nux address of transfer area with Object ID 0x03180300"
                                    : "Failed to find transfer area with Object ID 0x03180300"));
    }
}

}  // namespace
