/*
 * Tests commands on their own, without an executor, together with the pool that provides their
 * memory. A command reports through a shared CommandStatus, of which the test keeps a handle, so
 * Start, Evaluate, Finish and Abort can be followed by reading the status. Stop commands are
 * started from a given state and then sampled every millisecond until they report that they
 * finished. The pool tests count free blocks and live heap blocks to see where an object's memory
 * came from and when it went back.
 */
#include "axis/commands/axis_command.h"

#include <gtest/gtest.h>

#include "axis/commands/command_pool.h"
#include "axis/commands/stop_command.h"
#include "axis/support/command_fixtures.h"
#include "ortelia/ortelia.h"

namespace {

// Wraps the status in the form a command takes, while the caller keeps its own handle for reading
// the state later.
StatusRef RefTo(const RtSharedPtr<CommandStatus>& s) {
    StatusRef r;
    r.status = s;
    return r;
}

// Abort has two outcomes. Code 0 ends the status as Aborted without an error, whereas another code
// ends it as Done with that code as the error. A refused Start also ends as Done with its code and
// does not leave the status Active.
TEST(AxisCommandBaseStatus, ReadyActiveDoneAndAborts) {
    RtSharedPtr<CommandStatus> status = MakeLocalCommandStatus();
    ScriptedCommand c(RefTo(status));
    EXPECT_EQ(status->PrimaryState(), kCommandReady);
    EXPECT_EQ(c.Start(AxisState5{}, AxisStartPair{}), S_OK_);
    EXPECT_EQ(status->PrimaryState(), kCommandActive);
    c.Finish();
    EXPECT_EQ(status->PrimaryState(), kCommandDone);

    RtSharedPtr<CommandStatus> aborted = MakeLocalCommandStatus();
    ScriptedCommand a(RefTo(aborted));
    a.Abort(0);
    EXPECT_EQ(aborted->PrimaryState(), kCommandAborted);
    EXPECT_EQ(aborted->PrimaryErrorId(), 0);
    RtSharedPtr<CommandStatus> failed = MakeLocalCommandStatus();
    ScriptedCommand f(RefTo(failed));
    f.Abort(int32_t(0x98118190u));
    EXPECT_EQ(failed->PrimaryState(), kCommandDone);
    EXPECT_EQ(failed->PrimaryErrorId(), int32_t(0x98118190u));
    EXPECT_EQ(f.aborts, std::vector<int32_t>{int32_t(0x98118190u)});

    RtSharedPtr<CommandStatus> refused = MakeLocalCommandStatus();
    ScriptedCommand r(RefTo(refused));
    r.startResult = Hr(0x98118146u);
    EXPECT_EQ(r.Start(AxisState5{}, AxisStartPair{}), Hr(0x98118146u));
    EXPECT_EQ(refused->PrimaryState(), kCommandDone);
    EXPECT_EQ(refused->PrimaryErrorId(), int32_t(0x98118146u));
    // Without a status nothing is touched.
    ScriptedCommand none;
    none.Abort(0);
    none.Finish();
}

// Rest has a tolerance: 1e-13 passes for velocity and acceleration, and 1e-11 in either one is
// refused. A refused start must leave the earlier hold position of 5.0 alone.
TEST(StandstillCommandHold, StartsOnlyAtRest) {
    StandstillCommand s;
    EXPECT_EQ(s.Start(AxisState5{1e-13, -1e-13, 5.0, 0, 0}, {}), S_OK_);
    EXPECT_EQ(s.HoldPosition(), 5.0);
    EXPECT_EQ(s.Start(AxisState5{1e-11, 0, 7.0, 0, 0}, {}), kHrStandstillNotAtRest);
    EXPECT_EQ(s.Start(AxisState5{0, 1e-11, 7.0, 0, 0}, {}), kHrStandstillNotAtRest);
    EXPECT_EQ(s.HoldPosition(), 5.0);
    const AxisSetpointResult r = s.Evaluate(123);
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.finished);
    EXPECT_EQ(r.setpoint.tag, 1u);
    EXPECT_EQ(r.setpoint.values[2], 5.0);
    EXPECT_EQ(r.setpoint.time, 123);
    EXPECT_EQ(s.GetKind(), kKindStandstill);
    // A held position cannot absorb a modified state, so passing one is refused, while the empty
    // value means there is nothing to absorb.
    EXPECT_EQ(s.OnSetpointModified(AxisState5{}), kHrCommandNotAllowed);
    EXPECT_EQ(s.OnSetpointModified(std::nullopt), S_OK_);
}

DynamicLimits kStopLimits{100.0, 40.0, 50.0, 400.0};

