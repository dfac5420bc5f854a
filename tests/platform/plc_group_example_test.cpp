// The PLC program of a run: its section read and checked, and
// examples/plc_group.json run by kvhost, Trelvan's blocks on a group of
// host axes, held to the printed output changes and the trace.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "axis_trace_support.h"
#include "host/run_config.h"

namespace {

// Splices one `plc` section into an otherwise valid configuration, so that whatever the parser
// refuses comes from that section. The text goes in as it is and must be a complete JSON value.
// The tests lean on the numbers here: a 10 ms task in a 100 ms run gives cycles 0 to 9, and the
// only objects a reference can name are 0x05010101 and 0x05010102.
std::string Doc(const std::string& plc) {
    return R"({"modules": ["Trelvan.kmx"],
  "tasks": [{"oid": "0x03020010", "name": "PLC", "cycleTimeUs": 10000}],
  "objects": [{"class": "HostPtpAxis", "oid": "0x05010101", "name": "X"},
              {"class": "HostPtpAxis", "oid": "0x05010102", "name": "Y"}],
  "run": {"timeMs": 100},
  "plc": )" + plc + "}";
}

// Parses two references, two blocks and two steps and checks what the names turned into: indices
// into `plc.references`, byte offsets in a block's instance, and the raw bytes to store there. G
// is a group reference to an axis object and still parses, since the parser asks only that the
// object exists; whether it has a group's areas is found by the run.
TEST(PlcProgramConfig, InputsAreResolvedThroughTheHostsDeclarations) {
    RunConfig config;
    std::string error;
    ASSERT_TRUE(ParseRunConfig(Doc(R"({"task": "0x03020010",
        "references": [{"name": "G", "group": "0x05010101"}, {"name": "A", "axis": "0x05010102"}],
        "blocks": [{"name": "add", "block": "MC_AddAxisToGroup",
                    "inputs": {"AxesGroup": "G", "Axis": "A", "IdentInGroup": {"kind": 1, "value": "0x201"}}},
                   {"name": "halt", "block": "MC_GroupHalt", "inputs": {"Deceleration": "#Default"}}],
        "steps": [{"cycle": 1, "block": "add", "inputs": {"Execute": true}},
                  {"timeMs": 10, "block": "halt", "inputs": {"Deceleration": 0.5}}]})"),
                               config, error))
        << error;
    const RunConfigPlc& plc = config.plc;
    ASSERT_TRUE(plc.present);
    EXPECT_EQ(plc.task, 0x03020010u);
    ASSERT_EQ(plc.references.size(), 2u);
    // The flag keeps which key the entry used, `group` or `axis`.
    EXPECT_TRUE(plc.references[0].group);
    EXPECT_FALSE(plc.references[1].group);
    ASSERT_EQ(plc.blocks.size(), 2u);
    const auto& add = plc.blocks[0].inputs;
    // Sizes are asserted before the elements are indexed, so a short list ends the test instead of
    // reading past its end.
    ASSERT_EQ(add.size(), 3u);
    EXPECT_EQ(add[0].offset, 8u);
    // A position in `plc.references`, not an object id: G is entry 0 and A entry 1.
    EXPECT_EQ(add[0].reference, 0);
    EXPECT_EQ(add[1].offset, 16u);
    EXPECT_EQ(add[1].reference, 1);
    EXPECT_EQ(add[2].offset, 32u);
    // A structured input is flattened to its memory image: kind 1 and value 0x201 as two
    // little-endian 32-bit fields, so 0x201 becomes 01 02 00 00.
    EXPECT_EQ(add[2].bytes, (std::vector<uint8_t>{1, 0, 0, 0, 0x01, 0x02, 0, 0}));
    ASSERT_EQ(plc.steps.size(), 2u);
    // A step given by cycle is stored as a time: cycle 1 of the 10 ms task is 10,000,000 ns. The
    // second step's `timeMs` of 10 is the same instant and is accepted, so steps may share a time
    // and only an earlier one is refused.
    EXPECT_EQ(plc.steps[0].timeNs, 10000000);
    EXPECT_EQ(plc.steps[0].block, 0u);
    ASSERT_EQ(plc.steps[0].inputs.size(), 1u);
    // Offsets belong to the block type: Execute of MC_AddAxisToGroup and Deceleration of
    // MC_GroupHalt both come out at 24, one holding a single byte and the other eight.
    EXPECT_EQ(plc.steps[0].inputs[0].offset, 24u);
    EXPECT_EQ(plc.steps[0].inputs[0].bytes, std::vector<uint8_t>{1});
    double d = 0;
    ASSERT_EQ(plc.steps[1].inputs[0].bytes.size(), 8u);
    // The bytes are copied into a double because a byte vector may not be read through a double
    // pointer; the size check above keeps the copy within the vector.
    std::memcpy(&d, plc.steps[1].inputs[0].bytes.data(), 8);
    EXPECT_EQ(d, 0.5);
    EXPECT_EQ(plc.steps[1].inputs[0].offset, 24u);
}

