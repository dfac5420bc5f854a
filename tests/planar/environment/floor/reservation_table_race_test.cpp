// Two claiming threads on one table. Runs in the planar tests and, on its
// own, under ThreadSanitizer (tests/tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../floor_test_objects.h"

using namespace floor_test;

namespace {

struct Claimer {
    explicit Claimer(RtSharedPtr<IReservationHolder> h) : holder(std::move(h)) {}
    RtSharedPtr<IReservationHolder> holder;
    SlotHandle slot;
    uint64_t Claim(ReservationTable& t, const RtSharedPtr<CEntity2D>& g) { return Reserve(t, g, holder, slot, 0); }
};

// Two threads claim overlapping circles over and over: never both hold.
TEST(ReservationTable, RacingClaimsAreNeverBothGranted) {
    auto table = MakeReservationTable(0);
    Claimer a{MakeHolder(0xA)}, b{MakeHolder(0xB)};
    auto ga = Circle(10, 0, 0), gb = Circle(10, 15, 0);
    std::atomic<int> holders{0}, bad{0}, wrongName{0}, ready{0};
    auto run = [&](Claimer& me, const RtSharedPtr<CEntity2D>& g, uint32_t other) {
        // Both start together, or one may finish before the other begins.
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        for (int i = 0; i < 4000; ++i) {
            const uint64_t r = me.Claim(*table, g);
            if (r == kReservationGranted) {
                if (holders.fetch_add(1) != 0) bad.fetch_add(1);
                // While this claim stands, the other holder has no entry.
                for (uint64_t k = 0; k < table->size.load(); ++k) {
                    ReservationEntry& e = table->entries[k];
                    AcquireSpinLock(e.lock);
                    const bool theirs = e.occupant && e.holder.UnsafeGet() != me.holder.Get();
                    ReleaseSpinLock(e.lock);
                    if (theirs) bad.fetch_add(1);
                }
                holders.fetch_sub(1);
                ReleaseSlotHandle(me.slot);
            } else if (r != ReservationId{kReservationKindMover, 0, other}.Value()) {
                wrongName.fetch_add(1);
            }
        }
    };
    std::thread ta([&] { run(a, ga, 0xB); });
    std::thread tb([&] { run(b, gb, 0xA); });
    ta.join();
    tb.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(wrongName.load(), 0);
}

}  // namespace
