// The host's point-to-point axis on a host of its own: a stand-in McInstance
// names its execution task, the axis is created through the host's class
// factory and walked to OP, and commands reach it as a requester sends them.
#include "axis/host_ptp_axis.h"
#include "ortelia/sanitizers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "axis/requests/coupling_converters.h"
#include "axis/requests/special_numbers.h"
#include "host/component_walk.h"
#include "host/host.h"
#include "host/init_param_builder.h"
#include "host/requester_command.h"
#include "runtime/commands/command_status.h"
#include "runtime/objects/mc_instance.h"
#include "runtime/util/no_value.h"

namespace {
namespace host_ptp_axis_detail {

constexpr uint32_t kAxisMet = 0x03010010;
constexpr uint32_t kAxisInstance = 0x05010000;
constexpr uint32_t kAxisOid = 0x05010100;
constexpr int64_t kCycleNs = 1000000;

// Answers what the axis asks of its parent: its class and execution task.
class InstanceStandIn final : public IServedObject {
public:
    uint32_t AddRef() override { return ++refs; }
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        if (!(iid == kIidServedObject || iid == kIidComponentBase || iid == kIidComponentObject)) {
            *out = nullptr;
            return E_NOINTERFACE_;
        }
        AddRef();
        *out = static_cast<IServedObject*>(this);
        return S_OK_;
    }
    uint32_t Release() override { return --refs; }
    HRESULT GetClassId(Guid* id) override {
        *id = kClassIdMcInstance;
        return S_OK_;
    }
    HRESULT GetObjectId(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT GetObjectName(char*, uint32_t) override { return E_NOTIMPL_; }
    HRESULT SetObjectId(uint32_t) override { return E_NOTIMPL_; }
    HRESULT SetObjectName(const char*) override { return E_NOTIMPL_; }
    HRESULT SetObjState(uint32_t, IObjectServer*, const InitParameterList*) override { return E_NOTIMPL_; }
    HRESULT GetObjState(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) override {
        if (pid != kPidExecutionTask || *length < 4) return kHrUnknownParameter;
        std::memcpy(data, &task, 4);
        *length = 4;
        return S_OK_;
    }
    HRESULT SetObjPara(uint32_t, uint32_t, const void*, uint32_t) override { return E_NOTIMPL_; }
    HRESULT GetParentId(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT SetParentId(uint32_t) override { return E_NOTIMPL_; }

    uint32_t task = kAxisMet;
    int refs = 0;
};

struct MoveAbsoluteRecord {
    uint32_t type = 0x1088;
    uint32_t size = 56;
    double target;
    DynamicLimits limits;
    uint16_t bufferMode;
    uint8_t pad[6] = {};
};
static_assert(sizeof(MoveAbsoluteRecord) == 56);

class HostPtpAxisTest : public ::testing::Test {
protected:
    HostPtpAxisTest() {
        EXPECT_EQ(host.tasks.AddTask({kAxisMet, "MET", kCycleNs, 0, 0}), S_OK_);
        EXPECT_EQ(host.server.AddHostObject(kAxisInstance, &instance), S_OK_);
    }
    ~HostPtpAxisTest() override {
        if (axis) {
            WalkComponentObject(host.server, axis, kHostStateInit, nullptr);
            axis->Release();
        }
        for (HostRequesterCommand* c : commands) c->Release();
        host.server.RemoveHostObject(kAxisInstance);
        EXPECT_EQ(instance.refs, 0);
    }

    HRESULT Create(const InitParamListBuilder& list) {
        void* out = nullptr;
        HRESULT hr = factory.CreateInstance(kClassIdHostPtpAxis, kIidServedObject, &out);
        if (Failed(hr)) return hr;
        axis = static_cast<IServedObject*>(out);
        axis->SetObjectId(kAxisOid);
        axis->SetParentId(kAxisInstance);
        axis->SetObjectName("Axis1");
        void* self = nullptr;
        axis->QueryInterface(kIidHostPtpAxis, &self);
        ptp = static_cast<HostPtpAxis*>(self);
        return WalkComponentObject(host.server, axis, kHostStateOp, list.List());
    }
    HostRequesterCommand* MoveTo(double target, uint16_t mode = 0, DynamicLimits l = {100, 100, 100, 1000}) {
        MoveAbsoluteRecord r;
        r.target = target;
        r.limits = l;
        r.bufferMode = mode;
        std::vector<uint8_t> bytes(sizeof r);
        std::memcpy(bytes.data(), &r, sizeof r);
        return Keep(new HostRequesterCommand(bytes, 1, 8, 0, 0));
    }
    HostRequesterCommand* Keep(HostRequesterCommand* c) {
        commands.push_back(c);
        return c;
    }
    void Submit(HostRequesterCommand* c) {
        HRESULT code = E_FAIL_;
        ptp->SubmitCommand(&code, c);
        EXPECT_EQ(code, S_OK_);
    }
    void Cycle() { host.tasks.Tick(kAxisMet); }
    template <class T>
    T Read(uint32_t pid, size_t offset) {
        uint8_t buffer[96] = {};
        uint32_t length = sizeof buffer;
        EXPECT_EQ(axis->GetObjPara(pid, &length, buffer, 0), S_OK_) << std::hex << pid;
        T v;
        std::memcpy(&v, buffer + offset, sizeof v);
        return v;
    }

    Host host;
    InstanceStandIn instance;
    HostAxisClassFactory factory;
    IServedObject* axis = nullptr;
    HostPtpAxis* ptp = nullptr;
    std::vector<HostRequesterCommand*> commands;
};

}  // namespace host_ptp_axis_detail
}  // namespace

using host_ptp_axis_detail::HostPtpAxisTest;
using host_ptp_axis_detail::kAxisOid;

// Long moves back and forth: between the cycles that take a command in,
// not one allocation.
TEST_F(HostPtpAxisTest, AMillionCyclesMovingBackAndForthAllocateNothing) {
#if defined(KV_ADDRESS_SANITIZER)
    constexpr int kCycles = 100000;  // the sanitizers' build: a tenth, same pattern
#else
    constexpr int kCycles = 1000000;
#endif
    InitParamListBuilder list;
    list.Add(kPidAxisMaxVelocity, 100.0);
    ASSERT_EQ(Create(list), S_OK_);
    double target = 0.0;
    int arrivals = 0;
    int64_t allocations = OrteliaGetMemStats().allocations;
    int64_t allocatingCycles = 0;
    for (int i = 0; i < kCycles; ++i) {
        bool takesCommand = false;
        if (i % 25000 == 0) {
            // 20.6 s per way at velocity 50 over 1000: each arrives before the next starts.
            arrivals += ptp->Setpoint().values[2] == target && ptp->Setpoint().values[0] == 0.0;
            target = target == 0.0 ? 1000.0 : 0.0;
            Submit(MoveTo(target, 0, {50, 100, 100, 1000}));
            takesCommand = true;
        }
        if (takesCommand) {
            Cycle();
            allocations = OrteliaGetMemStats().allocations;
            continue;
        }
        Cycle();
        const int64_t now = OrteliaGetMemStats().allocations;
        allocatingCycles += now != allocations;
        allocations = now;
    }
    EXPECT_EQ(allocatingCycles, 0);
    // It moved: every way ran to its target.
    EXPECT_EQ(arrivals, kCycles / 25000);
    for (HostRequesterCommand* c : commands) EXPECT_EQ(c->Result(), 0);
}

TEST_F(HostPtpAxisTest, ParametersShowSetAndActualValuesThroughTheDrive) {
    InitParamListBuilder list;
    list.Add(kPidDriveDeadTime, 0.005);
    list.Add(kPidAxisModuloPeriod, 360.0);
    ASSERT_EQ(Create(list), S_OK_);
    HostRequesterCommand* move = MoveTo(400.0);
    Submit(move);
    std::vector<double> set;
    for (int i = 0; i < 20000; ++i) {
        Cycle();
        set.push_back(ptp->Setpoint().values[2]);
        // The actual position is the set position of five cycles before.
        if (i >= 5) {
            ASSERT_EQ(ptp->ActualPosition(), set[i - 5]) << i;
        }
    }
    EXPECT_EQ(move->State(), uint32_t(kCommandDone));
    EXPECT_EQ(Read<uint32_t>(kPidPtpMcToPlcStd, 0), kAxisOid);
    // Served under its object id, as a tool finds it.
    void* served = nullptr;
    ASSERT_EQ(host.server.GetObjectByOid(kAxisOid, kIidServedObject, &served), S_OK_);
    EXPECT_EQ(served, static_cast<void*>(axis));
    axis->Release();
    EXPECT_EQ(Read<uint16_t>(kPidPtpMcToPlcStd, 4), kAxisStateStandstill);
    EXPECT_EQ(Read<double>(kPidPtpMcToPlcSet, 8), 400.0);
    EXPECT_EQ(Read<double>(kPidPtpMcToPlcSet, 16), 0.0);
    EXPECT_EQ(Read<double>(kPidPtpMcToPlcAct, 8), 400.0);
    EXPECT_EQ(Read<double>(kPidPtpMcToPlcAct, 32), 0.0);  // lag
    EXPECT_EQ(Read<double>(kPidPtpMcToPlcModulo, 8), 40.0);
    EXPECT_EQ(Read<int64_t>(kPidPtpMcToPlcModulo, 16), 1);
    EXPECT_EQ(Read<uint8_t>(kPidPtpPlcToMcStd, 0), 1);
    EXPECT_EQ(Read<double>(kPidPtpVelocityOverride, 0), 1.0);
    // Moving up, the set-point led the actual position.
    EXPECT_GT(Read<double>(kPidPtpLagPeakMax, 0), 0.0);
    EXPECT_EQ(Read<double>(kPidPtpLagPeakMin, 0), 0.0);
    // An override beyond 1, or not a number, changes nothing.
    const double bad[] = {1.5, -0.1, NAN};
    for (double v : bad) EXPECT_LT(axis->SetObjPara(kPidPtpVelocityOverride, 8, &v, 0), 0) << v;
    const double half = 0.5;
    EXPECT_EQ(axis->SetObjPara(kPidPtpVelocityOverride, 8, &half, 0), S_OK_);
    EXPECT_EQ(Read<double>(kPidPtpVelocityOverride, 0), 0.5);
    EXPECT_EQ(axis->GetObjPara(0x05030999, nullptr, nullptr, 0), kHrUnknownParameter);
    uint8_t small[4];
    uint32_t length = sizeof small;
    EXPECT_EQ(axis->GetObjPara(kPidPtpMcToPlcSet, &length, small, 0), kHrWrongSize);
    EXPECT_EQ(length, 40u);
}

TEST_F(HostPtpAxisTest, ALaggingDriveFollowsTheFirstOrderStepAnswer) {
    InitParamListBuilder list;
    list.Add(kPidDriveLagTime, 0.01);
    ASSERT_EQ(Create(list), S_OK_);
    Submit(MoveTo(1.0, 0, {1000, 1000, 1000, 100000}));
    for (int i = 0; i < 100 && ptp->Setpoint().values[2] != 1.0; ++i) Cycle();
    ASSERT_EQ(ptp->Setpoint().values[2], 1.0);
    // At a resting set-point the gap shrinks by e^(-dt/T) every cycle.
    double gap = 1.0 - ptp->ActualPosition();
    ASSERT_GT(gap, 1e-3);
    for (int i = 0; i < 20; ++i) {
        Cycle();
        const double next = 1.0 - ptp->ActualPosition();
        EXPECT_NEAR(next / gap, std::exp(-0.1), 1e-9) << i;
        gap = next;
    }
}

TEST_F(HostPtpAxisTest, CommandsWaitForTheEnabledDriveAndBadOnesAreCompletedAtOnce) {
    InitParamListBuilder list;
    list.Add(kPidDriveEnableDelay, 0.01);
    ASSERT_EQ(Create(list), S_OK_);
    Cycle();  // asks for the enable
    HostRequesterCommand* early = MoveTo(5.0);
    Submit(early);
    Cycle();
    EXPECT_LT(early->Result(), 0);  // not enabled yet
    EXPECT_EQ(ptp->StateCode(), kAxisStateDisabled);
    for (int i = 0; i < 10; ++i) Cycle();
    HostRequesterCommand* later = MoveTo(5.0);
    Submit(later);
    Cycle();
    EXPECT_EQ(later->Result(), 0);
    // A type the axis does not take (a linear mover's move, the axis not
    // being one), a MoveJog without its button's channel, and a record of
    // the wrong size.
    std::vector<uint8_t> trigger(64, 0);
    const uint32_t head[2] = {0x1063, 64};
    std::memcpy(trigger.data(), head, 8);
    HostRequesterCommand* unknown = Keep(new HostRequesterCommand(trigger, 1, 8, 0, 0));
    Submit(unknown);
    EXPECT_EQ(unknown->Result(), kHrCommandNotSupported);
    std::vector<uint8_t> jog(64, 0);
    const uint32_t jogHead[2] = {0x10A7, 64};
    std::memcpy(jog.data(), jogHead, 8);
    HostRequesterCommand* buttonless = Keep(new HostRequesterCommand(jog, 1, 8, 0, 0));
    Submit(buttonless);
    Cycle();
    EXPECT_EQ(buttonless->Result(), Hr(0x98110705u));
    // Only the history's reference stays.
    EXPECT_EQ(buttonless->OutstandingReferences(), 1u);
    std::vector<uint8_t> shortMove(48, 0);
    const uint32_t shortHead[2] = {0x1088, 48};
    std::memcpy(shortMove.data(), shortHead, 8);
    HostRequesterCommand* malformed = Keep(new HostRequesterCommand(shortMove, 1, 8, 0, 0));
    Submit(malformed);
    Cycle();
    EXPECT_LT(malformed->Result(), 0);
    EXPECT_EQ(malformed->OutstandingReferences(), 1u);
}

TEST_F(HostPtpAxisTest, BadInitParametersAndAMissingParentAreRefused) {
    InitParamListBuilder negative;
    negative.Add(kPidAxisMaxJerk, -1.0);
    EXPECT_LT(Create(negative), 0);
    axis->Release();
    axis = nullptr;
    InitParamListBuilder wrongSize;
    wrongSize.Add(kPidAxisMaxJerk, 1.0f);
    EXPECT_LT(Create(wrongSize), 0);
    axis->Release();
    axis = nullptr;
    InitParamListBuilder limits;
    limits.Add(kPidAxisLimitsEnabled, uint8_t{1}).Add(kPidAxisLowerLimit, 5.0).Add(kPidAxisUpperLimit, 5.0);
    EXPECT_LT(Create(limits), 0);
    axis->Release();
    axis = nullptr;
    instance.task = 0x05000010;  // a plain task: no way to withdraw
    EXPECT_LT(Create(InitParamListBuilder{}), 0);
    uint32_t state = 0;
    axis->GetObjState(&state);
    EXPECT_EQ(state, kHostStatePreop);
}

// MoveVelocity with its in-velocity feedback, then a Halt that brings the
// axis to rest.
TEST_F(HostPtpAxisTest, MoveVelocityReachesItsVelocityAndAHaltEndsAtRest) {
    ASSERT_EQ(Create(InitParamListBuilder{}), S_OK_);
    struct {
        uint32_t type = 0x100F, size = 56;
        double velocity = 20.0;
        DynamicLimits limits{kMaximumMarker, 100, 100, 1000};
        uint16_t mode = 0;
        uint8_t pad[6] = {};
    } velocity;
    std::vector<uint8_t> bytes(sizeof velocity);
    std::memcpy(bytes.data(), &velocity, sizeof velocity);
    HostRequesterCommand* move = Keep(new HostRequesterCommand(bytes, 0x103, 12, 0, 0));
    Submit(move);
    for (int i = 0; i < 1000; ++i) Cycle();
    EXPECT_EQ(move->Result(), 0);
    EXPECT_EQ(move->State(), uint32_t(kCommandActive));
    EXPECT_NEAR(ptp->Setpoint().values[0], 20.0, 1e-9);
    EXPECT_EQ(ptp->StateCode(), kAxisStateContinuousMotion);
    uint8_t feedback[12] = {};
    HRESULT code = E_FAIL_;
    move->CommandReadFeedback(&code, feedback, sizeof feedback);
    EXPECT_EQ(code, S_OK_);
    EXPECT_EQ(feedback[8], 1);  // in velocity
    struct {
        uint32_t type = 0x1094, size = 48;
        DynamicLimits limits{kMaximumMarker, 100, 50, 500};
        uint16_t mode = 0;
        uint8_t pad[6] = {};
    } halt;
    std::vector<uint8_t> haltBytes(sizeof halt);
    std::memcpy(haltBytes.data(), &halt, sizeof halt);
    HostRequesterCommand* stop = Keep(new HostRequesterCommand(haltBytes, 1, 8, 0, 0));
    Submit(stop);
    double previous = ptp->Setpoint().values[0];
    for (int i = 0; i < 1000; ++i) {
        Cycle();
        const AxisSetpoint& s = ptp->Setpoint();
        ASSERT_LE(s.values[0], previous + 1e-9) << i;
        // Within the larger of its own and the running command's deceleration.
        ASSERT_GE(s.values[1], -100 * (1 + 1e-7)) << i;
        previous = s.values[0];
    }
    EXPECT_EQ(move->State(), uint32_t(kCommandAborted));
    EXPECT_EQ(stop->State(), uint32_t(kCommandDone));
    EXPECT_EQ(ptp->Setpoint().values[0], 0.0);
    EXPECT_EQ(ptp->StateCode(), kAxisStateStandstill);
}

// MC_Stop keeps other commands out while it brakes; once done the axis takes
// them again.
TEST_F(HostPtpAxisTest, AStopRefusesMovesUntilItIsDone) {
    ASSERT_EQ(Create(InitParamListBuilder{}), S_OK_);
    Submit(MoveTo(1000.0));
    for (int i = 0; i < 100; ++i) Cycle();
    struct {
        uint32_t type = 0x100E, size = 40;
        DynamicLimits limits{kMaximumMarker, 100, 20, 200};
    } stopRecord;
    std::vector<uint8_t> bytes(sizeof stopRecord);
    std::memcpy(bytes.data(), &stopRecord, sizeof stopRecord);
    HostRequesterCommand* stop = Keep(new HostRequesterCommand(bytes, 1, 8, 1, 8));
    Submit(stop);
    for (int i = 0; i < 10; ++i) Cycle();
    EXPECT_EQ(ptp->StateCode(), kAxisStateStopping);
    HostRequesterCommand* during = MoveTo(0.0);
    Submit(during);
    Cycle();
    EXPECT_EQ(during->Result(), kHrCommandNotAllowed);
    for (int i = 0; i < 2000 && stop->State() != uint32_t(kCommandDone); ++i) Cycle();
    ASSERT_EQ(stop->State(), uint32_t(kCommandDone));
    EXPECT_NEAR(ptp->Setpoint().values[0], 0.0, 1e-12);
    HostRequesterCommand* after = MoveTo(0.0);
    Submit(after);
    Cycle();
    EXPECT_EQ(after->Result(), 0);
    EXPECT_EQ(after->State(), uint32_t(kCommandActive));
}

namespace {
std::vector<uint8_t> Record(uint32_t type, uint32_t size, std::initializer_list<std::pair<size_t, double>> doubles = {},
                            std::initializer_list<std::pair<size_t, uint32_t>> words = {}) {
    std::vector<uint8_t> r(size, 0);
    const uint32_t head[2] = {type, size};
    std::memcpy(r.data(), head, 8);
    for (const auto& [at, v] : doubles) std::memcpy(r.data() + at, &v, 8);
    for (const auto& [at, v] : words) std::memcpy(r.data() + at, &v, 4);
    return r;
}
}  // namespace

// TriggerError stops the axis and keeps everything but Reset out; Reset
// clears it. The history holds the last five taken, newest first.
TEST_F(HostPtpAxisTest, TriggerErrorResetAndTheLastFive) {
    ASSERT_EQ(Create(InitParamListBuilder{}), S_OK_);
    Cycle();
    HostRequesterCommand* move = MoveTo(1000.0);
    Submit(move);
    for (int i = 0; i < 10; ++i) Cycle();
    HostRequesterCommand* trigger = Keep(new HostRequesterCommand(Record(0x1071, 16, {}, {{8, 17}}), 0, 0, 0, 0));
    Submit(trigger);
    Cycle();
    EXPECT_EQ(trigger->Result(), 0);
    // The running move ends with the axis's error.
    EXPECT_EQ(move->ErrorId(), int32_t(0x98110011u));
    EXPECT_EQ(Read<uint16_t>(kPidPtpMcToPlcStd, 4), kAxisStateErrorStop);
    EXPECT_EQ(Read<uint8_t>(kPidPtpMcToPlcStd, 7), 1);
    EXPECT_EQ(Read<uint32_t>(kPidPtpMcToPlcStd, 8), 17u);
    HostRequesterCommand* refused = MoveTo(0.0);
    Submit(refused);
    Cycle();
    EXPECT_EQ(refused->Result(), kHrInvalidState);
    HostRequesterCommand* reset = Keep(new HostRequesterCommand(Record(0x1013, 16), 1, 8, 0, 0));
    Submit(reset);
    Cycle();
    EXPECT_EQ(reset->Result(), 0);
    EXPECT_EQ(reset->State(), uint32_t(kCommandDone));
    EXPECT_EQ(Read<uint8_t>(kPidPtpMcToPlcStd, 7), 0);
    EXPECT_EQ(ptp->StateCode(), kAxisStateStandstill);
    // A TriggerError announcing feedback is refused like any wrong envelope.
    HostRequesterCommand* wrong = Keep(new HostRequesterCommand(Record(0x1071, 16), 1, 8, 0, 0));
    Submit(wrong);
    Cycle();
    EXPECT_EQ(wrong->Result(), Hr(0x98110705u));
    EXPECT_EQ(ptp->ErrorId(), 0u);
    HostRequesterCommand* last = MoveTo(1.0);
    Submit(last);
    Cycle();

    void* out = nullptr;
    ASSERT_EQ(axis->QueryInterface(kIidMcCommandHistory, &out), S_OK_);
    auto* history = static_cast<IMcCommandHistory*>(out);
    McCommandHistoryItem items[8] = {};
    uint32_t count = 8;
    HRESULT code = E_FAIL_;
    history->GetCommandHistory(&code, items, &count);
    ASSERT_EQ(code, S_OK_);
    ASSERT_EQ(count, 5u);
    const IMcCommand* expected[] = {last, wrong, reset, refused, trigger};
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(items[i].command, expected[i]) << i;
        if (i) {
            EXPECT_LE(items[i].time, items[i - 1].time);
        }
        items[i].command->Release();
    }
    EXPECT_EQ(items[0].time, ptp->NowNs());
    count = 2;
    history->GetCommandHistory(&code, items, &count);
    EXPECT_EQ(count, 2u);
    for (uint32_t i = 0; i < count; ++i) items[i].command->Release();
    history->Release();
}

