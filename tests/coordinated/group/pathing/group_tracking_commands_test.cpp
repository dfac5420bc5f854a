// The tracking commands of a group: the 12-byte progress record with its
// in-sync byte, the checks that need no tracked objects, and ending tracking.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <limits>

#include "axis/coupling/coupling_status_outputs.h"
#include "coordinated/group/pathing/path_test_support.h"
#include "coordinated/group/tracking/tracking_test_support.h"

namespace {

using namespace path_test;

// Builds raw command records, sends them to a group and judges the outcome by the returned code,
// the tracker's state and the feedback bytes, which are decoded into this view. A record starts in
// Track, or in Belt for a complete belt request, is patched by byte offset through Put, and is
// then sent with Mpt. Tracking requests name other objects by id, so the fixture has to serve
// those objects before the command is sent. The last test covers the other use of the same two
// command types, where the record names nothing to track.
struct TrackingRecordView {
    uint32_t state;
    int32_t result;
    uint8_t inSync;
};

// Reads state from bytes 0 to 3, result from 4 to 7 and the in-sync byte at 8; bytes 9 to 11 are
// ignored. The length is not checked here, so the record must hold at least 9 bytes.
TrackingRecordView Decode(const std::vector<uint8_t>& r) {
    TrackingRecordView v{};
    std::memcpy(&v.state, r.data(), 4);
    std::memcpy(&v.result, r.data() + 4, 4);
    v.inSync = r[8];
    return v;
}

// Offsets shared by both command types: 4 holds the record size, 8 the transformation id, 84 the
// number of initial positions and 88 the offset of their array. Types 100 and 115 place their
// masters and limits differently.
class GroupTrackingCommands : public ::testing::Test, public PathGroup {
protected:
    // A record of `size` bytes with an empty initial-position array at 96.
    TestRequesterCommand* Track(uint32_t type, uint32_t size = 96) {
        TestRequesterCommand* c = Command(type, size, 0x201);
        Put<uint32_t>(c, 88, 96);
        return c;
    }
    // The offset counts from the start of the header, not of the payload. T decides how many bytes
    // are written, so callers name it explicitly. Nothing checks the range: offset plus sizeof v
    // must stay within the size given to Command.
    template <class T>
    static void Put(TestRequesterCommand* c, uint32_t offset, T v) {
        std::memcpy(reinterpret_cast<uint8_t*>(c->Header()) + offset, &v, sizeof v);
    }
};

TEST(TrackingHandleStatus, EveryChangeOfStateOrInSyncWritesTheTwelveByteRecord) {
    TestRequesterCommand command(100, 96, 0x201, 12, 0, 0);
    {
        // The inner scope ends the status object before the feedback is examined, so the count of
        // three below also covers anything its destructor might write.
        TrackingHandleStatus status(FeedbackWriter(&command, 0, 12));
        status.SetState(kCommandActive, 0, 0);
        WriteInSync(&status, 0);  // unchanged: nothing written
        WriteInSync(&status, 1);
        // Completing changes the state only; the in-sync byte set before must survive into the
        // third record.
        status.Complete(0, 0);
        EXPECT_EQ(ReadInSync(&status), 1);
    }
    // Fatal on a mismatch, because the records are indexed 0 to 2 below.
    ASSERT_EQ(command.feedback.size(), 3u);
    for (const auto& r : command.feedback) EXPECT_EQ(r.size(), 12u);
    const TrackingRecordView active = Decode(command.feedback[0]);
    const TrackingRecordView synced = Decode(command.feedback[1]);
    const TrackingRecordView done = Decode(command.feedback[2]);
    EXPECT_EQ(active.state, uint32_t(kCommandActive));
    EXPECT_EQ(active.inSync, 0);
    EXPECT_EQ(synced.state, uint32_t(kCommandActive));
    EXPECT_EQ(synced.inSync, 1);
    EXPECT_EQ(done.state, uint32_t(kCommandDone));
    EXPECT_EQ(done.inSync, 1);
}

TEST_F(GroupTrackingCommands, ChecksBeforeAnyObjectIsUsed) {
    EnableXY();
    struct Case {
        const char* name;
        uint32_t type;
        uint32_t size;
        uint32_t transformation;
        uint32_t master;  // belt, resp. master X
        uint32_t expected;
    };
    // The expected codes also fix the order of the checks. Nothing is served under 0x1234 here,
    // yet the short records report their length and the 3D record without masters reports the
    // missing masters, so both come ahead of the transformation lookup.
    const Case cases[] = {
        {"3D without masters", 115, 96, 0x1234, 0, 0x9811070Bu},
        {"3D with an unknown transformation", 115, 96, 0x1234, 0x05020001, 0x9811071Au},
        {"belt id 0", 100, 96, 0x1234, 0, 0x9811071Au},
        {"belt with an unknown transformation", 100, 96, 0x1234, 0x05020003, 0x9811071Au},
        {"belt record too short", 100, 88, 0x1234, 0x05020003, 0x98118FE3u},
        {"3D record too short", 115, 80, 0x1234, 0x05020003, 0x98118FE3u},
    };
    for (const Case& c : cases) {
        // Track writes up to byte 92, so the buffer never gets smaller than 96. A short case
        // shrinks only the declared size afterwards: for 88, 96 bytes are allocated and the header
        // then says 88.
        TestRequesterCommand* cmd = Track(c.type, c.size < 96 ? 96 : c.size);
        Put<uint32_t>(cmd, 4, c.size);
        Put<uint32_t>(cmd, 8, c.transformation);
        // The belt id sits at 76 in a type 100 record, master X at 12 in a type 115 record.
        Put<uint32_t>(cmd, c.type == 100 ? 76 : 12, c.master);
        EXPECT_EQ(uint32_t(Mpt(cmd)), c.expected) << c.name;
        EXPECT_FALSE(Core().Planner().Tracker().Tracking()) << c.name;
    }
}

// A served object answering fixed parameters.
class ParameterObject final : public FakeObject<IServedObject> {
public:
    std::map<uint32_t, std::vector<uint8_t>> paras;
    template <class T>
    void Set(uint32_t pid, T v) {
        // Replaces any earlier value. The stored length is sizeof T, so the type given to Set is
        // also the length GetObjPara reports.
        paras[pid].assign(reinterpret_cast<const uint8_t*>(&v), reinterpret_cast<const uint8_t*>(&v) + sizeof v);
    }
    HRESULT GetClassId(Guid*) override { return E_NOTIMPL_; }
    HRESULT GetObjectId(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT GetObjectName(char*, uint32_t) override { return E_NOTIMPL_; }
    HRESULT SetObjectId(uint32_t) override { return E_NOTIMPL_; }
    HRESULT SetObjectName(const char*) override { return E_NOTIMPL_; }
    HRESULT SetObjState(uint32_t, IObjectServer*, const InitParameterList*) override { return E_NOTIMPL_; }
    HRESULT GetObjState(uint32_t*) override { return E_NOTIMPL_; }
    // On entry length is the room in data, on success the bytes written. An unknown id and a
    // buffer that is too small give the same code and leave both outputs untouched: a stored
    // double asked for with length 4 fails, with length 8 it is copied.
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) override {
        auto it = paras.find(pid);
        if (it == paras.end() || *length < it->second.size()) return Hr(0x98110712u);
        std::memcpy(data, it->second.data(), it->second.size());
        *length = uint32_t(it->second.size());
        return S_OK_;
    }
    HRESULT SetObjPara(uint32_t, uint32_t, const void*, uint32_t) override { return E_NOTIMPL_; }
    HRESULT GetParentId(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT SetParentId(uint32_t) override { return E_NOTIMPL_; }
};

class TrackedGeometry final : public FakeObject<IKinObstacleGeometry> {
public:
    // The comma expression stores the pose first and then yields S_OK_ as the return value.
    HRESULT QueryCurrentPose(Frame3x4* out) override { return *out = kIdentityFrame, S_OK_; }
    HRESULT GetGlobalPose(Frame3x4* out) override { return *out = kIdentityFrame, S_OK_; }
};

constexpr uint32_t kTrafo = 0x1234, kBareTrafo = 0x1235, kTracked = 0x2000, kBelt = 0x05020003;

// Serves the chain a belt request follows: the transformation id leads to trafo, its parameter
// 0x05010107 to kTracked, and the geometry there to frame, which holds the default limits.
class BeltTracking : public GroupTrackingCommands {
protected:
    void SetUp() override {
        EnableXY();
        trafo.Set<uint32_t>(0x05010107, kTracked);
        // Nothing is served under 0x2FFF, so this transformation exists but its tracked frame
        // cannot be found.
        bare.Set<uint32_t>(0x05010107, 0x2FFF);
        // This value comes back as vmax when a command asks for the default velocity, and the 0.01
        // below as the sync tolerance.
        frame.Set<double>(0x05093009, 250.0);
        frame.Set<double>(0x0509300A, 2000.0);
        frame.Set<double>(0x0509300B, 2500.0);
        frame.Set<double>(0x05093015, 30000.0);
        frame.Set<uint32_t>(0x05010250, 0);
        frame.Set<double>(0x05010251, 0.01);
        // Makes one tracked object out of two fakes: the geometry gives the pose and, asked for
        // the served-object interface, hands out frame for the parameters.
        geometry.Answer(kIidServedObject, static_cast<IServedObject*>(&frame));
        server.Serve(kTrafo, kIidServedObject, static_cast<IServedObject*>(&trafo));
        server.Serve(kBareTrafo, kIidServedObject, static_cast<IServedObject*>(&bare));
        server.Serve(kTracked, kIidKinObstacleGeometry, static_cast<IKinObstacleGeometry*>(&geometry));
        belt = &AddFakeAxis(kBelt, "Belt");
        belt->auxFace.positionSource = RtSharedPtr<AxisPositionSource>(MakeShared<tracking_test::FakeAxis>());
    }
    // A belt command with two initial positions at 96 and a usable limit set.
    TestRequesterCommand* Belt(uint32_t size = 112) {
        TestRequesterCommand* c = Track(100, size);
        Put<uint32_t>(c, 8, kTrafo);
        Put<double>(c, 16, 0.0);
        // The limits of a type 100 record, from velocity at 40 to jerk at 64, with the
        // deceleration at 56.
        for (uint32_t o : {40u, 48u, 56u, 64u}) Put<double>(c, o, 1000.0);
        Put<uint32_t>(c, 76, kBelt);
        Put<uint32_t>(c, 84, 2);
        // Two doubles from 96 end exactly at 112; a smaller record has no room for them.
        if (size >= 112) {
            Put<double>(c, 96, 0.0);
            Put<double>(c, 104, 0.0);
        }
        return c;
    }

