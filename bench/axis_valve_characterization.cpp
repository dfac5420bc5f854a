// areas: axis runtime
// A valve characterisation cycle with one client axis as the execution task
// runs it: the main command (pause input, guards read back, step machine,
// generator, direction flags, the run's state for the client) and then the
// client command (its guards, the main's setpoint, its measurement and lag
// check), each on a simple open-loop valve. The identification is run over
// and over; the allocations per iteration are reported (must be 0).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "axis/requests/request_status.h"
#include "axis/valve/characterization/client_characterization.h"
#include "axis/valve/characterization/valve_characterization_command.h"
#include "ortelia/ortelia.h"

namespace {

// Times one execution cycle of a valve characterisation with a main axis and one client, both
// simulated. BenchCharacterization wires the two commands to bench curves, controllers and valves;
// its Cycle evaluates the main command, publishes the setpoint through BenchMainSource, then
// evaluates the client command, and moves each valve by its own command's setpoint. The valves'
// motion and time feed the next evaluation, which closes the loop. When Cycle returns false the
// benchmark rebuilds the whole rig with the timer paused, so one run can span many
// identifications.
constexpr double kCharReference = 300.0;
constexpr int64_t kCharCycle = 2000000;

// The three objects an axis's guards read back every cycle.
class BenchCurveObject final : public IValveCharacteristicCurve {
public:
    // Both counts are constants: the rig owns the object as a member, so giving back a reference
    // never deletes it, and the rig has to outlive whoever holds one.
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE_;
    }
    HRESULT EnableValveLinearization() override {
        enabled = true;
        return S_OK_;
    }
    HRESULT DisableValveLinearization() override {
        enabled = false;
        return S_OK_;
    }
    HRESULT ReadValveLinearization(bool* value) override {
        *value = enabled;
        return S_OK_;
    }
    HRESULT SetPoints(const ValveCurvePair*, uint32_t) override { return S_OK_; }
    HRESULT GetPoints(ValveCurvePair*, uint32_t) override { return E_FAIL_; }
    HRESULT GetPointCount(uint32_t* count) override {
        *count = 0;
        return S_OK_;
    }
    bool enabled = false;
};

class BenchController final : public IPositionController {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE_;
    }
    HRESULT ReadEnable(bool* value) override {
        *value = enabled;
        return S_OK_;
    }
    HRESULT Enable() override {
        enabled = true;
        return S_OK_;
    }
    HRESULT Disable() override {
        enabled = false;
        return S_OK_;
    }
    HRESULT ApplyVelocityDifference(double) override { return S_OK_; }
    bool enabled = true;
};

// An open-loop valve with a dead band and unequal gains, a 20 ms lag.
class BenchValveAxis final : public AxisStateReader {
public:
    explicit BenchValveAxis(double gain) : gain_(gain) {}
    // Clamps the setpoint to the reference, removes a dead band of 5 % and rescales the rest so
    // that full output still gives 1. With gain 1, a setpoint of 150 gives u = 0.5, a = 0.45 /
    // 0.95 = 0.474 and a target of 132.6; from rest the first cycle reaches 1 - exp(-0.1) = 9.5 %
    // of that, 12.6. The literal 0.002 is kCharCycle in seconds, so the two have to change
    // together.
    void Step(double setpoint) {
        const double u = std::fmax(-1.0, std::fmin(1.0, setpoint / kCharReference));
        const double a = std::fabs(u) <= 0.05 ? 0.0 : (std::fabs(u) - 0.05) / 0.95;
        const double target = gain_ * (u > 0 ? 280.0 * a : -240.0 * a);
        velocity += (target - velocity) * (1.0 - std::exp(-0.002 / 0.02));
        position += velocity * 0.002;
        time += kCharCycle;
    }
    LimiterState CurrentMotion() override { return {velocity, 0.0, position, time}; }
    RampState MeasuredLoad() override { return {}; }
    double position = 500.0;
    double velocity = 0.0;
    int64_t time = 1000000000;

private:
    double gain_;
};

class BenchMainSource final : public AxisObject {
public:
    // Ignores the time asked for and returns what Cycle stored last, so Cycle has to write the
    // setpoint before it evaluates the client command.
    AxisStateSample GetStateAtTime(int64_t, int32_t) override { return {true, 0, v, a, p}; }
    bool IsUnusable() override { return false; }
    double v = 0.0, a = 0.0, p = 0.0;
};

template <class I>
InterfaceRef<I> BenchRef(I* object) {
    object->AddRef();
    return InterfaceRef<I>::Adopt(object);
}

