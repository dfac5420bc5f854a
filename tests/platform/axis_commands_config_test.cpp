// The command section of a configuration: what it builds, what it refuses
// (one message naming the entry, nothing run) and how refusals of the
// command layer show in a run that goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "axis/requests/special_numbers.h"
#include "host/command_table.h"
#include "host/config_runner.h"
#include "host/run_config.h"

namespace {
namespace axis_commands_config_detail {

// Two objects serve every document built here: the instance 0x05010000 and its child axis
// 0x05010100. The instance's two u32 parameters hold 0x03010010 and 0x03010020, the ids of the
// tasks MET and MPT in AxisDoc, so those numbers must change together. The axis value 110 is the
// upper limit that the target 200 exceeds in the test of refused commands, and the ids and names
// of both objects reappear in the expected messages.
constexpr char kAxisObjects[] = R"([
  {"class": "MCInstance_KCOM", "oid": "0x05010000", "name": "MC Instance", "parameters": [
     {"pid": "0x03002060", "type": "u32", "value": "0x03010010"},
     {"pid": "0x03002061", "type": "u32", "value": "0x03010020"}]},
  {"class": "HostPtpAxis", "oid": "0x05010100", "name": "Axis1", "parent": "0x05010000", "parameters": [
     {"pid": "0x05FF0020", "type": "bool", "value": true},
     {"pid": "0x05FF0021", "type": "f64", "value": -10},
     {"pid": "0x05FF0022", "type": "f64", "value": 110}]}])";

// Splices the texts `commands` and `run` unquoted into one JSON document, so both must be complete
// JSON values themselves, a list and an object. The default run of 100 ms is part of some
// expectations: a command at timeMs 100 is refused as not before the run's end, and the wait and
// dwell of the later test must finish inside it.
std::string AxisDoc(const std::string& commands, const std::string& run = R"({"timeMs": 100})") {
    return std::string(R"({"modules": ["Movarin.kmx"], "tasks": [
        {"oid": "0x03010010", "name": "MET", "cycleTimeUs": 1000},
        {"oid": "0x03010020", "name": "MPT", "cycleTimeUs": 4000},
        {"oid": "0x03000011", "name": "JSON", "cycleTimeUs": 10000}], "objects": )") +
           kAxisObjects + R"(, "commands": )" + commands + R"(, "run": )" + run + "}";
}

// Reads one field of a command record at a byte offset, in the machine's own byte order. T must be
// trivially copyable and offset + sizeof(T) must lie within the record; keeping to that is the
// caller's part, which is why many tests assert the record's size before they read from it.
template <class T>
T At(const std::vector<uint8_t>& record, size_t offset) {
    T v;
    // Copying the bytes instead of casting the pointer keeps the read valid at any alignment and
    // free of aliasing trouble, since the record is a plain vector of bytes.
    std::memcpy(&v, record.data() + offset, sizeof v);
    return v;
}

// What a run leaves to check: the report with its results per command, and the printed lines in
// the order they came. Printed looks for the fragment inside one line at a time, so a text spread
// over two lines is not found.
struct AxisRun {
    RunReport report;
    std::vector<std::string> lines;
    bool Printed(const std::string& fragment) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(fragment) != std::string::npos; });
    }
};

// Parses the document and runs it with the module from the test's module directory. The parse is
// checked with EXPECT because the ASSERT macros return without a value and cannot stand in a
// function that returns one; after a failed parse the run is therefore still attempted with
// whatever the configuration holds, and the first failure in the log is the one to read.
AxisRun RunAxisDoc(const std::string& text) {
    AxisRun run;
    RunConfig config;
    std::string error;
    EXPECT_TRUE(ParseRunConfig(text, config, error)) << error;
    RunOptions options;
    options.moduleDir = KV_TEST_MODULE_DIR;
    options.echo = false;
    // The callback holds `run` by reference, so the lines land in the object that is returned.
    // This is sound because both `run` and `options` live until the end of this function and the
    // callback is used during RunConfiguration.
    options.print = [&](const std::string& line) { run.lines.push_back(line); };
    run.report = RunConfiguration(config, options);
    return run;
}

}  // namespace axis_commands_config_detail
}  // namespace

