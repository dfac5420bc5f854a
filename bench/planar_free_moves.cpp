// areas: planar
// Free moves of planar movers: the XY planner's cycle (one mover, and 100
// movers moving), planning a move among 100 reserved movers, the XYC
// planner's update against 10 obstacles and the setpoint stream's update.
// Cyclic benchmarks report the module allocations per iteration (0).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "math/frames/frame_algebra.h"
#include "ortelia/ortelia.h"
#include "planar/motion/free/setpoint_stream.h"
#include "planar/motion/free/xy_path_move_planner.h"
#include "planar/motion/free/xyc_move_planner.h"

namespace {

// Measures free mover motion from single cycles up to planning in a crowded table. Movers are
// given an id and a position, joined to a shared reservation table and then commanded; the cyclic
// benchmarks run at least one cycle before the allocation baseline, except for the setpoint
// stream, which starts directly. One limit stub supplies the dynamics for the commanded moves.
// Time is a local counter, and movers that belong together get the same value in a cycle.
constexpr int64_t kCycle = 1000000;

void ReportAllocations(benchmark::State& state, uint64_t before) {
    state.counters["allocations_per_iter"] = benchmark::Counter(
        double(OrteliaGetMemStats().allocations - before) / double(state.iterations() ? state.iterations() : 1));
}

// Each command gets a status object of its own, so no two moves report into the same one.
CommandRef NewStatus() { return CommandRef(RtSharedPtr<PlanarCommandStatus>(MakeSharedInPlace<PlainPlanarStatus>()), 0); }

// The same box in every direction, rotation included.
class BoxLimit final : public DynLimit {
public:
    explicit BoxLimit(const LimitBox& b) : box_(b) {}
    uint32_t GetDescriptorSize() const override { return 0; }
    // The stub has no serialized form: its size is 0, and writing or reading a descriptor fails
    // with the same code.
    HRESULT WriteDescriptor(uint8_t*, uint32_t) const override { return Hr(0x98118148u); }
    HRESULT ReadDescriptor(const uint8_t*, uint32_t) override { return Hr(0x98118148u); }
    RtSharedPtr<DynLimit> Clone() const override { return MakeShared<BoxLimit>(box_); }
    int32_t GetKind() const override { return 98; }
    void MergeDefaults(const DynLimit&) override {}
    bool HasInvalidLimits() const override { return false; }
    HRESULT BindCharts(const RtSharedPtr<CMcsChart>&, uint32_t, const RtSharedPtr<CMcsChart>&) override {
        return S_OK_;
    }
    // One derivative is enough for both outputs, because Norm reads only the velocity terms of the
    // jet.
    void GetRequiredFrameDerivatives(uint8_t& t, uint8_t& a) const override { t = a = 1; }
    // Linear and angular velocity are joined into one length, so a unit of rotation counts as much
    // as a unit of travel.
    static double Norm(const JetSet& j) {
        return std::sqrt(Dot(j.originVelocity, j.originVelocity) + Dot(j.angularVelocity, j.angularVelocity));
    }
    bool Bound(const JetSet& j, double lo, double hi, double& lower, double& upper) const {
        // The limits apply to the real motion, while the planner asks for bounds on the path
        // parameter, so they are divided by the length of motion per unit of parameter. With n =
        // 2, limits of -500 and 500 become -250 and 250. For n = 0 there is nothing to limit: the
        // method returns false and leaves the caller's bounds as they were, which also avoids a
        // division by zero.
        const double n = Norm(j);
        if (n == 0) return false;
        TightenLower(lower, lo / n);
        TightenUpper(upper, hi / n);
        return true;
    }
    bool GetVelocityBounds(const JetSet& j, double& l, double& u) const override { return Bound(j, box_.vmin, box_.vmax, l, u); }
    // The current rate is passed in but not used, so the acceleration bound is the same at any
    // speed. The jerk bound ignores its rates in the same way.
    bool GetAccelerationBounds(const JetSet& j, double, double& l, double& u) const override {
        return Bound(j, box_.amin, box_.amax, l, u);
    }
    bool GetJerkBounds(const JetSet& j, double, double, double& l, double& u) const override {
        return Bound(j, box_.jmin, box_.jmax, l, u);
    }
    // False tells the caller that no bound was set, as in Bound. The three offset variants thus
    // leave the outputs untouched.
    bool GetVelocityBoundsWithOffset(const CMotionState&, const CMotionState&, double&, double&) const override {
        return false;
    }
    bool GetAccelerationBoundsWithOffset(const CMotionState&, const CMotionState&, double, double&, double&) const override {
        return false;
    }
    bool GetJerkBoundsWithOffset(const CMotionState&, const CMotionState&, double, double, double&, double&) const override {
        return false;
    }
    bool IsWithinLimits(const JetSet&, uint32_t, const DynLimitTolerances&) const override { return true; }

private:
    LimitBox box_;
};

// The order is lowest then highest for velocity, acceleration and jerk. The lower values are
// negative, so motion in both directions is allowed.
RtSharedPtr<DynLimit> Dyn() { return MakeShared<BoxLimit>(LimitBox{-500, 500, -5000, 5000, -1e5, 1e5}); }

// Movers in rows of `perRow`, 400 mm apart, each joined to the table.
std::vector<RtSharedPtr<XyPathMovePlanner>> Grid(int n, const RtSharedPtr<ReservationTable>& table, int perRow = 10) {
    std::vector<RtSharedPtr<XyPathMovePlanner>> out;
    for (int i = 0; i < n; ++i) {
        RtSharedPtr<XyPathMovePlanner> p = MakeXyPathMovePlanner();
        p->SetMoverId(i + 1);
        // With 10 per row, index 55 is placed at (2000, 2000). With 100 per row, a hundred movers
        // form a single row at y = 0. The position is set before the mover joins the table, so it
        // joins at its own place and not at the starting default shared by the others.
        p->ResetAtPosition({(i % perRow) * 400.0, (i / perRow) * 400.0, 0, 0.0}, 0);
        p->JoinReservationTable(table);
        out.push_back(p);
    }
    return out;
}

void BM_XyCycleMoving(benchmark::State& state) {
    auto table = MakeReservationTable(0);
    auto movers = Grid(1, table);
    // The target keeps x at 0 and moves along y only, and the single mover has the table to
    // itself.
    movers[0]->PlanMoveToPosition({0, 1e6, 0, 0}, Dyn(), NewStatus());
    int64_t now = 0;
    // The first cycle after the plan is run outside the measurement, so its one-time work is not
    // counted.
    movers[0]->Cycle(now += kCycle);
    const uint64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        movers[0]->Cycle(now += kCycle);
        benchmark::DoNotOptimize(movers[0]->MotionState().position[0]);
    }
    ReportAllocations(state, before);
}

