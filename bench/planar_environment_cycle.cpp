// areas: planar
// The environment's three cyclic calls with 20 movable parts whose drive
// words go through the object server every cycle.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "bench_object_server.h"
#include "ortelia/ortelia.h"
#include "planar/environment/component/planar_environment_component.h"

namespace {

// Runs the environment component against an object server held in memory, from configuration to
// the cyclic calls. The server maps object ids to parameter stores; the setup fills one unit
// object, and for each part an object and a tile object. The component is then given the unit's id
// and the server, connects and reads its configuration, and is cycled with input, update and
// output in that order. The server keeps ownership of its objects, so it has to outlive the
// component's use of them.
constexpr uint32_t kUnit = 0x100;
constexpr uint32_t kParts = 20;

class BenchObject final : public IServedObject {
public:
    std::map<uint32_t, std::vector<uint8_t>> values;
    uint16_t control = 0;
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override { return *out = nullptr, E_NOINTERFACE_; }
    HRESULT GetClassId(Guid*) override { return E_NOTIMPL_; }
    HRESULT GetObjectId(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT GetObjectName(char*, uint32_t) override { return E_NOTIMPL_; }
    HRESULT SetObjectId(uint32_t) override { return E_NOTIMPL_; }
    HRESULT SetObjectName(const char*) override { return E_NOTIMPL_; }
    HRESULT SetObjState(uint32_t, IObjectServer*, const InitParameterList*) override { return S_OK_; }
    HRESULT GetObjState(uint32_t* s) override { return *s = 8, S_OK_; }
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) override {
        auto it = values.find(pid);
        // The length is used in both directions. With 12 bytes stored, a caller passing 4 gets an
        // error and finds 12 in the length, so it can retry with a larger buffer. A null buffer is
        // accepted only for an empty value.
        if (it == values.end()) return Hr(0x98110703u);
        const uint32_t n = uint32_t(it->second.size());
        if (*length < n || (n > 0 && !data)) return *length = n, Hr(0x98110705u);
        if (n) std::memcpy(data, it->second.data(), n);
        *length = n;
        return S_OK_;
    }
    HRESULT SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t) override {
        // Only this one two-byte parameter is kept. Other writes report success and are dropped,
        // and no write changes what GetObjPara returns, so the served input is the same in each
        // cycle.
        if (pid == 0x03178006 && length == 2) std::memcpy(&control, data, 2);
        return S_OK_;
    }
    HRESULT GetParentId(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT SetParentId(uint32_t) override { return E_NOTIMPL_; }
    template <class T>
    void Set(uint32_t pid, const T* v, size_t n) {
        // Stores the raw bytes and replaces an earlier value. The length follows from the type of
        // the variable passed, so a uint16_t gives 2 bytes and three uint32_t give 12; changing a
        // type in the setup changes the served length.
        values[pid].assign(reinterpret_cast<const uint8_t*>(v), reinterpret_cast<const uint8_t*>(v) + n * sizeof(T));
    }
};

class Server final : public IObjectServer {
public:
    std::map<uint32_t, std::unique_ptr<BenchObject>> objects;
    // Creates the object on first use. The objects are held by pointer, so a reference returned
    // here stays valid while more are added.
    BenchObject& At(uint32_t oid) {
        auto& o = objects[oid];
        if (!o) o = std::make_unique<BenchObject>();
        return *o;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override { return *out = nullptr, kHrInterfaceMissing; }
    HRESULT RegisterClassFactory(const Guid&, IClassFactoryProvider*) override { return S_OK_; }
    HRESULT AddObject(uint32_t, IComponentBase*) override { return S_OK_; }
    HRESULT QueryServedClass(const Guid&, const Guid&, void** out) override { return *out = nullptr, E_FAIL_; }
    HRESULT GetObjectByOid(uint32_t oid, const Guid&, void** out) override {
        // Uses find and not At, so an unknown id is reported as not found and does not create an
        // empty object. The pointer handed out is not counted: the AddRef and Release of these
        // stubs return constants and free nothing.
        auto it = objects.find(oid);
        *out = it == objects.end() ? nullptr : static_cast<IServedObject*>(it->second.get());
        return *out ? S_OK_ : kHrNotFound;
    }
    HRESULT UnregisterClassFactory(const Guid&) override { return S_OK_; }
    HRESULT RemoveObject(uint32_t) override { return S_OK_; }
    HRESULT ServerLog(uint32_t, const char*, ...) override { return S_OK_; }
    HRESULT ServerLogV(uint32_t, const char*, va_list) override { return S_OK_; }
};

void BM_EnvironmentCycle(benchmark::State& state) {
    Server server;
    std::vector<uint32_t> parts;
    for (uint32_t i = 0; i < kParts; ++i) {
        // Part ids run from 0x1000 to 0x1013 and tile objects sit 0x10000 higher, from 0x11000 to
        // 0x11013, so neither meets the other or the unit's 0x100.
        const uint32_t oid = 0x1000 + i;
        parts.push_back(oid);
        BenchObject& p = server.At(oid);
        const uint32_t position[3] = {0x0A000001, 0, 480 * (i + 1)};
        p.Set(0x03178005, position, 3);
        const uint16_t active = 0, status = 0x0040;
        const uint8_t fixed = 0;
        p.Set(0x03178004, &active, 1);
        p.Set(0x03178003, &fixed, 1);
        p.Set(0x03178007, &status, 1);
        const uint32_t tiles[1] = {oid + 0x10000}, count = 1;
        p.Set(0x03178000, tiles, 1);
        p.Set(0x03178002, &count, 1);
        const int32_t at[2] = {240 * int32_t(i), 0};
        server.At(oid + 0x10000).Set(0x03176018, at, 2);
    }
    const uint32_t n = kParts;
    server.At(kUnit).Set(0x03170011, &n, 1);
    server.At(kUnit).Set(0x03170012, parts.data(), parts.size());

    // A static_cast does no check at run time, so this holds only while the factory returns this
    // class.
    auto* env = static_cast<PlanarEnvironmentComponent*>(static_cast<IServedObject*>(CreatePlanarEnvironment()));
    env->AddRef();
    const uint32_t unit = kUnit;
    env->SetObjPara(kParamProcessingUnit, 4, &unit, 0);
    env->SetObjState(kObjStatePreop, &server, nullptr);
    // A negative result means failure, and the chain stops at the first one, so a later step does
    // not run on a configuration that was not read.
    if (env->ConnectProcessingUnit() < 0 || env->ReadProcessingUnit() < 0 || env->ConnectParts() < 0) {
        state.SkipWithError("configuration not read");
        env->Release();
        return;
    }
    int64_t now = 0;
    // Ten full cycles run before the baseline, so work done only in the first cycles is not
    // counted.
    for (int i = 0; i < 10; ++i) {
        now += 1000000;
        env->CyclicInput(now);
        env->CyclicUpdate(now);
        env->CyclicOutput(now);
    }
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        now += 1000000;
        env->CyclicInput(now);
        env->CyclicUpdate(now);
        env->CyclicOutput(now);
    }
    state.counters["allocations_per_iteration"] =
        benchmark::Counter(double(OrteliaGetMemStats().allocations - before) / double(state.iterations()));
    // The component goes back to its initial state while the local server still exists, then the
    // reference taken above is given up.
    env->SetObjState(kObjStateInit, &server, nullptr);
    env->Release();
}
BENCHMARK(BM_EnvironmentCycle);

}  // namespace
