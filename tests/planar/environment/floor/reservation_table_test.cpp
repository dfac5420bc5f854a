#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "ortelia/ortelia.h"
#include "../floor_test_objects.h"
#include "planar/environment/floor/part_mover_set.h"
#include "planar/environment/model/planar_part.h"

using namespace floor_test;

namespace {

constexpr uint64_t kGranted = kReservationGranted;

struct Claimer {
    explicit Claimer(RtSharedPtr<IReservationHolder> h) : holder(std::move(h)) {}
    RtSharedPtr<IReservationHolder> holder;
    SlotHandle slot;
    Holder& Get() { return static_cast<Holder&>(*holder); }
    uint64_t Claim(ReservationTable& t, const RtSharedPtr<CEntity2D>& g) { return Reserve(t, g, holder, slot, 0); }
};

TEST(ReservationTable, TouchingCirclesConflictAndNameTheOtherHolder) {
    auto table = MakeReservationTable(0);
    Claimer a{MakeHolder(0x01010002)}, b{MakeHolder(0x01010003)}, c{MakeHolder(0x01010004)};
    EXPECT_EQ(a.Claim(*table, Circle(10, 0, 0)), kGranted);
    // Distance 0 conflicts; the result is A's id, kind 302 in the low bits.
    EXPECT_EQ(b.Claim(*table, Circle(10, 20, 0)), 0x010100020000012Eull);
    EXPECT_FALSE(b.slot.table.Lock());
    // The circle pair's distance is tolerant by 1e-12 relative to the radii
    // (the 2D geometry's rule), so a 2e-12 gap between radius-10 circles still
    // touches; beyond that tolerance the claim passes.
    EXPECT_EQ(b.Claim(*table, Circle(10, 20 + 2e-12, 0)), 0x010100020000012Eull);
    EXPECT_EQ(b.Claim(*table, Circle(10, 20 + 1e-10, 0)), kGranted);
    EXPECT_EQ(b.slot.index, 1u);
    // The table's own cut is |d| <= 1e-12: a point 2e-12 off the circle is clear.
    Claimer p{MakeHolder(0x01010005)};
    auto point = MakeSharedInPlace<CPoint2D>(-10 - 2e-12, 0.0);
    EXPECT_EQ(p.Claim(*table, point), kGranted);
    ReleaseSlotHandle(p.slot);
    EXPECT_EQ(p.Claim(*table, MakeSharedInPlace<CPoint2D>(-10.0, 0.0)), 0x010100020000012Eull);
    // With checks off an overlap is granted at once.
    table->checkConflicts = 0;
    EXPECT_EQ(c.Claim(*table, Circle(10, 5, 0)), kGranted);
    EXPECT_EQ(c.Get().resolveCalls.load(), 0);
}

TEST(ReservationTable, SkippedConflicts) {
    auto table = MakeReservationTable(0);
    Claimer a{MakeHolder(7)};
    ASSERT_EQ(a.Claim(*table, Circle(10, 0, 0)), kGranted);
    // Same holder re-claiming, and another holder with the identical id.
    SlotHandle second;
    EXPECT_EQ(Reserve(*table, Circle(10, 1, 0), a.holder, second, 0), kGranted);
    Claimer twin{MakeHolder(7)};
    EXPECT_EQ(twin.Claim(*table, Circle(10, 2, 0)), kGranted);

    auto t2 = MakeReservationTable(1);
    Claimer p{MakeHolder(1)}, q{MakeHolder(2)};
    ASSERT_EQ(p.Claim(*t2, Circle(10, 0, 0)), kGranted);
    p.Get().ignores = true;    // the entry's holder ignores the candidate
    EXPECT_EQ(q.Claim(*t2, Circle(10, 5, 0)), kGranted);
    p.Get().ignores = false;
    ReleaseSlotHandle(q.slot);
    // Shareable entry whose holder agrees.
    SlotHandle shared;
    ReleaseSlotHandle(p.slot);
    ASSERT_EQ(Reserve(*t2, Circle(10, 0, 0), p.holder, shared, 1), kGranted);
    p.Get().mayShare = true;
    EXPECT_EQ(q.Claim(*t2, Circle(10, 5, 0)), kGranted);
    ReleaseSlotHandle(q.slot);
    p.Get().mayShare = false;
    // A tolerated conflict is told to the other holder and the scan goes on.
    q.Get().tolerates = true;
    EXPECT_EQ(q.Claim(*t2, Circle(10, 5, 0)), kGranted);
    EXPECT_EQ(p.Get().resolveCalls.load(), 1);
    // An inactive entry takes no part.
    Claimer r{MakeHolder(3)};
    DeactivateSlot(shared);
    DeactivateSlot(q.slot);
    EXPECT_FALSE(IsSlotActive(shared));
    EXPECT_EQ(r.Claim(*t2, Circle(10, 5, 0)), kGranted);
}

TEST(ReservationTable, CapacityReuseAndExpiry) {
    auto table = MakeReservationTable(0);
    std::vector<Claimer> claimers;
    claimers.reserve(1001);
    for (uint32_t i = 0; i < 1001; ++i) claimers.emplace_back(MakeHolder(100 + i));
    for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(claimers[i].Claim(*table, Circle(1, 3.0 * i, 0)), kGranted) << i;
    EXPECT_EQ(claimers[1000].Claim(*table, Circle(1, -10, 0)), 0u);

    ReleaseSlotHandle(claimers[5].slot);
    EXPECT_FALSE(IsSlotActive(claimers[5].slot));
    EXPECT_EQ(claimers[5].slot.index, 5u);
    EXPECT_EQ(claimers[1000].Claim(*table, Circle(1, -10, 0)), kGranted);
    EXPECT_EQ(claimers[1000].slot.index, 5u);
    // A second release of the old handle touches nothing.
    ReleaseSlotHandle(claimers[5].slot);
    EXPECT_TRUE(IsSlotActive(claimers[1000].slot));
    EXPECT_EQ(table->entries[5].holder.Lock().Get(), claimers[1000].holder.Get());

    ReleaseSlotHandle(claimers[7].slot);
    RtWeakPtr<IReservationHolder> gone;
    {
        RtSharedPtr<IReservationHolder> h = MakeHolder(9999);
        gone = h;
    }
    SlotHandle slot;
    EXPECT_EQ(Reserve(*table, Circle(1, -50, 0), gone, slot, 0), 0u);
    EXPECT_EQ(Reserve(*table, RtSharedPtr<CEntity2D>(), claimers[7].holder, slot, 0), 0u);
    // Placing skips the checks but not the emptiness test.
    EXPECT_TRUE(PlaceReservation(*table, Circle(1, 3.0, 0), gone, slot, 0));
    EXPECT_EQ(slot.index, 7u);
    EXPECT_FALSE(PlaceReservation(*table, Circle(1, 3.0, 0), gone, slot, 0));
}

TEST(ReservationTable, ReclaimAtTheHandleKeepsTheFlagAndExpiredTableIsInert) {
    auto table = MakeReservationTable(0);
    Claimer a{MakeHolder(1)}, b{MakeHolder(2)};
    ASSERT_EQ(a.Claim(*table, Circle(10, 0, 0)), kGranted);
    ASSERT_EQ(b.Claim(*table, Circle(10, 50, 0)), kGranted);
    DeactivateSlot(a.slot);
    // Growing into its own old area is fine; into B's it is refused.
    EXPECT_EQ(TryReserveSlot(*table, Circle(12, 0, 0), a.holder, a.slot, 0), kGranted);
    EXPECT_FALSE(IsSlotActive(a.slot));
    EXPECT_EQ(TryReserveSlot(*table, Circle(10, 30, 0), a.holder, a.slot, 0), 0x000000020000012Eull);
    SlotHandle unbound;
    EXPECT_EQ(TryReserveSlot(*table, Circle(1, -100, 0), a.holder, unbound, 0), 0u);

    AssignSlotHandleValue(a.slot, Circle(10, 40, 0));
    EXPECT_EQ(static_cast<CCircle2D&>(*table->entries[0].occupant).GetGlobalPose().x, 40.0);
    table.Reset();
    EXPECT_FALSE(IsSlotActive(b.slot));
    ReleaseSlotHandle(b.slot);    // nothing to do
    EXPECT_TRUE(b.slot.table.Block() != nullptr);
}

TEST(ReservationTable, ClaimAllocatesNothing) {
    auto table = MakeReservationTable(0);
    Claimer a{MakeHolder(1)}, b{MakeHolder(2)};
    auto ga = Circle(10, 0, 0), gb = Circle(10, 5, 0);
    ASSERT_EQ(a.Claim(*table, ga), kGranted);
    const OrteliaMemStats before = OrteliaGetMemStats();
    EXPECT_NE(b.Claim(*table, gb), kGranted);
    ReleaseSlotHandle(a.slot);
    EXPECT_EQ(b.Claim(*table, gb), kGranted);
    const OrteliaMemStats after = OrteliaGetMemStats();
    EXPECT_EQ(after.allocations, before.allocations);
}

// A planner standing on a part: its entry in the part's set, told of the
// part's moves. While it is told, its owner lets it go (as another task
// would), so the reference the telling holds is the last one.
class PlannerOnPart final : public IReservationHolder, public IPartListener {
public:
    bool IgnoresConflictWith(IReservationHolder&) override { return false; }
    bool MayShareWith(const CEntity2D&, IReservationHolder&, const CEntity2D&) override { return false; }
    bool ResolveConflict(const RtSharedPtr<IReservationHolder>&) override { return false; }
    double DistanceTo(const CEntity2D&) override { return 0.0; }
    HolderMotionRates GetMotionRates() override { return {}; }
    OccupiedGeometries GetOccupiedGeometries() override { return {}; }
    void MoveToReservationTable(const RtSharedPtr<ReservationTable>&, double, double) override {}
    ReservationId GetReservationId() override { return MoverId(1); }
    void OnPartMoved(const RtSharedPtr<CoordinateSystem>&, double, double) override {
        if (owner) owner->Reset();
    }