// Tries 300 random start states, including ones that accelerate away from rest, and follows each
// stop to its end. The completion predicate is constantly true, so the stop finishes as soon as it
// is at rest.
TEST(StopCommandPlan, ReachesRestWithinLimitsAndEndsDone) {
    // A fixed seed makes a failing start state come up again on the next run.
    uint64_t seed = 12345;
    // Unsigned multiplication wraps by definition. The upper 53 bits divided by 2^53 give a double
    // from 0 up to but not including 1, which the callers stretch to the range from -1 to 1.
    auto next = [&seed] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return double(seed >> 11) / double(1ull << 53);
    };
    for (int n = 0; n < 300; ++n) {
        const double v = (next() * 2 - 1) * kStopLimits.velocity;
        const double a = (next() * 2 - 1) * kStopLimits.deceleration;
        const double p = (next() * 2 - 1) * 1000;
        RtSharedPtr<CommandStatus> status = MakeLocalCommandStatus();
        StopCommand stop(RefTo(status), std::nullopt, kStopLimits, RtCallable<bool()>([] { return true; }), std::nullopt);
        ASSERT_EQ(stop.Start(AxisState5{v, a, p, 0, 0.0}, {}), S_OK_);
        ASSERT_TRUE(stop.HasPlan()) << v << " " << a;
        bool done = false;
        double last = p;
        // One sample per millisecond, capped at 60 s so that a stop that does not finish fails the
        // test instead of hanging it.
        for (int64_t t = 0; t < int64_t(60e9) && !done; t += 1000000) {
            const AxisSetpointResult r = stop.Evaluate(t);
            ASSERT_TRUE(r.ok);
            // With jerk 400 a start acceleration of 40 adds 40^2 / 800 = 2 units/s before it
            // reaches zero, so a start at 90 may rise to 92.
            const double sv = r.setpoint.values[0];
            const double sa = r.setpoint.values[1];
            // The velocity grows only while the start acceleration ramps
            // down; the acceleration stays within the start's or the limits.
            EXPECT_LE(std::fabs(sv), (std::fabs(v) + 0.5 * a * a / kStopLimits.jerk) * 1.0000001 + 1e-9);
            EXPECT_LE(std::fabs(sa), std::fmax(std::fabs(a), kStopLimits.deceleration) * 1.0000001 + 1e-9);
            last = r.setpoint.values[2];
            done = r.finished;
        }
        ASSERT_TRUE(done) << v << " " << a;
        EXPECT_EQ(status->PrimaryState(), kCommandDone);
        ASSERT_TRUE(stop.GetTargetPosition().has_value());
        EXPECT_NEAR(last, *stop.GetTargetPosition(), 1e-9 * (1 + std::fabs(last)));
    }
}

// The kind follows from the constructor arguments. Without a blocking predicate the command counts
// as a motion. With one it is a stop whose kind is asked anew on each call, so changing the
// captured flag changes the answer. The reported limits are the command's own if it has them,
// otherwise the transition limits.
TEST(StopCommandPlan, KindsModificationAndUnstarted) {
    bool blocking = true;
    StopCommand halt({}, DynamicLimits{10, 5, 5, 50}, kStopLimits, RtCallable<bool()>([] { return true; }),
                     std::nullopt);
    EXPECT_EQ(halt.GetKind(), kKindMotion);
    EXPECT_EQ(halt.GetDynamicLimits().velocity, 10.0);
    StopCommand stop({}, std::nullopt, kStopLimits, RtCallable<bool()>([] { return true; }),
                     RtCallable<bool()>([&blocking] { return blocking; }));
    EXPECT_EQ(stop.GetKind(), kKindStopActive);
    blocking = false;
    EXPECT_EQ(stop.GetKind(), kKindStopNotBlocking);
    EXPECT_EQ(stop.GetDynamicLimits().velocity, kStopLimits.velocity);
    EXPECT_EQ(stop.OnSetpointModified(AxisState5{}), kHrStopNotModifiable);
    EXPECT_EQ(stop.OnSetpointModified(std::nullopt), S_OK_);
    // Before Start there is no plan to evaluate, and the missing value raises. ADD_FAILURE does
    // not throw, so it cannot end up in the handler.
    try {
        stop.Evaluate(0);
        ADD_FAILURE() << "no raise";
    } catch (const KyRaised& raised) {
        EXPECT_EQ(raised.code, kRaiseEmptyValue);
    }
    // At rest from the start: Done in the first cycle, finished when the
    // completion predicate says so.
    bool complete = false;
    RtSharedPtr<CommandStatus> status = MakeLocalCommandStatus();
    StopCommand waiting(RefTo(status), std::nullopt, kStopLimits, RtCallable<bool()>([&complete] { return complete; }),
                        std::nullopt);
    // Done and finished are separate: the requester's status is Done once the axis rests, but the
    // command keeps supplying position 3.0 until the predicate lets it finish.
    waiting.Start(AxisState5{0, 0, 3.0, 0, 0}, {});
    AxisSetpointResult r = waiting.Evaluate(1000000);
    EXPECT_EQ(status->PrimaryState(), kCommandDone);
    EXPECT_FALSE(r.finished);
    complete = true;
    r = waiting.Evaluate(2000000);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.setpoint.values[2], 3.0);
}

