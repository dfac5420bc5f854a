/*
 * Checks the validators for dynamic limits, finite numbers, error reactions and feed permission,
 * both in what they return and in the exact warning they write. The fixture supplies a capturing
 * logger and a parameter provider whose maxima, defaults and feed flags a test sets before it
 * calls a check. A dynamics check either refuses at the first bad field or returns limits with
 * markers replaced and values clipped to the maxima. The logger accumulates, so it must be cleared
 * between refusals wherever a single warning is expected.
 */
#include "axis/requests/input_checks.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "axis/requests/special_numbers.h"
#include "axis/support/test_axis.h"

namespace {

class InputCheckTest : public ::testing::Test {
protected:
    DynamicsCheck Check(const DynamicLimits& in, bool allowZero, const char* name = "MC_Halt") {
        return CheckDynamicsInputs(logger, provider, in, name, allowZero);
    }
    // Exactly one warning, and its text.
    std::string OnlyWarning() {
        // A non-fatal expectation is needed because ASSERT macros work only in functions returning
        // void; the explicit test for empty then keeps the index below in range.
        EXPECT_EQ(logger.entries.size(), 1u);
        if (logger.entries.empty()) return {};
        EXPECT_EQ(logger.entries[0].type, kLogTypeWarning);
        return logger.entries[0].text;
    }
    CapturingLogger logger;
    TestParameterProvider provider;
};

TEST_F(InputCheckTest, PlcDecelerationBelowOneIsRefused) {
    // The limits are listed as velocity, acceleration, deceleration, jerk, so 0.5 is the
    // deceleration. It lies below the minimum of 1 that applies when zero is not allowed.
    const DynamicsCheck c = Check({100, 10, 0.5, 100}, false);
    EXPECT_EQ(c.result, kHrInvalidDeceleration);
    EXPECT_EQ(OnlyWarning(),
              "MC_Halt: Invalid 'Deceleration' (reason: value must be valid deceleration value, actual: 0.500000, "
              "error ID: 0x981181aa)");
    logger.entries.clear();
    // As transition limits (zero allowed) the same values and zeros pass.
    EXPECT_EQ(Check({100, 10, 0.5, 100}, true, "transition_limits").result, S_OK_);
    EXPECT_EQ(Check({0, 0, 0, 0}, true, "transition_limits").result, S_OK_);
    EXPECT_TRUE(logger.entries.empty());
}

TEST_F(InputCheckTest, MarkersSubstituteAndValuesClipToTheMaximum) {
    provider.maxima = {2000, 5000, 6000, 70000};
    provider.defaults["MC_MoveAbsolute"] = {150, kMaximumMarker, 250, 3500};
    // The velocity marker takes the maximum 2000. Acceleration asks for the default, which is
    // itself the maximum marker and so ends at 5000. Deceleration takes the default 250, and jerk
    // keeps its own 3000, below the maximum of 70000.
    const DynamicsCheck m = Check({kMaximumMarker, kDefaultMarker, kDefaultMarker, 3000}, false, "MC_MoveAbsolute");
    ASSERT_EQ(m.result, S_OK_);
    EXPECT_EQ(m.limits.velocity, 2000.0);
    // A default that is #Maximum takes the maximum in turn.
    EXPECT_EQ(m.limits.acceleration, 5000.0);
    EXPECT_EQ(m.limits.deceleration, 250.0);
    EXPECT_EQ(m.limits.jerk, 3000.0);
    // Too large is no error below the marker range: 3000 is cut to 2000, 9000 to 5000 and 1e200 to
    // 70000, without a warning. A deceleration of 1 sits on the lower bound and stays.
    const DynamicsCheck clipped = Check({3000, 9000, 1, 1e200}, false, "MC_MoveAbsolute");
    ASSERT_EQ(clipped.result, S_OK_);
    EXPECT_EQ(clipped.limits.velocity, 2000.0);
    EXPECT_EQ(clipped.limits.acceleration, 5000.0);
    EXPECT_EQ(clipped.limits.deceleration, 1.0);
    EXPECT_EQ(clipped.limits.jerk, 70000.0);
    EXPECT_TRUE(logger.entries.empty());
    ASSERT_FALSE(provider.defaultsAskedFor.empty());
    // Defaults are looked up under the name of the calling block, so that name decides which set
    // applies.
    EXPECT_EQ(provider.defaultsAskedFor.back(), "MC_MoveAbsolute");
}

TEST_F(InputCheckTest, RefusalsInOrderWithTheValueAsGiven) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The first bad field in the order velocity, acceleration, deceleration, jerk decides: the
    // second row has four bad values and reports only Velocity. Without zero allowed, 0.999 is too
    // small for acceleration and 9.99 for jerk; with it, a negative such as -0.001 still fails.
    const struct {
        DynamicLimits in;
        bool allowZero;
        HRESULT code;
        const char* field;
    } rows[] = {
        {{-1, 10, 10, 100}, true, kHrInvalidVelocity, "Velocity"},
        {{1e301, -1, -1, -1}, true, kHrInvalidVelocity, "Velocity"},
        {{1, 0.999, 10, 100}, false, kHrInvalidAcceleration, "Acceleration"},
        {{1, -0.001, 10, 100}, true, kHrInvalidAcceleration, "Acceleration"},
        {{1, 10, nan, 100}, true, kHrInvalidDeceleration, "Deceleration"},
        {{1, 10, 10, 1e301}, false, kHrInvalidJerk, "Jerk"},
        {{1, 10, 10, 9.99}, false, kHrInvalidJerk, "Jerk"},
        {{1, 10, 10, std::numeric_limits<double>::infinity()}, true, kHrInvalidJerk, "Jerk"},
        {{1, 10, 10, kIgnoreMarker}, true, kHrInvalidJerk, "Jerk"},
        // The markers themselves, the smallest one included, above every bound.
        {{1e300, 10, 10, 100}, true, kHrInvalidVelocity, "Velocity"},
        {{1, 1e300, 10, 100}, false, kHrInvalidAcceleration, "Acceleration"},
        {{1, 10, 1e302, 100}, false, kHrInvalidDeceleration, "Deceleration"},
        {{1, 10, 10, 1e303}, true, kHrInvalidJerk, "Jerk"},
        {{1, 10, 10, -std::numeric_limits<double>::infinity()}, true, kHrInvalidJerk, "Jerk"},
        {{nan, 10, 10, 100}, false, kHrInvalidVelocity, "Velocity"},
    };
    for (const auto& r : rows) {
        logger.entries.clear();
        const DynamicsCheck c = Check(r.in, r.allowZero);
        EXPECT_EQ(c.result, r.code) << r.field;
        const std::string text = OnlyWarning();
        // Matching only at position 0 ties the message to the start of the text and leaves the
        // printed value open.
        EXPECT_EQ(text.rfind(std::string("MC_Halt: Invalid '") + r.field + "'", 0), 0u) << text;
    }
    logger.entries.clear();
    Check({1, 10, 10, 1e301}, false);
    char value[512];
    FormatToBuffer(value, sizeof value, "%f", 1e301);
    EXPECT_EQ(OnlyWarning(), std::string("MC_Halt: Invalid 'Jerk' (reason: value must be valid jerk value, actual: ") +
                                 value + ", error ID: 0x981181ab)");
}

