// areas: planar
// The shared floor's hot paths: a claim against a busy reservation table (the
// planners claim every cycle) and the crossing plan of a long free path.
// Each reports the module allocations it made per iteration.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench_planar_path.h"
#include "ortelia/ortelia.h"
#include "planar/environment/floor/reservation_table.h"
#include "planar/environment/parts/crossing_plan.h"

namespace {

// Measures claiming a place in a reservation table that is already filled, and planning the border
// crossings of a straight path over four parts. The claim benchmarks fill the table with discs or
// corridors, each under its own holder, and then share one loop that claims and releases a free
// spot. The crossing benchmark joins simple one-tile parts by opened pairs and plans the same path
// again and again. The stub holders refuse to ignore, share or resolve a conflict, so none is
// settled by the holder.
class BenchHolder final : public IReservationHolder {
public:
    explicit BenchHolder(uint32_t oid) : id_{kReservationKindMover, 0, oid} {}
    bool IgnoresConflictWith(IReservationHolder&) override { return false; }
    bool MayShareWith(const CEntity2D&, IReservationHolder&, const CEntity2D&) override { return false; }
    bool ResolveConflict(const RtSharedPtr<IReservationHolder>&) override { return false; }
    double DistanceTo(const CEntity2D&) override { return 0.0; }
    HolderMotionRates GetMotionRates() override { return {}; }
    OccupiedGeometries GetOccupiedGeometries() override { return {}; }
    void MoveToReservationTable(const RtSharedPtr<ReservationTable>&, double, double) override {}
    ReservationId GetReservationId() override { return id_; }

private:
    ReservationId id_;
};

// Members are destroyed in reverse order, so the slots go first, then the holders, and this
// reference to the table last. Keep the table declared first.
struct Busy {
    RtSharedPtr<ReservationTable> table = MakeReservationTable(0);
    std::vector<RtSharedPtr<IReservationHolder>> holders;
    std::vector<SlotHandle> slots;
    void Add(RtSharedPtr<CEntity2D> g) {
        // The id comes from the size before the push, so ids start at 1. The new slot belongs to
        // the holder at the same index.
        holders.push_back(MakeShared<BenchHolder>(uint32_t(holders.size() + 1)));
        slots.emplace_back();
        Reserve(*table, g, holders.back(), slots.back(), 0);
    }
};

RtSharedPtr<CEntity2D> Disc(double r, double x, double y) {
    RtSharedPtr<CCircle2D> c = MakeSharedCircle2D(r);
    c->SetLocalPose(Pose2D{0.0, 1.0, x, y});
    return c;
}

void ReportAllocations(benchmark::State& state, uint64_t before) {
    state.counters["allocations_per_iter"] = benchmark::Counter(
        double(OrteliaGetMemStats().allocations - before) / double(state.iterations() ? state.iterations() : 1));
}

void ClaimAndRelease(benchmark::State& state, Busy& busy) {
    // The id 0xFFFF is far above the ids given out by Add, which reach 999 at most here, so the
    // claimant is not mistaken for a holder already in the table.
    RtSharedPtr<IReservationHolder> me = MakeShared<BenchHolder>(0xFFFF);
    // A radius of 20 around (-500, -500) stays clear of the shapes in both layouts, whose
    // coordinates start near 0, so the claim meets no overlap.
    RtSharedPtr<CEntity2D> footprint = Disc(20, -500, -500);
    SlotHandle slot;
    const uint64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Reserve(*busy.table, footprint, me, slot, 0));
        // Giving the slot back in the loop lets each claim start from the same table. The time
        // reported therefore covers a claim and its release.
        ReleaseSlotHandle(slot);
    }
    ReportAllocations(state, before);
}

void ReserveAmongMoversAndCorridors(benchmark::State& state) {
    Busy busy;
    for (int i = 0; i < 100; ++i) busy.Add(Disc(30, 100.0 * (i % 10), 100.0 * (i / 10)));
    for (int i = 0; i < 20; ++i) {
        RtSharedPtr<CRectangle2D> corridor = MakeSharedInPlace<CRectangle2D>(0.0, 50.0 * i, 1000.0, 50.0 * i + 20);
        busy.Add(corridor);
    }
    ClaimAndRelease(state, busy);
}
BENCHMARK(ReserveAmongMoversAndCorridors)->Unit(benchmark::kMicrosecond);

