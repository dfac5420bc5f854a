// The motion-object base against a real McInstance: finding the instance up
// the parent chain, the contexts, the display name, the client registration
// with the parent, the cycle and the commands a group takes.
#include "runtime/objects/mc_object_base.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/component_test_support.h"
#include "runtime/mc_instance_fixture.h"
#include "runtime/module/module_references.h"
#include "runtime/module/movarin_function_blocks.h"
#include "runtime/module/plc_commands.h"
#include "runtime/objects/trigger_error.h"
#include "runtime/server_fakes.h"
#include "runtime/task_fakes.h"

namespace {

constexpr uint32_t kInstanceOid = 0x05000200;
constexpr uint32_t kObjectOid = 0x05010010;
constexpr uint32_t kMetOid = 0x03000021;
constexpr uint32_t kMptOid = 0x03000022;
constexpr uint32_t kMjtOid = 0x0300A000;
constexpr Guid kTestMotionClass = GuidFrom("05FF0010-0000-0000-F000-000000000064");
// Routed to the MPT ring by GetCommandQueue, so that tests can fill that ring apart from the MET
// one.
constexpr uint32_t kTypeMptCommand = 0x2001;

// A motion object of the kind the groups are: it takes TriggerError in its
// execution task and records the error.
class TestMotion : public McObjectBase, public IMcCyclicObject {
public:
    // The arguments change order on the way to the base, which takes the two ring values before
    // the two flags.
    TestMotion(bool metContext, bool required, uint32_t metRing = 4, uint32_t mptRing = 4)
        : McObjectBase(kTestMotionClass, metRing, mptRing, metContext, required) {}

