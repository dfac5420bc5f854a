// The axis command layer inside a motion object: requests submitted to its
// command target wait for its MET drain, are converted and dispatched there,
// and the owner's cycle runs in the same task cycle, against a real
// McInstance.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "axis/support/request_fixtures.h"
#include "axis/support/test_axis_owner.h"
#include "runtime/component_test_support.h"
#include "runtime/mc_instance_fixture.h"
#include "runtime/objects/mc_object_base.h"
#include "runtime/server_fakes.h"
#include "runtime/task_fakes.h"

namespace {

constexpr uint32_t kAxisInstanceOid = 0x05000200;
constexpr uint32_t kAxisObjectOid = 0x05010010;
constexpr uint32_t kAxisMetOid = 0x03000021;
constexpr uint32_t kAxisMptOid = 0x03000022;
constexpr uint32_t kAxisMjtOid = 0x0300A000;
constexpr Guid kAxisMotionClass = GuidFrom("05FF0020-0000-0000-F000-000000000064");

// Stands in for a motion object: McObjectBase supplies the request rings and object states,
// IMcCyclicObject the per-cycle calls, and the owner does the axis work. Both ends of a request
// lie here, CyclicCommands draining the ring and ExecuteCommandMet answering it.
class AxisMotion final : public McObjectBase, public IMcCyclicObject {
public:
    AxisMotion() : McObjectBase(kAxisMotionClass, 32, 1, true, true) {}

