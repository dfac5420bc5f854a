#include <gtest/gtest.h>

#include "runtime/platform_fakes.h"
#include "runtime/services/runtime_services.h"

namespace {

class FakeMemoryServices : public IMemoryServices {
public:
    int activations = 0;
    void* Allocate(size_t) override { return nullptr; }
    void Free(void*) override {}
    HRESULT Activate() override {
        ++activations;
        return E_FAIL_;  // not looked at
    }
};

class FakeRuntimeSystem : public FakeObject<IRuntimeSystem> {
public:
    void* Allocate(size_t) override { return nullptr; }
    void Free(void*) override {}
};

template <class Services>
class FakeServices : public FakeObject<Services> {
public:
    IMemoryServices* memory = nullptr;
    HRESULT GetMemoryServices(IMemoryServices** out) override {
        *out = memory;
        return memory ? S_OK_ : E_FAIL_;
    }
};

int g_lateRuns = 0;
void CountLateRun() { ++g_lateRuns; }

class RuntimeServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Start from no user: a module test before may have kept the services.
        AcquireRuntimeServices(nullptr, nullptr, false);
        server.Answer(kIidObjectServer, static_cast<IObjectServer*>(&server));
        server.Serve(kOidRuntimeSystem, kIidRuntimeSystem, static_cast<IRuntimeSystem*>(&system));
        v5.memory = v4.memory = v2.memory = &memory;
        g_lateRuns = 0;
    }
    void TearDown() override {
        for (int refs : {server.refs, system.refs, v5.refs, v4.refs, v2.refs}) EXPECT_EQ(refs, 1);
    }

    FakeObjectServer server;
    FakeRuntimeSystem system;
    FakeServices<IRuntimeServices5> v5;
    FakeServices<IRuntimeServices4> v4;
    FakeServices<IRuntimeServices2> v2;
    FakeMemoryServices memory;
};

TEST_F(RuntimeServicesTest, EachServicesGenerationYieldsTheMemoryServices) {
    struct Case {
        bool offer5, offer4, offer2;
        int activations;
    } cases[] = {{true, true, true, 1}, {false, true, true, 0}, {false, false, true, 0}};
    for (const Case& c : cases) {
        FakeRuntimeSystem local;
        server.objects.clear();
        server.Serve(kOidRuntimeSystem, kIidRuntimeSystem, static_cast<IRuntimeSystem*>(&local));
        if (c.offer5) local.Answer(kIidRuntimeServices5, &v5);
        if (c.offer4) local.Answer(kIidRuntimeServices4, &v4);
        if (c.offer2) local.Answer(kIidRuntimeServices2, &v2);
        memory.activations = 0;

        EXPECT_EQ(AcquireRuntimeServices(&server, nullptr, false), S_OK_);
        EXPECT_EQ(GetRuntimeMemoryServices(), &memory);
        EXPECT_EQ(memory.activations, c.activations);
        EXPECT_EQ(local.refs, 1);
        EXPECT_EQ(AcquireRuntimeServices(nullptr, nullptr, false), S_OK_);
        EXPECT_EQ(GetRuntimeMemoryServices(), nullptr);
    }
}

TEST_F(RuntimeServicesTest, LaterUsersShareAndTheLastStopRunsTheLateDestructors) {
    system.Answer(kIidRuntimeServices4, &v4);
    EXPECT_EQ(AcquireRuntimeServices(&server, nullptr, false), S_OK_);
    EXPECT_EQ(AcquireRuntimeServices(&server, nullptr, false), S_NOTHING_DONE);
    EXPECT_EQ(AcquireRuntimeServices(nullptr, CountLateRun, false), S_NOTHING_DONE);
    EXPECT_EQ(g_lateRuns, 0);
    EXPECT_EQ(GetRuntimeMemoryServices(), &memory);
    EXPECT_EQ(AcquireRuntimeServices(nullptr, CountLateRun, true), S_OK_);
    EXPECT_EQ(g_lateRuns, 1);
    EXPECT_EQ(GetRuntimeMemoryServices(), &memory);  // kept across the last stop

    // A new start fetches again; a stop without keep drops the reference.
    EXPECT_EQ(AcquireRuntimeServices(&server, nullptr, false), S_OK_);
    EXPECT_EQ(AcquireRuntimeServices(nullptr, CountLateRun, false), S_OK_);
    EXPECT_EQ(GetRuntimeMemoryServices(), nullptr);
    EXPECT_EQ(g_lateRuns, 2);
}

TEST_F(RuntimeServicesTest, FailuresLeaveNoUserBehind) {
    // No services generation answers.
    EXPECT_EQ(AcquireRuntimeServices(&server, nullptr, false), kHrInterfaceMissing);
    EXPECT_EQ(GetRuntimeMemoryServices(), nullptr);
    // The runtime system lookup fails: its failure is the result.
    server.lookupFailure = E_POINTER_;
    EXPECT_EQ(AcquireRuntimeServices(&server, nullptr, false), E_POINTER_);
    // A generation that answers but hands out nothing does not count.
    server.lookupFailure = S_OK_;
    v5.memory = nullptr;
    system.Answer(kIidRuntimeServices5, &v5);
    EXPECT_EQ(AcquireRuntimeServices(&server, nullptr, false), kHrInterfaceMissing);
    // The count was reset each time: the next start is a first user again.
    system.Answer(kIidRuntimeServices2, &v2);
    EXPECT_EQ(AcquireRuntimeServices(&server, nullptr, false), S_OK_);
    EXPECT_EQ(AcquireRuntimeServices(nullptr, CountLateRun, false), S_OK_);
    EXPECT_EQ(g_lateRuns, 1);
    // A stop after the last stop is still a last stop, not a negative count.
    EXPECT_EQ(AcquireRuntimeServices(nullptr, CountLateRun, false), S_OK_);
    EXPECT_EQ(AcquireRuntimeServices(&server, nullptr, false), S_OK_);
    EXPECT_EQ(AcquireRuntimeServices(nullptr, nullptr, false), S_OK_);
}

TEST(QueryRuntimeTimeNs, AnyMissingStepGivesTheNoValueTime) {
    EXPECT_EQ(QueryRuntimeTimeNs(nullptr), -1234567890);

    FakeObjectServer server;
    FakeRtContext context;
    FakeTask task;
    task.now = 987654321012345;
    EXPECT_EQ(QueryRuntimeTimeNs(&server), kNoRuntimeTime);  // no context

    server.Serve(kOidRtContext, kIidRtContext, static_cast<IRtContext*>(&context));
    EXPECT_EQ(QueryRuntimeTimeNs(&server), kNoRuntimeTime);  // no task

    context.task = &task;
    task.timeResult = E_FAIL_;
    EXPECT_EQ(QueryRuntimeTimeNs(&server), kNoRuntimeTime);  // the task fails

    task.timeResult = S_OK_;
    EXPECT_EQ(QueryRuntimeTimeNs(&server), 987654321012345);
    EXPECT_EQ(context.refs, 1);
    EXPECT_EQ(task.refs, 1);

    server.Serve(kOidRtContext, kIidRtContext, static_cast<IRtContext*>(nullptr));  // success, null out
    server.objects.erase(server.objects.begin());
    EXPECT_EQ(QueryRuntimeTimeNs(&server), kNoRuntimeTime);
}

}  // namespace
