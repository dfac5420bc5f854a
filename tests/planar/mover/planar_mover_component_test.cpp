/*
 * Drives a planar mover component through its numbered parameters, its object states and its
 * cyclic update, with a fake memory area standing in for the PLC. The fixture owns both sides, so
 * a test can write a parameter on one side and look at the raw PLC bytes on the other. Order
 * matters: the area definition comes first, then the pointer entries, then the climb to OP, where
 * the mover takes up the PLC records. The simulation flag has to be written before PREOP. In OP,
 * the PLC memory holds addresses of records, and the tests follow these to compare them with what
 * parameter reads return.
 */
#include "planar/mover/planar_mover_component.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "planar/support/fake_data_area.h"
#include "planar/support/hardware_records.h"
#include "planar/support/planar_component_world.h"
#include "runtime/pexclient/fake_pex_port.h"

namespace {
namespace planar_mover_component_test {

constexpr uint32_t kMover = 0x05030100, kPlcOwner = 0x05030900;

struct Mover : ::testing::Test {
    PlanarComponentWorld<PlanarMoverComponent> world{&CreatePlanarMover, kMover, "M1"};
    PlanarMoverComponent& mover = *world.object;
    FakeArea plc;

    // The PLC's area 3 at 0..255 and pointer variables for the listed
    // records at 8-byte steps.
    void ConfigurePlc(std::initializer_list<uint32_t> ids) {
        // The area is served under the same owner id that the definition below names, so the two
        // have to agree.
        world.server.Serve(kPlcOwner, kIidDataArea, static_cast<IDataArea*>(&plc));
        const DataAreaDefinition def{kPlcOwner, 3, 0, 0, 256};
        ASSERT_EQ(mover.SetObjPara(mover_pid::kAreaDefinitions, 16, &def, 0), S_OK_);
        // Room for eight entries, so a caller may list at most eight ids.
        PointerEntry entries[8];
        uint32_t n = 0;
        for (uint32_t id : ids) {
            // Size and offset are in bits: 64 is one 8-byte pointer, and the third id (n = 2)
            // lands at bit 128, which is byte 16.
            entries[n] = {id, 64, 64 * n, 0};
            ++n;
        }
        // The low bits of the parameter id carry the area number, the same 3 as in the definition.
        // A failed ASSERT only leaves this helper; the calling test goes on.
        ASSERT_EQ(mover.SetObjPara(mover_pid::kPointerEntries | 3, 16 * n, entries, 0), S_OK_);
    }
};

TEST_F(Mover, IdentityListsAndQueues) {
    uint32_t index = 0, id = 0;
    const uint32_t listed[3] = {0x05030001, 0x05030005, 0x050300E0};
    for (uint32_t i = 0; i < 3; ++i) {
        // The index is the caller's cursor. From 0, three hits and the one miss after them leave
        // it at 4.
        EXPECT_EQ(mover.NextId(&index, &id), S_OK_);
        EXPECT_EQ(id, listed[i]);
    }
    EXPECT_EQ(mover.NextId(&index, &id), S_NOTHING_DONE);
    EXPECT_EQ(index, 4u);
    // The largest index must neither wrap round to 0 and restart the list nor be changed by the
    // call.
    index = uint32_t(-1);
    EXPECT_EQ(mover.NextId(&index, &id), S_NOTHING_DONE);
    EXPECT_EQ(index, uint32_t(-1));

    // The queue does not follow from a single threshold: 4167 goes to queue 2, 4231 to 4260 to
    // queue 1, and 4263 to queue 2 again. Type 0 lands in queue 2.
    const struct {
        uint32_t type, queue;
    } queues[] = {{4232, 1}, {173, 1}, {4260, 1}, {175, 2}, {4167, 2}, {4263, 2}, {0, 2}, {4231, 1}};
    for (const auto& q : queues) EXPECT_EQ(mover.GetCommandQueue(q.type), q.queue) << q.type;

    // Starts as a non-null dummy, so that the null seen afterwards must have been written by the
    // failed query.
    void* face = reinterpret_cast<void*>(1);
    EXPECT_EQ(mover.QueryInterface(GuidFrom("01234567-0000-0000-0000-000000000000"), &face), kHrInterfaceMissing);
    EXPECT_EQ(face, nullptr);
    ASSERT_EQ(mover.QueryInterface(kIidMcCyclicObject, &face), S_OK_);
    // A successful query hands out a counted reference, which the caller has to give back.
    static_cast<IMcCyclicObject*>(face)->Release();
    Guid cls{};
    EXPECT_EQ(mover.GetClassId(&cls), S_OK_);
    EXPECT_EQ(cls, kClassIdPlanarMover);
}

TEST_F(Mover, WritesOfTheExchange) {
    ASSERT_EQ(world.To(world.object, kObjStatePreop), S_OK_);
    const uint8_t off = 0;
    // From PREOP on, the switch between simulation and hardware is locked. The read that follows
    // shows the flag still at 1, the value the mover starts with.
    EXPECT_EQ(mover.SetObjPara(mover_pid::kSimulation, 1, &off, 0), kHrBusy);
    uint8_t flag = 0;
    uint32_t length = 1;
    ASSERT_EQ(mover.GetObjPara(mover_pid::kSimulation, &length, &flag, 0), S_OK_);
    EXPECT_EQ(flag, 1);

    const double offset[6] = {1, 2, 0, 0, 0, 90};
    ASSERT_EQ(mover.SetObjPara(mover_pid::kPositionOffset, 48, offset, 0), S_OK_);
    // The NaN sits behind a valid 5. Reading back 1 and not 5 in the first place proves that a
    // refused array is not stored in part.
    double bad[6] = {5, NAN, 0, 0, 0, 0};
    EXPECT_EQ(mover.SetObjPara(mover_pid::kPositionOffset, 48, bad, 0), Hr(0x98110706u));
    double read[6] = {};
    length = 48;
    ASSERT_EQ(mover.GetObjPara(mover_pid::kPositionOffset, &length, read, 0), S_OK_);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(read[i], offset[i], 1e-12) << i;
    // The same write with flags 0 gave kHrBusy above, so the flags are checked before the state.
    EXPECT_EQ(mover.SetObjPara(mover_pid::kSimulation, 1, &off, 1), kHrFlagsNotZero);
}

// A negative id over a PLC pointer variable never plants an address; the
// rest of the area stays writable.
TEST_F(Mover, NegativeIdsGoToTheExchangeFirst) {
    ConfigurePlc({plc_pkyid::kPresence, plc_pkyid::kStatus, plc_pkyid::kSetState, plc_pkyid::kActualState,
                  plc_pkyid::kAssignments, plc_pkyid::kTrackState});
    ASSERT_EQ(world.ToOp(), S_OK_);
    const uint64_t planted = 0x1234;
    // The top bit makes the id negative as a signed number, the next bits hold the area and the
    // low bits the byte offset: offset 100 gives 0x83000064.
    const uint32_t area3 = 0x80000000u | (3u << 24);
    // The six pointers fill bytes 0 to 47. A write of eight bytes at 44 covers only the upper half
    // of the last one, at 40 to 47, and has to be refused just like a full hit.
    for (uint32_t at : {0u, 8u, 44u}) EXPECT_NE(mover.SetObjPara(area3 | at, 8, &planted, 0), S_OK_) << at;
    for (uint32_t at : {0u, 8u, 40u}) {
        uint64_t value = 0;
        std::memcpy(&value, plc.memory + at, 8);
        EXPECT_NE(value, planted) << at;
    }
    const uint8_t byte = 0x5A;
    // Byte 100 lies beyond the last pointer variable, so the same kind of id reaches the memory
    // here.
    EXPECT_EQ(mover.SetObjPara(area3 | 100u, 1, &byte, 0), S_OK_);
    EXPECT_EQ(plc.memory[100], 0x5A);
    uint8_t back = 0;
    uint32_t length = 1;
    EXPECT_EQ(mover.GetObjPara(area3 | 100u, &length, &back, 0), S_OK_);
    EXPECT_EQ(back, 0x5A);
}

TEST_F(Mover, SafeopToOpNeedsTheSixRecords) {
    ConfigurePlc({plc_pkyid::kPresence, plc_pkyid::kStatus, plc_pkyid::kSetState, plc_pkyid::kActualState,
                  plc_pkyid::kAssignments, plc_pkyid::kTrackState});
    ASSERT_EQ(world.ToOp(), S_OK_);
    EXPECT_TRUE(mover.Registered());
    uint32_t length = 0;
    // The blob is looked up by key: 1 gives the object id, 2 the class id and 4 the name. The
    // length comes back through the second argument.
    const uint8_t* oid = mover.Blob().Get(1, &length);
    ASSERT_NE(oid, nullptr);
    ASSERT_EQ(length, 4u);
    uint32_t value = 0;
    std::memcpy(&value, oid, 4);
    EXPECT_EQ(value, kMover);
    const uint8_t* name = mover.Blob().Get(4, &length);
    ASSERT_NE(name, nullptr);
    // Two characters and the closing zero, which is stored as well.
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(std::memcmp(name, "M1", 3), 0);
    const uint8_t* cls = mover.Blob().Get(2, &length);
    ASSERT_NE(cls, nullptr);
    ASSERT_EQ(length, 16u);
    EXPECT_EQ(std::memcmp(cls, &kClassIdPlanarMover, 16), 0);
    ASSERT_EQ(world.To(world.object, kObjStateSafeop), S_OK_);
    EXPECT_FALSE(mover.Registered());
}

TEST_F(Mover, MissingAssignmentsRecordFailsAndUnregisters) {
    ConfigurePlc({plc_pkyid::kPresence, plc_pkyid::kStatus, plc_pkyid::kSetState, plc_pkyid::kActualState,
                  plc_pkyid::kTrackState});
    EXPECT_EQ(world.ToOp(), kHrInterfaceMissing);
    EXPECT_FALSE(mover.Registered());
    // The transition fails after the area was set up, so each mapping it took must have been given
    // back.
    EXPECT_EQ(plc.maps, plc.unmaps);
}

// The order fixes the layout: entry i is the pointer at byte 8 * i, so presence is at 0 and the
// track state at 40. Tests that index the PLC memory depend on it.
constexpr std::initializer_list<uint32_t> kSixRecords = {plc_pkyid::kPresence,    plc_pkyid::kStatus,
                                                        plc_pkyid::kSetState,    plc_pkyid::kActualState,
                                                        plc_pkyid::kAssignments, plc_pkyid::kTrackState};

TEST_F(Mover, BringsItsInstanceToOp) {
    ExpectInstanceBroughtToOp(world, [&] { ConfigurePlc(kSixRecords); }, [&] { return mover.Registered(); });
}

TEST_F(Mover, WithoutEnvironmentAConfiguredPartIsIgnored) {
    ConfigurePlc(kSixRecords);
    ASSERT_EQ(world.To(world.object, kObjStatePreop), S_OK_);
    const uint32_t part = 5;
    ASSERT_EQ(mover.SetObjPara(initial_position_pid::kPartId, 4, &part, 0), S_OK_);
    // Set before the transition, so that the level does not filter out the warning counted below.
    mover.Logger().Level() = tlVerbose;
    ASSERT_EQ(world.ToOp(), S_OK_);
    // Starts at 7, neither the configured 5 nor the expected 0, so the zero must come from the
    // read: the ignored part is also cleared from the parameter.
    uint32_t back = 7, length = 4;
    ASSERT_EQ(mover.GetObjPara(initial_position_pid::kPartId, &length, &back, 0), S_OK_);
    EXPECT_EQ(back, 0u);
    size_t warnings = 0;
    for (const std::string& l : world.server.logs)
        warnings += l.find("No environment is present in configuration, but a part is configured for initial "
                           "position - ignoring part.") != std::string::npos;
    EXPECT_EQ(warnings, 1u);
}

// A start C that is not finite, or too large to split into turns, is
// refused at SAFEOP to OP before it is split; the set state stays.
TEST_F(Mover, AStartCThatCannotBeSplitIsRefusedAtSafeopToOp) {
    ConfigurePlc(kSixRecords);
    ASSERT_EQ(world.To(world.object, kObjStatePreop), S_OK_);
    // 1e308 is finite, but divided by 360 it still exceeds what an integer turn counter can hold.
    for (const double c : {std::nan(""), double(INFINITY), -double(INFINITY), 1e308, -1e308}) {
        SCOPED_TRACE(c);
        const double initial[6] = {120.0, 80.0, 0.0, 0.0, 0.0, c};
        ASSERT_EQ(mover.SetObjPara(initial_position_pid::kPosition, 48, initial, 0), S_OK_);
        // A refused climb stops in SAFEOP, and the next round writes its position from there, so
        // the parameter has to stay writable in that state.
        EXPECT_EQ(uint32_t(world.ToOp()), 0x9811070Bu);
        EXPECT_EQ(mover.State(), kObjStateSafeop);
        // X was given as 120 but stays 0: a bad C holds back the whole start position, not just
        // the angle.
        EXPECT_EQ(mover.Core().Motion().SetState().position[0], 0.0);
        EXPECT_EQ(mover.Core().Motion().TurnCount(), 0);
    }
    const double fine[6] = {120.0, 80.0, 0.0, 0.0, 0.0, 400.0};
    ASSERT_EQ(mover.SetObjPara(initial_position_pid::kPosition, 48, fine, 0), S_OK_);
    ASSERT_EQ(world.ToOp(), S_OK_);
    // 400 degrees split into one full turn and 40 degrees.
    EXPECT_EQ(mover.Core().Motion().TurnCount(), 1);
}

// The execution task's legacy NC port is taken at each SAFEOP to OP for the
// axis-style commands; a task without one is no fault.
TEST_F(Mover, TakesTheExecutionTasksLegacyNcPortAtSafeopToOp) {
    ConfigurePlc(kSixRecords);
    ASSERT_EQ(world.ToOp(), S_OK_);
    EXPECT_EQ(mover.LegacyNcAccess(), nullptr);
    ASSERT_EQ(world.To(world.object, kObjStateSafeop), S_OK_);
    static FakePexPort port;  // outlives the mover, which holds it past OP
    // The port is offered only after the first climb, so it can be found only if the mover asks
    // again on the next one.
    world.met.Answer(kIidTaskPexPort, static_cast<ITaskPexPort*>(&port));
    ASSERT_EQ(world.To(world.object, kObjStateOp), S_OK_);
    EXPECT_EQ(mover.LegacyNcAccess(), &port);
    ASSERT_EQ(world.To(world.object, kObjStateSafeop), S_OK_);
    ASSERT_EQ(world.To(world.object, kObjStateOp), S_OK_);
    EXPECT_EQ(mover.LegacyNcAccess(), &port);
}

TEST_F(Mover, LostPlcPresenceOnHardwareEndsDisabledAfterTheReset) {
    ConfigurePlc(kSixRecords);
    const uint8_t hardware = 0;
    // Written while the object has not yet reached PREOP; later the write would be refused as
    // busy.
    ASSERT_EQ(mover.SetObjPara(mover_pid::kSimulation, 1, &hardware, 0), S_OK_);
    HardwareRecords records;
    records.Connect(*mover.Cyclic().hardware);
    const uint16_t switchOnDisabled = 0x0040;
    // The drive's status word sits at byte 114 of the input record. It is never changed here, so
    // the drive does not switch on and the mover waits in Enabling.
    std::memcpy(records.in1 + 114, &switchOnDisabled, 2);
    ASSERT_EQ(world.ToOp(), S_OK_);
    int64_t now = 0;
    auto run = [&](int n) {
        // Time moves on by 1 ms, counted in nanoseconds, before each update.
        for (int i = 0; i < n; ++i) mover.CyclicUpdate(now += 1'000'000);
    };
    // The PLC announces itself: its presence pointer names memory of its own.
    uint8_t token[8] = {1};
    uint8_t* announced = token;
    // Copies the address itself into the PLC memory, not the bytes it points to.
    std::memcpy(plc.memory, &announced, 8);
    run(1);
    mover.Core().Enable(CommandRef());
    run(3);
    ASSERT_EQ(mover.Core().Node().State(), kPlanarEnabling);
    // A null presence pointer means the PLC is gone, and the mover has to notice it while
    // enabling.
    announced = nullptr;
    std::memcpy(plc.memory, &announced, 8);
    run(2);
    EXPECT_EQ(mover.Core().Node().Error(), int32_t(0x98118145u));
    EXPECT_EQ(mover.Core().Node().Target(), kTargetDisabled);
    mover.Core().Reset(CommandRef());
    run(10);
    EXPECT_EQ(mover.Core().Node().State(), kPlanarDisabled);
    // Leaves OP while the records and the token still exist; both are locals and are destroyed
    // before the fixture's mover.
    ASSERT_EQ(world.To(world.object, kObjStateSafeop), S_OK_);
}

// The five records read as parameters: bounds first, what the mover starts
// with before OP, then in OP the bytes the PLC sees through its pointers
// (the status naming the motion object, the actual state timed by the set
// state, the track state in the motion object's order).
TEST_F(Mover, PlcRecordsReadAsParameters) {
    struct Record {
        uint32_t pkyid, length;
    };
    constexpr Record kRecords[] = {{plc_pkyid::kStatus, 20},
                                   {plc_pkyid::kSetState, 160},
                                   {plc_pkyid::kActualState, 112},
                                   {plc_pkyid::kAssignments, 10},
                                   {plc_pkyid::kTrackState, 40}};
    // Offers 160 bytes, the size of the longest record, so the target must have that much room.
    // The call shortens the length to the real size.
    auto read = [this](uint32_t pkyid, uint8_t* into) {
        uint32_t length = 160;
        EXPECT_EQ(mover.GetObjPara(pkyid, &length, into, 0), S_OK_) << std::hex << pkyid;
        return length;
    };
    uint8_t r[160];
    for (const Record& c : kRecords) {
        // A zero length works as a size query: the call fails, but reports the length needed.
        uint32_t length = 0;
        EXPECT_EQ(mover.GetObjPara(c.pkyid, &length, nullptr, 0), kHrWrongSize) << std::hex << c.pkyid;
        EXPECT_EQ(length, c.length);
        std::memset(r, 0xAB, sizeof r);
        // One byte too few must leave the buffer alone, which the 0xAB pattern shows, and again
        // report the full length.
        length = c.length - 1;
        EXPECT_EQ(mover.GetObjPara(c.pkyid, &length, r, 0), kHrWrongSize);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(r[0], 0xAB);
        EXPECT_EQ(read(c.pkyid, r), c.length);
    }
    uint16_t u16[5];
    read(plc_pkyid::kStatus, r);
    std::memcpy(u16, r + 8, 4);
    EXPECT_EQ(u16[0], kPlanarDisabled);
    EXPECT_EQ(u16[1], 101);
    EXPECT_EQ(r[0] | r[1] | r[2] | r[3], 0);  // no motion object id before OP
    read(plc_pkyid::kAssignments, r);
    std::memcpy(u16, r, 10);
    const uint16_t starting[5] = {2, 1, 1, 1, 2};
    EXPECT_EQ(std::memcmp(u16, starting, 10), 0);

    ConfigurePlc(kSixRecords);
    ASSERT_EQ(world.To(world.object, kObjStatePreop), S_OK_);
    const double initial[6] = {120.0, 80.0, 0.0, 0.0, 0.0, 30.0};
    ASSERT_EQ(mover.SetObjPara(initial_position_pid::kPosition, 48, initial, 0), S_OK_);
    ASSERT_EQ(world.ToOp(), S_OK_);
    int64_t now = 0;
    for (int i = 0; i < 3; ++i) mover.CyclicUpdate(now += 1'000'000);

    // Each PLC pointer variable names the record the mover writes.
    auto plcRecord = [this](uint32_t index) {
        // The PLC variable holds an address in this process, so it can be followed directly.
        const uint8_t* at = nullptr;
        std::memcpy(&at, plc.memory + 8 * index, 8);
        return at;
    };
    auto f64 = [](const uint8_t* at, uint32_t offset) {
        double v;
        std::memcpy(&v, at + offset, 8);
        return v;
    };
    // Index 0 is skipped because that is the presence pointer, which the PLC side writes and this
    // test leaves alone.
    for (uint32_t i = 1; i < 6; ++i) ASSERT_NE(plcRecord(i), nullptr) << i;

    read(plc_pkyid::kStatus, r);
    EXPECT_EQ(std::memcmp(r, plcRecord(1), 20), 0);
    uint32_t oid = 0;
    std::memcpy(&oid, r, 4);
    EXPECT_EQ(oid, kMover);

    read(plc_pkyid::kSetState, r);
    EXPECT_EQ(std::memcmp(r, plcRecord(2), 160), 0);
    EXPECT_EQ(f64(r, 0), 120.0);
    EXPECT_EQ(f64(r, 8), 80.0);
    EXPECT_NEAR(f64(r, 40), 30.0, 1e-12);
    const double setTime = f64(r, 144);

    read(plc_pkyid::kActualState, r);
    // Bytes 96 to 99, the first half of the time stamp, are left out of this comparison. The time
    // is instead checked against the set state below.
    EXPECT_EQ(std::memcmp(r, plcRecord(3), 96), 0);
    EXPECT_EQ(std::memcmp(r + 100, plcRecord(3) + 100, 12), 0);
    // Compares the bit patterns, so the two times must be identical and not merely equal as
    // numbers.
    EXPECT_EQ(std::bit_cast<int64_t>(f64(r, 96)), std::bit_cast<int64_t>(setTime));

    read(plc_pkyid::kAssignments, r);
    EXPECT_EQ(std::memcmp(r, plcRecord(4), 10), 0);

    // The track record as the PLC reads it (its last four bytes unwritten).
    read(plc_pkyid::kTrackState, r);
    EXPECT_EQ(std::memcmp(r, plcRecord(5), 36), 0);
    ASSERT_EQ(world.To(world.object, kObjStateSafeop), S_OK_);
}

TEST(MoverParameterBlob, KeysReplaceAndRoomIsBounded) {
    MoverParameterBlob blob;
    const uint32_t a = 1, b = 2;
    ASSERT_EQ(blob.Set(1, &a, 4), S_OK_);
    ASSERT_EQ(blob.Set(1, &b, 4), S_OK_);
    uint32_t length = 0;
    // Get returns bytes, so this reads the lowest byte of the second value, 2. The first value
    // under key 1 is gone.
    EXPECT_EQ(*blob.Get(1, &length), 2);
    uint8_t big[MoverParameterBlob::kRoom + 1] = {};
    EXPECT_EQ(blob.Set(4, big, sizeof big), kHrWrongSize);
    // The oversized value was refused as a whole, so key 4 does not exist afterwards.
    EXPECT_EQ(blob.Get(4, &length), nullptr);
    // Key 1 is already held, so these calls add the remaining kKeys - 1 keys. With all of them
    // set, key 9 is refused.
    for (uint32_t k = 2; k <= MoverParameterBlob::kKeys; ++k) ASSERT_EQ(blob.Set(k, &a, 4), S_OK_);
    EXPECT_EQ(blob.Set(9, &a, 4), Hr(0x9811070Bu));
}

}  // namespace planar_mover_component_test
}  // namespace
