// MC_ValveCharacterization through IMcCommand on two simulated hydraulic
// axes of one task, each on the host's axis owner: the request names a
// client axis, the objects are found by the axes' parameters, the main
// curve's file goes through the task's Pex port to the host's file service.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "axis/bootdata/boot_data_format.h"
#include "axis/host_axis_owner.h"
#include "axis/support/valve_command_rig.h"
#include "axis/support/valve_world.h"
#include "axis/valve/characterization/valve_command_requests.h"
#include "host/host.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kE2eTask = 0x03010010;
constexpr uint32_t kE2eMainOid = 0x01030010;
constexpr uint32_t kE2eClientOid = 0x01030020;

// The axis as other axes' requests see it: its set-point as a state.
class OwnerAxisObject final : public AxisObject {
public:
    explicit OwnerAxisObject(HostAxisOwner& owner) : owner_(owner) {}
    AxisStateSample GetStateAtTime(int64_t, int32_t) override {
        const AxisSetpoint& p = owner_.executor.Pinned();
        return {true, 0, p.values[0], p.values[1], p.values[2]};
    }
    bool IsUnusable() override { return false; }

private:
    HostAxisOwner& owner_;
};

class E2eAxisFace final : public FakeObject<IAxis> {
public:
    RtSharedPtr<AxisObject> object;
    int32_t GetAxis(RtSharedPtr<AxisObject>* axis) override {
        *axis = object;
        return 0;
    }
    int32_t GetAxisId(uint32_t*) override { return E_NOTIMPL_; }
};

class E2eAuxFace final : public FakeObject<IAxisAux> {
public:
    RtSharedPtr<AxisGroupPort> port;
    int32_t GetAxisGroupPort(RtSharedPtr<AxisGroupPort>* out) override {
        *out = port;
        return 0;
    }
};

// One hydraulic axis on the host's owner, served under `oid`, its curve,
// controller and encoder under oid + 2, + 1, + 3.
struct E2eHydraulicAxis {
    E2eHydraulicAxis(uint32_t oid, const ValveRigOptions& o, FakeObjectServer& server)
        : objects(o), owner(provider, logger), hydraulic{HydraulicAxisObjects::kReference, &objects.block} {
        owner.services.states = &objects.states;
        owner.services.hydraulic = &hydraulic;
        owner.executor.Pin(AxisSetpoint::Motion(0.0, 0.0, objects.sim.position, objects.sim.time, 0.0));
        keepAlive = MakeShared<int>(0);
        axisFace.object = MakeShared<OwnerAxisObject>(owner);
        auxFace.port = RtSharedPtr<AxisGroupPort>(keepAlive, static_cast<AxisGroupPort*>(&owner));
        served.params = {{kPidAxisTaskOid, kE2eTask},
                         {kPidPositionControllerOid, oid + 1},
                         {kPidValveCurveOid, oid + 2},
                         {kPidActiveEncoderOid, oid + 3}};
        server.Serve(oid, kIidServedObject, static_cast<IServedObject*>(&served));
        server.Serve(oid, kIidAxis, static_cast<IAxis*>(&axisFace));
        server.Serve(oid, kIidAxisAux, static_cast<IAxisAux*>(&auxFace));
        server.Serve(oid + 1, kIidPositionController, static_cast<IPositionController*>(&objects.controller));
        server.Serve(oid + 2, kIidValveCharacteristicCurve, static_cast<IValveCharacteristicCurve*>(&objects.object));
        server.Serve(oid + 3, kIidServedObject, static_cast<IServedObject*>(&objects.encoder));
    }
    // One cycle: the owner's set-point drives the simulated valve (a failed
    // cycle has ended the axis's commands with its code).
    HRESULT Cycle(int64_t t) {
        AxisSetpoint sp;
        const HRESULT hr = owner.Cycle(t, &sp);
        objects.sim.Step(Failed(hr) ? 0.0 : sp.values[0], kValveRigCycle);
        return hr;
    }