TEST_F(InputCheckTest, ValuesAtTheBoundsAndBelowTheMarkersPass) {
    // These maxima lie above all the inputs below, so clipping cannot change a value and what
    // passes must come back as given.
    provider.maxima = {1e301, 1e301, 1e301, 1e301};
    // This is the largest double below 1e300, so the marker bound is tested one representable step
    // away.
    const double belowMarker = std::nextafter(1e300, 0.0);
    const struct {
        DynamicLimits in;
        bool allowZero;
    } rows[] = {
        {{0, 1, 1, 10}, false},
        {{-0.0, 0, -0.0, 0}, true},
        {{belowMarker, belowMarker, belowMarker, belowMarker}, false},
        {{1e-300, 1, 1, 10}, false},
    };
    for (const auto& r : rows) {
        const DynamicsCheck c = Check(r.in, r.allowZero);
        ASSERT_EQ(c.result, S_OK_) << r.in.velocity << " " << r.in.jerk;
        // The bits are compared because == treats -0.0 and 0.0 as equal and would miss a lost sign
        // in the second row.
        EXPECT_EQ(std::bit_cast<uint64_t>(c.limits.velocity), std::bit_cast<uint64_t>(r.in.velocity));
        EXPECT_EQ(std::bit_cast<uint64_t>(c.limits.acceleration), std::bit_cast<uint64_t>(r.in.acceleration));
        EXPECT_EQ(std::bit_cast<uint64_t>(c.limits.deceleration), std::bit_cast<uint64_t>(r.in.deceleration));
        EXPECT_EQ(std::bit_cast<uint64_t>(c.limits.jerk), std::bit_cast<uint64_t>(r.in.jerk));
    }
    EXPECT_TRUE(logger.entries.empty());
}

