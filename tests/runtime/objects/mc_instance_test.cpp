/*
 * Takes one motion instance through Init, Preop, Safeop and Op against a fake object server and
 * two fake cyclic tasks. Task OIDs go in as parameters; the step to Op looks the tasks up on the
 * server and registers with them, and the step back to Safeop has to undo that. Ticking the fakes
 * then drives the cyclic objects registered with the instance. Results are read from the fakes'
 * registrations, removals, logs and reference counts, and the fixture checks on teardown that
 * nothing is still held.
 */
#include "runtime/objects/mc_instance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ortelia/ortelia.h"
#include "runtime/server_fakes.h"
#include "runtime/task_fakes.h"

namespace {

constexpr uint32_t kInstanceOid = 0x05000200;
constexpr uint32_t kMetOid = 0x03000021;
constexpr uint32_t kMptOid = 0x03000022;

// Counts its calls per phase in calls[0] to calls[4], in the order input, commands, update,
// output, prepare. The comma operator bumps the counter first and then yields S_OK_ as the return
// value.
class CountingObject : public FakeObject<IMcCyclicObject> {
public:
    CountingObject() {
        Answer(kIidComponentBase, static_cast<IMcCyclicObject*>(this));
        Answer(kIidMcCyclicObject, static_cast<IMcCyclicObject*>(this));
    }
    HRESULT CyclicInput(int64_t) override { return ++calls[0], S_OK_; }
    HRESULT CyclicCommands(int64_t) override { return ++calls[1], S_OK_; }
    HRESULT CyclicUpdate(int64_t) override { return ++calls[2], S_OK_; }
    HRESULT CyclicOutput(int64_t) override { return ++calls[3], S_OK_; }
    HRESULT CyclicPrepare(int64_t t) override { return lastPrepare = t, ++calls[4], S_OK_; }
    uint32_t McInstanceOid() override { return kInstanceOid; }
    int calls[5] = {};
    int64_t lastPrepare = 0;
};

class McInstanceTest : public ::testing::Test {
protected:
    // The fixture owns a single reference, the one QueryInterface hands out. That is why created
    // is not released here and why one Release in the destructor has to return 0.
    McInstanceTest() {
        server.Answer(kIidObjectServerEx, &serverEx);
        IComponentBase* created = CreateMcInstance();
        created->QueryInterface(kIidServedObject, reinterpret_cast<void**>(&object));
        instance = static_cast<McInstance*>(object);
        object->SetObjectId(kInstanceOid);
        object->SetObjectName("Ctx");
        // Lets met answer for the second caller interface. Without it a counted execution task
        // makes the step to Op fail with kHrInterfaceMissing.
        met.OfferB();
    }
    // Runs while the server and the tasks still exist, because members are destroyed after this
    // body. Going to Init first makes the instance drop what it holds; a count of 1 on a fake is
    // its own starting reference.
    ~McInstanceTest() override {
        object->SetObjState(kObjStateInit, &server, nullptr);
        EXPECT_EQ(object->Release(), 0u);
        EXPECT_EQ(met.refs, 1);
        EXPECT_EQ(mpt.refs, 1);
    }
    // With counted false the entry's last pointer is null, so the server hands met out without
    // adding a reference. Plain tasks are served that way, and the instance must then not release
    // them.
    void ServeTasks(uint32_t metOid = kMetOid, bool counted = true) {
        IComponentBase* metCounted = counted ? static_cast<ITaskContext*>(&met) : nullptr;
        server.objects.push_back({metOid, kIidCyclicCaller, static_cast<ICyclicCaller*>(&met), metCounted});
        server.Serve(kMptOid, kIidCyclicCaller, static_cast<ICyclicCaller*>(&mpt));
    }
    HRESULT Set(uint32_t pid, uint32_t value) { return object->SetObjPara(pid, 4, &value, 0); }
    // Stops in Safeop, because registration with the tasks happens on the step to Op, which the
    // tests check themselves. EXPECT is used since gtest's ASSERT macros cannot stand in a
    // function that returns a value.
    HRESULT Configure(uint32_t metOid = kMetOid) {
        EXPECT_EQ(object->SetObjState(kObjStatePreop, &server, nullptr), S_OK_);
        Set(kPidExecutionTask, metOid);
        Set(kPidPreparationTask, kMptOid);
        return object->SetObjState(kObjStateSafeop, &server, nullptr);
    }
    void Cycle() {
        met.Tick();
        mpt.Tick();
    }

