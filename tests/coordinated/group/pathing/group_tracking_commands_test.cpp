// The tracking commands of a group: the 12-byte progress record with its
// in-sync byte, the checks that need no tracked objects, and ending tracking.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "axis/coupling/coupling_status_outputs.h"
#include "coordinated/group/pathing/path_test_support.h"

namespace {

using namespace path_test;

struct TrackingRecordView {
    uint32_t state;
    int32_t result;
    uint8_t inSync;
};

TrackingRecordView Decode(const std::vector<uint8_t>& r) {
    TrackingRecordView v{};
    std::memcpy(&v.state, r.data(), 4);
    std::memcpy(&v.result, r.data() + 4, 4);
    v.inSync = r[8];
    return v;
}

class GroupTrackingCommands : public ::testing::Test, public PathGroup {
protected:
    // A record of `size` bytes with an empty initial-position array at 96.
    TestRequesterCommand* Track(uint32_t type, uint32_t size = 96) {
        TestRequesterCommand* c = Command(type, size, 0x201);
        Put<uint32_t>(c, 88, 96);
        return c;
    }
    template <class T>
    static void Put(TestRequesterCommand* c, uint32_t offset, T v) {
        std::memcpy(reinterpret_cast<uint8_t*>(c->Header()) + offset, &v, sizeof v);
    }
};

TEST(TrackingHandleStatus, EveryChangeOfStateOrInSyncWritesTheTwelveByteRecord) {
    TestRequesterCommand command(100, 96, 0x201, 12, 0, 0);
    {
        TrackingHandleStatus status(FeedbackWriter(&command, 0, 12));
        status.SetState(kCommandActive, 0, 0);
        WriteInSync(&status, 0);  // unchanged: nothing written
        WriteInSync(&status, 1);
        status.Complete(0, 0);
        EXPECT_EQ(ReadInSync(&status), 1);
    }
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
    const Case cases[] = {
        {"3D without masters", 115, 96, 0x1234, 0, 0x9811070Bu},
        {"3D with an unknown transformation", 115, 96, 0x1234, 0x05020001, 0x9811071Au},
        {"belt id 0", 100, 96, 0x1234, 0, 0x9811071Au},
        {"belt with an unknown transformation", 100, 96, 0x1234, 0x05020003, 0x9811071Au},
        {"belt record too short", 100, 88, 0x1234, 0x05020003, 0x98118FE3u},
        {"3D record too short", 115, 80, 0x1234, 0x05020003, 0x98118FE3u},
    };
    for (const Case& c : cases) {
        TestRequesterCommand* cmd = Track(c.type, c.size < 96 ? 96 : c.size);
        Put<uint32_t>(cmd, 4, c.size);
        Put<uint32_t>(cmd, 8, c.transformation);
        Put<uint32_t>(cmd, c.type == 100 ? 76 : 12, c.master);
        EXPECT_EQ(uint32_t(Mpt(cmd)), c.expected) << c.name;
        EXPECT_FALSE(Core().Planner().Tracker().Tracking()) << c.name;
    }
}

TEST_F(GroupTrackingCommands, EndingTrackingWhileIdleCompletesDone) {
    EnableXY();
    for (uint32_t type : {100u, 115u}) {
        TestRequesterCommand* cmd = Track(type);
        // Deceleration NaN, jerk usable.
        Put<double>(cmd, type == 100 ? 56 : 64, std::numeric_limits<double>::quiet_NaN());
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
