// areas: axis runtime
// The valve identification as an execution cycle runs it: one cycle of the
// step machine through a whole identification on a simple open-loop plant
// (while measuring, each cycle puts the provisional point into the working
// curve and takes it out), and the generator's must-brake check alone. Each
// reports the module allocations per iteration (must be 0).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "axis/valve/identification/valve_identification.h"
#include "ortelia/ortelia.h"

namespace {

// Times the valve identification on a simulated valve, without the command around it.
// BenchIdentification builds the curve table, the output stepper, the motion generator and the job
// that uses them; each iteration passes the plant's state to the job and moves the plant by the
// velocity it returns. A finished job is replaced by a new rig with the timer paused. The second
// benchmark uses the generator alone and asks it for a brake decision at changing positions.
constexpr double kBenchReference = 300.0;
constexpr int64_t kBenchCycle = 2000000;

void ReportValveAllocations(benchmark::State& state, int64_t before) {
    state.counters["allocs/iter"] =
        benchmark::Counter(double(OrteliaGetMemStats().allocations - before), benchmark::Counter::kAvgIterations);
}

// A valve with a dead band and unequal gains, a 20 ms lag.
struct BenchPlant {
    double position = 300.0;
    double velocity = 0.0;
    int64_t time = 1000000000;
    // The gain depends on the direction: a setpoint of -150 gives u = -0.5, a = 0.474 and a target
    // of -113.7, where +150 gives 132.6. The velocity is updated first and the position moves by
    // the new value.
    void Step(double setpoint) {
        const double u = std::fmax(-1.0, std::fmin(1.0, setpoint / kBenchReference));
        const double a = std::fabs(u) <= 0.05 ? 0.0 : (std::fabs(u) - 0.05) / 0.95;
        const double target = u > 0 ? 280.0 * a : -240.0 * a;
        velocity += (target - velocity) * (1.0 - std::exp(-0.002 / 0.02));
        position += velocity * 0.002;
        time += kBenchCycle;
    }
    ValveActualState State() const { return {velocity, 0.0, position, time}; }
};

struct BenchIdentification {
    // The parts hold pointers to one another and to members of this rig, so the order is fixed:
    // the curve, then the stepper and the generator on it, then the job. The rig must also stay at
    // its address.
    BenchIdentification() : curve(MakeValveCurveTable()), factory(20.0) {
        curve->endValue = kBenchReference;
        const LimitSet limits{270.0, 3000.0, 3000.0, 60000.0};
        stepper = MakeOutputStepper(kValveOptionDefault, nullptr, curve, &adjuster, 0.1, kBenchReference);
        generator = std::make_unique<CharacterizationMotionGenerator>(nullptr, limits, 0.0, 1000.0, 0u,
                                                                      PositionWindowStopPlanner(kBenchReference),
                                                                      curve, kBenchReference, &adjuster);
        const ValveIdentificationSetup setup{0.0, 1000.0, 0.1, 0.2, kBenchReference, 1000.0, -1000.0, limits};
        job = std::make_unique<ValveIdentification>(
            setup, ValveIdentificationParts{nullptr, nullptr, curve, &factory, stepper, &adjuster, generator.get(), nullptr},
            true);
    }
    ~BenchIdentification() {
        // Reverse of the construction: the job was given the generator and the stepper, and these
        // were given the curve, which therefore goes last.
        job.reset();
        generator.reset();
        FreeOutputStepper(stepper);
        FreeValveCurveTable(curve);
    }
    ValveCurveTable* curve;
    MonotonicPointAdjuster adjuster;
    MeasurementFactory factory;
    OutputStepper* stepper;
    std::unique_ptr<CharacterizationMotionGenerator> generator;
    std::unique_ptr<ValveIdentification> job;
    BenchPlant plant;
};

void BM_ValveIdentificationCycle(benchmark::State& state) {
    auto rig = std::make_unique<BenchIdentification>();
    int64_t allocations = 0;
    int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        const CharacterizationStepResult r = rig->job->Step(rig->plant.time, rig->plant.State());
        rig->plant.Step(r.velocity);
        benchmark::DoNotOptimize(r);
        if (r.finished) {
            state.PauseTiming();
            // Taken before the rebuild, so the finishing cycle counts and the construction of the
            // next rig does not.
            allocations += OrteliaGetMemStats().allocations - before;
            rig = std::make_unique<BenchIdentification>();
            before = OrteliaGetMemStats().allocations;
            state.ResumeTiming();
        }
    }
    allocations += OrteliaGetMemStats().allocations - before;
    state.counters["allocs/iter"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ValveIdentificationCycle);

void BM_ValveMustBrakeCheck(benchmark::State& state) {
    BenchIdentification rig;
    rig.generator->Start(150.0, 0.0);
    const int64_t before = OrteliaGetMemStats().allocations;
    double x = 100.0;
    for (auto _ : state) {
        const BrakeDecision d = rig.generator->MustBrakeNow(0, {150.0, 0.0, x, 0});
        benchmark::DoNotOptimize(d);
        // Sweeps from 100 to just past 990 in 2406 steps, so the decision is asked for far from
        // the upper limit of 1000 and close to it, but never beyond it.
        x = x > 990.0 ? 100.0 : x + 0.37;
    }
    ReportValveAllocations(state, before);
}
BENCHMARK(BM_ValveMustBrakeCheck);

}  // namespace
