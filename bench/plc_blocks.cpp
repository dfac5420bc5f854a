// areas: plclib_trelvan plclib_brisko plclib_common
// A Trelvan command block's two cyclic costs: a poll of a running command
// (one read of the state word, one compare-and-swap on the feedback) and a
// re-trigger (rising edge, reuse of the finished command object, lookup,
// submission, first poll, falling edge), against a target that completes
// at once; and the poll of a Brisko move whose gap is updated continuously
// but stands still (one 8-byte compare more); and the append of one
// six-coordinate line to a PLC path (checks, room test, entry written).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "plclib/brisko/brisko_module.h"
#include "plclib/brisko/ca_blocks.h"
#include "plclib/trelvan/group_blocks.h"
#include "plclib/trelvan/path_blocks.h"
#include "plclib/trelvan/trelvan_module.h"
#include "runtime/commands/command_interfaces.h"
#include "runtime/module/module_control.h"
#include "runtime/module_fakes.h"
#include "runtime/services/runtime_services.h"

namespace {

constexpr uint32_t kGroupOid = 0x05030100;
constexpr uint32_t kAxisNumber = 3;
constexpr uint32_t kAxisOid = (kAxisNumber | 0x501000) << 4;

class BenchGroup final : public IMcCommandTarget {
public:
    bool completeAtOnce = true;
    IMcCommand* held = nullptr;
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override {
        *out = static_cast<IMcCommandTarget*>(this);
        return S_OK_;
    }
    void SubmitCommand(HRESULT* code, IMcCommand* command) override {
        *code = S_OK_;
        // A held command stays Ready: the status every polling form waits on.
        const int32_t record[2] = {completeAtOnce ? 3 : 1, 0};
        HRESULT hr;
        command->CommandWriteFeedback(&hr, record, sizeof record);
        if (completeAtOnce) {
            command->CommandComplete(0);
        } else {
            command->AddRef();
            held = command;
        }
    }
    uint32_t GetCommandQueue(uint32_t) override { return kCommandQueueMet; }
    void ExecuteCommandMet(int32_t* result, const McCommandRequest&, int64_t) override { *result = 0; }
    void ExecuteCommandMpt(int32_t* result, const McCommandRequest&, int64_t) override { *result = 0; }
};

class BenchServer final : public ModuleServer {
public:
    BenchGroup group;
    HRESULT GetObjectByOid(uint32_t oid, const Guid& iid, void** out) override {
        if ((oid == kGroupOid || oid == kAxisOid) && iid == kIidMcCommandTarget) {
            *out = static_cast<IMcCommandTarget*>(&group);
            return S_OK_;
        }
        return ModuleServer::GetObjectByOid(oid, iid, out);
    }
};

// Trelvan started on the bench server, one MC_GroupReset instance linked
// to the group.
class Fixture {
public:
    Fixture() {
        AcquireRuntimeServices(nullptr, nullptr, false);
        RunStaticInitializers(TrelvanStaticTable());
        (void)CreateModuleControl<TrelvanModule>(&control_);
        control_->Start(loader_.Context());
        struct {
            uint8_t* instance;
            uint8_t retains, onlineChangeCopy;
        } init{instance_, 0, 0};
        trelvan::kMcGroupReset.init(&init);
        // Linked after the init, which clears the reference.
        std::memcpy(group_ + 128, &kGroupOid, 4);
        uint8_t* reference = group_;
        std::memcpy(instance_ + 8, &reference, sizeof reference);
    }
    ~Fixture() {
        struct {
            uint8_t* instance;
            uint8_t onlineChangeCopy;
        } exit{instance_, 0};
        trelvan::kMcGroupReset.exit(&exit);
        if (server_.group.held) server_.group.held->Release();
        control_->Stop();
        control_->Release();
        RunStaticDestructors();
    }
    void Call(bool execute) {
        instance_[16] = execute ? 1 : 0;
        uint8_t* call = instance_;
        trelvan::kMcGroupReset.main(&call);
    }
    bool Busy() const { return instance_[18] != 0; }
    bool Done() const { return instance_[17] != 0; }
    BenchGroup& Group() { return server_.group; }

private:
    BenchServer server_;
    FakeLoader loader_{&server_};
    IModuleControl* control_ = nullptr;
    alignas(8) uint8_t group_[256] = {};
    alignas(8) uint8_t instance_[88] = {};
};

void BM_PlcBlockPoll(benchmark::State& state) {
    Fixture f;
    f.Group().completeAtOnce = false;
    f.Call(true);
    for (auto _ : state) f.Call(true);  // Ready: stays busy
    if (!f.Busy()) state.SkipWithError("the command finished");
}
BENCHMARK(BM_PlcBlockPoll);

void BM_PlcBlockRetrigger(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        f.Call(true);
        f.Call(false);
    }
    f.Call(true);
    if (!f.Done()) state.SkipWithError("no command completed");
}
BENCHMARK(BM_PlcBlockRetrigger);

