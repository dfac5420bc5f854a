// A move blended onto one that already runs (the way a PLC streams its
// moves), and one blended behind a halt, on the segment-blend planner with
// two host axes (200 / 2000 / 2000 / 20000; moves v 100, a = d 1000,
// j 10000): every axis keeps its maximum velocity, acceleration and jerk at
// every cycle, emitted exactly and by differences of the emitted velocities
// (acceleration 1e-6, jerk 1 %). A corner is blended where the blend's
// entry envelope admits the state the running motion reaches at the cut,
// otherwise the new move is appended behind a stop at the corner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <memory>
#include <random>
#include <vector>

#include "coordinated/planning/rectangle_run.h"
#include "coordinated/planning/segment_blend_path_planner.h"
#include "runtime/task_fakes.h"

namespace {
namespace streamed_blend_test {

using namespace planning_test;

struct StreamRun {
    bool completed = false;
    int32_t failure = 0;
    double emitted[3] = {};      // largest |velocity|, |acceleration|, |jerk| of any axis
    double differenced[2] = {};  // acceleration and jerk from differences of the velocities
    double cornerSpeed = 1e300;  // slowest path speed within the corner distance of the corner
    int blendCycles = 0;         // cycles evaluated in a blend job
    int32_t states[2] = {}, errors[2] = {};
    int32_t haltState = 0, haltError = 0;
    bool halted = false;
    double speedAtHaltDone = -1;  // path speed in the cycle the halt ends
};

struct Leg {
    double x, y;
};

// A second move sent while the first runs, or a halt and then a move.
struct Stream {
    std::vector<Leg> first;          // legs of the first MovePath, blended at firstDistance
    double firstDistance = 0;
    int sendAt = 0;                  // cycle the second MovePath arrives
    Leg second{0, 0};
    double distance = 1;             // its corner distance (0x1003)
    uint16_t kind = 256;             // blend segment kind
    int haltAt = -1;                 // a halt before the second move (none: -1)
    double haltDeceleration = 0, haltJerk = 0;  // 0: the path's own
};

MoveSpec Line(double x, double y) {
    MoveSpec m;
    m.dyn = kRectangleMove;
    m.targets = {x, y};
    return m;
}

StreamRun RunStream(const Stream& c) {
    RuntimeMutexScope mutexes;
    Layout xy;
    PathPlannerSettings s = Settings(3);
    s.executionCycleTime = kRectangleCycle;
    s.preparationCycleTime = kRectanglePreparationEvery * kRectangleCycle;
    s.segmentKind = c.kind;
    const auto planner = std::make_unique<SegmentBlendPathPlanner>(nullptr);
    EXPECT_EQ(planner->Configure(xy.At({0, 0}), s, xy.options), S_OK_);
    const RtSharedPtr<DynLimit> maxima = AxisMaxima(xy);
    auto enqueue = [&](MoveSpec m, const RtSharedPtr<CommandStatus>& status) {
        RtSharedPtr<PathItem> item = xy.Move(m, status);
        item->maximumLimit = maxima;
        planner->EnqueueCommand(item);
    };
    const RtSharedPtr<CommandStatus> firstStatus = NewStatus(), secondStatus = NewStatus(), halted = NewStatus();
    for (size_t k = 0; k < c.first.size(); ++k) {
        MoveSpec m = Line(c.first[k].x, c.first[k].y);
        m.id = uint32_t(k + 1);
        if (k > 0 && c.firstDistance > 0) {
            m.buffer = kPathBufferBlendingPrevious;
            m.transition = kTransitionCornerDistance;
            m.params = {c.firstDistance};
        }
        // The command's status is its last move's.
        enqueue(m, k + 1 == c.first.size() ? firstStatus : NewStatus());
    }
    const Leg corner = c.haltAt >= 0 ? Leg{1e300, 1e300} : c.first.back();
    StreamRun run;
    CMotionState state;
    const double dt = kRectangleCycle;
    std::vector<double> vx, vy;
    for (int i = 0; i < 20000; ++i) {
        if (i == c.haltAt) {
            planner->EnqueueCommand(Halt(c.haltDeceleration > 0 ? -c.haltDeceleration : kNoValueMarker,
                                         c.haltJerk > 0 ? c.haltJerk : kNoValueMarker, halted));
            planner->ProcessCommands();
        }
        if (i == c.sendAt) {
            MoveSpec m = Line(c.second.x, c.second.y);
            m.id = 20;
            m.buffer = kPathBufferBlendingPrevious;
            m.transition = kTransitionCornerDistance;
            m.params = {c.distance};
            enqueue(m, secondStatus);
            // An MPT cycle takes the command as it arrives.
            if ((run.failure = planner->ProcessCommands()) < 0) return run;
        }
        if (i % kRectanglePreparationEvery == 0 && (run.failure = planner->ProcessCommands()) < 0) return run;
        if ((run.failure = planner->Evaluate(state, (i + 1) * dt, 3)) < 0) return run;
        for (int k = 0; k < 2; ++k) {
            run.emitted[0] = std::fmax(run.emitted[0], std::fabs(state.velocity[k]));
            run.emitted[1] = std::fmax(run.emitted[1], std::fabs(state.acceleration[k]));
            if (state.jerk.Count() > uint64_t(k)) run.emitted[2] = std::fmax(run.emitted[2], std::fabs(state.jerk[k]));
        }
        vx.push_back(state.velocity[0]);
        vy.push_back(state.velocity[1]);
        const double x = state.position[0], y = state.position[1];
        if (std::hypot(x - corner.x, y - corner.y) < c.distance)
            run.cornerSpeed = std::fmin(run.cornerSpeed, std::hypot(state.velocity[0], state.velocity[1]));
        if (planner->GetActiveJobInfo().blend) ++run.blendCycles;
        if (c.haltAt >= 0 && run.speedAtHaltDone < 0 && StateOf(halted) == kCommandDone)
            run.speedAtHaltDone = std::hypot(state.velocity[0], state.velocity[1]);
        const bool done = i > c.sendAt && StateOf(firstStatus) >= kCommandDone &&
                          StateOf(secondStatus) >= kCommandDone && (c.haltAt < 0 || StateOf(halted) >= kCommandDone);
        if (done && planner->GetActiveJobInfo().idle && state.velocity[0] == 0 && state.velocity[1] == 0) {
            run.completed = std::hypot(x - c.second.x, y - c.second.y) < 1e-9;
            break;
        }
    }
    run.halted = c.haltAt >= 0;
    run.haltState = StateOf(halted);
    run.haltError = ErrorOf(halted);
    run.states[0] = StateOf(firstStatus);
    run.states[1] = StateOf(secondStatus);
    run.errors[0] = ErrorOf(firstStatus);
    run.errors[1] = ErrorOf(secondStatus);
    for (const std::vector<double>* v : {&vx, &vy}) {
        const std::vector<double>& q = *v;
        for (size_t i = 1; i < q.size(); ++i) {
            run.differenced[0] = std::fmax(run.differenced[0], std::fabs(q[i] - q[i - 1]) / dt);
            if (i >= 2)
                run.differenced[1] =
                    std::fmax(run.differenced[1], std::fabs(q[i] - 2 * q[i - 1] + q[i - 2]) / (dt * dt));
        }
    }
    return run;
}

// Every axis within its maxima, emitted and by differences.
void ExpectAxesHeld(const StreamRun& r) {
    EXPECT_LE(r.emitted[0], kRectangleAxis.velocity);
    EXPECT_LE(r.emitted[1], kRectangleAxis.acceleration);
    EXPECT_LE(r.emitted[2], kRectangleAxis.jerk) << std::setprecision(17) << r.emitted[2];
    EXPECT_LE(r.differenced[0], kRectangleAxis.acceleration * (1 + 1e-6));
    EXPECT_LE(r.differenced[1], kRectangleAxis.jerk * 1.01);
}

void ExpectWithinAxes(const StreamRun& r) {
    ASSERT_TRUE(r.completed) << "ended with 0x" << std::hex << uint32_t(r.failure) << ", states " << std::dec
                             << r.states[0] << " " << r.states[1] << ", errors 0x" << std::hex
                             << uint32_t(r.errors[0]) << " 0x" << uint32_t(r.errors[1]);
    // A halt aborts the moves it stops and is Done itself.
    EXPECT_EQ(r.states[0], r.halted ? kCommandAborted : kCommandDone);
    EXPECT_EQ(r.states[1], kCommandDone);
    EXPECT_EQ(r.errors[1], 0);
    if (r.halted) {
        EXPECT_EQ(r.haltState, kCommandDone);
    }
    ExpectAxesHeld(r);
}

// The group example's line to (20, 0), and at 190 ms of its run (200 ms of
// the host's) a line to (20, 15) blended at 3: by then the line's plan is the
// strongest braking its box allows for its end, too fast at the cut for the
// blend's entry envelope; the corner is passed after a stop there.
TEST(StreamedBlendTest, TheExamplesSecondMoveWhileTheFirstBrakes) {
    for (uint16_t kind : {uint16_t(256), uint16_t(258), uint16_t(259)}) {
        SCOPED_TRACE(kind);
        Stream c;
        c.first = {{20, 0}};
        c.sendAt = 190;
        c.second = {20, 15};
        c.distance = 3;
        c.kind = kind;
        const StreamRun r = RunStream(c);
        ExpectWithinAxes(r);
        EXPECT_EQ(r.blendCycles, 0);
        EXPECT_LE(r.cornerSpeed, 1e-12);
        std::printf("kind %u sent at 190: jerk %.0f, acceleration %.0f by differences, corner speed %.3f, "
                    "%d blend cycles\n",
                    kind, r.differenced[1], r.differenced[0], r.cornerSpeed, r.blendCycles);
    }
}

// Sent while the line can still be braked into the blend (60 ms), the
// running job is planned again into it and the corner is passed moving.
TEST(StreamedBlendTest, SentEarlyTheRunningLineIsPlannedIntoTheBlend) {
    for (uint16_t kind : {uint16_t(256), uint16_t(258), uint16_t(259)}) {
        SCOPED_TRACE(kind);
        Stream c;
        c.first = {{20, 0}};
        c.sendAt = 60;
        c.second = {20, 15};
        c.distance = 3;
        c.kind = kind;
        const StreamRun r = RunStream(c);
        ExpectWithinAxes(r);
        EXPECT_GT(r.blendCycles, 0);
        EXPECT_GT(r.cornerSpeed, 10.0);
    }
}

// Right, acute and obtuse corners, the second move sent at every 10 ms of
// the first's run, every blend kind, corner distances 0.2 to 4 drawn from
// a seed: every axis within, a corner blended or passed after a stop.
TEST(StreamedBlendTest, ASeededSweepOfStreamedCorners) {
    std::mt19937 random(192);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const Leg targets[] = {{20, 15}, {8, 9}, {34, 9}};
    int blended = 0, stopped = 0;
    double jerk = 0, acceleration = 0;
    for (const Leg& t : targets) {
        for (uint16_t kind : {uint16_t(256), uint16_t(258), uint16_t(259)}) {
            for (int at = 0; at <= 400; at += 10) {
                Stream c;
                c.first = {{20, 0}};
                c.sendAt = at;
                c.second = t;
                c.distance = 0.2 + 3.8 * unit(random);
                c.kind = kind;
                SCOPED_TRACE(testing::Message() << std::setprecision(17) << "to (" << t.x << ", " << t.y
                                                << "), kind " << kind << ", sent at " << at << ", d "
                                                << c.distance);
                const StreamRun r = RunStream(c);
                ExpectWithinAxes(r);
                (r.blendCycles > 0 ? blended : stopped)++;
                // The line has no cruise: from 100 ms on its own plan is the
                // strongest braking its box allows, which rests at its end
                // and passes the cut faster than any blend carries; before,
                // it can still be braked into the blend.
                if (at <= 90) {
                    EXPECT_GT(r.blendCycles, 0);
                } else {
                    EXPECT_EQ(r.blendCycles, 0);
                    EXPECT_LE(r.cornerSpeed, 1e-12);
                }
                if (std::getenv("KV_STREAM_TRACE"))
                    std::printf("to (%g, %g) kind %u at %d d %.3f: %s, corner %.3f\n", t.x, t.y, kind, at, c.distance,
                                r.blendCycles > 0 ? "blended" : "stop", r.cornerSpeed);
                jerk = std::fmax(jerk, r.differenced[1]);
                acceleration = std::fmax(acceleration, r.differenced[0]);
            }
        }
    }
    std::printf("streamed corners: %d blended, %d passed after a stop; axis jerk %.0f, acceleration %.0f\n",
                blended, stopped, jerk, acceleration);
    EXPECT_GT(blended, 0);
    EXPECT_GT(stopped, 0);
}

// The 20 x 15 rectangle blended at 3, halted (with the path's own values or
// 2000 / 20000) in its run, and 20 to 100 ms later a line to (5, 5) blended
// at 2: appended behind the stop (its rest point stands), every axis within.
TEST(StreamedBlendTest, AMoveBlendedBehindAHalt) {
    double jerk = 0, acceleration = 0;
    int runs = 0;
    for (const double haltValues : {0.0, 1.0}) {
        for (int haltAt = 300; haltAt <= 1500; haltAt += 100) {
            for (int delay = 20; delay <= 100; delay += 20) {
                Stream c;
                c.first = {{20, 0}, {20, 15}, {0, 15}, {0, 0}};
                c.firstDistance = 3;
                c.haltAt = haltAt;
                c.haltDeceleration = 2000 * haltValues;
                c.haltJerk = 20000 * haltValues;
                c.sendAt = haltAt + delay;
                c.second = {5, 5};
                c.distance = 2;
                SCOPED_TRACE(testing::Message() << "halt " << c.haltDeceleration << " at " << haltAt
                                                << ", move at " << c.sendAt);
                const StreamRun r = RunStream(c);
                ExpectWithinAxes(r);
                // The halt's rest point stands: the move starts from there
                // (within a cycle at the axes' jerk, below 0.01).
                EXPECT_LE(r.speedAtHaltDone, 0.01);
                jerk = std::fmax(jerk, r.differenced[1]);
                acceleration = std::fmax(acceleration, r.differenced[0]);
                ++runs;
            }
        }
    }
    std::printf("moves blended behind a halt, %d runs: axis jerk %.0f, acceleration %.0f\n", runs, jerk,
                acceleration);
}

// A seeded hunt of streamed blends: a first MovePath of one to three legs
// (blended at a drawn distance), a second one blended onto it at a drawn
// cycle, kind and distance, and in some runs a halt (the path's own values or
// the axes') before the second move. Every axis within its maxima (runs 88
// and 91, N-coordinate blends, took an emitted axis jerk to 20 278 and
// 20 580 where only the outer box held the laws on the blend's curve).
// KV_HUNT=n runs n cases.
TEST(StreamedBlendTest, ASeededHuntOfStreamedBlendsAndHalts) {
    std::mt19937 random(1920);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const uint16_t kinds[] = {256, 258, 259};
    double jerk = 0, acceleration = 0;
    int halted = 0;
    const int hunt = std::getenv("KV_HUNT") ? std::atoi(std::getenv("KV_HUNT")) : 120;
    for (int k = 0; k < hunt; ++k) {
        Stream c;
        const int legs = 1 + int(3 * unit(random));
        double x = 0, y = 0;
        for (int l = 0; l < legs; ++l) {
            const double angle = 2 * M_PI * unit(random), length = 3 + 17 * unit(random);
            x += length * std::cos(angle);
            y += length * std::sin(angle);
            c.first.push_back({x, y});
        }
        c.firstDistance = legs > 1 ? 0.2 + 2 * unit(random) : 0;
        const double angle = 2 * M_PI * unit(random), length = 3 + 17 * unit(random);
        c.second = {x + length * std::cos(angle), y + length * std::sin(angle)};
        c.distance = 0.2 + 3.8 * unit(random);
        c.kind = kinds[k % 3];
        c.sendAt = int(200 * legs * unit(random));
        if (unit(random) < 0.3) {
            c.haltAt = std::max(0, c.sendAt - 20 - int(80 * unit(random)));
            const bool axes = unit(random) < 0.5;
            c.haltDeceleration = axes ? 2000 : 0;
            c.haltJerk = axes ? 20000 : 0;
            ++halted;
        }
        SCOPED_TRACE(testing::Message() << std::setprecision(17) << "run " << k << ": " << legs << " legs to (" << x
                                        << ", " << y << "), d " << c.firstDistance << "; to (" << c.second.x << ", "
                                        << c.second.y << ") kind " << c.kind << " d " << c.distance << " at "
                                        << c.sendAt << ", halt at " << c.haltAt);
        const StreamRun r = RunStream(c);
        // The second move ends at its target; a halt before it ends Done,
        // or is refused with the planner's code and the motion runs on.
        ASSERT_TRUE(r.completed) << "ended with 0x" << std::hex << uint32_t(r.failure);
        EXPECT_EQ(r.states[1], kCommandDone);
        if (c.haltAt >= 0 && r.haltError != 0) {
            EXPECT_EQ(r.haltError, int32_t(kHrPathPastAxes));
        } else if (c.haltAt >= 0) {
            EXPECT_EQ(r.haltState, kCommandDone);
        }
        ExpectAxesHeld(r);
        jerk = std::fmax(jerk, r.differenced[1]);
        acceleration = std::fmax(acceleration, r.differenced[0]);
    }
    std::printf("streamed hunt, %d runs (%d halted): axis jerk %.0f, acceleration %.0f\n", hunt, halted, jerk,
                acceleration);
}

}  // namespace streamed_blend_test
}  // namespace