    HydraulicAxisObjects objects;
    HostAxisParameterProvider provider;
    CapturingLogger logger;
    HostAxisOwner owner;
    HydraulicAxisServices hydraulic;
    ValveServedAxis served;
    E2eAxisFace axisFace;
    E2eAuxFace auxFace;
    RtSharedPtr<int> keepAlive;
};

struct E2eSandbox {
    E2eSandbox() {
        char pattern[] = "/tmp/kv_valve_XXXXXX";
        root = mkdtemp(pattern);
    }
    ~E2eSandbox() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
};

ValveRigOptions E2eClientOptions() {
    ValveRigOptions o;
    o.gain = 0.85;
    o.seed = 11;
    o.start = 650.0;
    return o;
}

struct ValveEndToEndFixture : ::testing::Test {
    E2eSandbox sandbox;
    Host host;
    HostTask* task = nullptr;
    FakeObjectServer server;
    E2eHydraulicAxis main{kE2eMainOid, ValveRigOptions{}, server};
    E2eHydraulicAxis client{kE2eClientOid, E2eClientOptions(), server};

    ValveEndToEndFixture() {
        host.files.SetRoot(sandbox.root.string());
        HostTaskConfig config;
        config.oid = kE2eTask;
        config.name = "MET";
        config.cycleTimeNs = kValveRigCycle;
        EXPECT_EQ(host.tasks.AddTask(config, &task), S_OK_);
        main.owner.requests.server = &server;
        task->AddRef();
        main.owner.requests.owner.ref = InterfaceRef<IComponentBase>::Adopt(task->AsComponent());
    }
    ~ValveEndToEndFixture() override { main.owner.requests.owner.ref.Reset(); }

    static ValveIdentificationPayload Payload() {
        ValveIdentificationPayload p{};
        p.axisOid = kE2eMainOid;
        p.strategy = kValveOptionDefault;
        p.outputStepsize = 0.5;
        p.dynLimit[0] = 3000.0;
        p.dynLimit[1] = 3000.0;
        p.dynLimit[2] = 60000.0;
        p.settlingTime = 0.1;
        p.recoveryTime = 0.2;
        p.minDeltaPosition = 20.0;
        p.positionLimitNegative = 0.0;
        p.positionLimitPositive = 1000.0;
        p.outputLimit = 1.0;
        const double velocityLimit = 1000.0;
        std::memcpy(p.raw88.bytes, &velocityLimit, 8);
        std::memcpy(p.raw96.bytes, &velocityLimit, 8);
        p.clientAxisOids[0] = kE2eClientOid;
        p.clientCount = 1;
        const double maximumLag = 1e6;
        std::memcpy(p.raw152.bytes, &maximumLag, 8);
        return p;
    }
    // The task's cycles: the main axis, then the client.
    int32_t RunUntilEnded(TestRequesterCommand& requester, int cycles) {
        int64_t t = main.objects.sim.time;
        for (int i = 0; i < cycles; ++i) {
            task->SetNowNs(t);
            main.Cycle(t);
            client.Cycle(t);
            t += kValveRigCycle;
            const int32_t state = LastState(requester);
            if (state == kCommandDone || state == kCommandAborted) return state;
        }
        return LastState(requester);
    }
    static int32_t LastState(const TestRequesterCommand& requester) {
        if (requester.feedback.empty()) return -1;
        int32_t state = 0;
        std::memcpy(&state, requester.feedback.back().data(), 4);
        return state;
    }
    static uint32_t LastError(const TestRequesterCommand& requester) {
        uint32_t error = 0;
        if (!requester.feedback.empty()) std::memcpy(&error, requester.feedback.back().data() + 4, 4);
        return error;
    }
};

