// areas: coordinated
// The tracking controller's execution-task call on an XYZ state with a
// running frame-tracking generator: following a belt in sync, and catching
// up with a belt that keeps changing speed (a sine), so that every cycle
// plans a catch-up. The offset is handed over every tenth cycle as the
// planner host does. The allocation counter must stay 0.
#include <benchmark/benchmark.h>

#include <cmath>

#include "charts/classes/chart_factory.h"
#include "coordinated/group/tracking/tracking_controller.h"
#include "ortelia/ortelia.h"

#include "bench_mutex.h"

namespace {

// p(t) = v t + A sin(w t).
class BenchBelt final : public AxisPositionSource {
public:
    double v = 0.3, amplitude = 0.0, omega = 2.0;
    void SampleAxis(AxisPositionSample& out, int64_t time, uint32_t, uint64_t*) override {
        const double t = double(time) / 1e9, s = std::sin(omega * t), c = std::cos(omega * t);
        out = {1, 0, v + amplitude * omega * c, -amplitude * omega * omega * s, v * t + amplitude * s};
    }
};

class BenchAxisRef final : public TrackingAxisReference {
public:
    uint16_t GetAxisState() override { return 8; }
};

void BM_TrackingApplyToState(benchmark::State& state) {
    WithBenchMutex([&] {
        RtSharedPtr<BenchBelt> belt = MakeShared<BenchBelt>();
        belt->amplitude = state.range(0) ? 0.2 : 0.0;
        TrackingController controller;
        controller.SetChart(CreateMcsChart(kMcsChartXYZ));
        CMotionState ms;
        StateDescriptor d;
        d.chart = CreateMcsChart(kMcsChartXYZ);
        SetStateDescriptor(ms, d);
        HRESULT r = S_OK_;
        controller.ApplyToState(r, 0, ms, 1.0, nullptr);
        TrackingJob job;
        job.source = MakeShared<ConveyorFrameSource>(RtSharedPtr<AxisPositionSource>(belt),
                                                     RtSharedPtr<TrackingAxisReference>(MakeShared<BenchAxisRef>()),
                                                     kIdentityFrame, 0.0, Subscription(), nullptr);
        job.limits = {-1, 1, -2, 2, -10, 10};
        job.tolerance = 1e-6;
        RtSharedPtr<ChartFrameOffset> transform;
        controller.Start(job, transform);
        int64_t t = 0;
        uint32_t k = 0;
        auto cycle = [&] {
            t += 1000000;
            ms.position[0] = 0.1;
            ms.position[1] = 0.2;
            ms.position[2] = 0.3;
            for (int i = 0; i < 3; ++i) ms.velocity[i] = ms.acceleration[i] = 0.0;
            controller.ApplyToState(r, t, ms, 1.0, nullptr);
            if (++k % 10 == 0) benchmark::DoNotOptimize(controller.TakeDisplacement());
        };
        for (int i = 0; i < 2000; ++i) cycle();  // in sync on the steady belt
        const OrteliaMemStats before = OrteliaGetMemStats();
        for (auto _ : state) {
            cycle();
            benchmark::DoNotOptimize(ms.position[0]);
        }
        state.counters["allocations"] = double(OrteliaGetMemStats().allocations - before.allocations);
        state.counters["synchronised"] = controller.Synchronised();
    });
}
BENCHMARK(BM_TrackingApplyToState)->Arg(0)->Arg(1);

}  // namespace
