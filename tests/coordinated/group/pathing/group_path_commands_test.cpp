// The preparation-task commands of a group: MovePath's record and element
// checks and the order of its items, the state rule of every path command,
// the dynamics each move is bounded by, and a line from Standby to rest at
// its target.
#include <gtest/gtest.h>

#include <cmath>

#include "coordinated/group/pathing/path_test_support.h"
#include "motion/dynlimits/container_dyn_limit.h"
#include "ortelia/ortelia.h"
#include "runtime/util/no_value.h"

namespace {

using namespace path_test;

class GroupPathCommands : public ::testing::Test, public PathGroup {
protected:
    // Cycles until the group is back in Standby (at most `limit`).
    // Cycles until the group moves (planned in the preparation step of the
    // first), then until it is back in Standby; the cycles while moving.
    int RunToStandby(int limit = 5000) {
        for (int i = 0; i < 3 && Reported() != kReportedMoving; ++i) DrivenCycle();
        int n = 0;
        while (Reported() == kReportedMoving && n < limit) {
            DrivenCycle();
            ++n;
        }
        return n;
    }
};

TEST_F(GroupPathCommands, MovePathItemOrderAndRecordChecks) {
    EnableXY();
    struct Case {
        const char* name;
        std::vector<Element> items;
        int64_t count;
        uint32_t expected;
    };
    const Case cases[] = {
        {"line, blend, line", {Line({1, 0}), BlendOption(), Line({1, 1})}, -1, 0},
        {"blend then dwell", {Line({1, 0}), BlendOption(), Dwell(0.1)}, -1, 0x9811819Cu},
        {"two blends", {BlendOption(), BlendOption()}, -1, 0x9811819Cu},
        {"trailing blend", {Line({1, 0}), BlendOption()}, -1, 0x9811819Cu},
        {"type 112", {Line({1, 0}), OfType(112), Line({0, 0})}, -1, 0x98118143u},
        {"no items", {}, 0, 0x9811814Cu},
        {"count past the record", {Line({1, 0})}, 2, 0x98118FE3u},
        {"item size below 8", {OfType(103, 4)}, 1, 0x98118FE3u},
        {"dwell buffer mode 2", {Dwell(0.1, 2)}, -1, 0x9811813Cu},
        {"dwell NaN", {Dwell(std::nan(""))}, -1, 0x98118148u},
        {"dwell short", {OfType(103, 24)}, -1, 0x98118148u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(uint32_t(MovePath(c.items, c.count)), c.expected) << c.name;
        Core().Planner().AbortAll(0);
        for (int i = 0; i < 3; ++i) DrivenCycle();
    }
}

TEST_F(GroupPathCommands, ABadRecordHandsNothingOverAndAFailingItemKeepsThoseBefore) {
    EnableXY();
    // A target list reaching past its element, behind a good line: nothing
    // moves.
    Element bad = Line({5, 5});
    const uint32_t far = uint32_t(bad.size());
    std::memcpy(bad.data() + 68, &far, 4);
    EXPECT_EQ(uint32_t(MovePath({Line({3, 0}), bad})), 0x98118148u);
    // An item whose size reaches past the record.
    Element longer = Line({4, 0});
    const uint32_t huge = 4096;
    std::memcpy(longer.data() + 4, &huge, 4);
    EXPECT_EQ(uint32_t(MovePath({Line({3, 0}), longer})), 0x98118FE3u);
    for (int i = 0; i < 50; ++i) DrivenCycle();
    EXPECT_EQ(Reported(), kReportedStandby);
    EXPECT_EQ(Core().Setpoint(0).position, 0.0);
    // Line, blend, dwell: the line and the blend option were handed over, so
    // the line runs.
    EXPECT_EQ(uint32_t(MovePath({Line({2, 0}), BlendOption(), Dwell(0.1)})), 0x9811819Cu);
    RunToStandby();
    EXPECT_NEAR(Core().Setpoint(0).position, 2.0, 1e-9);
}

TEST_F(GroupPathCommands, RecordSizeAndChannelChecks) {
    EnableXY();
    TestRequesterCommand* tiny = Command(45, 15);
    EXPECT_EQ(uint32_t(Mpt(tiny)), 0x98118FE3u);
    EXPECT_EQ(uint32_t(Mpt(MovePathCommand(Record({Line({1, 0})}), 0))), 0x98110705u);
    EXPECT_EQ(uint32_t(Mpt(Command(107, 32))), 0x98118FE3u);
    // A release of a blocker nobody has.
    TestRequesterCommand* release = Command(107, 24);
    const uint32_t ids[2] = {9, 77};
    std::memcpy(release->Payload(), ids, 8);
    EXPECT_EQ(uint32_t(Mpt(release)), 0x98118148u);
    EXPECT_EQ(uint32_t(Mpt(Command(109, 72))), 0x98118143u);
}

TEST_F(GroupPathCommands, EveryPathCommandNeedsStandbyOrMoving) {
    BindXY();
    auto all = [&](const char* state) {
        EXPECT_EQ(uint32_t(MovePath({Line({1, 0})})), 0x9811813Eu) << state;
        EXPECT_EQ(uint32_t(Mpt(Command(46, 32))), 0x9811813Eu) << state;
        EXPECT_EQ(uint32_t(Mpt(Command(102, 24, 1, 1))), 0x9811813Eu) << state;
        EXPECT_EQ(uint32_t(Mpt(Command(107, 24))), 0x9811813Eu) << state;
        EXPECT_EQ(uint32_t(Mpt(Command(58, 16))), 0x9811813Eu) << state;
    };
    all("Disabled");
    ASSERT_EQ(Simple(36), 0);
    b->link->stateOverride = kAxisStateStandstill;
    Core().StateMachine().Update();
    ASSERT_EQ(Reported(), kReportedNotReady);
    all("NotReady");
    b->link->stateOverride = -1;
    Core().StateMachine().Update();
    ASSERT_EQ(Reported(), kReportedStandby);
    ASSERT_TRUE(Core().StateMachine().ApplyRow(kEventSourceFollowMcs));
    ASSERT_EQ(Reported(), kReportedFollowingMcs);
    all("FollowingMcs");
    ASSERT_TRUE(Core().StateMachine().ApplyRow(kEventSourceFollowAcs));
    ASSERT_EQ(Reported(), kReportedFollowingAcs);
    all("FollowingAcs");
    ASSERT_TRUE(Core().StateMachine().ApplyRow(kEventSourcePath));
    ASSERT_EQ(Reported(), kReportedStandby);
    ASSERT_TRUE(Core().StateMachine().ApplyRow(kEventStop));
    all("Stopping");
    EXPECT_EQ(TriggerError(5), 0);
    ASSERT_EQ(Reported(), kReportedErrorStop);
    all("ErrorStop");
}

TEST_F(GroupPathCommands, EachMoveIsBoundedByTheVariantOfItsDefaultValues) {
    EnableXY();
    GroupPlannerHost& host = Core().Planner();
    struct Case {
        double v, a, d, j;
        int variant;  // -1: none added
    };
    const double D = kDefaultMarker;
    for (const Case c : {Case{D, 1, 1, 1, 14}, Case{1, 1, 1, 1, -1}, Case{D, D, D, D, 0}, Case{1, D, 1, D, 5}}) {
        MoveSpec s;
        s.dyn = {c.v, c.a, c.d, c.j};
        s.targets = {1, 1};
        RtSharedPtr<DynLimit> combined, maximum;
        ASSERT_EQ(host.PreparePathDynamics(planning_test::BuildElement(s), combined, maximum), S_OK_);
        const auto& children = static_cast<const ContainerDynLimit&>(*combined).Children();
        EXPECT_EQ(maximum.Get(), host.Variant(15).Get());
        if (c.variant < 0) {
            EXPECT_EQ(children.Count(), 1u);
        } else {
            ASSERT_EQ(children.Count(), 2u);
            EXPECT_EQ(children[1].Get(), host.Variant(uint32_t(c.variant)).Get()) << c.variant;
        }
    }
    for (const double bad : {0.0, 1e302, std::bit_cast<double>(kInvalidBits)}) {
        MoveSpec s;
        s.dyn = {bad, 1, 1, 1};
        RtSharedPtr<DynLimit> combined, maximum;
        EXPECT_EQ(uint32_t(host.PreparePathDynamics(planning_test::BuildElement(s), combined, maximum)), 0x98118146u);
        s.dyn = {1, 1, 1, -1};
        EXPECT_EQ(uint32_t(host.PreparePathDynamics(planning_test::BuildElement(s), combined, maximum)), 0x98118140u);
    }
}

TEST_F(GroupPathCommands, ALineRunsFromStandbyToRestAtItsTarget) {
    EnableXY();
    ASSERT_EQ(MovePath({Line({10, 5}, 42)}), 0);
    DrivenCycle();  // planned
    DrivenCycle();
    ASSERT_EQ(Reported(), kReportedMoving);
    double lastRemaining = 1e300;
    bool sawId = false;
    int cycles = 0;
    while (Reported() == kReportedMoving && cycles < 5000) {
        const GroupStatusArea& st = Core().Status();
        sawId = sawId || st.activeJobId == 42;
        // The command follows its job: active while it runs.
        EXPECT_EQ(Progress(last).first, uint32_t(kCommandActive));
        EXPECT_LE(st.remainingTime, lastRemaining + 1e-9);
        lastRemaining = st.remainingTime;
        // On the line from (0, 0) to (10, 5).
        EXPECT_NEAR(Core().Setpoint(0).position * 5 - Core().Setpoint(1).position * 10, 0, 1e-9);
        DrivenCycle();
        ++cycles;
    }
    EXPECT_TRUE(sawId);
    EXPECT_EQ(Reported(), kReportedStandby);
    EXPECT_NEAR(Core().Setpoint(0).position, 10, 1e-9);
    EXPECT_NEAR(Core().Setpoint(1).position, 5, 1e-9);
    EXPECT_EQ(Core().Setpoint(0).velocity, 0.0);
    EXPECT_EQ(Core().Setpoint(1).acceleration, 0.0);
    EXPECT_EQ(Core().Status().remainingTime, 0.0);
    EXPECT_EQ(Progress(last), (std::pair<uint32_t, int32_t>{3, 0}));
    // Planned at v = 100 under a = 1000 and j = 10000: about 0.21 s of path.
    EXPECT_GT(cycles, 150);
}


// The execution task's cycle while a path runs (planner host, override ramp,
// job evaluation, setpoints, the axes reading their entries) allocates
// nothing.
TEST_F(GroupPathCommands, TheExecutionCycleOfARunningPathAllocatesNothing) {
    EnableXY();
    ASSERT_EQ(MovePath({Line({900, 450}, 7, {10, 100, 100, 1000})}), 0);
    auto metCycle = [this] {
        met.now += met.cycle;
        group->CyclicInput(met.now);
        group->CyclicCommands(met.now);
        group->CyclicUpdate(met.now);
        ReadAll();
        group->CyclicOutput(met.now);
    };
    metCycle();
    group->CyclicPrepare(met.now);  // planned
    for (int i = 0; i < 5; ++i) metCycle();
    ASSERT_EQ(Reported(), kReportedMoving);
    const double start = Core().Setpoint(0).position;
    const int64_t before = OrteliaGetMemStats().allocations;
    for (int i = 0; i < 1000; ++i) metCycle();
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    EXPECT_EQ(Reported(), kReportedMoving);
    EXPECT_EQ(Core().GroupErrorId(), 0);
    EXPECT_GT(Core().Setpoint(0).position, start);
}

// A new override while a path runs: the ramp's check reads the path over
// the ramp (the planner's preview, every candidate duration, a start held)
// and allocates nothing, on a slow line and on one at the axes' maxima.
TEST_F(GroupPathCommands, TheOverrideRampsCheckAllocatesNothing) {
    EnableXY();
    for (const planning_test::Dynamics d :
         {planning_test::Dynamics{10, 100, 100, 1000}, planning_test::Dynamics{200, 2000, 2000, 20000}}) {
        ASSERT_EQ(MovePath({Line({Core().Setpoint(0).position + 300, 0}, 7, d)}), 0);
        for (int i = 0; i < 6; ++i) DrivenCycle();
        ASSERT_EQ(Reported(), kReportedMoving);
        const int64_t before = OrteliaGetMemStats().allocations;
        for (int i = 0; i < 400; ++i) {
            if (i % 50 == 0) Core().Input().requestedOverride = i % 100 ? 1.0 : 0.3;
            met.now += met.cycle;
            group->CyclicInput(met.now);
            group->CyclicCommands(met.now);
            group->CyclicUpdate(met.now);
            ReadAll();
            group->CyclicOutput(met.now);
        }
        EXPECT_EQ(OrteliaGetMemStats().allocations, before);
        EXPECT_EQ(Core().GroupErrorId(), 0);
        Core().Input().requestedOverride = 1.0;
        RunToStandby(200000);
    }
}

}  // namespace
