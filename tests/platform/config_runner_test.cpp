// Runs of configurations through the library: the example that the README's
// run command starts, and runs that fail on the way, which must still come
// down and leave nothing behind.
#include "host/config_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "host/component_walk.h"

namespace {

const std::string kExample = std::string(KV_TEST_EXAMPLE_DIR) + "/mc_instance.json";
const std::string kComponentProbe = std::string(KV_TEST_PROBE_DIR) + "/ComponentProbe.kmx";

constexpr uint32_t kMet = 0x03010010;
constexpr uint32_t kMpt = 0x03010020;
constexpr uint32_t kJsonTask = 0x03000011;

struct Outcome {
    RunReport report;
    std::vector<std::string> lines;

    bool Printed(const std::string& fragment) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(fragment) != std::string::npos; });
    }
};

Outcome RunIt(const RunConfig& config, bool realTime = false) {
    Outcome run;
    RunOptions options;
    options.moduleDir = KV_TEST_MODULE_DIR;
    options.echo = false;
    options.realTime = realTime;
    options.print = [&](const std::string& line) { run.lines.push_back(line); };
    run.report = RunConfiguration(config, options);
    return run;
}

RunConfig Parse(const std::string& text) {
    RunConfig config;
    std::string error;
    EXPECT_TRUE(ParseRunConfig(text, config, error)) << error;
    return config;
}

std::vector<std::tuple<uint32_t, uint32_t, bool>> Sorted(const std::vector<RunRegistration>& regs) {
    std::vector<std::tuple<uint32_t, uint32_t, bool>> v;
    for (const RunRegistration& r : regs) v.emplace_back(r.cookie, r.order, r.second);
    std::sort(v.begin(), v.end());
    return v;
}

void ExpectClean(const RunReport& r) {
    EXPECT_TRUE(r.unloaded);
    EXPECT_TRUE(r.leaks.Clean()) << "blocks " << r.leaks.liveBlocks << ", bytes " << r.leaks.liveBytes
                                 << ", references " << r.leaks.serverReferences << ", registrations "
                                 << r.leaks.registrations;
}

TEST(ConfigRunner, TheExampleComesUpRunsReportsTheLoadAndComesDownClean) {
    RunConfig config;
    std::string error;
    ASSERT_TRUE(LoadRunConfig(kExample, config, error)) << error;
    const Outcome run = RunIt(config);
    const RunReport& r = run.report;
    EXPECT_EQ(r.status, kRunOk) << r.error;
    EXPECT_EQ(r.error, "");
    ASSERT_TRUE(r.ran);

    ASSERT_EQ(r.objects.size(), 1u);
    const RunObjectReport& mc = r.objects[0];
    EXPECT_TRUE(mc.mcInstance);
    EXPECT_EQ(mc.highestState, kHostStateOp);
    EXPECT_EQ(mc.finalState, kHostStateInit);

    auto task = [&](uint32_t oid) {
        for (const RunTaskReport& t : r.tasks)
            if (t.oid == oid) return t;
        ADD_FAILURE() << "no task " << oid;
        return RunTaskReport{};
    };
    using Reg = std::tuple<uint32_t, uint32_t, bool>;
    EXPECT_EQ(Sorted(task(kMet).registrations),
              (std::vector<Reg>{{0x1000, 150, false}, {0x1000, 150, true}, {0x2000, 150, true}, {0x2000, 250, false}}));
    EXPECT_EQ(Sorted(task(kMpt).registrations), (std::vector<Reg>{{0x8000, 100, false}}));
    // The McInstance registered the module's JSON application on its task.
    EXPECT_EQ(Sorted(task(kJsonTask).registrations), (std::vector<Reg>{{250, 200, false}}));

    // 10 000 cycles of the 1 ms MET; the 4 ms MPT and the 10 ms task in the
    // same 10 s.
    EXPECT_EQ(task(kMet).cycles, 10000u);
    EXPECT_EQ(task(kMpt).cycles, 2500u);
    EXPECT_EQ(task(kJsonTask).cycles, 1000u);

    EXPECT_TRUE(mc.statisticsRead);
    for (const RunLoadRecord& l : {mc.met, mc.mpt}) {
        EXPECT_LE(l.average, l.maximum);
        EXPECT_LE(l.last, l.maximum);
    }
    EXPECT_TRUE(run.Printed("\"MC Instance\" (0x05010000): task load (us per cycle, maximum/average/last): MET "));
    EXPECT_TRUE(run.Printed("objects back at INIT and released"));
    EXPECT_TRUE(run.Printed("no live allocation left"));
    ExpectClean(r);
}

