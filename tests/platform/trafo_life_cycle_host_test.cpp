// Transformation objects of the loaded Movarin against their physical
// configuration's life cycle: a configuration below PREOP builds no chain
// for a point transform, so no wrapper holds it while it holds the wrapper,
// and nothing is left at unload whatever order the walk and the requests
// come in. And the parameter check messages of a refused start name the
// object that refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/component_walk.h"
#include "host/host.h"
#include "host/init_param_builder.h"
#include "host/pex_dispatcher.h"
#include "movarin_host_support.h"
#include "runtime/module/class_factory_table.h"

namespace {
namespace trafo_life_cycle_detail {

const std::string kLifeMovarin = std::string(KV_TEST_MODULE_DIR) + "/Movarin.kmx";

constexpr uint32_t kConfigOid = 0x05010440;
constexpr uint32_t kNodeOid = 0x05010441;

struct LifeCase {
    const char* name;
    uint32_t classId;
    std::vector<std::pair<uint32_t, double>> params;
};

const LifeCase kCases[] = {
    {"KyS1D_Zdh", 0x05010090, {}},
    {"KyP3D_3Cdelta", 0x05010009, {{0x05010020, 200.0}, {0x05010021, 500.0}, {0x05010022, 100.0}, {0x05010023, 50.0}}},
};

std::vector<uint8_t> PointRequest(bool forward) {
    std::vector<uint8_t> w(88, 0);
    const double values[8] = {0.1, 0.2, 0.3, 0, 0, 0, 0, 0};
    std::memcpy(w.data(), values, sizeof values);
    w[80] = forward ? 1 : 0;
    return w;
}

HRESULT PointTransform(Host& host) {
    return SendPexRequest(host.server, kNodeOid, kPexCommandReadWrite, 0x0503020D, 80, PointRequest(true)).result;
}

struct LifeRig {
    Host host;
    IComponentObject* config = nullptr;
    IComponentObject* node = nullptr;

    void Make(const LifeCase& c) {
        QuietHost(host);
        ASSERT_EQ(host.loader.Load(kLifeMovarin), S_OK_);
        ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x05010092), kConfigOid, 0, "Machine", &config),
                  S_OK_);
        ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(c.classId), kNodeOid, 0, c.name, &node), S_OK_);
    }
    HRESULT WalkNode(uint32_t state, const LifeCase& c) {
        InitParamListBuilder list;
        for (const auto& [pid, value] : c.params) list.Add<double>(pid, value);
        return WalkComponentObject(host.server, node, state, list.List());
    }
    // Both down in the order given, released, unloaded: nothing left.
    void Finish(bool configFirst, const char* name) {
        IComponentObject* order[2] = {configFirst ? config : node, configFirst ? node : config};
        for (IComponentObject* o : order) EXPECT_GE(WalkComponentObject(host.server, o, kHostStateInit, nullptr), 0);
        node->Release();
        config->Release();
        host.loader.UnloadAll();
        const HostLeakReport r = host.CheckLeaks();
        EXPECT_TRUE(r.Clean()) << name << ": blocks " << r.liveBlocks << ", references " << r.serverReferences
                               << ", registrations " << r.registrations;
    }
};

// The configuration walked back to INIT while its node stays in OP: a point
// transform then finds it below PREOP and is refused, makes no chain, and
// both come down clean in either order.
TEST(TrafoLifeCycleHost, AConfigurationBelowPreopBuildsNoChain) {
    for (const LifeCase& c : kCases) {
        for (bool configFirst : {true, false}) {
            LifeRig rig;
            ASSERT_NO_FATAL_FAILURE(rig.Make(c)) << c.name;
            ASSERT_EQ(WalkComponentObject(rig.host.server, rig.config, kHostStateOp, nullptr), S_OK_);
            ASSERT_GE(rig.WalkNode(kHostStateOp, c), 0) << c.name;
            ASSERT_EQ(WalkComponentObject(rig.host.server, rig.config, kHostStateInit, nullptr), S_OK_);
            EXPECT_EQ(static_cast<uint32_t>(PointTransform(rig.host)), 0x98110712u) << c.name;
            // Up again with a parameter it does not have: INIT to PREOP fails
            // and the configuration keeps the server it was given.
            InitParamListBuilder bad;
            bad.Add<uint32_t>(0x05010999, 1);
            EXPECT_LT(WalkComponentObject(rig.host.server, rig.config, kHostStatePreop, bad.List()), 0);
            uint32_t state = 0;
            ASSERT_EQ(rig.config->GetObjState(&state), S_OK_);
            ASSERT_EQ(state, kHostStateInit);
            EXPECT_EQ(static_cast<uint32_t>(PointTransform(rig.host)), 0x98110712u) << c.name;
            // Once more: still nothing made.
            EXPECT_EQ(static_cast<uint32_t>(PointTransform(rig.host)), 0x98110712u) << c.name;
            rig.Finish(configFirst, c.name);
        }
    }
}