TEST_F(ValveEndToEndFixture, OneClientOnTwoHydraulicAxesEndsDoneWithBothCurvesAndTheMainFile) {
    std::unique_ptr<TestRequesterCommand> requester = MakeRequester(4199);
    requester->SetPayload(Payload());
    ASSERT_EQ(main.owner.Execute(requester.get()), S_OK_);
    // The client's command runs on its own axis from the request on.
    EXPECT_FALSE(client.objects.object.enabled);
    EXPECT_FALSE(client.objects.block.ReadPositionLimitEnforcement());

    ASSERT_EQ(RunUntilEnded(*requester, 200000), kCommandDone) << std::hex << LastError(*requester);
    EXPECT_EQ(LastError(*requester), 0u);
    ExpectCurveOnTruth(CurvePoints(*main.objects.object.table), 1.0, 2);
    ExpectCurveOnTruth(CurvePoints(*client.objects.object.table), 0.85, 2);
    // Settings back on both axes; the client ended with the main.
    for (int i = 0; i < 3; ++i) client.Cycle(client.objects.sim.time);
    for (E2eHydraulicAxis* a : {&main, &client}) {
        EXPECT_TRUE(a->objects.object.enabled);
        EXPECT_TRUE(a->objects.controller.enabled);
        EXPECT_TRUE(a->objects.block.ReadPositionLimitEnforcement());
        EXPECT_EQ(a->objects.encoder.mode, 1u);
        EXPECT_EQ(a->owner.executor.StateCode(), kKindStandstill);
    }
    // The main curve's file in the store's layout.
    const fs::path file = sandbox.root / "Boot/KyCom/Object01030012.bootdata";
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<ValveCurvePair> points = CurvePoints(*main.objects.object.table);
    ASSERT_EQ(bytes.size(), 24u + 16u * points.size());
    EXPECT_EQ(std::memcmp(bytes.data(), kBootDataHeader, 16), 0);
    uint32_t version = 0, count = 0;
    std::memcpy(&version, bytes.data() + 16, 4);
    std::memcpy(&count, bytes.data() + 20, 4);
    EXPECT_EQ(version, 1u);
    EXPECT_EQ(count, points.size());
    EXPECT_EQ(std::memcmp(bytes.data() + 24, points.data(), 16u * points.size()), 0);
    EXPECT_FALSE(fs::exists(sandbox.root / "Boot/KyCom/Object01030022.bootdata"));
    EXPECT_EQ(host.files.OpenFiles(), 0u);
    EXPECT_EQ(task->PexHandlesOut(), 0u);
}

TEST_F(ValveEndToEndFixture, AClientWithItsControllerOffIsRefusedAndTheMainEndsWithItsCode) {
    client.objects.controller.enabled = false;
    std::unique_ptr<TestRequesterCommand> requester = MakeRequester(4199);
    requester->SetPayload(Payload());
    ASSERT_EQ(main.owner.Execute(requester.get()), S_OK_);
    EXPECT_EQ(client.owner.executor.StateCode(), kKindStandstill);
    ASSERT_EQ(RunUntilEnded(*requester, 1000), kCommandDone);
    EXPECT_EQ(LastError(*requester), 0x98118121u);
    EXPECT_TRUE(main.objects.controller.enabled);
    EXPECT_TRUE(main.objects.block.ReadPositionLimitEnforcement());
}

TEST_F(ValveEndToEndFixture, ARefusedRequestCompletesItsStatusAndSwitchesNothing) {
    std::unique_ptr<TestRequesterCommand> requester = MakeRequester(4199);
    ValveIdentificationPayload p = Payload();
    p.outputStepsize = 0.0019;
    requester->SetPayload(p);
    EXPECT_EQ(uint32_t(main.owner.Execute(requester.get())), 0x98118148u);
    EXPECT_EQ(LastState(*requester), kCommandDone);
    EXPECT_EQ(LastError(*requester), 0x98118148u);
    EXPECT_TRUE(main.objects.controller.enabled);
    EXPECT_TRUE(main.objects.block.ReadPositionLimitEnforcement());
    EXPECT_EQ(main.owner.executor.StateCode(), kKindStandstill);
    EXPECT_EQ(client.owner.executor.StateCode(), kKindStandstill);
}

}  // namespace
