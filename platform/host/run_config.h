// The configuration `kvhost run` starts: the modules to load, the tasks,
// the component objects with their init parameters, and how long to run.
// Read from plain JSON (docs/configuration.md); everything read is checked,
// and the first problem is reported as one message that names the entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One init parameter, its bytes as the object reads them.
struct RunConfigParameter {
    uint32_t pid = 0;
    std::vector<uint8_t> data;
};

struct RunConfigTask {
    uint32_t oid = 0;
    std::string name;
    int64_t cycleTimeNs = 0;
    uint32_t core = 0;
};

struct RunConfigObject {
    std::string entry;      // how messages name it: objects[i] ("name")
    std::string className;  // as written: a class name or a class id
    bool classById = false; // className is a class id ("{...}" or without braces), upper case
    uint32_t oid = 0;
    uint32_t parent = 0;    // 0: none; otherwise an object listed before
    std::string name;
    std::vector<RunConfigParameter> parameters;
};

// A Pex request sent once every object is at OP.
struct RunConfigPex {
    std::string entry;  // pex[i]
    uint32_t oid = 0;   // an object listed in the configuration
    uint32_t command = 0;  // 2 read, 3 write, 9 read and write
    uint32_t group = 0;
    uint32_t readLength = 0;
    std::vector<uint8_t> data;
    bool json = false;  // a JSON API request text, sent to the JSON application
};

// A command sent to an axis at a time of the run, as a PLC program would.
struct RunConfigCommand {
    std::string entry;  // commands[i] ("MoveAbsolute")
    int64_t timeNs = 0;
    uint32_t oid = 0;   // the object it goes to: one of the configuration
    std::string name;   // its name in the host's command table
    uint32_t feedbackKind = 0;
    uint32_t feedbackSize = 0;
    uint32_t updateKind = 0;
    uint32_t updateSize = 0;
    std::vector<uint8_t> record;  // the whole request, its header first
    // A GroupStop's release: its update channel reads 1 until then, 0 after
    // (-1: no release time, the channel reads 0 throughout).
    int64_t releaseNs = -1;
};

// A parameter written to an object at a time of the run.
struct RunConfigSet {
    std::string entry;  // set[i]
    int64_t timeNs = 0;
    uint32_t oid = 0;
    uint32_t pid = 0;
    std::vector<uint8_t> data;
};

// A read or write through a Pex client test object, called in its caller
// task's cycles from its time until it is no longer busy.
struct RunConfigPexParameter {
    std::string entry;  // pexParameter[i]
    int64_t timeNs = 0;
    uint32_t oid = 0;   // the client test object
    bool write = false;
    uint32_t offset = 0;
    uint32_t group = 0;
    uint32_t length = 0;        // a read's length; a write's is its data's
    std::vector<uint8_t> data;  // a write's bytes
};

// Test runs of a unit-test controller, as an outside runner makes them
// through its data areas: one at a time, each starting at its time or when
// the one before has finished, whichever is later.
struct RunConfigSelftestRun {
    std::string entry;  // selftest[i].runs[j]
    int64_t timeNs = 0;
    uint32_t index = 0;
    bool breakOnFailure = false;
};
struct RunConfigSelftest {
    std::string entry;  // selftest[i]
    uint32_t oid = 0;
    std::vector<RunConfigSelftestRun> runs;
};

// A registry value (a dword) set before the modules are loaded.
struct RunConfigRegistryValue {
    std::string key;   // default: the runtime's system key
    std::string name;
    uint32_t value = 0;
};

// A PLC program: block instances of the loaded libraries, called in every
// cycle of its task in the order listed, on references to groups and axes.
struct RunConfigPlcReference {
    std::string name;
    bool group = false;  // a group reference; else an axis reference
    uint32_t oid = 0;
};
// PLC memory a pointer input can name: a buffer of zeroed bytes, or an f64
// array with its values.
struct RunConfigPlcMemory {
    std::string name;
    std::vector<uint8_t> bytes;  // what it holds at the start
};
// Bytes written into an instance at a field's offset.
struct RunConfigPlcInput {
    uint32_t offset = 0;
    std::vector<uint8_t> bytes;
    // At most one >= 0: the field takes the address of that reference, that
    // memory entry or that (earlier) block's instance instead.
    int reference = -1;
    int memory = -1;
    int instance = -1;
};
struct RunConfigPlcBlock {
    std::string entry;  // plc.blocks[i] ("name")
    std::string name;
    std::string block;  // the declared block; its main function exports as block + "__main"
    std::vector<RunConfigPlcInput> inputs;  // set before the first call
    // The init function's own inputs (a path's buffer): the memory entry
    // and the size handed over; -1 for none.
    int initBuffer = -1;
    uint32_t initSize = 0;
    // False: called only in the cycles of its steps (a preparation block,
    // which appends on every call), after the step's inputs.
    bool cyclic = true;
};
struct RunConfigPlcStep {
    std::string entry;  // plc.steps[i]
    int64_t timeNs = 0;
    size_t block = 0;
    std::vector<RunConfigPlcInput> inputs;
    // A method of the block to call instead ("ClearPath"): it exports as
    // block + "__" + method.
    std::string method;
};
struct RunConfigPlc {
    bool present = false;
    uint32_t task = 0;
    std::vector<RunConfigPlcMemory> memory;
    std::vector<RunConfigPlcReference> references;
    std::vector<RunConfigPlcBlock> blocks;
    std::vector<RunConfigPlcStep> steps;  // in the order of their times
};