// Covers the inputs that point at something other than a reference. A name can resolve to a memory
// entry or to an earlier block, and the index lands in a different field for each (`memory`,
// `instance`). It also covers init inputs, blocks that are not called cyclically, and steps that
// call a method.
TEST(PlcProgramConfig, MemoryPathsAndMethodsAreResolved) {
    RunConfig config;
    std::string error;
    ASSERT_TRUE(ParseRunConfig(Doc(R"({"task": "0x03020010",
        "memory": [{"name": "buf", "bytes": 100}, {"name": "p", "values": [1.5, "#Maximum"]}],
        "blocks": [{"name": "path", "block": "MC_PATH_DATA_REF", "init": {"buffer": "buf", "size": 64}},
                   {"name": "line", "block": "MC_MoveLinearAbsolutePreparation", "cyclic": false,
                    "inputs": {"PathData": "path", "Position": "p"}}],
        "steps": [{"cycle": 1, "block": "line", "inputs": {}},
                  {"cycle": 2, "block": "path", "method": "ClearPath"}]})"),
                               config, error))
        << error;
    const RunConfigPlc& plc = config.plc;
    ASSERT_EQ(plc.memory.size(), 2u);
    // An entry given by `bytes` starts zeroed at exactly that size.
    EXPECT_EQ(plc.memory[0].bytes, std::vector<uint8_t>(100, 0));
    // An entry given by `values` takes eight bytes for each value, a named constant such as
    // "#Maximum" included, so two values make 16.
    ASSERT_EQ(plc.memory[1].bytes.size(), 16u);
    double d = 0;
    std::memcpy(&d, plc.memory[1].bytes.data(), 8);
    EXPECT_EQ(d, 1.5);
    // Index of "buf" in `plc.memory`. The init size of 64 may be smaller than the buffer's 100
    // bytes, but a larger one is refused, as the size of 9 on an 8-byte buffer is in the table of
    // bad entries.
    EXPECT_EQ(plc.blocks[0].initBuffer, 0);
    EXPECT_EQ(plc.blocks[0].initSize, 64u);
    // `cyclic` is true unless the block says otherwise; "path" leaves it out.
    EXPECT_TRUE(plc.blocks[0].cyclic);
    EXPECT_FALSE(plc.blocks[1].cyclic);
    ASSERT_EQ(plc.blocks[1].inputs.size(), 2u);
    // "path" is entry 0 of `plc.blocks` and "p" entry 1 of `plc.memory`: the same kind of JSON
    // string, told apart only by the list that holds the name.
    EXPECT_EQ(plc.blocks[1].inputs[0].instance, 0);
    EXPECT_EQ(plc.blocks[1].inputs[1].memory, 1);
    EXPECT_EQ(plc.steps[1].method, "ClearPath");
    // A method step carries no inputs, so the list stays empty rather than taking over those of
    // another step.
    EXPECT_TRUE(plc.steps[1].inputs.empty());
}

