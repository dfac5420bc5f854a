// Reading the configuration of `kvhost run`: what a good one gives, and one
// message naming the entry for each way a bad one goes wrong.
#include "host/run_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Feeds JSON text to the run configuration's parser and checks what comes out: the filled
// RunConfig for good text, a one-line error for bad text. Small helpers paste a test's fragment
// into a document that is valid everywhere else, so the fragment alone decides the result. Good
// documents are compared down to the parameters' bytes and the times in nanoseconds. Bad ones are
// compared by message, which normally opens with the path of the entry at fault, such as tasks[0]
// ("MET").oid. Loading from a path is tried only with paths that must fail.
constexpr char kMet[] = R"({"oid": "0x03010010", "name": "MET", "cycleTimeUs": 1000})";
constexpr char kMpt[] = R"({"oid": "0x03010020", "name": "MPT", "cycleTimeUs": 4000})";

// A configuration with the given parts; every other part is valid.
std::string Doc(const std::string& tasks, const std::string& objects = "[]",
                const std::string& run = R"({"cycles": 10})", const std::string& modules = R"(["A.kmx"])") {
    // The parts are pasted in as raw JSON with no quoting or checks, so a caller can pass the
    // wrong type or broken text on purpose. Each part brings its own brackets: Doc("[]") gives an
    // empty task list, and a modules argument of "A.kmx" in JSON quotes gives a string where an
    // array belongs.
    return R"({"modules": )" + modules + R"(, "tasks": )" + tasks + R"(, "objects": )" + objects +
           R"(, "run": )" + run + "}";
}

// One object with one parameter.
std::string WithParameter(const std::string& parameter) {
    // The fragment is a whole parameter object, braces included. It ends up as objects[0]
    // ("Obj").parameters[0], the path that the expected messages of its callers begin with.
    return Doc(std::string("[") + kMet + "]",
               R"([{"class": "C", "oid": 1, "name": "Obj", "parameters": [)" + parameter + "]}]");
}

// A configuration with the given registry list.
std::string WithRegistry(const std::string& registry) {
    // Written out in full because Doc has no place for a registry. Documents from Doc parse
    // without one, so the key is optional.
    return R"({"modules": ["A.kmx"], "registry": )" + registry + R"(, "tasks": [)" + kMet +
           R"(], "objects": [], "run": {"cycles": 10}})";
}

// Takes the inside of the braces, not a whole object, so that a case can leave out a key, add an
// unknown one or give one the wrong type.
std::string Object(const std::string& fields) { return Doc(std::string("[") + kMet + "]", "[{" + fields + "}]"); }