TEST_F(HostPtpAxisTest, SetPositionMovesTheOriginAtRestOnly) {
    ASSERT_EQ(Create(InitParamListBuilder{}), S_OK_);
    Submit(MoveTo(10.0));
    for (int i = 0; i < 2000; ++i) Cycle();
    ASSERT_EQ(ptp->Setpoint().values[2], 10.0);
    auto set = [&](uint16_t mode, double value) {
        auto r = Record(0x1019, 32, {{16, value}});
        std::memcpy(r.data() + 8, &mode, 2);
        HostRequesterCommand* c = Keep(new HostRequesterCommand(r, 1, 8, 0, 0));
        Submit(c);
        Cycle();
        return c;
    };
    EXPECT_EQ(set(2, -4.0)->State(), uint32_t(kCommandDone));
    EXPECT_EQ(ptp->Setpoint().values[2], 6.0);
    EXPECT_EQ(ptp->ActualPosition(), 6.0);
    EXPECT_EQ(set(1, 100.0)->Result(), 0);
    EXPECT_EQ(ptp->ActualPosition(), 100.0);
    EXPECT_EQ(set(0, 1.0)->Result(), Hr(0x98118148u));
    EXPECT_EQ(set(1, kNoValueMarker)->Result(), Hr(0x98118148u));
    Submit(MoveTo(200.0));
    Cycle();
    EXPECT_EQ(set(1, 0.0)->Result(), kHrInvalidState);
    EXPECT_GT(ptp->Setpoint().values[2], 100.0);
}