// 100 movers on their own lanes, all moving: one cycle of all of them.
void BM_XyCycle100Movers(benchmark::State& state) {
    auto table = MakeReservationTable(0);
    auto movers = Grid(100, table, 100);
    int moving = 0;
    for (size_t i = 0; i < movers.size(); ++i) {
        const PartPose at = movers[i]->Pose();
        // Adds 1 for each accepted plan. The counter should read 100; a lower value means that
        // part of the loop is timing movers that stand still.
        moving += movers[i]->PlanMoveToPosition({at.x, at.y + 1e6, 0, 0}, Dyn(), NewStatus()).ok;
    }
    state.counters["moving"] = moving;
    int64_t now = 0;
    // The movers get the same time, and the clock is advanced only after the whole group has run.
    for (auto& m : movers) m->Cycle(now + kCycle);
    now += kCycle;
    const uint64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        now += kCycle;
        for (auto& m : movers) m->Cycle(now);
    }
    ReportAllocations(state, before);
}

// Planning (path, swept area, reservations, time law) among 100 reserved
// movers; the pending move is dropped again by a halt.
void BM_XyPlanAmong100Reserved(benchmark::State& state) {
    auto table = MakeReservationTable(0);
    auto movers = Grid(100, table);
    // Index 55 is an inner mover of the grid with neighbours on all sides. Its target, 150 and 100
    // away, ends at (2150, 2100), short of the next mover at x = 2400.
    XyPathMovePlanner& p = *movers[55];
    const PartPose at = p.Pose();
    // The benchmark argument selects the case: 0 plans a move without a change in the fourth pose
    // value, 1 plans one that takes it to 0.3.
    const double c = state.range(0) ? 0.3 : 0.0;
    for (auto _ : state) {
        const PlanarCommandResult r = p.PlanMoveToPosition({at.x + 150, at.y + 100, 0, c}, Dyn(), NewStatus());
        benchmark::DoNotOptimize(r.ok);
        // The halt is inside the timed loop, so its cost is part of the result. No cycle runs
        // here, so the same start and target are planned in each iteration.
        p.RequestHalt(Dyn(), NewStatus());
    }
}

