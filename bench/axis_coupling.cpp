// areas: axis
// One cam coupling manager cycle as the slave's cam coupling command runs
// it: master sources, activation polling and the coupling list, with 10
// couplings on 3 masters and 10 activations waiting on master positions
// they never reach; and the same through the cam coupling command that owns
// the manager. Reports the module allocations per cycle (must be 0).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "axis/commands/coupling/cam_coupling_command.h"
#include "axis/coupling/cam_coupling_manager.h"
#include "axis/requests/request_status.h"
#include "ortelia/ortelia.h"
#include "runtime/module/mc_logger.h"

namespace {

// Puts the same load on the cam coupling manager twice, first called directly and then through its
// command. Tables 0 to 9 become couplings, spread over three masters by i % 3; tables 10 to 19
// become activations that each name one of the first ten as their reference. Masters and tables
// are computed from their arguments, so a cycle depends on the time passed in and the manager's
// own state. The list sizes are checked after the loop, because a load that shrank on the way
// would make the figures meaningless.
class BenchCamTable final : public ICamTable {
public:
    uint32_t AddRef() override { return ++refs_; }
    // Counts without deleting: the tables live in a local array, which owns the initial reference.
    uint32_t Release() override { return --refs_; }
    HRESULT QueryInterface(const Guid&, void** out) override {
        // Every interface id is answered with the same object, and the added reference is the
        // caller's to release.
        ++refs_;
        *out = static_cast<IComponentBase*>(this);
        return S_OK_;
    }
    bool IsPeriodic() override { return true; }
    HRESULT GetMasterRange(double* first, double* last) override {
        *first = 0;
        *last = 360;
        return S_OK_;
    }
    HRESULT Evaluate(double x, double* y, double* dy, double* ddy) override {
        // Folds any x into one period, and floor makes this work for negative values too: -90
        // becomes -90 + 360 = 270. At x = 180 the curve gives y = 135 with slope 0.5; the slope
        // falls from 1 towards 0 over the period.
        x -= std::floor(x / 360) * 360;
        *y = x * (1 - x / 720);
        *dy = 1 - x / 360;
        *ddy = -1.0 / 360;
        return S_OK_;
    }

private:
    uint32_t refs_ = 1;
};

class BenchMaster final : public AxisObject {
public:
    explicit BenchMaster(double v) : v_(v) {}
    AxisStateSample GetStateAtTime(int64_t t, int32_t) override {
        // The position follows from the time alone, with v in units per second: 90 at t = 4 s
        // gives 360. Asking twice for the same time gives the same sample.
        return AxisStateSample{true, 0, v_, 0, v_ * double(t) / 1e9};
    }
    bool IsUnusable() override { return false; }

private:
    double v_;
};

void BM_CamCouplingManagerCycle(benchmark::State& state) {
    McLogger logger(nullptr, nullptr);
    BenchCamTable tables[20];
    CamCouplingManager manager(&logger);
    RtSharedPtr<CamMasterSource> sources[3];
    for (int m = 0; m < 3; ++m) {
        sources[m] = MakeCamMasterSource(RtSharedPtr<AxisObject>(MakeSharedInPlace<BenchMaster>(90.0 + 30 * m)),
                                         uint32_t(m + 1));
        // The list gets a weak pointer, so the sources array has to keep the sources alive for the
        // whole run.
        manager.Sources().Add(RtWeakPtr<CamMasterSource>(sources[m]));
    }
    auto coupling = [&](int i) {
        // This extra reference is the one handed over to Adopt below; the array keeps its own.
        tables[i].AddRef();
        return MakeCamCoupling(sources[i % 3], InterfaceRef<ICamTable>::Adopt(&tables[i]), uint32_t(100 + i),
                               MakeCouplingStatus(FeedbackWriter()), Subscription(), CouplingLink(),
                               CamScalingData{1, 0, 1, 1, double(i), 1});
    };
    for (int i = 0; i < 10; ++i) manager.Couplings().Add(coupling(i));
    for (int i = 10; i < 20; ++i) {
        CamCommandData c;
        c.activationMode = kCamAtMasterPosition;
        // Out of reach: the fastest master, at 150 units per second, would need more than 6e9
        // simulated seconds.
        c.activationPosition = 1e12;
        // Table and id must both match an existing coupling: activation 13 names table 3 with id
        // 103, as coupling(3) was built.
        c.referenceObject = CamObjectInput{&tables[i % 10], uint32_t(100 + i % 10)};
        c.status = MakeCouplingStatus(FeedbackWriter());
        c.camTable = CamObjectInput{&tables[i], uint32_t(100 + i)};
        if (Failed(manager.Admit(manager.CheckCamAdd(c, coupling(i)), c.status.Get()))) {
            state.SkipWithError("activation refused");
            return;
        }
    }
    int64_t t = 0;
    // One cycle with the full load before the counter is read keeps first-cycle work out of the
    // result.
    manager.RunCycle(t += 1'000'000);
    const int64_t before = OrteliaGetMemStats().allocations;
    int64_t cycles = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager.RunCycle(t += 1'000'000));
        ++cycles;
    }
    state.counters["allocs/cycle"] = double(OrteliaGetMemStats().allocations - before) / double(cycles ? cycles : 1);
    if (manager.Activations().Count() != 10) state.SkipWithError("an activation left the list");
}
BENCHMARK(BM_CamCouplingManagerCycle);