// A second host axis gears to the first through its IAxis.
TEST_F(HostPtpAxisTest, GearInFollowsAnotherHostAxis) {
    ASSERT_EQ(Create(InitParamListBuilder{}), S_OK_);
    void* out = nullptr;
    ASSERT_EQ(factory.CreateInstance(kClassIdHostPtpAxis, kIidServedObject, &out), S_OK_);
    auto* slaveObject = static_cast<IServedObject*>(out);
    constexpr uint32_t kSlaveOid = kAxisOid + 0x100;
    slaveObject->SetObjectId(kSlaveOid);
    slaveObject->SetParentId(0x05010000);
    ASSERT_EQ(WalkComponentObject(host.server, slaveObject, kHostStateOp, InitParamListBuilder{}.List()), S_OK_);
    slaveObject->QueryInterface(kIidHostPtpAxis, &out);
    auto* slave = static_cast<HostPtpAxis*>(out);
    for (int i = 0; i < 5; ++i) Cycle();

    // Master at 20 units/s, then the slave geared 1:2.
    auto velocity = Record(0x100F, 56, {{8, 20.0}, {16, kMaximumMarker}, {24, 100}, {32, 100}, {40, 1000}});
    Submit(Keep(new HostRequesterCommand(velocity, 0x103, 12, 0, 0)));
    for (int i = 0; i < 500; ++i) Cycle();
    auto gear = Record(0x1098, 64, {{16, 1.0}, {24, 2.0}, {32, 200}, {40, 200}, {48, 2000}}, {{8, kAxisOid}});
    HostRequesterCommand* in = Keep(new HostRequesterCommand(gear, 0x102, 12, 0, 0));
    HRESULT code = E_FAIL_;
    slave->SubmitCommand(&code, in);
    bool synced = false;
    for (int i = 0; i < 3000 && !synced; ++i) {
        Cycle();
        uint8_t fb[12] = {};
        in->CommandPeekFeedback(&code, fb, sizeof fb);
        synced = fb[8] == 1;
    }
    EXPECT_EQ(in->Result(), 0);
    EXPECT_TRUE(synced);
    for (int i = 0; i < 100; ++i) Cycle();
    EXPECT_NEAR(slave->Setpoint().values[0], 10.0, 1e-9);
    EXPECT_EQ(slave->StateCode(), kAxisStateSynchronizedMotion);
    // A master that is not an axis is refused.
    auto bad = Record(0x1098, 64, {{16, 1.0}, {24, 1.0}, {32, 200}, {40, 200}, {48, 2000}}, {{8, 0x05010000}});
    HostRequesterCommand* refused = Keep(new HostRequesterCommand(bad, 0x102, 12, 0, 0));
    slave->SubmitCommand(&code, refused);
    Cycle();
    EXPECT_EQ(refused->Result(), kHrMasterAxisInvalid);
    WalkComponentObject(host.server, slaveObject, kHostStateInit, nullptr);
    slaveObject->Release();
}

