// The host's tasks: their context, the simulated clock and the object ids
// they are served under.
#include <gtest/gtest.h>

#include "host/host_codes.h"
#include "host/scheduler.h"

namespace {

constexpr uint32_t kMet = 0x03010010u;
constexpr uint32_t kMpt = 0x03010020u;

class TasksTest : public ::testing::Test {
protected:
    TasksTest() { trace.SetEcho(false); }

    ITaskContext* Context(uint32_t oid) {
        void* p = nullptr;
        EXPECT_EQ(server.GetObjectByOid(oid, kIidTaskContext, &p), S_OK_);
        return static_cast<ITaskContext*>(p);
    }

    TraceService trace;
    ObjectServer server{trace};
    HostScheduler tasks{server};
};

TEST_F(TasksTest, ContextTellsCycleTimeCoreLoadAndClock) {
    ASSERT_EQ(tasks.AddTask({kMet, "MET", 1000000, 3, 500}), S_OK_);
    ITaskContext* met = Context(kMet);
    ASSERT_NE(met, nullptr);
    int64_t cycle = 0, now = 0;
    uint32_t core = 0, load = 7;
    EXPECT_EQ(met->GetCycleTime(&cycle), S_OK_);
    EXPECT_EQ(cycle, 1000000);
    EXPECT_EQ(met->GetCpuCore(&core), S_OK_);
    EXPECT_EQ(core, 3u);
    EXPECT_EQ(met->GetCurrentTime(&now), S_OK_);
    EXPECT_EQ(now, 500);
    EXPECT_EQ(met->GetLoadCounter(&load), S_OK_);
    EXPECT_EQ(load, 0u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tasks.Tick(kMet), S_OK_);
    EXPECT_EQ(met->GetCurrentTime(&now), S_OK_);
    EXPECT_EQ(now, 500 + 3 * 1000000);
    EXPECT_EQ(met->GetLoadCounter(&load), S_OK_);
    EXPECT_EQ(load, 3u);
    EXPECT_EQ(met->GetCycleTime(nullptr), E_POINTER_);
    EXPECT_EQ(met->GetCurrentTime(nullptr), E_POINTER_);
    met->Release();
    EXPECT_EQ(tasks.Find(kMet)->OutstandingReferences(), 0);
}

TEST_F(TasksTest, RunUntilInterleavesTasksByTheirClocks) {
    ASSERT_EQ(tasks.AddTask({kMet, "MET", 1000000, 0, 0}), S_OK_);
    ASSERT_EQ(tasks.AddTask({kMpt, "MPT", 4000000, 0, 0}), S_OK_);
    tasks.RunUntil(10000000);
    // Every task has reached the end, none ran a cycle that starts there.
    EXPECT_EQ(tasks.Find(kMet)->Cycles(), 10u);
    EXPECT_EQ(tasks.Find(kMpt)->Cycles(), 3u);
    EXPECT_EQ(tasks.Find(kMet)->NowNs(), 10000000);
    EXPECT_EQ(tasks.Find(kMpt)->NowNs(), 12000000);
}

TEST_F(TasksTest, RefusesTakenIdsAndBadCycleTimes) {
    ASSERT_EQ(tasks.AddTask({kMet, "MET", 1000000, 0, 0}), S_OK_);
    EXPECT_EQ(tasks.AddTask({kMet, "again", 1000000, 0, 0}), kHostHrAlreadyRegistered);
    EXPECT_EQ(tasks.AddTask({kOidRtContext, "context", 1000000, 0, 0}), kHostHrAlreadyRegistered);
    EXPECT_EQ(tasks.AddTask({kMpt, "MPT", 0, 0, 0}), kHostHrBadArgument);
    EXPECT_EQ(tasks.Tick(kMpt), kHrNotFound);
    // A task is the host's: a module cannot remove it.
    EXPECT_EQ(server.RemoveObject(kMet), kHostHrBuiltInObject);
    EXPECT_EQ(server.AddedObjectCount(), 0u);
}

TEST_F(TasksTest, LegacyTasksAreHandedOutUncounted) {
    ASSERT_EQ(tasks.AddTask({kHostLegacyTaskA, "legacy", 1000000, 0, 0}), S_OK_);
    ITaskContext* legacy = Context(kHostLegacyTaskA);
    ASSERT_NE(legacy, nullptr);
    EXPECT_EQ(tasks.Find(kHostLegacyTaskA)->OutstandingReferences(), 0);
}

}  // namespace