// Parses without running and reads the records back byte by byte. The moves share one scheme: type
// at 0, size at 4, the command's own values from 8, then four doubles for velocity, acceleration,
// deceleration and jerk. MoveAbsolute has its target at 8, so its limits fill 16 to 47 and the
// buffer mode sits at 48; Halt has no target, so its limits start at 8 already.
TEST(AxisCommandsConfig, BuildsTheRequestRecordsWithTheirPresets) {
    using namespace axis_commands_config_detail;
    RunConfig c;
    std::string error;
    ASSERT_TRUE(ParseRunConfig(AxisDoc(R"([
        {"timeMs": 0, "axis": "0x05010100", "command": "MoveAbsolute", "targetPosition": 100,
         "dynLimit": {"velocity": 10, "acceleration": 2, "deceleration": 2, "jerk": 10}},
        {"timeMs": 5, "axis": "0x05010100", "command": "MoveRelative", "positionDistance": "#Maximum",
         "bufferMode": "BlendingLow"},
        {"timeMs": 5, "axis": "0x05010100", "command": "MoveModulo", "targetPosition": 90, "additionalTurns": -2,
         "direction": 3},
        {"timeMs": 6, "axis": "0x05010100", "command": "MoveVelocity", "targetVelocity": -3},
        {"timeMs": 7, "axis": "0x05010100", "command": "Halt", "dynLimit": {"deceleration": 4}},
        {"timeMs": 8, "axis": "0x05010100", "command": "Stop"}])"),
                               c, error))
        << error;
    // The checks below index the list, so a wrong count has to end the test here instead of
    // reading past its end.
    ASSERT_EQ(c.commands.size(), 6u);
    const auto& abs = c.commands[0].record;
    ASSERT_EQ(abs.size(), 56u);
    EXPECT_EQ(At<uint32_t>(abs, 0), 0x1088u);
    EXPECT_EQ(At<uint32_t>(abs, 4), 56u);
    EXPECT_EQ(At<double>(abs, 8), 100.0);
    EXPECT_EQ(At<double>(abs, 16), 10.0);
    // Jerk is the fourth limit: 16 + 3 * 8 = 40.
    EXPECT_EQ(At<double>(abs, 40), 10.0);
    // No buffer mode was given, and a single move then gets 0, the value that "Aborting" has in
    // the path test. Entries of a path have another default, 1.
    EXPECT_EQ(At<uint16_t>(abs, 48), 0u);
    // The entry text is the index in the list and the command's name. The parser's errors and the
    // messages of a run start their description of a command with the same text, so a change to
    // its form shows up in many expectations.
    EXPECT_EQ(c.commands[0].entry, "commands[0] (\"MoveAbsolute\")");
    const auto& rel = c.commands[1].record;
    // Special numbers are compared as 64-bit patterns, so the check tells one marker from another
    // without relying on how such values compare as doubles.
    EXPECT_EQ(At<uint64_t>(rel, 8), kMaximumBits);
    EXPECT_EQ(At<uint64_t>(rel, 16), std::bit_cast<uint64_t>(kDefaultMarker));  // limits not given: #Default
    EXPECT_EQ(At<uint16_t>(rel, 48), 18u);
    const auto& mod = c.commands[2].record;
    ASSERT_EQ(mod.size(), 64u);
    // The turns are a signed 32-bit field, so -2 has to survive with its sign. They sit between
    // the target at 8 and the limits, which makes this record 64 bytes long instead of the 56 of
    // MoveAbsolute.
    EXPECT_EQ(At<int32_t>(mod, 16), -2);
    EXPECT_EQ(At<uint16_t>(mod, 58), 3u);
    const auto& vel = c.commands[3].record;
    EXPECT_EQ(At<double>(vel, 8), -3.0);
    // Feedback kind and size belong to the parsed command and not to the record, so the parser has
    // to choose them by command name.
    EXPECT_EQ(c.commands[3].feedbackKind, 0x103u);
    EXPECT_EQ(c.commands[3].feedbackSize, 12u);
    const auto& halt = c.commands[4].record;
    ASSERT_EQ(halt.size(), 48u);
    EXPECT_EQ(At<uint64_t>(halt, 8), kMaximumBits);  // a halt's velocity: #Maximum
    EXPECT_EQ(At<double>(halt, 24), 4.0);
    const auto& stop = c.commands[5];
    // Stop is the type and size plus the four limits, 8 + 32 = 40 bytes. There is no room for a
    // buffer mode, which matches the refusal of the key "bufferMode" for Stop in the next test.
    ASSERT_EQ(stop.record.size(), 40u);
    EXPECT_EQ(stop.updateKind, 1u);
    EXPECT_EQ(stop.updateSize, 8u);
    // Times are given in milliseconds and kept in nanoseconds: 8 * 1000000 = 8000000.
    EXPECT_EQ(stop.timeNs, 8000000);
}

