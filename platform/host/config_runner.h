// Runs a configuration from start to end on a host of its own: loads the
// modules, makes the tasks, creates the objects through the class factories
// and walks them, state by state in the order listed, to OP; switches the
// task-load statistics of every McInstance on, runs the tasks, reports the
// statistics, walks the objects down to INIT in reverse order, releases
// them, unloads the modules and checks that nothing was left.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/host.h"
#include "runtime/commands/command_interfaces.h"
#include "runtime/interfaces/result_codes.h"
#include "host/run_config.h"

// Exit statuses of a run.
inline constexpr int kRunOk = 0;
inline constexpr int kRunFailed = 1;     // a module, task or object failed, or something was left
inline constexpr int kRunBadConfig = 2;  // the configuration asks for what cannot be

struct RunOptions {
    std::string moduleDir;       // where module files named without a path are found
    std::string traceFile;       // the trace goes there as well; empty for none
    std::string axisTraceFile;   // one CSV row per cycle and host axis; empty for none
    std::string groupTraceFile;  // one CSV row per execution cycle and group; empty for none
    std::string plcTraceFile;    // one CSV row per call of a PLC block; empty for none
    std::string planarTraceFile; // the stators, then one CSV row per execution cycle and mover
    std::string cycleRecordFile; // one CSV row per cycle of every task (busy time, allocations); empty for none
    bool realTime = false;       // pace the cycles in real time
    // The loopback TCP port of the Pex bridge while the tasks run (0: a
    // free one); -1: no bridge. Only with realTime.
    int pexPort = -1;
    // Set from another thread (a signal): the run ends after the cycle
    // running, with the usual walk down.
    const std::atomic<bool>* stop = nullptr;
    bool echo = true;            // the trace to stderr, messages to stdout
    // The trace service refuses texts longer than this; -1: takes all.
    int64_t traceLimit = -1;
    // The busy time of one load unit of the real-time context.
    int64_t loadUnitNs = 1000;
    // Module memory the thread that runs the cycles takes in advance, spread
    // over the allocator's size classes: a run's first allocations find
    // mapped blocks rather than fresh heap.
    size_t moduleReserveBytes = size_t(8) << 20;
    // The run's own lines; stdout when empty.
    std::function<void(const std::string&)> print;
    // Tests: called once the tasks have run, every object still at OP.
    std::function<void(ObjectServer&)> afterRun;
};

struct RunRegistration {
    uint32_t cookie;
    uint32_t order;
    bool second;  // made through ICyclicCallerB
};

struct RunTaskReport {
    uint32_t oid = 0;
    std::string name;
    std::vector<RunRegistration> registrations;  // once every object was at OP
    uint64_t cycles = 0;
};

// Maximum, average and last sample, as the McInstance publishes them.
struct RunLoadRecord {
    uint32_t maximum = 0;
    uint32_t average = 0;
    uint32_t last = 0;
};

struct RunObjectReport {
    uint32_t oid = 0;
    std::string name;
    uint32_t highestState = 0;  // 0 when it was never created
    uint32_t finalState = 0;    // before its release
    bool mcInstance = false;
    bool statisticsRead = false;
    RunLoadRecord met, mpt;
};

// One state request of the walk: object (by its place in the
// configuration), from, to, result.
struct RunStep {
    size_t object;
    uint32_t from;
    uint32_t to;
    HRESULT result;
};

// A configured Pex request and what came back.
struct RunPexReport {
    HRESULT result = S_OK_;
    uint32_t fullLength = 0;
    std::vector<uint8_t> data;
};

// A configured command: its result, as the axis completed it, and its last
// state.
struct RunCommandReport {
    int32_t result = kCommandPending;
    uint32_t state = 0;
    int32_t errorId = 0;
};

struct RunReport {
    int status = kRunFailed;
    std::string error;  // the first problem, naming its entry; empty on success
    std::vector<RunTaskReport> tasks;
    std::vector<RunObjectReport> objects;
    std::vector<RunStep> steps;  // the walk up and down, as it went
    std::vector<RunPexReport> pex;  // in the order configured
    std::vector<RunCommandReport> commands;  // in the order configured
    bool ran = false;   // every object reached OP and the tasks ran
    bool unloaded = false;
    HostLeakReport leaks;
};

RunReport RunConfiguration(const RunConfig& config, const RunOptions& options);
