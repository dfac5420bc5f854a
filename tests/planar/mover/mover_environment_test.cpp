// A mover beside an environment whose part may move: it is placed on the
// part, its set state is published in the frame of the part's coordinate
// system, its single-coordinate moves stay on the part, and SAFEOP to OP
// fails when its environment is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "planar/environment/component/environment_test_support.h"
#include "planar/mover/planar_mover_component.h"
#include "planar/support/fake_data_area.h"
#include "planar/support/counting_status.h"
#include "planar/support/hardware_records.h"
#include "planar/support/planar_test_support.h"

namespace {
namespace mover_environment_test {

using namespace environment_test;

constexpr uint32_t kMoverOid = 0x05030300, kPlcOwner = 0x05030900, kPart = 0x03180100, kOther = 0x03180200,
                   kFrame = 0x0A000001;

struct MoverWorld {
    World w;
    FakeArea plc;
    std::unique_ptr<EnvironmentIndex> index;
    std::unique_ptr<Sibling<PlanarMoverComponent>> mover;

    // The part stands at (240, 480) in coordinate system kFrame (its active
    // entry); tiles at
    // (0, 0) and (240, 0) of its own frame.
    // A second part, kOther, stands at (0, 480) with one tile.
    MoverWorld() {
        const std::vector<Position> at = {{kFrame, 240, 480}}, other = {{kFrame, 0, 480}};
        w.Unit({kPart, kOther});
        w.Part(kPart, &at, {{0, 0}, {240, 0}}, 1);  // entry 0 is the part's own frame
        w.Part(kOther, &other, {{0, 0}}, 1);
        EXPECT_EQ(w.To(w.env, kObjStatePreop), S_OK_);
        EXPECT_EQ(w.To(w.env, kObjStateSafeop), S_OK_);
        index = std::make_unique<EnvironmentIndex>(w);
        mover = std::make_unique<Sibling<PlanarMoverComponent>>(w.server, &CreatePlanarMover, w.kInstance, kMoverOid,
                                                                "M1");
        w.server.Serve(kPlcOwner, kIidDataArea, static_cast<IDataArea*>(&plc));
    }
    ~MoverWorld() { mover.reset(); }
    PlanarMoverComponent& M() { return *mover->object; }

