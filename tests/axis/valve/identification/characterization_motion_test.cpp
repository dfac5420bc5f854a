/*
 * Checks the motion generator that moves an axis back and forth inside a position window during
 * identification. SetTarget gives the velocity to aim for, and each Setpoint call takes the actual
 * state and returns the next velocity, which the tests feed to a simulated or hand-moved axis
 * whose new position enters the following call. The generator works on the curve that MotionRig
 * owns, so that curve must outlive it.
 */
#include "axis/valve/identification/characterization_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "axis/support/hydraulic_axis.h"

namespace {

constexpr int64_t kMotionCycle = 1000000;  // 1 ms
constexpr double kMotionReference = 300.0;

struct MotionRig {
    // The window defaults to 0 to 400. The velocity limit of 240 lies below the reference of 300,
    // so the limit and not the reference bounds a target.
    explicit MotionRig(uint32_t strategy, double negative = 0.0, double positive = 400.0,
                       LimitSet limits = {240.0, 2000.0, 2000.0, 40000.0})
        : curve(MakeValveCurveTable()),
          generator(std::make_unique<CharacterizationMotionGenerator>(
              nullptr, limits, negative, positive, strategy, PositionWindowStopPlanner(kMotionReference), curve,
              kMotionReference, &adjuster)) {
        curve->endValue = kMotionReference;
    }
    ~MotionRig() {
        // The generator holds the curve pointer and must go before the curve is freed. Left to the
        // member order it would be destroyed only after this body, with the curve already gone.
        generator.reset();
        FreeValveCurveTable(curve);
    }
    // The working curve holding the true one.
    void LoadTrueCurve() {
        ValveCurvePair pairs[HydraulicValve::kPoints];
        uint32_t n = 0;
        // The table lists output and velocity, the curve wants velocity first, so the columns are
        // swapped. Points with an output of up to 0.06 are left out, except zero itself: 0.05
        // would be dropped, 0.1 kept.
        for (const auto& p : HydraulicValve::kTable)
            if (std::fabs(p[0]) > 0.06 || p[0] == 0.0) pairs[n++] = {p[1], p[0]};
        ASSERT_TRUE(LoadValveCurvePoints(*curve, pairs, n).ok);
    }
    MonotonicPointAdjuster adjuster;
    ValveCurveTable* curve;
    std::unique_ptr<CharacterizationMotionGenerator> generator;
};

TEST(ValveMotionGenerator, ClampsTargetsAndKeepsAnEqualOne) {
    MotionRig rig(0);
    EXPECT_DOUBLE_EQ(rig.generator->SetTarget(500.0, false), 240.0);
    EXPECT_DOUBLE_EQ(rig.generator->SetTarget(-480.0, false), -240.0);
    EXPECT_DOUBLE_EQ(rig.generator->SetTarget(100.0, false), 100.0);
    CharacterizationSetpoint sp{};
    ASSERT_TRUE(rig.generator->Setpoint(0, {0.0, 0.0, 200.0, 0}, &sp));
    EXPECT_TRUE(rig.generator->ProfilePlanned());
    // The same target again must keep the running profile, since planning anew in each cycle would
    // restart it over and over.
    EXPECT_DOUBLE_EQ(rig.generator->SetTarget(100.0, false), 100.0);
    EXPECT_TRUE(rig.generator->ProfilePlanned());  // not re-planned
    EXPECT_DOUBLE_EQ(rig.generator->SetTarget(120.0, false), 120.0);
    EXPECT_FALSE(rig.generator->ProfilePlanned());
    // A state without a time or with a velocity that is not a number gives no setpoint.
    EXPECT_FALSE(rig.generator->Setpoint(kMotionCycle, {0.0, 0.0, 200.0, kValveNoTime}, &sp));
    EXPECT_FALSE(rig.generator->Setpoint(kMotionCycle, {NAN, 0.0, 200.0, kMotionCycle}, &sp));
}

TEST(ValveMotionGenerator, BrakesOutsideTheWindowOnlyMovingOutward) {
    struct Case {
        double stateVelocity;  // nominal, so the empty curve predicts it
        double actualVelocity;
        double position;
        bool brake;
    };
    // From 150 with a deceleration of 2000 a stop takes at least 150 * 150 / 4000 = 5.6. At 395
    // only 5 are left to the limit of 400, so braking is due; at 200 there is ample room.
    const Case cases[] = {
        {150.0, 150.0, 200.0, false},   // inside, far from the limit
        {150.0, 150.0, 395.0, true},    // inside, within the stop distance
        {150.0, 150.0, 450.0, true},    // outside, moving outward
        {150.0, 2.0, 450.0, false},     // outside, slower than 1 % of 300: left alone
        {-150.0, -150.0, 450.0, false}, // moving back in
        {150.0, 2.0, -50.0, false},     // behind the window, moving in
        {-150.0, -2.5, -50.0, false},   // outside, slow: left alone
        {-150.0, -150.0, -50.0, true},  // outside on the negative side, moving outward
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        MotionRig rig(0);
        ASSERT_TRUE(rig.generator->Start(c.stateVelocity, 0.0));
        const BrakeDecision d = rig.generator->MustBrakeNow(0, {c.actualVelocity, 0.0, c.position, 0});
        EXPECT_TRUE(d.valid);
        EXPECT_EQ(d.brake, c.brake);
    }
}

// Runs the generator on the simulated axis until it rests.
struct MotionRun {
    // Start values beyond any real position, so that the first step replaces both.
    double maxPosition = -1e300;
    double minPosition = 1e300;
    double peakSpeed = 0.0;
    bool positionsFollowActual = true;
    bool rested = false;
};

MotionRun RunToRest(MotionRig& rig, HydraulicAxisSim& sim, HydraulicCurveObject& object, double target) {
    MotionRun run;
    rig.generator->SetTarget(target, true);
    for (int i = 0; i < 20000; ++i) {
        CharacterizationSetpoint sp{};
        const ValveActualState st = sim.State();
        if (!rig.generator->Setpoint(st.time, st, &sp)) break;
        run.positionsFollowActual = run.positionsFollowActual && sp.position == st.position;
        // The valve curve is switched in only while braking; the rest of the run drives the axis
        // without it.
        object.enabled = sp.code == kMotionBraking;
        // The axis starts at rest, so a standstill in the first cycles does not yet count as the
        // end of the run.
        if (i > 10 && sp.code == kMotionStandstill) run.rested = true;
        // Resting means the plant too, as a recovery wait would see it.
        if (run.rested && std::fabs(sim.velocity) < 1e-6) break;
        sim.Step(run.rested ? 0.0 : sp.velocity, kMotionCycle);
        run.maxPosition = std::fmax(run.maxPosition, sim.position);
        run.minPosition = std::fmin(run.minPosition, sim.position);
        run.peakSpeed = std::fmax(run.peakSpeed, std::fabs(sim.velocity));
    }
    return run;
}

TEST(ValveMotionGenerator, EveryRunRestsInsideTheWindowWithEitherStrategy) {
    for (uint32_t strategy : {0u, 1u}) {
        SCOPED_TRACE(strategy);
        MotionRig rig(strategy);
        rig.LoadTrueCurve();
        HydraulicCurveObject object;
        {
            // The simulated axis gets the same points as the generator, so that both work with one
            // curve while braking.
            RtVector<ValveCurvePair> all;
            CollectValveCurvePoints(*rig.curve, all);
            ASSERT_TRUE(LoadValveCurvePoints(*object.table, all.Data(), static_cast<uint32_t>(all.Count())).ok);
        }
        HydraulicAxisSim sim(kMotionReference, 200.0);
        sim.curve = &object;
        // Each run starts where the last one ended: 210 leads to the upper limit, -150 back to the
        // lower one and 90 up again.
        for (double target : {0.7 * kMotionReference, -0.5 * kMotionReference, 0.3 * kMotionReference}) {
            SCOPED_TRACE(target);
            const MotionRun run = RunToRest(rig, sim, object, target);
            ASSERT_TRUE(run.rested);
            EXPECT_TRUE(run.positionsFollowActual);
            // Shows that the axis really moved: for a target of 210 the peak has to exceed 105.
            EXPECT_GT(run.peakSpeed, 0.5 * std::fabs(target));
            const double slack = sim.LagDistance(run.peakSpeed) + 1e-6;
            // At the limit ahead: beyond it by the lag at most, short of it
            // by little.
            if (target > 0) {
                EXPECT_LE(run.maxPosition, 400.0 + slack);
                EXPECT_GT(sim.position, 400.0 - 2.0);
            } else {
                EXPECT_GE(run.minPosition, 0.0 - slack);
                EXPECT_LT(sim.position, 0.0 + 2.0);
            }
        }
    }
}

TEST(ValveMotionGenerator, ActualStrategyCountsACreepingAxisAsStoppedAfterOneSecond) {
    // A soft deceleration keeps the stop profile long.
    MotionRig rig(1, -1000.0, 1000.0, {100.0, 1000.0, 5.0, 10000.0});
    ASSERT_EQ(rig.generator->StopStrategyKind(), 1u);
    rig.generator->SetTarget(10.0, false);
    double x = 0.0;
    int64_t t = 0;
    CharacterizationSetpoint sp{};
    for (int i = 0; i < 300; ++i, t += kMotionCycle) {
        // The last setpoint is fed back as the actual velocity, an axis that follows perfectly,
        // until the speed of 10 is reached.
        ASSERT_TRUE(rig.generator->Setpoint(t, {sp.velocity, 0.0, x, t}, &sp));
        x += sp.velocity * 1e-3;
    }
    ASSERT_NEAR(sp.velocity, 10.0, 1e-9);
    // From 10 with a deceleration of 5 the profile alone needs at least 2 s. A zero after 1 s can
    // therefore only come from the rule for a creeping axis.
    rig.generator->SetTarget(0.0, false);
    const int64_t stopAt = t;
    int64_t zeroAt = -1;
    for (; t < stopAt + 3000000000; t += kMotionCycle) {
        ASSERT_TRUE(rig.generator->Setpoint(t, {0.4, 0.0, x, t}, &sp));
        // Only the first zero is kept; the loop runs on to 3 s and must go on getting setpoints.
        if (std::fabs(sp.velocity) <= 1e-12 && zeroAt < 0) zeroAt = t;
        x += 0.4e-3;  // creeping: 0.4 per second
    }
    ASSERT_GE(zeroAt, 0);
    // Two cycles of tolerance on each side, so the zero has to fall between about 998 and 1002 ms.
    EXPECT_GT(zeroAt - stopAt, 1000000000 - 2 * kMotionCycle);
    EXPECT_LE(zeroAt - stopAt, 1000000000 + 2 * kMotionCycle);
}

}  // namespace