// One document mixes the accepted spellings: OIDs as decimal numbers and as hex strings, a class
// by name and by id, a parent given, left out and given as 0. The decimal OID 50331665 is
// 0x03000011. "Inst" stands before "Child" because a parent has to be listed ahead of its
// children.
TEST(RunConfig, ReadsTasksObjectsTypedParametersAndTheRun) {
    const std::string text = Doc(std::string("[") + kMet + ", " + kMpt + R"(, {"oid": 50331665, "name": "J", "cycleTimeUs": 250, "core": 3}])",
                                 R"([{"class": "MCInstance_KCOM", "oid": "0x05010000", "name": "Inst", "parameters": [
                                        {"pid": "0x03002060", "type": "u32", "value": "0x03010010"},
                                        {"pid": 1, "type": "u16", "value": 4660},
                                        {"pid": 2, "type": "i32", "value": -2},
                                        {"pid": 3, "type": "f64", "value": 0.5},
                                        {"pid": 4, "type": "f32", "value": -1.25},
                                        {"pid": 5, "type": "bool", "value": true},
                                        {"pid": 6, "type": "string", "value": "ab"},
                                        {"pid": 7, "type": "bytes", "value": "00ff7A"},
                                        {"pid": "0x80000001", "type": "u64", "value": "0xFFFFFFFFFFFFFFFF"},
                                        {"pid": 8, "type": "i64", "value": -9223372036854775808}]},
                                     {"class": "{05030084-0000-0000-f000-000000000064}", "oid": 2, "parent": "0x05010000", "name": "Child"},
                                     {"class": "05030084-0000-0000-F000-000000000064", "oid": 3, "parent": 0, "name": "Top"}])");
    RunConfig c;
    std::string error;
    // ASSERT rather than EXPECT: the checks below index into lists that a failed parse may leave
    // empty.
    ASSERT_TRUE(ParseRunConfig(text, c, error)) << error;
    ASSERT_EQ(c.modules.size(), 1u);
    EXPECT_EQ(c.modules[0], "A.kmx");
    ASSERT_EQ(c.tasks.size(), 3u);
    EXPECT_EQ(c.tasks[0].oid, 0x03010010u);
    EXPECT_EQ(c.tasks[0].name, "MET");
    // 1000 us become 1000000 ns; the configuration keeps its times in nanoseconds.
    EXPECT_EQ(c.tasks[0].cycleTimeNs, 1000000);
    // MET names no core and gets 0.
    EXPECT_EQ(c.tasks[0].core, 0u);
    EXPECT_EQ(c.tasks[2].oid, 0x03000011u);
    EXPECT_EQ(c.tasks[2].core, 3u);
    // Ten cycles of the fastest task.
    EXPECT_EQ(c.EndTimeNs(), 10 * 250000);

    ASSERT_EQ(c.objects.size(), 3u);
    const RunConfigObject& inst = c.objects[0];
    // The entry text is the same path the parser's messages use: list name, index and, where there
    // is one, the quoted name.
    EXPECT_EQ(inst.entry, "objects[0] (\"Inst\")");
    EXPECT_EQ(inst.className, "MCInstance_KCOM");
    EXPECT_FALSE(inst.classById);
    EXPECT_EQ(inst.oid, 0x05010000u);
    // No parent was given, which reads the same as an explicit 0.
    EXPECT_EQ(inst.parent, 0u);
    EXPECT_TRUE(c.objects[1].classById);
    // The id was written with a lower-case f in its fourth group; it is stored in upper case with
    // braces. The third object spells the same id without braces and must give the identical
    // string, so ids can be compared as plain text.
    EXPECT_EQ(c.objects[1].className, "{05030084-0000-0000-F000-000000000064}");
    EXPECT_EQ(c.objects[1].parent, 0x05010000u);
    EXPECT_EQ(c.objects[2].className, c.objects[1].className);

    // Independent truth: the bytes as the little-endian machine lays the
    // values out.
    auto bytesOf = [](const auto& value) {
        // Copies the value's own bytes instead of shifting them out, so the expectation does not
        // repeat arithmetic the parser might share. It holds on a little-endian machine only.
        std::vector<uint8_t> b(sizeof value);
        std::memcpy(b.data(), &value, sizeof value);
        return b;
    };
    // In the order of the parameters above. The last few rows carry layout rules: a bool takes one
    // byte, a string gets a terminating zero, and bytes are read as pairs of hex digits from left
    // to right, in either case, so "00ff7A" gives 00 FF 7A. The decimal 4660 is 0x1234.
    const std::vector<std::vector<uint8_t>> expected = {
        bytesOf(uint32_t{0x03010010}), bytesOf(uint16_t{0x1234}), bytesOf(int32_t{-2}), bytesOf(0.5),
        bytesOf(-1.25f),               {1},                       {'a', 'b', 0},         {0x00, 0xFF, 0x7A},
        bytesOf(UINT64_MAX),           bytesOf(INT64_MIN)};
    // Listing order is kept, not sorted by number: 0x80000001 comes before 8. It also shows that
    // an id with the top bit set survives.
    const uint32_t pids[] = {0x03002060, 1, 2, 3, 4, 5, 6, 7, 0x80000001, 8};
    // Must hold before the loop, which indexes the parameters by the length of the expected list.
    ASSERT_EQ(inst.parameters.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(inst.parameters[i].pid, pids[i]) << i;
        EXPECT_EQ(inst.parameters[i].data, expected[i]) << i;
    }
}

// An object's symbols reach it as their JSON text, behind its parameters.
TEST(RunConfig, PassesAnObjectsSymbolsOnAsText) {
    RunConfig config;
    std::string error;
    ASSERT_TRUE(ParseRunConfig(Object(R"("class": "C", "oid": 1, "name": "Dev", "symbols": [)"
                                      R"({"name": "MAIN.a", "type": "DINT", "value": 5}])"),
                               config, error))
        << error;
    ASSERT_EQ(config.objects.size(), 1u);
    // The object lists no parameters, so the single one found here was made from its symbols.
    ASSERT_EQ(config.objects[0].parameters.size(), 1u);
    const RunConfigParameter& p = config.objects[0].parameters[0];
    EXPECT_EQ(p.pid, kRunConfigSymbolsPid);
    // The text is written anew rather than copied: the spaces after the colons and commas of the
    // input are gone. The stored data ends in a zero byte, and building the string from both
    // iterators keeps that byte in the comparison.
    EXPECT_EQ(std::string(p.data.begin(), p.data.end()),
              std::string(R"([{"name":"MAIN.a","type":"DINT","value":5}])") + '\0');
}

TEST(RunConfig, RunsForATimeSpan) {
    RunConfig c;
    std::string error;
    ASSERT_TRUE(ParseRunConfig(Doc(std::string("[") + kMet + "]", "[]", R"({"timeMs": 25})"), c, error)) << error;
    // A run given by time leaves the cycle count at 0. The end then comes from the span alone, 25
    // ms or 25000000 ns, whatever the tasks' cycles are.
    EXPECT_EQ(c.cycles, 0u);
    EXPECT_EQ(c.EndTimeNs(), 25000000);
}