struct RunConfig {
    std::vector<std::string> modules;
    std::vector<RunConfigRegistryValue> registry;
    std::vector<RunConfigTask> tasks;
    std::vector<RunConfigObject> objects;
    std::vector<RunConfigPex> pex;
    std::vector<RunConfigCommand> commands;  // in the order of their times
    std::vector<RunConfigSet> sets;
    std::vector<RunConfigPexParameter> pexParameters;
    std::vector<RunConfigSelftest> selftests;
    RunConfigPlc plc;
    // The file service's sandbox folder; empty: no file service.
    std::string fileRoot;
    // Exactly one is set: cycles of the task with the shortest cycle time
    // (the first listed among equals), or a span of time.
    uint64_t cycles = 0;
    int64_t timeNs = 0;

    // The simulated time the run ends at.
    int64_t EndTimeNs() const;
};

// Limits of what a configuration may ask for.
inline constexpr size_t kRunConfigMaxFileBytes = 1u << 20;
inline constexpr size_t kRunConfigMaxModules = 16;
inline constexpr size_t kRunConfigMaxTasks = 64;
inline constexpr size_t kRunConfigMaxObjects = 1024;
inline constexpr size_t kRunConfigMaxParameters = 256;
inline constexpr size_t kRunConfigMaxNameBytes = 255;
inline constexpr size_t kRunConfigMaxTextBytes = 4095;  // a "string" parameter, without its terminator
inline constexpr size_t kRunConfigMaxDataBytes = 65536; // a "bytes" parameter, a Pex request's data
inline constexpr size_t kRunConfigMaxPex = 256;
inline constexpr uint64_t kRunConfigMaxPexReadBytes = 65536;
inline constexpr size_t kRunConfigMaxJsonBytes = 4u << 20;
inline constexpr size_t kRunConfigMaxCommands = 4096;
inline constexpr size_t kRunConfigMaxPathElements = 256;  // one MovePath
inline constexpr size_t kRunConfigMaxRegistryValues = 64;
inline constexpr size_t kRunConfigMaxSteps = 4096;  // set, pexParameter and each controller's runs
inline constexpr uint64_t kRunConfigMaxPexParameterBytes = 65536;
inline constexpr size_t kRunConfigMaxPlcBlocks = 256;
inline constexpr int64_t kRunConfigMinCycleUs = 1;
inline constexpr int64_t kRunConfigMaxCycleUs = 1000000;
inline constexpr uint32_t kRunConfigMaxCore = 255;
inline constexpr uint64_t kRunConfigMaxCycles = 1000000000;
inline constexpr uint64_t kRunConfigMaxTimeMs = 1000000000;
// Arrays and objects nest no deeper than this (a configuration needs four).
inline constexpr size_t kRunConfigMaxDepth = 32;
// The init parameter that defines data areas: 8-byte records {u16 area,
// 2 bytes not read, u32 size}.
inline constexpr uint32_t kRunConfigAreaDefinitionsPid = 0x0300002A;
// The init parameter in which a planar mover names the windows holding its
// PLC pointer variables: 16-byte records {u32 owner, u16 area, 2 bytes not
// read, u32 offset, u32 size}.
inline constexpr uint32_t kRunConfigPlcWindowsPid = 0x03000029;
// An object's "symbols" list, passed on as its JSON text (the object checks it).
inline constexpr uint32_t kRunConfigSymbolsPid = 0x05FF0042;

// What a configuration may ask of the host; the defaults are generous.
struct RunConfigLimits {
    uint64_t maxAreaBytes = uint64_t{16} << 20;        // one data area
    uint64_t maxObjectAreaBytes = uint64_t{64} << 20;  // all data areas of one object
    // Cycles of all tasks together until the run's end, so that no
    // configuration runs for days.
    uint64_t maxRunCycles = 10000000000ull;
};

// Parses `text`; on failure returns false with one message in `error`
// ("<entry>: <problem>") and leaves `out` unspecified.
bool ParseRunConfig(std::string_view text, RunConfig& out, std::string& error, const RunConfigLimits& limits = {});
// Reads and parses a file; the message then starts with the path.
bool LoadRunConfig(const std::string& path, RunConfig& out, std::string& error, const RunConfigLimits& limits = {});

// A class id as written in a configuration, upper case without braces, or
// empty when `text` is no class id.
std::string NormalizeClassId(std::string_view text);
