// The blocks that hand a group more than a switch: MC_MovePath with its own
// copy of a prepared path, MC_ReleaseBlocker, MC_SetCoordinateTransform,
// MC_TrackConveyorBelt (its payload, checks and in-sync output) against a
// fake group; MC_CalcTrafo against a delta robot of Movarin's, compared
// with the transformation called directly.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "host/component_walk.h"
#include "host/init_param_builder.h"
#include "kinematics/base/kin_interfaces.h"
#include "runtime/module/class_factory_table.h"
#include "support/nc_markers.h"
#include "support/path_host.h"

namespace {

// Copies as many bytes as the command's own size field says, so a comparison covers the length as
// well, and the result stays valid after the command is gone.
std::vector<uint8_t> DataOf(IMcCommand* c) {
    const auto* p = reinterpret_cast<const uint8_t*>(c->GetCommandData());
    return {p, p + c->GetCommandData()->size};
}

class PathCommands : public ::testing::Test {
protected:
    PathHost host;
    PathBuffer buffer{1024};
    GroupReferenceMemory group;

    void SetUp() override {
        host.Attach(buffer);
        group.Set<uint32_t>(GroupReferenceMemory::kObjectId, kGroupOid);
    }
    // `n` dwell entries on the path.
    void Dwells(int n) {
        // The block may go away at the end, since the entries live in the buffer. Its times are
        // 100, 200, 300, so swapped or repeated entries show in a comparison.
        PlcBlock dwell(host, "MC_DwellTimePreparation");
        host.LinkPath(dwell);
        for (int i = 0; i < n; ++i) {
            dwell.Set<uint32_t>("DwellTime", uint32_t(100 * (i + 1)));
            dwell.Call();
            // Ends only this helper when it fails; the calling test runs on.
            ASSERT_EQ(dwell.ErrorId(), 0u);
        }
    }
};

// Checks the command's bytes against snapshots of the buffer, at the trigger, while the path is
// replaced and after a second trigger with a longer path.
TEST_F(PathCommands, MovePathSubmitsItsOwnCopyOfThePath) {
    PlcBlock move(host, "MC_MovePath");
    move.Link(group);
    host.LinkPath(move);
    move.Call(true);
    EXPECT_EQ(move.ErrorId(), 0x814Cu);  // no entries: nothing submitted
    EXPECT_TRUE(host.group.held.empty());
    // The input has to fall before the next call with true counts as a new trigger.
    move.Call(false);

    Dwells(2);
    const uint32_t used = host.Used();
    const std::vector<uint8_t> path = buffer.Copy(0, used);
    move.Call(true);
    ASSERT_EQ(host.group.held.size(), 1u);
    IMcCommand* c = host.group.Last();
    EXPECT_EQ(DataOf(c), path);
    EXPECT_EQ(c->GetFeedbackKind(), 1u);
    EXPECT_TRUE(move.Flag("Busy"));
    // Cleared and refilled while the command runs: the command keeps its copy.
    host.ClearPath();
    // The new path fills 112 bytes of the same buffer and has its own head, so a command that
    // merely pointed there would no longer match.
    Dwells(3);
    EXPECT_EQ(DataOf(c), path);
    // Status 2 is shown as Active, but not before the block's next call reads the record.
    host.group.Publish(c, 2, 0);
    move.Call();
    EXPECT_TRUE(move.Flag("Active"));
    host.group.Finish();
    move.Call();
    EXPECT_TRUE(move.Flag("Done"));
    EXPECT_FALSE(move.Flag("Active"));
    EXPECT_FALSE(move.Flag("Busy"));
    move.Call(false);
    // Re-triggered with the longer path: the command holds all of it.
    move.Call(true);
    // One and not two: Finish has taken the first command out of the group.
    ASSERT_EQ(host.group.held.size(), 1u);
    EXPECT_EQ(DataOf(host.group.Last()), buffer.Copy(0, host.Used()));
    // 112 bytes against the 80 of the first command, so the room used then is too small now.
    EXPECT_EQ(host.group.Last()->GetCommandData()->size, 16u + 3 * 32);
    host.group.Finish();
    move.Call();
    EXPECT_TRUE(move.Flag("Done"));
}

TEST_F(PathCommands, APollingMovePathAndItsRetriggersAllocateNothing) {
    PlcBlock move(host, "MC_MovePath");
    move.Link(group);
    host.LinkPath(move);
    Dwells(3);
    int64_t allocations = 0;
    for (int round = 0; round < 50; ++round) {
        // The first round may allocate; the count is taken after it, and the 49 rounds that follow
        // must leave it as it is.
        if (round == 1) allocations = OrteliaGetMemStats().allocations;
        move.Call(true);
        IMcCommand* c = host.group.Last();
        host.group.Publish(c, 2, 0);
        // The input stays high, so these calls are polls of a running command and start nothing.
        for (int poll = 0; poll < 20; ++poll) move.Call(true);
        ASSERT_TRUE(move.Flag("Active")) << round;
        host.group.Finish();
        move.Call(true);
        ASSERT_TRUE(move.Flag("Done")) << round;
        move.Call(false);
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, allocations);
}

TEST_F(PathCommands, MovePathCopiesOnlyFromTheBufferItWasGiven) {
    PlcBlock move(host, "MC_MovePath");
    move.Link(group);
    host.LinkPath(move);
    Dwells(1);
    const struct {
        const char* what;
        uint32_t used;
    } cases[] = {{"used size above the buffer", 4096}, {"used size below the head", 12}};
    for (const auto& c : cases) {
        // Bytes 4 to 7 of the buffer are the head's used size. 4096 exceeds the 1024 bytes
        // attached and 12 does not even cover the 16-byte head.
        std::memcpy(buffer.Bytes() + 4, &c.used, 4);
        move.Call(true);
        EXPECT_EQ(move.ErrorId(), 0x8148u) << c.what;
        EXPECT_TRUE(host.group.held.empty()) << c.what;
        move.Call(false);
    }
    // A path without a buffer, and a block without a path.
    host.Attach(nullptr, 0);
    move.Call(true);
    EXPECT_EQ(move.ErrorId(), 0x8148u);
    move.Call(false);
    // Here the block has no path at all, where the call above had a path without memory.
    move.Set<uint64_t>("PathData", 0);
    move.Call(true);
    EXPECT_EQ(move.ErrorId(), 0x8148u);
    move.Call(false);
    // An unlinked group is reported first.
    move.Set<uint64_t>("AxesGroup", 0);
    // The path is still missing as well, so 0x8145 instead of 0x8148 proves which check runs
    // first.
    move.Call(true);
    EXPECT_EQ(move.ErrorId(), 0x8145u);
    EXPECT_TRUE(host.group.held.empty());
}

TEST_F(PathCommands, ReleaseBlockerAndSetCoordinateTransformPayloads) {
    PlcBlock release(host, "MC_ReleaseBlocker"), transform(host, "MC_SetCoordinateTransform");
    release.Link(group);
    transform.Link(group);
    release.Call(true);  // blocker id 0: the group decides
    ASSERT_EQ(host.group.held.size(), 1u);
    // Everything behind the head is zero because the id sent is 0.
    std::vector<uint8_t> expected(24, 0);
    const uint32_t head[2] = {107, 24};
    std::memcpy(expected.data(), head, 8);
    EXPECT_EQ(DataOf(host.group.Last()), expected);
    // The group answers with a full result code; the block shows its low 16 bits, 0x8148, as
    // ErrorId.
    host.group.Finish(int32_t(0x98118148u));  // no such blocker
    release.Call();
    EXPECT_EQ(release.ErrorId(), 0x8148u);
    EXPECT_TRUE(release.Flag("Error"));

    transform.Set<uint32_t>("CoordinateTransformOid", 0x05010401);
    transform.Call(true);
    ASSERT_EQ(host.group.held.size(), 1u);
    std::vector<uint8_t> t(16, 0);
    // Three words of a 16-byte record; the last four bytes are expected as zero.
    const uint32_t words[3] = {58, 16, 0x05010401};
    std::memcpy(t.data(), words, 12);
    EXPECT_EQ(DataOf(host.group.Last()), t);
    host.group.Publish(host.group.Last(), 2, 0);
    transform.Call();
    EXPECT_TRUE(transform.Flag("Active"));
    host.group.Finish();
    transform.Call();
    EXPECT_TRUE(transform.Flag("Done"));
}

// ---- MC_TrackConveyorBelt ------------------------------------------------------

class Conveyor : public PathCommands {
protected:
    PlcBlock track{host, "MC_TrackConveyorBelt"};
    AxisReferenceMemory belt{7};
    // SetArray leaves the block pointing into this vector, so it has to live as long as track is
    // called with it.
    std::vector<double> position{100.0, -20.5, 3.0};