// Registry values: the system key unless one is named.
TEST(RunConfig, ReadsRegistryValues) {
    RunConfig c;
    std::string error;
    // The first entry leaves out its key and gives a plain number; the second names a key and
    // gives the largest 32-bit value as a hex string.
    ASSERT_TRUE(ParseRunConfig(
        WithRegistry(R"([{"name": "MinPexWatchSize", "value": 8192}, {"key": "K", "name": "X", "value": "0xFFFFFFFF"}])"),
        c, error))
        << error;
    ASSERT_EQ(c.registry.size(), 2u);
    EXPECT_EQ(c.registry[0].key, "SOFTWARE\\Dreylund\\Korvant3\\System");
    EXPECT_EQ(c.registry[0].name, "MinPexWatchSize");
    EXPECT_EQ(c.registry[0].value, 8192u);
    EXPECT_EQ(c.registry[1].key, "K");
    EXPECT_EQ(c.registry[1].value, 0xFFFFFFFFu);
}

// Each integer type takes exactly its range.
TEST(RunConfig, IntegerTypesTakeTheirWholeRangeAndNothingBeyond) {
    // The value is JSON source, pasted in as it stands. A row that tests a JSON string therefore
    // carries its own escaped quotes: \"0xFF\" is a string, 255 a number.
    struct Case {
        const char* type;
        const char* value;
        bool ok;
    };
    // The integer rows sit on both sides of a type's limits. A hex string stands for a number, not
    // a bit pattern: "0x80" is 128 and too large for i8, not -128. It needs the 0x and at least
    // one digit, so "12" and "0x" fail, as do 17 digits, which exceed 64 bits. A number with a
    // fraction or an exponent is no integer, even 1e3. For f32 the limit lies between 3.4e38 and
    // 3.5e38, and f64 accepts the whole number 7.
    const Case cases[] = {
        {"u8", "255", true},           {"u8", "256", false},           {"u8", "-1", false},
        {"u8", "\"0xFF\"", true},      {"u8", "\"0x100\"", false},     {"u16", "65535", true},
        {"u16", "65536", false},       {"u32", "4294967295", true},    {"u32", "4294967296", false},
        {"u64", "18446744073709551615", true},                          {"u64", "-1", false},
        {"i8", "-128", true},          {"i8", "127", true},            {"i8", "-129", false},
        {"i8", "128", false},          {"i8", "\"0x7F\"", true},       {"i8", "\"0x80\"", false},
        {"i16", "-32768", true},       {"i16", "32768", false},        {"i32", "-2147483648", true},
        {"i32", "2147483648", false},  {"i64", "9223372036854775807", true},
        {"i64", "9223372036854775808", false},                         {"u32", "1.5", false},
        {"u32", "1e3", false},         {"u32", "\"12\"", false},       {"u32", "\"0x\"", false},
        {"u32", "\"0x12345678901234567\"", false},                     {"f32", "3.4e38", true},
        {"f32", "3.5e38", false},      {"f64", "1e308", true},         {"f64", "7", true},
        {"bool", "false", true},       {"bool", "0", false},           {"string", "\"\"", true},
        {"string", "7", false},        {"bytes", "\"\"", true},        {"bytes", "\"0g\"", false},
    };
    for (const Case& c : cases) {
        RunConfig config;
        std::string error;
        const std::string p = std::string(R"({"pid": 9, "type": ")") + c.type + R"(", "value": )" + c.value + "}";
        const bool ok = ParseRunConfig(WithParameter(p), config, error);
        EXPECT_EQ(ok, c.ok) << c.type << " " << c.value << ": " << error;
        if (!ok) {
            // rfind with position 0 can match only at the very start, which makes it a prefix
            // test. What follows the path differs from row to row and is left to the message test
            // below.
            EXPECT_EQ(error.rfind("objects[0] (\"Obj\").parameters[0].value: ", 0), 0u) << error;
        }
    }
}

TEST(RunConfig, EveryProblemIsOneMessageNamingItsEntry) {
    const std::string met = std::string("[") + kMet + "]";
    // One of the few cases that check only the start of the message, as the name itself is part of
    // it.
    const std::string longName(256, 'x');
    std::string manyTasks = "[";
    // OIDs 1 to 65 are distinct and each task is valid by itself, so the count, one above the
    // limit of 64, is the only fault.
    for (int i = 1; i <= 65; ++i)
        manyTasks += std::string(i > 1 ? ", " : "") + R"({"oid": )" + std::to_string(i) + R"(, "name": "T", "cycleTimeUs": 1})";
    manyTasks += "]";
    // Each case is a complete document, so faults outside tasks and objects, such as broken JSON
    // or an unknown top-level key, fit the same table.
    struct Case {
        std::string text;
        const char* message;  // the whole message, or its start when it ends in "..."
    };
    std::string fiveAreas;
    // Each round appends eight bytes, two little-endian 32-bit numbers: the area's number and its
    // size. For i = 1 the digits are 01000000 00000001, which is area 1 with 0x01000000 or
    // 16777216 bytes. That is exactly what one area may have, so none is refused alone; the five
    // together ask for 83886080, above the 67108864 allowed for an object.
    for (int i = 1; i <= 5; ++i) fiveAreas += "0" + std::to_string(i) + "00000000000001";  // 16 MiB each
    // Where a text has several faults, the row fixes which one is reported. An unknown or missing
    // top-level key comes before an empty task list, so moving those checks changes messages.
    // Nesting counts objects and arrays alike: 33 brackets reach level 33 at column 33, while
    // after the 12 characters of {"modules": and its space the object is level 1 and the 32nd
    // bracket, at column 44, is level 33. A span of 1000000000 ms at 1 us a cycle means
    // 1000000000000 cycles.
    const Case cases[] = {
        {"{", "line 1, column 2: not JSON: ..."},
        {std::string(175000, '['), "line 1, column 33: nested deeper than 32 levels"},
        {Object(R"("class": "C", "oid": 1, "name": "two\nlines")"), "objects[0] (\"two?lines\").name: contains a control character"},
        {"{\"modules\": " + std::string(40, '[') + std::string(40, ']') + "}",
         "line 1, column 44: nested deeper than 32 levels"},
        {WithParameter(R"({"pid": "0x0300002A", "type": "bytes", "value": "01000000FFFFFFFF"})"),
         "objects[0] (\"Obj\").parameters[0].value: data area 1 asks for 4294967295 bytes (at most 16777216)"},
        {WithParameter(R"({"pid": "0x0300002A", "type": "bytes", "value": ")" + fiveAreas + "\"}"),
         "objects[0] (\"Obj\").parameters[0].value: data areas ask for 83886080 bytes together (at most 67108864 "
         "for one object)"},
        {Doc(R"([{"oid": 1, "name": "T", "cycleTimeUs": 1}])", "[]", R"({"timeMs": 1000000000})"),
         "run.timeMs: means 1000000000000 cycles of all tasks together (at most 10000000000)"},
        {"{\n  \"modules\": [\"A.kmx\",]\n}", "line 2, column 23: not JSON: ..."},
        {"[]", "configuration: must be a JSON object"},
        {R"({"modules": ["A.kmx"], "tasks": [], "run": {}, "extra": 1})", "configuration: unknown key \"extra\""},
        {R"({"modules": ["A.kmx"], "tasks": [)" + std::string(kMet) + R"(], "fileRoot": 3, "run": {"cycles": 1}})",
         "fileRoot: must be a string"},
        {R"({"modules": ["A.kmx"], "tasks": [)" + std::string(kMet) + R"(], "fileRoot": "", "run": {"cycles": 1}})",
         "fileRoot: must not be empty"},
        {R"({"tasks": [], "run": {}})", "configuration: missing \"modules\""},
        {Doc(met, "[]", R"({"cycles": 1})", R"("A.kmx")"), "modules: must be an array"},
        {Doc(met, "[]", R"({"cycles": 1})", "[]"), "modules: must not be empty"},
        {Doc(met, "[]", R"({"cycles": 1})", R"([""])"), "modules[0]: must not be empty"},
        {Doc(met, "[]", R"({"cycles": 1})", R"(["A.kmx", "A.kmx"])"),
         "modules[1]: \"A.kmx\" is listed already as modules[0]"},
        {Doc("[]"), "tasks: must not be empty"},
        {Doc(manyTasks), "tasks: more than 64 entries"},
        {Doc(R"([{"oid": 1, "name": "MET", "cycleTimeUs": 1000, "cycle": 1}])"),
         "tasks[0] (\"MET\"): unknown key \"cycle\""},
        {Doc(R"([{"oid": 1, "oid": 2, "name": "MET", "cycleTimeUs": 1000}])"),
         "tasks[0] (\"MET\"): key \"oid\" given twice"},
        {Doc(R"([{"oid": 1, "cycleTimeUs": 1000}])"), "tasks[0]: missing \"name\""},
        {Doc(R"([{"oid": true, "name": "MET", "cycleTimeUs": 1000}])"),
         "tasks[0] (\"MET\").oid: must be an integer or a \"0x\" hex string"},
        {Doc(R"([{"oid": "0x12G", "name": "MET", "cycleTimeUs": 1000}])"),
         "tasks[0] (\"MET\").oid: \"0x12G\" is no \"0x\" hex number"},
        {Doc(R"([{"oid": 0, "name": "MET", "cycleTimeUs": 1000}])"),
         "tasks[0] (\"MET\").oid: 0 is out of range (1 to 4294967295)"},
        {Doc(R"([{"oid": 4294967296, "name": "MET", "cycleTimeUs": 1000}])"),
         "tasks[0] (\"MET\").oid: 4294967296 is out of range (1 to 4294967295)"},
        {Doc(R"([{"oid": 1, "name": 5, "cycleTimeUs": 1000}])"), "tasks[0].name: must be a string"},
        {Doc(R"([{"oid": 1, "name": ")" + longName + R"(", "cycleTimeUs": 1000}])"),
         "tasks[0] (\"xxxxxxxx..."},
        {Doc(R"([{"oid": 1, "name": "MET", "cycleTimeUs": 0}])"),
         "tasks[0] (\"MET\").cycleTimeUs: 0 is out of range (1 to 1000000)"},
        {Doc(R"([{"oid": 1, "name": "MET", "cycleTimeUs": -1000}])"),
         "tasks[0] (\"MET\").cycleTimeUs: -1000 is out of range (1 to 1000000)"},
        {Doc(R"([{"oid": 1, "name": "MET", "cycleTimeUs": 0.5}])"),
         "tasks[0] (\"MET\").cycleTimeUs: must be an integer or a \"0x\" hex string"},
        {Doc(R"([{"oid": 1, "name": "MET", "cycleTimeUs": 1000, "core": 256}])"),
         "tasks[0] (\"MET\").core: 256 is out of range (0 to 255)"},
        {Doc(std::string("[") + kMet + R"(, {"oid": "0x03010010", "name": "MPT", "cycleTimeUs": 1000}])"),
         "tasks[1] (\"MPT\"): OID 0x03010010 is taken by tasks[0] (\"MET\")"},
        {Doc(R"([{"oid": "0x02000000", "name": "MET", "cycleTimeUs": 1000}])"),
         "tasks[0] (\"MET\"): OID 0x02000000 is the host's own object"},
        {Object(R"("class": "C", "oid": "0x03010010", "name": "Obj")"),
         "objects[0] (\"Obj\"): OID 0x03010010 is taken by tasks[0] (\"MET\")"},
        {Doc(met, R"([{"class": "C", "oid": 7, "name": "A"}, {"class": "C", "oid": 7, "name": "B"}])"),
         "objects[1] (\"B\"): OID 0x00000007 is taken by objects[0] (\"A\")"},
        {Object(R"("oid": 1, "name": "Obj")"), "objects[0] (\"Obj\"): missing \"class\""},
        {Object(R"("class": ["C"], "oid": 1, "name": "Obj")"), "objects[0] (\"Obj\").class: must be a string"},
        {Object(R"("class": "C", "oid": 1, "name": "Obj", "state": "OP")"),
         "objects[0] (\"Obj\"): unknown key \"state\""},
        {Object(R"("class": "C", "oid": 1, "name": "Obj", "parent": "0x05999999")"),
         "objects[0] (\"Obj\"): unknown parent 0x05999999 (a parent is an object listed before its children)"},
        {Object(R"("class": "C", "oid": 1, "name": "Obj", "parent": 1)"),
         "objects[0] (\"Obj\"): unknown parent 0x00000001 (a parent is an object listed before its children)"},
        {Doc(met, R"([{"class": "C", "oid": 2, "name": "Child", "parent": 1}, {"class": "C", "oid": 1, "name": "P"}])"),
         "objects[0] (\"Child\"): unknown parent 0x00000001 (a parent is an object listed before its children)"},
        {Object(R"("class": "C", "oid": 1, "name": "Obj", "parameters": {})"),
         "objects[0] (\"Obj\").parameters: must be an array"},
        {WithParameter(R"({"pid": 9, "type": "u128", "value": 1})"),
         "objects[0] (\"Obj\").parameters[0].type: unknown type \"u128\" (u8 to u64, i8 to i64, f32, f64, bool, "
         "string, bytes)"},
        {WithParameter(R"({"type": "u8", "value": 1})"), "objects[0] (\"Obj\").parameters[0]: missing \"pid\""},
        {WithParameter(R"({"pid": 9, "type": "u8"})"), "objects[0] (\"Obj\").parameters[0]: missing \"value\""},
        {WithParameter(R"({"pid": 0, "type": "u8", "value": 1})"),
         "objects[0] (\"Obj\").parameters[0].pid: 0 is out of range (1 to 4294967295)"},
        {WithParameter(R"({"pid": "pid", "type": "u8", "value": 1})"),
         "objects[0] (\"Obj\").parameters[0].pid: \"pid\" is no \"0x\" hex number"},
        {WithParameter(R"({"pid": 9, "type": "u8", "value": 256})"),
         "objects[0] (\"Obj\").parameters[0].value: 256 is out of range (0 to 255)"},
        {WithParameter(R"({"pid": 9, "type": "i16", "value": -32769})"),
         "objects[0] (\"Obj\").parameters[0].value: -32769 is out of range (-32768 to 32767)"},
        {WithParameter(R"({"pid": 9, "type": "f32", "value": 1e39})"),
         "objects[0] (\"Obj\").parameters[0].value: out of range for a f32"},
        {WithParameter(R"({"pid": 9, "type": "f64", "value": "1.0"})"),
         "objects[0] (\"Obj\").parameters[0].value: must be a number"},
        {WithParameter(R"({"pid": 9, "type": "bool", "value": 1})"),
         "objects[0] (\"Obj\").parameters[0].value: must be true or false"},
        {WithParameter(R"({"pid": 9, "type": "string", "value": "a\u0000b"})"),
         "objects[0] (\"Obj\").parameters[0].value: contains a zero character"},
        {WithParameter(R"({"pid": 9, "type": "bytes", "value": "ABC"})"),
         "objects[0] (\"Obj\").parameters[0].value: needs two hex digits per byte"},
        {WithParameter(R"({"pid": 9, "type": "bytes", "value": "0x"})"),
         "objects[0] (\"Obj\").parameters[0].value: holds a character that is no hex digit"},
        {Doc(met, "[]", R"({"cycles": 1, "timeMs": 1})"), "run: needs exactly one of \"cycles\" and \"timeMs\""},
        {Doc(met, "[]", R"({})"), "run: needs exactly one of \"cycles\" and \"timeMs\""},
        {Doc(met, "[]", R"({"cycles": 0})"), "run.cycles: 0 is out of range (1 to 1000000000)"},
        {Doc(met, "[]", R"({"timeMs": 1000000001})"), "run.timeMs: 1000000001 is out of range (1 to 1000000000)"},
        {Doc(met, "[]", R"({"cycles": 1, "seconds": 1})"), "run: unknown key \"seconds\""},
        {Doc(met, "[]", "[]"), "run: must be an object"},
        {R"({"modules": ["A.kmx"], "tasks": [)" + std::string(kMet) + "]}", "configuration: missing \"run\""},
        {WithRegistry(R"({})"), "registry: must be an array"},
        {WithRegistry(R"([{"value": 1}])"), "registry[0]: missing \"name\""},
        {WithRegistry(R"([{"name": "MinPexWatchSize"}])"), "registry[0] (\"MinPexWatchSize\"): missing \"value\""},
        {WithRegistry(R"([{"name": "V", "value": 4294967296}])"),
         "registry[0] (\"V\").value: 4294967296 is out of range (0 to 4294967295)"},
        {WithRegistry(R"([{"name": "V", "value": 1, "type": "dword"}])"), "registry[0] (\"V\"): unknown key \"type\""},
        {WithRegistry(R"([{"key": "", "name": "V", "value": 1}])"), "registry[0] (\"V\").key: must not be empty"},
        {Object(R"("class": "C", "oid": 1, "name": "Dev", "symbols": {"name": "a"})"),
         "objects[0] (\"Dev\").symbols: must be a list"},
        {Object(R"("class": "C", "oid": 1, "name": "Dev", "symbols": [")" + std::string(70000, 'x') + R"("])"),
         "objects[0] (\"Dev\").symbols: longer than 65536 bytes"},
        {Object(R"("class": "C", "oid": 1, "name": "Dev", "symbols": [{"name": "X.a", "type": "DINT"}, )"
                R"({"name": "x.A", "type": "INT"}])"),
         "objects[0] (\"Dev\").symbols[1]: name \"x.A\" twice"},
        {Object(R"("class": "C", "oid": 1, "name": "Dev", "symbols": [{"name": "a", "type": "DWORDS"}])"),
         "objects[0] (\"Dev\").symbols[0]: unknown type \"DWORDS\""},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so neither a value nor a message from the row before can satisfy
        // the checks.
        RunConfig config;
        std::string error;
        EXPECT_FALSE(ParseRunConfig(c.text, config, error)) << c.text;
        std::string want = c.message;
        // The length test comes first because size() - 3 is unsigned and would wrap for a shorter
        // text, and compare throws for a position past the end. Exact wording that really ends in
        // three dots cannot be asked for in this table.
        if (want.size() > 3 && want.compare(want.size() - 3, 3, "...") == 0) {
            want.resize(want.size() - 3);
            // With the dots cut off, the rest must stand at the start of the error; the open end
            // is for text that the table does not pin down.
            EXPECT_EQ(error.rfind(want, 0), 0u) << "got: " << error << "\nwant start: " << want;
        } else {
            EXPECT_EQ(error, want) << c.text;
        }
        // Holds for input that carries a line break too: the name "two\nlines" is shown as
        // two?lines, so a message stays on one line.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// A configuration of one object (0x05030400) with the given step lists.
std::string WithSteps(const std::string& steps) {
    // The steps are pasted in as further top-level keys, without a trailing comma; several lists
    // can go in one string, separated by commas. The run lasts 100 ms and the one object has OID
    // 0x05030400, so a valid step names that OID and a time below 100.
    return R"({"modules": ["A.kmx"], "tasks": [)" + std::string(kMet) +
           R"(], "objects": [{"class": "C", "oid": "0x05030400", "name": "Obj"}], "run": {"timeMs": 100}, )" + steps +
           "}";
}

// All three kinds of step in one document. The two selftest runs share the time 3 and have falling
// indexes, which is allowed: only a time earlier than the previous run's is refused.
TEST(RunConfig, ReadsSetPexParameterAndSelftestSteps) {
    RunConfig config;
    std::string error;
    ASSERT_TRUE(ParseRunConfig(
        WithSteps(R"("set": [{"timeMs": 5, "object": "0x05030400", "pid": 3, "type": "u8", "value": 1}],
                     "pexParameter": [
                       {"timeMs": 1, "object": "0x05030400", "op": "write", "offset": "0x2000", "group": 7,
                        "type": "u32", "value": "0xCAFE0042"},
                       {"timeMs": 2, "object": "0x05030400", "op": "read", "offset": 4, "group": 7, "length": 8}],
                     "selftest": [{"object": "0x05030400", "runs": [{"timeMs": 3, "index": 2},
                                                                    {"timeMs": 3, "index": 1, "breakOnFailure": true}]}])"),
        config, error))
        << error;
    ASSERT_EQ(config.sets.size(), 1u);
    EXPECT_EQ(config.sets[0].timeNs, 5000000);
    EXPECT_EQ(config.sets[0].data, std::vector<uint8_t>{1});
    ASSERT_EQ(config.pexParameters.size(), 2u);
    EXPECT_TRUE(config.pexParameters[0].write);
    // A write gives no length; it follows from the value, four bytes for a u32.
    EXPECT_EQ(config.pexParameters[0].length, 4u);
    // 0xCAFE0042 laid out lowest byte first, as with an object's parameters.
    EXPECT_EQ(config.pexParameters[0].data, (std::vector<uint8_t>{0x42, 0x00, 0xFE, 0xCA}));
    EXPECT_FALSE(config.pexParameters[1].write);
    // A read has no value to measure, so its length is the one given.
    EXPECT_EQ(config.pexParameters[1].length, 8u);
    ASSERT_EQ(config.selftests.size(), 1u);
    ASSERT_EQ(config.selftests[0].runs.size(), 2u);
    // Runs stay in the order they are listed; they are not sorted by index.
    EXPECT_EQ(config.selftests[0].runs[0].index, 2u);
    EXPECT_TRUE(config.selftests[0].runs[1].breakOnFailure);
    // The path counts from the selftest list and holds no object name, unlike the entries under
    // objects.
    EXPECT_EQ(config.selftests[0].runs[1].entry, "selftest[0].runs[1]");
}

TEST(RunConfig, BadStepsAreOneMessageNamingTheirEntry) {
    // The reference a valid step needs, kept in one place so that each row shows only what is
    // wrong with it.
    const std::string obj = R"("object": "0x05030400")";
    struct Case {
        std::string steps;
        const char* message;
    };
    // Some rows mark exact limits. A step at 100 ms is refused because the run ends there and a
    // step must come before the end. A write with a length is refused even when it agrees with the
    // value, here 4 for a u32, and a read is refused once it brings a type. An object may appear
    // in one selftest entry only, so further runs belong in that entry's list.
    const Case cases[] = {
        {R"("set": [{"timeMs": 5, "object": 9, "pid": 3, "type": "u8", "value": 1}])",
         "set[0].object: 0x00000009 is no object of the configuration"},
        {R"("set": [{"timeMs": 100, )" + obj + R"(, "pid": 3, "type": "u8", "value": 1}])",
         "set[0].timeMs: 100 is not before the run's end (100 ms)"},
        {R"("set": [{"timeMs": 1, )" + obj + R"(, "pid": 3, "type": "u8", "value": 256}])",
         "set[0].value: 256 is out of range (0 to 255)"},
        {R"("set": [{"timeMs": 1, )" + obj + R"(, "pid": 3, "type": "u9", "value": 1}])",
         "set[0].type: unknown type \"u9\" (u8 to u64, i8 to i64, f32, f64, bool, string, bytes)"},
        {R"("set": [{"timeMs": 1, )" + obj + R"(, "pid": 3, "type": "u8", "value": 1, "x": 0}])",
         "set[0]: unknown key \"x\""},
        {R"("pexParameter": [{"timeMs": 1, )" + obj + R"(, "op": "readwrite", "offset": 1, "group": 2}])",
         "pexParameter[0].op: must be \"read\" or \"write\""},
        {R"("pexParameter": [{"timeMs": 1, )" + obj + R"(, "op": "read", "offset": 1, "group": 2}])",
         "pexParameter[0]: missing \"length\" (a read needs it)"},
        {R"("pexParameter": [{"timeMs": 1, )" + obj + R"(, "op": "read", "offset": 1, "group": 2, "length": 0}])",
         "pexParameter[0].length: 0 is out of range (1 to 65536)"},
        {R"("pexParameter": [{"timeMs": 1, )" + obj + R"(, "op": "write", "offset": 1, "group": 2, "length": 4,
            "type": "u32", "value": 1}])",
         "pexParameter[0].length: a write's length is that of its value"},
        {R"("pexParameter": [{"timeMs": 1, )" + obj + R"(, "op": "read", "offset": 1, "group": 2, "length": 4,
            "type": "u32"}])",
         "pexParameter[0]: a read takes a \"length\", no value"},
        {R"("pexParameter": [{"timeMs": 1, )" + obj + R"(, "op": "write", "offset": 1, "group": 2}])",
         "pexParameter[0]: missing \"type\""},
        {R"("selftest": [{)" + obj + R"(, "runs": []}])", "selftest[0].runs: must not be empty"},
        {R"("selftest": [{)" + obj + R"(, "runs": [{"timeMs": 5, "index": 1}, {"timeMs": 4, "index": 2}]}])",
         "selftest[0].runs[1].timeMs: lies before the previous run's time; runs are listed in order"},
        {R"("selftest": [{)" + obj + R"(, "runs": [{"timeMs": 5, "index": 1, "breakOnFailure": 1}]}])",
         "selftest[0].runs[0].breakOnFailure: must be true or false"},
        {R"("selftest": [{)" + obj + R"(, "runs": [{"timeMs": 5, "index": -1}]}])",
         "selftest[0].runs[0].index: -1 is out of range (0 to 4294967295)"},
        {R"("selftest": [{)" + obj + R"(, "runs": [{"timeMs": 5, "index": 1}]}, {)" + obj +
             R"(, "runs": [{"timeMs": 5, "index": 1}]}])",
         "selftest[1].object: 0x05030400 is run by selftest[0] already"},
    };
    for (const Case& c : cases) {
        RunConfig config;
        std::string error;
        EXPECT_FALSE(ParseRunConfig(WithSteps(c.steps), config, error)) << c.steps;
        // The whole message is compared here; this table has no shortened form.
        EXPECT_EQ(error, c.message) << c.steps;
    }
}