// An axis id below 256 is an NC axis number, kept as the number the PLC's
// reference holds; it must name an NC axis of the configuration.
TEST(PlcProgramConfig, AnAxisReferenceTakesAnNcAxisNumber) {
    // The number stands for an object id in steps of 0x10: axis 2 is found as 0x05010020 here, and
    // axis 1 is looked up as 0x05010010 in the table of bad entries.
    RunConfig config;
    std::string error;
    ASSERT_TRUE(ParseRunConfig(R"({"modules": ["Brisko.kmx"],
  "tasks": [{"oid": "0x03020010", "name": "PLC", "cycleTimeUs": 10000}],
  "objects": [{"class": "HostNcAxis", "oid": "0x05010020", "name": "NC 2"},
              {"class": "HostPtpAxis", "oid": "0x05010101", "name": "X"}],
  "run": {"timeMs": 100},
  "plc": {"task": "0x03020010", "references": [{"name": "A", "axis": 2}, {"name": "B", "axis": "0x05010101"}],
          "blocks": [{"name": "r", "block": "MC_ReadTrackPosition", "inputs": {"Axis": "A"}}]}})",
                               config, error))
        << error;
    ASSERT_EQ(config.plc.references.size(), 2u);
    // Still 2, not 0x05010020: the lookup only checks that the axis exists. B, a full object id,
    // passes through unchanged.
    EXPECT_EQ(config.plc.references[0].oid, 2u);
    EXPECT_EQ(config.plc.references[1].oid, 0x05010101u);
}

