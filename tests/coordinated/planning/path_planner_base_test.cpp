/*
 * Follows commands through a SequentialPlanner from queue to finished job. EnqueueCommand puts an
 * item in the command queue, ProcessCommands plans a limited number of them per call into a ring
 * of jobs, and Evaluate runs those jobs against time. Configure has to succeed before anything can
 * be queued. The command statuses record the progress: Init while queued, Ready once planned, then
 * Done or Aborted, with an error code where planning or queueing failed.
 */
#include "coordinated/planning/path_planner_base.h"

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "coordinated/planning/planning_test_support.h"
#include "runtime/task_fakes.h"

namespace {
namespace path_planner_base_test {

using namespace planning_test;

// The mutex scope is declared first, so it is built before the layout and the planner and
// destroyed after them.
struct Fixture {
    RuntimeMutexScope mutexes;
    Layout xy;
    std::unique_ptr<SequentialPlanner> planner = std::make_unique<SequentialPlanner>(nullptr);

    HRESULT Configure(uint32_t perCycle = 3, uint32_t capacity = 1000) {
        return planner->Configure(xy.At({0, 0}), Settings(perCycle, capacity), xy.options);
    }
};

TEST(PathPlannerBaseTest, QueueBeforeConfigureAndCycleTimes) {
    Fixture f;
    EXPECT_FALSE(f.planner->IsStandingStill());
    RtSharedPtr<CommandStatus> s = NewStatus();
    // Without a successful Configure there is no room for a command. A refused item does not stay
    // pending: its status is Done at once and carries the same error the call returns.
    EXPECT_EQ(f.planner->EnqueueCommand(Dwell(1.0, 7, false, s)), kHrRingFull);
    EXPECT_EQ(StateOf(s), kCommandDone);
    EXPECT_EQ(ErrorOf(s), int32_t(kHrRingFull));
    EXPECT_EQ(f.planner->EnqueueCommand({}), kHrPlannerEmptyItem);

    const double nan = std::nan("");
    // Each bad value is tried in one cycle time while the other keeps its default, so both are
    // checked on their own. NaN is in the list because it fails every ordered comparison.
    for (double t : {0.0, nan, -1.0}) {
        PathPlannerSettings bad = Settings();
        bad.executionCycleTime = t;
        EXPECT_EQ(f.planner->Configure(f.xy.At({0, 0}), bad, f.xy.options), kHrPlannerBadArgument) << t;
        bad = Settings();
        bad.preparationCycleTime = t;
        EXPECT_EQ(f.planner->Configure(f.xy.At({0, 0}), bad, f.xy.options), kHrPlannerBadArgument) << t;
    }
    // The refused calls have left the planner unconfigured, so it still does not report
    // standstill.
    EXPECT_FALSE(f.planner->IsStandingStill());
    PathPlannerSettings inf = Settings();
    // Only zero, negative and NaN are turned away here; an infinite execution cycle time is
    // accepted.
    inf.executionCycleTime = INFINITY;
    EXPECT_EQ(f.planner->Configure(f.xy.At({0, 0}), inf, f.xy.options), S_OK_);
    EXPECT_TRUE(f.planner->IsStandingStill());
}

TEST(PathPlannerBaseTest, CommandsPerCycleAbortingAndFailingItems) {
    Fixture f;
    ASSERT_EQ(f.Configure(3), S_OK_);
    // With 3 commands per cycle the five dwells need two calls: 3 jobs after the first, 5 after
    // the second.
    for (uint32_t i = 0; i < 5; ++i) ASSERT_EQ(f.planner->EnqueueCommand(Dwell(0.1, i)), S_OK_);
    EXPECT_EQ(f.planner->ProcessCommands(), S_OK_);
    EXPECT_EQ(f.planner->PlannedCount(), 3u);
    EXPECT_EQ(f.planner->ProcessCommands(), S_OK_);
    EXPECT_EQ(f.planner->PlannedCount(), 5u);

    // An aborting item aborts what is queued before it.
    std::vector<RtSharedPtr<CommandStatus>> queued;
    for (int i = 0; i < 2; ++i) {
        queued.push_back(NewStatus());
        f.planner->EnqueueCommand(Dwell(0.1, 20, false, queued.back()));
    }
    RtSharedPtr<CommandStatus> aborting = NewStatus();
    ASSERT_EQ(f.planner->EnqueueCommand(Dwell(0.5, 30, true, aborting)), S_OK_);
    // The abort takes effect inside EnqueueCommand, before any further ProcessCommands; the
    // aborting item itself just waits in the queue as Init.
    for (auto& s : queued) EXPECT_EQ(StateOf(s), kCommandAborted);
    EXPECT_EQ(StateOf(aborting), kCommandInit);

    // A failing item gets its error, the ones behind it Aborted, planned jobs
    // untouched.
    Fixture g;
    ASSERT_EQ(g.Configure(10), S_OK_);
    g.planner->EnqueueCommand(Dwell(0.1, 1));
    RtSharedPtr<CommandStatus> bad = NewStatus(), behind = NewStatus();
    // The NaN duration is accepted into the queue and fails only when planned. With 10 commands
    // per cycle all three items fall into one call, which plans item 1, fails on item 2 and aborts
    // item 3.
    g.planner->EnqueueCommand(Dwell(std::nan(""), 2, false, bad));
    g.planner->EnqueueCommand(Dwell(0.1, 3, false, behind));
    EXPECT_EQ(g.planner->ProcessCommands(), kHrPlannerBadArgument);
    EXPECT_EQ(ErrorOf(bad), int32_t(kHrPlannerBadArgument));
    EXPECT_EQ(StateOf(bad), kCommandDone);
    EXPECT_EQ(StateOf(behind), kCommandAborted);
    ASSERT_EQ(g.planner->PlannedCount(), 1u);
    EXPECT_EQ(g.planner->Planned(0)->GetId(), 1u);
}

TEST(PathPlannerBaseTest, AFullRingFailsTheItemAndKeepsTheRing) {
    Fixture f;
    // Capacity bounds two stores, the command queue and the job ring. Here the queue is full after
    // two items, so the third is refused on enqueueing.
    ASSERT_EQ(f.Configure(10, 2), S_OK_);
    f.planner->EnqueueCommand(Dwell(0.1, 1));
    f.planner->EnqueueCommand(Dwell(0.1, 2));
    RtSharedPtr<CommandStatus> third = NewStatus();
    EXPECT_EQ(f.planner->EnqueueCommand(Dwell(0.1, 3, false, third)), kHrRingFull);
    EXPECT_EQ(ErrorOf(third), int32_t(kHrRingFull));
    EXPECT_EQ(f.planner->ProcessCommands(), S_OK_);
    // A smaller capacity keeps the larger ring.
    ASSERT_EQ(f.Configure(10, 1), S_OK_);
    // Two items still fit although the capacity asked for is now 1, and the two jobs planned
    // before the second Configure no longer take up places.
    for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(f.planner->EnqueueCommand(Dwell(0.1, i)), S_OK_);
    EXPECT_EQ(f.planner->ProcessCommands(), S_OK_);
    RtSharedPtr<CommandStatus> over = NewStatus();
    f.planner->EnqueueCommand(Dwell(0.1, 5, false, over));
    // The queue was empty and took this item, but the job ring already holds two jobs, so this
    // time the refusal comes from planning.
    EXPECT_EQ(f.planner->ProcessCommands(), kHrRingFull);
    EXPECT_EQ(ErrorOf(over), int32_t(kHrRingFull));
    EXPECT_EQ(f.planner->PlannedCount(), 2u);
}

TEST(PathPlannerBaseTest, ValidatePathItemTable) {
    Layout xy;
    struct Case {
        int16_t buffer;
        int16_t transition;
        std::vector<double> params;
        Dynamics dyn;
        HRESULT expected;
    };
    const Dynamics ok;
    Dynamics v0 = ok, jerk = ok, marker = ok;
    v0.v = 0;
    jerk.j = -1;
    // The default marker is accepted as a velocity, unlike the plain 0 of v0.
    marker.v = kDefaultMarker;
    // Each row is buffer mode, transition, parameters, dynamics and expected result.
    // kTransitionCornerDistance wants one parameter and the advanced form two; a wrong count gives
    // the same code as a negative, infinite or too large distance. With the same distance of 1.0,
    // mode 1 is refused for its transition and mode 18 for its buffer mode.
    const Case cases[] = {
        {19, kTransitionNone, {}, ok, kHrTransitionRefused},
        {1, kTransitionCornerDistance, {1.0}, ok, kHrTransitionRefused},
        {19, kTransitionCornerDistance, {1.0, 2.0}, ok, kHrTransitionParameters},
        {19, kTransitionCornerDistanceAdvanced, {1.0}, ok, kHrTransitionParameters},
        {19, kTransitionCornerDistance, {1e200}, ok, kHrTransitionParameters},
        {19, kTransitionCornerDistance, {-0.1}, ok, kHrTransitionParameters},
        {19, kTransitionCornerDistance, {INFINITY}, ok, kHrTransitionParameters},
        {18, kTransitionCornerDistance, {1.0}, ok, kHrBufferModeRefused},
        {19, 0, {}, ok, kHrTransitionRefused},
        {1, kTransitionNone, {}, v0, kHrBadVelocity},
        {1, kTransitionNone, {}, jerk, kHrBadDynamics},
        {1, kTransitionNone, {}, marker, S_OK_},
        {0, kTransitionCornerDistance, {1.5}, ok, S_OK_},
        {19, kTransitionCornerDistanceAdvanced, {1.0, 2.0}, ok, S_OK_},
    };
    for (const Case& c : cases) {
        MoveSpec s;
        s.buffer = c.buffer;
        s.transition = c.transition;
        s.params = c.params;
        s.dyn = c.dyn;
        s.targets = {1, 1};
        EXPECT_EQ(ValidatePathItem(*xy.Move(s), nullptr), c.expected) << c.buffer << " " << c.transition;
    }
    // A pending blend option decides buffer mode and transition.
    MoveSpec buffered;
    buffered.targets = {1, 1};
    RtSharedPtr<BlendItem> blend = BlendOption(kTransitionCornerDistance, {0.5});
    TransitionChoice choice;
    // The move itself names no transition; the choice returned comes from the option, with its
    // distance 0.5 in p.
    EXPECT_EQ(ValidatePathItem(*xy.Move(buffered), blend.Get(), &choice), S_OK_);
    EXPECT_EQ(choice.transition, kTransitionCornerDistance);
    EXPECT_EQ(choice.p, 0.5);
    blend = BlendOption(kTransitionCornerDistance, {0.5}, kPathBufferBuffered);
    EXPECT_EQ(ValidatePathItem(*xy.Move(buffered), blend.Get()), kHrBufferModeRefused);
}

// A planned segment's linear length table lies in the planner's own storage,
// as its position table does, so that planning a path reaches for no fresh
// memory; with the ten tables held the next ones come from the module
// allocator. Both hold the same table.
TEST(PathPlannerBaseTest, SegmentLengthTablesLieInThePlannersStorage) {
    Fixture f;
    ASSERT_EQ(f.Configure(), S_OK_);
    // The targets alternate between (3, 4) and (0, 0), so every line has length 5. At 3 commands
    // per cycle the twelve lines take four calls.
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(f.planner->EnqueueCommand(i % 2 ? f.xy.Line({0, 0}) : f.xy.Line({3, 4})), S_OK_);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(f.planner->ProcessCommands(), S_OK_);
    ASSERT_EQ(f.planner->PlannedCount(), 12u);
    const auto* first = reinterpret_cast<const unsigned char*>(f.planner.get());
    // The kind is checked before the cast to PathMotionJob, since the cast itself checks nothing.
    // The raw pointer outlives the local references because the planner keeps its jobs; no
    // Evaluate runs in this test to use them up.
    const auto tableOf = [&f](uint64_t i) -> const ArcLengthTable* {
        const RtSharedPtr<IPathJob> job = f.planner->Planned(i);
        if (!job || job->GetKind() != kJobPathMotion) return nullptr;
        const RtSharedPtr<PathTrajectory> trajectory = static_cast<PathMotionJob&>(*job).Trajectory();
        if (!trajectory || !trajectory->Path()) return nullptr;
        return static_cast<PathSegmentCore&>(*trajectory->Path()).LinearTable().Get();
    };
    for (uint64_t i = 0; i < 12; ++i) {
        const auto* table = reinterpret_cast<const unsigned char*>(tableOf(i));
        ASSERT_NE(table, nullptr) << i;
        // A table belongs to the planner if its address lies within the planner object's own
        // bytes: true for jobs 0 to 9, false for 10 and 11.
        EXPECT_EQ(table >= first && table < first + sizeof(SequentialPlanner), i < 10) << i;
    }
    const ArcLengthTable& pooled = *tableOf(0);
    // Jobs 0 and 10 are both the line from (0, 0) to (3, 4), so their tables must agree byte for
    // byte wherever they are stored.
    const ArcLengthTable& heap = *tableOf(10);
    EXPECT_NEAR(pooled.totalLength, 5.0, 1e-9);
    EXPECT_EQ(pooled.kind, heap.kind);
    EXPECT_EQ(pooled.valid, heap.valid);
    EXPECT_EQ(pooled.totalLength, heap.totalLength);
    EXPECT_EQ(std::memcmp(pooled.u, heap.u, sizeof pooled.u), 0);
    EXPECT_EQ(std::memcmp(pooled.s, heap.s, sizeof pooled.s), 0);
}

TEST(PathPlannerBaseTest, MoveToItsStartIsAZeroDwellAndAMissingStartEntryFails) {
    Fixture f;
    ASSERT_EQ(f.Configure(), S_OK_);
    RtSharedPtr<CommandStatus> s = NewStatus();
    MoveSpec spec;
    spec.id = 42;
    // The target equals the configured start, so there is no path to travel. The planned job is a
    // standstill with id 0, not 42, but it still carries the command's status, which turns Done on
    // the first Evaluate.
    spec.targets = {0, 0};
    f.planner->EnqueueCommand(f.xy.Move(spec, s));
    ASSERT_EQ(f.planner->ProcessCommands(), S_OK_);
    ASSERT_EQ(f.planner->PlannedCount(), 1u);
    const RtSharedPtr<IPathJob> job = f.planner->Planned(0);
    EXPECT_EQ(job->GetKind(), kJobStandstill);
    EXPECT_EQ(job->GetId(), 0u);
    EXPECT_EQ(job->GetDuration(), 0.0);
    EXPECT_EQ(StateOf(s), kCommandReady);
    CMotionState state;
    ASSERT_EQ(f.planner->Evaluate(state, 0.002, 2), S_OK_);
    EXPECT_EQ(StateOf(s), kCommandDone);
    EXPECT_EQ(ErrorOf(s), 0);

    // The path chart is not among the start's views.
    Layout other(kMcsChartXYZ);
    RtSharedPtr<CommandStatus> t = NewStatus();
    MoveSpec xyz;
    xyz.targets = {1, 1, 1};
    f.planner->EnqueueCommand(other.Move(xyz, t));
    EXPECT_EQ(f.planner->ProcessCommands(), kHrPathNotReady);
    EXPECT_EQ(ErrorOf(t), int32_t(kHrPathNotReady));
}

TEST(PathPlannerBaseTest, AbortingMovesHaltFirstAndBlendOptionsJoinTheJobStatus) {
    Fixture f;
    ASSERT_EQ(f.Configure(), S_OK_);
    MoveSpec aborting;
    aborting.buffer = kPathBufferAborting;
    aborting.targets = {1, 0};
    f.planner->EnqueueCommand(f.xy.Line({2, 0}));
    f.planner->EnqueueCommand(f.xy.Move(aborting));
    ASSERT_EQ(f.planner->ProcessCommands(), S_OK_);
    // The halt hook has run once, and of the two moves only the aborting one is left as a job.
    EXPECT_EQ(f.planner->halts, 1);
    ASSERT_EQ(f.planner->PlannedCount(), 1u);

    // A blend option with a corner distance before a buffered move: the
    // move is appended, its job status followed by both commands.
    RtSharedPtr<CommandStatus> bs = NewStatus(), ms = NewStatus();
    RtSharedPtr<BlendItem> blend = BlendOption(kTransitionCornerDistance, {0.5}, kPathBufferBlendingPrevious, bs);
    MoveSpec next;
    next.targets = {1, 1};
    f.planner->EnqueueCommand(blend);
    f.planner->EnqueueCommand(f.xy.Move(next, ms));
    ASSERT_EQ(f.planner->ProcessCommands(), S_OK_);
    ASSERT_EQ(f.planner->PlannedCount(), 2u);
    EXPECT_EQ(StateOf(bs), kCommandReady);
    EXPECT_EQ(StateOf(ms), kCommandReady);
    CMotionState state;
    // The negated flag adds 1 while a job is still moving, so the loop goes on until nothing is
    // planned and the planner stands still. The bound of 10 s ends it if that never happens.
    for (double t = 0.002; t < 10 && f.planner->PlannedCount() + !f.planner->IsStandingStill() > 0; t += 0.002)
        ASSERT_EQ(f.planner->Evaluate(state, t, 2), S_OK_);
    EXPECT_EQ(StateOf(bs), kCommandDone);
    EXPECT_EQ(StateOf(ms), kCommandDone);
}

TEST(PathPlannerBaseTest, BlockerReleases) {
    Fixture f;
    ASSERT_EQ(f.Configure(10), S_OK_);
    RtSharedPtr<CommandStatus> active = NewStatus(), planned = NewStatus(), queued = NewStatus();
    f.planner->EnqueueCommand(Blocker(1, 11, active));
    f.planner->EnqueueCommand(Blocker(2, 12, planned));
    ASSERT_EQ(f.planner->ProcessCommands(), S_OK_);
    f.planner->EnqueueCommand(Blocker(3, 13, queued));
    CMotionState state;
    // This puts the three blockers in three different places: 1 becomes the active job, 2 stays
    // planned in the ring and 3 is still in the command queue.
    ASSERT_EQ(f.planner->Evaluate(state, 0.5, 2), S_OK_);
    ASSERT_EQ(f.planner->Active()->GetKind(), kJobBlocker);
    EXPECT_TRUE(f.planner->IsStandingStill());
    EXPECT_EQ(f.planner->GetActiveJobInfo().blockerId, 1u);

    // Active: ends at the current time, status left to the job's end.
    EXPECT_TRUE(f.planner->ReleaseBlocker(1));
    // Durations count from the job's own start, so ending now means the current time 0.5 less the
    // time base.
    EXPECT_EQ(f.planner->Active()->GetDuration(), 0.5 - f.planner->TimeBase());
    EXPECT_EQ(StateOf(active), kCommandReady);
    // Planned: Done at once, the hook gets the unreduced ring position.
    EXPECT_TRUE(f.planner->ReleaseBlocker(2));
    EXPECT_EQ(StateOf(planned), kCommandDone);
    ASSERT_EQ(f.planner->released.size(), 1u);
    // A position reduced to the ring's 1000 places would lie between 0 and 999, so a hook that
    // indexes the ring must reduce it first.
    EXPECT_GE(f.planner->released[0], 1000u);
    // Queued: marked, completes without a job when planned.
    EXPECT_TRUE(f.planner->ReleaseBlocker(3));
    EXPECT_EQ(StateOf(queued), kCommandInit);
    EXPECT_FALSE(f.planner->ReleaseBlocker(99));
    const uint64_t before = f.planner->PlannedCount();
    ASSERT_EQ(f.planner->ProcessCommands(), S_OK_);
    EXPECT_EQ(f.planner->PlannedCount(), before);
    EXPECT_EQ(StateOf(queued), kCommandDone);
    // The shortened blocker ended at 0.5; its status turns Done only when a later time is
    // evaluated.
    ASSERT_EQ(f.planner->Evaluate(state, 0.502, 2), S_OK_);
    EXPECT_EQ(StateOf(active), kCommandDone);
}

}  // namespace path_planner_base_test
}  // namespace
