/*
 * Tests an evaluator that can replace a valve curve near zero by a straight line through the
 * origin. Limits are written first and take effect in a commit, which checks them and swaps an
 * active and an inactive parameter set; the pending mark has to be cleared before the next commit.
 * The fixture loads the same five-point curve for each test, and its logger captures the warning
 * of a refused commit.
 */
#include "axis/valve/valve_curve_evaluator.h"

#include <gtest/gtest.h>

#include "axis/requests/special_numbers.h"
#include "axis/support/test_axis.h"

namespace {

struct EvaluatorFixture : ::testing::Test {
    CapturingLogger logger;
    ValveCurveEvaluator evaluator{"Valve 1", 0x01020304, &logger};
    EvaluatorFixture() {
        // Each pair holds the nonlinear value first and the linear one second. Evaluation goes
        // from linear to nonlinear, so 0.25 gives 0.5.
        const ValveCurvePair list[] = {{-4, -1}, {-1, -0.5}, {0, 0}, {0.5, 0.25}, {3, 1}};
        EXPECT_TRUE(LoadValveCurvePoints(evaluator.Table(), list, 5).ok);
    }
    // Clears the pending mark even after a refusal, so that a test can commit again at once. The
    // test of the mark itself calls the evaluator directly.
    HRESULT Commit() {
        const HRESULT hr = evaluator.CommitValveCurveParameters();
        evaluator.ClearPendingCommit();
        return hr;
    }
};

TEST_F(EvaluatorFixture, LimitsReplaceTheCurveByALineThroughZero) {
    ASSERT_EQ(evaluator.WriteInterpolationLimit(kPidPositiveInterpolationLimit, 0.2), S_OK_);
    ASSERT_EQ(evaluator.WriteInterpolationLimit(kPidNegativeInterpolationLimit, 0.4), S_OK_);
    const double before = evaluator.Evaluate(0.1);
    EXPECT_DOUBLE_EQ(before, EvaluateValveCurve(evaluator.Table(), 0.1));  // not committed yet
    ASSERT_EQ(Commit(), S_OK_);
    const double f02 = EvaluateValveCurve(evaluator.Table(), 0.2);
    for (double x : {0.05, 0.1, 0.2}) EXPECT_DOUBLE_EQ(evaluator.Evaluate(x), f02 * x / 0.2);
    EXPECT_DOUBLE_EQ(evaluator.Evaluate(0.6), EvaluateValveCurve(evaluator.Table(), 0.6));
    // The negative limit is written as the magnitude 0.4 and acts at -0.4, where the curve gives
    // -0.8. The input -0.1 is a quarter of the way there, hence a quarter of that value, -0.2.
    const double fm04 = EvaluateValveCurve(evaluator.Table(), -0.4);
    EXPECT_DOUBLE_EQ(evaluator.Evaluate(-0.1), 0.25 * fm04);
    EXPECT_DOUBLE_EQ(evaluator.Evaluate(-0.7), EvaluateValveCurve(evaluator.Table(), -0.7));
    // An unknown parameter id is refused by the write itself, without waiting for a commit.
    EXPECT_EQ(evaluator.WriteInterpolationLimit(0x050301B7, 0.0), kHrUnknownParameter);
}

TEST_F(EvaluatorFixture, TheLimitChecksAcceptTheirRangesAndIgnore) {
    struct Row {
        double positive;
        double negative;
        HRESULT result;
    };
    // Huge values such as 1e301 pass like the ignore marker. The two limits differ just below
    // zero: -1e-13 passes as the positive limit but not as the negative one, and -1e-11 fails for
    // both kinds of reason to be small. Above 1.0 even 1e-12 is too much.
    const Row rows[] = {
        {kIgnoreMarker, kIgnoreMarker, S_OK_}, {1e301, 1e301, S_OK_},      {-1e-13, 0.0, S_OK_},
        {1.0, 1.0, S_OK_},                     {1.0 + 1e-12, 0.0, kHrValveLimitInvalid},
        {-1e-11, 0.0, kHrValveLimitInvalid},   {0.5, -1e-13, kHrValveLimitInvalid},
        {0.5, kInvalidMarker, kHrValveLimitInvalid},
    };
    for (const Row& row : rows) {
        evaluator.WriteInterpolationLimit(kPidPositiveInterpolationLimit, row.positive);
        evaluator.WriteInterpolationLimit(kPidNegativeInterpolationLimit, row.negative);
        // The range is judged here and not in the writes, whose results are left unchecked.
        EXPECT_EQ(Commit(), row.result) << row.positive << " " << row.negative;
    }
    // A positive -1e-13 never applies.
    evaluator.WriteInterpolationLimit(kPidPositiveInterpolationLimit, -1e-13);
    evaluator.WriteInterpolationLimit(kPidNegativeInterpolationLimit, kIgnoreMarker);
    ASSERT_EQ(Commit(), S_OK_);
    // The value stays in the active set as written, but no positive input lies within a limit
    // below zero, so the curve itself is used.
    EXPECT_EQ(evaluator.ActiveSet().effectivePositive, -1e-13);
    EXPECT_DOUBLE_EQ(evaluator.Evaluate(0.1), EvaluateValveCurve(evaluator.Table(), 0.1));
}

TEST_F(EvaluatorFixture, ANegativeLimitBelowZeroIsLoggedAndKeepsTheActiveSet) {
    evaluator.WriteInterpolationLimit(kPidPositiveInterpolationLimit, 0.2);
    ASSERT_EQ(Commit(), S_OK_);
    evaluator.WriteInterpolationLimit(kPidNegativeInterpolationLimit, -1e-13);
    // Earlier entries are dropped so that the count of one covers this commit alone.
    logger.entries.clear();
    EXPECT_EQ(Commit(), Hr(0x98118148u));
    ASSERT_EQ(logger.entries.size(), 1u);
    EXPECT_EQ(logger.entries[0].type, kLogTypeWarning);
    EXPECT_EQ(logger.entries[0].text,
              "\"Valve 1\" (OID: 0x01020304): Parameter \"Negative Interpolation Limit\" must have a value between "
              "(including) 0.0 and 1.0 or the value '#Ignore'.");
    EXPECT_EQ(evaluator.ActiveSet().effectivePositive, 0.2);
    // A failed check leaves no commit running.
    evaluator.WriteInterpolationLimit(kPidNegativeInterpolationLimit, 0.3);
    EXPECT_EQ(Commit(), S_OK_);
    // The commit turns the sign: the written magnitude 0.3 becomes the bound -0.3.
    EXPECT_EQ(evaluator.ActiveSet().effectiveNegative, -0.3);
}

TEST_F(EvaluatorFixture, CommitsWaitForTheirPendingMarkAndForReaders) {
    uint8_t flags[3] = {0, 0, 0};
    EXPECT_TRUE(evaluator.RegisterChangeFlag(&flags[0]));
    EXPECT_TRUE(evaluator.RegisterChangeFlag(&flags[1]));
    // There is room for two flags. The third is turned away, and its value stays 0 when the commit
    // raises the others.
    EXPECT_FALSE(evaluator.RegisterChangeFlag(&flags[2]));
    ASSERT_EQ(evaluator.CommitValveCurveParameters(), S_OK_);
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 1);
    EXPECT_EQ(flags[2], 0);
    // The commit above has left its pending mark, so a second one is refused until the mark is
    // cleared.
    EXPECT_EQ(evaluator.CommitValveCurveParameters(), Hr(0x98110712u));
    evaluator.ClearPendingCommit();
    // A reader that began before the swap still holds the inactive set.
    evaluator.InactiveSet().useCount.fetch_add(1);
    EXPECT_EQ(evaluator.CommitValveCurveParameters(), Hr(0x98110707u));
    evaluator.InactiveSet().useCount.fetch_sub(1);
    EXPECT_EQ(evaluator.CommitValveCurveParameters(), S_OK_);
}

}  // namespace
