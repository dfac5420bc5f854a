// The parts' sets of movers: a free planner stands in the set of the part
// it is on, passes from set to set as it crosses into another part, and
// leaves the set when it goes.
#include <gtest/gtest.h>

#include "free_move_test_support.h"
#include "ortelia/ortelia.h"
#include "planar/motion/free/xy_path_move_planner.h"
#include "planar/motion/free/xyc_move_planner.h"
#include "planar/mover/motion/mover_environment.h"
#include "planar/support/counting_status.h"
#include "planar/support/planar_test_support.h"
#include "planar/support/side_by_side_parts.h"

namespace {
namespace part_mover_sets_test {

constexpr uint32_t kHome = SideBySideParts::kHome, kOther = SideBySideParts::kOther;
constexpr int64_t kMs = 1'000'000;

struct TwoParts : SideBySideParts {
    RtSharedPtr<IFreeMoveEnvironment> Environment() const {
        return RtSharedPtr<IFreeMoveEnvironment>(MakeSharedInPlace<MoverEnvironment>(model));
    }
};

TEST(PartMoverSets, AnXyMoveTakesThePlannerFromSetToSet) {
    TwoParts w;
    RtSharedPtr<XyPathMovePlanner> p = MakeXyPathMovePlanner();
    const RtRefCountBlock* key = p.Block();
    p->SetMoverId(1);
    p->AttachEnvironment(w.Environment());
    ASSERT_TRUE(p->ResetAtPosition({400, 120, kHome, 0.0}, 0) == 0);
    EXPECT_TRUE(w.home->HoldsMover(key));
    EXPECT_FALSE(w.other->HoldsMover(key));

    CountedCommand c;
    const PlanarCommandResult r = p->PlanMoveToPosition({100, 120, kOther, 0}, free_test::Limits(500, 5000, 1e5), c.Ref());
    ASSERT_TRUE(r.ok) << std::hex << r.code;
    int64_t t = 0;
    bool sawBothOrNeither = false;
    for (int i = 0; i < 5000 && c.State() != kCommandDone; ++i) {
        p->Cycle(t += kMs);
        // Exactly one of the two sets holds the planner, the one of its frame.
        const bool onHome = w.home->HoldsMover(key), onOther = w.other->HoldsMover(key);
        sawBothOrNeither = sawBothOrNeither || onHome == onOther;
        EXPECT_EQ(onOther, p->FrameId() == kOther) << i;
    }
    ASSERT_EQ(c.State(), kCommandDone);
    EXPECT_FALSE(sawBothOrNeither);
    EXPECT_EQ(p->FrameId(), kOther);
    EXPECT_TRUE(w.other->HoldsMover(key));
    EXPECT_FALSE(w.home->HoldsMover(key));
    EXPECT_EQ(w.home->MoverCount(), 0u);
    EXPECT_EQ(w.other->MoverCount(), 1u);

    // Placed back on home at once, then gone: no set keeps it.
    ASSERT_TRUE(p->ResetAtPosition({100, 120, kHome, 0.0}, 0) == 0);
    EXPECT_TRUE(w.home->HoldsMover(key));
    EXPECT_FALSE(w.other->HoldsMover(key));
    p.Reset();
    EXPECT_EQ(w.home->MoverCount(), 0u);
    EXPECT_EQ(w.other->MoverCount(), 0u);
}

// The cycles around the crossing, the one from set to set among them.
TEST(PartMoverSets, CrossingIntoTheOtherPartsSetAllocatesNothing) {
    TwoParts w;
    RtSharedPtr<XyPathMovePlanner> p = MakeXyPathMovePlanner();
    p->SetMoverId(1);
    p->AttachEnvironment(w.Environment());
    ASSERT_TRUE(p->ResetAtPosition({400, 120, kHome, 0.0}, 0) == 0);
    int64_t t = 0;
    // A first cycle: the move's time starts at the cycle before its own.
    p->Cycle(t += kMs);
    CountedCommand c;
    ASSERT_TRUE(p->PlanMoveToPosition({100, 120, kOther, 0}, free_test::Limits(500, 5000, 1e5), c.Ref()).ok);
    for (int i = 0; i < 5; ++i) p->Cycle(t += kMs);
    ASSERT_EQ(p->FrameId(), kHome);
    const uint64_t before = OrteliaGetMemStats().allocations;
    int after = 0;
    for (int i = 0; i < 5000 && after < 5 && c.State() == kCommandActive; ++i) {
        p->Cycle(t += kMs);
        if (p->FrameId() == kOther) ++after;
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    ASSERT_EQ(after, 5) << "crossed, still moving";
    EXPECT_TRUE(w.other->HoldsMover(p.Block()));
    EXPECT_FALSE(w.home->HoldsMover(p.Block()));
}

TEST(PartMoverSets, TheXycPlannerSwitchesSetsWithItsPart) {
    TwoParts w;
    const RtSharedPtr<CoordinateStateSource> none[3];
    RtSharedPtr<XycMovePlanner> m = MakeXycMovePlanner(0, {100, 120, 0, 0.0}, none);
    const RtRefCountBlock* key = m.Block();
    m->SetEnvironment(w.Environment());
    ASSERT_TRUE(m->SetPosition(0, {100, 120, kHome, 0.0}).ok);
    EXPECT_TRUE(w.home->HoldsMover(key));
    ASSERT_TRUE(m->SetPosition(0, {100, 120, kOther, 0.0}).ok);
    EXPECT_FALSE(w.home->HoldsMover(key));
    EXPECT_TRUE(w.other->HoldsMover(key));
    ASSERT_TRUE(m->SetPosition(0, {50, 50, kOther, 0.0}).ok);
    EXPECT_EQ(w.other->MoverCount(), 1u) << "one entry per planner";
    m.Reset();
    EXPECT_EQ(w.other->MoverCount(), 0u);
}

}  // namespace part_mover_sets_test
}  // namespace
