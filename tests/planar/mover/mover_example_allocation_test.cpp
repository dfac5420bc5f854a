// The example's setup in process: its part (3 x 2 tiles on coordinate
// system 1) in an environment, two simulated movers on it. Over 10^6
// execution cycles of both movers, moving back and forth between targets
// and at rest in between, the cycles allocate nothing (the commands, given
// between cycles, may).
#include <gtest/gtest.h>

#include <cstring>

#include "ortelia/ortelia.h"
#include "planar/environment/component/environment_test_support.h"
#include "planar/mover/planar_mover_component.h"
#include "planar/support/counting_status.h"
#include "planar/support/fake_data_area.h"

namespace {
namespace mover_example_allocation_test {

using namespace environment_test;

// Object ids used for wiring: the part that the movers name in their positions and targets, and
// the owner under which the fake PLC data area is served.
constexpr uint32_t kPart = 0x05030110, kPlcOwner = 0x05030400;

TEST(MoverExampleCycle, TwoMoversOnTheExamplesPartAllocateNothingOverAMillionCycles) {
    World w;
    const std::vector<Position> at = {{1, 0, 0}};
    w.Unit({kPart});
    // Tile origins lie 240 apart, so the part spans 720 in x and 480 in y. The starts below are
    // the middles of the first tile (120, 120) and of the last one (600, 360).
    w.Part(kPart, &at, {{0, 0}, {240, 0}, {480, 0}, {0, 240}, {240, 240}, {480, 240}}, 1);
    ASSERT_EQ(w.To(w.env, kObjStatePreop), S_OK_);
    ASSERT_EQ(w.To(w.env, kObjStateSafeop), S_OK_);
    EnvironmentIndex index(w);
    FakeArea plc;
    w.server.Serve(kPlcOwner, kIidDataArea, static_cast<IDataArea*>(&plc));
    Sibling<PlanarMoverComponent> m1(w.server, &CreatePlanarMover, w.kInstance, 0x05030300, "Mover 1");
    Sibling<PlanarMoverComponent> m2(w.server, &CreatePlanarMover, w.kInstance, 0x05030301, "Mover 2");
    Sibling<PlanarMoverComponent>* movers[2] = {&m1, &m2};
    const double starts[2][2] = {{120, 120}, {600, 360}};
    for (uint32_t k = 0; k < 2; ++k) {
        PlanarMoverComponent& m = *movers[k]->object;
        ASSERT_EQ(movers[k]->To(kObjStatePreop), S_OK_);
        // The movers share one PLC area, so their windows must not overlap: mover 0 gets bytes 0
        // to 127, mover 1 bytes 128 to 255.
        const DataAreaDefinition def{kPlcOwner, 3, 0, uint32_t(k * 128), 128};
        ASSERT_EQ(m.SetObjPara(mover_pid::kAreaDefinitions, 16, &def, 0), S_OK_);
        const uint32_t ids[7] = {plc_pkyid::kPresence,    plc_pkyid::kStatus,      plc_pkyid::kSetState,
                                 plc_pkyid::kActualState, plc_pkyid::kAssignments, plc_pkyid::kTrackState,
                                 plc_pkyid::kPush};
        PointerEntry entries[7];
        // Length and offset are in bits: seven pointers of 64 bits fill 56 bytes, which fits in
        // the window of 128.
        for (uint32_t i = 0; i < 7; ++i) entries[i] = {ids[i], 64, 64 * i, 0};
        ASSERT_EQ(m.SetObjPara(mover_pid::kPointerEntries | 3, sizeof entries, entries, 0), S_OK_);
        const double position[6] = {starts[k][0], starts[k][1], 0, 0, 0, 0};
        ASSERT_EQ(m.SetObjPara(initial_position_pid::kPosition, 48, position, 0), S_OK_);
        ASSERT_EQ(m.SetObjPara(initial_position_pid::kPartId, 4, &kPart, 0), S_OK_);
        ASSERT_EQ(movers[k]->ToOp(), S_OK_);
        m.Core().Enable(CommandRef());
    }
    int64_t now = 0;
    int64_t allocations = 0;
    auto cycle = [&] {
        // One cycle is a step of 1 ms in nanoseconds, so 4000 cycles make the 4 s between
        // commands.
        now += 1'000'000;
        // The counter is sampled right around the cyclic calls, which keeps allocations made while
        // giving commands out of the sum.
        const int64_t before = OrteliaGetMemStats().allocations;
        w.Cycle(0);
        for (auto* m : movers) m->object->CyclicUpdate(now);
        allocations += OrteliaGetMemStats().allocations - before;
    };
    // Enabling takes effect in the cycles, so a few run first. What they allocate is dropped by
    // the reset below.
    for (int i = 0; i < 5; ++i) cycle();
    for (auto* m : movers) ASSERT_EQ(m->object->Core().Node().State(), kPlanarEnabled);
    allocations = 0;
    // Each mover goes between its start and a point 240 away in x every 4 s; a
    // move of 240 takes about 3.1 s at the default path dynamics.
    CountedCommand moves[2];
    uint32_t done = 0;
    for (int i = 0; i < 1'000'000; ++i) {
        if (i % 4000 == 0) {
            for (uint32_t k = 0; k < 2; ++k) {
                // At i = 0 no move has been given yet. From then on the previous move must be
                // checked before its command object is replaced.
                if (i > 0) {
                    EXPECT_EQ(moves[k].State(), kCommandDone) << i;
                    EXPECT_EQ(moves[k].Error(), 0) << i;
                    done += moves[k].State() == kCommandDone && moves[k].Error() == 0;
                }
                moves[k] = CountedCommand();
                PathTarget target;
                // In even periods both movers head for x = 360, in odd ones back to their starts.
                // They stay 240 apart in y (120 and 360), so they pass the same x without meeting.
                target.x = starts[k][0] + ((i / 4000) % 2 == 0 ? (k == 0 ? 240.0 : -240.0) : 0.0);
                target.y = starts[k][1];
                target.partId = kPart;
                movers[k]->object->Core().Motion().MoveToPosition(moves[k].Ref(), target);
            }
        }
        cycle();
    }
    EXPECT_EQ(allocations, 0);
    // The commands are given in 250 periods, and the last pair is never checked, which leaves 2 *
    // 249 = 498 finished moves.
    EXPECT_EQ(done, 2u * (1'000'000 / 4000 - 1));
    for (auto* m : movers) EXPECT_EQ(m->object->Core().Node().State(), kPlanarEnabled);
}

}  // namespace mover_example_allocation_test
}  // namespace