    ParameterObject trafo, bare, frame;
    TrackedGeometry geometry;
    FakeMemberAxis* belt = nullptr;
};

TEST_F(BeltTracking, CommandChecksOnAnXYGroup) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void(TestRequesterCommand*)> edit;
        uint32_t size;
        uint32_t expected;
    };
    // Each edit spoils one thing in an otherwise usable record. Three positions get 120 bytes (96
    // + 3 * 8), so the count is refused and not the length. An array at 100 would end at 116, past
    // 112. The huge count times 8 is 2^32, which is 0 in 32 bits, so a 32-bit length check would
    // let it through.
    const Case cases[] = {
        {"three initial positions", [](TestRequesterCommand* c) { Put<uint32_t>(c, 84, 3); }, 120, 0x9811814Au},
        {"initial position NaN", [&](TestRequesterCommand* c) { Put<double>(c, 104, nan); }, 112, 0x9811814Fu},
        {"masterRefPos +inf", [&](TestRequesterCommand* c) { Put<double>(c, 16, inf); }, 112, 0x98118148u},
        {"velocity 0", [](TestRequesterCommand* c) { Put<double>(c, 40, 0.0); }, 112, 0x98118140u},
        {"jerk above 1e50", [](TestRequesterCommand* c) { Put<double>(c, 64, 1e51); }, 112, 0x98118140u},
        {"unknown belt", [](TestRequesterCommand* c) { Put<uint32_t>(c, 76, 0x05029999); }, 112, 0x9811071Au},
        {"no tracked frame object", [](TestRequesterCommand* c) { Put<uint32_t>(c, 8, kBareTrafo); }, 112,
         0x9811071Au},
        {"array past the record", [](TestRequesterCommand* c) { Put<uint32_t>(c, 88, 100); }, 112, 0x98118FE3u},
        {"array offset inside the header", [](TestRequesterCommand* c) { Put<uint32_t>(c, 88, 4); }, 112,
         0x98118FE3u},
        {"huge count wraps", [](TestRequesterCommand* c) { Put<uint32_t>(c, 84, 0x20000000u); }, 112, 0x98118FE3u},
    };
    for (const Case& c : cases) {
        TestRequesterCommand* cmd = Belt(c.size);
        c.edit(cmd);
        EXPECT_EQ(uint32_t(Mpt(cmd)), c.expected) << c.name;
        EXPECT_FALSE(Core().Planner().Tracker().Tracking()) << c.name;
    }
}