// Init parameters travel with their types: the probe takes a u32 gain and a
// u64 offset and refuses any other size.
TEST(ConfigRunner, InitParametersReachTheObjectWithTheirSizes) {
    struct Case {
        const char* parameters;
        int status;
        const char* error;
    };
    const Case cases[] = {
        {R"([{"pid": "0x05FF0001", "type": "u32", "value": 42}, {"pid": "0x05FF0002", "type": "u64", "value": 1}])",
         kRunOk, ""},
        // The second record has the wrong size: marked with its position.
        {R"([{"pid": "0x05FF0001", "type": "u32", "value": 42}, {"pid": "0x05FF0002", "type": "u32", "value": 1}])",
         kRunFailed, "objects[0] (\"Probe\"): INIT to PREOP failed (0x98112705)"},
        {R"([{"pid": "0x05FF0001", "type": "u8", "value": 42}])", kRunFailed,
         "objects[0] (\"Probe\"): INIT to PREOP failed (0x98111705)"},
    };
    for (const Case& c : cases) {
        const Outcome run = RunIt(Parse(R"({"modules": [")" + kComponentProbe + R"("],
            "tasks": [{"oid": 1, "name": "T", "cycleTimeUs": 1000}],
            "objects": [{"class": "Component", "oid": "0x05FF0100", "name": "Probe", "parameters": )" +
                                    c.parameters + R"(}], "run": {"cycles": 3}})"));
        EXPECT_EQ(run.report.status, c.status) << c.parameters;
        EXPECT_EQ(run.report.error, c.error);
        ASSERT_EQ(run.report.objects.size(), 1u);
        EXPECT_EQ(run.report.objects[0].highestState, c.status == kRunOk ? kHostStateOp : kHostStateInit);
        EXPECT_EQ(run.report.objects[0].finalState, kHostStateInit);
        ExpectClean(run.report);
    }
}

// Up state by state in the order listed, down state by state in reverse
// order, and after a failure on the way up only what got up comes down.
TEST(ConfigRunner, ObjectsWalkStateByStateUpInOrderAndDownInReverse) {
    constexpr const char* kGood = R"([{"pid": "0x05FF0001", "type": "u32", "value": 1}])";
    constexpr const char* kBad = R"([{"pid": "0x05FF0001", "type": "u16", "value": 1}])";
    using Step = std::tuple<size_t, uint32_t, uint32_t, bool>;  // object, from, to, succeeded
    struct Case {
        const char* second;  // the middle object's parameters
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {kGood,
         {{0, 1, 2, true}, {1, 1, 2, true}, {2, 1, 2, true}, {0, 2, 4, true}, {1, 2, 4, true}, {2, 2, 4, true},
          {0, 4, 8, true}, {1, 4, 8, true}, {2, 4, 8, true}, {2, 8, 4, true}, {1, 8, 4, true}, {0, 8, 4, true},
          {2, 4, 2, true}, {1, 4, 2, true}, {0, 4, 2, true}, {2, 2, 1, true}, {1, 2, 1, true}, {0, 2, 1, true}}},
        {kBad, {{0, 1, 2, true}, {1, 1, 2, false}, {0, 2, 1, true}}},
    };
    for (const Case& c : cases) {
        std::string objects = "[";
        for (int i = 0; i < 3; ++i)
            objects += std::string(i ? ", " : "") + R"({"class": "Component", "oid": )" + std::to_string(0x05FF0100 + i) +
                       R"(, "name": "P)" + std::to_string(i) + R"(", "parameters": )" + (i == 1 ? c.second : kGood) + "}";
        objects += "]";
        const Outcome run = RunIt(Parse(R"({"modules": [")" + kComponentProbe + R"("],
            "tasks": [{"oid": 1, "name": "T", "cycleTimeUs": 1000}], "objects": )" + objects +
                                        R"(, "run": {"cycles": 2}})"));
        std::vector<Step> steps;
        for (const RunStep& s : run.report.steps) steps.emplace_back(s.object, s.from, s.to, Succeeded(s.result));
        EXPECT_EQ(steps, c.steps) << c.second;
        EXPECT_EQ(run.report.ran, c.second == kGood);
        ExpectClean(run.report);
    }
}

