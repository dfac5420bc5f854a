/*
 * Runs a SetpointStream on a made-up clock, without threads or real time. A test calls Start with
 * a position and limit boxes, then BeginAt with a command status, pushes timed samples and calls
 * Update with times that do not go back, reading the setpoint from Current. The first group covers
 * the ring, the quintic between samples, running past the last sample, refused input and the two
 * ways of ending a stream. The second group connects parts to a coordinate system and checks how
 * samples are converted between frames.
 */
#include "planar/motion/free/setpoint_stream.h"

#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "ortelia/ortelia.h"

#include "planar/support/counting_status.h"

namespace {
namespace setpoint_stream_test {

// Times are in nanoseconds, so the streams of the fixture start at 5 s and kMs is one cycle.
constexpr int64_t kT0 = 5'000'000'000;
constexpr int64_t kMs = 1'000'000;

LimitBox Box() { return {-1000, 1000, -5000, 5000, -1e5, 1e5}; }

struct Fixture {
    SetpointStream stream;
    CountedCommand start, stop;

    // Starts at rest from the given position, or from zero when at is null. The ASSERT leaves only
    // this helper, so after a failed Start the calling test still runs on, with a stream that was
    // never begun.
    void Begin(bool relative = false, const double* at = nullptr) {
        const double zero[6] = {0, 0, 0, 0, 0, 0};
        LimitBox boxes[6];
        for (LimitBox& b : boxes) b = Box();
        ASSERT_EQ(stream.Start(kT0, at ? at : zero, boxes, relative, {}), 0u);
        stream.BeginAt(kT0, start.Ref());
    }
    int32_t StartState() { return start.State(); }
    int32_t StopState() { return stop.State(); }
};

SetpointSample Sample(int64_t t, double p, double v = 0, double a = 0) {
    SetpointSample s{};
    for (int i = 0; i < 6; ++i) {
        s.positions[i] = p;
        s.velocities[i] = v;
        s.accelerations[i] = a;
    }
    s.time = t;
    return s;
}

// No Update runs in between, so nothing is taken out of the ring. Samples 0 to 18 fit; the
// twentieth is refused and counted rather than replacing an older one.
TEST(SetpointStreamTest, RingHoldsNineteenAndCountsTheDroppedOne) {
    Fixture f;
    f.Begin();
    for (int i = 0; i < 19; ++i) EXPECT_TRUE(f.stream.PushSetpointSample(Sample(kT0 + i * kMs, i)));
    EXPECT_FALSE(f.stream.PushSetpointSample(Sample(kT0 + 19 * kMs, 19)));
    EXPECT_EQ(f.stream.OverflowCount(), 1u);
}

TEST(SetpointStreamTest, InterpolatesRestToRestWithTheQuinticMidpoint) {
    Fixture f;
    f.Begin();
    f.stream.PushSetpointSample(Sample(kT0, 0));
    f.stream.PushSetpointSample(Sample(kT0 + 1'000'000'000, 1));
    f.stream.Update(kT0 + 500'000'000);
    const SetpointSample& c = f.stream.Current();
    // 10 s^3 - 15 s^4 + 6 s^5 and its derivatives at s = 1/2.
    EXPECT_NEAR(c.positions[0], 0.5, 1e-12);
    // The derivative 30 s^2 - 60 s^3 + 30 s^4 gives 7.5 - 7.5 + 1.875 at the middle. The segment
    // lasts exactly one second, so no time factor appears.
    EXPECT_NEAR(c.velocities[0], 1.875, 1e-12);
    EXPECT_NEAR(c.accelerations[0], 0.0, 1e-9);
    EXPECT_EQ(f.StartState(), kCommandActive);
    EXPECT_EQ(f.stream.UnderrunCount(), 0u);
}

// Quintic Hermite basis, independent of the coefficient recurrences.
double Hermite(double p0, double v0, double a0, double p1, double v1, double a1, double T, double s) {
    const double s2 = s * s, s3 = s2 * s, s4 = s3 * s, s5 = s4 * s;
    const double h0 = 1 - 10 * s3 + 15 * s4 - 6 * s5, h1 = s - 6 * s3 + 8 * s4 - 3 * s5;
    const double h2 = 0.5 * s2 - 1.5 * s3 + 1.5 * s4 - 0.5 * s5, h3 = 0.5 * s3 - s4 + 0.5 * s5;
    const double h4 = -4 * s3 + 7 * s4 - 3 * s5, h5 = 10 * s3 - 15 * s4 + 6 * s5;
    // The basis runs over s from 0 to 1, so velocities are multiplied by T and accelerations by T
    // squared to bring them to the same scale as the positions.
    return p0 * h0 + T * v0 * h1 + T * T * a0 * h2 + T * T * a1 * h3 + T * v1 * h4 + p1 * h5;
}

TEST(SetpointStreamTest, QuinticMatchesTheHermiteClosedFormAndTheSamplesAtBothEnds) {
    std::mt19937 rng(31112);
    std::uniform_real_distribution<double> u(-10, 10), tl(0.001, 0.05);
    for (int k = 0; k < 200; ++k) {
        const double p0 = u(rng), v0 = u(rng), a0 = u(rng), p1 = u(rng), v1 = u(rng), a1 = u(rng), T = tl(rng);
        double c[6];
        MakeQuinticSegment(p0, v0, a0, p1, v1, a1, T, c);
        for (double s : {0.0, 0.2, 0.5, 0.9, 1.0}) {
            const double t = s * T;
            // The coefficients are in ascending powers of time in seconds, not of s, hence t = s *
            // T.
            const double p = ((((c[5] * t + c[4]) * t + c[3]) * t + c[2]) * t + c[1]) * t + c[0];
            EXPECT_NEAR(p, Hermite(p0, v0, a0, p1, v1, a1, T, s), 1e-9 * (1 + std::fabs(p)));
        }
    }
    // Through the stream: at each sample time the setpoint is the sample.
    Fixture f;
    f.Begin();
    // Samples of a smooth motion (a sine of random amplitude and rate) at
    // random intervals, as a controller would send them.
    std::vector<SetpointSample> samples;
    // The amplitude lies between 40 and 60 and the rate between 1 and 5, which keeps the speed at
    // or below 300 per second.
    const double amp = 50 + u(rng), w = 3 + u(rng) / 5;
    int64_t t = kT0;
    // Fifteen samples fit into the ring at once, so all can be pushed before the first Update.
    for (int i = 0; i < 15; ++i) {
        t += int64_t(tl(rng) * 1e9);
        const double x = double(t - kT0) / 1e9;
        samples.push_back(Sample(t, amp * std::sin(w * x), amp * w * std::cos(w * x), -amp * w * w * std::sin(w * x)));
        ASSERT_TRUE(f.stream.PushSetpointSample(samples.back()));
    }
    for (size_t i = 0; i + 1 < samples.size(); ++i) {
        const SetpointSample& b = samples[i + 1];
        // One nanosecond at no more than 300 per second moves the setpoint by about 3e-7, inside
        // the 1e-6 allowed below; a jump at the segment's end would exceed it.
        f.stream.Update(b.time - 1);  // just before b: continuous into b
        EXPECT_NEAR(f.stream.Current().positions[2], b.positions[2], 1e-6);
        f.stream.Update(b.time);
        const SetpointSample& c = f.stream.Current();
        EXPECT_NEAR(c.positions[2], b.positions[2], 1e-9 * (1 + std::fabs(b.positions[2])));
        EXPECT_NEAR(c.velocities[2], b.velocities[2], 1e-9 * (1 + std::fabs(b.velocities[2])));
        EXPECT_NEAR(c.accelerations[2], b.accelerations[2], 1e-9 * (1 + std::fabs(b.accelerations[2])));
    }
}

TEST(SetpointStreamTest, EqualTimesHoldTheEarlierState) {
    Fixture f;
    f.Begin();
    f.stream.Update(kT0 + kMs);
    const double before = f.stream.Current().positions[0];
    // The sample carries the time the stream has already reached, so a segment to it would have
    // zero length and its coefficients would divide by zero. The stream must hold its state
    // instead of jumping to 7.
    f.stream.PushSetpointSample(Sample(kT0 + kMs, 7.0));
    f.stream.Update(kT0 + kMs);
    EXPECT_EQ(f.stream.Current().positions[0], before);
    EXPECT_TRUE(std::isfinite(f.stream.Current().velocities[0]));
    EXPECT_TRUE(f.stream.Holding());
}

TEST(SetpointStreamTest, PastSampleContinuesWithConstantAccelerationAndCountsAnUnderrun) {
    Fixture f;
    f.Begin();
    f.stream.PushSetpointSample(Sample(kT0 + kMs, 1.0, 2.0, 4.0));
    // Two milliseconds past the only sample: the position is 1 + 0.004 + 0.000008 and the velocity
    // 2.008. Underruns count updates and not elapsed cycles, so this single late Update adds one.
    f.stream.Update(kT0 + 3 * kMs);
    const double tau = 0.002;
    EXPECT_NEAR(f.stream.Current().positions[0], 1.0 + 2.0 * tau + 2.0 * tau * tau, 1e-12);
    EXPECT_NEAR(f.stream.Current().velocities[0], 2.0 + 4.0 * tau, 1e-12);
    EXPECT_EQ(f.stream.UnderrunCount(), 1u);
}

TEST(SetpointStreamTest, NonFiniteSampleIsMissingNeverFollowed) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int which = 0; which < 3; ++which) {
        Fixture f;
        f.Begin();
        f.stream.PushSetpointSample(Sample(kT0 + kMs, 1.0));
        SetpointSample bad = Sample(kT0 + 2 * kMs, 2.0);
        (which == 0 ? bad.positions : which == 1 ? bad.velocities : bad.accelerations)[4] = nan;
        // One NaN in coordinate 4 of a single array discards the whole sample. All six coordinates
        // then continue from the sample before it, which is at rest at 1.0, so they stay there.
        f.stream.PushSetpointSample(bad);
        f.stream.Update(kT0 + 3 * kMs);
        EXPECT_GE(f.stream.UnderrunCount(), 1u) << which;
        for (int i = 0; i < 6; ++i) {
            EXPECT_TRUE(std::isfinite(f.stream.Current().positions[i])) << which;
            EXPECT_NEAR(f.stream.Current().positions[i], 1.0, 1e-12) << which;
        }
    }
}

TEST(SetpointStreamTest, RefusedStartAnswersItsCodeAndInstallsNothing) {
    SetpointStream stream;
    const double p[6] = {1, 2, 3, 4, 5, 6};
    LimitBox boxes[6];
    for (LimitBox& b : boxes) b = Box();
    // A negative start time is refused. The position must still read 0 and not the 1 passed in,
    // and no first sample time may be set.
    EXPECT_EQ(stream.Start(-1, p, boxes, false, {}), 0x98118148u);
    EXPECT_EQ(stream.Current().positions[0], 0.0);
    EXPECT_EQ(stream.FirstSampleTime(), kStreamOpenEnd);
}

TEST(SetpointStreamTest, StopBrakesInsideTheBoxAndCompletes) {
    Fixture f;
    f.Begin();
    // 100 mm/s in every coordinate.
    for (int i = 0; i < 10; ++i) f.stream.PushSetpointSample(Sample(kT0 + i * kMs, 0.1 * i, 100.0, 0.0));
    f.stream.Update(kT0 + 5 * kMs);
    // The request only registers the stop; the next Update begins the braking, finishes the start
    // status and leaves the stop status active until standstill.
    f.stream.RequestSetpointStreamStop(0, f.stop.Ref());
    f.stream.Update(kT0 + 6 * kMs);
    EXPECT_EQ(f.StartState(), kCommandDone);
    EXPECT_EQ(f.StopState(), kCommandActive);
    ASSERT_GT(f.stream.StopDuration(), 0.0);
    double prevV = f.stream.Current().velocities[0];
    int64_t t = kT0 + 6 * kMs;
    for (int k = 0; k < 2000 && f.StopState() != kCommandDone; ++k) {
        t += kMs;
        f.stream.Update(t);
        const double v = f.stream.Current().velocities[0];
        // The box allows 5000 per second squared, so one millisecond may change the velocity by at
        // most 5. The check after it keeps the braking from reversing the motion.
        EXPECT_LE(std::fabs(v - prevV), 5000 * 0.001 * (1 + 1e-9)) << k;
        EXPECT_GE(v, -1e-9);
        prevV = v;
    }
    EXPECT_EQ(f.StopState(), kCommandDone);
    // Exactly zero, not merely close: the finished stop must leave no residual motion.
    EXPECT_EQ(f.stream.Current().velocities[0], 0.0);
    EXPECT_EQ(f.stream.Current().accelerations[0], 0.0);
}

TEST(SetpointStreamTest, RelativeModeReturnsEveryCoordinateToZero) {
    Fixture f;
    const double at[6] = {3, -2, 1, 0.5, -0.5, 0.25};
    f.Begin(true, at);
    f.stream.Update(kT0 + kMs);
    // Unlike a requested stop, an abort ends the start status as aborted. In relative mode the
    // coordinates are offsets, so the stop status completes once they have run back to zero.
    f.stream.AbortSetpointStream(f.stop.Ref());
    int64_t t = kT0 + kMs;
    for (int k = 0; k < 5000 && f.StopState() != kCommandDone; ++k) f.stream.Update(t += kMs);
    EXPECT_EQ(f.StartState(), kCommandAborted);
    EXPECT_EQ(f.StopState(), kCommandDone);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(f.stream.Current().positions[i], 0.0, 1e-9) << i;
}

TEST(SetpointStreamTest, PushAndUpdateAllocateNothing) {
    Fixture f;
    f.Begin();
    int64_t now = kT0;
    // One push and one Update per cycle, with samples 2 ms ahead, keep the ring from filling. The
    // position grows by 0.1 per millisecond, which matches the velocity of 100.
    auto step = [&] {
        now += kMs;
        const int64_t t = now + 2 * kMs;
        f.stream.PushSetpointSample(Sample(t, double(t - kT0) * 1e-7, 100.0));
        f.stream.Update(now);
    };
    // A few cycles run before the count is taken, so that only steady operation is measured.
    for (int i = 0; i < 5; ++i) step();
    const uint64_t before = OrteliaGetMemStats().allocations;
    for (int i = 0; i < 1000; ++i) step();
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    EXPECT_GT(f.stream.Current().positions[0], 0.0);
}

}  // namespace setpoint_stream_test
}  // namespace

