/*
 * Drives JobSequence through pushed standstill jobs, and StandstillJob on its own, checking
 * statuses, time base and refusal codes. Jobs wait in a bounded ring and run as Evaluate is called
 * with rising times; one call can finish several jobs, each starting where the one before it
 * ended. With nothing pushed, the sequence holds the position given to AbortAllAndHold. Push
 * reports a full ring, Evaluate a job that ends moving.
 */
#include "coordinated/planning/job_sequence.h"

#include <cmath>

#include <gtest/gtest.h>

#include "coordinated/planning/planning_test_support.h"
#include "runtime/task_fakes.h"

namespace {
namespace job_sequence_test {

using namespace planning_test;

struct Fixture {
    RuntimeMutexScope mutexes;
    Layout xy;
    JobSequence seq;

    // The guard holds the sequence's mutex across both calls. The position (1, 2) is what the
    // tests read back from State().
    Fixture(uint64_t capacity = 8) {
        MutexHandleGuard guard(seq.Mutex());
        seq.AbortAllAndHold(0, xy.At({1, 2}));
        seq.Reserve(capacity);
    }
    RtSharedPtr<StandstillJob> Hold(double x, double duration, uint32_t id, RtSharedPtr<CommandStatus> s = {}) {
        return MakeShared<StandstillJob>(xy.At({x, 0}), id, s ? RefOf(s) : StatusRef{}, duration);
    }
};

TEST(JobSequenceTest, EndingJobsHandOverInsideOneCall) {
    Fixture f;
    RtSharedPtr<CommandStatus> first = NewStatus(), second = NewStatus();
    ASSERT_EQ(f.seq.Push(f.Hold(3, 0.01, 1, first)), S_OK_);
    ASSERT_EQ(f.seq.Push(f.Hold(3, 0.01, 2, second)), S_OK_);
    SequenceResult r = f.seq.Evaluate(0.0);
    ASSERT_TRUE(r.valid);
    EXPECT_EQ(r.info.id, 1u);
    // The first job ends at 0.01, which becomes the time base of the second: at 0.015 that one has
    // run 0.005 of its 0.01.
    r = f.seq.Evaluate(0.015);
    ASSERT_TRUE(r.valid);
    EXPECT_EQ(StateOf(first), kCommandDone);
    EXPECT_EQ(r.info.id, 2u);
    EXPECT_DOUBLE_EQ(f.seq.TimeBase(), 0.01);
    EXPECT_NEAR(r.info.remainingTime, 0.005, 1e-15);
    // A standing job holds the state it begins from: the idle position.
    EXPECT_EQ(f.seq.State().position[0], 1.0);
    EXPECT_EQ(f.seq.State().position[1], 2.0);

    // A job of 0 s ends at once and the next one is sampled in the same call.
    ASSERT_EQ(f.seq.Push(f.Hold(4, 0.0, 3)), S_OK_);
    ASSERT_EQ(f.seq.Push(f.Hold(5, 1.0, 4)), S_OK_);
    // Job 2 ends at 0.01 + 0.01 = 0.02 and job 3 at the same instant, so at 0.03 job 4 is already
    // running.
    r = f.seq.Evaluate(0.03);
    ASSERT_TRUE(r.valid);
    EXPECT_EQ(StateOf(second), kCommandDone);
    EXPECT_EQ(r.info.id, 4u);
}

TEST(JobSequenceTest, IdleHoldsAndAFullRingRefuses) {
    Fixture f(1);
    SequenceResult r = f.seq.Evaluate(0.5);
    ASSERT_TRUE(r.valid);
    EXPECT_EQ(r.info.idle, 1);
    EXPECT_EQ(f.seq.State().position[0], 1.0);
    EXPECT_EQ(f.seq.State().position[1], 2.0);
    ASSERT_EQ(f.seq.Push(f.Hold(3, 1.0, 1)), S_OK_);
    EXPECT_EQ(f.seq.Push(f.Hold(3, 1.0, 2)), kHrRingFull);
}

TEST(JobSequenceTest, TheIdleJobBeginsOnlyFromRest) {
    Fixture f;
    // A job that ends moving: the idle job refuses it.
    class Moving final : public StandstillJob {
    public:
        using StandstillJob::StandstillJob;
        HRESULT Evaluate(double t, CMotionState& s, int order) override {
            StandstillJob::Evaluate(t, s, order);
            // Even 1e-12 is enough for the idle job to refuse the state, so no tolerance hides it.
            if (order >= 1 && s.velocity.Count()) s.velocity[0] = 1e-12;
            return S_OK_;
        }
    };
    ASSERT_EQ(f.seq.Push(MakeShared<Moving>(f.xy.At({0, 0}), 1u, StatusRef{}, 0.01)), S_OK_);
    ASSERT_TRUE(f.seq.Evaluate(0.0).valid);
    const SequenceResult r = f.seq.Evaluate(0.02);
    EXPECT_FALSE(r.valid);
    EXPECT_EQ(r.error, kHrJobFailed);
}

TEST(PathJobsTest, StandingJobOperations) {
    RuntimeMutexScope mutexes;
    Layout xyc(0x0302);
    RtSharedPtr<CommandStatus> s = NewStatus();
    StandstillJob job(xyc.At({1, 2, 0.5}), 5, RefOf(s), 2.0);
    EXPECT_EQ(StateOf(s), kCommandReady);
    // A cut must lie above 0 and not beyond the 2.0 s duration; the duration itself is accepted.
    EXPECT_EQ(job.TruncateAt(0), kHrJobBadTime);
    EXPECT_EQ(job.TruncateAt(-1), kHrJobBadTime);
    EXPECT_EQ(job.TruncateAt(2.5), kHrJobBadTime);
    EXPECT_EQ(job.TruncateAt(2.0), S_OK_);
    CMotionState state;
    // Past its end the job is sampled at the end: 3.0 becomes 2.0, and the same sample sets the
    // status to Done.
    const JobSample beyond = job.Sample(3.0, state, 2);
    EXPECT_TRUE(beyond.ended);
    EXPECT_EQ(beyond.time, 2.0);
    EXPECT_EQ(StateOf(s), kCommandDone);
    const double offset[3] = {1, 1, 1};
    ASSERT_EQ(job.ShiftBy(offset), S_OK_);
    EXPECT_EQ(job.Motion().position[0], 2.0);
    EXPECT_EQ(job.Motion().position[1], 3.0);
    // The third coordinate keeps 0.5 although its offset is 1; only the first two are shifted.
    EXPECT_EQ(job.Motion().position[2], 0.5);
    // Begin refuses a moving state and leaves the job as it was.
    CMotionState moving = job.Motion();
    moving.velocity[0] = std::nan("");
    EXPECT_EQ(job.Begin(moving), kHrJobFailed);
    EXPECT_EQ(job.Motion().position[0], 2.0);

    StandstillJob forever(xyc.At({0, 0, 0}), 1, StatusRef{}, kLargestDuration);
    EXPECT_FALSE(forever.Sample(1e300, state, 2).ended);
    StandstillJob empty(PositionSet{}, 1, StatusRef{}, 1.0);
    EXPECT_EQ(empty.ShiftBy(offset), kHrJobNoChart);
}

}  // namespace job_sequence_test
}  // namespace