    // These three forward to KComObject so that references taken through either base land in one
    // count, which the fixture later expects to reach 0.
    uint32_t AddRef() override { return KComObject::AddRef(); }
    uint32_t Release() override { return KComObject::Release(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override { return KComObject::QueryInterface(iid, out); }

    HRESULT CyclicInput(int64_t) override { return S_OK_; }
    HRESULT CyclicCommands(int64_t time) override {
        ProcessQueuedRequests(McCommandRings::kMet, time);
        return S_OK_;
    }
    // The time is recorded after the owner has run, so an entry in times stands for a finished
    // owner cycle.
    HRESULT CyclicUpdate(int64_t time) override {
        owner.Cycle(time);
        times.push_back(time);
        return S_OK_;
    }
    HRESULT CyclicOutput(int64_t) override { return S_OK_; }
    HRESULT CyclicPrepare(int64_t) override { return S_OK_; }
    uint32_t McInstanceOid() override { return InstanceOid(); }

    // Routes a request by its type. The five listed types wait in the MET ring that CyclicCommands
    // drains; another type gets no queue here.
    uint32_t GetCommandQueue(uint32_t type) override {
        switch (type) {
            case 4232:
            case 4256:
            case 4258:
            case 4244:
            case 4110: return kCommandQueueMet;
            default: return kCommandQueueNone;
        }
    }
    // The owner's return code becomes the command's completion value, so 0 or an error such as
    // kHrRequestWrongSize ends up in the requester's completed field.
    void ExecuteCommandMet(int32_t* result, const McCommandRequest& request, int64_t) override {
        *result = owner.Handle(request.command);
    }

    TestAxisOwner owner;
    std::vector<int64_t> times;

protected:
    HRESULT QueryClassInterface(const Guid& iid, void** out) override {
        if (!(iid == kIidMcCyclicObject)) return McObjectBase::QueryClassInterface(iid, out);
        // The reference is taken before the pointer goes out, as the caller must release it. The
        // cast below matters too: with two bases, the cyclic interface need not share its address
        // with the object.
        AddRef();
        *out = static_cast<IMcCyclicObject*>(this);
        return S_OK_;
    }
    HRESULT SetObjStateSO() override {
        HRESULT hr = FillSourceDescriptor();
        // Registration is what gets the object its cyclic calls, so it waits until the source
        // descriptor is filled. SetObjStateOS takes it back.
        if (Succeeded(hr) && Instance()) hr = Instance()->RegisterCyclicObject(this);
        return hr;
    }
    HRESULT SetObjStateOS() override {
        if (Instance()) Instance()->UnregisterCyclicObject(this);
        return S_OK_;
    }
};

class AxisMotionObjectTest : public ::testing::Test {
protected:
    AxisMotionObjectTest() {
        server.Answer(kIidObjectServerEx, &serverEx);
        mcObject = MakeMcInstanceInPreop(server, {kAxisInstanceOid, kAxisMetOid, kAxisMptOid, kAxisMjtOid}, met, mpt,
                                         &mjt);
        motion = NewComObject<AxisMotion>();
        // The fixture's own reference; the destructor's Release must bring the count to 0, which
        // also proves that the registration left none behind.
        motion->AddRef();
        motion->SetObjectId(kAxisObjectOid);
        motion->SetParentId(kAxisInstanceOid);
        motion->SetObjectName("Axis1");
        // Ties the axis to the MET task, whose cycle length the test later finds between two
        // recorded times.
        SetOn(motion, kPidContextOid, kAxisMetOid);
        motion->owner.provider.maxima = {100, 100, 100, 1000};
        // The instance reaches OP before the axis starts, since the axis registers with it on the
        // way from SAFEOP to OP.
        for (uint32_t s : {kObjStatePreop, kObjStateSafeop, kObjStateOp}) EXPECT_EQ(To(mcObject, s), S_OK_);
        for (uint32_t s : {kObjStatePreop, kObjStateSafeop, kObjStateOp}) EXPECT_EQ(To(motion, s), S_OK_);
    }
    // Takes down the axis first, in the reverse order of the constructor, because it unregisters
    // from an instance that must still exist.
    ~AxisMotionObjectTest() override {
        for (uint32_t s : {kObjStateSafeop, kObjStatePreop, kObjStateInit}) To(motion, s);
        EXPECT_EQ(motion->Release(), 0u);
        for (uint32_t s : {kObjStateSafeop, kObjStatePreop, kObjStateInit}) To(mcObject, s);
        EXPECT_EQ(mcObject->Release(), 0u);
        // Every requester got its references back.
        for (const auto& r : requesters) EXPECT_EQ(r->refs, 1);
    }
    static HRESULT SetOn(IServedObject* o, uint32_t pid, uint32_t value) { return o->SetObjPara(pid, 4, &value, 0); }
    HRESULT To(IServedObject* o, uint32_t state) { return o->SetObjState(state, &server, nullptr); }
    // Checks acceptance only. The command's own outcome arrives later in completed, once a cycle
    // has drained it.
    void Submit(TestRequesterCommand* c) {
        HRESULT code = E_FAIL_;
        static_cast<IMcCommandTarget*>(motion)->SubmitCommand(&code, c);
        EXPECT_EQ(code, S_OK_);
    }
    // The heap object keeps its address when the vector grows, so the returned pointer stays good
    // until the fixture has checked the reference counts.
    TestRequesterCommand* Keep(std::unique_ptr<TestRequesterCommand> c) {
        requesters.push_back(std::move(c));
        return requesters.back().get();
    }
    void Cycle() {
        met.Tick();
        mpt.Tick();
    }

    std::vector<std::unique_ptr<TestRequesterCommand>> requesters;
    RuntimeMutexScope mutexes;
    LoggingObjectServer server;
    FakeComponent serverEx;
    FakeCyclicTask met, mpt;
    FakeComponent mjt;
    IServedObject* mcObject = nullptr;
    AxisMotion* motion = nullptr;
};

TEST_F(AxisMotionObjectTest, MoveRunsInTheTaskThatDrainsIt) {
    TestRequesterCommand* move = Keep(MakeRequester(4232));
    move->SetPayload(MoveAbsolutePayload{1.0, DynamicLimits{10, 2, 2, 10}, 0});
    Submit(move);
    // Nothing happens before the drain.
    EXPECT_TRUE(move->feedback.empty());
    EXPECT_EQ(move->completed, kCommandPending);
    Cycle();
    EXPECT_EQ(move->completed, 0);
    ASSERT_GE(move->feedback.size(), 2u);
    EXPECT_EQ(move->StateOf(1), kCommandActive);
    // The bound turns a move that never finishes into a failed expectation instead of an endless
    // loop.
    for (int i = 0; i < 3000 && move->StateOf(move->feedback.size() - 1) != kCommandDone; ++i) Cycle();
    EXPECT_EQ(move->StateOf(move->feedback.size() - 1), kCommandDone);
    ASSERT_FALSE(motion->owner.outputs.empty());
    EXPECT_NEAR(motion->owner.outputs.back().values[2], 1.0, 1e-9);
    // The cycles ran at the task's times.
    ASSERT_GE(motion->times.size(), 2u);
    EXPECT_EQ(motion->times[1] - motion->times[0], met.cycle);

    // A malformed request gets its code as the command's result.
    TestRequesterCommand* bad = Keep(std::make_unique<TestRequesterCommand>(4232, 57, kFeedbackStatus, 8));
    // Submission still succeeds: the size is judged only after the drain, so the error shows in
    // completed and not in the submit code.
    Submit(bad);
    Cycle();
    EXPECT_EQ(bad->completed, int32_t(kHrRequestWrongSize));
    // The refused request must leave the axis where the first move ended.
    EXPECT_NEAR(motion->owner.outputs.back().values[2], 1.0, 1e-9);
}

}  // namespace