TEST(AxisCommandsConfig, BadCommandsAreRefusedNamingTheirEntry) {
    using namespace axis_commands_config_detail;
    // One refused command list and the beginning of the message it must give. Because `error` is
    // compared as a prefix, a case may stop where the rest of the wording does not matter, as the
    // one ending in "positionIndex: " does.
    struct Case {
        const char* commands;
        const char* error;
    };
    // Several cases sit right at a limit: port 65536 is one more than 16 bits hold, position index
    // 0x100000000 one more than 32 bits hold, and time 100 equals the run's end, which is already
    // too late. The first case spells out the full list of command names in order, so a new
    // command has to be added there as well. Ids are reported as eight hex digits however they
    // were written: track 7 appears as 0x00000007.
    const Case cases[] = {
        {R"([{"timeMs": 0, "axis": "0x05010100", "command": "MoveSideways"}])",
         "commands[0] (\"MoveSideways\").command: unknown command \"MoveSideways\" (MoveAbsolute, MoveRelative, "
         "MoveModulo, MoveVelocity, MoveJog, Halt, Stop, DwellTime, WaitForStableActualPosition, Home, LoadControl, LimitMotion, Bodeplot, AddStator, Clear, CreateBoundary, ActivatePosition, "
         "AllowEnable, ForceEnable, ForceDisable, PartReset, InitializeNeighborSystem, "
         "DetectMoversNeighborSystem, EnableNeighborSystem, DisableNeighborSystem, ResetNeighborSystem, "
         "MoverEnable, MoverDisable, MoverReset, AddToGroup, RemoveFromGroup, SetPosition, MoveToPosition, MoverHalt, MoveX, MoveY, MoveC, JoinTrack, LeaveTrack, MoveOnTrack, MoveOnTrackVelocity, HaltOnTrack, GearInPosOnTrackWithMasterMover, StartAxisSetpointGeneration, GearInPosOnTrack, LeaveSystemAt, AdoptTrackOrientation, GroupEnable, GroupDisable, GroupReset, AddAxisToGroup, "
         "SetSetpointSource, GroupHalt, GroupStop, MovePath, TrackConveyorBelt, TrackGroup3D, MoveAbsoluteCA, "
         "MoveRelativeCA, HaltCA, GearInPosCA, ActivateTrack, Reset, TriggerError, RemoveAxisFromGroup, "
         "UngroupAllAxes, ForceGroupError)"},
        {R"([{"timeMs": 0, "axis": "0x05010100", "command": "EnableNeighborSystem", "address": "5.1.2.3:851"}])",
         "commands[0] (\"EnableNeighborSystem\").address: must be a Nux address such as \"5.1.2.3.1.1:851\""},
        {R"([{"timeMs": 0, "axis": "0x05010100", "command": "ResetNeighborSystem",
              "address": "5.1.2.3.1.1:65536"}])",
         "commands[0] (\"ResetNeighborSystem\").address: must be a Nux address such as \"5.1.2.3.1.1:851\""},
        {R"([{"timeMs": 0, "group": "0x05010100", "command": "TrackGroup3D", "transformation": 1,
              "masters": [1, 2]}])",
         "commands[0] (\"TrackGroup3D\").masters: must be a list of three object ids (0 for none)"},
        {R"([{"timeMs": 0, "group": "0x05010100", "command": "TrackConveyorBelt", "coordinateTransformation": 1,
              "initialObjectPos": [1, 2, 3, 4, 5, 6, 7]}])",
         "commands[0] (\"TrackConveyorBelt\").initialObjectPos: must be a list of 1 to 6 numbers"},
        {R"([{"timeMs": 0, "group": "0x05010100", "command": "TrackConveyorBelt"}])",
         "commands[0] (\"TrackConveyorBelt\"): missing \"coordinateTransformation\""},
        {R"([{"timeMs": 0, "axis": "0x05010100", "command": "ForceEnable"}])",
         "commands[0] (\"ForceEnable\"): missing \"part\" (ForceEnable needs it)"},
        {R"([{"timeMs": 0, "axis": "0x05010100", "command": "ActivatePosition", "part": "0x05010100",
              "positionIndex": "0x100000000"}])",
         "commands[0] (\"ActivatePosition\").positionIndex: "},
        {R"([{"timeMs": 0, "axis": "0x05010100", "command": "Clear", "part": 1}])",
         "commands[0] (\"Clear\"): unknown key \"part\" for Clear"},
        // A group's path, entry by entry.
        {R"([{"timeMs": 0, "group": "0x05010100", "command": "MovePath", "path": []}])",
         "commands[0] (\"MovePath\").path: must not be empty"},
        {R"([{"timeMs": 0, "group": "0x05010100", "command": "MovePath", "path": [{"arc": {}}]}])",
         "commands[0] (\"MovePath\").path[0]: needs one of \"line\""},
        {R"([{"timeMs": 0, "group": "0x05010100", "command": "MovePath",
              "path": [{"line": {"target": [1, 2]}}, {"circle": {"target": [0, 0], "radius": 2}}]}])",
         "commands[0] (\"MovePath\").path[1].circle: unknown key \"radius\""},
        {R"([{"timeMs": 0, "group": "0x05010100", "command": "MovePath",
              "path": [{"circle": {"target": [0, 0], "centre": [1, 0], "threePoints": [2, 2]}}]}])",
         "commands[0] (\"MovePath\").path[0].circle: needs exactly one of"},
        {R"([{"timeMs": 0, "group": "0x05010100", "command": "MovePath",
              "path": [{"line": {"target": [1, "x"]}}]}])",
         "commands[0] (\"MovePath\").path[0].line.target[1]: must be a number"},
        {R"([{"timeMs": 0, "group": "0x05010100", "command": "MovePath", "path": [{"dwell": 1, "blend": {}}]}])",
         "commands[0] (\"MovePath\").path[0]: holds both \"dwell\" and \"blend\""},
        {R"([{"timeMs": 0, "group": "0x05010100", "command": "MovePath", "path": [{"transform": 1, "id": 2}]}])",
         "commands[0] (\"MovePath\").path[0]: unknown key \"id\""},
        {R"([{"timeMs": 20, "group": "0x05010100", "command": "GroupStop", "releaseMs": 10}])",
         "commands[0] (\"GroupStop\").releaseMs: 10 is out of range"},
        {R"([{"timeMs": 20, "group": "0x05010100", "command": "GroupHalt", "releaseMs": 30}])",
         "commands[0] (\"GroupHalt\"): unknown key \"releaseMs\""},
        {R"([{"timeMs": 0, "group": "0x05010100", "command": "AddAxisToGroup", "kind": 1, "value": 512}])",
         "commands[0] (\"AddAxisToGroup\"): missing \"axis\""},
        {R"([{"timeMs": 0, "axis": "0x05010100", "command": "MoveAbsolute", "targetPosition": "100"}])",
         "commands[0] (\"MoveAbsolute\").targetPosition: must be a number or a special-number text such as "
         "\"#Default\""},
        {R"([{"timeMs": 0, "axis": "0x05010100", "command": "MoveAbsolute", "targetPosition": 1,
              "dynLimit": {"velocity": true}}])",
         "commands[0] (\"MoveAbsolute\").dynLimit.velocity: must be a number or a special-number text such as "
         "\"#Default\""},
        {R"([{"timeMs": 0, "axis": "0x05010100", "command": "MoveAbsolute", "targetPosition": 1,
              "bufferMode": "Later"}])",
         "commands[0] (\"MoveAbsolute\").bufferMode: must be a buffer mode"},
        {R"([{"timeMs": 0, "axis": "0x05010100", "command": "MoveAbsolute"}])",
         "commands[0] (\"MoveAbsolute\"): missing \"targetPosition\" (MoveAbsolute needs it)"},
        {R"([{"timeMs": 0, "axis": "0x05010100", "command": "Stop", "bufferMode": "Buffered"}])",
         "commands[0] (\"Stop\"): unknown key \"bufferMode\" for Stop"},
        {R"([{"timeMs": 10, "axis": "0x05010100", "command": "Stop"},
             {"timeMs": 5, "axis": "0x05010100", "command": "Stop"}])",
         "commands[1] (\"Stop\").timeMs: 5 lies before the previous command's time (10); commands are listed in "
         "the order of their times"},
        {R"([{"timeMs": -1, "axis": "0x05010100", "command": "Stop"}])",
         "commands[0] (\"Stop\").timeMs: -1 is out of range"},
        {R"([{"timeMs": 100, "axis": "0x05010100", "command": "Stop"}])",
         "commands[0] (\"Stop\").timeMs: 100 is not before the run's end (100 ms)"},
        {R"([{"timeMs": 0, "axis": "0x05010999", "command": "Stop"}])",
         "commands[0] (\"Stop\").axis: 0x05010999 is no object of the configuration"},
        // The objects a command names besides its target.
        {R"([{"timeMs": 0, "group": "0x05010100", "command": "AddAxisToGroup", "kind": 1, "value": 512,
              "axis": "0x05010999"}])",
         "commands[0] (\"AddAxisToGroup\").axis: 0x05010999 is no object of the configuration"},
        {R"([{"timeMs": 0, "axis": "0x05010100", "command": "AddToGroup", "group": "0x05039999"}])",
         "commands[0] (\"AddToGroup\").group: 0x05039999 is no object of the configuration"},
        {R"([{"timeMs": 0, "axis": "0x05010100", "command": "JoinTrack", "track": "0x05039999"}])",
         "commands[0] (\"JoinTrack\").track: 0x05039999 is no object of the configuration"},
        {R"([{"timeMs": 0, "axis": "0x05010100", "command": "ActivatePosition", "part": "0x05030120",
              "positionIndex": 1}])",
         "commands[0] (\"ActivatePosition\").part: 0x05030120 is no object of the configuration"},
        {R"([{"timeMs": 0, "axis": "0x05010100", "command": "MoveOnTrack", "targetPosition": 1,
              "track": "0x05039999"}])",
         "commands[0] (\"MoveOnTrack\").track: 0x05039999 is no object of the configuration"},
        {R"([{"timeMs": 0, "axis": "0x05010100", "command": "MoveOnTrackVelocity", "velocity": 1,
              "track": 7}])",
         "commands[0] (\"MoveOnTrackVelocity\").track: 0x00000007 is no object of the configuration"},
        {R"([{"timeMs": 0, "axis": "0x05010100", "command": "MoveOnTrack", "targetPosition": 1, "track": -1}])",
         "commands[0] (\"MoveOnTrack\").track: -1 is out of range"},
        {R"([{"timeMs": 0, "axis": "0x05010100", "command": "MoveModulo", "targetPosition": 1,
              "additionalTurns": 1.5}])",
         "commands[0] (\"MoveModulo\").additionalTurns: must be an integer"},
    };
    // The cases are independent: each gets a fresh configuration and error text, and EXPECT lets
    // the loop go on after a failure, so one run shows all the messages that differ.
    for (const Case& c : cases) {
        RunConfig config;
        std::string error;
        EXPECT_FALSE(ParseRunConfig(AxisDoc(c.commands), config, error)) << c.commands;
        // rfind with start position 0 can match at the very beginning and nowhere else, so a
        // result of 0 means that the message starts with the expected text. A plain find would
        // also accept the text further inside.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << "got: " << error << "\nwant: " << c.error;
    }
}

