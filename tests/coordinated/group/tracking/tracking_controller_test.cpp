#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "axis/coupling/coupling_status_outputs.h"
#include "axis/requests/request_status.h"
#include "axis/support/requester_command.h"
#include "charts/classes/chart_factory.h"
#include "coordinated/group/commands/group_command_readers.h"
#include "coordinated/group/tracking/tracking_controller.h"
#include "coordinated/group/tracking/tracking_test_support.h"
#include "ortelia/ortelia.h"
#include "runtime/task_fakes.h"

namespace {

using namespace tracking_test;

constexpr LimitBox kBox{-1, 1, -2, 2, -10, 10};

// The tracking command of a requester with its 12-byte progress record.
struct TrackingCommand {
    TestRequesterCommand command{kGroupCommandTrackConveyorBelt, 96, kFeedbackTracking, kTrackingProgressBytes};
    RtSharedPtr<CommandStatus> status = MakeCouplingStatus(FeedbackWriter(&command, 0, kTrackingProgressBytes));

    struct Record {
        int32_t state;
        int32_t result;
        uint8_t inSync;
    };
    std::vector<Record> Records() const {
        std::vector<Record> out;
        for (const auto& bytes : command.feedback) {
            Record r{};
            std::memcpy(&r.state, bytes.data(), 4);
            std::memcpy(&r.result, bytes.data() + 4, 4);
            r.inSync = bytes[8];
            out.push_back(r);
        }
        return out;
    }
};

CMotionState StateAt(uint32_t chartType, uint32_t axes, const std::vector<double>& position) {
    CMotionState ms;
    StateDescriptor d;
    d.chart = CreateMcsChart(chartType);
    d.additionalAxisCount = axes;
    SetStateDescriptor(ms, d);
    for (size_t i = 0; i < position.size(); ++i) ms.position[i] = position[i];
    EXPECT_EQ(UpdateFrameStateFromCoordinates(ms, 2), S_OK_);
    return ms;
}

TrackingJob Job(RtSharedPtr<TrackingFrameSource> source, RtSharedPtr<CommandStatus> status, uint16_t offsetMode,
                double tolerance = 1e-6) {
    TrackingJob j;
    j.source = std::move(source);
    j.status = std::move(status);
    j.limitMode = kTrackingLimitsUnscaled;
    j.offsetMode = offsetMode;
    j.limits = kBox;
    j.tolerance = tolerance;
    return j;
}

struct Fixture {
    RuntimeMutexScope mutexes;  // outlives the controller's mutex
    TrackingController controller;
    RtSharedPtr<ChartFrameOffset> transform;

    Fixture() { controller.SetChart(CreateMcsChart(kMcsChartXYZ)); }

