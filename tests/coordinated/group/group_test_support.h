// A coordinated-motion group in a real McInstance with fake tasks, and fake
// member axes: each answers its name, its McInstance, its axis object (with a
// coupling node and a state at any time) and a group link whose state is
// Standstill (2) on its own setpoints and SynchronizedMotion (8) once the
// group drives it.
#pragma once

#include "coordinated/group/tracking/tracking_frame_sources.h"
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "axis/support/requester_command.h"
#include "coordinated/group/core/group_component.h"
#include "runtime/component_test_support.h"
#include "runtime/mc_instance_fixture.h"
#include "runtime/server_fakes.h"
#include "runtime/task_fakes.h"

namespace group_test {

inline constexpr uint32_t kInstanceOid = 0x05000200;
inline constexpr uint32_t kOtherInstanceOid = 0x05000300;
inline constexpr uint32_t kGroupOid = 0x05030400;
inline constexpr uint32_t kMetOid = 0x03000021;
inline constexpr uint32_t kMptOid = 0x03000022;
inline constexpr uint32_t kMjtOid = 0x0300A000;

class NullQueueOwner : public ICommandQueueOwner {
public:
    bool IsEventIgnored(const QueueEvent&) override { return false; }
    void HandleEvent(const QueueEvent&) override {}
};

// What the group asked of the axis through its link.
struct LinkJob {
    uint32_t kind;
    int32_t slot;  // the group source's slot at the time
    bool withStatus;
};

class FakeGroupLink final : public AxisGroupPort {
public:
    uint16_t ownState = kAxisStateStandstill;
    bool drivenByGroup = false;
    bool ready = true;
    int32_t takeOverError = 0;  // written into the take-over's status
    int32_t resetError = 0;
    bool completeResets = true;
    std::vector<LinkJob> jobs;
    DynamicLimits defaults{10, 20, 20, 100};
    DynamicLimits maxima{50, 100, 100, 1000};
    AxisPositionRange range{-100, 100};
    RtSharedPtr<CommandStatus> lastResetStatus;
    uint32_t lastResetSlot = 0;
    int stateOverride = -1;

    uint16_t GetAxisState() override {
        if (stateOverride >= 0) return uint16_t(stateOverride);
        return drivenByGroup ? kAxisStateSynchronized : ownState;
    }
    bool IsReadyForGroup() override { return ready; }
    int32_t HandleGroupJob(const AxisSetpointSourceRequest& request) override {
        const uint32_t kind = request.source ? static_cast<uint32_t>(request.source->kind) : 0;
        int32_t slot = -1;
        if (kind == kJobJoinMotionGroup) slot = static_cast<const GroupSetpointSource*>(request.source.Get())->slot;
        jobs.push_back({kind, slot, bool(request.status)});
        if (kind == kJobJoinMotionGroup) {
            if (takeOverError == 0) drivenByGroup = true;
            if (request.status) request.status->Complete(takeOverError, request.statusSlot);
        } else if (kind == kJobLeave) {
            drivenByGroup = false;
        } else if (kind == kJobReset) {
            lastResetStatus = request.status;
            lastResetSlot = request.statusSlot;
            if (completeResets && request.status) request.status->Complete(resetError, request.statusSlot);
        }
        return 0;
    }
    HRESULT GetDefaultDynamics(DynamicLimits* out) override { return *out = defaults, S_OK_; }
    HRESULT GetMaximumDynamics(DynamicLimits* out) override { return *out = maxima, S_OK_; }
    HRESULT GetPositionLimits(AxisPositionRange* out) override { return *out = range, S_OK_; }
    HRESULT DispatchRequest(AxisCommandRequest&) override { return kHrCommandNotSupported; }
    uint32_t Count(uint32_t kind) const {
        uint32_t n = 0;
        for (const LinkJob& j : jobs) n += j.kind == kind;
        return n;
    }
};

class FakeAxisObject final : public AxisObject {
public:
    FakeAxisObject() : queue(&owner) { node = CreateCouplingNode(queue.Registry()); }
    AxisStateSample GetStateAtTime(int64_t, int32_t) override { return {true, 0, velocity, 0.0, position}; }
    bool IsUnusable() override { return false; }
    RtSharedPtr<CouplingNode> GetCouplingNode() override { return node; }