// A path turns into a single record: a 16-byte head with type, total size and entry count,
// followed by the entries back to back. The transformation 0x05010300 is no object of the document
// and yet the parse succeeds, so the parser does not look up the ids that path entries name.
TEST(AxisCommandsConfig, APathBecomesTheMovePathRecord) {
    using namespace axis_commands_config_detail;
    RunConfig c;
    std::string error;
    ASSERT_TRUE(ParseRunConfig(AxisDoc(R"([{"timeMs": 0, "group": "0x05010100", "command": "MovePath", "path": [
        {"line": {"target": [10, 5]}, "id": 7, "dynLimit": {"velocity": 100}},
        {"circle": {"target": [0, 0], "centre": [5, 0], "arcKind": "Clockwise"}, "bufferMode": "Aborting"},
        {"dwell": 0.5},
        {"blend": {}, "transition": 4099, "transitionParameters": [0.25]},
        {"transform": "0x05010300"}]}])"),
                               c, error))
        << error;
    const auto& r = c.commands[0].record;
    // The parts add up to 344 bytes. Entries with lists carry them behind their fixed part: the
    // line has 72 bytes and two target doubles (88), the circle 88 bytes with two doubles each for
    // target and centre (120), the blend 64 bytes and one parameter (72).
    ASSERT_EQ(r.size(), 16u + 88 + 120 + 32 + 72 + 16);
    EXPECT_EQ(At<uint32_t>(r, 0), 45u);
    EXPECT_EQ(At<uint32_t>(r, 4), uint32_t(r.size()));
    EXPECT_EQ(At<uint32_t>(r, 8), 5u);
    // Each entry starts where the one before it ends, giving 16, 104, 224, 256 and 328; the last
    // one ends at 344. A changed entry size moves every offset after it.
    const size_t line = 16, circle = line + 88, dwell = circle + 120, blend = dwell + 32, transform = blend + 72;
    EXPECT_EQ(At<uint32_t>(r, line), 109u);
    EXPECT_EQ(At<uint32_t>(r, line + 8), 7u);
    EXPECT_EQ(At<double>(r, line + 16), 100.0);
    // A limit missing from a given dynLimit is filled with #Default one by one: velocity was set
    // to 100, while the acceleration right behind it holds the marker.
    EXPECT_EQ(At<uint64_t>(r, line + 24), kDefaultBits);
    EXPECT_EQ(At<uint16_t>(r, line + 48), 1u);       // buffered
    EXPECT_EQ(At<uint16_t>(r, line + 50), 0x1000u);  // no transition
    EXPECT_EQ(At<uint32_t>(r, line + 64), 2u);
    // The target list is reached through an offset stored in the entry at 68 and counted from the
    // entry's own start, not from the start of the record. The further 8 bytes step over the first
    // coordinate, 10, to the second, 5.
    EXPECT_EQ(At<double>(r, line + At<uint32_t>(r, line + 68) + 8), 5.0);
    EXPECT_EQ(At<uint32_t>(r, circle), 110u);
    EXPECT_EQ(At<uint32_t>(r, circle + 8), 2u);  // the index + 1
    // The explicit "Aborting" replaces the default for path entries, which the line above shows to
    // be 1.
    EXPECT_EQ(At<uint16_t>(r, circle + 48), 0u);
    EXPECT_EQ(At<uint16_t>(r, circle + 64), 0x2001u);
    EXPECT_EQ(At<uint16_t>(r, circle + 66), 0x3000u);
    // The centre is stored like the line's target, through an offset from the start of the circle
    // entry. Its first coordinate is the 5 of [5, 0].
    EXPECT_EQ(At<double>(r, circle + At<uint32_t>(r, circle + 80)), 5.0);
    EXPECT_EQ(At<uint32_t>(r, dwell), 103u);
    EXPECT_EQ(At<double>(r, dwell + 16), 0.5);
    EXPECT_EQ(At<uint32_t>(r, blend), 111u);
    EXPECT_EQ(At<uint16_t>(r, blend + 50), 4099u);
    // The transition parameters follow the same rule, with their offset held at 60 of the blend
    // entry; the transition itself is passed on as the plain number given in the document.
    EXPECT_EQ(At<double>(r, blend + At<uint32_t>(r, blend + 60)), 0.25);
    EXPECT_EQ(At<uint32_t>(r, transform), 58u);
    EXPECT_EQ(At<uint32_t>(r, transform + 4), 16u);
    EXPECT_EQ(At<uint32_t>(r, transform + 8), 0x05010300u);
}