    // One execution cycle on a fresh state at the tool position.
    CMotionState Cycle(double t, const std::vector<double>& tool, uint32_t chart = kMcsChartXYZ, uint32_t axes = 0,
                       HRESULT expected = S_OK_) {
        CMotionState ms = StateAt(chart, axes, tool);
        HRESULT r = Hr(0x98110001u);
        controller.ApplyToState(r, Ns(t), ms, 1.0, nullptr);
        EXPECT_EQ(r, expected);
        return ms;
    }
};

TEST(TrackingController, EndingWhileIdleCompletesAtOnceAndEmptiesTheTransform) {
    TrackingCommand cmd;  // outlives the controller that holds its status
    Fixture f;
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(kMcsChartXYZ);
    f.transform = ChartFrameOffset::Create(chart, kIdentityFrame);
    f.controller.Start(Job({}, cmd.status, kTrackingOffsetNoJump), f.transform);
    EXPECT_FALSE(f.transform);
    EXPECT_EQ(cmd.status->PrimaryState(), kCommandDone);
    EXPECT_EQ(ReadInSync(cmd.status.Get()), 1);
    ASSERT_FALSE(cmd.Records().empty());
    EXPECT_EQ(cmd.Records().back().state, kCommandDone);
    EXPECT_EQ(cmd.Records().back().inSync, 1);
    EXPECT_FALSE(f.controller.Tracking());
    EXPECT_TRUE(f.controller.Synchronised());
}

TEST(TrackingController, IdleItHandsOverNothingAndLeavesTheStateAlone) {
    Fixture f;
    const Vec3 d = f.controller.TakeDisplacement();
    ExpectNear(d, {0, 0, 0}, 0);
    const CMotionState ms = f.Cycle(0.01, {0.3, -0.2, 0.1});
    EXPECT_EQ(ms.position[0], 0.3);
    EXPECT_EQ(ms.position[1], -0.2);
    EXPECT_EQ(ms.position[2], 0.1);
    EXPECT_EQ(f.controller.RemainingTime(), 0.0);
}

TEST(TrackingController, TheStartReadsTheNewestToolPosition) {
    Fixture f;
    f.Cycle(0.00, {0.1, 0.0, 0.0});
    f.Cycle(0.01, {0.7, 0.2, 0.0});
    RtSharedPtr<LinearFrameSource> src = MakeShared<LinearFrameSource>();
    src->start.t = {2.0, 0.5, 0.0};
    f.controller.Start(Job(src, {}, kTrackingOffsetFromReference), f.transform);
    ASSERT_TRUE(f.transform);
    // The offset moves the tool onto the frame's x: the transform's
    // translation (minus the offset) holds the tool's x.
    EXPECT_DOUBLE_EQ(f.transform->OffsetFrame().t.x, 0.7);
    EXPECT_DOUBLE_EQ(f.transform->OffsetFrame().t.y, 0.5);
    EXPECT_EQ(f.transform->Chart()->GetChartType(), kMcsChartXYZ);
}

TEST(TrackingController, TheProgressRecordFollowsEveryChange) {
    TrackingCommand cmd, next;  // outlive the controller that holds their statuses
    Fixture f;
    RtSharedPtr<LinearFrameSource> src = MakeShared<LinearFrameSource>();
    src->v0 = 0.4;
    f.Cycle(0.0, {0, 0, 0});
    f.controller.Start(Job(src, cmd.status, kTrackingOffsetNoJump), f.transform);
    ASSERT_EQ(cmd.Records().size(), 1u);
    EXPECT_EQ(cmd.Records()[0].state, kCommandActive);
    EXPECT_EQ(cmd.Records()[0].inSync, 0);
    int firstSync = -1;
    for (int k = 1; k <= 200; ++k) {
        f.Cycle(0.01 * k, {0, 0, 0});
        if (f.controller.Synchronised() && firstSync < 0) firstSync = k;
        EXPECT_EQ(ReadInSync(cmd.status.Get()), f.controller.Synchronised() ? 1 : 0) << k;
        if (k % 10 == 0) f.controller.TakeDisplacement();
    }
    ASSERT_GT(firstSync, 1);
    // Active, then in sync; the sources never complete, so the command stays
    // active.
    const auto records = cmd.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].state, kCommandActive);
    EXPECT_EQ(records[1].inSync, 1);
    EXPECT_TRUE(f.controller.Tracking());

    f.controller.Start(Job(src, next.status, kTrackingOffsetNoJump), f.transform);
    EXPECT_EQ(cmd.status->PrimaryState(), kCommandAborted);
    EXPECT_EQ(cmd.Records().back().state, kCommandAborted);
    EXPECT_EQ(next.status->PrimaryState(), kCommandActive);
    EXPECT_FALSE(f.controller.Synchronised());

    f.controller.Reset();
    EXPECT_EQ(next.status->PrimaryState(), kCommandAborted);
    EXPECT_FALSE(f.controller.Tracking());
    EXPECT_TRUE(f.controller.Synchronised());
}