    void SetUp() override {
        // The base comes first, since it fills in the object id of the group linked below.
        PathCommands::SetUp();
        track.Link(group);
        track.Link("ConveyorBelt", belt);
        track.Set<uint32_t>("CoordinateTransformOid", 0x05010500);
        SetArray(track, "InitialObjectPosition", "InitialObjectPositionCount", position);
        track.Set("MasterRefPos", 250.0);
    }
};

TEST_F(Conveyor, PayloadFollowsTheTable) {
    std::mt19937 rng(100);
    for (int round = 0; round < 10; ++round) {
        const uint32_t n = 1 + rng() % 6;
        std::vector<double> p(n);
        for (double& x : p) x = std::uniform_real_distribution<double>(-500, 500)(rng);
        // Odd rounds use a complete object id, even ones a short id under 256 that has to be
        // converted. A drawn 0 becomes 1 here and again in the expected id.
        const uint32_t axis = round % 2 ? 0x05010101 : rng() % 256;
        AxisReferenceMemory ref(axis == 0 ? 1 : axis);
        // Marker and plain values mixed within what the checks accept: a jerk of 1e60 passes, a
        // velocity of that size does not.
        const double dyn[4] = {round % 3 ? 100.0 : 1e300, 1e303, 1e301, round % 2 ? 1e60 : 5000.0};
        const uint16_t extra = uint16_t(rng());
        // p and ref last for one round, so the block is pointed at the new ones before each
        // trigger.
        SetArray(track, "InitialObjectPosition", "InitialObjectPositionCount", p);
        track.Link("ConveyorBelt", ref);
        track.Set("Velocity", dyn[0]);
        track.Set("Acceleration", dyn[1]);
        track.Set("Deceleration", dyn[2]);
        track.Set("Jerk", dyn[3]);
        track.Set<uint16_t>("AdditionalParameter", extra);
        track.Call(true);
        ASSERT_EQ(track.ErrorId(), 0u) << round;
        ASSERT_EQ(host.group.held.size(), 1u) << round;
        IMcCommand* c = host.group.Last();
        EXPECT_EQ(c->GetFeedbackKind(), 513u);
        // 96 fixed bytes and 8 for each position, so three positions make 120.
        std::vector<uint8_t> e(96 + 8 * n, 0);
        // Width follows the argument: 100u fills four bytes, 250.0 eight, extra two.
        auto put = [&e](uint32_t at, auto v) { std::memcpy(e.data() + at, &v, sizeof v); };
        put(0, 100u);
        put(4, 96 + 8 * n);
        put(8, 0x05010500u);
        put(16, 250.0);
        // These two slots carry the Invalid marker; leaving them zero would fail the comparison.
        put(24, kInvalid);
        put(32, kInvalid);
        for (int i = 0; i < 4; ++i) put(40 + 8 * i, ToNc(dyn[i]));
        const uint32_t id = axis == 0 ? 1 : axis;
        // Id 7 becomes 0x501007 << 4 = 0x05010070, and 0x05010101 stays.
        put(76, id < 256 ? (id | 0x501000u) << 4 : id);
        put(80, extra);
        put(84, n);
        put(88, 96u);
        for (uint32_t i = 0; i < n; ++i) put(96 + 8 * i, p[i]);
        EXPECT_EQ(DataOf(c), e) << round;
        host.group.Finish();
        track.Call(false);
    }
}

TEST_F(Conveyor, RefusalsInTheirOrder) {
    const std::vector<double> seven(7, 1.0), marked = {1.0, 1e301};
    const struct {
        const char* what;
        // Applied to a block that is otherwise complete, so a case breaks just what it names.
        std::function<void(PlcBlock&)> change;
        uint32_t errorId;
    } cases[] = {
        {"no position array", [](PlcBlock& b) { b.Set<uint64_t>("InitialObjectPosition", 0); }, 0x814F},
        {"MasterRefPos Invalid", [](PlcBlock& b) { b.Set("MasterRefPos", 1e302); }, 0x8148},
        {"velocity Invalid", [](PlcBlock& b) { b.Set("Velocity", 1e302); }, 0x8140},
        {"velocity too large", [](PlcBlock& b) { b.Set("Velocity", 1e60); }, 0x8140},
        {"jerk above its range", [](PlcBlock& b) { b.Set("Jerk", 1e101); }, 0x8140},
        {"deceleration too small", [](PlcBlock& b) { b.Set("Deceleration", 1e-11); }, 0x8140},
        {"no conveyor axis", [](PlcBlock& b) { b.Set<uint64_t>("ConveyorBelt", 0); }, 0x8145},
        {"seven positions",
         [&seven](PlcBlock& b) { SetArray(b, "InitialObjectPosition", "InitialObjectPositionCount", seven); }, 0x814A},
        {"a marked position",
         [&marked](PlcBlock& b) { SetArray(b, "InitialObjectPosition", "InitialObjectPositionCount", marked); },
         0x814F},
        // Ending the tracking skips every conveyor check; the dynamics stay checked.
        {"ending without a conveyor",
         [](PlcBlock& b) {
             b.Set<uint32_t>("CoordinateTransformOid", 0);
             b.Set<uint64_t>("ConveyorBelt", 0);
             b.Set<uint64_t>("InitialObjectPosition", 0);
             // A count this high is refused while tracking, as seven already gives 0x814A, so a 0
             // here shows it is not looked at.
             b.Set<uint32_t>("InitialObjectPositionCount", 1000000);
         },
         0},
    };
    for (const auto& c : cases) {
        // A new block for each case keeps one change from reaching the next.
        PlcBlock b(host, "MC_TrackConveyorBelt");
        // The init value is the Invalid marker, compared by its bits. A program that leaves
        // MasterRefPos alone is thus refused with 0x8148.
        EXPECT_EQ(std::bit_cast<uint64_t>(b.Get<double>("MasterRefPos")), std::bit_cast<uint64_t>(1e302));
        b.Link(group);
        b.Link("ConveyorBelt", belt);
        b.Set<uint32_t>("CoordinateTransformOid", 0x05010500);
        SetArray(b, "InitialObjectPosition", "InitialObjectPositionCount", position);
        b.Set("MasterRefPos", 250.0);
        c.change(b);
        b.Call(true);
        EXPECT_EQ(b.ErrorId(), c.errorId) << c.what;
        EXPECT_EQ(host.group.held.size(), c.errorId == 0 ? 1u : 0u) << c.what;
        if (c.errorId == 0) {
            // Nothing but the head and the markers: no position sent.
            EXPECT_EQ(host.group.Last()->GetCommandData()->size, 96u) << c.what;
            host.group.Finish();
        }
        b.Call(false);
    }
}

// The fourth argument of Publish drives InSync, but only as far as the status lets it: 2 and 3
// pass it on, 4 and 9 hold it at false.
TEST_F(Conveyor, InSyncFollowsTheRecords) {
    track.Call(true);
    ASSERT_EQ(host.group.held.size(), 1u);
    IMcCommand* c = host.group.Last();
    host.group.Publish(c, 2, 0, 0);
    track.Call();
    EXPECT_TRUE(track.Flag("Active"));
    EXPECT_FALSE(track.Flag("InSync"));
    host.group.Publish(c, 2, 0, 1);
    track.Call();
    EXPECT_TRUE(track.Flag("InSync"));
    EXPECT_TRUE(track.Flag("Busy"));
    // Done well: still in sync; aborted: not.
    host.group.Publish(c, 3, 0, 1);
    track.Call();
    EXPECT_FALSE(track.Flag("Busy"));
    EXPECT_TRUE(track.Flag("InSync"));
    EXPECT_EQ(track.ErrorId(), 0u);
    // Completed by hand while the group still holds it; after the Drop this pointer is not used
    // again.
    c->CommandComplete(0);
    host.group.Drop(0);
    track.Call(false);
    EXPECT_FALSE(track.Flag("InSync"));

    track.Call(true);
    c = host.group.Last();
    host.group.Publish(c, 4, 0, 1);
    track.Call();
    EXPECT_TRUE(track.Flag("CommandAborted"));
    EXPECT_FALSE(track.Flag("InSync"));
    host.group.Finish();
    track.Call(false);
    // An unknown status ends it with 0x8F51.
    track.Call(true);
    c = host.group.Last();
    host.group.Publish(c, 9, 0, 1);
    track.Call();
    EXPECT_EQ(track.ErrorId(), 0x8F51u);
    EXPECT_FALSE(track.Flag("InSync"));
    EXPECT_FALSE(track.Flag("Busy"));
    host.group.Finish();
}

// ---- MC_CalcTrafo ------------------------------------------------------------------

constexpr uint32_t kDeltaOid = 0x05010401;

// Movarin's delta of examples/delta_picker.json, served next to the fake
// group whose transformation parameter names it.
class CalcTrafo : public ::testing::Test {
protected:
    PlcLibraryHost host{{"Movarin.kmx", "Trelvan.kmx"}};
    FakeGroup group;
    GroupReferenceMemory reference;
    // Null until SetUp gets that far: a failed ASSERT there ends SetUp, but TearDown still runs
    // and checks each pointer.
    IComponentObject* machine = nullptr;
    IComponentObject* delta = nullptr;
    IKinCoordTransform* direct = nullptr;