// The objects a planar command names besides its target: a listed part or
// track, or (where the field takes it) 0 or none for the mover's own track.
TEST(AxisCommandsConfig, NamedPartsAndTracksAreObjectsOfTheConfigurationOrNone) {
    using namespace axis_commands_config_detail;
    RunConfig c;
    std::string error;
    // The axis 0x05010100 stands in for a part and for a track. That is enough here, since the
    // parser asks whether the id is listed in the configuration and not what sort of object it
    // belongs to.
    ASSERT_TRUE(ParseRunConfig(AxisDoc(R"([
        {"timeMs": 0, "axis": "0x05010100", "command": "ActivatePosition", "part": "0x05010100", "positionIndex": 2},
        {"timeMs": 1, "axis": "0x05010100", "command": "MoveOnTrack", "targetPosition": 1, "track": 0},
        {"timeMs": 2, "axis": "0x05010100", "command": "MoveOnTrack", "targetPosition": 1},
        {"timeMs": 3, "axis": "0x05010100", "command": "MoveOnTrackVelocity", "velocity": 1, "track": "0x05010100"}])"),
                               c, error))
        << error;
    ASSERT_EQ(c.commands.size(), 4u);
    EXPECT_EQ(At<uint32_t>(c.commands[0].record, 8), 2u);
    EXPECT_EQ(At<uint32_t>(c.commands[0].record, 12), 0x05010100u);
    // A track written as 0 and a track left out give the same record, so the receiver cannot tell
    // the two apart.
    EXPECT_EQ(At<uint32_t>(c.commands[1].record, 76), 0u);
    EXPECT_EQ(At<uint32_t>(c.commands[2].record, 76), 0u);
    EXPECT_EQ(At<uint32_t>(c.commands[3].record, 60), 0x05010100u);
}

// The tracking records as the group reads them: the initial positions
// behind the fixed part, their count and offset at 84 and 88.
TEST(AxisCommandsConfig, TrackingCommandsBecomeTheirRecords) {
    using namespace axis_commands_config_detail;
    RunConfig c;
    std::string error;
    // The ids 0x05010301, 0x05010103 and the masters 3 and 5 are not among the document's objects,
    // and the parse still succeeds: these references are carried into the record without a lookup,
    // unlike the parts and tracks of the test before.
    ASSERT_TRUE(ParseRunConfig(AxisDoc(R"([
        {"timeMs": 0, "group": "0x05010100", "command": "TrackConveyorBelt", "coordinateTransformation": "0x05010301",
         "conveyorBelt": "0x05010103", "masterRefPos": 2.5, "initialObjectPos": [1, -2], "offsetMode": 1,
         "dynLimit": {"velocity": 10, "jerk": 1000}},
        {"timeMs": 1, "group": "0x05010100", "command": "TrackGroup3D", "transformation": 7, "masters": [3, 0, 5],
         "referencePositions": [0.5, 0, -0.5]},
        {"timeMs": 2, "group": "0x05010100", "command": "TrackConveyorBelt", "coordinateTransformation": 0}])"),
                               c, error))
        << error;
    const auto& belt = c.commands[0].record;
    // A fixed part of 96 bytes and two initial positions of 8 bytes each give 112, the size the
    // record also states at 4. With no positions the record stays at 96, as the other two commands
    // show.
    ASSERT_EQ(belt.size(), 96u + 16);
    EXPECT_EQ(At<uint32_t>(belt, 0), 100u);
    EXPECT_EQ(At<uint32_t>(belt, 4), 112u);
    EXPECT_EQ(At<uint32_t>(belt, 8), 0x05010301u);
    EXPECT_EQ(At<double>(belt, 16), 2.5);
    // The limits start at 40 here, so velocity is at 40, acceleration at 48 and jerk at 64. The
    // acceleration was not given and holds #Default.
    EXPECT_EQ(At<double>(belt, 40), 10.0);
    EXPECT_EQ(At<uint64_t>(belt, 48), kDefaultBits);
    EXPECT_EQ(At<double>(belt, 64), 1000.0);
    EXPECT_EQ(At<uint32_t>(belt, 76), 0x05010103u);
    EXPECT_EQ(At<uint16_t>(belt, 80), 1u);
    EXPECT_EQ(At<uint32_t>(belt, 84), 2u);
    EXPECT_EQ(At<uint32_t>(belt, 88), 96u);
    EXPECT_EQ(At<double>(belt, 96), 1.0);
    EXPECT_EQ(At<double>(belt, 104), -2.0);
    EXPECT_EQ(c.commands[0].feedbackKind, 0x201u);
    EXPECT_EQ(c.commands[0].feedbackSize, 12u);
    const auto& point = c.commands[1].record;
    ASSERT_EQ(point.size(), 96u);
    EXPECT_EQ(At<uint32_t>(point, 0), 115u);
    // The three masters are kept by position, at 12, 16 and 20, and a 0 in the middle stays in its
    // place. Their reference positions follow in the same order as doubles at 24, 32 and 40.
    EXPECT_EQ(At<uint32_t>(point, 12), 3u);
    EXPECT_EQ(At<uint32_t>(point, 16), 0u);
    EXPECT_EQ(At<uint32_t>(point, 20), 5u);
    EXPECT_EQ(At<double>(point, 24), 0.5);
    EXPECT_EQ(At<double>(point, 40), -0.5);
    EXPECT_EQ(At<uint32_t>(point, 84), 0u);
    const auto& ending = c.commands[2].record;
    ASSERT_EQ(ending.size(), 96u);
    // A transformation of 0 is a valid value and reaches the record. Leaving the key out is
    // something else: the parser refuses that as missing.
    EXPECT_EQ(At<uint32_t>(ending, 8), 0u);
}

