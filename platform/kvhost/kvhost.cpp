// kvhost: the host program. Loads Movarin and the three PLC libraries,
// starts them, attaches and detaches the real-time context, stops and
// unloads them, and checks that nothing was left allocated or registered.
// `run` runs a configuration instead: its modules, tasks and objects.
//
//   kvhost [--modules DIR] [--trace FILE] [--list]
//   kvhost --describe [CLASS]
//   kvhost run CONFIG.json [--modules DIR] [--trace FILE] [--axis-trace FILE.csv] [--group-trace FILE.csv] [--plc-trace FILE.csv] [--planar-trace FILE.csv] [--realtime [--pex-port N]]
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "host/config_runner.h"
#include "host/cycle_record.h"
#include "host/host.h"
#include "host/host_codes.h"
#include "host/names/parameter_names.h"
#include "kvhost/sanitizer_allocator.h"

// kvhost counts its heap allocations for --cycle-record: through the
// sanitizer's allocator hooks where it runs under one, else by taking over
// the plain operator new.
#if defined(KV_SANITIZER_ALLOCATOR)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                          void (*)(const volatile void*));
namespace {
void CountMalloc(const volatile void*, size_t) { HostCountHeapAllocation(); }
void IgnoreFree(const volatile void*) {}
const bool g_heapHooks = __sanitizer_install_malloc_and_free_hooks(CountMalloc, IgnoreFree) != 0;
}  // namespace
#else
void* operator new(std::size_t size) {
    HostCountHeapAllocation();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace {

// Movarin first: the motion driver the libraries call at run time.
constexpr const char* kModuleFiles[] = {"Movarin.kmx", "Trelvan.kmx", "Brisko.kmx", "Quandel.kmx"};

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct Options {
    std::string moduleDir;
    std::string traceFile;
    std::string axisTraceFile;
    std::string cycleRecordFile;
    std::string groupTraceFile;
    std::string planarTraceFile;
    std::string plcTraceFile;
    std::string config;  // kvhost run CONFIG
    bool list = false;
    bool describe = false;  // --describe [CLASS]
    std::string describeClass;
    bool realTime = false;
    int pexPort = -1;  // --pex-port N; -1: none
    int64_t traceLimit = -1;   // --trace-limit N
    int64_t loadUnitNs = 1000; // --load-unit-ns N
};

// A decimal number from 0 to `max`, nothing else.
bool DecimalArgument(const char* text, uint64_t max, int64_t& out) {
    if (!*text || text[0] == '-' || text[0] == '+') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (*end || errno == ERANGE || v > max) return false;
    out = static_cast<int64_t>(v);
    return true;
}

// Set by SIGINT and SIGTERM: a run ends after its current cycle.
std::atomic<bool> g_stop{false};

void OnStopSignal(int) { g_stop.store(true); }

void Usage() {
    std::fprintf(stderr,
                 "usage: kvhost [--modules DIR] [--trace FILE] [--list]\n"
                 "       kvhost --describe [CLASS]\n"
                 "       kvhost run CONFIG.json [--modules DIR] [--trace FILE] [--axis-trace FILE.csv]\n"
                 "                  [--group-trace FILE.csv] [--plc-trace FILE.csv] [--planar-trace FILE.csv]\n"
                 "                  [--cycle-record FILE.csv]\n"
                 "                  [--realtime"
                 " [--pex-port N]] [--trace-limit N] [--load-unit-ns N]\n"
                 "  run CONFIG     run the modules, tasks and objects of a configuration\n"
                 "  --modules DIR  load the modules from DIR (default: kvhost's own folder)\n"
                 "  --trace FILE   append the trace to FILE as well\n"
                 "  --axis-trace FILE.csv  one row per cycle and axis of a run: time, set position,\n"
                 "                 velocity, acceleration, actual position, state\n"
                 "  --group-trace FILE.csv  one row per execution cycle and group: time, state, job,\n"
                 "                 path position and velocity, each coordinate's set position and velocity\n"
                 "  --plc-trace FILE.csv  one row per call of a block of the run's PLC program:\n"
                 "                 time, block, name and its outputs\n"
                 "  --planar-trace FILE.csv  the stator rectangles, then one row per execution cycle and\n"
                 "                 planar mover from its PLC records: time, x, y, c, velocities, state, mode,\n"
                 "                 track (-1 none) and position on it\n"
                 "  --cycle-record FILE.csv  one row per cycle of every task: task, time, busy time in ns,\n"
                 "                 heap allocations (counted by kvhost), module-memory allocations and,\n"
                 "                 with --realtime, how late the cycle started in ns\n"
                 "                 (task,time_s,busy_ns,heap,module,late_ns)\n"
                 "  --list         list the registered class factories and PLC functions\n"
                 "  --describe [CLASS]  list a class's named init parameters (id, name, type,\n"
                 "                 default), or without a class the classes that have them\n"
                 "  --realtime     pace the cycles of a run in real time (default: simulated time)\n"
                 "  --pex-port N   while a run in real time runs, take Pex packets on 127.0.0.1:N\n"
                 "                 (0: a free port); SIGINT or SIGTERM ends the run\n"
                 "  --trace-limit N  the trace service refuses texts longer than N characters\n"
                 "  --load-unit-ns N the busy time of one load unit of the real-time context\n"
                 "                 (default 1000)\n");
}

bool ParseOptions(int argc, char** argv, Options& o) {
    int i = 1;
    if (argc > 1 && std::strcmp(argv[1], "run") == 0) {
        if (argc < 3 || argv[2][0] == '-') return false;
        o.config = argv[2];
        i = 3;
    }
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--list" && o.config.empty()) {
            o.list = true;
        } else if (a == "--describe" && o.config.empty()) {
            o.describe = true;
            if (i + 1 < argc && argv[i + 1][0] != '-') o.describeClass = argv[++i];
        } else if (a == "--realtime" && !o.config.empty()) {
            o.realTime = true;
        } else if (a == "--pex-port" && !o.config.empty() && i + 1 < argc) {
            char* end = nullptr;
            const char* text = argv[++i];
            const unsigned long port = std::strtoul(text, &end, 10);
            if (!*text || *end || text[0] == '-' || port > 65535) return false;
            o.pexPort = static_cast<int>(port);
        } else if (a == "--trace-limit" && !o.config.empty() && i + 1 < argc) {
            if (!DecimalArgument(argv[++i], 1u << 20, o.traceLimit)) return false;
        } else if (a == "--load-unit-ns" && !o.config.empty() && i + 1 < argc) {
            if (!DecimalArgument(argv[++i], 1000000000, o.loadUnitNs)) return false;
        } else if (a == "--axis-trace" && !o.config.empty() && i + 1 < argc) {
            o.axisTraceFile = argv[++i];
        } else if (a == "--group-trace" && !o.config.empty() && i + 1 < argc) {
            o.groupTraceFile = argv[++i];
        } else if (a == "--planar-trace" && !o.config.empty() && i + 1 < argc) {
            o.planarTraceFile = argv[++i];
        } else if (a == "--cycle-record" && !o.config.empty() && i + 1 < argc) {
            o.cycleRecordFile = argv[++i];
        } else if (a == "--plc-trace" && !o.config.empty() && i + 1 < argc) {
            o.plcTraceFile = argv[++i];
        } else if ((a == "--modules" || a == "--trace") && i + 1 < argc) {
            (a == "--modules" ? o.moduleDir : o.traceFile) = argv[++i];
        } else {
            return false;
        }
    }
    // The port serves a run paced in real time only.
    return o.pexPort < 0 || o.realTime;
}