TEST(RunConfig, FilesAreReadBoundedAndNamedInTheMessage) {
    RunConfig config;
    std::string error;
    EXPECT_FALSE(LoadRunConfig("/no/such/config.json", config, error));
    // Errors about the file itself begin with the path as it was passed in, not with
    // "configuration".
    EXPECT_EQ(error, "/no/such/config.json: cannot be read");
    // Too large is refused before it is parsed.
    EXPECT_FALSE(ParseRunConfig(std::string(kRunConfigMaxFileBytes + 1, ' '), config, error));
    // The text is blanks only, which is no JSON either. That the size is reported shows it is
    // checked before parsing. The input is one byte above the limit of 1048576.
    EXPECT_EQ(error, "configuration: larger than 1048576 bytes");
}

// Limits can be passed as a fourth argument; without it the defaults apply. They are inclusive,
// and the bracketed name at the end shows that 40 brackets inside a string do not count towards
// the 32 levels, even with an escaped quote behind them.
TEST(RunConfig, TheHostsLimitsAreSettings) {
    // Area 1 with size 0x40, both little-endian, which asks for 64 bytes.
    const std::string text = WithParameter(R"({"pid": "0x0300002A", "type": "bytes", "value": "0100000040000000"})");
    RunConfig config;
    std::string error;
    EXPECT_TRUE(ParseRunConfig(text, config, error)) << error;  // 64 bytes
    // The first number bounds a single data area, so 63 is one byte too few.
    EXPECT_FALSE(ParseRunConfig(text, config, error, {63, 1000, 1000}));
    EXPECT_EQ(error, "objects[0] (\"Obj\").parameters[0].value: data area 1 asks for 64 bytes (at most 63)");
    // With 64 the area just fits and parsing gets as far as the third number, which bounds the
    // cycles of all tasks together. The document has one task and runs 10 cycles, one more than 9.
    EXPECT_FALSE(ParseRunConfig(text, config, error, {64, 1000, 9}));
    EXPECT_EQ(error, "run.cycles: means 10 cycles of all tasks together (at most 9)");
    // Brackets inside strings are text, not nesting.
    EXPECT_TRUE(ParseRunConfig(Object(R"("class": "C", "oid": 1, "name": ")" + std::string(40, '[') + "\\\"\""),
                               config, error))
        << error;
}

