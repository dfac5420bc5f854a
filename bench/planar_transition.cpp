// areas: planar
// The mover core's per-cycle hand-over steps (TrackCurrentPart and
// StepTransition) for 1, 10 and 100 movers beside one neighbouring system:
// Idle (the nearest transfer looked up and measured every cycle) and Active
// (the record published to the neighbour every cycle); reported per mover,
// with the module allocations per iteration (0).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "ortelia/ortelia.h"
#include "planar/environment/model/environment_model.h"
#include "planar/mover/mover_cyclic_interfaces.h"
#include "planar/mover/planar_mover_core.h"

namespace {

// Sets up one floor of stators with a neighbouring system and a chosen number of movers, then
// times two core calls per mover. Floor is built first and its model and manager are handed to
// every mover; the movers are cycled in simulation, switched out of it and, for the active case,
// put into the transition state by hand. Untimed warm-up rounds come before the allocation counter
// is read and the timed loop starts.
constexpr int64_t kCycle = 1000000;
constexpr uint32_t kHome = 1, kTransferPart = 2, kFrame = 0x0A000001;

class QuietLogger final : public McLogger {
public:
    QuietLogger() : McLogger(nullptr, nullptr) {}
    void Log(uint32_t, const char*, ...) override {}
};

CommandRef NewStatus() { return CommandRef(RtSharedPtr<PlanarCommandStatus>(MakeSharedInPlace<PlainPlanarStatus>()), 0); }

struct Floor {
    // Declared first because the model and manager receive its address; members are destroyed in
    // reverse, so the log outlives them.
    QuietLogger log;
    RtSharedPtr<PlanarEnvironmentModel> model = PlanarEnvironmentModel::Create(&log);
    RtSharedPtr<NeighborSystemManager> manager;
    RtSharedPtr<NeighborTransfer> transfer;
    const NuxAddress address{{5, 1, 2, 3, 1, 9}, 851};

    Floor() {
        for (uint32_t part : {kHome, kTransferPart}) {
            model->AddPart(part, NewStatus());
            model->AddPosition(0, 0, kFrame, part, NewStatus());
            model->ActivatePosition(1, part);
        }
        // Eight stators start at x = 0 to 1680 and, at 240 wide, reach 1920; the transfer part's
        // stator starts at 2000.
        for (int i = 0; i < 8; ++i) model->AddStator(240.0 * i, 0, kHome, 240, 240, NewStatus());
        model->AddStator(2000.0, 0, kTransferPart, 240, 240, NewStatus());
        manager = MakeSharedInPlace<NeighborSystemManager>(RtSharedPtr<IPartEnvironment>(model), &log);
        manager->AddNeighborSystem(address);
        transfer = MakeSharedInPlace<NeighborTransfer>(kTransferPart, address);
        // The manager's entry is found by the same address the transfer carries, so
        // AddNeighborSystem has to come first.
        manager->Find(address)->TransferLinks().PushBack(transfer);
        manager->Find(address)->EnableNeighborSystem(CommandRef());
        for (int i = 0; i < 3; ++i) manager->CyclicStep(i);
    }
};

struct BenchMover {
    QuietLogger log;
    LogPrefixAdapter prefix{log, "M"};
    MoverCyclicInterfaces cyclic{&log};
    // Takes pointers to the members above, so it must stay last; the movers are held by unique_ptr
    // so these addresses survive growth of the vector.
    PlanarMoverCore core{&prefix, &log, cyclic.plc, cyclic.hardware};
};

void TransitionSteps(benchmark::State& state, bool active) {
    // Declared before the movers so that it is destroyed after them.
    Floor floor;
    const size_t n = size_t(state.range(0));
    std::vector<std::unique_ptr<BenchMover>> movers;
    for (size_t i = 0; i < n; ++i) {
        movers.push_back(std::make_unique<BenchMover>());
        PlanarMoverCore& core = movers.back()->core;
        core.SetOwnerId(0x05030100 + uint32_t(i));
        core.SetEnvironment(floor.model);
        core.AttachEnvironmentCore(floor.manager);
        // 140 from the transfer part: inside the hand-over area, at rest.
        core.SetPosition(NewStatus(), {1860.0 - 0.01 * double(i), 120.0, kHome, 0.0});
        core.Enable(CommandRef());
    }
    int64_t now = 0;
    for (int k = 0; k < 10; ++k) {
        now += kCycle;
        for (auto& m : movers) m->core.Cycle(now);
    }
    for (auto& m : movers) {
        // Off simulation the part tracking runs too.
        m->cyclic.hardware->simulation = 0;
        if (active) {
            MoverTransition& t = m->core.Transition();
            t.state = kTransitionActive;
            t.transfer = floor.transfer;
            t.partnerId = 0x0606;
        }
    }
    // Untimed rounds, so that first-use work is not counted as allocations per iteration.
    for (int k = 0; k < 3; ++k)
        for (auto& m : movers) {
            m->core.TrackCurrentPart();
            m->core.StepTransition();
        }
    const uint64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        for (auto& m : movers) {
            m->core.TrackCurrentPart();
            m->core.StepTransition();
        }
    }
    const double iterations = double(state.iterations() ? state.iterations() : 1);
    state.counters["allocations_per_iter"] = benchmark::Counter(double(OrteliaGetMemStats().allocations - before) / iterations);
    // Inverted rate, time divided by mover steps: 10 movers over 1000 iterations in 2 ms give 2e-7
    // s, shown as 200n.
    state.counters["ns_per_mover"] =
        benchmark::Counter(double(n) * iterations, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // A changed state would mean the loop timed a different path, so the result is reported as an
    // error; mover 0 stands for the rest.
    if (movers[0]->core.Transition().state != (active ? kTransitionActive : kTransitionIdle))
        state.SkipWithError("the movers left their transition state");
}

void BM_TransitionIdle(benchmark::State& state) { TransitionSteps(state, false); }
BENCHMARK(BM_TransitionIdle)->Arg(1)->Arg(10)->Arg(100);

void BM_TransitionActive(benchmark::State& state) { TransitionSteps(state, true); }
BENCHMARK(BM_TransitionActive)->Arg(1)->Arg(10)->Arg(100);

}  // namespace