// The message is compared whole, so each case also proves that nothing else is reported with it.
// Two kinds of case fix the order of checks as well: a wrong task or a bad memory entry is named
// even though the same section has an empty `blocks` list. Changing the wording or the order in
// the parser means changing this table.
TEST(PlcProgramConfig, BadEntriesAreNamedInOneMessage) {
    // `plc` is the section handed to `Doc`, `message` the full error expected. The limits follow
    // from `Doc`: step time 100 is refused because the run ends at 100 ms, and cycle 10 because
    // the last one is 9. Order is judged by time across both units, so cycle 3 (30 ms) followed by
    // 20 ms is out of order. Block names resolve only upwards, which is why "p" declared after its
    // user is not found.
    const struct {
        const char* plc;
        const char* message;
    } cases[] = {
        {R"({"task": "0x03020011", "blocks": []})", "plc.task: 0x03020011 is none of the tasks"},
        {R"({"task": "0x03020010", "blocks": []})", "plc.blocks: must not be empty"},
        {R"({"task": "0x03020010", "blocks": [{"name": "a", "block": "MC_Nothing"}]})",
         "plc.blocks[0] (\"a\").block: \"MC_Nothing\" is no block the host declares"},
        {R"({"task": "0x03020010", "blocks": [{"name": "a", "block": "MC_GroupEnable"},
                                              {"name": "a", "block": "MC_GroupDisable"}]})",
         "plc.blocks[1] (\"a\"): the name \"a\" is taken"},
        {R"({"task": "0x03020010", "blocks": [{"name": "a", "block": "MC_GroupEnable", "inputs": {"Speed": 1}}]})",
         "plc.blocks[0] (\"a\").inputs: MC_GroupEnable has no input \"Speed\""},
        {R"({"task": "0x03020010", "blocks": [{"name": "a", "block": "MC_GroupEnable", "inputs": {"State": 1}}]})",
         "plc.blocks[0] (\"a\").inputs: MC_GroupEnable has no input \"State\""},
        {R"({"task": "0x03020010", "blocks": [{"name": "a", "block": "MC_GroupEnable",
                                              "inputs": {"AxesGroup": "G"}}]})",
         "plc.blocks[0] (\"a\").inputs.AxesGroup: \"G\" is none of plc.references, plc.memory and the plc.blocks above"},
        {R"({"task": "0x03020010", "blocks": [{"name": "a", "block": "MC_GroupEnable", "inputs": {"Execute": 1}}]})",
         "plc.blocks[0] (\"a\").inputs.Execute: must be true or false"},
        {R"({"task": "0x03020010", "blocks": [{"name": "a", "block": "MC_GroupSetSetpointSource",
                                              "inputs": {"SetpointSource": 65536}}]})",
         "plc.blocks[0] (\"a\").inputs.SetpointSource: 65536 is out of range (0 to 65535)"},
        {R"({"task": "0x03020010", "blocks": [{"name": "a", "block": "MC_AddAxisToGroup",
                                              "inputs": {"IdentInGroup": {"kind": 1}}}]})",
         "plc.blocks[0] (\"a\").inputs.IdentInGroup: missing \"value\""},
        {R"({"task": "0x03020010", "references": [{"name": "G", "group": "0x05010101", "axis": "0x05010102"}],
             "blocks": [{"name": "a", "block": "MC_GroupEnable"}]})",
         "plc.references[0] (\"G\"): needs exactly one of \"group\" and \"axis\""},
        {R"({"task": "0x03020010", "references": [{"name": "G", "group": "0x05019999"}],
             "blocks": [{"name": "a", "block": "MC_GroupEnable"}]})",
         "plc.references[0] (\"G\").group: 0x05019999 is no object of the configuration"},
        {R"({"task": "0x03020010", "references": [{"name": "N", "axis": 1}],
             "blocks": [{"name": "a", "block": "MC_GroupEnable"}]})",
         "plc.references[0] (\"N\").axis: NC axis 1 (0x05010010) is no object of the configuration"},
        {R"({"task": "0x03020010", "blocks": [{"name": "a", "block": "MC_GroupEnable"}],
             "steps": [{"timeMs": 100, "block": "a", "inputs": {"Execute": true}}]})",
         "plc.steps[0].timeMs: 100 is not before the run's end (100 ms)"},
        {R"({"task": "0x03020010", "blocks": [{"name": "a", "block": "MC_GroupEnable"}],
             "steps": [{"timeMs": 20, "block": "a", "inputs": {"Execute": true}},
                       {"timeMs": 10, "block": "a", "inputs": {"Execute": false}}]})",
         "plc.steps[1]: comes before the step above"},
        {R"({"task": "0x03020010", "blocks": [{"name": "a", "block": "MC_GroupEnable"}],
             "steps": [{"cycle": 3, "block": "a", "inputs": {"Execute": true}},
                       {"timeMs": 20, "block": "a", "inputs": {"Execute": false}}]})",
         "plc.steps[1]: comes before the step above"},
        {R"({"task": "0x03020010", "blocks": [{"name": "a", "block": "MC_GroupEnable"}],
             "steps": [{"cycle": 10, "block": "a", "inputs": {"Execute": true}}]})",
         "plc.steps[0].cycle: 10 is out of range (0 to 9)"},
        {R"({"task": "0x03020010", "blocks": [{"name": "a", "block": "MC_GroupEnable"}],
             "steps": [{"cycle": 1, "timeMs": 10, "block": "a", "inputs": {"Execute": true}}]})",
         "plc.steps[0]: needs one of \"timeMs\" and \"cycle\", not both"},
        {R"({"task": "0x03020010", "blocks": [{"name": "a", "block": "MC_GroupEnable"}],
             "steps": [{"timeMs": 20, "block": "b", "inputs": {"Execute": true}}]})",
         "plc.steps[0].block: \"b\" is none of plc.blocks"},
        {R"({"task": "0x03020010", "blocks": [{"name": "a", "block": "MC_GroupEnable"}], "cycle": 1})",
         "plc: unknown key \"cycle\""},
        {R"({"task": "0x03020010", "memory": [{"name": "m", "bytes": 8, "values": [1]}], "blocks": []})",
         "plc.memory[0] (\"m\"): needs exactly one of \"bytes\" and \"values\""},
        {R"({"task": "0x03020010", "memory": [{"name": "m", "bytes": 0}], "blocks": []})",
         "plc.memory[0] (\"m\").bytes: 0 is out of range (1 to 65536)"},
        {R"({"task": "0x03020010", "memory": [{"name": "m", "bytes": 8}],
             "blocks": [{"name": "a", "block": "MC_GroupEnable", "init": {"buffer": "m"}}]})",
         "plc.blocks[0] (\"a\").init: MC_GroupEnable takes no init inputs"},
        {R"({"task": "0x03020010", "memory": [{"name": "m", "bytes": 8}],
             "blocks": [{"name": "a", "block": "MC_PATH_DATA_REF", "init": {"buffer": "m", "size": 9}}]})",
         "plc.blocks[0] (\"a\").init.size: 9 is out of range (0 to 8)"},
        {R"({"task": "0x03020010", "blocks": [{"name": "a", "block": "MC_MovePath", "inputs": {"PathData": "p"}},
                                              {"name": "p", "block": "MC_PATH_DATA_REF"}]})",
         "plc.blocks[0] (\"a\").inputs.PathData: \"p\" is none of plc.references, plc.memory and the plc.blocks above"},
        {R"({"task": "0x03020010", "blocks": [{"name": "a", "block": "MC_GroupEnable"}],
             "steps": [{"timeMs": 20, "block": "a", "method": "ClearPath"}]})",
         "plc.steps[0].method: \"ClearPath\" is no method of MC_GroupEnable"},
    };
    // A fresh config and error for each case keep one case's result out of the next. The checks do
    // not stop the loop, so one run shows every case that fails, identified by its section text.
    for (const auto& c : cases) {
        RunConfig config;
        std::string error;
        EXPECT_FALSE(ParseRunConfig(Doc(c.plc), config, error)) << c.plc;
        EXPECT_EQ(error, c.message) << c.plc;
    }
}