class NoSource final : public CoordinateStateSource {
public:
    MotionState1D GetCoordinateState() override { return {0, 0, 0}; }
    RampState GetPushState() override { return {0, 0, -1234567890}; }
};

void BM_XycUpdateTenObstacles(benchmark::State& state) {
    auto table = MakeReservationTable(0);
    const RtSharedPtr<CoordinateStateSource> none[3];
    RtSharedPtr<XycMovePlanner> mover = MakeXycMovePlanner(0, {0, 0, 0, 0.0}, none);
    mover->SetMoverOid(1);
    mover->AttachSlotTable(table);
    mover->SetPosition(0, {0, 0, 0, 0.0});
    std::vector<RtSharedPtr<XycMovePlanner>> others;
    for (int i = 0; i < 10; ++i) {
        // Two rows of five stand at y = 300 and y = -300, with x from 0 to 1600, so the mover's
        // way along y = 0 runs between them. Their ids are 2 to 11, as the mover has 1.
        const double x = (i % 5) * 400.0, y = i < 5 ? 300.0 : -300.0;
        RtSharedPtr<XycMovePlanner> o = MakeXycMovePlanner(0, {x, y, 0, 0.0}, none);
        o->SetMoverOid(uint32_t(i + 2));
        o->AttachSlotTable(table);
        o->SetPosition(0, {x, y, 0, 0.0});
        mover->ResolveConflict(RtSharedPtr<IReservationHolder>(o));
        others.push_back(o);
    }
    mover->CommandX(300, 0, kXycVelocity, Dyn(), NewStatus());
    // The ten are offered again once the move is commanded. The obstacles counter shows how many
    // the mover really holds at the end, and so whether the benchmark still measures what its name
    // says.
    for (int i = 0; i < 10; ++i) mover->ResolveConflict(RtSharedPtr<IReservationHolder>(others[i]));
    int64_t now = 0;
    mover->Update(now += kCycle);
    const uint64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        mover->Update(now += kCycle);
        benchmark::DoNotOptimize(mover->Planner(0).GetHoldState());
    }
    state.counters["obstacles"] = double(mover->ObstacleCount());
    ReportAllocations(state, before);
}

// A sample pushed and the stream updated per cycle.
void BM_StreamUpdate(benchmark::State& state) {
    SetpointStream stream;
    const double zero[6] = {0, 0, 0, 0, 0, 0};
    LimitBox boxes[6];
    for (LimitBox& b : boxes) b = {-1e3, 1e3, -1e4, 1e4, -1e6, 1e6};
    stream.Start(0, zero, boxes, false, {});
    stream.BeginAt(0, CommandRef());
    int64_t now = 0;
    SetpointSample s{};
    const uint64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        now += kCycle;
        // Samples are stamped two cycles ahead of the update, so the stream has a later sample to
        // work towards. In the first iteration now is 1000000 and the sample is for 3000000.
        s.time = now + 2 * kCycle;
        for (int i = 0; i < 6; ++i) {
            // Position and velocity have to agree: 1e-7 per time unit is 100 per 1e9 units, the
            // velocity given below. Each cycle thus moves the position by 0.1, starting from the
            // zeros passed to Start.
            s.positions[i] = double(s.time) * 1e-7;
            s.velocities[i] = 100.0;
        }
        stream.PushSetpointSample(s);
        stream.Update(now);
        benchmark::DoNotOptimize(stream.Current().positions[0]);
    }
    ReportAllocations(state, before);
}

BENCHMARK(BM_XyCycleMoving);
BENCHMARK(BM_XyCycle100Movers)->Unit(benchmark::kMicrosecond);
// Registers two runs, one for each value read through state.range(0).
BENCHMARK(BM_XyPlanAmong100Reserved)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_XycUpdateTenObstacles);
BENCHMARK(BM_StreamUpdate);

}  // namespace
