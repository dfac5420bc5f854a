// The host's planar part and examples/planar_environment.json: the simulated
// drive steps as CiA 402 asks; the part answers the environment's part table
// (size probe, default part without positions, registered tiles); kvhost runs
// the example to OP and back clean, the Pex reads show the stators and the
// part records, and the ForceEnable enables the part through its drive.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "axis_trace_support.h"
#include "host/config_runner.h"
#include "host/requester_command.h"
#include "runtime/commands/command_status.h"
#include "planar/host_planar_part.h"

namespace {

using Drive = SimulatedCia402Drive;

// Status reads until the drive shows `word`; -1 when it does not within 50.
int ReadsUntil(Drive& d, uint16_t word) {
    for (int i = 1; i <= 50; ++i)
        if (d.ReadStatus() == word) return i;
    return -1;
}

TEST(SimulatedCia402Drive, StepsOneTransitionPerDelayAsTheControlWordAsks) {
    for (uint32_t delay : {0u, 1u, 3u}) {
        SCOPED_TRACE(delay);
        Drive d(delay);
        EXPECT_EQ(d.ReadStatus(), 0x0040);  // nothing asked
        d.WriteControl(0x0006);              // shutdown
        EXPECT_EQ(ReadsUntil(d, 0x0021), int(delay) + 1);
        d.WriteControl(0x000F);  // enable operation: switched on first, then enabled
        EXPECT_EQ(ReadsUntil(d, 0x0023), int(delay) + 1);
        EXPECT_EQ(ReadsUntil(d, 0x1027), int(delay) + 1);
        d.WriteControl(0x0007);  // disable operation
        EXPECT_EQ(ReadsUntil(d, 0x0023), int(delay) + 1);
        d.WriteControl(0x0000);  // disable voltage
        EXPECT_EQ(ReadsUntil(d, 0x0040), int(delay) + 1);
        d.WriteControl(0x0007);  // switch on is no transition from switch-on disabled
        for (int i = 0; i < 10; ++i) EXPECT_EQ(d.ReadStatus(), 0x0040);
    }
}

TEST(SimulatedCia402Drive, FaultHoldsUntilSwitchedOffAndResetOnARisingEdge) {
    Drive d(0);
    d.WriteControl(0x0006);
    d.ReadStatus();
    d.WriteControl(0x000F);
    d.ReadStatus();
    ASSERT_EQ(d.ReadStatus(), 0x1027);
    d.SetFault(true);
    EXPECT_EQ(d.ReadStatus(), 0x0008);
    d.WriteControl(0x0080);  // reset while the fault is on: nothing
    EXPECT_EQ(d.ReadStatus(), 0x0008);
    d.SetFault(false);
    EXPECT_EQ(d.ReadStatus(), 0x0008);  // the edge came while the fault held
    d.WriteControl(0x0000);
    d.WriteControl(0x0080);
    EXPECT_EQ(d.ReadStatus(), 0x0040);
    d.WriteControl(0x0006);
    EXPECT_EQ(d.ReadStatus(), 0x0021);
}

template <class T>
std::vector<uint8_t> Bytes(const T& v) {
    std::vector<uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

TEST(HostPlanarPart, AnswersThePartTableTheEnvironmentReads) {
    auto* part = new HostPlanarPart;
    IServedObject* o = part;
    uint32_t length = 0;
    // Without positions: the default part.
    EXPECT_EQ(o->GetObjPara(kPidHostPartPositions, &length, nullptr, 0), kHrUnknownParameter);
    const int32_t positions[6] = {1, 0, 0, 1, 480, 0};
    ASSERT_EQ(o->SetObjPara(kPidHostPartPositions, 24, positions, 0), kHrUnknownParameter);  // init only
    struct Write {
        uint32_t pid;
        std::vector<uint8_t> bytes;
        HRESULT result;
    } writes[] = {
        {kPidHostPartActiveIndex, Bytes(uint16_t{2}), S_OK_},
        {kPidHostPartActiveIndex, Bytes(uint32_t{2}), kHrWrongSize},
        {kPidHostPartControlWord, Bytes(uint16_t{6}), S_OK_},
        {kPidHostPartDriveFault, Bytes(uint16_t{1}), kHrWrongSize},
        {kPidHostPartFixed, Bytes(uint8_t{1}), kHrUnknownParameter},  // init only
        {kPidHostPartStatusWord, Bytes(uint16_t{0x27}), kHrUnknownParameter},
        {kPidHostPartTileCount, Bytes(uint32_t{3}), kHrUnknownParameter},
    };
    for (const Write& w : writes)
        EXPECT_EQ(o->SetObjPara(w.pid, uint32_t(w.bytes.size()), w.bytes.data(), 0), w.result) << std::hex << w.pid;
    uint16_t index = 0;
    length = 2;
    ASSERT_EQ(o->GetObjPara(kPidHostPartActiveIndex, &length, &index, 0), S_OK_);
    EXPECT_EQ(index, 2);
    // A status word read of a short buffer is refused and steps nothing.
    uint8_t one = 0;
    length = 1;
    EXPECT_EQ(o->GetObjPara(kPidHostPartStatusWord, &length, &one, 0), kHrWrongSize);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(part->StatusReads(), 0u);
    uint32_t count = 7;
    length = 4;
    ASSERT_EQ(o->GetObjPara(kPidHostPartTileCount, &length, &count, 0), S_OK_);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(o->Release(), 0u);
}

TEST(PlanarEnvironmentExample, KvhostRunsItToOpAndBackClean) {
    using namespace axis_trace_support;
    const std::string out = RunKvhost("run " + std::string(KV_TEST_EXAMPLE_DIR) + "/planar_environment.json");
    ASSERT_NE(out.find("kvhost: ok\n\nexit status 0"), std::string::npos) << out;
    for (const std::string& line : std::vector<std::string>{
             "\"Environment\" (0x05030200): OP",
             "pex[0] read 0x050300C7 of 0x05030200: 0x00000000, 4 bytes: 08000000",
             // Read before the first cycle fills the part table: the size only.
             "pex[1] read 0x050300E2 of 0x05030200: 0x00000000, 80 bytes: " + std::string(160, '0') + "\n",
             "0.100 s commands[0] (\"ForceEnable\") on \"Environment\" (0x05030200): Active",
             "commands[0] (\"ForceEnable\"): result 0x00000000, last state Done",
             "no live allocation left, every server reference returned"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    const size_t active = out.find("(\"ForceEnable\") on \"Environment\" (0x05030200): Active");
    const size_t done = out.find("(\"ForceEnable\") on \"Environment\" (0x05030200): Done");
    ASSERT_LT(active, done) << out;
    // Done once the drive took its three steps (shutdown, switch on, enable
    // operation), each two cycles of delay and the step's own: at least 9 ms
    // after the MPT cycle at 0.100 s took the command in.
    const size_t lineStart = out.rfind('\n', done) + 1;
    const double doneAt = std::stod(out.substr(lineStart, done - lineStart));
    EXPECT_GE(doneAt, 0.109) << out;
    EXPECT_LT(doneAt, 0.150) << out;
}

// The planar feedback record: {state, error id, detail word, detail value}.
TEST(HostRequesterCommand, PrintsEachChangeOfAPlanarFeedbackWithItsDetail) {
    auto* c = new HostRequesterCommand(std::vector<uint8_t>(16, 0), 0x301, 20, 0, 0);
    std::vector<std::string> lines;
    c->report = [&](const HostCommandChange& change) { lines.push_back(DescribeCommandChange(change)); };
    struct Record {
        int32_t state, error;
        uint32_t word[2];
        uint32_t value;
    };
    const Record records[] = {
        {2, 0, {0, 0}, 0},                             // Active
        {2, 0, {0, 0}, 0},                             // the same: no line
        {2, 0, {4, 0x05030120}, 0x0130},               // only the detail moved
        {4, int32_t(0x9811813Eu), {1, 0}, 5},          // failed with a detail
    };
    for (const Record& r : records) {
        HRESULT code = 0;
        c->CommandWriteFeedback(&code, &r, 20);
        EXPECT_EQ(code, S_OK_);
    }
    HRESULT code = 0;
    c->CommandWriteFeedback(&code, &records[0], 8);  // another size: refused
    EXPECT_EQ(code, kHrWrongSize);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Active");
    EXPECT_EQ(lines[1], "Active, detail {0x0503012000000004, 304}");
    EXPECT_EQ(lines[2], std::string(CommandStateName(4)) + ", error 0x9811813E, detail {0x0000000000000001, 5}");
    c->report = nullptr;
    c->Release();
}

struct PartRecord {
    uint32_t objectId;
    uint16_t state;
    uint16_t activeIndex;
    uint32_t frameId;
    uint32_t padding;
    double x, y;
    uint8_t forceDisabled;
    uint8_t padding2[7];
};
static_assert(sizeof(PartRecord) == 40);

TEST(PlanarEnvironmentExample, TheForcedPartIsEnabledThroughItsDrive) {
    RunConfig config;
    std::string error;
    ASSERT_TRUE(LoadRunConfig(std::string(KV_TEST_EXAMPLE_DIR) + "/planar_environment.json", config, error)) << error;
    std::vector<PartRecord> records;
    std::vector<uint16_t> controlWords;
    std::vector<int> driveStates;
    std::vector<uint64_t> statusReads, controlWrites;
    RunOptions options;
    options.moduleDir = KV_TEST_MODULE_DIR;
    options.echo = false;
    options.print = [](const std::string&) {};
    options.afterRun = [&](ObjectServer& server) {
        void* p = nullptr;
        ASSERT_EQ(server.GetObjectByOid(0x05030200, kIidServedObject, &p), S_OK_);
        auto* env = static_cast<IServedObject*>(p);
        records.resize(2);
        uint32_t length = 80;
        EXPECT_EQ(env->GetObjPara(0x050300E2, &length, records.data(), 0), S_OK_);
        EXPECT_EQ(length, 80u);
        env->Release();
        for (uint32_t oid : {0x05030110u, 0x05030120u}) {
            ASSERT_EQ(server.GetObjectByOid(oid, kIidServedObject, &p), S_OK_);
            auto* part = static_cast<HostPlanarPart*>(static_cast<IServedObject*>(p));
            driveStates.push_back(part->DriveState());
            statusReads.push_back(part->StatusReads());
            controlWrites.push_back(part->ControlWrites());
            part->Release();
        }
    };
    const RunReport r = RunConfiguration(config, options);
    EXPECT_EQ(r.status, kRunOk) << r.error;
    ASSERT_EQ(records.size(), 2u);
    // Records in the model's order; the forced part is Enabled (3), the
    // other one not.
    const PartRecord& forced = records[0].objectId == 0x05030110u ? records[0] : records[1];
    const PartRecord& other = records[0].objectId == 0x05030110u ? records[1] : records[0];
    EXPECT_EQ(forced.objectId, 0x05030110u);
    EXPECT_EQ(other.objectId, 0x05030120u);
    EXPECT_EQ(forced.state, 3u);
    EXPECT_NE(other.state, 3u);
    // The records the run's part table holds, on coordinate system 1.
    for (const PartRecord* p : {&forced, &other}) {
        EXPECT_EQ(p->activeIndex, 1u);
        EXPECT_EQ(p->frameId, 1u);
        EXPECT_EQ(p->y, 0.0);
    }
    EXPECT_EQ(forced.x, 0.0);
    EXPECT_EQ(other.x, 480.0);
    ASSERT_EQ(driveStates.size(), 2u);
    EXPECT_EQ(driveStates[0], Drive::kOperationEnabled);
    EXPECT_EQ(driveStates[1], Drive::kSwitchOnDisabled);
    // The status word is read in every execution cycle (300 of them at OP).
    EXPECT_EQ(statusReads[0], statusReads[1]);
    EXPECT_GE(statusReads[0], 299u);
    // The control word only while the forced part's drive had a request:
    // from the ForceEnable until it was enabled, never for the other part.
    EXPECT_EQ(controlWrites[1], 0u);
    EXPECT_GE(controlWrites[0], 3u);
    EXPECT_LE(controlWrites[0], 20u);
    ASSERT_EQ(r.commands.size(), 1u);
    EXPECT_EQ(r.commands[0].result, 0);
    EXPECT_TRUE(r.leaks.Clean());
}

// The example's ForceEnable naming a part the environment does not hold:
// the command fails with the lookup's code, no drive is asked anything.
TEST(PlanarEnvironmentExample, AForceEnableOfAnUnknownPartFailsAndTouchesNoDrive) {
    std::ifstream file(std::string(KV_TEST_EXAMPLE_DIR) + "/planar_environment.json");
    std::stringstream text;
    text << file.rdbuf();
    std::string doc = text.str();
    const std::string named = "\"command\": \"ForceEnable\",\n      \"part\": \"0x05030110\"";
    const size_t at = doc.find(named);
    ASSERT_NE(at, std::string::npos);
    doc.replace(at, named.size(), "\"command\": \"ForceEnable\", \"part\": \"0x00004444\"");
    RunConfig config;
    std::string error;
    ASSERT_TRUE(ParseRunConfig(doc, config, error)) << error;
    std::vector<uint64_t> controlWrites;
    RunOptions options;
    options.moduleDir = KV_TEST_MODULE_DIR;
    options.echo = false;
    options.print = [](const std::string&) {};
    options.afterRun = [&](ObjectServer& server) {
        for (uint32_t oid : {0x05030110u, 0x05030120u}) {
            void* p = nullptr;
            ASSERT_EQ(server.GetObjectByOid(oid, kIidServedObject, &p), S_OK_);
            auto* part = static_cast<HostPlanarPart*>(static_cast<IServedObject*>(p));
            controlWrites.push_back(part->ControlWrites());
            part->Release();
        }
    };
    const RunReport r = RunConfiguration(config, options);
    EXPECT_EQ(r.status, kRunOk) << r.error;
    ASSERT_EQ(r.commands.size(), 1u);
    EXPECT_EQ(uint32_t(r.commands[0].errorId), 0x98118192u);
    EXPECT_EQ(r.commands[0].state, uint32_t(kCommandDone));
    EXPECT_EQ(controlWrites, (std::vector<uint64_t>{0, 0}));
    EXPECT_TRUE(r.leaks.Clean());
}

// ActivatePosition with the documented keys: part 2 gets a second position
// (x 960 on coordinate system 1) and is sent there (index 2, the first
// being 1); its record then shows
// the index and the position, the command ends Done without an error.
TEST(PlanarEnvironmentExample, ActivatePositionMovesThePartItNames) {
    std::ifstream file(std::string(KV_TEST_EXAMPLE_DIR) + "/planar_environment.json");
    std::stringstream text;
    text << file.rdbuf();
    std::string doc = text.str();
    const std::string second = "01000000E001000000000000";
    const size_t at = doc.find(second);
    ASSERT_NE(at, std::string::npos);
    doc.insert(at + second.size(), "01000000C003000000000000");
    const size_t commands = doc.find("\"commands\": [");
    ASSERT_NE(commands, std::string::npos);
    doc.insert(commands + 13, R"({"timeMs": 50, "axis": "0x05030200", "command": "ActivatePosition",
                                  "part": "0x05030120", "positionIndex": 2}, )");
    RunConfig config;
    std::string error;
    ASSERT_TRUE(ParseRunConfig(doc, config, error)) << error;
    std::vector<PartRecord> records(2);
    std::vector<std::string> lines;
    RunOptions options;
    options.moduleDir = KV_TEST_MODULE_DIR;
    options.echo = false;
    options.print = [&](const std::string& line) { lines.push_back(line); };
    options.afterRun = [&](ObjectServer& server) {
        void* p = nullptr;
        ASSERT_EQ(server.GetObjectByOid(0x05030200, kIidServedObject, &p), S_OK_);
        auto* env = static_cast<IServedObject*>(p);
        uint32_t length = 80;
        EXPECT_EQ(env->GetObjPara(0x050300E2, &length, records.data(), 0), S_OK_);
        env->Release();
    };
    const RunReport r = RunConfiguration(config, options);
    EXPECT_EQ(r.status, kRunOk) << r.error;
    ASSERT_EQ(r.commands.size(), 2u);
    EXPECT_EQ(r.commands[0].result, 0);
    const PartRecord& moved = records[0].objectId == 0x05030120u ? records[0] : records[1];
    const PartRecord& other = records[0].objectId == 0x05030120u ? records[1] : records[0];
    ASSERT_EQ(moved.objectId, 0x05030120u);
    EXPECT_EQ(moved.activeIndex, 2u);
    EXPECT_EQ(moved.frameId, 1u);
    EXPECT_EQ(moved.x, 960.0);
    EXPECT_EQ(moved.y, 0.0);
    EXPECT_EQ(other.x, 0.0);
    bool done = false;
    for (const std::string& line : lines)
        done |= line.find("(\"ActivatePosition\") on \"Environment\" (0x05030200): Done") != std::string::npos &&
                line.find("error") == std::string::npos;
    EXPECT_TRUE(done);
    EXPECT_TRUE(r.leaks.Clean());
}

// The fault switch thrown at 150 ms: the enabled part's drive reports Fault
// and the part goes to Error (5); the other part stays as it was.
TEST(PlanarEnvironmentExample, ADriveFaultPutsTheEnabledPartInError) {
    std::ifstream file(std::string(KV_TEST_EXAMPLE_DIR) + "/planar_environment.json");
    std::stringstream text;
    text << file.rdbuf();
    std::string doc = text.str();
    const size_t run = doc.rfind("\"run\"");
    ASSERT_NE(run, std::string::npos);
    doc.insert(run, R"("set": [{"timeMs": 150, "object": "0x05030110", "pid": "0x05FF0081", "type": "bool",
                                 "value": true}], )");
    RunConfig config;
    std::string error;
    ASSERT_TRUE(ParseRunConfig(doc, config, error)) << error;
    std::vector<PartRecord> records(2);
    std::vector<std::string> lines;
    RunOptions options;
    options.moduleDir = KV_TEST_MODULE_DIR;
    options.echo = false;
    options.print = [&](const std::string& line) { lines.push_back(line); };
    options.afterRun = [&](ObjectServer& server) {
        void* p = nullptr;
        ASSERT_EQ(server.GetObjectByOid(0x05030200, kIidServedObject, &p), S_OK_);
        auto* env = static_cast<IServedObject*>(p);
        uint32_t length = 80;
        EXPECT_EQ(env->GetObjPara(0x050300E2, &length, records.data(), 0), S_OK_);
        env->Release();
    };
    const RunReport r = RunConfiguration(config, options);
    EXPECT_EQ(r.status, kRunOk) << r.error;
    const PartRecord& forced = records[0].objectId == 0x05030110u ? records[0] : records[1];
    const PartRecord& other = records[0].objectId == 0x05030110u ? records[1] : records[0];
    EXPECT_EQ(forced.objectId, 0x05030110u);
    EXPECT_EQ(forced.state, 5u);
    EXPECT_NE(other.state, 5u);
    EXPECT_TRUE(r.leaks.Clean());
}

}  // namespace