// A file that cannot be opened gives an empty list, which the caller's row count then reports.
std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// Checks the same run twice: the printed output holds only changes, so it proves the sequence,
// while the trace holds every call, so it proves that no call was skipped and how long an output
// stayed set.
TEST(PlcGroupExample, EachBlockIsDoneInOrderAndTheGroupGoesStandbyAndBack) {
    const std::string trace = ::testing::TempDir() + "plc_group_trace.csv";
    const std::string out = axis_trace_support::RunKvhost("run " + std::string(KV_TEST_EXAMPLE_DIR) +
                                                          "/plc_group.json --plc-trace " + trace);
    ASSERT_NE(out.find("kvhost: ok\n\nexit status 0"), std::string::npos) << out;
    // In this order: each command block busy, then done without error.
    size_t at = 0;
    // Each search starts at the previous match, so the list fixes the order even within one cycle.
    // That order follows the calls: at 0.110 s "enable" is called before "status" and prints
    // first, while at 0.210 s "disable" comes after "status" and prints second.
    for (const char* line : {
             "task \"PLC task\" (0x03020010) registrations: 0x0/50",
             "0.000 s plc reference \"XY\": Disabled",
             "0.020 s plc \"addX\" (MC_AddAxisToGroup): Busy TRUE",
             "0.020 s plc \"status\" (MC_GroupReadStatus): Valid TRUE, GroupDisabled TRUE",
             "0.030 s plc \"addX\" (MC_AddAxisToGroup): Done TRUE, Busy FALSE",
             "0.060 s plc \"addY\" (MC_AddAxisToGroup): Busy TRUE",
             "0.070 s plc \"addY\" (MC_AddAxisToGroup): Done TRUE, Busy FALSE",
             "0.100 s plc \"enable\" (MC_GroupEnable): Busy TRUE",
             "0.110 s plc \"enable\" (MC_GroupEnable): Done TRUE, Busy FALSE",
             "0.110 s plc \"status\" (MC_GroupReadStatus): GroupDisabled FALSE, GroupStandby TRUE",
             "0.110 s plc reference \"XY\": Standby",
             // The factor reaches the group through its input area and comes back in its status.
             "0.130 s plc \"override\" (MC_GroupSetOverride): Enabled TRUE",
             "0.160 s plc \"halt\" (MC_GroupHalt): Done TRUE, Busy FALSE",
             "0.200 s plc \"disable\" (MC_GroupDisable): Busy TRUE",
             "0.210 s plc \"status\" (MC_GroupReadStatus): GroupDisabled TRUE, GroupStandby FALSE",
             "0.210 s plc \"disable\" (MC_GroupDisable): Done TRUE, Busy FALSE",
             "0.210 s plc reference \"XY\": Disabled",
         }) {
        const size_t next = out.find(line, at);
        ASSERT_NE(next, std::string::npos) << line << "\n" << out;
        at = next;
    }
    // Only changes are printed, so a run without errors has no ErrorID line at all, not one
    // showing zero.
    EXPECT_EQ(out.find("Error TRUE"), std::string::npos) << out;
    EXPECT_EQ(out.find("ErrorID 0x"), std::string::npos) << out;

    // One row per call: seven blocks in each of the PLC task's 40 cycles, in
    // the order listed, the cycle's time on each.
    constexpr size_t kBlocks = 7;
    // One header line and 7 x 40 = 280 calls, 281 rows in all. The count is asserted first because
    // the row arithmetic below depends on it.
    const std::vector<std::string> rows = Lines(trace);
    ASSERT_EQ(rows.size(), 1u + kBlocks * 40u);
    // The column order matters to the last check of this test, which takes the value right after
    // the name as Done.
    EXPECT_EQ(rows[0], "time_s,block,name,Done,Busy,Active,CommandAborted,Error,ErrorID,Valid,Enabled");
    const char* const names[kBlocks] = {"addX", "addY", "enable", "status", "disable", "override", "halt"};
    for (size_t i = 1; i < rows.size(); ++i) {
        // Numbering the calls from 0 gives both the cycle and the block. Row 24 is call 23: 23 / 7
        // = 3, so its time is 0.030000000, and 23 % 7 = 2, so its name is "enable". The division
        // must stay in integers, or the calls of one cycle would get different times.
        const size_t call = i - 1;
        char time[32];
        std::snprintf(time, sizeof time, "%.9f,", double(call / kBlocks) * 0.01);
        // `rfind` from position 0 can match only at the start of the row; the comma in `time`
        // makes it compare the entire first column.
        EXPECT_EQ(rows[i].rfind(time, 0), 0u) << rows[i];
        // The commas on both sides make the name match a whole column rather than part of another
        // one.
        EXPECT_NE(rows[i].find(std::string(",") + names[call % kBlocks] + ","), std::string::npos) << rows[i];
    }
    // The enable's Done in exactly the calls from 0.11 s until its Execute fell at 0.2 s.
    size_t done = 0;
    // Only rows at index 2 of a cycle belong to "enable".
    for (size_t i = 1; i < rows.size(); ++i)
        if ((i - 1) % kBlocks == 2 && rows[i].find(",MC_GroupEnable,enable,1,") != std::string::npos) ++done;
    // Cycles 11 to 19, that is 0.11 s to 0.19 s: the call at 0.20 s already sees Execute false and
    // clears Done.
    EXPECT_EQ(done, 9u);
}

