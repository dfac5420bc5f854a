// areas: json
// The JSON API's cyclic answering with commands pending (none finishing:
// the cycle only walks), and a batch of pings through the request core
// against a plain parse and write of the same text.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "json/json_request_core.h"
#include "ortelia/ortelia.h"
#include "runtime/services/memory.h"

namespace {

// Measures a JsonRequestCore against stub COM-style objects: the cost of a cycle with commands
// pending, and of answering a batch of 100 pings. For the cycle, request text goes through the
// core to MoveHandler, which builds a command, and OneTargetServer leads to HoldingTarget, which
// keeps it unfinished. The ping batch is also compared with a bare RapidJSON parse and write of
// the same text. The stubs live on the stack with constant reference counts, so they must be
// declared before the core that uses them.
class NullSink final : public IPexAnswerTarget {
public:
    size_t bytes = 0;
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE_;
    }
    HRESULT PexReadWriteRes(const PexRequestHeader*, HRESULT, uint32_t length, const void*) override {
        bytes += length;
        return S_OK_;
    }
};

// Accepts commands and holds them without reporting progress, which is what keeps them pending in
// the core for as long as the benchmark runs.
class HoldingTarget final : public IMcCommandTarget {
public:
    std::vector<IMcCommand*> held;
    // Gives back the reference taken in SubmitCommand. In BM_ProcessJsonCycle the target is
    // declared before the core, so this runs after the core is destroyed.
    ~HoldingTarget() {
        for (IMcCommand* c : held) c->Release();
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE_;
    }
    void SubmitCommand(HRESULT* code, IMcCommand* c) override {
        // The vector stores raw pointers, so this reference is what keeps a held command alive
        // until the destructor.
        c->AddRef();
        held.push_back(c);
        *code = S_OK_;
    }
    uint32_t GetCommandQueue(uint32_t) override { return 0; }
    void ExecuteCommandMet(int32_t*, const McCommandRequest&, int64_t) override {}
    void ExecuteCommandMpt(int32_t*, const McCommandRequest&, int64_t) override {}
};

class OneTargetServer final : public IObjectServer {
public:
    IMcCommandTarget* target = nullptr;
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE_;
    }
    HRESULT RegisterClassFactory(const Guid&, IClassFactoryProvider*) override { return S_OK_; }
    HRESULT AddObject(uint32_t, IComponentBase*) override { return S_OK_; }
    HRESULT QueryServedClass(const Guid&, const Guid&, void** out) override {
        *out = nullptr;
        return E_FAIL_;
    }
    // The object id is ignored: any id leads to the one target, provided the command target
    // interface is asked for. Another interface, or a target still null, gives E_FAIL_.
    HRESULT GetObjectByOid(uint32_t, const Guid& iid, void** out) override {
        *out = iid == kIidMcCommandTarget ? target : nullptr;
        return *out ? S_OK_ : E_FAIL_;
    }
    HRESULT UnregisterClassFactory(const Guid&) override { return S_OK_; }
    HRESULT RemoveObject(uint32_t) override { return S_OK_; }
    HRESULT ServerLog(uint32_t, const char*, ...) override { return S_OK_; }
    HRESULT ServerLogV(uint32_t, const char*, va_list) override { return S_OK_; }
};

class MoveHandler final : public IJsonRequestHandler {
public:
    bool MatchRequestName(const char*, size_t) override { return false; }
    bool IsKnownCommandType(const McCommandHeader*) override { return false; }
    bool MatchCommandName(const char* n, size_t l) override { return JsonNameEquals(n, l, "B.Move"); }
    HRESULT HandleRequest(JsonWriter&, const JsonRequest&, IObjectServer*) override { return S_OK_; }
    JsonCommandRequest BuildCommand(const char*, size_t, const JsonValue&, uint32_t oid) override {
        JsonCommandRequest r;
        r.valid = true;
        r.objectId = oid;
        // The handler does not free this block; the pointer leaves with the returned request.
        r.payload = static_cast<McCommandHeader*>(MemAlloc(sizeof(McCommandHeader)));
        *r.payload = {1, 8};
        r.feedbackKind = 1;
        r.feedbackSize = 8;
        return r;
    }
    void WriteCommandDescription(JsonWriter&, const McCommandHeader*) override {}
};