TEST(TrackingController, EndingWhileTrackingBringsTheOffsetToRestThenCompletes) {
    TrackingCommand cmd, end;  // outlive the controller that holds their statuses
    Fixture f;
    RtSharedPtr<LinearFrameSource> src = MakeShared<LinearFrameSource>();
    src->v0 = 0.4;
    f.Cycle(0.0, {0, 0, 0});
    f.controller.Start(Job(src, cmd.status, kTrackingOffsetNoJump), f.transform);
    for (int k = 1; k <= 100; ++k) f.Cycle(0.01 * k, {0, 0, 0});
    ASSERT_TRUE(f.controller.Synchronised());

    f.controller.Start(Job({}, end.status, kTrackingOffsetNoJump), f.transform);
    EXPECT_EQ(cmd.status->PrimaryState(), kCommandAborted);
    EXPECT_EQ(end.status->PrimaryState(), kCommandActive);
    ASSERT_TRUE(f.transform);
    double v = 1;
    int k = 101;
    for (; k <= 400 && end.status->PrimaryState() == kCommandActive; ++k) {
        const CMotionState ms = f.Cycle(0.01 * k, {0, 0, 0});
        v = ms.velocity[0];
        if (k % 10 == 0) f.controller.TakeDisplacement();
    }
    EXPECT_EQ(end.status->PrimaryState(), kCommandDone);
    EXPECT_EQ(end.Records().back().inSync, 1);
    EXPECT_NEAR(v, 0.0, 1e-12);
    // The generator goes at the next hand-over; the path has taken the offset.
    for (; k % 10 != 0; ++k) f.Cycle(0.01 * k, {0, 0, 0});
    f.controller.TakeDisplacement();
    EXPECT_FALSE(f.controller.Tracking());
}

TEST(TrackingController, ALostFrameFailsTheCommandAndTheCycleGoesOn) {
    TrackingCommand cmd;  // outlives the controller that holds its status
    Fixture f;
    std::vector<HRESULT> errors;
    f.controller.SetErrorCallback([&errors](HRESULT e) { errors.push_back(e); });
    RtSharedPtr<LinearFrameSource> src = MakeShared<LinearFrameSource>();
    src->v0 = 0.5;
    f.Cycle(0.0, {0, 0, 0});
    f.controller.Start(Job(src, cmd.status, kTrackingOffsetNoJump), f.transform);
    double x = 0;
    for (int k = 1; k <= 100; ++k) x = f.Cycle(0.01 * k, {0, 0, 0}).position[0];
    src->failWith = Hr(0x98110050u);
    for (int k = 101; k <= 200; ++k) {
        const CMotionState ms = f.Cycle(0.01 * k, {0, 0, 0});  // the result stays 0
        // No jump: the offset slows down from the belt's speed.
        EXPECT_LE(std::fabs(ms.position[0] - x), 0.5 * 0.01 + 1e-12) << k;
        x = ms.position[0];
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], kHrTrackingAxisLost);
    EXPECT_EQ(cmd.status->PrimaryState(), kCommandDone);
    EXPECT_EQ(cmd.status->PrimaryErrorId(), kHrTrackingAxisLost);
    EXPECT_EQ(cmd.Records().back().result, kHrTrackingAxisLost);
}