// The example as plain text, so that a test can change one entry and leave the rest as it is. If
// the file cannot be read the text is empty, and `Replaced` then reports the entry it did not
// find.
std::string ExampleText() {
    std::ifstream file(std::string(KV_TEST_EXAMPLE_DIR) + "/plc_group.json");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Changes the first occurrence only, in its own copy of the text. If `from` is missing, the test
// is marked failed and the text comes back unchanged, so an edited example cannot silently turn a
// case into a run of the original. EXPECT is used because gtest's ASSERT macros return without a
// value and do not compile in a function that returns one.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// What only the run finds: a block no library exports, a group reference
// to an object without the group's areas. One message, exit status 2,
// nothing left.
TEST(PlcGroupExample, WhatTheRunCannotBindIsABadConfiguration) {
    const std::string text = ExampleText();
    // The first case drops the library that exports the block's entry point, the second points the
    // group at an axis object. Both configurations still parse: the block's name is one the host
    // declares and the axis is an object of the configuration.
    const struct {
        const char* from;
        const char* to;
        const char* message;
    } cases[] = {
        {R"("Movarin.kmx", "Trelvan.kmx")", R"("Movarin.kmx")",
         "plc.blocks[0] (\"addX\"): no loaded library exports MC_AddAxisToGroup__main"},
        {R"({"name": "XY", "group": "0x05010200"})", R"({"name": "XY", "group": "0x05010101"})",
         "plc.references[0] (\"XY\"): 0x05010101 has no data areas"},
    };
    for (const auto& c : cases) {
        const std::string path = ::testing::TempDir() + "plc_group_bad.json";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before kvhost opens it. Each case overwrites the same file.
        std::ofstream(path) << Replaced(text, c.from, c.to);
        const std::string out = axis_trace_support::RunKvhost("run " + path);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_NE(out.find("no live allocation left"), std::string::npos) << out;
        // Status 2 marks a bad configuration, as opposed to status 1 for a run that started and
        // failed.
        EXPECT_NE(out.find("exit status 2"), std::string::npos) << out;
    }
}

// A block's refusal is its outputs, not the run's: printed with its code
// on the call it comes in, cleared with Execute.
TEST(PlcGroupExample, ABlocksErrorIsPrintedWithItsCode) {
    const std::string text = ExampleText();
    const std::string path = ::testing::TempDir() + "plc_group_halt.json";
    // Only the deceleration changes, from the default to 0.5; the steps stay as they are, so the
    // halt is started at the same time as in the unchanged example.
    std::ofstream(path) << Replaced(text, R"("Deceleration": "#Default")", R"("Deceleration": 0.5)");
    const std::string out = axis_trace_support::RunKvhost("run " + path);
    const size_t error = out.find("0.150 s plc \"halt\" (MC_GroupHalt): Error TRUE, ErrorID 0x00008140\n");
    ASSERT_NE(error, std::string::npos) << out;
    // Searched from the error onwards, so the clearing has to come after it. The code returns to
    // zero together with Error.
    EXPECT_NE(out.find("0.180 s plc \"halt\" (MC_GroupHalt): Error FALSE, ErrorID 0x00000000\n", error),
              std::string::npos)
        << out;
    // The refusal comes in the same call that starts the block, so Busy never rises; in the
    // unchanged example the halt does go through Busy before it is done.
    EXPECT_EQ(out.find("\"halt\" (MC_GroupHalt): Busy"), std::string::npos) << out;
    EXPECT_NE(out.find("kvhost: ok\n\nexit status 0"), std::string::npos) << out;
}

// The option is refused when there are no block calls to trace, with the status of a bad
// configuration, instead of being ignored.
TEST(PlcGroupExample, APlcTraceWithoutAProgramIsABadConfiguration) {
    const std::string out = axis_trace_support::RunKvhost("run " + std::string(KV_TEST_EXAMPLE_DIR) +
                                                          "/group_path.json --plc-trace /tmp/unused.csv");
    EXPECT_NE(out.find("the configuration has no PLC program"), std::string::npos) << out;
    EXPECT_NE(out.find("exit status 2"), std::string::npos) << out;
}

}  // namespace