#include "planar/motion/free/free_move_test_support.h"

namespace {
namespace setpoint_stream_frame_test {

constexpr int64_t kMs = 1000000;

TEST(SetpointStreamFrameTest, ConnectedPartsSamplesAreConvertedAndFollowed) {
    auto cs = MakeSharedInPlace<CoordinateSystem>();
    cs->frameId = 0x0A000001;
    std::vector<RtSharedPtr<floor_test::Part>> parts;
    for (uint32_t i = 0; i < 2; ++i) {
        // The parts lie side by side, covering x from 0 to 1000 and from 1000 to 2000. Connecting
        // them through one coordinate system is what lets a sample pass from one frame into the
        // other.
        auto p = floor_test::MakePart(i + 1, {1000.0 * i, 0.0});
        p->AddTile(0, 0, 1000, 1000);
        p->position = cs;
        parts.push_back(p);
        cs->connectedParts.PushBack(RtSharedPtr<IFloorPart>(p));
    }
    SetpointStream stream;
    const double at[6] = {990, 10, 0, 0, 0, 0};
    LimitBox boxes[6];
    for (LimitBox& b : boxes) b = {-1e4, 1e4, -1e5, 1e5, -1e7, 1e7};
    ASSERT_EQ(stream.Start(0, at, boxes, false, RtSharedPtr<IFloorPart>(parts[0])), 0u);
    stream.BeginAt(0, CommandRef());
    // The first sample in part 1's frame, the second in part 2's: 20 mm on.
    SetpointSample a{}, b{};
    a.positions[0] = 990;
    a.time = 1 * kMs;
    a.frameId = 1;
    b.positions[0] = 10;
    b.time = 11 * kMs;
    b.frameId = 2;
    stream.PushSetpointSample(a);
    stream.PushSetpointSample(b);
    // Halfway between the samples at 1 ms and 11 ms. Globally they lie at 990 and 1010, so the
    // middle is 1000, the origin of part 2.
    stream.Update(6 * kMs);
    // a converted into part 2's frame is -10; the quintic midpoint is 0.
    EXPECT_EQ(stream.Current().frameId, 2u);
    EXPECT_NEAR(stream.Current().positions[0], 0.0, 1e-9);
    EXPECT_EQ(stream.Part()->ObjectId(), 2u);
    // Outside every part: refused with the part's code.
    SetpointStream other;
    const double out[6] = {5000, 10, 0, 0, 0, 0};
    EXPECT_EQ(other.Start(0, out, boxes, false, RtSharedPtr<IFloorPart>(parts[0])), 0x98118193u);
    // Parts and coordinate system refer to each other, so both links are undone before the test
    // ends.
    cs->connectedParts.Clear();
    for (auto& p : parts) p->position.Reset();
}

// The state stands in the coordinate system's frame, which no part of it
// names, so it follows no part; once the part leaves the coordinate system
// the state cannot be converted. A stop ending then finishes its status
// with the frame error and the stream goes on.
TEST(SetpointStreamFrameTest, FrameErrorAtTheEndFinishesTheStopStatus) {
    auto cs = MakeSharedInPlace<CoordinateSystem>();
    cs->frameId = 0x0A000001;
    auto part = floor_test::MakePart(1, {0.0, 0.0});
    part->AddTile(0, 0, 1000, 1000);
    part->position = cs;
    cs->connectedParts.PushBack(RtSharedPtr<IFloorPart>(part));
    SetpointStream stream;
    const double at[6] = {500, 10, 0, 0, 0, 0};
    LimitBox boxes[6];
    for (LimitBox& b : boxes) b = {-1e4, 1e4, -1e5, 1e5, -1e7, 1e7};
    ASSERT_EQ(stream.Start(0, at, boxes, false, RtSharedPtr<IFloorPart>(part)), 0u);
    CountedCommand start, stop;
    stream.BeginAt(0, start.Ref());
    SetpointSample s{};
    s.positions[0] = 500;
    s.positions[1] = 10;
    s.time = 1 * kMs;
    // The id of the coordinate system rather than of the part: the setpoint changes frame while
    // the stream keeps part 1, as the checks below show.
    s.frameId = cs->frameId;
    ASSERT_TRUE(stream.PushSetpointSample(s));
    stream.Update(2 * kMs);
    ASSERT_EQ(stream.Current().frameId, cs->frameId);
    ASSERT_EQ(stream.Part()->ObjectId(), 1u);
    // Must come after the sample was taken over, since its conversion needs this link; from here
    // on the state has no way back into the part's frame.
    part->position.Reset();
    stream.RequestSetpointStreamStop(0, stop.Ref());
    stream.Update(3 * kMs);
    EXPECT_EQ(start.State(), kCommandDone);
    EXPECT_EQ(stop.State(), kCommandDone);
    EXPECT_EQ(uint32_t(stop.Error()), 0x98118192u);
    // The failed ending must not block the stream: a further Update still advances its time.
    stream.Update(4 * kMs);
    EXPECT_EQ(stream.LastTime(), 4 * kMs);
    cs->connectedParts.Clear();
}

}  // namespace setpoint_stream_frame_test
}  // namespace