TEST(TrackingController, TheOffsetShiftsOnlyWhatTheChartHas) {
    RtSharedPtr<LinearFrameSource> src = MakeShared<LinearFrameSource>();
    src->direction = {0.6, 0.0, 0.8};
    src->v0 = 0.3;
    {
        SCOPED_TRACE("XY with one further axis: x and y only");
        Fixture f;
        f.Cycle(0.0, {0.1, 0.2, 5.0}, kMcsChartXY, 1);
        f.controller.Start(Job(src, {}, kTrackingOffsetNoJump), f.transform);
        CMotionState ms;
        for (int k = 1; k <= 50; ++k) ms = f.Cycle(0.01 * k, {0.1, 0.2, 5.0}, kMcsChartXY, 1);
        const Vec3 c = f.controller.Generator()->CommandedPosition();
        EXPECT_GT(std::fabs(c.z), 1e-3);
        EXPECT_DOUBLE_EQ(ms.position[0], 0.1 + c.x);
        EXPECT_DOUBLE_EQ(ms.position[1], 0.2 + c.y);
        EXPECT_EQ(ms.position[2], 5.0);
        EXPECT_EQ(ms.velocity[2], 0.0);
        EXPECT_DOUBLE_EQ(ms.frame.pose.t.x, ms.position[0]);
        EXPECT_EQ(ms.frame.pose.t.z, 0.0);
    }
    {
        SCOPED_TRACE("six coordinates: the translation moves, the angles stay");
        Fixture f;
        const std::vector<double> tool{0.1, 0.2, 0.3, 0.1, -0.2, 0.3};
        f.Cycle(0.0, tool, 1536);
        f.controller.Start(Job(src, {}, kTrackingOffsetNoJump), f.transform);
        CMotionState ms;
        for (int k = 1; k <= 50; ++k) ms = f.Cycle(0.01 * k, tool, 1536);
        const Vec3 c = f.controller.Generator()->CommandedPosition();
        EXPECT_GT(std::fabs(c.z), 1e-3);
        EXPECT_NEAR(ms.position[0], 0.1 + c.x, 1e-12);
        EXPECT_NEAR(ms.position[1], 0.2 + c.y, 1e-12);
        EXPECT_NEAR(ms.position[2], 0.3 + c.z, 1e-12);
        for (int i = 3; i < 6; ++i) EXPECT_NEAR(ms.position[i], tool[size_t(i)], 1e-12) << i;
        for (int i = 3; i < 6; ++i) EXPECT_NEAR(ms.velocity[i], 0.0, 1e-12) << i;
    }
    {
        SCOPED_TRACE("no chart");
        Fixture f;
        f.Cycle(0.0, {0, 0, 0});
        f.controller.Start(Job(src, {}, kTrackingOffsetNoJump), f.transform);
        CMotionState ms;
        HRESULT r = S_OK_;
        f.controller.ApplyToState(r, Ns(0.01), ms, 1.0, nullptr);
        EXPECT_EQ(r, kHrTrackingNoChart);
        // Vectors shorter than the chart's coordinates are left alone.
        for (uint32_t chart : {uint32_t(kMcsChartXYZ), 1536u}) {
            CMotionState shortState = StateAt(chart, 0, {0.5, 0.5});
            shortState.position.Resize(2);
            f.controller.ApplyToState(r, Ns(0.02), shortState, 1.0, nullptr);
            EXPECT_EQ(r, kHrWrongSize) << chart;
            EXPECT_EQ(shortState.position[0], 0.5);
        }
    }
}

TEST(TrackingController, TheSampleExchangeNeverHandsOutASlotBeingWritten) {
    TrackingController c;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int64_t i = 1; i <= 200000; ++i) {
            const double v = double(i);
            c.PublishSample({i, v, -v, 2 * v});
        }
        done = true;
    });
    int64_t last = 0;
    uint64_t reads = 0;
    while (!done || reads == 0) {
        const TrackingSample s = c.TakeNewestSample();
        ++reads;
        ASSERT_EQ(s.x, double(s.time));
        ASSERT_EQ(s.y, -double(s.time));
        ASSERT_EQ(s.z, 2 * double(s.time));
        ASSERT_GE(s.time, last);
        last = s.time;
    }
    writer.join();
    EXPECT_EQ(c.TakeNewestSample().time, 200000);
}

// The catch-up table: a conveyor along a base frame turned 30 degrees about
// z, its belt moving with constant velocity or acceleration; the tool stands
// still and the controller shifts it. Every cycle the commanded offset's
// acceleration and jerk (finite differences along the belt) stay inside the
// box in force, the reported velocity and acceleration agree with the
// differences, and once the gap to the target (in closed form) is inside the
// tolerance it stays there, as does the in-sync output.
struct CatchUpCase {
    const char* name;
    double v0, a;          // belt
    double jump;           // tool behind the frame origin along the belt
    uint16_t offsetMode;
    uint32_t limitMode;
    double scale;
};