// On a plain task the McInstance makes only its three first-interface
// registrations and withdraws by clearing them; the host drops them while
// the instance still lives, so nothing is left.
TEST(ConfigRunner, AMcInstanceOnAPlainTaskComesDownWithoutLeftovers) {
    const Outcome run = RunIt(Parse(R"({"modules": ["Movarin.kmx"],
        "tasks": [{"oid": "0x05000010", "name": "Plain", "cycleTimeUs": 1000},
                  {"oid": "0x03000011", "name": "J", "cycleTimeUs": 1000}],
        "objects": [{"class": "MCInstance_KCOM", "oid": "0x05010000", "name": "MC",
           "parameters": [{"pid": "0x03002060", "type": "u32", "value": "0x05000010"},
                          {"pid": "0x03002061", "type": "u32", "value": "0x05000010"}]}],
        "run": {"cycles": 100}})"));
    const RunReport& r = run.report;
    EXPECT_EQ(r.status, kRunOk) << r.error;
    ASSERT_EQ(r.tasks.size(), 2u);
    using Reg = std::tuple<uint32_t, uint32_t, bool>;
    EXPECT_EQ(Sorted(r.tasks[0].registrations),
              (std::vector<Reg>{{0x1000, 150, false}, {0x2000, 250, false}, {0x8000, 100, false}}));
    EXPECT_EQ(r.tasks[0].cycles, 100u);
    ASSERT_EQ(r.objects.size(), 1u);
    EXPECT_TRUE(r.objects[0].statisticsRead);
    EXPECT_EQ(r.objects[0].finalState, kHostStateInit);
    ExpectClean(r);
}

// What only the loaded modules can tell is still a configuration error.
TEST(ConfigRunner, UnknownClassesAreConfigurationErrorsNamingTheEntry) {
    struct Case {
        const char* cls;
        const char* error;
    };
    const Case cases[] = {
        {"NoSuchClass", "objects[1] (\"Second\"): unknown class \"NoSuchClass\" (no loaded module serves it)"},
        {"{05030084-0000-0000-F000-0000000000FF}",
         "objects[1] (\"Second\"): unknown class \"{05030084-0000-0000-F000-0000000000FF}\" (no loaded module "
         "serves it)"},
    };
    for (const Case& c : cases) {
        const Outcome run = RunIt(Parse(std::string(R"({"modules": ["Movarin.kmx"],
            "tasks": [{"oid": 1, "name": "T", "cycleTimeUs": 1000}],
            "objects": [{"class": "Ky3_Qd6Base_Core!DaRu::MCInstance_KCOM", "oid": 7, "name": "First"},
                        {"class": ")") + c.cls + R"(", "oid": 8, "name": "Second"}],
            "run": {"cycles": 1}})"));
        EXPECT_EQ(run.report.status, kRunBadConfig);
        EXPECT_EQ(run.report.error, c.error);
        EXPECT_FALSE(run.report.ran);
        // Reported once, by the caller, with the file's name.
        EXPECT_FALSE(run.Printed("unknown class"));
        ExpectClean(run.report);
    }
}

TEST(ConfigRunner, AFileRootThatIsNoFolderIsAConfigurationError) {
    const Outcome run = RunIt(Parse(R"({"modules": ["Movarin.kmx"],
        "tasks": [{"oid": 1, "name": "T", "cycleTimeUs": 1000}],
        "fileRoot": "/no-such-folder/kv", "run": {"cycles": 1}})"));
    EXPECT_EQ(run.report.status, kRunBadConfig);
    EXPECT_EQ(run.report.error, "fileRoot: /no-such-folder/kv is not a folder");
    EXPECT_FALSE(run.report.ran);
    ExpectClean(run.report);
}

// A McInstance without its preparation task fails SAFEOP to OP; the run
// stops there, the other objects come down in reverse order, nothing stays.
TEST(ConfigRunner, AFailingStepStopsTheRunAndEverythingComesDown) {
    const Outcome run = RunIt(Parse(R"({"modules": ["Movarin.kmx"],
        "tasks": [{"oid": "0x03010010", "name": "MET", "cycleTimeUs": 1000},
                  {"oid": "0x03000011", "name": "J", "cycleTimeUs": 1000}],
        "objects": [
          {"class": "MCInstance_KCOM", "oid": "0x05010000", "name": "Good",
           "parameters": [{"pid": "0x03002060", "type": "u32", "value": "0x03010010"},
                          {"pid": "0x03002061", "type": "u32", "value": "0x03010010"}]},
          {"class": "MCInstance_KCOM", "oid": "0x05010001", "name": "NoMpt",
           "parameters": [{"pid": "0x03002060", "type": "u32", "value": "0x03010010"}]}],
        "run": {"cycles": 5}})"));
    const RunReport& r = run.report;
    EXPECT_EQ(r.status, kRunFailed);
    EXPECT_EQ(r.error, "objects[1] (\"NoMpt\"): SAFEOP to OP failed (0x9811070B)");
    EXPECT_FALSE(r.ran);
    ASSERT_EQ(r.objects.size(), 2u);
    EXPECT_EQ(r.objects[0].highestState, kHostStateOp);
    EXPECT_EQ(r.objects[1].highestState, kHostStateSafeop);
    for (const RunObjectReport& o : r.objects) EXPECT_EQ(o.finalState, kHostStateInit) << o.name;
    ExpectClean(r);
}

