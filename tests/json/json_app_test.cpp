// The module's JSON application as the McInstances bring it up, run it on
// its task and take it down again.
#include "json/json_app.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/module/mc_logger.h"
#include "runtime/module/module_references.h"
#include "runtime/objects/mc_instance.h"
#include "runtime/server_fakes.h"
#include "runtime/task_fakes.h"

namespace {

constexpr uint32_t kMetOid = 0x03000021;
constexpr uint32_t kMptOid = 0x03000022;

// Two instances share one application through global state: the accessor and the reference behind
// JsonAppRef. Both are reset after each test, or the next one would start with a used application.
class JsonAppTest : public ::testing::Test {
protected:
    JsonAppTest() {
        SetJsonAppAccessor(&GetJsonAppInstance);
        server.Answer(kIidObjectServerEx, &serverEx);
        met.OfferB();
        server.Serve(kMetOid, kIidCyclicCaller, static_cast<ICyclicCaller*>(&met));
        server.Serve(kMptOid, kIidCyclicCaller, static_cast<ICyclicCaller*>(&mpt));
        // Both instances are already in PREOP when a test starts, so the server's list of added
        // ids begins with these two.
        a = MakeInstance(0x05000200, "CtxA");
        b = MakeInstance(0x05000300, "CtxB");
    }
    ~JsonAppTest() override {
        for (IServedObject* o : {a, b}) {
            // Steps down one state at a time from wherever the test left the instance. The results
            // are ignored because it may already be below SAFEOP.
            o->SetObjState(kObjStateSafeop, &server, nullptr);
            o->SetObjState(kObjStateInit, &server, nullptr);
            EXPECT_EQ(o->Release(), 0u);
        }
        // The global reference outlives both instances and is dropped last. The counts of 1 below
        // are the fakes' own, which shows that whatever was taken on the tasks has been given
        // back.
        ReleaseInterfaceRef(&JsonAppRef());
        SetJsonAppAccessor(nullptr);
        EXPECT_EQ(jsonTask.refs, 1);
        EXPECT_EQ(met.refs, 1);
    }
    IServedObject* MakeInstance(uint32_t oid, const char* name) {
        IServedObject* o = nullptr;
        // The reference obtained here is the one the destructor drops, where the count must reach
        // 0.
        CreateMcInstance()->QueryInterface(kIidServedObject, reinterpret_cast<void**>(&o));
        o->SetObjectId(oid);
        o->SetObjectName(name);
        EXPECT_EQ(o->SetObjState(kObjStatePreop, &server, nullptr), S_OK_);
        // These locals hide the fake tasks of the same names. What the parameters carry is the
        // four-byte id of a task.
        uint32_t met = kMetOid, mpt = kMptOid;
        o->SetObjPara(kPidExecutionTask, 4, &met, 0);
        o->SetObjPara(kPidPreparationTask, 4, &mpt, 0);
        return o;
    }
    // Left to the tests, because one of them needs the bring-up to fail for want of this task.
    void ServeJsonTask() { server.Serve(kOidJsonAppTask, kIidCyclicCaller, static_cast<ICyclicCaller*>(&jsonTask)); }
    // Null until something has created the application, and afterwards valid even while it is shut
    // down. No reference is added. The cast goes through IServedObject, since the stored pointer
    // is one to a base.
    JsonApp* App() {
        IComponentBase* ref = JsonAppRef();
        return ref ? static_cast<JsonApp*>(static_cast<IServedObject*>(ref)) : nullptr;
    }
    uint32_t StateOf(IServedObject* o) {
        uint32_t s = 0;
        o->GetObjState(&s);
        return s;
    }
    HRESULT To(IServedObject* o, uint32_t state) { return o->SetObjState(state, &server, nullptr); }