    RuntimeMutexScope mutexes;
    FakeObjectServer server;
    FakeComponent serverEx;
    FakeCyclicTask met, mpt;
    IServedObject* object = nullptr;
    McInstance* instance = nullptr;
};

// A registration cut down to what the tests compare; second tells whether the record's b pointer
// was set.
struct Made {
    uint32_t cookie, order;
    bool second;
};

std::vector<Made> Table(const FakeCyclicTask& task) {
    std::vector<Made> out;
    for (const auto& r : task.registrations) out.push_back({r.cookie, r.order, r.b != nullptr});
    return out;
}

// Vector comparison inside EXPECT_EQ needs this operator. It also makes the order of registration
// part of the check.
bool operator==(const Made& a, const Made& b) {
    return a.cookie == b.cookie && a.order == b.order && a.second == b.second;
}

TEST_F(McInstanceTest, RegistersWithBothTasksAndTakesItAllBack) {
    ServeTasks();
    ASSERT_EQ(Configure(), S_OK_);
    ASSERT_EQ(object->SetObjState(kObjStateOp, &server, nullptr), S_OK_);
    // The two entries without b come first, at orders 150 and 250. The same two cookies then
    // follow with b set, both at order 150.
    EXPECT_EQ(Table(met), (std::vector<Made>{{0x1000, 150, false}, {0x2000, 250, false}, {0x1000, 150, true},
                                             {0x2000, 150, true}}));
    EXPECT_EQ(Table(mpt), (std::vector<Made>{{0x8000, 100, false}}));
    ASSERT_EQ(object->SetObjState(kObjStateSafeop, &server, nullptr), S_OK_);
    EXPECT_TRUE(met.registrations.empty());
    EXPECT_TRUE(mpt.registrations.empty());
    // One removal for each of the four registrations made on the execution task.
    EXPECT_EQ(met.removed.size(), 4u);
    EXPECT_FALSE(instance->Lists().Enabled());
}

TEST_F(McInstanceTest, PlainExecutionTaskGetsThreeRegistrationsAndModeZero) {
    // With this flag the fake keeps a reference on the instance for each registration, which makes
    // the two on met visible in RefCount. It is off for mpt so that its registration does not blur
    // the count.
    met.holdsCallbacks = true;
    mpt.holdsCallbacks = false;
    ServeTasks(kOidPlainTaskA, false);
    // Written while still in Init, since the parameter is refused from Preop on. The 1 is accepted
    // here, but registering on a plain task turns it into 0, as the read below shows.
    EXPECT_EQ(Set(kPidTaskSequence, 1), S_OK_);
    object->SetObjState(kObjStatePreop, &server, nullptr);
    Set(kPidExecutionTask, kOidPlainTaskA);
    Set(kPidPreparationTask, kMptOid);
    object->SetObjState(kObjStateSafeop, &server, nullptr);
    const uint32_t before = instance->RefCount();
    ASSERT_EQ(object->SetObjState(kObjStateOp, &server, nullptr), S_OK_);
    EXPECT_EQ(Table(met), (std::vector<Made>{{0x1000, 150, false}, {0x2000, 250, false}}));
    EXPECT_FALSE(met.WasAsked(kIidCyclicCallerB));
    // Starts at 9 so that a read which stores nothing cannot pass for mode 0.
    uint32_t mode = 9, length = 4;
    object->GetObjPara(kPidTaskSequence, &length, &mode, 0);
    EXPECT_EQ(mode, 0u);
    EXPECT_EQ(instance->RefCount(), before + 2);  // the task's references
    ASSERT_EQ(object->SetObjState(kObjStateSafeop, &server, nullptr), S_OK_);
    EXPECT_TRUE(met.removed.empty());  // no RemoveModule on such a task
    // The count falls back although the fake still lists both registrations, so the instance
    // itself gives up the two references the task took.
    EXPECT_EQ(instance->RefCount(), before);
    // Nothing withdrew these records, so they are dropped before the fixture releases the instance
    // they point to.
    met.registrations.clear();
}

TEST_F(McInstanceTest, ExecutionTaskWithoutSecondInterfaceFails) {
    FakeCyclicTask plainMet;  // offers no B
    server.Serve(kMetOid, kIidCyclicCaller, static_cast<ICyclicCaller*>(&plainMet));
    server.Serve(kMptOid, kIidCyclicCaller, static_cast<ICyclicCaller*>(&mpt));
    ASSERT_EQ(Configure(), S_OK_);
    EXPECT_EQ(object->SetObjState(kObjStateOp, &server, nullptr), kHrInterfaceMissing);
    uint32_t state = 0;
    object->GetObjState(&state);
    EXPECT_EQ(state, kObjStateSafeop);
    // The failure has to come before anything is registered: the state stays Safeop, the lists
    // stay disabled, and the reference taken on the task is given back. The last point matters
    // because plainMet dies before the fixture's destructor runs.
    EXPECT_TRUE(plainMet.registrations.empty());
    EXPECT_FALSE(instance->Lists().Enabled());
    EXPECT_EQ(plainMet.refs, 1);
}

TEST_F(McInstanceTest, MissingPreparationTaskFails) {
    ServeTasks();
    object->SetObjState(kObjStatePreop, &server, nullptr);
    Set(kPidExecutionTask, kMetOid);
    object->SetObjState(kObjStateSafeop, &server, nullptr);
    // An id that was not set gives kHrNullObject, while an id the server does not know gives
    // kHrNotFound. The failed step leaves the instance in Safeop, so Op can be tried again
    // directly.
    EXPECT_EQ(object->SetObjState(kObjStateOp, &server, nullptr), kHrNullObject);
    EXPECT_FALSE(instance->Lists().Enabled());
    Set(kPidPreparationTask, 0x03000099);  // no such task
    EXPECT_EQ(object->SetObjState(kObjStateOp, &server, nullptr), kHrNotFound);
}

TEST_F(McInstanceTest, ServerWithoutExtensionIsTooOldAndToldWhy) {
    LoggingObjectServer old;
    EXPECT_EQ(object->SetObjState(kObjStatePreop, &old, nullptr), kHrServerTooOld);
    EXPECT_EQ(old.logs, (std::vector<std::string>{"\"Ctx\" (OID: 0x05000200): Korvant version is too old for Motion "
                                                  "Control configuration, use at least 3.1."}));
    uint32_t state = 0;
    object->GetObjState(&state);
    EXPECT_EQ(state, kObjStateInit);
    // The instance's level still rules: below error nothing is told.
    int32_t level = -1;
    // A negative level silences even this error, while the returned code stays the same.
    ASSERT_EQ(object->SetObjPara(kPidLoggerLevel, 4, &level, 0), S_OK_);
    LoggingObjectServer quiet;
    EXPECT_EQ(object->SetObjState(kObjStatePreop, &quiet, nullptr), kHrServerTooOld);
    EXPECT_TRUE(quiet.logs.empty());
}

TEST_F(McInstanceTest, Parameters) {
    EXPECT_EQ(Set(kPidTaskSequence, 3), kHrNullObject);
    EXPECT_EQ(Set(kPidInitProbe, 0), S_NOTHING_DONE);
    // Both ids write the same value: 0x1234 goes in through kPidExecutionTask2 and comes out
    // through kPidExecutionTask. Reading through the second id is refused.
    EXPECT_EQ(Set(kPidExecutionTask2, 0x1234), S_OK_);
    uint32_t value = 0, length = 4;
    EXPECT_EQ(object->GetObjPara(kPidExecutionTask, &length, &value, 0), S_OK_);
    EXPECT_EQ(value, 0x1234u);
    EXPECT_EQ(object->GetObjPara(kPidExecutionTask2, &length, &value, 0), kHrUnknownParameter);
    // The optional bit turns the failure for an unknown id into S_NOTHING_DONE; the same id
    // without the bit fails.
    EXPECT_EQ(Set(0x05034000 | kPidOptionalBit, 1), S_NOTHING_DONE);
    EXPECT_EQ(Set(0x05034000, 1), kHrUnknownParameter);
    EXPECT_EQ(object->SetObjPara(kPidStoredValue, 4, &value, 1), kHrFlagsNotZero);
    EXPECT_EQ(object->SetObjPara(kPidStoredValue, 2, &value, 0), kHrWrongSize);
    EXPECT_EQ(Set(kPidMetStatistics, 0), kHrBusy);
    uint8_t record[12];
    length = 4;
    // A buffer of 4 bytes is refused, and length is rewritten to the 12 bytes the record needs.
    EXPECT_EQ(object->GetObjPara(kPidMetStatistics, &length, record, 0), kHrWrongSize);
    EXPECT_EQ(length, 12u);

    ServeTasks();
    object->SetObjState(kObjStatePreop, &server, nullptr);
    EXPECT_EQ(Set(kPidTaskSequence, 1), kHrInvalidState);
    EXPECT_EQ(Set(kPidInitProbe, 0), kHrInvalidState);

    uint32_t index = 0, id = 0;
    IIdEnumeration* ids = nullptr;
    ASSERT_EQ(object->QueryInterface(kIidIdEnumeration, reinterpret_cast<void**>(&ids)), S_OK_);
    // NextId advances index itself, so the caller just passes it back in until S_NOTHING_DONE ends
    // the list.
    EXPECT_EQ(ids->NextId(&index, &id), S_OK_);
    EXPECT_EQ(id, kIdEnumerationFirst);
    EXPECT_EQ(ids->NextId(&index, &id), S_OK_);
    EXPECT_EQ(id, kIdEnumerationSecond);
    EXPECT_EQ(ids->NextId(&index, &id), S_NOTHING_DONE);
    ids->Release();
    void* none = nullptr;
    EXPECT_EQ(object->QueryInterface(kIidObjectServerEx, &none), kHrInterfaceMissing);
}

TEST_F(McInstanceTest, ClientsAreRemovedByIdentity) {
    IClientRegistration* clients = nullptr;
    ASSERT_EQ(object->QueryInterface(kIidClientRegistration, reinterpret_cast<void**>(&clients)), S_OK_);
    FakeComponent a, b;
    a.Answer(kIidServedObject, &a);
    a.Answer(kIidComponentBase, &a);
    b.Answer(kIidServedObject, &b);
    b.Answer(kIidComponentBase, &b);
    // Duplicates and null each take an entry of their own: 5 for a, 1 for b and 1 for null make 7.
    // One RemoveClient(&a) drops all five of its entries and their references, which leaves 2.
    for (int i = 0; i < 5; ++i) clients->AddClient(&a);
    clients->AddClient(&b);
    clients->AddClient(nullptr);
    EXPECT_EQ(instance->ClientCount(), 7u);
    EXPECT_EQ(clients->RemoveClient(&a), S_OK_);
    EXPECT_EQ(instance->ClientCount(), 2u);
    EXPECT_EQ(a.refs, 1);
    clients->RemoveClient(&b);
    clients->RemoveClient(nullptr);
    EXPECT_EQ(instance->ClientCount(), 0u);
    EXPECT_EQ(b.refs, 1);
    clients->Release();
}

TEST_F(McInstanceTest, CyclesRunOnlyInSafeOpOrOpAndAllocateNothingInSteadyState) {
    ServeTasks();
    CountingObject motion;
    IMcInstance* mc = nullptr;
    ASSERT_EQ(object->QueryInterface(kIidMcInstance, reinterpret_cast<void**>(&mc)), S_OK_);
    ASSERT_EQ(mc->RegisterCyclicObject(&motion), S_OK_);
    ASSERT_EQ(Configure(), S_OK_);
    ASSERT_EQ(object->SetObjState(kObjStateOp, &server, nullptr), S_OK_);
    uint8_t on = 1;
    object->SetObjPara(kPidStatisticsOn, 1, &on, 0);
    mpt.now = 777;
    // The cycles before the snapshot may allocate; the thousand after it may not, so allocations
    // and frees must match exactly.
    for (int i = 0; i < 10; ++i) Cycle();  // warm up: first binding of the mutexes
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (int i = 0; i < 1000; ++i) {
        met.load += 20;
        Cycle();
    }
    const OrteliaMemStats after = OrteliaGetMemStats();
    EXPECT_EQ(after.allocations, before.allocations);
    EXPECT_EQ(after.frees, before.frees);
    // 10 warm-up cycles plus 1000 measured ones give 1010. The execution task has four
    // registrations per cycle, yet a phase must still run once.
    for (int phase = 0; phase < 5; ++phase) EXPECT_EQ(motion.calls[phase], 1010) << phase;
    // The task passes its time on and then advances by one cycle, so the last time seen lies one
    // cycle behind now.
    EXPECT_EQ(motion.lastPrepare, mpt.now - mpt.cycle);

    TaskLoadRecord load{};
    uint32_t length = sizeof(load);
    ASSERT_EQ(object->GetObjPara(kPidMetStatistics, &length, &load, 0), S_OK_);
    // The load counter grew by 20 in each cycle, which the record reports as 2.
    EXPECT_EQ(load.last, 2u);

    ASSERT_EQ(object->SetObjState(kObjStateSafeop, &server, nullptr), S_OK_);
    // The task has no registrations left by now, so the dispatch is called by hand. It must not
    // reach the object, neither here nor after the step to Preop; the count stays at 1010.
    instance->DispatchCycle(&met, kCookieMetStart, false);  // no longer enabled
    object->SetObjState(kObjStatePreop, &server, nullptr);
    instance->DispatchCycle(&met, kCookieMetStart, false);
    EXPECT_EQ(motion.calls[0], 1010);
    // The list holds a reference on motion, which lives on the stack, so it has to be taken out
    // before the test ends.
    EXPECT_EQ(mc->UnregisterCyclicObject(&motion), S_OK_);
    mc->Release();
    EXPECT_EQ(motion.refs, 1);
}

// A task id written while the instance is registered takes effect at the
// next registration: the walk down undoes what was bound, whichever OID the
// parameter holds by then.
TEST_F(McInstanceTest, TaskIdWrittenWhileRegisteredTakesEffectAtTheNextRegistration) {
    struct Case {
        uint32_t pid;
        uint32_t written;
    };
    const Case cases[] = {{kPidExecutionTask, kOidPlainTaskA}, {kPidExecutionTask2, kOidPlainTaskB},
                          {kPidPreparationTask, kOidPlainTaskA}, {kPidPreparationTask2, kOidPlainTaskB}};
    ServeTasks();
    for (const Case& c : cases) {
        ASSERT_EQ(Configure(), S_OK_);
        const uint32_t before = instance->RefCount();
        ASSERT_EQ(object->SetObjState(kObjStateOp, &server, nullptr), S_OK_);
        // Emptied so that the sizes below count just this round's withdrawal: four from the
        // execution task and one from the preparation task.
        met.removed.clear();
        mpt.removed.clear();
        EXPECT_EQ(Set(c.pid, c.written), S_OK_);
        ASSERT_EQ(object->SetObjState(kObjStateSafeop, &server, nullptr), S_OK_);
        EXPECT_EQ(met.removed.size(), 4u) << std::hex << c.pid;
        EXPECT_EQ(mpt.removed.size(), 1u) << std::hex << c.pid;
        EXPECT_TRUE(met.registrations.empty());
        EXPECT_TRUE(mpt.registrations.empty());
        EXPECT_EQ(instance->RefCount(), before);
        EXPECT_EQ(met.refs, 1);
        EXPECT_EQ(mpt.refs, 1);
        // From Preop, Configure can run again for the next case, and it writes both task ids over
        // the one changed here.
        object->SetObjState(kObjStatePreop, &server, nullptr);
    }
}

TEST_F(McInstanceTest, RegisteredOnAPlainTaskAndRewrittenStillWithdrawsAsFromAPlainTask) {
    met.holdsCallbacks = true;
    ServeTasks(kOidPlainTaskA, false);
    ASSERT_EQ(Configure(kOidPlainTaskA), S_OK_);
    const uint32_t before = instance->RefCount();
    ASSERT_EQ(object->SetObjState(kObjStateOp, &server, nullptr), S_OK_);
    EXPECT_EQ(instance->RefCount(), before + 2);
    // The reverse of the cases above: bound to a plain task, then given the id of a counted one.
    // If the withdrawal went by the new id, it would call RemoveModule and release a reference
    // that was not taken, and met.refs would fall below 1.
    EXPECT_EQ(Set(kPidExecutionTask, kMetOid), S_OK_);
    ASSERT_EQ(object->SetObjState(kObjStateSafeop, &server, nullptr), S_OK_);
    EXPECT_TRUE(met.removed.empty());  // still no RemoveModule on the plain task
    EXPECT_EQ(instance->RefCount(), before);
    EXPECT_EQ(met.refs, 1);  // and no release of it
    met.registrations.clear();
}

}  // namespace