TEST(RunConfig, ADirectoryIsNamedAsOne) {
    RunConfig config;
    std::string error;
    const std::string dir = ::testing::TempDir();
    // A directory gets its own message. On Linux opening one for reading can succeed, so a check
    // of the open alone would not tell it from a file.
    EXPECT_FALSE(LoadRunConfig(dir, config, error));
    EXPECT_EQ(error, dir + ": is a directory, not a configuration file");
}

TEST(RunConfig, ClassIdsAreRecognisedOnlyInTheirFullForm) {
    struct Case {
        const char* text;
        const char* id;
    };
    // Braces must be given on both sides or on neither; a lone opening brace is not completed. The
    // groups need their exact number of hex digits with dashes between them. Whatever fails this
    // gives an empty string, as does an ordinary class name; a match comes back in upper case with
    // braces.
    const Case cases[] = {
        {"{05030084-0000-0000-F000-000000000064}", "{05030084-0000-0000-F000-000000000064}"},
        {"05030084-0000-0000-f000-000000000064", "{05030084-0000-0000-F000-000000000064}"},
        {"{05030084-0000-0000-F000-000000000064", ""},
        {"05030084-0000-0000-F000-00000000006", ""},
        {"05030084-0000-0000-F000-00000000006G", ""},
        {"05030084+0000-0000-F000-000000000064", ""},
        {"MCInstance_KCOM", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(NormalizeClassId(c.text), c.id) << c.text;
}

}  // namespace