// Counts its destructions through a counter owned by the test, which must outlive the object. The
// payload makes it large while it still fits a pool block.
struct Probe {
    explicit Probe(int* d) : destroyed(d) {}
    ~Probe() { ++*destroyed; }
    int* destroyed;
    char payload[900];
};

TEST(CommandPoolBlocks, FiveFromThePoolThenTheHeap) {
    CommandPool pool;
    int destroyed = 0;
    // Read after the pool exists, so that the pool's own storage is part of the baseline.
    const int64_t blocks = OrteliaGetMemStats().liveBlocks;
    {
        std::vector<RtSharedPtr<Probe>> held;
        for (int i = 0; i < 5; ++i) {
            held.push_back(MakePooled<Probe>(pool, &destroyed));
            EXPECT_TRUE(pool.Owns(held.back().Get()));
        }
        EXPECT_EQ(pool.FreeCount(), 0u);
        EXPECT_EQ(OrteliaGetMemStats().liveBlocks, blocks);
        held.push_back(MakePooled<Probe>(pool, &destroyed));
        EXPECT_FALSE(pool.Owns(held.back().Get()));
        EXPECT_EQ(OrteliaGetMemStats().liveBlocks, blocks + 1);
        // Destroying the object and freeing its block are two steps. Dropping the last strong
        // handle runs the destructor, but the block returns to the pool only when the weak handle
        // goes too.
        RtWeakPtr<Probe> weak(held[0]);
        held.erase(held.begin());
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(pool.FreeCount(), 0u);  // the weak handle keeps the block
        weak.Reset();
        EXPECT_EQ(pool.FreeCount(), 1u);
    }
    EXPECT_EQ(destroyed, 6);
    EXPECT_EQ(pool.FreeCount(), 5u);
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, blocks);
}

// A bad return raises before the free list changes, which the final count of 5 confirms. A pointer
// into the middle of a block and one outside the pool share code 13, and returning a block twice
// gives 14.
TEST(CommandPoolBlocks, CorruptReturnsAreFatal) {
    CommandPool pool;
    void* block = pool.TakeBlock(100);
    ASSERT_NE(block, nullptr);
    auto expectFatal = [](auto&& f, uint32_t code) {
        try {
            f();
            ADD_FAILURE() << "no raise";
        } catch (const KyRaised& raised) {
            EXPECT_EQ(raised.code, code);
        }
    };
    expectFatal([&] { pool.ReturnBlock(static_cast<uint8_t*>(block) + 8); }, 0xE8810000u | 13);
    uint64_t outside[4] = {};
    expectFatal([&] { pool.ReturnBlock(outside); }, 0xE8810000u | 13);
    pool.ReturnBlock(block);
    expectFatal([&] { pool.ReturnBlock(block); }, 0xE8810000u | 14);
    EXPECT_EQ(pool.FreeCount(), 5u);
}

}  // namespace

namespace {

// The peak deceleration of a stop from 10 units/s, and its reported limits
// at the start and at the end.
struct StopRun {
    double peak = 0.0;
    DynamicLimits first{};
    DynamicLimits last{};
};
// Runs one stop to its end and gathers what the limit checks need. The first limits are read after
// the evaluation at time 0, the last ones after the loop, and the loop is capped at 100 s.
StopRun RunStop(const DynamicLimits& command, const DynamicLimits& transition) {
    StopCommand stop({}, command, transition, RtCallable<bool()>([] { return true; }), std::nullopt);
    stop.Start(AxisState5{10.0, 0.0, 0.0, 0, 0.0}, {});
    StopRun run;
    for (int64_t t = 0; t < int64_t(100e9); t += 1000000) {
        const AxisSetpointResult r = stop.Evaluate(t);
        if (t == 0) run.first = stop.GetDynamicLimits();
        run.peak = std::fmax(run.peak, std::fabs(r.setpoint.values[1]));
        if (r.finished) break;
    }
    run.last = stop.GetDynamicLimits();
    return run;
}

// Each limit is the larger of the command's and the transition's. The start velocity of 10 is high
// enough for the deceleration to reach its limit: ramping up and down costs 5^2 / 50 = 0.5 units/s
// in the first run and 20^2 / 200 = 2 in the second, so the peak equals the limit itself.
TEST(StopCommandPlan, BrakesUnderTheLargerOfEachLimit) {
    const DynamicLimits command{10, 5, 5, 50};
    const DynamicLimits gentle{10, 2, 2, 10};
    StopRun a = RunStop(command, gentle);
    EXPECT_NEAR(a.peak, 5.0, 1e-9);
    const DynamicLimits strong{10, 20, 20, 200};
    StopRun b = RunStop(command, strong);
    EXPECT_NEAR(b.peak, 20.0, 1e-9);
    // After the hold the transition limits are reported.
    EXPECT_EQ(b.last.deceleration, 20.0);
}

}  // namespace