    // Both bases declare the reference methods. These overrides send them to the single count in
    // KComObject, so a reference taken through one interface can be released through the other.
    uint32_t AddRef() override { return KComObject::AddRef(); }
    uint32_t Release() override { return KComObject::Release(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override { return KComObject::QueryInterface(iid, out); }

    HRESULT CyclicInput(int64_t) override { return S_OK_; }
    // Commands wait in a ring until the matching phase drains it: the MET ring here, the MPT ring
    // in CyclicPrepare. A submitted command therefore runs in a task's cycle and not in the
    // caller's.
    HRESULT CyclicCommands(int64_t time) override {
        ProcessQueuedRequests(McCommandRings::kMet, time);
        return S_OK_;
    }
    HRESULT CyclicUpdate(int64_t) override { return S_OK_; }
    HRESULT CyclicOutput(int64_t) override { return S_OK_; }
    HRESULT CyclicPrepare(int64_t time) override {
        ProcessQueuedRequests(McCommandRings::kMpt, time);
        return S_OK_;
    }
    uint32_t McInstanceOid() override { return InstanceOid(); }

    // Picks the ring from the command type alone. A type that is neither of the two gets
    // kCommandQueueNone.
    uint32_t GetCommandQueue(uint32_t type) override {
        if (type == kCommandTypeTriggerError) return kCommandQueueMet;
        if (type == kTypeMptCommand) return kCommandQueueMpt;
        return kCommandQueueNone;
    }
    // The result is written on both paths. A command that does not read as TriggerError ends with
    // kHrCommandNotSupported and leaves both vectors untouched.
    void ExecuteCommandMet(int32_t* result, const McCommandRequest& request, int64_t time) override {
        uint32_t error = 0;
        if (!ReadTriggerError(request.command, &error)) {
            *result = kHrCommandNotSupported;
            return;
        }
        groupErrors.push_back(error);
        executedAt.push_back(time);
        *result = S_OK_;
    }

    // Grows in step with executedAt: entry i of one belongs to entry i of the other.
    std::vector<uint32_t> groupErrors;
    std::vector<int64_t> executedAt;
    using McObjectBase::FillSourceDescriptor;

protected:
    // Adds the cyclic interface and leaves other ids to the base. The reference is added for the
    // caller, who has to release it.
    HRESULT QueryClassInterface(const Guid& iid, void** out) override {
        if (!(iid == kIidMcCyclicObject)) return McObjectBase::QueryClassInterface(iid, out);
        AddRef();
        *out = static_cast<IMcCyclicObject*>(this);
        return S_OK_;
    }
    // The source descriptor is filled before the object joins the cycle, and a failure there
    // prevents the registration. Instance() may be null when no instance is required, and the step
    // then succeeds without a cycle.
    HRESULT SetObjStateSO() override {
        HRESULT hr = FillSourceDescriptor();
        if (Succeeded(hr) && Instance()) hr = Instance()->RegisterCyclicObject(this);
        return hr;
    }
    HRESULT SetObjStateOS() override {
        if (Instance()) Instance()->UnregisterCyclicObject(this);
        return S_OK_;
    }
};

// A message service that makes no messages.
class FakeMessageServiceStub : public FakeObject<IRuntimeObject70> {
public:
    // Being served is enough for HasMessageService to report true. A request for a message fails
    // and leaves a null pointer behind.
    HRESULT CreateMessage(uint64_t, uint32_t, uint32_t, IMotionBaseAux*, IServiceMessage** out) override {
        *out = nullptr;
        return E_FAIL_;
    }
};

// A parent that takes client registrations without being an McInstance.
class ClientParent : public KComObject, public IClientRegistration {
public:
    ClientParent() : KComObject(Guid{}) {}
    uint32_t AddRef() override { return KComObject::AddRef(); }
    uint32_t Release() override { return KComObject::Release(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override { return KComObject::QueryInterface(iid, out); }
    // The call is logged even when it is refused, but clients goes up just for an accepted one.
    // RemoveClient counts down without a check, so a removal with no matching add shows up as a
    // wrong count.
    HRESULT AddClient(IComponentBase* object) override {
        calls.push_back("add");
        if (Succeeded(addResult)) ++clients;
        (void)object;
        return addResult;
    }
    HRESULT RemoveClient(IComponentBase*) override {
        calls.push_back("remove");
        --clients;
        return S_OK_;
    }
    std::vector<std::string> calls;
    int clients = 0;
    HRESULT addResult = S_OK_;

protected:
    HRESULT QueryClassInterface(const Guid& iid, void** out) override {
        if (!(iid == kIidClientRegistration)) return KComObject::QueryClassInterface(iid, out);
        AddRef();
        *out = static_cast<IClientRegistration*>(this);
        return S_OK_;
    }
};

// Adds the one reference the tests own, which is why a single Release at the end of a test must
// return 0.
template <class T>
T* Make(T* object) {
    object->AddRef();
    return object;
}

// The members are public because the lambdas in ContextFailures reach them through a
// McObjectBaseTest reference, which protected access would not allow from a derived test class.
class McObjectBaseTest : public ::testing::Test {
public:
    McObjectBaseTest() {
        // The step to Preop needs this extension on the server; without it the instance reports
        // that the server is too old.
        server.Answer(kIidObjectServerEx, &serverEx);
        // A motion object with a MET context refuses Safeop when the two tasks sit on different
        // cores.
        mpt.core = met.core = 1;
        mcObject = MakeMcInstanceInPreop(server, {kInstanceOid, kMetOid, kMptOid, kMjtOid}, met, mpt, &mjt);
        mc = static_cast<McInstance*>(mcObject);
    }
    // The motion object goes down first because it may still be a client of the instance and hold
    // references on the tasks. The final counts of 1 show that both objects gave back what they
    // took.
    ~McObjectBaseTest() override {
        // A test that has released its object sets motion to null, which skips this part.
        if (motion) {
            motion->SetObjState(kObjStateSafeop, &server, nullptr);
            motion->SetObjState(kObjStateInit, &server, nullptr);
            EXPECT_EQ(motion->Release(), 0u);
        }
        mcObject->SetObjState(kObjStateSafeop, &server, nullptr);
        mcObject->SetObjState(kObjStateInit, &server, nullptr);
        EXPECT_EQ(mcObject->Release(), 0u);
        EXPECT_EQ(met.refs, 1);
        EXPECT_EQ(mpt.refs, 1);
        EXPECT_EQ(mjt.refs, 1);
        EXPECT_EQ(service.refs, 1);
    }
    // Static so that lambdas without a capture can call it.
    static HRESULT SetOn(IServedObject* o, uint32_t pid, uint32_t value) { return o->SetObjPara(pid, 4, &value, 0); }
    // The motion object under test, child of `parent`, with its own context
    // set to the MET.
    TestMotion* NewMotion(bool metContext = true, bool required = true, uint32_t parent = kInstanceOid,
                          const char* name = "Axis1") {
        // Overwrites the fixture's pointer without a release, so a test that makes a second object
        // has to release the first one itself.
        motion = Make(NewComObject<TestMotion>(metContext, required));
        motion->SetObjectId(kObjectOid);
        motion->SetParentId(parent);
        motion->SetObjectName(name);
        // Has to be written in Init, because the parameter is refused with kHrInvalidState from
        // Preop on.
        SetOn(motion, kPidContextOid, kMetOid);
        return motion;
    }
    HRESULT To(IServedObject* o, uint32_t state) { return o->SetObjState(state, &server, nullptr); }
    uint32_t StateOf(IServedObject* o) {
        uint32_t s = 0;
        o->GetObjState(&s);
        return s;
    }
    void Cycle() {
        met.Tick();
        mpt.Tick();
    }

    RuntimeMutexScope mutexes;
    LoggingObjectServer server;
    FakeComponent serverEx;
    FakeCyclicTask met, mpt;
    FakeComponent mjt;
    FakeMessageServiceStub service;
    IServedObject* mcObject = nullptr;
    McInstance* mc = nullptr;
    TestMotion* motion = nullptr;
};

TEST_F(McObjectBaseTest, LifeCycleAgainstTheMcInstance) {
    server.Serve(kOidMessageService, kIidRuntimeObject70, static_cast<IRuntimeObject70*>(&service));
    NewMotion();
    // One call goes from Init to Safeop by way of Preop. The contexts, the display name and the
    // registration with the parent are in place once it returns.
    ASSERT_EQ(To(motion, kObjStateSafeop), S_OK_);
    EXPECT_EQ(motion->MetContext(), static_cast<ITaskContext*>(&met));
    EXPECT_EQ(motion->MptContext(), static_cast<ITaskContext*>(&mpt));
    EXPECT_EQ(motion->MjtContext(), reinterpret_cast<IMjtContext*>(static_cast<IComponentBase*>(&mjt)));
    EXPECT_EQ(motion->InstanceOid(), kInstanceOid);
    EXPECT_TRUE(motion->HasMessageService());
    EXPECT_STREQ(motion->DisplayName(), "Proj.Axis1");
    EXPECT_STREQ(motion->LoggerPrefix(), "Proj.Axis1 (OID: 0x05010010)");
    EXPECT_TRUE(motion->RegisteredWithParent());
    // The instance is the direct parent here, so it is the one that holds the client entry.
    EXPECT_EQ(mc->ClientCount(), 1u);

    // The cycle runs the object once both are in OP.
    ASSERT_EQ(To(mcObject, kObjStateSafeop), S_OK_);
    ASSERT_EQ(To(mcObject, kObjStateOp), S_OK_);
    ASSERT_EQ(To(motion, kObjStateOp), S_OK_);
    // Read while both objects hold the MET. After the motion object has gone back to Preop,
    // exactly one reference less must remain.
    const int metHeld = met.refs;  // the instance's and the object's
    EXPECT_EQ(mc->Lists().Count(), 1u);
    EXPECT_EQ(motion->Source()->EntryCount(), 3u);

    // A group error forced by the PLC block arrives through the MET drain.
    DriverCheckServerRef() = &server;
    // The PLC block finds its target on the server by the OID written into its memory, so the
    // object is served under that id.
    server.Serve(kObjectOid, kIidMcCommandTarget, static_cast<IMcCommandTarget*>(motion));
    // Raw memory that stands in for the block's instance data. The test uses offset 8 for the
    // object id, 12 for the start flag, 16 for the error code, 20 for Done and 21 for Busy.
    alignas(16) uint8_t block[128] = {};
    struct { uint8_t* instance; uint8_t retains, inCopyCode; } init{block, 0, 0};
    kFbMcForceGroupErrorBlock.init(&init);
    auto word = [&](uint32_t at) -> uint32_t& { return *reinterpret_cast<uint32_t*>(block + at); };
    word(8) = kObjectOid;
    word(16) = 0x4711;
    block[12] = 1;
    // main takes the address of a pointer to the instance data, not the data itself.
    uint8_t* record = block;
    kFbMcForceGroupErrorBlock.main(&record);
    EXPECT_TRUE(block[21]);  // Busy until the drain
    EXPECT_TRUE(motion->groupErrors.empty());
    // The tick hands this time to CyclicCommands, which passes it on to the drain. That is how
    // 5000 ends up both in executedAt and in the command history.
    met.now = 5000;
    Cycle();
    EXPECT_EQ(motion->groupErrors, (std::vector<uint32_t>{0x4711}));
    EXPECT_EQ(motion->executedAt, (std::vector<int64_t>{5000}));
    // The block notices the completed command just when it is called again, so Done needs this
    // second call.
    kFbMcForceGroupErrorBlock.main(&record);
    EXPECT_TRUE(block[20]);  // Done
    EXPECT_FALSE(block[22]);
    struct { uint8_t* instance; uint8_t inCopyCode; } exit{block, 0};
    kFbMcForceGroupErrorBlock.exit(&exit);
    // The server is a member of the fixture, so the global pointer must not outlive the test.
    DriverCheckServerRef() = nullptr;

    IMcCommandHistory* history = nullptr;
    ASSERT_EQ(motion->QueryInterface(kIidMcCommandHistory, reinterpret_cast<void**>(&history)), S_OK_);
    McCommandHistoryItem items[5] = {};
    // Goes in as the room in items and comes back as the number filled: 5 in, 1 out.
    uint32_t count = 5;
    HRESULT code = E_FAIL_;
    history->GetCommandHistory(&code, items, &count);
    EXPECT_EQ(code, S_OK_);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(items[0].time, 5000);
    // The history item carries a counted reference on its command, which the caller has to
    // release.
    items[0].command->Release();

    // Down again: out of the cycle, then everything PS took is given back.
    ASSERT_EQ(To(motion, kObjStateSafeop), S_OK_);
    EXPECT_EQ(mc->Lists().Count(), 0u);
    ASSERT_EQ(To(motion, kObjStatePreop), S_OK_);
    EXPECT_EQ(motion->MetContext(), nullptr);
    EXPECT_EQ(motion->Instance(), nullptr);
    EXPECT_EQ(mc->ClientCount(), 0u);
    EXPECT_EQ(met.refs, metHeld - 1);
    EXPECT_EQ(mjt.refs, 1);
    // Set to 5 again because the earlier call left 1 in it. The history is empty after the step to
    // Preop, so 0 comes back.
    count = 5;
    history->GetCommandHistory(&code, items, &count);
    EXPECT_EQ(count, 0u);
    history->Release();
    ASSERT_EQ(To(motion, kObjStateInit), S_OK_);
    // On the step to Init the object takes its own OID off the server.
    EXPECT_EQ(server.removed.back(), kObjectOid);
}

TEST_F(McObjectBaseTest, InstanceIsFoundFurtherUpTheChain) {
    // Instance <- group (a client registrar) <- object.
    ClientParent* group = Make(NewComObject<ClientParent>());
    group->SetObjectId(0x05030100);
    group->SetParentId(kInstanceOid);
    group->SetObjectName("Group");
    // The search goes upward by parent id through the server, so the group has to be served to be
    // found.
    server.Serve(0x05030100, kIidServedObject, static_cast<IServedObject*>(group));
    NewMotion(true, true, 0x05030100);
    ASSERT_EQ(To(motion, kObjStateSafeop), S_OK_);
    EXPECT_EQ(motion->InstanceOid(), kInstanceOid);
    EXPECT_STREQ(motion->DisplayName(), "Axis1");  // the parent's name has no ':'
    // The direct parent gets the registration, not the instance further up.
    EXPECT_EQ(group->clients, 1);
    EXPECT_EQ(mc->ClientCount(), 0u);

    // A second registration first takes back the first.
    EXPECT_EQ(motion->RegisterAsClient(), S_OK_);
    EXPECT_EQ(group->calls, (std::vector<std::string>{"add", "remove", "add"}));
    EXPECT_EQ(group->clients, 1);
    // A refused registration is returned and not kept.
    group->addResult = Hr(0x98110799u);
    EXPECT_EQ(motion->RegisterAsClient(), Hr(0x98110799u));
    EXPECT_FALSE(motion->RegisteredWithParent());
    // The earlier registration is taken back before the new one is tried, so after a refusal the
    // group has no client at all.
    EXPECT_EQ(group->clients, 0);
    group->addResult = S_OK_;
    EXPECT_EQ(motion->RegisterAsClient(), S_OK_);
    ASSERT_EQ(To(motion, kObjStatePreop), S_OK_);
    EXPECT_EQ(group->clients, 0);
    // The object has already left its parent on the step to Preop, so no entry in the group keeps
    // it alive and this Release returns 0.
    EXPECT_EQ(motion->Release(), 0u);
    motion = nullptr;
    EXPECT_EQ(group->Release(), 0u);
}

TEST_F(McObjectBaseTest, ParentWithoutRegistrationOrMissing) {
    TestComponent* plain = Make(NewComObject<TestComponent>());
    plain->SetObjectName("Plain");
    server.Serve(0x05030200, kIidServedObject, static_cast<IServedObject*>(plain));
    struct Case {
        uint32_t parent;
        bool required;
        HRESULT result;
    };
    const Case cases[] = {
        {0x05030200, false, kHrNoClientRegistration},  // answers no IClientRegistration
        {0x05030999, false, kHrNoParent},              // not served
    };
    // No context and no instance is asked for, so the parent is the one thing that can fail. Both
    // cases must stop in Preop with no registration kept.
    for (const Case& c : cases) {
        NewMotion(false, c.required, c.parent);
        EXPECT_EQ(To(motion, kObjStateSafeop), c.result) << std::hex << c.parent;
        EXPECT_EQ(StateOf(motion), kObjStatePreop);
        EXPECT_FALSE(motion->RegisteredWithParent());
        EXPECT_EQ(motion->Instance(), nullptr);  // no McInstance above, and none required
        To(motion, kObjStateInit);
        EXPECT_EQ(motion->Release(), 0u);
        motion = nullptr;
    }
    EXPECT_EQ(plain->Release(), 0u);
}

TEST_F(McObjectBaseTest, RequiredInstanceMissing) {
    ClientParent* parent = Make(NewComObject<ClientParent>());
    parent->SetObjectName("Loose");
    server.Serve(0x05030300, kIidServedObject, static_cast<IServedObject*>(parent));
    NewMotion(false, false, 0x05030300);
    // With neither a context nor an instance required, a parent that just takes clients is enough
    // for Safeop.
    EXPECT_EQ(To(motion, kObjStateSafeop), S_OK_);
    EXPECT_EQ(motion->MetContext(), nullptr);
    EXPECT_EQ(parent->clients, 1);
    To(motion, kObjStateInit);
    // The pointer is not cleared because NewMotion replaces it right away.
    motion->Release();

    server.logs.clear();
    NewMotion(false, true, 0x05030300);
    // The same parent, but now the instance is required. The step fails although no task context
    // was asked for, and the parent keeps no client.
    EXPECT_EQ(To(motion, kObjStateSafeop), kHrContextMissing);
    EXPECT_TRUE(server.Logged("\"Axis1\" (OID: 0x05010010): McInstance not found - check context settings "
                              "(error ID: 0x98118121)."));
    EXPECT_EQ(parent->clients, 0);
    To(motion, kObjStateInit);
    motion->Release();
    motion = nullptr;
    EXPECT_EQ(parent->Release(), 0u);
}

TEST_F(McObjectBaseTest, ContextFailures) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas cannot capture and get the fixture as their
        // argument.
        void (*arrange)(McObjectBaseTest&);
        std::string message;
    };
    const Case cases[] = {
        {"own context is not the MET", [](McObjectBaseTest& t) { SetOn(t.motion, kPidContextOid, kMptOid); },
         "Context configured in McInstance must be MET but is Task with OID 0x03000022 (error ID: 0x98118121)."},
        {"no MPT", [](McObjectBaseTest& t) { SetOn(t.mcObject, kPidPreparationTask, 0x03000077); },
         "Failed to acquire mandatory MPT Context (error ID: 0x98118121)."},
        {"no MET", [](McObjectBaseTest& t) {
             // Both ids change to the same unserved task. With just one changed they would differ,
             // which is the mismatch of the first case and not a missing MET.
             SetOn(t.mcObject, kPidExecutionTask, 0x03000078);
             SetOn(t.motion, kPidContextOid, 0x03000078);
         },
         "Failed to acquire mandatory MET Context (error ID: 0x98118121)."},
        {"no MJT", [](McObjectBaseTest& t) { SetOn(t.mcObject, kPidMjtContext, 0); },
         "Failed to acquire mandatory MJT Context (error ID: 0x98118121)."},
        {"cores differ", [](McObjectBaseTest& t) { t.mpt.core = 2; },
         "Configured MET and MPT must be assigned to same CPU core but are not (1 vs. 2) (error ID: 0x98118121)."},
    };
    for (const Case& c : cases) {
        NewMotion();
        c.arrange(*this);
        // Cleared after the setup so that the message found must come from the step to Safeop.
        server.logs.clear();
        EXPECT_EQ(To(motion, kObjStateSafeop), kHrContextMissing) << c.what;
        EXPECT_TRUE(server.Logged("\"Axis1\" (OID: 0x05010010): " + c.message)) << c.what;
        EXPECT_EQ(StateOf(motion), kObjStatePreop);
        To(motion, kObjStateInit);
        EXPECT_EQ(motion->Release(), 0u) << c.what;
        motion = nullptr;
        // Undoes whatever the case changed. The values are written back unconditionally, so the
        // loop need not know which one it was.
        SetOn(mcObject, kPidExecutionTask, kMetOid);
        SetOn(mcObject, kPidPreparationTask, kMptOid);
        SetOn(mcObject, kPidMjtContext, kMjtOid);
        mpt.core = 1;
        // A context acquired before the one that failed has to be given back too, so the counts
        // return to 1 in each case.
        EXPECT_EQ(met.refs, 1) << c.what;
        EXPECT_EQ(mpt.refs, 1) << c.what;
        EXPECT_EQ(mjt.refs, 1) << c.what;
    }
}

TEST_F(McObjectBaseTest, DisplayNameFromTheParentsName) {
    struct Case {
        const char* parentName;
        const char* objectName;
        HRESULT result;
        const char* display;
    };
    const Case cases[] = {
        {"Proj:Ctx", "Axis1", S_OK_, "Proj.Axis1"},
        {"Ctx", "Axis1", S_OK_, "Axis1"},
        {"", "Axis1", S_OK_, "Axis1"},
        {":Ctx", "Axis1", S_OK_, ".Axis1"},
        {"A:B:C", "Axis1", kHrProjectNameColons, ""},
    };
    // The part before a single ':' becomes the prefix, joined with a dot: "Proj:Ctx" and "Axis1"
    // give "Proj.Axis1". Without a colon the object's name stands alone, and an empty part before
    // it leaves ".Axis1". Two colons are refused, and the display name stays empty.
    for (const Case& c : cases) {
        mcObject->SetObjectName(c.parentName);
        NewMotion(true, true, kInstanceOid, c.objectName);
        server.logs.clear();
        EXPECT_EQ(To(motion, kObjStateSafeop), c.result) << c.parentName;
        EXPECT_STREQ(motion->DisplayName(), c.display) << c.parentName;
        if (Failed(c.result)) {
            EXPECT_TRUE(server.Logged("\"Axis1\" (OID: 0x05010010): It is not allowed to have any ':' in the MC "
                                      "project name or in the context name"));
        }
        To(motion, kObjStatePreop);
        To(motion, kObjStateInit);
        EXPECT_EQ(motion->Release(), 0u);
        motion = nullptr;
    }
}

TEST_F(McObjectBaseTest, Parameters) {
    NewMotion();
    // Logger level and the trace index it selects.
    const int32_t levels[][2] = {{1, 3}, {2, 2}, {3, 1}, {4, 0}, {0, 4}, {7, 4}, {-1, 4}};
    // Levels 1 to 4 give index 4 minus the level, so 1 gives 3 and 4 gives 0. Values outside that
    // range give 4, yet they are stored and read back unchanged.
    for (const auto& l : levels) {
        EXPECT_EQ(SetOn(motion, kPidLoggerLevel, uint32_t(l[0])), S_OK_);
        EXPECT_EQ(motion->TraceIndex(), uint32_t(l[1])) << l[0];
        int32_t level = 0;
        uint32_t length = 4;
        motion->GetObjPara(kPidLoggerLevel, &length, &level, 0);
        EXPECT_EQ(level, l[0]);
    }
    uint32_t value = 0, length = 4;
    EXPECT_EQ(motion->GetObjPara(kPidContextOid, &length, &value, 0), S_OK_);
    EXPECT_EQ(value, kMetOid);
    // The object is still in Init and holds no MET to ask. Writing kPidMetValueB is accepted in
    // the same state.
    EXPECT_EQ(motion->GetObjPara(kPidMetValueA, &length, &value, 0), kHrInterfaceMissing);
    EXPECT_EQ(SetOn(motion, kPidMetValueB, 5), S_OK_);
    // The MPT id can be read but not written. It reads as 0 here, before the object has been to
    // Safeop.
    EXPECT_EQ(SetOn(motion, kPidMptContextOid, 5), kHrUnknownParameter);
    EXPECT_EQ(motion->GetObjPara(DataAreaBytePid(1, 0), &length, &value, 0), kHrUnknownArea);
    EXPECT_EQ(motion->GetObjPara(kPidMptContextOid, &length, &value, 0), S_OK_);
    EXPECT_EQ(value, 0u);

    ASSERT_EQ(To(motion, kObjStatePreop), S_OK_);
    EXPECT_EQ(SetOn(motion, kPidContextOid, kMptOid), kHrInvalidState);
    ASSERT_EQ(To(motion, kObjStateSafeop), S_OK_);
    char name[16];
    std::memset(name, 'x', sizeof name);
    length = 10;  // "Proj.Axis1" needs 11 with its terminator
    EXPECT_EQ(motion->GetObjPara(kPidDisplayName, &length, name, 0), kHrWrongSize);
    // Unlike the instance's statistics record, the length is left as it was, so the caller does
    // not learn the size needed.
    EXPECT_EQ(length, 10u);
    length = 11;
    EXPECT_EQ(motion->GetObjPara(kPidDisplayName, &length, name, 0), S_OK_);
    EXPECT_STREQ(name, "Proj.Axis1");

    IIdEnumeration* ids = nullptr;
    ASSERT_EQ(motion->QueryInterface(kIidIdEnumeration, reinterpret_cast<void**>(&ids)), S_OK_);
    uint32_t index = 0, id = 0;
    EXPECT_EQ(ids->NextId(&index, &id), S_OK_);
    EXPECT_EQ(id, kIdEnumerationMotionObject);
    EXPECT_EQ(ids->NextId(&index, &id), S_NOTHING_DONE);
    ids->Release();
    const Guid answered[] = {kIidIdEnumeration, kIidDataArea, kIidObjectParameters, kIidMcCommandTarget,
                             kIidMcCommandHistory, kIidComponentBase, kIidComponentObject, kIidServedObject};
    for (const Guid& iid : answered) {
        void* p = nullptr;
        EXPECT_EQ(motion->QueryInterface(iid, &p), S_OK_);
        // Each successful query adds a reference, which has to go back or the fixture's final
        // Release would not return 0.
        static_cast<IComponentBase*>(p)->Release();
    }
    void* p = nullptr;
    EXPECT_EQ(motion->QueryInterface(kIidMcInstance, &p), kHrInterfaceMissing);
    // A refused query leaves the out pointer null.
    EXPECT_EQ(p, nullptr);
}

TEST_F(McObjectBaseTest, PrefixedMessagesAreLiteral) {
    NewMotion();
    ASSERT_EQ(To(motion, kObjStateSafeop), S_OK_);
    server.logs.clear();
    // The argument itself looks like a format string. It has to come out as plain text, so the
    // finished message must not go through formatting a second time.
    motion->PrefixLog().Log(kLogTypeError, "load %s at %d%%", "%n%s", 50);
    ASSERT_EQ(server.logs.size(), 1u);
    EXPECT_EQ(server.logs[0], "\"Proj.Axis1 (OID: 0x05010010)\": load %n%s at 50%");
    // Cut at 255 characters.
    const std::string longText(400, 'q');
    motion->PrefixLog().Log(kLogTypeError, "%s", longText.c_str());
    ASSERT_EQ(server.logs.size(), 2u);
    // The limit covers the prefix as well: it takes 32 characters here, so 223 of the 400 letters
    // remain.
    EXPECT_EQ(server.logs[1].size(), 255u);
}

TEST_F(McObjectBaseTest, PlainTaskContextsAreNeverReleased) {
    // The host hands plain tasks out uncounted.
    FakeCyclicTask plain;
    plain.core = 1;
    // The null last field makes the server add no reference on this task.
    server.objects.push_back({kOidPlainTaskA, kIidTaskContext, static_cast<ITaskContext*>(&plain), nullptr});
    // The instance and the object must name the same execution task, otherwise the step to Safeop
    // reports a context mismatch.
    SetOn(mcObject, kPidExecutionTask, kOidPlainTaskA);
    NewMotion(true, true);
    SetOn(motion, kPidContextOid, kOidPlainTaskA);
    ASSERT_EQ(To(motion, kObjStateSafeop), S_OK_);
    EXPECT_EQ(motion->MetContext(), static_cast<ITaskContext*>(&plain));
    ASSERT_EQ(To(motion, kObjStatePreop), S_OK_);
    // The object did not take a reference on the plain task, so giving one back would drop this
    // count to 0.
    EXPECT_EQ(plain.refs, 1);
    ASSERT_EQ(To(motion, kObjStateSafeop), S_OK_);
    To(motion, kObjStateInit);  // PI with the contexts still held: SP ran on the way
    EXPECT_EQ(motion->Release(), 0u);
    motion = nullptr;
    EXPECT_EQ(plain.refs, 1);
    // The MPT is an ordinary counted task in the same run, so its reference does have to be
    // released.
    EXPECT_EQ(mpt.refs, 1);
}

TEST_F(McObjectBaseTest, DestructionInSafeopGivesEverythingBack) {
    NewMotion();
    ASSERT_EQ(To(motion, kObjStateSafeop), S_OK_);
    // A command queued at destruction completes with a failure.
    CPlcCommand* command = CPlcCommand::Create(kTypeMptCommand);
    // Preset to a failure so that S_OK can only come from SubmitCommand. The tasks are not ticked
    // in this test, so the command stays in its ring until the object is destroyed.
    HRESULT code = E_FAIL_;
    motion->SubmitCommand(&code, command);
    EXPECT_EQ(code, S_OK_);
    // The instance holds the object as its client; it lets go on SP only.
    EXPECT_EQ(mc->ClientCount(), 1u);
    IClientRegistration* clients = nullptr;
    mcObject->QueryInterface(kIidClientRegistration, reinterpret_cast<void**>(&clients));
    // Done by hand because the object stays in Safeop. Otherwise the reference in the client list
    // would keep the Release below from reaching 0 and the destructor from running. The cast picks
    // one base, since the object inherits from several interfaces.
    clients->RemoveClient(static_cast<IServedObject*>(motion));
    clients->Release();
    EXPECT_EQ(motion->Release(), 0u);
    motion = nullptr;
    int32_t result = 0;
    // The test still holds its own reference on the command, so the result can be read after the
    // target is gone.
    command->CommandGetResult(&code, &result);
    EXPECT_EQ(result, int32_t(kHrCommandTargetGone));
    command->Release();
}

}  // namespace

namespace {

TEST_F(McObjectBaseTest, SteadyStateCyclesOfAMotionObjectAllocateNothing) {
    NewMotion();
    ASSERT_EQ(To(motion, kObjStateSafeop), S_OK_);
    ASSERT_EQ(To(mcObject, kObjStateSafeop), S_OK_);
    ASSERT_EQ(To(mcObject, kObjStateOp), S_OK_);
    // The step to Op registers the object with the instance, whose own step to Op has already
    // bound the tasks.
    ASSERT_EQ(To(motion, kObjStateOp), S_OK_);
    // One command through each ring before the count, so that everything
    // the drains touch is in place.
    CPlcCommand* commands[] = {CPlcCommand::Create(kCommandTypeTriggerError), CPlcCommand::Create(kTypeMptCommand)};
    HRESULT code;
    for (CPlcCommand* c : commands) motion->SubmitCommand(&code, c);
    // Drains both commands before the snapshot. The push into groupErrors and executedAt
    // allocates, and that has to happen here and not in the counted cycles.
    for (int i = 0; i < 10; ++i) Cycle();
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (int i = 0; i < 1000; ++i) Cycle();
    const OrteliaMemStats after = OrteliaGetMemStats();
    EXPECT_EQ(after.allocations, before.allocations);
    EXPECT_EQ(after.frees, before.frees);
    // One entry for two commands: the other type went through the MPT ring and did not reach
    // ExecuteCommandMet.
    EXPECT_EQ(motion->groupErrors.size(), 1u);
    // Released after the second snapshot, so that any memory freed here does not enter the
    // comparison.
    for (CPlcCommand* c : commands) c->Release();
}

}  // namespace