// The rule of the box in force: the scaled one while the commanded motion
// lies inside it; beyond its velocity the unscaled acceleration and jerk,
// beyond its acceleration the unscaled jerk.
LimitBox BoxInForce(const LimitBox& scaled, const LimitBox& limits, double v, double a) {
    LimitBox b = scaled;
    const bool vOut = v < scaled.vmin || v > scaled.vmax, aOut = a < scaled.amin || a > scaled.amax;
    if (vOut) b.amin = limits.amin, b.amax = limits.amax;
    if (vOut || aOut) b.jmin = limits.jmin, b.jmax = limits.jmax;
    return b;
}

LimitBox Wider(const LimitBox& x, const LimitBox& y) {
    return {std::fmin(x.vmin, y.vmin), std::fmax(x.vmax, y.vmax), std::fmin(x.amin, y.amin),
            std::fmax(x.amax, y.amax), std::fmin(x.jmin, y.jmin), std::fmax(x.jmax, y.jmax)};
}

void RunCatchUp(const CatchUpCase& c) {
    SCOPED_TRACE(testing::Message() << c.name << " v0 " << c.v0 << " a " << c.a << " jump " << c.jump);
    const double dt = 0.01, tol = 1e-6;
    const int cycles = 700;
    const Frame3x4 base = RotationAboutZ(kPi / 6, {0.5, -0.3, 0.2});
    const Vec3 u = Column(base.R, 0);
    const Frame3x4 initial = RotationAboutZ(0.0, {0.1, 0.2, 0.0});
    const double p0 = 1.5;  // belt position at the reference
    const Vec3 origin0 = base.t + Rot(base, initial.t);
    const Vec3 sideways{-u.y, u.x, 0.0};
    const Vec3 toolVec = origin0 - c.jump * u + 0.4 * sideways;
    const std::vector<double> tool{toolVec.x, toolVec.y, toolVec.z};

    RtSharedPtr<FakeAxis> belt = MakeShared<FakeAxis>();
    belt->MoveWith(p0, c.v0, c.a);
    FakeTrackedObject object;
    object.pose = base;
    object.AddRef();
    RtSharedPtr<TrackingFrameSource> source = MakeShared<ConveyorFrameSource>(
        RtSharedPtr<AxisPositionSource>(belt), RtSharedPtr<TrackingAxisReference>(MakeShared<FakeAxisReference>()),
        initial, p0, Subscription(), &object);

    TrackingCommand cmd;  // outlives the controller that holds its status
    Fixture f;
    f.Cycle(0.0, tool);
    TrackingJob job = Job(source, cmd.status, c.offsetMode, tol);
    job.limitMode = c.limitMode;
    f.controller.Start(job, f.transform);
    const LimitBox scaled = ApplyTrackingLimitMode(kBox, c.limitMode, c.scale);

    // Closed form of the target (the offset the tool must end with).
    double S = 0;
    if (c.offsetMode == kTrackingOffsetNoJump) {
        // Rest to the belt speed takes T and covers v0 T / 2, so the target
        // starts v0 T / 2 behind. A new generator learns the time scale in
        // its first cycle: its start matches the speed in the unscaled box.
        const double A = kBox.amax, J = kBox.jmax;
        const double T = c.v0 >= A * A / J ? c.v0 / A + A / J : 2 * std::sqrt(c.v0 / J);
        S = -c.v0 * T / 2;
    } else {
        S = Dot(origin0 - toolVec, u);
    }
    auto belt_travel = [&](double t) { return c.v0 * t + c.a * t * t / 2; };

    // Two cycles at rest before the start, then the cycles.
    std::vector<double> s{0.0, 0.0}, v{0.0, 0.0}, a{0.0, 0.0};
    std::vector<uint8_t> inSync{0, 0};
    std::vector<LimitBox> boxes{scaled, scaled};
    Vec3 taken{0, 0, 0};
    for (int k = 1; k <= cycles; ++k) {
        const double t = dt * k;
        f.controller.SetErrorCallback(nullptr);
        CMotionState ms = StateAt(kMcsChartXYZ, 0, tool);
        HRESULT r = Hr(0x98110001u);
        f.controller.ApplyToState(r, Ns(t), ms, c.scale, nullptr);
        ASSERT_EQ(r, S_OK_);
        const Vec3 offset = Vec3{ms.position[0], ms.position[1], ms.position[2]} - toolVec + taken;
        const Vec3 vel{ms.velocity[0], ms.velocity[1], ms.velocity[2]};
        const Vec3 acc{ms.acceleration[0], ms.acceleration[1], ms.acceleration[2]};
        // All of it along the belt.
        ASSERT_NEAR(Norm3(offset - Dot(offset, u) * u), 0.0, 1e-12) << k;
        ASSERT_NEAR(Norm3(vel - Dot(vel, u) * u), 0.0, 1e-12) << k;
        boxes.push_back(BoxInForce(scaled, kBox, v.back(), a.back()));
        s.push_back(Dot(offset, u));
        v.push_back(Dot(vel, u));
        a.push_back(Dot(acc, u));
        inSync.push_back(ReadInSync(cmd.status.Get()));
        if (k % 10 == 0) taken = taken + f.controller.TakeDisplacement();
    }

    const double rounding = 64 * 2.2e-16 * 4.0;  // position magnitude a few metres
    int syncedAt = -1, inSyncAt = -1;
    for (size_t k = 2; k < s.size(); ++k) {
        const double t = dt * double(k - 1);
        // Acceleration and jerk by differences; each window under the wider
        // of the boxes of its cycles.
        if (k + 1 < s.size()) {
            const LimitBox b = Wider(boxes[k], boxes[k + 1]);
            const double fa = (s[k + 1] - 2 * s[k] + s[k - 1]) / (dt * dt);
            const double ta = 1e-9 * b.amax + rounding / (dt * dt);
            EXPECT_GE(fa, b.amin - ta) << k;
            EXPECT_LE(fa, b.amax + ta) << k;
            // Reported against the differences of a piecewise cubic.
            EXPECT_NEAR(v[k], (s[k + 1] - s[k - 1]) / (2 * dt), b.jmax * dt * dt / 6 + 1e-12) << k;
            EXPECT_NEAR(a[k], fa, b.jmax * dt / 3 + 1e-9) << k;
        }
        if (k + 2 < s.size()) {
            const LimitBox b = Wider(Wider(boxes[k], boxes[k + 1]), boxes[k + 2]);
            const double fj = (s[k + 2] - 3 * s[k + 1] + 3 * s[k] - s[k - 1]) / (dt * dt * dt);
            const double tj = 1e-9 * b.jmax + rounding / (dt * dt * dt);
            EXPECT_GE(fj, b.jmin - tj) << k;
            EXPECT_LE(fj, b.jmax + tj) << k;
        }
        const double gap = std::fabs(S + belt_travel(t) - s[k]);
        if (gap <= tol) {
            if (syncedAt < 0) syncedAt = int(k);
        } else {
            EXPECT_LT(syncedAt, 0) << "the gap " << gap << " left the tolerance at " << k;
        }
        if (inSync[k]) {
            if (inSyncAt < 0) inSyncAt = int(k);
        } else {
            EXPECT_LT(inSyncAt, 0) << "in-sync fell at " << k;
        }
    }
    ASSERT_GT(syncedAt, 0) << "never caught up";
    ASSERT_GT(inSyncAt, 0) << "in-sync never rose";
    EXPECT_GE(inSyncAt, syncedAt);
    EXPECT_LT(inSyncAt, int(s.size()) - 100);
    EXPECT_EQ(cmd.status->PrimaryState(), kCommandActive);
}

