/*
 * Checks a motion law that plays planned pieces back to back, the block pool its objects come
 * from, and a trajectory that runs such a law along a path. Move plans one piece between two
 * states, ThreePieces chains three of them, and At evaluates a law at a time. The states handed
 * over must join up: each piece starts with the speed and position the one before ended with. The
 * pool tests count free blocks, so they depend on when the last reference to a law is dropped.
 */
#include "coordinated/pathdynamics/path_time_law.h"

#include <cmath>

#include <gtest/gtest.h>

#include "coordinated/pathdynamics/path_test_support.h"
#include "ortelia/ortelia.h"
#include "profiles/point_to_point/point_to_point.h"

namespace {
namespace path_time_law_test {

const LimitBox kBox{-5.0, 5.0, -2.0, 2.0, -10.0, 10.0};

// Plans into the profile's write side and then commits it before the piece is handed out. EXPECT
// is used because ASSERT returns without a value and does not compile in a function that returns
// one.
RtSharedPtr<IMotionLaw> Move(FixedBlockPool* pool, const MotionState1D& from, const MotionState1D& to) {
    RtSharedPtr<SevenPhaseLaw> p = MakeSevenPhasePiece(pool);
    EXPECT_TRUE(PlanPointToPointMove(p->profile.BeginWrite(), from, to, kBox));
    p->profile.Commit();
    return p;
}

// Rest at 0, moving at 3, moving at 1, rest at 12.
RtSharedPtr<PathTimeLaw> ThreePieces(FixedBlockPool* pool) {
    // The braces hold velocity, acceleration and position in that order, so {3, 0, 4} is speed 3
    // at position 4.
    RtSharedPtr<PathTimeLaw> law = MakePathTimeLaw(pool, {0, 0, 0});
    law->AppendWhole(Move(pool, {0, 0, 0}, {3, 0, 4}));
    law->AppendWhole(Move(pool, {3, 0, 4}, {1, 0, 8}));
    law->AppendWhole(Move(pool, {1, 0, 8}, {0, 0, 12}));
    return law;
}

struct State {
    double x, v, a, j;
};
// The state starts zeroed, so the values are defined even when the law refuses the time; ok tells
// the two cases apart.
State At(const IMotionLaw& law, double t, bool& ok) {
    State s{};
    ok = law.EvaluateAtTime(t, s.x, s.v, s.a, s.j);
    return s;
}

TEST(PathTimeLawTest, EvaluatesUpToTheToleranceBeyondItsEnd) {
    RtSharedPtr<PathTimeLaw> law = ThreePieces(nullptr);
    const double D = law->GetDuration();
    bool ok = false;
    // The end tolerance lies between the two probes: 5e-7 past the end still gives the end
    // position, 2e-6 past it is refused.
    State s = At(*law, D + 5e-7, ok);
    EXPECT_TRUE(ok);
    EXPECT_NEAR(s.x, 12.0, 1e-12);
    At(*law, D + 2e-6, ok);
    EXPECT_FALSE(ok);
    At(*law, -1e-3, ok);
    EXPECT_FALSE(ok);
    // Pieces are played one after the other with absolute positions.
    const double d0 = law->Piece(0).duration;
    s = At(*law, d0, ok);
    EXPECT_TRUE(ok);
    EXPECT_NEAR(s.x, 4.0, 1e-12);
    EXPECT_NEAR(s.v, 3.0, 1e-12);
    double t, v, a, j;
    ASSERT_TRUE(law->EvaluateAtPosition(8.0, t, v, a, j));
    // Position 8 is where the second piece ends, so the time is the sum of the first two durations
    // and the speed is the 1 planned there.
    EXPECT_NEAR(t, d0 + law->Piece(1).duration, 1e-9);
    EXPECT_NEAR(v, 1.0, 1e-9);
    EXPECT_FALSE(law->EvaluateAtPosition(12.0 + 2e-5, t, v, a, j));
}

TEST(PathTimeLawTest, EmptyLawAnswersOnlyAtItsStart) {
    RtSharedPtr<PathTimeLaw> law = MakePathTimeLaw(nullptr, {0.5, 0.25, 3.0});
    bool ok = false;
    const State s = At(*law, 0.0, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(s.x, 3.0);
    EXPECT_EQ(s.v, 0.5);
    EXPECT_EQ(s.j, 0.0);
    At(*law, 1e-3, ok);
    EXPECT_FALSE(ok);
    // The -1 shows that the call really writes the 0.0 expected below.
    double t = -1, v, a, j;
    EXPECT_TRUE(law->EvaluateAtPosition(3.0, t, v, a, j));
    EXPECT_EQ(t, 0.0);
    EXPECT_FALSE(law->EvaluateAtPosition(3.1, t, v, a, j));
    EXPECT_EQ(law->GetEndPosition(), 3.0);
}

TEST(PathTimeLawTest, AppendingALawCopiesItsPiecesUpToTheTime) {
    RtSharedPtr<PathTimeLaw> law = ThreePieces(nullptr);
    RtSharedPtr<PathTimeLaw> whole = MakePathTimeLaw(nullptr, {0, 0, 0});
    whole->AppendLaw(law, law->GetDuration());
    ASSERT_EQ(whole->PieceCount(), 3u);
    for (uint64_t i = 0; i < 3; ++i) {
        // Equal pointers mean that the appended law shares the piece objects and does not clone
        // them.
        EXPECT_EQ(whole->Piece(i).law.Get(), law->Piece(i).law.Get());
        EXPECT_EQ(whole->Piece(i).duration, law->Piece(i).duration);
    }
    // The cut falls halfway through the second piece, so two pieces remain and the second plays
    // only half its duration.
    const double cut = law->Piece(0).duration + 0.5 * law->Piece(1).duration;
    RtSharedPtr<PathTimeLaw> part = MakePathTimeLaw(nullptr, {0, 0, 0});
    part->AppendLaw(law, cut);
    ASSERT_EQ(part->PieceCount(), 2u);
    EXPECT_NEAR(part->GetDuration(), cut, 1e-15);
    bool ok1, ok2;
    const State a = At(*part, cut, ok1), b = At(*law, cut, ok2);
    EXPECT_TRUE(ok1 && ok2);
    EXPECT_EQ(a.x, b.x);
    // The end state has to be that of the cut, not the planned end of the shortened piece.
    EXPECT_EQ(part->GetEndState().position, b.x);
}

TEST(PathTimeLawTest, TurningTimesAreShiftedIntoTheLawsTime) {
    RtSharedPtr<PathTimeLaw> law = ThreePieces(nullptr);
    double times[32];
    const uint32_t n = law->GetTurningTimes(times, 32, false, false);
    ASSERT_GT(n, 3u);
    double t0 = 0.0;
    uint32_t expected = 0;
    for (uint64_t i = 0; i < law->PieceCount(); ++i) {
        double own[16];
        const uint32_t k = law->Piece(i).law->GetTurningTimes(own, 16, false, false);
        // Each piece reports times from its own start; t0, the sum of the durations before it,
        // moves them into the law's time.
        for (uint32_t m = 0; m < k; ++m) {
            ASSERT_LT(expected, n);
            EXPECT_NEAR(times[expected++], own[m] + t0, 1e-15);
        }
        t0 += law->Piece(i).duration;
        // The boundaries between pieces whose jerks change sign come next.
        if (i + 1 < law->PieceCount() && expected < n && std::fabs(times[expected] - t0) < 1e-12) ++expected;
    }
    // Every reported time is matched either to a piece's own turning time or to a boundary, with
    // none left over.
    EXPECT_EQ(expected, n);
    for (uint32_t i = 1; i < n; ++i) EXPECT_LE(times[i - 1], times[i]);
}

TEST(PathObjectPoolTest, ObjectsReturnTheirBlocksAndAFullPoolFallsBackToTheHeap) {
    auto pool = std::make_unique<PathObjectPool>();
    EXPECT_EQ(pool->FreeCount(), 50u);
    {
        std::vector<RtSharedPtr<PathTimeLaw>> laws;
        // The 50 blocks go to the first 50 laws, so the one at index 50 comes from the heap.
        for (int i = 0; i < 51; ++i) laws.push_back(MakePathTimeLaw(pool.get(), {0, 0, double(i)}));
        EXPECT_EQ(pool->FreeCount(), 0u);
        EXPECT_FALSE(pool->Contains(laws[50].Get()));
        EXPECT_TRUE(pool->Contains(laws[0].Get()));
        RtSharedPtr<PathTimeLaw> law = ThreePieces(pool.get());  // pieces and law from the heap
        EXPECT_EQ(law->GetEndPosition(), 12.0);
    }
    EXPECT_EQ(pool->FreeCount(), 50u);
    RtSharedPtr<PathTimeLaw> law = ThreePieces(pool.get());
    // One block for the law and one for each of its three pieces: 50 - 4 = 46.
    EXPECT_EQ(pool->FreeCount(), 46u);
    // Dropping the last reference to the law also drops its references to the pieces, so all four
    // blocks come back.
    law.Reset();
    EXPECT_EQ(pool->FreeCount(), 50u);
}

TEST(PathObjectPoolTest, ForeignAndRepeatedReleasesAreFatal) {
    auto pool = std::make_unique<PathObjectPool>();
    void* block = pool->Take();
    try {
        pool->Give(static_cast<char*>(block) + 8);
        ADD_FAILURE() << "a block off its boundary was taken back";
    } catch (const KyRaised& r) {
        EXPECT_EQ(r.code, FatalErrorCode(kFatalForeignBlock));
    }
    // The refused release left the block in use, so giving it back properly still works; only the
    // second release below is an error.
    pool->Give(block);
    try {
        pool->Give(block);
        ADD_FAILURE() << "a free block was taken back";
    } catch (const KyRaised& r) {
        EXPECT_EQ(r.code, FatalErrorCode(kFatalBlockNotInUse));
    }
    EXPECT_EQ(pool->FreeCount(), 50u);
}

// The trajectory is evaluated every cycle: a five-piece law in the group's
// pool along a rounded polyline may not allocate once warmed up.
TEST(PathTrajectoryTest, EvaluatingAtATimeAllocatesNothing) {
    // Declared first and so destroyed last, after the law and trajectory that hold its blocks.
    PathObjectPool pool;
    std::vector<Vec3> corners;
    // The corners span 110 in x alone, so the path is longer than the 100 the law travels.
    for (int i = 0; i <= 11; ++i) corners.push_back({10.0 * i, (i % 2) * 6.0, (i % 3) * 2.0});
    RtSharedPtr<IPathGeometry> path =
        MakeShared<test_paths::AnalyticPath>(test_paths::RoundedPolyline(corners, 1.0), McsChartType(768));
    const double speeds[6] = {0.0, 3.0, 1.0, 4.0, 2.0, 0.0};
    RtSharedPtr<PathTimeLaw> law = MakePathTimeLaw(&pool, {0.0, 0.0, 0.0});
    for (int i = 0; i < 5; ++i)
        law->AppendWhole(Move(&pool, {speeds[i], 0.0, 20.0 * i}, {speeds[i + 1], 0.0, 20.0 * (i + 1)}));
    RtSharedPtr<PathTrajectory> trajectory = MakePathTrajectory(&pool, path, law);
    const double duration = law->GetDuration();
    CMotionState s;
    // This first evaluation is the warm-up and has to come before the counter is read.
    ASSERT_TRUE(trajectory->EvaluateAtTime(0.0, s, 2));
    const int64_t before = OrteliaGetMemStats().allocations;
    // The last step, i = 500, lands on the law's very end.
    for (int i = 1; i <= 500; ++i) ASSERT_TRUE(trajectory->EvaluateAtTime(duration * i / 500.0, s, 2)) << i;
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
}

}  // namespace path_time_law_test
}  // namespace
