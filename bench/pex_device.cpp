// areas: pex
// The Pex device's request path: 100 read requests delivered into its ring
// and drained (dispatched, answered, freed), per packet; and a drain with
// nothing queued, which must allocate nothing.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "ortelia/ortelia.h"
#include "pex/server/pex_device.h"
#include "runtime/services/memory.h"

namespace {

// A runtime that frees every packet it is sent, and a context that defers.
class BenchRuntime final : public IRuntimeSystem {
public:
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override { return *out = nullptr, E_NOINTERFACE_; }
    // Keeps a copy of the delivery record, through which the benchmark later pushes packets in as
    // a runtime would.
    uint32_t RegisterPort(const NuxPortRegistration* record) override { return delivery = *record->delivery, 1; }
    HRESULT UnregisterPort(uint16_t) override { return S_OK_; }
    // Takes over the packet and frees it at once, so answers do not pile up over the iterations.
    // MemFree pairs with the MemAlloc in Allocate and ReadPacket.
    HRESULT SendPacket(void* packet) override { return MemFree(packet), S_OK_; }
    void* Allocate(size_t size) override { return MemAlloc(size); }
    void Free(void* block) override { MemFree(block); }
    HRESULT GetLocalAddress(uint16_t port, NuxAddress* address) override {
        *address = MakeNuxAddress(0x0100007Fu, 0x0101, port);
        return S_OK_;
    }
    NuxDelivery delivery{};
};

class BenchContext final : public IRtContext {
public:
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override { return *out = nullptr, E_NOINTERFACE_; }
    // Reports deferral on each query, so a delivered packet waits for Drain instead of being
    // handled inside the deliver call.
    HRESULT QueryPacketDeferral(uint32_t* deferred) override { return *deferred = 1, S_OK_; }
    HRESULT QueryRtValue(uint32_t* v) override { return *v = 1, S_OK_; }
    HRESULT QueryTime(uint64_t* t) override { return *t = 0, S_OK_; }
    HRESULT QueryCurrentTask(const Guid&, void** out) override { return *out = nullptr, E_FAIL_; }
    HRESULT QueryTaskStorageIndex(uint32_t, uint32_t* i) override { return *i = 0, S_OK_; }
};

// Holds the runtime and the context as plain members and hands them out by object id. AddRef and
// Release count nothing, so lifetimes follow scope: both benchmarks declare the server before the
// device, and it is destroyed after it.
class BenchPexServer final : public IObjectServer {
public:
    BenchRuntime runtime;
    BenchContext context;
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override { return *out = nullptr, E_NOINTERFACE_; }
    HRESULT RegisterClassFactory(const Guid&, IClassFactoryProvider*) override { return S_OK_; }
    HRESULT AddObject(uint32_t, IComponentBase*) override { return S_OK_; }
    HRESULT QueryServedClass(const Guid&, const Guid&, void** out) override { return *out = nullptr, E_FAIL_; }
    HRESULT GetObjectByOid(uint32_t oid, const Guid&, void** out) override {
        // The cast to the interface comes before the conversion to void*, because the caller takes
        // the pointer back as that interface and not as BenchRuntime.
        if (oid == 0x01000000u) return *out = static_cast<IRuntimeSystem*>(&runtime), S_OK_;
        if (oid == 0x02000000u) return *out = static_cast<IRtContext*>(&context), S_OK_;
        return *out = nullptr, kHrNotFound;
    }
    HRESULT UnregisterClassFactory(const Guid&) override { return S_OK_; }
    HRESULT RemoveObject(uint32_t) override { return S_OK_; }
    HRESULT ServerLog(uint32_t, const char*, ...) override { return S_OK_; }
    HRESULT ServerLogV(uint32_t, const char*, va_list) override { return S_OK_; }
};

// Builds one request in a fresh block that is not freed here but passes to whoever takes the
// pointer. The 44 bytes are a 32-byte header and three 32-bit words at 32, 36 and 40; dataLength
// counts the 12 bytes of the words alone.
void* ReadPacket(uint32_t invokeId) {
    auto* p = static_cast<uint8_t*>(MemAlloc(32 + 12));
    NuxHeader h{};
    h.target = MakeNuxAddress(0x0100007Fu, 0x0101, 851);
    h.source = MakeNuxAddress(0x1401A8C0u, 0x0101, 40000);
    h.command = kPexCmdRead;
    h.stateFlags = kNuxFlagsRequest;
    h.dataLength = 12;
    h.invokeId = invokeId;
    std::memcpy(p, &h, 32);
    StoreU32(p + 32, 0x4020);
    StoreU32(p + 36, 0);
    StoreU32(p + 40, 4);
    return p;
}

void BM_ReceiveAndDrain100Reads(benchmark::State& state) {
    BenchPexServer server;
    CPexDevice device;
    device.Port().Open(&server, 851, kNuxKeepType, false);
    device.InitWatchClientLists(1000, 1);
    // The record stays empty until RegisterPort has run, so this copy must come after Open.
    NuxDelivery d = server.runtime.delivery;
    for (auto _ : state) {
        // The packets are built inside the timed loop, so the figure includes one MemAlloc and the
        // filling of 44 bytes for each of them.
        for (uint32_t i = 0; i < 100; ++i) d.deliver(d.port, ReadPacket(i));
        benchmark::DoNotOptimize(device.Drain());
    }
    state.SetItemsProcessed(state.iterations() * 100);
    // Rate and invert together give seconds per packet: 1000 iterations are 100000 packets, and if
    // they take 0.05 s the counter is 5e-7, which the console prints as 500n.
    state.counters["ns_per_packet"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 100, benchmark::Counter::kIsRate |
                                                                              benchmark::Counter::kInvert);
    device.DeleteWatchClientLists();
    device.Port().Close();
}
BENCHMARK(BM_ReceiveAndDrain100Reads);

void BM_EmptyDrain(benchmark::State& state) {
    BenchPexServer server;
    CPexDevice device;
    device.Port().Open(&server, 851, kNuxKeepType, false);
    device.InitWatchClientLists(1000, 1);
    // Taken after Open and InitWatchClientLists, so what the setup allocates is not counted
    // against the drains.
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) benchmark::DoNotOptimize(device.Drain());
    state.counters["allocations"] = static_cast<double>(OrteliaGetMemStats().allocations - before);
    if (OrteliaGetMemStats().allocations != before) state.SkipWithError("an empty drain allocated");
    device.DeleteWatchClientLists();
    device.Port().Close();
}
BENCHMARK(BM_EmptyDrain);

}  // namespace