void ReserveAmongAThousand(benchmark::State& state) {
    Busy busy;
    // Discs of radius 10 at a spacing of 30 leave gaps of 10. With 40 in a row, the last index 998
    // lands in column 38 of row 24.
    for (int i = 0; i < 999; ++i) busy.Add(Disc(10, 30.0 * (i % 40), 30.0 * (i / 40)));
    ClaimAndRelease(state, busy);
}
BENCHMARK(ReserveAmongAThousand)->Unit(benchmark::kMicrosecond);

// One 500 x 500 tile per part, parts in a row.
class BenchPart final : public IFloorPart {
public:
    BenchPart(uint32_t id, double x) : id_(id), tile_(x, 0.0, x + 500.0, 500.0) {}
    uint32_t ObjectId() const override { return id_; }
    Vec2 FrameOrigin() const override { return {0.0, 0.0}; }
    uint64_t TileCount() const override { return 1; }
    const CRectangle2D& Tile(uint64_t) const override { return tile_; }
    bool OverlapsTile(const CRectangle2D&) const override { return false; }
    uint32_t TestPoint(const PlanarPosition& p) const override {
        // The borders count as inside, so a point at x = 500 is on the part that starts at 0 and
        // also on the one that starts at 500. Zero means the point is on the part.
        const Vec2 lo = tile_.GetBoxMin(), hi = tile_.GetBoxMax();
        return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y ? 0 : kErrPointNotOnPart;
    }
    // Builds a new body from the tile's four edges, so repeated calls do not pile up edges. It has
    // to run before OutlineBody has an outline to return.
    void RefreshOutline() override {
        outline_ = CreateSharedCompositeBody2D();
        RtSharedPtr<CSegment2D> edges[4];
        tile_.GetGlobalEdges(edges);
        for (auto& e : edges) outline_->AddEntity(e);
    }
    RtSharedPtr<CCompositeBody2D> OutlineBody() const override { return outline_; }
    RtSharedPtr<CoordinateSystem> ActivePosition() const override { return position; }
    // Tiles are given in common coordinates and the frame origin is zero, so only the part id
    // changes.
    PlanarPosition ToOwnFrame(const PlanarPosition& p) const override { return {p.x, p.y, id_}; }
    RtSharedPtr<CoordinateSystem> position = MakeSharedInPlace<CoordinateSystem>();

private:
    uint32_t id_;
    CRectangle2D tile_;
    RtSharedPtr<CCompositeBody2D> outline_;
};

void PlanCrossingsOverFourParts(benchmark::State& state) {
    CoordinateSystem start;
    std::vector<RtSharedPtr<BenchPart>> parts;
    for (uint32_t i = 0; i < 4; ++i) {
        parts.push_back(MakeShared<BenchPart>(i + 1, 500.0 * i));
        parts.back()->RefreshOutline();
        start.connectedParts.PushBack(parts.back());
    }
    // Three pairs join the four parts. Each pair is opened for both part ids, as for 1 and 2 in
    // the first round, and is stored with both neighbours, so it can be found from either side.
    for (uint32_t i = 0; i + 1 < 4; ++i) {
        auto pair = MakePartPositionPair(*parts[i], *parts[i + 1]);
        OpenPairSide(*pair, i + 1);
        OpenPairSide(*pair, i + 2);
        parts[i]->position->pairs.PushBack(pair);
        parts[i + 1]->position->pairs.PushBack(pair);
    }
    // The tiles cover x from 0 to 2000, so a path ending at 1999 stops on the last part and passes
    // the borders at 500, 1000 and 1500.
    CSampledPathCurve2D curve(MakeSharedInPlace<BenchLinePath>(Vec2{0.0, 250.0}, Vec2{1999.0, 250.0}), 0.01);
    CrossingPlan plan;
    plan.Reserve(8);
    bool ok = true;
    for (auto _ : state) {
        plan.Clear();
        // The call stands before the && so that planning still runs after a failure. The other way
        // round, one refusal would turn the remaining iterations into empty ones.
        ok = PlanCrossings(start, curve, *parts[0], plan) && ok;
    }
    state.counters["crossings"] = double(plan.Count());
    if (!ok) state.SkipWithError("plan refused");
}
BENCHMARK(PlanCrossingsOverFourParts)->Unit(benchmark::kMicrosecond);

}  // namespace
