/*
 * Gives the fuzz targets one shared host that is built on first use and lives until FuzzShutdown.
 * An input's work is bracketed: Snapshot first, then Create and any driving of the objects, then
 * Retire for each object, and last CheckBack against that snapshot. This only holds if the host's
 * own state is settled, so the constructor loads the module, makes the tasks and warms up every
 * usable class before Get hands the host out. A broken expectation ends the process in FuzzFail,
 * so code after a FUZZ_CHECK may rely on its condition.
 */
#include "fuzz_support.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "host/component_walk.h"
#include "runtime/module/class_factory_table.h"
#include "runtime/util/format.h"

namespace {

FuzzHost* g_fuzzHost = nullptr;

// Cycles a walk down gives the holders of a held OP.
constexpr int kFuzzHeldOpCycles = 64;

}  // namespace

void FuzzFail(const char* file, int line, const char* condition, const std::string& detail) {
    std::fprintf(stderr, "%s:%d: check failed: %s: %s\n", file, line, condition, detail.c_str());
    // abort() need not flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

// Accepts 0x20 to 0x7E only: a tab, a line break, DEL (0x7F) or a UTF-8 multi-byte character
// fails, and so does an empty text.
bool IsOnePrintableLine(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
    return true;
}

void FuzzLogger::Log(uint32_t, const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    FormatToBufferV(buffer, sizeof buffer, format, args);
    va_end(args);
    lines.push_back(buffer);
}

// Judges everything collected in `replies` and does not clear it, so the caller must empty it
// between two requests.
void FuzzPexAnswers::CheckRules(HRESULT hr, uint32_t readLength, const std::string& what) const {
    if (Failed(hr)) {
        FUZZ_CHECK(replies.empty(), "a failed request was answered: " + what);
        return;
    }
    FUZZ_CHECK(replies.size() == 1, "answered " + std::to_string(replies.size()) + " times: " + what);
    const Reply& reply = replies.front();
    FUZZ_CHECK(reply.result == S_OK_, "answered with a failure: " + what);
    FUZZ_CHECK(reply.length <= readLength, "answered " + std::to_string(reply.length) + " bytes: " + what);
}

FuzzHost& FuzzHost::Get() {
    // The pointer is set only after the constructor has returned, so nothing run from there,
    // WarmUp included, may call Get: it would start building a second host.
    if (!g_fuzzHost) g_fuzzHost = new FuzzHost();
    return *g_fuzzHost;
}

FuzzHost::FuzzHost() {
    host.trace.SetEcho(false);
    host.trace.SetCapture(true);
    host.server.Messages().SetEcho(false);
    LoadedModule* movarin = nullptr;
    const std::string path = std::string(KV_FUZZ_MODULE_DIR) + "/Movarin.kmx";
    FUZZ_CHECK(host.loader.Load(path, &movarin) == S_OK_, path);
    FUZZ_CHECK(host.loader.Attach(*movarin) == S_OK_, "real-time context");
    for (uint32_t oid : kFuzzTasks) {
        const int64_t cycle = oid == kFuzzMptTask ? 4000000 : oid == kFuzzJsonTask ? 10000000 : 1000000;
        FUZZ_CHECK(host.tasks.AddTask({oid, "fuzz task", cycle, 0, 0}) == S_OK_, "task");
    }
    // Only classes that really yield an IComponentObject are kept; the trial object is released at
    // once.
    for (const auto& f : host.server.ClassFactories()) {
        void* object = nullptr;
        if (Failed(host.server.CreateInstance(f.classId, kIidComponentObject, &object)) || !object) continue;
        static_cast<IComponentObject*>(object)->Release();
        classes.push_back(f.classId);
    }
    FUZZ_CHECK(!classes.empty(), "no creatable class");
    // Needs `classes` filled and the tasks added. The trace is cleared after it, so that lines
    // from the setup are not judged with the first input.
    WarmUp();
    host.trace.Clear();
}

// The module keeps a few blocks from the first use of some paths on (the
// JSON application among them): walk every class once before anything is
// compared, a McInstance also to OP on its tasks and back.
void FuzzHost::WarmUp() {
    for (int round = 0; round < 2; ++round) {
        for (const Guid& id : classes) {
            IComponentObject* object = nullptr;
            // All warm-up objects use the same object id, which works because each is retired
            // before the next is created.
            if (Failed(CreateComponentObject(host.server, id, 0x05FF0000, 0, "Warm-up", &object)) || !object) continue;
            const uint32_t tasks[2] = {kFuzzMetTask, kFuzzMptTask};
            // The results are ignored: a class that refuses these parameters is still walked.
            object->SetObjPara(0x03002060, 4, &tasks[0], 0);
            object->SetObjPara(0x03002061, 4, &tasks[1], 0);
            WalkComponentObject(host.server, object, kHostStateOp, nullptr);
            for (int n = 0; n < 8; ++n) host.tasks.Step();
            Retire(object);
        }
    }
}

FuzzHost::Baseline FuzzHost::Snapshot() const {
    const OrteliaMemStats mem = OrteliaGetMemStats();
    Baseline b{mem.liveBlocks, mem.liveBytes, host.server.OutstandingReferences(), host.server.AddedObjectCount(), 0};
    for (const auto& t : host.tasks.Tasks()) {
        // Server and task references go into one sum: 3 at the server and 1 and 2 at two tasks
        // give 6.
        b.references += t->OutstandingReferences();
        b.registrations += t->Registrations().size();
    }
    return b;
}

void FuzzHost::CheckBack(const Baseline& before, const char* what) {
    const Baseline now = Snapshot();
    const std::string where = std::string(what) + ": ";
    // Equality, not an upper limit: a block freed that existed before the input fails too, and is
    // reported as a negative number.
    FUZZ_CHECK(now.liveBlocks == before.liveBlocks,
               where + std::to_string(now.liveBlocks - before.liveBlocks) + " blocks left allocated");
    FUZZ_CHECK(now.liveBytes == before.liveBytes, where + "bytes left allocated");
    FUZZ_CHECK(now.references == before.references, where + "server or task references not returned");
    FUZZ_CHECK(now.objects == before.objects, where + "objects left registered with the server");
    FUZZ_CHECK(now.registrations == before.registrations, where + "task registrations left");
    for (const TraceLine& line : host.trace.Lines())
        FUZZ_CHECK(IsOnePrintableLine(line.text), where + "trace line \"" + line.text + "\"");
    for (const TraceLine& line : host.trace.Refused())
        FUZZ_CHECK(IsOnePrintableLine(line.text), where + "refused trace line \"" + line.text + "\"");
    host.trace.Clear();
}

// Never returns null. The caller holds the reference and gives it back through Retire.
IComponentObject* FuzzHost::Create(uint32_t classId, uint32_t oid, uint32_t parentId) {
    IComponentObject* object = nullptr;
    FUZZ_CHECK(Succeeded(CreateComponentObject(host.server, ClassIdFrom(classId), oid, parentId, "Fuzz", &object)) &&
                   object,
               "created");
    return object;
}

void FuzzHost::Retire(IComponentObject* object) {
    if (!object) return;
    for (uint32_t target : {kHostStateSafeop, kHostStatePreop, kHostStateInit}) {
        // Starts at 0, so if the query leaves it unwritten, the object counts as being below every
        // target and is not walked.
        uint32_t state = 0;
        object->GetObjState(&state);
        // An object already in PREOP passes over the first two targets and is only walked to INIT.
        if (state <= target) continue;
        HRESULT hr = WalkComponentObject(host.server, object, target, nullptr);
        // S_NOTHING_DONE is taken as "still held": the tasks run one cycle and the walk is tried
        // again, up to 64 times. Any other result ends the loop, and the next lower target is
        // tried whatever it was.
        for (int n = 0; hr == S_NOTHING_DONE && n < kFuzzHeldOpCycles; ++n) {
            host.tasks.Step();
            hr = WalkComponentObject(host.server, object, target, nullptr);
        }
    }
    // Withdrawn from the plain tasks while it still lives (also by a last
    // unmap that took it out of OP before the walk).
    for (const auto& t : host.tasks.Tasks()) t->SweepWithdrawn();
    object->Release();
}

void FuzzShutdown() {
    if (!g_fuzzHost) return;
    Host& host = g_fuzzHost->host;
    for (uint32_t oid : g_fuzzHost->hostObjects) host.server.RemoveHostObject(oid);
    host.loader.UnloadAll();
    // Counted after the unload but before the delete, since the report is asked from the host
    // itself.
    const HostLeakReport r = host.CheckLeaks();
    FUZZ_CHECK(r.Clean(), "left at the end: " + std::to_string(r.liveBlocks) + " blocks, " +
                              std::to_string(r.serverReferences) + " references, " +
                              std::to_string(r.registrations) + " registrations");
    delete g_fuzzHost;
    // Makes a second call do nothing.
    g_fuzzHost = nullptr;
}
