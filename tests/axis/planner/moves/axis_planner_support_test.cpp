// The independent truths of the point-to-point planner tests checked on
// their own: the closed-form rest-to-rest duration against the profiles'
// time-optimal point-to-point planner, the setpoint-stream checker against
// sampled motions with and without a jump, and the profile move record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>

#include "axis/planner/moves/axis_planner_records.h"
#include "axis_planner_test_support.h"
#include "profiles/point_to_point/point_to_point.h"
#include "profiles/profile.h"

namespace {

using axis_planner_test::RestToRestDuration;
using axis_planner_test::StreamChecker;

TEST(RestToRestDuration, AgreesWithTheProfilesPointToPointPlanner) {
    std::mt19937_64 rng(0x7e57);
    for (int i = 0; i < 500; ++i) {
        const LimitRecord l{axis_planner_test::Uniform(rng, 0.2, 5.0), axis_planner_test::Uniform(rng, 0.5, 10.0),
                            axis_planner_test::Uniform(rng, 0.5, 10.0), axis_planner_test::Uniform(rng, 1.0, 100.0)};
        const double distance = std::exp(axis_planner_test::Uniform(rng, std::log(1e-4), std::log(50.0)));
        FixedProfile<kPointToPointPhases> profile;
        const LimitBox box{-l.velocity, l.velocity, -l.deceleration, l.acceleration, -l.jerk, l.jerk};
        ASSERT_TRUE(PlanPointToPointMove(profile.Buffer(), {0.0, 0.0, 0.0}, {0.0, 0.0, distance}, box));
        const double reference = profile.Buffer().EndTime();
        EXPECT_NEAR(RestToRestDuration(distance, l), reference, 1e-9 * (1 + reference))
            << "case " << i << " distance " << distance << " limits {" << l.velocity << ", " << l.acceleration << ", "
            << l.deceleration << ", " << l.jerk << "}";
    }
}

TEST(RestToRestDuration, ClosedFormsOfTheThreeRegimes) {
    const LimitRecord l{2.0, 4.0, 4.0, 16.0};
    // acceleration bound not reached: two jerk ramps each way, t = 4 (d/2j)^(1/3)
    const double d1 = 0.01;
    EXPECT_NEAR(RestToRestDuration(d1, l), 4 * std::cbrt(d1 / (2 * 16.0)), 1e-12);
    // velocity bound reached: T = d/V + V/A + A/J
    EXPECT_NEAR(RestToRestDuration(30.0, l), 30.0 / 2 + 2.0 / 4 + 4.0 / 16, 1e-12);
}

// Samples of the motion (p, v, a) under jerk j for t in [0, T], with an
// optional position step at t0.
struct SampledMotion {
    double v0, a0, jerk;
    double step = 0.0;
    double stepAt = 1e300;

    KnotSample At(double t) const {
        KnotSample s;
        s.position = MakeExtendedPosition(((jerk / 6 * t + a0 / 2) * t + v0) * t + (t >= stepAt ? step : 0.0));
        s.velocity = (jerk / 2 * t + a0) * t + v0;
        s.acceleration = jerk * t + a0;
        return s;
    }
};

TEST(StreamChecker, PassesSampledJerkMotionsAndCatchesJumps) {
    struct Case {
        const char* name;
        SampledMotion motion;
        bool continuous;
    } cases[] = {
        {"constant jerk", {1.0, 0.5, 3.0}, true},
        {"position step of a micrometre", {1.0, 0.5, 3.0, 1e-6, 0.25}, false},
        {"jerk above the bound", {1.0, 0.5, 8.0}, false},
    };
    for (const double dt : {1e-3, 2.5e-4}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            StreamChecker check(dt, 4.0);
            for (int k = 0; k < 2000; ++k) check.Add(c.motion.At(k * dt));
            EXPECT_EQ(check.failure.empty(), c.continuous) << check.failure;
        }
    }
}

TEST(ProfileMove, RecordLayoutAndSelfReference) {
    const LimitRecord l1{1, 2, 3, 4};
    const LimitRecord l2{5, 6, 7, 8};
    const ProfileMoveStart start{&l1, &l2, MakeExtendedPosition(2.5), 0.25, -0.5, PlannerTime{42, 0.125}, 0.75};
    const ProfileMove move(start);
    EXPECT_EQ(move.self, &move);
    EXPECT_EQ(move.start.limits, &l1);
    EXPECT_EQ(move.start.second, &l2);
    EXPECT_EQ(move.start.target.ToDouble(), 2.5);
    EXPECT_EQ(move.start.start.base, 42);
    EXPECT_EQ(move.start.overrideFactor, 0.75);
    EXPECT_FALSE(move.selfFlag);
    EXPECT_FALSE(move.flag);
    EXPECT_EQ(move.state, 0u);
    for (uint64_t r : move.reserved) EXPECT_EQ(r, 0u);
    // the start record comes first, then the back reference
    EXPECT_EQ(offsetof(ProfileMove, start), 0u);
    EXPECT_LT(offsetof(ProfileMove, start), offsetof(ProfileMove, self));
    EXPECT_LT(offsetof(ProfileMove, self), offsetof(ProfileMove, reserved));
    EXPECT_LT(offsetof(ProfileMove, reserved), offsetof(ProfileMove, state));
    EXPECT_LT(offsetof(ProfileMoveStart, limits), offsetof(ProfileMoveStart, target));
    EXPECT_LT(offsetof(ProfileMoveStart, start), offsetof(ProfileMoveStart, overrideFactor));
}

}  // namespace