// 1e300 asks for the default instead of being refused as too large, unlike the jerk of 1e51 above.
// Only the velocity is replaced: vmax becomes 250 with vmin mirrored, while amax keeps the 1000
// from the record.
TEST_F(BeltTracking, AVelocityOf1e300TakesTheTrackedFrameDefaultAndTrackingStarts) {
    TestRequesterCommand* cmd = Belt();
    Put<double>(cmd, 40, 1e300);
    ASSERT_EQ(Mpt(cmd), 0);
    ASSERT_TRUE(Core().Planner().Tracker().Tracking());
    const FrameTrackingGenerator* g = Core().Planner().Tracker().Controller().Generator();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Limits().vmax, 250.0);
    EXPECT_EQ(g->Limits().vmin, -250.0);
    EXPECT_EQ(g->Limits().amax, 1000.0);
    EXPECT_EQ(g->SyncTolerance(), 0.01);
    ASSERT_FALSE(cmd->feedback.empty());
    EXPECT_EQ(Decode(cmd->feedback.back()).state, uint32_t(kCommandActive));
    // The group now computes after the belt: the belt cannot follow the group.
    EXPECT_EQ(LinkMaster(*belt->object->node, Core().CouplingNodeForTests()).error, Hr(0x9811816Fu));
    // Ending tracking aborts the running command.
    TestRequesterCommand* end = Track(100);
    // With no transformation or belt written, a type 100 record ends tracking; it needs only the
    // deceleration at 56 and the jerk at 64.
    Put<double>(end, 56, 1000.0);
    Put<double>(end, 64, 10000.0);
    EXPECT_EQ(Mpt(end), 0);
    EXPECT_EQ(Decode(cmd->feedback.back()).state, uint32_t(kCommandAborted));
}