    PartMoverEntry entry;
    RtSharedPtr<PlannerOnPart>* owner = nullptr;
};

// The set and what stands in it, on the heap: a set that never returns from
// telling is left behind rather than unwound under its spinning thread.
struct MoverSetStand {
    PartMoverSet set;
    RtSharedPtr<PlannerOnPart> first = MakeShared<PlannerOnPart>(), second = MakeShared<PlannerOnPart>();
};

TEST(PartMoverSet, AListenerWhoseLastReferenceGoesWhileToldLeavesTheSet) {
    auto* stand = new MoverSetStand;
    for (RtSharedPtr<PlannerOnPart>* p : {&stand->first, &stand->second}) {
        (*p)->entry.SetMover(RtWeakPtr<IReservationHolder>(RtSharedPtr<IReservationHolder>(*p)));
        (*p)->entry.SetListener(RtWeakPtr<IPartListener>(RtSharedPtr<IPartListener>(*p)));
        stand->set.Insert((*p)->entry, RtSharedPtr<IFloorPart>{});
    }
    stand->first->owner = &stand->first;
    ASSERT_EQ(stand->set.Count(), 2u);

    std::packaged_task<void()> tell([stand] { stand->set.TellMoved(RtSharedPtr<CoordinateSystem>{}, 1.0, 0.0); });
    std::future<void> told = tell.get_future();
    std::thread teller(std::move(tell));
    if (told.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        teller.detach();
        FAIL() << "telling the set's listeners did not return: the listener that went waits on the set's lock";
    }
    teller.join();
    EXPECT_FALSE(stand->first);
    EXPECT_EQ(stand->set.Count(), 1u);
    EXPECT_TRUE(stand->set.Holds(stand->second->entry.Key()));
    delete stand;
}

}  // namespace