TEST_F(InputCheckTest, FiniteInputBound) {
    // The bound is inclusive on both sides; the next double beyond 1e200 or -1e200 is refused
    // below.
    EXPECT_EQ(CheckFiniteInput(logger, 1e200, "Position", "MC_Home"), S_OK_);
    EXPECT_EQ(CheckFiniteInput(logger, -1e200, "Position", "MC_Home"), S_OK_);
    EXPECT_TRUE(logger.entries.empty());
    const double beyond[] = {std::nextafter(1e200, 1e300), std::nextafter(-1e200, -1e300),
                             std::numeric_limits<double>::infinity(), kNoValueMarker};
    for (double x : beyond) {
        logger.entries.clear();
        EXPECT_EQ(CheckFiniteInput(logger, x, "Position", "MC_Home"), kHrInvalidFiniteInput);
        EXPECT_EQ(OnlyWarning().rfind("MC_Home: Invalid 'Position' (actual: ", 0), 0u);
    }
    logger.entries.clear();
    CheckFiniteInput(logger, 1e201, "Distance", "MC_MoveRelative");
    char value[512];
    FormatToBuffer(value, sizeof value, "%f", 1e201);
    EXPECT_EQ(OnlyWarning(), std::string("MC_MoveRelative: Invalid 'Distance' (actual: ") + value +
                                 ", error ID: 0x98118196)");
}

TEST_F(InputCheckTest, ErrorReactions) {
    EXPECT_EQ(CheckErrorReactions(logger, 1, 1, "MC_GearIn"), S_OK_);
    EXPECT_TRUE(logger.entries.empty());
    // The warning names the slave, so 0 is accepted for the master and 7 is what fails.
    EXPECT_EQ(CheckErrorReactions(logger, 0, 7, "MC_GearIn"), kHrInvalidErrorReaction);
    EXPECT_EQ(OnlyWarning(),
              "MC_GearIn: Invalid 'ErrorReactionToSlave' (actual: 'Unknown value', error ID: 0x981181b6)");
    logger.entries.clear();
    // The master's reaction is tested first.
    EXPECT_EQ(CheckErrorReactions(logger, 2, 7, "MC_GearIn"), kHrInvalidErrorReaction);
    EXPECT_EQ(OnlyWarning(),
              "MC_GearIn: Invalid 'ErrorReactionToMaster' (actual: 'Unknown value', error ID: 0x981181b6)");
}

TEST_F(InputCheckTest, FeedEnable) {
    provider.feedPositive = false;
    provider.feedNegative = false;
    // With neither flag set nothing is asked for, so both missing permissions are ignored.
    EXPECT_EQ(CheckFeedEnable(logger, provider, false, false, "MC_MoveVelocity"), S_OK_);
    // Both permissions are missing, yet one warning is written: the positive direction is tested
    // first and its refusal ends the check.
    EXPECT_EQ(CheckFeedEnable(logger, provider, true, true, "MC_MoveVelocity"), kHrFeedEnableMissing);
    EXPECT_EQ(OnlyWarning(),
              "MC_MoveVelocity: Direction dependent feed enable permission is missing for movement in positive "
              "direction (error ID: 0x9811819a)");
    logger.entries.clear();
    provider.feedPositive = true;
    EXPECT_EQ(CheckFeedEnable(logger, provider, true, true, "MC_MoveVelocity"), kHrFeedEnableMissing);
    EXPECT_EQ(OnlyWarning(),
              "MC_MoveVelocity: Direction dependent feed enable permission is missing for movement in negative "
              "direction (error ID: 0x9811819a)");
    logger.entries.clear();
    // The negative permission is still missing here, so setting the last flag alone does not ask
    // for the negative direction.
    EXPECT_EQ(CheckFeedEnable(logger, provider, false, true, "MC_MoveVelocity"), S_OK_);
    EXPECT_TRUE(logger.entries.empty());
}

}  // namespace