// Requests before, between and after the steps of the walk: every answer
// is the one of its state, and nothing is left at unload.
TEST(TrafoLifeCycleHost, RequestsInEveryStateLeaveNothingBehind) {
    for (const LifeCase& c : kCases) {
        LifeRig rig;
        ASSERT_NO_FATAL_FAILURE(rig.Make(c)) << c.name;
        ASSERT_EQ(WalkComponentObject(rig.host.server, rig.config, kHostStateOp, nullptr), S_OK_);
        ASSERT_GE(rig.WalkNode(kHostStateOp, c), 0) << c.name;
        // The single axis has no chart of its own to answer in: its answer
        // is that refusal, in every state from PREOP up.
        const HRESULT inOp = PointTransform(rig.host);
        EXPECT_TRUE(inOp == S_OK_ || static_cast<uint32_t>(inOp) == 0x98118153u) << c.name;
        // The configuration steps down under a node in OP: its chain goes at
        // SAFEOP to PREOP, a new one is made in PREOP and handed back at
        // PREOP to INIT.
        ASSERT_EQ(WalkComponentObject(rig.host.server, rig.config, kHostStatePreop, nullptr), S_OK_);
        EXPECT_EQ(PointTransform(rig.host), inOp) << c.name;
        ASSERT_EQ(WalkComponentObject(rig.host.server, rig.config, kHostStateInit, nullptr), S_OK_);
        EXPECT_EQ(static_cast<uint32_t>(PointTransform(rig.host)), 0x98110712u) << c.name;
        // Up again under the node: the node's registration went with INIT.
        ASSERT_EQ(WalkComponentObject(rig.host.server, rig.config, kHostStateOp, nullptr), S_OK_);
        rig.Finish(false, c.name);
    }
}

// The trace lines of the run that name a parameter check.
std::vector<std::string> CheckLines(Host& host) {
    std::vector<std::string> out;
    for (const TraceLine& line : host.trace.Lines())
        if (line.text.find("Invalid parameter in ") != std::string::npos) out.push_back(line.text);
    return out;
}

// Two objects with a bad parameter each, walked to OP: each refusal's
// message carries its own object id.
TEST(TrafoLifeCycleHost, CheckMessagesNameTheirObject) {
    Host host;
    QuietHost(host);
    ASSERT_EQ(host.loader.Load(kLifeMovarin), S_OK_);
    IComponentObject* config = nullptr;
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x05010092), kConfigOid, 0, "Machine", &config), S_OK_);
    ASSERT_EQ(WalkComponentObject(host.server, config, kHostStateOp, nullptr), S_OK_);
    const uint32_t oids[2] = {0x05010417, 0x05010418};
    IComponentObject* nodes[2] = {};
    for (int i = 0; i < 2; ++i) {
        // KyS4D_ZCCC without an inner arm.
        ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x0501015D), oids[i], 0, "NoInnerArm", &nodes[i]),
                  S_OK_);
        InitParamListBuilder list;
        list.Add<double>(0x05010020, 0.0).Add<double>(0x05010021, 200.0).Add<double>(0x05010022, 50.0);
        EXPECT_LT(WalkComponentObject(host.server, nodes[i], kHostStateOp, list.List()), 0) << i;
    }
    const std::vector<std::string> lines = CheckLines(host);
    ASSERT_EQ(lines.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        char id[32];
        std::snprintf(id, sizeof id, "(OID: 0x%08x)", oids[i]);
        EXPECT_NE(lines[i].find(std::string("Invalid parameter in KyS4D_ZCCC ") + id), std::string::npos)
            << lines[i];
    }
    for (int i = 1; i >= 0; --i) {
        EXPECT_EQ(WalkComponentObject(host.server, nodes[i], kHostStateInit, nullptr), S_OK_);
        nodes[i]->Release();
    }
    EXPECT_EQ(WalkComponentObject(host.server, config, kHostStateInit, nullptr), S_OK_);
    config->Release();
    host.loader.UnloadAll();
    EXPECT_TRUE(host.CheckLeaks().Clean());
}

}  // namespace trafo_life_cycle_detail
}  // namespace