    // Preop with the PLC's six records and an initial position on the part.
    void Configure(double x, double y, uint32_t part) {
        ASSERT_EQ(mover->To(kObjStatePreop), S_OK_);
        const DataAreaDefinition def{kPlcOwner, 3, 0, 0, 256};
        ASSERT_EQ(M().SetObjPara(mover_pid::kAreaDefinitions, 16, &def, 0), S_OK_);
        const uint32_t ids[6] = {plc_pkyid::kPresence,    plc_pkyid::kStatus,    plc_pkyid::kSetState,
                                 plc_pkyid::kActualState, plc_pkyid::kAssignments, plc_pkyid::kTrackState};
        PointerEntry entries[6];
        for (uint32_t i = 0; i < 6; ++i) entries[i] = {ids[i], 64, 64 * i, 0};
        ASSERT_EQ(M().SetObjPara(mover_pid::kPointerEntries | 3, sizeof entries, entries, 0), S_OK_);
        const double position[6] = {x, y, 0, 0, 0, 0};
        ASSERT_EQ(M().SetObjPara(initial_position_pid::kPosition, 48, position, 0), S_OK_);
        ASSERT_EQ(M().SetObjPara(initial_position_pid::kPartId, 4, &part, 0), S_OK_);
    }
    template <class T>
    T Read(uint32_t pid) {
        T value{};
        uint32_t length = sizeof value;
        EXPECT_EQ(M().GetObjPara(pid, &length, &value, 0), S_OK_) << std::hex << pid;
        return value;
    }
    int64_t now = 0;
    void Cycles(int n) {
        for (int i = 0; i < n; ++i) M().CyclicUpdate(now += 1000000);
    }
    // In OP at (x, y) of kPart and Enabled.
    PlanarMoverCore& EnabledAt(double x, double y) {
        Configure(x, y, kPart);
        EXPECT_EQ(mover->ToOp(), S_OK_);
        PlanarMoverCore& core = M().Core();
        core.Enable(CommandRef());
        Cycles(3);
        EXPECT_EQ(core.Node().State(), kPlanarEnabled);
        return core;
    }
};

struct Positions {
    double v[6];
};

TEST(MoverInEnvironment, PlacedOnItsPartAndPublishedInThePartsCoordinateSystem) {
    MoverWorld m;
    m.Configure(100, 120, kPart);
    ASSERT_EQ(m.mover->To(kObjStateSafeop), S_OK_);
    EXPECT_EQ(m.M().EnvironmentId(), kEnvironment);
    ASSERT_EQ(m.mover->To(kObjStateOp), S_OK_);
    EXPECT_EQ(m.w.env->State(), kObjStateOp);
    ASSERT_TRUE(m.M().Core().Environment());

    const MoverSetState& set = m.M().Core().Motion().SetState();
    EXPECT_EQ(set.partId, kPart);
    EXPECT_DOUBLE_EQ(set.position[0], 100.0);
    EXPECT_DOUBLE_EQ(set.position[1], 120.0);
    m.Cycles(2);
    // Set positions and the actual ones (the simulation echoes the set
    // state) in the frame of the coordinate system: the part's offset added.
    const Positions active = m.Read<Positions>(mover_pid::kSetPositions);
    EXPECT_DOUBLE_EQ(active.v[0], 340.0);
    EXPECT_DOUBLE_EQ(active.v[1], 600.0);
    EXPECT_EQ(m.Read<uint32_t>(mover_pid::kSetPartId), kFrame);
    const HardwareActualState actual = m.M().Core().GetActualStateOnPart();
    EXPECT_DOUBLE_EQ(actual.position[0], 340.0);
    EXPECT_DOUBLE_EQ(actual.position[1], 600.0);
    EXPECT_EQ(uint32_t(actual.partId), kFrame);
    EXPECT_DOUBLE_EQ(m.Read<Positions>(mover_pid::kActualPositions).v[0], 340.0);
    // The PLC's set-state record, read as a parameter, carries the same.
    const MoverSetStateRecord plcSet = m.Read<MoverSetStateRecord>(plc_pkyid::kSetState);
    EXPECT_DOUBLE_EQ(plcSet.position[0], 340.0);
    EXPECT_DOUBLE_EQ(plcSet.position[1], 600.0);
    EXPECT_EQ(plcSet.partId, kFrame);
}

// The single-coordinate planners run in the coordinate system's frame; the
// set state they give stays on the part (the part's origin subtracted).
TEST(MoverInEnvironment, SingleCoordinateMovesStayOnThePart) {
    MoverWorld m;
    PlanarMoverCore& core = m.EnabledAt(100, 120);
    SingleCoordinateCommand x;
    x.value = 400.0;  // coordinate system frame: 160 on the part
    x.referenceSystem = int32_t(kFrame);
    x.kind = kSingleAbsolute;
    core.Motion().MoveX(CommandRef(), x);
    m.Cycles(5);
    ASSERT_EQ(core.Motion().CurrentModeRecord().xy, kAssignSingle);
    for (int i = 0; i < 5000 && core.Motion().IsMoving(); ++i) m.Cycles(1);
    m.Cycles(1);
    const MoverSetState& set = core.Motion().SetState();
    EXPECT_EQ(set.partId, kPart);
    EXPECT_NEAR(set.position[0], 160.0, 1e-9);
    EXPECT_NEAR(set.position[1], 120.0, 1e-9);
    EXPECT_NEAR(core.Motion().ActiveFrameState().position[0], 400.0, 1e-9);
    EXPECT_EQ(core.Motion().ActiveFrameState().partId, kFrame);
}

// The hardware reports its position on another part: the set position is
// compared there (no lag); a part the model does not know is logged and
// raised.
TEST(MoverInEnvironment, SupervisionComparesOnThePartTheHardwareReports) {
    MoverWorld m;
    PlanarMoverCore& core = m.EnabledAt(100, 120);
    // Now the hardware answers: operation enabled, at (340, 120) of kOther,
    // which is (100, 120) of kPart.
    HardwareRecords records;
    records.Connect(core.Hardware());
    const double position[6] = {340, 120, 0, 0, 0, 0};
    std::memcpy(records.in1, position, sizeof position);
    const uint16_t operationEnabled = 0x0027;
    std::memcpy(records.in1 + 114, &operationEnabled, 2);
    const uint32_t other = kOther;
    std::memcpy(records.in1 + 104, &other, 4);
    m.Cycles(50);
    EXPECT_EQ(core.Node().State(), kPlanarEnabled);
    const Positions lag = m.Read<Positions>(lag_pid::kCurrent);
    EXPECT_NEAR(lag.v[0], 0.0, 1e-9);
    EXPECT_NEAR(lag.v[1], 0.0, 1e-9);
    EXPECT_FALSE(m.w.Logged("Wrong part"));

    const uint32_t unknown = 0x03180F00;
    std::memcpy(records.in1 + 104, &unknown, 4);
    m.Cycles(1);
    EXPECT_TRUE(m.w.Logged("Wrong part (physical area id) from hardware (error ID : 0x98118192)."));
    m.Cycles(1);  // the raised error is taken in the node's next step
    EXPECT_NE(core.Node().State(), kPlanarEnabled);
    EXPECT_EQ(uint32_t(core.Node().Error()), 0x98118192u);
}

// A group joined through the entry of the coordinate system the mover
// stands on; a group without that entry refuses with 0x98118148.
TEST(MoverInEnvironment, JoinsTheGroupEntryOfItsCoordinateSystem) {
    MoverWorld m;
    PlanarMoverCore& core = m.EnabledAt(100, 120);
    RtSharedPtr<PlanarGroupCore> floorOnly = PlanarGroupCore::Create(nullptr);
    CountedCommand refused;
    core.AddToGroup(refused.Ref(), floorOnly);
    EXPECT_EQ(uint32_t(refused.Error()), 0x98118148u);
    EXPECT_EQ(floorOnly->MemberCount(), 0u);

    RtSharedPtr<PlanarGroupCore> group = PlanarGroupCore::Create(nullptr);
    group->SetGroupId(0x05030A00);
    group->AssignEntries(*core.Environment());
    const RtSharedPtr<GroupEntry> entry = group->FindEntry(kFrame);
    ASSERT_TRUE(entry);
    CountedCommand join;
    core.AddToGroup(join.Ref(), group);
    m.Cycles(1);
    EXPECT_EQ(join.State(), kCommandDone);
    EXPECT_EQ(join.Error(), 0);
    EXPECT_EQ(core.Motion().Group().Get(), entry->table.Get());
    EXPECT_EQ(core.GetGroupId(), 0x05030A00u);
    EXPECT_EQ(group->MemberCount(), 1u);
}

TEST(MoverInEnvironment, AnEnvironmentGoneBySafeopToOpFailsIt) {
    MoverWorld m;
    m.Configure(100, 120, kPart);
    ASSERT_EQ(m.mover->To(kObjStateSafeop), S_OK_);
    std::erase_if(m.w.server.objects, [](const FakeObjectServer::Served& s) {
        return s.oid == kEnvironment && s.iid == kIidPlanarEnvironment;
    });
    EXPECT_TRUE(Failed(m.mover->To(kObjStateOp)));
    EXPECT_EQ(m.M().State(), kObjStateSafeop);
    EXPECT_FALSE(m.M().Registered());
    EXPECT_TRUE(m.w.Logged("\"M1\" (OID: 0x05030300): Could not find environment (OID=0x05030500)."));
}

}  // namespace mover_environment_test
}  // namespace
namespace {
namespace mover_environment_test {

// Frame 0 is the environment's common frame only while no movable part
// has a choice of entries (its own place counts as one): an initial
// position there is refused and SAFEOP to OP fails; on the part it passes.
TEST(MoverInEnvironment, AnInitialPositionMustNameItsMovablePart) {
    for (const uint32_t part : {0u, kPart}) {
        SCOPED_TRACE(part);
        MoverWorld m;
        m.Configure(100, 120, part);
        if (part == 0) {
            EXPECT_TRUE(Failed(m.mover->ToOp()));
            EXPECT_TRUE(m.w.Logged("Invalid initial position or partOID"));
            EXPECT_FALSE(m.M().Registered());
            continue;
        }
        ASSERT_EQ(m.mover->ToOp(), S_OK_);
        EXPECT_EQ(m.M().Core().Motion().SetState().partId, kPart);
    }
}

}  // namespace mover_environment_test
}  // namespace
namespace {
namespace mover_environment_test {

// A MoveToPosition command as a requester sends it, to one place on the
// part named in the part's frame and in its coordinate system's (part at
// (240, 480)). Frame 0 is no common frame here and a frame no part or
// coordinate system has is none either: both are refused with 0x98118192;
// in the frame of the part beside it (at (0, 480)) the place lies off that
// part's tile: 0x98118193. A refusal fails the command (detail 6) and the
// mover stays where it was, at rest.
TEST(MoverInEnvironment, AMoveToPositionReachesOnePlaceInEveryFrameNamingItAndIsRefusedInFrameZero) {
    const struct {
        double x, y;
        uint32_t frame;
        int32_t error;
    } cases[] = {{160, 120, kPart, 0},
                 {400, 600, kFrame, 0},
                 {400, 120, kOther, int32_t(0x98118193u)},
                 {160, 120, 0, int32_t(0x98118192u)},
                 {400, 600, 0x0BAD0001, int32_t(0x98118192u)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.frame);
        MoverWorld m;
        PlanarMoverCore& core = m.EnabledAt(100, 120);
        PlanarTestCommand move(mover_command::kMoveToPosition, 56);
        move.Put(0, c.x);
        move.Put(8, c.y);
        move.Put(24, c.frame);
        int32_t result = -1;
        m.M().ExecuteCommandMpt(&result, McCommandRequest{&move, 0}, m.now);
        ASSERT_EQ(result, 0);
        for (int i = 0; i < 10000 && (move.feedback.empty() || move.LastState() != kCommandDone); ++i) m.Cycles(1);
        m.Cycles(1);
        ASSERT_FALSE(move.feedback.empty());
        EXPECT_EQ(move.LastState(), kCommandDone);
        EXPECT_EQ(move.LastError(), c.error);
        if (c.error != 0) {
            EXPECT_EQ(uint32_t(move.Field<uint64_t>(move.feedback.size() - 1, 8)), 6u);
        }
        const MoverSetState& set = core.Motion().SetState();
        EXPECT_EQ(set.partId, kPart);
        EXPECT_NEAR(set.position[0], c.error == 0 ? 160.0 : 100.0, 1e-9);
        EXPECT_NEAR(set.position[1], 120.0, 1e-9);
        EXPECT_EQ(set.velocity[0], 0.0);
        EXPECT_EQ(set.velocity[1], 0.0);
        EXPECT_FALSE(core.Motion().IsMoving());
    }
}

// At SAFEOP to OP the mover joins its environment's movers: the environment's
// mover records list it with its state.
TEST(MoverInEnvironment, TheEnvironmentListsItsMover) {
    MoverWorld m;
    m.EnabledAt(100, 120);
    MoverRecord records[2] = {};
    uint32_t length = sizeof records;
    ASSERT_EQ(m.w.env->GetObjPara(kParamMoverRecords, &length, records, 0), S_OK_);
    ASSERT_EQ(length, sizeof(MoverRecord));
    EXPECT_EQ(records[0].moverId, kMoverOid);
    EXPECT_EQ(records[0].state, kPlanarEnabled);
    EXPECT_EQ(records[0].motionMode, kModeFree);
}

}  // namespace mover_environment_test
}  // namespace