// Brisko started on the bench server, one MC_MoveAbsoluteCA instance on
// axis 3 with a continuously updated gap.
class CaFixture {
public:
    CaFixture() {
        AcquireRuntimeServices(nullptr, nullptr, false);
        RunStaticInitializers(BriskoStaticTable());
        (void)CreateModuleControl<BriskoModule>(&control_);
        control_->Start(loader_.Context());
        server_.group.completeAtOnce = false;
        std::memcpy(axis_ + 168, &kAxisNumber, 4);
        struct {
            uint8_t* instance;
            uint8_t retains, onlineChangeCopy;
        } init{instance_, 0, 0};
        brisko::kMcMoveAbsoluteCA.init(&init);
        Put(8, reinterpret_cast<uintptr_t>(static_cast<uint8_t*>(axis_)));
        Put(24, 900.0);  // Position
        Put(32, 100.0);  // Velocity
        Put(64, 50.0);   // Gap
        instance_[17] = 1;  // ContinuousUpdate
    }
    ~CaFixture() {
        struct {
            uint8_t* instance;
            uint8_t onlineChangeCopy;
        } exit{instance_, 0};
        brisko::kMcMoveAbsoluteCA.exit(&exit);
        if (server_.group.held) server_.group.held->Release();
        control_->Stop();
        control_->Release();
        RunStaticDestructors();
    }
    template <class T>
    void Put(uint32_t at, T v) {
        std::memcpy(instance_ + at, &v, sizeof v);
    }
    void Call(bool execute) {
        instance_[16] = execute ? 1 : 0;
        uint8_t* call = instance_;
        brisko::kMcMoveAbsoluteCA.main(&call);
    }
    bool Busy() const { return instance_[93] != 0; }

private:
    BenchServer server_;
    FakeLoader loader_{&server_};
    IModuleControl* control_ = nullptr;
    alignas(8) uint8_t axis_[176] = {};
    alignas(8) uint8_t instance_[192] = {};
};

void BM_CaMovePollSteadyGap(benchmark::State& state) {
    CaFixture f;
    f.Call(true);
    for (auto _ : state) f.Call(true);  // Ready, the gap unchanged
    if (!f.Busy()) state.SkipWithError("the move finished");
}
BENCHMARK(BM_CaMovePollSteadyGap);

// A path of 1000 lines' room and one MC_MoveLinearAbsolutePreparation
// instance on it; the path is cleared (its method) whenever it is full.
void BM_PathAppendLine6(benchmark::State& state) {
    constexpr uint32_t kEntry = 72 + 6 * 8, kEntries = 1000;
    std::vector<uint64_t> buffer((16 + kEntry * kEntries) / 8);
    alignas(8) uint8_t ref[48] = {};
    alignas(8) uint8_t line[104] = {};
    struct {
        uint8_t* instance;
        uint8_t retains, onlineChangeCopy, pad[6];
        uint64_t buffer;
        uint32_t size;
    } init{ref, 0, 0, {}, reinterpret_cast<uintptr_t>(buffer.data()), uint32_t(buffer.size() * 8)};
    trelvan::kMcPathDataRef.init(&init);
    struct {
        uint8_t* instance;
        uint8_t retains, onlineChangeCopy;
    } lineInit{line, 0, 0};
    trelvan::kMcMoveLinearAbsolutePreparation.init(&lineInit);
    const double position[6] = {10, 20, 30, 0.5, 0.25, 0.125};
    auto put = [&line](uint32_t at, auto v) { std::memcpy(line + at, &v, sizeof v); };
    put(8, reinterpret_cast<uintptr_t>(static_cast<uint8_t*>(ref)));
    put(16, reinterpret_cast<uintptr_t>(position));
    put(24, 6u);
    put(32, 100.0);
    put(64, uint16_t(1));
    uint8_t* call = line;
    uint8_t* refCall = ref;
    uint32_t appended = 0;
    for (auto _ : state) {
        trelvan::kMcMoveLinearAbsolutePreparation.main(&call);
        if (++appended == kEntries) {
            trelvan::kMcPathDataRef.method(&refCall);
            appended = 0;
        }
    }
    uint32_t errorId = 0;
    std::memcpy(&errorId, line + 100, 4);
    if (errorId != 0) state.SkipWithError("an append was refused");
}
BENCHMARK(BM_PathAppendLine6);

}  // namespace