    void SetUp() override {
        host.host.trace.SetEcho(false);
        // The reference names the group by this object id and the group's parameter names the
        // delta, which is how the block gets from its input to the transformation.
        ASSERT_EQ(host.host.server.AddHostObject(kGroupOid, static_cast<IMcCommandTarget*>(&group)), S_OK_);
        group.parameters.transformationOid = kDeltaOid;
        reference.Set<uint32_t>(GroupReferenceMemory::kObjectId, kGroupOid);
        ASSERT_EQ(CreateComponentObject(host.host.server, ClassIdFrom(0x05010092), 0x05010400, 0, "Machine", &machine),
                  S_OK_);
        ASSERT_EQ(CreateComponentObject(host.host.server, ClassIdFrom(0x05010009), kDeltaOid, 0, "Picker", &delta),
                  S_OK_);
        InitParamListBuilder list;
        list.Add<double>(0x05010020, 200.0).Add<double>(0x05010021, 500.0).Add<double>(0x05010022, 100.0).Add<double>(
            0x05010023, 50.0);
        ASSERT_EQ(WalkComponentObject(host.host.server, machine, kHostStateOp, nullptr), S_OK_);
        // Success codes other than S_OK are accepted here, unlike for the machine.
        ASSERT_GE(WalkComponentObject(host.host.server, delta, kHostStateOp, list.List()), 0);
        ASSERT_EQ(delta->QueryInterface(kIidKinCoordTransform, reinterpret_cast<void**>(&direct)), S_OK_);
    }
    void TearDown() override {
        // Taken down in reverse: the interface goes first, then the delta is walked back, then the
        // machine that was brought up before it.
        if (direct) direct->Release();
        if (delta) {
            EXPECT_EQ(WalkComponentObject(host.host.server, delta, kHostStateInit, nullptr), S_OK_);
        }
        if (machine) {
            EXPECT_EQ(WalkComponentObject(host.host.server, machine, kHostStateInit, nullptr), S_OK_);
        }
        if (delta) delta->Release();
        if (machine) machine->Release();
        // The group is a member that ends with the fixture, so the server must lose its entry
        // before then.
        group.DropAll();
        (void)host.host.server.RemoveHostObject(kGroupOid);
    }