// kvhost is built into the folder the modules are built into.
std::string OwnFolder() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    char* slash = std::strrchr(path, '/');
    if (slash) *slash = '\0';
    return path;
}

const char* HandshakeText(HandshakeResult h) {
    switch (h) {
        case HandshakeResult::Verified: return "handshake verified";
        case HandshakeResult::NotOffered: return "no handshake (serves no class factories)";
        default: return "no handshake asked (registered nothing to ask through)";
    }
}

std::string OwnerName(const Host& host, RegistrationOwner owner) {
    for (const auto& m : host.loader.Modules())
        if (m.get() == owner) return m->fileName;
    return "?";
}

void ListClassFactories(Host& host) {
    auto factories = host.server.ClassFactories();
    std::printf("Class factories (%zu):\n", factories.size());
    for (const auto& f : factories) {
        const char* name = nullptr;
        if (Failed(f.provider->GetClassName(f.classId, &name)) || !name) name = "(no name)";
        void* object = nullptr;
        HRESULT hr = host.server.CreateInstance(f.classId, kIidComponentBase, &object);
        char creatable[32];
        if (Succeeded(hr) && object) {
            static_cast<IComponentBase*>(object)->Release();
            std::snprintf(creatable, sizeof creatable, "creatable");
        } else if (hr == kHrCreationFailed) {
            std::snprintf(creatable, sizeof creatable, "not yet");
        } else {
            std::snprintf(creatable, sizeof creatable, "fails 0x%08X", static_cast<uint32_t>(hr));
        }
        std::printf("  %s  %-10s %s  [%s]\n", GuidText(f.classId).c_str(), creatable, name,
                    OwnerName(host, f.owner).c_str());
    }
}

void ListFunctions(Host& host) {
    auto functions = host.server.Functions();
    std::printf("PLC functions (%zu):\n", functions.size());
    for (const auto& f : functions) {
        const char* exportName = nullptr;
        if (Failed(f.provider->GetExportName(f.id, &exportName)) || !exportName) exportName = "";
        std::printf("  %s  %s  [%s]\n", FunctionIdText(f.id).c_str(),
                    *exportName ? exportName : "(no export name)", OwnerName(host, f.owner).c_str());
    }
}