    // Declared first, so it is constructed before the server and the fakes and destroyed after
    // them.
    RuntimeMutexScope mutexes;
    LoggingObjectServer server;
    FakeComponent serverEx;
    FakeCyclicTask met, mpt, jsonTask;
    IServedObject* a = nullptr;
    IServedObject* b = nullptr;
};

TEST_F(JsonAppTest, FirstInstanceBringsItUpAndRegistersIt) {
    ServeJsonTask();
    EXPECT_EQ(App(), nullptr);
    ASSERT_EQ(To(a, kObjStateSafeop), S_OK_);
    JsonApp* app = App();
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(app->Initialised());
    EXPECT_EQ(app->ObjectId(), kOidJsonApp);
    EXPECT_EQ(app->ParentId(), 0x05000200u);
    EXPECT_STREQ(app->Name(), "JsonApp");
    EXPECT_EQ(app->State(), kObjStatePreop);
    EXPECT_EQ(server.added, (std::vector<uint32_t>{0x05000200, 0x05000300, kOidJsonApp}));
    // One count is the fake's own, the other is held by the application from bring-up to shutdown.
    EXPECT_EQ(jsonTask.refs, 2);

    // The second instance finds it initialised and leaves it to the first.
    ASSERT_EQ(To(b, kObjStateSafeop), S_OK_);
    EXPECT_EQ(app->ParentId(), 0x05000200u);
    EXPECT_EQ(server.added.size(), 3u);

    ASSERT_EQ(To(a, kObjStateOp), S_OK_);
    ASSERT_EQ(jsonTask.registrations.size(), 1u);
    EXPECT_EQ(jsonTask.registrations[0].cookie, 250u);
    EXPECT_EQ(jsonTask.registrations[0].order, 200u);
    EXPECT_EQ(app->State(), kObjStateOp);
    jsonTask.Tick();
    jsonTask.Tick();
    EXPECT_EQ(app->Cycles(), 2u);

    // Already registered: the second instance's step answers 1.
    EXPECT_EQ(To(b, kObjStateOp), S_NOTHING_DONE);
    EXPECT_EQ(StateOf(b), kObjStateOp);
    EXPECT_EQ(jsonTask.registrations.size(), 1u);

    // Any instance leaving OP takes it off its task.
    ASSERT_EQ(To(b, kObjStateSafeop), S_OK_);
    EXPECT_TRUE(jsonTask.registrations.empty());
    // Back to PREOP and not to INIT: the application stays initialised and can be registered again
    // without a new bring-up.
    EXPECT_EQ(app->State(), kObjStatePreop);
    EXPECT_TRUE(app->Initialised());
    ASSERT_EQ(To(a, kObjStateSafeop), S_OK_);
    // Still one removal, since b already took the application off and a finds nothing left to do.
    EXPECT_EQ(jsonTask.removed.size(), 1u);

    // Any instance leaving SAFEOP shuts it down.
    ASSERT_EQ(To(b, kObjStatePreop), S_OK_);
    EXPECT_FALSE(app->Initialised());
    EXPECT_EQ(app->State(), kObjStateInit);
    EXPECT_EQ(server.removed, (std::vector<uint32_t>{kOidJsonApp}));
    EXPECT_EQ(jsonTask.refs, 1);
    // The next instance to reach SAFEOP brings it up again.
    ASSERT_EQ(To(b, kObjStateSafeop), S_OK_);
    // The same object is used again, as the global reference kept it through the shutdown. Just
    // its parent changes, to the instance that brought it up this time.
    EXPECT_TRUE(app->Initialised());
    EXPECT_EQ(app->ParentId(), 0x05000300u);
}

TEST_F(JsonAppTest, ShutdownWhileRegisteredTakesItOffTheTaskFirst) {
    ServeJsonTask();
    ASSERT_EQ(To(a, kObjStateSafeop), S_OK_);
    ASSERT_EQ(To(b, kObjStateSafeop), S_OK_);
    ASSERT_EQ(To(a, kObjStateOp), S_OK_);
    ASSERT_EQ(jsonTask.registrations.size(), 1u);
    // b leaves SAFEOP while a still runs the application.
    ASSERT_EQ(To(b, kObjStatePreop), S_OK_);
    // Shutdown has to undo the registration as well as give back the task, or the task would go on
    // calling an application that is down.
    EXPECT_TRUE(jsonTask.registrations.empty());
    EXPECT_EQ(jsonTask.refs, 1);
    EXPECT_EQ(App()->State(), kObjStateInit);
    // a comes down without touching the task again.
    ASSERT_EQ(To(a, kObjStateSafeop), S_OK_);
    EXPECT_EQ(jsonTask.removed.size(), 1u);
    // a reaches OP again without an application to register: it runs alone.
    ASSERT_EQ(To(a, kObjStateOp), S_OK_);
    EXPECT_TRUE(jsonTask.registrations.empty());
    EXPECT_EQ(App()->State(), kObjStateInit);
    ASSERT_EQ(To(a, kObjStateSafeop), S_OK_);
    // b brings it up again, a registers it.
    ASSERT_EQ(To(b, kObjStateSafeop), S_OK_);
    ASSERT_EQ(To(a, kObjStateOp), S_OK_);
    EXPECT_EQ(jsonTask.registrations.size(), 1u);
    EXPECT_EQ(App()->State(), kObjStateOp);
}

// Results and answers are appended together, so one index finds both parts of a reply. The text is
// built from its length and needs no terminator.
class AnswerSink final : public FakeObject<IPexAnswerTarget> {
public:
    std::vector<std::string> answers;
    std::vector<HRESULT> results;
    HRESULT PexReadWriteRes(const PexRequestHeader*, HRESULT result, uint32_t length, const void* data) override {
        results.push_back(result);
        answers.emplace_back(static_cast<const char*>(data), length);
        return S_OK_;
    }
};

TEST_F(JsonAppTest, PexReadWriteOnItsGroupOnlyWhileRegistered) {
    ServeJsonTask();
    // The application exists from here on but is not initialised, which is the state the first
    // request meets.
    JsonApp* app = static_cast<JsonApp*>(GetJsonAppInstance());
    IPexReadWrite* pex = nullptr;
    ASSERT_EQ(app->QueryInterface(kIidPexReadWrite, reinterpret_cast<void**>(&pex)), S_OK_);
    AnswerSink sink;
    const std::string ping = R"({"requestType":"PING"})";
    auto ind = [&](uint32_t group, uint32_t command, const std::string& text) {
        const PexRequestHeader header{kOidJsonApp, 5, 0, command};
        return pex->PexReadWriteInd(&sink, &header, group, 4, static_cast<uint32_t>(text.size()), text.data(), 0);
    };
    EXPECT_EQ(ind(0xF070, 9, ping), Hr(0x98110712u));
    ASSERT_EQ(To(a, kObjStateSafeop), S_OK_);
    // Wrong group, wrong command and unreadable text have separate codes. Each request breaks a
    // single rule, so the code tells which check refused it.
    EXPECT_EQ(ind(0xF071, 9, ping), Hr(0x98110703u));
    EXPECT_EQ(ind(0xF070, 2, ping), Hr(0x98110704u));
    EXPECT_EQ(ind(0xF070, 9, "abc"), Hr(0x98110706u));
    EXPECT_EQ(ind(0xF070, 9, ""), Hr(0x98110706u));
    // A stray byte-order-mark byte before a ping is not JSON.
    for (const char* stray : {"\xBB", "\xEF\xBF", "\xBF\xBF", "\xBB\xEF"})
        EXPECT_EQ(ind(0xF070, 9, stray + ping), Hr(0x98110706u)) << ::testing::PrintToString(std::string(stray));
    // A refusal is the return value of the call alone. Nothing is sent to the answer target.
    EXPECT_TRUE(sink.answers.empty());
    // The read length of 4 neither cuts nor pads the answer.
    EXPECT_EQ(ind(0xF070, 9, ping), S_OK_);
    ASSERT_EQ(sink.answers.size(), 1u);
    EXPECT_EQ(sink.results[0], S_OK_);
    // The text has 58 characters and goes out without a terminator, although just 4 bytes were
    // asked for.
    EXPECT_EQ(sink.answers[0].size(), 58u);
    EXPECT_EQ(sink.answers[0], R"({"body":{"ping":true},"header":{"success":true,"error":0}})");
    ASSERT_EQ(To(a, kObjStatePreop), S_OK_);
    EXPECT_EQ(ind(0xF070, 9, ping), Hr(0x98110712u));
    EXPECT_EQ(sink.answers.size(), 1u);
    // No reference to the answer target is kept once a request has been handled.
    EXPECT_EQ(sink.refs, 1);
    // Room for three characters and the terminator, so "JsonApp" has to be cut to "Jso".
    char name[4];
    app->GetObjectName(name, sizeof name);
    EXPECT_STREQ(name, "Jso");
    pex->Release();
    app->Release();
}

TEST_F(JsonAppTest, MissingTaskFailsTheFirstInstancesSafeop) {
    // No task 0x03000011.
    EXPECT_EQ(To(a, kObjStateSafeop), kHrNotFound);
    EXPECT_EQ(StateOf(a), kObjStatePreop);
    // The failed step leaves the application object in place, uninitialised, for a later attempt.
    ASSERT_NE(App(), nullptr);
    EXPECT_FALSE(App()->Initialised());
    EXPECT_EQ(App()->State(), kObjStateInit);
    EXPECT_EQ(server.added, (std::vector<uint32_t>{0x05000200, 0x05000300}));

    // A refused registration with the server leaves it down as well.
    ServeJsonTask();
    server.addResult = Hr(0x98110701u);
    EXPECT_EQ(To(a, kObjStateSafeop), Hr(0x98110701u));
    EXPECT_FALSE(App()->Initialised());
    // By the time the server refuses, the task may already have been taken. The count of 1 shows
    // that no reference to it is left.
    EXPECT_EQ(jsonTask.refs, 1);
    server.addResult = S_OK_;
    // The same step succeeds once the cause is gone, so a failed attempt leaves nothing behind
    // that blocks the next one.
    EXPECT_EQ(To(a, kObjStateSafeop), S_OK_);
    EXPECT_TRUE(App()->Initialised());
}

TEST_F(JsonAppTest, RefusedTaskRegistrationTakesTheInstanceBackDown) {
    ServeJsonTask();
    jsonTask.addResult = Hr(0x98110704u);
    ASSERT_EQ(To(a, kObjStateSafeop), S_OK_);
    // The task's own error code comes back through the instance unchanged.
    EXPECT_EQ(To(a, kObjStateOp), Hr(0x98110704u));
    EXPECT_EQ(StateOf(a), kObjStateSafeop);
    // The instance must not stay on its own two tasks when the step to OP fails, or it would run
    // while reporting SAFEOP.
    EXPECT_TRUE(met.registrations.empty());
    EXPECT_TRUE(mpt.registrations.empty());
    EXPECT_EQ(App()->State(), kObjStatePreop);
}

}  // namespace