TEST(TrackingCatchUp, HoldsTheLimitsAndEndsInSync) {
    std::mt19937 rng(20261218);
    std::uniform_real_distribution<double> speed(0.1, 0.35), accel(0.02, 0.06), jump(-0.4, 0.4);
    for (int seed = 0; seed < 3; ++seed) {
        const double v0 = speed(rng), a = accel(rng), j = jump(rng);
        const CatchUpCase cases[] = {
            {"constant velocity", v0, 0.0, 0.0, kTrackingOffsetNoJump, 1, 1.0},
            {"constant acceleration", v0, a, 0.0, kTrackingOffsetNoJump, 1, 1.0},
            {"start with a jump", v0, 0.0, j, kTrackingOffsetFromReference, 1, 1.0},
            {"jump on an accelerating belt", v0, a, j, kTrackingOffsetFromReference, 1, 1.0},
            {"limit mode 2, scale 0.5", v0, 0.0, j, kTrackingOffsetFromReference, 2, 0.5},
            {"limit mode 2, scale 2", v0, 0.0, j, kTrackingOffsetFromReference, 2, 2.0},
            {"limit mode 2, scale 0.5, no jump", v0, 0.0, 0.0, kTrackingOffsetNoJump, 2, 0.5},
        };
        for (const CatchUpCase& c : cases) RunCatchUp(c);
    }
}


