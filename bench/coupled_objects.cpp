// areas: runtime
// The cyclic calls of the component-object framework: an OP hold taken and
// given back (every data-area mapping), an idle drain of an event queue
// (every coupled object, every cycle), an event raised and run along a chain
// of three coupled queues, and the McInstance's snapshot of a node's masters.
#include <benchmark/benchmark.h>

#include "runtime/component/component_object.h"
#include "runtime/commands/coupling_graph.h"

namespace {

// Each benchmark here sets up its objects once, outside the timed loop, and then repeats only the
// call sequence under test. The state-change benchmark drives a component object against a stub
// server. The queue benchmarks build on a small bundle of owner, queue and coupling node, which
// they link into a chain or a group of masters. The setup locals live until the function returns,
// so no teardown falls into the timed part.
const Guid kBenchClass = GuidFrom("05FF00BE-0000-0000-F000-000000000064");

// Lives on the stack, so the reference counts are constants and Release never deletes. Lookups
// clear the out pointer before they report failure, so a caller cannot read an uninitialised one.
class NullServer : public IObjectServer {
public:
    uint32_t AddRef() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override { return *out = nullptr, E_NOINTERFACE_; }
    uint32_t Release() override { return 1; }
    HRESULT RegisterClassFactory(const Guid&, IClassFactoryProvider*) override { return S_OK_; }
    HRESULT AddObject(uint32_t, IComponentBase*) override { return S_OK_; }
    HRESULT QueryServedClass(const Guid&, const Guid&, void** out) override { return *out = nullptr, E_FAIL_; }
    HRESULT GetObjectByOid(uint32_t, const Guid&, void** out) override { return *out = nullptr, E_FAIL_; }
    HRESULT UnregisterClassFactory(const Guid&) override { return S_OK_; }
    HRESULT RemoveObject(uint32_t) override { return S_OK_; }
    HRESULT ServerLog(uint32_t, const char*, ...) override { return S_OK_; }
    HRESULT ServerLogV(uint32_t, const char*, va_list) override { return S_OK_; }
};

void BM_OpHoldRelease(benchmark::State& state) {
    NullServer server;
    auto* obj = NewComObject<KComObject>(kBenchClass);
    obj->AddRef();
    // Climbs to OP by way of SAFEOP; after the loop the same steps are walked back down to INIT
    // before the reference is given up.
    obj->SetObjState(kObjStateSafeop, &server, nullptr);
    obj->SetObjState(kObjStateOp, &server, nullptr);
    for (auto _ : state) {
        benchmark::DoNotOptimize(obj->OpHold());
        benchmark::DoNotOptimize(obj->OpRelease());
    }
    obj->SetObjState(kObjStateSafeop, &server, nullptr);
    obj->SetObjState(kObjStateInit, &server, nullptr);
    obj->Release();
}
BENCHMARK(BM_OpHoldRelease);

class CountingOwner : public ICommandQueueOwner {
public:
    int64_t handled = 0;
    bool IsEventIgnored(const QueueEvent&) override { return false; }
    void HandleEvent(const QueueEvent&) override { ++handled; }
};

// Member order matters: the queue is given the owner's address, so the owner is constructed before
// it and destroyed after it. The node comes from the queue's registry and is declared last.
struct Coupled {
    explicit Coupled(uint32_t id) : queue(&owner) {
        queue.SetId(id);
        node = CreateCouplingNode(queue.Registry());
    }
    CountingOwner owner;
    CommandQueue queue;
    RtSharedPtr<CouplingNode> node;
};

void BM_DrainIdleQueue(benchmark::State& state) {
    Coupled a(1);
    for (auto _ : state) a.queue.DrainIncoming();
}
BENCHMARK(BM_DrainIdleQueue);

void BM_EventAlongThreeCoupledQueues(benchmark::State& state) {
    Coupled a(1), b(2), c(3);
    CouplingResult ba = CoupleMasterSlave(a.node, *b.node, kCoupleBothWays);
    CouplingResult cb = CoupleMasterSlave(b.node, *c.node, kCoupleBothWays);
    for (auto _ : state) {
        a.queue.RaiseEvent(0x98114711u, 0x98114711u, kEventKindAxisError);
        // Drains outwards over b and c, then back over b and a, so that whatever returns along the
        // two-way couplings is taken up in the same pass.
        b.queue.DrainIncoming();
        c.queue.DrainIncoming();
        b.queue.DrainIncoming();
        a.queue.DrainIncoming();
    }
    benchmark::DoNotOptimize(c.owner.handled);
}
BENCHMARK(BM_EventAlongThreeCoupledQueues);

void BM_CopyThreeMasters(benchmark::State& state) {
    Coupled slave(10), m1(1), m2(2), m3(3);
    LinkResult r1 = LinkMaster(*slave.node, m1.node);
    LinkResult r2 = LinkMaster(*slave.node, m2.node);
    LinkResult r3 = LinkMaster(*slave.node, m3.node);
    // Declared outside the loop, so constructing and destroying the list is not timed.
    CouplingNodeList out;
    for (auto _ : state) {
        CopyMasters(*slave.node, out);
        benchmark::DoNotOptimize(out.Data());
    }
}
BENCHMARK(BM_CopyThreeMasters);

}  // namespace