struct BenchCharacterization {
    BenchCharacterization() : client(0.85) {
        mainBlock.Active().positionLimitEnforcementEnabled = true;
        clientBlock.Active().positionLimitEnforcementEnabled = true;
        // One shared run object joins the two sides: the main command gets it in its setup and the
        // client in its record.
        run = MakeShared<ValveCharacterizationRun>();
        ValveIdentificationRequest r;
        r.strategy = kValveOptionDefault;
        r.outputStepsize = 0.1;
        r.dynLimit[0] = r.dynLimit[1] = 3000.0;
        r.dynLimit[2] = 60000.0;
        r.settlingTime = 0.1;
        r.recoveryTime = 0.2;
        r.minDeltaPosition = 20.0;
        r.positionLimitNegative = 0.0;
        r.positionLimitPositive = 1000.0;
        r.outputLimit = 0.9;
        r.links.curve = {BenchRef<IValveCharacteristicCurve>(&mainCurve), 0x01030012};
        r.links.positionController = {BenchRef<IPositionController>(&mainController), 0x01030011};
        const ValveCharacterizationSetup setup{kCharReference, {270.0, 3000.0, 3000.0, 60000.0}, 1000.0, 1000.0,
                                               &mainBlock,     &main,  nullptr,                  run};
        command = MakeShared<ValveCharacterizationCommand>(StatusRef{MakeValveIdentificationStatus({}), 0}, r, setup);
        source = MakeShared<BenchMainSource>();
        ValveClientRecord c;
        c.clientAxisOid = 0x01030020;
        c.outputStepsize = 0.1;
        c.minDeltaPosition = 20.0;
        c.positionLimitNegative = 0.0;
        c.positionLimitPositive = 1000.0;
        // Far beyond the position range of 0 to 1000, so the lag check has room although the
        // client valve, at 0.85 of the main's gain, falls behind.
        c.maximumLag = 1e6;
        c.links.curve = {BenchRef<IValveCharacteristicCurve>(&clientCurve), 0x01030022};
        c.links.positionController = {BenchRef<IPositionController>(&clientController), 0x01030021};
        c.mainState = MakeShared<ScaledAxisStateSource>(RtSharedPtr<AxisObject>(source), 1.0, ExtendedPosition{});
        c.run = run;
        context = MakeShared<ClientCharacterization>(
            c, ClientCharacterizationSetup{kCharReference, &clientBlock, &client, nullptr});
        clientCommand = MakeShared<ClientValveCharacterizationCommand>(StatusRef{MakeLocalCommandStatus(), 0}, context,
                                                                       CouplingResult{}, &client, nullptr);
        command->Start(AxisState5{0.0, 0.0, main.position, main.time, 0.0}, AxisStartPair{});
    }
    // One task cycle; false once the identification is over.
    bool Cycle() {
        // The main goes first, so that the client follows the setpoint of this very cycle. Both
        // valves start at the same time and step once a cycle, so main.time and client.time stay
        // equal.
        const AxisSetpointResult m = command->Evaluate(main.time);
        if (m.ok) {
            source->v = m.setpoint.values[0];
            source->a = m.setpoint.values[1];
            source->p = m.setpoint.values[2];
        }
        // Without a valid setpoint the valve gets 0 and slows down by its lag, while the source
        // keeps the values of the last valid cycle.
        main.Step(m.ok ? m.setpoint.values[0] : 0.0);
        const AxisSetpointResult c = clientCommand->Evaluate(client.time);
        client.Step(c.ok ? c.setpoint.values[0] : 0.0);
        benchmark::DoNotOptimize(c);
        return m.ok && !m.finished && command->Runner().Identification() != nullptr;
    }

    // Declared before the shared pointers and so destroyed after them: the setups carry plain
    // pointers to these blocks and valves, and the references to the curves and controllers do not
    // keep those alive.
    BenchCurveObject mainCurve, clientCurve;
    BenchController mainController, clientController;
    AxisParameterBlock mainBlock, clientBlock;
    BenchValveAxis main{1.0};
    BenchValveAxis client;
    RtSharedPtr<ValveCharacterizationRun> run;
    RtSharedPtr<ValveCharacterizationCommand> command;
    RtSharedPtr<BenchMainSource> source;
    RtSharedPtr<ClientCharacterization> context;
    RtSharedPtr<ClientValveCharacterizationCommand> clientCommand;
};

void BM_ValveCharacterizationCycleWithOneClient(benchmark::State& state) {
    auto rig = std::make_unique<BenchCharacterization>();
    int64_t allocations = 0;
    int64_t runs = 0;
    int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        if (!rig->Cycle()) {
            // Whole identifications only (a failing run would time cheap cycles).
            if (!rig->command->Runner().Identification()) ++runs;
            // The identification is over: the write job that follows
            // allocates once; start again outside the count.
            state.PauseTiming();
            rig->clientCommand.Reset();
            rig->context.Reset();
            rig.reset();
            rig = std::make_unique<BenchCharacterization>();
            // Read again after the rebuild, and the continue skips the sum below, so neither the
            // ending cycle nor the teardown and construction is counted.
            before = OrteliaGetMemStats().allocations;
            state.ResumeTiming();
            continue;
        }
        allocations += OrteliaGetMemStats().allocations - before;
        before = OrteliaGetMemStats().allocations;
    }
    state.counters["allocs/iter"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
    // Iterations of an identification still under way at the end count too: 2500 iterations with 2
    // complete runs show 1250. Without a complete run the divisor is 1 and the counter shows all
    // iterations.
    state.counters["cycles/identification"] = double(state.iterations()) / double(runs > 0 ? runs : 1);
}
BENCHMARK(BM_ValveCharacterizationCycleWithOneClient);

}  // namespace