TEST(AxisCommandsConfig, AnObjectThatTakesNoCommandsIsAConfigurationErrorAndNothingRuns) {
    using namespace axis_commands_config_detail;
    // The instance is an object of the configuration, so the parser's lookup passes and RunAxisDoc
    // expects no error from it. That the object takes no commands comes out in RunConfiguration,
    // which must then report a configuration error, leave `ran` false and still give back what it
    // had set up.
    const AxisRun run = RunAxisDoc(AxisDoc(R"([{"timeMs": 0, "axis": "0x05010000", "command": "Stop"}])"));
    EXPECT_EQ(run.report.status, kRunBadConfig);
    EXPECT_EQ(run.report.error, "commands[0] (\"Stop\").axis: \"MC Instance\" (0x05010000) takes no commands");
    EXPECT_FALSE(run.report.ran);
    EXPECT_TRUE(run.report.leaks.Clean());
}

// Shows the two ways a command can fail in a run. A refusal at the check gives a code in `result`;
// a failure at the start shows up in `errorId`, with the command printed as Done. Neither ends the
// run, whose status stays kRunOk.
TEST(AxisCommandsConfig, ARefusedCommandIsReportedWithItsCodeAndTheRunGoesOn) {
    using namespace axis_commands_config_detail;
    // Refused at its check (a negative velocity), failed at its start (beyond
    // the upper limit 110); the move after them runs.
    const AxisRun run = RunAxisDoc(AxisDoc(R"([
        {"timeMs": 0, "axis": "0x05010100", "command": "MoveAbsolute", "targetPosition": 5,
         "dynLimit": {"velocity": -1}},
        {"timeMs": 0, "axis": "0x05010100", "command": "MoveAbsolute", "targetPosition": 200},
        {"timeMs": 10, "axis": "0x05010100", "command": "MoveAbsolute", "targetPosition": 1,
         "dynLimit": {"velocity": 100, "acceleration": 1000, "deceleration": 1000, "jerk": 10000}}])",
                                           R"({"timeMs": 200})"));
    // The joined lines serve as failure text, so that a missing message can be compared with what
    // was really printed.
    std::string all;
    for (const auto& l : run.lines) all += l + "\n";
    EXPECT_EQ(run.report.status, kRunOk) << run.report.error;
    ASSERT_EQ(run.report.commands.size(), 3u);
    // The codes are written as unsigned hex with the top bit set and converted to int32_t, because
    // the report holds them as signed values.
    EXPECT_EQ(run.report.commands[0].result, int32_t(0x98118146u));
    EXPECT_TRUE(run.Printed("0.000 s commands[0] (\"MoveAbsolute\") on \"Axis1\" (0x05010100): refused (0x98118146)"))
        << all;
    // The command layer's own message, with the axis and the cycle's time.
    EXPECT_TRUE(run.Printed("0.000 s \"Axis1\" (0x05010100): MC_MoveAbsolute")) << all;
    EXPECT_EQ(run.report.commands[1].errorId, int32_t(0x98118182u));
    EXPECT_TRUE(run.Printed("commands[1] (\"MoveAbsolute\") on \"Axis1\" (0x05010100): Done, error 0x98118182"))
        << all;
    // The run of 200 ms leaves room for this move. Starting from rest at 0, a distance of 1 under
    // jerk 10000 needs at least 4 * cbrt(1 / 20000), about 0.147 s, without reaching the velocity
    // or acceleration limit. Begun at 10 ms it ends near 157 ms, which the default run of 100 ms
    // would cut off.
    EXPECT_EQ(run.report.commands[2].result, 0);
    EXPECT_EQ(run.report.commands[2].state, 3u);  // Done
    EXPECT_EQ(run.report.commands[2].errorId, 0);
    EXPECT_TRUE(run.report.leaks.Clean());
}

// The dwell {0x1087, 24: dwell time at 8, buffer mode at 16} and the wait
// {0xAE, 32: tolerance, wait and timeout at 8, 16, 24; the 12-byte
// feedback}, and what the axis refuses of them: a dwell that is not
// Buffered, a timeout not beyond the wait.
TEST(AxisCommandsConfig, TheDwellAndTheWaitHoldTheirLayoutsAndTheirChecksReachTheRun) {
    using namespace axis_commands_config_detail;
    // The same text is first parsed for its layouts and then run. The first two entries are well
    // formed for the parser and are refused later by the axis: a dwell with "Aborting", and a
    // timeout of 0.02 that equals the wait where it has to be longer. The last two are the valid
    // ones, the dwell queued behind the wait.
    const std::string commands = R"([
        {"timeMs": 0, "axis": "0x05010100", "command": "DwellTime", "dwellTime": 0.01, "bufferMode": "Aborting"},
        {"timeMs": 0, "axis": "0x05010100", "command": "WaitForStableActualPosition", "positionTolerance": 0.1,
         "waitDuration": 0.02, "timeoutDuration": 0.02},
        {"timeMs": 0, "axis": "0x05010100", "command": "WaitForStableActualPosition", "positionTolerance": 0.1,
         "waitDuration": 0.02},
        {"timeMs": 0, "axis": "0x05010100", "command": "DwellTime", "dwellTime": 0.01, "bufferMode": "Buffered"}])";
    RunConfig c;
    std::string error;
    ASSERT_TRUE(ParseRunConfig(AxisDoc(commands), c, error)) << error;
    ASSERT_EQ(c.commands.size(), 4u);
    const auto& dwell = c.commands[3].record;
    ASSERT_EQ(dwell.size(), 24u);
    EXPECT_EQ(At<uint32_t>(dwell, 0), 0x1087u);
    EXPECT_EQ(At<double>(dwell, 8), 0.01);
    EXPECT_EQ(At<uint16_t>(dwell, 16), 1u);
    EXPECT_EQ(c.commands[3].feedbackKind, 1u);
    const auto& wait = c.commands[2].record;
    ASSERT_EQ(wait.size(), 32u);
    EXPECT_EQ(At<uint32_t>(wait, 0), 0xAEu);
    EXPECT_EQ(At<double>(wait, 8), 0.1);
    EXPECT_EQ(At<double>(wait, 16), 0.02);
    EXPECT_EQ(At<uint64_t>(wait, 24), kIgnoreBits);  // no timeout: #Ignore
    EXPECT_EQ(c.commands[2].feedbackKind, 0x106u);
    EXPECT_EQ(c.commands[2].feedbackSize, 12u);
    // Both need the buffer mode and their durations.
    EXPECT_FALSE(ParseRunConfig(
        AxisDoc(R"([{"timeMs": 0, "axis": "0x05010100", "command": "DwellTime", "dwellTime": 1}])"), c, error));
    // The buffer mode of a dwell has no default, unlike that of the moves, so leaving it out is an
    // error already when parsing.
    EXPECT_NE(error.find("missing \"bufferMode\" (DwellTime needs it)"), std::string::npos) << error;

    // The default 100 ms are enough: the wait takes 0.02 s and the buffered dwell after it 0.01 s,
    // about 30 ms together.
    const AxisRun run = RunAxisDoc(AxisDoc(commands));
    std::string all;
    for (const auto& l : run.lines) all += l + "\n";
    EXPECT_EQ(run.report.status, kRunOk) << run.report.error;
    ASSERT_EQ(run.report.commands.size(), 4u);
    // The results are found by the index in the command list, so a refused command keeps its place
    // in the report and the later ones do not move up.
    EXPECT_EQ(run.report.commands[0].result, int32_t(0x9811813Cu)) << all;
    EXPECT_EQ(run.report.commands[1].result, int32_t(0x981181B7u)) << all;
    // At rest where the drive follows exactly: the wait is done after its
    // duration, then the dwell after its own.
    EXPECT_EQ(run.report.commands[2].result, 0) << all;
    EXPECT_EQ(run.report.commands[2].state, 3u) << all;
    EXPECT_EQ(run.report.commands[3].result, 0) << all;
    EXPECT_EQ(run.report.commands[3].state, 3u) << all;
    EXPECT_TRUE(run.Printed("commands[0] (\"DwellTime\") on \"Axis1\" (0x05010100): refused (0x9811813C)")) << all;
    EXPECT_TRUE(run.report.leaks.Clean());
}