constexpr int64_t kCycleNs = 1000000;

void BM_CamCouplingCommandCycle(benchmark::State& state) {
    McLogger logger(nullptr, nullptr);
    CommandPool pool;
    BenchCamTable tables[20];
    StatusRef own;
    own.status = MakeLocalCommandStatus();
    RtSharedPtr<CamCouplingCommand> command = MakeCamCouplingCommand(pool, &logger, own);
    RtSharedPtr<AxisObject> masters[3];
    for (int m = 0; m < 3; ++m) masters[m] = RtSharedPtr<AxisObject>(MakeSharedInPlace<BenchMaster>(90.0 + 30 * m));
    auto request = [&](int i) {
        CamCouplingRequest r;
        r.master = masters[i % 3];
        r.masterId = uint32_t(1 + i % 3);
        r.data.status = MakeCouplingStatus(FeedbackWriter());
        // The id goes with the table, 100 + i, so the later requests can name an earlier one by
        // the same pair.
        r.data.camTable = CamObjectInput{&tables[i], uint32_t(100 + i)};
        return r;
    };
    for (int i = 0; i < 10; ++i)
        if (command->Manager().AddCamAdd(request(i), CouplingResult{}) < 0) return state.SkipWithError("refused");
    if (command->Start(AxisState5{0, 0, 0, 0, 0}, {}) < 0) return state.SkipWithError("start refused");
    int64_t t = kCycleNs;
    // The first ten requests get a cycle of their own before the waiting ten are added, since
    // those refer to the first ten's tables.
    command->Evaluate(t);
    for (int i = 10; i < 20; ++i) {
        CamCouplingRequest r = request(i);
        r.data.activationMode = kCamAtMasterPosition;
        r.data.activationPosition = 1e12;
        r.data.referenceObject = CamObjectInput{&tables[i % 10], uint32_t(100 + i % 10)};
        if (command->Manager().AddCamAdd(r, CouplingResult{}) < 0) return state.SkipWithError("refused");
    }
    const int64_t before = OrteliaGetMemStats().allocations;
    int64_t cycles = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(command->Evaluate(t += kCycleNs));
        ++cycles;
    }
    state.counters["allocs/cycle"] = double(OrteliaGetMemStats().allocations - before) / double(cycles ? cycles : 1);
    // Ten of each must remain: an activation that fired or a coupling that dropped out would
    // change the work per cycle.
    if (command->Query()->GetActivationCount() != 10 || command->Query()->GetCouplingCount() != 10)
        state.SkipWithError("the lists changed");
}
BENCHMARK(BM_CamCouplingCommandCycle);

}  // namespace
