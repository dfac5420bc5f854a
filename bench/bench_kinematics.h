// What the kinematics benchmarks share: the loop that reports allocations
// per call, the timed forward and inverse that fail on an allocation, the
// request up to jerk and the frames the classes run with.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "kinematics/base/calc_context.h"
#include "kinematics/base/kin_model_base.h"
#include "ortelia/ortelia.h"

// Reports the allocations per call of the loop; the cyclic paths keep it 0.
template <class Body>
void RunCounted(benchmark::State& state, Body body) {
    const int64_t before = OrteliaGetMemStats().allocations;
    int64_t calls = 0;
    for (auto _ : state) {
        body();
        ++calls;
    }
    state.counters["allocs/call"] =
        static_cast<double>(OrteliaGetMemStats().allocations - before) / static_cast<double>(calls > 0 ? calls : 1);
}

// As RunCounted, and fails the benchmark when a call allocated.
template <class Body>
void RunAllocationFree(benchmark::State& state, Body body) {
    RunCounted(state, body);
    if (state.counters["allocs/call"] != 0.0) state.SkipWithError("a step allocated");
}

// Times the forward in the context, then releases it: before each call
// `write(step)` sets the DOF jets, the step starting at `start` and moving
// by `delta` a call so no two calls see the same input.
template <class Side, class Write>
void TimeForward(benchmark::State& state, Side& side, CalcContext* context, double start, double delta, Write write) {
    double step = start;
    RunAllocationFree(state, [&] {
        write(step);
        benchmark::DoNotOptimize(side.Forward(*context));
        benchmark::DoNotOptimize(context->toolFrameState);
        step += delta;
    });
    side.ReleaseContext(context);
}

// Times the inverse back to `target` in the context, then releases it;
// `watched` names the DOF jet kept alive against the optimiser.
template <class Side>
void TimeInverseTo(benchmark::State& state, Side& side, CalcContext* context, const FrameState& target, int watched) {
    RunAllocationFree(state, [&] {
        context->toolFrameState = target;
        benchmark::DoNotOptimize(side.Inverse(*context));
        benchmark::DoNotOptimize(context->dofJets[watched]);
    });
    side.ReleaseContext(context);
}

inline KinEvalRequest JerkRequest() {
    KinEvalRequest request = KinematicDefaultRequest();
    for (int i = 0; i < 4; ++i) request.orders[i] = 1;
    return request;
}

// The skewed base and tool frames and the base offset every class runs with.
template <class Model>
void SetBenchFrames(Model& m) {
    m.baseCoords = ChartCoords6{{30, -10, 5, 20, 10, -15}, 1541};
    m.toolCoords = ChartCoords6{{3, -4, 50, 5, -25, 40}, 1541};
    m.baseOffset = {7, -3, 11};
}

// The bench frames and the class's own values (`write`) into a claimed
// block, committed, then the start; a refusal shows in the timed calls.
template <class Core, class Write>
void StartWithBenchFrames(Core& core, Write write) {
    auto edit = core.parameters().BeginParameterEdit();
    auto& m = edit.block()->model;
    SetBenchFrames(m);
    write(m);
    (void)edit.Commit();
    edit.Release();
    (void)core.Start();
}