TEST_F(BeltTracking, Group3DWithMastersXAndZMovesTheFrameInXAndZOnly) {
    FakeMemberAxis& z = AddFakeAxis(0x05020004, "Z");
    auto xs = MakeShared<tracking_test::FakeAxis>();
    auto zs = MakeShared<tracking_test::FakeAxis>();
    xs->position = [](double t) { return 3.0 + t; };
    zs->position = [](double t) { return -2.0 * t; };
    belt->auxFace.positionSource = RtSharedPtr<AxisPositionSource>(xs);
    z.auxFace.positionSource = RtSharedPtr<AxisPositionSource>(zs);
    // 112 bytes leave room for the two initial positions counted at 84.
    TestRequesterCommand* cmd = Track(115, 112);
    Put<uint32_t>(cmd, 8, kTrafo);
    Put<uint32_t>(cmd, 12, kBelt);
    // Master ids lie four bytes apart from 12 and reference positions eight apart from 24. The
    // slots between X and Z, at 16 and 32, are not written, so there is no master for Y.
    Put<uint32_t>(cmd, 20, z.oid);
    Put<double>(cmd, 24, 3.0);
    Put<double>(cmd, 40, 0.0);
    // The limits start at 48 here, eight bytes later than in a belt record.
    for (uint32_t o : {48u, 56u, 64u, 72u}) Put<double>(cmd, o, 1000.0);
    Put<uint32_t>(cmd, 84, 2);
    ASSERT_EQ(Mpt(cmd), 0);
    const FrameTrackingGenerator* g = Core().Planner().Tracker().Controller().Generator();
    ASSERT_TRUE(g && g->Source());
    FrameState at1{}, at2{};
    // Sample times are in nanoseconds and one second apart, so the differences are the masters'
    // slopes, 1 and -2; constant parts such as the 3.0 in xs cancel out. Without a master y must
    // not change at all, hence the exact comparison.
    ASSERT_EQ(g->Source()->Sample(1'000'000'000, at1), S_OK_);
    ASSERT_EQ(g->Source()->Sample(2'000'000'000, at2), S_OK_);
    EXPECT_NEAR(at2.pose.t.x - at1.pose.t.x, 1.0, 1e-9);
    EXPECT_NEAR(at2.pose.t.z - at1.pose.t.z, -2.0, 1e-9);
    EXPECT_EQ(at2.pose.t.y, at1.pose.t.y);
}

TEST_F(GroupTrackingCommands, EndingTrackingWhileIdleCompletesDone) {
    EnableXY();
    // The group is enabled once and serves both types, so the first ending must leave it able to
    // take the second. With no motion to stop, even a NaN deceleration is accepted.
    for (uint32_t type : {100u, 115u}) {
        TestRequesterCommand* cmd = Track(type);
        // Deceleration NaN, jerk usable.
        Put<double>(cmd, type == 100 ? 56 : 64, std::numeric_limits<double>::quiet_NaN());
        // The jerk follows the deceleration by eight bytes in both layouts: 56 and 64 for type
        // 100, 64 and 72 for type 115.
        Put<double>(cmd, type == 100 ? 64 : 72, 100.0);
        EXPECT_EQ(Mpt(cmd), 0) << type;
        ASSERT_FALSE(cmd->feedback.empty()) << type;
        const TrackingRecordView v = Decode(cmd->feedback.back());
        EXPECT_EQ(v.state, uint32_t(kCommandDone)) << type;
        EXPECT_EQ(v.result, 0) << type;
        EXPECT_EQ(cmd->feedback.back().size(), 12u) << type;
    }
}

}  // namespace