// A planar group's membership rows: AddToGroup {4107, 16, group object id at
// 8, 12 to 15 not read}, RemoveFromGroup {4108, 16, 8 to 15 not read}; the
// row's target is "axis" (the mover, track or environment), "group" a field.
TEST(AxisCommandsConfig, ThePlanarGroupRowsHoldTheirLayouts) {
    using namespace axis_commands_config_detail;
    RunConfig c;
    std::string error;
    ASSERT_TRUE(ParseRunConfig(AxisDoc(R"([
        {"timeMs": 0, "axis": "0x05010100", "command": "AddToGroup", "group": "0x05010000"},
        {"timeMs": 1, "axis": "0x05010100", "command": "RemoveFromGroup"}])"),
                               c, error))
        << error;
    ASSERT_EQ(c.commands.size(), 2u);
    const std::vector<uint8_t>& add = c.commands[0].record;
    ASSERT_EQ(add.size(), 16u);
    EXPECT_EQ(At<uint32_t>(add, 0), 4107u);
    EXPECT_EQ(At<uint32_t>(add, 4), 16u);
    EXPECT_EQ(At<uint32_t>(add, 8), 0x05010000u);
    // The bytes the receiver does not read are still expected to be zero, so the record does not
    // depend on leftover memory. For RemoveFromGroup one 64-bit read covers 8 to 15 at once.
    EXPECT_EQ(At<uint32_t>(add, 12), 0u);
    // The target comes from "axis" although the command also has a "group". For this command the
    // group is a field inside the record and must not replace the target id.
    EXPECT_EQ(c.commands[0].oid, 0x05010100u);
    EXPECT_EQ(c.commands[0].feedbackKind, 0x301u);
    EXPECT_EQ(c.commands[0].feedbackSize, 20u);
    const std::vector<uint8_t>& remove = c.commands[1].record;
    ASSERT_EQ(remove.size(), 16u);
    EXPECT_EQ(At<uint32_t>(remove, 0), 4108u);
    EXPECT_EQ(At<uint32_t>(remove, 4), 16u);
    EXPECT_EQ(At<uint64_t>(remove, 8), 0u);
    EXPECT_EQ(c.commands[1].oid, 0x05010100u);
    // The group is required.
    EXPECT_FALSE(ParseRunConfig(AxisDoc(R"([{"timeMs": 0, "axis": "0x05010100", "command": "AddToGroup"}])"), c, error));
    EXPECT_NE(error.find("missing \"group\" (AddToGroup needs it)"), std::string::npos) << error;
}

