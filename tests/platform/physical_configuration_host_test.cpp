// The transformations of the loaded Movarin find the physical configuration
// through the host's category index: one configured, every transformation
// registers in it and none makes its own; two configured, a transformation
// cannot tell which and stays at INIT; none, the first makes a private one
// (object id 0xFFFFFFFF) and the next one finds and shares it. kvhost prints
// what each configuration holds.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "axis_trace_support.h"
#include "host/component_walk.h"
#include "host/host.h"
#include "host/init_param_builder.h"
#include "kinematics/graph/physical_configuration.h"
#include "movarin_host_support.h"

namespace {

using axis_trace_support::RunKvhost;

const std::string kConfigMovarin = std::string(KV_TEST_MODULE_DIR) + "/Movarin.kmx";
constexpr uint32_t kSharedArmClass = 0x05010018;   // KyS2D_CCc
constexpr uint32_t kSharedHeadClass = 0x05010093;  // KyS2D_CB
constexpr uint32_t kMachineOid = 0x05010400;
constexpr uint32_t kSecondOid = 0x05010405;
constexpr uint32_t kSharedArmOid = 0x05010401;
constexpr uint32_t kSharedHeadOid = 0x05010402;
constexpr HRESULT kAmbiguous = static_cast<HRESULT>(0x9811815Eu);

struct ConfigHost : MovarinObjectHost {
    ConfigHost() : MovarinObjectHost(kConfigMovarin) {}
    IComponentObject* Configuration(uint32_t oid) {
        IComponentObject* config = Make(kPhysicalConfigurationClass, oid, 0, "Machine");
        EXPECT_EQ(WalkComponentObject(host.server, config, kHostStateOp, nullptr), S_OK_);
        return config;
    }
    // The arm, or the head mounted on it, made and walked to `state`.
    HRESULT Arm(uint32_t state) {
        InitParamListBuilder list;
        list.Add<double>(0x05010020, 300.0).Add<double>(0x05010021, 200.0);
        return WalkComponentObject(host.server, Make(kSharedArmClass, kSharedArmOid, 0, "Arm"), state, list.List());
    }
    HRESULT Head(uint32_t state) {
        InitParamListBuilder list;
        list.Add<double>(0x05010023, 40.0);
        IComponentObject* head = Make(kSharedHeadClass, kSharedHeadOid, kSharedArmOid, "Head");
        return WalkComponentObject(host.server, head, state, list.List());
    }
    // The configuration of that object id through the server (null: none).
    IPhysConfigA* ConfigAt(uint32_t oid) {
        IPhysConfigA* config = nullptr;
        if (host.server.GetObjectByOid(oid, kIidPhysConfigA, reinterpret_cast<void**>(&config)) < 0) return nullptr;
        return config;
    }
};

uint32_t ConfigStateOf(IComponentObject* object) {
    uint32_t state = 0;
    EXPECT_EQ(object->GetObjState(&state), S_OK_);
    return state;
}

// Both transformations registered in `config` and their nodes in its graph.
void ExpectBothIn(IPhysConfigA* config) {
    ASSERT_NE(config, nullptr);
    for (uint32_t oid : {kSharedArmOid, kSharedHeadOid}) {
        KinComponentRef found{nullptr, 0};
        EXPECT_EQ(config->FindComponent(oid, &found), S_OK_) << std::hex << oid;
        EXPECT_NE(found.target, nullptr) << std::hex << oid;
        if (found.target) found.target->Release();
    }
    RtSharedPtr<CKinNodeGraph> graph;
    ASSERT_EQ(config->GetGraph(&graph), S_OK_);
    ASSERT_TRUE(graph);
    IKinNodeGraph& nodes = *graph.Get();
    RtSharedPtr<CTrafoCoreBase> arm = nodes.GetKinematicNode(kSharedArmOid);
    RtSharedPtr<CTrafoCoreBase> head = nodes.GetKinematicNode(kSharedHeadOid);
    EXPECT_TRUE(arm);
    EXPECT_TRUE(head);
    EXPECT_EQ(nodes.GetNodeDofCount(kSharedArmOid), 2u);
}

TEST(PhysicalConfigurationHost, OneConfiguredHoldsBothTransformationsAndNoneIsMade) {
    ConfigHost h;
    h.Configuration(kMachineOid);
    ASSERT_EQ(h.Arm(kHostStateOp), S_OK_);
    ASSERT_EQ(h.Head(kHostStateOp), S_OK_);
    EXPECT_EQ(h.ConfigAt(kPrivateConfigurationOid), nullptr);
    IPhysConfigA* config = h.ConfigAt(kMachineOid);
    ExpectBothIn(config);
    if (config) config->Release();
}

// The second configuration makes the lookup ambiguous: the arm stays at
// INIT, nothing of it left in either configuration, and no private one.
TEST(PhysicalConfigurationHost, TwoConfiguredRefuseATransformationAtInitToPreop) {
    ConfigHost h;
    h.Configuration(kMachineOid);
    h.Configuration(kSecondOid);
    EXPECT_EQ(h.Arm(kHostStatePreop), kAmbiguous);
    EXPECT_EQ(ConfigStateOf(h.objects[2]), kHostStateInit);
    EXPECT_EQ(h.ConfigAt(kPrivateConfigurationOid), nullptr);
    for (uint32_t oid : {kMachineOid, kSecondOid}) {
        IPhysConfigA* config = h.ConfigAt(oid);
        ASSERT_NE(config, nullptr);
        KinComponentRef found{nullptr, 0};
        EXPECT_EQ(config->FindComponent(kSharedArmOid, &found), kHrNotRegistered);
        config->Release();
    }
}

// None configured: the arm's own configuration is in the server under
// 0xFFFFFFFF while the arm is above INIT, the head finds it there and both
// share it; back at INIT it is gone.
TEST(PhysicalConfigurationHost, NoneConfiguredTheFirstMakesAPrivateOneTheNextSharesIt) {
    ConfigHost h;
    ASSERT_EQ(h.Arm(kHostStateOp), S_OK_);
    ASSERT_EQ(h.Head(kHostStateOp), S_OK_);
    IPhysConfigA* own = h.ConfigAt(kPrivateConfigurationOid);
    ExpectBothIn(own);
    if (own) own->Release();
    EXPECT_EQ(WalkComponentObject(h.host.server, h.objects[1], kHostStateInit, nullptr), S_OK_);
    EXPECT_EQ(WalkComponentObject(h.host.server, h.objects[0], kHostStateInit, nullptr), S_OK_);
    EXPECT_EQ(h.ConfigAt(kPrivateConfigurationOid), nullptr);
}

// The head without a parent object, mounted on the arm by its predecessor
// parameter (0x0501007B) in the init list: its node hangs under the arm's
// from PREOP to SAFEOP on.
TEST(PhysicalConfigurationHost, APredecessorParameterMountsTheNode) {
    ConfigHost h;
    h.Configuration(kMachineOid);
    ASSERT_EQ(h.Arm(kHostStateOp), S_OK_);
    InitParamListBuilder list;
    list.Add<double>(0x05010023, 40.0).Add<uint32_t>(0x0501007B, kSharedArmOid);
    IComponentObject* head = h.Make(kSharedHeadClass, kSharedHeadOid, 0, "Head");
    ASSERT_EQ(WalkComponentObject(h.host.server, head, kHostStateSafeop, list.List()), S_OK_);
    IPhysConfigA* config = h.ConfigAt(kMachineOid);
    ASSERT_NE(config, nullptr);
    RtSharedPtr<CKinNodeGraph> graph;
    ASSERT_EQ(config->GetGraph(&graph), S_OK_);
    config->Release();
    ASSERT_TRUE(graph);
    RtSharedPtr<CTrafoCoreBase> node = static_cast<IKinNodeGraph&>(*graph.Get()).GetKinematicNode(kSharedHeadOid);
    ASSERT_TRUE(node);
    ASSERT_TRUE(node->GetPoseNode()->HasParentNode());
    EXPECT_EQ(static_cast<uint32_t>(node->GetPoseNode()->GetParentNodeId()), kSharedArmOid);
}

// examples/physical_configuration.json: the arm and the head mounted on it
// in the one configured configuration.
TEST(PhysicalConfigurationHost, KvhostPrintsTheSharedConfiguration) {
    const std::string out =
        RunKvhost("run " + std::string(KV_TEST_EXAMPLE_DIR) + "/physical_configuration.json 2>&1");
    EXPECT_NE(out.find("\"Head\" (0x05010402): OP\n\"Machine\" (0x05010400): physical configuration of \"Arm\" "
                       "(0x05010401), \"Head\" (0x05010402)\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("private"), std::string::npos) << out;
    EXPECT_NE(out.find("kvhost: ok\n\nexit status 0"), std::string::npos) << out;
}

// The example with a second configuration, and with none.
TEST(PhysicalConfigurationHost, KvhostWithTwoConfigurationsOrNone) {
    std::ifstream file(std::string(KV_TEST_EXAMPLE_DIR) + "/physical_configuration.json");
    const std::string example((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string machine = R"("name": "Machine")";
    const size_t at = example.find(machine);
    ASSERT_NE(at, std::string::npos);
    const size_t entryEnd = example.find('}', at) + 1;
    const size_t entryStart = example.rfind('{', at);

    std::string two = example;
    two.insert(entryEnd, R"(,
    {"class": "Ky3_Qd6CoordinatedMotion_Core!KyPhysicalConfiguration", "oid": "0x05010405", "name": "Second"})");
    const std::string twoPath = ::testing::TempDir() + "physical_configuration_two.json";
    std::ofstream(twoPath) << two;
    std::string out = RunKvhost("run " + twoPath + " 2>&1");
    EXPECT_NE(out.find("objects[2] (\"Arm\"): INIT to PREOP failed (0x9811815E): it finds more than one physical "
                       "configuration: \"Machine\" (0x05010400), \"Second\" (0x05010405); a physical configuration "
                       "serves the transformations listed after it\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("kvhost: FAILED"), std::string::npos) << out;
    EXPECT_EQ(out.find("exit status 0"), std::string::npos) << out;

    std::string none = example;
    // The entry and the comma after it.
    none.erase(entryStart, none.find('{', entryEnd) - entryStart);
    const std::string nonePath = ::testing::TempDir() + "physical_configuration_none.json";
    std::ofstream(nonePath) << none;
    out = RunKvhost("run " + nonePath + " 2>&1");
    EXPECT_NE(out.find("\"Head\" (0x05010402): OP\na private physical configuration (0xFFFFFFFF) of \"Arm\" "
                       "(0x05010401), \"Head\" (0x05010402)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("kvhost: ok\n\nexit status 0"), std::string::npos) << out;
}

// The configuration listed between the two transformations: the first made
// the private one, so the second finds two and fails, the message naming
// both; listed after them it serves nobody, and its line says why.
TEST(PhysicalConfigurationHost, KvhostNamesAConfigurationListedAfterATransformation) {
    // The example's objects, as its file lists them.
    const std::string machine =
        R"({"class": "Ky3_Qd6CoordinatedMotion_Core!KyPhysicalConfiguration", "oid": "0x05010400", "name": "Machine"})";
    const std::string arm = R"({"class": "Ky3_Qd6CoordinatedMotion_Core!KyS2D_CCc", "oid": "0x05010401", "name": "Arm",
        "parameters": [{"name": "InnerArmLength", "value": 300.0}, {"name": "OuterArmLength", "value": 200.0}]})";
    const std::string head = R"({"class": "Ky3_Qd6CoordinatedMotion_Core!KyS2D_CB", "oid": "0x05010402",
        "parent": "0x05010401", "name": "Head", "parameters": [{"name": "AxisOffsetZ", "value": 40.0}]})";
    struct Case {
        std::string objects, expected;
        bool ok;
    };
    const Case cases[] = {
        {arm + ", " + machine + ", " + head,
         "objects[2] (\"Head\"): INIT to PREOP failed (0x9811815E): it finds more than one physical configuration: "
         "\"Machine\" (0x05010400) and the private one (0xFFFFFFFF) of \"Arm\" (0x05010401), made while no configured "
         "one was there; a physical configuration serves the transformations listed after it\n",
         false},
        {arm + ", " + head + ", " + machine,
         "\"Machine\" (0x05010400): physical configuration of nothing: listed after \"Arm\" (0x05010401), \"Head\" "
         "(0x05010402), which hold the private one (0xFFFFFFFF); a physical configuration serves the transformations "
         "listed after it\na private physical configuration (0xFFFFFFFF) of \"Arm\" (0x05010401), \"Head\" "
         "(0x05010402)\n",
         true},
    };
    for (const Case& c : cases) {
        const std::string config = R"({"modules": ["Movarin.kmx"], "tasks": [{"oid": "0x03010010", "name": "MET",
            "cycleTimeUs": 1000}], "objects": [)" + c.objects + R"(], "run": {"cycles": 10}})";
        const std::string path = ::testing::TempDir() + "physical_configuration_order.json";
        std::ofstream(path) << config;
        const std::string out = RunKvhost("run " + path + " 2>&1");
        EXPECT_NE(out.find(c.expected), std::string::npos) << out;
        EXPECT_NE(out.find(c.ok ? "kvhost: ok\n\nexit status 0" : "kvhost: FAILED"), std::string::npos) << out;
    }
}

}  // namespace