// The execution-task call while tracking allocates nothing: in sync on a
// steady belt, and catching up every cycle with a belt whose speed keeps
// changing; the offset is handed over every tenth cycle as the planner does.
TEST(TrackingController, ApplyingWhileTrackingAllocatesNothing) {
    for (const double amplitude : {0.0, 0.2}) {
        SCOPED_TRACE(amplitude);
        RtSharedPtr<FakeAxis> belt = MakeShared<FakeAxis>();
        const double v = 0.3, w = 2.0;
        belt->position = [=](double t) { return v * t + amplitude * std::sin(w * t); };
        belt->velocity = [=](double t) { return v + amplitude * w * std::cos(w * t); };
        belt->acceleration = [=](double t) { return -amplitude * w * w * std::sin(w * t); };
        RtSharedPtr<TrackingFrameSource> source = MakeShared<ConveyorFrameSource>(
            RtSharedPtr<AxisPositionSource>(belt), RtSharedPtr<TrackingAxisReference>(MakeShared<FakeAxisReference>()),
            kIdentityFrame, 0.0, Subscription(), nullptr);
        Fixture f;
        CMotionState ms = StateAt(kMcsChartXYZ, 0, {0.1, 0.2, 0.3});
        HRESULT r = S_OK_;
        f.controller.ApplyToState(r, 0, ms, 1.0, nullptr);
        f.controller.Start(Job(source, {}, kTrackingOffsetNoJump), f.transform);
        int64_t t = 0;
        uint32_t k = 0;
        auto cycle = [&] {
            t += 1000000;
            for (int i = 0; i < 3; ++i) {
                ms.position[i] = 0.1 * (i + 1);
                ms.velocity[i] = ms.acceleration[i] = 0.0;
            }
            f.controller.ApplyToState(r, t, ms, 1.0, nullptr);
            ASSERT_EQ(r, S_OK_);
            if (++k % 10 == 0) (void)f.controller.TakeDisplacement();
        };
        for (int i = 0; i < 2000; ++i) cycle();  // in sync on the steady belt
        if (amplitude == 0.0) {
            EXPECT_TRUE(f.controller.Synchronised());
        }
        const int64_t before = OrteliaGetMemStats().allocations;
        for (int i = 0; i < 1000; ++i) cycle();
        EXPECT_EQ(OrteliaGetMemStats().allocations, before);
        EXPECT_GT(belt->samples, 3000);
    }
}

}  // namespace
