// areas: legacy kvhost_axis
// One execution cycle of a collision-avoidance group of legacy axes (the
// command step and the output step: the domain passes with
// "ActiveGapEstablishing" 1, the command bookkeeping, the state machine
// over its members and the status area) with 2, 10 and 50 member axes on
// fake ports, each registered in the rail's domain. Reports the module
// allocations per cycle (must be 0).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "axis/requests/axis_interfaces.h"
#include "bench_mutex.h"
#include "legacy/group/ca_group_component.h"
#include "legacy_bench_support.h"
#include "ortelia/ortelia.h"

namespace {

// Member i is added under the object id kFirstAxis + i, and AxesServer gets the index back by
// subtraction.
constexpr uint32_t kFirstAxis = 0x05030100u;
constexpr int64_t kCycle = 1'000'000;

// A member axis at standstill that answers its jobs at once.
class StandingPort final : public AxisGroupPort {
public:
    uint16_t GetAxisState() override { return 2; }
    bool IsReadyForGroup() override { return true; }
    // The ticket is completed inside the submission itself, so no job stays open waiting for a
    // later cycle.
    void SubmitGroupJob(const RtSharedPtr<GroupJobTicket>& ticket, uint32_t index) override {
        ticket->status->SetState(kCommandDone, 0, index);
    }
    bool IsAtRest() override { return true; }
    HRESULT DispatchRequest(AxisCommandRequest&) override { return kHrCommandNotSupported; }
};

class PortAux final : public IAxisAux {
public:
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override { return *out = nullptr, E_NOINTERFACE_; }
    int32_t GetAxisGroupPort(RtSharedPtr<AxisGroupPort>* out) override {
        *out = port;
        return 0;
    }
    // The default initializer runs for each element of the axes vector, so each axis has a port of
    // its own. GetAxisGroupPort hands out a shared reference to it.
    RtSharedPtr<StandingPort> port = MakeSharedInPlace<StandingPort>();
};

// Hands out raw addresses of vector elements, so the vector must outlive this server and must not
// be resized while those pointers are in use.
class AxesServer final : public legacy_bench::StubObjectServer {
public:
    explicit AxesServer(std::vector<PortAux>& axes) : axes_(axes) {}
    HRESULT GetObjectByOid(uint32_t oid, const Guid& iid, void** out) override {
        // An id below kFirstAxis wraps round to a huge unsigned value, so the one comparison with
        // size() rejects ids on both sides. For instance, kFirstAxis - 1 gives 0xFFFFFFFF.
        const uint32_t i = oid - kFirstAxis;
        if (!(iid == kIidAxisAux) || i >= axes_.size()) return *out = nullptr, kHrNotFound;
        *out = static_cast<IAxisAux*>(&axes_[i]);
        return S_OK_;
    }

private:
    std::vector<PortAux>& axes_;
};

// An add-axis command of the PLC block: record and feedback, nothing more.
class AddAxisCommand final : public IMcCommand {
public:
    AddAxisCommand(uint32_t oid, int32_t ident) {
        // The size in the header covers the whole record, header and payload together.
        record_.header = {kGroupCommandAddAxis, sizeof record_};
        record_.payload = {{kIdentAcs, ident}, oid, 0};
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override { return *out = nullptr, E_NOINTERFACE_; }
    // The pointer leads into this object, so the command has to stay at its address for as long as
    // the group may read the record.
    McCommandHeader* GetCommandData() override { return &record_.header; }
    void CommandComplete(int32_t) override {}
    void CommandGetResult(HRESULT* code, int32_t* result) override { *code = S_OK_, *result = 0; }
    uint32_t GetFeedbackKind() override { return 1; }
    void CommandReadFeedback(HRESULT* code, void*, uint32_t) override { *code = S_OK_; }
    void CommandWriteFeedback(HRESULT* code, const void*, uint32_t) override { *code = S_OK_; }
    void CommandPeekFeedback(HRESULT* code, void*, uint32_t) override { *code = S_OK_; }
    uint32_t GetUpdateKind() override { return 0; }
    void ReadUpdate(HRESULT* code, bool* changed, void*, uint32_t) override { *code = S_OK_, *changed = false; }
    void WriteChannel(HRESULT* code, const void*, uint32_t) override { *code = S_OK_; }
    void PeekChannel(HRESULT* code, void*, uint32_t) override { *code = S_OK_; }

private:
    struct {
        McCommandHeader header;
        GroupAddAxisPayload payload;
    } record_;
};

void BM_CaGroupCycle(benchmark::State& state) {
    WithBenchMutex([&] {
        const uint32_t n = static_cast<uint32_t>(state.range(0));
        // The axes, the server and the status area are declared before the core, so they are
        // destroyed after it and its pointers to them stay valid throughout.
        std::vector<PortAux> axes(n);
        AxesServer server(axes);
        IObjectServer* ref = &server;
        CaGroupStatusArea status{};
        CaGroupCore core(&ref, &status, nullptr);
        const uint8_t on = 1;
        // Each member gets 400 of rail and starts at 400 times its index. With 10 members the rail
        // is 4000 long and the last one starts at 3600.
        const double rail = 400.0 * n;
        // Both parameters are written before Start, and the byte counts 1 and 8 match the uint8_t
        // and the double behind the pointers.
        core.Parameters().Write(kPidCaActiveGapEstablishing, &on, 1);
        core.Parameters().Write(kPidCaRailLength, &rail, 8);
        core.Start(0x05040001u, "Group");
        CaGroup& group = *core.Group();
        std::vector<AddAxisCommand> commands;
        // The processor receives the address of the newest command, and adds may be deferred to a
        // later cycle. Without the reserve, growing the vector would move earlier commands and
        // leave those addresses dangling.
        commands.reserve(n);
        // Created at full size, so the references passed to RegisterMember keep pointing at the
        // same elements.
        std::vector<CaMembership> memberships(n);
        for (uint32_t i = 0; i < n; ++i) {
            commands.emplace_back(kFirstAxis + i, int32_t(i));
            group.Processor().Execute(McCommandRequest{&commands.back(), 0});
            CaMembership& m = memberships[i];
            m.proxy = MakeSharedInPlace<AxisRefProxy>();
            m.member = CreateCollisionMember(100.0, {-150, 150, -1000, 1000, -1e4, 1e4, 0}, 0, kCycle);
            m.group = &group;
            m.memberIndex = int32_t(i);
            m.axisOid = int32_t(0x05010010u + 16 * i);
            m.joined = 1;
            core.RailHost()->RegisterMember(m, {0.0, 0.0, 400.0 * i, 0, 0});
        }
        // The enable event comes only after all members have been added and registered.
        group.StateMachine().ProcessEvent(kCaEventEnable);
        int64_t t = 0;
        // Errors are drained and deferred adds are started before the output step of the same
        // cycle.
        auto cycle = [&] {
            t += kCycle;
            group.ErrorRing().DrainIncoming();
            group.Processor().StartDeferredAdds();
            core.CyclicOutput();
        };
        // Ten cycles run before the allocation count is read, so what the start-up allocates is
        // not charged to the steady cycle.
        for (int i = 0; i < 10; ++i) cycle();
        const int64_t before = OrteliaGetMemStats().allocations;
        for (auto _ : state) cycle();
        const double calls = static_cast<double>(state.iterations() ? state.iterations() : 1);
        state.counters["allocs/cycle"] = static_cast<double>(OrteliaGetMemStats().allocations - before) / calls;
        // The counters show whether the members really joined, since a group left empty would look
        // fast. They are read before Shut, while the group is still up.
        state.counters["members"] = status.memberCount;
        state.counters["inDomain"] = double(core.RailHost()->Registry().MemberCount());
        state.counters["state"] = status.state;
        core.Shut();
    });
}
// With a fixed iteration count the library does not have to rerun the costly set-up in search of
// one.
BENCHMARK(BM_CaGroupCycle)->Arg(2)->Arg(10)->Arg(50)->Iterations(200'000);

}  // namespace