TEST(ConfigRunner, AModuleThatCannotBeLoadedFailsTheRunNamingIt) {
    const Outcome run = RunIt(Parse(R"({"modules": ["Movarin.kmx", "Missing.kmx"],
        "tasks": [{"oid": 1, "name": "T", "cycleTimeUs": 1000}], "run": {"cycles": 1}})"));
    EXPECT_EQ(run.report.status, kRunFailed);
    EXPECT_EQ(run.report.error.rfind("modules[1] (\"Missing.kmx\"): failed to load ", 0), 0u) << run.report.error;
    ExpectClean(run.report);
}

// Paced, the same cycles take at least their simulated time on the wall
// clock; simulated, they run back to back.
TEST(ConfigRunner, RealTimePacingRunsTheSameCyclesOnTheWallClock) {
    const RunConfig config = Parse(std::string(R"({"modules": [")") + kComponentProbe + R"("],
        "tasks": [{"oid": 1, "name": "Fast", "cycleTimeUs": 2000}, {"oid": 2, "name": "Slow", "cycleTimeUs": 5000}],
        "objects": [{"class": "Component", "oid": "0x05FF0100", "name": "Probe"}],
        "run": {"timeMs": 40}})");
    for (bool paced : {false, true}) {
        const auto start = std::chrono::steady_clock::now();
        const Outcome run = RunIt(config, paced);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(run.report.status, kRunOk) << run.report.error;
        ASSERT_EQ(run.report.tasks.size(), 2u);
        EXPECT_EQ(run.report.tasks[0].cycles, 20u);
        EXPECT_EQ(run.report.tasks[1].cycles, 8u);
        // The last cycle starts 38 ms after the first.
        if (paced) {
            EXPECT_GE(elapsed, std::chrono::milliseconds(38));
        }
        EXPECT_EQ(run.Printed("in real time"), paced);
        ExpectClean(run.report);
    }
}

// A Pex client test reads objects by their id through the host's object
// port (Nux port 300) in a run without a bridge: the parameter's bytes come
// back, where no port took the request before.
TEST(ConfigRunner, AClientTestReadsObjectsThroughTheObjectPort) {
    const Outcome run = RunIt(Parse(R"({"modules": ["Movarin.kmx"],
        "tasks": [{"oid": "0x03010010", "name": "T", "cycleTimeUs": 1000}],
        "objects": [
          {"class": "TaskLoadMock_KCOM", "oid": "0x05030200", "name": "Load",
           "parameters": [{"pid": "0x03002060", "type": "u32", "value": "0x03010010"}]},
          {"class": "CPexClientTest_KCOM", "oid": "0x05030900", "name": "Reader",
           "parameters": [{"pid": "0x03002060", "type": "u32", "value": "0x03010010"},
                          {"pid": "0x03002103", "type": "u32", "value": 1},
                          {"pid": "0x0503FF01", "type": "bytes", "value": "7F00000101012C01"}]}],
        "run": {"cycles": 20},
        "pexParameter": [
          {"timeMs": 2, "object": "0x05030900", "op": "read", "offset": "0x05030200", "group": "0x03002060",
           "length": 4}]})"));
    EXPECT_EQ(run.report.status, kRunOk) << run.report.error;
    EXPECT_TRUE(run.Printed("pexParameter[0] read 0x05030200 of group 0x03002060: result 0x00000000, 4 bytes: "
                            "10000103"));
    ExpectClean(run.report);
}

}  // namespace

// Steps that go to objects of the wrong kind stop the run before it starts;
// a run still waiting at the end is said so, and all comes down clean.
TEST(ConfigRunner, StepsNeedObjectsOfTheirKind) {
    const std::string head = R"({"modules": ["Movarin.kmx"],
        "tasks": [{"oid": "0x03010010", "name": "T", "cycleTimeUs": 1000}],
        "objects": [{"class": "TaskLoadMock_KCOM", "oid": "0x05030200", "name": "Load",
                     "parameters": [{"pid": "0x03002060", "type": "u32", "value": "0x03010010"}]}],
        "run": {"cycles": 5}, )";
    struct Case {
        const char* steps;
        const char* error;
    };
    const Case cases[] = {
        {R"("pexParameter": [{"timeMs": 1, "object": "0x05030200", "op": "read", "offset": 1, "group": 2,
            "length": 4}])",
         "pexParameter[0].object: 0x05030200 takes no Pex parameter requests"},
        {R"("selftest": [{"object": "0x05030200", "runs": [{"timeMs": 1, "index": 1}]}])",
         "selftest[0].object: 0x05030200 is no unit-test controller"},
    };
    for (const Case& c : cases) {
        const Outcome run = RunIt(Parse(head + c.steps + "}"));
        EXPECT_EQ(run.report.status, kRunBadConfig);
        EXPECT_EQ(run.report.error, c.error);
        EXPECT_FALSE(run.report.ran);
        ExpectClean(run.report);
    }
}
