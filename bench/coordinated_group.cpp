// areas: coordinated
// The execution task's four calls of an enabled XY group in Standby (input
// with the user override, the command drain, the setpoint computation, the
// output with the not-following supervision and the status), its two axes
// reading their entries between update and output; and the same cycle while
// a path runs (planner host, override ramp, job evaluation, setpoints) over
// 10^6 cycles; and a group in Standby following a belt that changes speed
// (tracking controller, frame-tracking generator, the belt's sample). The
// allocation counter must stay 0.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "bench_mutex.h"
#include "coordinated/group/core/group_component.h"
#include "coordinated/group/tracking/tracking_frame_sources.h"
#include "ortelia/ortelia.h"
#include "runtime/objects/mc_cyclic_lists.h"

namespace {

// The axes report this id from McInstanceOid and the group receives it in StartOperation, so both
// name the same instance.
constexpr uint32_t kBenchInstance = 0x05000200;

// Reference counting is switched off for objects that live inside a server or on the stack. AddRef
// and Release never delete anything, so the owner must outlive every user of the pointers.
template <class I>
class Uncounted : public I {
public:
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    // The out pointer is cleared before the failure is returned, so a caller never sees a stale
    // value.
    HRESULT QueryInterface(const Guid&, void** out) override { return *out = nullptr, E_NOINTERFACE_; }
};

class BenchLink final : public AxisGroupPort {
public:
    // Set while the group drives the axis; it switches the reported state from 2 to 8.
    bool driven = false;
    uint16_t GetAxisState() override { return driven ? 8 : 2; }
    bool IsReadyForGroup() override { return true; }
    int32_t HandleGroupJob(const AxisSetpointSourceRequest& r) override {
        // Any request other than joining a motion group, or one without a source, clears the flag
        // again.
        driven = r.source && r.source->kind == kJobJoinMotionGroup;
        // The job is completed within the call, so no later cycle is needed to finish it. A
        // request may come without a status.
        if (r.status) r.status->Complete(0, r.statusSlot);
        return 0;
    }
    HRESULT GetDefaultDynamics(DynamicLimits* out) override { return *out = {100, 1000, 1000, 10000}, S_OK_; }
    // Each maximum is twice the default, so a move at the default dynamics stays inside them.
    HRESULT GetMaximumDynamics(DynamicLimits* out) override { return *out = {200, 2000, 2000, 20000}, S_OK_; }
    HRESULT GetPositionLimits(AxisPositionRange* out) override { return *out = {-1e9, 1e9}, S_OK_; }
    HRESULT DispatchRequest(AxisCommandRequest&) override { return kHrCommandNotSupported; }
};

class NullOwner : public ICommandQueueOwner {
public:
    bool IsEventIgnored(const QueueEvent&) override { return false; }
    void HandleEvent(const QueueEvent&) override {}
};

class BenchAxisObject final : public AxisObject {
public:
    // The members are declared as owner, queue, node. The queue takes the owner's address and the
    // node is created from the queue's registry, so construction needs this order, and destruction
    // runs through it backwards.
    BenchAxisObject() : queue(&owner) { node = CreateCouplingNode(queue.Registry()); }
    // Reports a valid axis at rest at zero whatever the time, so the axis side adds no motion of
    // its own.
    AxisStateSample GetStateAtTime(int64_t, int32_t) override { return {true, 0, 0, 0, 0}; }
    bool IsUnusable() override { return false; }
    RtSharedPtr<CouplingNode> GetCouplingNode() override { return node; }
    NullOwner owner;
    CommandQueue queue;
    RtSharedPtr<CouplingNode> node;
};

class BenchServed final : public Uncounted<IServedObject> {
public:
    HRESULT GetClassId(Guid*) override { return E_NOTIMPL_; }
    HRESULT GetObjectId(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT GetObjectName(char* b, uint32_t n) override { return std::strncpy(b, "Axis", n), S_OK_; }
    HRESULT SetObjectId(uint32_t) override { return E_NOTIMPL_; }
    HRESULT SetObjectName(const char*) override { return E_NOTIMPL_; }
    HRESULT SetObjState(uint32_t, IObjectServer*, const InitParameterList*) override { return S_OK_; }
    HRESULT GetObjState(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT GetObjPara(uint32_t, uint32_t*, void*, uint32_t) override { return kHrUnknownParameter; }
    HRESULT SetObjPara(uint32_t, uint32_t, const void*, uint32_t) override { return E_NOTIMPL_; }
    HRESULT GetParentId(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT SetParentId(uint32_t) override { return E_NOTIMPL_; }
};

// The cyclic phases do nothing, because MetCycle itself reads the setpoints on the axes' behalf.
class BenchCyclic final : public Uncounted<IMcCyclicObject> {
public:
    HRESULT CyclicInput(int64_t) override { return S_OK_; }
    HRESULT CyclicCommands(int64_t) override { return S_OK_; }
    HRESULT CyclicUpdate(int64_t) override { return S_OK_; }
    HRESULT CyclicOutput(int64_t) override { return S_OK_; }
    HRESULT CyclicPrepare(int64_t) override { return S_OK_; }
    uint32_t McInstanceOid() override { return kBenchInstance; }
};

struct BenchAxis {
    // The object and the link are created once and then shared with the two faces, so every lookup
    // through the server returns the same pair.
    BenchAxis() : object(MakeShared<BenchAxisObject>()), link(MakeShared<BenchLink>()) {
        axisFace.object = RtSharedPtr<AxisObject>(object);
        auxFace.link = RtSharedPtr<AxisGroupPort>(link);
    }
    struct AxisFace final : Uncounted<IAxis> {
        RtSharedPtr<AxisObject> object;
        int32_t GetAxis(RtSharedPtr<AxisObject>* out) override { return *out = object, 0; }
        int32_t GetAxisId(uint32_t* oid) override { return *oid = 0, 0; }
    };
    struct AuxFace final : Uncounted<IAxisAux> {
        RtSharedPtr<AxisGroupPort> link;
        int32_t GetAxisGroupPort(RtSharedPtr<AxisGroupPort>* out) override { return *out = link, 0; }
    };
    RtSharedPtr<BenchAxisObject> object;
    RtSharedPtr<BenchLink> link;
    BenchServed served;
    BenchCyclic cyclic;
    AxisFace axisFace;
    AuxFace auxFace;
};

class AxisServer final : public Uncounted<IObjectServer> {
public:
    BenchAxis axes[2];
    HRESULT RegisterClassFactory(const Guid&, IClassFactoryProvider*) override { return S_OK_; }
    HRESULT AddObject(uint32_t, IComponentBase*) override { return S_OK_; }
    HRESULT QueryServedClass(const Guid&, const Guid&, void** out) override { return *out = nullptr, E_FAIL_; }
    // Object ids 1 and 2 map to axes[0] and axes[1]. An unknown id or interface returns
    // kHrNotFound with a null out pointer. The pointers are not counted, so they are valid only as
    // long as the server.
    HRESULT GetObjectByOid(uint32_t oid, const Guid& iid, void** out) override {
        *out = nullptr;
        if (oid != 1 && oid != 2) return kHrNotFound;
        BenchAxis& a = axes[oid - 1];
        // The cast to the interface comes before the conversion to void*, because the caller turns
        // the pointer back into exactly that interface.
        if (iid == kIidServedObject) *out = static_cast<IServedObject*>(&a.served);
        if (iid == kIidMcCyclicObject) *out = static_cast<IMcCyclicObject*>(&a.cyclic);
        if (iid == kIidAxis) *out = static_cast<IAxis*>(&a.axisFace);
        if (iid == kIidAxisAux) *out = static_cast<IAxisAux*>(&a.auxFace);
        return *out ? S_OK_ : kHrNotFound;
    }
    HRESULT UnregisterClassFactory(const Guid&) override { return S_OK_; }
    HRESULT RemoveObject(uint32_t) override { return S_OK_; }
    HRESULT ServerLog(uint32_t, const char*, ...) override { return S_OK_; }
    HRESULT ServerLogV(uint32_t, const char*, va_list) override { return S_OK_; }
};

// A command that needs no command server: it always reports success as its result, accepts
// feedback without storing it, and has no updates to read.
class BenchCommand final : public Uncounted<IMcCommand> {
public:
    BenchCommand(uint32_t type, uint32_t size, uint32_t feedbackKind) : feedbackKind_(feedbackKind) {
        header_ = {type, size};
    }
    // Copies the raw bytes behind the header. P must be trivially copyable and no larger than the
    // 96 bytes of the payload.
    template <class P>
    void Set(const P& p) {
        std::memcpy(payload_, &p, sizeof p);
    }
    McCommandHeader* GetCommandData() override { return &header_; }
    uint8_t* Payload() { return payload_; }
    void CommandComplete(int32_t) override {}
    void CommandGetResult(HRESULT* code, int32_t*) override { *code = S_OK_; }
    uint32_t GetFeedbackKind() override { return feedbackKind_; }
    void CommandReadFeedback(HRESULT* code, void*, uint32_t) override { *code = E_FAIL_; }
    void CommandWriteFeedback(HRESULT* code, const void*, uint32_t) override { *code = S_OK_; }
    void CommandPeekFeedback(HRESULT* code, void*, uint32_t) override { *code = E_FAIL_; }
    uint32_t GetUpdateKind() override { return 0; }
    void ReadUpdate(HRESULT* code, bool* changed, void*, uint32_t) override { *code = S_OK_, *changed = false; }
    void WriteChannel(HRESULT* code, const void*, uint32_t) override { *code = E_FAIL_; }
    void PeekChannel(HRESULT* code, void*, uint32_t) override { *code = E_FAIL_; }

private:
    // The header and its payload, one record.
    McCommandHeader header_;
    // Starts zeroed, so a command that sets no payload, such as the enable, and the gaps between
    // the fields of a move are read as zeros.
    uint8_t payload_[96] = {};
    uint32_t feedbackKind_;
};

// A group in OP with its two axes bound and enabled.
CmGroupComponent* EnabledGroup(AxisServer& server) {
    // The group goes through Preop with the server, starts operation, gets its axes and is enabled
    // last. The reference taken here passes to the caller, who returns the group to Init and
    // releases it.
    CmGroupComponent* group = NewComObject<CmGroupComponent>();
    group->AddRef();
    group->SetObjectId(0x05030400);
    group->SetObjState(kObjStatePreop, &server, nullptr);
    CmGroupCore& core = group->Core();
    // The 0.001 is the cycle time in seconds and agrees with the 1000000 ns that the callers add
    // per cycle.
    core.StartOperation(0x05030400, "Grp", 0.001, 0.01, kBenchInstance);
    for (uint32_t i = 0; i < 2; ++i) {
        // The size 24 covers the 8-byte header and a 16-byte payload.
        BenchCommand add(114, 24, 1);
        // The ids i + 1 are 1 and 2, the only ones AxisServer::GetObjectByOid answers.
        add.Set(GroupAddAxisPayload{{1, int32_t(512 + i)}, i + 1, 0});
        core.ExecuteCommandInMet(McCommandRequest{&add, 0});
    }
    BenchCommand enable(36, 16, 0);
    core.ExecuteCommandInMet(McCommandRequest{&enable, 0});
    return group;
}

// One cycle of the execution task, the axes reading between update and
// output.
void MetCycle(CmGroupComponent* group, int64_t time) {
    // The phases share one time stamp and must run in this order, since the drained commands act
    // on the update and the axes can read only what the update has computed.
    group->CyclicInput(time);
    group->CyclicCommands(time);
    group->CyclicUpdate(time);
    for (int32_t i = 0; i < 2; ++i) {
        HRESULT hr = S_OK_;
        AxisSetpointEntry e{};
        // The entry is discarded; the read itself is what counts, because the output phase
        // supervises whether the axes follow.
        group->Core().ReadAxisSetpoint(&hr, i, &e, nullptr);
    }
    group->CyclicOutput(time);
}

void RunStandbyGroup(benchmark::State& state) {
    // Declared before the group is created and destroyed after its release, so the axes outlive
    // every use by the group.
    AxisServer server;
    CmGroupComponent* group = EnabledGroup(server);
    CmGroupCore& core = group->Core();
    int64_t time = 1000000;
    // One cycle runs before the check and before the counter is read, so first-cycle work stays
    // out of the measurement.
    MetCycle(group, time);
    if (core.StateMachine().GetReportedState() != kReportedStandby) state.SkipWithError("group not in Standby");
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        MetCycle(group, time += 1000000);
        benchmark::DoNotOptimize(core.Status());
    }
    state.counters["allocations"] = double(OrteliaGetMemStats().allocations - before.allocations);
    // Checked after the loop as well, since a group that dropped into an error would have been
    // timed doing different work.
    if (core.GroupErrorId() != 0) state.SkipWithError("group in error");
    group->SetObjState(kObjStateInit, &server, nullptr);
    group->Release();
}

// The planner mutex needs the runtime's mutex service.
void BM_GroupMetCycleStandby(benchmark::State& state) {
    // The whole run, setup and teardown included, happens inside the callback, so the mutex
    // service is there for as long as the group exists.
    WithBenchMutex([&] { RunStandbyGroup(state); });
}
BENCHMARK(BM_GroupMetCycleStandby);

// toggle: a new override every cycle, so that each cycle starts a ramp and
// checks it along the path it runs over.
void RunMovingGroup(benchmark::State& state, bool toggle = false) {
    AxisServer server;
    CmGroupComponent* group = EnabledGroup(server);
    CmGroupCore& core = group->Core();
    // One line long enough for every cycle: 2e5 at 100 per second.
    const uint32_t elementSize = 72 + 16;
    // The 104 bytes are the 8-byte header, 8 bytes of head and an element of 88. Head and element
    // fill the 96-byte payload exactly, so a longer element needs a larger payload_.
    BenchCommand move(45, 16 + elementSize, 1);
    uint8_t* p = move.Payload();
    const uint32_t head[2] = {1, 0};
    std::memcpy(p, head, 8);
    // Offsets below count from the start of the element: words at 0, dynamics at 16, modes at 48,
    // lists at 56 and the target at 72. Bytes 12 to 15 and 52 to 55 are not written and stay zero.
    uint8_t* e = p + 8;
    const uint32_t words[3] = {109, elementSize, 1};
    std::memcpy(e, words, 12);
    const double dyn[4] = {100, 1000, 1000, 10000};
    std::memcpy(e + 16, dyn, 32);
    const int16_t modes[2] = {1, 0x1000};
    std::memcpy(e + 48, modes, 4);
    // The 72 is where the target's coordinates begin, and the 2 matches the two doubles stored
    // there. Moving the target means changing both the lists and elementSize.
    const uint32_t lists[4] = {0, 72, 2, 72};
    std::memcpy(e + 56, lists, 16);
    const double target[2] = {2e5, 1e5};
    std::memcpy(e + 72, target, 16);
    int64_t time = 1000000;
    MetCycle(group, time);
    // The move enters through the preparation side and not through the cyclic command drain. It
    // needs the cycle above first, and CyclicPrepare after it, before the execution cycles can run
    // the path.
    if (core.ExecuteCommandInMpt(McCommandRequest{&move, 0}) != 0) state.SkipWithError("MovePath refused");
    group->CyclicPrepare(time);
    // Three cycles let the group take over the prepared job, so the loop starts on a moving path.
    for (int i = 0; i < 3; ++i) MetCycle(group, time += 1000000);
    if (core.StateMachine().GetReportedState() != kReportedMoving) state.SkipWithError("group not moving");
    const OrteliaMemStats before = OrteliaGetMemStats();
    uint64_t cycles = 0;
    for (auto _ : state) {
        // The values alternate 0.5, 0.6, 0.5, so each cycle differs from the one before. They are
        // written straight into the input, which keeps command handling out of the measurement.
        if (toggle) core.Input().requestedOverride = ++cycles % 2 ? 0.5 : 0.6;
        MetCycle(group, time += 1000000);
        benchmark::DoNotOptimize(core.Setpoint(0));
    }
    state.counters["allocations"] = double(OrteliaGetMemStats().allocations - before.allocations);
    // If the path had ended, some of the timed cycles would have been standstill cycles, so the
    // result is rejected.
    if (core.StateMachine().GetReportedState() != kReportedMoving) state.SkipWithError("the path ended early");
    if (core.GroupErrorId() != 0) state.SkipWithError("group in error");
    group->SetObjState(kObjStateInit, &server, nullptr);
    group->Release();
}

void BM_GroupMetCycleMoving(benchmark::State& state) {
    WithBenchMutex([&] { RunMovingGroup(state); });
}
// The count is fixed because the path is finite. The target is about 2.24e5 away, which at 100 per
// second lasts some 2236 s or 2.2 million cycles of 1 ms, more than twice what is run.
BENCHMARK(BM_GroupMetCycleMoving)->Iterations(1000000);

// Every cycle a ramp starts: its check reads the path over the ramp.
void BM_GroupMetCycleRampStart(benchmark::State& state) {
    WithBenchMutex([&] { RunMovingGroup(state, true); });
}
BENCHMARK(BM_GroupMetCycleRampStart)->Iterations(100000);

// p(t) = v t + A sin(w t): the belt's set-point never settles, so the
// generator plans a catch-up most cycles.
class BenchBelt final : public AxisPositionSource {
public:
    void SampleAxis(AxisPositionSample& out, int64_t time, uint32_t, uint64_t*) override {
        const double t = double(time) / 1e9, v = 0.3, a = 0.2, w = 2.0;
        // Velocity and acceleration are the exact derivatives of the position. With these
        // constants the velocity swings between -0.1 and 0.7 and the acceleration between -0.8 and
        // 0.8; at time zero the sample is 0.7, 0 and 0.
        out = {1, 0, v + a * w * std::cos(w * t), -a * w * w * std::sin(w * t), v * t + a * std::sin(w * t)};
    }
};

// Reports the same state, 8, that BenchLink gives for a driven axis.
class BenchBeltRef final : public TrackingAxisReference {
public:
    uint16_t GetAxisState() override { return 8; }
};

void RunTrackingGroup(benchmark::State& state) {
    AxisServer server;
    CmGroupComponent* group = EnabledGroup(server);
    CmGroupCore& core = group->Core();
    int64_t time = 1000000;
    MetCycle(group, time);
    TrackingStartRequest job;
    // The identity rotation and zero origin add no transformation of their own to the belt's
    // motion.
    job.source = MakeShared<ConveyorFrameSource>(MakeShared<BenchBelt>(), MakeShared<BenchBeltRef>(), Frame3x4{
                                                     RotationMatrix{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, Vec3{0, 0, 0}},
                                                 0.0, Subscription{}, nullptr);
    // The belt peaks at 0.7 in velocity, 0.8 in acceleration and 1.6 in jerk, so these bounds
    // leave ample room to catch up.
    job.limits = LimitBox{-10, 10, -100, 100, -1000, 1000};
    job.tolerance = 1e-6;
    core.Planner().StartTracking(job);
    // 100 cycles are 0.1 s in which the tracker can reach the belt. The check after them makes
    // sure the loop times tracking and not the approach.
    for (int i = 0; i < 100; ++i) MetCycle(group, time += 1000000);
    if (!core.Planner().Tracker().Tracking()) state.SkipWithError("the group does not track");
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        MetCycle(group, time += 1000000);
        benchmark::DoNotOptimize(core.Setpoint(0));
    }
    state.counters["allocations"] = double(OrteliaGetMemStats().allocations - before.allocations);
    if (core.GroupErrorId() != 0) state.SkipWithError("group in error");
    group->SetObjState(kObjStateInit, &server, nullptr);
    group->Release();
}

void BM_GroupMetCycleTracking(benchmark::State& state) {
    WithBenchMutex([&] { RunTrackingGroup(state); });
}
// No iteration count is fixed here, since the belt's motion has no end that a long run could
// reach.
BENCHMARK(BM_GroupMetCycleTracking);

}  // namespace