    NullQueueOwner owner;
    CommandQueue queue;
    RtSharedPtr<CouplingNode> node;
    double position = 0;
    double velocity = 0;
};

class FakeServedAxis final : public FakeObject<IServedObject> {
public:
    std::string name;
    bool answersMaxJerk = true;
    uint32_t state = kObjStateOp;
    HRESULT GetClassId(Guid*) override { return E_NOTIMPL_; }
    HRESULT GetObjectId(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT GetObjectName(char* buffer, uint32_t length) override {
        std::strncpy(buffer, name.c_str(), length);
        return S_OK_;
    }
    HRESULT SetObjectId(uint32_t) override { return E_NOTIMPL_; }
    HRESULT SetObjectName(const char*) override { return E_NOTIMPL_; }
    HRESULT SetObjState(uint32_t target, IObjectServer*, const InitParameterList*) override {
        state = target;
        return S_OK_;
    }
    HRESULT GetObjState(uint32_t* s) override { return *s = state, S_OK_; }
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) override {
        if (pid != kPidAxisMaxJerk || !answersMaxJerk || *length < 8) return kHrUnknownParameter;
        const double jerk = 5000;
        std::memcpy(data, &jerk, 8);
        *length = 8;
        return S_OK_;
    }
    HRESULT SetObjPara(uint32_t, uint32_t, const void*, uint32_t) override { return E_NOTIMPL_; }
    HRESULT GetParentId(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT SetParentId(uint32_t) override { return E_NOTIMPL_; }
};

class FakeCyclicFace final : public FakeObject<IMcCyclicObject> {
public:
    uint32_t instance = kInstanceOid;
    HRESULT CyclicInput(int64_t) override { return S_OK_; }
    HRESULT CyclicCommands(int64_t) override { return S_OK_; }
    HRESULT CyclicUpdate(int64_t) override { return S_OK_; }
    HRESULT CyclicOutput(int64_t) override { return S_OK_; }
    HRESULT CyclicPrepare(int64_t) override { return S_OK_; }
    uint32_t McInstanceOid() override { return instance; }
};

class FakeAxisFace final : public FakeObject<IAxis> {
public:
    RtSharedPtr<AxisObject> object;
    int32_t GetAxis(RtSharedPtr<AxisObject>* out) override { return *out = object, 0; }
    int32_t GetAxisId(uint32_t* oid) override { return *oid = 0, 0; }
};

class FakeAuxFace final : public FakeObject<IAxisAux> {
public:
    RtSharedPtr<AxisGroupPort> port;
    int32_t GetAxisGroupPort(RtSharedPtr<AxisGroupPort>* out) override { return *out = port, 0; }
    // Empty: the axis cannot be a tracking master.
    RtSharedPtr<AxisPositionSource> positionSource;
    int32_t GetPositionSource(RtSharedPtr<AxisPositionSource>* out) override {
        if (!positionSource) return int32_t(0x9811071Au);
        return *out = positionSource, 0;
    }
};

// One member axis with all its faces; served under `oid`.
struct FakeMemberAxis {
    FakeMemberAxis(FakeObjectServer& server, uint32_t axisOid, const char* axisName) : oid(axisOid) {
        served.name = axisName;
        auto objectShared = MakeShared<FakeAxisObject>();
        object = objectShared.Get();
        axisFace.object = RtSharedPtr<AxisObject>(objectShared);
        auto linkShared = MakeShared<FakeGroupLink>();
        link = linkShared.Get();
        auxFace.port = RtSharedPtr<AxisGroupPort>(linkShared);
        server.Serve(oid, kIidServedObject, static_cast<IServedObject*>(&served));
        server.Serve(oid, kIidMcCyclicObject, static_cast<IMcCyclicObject*>(&cyclic));
        server.Serve(oid, kIidAxis, static_cast<IAxis*>(&axisFace));
        server.Serve(oid, kIidAxisAux, static_cast<IAxisAux*>(&auxFace));
    }
    uint32_t oid;
    FakeServedAxis served;
    FakeCyclicFace cyclic;
    FakeAxisFace axisFace;
    FakeAuxFace auxFace;
    FakeAxisObject* object;
    FakeGroupLink* link;
};

// The planning seam, recorded.
class RecordingPlanning final : public IGroupPlanning {
public:
    GroupPlanningStatus status;
    uint32_t jobs = 0;
    int starts = 0, aborts = 0, limitPushes = 0;
    int32_t lastAbort = 1;
    HRESULT startResult = S_OK_;
    bool pending = false;
    HRESULT StartPlanning(const GroupPlanningStart&) override { return ++starts, startResult; }
    void AbortAll(int32_t e) override { ++aborts, lastAbort = e; }
    std::vector<DynamicLimits> defaults, maxima;
    std::vector<GroupPositionLimit> positions;
    HRESULT SetAxisLimits(const GroupAxisLimits& l) override {
        defaults.assign(l.defaults, l.defaults + l.count);
        maxima.assign(l.maxima, l.maxima + l.count);
        positions.assign(l.positions, l.positions + l.count);
        return ++limitPushes, S_OK_;
    }
    HRESULT EvaluatePath(int64_t, AxisSetpointEntry*, uint32_t) override { return S_OK_; }
    HRESULT ProcessCommands() override { return S_OK_; }
    bool MotionPending() override { return pending; }
    uint32_t GetJobInfoList(GroupJobRecord* r, uint32_t capacity) override {
        for (uint32_t i = 0; i < jobs && i < capacity; ++i) r[i] = GroupJobRecord{i + 1, 1, {}, 3.0, 4.0};
        return jobs;
    }
    void SetOverride(double v, bool settle) override {
        status.targetRate = v;
        if (settle) status.speedFactor = v;
    }
    bool OverrideHeld() override { return false; }
    void SetPlannerFlags(const uint8_t (&)[5]) override {}
    const GroupPlanningStatus& Status() override { return status; }
};

// The group in its McInstance, up to PREOP, SAFEOP or OP.
class GroupWorld {
public:
    GroupWorld() {
        server.Answer(kIidObjectServerEx, &serverEx);
        mcObject = MakeMcInstanceInPreop(server, {kInstanceOid, kMetOid, kMptOid, kMjtOid}, met, mpt, &mjt);
        for (uint32_t s : {kObjStatePreop, kObjStateSafeop, kObjStateOp}) EXPECT_EQ(To(mcObject, s), S_OK_);
        IComponentBase* made = CreateCmGroup();
        group = static_cast<CmGroupComponent*>(static_cast<IServedObject*>(made));
        group->AddRef();
        group->SetObjectId(kGroupOid);
        group->SetParentId(kInstanceOid);
        group->SetObjectName("Grp1");
        server.Serve(kGroupOid, kIidServedObject, static_cast<IServedObject*>(group));
    }
    ~GroupWorld() {
        for (uint32_t s : {kObjStateSafeop, kObjStatePreop, kObjStateInit}) To(group, s);
        EXPECT_EQ(group->Release(), 0u);
        for (uint32_t s : {kObjStateSafeop, kObjStatePreop, kObjStateInit}) To(mcObject, s);
        EXPECT_EQ(mcObject->Release(), 0u);
        for (const auto& c : commands) EXPECT_EQ(c->refs, 1);
    }
    static HRESULT SetU32(IServedObject* o, uint32_t pid, uint32_t value) { return o->SetObjPara(pid, 4, &value, 0); }
    HRESULT To(IServedObject* o, uint32_t state) { return o->SetObjState(state, &server, nullptr); }
    // PREOP with the group's own context set; then SAFEOP and OP.
    HRESULT ToPreop() {
        SetU32(group, kPidContextOid, kMetOid);
        return To(group, kObjStatePreop);
    }
    HRESULT ToOp() {
        if (group->State() < kObjStatePreop) ToPreop();
        if (group->State() < kObjStateSafeop)
            if (const HRESULT hr = To(group, kObjStateSafeop); Failed(hr)) return hr;
        return To(group, kObjStateOp);
    }
    FakeMemberAxis& AddFakeAxis(uint32_t oid, const char* name) {
        axes.push_back(std::make_unique<FakeMemberAxis>(server, oid, name));
        return *axes.back();
    }
    TestRequesterCommand* Command(uint32_t type, uint32_t size, uint32_t feedbackKind = 1, uint32_t updateKind = 0) {
        const uint32_t fbSize = feedbackKind == 1 ? 8 : feedbackKind == 0x201 ? 12 : 0;
        commands.push_back(std::make_unique<TestRequesterCommand>(type, size, feedbackKind, fbSize, updateKind,
                                                                  updateKind ? 8 : 0));
        return commands.back().get();
    }
    // Executes a command in the execution task at once, as the drain would.
    int32_t Met(TestRequesterCommand* c) {
        int32_t result = 0;
        group->ExecuteCommandMet(&result, McCommandRequest{c, 0}, met.now);
        return result;
    }
    int32_t AddAxis(uint32_t axisOid, int32_t kind, int32_t value) {
        TestRequesterCommand* c = Command(114, 24);
        c->SetPayload(GroupAddAxisPayload{{kind, value}, axisOid, 0});
        return Met(c);
    }
    int32_t Simple(uint32_t type, uint32_t size = 16, uint32_t feedbackKind = 1) { return Met(Command(type, size, feedbackKind)); }
    int32_t TriggerError(int32_t code) {
        TestRequesterCommand* c = Command(4209, 16, 0);
        c->SetPayload(TriggerErrorPayload{uint32_t(code), 0});
        return Met(c);
    }
    // One task cycle of both tasks through the McInstance.
    void Cycle() {
        met.now += met.cycle;
        mpt.now += met.cycle;
        met.Tick();
        mpt.Tick();
    }
    // One cycle of the group's own calls, its axes reading their entries
    // between update and output (or not).
    void DrivenCycle(bool read = true) {
        met.now += met.cycle;
        group->CyclicInput(met.now);
        group->CyclicCommands(met.now);
        group->CyclicUpdate(met.now);
        if (read) ReadAll();
        group->CyclicOutput(met.now);
        group->CyclicPrepare(met.now);
    }
    // The axes read their entries, as a driven axis does every cycle.
    void ReadAll() {
        CmGroupCore& core = group->Core();
        for (uint32_t i = 0; i < core.SetpointCount(); ++i) {
            HRESULT hr = S_OK_;
            AxisSetpointEntry e{};
            core.ReadAxisSetpoint(&hr, int32_t(i), &e, nullptr);
        }
    }
    CmGroupCore& Core() { return group->Core(); }
    uint16_t Reported() { return Core().StateMachine().GetReportedState(); }

    RuntimeMutexScope mutexes;
    LoggingObjectServer server;
    FakeComponent serverEx;
    FakeCyclicTask met, mpt;
    FakeComponent mjt;
    IServedObject* mcObject = nullptr;
    CmGroupComponent* group = nullptr;
    std::vector<std::unique_ptr<FakeMemberAxis>> axes;
    std::vector<std::unique_ptr<TestRequesterCommand>> commands;
};

}  // namespace group_test