// The callback carries a plain pointer, so the sink must outlive any request still waiting for its
// answer.
JsonAnswerCallback Callback(NullSink& sink) {
    JsonAnswerCallback cb;
    cb.sink = &sink;
    return cb;
}

void BM_ProcessJsonCycle(benchmark::State& state) {
    NullSink sink;
    HoldingTarget target;
    OneTargetServer server;
    server.target = &target;
    IObjectServer* field = &server;
    // The core receives the address of the pointer, not the pointer itself, so this local has to
    // stay in scope as long as the core does.
    JsonRequestCore core(&field);
    core.SetHandler(0, MemNew<MoveHandler>());
    const std::string move = R"({"requestType":"mcCommand","cmd":"B.Move","objectId":16842768,"data":{}})";
    // Filling happens before the timed loop, with the same text submitted once per requested
    // pending command.
    for (int64_t i = 0; i < state.range(0); ++i) core.HandleJsonRequestText(move.data(), move.size(), Callback(sink));
    // Read after the filling, so parsing and building the commands do not count.
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) core.ProcessJsonCycle();
    // Read after the loop, so a value below the argument shows that commands were lost or finished
    // and that the cycle walked fewer than intended.
    state.counters["pending"] = static_cast<double>(core.PendingCount());
    // This is the total over the run, not a figure per cycle.
    state.counters["allocations"] = static_cast<double>(OrteliaGetMemStats().allocations - before);
}
// The run with 0 gives the cost of an empty cycle, the base for the other two.
BENCHMARK(BM_ProcessJsonCycle)->Arg(0)->Arg(10)->Arg(1000);

// One array of 100 requests: 22 characters each, 99 commas and two brackets make 2301 characters.
std::string Pings() {
    std::string t = "[";
    for (int i = 0; i < 100; ++i) t += std::string(i ? "," : "") + R"({"requestType":"ping"})";
    return t + "]";
}

// The floor: parse the same text and write a same-sized answer, no dispatch.
size_t PlainPings(const std::string& text) {
    // Document and buffer are made anew on each call, so their allocations belong to the measured
    // floor.
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    w.StartArray();
    // GetArray requires the root to be an array, which Pings guarantees. Elements are counted off
    // but not read, giving one answer object per request.
    for (const auto& e : doc.GetArray()) {
        (void)e;
        w.StartObject();
        w.Key("body");
        w.StartObject();
        w.Key("ping");
        w.Bool(true);
        w.EndObject();
        w.Key("header");
        w.StartObject();
        w.Key("success");
        w.Bool(true);
        w.Key("error");
        w.Int(0);
        w.EndObject();
        w.EndObject();
    }
    w.EndArray();
    return buf.GetSize();
}

// Returns the total for n calls, not the time of one, so two results compare directly only with
// the same n.
template <typename F>
double SecondsFor(int n, F f) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_HundredPings(benchmark::State& state) {
    NullSink sink;
    IObjectServer* field = nullptr;
    JsonRequestCore core(&field);
    const std::string text = Pings();
    // Shared by the timed loop and the ratio below, so both measure exactly the same work.
    auto ours = [&] { benchmark::DoNotOptimize(core.HandleJsonRequestText(text.data(), text.size(), Callback(sink))); };
    for (auto _ : state) ours();
    // One iteration handles 100 pings, so the reported rate is per ping, not per batch.
    state.SetItemsProcessed(state.iterations() * 100);
    // Both timed alike once more: the core's time over the plain parse and write.
    const double plain = SecondsFor(200, [&] { benchmark::DoNotOptimize(PlainPings(text)); });
    // Both sides run 200 passes, so the count cancels out: 20 ms over 10 ms gives 2.
    state.counters["ratio to plain RapidJSON"] = SecondsFor(200, ours) / plain;
}
BENCHMARK(BM_HundredPings);

void BM_HundredPingsPlainRapidJson(benchmark::State& state) {
    const std::string text = Pings();
    for (auto _ : state) benchmark::DoNotOptimize(PlainPings(text));
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_HundredPingsPlainRapidJson);

}  // namespace