// A slave geared to a modulo master follows it across the master's period:
// the master hands it one continuous position, so no cycle moves the slave
// by more than the master's velocity allows.
TEST_F(HostPtpAxisTest, GearInFollowsAModuloMasterAcrossItsPeriod) {
    InitParamListBuilder list;
    list.Add(kPidAxisModuloPeriod, 360.0);
    ASSERT_EQ(Create(list), S_OK_);
    void* out = nullptr;
    ASSERT_EQ(factory.CreateInstance(kClassIdHostPtpAxis, kIidServedObject, &out), S_OK_);
    auto* slaveObject = static_cast<IServedObject*>(out);
    constexpr uint32_t kSlaveOid = kAxisOid + 0x100;
    slaveObject->SetObjectId(kSlaveOid);
    slaveObject->SetParentId(0x05010000);
    ASSERT_EQ(WalkComponentObject(host.server, slaveObject, kHostStateOp, InitParamListBuilder{}.List()), S_OK_);
    slaveObject->QueryInterface(kIidHostPtpAxis, &out);
    auto* slave = static_cast<HostPtpAxis*>(out);
    for (int i = 0; i < 5; ++i) Cycle();

    constexpr double kVelocity = 200.0;
    auto velocity = Record(0x100F, 56, {{8, kVelocity}, {16, kMaximumMarker}, {24, 1000}, {32, 1000}, {40, 10000}});
    Submit(Keep(new HostRequesterCommand(velocity, 0x103, 12, 0, 0)));
    for (int i = 0; i < 300; ++i) Cycle();
    auto gear = Record(0x1098, 64, {{16, 1.0}, {24, 1.0}, {32, 2000}, {40, 2000}, {48, 20000}}, {{8, kAxisOid}});
    HostRequesterCommand* in = Keep(new HostRequesterCommand(gear, 0x102, 12, 0, 0));
    HRESULT code = E_FAIL_;
    slave->SubmitCommand(&code, in);
    double last = slave->Setpoint().values[2];
    int64_t lastTime = slave->Setpoint().time;
    bool crossed = false;
    for (int i = 0; i < 3000; ++i) {
        const double before = ptp->Setpoint().values[2];
        Cycle();
        const AxisSetpoint& s = slave->Setpoint();
        const double dt = double(s.time - lastTime) / 1e9;
        ASSERT_LE(std::fabs(s.values[2] - last), kVelocity * dt + 1e-6) << "cycle " << i;
        // The master's position within its period starts over here.
        if (std::floor(before / 360.0) != std::floor(ptp->Setpoint().values[2] / 360.0)) crossed = true;
        last = s.values[2];
        lastTime = s.time;
    }
    EXPECT_TRUE(crossed);
    EXPECT_EQ(in->Result(), 0);
    EXPECT_NEAR(slave->Setpoint().values[0], kVelocity, 1e-9);
    EXPECT_EQ(slave->StateCode(), kAxisStateSynchronizedMotion);
    WalkComponentObject(host.server, slaveObject, kHostStateInit, nullptr);
    slaveObject->Release();
}