// Every planar row against the record the command's receiver reads: type,
// size and each field's offset and width, written out from the command
// layouts rather than from the table.
TEST(AxisCommandsConfig, PlanarRowsFollowTheirCommandLayouts) {
    // One field a document may give, by its key, with its place and width in the record. Bytes
    // that no key fills are not listed, so the fields need not cover the whole record:
    // MoveToPosition leaves 40 to 47 out.
    struct Field {
        const char* key;
        uint32_t offset;
        uint32_t width;
    };
    struct Row {
        const char* name;
        uint32_t type;
        uint32_t size;
        std::vector<Field> fields;
    };
    // MoveToPosition and LeaveTrack use this list as it is, so a change here alters the
    // expectation for both.
    const std::vector<Field> toPosition = {{"x", 8, 8},         {"y", 16, 8},        {"c", 24, 8},
                                           {"part", 32, 4},     {"dynamics", 36, 4}, {"useOrientation", 48, 1}};
    const std::vector<Field> single = {{"value", 8, 8}, {"mode", 16, 2}, {"dynamics", 20, 4}};
    // Takes the list by value and appends to the copy, so MoveX, MoveY and MoveC can each extend
    // `single` without touching the shared one.
    auto with = [](std::vector<Field> a, std::initializer_list<Field> b) {
        a.insert(a.end(), b);
        return a;
    };
    // The numbers are written by hand on purpose: taken from the command table they would agree
    // with any mistake in it. In the two gear rows the list of three tracks comes last and sets
    // the size, 136 + 12 = 148 and 112 + 12 = 124.
    const Row rows[] = {
        {"AddStator", 4150, 24, {{"lowerX", 8, 8}, {"lowerY", 16, 8}}},
        {"Clear", 4151, 16, {}},
        {"CreateBoundary", 4155, 16, {}},
        {"ActivatePosition", 4156, 16, {{"positionIndex", 8, 4}, {"part", 12, 4}}},
        {"AllowEnable", 4161, 16, {{"part", 8, 4}}},
        {"ForceEnable", 4164, 16, {{"part", 8, 4}}},
        {"ForceDisable", 4186, 16, {{"part", 8, 4}}},
        {"PartReset", 4187, 16, {{"part", 8, 4}}},
        {"InitializeNeighborSystem", 4210, 16, {{"address", 8, 8}}},
        {"DetectMoversNeighborSystem", 4211, 16, {{"address", 8, 8}}},
        {"EnableNeighborSystem", 4191, 16, {{"address", 8, 8}}},
        {"DisableNeighborSystem", 4222, 16, {{"address", 8, 8}}},
        {"ResetNeighborSystem", 4197, 16, {{"address", 8, 8}}},
        {"MoverEnable", 4113, 16, {}},
        {"MoverDisable", 4114, 16, {}},
        {"MoverReset", 4116, 16, {}},
        {"SetPosition", 4117, 40, {{"x", 8, 8}, {"y", 16, 8}, {"c", 24, 8}, {"part", 32, 4}}},
        {"MoveToPosition", 4167, 56, toPosition},
        {"MoverHalt", 4173, 16, {{"dynamics", 8, 4}}},
        {"MoveX", 4201, 32, with(single, {{"refSys", 24, 4}})},
        {"MoveY", 4202, 32, with(single, {{"refSys", 24, 4}})},
        {"MoveC", 4206, 32, with(single, {{"direction", 24, 2}, {"turns", 28, 4}})},
        {"JoinTrack", 4162, 32, {{"track", 8, 4}, {"dynamics", 12, 4}, {"useOrientation", 24, 1}}},
        {"LeaveTrack", 4163, 56, toPosition},
        {"MoveOnTrack", 4212, 88,
         {{"targetPosition", 8, 8}, {"gap", 16, 8}, {"direction", 24, 2}, {"turns", 28, 4}, {"modTol", 32, 8},
          {"limits", 40, 32}, {"track", 76, 4}, {"dynMode", 80, 2}, {"gapMode", 82, 2}}},
        {"MoveOnTrackVelocity", 4207, 72,
         {{"velocity", 8, 8}, {"gap", 16, 8}, {"limits", 24, 32}, {"track", 60, 4}, {"dynMode", 64, 2},
          {"gapMode", 66, 2}}},
        {"HaltOnTrack", 4208, 40, {{"limits", 8, 32}}},
        // At least 144 bytes and the list of three tracks.
        {"GearInPosOnTrackWithMasterMover", 4176, 148,
         {{"master", 8, 4}, {"masterTrack", 12, 4}, {"followMover", 16, 1}, {"limits", 40, 32}, {"gap", 72, 8},
          {"syncTolDist", 80, 8}, {"masterSyncPosition", 88, 8}, {"slaveSyncPosition", 96, 8},
          {"slaveTrack", 104, 4}, {"allowedSlaveSyncDir", 128, 2}, {"trackCount", 132, 4}, {"tracks", 136, 12}}},
        {"StartAxisSetpointGeneration", 4259, 64,
         {{"gap", 8, 8}, {"limits", 16, 32}, {"track", 52, 4}, {"gapMode", 56, 2}}},
        // At least 120 bytes and the list of three tracks.
        {"GearInPosOnTrack", 4185, 124,
         {{"masterAxis", 8, 4}, {"limits", 16, 32}, {"gap", 48, 8}, {"syncTolDist", 56, 8},
          {"masterSyncPosition", 64, 8}, {"slaveSyncPosition", 72, 8}, {"slaveTrack", 80, 4},
          {"allowedSlaveSyncDir", 104, 2}, {"trackCount", 108, 4}, {"tracks", 112, 12}}},
        {"LeaveSystemAt", 4198, 64,
         {{"gap", 8, 8}, {"limits", 16, 32}, {"connection", 52, 4}, {"dynMode", 56, 2}, {"gapMode", 58, 2}}},
        {"AdoptTrackOrientation", 4181, 24, {{"direction", 8, 2}, {"turns", 12, 4}, {"dynamics", 16, 4}}},
    };
    // Gives the bytes a field kind takes up in the record. A DynLimit is 32 because it holds four
    // doubles. Every kind not named counts as 4, so a new kind of another width needs its own case
    // here, or its rows are compared with the wrong width.
    auto width = [](HostFieldKind k) -> uint32_t {
        switch (k) {
            case HostFieldKind::Number: return 8;
            case HostFieldKind::Unsigned16: return 2;
            case HostFieldKind::Flag: return 1;
            case HostFieldKind::DynLimit: return 32;
            case HostFieldKind::Unsigned32x3: return 12;
            case HostFieldKind::NuxAddress: return 8;
            default: return 4;
        }
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const HostCommandSpec* spec = FindHostCommand(row.name, std::strlen(row.name));
        // The lines below use `spec`, so a name missing from the table ends the test here and the
        // rows after it are not looked at.
        ASSERT_NE(spec, nullptr);
        EXPECT_EQ(spec->type, row.type);
        EXPECT_EQ(spec->size, row.size);
        // Counts the used entries at the front of a fixed array, where an entry without a key
        // marks the end. The bound is tested first, so a row that uses every entry is not read
        // past its end.
        size_t given = 0;
        while (given < kHostCommandMaxFields && spec->fields[given].key) ++given;
        // Together with the lookup below this works in both directions: every expected key must be
        // found, and an equal count leaves no room for a further field in the table that this list
        // does not know.
        EXPECT_EQ(given, row.fields.size());
        for (const Field& f : row.fields) {
            const HostCommandField* found = nullptr;
            // Fields are matched by key and not by position, so their order in the table is free;
            // what counts is offset and width.
            for (size_t i = 0; i < given; ++i)
                if (std::string(spec->fields[i].key) == f.key) found = &spec->fields[i];
            ASSERT_NE(found, nullptr) << f.key;
            EXPECT_EQ(found->offset, f.offset) << f.key;
            EXPECT_EQ(width(found->kind), f.width) << f.key;
        }
    }
}