    // The block's fields pointed at the test's records and arrays.
    struct Call {
        KinPointConfig in{}, out{};
        double values[3] = {}, results[3] = {};
    };
    // Hands over addresses only. c has to outlive every call of b, and a new Call needs a new
    // Point.
    void Point(PlcBlock& b, Call& c) {
        b.Link(reference);
        b.Set<uint64_t>("ConfigurationIn", reinterpret_cast<uintptr_t>(&c.in));
        b.Set<uint64_t>("ConfigurationOut", reinterpret_cast<uintptr_t>(&c.out));
        b.Set<uint64_t>("CoordinatesIn", reinterpret_cast<uintptr_t>(c.values));
        b.Set<uint32_t>("CoordinatesInCount", 3);
        b.Set<uint64_t>("CoordinatesOut", reinterpret_cast<uintptr_t>(c.results));
        b.Set<uint32_t>("CoordinatesOutCount", 3);
    }
};

TEST_F(CalcTrafo, ConvertsAsTheTransformationItselfAndBack) {
    PlcBlock calc(host, "MC_CalcTrafo");
    const double angles[][3] = {{10.0, 20.0, 30.0}, {-5.0, 0.0, 12.5}, {0.0, 0.0, 0.0}};
    for (const auto& q : angles) {
        Call forward;
        Point(calc, forward);
        std::memcpy(forward.values, q, sizeof forward.values);
        calc.SetFlag("Forward", true);
        calc.Call(true);
        ASSERT_EQ(calc.ErrorId(), 0u);
        // The same conversion called directly with the default request.
        KinPointConfig config{};
        double expected[3] = {};
        // The same code with the same input, so the results are compared for equality, not within
        // a tolerance.
        ASSERT_GE(direct->Forward(PointConversionRequest(config), &config, q, 3, expected, 3), 0);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(forward.results[i], expected[i]) << i;
        EXPECT_EQ(std::memcmp(&forward.out, &config, sizeof config), 0);
        calc.Call(false);

        Call back;
        Point(calc, back);
        std::memcpy(back.values, forward.results, sizeof back.values);
        // The way back gets both outputs of the way forward, the coordinates and the
        // configuration.
        back.in = forward.out;
        calc.SetFlag("Forward", false);
        calc.Call(true);
        ASSERT_EQ(calc.ErrorId(), 0u);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(back.results[i], q[i], 1e-9) << i;
        calc.Call(false);
    }
}

TEST_F(CalcTrafo, ConvertsOnTheRisingEdgeOnly) {
    PlcBlock calc(host, "MC_CalcTrafo");
    Call c;
    Point(calc, c);
    c.values[0] = 10.0;
    calc.SetFlag("Forward", true);
    calc.Call(true);
    ASSERT_EQ(calc.ErrorId(), 0u);
    const double first = c.results[0];
    // A mark that any further conversion would overwrite.
    c.results[0] = -1.0;
    calc.Call(true);  // held: nothing again
    EXPECT_EQ(c.results[0], -1.0);
    calc.Call(false);
    // A group whose transformation names nothing: the lookup's code, cleared
    // by the next call.
    group.parameters.transformationOid = 0x05019999;
    calc.Call(true);
    EXPECT_TRUE(calc.Flag("Error"));
    EXPECT_NE(calc.ErrorId(), 0u);
    calc.Call(true);
    EXPECT_FALSE(calc.Flag("Error"));
    EXPECT_EQ(calc.ErrorId(), 0u);
    calc.Call(false);
    group.parameters.transformationOid = kDeltaOid;
    calc.Call(true);
    // Replaces the mark and matches the first conversion, so the failed call has left nothing
    // behind in the block.
    EXPECT_EQ(c.results[0], first);
}

TEST_F(CalcTrafo, MissingRecordsAndArraysAreRefusedBeforeConverting) {
    const struct {
        const char* field;
        uint32_t errorId;
    } cases[] = {{"ConfigurationIn", 0x8148}, {"ConfigurationOut", 0x8148}, {"CoordinatesIn", 0x8148},
                 {"CoordinatesOut", 0x8148},  {"AxesGroup", 0x8145}};
    for (const auto& k : cases) {
        PlcBlock calc(host, "MC_CalcTrafo");
        Call c;
        Point(calc, c);
        c.results[0] = -7.0;
        // Cleared after Point, which had filled it in, so exactly one input is missing.
        calc.Set<uint64_t>(k.field, 0);
        calc.SetFlag("Forward", true);
        calc.Call(true);
        EXPECT_EQ(calc.ErrorId(), k.errorId) << k.field;
        EXPECT_EQ(c.results[0], -7.0) << k.field;
    }
    // No array with a count of 0 is no missing array.
    PlcBlock calc(host, "MC_CalcTrafo");
    Call c;
    Point(calc, c);
    calc.Set<uint64_t>("CoordinatesIn", 0);
    calc.Set<uint32_t>("CoordinatesInCount", 0);
    // The call may still fail for other reasons; what must not appear is the code for a missing
    // array.
    calc.Call(true);
    EXPECT_NE(calc.ErrorId(), 0x8148u);
}

}  // namespace
