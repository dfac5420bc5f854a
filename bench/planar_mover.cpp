// areas: planar
// The mover core's execution cycle (hardware input, motion, state node,
// PLC and hardware outputs, lag check) for 1, 10 and 100 simulated movers,
// at rest and during a MoveX; reported per mover, with the module
// allocations per iteration (0).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "ortelia/ortelia.h"
#include "planar/mover/mover_cyclic_interfaces.h"
#include "planar/mover/planar_mover_core.h"

namespace {

// Times the cycle of a fleet of independent mover cores, with one Cycle call per mover in each
// iteration, at rest or with a velocity move under way. MoverCycles builds and enables the fleet,
// runs five cycles, gives the moves if asked and runs ten more. Only then does it read the
// allocation count and start timing, so setup and lead-in stay out of both figures. All movers get
// the same time within a cycle.
constexpr int64_t kCycle = 1000000;

class QuietLogger final : public McLogger {
public:
    QuietLogger() : McLogger(nullptr, nullptr) {}
    void Log(uint32_t, const char*, ...) override {}
};

// Members are built in the order written, and core is given prefix, log and cyclic, so it has to
// stay below them. The object also hands out addresses of its own members, so it must not move:
// MoverCycles holds each one by unique_ptr, and a growing vector then moves only the pointers.
struct BenchMover {
    QuietLogger log;
    LogPrefixAdapter prefix{log, "M"};
    MoverCyclicInterfaces cyclic{&log};
    // The PLC's pointer variables and the records they point at.
    alignas(8) uint8_t pointers[7 * 8] = {};
    PlanarMoverCore core{&prefix, &log, cyclic.plc, cyclic.hardware};

    BenchMover() {
        const uint32_t ids[7] = {plc_pkyid::kPresence, plc_pkyid::kStatus,      plc_pkyid::kSetState,
                                 plc_pkyid::kActualState, plc_pkyid::kAssignments, plc_pkyid::kTrackState,
                                 plc_pkyid::kPush};
        for (uint32_t i = 0; i < 7; ++i) cyclic.plc->MapPointer({ids[i], 0, pointers + 8 * i, 8, 0, 0});
    }
};

CommandRef NewStatus() { return CommandRef(RtSharedPtr<PlanarCommandStatus>(MakeSharedInPlace<PlainPlanarStatus>()), 0); }

void MoverCycles(benchmark::State& state, bool moving) {
    const size_t n = size_t(state.range(0));
    std::vector<std::unique_ptr<BenchMover>> movers;
    for (size_t i = 0; i < n; ++i) movers.push_back(std::make_unique<BenchMover>());
    int64_t now = 0;
    for (auto& m : movers) m->core.Enable(CommandRef());
    for (int k = 0; k < 5; ++k)
        for (auto& m : movers) m->core.Cycle(now + kCycle * (k + 1));
    // The loop above added 1 to 5 cycles without changing now; this brings the clock to the last
    // time used, 5000000, so the next cycle runs at 6000000.
    now += 5 * kCycle;
    if (moving) {
        SingleCoordinateCommand x;
        x.value = 50.0;  // a velocity move: it never ends
        x.kind = kSingleVelocity;
        for (auto& m : movers) m->core.Motion().MoveX(NewStatus(), x);
    }
    for (int k = 0; k < 10; ++k) {
        now += kCycle;
        for (auto& m : movers) m->core.Cycle(now);
    }
    const uint64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        now += kCycle;
        for (auto& m : movers) m->core.Cycle(now);
    }
    const double iterations = double(state.iterations() ? state.iterations() : 1);
    state.counters["allocations_per_iter"] = benchmark::Counter(double(OrteliaGetMemStats().allocations - before) / iterations);
    // The rate is mover cycles per second and kInvert turns it into seconds per mover cycle: 10
    // movers over 1000 iterations in 0.02 s give 500000 per second, so 2e-6 s.
    state.counters["ns_per_mover"] =
        benchmark::Counter(double(n) * iterations, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MoverCycleAtRest(benchmark::State& state) { MoverCycles(state, false); }
BENCHMARK(BM_MoverCycleAtRest)->Arg(1)->Arg(10)->Arg(100);

void BM_MoverCycleMoving(benchmark::State& state) { MoverCycles(state, true); }
BENCHMARK(BM_MoverCycleMoving)->Arg(1)->Arg(10)->Arg(100);

}  // namespace