// The names come from the host's tables: no module is loaded.
int Describe(const std::string& cls) {
    if (cls.empty()) {
        std::fputs(DescribeNamedClasses().c_str(), stdout);
        return kExitOk;
    }
    std::string text;
    if (!DescribeNamedClass(cls, text)) {
        std::printf("kvhost: no class with named parameters is called \"%s\" (kvhost --describe lists them)\n",
                    cls.c_str());
        return kExitUsage;
    }
    std::fputs(text.c_str(), stdout);
    return kExitOk;
}

// A bad configuration ends with one message and kExitUsage.
int RunConfigFile(const Options& options) {
    RunConfig config;
    std::string error;
    if (!LoadRunConfig(options.config, config, error)) {
        std::printf("kvhost: %s\n", error.c_str());
        return kExitUsage;
    }
    RunOptions run;
    run.moduleDir = options.moduleDir;
    run.traceFile = options.traceFile;
    run.axisTraceFile = options.axisTraceFile;
    run.groupTraceFile = options.groupTraceFile;
    run.planarTraceFile = options.planarTraceFile;
    run.plcTraceFile = options.plcTraceFile;
    run.cycleRecordFile = options.cycleRecordFile;
    run.realTime = options.realTime;
    run.pexPort = options.pexPort;
    run.traceLimit = options.traceLimit;
    run.loadUnitNs = options.loadUnitNs;
    run.stop = &g_stop;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    const RunReport report = RunConfiguration(config, run);
    if (report.status == kRunBadConfig) {
        std::printf("kvhost: %s: %s\n", options.config.c_str(), report.error.c_str());
        return kExitUsage;
    }
    std::printf("kvhost: %s\n", report.status == kRunOk ? "ok" : "FAILED");
    return report.status == kRunOk ? kExitOk : kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
    // The modules' trace goes to stderr; keep the two in order on a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        Usage();
        return kExitUsage;
    }
    if (options.describe) return Describe(options.describeClass);
    if (options.moduleDir.empty()) options.moduleDir = OwnFolder();
    // One answer to a trace file that cannot be opened, with or without run.
    if (!options.traceFile.empty()) {
        FILE* probe = std::fopen(options.traceFile.c_str(), "a");
        if (!probe) {
            std::fprintf(stderr, "kvhost: cannot open the trace file %s\n", options.traceFile.c_str());
            return kExitUsage;
        }
        std::fclose(probe);
    }
    if (!options.config.empty()) return RunConfigFile(options);

    bool failed = false;
    {
        Host host;
        if (!options.traceFile.empty() && !host.trace.SetFile(options.traceFile)) {
            std::fprintf(stderr, "kvhost: cannot open the trace file %s\n", options.traceFile.c_str());
            return kExitUsage;
        }

        for (const char* file : kModuleFiles) {
            std::string path = options.moduleDir + "/" + file;
            LoadedModule* m = nullptr;
            HRESULT hr = host.loader.Load(path, &m);
            if (Failed(hr)) {
                std::printf("%s: failed to load (0x%08X)\n", file, static_cast<uint32_t>(hr));
                failed = true;
                continue;
            }
            std::printf("%s: started: %zu class factories, %zu PLC functions, %s\n", file, m->classFactories,
                        m->functions, HandshakeText(m->handshake));
            if (m->Empty()) {
                std::printf("%s: registered nothing: its start did not go through\n", file);
                failed = true;
            }
        }
        std::printf("registered: %zu class factories, %zu PLC functions, %zu module infos\n",
                    host.server.ClassFactories().size(), host.server.Functions().size(),
                    host.server.ModuleInfos().size());

        if (options.list) {
            ListClassFactories(host);
            ListFunctions(host);
        } else {
            for (const auto& m : host.loader.Modules()) {
                HRESULT hr = host.loader.Attach(*m);
                std::printf("%s: real-time context %s\n", m->fileName.c_str(),
                            hr == S_OK_ ? "attached" : "not attached");
                if (hr != S_OK_) failed = true;
            }
            host.loader.DetachAll();
            std::printf("real-time context detached\n");
        }

        host.loader.UnloadAll();
        std::printf("unloaded: %zu class factories, %zu PLC functions, %zu module infos left registered\n",
                    host.server.ClassFactories().size(), host.server.Functions().size(),
                    host.server.ModuleInfos().size());

        HostLeakReport leaks = host.CheckLeaks();
        if (!leaks.Clean()) {
            std::printf("LEAK: %lld live allocation(s) (%lld bytes), %lld server reference(s) not returned, "
                        "%zu registration(s) left\n",
                        static_cast<long long>(leaks.liveBlocks), static_cast<long long>(leaks.liveBytes),
                        static_cast<long long>(leaks.serverReferences), leaks.registrations);
            failed = true;
        } else {
            std::printf("no live allocation left, every server reference returned\n");
        }
    }
    std::printf("kvhost: %s\n", failed ? "FAILED" : "ok");
    return failed ? kExitFailure : kExitOk;
}
